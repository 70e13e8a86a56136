/* operation_dialog.h -- the Encrypt/Decrypt dialog ESTATUS */
#ifndef KOLV_OPERATIONS_OPERATION_DIALOG_H
#define KOLV_OPERATIONS_OPERATION_DIALOG_H

#include <windows.h>

/* Dialog procedure of ESTATUS, opened modally by the toolbar with
   operationMode set. It clears dialogOpening once it has initialised; OK
   runs an encryption (operationMode 1) or a decryption inside the dialog
   (dialog_runs.h); Cancel ends it, and so does Close unless a run is
   under way. Its set-up and its other commands are still to come. */
INT_PTR CALLBACK OperationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
