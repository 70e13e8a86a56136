/* mailclient_main.cpp -- mailclient.exe: one stand-in mail window, open until the user closes it */
/* Usage: mailclient [--received] [--edit] [--height N] [--limit N] [--x N] [--y N]
                     [--caption TEXT] [--to TEXT] [--subject TEXT] [--attach TEXT]
                     [--body TEXT | --body-file PATH]
   Without --received it opens a composition window; with it, a received
   message whose text is the body given, or a sample message. --edit makes
   the body a multi-line EDIT instead of a RICHEDIT; --height sets the body's
   client height in pixels; --limit the most characters the body takes
   (textLimit in mail_client.h). Exit code 0 when the window was closed, 2
   for a bad command line, 3 when the window could not be made. Nothing is
   shown for a bad command line: tests run it without anyone to answer a
   box. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tests/mailclient/mail_client.h"

static bool ReadWholeFile(const char *path, std::string *text) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

static bool ParseNumber(const char *text, int *value) {
  char *end;
  long number = strtol(text, &end, 10);
  if (end == text || *end != '\0' || number < -32768 || number > 32767) return false;
  *value = (int)number;
  return true;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  MailComposition composition;
  bool received = false;
  bool bodyGiven = false;
  const char *caption = nullptr;
  std::string body;
  int argc = __argc;
  char **argv = __argv;
  for (int i = 1; i < argc; i++) {
    const char *option = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool takesValue = true;
    if (strcmp(option, "--received") == 0) {
      received = true;
      takesValue = false;
    } else if (strcmp(option, "--edit") == 0) {
      composition.bodyKind = MAIL_BODY_EDIT;
      takesValue = false;
    } else if (value == nullptr) {
      return 2;
    } else if (strcmp(option, "--height") == 0) {
      if (!ParseNumber(value, &composition.bodyHeight) || composition.bodyHeight < 1) return 2;
    } else if (strcmp(option, "--limit") == 0) {
      if (!ParseNumber(value, &composition.textLimit) || composition.textLimit < 1) return 2;
    } else if (strcmp(option, "--x") == 0) {
      if (!ParseNumber(value, &composition.x)) return 2;
    } else if (strcmp(option, "--y") == 0) {
      if (!ParseNumber(value, &composition.y)) return 2;
    } else if (strcmp(option, "--caption") == 0) {
      caption = value;
    } else if (strcmp(option, "--to") == 0) {
      composition.to = value;
    } else if (strcmp(option, "--subject") == 0) {
      composition.subject = value;
    } else if (strcmp(option, "--attach") == 0) {
      composition.attachments = value;
    } else if (strcmp(option, "--body") == 0) {
      body = value;
      bodyGiven = true;
    } else if (strcmp(option, "--body-file") == 0) {
      body.clear();
      if (!ReadWholeFile(value, &body)) return 2;
      bodyGiven = true;
    } else {
      return 2;
    }
    if (takesValue) i++;
  }

  HWND window;
  if (received) {
    MailReceived message;
    if (caption != nullptr) message.caption = caption;
    message.text = bodyGiven ? body.c_str() : MAIL_SAMPLE_RECEIVED_TEXT;
    message.bodyKind = composition.bodyKind;
    message.bodyHeight = composition.bodyHeight;
    message.textLimit = composition.textLimit;
    message.x = composition.x;
    message.y = composition.y;
    window = CreateReceivedWindow(message);
  } else {
    if (caption != nullptr) composition.caption = caption;
    composition.body = body.c_str();
    window = CreateCompositionWindow(composition);
  }
  if (window == nullptr) return 3;

  /* The window's own procedure does not post WM_QUIT (tests keep such
     windows inside their loops), so the loop ends when the window is gone:
     DefWindowProc destroys it while dispatching WM_CLOSE. IsDialogMessage
     gives the fields Tab and the labels' Alt+letter, as in a dialog. */
  MSG msg;
  while (IsWindow(window)) {
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
    if (IsDialogMessageA(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
