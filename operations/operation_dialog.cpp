/* operation_dialog.cpp -- the Encrypt/Decrypt dialog ESTATUS */
#include "operations/operation_dialog.h"

#include "shell/shell.h"
#include "shell/window_functions.h"

INT_PTR CALLBACK OperationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      dialogOpening = 0;
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    default: {
      int kind = CtlColorKind(message);
      if (kind >= 0) return (INT_PTR)DialogColors((HDC)wParam, kind, (HWND)lParam);
    }
  }
  return FALSE;
}
