/* password_lookup.cpp -- the stored message password of a correspondent, found in the database */
#include "passwords/password_lookup.h"

#include <string.h>

#include "cipher/wipe.h"
#include "container/file_access.h"
#include "platform/winapi.h"

char correspondent[CORRESPONDENT_SIZE];
char storedPassword[STORED_PASSWORD_SIZE];
char personalPassword[PERSONAL_PASSWORD_SIZE];

void ForgetPersonalPassword(void) {
  WipeSecret(personalPassword, sizeof personalPassword);
}

/* The next whole record; false at the end of the file, at a trailing
   piece, and at a failed read, so that a scan always ends. */
static bool ReadRecord(FileHandle file, PasswordRecord *record) {
  memset(record, 0, sizeof *record);
  size_t got = 0;
  while (got < sizeof *record) {
    uint16_t piece = FileRead(file, (uint8_t *)record + got, (uint16_t)(sizeof *record - got));
    if (lastFileError != 0 || piece == 0) return false;
    got += piece;
  }
  return true;
}

/* Scans forward from the file's position for a record whose To/From is
   the key: correspondent without its leading blanks (removed in place).
   When no record has it and the key holds "<", the text between its first
   "<" and the ">" after it becomes correspondent and the whole file is
   scanned for that. The record found is in *found. An empty key finds
   nothing: a To field of blanks names no one. */
static bool FindRecord(FileHandle file, PasswordRecord *found) {
  size_t blanks = strspn(correspondent, " ");
  memmove(correspondent, correspondent + blanks, strlen(correspondent + blanks) + 1);
  if (correspondent[0] == '\0') return false;
  while (ReadRecord(file, found))
    if (RecordAddressIs(found, correspondent)) return true;
  char *open = strchr(correspondent, '<');
  if (open == nullptr) return false;
  char *close = strchr(open + 1, '>');
  size_t length = close == nullptr ? 0 : (size_t)(close - open - 1);
  memmove(correspondent, open + 1, length);
  correspondent[length] = '\0';
  if (length == 0) return false;
  /* From the start: the first record of the address in file order comes
     first, as for the whole text, so that every one of them is tried. */
  FileSeek(file, 0);
  if (lastFileError != 0) return false;
  while (ReadRecord(file, found))
    if (RecordAddressIs(found, correspondent)) return true;
  return false;
}

/* Tries every record of correspondent in file order under
   personalPassword; true with storedPassword set by the first that opens. */
static bool OpenFirstReadable(FileHandle file) {
  if (personalPassword[0] == '\0') return false;
  FileSeek(file, 0);
  if (lastFileError != 0) return false;
  PasswordRecord record;
  char messagePassword[MESSAGE_PASSWORD_TEXT_SIZE];
  bool opened = false;
  while (!opened && FindRecord(file, &record)) {
    if (OpenPasswordRecord(&record, personalPassword, nullptr, messagePassword)) {
      WipeSecret(storedPassword, sizeof storedPassword);
      memcpy(storedPassword, messagePassword, FieldLength(messagePassword, sizeof messagePassword));
      opened = true;
    }
  }
  WipeSecret(&record, sizeof record);
  WipeSecret(messagePassword, sizeof messagePassword);
  return opened;
}

bool LookupStoredPasswordIn(const char *path, PersonalPasswordAsk ask, void *context) {
  WipeSecret(storedPassword, sizeof storedPassword);
  correspondent[sizeof correspondent - 1] = '\0';
  CharLowerA(correspondent);
  FileHandle file = FileOpenExisting(path, OPEN_READ);
  if (file == -1) return false;
  PasswordRecord record;
  bool known = FindRecord(file, &record);
  WipeSecret(&record, sizeof record);
  bool opened = known && OpenFirstReadable(file);
  if (known && !opened && ask != nullptr) {
    char typed[PERSONAL_PASSWORD_SIZE] = "";
    ForgetPersonalPassword();
    if (ask(context, typed)) {
      typed[sizeof typed - 1] = '\0';
      memcpy(personalPassword, typed, sizeof personalPassword);
    }
    WipeSecret(typed, sizeof typed);
    opened = OpenFirstReadable(file);
  }
  FileClose(file);
  if (!opened) {
    WipeSecret(storedPassword, sizeof storedPassword);
    ForgetPersonalPassword();
  }
  return opened;
}
