/* window_scan.h -- finding the message text, the address fields and the sender line */
#ifndef KOLV_OPERATIONS_WINDOW_SCAN_H
#define KOLV_OPERATIONS_WINDOW_SCAN_H

#include <windows.h>

/* Smallest client height of a message text control, in pixels. */
#define MESSAGE_CONTROL_MIN_HEIGHT 100

/* EnumChildWindows callback of the watch timer; lParam is the watched
   window. A RICHEDIT control, or an EDIT control with ES_MULTILINE, whose
   client area is at least MESSAGE_CONTROL_MIN_HEIGHT high is taken:
   capturedEdit := window, capturedOwner := the watched window, and the
   enumeration stops (returns FALSE). Otherwise returns TRUE. The whole
   handle travels in lParam: Win32 handles do not fit in 16 bits. */
BOOL CALLBACK CaptureEnumProc(HWND window, LPARAM lParam);

/* The first window, depth first over window and all its descendants (first
   child, then along the sibling chain), whose text (at most 79 characters
   read) equals label exactly, case included; 0 when there is none. */
HWND FindWindowByText(HWND window, const char *label);

/* Size of the correspondent text buffer of FindSenderLine. */
#define SENDER_LINE_SIZE 128

/* Reads the lines of capturedEdit (at most 80 characters each) up to the
   first that begins with "From:" and writes the rest of it, leading blanks
   skipped, into sender (SENDER_LINE_SIZE bytes); an empty text when there
   is no such line or no captured control. */
void FindSenderLine(char sender[SENDER_LINE_SIZE]);

#endif
