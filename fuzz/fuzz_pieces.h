/* fuzz_pieces.h -- fuzzed bytes handed to the coder in pieces of the sizes the input chooses */
#ifndef KOLV_FUZZ_FUZZ_PIECES_H
#define KOLV_FUZZ_FUZZ_PIECES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The coder must take any cut of its input: pattern 0 answers as much as
   asked, 1-7 pieces of 1, 2, 4 .. 64 bytes, 8-15 pseudo-random pieces of 1
   to 16, 32 .. 2048 bytes; firstInFull answers the first request whole. */
struct FuzzPieces {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  uint8_t pattern;
  uint32_t random;
  bool firstInFull;
  bool first = true;
};

static inline void StartFuzzPieces(FuzzPieces *pieces, const uint8_t *data, size_t size,
                                   uint8_t control, bool firstInFull) {
  pieces->data = data;
  pieces->size = size;
  pieces->pattern = control & 15;
  pieces->random = 0x9e3779b9u ^ control;
  pieces->firstInFull = firstInFull;
}

/* The next piece into buffer, at most capacity bytes; 0 at the end. */
static inline uint16_t TakeFuzzPiece(FuzzPieces *s, uint8_t *buffer, uint16_t capacity) {
  size_t piece = capacity;
  if (!(s->first && s->firstInFull)) {
    if (s->pattern >= 1 && s->pattern <= 7) {
      piece = size_t{1} << (s->pattern - 1);
    } else if (s->pattern >= 8) {
      s->random ^= s->random << 13;
      s->random ^= s->random >> 17;
      s->random ^= s->random << 5;
      piece = 1 + s->random % (s->pattern == 8 ? 16u : 1u << (s->pattern - 4));
    }
  }
  s->first = false;
  if (piece > capacity) piece = capacity;
  if (piece > s->size - s->at) piece = s->size - s->at;
  if (piece > 0) memcpy(buffer, s->data + s->at, piece);
  s->at += piece;
  return static_cast<uint16_t>(piece);
}

#endif
