/* console_posix.cpp -- the command line's terminal, standard streams and Ctrl-C on POSIX */
#include "platform/console.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

void SystemBinaryStandardStreams(void) {}

bool SystemIsTerminal(FILE *stream) {
  return isatty(fileno(stream)) != 0;
}

void SystemIgnoreBrokenPipe(void) {
  signal(SIGPIPE, SIG_IGN);
}

/* Set by the handler, read by every worker of a parallel run: a lock-free
   atomic is both safe in a signal handler and free of races. */
static std::atomic<int> interrupted{0};

static void InterruptHandler(int) {
  interrupted = 1;
}

void SystemCatchInterrupt(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = InterruptHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, 0);
  sigaction(SIGTERM, &action, 0);
  sigaction(SIGHUP, &action, 0);
}

bool SystemInterrupted(void) {
  return interrupted != 0;
}

struct SystemTerminal {
  int fd;
  struct termios mode;
};

SystemTerminal *SystemOpenTerminal(void) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd < 0) return 0;
  SystemTerminal *terminal = (SystemTerminal *)calloc(1, sizeof *terminal);
  if (terminal == 0 || tcgetattr(fd, &terminal->mode) != 0) {
    free(terminal);
    close(fd);
    return 0;
  }
  terminal->fd = fd;
  return terminal;
}

void SystemTerminalWrite(SystemTerminal *terminal, const char *text) {
  ssize_t ignored = write(terminal->fd, text, strlen(text));
  (void)ignored;
}

void SystemTerminalHideInput(SystemTerminal *terminal) {
  struct termios quiet = terminal->mode;
  /* ECHONL too, or the unseen line's Enter would still be echoed. */
  quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
  quiet.c_lflag |= ICANON;
  tcsetattr(terminal->fd, TCSANOW, &quiet);
}

int SystemTerminalReadByte(SystemTerminal *terminal) {
  unsigned char c;
  return read(terminal->fd, &c, 1) == 1 ? (int)c : -1;
}

void SystemTerminalShowInput(SystemTerminal *terminal) {
  tcsetattr(terminal->fd, TCSANOW, &terminal->mode);
  SystemTerminalWrite(terminal, "\n");
}

void SystemCloseTerminal(SystemTerminal *terminal) {
  if (terminal == 0) return;
  close(terminal->fd);
  free(terminal);
}

HWND SystemMessageWindow(const char *, WNDPROC procedure, HWND parent, int controlId) {
  return CreateStandInWindow(procedure, parent, controlId);
}

LRESULT SystemDefaultWindowProc(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}
