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
     more, kolvar's --jobs: see "Parallel runs" below and parallel_steps.h. */
  int workers;
  /* For a parallel run: makes, on a worker's own thread, the report its
     steps write to. Its list (121) hands every line to KeepRunLine
     (parallel_steps.h); its WM_PROGRESS handler raises that thread's
     stopFlag on Stop. Returns 0 when it cannot be made (that worker then
     does not take part). */
  HWND (*openWorkerReport)(void *context);
  void (*closeWorkerReport)(HWND report);
  /* The front end's own files; a file of the run that is one of them is
     passed over with its line and counted as skipped. May be null. */
  const RunOwnFile *ownFiles;
  size_t ownFileCount;
  /* On the run's thread once a file's step has ended and its lines have
     been handed to the report, with the step's outcome: a front end that
     shows only failures (kolvar --quiet) learns there what the lines it
     holds meant. May be null. */
  void (*stepCounted)(LRESULT step, void *context) = nullptr;
  /* A decryption run that only checks its containers (kolvar's verify,
     runDecryptSink set): its folder and total lines say so. */
  bool verifying = false;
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
  /* Steps that ended STEP_BAD_PASSWORD (counted in totals.filesSkipped). */
  size_t badPasswords;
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

/* ---- Parallel runs: with request->workers > 1 (kolvar's --jobs) the
   steps run on worker threads and the report is exactly what one thread
   would give; the design, and the report lists' hooks KeepRunLine and
   NoteWorkerProgress, are in parallel_steps.h. RunFiles starts and ends
   that scheduler, RunFileStep hands it the files. */

/* The file message's handler for every front end (the operation dialog's
   WM_ENCRYPT_FILE and WM_DECRYPT_FILE, kolvar's): the step of the run
   under way, EncryptOneFile or DecryptOneFile by the message, its outcome
   kept for the run's. A file met once Stop was asked for is not begun,
   and Stop is passed on to the walker and the loop (stopFlag, walkAbort).
   Returns the step's outcome (STEP_STOPPED for a file not begun); outside
   a run it does nothing and returns STEP_LEFT_ALONE. A file that is one
   of the request's own files is passed over (STEP_SKIPPED, counted as a
   step's outcome) without a step. In a parallel run the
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
   runTotals.filesDone, "Total files: " + runTotals.filesSeen. A verifying
   run says "Verifying: ", "Intact files: " and "Total intact files: "
   where the others say "Decrypting: ", "Decrypted files: " and "Total
   decrypted files: ". Every line of this section is of the kind
   REPORT_LINE_RUN. */
void ReportRunTotals(HWND report, bool decrypting);

#endif
