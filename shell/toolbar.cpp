/* toolbar.cpp -- the always-on-top toolbar MAIN: Encrypt, Decrypt, Setup */
#include "operations/operation_dialog.h"
#include "passwords/password_settings.h"
#include "resources/resource_ids.h"
#include "shell/decimal_text.h"
#include "shell/shell.h"

static void OpenOperationDialog(HWND dialog, int16_t mode) {
  SetActiveWindow(watchedWindow);
  operationMode = mode;
  dialogOpening = 1;
  DialogBoxParamA((HINSTANCE)GetWindowLongPtrA(dialog, GWLP_HINSTANCE), "ESTATUS", dialog,
                  OperationDialogProc, 0);
  if (watchedWindow != nullptr) SetForegroundWindow(watchedWindow);
  dialogOpening = 0;
}

static void SaveToolbarPosition(HWND dialog) {
  RECT frame;
  GetWindowRect(dialog, &frame);
  WritePrivateProfileStringA("WINPOS", "X", DecimalText(frame.left), iniPath);
  WritePrivateProfileStringA("WINPOS", "Y", DecimalText(frame.top), iniPath);
}

INT_PTR CALLBACK ToolbarDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      int x = (int)GetPrivateProfileIntA("WINPOS", "X", 460, iniPath);
      int y = (int)GetPrivateProfileIntA("WINPOS", "Y", 20, iniPath);
      /* Top-most in its own right: the owner's top-most style does not
         reach windows created after it on every system. */
      SetWindowPos(dialog, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
      SetFocus(GetDlgItem(dialog, IDC_MAIN_ENCRYPT));
      return FALSE;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case IDC_MAIN_SETUP:
          OpenPasswordSettings(dialog);
          break;
        case IDC_MAIN_ENCRYPT:
          OpenOperationDialog(dialog, 1);
          break;
        case IDC_MAIN_DECRYPT:
          OpenOperationDialog(dialog, 2);
          break;
      }
      return FALSE;
    case WM_CLOSE:
      SaveToolbarPosition(dialog);
      PostMessageA(mainWindow, WM_CLOSE, 0, 0);
      DestroyWindow(dialog);
      if (dialog == toolbar) toolbar = nullptr;
      return TRUE;
    case WM_DESTROY:
      return TRUE;
  }
  (void)lParam;
  return FALSE;
}
