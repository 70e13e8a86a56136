/* owner_dialog.cpp -- "Access to stored passwords" and the lookup of a correspondent's stored password */
#include "passwords/owner_dialog.h"

#include "cipher/wipe.h"
#include "passwords/password_lookup.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

/* The dialog writes the typed password straight into the lookup's buffer,
   which WM_INITDIALOG receives and keeps in DWLP_USER: no copy of it is
   left on a stack. */
static INT_PTR CALLBACK OwnerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SendDlgItemMessageA(dialog, IDC_OWNER_PASSWORD, EM_LIMITTEXT, DATABASE_PASSWORD_MAX, 0);
      SetFocus(GetDlgItem(dialog, IDC_OWNER_PASSWORD));
      return FALSE;

    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK: {
          char *password = (char *)GetWindowLongPtrA(dialog, DWLP_USER);
          GetDlgItemTextA(dialog, IDC_OWNER_PASSWORD, password, PERSONAL_PASSWORD_SIZE);
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
      }
      return FALSE;

    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

static bool AskPersonalPassword(void *context, char password[PERSONAL_PASSWORD_SIZE]) {
  HWND owner = (HWND)context;
  if (DialogBoxParamA(WindowInstance(owner), "OWNER", owner, OwnerDialogProc, (LPARAM)password) ==
      1)
    return true;
  WipeSecret(password, PERSONAL_PASSWORD_SIZE);
  return false;
}

bool LookupStoredPassword(HWND owner) {
  char path[SYSTEM_PATH_SIZE];
  if (!ProgramDatabasePath(programDir, path, sizeof path)) {
    /* As for a file that cannot be opened. */
    WipeSecret(storedPassword, sizeof storedPassword);
    return false;
  }
  return LookupStoredPasswordIn(path, AskPersonalPassword, owner);
}
