/* stream_mode.cpp -- the literal mode and dictionary size of a stream, chosen from a sample of its input */
#include "compression/stream_mode.h"

#include <string.h>

#include "compression/pack_stream.h"
#include "compression/stream_codes.h"

using namespace stream_codes;

/* Six trial compressions of the sample would cost six times the
   compression of a message or a small file. A greedy parse with a short
   hash chain finds most of the repetitions the coder's parse finds, at
   one search per item where the coder searches at most positions; what it
   gets wrong it gets wrong alike in all six modes, so the order of their
   estimates holds where their sizes differ by more than a few per mille.
   The literal mode is decided by the bytes left as literals, priced by
   the code lengths of the CMP_ASCII table against 8 bits. A deeper chain
   (8) chose worse on the files of a machine, a shallower one (2) chose a
   smaller dictionary for text than the coder's parse rewards. */

#define MODE_HASH_BITS 12
#define MODE_PAIR_HASH_BITS 11
#define MODE_CHAIN_DEPTH 4
/* A repetition this long ends the search: the few bits a longer one would
   save hardly move the estimate, and runs of one byte value would make
   every position of them search as far as the chain goes. */
#define MODE_GOOD_ENOUGH 32
/* The widest dictionary; the chain keeps the positions of this reach. */
#define MODE_REACH 4096
/* The reach of a repetition of 2 bytes, whatever the dictionary. */
#define MODE_NEAR_REACH 256
#define MODE_DICTIONARIES 3

static const int dictionaryReach[MODE_DICTIONARIES] = {1024, 2048, 4096};
static const int dictionaryCode[MODE_DICTIONARIES] = {4, 5, 6};

/* Position + 1 of the last occurrence of a 3-byte and of a 2-byte hash, and
   of the previous occurrence of the 3-byte hash of each of the last
   MODE_REACH positions; 0 = none. */
struct ModeChains {
  uint16_t head[1 << MODE_HASH_BITS];
  uint16_t pairHead[1 << MODE_PAIR_HASH_BITS];
  uint16_t previous[MODE_REACH];
};
/* Each thread's own (kolvar's workers choose side by side); reached
   through one pointer, since a thread's variable costs a call on Windows
   at every use. */
static thread_local ModeChains modeChains;

static uint32_t ModeHash3(const uint8_t *p) {
  uint32_t value = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
  return (value * 2654435761u) >> (32 - MODE_HASH_BITS);
}

static uint32_t ModeHash2(const uint8_t *p) {
  uint32_t value = (uint32_t)p[0] | (uint32_t)p[1] << 8;
  return (value * 2654435761u) >> (32 - MODE_PAIR_HASH_BITS);
}

/* How far a and b agree, up to limit; a lies before b, and b + limit is
   within the sample. */
static int ModeMatchLength(const uint8_t *a, const uint8_t *b, int limit) {
  int length = 0;
  while (length + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + length, 8);
    memcpy(&y, b + length, 8);
    if (x != y) return length + (__builtin_ctzll(x ^ y) >> 3);
    length += 8;
  }
  while (length < limit && a[length] == b[length]) length++;
  return length;
}

/* An item of `length` bytes from `at` that a repetition of repetitionBits
   covers, or literals where those cost less in a mode: the coder's parse
   makes that trade per mode too. */
static void AddItem(const uint8_t *at, int length, int repetitionBits, int64_t bits[2]) {
  for (int mode = CMP_BINARY; mode <= CMP_ASCII; mode++) {
    int literals = 0;
    /* A long repetition always beats its literals: no need to price them. */
    if (length <= 4)
      for (int i = 0; i < length; i++) literals += LiteralBits(at[i], mode);
    bits[mode] += length <= 4 && literals < repetitionBits ? literals : repetitionBits;
  }
}

void StreamModeSamplePiece(int64_t size, int piece, int64_t *offset, int32_t *length) {
  *offset = 0;
  *length = 0;
  if (size <= 0) return;
  if (size > 2 * STREAM_MODE_SAMPLE_SIZE) {
    *offset = size / STREAM_MODE_SAMPLE_PIECES * piece;
    *length = STREAM_MODE_SAMPLE_SIZE / STREAM_MODE_SAMPLE_PIECES;
  } else if (piece == 0) {
    /* Half, so that the estimate costs a small input no more than a
       third of its compression; but a whole dictionary's reach and more,
       which the estimate needs to see a far repetition at all. */
    const int64_t half =
        size / 2 > STREAM_MODE_SMALLEST_SAMPLE ? size / 2 : STREAM_MODE_SMALLEST_SAMPLE;
    *length = (int32_t)(half < size ? half : size);
  }
}

/* Enters position `at` into the chains. */
static void Enter(ModeChains *chains, const uint8_t *sample, int n, int at) {
  if (n - at >= 3) {
    uint16_t *head = &chains->head[ModeHash3(sample + at)];
    chains->previous[at & (MODE_REACH - 1)] = *head;
    *head = (uint16_t)(at + 1);
  }
  if (n - at >= 2) chains->pairHead[ModeHash2(sample + at)] = (uint16_t)(at + 1);
}

/* The longest repetition at `at` within each dictionary's reach (length 0
   for none of 3 bytes or more), the nearest of equal length: chains run
   from near to far. */
static void FindRepetitions(const ModeChains *chains, const uint8_t *sample, int n, int at,
                            int bestLength[MODE_DICTIONARIES],
                            int bestDistance[MODE_DICTIONARIES]) {
  for (int d = 0; d < MODE_DICTIONARIES; d++) bestLength[d] = bestDistance[d] = 0;
  if (n - at < 3) return;
  const uint8_t *here = sample + at;
  const int limit = n - at < kMaxLength ? n - at : kMaxLength;
  int candidate = chains->head[ModeHash3(here)] - 1;
  for (int depth = MODE_CHAIN_DEPTH; candidate >= 0 && depth > 0; depth--) {
    const int distance = at - candidate;
    if (distance > MODE_REACH) break;
    /* The dictionaries that reach the candidate; those reach farther too,
       so the first of them has the shortest repetition so far. Only a
       candidate that matches one byte past it can help. */
    int first = 0;
    while (distance > dictionaryReach[first]) first++;
    const int shortest = bestLength[first];
    if (shortest >= MODE_GOOD_ENOUGH) break;
    if (shortest < limit && sample[candidate + shortest] == here[shortest]) {
      const int found = ModeMatchLength(sample + candidate, here, limit);
      for (int d = first; d < MODE_DICTIONARIES; d++)
        if (found >= 3 && found > bestLength[d]) {
          bestLength[d] = found;
          bestDistance[d] = distance;
        }
    }
    const int older = chains->previous[candidate & (MODE_REACH - 1)] - 1;
    /* A slot taken over by a newer position ends the chain. */
    if (older >= candidate) break;
    candidate = older;
  }
}

/* The distance of a repetition of 2 bytes at `at`, 0 for none. */
static int FindPair(const ModeChains *chains, const uint8_t *sample, int n, int at) {
  if (n - at < 2) return 0;
  const int candidate = chains->pairHead[ModeHash2(sample + at)] - 1;
  if (candidate < 0 || at - candidate > MODE_NEAR_REACH) return 0;
  return sample[candidate] == sample[at] && sample[candidate + 1] == sample[at + 1] ? at - candidate
                                                                                    : 0;
}

StreamMode ChooseStreamMode(const uint8_t *sample, int32_t length, uint16_t fallbackMode) {
  StreamMode chosen = {(uint16_t)(fallbackMode == CMP_ASCII ? CMP_ASCII : CMP_BINARY), 4096};
  if (sample == nullptr || length <= 0) return chosen;
  /* One byte short of the sample, so that position + 1 fits 16 bits: the
     tables then share the first-level cache with the coder's. */
  const int n = length < STREAM_MODE_SAMPLE_SIZE - 1 ? (int)length : STREAM_MODE_SAMPLE_SIZE - 1;
  ModeChains *chains = &modeChains;
  memset(chains->head, 0, sizeof chains->head);
  memset(chains->pairHead, 0, sizeof chains->pairHead);

  /* One greedy parse with the widest dictionary. Each of its repetitions
     is priced for each dictionary as that dictionary's longest repetition
     at the same place followed by literals up to the same end: a shorter
     reach may leave bytes to cover that a parse of its own might still
     match. Pessimistic for the small dictionaries, but it keeps the cost
     at one search per item, and a wrong choice of this kind was seen to
     cost less than one of the other kind. */
  int64_t bits[MODE_DICTIONARIES][2] = {};
  int at = 0;
  while (at < n) {
    const uint8_t *here = sample + at;
    int bestLength[MODE_DICTIONARIES], bestDistance[MODE_DICTIONARIES];
    FindRepetitions(chains, sample, n, at, bestLength, bestDistance);
    const int widest = bestLength[MODE_DICTIONARIES - 1];
    int step = 1;
    if (widest > 0) {
      step = widest;
      for (int d = 0; d < MODE_DICTIONARIES; d++) {
        const int own = bestLength[d];
        if (own > 0)
          AddItem(here, own, RepetitionBits(own, bestDistance[d], dictionaryCode[d]), bits[d]);
        for (int i = own; i < widest; i++)
          for (int mode = CMP_BINARY; mode <= CMP_ASCII; mode++)
            bits[d][mode] += LiteralBits(here[i], mode);
      }
    } else if (int pairDistance = FindPair(chains, sample, n, at)) {
      /* A pair's distance has 2 low bits whatever the dictionary. */
      step = 2;
      for (int d = 0; d < MODE_DICTIONARIES; d++)
        AddItem(here, 2, RepetitionBits(2, pairDistance, 6), bits[d]);
    } else {
      for (int d = 0; d < MODE_DICTIONARIES; d++)
        for (int mode = CMP_BINARY; mode <= CMP_ASCII; mode++)
          bits[d][mode] += LiteralBits(here[0], mode);
    }
    for (int i = 0; i < step; i++) Enter(chains, sample, n, at + i);
    at += step;
  }

  int64_t best = bits[MODE_DICTIONARIES - 1][chosen.literalMode];
  for (int d = MODE_DICTIONARIES - 1; d >= 0; d--)
    for (int mode = CMP_BINARY; mode <= CMP_ASCII; mode++)
      if (bits[d][mode] < best) {
        best = bits[d][mode];
        chosen.literalMode = (uint16_t)mode;
        chosen.dictionarySize = (uint16_t)dictionaryReach[d];
      }
  return chosen;
}
