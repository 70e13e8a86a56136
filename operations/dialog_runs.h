/* dialog_runs.h -- the operation dialog's runs: encryption and decryption over the run driver, the report, Stop and Close */
#ifndef KOLV_OPERATIONS_DIALOG_RUNS_H
#define KOLV_OPERATIONS_DIALOG_RUNS_H

#include <windows.h>

/* The handlers of WM_START_ENCRYPTION and WM_START_DECRYPTION: one run of
   the operation dialog, inside the message. The password is read from 101
   (at most 31 characters) and wiped when the run ends; with " &Resources"
   (104) checked the entries of 105 are the resources, from the last to
   the first (the list is sorted), each read at its own length. A run with
   resources shows the report (BeginRunDisplay) and ends with "C&lose"; a
   run without resources posts WM_CLOSE to the dialog.

   Refused before anything is touched, with one message box and the dialog
   then closed: when the coder's work area cannot be had, when the report
   cannot be made, when the entries cannot be read (no memory).

   Nothing happens while a run is under way (runInProgress, its message
   boxes included), nor once the dialog shows a run's report: a dialog
   serves one run. Returns 0. */
LRESULT RunEncryption(HWND dialog);
LRESULT RunDecryption(HWND dialog);

/* The start of a run's resource phase: controls 103 to 109, OK and
   Cancel disabled and hidden, the correspondents (102) disabled, the
   password field hidden; the waiting messages dispatched so the dialog
   repaints; the report window opened inside the dialog; the waiting
   messages dispatched again; an empty line added to the report. Returns
   the report, or 0 when it could not be made (the controls stay hidden). */
HWND BeginRunDisplay(HWND dialog);

/* The dialog's commands that a run owns; true when the command is taken
   and the dialog must do nothing more with it: while a run is under way
   every command (OK, Cancel, the resource buttons); Stop or "C&lose"
   (122) reaching the dialog by the keyboard, which goes on to the report. */
bool RunTakesCommand(HWND dialog, WPARAM wParam, LPARAM lParam);

/* The first part of the dialog's WM_CLOSE: raises walkAbort, then true
   when the dialog may end now. During a walk it stays (the walk ends at
   its next entry, the run writes its summary). During a run outside a
   walk it stays until the run has ended and then closes by itself. */
bool OperationDialogMayClose(void);

#endif
