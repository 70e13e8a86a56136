/* kolvar_db.h -- the password database from the command line: records listed, added, removed, re-keyed, looked up */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_DB_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_DB_H

#include "tools/kolvar/kolvar_command_line.h"
#include "tools/kolvar/kolvar_password.h"

/* The command's database: --db, else KOLVAR_DB, else the first place the
   settings dialog looks, the current folder. An empty variable names no
   file. */
const char *DatabasePath(const Command *command);

/* Runs db list, db add, db remove or db passwd on the command's database.
   Returns the exit status; what went wrong is on stderr, what was done on
   stdout. No secret is printed: not the database password, not a message
   password. */
int DatabaseVerb(const Command *command);

/* Finds the message password stored for address (a To or From text as a
   mail has it) in the command's database, with the lookup's rules: lower
   case, the whole text and then the part between "<" and ">", the
   database password asked for by its sources at most once. True with the
   message password in password; false with the reason on stderr and
   password empty. */
bool LookupMessagePassword(const Command *command, const char *address,
                           char password[KOLVAR_PASSWORD_MAX + 1]);

#endif
