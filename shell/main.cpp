/* main.cpp -- program entry: start-up, the main window class, the message loop */
#include <windows.h>

#include "cipher/progress.h"

static const char mainClassName[] = "KOLVAR";

static HBRUSH dialogBrush;

/* The hidden main window only carries the watch timer; closing it ends the
   message loop. */
static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

static bool RegisterMainClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "ICON_2");
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = dialogBrush;
  windowClass.lpszMenuName = "";
  windowClass.lpszClassName = mainClassName;
  return RegisterClassA(&windowClass) != 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  ResetProgressGlobals();
  dialogBrush = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
  if (!RegisterMainClass(instance)) return 0;
  /* The toolbar and the watch timer come next; until then the program
     registers its class and ends as a program without arguments does. */
  UnregisterClassA(mainClassName, instance);
  return 0;
}
