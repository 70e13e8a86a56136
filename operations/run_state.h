/* run_state.h -- the state shared by the runs, the walker, the operation dialog and the report */
#ifndef KOLV_OPERATIONS_RUN_STATE_H
#define KOLV_OPERATIONS_RUN_STATE_H

#include <stdint.h>

/* The longest password of a run or a message: 31 characters. The one
   definition; the password field of ESTATUS and the command line's
   secrets are bounded by it. */
#define RUN_PASSWORD_MAX 31

/* The run's password: at most RUN_PASSWORD_MAX characters and the NUL (the
   field is read with a limit of RUN_PASSWORD_SIZE - 1 bytes; the rest of
   the buffer stays NUL). Every file of a run and the captured text are
   encrypted with it; the run wipes it when it ends. */
#define RUN_PASSWORD_SIZE 33
static_assert(RUN_PASSWORD_SIZE - 1 == RUN_PASSWORD_MAX + 1,
              "a read limited to RUN_PASSWORD_SIZE - 1 bytes takes RUN_PASSWORD_MAX characters");
extern char runPassword[RUN_PASSWORD_SIZE];

/* Six extension patterns of at most three characters, one NUL-terminated
   slot of four bytes each; slot i comes from key "i" of the run's section. */
#define EXT_PATTERN_SLOTS 6
#define EXT_PATTERN_SIZE 4

/* The walker's settings, loaded by the run before its first resource.
   Only recurseSubdirs == 1 descends; extFilterOn == 0 accepts every file. */
extern uint8_t recurseSubdirs;
extern uint8_t extFilterOn;
extern char extPatterns[EXT_PATTERN_SLOTS][EXT_PATTERN_SIZE];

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

/* The counters of the resource being worked on, and of the whole run.
   Each thread has its own: a worker of a parallel run counts its file in
   its resourceCounts, and the run's thread adds them up in its own. */
extern thread_local RunCounters resourceCounts;
extern thread_local RunCounters runTotals;

/* Raised (1) by Stop and by closing the operation dialog or the report;
   the walker ends its walk when it sees it. Cleared by the run. */
extern uint8_t walkAbort;
/* 1 while the walker is inside a directory walk. The windows that would
   close on Stop or Close leave themselves open while it is 1: the walk's
   frames still use them, and it ends on walkAbort by itself. */
extern uint8_t walkInProgress;

/* 1 while a run of the operation dialog is under way, from reading its
   password to its last message box. The work area, the counters and the
   cipher state are single instances, and the run dispatches messages as it
   goes, so whatever would start a run (OK, the start messages) and Cancel
   do nothing while it is 1. */
extern uint8_t runInProgress;

/* Called on a step's own thread once its output is written and only the
   flushes to the disk are left: the scheduler of parallel runs sets it on
   its workers, whose place to compute then goes to the next file. Null
   (the default) asks nothing. */
extern thread_local void (*stepOutputWritten)(void);

/* Clears the flags and both sets of counters. */
void ResetRunState(void);

/* Sets the walker's settings to a run's start: no recursion, no filter,
   empty slots. */
void ResetWalkSettings(void);

#endif
