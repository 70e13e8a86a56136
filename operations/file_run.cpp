/* file_run.cpp -- one file run for every front end: the resource loop, the report's lines, Stop, the clean-up */
#include "operations/file_run.h"

#include <string.h>

#include "cipher/progress.h"
#include "cipher/wipe.h"
#include "compression/compression_adapter.h"
#include "operations/file_steps.h"
#include "operations/parallel_steps.h"
#include "operations/resource_walker.h"
#include "platform/file_system.h"
#include "resources/resource_ids.h"
#include "shell/decimal_text.h"

/* The run under way and what it has come to so far; the file messages
   reach RunFileStep through the front end's window, not through a call
   that could carry them. */
static const FileRunRequest *currentRun = nullptr;
static FileRunOutcome outcome;
/* The request's verifying, for the report texts of the run under way. */
static bool runVerifying = false;

/* Stop as the report's button gives it: the walker ends at its next
   entry, the resource loop before its next resource. */
static void RaiseStop(void) {
  stopFlag = 1;
  walkAbort = 1;
  outcome.stopped = true;
  StopParallelSteps();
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
  if (step == STEP_BAD_PASSWORD) outcome.badPasswords++;
  if (currentRun->stepCounted != nullptr) currentRun->stepCounted(step, currentRun->context);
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
    char line[REPORT_LINE_SIZE] = "";
    AppendToLine(line, path);
    AppendToLine(line, " passed over: ");
    AppendToLine(line, own->what);
    ReportLineOfKind(report, line, REPORT_LINE_RUN);
    resourceCounts.filesSkipped++;
    /* Counted, so that a front end that must have every file it named
       (kolvar's --stdout) learns of it. */
    CountStep(STEP_SKIPPED);
    return STEP_SKIPPED;
  }
  if (ParallelStepsRunning()) {
    QueueParallelStep(message, path);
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
  outcome = FileRunOutcome{RUN_BEGUN, nullptr, RunCounters{0, 0, 0, 0}, false, false, 0};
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
    runVerifying = request->verifying;
    ReportRunSettings(report);
    bool oneFile = request->resourceCount == 1 && strchr(request->resources[0], '*') == nullptr;
    /* The scheduler learns of the run through these, never by calling
       back into it; RunFileStep hands it the files. */
    ParallelStepsRun parallel = {request->decrypting,
                                 request->workers,
                                 oneFile,
                                 report,
                                 request->openWorkerReport,
                                 request->closeWorkerReport,
                                 request->context,
                                 request->stopRequested,
                                 CountStep,
                                 StopAsked,
                                 RaiseStop};
    StartParallelSteps(&parallel);
    for (size_t i = 0; i < request->resourceCount; i++) {
      if (stopFlag != 0 || StopAsked()) {
        RaiseStop();
        break;
      }
      RunResource(report, request->resources[i], request->decrypting);
    }
    EndParallelSteps();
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
  runVerifying = false;
  return outcome;
}

/* ---- The report texts of a run */

/* The run's own lines, of their kind. */
static void RunLine(HWND report, const char *first, const char *second = "") {
  char line[REPORT_LINE_SIZE] = "";
  AppendToLine(line, first);
  AppendToLine(line, second);
  ReportLineOfKind(report, line, REPORT_LINE_RUN);
}

/* The words of a folder's lines and the totals: "Decrypting: ",
   "Decrypted files: ", "Total decrypted files: ". */
static const char *RunWord(bool decrypting, int which) {
  static const char *const words[3][3] = {
      {"Encrypting: ", "Encrypted files: ", "Total ecrypted files: "},
      {"Decrypting: ", "Decrypted files: ", "Total decrypted files: "},
      {"Verifying: ", "Intact files: ", "Total intact files: "}};
  return words[!decrypting ? 0 : runVerifying ? 2 : 1][which];
}

void ReportRunSettings(HWND report) {
  RunLine(report, "Settings:");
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
  RunLine(report, line);
  RunLine(report, "Subdirs: ", recurseSubdirs != 0 ? "Analyse" : "Skip");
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
    WaitForParallelSteps();
    RunLine(report, "");
    RunLine(report, RunWord(decrypting, 0), path);
    WalkResource(report, fileMessage, path);
    /* The folder's counts need all of its files ended. */
    WaitForParallelSteps();
    RunLine(report, RunWord(decrypting, 1), DecimalText(resourceCounts.filesDone));
    RunLine(report, "Skipped files: ", DecimalText(resourceCounts.filesSkipped));
    RunLine(report, "Total files: ", DecimalText(resourceCounts.filesSeen));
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
  RunLine(report, "");
  RunLine(report, RunWord(decrypting, 2), DecimalText(runTotals.filesDone));
  RunLine(report, "Total files: ", DecimalText(runTotals.filesSeen));
}
