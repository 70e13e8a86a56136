/* run_state.cpp -- the state shared by the runs, the walker, the operation dialog and the report */
#include "operations/run_state.h"

#include <string.h>

char runPassword[RUN_PASSWORD_SIZE];
uint8_t recurseSubdirs = 0;
uint8_t extFilterOn = 0;
char extPatterns[EXT_PATTERN_SLOTS][EXT_PATTERN_SIZE];
thread_local RunCounters resourceCounts;
thread_local RunCounters runTotals;
thread_local void (*stepOutputWritten)(void) = nullptr;
uint8_t walkAbort = 0;
uint8_t walkInProgress = 0;
uint8_t runInProgress = 0;

void ResetRunState(void) {
  resourceCounts = RunCounters{0, 0, 0, 0};
  runTotals = RunCounters{0, 0, 0, 0};
  walkAbort = 0;
  walkInProgress = 0;
  runInProgress = 0;
}

void ResetWalkSettings(void) {
  recurseSubdirs = 0;
  extFilterOn = 0;
  memset(extPatterns, 0, sizeof extPatterns);
}
