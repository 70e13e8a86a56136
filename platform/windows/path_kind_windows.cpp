/* path_kind_windows.cpp -- what a path that a user names stands for, on Win32 */
#include "platform/path_kind.h"

#include <windows.h>

bool SystemIsFolderFollowingLinks(const char *path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDriveSeparator(char c) {
  return c == ':';
}
