/* password_settings.h -- the Setup entry: maintenance of the password database */
#ifndef KOLV_PASSWORDS_PASSWORD_SETTINGS_H
#define KOLV_PASSWORDS_PASSWORD_SETTINGS_H

#include <windows.h>

/* Opens the password settings with owner as the owner window. The
   database dialogs are not built yet: until then this tells the user so. */
void OpenPasswordSettings(HWND owner);

#endif
