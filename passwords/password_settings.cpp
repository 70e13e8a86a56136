/* password_settings.cpp -- the Setup entry and its list of the password database, the dialog SETTINGS */
#include "passwords/password_settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cipher/wipe.h"
#include "passwords/change_password_dialog.h"
#include "passwords/database_access_dialog.h"
#include "passwords/password_lookup.h"
#include "passwords/password_prompt.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

char databasePassword[DATABASE_PASSWORD_SIZE];

/* Posted by the settings dialog to itself when its load has something to
   say, so that the box comes over the dialog, not before it. */
#define WM_SHOW_LOAD_NOTICE (WM_APP + 1)

/* Columns of the list: the To/From shows its first characters only, the
   Remark starts 28 "m" widths in. */
#define LIST_ADDRESS_CHARS 27
#define LIST_REMARK_COLUMN_EMS 28

/* The file the open settings dialog loaded and will save: its path, the
   load's result, and what SavePasswordFile needs of the load (the bytes
   behind the last whole record, whether it was read whole). Its records
   live in the list, not here. */
static char settingsPath[SYSTEM_PATH_SIZE];
static int16_t settingsLoadResult;
static PasswordFile settingsLoaded;

/* The list's thin font, from the settings dialog's WM_INITDIALOG to its
   WM_CLOSE. */
static HFONT listFont;

/* The record of a list item; 0 for an index without one. */
static PasswordRecord *ItemRecord(HWND list, LRESULT index) {
  LRESULT data = SendMessageA(list, LB_GETITEMDATA, (WPARAM)index, 0);
  if (data == 0 || data == LB_ERR) return nullptr;
  return (PasswordRecord *)data;
}

static void FreeRecord(PasswordRecord *record) {
  WipeSecret(record, sizeof *record);
  free(record);
}

/* Appends a copy of record to the list and returns its index, or -1 when
   memory runs out (nothing is appended then). */
static LRESULT AppendRecord(HWND list, const PasswordRecord *record) {
  PasswordRecord *copy = (PasswordRecord *)malloc(sizeof *copy);
  if (copy == nullptr) return -1;
  memcpy(copy, record, sizeof *copy);
  LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)copy);
  if (index < 0) {
    FreeRecord(copy);
    return -1;
  }
  SendMessageA(list, LB_SETITEMDATA, (WPARAM)index, (LPARAM)copy);
  return index;
}

int16_t LoadPasswordList(HWND list) {
  memset(&settingsLoaded, 0, sizeof settingsLoaded);
  int16_t result;
  if (!SettingsDatabasePath(programDir, settingsPath, sizeof settingsPath)) {
    settingsPath[0] = '\0';
    result = PASSWORD_FILE_PATH_TOO_LONG;
  } else {
    PasswordFile file = {};
    result = LoadPasswordFile(settingsPath, true, &file);
    size_t listed = 0;
    while (listed < file.count && AppendRecord(list, &file.records[listed]) >= 0) listed++;
    if (result == 0 && listed < file.count) result = PASSWORD_FILE_NO_MEMORY;
    memcpy(settingsLoaded.tail, file.tail, sizeof settingsLoaded.tail);
    settingsLoaded.tailSize = file.tailSize;
    settingsLoaded.readError = file.readError;
    FreePasswordFile(&file);
  }
  /* A file that could not be opened, or whose records did not all reach
     the list, may hold records the user never saw: a save would write
     them away. SavePasswordFile refuses any save after a load that did not
     read the file whole, so the load counts as one. */
  if (result != 0 && settingsLoaded.readError == 0) settingsLoaded.readError = result;
  settingsLoadResult = result;
  return result;
}

int16_t SavePasswordList(HWND list) {
  if (settingsPath[0] == '\0') return PASSWORD_FILE_PATH_TOO_LONG;
  LRESULT items = SendMessageA(list, LB_GETCOUNT, 0, 0);
  size_t count = items > 0 ? (size_t)items : 0;
  PasswordRecord *records = nullptr;
  if (count > 0) {
    records = (PasswordRecord *)malloc(count * sizeof *records);
    if (records == nullptr) return PASSWORD_FILE_NO_MEMORY;
  }
  size_t taken = 0;
  for (size_t i = 0; i < count; i++) {
    const PasswordRecord *record = ItemRecord(list, (LRESULT)i);
    if (record != nullptr) records[taken++] = *record;
  }
  int16_t result = SavePasswordFile(settingsPath, records, taken, &settingsLoaded);
  if (records != nullptr) {
    WipeSecret(records, count * sizeof *records);
    free(records);
  }
  return result;
}

void FillCorrespondentList(HWND combo) {
  char path[SYSTEM_PATH_SIZE];
  if (!ProgramDatabasePath(programDir, path, sizeof path)) return;
  PasswordFile file = {};
  LoadPasswordFile(path, false, &file);
  for (size_t i = 0; i < file.count; i++) {
    const char *address = file.records[i].toFrom;
    if (FieldLength(address, RECORD_TO_FROM_SIZE) < RECORD_TO_FROM_SIZE)
      SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)address);
  }
  FreePasswordFile(&file);
}

/* "<what> the password database\n<path>:\n<reason>" into text. */
static void DatabaseText(char *text, size_t size, const char *what, const char *reason) {
  snprintf(text, size, "%s the password database\n%s:\n%s", what,
           settingsPath[0] != '\0' ? settingsPath : "(its path is too long)", reason);
}

/* What the load has to tell, said once in one box: a file that could not
   be opened or listed whole, a read that failed part way, bytes behind
   the last whole record. Nothing when the file was read whole. */
static void ShowLoadNotice(HWND dialog) {
  char reason[320];
  const char *what;
  if (settingsLoadResult != 0) {
    what = settingsLoadResult == PASSWORD_FILE_NO_MEMORY   ? "Not every record could be listed from"
           : settingsLoadResult == PASSWORD_FILE_TOO_LARGE ? "Did not read"
                                                           : "Could not open";
    snprintf(reason, sizeof reason,
             "%s.\nOK will not save over the file, so that no record in it is lost.",
             PasswordFileErrorText(settingsLoadResult));
  } else if (settingsLoaded.readError != 0) {
    what = "Could not read to its end";
    snprintf(reason, sizeof reason,
             "%s.\nThe records behind the failure are not listed, and OK will not save over "
             "the file, so that they are not lost.",
             PasswordFileErrorText(settingsLoaded.readError));
  } else if (settingsLoaded.tailSize != 0) {
    what = "Found bytes that make no whole record at the end of";
    snprintf(reason, sizeof reason,
             "%u bytes.\nThey are not listed, and they are kept at the end of the file when it "
             "is saved.",
             (unsigned)settingsLoaded.tailSize);
  } else {
    return;
  }
  char text[SYSTEM_PATH_SIZE + 400];
  DatabaseText(text, sizeof text, what, reason);
  MessageBoxA(dialog, text, INFO_CAPTION, MB_OK | MB_ICONEXCLAMATION);
}

static bool LoadHasNotice(void) {
  return settingsLoadResult != 0 || settingsLoaded.readError != 0 || settingsLoaded.tailSize != 0;
}

static void ShowSaveFailure(HWND dialog, int16_t code) {
  char reason[200];
  snprintf(reason, sizeof reason,
           "%s.\nThe file is as it was, and the records are still in the list.",
           PasswordFileErrorText(code));
  char text[SYSTEM_PATH_SIZE + 300];
  DatabaseText(text, sizeof text, "Could not save", reason);
  MessageBoxA(dialog, text, INFO_CAPTION, MB_OK | MB_ICONSTOP);
}

/* One list item: the To/From, the Remark (decrypted into a copy; the
   record is never changed for drawing) or "Access denied" in grey, and
   the column lines. */
static void DrawRecordItem(const DRAWITEMSTRUCT *item) {
  HDC dc = item->hDC;
  SIZE em;
  GetTextExtentPoint32A(dc, "m", 1, &em);
  int d = LIST_REMARK_COLUMN_EMS * em.cx;
  if (item->itemData == 0 || item->itemData == (ULONG_PTR)-1) return;
  const PasswordRecord *record = (const PasswordRecord *)item->itemData;

  RECT box = item->rcItem;
  box.bottom -= 1;
  COLORREF oldColour = SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  if (item->itemState & ODS_FOCUS) {
    FillRect(dc, &box, highlightBrush);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    FillRect(dc, &box, windowBrush);
  }
  box.top += 1;
  int oldMode = SetBkMode(dc, TRANSPARENT);

  size_t length = FieldLength(record->toFrom, RECORD_TO_FROM_SIZE);
  if (length > LIST_ADDRESS_CHARS) length = LIST_ADDRESS_CHARS;
  TextOutA(dc, box.left, box.top + 2, record->toFrom, (int)length);
  char remark[REMARK_TEXT_SIZE];
  if (OpenPasswordRecord(record, databasePassword, remark, nullptr)) {
    TextOutA(dc, box.left + d, box.top + 2, remark, (int)strlen(remark));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    TextOutA(dc, box.left + d, box.top + 2, "Access denied", 13);
  }
  WipeSecret(remark, sizeof remark);

  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
  HPEN oldPen = (HPEN)SelectObject(dc, pen);
  MoveToEx(dc, box.left, box.bottom, nullptr);
  LineTo(dc, box.right, box.bottom);
  MoveToEx(dc, box.left + d - 5, box.top - 1, nullptr);
  LineTo(dc, box.left + d - 5, box.bottom);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
}

/* The item height: the system font's height, which a fresh window device
   context of the list carries, and one pixel for the line below. */
static void MeasureRecordItem(HWND dialog, MEASUREITEMSTRUCT *item) {
  HWND list = GetDlgItem(dialog, IDC_SETTINGS_LIST);
  HDC dc = GetDC(list);
  TEXTMETRICA metrics;
  GetTextMetricsA(dc, &metrics);
  ReleaseDC(list, dc);
  item->itemHeight = (UINT)metrics.tmHeight + 1;
}

/* "&Add", and Enter outside the OK button: a record from the three edits
   under databasePassword. A refused record appends nothing and keeps the
   edits, so that the user can mend them. */
static void AddRecord(HWND dialog) {
  /* One character more than each field takes, so that a longer text set
     past the edit's limit is refused, not cut. */
  char address[ADDRESS_MAX + 2];
  char remark[REMARK_MAX + 2];
  char messagePassword[MESSAGE_PASSWORD_MAX + 2];
  GetDlgItemTextA(dialog, IDC_SETTINGS_TO_FROM, address, sizeof address);
  GetDlgItemTextA(dialog, IDC_SETTINGS_REMARK, remark, sizeof remark);
  GetDlgItemTextA(dialog, IDC_SETTINGS_PASSWORD, messagePassword, sizeof messagePassword);
  PasswordRecord record;
  int result = MakePasswordRecord(&record, address, remark, messagePassword, databasePassword);
  WipeSecret(remark, sizeof remark);
  WipeSecret(messagePassword, sizeof messagePassword);

  const char *refusal = nullptr;
  if (result != RECORD_MADE) {
    refusal = RecordResultText(result);
  } else {
    HWND list = GetDlgItem(dialog, IDC_SETTINGS_LIST);
    LRESULT index = AppendRecord(list, &record);
    if (index < 0) {
      refusal = "There is not enough memory for another correspondent.";
    } else {
      SetDlgItemTextA(dialog, IDC_SETTINGS_TO_FROM, "");
      SetDlgItemTextA(dialog, IDC_SETTINGS_PASSWORD, "");
      SetDlgItemTextA(dialog, IDC_SETTINGS_REMARK, "");
      SendMessageA(list, LB_SETCURSEL, (WPARAM)index, 0);
    }
  }
  WipeSecret(&record, sizeof record);
  if (refusal != nullptr) MessageBoxA(dialog, refusal, INFO_CAPTION, MB_OK | MB_ICONEXCLAMATION);
}

/* A double click: a readable record goes back into the edits, to be
   changed and added again, and leaves the list. Any other stays. */
static void OpenSelectedRecord(HWND dialog, HWND list) {
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index < 0) return;
  const PasswordRecord *record = ItemRecord(list, index);
  if (record == nullptr) return;
  char remark[REMARK_TEXT_SIZE];
  char messagePassword[MESSAGE_PASSWORD_TEXT_SIZE];
  if (OpenPasswordRecord(record, databasePassword, remark, messagePassword)) {
    char address[RECORD_TO_FROM_SIZE + 1];
    size_t length = FieldLength(record->toFrom, RECORD_TO_FROM_SIZE);
    memcpy(address, record->toFrom, length);
    address[length] = '\0';
    SetDlgItemTextA(dialog, IDC_SETTINGS_TO_FROM, address);
    SetDlgItemTextA(dialog, IDC_SETTINGS_PASSWORD, messagePassword);
    SetDlgItemTextA(dialog, IDC_SETTINGS_REMARK, remark);
    SendMessageA(list, LB_DELETESTRING, (WPARAM)index, 0);
  }
  WipeSecret(remark, sizeof remark);
  WipeSecret(messagePassword, sizeof messagePassword);
}

static void DeleteSelectedRecord(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_SETTINGS_LIST);
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index < 0) return;
  SendMessageA(list, LB_DELETESTRING, (WPARAM)index, 0);
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  SetFocus(list);
}

/* A new database password from CHGPSW, for the list (context): the
   records that open under databasePassword are encrypted again under it. */
static void TakeNewDatabasePassword(void *context, const char newPassword[DATABASE_PASSWORD_SIZE]) {
  HWND list = (HWND)context;
  LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; i++) {
    PasswordRecord *record = ItemRecord(list, i);
    /* A record that does not open under the old password, or that could
       not be encrypted again, stays as it was. */
    if (record != nullptr) RekeyPasswordRecord(record, databasePassword, newPassword);
  }
  memcpy(databasePassword, newPassword, sizeof databasePassword);
  /* The lookup's held password was the old one. */
  ForgetPersonalPassword();
  InvalidateRect(list, nullptr, TRUE);
}

static INT_PTR CALLBACK PasswordSettingsProc(HWND dialog, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      CenterWindow(dialog);
      HWND list = GetDlgItem(dialog, IDC_SETTINGS_LIST);
      listFont = MakeThinFont(dialog);
      if (listFont != nullptr) SendMessageA(list, WM_SETFONT, (WPARAM)listFont, TRUE);
      SetDialogIcon(dialog, IDC_SETTINGS_ICON, "ICON_4");
      SendDlgItemMessageA(dialog, IDC_SETTINGS_TO_FROM, EM_LIMITTEXT, ADDRESS_MAX, 0);
      SendDlgItemMessageA(dialog, IDC_SETTINGS_PASSWORD, EM_LIMITTEXT, MESSAGE_PASSWORD_MAX, 0);
      SendDlgItemMessageA(dialog, IDC_SETTINGS_REMARK, EM_LIMITTEXT, REMARK_MAX, 0);
      LoadPasswordList(list);
      if (LoadHasNotice()) PostMessageA(dialog, WM_SHOW_LOAD_NOTICE, 0, 0);
      SetFocus(GetDlgItem(dialog, IDC_SETTINGS_TO_FROM));
      return FALSE;
    }

    case WM_SHOW_LOAD_NOTICE:
      /* The modal loop shows the dialog only once its queue is empty,
         which this message was not: the box would come first, alone. */
      ShowWindow(dialog, SW_SHOW);
      UpdateWindow(dialog);
      ShowLoadNotice(dialog);
      return TRUE;

    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT *item = (MEASUREITEMSTRUCT *)lParam;
      if (item->CtlType != ODT_LISTBOX) return FALSE;
      MeasureRecordItem(dialog, item);
      return TRUE;
    }

    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT *item = (const DRAWITEMSTRUCT *)lParam;
      if (item->CtlType != ODT_LISTBOX) return FALSE;
      DrawRecordItem(item);
      return TRUE;
    }

    case WM_DELETEITEM: {
      const DELETEITEMSTRUCT *item = (const DELETEITEMSTRUCT *)lParam;
      if (item->CtlType != ODT_LISTBOX) return FALSE;
      if (item->itemData != 0 && item->itemData != (ULONG_PTR)-1)
        FreeRecord((PasswordRecord *)item->itemData);
      return TRUE;
    }

    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_SETTINGS_LIST && HIWORD(wParam) == LBN_DBLCLK) {
        OpenSelectedRecord(dialog, (HWND)lParam);
        return TRUE;
      }
      if (HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case IDC_SETTINGS_CHANGE_PASSWORD:
          AskNewDatabasePassword(dialog, TakeNewDatabasePassword,
                                 GetDlgItem(dialog, IDC_SETTINGS_LIST));
          return TRUE;
        case IDC_SETTINGS_PASTE:
          SendDlgItemMessageA(dialog, IDC_SETTINGS_TO_FROM, WM_PASTE, 0, 0);
          return TRUE;
        case IDC_SETTINGS_DELETE:
          DeleteSelectedRecord(dialog);
          return TRUE;
        case IDCANCEL:
          PostMessageA(dialog, WM_CLOSE, 0, 0);
          return TRUE;
        case IDOK:
          /* Enter in an edit or the list comes as IDOK too: only the OK
             button itself saves. */
          if (GetFocus() != GetDlgItem(dialog, IDOK)) {
            AddRecord(dialog);
            return TRUE;
          }
          {
            int16_t result = SavePasswordList(GetDlgItem(dialog, IDC_SETTINGS_LIST));
            if (result == 0)
              PostMessageA(dialog, WM_CLOSE, 0, 0);
            else
              ShowSaveFailure(dialog, result);
          }
          return TRUE;
        case IDC_SETTINGS_ADD:
          AddRecord(dialog);
          return TRUE;
      }
      return FALSE;

    case WM_CLOSE:
      if (listFont != nullptr) {
        SendDlgItemMessageA(dialog, IDC_SETTINGS_LIST, WM_SETFONT, 0, FALSE);
        DeleteObject(listFont);
        listFont = nullptr;
      }
      ReleaseDialogIcon(dialog, IDC_SETTINGS_ICON);
      /* The list's items, and with them the records (WM_DELETEITEM), go
         when the dialog is destroyed. */
      EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

void OpenPasswordSettings(HWND owner) {
  if (!AskDatabaseAccess(owner, databasePassword)) return;
  DialogBoxParamA(WindowInstance(owner), "SETTINGS", owner, PasswordSettingsProc, 0);
}
