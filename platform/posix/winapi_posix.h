/* winapi_posix.h -- stand-in declarations of the Windows calls the core makes */
#ifndef KOLV_PLATFORM_POSIX_WINAPI_POSIX_H
#define KOLV_PLATFORM_POSIX_WINAPI_POSIX_H

#include <stddef.h>
#include <stdint.h>

/* Types with the widths of the x86_64 Windows API. */
typedef int BOOL;
typedef char CHAR;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef struct StandInWindow *HWND;
typedef void *LPVOID;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef const CHAR *LPCCH;

#define TRUE 1
#define FALSE 0
#define CALLBACK

typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_QUIT 0x0012
#define WM_USER 0x0400

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))

/* Milliseconds since an arbitrary start, wrapping at 2^32 like Windows. */
DWORD GetTickCount(void);

/* Calls the window's procedure directly and returns its result; 0 for a
   window that does not exist. */
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* Appends to the one queue of the (single) thread. A null window posts a
   thread message, which DispatchMessageA drops. FALSE for a window that
   does not exist. */
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* Takes the oldest queued message in [first, last] for `window` (0 = any
   window; first = last = 0 = any message); PM_REMOVE removes it. FALSE and
   *msg untouched when none waits. Never blocks. */
BOOL PeekMessageA(MSG *msg, HWND window, UINT first, UINT last, UINT remove);

/* Calls the procedure of msg->hwnd; returns its result. */
LRESULT DispatchMessageA(const MSG *msg);

/* A stand-in window: a procedure with a parent and a control id. Made by
   the stand-in only; tests use it where the Windows build makes a real
   window. The procedure receives no creation messages. */
HWND CreateStandInWindow(WNDPROC procedure, HWND parent, int controlId);
/* Sends WM_DESTROY, forgets the window and drops its queued messages. */
BOOL DestroyWindow(HWND window);
HWND GetParent(HWND window);
HWND GetDlgItem(HWND dialog, int controlId);
BOOL IsWindow(HWND window);

/* ---- Global memory. As Windows: a movable block is reached through
   GlobalLock, which counts its locks; a movable block of 0 bytes is a handle
   without memory, whose lock gives null; GlobalFree returns null on success
   and the handle on failure. Only GMEM_MOVEABLE and GMEM_ZEROINIT are
   honoured, and a fixed block is a handle like a movable one. */

typedef size_t SIZE_T;
typedef struct StandInGlobal *HGLOBAL;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
/* TRUE while the block stays locked; FALSE when its last lock is gone
   (last error 0) or it was not locked (last error 158, not locked). */
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

/* ---- Error codes. Win32 codes, which from 1 to 104 are the DOS codes of
   the same numbers; the files themselves are platform/file_system.h's. */

#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_SUCCESS 0
#define ERROR_INVALID_DATA 13
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_INVALID_NAME 123
#define ERROR_NOT_LOCKED 158
#define ERROR_ALREADY_EXISTS 183

/* The code of the last failed call; calls that succeed leave it alone, as
   on Windows. */
DWORD GetLastError(void);
void SetLastError(DWORD code);

/* ---- Directory listing, attributes and renaming, for the resource walker
   and the file steps. As Windows: the pattern is a folder and a last part
   "*" or "*.*", which both list every entry (the stand-in knows no other
   wildcards and refuses them with 123); "." and ".." are listed as on
   Windows. Attributes map the POSIX kinds: a folder is DIRECTORY; a regular
   file ARCHIVE, plus READONLY without any write permission bit; a name
   beginning with "." is also HIDDEN; anything else (symbolic links, devices,
   pipes, sockets) is SYSTEM, so that a walk follows no link and opens no
   device. */

typedef void *HANDLE;
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define ERROR_NO_MORE_FILES 18

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

/* The first entry, or INVALID_HANDLE_VALUE with the last error: 3 for a
   folder that is missing or not a folder, 2 for one with no entries. Only
   the attributes, the sizes and the name of an entry are filled in. */
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
/* The next entry; FALSE with 18 after the last one. */
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

/* The attributes of a file or folder (by the rule above, without following
   a last symbolic link), or INVALID_FILE_ATTRIBUTES with 2 or 3. */
DWORD GetFileAttributesA(LPCSTR name);

/* Renames a file within its file system. Without MOVEFILE_REPLACE_EXISTING
   an existing target fails with 183 (already exists), as on Windows; with
   it, a file under the target name is replaced in one step (POSIX rename),
   a folder there is not (5). */
#define MOVEFILE_REPLACE_EXISTING 0x00000001
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);

/* ---- Case of ANSI texts */

/* Converts the NUL-terminated text in place to lower case as Windows does
   in the Western code page 1252: A-Z, the accented capitals from 0xC0 to
   0xDE but 0xD7 (the multiplication sign), and 0x8A, 0x8C, 0x8E, 0x9F.
   Returns text. */
LPSTR CharLowerA(LPSTR text);

/* ---- Settings files, with the semantics of Windows profile files
   (profile_posix.cpp): section and key names compared without case,
   values read without surrounding blanks and quotes, the file and the
   section created on a write, CR LF line ends. */

/* Copies the value of key in section, or defaultText when there is none,
   into buffer (at most size - 1 characters and a NUL); returns the number
   of characters copied. */
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR buffer,
                               DWORD size, LPCSTR path);
/* The value of key as a number (sign, decimal or a 0x/0o/0b prefix, up to
   the first other character), or defaultValue when the key is missing or
   empty. */
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR path);
/* Sets key in section to value; a null value removes the key, a null key
   the whole section. FALSE when the file cannot be written. */
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path);

/* ---- Window texts and list lines, routed to the child control. */

#define WM_SETTEXT 0x000C
#define LB_ADDSTRING 0x0180

/* Sends WM_SETTEXT with text to the child controlId of dialog; FALSE when
   there is no such child. */
BOOL SetDlgItemTextA(HWND dialog, int controlId, LPCSTR text);
/* Sends the message to the child controlId of dialog; 0 when there is none. */
LRESULT SendDlgItemMessageA(HWND dialog, int controlId, UINT message, WPARAM wParam, LPARAM lParam);

#endif
