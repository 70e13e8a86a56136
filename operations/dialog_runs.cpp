/* dialog_runs.cpp -- the operation dialog's runs: encryption and decryption over the run driver, the report, Stop and Close */
#include "operations/dialog_runs.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cipher/progress.h"
#include "cipher/wipe.h"
#include "operations/captured_text.h"
#include "operations/file_run.h"
#include "operations/message_text.h"
#include "operations/report_window.h"
#include "operations/run_settings.h"
#include "operations/run_state.h"
#include "passwords/password_file.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

/* The report of the last run with resources. It is a child of its dialog
   and goes with it, so a live one whose parent is the dialog says that
   this dialog has had its run. */
static HWND runReport = nullptr;
/* WM_CLOSE came while the run was under way, outside a walk: the dialog
   ends once the run has ended, not while its frames are still on the
   stack with the dialog's objects. */
static bool closeAfterRun = false;

/* What the driver's calls back need of the dialog, and the mail text an
   encryption run took at its start. */
struct DialogRun {
  HWND dialog;
  bool decrypting;
  bool encryptText; /* "Captured &text" (108) checked in an encryption run */
  CapturedText capture;
};

static bool ShowsReport(HWND dialog) {
  return runReport != nullptr && IsWindow(runReport) && GetParent(runReport) == dialog;
}

/* The resource texts of a run, in the order the run takes them. */
struct ResourceTexts {
  char **texts;
  size_t count;
};

static void FreeResourceTexts(ResourceTexts *list) {
  for (size_t i = 0; i < list->count; i++) free(list->texts[i]);
  free(list->texts);
  list->texts = nullptr;
  list->count = 0;
}

/* The entries of list 105 from the last to the first when " &Resources"
   is checked, none otherwise. Each is read at its own length: an entry
   holds a path as long as the system takes or a whole Attachments text,
   and LB_GETTEXT writes all of it. False when memory for them cannot be
   had (nothing is kept then). */
static bool ReadResourceTexts(HWND dialog, ResourceTexts *list) {
  list->texts = nullptr;
  list->count = 0;
  if (IsDlgButtonChecked(dialog, IDC_ESTATUS_RESOURCES) != BST_CHECKED) return true;
  HWND entries = GetDlgItem(dialog, IDC_ESTATUS_RESOURCE_LIST);
  LRESULT count = SendMessageA(entries, LB_GETCOUNT, 0, 0);
  if (count <= 0) return true;
  list->texts = (char **)calloc((size_t)count, sizeof *list->texts);
  if (list->texts == nullptr) return false;
  for (LRESULT n = count - 1; n >= 0; n--) {
    LRESULT length = SendMessageA(entries, LB_GETTEXTLEN, (WPARAM)n, 0);
    if (length < 0) length = 0;
    char *text = (char *)malloc((size_t)length + 1);
    if (text == nullptr) {
      FreeResourceTexts(list);
      return false;
    }
    text[0] = '\0';
    list->texts[list->count++] = text;
    LRESULT got = SendMessageA(entries, LB_GETTEXT, (WPARAM)n, (LPARAM)text);
    text[got >= 0 && got <= length ? got : 0] = '\0';
  }
  return true;
}

/* Hands the user interface the waiting messages, one look at the queue
   each, whatever the pump's time gate says. */
static void DispatchWaiting(int looks) {
  for (int i = 0; i < looks; i++) {
    ResetMessagePump();
    PumpPendingMessage();
  }
}

HWND BeginRunDisplay(HWND dialog) {
  // clang-format off
  static const int hidden[] = {IDC_ESTATUS_ADD_RESOURCE, IDC_ESTATUS_RESOURCES,
                               IDC_ESTATUS_RESOURCE_LIST, IDC_ESTATUS_REMOVE,
                               IDC_ESTATUS_SETTINGS,     IDC_ESTATUS_CAPTURED_TEXT,
                               IDC_ESTATUS_MESSAGE_TEXT, IDOK,
                               IDCANCEL};
  // clang-format on
  for (int id : hidden) {
    HWND control = GetDlgItem(dialog, id);
    EnableWindow(control, FALSE);
    ShowWindow(control, SW_HIDE);
  }
  EnableWindow(GetDlgItem(dialog, IDC_ESTATUS_CORRESPONDENTS), FALSE);
  ShowWindow(GetDlgItem(dialog, IDC_ESTATUS_PASSWORD), SW_HIDE);
  /* The dialog repaints without its controls before the report opens. */
  DispatchWaiting(401);
  HWND report = OpenReportWindow(dialog);
  if (report == nullptr) return nullptr;
  DispatchWaiting(401);
  AddListLine(report, IDC_REPORT_LIST, "");
  return report;
}

static HWND OpenDialogReport(void *context) {
  DialogRun *run = (DialogRun *)context;
  HWND report = BeginRunDisplay(run->dialog);
  if (report == nullptr) return nullptr;
  runReport = report;
  LoadRunSettings(iniPath, run->decrypting);
  return report;
}

/* The mail text's step after the files. Its boxes are owned by the
   toolbar, so the dialog stays enabled under them; runInProgress keeps
   its OK from starting a run meanwhile. */
static void AfterResources(void *context) {
  DialogRun *run = (DialogRun *)context;
  if (run->encryptText) PutBackEncryptedText(&run->capture, runPassword, toolbar);
  /* Every decryption run looks for an armored block in the mail window,
     whatever "Captured &text" says, and reads it only now. */
  if (run->decrypting) DecryptTextInPlace(capturedEdit, runPassword, toolbar);
}

static void ShowRefusal(HWND dialog, int refusal) {
  char text[160];
  snprintf(text, sizeof text, "The run did not start: %s.", FileRunRefusalText(refusal));
  MessageBoxA(dialog, text, MESSAGE_ERROR_CAPTION, MB_OK | MB_ICONSTOP);
}

/* The program's own files, which a folder of the run may hold when the
   user picks the program's folder: the settings file and the database. */
static size_t ProgramOwnFiles(RunOwnFile own[2]) {
  size_t count = 0;
  char database[PROGRAM_PATH_SIZE];
  if (SystemIdentifyPath(iniPath, &own[count].identity) == 0)
    own[count++].what = "it is the settings file of the program";
  if (ProgramDatabasePath(programDir, database, sizeof database) &&
      SystemIdentifyPath(database, &own[count].identity) == 0)
    own[count++].what = "it is the password database";
  return count;
}

static LRESULT RunFromDialog(HWND dialog, bool decrypting) {
  if (runInProgress != 0 || ShowsReport(dialog)) return 0;
  runInProgress = 1;
  closeAfterRun = false;
  memset(runPassword, 0, sizeof runPassword);
  GetDlgItemTextA(dialog, IDC_ESTATUS_PASSWORD, runPassword, RUN_PASSWORD_SIZE - 1);

  DialogRun run = {dialog, decrypting, false, CapturedText{}};
  run.encryptText =
      !decrypting && IsDlgButtonChecked(dialog, IDC_ESTATUS_CAPTURED_TEXT) == BST_CHECKED;
  /* Taken before any file is touched, and only when it is to be
     encrypted: a long text gets its first part selected in the mail
     window, which is for nothing when the text stays as it is. When the
     user keeps an overlong text from being encrypted in part, the run goes
     on as one without "Captured &text". */
  if (run.encryptText &&
      CaptureMessageText(capturedEdit, dialog, &run.capture) == MESSAGE_LEFT_AS_IS)
    run.encryptText = false;
  ResourceTexts resources;
  FileRunOutcome outcome;
  if (ReadResourceTexts(dialog, &resources)) {
    RunOwnFile own[2];
    size_t ownCount = ProgramOwnFiles(own);
    // clang-format off
    FileRunRequest request = {decrypting,       (const char *const *)resources.texts,
                              resources.count,  OpenDialogReport,
                              AfterResources,   nullptr,
                              &run,             0 /* the program's one thread */,
                              nullptr,          nullptr,
                              own,              ownCount};
    // clang-format on
    outcome = RunFiles(&request);
    FreeResourceTexts(&resources);
  } else {
    WipeSecret(runPassword, sizeof runPassword);
    outcome = FileRunOutcome{RUN_REFUSED_NO_MEMORY, nullptr, RunCounters{0, 0, 0, 0}, false, false};
  }
  ReleaseCapturedText(&run.capture);

  if (outcome.refusal != RUN_BEGUN) {
    ShowRefusal(dialog, outcome.refusal);
    PostMessageA(dialog, WM_CLOSE, 0, 1);
  } else if (outcome.report == nullptr) {
    /* A run without resources has nothing to show: the dialog closes as
       soon as the run returns. */
    PostMessageA(dialog, WM_CLOSE, 0, 1);
  } else {
    EndRunDisplay(outcome.report);
  }
  runInProgress = 0;
  if (closeAfterRun) PostMessageA(dialog, WM_CLOSE, 0, 0);
  return 0;
}

LRESULT RunEncryption(HWND dialog) {
  return RunFromDialog(dialog, false);
}

LRESULT RunDecryption(HWND dialog) {
  return RunFromDialog(dialog, true);
}

bool RunTakesCommand(HWND dialog, WPARAM wParam, LPARAM lParam) {
  /* The report is not a control of the dialog's (its template has no
     DS_CONTROL), so Enter on its button reaches the dialog. */
  if (LOWORD(wParam) == IDC_REPORT_STOP && ShowsReport(dialog)) {
    SendMessageA(runReport, WM_COMMAND, wParam, lParam);
    return true;
  }
  return runInProgress != 0;
}

bool OperationDialogMayClose(void) {
  walkAbort = 1;
  if (walkInProgress != 0) return false;
  if (runInProgress != 0) {
    closeAfterRun = true;
    return false;
  }
  return true;
}
