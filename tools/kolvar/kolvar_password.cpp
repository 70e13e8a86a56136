/* kolvar_password.cpp -- where the command line gets its secrets from */
#include "tools/kolvar/kolvar_password.h"

#include "passwords/password_file.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/console.h"

// Secrets are taken from a named file, an environment variable or the terminal, and the first of
// these that is given decides: when it fails, the next is not tried. Each constant here holds the
// option, variable, wording and greatest length for one kind of secret, so the same code serves
// them all. File and terminal input go through ReadSecretLine, and all three ways end in Accept,
// which checks the length before it fills the caller's buffer. The line buffers used on the way
// are wiped before their functions return.
const SecretSource filePassword = {"--password-file", "KOLVAR_PASSWORD", "password",
                                   KOLVAR_PASSWORD_MAX};
const SecretSource databasePassword = {"--db-password-file", "KOLVAR_DB_PASSWORD",
                                       "database password", DATABASE_PASSWORD_MAX};
const SecretSource newDatabasePassword = {"--new-db-password-file", "KOLVAR_NEW_DB_PASSWORD",
                                          "new database password", DATABASE_PASSWORD_MAX};
const SecretSource messagePassword = {"--message-password-file", "KOLVAR_MESSAGE_PASSWORD",
                                      "message password", MESSAGE_PASSWORD_MAX};
// clang-format off
const SecretSource *const secretSources[] = {&filePassword, &databasePassword,
                                             &newDatabasePassword, &messagePassword, 0};
// clang-format on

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
  // A line that ends in CR LF loses both: "abc" read that way counts 4 characters, then 3.
  // LINE_ROOM leaves space for the CR after a secret of the greatest length, so it is still seen
  // here and not counted against the maximum.
  if (stored > 0 && line[stored - 1] == '\r') {
    line[--stored] = 0;
    length--;
  }
  return length;
}

/* The longest line kept: long enough to tell a secret one character too
   long from one that fits. */
#define LINE_ROOM (KOLVAR_PASSWORD_MAX + 3)

static bool Accept(const SecretSource *source, const char *line, size_t length, const char *from,
                   char *secret) {
  if (length == 0) {
    fprintf(stderr, "kolvar: the %s from %s is empty\n", source->name, from);
    return false;
  }
  if (length > source->max) {
    fprintf(stderr, "kolvar: the %s from %s is longer than %lu characters\n", source->name, from,
            (unsigned long)source->max);
    return false;
  }
  // The copy takes the NUL along. Since length is at most source->max here, the line was not cut
  // and its NUL stands at line[length]. A refused secret leaves the caller's buffer untouched.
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
  // The line is wiped whether it was accepted or not, since a refused one may still hold most of a
  // secret.
  WipeSecret(line, sizeof line);
  return accepted;
}

// line must have LINE_ROOM bytes, as no size is passed. The input is shown again before the length
// is judged, so a refusal cannot leave the terminal hidden.
static size_t Ask(SystemTerminal *terminal, const char *prompt, char *line) {
  SystemTerminalWrite(terminal, prompt);
  SystemTerminalHideInput(terminal);
  size_t length =
      ReadSecretLine([terminal]() { return SystemTerminalReadByte(terminal); }, line, LINE_ROOM);
  SystemTerminalShowInput(terminal);
  return length;
}

static bool SecretFromTerminal(const SecretSource *source, bool confirm, char *secret) {
  SystemTerminal *terminal = SystemOpenTerminal();
  if (terminal == 0) {
    fprintf(stderr, "kolvar: no %s: give %s FILE or set %s (there is no terminal to ask on)\n",
            source->name, source->fileOption, source->variable);
    return false;
  }
  /* "Database password: ", "Database password again: " */
  std::string prompt = source->name;
  prompt[0] = (char)toupper((unsigned char)prompt[0]);
  char first[LINE_ROOM], second[LINE_ROOM];
  size_t length = Ask(terminal, (prompt + ": ").c_str(), first);
  bool accepted = Accept(source, first, length, "the terminal", secret);
  if (accepted && confirm) {
    size_t again = Ask(terminal, (prompt + " again: ").c_str(), second);
    // The lengths are compared too, because a second entry too long for its buffer is stored cut
    // and strcmp alone would see only the part kept.
    if (again != length || strcmp(first, second) != 0) {
      fprintf(stderr, "kolvar: the two %ss differ\n", source->name);
      // Accept has already copied the first entry into secret, so it must be wiped to keep the
      // rule that a false result leaves secret empty.
      WipeSecret(secret, source->max + 1);
      accepted = false;
    }
  }
  SystemCloseTerminal(terminal);
  WipeSecret(first, sizeof first);
  WipeSecret(second, sizeof second);
  return accepted;
}

bool GetSecret(const SecretSource *source, const char *file, bool confirm, char *secret) {
  // Emptied first, so that every refusal below, even a file that cannot be opened, leaves an empty
  // secret.
  secret[0] = 0;
  if (file) return SecretFromFile(source, file, secret);
  const char *variable = getenv(source->variable);
  // A variable that is set but empty is refused by Accept and does not lead to a prompt. confirm
  // has no effect here or for a file, as only typed secrets are asked for twice.
  if (variable) return Accept(source, variable, strlen(variable), source->variable, secret);
  return SecretFromTerminal(source, confirm, secret);
}
