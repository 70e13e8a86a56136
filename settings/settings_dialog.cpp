/* settings_dialog.cpp -- the settings of the file runs, dialog S1 */
#include "settings/settings_dialog.h"

#include "resources/resource_ids.h"
#include "shell/decimal_text.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

/* Screen position of the dialog, whatever the position of its owner. */
#define SETTINGS_X 100
#define SETTINGS_Y 100

/* The runs read the same keys this dialog writes. */
static_assert(IDC_S1_DELETE_INPUT + SETTINGS_CHECK_SUBDIRECTORIES == IDC_S1_SUBDIRECTORIES,
              "check 1 is the subdirectories box");
static_assert(IDC_S1_DELETE_INPUT + SETTINGS_CHECK_EXTENSIONS == IDC_S1_EXTENSIONS,
              "check 3 is the extensions box");
static_assert(SETTINGS_ITEM_COUNT == EXT_PATTERN_SLOTS, "one edit per pattern slot");

/* Each variant keeps its own list, the one its run reads. */
static const char *ExtensionSection(void) {
  return PatternSection(operationMode != 1);
}

/* The extension edits follow the "File extentions" box. */
static void EnableExtensionEdits(HWND dialog, bool enable) {
  for (int i = 0; i < SETTINGS_ITEM_COUNT; i++)
    EnableWindow(GetDlgItem(dialog, IDC_S1_EXTENSION_0 + i), enable);
}

static void LoadSettings(HWND dialog) {
  char key[SETTINGS_KEY_SIZE];
  for (int i = 0; i < SETTINGS_ITEM_COUNT; i++) {
    SettingsKeyText(i, key);
    /* The boxes are two-state: any value but 0 is a check, so a hand-made
       "7" or "-1" comes back from OK as "1". */
    UINT value = GetPrivateProfileIntA(SETTINGS_CHECKS_SECTION, key, 0, iniPath);
    CheckDlgButton(dialog, IDC_S1_DELETE_INPUT + i, value != 0 ? BST_CHECKED : BST_UNCHECKED);
  }
  for (int i = 0; i < SETTINGS_ITEM_COUNT; i++)
    SendDlgItemMessageA(dialog, IDC_S1_EXTENSION_0 + i, EM_LIMITTEXT, SETTINGS_EXTENSION_LENGTH,
                        0);
  const char *section = ExtensionSection();
  for (int i = 0; i < SETTINGS_ITEM_COUNT; i++) {
    SettingsKeyText(i, key);
    /* A longer value in the file is cut to its first three characters. */
    char extension[SETTINGS_EXTENSION_LENGTH + 1];
    GetPrivateProfileStringA(section, key, "", extension, sizeof extension, iniPath);
    SetDlgItemTextA(dialog, IDC_S1_EXTENSION_0 + i, extension);
  }
}

static void SaveSettings(HWND dialog) {
  char key[SETTINGS_KEY_SIZE];
  for (int i = 0; i < SETTINGS_ITEM_COUNT; i++) {
    SettingsKeyText(i, key);
    UINT state = IsDlgButtonChecked(dialog, IDC_S1_DELETE_INPUT + i);
    WritePrivateProfileStringA(SETTINGS_CHECKS_SECTION, key, DecimalText((int32_t)state),
                               iniPath);
  }
  const char *section = ExtensionSection();
  for (int i = 0; i < SETTINGS_ITEM_COUNT; i++) {
    SettingsKeyText(i, key);
    /* Disabled edits are written too: the list is kept while the filter
       is off. An empty edit writes an empty value. */
    char extension[SETTINGS_EXTENSION_LENGTH + 1];
    GetDlgItemTextA(dialog, IDC_S1_EXTENSION_0 + i, extension, sizeof extension);
    WritePrivateProfileStringA(section, key, extension, iniPath);
  }
}

static INT_PTR CALLBACK SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextA(dialog, operationMode == 1 ? "Encryption Settings" : "Decryption Settings");
      SetWindowPos(dialog, nullptr, SETTINGS_X, SETTINGS_Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      LoadSettings(dialog);
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_S1_EXTENSIONS, 0), 0);
      return FALSE;

    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:
          SaveSettings(dialog);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_S1_EXTENSIONS:
          EnableExtensionEdits(dialog, IsDlgButtonChecked(dialog, IDC_S1_EXTENSIONS) == BST_CHECKED);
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
