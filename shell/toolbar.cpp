/* toolbar.cpp -- the always-on-top toolbar MAIN: Encrypt, Decrypt, Setup */
#include "operations/operation_dialog.h"
#include "passwords/password_settings.h"
#include "resources/resource_ids.h"
#include "shell/decimal_text.h"
#include "shell/shell.h"

/* The mail window the user was in when a button was pressed: the
   foreground window of the last tick, or, when that was the toolbar itself
   (a click activates it), the window whose message control was captured.
   Taken at the press: while a dialog is open the ticks see the dialog. */
static HWND MailWindowOfThePress(void) {
  /* A press soon after a dialog closed comes before the next tick, which
     still names that dialog (gone, or another of ours). */
  if (watchedWindow != nullptr && watchedWindow != toolbar && IsWindow(watchedWindow) &&
      !IsProgramWindow(watchedWindow))
    return watchedWindow;
  if (capturedOwner != nullptr && IsWindow(capturedOwner)) return capturedOwner;
  return nullptr;
}

/* Closing a dialog or a message box gives the activation to its owner, the
   toolbar; the user's keys belong in the mail window. */
static void GiveActivationBack(HWND mail) {
  if (mail != nullptr && IsWindow(mail)) SetForegroundWindow(mail);
}

static void OpenOperationDialog(HWND dialog, int16_t mode) {
  HWND mail = MailWindowOfThePress();
  /* The dialog's set-up reads the To and Attachments fields of
     watchedWindow: the mail window of the press, whatever the last tick
     saw. */
  if (mail != nullptr) watchedWindow = mail;
  SetActiveWindow(watchedWindow);
  operationMode = mode;
  dialogOpening = 1;
  DialogBoxParamA((HINSTANCE)GetWindowLongPtrA(dialog, GWLP_HINSTANCE), "ESTATUS", dialog,
                  OperationDialogProc, 0);
  dialogOpening = 0;
  GiveActivationBack(mail);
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
      /* No focus here: a focus set in a hidden dialog makes it its
         thread's active window, and it is then activated when the watch
         tick maps it, taking the keyboard from the mail window (its access
         keys then fire on plain letters typed into the message). The
         dialog manager gives the first button the focus when the user
         activates the toolbar. */
      return FALSE;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case IDC_MAIN_SETUP: {
          HWND mail = MailWindowOfThePress();
          OpenPasswordSettings(dialog);
          GiveActivationBack(mail);
          break;
        }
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
