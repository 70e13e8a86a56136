/* run_waits.h -- the operation dialog's runs seen from a driver thread: the report, the run's end, a run held at a file */
#ifndef KOLV_TESTS_OPERATIONS_RUN_WAITS_H
#define KOLV_TESTS_OPERATIONS_RUN_WAITS_H

#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include "gui/gui_harness.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"

/* A whole run under Wine on a loaded machine. */
const DWORD kRunWait = 60000;

/* The report window inside the operation dialog, a child dialog, once its
   controls are made (the last of the template's is 150); 0 before. */
inline HWND ReportOf(HWND dialog) {
  HWND report = FindWindowExA(dialog, nullptr, "#32770", nullptr);
  return report != nullptr && GetDlgItem(report, IDC_REPORT_FILES) != nullptr ? report : nullptr;
}

/* Waits for the end of a run with a report: its button reads "C&lose". */
inline HWND WaitForRunEnd(HWND dialog) {
  HWND report = nullptr;
  WaitUntil(
      [&] {
        report = ReportOf(dialog);
        return report != nullptr && ControlText(report, IDC_REPORT_STOP) == "C&lose";
      },
      kRunWait, "the end of the run (\"C&lose\")");
  return report;
}

/* Holds the run where its nth file begins (the report's status line takes
   the file's path) until the driver has queued its action, so that the
   action lands in that file whatever the machine's speed: the run takes
   the action at its first dispatch point in the file. Made on the thread
   of the run; the driver acts with Act, which sends nothing to the run's
   thread (it answers nothing while held). */
class FileGate {
 public:
  explicit FileGate(int nth) : nth(nth) {
    reached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    active = this;
    hook = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
  }
  ~FileGate() {
    UnhookWindowsHookEx(hook);
    active = nullptr;
    CloseHandle(reached);
    CloseHandle(released);
  }
  /* The user's action once the run is held: Stop on the report's button,
   or the dialog closed `closes` times; queued, not waited for. Then the
   run goes on. False when the run never came to the gate. */
  bool Act(HWND dialog, bool stop, int closes) {
    bool came = HARNESS_CHECK(WaitForSingleObject(reached, kRunWait) == WAIT_OBJECT_0);
    if (stop)
      HARNESS_CHECK(report != nullptr &&
                    SendNotifyMessageA(GetDlgItem(report, IDC_REPORT_STOP), BM_CLICK, 0, 0));
    for (int i = 0; i < closes; i++) HARNESS_CHECK(SendNotifyMessageA(dialog, WM_CLOSE, 0, 0));
    SetEvent(released);
    return came;
  }
  /* The report, and the font of its list, as they were at the gate. */
  HWND report = nullptr;
  HFONT listFont = nullptr;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT *call = (const CWPSTRUCT *)lParam;
    FileGate *gate = active;
    if (code == HC_ACTION && gate != nullptr && call->message == WM_SETTEXT &&
        GetDlgCtrlID(call->hwnd) == IDC_REPORT_STATUS &&
        GetDlgItem(GetParent(call->hwnd), IDC_REPORT_STOP) != nullptr &&
        strcmp((const char *)call->lParam, " ") != 0 && ++gate->seen == gate->nth) {
      gate->report = GetParent(call->hwnd);
      gate->listFont =
          (HFONT)SendDlgItemMessageA(gate->report, IDC_REPORT_LIST, WM_GETFONT, 0, 0);
      SetEvent(gate->reached);
      WaitForSingleObject(gate->released, kRunWait);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline FileGate *active = nullptr;
  int nth;
  int seen = 0;
  HANDLE reached, released;
  HHOOK hook;
};

/* The program started as for a run, with a fresh settings file beside
   the test program and no run's state left; shut down afterwards. */
class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartUp(GetModuleHandleA(nullptr)));
    started = true;
    DeleteFileA(iniPath);
    ResetRunState();
  }
  void TearDown() override {
    if (started) {
      if (toolbar != nullptr && IsWindow(toolbar)) SendMessageA(toolbar, WM_CLOSE, 0, 0);
      RunMessageLoop();
      ShutDown(GetModuleHandleA(nullptr));
    }
    DeleteFileA(iniPath);
  }
  bool started = false;
};

#endif
