/* path_kind_posix.cpp -- what a path that a user names stands for, on POSIX */
#include "platform/path_kind.h"

#include <sys/stat.h>

bool SystemIsFolderFollowingLinks(const char *path) {
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsDriveSeparator(char) {
  return false;
}
