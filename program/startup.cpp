/* startup.cpp -- start-up, the hidden main window with the watch timer, shut-down */
#include <string.h>

#include "cipher/progress.h"
#include "operations/window_scan.h"
#include "resources/resource_ids.h"
#include "shell/ctl3d.h"
#include "program/program.h"
#include "shell/shell.h"

char programDir[PROGRAM_PATH_SIZE];
char iniPath[PROGRAM_PATH_SIZE];
HWND mainWindow;
HWND toolbar;
int16_t operationMode;
uint8_t dialogOpening;
HWND watchedWindow;
HWND capturedOwner;
HWND capturedEdit;
uint32_t watchTickCount;
char lastResourceDirectory[RESOURCE_DIRECTORY_SIZE];
HBRUSH dialogBrush;
HBRUSH progressBrush;
HBRUSH windowBrush;
HBRUSH highlightBrush;

static const char mainClassName[] = "KOLVAR";
static const char settingsFileName[] = "KOLVAR.INI";

bool IsProgramWindow(HWND window) {
  if (window == nullptr) return false;
  for (HWND w = GetAncestor(window, GA_ROOT); w != nullptr; w = GetWindow(w, GW_OWNER)) {
    if (w == toolbar || w == mainWindow) return true;
  }
  return false;
}

/* One tick: remember the active window, look in it for a message text
   control and show the toolbar over a window that has one. */
static void WatchTick(void) {
  watchTickCount++;
  if (dialogOpening == 1) return;
  /* The foreground window, not GetActiveWindow: on Win32 the latter only
     knows the windows of the calling thread, and the mail client is
     another program. */
  watchedWindow = GetForegroundWindow();
  /* With nothing active Wine names the desktop as the foreground window.
     Its children are the windows of every program: a scan of it would
     take the first message body anywhere on the screen, and a press the
     first To field. No window is active then. */
  if (watchedWindow == GetDesktopWindow()) watchedWindow = nullptr;
  if (watchedWindow != nullptr && !IsProgramWindow(watchedWindow))
    EnumChildWindows(watchedWindow, CaptureEnumProc, (LPARAM)watchedWindow);
  if (watchedWindow != nullptr && (watchedWindow == capturedOwner || watchedWindow == toolbar)) {
    ShowToolbarOver(watchedWindow);
  }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      SetTimer(window, WATCH_TIMER_ID, WATCH_TIMER_MS, nullptr);
      break;
    case WM_CLOSE:
      KillTimer(window, WATCH_TIMER_ID);
      PostQuitMessage(0);
      break;
    case WM_TIMER:
      if (wParam == WATCH_TIMER_ID) {
        WatchTick();
        return 0;
      }
      break;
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

/* programDir and iniPath from the executable's path. False when the path
   does not fit the buffers: cutting it would put the settings file in
   some other folder. */
static bool FixProgramPaths(HINSTANCE instance) {
  char modulePath[PROGRAM_PATH_SIZE];
  DWORD length = GetModuleFileNameA(instance, modulePath, sizeof modulePath);
  if (length == 0 || length >= sizeof modulePath) return false;
  modulePath[length] = '\0';
  char *lastSeparator = strrchr(modulePath, '\\');
  if (lastSeparator == nullptr) return false;
  lastSeparator[1] = '\0';
  if (strlen(modulePath) + strlen(settingsFileName) >= sizeof iniPath) return false;
  strcpy(programDir, modulePath);
  strcpy(iniPath, programDir);
  strcat(iniPath, settingsFileName);
  return true;
}

bool StartUp(HINSTANCE instance) {
  ResetProgressGlobals();
  dialogBrush = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
  progressBrush = CreateSolidBrush(RGB(255, 0, 0));
  if (!RegisterMainClass(instance)) {
    DeleteObject(progressBrush);
    return false;
  }
  Ctl3dRegister(instance);
  Ctl3dAutoSubclass(instance);
  SetErrorMode(SEM_FAILCRITICALERRORS);
  capturedEdit = nullptr;
  capturedOwner = nullptr;
  dialogOpening = 0;
  watchTickCount = 0;
  lastResourceDirectory[0] = '\0';
  if (!FixProgramPaths(instance)) {
    MessageBoxA(nullptr,
                "The program's folder path is too long; move the program to a shorter path.",
                "KOLVAR Desktop", MB_OK | MB_ICONSTOP);
    Ctl3dUnregister(instance);
    UnregisterClassA(mainClassName, instance);
    DeleteObject(progressBrush);
    return false;
  }
  windowBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  highlightBrush = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
  mainWindow = CreateWindowExA(WS_EX_TOPMOST, mainClassName, "KOLVAR", WS_OVERLAPPEDWINDOW, 10, 10,
                               140, 60, nullptr, nullptr, instance, nullptr);
  toolbar = CreateDialogParamA(instance, "MAIN", mainWindow, ToolbarDialogProc, 0);
  return true;
}

void RunMessageLoop(void) {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (toolbar != nullptr && IsDialogMessageA(toolbar, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void ShutDown(HINSTANCE instance) {
  DeleteObject(dialogBrush);
  DeleteObject(progressBrush);
  UnregisterClassA(mainClassName, instance);
  Ctl3dUnregister(instance);
  DeleteObject(windowBrush);
  DeleteObject(highlightBrush);
  mainWindow = nullptr;
  toolbar = nullptr;
}

int RunProgram(HINSTANCE instance) {
  if (!StartUp(instance)) return 0;
  RunMessageLoop();
  ShutDown(instance);
  return 0;
}
