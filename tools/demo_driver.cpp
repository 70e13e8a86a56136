/* demo_driver.cpp -- drives the headless demo from outside the program, as a user would */
/* Usage:
     demo_driver wait-visible CAPTION TIMEOUT_MS   exit 0 once a visible top-level
                                                   window has that caption
     demo_driver activate CAPTION                  bring that window to the front
     demo_driver close CAPTION                     post WM_CLOSE to it
   Exit 1 when the window is not there (in time). */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HWND FindVisibleWindow(const char *caption) {
  HWND window = FindWindowA(nullptr, caption);
  return (window != nullptr && IsWindowVisible(window)) ? window : nullptr;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: demo_driver wait-visible|activate|close CAPTION [TIMEOUT_MS]\n");
    return 2;
  }
  const char *command = argv[1];
  const char *caption = argv[2];
  if (strcmp(command, "wait-visible") == 0) {
    DWORD timeout = argc > 3 ? (DWORD)strtoul(argv[3], nullptr, 10) : 10000;
    DWORD start = GetTickCount();
    while (FindVisibleWindow(caption) == nullptr) {
      if (GetTickCount() - start > timeout) {
        fprintf(stderr, "demo_driver: no visible window \"%s\" after %lu ms\n", caption,
                (unsigned long)timeout);
        return 1;
      }
      Sleep(50);
    }
    return 0;
  }
  HWND window = FindWindowA(nullptr, caption);
  if (window == nullptr) {
    fprintf(stderr, "demo_driver: no window \"%s\"\n", caption);
    return 1;
  }
  if (strcmp(command, "activate") == 0) {
    SetForegroundWindow(window);
    return 0;
  }
  if (strcmp(command, "close") == 0) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return 0;
  }
  fprintf(stderr, "demo_driver: unknown command %s\n", command);
  return 2;
}
