/* path_kind.h -- what a path that a user names stands for: a folder behind a link, a drive */
#ifndef KOLV_PLATFORM_PATH_KIND_H
#define KOLV_PLATFORM_PATH_KIND_H

/* The POSIX form in platform/posix/, the Win32 form in platform/windows/.
   A walk takes what is on disk as it stands (SystemPathKind in
   platform/file_system.h); a name typed by a user means what it points to. */

/* True when path names a folder, a last symbolic link followed (stat on
   POSIX; on Windows a link to a folder carries the folder attribute
   itself). False for anything else, and when path cannot be looked at. */
bool SystemIsFolderFollowingLinks(const char *path);

/* True for the colon that ends a drive ("C:") on Windows, which may end a
   folder's name as given just as a separator does; always false on POSIX,
   where a colon is a character of a name. */
bool IsDriveSeparator(char c);

#endif
