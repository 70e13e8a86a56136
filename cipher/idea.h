/* idea.h -- the IDEA block cipher in 64-bit cipher feedback mode */
#ifndef KOLV_CIPHER_IDEA_H
#define KOLV_CIPHER_IDEA_H

#include <stdint.h>

/* The block cipher and the data byte order are those of the IDEA
   standard; the one difference is that the eight key words are read
   from the 16 key bytes low byte first. The subkeys and the feedback
   register are module state: one stream at a time. */

/* Computes the 52 subkeys of `key` and clears the feedback register. */
void IdeaSetKey(const uint8_t key[16]);

/* One CFB-64 step on `block` in place: direction 0 encrypts, any other
   value decrypts. The register advances to the block's ciphertext. */
void IdeaCfbBlock(uint8_t block[8], uint8_t direction);

/* count consecutive blocks of the current stream in place, with the same
   result as count calls of IdeaCfbBlock in that direction. Encryption is
   serial by nature; decryption runs several blocks through the cipher at
   once (vector unit where the processor has one). */
void IdeaCfbEncryptBlocks(uint8_t *blocks, int32_t count);
void IdeaCfbDecryptBlocks(uint8_t *blocks, int32_t count);

/* The plain block cipher (no feedback) on one block in place with the
   current subkeys; the register is left unchanged. For tests and
   benchmarks. */
void IdeaEncryptBlock(uint8_t block[8]);

#endif
