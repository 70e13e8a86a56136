/* run_state.h -- the state shared by the runs, the walker, the operation dialog and the report */
#ifndef KOLV_OPERATIONS_RUN_STATE_H
#define KOLV_OPERATIONS_RUN_STATE_H

#include <stdint.h>

/* The file counters of a resource or of a whole run: the three the report
   shows, and the files that could not be processed (a failure, a file left
   alone so that nothing is lost, a path the system cannot take, a folder
   that cannot be listed), which the report names line by line and a
   script must learn of from the exit status. */
struct RunCounters {
  int32_t filesSeen;
  int32_t filesSkipped;
  int32_t filesDone;
  int32_t filesFailed;
};

/* The counters of the resource being worked on, and of the whole run. */
extern RunCounters resourceCounts;
extern RunCounters runTotals;

/* Raised (1) by Stop and by closing the operation dialog or the report;
   the walker ends its walk when it sees it. Cleared by the run. */
extern uint8_t walkAbort;
/* 1 while the walker is inside a directory walk. The windows that would
   close on Stop or Close leave themselves open while it is 1: the walk's
   frames still use them, and it ends on walkAbort by itself. */
extern uint8_t walkInProgress;

/* Clears the flags and both sets of counters. */
void ResetRunState(void);

#endif
