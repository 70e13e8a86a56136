/* gui_harness.cpp -- waits with deadlines, the driver thread, user actions and screenshots */
#include "tests/gui/gui_harness.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <exception>
#include <map>
#include <mutex>
#include <utility>

/* Between two looks a wait blocks until a message arrives or this much time
   has passed, whichever is first. */
static const DWORD POLL_MS = 10;

/* How long a failed driver keeps closing the test thread's dialogs when the
   test thread does not reach Join; longer than any dialog needs to close. */
static const DWORD RESCUE_LIMIT_MS = 15000;


struct RecordedFailure {
  std::string file;
  int line;
  std::string message;
};

struct DriverThread::State {
  std::function<void()> body;
  DWORD testThreadId = 0;
  DWORD joinGraceMs = 0;
  std::mutex lock;
  std::vector<RecordedFailure> failures; /* guarded by lock */
  HANDLE joining = nullptr;              /* manual-reset event, set by Join */
  ~State() {
    if (joining != nullptr) CloseHandle(joining);
  }
};

/* Set on a driver thread for the time of its body; failures go there. */
static thread_local DriverThread::State *currentDriver = nullptr;

void HarnessFailure(const char *file, int line, const std::string &message) {
  DriverThread::State *driver = currentDriver;
  if (driver != nullptr) {
    std::lock_guard<std::mutex> guard(driver->lock);
    driver->failures.push_back(RecordedFailure{file, line, "[driver thread] " + message});
    return;
  }
  ADD_FAILURE_AT(file, line) << message;
}

std::string Describe(const std::string &value) {
  return "\"" + value + "\"";
}

std::string Describe(const char *value) {
  return value == nullptr ? std::string("(null)") : Describe(std::string(value));
}

std::string Describe(const std::vector<std::string> &value) {
  std::string out = "{";
  for (size_t i = 0; i < value.size(); i++) {
    if (i > 0) out += ", ";
    out += Describe(value[i]);
  }
  return out + "}";
}

std::string Describe(HWND value) {
  char text[32];
  snprintf(text, sizeof text, "%p", (void *)value);
  return text;
}

/* ---- messages and waiting ---- */

bool PumpMessages(void) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage((int)msg.wParam);
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

/* One step of a wait: handle what is queued, then block until something new
   arrives or `ms` pass. Once WM_QUIT has been seen it stays queued for the
   outer loop, and the wait must not spin on it. */
static void WaitStep(DWORD ms, bool *quitSeen) {
  if (!*quitSeen && !PumpMessages()) *quitSeen = true;
  if (*quitSeen)
    Sleep(ms);
  else
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

static DWORD Remaining(DWORD start, DWORD timeoutMs) {
  DWORD elapsed = GetTickCount() - start;
  return elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
}

/* Saves a screenshot for a failure; returns the words to add to its report. */
static std::string ScreenshotForFailure(void) {
  std::string name = ScreenshotNameForCurrentTest();
  if (!SaveScreenshot(name.c_str())) return "; the screenshot could not be saved";
  return "; screenshot: " + ScreenshotFolder() + "\\" + name + ".bmp";
}

bool WaitUntil(std::function<bool()> condition, DWORD timeoutMs, const char *what, const char *file,
               int line) {
  DWORD start = GetTickCount();
  bool quitSeen = false;
  for (;;) {
    if (condition()) return true;
    DWORD remaining = Remaining(start, timeoutMs);
    if (remaining == 0) break;
    WaitStep(remaining < POLL_MS ? remaining : POLL_MS, &quitSeen);
  }
  char text[64];
  snprintf(text, sizeof text, " within %lu ms", (unsigned long)timeoutMs);
  HarnessFailure(file, line,
                 std::string("waited in vain for ") + what + text + ScreenshotForFailure());
  return false;
}

/* ---- finding windows ---- */

struct WindowSearch {
  const char *caption;
  const char *className;
  DWORD processId;
  HWND found;
};

static BOOL CALLBACK MatchTopLevelWindow(HWND window, LPARAM lParam) {
  WindowSearch *search = (WindowSearch *)lParam;
  if (!IsWindowVisible(window)) return TRUE;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (search->processId != WAIT_ANY_PROCESS && processId != search->processId) return TRUE;
  /* Captions of top-level windows are kept by the system, so this reads
     them without sending anything, even for a window whose thread is busy. */
  char text[256];
  GetWindowTextA(window, text, sizeof text);
  if (strcmp(text, search->caption) != 0) return TRUE;
  if (search->className != nullptr) {
    char className[256];
    GetClassNameA(window, className, sizeof className);
    /* Class names are compared without case by the system itself. */
    if (lstrcmpiA(className, search->className) != 0) return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND FindTopLevelWindow(const char *caption, const char *className, DWORD processId) {
  WindowSearch search = {caption, className,
                         processId == WAIT_THIS_PROCESS ? GetCurrentProcessId() : processId,
                         nullptr};
  EnumWindows(MatchTopLevelWindow, (LPARAM)&search);
  return search.found;
}

HWND WaitForWindow(const char *caption, const char *className, DWORD timeoutMs, DWORD processId,
                   const char *file, int line) {
  DWORD start = GetTickCount();
  bool quitSeen = false;
  for (;;) {
    HWND window = FindTopLevelWindow(caption, className, processId);
    if (window != nullptr) return window;
    DWORD remaining = Remaining(start, timeoutMs);
    if (remaining == 0) break;
    WaitStep(remaining < POLL_MS ? remaining : POLL_MS, &quitSeen);
  }
  std::string owner = processId == WAIT_ANY_PROCESS    ? "any process"
                      : processId == WAIT_THIS_PROCESS ? "this process"
                                                       : "process " + std::to_string(processId);
  char text[64];
  snprintf(text, sizeof text, " within %lu ms", (unsigned long)timeoutMs);
  HarnessFailure(file, line,
                 "waited in vain for a visible window " + Describe(caption) + " of class " +
                     (className != nullptr ? Describe(className) : std::string("(any)")) + " in " +
                     owner + text + ScreenshotForFailure());
  return nullptr;
}

std::string ClassNameOf(HWND window) {
  char className[256];
  if (GetClassNameA(window, className, sizeof className) == 0) return std::string();
  return className;
}

/* ---- sending to windows of other threads ---- */

/* Every message the helpers send goes through here: a window whose thread is
   stuck makes a failure instead of a hung test. On the window's own thread
   the procedure is called at once and the deadline does not apply. */
static bool SendWithDeadline(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             LRESULT *result, const char *what, const char *file, int line) {
  DWORD_PTR answer = 0;
  SetLastError(0);
  if (SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                          HARNESS_SEND_TIMEOUT_MS, &answer) == 0) {
    char text[160];
    snprintf(text, sizeof text, "window %p did not answer %s within %d ms (error %lu)",
             (void *)window, what, HARNESS_SEND_TIMEOUT_MS, (unsigned long)GetLastError());
    HarnessFailure(file, line, text);
    return false;
  }
  if (result != nullptr) *result = (LRESULT)answer;
  return true;
}

static HWND Control(HWND dialog, int id, const char *file, int line) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    char text[160];
    snprintf(text, sizeof text, "no control %d in window %p (caption ", id, (void *)dialog);
    char caption[128] = "";
    GetWindowTextA(dialog, caption, sizeof caption);
    HarnessFailure(file, line, text + Describe(caption) + ")");
  }
  return control;
}

bool ClickButton(HWND dialog, int id, const char *file, int line) {
  HWND button = Control(dialog, id, file, line);
  if (button == nullptr) return false;
  std::string label = Describe(WindowText(button, file, line));
  if (!IsWindowVisible(button)) {
    HarnessFailure(file, line, "button " + std::to_string(id) + " " + label + " is hidden");
    return false;
  }
  if (!IsWindowEnabled(button)) {
    HarnessFailure(file, line, "button " + std::to_string(id) + " " + label + " is disabled");
    return false;
  }
  /* Neither SendMessage(Timeout) nor PostMessage, but SendNotifyMessage:
     - a sent BM_CLICK returns only when the dialog has handled BN_CLICKED;
       when that opens a modal dialog (a message box, a nested dialog, a
       run with its report), it returns when that dialog closes, which is
       the driver's own next job: a deadlock, or with a timeout a failure
       that is none;
     - a posted BM_CLICK does not block, but sent messages overtake posted
       ones, so a WM_SETTEXT or BM_GETCHECK the driver sends next would be
       handled before the click it follows;
     - a notify message does not block either and is queued with the sent
       messages, which the owning thread handles in the order they came:
       the driver's next message is handled after the click, or, when the
       click opened a modal dialog, inside that dialog's loop, exactly as a
       user's next action would be. On the button's own thread it is
       handled at once, like SendMessage. */
  if (!SendNotifyMessageA(button, BM_CLICK, 0, 0)) {
    HarnessFailure(file, line,
                   "BM_CLICK could not be queued for button " + std::to_string(id) + " " + label);
    return false;
  }
  return true;
}

bool SetControlText(HWND dialog, int id, const char *text, const char *file, int line) {
  HWND control = Control(dialog, id, file, line);
  if (control == nullptr) return false;
  LRESULT result = 0;
  if (!SendWithDeadline(control, WM_SETTEXT, 0, (LPARAM)text, &result, "WM_SETTEXT", file, line))
    return false;
  if (result != TRUE) {
    HarnessFailure(file, line,
                   "WM_SETTEXT of control " + std::to_string(id) + " returned " +
                       std::to_string((long long)result) + ", expected TRUE");
    return false;
  }
  return true;
}

bool TypeText(HWND dialog, int id, const char *text, const char *file, int line) {
  HWND control = Control(dialog, id, file, line);
  if (control == nullptr) return false;
  for (const char *c = text; *c != '\0'; c++) {
    if (!SendWithDeadline(control, WM_CHAR, (WPARAM)(unsigned char)*c, 1, nullptr, "WM_CHAR", file,
                          line))
      return false;
  }
  return true;
}

std::string WindowText(HWND window, const char *file, int line) {
  LRESULT length = 0;
  if (!SendWithDeadline(window, WM_GETTEXTLENGTH, 0, 0, &length, "WM_GETTEXTLENGTH", file, line))
    return std::string();
  /* WM_GETTEXTLENGTH may count more than WM_GETTEXT then gives (double-byte
     conversions), never less. */
  std::string text((size_t)length + 1, '\0');
  LRESULT got = 0;
  if (!SendWithDeadline(window, WM_GETTEXT, (WPARAM)text.size(), (LPARAM)&text[0], &got,
                        "WM_GETTEXT", file, line))
    return std::string();
  text.resize(got >= 0 && (size_t)got < text.size() ? (size_t)got : 0);
  return text;
}

std::string ControlText(HWND dialog, int id, const char *file, int line) {
  HWND control = Control(dialog, id, file, line);
  if (control == nullptr) return std::string();
  return WindowText(control, file, line);
}

std::vector<std::string> ListBoxItems(HWND dialog, int id, const char *file, int line) {
  std::vector<std::string> items;
  HWND list = Control(dialog, id, file, line);
  if (list == nullptr) return items;
  LRESULT count = 0;
  if (!SendWithDeadline(list, LB_GETCOUNT, 0, 0, &count, "LB_GETCOUNT", file, line)) return items;
  if (count == LB_ERR) {
    HarnessFailure(file, line, "LB_GETCOUNT of control " + std::to_string(id) + " gave LB_ERR");
    return items;
  }
  for (LRESULT i = 0; i < count; i++) {
    LRESULT length = 0;
    if (!SendWithDeadline(list, LB_GETTEXTLEN, (WPARAM)i, 0, &length, "LB_GETTEXTLEN", file, line))
      return items;
    if (length == LB_ERR) {
      HarnessFailure(file, line, "LB_GETTEXTLEN of item " + std::to_string(i) + " gave LB_ERR");
      return items;
    }
    std::string text((size_t)length + 1, '\0');
    LRESULT got = 0;
    if (!SendWithDeadline(list, LB_GETTEXT, (WPARAM)i, (LPARAM)&text[0], &got, "LB_GETTEXT", file,
                          line))
      return items;
    text.resize(got >= 0 && got <= length ? (size_t)got : 0);
    items.push_back(text);
  }
  return items;
}

bool IsChecked(HWND dialog, int id, const char *file, int line) {
  HWND box = Control(dialog, id, file, line);
  LRESULT state = 0;
  if (box == nullptr ||
      !SendWithDeadline(box, BM_GETCHECK, 0, 0, &state, "BM_GETCHECK", file, line))
    return false;
  return state == BST_CHECKED;
}

bool SetCheck(HWND dialog, int id, bool checked, const char *file, int line) {
  HWND box = Control(dialog, id, file, line);
  if (box == nullptr) return false;
  if (IsChecked(dialog, id, file, line) == checked) return true;
  if (!ClickButton(dialog, id, file, line)) return false;
  std::string what =
      "check box " + std::to_string(id) + (checked ? " to be checked" : " to be cleared");
  return WaitUntil([&] { return IsChecked(dialog, id, file, line) == checked; },
                   HARNESS_SEND_TIMEOUT_MS, what.c_str(), file, line);
}

std::vector<std::string> EditLines(HWND edit, const char *file, int line) {
  std::vector<std::string> lines;
  LRESULT count = 0;
  if (!SendWithDeadline(edit, EM_GETLINECOUNT, 0, 0, &count, "EM_GETLINECOUNT", file, line))
    return lines;
  for (LRESULT i = 0; i < count; i++) {
    LRESULT start = 0, length = 0;
    if (!SendWithDeadline(edit, EM_LINEINDEX, (WPARAM)i, 0, &start, "EM_LINEINDEX", file, line) ||
        !SendWithDeadline(edit, EM_LINELENGTH, (WPARAM)start, 0, &length, "EM_LINELENGTH", file,
                          line))
      return lines;
    /* EM_GETLINE reads the buffer's size from its first WORD and writes no
       terminating NUL; Rich Edit 1.0 copies the line break too. The room is
       for Wine (8.0), which carries an ANSI EM_GETLINE to another process
       badly: only size/2 characters arrive intact (the rest is garbage, the
       count returned is the full one), and a size of 16 or less has made
       the owner of an EDIT control die ("wine client error: partial write").
       Twice the line and at least 256 bytes has held in every run; on
       Windows the extra room is unused. */
    size_t size = (size_t)(length > 0 ? length : 0) * 2 + 4;
    if (size < 256) size = 256;
    if (size > 0xFFFF) size = 0xFFFF;
    std::string text(size < sizeof(WORD) ? sizeof(WORD) : size, '\0');
    *(WORD *)&text[0] = (WORD)size;
    LRESULT got = 0;
    if (!SendWithDeadline(edit, EM_GETLINE, (WPARAM)i, (LPARAM)&text[0], &got, "EM_GETLINE", file,
                          line))
      return lines;
    text.resize(got >= 0 && (size_t)got <= size ? (size_t)got : 0);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    lines.push_back(text);
  }
  return lines;
}

HWND FindWindowWithText(HWND window, const char *text) {
  if (window == nullptr) return nullptr;
  char own[80] = "";
  DWORD_PTR got = 0;
  if (SendMessageTimeoutA(window, WM_GETTEXT, sizeof own, (LPARAM)own,
                          SMTO_NORMAL | SMTO_ABORTIFHUNG, HARNESS_SEND_TIMEOUT_MS, &got) &&
      strcmp(own, text) == 0)
    return window;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    HWND found = FindWindowWithText(child, text);
    if (found != nullptr) return found;
  }
  return nullptr;
}

void FocusControl(HWND dialog, int id) {
  DWORD_PTR result;
  SendMessageTimeoutA(dialog, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(dialog, id), TRUE, SMTO_NORMAL,
                      HARNESS_SEND_TIMEOUT_MS, &result);
}

LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const char *file, int line) {
  LRESULT result = -1;
  SendWithDeadline(window, message, wParam, lParam, &result,
                   ("message " + std::to_string(message)).c_str(), file, line);
  return result;
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

std::vector<uint8_t> IconBits(HICON icon) {
  std::vector<uint8_t> bits;
  ICONINFO info;
  if (icon == nullptr || !GetIconInfo(icon, &info)) return bits;
  BITMAP bitmap;
  HBITMAP colour = info.hbmColor != nullptr ? info.hbmColor : info.hbmMask;
  if (GetObjectA(colour, sizeof bitmap, &bitmap) != 0) {
    BITMAPINFO header = {};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = bitmap.bmWidth;
    header.bmiHeader.biHeight = bitmap.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    bits.resize((size_t)bitmap.bmWidth * bitmap.bmHeight * 4);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, colour, 0, bitmap.bmHeight, bits.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
  }
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return bits;
}

/* ---- the driver thread ---- */

static bool IsVisibleDialog(HWND window) {
  char className[16];
  return IsWindowVisible(window) && GetClassNameA(window, className, sizeof className) != 0 &&
         strcmp(className, "#32770") == 0;
}

static BOOL CALLBACK FindOneDialog(HWND window, LPARAM lParam) {
  if (!IsVisibleDialog(window)) return TRUE;
  *(HWND *)lParam = window;
  return FALSE;
}

static BOOL CALLBACK CloseOneDialog(HWND window, LPARAM lParam) {
  WPARAM command = (WPARAM)lParam;
  if (IsVisibleDialog(window))
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED),
                 (LPARAM)GetDlgItem(window, (int)command));
  return TRUE;
}

/* The test thread may be inside a modal loop that only the driver would
   have ended. Press the usual ways out of a dialog in turn (a message box
   without Cancel ignores IDCANCEL) until the test thread shows up in Join. */
static void RescueTestThread(DriverThread::State *state) {
  static const WPARAM ways[] = {IDCANCEL, IDNO, IDOK, IDABORT};
  DWORD start = GetTickCount();
  for (unsigned round = 0;; round++) {
    DWORD remaining = Remaining(start, RESCUE_LIMIT_MS);
    if (remaining == 0) break;
    EnumThreadWindows(state->testThreadId, CloseOneDialog,
                      (LPARAM)ways[round % (sizeof ways / sizeof ways[0])]);
    DWORD step = 5 * POLL_MS < remaining ? 5 * POLL_MS : remaining;
    if (WaitForSingleObject(state->joining, step) == WAIT_OBJECT_0) break;
  }
}

/* A driver that ended well while the test thread still sits in a dialog
   has forgotten to close it, or its click went astray: without this the
   test would hang until CTest kills it, with nothing to show why. */
static void CheckTestThreadLeftDialog(DriverThread::State *state) {
  if (WaitForSingleObject(state->joining, state->joinGraceMs) == WAIT_OBJECT_0) return;
  HWND dialog = nullptr;
  EnumThreadWindows(state->testThreadId, FindOneDialog, (LPARAM)&dialog);
  if (dialog == nullptr) return; /* the test thread is busy elsewhere */
  char caption[128] = "";
  GetWindowTextA(dialog, caption, sizeof caption);
  char text[96];
  snprintf(text, sizeof text, "the driver ended, but %lu ms later the test thread is still in ",
           (unsigned long)state->joinGraceMs);
  HarnessFailure(__FILE__, __LINE__,
                 text + std::string("the dialog ") + Describe(caption) + ScreenshotForFailure());
  RescueTestThread(state);
}

static DWORD WINAPI DriverMain(LPVOID parameter) {
  std::shared_ptr<DriverThread::State> *owned = (std::shared_ptr<DriverThread::State> *)parameter;
  std::shared_ptr<DriverThread::State> state = std::move(*owned);
  delete owned;
  currentDriver = state.get();
  try {
    state->body();
  } catch (const std::exception &error) {
    HarnessFailure(__FILE__, __LINE__, std::string("the driver threw: ") + error.what());
  } catch (...) {
    HarnessFailure(__FILE__, __LINE__, "the driver threw something");
  }
  bool failed;
  {
    std::lock_guard<std::mutex> guard(state->lock);
    failed = !state->failures.empty();
  }
  if (failed)
    RescueTestThread(state.get());
  else
    CheckTestThreadLeftDialog(state.get());
  currentDriver = nullptr;
  return 0;
}

DriverThread::DriverThread(std::function<void()> body, DWORD joinGraceMs)
    : state(std::make_shared<State>()), thread(nullptr), joined(false) {
  state->body = std::move(body);
  state->joinGraceMs = joinGraceMs;
  state->testThreadId = GetCurrentThreadId();
  state->joining = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::shared_ptr<State> *forThread = new std::shared_ptr<State>(state);
  thread = CreateThread(nullptr, 0, DriverMain, forThread, 0, nullptr);
  if (thread == nullptr) {
    delete forThread;
    std::lock_guard<std::mutex> guard(state->lock);
    state->failures.push_back(RecordedFailure{__FILE__, __LINE__,
                                              "the driver thread could not be started: error " +
                                                  std::to_string((unsigned long)GetLastError())});
  }
}

DriverThread::~DriverThread() {
  if (!joined) Join();
}

bool DriverThread::Join(DWORD timeoutMs, const char *file, int line) {
  joined = true;
  SetEvent(state->joining);
  bool ended = thread == nullptr;
  DWORD start = GetTickCount();
  bool quitSeen = false;
  while (!ended) {
    if (!quitSeen && !PumpMessages()) quitSeen = true;
    DWORD remaining = Remaining(start, timeoutMs);
    DWORD result = quitSeen ? WaitForSingleObject(thread, remaining < POLL_MS ? remaining : POLL_MS)
                            : MsgWaitForMultipleObjectsEx(1, &thread, remaining, QS_ALLINPUT,
                                                          MWMO_INPUTAVAILABLE);
    if (result == WAIT_OBJECT_0)
      ended = true;
    else if (Remaining(start, timeoutMs) == 0)
      break;
  }
  std::vector<RecordedFailure> failures;
  {
    std::lock_guard<std::mutex> guard(state->lock);
    failures.swap(state->failures);
  }
  for (const RecordedFailure &failure : failures)
    ADD_FAILURE_AT(failure.file.c_str(), failure.line) << failure.message;
  if (!ended) {
    /* The thread cannot be stopped safely; it keeps its own reference to
       the state and is left to end, or to die with the process. */
    char text[64];
    snprintf(text, sizeof text, "the driver thread did not end within %lu ms",
             (unsigned long)timeoutMs);
    ADD_FAILURE_AT(file, line) << text << ScreenshotForFailure();
  }
  if (thread != nullptr) CloseHandle(thread);
  thread = nullptr;
  return ended && failures.empty();
}

/* ---- screenshots ---- */

std::string ScreenshotFolder(void) {
  char folder[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("KOLV_SCREENSHOT_DIR", folder, sizeof folder);
  std::string path;
  if (length > 0 && length < sizeof folder) {
    path = folder;
  } else {
    length = GetCurrentDirectoryA(sizeof folder, folder);
    path = length > 0 && length < sizeof folder ? folder : ".";
    path += "\\screenshots";
  }
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
         path[path.size() - 2] != ':')
    path.pop_back();
  return path;
}

static bool MakeFolders(const std::string &path) {
  /* Each prefix that ends before a separator, then the whole path; the
     failures for prefixes that exist (or are drives) do not matter. */
  for (size_t i = 1; i < path.size(); i++) {
    if (path[i] == '\\' || path[i] == '/') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }
  CreateDirectoryA(path.c_str(), nullptr);
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

static bool WriteWholeFile(const std::string &path, const void *data, DWORD size) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, data, size, &written, nullptr) && written == size;
  return CloseHandle(file) && ok;
}

bool SaveScreenshot(const char *name) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 0 || height <= 0) return false;
  std::string folder = ScreenshotFolder();
  if (!MakeFolders(folder)) return false;

  /* A bottom-up 24-bit DIB is laid out exactly as a .bmp file stores its
     pixels: rows from the bottom, BGR, each row padded to 4 bytes. */
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const DWORD stride = ((DWORD)width * 3 + 3) & ~3u;
  const DWORD pixelBytes = stride * (DWORD)height;

  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return false;
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  bool ok = false;
  if (bitmap != nullptr && memory != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    /* CAPTUREBLT brings in layered windows too, which a user sees. */
    ok = BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT) != 0;
    GdiFlush();
    SelectObject(memory, old);
  }
  if (ok) {
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42; /* "BM" */
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + pixelBytes;
    info.bmiHeader.biSizeImage = pixelBytes;
    std::string file(header.bfSize, '\0');
    memcpy(&file[0], &header, sizeof header);
    memcpy(&file[sizeof header], &info.bmiHeader, sizeof info.bmiHeader);
    memcpy(&file[header.bfOffBits], bits, pixelBytes);
    ok = WriteWholeFile(folder + "\\" + name + ".bmp", file.data(), (DWORD)file.size());
  }
  if (memory != nullptr) DeleteDC(memory);
  if (bitmap != nullptr) DeleteObject(bitmap);
  ReleaseDC(nullptr, screen);
  return ok;
}

std::string ScreenshotNameForCurrentTest(void) {
  static std::mutex lock;
  static std::map<std::string, int> taken;
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "no-test";
  /* Parameterized names hold "/", which a file name cannot. */
  for (char &c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_';
    if (!plain) c = '_';
  }
  std::lock_guard<std::mutex> guard(lock);
  int count = ++taken[name];
  if (count > 1) name += "-" + std::to_string(count);
  return name;
}
