/* resource_selection.cpp -- the resource list of the operation dialog and the buttons that act on it */
#include "operations/resource_selection.h"

#include <cderr.h>
#include <commdlg.h>
#include <dlgs.h>
#include <stdlib.h>
#include <string.h>

#include "operations/resource_text.h"
#include "platform/file_system.h"
#include "resources/resource_ids.h"
#include "settings/settings_dialog.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

/* Entries are unique as whole paths, case ignored: an entry that merely
   begins with another ("C:\A" beside "C:\A.TXT") is a file of its own. */
static bool ResourceListHolds(HWND list, const char *entry) {
  return SendMessageA(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)entry) != LB_ERR;
}

static void EnableControls(HWND dialog, const int *ids, size_t count, bool enable) {
  for (size_t i = 0; i < count; i++) EnableWindow(GetDlgItem(dialog, ids[i]), enable);
}

void AddResources(HWND dialog, const char *text) {
  HWND list = GetDlgItem(dialog, IDC_ESTATUS_RESOURCE_LIST);
  if (text[0] == '\0') {
    CheckDlgButton(dialog, IDC_ESTATUS_RESOURCES, BST_UNCHECKED);
    EnableWindow(list, FALSE);
    return;
  }
  /* Room for the longest entry there can be, the whole text: no path is
     ever cut to fit. */
  char *entry = (char *)malloc(strlen(text) + 1);
  if (entry == nullptr) return; /* the list and the boxes as they were */
  ResourceCursor cursor = BeginResources(text);
  for (ResourceWord word = NextResource(&cursor, NamesExistingFile); word.length != 0;
       word = NextResource(&cursor, NamesExistingFile)) {
    memcpy(entry, word.start, word.length);
    entry[word.length] = '\0';
    CharUpperA(entry);
    if (!ResourceListHolds(list, entry)) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)entry);
  }
  free(entry);
  CheckDlgButton(dialog, IDC_ESTATUS_RESOURCES, BST_CHECKED);
  EnableWindow(list, TRUE);
}

/* ---- The open-file dialog */

/* How the hook ended the dialog. It ends it as cancelled, after which the
   dialog's own file buffer means nothing: what was chosen stands here. */
enum HookEnd { HOOK_LEFT_IT, HOOK_TOOK_FOLDER, HOOK_TOOK_NAMES, HOOK_TOO_LONG };

struct SelectionDialog {
  HookEnd end;
  char chosen[RESOURCE_SELECTION_SIZE];
};

static const char hookProperty[] = "KolvResourceSelection";

/* A control's whole text, in a buffer the caller frees; null without
   memory. */
static char *ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  LRESULT length = control != nullptr ? SendMessageA(control, WM_GETTEXTLENGTH, 0, 0) : 0;
  char *text = (char *)malloc((size_t)length + 1);
  if (text == nullptr) return nullptr;
  text[0] = '\0';
  if (control != nullptr) SendMessageA(control, WM_GETTEXT, (WPARAM)length + 1, (LPARAM)text);
  text[length] = '\0';
  return text;
}

/* A cut folder would be another folder: one too long to keep is not
   kept, and the next dialog starts in the Windows folder. */
static void KeepShownDirectory(HWND dialog) {
  char *shown = ControlText(dialog, stc1);
  if (shown != nullptr && strlen(shown) < sizeof lastResourceDirectory)
    strcpy(lastResourceDirectory, shown);
  else
    lastResourceDirectory[0] = '\0';
  free(shown);
}

/* folder, separator and rest, one after the other, as the chosen text;
   false when they do not fit. */
static bool SetChosen(SelectionDialog *context, const char *folder, const char *separator,
                      const char *rest) {
  size_t folderLength = strlen(folder), separatorLength = strlen(separator);
  size_t restLength = strlen(rest);
  if (folderLength + separatorLength + restLength >= sizeof context->chosen) return false;
  memcpy(context->chosen, folder, folderLength);
  memcpy(context->chosen + folderLength, separator, separatorLength);
  memcpy(context->chosen + folderLength + separatorLength, rest, restLength + 1);
  return true;
}

static void EndWith(HWND dialog, SelectionDialog *context, HookEnd end) {
  context->end = end;
  PostMessageA(dialog, WM_CLOSE, 0, 0);
}

/* "Add D&ir": the pattern of every file in the shown folder; a root
   ("C:\") gives "C:\*.*". */
static void TakeFolder(HWND dialog, SelectionDialog *context) {
  char *shown = ControlText(dialog, stc1);
  if (shown == nullptr) return;
  size_t length = strlen(shown);
  bool root = length != 0 && shown[length - 1] == '\\';
  EndWith(dialog, context,
          SetChosen(context, shown, "", root ? "*.*" : "\\*.*") ? HOOK_TOOK_FOLDER : HOOK_TOO_LONG);
  free(shown);
}

/* The names selected in the file list, separated by separator, in a
   buffer the caller frees, and in *count how many; null when none is
   selected, or without memory. */
static char *SelectedNames(HWND dialog, char separator, LRESULT *count) {
  HWND list = GetDlgItem(dialog, lst1);
  *count = SendMessageA(list, LB_GETSELCOUNT, 0, 0);
  if (*count < 1) return nullptr;
  int *items = (int *)malloc((size_t)*count * sizeof *items);
  if (items == nullptr) return nullptr;
  *count = SendMessageA(list, LB_GETSELITEMS, (WPARAM)*count, (LPARAM)items);
  size_t size = 1;
  for (LRESULT i = 0; i < *count; i++) {
    LRESULT length = SendMessageA(list, LB_GETTEXTLEN, (WPARAM)items[i], 0);
    if (length > 0) size += (size_t)length + 1;
  }
  char *names = *count >= 1 ? (char *)malloc(size) : nullptr;
  if (names != nullptr) {
    size_t used = 0;
    names[0] = '\0';
    for (LRESULT i = 0; i < *count; i++) {
      LRESULT length = SendMessageA(list, LB_GETTEXTLEN, (WPARAM)items[i], 0);
      size_t gap = used != 0 ? 1 : 0;
      if (length <= 0 || used + gap + (size_t)length >= size) continue;
      if (gap != 0) names[used++] = separator;
      SendMessageA(list, LB_GETTEXT, (WPARAM)items[i], (LPARAM)(names + used));
      used += (size_t)length;
      names[used] = '\0';
    }
  }
  free(items);
  return names;
}

/* The files picked in the list stand in the name field as the user
   picked them. The dialog of this system puts there only the one at the
   list's caret, picked or not, and OK would take only that one. */
static bool ShowSelectedNames(HWND dialog) {
  LRESULT count = 0;
  char *names = SelectedNames(dialog, ' ', &count);
  if (names == nullptr) return false;
  SetDlgItemTextA(dialog, edt1, names);
  free(names);
  return true;
}

/* OK over several names that the list shows selected, as the name field
   shows them: the shown folder and those names, each after a ";", so
   that blanks in them are no separators. A name field the user typed
   over is the dialog's to handle. */
static bool TakeSelectedNames(HWND dialog, SelectionDialog *context) {
  LRESULT count = 0;
  char *names = SelectedNames(dialog, ' ', &count);
  char *typed = ControlText(dialog, edt1);
  /* One name is the dialog's to take, as typed. */
  bool taken = count >= 2 && names != nullptr && typed != nullptr && strcmp(typed, names) == 0;
  free(names);
  names = taken ? SelectedNames(dialog, ';', &count) : nullptr;
  if (taken) {
    char *shown = ControlText(dialog, stc1);
    bool fits = shown != nullptr && names != nullptr && SetChosen(context, shown, ";", names);
    EndWith(dialog, context, fits ? HOOK_TOOK_NAMES : HOOK_TOO_LONG);
    free(shown);
  }
  free(typed);
  free(names);
  return taken;
}

UINT_PTR CALLBACK ResourceDialogHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetPropA(dialog, hookProperty, (HANDLE)((OPENFILENAMEA *)lParam)->lCustData);
    CenterWindow(dialog);
    return TRUE;
  }
  SelectionDialog *context = (SelectionDialog *)GetPropA(dialog, hookProperty);
  if (context == nullptr) return FALSE;
  if (message == WM_DESTROY) {
    RemovePropA(dialog, hookProperty);
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wParam), notification = HIWORD(wParam);
  if (id == lst1 && notification == LBN_SELCHANGE) return ShowSelectedNames(dialog);
  if (notification != 0) return FALSE;
  KeepShownDirectory(dialog);
  if (id == IDC_R1_ADD_DIRECTORY) {
    TakeFolder(dialog, context);
    return TRUE;
  }
  return id == IDOK && TakeSelectedNames(dialog, context);
}

/* The dialog's own OK gives one path, or, where the system writes a
   multiple selection so, a folder and names: a text with a blank that
   names no file and begins with a folder. */
static bool ReadsAsSeveral(const char *selection) {
  const char *blank = strchr(selection, ' ');
  if (blank == nullptr || NamesExistingFile(selection, strlen(selection))) return false;
  char *folder = (char *)malloc((size_t)(blank - selection) + 1);
  if (folder == nullptr) return false;
  memcpy(folder, selection, (size_t)(blank - selection));
  folder[blank - selection] = '\0';
  int kind = SYSTEM_KIND_NONE;
  bool several = SystemPathKind(folder, &kind) == 0 && kind == SYSTEM_KIND_FOLDER;
  free(folder);
  return several;
}

/* The current folder, in a buffer the caller frees; null when it cannot
   be had. */
static char *CurrentFolder(void) {
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  char *folder = size != 0 ? (char *)malloc(size) : nullptr;
  if (folder != nullptr && GetCurrentDirectoryA(size, folder) >= size) {
    free(folder);
    folder = nullptr;
  }
  return folder;
}

bool SelectResources(HWND owner, char *selection, bool *several) {
  selection[0] = '\0';
  *several = false;
  /* The dialog moves the current folder as the user goes; the current
     folder decides which password database Setup uses, and that must
     depend only on where the program started. */
  char *before = CurrentFolder();
  char windowsFolder[MAX_PATH];
  UINT length = GetWindowsDirectoryA(windowsFolder, sizeof windowsFolder);
  if (length != 0 && length < sizeof windowsFolder) SetCurrentDirectoryA(windowsFolder);

  SelectionDialog context = {};
  context.end = HOOK_LEFT_IT;
  char file[RESOURCE_SELECTION_SIZE] = "";
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.hInstance = WindowInstance(owner);
  dialog.lpstrFilter =
      "All Files\0*.*\0Document Files\0*.DOC\0Text Files\0*.TXT\0Bitmap Files\0*.BMP\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  dialog.lpstrInitialDir = lastResourceDirectory;
  dialog.lpstrTitle = RESOURCE_SELECTION_TITLE;
  dialog.lpstrDefExt = "*";
  dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ALLOWMULTISELECT |
                 OFN_NOCHANGEDIR;
  dialog.lCustData = (LPARAM)&context;
  dialog.lpfnHook = ResourceDialogHook;
  dialog.lpTemplateName = "R1";
  bool ok = GetOpenFileNameA(&dialog) != FALSE;
  DWORD error = ok ? 0 : CommDlgExtendedError();

  if (before != nullptr) SetCurrentDirectoryA(before);
  free(before);

  /* The file buffer means something only after OK: after a failure its
     first bytes may hold the size it lacked. */
  const char *chosen = nullptr;
  switch (context.end) {
    case HOOK_TOOK_FOLDER:
    case HOOK_TOOK_NAMES:
      chosen = context.chosen;
      break;
    case HOOK_TOO_LONG:
      error = FNERR_BUFFERTOOSMALL;
      break;
    case HOOK_LEFT_IT:
      file[sizeof file - 1] = '\0';
      if (ok) chosen = file;
      break;
  }
  if (error == FNERR_BUFFERTOOSMALL)
    MessageBoxA(owner, RESOURCE_TOO_LONG_TEXT, INFO_CAPTION, MB_OK | MB_ICONEXCLAMATION);
  if (chosen == nullptr) return false;
  strcpy(selection, chosen);
  CharUpperA(selection);
  if (context.end == HOOK_TOOK_NAMES)
    *several = true;
  else if (context.end == HOOK_LEFT_IT)
    *several = ReadsAsSeveral(selection);
  return selection[0] != '\0';
}

/* Every resource chosen, a resource text at a time: a selection whose
   paths do not fit in one text goes in several, not one of them cut. */
static void AddChosenResources(HWND dialog) {
  char selection[RESOURCE_SELECTION_SIZE];
  bool several = false;
  if (!SelectResources(dialog, selection, &several)) return;
  ResourceSelection walk = BeginSelection(selection, several);
  char text[RESOURCE_TEXT_SIZE];
  while (NextSelectedResources(&walk, text, sizeof text)) AddResources(dialog, text);
}

/* ---- The other buttons */

static void RemoveSelectedResources(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_ESTATUS_RESOURCE_LIST);
  while (SendMessageA(list, LB_GETSELCOUNT, 0, 0) > 0) {
    int index = -1;
    if (SendMessageA(list, LB_GETSELITEMS, 1, (LPARAM)&index) != 1) break;
    if (SendMessageA(list, LB_DELETESTRING, (WPARAM)index, 0) == LB_ERR) break;
  }
}

void FollowCapturedTextBox(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, IDC_ESTATUS_MESSAGE_TEXT),
               IsDlgButtonChecked(dialog, IDC_ESTATUS_CAPTURED_TEXT) == BST_CHECKED);
}

bool ResourceCommand(HWND dialog, int id, int notification) {
  if (notification != 0) return false;
  switch (id) {
    case IDC_ESTATUS_ADD_RESOURCE:
      AddChosenResources(dialog);
      return true;
    case IDC_ESTATUS_RESOURCES: {
      static const int listControls[] = {IDC_ESTATUS_RESOURCE_LIST, IDC_ESTATUS_ADD_RESOURCE,
                                         IDC_ESTATUS_REMOVE};
      EnableControls(dialog, listControls, sizeof listControls / sizeof listControls[0],
                     IsDlgButtonChecked(dialog, IDC_ESTATUS_RESOURCES) == BST_CHECKED);
      return true;
    }
    case IDC_ESTATUS_REMOVE:
      RemoveSelectedResources(dialog);
      return true;
    case IDC_ESTATUS_SETTINGS:
      OpenSettingsDialog(dialog);
      return true;
    case IDC_ESTATUS_CAPTURED_TEXT:
      FollowCapturedTextBox(dialog);
      return true;
  }
  return false;
}
