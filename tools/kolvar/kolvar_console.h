/* kolvar_console.h -- the command line's report window: progress on stderr, Ctrl-C as Stop */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_CONSOLE_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_CONSOLE_H

#include <stddef.h>
#include <stdio.h>

#include <string>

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

/* The report of a file run: a window with the report's controls (its
   list, 121, prints every line it is given on stdout, in the order given;
   the status line, phase label and file counter keep their texts to
   themselves) whose parent is a window with runProcedure, which receives
   the file messages. Installs the Ctrl-C handler, as OpenConsoleReport.
   Returns the report, or 0 when it could not be made. */
HWND OpenConsoleRunReport(WNDPROC runProcedure);
/* Destroys the report and its parent. */
void CloseConsoleRunReport(HWND report);

/* Which lines of a run's report are printed, and where (set before the
   run; the default is every line on stdout, with the progress bar):
   - failuresOnly false: every line, to stream;
   - failuresOnly true: only a failing file's lines (NoteStepOutcome
     tells which) and the run's failures that belong to no file
     (REPORT_LINE_FAILURE), to stream; the run's own lines are dropped.
   bar: the progress bar on stderr, when stderr is a terminal. */
void SetConsoleReportLines(bool failuresOnly, FILE *stream, bool bar);

/* A file's step has ended and its lines are out (the run's stepCounted):
   with failuresOnly, the lines held since the last step are printed when
   the step failed, dropped otherwise. */
void NoteStepOutcome(LRESULT step);

/* The report of a worker of a parallel run, made on the worker's thread
   after the run's report: its list hands every line to the run
   (KeepRunLine), its progress messages to the run's bar
   (NoteWorkerProgress), and a progress message after Ctrl-C raises the
   thread's stopFlag. Destroyed with CloseConsoleRunReport. */
HWND OpenConsoleWorkerReport(void);

/* True once Ctrl-C was pressed. The window turns it into Stop (stopFlag
   and walkAbort) at the next progress message; loops without progress
   messages ask here. */
bool StopRequested(void);

/* Removes the progress bar from the terminal so a line can be printed. */
void ClearProgressLine(void);

/* text[0 .. length) with every byte that is not printable ASCII, and the
   backslash, written as \xHH: a text that came from someone else's file
   then cannot drive the terminal, nor pass for another line or field. */
std::string TerminalSafeText(const char *text, size_t length);

#endif
