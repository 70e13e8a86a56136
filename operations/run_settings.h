/* run_settings.h -- where the settings file keeps the options of the file runs, and their loading */
#ifndef KOLV_OPERATIONS_RUN_SETTINGS_H
#define KOLV_OPERATIONS_RUN_SETTINGS_H

#include "operations/run_state.h"

/* Sections of the settings file. The check boxes of the settings dialog
   are shared by both runs; each run keeps its own six extensions. */
#define SETTINGS_CHECKS_SECTION "Checks"
#define SETTINGS_ENCRYPTION_SECTION "Settings"
#define SETTINGS_DECRYPTION_SECTION "Settings2"

/* Check i of "Checks" is kept under the key DecimalText(i), extension slot
   i of a run's section likewise. These are the two checks the runs read. */
#define SETTINGS_CHECK_SUBDIRECTORIES 1
#define SETTINGS_CHECK_EXTENSIONS 3

/* The key of check or slot i, copied out of DecimalText's shared buffer
   (a value written under the key may come from that buffer too). */
#define SETTINGS_KEY_SIZE 14
void SettingsKeyText(int i, char key[SETTINGS_KEY_SIZE]);

/* The section of a run's extension patterns. */
const char *PatternSection(bool decrypting);

/* Loads the walker's settings of a run from the settings file at path:
   recurseSubdirs from check 1 and extFilterOn from check 3, each 1 for any
   value but 0 (as the settings dialog shows them checked) and 0 when the
   key or the file is missing; with the filter on, the six slots of
   extPatterns from keys "0" to "5" of PatternSection(decrypting), each cut
   to its first three characters; the slots stay empty otherwise. */
void LoadRunSettings(const char *path, bool decrypting);

#endif
