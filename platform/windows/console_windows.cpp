/* console_windows.cpp -- the command line's console, standard streams and Ctrl-C on Win32 */
#include "platform/console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

// Gives the command line binary standard streams, an interrupt flag and a console for prompts,
// plus helpers for message windows. The Ctrl-C handler only sets an atomic flag, which running
// work must poll through SystemInterrupted. SystemOpenTerminal opens the console by name, so
// prompts work even with redirected streams. It saves the input mode, which hiding input starts
// from and showing input restores; that must happen before SystemCloseTerminal.
void SystemBinaryStandardStreams(void) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool SystemIsTerminal(FILE *stream) {
  return _isatty(_fileno(stream)) != 0;
}

// Empty because Windows has no SIGPIPE; a write to a broken pipe simply fails.
void SystemIgnoreBrokenPipe(void) {}

/* Set by the handler, which runs on a thread of its own, and read by every
   worker of a parallel run. */
static std::atomic<int> interrupted{0};

static BOOL WINAPI ConsoleBreakHandler(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interrupted = 1;
    // TRUE stops the default handler, which would end the process. Other events, such as closing
    // the console, go on to it.
    return TRUE;
  }
  return FALSE;
}

void SystemCatchInterrupt(void) {
  SetConsoleCtrlHandler(ConsoleBreakHandler, TRUE);
}

bool SystemInterrupted(void) {
  return interrupted != 0;
}

struct SystemTerminal {
  HANDLE in, out;
  DWORD mode;
};

SystemTerminal *SystemOpenTerminal(void) {
  HANDLE in =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, 0,
                           OPEN_EXISTING, 0, 0);
  SystemTerminal *terminal = 0;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE)
    terminal = (SystemTerminal *)calloc(1, sizeof *terminal);
  // GetConsoleMode both saves the mode and proves that the input is a console. Each handle is
  // checked before closing, as only one may have opened.
  if (terminal == 0 || !GetConsoleMode(in, &terminal->mode)) {
    free(terminal);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    return 0;
  }
  terminal->in = in;
  terminal->out = out;
  return terminal;
}

void SystemTerminalWrite(SystemTerminal *terminal, const char *text) {
  DWORD written;
  WriteFile(terminal->out, text, (DWORD)strlen(text), &written, 0);
}

void SystemTerminalHideInput(SystemTerminal *terminal) {
  // Derived from the saved mode, so repeated calls give the same result.
  SetConsoleMode(terminal->in, terminal->mode & ~(DWORD)ENABLE_ECHO_INPUT);
}

int SystemTerminalReadByte(SystemTerminal *terminal) {
  char c;
  DWORD got = 0;
  // Going through unsigned char keeps byte 0xFF at 255, distinct from -1 for end or failure.
  return ReadFile(terminal->in, &c, 1, &got, 0) && got == 1 ? (int)(unsigned char)c : -1;
}

void SystemTerminalShowInput(SystemTerminal *terminal) {
  SetConsoleMode(terminal->in, terminal->mode);
  // The Enter typed while echo was off did not move the cursor, so the line is ended here.
  SystemTerminalWrite(terminal, "\r\n");
}

void SystemCloseTerminal(SystemTerminal *terminal) {
  if (terminal == 0) return;
  CloseHandle(terminal->in);
  CloseHandle(terminal->out);
  free(terminal);
}

HWND SystemMessageWindow(const char *className, WNDPROC procedure, HWND parent, int controlId) {
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleA(0);
  windowClass.lpszClassName = className;
  /* A second registration of the same class fails harmlessly. */
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, className, "", parent ? WS_CHILD : 0, 0, 0, 0, 0,
                         parent ? parent : HWND_MESSAGE, (HMENU)(INT_PTR)controlId,
                         GetModuleHandleA(0), 0);
}

LRESULT SystemDefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}
