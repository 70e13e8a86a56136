/* captured_text.cpp -- the mail window's text taken, encrypted and put back, or decrypted in place */
#include "operations/captured_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cipher/wipe.h"
#include "shell/shell.h"

/* A control's whole text, in a buffer of size bytes; length characters
   were read, and a NUL follows them. */
struct ControlText {
  char *text;
  size_t size;
  int32_t length;
};

/* Every copy of mail text may be plain text: it is overwritten before it
   goes back to the heap. A null text is no text. */
static void FreeText(char *text, size_t size) {
  if (text == 0) return;
  WipeSecret(text, size);
  free(text);
}

/* Reads the whole text of edit. The length comes first and sizes the
   buffer (at least MESSAGE_BUFFER_SIZE bytes), so WM_GETTEXT is never told
   of more room than there is and nothing of a long text is cut off
   unnoticed. A text of more than maximumLength characters is not read.
   Returns MESSAGE_OK, MESSAGE_TEXT_TOO_LONG or MESSAGE_NO_MEMORY. */
static uint16_t ReadControlText(HWND edit, int32_t maximumLength, ControlText *read) {
  read->text = 0;
  read->size = 0;
  read->length = 0;
  LRESULT length = SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0);
  if (length < 0) length = 0;
  if (length > maximumLength) return MESSAGE_TEXT_TOO_LONG;
  size_t size = (size_t)length + 1;
  if (size < MESSAGE_BUFFER_SIZE) size = MESSAGE_BUFFER_SIZE;
  read->text = (char *)calloc(1, size);
  if (read->text == 0) return MESSAGE_NO_MEMORY;
  read->size = size;
  LRESULT got = SendMessageA(edit, WM_GETTEXT, (WPARAM)size, (LPARAM)read->text);
  if (got < 0) got = 0;
  if ((size_t)got > size - 1) got = (LRESULT)(size - 1);
  read->text[got] = 0;
  read->length = (int32_t)got;
  return MESSAGE_OK;
}

static size_t LineBreakLength(const char *text, size_t left) {
  return left >= 2 && text[0] == '\r' && text[1] == '\n' ? 2 : 1;
}

/* Compares two texts as the user reads them: CR LF, CR and LF each count
   as one line break, since a control may keep a break in a form of its
   own. Any other difference, a missing tail above all, counts. When they
   are the same, *aMark (unless null) is the place in a of the place bMark
   in b, so that a position in the text given names the same character in
   the text the control keeps. */
static bool SameText(const char *a, size_t aLength, const char *b, size_t bLength, size_t bMark,
                     size_t *aMark) {
  size_t i = 0, j = 0, marked = aLength;
  bool found = false;
  while (i < aLength && j < bLength) {
    if (!found && j >= bMark) {
      marked = i;
      found = true;
    }
    bool aBreak = a[i] == '\r' || a[i] == '\n';
    bool bBreak = b[j] == '\r' || b[j] == '\n';
    if (aBreak && bBreak) {
      i += LineBreakLength(a + i, aLength - i);
      j += LineBreakLength(b + j, bLength - j);
      continue;
    }
    if (a[i] != b[j]) return false;
    i++;
    j++;
  }
  if (!found) marked = i;
  if (aMark != 0) *aMark = marked;
  return i == aLength && j == bLength;
}

/* MESSAGE_OK when edit holds text (length characters), MESSAGE_TEXT_CHANGED
   when it holds anything else, MESSAGE_NO_MEMORY when it cannot be read.
   *markAt (unless null) receives the control's place of the place mark in
   text. */
static uint16_t CheckControlHolds(HWND edit, const char *text, size_t length, size_t mark = 0,
                                  size_t *markAt = 0) {
  ControlText now;
  uint16_t code = ReadControlText(edit, INT32_MAX, &now);
  if (code == MESSAGE_OK && !SameText(now.text, (size_t)now.length, text, length, mark, markAt))
    code = MESSAGE_TEXT_CHANGED;
  FreeText(now.text, now.size);
  return code;
}

/* Puts replacement in place of [start, end) of original into edit, which
   must still exist and hold original: with WM_SETTEXT "" and then the
   replacement when the part is the whole text, else over the part
   selected again. The text is then read back; when it is not original
   with the part replaced (a control with a text limit keeps only the
   beginning of what it gets), original is set back, so that a cut block
   never stands in place of the message. When the control kept what it got,
   the caret goes to caret, a place in the new text (where the user's eye
   is: the end of what was written), not the text's start where WM_SETTEXT
   leaves it. */
static uint16_t WriteChecked(HWND edit, const char *original, int32_t originalLength, int32_t start,
                             int32_t end, const char *replacement, size_t caret) {
  if (!IsWindow(edit)) return MESSAGE_WINDOW_GONE;
  uint16_t code = CheckControlHolds(edit, original, (size_t)originalLength);
  if (code != MESSAGE_OK) return code;

  size_t replacementLength = strlen(replacement);
  bool whole = start == 0 && end == originalLength;
  size_t expectedLength = (size_t)start + replacementLength + (size_t)(originalLength - end);
  size_t expectedSize = expectedLength + 1;
  char *expected = 0;
  if (!whole) {
    expected = (char *)malloc(expectedSize);
    if (expected == 0) return MESSAGE_NO_MEMORY;
    memcpy(expected, original, (size_t)start);
    memcpy(expected + start, replacement, replacementLength);
    memcpy(expected + start + replacementLength, original + end,
           (size_t)(originalLength - end) + 1);
  }

  if (whole) {
    SendMessageA(edit, WM_SETTEXT, 0, (LPARAM) "");
    SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)replacement);
  } else {
    /* The selection may have moved since the capture; the text has not,
       so the same positions name the same characters. */
    SendMessageA(edit, EM_SETSEL, (WPARAM)start, (LPARAM)end);
    SendMessageA(edit, EM_REPLACESEL, TRUE, (LPARAM)replacement);
  }
  size_t caretAt = 0;
  code = CheckControlHolds(edit, whole ? replacement : expected, expectedLength, caret, &caretAt);
  FreeText(expected, expectedSize);
  if (code == MESSAGE_OK) {
    SendMessageA(edit, EM_SETSEL, (WPARAM)caretAt, (LPARAM)caretAt);
    SendMessageA(edit, EM_SCROLLCARET, 0, 0);
    return MESSAGE_OK;
  }

  SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)original);
  if (CheckControlHolds(edit, original, (size_t)originalLength) != MESSAGE_OK)
    return MESSAGE_NOT_RESTORED;
  return MESSAGE_NOT_TAKEN;
}

static void ShowFailure(HWND owner, uint16_t result) {
  char text[256];
  CapturedTextErrorText(result, text, sizeof text);
  MessageBoxA(owner, text, MESSAGE_ERROR_CAPTION, MB_ICONSTOP | MB_OK);
}

/* The question before an overlong text is encrypted in part: true when
   the user goes on. Leaving the text as it is is the default button, as a
   slip of the Enter key must not send the rest readable. */
static bool PartOnlyConfirmed(HWND owner, int32_t length, int32_t partEnd) {
  char text[480];
  snprintf(text, sizeof text,
           "The mail text has %ld characters; one encrypted message takes at most %d.\n\n"
           "Only the %ld characters now selected would be encrypted. The other %ld would "
           "stay readable after the encrypted block, for anyone who gets the mail.\n\n"
           "OK encrypts the selected part. Cancel leaves the mail text as it is.",
           (long)length, MESSAGE_TEXT_MAX, (long)partEnd, (long)(length - partEnd));
  return MessageBoxA(owner, text, INFO_CAPTION, MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2) ==
         IDOK;
}

uint16_t CaptureMessageText(HWND edit, HWND owner, CapturedText *capture) {
  memset(capture, 0, sizeof *capture);
  capture->result = MESSAGE_NOT_CAPTURED;
  if (edit == 0 || !IsWindow(edit)) return capture->result;
  capture->edit = edit;

  LRESULT length = SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0);
  bool overlong = length > MESSAGE_TEXT_MAX;
  /* The user's own selection, in full: the result's two words would cut
     places past 65,535. */
  DWORD userStart = 0, userEnd = 0;
  if (overlong) {
    SendMessageA(edit, EM_GETSEL, (WPARAM)&userStart, (LPARAM)&userEnd);
    SendMessageA(edit, EM_SETSEL, 0, MESSAGE_TEXT_MAX);
  }
  /* Positions fit the result's two words: the selection lies within the
     first MESSAGE_TEXT_MAX characters or was just put there. */
  DWORD selection = (DWORD)SendMessageA(edit, EM_GETSEL, 0, 0);

  ControlText read;
  capture->result = ReadControlText(edit, INT32_MAX, &read);
  capture->text = read.text;
  capture->textSize = read.size;
  capture->textLength = read.length;
  if (capture->result != MESSAGE_OK) return capture->result;
  /* The control may have put the end of the forced selection elsewhere
     (a rich edit control does not end one inside CR LF): what it selected
     is what the user sees encrypted. */
  int32_t counted = read.length < MESSAGE_TEXT_MAX ? read.length : MESSAGE_TEXT_MAX;
  MessageRange(counted, LOWORD(selection), HIWORD(selection), &capture->start, &capture->end);
  if (overlong && read.length > capture->end &&
      !PartOnlyConfirmed(owner, read.length, capture->end)) {
    SendMessageA(edit, EM_SETSEL, (WPARAM)userStart, (LPARAM)userEnd);
    capture->result = MESSAGE_LEFT_AS_IS;
  }
  return capture->result;
}

uint16_t PutBackEncryptedText(const CapturedText *capture, const char *password, HWND owner) {
  uint16_t code = capture->result;
  if (code == MESSAGE_NOT_CAPTURED || code == MESSAGE_LEFT_AS_IS) return code;
  if (code == MESSAGE_OK && !IsWindow(capture->edit)) code = MESSAGE_WINDOW_GONE;
  char *block = 0;
  if (code == MESSAGE_OK) {
    block = (char *)calloc(1, MESSAGE_BUFFER_SIZE);
    if (block == 0) code = MESSAGE_NO_MEMORY;
  }
  if (code == MESSAGE_OK) {
    /* The part alone is handed over, ended by a NUL for the call's time,
       so the result is the block alone; the capture keeps its text. */
    char *text = capture->text;
    char kept = text[capture->end];
    text[capture->end] = 0;
    code = EncryptMessageText(text + capture->start, 0, 0, password, block, MESSAGE_BUFFER_SIZE);
    text[capture->end] = kept;
  }
  if (code == MESSAGE_OK)
    code = WriteChecked(capture->edit, capture->text, capture->textLength, capture->start,
                        capture->end, block, (size_t)capture->start + strlen(block));
  FreeText(block, MESSAGE_BUFFER_SIZE);
  if (code != MESSAGE_OK) ShowFailure(owner, code);
  return code;
}

uint16_t DecryptTextInPlace(HWND edit, const char *password, HWND owner) {
  if (edit == 0 || !IsWindow(edit)) return MESSAGE_NOT_CAPTURED;
  ControlText read;
  uint16_t code = ReadControlText(edit, MESSAGE_MAIL_TEXT_MAX, &read);
  char *result = 0;
  size_t resultSize = DecryptedTextCapacity((size_t)read.length);
  if (code == MESSAGE_OK) {
    result = (char *)calloc(1, resultSize);
    if (result == 0) code = MESSAGE_NO_MEMORY;
  }
  size_t plainEnd = 0;
  if (code == MESSAGE_OK)
    code = DecryptMessageText(read.text, password, result, resultSize, &plainEnd);
  if (code == MESSAGE_OK)
    code = WriteChecked(edit, read.text, read.length, 0, read.length, result, plainEnd);
  FreeText(result, resultSize);
  FreeText(read.text, read.size);
  /* A text without a block is no failure, and Stop is the user's own. */
  if (code != MESSAGE_OK && code != MESSAGE_NO_BLOCK && code != MESSAGE_STOPPED)
    ShowFailure(owner, code);
  return code;
}

void ReleaseCapturedText(CapturedText *capture) {
  FreeText(capture->text, capture->textSize);
  memset(capture, 0, sizeof *capture);
  capture->result = MESSAGE_NOT_CAPTURED;
}

void CapturedTextErrorText(uint16_t result, char *text, size_t size) {
  const char *sentence = 0;
  switch (result) {
    case MESSAGE_NOT_CAPTURED:
      sentence = "No mail text was captured.";
      break;
    case MESSAGE_WINDOW_GONE:
      sentence = "The mail window was closed: nothing was written into it.";
      break;
    case MESSAGE_TEXT_CHANGED:
      sentence = "The mail text changed meanwhile: it was left as it is now.";
      break;
    case MESSAGE_NOT_TAKEN:
      sentence = "The mail window did not take the whole text: its text was put back.";
      break;
    case MESSAGE_LEFT_AS_IS:
      sentence = "The mail text was left as it is: nothing of it was encrypted.";
      break;
    case MESSAGE_NOT_RESTORED:
      sentence = "The mail window did not take the whole text, nor its own back: check it.";
      break;
  }
  if (sentence == 0)
    MessageErrorText(result, text, size);
  else if (size > 0)
    lstrcpynA(text, sentence, (int)size);
}
