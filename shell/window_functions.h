/* window_functions.h -- small window helpers shared by the program's dialogs */
#ifndef KOLV_SHELL_WINDOW_FUNCTIONS_H
#define KOLV_SHELL_WINDOW_FUNCTIONS_H

#include <windows.h>

/* Moves window so that its client rectangle's size is centred on the full
   screen (SM_CXFULLSCREEN, SM_CYFULLSCREEN); size and Z order unchanged. */
void CenterWindow(HWND window);

/* Appends text as a new item of the list box control id of dialog. */
void AddListLine(HWND dialog, int controlId, const char *text);

/* The brush a dialog procedure returns for a WM_CTLCOLOR* message, after
   setting the text colours of dc. kind is the CTLCOLOR_* code (see
   CtlColorKind). Returns 0 for kinds that keep the default colours. */
HBRUSH DialogColors(HDC dc, int kind, HWND control);

/* The CTLCOLOR_* code of a WM_CTLCOLOR* message, or -1 for other messages. */
int CtlColorKind(UINT message);

#endif
