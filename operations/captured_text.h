/* captured_text.h -- the mail window's text taken, encrypted and put back, or decrypted in place */
#ifndef KOLV_OPERATIONS_CAPTURED_TEXT_H
#define KOLV_OPERATIONS_CAPTURED_TEXT_H

#include <windows.h>
#include <stdint.h>

#include "operations/message_text.h"

/* Results of the window steps, after the MESSAGE_* results of
   message_text.h, which they also return. */
/* No control was captured, or its window was gone at the capture. */
#define MESSAGE_NOT_CAPTURED 20
/* The captured control's window was gone when the text was to be put
   back; nothing was written. */
#define MESSAGE_WINDOW_GONE 21
/* The control no longer held the text read from it; nothing was written. */
#define MESSAGE_TEXT_CHANGED 22
/* The control did not keep what it was given (a text limit cut it); its
   text read before the write was set back. */
#define MESSAGE_NOT_TAKEN 23
/* As MESSAGE_NOT_TAKEN, and setting the old text back did not give it
   back either. */
#define MESSAGE_NOT_RESTORED 24
/* The text was longer than one encryption takes, and the user chose at
   the question not to leave its rest readable behind a block: nothing is
   encrypted, and the control has its own selection back. */
#define MESSAGE_LEFT_AS_IS 25


/* What an encryption run took from the mail window at its start. The run
   owns it from CaptureMessageText to ReleaseCapturedText. */
struct CapturedText {
  /* The control read (capturedEdit at the capture); the text goes back
     into this one only. 0 when nothing was captured. */
  HWND edit;
  /* The result of the capture: MESSAGE_OK, MESSAGE_NOT_CAPTURED,
     MESSAGE_LEFT_AS_IS or MESSAGE_NO_MEMORY. */
  uint16_t result;
  /* T: the control's whole text as read, NUL-terminated; at least
     MESSAGE_BUFFER_SIZE bytes, more for a longer text. */
  char *text;
  size_t textSize;
  int32_t textLength;
  /* The part to encrypt, [start, end), as MessageRange gives it for the
     selection the control had (at most MESSAGE_TEXT_MAX characters). */
  int32_t start;
  int32_t end;
};

/* Encryption run, at its start: reads the text of edit (capturedEdit) into
   capture. A text of more than MESSAGE_TEXT_MAX characters gets its first
   MESSAGE_TEXT_MAX selected in the control (EM_SETSEL), so the user sees
   what is encrypted, and a question owned by owner says that the rest
   would stay readable behind the block; going on is the user's choice,
   leaving the text as it is the default (MESSAGE_LEFT_AS_IS, the old
   selection set back). The selection is read (EM_GETSEL) and the text
   (WM_GETTEXT, into a buffer sized from WM_GETTEXTLENGTH). With edit 0 or
   a window that no longer exists nothing is read (MESSAGE_NOT_CAPTURED).
   Returns capture->result. Call ReleaseCapturedText whatever it returns. */
uint16_t CaptureMessageText(HWND edit, HWND owner, CapturedText *capture);

/* Encryption run, at its end: encrypts the captured part (DES under
   password, EncryptMessageText) and puts the armored block in its place:
   EM_REPLACESEL over the part when it is not the whole text, else
   WM_SETTEXT "" and then the block. It writes only into capture->edit,
   only while that window exists and holds the captured text unchanged,
   and reads the result back: a control that kept anything but what it was
   given gets its old text set back; else the caret stands at the block's
   end. Every failure but MESSAGE_NOT_CAPTURED and MESSAGE_LEFT_AS_IS
   (nothing to do, as the run must end silently then) is shown in a box
   owned by owner (the toolbar), caption MESSAGE_ERROR_CAPTION. Returns
   MESSAGE_OK, the capture's result, MESSAGE_WINDOW_GONE,
   MESSAGE_TEXT_CHANGED, MESSAGE_NOT_TAKEN, MESSAGE_NOT_RESTORED or a
   failure of EncryptMessageText. The capture is left as it was. */
uint16_t PutBackEncryptedText(const CapturedText *capture, const char *password, HWND owner);

/* Decryption run, at its end: reads the text of edit (capturedEdit),
   decrypts its armored block (DecryptMessageText) and sets the text to the
   text before the block, the plain text and the text after it, with the
   same checks as PutBackEncryptedText, the caret at the plain text's end.
   The mail text may be of any length the control holds; only the block's
   expanded text is bound (MESSAGE_RESULT_TOO_LONG). Without a control,
   without a block, or after Stop nothing happens and no box is shown;
   every other failure is shown in a box owned by owner: "Bad ASCII
   checksum!", "Bad message Password!", or the text of
   CapturedTextErrorText. Returns MESSAGE_OK, MESSAGE_NOT_CAPTURED,
   MESSAGE_NO_BLOCK, a failure of DecryptMessageText or of the write. */
uint16_t DecryptTextInPlace(HWND edit, const char *password, HWND owner);

/* Frees the capture's text, overwritten first (it is the plain mail
   text), and empties the record. Safe on a record filled by any outcome
   of CaptureMessageText, and twice. */
void ReleaseCapturedText(CapturedText *capture);

/* The text of a box for any result of the steps above: MessageErrorText
   for the MESSAGE_* results of message_text.h, a sentence of ours for the
   others. Cut to size bytes with its NUL. */
void CapturedTextErrorText(uint16_t result, char *text, size_t size);

#endif
