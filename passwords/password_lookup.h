/* password_lookup.h -- the stored message password of a correspondent, found in the database */
#ifndef KOLV_PASSWORDS_PASSWORD_LOOKUP_H
#define KOLV_PASSWORDS_PASSWORD_LOOKUP_H

#include <stddef.h>

#include "passwords/password_file.h"

#define CORRESPONDENT_SIZE 128
#define STORED_PASSWORD_SIZE 64
#define PERSONAL_PASSWORD_SIZE DATABASE_PASSWORD_SIZE

/* The address to look up, set by the caller before each lookup. The lookup
   lower-cases it, removes its leading blanks and, when it falls back to
   the address between angle brackets, leaves that address here. */
extern char correspondent[CORRESPONDENT_SIZE];
/* The message password of the last successful lookup; emptied by every
   lookup that fails, so that one correspondent's password is never offered
   for another. */
extern char storedPassword[STORED_PASSWORD_SIZE];
/* The password the user typed to open stored passwords (the database
   password under another name); empty until asked. Held until a lookup
   fails, the user cancels, or the database password changes. */
extern char personalPassword[PERSONAL_PASSWORD_SIZE];

/* Asks the user for the personal password: writes at most
   DATABASE_PASSWORD_MAX characters and the NUL into password and returns
   true, or returns false when the user declined. */
typedef bool (*PersonalPasswordAsk)(void *context, char password[PERSONAL_PASSWORD_SIZE]);

/* Looks up correspondent in the database at path. The key is correspondent
   lower-cased (ANSI) without its leading blanks; when no record has it
   and it holds "<", the text between its first "<" and the ">" after it
   is tried instead. Records with the key are tried in file order, and the
   first readable one under personalPassword (OpenPasswordRecord: Remark
   and Message password both decrypt) gives storedPassword.
   personalPassword is asked for through ask, at most once a call, only
   when a record was found and the held one does not open it.

   True: storedPassword holds the message password. False, with
   storedPassword emptied, when the file cannot be opened (personalPassword
   kept), when the key is empty or no record has it (nothing asked;
   personalPassword emptied), or when no record with the key opens
   (personalPassword emptied, so the next lookup asks again). A read error
   ends the search like the end of the file. */
bool LookupStoredPasswordIn(const char *path, PersonalPasswordAsk ask, void *context);

/* Wipes personalPassword, so that the next lookup asks for it. */
void ForgetPersonalPassword(void);

#endif
