/* database_access_dialog.h -- "Kolvar database access" (DBA): the database password that Setup asks first */
#ifndef KOLV_PASSWORDS_DATABASE_ACCESS_DIALOG_H
#define KOLV_PASSWORDS_DATABASE_ACCESS_DIALOG_H

#include <windows.h>

#include "passwords/password_file.h"

/* Asks for the database password, modally, owned by owner, centred. On
   OK the typed text (at most DATABASE_PASSWORD_MAX characters, its NUL
   within the buffer) goes straight into password, so that no other copy
   of it is left, and the result is true. After Cancel or Close the result
   is false and password is unchanged. */
bool AskDatabaseAccess(HWND owner, char password[DATABASE_PASSWORD_SIZE]);

#endif
