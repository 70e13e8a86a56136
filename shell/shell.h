/* shell.h -- the program-wide state that the windows of every subsystem share */
#ifndef KOLV_SHELL_SHELL_H
#define KOLV_SHELL_SHELL_H

#include <windows.h>
#include <stdint.h>

#include "platform/file_system.h"

/* The program's own paths are paths like any other: a folder the system
   takes must do, not only one of the 128 characters of old. */
#define PROGRAM_PATH_SIZE SYSTEM_PATH_SIZE
#define WATCH_TIMER_ID 196
#define WATCH_TIMER_MS 300
/* The caption of the program's notices and questions, whichever part asks. */
#define INFO_CAPTION "KOLVAR info"

/* Folder of the executable with its trailing backslash, and the settings
   file in it; fixed at start-up. */
extern char programDir[PROGRAM_PATH_SIZE];
extern char iniPath[PROGRAM_PATH_SIZE];

extern HWND mainWindow;       /* hidden, top-most; carries the watch timer */
extern HWND toolbar;          /* the modeless MAIN dialog */
extern int16_t operationMode; /* 1 encrypt, 2 decrypt; set by the toolbar */
extern uint8_t dialogOpening; /* 1 while an operation dialog is being opened */
extern HWND watchedWindow;    /* the window active at the last tick; 0 for none or the desktop */
/* The top-level window in which the scan found a message edit control, and
   that control; neither is cleared between ticks. */
extern HWND capturedOwner;
extern HWND capturedEdit;
/* Watch-timer ticks seen since start-up; lets tests wait for real ticks. */
extern uint32_t watchTickCount;

/* The folder the open-file dialog "Resource selection" showed when one of
   its buttons was last pressed, where the next one starts; empty at
   start-up, when the first starts in the Windows folder. */
#define RESOURCE_DIRECTORY_SIZE 127
extern char lastResourceDirectory[RESOURCE_DIRECTORY_SIZE];

extern HBRUSH dialogBrush;    /* stock light grey */
extern HBRUSH progressBrush;  /* solid red, the report's progress bar */
extern HBRUSH windowBrush;    /* COLOR_WINDOW sampled at start-up */
extern HBRUSH highlightBrush; /* COLOR_HIGHLIGHT sampled at start-up */

#endif
