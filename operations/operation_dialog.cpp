/* operation_dialog.cpp -- the Encrypt/Decrypt dialog ESTATUS */
#include "operations/operation_dialog.h"

#include "operations/dialog_runs.h"
#include "operations/file_run.h"
#include "operations/file_steps.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

INT_PTR CALLBACK OperationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      dialogOpening = 0;
      return TRUE;
    case WM_COMMAND:
      if (RunTakesCommand(dialog, wParam, lParam)) return TRUE;
      if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
        /* The run executes inside this send. */
        SendMessageA(dialog, operationMode == 1 ? WM_START_ENCRYPTION : WM_START_DECRYPTION, 0,
                     0);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    case WM_CLOSE:
      if (OperationDialogMayClose()) EndDialog(dialog, 0);
      return TRUE;
    case WM_START_ENCRYPTION:
      RunEncryption(dialog);
      return TRUE;
    case WM_START_DECRYPTION:
      RunDecryption(dialog);
      return TRUE;
    case WM_ENCRYPT_FILE:
    case WM_DECRYPT_FILE:
      RunFileStep((HWND)wParam, message, (char *)lParam);
      return TRUE;
    default: {
      int kind = CtlColorKind(message);
      if (kind >= 0) return (INT_PTR)DialogColors((HDC)wParam, kind, (HWND)lParam);
    }
  }
  return FALSE;
}
