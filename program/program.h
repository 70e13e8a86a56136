/* program.h -- the program's top: start-up, the message loop, shut-down, the watch timer and the toolbar */
#ifndef KOLV_PROGRAM_PROGRAM_H
#define KOLV_PROGRAM_PROGRAM_H

#include <windows.h>

#include "shell/shell.h"

/* Start-up up to the message loop: globals, class "KOLVAR", brushes, the 3D
   look, the paths, the hidden main window with its watch timer and the
   hidden toolbar. False when the program must end at once (the class
   cannot be registered, or the program's folder does not fit its path
   buffer); then nothing is left to shut down. */
bool StartUp(HINSTANCE instance);

/* Runs until WM_QUIT, passing toolbar messages through IsDialogMessage. */
void RunMessageLoop(void);

/* Releases what StartUp made, in reverse order. */
void ShutDown(HINSTANCE instance);

/* The whole program: StartUp, RunMessageLoop, ShutDown. Returns the exit
   code, which is always 0. */
int RunProgram(HINSTANCE instance);

/* Shows the toolbar without activating it and puts it back on top of the
   active window, which is ACTIVE (a mail window, or the toolbar itself); a
   toolbar that was activated all the same gives the activation back to
   capturedOwner. Called by the watch tick that finds a mail window. */
void ShowToolbarOver(HWND active);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ToolbarDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* True for the program's own windows: the toolbar, the main window, and
   every window whose top-level window is owned, directly or through other
   owners, by one of them (the operation dialog, its settings, message
   boxes). The watch timer never scans them. */
bool IsProgramWindow(HWND window);

#endif
