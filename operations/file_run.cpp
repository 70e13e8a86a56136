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
  outcome = FileRunOutcome{RUN_BEGUN, nullptr, RunCounters{0, 0, 0, 0}, false, false};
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
    WaitForParallelSteps();
    ReportLine(report, "");
    ReportJoined(report, decrypting ? "Decrypting: " : "Encrypting: ", path);
    WalkResource(report, fileMessage, path);
    /* The folder's counts need all of its files ended. */
    WaitForParallelSteps();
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
