/* report_window_test.cpp -- the report window through the real template, inside a real parent dialog */
#include <gtest/gtest.h>
#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "cipher/progress.h"
#include "gui/gui_harness.h"
#include "operations/report_window.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "program/program.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

namespace {

const DWORD kWait = 5000;

/* Button commands (notification 0) that reached the parent, for the
   keyboard test. */
std::vector<int> parentCommands;

/* The operation dialog's part in these tests: a parent that ends on
   WM_CLOSE, as the operation dialog does. */
INT_PTR CALLBACK ParentProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) == 0) parentCommands.push_back(LOWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(dialog);
      return TRUE;
  }
  return FALSE;
}

BOOL CALLBACK HideChild(HWND child, LPARAM) {
  ShowWindow(child, SW_HIDE);
  return TRUE;
}

/* The pixels of one row of a window, read back from the screen. */
std::vector<COLORREF> PixelRow(HWND window, int y, int width) {
  std::vector<COLORREF> row;
  HDC dc = GetDC(window);
  for (int x = 0; x < width; x++) row.push_back(GetPixel(dc, x, y));
  ReleaseDC(window, dc);
  return row;
}

int CountFrom(const std::vector<COLORREF> &row, int start, COLORREF colour) {
  int n = 0;
  while (start + n < (int)row.size() && row[start + n] == colour) n++;
  return n;
}

LOGFONTA FontOf(HWND window) {
  LOGFONTA font = {};
  HFONT handle = (HFONT)SendMessageA(window, WM_GETFONT, 0, 0);
  EXPECT_NE(0, GetObjectA(handle, sizeof font, &font)) << "no font on window " << window;
  return font;
}

std::string ListLine(HWND report, int index) {
  HWND list = GetDlgItem(report, IDC_REPORT_LIST);
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, index, 0);
  if (length == LB_ERR) return "(no line " + std::to_string(index) + ")";
  std::string text((size_t)length + 1, '\0');
  SendMessageA(list, LB_GETTEXT, index, (LPARAM)&text[0]);
  text.resize((size_t)length);
  return text;
}

class ReportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartUp(GetModuleHandleA(nullptr)));
    started = true;
    DeleteFileA(iniPath);
    operationMode = 1;
    walkAbort = 0;
    walkInProgress = 0;
    parentCommands.clear();
  }
  void TearDown() override {
    if (parent != nullptr && IsWindow(parent)) DestroyWindow(parent);
    walkInProgress = 0;
    if (started) {
      if (toolbar != nullptr && IsWindow(toolbar)) SendMessageA(toolbar, WM_CLOSE, 0, 0);
      RunMessageLoop();
      ShutDown(GetModuleHandleA(nullptr));
    }
    DeleteFileA(iniPath);
  }

  /* The operation dialog with its controls hidden, as it stands when a run
     opens the report, and the report over it. */
  HWND OpenReport() {
    parent = CreateDialogParamA(GetModuleHandleA(nullptr), "ESTATUS", nullptr, ParentProc, 0);
    EXPECT_NE(nullptr, parent);
    if (parent == nullptr) return nullptr;
    SetWindowPos(parent, nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EnumChildWindows(parent, HideChild, 0);
    ShowWindow(parent, SW_SHOW);
    HWND report = OpenReportWindow(parent);
    EXPECT_NE(nullptr, report);
    UpdateWindow(parent);
    PumpMessages();
    return report;
  }

  void SendProgress(HWND report, int32_t done, int32_t total) {
    ProgressRecord record = {done, total};
    SendMessageA(report, WM_PROGRESS, 0, (LPARAM)&record);
  }

  bool started = false;
  HWND parent = nullptr;
};

TEST_F(ReportWindowTest, OpensOverTheDialogWithItsLinesFontsAndIcon) {
  stopFlag = 1;
  HWND report = OpenReport();
  ASSERT_NE(nullptr, report);
  EXPECT_EQ(0, stopFlag) << "got " << (int)stopFlag << ", expected 0";

  EXPECT_EQ(parent, GetParent(report));
  EXPECT_NE(0, GetWindowLongA(report, GWL_STYLE) & WS_CHILD);
  EXPECT_TRUE(IsWindowVisible(report));
  RECT frame, parentClient;
  GetWindowRect(report, &frame);
  MapWindowPoints(nullptr, parent, (POINT *)&frame, 2);
  GetClientRect(parent, &parentClient);
  EXPECT_EQ(0, frame.left) << "got " << frame.left << ", expected 0";
  EXPECT_EQ(46, frame.top) << "got " << frame.top << ", expected 46";
  EXPECT_EQ(parentClient.right, frame.right - frame.left);
  EXPECT_EQ(parentClient.bottom, frame.bottom - frame.top);

  EXPECT_EQ(std::vector<std::string>{REPORT_VERSION_LINE}, ListBoxItems(report, IDC_REPORT_LIST));
  EXPECT_EQ("Compressing", ControlText(report, IDC_REPORT_PHASE));
  EXPECT_EQ("Status", ControlText(report, IDC_REPORT_STATUS));
  EXPECT_EQ("&Stop", ControlText(report, IDC_REPORT_STOP));
  EXPECT_EQ("0000", ControlText(report, IDC_REPORT_FILES));
  EXPECT_EQ(GetDlgItem(report, IDC_REPORT_STOP), GetFocus());

  /* The thin font is the dialog's font with weight 100, on the list and
     the status line only. */
  LOGFONTA dialogFont = FontOf(report);
  EXPECT_STREQ("Arial", dialogFont.lfFaceName);
  for (int id : {IDC_REPORT_LIST, IDC_REPORT_STATUS}) {
    LOGFONTA thin = FontOf(GetDlgItem(report, id));
    EXPECT_EQ(100, thin.lfWeight) << "control " << id;
    EXPECT_STREQ(dialogFont.lfFaceName, thin.lfFaceName) << "control " << id;
    EXPECT_EQ(dialogFont.lfHeight, thin.lfHeight) << "control " << id;
  }
  EXPECT_NE(100, FontOf(GetDlgItem(report, IDC_REPORT_PHASE)).lfWeight);

  /* Mode 1 shows ICON_3; a report of mode 2 shows ICON_2. */
  HINSTANCE instance = GetModuleHandleA(nullptr);
  std::vector<uint8_t> icon3 = IconBits(LoadIconA(instance, "ICON_3"));
  std::vector<uint8_t> icon2 = IconBits(LoadIconA(instance, "ICON_2"));
  ASSERT_FALSE(icon3.empty());
  ASSERT_NE(icon3, icon2) << "the two icons must differ for this test";
  HICON shown = (HICON)SendDlgItemMessageA(report, IDC_REPORT_ICON, STM_GETICON, 0, 0);
  EXPECT_EQ(icon3, IconBits(shown)) << "mode 1 must show ICON_3";
  DestroyWindow(parent);
  operationMode = 2;
  report = OpenReport();
  ASSERT_NE(nullptr, report);
  shown = (HICON)SendDlgItemMessageA(report, IDC_REPORT_ICON, STM_GETICON, 0, 0);
  EXPECT_EQ(icon2, IconBits(shown)) << "mode 2 must show ICON_2";
}

/* The red part is done / (total + 1) of the inner width w, truncated, and
   the rest of the inner area is the window colour; w is the client width
   less the left edge pixel. */
TEST_F(ReportWindowTest, BarShowsDoneOverTotalPlusOneOfItsInnerWidth) {
  HWND report = OpenReport();
  ASSERT_NE(nullptr, report);
  HWND bar = GetDlgItem(report, IDC_REPORT_BAR);
  RECT client;
  GetClientRect(bar, &client);
  const int width = client.right, height = client.bottom;
  const int w = width - 1;
  ASSERT_GT(w, 100) << "the bar is too narrow for this test";
  const COLORREF red = RGB(255, 0, 0);
  const COLORREF window = GetSysColor(COLOR_WINDOW) & 0xFFFFFF;
  ASSERT_NE(red, window);

  struct {
    int32_t done, total;
    int expectedRed;
    const char *what;
  } cases[] = {
      {1, 1, w / 2, "total 1: half"},
      {w, w, w - 1, "total = inner width: all but the last pixel"},
      {1, 4, w / 5, "a fifth"},
      {2 * w, 2 * w, w - 1, "total above the inner width"},
      {1000000000, 2000000000, (int)((int64_t)w * 1000000000 / 2000000001),
       "a product beyond 32 bits"},
      {0, 100, 0, "nothing done: all window colour"},
      {5, 0, w, "total 0: full, clipped to the control"},
      {1, 1, w / 2, "back to half after a full bar"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SendProgress(report, c.done, c.total);
    std::vector<COLORREF> row = PixelRow(bar, height / 2, width);
    int gotRed = CountFrom(row, 1, red);
    EXPECT_EQ(c.expectedRed, gotRed)
        << "red pixels: got " << gotRed << ", expected " << c.expectedRed;
    /* The window colour runs from the red part's end to the inner edge. */
    if (c.expectedRed < w - 1) {
      int gotWindow = CountFrom(row, 1 + c.expectedRed, window);
      EXPECT_EQ(w - 1 - c.expectedRed, gotWindow)
          << "window-colour pixels: got " << gotWindow << ", expected " << w - 1 - c.expectedRed;
    }
    EXPECT_NE(red, row[0]) << "the left edge is not part of the bar";
    EXPECT_EQ(0, CountFrom(PixelRow(bar, 0, width), 0, red)) << "top edge";
    EXPECT_EQ(0, CountFrom(PixelRow(bar, height - 1, width), 0, red)) << "bottom edge";
  }

  /* Whatever the system paints over the bar, the next message brings the
     bar back even when its red width has not changed. */
  InvalidateRect(report, nullptr, TRUE);
  UpdateWindow(report);
  SendProgress(report, 1, 1);
  EXPECT_EQ(w / 2, CountFrom(PixelRow(bar, height / 2, width), 1, red)) << "after a repaint";
}

/* Each progress message gives the user interface one turn: one waiting
   message is dispatched, not more. */
TEST_F(ReportWindowTest, ProgressDispatchesOneWaitingMessage) {
  HWND report = OpenReport();
  ASSERT_NE(nullptr, report);
  ASSERT_TRUE(PumpMessages());
  static int delivered;
  delivered = 0;
  const UINT ping = WM_APP + 7;
  struct Local {
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_APP + 7) {
        delivered++;
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    }
  };
  HWND target = CreateWindowA("STATIC", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, target);
  SetWindowLongPtrA(target, GWLP_WNDPROC, (LONG_PTR)Local::Proc);
  PostMessageA(target, ping, 0, 0);
  PostMessageA(target, ping, 0, 0);
  ResetMessagePump();
  SendProgress(report, 1, 10);
  EXPECT_EQ(1, delivered) << "got " << delivered << ", expected 1";
  PumpMessages();
  EXPECT_EQ(2, delivered) << "got " << delivered << ", expected 2";
  DestroyWindow(target);
}

TEST_F(ReportWindowTest, EndRunDisplayLeavesStatusBlankLineEmptyBarAndClose) {
  HWND report = OpenReport();
  ASSERT_NE(nullptr, report);
  AddListLine(report, IDC_REPORT_LIST, "");
  SetDlgItemTextA(report, IDC_REPORT_PHASE, "Encrypting:");
  SetDlgItemTextA(report, IDC_REPORT_STATUS, "C:\\DOCS\\PLAN.TXT");
  HWND bar = GetDlgItem(report, IDC_REPORT_BAR);
  RECT client;
  GetClientRect(bar, &client);
  const COLORREF red = RGB(255, 0, 0);
  SendProgress(report, 1, 1);
  ASSERT_GT(CountFrom(PixelRow(bar, client.bottom / 2, client.right), 1, red), 0);

  EndRunDisplay(report);
  UpdateWindow(report);
  EXPECT_EQ("Status", ControlText(report, IDC_REPORT_PHASE));
  EXPECT_EQ(" ", ControlText(report, IDC_REPORT_STATUS));
  EXPECT_EQ("C&lose", ControlText(report, IDC_REPORT_STOP));
  EXPECT_TRUE(IsWindowVisible(bar));
  std::vector<COLORREF> row = PixelRow(bar, client.bottom / 2, client.right);
  int redLeft = 0;
  for (COLORREF pixel : row) redLeft += pixel == red;
  EXPECT_EQ(0, redLeft) << "red pixels after the run: got " << redLeft << ", expected 0";
  EXPECT_EQ((std::vector<std::string>{REPORT_VERSION_LINE, ""}),
            ListBoxItems(report, IDC_REPORT_LIST));

  /* The emptied bar is drawn again by the same record. */
  SendProgress(report, 1, 1);
  EXPECT_EQ((client.right - 1) / 2,
            CountFrom(PixelRow(bar, client.bottom / 2, client.right), 1, red));
}

/* Stop during a walk sets both flags and closes nothing; the same button
   after the run closes the operation dialog, and the report goes with it,
   releasing its font and icon. */
TEST_F(ReportWindowTest, StopDuringAWalkClosesNothingAndCloseEndsTheDialog) {
  HWND report = OpenReport();
  ASSERT_NE(nullptr, report);
  walkInProgress = 1;
  ASSERT_TRUE(ClickButton(report, IDC_REPORT_STOP));
  EXPECT_EQ(1, walkAbort) << "got " << (int)walkAbort << ", expected 1";
  EXPECT_EQ(1, stopFlag) << "got " << (int)stopFlag << ", expected 1";
  PumpMessages();
  EXPECT_TRUE(IsWindow(parent));
  EXPECT_TRUE(IsWindow(report));
  /* A close during a walk leaves the window too. */
  walkAbort = 0;
  SendMessageA(report, WM_CLOSE, 0, 0);
  EXPECT_EQ(1, walkAbort) << "got " << (int)walkAbort << ", expected 1";
  EXPECT_TRUE(IsWindow(report));

  walkInProgress = 0;
  walkAbort = 0;
  stopFlag = 0;
  EndRunDisplay(report);
  HFONT thin = (HFONT)SendDlgItemMessageA(report, IDC_REPORT_LIST, WM_GETFONT, 0, 0);
  HICON icon = (HICON)SendDlgItemMessageA(report, IDC_REPORT_ICON, STM_GETICON, 0, 0);
  LOGFONTA font;
  ASSERT_NE(0, GetObjectA(thin, sizeof font, &font));
  ICONINFO info;
  ASSERT_TRUE(GetIconInfo(icon, &info));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  ASSERT_TRUE(ClickButton(report, IDC_REPORT_STOP));
  EXPECT_EQ(1, walkAbort) << "got " << (int)walkAbort << ", expected 1";
  EXPECT_EQ(1, stopFlag) << "got " << (int)stopFlag << ", expected 1";
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(parent); }, kWait, "the parent to close"));
  EXPECT_FALSE(IsWindow(report));
  EXPECT_EQ(0, GetObjectA(thin, sizeof font, &font)) << "the thin font must be deleted";
  EXPECT_FALSE(GetIconInfo(icon, &info)) << "the icon must be destroyed";
}

/* Command 2 closes the report alone: the window goes, with its objects,
   and the operation dialog stays. */
TEST_F(ReportWindowTest, CommandTwoClosesOnlyTheReport) {
  HWND report = OpenReport();
  ASSERT_NE(nullptr, report);
  HFONT thin = (HFONT)SendDlgItemMessageA(report, IDC_REPORT_STATUS, WM_GETFONT, 0, 0);
  HICON icon = (HICON)SendDlgItemMessageA(report, IDC_REPORT_ICON, STM_GETICON, 0, 0);
  SendMessageA(report, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(report); }, kWait, "the report to close"));
  EXPECT_EQ(1, walkAbort) << "got " << (int)walkAbort << ", expected 1";
  EXPECT_TRUE(IsWindow(parent));
  LOGFONTA font;
  EXPECT_EQ(0, GetObjectA(thin, sizeof font, &font)) << "the thin font must be deleted";
  ICONINFO info;
  EXPECT_FALSE(GetIconInfo(icon, &info)) << "the icon must be destroyed";
}

/* The template has no DS_CONTROL, so the operation dialog's keyboard
   handling sees the report's Stop button as its own: Enter on it reaches
   the operation dialog as command 122, not the report. */
TEST_F(ReportWindowTest, EnterOnStopReachesTheOperationDialog) {
  HWND report = OpenReport();
  ASSERT_NE(nullptr, report);
  HWND stop = GetDlgItem(report, IDC_REPORT_STOP);
  ASSERT_EQ(stop, GetFocus());
  MSG msg = {stop, WM_KEYDOWN, VK_RETURN, 0x001C0001, GetTickCount(), {0, 0}};
  parentCommands.clear();
  EXPECT_TRUE(IsDialogMessageA(parent, &msg));
  EXPECT_EQ(std::vector<int>{IDC_REPORT_STOP}, parentCommands);
  EXPECT_EQ(0, walkAbort) << "the report itself must not have seen it";
}

/* A run longer than the list keeps its newest lines, the totals at the
   end among them; the first line then says that lines were removed. */
TEST_F(ReportWindowTest, FullListKeepsTheNewestLinesUnderANotice) {
  HWND report = OpenReport();
  ASSERT_NE(nullptr, report);
  HWND list = GetDlgItem(report, IDC_REPORT_LIST);
  char line[32];
  /* The version line and 32766 lines fill the list exactly. They are
     written with the list's redrawing off: under Wine a visible list box
     redraws its scroll bar for every line, 3 to 4 ms each under Xvfb. The
     lines that overflow it are written the ordinary way. */
  int written = 0;
  SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  while (written < REPORT_LINE_CAPACITY - 1) {
    snprintf(line, sizeof line, "line %d", ++written);
    AddListLine(report, IDC_REPORT_LIST, line);
  }
  SendMessageA(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
  ASSERT_EQ(REPORT_LINE_CAPACITY, SendMessageA(list, LB_GETCOUNT, 0, 0));
  EXPECT_EQ(REPORT_VERSION_LINE, ListLine(report, 0));
  EXPECT_EQ("line 32766", ListLine(report, REPORT_LINE_CAPACITY - 1));

  for (int k = 0; k < 3; k++) {
    snprintf(line, sizeof line, "line %d", ++written);
    AddListLine(report, IDC_REPORT_LIST, line);
  }
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  EXPECT_EQ(REPORT_LINE_CAPACITY, count)
      << "got " << count << ", expected " << REPORT_LINE_CAPACITY;
  EXPECT_EQ(REPORT_LINES_REMOVED_LINE, ListLine(report, 0));
  EXPECT_EQ("line 4", ListLine(report, 1));
  EXPECT_EQ("line 32769", ListLine(report, REPORT_LINE_CAPACITY - 1));
  /* The notice is written once. */
  for (int i = 1; i < 4; i++) EXPECT_NE(REPORT_LINES_REMOVED_LINE, ListLine(report, i));
}

}  // namespace
