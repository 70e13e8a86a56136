/* resource_selection.cpp -- the resource list of the operation dialog and the buttons that act on it */
#include "settings/resource_selection.h"

#include <stdlib.h>
#include <string.h>

#include "operations/resource_text.h"
#include "resources/resource_ids.h"
#include "settings/settings_dialog.h"

/* Entries are unique by prefix: a word is left out when an entry begins
   with it, case ignored (LB_FINDSTRING from the start). The whole rule
   stands here alone, so that it can become a comparison of whole entries
   without touching its callers. */
static bool ResourceListHolds(HWND list, const char *entry) {
  return SendMessageA(list, LB_FINDSTRING, (WPARAM)-1, (LPARAM)entry) != LB_ERR;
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
  /* Room for the longest word there can be, the whole text: no path is
     ever cut to fit. */
  char *entry = (char *)malloc(strlen(text) + 1);
  if (entry == nullptr) return; /* the list and the boxes as they were */
  const char *cursor = text;
  for (ResourceWord word = NextToken(&cursor); word.length != 0; word = NextToken(&cursor)) {
    memcpy(entry, word.start, word.length);
    entry[word.length] = '\0';
    CharUpperA(entry);
    if (!ResourceListHolds(list, entry)) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)entry);
  }
  free(entry);
  CheckDlgButton(dialog, IDC_ESTATUS_RESOURCES, BST_CHECKED);
  EnableWindow(list, TRUE);
}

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
