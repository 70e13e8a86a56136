/* parallel_steps.h -- kolvar's --jobs: the steps of a file run on worker threads, their lines in walk order */
#ifndef KOLV_OPERATIONS_PARALLEL_STEPS_H
#define KOLV_OPERATIONS_PARALLEL_STEPS_H

#include <stddef.h>

#include "cipher/progress.h"
#include "platform/winapi.h"

/* ---- Parallel runs

   With more than one worker the steps of the files run on that many
   threads, and what the run reports is exactly what one thread would
   report, in the same order: the lines of each file are kept until every
   line before it (the walk's own, the earlier files') is out, a folder's
   counts are given once all of its files have ended, and the totals are
   the same. The walk itself, the resource loop and the report stay on the
   run's thread. What one file does can change what another meets, so
   the files of earlier resources end before a folder resource is walked,
   and a file whose path agrees with one in hand but for the last
   character (its output, or a file with the same output name) waits for
   it; two spellings of one path (a link, "./") are not told apart, and
   then one of them finds its file gone or its output taken, with its
   line, and nothing is lost.

   Each worker has its own work area, report, progress, Stop flag, error
   code and counters (the module state of the core is per thread). Stop:
   a file not begun when Stop was asked is not begun at all (as the walk
   would not have reached it), files under way end as their steps end
   them. A run of a single file gives the processors to that file instead
   (the budget of worker_budget.h), and once no file is left to begin, the
   processors the finished files free go to the budget, for the segments of
   the files still under way.

   At most `workers` files are computed at once; a file whose output is
   written and waits for the disk to take it (the flushes before its input
   is deleted) does not count, so that the processors stay busy meanwhile:
   there are twice as many worker threads as places to compute in.

   The run driver (file_run.h) starts and ends the scheduler and hands it
   the files; what the scheduler needs of the run it is handed here, and
   it never calls the driver. */

/* What the run driver hands the scheduler for one run; copied when the
   run starts. The callbacks of the run's thread are called only on it. */
struct ParallelStepsRun {
  bool decrypting; /* the work area each worker holds */
  int workers;     /* places to compute a file in; 0 or 1 starts nothing */
  /* The run is one file alone (a single resource, no folder): its own
     segments get the processors, and no worker is started. */
  bool oneFile;
  /* The run's report: what is owed is printed to it, and its bar shows
     the file it waits for. */
  HWND report;
  /* On a worker's own thread, as FileRunRequest's: the worker's report,
     whose list hands every line to KeepRunLine and whose WM_PROGRESS
     gives NoteWorkerProgress. Without openWorkerReport no worker is
     started. */
  HWND (*openWorkerReport)(void *context);
  void (*closeWorkerReport)(HWND report);
  void *context;
  /* On a worker's thread before each file: Stop asked somewhere the
     report does not see (Ctrl-C). May be null. */
  bool (*stopRequested)(void);
  /* On the run's thread, as the files' lines are paid out: a step's
     outcome counted into the run's; whether Stop was asked; Stop passed
     on to the walker and the resource loop (it calls StopParallelSteps). */
  void (*countStep)(LRESULT step);
  bool (*stopAsked)(void);
  void (*raiseStop)(void);
};

/* Sets the processors of the run: with run->oneFile the spare workers of
   the budget, otherwise the worker threads (twice run->workers). Returns
   true when at least one worker is ready, and the run is parallel then:
   the files go to QueueParallelStep. False otherwise, with no thread left
   running; the run goes on in the caller's thread alone. */
bool StartParallelSteps(const ParallelStepsRun *run);

/* True between a StartParallelSteps that returned true and its
   EndParallelSteps. */
bool ParallelStepsRunning(void);

/* Hands the file to a worker: path is copied, message is WM_ENCRYPT_FILE
   or WM_DECRYPT_FILE. Waits first while the most files are in hand, or
   while a file with the same output key is; its outcome and counts are
   taken (into the run's totals outside a walk, the resource's within
   one) when its lines are paid out. Only while ParallelStepsRunning. */
void QueueParallelStep(UINT message, const char *path);

/* Waits until every file handed out has ended and every owed line is
   printed, with the counts added. Stop is looked at every tenth of a
   second meanwhile. Does nothing unless ParallelStepsRunning. */
void WaitForParallelSteps(void);

/* Stop: workers begin no more files; those under way end as their steps
   end them. Safe on any thread, in or outside a parallel run. */
void StopParallelSteps(void);

/* Ends what StartParallelSteps set: lets the idle workers go, waits for
   the files in hand, pays out the rest, ends the workers, and sets the
   budget back to no spare worker. Called once after every run's
   resources, parallel or not. */
void EndParallelSteps(void);

/* The report lists' hook for parallel runs: on a worker's thread the line
   is kept with the file the worker is on, on the run's thread it is kept
   behind the files still under way. Returns false when the line is not
   kept (no parallel run, or nothing ahead of it): the caller prints it
   then, as it always does. */
bool KeepRunLine(const char *text);

/* A worker report's WM_PROGRESS: the progress of the worker's file, which
   the run's report shows (as its own WM_PROGRESS) while it waits for that
   file's lines. Nothing outside a worker's step. */
void NoteWorkerProgress(const ProgressRecord *record);

#endif
