/* kolvar_console.h -- the command line's report window: progress on stderr, Ctrl-C as Stop */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_CONSOLE_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_CONSOLE_H

#include "platform/winapi.h"

/* Puts standard input and output into binary mode: CR LF must pass
   unchanged, and reports are the same bytes on both systems. Called
   before anything is read or written. */
void UseBinaryStandardStreams(void);

/* Installs the Ctrl-C handler and makes the window that receives
   WM_PROGRESS. Returns the window, or 0 when it could not be made (the
   tool then runs without progress and without Stop). */
HWND OpenConsoleReport(void);
/* Clears the progress bar, if one is drawn, and destroys the window. */
void CloseConsoleReport(HWND window);

/* True once Ctrl-C was pressed. The window turns it into Stop (stopFlag
   and walkAbort) at the next progress message; loops without progress
   messages ask here. */
bool StopRequested(void);

/* Removes the progress bar from the terminal so a line can be printed. */
void ClearProgressLine(void);

#endif
