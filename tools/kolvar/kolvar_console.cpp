/* kolvar_console.cpp -- the command line's report window: progress on stderr, Ctrl-C as Stop */
#include "tools/kolvar/kolvar_console.h"

#include <signal.h>

#include <atomic>
#include <mutex>
#include <stdio.h>
#include <string.h>

#include "cipher/progress.h"
#include "operations/file_run.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

/* Set by the handler, read by every worker of a parallel run: a lock-free
   atomic is both safe in a signal handler and free of races. */
static std::atomic<int> interrupted{0};
static bool barShown = false;
static bool stderrIsTerminal = false;
static int lastWidth = -1;

#define BAR_WIDTH 40

#ifdef _WIN32
static BOOL WINAPI ConsoleBreakHandler(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interrupted = 1;
    return TRUE;
  }
  return FALSE;
}
#else
static void InterruptHandler(int) { interrupted = 1; }
#endif

bool StopRequested(void) { return interrupted != 0; }

std::string TerminalSafeText(const char *text, size_t length) {
  std::string safe;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 32 && c < 127 && c != '\\') {
      safe += (char)c;
    } else {
      char escape[5];
      snprintf(escape, sizeof escape, "\\x%02x", c);
      safe += escape;
    }
  }
  return safe;
}

void ClearProgressLine(void) {
  if (!barShown) return;
  fprintf(stderr, "\r%*s\r", BAR_WIDTH + 8, "");
  fflush(stderr);
  barShown = false;
  lastWidth = -1;
}

static void DrawProgress(const ProgressRecord *record) {
  if (!stderrIsTerminal || record == 0) return;
  int64_t total = (int64_t)record->total + 1;
  int64_t done = record->done < 0 ? 0 : record->done;
  int width = (int)(done * BAR_WIDTH / total);
  if (width > BAR_WIDTH) width = BAR_WIDTH;
  /* Redrawn only when the bar changes, as the report window does. */
  if (width == lastWidth) return;
  lastWidth = width;
  char bar[BAR_WIDTH + 1];
  memset(bar, '#', (size_t)width);
  memset(bar + width, '.', (size_t)(BAR_WIDTH - width));
  bar[BAR_WIDTH] = 0;
  fprintf(stderr, "\r[%s] %3d%%", bar, (int)(done * 100 / total));
  fflush(stderr);
  barShown = true;
}

static LRESULT DefaultProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
#ifdef _WIN32
  return DefWindowProcA(window, message, wParam, lParam);
#else
  (void)window;
  (void)message;
  (void)wParam;
  (void)lParam;
  return 0;
#endif
}

static LRESULT CALLBACK ConsoleReportProc(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  if (message == WM_PROGRESS) {
    /* Stop as the report's button gives it: the loops end at their next
       look, the walker at its next entry. */
    if (interrupted) {
      stopFlag = 1;
      walkAbort = 1;
    }
    DrawProgress((const ProgressRecord *)lParam);
    return 0;
  }
  return DefaultProcedure(window, message, wParam, lParam);
}

/* The report's list: every line goes out at once, so a script reading the
   output sees each file as it is finished, and a stopped run has printed
   everything it reported. */
static LRESULT CALLBACK ReportListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LB_ADDSTRING) {
    const char *text = (const char *)lParam;
    /* A parallel run prints it later, in walk order. */
    if (KeepRunLine(text)) return 0;
    ClearProgressLine();
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
    return 0;
  }
  return DefaultProcedure(window, message, wParam, lParam);
}

/* A worker's report in a parallel run: Stop for its own thread's loops;
   its progress goes to the run, whose report draws the bar of the file it
   waits for (the workers would draw over each other). */
static LRESULT CALLBACK WorkerReportProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  if (message == WM_PROGRESS) {
    if (interrupted) stopFlag = 1;
    NoteWorkerProgress((const ProgressRecord *)lParam);
    return 0;
  }
  return DefaultProcedure(window, message, wParam, lParam);
}

static LRESULT CALLBACK ReportControlProc(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  return DefaultProcedure(window, message, wParam, lParam);
}

void UseBinaryStandardStreams(void) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

#ifdef _WIN32
static void RegisterWindowClass(const char *name, WNDPROC procedure) {
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleA(0);
  windowClass.lpszClassName = name;
  /* A second registration of the same class fails harmlessly. */
  RegisterClassA(&windowClass);
}

static HWND MakeWindow(const char *className, HWND parent, int controlId) {
  return CreateWindowExA(0, className, "", parent ? WS_CHILD : 0, 0, 0, 0, 0,
                         parent ? parent : HWND_MESSAGE, (HMENU)(INT_PTR)controlId,
                         GetModuleHandleA(0), 0);
}
#endif

static void InstallStopHandler(void) {
  stderrIsTerminal = isatty(fileno(stderr)) != 0;
#ifdef _WIN32
  SetConsoleCtrlHandler(ConsoleBreakHandler, TRUE);
  RegisterWindowClass("KolvarConsoleReport", ConsoleReportProc);
#else
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = InterruptHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, 0);
  /* Being told to end is a Stop too: the file in progress is reported and
     the temporary file, which holds plain text, is removed on the way out. */
  sigaction(SIGTERM, &action, 0);
  sigaction(SIGHUP, &action, 0);
#endif
}

HWND OpenConsoleReport(void) {
  InstallStopHandler();
#ifdef _WIN32
  return MakeWindow("KolvarConsoleReport", 0, 0);
#else
  return CreateStandInWindow(ConsoleReportProc, 0, 0);
#endif
}

void CloseConsoleReport(HWND window) {
  ClearProgressLine();
  if (window) DestroyWindow(window);
}

HWND OpenConsoleRunReport(WNDPROC runProcedure) {
  InstallStopHandler();
  static const int quietControls[] = {IDC_REPORT_STATUS, IDC_REPORT_PHASE, IDC_REPORT_FILES};
#ifdef _WIN32
  RegisterWindowClass("KolvarConsoleRun", runProcedure);
  RegisterWindowClass("KolvarReportList", ReportListProc);
  RegisterWindowClass("KolvarReportControl", ReportControlProc);
  HWND run = MakeWindow("KolvarConsoleRun", 0, 0);
  if (run == 0) return 0;
  HWND report = MakeWindow("KolvarConsoleReport", run, 1);
  bool made = report != 0 && MakeWindow("KolvarReportList", report, IDC_REPORT_LIST) != 0;
  for (int id : quietControls) made = made && MakeWindow("KolvarReportControl", report, id) != 0;
#else
  /* A reader that goes away must not end the run in the middle of a file:
     the lines are then lost, the files are not. */
  signal(SIGPIPE, SIG_IGN);
  HWND run = CreateStandInWindow(runProcedure, 0, 0);
  HWND report = CreateStandInWindow(ConsoleReportProc, run, 1);
  bool made = CreateStandInWindow(ReportListProc, report, IDC_REPORT_LIST) != 0;
  for (int id : quietControls) made = made && CreateStandInWindow(ReportControlProc, report, id) != 0;
#endif
  if (!made) {
    DestroyWindow(run);
    return 0;
  }
  return report;
}

/* The workers make and destroy their report windows one at a time: under
   Wine, windows made and destroyed on several threads at once now and then
   corrupted the process's heap (about one run in two hundred with fifteen
   workers; none in 1,600 runs with this lock). */
static std::mutex windowLock;

HWND OpenConsoleWorkerReport(void) {
  std::lock_guard<std::mutex> hold(windowLock);
  static const int controls[] = {IDC_REPORT_LIST, IDC_REPORT_STATUS, IDC_REPORT_PHASE,
                                 IDC_REPORT_FILES};
#ifdef _WIN32
  /* The classes exist: the run's report was made first, on the run's
     thread, and classes belong to the process. */
  RegisterWindowClass("KolvarWorkerReport", WorkerReportProc);
  HWND report = MakeWindow("KolvarWorkerReport", 0, 0);
  bool made = report != 0;
  for (int id : controls)
    made = made && MakeWindow(id == IDC_REPORT_LIST ? "KolvarReportList" : "KolvarReportControl",
                              report, id) != 0;
#else
  HWND report = CreateStandInWindow(WorkerReportProc, 0, 0);
  bool made = report != 0;
  for (int id : controls)
    made = made && CreateStandInWindow(id == IDC_REPORT_LIST ? ReportListProc : ReportControlProc,
                                       report, id) != 0;
#endif
  if (!made) {
    if (report) DestroyWindow(report);
    return 0;
  }
  return report;
}

void CloseConsoleRunReport(HWND report) {
  std::lock_guard<std::mutex> hold(windowLock);
  ClearProgressLine();
  if (report == 0) return;
  HWND run = GetParent(report);
  DestroyWindow(report);
  if (run) DestroyWindow(run);
}
