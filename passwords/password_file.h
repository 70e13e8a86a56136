/* password_file.h -- the password database: its 443-byte records and the file that holds them */
#ifndef KOLV_PASSWORDS_PASSWORD_FILE_H
#define KOLV_PASSWORDS_PASSWORD_FILE_H

#include <stddef.h>
#include <stdint.h>

/* One correspondent, 443 bytes, no header, no version, no checksum:
   - toFrom: the address text in the clear, NUL-terminated (lower case and
     at most ADDRESS_MAX characters as this program enters it);
   - remark, messagePassword: the stored forms (armor/stored_text.h) of the
     remark and of the message password under the database password.
   Bytes behind a field's NUL mean nothing; records made here are zero-filled
   first. A field without a NUL inside its size is damaged: every reader
   here bounds itself by the field's size and takes such a field for
   unreadable, never reading on into the next one. */
#define RECORD_TO_FROM_SIZE 257
#define RECORD_REMARK_SIZE 129
#define RECORD_MESSAGE_PASSWORD_SIZE 57
struct PasswordRecord {
  char toFrom[RECORD_TO_FROM_SIZE];
  char remark[RECORD_REMARK_SIZE];
  char messagePassword[RECORD_MESSAGE_PASSWORD_SIZE];
};
#define PASSWORD_RECORD_SIZE 443
static_assert(sizeof(PasswordRecord) == PASSWORD_RECORD_SIZE, "a record is 443 bytes on disk");

/* The longest texts whose forms fit: an address as the settings dialog takes
   it, a remark (a form of 125 bytes in 129), a message password (47 in 57),
   and the database and personal password. DES keys on the first 8 bytes of
   a password; the database password keeps 7 characters, so a longer one
   would key records that the password a user can type again never opens. */
#define ADDRESS_MAX 127
#define REMARK_MAX 79
#define MESSAGE_PASSWORD_MAX 23
#define DATABASE_PASSWORD_MAX 7
#define DATABASE_PASSWORD_SIZE (DATABASE_PASSWORD_MAX + 1)
/* Buffers for a decrypted remark or message password: room for a form's
   plain text with its NUL, whatever the field held. */
#define REMARK_TEXT_SIZE RECORD_REMARK_SIZE
#define MESSAGE_PASSWORD_TEXT_SIZE RECORD_MESSAGE_PASSWORD_SIZE

#define PASSWORD_FILE_NAME "Kolvar11.psw"

/* ---- Records */

/* The length of a field's text, or size when the field has no NUL. */
size_t FieldLength(const char *field, size_t size);

/* True when the record's To/From is exactly key (same length, same bytes);
   never for a To/From without its NUL. */
bool RecordAddressIs(const PasswordRecord *record, const char *key);

/* Results of MakePasswordRecord. */
#define RECORD_MADE 0
#define RECORD_NO_ADDRESS 1        /* the address is empty */
#define RECORD_ADDRESS_TOO_LONG 2  /* more than ADDRESS_MAX characters */
#define RECORD_REMARK_TOO_LONG 3   /* more than REMARK_MAX characters */
#define RECORD_PASSWORD_TOO_LONG 4 /* more than MESSAGE_PASSWORD_MAX characters */
#define RECORD_NOT_ENCRYPTED 5     /* a field could not be encrypted */

/* Fills *record (zeroed first) with address in the clear and the forms of
   remark and messagePassword under databasePassword; an empty remark or
   message password is stored as the form of " ". On any result but
   RECORD_MADE the record is all zeros: nothing of a secret is left in it,
   in the clear or not. */
int MakePasswordRecord(PasswordRecord *record, const char *address, const char *remark,
                       const char *messagePassword, const char *databasePassword);

/* The text of a result of MakePasswordRecord, for a message box or a
   command's error line. */
const char *RecordResultText(int result);

/* Decrypts copies of the record's Remark and Message password under
   password. True only when both decrypt: a form of one block passes a
   wrong password one time in 256, two forms together about once in
   seventy million. Then remark and messagePassword hold the texts (either
   may be null when not wanted); on false they are emptied. The record is
   never changed. */
bool OpenPasswordRecord(const PasswordRecord *record, const char *password,
                        char remark[REMARK_TEXT_SIZE],
                        char messagePassword[MESSAGE_PASSWORD_TEXT_SIZE]);

/* OpenPasswordRecord without the texts. */
bool RecordReadable(const PasswordRecord *record, const char *password);

/* Encrypts a readable record's Remark and Message password again under
   newPassword. False, with the record byte for byte unchanged, when it is
   not readable under oldPassword or a field cannot be encrypted. */
bool RekeyPasswordRecord(PasswordRecord *record, const char *oldPassword, const char *newPassword);

/* ---- The file */

/* A database as loaded: the whole records in file order, and what a save
   must not lose:
   - tail: the bytes behind the last whole record of a file whose size is
     not a multiple of 443 (tailSize of them, fewer than 443). They are no
     record and are not listed, but a save writes them back behind the
     records, so a file from elsewhere loses nothing by passing through here;
   - readError: the DOS code of a read that failed part way (0 when the file
     was read to its end), or PASSWORD_FILE_TOO_LARGE for a file not read
     for its size. Then records were never seen, and SavePasswordFile
     refuses to write over the file. */
struct PasswordFile {
  /* malloc'd, room for capacity records of which the first count are the
     database's and the rest zeros; null when capacity is 0 */
  PasswordRecord *records;
  size_t count;
  size_t capacity;
  uint8_t tail[PASSWORD_RECORD_SIZE];
  size_t tailSize;
  int16_t readError;
};

/* Result codes beyond the DOS codes. */
#define PASSWORD_FILE_PATH_TOO_LONG (-2) /* the path does not fit a system path */
#define PASSWORD_FILE_INCOMPLETE (-3)    /* a save refused after a partial load */
#define PASSWORD_FILE_NO_MEMORY (-4)
#define PASSWORD_FILE_TOO_LARGE (-5)          /* larger than PASSWORD_FILE_SIZE_MAX; not read */
#define PASSWORD_FILE_WOULD_BE_TOO_LARGE (-6) /* a save past that size; not written */

/* The largest file LoadPasswordFile reads: about 150,000 records, far more
   than anyone keeps, and small enough to hold in memory at once. A larger
   file is some other file under the database's name, or damage. */
#define PASSWORD_FILE_SIZE_MAX ((int64_t)64 << 20)

/* The settings dialog's file: PASSWORD_FILE_NAME in the current folder when
   one is there, else in programDir (which ends in a separator), which is
   also the answer when neither has one. Both are explicit paths, so no
   search along PATH ever picks another. False when the path does not fit
   pathSize. */
bool SettingsDatabasePath(const char *programDir, char *path, size_t pathSize);

/* The operation dialog's and the lookup's file: always programDir +
   PASSWORD_FILE_NAME. False when that does not fit pathSize. */
bool ProgramDatabasePath(const char *programDir, char *path, size_t pathSize);

/* Reads path into *file (emptied first). With create, a missing file is
   created empty, as the settings dialog does on opening. Returns 0 when the
   file was opened (even if a read then failed: see readError), or the DOS
   code of the open (2 for a missing file without create). Allocation
   failure gives PASSWORD_FILE_NO_MEMORY with the records read so far. A
   file larger than PASSWORD_FILE_SIZE_MAX, at the open or while it is read,
   gives PASSWORD_FILE_TOO_LARGE with no record kept, and readError set to
   it too, so that SavePasswordFile refuses to write the empty result over
   the file. Time and memory grow in proportion to the file's size. */
int16_t LoadPasswordFile(const char *path, bool create, PasswordFile *file);

/* Releases file->records and empties *file; the records are wiped first. */
void FreePasswordFile(PasswordFile *file);

/* Appends a copy of *record, growing the block by half again when it is
   full (a block given up is wiped before it is freed). False when memory
   runs out; the file is unchanged then. */
bool AppendPasswordRecord(PasswordFile *file, const PasswordRecord *record);

/* Removes the record at index, keeping the order of the others. */
void RemovePasswordRecord(PasswordFile *file, size_t index);

/* Writes records[0 .. count) and then the tail of loaded (may be null) to
   path, all or nothing, through the safe-write module: a new owner-only
   file beside path (beside the file it leads to, when path is a symbolic
   link, which stays) is written, every write checked, flushed to disk, and
   renamed over it; the folder entry is flushed. The leftovers of an
   interrupted save in that folder are removed first. On any failure path
   is as it was and the new file is removed. Returns 0, a DOS code (39 for
   a full disk), PASSWORD_FILE_INCOMPLETE when loaded->readError says the
   file was not read whole, PASSWORD_FILE_WOULD_BE_TOO_LARGE when the
   records would make a file larger than PASSWORD_FILE_SIZE_MAX, which the
   next load would refuse (nothing is written), or
   PASSWORD_FILE_PATH_TOO_LONG. */
int16_t SavePasswordFile(const char *path, const PasswordRecord *records, size_t count,
                         const PasswordFile *loaded);

/* The text of a load or save result: the DOS text, or this module's own. */
const char *PasswordFileErrorText(int16_t code);

#endif
