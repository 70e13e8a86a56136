/* demo_driver.cpp -- drives the headless demo from outside the program, as a user would */
/* Usage:
     demo_driver wait-visible CAPTION TIMEOUT_MS   exit 0 once a visible top-level
                                                   window has that caption
     demo_driver wait-gone CAPTION TIMEOUT_MS      exit 0 once none has
     demo_driver activate CAPTION                  bring that window to the front
     demo_driver close CAPTION                     post WM_CLOSE to it
     demo_driver click CAPTION TEXT [TIMEOUT_MS]   press the enabled, visible
                                                   button of that text in it
                                                   (waiting for it to be so)
     demo_driver wait-button CAPTION TEXT [TIMEOUT_MS]
                                                   only wait for that button
     demo_driver check CAPTION TEXT 0|1 [TIMEOUT_MS]
                                                   bring the check box of that text
                                                   to that state as a click does
     demo_driver set-text CAPTION ID TEXT          set the text of control ID
     demo_driver wait-text CAPTION ID TEXT [TIMEOUT_MS]
                                                   wait until control ID shows TEXT,
                                                   in any case (a folder the
                                                   open-file dialog went to)
     demo_driver wait-holds CAPTION ID TEXT [TIMEOUT_MS]
                                                   wait until control ID holds a
                                                   text with TEXT in it and has
                                                   drawn it (a picture of it
                                                   shows it then)
     demo_driver wait-lines CAPTION ID COUNT [TIMEOUT_MS]
                                                   wait until list box ID has
                                                   COUNT lines and has drawn them
     demo_driver add-line CAPTION ID TEXT          add TEXT to list box ID
     demo_driver body CAPTION                      print the text of the tallest
                                                   edit control in it
   Exit 1 when the window or control is not there (in time). */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Cross-process sends: a hung window must not hang the demo. */
#define SEND_TIMEOUT_MS 5000

static HWND FindVisibleWindow(const char *caption) {
  HWND window = FindWindowA(nullptr, caption);
  return (window != nullptr && IsWindowVisible(window)) ? window : nullptr;
}

struct ButtonSearch {
  const char *text;
  HWND found;
};

static BOOL CALLBACK FindButtonProc(HWND window, LPARAM lParam) {
  ButtonSearch *search = (ButtonSearch *)lParam;
  char className[32], text[128];
  GetClassNameA(window, className, sizeof className);
  if (_stricmp(className, "Button") != 0) return TRUE;
  GetWindowTextA(window, text, sizeof text);
  if (strcmp(text, search->text) != 0 || !IsWindowVisible(window) || !IsWindowEnabled(window))
    return TRUE;
  search->found = window;
  return FALSE;
}

struct EditSearch {
  HWND found;
  LONG height;
};

static BOOL CALLBACK FindTallestEditProc(HWND window, LPARAM lParam) {
  EditSearch *search = (EditSearch *)lParam;
  char className[32];
  GetClassNameA(window, className, sizeof className);
  if (_stricmp(className, "Edit") != 0 && _stricmp(className, "RICHEDIT") != 0) return TRUE;
  RECT area;
  GetClientRect(window, &area);
  if (area.bottom - area.top > search->height) {
    search->height = area.bottom - area.top;
    search->found = window;
  }
  return TRUE;
}

static DWORD Timeout(int argc, char **argv, int index, DWORD fallback) {
  return argc > index ? (DWORD)strtoul(argv[index], nullptr, 10) : fallback;
}

/* A control drawn as it stands: nothing of it waits for a paint. Its text
   was read first, and the change that set it invalidated the control before
   the read returned, so an empty update region means the paint of that text
   is done. */
static bool Drawn(HWND control) {
  return !GetUpdateRect(control, nullptr, FALSE);
}

/* wait-holds and wait-lines: polls control ID of window until it holds
   what is asked for and has drawn it, or the deadline passes. */
static int WaitForDrawnContent(HWND window, const char *caption, char **argv, DWORD timeout,
                               bool lines) {
  HWND control = GetDlgItem(window, atoi(argv[3]));
  size_t size = 1 << 16;
  char *text = (char *)calloc(size, 1);
  if (text == nullptr) return 1;
  long wanted = lines ? atol(argv[4]) : 0;
  DWORD start = GetTickCount();
  for (;;) {
    DWORD_PTR result = 0;
    bool held = false;
    text[0] = '\0';
    if (control != nullptr && lines) {
      held = SendMessageTimeoutA(control, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                                 &result) &&
             (long)(LRESULT)result == wanted;
    } else if (control != nullptr) {
      held = SendMessageTimeoutA(control, WM_GETTEXT, size, (LPARAM)text, SMTO_ABORTIFHUNG,
                                 SEND_TIMEOUT_MS, &result) &&
             strstr(text, argv[4]) != nullptr;
    }
    if (held && Drawn(control)) break;
    if (GetTickCount() - start > timeout) {
      if (held)
        fprintf(stderr, "demo_driver: control %s of \"%s\" holds \"%s\" but has not drawn it\n",
                argv[3], caption, argv[4]);
      else if (lines)
        fprintf(stderr, "demo_driver: list %s of \"%s\" has %ld lines, not %ld\n", argv[3], caption,
                (long)(LRESULT)result, wanted);
      else
        fprintf(stderr, "demo_driver: control %s of \"%s\" shows \"%.200s\", not \"%s\"\n", argv[3],
                caption, text, argv[4]);
      free(text);
      return 1;
    }
    Sleep(50);
  }
  free(text);
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: demo_driver VERB CAPTION ... (see its source)\n");
    return 2;
  }
  const char *command = argv[1];
  const char *caption = argv[2];
  if (strcmp(command, "wait-visible") == 0 || strcmp(command, "wait-gone") == 0) {
    bool gone = command[5] == 'g';
    DWORD timeout = Timeout(argc, argv, 3, 10000);
    DWORD start = GetTickCount();
    while ((FindVisibleWindow(caption) == nullptr) != gone) {
      if (GetTickCount() - start > timeout) {
        fprintf(stderr, "demo_driver: a visible window \"%s\" %s after %lu ms\n", caption,
                gone ? "still there" : "not there", (unsigned long)timeout);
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
  DWORD_PTR result = 0;
  if (strcmp(command, "activate") == 0) {
    SetForegroundWindow(window);
    return 0;
  }
  if (strcmp(command, "close") == 0) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return 0;
  }
  bool press = strcmp(command, "click") == 0;
  bool check = strcmp(command, "check") == 0 && argc > 4;
  if ((press || check || strcmp(command, "wait-button") == 0) && argc > 3) {
    DWORD timeout = Timeout(argc, argv, check ? 5 : 4, 10000);
    DWORD start = GetTickCount();
    ButtonSearch search = {argv[3], nullptr};
    for (;;) {
      EnumChildWindows(window, FindButtonProc, (LPARAM)&search);
      if (search.found != nullptr) break;
      if (GetTickCount() - start > timeout) {
        fprintf(stderr, "demo_driver: no button \"%s\" to press in \"%s\"\n", argv[3], caption);
        return 1;
      }
      Sleep(50);
    }
    /* Posted: the press may open a modal dialog, which a send would wait
       out. */
    if (press) PostMessageA(search.found, BM_CLICK, 0, 0);
    if (check) {
      /* Clicked, not set: the dialog hears of it as of a user's click. */
      WPARAM wanted = atoi(argv[4]) != 0 ? BST_CHECKED : BST_UNCHECKED;
      bool clicked = false;
      for (;;) {
        if (!SendMessageTimeoutA(search.found, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                                 &result))
          return 1;
        if (result == wanted) return 0;
        if (!clicked) PostMessageA(search.found, BM_CLICK, 0, 0);
        clicked = true;
        if (GetTickCount() - start > timeout) {
          fprintf(stderr, "demo_driver: \"%s\" in \"%s\" did not change\n", argv[3], caption);
          return 1;
        }
        Sleep(50);
      }
    }
    return 0;
  }
  if (strcmp(command, "wait-text") == 0 && argc > 4) {
    DWORD timeout = Timeout(argc, argv, 5, 10000);
    DWORD start = GetTickCount();
    HWND control = GetDlgItem(window, atoi(argv[3]));
    for (;;) {
      char text[512] = "";
      if (control != nullptr &&
          SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG,
                              SEND_TIMEOUT_MS, &result) &&
          _stricmp(text, argv[4]) == 0)
        return 0;
      if (GetTickCount() - start > timeout) {
        fprintf(stderr, "demo_driver: control %s of \"%s\" shows \"%s\", not \"%s\"\n", argv[3],
                caption, text, argv[4]);
        return 1;
      }
      Sleep(50);
    }
  }
  if ((strcmp(command, "wait-holds") == 0 || strcmp(command, "wait-lines") == 0) && argc > 4)
    return WaitForDrawnContent(window, caption, argv, Timeout(argc, argv, 5, 10000),
                               command[5] == 'l');
  if ((strcmp(command, "set-text") == 0 || strcmp(command, "add-line") == 0) && argc > 4) {
    HWND control = GetDlgItem(window, atoi(argv[3]));
    if (control == nullptr) {
      fprintf(stderr, "demo_driver: no control %s in \"%s\"\n", argv[3], caption);
      return 1;
    }
    UINT message = command[0] == 's' ? WM_SETTEXT : LB_ADDSTRING;
    if (!SendMessageTimeoutA(control, message, 0, (LPARAM)argv[4], SMTO_ABORTIFHUNG,
                             SEND_TIMEOUT_MS, &result))
      return 1;
    return 0;
  }
  if (strcmp(command, "body") == 0) {
    EditSearch search = {nullptr, -1};
    EnumChildWindows(window, FindTallestEditProc, (LPARAM)&search);
    if (search.found == nullptr) {
      fprintf(stderr, "demo_driver: no text control in \"%s\"\n", caption);
      return 1;
    }
    SendMessageTimeoutA(search.found, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                        &result);
    size_t size = (size_t)result + 1;
    char *text = (char *)calloc(size, 1);
    if (text == nullptr) return 1;
    SendMessageTimeoutA(search.found, WM_GETTEXT, size, (LPARAM)text, SMTO_ABORTIFHUNG,
                        SEND_TIMEOUT_MS, &result);
    /* The text as the control holds it: no CR added before its LFs. */
    _setmode(_fileno(stdout), _O_BINARY);
    fwrite(text, 1, strlen(text), stdout);
    free(text);
    return 0;
  }
  fprintf(stderr, "demo_driver: unknown command %s\n", command);
  return 2;
}
