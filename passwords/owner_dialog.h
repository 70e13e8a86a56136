/* owner_dialog.h -- "Access to stored passwords" and the lookup of a correspondent's stored password */
#ifndef KOLV_PASSWORDS_OWNER_DIALOG_H
#define KOLV_PASSWORDS_OWNER_DIALOG_H

#include <windows.h>

/* Looks up correspondent (password_lookup.h) in the program folder's
   database. When a record is found and the held personal password does not
   open it, "Access to stored passwords" asks for it, modally, owned by
   owner. True: storedPassword holds the correspondent's message password.
   False: storedPassword is empty (see LookupStoredPasswordIn for what
   becomes of personalPassword). */
bool LookupStoredPassword(HWND owner);

#endif
