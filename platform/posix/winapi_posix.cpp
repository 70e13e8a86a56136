/* winapi_posix.cpp -- the POSIX stand-in: message queue, stand-in windows, clock, folders */
#include "platform/posix/winapi_posix.h"

#include "platform/file_system.h"
#include "platform/posix/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <vector>

// Implements window, message, memory-block, last-error and folder-listing calls inside the
// process. Windows are heap records whose addresses serve as handles, kept in a list that IsWindow
// searches. PostMessageA queues a message, PeekMessageA copies it out, and DispatchMessageA passes
// it to the window's procedure through SendMessageA. The window list, queue and last error are
// thread-local, so a window made on one thread does not exist for another. A listing runs from
// FindFirstFileA through FindNextFileA to FindClose, and its handle owns an open directory until
// then.
struct StandInWindow {
  WNDPROC procedure;
  HWND parent;
  int controlId;
};

/* One thread, one queue, as the program runs. */
static thread_local std::deque<MSG> messageQueue;
// Kept in creation order, so GetDlgItem returns the earliest-made child when two share a control
// id.
static thread_local std::vector<HWND> liveWindows;

DWORD GetTickCount(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Computed in 64 bits and then cut to the low 32: 4294968 seconds is 4294968000 ms, returned as
  // 704.
  uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
  return (DWORD)ms;
}

BOOL IsWindow(HWND window) {
  // Only the pointer's value is compared, nothing is read through it, so a handle may be tested
  // after its window was deleted.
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
  // The procedure runs while the window is still listed and its children still exist, so it can
  // look them up during WM_DESTROY.
  if (window->procedure != nullptr) window->procedure(window, WM_DESTROY, 0, 0);
  /* Children go with their parent, as on Windows. */
  std::vector<HWND> children;
  // The children are gathered first because each nested DestroyWindow erases from liveWindows,
  // which would invalidate this loop's iterators.
  for (HWND other : liveWindows)
    if (other->parent == window) children.push_back(other);
  for (HWND child : children) DestroyWindow(child);
  liveWindows.erase(std::remove(liveWindows.begin(), liveWindows.end(), window), liveWindows.end());
  // Done after the last procedure call, so that messages posted to this window during its own or
  // its children's WM_DESTROY are dropped too. Thread messages, whose window is null, stay queued.
  messageQueue.erase(std::remove_if(messageQueue.begin(), messageQueue.end(),
                                    [window](const MSG &m) { return m.hwnd == window; }),
                     messageQueue.end());
  delete window;
  return TRUE;
}

HWND GetParent(HWND window) {
  return IsWindow(window) ? window->parent : nullptr;
}

// Searches direct children only, not grandchildren. A null dialog matches windows made without a
// parent.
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
  // Without this case a range of 0 to 0 would match WM_NULL alone. Otherwise both ends count:
  // 0x0400 to 0x0400 takes WM_USER and skips WM_DESTROY.
  if (first == 0 && last == 0) return true;
  return msg.message >= first && msg.message <= last;
}

BOOL PeekMessageA(MSG *msg, HWND window, UINT first, UINT last, UINT remove) {
  for (auto it = messageQueue.begin(); it != messageQueue.end(); ++it) {
    if (!MessageMatches(*it, window, first, last)) continue;
    *msg = *it;
    // The message must be copied out before the erase, which invalidates the iterator; the loop
    // cannot go on after it. Without PM_REMOVE the same message is found again by the next
    // matching call.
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
  // Null for a movable block of 0 bytes, whose handle is still non-null.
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
  // A fixed block of 0 bytes gets one byte, since malloc(0) may return null and would then read as
  // a failure. A movable one skips the allocation.
  if (bytes != 0 || !(flags & GMEM_MOVEABLE)) {
    block->memory =
        (flags & GMEM_ZEROINIT) ? calloc(bytes ? bytes : 1, 1) : malloc(bytes ? bytes : 1);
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
  // An empty block is no error: the last error is left alone and no lock is counted, so there is
  // nothing to unlock.
  if (memory->memory == nullptr) return nullptr;
  ++memory->locks;
  return memory->memory;
}

BOOL GlobalUnlock(HGLOBAL memory) {
  // Testing for 0 before the decrement keeps the unsigned count from wrapping to its maximum.
  if (memory == nullptr || memory->locks == 0) {
    SetLastError(memory == nullptr ? ERROR_INVALID_HANDLE : ERROR_NOT_LOCKED);
    return FALSE;
  }
  // After two locks, the first unlock goes from 2 to 1 and returns TRUE, the second reaches 0 and
  // returns FALSE with last error 0, and a third returns FALSE with 158.
  if (--memory->locks != 0) return TRUE;
  SetLastError(0);
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  // The memory goes first because its address is stored in the record freed next. The lock count
  // is not consulted.
  free(memory->memory);
  free(memory);
  return nullptr;
}

/* ---- The last error */

static thread_local DWORD lastError;

DWORD GetLastError(void) {
  return lastError;
}

void SetLastError(DWORD code) {
  lastError = code;
}

/* ---- Directory listing, attributes and renaming */

struct StandInFind {
  DIR *directory;
  char folder[SYSTEM_PATH_SIZE];
};

/* The attributes of the entry name of the open folder by the rule of the
   header; false when it cannot be looked at. Relative to the folder, so
   that an entry whose full path is longer than the system takes is still
   seen (and a walk can say so) rather than passed over. */
static bool AttributesOf(const struct stat &status, const char *name, DWORD *attributes,
                         uint64_t *size);

static bool EntryAttributes(DIR *folder, const char *name, DWORD *attributes, uint64_t *size) {
  struct stat status;
  if (fstatat(dirfd(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return AttributesOf(status, name, attributes, size);
}

static bool AttributesOf(const struct stat &status, const char *name, DWORD *attributes,
                         uint64_t *size) {
  DWORD result;
  if (S_ISDIR(status.st_mode))
    result = FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(status.st_mode))
    result = FILE_ATTRIBUTE_ARCHIVE | ((status.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : 0);
  else
    result = FILE_ATTRIBUTE_SYSTEM;
  // Tests the name alone, so "." and ".." come out as hidden folders, 0x12.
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
    // The name must fit with its NUL, so at most 259 bytes; a longer one is passed over, not cut.
    if (nameLength >= sizeof data->cFileName) continue;
    DWORD attributes;
    uint64_t size;
    if (!EntryAttributes(find->directory, entry->d_name, &attributes, &size)) continue;
    // Clears the times and the alternate name, which are not filled in and would otherwise keep
    // values from the previous entry.
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = attributes;
    // A file of 5 GiB, 0x140000000 bytes, gives high 1 and low 0x40000000.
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
    // The code is worked out before the delete, which might change errno.
    DWORD code = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                     : SystemErrnoCode(errno, nullptr, false);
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
  // Only the last part decides HIDDEN: "a/.b" is hidden, ".a/b" is not.
  const char *last = slash == nullptr ? name : slash + 1;
  DWORD attributes;
  uint64_t size;
  struct stat status;
  if (lstat(name, &status) != 0 || !AttributesOf(status, last, &attributes, &size)) {
    SetLastError(SystemErrnoCode(errno, name, false));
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
  // Looking at the source first lets a missing one be reported against its own name; a failure of
  // the rename below is reported against the target.
  if (lstat(from, &status) != 0) {
    SetLastError(SystemErrnoCode(errno, from, false));
    return FALSE;
  }
  // lstat does not follow links, so a link that points nowhere still counts as a taken name.
  if (lstat(to, &status) == 0) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    // Needed because POSIX rename would let a folder replace an empty folder.
    if (S_ISDIR(status.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (rename(from, to) != 0) {
    SetLastError(SystemErrnoCode(errno, to, false));
    return FALSE;
  }
  return TRUE;
}

/* ---- Case of ANSI texts */

LPSTR CharLowerA(LPSTR text) {
  // Read as unsigned, since with a signed char the bytes from 0x80 up would be negative and miss
  // the ranges below.
  for (unsigned char *p = (unsigned char *)text; *p != 0; p++) {
    unsigned char c = *p;
    // For example 0xC4 becomes 0xE4 and 0x8A becomes 0x9A, while 0xD7 stays as it is.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
      *p = (unsigned char)(c + 0x20);
    else if (c == 0x8A || c == 0x8C || c == 0x8E)
      *p = (unsigned char)(c + 0x10);
    else if (c == 0x9F)
      *p = 0xFF;
  }
  return text;
}

/* ---- Window texts and list lines */

BOOL SetDlgItemTextA(HWND dialog, int controlId, LPCSTR text) {
  HWND control = GetDlgItem(dialog, controlId);
  if (control == nullptr) return FALSE;
  // The call is direct, so text need only last until it returns. The procedure's own result is
  // discarded.
  SendMessageA(control, WM_SETTEXT, 0, (LPARAM)text);
  return TRUE;
}

LRESULT SendDlgItemMessageA(HWND dialog, int controlId, UINT message, WPARAM wParam,
                            LPARAM lParam) {
  HWND control = GetDlgItem(dialog, controlId);
  if (control == nullptr) return 0;
  return SendMessageA(control, message, wParam, lParam);
}
