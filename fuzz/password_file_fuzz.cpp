/* password_file_fuzz.cpp -- fuzz target: any bytes as the password database, loaded, listed and looked up in */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "passwords/password_file.h"
#include "passwords/password_lookup.h"

/* Input: the first byte k, then k bytes of the correspondent text to look
   up (cut to 127), then the database file:
   - when the first byte is even, the rest is the file byte for byte;
   - when odd, the rest is cut at each "\n" into addresses of records made
     properly, so that lookups find and open records, and the last byte of
     the input, taken as an offset, flips one byte of the file. Bit 1 of
     the first byte puts every third record under another database
     password. Each record's message password is derived from its address
     (MessagePasswordOf), so the target can tell which record a lookup
     opened.
   Whatever the bytes: no crash, no read out of bounds (ASan), the load
   accounts for every byte of the file, the ask callback is called at most
   once, a lookup that finds a password finds the one of the record it
   names (never one made for another address, nor one under another
   password), and the folder holds the file, unchanged, and nothing else.
   Then, for one input in four, the settings dialog's changes: every record re-keyed to a new
   password (a record that does not open stays byte for byte), one removed
   and one added as the input's bytes say, saved, and loaded again: the
   file holds exactly the records saved and the tail it had, and the
   records that opened before open under the new password with the same
   texts. */

static const char kPassword[] = "fuzz";
static const char kOtherPassword[] = "other";
static const char kNewPassword[] = "newpw";
static std::string folder;

static int asked = 0; /* calls of Ask in the current lookup */

static bool Ask(void *, char password[PERSONAL_PASSWORD_SIZE]) {
  asked++;
  strcpy(password, kPassword);
  return true;
}

/* The message password of the records made for address: 16 hex digits of
   its FNV-1a hash, and a mark for those under the other password. */
static std::string MessagePasswordOf(const std::string &address, bool other) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : address) hash = (hash ^ c) * 1099511628211ull;
  char text[24];
  snprintf(text, sizeof text, "%016llx%s", (unsigned long long)hash, other ? "x" : "");
  return text;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  folder = FuzzScratchFolder("kolv-db-fuzz");
  return 0;
}

/* The record MakePasswordRecord makes for address (its remark the first
   five characters), kept once made: the key schedules of its encryption
   would otherwise take most of the target's time. False when the address
   is refused. */
static bool MadeRecord(const std::string &address, bool other, std::string *bytes) {
  static std::map<std::pair<std::string, bool>, std::string> made;
  auto found = made.find({address, other});
  if (found == made.end()) {
    PasswordRecord record;
    std::string form;
    if (MakePasswordRecord(&record, address.c_str(), address.substr(0, 5).c_str(),
                           MessagePasswordOf(address, other).c_str(),
                           other ? kOtherPassword : kPassword) == RECORD_MADE)
      form.assign((const char *)&record, sizeof record);
    if (made.size() > 100000) made.clear();
    found = made.insert({{address, other}, form}).first;
  }
  *bytes = found->second;
  return !bytes->empty();
}

static std::string RecordBytes(const PasswordRecord *records, size_t count) {
  return std::string((const char *)records, count * sizeof *records);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  size_t keyLength = data[0] < size - 1 ? data[0] : size - 1;
  std::string key((const char *)data + 1, keyLength);
  std::string rest((const char *)data + 1 + keyLength, size - 1 - keyLength);
  std::string bytes;
  /* The record whose byte was flipped, and its address before: a lookup
     of either address may meet it damaged. */
  size_t flipped = SIZE_MAX;
  std::string flippedAddress;
  if (data[0] % 2 == 0) {
    bytes = rest;
  } else {
    size_t start = 0;
    std::vector<std::string> addresses;
    while (start < rest.size() && bytes.size() < 64 * PASSWORD_RECORD_SIZE) {
      size_t end = rest.find('\n', start);
      if (end == std::string::npos) end = rest.size();
      std::string address = rest.substr(start, end - start).c_str();
      bool other = (data[0] & 2) != 0 && bytes.size() / PASSWORD_RECORD_SIZE % 3 == 2;
      std::string made;
      if (MadeRecord(address, other, &made)) {
        bytes += made;
        addresses.push_back(address);
      }
      start = end + 1;
    }
    if (!bytes.empty()) {
      size_t at = data[size - 1] * 7 % bytes.size();
      bytes[at] ^= 0x20;
      flipped = at / PASSWORD_RECORD_SIZE;
      flippedAddress = addresses[flipped];
    }
  }

  std::string path = folder + "/" PASSWORD_FILE_NAME;
  if (!WriteWholeFile(path, bytes)) abort();

  /* The settings dialog's list: every record's shown texts. */
  PasswordFile loaded;
  if (LoadPasswordFile(path.c_str(), false, &loaded) != 0) abort();
  if (loaded.count * PASSWORD_RECORD_SIZE + loaded.tailSize != bytes.size() ||
      loaded.readError != 0)
    abort();
  std::vector<bool> opened(loaded.count);
  std::vector<std::string> texts(loaded.count);
  for (size_t i = 0; i < loaded.count; i++) {
    const PasswordRecord *record = &loaded.records[i];
    char shown[28] = "";
    size_t length = FieldLength(record->toFrom, sizeof record->toFrom);
    memcpy(shown, record->toFrom, length < 27 ? length : 27);
    char remark[REMARK_TEXT_SIZE], password[MESSAGE_PASSWORD_TEXT_SIZE];
    opened[i] = OpenPasswordRecord(record, kPassword, remark, password);
    if (opened[i] && (memchr(remark, '\0', sizeof remark) == nullptr ||
                      memchr(password, '\0', sizeof password) == nullptr))
      abort();
    if (opened[i]) texts[i] = std::string(remark) + '\n' + password;
    RecordAddressIs(record, shown);
  }

  /* Two lookups of the same text: the personal password is asked for at
     most once a call, and not at all the second time when the first
     opened a record with it. A password found is the one made for the
     address looked up (which the lookup leaves in correspondent), unless
     the damaged record may be the one it opened. */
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
    if (found[round] && data[0] % 2 == 1) {
      std::string looked(correspondent);
      bool maybeDamaged =
          flipped != SIZE_MAX &&
          (looked == flippedAddress ||
           RecordAddressIs((const PasswordRecord *)(bytes.data() + flipped * PASSWORD_RECORD_SIZE),
                           looked.c_str()));
      if (!maybeDamaged && storedPassword != MessagePasswordOf(looked, false)) abort();
    }
  }
  if (found[0] != found[1]) abort();

  std::string after;
  if (!ReadWholeFile(path, &after) || after != bytes) abort();
  std::set<std::string> names = FolderNames(folder);
  if (names.size() != 1 || *names.begin() != PASSWORD_FILE_NAME) abort();

  /* Re-key, remove, add, save, load again: one input in four, chosen by
     its length and first byte so that every length has its turn, since
     the re-keying costs several times what the lookups do. */
  if ((size + data[0] / 2) % 4 != 0) {
    FreePasswordFile(&loaded);
    return 0;
  }
  for (size_t i = 0; i < loaded.count; i++) {
    PasswordRecord before = loaded.records[i];
    bool rekeyed = RekeyPasswordRecord(&loaded.records[i], kPassword, kNewPassword);
    if (rekeyed != opened[i]) abort();
    if (!rekeyed && memcmp(&before, &loaded.records[i], sizeof before) != 0) abort();
  }
  if (loaded.count > 0) {
    size_t gone = data[size - 1] % loaded.count;
    RemovePasswordRecord(&loaded, gone);
    opened.erase(opened.begin() + (long)gone);
    texts.erase(texts.begin() + (long)gone);
  }
  PasswordRecord added;
  if (MakePasswordRecord(&added, "added@example.org", "new", "added", kNewPassword) !=
          RECORD_MADE ||
      !AppendPasswordRecord(&loaded, &added))
    abort();
  opened.push_back(true);
  texts.push_back("new\nadded");
  std::string saved = RecordBytes(loaded.records, loaded.count);
  std::string tail((const char *)loaded.tail, loaded.tailSize);
  if (SavePasswordFile(path.c_str(), loaded.records, loaded.count, &loaded) != 0) abort();
  FreePasswordFile(&loaded);

  PasswordFile again;
  if (LoadPasswordFile(path.c_str(), false, &again) != 0 || again.readError != 0) abort();
  if (RecordBytes(again.records, again.count) != saved ||
      std::string((const char *)again.tail, again.tailSize) != tail)
    abort();
  for (size_t i = 0; i < again.count; i++) {
    char remark[REMARK_TEXT_SIZE], password[MESSAGE_PASSWORD_TEXT_SIZE];
    bool opens = OpenPasswordRecord(&again.records[i], kNewPassword, remark, password);
    if (opened[i] && (!opens || texts[i] != std::string(remark) + '\n' + password)) abort();
  }
  FreePasswordFile(&again);
  names = FolderNames(folder);
  if (names.size() != 1 || *names.begin() != PASSWORD_FILE_NAME) abort();
  return 0;
}
