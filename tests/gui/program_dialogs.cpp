/* program_dialogs.cpp -- the program's own dialogs as a user meets them */
#include "tests/gui/program_dialogs.h"

#include <string.h>

#include <utility>

#include <gtest/gtest.h>

#include "cipher/progress.h"
#include "compression/compression_adapter.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "program/program.h"
#include "shell/shell.h"
#include "tests/gui/gui_harness.h"

/* How long a gate waits for the run, or for the driver: a whole run under
   Wine on a loaded machine. */
static const DWORD GATE_WAIT_MS = 60000;

/* Text of a message box: the static control with the box's text has the
   id 0xFFFF, on Windows as under Wine. */
static const int BOX_TEXT_ID = 0xFFFF;

bool StartProgram(void) {
  if (!StartUp(GetModuleHandleA(nullptr))) return false;
  DeleteFileA(iniPath);
  ResetRunState();
  return true;
}

void EndProgram(void) {
  // The test may have closed the toolbar itself; the message loop and ShutDown run all the same.
  if (toolbar != nullptr && IsWindow(toolbar)) SendMessageA(toolbar, WM_CLOSE, 0, 0);
  RunMessageLoop();
  ShutDown(GetModuleHandleA(nullptr));
  DeleteFileA(iniPath);
}

void ExpectRunLeftNothing(void) {
  EXPECT_EQ(nullptr, progressWindow);
  EXPECT_EQ(nullptr, compressionProgressWindow);
  // Both strings get their length explicitly, so the whole buffer is compared and a character left
  // behind a first zero byte still fails.
  EXPECT_EQ(std::string(RUN_PASSWORD_SIZE, '\0'), std::string(runPassword, RUN_PASSWORD_SIZE))
      << "the password outlived the run";
  EXPECT_EQ(0, runInProgress);
}

std::string ComboSelection(HWND dialog) {
  HWND combo = GetDlgItem(dialog, IDC_ESTATUS_CORRESPONDENTS);
  LRESULT index = Ask(combo, CB_GETCURSEL, 0, 0);
  if (index < 0) return NO_COMBO_SELECTION;
  LRESULT length = Ask(combo, CB_GETLBTEXTLEN, (WPARAM)index, 0);
  if (length < 0) return "(unreadable)";
  // CB_GETLBTEXT also writes a terminating zero, which the length leaves out: an entry of 5
  // characters needs 6 bytes here and is cut back to 5 below.
  std::string text((size_t)length + 1, '\0');
  Ask(combo, CB_GETLBTEXT, (WPARAM)index, (LPARAM)&text[0]);
  text.resize((size_t)length);
  return text;
}

HICON ModeIcon(HWND dialog) {
  return (HICON)Ask(GetDlgItem(dialog, IDC_ESTATUS_ICON), STM_GETICON, 0, 0);
}

std::vector<uint8_t> ProgramIconBits(const char *name) {
  return IconBits(LoadIconA(GetModuleHandleA(nullptr), name));
}

HWND AnswerPersonalPassword(const char *password, const char *file, int line) {
  HWND ask = WaitForWindow(PERSONAL_PASSWORD_CAPTION, "#32770", PROGRAM_DIALOG_WAIT_MS,
                           WAIT_THIS_PROCESS, file, line);
  if (ask == nullptr) return nullptr;
  // Read before the answer, since a closed window can no longer be asked for its owner.
  HWND owner = GetWindow(ask, GW_OWNER);
  if (password != nullptr) {
    TypeText(ask, IDC_OWNER_PASSWORD, password, file, line);
    ClickButton(ask, IDOK, file, line);
  } else {
    ClickButton(ask, IDCANCEL, file, line);
  }
  WaitUntil([&] { return !IsWindow(ask); }, PROGRAM_DIALOG_WAIT_MS,
            "the personal password dialog to close", file, line);
  return owner;
}

HWND FirstDialog(const char *caption, bool *asked, const char *file, int line) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        // The password question is looked for first, so it wins if both dialogs are up. Each look
        // sets *asked anew, so it is false when neither was found.
        found = FindTopLevelWindow(PERSONAL_PASSWORD_CAPTION, "#32770");
        *asked = found != nullptr;
        if (found == nullptr) found = FindTopLevelWindow(caption, "#32770");
        return found != nullptr;
      },
      PROGRAM_DIALOG_WAIT_MS, "a dialog", file, line);
  return found;
}

HWND ReportOf(HWND dialog) {
  HWND report = FindWindowExA(dialog, nullptr, "#32770", nullptr);
  return report != nullptr && GetDlgItem(report, IDC_REPORT_FILES) != nullptr ? report : nullptr;
}

HWND WaitForRunEnd(HWND dialog, DWORD timeoutMs, const char *file, int line) {
  HWND report = nullptr;
  WaitUntil(
      [&] {
        report = ReportOf(dialog);
        // ReportOf gives null until the report is complete, so the button is read only after that
        // check. The caption is compared with its "&", which is part of the window text.
        return report != nullptr && ControlText(report, IDC_REPORT_STOP, file, line) == "C&lose";
      },
      timeoutMs, "the end of the run (\"C&lose\")", file, line);
  return report;
}

MessageBoxSeen DescribeMessageBox(HWND box) {
  MessageBoxSeen seen = {WindowText(GetDlgItem(box, BOX_TEXT_ID)), GetWindow(box, GW_OWNER), false,
                         0};
  // Stock icons are shared: loading one again gives the same handle, so comparing handles is
  // enough below, and the icon must not be destroyed.
  HICON stop = LoadIconA(nullptr, (LPCSTR)IDI_HAND);
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    std::string className = ClassNameOf(child);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if (lstrcmpiA(className.c_str(), "Button") == 0 && (style & WS_VISIBLE)) seen.buttons++;
    // The static types are numbers under a mask, not single bits: SS_ICON is 3 and SS_CENTER is 1,
    // so a plain test for SS_ICON's bits would also hit centred text.
    if (lstrcmpiA(className.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON &&
        (HICON)SendMessageA(child, STM_GETICON, 0, 0) == stop)
      seen.stopIcon = true;
  }
  return seen;
}

FileGate *FileGate::active = nullptr;

FileGate::FileGate(int nth, std::function<void(HWND report)> atGate)
    : nth(nth), atGate(std::move(atGate)) {
  // Both events are manual-reset: once set they stay set, so Reached can look without using up the
  // signal that Act waits for.
  reached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Set before the hook goes in, as Hook finds its gate only through this pointer. It holds one
  // gate, so two must not exist at once.
  active = this;
  hook = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
}

FileGate::~FileGate() {
  // The hook goes first, so that no later message reaches a gate whose events are closed. The
  // driver must be done with Act by then, as it uses the same events.
  UnhookWindowsHookEx(hook);
  active = nullptr;
  CloseHandle(reached);
  CloseHandle(released);
}

bool FileGate::Act(HWND dialog, bool stop, int closes, const char *file, int line) {
  // Only after this wait may report be read: the hook fills it in before it sets the event.
  if (WaitForSingleObject(reached, GATE_WAIT_MS) != WAIT_OBJECT_0) {
    HarnessFailure(file, line, "the run never came to its gate");
    return false;
  }
  if (stop && (report == nullptr ||
               !SendNotifyMessageA(GetDlgItem(report, IDC_REPORT_STOP), BM_CLICK, 0, 0)))
    HarnessFailure(file, line, "Stop could not be pressed");
  for (int i = 0; i < closes; i++)
    if (!SendNotifyMessageA(dialog, WM_CLOSE, 0, 0))
      HarnessFailure(file, line, "WM_CLOSE could not be queued");
  // Set only after the clicks and closes are queued, so the run finds them waiting when it goes
  // on. A failure to queue still comes here, rather than leaving the run held until its timeout.
  SetEvent(released);
  return true;
}

bool FileGate::Reached() const {
  return WaitForSingleObject(reached, 0) == WAIT_OBJECT_0;
}

LRESULT CALLBACK FileGate::Hook(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT *call = (const CWPSTRUCT *)lParam;
  FileGate *gate = active;
  // The hook sees the text before the status line takes it. A single blank is not counted: with
  // nth 2, the texts "a", " ", "b" bring seen to 1, leave it, then bring it to 2 and open the gate
  // at "b". As seen only grows, the gate acts once.
  if (code == HC_ACTION && gate != nullptr && call->message == WM_SETTEXT &&
      GetDlgCtrlID(call->hwnd) == IDC_REPORT_STATUS &&
      GetDlgItem(GetParent(call->hwnd), IDC_REPORT_STOP) != nullptr &&
      strcmp((const char *)call->lParam, " ") != 0 && ++gate->seen == gate->nth) {
    gate->report = GetParent(call->hwnd);
    gate->listFont = (HFONT)SendDlgItemMessageA(gate->report, IDC_REPORT_LIST, WM_GETFONT, 0, 0);
    // Comes after report and listFont are stored, because the driver may read them as soon as it
    // wakes.
    SetEvent(gate->reached);
    if (gate->atGate)
      gate->atGate(gate->report);
    else
      WaitForSingleObject(gate->released, GATE_WAIT_MS);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
