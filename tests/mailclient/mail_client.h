/* mail_client.h -- the stand-in mail client's windows, for the GUI tests and the demo */
#ifndef KOLV_TESTS_MAILCLIENT_MAIL_CLIENT_H
#define KOLV_TESTS_MAILCLIENT_MAIL_CLIENT_H

#include <windows.h>

/* What kolv32 looks for in a mail client is only this: a composition window
   whose labels "T&o:" and "Attachments:" are each followed, as the next
   sibling, by their field; a message body that is a RICHEDIT or a
   multi-line EDIT control with a client area of at least 100 pixels; and a
   received message whose text has a "From:" line. Everything else here is
   ours to choose, and is chosen to look like an ordinary mail program. */

#define MAIL_COMPOSITION_CLASS "KolvMailComposition"
#define MAIL_MESSAGE_CLASS "KolvMailMessage"

/* Control ids of the children. The labels have ids too, so a test can tell
   them apart without searching by text. */
#define MAIL_ID_TO_LABEL 1001
#define MAIL_ID_TO 1002
#define MAIL_ID_SUBJECT_LABEL 1003
#define MAIL_ID_SUBJECT 1004
#define MAIL_ID_ATTACHMENTS_LABEL 1005
#define MAIL_ID_ATTACHMENTS 1006
#define MAIL_ID_BODY 1007

/* The body control: the Rich Edit 1.0 control of riched32.dll (class
   "RICHEDIT"), or the system's multi-line EDIT control. */
enum MailBodyKind { MAIL_BODY_RICHEDIT, MAIL_BODY_EDIT };

/* A default body height that gives a window of about 500 x 400 pixels. */
#define MAIL_DEFAULT_BODY_HEIGHT 260

/* `textLimit` of the forms below: the most characters the body takes
   (EM_LIMITTEXT for an EDIT body, EM_EXLIMITTEXT for a RICHEDIT one), or 0
   for a limit far above any text kolv32 handles. An EDIT body honours it
   for EM_REPLACESEL and typing, not for WM_SETTEXT; a RICHEDIT body for
   WM_SETTEXT and EM_REPLACESEL too, as Rich Edit 1.0 does on Windows. The
   body's initial text is set after the limit. */

/* A message being written. The strings are copied into the controls; the
   caller keeps ownership. Line breaks in `body` may be "\n" or "\r\n".
   `bodyHeight` is the height of the body's client area in pixels, exactly:
   the control's border is added to it. */
struct MailComposition {
  const char *caption = "New Message";
  /* The labels kolv32 searches for; tests change them to near misses. */
  const char *toLabel = "T&o:";
  const char *attachmentsLabel = "Attachments:";
  const char *to = "";
  const char *subject = "";
  const char *attachments = "";
  const char *body = "";
  MailBodyKind bodyKind = MAIL_BODY_RICHEDIT;
  int bodyHeight = MAIL_DEFAULT_BODY_HEIGHT;
  int textLimit = 0;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
};

/* A received message: its whole text, header lines first. */
struct MailReceived {
  const char *caption = "Message";
  const char *text = "";
  MailBodyKind bodyKind = MAIL_BODY_RICHEDIT;
  int bodyHeight = MAIL_DEFAULT_BODY_HEIGHT;
  int textLimit = 0;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
};

/* A received message with the header lines of a real one; its sender line
   is "From:  Jane Doe <jane@example.org>" (two blanks after the colon). */
extern const char MAIL_SAMPLE_RECEIVED_TEXT[];

/* Registers both window classes and loads riched32.dll, once per process;
   later calls return the first result. False when a class could not be
   registered or riched32.dll could not be loaded (the EDIT kind of body
   still works then). */
bool RegisterMailClasses(void);

/* Opens a visible, active top-level window as described. Returns 0 when the
   window or one of its controls could not be made (nothing is left open
   then). The caller destroys the window (DestroyWindow or WM_CLOSE); closing
   it does not post WM_QUIT, so it can live inside a test's own loops. */
HWND CreateCompositionWindow(const MailComposition &form);
HWND CreateReceivedWindow(const MailReceived &form);

/* The message body control of either kind of window; 0 for other windows. */
HWND MailBodyControl(HWND window);

#endif
