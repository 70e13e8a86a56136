/* run_settings.h -- the runs' options in the settings file, and the walker's loading of them */
#ifndef KOLV_OPERATIONS_RUN_SETTINGS_H
#define KOLV_OPERATIONS_RUN_SETTINGS_H

#include <stdint.h>

#include "operations/run_state.h"

/* The check boxes of the settings dialog, shared by both runs; check i is
   the dialog's box IDC_S1_DELETE_INPUT + i. These are the two the runs
   read. */
#define RUN_CHECK_COUNT 6
#define SETTINGS_CHECK_SUBDIRECTORIES 1
#define SETTINGS_CHECK_EXTENSIONS 3

/* The parts of RunSettings that Save writes. Each dialog writes back only
   what it shows, so a key it does not show keeps its value, or its
   absence, in the file. */
#define RUN_SETTINGS_CHECKS 0x1u        /* checks */
#define RUN_SETTINGS_EXTENSIONS 0x2u    /* extensions, of the run Load was given */
#define RUN_SETTINGS_CAPTURED_TEXT 0x4u /* capturedText */

/* The options of the runs, as the settings dialog and the operation
   dialog show them and the runs read them: the checks and "Captured
   &text" are shared by both runs, the six extensions are one run's own
   (the encryption run and the decryption run each keep a list). */
struct RunSettings {
  /* Whose extensions the record holds; set by Load, used by Save. */
  bool decrypting;
  /* The check boxes as the file holds them: any value but 0 is a check
     (a hand-made "7" as much as "1"); 0 when the key is missing. */
  uint32_t checks[RUN_CHECK_COUNT];
  /* "Captured &text" of the operation dialog; true when the key is
     missing. */
  bool capturedText;
  /* Extension slot i of the run: at most three characters, a longer value
     in the file cut to its first three; empty when the key is missing. */
  char extensions[EXT_PATTERN_SLOTS][EXT_PATTERN_SIZE];

  /* Fills every field from the settings file at path, with the
     decryption run's extensions when decrypting, else the encryption
     run's. A missing file or key gives the defaults above. Writes
     nothing. */
  void Load(const char *path, bool decrypting);

  /* Writes the parts named (RUN_SETTINGS_* together) to the settings file
     at path, in this order: the checks as their decimal values, the
     extensions of the run that Load was given (an empty one as an empty
     value), "Captured &text" as "1" or "0". The file, its sections and
     keys are made as needed; other keys stay as they are. A failed write
     is not reported: the dialogs have nothing to say of it. */
  void Save(const char *path, unsigned parts) const;
};

/* Loads the walker's settings of a run from the settings file at path:
   recurseSubdirs from check 1 and extFilterOn from check 3, each 1 for any
   value but 0 (as the settings dialog shows them checked) and 0 when the
   key or the file is missing; with the filter on, the six slots of
   extPatterns from the run's extensions (RunSettings::Load); the slots
   stay empty otherwise. */
void LoadRunSettings(const char *path, bool decrypting);

#endif
