/* buffer_crypt_fuzz.cpp -- fuzz target: buffer decryption of any bytes, and round trips */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cipher/buffer_crypt.h"

/* Input: one byte of cipher choice, one byte of password length (up to 31
   characters, as a run's password), the password, then the buffer. Any
   length must be safe to decrypt; an encrypted buffer of the caller's
   layout must decrypt back with a matching check value. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  uint16_t cipher = (data[0] & 1) ? CIPHER_DES : CIPHER_IDEA;
  size_t passwordLength = data[1] % 32;
  data += 2;
  size -= 2;
  if (passwordLength > size) passwordLength = size;
  char password[32] = {0};
  memcpy(password, data, passwordLength);
  data += passwordLength;
  size -= passwordLength;
  if (size > 1 << 16) size = 1 << 16;

  /* An exactly sized copy lets the address checker see a write past len. */
  std::vector<uint8_t> buffer(data, data + size);
  int32_t len = (int32_t)size;
  DecryptBuffer(buffer.data(), &len, password, cipher);
  if (len > 8 || (size > 8 && len < 1)) abort();

  int32_t sealedLen = (int32_t)(8 * (size / 8) + 16);
  std::vector<uint8_t> sealed(sealedLen, 0);
  memcpy(sealed.data(), data, size);
  std::vector<uint8_t> plain = sealed;
  EncryptBuffer(sealed.data(), sealedLen, password, cipher);
  int32_t remaining = sealedLen;
  if (!DecryptBuffer(sealed.data(), &remaining, password, cipher)) abort();
  if (remaining != 8 || memcmp(sealed.data(), plain.data(), sealedLen - 8) != 0) abort();
  return 0;
}
