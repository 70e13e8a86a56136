/* harness_test.cpp -- the GUI harness and the stand-in mail client, exercised under Wine */
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/gui/gui_harness.h"
#include "tests/mailclient/mail_client.h"

namespace {

/* Deadline for windows this process opens itself; generous, since a loaded
   machine running the tests in parallel can be slow, and a wait that
   succeeds ends at once anyway. */
const DWORD WINDOW_TIMEOUT_MS = 5000;

std::string UpperCase(std::string text) {
  CharUpperA(&text[0]);
  return text;
}

int ClientHeight(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  return client.bottom - client.top;
}

/* The rule by which kolv32's window scan takes a message body, so the tests
   can show that the stand-in's windows fall on the intended side of it. */
struct ScanResult {
  HWND taken;
};

BOOL CALLBACK ScanChild(HWND window, LPARAM lParam) {
  char name[81] = "";
  GetClassNameA(window, name, sizeof name);
  CharUpperA(name);
  bool candidate =
      strcmp(name, "RICHEDIT") == 0 ||
      (strcmp(name, "EDIT") == 0 && (GetWindowLongA(window, GWL_STYLE) & ES_MULTILINE));
  if (candidate && ClientHeight(window) >= 100) {
    ((ScanResult *)lParam)->taken = window;
    return FALSE;
  }
  return TRUE;
}

HWND ScanForBody(HWND window) {
  ScanResult result = {nullptr};
  EnumChildWindows(window, ScanChild, (LPARAM)&result);
  return result.taken;
}

/* Points KOLV_SCREENSHOT_DIR at a fresh folder for the tests that fail on
   purpose, so their screenshots do not mix with those of real failures;
   removes it and restores the variable afterwards. */
class ScopedScreenshotFolder {
 public:
  ScopedScreenshotFolder() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[64];
    static int serial = 0;
    snprintf(name, sizeof name, "kolv-gui-%lu-%d", (unsigned long)GetCurrentProcessId(), ++serial);
    folder = std::string(temp) + name;
    char old[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("KOLV_SCREENSHOT_DIR", old, sizeof old);
    hadOld = length > 0 && length < sizeof old;
    if (hadOld) oldValue = old;
    SetEnvironmentVariableA("KOLV_SCREENSHOT_DIR", folder.c_str());
  }
  ~ScopedScreenshotFolder() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*.bmp").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do DeleteFileA((folder + "\\" + found.cFileName).c_str());
      while (FindNextFileA(search, &found));
      FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
    SetEnvironmentVariableA("KOLV_SCREENSHOT_DIR", hadOld ? oldValue.c_str() : nullptr);
  }
  std::string folder;

 private:
  bool hadOld = false;
  std::string oldValue;
};

std::string ReadWholeFile(const std::string &path) {
  std::string data;
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return data;
  char buffer[65536];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
  CloseHandle(file);
  return data;
}

/* A .bmp file as SaveScreenshot writes it, checked field by field. */
struct Bitmap {
  std::string data;
  int width = 0;
  int height = 0;
  DWORD stride = 0;
};

::testing::AssertionResult ParseScreenshot(const std::string &path, Bitmap *bitmap) {
  bitmap->data = ReadWholeFile(path);
  const std::string &data = bitmap->data;
  BITMAPFILEHEADER file;
  BITMAPINFOHEADER info;
  if (data.size() < sizeof file + sizeof info)
    return ::testing::AssertionFailure() << path << ": " << data.size() << " bytes, no headers";
  memcpy(&file, data.data(), sizeof file);
  memcpy(&info, data.data() + sizeof file, sizeof info);
  if (file.bfType != 0x4D42)
    return ::testing::AssertionFailure() << "got type " << file.bfType << ", expected 0x4D42";
  if (info.biBitCount != 24 || info.biCompression != BI_RGB || info.biPlanes != 1)
    return ::testing::AssertionFailure() << "got " << info.biBitCount << " bits, compression "
                                         << info.biCompression << ", expected 24-bit BI_RGB";
  bitmap->width = info.biWidth;
  bitmap->height = info.biHeight;
  bitmap->stride = ((DWORD)info.biWidth * 3 + 3) & ~3u;
  DWORD expected = file.bfOffBits + bitmap->stride * (DWORD)info.biHeight;
  if (file.bfOffBits != sizeof file + sizeof info || file.bfSize != data.size() ||
      data.size() != expected)
    return ::testing::AssertionFailure() << "got " << data.size() << " bytes (header says "
                                         << file.bfSize << "), expected " << expected;
  return ::testing::AssertionSuccess();
}

/* The colour at screen point (x, y) in a screenshot of the virtual screen. */
COLORREF PixelAt(const Bitmap &bitmap, int x, int y) {
  int column = x - GetSystemMetrics(SM_XVIRTUALSCREEN);
  int row = bitmap.height - 1 - (y - GetSystemMetrics(SM_YVIRTUALSCREEN)); /* bottom-up */
  const unsigned char *pixel = (const unsigned char *)bitmap.data.data() + 54 +
                               (size_t)row * bitmap.stride + (size_t)column * 3;
  return RGB(pixel[2], pixel[1], pixel[0]);
}

std::string ModuleFolder(void) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/"));
}

}  // namespace

/* ---- the stand-in mail client's windows, in this process ---- */

TEST(GuiMailClient, CompositionLabelsAreFollowedByTheirFields) {
  MailComposition mail;
  mail.to = "jane@example.org";
  mail.attachments = "C:\\MAIL\\NOTES.TXT";
  mail.body = "Dear Jane,\nthe notes are attached.\n";
  HWND window = CreateCompositionWindow(mail);
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(std::string(MAIL_COMPOSITION_CLASS), ClassNameOf(window));
  EXPECT_EQ(std::string("New Message"), WindowText(window));

  struct Row {
    const char *label;
    const char *field;
  };
  const Row rows[] = {{"T&o:", "jane@example.org"}, {"Attachments:", "C:\\MAIL\\NOTES.TXT"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.label);
    HWND label = FindWindowWithText(window, row.label);
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(std::string("STATIC"), UpperCase(ClassNameOf(label)));
    HWND field = GetWindow(label, GW_HWNDNEXT);
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(std::string("EDIT"), UpperCase(ClassNameOf(field)));
    EXPECT_EQ(std::string(row.field), WindowText(field));
  }
  /* The search compares exactly: near misses of the labels are not there. */
  EXPECT_EQ(nullptr, FindWindowWithText(window, "To:"));
  EXPECT_EQ(nullptr, FindWindowWithText(window, "t&o:"));
  EXPECT_EQ(nullptr, FindWindowWithText(window, "ATTACHMENTS:"));

  HWND body = MailBodyControl(window);
  ASSERT_NE(nullptr, body);
  EXPECT_EQ(std::string("RICHEDIT"), UpperCase(ClassNameOf(body)))
      << "class name as registered: " << ClassNameOf(body);
  LONG style = GetWindowLongA(body, GWL_STYLE);
  EXPECT_TRUE(style & ES_MULTILINE) << "style " << std::hex << style;
  EXPECT_TRUE(style & WS_VSCROLL) << "style " << std::hex << style;
  EXPECT_EQ(MAIL_DEFAULT_BODY_HEIGHT, ClientHeight(body));
  EXPECT_EQ(std::string("Dear Jane,\r\nthe notes are attached.\r\n"), WindowText(body));
  EXPECT_EQ(body, ScanForBody(window));

  RECT frame;
  GetWindowRect(window, &frame);
  printf("composition window %ld x %ld, body client %d px, body class %s\n",
         frame.right - frame.left, frame.bottom - frame.top, ClientHeight(body),
         ClassNameOf(body).c_str());
  DestroyWindow(window);
  EXPECT_FALSE(IsWindow(body));
}

/* kolv32 takes a body whose client area is at least 100 pixels high; the
   stand-in makes exactly the height asked for, on both sides of that. */
TEST(GuiMailClient, BodyHeightAroundTheScanThreshold) {
  struct Case {
    MailBodyKind kind;
    int height;
    const char *className;
    bool taken;
  };
  const Case cases[] = {
      {MAIL_BODY_EDIT, 99, "EDIT", false},
      {MAIL_BODY_EDIT, 100, "EDIT", true},
      {MAIL_BODY_RICHEDIT, 99, "RICHEDIT", false},
      {MAIL_BODY_RICHEDIT, 100, "RICHEDIT", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.className) + " " + std::to_string(c.height));
    MailComposition mail;
    mail.bodyKind = c.kind;
    mail.bodyHeight = c.height;
    mail.body = "line one\r\nline two";
    HWND window = CreateCompositionWindow(mail);
    ASSERT_NE(nullptr, window);
    HWND body = MailBodyControl(window);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(std::string(c.className), UpperCase(ClassNameOf(body)));
    EXPECT_TRUE(GetWindowLongA(body, GWL_STYLE) & ES_MULTILINE);
    EXPECT_EQ(c.height, ClientHeight(body));
    EXPECT_EQ(c.taken ? body : nullptr, ScanForBody(window));
    DestroyWindow(window);
  }
}

TEST(GuiMailClient, ReceivedMessageHasItsFromLine) {
  for (MailBodyKind kind : {MAIL_BODY_RICHEDIT, MAIL_BODY_EDIT}) {
    SCOPED_TRACE(kind == MAIL_BODY_RICHEDIT ? "RICHEDIT" : "EDIT");
    MailReceived mail;
    mail.text = MAIL_SAMPLE_RECEIVED_TEXT;
    mail.bodyKind = kind;
    HWND window = CreateReceivedWindow(mail);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(std::string(MAIL_MESSAGE_CLASS), ClassNameOf(window));
    EXPECT_EQ(std::string("Message"), WindowText(window));
    HWND body = MailBodyControl(window);
    ASSERT_NE(nullptr, body);
    EXPECT_GE(ClientHeight(body), 100);
    EXPECT_EQ(body, ScanForBody(window));
    EXPECT_EQ(std::string(MAIL_SAMPLE_RECEIVED_TEXT), WindowText(body));

    std::vector<std::string> lines = EditLines(body);
    ASSERT_GE(lines.size(), 5u) << Describe(lines);
    EXPECT_EQ(std::string("Date: Tue, 14 Mar 1995 09:12:44 +0100"), lines[0]);
    std::string from;
    for (const std::string &line : lines)
      if (line.compare(0, 5, "From:") == 0) {
        from = line;
        break;
      }
    EXPECT_EQ(std::string("From:  Jane Doe <jane@example.org>"), from) << Describe(lines);
    DestroyWindow(window);
  }
}

/* mailclient.exe is a process of its own, as the real mail client would be:
   its windows are found by process, and their fields read and written
   through messages that the system carries across. */
TEST(GuiMailClient, ProgramShowsItsWindowsToOtherProcesses) {
  std::string program = ModuleFolder() + "\\mailclient.exe";
  char caption[64];
  snprintf(caption, sizeof caption, "Cross-process %lu", (unsigned long)GetCurrentProcessId());

  struct Run {
    const char *options;
    const char *className;
  };
  const Run runs[] = {
      {"--to \"jane@example.org\" --attach \"C:\\MAIL\\NOTES.TXT\" --body \"Dear Jane\"",
       MAIL_COMPOSITION_CLASS},
      {"--received --edit", MAIL_MESSAGE_CLASS},
      {"--received", MAIL_MESSAGE_CLASS},
  };
  for (const Run &run : runs) {
    SCOPED_TRACE(run.options);
    std::string command = "\"" + program + "\" --caption \"" + caption + "\" " + run.options;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
        << command << ": error " << GetLastError();
    CloseHandle(process.hThread);

    /* Starting a program under Wine takes a while the first time. */
    HWND window = WaitForWindow(caption, run.className, 20000, process.dwProcessId);
    if (window != nullptr) {
      EXPECT_EQ(window, FindTopLevelWindow(caption, run.className, WAIT_ANY_PROCESS));
      EXPECT_EQ(nullptr, FindTopLevelWindow(caption, run.className, WAIT_THIS_PROCESS));
      HWND body = GetDlgItem(window, MAIL_ID_BODY);
      ASSERT_NE(nullptr, body);
      if (run.className == std::string(MAIL_COMPOSITION_CLASS)) {
        HWND label = FindWindowWithText(window, "T&o:");
        ASSERT_NE(nullptr, label);
        EXPECT_EQ(std::string("jane@example.org"), WindowText(GetWindow(label, GW_HWNDNEXT)));
        label = FindWindowWithText(window, "Attachments:");
        ASSERT_NE(nullptr, label);
        EXPECT_EQ(std::string("C:\\MAIL\\NOTES.TXT"), WindowText(GetWindow(label, GW_HWNDNEXT)));
        EXPECT_EQ(std::string("RICHEDIT"), UpperCase(ClassNameOf(body)));
        EXPECT_EQ(std::string("Dear Jane"), WindowText(body));
        /* What an encryption does to the mail: replace the text. */
        EXPECT_TRUE(SetControlText(window, MAIL_ID_BODY, "-----replaced-----\r\nsecond line"));
        EXPECT_EQ(std::string("-----replaced-----\r\nsecond line"), WindowText(body));
      } else {
        bool richEdit = strstr(run.options, "--edit") == nullptr;
        EXPECT_EQ(std::string(richEdit ? "RICHEDIT" : "EDIT"), UpperCase(ClassNameOf(body)));
        std::vector<std::string> lines = EditLines(body);
        ASSERT_GE(lines.size(), 2u) << Describe(lines);
        EXPECT_EQ(std::string("From:  Jane Doe <jane@example.org>"), lines[1]);
        /* The sender line read as kolv32 reads it: at most 80 characters
           into a 128-byte buffer. Rich Edit 1.0 copies the line break too.
           Known difference of Wine (8.0) from Windows: across processes only
           the first 40 of those 80 arrive intact (see EditLines), which this
           34-character line fits; a longer sender line would not. */
        char buffer[128];
        memset(buffer, 0, sizeof buffer);
        *(WORD *)buffer = 80;
        LRESULT got = SendMessageA(body, EM_GETLINE, 1, (LPARAM)buffer);
        std::string line = std::string(buffer, got > 0 && got <= 80 ? (size_t)got : 0);
        EXPECT_EQ(std::string("From:  Jane Doe <jane@example.org>") + (richEdit ? "\r\n" : ""),
                  line);
      }
      PostMessageA(window, WM_CLOSE, 0, 0);
    }
    DWORD waited = WaitForSingleObject(process.hProcess, 10000);
    EXPECT_EQ((DWORD)WAIT_OBJECT_0, waited) << "mailclient.exe did not end";
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(process.hProcess);
  }
}

/* ---- the harness ---- */

TEST(GuiHarness, DriverClosesMessageBoxWithOk) {
  DriverThread driver([] {
    HWND box = WaitForWindow("Harness message", "#32770", WINDOW_TIMEOUT_MS);
    if (box == nullptr) return;
    HARNESS_CHECK(FindWindowWithText(box, "Press OK, please.") != nullptr);
    HARNESS_CHECK_EQ(std::string("OK"), ControlText(box, IDOK));
    ClickButton(box, IDOK);
  });
  /* OK and Cancel, so the answer shows which button ended the box. */
  int answer = MessageBoxA(nullptr, "Press OK, please.", "Harness message", MB_OKCANCEL);
  EXPECT_TRUE(driver.Join());
  EXPECT_EQ(IDOK, answer);
}

namespace {

/* A dialog template made in memory, as Wine's own tests make theirs: a
   DLGTEMPLATE, then DWORD-aligned DLGITEMTEMPLATEs, all strings UTF-16. */
class DialogTemplate {
 public:
  DialogTemplate(const char *caption, short cx, short cy) {
    Dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    Dword(0);
    countAt = words.size();
    Word(0);
    Word(10), Word(10), Word((WORD)cx), Word((WORD)cy);
    Word(0), Word(0); /* no menu, the dialog class */
    Text(caption);
    Word(8);
    Text("MS Shell Dlg");
  }
  void Control(WORD atom, const char *text, WORD id, DWORD style, short x, short y, short cx,
               short cy) {
    if (words.size() % 2 != 0) Word(0);
    Dword(WS_CHILD | WS_VISIBLE | style);
    Dword(0);
    Word((WORD)x), Word((WORD)y), Word((WORD)cx), Word((WORD)cy), Word(id);
    Word(0xFFFF), Word(atom);
    Text(text);
    Word(0);
    words[countAt]++;
  }
  const DLGTEMPLATE *Get() const { return (const DLGTEMPLATE *)words.data(); }

 private:
  void Word(WORD value) { words.push_back(value); }
  void Dword(DWORD value) { Word(LOWORD(value)), Word(HIWORD(value)); }
  void Text(const char *text) {
    while (*text != '\0') Word((unsigned char)*text++);
    Word(0);
  }
  std::vector<WORD> words;
  size_t countAt;
};

const WORD BUTTON_ATOM = 0x0080, EDIT_ATOM = 0x0081, LISTBOX_ATOM = 0x0083;
const int ID_NAME = 101, ID_LIST = 102, ID_BOX = 103, ID_DISABLED = 104;

struct ControlsResult {
  std::string name;
  bool checked = false;
};

DialogTemplate ControlsTemplate(const char *caption) {
  DialogTemplate dialog(caption, 200, 120);
  dialog.Control(EDIT_ATOM, "", ID_NAME, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 7, 120, 12);
  dialog.Control(LISTBOX_ATOM, "", ID_LIST, WS_BORDER | WS_VSCROLL, 7, 24, 120, 60);
  dialog.Control(BUTTON_ATOM, "&Remember", ID_BOX, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 90, 80, 10);
  dialog.Control(BUTTON_ATOM, "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 7, 50, 14);
  dialog.Control(BUTTON_ATOM, "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 140, 24, 50, 14);
  dialog.Control(BUTTON_ATOM, "Never", ID_DISABLED, BS_PUSHBUTTON | WS_DISABLED, 140, 41, 50, 14);
  return dialog;
}

/* Fills the list, notes each click of the check box in it, and keeps what
   the controls hold when OK is pressed. */
INT_PTR CALLBACK ControlsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      for (const char *item : {"alpha", "beta", "gamma"})
        SendDlgItemMessageA(dialog, ID_LIST, LB_ADDSTRING, 0, (LPARAM)item);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case ID_BOX:
          if (HIWORD(wParam) == BN_CLICKED)
            SendDlgItemMessageA(
                dialog, ID_LIST, LB_ADDSTRING, 0,
                (LPARAM)(IsDlgButtonChecked(dialog, ID_BOX) ? "box checked" : "box cleared"));
          return TRUE;
        case ID_DISABLED:
          SendDlgItemMessageA(dialog, ID_LIST, LB_ADDSTRING, 0, (LPARAM) "never clicked");
          return TRUE;
        case IDOK: {
          ControlsResult *result = (ControlsResult *)GetWindowLongPtrA(dialog, DWLP_USER);
          char name[64] = "";
          GetDlgItemTextA(dialog, ID_NAME, name, sizeof name);
          result->name = name;
          result->checked = IsDlgButtonChecked(dialog, ID_BOX) == BST_CHECKED;
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, 2);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

TEST(GuiHarness, DriverWorksTheControlsOfAModalDialog) {
  DialogTemplate dialogTemplate = ControlsTemplate("Harness controls");
  DriverThread driver([] {
    HWND dialog = WaitForWindow("Harness controls", "#32770", WINDOW_TIMEOUT_MS);
    if (dialog == nullptr) return;
    const std::vector<std::string> initial = {"alpha", "beta", "gamma"};
    HARNESS_CHECK_EQ(initial, ListBoxItems(dialog, ID_LIST));
    SetControlText(dialog, ID_NAME, "typed by the driver");
    HARNESS_CHECK_EQ(std::string("typed by the driver"), ControlText(dialog, ID_NAME));
    HARNESS_CHECK(!IsChecked(dialog, ID_BOX));
    HARNESS_CHECK(SetCheck(dialog, ID_BOX, true));
    HARNESS_CHECK(IsChecked(dialog, ID_BOX));
    /* Checked by a click, so the dialog saw BN_CLICKED as from a user. */
    const std::vector<std::string> clicked = {"alpha", "beta", "gamma", "box checked"};
    HARNESS_CHECK_EQ(clicked, ListBoxItems(dialog, ID_LIST));
    /* Already checked: a user would not click, and neither does SetCheck. */
    HARNESS_CHECK(SetCheck(dialog, ID_BOX, true));
    HARNESS_CHECK_EQ(clicked, ListBoxItems(dialog, ID_LIST));
    ClickButton(dialog, IDOK);
  });
  ControlsResult result;
  INT_PTR ended = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialogTemplate.Get(), nullptr,
                                          ControlsDialogProc, (LPARAM)&result);
  EXPECT_TRUE(driver.Join());
  EXPECT_EQ(1, ended);
  EXPECT_EQ(std::string("typed by the driver"), result.name);
  EXPECT_TRUE(result.checked);
}

TEST(GuiHarness, ClickButtonRefusesADisabledButton) {
  DialogTemplate dialogTemplate = ControlsTemplate("Harness modeless");
  ControlsResult result;
  HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), dialogTemplate.Get(), nullptr,
                                           ControlsDialogProc, (LPARAM)&result);
  ASSERT_NE(nullptr, dialog);
  bool clicked = true;
  EXPECT_NONFATAL_FAILURE(clicked = ClickButton(dialog, ID_DISABLED), "is disabled");
  EXPECT_FALSE(clicked);
  EXPECT_NONFATAL_FAILURE(clicked = ClickButton(dialog, 999), "no control 999");
  EXPECT_FALSE(clicked);
  /* On the dialog's own thread a click is handled before ClickButton returns. */
  EXPECT_TRUE(ClickButton(dialog, ID_BOX));
  const std::vector<std::string> expected = {"alpha", "beta", "gamma", "box checked"};
  EXPECT_EQ(expected, ListBoxItems(dialog, ID_LIST));
  DestroyWindow(dialog);
}

namespace {

/* A driver that waits for a dialog nobody opens, while the test thread
   sits in a message box that only the driver would have closed. */
int MessageBoxWithFailingDriver(void) {
  DriverThread driver([] { WaitForWindow("Nobody opens this", "#32770", 300); });
  int answer =
      MessageBoxA(nullptr, "The driver waits for another window.", "Harness rescue", MB_OKCANCEL);
  EXPECT_FALSE(driver.Join());
  return answer;
}

}  // namespace

TEST(GuiHarness, FailedDriverIsReportedAndItsDialogClosed) {
  ScopedScreenshotFolder shots;
  int answer = 0;
  EXPECT_NONFATAL_FAILURE(answer = MessageBoxWithFailingDriver(),
                          "[driver thread] waited in vain for a visible window \"Nobody opens "
                          "this\" of class \"#32770\" in this process within 300 ms");
  /* The driver, having failed, closed the box the way out: Cancel. */
  EXPECT_EQ(IDCANCEL, answer);
  EXPECT_NE(
      INVALID_FILE_ATTRIBUTES,
      GetFileAttributesA(
          (shots.folder + "\\GuiHarness.FailedDriverIsReportedAndItsDialogClosed.bmp").c_str()));
}

namespace {

/* A driver that finds the box and ends without pressing anything. */
int MessageBoxLeftOpenByDriver(void) {
  DriverThread driver([] { WaitForWindow("Harness forgotten", "#32770", WINDOW_TIMEOUT_MS); }, 200);
  int answer =
      MessageBoxA(nullptr, "Nobody presses a button here.", "Harness forgotten", MB_OKCANCEL);
  EXPECT_FALSE(driver.Join());
  return answer;
}

}  // namespace

TEST(GuiHarness, DialogLeftOpenByTheDriverFailsTheTest) {
  ScopedScreenshotFolder shots;
  int answer = 0;
  EXPECT_NONFATAL_FAILURE(answer = MessageBoxLeftOpenByDriver(),
                          "[driver thread] the driver ended, but 200 ms later the test thread is "
                          "still in the dialog \"Harness forgotten\"; screenshot: ");
  EXPECT_EQ(IDCANCEL, answer);
}

TEST(GuiHarness, WaitForWindowTimesOutWithAScreenshot) {
  ScopedScreenshotFolder shots;
  HWND found = (HWND)1;
  DWORD start = GetTickCount();
  EXPECT_NONFATAL_FAILURE(found = WaitForWindow("No window has this caption", nullptr, 250),
                          "waited in vain for a visible window \"No window has this caption\" "
                          "of class (any) in this process within 250 ms; screenshot: ");
  DWORD elapsed = GetTickCount() - start;
  EXPECT_EQ(nullptr, found);
  EXPECT_GE(elapsed, 250u);
  EXPECT_LT(elapsed, 5000u);

  Bitmap bitmap;
  ASSERT_TRUE(ParseScreenshot(
      shots.folder + "\\GuiHarness.WaitForWindowTimesOutWithAScreenshot.bmp", &bitmap));
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), bitmap.width);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), bitmap.height);
}

namespace {

const COLORREF TOP_COLOUR = RGB(255, 0, 0);
const COLORREF BOTTOM_COLOUR = RGB(0, 0, 255);

/* Red over blue: a screenshot upside down or in the wrong byte order shows. */
LRESULT CALLBACK ColourWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    RECT top = client, bottom = client;
    top.bottom = bottom.top = client.bottom / 2;
    HBRUSH red = CreateSolidBrush(TOP_COLOUR), blue = CreateSolidBrush(BOTTOM_COLOUR);
    FillRect(dc, &top, red);
    FillRect(dc, &bottom, blue);
    DeleteObject(red);
    DeleteObject(blue);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

TEST(GuiHarness, ScreenshotShowsWhatIsOnTheScreen) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ColourWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "KolvHarnessColours";
  RegisterClassA(&windowClass);
  /* Topmost, so windows of tests running beside this one do not cover it. */
  const int left = 40, top = 30, width = 120, height = 80;
  HWND window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "KolvHarnessColours", "",
                                WS_POPUP | WS_VISIBLE, left, top, width, height, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, window);
  UpdateWindow(window);
  const int x = left + width / 2, upper = top + height / 4, lower = top + height * 3 / 4;
  HDC screen = GetDC(nullptr);
  /* The window's pixels reach the display some time after painting. */
  EXPECT_TRUE(WaitUntil(
      [&] {
        return GetPixel(screen, x, upper) == TOP_COLOUR &&
               GetPixel(screen, x, lower) == BOTTOM_COLOUR;
      },
      WINDOW_TIMEOUT_MS, "the colour window to reach the screen"));
  ReleaseDC(nullptr, screen);

  ScopedScreenshotFolder shots;
  ASSERT_TRUE(SaveScreenshot("colours"));
  Bitmap bitmap;
  ASSERT_TRUE(ParseScreenshot(shots.folder + "\\colours.bmp", &bitmap));
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), bitmap.width);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), bitmap.height);
  char got[64];
  snprintf(got, sizeof got, "got %06lx over %06lx", (unsigned long)PixelAt(bitmap, x, upper),
           (unsigned long)PixelAt(bitmap, x, lower));
  EXPECT_EQ(TOP_COLOUR, PixelAt(bitmap, x, upper)) << got;
  EXPECT_EQ(BOTTOM_COLOUR, PixelAt(bitmap, x, lower)) << got;
  DestroyWindow(window);
  UnregisterClassA("KolvHarnessColours", GetModuleHandleA(nullptr));
}

TEST(GuiHarness, WaitUntilPumpsMessagesAndKeepsQuit) {
  HWND window = CreateCompositionWindow(MailComposition());
  ASSERT_NE(nullptr, window);
  /* Only dispatching the posted WM_CLOSE destroys the window; the quit
     posted after it is seen by the pump, which must leave it queued. */
  PostMessageA(window, WM_CLOSE, 0, 0);
  PostQuitMessage(7);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }, WINDOW_TIMEOUT_MS,
                        "the posted WM_CLOSE to close the window"));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(7u, msg.wParam);

  ScopedScreenshotFolder shots;
  bool held = true;
  EXPECT_NONFATAL_FAILURE(
      held = WaitUntil([] { return false; }, 100, "a condition that never holds"),
      "waited in vain for a condition that never holds within 100 ms");
  EXPECT_FALSE(held);
}
