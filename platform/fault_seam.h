/* fault_seam.h -- the test builds' crash, or another writer's save, after the Nth write, flush, rename or deletion */
#ifndef KOLV_PLATFORM_FAULT_SEAM_H
#define KOLV_PLATFORM_FAULT_SEAM_H

/* Included by the file system layer only. The shipped build does not
   define KOLV_FAULT_SEAM, and FAULT_POINT() is then nothing at all. */
#include <stdlib.h>
#ifdef KOLV_FAULT_SEAM
#include <atomic>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif
#endif

#ifdef KOLV_FAULT_SEAM
/* Tests only: ends the process at the Nth point (KOLV_FAULT_AFTER=N), as a
   crash or a power cut would, so that a test sees what the disk holds at
   that moment. _exit, so that no handler and no buffered output of the
   process tidies up after the "crash". */
static long FaultLimit(void) {
  const char *text = getenv("KOLV_FAULT_AFTER");
  char *end = nullptr;
  long n = text != nullptr ? strtol(text, &end, 10) : 0;
  return text != nullptr && *text != '\0' && *end == '\0' && n > 0 ? n : 0;
}

/* Tests only: with KOLV_FAULT_ACTION set, the Nth point is instead the
   moment another program writes to a user's file, and the run goes on:
   - "replace": KOLV_FAULT_WITH is renamed over KOLV_FAULT_FILE, as an
     editor saves (a new file written, then renamed over the old name);
   - "append": a few bytes are appended to KOLV_FAULT_FILE in place (a
     file made anew when the name is free).
   One line on standard error says whether the name was taken at that
   moment, so that a test knows whether the run had deleted its input yet.
   An action that cannot be done ends the process with 87: a test must
   never take the writer's failure for the run's. */
static void FaultAction(long point, const char *action) {
  const char *file = getenv("KOLV_FAULT_FILE");
  const char *with = getenv("KOLV_FAULT_WITH");
  if (file == nullptr) _exit(87);
    /* Asked without opening the file, which the run may hold open. */
#ifdef _WIN32
  bool there = GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES;
#else
  bool there = access(file, F_OK) == 0;
#endif
  fprintf(stderr, "fault seam: %s at point %ld, %s %s\n", action, point, file,
          there ? "was there" : "was free");
  bool done = false;
  if (strcmp(action, "replace") == 0 && with != nullptr) {
#ifdef _WIN32
    /* rename never replaces on Windows. */
    done = MoveFileExA(with, file, MOVEFILE_REPLACE_EXISTING) != 0;
#else
    done = rename(with, file) == 0;
#endif
  } else if (strcmp(action, "append") == 0) {
    FILE *out = fopen(file, "ab");
    done = out != nullptr && fwrite("appended\n", 1, 9, out) == 9;
    if (out != nullptr && fclose(out) != 0) done = false;
  }
  if (!done) _exit(87);
}

/* The points of all threads are counted together: a parallel run crashes
   at the Nth point of the process, wherever it falls. */
static void FaultPoint(void) {
  static const long limit = FaultLimit();
  static const char *const action = getenv("KOLV_FAULT_ACTION");
  static std::atomic<long> count{0};
  if (limit <= 0 || ++count != limit) return;
  if (action == nullptr || *action == '\0') _exit(86);
  FaultAction(limit, action);
}
#define FAULT_POINT() FaultPoint()
#else
#define FAULT_POINT() ((void)0)
#endif

#endif
