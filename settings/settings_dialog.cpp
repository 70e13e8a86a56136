/* settings_dialog.cpp -- the settings of the file runs, dialog S1 */
#include "settings/settings_dialog.h"

#include "operations/run_settings.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

/* Screen position of the dialog, whatever the position of its owner. */
#define SETTINGS_X 100
#define SETTINGS_Y 100

/* The runs read what this dialog saves, box for box and edit for slot. */
static_assert(IDC_S1_DELETE_INPUT + SETTINGS_CHECK_SUBDIRECTORIES == IDC_S1_SUBDIRECTORIES,
              "check 1 is the subdirectories box");
static_assert(IDC_S1_DELETE_INPUT + SETTINGS_CHECK_EXTENSIONS == IDC_S1_EXTENSIONS,
              "check 3 is the extensions box");
static_assert(IDC_S1_DELETE_INPUT + RUN_CHECK_COUNT - 1 == IDC_S1_IDEA, "one box per check");
static_assert(IDC_S1_EXTENSION_0 + EXT_PATTERN_SLOTS - 1 == IDC_S1_EXTENSION_5,
              "one edit per extension slot");

/* What the open dialog shows: loaded when it opens, saved by OK. */
static RunSettings shownSettings;

/* The extension edits follow the "File extentions" box. */
static void EnableExtensionEdits(HWND dialog, bool enable) {
  for (int i = 0; i < EXT_PATTERN_SLOTS; i++)
    EnableWindow(GetDlgItem(dialog, IDC_S1_EXTENSION_0 + i), enable);
}

/* Each variant shows its own run's list, the one that run reads. */
static void ShowSettings(HWND dialog) {
  shownSettings.Load(iniPath, operationMode != 1);
  /* The boxes are two-state: any value but 0 is a check, so a hand-made
     "7" or "-1" comes back from OK as "1". */
  for (int i = 0; i < RUN_CHECK_COUNT; i++)
    CheckDlgButton(dialog, IDC_S1_DELETE_INPUT + i,
                   shownSettings.checks[i] != 0 ? BST_CHECKED : BST_UNCHECKED);
  for (int i = 0; i < EXT_PATTERN_SLOTS; i++) {
    SendDlgItemMessageA(dialog, IDC_S1_EXTENSION_0 + i, EM_LIMITTEXT, EXT_PATTERN_SIZE - 1, 0);
    SetDlgItemTextA(dialog, IDC_S1_EXTENSION_0 + i, shownSettings.extensions[i]);
  }
}

static void SaveShownSettings(HWND dialog) {
  for (int i = 0; i < RUN_CHECK_COUNT; i++)
    shownSettings.checks[i] = IsDlgButtonChecked(dialog, IDC_S1_DELETE_INPUT + i);
  /* Disabled edits are saved too: the list is kept while the filter is
     off. */
  for (int i = 0; i < EXT_PATTERN_SLOTS; i++)
    GetDlgItemTextA(dialog, IDC_S1_EXTENSION_0 + i, shownSettings.extensions[i], EXT_PATTERN_SIZE);
  shownSettings.Save(iniPath, RUN_SETTINGS_CHECKS | RUN_SETTINGS_EXTENSIONS);
}

static INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextA(dialog, operationMode == 1 ? "Encryption Settings" : "Decryption Settings");
      SetWindowPos(dialog, nullptr, SETTINGS_X, SETTINGS_Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      ShowSettings(dialog);
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_S1_EXTENSIONS, 0), 0);
      return FALSE;

    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:
          SaveShownSettings(dialog);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_S1_EXTENSIONS:
          EnableExtensionEdits(dialog,
                               IsDlgButtonChecked(dialog, IDC_S1_EXTENSIONS) == BST_CHECKED);
          return TRUE;
      }
      return FALSE;

    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;

    default: {
      int kind = CtlColorKind(message);
      if (kind >= 0) return (INT_PTR)DialogColors((HDC)wParam, kind, (HWND)lParam);
    }
  }
  return FALSE;
}

INT_PTR OpenSettingsDialog(HWND owner) {
  return DialogBoxParamA(WindowInstance(owner), "S1", owner, SettingsDialogProc, 0);
}
