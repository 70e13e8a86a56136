/* kolvar_console.cpp -- the command line's report window: progress on stderr, Ctrl-C as Stop */
#include "tools/kolvar/kolvar_console.h"

#include <mutex>
#include <stdio.h>
#include <vector>
#include <string.h>

#include "cipher/progress.h"
#include "operations/file_steps.h"
#include "operations/parallel_steps.h"
#include "operations/run_report.h"
#include "operations/run_state.h"
#include "platform/console.h"
#include "resources/resource_ids.h"

static bool barShown = false;
static bool stderrIsTerminal = false;
static int lastWidth = -1;

/* What SetConsoleReportLines chose, and the lines of the file in hand
   while only failures are printed. */
static bool failuresOnly = false;
static FILE *reportStream = nullptr;
static bool barWanted = true;
static std::vector<std::string> heldLines;
/* A failure that belongs to no file is printed on the thread that met it,
   a worker's too, while the run's thread may draw the bar. */
static std::mutex printLock;

#define BAR_WIDTH 40

bool StopRequested(void) {
  return SystemInterrupted();
}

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
  if (!stderrIsTerminal || !barWanted || record == 0) return;
  std::lock_guard<std::mutex> hold(printLock);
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

static LRESULT CALLBACK ConsoleReportProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PROGRESS) {
    /* Stop as the report's button gives it: the loops end at their next
       look, the walker at its next entry. */
    if (SystemInterrupted()) {
      stopFlag = 1;
      walkAbort = 1;
    }
    DrawProgress((const ProgressRecord *)lParam);
    return 0;
  }
  return SystemDefaultWindowProc(window, message, wParam, lParam);
}

/* The report's list: every line goes out at once, so a script reading the
   output sees each file as it is finished, and a stopped run has printed
   everything it reported. */
static void PrintReportLine(const char *text) {
  std::lock_guard<std::mutex> hold(printLock);
  FILE *stream = reportStream != nullptr ? reportStream : stdout;
  ClearProgressLine();
  fputs(text, stream);
  fputc('\n', stream);
  fflush(stream);
}

static LRESULT CALLBACK ReportListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LB_ADDSTRING) {
    const char *text = (const char *)lParam;
    /* The kind is known only now, on the thread that hands the line: a
       line kept for later comes back as a file's line. */
    if (failuresOnly && reportLineKind == REPORT_LINE_RUN) return 0;
    if (failuresOnly && reportLineKind == REPORT_LINE_FAILURE) {
      PrintReportLine(text);
      return 0;
    }
    /* A parallel run prints it later, in walk order. */
    if (KeepRunLine(text)) return 0;
    if (failuresOnly)
      heldLines.push_back(text);
    else
      PrintReportLine(text);
    return 0;
  }
  return SystemDefaultWindowProc(window, message, wParam, lParam);
}

/* A worker's report in a parallel run: Stop for its own thread's loops;
   its progress goes to the run, whose report draws the bar of the file it
   waits for (the workers would draw over each other). */
static LRESULT CALLBACK WorkerReportProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PROGRESS) {
    if (SystemInterrupted()) stopFlag = 1;
    NoteWorkerProgress((const ProgressRecord *)lParam);
    return 0;
  }
  return SystemDefaultWindowProc(window, message, wParam, lParam);
}

static LRESULT CALLBACK ReportControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return SystemDefaultWindowProc(window, message, wParam, lParam);
}

void SetConsoleReportLines(bool onlyFailures, FILE *stream, bool bar) {
  failuresOnly = onlyFailures;
  reportStream = stream;
  barWanted = bar;
  heldLines.clear();
}

void NoteStepOutcome(LRESULT step) {
  if (step != STEP_DONE && step != STEP_SKIPPED)
    for (const std::string &line : heldLines) PrintReportLine(line.c_str());
  heldLines.clear();
}

void UseBinaryStandardStreams(void) {
  SystemBinaryStandardStreams();
}

static void InstallStopHandler(void) {
  stderrIsTerminal = SystemIsTerminal(stderr);
  SystemCatchInterrupt();
}

/* A class name stands for one procedure (platform/console.h): each pair is
   named in one place. */
static HWND ReportWindow(HWND parent, int controlId) {
  return SystemMessageWindow("KolvarConsoleReport", ConsoleReportProc, parent, controlId);
}

static HWND ReportListWindow(HWND report) {
  return SystemMessageWindow("KolvarReportList", ReportListProc, report, IDC_REPORT_LIST);
}

static HWND ReportControlWindow(HWND report, int controlId) {
  return SystemMessageWindow("KolvarReportControl", ReportControlProc, report, controlId);
}

/* The report's controls beside its list, which keep their texts to
   themselves. */
static const int quietControls[] = {IDC_REPORT_STATUS, IDC_REPORT_PHASE, IDC_REPORT_FILES};

HWND OpenConsoleReport(void) {
  InstallStopHandler();
  return ReportWindow(0, 0);
}

void CloseConsoleReport(HWND window) {
  ClearProgressLine();
  if (window) DestroyWindow(window);
}

HWND OpenConsoleRunReport(WNDPROC runProcedure) {
  InstallStopHandler();
  /* A reader that goes away must not end the run in the middle of a file:
     the lines are then lost, the files are not. */
  SystemIgnoreBrokenPipe();
  HWND run = SystemMessageWindow("KolvarConsoleRun", runProcedure, 0, 0);
  if (run == 0) return 0;
  HWND report = ReportWindow(run, 1);
  bool made = report != 0 && ReportListWindow(report) != 0;
  for (int id : quietControls) made = made && ReportControlWindow(report, id) != 0;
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
  HWND report = SystemMessageWindow("KolvarWorkerReport", WorkerReportProc, 0, 0);
  bool made = report != 0 && ReportListWindow(report) != 0;
  for (int id : quietControls) made = made && ReportControlWindow(report, id) != 0;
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
