/* window_probe.cpp -- tells an X-level test where a control is drawn and which window Win32 gives the keyboard */
/* Usage:
     window_probe rect CAPTION TEXT   print "left top right bottom", the screen
                                      rectangle of the visible child of that
                                      text in the visible top-level window of
                                      that caption (prefix & included; #N
                                      names the child of control id N)
     window_probe keyboard            print "CAPTION|CLASS|ID": the foreground
                                      window's caption and the class and
                                      control id of the window that has the
                                      keyboard focus in its thread
   Exit 1 when the window or the child is not there. The X server's own
   answer (which window has the X focus, what is on top) is read with
   xdotool and xwininfo; this reports the Win32 side of the same moment. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct ChildSearch {
  const char *text;
  HWND found;
};

static BOOL CALLBACK FindChildProc(HWND window, LPARAM lParam) {
  ChildSearch *search = (ChildSearch *)lParam;
  char text[128];
  GetWindowTextA(window, text, sizeof text);
  if (strcmp(text, search->text) != 0 || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

int main(int argc, char **argv) {
  if (argc >= 4 && strcmp(argv[1], "rect") == 0) {
    HWND top = FindWindowA(nullptr, argv[2]);
    if (top == nullptr || !IsWindowVisible(top)) {
      fprintf(stderr, "window_probe: no visible window \"%s\"\n", argv[2]);
      return 1;
    }
    ChildSearch search = {argv[3], nullptr};
    if (argv[3][0] == '#')
      search.found = GetDlgItem(top, atoi(argv[3] + 1));
    else
      EnumChildWindows(top, FindChildProc, (LPARAM)&search);
    if (search.found == nullptr) {
      fprintf(stderr, "window_probe: no \"%s\" in \"%s\"\n", argv[3], argv[2]);
      return 1;
    }
    RECT area;
    GetWindowRect(search.found, &area);
    printf("%ld %ld %ld %ld\n", (long)area.left, (long)area.top, (long)area.right,
           (long)area.bottom);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "keyboard") == 0) {
    char caption[256] = "", className[64] = "";
    int id = 0;
    HWND foreground = GetForegroundWindow();
    if (foreground != nullptr) GetWindowTextA(foreground, caption, sizeof caption);
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (foreground != nullptr &&
        GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info) &&
        info.hwndFocus != nullptr) {
      GetClassNameA(info.hwndFocus, className, sizeof className);
      id = GetDlgCtrlID(info.hwndFocus);
    }
    printf("%s|%s|%d\n", caption, className, id);
    return 0;
  }
  fprintf(stderr, "usage: window_probe rect CAPTION TEXT | window_probe keyboard\n");
  return 2;
}
