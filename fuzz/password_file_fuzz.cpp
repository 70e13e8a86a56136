/* password_file_fuzz.cpp -- fuzz target: any bytes as the password database, loaded, listed and looked up in */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>

#include "fuzz/fuzz_files.h"
#include "passwords/password_file.h"
#include "passwords/password_lookup.h"

/* Input: the first byte k, then k bytes of the correspondent text to look
   up (cut to 127), then the database file:
   - when the first byte is even, the rest is the file byte for byte;
   - when odd, the rest is cut at each "\n" into addresses of records made
     properly under the personal password, so that lookups find and open
     records, and the last byte of the input, taken as an offset, flips one
     byte of the file.
   Whatever the bytes: no crash, no read out of bounds (ASan), the load
   accounts for every byte of the file, the ask callback is called at most
   once, and the folder holds the file, unchanged, and nothing else. */

static const char kPassword[] = "fuzz";
static std::string folder;

static int asked = 0; /* calls of Ask in the current lookup */

static bool Ask(void *, char password[PERSONAL_PASSWORD_SIZE]) {
  asked++;
  strcpy(password, kPassword);
  return true;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *base = getenv("TMPDIR");
  char pattern[4096];
  snprintf(pattern, sizeof pattern, "%s/kolv-db-fuzz-XXXXXX", base != nullptr ? base : "/tmp");
  if (mkdtemp(pattern) == nullptr) abort();
  folder = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t keyLength = data[0] < size - 1 ? data[0] : size - 1;
  std::string key((const char *)data + 1, keyLength);
  std::string rest((const char *)data + 1 + keyLength, size - 1 - keyLength);
  std::string bytes;
  if (data[0] % 2 == 0) {
    bytes = rest;
  } else {
    size_t start = 0;
    while (start < rest.size() && bytes.size() < 64 * PASSWORD_RECORD_SIZE) {
      size_t end = rest.find('\n', start);
      if (end == std::string::npos) end = rest.size();
      std::string address = rest.substr(start, end - start);
      PasswordRecord record;
      if (MakePasswordRecord(&record, address.c_str(), "", address.substr(0, 5).c_str(),
                             kPassword) == RECORD_MADE)
        bytes.append((const char *)&record, sizeof record);
      start = end + 1;
    }
    if (!bytes.empty()) bytes[data[size - 1] * 7 % bytes.size()] ^= 0x20;
  }

  std::string path = folder + "/" PASSWORD_FILE_NAME;
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) abort();
  fclose(file);

  /* The settings dialog's list: every record's shown texts. */
  PasswordFile loaded;
  if (LoadPasswordFile(path.c_str(), false, &loaded) != 0) abort();
  if (loaded.count * PASSWORD_RECORD_SIZE + loaded.tailSize != bytes.size() ||
      loaded.readError != 0)
    abort();
  for (size_t i = 0; i < loaded.count; i++) {
    const PasswordRecord *record = &loaded.records[i];
    char shown[28] = "";
    size_t length = FieldLength(record->toFrom, sizeof record->toFrom);
    memcpy(shown, record->toFrom, length < 27 ? length : 27);
    char remark[REMARK_TEXT_SIZE], password[MESSAGE_PASSWORD_TEXT_SIZE];
    if (OpenPasswordRecord(record, kPassword, remark, password) &&
        (memchr(remark, '\0', sizeof remark) == nullptr ||
         memchr(password, '\0', sizeof password) == nullptr))
      abort();
    RecordAddressIs(record, shown);
  }
  FreePasswordFile(&loaded);

  /* Two lookups of the same text: the personal password is asked for at
     most once a call, and not at all the second time when the first
     opened a record with it. */
  ForgetPersonalPassword();
  bool found[2];
  for (int round = 0; round < 2; round++) {
    asked = 0;
    memset(correspondent, 0, sizeof correspondent);
    memcpy(correspondent, key.data(),
           key.size() < sizeof correspondent - 1 ? key.size() : sizeof correspondent - 1);
    found[round] = LookupStoredPasswordIn(path.c_str(), Ask, nullptr);
    if (asked > 1 || (round == 1 && found[0] && asked != 0)) abort();
    if (!found[round] && storedPassword[0] != '\0') abort();
    if (memchr(storedPassword, '\0', sizeof storedPassword) == nullptr) abort();
  }
  if (found[0] != found[1]) abort();

  std::string after;
  if (!ReadWholeFile(path, &after) || after != bytes) abort();
  std::set<std::string> names = FolderNames(folder);
  if (names.size() != 1 || *names.begin() != PASSWORD_FILE_NAME) abort();
  return 0;
}
