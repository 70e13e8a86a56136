/* stored_text_fuzz.cpp -- fuzz target: decrypting any database field, and damaged real forms */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "armor/stored_text.h"

/* Input: one control byte, a password (its length is the control byte's
   low three bits, up to 7 characters as a database password), then the
   field's bytes, taken as a fixed-size field that need not hold a NUL.
     bit 3     the field is first encrypted as a text (cut at its first NUL
               and at STORED_TEXT_MAX characters) and its form then damaged:
               the last bytes of the input are (position, value) pairs laid
               over the form
   Every call works on an exactly sized copy, so a read or write past the
   capacity is the address checker's to see. A refused call must leave the
   field as it was; a decrypted field must hold a NUL and encrypt and
   decrypt back to the same text. */

namespace {

void CheckDecrypt(const char *password, const std::vector<char> &field) {
  std::vector<char> copy = field;
  if (!DecryptStoredText(password, copy.data(), copy.size())) {
    if (copy != field) abort();
    return;
  }
  const void *nul = memchr(copy.data(), 0, copy.size());
  if (nul == nullptr) abort();
  size_t n = (size_t)((const char *)nul - copy.data());
  if (n > STORED_TEXT_MAX) abort();

  /* The text that came out is a text like any other. */
  std::vector<char> again(StoredTextSize(n), 0);
  memcpy(again.data(), copy.data(), n + 1);
  if (!EncryptStoredText(password, again.data(), again.size())) abort();
  if (!DecryptStoredText(password, again.data(), again.size())) abort();
  if (memcmp(again.data(), copy.data(), n + 1) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  data++;
  size--;
  size_t passwordLength = control & 7;
  if (passwordLength > size) passwordLength = size;
  char password[8] = {0};
  memcpy(password, data, passwordLength);
  data += passwordLength;
  size -= passwordLength;
  if (size > 4096) size = 4096;

  std::vector<char> field(data, data + size);
  if (!(control & 8)) {
    CheckDecrypt(password, field);
    return 0;
  }

  /* A real form, then damaged. */
  size_t pairs = size / 2 > 4 ? 4 : size / 2;
  size_t textBytes = size - 2 * pairs;
  size_t n = textBytes == 0 ? 0 : strnlen(field.data(), textBytes);
  if (n > STORED_TEXT_MAX) n = STORED_TEXT_MAX;
  std::vector<char> form(StoredTextSize(n), 0);
  if (n > 0) memcpy(form.data(), field.data(), n);
  const std::vector<char> plain = form;
  if (!EncryptStoredText(password, form.data(), form.size())) abort();
  std::vector<char> opened = form;
  if (!DecryptStoredText(password, opened.data(), opened.size())) abort();
  if (memcmp(opened.data(), plain.data(), n + 1) != 0) abort();

  for (size_t i = 0; i < pairs; i++) {
    size_t at = (uint8_t)data[textBytes + 2 * i] % form.size();
    form[at] = (char)data[textBytes + 2 * i + 1];
  }
  CheckDecrypt(password, form);
  return 0;
}
