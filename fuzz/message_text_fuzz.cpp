/* message_text_fuzz.cpp -- fuzz target: decrypting any mail text, and message round trips */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "armor/armor.h"
#include "cipher/byte_order.h"
#include "operations/message_text.h"

/* Input: a control byte, the selection's start and end (16 bits each,
   little-endian), then the mail text (cut at its first NUL, as a text
   control hands it over).
     bit 0  0: the text is decrypted as it stands, as Decrypt and kolvar
            message decrypt take a mail from outside; 1: the selection of
            the text is encrypted first and the result decrypted
     bit 1  with bit 0: the last two bytes of the input, a position and a
            value, are laid over the armored block first
   Decryption writes into an exactly sized buffer of
   DecryptedTextCapacity bytes, filled beforehand, so a write past it is
   the address checker's to see, and a failure must leave it as it was.
   Whatever the text: without a block the result is the text; with one,
   the result begins with the text before the block and ends inside the
   buffer, and plainEnd lies within it. An encrypted selection decrypts
   back to the whole text, byte for byte (unless the text before it holds
   a block of its own, which decryption takes first). */

static const char kPassword[] = "fuzz pw";

static const std::string kMarker(ARMOR_BEGIN_LINE, ARMOR_MARKER_LENGTH);

/* Decrypts text and checks what every result must satisfy; returns the
   result and the text. */
static uint16_t CheckedDecrypt(const std::string &text, std::string *plain) {
  size_t capacity = DecryptedTextCapacity(text.size());
  std::vector<char> result(capacity, '\x5A');
  size_t plainEnd = SIZE_MAX;
  uint16_t code = DecryptMessageText(text.c_str(), kPassword, result.data(), capacity, &plainEnd);
  if (code != MESSAGE_OK && code != MESSAGE_NO_BLOCK) {
    for (char c : result)
      if (c != '\x5A') abort();
    return code;
  }
  const char *nul = (const char *)memchr(result.data(), '\0', capacity);
  if (nul == nullptr) abort();
  plain->assign(result.data(), (size_t)(nul - result.data()));
  if (code == MESSAGE_NO_BLOCK) {
    if (*plain != text) abort();
  } else {
    size_t block = text.find(kMarker);
    if (block == std::string::npos || plain->compare(0, block, text, 0, block) != 0) abort();
    if (plainEnd < block || plainEnd > plain->size()) abort();
  }
  return code;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  const uint8_t control = data[0];
  int32_t selStart = LoadLittle16(data + 1);
  int32_t selEnd = LoadLittle16(data + 3);
  std::string text((const char *)data + 5, size - 5);
  text = text.c_str();

  std::string plain;
  if ((control & 1) == 0) {
    CheckedDecrypt(text, &plain);
    return 0;
  }

  std::vector<char> armored(MESSAGE_BUFFER_SIZE + text.size());
  uint16_t code =
      EncryptMessageText(text.c_str(), selStart, selEnd, kPassword, armored.data(), armored.size());
  if (code == MESSAGE_TOO_LONG_TO_ARMOR) return 0;
  if (code != MESSAGE_OK) abort();
  if (memchr(armored.data(), '\0', armored.size()) == nullptr) abort();
  std::string mail(armored.data());
  int32_t start, end;
  MessageRange((int32_t)text.size(), selStart, selEnd, &start, &end);
  /* The text around the part stays as it was, the block in its place. */
  if (mail.compare(0, (size_t)start, text, 0, (size_t)start) != 0 ||
      mail.compare((size_t)start, strlen(ARMOR_BEGIN_LINE), ARMOR_BEGIN_LINE) != 0 ||
      mail.size() < text.size() - (size_t)end ||
      mail.compare(mail.size() - (text.size() - (size_t)end), std::string::npos, text,
                   (size_t)end) != 0)
    abort();

  if (control & 2) {
    size_t at = data[size - 2] * 131u % mail.size();
    mail[at] = (char)data[size - 1] == '\0' ? ' ' : (char)data[size - 1];
    CheckedDecrypt(mail, &plain);
    return 0;
  }
  code = CheckedDecrypt(mail, &plain);
  if (mail.find(kMarker) != (size_t)start) return 0;
  if (code != MESSAGE_OK || plain != text) abort();
  return 0;
}
