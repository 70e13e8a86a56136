/* resource_selection.h -- the resource list of the operation dialog and the buttons that act on it */
#ifndef KOLV_SETTINGS_RESOURCE_SELECTION_H
#define KOLV_SETTINGS_RESOURCE_SELECTION_H

#include <windows.h>

/* Adds the words of text (NextToken) to the resource list (105) of the
   operation dialog, each in upper case (the system's ANSI conversion) and
   each unless the list holds it already (see the rule in the .cpp); the
   list sorts them in. Then " &Resources" (104) is checked and the list
   enabled. An empty text adds nothing and unchecks " &Resources" and
   disables the list instead. text stays the caller's and is not changed. */
void AddResources(HWND dialog, const char *text);

/* The operation dialog's commands that this module answers, with
   notification code 0: " &Resources" (104) enables or disables the list,
   "&Add resource" and "R&emove" together; "R&emove" (106) deletes every
   selected entry; "Sett&ings" (107) opens the settings of the runs in the
   mode of operationMode, owned by the dialog; "Captured &text" (108)
   enables or disables the captured text field (109). "&Add resource"
   (103) does nothing yet. True when id is one of these ids, so the
   dialog looks no further; false for every other command. */
bool ResourceCommand(HWND dialog, int id, int notification);

/* Enables or disables the captured text field after the state of
   "Captured &text", as command 108 does. */
void FollowCapturedTextBox(HWND dialog);

#endif
