/* profile_fuzz.cpp -- fuzz target: the stand-in's settings file over any text, what is written read back */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "platform/winapi.h"

/* Input: the settings file's text up to the first NUL byte, then fields
   separated by NUL bytes: a control byte, the section, the key and the
   value of one write, then (section, key) pairs to read before and after.
     control bit 0  the write removes the key (a null value)
     control bit 1  the write removes the whole section (a null key)
   The names and the value written are first made ones that a settings
   line can carry as they stand (no line break, no "=" or leading "[" in a
   key, no "]" in a section, no blanks around them, a value not enclosed
   in quotes). Whatever the file holds: what the write set is what is read
   back (the value, or the default once removed), every other pair reads
   as it did before, and the folder holds the file and nothing else. */

static std::string folder;
static const char kDefault[] = "\x01unset";

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  folder = FuzzScratchFolder("profile-fuzz");
  return 0;
}

static std::string Trimmed(const std::string &text) {
  size_t start = 0, end = text.size();
  while (start < end && isspace((unsigned char)text[start])) start++;
  while (end > start && isspace((unsigned char)text[end - 1])) end--;
  return text.substr(start, end - start);
}

/* text without the characters in drop, then without its outer blanks. */
static std::string Cleaned(const std::string &text, const char *drop) {
  std::string kept;
  for (char c : text)
    if (c != '\r' && c != '\n' && strchr(drop, c) == nullptr) kept += c;
  return Trimmed(kept);
}

static std::string Read(const std::string &path, const std::string &section,
                        const std::string &key) {
  char value[4096];
  GetPrivateProfileStringA(section.c_str(), key.c_str(), kDefault, value, sizeof value,
                           path.c_str());
  return value;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 3000) return 0;
  std::vector<std::string> fields;
  std::string input((const char *)data, size);
  for (size_t start = 0;;) {
    size_t end = input.find('\0', start);
    fields.push_back(input.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  while (fields.size() < 5) fields.push_back("");
  const uint8_t control = fields[1].empty() ? 0 : (uint8_t)fields[1][0];
  std::string section = Cleaned(fields[2], "]");
  std::string key = Cleaned(fields[3], "=");
  while (!key.empty() && key[0] == '[') key = Trimmed(key.substr(1));
  std::string value = Cleaned(fields[4], "");
  while (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = Trimmed(value.substr(0, value.size() - 1));
  if (key.empty()) key = "k";
  std::vector<std::pair<std::string, std::string>> probes;
  for (size_t i = 5; i + 1 < fields.size(); i += 2) probes.push_back({fields[i], fields[i + 1]});

  std::string path = folder + "/kolv32.ini";
  if (!WriteWholeFile(path, fields[0])) abort();
  std::vector<std::string> before;
  for (const auto &probe : probes) before.push_back(Read(path, probe.first, probe.second));

  bool removeSection = (control & 2) != 0, removeKey = (control & 1) != 0;
  if (!WritePrivateProfileStringA(section.c_str(), removeSection ? nullptr : key.c_str(),
                                  removeKey ? nullptr : value.c_str(), path.c_str()))
    abort();

  if (!removeSection) {
    std::string got = Read(path, section, key);
    if (got != (removeKey ? std::string(kDefault) : value)) abort();
  }
  for (size_t i = 0; i < probes.size(); i++) {
    bool sameSection = strcasecmp(probes[i].first.c_str(), section.c_str()) == 0;
    bool sameKey = strcasecmp(probes[i].second.c_str(), key.c_str()) == 0;
    if (sameSection && (removeSection || sameKey)) continue;
    if (Read(path, probes[i].first, probes[i].second) != before[i]) abort();
  }
  if (FolderNames(folder) != std::set<std::string>{"kolv32.ini"}) abort();
  return 0;
}
