/* operation_dialog.cpp -- the Encrypt/Decrypt dialog ESTATUS */
#include "operations/operation_dialog.h"

#include <stdlib.h>
#include <string.h>

#include "cipher/wipe.h"
#include "operations/dialog_runs.h"
#include "operations/file_run.h"
#include "operations/file_steps.h"
#include "operations/message_text.h"
#include "operations/resource_selection.h"
#include "operations/run_settings.h"
#include "operations/run_state.h"
#include "operations/window_scan.h"
#include "passwords/owner_dialog.h"
#include "passwords/password_lookup.h"
#include "passwords/password_settings.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

/* What the open dialog owns besides its icon (which control 456 holds, so
   releasing it twice finds nothing the second time). Each is given up
   once: WM_CLOSE may come again while the dialog is ending (a run on the
   stack posts one, the user's close box another), and a font handle
   deleted twice may by then name another window's font. */
static HFONT messageTextFont;
static bool refreshTimerRunning;
static bool dialogEnded;
/* The settings as the dialog opened with them. OK saves only "Captured
   &text" from it: the settings dialog, opened from this one meanwhile,
   saves the rest itself. */
static RunSettings dialogSettings;

static void StopRefreshTimer(HWND dialog) {
  if (!refreshTimerRunning) return;
  KillTimer(dialog, REFRESH_TIMER_ID);
  refreshTimerRunning = false;
}

static void ReleaseDialogObjects(HWND dialog) {
  ReleaseDialogIcon(dialog, IDC_ESTATUS_ICON);
  if (messageTextFont != nullptr) {
    /* The field must not keep drawing with a deleted font until the
       dialog is gone. */
    SendDlgItemMessageA(dialog, IDC_ESTATUS_MESSAGE_TEXT, WM_SETFONT,
                        (WPARAM)SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
    DeleteObject(messageTextFont);
    messageTextFont = nullptr;
  }
  StopRefreshTimer(dialog);
}

/* The field that follows a mail window's label; 0 without the label. */
static HWND FieldAfterLabel(HWND mail, const char *label) {
  HWND found = FindWindowByText(mail, label);
  return found != nullptr ? GetWindow(found, GW_HWNDNEXT) : nullptr;
}

/* The whole text of a window, in a buffer of its own length that the
   caller frees; null without a window, or without memory. WM_GETTEXT
   rather than GetWindowText: the mail client is another process, and
   GetWindowText does not ask another process's controls for their text. */
static char *WholeWindowText(HWND window) {
  if (window == nullptr) return nullptr;
  LRESULT length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
  if (length < 0) length = 0;
  char *text = (char *)malloc((size_t)length + 1);
  if (text == nullptr) return nullptr;
  text[0] = '\0';
  /* WM_GETTEXTLENGTH may count more than WM_GETTEXT then gives, never
     fewer, so the buffer always holds all of it. */
  SendMessageA(window, WM_GETTEXT, (WPARAM)length + 1, (LPARAM)text);
  text[length] = '\0';
  return text;
}

/* The first combo entry that begins with correspondent, case ignored. An
   empty correspondent begins every entry and selects none. */
static void SelectCorrespondent(HWND dialog) {
  if (correspondent[0] == '\0') return;
  SendDlgItemMessageA(dialog, IDC_ESTATUS_CORRESPONDENTS, CB_SELECTSTRING, (WPARAM)-1,
                      (LPARAM)correspondent);
}

/* The end of both set-ups: the stored password offered, its correspondent
   selected, the keyboard in the password field. */
static void OfferStoredPassword(HWND dialog) {
  SetDlgItemTextA(dialog, IDC_ESTATUS_PASSWORD, storedPassword);
  SelectCorrespondent(dialog);
  SetFocus(GetDlgItem(dialog, IDC_ESTATUS_PASSWORD));
}

static void SetUpEncryptionMode(HWND dialog) {
  SetDialogIcon(dialog, IDC_ESTATUS_ICON, "ICON_3");
  /* The caption says the mode; the template has no status line to say
     it again. */
  SetWindowTextA(dialog, "Kolvar Desktop Encryption ");
  /* A click on the toolbar makes the toolbar the window of the last tick;
     the user's mail window is then the one whose text was captured. */
  HWND mail = watchedWindow;
  if (mail == toolbar && capturedEdit != nullptr && GetParent(capturedEdit) != nullptr) {
    mail = GetParent(capturedEdit);
    watchedWindow = mail;
  }
  HWND toField = FieldAfterLabel(mail, "T&o:");
  FillCorrespondentList(GetDlgItem(dialog, IDC_ESTATUS_CORRESPONDENTS));
  if (toField != nullptr) {
    SendMessageA(toField, WM_GETTEXT, CORRESPONDENT_SIZE, (LPARAM)correspondent);
    correspondent[CORRESPONDENT_SIZE - 1] = '\0';
    if (correspondent[0] != '\0') LookupStoredPassword(dialog);
  }
  char *attachments = WholeWindowText(FieldAfterLabel(mail, "Attachments:"));
  AddResources(dialog, attachments != nullptr ? attachments : "");
  free(attachments);
  OfferStoredPassword(dialog);
}

static void SetUpDecryptionMode(HWND dialog) {
  SetDialogIcon(dialog, IDC_ESTATUS_ICON, "ICON_2");
  SetWindowTextA(dialog, "Kolvar Desktop Decryption ");
  CheckDlgButton(dialog, IDC_ESTATUS_RESOURCES, BST_CHECKED);
  char sender[SENDER_LINE_SIZE];
  FindSenderLine(sender);
  FillCorrespondentList(GetDlgItem(dialog, IDC_ESTATUS_CORRESPONDENTS));
  if (sender[0] != '\0') {
    static_assert(SENDER_LINE_SIZE <= CORRESPONDENT_SIZE, "a sender line fits correspondent");
    strcpy(correspondent, sender);
    LookupStoredPassword(dialog);
  }
  OfferStoredPassword(dialog);
}

static void InitOperationDialog(HWND dialog) {
  messageTextFont = nullptr;
  refreshTimerRunning = false;
  dialogEnded = false;
  CenterWindow(dialog);
  dialogSettings.Load(iniPath, operationMode != 1);
  CheckDlgButton(dialog, IDC_ESTATUS_CAPTURED_TEXT,
                 dialogSettings.capturedText ? BST_CHECKED : BST_UNCHECKED);
  /* The field stands for the text a run would take: greyed when the run
     would not, as the box's own command leaves it. */
  FollowCapturedTextBox(dialog);
  WipeSecret(runPassword, sizeof runPassword);
  refreshTimerRunning = SetTimer(dialog, REFRESH_TIMER_ID, REFRESH_TIMER_MS, nullptr) != 0;
  messageTextFont = MakeThinFont(dialog);
  if (messageTextFont != nullptr)
    SendDlgItemMessageA(dialog, IDC_ESTATUS_MESSAGE_TEXT, WM_SETFONT, (WPARAM)messageTextFont,
                        FALSE);
  SendDlgItemMessageA(dialog, IDC_ESTATUS_PASSWORD, EM_LIMITTEXT, RUN_PASSWORD_FIELD_MAX, 0);
  /* What an earlier message left must not be offered for this one. */
  WipeSecret(correspondent, sizeof correspondent);
  WipeSecret(storedPassword, sizeof storedPassword);
  if (operationMode == 1)
    SetUpEncryptionMode(dialog);
  else
    SetUpDecryptionMode(dialog);
}

/* The caption of the captured mail window in 181 and its text in 109 (not
   while 109 has the focus, so the user can scroll and select in it); both
   empty when nothing is captured. */
static void RefreshCapturedView(HWND dialog) {
  char *text = (char *)malloc(MESSAGE_BUFFER_SIZE);
  if (text == nullptr) return;
  text[0] = '\0';
  HWND edit = capturedEdit != nullptr && IsWindow(capturedEdit) ? capturedEdit : nullptr;
  HWND mail = edit != nullptr ? GetParent(edit) : nullptr;
  if (mail != nullptr) GetWindowTextA(mail, text, MESSAGE_BUFFER_SIZE);
  SetDlgItemTextA(dialog, IDC_ESTATUS_WINDOW_CAPTION, text);
  HWND field = GetDlgItem(dialog, IDC_ESTATUS_MESSAGE_TEXT);
  if (GetFocus() != field) {
    text[0] = '\0';
    if (edit != nullptr) {
      SendMessageA(edit, WM_GETTEXT, MESSAGE_BUFFER_SIZE, (LPARAM)text);
      text[MESSAGE_BUFFER_SIZE - 1] = '\0';
    }
    SetWindowTextA(field, text);
  }
  free(text);
}

/* The combo's entry, picked by the user, becomes the correspondent and
   its stored password the field's text; an entry whose password cannot be
   had leaves no selection and an empty field. */
static void TakePickedCorrespondent(HWND dialog) {
  HWND combo = GetDlgItem(dialog, IDC_ESTATUS_CORRESPONDENTS);
  LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  LRESULT length = index != CB_ERR ? SendMessageA(combo, CB_GETLBTEXTLEN, (WPARAM)index, 0) : 0;
  WipeSecret(correspondent, sizeof correspondent);
  if (index == CB_ERR || length == 0) {
    SetFocus(GetDlgItem(dialog, IDC_ESTATUS_PASSWORD));
    return;
  }
  bool found = false;
  /* An entry too long for correspondent is no correspondent: a cut one
     could be another's. */
  if (length != CB_ERR && length < CORRESPONDENT_SIZE &&
      SendMessageA(combo, CB_GETLBTEXT, (WPARAM)index, (LPARAM)correspondent) != CB_ERR)
    found = LookupStoredPassword(dialog);
  if (!found) {
    WipeSecret(storedPassword, sizeof storedPassword);
    SendMessageA(combo, CB_SETCURSEL, (WPARAM)-1, 0);
  }
  SetDlgItemTextA(dialog, IDC_ESTATUS_PASSWORD, storedPassword);
}

/* An encryption under the empty password is refused: anyone could read
   what it wrote. The dialog stays as it is, the keyboard in the field. A
   decryption may go ahead with it, as with any password. */
static bool EncryptionPasswordGiven(HWND dialog) {
  HWND field = GetDlgItem(dialog, IDC_ESTATUS_PASSWORD);
  if (operationMode != 1 || GetWindowTextLengthA(field) > 0) return true;
  MessageBoxA(dialog, "Type a password to encrypt with: an empty password protects nothing.",
              MESSAGE_ERROR_CAPTION, MB_OK | MB_ICONSTOP);
  SetFocus(field);
  return false;
}

static void StartRun(HWND dialog) {
  if (!EncryptionPasswordGiven(dialog)) return;
  StopRefreshTimer(dialog);
  dialogSettings.capturedText =
      IsDlgButtonChecked(dialog, IDC_ESTATUS_CAPTURED_TEXT) == BST_CHECKED;
  dialogSettings.Save(iniPath, RUN_SETTINGS_CAPTURED_TEXT);
  SendMessageA(dialog, operationMode == 1 ? WM_START_ENCRYPTION : WM_START_DECRYPTION, 0, 0);
}

static void CancelOperation(HWND dialog) {
  ForgetPersonalPassword();
  WipeSecret(storedPassword, sizeof storedPassword);
  WipeSecret(correspondent, sizeof correspondent);
  PostMessageA(dialog, WM_CLOSE, 0, 0);
}

static void CloseOperationDialog(HWND dialog) {
  /* The walk's frames still use the dialog; it ends at its next check,
     and a later close closes. A run's frames use it too: the run closes
     the dialog once it has ended. */
  if (!OperationDialogMayClose()) return;
  ReleaseDialogObjects(dialog);
  if (dialogEnded) return;
  dialogEnded = true;
  EndDialog(dialog, 0);
}

INT_PTR CALLBACK OperationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitOperationDialog(dialog);
      return FALSE; /* the focus is set */

    case WM_SHOWWINDOW:
      /* The watch timer scans again once the dialog is up, not from the
         set-up on: until the dialog shows, the activation is wherever the
         system put it when the personal password question closed (another
         mail window, or the desktop), and a tick would capture that text
         for this dialog's run. */
      if (wParam) dialogOpening = 0;
      return FALSE;

    case WM_TIMER:
      if (wParam == REFRESH_TIMER_ID) RefreshCapturedView(dialog);
      return TRUE;

    case WM_COMMAND: {
      int id = LOWORD(wParam), notification = HIWORD(wParam);
      if (RunTakesCommand(dialog, wParam, lParam)) return TRUE;
      if (ResourceCommand(dialog, id, notification)) return TRUE;
      if (id == IDC_ESTATUS_CORRESPONDENTS && notification == CBN_CLOSEUP) {
        TakePickedCorrespondent(dialog);
        return TRUE;
      }
      if (notification != 0) return FALSE;
      if (id == IDOK) {
        StartRun(dialog);
        return TRUE;
      }
      if (id == IDCANCEL) {
        CancelOperation(dialog);
        return TRUE;
      }
      return FALSE;
    }

    case WM_CLOSE:
      /* Handled whether the dialog ends or stays: left to the dialog
         manager, a close during a walk would come back as Cancel. */
      CloseOperationDialog(dialog);
      return TRUE;

    case WM_START_ENCRYPTION:
      RunEncryption(dialog);
      return TRUE;
    case WM_START_DECRYPTION:
      RunDecryption(dialog);
      return TRUE;
    case WM_ENCRYPT_FILE:
    case WM_DECRYPT_FILE:
      RunFileStep((HWND)wParam, message, (char *)lParam);
      return TRUE;

    default: {
      int kind = CtlColorKind(message);
      if (kind >= 0) return (INT_PTR)DialogColors((HDC)wParam, kind, (HWND)lParam);
    }
  }
  return FALSE;
}
