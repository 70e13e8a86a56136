/* profile_posix.cpp -- the stand-in's settings-file calls, with the semantics of Windows profile files */
#include "platform/posix/winapi_posix.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

/* A profile file is lines: "[section]" opens a section, "key=value" is an
   entry of the section above it, anything else is kept as it stands and
   otherwise ignored. Section and key names compare without case; values
   are read without the blanks around them and without one pair of
   enclosing quotes. Lines end in CR LF, as Windows writes them; a bare LF
   is read as well. */

static std::vector<std::string> ReadLines(const char *path) {
  std::vector<std::string> lines;
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return lines;
  std::string line;
  int c;
  while ((c = fgetc(file)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += (char)c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  fclose(file);
  return lines;
}

static std::string Trimmed(const std::string &text) {
  size_t start = 0, end = text.size();
  while (start < end && isspace((unsigned char)text[start])) start++;
  while (end > start && isspace((unsigned char)text[end - 1])) end--;
  return text.substr(start, end - start);
}

static bool SameName(const std::string &a, const char *b) {
  return strcasecmp(a.c_str(), b) == 0;
}

/* The section name of a "[name]" line; false for other lines. */
static bool SectionLine(const std::string &line, std::string *name) {
  std::string text = Trimmed(line);
  if (text.size() < 2 || text[0] != '[') return false;
  size_t close = text.find(']');
  if (close == std::string::npos) return false;
  *name = Trimmed(text.substr(1, close - 1));
  return true;
}

/* The key and value of a "key=value" line; false for other lines. */
static bool EntryLine(const std::string &line, std::string *key, std::string *value) {
  size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  *key = Trimmed(line.substr(0, equals));
  *value = Trimmed(line.substr(equals + 1));
  return true;
}

/* Finds key in section: true with its value. */
static bool FindValue(const char *path, const char *section, const char *key, std::string *value) {
  std::vector<std::string> lines = ReadLines(path);
  bool inSection = false;
  for (const std::string &line : lines) {
    std::string name, entryKey;
    if (SectionLine(line, &name)) {
      inSection = SameName(name, section);
    } else if (inSection && EntryLine(line, &entryKey, value) && SameName(entryKey, key)) {
      if (value->size() >= 2 && (value->front() == '"' || value->front() == '\'') &&
          value->back() == value->front())
        *value = value->substr(1, value->size() - 2);
      return true;
    }
  }
  return false;
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer,
                               DWORD size, LPCSTR path) {
  if (buffer == nullptr || size == 0) return 0;
  std::string value;
  if (section == nullptr || key == nullptr || !FindValue(path, section, key, &value)) {
    value = defaultText != nullptr ? defaultText : "";
    while (!value.empty() && value.back() == ' ') value.pop_back();
  }
  size_t length = value.size() < size - 1 ? value.size() : size - 1;
  memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return (DWORD)length;
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR path) {
  std::string value;
  if (section == nullptr || key == nullptr || !FindValue(path, section, key, &value) ||
      value.empty())
    return (UINT)defaultValue;
  /* As the system converts it: an optional sign, then digits in the base
     of a "0x", "0o" or "0b" prefix, else decimal, up to the first other
     character; no digits at all give 0. */
  const char *p = value.c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    base = 16, p += 2;
  else if (p[0] == '0' && (p[1] == 'o' || p[1] == 'O'))
    base = 8, p += 2;
  else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B'))
    base = 2, p += 2;
  uint32_t result = 0;
  for (;; p++) {
    unsigned digit;
    if (*p >= '0' && *p <= '9')
      digit = (unsigned)(*p - '0');
    else if (*p >= 'a' && *p <= 'f')
      digit = (unsigned)(*p - 'a' + 10);
    else if (*p >= 'A' && *p <= 'F')
      digit = (unsigned)(*p - 'A' + 10);
    else
      break;
    if (digit >= base) break;
    result = result * base + digit;
  }
  return negative ? (UINT)(0u - result) : (UINT)result;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path) {
  if (section == nullptr) return FALSE;
  std::vector<std::string> lines = ReadLines(path);
  std::vector<std::string> out;
  bool inSection = false, sectionSeen = false, written = false;
  for (size_t i = 0; i < lines.size(); i++) {
    std::string name, entryKey, entryValue;
    if (SectionLine(lines[i], &name)) {
      /* Leaving the section without meeting the key: the entry goes at
         its end, before the blank lines that part it from the next. */
      if (inSection && !written && key != nullptr && value != nullptr) {
        size_t at = out.size();
        while (at > 0 && Trimmed(out[at - 1]).empty()) at--;
        out.insert(out.begin() + (long)at, std::string(key) + "=" + value);
        written = true;
      }
      inSection = SameName(name, section);
      if (inSection) sectionSeen = true;
      if (inSection && key == nullptr) continue; /* the whole section goes */
      out.push_back(lines[i]);
      continue;
    }
    if (inSection && key == nullptr) continue;
    if (inSection && EntryLine(lines[i], &entryKey, &entryValue) && SameName(entryKey, key)) {
      if (value != nullptr && !written) out.push_back(entryKey + "=" + value);
      written = true;
      continue;
    }
    out.push_back(lines[i]);
  }
  if (key != nullptr && value != nullptr && !written) {
    if (!sectionSeen) {
      if (!out.empty() && !Trimmed(out.back()).empty()) out.push_back("");
      out.push_back(std::string("[") + section + "]");
    }
    out.push_back(std::string(key) + "=" + value);
  }
  /* The new contents go to a file beside the old, which replaces it in one
     step: a crash leaves the old settings or the new, never half of them. */
  std::string temporary = std::string(path) + ".new-" + std::to_string((long)getpid());
  FILE *file = fopen(temporary.c_str(), "wb");
  if (file == nullptr) return FALSE;
  bool ok = true;
  for (const std::string &line : out)
    ok = ok && fwrite(line.data(), 1, line.size(), file) == line.size() &&
         fwrite("\r\n", 1, 2, file) == 2;
  ok = fflush(file) == 0 && ok;
  ok = fsync(fileno(file)) == 0 && ok;
  ok = fclose(file) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path) != 0) {
    unlink(temporary.c_str());
    return FALSE;
  }
  return TRUE;
}
