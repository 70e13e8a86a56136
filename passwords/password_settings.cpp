/* password_settings.cpp -- the Setup entry: maintenance of the password database */
#include "passwords/password_settings.h"

void OpenPasswordSettings(HWND owner) {
  MessageBoxA(owner, "The password database is not available in this version.",
              "KOLVAR Desktop", MB_OK | MB_ICONINFORMATION);
}
