/* message_text.cpp -- the mail text steps: a text into an armored block and an armored block back */
#include "operations/message_text.h"

#include <stdlib.h>
#include <string.h>

#include "armor/armor.h"
#include "cipher/buffer_crypt.h"
#include "cipher/progress.h"
#include "cipher/wipe.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"

uint16_t lastMessageCoderResult = 0;

void MessageRange(int32_t textLength, int32_t selStart, int32_t selEnd, int32_t *start,
                  int32_t *end) {
  if (textLength < 0) textLength = 0;
  if (textLength > MESSAGE_TEXT_MAX) {
    /* The capture selects the first part of an overlong text so the user
       sees what is encrypted; the rest stays behind the block. */
    *start = 0;
    *end = MESSAGE_TEXT_MAX;
    return;
  }
  if (selStart > selEnd) {
    int32_t swap = selStart;
    selStart = selEnd;
    selEnd = swap;
  }
  if (selStart < 0) selStart = 0;
  if (selEnd > textLength) selEnd = textLength;
  if (selStart >= selEnd) {
    /* No selection (or one that lies beyond the text): the whole text. */
    *start = 0;
    *end = textLength;
    return;
  }
  *start = selStart;
  *end = selEnd;
}

/* The run's two buffers, cleared, as the steps begin with them. */
struct MessageBuffers {
  uint8_t *text;
  uint8_t *work;
};

static bool AllocMessageBuffers(MessageBuffers *buffers) {
  buffers->text = (uint8_t *)calloc(1, MESSAGE_BUFFER_SIZE);
  buffers->work = (uint8_t *)calloc(1, MESSAGE_BUFFER_SIZE);
  return buffers->text != 0 && buffers->work != 0;
}

static void FreeMessageBuffers(MessageBuffers *buffers) {
  free(buffers->text);
  free(buffers->work);
  buffers->text = buffers->work = 0;
}

/* Joins before, middle and after into result; false when the joined text
   with its NUL would not fit result. */
static bool JoinText(const char *before, size_t beforeLength, const char *middle,
                     size_t middleLength, const char *after, size_t afterLength, char *result,
                     size_t capacity) {
  size_t total = beforeLength + middleLength + afterLength;
  if (total + 1 > capacity) return false;
  /* Regions may be parts of one buffer the caller also reads from, so
     each piece moves rather than copies. */
  memmove(result, before, beforeLength);
  memmove(result + beforeLength, middle, middleLength);
  memmove(result + beforeLength + middleLength, after, afterLength);
  result[total] = 0;
  return true;
}

static uint16_t CoderFailure(uint16_t code) {
  lastMessageCoderResult = code;
  if (code == PACK_NO_MEMORY || code == PACK_MEMORY_ERROR) return MESSAGE_NO_MEMORY;
  if (code == COMPRESSION_BLOCK_FULL) return MESSAGE_RESULT_TOO_LONG;
  return MESSAGE_BAD_DATA;
}

uint16_t EncryptMessageText(const char *text, int32_t selStart, int32_t selEnd,
                            const char *password, char *result, size_t capacity) {
  size_t textLength = strlen(text);
  int32_t start = 0, end = 0;
  MessageRange(textLength > (size_t)INT32_MAX ? INT32_MAX : (int32_t)textLength, selStart, selEnd,
               &start, &end);
  int32_t length = end - start;

  MessageBuffers buffers;
  if (!AllocMessageBuffers(&buffers)) {
    FreeMessageBuffers(&buffers);
    return MESSAGE_NO_MEMORY;
  }
  uint8_t *data = buffers.text;
  uint8_t *work = buffers.work;
  memcpy(data, text + start, (size_t)length);
  /* An empty text is sent as sixteen NULs of the cleared buffer, so the
     reader gets a block that decrypts to an empty text. */
  if (length == 0) length = 16;

  AllocWorkBuffer(COMPRESS_WORK_AREA_SIZE);
  uint16_t code = CompressBlock(data, length, work, MESSAGE_BUFFER_SIZE);
  int32_t compressed = blockBytesWritten;
  FreeWorkBuffer();
  lastMessageCoderResult = code;
  if (code != PACK_OK) {
    FreeMessageBuffers(&buffers);
    return CoderFailure(code);
  }

  int32_t n = 8 * (compressed / 8) + 16;
  /* The armor's count is 16-bit signed in the message format: a larger
     count would wrap and send an empty body in place of the message. */
  if (n > ARMOR_COUNT_MAX) {
    FreeMessageBuffers(&buffers);
    return MESSAGE_TOO_LONG_TO_ARMOR;
  }
  /* The compressed bytes, then zeros up to the trailer slot's end: work was
     cleared and the coder wrote only `compressed` bytes of it. */
  memset(data, 0, MESSAGE_BUFFER_SIZE);
  memcpy(data, work, (size_t)n);
  memset(work, 0, MESSAGE_BUFFER_SIZE);

  EncryptBuffer(data, n, password, CIPHER_DES);
  if (stopFlag) {
    FreeMessageBuffers(&buffers);
    return MESSAGE_STOPPED;
  }
  if (!ArmorEncode(data, n, (char *)work, MESSAGE_BUFFER_SIZE)) {
    FreeMessageBuffers(&buffers);
    return MESSAGE_TOO_LONG_TO_ARMOR;
  }

  const char *armored = (const char *)work;
  bool joined = JoinText(text, (size_t)start, armored, strlen(armored), text + end,
                         textLength - (size_t)end, result, capacity);
  FreeMessageBuffers(&buffers);
  return joined ? MESSAGE_OK : MESSAGE_RESULT_TOO_LONG;
}

size_t DecryptedTextCapacity(size_t textLength) {
  /* The framing lines and the body go; what comes in their place is
     bounded by the expansion buffer, its NUL included. */
  return textLength + MESSAGE_BUFFER_SIZE;
}

uint16_t DecryptMessageText(const char *text, const char *password, char *result, size_t capacity,
                            size_t *plainEnd) {
  size_t textLength = strlen(text);
  if (textLength > MESSAGE_MAIL_TEXT_MAX) return MESSAGE_TEXT_TOO_LONG;

  /* The decoder writes the whole mail text, block decoded, so that buffer
     grows with the text; the expanded text has the format's bound. */
  size_t decodedSize = textLength + 1 > MESSAGE_BUFFER_SIZE ? textLength + 1 : MESSAGE_BUFFER_SIZE;
  uint8_t *decoded = (uint8_t *)calloc(1, decodedSize);
  uint8_t *expanded = (uint8_t *)calloc(1, MESSAGE_BUFFER_SIZE);
  uint16_t code = MESSAGE_OK;
  if (decoded == 0 || expanded == 0) code = MESSAGE_NO_MEMORY;

  uint8_t *block = 0;
  uint16_t m = 0;
  if (code == MESSAGE_OK && !ArmorDecode(ARMOR_BEGIN_LINE, ARMOR_END_LINE, ARMOR_MARKER_LENGTH,
                                         text, decoded, decodedSize, &block, &m))
    code = MESSAGE_BAD_ARMOR;
  if (code == MESSAGE_OK && m == 0) {
    code = JoinText(text, textLength, "", 0, "", 0, result, capacity) ? MESSAGE_NO_BLOCK
                                                                      : MESSAGE_RESULT_TOO_LONG;
  }
  /* The encryption always sends whole blocks and the trailer slot; any
     other count is an altered block, whose check could only be read from
     outside the decoded bytes. */
  if (code == MESSAGE_OK && (m < 16 || m % 8 != 0)) code = MESSAGE_BAD_PASSWORD;
  if (code == MESSAGE_OK) {
    int32_t left = m;
    if (!DecryptBuffer(block, &left, password, CIPHER_DES))
      code = stopFlag ? MESSAGE_STOPPED : MESSAGE_BAD_PASSWORD;
  }
  if (code == MESSAGE_OK) {
    AllocWorkBuffer(EXPAND_WORK_AREA_SIZE);
    /* One byte is kept back for the NUL behind the plain text. */
    uint16_t coder = ExpandBlock(block, m, expanded, MESSAGE_BUFFER_SIZE - 1);
    int32_t expandedLength = blockBytesWritten & 0xFFFF;
    FreeWorkBuffer();
    lastMessageCoderResult = coder;
    /* A block that passed its check and does not expand was made to do so;
       the mail text is left as it was rather than half replaced. */
    if (coder != PACK_OK)
      code = CoderFailure(coder);
    else
      expanded[expandedLength] = 0;
  }
  if (code == MESSAGE_OK) {
    /* The text after the block is what ArmorDecode left behind the decoded
       bytes. The plain text ends at its first NUL: an empty text travels
       as NULs. */
    const char *after = (const char *)block + m;
    size_t beforeLength = (size_t)(block - decoded);
    size_t plainLength = strlen((const char *)expanded);
    if (!JoinText((const char *)decoded, beforeLength, (const char *)expanded, plainLength, after,
                  strlen(after), result, capacity))
      code = MESSAGE_RESULT_TOO_LONG;
    else if (plainEnd != 0)
      *plainEnd = beforeLength + plainLength;
  }
  /* Both hold plain text by now. */
  if (decoded != 0) WipeSecret(decoded, decodedSize);
  if (expanded != 0) WipeSecret(expanded, MESSAGE_BUFFER_SIZE);
  free(decoded);
  free(expanded);
  return code;
}

static void CopyText(const char *source, char *text, size_t size) {
  if (size == 0) return;
  size_t n = strlen(source);
  if (n > size - 1) n = size - 1;
  memcpy(text, source, n);
  text[n] = 0;
}

void MessageErrorText(uint16_t result, char *text, size_t size) {
  char coderText[256];
  const char *sentence = "";
  switch (result) {
    case MESSAGE_OK:
      break;
    case MESSAGE_NO_BLOCK:
      sentence = "The text holds no encrypted message.";
      break;
    case MESSAGE_BAD_ARMOR:
      sentence = "Bad ASCII checksum!";
      break;
    case MESSAGE_BAD_PASSWORD:
      sentence = "Bad message Password!";
      break;
    case MESSAGE_TOO_LONG_TO_ARMOR:
      sentence = "Message too long to encrypt: shorten the text or select a part of it.";
      break;
    case MESSAGE_RESULT_TOO_LONG:
      sentence = "Message too long: the result does not fit the 64512-byte text buffer.";
      break;
    case MESSAGE_STOPPED:
      sentence = "user break";
      break;
    case MESSAGE_NO_MEMORY:
      sentence = "Out of memory.  Dismiss another application and retry.";
      break;
    case MESSAGE_BAD_DATA:
      PACK_ERROR_TEXT((int16_t)lastMessageCoderResult, coderText, (int16_t)sizeof coderText);
      sentence = coderText;
      break;
    case MESSAGE_TEXT_TOO_LONG:
      sentence = "Message too long: the mail text passes 2147483647 characters.";
      break;
    default:
      sentence = "Unknown error code.";
      break;
  }
  CopyText(sentence, text, size);
}
