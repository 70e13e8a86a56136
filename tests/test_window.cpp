/* test_window.cpp -- a window whose procedure a test supplies, on both backends */
#include "test_window.h"

#ifdef _WIN32

static const char testClassName[] = "KolvTestWindow";

static LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure = (WNDPROC)GetWindowLongPtrA(window, GWLP_USERDATA);
  // Still null while CreateWindowExA runs, so creation messages take the default path.
  if (procedure != nullptr && message >= WM_USER) return procedure(window, message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateTestWindow(WNDPROC procedure) {
  static bool registered = false;
  // A class name registers once per process; after a failure the flag stays false and the next
  // call tries again.
  if (!registered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = TestWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = testClassName;
    registered = RegisterClassA(&windowClass) != 0;
  }
  HWND window = CreateWindowExA(0, testClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window != nullptr) SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)procedure);
  return window;
}

void DestroyTestWindow(HWND window) {
  DestroyWindow(window);
}

#else

HWND CreateTestWindow(WNDPROC procedure) {
  return CreateStandInWindow(procedure, nullptr, 0);
}

void DestroyTestWindow(HWND window) {
  DestroyWindow(window);
}

#endif

void DrainMessageQueue(void) {
  MSG msg;
  // On Windows the null filter also takes messages posted to the thread itself, WM_QUIT included.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
}
