/* stored_text.cpp -- short texts of the password database kept DES-encrypted as base64 */
#include "armor/stored_text.h"

#include <stdint.h>
#include <string.h>

#include "armor/armor.h"
#include "cipher/buffer_crypt.h"

/* The encrypted length of a text of n characters: the text and its NUL in
   whole blocks, then the check slot. */
static constexpr size_t SealedLength(size_t n) {
  return 8 * (n / 8) + 16;
}

/* The wrapped text around a stored form: the begin marker and the rest of
   its line in front, the end marker behind. */
#define WRAP_FRONT "=\n\r"
#define WRAP_BACK "-"
#define WRAP_EXTRA (sizeof WRAP_FRONT - 1 + sizeof WRAP_BACK - 1)
/* Characters of a form that the wrapped text can hold. */
#define STORED_FORM_MAX (STORED_WORK_SIZE - WRAP_EXTRA)

static_assert(SealedLength(STORED_TEXT_MAX) == 176, "longest sealed text");

size_t StoredTextSize(size_t n) {
  if (n > STORED_TEXT_MAX) return 0;
  return Base64LinesSize((int32_t)SealedLength(n));
}

static_assert(STORED_FORM_MAX == 251, "wrapped text limit");

/* The length of the text in buffer[0 .. capacity), or capacity when no NUL
   lies within it. */
static size_t BoundedLength(const char *buffer, size_t capacity) {
  if (capacity == 0) return 0;
  const void *nul = memchr(buffer, '\0', capacity);
  return nul == NULL ? capacity : (size_t)((const char *)nul - buffer);
}

bool EncryptStoredText(const char *password, char *text, size_t capacity) {
  progressWindow = 0;
  size_t n = BoundedLength(text, capacity);
  if (n == capacity || n > STORED_TEXT_MAX) return false;
  size_t formSize = StoredTextSize(n);
  if (formSize > capacity) return false;

  /* The form always needs more room than the sealed bytes, so those lie
     inside the caller's buffer; they are sealed in a copy so that the
     buffer changes only once the form is complete. */
  int32_t len = (int32_t)SealedLength(n);
  uint8_t sealed[SealedLength(STORED_TEXT_MAX)];
  memcpy(sealed, text, (size_t)len);
  EncryptBuffer(sealed, len, password, CIPHER_DES);

  char work[STORED_WORK_SIZE];
  memset(work, 0, sizeof work);
  char *cursor = work;
  Base64EncodeLines(sealed, len, &cursor, sizeof work);
  memcpy(text, work, formSize);
  return true;
}

bool DecryptStoredText(const char *password, char *text, size_t capacity) {
  progressWindow = 0;
  size_t formLength = BoundedLength(text, capacity);
  if (formLength == capacity || formLength > STORED_FORM_MAX) return false;

  char wrapped[STORED_WORK_SIZE + 1];
  char *w = wrapped;
  memcpy(w, WRAP_FRONT, sizeof WRAP_FRONT - 1);
  w += sizeof WRAP_FRONT - 1;
  memcpy(w, text, formLength);
  w += formLength;
  memcpy(w, WRAP_BACK, sizeof WRAP_BACK); /* with its NUL */

  uint8_t work[STORED_WORK_SIZE];
  memset(work, 0, sizeof work);
  uint8_t *data;
  uint16_t count;
  if (!ArmorDecode("=", "-", 1, wrapped, work, sizeof work, &data, &count)) return false;

  /* Only what EncryptStoredText writes is taken: whole blocks and the check
     slot, no more than the longest text seals to, and a text whose NUL lies
     in the last block, so that what comes out can be sealed again to the
     same length. */
  if (count < 16 || count % 8 != 0 || count > SealedLength(STORED_TEXT_MAX)) return false;
  int32_t remaining = count;
  if (!DecryptBuffer(data, &remaining, password, CIPHER_DES)) return false;
  const uint8_t *nul = (const uint8_t *)memchr(data, '\0', (size_t)count - 8);
  if (nul == NULL) return false;
  size_t plainLength = (size_t)(nul - data);
  if (SealedLength(plainLength) != count) return false;

  /* Every decoded byte took more than one character of the form, so the
     plain text and its NUL fit where the form was. */
  memcpy(text, data, plainLength + 1);
  return true;
}
