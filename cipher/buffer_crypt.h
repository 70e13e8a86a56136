/* buffer_crypt.h -- password encryption of memory buffers with a check value */
#ifndef KOLV_CIPHER_BUFFER_CRYPT_H
#define KOLV_CIPHER_BUFFER_CRYPT_H

#include <stdint.h>

#include "cipher/progress.h"

/* Cipher selectors: 1 is DES, every other value IDEA in CFB-64 mode. */
#define CIPHER_DES 1
#define CIPHER_IDEA 2

/* Layout of a buffer of len bytes (len a multiple of 8, at least 16):
   (len - 8) / 8 cipher blocks, then an 8-byte trailer slot whose first four
   bytes receive the check value (little-endian, not encrypted) and whose
   last four are left as they were. To encrypt n data bytes pass
   len = 8 * (n / 8) + 16 over a buffer that holds them at its start.

   The password is a NUL-terminated string; the DES key is its first 8
   bytes, the IDEA key its first 16, every byte from the NUL on counting as
   zero. Its second byte is the check character.

   Both calls run while more than 8 bytes remain (a len of 8 or less
   processes no block and puts the check value at offset 0), clear stopFlag
   at the start, end before the next block once it is raised, send
   WM_PROGRESS to progressWindow whenever the remaining count is a multiple
   of 50 and once after the loop, pump messages only while progressWindow
   is set, and add len to progressDone at the end. */

/* Encrypts the buffer in place and returns the check value, which is also
   written behind the last block processed (after a Stop, at the position
   reached; the blocks behind it stay plaintext). */
uint32_t EncryptBuffer(uint8_t *buffer, int32_t len, const char *password, uint16_t cipher);

/* Encrypts count buffers as count EncryptBuffer calls with no
   progressWindow would, but neither clears nor looks at stopFlag, sends no
   message and leaves progressDone alone: buffer i is lens[i] bytes at
   buffers[i], and its check value is stored in it and, when checks is not
   null, in checks[i]. Under IDEA the buffers, each its own CFB chain, go
   through the cipher side by side (IdeaCfbEncryptStreams), so a caller
   with several buffers at hand gains by handing them over together. The
   buffers must not overlap. */
void EncryptBuffers(uint8_t *const buffers[], const int32_t lens[], int count, const char *password,
                    uint16_t cipher, uint32_t checks[]);

/* Decrypts the buffer in place. *len is counted down as blocks are done, so
   it comes back as the number of bytes left unprocessed: 8 after a full
   pass over a buffer laid out as above. Returns true when the stored check
   value equals the one folded over the decrypted blocks and the loop was
   not stopped; after false the buffer holds garbled plaintext. */
bool DecryptBuffer(uint8_t *buffer, int32_t *len, const char *password, uint16_t cipher);

#endif
