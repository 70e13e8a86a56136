/* password_prompt.cpp -- what the password dialogs share: the caption of their boxes, and the end of DBA and CHGPSW */
#include "passwords/password_prompt.h"

#include "shell/window_functions.h"

INT_PTR EndPasswordPrompt(HWND dialog, UINT message, WPARAM wParam, int iconId) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) != 0 || LOWORD(wParam) != IDCANCEL) return FALSE;
      PostMessageA(dialog, WM_CLOSE, 0, 0);
      return TRUE;

    case WM_CLOSE:
      ReleaseDialogIcon(dialog, iconId);
      EndDialog(dialog, (INT_PTR)wParam);
      return TRUE;
  }
  return FALSE;
}
