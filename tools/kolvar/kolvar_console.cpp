/* kolvar_console.cpp -- the command line's report window: progress on stderr, Ctrl-C as Stop */
#include "tools/kolvar/kolvar_console.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "cipher/progress.h"
#include "operations/run_state.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

static volatile sig_atomic_t interrupted = 0;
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
#ifdef _WIN32
  return DefWindowProcA(window, message, wParam, lParam);
#else
  (void)window;
  (void)wParam;
  return 0;
#endif
}

void UseBinaryStandardStreams(void) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

HWND OpenConsoleReport(void) {
  stderrIsTerminal = isatty(fileno(stderr)) != 0;
#ifdef _WIN32
  SetConsoleCtrlHandler(ConsoleBreakHandler, TRUE);
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = ConsoleReportProc;
  windowClass.hInstance = GetModuleHandleA(0);
  windowClass.lpszClassName = "KolvarConsoleReport";
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, "KolvarConsoleReport", "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0,
                         GetModuleHandleA(0), 0);
#else
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = InterruptHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, 0);
  return CreateStandInWindow(ConsoleReportProc, 0, 0);
#endif
}

void CloseConsoleReport(HWND window) {
  ClearProgressLine();
  if (window) DestroyWindow(window);
}
