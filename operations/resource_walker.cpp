/* resource_walker.cpp -- walking a directory resource and handing each accepted file to the run */
#include "operations/resource_walker.h"

#include <stdlib.h>
#include <string.h>

#include "cipher/progress.h"
#include "operations/run_report.h"
#include "operations/run_state.h"
#include "platform/file_system.h"
#include "resources/resource_ids.h"
#include "shell/dos_error_text.h"

/* The report window and file message of the WalkResource call under way;
   every level of its descent uses them. */
static HWND walkReport;
static UINT walkFileMessage;

static char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

bool MatchExtension(const char *fileName) {
  if (extFilterOn == 0) return true;
  /* Three positions, NUL beyond the end of a shorter extension. */
  char extension[3] = {' ', ' ', ' '};
  const char *dot = strrchr(fileName, '.');
  if (dot != nullptr) {
    const char *text = dot + 1;
    for (int i = 0; i < 3; i++) {
      extension[i] = UpperAscii(*text);
      if (*text != '\0') text++;
    }
  }
  if (extPatterns[0][0] == '*') return true;
  for (int slot = 0; slot < EXT_PATTERN_SLOTS; slot++) {
    const char *pattern = extPatterns[slot];
    if (pattern[0] == '\0') continue;
    bool match = true;
    /* A slot holds at most three characters and its NUL; reading stops at
       the NUL, so a slot loaded without one still compares three. */
    bool ended = false;
    for (int i = 0; i < 3 && match; i++) {
      char p = ended ? '\0' : pattern[i];
      if (p == '\0') ended = true;
      if (p == '?') continue;
      match = UpperAscii(p) == extension[i];
    }
    if (match) return true;
  }
  return false;
}

static bool Stopped(void) {
  return walkAbort != 0 || stopFlag != 0;
}

/* A level's listing ended on an error other than "no more files". */
static bool ListingFailed(DWORD code) {
  return code != ERROR_NO_MORE_FILES && code != ERROR_FILE_NOT_FOUND;
}

static void ReportUnlisted(const char *prefix, DWORD code) {
  char reason[80] = "not walked: ";
  strncat(reason, DosErrorText((int16_t)(code <= 104 ? code : 31)), sizeof reason - 13);
  ReportFailedPath(walkReport, prefix, reason);
}

/* One level's entries, read before any is handed on: the names end to end
   with their NULs, where each begins, and its attributes. */
struct WalkListing {
  char *names;
  size_t namesUsed;
  size_t namesSize;
  size_t *nameStarts;
  DWORD *attributes;
  size_t count;
};

static void FreeListing(WalkListing *listing) {
  free(listing->names);
  free(listing->nameStarts);
  free(listing->attributes);
  *listing = WalkListing{nullptr, 0, 0, nullptr, nullptr, 0};
}

static bool KeepEntry(WalkListing *listing, const WIN32_FIND_DATAA *entry) {
  size_t length = strlen(entry->cFileName) + 1;
  if (listing->namesUsed + length > listing->namesSize) {
    size_t size = listing->namesSize * 2 + length + 4096;
    char *names = (char *)realloc(listing->names, size);
    if (names == nullptr) return false;
    listing->names = names;
    listing->namesSize = size;
  }
  /* Both per-entry arrays grow together, by powers of two. */
  size_t count = listing->count;
  if ((count & (count - 1)) == 0) {
    size_t capacity = count == 0 ? 64 : count * 2;
    size_t *starts = (size_t *)realloc(listing->nameStarts, capacity * sizeof *starts);
    if (starts == nullptr) return false;
    listing->nameStarts = starts;
    DWORD *attributes = (DWORD *)realloc(listing->attributes, capacity * sizeof *attributes);
    if (attributes == nullptr) return false;
    listing->attributes = attributes;
  }
  memcpy(listing->names + listing->namesUsed, entry->cFileName, length);
  listing->nameStarts[count] = listing->namesUsed;
  listing->attributes[count] = entry->dwFileAttributes;
  listing->namesUsed += length;
  listing->count = count + 1;
  return true;
}

/* Lists pattern into listing. Returns ERROR_SUCCESS after the last entry
   (or for a folder without any), or the code the listing ended on (its entries up to there are kept):
   what FindFirstFileA or FindNextFileA gave, ERROR_NOT_ENOUGH_MEMORY when
   the list cannot grow. */
static DWORD ListLevel(const char *pattern, WalkListing *listing) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    return ListingFailed(code) ? code : ERROR_SUCCESS;
  }
  DWORD code = ERROR_SUCCESS;
  for (;;) {
    if (!KeepEntry(listing, &entry)) {
      code = ERROR_NOT_ENOUGH_MEMORY;
      break;
    }
    if (!FindNextFileA(find, &entry)) {
      code = GetLastError();
      if (!ListingFailed(code)) code = ERROR_SUCCESS;
      break;
    }
  }
  FindClose(find);
  return code;
}

/* A file of the level: counted, and handed to the step when it matches
   the patterns. path holds the level's prefix (prefixLength characters)
   and, when it fits, the name, which is copied first: the status line may
   be path itself. */
static void HandOnFile(char *path, size_t prefixLength, const char *name, bool fits) {
  resourceCounts.filesSeen++;
  if (!fits) {
    /* Only a part of the name is shown; the folder tells which. */
    path[prefixLength] = '\0';
    ReportFailedPath(walkReport, path, PATH_TOO_LONG_TEXT);
    return;
  }
  if (!MatchExtension(name)) return;
  char kept[SYSTEM_NAME_MAX + 1];
  size_t nameLength = strnlen(name, SYSTEM_NAME_MAX);
  memcpy(kept, name, nameLength);
  kept[nameLength] = '\0';
  SetDlgItemTextA(walkReport, IDC_REPORT_STATUS, path);
  /* Built afresh after the status line: the receiver may change it. */
  memcpy(path + prefixLength, kept, nameLength + 1);
  SendMessageA(GetParent(walkReport), walkFileMessage, (WPARAM)walkReport, (LPARAM)path);
}

void WalkDirectory(const char *prefix) {
  size_t prefixLength = strlen(prefix);
  /* The pattern needs prefix + "*.*". A level's buffer is on the heap: a
     tree as deep as the system's paths allow would not fit the stack with
     a path buffer in every frame. */
  if (prefixLength + 3 >= SYSTEM_PATH_SIZE) {
    ReportFailedPath(walkReport, prefix, PATH_TOO_LONG_TEXT);
    return;
  }
  char *path = (char *)malloc(SYSTEM_PATH_SIZE);
  if (path == nullptr) {
    ReportUnlisted(prefix, ERROR_NOT_ENOUGH_MEMORY);
    return;
  }
  memcpy(path, prefix, prefixLength);
  memcpy(path + prefixLength, "*.*", 4);

  /* The level is listed whole before its first file is handed on: the
     steps create and delete entries in this very folder (a container
     beside each plain file, the plain file beside each container), and a
     listing that went on meanwhile could meet the run's own outputs and
     hand them on again, as a system that lists in name order does. */
  WalkListing listing = {nullptr, 0, 0, nullptr, nullptr, 0};
  DWORD listingCode = ListLevel(path, &listing);
  size_t index = 0;
  for (; index < listing.count && !Stopped(); index++) {
    PumpPendingMessage();
    if (Stopped()) break;
    const char *name = listing.names + listing.nameStarts[index];
    size_t nameLength = strlen(name);
    DWORD attributes = listing.attributes[index];
    bool fits = prefixLength + nameLength + 1 < SYSTEM_PATH_SIZE;
    if (fits) memcpy(path + prefixLength, name, nameLength + 1);
    if (name[0] == '.' || (attributes & FILE_ATTRIBUTE_SYSTEM)) {
      /* passed over: "." and "..", dot names, system entries; but the
         partial outputs that an interrupted run left are removed, and a
         file it was deleting is put back and taken as the file it is */
      if (fits && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) &&
          RemoveLeftoverPartial(walkReport, path))
        HandOnFile(path, prefixLength, path + prefixLength, true);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (recurseSubdirs == 1 && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (fits) {
          path[prefixLength + nameLength] = WALK_SEPARATOR;
          path[prefixLength + nameLength + 1] = '\0';
          WalkDirectory(path);
        } else {
          path[prefixLength] = '\0';
          ReportFailedPath(walkReport, path, PATH_TOO_LONG_TEXT);
        }
      }
    } else {
      HandOnFile(path, prefixLength, name, fits);
    }
  }
  /* A listing that ended on an error is reported where it broke off: after
     the entries it gave. */
  if (index == listing.count && listingCode != ERROR_SUCCESS) {
    path[prefixLength] = '\0';
    ReportUnlisted(path, listingCode);
  }
  FreeListing(&listing);
  free(path);
}

void WalkResource(HWND report, UINT fileMessage, const char *prefix) {
  walkAbort = 0;
  walkInProgress = 1;
  HWND outerReport = walkReport;
  UINT outerMessage = walkFileMessage;
  walkReport = report;
  walkFileMessage = fileMessage;
  WalkDirectory(prefix);
  walkReport = outerReport;
  walkFileMessage = outerMessage;
  walkInProgress = 0;
}
