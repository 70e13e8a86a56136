/* resource_selection.h -- the resource list of the operation dialog and the buttons that act on it */
#ifndef KOLV_OPERATIONS_RESOURCE_SELECTION_H
#define KOLV_OPERATIONS_RESOURCE_SELECTION_H

#include <windows.h>

#define RESOURCE_SELECTION_TITLE "Resource selection"
#define RESOURCE_TOO_LONG_TEXT \
  "The selection is too long to take: nothing was added.\nChoose fewer files at a time."
/* The open-file dialog's file buffer. The resource texts made from it are
   as large, so that any one path of a full buffer fits in one. */
#define RESOURCE_SELECTION_SIZE 1025
#define RESOURCE_TEXT_SIZE RESOURCE_SELECTION_SIZE

/* Adds the entries of text (NextResource: paths separated by blanks or
   ";", a part between two ";" taken whole when it names an existing file)
   to the resource list (105) of the operation dialog, each in upper case
   (the system's ANSI conversion) and each unless the list holds that very
   entry already, case ignored; the list sorts them in. Then
   " &Resources" (104) is checked and the list enabled. An empty text adds
   nothing and unchecks " &Resources" and disables the list instead.
   text stays the caller's and is not changed. */
void AddResources(HWND dialog, const char *text);

/* Shows the open-file dialog "Resource selection" (template R1, hook
   ResourceDialogHook) owned by owner, starting in lastResourceDirectory
   or, while that is empty, in the Windows folder. True after OK or "Add
   D&ir" with selection (RESOURCE_SELECTION_SIZE bytes) holding what was
   chosen, in upper case: one path or a folder's pattern (*several false),
   or a folder followed by the names chosen in it (*several true), each
   after a ";" (by blanks where the system's dialog wrote them so). False,
   selection empty, when nothing was chosen: Cancel, the close box, a
   dialog that could not be shown, or a selection too long for the buffer,
   which a box owned by owner says. The current folder is the one of
   before when it returns, wherever the dialog went. */
bool SelectResources(HWND owner, char *selection, bool *several);

/* The hook of that dialog: centres it; at every button press keeps the
   folder it shows (control 1088) in lastResourceDirectory; "Add D&ir"
   (1001) ends it with the folder's pattern; the names selected in the
   file list stand in the name field, and OK over several ends it with
   them. */
UINT_PTR CALLBACK ResourceDialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* The operation dialog's commands that this module answers, with
   notification code 0: "&Add resource" (103) adds what SelectResources
   chose (a cancelled dialog changes nothing); " &Resources" (104) enables
   or disables the list, "&Add resource" and "R&emove" together; "R&emove"
   (106) deletes every selected entry; "Sett&ings" (107) opens the settings
   of the runs in the mode of operationMode, owned by the dialog; "Captured
   &text" (108) enables or disables the captured text field (109). True
   when id is one of these ids, so the dialog looks no further; false for
   every other command. */
bool ResourceCommand(HWND dialog, int id, int notification);

/* Enables or disables the captured text field after the state of
   "Captured &text", as command 108 does. */
void FollowCapturedTextBox(HWND dialog);

#endif
