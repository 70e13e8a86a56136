/* password_prompt.h -- what the password dialogs share: the caption of their boxes, and the end of DBA and CHGPSW */
#ifndef KOLV_PASSWORDS_PASSWORD_PROMPT_H
#define KOLV_PASSWORDS_PASSWORD_PROMPT_H

#include <windows.h>


/* The part of the database password dialogs DBA and CHGPSW that is the
   same in both, for every message their procedures leave to it: Cancel
   posts WM_CLOSE with 0; WM_CLOSE (posted with 1 by an accepted OK, with 0
   by Cancel and the system menu's Close) releases the icon of control
   iconId and ends the dialog with its wParam, which DialogBoxParam then
   returns. TRUE for these; FALSE, with nothing done, for any other
   message. */
INT_PTR EndPasswordPrompt(HWND dialog, UINT message, WPARAM wParam, int iconId);

#endif
