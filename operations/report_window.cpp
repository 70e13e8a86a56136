/* report_window.cpp -- the report window REPORT: a run's lines, status, progress bar and Stop */
#include "operations/report_window.h"

#include <stdint.h>
#include <stdlib.h>

#include "cipher/progress.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "shell/window_functions.h"

/* Distance of the report window from the top of the operation dialog's
   client area: the dialog's password row stays visible above it. */
#define REPORT_TOP_PIXELS 46

/* What one report window owns, kept in its DWLP_USER slot from
   WM_INITDIALOG to WM_DESTROY. */
struct ReportState {
  HFONT thinFont;      /* on 121 and 130; 0 if the dialog font was unreadable */
  HICON icon;          /* a private copy, so destroying it is ours to do */
  HWND list;           /* control 121, subclassed for its capacity */
  WNDPROC listProc;    /* the list box's own procedure */
  WNDPROC managerProc; /* the dialog manager's procedure of the report */
  bool linesRemoved;   /* the list has overflowed once: line 0 says so */
  HWND bar;            /* control 131 */
  /* The bar as last drawn: its inner rectangle and the red part's right
     edge. A progress message that would draw the same picture draws
     nothing. barDrawn is false whenever the system may have painted over
     the bar or changed its size; the next message then takes the
     rectangle afresh and draws in full, so the picture is always the one
     that drawing every message would leave. */
  bool barDrawn;
  RECT inner;
  int redRight;
};

/* WM_PROGRESS comes 5,000 times per megabyte, and under Wine every
   window-long or rectangle query is a call into the window server layer
   that costs as much as encrypting 40 bytes. The newest report's state is
   therefore kept here too, so a progress message that changes nothing
   makes no such call. */
static HWND currentReport;
static ReportState *currentState;

static ReportState *StateOf(HWND report) {
  if (report == currentReport && report != nullptr) return currentState;
  return (ReportState *)GetWindowLongPtrA(report, DWLP_USER);
}

/* Makes room for one more line in a full list: the oldest line goes, and
   the first overflow puts the notice in place of the oldest line. False
   when nothing is left to remove. */
static bool RemoveOldestLine(ReportState *state) {
  HWND list = state->list;
  LRESULT count = CallWindowProcA(state->listProc, list, LB_GETCOUNT, 0, 0);
  if (!state->linesRemoved) {
    if (count < 1) return false;
    CallWindowProcA(state->listProc, list, LB_DELETESTRING, 0, 0);
    if (CallWindowProcA(state->listProc, list, LB_INSERTSTRING, 0,
                        (LPARAM)REPORT_LINES_REMOVED_LINE) < 0)
      return true;
    state->linesRemoved = true;
  }
  if (count < 2) return false;
  CallWindowProcA(state->listProc, list, LB_DELETESTRING, 1, 0);
  return true;
}

/* The report list's procedure: every line reaches it as LB_ADDSTRING
   (AddListLine), so this is where the capacity is kept. The run goes on
   whatever happens to the list, and the newest lines, with the totals at
   the end, are the ones worth keeping. */
static LRESULT CALLBACK ReportListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  ReportState *state = StateOf(GetParent(list));
  if (message == LB_ADDSTRING) {
    LRESULT count = CallWindowProcA(state->listProc, list, LB_GETCOUNT, 0, 0);
    if (count >= REPORT_LINE_CAPACITY) RemoveOldestLine(state);
    LRESULT index = CallWindowProcA(state->listProc, list, message, wParam, lParam);
    /* Memory may run out below the capacity: older lines give it back. */
    while (index == LB_ERRSPACE || index == LB_ERR) {
      if (!RemoveOldestLine(state)) break;
      index = CallWindowProcA(state->listProc, list, message, wParam, lParam);
    }
    return index;
  }
  return CallWindowProcA(state->listProc, list, message, wParam, lParam);
}

static INT_PTR CALLBACK ReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* The report's window procedure, in front of the dialog manager's. It
   hands WM_PROGRESS straight to ReportDialogProc: the dialog manager's
   own round for a message (its result slot, the procedure lookup, the
   default procedure) costs more than a run can spare 5,000 times per
   megabyte. Everything else goes the usual way. The result is 0, as the
   dialog manager's would be. */
static LRESULT CALLBACK ReportWindowProc(HWND report, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PROGRESS) {
    ReportDialogProc(report, message, wParam, lParam);
    return 0;
  }
  ReportState *state = StateOf(report);
  return CallWindowProcA(state->managerProc, report, message, wParam, lParam);
}

/* The cipher loops' progress reaches the report as a plain call (see
   SetProgressReceiver); it is handled exactly as a sent WM_PROGRESS. */
static void ReceiveProgress(HWND report, const ProgressRecord *record) {
  ReportDialogProc(report, WM_PROGRESS, 0, (LPARAM)record);
}

static void InitReport(HWND report) {
  stopFlag = 0;
  SetFocus(GetDlgItem(report, IDC_REPORT_STOP));

  ReportState *state = (ReportState *)calloc(1, sizeof(ReportState));
  if (state != nullptr) {
    SetWindowLongPtrA(report, DWLP_USER, (LONG_PTR)state);
    currentReport = report;
    currentState = state;
    state->bar = GetDlgItem(report, IDC_REPORT_BAR);

    /* LoadIcon hands out the module's shared icon, which must not be
       destroyed; the window is to destroy its icon, so it loads its own. */
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(report, GWLP_HINSTANCE);
    state->icon = (HICON)LoadImageA(instance, operationMode == 1 ? "ICON_3" : "ICON_2", IMAGE_ICON,
                                    0, 0, LR_DEFAULTSIZE);
    SendDlgItemMessageA(report, IDC_REPORT_ICON, STM_SETICON, (WPARAM)state->icon, 0);

    state->thinFont = MakeThinFont(report);
    if (state->thinFont != nullptr) {
      SendDlgItemMessageA(report, IDC_REPORT_LIST, WM_SETFONT, (WPARAM)state->thinFont, FALSE);
      SendDlgItemMessageA(report, IDC_REPORT_STATUS, WM_SETFONT, (WPARAM)state->thinFont, FALSE);
    }

    state->list = GetDlgItem(report, IDC_REPORT_LIST);
    state->listProc =
        (WNDPROC)SetWindowLongPtrA(state->list, GWLP_WNDPROC, (LONG_PTR)ReportListProc);
    state->managerProc =
        (WNDPROC)SetWindowLongPtrA(report, GWLP_WNDPROC, (LONG_PTR)ReportWindowProc);
  }
  /* Without its state (no memory) the window still works: no thin font,
     no icon, no capacity, and every progress message draws. */

  SetProgressReceiver(report, ReceiveProgress);
  AddListLine(report, IDC_REPORT_LIST, REPORT_VERSION_LINE);
}

/* Releases what InitReport made. Done on WM_DESTROY, not on WM_CLOSE: at
   the end of a run the report goes down with the operation dialog and is
   never sent WM_CLOSE. */
static void ReleaseReport(HWND report) {
  if (ProgressReceiverOf(report) != nullptr) SetProgressReceiver(nullptr, nullptr);
  ReportState *state = StateOf(report);
  if (state == nullptr) return;
  /* The children are destroyed after their parent, and WM_NCDESTROY is
     still to come: no procedure of ours may find the state after this. */
  SetWindowLongPtrA(state->list, GWLP_WNDPROC, (LONG_PTR)state->listProc);
  SetWindowLongPtrA(report, GWLP_WNDPROC, (LONG_PTR)state->managerProc);
  SendDlgItemMessageA(report, IDC_REPORT_ICON, STM_SETICON, 0, 0);
  if (state->icon != nullptr) DestroyIcon(state->icon);
  if (state->thinFont != nullptr) {
    SendDlgItemMessageA(report, IDC_REPORT_LIST, WM_SETFONT, 0, FALSE);
    SendDlgItemMessageA(report, IDC_REPORT_STATUS, WM_SETFONT, 0, FALSE);
    DeleteObject(state->thinFont);
  }
  SetWindowLongPtrA(report, DWLP_USER, 0);
  if (report == currentReport) {
    currentReport = nullptr;
    currentState = nullptr;
  }
  free(state);
}

/* Draws done / (total + 1) of the bar's inner width in red and the rest in
   the window colour, straight into the control: no invalidation. */
static void DrawProgress(HWND report, const ProgressRecord *record) {
  ReportState *state = StateOf(report);
  HWND bar = state != nullptr ? state->bar : GetDlgItem(report, IDC_REPORT_BAR);
  RECT inner;
  if (state != nullptr && state->barDrawn) {
    inner = state->inner;
  } else {
    GetClientRect(bar, &inner);
    inner.left += 1;
    inner.top += 1;
    inner.bottom -= 1;
  }
  int32_t w = inner.right - inner.left;
  /* A byte count times the width exceeds 32 bits for files of a few
     megabytes. A total of -1 would divide by zero; it is drawn as a
     total of 0, a full bar. */
  int64_t divisor = (int64_t)record->total + 1;
  if (divisor == 0) divisor = 1;
  int64_t x = inner.left + (int64_t)w * record->done / divisor;
  /* Pixels beyond the control are clipped anyway; keeping x inside it
     keeps the rectangles inside int and never inverted. */
  if (x < inner.left) x = inner.left;
  if (x > inner.right) x = inner.right;
  int redRight = (int)x;

  if (state != nullptr && state->barDrawn && state->redRight == redRight) return;

  /* The control's own device context: its coordinates are those of the
     client rectangle above. The static has no border, so its window and
     client rectangles coincide and GetWindowDC would draw the same. */
  HDC dc = GetDC(bar);
  RECT red = {inner.left, inner.top, redRight, inner.bottom};
  FillRect(dc, &red, progressBrush);
  if (redRight < w) {
    RECT rest = {redRight, inner.top, w, inner.bottom};
    FillRect(dc, &rest, windowBrush);
  }
  ReleaseDC(bar, dc);

  if (state != nullptr) {
    state->barDrawn = true;
    state->inner = inner;
    state->redRight = redRight;
  }
}

/* The system may have painted over the bar: the next progress message
   draws it in full again. */
static void ForgetBar(HWND report) {
  ReportState *state = StateOf(report);
  if (state != nullptr) state->barDrawn = false;
}

static INT_PTR CALLBACK ReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitReport(dialog);
      return FALSE; /* the focus is on Stop already */

    case WM_PROGRESS:
      /* The user interface's turn: how Stop is pressed while a file is
         being compressed or encrypted. */
      PumpPendingMessage();
      DrawProgress(dialog, (const ProgressRecord *)lParam);
      return FALSE;

    case WM_COMMAND:
      if (HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case IDCANCEL:
          PostMessageA(dialog, WM_CLOSE, 0, 0);
          break;
        case IDC_REPORT_STOP:
          walkAbort = 1;
          stopFlag = 1;
          /* During a walk the walk ends by itself and the run writes its
             summary: the operation dialog must stay for that. */
          if (walkInProgress == 0) PostMessageA(GetParent(dialog), WM_CLOSE, 0, 0);
          break;
      }
      return FALSE;

    case WM_CLOSE:
      walkAbort = 1;
      if (walkInProgress == 0) DestroyWindow(dialog);
      return FALSE;

    case WM_DESTROY:
      ReleaseReport(dialog);
      return FALSE;

    case WM_ERASEBKGND:
      /* The dialog's background is painted over its children too. */
      ForgetBar(dialog);
      return FALSE;

    default: {
      int kind = CtlColorKind(message);
      if (kind < 0) return FALSE;
      ReportState *state = StateOf(dialog);
      /* The bar paints itself. */
      if (kind == CTLCOLOR_STATIC && state != nullptr && (HWND)lParam == state->bar)
        ForgetBar(dialog);
      return (INT_PTR)DialogColors((HDC)wParam, kind, (HWND)lParam);
    }
  }
}

HWND OpenReportWindow(HWND operationDialog) {
  HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(operationDialog, GWLP_HINSTANCE);
  HWND report = CreateDialogParamA(instance, "REPORT", operationDialog, ReportDialogProc, 0);
  if (report == nullptr) return nullptr;
  ShowWindow(report, SW_SHOW);
  RECT client;
  GetClientRect(operationDialog, &client);
  SetWindowPos(report, nullptr, 0, REPORT_TOP_PIXELS, client.right - client.left,
               client.bottom - client.top, SWP_NOZORDER | SWP_NOACTIVATE);
  return report;
}

void EndRunDisplay(HWND report) {
  SetDlgItemTextA(report, IDC_REPORT_PHASE, "Status");
  SetDlgItemTextA(report, IDC_REPORT_STATUS, " ");
  HWND bar = GetDlgItem(report, IDC_REPORT_BAR);
  ShowWindow(bar, SW_HIDE);
  ShowWindow(bar, SW_SHOW);
  ForgetBar(report);
  SetDlgItemTextA(report, IDC_REPORT_STOP, "C&lose");
}
