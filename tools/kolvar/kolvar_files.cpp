/* kolvar_files.cpp -- whole-file input, and outputs that take their name only when complete */
#include "tools/kolvar/kolvar_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shell/dos_error_text.h"

/* The one output kolvar has in hand at a time, given up at exit. */
static PendingFile *outputInHand = nullptr;

// BeginOutput registers this to run at exit. CommitOutput and DiscardPending clear the pointer, so
// there is work here only when a run ends halfway. The PendingFile must therefore stay alive until
// one of those two has been called for it.
static void AbandonOutputInHand(void) {
  if (outputInHand != nullptr) AbandonSafeOutput(&outputInHand->output);
  outputInHand = nullptr;
}

bool ReadInput(const char *name, size_t limit, std::string *contents, bool *tooLong) {
  bool standard = name == 0 || strcmp(name, "-") == 0;
  FILE *file = standard ? stdin : fopen(name, "rb");
  *tooLong = false;
  if (file == 0) {
    fprintf(stderr, "kolvar: cannot open %s: %s\n", name, strerror(errno));
    return false;
  }
  contents->clear();
  char buffer[8192];
  size_t got;
  // Reading stops at the first block that takes the size past limit, so an endless input is not
  // gathered in memory. A size equal to limit still passes.
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
    contents->append(buffer, got);
    if (contents->size() > limit) {
      *tooLong = true;
      break;
    }
  }
  // fread returns 0 both at the end and on an error, so only ferror tells them apart, and it must
  // be asked before the stream is closed.
  bool failed = ferror(file) != 0;
  if (!standard) fclose(file);
  if (failed) {
    fprintf(stderr, "kolvar: cannot read %s\n", standard ? "standard input" : name);
    return false;
  }
  return true;
}

static void ReportSwept(const char *path, int outcome, int16_t code, void *) {
  switch (outcome) {
    case SWEEP_REMOVED:
      fprintf(stderr, "kolvar: %s removed: the unfinished output of an interrupted run\n", path);
      break;
    case SWEEP_PUT_BACK:
      fprintf(stderr, "kolvar: %s put back: an interrupted run was deleting it\n", path);
      break;
    case SWEEP_BOTH_KEPT:
      fprintf(stderr, "kolvar: %s left alone: its own name is taken; both are kept\n", path);
      break;
    default:
      fprintf(stderr, "kolvar: %s not removed: %s\n", path, DosErrorText(code));
      break;
  }
}

void SweepLeftoversBeside(const char *path) {
  SweepPartialsBeside(path, ReportSwept, nullptr);
}

// SAFE_NAME_TOO_LONG belongs to the safe output, so it gets its own words instead of going to
// DosErrorText.
static const char *OutputErrorText(int16_t code) {
  return code == SAFE_NAME_TOO_LONG ? "its path is longer than the system takes"
                                    : DosErrorText(code);
}

bool BeginOutput(const char *name, PendingFile *pending) {
  pending->failed = false;
  pending->output.file = -1;
  pending->standardOutput = name == 0 || strcmp(name, "-") == 0;
  if (pending->standardOutput) return true;
  // The sweep comes before the new partial is made, so that the new one cannot be among the
  // leftovers it looks at.
  SweepLeftoversBeside(name);
  int16_t code = BeginSafeOutput(&pending->output, name, SAFE_OUTPUT_REPLACE);
  if (code != 0) {
    fprintf(stderr, "kolvar: cannot write %s: %s\n", name, OutputErrorText(code));
    return false;
  }
  // One registration serves the whole run, since the handler looks at whatever output is in hand
  // when the program exits.
  static bool registered = false;
  if (!registered) atexit(AbandonOutputInHand);
  registered = true;
  outputInHand = pending;
  return true;
}

void WritePending(PendingFile *pending, const void *bytes, size_t count) {
  // After a failure later bytes are dropped, so no output continues past a gap.
  if (pending->failed || count == 0) return;
  if (pending->standardOutput) {
    pending->failed = fwrite(bytes, 1, count, stdout) != count;
    return;
  }
  const uint8_t *p = (const uint8_t *)bytes;
  while (count > 0 && !pending->failed) {
    // piece has only 16 bits: 100000 bytes go out as three pieces of 32768 and one of 1696.
    // Without the cap a count of 65536 would become 0 and the loop would not advance.
    uint16_t piece = (uint16_t)(count > 0x8000 ? 0x8000 : count);
    FileWrite(pending->output.file, p, piece);
    pending->failed = lastFileError != 0;
    p += piece;
    count -= piece;
  }
}

bool CommitOutput(const char *name, PendingFile *pending) {
  if (pending->standardOutput) {
    bool good = !pending->failed && fflush(stdout) == 0 && !ferror(stdout);
    if (!good) fprintf(stderr, "kolvar: cannot write standard output\n");
    return good;
  }
  // The failed write's code is kept before the abandon below, whose own file work could replace
  // it.
  int16_t code = lastFileError;
  bool inPlace = false;
  if (pending->failed)
    AbandonSafeOutput(&pending->output);
  else
    code = CommitSafeOutput(&pending->output, -1, &inPlace);
  outputInHand = nullptr;
  if (pending->failed || code != 0) {
    fprintf(stderr, "kolvar: cannot write %s: %s\n", name, OutputErrorText(code));
    return false;
  }
  return true;
}

void DiscardPending(PendingFile *pending) {
  if (!pending->standardOutput) AbandonSafeOutput(&pending->output);
  if (outputInHand == pending) outputInHand = nullptr;
}
