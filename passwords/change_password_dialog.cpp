/* change_password_dialog.cpp -- "Change database password access" (CHGPSW): a new database password, typed twice */
#include "passwords/change_password_dialog.h"

#include <string.h>

#include "cipher/wipe.h"
#include "passwords/password_prompt.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

/* What AskNewDatabasePassword hands the dialog in lParam of WM_INITDIALOG,
   which keeps it in DWLP_USER. */
struct NewPasswordRequest {
  NewPasswordTake take;
  void *context;
};

/* OK: the two texts, refused when they differ, else taken. */
static void TakeNewPassword(HWND dialog) {
  char newPassword[DATABASE_PASSWORD_SIZE];
  char again[DATABASE_PASSWORD_SIZE];
  GetDlgItemTextA(dialog, IDC_CHGPSW_NEW_PASSWORD, newPassword, sizeof newPassword);
  GetDlgItemTextA(dialog, IDC_CHGPSW_REPEAT_PASSWORD, again, sizeof again);
  bool same = strcmp(newPassword, again) == 0;
  WipeSecret(again, sizeof again);
  if (!same) {
    WipeSecret(newPassword, sizeof newPassword);
    MessageBoxA(dialog, "Wrong passwords! Insert again new password.", INFO_CAPTION,
                MB_OK | MB_ICONINFORMATION);
    return;
  }
  const NewPasswordRequest *request =
      (const NewPasswordRequest *)GetWindowLongPtrA(dialog, DWLP_USER);
  request->take(request->context, newPassword);
  WipeSecret(newPassword, sizeof newPassword);
  PostMessageA(dialog, WM_CLOSE, 1, 0);
}

static INT_PTR CALLBACK ChangePasswordProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetDialogIcon(dialog, IDC_CHGPSW_ICON, "ICON_2");
      SendDlgItemMessageA(dialog, IDC_CHGPSW_NEW_PASSWORD, EM_LIMITTEXT, DATABASE_PASSWORD_MAX, 0);
      SendDlgItemMessageA(dialog, IDC_CHGPSW_REPEAT_PASSWORD, EM_LIMITTEXT, DATABASE_PASSWORD_MAX,
                          0);
      SetFocus(GetDlgItem(dialog, IDC_CHGPSW_NEW_PASSWORD));
      return FALSE;

    case WM_COMMAND:
      if (HIWORD(wParam) == 0 && LOWORD(wParam) == IDOK) {
        TakeNewPassword(dialog);
        return TRUE;
      }
      break;
  }
  return EndPasswordPrompt(dialog, message, wParam, IDC_CHGPSW_ICON);
}

INT_PTR AskNewDatabasePassword(HWND owner, NewPasswordTake take, void *context) {
  NewPasswordRequest request = {take, context};
  return DialogBoxParamA(WindowInstance(owner), "CHGPSW", owner, ChangePasswordProc,
                         (LPARAM)&request);
}
