/* parallel_steps.cpp -- kolvar's --jobs: the steps of a file run on worker threads, their lines in walk order */
#include "operations/parallel_steps.h"

#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cipher/progress.h"
#include "compression/compression_adapter.h"
#include "compression/worker_budget.h"
#include "operations/file_steps.h"
#include "operations/run_report.h"
#include "operations/run_state.h"
#include "platform/file_system.h"

/* The workers, the files they have in hand, and the lines the report
   still owes. The run's thread walks, hands out files, and prints; a
   worker only runs steps and keeps their lines. */

namespace {

/* A file handed to a worker and what its step did; the worker owns it
   until `ended`, the run's thread from then on. */
struct QueuedStep {
  UINT message;
  char path[SYSTEM_PATH_SIZE];
  /* A single file of the resource loop: its counts go to the run's totals,
     a walked file's to its resource's. */
  bool countInTotals;
  std::string key; /* OutputKey of the path as handed out */
  LRESULT step;
  RunCounters counts;
  std::vector<std::string> lines;
  /* The step's last progress, for the run's report to show while it waits
     for this file. */
  std::atomic<int32_t> progressDone;
  std::atomic<int32_t> progressTotal;
  bool ended; /* under stepLock */
};

/* What the report owes, in the order one thread would have given it: a
   line of the run's thread (step null), or the lines of a file. */
struct OwedOutput {
  QueuedStep *step;
  std::string line;
};

/* The run as the driver handed it; written before the workers start and
   only read while they run. */
ParallelStepsRun run;

/* Set by Stop for the workers of a parallel run: they begin no more files. */
std::atomic<bool> runStopping{false};

std::mutex stepLock;
std::condition_variable stepsWaiting; /* a file to take, or no more to come */
std::condition_variable stepEnded;    /* a step ended, or a worker is ready */
/* Under stepLock: */
std::deque<QueuedStep *> stepsToTake;
bool noMoreSteps = false;
int workersReady = 0;
int workersFailed = 0;
/* Places to compute a file in: run.workers of them. A worker holds one
   from taking its file until the file's output is written; waiting for
   the disk to take it, it leaves the processor to a worker that has
   computing to do, so there are twice as many workers as places. */
int placesFree = 0;

/* The run's thread's own: */
std::vector<std::thread> workerThreads;
std::deque<OwedOutput> owed;
size_t stepsInHand = 0; /* handed out and not yet paid out */
size_t stepsInHandMost = 0;
bool parallelRun = false;
bool payingOut = false;
std::set<std::string> keysInHand;
HWND runReport = nullptr;

thread_local QueuedStep *workerStep = nullptr;
thread_local bool onWorker = false;
thread_local bool holdingPlace = false;

/* Under stepLock. Places that no file can take any more are spare
   processors for the segments of the files still under way. */
void FreePlaces(int count) {
  placesFree += count;
  if (noMoreSteps && stepsToTake.empty() && placesFree > 0) {
    GiveBackWorkers(placesFree);
    placesFree = 0;
  }
}

void LeavePlace(void) {
  if (!holdingPlace) return;
  holdingPlace = false;
  {
    std::lock_guard<std::mutex> hold(stepLock);
    FreePlaces(1);
  }
  stepsWaiting.notify_all();
}

}  // namespace

void NoteWorkerProgress(const ProgressRecord *record) {
  if (workerStep == nullptr || record == nullptr) return;
  workerStep->progressTotal.store(record->total);
  workerStep->progressDone.store(record->done);
}

bool KeepRunLine(const char *text) {
  if (workerStep != nullptr) {
    workerStep->lines.push_back(text);
    return true;
  }
  if (onWorker || !parallelRun || payingOut || owed.empty()) return false;
  owed.push_back(OwedOutput{nullptr, text});
  return true;
}

bool ParallelStepsRunning(void) {
  return parallelRun;
}

void StopParallelSteps(void) {
  runStopping.store(true);
}

static void AddCounters(RunCounters *to, const RunCounters &from) {
  to->filesSeen += from.filesSeen;
  to->filesSkipped += from.filesSkipped;
  to->filesDone += from.filesDone;
  to->filesFailed += from.filesFailed;
}

/* Prints what is owed up to the first file still under way, and counts
   the files it passes. */
static void PayOwedOutput(void) {
  while (!owed.empty()) {
    QueuedStep *step = owed.front().step;
    if (step != nullptr) {
      std::lock_guard<std::mutex> hold(stepLock);
      if (!step->ended) return;
    }
    std::string line = std::move(owed.front().line);
    owed.pop_front();
    payingOut = true;
    if (step == nullptr) {
      ReportLine(runReport, line.c_str());
    } else {
      keysInHand.erase(step->key);
      for (const std::string &kept : step->lines) ReportLine(runReport, kept.c_str());
      AddCounters(step->countInTotals ? &runTotals : &resourceCounts, step->counts);
      run.countStep(step->step);
      delete step;
      stepsInHand--;
    }
    payingOut = false;
  }
  if (run.stopAsked()) run.raiseStop();
}

/* Pays out, waiting as needed, until at most atMost files are in hand.
   Stop is looked at every tenth of a second meanwhile. */
static void WaitForSteps(size_t atMost) {
  PayOwedOutput();
  while (stepsInHand > atMost) {
    {
      std::unique_lock<std::mutex> hold(stepLock);
      QueuedStep *first = owed.front().step;
      stepEnded.wait_for(hold, std::chrono::milliseconds(100), [first] { return first->ended; });
    }
    /* The bar shows the file the report waits for. */
    if (!owed.empty() && owed.front().step != nullptr) {
      ProgressRecord record = {owed.front().step->progressDone.load(),
                               owed.front().step->progressTotal.load()};
      SendMessageA(runReport, WM_PROGRESS, 0, (LPARAM)&record);
    }
    PayOwedOutput();
  }
}

void WaitForParallelSteps(void) {
  if (parallelRun) WaitForSteps(0);
}

/* Two files whose paths agree but for the last character share their
   output name (REPORT.DOC and REPORT.DOX both give REPORT.DO-), and a
   file and its own output agree so too: such files go one after the
   other, in walk order, as one job would take them. Case is folded, as
   Windows folds it. */
static std::string OutputKey(const char *path) {
  std::string key(path, strlen(path) > 0 ? strlen(path) - 1 : 0);
  for (char &c : key)
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return key;
}

void QueueParallelStep(UINT message, const char *path) {
  std::string key = OutputKey(path);
  if (keysInHand.count(key) != 0) WaitForSteps(0);
  WaitForSteps(stepsInHandMost - 1);
  keysInHand.insert(key);
  QueuedStep *step = new QueuedStep();
  step->message = message;
  step->key = key;
  strncpy(step->path, path, sizeof step->path - 1);
  step->countInTotals = walkInProgress == 0;
  step->step = STEP_STOPPED;
  step->counts = RunCounters{0, 0, 0, 0};
  step->progressDone.store(0);
  step->progressTotal.store(0);
  step->ended = false;
  owed.push_back(OwedOutput{step, std::string()});
  stepsInHand++;
  {
    std::lock_guard<std::mutex> hold(stepLock);
    stepsToTake.push_back(step);
  }
  stepsWaiting.notify_one();
}

static void WorkerMain(void) {
  onWorker = true;
  stepOutputWritten = LeavePlace;
  bool ready = AllocWorkBuffer(run.decrypting ? EXPAND_WORK_AREA_SIZE : COMPRESS_WORK_AREA_SIZE);
  HWND report = ready ? run.openWorkerReport(run.context) : nullptr;
  if (ready && report == nullptr) FreeWorkBuffer();
  ready = report != nullptr;
  progressWindow = report;
  compressionProgressWindow = report;
  {
    std::lock_guard<std::mutex> hold(stepLock);
    (ready ? workersReady : workersFailed)++;
  }
  stepEnded.notify_all();
  while (ready) {
    QueuedStep *step;
    {
      std::unique_lock<std::mutex> hold(stepLock);
      stepsWaiting.wait(hold, [] {
        return (!stepsToTake.empty() && placesFree > 0) || (stepsToTake.empty() && noMoreSteps);
      });
      if (stepsToTake.empty()) break;
      step = stepsToTake.front();
      stepsToTake.pop_front();
      placesFree--;
      holdingPlace = true;
      FreePlaces(0);
    }
    /* Not begun once Stop was asked, as the walk would not have reached
       it; it has no line then, and counts as stopped. */
    bool stopped = runStopping.load() || (run.stopRequested != nullptr && run.stopRequested());
    if (!stopped) {
      workerStep = step;
      resourceCounts = RunCounters{0, 0, 0, 0};
      runTotals = RunCounters{0, 0, 0, 0};
      stopFlag = 0;
      step->step = step->message == WM_DECRYPT_FILE ? DecryptOneFile(report, step->path)
                                                    : EncryptOneFile(report, step->path);
      step->counts = resourceCounts;
      workerStep = nullptr;
    }
    LeavePlace();
    {
      std::lock_guard<std::mutex> hold(stepLock);
      step->ended = true;
    }
    stepEnded.notify_all();
  }
  if (ready) {
    run.closeWorkerReport(report);
    FreeWorkBuffer();
  }
  progressWindow = nullptr;
  compressionProgressWindow = nullptr;
}

/* Starts the workers of a parallel run; false when none could start (the
   run then goes on in the caller's thread alone). */
static bool StartWorkers(void) {
  SetSpareWorkers(0);
  noMoreSteps = false;
  runStopping.store(false);
  workersReady = 0;
  workersFailed = 0;
  placesFree = run.workers;
  int started = 0;
  for (int i = 0; i < 2 * run.workers; i++) {
    try {
      workerThreads.emplace_back(WorkerMain);
    } catch (const std::system_error &) {
      break; /* the system has no more threads to give: fewer workers */
    }
    started++;
  }
  {
    std::unique_lock<std::mutex> hold(stepLock);
    stepEnded.wait(hold, [started] { return workersReady + workersFailed == started; });
  }
  runReport = run.report;
  /* Enough files in hand that no worker waits for the next while the
     first one is still under way, few enough that their lines are small. */
  stepsInHandMost = (size_t)(workersReady > 0 ? workersReady : 1) * 8;
  parallelRun = workersReady > 0;
  /* A large file met while the others still hold the processors starts
     alone and takes them as they are freed. */
  ExpectSpareWorkers(parallelRun);
  if (!parallelRun) {
    {
      std::lock_guard<std::mutex> hold(stepLock);
      noMoreSteps = true;
    }
    for (std::thread &worker : workerThreads) worker.join();
    workerThreads.clear();
  }
  return parallelRun;
}

bool StartParallelSteps(const ParallelStepsRun *given) {
  runStopping.store(false);
  if (given->workers <= 1) return false;
  run = *given;
  /* One file alone has every processor for its own segments. */
  if (run.oneFile) {
    SetSpareWorkers(run.workers - 1);
    return false;
  }
  if (run.openWorkerReport == nullptr) return false;
  return StartWorkers();
}

/* Lets the idle workers go, waits for the files in hand, pays out the
   rest, and ends the workers. */
static void EndWorkers(void) {
  {
    std::lock_guard<std::mutex> hold(stepLock);
    noMoreSteps = true;
    FreePlaces(0);
  }
  stepsWaiting.notify_all();
  WaitForSteps(0);
  for (std::thread &worker : workerThreads) worker.join();
  workerThreads.clear();
  parallelRun = false;
  runReport = nullptr;
  ExpectSpareWorkers(false);
  SetSpareWorkers(0);
}

void EndParallelSteps(void) {
  if (parallelRun) EndWorkers();
  SetSpareWorkers(0);
}
