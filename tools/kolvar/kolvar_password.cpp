/* kolvar_password.cpp -- where the command line gets its password from */
#include "tools/kolvar/kolvar_password.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

/* Reads one line into line (room bytes) from the characters next() gives
   (-1 at the end), without its line end. Returns the line's length, which
   may be larger than stored; what does not fit is read and dropped so a
   long secret is not left for the next reader. */
template <typename Next>
static size_t ReadSecretLine(Next next, char *line, size_t room) {
  size_t length = 0;
  int c;
  while ((c = next()) >= 0 && c != '\n') {
    if (length + 1 < room) line[length] = (char)c;
    length++;
  }
  size_t stored = length < room ? length : room - 1;
  line[stored] = 0;
  if (stored > 0 && line[stored - 1] == '\r') {
    line[--stored] = 0;
    length--;
  }
  return length;
}

/* The longest line kept: long enough to tell a 32-character password. */
#define LINE_ROOM (KOLVAR_PASSWORD_MAX + 3)

static bool Accept(const char *line, size_t length, const char *from, char *password) {
  if (length == 0) {
    fprintf(stderr, "kolvar: the password from %s is empty\n", from);
    return false;
  }
  if (length > KOLVAR_PASSWORD_MAX) {
    fprintf(stderr, "kolvar: the password from %s is longer than %d characters\n", from,
            KOLVAR_PASSWORD_MAX);
    return false;
  }
  memcpy(password, line, length + 1);
  return true;
}

static bool PasswordFromFile(const char *name, char *password) {
  FILE *file = fopen(name, "rb");
  if (file == 0) {
    fprintf(stderr, "kolvar: cannot read the password file %s: %s\n", name, strerror(errno));
    return false;
  }
  char line[LINE_ROOM];
  size_t length = ReadSecretLine([file]() { return getc(file); }, line, sizeof line);
  fclose(file);
  bool accepted = Accept(line, length, "the password file", password);
  WipeSecret(line, sizeof line);
  return accepted;
}

#ifdef _WIN32
struct Terminal {
  HANDLE in, out;
  DWORD mode;
};

static bool OpenTerminal(Terminal *terminal) {
  terminal->in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0,
                             OPEN_EXISTING, 0, 0);
  terminal->out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, 0,
                              OPEN_EXISTING, 0, 0);
  if (terminal->in == INVALID_HANDLE_VALUE || terminal->out == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(terminal->in, &terminal->mode)) {
    if (terminal->in != INVALID_HANDLE_VALUE) CloseHandle(terminal->in);
    if (terminal->out != INVALID_HANDLE_VALUE) CloseHandle(terminal->out);
    return false;
  }
  return true;
}

static void Say(Terminal *terminal, const char *text) {
  DWORD written;
  WriteFile(terminal->out, text, (DWORD)strlen(text), &written, 0);
}

static size_t Ask(Terminal *terminal, const char *prompt, char *line) {
  Say(terminal, prompt);
  SetConsoleMode(terminal->in, terminal->mode & ~(DWORD)ENABLE_ECHO_INPUT);
  HANDLE in = terminal->in;
  size_t length = ReadSecretLine(
      [in]() {
        char c;
        DWORD got = 0;
        return ReadFile(in, &c, 1, &got, 0) && got == 1 ? (int)(unsigned char)c : -1;
      },
      line, LINE_ROOM);
  SetConsoleMode(terminal->in, terminal->mode);
  Say(terminal, "\r\n");
  return length;
}

static void CloseTerminal(Terminal *terminal) {
  CloseHandle(terminal->in);
  CloseHandle(terminal->out);
}
#else
struct Terminal {
  int fd;
  struct termios mode;
};

static bool OpenTerminal(Terminal *terminal) {
  terminal->fd = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (terminal->fd < 0) return false;
  if (tcgetattr(terminal->fd, &terminal->mode) != 0) {
    close(terminal->fd);
    return false;
  }
  return true;
}

static void Say(Terminal *terminal, const char *text) {
  ssize_t ignored = write(terminal->fd, text, strlen(text));
  (void)ignored;
}

static size_t Ask(Terminal *terminal, const char *prompt, char *line) {
  Say(terminal, prompt);
  struct termios quiet = terminal->mode;
  quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
  quiet.c_lflag |= ICANON;
  tcsetattr(terminal->fd, TCSANOW, &quiet);
  int fd = terminal->fd;
  size_t length = ReadSecretLine(
      [fd]() {
        unsigned char c;
        return read(fd, &c, 1) == 1 ? (int)c : -1;
      },
      line, LINE_ROOM);
  tcsetattr(terminal->fd, TCSANOW, &terminal->mode);
  Say(terminal, "\n");
  return length;
}

static void CloseTerminal(Terminal *terminal) { close(terminal->fd); }
#endif

static bool PasswordFromTerminal(bool confirm, char *password) {
  Terminal terminal;
  if (!OpenTerminal(&terminal)) {
    fprintf(stderr,
            "kolvar: no password: give --password-file FILE or set KOLVAR_PASSWORD "
            "(there is no terminal to ask on)\n");
    return false;
  }
  char first[LINE_ROOM], second[LINE_ROOM];
  size_t length = Ask(&terminal, "Password: ", first);
  bool accepted = Accept(first, length, "the terminal", password);
  if (accepted && confirm) {
    size_t again = Ask(&terminal, "Password again: ", second);
    if (again != length || strcmp(first, second) != 0) {
      fprintf(stderr, "kolvar: the two passwords differ\n");
      WipeSecret(password, KOLVAR_PASSWORD_MAX + 1);
      accepted = false;
    }
  }
  CloseTerminal(&terminal);
  WipeSecret(first, sizeof first);
  WipeSecret(second, sizeof second);
  return accepted;
}

bool GetPassword(const char *passwordFile, bool confirm, char password[KOLVAR_PASSWORD_MAX + 1]) {
  password[0] = 0;
  if (passwordFile) return PasswordFromFile(passwordFile, password);
  const char *variable = getenv("KOLVAR_PASSWORD");
  if (variable) {
    size_t length = strlen(variable);
    return Accept(variable, length, "KOLVAR_PASSWORD", password);
  }
  return PasswordFromTerminal(confirm, password);
}
