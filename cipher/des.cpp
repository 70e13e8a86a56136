/* des.cpp -- the DES block cipher: key schedule and ECB block operation */
#include "cipher/des.h"

#include "cipher/byte_order.h"

#include <stdint.h>
#include <string.h>

/* Each round's 48-bit subkey is held as two words laid out for the round
   function below: word 0 carries S-box groups 1, 3, 5, 7 and word 1 groups
   2, 4, 6, 8, each group's six bits in the low six bits of bytes 3, 2, 1, 0.
   Pairs stay in round order after DesSetEncryptKey and in reverse round
   order after DesSetDecryptKey. */
static thread_local uint32_t desSubkeys[32];

/* FIPS 46 PC-1 except entries 28 and 56 (49 and 36 in place of 36 and 4):
   stored keys and old containers were made with this reading. Entries are
   key bit numbers; the C half is entries 1 to 28, the D half 29 to 56. */
// clang-format off
static const uint8_t PC1[56] = {
    57, 49, 41, 33, 25, 17,  9,  1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27, 19, 11,  3, 60, 52, 44, 49,
    63, 55, 47, 39, 31, 23, 15,  7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29, 21, 13,  5, 28, 20, 12, 36
};
// clang-format on

/* FIPS 46 PC-2: positions 1 to 28 are in C, 29 to 56 in D. */
// clang-format off
static const uint8_t PC2[48] = {
    14, 17, 11, 24,  1,  5,  3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8, 16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32
};
// clang-format on

/* The FIPS 46 left shifts summed up to each round, so that every subkey is
   read straight from the key without rotating C and D step by step. */
// clang-format off
static const uint8_t TOTAL_SHIFT[16] = {
    1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28
};
// clang-format on

/* The FIPS 46 S-boxes combined with P, generated offline: SP[j][x] is
   P applied to the output of S-box j + 1 for the six input bits x (first
   input bit most significant), every other S-box contributing zero, then
   rotated left by one bit because the round works on rotated halves. P is
   linear, so the eight entries of a round exclusive-ored together give the
   whole round function output. */
// clang-format off
static const uint32_t SP[8][64] = {
    { /* S1 */
        0x01010400, 0x00000000, 0x00010000, 0x01010404, 0x01010004, 0x00010404,
        0x00000004, 0x00010000, 0x00000400, 0x01010400, 0x01010404, 0x00000400,
        0x01000404, 0x01010004, 0x01000000, 0x00000004, 0x00000404, 0x01000400,
        0x01000400, 0x00010400, 0x00010400, 0x01010000, 0x01010000, 0x01000404,
        0x00010004, 0x01000004, 0x01000004, 0x00010004, 0x00000000, 0x00000404,
        0x00010404, 0x01000000, 0x00010000, 0x01010404, 0x00000004, 0x01010000,
        0x01010400, 0x01000000, 0x01000000, 0x00000400, 0x01010004, 0x00010000,
        0x00010400, 0x01000004, 0x00000400, 0x00000004, 0x01000404, 0x00010404,
        0x01010404, 0x00010004, 0x01010000, 0x01000404, 0x01000004, 0x00000404,
        0x00010404, 0x01010400, 0x00000404, 0x01000400, 0x01000400, 0x00000000,
        0x00010004, 0x00010400, 0x00000000, 0x01010004
    },
    { /* S2 */
        0x80108020, 0x80008000, 0x00008000, 0x00108020, 0x00100000, 0x00000020,
        0x80100020, 0x80008020, 0x80000020, 0x80108020, 0x80108000, 0x80000000,
        0x80008000, 0x00100000, 0x00000020, 0x80100020, 0x00108000, 0x00100020,
        0x80008020, 0x00000000, 0x80000000, 0x00008000, 0x00108020, 0x80100000,
        0x00100020, 0x80000020, 0x00000000, 0x00108000, 0x00008020, 0x80108000,
        0x80100000, 0x00008020, 0x00000000, 0x00108020, 0x80100020, 0x00100000,
        0x80008020, 0x80100000, 0x80108000, 0x00008000, 0x80100000, 0x80008000,
        0x00000020, 0x80108020, 0x00108020, 0x00000020, 0x00008000, 0x80000000,
        0x00008020, 0x80108000, 0x00100000, 0x80000020, 0x00100020, 0x80008020,
        0x80000020, 0x00100020, 0x00108000, 0x00000000, 0x80008000, 0x00008020,
        0x80000000, 0x80100020, 0x80108020, 0x00108000
    },
    { /* S3 */
        0x00000208, 0x08020200, 0x00000000, 0x08020008, 0x08000200, 0x00000000,
        0x00020208, 0x08000200, 0x00020008, 0x08000008, 0x08000008, 0x00020000,
        0x08020208, 0x00020008, 0x08020000, 0x00000208, 0x08000000, 0x00000008,
        0x08020200, 0x00000200, 0x00020200, 0x08020000, 0x08020008, 0x00020208,
        0x08000208, 0x00020200, 0x00020000, 0x08000208, 0x00000008, 0x08020208,
        0x00000200, 0x08000000, 0x08020200, 0x08000000, 0x00020008, 0x00000208,
        0x00020000, 0x08020200, 0x08000200, 0x00000000, 0x00000200, 0x00020008,
        0x08020208, 0x08000200, 0x08000008, 0x00000200, 0x00000000, 0x08020008,
        0x08000208, 0x00020000, 0x08000000, 0x08020208, 0x00000008, 0x00020208,
        0x00020200, 0x08000008, 0x08020000, 0x08000208, 0x00000208, 0x08020000,
        0x00020208, 0x00000008, 0x08020008, 0x00020200
    },
    { /* S4 */
        0x00802001, 0x00002081, 0x00002081, 0x00000080, 0x00802080, 0x00800081,
        0x00800001, 0x00002001, 0x00000000, 0x00802000, 0x00802000, 0x00802081,
        0x00000081, 0x00000000, 0x00800080, 0x00800001, 0x00000001, 0x00002000,
        0x00800000, 0x00802001, 0x00000080, 0x00800000, 0x00002001, 0x00002080,
        0x00800081, 0x00000001, 0x00002080, 0x00800080, 0x00002000, 0x00802080,
        0x00802081, 0x00000081, 0x00800080, 0x00800001, 0x00802000, 0x00802081,
        0x00000081, 0x00000000, 0x00000000, 0x00802000, 0x00002080, 0x00800080,
        0x00800081, 0x00000001, 0x00802001, 0x00002081, 0x00002081, 0x00000080,
        0x00802081, 0x00000081, 0x00000001, 0x00002000, 0x00800001, 0x00002001,
        0x00802080, 0x00800081, 0x00002001, 0x00002080, 0x00800000, 0x00802001,
        0x00000080, 0x00800000, 0x00002000, 0x00802080
    },
    { /* S5 */
        0x00000100, 0x02080100, 0x02080000, 0x42000100, 0x00080000, 0x00000100,
        0x40000000, 0x02080000, 0x40080100, 0x00080000, 0x02000100, 0x40080100,
        0x42000100, 0x42080000, 0x00080100, 0x40000000, 0x02000000, 0x40080000,
        0x40080000, 0x00000000, 0x40000100, 0x42080100, 0x42080100, 0x02000100,
        0x42080000, 0x40000100, 0x00000000, 0x42000000, 0x02080100, 0x02000000,
        0x42000000, 0x00080100, 0x00080000, 0x42000100, 0x00000100, 0x02000000,
        0x40000000, 0x02080000, 0x42000100, 0x40080100, 0x02000100, 0x40000000,
        0x42080000, 0x02080100, 0x40080100, 0x00000100, 0x02000000, 0x42080000,
        0x42080100, 0x00080100, 0x42000000, 0x42080100, 0x02080000, 0x00000000,
        0x40080000, 0x42000000, 0x00080100, 0x02000100, 0x40000100, 0x00080000,
        0x00000000, 0x40080000, 0x02080100, 0x40000100
    },
    { /* S6 */
        0x20000010, 0x20400000, 0x00004000, 0x20404010, 0x20400000, 0x00000010,
        0x20404010, 0x00400000, 0x20004000, 0x00404010, 0x00400000, 0x20000010,
        0x00400010, 0x20004000, 0x20000000, 0x00004010, 0x00000000, 0x00400010,
        0x20004010, 0x00004000, 0x00404000, 0x20004010, 0x00000010, 0x20400010,
        0x20400010, 0x00000000, 0x00404010, 0x20404000, 0x00004010, 0x00404000,
        0x20404000, 0x20000000, 0x20004000, 0x00000010, 0x20400010, 0x00404000,
        0x20404010, 0x00400000, 0x00004010, 0x20000010, 0x00400000, 0x20004000,
        0x20000000, 0x00004010, 0x20000010, 0x20404010, 0x00404000, 0x20400000,
        0x00404010, 0x20404000, 0x00000000, 0x20400010, 0x00000010, 0x00004000,
        0x20400000, 0x00404010, 0x00004000, 0x00400010, 0x20004010, 0x00000000,
        0x20404000, 0x20000000, 0x00400010, 0x20004010
    },
    { /* S7 */
        0x00200000, 0x04200002, 0x04000802, 0x00000000, 0x00000800, 0x04000802,
        0x00200802, 0x04200800, 0x04200802, 0x00200000, 0x00000000, 0x04000002,
        0x00000002, 0x04000000, 0x04200002, 0x00000802, 0x04000800, 0x00200802,
        0x00200002, 0x04000800, 0x04000002, 0x04200000, 0x04200800, 0x00200002,
        0x04200000, 0x00000800, 0x00000802, 0x04200802, 0x00200800, 0x00000002,
        0x04000000, 0x00200800, 0x04000000, 0x00200800, 0x00200000, 0x04000802,
        0x04000802, 0x04200002, 0x04200002, 0x00000002, 0x00200002, 0x04000000,
        0x04000800, 0x00200000, 0x04200800, 0x00000802, 0x00200802, 0x04200800,
        0x00000802, 0x04000002, 0x04200802, 0x04200000, 0x00200800, 0x00000000,
        0x00000002, 0x04200802, 0x00000000, 0x00200802, 0x04200000, 0x00000800,
        0x04000002, 0x04000800, 0x00000800, 0x00200002
    },
    { /* S8 */
        0x10001040, 0x00001000, 0x00040000, 0x10041040, 0x10000000, 0x10001040,
        0x00000040, 0x10000000, 0x00040040, 0x10040000, 0x10041040, 0x00041000,
        0x10041000, 0x00041040, 0x00001000, 0x00000040, 0x10040000, 0x10000040,
        0x10001000, 0x00001040, 0x00041000, 0x00040040, 0x10040040, 0x10041000,
        0x00001040, 0x00000000, 0x00000000, 0x10040040, 0x10000040, 0x10001000,
        0x00041040, 0x00040000, 0x00041040, 0x00040000, 0x10041000, 0x00001000,
        0x00000040, 0x10040040, 0x00001000, 0x00041040, 0x10001000, 0x00000040,
        0x10000040, 0x10040000, 0x10040040, 0x10000000, 0x00040000, 0x10001040,
        0x00000000, 0x10041040, 0x00040040, 0x10000040, 0x10040000, 0x10001000,
        0x10001040, 0x00000000, 0x10041040, 0x00041000, 0x00041000, 0x00001040,
        0x00001040, 0x00040040, 0x10000000, 0x10041000
    }
};
// clang-format on

/* DES_UNROLL_LANES asks for a loop over the blocks of a group to be
   unrolled, so that the group's halves live in registers at -O2 too. */
#if defined(__GNUC__)
#define DES_INLINE static inline __attribute__((always_inline))
#define DES_UNROLL_LANES _Pragma("GCC unroll 8")
#else
#define DES_INLINE static inline
#define DES_UNROLL_LANES
#endif

DES_INLINE uint32_t RotateLeft32(uint32_t value, int count) {
  return (value << count) | (value >> (32 - count));
}

DES_INLINE uint32_t RotateRight32(uint32_t value, int count) {
  return (value >> count) | (value << (32 - count));
}

/* Exchanges the bits of `b` selected by `mask` with the bits of `a` that lie
   `shift` places higher. IP and IP^-1 are each five such exchanges on the
   two halves of the block. */
DES_INLINE void SwapBits(uint32_t *a, uint32_t *b, int shift, uint32_t mask) {
  uint32_t diff = ((*a >> shift) ^ *b) & mask;
  *b ^= diff;
  *a ^= diff << shift;
}

/* The round function on a half rotated left by one bit. With that rotation
   each E group of six bits lies whole in the low six bits of one byte,
   either of the half itself (groups 2, 4, 6, 8) or of the half rotated right
   by four (groups 1, 3, 5, 7), so E costs one rotation and no bit moves. */
DES_INLINE uint32_t RoundFunction(uint32_t half, const uint32_t *subkey) {
  uint32_t odd = RotateRight32(half, 4) ^ subkey[0];
  uint32_t even = half ^ subkey[1];
  return SP[0][(odd >> 24) & 0x3f] ^ SP[2][(odd >> 16) & 0x3f] ^ SP[4][(odd >> 8) & 0x3f] ^
         SP[6][odd & 0x3f] ^ SP[1][(even >> 24) & 0x3f] ^ SP[3][(even >> 16) & 0x3f] ^
         SP[5][(even >> 8) & 0x3f] ^ SP[7][even & 0x3f];
}

/* IP, then both halves rotated left by one for RoundFunction. */
DES_INLINE void InitialPermutation(uint32_t *left, uint32_t *right) {
  SwapBits(left, right, 4, 0x0f0f0f0fu);
  SwapBits(left, right, 16, 0x0000ffffu);
  SwapBits(right, left, 2, 0x33333333u);
  SwapBits(right, left, 8, 0x00ff00ffu);
  SwapBits(left, right, 1, 0x55555555u);
  *left = RotateLeft32(*left, 1);
  *right = RotateLeft32(*right, 1);
}

/* IP^-1 of R16 L16 from the rotated halves: the steps of IP undone in
   reverse order. `high` and `low` are the output block's two words. */
DES_INLINE void FinalPermutation(uint32_t left, uint32_t right, uint32_t *high, uint32_t *low) {
  *high = RotateRight32(right, 1);
  *low = RotateRight32(left, 1);
  SwapBits(high, low, 1, 0x55555555u);
  SwapBits(low, high, 8, 0x00ff00ffu);
  SwapBits(low, high, 2, 0x33333333u);
  SwapBits(high, low, 16, 0x0000ffffu);
  SwapBits(high, low, 4, 0x0f0f0f0fu);
}

/* LANES consecutive blocks in place. Every round of a block waits for the
   one before it (eight table loads, then the exclusive-or into the other
   half), so a lone block leaves most of the processor idle. The blocks of a
   group are independent, and stepping them through each round side by side
   lets their loads and exclusive-ors overlap; DesCryptBlocks uses this for
   long runs, DesCryptBlock is the one-lane case. */
template <int LANES>
DES_INLINE void CryptBlockGroup(uint8_t *blocks, const uint32_t *subkeys) {
  uint32_t left[LANES], right[LANES];
  DES_UNROLL_LANES
  for (int lane = 0; lane < LANES; lane++) {
    left[lane] = LoadBig32(blocks + 8 * lane);
    right[lane] = LoadBig32(blocks + 8 * lane + 4);
    InitialPermutation(&left[lane], &right[lane]);
  }

  /* Two rounds per pass so that the halves trade roles instead of being
       exchanged; after an even number of rounds `left` holds L16 and
       `right` R16. */
  for (int round = 0; round < 16; round += 2) {
    DES_UNROLL_LANES
    for (int lane = 0; lane < LANES; lane++)
      left[lane] ^= RoundFunction(right[lane], subkeys + 2 * round);
    DES_UNROLL_LANES
    for (int lane = 0; lane < LANES; lane++)
      right[lane] ^= RoundFunction(left[lane], subkeys + 2 * round + 2);
  }

  DES_UNROLL_LANES
  for (int lane = 0; lane < LANES; lane++) {
    uint32_t high, low;
    FinalPermutation(left[lane], right[lane], &high, &low);
    StoreBig32(blocks + 8 * lane, high);
    StoreBig32(blocks + 8 * lane + 4, low);
  }
}

/* Key bit k of FIPS 46 numbering is bit (k - 1) mod 8 of byte (k - 1) / 8,
   counting from the least significant bit: the reverse of the FIPS 46 order
   within a byte, and what stored texts and old containers rely on. */
static uint32_t KeyBit(const uint8_t key[8], int number) {
  return (key[(number - 1) >> 3] >> ((number - 1) & 7)) & 1u;
}

void DesSetEncryptKey(const uint8_t key[8]) {
  for (int round = 0; round < 16; round++) {
    uint32_t words[2] = {0, 0};
    for (int bit = 0; bit < 48; bit++) {
      int position = PC2[bit] - 1;
      int halfStart = position < 28 ? 0 : 28;
      int rotated = (position - halfStart + TOTAL_SHIFT[round]) % 28;
      uint32_t value = KeyBit(key, PC1[halfStart + rotated]);
      /* Group g (0 to 7) goes to word g % 2, byte 3 - g / 2; the
               first bit of a group is its most significant. */
      int group = bit / 6;
      int shift = 8 * (3 - group / 2) + 5 - bit % 6;
      words[group & 1] |= value << shift;
    }
    desSubkeys[2 * round] = words[0];
    desSubkeys[2 * round + 1] = words[1];
  }
}

void DesSetDecryptKey(const uint8_t key[8]) {
  DesSetEncryptKey(key);
  for (int round = 0; round < 8; round++) {
    uint32_t *first = desSubkeys + 2 * round;
    uint32_t *last = desSubkeys + 2 * (15 - round);
    uint32_t saved[2];
    memcpy(saved, first, sizeof saved);
    memcpy(first, last, sizeof saved);
    memcpy(last, saved, sizeof saved);
  }
}

void DesCryptBlock(uint8_t block[8]) {
  CryptBlockGroup<1>(block, desSubkeys);
}

/* Blocks per group in DesCryptBlocks. Four measured fastest on x86-64: two
   and three leave round latency uncovered, and five or six, with the halves
   no longer fitting in registers, were no faster. */
enum { DES_GROUP_BLOCKS = 4 };

/* Groups of DES_GROUP_BLOCKS (see CryptBlockGroup), then the last up to
   three blocks one by one; the core is inlined, so a run pays no call per
   block. */
void DesCryptBlocks(uint8_t *blocks, int32_t count) {
  int32_t index = 0;
  for (; count - index >= DES_GROUP_BLOCKS; index += DES_GROUP_BLOCKS)
    CryptBlockGroup<DES_GROUP_BLOCKS>(blocks + 8 * (size_t)index, desSubkeys);
  for (; index < count; index++) CryptBlockGroup<1>(blocks + 8 * (size_t)index, desSubkeys);
}
