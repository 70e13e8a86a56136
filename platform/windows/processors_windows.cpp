/* processors_windows.cpp -- the processors this process may use: its affinity mask and its job's CPU cap */
#include "platform/processors.h"

#include <windows.h>

static int BitsSet(DWORD_PTR mask) {
  int count = 0;
  for (; mask != 0; mask &= mask - 1) count++;
  return count;
}

int SystemProcessorsAllowed(void) {
  DWORD_PTR processMask = 0, systemMask = 0;
  int processors = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask))
    processors = BitsSet(processMask);
  /* Both masks are 0 for a process whose threads are in more than one
     processor group; it may then use them all. */
  DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (processors == 0) processors = (int)all;

  /* A hard cap of the job the process is in, as cycles per 10000 of the
     whole machine's. A soft or weighted rate, or the min-max form (whose
     fields share CpuRate's place), caps nothing for sure. */
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate;
  const DWORD kinds = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE |
                      JOB_OBJECT_CPU_RATE_CONTROL_WEIGHT_BASED |
                      JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP | 0x10 /* MIN_MAX_RATE */;
  if (QueryInformationJobObject(NULL, JobObjectCpuRateControlInformation, &rate, sizeof rate,
                                NULL) &&
      (rate.ControlFlags & kinds) ==
          (JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP)) {
    long long cap = ((long long)rate.CpuRate * all + 9999) / 10000;
    if (cap > 0 && cap < processors) processors = (int)cap;
  }
  return processors > 0 ? processors : 1;
}
