/* winapi_posix.cpp -- the POSIX stand-in: message queue, stand-in windows, clock, files */
#include "platform/posix/winapi_posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

struct StandInWindow {
  WNDPROC procedure;
  HWND parent;
  int controlId;
};

/* One thread, one queue, as the program runs. */
static std::deque<MSG> messageQueue;
static std::vector<HWND> liveWindows;

DWORD GetTickCount(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
  return (DWORD)ms;
}

BOOL IsWindow(HWND window) {
  return window != nullptr &&
         std::find(liveWindows.begin(), liveWindows.end(), window) != liveWindows.end();
}

HWND CreateStandInWindow(WNDPROC procedure, HWND parent, int controlId) {
  HWND window = new StandInWindow{procedure, parent, controlId};
  liveWindows.push_back(window);
  return window;
}

BOOL DestroyWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  if (window->procedure != nullptr) window->procedure(window, WM_DESTROY, 0, 0);
  /* Children go with their parent, as on Windows. */
  std::vector<HWND> children;
  for (HWND other : liveWindows)
    if (other->parent == window) children.push_back(other);
  for (HWND child : children) DestroyWindow(child);
  liveWindows.erase(std::remove(liveWindows.begin(), liveWindows.end(), window),
                    liveWindows.end());
  messageQueue.erase(std::remove_if(messageQueue.begin(), messageQueue.end(),
                                    [window](const MSG &m) { return m.hwnd == window; }),
                     messageQueue.end());
  delete window;
  return TRUE;
}

HWND GetParent(HWND window) {
  return IsWindow(window) ? window->parent : nullptr;
}

HWND GetDlgItem(HWND dialog, int controlId) {
  for (HWND window : liveWindows)
    if (window->parent == dialog && window->controlId == controlId) return window;
  return nullptr;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(window) || window->procedure == nullptr) return 0;
  return window->procedure(window, message, wParam, lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != nullptr && !IsWindow(window)) return FALSE;
  MSG msg = {};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  messageQueue.push_back(msg);
  return TRUE;
}

static bool MessageMatches(const MSG &msg, HWND window, UINT first, UINT last) {
  if (window != nullptr && msg.hwnd != window) return false;
  if (first == 0 && last == 0) return true;
  return msg.message >= first && msg.message <= last;
}

BOOL PeekMessageA(MSG *msg, HWND window, UINT first, UINT last, UINT remove) {
  for (auto it = messageQueue.begin(); it != messageQueue.end(); ++it) {
    if (!MessageMatches(*it, window, first, last)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) messageQueue.erase(it);
    return TRUE;
  }
  return FALSE;
}

LRESULT DispatchMessageA(const MSG *msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

/* ---- Global memory */

struct StandInGlobal {
  void *memory;
  unsigned locks;
};

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  HGLOBAL block = (HGLOBAL)malloc(sizeof(StandInGlobal));
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->locks = 0;
  block->memory = nullptr;
  if (bytes != 0 || !(flags & GMEM_MOVEABLE)) {
    block->memory = (flags & GMEM_ZEROINIT) ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
    if (block->memory == nullptr) {
      free(block);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  return block;
}

LPVOID GlobalLock(HGLOBAL memory) {
  if (memory == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (memory->memory == nullptr) return nullptr;
  ++memory->locks;
  return memory->memory;
}

BOOL GlobalUnlock(HGLOBAL memory) {
  if (memory == nullptr || memory->locks == 0) {
    SetLastError(memory == nullptr ? ERROR_INVALID_HANDLE : ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--memory->locks != 0) return TRUE;
  SetLastError(0);
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  free(memory->memory);
  free(memory);
  return nullptr;
}

/* ---- Files */

static DWORD lastError;

DWORD GetLastError(void) {
  return lastError;
}

void SetLastError(DWORD code) {
  lastError = code;
}

/* The one table from errno to the Win32 (and so DOS) codes, for errors that
   the call itself does not interpret first. Windows has no errno; each row
   gives the code Windows (as far as Wine shows it) reports for the same
   condition, or the nearest DOS code where Windows has one beyond 104. An
   errno not listed becomes 31, general failure. */
static const struct {
  int error;
  DWORD code;
  DWORD readCode; /* when the failing call was a read, if that differs */
} errnoCodes[] = {
  /* 3 instead when a folder on the way is missing: see ErrnoCode. */
  {ENOENT, ERROR_FILE_NOT_FOUND, 0},
  {ENOTDIR, ERROR_PATH_NOT_FOUND, 0},
  /* A name part over NAME_MAX; Windows would say 123 (invalid name), which
     DOS does not know, and DOS answered a path it could not use with 3. */
  {ENAMETOOLONG, ERROR_PATH_NOT_FOUND, 0},
  /* A loop of symbolic links: a path that cannot be followed. */
  {ELOOP, ERROR_PATH_NOT_FOUND, 0},
  {EMFILE, ERROR_TOO_MANY_OPEN_FILES, 0},
  {ENFILE, ERROR_TOO_MANY_OPEN_FILES, 0},
  {EACCES, ERROR_ACCESS_DENIED, 0},
  /* Immutable files (chattr +i) among others. */
  {EPERM, ERROR_ACCESS_DENIED, 0},
  /* A read-only mount: Wine reports 5 for writes there, not 19. */
  {EROFS, ERROR_ACCESS_DENIED, 0},
  /* Windows refuses to open a folder as a file with 5. */
  {EISDIR, ERROR_ACCESS_DENIED, 0},
  /* A running program or a busy file: what Windows reports as a sharing
     violation. */
  {ETXTBSY, ERROR_SHARING_VIOLATION, 0},
  {EBUSY, ERROR_SHARING_VIOLATION, 0},
  {EBADF, ERROR_INVALID_HANDLE, 0},
  {ENOMEM, ERROR_NOT_ENOUGH_MEMORY, 0},
  {ENOSPC, ERROR_HANDLE_DISK_FULL, 0},
  {EDQUOT, ERROR_HANDLE_DISK_FULL, 0},
  /* The file cannot grow any more: to the program, as to DOS, no space. */
  {EFBIG, ERROR_HANDLE_DISK_FULL, 0},
  {EEXIST, ERROR_FILE_EXISTS, 0},
  /* A failing device: DOS told write faults from read faults. */
  {EIO, ERROR_WRITE_FAULT, ERROR_READ_FAULT},
  {EINVAL, ERROR_INVALID_PARAMETER, 0},
};

/* The folder part of path ("." for a bare name) exists as a folder. */
static bool ParentFolderExists(const char *path) {
  const char *slash = strrchr(path, '/');
  if (slash == nullptr) return true;
  char parent[OFS_MAXPATHNAME];
  size_t length = slash == path ? 1 : (size_t)(slash - path);
  if (length >= sizeof parent) return false;
  memcpy(parent, path, length);
  parent[length] = '\0';
  struct stat status;
  return stat(parent, &status) == 0 && S_ISDIR(status.st_mode);
}

/* path is the name the failing call was given, or null for calls on a
   handle. */
static DWORD ErrnoCode(int error, const char *path, bool reading) {
  /* POSIX says ENOENT both for a missing file and for a missing folder on
     the way; Windows tells them apart. */
  if (error == ENOENT && path != nullptr && !ParentFolderExists(path))
    return ERROR_PATH_NOT_FOUND;
  for (const auto &row : errnoCodes)
    if (row.error == error) return reading && row.readCode != 0 ? row.readCode : row.code;
  return ERROR_GEN_FAILURE;
}

/* Failures of read, write and ftruncate on a handle. POSIX says EBADF both
   for a handle that is not open and for one opened without that access;
   Windows says 6 for the first and 5 for the second. */
static DWORD TransferErrorCode(int error, HFILE file, bool reading) {
  if (error == EBADF && fcntl(file, F_GETFL) != -1) return ERROR_ACCESS_DENIED;
  return ErrnoCode(error, nullptr, reading);
}

static HFILE FailOpen(LPOFSTRUCT ofs, DWORD code) {
  ofs->nErrCode = (WORD)code;
  SetLastError(code);
  return HFILE_ERROR;
}

/* Windows stores the full path and refuses what does not fit. The path is
   not normalised ("..", "//" stay), which only matters for the length. */
static bool StoreFullPath(const char *name, CHAR path[OFS_MAXPATHNAME]) {
  size_t nameLength = strlen(name);
  if (name[0] == '/') {
    if (nameLength >= OFS_MAXPATHNAME) return false;
    memcpy(path, name, nameLength + 1);
    return true;
  }
  if (getcwd(path, OFS_MAXPATHNAME) == nullptr) return false;
  size_t folderLength = strlen(path);
  if (folderLength + 1 + nameLength >= OFS_MAXPATHNAME) return false;
  path[folderLength] = '/';
  memcpy(path + folderLength + 1, name, nameLength + 1);
  return true;
}

HFILE OpenFile(LPCSTR name, LPOFSTRUCT ofs, UINT style) {
  if (ofs == nullptr) return HFILE_ERROR;
  ofs->cBytes = sizeof(OFSTRUCT);
  ofs->nErrCode = 0;
  if (name == nullptr) return FailOpen(ofs, ERROR_INVALID_PARAMETER);
  if (!StoreFullPath(name, ofs->szPathName)) {
    ofs->szPathName[0] = '\0';
    return FailOpen(ofs, ERROR_INVALID_DATA);
  }
  const char *path = ofs->szPathName;

  int flags = O_CLOEXEC;
  switch (style & 3) {
  case OF_WRITE: flags |= O_WRONLY; break;
  case OF_READWRITE: flags |= O_RDWR; break;
  default: flags |= O_RDONLY; break;
  }

  int fd;
  if (style & OF_CREATE) {
    do fd = open(path, flags | O_CREAT | O_TRUNC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return FailOpen(ofs, ErrnoCode(errno, path, false));
  } else {
    /* Windows looks the name up first (SearchPath), and a name it cannot
       find is "file not found" whatever part of it is missing. */
    if (style & OF_DELETE) {
      struct stat status;
      if (lstat(path, &status) != 0)
        return FailOpen(ofs, errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                                 : ErrnoCode(errno, path, false));
      /* Windows deletes neither folders nor read-only files, whoever asks;
         Wine takes a file without write bits as read-only. */
      if (S_ISDIR(status.st_mode) || (!S_ISLNK(status.st_mode) && (status.st_mode & 0222) == 0))
        return FailOpen(ofs, ERROR_ACCESS_DENIED);
      if (unlink(path) != 0) return FailOpen(ofs, ErrnoCode(errno, path, false));
      return TRUE;
    }
    do fd = open(path, flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
      return FailOpen(ofs, errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                               : ErrnoCode(errno, path, false));
  }
  /* POSIX opens a folder for reading; Windows does not open it as a file. */
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(fd);
    return FailOpen(ofs, ERROR_ACCESS_DENIED);
  }
  if (style & OF_EXIST) {
    close(fd);
    return TRUE;
  }
  return fd;
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
  ssize_t done;
  do done = read(file, buffer, count);
  while (done < 0 && errno == EINTR);
  if (done < 0) {
    SetLastError(TransferErrorCode(errno, file, true));
    return (UINT)HFILE_ERROR;
  }
  return (UINT)done;
}

UINT _lwrite(HFILE file, LPCCH buffer, UINT count) {
  if (count == 0) {
    int flags = fcntl(file, F_GETFL);
    if (flags == -1) {
      SetLastError(ERROR_INVALID_HANDLE);
      return (UINT)HFILE_ERROR;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return (UINT)HFILE_ERROR;
    }
    off_t position = lseek(file, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file, position) != 0) {
      SetLastError(TransferErrorCode(errno, file, false));
      return (UINT)HFILE_ERROR;
    }
    return 0;
  }
  /* One write, as Windows makes one: on a nearly full disk it stores what
     fits and returns that count without an error; the next write fails. */
  ssize_t done;
  do done = write(file, buffer, count);
  while (done < 0 && errno == EINTR);
  if (done < 0) {
    SetLastError(TransferErrorCode(errno, file, false));
    return (UINT)HFILE_ERROR;
  }
  return (UINT)done;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
  int whence;
  switch (origin) {
  case FILE_BEGIN: whence = SEEK_SET; break;
  case FILE_CURRENT: whence = SEEK_CUR; break;
  case FILE_END: whence = SEEK_END; break;
  default: SetLastError(ERROR_INVALID_PARAMETER); return HFILE_ERROR;
  }
  off_t position = lseek(file, offset, whence);
  if (position < 0) {
    /* With a valid origin, lseek says EINVAL only for a position before
       the start. */
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoCode(errno, nullptr, false));
    return HFILE_ERROR;
  }
  /* Windows returns the low 32 bits of a larger position. */
  return (LONG)(DWORD)position;
}

HFILE _lclose(HFILE file) {
  if (close(file) != 0) {
    SetLastError(ErrnoCode(errno, nullptr, false));
    return HFILE_ERROR;
  }
  return 0;
}

/* ---- Directory listing, attributes and renaming */

struct StandInFind {
  DIR *directory;
  char folder[MAX_PATH];
};

/* The attributes of the entry at path by the rule of the header; false
   when it cannot be looked at. */
static bool EntryAttributes(const char *path, const char *name, DWORD *attributes,
                            uint64_t *size) {
  struct stat status;
  if (lstat(path, &status) != 0) return false;
  DWORD result;
  if (S_ISDIR(status.st_mode))
    result = FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(status.st_mode))
    result = FILE_ATTRIBUTE_ARCHIVE | ((status.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0);
  else
    result = FILE_ATTRIBUTE_SYSTEM;
  if (name[0] == '.') result |= FILE_ATTRIBUTE_HIDDEN;
  *attributes = result;
  *size = S_ISREG(status.st_mode) ? (uint64_t)status.st_size : 0;
  return true;
}

/* Fills data from the next entry that can still be looked at (one removed
   since the listing began is passed over, as Windows does not list it). */
static bool NextFindEntry(StandInFind *find, LPWIN32_FIND_DATAA data) {
  for (;;) {
    errno = 0;
    struct dirent *entry = readdir(find->directory);
    if (entry == nullptr) return false;
    size_t nameLength = strlen(entry->d_name);
    if (nameLength >= sizeof data->cFileName) continue;
    char path[MAX_PATH + sizeof data->cFileName];
    snprintf(path, sizeof path, "%s%s", find->folder, entry->d_name);
    DWORD attributes;
    uint64_t size;
    if (!EntryAttributes(path, entry->d_name, &attributes, &size)) continue;
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = attributes;
    data->nFileSizeHigh = (DWORD)(size >> 32);
    data->nFileSizeLow = (DWORD)size;
    memcpy(data->cFileName, entry->d_name, nameLength + 1);
    return true;
  }
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const char *slash = strrchr(pattern, '/');
  const char *last = slash == nullptr ? pattern : slash + 1;
  if (strcmp(last, "*") != 0 && strcmp(last, "*.*") != 0) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  StandInFind *find = new StandInFind;
  size_t folderLength = (size_t)(last - pattern);
  if (folderLength >= sizeof find->folder) {
    delete find;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  memcpy(find->folder, pattern, folderLength);
  find->folder[folderLength] = '\0';
  find->directory = opendir(folderLength == 0 ? "." : find->folder);
  if (find->directory == nullptr) {
    DWORD code = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                     : ErrnoCode(errno, nullptr, false);
    delete find;
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  if (!NextFindEntry(find, data)) {
    closedir(find->directory);
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return find;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE || data == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!NextFindEntry((StandInFind *)find, data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  StandInFind *state = (StandInFind *)find;
  closedir(state->directory);
  delete state;
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const char *slash = strrchr(name, '/');
  const char *last = slash == nullptr ? name : slash + 1;
  DWORD attributes;
  uint64_t size;
  if (!EntryAttributes(name, last, &attributes, &size)) {
    SetLastError(ErrnoCode(errno, name, false));
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (from == nullptr || to == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat status;
  if (lstat(from, &status) != 0) {
    SetLastError(ErrnoCode(errno, from, false));
    return FALSE;
  }
  if (lstat(to, &status) == 0) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (S_ISDIR(status.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (rename(from, to) != 0) {
    SetLastError(ErrnoCode(errno, to, false));
    return FALSE;
  }
  return TRUE;
}

/* ---- Window texts and list lines */

BOOL SetDlgItemTextA(HWND dialog, int controlId, LPCSTR text) {
  HWND control = GetDlgItem(dialog, controlId);
  if (control == nullptr) return FALSE;
  SendMessageA(control, WM_SETTEXT, 0, (LPARAM)text);
  return TRUE;
}

LRESULT SendDlgItemMessageA(HWND dialog, int controlId, UINT message, WPARAM wParam,
                            LPARAM lParam) {
  HWND control = GetDlgItem(dialog, controlId);
  if (control == nullptr) return 0;
  return SendMessageA(control, message, wParam, lParam);
}
