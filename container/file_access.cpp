/* file_access.cpp -- file operations on numeric handles, outcome in lastFileError */
#include "container/file_access.h"

#include "platform/winapi.h"

/* The handles are OpenFile's HFILE values; the calls are the Win32 forms of
   the DOS file services (_lread, _lwrite, _llseek, _lclose), so the errors
   come back as Win32 codes, which from 1 to 104 are the DOS codes.

   OpenFile keeps the full path in OFSTRUCT.szPathName, OFS_MAXPATHNAME (128)
   bytes: a name whose full path has 128 characters or more is refused with
   13, whatever the file system allows. The program's own paths live in
   128-byte buffers, so it cannot name such a file anyway. A name without a
   folder is also searched for in the Windows folders and along PATH, as
   OpenFile does; the program always passes full paths. */

int16_t lastFileError = 0;

/* Win32 codes that mean a DOS condition under another number. Everything
   else above the DOS range has no text for the user and becomes 31,
   general failure; a code in the DOS range is kept as it is. */
static const struct {
  DWORD win32;
  int16_t dos;
} win32Codes[] = {
  /* Win32 reuses 14 for "not enough storage"; in DOS 14 is reserved. */
  {ERROR_OUTOFMEMORY, 8},
  /* What WriteFile says on a full disk; 39 is the DOS code for it. */
  {ERROR_DISK_FULL, 39},
  {ERROR_INVALID_NAME, 3},
  /* A seek before the start of the file. */
  {ERROR_NEGATIVE_SEEK, 25},
  {ERROR_BAD_PATHNAME, 3},
  {ERROR_ALREADY_EXISTS, 80},
  {ERROR_FILENAME_EXCED_RANGE, 3},
  /* A folder where a file name was expected. */
  {ERROR_DIRECTORY, 3},
};

/* The DOS code of a failed call. A failure never reads as success: a
   missing code becomes 31, general failure. */
static int16_t FailureCode(DWORD code) {
  for (const auto &row : win32Codes)
    if (row.win32 == code) return row.dos;
  if (code == 0 || code > 104) return 31;
  return (int16_t)code;
}

FileHandle FileOpen(const char *name, uint8_t mode) {
  OFSTRUCT status = {};
  HFILE result;
  /* OpenFile has no style 4 (its access styles are the two low bits), so
     the bit can only mean delete, whatever sharing bits come with it. */
  if (mode & OPEN_DELETE) {
    result = OpenFile(name, &status, OF_DELETE);
  } else {
    OFSTRUCT probe = {};
    bool missing = OpenFile(name, &probe, OF_EXIST) == HFILE_ERROR &&
                   probe.nErrCode == ERROR_FILE_NOT_FOUND;
    /* OF_CREATE empties an existing file, so it is used only for a file that
       is certainly missing: a probe that fails for another reason (a file
       that cannot be read, a sharing conflict) must not cost its contents. */
    if (missing && (mode & 3) != 0)
      result = OpenFile(name, &status, OF_CREATE | mode);
    else
      result = OpenFile(name, &status, mode);
  }
  lastFileError = result == HFILE_ERROR ? FailureCode(status.nErrCode) : 0;
  return result;
}

FileHandle FileOpenExisting(const char *name, uint8_t mode) {
  OFSTRUCT status = {};
  HFILE result = OpenFile(name, &status, mode & 3);
  lastFileError = result == HFILE_ERROR ? FailureCode(status.nErrCode) : 0;
  return result;
}

FileHandle FileCreate(const char *name) {
  OFSTRUCT status = {};
  HFILE result = OpenFile(name, &status, OF_CREATE | OF_READWRITE);
  lastFileError = result == HFILE_ERROR ? FailureCode(status.nErrCode) : 0;
  return result;
}

bool FileAtEnd(FileHandle handle) {
  /* Win32 has no input-status query for a file; the position is compared
     with the size, and the position put back. A position past the end reads
     nothing either, so it counts as at the end. */
  LONG position = _llseek(handle, 0, FILE_CURRENT);
  if (position == HFILE_ERROR) {
    lastFileError = FailureCode(GetLastError());
    return true;
  }
  LONG size = _llseek(handle, 0, FILE_END);
  if (size == HFILE_ERROR) {
    lastFileError = FailureCode(GetLastError());
    return true;
  }
  if (_llseek(handle, position, FILE_BEGIN) == HFILE_ERROR) {
    lastFileError = FailureCode(GetLastError());
    return true;
  }
  return position >= size;
}

int32_t FileLength(FileHandle handle) {
  LONG size = _llseek(handle, 0, FILE_END);
  lastFileError = size == HFILE_ERROR ? FailureCode(GetLastError()) : 0;
  return size;
}

uint16_t FileRead(FileHandle handle, void *buffer, uint16_t count) {
  UINT done = _lread(handle, buffer, count);
  if (done == (UINT)HFILE_ERROR) {
    lastFileError = FailureCode(GetLastError());
    return (uint16_t)lastFileError;
  }
  lastFileError = 0;
  return (uint16_t)done;
}

void FileWrite(FileHandle handle, const void *buffer, uint16_t count) {
  UINT done = _lwrite(handle, (LPCCH)buffer, count);
  if (done == (UINT)HFILE_ERROR)
    lastFileError = FailureCode(GetLastError());
  else if (done < count)
    /* The system stored what fitted and reports success; the caller must
       still learn that the disk is full. */
    lastFileError = 39;
  else
    lastFileError = 0;
}

void FileClose(FileHandle handle) {
  lastFileError = _lclose(handle) == HFILE_ERROR ? FailureCode(GetLastError()) : 0;
}

void FileSeek(FileHandle handle, int32_t position) {
  lastFileError = _llseek(handle, position, FILE_BEGIN) == HFILE_ERROR
                      ? FailureCode(GetLastError())
                      : 0;
}
