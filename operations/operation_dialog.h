/* operation_dialog.h -- the Encrypt/Decrypt dialog ESTATUS */
#ifndef KOLV_OPERATIONS_OPERATION_DIALOG_H
#define KOLV_OPERATIONS_OPERATION_DIALOG_H

#include <windows.h>

#include "operations/run_state.h"

/* The refresh timer of the open dialog: caption and text of the captured
   mail window, shown in 181 and 109. */
#define REFRESH_TIMER_ID 1200
#define REFRESH_TIMER_MS 400

/* Most characters of the run's password field (101): the run reads it
   into runPassword with a limit of RUN_PASSWORD_SIZE - 1 bytes. */
#define RUN_PASSWORD_FIELD_MAX RUN_PASSWORD_MAX

/* Dialog procedure of ESTATUS, opened modally by the toolbar with
   operationMode set (1 encryption, any other value decryption).

   Set-up reads the mail window of the press (watchedWindow, or the parent
   of capturedEdit when that is the toolbar): in encryption mode its To
   field (the correspondent) and its Attachments field (the resources), in
   decryption mode the "From:" line of capturedEdit. correspondent and
   storedPassword are cleared first, so a message without a correspondent
   never shows the previous one's password; a correspondent is looked up
   (LookupStoredPassword, which may ask for the personal password with the
   dialog as owner) and its password put into the password field.

   "Captured &text" shows the run settings' capturedText (run_settings.h)
   and OK saves it there, then sends WM_START_ENCRYPTION or
   WM_START_DECRYPTION to the dialog itself, whose run (dialog_runs.h)
   executes inside the message; the file messages of the run go to
   RunFileStep. While a run is under way no
   command does anything. Cancel forgets personalPassword, storedPassword
   and correspondent. WM_CLOSE raises walkAbort and, unless a walk or a
   run is under way (a run closes the dialog at its end), releases the
   dialog's icon, font and timer (once, however often it comes) and ends
   the dialog with 0. */
INT_PTR CALLBACK OperationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
