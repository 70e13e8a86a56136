/* worker_budget.h -- how many threads the stream operations may start beside their callers' */
#ifndef KOLV_COMPRESSION_WORKER_BUDGET_H
#define KOLV_COMPRESSION_WORKER_BUDGET_H

/* kolvar sets the budget from --jobs; the GUI program never does, so its
   operations all run on its one thread. A thread that takes workers gives
   them back once they have ended, and once a file run has no file left to
   begin, the processors its finished files free go to the budget, so that
   the last large files of a run get the processors the others no longer
   use. Safe to call from any thread. */

/* Sets the number of spare threads (0 or more). */
void SetSpareWorkers(int count);

/* Takes up to wanted spare threads and returns how many it got: 0 when none
   are spare (the caller then does the work on its own thread). */
int TakeSpareWorkers(int wanted);

/* Returns count threads taken with TakeSpareWorkers, or adds a thread that
   has become free. */
void GiveBackWorkers(int count);

/* Whether threads may become spare later on (a parallel file run is under
   way): a large file then starts on its own thread and takes the threads
   the run's other files free, where it would otherwise stay on its own
   thread to the end. Off until said otherwise. */
void ExpectSpareWorkers(bool expected);
bool SpareWorkersMayCome(void);

#endif
