/* password_settings.h -- the Setup entry: maintenance of the password database */
#ifndef KOLV_PASSWORDS_PASSWORD_SETTINGS_H
#define KOLV_PASSWORDS_PASSWORD_SETTINGS_H

#include <windows.h>
#include <stdint.h>

#include "passwords/password_file.h"

/* The key of every record the settings dialogs write: set by "Kolvar
   database access" each time Setup is used and by a change of password;
   empty at start-up. At most DATABASE_PASSWORD_MAX characters. */
extern char databasePassword[DATABASE_PASSWORD_SIZE];

/* Setup: asks for the database password ("Kolvar database access") and,
   after its OK, opens "Kolvar password settings"; both modal, owned by
   owner. */
void OpenPasswordSettings(HWND owner);

/* Appends every record of the settings dialog's database (the current
   folder's, else the program folder's, created empty when missing) to the
   owner-drawn list; each item's data is a malloc'd PasswordRecord that the
   list owns (its owner frees it on WM_DELETEITEM). The path, the bytes
   behind the last whole record and whether the file was read whole are
   kept for SavePasswordList. Returns the result of the load: 0, a DOS
   code, or a PASSWORD_FILE_ code; PASSWORD_FILE_NO_MEMORY also when the
   list took fewer records than the file has. */
int16_t LoadPasswordList(HWND list);

/* Writes the list's records, in list order, over the file LoadPasswordList
   read, all or nothing (SavePasswordFile). Returns 0 when saved, else the
   code of the failure, with the file as it was; a load that did not read
   the whole file makes every save fail with PASSWORD_FILE_INCOMPLETE, so
   records never listed are never written away. */
int16_t SavePasswordList(HWND list);

/* Adds the To/From of every record of the program folder's database to the
   combo box, in file order; a missing or unreadable file adds nothing.
   Fields without their NUL are passed over. */
void FillCorrespondentList(HWND combo);

#endif
