/* file_system_windows.cpp -- the system's file and folder calls on Win32, with DOS codes */
#include "platform/file_system.h"

#include "platform/fault_seam.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

static_assert(SYSTEM_PATH_SIZE == MAX_PATH, "SYSTEM_PATH_SIZE is the system's MAX_PATH");

/* The descriptor of an owner-only file, and the buffers it points into. */
struct PrivateSecurity {
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } token;
  union {
    ACL acl;
    BYTE bytes[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
  } list;
};

/* Fills *security for CreateFile: an access list of one entry, everything
   a data file has but execution for the user of the process's token, and
   protected, so that the folder's inheritable entries (Administrators,
   SYSTEM, a shared folder's Everyone) are not merged in. The owner may
   always read and change the list of its own file, so no other entry is
   needed for the program to use, rename or delete it; SYSTEM and
   Administrators get no entry, as root gets no bit of a POSIX 0600 file.
   Wine gives the new Unix file the bits it derives from this list (the
   user's entry becomes the owner's bits and the group's, less the
   umask). False with the system's code in GetLastError. */
static bool MakePrivateSecurity(PrivateSecurity *security) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  BOOL got = GetTokenInformation(token, TokenUser, security->token.bytes,
                                 sizeof security->token.bytes, &size);
  DWORD code = GetLastError();
  CloseHandle(token);
  if (!got) {
    SetLastError(code);
    return false;
  }
  PSID user = security->token.user.User.Sid;
  if (!InitializeAcl(&security->list.acl, sizeof security->list.bytes, ACL_REVISION) ||
      !AddAccessAllowedAce(&security->list.acl, ACL_REVISION, FILE_ALL_ACCESS & ~FILE_EXECUTE,
                           user) ||
      !InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&security->descriptor, TRUE, &security->list.acl, FALSE) ||
      !SetSecurityDescriptorControl(&security->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return false;
  security->attributes.nLength = sizeof security->attributes;
  security->attributes.lpSecurityDescriptor = &security->descriptor;
  security->attributes.bInheritHandle = FALSE;
  return true;
}

bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

static int16_t LastFailure(void);

int16_t SystemCurrentFolder(char *folder, size_t size) {
  if (size > 0) folder[0] = '\0';
  if (size < 2) return 206;
  DWORD length = GetCurrentDirectoryA((DWORD)(size - 1), folder);
  if (length == 0) return LastFailure();
  if (length >= size - 1) {
    folder[0] = '\0';
    return 206;
  }
  if (folder[length - 1] != '\\' && folder[length - 1] != '/') {
    folder[length] = '\\';
    folder[length + 1] = '\0';
  }
  return 0;
}

/* Win32 codes that mean a DOS condition under another number. Everything
   else above the DOS range has no text for the user and becomes 31,
   general failure; a code in the DOS range is kept as it is. */
static const struct {
  DWORD win32;
  int16_t dos;
  // clang-format off
} win32Codes[] = {
  /* Win32 reuses 14 for "not enough storage"; in DOS 14 is reserved. */
  {ERROR_OUTOFMEMORY, 8},
  /* What WriteFile says on a full disk; 39 is the DOS code for it. */
  {ERROR_DISK_FULL, 39},
  /* Names and paths that the system cannot use: DOS said 3. */
  {ERROR_BUFFER_OVERFLOW, 3},
  {ERROR_INVALID_NAME, 3},
  {ERROR_BAD_PATHNAME, 3},
  {ERROR_FILENAME_EXCED_RANGE, 3},
  {ERROR_CANT_RESOLVE_FILENAME, 3},
  /* A folder where a file name was expected. */
  {ERROR_DIRECTORY, 3},
  /* A seek before the start of the file. */
  {ERROR_NEGATIVE_SEEK, 25},
  /* What CreateFile and MoveFileEx say of a name that is taken. */
  {ERROR_ALREADY_EXISTS, 80},
  {ERROR_FILE_EXISTS, 80},
  /* A file whose deletion is pending stays until its last handle closes;
     it can be neither opened nor made again meanwhile. */
  {ERROR_DELETE_PENDING, 5},
  {ERROR_PRIVILEGE_NOT_HELD, 5},
};
// clang-format on

/* The DOS code of a failed call. A failure never reads as success: a
   missing code becomes 31, general failure. */
static int16_t FailureCode(DWORD code) {
  for (const auto &row : win32Codes)
    if (row.win32 == code) return row.dos;
  if (code == 0 || code > 104) return 31;
  return (int16_t)code;
}

static int16_t LastFailure(void) {
  return FailureCode(GetLastError());
}

/* SYSTEM_FILE_NONE is INVALID_HANDLE_VALUE, which the calls take for the
   current process: CloseHandle would even succeed on it. */
static bool NoFile(SystemFile file) {
  return file == SYSTEM_FILE_NONE;
}

int16_t SystemOpen(const char *path, int access, int disposition, SystemFile *file) {
  *file = SYSTEM_FILE_NONE;
  DWORD desired;
  switch (access) {
    case SYSTEM_ACCESS_READ:
      desired = GENERIC_READ;
      break;
    case SYSTEM_ACCESS_WRITE:
      desired = GENERIC_WRITE;
      break;
    case SYSTEM_ACCESS_READWRITE:
      desired = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      return 87;
  }
  DWORD how;
  switch (disposition) {
    case SYSTEM_OPEN_EXISTING:
      how = OPEN_EXISTING;
      break;
    case SYSTEM_OPEN_ALWAYS:
      how = OPEN_ALWAYS;
      break;
    case SYSTEM_CREATE_EMPTY:
      how = CREATE_ALWAYS;
      break;
    /* Owner-only by a descriptor of our own (MakePrivateSecurity), not by
     the folder's inherited list, which a shared folder makes open to
     others. CREATE_NEW refuses a name that is taken, a link included. */
    case SYSTEM_CREATE_PRIVATE:
      how = CREATE_NEW;
      break;
    case SYSTEM_CREATE_PARTIAL:
      how = CREATE_NEW;
      break;
    default:
      return 87;
  }
  /* Sharing as POSIX has it: nothing of the program's own, nor another
     program reading along, is locked out; deleting or renaming an open
     file works too. */
  DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  /* A partial output is held against deletion while it is written: a
     sweep's DeleteFile then fails with a sharing violation. Its own handle
     has the right to delete, and so to rename it into place itself. */
  if (disposition == SYSTEM_CREATE_PARTIAL) {
    sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    desired |= DELETE;
  }
  PrivateSecurity security;
  SECURITY_ATTRIBUTES *attributes = nullptr;
  if (disposition == SYSTEM_CREATE_PRIVATE || disposition == SYSTEM_CREATE_PARTIAL) {
    if (!MakePrivateSecurity(&security)) return LastFailure();
    attributes = &security.attributes;
  }
  HANDLE handle =
      CreateFileA(path, desired, sharing, attributes, how, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  *file = (SystemFile)handle;
  return 0;
}

int16_t SystemRead(SystemFile file, void *buffer, uint32_t count, uint32_t *done) {
  *done = 0;
  if (NoFile(file)) return 6;
  DWORD got = 0;
  if (!ReadFile((HANDLE)file, buffer, count, &got, nullptr)) return LastFailure();
  *done = got;
  return 0;
}

int16_t SystemReadAt(SystemFile file, void *buffer, uint32_t count, int64_t offset,
                     uint32_t *done) {
  *done = 0;
  if (NoFile(file)) return 6;
  /* On a handle opened without FILE_FLAG_OVERLAPPED the read still waits,
     and starts at the offset given here. */
  OVERLAPPED at = {};
  at.Offset = (DWORD)((uint64_t)offset & 0xFFFFFFFFu);
  at.OffsetHigh = (DWORD)((uint64_t)offset >> 32);
  DWORD got = 0;
  if (!ReadFile((HANDLE)file, buffer, count, &got, &at)) {
    /* Reading at or past the end is no failure, as with pread. */
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return LastFailure();
  }
  *done = got;
  return 0;
}

static int16_t WriteAll(SystemFile file, const void *buffer, uint32_t count) {
  if (NoFile(file)) return 6;
  const char *bytes = (const char *)buffer;
  while (count > 0) {
    /* Wine, like POSIX, stores what fits on a nearly full disk and reports
       success; the next write names the cause. */
    DWORD done = 0;
    if (!WriteFile((HANDLE)file, bytes, count, &done, nullptr)) return LastFailure();
    if (done == 0) return 39;
    bytes += done;
    count -= done;
  }
  return 0;
}

int16_t SystemWrite(SystemFile file, const void *buffer, uint32_t count) {
  int16_t code = WriteAll(file, buffer, count);
  FAULT_POINT();
  return code;
}

int16_t SystemSeek(SystemFile file, int64_t offset, int origin, int64_t *position) {
  if (NoFile(file)) return 6;
  if (origin != SYSTEM_SEEK_BEGIN && origin != SYSTEM_SEEK_CURRENT && origin != SYSTEM_SEEK_END)
    return 87;
  /* The origins are FILE_BEGIN, FILE_CURRENT and FILE_END by number. */
  LARGE_INTEGER move, now;
  move.QuadPart = offset;
  if (!SetFilePointerEx((HANDLE)file, move, &now, (DWORD)origin)) return LastFailure();
  if (position != nullptr) *position = now.QuadPart;
  return 0;
}

int16_t SystemSetEnd(SystemFile file) {
  if (NoFile(file)) return 6;
  return SetEndOfFile((HANDLE)file) ? 0 : LastFailure();
}

int16_t SystemFlush(SystemFile file) {
  int16_t code = NoFile(file) ? 6 : FlushFileBuffers((HANDLE)file) ? 0 : LastFailure();
  FAULT_POINT();
  return code;
}

int16_t SystemClose(SystemFile file) {
  if (NoFile(file)) return 6;
  return CloseHandle((HANDLE)file) ? 0 : LastFailure();
}

int16_t SystemDelete(const char *path) {
  int16_t code = DeleteFileA(path) ? 0 : LastFailure();
  FAULT_POINT();
  return code;
}

int16_t SystemRenameNew(const char *from, const char *to) {
  /* Without MOVEFILE_REPLACE_EXISTING a taken name fails; without
     MOVEFILE_COPY_ALLOWED nothing is copied across volumes, so the move is
     one change of the folder entries, and written through before the call
     returns. */
  int16_t code = MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) ? 0 : LastFailure();
  FAULT_POINT();
  return code;
}

int16_t SystemRenameOver(const char *from, const char *to) {
  int16_t code =
      MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : LastFailure();
  FAULT_POINT();
  return code;
}

/* Renames the file through its own handle, which keeps holding it: no
   sweep can take it between its last write and its final name. False when
   the system does not rename this way (the caller then falls back). */
static bool RenameByHandle(HANDLE file, const char *to, bool replace, int16_t *code) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(to, sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return false;
  WCHAR wide[MAX_PATH];
  int characters = MultiByteToWideChar(CP_ACP, 0, full, -1, wide, MAX_PATH);
  if (characters <= 0) return false;
  size_t size = sizeof(FILE_RENAME_INFO) + (size_t)characters * sizeof(WCHAR);
  FILE_RENAME_INFO *info = (FILE_RENAME_INFO *)calloc(1, size);
  if (info == nullptr) return false;
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = (DWORD)((characters - 1) * sizeof(WCHAR));
  memcpy(info->FileName, wide, (size_t)characters * sizeof(WCHAR));
  BOOL renamed = SetFileInformationByHandle(file, FileRenameInfo, info, (DWORD)size);
  DWORD failure = renamed ? 0 : GetLastError();
  free(info);
  if (failure == ERROR_INVALID_PARAMETER || failure == ERROR_NOT_SUPPORTED ||
      failure == ERROR_CALL_NOT_IMPLEMENTED || failure == ERROR_INVALID_FUNCTION)
    return false;
  *code = renamed ? 0 : FailureCode(failure);
  return true;
}

int16_t SystemCommitRename(SystemFile file, const char *from, const char *to, bool replace) {
  if (NoFile(file)) return 6;
  int16_t code = 0;
  if (RenameByHandle((HANDLE)file, to, replace, &code)) {
    FAULT_POINT();
    CloseHandle((HANDLE)file);
    return code;
  }
  /* The handle's own share mode refuses a rename by name as it refuses
     any deletion, so it is closed first; a sweep that removed the file in
     that moment leaves the rename to fail, never a wrong file in place. */
  CloseHandle((HANDLE)file);
  return replace ? SystemRenameOver(from, to) : SystemRenameNew(from, to);
}

int16_t SystemRemoveIfUnheld(const char *path, bool *removed) {
  *removed = false;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : FailureCode(code);
  }
  if (attributes &
      (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return 0;
  BOOL gone = DeleteFileA(path);
  DWORD code = gone ? 0 : GetLastError();
  /* A partial that got the read-only attribute of its input before a
     crash: no user's file, so the attribute is no reason to keep it. */
  if (!gone && code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    gone = DeleteFileA(path);
    code = gone ? 0 : GetLastError();
  }
  FAULT_POINT();
  if (gone) {
    *removed = true;
    return 0;
  }
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_FILE_NOT_FOUND) return 0;
  return FailureCode(code);
}

static void IdentityOf(const BY_HANDLE_FILE_INFORMATION *info, SystemFileIdentity *identity);

int16_t SystemDeleteIfUnchanged(const char *path, const SystemFileIdentity *identity) {
  /* Held with the right to delete and sharing nothing: while this handle
     is open nobody can rename a new version over the name, delete it or
     write to it, so what is tested is what is deleted; a file another
     program has open is refused (32, a sharing violation) and stays. */
  HANDLE file = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD failure = GetLastError();
    if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND)
      return SYSTEM_FILE_CHANGED;
    return FailureCode(failure);
  }
  BY_HANDLE_FILE_INFORMATION info;
  int16_t code = GetFileInformationByHandle(file, &info) ? 0 : LastFailure();
  if (code == 0) {
    SystemFileIdentity now;
    IdentityOf(&info, &now);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      code = 5;
    else if (!SystemFileUnchanged(identity, &now))
      code = SYSTEM_FILE_CHANGED;
  }
  if (code == 0) {
    /* A read-only file is refused here, as DeleteFile refuses it. */
    FILE_DISPOSITION_INFO disposition = {TRUE};
    code = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)
               ? 0
               : LastFailure();
  }
  CloseHandle(file);
  if (code == 0) FAULT_POINT();
  return code;
}

int16_t SystemPutBackIfUnheld(const char *from, const char *to, bool *moved) {
  *moved = false;
  int16_t code = SystemRenameNew(from, to);
  if (code == 0) *moved = true;
  return code == 2 ? 0 : code;
}

static void IdentityOf(const BY_HANDLE_FILE_INFORMATION *info, SystemFileIdentity *identity) {
  identity->volume = info->dwVolumeSerialNumber;
  identity->number = ((uint64_t)info->nFileIndexHigh << 32) | info->nFileIndexLow;
  identity->size = (int64_t)(((uint64_t)info->nFileSizeHigh << 32) | info->nFileSizeLow);
  identity->modified = (int64_t)(((uint64_t)info->ftLastWriteTime.dwHighDateTime << 32) |
                                 info->ftLastWriteTime.dwLowDateTime);
}

int16_t SystemIdentifyFile(SystemFile file, SystemFileIdentity *identity) {
  if (NoFile(file)) return 6;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle((HANDLE)file, &info)) return LastFailure();
  IdentityOf(&info, identity);
  return 0;
}

int16_t SystemIdentifyPath(const char *path, SystemFileIdentity *identity) {
  /* No access asked: only the file's information is read, and no writer's
     share mode can refuse that. */
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastFailure();
  BY_HANDLE_FILE_INFORMATION info;
  int16_t code = GetFileInformationByHandle(handle, &info) ? 0 : LastFailure();
  CloseHandle(handle);
  if (code == 0) IdentityOf(&info, identity);
  return code;
}

int16_t SystemIdentifyStandardStream(int stream, SystemFileIdentity *identity) {
  if (stream != 1 && stream != 2) return 6;
  HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK)
    return 6;
  return SystemIdentifyFile((SystemFile)handle, identity);
}

int16_t SystemWriteTarget(const char *path, char *target, size_t size) {
  /* The files the program writes through are its own, not links. */
  if (strlen(path) >= size) return 206;
  strcpy(target, path);
  return 0;
}

int16_t SystemFlushFolderOf(const char *) {
  /* NTFS journals its folder entries, and the renames are written
     through. */
  FAULT_POINT();
  return 0;
}

int16_t SystemCopyAttributes(SystemFile from, SystemFile to) {
  if (NoFile(from) || NoFile(to)) return 6;
  /* Windows has no permission bits, and the read-only attribute must not
     come along: the output is written to and renamed after this. */
  FILETIME written;
  if (!GetFileTime((HANDLE)from, nullptr, nullptr, &written)) return LastFailure();
  return SetFileTime((HANDLE)to, nullptr, nullptr, &written) ? 0 : LastFailure();
}

int16_t SystemPathKind(const char *path, int *kind) {
  *kind = SYSTEM_KIND_NONE;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return 0;
    return FailureCode(code);
  }
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    *kind = SYSTEM_KIND_OTHER;
  else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    *kind = SYSTEM_KIND_FOLDER;
  else
    *kind = SYSTEM_KIND_FILE;
  return 0;
}

uint32_t SystemProcessId(void) {
  return GetCurrentProcessId();
}
