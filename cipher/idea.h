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
   result as count calls of IdeaCfbBlock in that direction. Encryption of
   one stream is serial by nature; decryption runs several blocks through
   the cipher at once (vector unit where the processor has one). */
void IdeaCfbEncryptBlocks(uint8_t *blocks, int32_t count);
void IdeaCfbDecryptBlocks(uint8_t *blocks, int32_t count);

/* Streams that IdeaCfbEncryptStreams takes side by side: 16 where the
   processor has AVX2, 8 with SSE2 (every x86-64), 1 without a vector
   unit. A caller that gathers streams to encrypt gathers this many. */
int IdeaStreamLanes(void);
#define IDEA_MOST_STREAMS 16

/* count independent streams encrypted at once, each from a zero register
   under the current subkeys: stream i is blockCounts[i] blocks at
   streams[i] (none when 0 or less), in place, with the same result as
   IdeaSetKey with these subkeys and then IdeaCfbEncryptBlocks on it alone.
   Streams may differ in length and must not overlap. Any count; they go
   through the vector unit IdeaStreamLanes() at a time, since each lane
   carries one stream's feedback. The register is left as it was. */
void IdeaCfbEncryptStreams(uint8_t *const streams[], const int32_t blockCounts[], int count);

/* For tests and benchmarks: the widest instruction set the vector passes
   of this thread may use, IDEA_VECTORS_NONE for the plain code alone.
   Returns the limit before. A wider one than the processor runs changes
   nothing. */
#define IDEA_VECTORS_NONE 0
#define IDEA_VECTORS_SSE2 1
#define IDEA_VECTORS_AVX2 2
int IdeaLimitVectors(int widest);

/* The plain block cipher (no feedback) on one block in place with the
   current subkeys; the register is left unchanged. For tests and
   benchmarks. */
void IdeaEncryptBlock(uint8_t block[8]);

#endif
