/* resource_walker.cpp -- walking a directory resource and handing each accepted file to the run */
#include "operations/resource_walker.h"

#include <stdlib.h>
#include <string.h>

#include "cipher/progress.h"
#include "operations/file_steps.h"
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

  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(path, &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (ListingFailed(code)) ReportUnlisted(prefix, code);
    free(path);
    return;
  }
  bool found = true;
  while (found && !Stopped()) {
    PumpPendingMessage();
    if (Stopped()) break;
    const char *name = entry.cFileName;
    size_t nameLength = strlen(name);
    DWORD attributes = entry.dwFileAttributes;
    bool fits = prefixLength + nameLength + 1 < SYSTEM_PATH_SIZE;
    if (fits) memcpy(path + prefixLength, name, nameLength + 1);
    if (name[0] == '.' || (attributes & FILE_ATTRIBUTE_SYSTEM)) {
      /* passed over: "." and "..", dot names, system entries; but the
         partial outputs that an interrupted run left are removed */
      if (fits && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)))
        RemoveLeftoverPartial(walkReport, path);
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
      resourceCounts.filesSeen++;
      if (!fits) {
        /* Only a part of the name is shown; the folder tells which. */
        path[prefixLength] = '\0';
        ReportFailedPath(walkReport, path, PATH_TOO_LONG_TEXT);
      } else if (MatchExtension(name)) {
        SetDlgItemTextA(walkReport, IDC_REPORT_STATUS, path);
        /* Built afresh after the status line: the receiver may change it. */
        memcpy(path + prefixLength, name, nameLength + 1);
        SendMessageA(GetParent(walkReport), walkFileMessage, (WPARAM)walkReport, (LPARAM)path);
      }
    }
    found = FindNextFileA(find, &entry) != FALSE;
    if (!found) {
      DWORD code = GetLastError();
      if (ListingFailed(code)) {
        path[prefixLength] = '\0';
        ReportUnlisted(path, code);
      }
    }
  }
  FindClose(find);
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
