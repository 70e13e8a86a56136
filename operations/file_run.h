/* file_run.h -- one file run for every front end: the resource loop, the report's lines, Stop, the clean-up */
#ifndef KOLV_OPERATIONS_FILE_RUN_H
#define KOLV_OPERATIONS_FILE_RUN_H

#include <stddef.h>

#include "cipher/progress.h"
#include "operations/run_state.h"
#include "platform/file_system.h"
#include "platform/winapi.h"

/* The first line of every report; the report window writes it when it is
   made, and so does every other front end's report. */
#define REPORT_VERSION_LINE "KOLVAR Desktop version 1.2 - Report list"

/* Why a run did not begin. A refused run has touched nothing: no file, no
   report line, no message text. */
#define RUN_BEGUN 0
#define RUN_REFUSED_NO_MEMORY 1 /* the coder's work area cannot be had */
#define RUN_REFUSED_NO_REPORT 2 /* the report cannot be made */

/* A file of the front end's own that no step may take, however the run
   meets it (under another name, through a link): the password file it
   read, the database, a file its report goes to. Told by identity, not by
   name; `what` ends its line: path + " passed over: " + what. */
struct RunOwnFile {
  SystemFileIdentity identity;
  const char *what;
};

/* What a front end asks of a run. The run's password is in runPassword
   and the walker's settings are loaded (LoadRunSettings, or the caller's
   own) before the first resource. */
struct FileRunRequest {
  bool decrypting;
  /* The resources, processed in this order (the operation dialog gives
     its sorted list from the last entry to the first, kolvar the order of
     its command line): a file path, or a folder prefix followed by "*" and
     anything ("C:\DOCS\*.*"; the text up to the first '*' is the prefix,
     and ends in a separator). The caller owns the texts. With none there
     is no resource phase and no report. */
  const char *const *resources;
  size_t resourceCount;
  /* Makes the report of the resource phase, its heading written
     (REPORT_VERSION_LINE and an empty line), whose parent hands the file
     messages (WM_ENCRYPT_FILE, WM_DECRYPT_FILE) to RunFileStep. Returns 0
     when it cannot be made. Called only when there are resources. */
  HWND (*openReport)(void *context);
  /* The front end's own step after the resource phase, with the report
     and its progress still set: in an encryption run the work area is
     still held (the captured text is compressed with it), in a decryption
     run it is already released. May be null; not called for a refused run. */
  void (*afterResources)(void *context);
  /* True once the user asked for Stop somewhere the report does not see
     (Ctrl-C); the file in progress is the report's own affair. May be null. */
  bool (*stopRequested)(void);
  void *context;
  /* Files whose steps are computed at once; 0 or 1 runs every step on
     the caller's thread, as the GUI program must (it has one thread). With
     more, kolvar's --jobs: see "Parallel runs" below. */
  int workers;
  /* For a parallel run: makes, on a worker's own thread, the report its
     steps write to. Its list (121) hands every line to KeepRunLine; its
     WM_PROGRESS handler raises that thread's stopFlag on Stop. Returns 0
     when it cannot be made (that worker then does not take part). */
  HWND (*openWorkerReport)(void *context);
  void (*closeWorkerReport)(HWND report);
  /* The front end's own files; a file of the run that is one of them is
     passed over with its line and counted as skipped. May be null. */
  const RunOwnFile *ownFiles;
  size_t ownFileCount;
};

/* What a run did, as values: nothing is read back from the report. */
struct FileRunOutcome {
  int refusal;        /* RUN_BEGUN, or why nothing was done */
  HWND report;        /* the report, 0 when there was no resource phase */
  RunCounters totals; /* runTotals as the report's last lines give them */
  /* A step ended other than done or skipped (bad password, left alone,
     failed, stopped), or a file or folder was counted as a failure. */
  bool failed;
  /* Stop ended the run: a file was stopped, or files were left unbegun. */
  bool stopped;
};

/* Runs the request:
   1. progressWindow and compressionProgressWindow 0, stopFlag and
      walkAbort cleared; the work area allocated (COMPRESS_WORK_AREA_SIZE,
      EXPAND_WORK_AREA_SIZE) once for the whole run; refused when it cannot
      be had.
   2. With resources: the report opened (refused when it cannot be), both
      progress windows set to it, the settings lines ("Settings:", "File
      extentions:  ...", "Subdirs: ..."), runTotals cleared, the resources
      in order while no Stop is seen (stopFlag, or stopRequested), each with
      its lines (RunResource), then the totals lines.
   3. In a decryption run the work area released; afterResources; the
      work area released; both progress windows 0; runPassword wiped.
   A refused run releases what it had and wipes runPassword as well. Not
   re-entrant: one run at a time (runInProgress guards the dialog's). */
FileRunOutcome RunFiles(const FileRunRequest *request);

/* ---- Parallel runs

   With request->workers > 1 the steps of the files run on that many
   threads, and what the run reports is exactly what one thread would
   report, in the same order: the lines of each file are kept until every
   line before it (the walk's own, the earlier files') is out, a folder's
   counts are given once all of its files have ended, and the totals are
   the same. The walk itself, the resource loop and the report stay on the
   caller's thread. What one file does can change what another meets, so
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

   At most request->workers files are computed at once; a file whose
   output is written and waits for the disk to take it (the flushes before
   its input is deleted) does not count, so that the processors stay busy
   meanwhile: there are twice as many worker threads as places to compute
   in. */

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

/* The file message's handler for every front end (the operation dialog's
   WM_ENCRYPT_FILE and WM_DECRYPT_FILE, kolvar's): the step of the run
   under way, EncryptOneFile or DecryptOneFile by the message, its outcome
   kept for the run's. A file met once Stop was asked for is not begun,
   and Stop is passed on to the walker and the loop (stopFlag, walkAbort).
   Returns the step's outcome (STEP_STOPPED for a file not begun); outside
   a run it does nothing and returns STEP_LEFT_ALONE. A file that is one
   of the request's own files is passed over (STEP_SKIPPED) without a
   step. In a parallel run the
   file is handed to a worker (waiting while every worker has files in
   hand), its outcome is counted when it ends, and STEP_DONE is returned
   at once. */
LRESULT RunFileStep(HWND report, UINT message, char *path);

/* The reason of a refusal, as a front end shows it after its own words:
   "the report window could not be made; nothing done". */
const char *FileRunRefusalText(int refusal);

/* ---- The report texts of a run, in the order RunFiles writes them. */

/* What the extensions line says when the filter is on and every slot is
   empty: no file of a folder matches then. */
#define EXT_NONE_LISTED_TEXT "none listed, no file of a folder is taken"

/* "Settings:", then "File extentions:  " followed by every non-empty
   pattern and a blank (with extFilterOn; EXT_NONE_LISTED_TEXT when every
   slot is empty) or by "None", then "Subdirs: " and "Analyse"
   (recurseSubdirs non-zero) or "Skip". */
void ReportRunSettings(HWND report);

/* One resource of the resource loop, with the counters cleared before it
   and added to runTotals after it. A text with a '*' is a directory
   resource: cut at its first '*', it is reported with an empty line and
   "Encrypting: " / "Decrypting: " + prefix, walked with WM_ENCRYPT_FILE /
   WM_DECRYPT_FILE, and followed by "Encrypted files: " / "Decrypted
   files: " + filesDone, "Skipped files: " + filesSkipped and
   "Total files: " + filesSeen. Otherwise it is a single file: filesSeen
   + 1, the status line (130) set to it and the file message sent to the
   report's parent directly, with no filter and no lines of its own. text
   is copied first (the step changes its own copy). A single file's folder
   is swept of leftover partial outputs first. */
void RunResource(HWND report, const char *text, bool decrypting);

/* An empty line, "Total ecrypted files: " / "Total decrypted files: " +
   runTotals.filesDone, "Total files: " + runTotals.filesSeen. */
void ReportRunTotals(HWND report, bool decrypting);

#endif
