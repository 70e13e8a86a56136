/* kolvar_password.h -- where the command line gets its password from */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_PASSWORD_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_PASSWORD_H

#include <stddef.h>

#include "cipher/wipe.h"

/* The program's password field holds 31 characters. */
#define KOLVAR_PASSWORD_MAX 31

/* Fills password (KOLVAR_PASSWORD_MAX + 1 bytes): the first line of
   passwordFile (when not null, its line end removed), else the variable
   KOLVAR_PASSWORD, else what is typed on the terminal without echo (twice
   when confirm is set, and both must agree). An empty password, one of
   more than KOLVAR_PASSWORD_MAX characters, an unreadable file, or no
   source at all (no variable, no terminal) is refused: the reason is
   printed on stderr, never the password, and the result is false. */
bool GetPassword(const char *passwordFile, bool confirm, char password[KOLVAR_PASSWORD_MAX + 1]);


#endif
