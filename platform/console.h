/* console.h -- what the command line needs of its terminal, its standard streams and Ctrl-C */
#ifndef KOLV_PLATFORM_CONSOLE_H
#define KOLV_PLATFORM_CONSOLE_H

#include <stdio.h>

#include "platform/winapi.h"

/* The calls of a console program that differ between the systems: the
   POSIX form in platform/posix/, the Win32 form in platform/windows/. The
   GUI program makes none of them. */

/* ---- standard streams */

/* Puts standard input and output into binary mode, so that CR LF passes
   unchanged (_O_BINARY on Windows; a POSIX stream has no other mode).
   Called before anything is read or written through them. */
void SystemBinaryStandardStreams(void);

/* True when the stream is a terminal (a console on Windows); false for a
   file, a pipe or a closed stream. */
bool SystemIsTerminal(FILE *stream);

/* A reader of standard output that goes away then makes the writes fail
   instead of ending the process (SIGPIPE ignored on POSIX; on Windows a
   broken pipe never was more than a failed write). */
void SystemIgnoreBrokenPipe(void);

/* ---- Ctrl-C */

/* From this call on, Ctrl-C no longer ends the process but raises the
   flag SystemInterrupted reads, and the flag stays raised. Ctrl-Break on
   Windows, and SIGTERM and SIGHUP on POSIX, count as Ctrl-C: being told to
   end is a Stop too, so the file in progress is reported and its partial
   output removed. Calling it again changes nothing. */
void SystemCatchInterrupt(void);

/* True once an interrupt was caught; safe from any thread. */
bool SystemInterrupted(void);

/* ---- the terminal, for a prompt */

/* The terminal of the process, which the standard streams may not be. */
typedef struct SystemTerminal SystemTerminal;

/* Opens the terminal for reading and writing (/dev/tty; CONIN$ and
   CONOUT$) and notes its mode. Null when the process has none. */
SystemTerminal *SystemOpenTerminal(void);

/* Writes text to the terminal; a failure is not reported. */
void SystemTerminalWrite(SystemTerminal *terminal, const char *text);

/* Turns echo off, so that what is typed next is not shown; a line still
   arrives whole, once Enter is pressed. */
void SystemTerminalHideInput(SystemTerminal *terminal);

/* The next byte typed, or -1 at the end of the input or on a failure. */
int SystemTerminalReadByte(SystemTerminal *terminal);

/* Gives the terminal back the mode it had when opened, and ends the line
   whose Enter went unechoed, so the next text starts on a line of its own. */
void SystemTerminalShowInput(SystemTerminal *terminal);

/* Closes the terminal and frees it; null is allowed. */
void SystemCloseTerminal(SystemTerminal *terminal);

/* ---- windows that only receive messages */

/* A window that shows nothing and receives the messages sent to it, with
   procedure, a parent (0 for none) and a control id: a message-only window
   on Windows (a child of parent when one is given), of the class
   className, registered with procedure on its first use (a class name
   stands for one procedure: a later one given with it is not used); a
   stand-in window on POSIX, where className means nothing. Destroyed with
   DestroyWindow. 0 when it cannot be made. */
HWND SystemMessageWindow(const char *className, WNDPROC procedure, HWND parent, int controlId);

/* What such a window does with a message its procedure leaves alone:
   DefWindowProcA on Windows; 0 on POSIX. */
LRESULT SystemDefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
