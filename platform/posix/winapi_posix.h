/* winapi_posix.h -- stand-in declarations of the Windows calls the core makes */
#ifndef KOLV_PLATFORM_POSIX_WINAPI_POSIX_H
#define KOLV_PLATFORM_POSIX_WINAPI_POSIX_H

#include <stdint.h>

/* Types with the widths of the x86_64 Windows API. */
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef struct StandInWindow *HWND;

#define TRUE 1
#define FALSE 0
#define CALLBACK

typedef LRESULT (CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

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

#endif
