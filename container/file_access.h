/* file_access.h -- file operations on numeric handles, outcome in lastFileError */
#ifndef KOLV_CONTAINER_FILE_ACCESS_H
#define KOLV_CONTAINER_FILE_ACCESS_H

#include <stdint.h>

#include "platform/file_system.h"

/* Modes of FileOpen: the access styles of the system's OpenFile. */
#define OPEN_READ 0
#define OPEN_WRITE 1
#define OPEN_READWRITE 2
#define OPEN_DELETE 4

/* A file handle: the system's own (platform/file_system.h), -1 for
   failure. Win32 handles do not fit in 16 bits, so it is not one. */
typedef intptr_t FileHandle;

/* The calling thread's own (each worker of a parallel run has its own):
   0 after a successful operation, else the DOS error code of the failed one
   (2 file not found, 3 path not found, 5 access denied, 39 insufficient
   disk space, ...); -5 after a stopped container write. Every helper but
   FileAtEnd overwrites it. */
extern thread_local int16_t lastFileError;

/* Mode 4 deletes name (the result only tells success: a positive value or
   -1). Other modes open name with that access, creating it empty when it
   is missing and the mode asks for write access; an existing file keeps its
   contents and length. Returns the handle or -1. */
FileHandle FileOpen(const char *name, uint8_t mode);

/* Opens name with the access of mode (OPEN_READ, OPEN_WRITE or
   OPEN_READWRITE) only when it exists: a missing file fails with 2 and is
   not created. Returns the handle or -1; lastFileError as FileOpen. */
FileHandle FileOpenExisting(const char *name, uint8_t mode);

/* Creates name empty (an existing file is emptied first) and opens it for
   reading and writing. Returns the handle or -1; lastFileError as FileOpen. */
FileHandle FileCreate(const char *name);

/* True when the position is at the end of the file. Does not touch
   lastFileError, except that when the position or size cannot be asked for
   it answers true and sets lastFileError, so loops that run until the end
   always end. */
bool FileAtEnd(FileHandle handle);

/* Moves the position to the end and returns it: the file's size, 64-bit
   (the format is a sequence of chunks, so a container has no size limit of
   its own). On failure lastFileError is set and the result is -1. */
int64_t FileLength(FileHandle handle);

/* Reads up to count bytes at the position; returns the number read, 0 at the
   end. On failure lastFileError holds the error code and the result is that
   same code, not a count. */
uint16_t FileRead(FileHandle handle, void *buffer, uint16_t count);

/* Writes count bytes at the position. A write that stores fewer bytes (a
   full disk) sets lastFileError to 39 unless the system gave a code. A count
   of 0 writes nothing but cuts (or extends) the file at the position, as the
   system's write of 0 bytes does. */
void FileWrite(FileHandle handle, const void *buffer, uint16_t count);

void FileClose(FileHandle handle);

/* Moves the position to that offset from the start. */
void FileSeek(FileHandle handle, int64_t position);

/* Creates name as a new file, readable and writable by its owner only, and
   opens it for reading and writing: the partial outputs of the runs. An
   existing entry of that name (a link included) fails with 80 and is left
   as it is. */
FileHandle FileCreatePrivate(const char *name);

/* Hands what was written to the disk and waits for it. */
void FileFlush(FileHandle handle);

/* True when an entry of that name exists, of any kind (a file, a folder, a
   link, even a dangling one). lastFileError := 0 when the answer is sure;
   when it cannot be told (a folder on the way that cannot be searched) the
   answer is true, so that nothing is written over what might be there, and
   lastFileError holds the code. */
bool FileExists(const char *name);

/* Renames from to to, never replacing: an existing to fails with 80 and
   both stay. lastFileError := 0 or the code. */
void FileRename(const char *from, const char *to);

/* Renames from to to, replacing a file named to in one step (see
   SystemRenameOver): for files the program owns whole. lastFileError := 0
   or the code. */
void FileReplace(const char *from, const char *to);

/* Makes the folder entries beside name (a rename, a creation, a deletion
   there) durable. lastFileError := 0 or the code. */
void FileFlushFolder(const char *name);

/* Gives `to` the permission bits (POSIX) and the modification time of
   `from`; after the last write to `to`. lastFileError := 0 or the code. */
void FileCopyAttributes(FileHandle from, FileHandle to);

#endif
