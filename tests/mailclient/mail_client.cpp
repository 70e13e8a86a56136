/* mail_client.cpp -- the stand-in mail client's composition and received-message windows */
#include "tests/mailclient/mail_client.h"

#include <richedit.h>
#include <string.h>

#include <string>

const char MAIL_SAMPLE_RECEIVED_TEXT[] =
    "Date: Tue, 14 Mar 1995 09:12:44 +0100\r\n"
    "From:  Jane Doe <jane@example.org>\r\n"
    "Subject: Minutes of the Tuesday meeting\r\n"
    "To: john@example.com\r\n"
    "\r\n"
    "John,\r\n"
    "\r\n"
    "here are the minutes, as promised.\r\n"
    "\r\n"
    "Jane\r\n";

/* Layout in pixels, for the default GUI font (8-point, 13 pixels high). */
static const int MARGIN = 8;
static const int LABEL_WIDTH = 86;
static const int FIELD_HEIGHT = 22;
static const int ROW_STEP = FIELD_HEIGHT + 6;
static const int LABEL_TOP = 4; /* puts the label's text on the field's baseline */
static const int CLIENT_WIDTH = 484;

/* Rich Edit 1.0 stops typed and set text at 32,767 characters unless told
   otherwise; kolv32 handles messages of up to 64,512 bytes and tests give it
   more than that. */
static const LPARAM BODY_TEXT_LIMIT = 1 << 20;

/* What WM_CREATE needs; the two kinds of window share the procedure. */
struct MailCreation {
  bool composition;
  const MailComposition *compositionForm;
  const MailReceived *receivedForm;
};

/* Kept per window (GWLP_USERDATA): the body's fixed client height and the
   control that had the focus when the window was last deactivated. */
struct MailWindowState {
  int bodyHeight;
  int bodyFrame; /* body window height minus its client height */
  HWND lastFocus;
};

static bool classesRegistered = false;
static bool classesResult = false;

/* The controls want "\r\n"; text from files and tests often has bare "\n". */
static std::string WithCrLf(const char *text) {
  std::string out;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p == '\n' && (p == text || p[-1] != '\r')) out += '\r';
    out += *p;
  }
  return out;
}

static HWND CreateChild(HWND parent, DWORD exStyle, const char *className, const char *text,
                        DWORD style, int id) {
  HWND child = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10,
                               10, parent, (HMENU)(INT_PTR)id, GetModuleHandleA(nullptr), nullptr);
  if (child != nullptr)
    SendMessageA(child, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
  return child;
}

/* Known difference of Wine (8.0) from Windows: Wine's Rich Edit grows its
   text limit to take whatever WM_SETTEXT or EM_REPLACESEL gives it, where
   Rich Edit 1.0 on Windows stops at the limit. A RICHEDIT body with a limit
   of the form's cuts those texts itself, so that the limit means the same
   under both. The limit is kept in a window property. */
static const char LIMIT_PROPERTY[] = "KolvMailTextLimit";
static WNDPROC richEditProc = nullptr;

static LRESULT CALLBACK LimitedRichEditProc(HWND body, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_SETTEXT || message == EM_REPLACESEL) && lParam != 0) {
    size_t limit = (size_t)(UINT_PTR)GetPropA(body, LIMIT_PROPERTY);
    size_t room = limit;
    if (message == EM_REPLACESEL) {
      DWORD start = 0, end = 0;
      CallWindowProcA(richEditProc, body, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
      size_t kept =
          (size_t)CallWindowProcA(richEditProc, body, WM_GETTEXTLENGTH, 0, 0) - (end - start);
      room = kept < limit ? limit - kept : 0;
    }
    const char *text = (const char *)lParam;
    if (strlen(text) > room) {
      std::string cut(text, room);
      return CallWindowProcA(richEditProc, body, message, wParam, (LPARAM)cut.c_str());
    }
  }
  if (message == WM_NCDESTROY) RemovePropA(body, LIMIT_PROPERTY);
  return CallWindowProcA(richEditProc, body, message, wParam, lParam);
}

/* Makes the body control; its size is set by the layout. */
static HWND CreateBody(HWND parent, MailBodyKind kind, const char *text, int textLimit) {
  DWORD style =
      WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL;
  const char *className = "EDIT";
  /* Keeping the Rich Edit scroll bar shown when the text fits keeps the
     client width, and so the line breaks, the same whatever the text. */
  if (kind == MAIL_BODY_RICHEDIT) {
    className = "RICHEDIT";
    style |= ES_DISABLENOSCROLL;
  }
  HWND body = CreateChild(parent, WS_EX_CLIENTEDGE, className, "", style, MAIL_ID_BODY);
  if (body == nullptr) return nullptr;
  if (kind == MAIL_BODY_RICHEDIT) {
    SendMessageA(body, EM_EXLIMITTEXT, 0, textLimit > 0 ? (LPARAM)textLimit : BODY_TEXT_LIMIT);
    if (textLimit > 0) {
      SetPropA(body, LIMIT_PROPERTY, (HANDLE)(UINT_PTR)textLimit);
      richEditProc = (WNDPROC)SetWindowLongPtrA(body, GWLP_WNDPROC, (LONG_PTR)LimitedRichEditProc);
    }
  } else {
    /* 0: the most the control allows */
    SendMessageA(body, EM_SETLIMITTEXT, textLimit > 0 ? (WPARAM)textLimit : 0, 0);
  }
  std::string crlf = WithCrLf(text);
  SendMessageA(body, WM_SETTEXT, 0, (LPARAM)crlf.c_str());
  return body;
}

/* Height of a control's border: what its window adds to its client area. */
static int FrameHeight(HWND control, int windowHeight) {
  RECT client;
  GetClientRect(control, &client);
  return windowHeight - (client.bottom - client.top);
}

/* Places the children for the window's current width; the body keeps its
   client height whatever the window's size, since tests depend on it. */
static void LayoutMailWindow(HWND window) {
  MailWindowState *state = (MailWindowState *)GetWindowLongPtrA(window, GWLP_USERDATA);
  if (state == nullptr) return;
  RECT client;
  GetClientRect(window, &client);
  int width = client.right - MARGIN * 2;
  if (width < LABEL_WIDTH + 40) width = LABEL_WIDTH + 40;
  int top = MARGIN;
  static const int rows[][2] = {
      {MAIL_ID_TO_LABEL, MAIL_ID_TO},
      {MAIL_ID_SUBJECT_LABEL, MAIL_ID_SUBJECT},
      {MAIL_ID_ATTACHMENTS_LABEL, MAIL_ID_ATTACHMENTS},
  };
  for (const auto &row : rows) {
    HWND label = GetDlgItem(window, row[0]);
    HWND field = GetDlgItem(window, row[1]);
    if (label == nullptr || field == nullptr) continue;
    MoveWindow(label, MARGIN, top + LABEL_TOP, LABEL_WIDTH - 4, FIELD_HEIGHT - LABEL_TOP, TRUE);
    MoveWindow(field, MARGIN + LABEL_WIDTH, top, width - LABEL_WIDTH, FIELD_HEIGHT, TRUE);
    top += ROW_STEP;
  }
  HWND body = GetDlgItem(window, MAIL_ID_BODY);
  if (body != nullptr)
    MoveWindow(body, MARGIN, top, width, state->bodyHeight + state->bodyFrame, TRUE);
}

/* The client height the window needs for its rows and its body. */
static int ClientHeightFor(HWND window, const MailWindowState &state) {
  int rows = GetDlgItem(window, MAIL_ID_TO) != nullptr ? 3 : 0;
  return MARGIN + rows * ROW_STEP + state.bodyHeight + state.bodyFrame + MARGIN;
}

static bool CreateMailChildren(HWND window, const MailCreation &creation) {
  MailWindowState *state = (MailWindowState *)GetWindowLongPtrA(window, GWLP_USERDATA);
  HWND body;
  /* Sibling order matters: each label is followed directly by its field,
     and children are kept in the order they are made. */
  if (creation.composition) {
    const MailComposition &form = *creation.compositionForm;
    const DWORD fieldStyle = WS_TABSTOP | ES_AUTOHSCROLL;
    if (!CreateChild(window, 0, "STATIC", form.toLabel, SS_LEFT, MAIL_ID_TO_LABEL) ||
        !CreateChild(window, WS_EX_CLIENTEDGE, "EDIT", form.to, fieldStyle, MAIL_ID_TO) ||
        !CreateChild(window, 0, "STATIC", "&Subject:", SS_LEFT, MAIL_ID_SUBJECT_LABEL) ||
        !CreateChild(window, WS_EX_CLIENTEDGE, "EDIT", form.subject, fieldStyle, MAIL_ID_SUBJECT) ||
        !CreateChild(window, 0, "STATIC", form.attachmentsLabel, SS_LEFT,
                     MAIL_ID_ATTACHMENTS_LABEL) ||
        !CreateChild(window, WS_EX_CLIENTEDGE, "EDIT", form.attachments, fieldStyle,
                     MAIL_ID_ATTACHMENTS))
      return false;
    body = CreateBody(window, form.bodyKind, form.body, form.textLimit);
    state->bodyHeight = form.bodyHeight;
  } else {
    const MailReceived &form = *creation.receivedForm;
    body = CreateBody(window, form.bodyKind, form.text, form.textLimit);
    state->bodyHeight = form.bodyHeight;
  }
  if (body == nullptr) return false;
  /* The border depends on the class and the theme; measure it rather than
     assume it, so the client height comes out exact. */
  const int probeHeight = 200;
  SetWindowPos(body, nullptr, 0, 0, 100, probeHeight, SWP_NOMOVE | SWP_NOZORDER);
  state->bodyFrame = FrameHeight(body, probeHeight);
  state->lastFocus = body;
  return true;
}

static LRESULT CALLBACK MailWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MailWindowState *state = (MailWindowState *)GetWindowLongPtrA(window, GWLP_USERDATA);
  switch (message) {
    case WM_CREATE: {
      const CREATESTRUCTA *create = (const CREATESTRUCTA *)lParam;
      state = new MailWindowState();
      SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)state);
      if (!CreateMailChildren(window, *(const MailCreation *)create->lpCreateParams))
        return -1; /* CreateWindowEx then destroys the window and returns 0 */
      return 0;
    }
    case WM_SIZE:
      LayoutMailWindow(window);
      return 0;
    case WM_ACTIVATE:
      /* Give the focus back where the user left it, as dialogs do. */
      if (state != nullptr) {
        if (LOWORD(wParam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus != nullptr && IsChild(window, focus)) state->lastFocus = focus;
        } else if (state->lastFocus != nullptr && IsWindow(state->lastFocus)) {
          SetFocus(state->lastFocus);
          return 0;
        }
      }
      break;
    case WM_NCDESTROY:
      delete state;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterMailClasses(void) {
  if (classesRegistered) return classesResult;
  classesRegistered = true;
  /* riched32.dll registers the Rich Edit 1.0 class "RICHEDIT" when loaded;
     it stays loaded for the life of the process. */
  bool richEdit = LoadLibraryA("riched32.dll") != nullptr;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MailWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(nullptr, (LPCSTR)IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = MAIL_COMPOSITION_CLASS;
  bool composition = RegisterClassA(&windowClass) != 0;
  windowClass.lpszClassName = MAIL_MESSAGE_CLASS;
  bool received = RegisterClassA(&windowClass) != 0;
  classesResult = richEdit && composition && received;
  return classesResult;
}

static HWND CreateMailWindow(const char *className, const char *caption, int x, int y,
                             const MailCreation &creation) {
  RegisterMailClasses();
  const DWORD style = WS_OVERLAPPEDWINDOW;
  HWND window = CreateWindowExA(0, className, caption, style, x, y, CLIENT_WIDTH, 300, nullptr,
                                nullptr, GetModuleHandleA(nullptr), (LPVOID)&creation);
  if (window == nullptr) return nullptr;
  MailWindowState *state = (MailWindowState *)GetWindowLongPtrA(window, GWLP_USERDATA);
  RECT frame = {0, 0, CLIENT_WIDTH, ClientHeightFor(window, *state)};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  LayoutMailWindow(window);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return window;
}

HWND CreateCompositionWindow(const MailComposition &form) {
  MailCreation creation = {true, &form, nullptr};
  return CreateMailWindow(MAIL_COMPOSITION_CLASS, form.caption, form.x, form.y, creation);
}

HWND CreateReceivedWindow(const MailReceived &form) {
  MailCreation creation = {false, nullptr, &form};
  return CreateMailWindow(MAIL_MESSAGE_CLASS, form.caption, form.x, form.y, creation);
}

HWND MailBodyControl(HWND window) {
  char className[64];
  if (GetClassNameA(window, className, sizeof className) == 0) return nullptr;
  if (lstrcmpiA(className, MAIL_COMPOSITION_CLASS) != 0 &&
      lstrcmpiA(className, MAIL_MESSAGE_CLASS) != 0)
    return nullptr;
  return GetDlgItem(window, MAIL_ID_BODY);
}
