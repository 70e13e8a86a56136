/* window_functions.cpp -- small window helpers shared by the program's dialogs */
#include "shell/window_functions.h"

#include "shell/shell.h"

// Gives dialog procedures their shared layout, colour, font and icon steps. For a colour message,
// CtlColorKind turns the message into a code and DialogColors turns that code into the brush to
// return. The icon control itself holds the icon handle between SetDialogIcon and
// ReleaseDialogIcon, so release must come while the control still exists.
void CenterWindow(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  int x = (GetSystemMetrics(SM_CXFULLSCREEN) - (client.right - client.left)) / 2;
  int y = (GetSystemMetrics(SM_CYFULLSCREEN) - (client.bottom - client.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void AddListLine(HWND dialog, int controlId, const char *text) {
  SendDlgItemMessageA(dialog, controlId, LB_ADDSTRING, 0, (LPARAM)text);
}

int CtlColorKind(UINT message) {
  if (message < WM_CTLCOLORMSGBOX || message > WM_CTLCOLORSTATIC) return -1;
  // The messages run in the same order as the codes: WM_CTLCOLORSTATIC (0x138) minus
  // WM_CTLCOLORMSGBOX (0x132) is 6, CTLCOLOR_STATIC.
  return (int)(message - WM_CTLCOLORMSGBOX);
}

HBRUSH DialogColors(HDC dc, int kind, HWND control) {
  switch (kind) {
    case CTLCOLOR_DLG:
      return dialogBrush;
    case CTLCOLOR_EDIT:
      SetTextColor(dc, RGB(0, 0, 128));
      SetBkMode(dc, OPAQUE);
      SetBkColor(dc, RGB(255, 255, 255));
      return (HBRUSH)GetStockObject(WHITE_BRUSH);
    case CTLCOLOR_STATIC: {
      /* Template ids are 16-bit: IDC_STATIC (-1) must count as "1000 or
         less" whether the template stored it as 0xFFFF or as -1. */
      int id = (int16_t)GetDlgCtrlID(control);
      SetTextColor(dc, id >= 1001 ? RGB(0, 0, 0) : RGB(128, 0, 0));
      // Lets dialogBrush show behind the letters instead of a box in the DC's background colour.
      SetBkMode(dc, TRANSPARENT);
      return dialogBrush;
    }
    case CTLCOLOR_BTN:
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkMode(dc, TRANSPARENT);
      return dialogBrush;
  }
  // List boxes, scroll bars, message boxes and the -1 of CtlColorKind end here.
  return nullptr;
}

HINSTANCE WindowInstance(HWND window) {
  HINSTANCE instance =
      window != nullptr ? (HINSTANCE)GetWindowLongPtrA(window, GWLP_HINSTANCE) : nullptr;
  return instance != nullptr ? instance : GetModuleHandleA(nullptr);
}

HFONT MakeThinFont(HWND window) {
  HFONT font = (HFONT)SendMessageA(window, WM_GETFONT, 0, 0);
  LOGFONTA logFont;
  if (font == nullptr || GetObjectA(font, sizeof logFont, &logFont) == 0) return nullptr;
  // Only the weight changes; height, face and the rest stay as read.
  logFont.lfWeight = 100;
  return CreateFontIndirectA(&logFont);
}

void SetDialogIcon(HWND dialog, int controlId, const char *iconName) {
  HICON icon =
      (HICON)LoadImageA(WindowInstance(dialog), iconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE);
  HICON previous = (HICON)SendDlgItemMessageA(dialog, controlId, STM_SETICON, (WPARAM)icon, 0);
  // STM_SETICON hands back the icon it replaced, so a repeated call does not leak the earlier
  // copy.
  if (previous != nullptr) DestroyIcon(previous);
}

void ReleaseDialogIcon(HWND dialog, int controlId) {
  // Setting a null icon detaches the old one before it is destroyed; a second call gets null and
  // does nothing.
  HICON icon = (HICON)SendDlgItemMessageA(dialog, controlId, STM_SETICON, 0, 0);
  if (icon != nullptr) DestroyIcon(icon);
}
