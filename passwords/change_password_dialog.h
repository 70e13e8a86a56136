/* change_password_dialog.h -- "Change database password access" (CHGPSW): a new database password, typed twice */
#ifndef KOLV_PASSWORDS_CHANGE_PASSWORD_DIALOG_H
#define KOLV_PASSWORDS_CHANGE_PASSWORD_DIALOG_H

#include <windows.h>

#include "passwords/password_file.h"

/* What becomes of a new password typed the same twice. Called while the
   dialog is still open, so that whatever it changes has changed when the
   dialog is gone; newPassword is the dialog's and is wiped after the
   call. */
typedef void (*NewPasswordTake)(void *context, const char newPassword[DATABASE_PASSWORD_SIZE]);

/* Asks for a new database password twice, modally, owned by owner and
   placed over it. Two texts that differ are refused with a box, and the
   dialog stays for another try; equal ones go to take(context, ...) and
   the dialog closes with 1. Cancel or Close: 0, take never called. */
INT_PTR AskNewDatabasePassword(HWND owner, NewPasswordTake take, void *context);

#endif
