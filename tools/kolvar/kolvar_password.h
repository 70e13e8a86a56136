/* kolvar_password.h -- where the command line gets its secrets from */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_PASSWORD_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_PASSWORD_H

#include <stddef.h>

#include "cipher/wipe.h"
#include "operations/run_state.h"
#include "passwords/password_file.h"

/* The longest secret of any source: the run's password, as the program's
   password field holds it. Every secret buffer here has
   KOLVAR_PASSWORD_MAX + 1 bytes. */
#define KOLVAR_PASSWORD_MAX RUN_PASSWORD_MAX
static_assert(KOLVAR_PASSWORD_MAX + 1 <= RUN_PASSWORD_SIZE,
              "a file password fits runPassword with its NUL");
static_assert(DATABASE_PASSWORD_MAX <= KOLVAR_PASSWORD_MAX &&
                  MESSAGE_PASSWORD_MAX <= KOLVAR_PASSWORD_MAX,
              "every source's max fits a buffer of KOLVAR_PASSWORD_MAX + 1 bytes");

/* One kind of secret and the places it may come from. None of them is the
   command line: a secret there would be in the shell's history and in
   every process listing. */
struct SecretSource {
  const char *fileOption; /* "--password-file": its value names a file */
  const char *variable;   /* "KOLVAR_PASSWORD" */
  const char *name;       /* "password", as messages and prompts call it */
  size_t max;             /* the longest accepted, at most KOLVAR_PASSWORD_MAX */
};

/* The password of a file run or a message. */
extern const SecretSource filePassword;
/* The password database's own password (the personal password of a
   lookup), and the one that `db passwd` puts in its place. */
extern const SecretSource databasePassword;
extern const SecretSource newDatabasePassword;
/* A correspondent's message password, as `db add` stores it. */
extern const SecretSource messagePassword;

/* Every source, for telling which one an option like "--db-password=..."
   meant; null-terminated. */
extern const SecretSource *const secretSources[];

/* Fills secret (source->max + 1 bytes): the first line of file (when not
   null, its line end removed), else the variable source->variable, else
   what is typed on the terminal without echo (twice when confirm is set,
   and both must agree). An empty secret, one of more than source->max
   characters, an unreadable file, or no source at all (no variable, no
   terminal) is refused: the reason is printed on stderr, never the
   secret, and the result is false with secret emptied. */
bool GetSecret(const SecretSource *source, const char *file, bool confirm, char *secret);

#endif
