/* toolbar.cpp -- the always-on-top toolbar MAIN: Encrypt, Decrypt, Setup */
#include "operations/operation_dialog.h"
#include "passwords/password_settings.h"
#include "resources/resource_ids.h"
#include "shell/decimal_text.h"
#include "program/program.h"
#include "shell/shell.h"

/* The mail window the user was in when a button was pressed: the
   foreground window of the last tick, or, when that was the toolbar itself
   (a window manager may activate it), the window whose message control was
   captured.
   Taken at the press: while a dialog is open the ticks see the dialog. */
static HWND MailWindowOfThePress(void) {
  /* A press soon after a dialog closed comes before the next tick, which
     still names that dialog (gone, or another of ours). */
  if (watchedWindow != nullptr && watchedWindow != toolbar && IsWindow(watchedWindow) &&
      !IsProgramWindow(watchedWindow))
    return watchedWindow;
  if (capturedOwner != nullptr && IsWindow(capturedOwner)) return capturedOwner;
  return nullptr;
}

/* The mail window a dialog opened from the toolbar hands the keyboard back
   to; 0 while none is open. */
static HWND handBackTo;

/* The user's keys belong in the mail window. Its own activation puts the
   focus back in its text control. */
static void GiveActivationBack(HWND mail) {
  if (mail == nullptr || !IsWindow(mail) || GetForegroundWindow() == mail) return;
  /* Without a window manager Wine moves the X focus to the mail window
     from the mail program's own thread, stamped with the time of the last
     message that thread took from its queue; a stamp older than the X
     focus change to our dialog is ignored by the X server, and the keys
     then go nowhere. A posted message brings the stamp up to date. The
     two sends wait until it has been taken: a thread takes the sent
     messages before the posted ones. */
  DWORD_PTR answer;
  PostMessageA(mail, WM_NULL, 0, 0);
  for (int send = 0; send < 2; send++)
    SendMessageTimeoutA(mail, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &answer);
  SetForegroundWindow(mail);
}

/* True while the toolbar is hidden for a modal dialog's opening or
   closing. */
static bool hiddenForDialog;

static void HideForDialog(void) {
  ShowWindow(toolbar, SW_HIDE);
  hiddenForDialog = true;
}

static void ShowAfterHiding(void) {
  if (!hiddenForDialog) return;
  hiddenForDialog = false;
  ShowWindow(toolbar, SW_SHOWNOACTIVATE);
  SetWindowPos(toolbar, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

/* A modal dialog owned by the toolbar, with the mail window of the press to
   go back to. A window manager gives the focus to a new dialog only when
   the window it belongs to has the focus, which the toolbar never has;
   while its owner is not on the screen the dialog is a window of its own,
   and gets the focus. So the toolbar is off the screen while the dialog
   appears, and back once it is there (WM_ENTERIDLE). */
static void BeginDialogFor(HWND mail) {
  handBackTo = mail;
  HideForDialog();
}
static void EndDialogFor(HWND mail) {
  handBackTo = nullptr;
  GiveActivationBack(mail);
  ShowAfterHiding();
}

static void OpenOperationDialog(HWND dialog, int16_t mode) {
  HWND mail = MailWindowOfThePress();
  /* The dialog's set-up reads the To and Attachments fields of
     watchedWindow: the mail window of the press, whatever the last tick
     saw. */
  if (mail != nullptr) watchedWindow = mail;
  SetActiveWindow(watchedWindow);
  operationMode = mode;
  dialogOpening = 1;
  BeginDialogFor(mail);
  DialogBoxParamA((HINSTANCE)GetWindowLongPtrA(dialog, GWLP_HINSTANCE), "ESTATUS", dialog,
                  OperationDialogProc, 0);
  dialogOpening = 0;
  EndDialogFor(mail);
}

/* The active window and the keyboard focus of its thread at the last tick
   that showed the toolbar, that tick's number, and the tick of the last
   change of either. */
static HWND lastActive;
static HWND lastFocus;
static uint32_t lastShownTick;
static uint32_t lastChangeTick;

/* The other program's X requests reach the display on their own time: a
   window it raised as it was activated may land on top after the tick that
   saw the activation, so the toolbar's restacking is repeated a few ticks
   later, at lengthening intervals (2.4 s in all), and then left alone. */
static bool StillSettling(uint32_t ticksSinceChange) {
  return ticksSinceChange == 1 || ticksSinceChange == 2 || ticksSinceChange == 4 ||
         ticksSinceChange == 8;
}

void ShowToolbarOver(HWND active) {
  const UINT keepAll = SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;
  if (!IsWindowVisible(toolbar)) ShowWindow(toolbar, SW_SHOWNOACTIVATE);
  GUITHREADINFO thread = {};
  thread.cbSize = sizeof thread;
  HWND focus = nullptr;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(active, nullptr), &thread))
    focus = thread.hwndFocus;
  /* On an X display without a window manager, Wine raises the X window of
     a window that takes the keyboard focus above all others, the
     top-most toolbar too, and raises ours again only when its place in
     the window order changes; a re-assertion of a place it already has
     changes nothing. So after every change of the active window or of its
     focus, and after ticks that did not show it (a dialog was active),
     the toolbar steps below the active window and back on top. */
  bool changed = active != lastActive || focus != lastFocus || lastShownTick + 1 != watchTickCount;
  if (changed) lastChangeTick = watchTickCount;
  bool restack = changed || StillSettling(watchTickCount - lastChangeTick);
  if (active != toolbar && restack) SetWindowPos(toolbar, active, 0, 0, 0, 0, keepAll);
  SetWindowPos(toolbar, HWND_TOPMOST, 0, 0, 0, 0, keepAll);
  lastActive = active;
  lastFocus = focus;
  lastShownTick = watchTickCount;
  /* Should anything have activated the toolbar after all, the keyboard
     goes back to the window the user was writing in. */
  if (active == toolbar) GiveActivationBack(capturedOwner);
}

/* Where the user last left the toolbar, in the settings file. The toolbar
   alone reads and writes it, so its names are spelled here only. */
static const char positionSection[] = "WINPOS";

static POINT LoadToolbarPosition(void) {
  POINT position;
  position.x = (int)GetPrivateProfileIntA(positionSection, "X", 460, iniPath);
  position.y = (int)GetPrivateProfileIntA(positionSection, "Y", 20, iniPath);
  return position;
}

static void SaveToolbarPosition(HWND dialog) {
  RECT frame;
  GetWindowRect(dialog, &frame);
  WritePrivateProfileStringA(positionSection, "X", DecimalText(frame.left), iniPath);
  WritePrivateProfileStringA(positionSection, "Y", DecimalText(frame.top), iniPath);
}

/* A button presses as buttons do, except that it never takes the focus:
   the button control's own press calls SetFocus, which activates the
   toolbar and gives its X window the keyboard, which then falls to the
   root window when the toolbar leaves the screen for the dialog. */
static WNDPROC buttonProcedure;

static bool PointInButton(HWND button, LPARAM lParam) {
  RECT area;
  GetClientRect(button, &area);
  POINT at = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
  return PtInRect(&area, at) != 0;
}

static LRESULT CALLBACK ToolbarButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetCapture(button);
      SendMessageA(button, BM_SETSTATE, TRUE, 0);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == button)
        SendMessageA(button, BM_SETSTATE, PointInButton(button, lParam), 0);
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != button) return 0;
      bool inside = PointInButton(button, lParam);
      ReleaseCapture();
      if (inside) {
        HWND parent = GetParent(button);
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     (LPARAM)button);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      SendMessageA(button, BM_SETSTATE, FALSE, 0);
      return 0;
  }
  return CallWindowProcA(buttonProcedure, button, message, wParam, lParam);
}

static void KeepButtonsFromTheFocus(HWND dialog) {
  const int buttons[] = {IDC_MAIN_ENCRYPT, IDC_MAIN_DECRYPT, IDC_MAIN_SETUP};
  for (int id : buttons) {
    HWND button = GetDlgItem(dialog, id);
    WNDPROC previous =
        (WNDPROC)SetWindowLongPtrA(button, GWLP_WNDPROC, (LONG_PTR)ToolbarButtonProc);
    if (buttonProcedure == nullptr) buttonProcedure = previous;
  }
}

INT_PTR CALLBACK ToolbarDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      POINT position = LoadToolbarPosition();
      /* A floating tool window that is never activated, so that neither
         Windows nor a window manager gives it the keyboard (Wine refuses
         the focus a window manager offers a no-activate window); top-most
         in its own right, as the owner's top-most style does not reach
         windows created after it on every system. */
      SetWindowLongPtrA(dialog, GWL_EXSTYLE,
                        GetWindowLongPtrA(dialog, GWL_EXSTYLE) | WS_EX_NOACTIVATE |
                            WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
      SetWindowPos(dialog, HWND_TOPMOST, position.x, position.y, 0, 0,
                   SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      KeepButtonsFromTheFocus(dialog);
      /* No focus here: a focus set in a hidden dialog makes it its
         thread's active window, and it is then activated when the watch
         tick maps it, taking the keyboard from the mail window (its access
         keys then fire on plain letters typed into the message). The
         dialog manager gives the first button the focus when the user
         activates the toolbar. */
      return FALSE;
    }
    case WM_MOUSEACTIVATE:
      /* A click on a button still presses it. */
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, MA_NOACTIVATE);
      return TRUE;
    case WM_ENABLE:
      /* A modal dialog of ours is ending: EndDialog enables its owner
         before it hides the dialog, and gives the activation to the owner
         only if the dialog is still the active window then. Moving it to
         the mail window now means the toolbar never has it, and the mail
         window takes the keyboard from the dialog itself (without a
         window manager Wine moves the X focus only to the window it
         activates). */
      if (wParam && handBackTo != nullptr) {
        /* A window manager gives the focus of a closing dialog back to the
           window it belongs to, the toolbar, which refuses it: then no
           window has the keyboard. With the toolbar off the screen it goes
           to the window used before, the mail window. */
        HideForDialog();
        GiveActivationBack(handBackTo);
      }
      return FALSE;
    case WM_ENTERIDLE:
      /* The dialog is on the screen and has the focus. */
      if (wParam == MSGF_DIALOGBOX) ShowAfterHiding();
      return FALSE;
    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case IDC_MAIN_SETUP: {
          HWND mail = MailWindowOfThePress();
          BeginDialogFor(mail);
          OpenPasswordSettings(dialog);
          EndDialogFor(mail);
          break;
        }
        case IDC_MAIN_ENCRYPT:
          OpenOperationDialog(dialog, 1);
          break;
        case IDC_MAIN_DECRYPT:
          OpenOperationDialog(dialog, 2);
          break;
      }
      return FALSE;
    case WM_CLOSE:
      SaveToolbarPosition(dialog);
      PostMessageA(mainWindow, WM_CLOSE, 0, 0);
      DestroyWindow(dialog);
      if (dialog == toolbar) toolbar = nullptr;
      return TRUE;
    case WM_DESTROY:
      return TRUE;
  }
  (void)lParam;
  return FALSE;
}
