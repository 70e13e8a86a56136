/* file_system_posix.h -- the errno table of the POSIX platform layer, for the stand-in too */
#ifndef KOLV_PLATFORM_POSIX_FILE_SYSTEM_POSIX_H
#define KOLV_PLATFORM_POSIX_FILE_SYSTEM_POSIX_H

#include <stdint.h>

/* The DOS code of a failed POSIX call, from the one table that
   platform/file_system.h promises. path is the name the call was given, or
   null for a call on a descriptor: with it, ENOENT tells a missing folder
   on the way (3) from a missing file (2), as Windows does. reading says the
   call was a read, since DOS told read faults from write faults. */
int16_t SystemErrnoCode(int error, const char *path, bool reading);

#endif
