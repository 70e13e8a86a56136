/* password_file.cpp -- the password database: its 443-byte records and the file that holds them */
#include "passwords/password_file.h"

#include <stdlib.h>
#include <string.h>

#include "armor/stored_text.h"
#include "cipher/wipe.h"
#include "container/file_access.h"
#include "container/safe_write.h"
#include "platform/file_system.h"
#include "shell/dos_error_text.h"

/* ---- Records */

size_t FieldLength(const char *field, size_t size) {
  // The search stops at size, so a field without a NUL gives size itself, one more than the
  // longest sound text. RecordAddressIs relies on that: a toFrom of 257 bytes with no NUL gives
  // 257 and is refused.
  const void *end = memchr(field, '\0', size);
  return end == nullptr ? size : (size_t)((const char *)end - field);
}

bool RecordAddressIs(const PasswordRecord *record, const char *key) {
  size_t length = FieldLength(record->toFrom, sizeof record->toFrom);
  // The lengths are compared before the bytes, so memcmp stays inside both texts and a key that is
  // only the beginning of an address does not match. Case counts; LookupStoredPasswordIn lowers
  // its key first.
  return length < sizeof record->toFrom && strlen(key) == length &&
         memcmp(record->toFrom, key, length) == 0;
}

/* Writes the form of text, or of " " when it is empty, into the zeroed
   field. */
static bool StoreField(char *field, size_t size, const char *text, const char *password) {
  const char *stored = text[0] == '\0' ? " " : text;
  size_t length = strlen(stored);
  // Equality is refused too, because the NUL needs a byte. This covers only the clear text;
  // whether the longer form fits is for EncryptStoredText to decide, which works in place and gets
  // the field's size.
  if (length >= size) return false;
  memcpy(field, stored, length + 1);
  return EncryptStoredText(password, field, size);
}

int MakePasswordRecord(PasswordRecord *record, const char *address, const char *remark,
                       const char *messagePassword, const char *databasePassword) {
  // Zeroing comes before the checks, so each early return below hands back an empty record, and
  // the bytes behind each text are defined when the record goes to disk.
  memset(record, 0, sizeof *record);
  size_t addressLength = strlen(address);
  if (addressLength == 0) return RECORD_NO_ADDRESS;
  if (addressLength > ADDRESS_MAX) return RECORD_ADDRESS_TOO_LONG;
  if (strlen(remark) > REMARK_MAX) return RECORD_REMARK_TOO_LONG;
  if (strlen(messagePassword) > MESSAGE_PASSWORD_MAX) return RECORD_PASSWORD_TOO_LONG;
  memcpy(record->toFrom, address, addressLength + 1);
  // If the remark is refused, the message password is never copied in. Either refusal wipes the
  // whole record, the address included.
  if (!StoreField(record->remark, sizeof record->remark, remark, databasePassword) ||
      !StoreField(record->messagePassword, sizeof record->messagePassword, messagePassword,
                  databasePassword)) {
    /* A refused field is left as it was, in the clear. */
    WipeSecret(record, sizeof *record);
    return RECORD_NOT_ENCRYPTED;
  }
  return RECORD_MADE;
}

const char *RecordResultText(int result) {
  switch (result) {
    case RECORD_MADE:
      return "The correspondent was added.";
    case RECORD_NO_ADDRESS:
      return "The To/From address is empty.";
    case RECORD_ADDRESS_TOO_LONG:
      return "The To/From address is longer than 127 characters.";
    case RECORD_REMARK_TOO_LONG:
      return "The remark is longer than 79 characters.";
    case RECORD_PASSWORD_TOO_LONG:
      return "The message password is longer than 23 characters.";
    default:
      return "The remark or the message password could not be encrypted; nothing was added.";
  }
}

/* Decrypts a copy of field into text (size bytes); false, with text
   emptied, when it does not open under password. */
static bool OpenField(const char *field, size_t size, const char *password, char *text) {
  // The whole field is copied, so text needs room for size bytes. Decryption then works in place
  // on the copy and leaves the record alone.
  memcpy(text, field, size);
  if (DecryptStoredText(password, text, size)) return true;
  WipeSecret(text, size);
  return false;
}

bool OpenPasswordRecord(const PasswordRecord *record, const char *password,
                        char remark[REMARK_TEXT_SIZE],
                        char messagePassword[MESSAGE_PASSWORD_TEXT_SIZE]) {
  char remarkText[REMARK_TEXT_SIZE];
  char passwordText[MESSAGE_PASSWORD_TEXT_SIZE];
  bool readable =
      OpenField(record->remark, sizeof record->remark, password, remarkText) &&
      OpenField(record->messagePassword, sizeof record->messagePassword, password, passwordText);
  // When the remark fails, the second OpenField is not called and passwordText is still
  // uninitialised. Wiping both here makes the copies below hand out empty texts instead of stack
  // contents or half a result.
  if (!readable) {
    WipeSecret(remarkText, sizeof remarkText);
    WipeSecret(passwordText, sizeof passwordText);
  }
  // The full buffer is copied, not just the text, so a caller's buffer must have the full declared
  // size.
  if (remark != nullptr) memcpy(remark, remarkText, sizeof remarkText);
  if (messagePassword != nullptr) memcpy(messagePassword, passwordText, sizeof passwordText);
  WipeSecret(remarkText, sizeof remarkText);
  WipeSecret(passwordText, sizeof passwordText);
  return readable;
}

bool RecordReadable(const PasswordRecord *record, const char *password) {
  return OpenPasswordRecord(record, password, nullptr, nullptr);
}

bool RekeyPasswordRecord(PasswordRecord *record, const char *oldPassword, const char *newPassword) {
  PasswordRecord copy = *record;
  bool done = OpenField(record->remark, sizeof copy.remark, oldPassword, copy.remark) &&
              OpenField(record->messagePassword, sizeof copy.messagePassword, oldPassword,
                        copy.messagePassword) &&
              EncryptStoredText(newPassword, copy.messagePassword, sizeof copy.messagePassword) &&
              EncryptStoredText(newPassword, copy.remark, sizeof copy.remark);
  if (done) *record = copy;
  WipeSecret(&copy, sizeof copy);
  return done;
}

/* ---- Paths */

static bool JoinPath(const char *folder, const char *name, char *path, size_t pathSize) {
  size_t folderLength = strlen(folder), nameLength = strlen(name);
  // No separator is added, so folder must end in one. The NUL needs a byte: the 12 characters of
  // PASSWORD_FILE_NAME with a pathSize of 100 allow a folder of 87 characters, while 88 is
  // refused.
  if (folderLength + nameLength >= pathSize || folderLength + nameLength >= SYSTEM_PATH_SIZE)
    return false;
  memcpy(path, folder, folderLength);
  memcpy(path + folderLength, name, nameLength + 1);
  return true;
}

static bool IsFile(const char *path) {
  int kind = SYSTEM_KIND_NONE;
  // A folder with the database's name does not count, and a failed query is taken as no file.
  return SystemPathKind(path, &kind) == 0 && kind == SYSTEM_KIND_FILE;
}

bool SettingsDatabasePath(const char *programDir, char *path, size_t pathSize) {
  char here[SYSTEM_PATH_SIZE];
  // If any of the three steps fails, the program folder is used; whatever JoinPath already wrote
  // to path is then overwritten.
  if (SystemCurrentFolder(here, sizeof here) == 0 &&
      JoinPath(here, PASSWORD_FILE_NAME, path, pathSize) && IsFile(path))
    return true;
  return ProgramDatabasePath(programDir, path, pathSize);
}

bool ProgramDatabasePath(const char *programDir, char *path, size_t pathSize) {
  return JoinPath(programDir, PASSWORD_FILE_NAME, path, pathSize);
}

/* ---- The file */

void FreePasswordFile(PasswordFile *file) {
  if (file->records != nullptr) {
    WipeSecret(file->records, file->capacity * sizeof *file->records);
    free(file->records);
  }
  WipeSecret(file, sizeof *file);
  file->records = nullptr;
}

/* Moves the records into a fresh block of capacity records (at least
   count), zeros behind them. The old block is wiped before it is freed:
   realloc would leave copies of the records in memory it gave up. */
static bool ResizeRecords(PasswordFile *file, size_t capacity) {
  PasswordRecord *block = (PasswordRecord *)calloc(capacity, sizeof *block);
  if (block == nullptr) return false;
  if (file->count > 0) memcpy(block, file->records, file->count * sizeof *block);
  if (file->records != nullptr) {
    WipeSecret(file->records, file->capacity * sizeof *file->records);
    free(file->records);
  }
  file->records = block;
  file->capacity = capacity;
  return true;
}

bool AppendPasswordRecord(PasswordFile *file, const PasswordRecord *record) {
  /* record may lie in the block that a resize gives up. */
  PasswordRecord copy = *record;
  bool room = file->count < file->capacity;
  if (!room) {
    /* Half again each time: n appends copy fewer than 3n records in all,
       where one more each time copied n * n / 2. */
    size_t capacity = file->capacity < 16 ? 16 : file->capacity + file->capacity / 2;
    room = capacity > file->capacity && ResizeRecords(file, capacity);
  }
  if (room) file->records[file->count++] = copy;
  WipeSecret(&copy, sizeof copy);
  return room;
}

void RemovePasswordRecord(PasswordFile *file, size_t index) {
  if (index >= file->count) return;
  // With 5 records and index 1, the 3 records behind it move down one place, and slot 4 keeps a
  // stale copy of the last one. That slot is wiped below because FreePasswordFile wipes only count
  // records.
  memmove(&file->records[index], &file->records[index + 1],
          (file->count - index - 1) * sizeof *file->records);
  file->count--;
  WipeSecret(&file->records[file->count], sizeof *file->records);
}

/* Reads up to count bytes; the number read, short only at the end of the
   file. A failed read sets *error and ends the reading. */
static size_t ReadWhole(FileHandle handle, uint8_t *bytes, size_t count, int16_t *error) {
  size_t got = 0;
  while (got < count) {
    // A short read is not yet the end, so the loop asks again for the remainder. The cast limits
    // count to 65535; the caller asks for one record.
    uint16_t piece = FileRead(handle, bytes + got, (uint16_t)(count - got));
    if (lastFileError != 0) {
      *error = lastFileError;
      break;
    }
    if (piece == 0) break;
    got += piece;
  }
  return got;
}

/* Gives up what a load of a file too large to keep has read: no record of
   it is kept, and a save with it is refused. */
static int16_t RefuseTooLarge(PasswordFile *file) {
  FreePasswordFile(file);
  memset(file, 0, sizeof *file);
  file->readError = PASSWORD_FILE_TOO_LARGE;
  return PASSWORD_FILE_TOO_LARGE;
}

int16_t LoadPasswordFile(const char *path, bool create, PasswordFile *file) {
  memset(file, 0, sizeof *file);
  FileHandle handle = create ? FileOpen(path, OPEN_READWRITE) : FileOpenExisting(path, OPEN_READ);
  if (handle == -1) return lastFileError;
  /* The size decides before a byte is read: a file of gigabytes under the
     database's name is refused at once, not read into memory for minutes. */
  int64_t size = FileLength(handle);
  int16_t result = lastFileError;
  if (result == 0 && size > PASSWORD_FILE_SIZE_MAX) result = RefuseTooLarge(file);
  if (result == 0) {
    FileSeek(handle, 0);
    result = lastFileError;
  }
  /* Room for the whole file in one block, so that a database as it stands
     is read without a copy. */
  if (result == 0 && size >= (int64_t)sizeof(PasswordRecord) &&
      !ResizeRecords(file, (size_t)(size / (int64_t)sizeof(PasswordRecord)))) {
    file->readError = 8;
    result = PASSWORD_FILE_NO_MEMORY;
  }
  int64_t bytesRead = 0;
  while (result == 0) {
    PasswordRecord record;
    memset(&record, 0, sizeof record);
    int16_t error = 0;
    size_t got = ReadWhole(handle, (uint8_t *)&record, sizeof record, &error);
    bytesRead += (int64_t)got;
    if (bytesRead > PASSWORD_FILE_SIZE_MAX) {
      /* It grew past the bound while it was read. */
      WipeSecret(&record, sizeof record);
      result = RefuseTooLarge(file);
      break;
    }
    if (error != 0) {
      /* What came before the failure is no whole record either. */
      file->readError = error;
      WipeSecret(&record, sizeof record);
      break;
    }
    if (got < sizeof record) {
      memcpy(file->tail, &record, got);
      file->tailSize = got;
      WipeSecret(&record, sizeof record);
      break;
    }
    bool added = AppendPasswordRecord(file, &record);
    WipeSecret(&record, sizeof record);
    if (!added) {
      /* The rest was never read: a save must not cut it off. */
      file->readError = 8;
      result = PASSWORD_FILE_NO_MEMORY;
      break;
    }
  }
  FileClose(handle);
  lastFileError = result;
  return result;
}

/* Writes count bytes, all or a code. */
static int16_t WriteAll(FileHandle handle, const void *bytes, size_t count) {
  const uint8_t *p = (const uint8_t *)bytes;
  while (count > 0) {
    // Pieces of at most 32768 bytes keep the length within 16 bits; a record or a tail goes out in
    // one piece.
    uint16_t piece = (uint16_t)(count > 0x8000 ? 0x8000 : count);
    FileWrite(handle, p, piece);
    if (lastFileError != 0) return lastFileError;
    p += piece;
    count -= piece;
  }
  return 0;
}

int16_t SavePasswordFile(const char *path, const PasswordRecord *records, size_t count,
                         const PasswordFile *loaded) {
  if (loaded != nullptr && loaded->readError != 0) return PASSWORD_FILE_INCOMPLETE;
  /* A file the next load would refuse is never written. */
  uint64_t size =
      (uint64_t)count * PASSWORD_RECORD_SIZE + (loaded != nullptr ? loaded->tailSize : 0);
  if (size > (uint64_t)PASSWORD_FILE_SIZE_MAX) return PASSWORD_FILE_WOULD_BE_TOO_LARGE;
  /* The partials of a save that was interrupted hold only encrypted
     fields; the folder is the database's own, so they go without a word. */
  SweepPartialsBeside(path, nullptr, nullptr);
  SafeOutput output;
  int16_t code = BeginSafeOutput(&output, path, SAFE_OUTPUT_REPLACE);
  if (code == SAFE_NAME_TOO_LONG) return PASSWORD_FILE_PATH_TOO_LONG;
  if (code != 0) return code;
  for (size_t i = 0; i < count && code == 0; i++)
    code = WriteAll(output.file, &records[i], sizeof records[i]);
  if (code == 0 && loaded != nullptr && loaded->tailSize > 0)
    code = WriteAll(output.file, loaded->tail, loaded->tailSize);
  if (code != 0) {
    AbandonSafeOutput(&output);
    return lastFileError = code;
  }
  /* Once in place, a failure to make the entry durable is still a failure
     to report, though the file holds the new records. */
  bool inPlace = false;
  return CommitSafeOutput(&output, -1, &inPlace);
}

const char *PasswordFileErrorText(int16_t code) {
  switch (code) {
    case PASSWORD_FILE_PATH_TOO_LONG:
      return "its path is longer than the system takes";
    case PASSWORD_FILE_INCOMPLETE:
      return "it could not be read to its end, and saving would lose the records not read";
    case PASSWORD_FILE_NO_MEMORY:
      return "there is not enough memory";
    case PASSWORD_FILE_TOO_LARGE:
      return "it is larger than 64 MiB, more than any password database holds; it was not read";
    case PASSWORD_FILE_WOULD_BE_TOO_LARGE:
      return "it would grow past 64 MiB, more than any password database holds; nothing was saved";
    default:
      return DosErrorText(code);
  }
}
