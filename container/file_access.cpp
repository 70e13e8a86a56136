/* file_access.cpp -- file operations on numeric handles, outcome in lastFileError */
#include "container/file_access.h"

#include <stdio.h>
#include <string.h>

/* The handles are the platform layer's SystemFile values and its codes are
   already the DOS ones, so this module only keeps the outcome and the
   habits of the old calls (a 16-bit count, a write of 0 bytes that cuts the
   file). Paths go to the system as given: their length is bounded by the
   system alone. */

thread_local int16_t lastFileError = 0;

static FileHandle OpenAs(const char *name, uint8_t mode, int disposition) {
  SystemFile file;
  /* The access styles are the two low bits; sharing bits above them have
     no meaning here: the system's share modes let everything through. */
  lastFileError = SystemOpen(name, mode & 3, disposition, &file);
  return lastFileError == 0 ? (FileHandle)file : -1;
}

FileHandle FileOpen(const char *name, uint8_t mode) {
  /* There is no access style 4, so the bit can only mean delete, whatever
     sharing bits come with it. */
  if (mode & OPEN_DELETE) {
    lastFileError = SystemDelete(name);
    return lastFileError == 0 ? 1 : -1;
  }
  return OpenAs(name, mode, (mode & 3) == OPEN_READ ? SYSTEM_OPEN_EXISTING : SYSTEM_OPEN_ALWAYS);
}

FileHandle FileOpenExisting(const char *name, uint8_t mode) {
  return OpenAs(name, mode, SYSTEM_OPEN_EXISTING);
}

FileHandle FileCreate(const char *name) {
  return OpenAs(name, OPEN_READWRITE, SYSTEM_CREATE_EMPTY);
}

FileHandle FileCreatePrivate(const char *name) {
  return OpenAs(name, OPEN_READWRITE, SYSTEM_CREATE_PRIVATE);
}

bool FileAtEnd(FileHandle handle) {
  /* The system has no input-status query for a file; the position is
     compared with the size, and the position put back. A position past the
     end reads nothing either, so it counts as at the end. */
  int64_t position, size;
  int16_t code = SystemSeek(handle, 0, SYSTEM_SEEK_CURRENT, &position);
  if (code == 0) code = SystemSeek(handle, 0, SYSTEM_SEEK_END, &size);
  if (code == 0) code = SystemSeek(handle, position, SYSTEM_SEEK_BEGIN, nullptr);
  if (code != 0) {
    lastFileError = code;
    return true;
  }
  return position >= size;
}

int64_t FileLength(FileHandle handle) {
  int64_t size;
  lastFileError = SystemSeek(handle, 0, SYSTEM_SEEK_END, &size);
  return lastFileError == 0 ? size : -1;
}

uint16_t FileRead(FileHandle handle, void *buffer, uint16_t count) {
  uint32_t done;
  lastFileError = SystemRead(handle, buffer, count, &done);
  return lastFileError == 0 ? (uint16_t)done : (uint16_t)lastFileError;
}

void FileWrite(FileHandle handle, const void *buffer, uint16_t count) {
  lastFileError = count == 0 ? SystemSetEnd(handle) : SystemWrite(handle, buffer, count);
}

void FileClose(FileHandle handle) {
  lastFileError = SystemClose(handle);
}

void FileSeek(FileHandle handle, int64_t position) {
  lastFileError = SystemSeek(handle, position, SYSTEM_SEEK_BEGIN, nullptr);
}

void FileFlush(FileHandle handle) {
  lastFileError = SystemFlush(handle);
}

bool FileExists(const char *name) {
  int kind;
  lastFileError = SystemPathKind(name, &kind);
  /* When it cannot be told, something may be there. */
  return lastFileError != 0 || kind != SYSTEM_KIND_NONE;
}

void FileRename(const char *from, const char *to) {
  lastFileError = SystemRenameNew(from, to);
}

void FileReplace(const char *from, const char *to) {
  lastFileError = SystemRenameOver(from, to);
}

void FileFlushFolder(const char *name) {
  lastFileError = SystemFlushFolderOf(name);
}

void FileCopyAttributes(FileHandle from, FileHandle to) {
  lastFileError = SystemCopyAttributes(from, to);
}
