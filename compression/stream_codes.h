/* stream_codes.h -- the three code tables of the compressed stream, built at compile time from their word lengths */
#ifndef KOLV_COMPRESSION_STREAM_CODES_H
#define KOLV_COMPRESSION_STREAM_CODES_H

#include <stdint.h>

namespace stream_codes {

/* Word lengths of the length rows 0..15. */
constexpr uint8_t kLengthWordBits[16] = {3, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
/* Extra bits and base of each length row; length = base + extra + 2. */
constexpr uint8_t kLengthExtraBits[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint16_t kLengthBase[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 14, 22, 38, 70, 134, 262};

constexpr int kMinLength = 2;
constexpr int kMaxLength = 518;
/* Row 15 with this extra value is the end code. */
constexpr uint16_t kEndExtra = 255;

/* Word lengths of the distance high parts h = 0..63. */
constexpr uint8_t DistanceWordBitsOf(int h) {
  return h == 0 ? 2 : h <= 2 ? 4 : h <= 6 ? 5 : h <= 21 ? 6 : h <= 47 ? 7 : 8;
}

/* Word lengths of the literals of CMP_ASCII, by byte value. */
constexpr uint8_t kLiteralWordBits[256] = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 0x
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 1x
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 2x
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 3x
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 4x
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 5x
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 6x
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 7x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 8x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 9x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // Ax
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // Bx
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // Cx
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // Dx
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // Ex
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // Fx
};

/* A code word as it goes into the stream: bit i of `bits` is the i-th
   character of the printed word, so it is written least significant bit
   first like every other field. */
struct Word {
  uint16_t bits;
  uint8_t length;
};

template <int N>
struct WordTable {
  Word words[N];
};

/* The words of a complete prefix code from its word lengths: symbols in
   order of length, then number; the first gets all 0 bits, each next one
   the previous word plus one, shifted left by the growth in length; then
   every bit inverted. */
template <int N>
constexpr WordTable<N> CanonicalInvertedWords(const uint8_t (&lengths)[N]) {
  WordTable<N> table{};
  uint32_t code = 0;
  int previousLength = 0;
  bool first = true;
  for (int length = 1; length <= 16; ++length) {
    for (int symbol = 0; symbol < N; ++symbol) {
      if (lengths[symbol] != length) continue;
      if (first) {
        first = false;
      } else {
        ++code;
      }
      code <<= (length - previousLength);
      previousLength = length;
      uint32_t inverted = ~code & ((1u << length) - 1);
      uint16_t reversed = 0;
      for (int i = 0; i < length; ++i)
        if (inverted & (1u << (length - 1 - i))) reversed |= (uint16_t)(1u << i);
      table.words[symbol] = Word{reversed, (uint8_t)length};
    }
  }
  return table;
}

constexpr uint8_t kDistanceWordBits[64] = {
#define KOLV_D(h) DistanceWordBitsOf(h)
    KOLV_D(0),  KOLV_D(1),  KOLV_D(2),  KOLV_D(3),  KOLV_D(4),  KOLV_D(5),  KOLV_D(6),  KOLV_D(7),
    KOLV_D(8),  KOLV_D(9),  KOLV_D(10), KOLV_D(11), KOLV_D(12), KOLV_D(13), KOLV_D(14), KOLV_D(15),
    KOLV_D(16), KOLV_D(17), KOLV_D(18), KOLV_D(19), KOLV_D(20), KOLV_D(21), KOLV_D(22), KOLV_D(23),
    KOLV_D(24), KOLV_D(25), KOLV_D(26), KOLV_D(27), KOLV_D(28), KOLV_D(29), KOLV_D(30), KOLV_D(31),
    KOLV_D(32), KOLV_D(33), KOLV_D(34), KOLV_D(35), KOLV_D(36), KOLV_D(37), KOLV_D(38), KOLV_D(39),
    KOLV_D(40), KOLV_D(41), KOLV_D(42), KOLV_D(43), KOLV_D(44), KOLV_D(45), KOLV_D(46), KOLV_D(47),
    KOLV_D(48), KOLV_D(49), KOLV_D(50), KOLV_D(51), KOLV_D(52), KOLV_D(53), KOLV_D(54), KOLV_D(55),
    KOLV_D(56), KOLV_D(57), KOLV_D(58), KOLV_D(59), KOLV_D(60), KOLV_D(61), KOLV_D(62), KOLV_D(63),
#undef KOLV_D
};

constexpr WordTable<16> kLengthWords = CanonicalInvertedWords(kLengthWordBits);
constexpr WordTable<64> kDistanceWords = CanonicalInvertedWords(kDistanceWordBits);
constexpr WordTable<256> kLiteralWords = CanonicalInvertedWords(kLiteralWordBits);

/* The end code as it goes into the stream, first bit lowest: flag 1, the
   word of row 15, extra kEndExtra. */
constexpr int kEndCodeLength = 1 + kLengthWordBits[15] + 8;
constexpr uint32_t kEndCode = 1u | (uint32_t)kLengthWords.words[15].bits << 1 |
                              (uint32_t)kEndExtra << (1 + kLengthWordBits[15]);

/* The length row of a repetition of `length` bytes (2..518). */
constexpr int LengthRow(int length) {
  int row = 15;
  while (row > 0 && kLengthBase[row] + 2 > length) --row;
  return row;
}

/* Low distance bits: 2 for a repetition of 2 bytes, k otherwise. */
constexpr int LowDistanceBits(int length, int k) {
  return length == 2 ? 2 : k;
}

/* Bits of a repetition of length L at distance D (1-based) with code k. */
constexpr int RepetitionBits(int length, int distance, int k) {
  int row = LengthRow(length);
  int j = LowDistanceBits(length, k);
  return 1 + kLengthWordBits[row] + kLengthExtraBits[row] + kDistanceWordBits[(distance - 1) >> j] +
         j;
}

/* Bits of a literal in the given mode. */
constexpr int LiteralBits(uint8_t byte, int literalMode) {
  return 1 + (literalMode ? kLiteralWordBits[byte] : 8);
}

/* Dictionary code k of a dictionary size, 0 for a size the format lacks. */
constexpr int DictionaryCode(unsigned size) {
  return size == 1024 ? 4 : size == 2048 ? 5 : size == 4096 ? 6 : 0;
}

}  // namespace stream_codes

#endif
