/* operation_dialog.h -- the Encrypt/Decrypt dialog ESTATUS */
#ifndef KOLV_OPERATIONS_OPERATION_DIALOG_H
#define KOLV_OPERATIONS_OPERATION_DIALOG_H

#include <windows.h>

/* Dialog procedure of ESTATUS, opened modally by the toolbar with
   operationMode set. For now it clears dialogOpening once it has
   initialised and ends on Cancel or Close; the runs come with the
   operation dialog itself. */
INT_PTR CALLBACK OperationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
