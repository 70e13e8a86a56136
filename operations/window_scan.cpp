/* window_scan.cpp -- finding the message text, the address fields and the sender line */
#include "operations/window_scan.h"

#include <string.h>

#include "shell/shell.h"

BOOL CALLBACK CaptureEnumProc(HWND window, LPARAM lParam) {
  char className[81];
  if (GetClassNameA(window, className, sizeof className) == 0) return TRUE;
  CharUpperA(className);
  bool candidate =
      strcmp(className, "RICHEDIT") == 0 ||
      (strcmp(className, "EDIT") == 0 && (GetWindowLongA(window, GWL_STYLE) & ES_MULTILINE) != 0);
  if (!candidate) return TRUE;
  RECT client;
  GetClientRect(window, &client);
  if (client.bottom - client.top < MESSAGE_CONTROL_MIN_HEIGHT) return TRUE;
  capturedEdit = window;
  capturedOwner = (HWND)lParam;
  return FALSE;
}

HWND FindWindowByText(HWND window, const char *label) {
  if (window == nullptr) return nullptr;
  char text[80];
  text[0] = '\0';
  GetWindowTextA(window, text, sizeof text);
  if (strcmp(text, label) == 0) return window;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    HWND found = FindWindowByText(child, label);
    if (found != nullptr) return found;
  }
  return nullptr;
}

void FindSenderLine(char sender[SENDER_LINE_SIZE]) {
  sender[0] = '\0';
  if (capturedEdit == nullptr || !IsWindow(capturedEdit)) return;
  LRESULT lineCount = SendMessageA(capturedEdit, EM_GETLINECOUNT, 0, 0);
  /* At most 80 characters of a line count. The control is asked for twice
     as many, and the rest dropped here: Wine (8.0) carries an ANSI
     EM_GETLINE of another process's control intact only up to about half
     the limit given, and on Windows the result is the same either way. */
  char line[2 * SENDER_LINE_SIZE];
  bool found = false;
  for (LRESULT index = 0; index < lineCount; index++) {
    /* EM_GETLINE takes the buffer's limit in its first word and does not
       terminate what it copies. */
    memset(line, 0, sizeof line);
    *(WORD *)line = 2 * 80;
    LRESULT got = SendMessageA(capturedEdit, EM_GETLINE, (WPARAM)index, (LPARAM)line);
    if (got < 0) got = 0;
    if (got > 80) got = 80;
    line[got] = '\0';
    /* A rich edit control hands out a line with its paragraph break; the
       break is not part of the line's text. */
    line[strcspn(line, "\r\n")] = '\0';
    if (strncmp(line, "From:", 5) == 0) {
      found = true;
      break;
    }
  }
  if (!found) return;
  memset(line, ' ', 5);
  const char *rest = line;
  while (*rest == ' ') rest++;
  strncpy(sender, rest, SENDER_LINE_SIZE - 1);
  sender[SENDER_LINE_SIZE - 1] = '\0';
}
