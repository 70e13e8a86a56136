/* report_window.h -- the report window REPORT: a run's lines, status, progress bar and Stop */
#ifndef KOLV_OPERATIONS_REPORT_WINDOW_H
#define KOLV_OPERATIONS_REPORT_WINDOW_H

#include <windows.h>

#include "operations/file_run.h" /* REPORT_VERSION_LINE */

/* Most lines the report list (control 121) holds. Scrolling a list box
   goes through WM_VSCROLL, whose thumb position is 16 bits wide, and
   16-bit list boxes stop at this count; beyond it the list keeps its
   newest lines (see REPORT_LINES_REMOVED_LINE). */
#define REPORT_LINE_CAPACITY 32767

/* Once the list has been full, its first line says so; the lines below it
   are the newest REPORT_LINE_CAPACITY - 1 lines written. */
#define REPORT_LINES_REMOVED_LINE "(Earlier lines removed: the report keeps its last 32767 lines)"

/* Creates the report window from the template REPORT as a visible child of
   operationDialog, over the dialog's client area from y = 46 pixels down
   with the client area's width and height (the part below the dialog's
   lower edge is clipped). Clears stopFlag, gives the focus to Stop and
   writes the version line. Returns the window, or 0 if it could not be
   made. The window is destroyed by WM_CLOSE when no walk is under way, or
   with its parent; either way it releases its font and icon.

   Inside a modal operation dialog, keyboard input to the report goes
   through the dialog's IsDialogMessage (the template is not DS_CONTROL):
   Enter on Stop arrives at the operation dialog as WM_COMMAND 122, and
   Escape as IDCANCEL. The operation dialog therefore has to send 122 on
   to the report (or act on it as Stop), and must not end on IDCANCEL
   while a run is under way. */
HWND OpenReportWindow(HWND operationDialog);

/* The end of a run: phase label "Status", blank status line, empty bar,
   button "C&lose" (which then closes the operation dialog). */
void EndRunDisplay(HWND report);

#endif
