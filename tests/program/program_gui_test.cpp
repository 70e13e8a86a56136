/* program_gui_test.cpp -- start-up, toolbar, watch timer and window scan through the real windows */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "wine_todo.h"
#include "gui/gui_harness.h"
#include "gui/mail_process.h"
#include "mailclient/mail_client.h"
#include "operations/window_scan.h"
#include "resources/resource_ids.h"
#include "program/program.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

namespace {

const DWORD kWait = 5000;
/* The operation dialog's captions, with their trailing blanks. */
const char *const kEncryptionCaption = "Kolvar Desktop Encryption ";
const char *const kDecryptionCaption = "Kolvar Desktop Decryption ";

HWND OperationDialogShown() {
  HWND dialog = FindTopLevelWindow(kEncryptionCaption, "#32770");
  return dialog != nullptr ? dialog : FindTopLevelWindow(kDecryptionCaption, "#32770");
}

std::string SettingsFilePath() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string dir(path, length);
  return dir.substr(0, dir.rfind('\\') + 1) + "KOLVAR.INI";
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterMailClasses());
    DeleteFileA(SettingsFilePath().c_str());
  }
  void TearDown() override {
    for (HWND window : mailWindows)
      if (IsWindow(window)) DestroyWindow(window);
    if (started) Stop();
    DeleteFileA(SettingsFilePath().c_str());
  }
  void Start() {
    ASSERT_TRUE(StartUp(GetModuleHandleA(nullptr)));
    started = true;
  }
  /* Closes the toolbar as the system menu does, runs the loop to its end
     and shuts down, as the program ends. */
  void Stop() {
    if (toolbar != nullptr && IsWindow(toolbar)) SendMessageA(toolbar, WM_CLOSE, 0, 0);
    RunMessageLoop();
    ShutDown(GetModuleHandleA(nullptr));
    started = false;
  }
  HWND OpenComposition(MailBodyKind kind, int height) {
    MailComposition form;
    form.to = "Jane Doe <jane@example.org>";
    form.attachments = "C:\\DOCS\\PLAN.TXT";
    form.body = "Dear Jane,\nthe plan is attached.\n";
    form.bodyKind = kind;
    form.bodyHeight = height;
    form.x = 40;
    form.y = 120;
    HWND window = CreateCompositionWindow(form);
    if (window != nullptr) mailWindows.push_back(window);
    return window;
  }
  bool WaitTicks(uint32_t ticks) {
    uint32_t target = watchTickCount + ticks;
    return WaitUntil([&] { return watchTickCount >= target; }, kWait, "watch-timer ticks");
  }
  bool started = false;
  std::vector<HWND> mailWindows;
};

TEST_F(ShellTest, StartUpRegistersTheClassAndMakesHiddenWindows) {
  Start();
  WNDCLASSA info;
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "KOLVAR", &info));
  EXPECT_EQ((UINT)(CS_HREDRAW | CS_VREDRAW), info.style);
  EXPECT_EQ((HBRUSH)GetStockObject(LTGRAY_BRUSH), info.hbrBackground);
  EXPECT_NE(nullptr, info.hIcon);
  ASSERT_NE(nullptr, mainWindow);
  EXPECT_FALSE(IsWindowVisible(mainWindow));
  EXPECT_NE(0, GetWindowLongA(mainWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_NE(nullptr, toolbar);
  EXPECT_FALSE(IsWindowVisible(toolbar));
  EXPECT_EQ(mainWindow, GetWindow(toolbar, GW_OWNER));
  EXPECT_EQ(SettingsFilePath(), std::string(iniPath));
  EXPECT_EQ(std::string(iniPath).substr(0, strlen(programDir)), std::string(programDir));
  EXPECT_EQ('\\', programDir[strlen(programDir) - 1]);
}

/* First start without a settings file: (460, 20); moving and closing it
   writes the new place, and the next start uses it. */
TEST_F(ShellTest, ToolbarPositionIsKeptAcrossStarts) {
  Start();
  HWND mail = OpenComposition(MAIL_BODY_RICHEDIT, 200);
  ASSERT_NE(nullptr, mail);
  ASSERT_TRUE(WaitUntil([] { return IsWindowVisible(toolbar) != 0; }, kWait, "toolbar shown"));
  RECT frame;
  GetWindowRect(toolbar, &frame);
  EXPECT_EQ(460, frame.left);
  EXPECT_EQ(20, frame.top);
  EXPECT_NE(0, GetWindowLongA(toolbar, GWL_EXSTYLE) & WS_EX_TOPMOST);

  SetWindowPos(toolbar, nullptr, 300, 210, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Stop();
  const std::string ini = SettingsFilePath();
  char text[32];
  GetPrivateProfileStringA("WINPOS", "X", "", text, sizeof text, ini.c_str());
  EXPECT_STREQ("300", text);
  GetPrivateProfileStringA("WINPOS", "Y", "", text, sizeof text, ini.c_str());
  EXPECT_STREQ("210", text);
  EXPECT_EQ(nullptr, toolbar);

  Start();
  SetForegroundWindow(mail);
  ASSERT_TRUE(
      WaitUntil([] { return IsWindowVisible(toolbar) != 0; }, kWait, "toolbar shown again"));
  GetWindowRect(toolbar, &frame);
  EXPECT_EQ(300, frame.left);
  EXPECT_EQ(210, frame.top);
}

/* The toolbar waits for a window with a message control: a 99-pixel
   multi-line EDIT is not one, a 100-pixel RICHEDIT is; showing the toolbar
   leaves the mail window active. */
TEST_F(ShellTest, ToolbarAppearsOnlyOverAMessageWindow) {
  Start();
  HWND small = OpenComposition(MAIL_BODY_EDIT, 99);
  ASSERT_NE(nullptr, small);
  SetForegroundWindow(small);
  ASSERT_TRUE(WaitTicks(3));
  EXPECT_FALSE(IsWindowVisible(toolbar));
  EXPECT_EQ(nullptr, capturedEdit);
  EXPECT_EQ(small, watchedWindow);

  HWND mail = OpenComposition(MAIL_BODY_RICHEDIT, 100);
  ASSERT_NE(nullptr, mail);
  SetForegroundWindow(mail);
  ASSERT_TRUE(WaitUntil([] { return IsWindowVisible(toolbar) != 0; }, kWait, "toolbar shown"));
  EXPECT_EQ(MailBodyControl(mail), capturedEdit);
  EXPECT_EQ(mail, capturedOwner);
  EXPECT_EQ(mail, GetForegroundWindow());

  /* The capture stays when the active window has no message control. */
  SetForegroundWindow(small);
  ASSERT_TRUE(WaitTicks(2));
  EXPECT_EQ(MailBodyControl(mail), capturedEdit);
  EXPECT_TRUE(IsWindowVisible(toolbar));
}

TEST_F(ShellTest, ScanTakesTallMultiLineControlsOnly) {
  Start();
  struct {
    MailBodyKind kind;
    int height;
    bool taken;
  } cases[] = {
      {MAIL_BODY_EDIT, 99, false},     {MAIL_BODY_EDIT, 100, true},
      {MAIL_BODY_RICHEDIT, 99, false}, {MAIL_BODY_RICHEDIT, 100, true},
      {MAIL_BODY_RICHEDIT, 300, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.kind == MAIL_BODY_EDIT ? "EDIT " : "RICHEDIT ") +
                 std::to_string(c.height));
    HWND mail = OpenComposition(c.kind, c.height);
    ASSERT_NE(nullptr, mail);
    RECT client;
    GetClientRect(MailBodyControl(mail), &client);
    ASSERT_EQ(c.height, client.bottom - client.top);
    capturedEdit = nullptr;
    capturedOwner = nullptr;
    EnumChildWindows(mail, CaptureEnumProc, (LPARAM)mail);
    EXPECT_EQ(c.taken ? MailBodyControl(mail) : nullptr, capturedEdit);
    EXPECT_EQ(c.taken ? mail : nullptr, capturedOwner);
    DestroyWindow(mail);
  }
}

/* A window of the program's own with a tall multi-line edit is never
   captured: the operation dialog's text field must not capture itself. */
TEST_F(ShellTest, ProgramWindowsAreNotScanned) {
  Start();
  HWND own = CreateWindowExA(0, "#32770", "Own", WS_POPUP | WS_VISIBLE | WS_CAPTION, 50, 300, 300,
                             250, toolbar, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, own);
  HWND edit = CreateWindowExA(0, "EDIT", "text", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 280,
                              200, own, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, edit);
  EXPECT_TRUE(IsProgramWindow(own));
  EXPECT_TRUE(IsProgramWindow(edit));
  EXPECT_TRUE(IsProgramWindow(toolbar));
  SetForegroundWindow(own);
  ASSERT_TRUE(WaitTicks(3));
  EXPECT_EQ(own, watchedWindow);
  EXPECT_EQ(nullptr, capturedEdit);
  EXPECT_FALSE(IsWindowVisible(toolbar));
  DestroyWindow(own);

  HWND mail = OpenComposition(MAIL_BODY_RICHEDIT, 150);
  ASSERT_NE(nullptr, mail);
  EXPECT_FALSE(IsProgramWindow(mail));
}

TEST_F(ShellTest, LabelsCompareExactly) {
  Start();
  HWND mail = OpenComposition(MAIL_BODY_RICHEDIT, 150);
  ASSERT_NE(nullptr, mail);
  HWND to = FindWindowByText(mail, "T&o:");
  ASSERT_NE(nullptr, to);
  EXPECT_EQ(GetDlgItem(mail, MAIL_ID_TO), GetWindow(to, GW_HWNDNEXT));
  HWND attachments = FindWindowByText(mail, "Attachments:");
  ASSERT_NE(nullptr, attachments);
  EXPECT_EQ(GetDlgItem(mail, MAIL_ID_ATTACHMENTS), GetWindow(attachments, GW_HWNDNEXT));
  for (const char *wrong : {"To:", "t&o:", "T&O:", "T&o", "attachments:", "Attachments: "})
    EXPECT_EQ(nullptr, FindWindowByText(mail, wrong)) << "label \"" << wrong << "\"";
  /* The window itself is searched first. */
  EXPECT_EQ(mail, FindWindowByText(mail, "New Message"));
  EXPECT_EQ(nullptr, FindWindowByText(nullptr, "T&o:"));
}

TEST_F(ShellTest, SenderLineGivesTheCorrespondentText) {
  Start();
  struct {
    const char *text;
    const char *sender;
    // clang-format off
  } cases[] = {
      {MAIL_SAMPLE_RECEIVED_TEXT, "Jane Doe <jane@example.org>"},
      {"Subject: x\r\nFrom:  Jane Doe <jane@example.org>\r\n\r\nbody", "Jane Doe <jane@example.org>"},
      {"From:x@y", "x@y"},
      {"From: a  b  \r\nnext", "a  b  "},
      {"from: lower@case\r\nbody", ""},
      {"Date: today\r\n\r\nFrom: in the body too\r\n", "in the body too"},
      {"no sender here", ""},
      {"", ""},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    MailReceived form;
    form.text = c.text;
    HWND message = CreateReceivedWindow(form);
    ASSERT_NE(nullptr, message);
    mailWindows.push_back(message);
    capturedEdit = MailBodyControl(message);
    char sender[SENDER_LINE_SIZE];
    memset(sender, 'x', sizeof sender);
    FindSenderLine(sender);
    EXPECT_STREQ(c.sender, sender);
    DestroyWindow(message);
  }
  capturedEdit = nullptr;
  char sender[SENDER_LINE_SIZE] = "stale";
  FindSenderLine(sender);
  EXPECT_STREQ("", sender);
}

/* The mail client is another program: the sender line is read across
   processes, here with a line longer than half the 80 characters read. */
TEST_F(ShellTest, SenderLineOfAnotherProcess) {
  const char *sender = "Jonathan Q. Correspondent-Smythe <jonathan.smythe@example.org>";
  std::string arguments =
      std::string("--received --caption \"Sender test\" --body \"Date: x\r\nFrom:  ") + sender +
      "\r\n\r\nbody\"";
  MailProcess mail;
  ASSERT_TRUE(mail.Start(arguments, "Sender test", MAIL_MESSAGE_CLASS));
  capturedEdit = GetDlgItem(mail.window, MAIL_ID_BODY);
  char found[SENDER_LINE_SIZE];
  FindSenderLine(found);
  /* Windows gives the whole line. */
  TODO_WINE_EXPECT_EQ(std::string(sender), std::string(sender).substr(0, 56 - 7),
                      std::string(found),
                      "a rich edit control of another process hands out only about three "
                      "quarters of a line through EM_GETLINE (56 of this line's 74 characters "
                      "with its break), whatever the limit (Wine 8.0)");
  capturedEdit = nullptr;
}

/* Encrypt and Decrypt open the operation dialog modally with the mode set,
   and the watch timer rests while it is being opened. */
TEST_F(ShellTest, ToolbarButtonsOpenTheOperationDialog) {
  Start();
  HWND mail = OpenComposition(MAIL_BODY_RICHEDIT, 150);
  ASSERT_NE(nullptr, mail);
  ASSERT_TRUE(WaitUntil([] { return IsWindowVisible(toolbar) != 0; }, kWait, "toolbar shown"));
  struct {
    int button;
    int mode;
    const char *caption;
  } cases[] = {{IDC_MAIN_ENCRYPT, 1, kEncryptionCaption},
               {IDC_MAIN_DECRYPT, 2, kDecryptionCaption}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.button);
    int modeSeen = 0;
    DriverThread driver([&] {
      HWND dialog = WaitForWindow(c.caption, "#32770", kWait);
      if (dialog == nullptr) return;
      HARNESS_CHECK(GetWindow(dialog, GW_OWNER) == toolbar);
      modeSeen = operationMode;
      HARNESS_CHECK_EQ(0, (int)dialogOpening);
      ClickButton(dialog, IDCANCEL);
    });
    SendMessageA(GetDlgItem(toolbar, c.button), BM_CLICK, 0, 0);
    driver.Join();
    EXPECT_EQ(c.mode, modeSeen);
    EXPECT_EQ(0, dialogOpening);
    EXPECT_EQ(nullptr, OperationDialogShown());
  }
}

/* Keys typed as the user types them: real input, which Wine turns into X
   events for the window that has the keyboard. */
void TypeText(const char *text) {
  for (const char *p = text; *p != '\0'; p++) {
    SHORT key = VkKeyScanA(*p);
    INPUT inputs[4] = {};
    int n = 0;
    bool shift = (key >> 8) & 1;
    if (shift) {
      inputs[n].type = INPUT_KEYBOARD;
      inputs[n++].ki.wVk = VK_SHIFT;
    }
    inputs[n].type = INPUT_KEYBOARD;
    inputs[n++].ki.wVk = (WORD)(key & 0xff);
    inputs[n].type = INPUT_KEYBOARD;
    inputs[n].ki.wVk = (WORD)(key & 0xff);
    inputs[n++].ki.dwFlags = KEYEVENTF_KEYUP;
    if (shift) {
      inputs[n].type = INPUT_KEYBOARD;
      inputs[n].ki.wVk = VK_SHIFT;
      inputs[n++].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    SendInput((UINT)n, inputs, sizeof inputs[0]);
    PumpMessages();
  }
}

/* Showing the toolbar takes nothing from the mail window: it stays the
   foreground window, keys typed reach its body, and no access key of the
   toolbar ("e", "d", "s", a space on its buttons) fires. */
TEST_F(ShellTest, ToolbarNeverTakesTheKeyboard) {
  MailProcess mail;
  ASSERT_TRUE(mail.Start("--caption \"Keyboard test\" --body \"Dear Jane,\"", "Keyboard test",
                         MAIL_COMPOSITION_CLASS));
  SetForegroundWindow(mail.window);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == mail.window; }, kWait,
                        "the mail window in the foreground"));
  Start();
  ASSERT_TRUE(WaitUntil([] { return IsWindowVisible(toolbar) != 0; }, kWait, "toolbar shown"));
  ASSERT_TRUE(WaitTicks(7));
  EXPECT_EQ(mail.window, GetForegroundWindow())
      << Describe(GetForegroundWindow()) << " toolbar " << Describe(toolbar) << " main "
      << Describe(mainWindow) << " desktop " << Describe(GetDesktopWindow());
  HWND body = GetDlgItem(mail.window, MAIL_ID_BODY);
  ASSERT_NE(nullptr, body);
  TypeText(" Ed s.");
  ASSERT_TRUE(WaitTicks(2));
  EXPECT_EQ(mail.window, GetForegroundWindow()) << Describe(GetForegroundWindow());
  EXPECT_NE(std::string::npos, WindowText(body).find(" Ed s.")) << WindowText(body);
  EXPECT_EQ(nullptr, OperationDialogShown());
  EXPECT_EQ(0, (int)dialogOpening);
}

/* Whether the toolbar or one of its buttons was activated or given the
   focus while the hook below was set: either would hand its X window the
   keyboard, which falls to the root window as the toolbar hides. */
bool toolbarTookTheFocus;

LRESULT CALLBACK WatchToolbarFocus(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT *sent = (const CWPSTRUCT *)lParam;
  if (code == HC_ACTION && toolbar != nullptr &&
      ((sent->message == WM_ACTIVATE && sent->hwnd == toolbar && LOWORD(sent->wParam) != 0) ||
       (sent->message == WM_SETFOCUS && GetParent(sent->hwnd) == toolbar)))
    toolbarTookTheFocus = true;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

/* After the operation dialog, the mail window has the activation again,
   not the toolbar that owned the dialog; the click that opened it never
   activated the toolbar. */
TEST_F(ShellTest, ActivationGoesBackToTheMailWindow) {
  MailProcess mail;
  ASSERT_TRUE(mail.Start("--caption \"Return test\"", "Return test", MAIL_COMPOSITION_CLASS));
  SetForegroundWindow(mail.window);
  ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == mail.window; }, kWait,
                        "the mail window in the foreground"));
  Start();
  ASSERT_TRUE(WaitUntil([] { return IsWindowVisible(toolbar) != 0; }, kWait, "toolbar shown"));
  ASSERT_TRUE(WaitTicks(2));
  DriverThread driver([&] {
    HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    /* Ticks while it is open see the dialog, not the mail window. */
    uint32_t ticks = watchTickCount;
    WaitUntil([&] { return watchTickCount >= ticks + 2 && watchedWindow != nullptr; }, kWait,
              "two ticks with the dialog open");
    ClickButton(dialog, IDCANCEL);
  });
  /* A real click on the dialog's owner. */
  toolbarTookTheFocus = false;
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchToolbarFocus, nullptr, GetCurrentThreadId());
  ASSERT_NE(nullptr, hook);
  RECT button;
  GetWindowRect(GetDlgItem(toolbar, IDC_MAIN_ENCRYPT), &button);
  SetCursorPos((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  INPUT click[2] = {};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, click, sizeof click[0]);
  /* Join pumps the test thread, which takes the click; the dialog's modal
     loop runs inside the button's handler until the driver cancels it. */
  driver.Join();
  UnhookWindowsHookEx(hook);
  EXPECT_FALSE(toolbarTookTheFocus);
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == mail.window; }, kWait,
                        "the mail window in the foreground again"))
      << Describe(GetForegroundWindow()) << " toolbar " << Describe(toolbar);
  TypeText("x");
  ASSERT_TRUE(WaitTicks(1));
  EXPECT_EQ(nullptr, OperationDialogShown());
}

/* The columns of a button's text: the leftmost and rightmost columns, in
   the button's client area, of pixels in the button text colour, which
   the 3D frame does not use. False when the button cannot be read back. */
bool TextColumns(HWND button, int *left, int *right, int *width) {
  RECT client;
  GetClientRect(button, &client);
  int w = client.right, h = client.bottom;
  HDC windowDc = GetDC(button);
  HDC memory = CreateCompatibleDC(windowDc);
  HBITMAP bitmap = CreateCompatibleBitmap(windowDc, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  bool read = BitBlt(memory, 0, 0, w, h, windowDc, 0, 0, SRCCOPY) != 0;
  COLORREF text = GetSysColor(COLOR_BTNTEXT);
  *left = w;
  *right = -1;
  *width = w;
  for (int y = 0; read && y < h; y++)
    for (int x = 0; x < w; x++)
      if (GetPixel(memory, x, y) == text) {
        if (x < *left) *left = x;
        if (x > *right) *right = x;
      }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(button, windowDc);
  return read && *right >= 0;
}

/* The template's faces are mapped to faces of the same metrics in the
   prefix, so the texts sit inside their buttons as on Windows: no text
   pixel within 2 pixels of a button's edge. (A face Wine falls back to
   without the mapping is wide enough to reach the frame.) */
TEST_F(ShellTest, ToolbarTextsFitTheirButtons) {
  Start();
  HWND mail = OpenComposition(MAIL_BODY_RICHEDIT, 150);
  ASSERT_NE(nullptr, mail);
  ASSERT_TRUE(WaitUntil([] { return IsWindowVisible(toolbar) != 0; }, kWait, "toolbar shown"));
  for (int id : {IDC_MAIN_ENCRYPT, IDC_MAIN_DECRYPT, IDC_MAIN_SETUP}) {
    HWND button = GetDlgItem(toolbar, id);
    RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    int left = 0, right = 0, width = 0;
    ASSERT_TRUE(TextColumns(button, &left, &right, &width)) << WindowText(button);

    EXPECT_GE(left, 2) << WindowText(button) << ": text from column " << left << " to " << right
                       << " of " << width;
    EXPECT_LE(right, width - 3) << WindowText(button) << ": text from column " << left << " to "
                                << right << " of " << width;
  }
}

TEST_F(ShellTest, SharedWindowFunctions) {
  Start();
  /* CenterWindow centres the client rectangle's size on the full screen. */
  HWND window = CreateWindowExA(0, "#32770", "c", WS_POPUP | WS_CAPTION | WS_BORDER, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, window);
  CenterWindow(window);
  RECT client, frame;
  GetClientRect(window, &client);
  GetWindowRect(window, &frame);
  EXPECT_EQ((GetSystemMetrics(SM_CXFULLSCREEN) - client.right) / 2, frame.left);
  EXPECT_EQ((GetSystemMetrics(SM_CYFULLSCREEN) - client.bottom) / 2, frame.top);
  EXPECT_EQ(200, frame.right - frame.left);

  /* DialogColors on the controls of a real template. */
  HWND dialog = CreateDialogParamA(
      GetModuleHandleA(nullptr), "REPORT", window,
      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(nullptr, dialog);
  HDC dc = CreateCompatibleDC(nullptr);
  struct {
    int kind;
    HWND control;
    COLORREF text;
    int mode;
    HBRUSH brush;
  } cases[] = {
      {CTLCOLOR_DLG, dialog, CLR_INVALID, 0, dialogBrush},
      {CTLCOLOR_EDIT, nullptr, RGB(0, 0, 128), OPAQUE, (HBRUSH)GetStockObject(WHITE_BRUSH)},
      {CTLCOLOR_STATIC, GetDlgItem(dialog, IDC_REPORT_PHASE), RGB(128, 0, 0), TRANSPARENT,
       dialogBrush},
      {CTLCOLOR_STATIC, GetDlgItem(dialog, IDC_STATIC), RGB(128, 0, 0), TRANSPARENT, dialogBrush},
      {CTLCOLOR_BTN, GetDlgItem(dialog, IDC_REPORT_STOP), RGB(0, 0, 0), TRANSPARENT, dialogBrush},
      {CTLCOLOR_LISTBOX, GetDlgItem(dialog, IDC_REPORT_LIST), CLR_INVALID, 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkMode(dc, OPAQUE);
    EXPECT_EQ(c.brush, DialogColors(dc, c.kind, c.control));
    EXPECT_EQ(c.text == CLR_INVALID ? RGB(1, 2, 3) : c.text, GetTextColor(dc));
    if (c.mode != 0) {
      EXPECT_EQ(c.mode, GetBkMode(dc));
    }
  }
  /* A static with an id of 1001 or more is black. */
  HWND high = CreateWindowExA(0, "STATIC", "x", WS_CHILD, 0, 0, 10, 10, dialog, (HMENU)1001,
                              GetModuleHandleA(nullptr), nullptr);
  DialogColors(dc, CTLCOLOR_STATIC, high);
  EXPECT_EQ(RGB(0, 0, 0), GetTextColor(dc));
  EXPECT_EQ(CTLCOLOR_STATIC, CtlColorKind(WM_CTLCOLORSTATIC));
  EXPECT_EQ(CTLCOLOR_DLG, CtlColorKind(WM_CTLCOLORDLG));
  EXPECT_EQ(-1, CtlColorKind(WM_PAINT));
  DeleteDC(dc);

  AddListLine(dialog, IDC_REPORT_LIST, "first");
  AddListLine(dialog, IDC_REPORT_LIST, "second");
  std::vector<std::string> expected = {"first", "second"};
  EXPECT_EQ(expected, ListBoxItems(dialog, IDC_REPORT_LIST));
  DestroyWindow(window);
}

}  // namespace
