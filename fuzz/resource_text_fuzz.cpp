/* resource_text_fuzz.cpp -- fuzz target: the words and entries of any resource text, and of any selection */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "operations/resource_text.h"

/* Input: a control byte, then the text (cut at its first NUL, as a mail's
   Attachments field is read).
     bits 0-6  for the selection walk: the result buffer's size less one
               (1 to 128 bytes)
     bit 7     the selection is a folder and names (several), else one path
   The text is walked three ways, each checked against what the words
   mean, not against a second copy of the code:
   - NextToken: every word is a span of the text, non-empty but at the
     end, without a blank or ";", the words in order and apart, and they
     rebuild the text's non-separator characters;
   - NextResource, with a file system that says a part names a file as a
     hash of it decides: every entry is a span, in order and apart, with
     no ";" and no blank at either end, a blank inside only where the file
     system was asked about exactly that entry and said yes, and the
     entries rebuild the text's characters but blanks and ";";
   - BeginSelection and NextSelectedResources into an exactly sized
     buffer: every call ends its text inside the buffer, every path of a
     folder's selection begins with the folder and "\", the walk ends, and
     a buffer larger than the text takes everything. */

namespace {

const char *textStart;
size_t textLength;
uint8_t hashSeed;

bool Separator(char c) {
  return c == ' ' || c == ';';
}

bool InText(const ResourceWord &word) {
  return word.start >= textStart && word.start <= textStart + textLength &&
         word.length <= (size_t)(textStart + textLength - word.start);
}

/* The stand-in file system: a part with a blank names a file as its hash
   says, so that both answers occur for every shape of text. */
const char *askedStart;
size_t askedLength;
bool FakeNamesFile(const char *path, size_t length) {
  ResourceWord word = {path, length};
  if (!InText(word) || memchr(path, ' ', length) == nullptr) abort();
  uint32_t hash = 2166136261u ^ hashSeed;
  for (size_t i = 0; i < length; i++) hash = (hash ^ (uint8_t)path[i]) * 16777619u;
  askedStart = path;
  askedLength = length;
  return (hash & 1) != 0;
}

std::string WithoutAny(const std::string &text, const char *drop) {
  std::string kept;
  for (char c : text)
    if (strchr(drop, c) == nullptr) kept += c;
  return kept;
}

void CheckTokens(const std::string &text) {
  const char *cursor = text.c_str();
  const char *after = text.c_str();
  std::string rebuilt;
  for (;;) {
    ResourceWord word = NextToken(&cursor);
    if (!InText(word) || word.start < after || cursor != word.start + word.length) abort();
    if (word.length == 0) {
      if (*word.start != '\0' || *cursor != '\0') abort();
      break;
    }
    for (size_t i = 0; i < word.length; i++)
      if (Separator(word.start[i])) abort();
    if (!Separator(word.start[word.length]) && word.start[word.length] != '\0') abort();
    rebuilt.append(word.start, word.length);
    after = cursor;
  }
  if (rebuilt != WithoutAny(text, " ;")) abort();
}

void CheckResources(const std::string &text) {
  ResourceCursor cursor = BeginResources(text.c_str());
  const char *after = text.c_str();
  std::string rebuilt;
  for (size_t count = 0;; count++) {
    if (count > text.size()) abort(); /* every entry takes a character */
    askedStart = nullptr;
    ResourceWord entry = NextResource(&cursor, FakeNamesFile);
    if (!InText(entry) || entry.start < after) abort();
    if (entry.length == 0) {
      if (WithoutAny(std::string(after), " ;") != "") abort();
      break;
    }
    if (memchr(entry.start, ';', entry.length) != nullptr || entry.start[0] == ' ' ||
        entry.start[entry.length - 1] == ' ')
      abort();
    if (memchr(entry.start, ' ', entry.length) != nullptr &&
        (askedStart != entry.start || askedLength != entry.length))
      abort();
    rebuilt.append(entry.start, entry.length);
    after = entry.start + entry.length;
  }
  if (WithoutAny(rebuilt, " ") != WithoutAny(text, " ;")) abort();
}

void CheckSelection(const std::string &text, bool several, size_t size) {
  ResourceSelection selection = BeginSelection(text.c_str(), several);
  char *buffer = (char *)malloc(size);
  if (buffer == nullptr) abort();
  std::string folder(selection.folder.start != nullptr ? selection.folder.start : "",
                     selection.folder.length);
  for (size_t calls = 0;; calls++) {
    if (calls > text.size() + 1) abort();
    bool more = NextSelectedResources(&selection, buffer, size);
    if (memchr(buffer, '\0', size) == nullptr) abort();
    if (!more) {
      if (buffer[0] != '\0') abort();
      break;
    }
    if (buffer[0] == '\0') abort();
    if (selection.folder.length != 0 || selection.names != nullptr) {
      /* Paths of one folder, separated by ";". */
      std::string paths(buffer);
      for (size_t start = 0; start <= paths.size();) {
        size_t end = paths.find(';', start);
        if (end == std::string::npos) end = paths.size();
        if (paths.compare(start, folder.size() + 1, folder + "\\") != 0) abort();
        start = end + 1;
      }
    }
  }
  /* With room for the whole text nothing is left behind. */
  if (size > text.size()) {
    if (selection.single.length != 0) abort();
    if (selection.names != nullptr &&
        WithoutAny(selection.names, selection.semicolons ? ";" : " ;") != "")
      abort();
  }
  free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  std::string text((const char *)data + 1, size - 1);
  text = text.c_str();
  textStart = text.c_str();
  textLength = text.size();
  hashSeed = control;
  CheckTokens(text);
  CheckResources(text);
  CheckSelection(text, (control & 0x80) != 0, (size_t)(control & 0x7F) + 1);
  return 0;
}
