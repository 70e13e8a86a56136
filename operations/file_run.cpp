/* file_run.cpp -- one file run for every front end: the resource loop, the report's lines, Stop, the clean-up */
#include "operations/file_run.h"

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
#include "cipher/wipe.h"
#include "compression/compression_adapter.h"
#include "compression/worker_budget.h"
#include "operations/file_steps.h"
#include "operations/resource_walker.h"
#include "platform/file_system.h"
#include "resources/resource_ids.h"
#include "shell/decimal_text.h"

/* The run under way and what it has come to so far; the file messages
   reach RunFileStep through the front end's window, not through a call
   that could carry them. */
static const FileRunRequest *currentRun = nullptr;
static FileRunOutcome outcome;

/* Set by Stop for the workers of a parallel run: they begin no more files. */
static std::atomic<bool> runStopping{false};

/* Stop as the report's button gives it: the walker ends at its next
   entry, the resource loop before its next resource. */
static void RaiseStop(void) {
  stopFlag = 1;
  walkAbort = 1;
  outcome.stopped = true;
  runStopping.store(true);
}

static bool StopAsked(void) {
  if (outcome.stopped) return true;
  return currentRun->stopRequested != nullptr && currentRun->stopRequested();
}

/* A step's outcome, for the run's: a file already in its target form is
   no failure of the run. */
static void CountStep(LRESULT step) {
  if (step != STEP_DONE && step != STEP_SKIPPED) outcome.failed = true;
  if (step == STEP_STOPPED) outcome.stopped = true;
}

/* ---- Parallel runs: the workers, the files they have in hand, and the
   lines the report still owes. The run's thread walks, hands out files,
   and prints; a worker only runs steps and keeps their lines. */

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

std::mutex stepLock;
std::condition_variable stepsWaiting; /* a file to take, or no more to come */
std::condition_variable stepEnded;    /* a step ended, or a worker is ready */
/* Under stepLock: */
std::deque<QueuedStep *> stepsToTake;
bool noMoreSteps = false;
int workersReady = 0;
int workersFailed = 0;
/* Places to compute a file in: request->workers of them. A worker holds
   one from taking its file until the file's output is written; waiting
   for the disk to take it, it leaves the processor to a worker that has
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
      CountStep(step->step);
      delete step;
      stepsInHand--;
    }
    payingOut = false;
  }
  if (StopAsked()) RaiseStop();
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

static void QueueStep(UINT message, const char *path) {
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

static void WorkerMain(const FileRunRequest *request) {
  onWorker = true;
  stepOutputWritten = LeavePlace;
  bool ready =
      AllocWorkBuffer(request->decrypting ? EXPAND_WORK_AREA_SIZE : COMPRESS_WORK_AREA_SIZE);
  HWND report = ready ? request->openWorkerReport(request->context) : nullptr;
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
    bool stopped = runStopping.load() ||
                   (request->stopRequested != nullptr && request->stopRequested());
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
    request->closeWorkerReport(report);
    FreeWorkBuffer();
  }
  progressWindow = nullptr;
  compressionProgressWindow = nullptr;
}

/* Starts the workers of a parallel run; false when none could start (the
   run then goes on in the caller's thread alone). */
static bool StartWorkers(const FileRunRequest *request, HWND report) {
  SetSpareWorkers(0);
  noMoreSteps = false;
  runStopping.store(false);
  workersReady = 0;
  workersFailed = 0;
  placesFree = request->workers;
  int started = 0;
  for (int i = 0; i < 2 * request->workers; i++) {
    try {
      workerThreads.emplace_back(WorkerMain, request);
    } catch (const std::system_error &) {
      break; /* the system has no more threads to give: fewer workers */
    }
    started++;
  }
  {
    std::unique_lock<std::mutex> hold(stepLock);
    stepEnded.wait(hold, [started] { return workersReady + workersFailed == started; });
  }
  runReport = report;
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

/* The front end's own file that path names, or null. */
static const RunOwnFile *OwnFileAt(const char *path) {
  if (currentRun->ownFileCount == 0) return nullptr;
  SystemFileIdentity identity;
  if (SystemIdentifyPath(path, &identity) != 0) return nullptr;
  for (size_t i = 0; i < currentRun->ownFileCount; i++)
    if (SystemSameFile(&currentRun->ownFiles[i].identity, &identity))
      return &currentRun->ownFiles[i];
  return nullptr;
}

LRESULT RunFileStep(HWND report, UINT message, char *path) {
  /* A stray message outside a run would find no work area and the last
     run's password wiped. */
  if (currentRun == nullptr) return STEP_LEFT_ALONE;
  if (StopAsked()) {
    RaiseStop();
    return STEP_STOPPED;
  }
  /* Encrypting the password file would leave the password only inside a
     container keyed by it; a report written into the tree would be taken
     while it is written. */
  if (const RunOwnFile *own = OwnFileAt(path)) {
    char reason[64 + SYSTEM_NAME_MAX] = " passed over: ";
    strncat(reason, own->what, sizeof reason - strlen(reason) - 1);
    ReportJoined(report, path, reason);
    resourceCounts.filesSkipped++;
    return STEP_SKIPPED;
  }
  if (parallelRun) {
    QueueStep(message, path);
    return STEP_DONE;
  }
  LRESULT step =
      message == WM_DECRYPT_FILE ? DecryptOneFile(report, path) : EncryptOneFile(report, path);
  CountStep(step);
  if (StopAsked()) RaiseStop();
  return step;
}

const char *FileRunRefusalText(int refusal) {
  switch (refusal) {
    case RUN_REFUSED_NO_MEMORY:
      return "no memory for the coder's work area; nothing done";
    case RUN_REFUSED_NO_REPORT:
      return "the report window could not be made; nothing done";
  }
  return "";
}

static FileRunOutcome Refused(int refusal) {
  FreeWorkBuffer();
  WipeSecret(runPassword, sizeof runPassword);
  currentRun = nullptr;
  outcome.refusal = refusal;
  return outcome;
}

FileRunOutcome RunFiles(const FileRunRequest *request) {
  outcome = FileRunOutcome{RUN_BEGUN, nullptr, RunCounters{0, 0, 0, 0}, false, false};
  runStopping.store(false);
  /* Whatever the last run left: 1126 is also WM_ENCRYPT_FILE, so a
     progress message must never reach a window that is gone and whose
     handle a dialog may have now. */
  progressWindow = nullptr;
  compressionProgressWindow = nullptr;
  stopFlag = 0;
  walkAbort = 0;
  runTotals = RunCounters{0, 0, 0, 0};
  currentRun = request;
  /* Once for the run, before anything is touched: without it every file
     would fail its compression one by one. */
  if (!AllocWorkBuffer(request->decrypting ? EXPAND_WORK_AREA_SIZE : COMPRESS_WORK_AREA_SIZE))
    return Refused(RUN_REFUSED_NO_MEMORY);

  if (request->resourceCount > 0) {
    HWND report = request->openReport(request->context);
    if (report == nullptr) return Refused(RUN_REFUSED_NO_REPORT);
    outcome.report = report;
    progressWindow = report;
    compressionProgressWindow = report;
    ReportRunSettings(report);
    /* One file alone has every processor for its own segments. */
    bool oneFile = request->resourceCount == 1 && strchr(request->resources[0], '*') == nullptr;
    if (request->workers > 1 && oneFile) SetSpareWorkers(request->workers - 1);
    if (request->workers > 1 && !oneFile && request->openWorkerReport != nullptr)
      StartWorkers(request, report);
    for (size_t i = 0; i < request->resourceCount; i++) {
      if (stopFlag != 0 || StopAsked()) {
        RaiseStop();
        break;
      }
      RunResource(report, request->resources[i], request->decrypting);
    }
    if (parallelRun) EndWorkers();
    SetSpareWorkers(0);
    ReportRunTotals(report, request->decrypting);
    /* Files the walker could not hand to a step and folders it could not
       list have their lines and count as failures, as do the steps' own. */
    if (runTotals.filesFailed > 0) outcome.failed = true;
    if (stopFlag != 0 || StopAsked()) outcome.stopped = true;
    outcome.totals = runTotals;
  }

  if (request->decrypting) FreeWorkBuffer();
  if (request->afterResources != nullptr) request->afterResources(request->context);
  FreeWorkBuffer();
  progressWindow = nullptr;
  compressionProgressWindow = nullptr;
  WipeSecret(runPassword, sizeof runPassword);
  currentRun = nullptr;
  return outcome;
}

/* ---- The report texts of a run */

void ReportRunSettings(HWND report) {
  ReportLine(report, "Settings:");
  /* The label and six patterns of three characters, each with its blank,
     or the words said when none is listed. */
  char line[32 + EXT_PATTERN_SLOTS * EXT_PATTERN_SIZE + sizeof EXT_NONE_LISTED_TEXT] =
      "File extentions:  ";
  if (extFilterOn != 0) {
    bool listed = false;
    for (int slot = 0; slot < EXT_PATTERN_SLOTS; slot++) {
      /* A slot loaded without its NUL still gives three characters. */
      size_t length = strnlen(extPatterns[slot], EXT_PATTERN_SIZE - 1);
      if (length == 0) continue;
      strncat(line, extPatterns[slot], length);
      strcat(line, " ");
      listed = true;
    }
    /* The check box is shared by both runs and each keeps its own list:
       a decryption after an encryption with a filter has the filter on
       and may have no list at all. Its folders then give no file, and
       the report says why rather than leave a bare label. */
    if (!listed) strcat(line, EXT_NONE_LISTED_TEXT);
  } else {
    strcat(line, "None");
  }
  ReportLine(report, line);
  ReportJoined(report, "Subdirs: ", recurseSubdirs != 0 ? "Analyse" : "Skip");
}

void RunResource(HWND report, const char *text, bool decrypting) {
  resourceCounts = RunCounters{0, 0, 0, 0};
  char path[SYSTEM_PATH_SIZE];
  size_t length = strlen(text);
  bool fits = length < sizeof path;
  if (!fits) length = sizeof path - 1;
  memcpy(path, text, length);
  path[length] = '\0';
  UINT fileMessage = decrypting ? WM_DECRYPT_FILE : WM_ENCRYPT_FILE;
  char *star = strchr(path, '*');
  if (star != nullptr) {
    *star = '\0';
    /* The files of earlier resources end first: a folder lists what they
       left, as it would after one job's resources. */
    if (parallelRun) WaitForSteps(0);
    ReportLine(report, "");
    ReportJoined(report, decrypting ? "Decrypting: " : "Encrypting: ", path);
    WalkResource(report, fileMessage, path);
    /* The folder's counts need all of its files ended. */
    if (parallelRun) WaitForSteps(0);
    ReportJoined(report, decrypting ? "Decrypted files: " : "Encrypted files: ",
                 DecimalText(resourceCounts.filesDone));
    ReportJoined(report, "Skipped files: ", DecimalText(resourceCounts.filesSkipped));
    ReportJoined(report, "Total files: ", DecimalText(resourceCounts.filesSeen));
  } else {
    resourceCounts.filesSeen++;
    if (!fits) {
      ReportFailedPath(report, path, PATH_TOO_LONG_TEXT);
    } else {
      SweepPartialOutputs(report, path);
      SetDlgItemTextA(report, IDC_REPORT_STATUS, path);
      SendMessageA(GetParent(report), fileMessage, (WPARAM)report, (LPARAM)path);
    }
  }
  runTotals.filesSeen += resourceCounts.filesSeen;
  runTotals.filesSkipped += resourceCounts.filesSkipped;
  runTotals.filesDone += resourceCounts.filesDone;
  runTotals.filesFailed += resourceCounts.filesFailed;
}

void ReportRunTotals(HWND report, bool decrypting) {
  ReportLine(report, "");
  ReportJoined(report, decrypting ? "Total decrypted files: " : "Total ecrypted files: ",
               DecimalText(runTotals.filesDone));
  ReportJoined(report, "Total files: ", DecimalText(runTotals.filesSeen));
}
