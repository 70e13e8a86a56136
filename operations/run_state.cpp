/* run_state.cpp -- the state shared by the runs, the walker, the operation dialog and the report */
#include "operations/run_state.h"

RunCounters resourceCounts;
RunCounters runTotals;
uint8_t walkAbort = 0;
uint8_t walkInProgress = 0;

void ResetRunState(void) {
  resourceCounts = RunCounters{0, 0, 0, 0};
  runTotals = RunCounters{0, 0, 0, 0};
  walkAbort = 0;
  walkInProgress = 0;
}
