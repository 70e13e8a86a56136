/* kolvar_password.cpp -- where the command line gets its secrets from */
#include "tools/kolvar/kolvar_password.h"

#include "passwords/password_file.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

// Obtains one secret and hands it over only if its length is permitted. Each table entry names the
// places one kind may come from, and GetSecret settles on one of them in a fixed order. The file
// and terminal paths read through ReadSecretLine into local buffers that are wiped afterwards, and
// Accept is the one step that copies a secret to the caller. The terminal functions exist once for
// Windows and once for POSIX with the same signatures, so SecretFromTerminal serves both.
const SecretSource filePassword = {"--password-file", "KOLVAR_PASSWORD", "password",
                                   KOLVAR_PASSWORD_MAX};
const SecretSource databasePassword = {"--db-password-file", "KOLVAR_DB_PASSWORD",
                                       "database password", DATABASE_PASSWORD_MAX};
const SecretSource newDatabasePassword = {"--new-db-password-file", "KOLVAR_NEW_DB_PASSWORD",
                                          "new database password", DATABASE_PASSWORD_MAX};
const SecretSource messagePassword = {"--message-password-file", "KOLVAR_MESSAGE_PASSWORD",
                                      "message password", MESSAGE_PASSWORD_MAX};
const SecretSource *const secretSources[] = {&filePassword, &databasePassword,
                                             &newDatabasePassword, &messagePassword, 0};

/* Reads one line into line (room bytes) from the characters next() gives
   (-1 at the end), without its line end. Returns the line's length, which
   may be larger than stored; what does not fit is read and dropped so a
   long secret is not left for the next reader. */
template <typename Next>
static size_t ReadSecretLine(Next next, char *line, size_t room) {
  size_t length = 0;
  int c;
  while ((c = next()) >= 0 && c != '\n') {
    // Counting goes on when the buffer is full: with room 34, a line of 40 characters stores 33
    // and returns 40, which Accept then refuses.
    if (length + 1 < room) line[length] = (char)c;
    length++;
  }
  size_t stored = length < room ? length : room - 1;
  line[stored] = 0;
  // A line ended by CR LF still holds the CR here. 31 characters and a CR count as 32 and come
  // down to 31, so the longest password is not refused for its line end.
  if (stored > 0 && line[stored - 1] == '\r') {
    line[--stored] = 0;
    length--;
  }
  return length;
}

/* The longest line kept: long enough to tell a secret one character too
   long from one that fits. */
#define LINE_ROOM (KOLVAR_PASSWORD_MAX + 3)

// Writes to secret only on success; after a refusal it is still empty, as GetSecret left it.
static bool Accept(const SecretSource *source, const char *line, size_t length, const char *from,
                   char *secret) {
  if (length == 0) {
    fprintf(stderr, "kolvar: the %s from %s is empty\n", source->name, from);
    return false;
  }
  if (length > source->max) {
    fprintf(stderr, "kolvar: the %s from %s is longer than %lu characters\n", source->name,
            from, (unsigned long)source->max);
    return false;
  }
  // length is at most source->max, so the line was stored whole and fits in secret with its
  // closing zero.
  memcpy(secret, line, length + 1);
  return true;
}

static bool SecretFromFile(const SecretSource *source, const char *name, char *secret) {
  FILE *file = fopen(name, "rb");
  if (file == 0) {
    fprintf(stderr, "kolvar: cannot read the %s file %s: %s\n", source->name, name,
            strerror(errno));
    return false;
  }
  char line[LINE_ROOM];
  size_t length = ReadSecretLine([file]() { return getc(file); }, line, sizeof line);
  fclose(file);
  std::string from = std::string("the ") + source->name + " file";
  bool accepted = Accept(source, line, length, from.c_str(), secret);
  // Wiped whether accepted or not, since a refused line may still be most of a real secret.
  WipeSecret(line, sizeof line);
  return accepted;
}

#ifdef _WIN32
struct Terminal {
  HANDLE in, out;
  DWORD mode;
};

// Opens the console itself, so asking works even when standard input and output are redirected.
// The mode saved here is what Ask puts back.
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
  // Clears the echo bit alone, so line editing stays as the user had it.
  SetConsoleMode(terminal->in, terminal->mode & ~(DWORD)ENABLE_ECHO_INPUT);
  HANDLE in = terminal->in;
  size_t length = ReadSecretLine(
      [in]() {
        char c;
        DWORD got = 0;
        // The cast through unsigned char keeps a byte of 0xFF from looking like the -1 that ends
        // the line.
        return ReadFile(in, &c, 1, &got, 0) && got == 1 ? (int)(unsigned char)c : -1;
      },
      line, LINE_ROOM);
  SetConsoleMode(terminal->in, terminal->mode);
  // The Enter key was not echoed either, so the cursor is moved on here.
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
  // O_NOCTTY keeps the open from making this the process's controlling terminal.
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
  // ECHONL has to go as well as ECHO, or the newline would still be shown in line mode.
  quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
  // Line mode lets the user correct typing with the erase key before the program reads it.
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

// Asks the second time only if the first answer was accepted, so an empty or overlong one is
// refused at once.
static bool SecretFromTerminal(const SecretSource *source, bool confirm, char *secret) {
  Terminal terminal;
  if (!OpenTerminal(&terminal)) {
    fprintf(stderr, "kolvar: no %s: give %s FILE or set %s (there is no terminal to ask on)\n",
            source->name, source->fileOption, source->variable);
    return false;
  }
  /* "Database password: ", "Database password again: " */
  std::string prompt = source->name;
  prompt[0] = (char)toupper((unsigned char)prompt[0]);
  char first[LINE_ROOM], second[LINE_ROOM];
  size_t length = Ask(&terminal, (prompt + ": ").c_str(), first);
  bool accepted = Accept(source, first, length, "the terminal", secret);
  if (accepted && confirm) {
    size_t again = Ask(&terminal, (prompt + " again: ").c_str(), second);
    if (again != length || strcmp(first, second) != 0) {
      fprintf(stderr, "kolvar: the two %ss differ\n", source->name);
      // Accept has already copied the first answer to secret, so a mismatch must take it out
      // again.
      WipeSecret(secret, source->max + 1);
      accepted = false;
    }
  }
  CloseTerminal(&terminal);
  // Reached after a refusal, a mismatch and a success alike, so neither typed line stays on the
  // stack.
  WipeSecret(first, sizeof first);
  WipeSecret(second, sizeof second);
  return accepted;
}

// The first source present decides. An unreadable file or a variable set to nothing is refused; it
// does not fall through to the next source. confirm matters only on the terminal.
bool GetSecret(const SecretSource *source, const char *file, bool confirm, char *secret) {
  secret[0] = 0;
  if (file) return SecretFromFile(source, file, secret);
  const char *variable = getenv(source->variable);
  if (variable) return Accept(source, variable, strlen(variable), source->variable, secret);
  return SecretFromTerminal(source, confirm, secret);
}
