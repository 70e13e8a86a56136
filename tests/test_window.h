/* test_window.h -- a window whose procedure a test supplies, on both backends */
#ifndef KOLV_TESTS_TEST_WINDOW_H
#define KOLV_TESTS_TEST_WINDOW_H

#include "platform/winapi.h"

/* Natively a stand-in window; on Windows a real message-only window whose
   messages from WM_USER on go to `procedure` (the rest to the default
   procedure). Posted messages reach it through the thread's queue on both.
   The caller destroys it with DestroyTestWindow. */
HWND CreateTestWindow(WNDPROC procedure);
void DestroyTestWindow(HWND window);

/* Removes every message waiting in the thread's queue without dispatching. */
void DrainMessageQueue(void);

#endif
