/* database_access_dialog.cpp -- "Kolvar database access" (DBA): the database password that Setup asks first */
#include "passwords/database_access_dialog.h"

#include "passwords/password_prompt.h"
#include "resources/resource_ids.h"
#include "shell/window_functions.h"

/* lParam of WM_INITDIALOG, kept in DWLP_USER, is the caller's buffer of
   DATABASE_PASSWORD_SIZE bytes. */
static INT_PTR CALLBACK DatabaseAccessProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      CenterWindow(dialog);
      SetDialogIcon(dialog, IDC_DBA_ICON, "ICON_2");
      SendDlgItemMessageA(dialog, IDC_DBA_PASSWORD, EM_LIMITTEXT, DATABASE_PASSWORD_MAX, 0);
      SetFocus(GetDlgItem(dialog, IDC_DBA_PASSWORD));
      return FALSE;

    case WM_COMMAND:
      if (HIWORD(wParam) == 0 && LOWORD(wParam) == IDOK) {
        char *password = (char *)GetWindowLongPtrA(dialog, DWLP_USER);
        GetDlgItemTextA(dialog, IDC_DBA_PASSWORD, password, DATABASE_PASSWORD_SIZE);
        PostMessageA(dialog, WM_CLOSE, 1, 0);
        return TRUE;
      }
      break;
  }
  return EndPasswordPrompt(dialog, message, wParam, IDC_DBA_ICON);
}

bool AskDatabaseAccess(HWND owner, char password[DATABASE_PASSWORD_SIZE]) {
  return DialogBoxParamA(WindowInstance(owner), "DBA", owner, DatabaseAccessProc,
                         (LPARAM)password) == 1;
}
