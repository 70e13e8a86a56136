/* gui_harness.h -- waiting for windows, driving them as a user would, screenshots of failures */
#ifndef KOLV_TESTS_GUI_GUI_HARNESS_H
#define KOLV_TESTS_GUI_GUI_HARNESS_H

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

/* Every wait here has a deadline and ends as soon as its condition holds;
   nothing sleeps for a fixed time. A wait that runs out saves a screenshot
   and reports one non-fatal gtest failure that says what was awaited.

   Failures are reported at the caller's file and line (the `file` and
   `line` parameters default to the call site). On the test thread they go
   straight to gtest; on a DriverThread they are recorded and reported on
   the test thread by DriverThread::Join, so gtest is only ever called from
   the thread that runs the test. */

/* Deadline of each message a helper sends to a window of another thread. */
#define HARNESS_SEND_TIMEOUT_MS 5000

/* Process filter of WaitForWindow and FindTopLevelWindow: this process, any
   process, or else the id of one process. */
#define WAIT_THIS_PROCESS 0u
#define WAIT_ANY_PROCESS 0xFFFFFFFFu

/* Reports a failure at file:line, from any thread (see above). */
void HarnessFailure(const char *file, int line, const std::string &message);

/* The first visible top-level window with exactly this caption and, unless
   className is null, this class, owned by the given process; 0 if none. */
HWND FindTopLevelWindow(const char *caption, const char *className,
                        DWORD processId = WAIT_THIS_PROCESS);

/* Waits up to timeoutMs for FindTopLevelWindow to find the window and
   returns it. On timeout returns 0, saves a screenshot named after the
   current test and reports a failure. The calling thread's messages are
   pumped while it waits. */
HWND WaitForWindow(const char *caption, const char *className, DWORD timeoutMs,
                   DWORD processId = WAIT_THIS_PROCESS, const char *file = __builtin_FILE(),
                   int line = __builtin_LINE());

/* Waits up to timeoutMs for condition() to be true, pumping the calling
   thread's messages between the looks, so windows of this thread go on
   working. True when it held; on timeout false, a screenshot and a failure
   naming `what`. A WM_QUIT met while pumping is posted again and ends the
   pumping (not the wait), as nested message loops must do. */
bool WaitUntil(std::function<bool()> condition, DWORD timeoutMs, const char *what,
               const char *file = __builtin_FILE(), int line = __builtin_LINE());

/* Dispatches every message waiting for the calling thread. False if it met
   WM_QUIT (which is posted again). */
bool PumpMessages(void);

/* Saves the whole virtual screen as a 24-bit .bmp file, `name` plus ".bmp",
   in the folder named by KOLV_SCREENSHOT_DIR, else in "screenshots" under
   the current directory; the folder is made if missing. True on success. */
bool SaveScreenshot(const char *name);

/* The folder SaveScreenshot writes into, without a trailing separator. */
std::string ScreenshotFolder(void);

/* The screenshot name for the running test: "Suite.Test", then "Suite.Test-2"
   and so on for later screenshots of the same test; "no-test" outside one. */
std::string ScreenshotNameForCurrentTest(void);

/* Runs `body` on a second thread, the driver, while the test thread runs a
   modal loop (DialogBox, MessageBox, GetOpenFileName...). The driver acts
   as the user: it waits for windows and sends them the messages below.

   If the body reports a failure, the driver then keeps closing the test
   thread's visible dialogs (class "#32770") until the test thread reaches
   Join, so a failed scenario ends in a failed test, not a hung one. So it
   does, after reporting a failure, when the body ended well but the test
   thread has not reached Join joinGraceMs later and has a dialog open:
   nobody is left to close that dialog. */
class DriverThread {
 public:
  explicit DriverThread(std::function<void()> body, DWORD joinGraceMs = 10000);
  /* Joins with a deadline of 10 s if Join was not called. */
  ~DriverThread();
  DriverThread(const DriverThread &) = delete;
  DriverThread &operator=(const DriverThread &) = delete;

  /* Waits up to timeoutMs for the body to end, pumping the test thread's
     messages meanwhile (the driver may be sending to its windows), then
     reports the driver's failures here, each at its own file and line. A
     driver that does not end in time is reported too, and left to run.
     True when the body ended without failures. Call it once, on the thread
     that made the object. */
  bool Join(DWORD timeoutMs = 10000, const char *file = __builtin_FILE(),
            int line = __builtin_LINE());

  struct State;

 private:
  std::shared_ptr<State> state;
  HANDLE thread;
  bool joined;
};

/* The user's actions on a window of any thread or process. They report a
   failure when the control is missing or does not answer in time.

   ClickButton presses a button (BM_CLICK). It is queued rather than sent
   and waited for: a click that opens a modal dialog would not return until
   that dialog closes, and it is the driver that must close it. It does not
   wait for the click to be handled; messages the driver sends afterwards
   to the same thread are handled after it (see gui_harness.cpp). A button
   that is hidden or disabled cannot be clicked by a user: that is reported
   as a failure and nothing is queued. */
bool ClickButton(HWND dialog, int id, const char *file = __builtin_FILE(),
                 int line = __builtin_LINE());

/* Sets a control's text (WM_SETTEXT), as typing it over the old text would,
   except that no key messages are sent. */
bool SetControlText(HWND dialog, int id, const char *text, const char *file = __builtin_FILE(),
                    int line = __builtin_LINE());

/* Types text into a control: one WM_CHAR per character, as the keyboard
   gives them, so the control's case conversion and length limit apply as
   they do to a user (WM_SETTEXT passes both by). The focus stays where it
   is. */
bool TypeText(HWND dialog, int id, const char *text, const char *file = __builtin_FILE(),
              int line = __builtin_LINE());

/* Text of a control or window, read with WM_GETTEXT (so it works for edit
   controls of other processes too); empty if missing. */
std::string ControlText(HWND dialog, int id, const char *file = __builtin_FILE(),
                        int line = __builtin_LINE());
std::string WindowText(HWND window, const char *file = __builtin_FILE(),
                       int line = __builtin_LINE());

/* The strings of a list box, in its order (LB_GETCOUNT, LB_GETTEXT). */
std::vector<std::string> ListBoxItems(HWND dialog, int id, const char *file = __builtin_FILE(),
                                      int line = __builtin_LINE());

/* Brings a check box to the given state the way a user does, by clicking it
   when it is in the other state, so the dialog sees BN_CLICKED; then waits
   until the box shows that state. */
bool SetCheck(HWND dialog, int id, bool checked, const char *file = __builtin_FILE(),
              int line = __builtin_LINE());
bool IsChecked(HWND dialog, int id, const char *file = __builtin_FILE(),
               int line = __builtin_LINE());

/* The lines of an edit or rich edit control as EM_GETLINECOUNT and
   EM_GETLINE give them, each without the line break. */
std::vector<std::string> EditLines(HWND edit, const char *file = __builtin_FILE(),
                                   int line = __builtin_LINE());

/* The window's class name; empty if the window does not exist. */
std::string ClassNameOf(HWND window);

/* The first window, depth first over `window` and its descendants, whose
   text (WM_GETTEXT, at most 79 characters) equals `text` exactly; 0 if none.
   This is how kolv32 finds a mail window's labels. */
HWND FindWindowWithText(HWND window, const char *text);

/* Moves the keyboard focus to a control of a dialog of any thread, as the
   dialog manager does for Tab (WM_NEXTDLGCTL). */
void FocusControl(HWND dialog, int id);

/* The window that has the keyboard focus in window's thread; 0 if none. */
HWND FocusOf(HWND window);

/* Any message sent to a window of any thread, answered within
   HARNESS_SEND_TIMEOUT_MS; its result, or -1 with a failure when no answer
   came. A message the window's thread takes only from its message loop
   also tells that whatever that thread was doing before has returned. */
LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
            const char *file = __builtin_FILE(), int line = __builtin_LINE());

/* The colour bits of an icon, to tell two icons apart by their pictures;
   empty for an icon that does not exist (any more). */
std::vector<uint8_t> IconBits(HICON icon);

/* Checks usable on either thread; they print what they got:
   "got <actual>, expected <expected>". */
std::string Describe(const std::string &value);
std::string Describe(const char *value);
std::string Describe(const std::vector<std::string> &value);
std::string Describe(HWND value);
/* Without this a char array would go to the template below and print
   without its quotes. */
template <size_t N>
std::string Describe(const char (&value)[N]) {
  return Describe((const char *)value);
}
template <typename T>
std::string Describe(const T &value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

template <typename E, typename A>
bool HarnessCheckEqual(const char *file, int line, const char *expectedText, const char *actualText,
                       const E &expected, const A &actual) {
  if (expected == actual) return true;
  HarnessFailure(file, line,
                 std::string(actualText) + ": got " + Describe(actual) + ", expected " +
                     Describe(expected) + " (" + expectedText + ")");
  return false;
}

#define HARNESS_CHECK(condition) \
  ((condition) ? true : (HarnessFailure(__FILE__, __LINE__, "check failed: " #condition), false))
#define HARNESS_CHECK_EQ(expected, actual) \
  HarnessCheckEqual(__FILE__, __LINE__, #expected, #actual, (expected), (actual))

#endif
