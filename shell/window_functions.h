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

/* The module of window's resources; the program's own when window is 0
   or has none. */
HINSTANCE WindowInstance(HWND window);

/* A new font: window's font (WM_GETFONT) with the weight 100. The caller
   deletes it; 0 when the window's font cannot be read. */
HFONT MakeThinFont(HWND window);

/* Puts a private copy of the icon resource iconName on the icon control id
   of dialog. LoadIcon hands out the module's shared icon, which must never
   be destroyed; this copy is the dialog's to destroy, with
   ReleaseDialogIcon, when it closes. */
void SetDialogIcon(HWND dialog, int controlId, const char *iconName);

/* Takes the icon off the control and destroys it. */
void ReleaseDialogIcon(HWND dialog, int controlId);

#endif
