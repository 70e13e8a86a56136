/* file_system.h -- the system's file and folder calls, with DOS codes, in one place */
#ifndef KOLV_PLATFORM_FILE_SYSTEM_H
#define KOLV_PLATFORM_FILE_SYSTEM_H

#include <stddef.h>
#include <stdint.h>

/* Every call returns 0 on success or the DOS code of the failure (2 file
   not found, 3 path not found, 5 access denied, 39 insufficient disk space,
   80 file exists, ...): Win32 codes 1 to 104 are the DOS codes of the same
   numbers, and errno is translated by one table. A failure never reads as
   success: a code the table does not know becomes 31, general failure.

   This is the one module that names the operating system for files: the
   POSIX form in platform/posix/, the Win32 form in platform/windows/. */

/* The longest path the system takes, its terminating NUL included:
   PATH_MAX on POSIX, MAX_PATH on Windows. Buffers that hold paths in the
   runs have this size. */
#ifdef _WIN32
#define SYSTEM_PATH_SIZE 260
#else
#define SYSTEM_PATH_SIZE 4096
#endif
/* The longest name of one folder entry. */
#define SYSTEM_NAME_MAX 255

/* A separator between the parts of a path: '/' on POSIX; '\\' and '/' on
   Windows. The one place that decides it. */
bool IsPathSeparator(char c);

/* The current folder as a full path ending in its separator, ready for a
   name to be appended. 0, or the code when it cannot be told or does not
   fit size bytes (206, the DOS "name too long"). */
int16_t SystemCurrentFolder(char *folder, size_t size);

/* An open file; SYSTEM_FILE_NONE is none. */
typedef intptr_t SystemFile;
#define SYSTEM_FILE_NONE ((SystemFile)-1)

/* Access: read, write, or both. */
#define SYSTEM_ACCESS_READ 0
#define SYSTEM_ACCESS_WRITE 1
#define SYSTEM_ACCESS_READWRITE 2

/* What to do about the name:
   - SYSTEM_OPEN_EXISTING: a missing file fails with 2 (3 for a missing
     folder on the way);
   - SYSTEM_OPEN_ALWAYS: create it empty when missing, else open it with its
     contents and length;
   - SYSTEM_CREATE_EMPTY: create it, or empty an existing file;
   - SYSTEM_CREATE_PRIVATE: create a new file, readable and writable by its
     owner only (0600 on POSIX); an existing entry of that name, a symbolic
     link included, fails with 80 and is not touched.
   - SYSTEM_CREATE_PARTIAL: as SYSTEM_CREATE_PRIVATE, and the handle holds
     the file against removal until it is closed: an exclusive lock on
     POSIX (flock, which belongs to the open file, not to the process), a
     share mode that refuses deletion on Windows. SystemRemoveIfUnheld
     removes such a file only once no handle holds it; SystemCommitRename
     gives it its final name through the handle. On a POSIX file system
     that keeps no locks the file is made all the same, unheld.
   A folder cannot be opened as a file (5). On POSIX a symbolic link as the
   last part is followed for the first three, as the system's open does. */
#define SYSTEM_OPEN_EXISTING 0
#define SYSTEM_OPEN_ALWAYS 1
#define SYSTEM_CREATE_EMPTY 2
#define SYSTEM_CREATE_PRIVATE 3
#define SYSTEM_CREATE_PARTIAL 4

int16_t SystemOpen(const char *path, int access, int disposition, SystemFile *file);

/* Reads up to count bytes at the position; *done is the number read, 0 at
   the end. */
int16_t SystemRead(SystemFile file, void *buffer, uint32_t count, uint32_t *done);

/* Reads up to count bytes at offset, whatever the position, as several
   threads reading one file need; *done as for SystemRead. On POSIX the
   position stays; on Windows it may move, so a file read this way is not
   read by position meanwhile. */
int16_t SystemReadAt(SystemFile file, void *buffer, uint32_t count, int64_t offset, uint32_t *done);

/* Writes all count bytes at the position, retrying short writes; a write
   the system cuts short without a code (a full disk) gives 39. */
int16_t SystemWrite(SystemFile file, const void *buffer, uint32_t count);

/* Origins of SystemSeek, as the system's. */
#define SYSTEM_SEEK_BEGIN 0
#define SYSTEM_SEEK_CURRENT 1
#define SYSTEM_SEEK_END 2

/* Moves the position and stores the new one in *position (may be null). A
   position before the start fails with 25 and leaves it unchanged. */
int16_t SystemSeek(SystemFile file, int64_t offset, int origin, int64_t *position);

/* Cuts (or extends) the file to the position. */
int16_t SystemSetEnd(SystemFile file);

/* Hands everything written to the disk (fsync, FlushFileBuffers) and waits
   for it. */
int16_t SystemFlush(SystemFile file);

int16_t SystemClose(SystemFile file);

/* Deletes a file. A file without any write permission bit counts as
   read-only and is refused with 5, even for root, as under Windows; a
   folder is refused with 5. */
int16_t SystemDelete(const char *path);

/* Gives the file from the name to, in the same folder or file system,
   never replacing anything: an existing entry named to fails with 80 and
   both stay as they were. Atomic where the system offers it (renameat2
   RENAME_NOREPLACE, else a hard link and an unlink, on POSIX; MoveFileEx
   without replacing, written through, on Windows). */
int16_t SystemRenameNew(const char *from, const char *to);

/* Gives the file from the name to, replacing a file of that name in one
   step: whoever opens to afterwards finds the old file or the new one,
   never neither (rename on POSIX; MoveFileEx replacing, written through,
   on Windows). For files the program owns whole, such as the password
   database, never for a user's file. */
int16_t SystemRenameOver(const char *from, const char *to);

/* Makes the entries of the folder that holds path (the text up to its last
   separator; the current folder without one) durable, so that a rename or
   a creation there survives a crash of the system (fsync of the folder on
   POSIX; nothing on Windows, whose file systems journal their entries and
   where SystemRenameNew writes through). */
int16_t SystemFlushFolderOf(const char *path);

/* Gives the open file `to` the permission bits (POSIX) and the
   modification time of the open file `from`. Called after the last write
   to `to`, since a write sets its time again, and before it takes its
   final name, so that no file ever stands under that name without them. */
int16_t SystemCopyAttributes(SystemFile from, SystemFile to);

/* Gives the file open as `file` (made with SYSTEM_CREATE_PARTIAL, under
   the name from) the name to, in the same folder or file system: without
   replacing anything (an existing `to` fails with 80), as SystemRenameNew,
   or replacing a file of that name in one step, as SystemRenameOver. The
   handle is closed in every case (after the rename on POSIX, where the
   hold lasts through it; before it on Windows, whose share mode would
   refuse it). */
int16_t SystemCommitRename(SystemFile file, const char *from, const char *to, bool replace);

/* Removes the file at path when no handle made with SYSTEM_CREATE_PARTIAL
   holds it any more, whatever its permission bits or read-only attribute:
   0 with *removed true when it is gone, 0 with *removed false when a
   writer still holds it (nothing is changed then), or the code of a
   failure. A name that no longer means a regular file is left alone. */
int16_t SystemRemoveIfUnheld(const char *path, bool *removed);

/* SystemDeleteIfUnchanged's result when the name no longer means the file
   as it was (or names nothing). */
#define SYSTEM_FILE_CHANGED (-6)

struct SystemFileIdentity;

/* Deletes the file at path only when it is the file of identity, of the
   same size and time (SystemFileUnchanged), so that a file saved anew
   under the name, or written to, in the meantime is never the one
   deleted. The test and the deletion are one step for any writer: on
   Windows the file is opened so that nobody can replace or delete it,
   tested through that handle and deleted through it; on POSIX it is first
   renamed aside to ASIDE_PREFIX + a number + "-" + its name in its own
   folder, held there, tested, and unlinked, or renamed back when it
   differs. A crash in between leaves the aside file, which
   SystemPutBackIfUnheld restores. A file that another program has open
   (and could still write to) is refused with 32 and stays: on Windows by
   the share mode, on POSIX where a write lease can be had (the file's
   owner, or root). A read-only file or a folder is refused with 5, as
   SystemDelete refuses it. 0, SYSTEM_FILE_CHANGED, or the code. */
int16_t SystemDeleteIfUnchanged(const char *path, const struct SystemFileIdentity *identity);

/* The aside names of SystemDeleteIfUnchanged: ASIDE_PREFIX, the process
   id, "-", a number, "-", the file's own name. */
#define ASIDE_PREFIX ".kolvar-deleting-"

/* Renames the aside file at `from` back to `to` (its own name), without
   replacing anything, when no deletion holds it now: 0 with *moved true
   when it is back, 0 with *moved false when a deletion holds it or it is
   gone, 80 when `to` exists (both stay), or the code. Windows sets nothing
   aside, and there it only renames. */
int16_t SystemPutBackIfUnheld(const char *from, const char *to, bool *moved);

/* What makes a file the one that was opened: the volume and the file's
   number on it (st_dev and st_ino; the volume serial number and file
   index), and what a writer changes, the size and the modification time. */
struct SystemFileIdentity {
  uint64_t volume;
  uint64_t number;
  int64_t size;
  int64_t modified; /* in the system's own unit, compared only for equality */
};

/* The identity of an open file, or of the file a path names (a last
   symbolic link followed, as SystemOpen follows it). 0 or the code; 2 or
   3 when the path names nothing. */
int16_t SystemIdentifyFile(SystemFile file, SystemFileIdentity *identity);
int16_t SystemIdentifyPath(const char *path, SystemFileIdentity *identity);

/* The identity of the file that standard output (1) or standard error (2)
   is written to, when that is a regular file: 0, or 6 for a stream that
   is a terminal, a pipe, or not open. */
int16_t SystemIdentifyStandardStream(int stream, SystemFileIdentity *identity);

/* One file, whatever it holds now. */
static inline bool SystemSameFile(const SystemFileIdentity *a, const SystemFileIdentity *b) {
  return a->volume == b->volume && a->number == b->number;
}

/* One file, of the same size and time: no writer has been at it between
   the two looks that a time stamp of the system would show. */
static inline bool SystemFileUnchanged(const SystemFileIdentity *a, const SystemFileIdentity *b) {
  return SystemSameFile(a, b) && a->size == b->size && a->modified == b->modified;
}

/* The file that writing to path replaces: path itself, or when path is a
   symbolic link the file it leads to (so that a database kept through a
   link is written where the link points, and the link stays). 0, or 206
   when the answer does not fit size bytes. */
int16_t SystemWriteTarget(const char *path, char *target, size_t size);

/* What a name is, without following a last symbolic link. */
#define SYSTEM_KIND_NONE 0 /* nothing of that name (also a missing folder on the way) */
#define SYSTEM_KIND_FILE 1 /* a regular file */
#define SYSTEM_KIND_FOLDER 2
#define SYSTEM_KIND_OTHER 3 /* a link, a device, a pipe, a socket, a reparse point */
/* 0 with *kind set; a failure other than "not there" (5 for a folder that
   cannot be searched) is returned as its code. */
int16_t SystemPathKind(const char *path, int *kind);

/* This process's id, and whether a process of that id runs now (true when
   that cannot be told, so that nothing of a living run is taken for a
   leftover). */
uint32_t SystemProcessId(void);
bool SystemProcessAlive(uint32_t id);

#endif
