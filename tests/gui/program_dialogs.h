/* program_dialogs.h -- the program's own dialogs as a user meets them: the personal password question, the operation dialog, its report, a message box, a run held at a file */
#ifndef KOLV_TESTS_GUI_PROGRAM_DIALOGS_H
#define KOLV_TESTS_GUI_PROGRAM_DIALOGS_H

#include <windows.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

/* The operation dialog's captions (with their trailing blanks) and the
   personal password question's. */
#define ENCRYPTION_DIALOG_CAPTION "Kolvar Desktop Encryption "
#define DECRYPTION_DIALOG_CAPTION "Kolvar Desktop Decryption "
#define PERSONAL_PASSWORD_CAPTION "Access to stored passwords"

/* What ComboSelection gives for a combo box with no selection. */
#define NO_COMBO_SELECTION "(no selection)"

/* How long the helpers wait for a dialog to come or to go. */
#define PROGRAM_DIALOG_WAIT_MS 5000

/* Starts the program on this thread as its own start-up does, then
   removes the settings file beside the test program, so that the runs
   and dialogs see a fresh one, and resets the runs' state. False when
   StartUp failed (nothing to end then). */
bool StartProgram(void);

/* Ends the program that StartUp began on this thread as the user does:
   the toolbar closed, the message loop run to its end, then ShutDown;
   then removes the settings file, in which the toolbar left its place. */
void EndProgram(void);

/* After a run of the operation dialog: no progress window is left, the
   run's password is wiped and no run is under way (gtest failures, on the
   test thread). */
void ExpectRunLeftNothing(void);

/* The operation dialog's selected correspondent (combo 102), or
   NO_COMBO_SELECTION. */
std::string ComboSelection(HWND dialog);

/* The operation dialog's mode icon (456), and the picture of the
   program's icon resource of that name, to compare with IconBits. */
HICON ModeIcon(HWND dialog);
std::vector<uint8_t> ProgramIconBits(const char *name);

/* On the driver thread: waits for "Access to stored passwords", types
   password and presses "&Ok", or presses "&Cancel" for a null password;
   returns the dialog's owner once it has closed. */
HWND AnswerPersonalPassword(const char *password, const char *file = __builtin_FILE(),
                            int line = __builtin_LINE());

/* On the driver thread: the first of the personal password question and
   the dialog of this caption to come; *asked tells which. */
HWND FirstDialog(const char *caption, bool *asked, const char *file = __builtin_FILE(),
                 int line = __builtin_LINE());

/* The report window inside the operation dialog, a child dialog, once its
   controls are made (the last of the template's is 150); 0 before. */
HWND ReportOf(HWND dialog);

/* Waits for the end of a run with a report: its button reads "C&lose".
   The report, or 0 after a failed wait. */
HWND WaitForRunEnd(HWND dialog, DWORD timeoutMs, const char *file = __builtin_FILE(),
                   int line = __builtin_LINE());

/* A message box as a user sees it: its text, its owner, whether it shows
   the stop icon, and how many buttons it has. */
struct MessageBoxSeen {
  std::string text;
  HWND owner;
  bool stopIcon;
  int buttons;
};
MessageBoxSeen DescribeMessageBox(HWND box);

/* Holds a run where its nth file begins (the report's status line takes
   the file's path), counted from 1, so that what the user does lands in
   that file whatever the machine's speed: the run takes it at its first
   dispatch point in the file. Made on the thread of the run.

   Without atGate the run waits there until the driver has queued its
   action with Act, which sends nothing to the run's thread (it answers
   nothing while held). With atGate, that function is called there on
   the run's own thread instead, and the run goes on when it returns: for
   what only that thread can bring about, such as dispatching its messages
   until the watch timer has ticked inside the run. */
class FileGate {
 public:
  explicit FileGate(int nth, std::function<void(HWND report)> atGate = nullptr);
  ~FileGate();
  FileGate(const FileGate &) = delete;
  FileGate &operator=(const FileGate &) = delete;

  /* The user's action once the run is held: Stop on the report's button,
     or the dialog closed `closes` times; queued, not waited for. Then the
     run goes on. False when the run never came to the gate. */
  bool Act(HWND dialog, bool stop, int closes, const char *file = __builtin_FILE(),
           int line = __builtin_LINE());
  /* The run came to the gate. */
  bool Reached() const;

  /* The report, and the font of its list, as they were at the gate. */
  HWND report = nullptr;
  HFONT listFont = nullptr;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  static FileGate *active;
  int nth;
  int seen = 0;
  std::function<void(HWND report)> atGate;
  HANDLE reached, released;
  HHOOK hook;
};

#endif
