/* fault_seam.h -- the test builds' crash after the Nth write, flush, rename or deletion */
#ifndef KOLV_PLATFORM_FAULT_SEAM_H
#define KOLV_PLATFORM_FAULT_SEAM_H

/* Included by the file system layer only. The shipped build does not
   define KOLV_FAULT_SEAM, and FAULT_POINT() is then nothing at all. */
#include <stdlib.h>
#ifdef KOLV_FAULT_SEAM
#include <atomic>
#ifdef _WIN32
#include <process.h>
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

/* The points of all threads are counted together: a parallel run crashes
   at the Nth point of the process, wherever it falls. */
static void FaultPoint(void) {
  static const long limit = FaultLimit();
  static std::atomic<long> count{0};
  if (limit > 0 && ++count == limit) _exit(86);
}
#define FAULT_POINT() FaultPoint()
#else
#define FAULT_POINT() ((void)0)
#endif

#endif
