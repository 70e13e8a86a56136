/* pack_stream.cpp -- the coder of the compressed stream: compress, expand, result texts */
#include "compression/pack_stream.h"

#include "cipher/byte_order.h"

#include <stddef.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compression/stream_codes.h"

using namespace stream_codes;

/* The expander's states, in the order a stream meets them. ExpandStream
   reads the input in requests of kReadRequest bytes and hands each buffer
   to one decoder, which stops wherever it meets the end code. In every
   state a literal taken alone is LiteralAt's, and a repetition's fields
   are TakeWholeRepetition's or TakeSplitRepetition's.

   HEADER  The literal mode and the dictionary code, the first two bytes.
   BUFFER  At least 8 unread bytes in the buffer (kLongLiteralInput before
           a pass in lanes): one decoder takes items until fewer are left or
           the piece is full, its reserve of bits topped up to 56 or more
           before every item (TopUp).
             DecodeMany<CMP_BINARY>  CMP_BINARY: up to six literals a top-up;
               after six, runs of eight from the buffer's bytes (data that
               did not compress).
             DecodeMany<CMP_ASCII>   CMP_ASCII of short literal words (text,
               code): a round of one or two literals a look-up.
             DecodeLongLiterals      CMP_ASCII whose last buffer took
               kLongLiteralBits or more per byte (bytes above 0x7F): passes
               that decode kLanes places of the buffer at once (LanePass),
               since a chain of one look-up per literal is too slow.
             DecodePlain             Every item by itself: the reference
               that ExpandStreamItemByItem offers tests and fuzzing.
           A buffer's bits per byte choose the next buffer's decoder, and
           its share of repetitions that did not fit the item table whether
           DecodeMany takes whole repetitions from their entries.
   REFILL  Fewer bytes left and the reader has not said 0: they move in
           front of the next request, or of kLongLiteralRequests after a
           buffer of long literals; then BUFFER.
   TAIL    The reader has said 0: DecodeItem, one item at a time, the
           reserve topped up a byte at a time, while the buffer has
           bytes or kSureBits are in hand.
   LAST    Fewer than kSureBits left: DecodeLastItems takes a field only
           where 8 more bits follow it, and stops at the end of the input,
           between two items or inside a distance (a cut stream). */

/* Each literal mode's decoding loop is a function of its own, called once
   per input buffer: inlined together, the two share registers and code
   layout, and each one's speed would depend on the other's. */
#if defined(__GNUC__)
#define KOLV_NOINLINE __attribute__((noinline))
#define KOLV_LIKELY(condition) __builtin_expect(!!(condition), 1)
#else
#define KOLV_NOINLINE
#define KOLV_LIKELY(condition) (condition)
#endif


namespace {

/* ---- Shared pieces */

/* The coder's state sits at the first 8-byte boundary of the caller's area,
   which may come at any address. */
template <typename State>
State *StateIn(void *workArea) {
  uintptr_t address = ((uintptr_t)workArea + 7) & ~(uintptr_t)7;
  return (State *)address;
}

/* ---- Runs of eight CMP_BINARY literals: 72 bits, flag 0 and the byte
   of each, nine whole bytes. The seven bytes of the first 63 bits move
   between places 8i and 9i in three steps of 4, 2 and 1 bits, each step
   moving the bytes whose number has that bit; no two bytes meet on the
   way. The eighth byte is the 9th byte of the run. */

struct SpreadSteps {
  uint64_t masks[3];  // the bytes that move, where they are before the step
};
constexpr int kSpreadShifts[3] = {4, 2, 1};

constexpr SpreadSteps BuildSpreadSteps() {
  SpreadSteps steps{};
  int place[7] = {0, 8, 16, 24, 32, 40, 48};
  for (int step = 0; step < 3; ++step) {
    for (int i = 0; i < 7; ++i)
      if (i & kSpreadShifts[step]) {
        steps.masks[step] |= UINT64_C(0xFF) << place[i];
        place[i] += kSpreadShifts[step];
      }
  }
  return steps;
}
/* The same steps backwards, from places 9i to 8i. */
constexpr SpreadSteps BuildGatherSteps() {
  SpreadSteps steps{};
  int place[7] = {0, 9, 18, 27, 36, 45, 54};
  for (int step = 2; step >= 0; --step) {
    for (int i = 0; i < 7; ++i)
      if (i & kSpreadShifts[step]) {
        steps.masks[2 - step] |= UINT64_C(0xFF) << place[i];
        place[i] -= kSpreadShifts[step];
      }
  }
  return steps;
}
constexpr SpreadSteps kSpreadSteps = BuildSpreadSteps();
constexpr SpreadSteps kGatherSteps = BuildGatherSteps();

/* The flags of a run of eight, bits 0, 9, .. 63. */
constexpr uint64_t kRunFlags = UINT64_C(0x8040201008040201);

/* Bytes 0..6 of `bytes` at places 9i (byte 7 is ignored). */
inline uint64_t SpreadSeven(uint64_t bytes) {
  uint64_t x = bytes & UINT64_C(0x00FFFFFFFFFFFFFF);
  for (int step = 0; step < 3; ++step) {
    const uint64_t m = kSpreadSteps.masks[step];
    x = (x & ~m) | ((x & m) << kSpreadShifts[step]);
  }
  return x;
}

/* Bytes at places 9i, i = 0..6, with 0 bits between them, at places 8i. */
inline uint64_t GatherSeven(uint64_t spread) {
  uint64_t x = spread;
  for (int step = 0; step < 3; ++step) {
    const uint64_t m = kGatherSteps.masks[step];
    x = (x & ~m) | ((x & m) >> kSpreadShifts[2 - step]);
  }
  return x;
}

/* ---- Decoding tables, built from the code words at compile time. An
   index is the next bits of the stream, first bit lowest; every index
   whose low bits are a word maps to that word's symbol. */

struct DecodeEntry {
  uint8_t symbol;
  uint8_t length;
};

template <int Bits>
struct alignas(64) DecodeTable {
  DecodeEntry entries[1 << Bits];
};

template <int Bits, int N>
constexpr DecodeTable<Bits> BuildDecodeTable(const WordTable<N> &words) {
  DecodeTable<Bits> table{};
  for (int symbol = 0; symbol < N; ++symbol) {
    const Word word = words.words[symbol];
    for (int high = 0; high < (1 << (Bits - word.length)); ++high)
      table.entries[word.bits | (high << word.length)] = DecodeEntry{(uint8_t)symbol, word.length};
  }
  return table;
}

constexpr DecodeTable<7> kLengthDecode = BuildDecodeTable<7>(kLengthWords);
constexpr DecodeTable<8> kDistanceDecode = BuildDecodeTable<8>(kDistanceWords);
constexpr DecodeTable<13> kLiteralDecode = BuildDecodeTable<13>(kLiteralWords);

/* The literal table as the expander reads it: each length counts the flag
   before the word too, which saves an addition on the way to the next
   item. */
constexpr DecodeTable<13> BuildFlaggedLiterals() {
  DecodeTable<13> table = kLiteralDecode;
  for (DecodeEntry &e : table.entries) ++e.length;
  return table;
}

constexpr DecodeTable<13> kFlaggedLiterals = BuildFlaggedLiterals();

/* A round of CMP_ASCII literals from the 12 bits after a literal's flag:
   in the low byte the literal, in the next one a second literal where its
   flag and word lie in those bits too (a pair; text is mostly letters with
   short words), else anything; then the literals taken (1 or 2, bits
   16-17), kSecondOfTwins (bit 18) and the bits taken with the flags (the
   high byte). A word of 13 bits does not fit the index: its entry holds
   both words of 13 bits that begin with those 12 (siblings in a complete
   code), the first in the low byte and the second in the next, and has
   kSecondOfTwins set; the 13th bit then picks one, by shifting the entry
   down a byte where it is 1. One 4-byte look-up a round; the index has
   12 bits so that the table, 16 KiB, leaves room in the first-level cache
   for the item table. */
constexpr uint32_t kSecondOfTwins = UINT32_C(1) << 18;

struct alignas(64) LiteralRoundTable {
  uint32_t entries[1 << 12];
};

constexpr LiteralRoundTable BuildLiteralRounds() {
  LiteralRoundTable table{};
  for (int index = 0; index < (1 << 12); ++index) {
    const DecodeEntry first = kLiteralDecode.entries[index];
    if (first.length > 12) {
      const DecodeEntry twin = kLiteralDecode.entries[index | 1 << 12];
      table.entries[index] = first.symbol | (uint32_t)twin.symbol << 8 | UINT32_C(1) << 16 |
                             kSecondOfTwins | (uint32_t)(1 + first.length) << 24;
      continue;
    }
    uint32_t second = 0, count = 1, used = 1 + first.length;
    const int rest = index >> first.length;
    const int left = 12 - first.length;
    if (left >= 1 && !(rest & 1)) {
      /* A prefix code: a word no longer than the bits in hand is decided
         by them alone, whatever follows. */
      const DecodeEntry next = kLiteralDecode.entries[rest >> 1];
      if (1 + next.length <= left) {
        second = next.symbol;
        count = 2;
        used += 1 + next.length;
      }
    }
    table.entries[index] = first.symbol | second << 8 | count << 16 | used << 24;
  }
  return table;
}

constexpr LiteralRoundTable kLiteralRounds = BuildLiteralRounds();

constexpr bool WordsOf13BitsAreTwins() {
  for (int index = 0; index < (1 << 12); ++index)
    if (kLiteralDecode.entries[index].length > 12 &&
        kLiteralDecode.entries[index | 1 << 12].length != 13)
      return false;
  return true;
}
static_assert(WordsOf13BitsAreTwins(), "a word of 13 bits has a twin");

/* The literal whose flag is bit 0 of `bits`. An entry takes 2 bytes, so
   the bits after the flag, masked in place, are its offset: no shift on
   the way from one literal to the next. */
inline DecodeEntry FlaggedLiteral(uint64_t bits) {
  static_assert(sizeof(DecodeEntry) == 2, "literal entries of 2 bytes");
  DecodeEntry e;
  memcpy(&e, (const uint8_t *)kFlaggedLiterals.entries + (bits & 0x3FFE), sizeof e);
  return e;
}

/* The first look-up of a repetition, for the next kItemBits bits of the
   stream, flag included: flag, length word and extra bits at once, the
   length in `first` and their bits in `bits`; where the distance word fits
   in the index as well, its high part in `second`, kWholeRepetition in the
   low 2 bits of `count` and the bits of all three fields in its high 6
   bits (WholeRepetitionBits), so that the repetition takes one look-up
   where it took two, each waiting for the one before it (most
   repetitions of text and code are short and fit). Rows whose fields are
   longer (lengths above 71, and the end code) are all 0 and are decoded
   field by field, and so are the entries of a literal's flag: literals
   take kLiteralRounds. Of 12 bits, as kLiteralRounds, so that the two
   tables share the first-level cache. */
constexpr int kItemBits = 12;
constexpr uint32_t kItemMask = (1u << kItemBits) - 1;
constexpr uint8_t kWholeRepetition = 3;

struct ItemCode {
  uint8_t first;
  uint8_t second;
  uint8_t count;
  uint8_t bits;
};

inline int WholeRepetitionBits(const ItemCode &code) {
  return code.count >> 2;
}
inline bool IsWholeRepetition(const ItemCode &code) {
  return (code.count & 3) == kWholeRepetition;
}

struct alignas(64) ItemCodeTable {
  ItemCode entries[1 << kItemBits];
};

constexpr ItemCodeTable BuildItemCodes() {
  ItemCodeTable table{};
  for (int row = 0; row < 16; ++row) {
    const Word word = kLengthWords.words[row];
    const int taken = 1 + word.length + kLengthExtraBits[row];
    if (taken > kItemBits) continue;
    const int length = kLengthBase[row] + 2;
    for (int extra = 0; extra < (1 << kLengthExtraBits[row]); ++extra)
      for (int high = 0; high < (1 << (kItemBits - taken)); ++high) {
        const DecodeEntry distanceWord = kDistanceDecode.entries[high & 0xFF];
        const bool whole = distanceWord.length <= kItemBits - taken;
        table.entries[1 | word.bits << 1 | extra << (1 + word.length) | high << taken] = ItemCode{
            (uint8_t)(length + extra), whole ? distanceWord.symbol : (uint8_t)0,
            whole ? (uint8_t)(kWholeRepetition | (taken + distanceWord.length) << 2) : (uint8_t)0,
            (uint8_t)taken};
      }
  }
  return table;
}

constexpr ItemCodeTable kItemCodes = BuildItemCodes();

/* ---- Expanding */

/* CMP_BINARY literals taken at once: their flags, 9 bits apart, all lie
   within the 56 bits of a topped-up reserve. */
constexpr int kBinaryLiteralRun = 6;
constexpr uint64_t BinaryLiteralFlags() {
  uint64_t flags = 0;
  for (int i = 0; i < kBinaryLiteralRun; ++i) flags |= UINT64_C(1) << (9 * i);
  return flags;
}
constexpr uint64_t kBinaryLiteralFlags = BinaryLiteralFlags();

constexpr int kReadRequest = 2048;
constexpr int kWritePiece = 4096;
constexpr int kHistory = 4096;
/* The longest item: flag, length word, extra bits, distance word, low
   bits. With this many bits in hand plus the 8 of look-ahead, every field
   of the next item is taken without asking. */
constexpr int kLongestItemBits = 1 + 7 + 8 + 8 + 6;
constexpr int kSureBits = kLongestItemBits + 8;
/* Bits an item's first look-ups take: flag and the longest literal word. */
constexpr int kAheadBits = 14;
/* CMP_ASCII literals taken per top-up: up to two rounds of one or two. */
constexpr int kAsciiRounds = 2;

/* Input a buffer of long literals is decoded in lanes down to: what is
   left is too little for a pass, and goes in front of the next request
   instead of through the plain loop. */
constexpr int kLongLiteralInput = 296;
/* The room in front of a request for the unread bytes of the last one:
   fewer than 8 for the plain loops, fewer than kLongLiteralInput after a
   pass in lanes. */
constexpr int kKeptInFront = kLongLiteralInput;
/* Requests of kReadRequest bytes a buffer of long literals is filled with
   at once: a pass in lanes costs less per byte the longer its spans are
   (its set-up, the lanes' overlaps and meetings are the same for any
   length); two make CMP_ASCII of compressed data expand 13 % faster than
   one. */
constexpr int kLongLiteralRequests = 2;
/* Repetitions that fit the item table per one that does not, below which
   a buffer's repetitions are no longer taken from their entries alone. */
constexpr int kSplitRepetitionShare = 6;

struct Expander {
  uint8_t input[kKeptInFront + kLongLiteralRequests * kReadRequest];
  /* The last kHistory bytes of output (zero before the first one), then
     the piece being filled; a repetition may run past it by up to 518
     bytes and a copy writes up to 31 bytes further. */
  uint8_t output[kHistory + kWritePiece + kMaxLength + 32];
};

static_assert(sizeof(Expander) + 7 <= UNPACK_WORK_AREA_SIZE, "expander work area");

/* How decoding ended: at the end code, at the end of the input between two
   items, or at the end of the input inside a distance. */
enum class Stop { kNone, kEndCode, kEnd, kDistance };

struct ExpandRun {
  uint64_t bits;  // unread bits, first in the lowest place
  int bitCount;
  const uint8_t *next;  // next unread byte of the input buffer
  const uint8_t *end;
  /* The first byte of the buffer that still holds the stream: those before
     it, whose bits may be in hand, were overwritten by the last request. */
  const uint8_t *start;
  uint8_t *out;
  int literalMode;
  int k;
  /* The last buffer took kLongLiteralBits or more per output byte. */
  bool longLiterals;
  /* Repetitions are taken from their item table entry where they fit:
     in the last buffer, fewer than one in kSplitRepetitionShare + 1 did
     not. */
  bool wholeRepetitions;
  /* Repetitions that did not fit and that fit, since the caller last
     cleared them. */
  long splitRepetitions;
  long fitRepetitions;
  /* The reader has not said 0 yet. */
  bool moreInput;
  /* Every buffer item by item (DecodePlain), the reference for the
     decoders that take many at once. */
  bool plain;
  /* Where full pieces go: the expander's output (history, then the
     piece), the caller's writer and its context. */
  uint8_t *window;
  PackWriter writer;
  void *context;
  long written;  // bytes in the pieces written so far
};

/* The piece is full: it goes to the writer, and the last kHistory bytes
   with what ran past the piece move to the front. */
inline void WritePiece(ExpandRun &r) {
  r.writer(r.window + kHistory, kWritePiece, r.context);
  memmove(r.window, r.window + kWritePiece, (size_t)(r.out - r.window - kWritePiece));
  r.out -= kWritePiece;
  r.written += kWritePiece;
}

inline void Consume(ExpandRun &r, int n) {
  r.bits >>= n;
  r.bitCount -= n;
}

/* The low n bytes of a word, n = 0..8. */
constexpr uint64_t LowBytesMask(int n) {
  return n >= 8 ? ~UINT64_C(0) : (UINT64_C(1) << (8 * n)) - 1;
}
constexpr uint64_t kLowBytes[9] = {LowBytesMask(0), LowBytesMask(1), LowBytesMask(2),
                                   LowBytesMask(3), LowBytesMask(4), LowBytesMask(5),
                                   LowBytesMask(6), LowBytesMask(7), LowBytesMask(8)};

/* Short periods: the first 8 bytes of a repetition at distance d < 8 are
   its d bytes behind it times spread; that pattern may then be stored
   every stride bytes (the multiple of d nearest below 8). */
struct ShortPeriod {
  uint64_t spread;
  int stride;
};

constexpr ShortPeriod ShortPeriodOf(int d) {
  ShortPeriod p{0, 8 / d * d};
  for (int at = 0; at < 8; at += d) p.spread |= UINT64_C(1) << (8 * at);
  return p;
}

// clang-format off
constexpr ShortPeriod kShortPeriods[8] = {{0, 8},            ShortPeriodOf(1), ShortPeriodOf(2),
                                          ShortPeriodOf(3), ShortPeriodOf(4), ShortPeriodOf(5),
                                          ShortPeriodOf(6), ShortPeriodOf(7)};
// clang-format on

/* Copies a repetition; its source may overlap what it produces. Writes
   up to 31 bytes past the repetition, into the output's slack. Most
   repetitions are short and near, so their bytes are built from loads
   of what lay before them: a load of bytes the copy itself has just
   stored would wait for those stores. The first 32 bytes go out whatever
   the length: a test of it would follow no pattern. */
inline uint8_t *CopyRepetition(uint8_t *out, int length, int distance) {
  uint8_t *const end = out + length;
  const uint8_t *source = out - distance;
  if (distance >= 8) {
    /* The second 8 bytes: those still behind the repetition, the rest
       from the first 8 once more. */
    const uint64_t first = LoadLittle64(source);
    const uint64_t behind = LoadLittle64(source + 8);
    const int before = distance < 16 ? distance - 8 : 8;
    const uint64_t keep = kLowBytes[before];
    const uint64_t second = (behind & keep) | ((first << ((8 * before) & 63)) & ~keep);
    StoreLittle64(out, first);
    StoreLittle64(out + 8, second);
    memcpy(out + 16, source + 16, 8);
    memcpy(out + 24, source + 24, 8);
    if (length > 32) {
      out += 32;
      source += 32;
      if (distance >= 16) {
        for (; out < end; out += 16, source += 16) memcpy(out, source, 16);
      } else {
        for (; out < end; out += 8, source += 8) memcpy(out, source, 8);
      }
    }
    return end;
  }
  const ShortPeriod period = kShortPeriods[distance];
  const uint64_t pattern = (LoadLittle64(source) & kLowBytes[distance]) * period.spread;
  const int stride = period.stride;
  StoreLittle64(out, pattern);
  StoreLittle64(out + stride, pattern);
  StoreLittle64(out + 2 * stride, pattern);
  for (out += 3 * stride; out < end; out += stride) StoreLittle64(out, pattern);
  return end;
}

/* Assures at least 56 bits in the reserve, the bit accumulator (56 to
   63), with one 8-byte load and no branch on how many bytes it takes. The
   buffer must hold the 8 bytes at `next`, and bitCount be at most 63
   before; after it, `next` is the first byte whose bits are not counted
   (its low bits may already lie above them: they are ORed in again). */
inline void TopUp(uint64_t &bits, int &bitCount, const uint8_t *&next) {
  bits |= LoadLittle64(next) << bitCount;
  next += (63 - bitCount) >> 3;
  bitCount |= 56;
}

/* The literal whose flag is bit 0 of `bits`, which holds its 14 bits or
   more (zeros past the input): its byte and its bits, flag included. */
inline DecodeEntry LiteralAt(uint64_t bits, int literalMode) {
  if (literalMode == CMP_BINARY) return DecodeEntry{(uint8_t)(bits >> 1), 9};
  return FlaggedLiteral(bits);
}

/* The fields of a repetition or of the end code: `bits` counts all of its
   bits, flag included, and lengthBits those of its flag, length word and
   extra bits. */
struct RepetitionFields {
  int length;
  int distance;
  int lengthBits;
  int bits;
  bool end;
};

/* The repetition or end code whose flag is bit 0 of `bits`, which holds
   its kLongestItemBits or more (zeros past the input), shifted out of
   `bits` as its fields are taken. `code` is its entry in kItemCodes,
   looked up by the caller, who may do so before the top-up.
   TakeWholeRepetition is for an entry that holds all its fields. */
inline RepetitionFields TakeWholeRepetition(const ItemCode &code, uint64_t &bits, int k) {
  RepetitionFields f;
  const int j = code.first == 2 ? 2 : k;
  const int used = WholeRepetitionBits(code);
  f.length = code.first;
  f.distance = (code.second << j) + (int)((bits >> used) & ((1u << j) - 1)) + 1;
  f.lengthBits = code.bits;
  f.bits = used + j;
  f.end = false;
  bits >>= f.bits;
  return f;
}

/* Any entry: the length from it where the length's fields fit the index,
   else field by field, the end code among those, which returns with
   them alone; then the distance word. */
inline RepetitionFields TakeSplitRepetition(const ItemCode &code, uint64_t &bits, int k) {
  RepetitionFields f;
  f.length = code.first;
  f.lengthBits = code.bits;
  f.end = false;
  if (f.lengthBits != 0) {
    bits >>= f.lengthBits;
  } else {
    const DecodeEntry lengthWord = kLengthDecode.entries[(bits >> 1) & 0x7F];
    const int row = lengthWord.symbol;
    const int extraBits = kLengthExtraBits[row];
    bits >>= 1 + lengthWord.length;
    const int extra = (int)(bits & ((1u << extraBits) - 1));
    bits >>= extraBits;
    f.lengthBits = 1 + lengthWord.length + extraBits;
    if (row == 15 && extra == kEndExtra) {
      f.distance = 0;
      f.bits = f.lengthBits;
      f.end = true;
      return f;
    }
    f.length = kLengthBase[row] + extra + 2;
  }
  const DecodeEntry distanceWord = kDistanceDecode.entries[bits & 0xFF];
  const int j = f.length == 2 ? 2 : k;
  f.distance =
      (distanceWord.symbol << j) + (int)((bits >> distanceWord.length) & ((1u << j) - 1)) + 1;
  bits >>= distanceWord.length + j;
  f.bits = f.lengthBits + distanceWord.length + j;
  return f;
}

/* The same where nothing was looked up before and `bits` is kept. */
inline RepetitionFields RepetitionAt(uint64_t bits, int k) {
  const ItemCode code = kItemCodes.entries[bits & kItemMask];
  return IsWholeRepetition(code) ? TakeWholeRepetition(code, bits, k)
                                 : TakeSplitRepetition(code, bits, k);
}

/* One item with at least kLongestItemBits bits in hand, all of which are
   known to be followed by 8 more. Returns false at the end code. */
inline bool DecodeItem(ExpandRun &r) {
  if (!(r.bits & 1)) {
    const DecodeEntry e = LiteralAt(r.bits, r.literalMode);
    *r.out++ = e.symbol;
    Consume(r, e.length);
    return true;
  }
  const RepetitionFields f = RepetitionAt(r.bits, r.k);
  Consume(r, f.bits);
  if (f.end) return false;
  r.out = CopyRepetition(r.out, f.length, f.distance);
  return true;
}

/* A round of one or two CMP_ASCII literals from `in`, the reserve or what
   it held before the top-up, whose bit 0 is a literal's flag; it counts
   only where `literal` is all ones. The second byte lands in the slack
   when it does not count. Needs kAheadBits in hand. */
inline void LiteralRound(uint64_t in, uint32_t literal, uint64_t &bits, int &bitCount,
                         uint8_t *&out) {
  uint32_t entry;
  memcpy(&entry, (const uint8_t *)kLiteralRounds.entries + (in & 0x1FFE) * 2, sizeof entry);
  const uint32_t twin = (uint32_t)(in >> 13) & (entry & kSecondOfTwins) >> 18;
  const uint32_t bytes = entry >> (8 * twin);
  out[0] = (uint8_t)bytes;
  out[1] = (uint8_t)(bytes >> 8);
  const int used = (int)(entry >> 24 & literal);
  out += entry >> 16 & 3 & literal;
  bits >>= used;
  bitCount -= used;
}

/* Items while 8 more bytes of input are in the buffer and the piece has
   room. TopUp before every item leaves at least 56 bits in the reserve,
   each followed by at least the 8 of the byte still in the buffer: any
   item may be taken whole.
   Returns false at the end code. With Whole, a repetition whose fields
   all lie in the item table's index is taken from its entry alone; that
   saves a look-up, but where many repetitions do not fit (long ones, far
   ones: a tar of headers), the branch between the two kinds costs more
   than it saves, so the caller chooses by the last buffer's count.
   Literals and repetitions take a branch each rather than one path of
   masks: that path would make every item wait for both kinds' look-ups. */
template <int LiteralMode, bool Whole>
KOLV_NOINLINE bool DecodeManyAs(ExpandRun &r, const uint8_t *pieceEnd) {
  uint64_t bits = r.bits;
  int bitCount = r.bitCount;
  const uint8_t *next = r.next;
  uint8_t *out = r.out;
  const int k = r.k;
  const uint8_t *const lastLoad = r.end - 8;
  /* The last place a run of eight literals is read from: its 9 bytes and
     the 8 after them, which the reserve is loaded from when it ends. */
  const uint8_t *const lastRun = r.end - 17;
  bool more = true;
  int split = 0;
  int fit = 0;
  /* The first look-ups of an item use the bits in hand before the top-up,
     so that they need not wait for its load: an item takes at most 30 of
     the 56, two CMP_ASCII rounds at most 28, a repetition of the item
     table and the round after it 32, which leaves kAheadBits. A
     run of CMP_BINARY literals may leave fewer; only the flag after it is
     taken early then, its repetition's fields from the topped-up bits. */
  if (next <= lastLoad && bitCount < kAheadBits) TopUp(bits, bitCount, next);
  while (next <= lastLoad && out < pieceEnd) {
    const uint64_t ahead = bits;
    TopUp(bits, bitCount, next);
    if (!(ahead & 1)) {
      if (LiteralMode == CMP_BINARY) {
        /* Up to six literals without a branch: they run to the first
           flag of 1 among the flags 9 bits apart (a stop bit past the
           sixth), and bytes that do not count land in the slack. */
        const uint64_t flags = (bits & kBinaryLiteralFlags) | UINT64_C(1)
                                                                  << (9 * kBinaryLiteralRun);
        const int count = __builtin_ctzll(flags) / 9;
        for (int i = 0; i < kBinaryLiteralRun; ++i) out[i] = (uint8_t)(bits >> (1 + 9 * i));
        out += count;
        bits >>= 9 * count;
        bitCount -= 9 * count;
        /* Six in a row: mostly a stretch of literals (data that did not
           compress), read on from the buffer eight at a time, nine whole
           bytes each, while none of their flags is 1. A run's place in
           the buffer moves by whole bytes, so no step waits for the one
           before it. Its bytes must still be in the buffer (after a
           refill those of the bits in hand may not be). */
        const uint8_t *at = next - ((bitCount + 7) >> 3);
        if (count == kBinaryLiteralRun && at >= r.start && at <= lastRun) {
          const int shift = (0 - bitCount) & 7;
          const uint8_t *const from = at;
          while (at <= lastRun && out < pieceEnd) {
            const uint64_t low = LoadLittle64(at), high = LoadLittle64(at + 8);
            const uint64_t run = (low >> shift) | ((high << 1) << (63 - shift));
            if (run & kRunFlags) break;
            StoreLittle64(out, GatherSeven(run >> 1) | (high >> shift) << 56);
            out += 8;
            at += 9;
          }
          if (at != from) {
            bits = LoadLittle64(at) >> shift;
            bitCount = 56 - shift;
            next = at + 7;
          }
        }
      } else {
        /* Two rounds, the second only where its flag says literal; each
           takes a pair or one literal by one look-up, without a branch:
           text has mostly short words, other data mostly long ones, and
           mixes of both. Bytes above 0x7F have words of 12 and 13 bits, so
           data of such bytes takes one dependent look-up per literal here;
           buffers of them go to DecodeLongLiterals instead. The second
           round waits for the first to say where it starts: looking it up
           at every place it may start costs more than the wait. */
        for (int round = 0; round < kAsciiRounds; ++round)
          LiteralRound(round == 0 ? ahead : bits,
                       round == 0 ? ~UINT32_C(0) : 0 - (uint32_t)(~bits & 1), bits, bitCount, out);
      }
      continue;
    }
    /* A copy of the entry straight from the table: its four fields are
       then four loads side by side, none behind the test of another. */
    const ItemCode code =
        kItemCodes.entries[(LiteralMode == CMP_BINARY ? bits : ahead) & kItemMask];
    if (Whole && KOLV_LIKELY(IsWholeRepetition(code))) {
      const RepetitionFields f = TakeWholeRepetition(code, bits, k);
      bitCount -= f.bits;
      out = CopyRepetition(out, f.length, f.distance);
      ++fit;
      /* In CMP_ASCII, a round of literals after it is taken here without
         a branch, and counts only where the next flag says literal: most
         repetitions are followed by one (3 in 5 in executables), and the
         branch between the kinds at the top of the loop, which follows no
         pattern there, is then taken once for both. */
      if (LiteralMode == CMP_ASCII)
        LiteralRound(bits, 0 - (uint32_t)(~bits & 1), bits, bitCount, out);
      continue;
    }
    if (code.bits != 0) {
      fit += IsWholeRepetition(code);
      split += !IsWholeRepetition(code);
    }
    const RepetitionFields f = TakeSplitRepetition(code, bits, k);
    bitCount -= f.bits;
    if (f.end) {
      more = false;
      break;
    }
    out = CopyRepetition(out, f.length, f.distance);
  }
  r.bits = bits;
  r.bitCount = bitCount;
  r.next = next;
  r.out = out;
  r.splitRepetitions += split;
  r.fitRepetitions += fit;
  return more;
}

template <int LiteralMode>
inline bool DecodeMany(ExpandRun &r, const uint8_t *pieceEnd) {
  return r.wholeRepetitions ? DecodeManyAs<LiteralMode, true>(r, pieceEnd)
                            : DecodeManyAs<LiteralMode, false>(r, pieceEnd);
}

/* Items one at a time while 8 more bytes of input are in the buffer and
   the piece has room: what every faster decoder must give. */
KOLV_NOINLINE bool DecodePlain(ExpandRun &r, const uint8_t *pieceEnd) {
  const uint8_t *const lastLoad = r.end - 8;
  while (r.next <= lastLoad && r.out < pieceEnd) {
    TopUp(r.bits, r.bitCount, r.next);
    if (!DecodeItem(r)) return false;
  }
  return true;
}

/* ---- Long literals, decoded at several places of the input at once

   In CMP_ASCII, bytes above 0x7F have words of 12 and 13 bits, so data of
   such bytes takes one look-up per literal, each waiting for the one
   before it: a chain of dependent loads, about half the speed 2x inflate
   needs. But the words form a prefix code, so a decoding begun at any bit
   soon falls in step with the true items, and from the first place where
   it and a true decoding both see an item start, the two are the same.
   So the bits of an input buffer are cut into kLanes spans that are
   decoded at once, in one loop: each lane keeps its literals and where
   each item starts. A lane goes on a little way into the next lane's
   span, and the next lane counts from the first item start the two share
   (the first lane starts at a true item). The counted literals are then
   copied out in order, with the repetitions between them. Where two lanes
   meet nowhere in the overlap (about 1 % of the boundaries), the next
   pass starts where the last counted lane ended. The lanes' notes (about
   17 KiB) are on the stack for one pass: a fixed size, whatever the data,
   which the work area need not hold. The lanes wait on their chains of
   look-ups, not on the instruction stream: four keep enough chains in
   flight, and more would only shorten the spans beside the same overlaps.
   A lane reads its bits afresh at its position for each step: a reader of
   its own per lane, topped up as the plain loop's is, would not fit the
   registers. */
constexpr int kLanes = 4;
/* Items a lane notes: a span of a full buffer's bits at kLongLiteralBits
   an item. A lane of shorter items stops short of its goal, and the next
   pass starts there. */
constexpr int kLaneItems = 880;
/* Bits a lane's decoding goes on into the next lane's span: enough that
   two lanes mostly meet in it. */
constexpr int kLaneOverlap = 256;
/* A pass is not worth its set-up for spans shorter than this. */
constexpr int kShortestSpan = 2 * kLaneOverlap;
/* Bits the lanes stay before the last 8 bytes of the buffer: a lane looks
   at its goal before each step of kLaneStep items (up to 30 bits each),
   and loads 8 bytes from the byte of its position. */
constexpr int kLaneReadMargin = 4 * 30 + 8;
/* Bits per output byte from which a stream is decoded in lanes: long
   literals take 13 or 14 with the flag, text and code 2 to 5. */
constexpr int kLongLiteralBits = 10;
/* In a lane's list of repetitions: the item is the end code. */
constexpr uint16_t kLaneEnd = 0x8000;

struct Lanes {
  uint8_t literals[kLanes][kLaneItems];
  /* Where each item starts, in bits from the pass's base; after the last
     item, where the lane stopped. */
  uint16_t starts[kLanes][kLaneItems + 1];
  /* The items that are repetitions or the end code, in order. */
  uint16_t repetitions[kLanes][kLaneItems];
  int repetitionCount[kLanes];
};

static_assert(sizeof(Lanes) <= 18 * 1024, "the lanes' notes on the stack");
static_assert(8 * (kKeptInFront + kLongLiteralRequests * kReadRequest) + kLaneReadMargin < 65536,
              "a place in the buffer fits a start");
static_assert(kLaneItems * kLongLiteralBits * kLanes >=
                  8 * (kKeptInFront + kLongLiteralRequests * kReadRequest),
              "a lane's notes hold its span");
static_assert(kShortestSpan > 0 && kLaneItems < kLaneEnd,
              "every pass moves on; items and the end mark");

/* The next 57 bits or more at bit `position` from `base`. */
inline uint64_t BitsAt(const uint8_t *base, int position) {
  return LoadLittle64(base + (position >> 3)) >> (position & 7);
}

/* One item of lane `i`, number `n`, with at least 14 bits in hand. */
inline void LaneItem(Lanes &lanes, int i, int n, uint64_t &bits, int &position, const uint8_t *base,
                     int k) {
  lanes.starts[i][n] = (uint16_t)position;
  if (KOLV_LIKELY(!(bits & 1))) {
    const DecodeEntry e = LiteralAt(bits, CMP_ASCII);
    lanes.literals[i][n] = e.symbol;
    bits >>= e.length;
    position += e.length;
    return;
  }
  const RepetitionFields f = RepetitionAt(BitsAt(base, position), k);
  lanes.repetitions[i][lanes.repetitionCount[i]++] = (uint16_t)(n | (f.end ? kLaneEnd : 0));
  position += f.bits;
  bits = BitsAt(base, position);
}

/* Items a lane takes per load: four literals of up to 14 bits fit in the
   57 bits of one. */
constexpr int kLaneStep = 4;

inline void LaneStep(Lanes &lanes, int i, int n, int &position, const uint8_t *base, int k) {
  uint64_t bits = BitsAt(base, position);
  for (int j = 0; j < kLaneStep; ++j) LaneItem(lanes, i, n + j, bits, position, base, k);
}

/* The reader at bit `position` from `base`. */
inline void ReadFrom(ExpandRun &r, const uint8_t *base, int position) {
  const uint8_t *at = base + (position >> 3);
  r.bits = LoadLittle64(at) >> (position & 7);
  r.bitCount = 56 - (position & 7);
  r.next = at + 7;
}

enum class Pass { kDone, kEndCode, kTooShort };

/* One pass over what is left of the buffer; pieces that fill up on the
   way are written. Needs the bytes of the bits in hand in this buffer. */
Pass LanePass(ExpandRun &r, const uint8_t *pieceEnd) {
  const uint8_t *const base = r.next - 8;
  const int first = 64 - r.bitCount;
  const int k = r.k;
  int total = 8 * (int)(r.end - 8 - base) - kLaneReadMargin - first;
  /* Every lane but the last goes kLaneOverlap bits past its span, so the
     last one's span is that much longer: the lanes reach their goals
     together. */
  const int span = (total - kLaneOverlap) / kLanes;
  if (span < kShortestSpan) return Pass::kTooShort;

  int start[kLanes + 1], goal[kLanes];
  for (int i = 0; i < kLanes; ++i) start[i] = first + i * span;
  start[kLanes] = first + total;
  for (int i = 0; i < kLanes; ++i)
    goal[i] = i + 1 < kLanes ? start[i + 1] + kLaneOverlap : start[kLanes];

  Lanes lanes;
  int ends[kLanes];
  for (int i = 0; i < kLanes; ++i) {
    lanes.repetitionCount[i] = 0;
    ends[i] = start[i];
  }
  int n = 0;
  for (;;) {
    /* On while a lane is short of its goal: one that is past it decodes
       on, for nothing, as cheaply as the others, until the last lane has
       reached the end of the pass's bits, which no lane may pass. */
    bool short_ = false, inside = n <= kLaneItems - kLaneStep;
#pragma GCC unroll 16
    for (int i = 0; i < kLanes; ++i) {
      short_ |= ends[i] < goal[i];
      inside &= ends[i] < start[kLanes];
    }
    if (!(short_ && inside)) break;
    /* Item by item across the lanes, so that the lanes' chains of
       look-ups lie side by side in the instruction stream. */
    uint64_t bits[kLanes];
#pragma GCC unroll 16
    for (int i = 0; i < kLanes; ++i) bits[i] = BitsAt(base, ends[i]);
#pragma GCC unroll 4
    for (int j = 0; j < kLaneStep; ++j)
#pragma GCC unroll 16
      for (int i = 0; i < kLanes; ++i) LaneItem(lanes, i, n + j, bits[i], ends[i], base, k);
    n += kLaneStep;
  }
  int counts[kLanes];
  for (int i = 0; i < kLanes; ++i) {
    int m = n;
    for (; m <= kLaneItems - kLaneStep && ends[i] < goal[i]; m += kLaneStep)
      LaneStep(lanes, i, m, ends[i], base, k);
    counts[i] = m;
    lanes.starts[i][m] = (uint16_t)ends[i];
  }

  /* Output from the counted items, lane by lane. */
  uint8_t *out = r.out;
  int lane = 0, from = 0;
  for (;;) {
    const uint16_t *mine = lanes.starts[lane];
    int to = counts[lane];
    int nextFrom = -1;
    if (lane + 1 < kLanes) {
      /* The first item start this lane and the next one share. */
      const uint16_t *theirs = lanes.starts[lane + 1];
      const int theirCount = counts[lane + 1];
      int low = from, high = to;
      while (low < high) {
        const int middle = (low + high) / 2;
        if (mine[middle] < start[lane + 1]) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      int a = low, b = 0;
      /* Whichever is behind steps on, without a branch: which one it is
         follows no pattern. */
      while (a <= to && b < theirCount) {
        const int x = mine[a], y = theirs[b];
        if (x == y) {
          nextFrom = b;
          to = a;
          break;
        }
        a += x < y;
        b += x > y;
      }
    }
    const uint16_t *marks = lanes.repetitions[lane];
    const int markCount = lanes.repetitionCount[lane];
    int mark = 0;
    while (mark < markCount && (marks[mark] & ~kLaneEnd) < from) ++mark;
    const uint8_t *literals = lanes.literals[lane];
    int at = from;
    for (;;) {
      const int item = mark < markCount ? marks[mark] & ~kLaneEnd : kLaneItems;
      const int stop = item < to ? item : to;
      const int left = (int)(pieceEnd - out);
      if (stop - at >= left) {
        /* The piece fills up on the way: it is written, and the pass goes
           on into the next one. */
        if (left > 0) {
          memcpy(out, literals + at, (size_t)left);
          out += left;
          at += left;
        }
        r.out = out;
        WritePiece(r);
        out = r.out;
        continue;
      }
      memcpy(out, literals + at, (size_t)(stop - at));
      out += stop - at;
      at = stop;
      if (at == to) break;
      if (marks[mark] & kLaneEnd) {
        r.out = out;
        return Pass::kEndCode;
      }
      const RepetitionFields f = RepetitionAt(BitsAt(base, mine[at]), k);
      out = CopyRepetition(out, f.length, f.distance);
      ++at;
      ++mark;
    }
    if (nextFrom < 0) {
      r.out = out;
      ReadFrom(r, base, mine[to]);
      return Pass::kDone;
    }
    ++lane;
    from = nextFrom;
  }
}

/* DecodeMany for CMP_ASCII input of long literals: passes in lanes while
   the buffer holds enough for one; the rest waits for the next request,
   or at the end of the input goes through the plain loop. */
KOLV_NOINLINE bool DecodeLongLiterals(ExpandRun &r, const uint8_t *pieceEnd) {
  const uint8_t *const lastLoad = r.end - 8;
  /* A pass reads the bits in hand again from the buffer. */
  while (r.next - 8 < r.start) {
    if (r.next > lastLoad || r.out >= pieceEnd) return DecodeMany<CMP_ASCII>(r, pieceEnd);
    TopUp(r.bits, r.bitCount, r.next);
    if (!DecodeItem(r)) return false;
  }
  for (;;) {
    const Pass pass = LanePass(r, pieceEnd);
    if (pass == Pass::kEndCode) return false;
    if (pass == Pass::kTooShort) break;
  }
  if (r.moreInput && r.end - r.next < kLongLiteralInput) return true;
  return DecodeMany<CMP_ASCII>(r, pieceEnd);
}

/* One item when the input is exhausted and all that is left, fewer than
   kSureBits bits, is in r.bits (zeros above). A field is taken only when
   8 more bits follow it; the item it belongs to is then left undecoded.
   The zeros above make the fields' look-ups those of the other states;
   their bits are then held against what is in hand. */
Stop DecodeLastItems(ExpandRun &r) {
  auto fits = [&](int n) { return n + 8 <= r.bitCount; };
  /* The compressor ends a stream with the end code and at most 7 bits of
     filling, so the rule above never lets the end code's last field be
     taken there. What is left is the end code when it is exactly that:
     flag 1, the length word of row 15, extra 255, then only zero fill. It
     adds no output either way; it only tells a whole stream from a cut. */
  if (r.bitCount >= kEndCodeLength && r.bitCount < kEndCodeLength + 8 && r.bits == kEndCode)
    return Stop::kEndCode;
  if (!fits(1)) return Stop::kEnd;
  if (!(r.bits & 1)) {
    const DecodeEntry e = LiteralAt(r.bits, r.literalMode);
    if (!fits(e.length)) return Stop::kEnd;
    Consume(r, e.length);
    *r.out++ = e.symbol;
    return Stop::kNone;
  }
  const RepetitionFields f = RepetitionAt(r.bits, r.k);
  if (!fits(f.lengthBits)) return Stop::kEnd;
  if (f.end) return Stop::kEndCode;
  if (!fits(f.bits)) return Stop::kDistance;
  Consume(r, f.bits);
  r.out = CopyRepetition(r.out, f.length, f.distance);
  return Stop::kNone;
}

/* ---- Compressing */

constexpr int kReadChunk = 4096;
constexpr int kStreamPiece = 2048;
constexpr int kMaxDictionary = 4096;
constexpr int kNearDistance = 256;  // the reach of a repetition of 2 bytes
/* The parse: the cheapest path in bits through the positions of a block,
   where every position offers a literal and the repetitions found there.
   A block ends where no item crosses (nothing is lost there) or, at the
   latest, after kParseBlock positions. */
constexpr int kParseBlock = 512;
/* Candidates looked at per position, nearest first. A long repetition
   does not end the search: one still longer may follow, and the parse
   takes it at once anyway. */
constexpr int kChainDepth = 32;
constexpr int kHashBits = 12;
constexpr int kPairHashBits = 11;
/* Input that must be in hand when a block starts: the block and the
   longest repetition from its last position. */
constexpr int kLookAhead = kParseBlock + kMaxLength;
constexpr int kWindow = kMaxDictionary + kReadChunk + kLookAhead;

/* Costs stay far below it (a block costs at most 512 literals of 14
   bits and one repetition), so costs compare as signed 16-bit lanes. */
constexpr uint16_t kUnreached = 0x7FFF;
/* Nodes are made ready in runs of this many, and a repetition's lengths
   are offered this many at a time; the node arrays have room for a run
   past the block's last node. */
constexpr int kNodeRun = 16;
constexpr int kNodes = kParseBlock + 1 + 2 * kNodeRun;


struct Packer {
  /* Input from the dictionary's reach before the current position to what
     has been read; 8 bytes of slack for word-wise comparisons. */
  uint8_t window[kWindow + 8];
  /* Window position + 1 of the last occurrence of a 3-byte hash, of a
     2-byte hash, and the previous occurrence of the same 3-byte hash for
     each of the last 4096 positions (indexed by the absolute position).
     0 = none. */
  uint16_t head[1 << kHashBits];
  uint16_t pairHead[1 << kPairHashBits];
  /* In a stretch that repeats nothing (LiteralStretch), the chains give
     way to the stretch's own table of pairs: 1 << kStretchPairBits entries of
     4 bytes, position + 1 in the low half (0 = none), the pair's 2 bytes,
     first byte lowest, in the high half. */
  alignas(4) uint16_t previous[kMaxDictionary];
  /* The parse's nodes, one per position of a block: the bits from the
     block start (then the link forward), and the item that arrives there
     (length 1 for a literal). */
  uint16_t nodeCost[kNodes];
  uint16_t nodeLength[kNodes];
  uint16_t nodeDistance[kNodes];
  /* A run of eight literals stores 16 bytes from the end of the stream. */
  uint8_t stream[kStreamPiece + 24];
};

static_assert(sizeof(Packer) + 7 <= PACK_WORK_AREA_SIZE, "packer work area");

/* Bits of the flag, length word and extra bits of a repetition; `wide`
   holds the same in 16 bits, with zeros past the longest length for a run
   of lengths that ends there. */
struct LengthBitsTable {
  uint8_t bits[kMaxLength + 1];
  uint8_t row[kMaxLength + 1];
  uint16_t wide[kMaxLength + 1 + 8];
};
constexpr LengthBitsTable BuildLengthBits() {
  LengthBitsTable table{};
  for (int length = kMinLength; length <= kMaxLength; ++length) {
    const int row = LengthRow(length);
    table.bits[length] = (uint8_t)(1 + kLengthWordBits[row] + kLengthExtraBits[row]);
    table.row[length] = (uint8_t)row;
    table.wide[length] = table.bits[length];
  }
  return table;
}
constexpr LengthBitsTable kLengthBits = BuildLengthBits();

struct LiteralBitsTable {
  uint8_t bits[2][256];
};
constexpr LiteralBitsTable BuildLiteralBits() {
  LiteralBitsTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    table.bits[CMP_BINARY][byte] = (uint8_t)LiteralBits((uint8_t)byte, CMP_BINARY);
    table.bits[CMP_ASCII][byte] = (uint8_t)LiteralBits((uint8_t)byte, CMP_ASCII);
  }
  return table;
}
constexpr LiteralBitsTable kLiteralBits = BuildLiteralBits();

/* One compressor for each literal mode, since the mode decides the cost
   and the words of every literal. */
template <int LiteralMode>
class Compressor {
  /* Where the parse spends its time is a trade of size for speed, set on
     the benchmark corpus so that either mode keeps within 2 % of the
     smallest stream and at least the speed of deflate at level 6 with the
     same window.

     A repetition this long is taken as it is found: parsing on from
     inside it gains little, and this is where the search would spend most
     of its time. The position after it is searched first, though: in
     tables of lines that differ a little (headers, locale data) a longer
     repetition often starts one byte on, and a literal and that one may
     cost fewer bits a byte (TakeAtOnce). They must beat it by
     kLookOnMargin bits: a smaller gain is mostly lost again where the
     parse goes on after either. */
  static constexpr int kTakeAtOnce = 10;
  static constexpr int kLookOnMargin = 3;
  /* Candidates looked at for it: only a longer one counts, which a short
     look mostly finds, and this search comes on top of the parse's. */
  static constexpr int kLookOnDepth = 8;
  /* Positions not searched: when the next node is reached for at most
     kNextNodeMargin bits more than this one, or the one after for
     kSecondNodeMargin; such a node lies inside a repetition of the
     cheapest paths. Literal words of text are short, so more nodes stay
     below these margins in CMP_ASCII: it takes a wider one. */
  static constexpr int kNextNodeMargin = 1;
  static constexpr int kSecondNodeMargin = LiteralMode == CMP_ASCII ? 5 : 4;
  /* Input that compresses no more (packed or encrypted data) would have
     every position searched in vain. After kSkipAfter searches in a row
     that found nothing, only every second position is searched, and the
     gap grows by one every 2^kSkipGrowth further misses up to
     kLongestSkip; the positions between are still entered into the
     chains and still looked up for a pair, which costs little and is what
     such input mostly offers. A repetition found after skipped positions
     is extended back over them, so that only repetitions shorter than the
     gap go unseen. */
  static constexpr int kSkipAfter = 32;
  static constexpr int kSkipGrowth = 5;
  static constexpr int kLongestSkip = 4;
  /* Searches in a row that found nothing, after which the input is taken
     for a stretch that repeats nothing (LiteralStretch): the most misses_
     counts, some 400 positions. */
  static constexpr int kStretchAfter = kSkipAfter + (kLongestSkip << kSkipGrowth);
  /* Positions of such a stretch looked up at once, and per look at a
     3-byte head. */
  static constexpr int kStretchGroup = 16;
  static constexpr int kStretchProbe = 4;

 public:
  Compressor(Packer *state, PackReader reader, PackWriter writer, int k, void *context)
      : s_(state),
        reader_(reader),
        writer_(writer),
        context_(context),
        k_(k),
        dictionary_(1 << (k + 6)) {}

  void Run() {
    ClearChains();
    Put((uint32_t)LiteralMode, 8);
    Put((uint32_t)k_, 8);
    ParseAll();
    Put(kEndCode, kEndCodeLength);
    FinishStream();
  }

  /* The items of the input as they would follow the `length` bytes of
     `dictionary` in one stream: those bytes are in the window and in the
     hash chains before the first position, as the serial run has them. */
  void RunSegment(const uint8_t *dictionary, int length, uint64_t *bitCount) {
    ClearChains();
    memcpy(s_->window, dictionary, (size_t)length);
    available_ = length;
    position_ = length;
    /* A position's hashes read the bytes after it: the first input must be
       in the window before the dictionary's last positions are entered. */
    FillLookAhead();
    for (int at = 0; at < length; ++at) FindRepetitions(at, nullptr, nullptr);
    ParseAll();
    *bitCount = flushed_ * 8 + (uint64_t)streamLength_ * 8 + (uint64_t)bitCount_;
    FinishStream();
  }

 private:
  void ClearChains() {
    memset(s_->head, 0, sizeof s_->head);
    memset(s_->pairHead, 0, sizeof s_->pairHead);
    memset(s_->previous, 0, sizeof s_->previous);
    memset(s_->window + kWindow, 0, 8);
  }

  void ParseAll() {
    for (;;) {
      if (available_ - position_ < kLookAhead) FillLookAhead();
      if (position_ == available_) break;
      ParseBlock();
    }
  }

  /* Reads chunks of 4096 bytes until a block and its look-ahead are in
     hand or the reader is done, sliding the window when it is full. */
  void FillLookAhead() {
    while (!inputDone_ && available_ - position_ < kLookAhead) {
      if (available_ + kReadChunk > kWindow) Slide();
      int gathered = 0;
      while (gathered < kReadChunk) {
        uint16_t count = reader_(s_->window + available_ + gathered,
                                 (uint16_t)(kReadChunk - gathered), context_);
        if (count == 0) {
          inputDone_ = true;
          break;
        }
        /* A reader that answers more than it was asked for is cut to the
           request: the window has no room for more. */
        if (count > kReadChunk - gathered) count = (uint16_t)(kReadChunk - gathered);
        gathered += count;
      }
      available_ += gathered;
    }
  }

  /* Drops input older than the dictionary's reach before the position. */
  void Slide() {
    const int shift = position_ - kMaxDictionary;
    if (shift <= 0) return;
    memmove(s_->window, s_->window + shift, (size_t)(available_ - shift));
    available_ -= shift;
    position_ -= shift;
    nextSearch_ -= shift;
    stretchStart_ = stretchStart_ > shift ? stretchStart_ - shift : 0;
    windowBase_ += (uint32_t)shift;
    auto rebase = [shift](uint16_t *entries, int count) {
#if defined(__SSE2__)
      /* A saturating subtraction: what falls below the window is none. */
      const __m128i by = _mm_set1_epi16((short)shift);
      for (int i = 0; i < count; i += 8) {
        __m128i *at = (__m128i *)(entries + i);
        _mm_storeu_si128(at, _mm_subs_epu16(_mm_loadu_si128(at), by));
      }
#else
      for (int i = 0; i < count; ++i)
        entries[i] = entries[i] > shift ? (uint16_t)(entries[i] - shift) : 0;
#endif
    };
    rebase(s_->head, 1 << kHashBits);
    rebase(s_->pairHead, 1 << kPairHashBits);
    /* A stretch's pair table holds positions in its low halves only. */
    if (literalStretch_)
      RebaseStretchPairs(shift);
    else
      rebase(s_->previous, kMaxDictionary);
  }

  /* Reads a fourth byte, which the window or its slack holds. */
  static uint32_t Hash3(const uint8_t *p) {
    return ((LoadLittle32(p) & 0xFFFFFF) * 2654435761u) >> (32 - kHashBits);
  }
  static uint32_t Hash2(const uint8_t *p) {
    uint32_t value = (uint32_t)p[0] | (uint32_t)p[1] << 8;
    return (value * 2654435761u) >> (32 - kPairHashBits);
  }

  uint16_t &PreviousOf(int at) {
    return s_->previous[(windowBase_ + (uint32_t)at) & (kMaxDictionary - 1)];
  }

  static int MatchLength(const uint8_t *a, const uint8_t *b, int from, int limit) {
    int length = from;
    while (length < limit) {
      uint64_t difference = LoadLittle64(a + length) ^ LoadLittle64(b + length);
      if (difference != 0) {
        length += __builtin_ctzll(difference) >> 3;
        return length < limit ? length : limit;
      }
      length += 8;
    }
    return limit;
  }

  /* Enters position `at` into the hash chains and, when `lengths` is
     given, first stores its repetitions: for growing lengths the nearest
     source found, as (length, distance) pairs, among the chain's first
     chainDepth candidates; those from the chain only when longer than
     longerThan. Returns how many. */
  int FindRepetitions(int at, uint16_t *lengths, uint16_t *distances, int longerThan = 2,
                      int chainDepth = kChainDepth) {
    int found = 0;
    const uint8_t *here = s_->window + at;
    const int available = available_ - at;
    if (available >= 2) {
      uint16_t &pair = s_->pairHead[Hash2(here)];
      const int candidate = pair - 1;
      pair = (uint16_t)(at + 1);
      if (lengths != nullptr) {
        /* Stored either way and counted only when it holds: which one it
           is cannot be foreseen. The window before position 0 is never
           read, since a candidate is at 0 or later. */
        const int from = candidate >= 0 ? candidate : at;
        lengths[0] = 2;
        distances[0] = (uint16_t)(at - candidate);
        found = (candidate >= 0) & (at - candidate <= kNearDistance) &
                ((LoadLittle32(s_->window + from) & 0xFFFF) == (LoadLittle32(here) & 0xFFFF));
      }
    }
    if (available < 3) return found;
    uint16_t &head = s_->head[Hash3(here)];
    int candidate = head - 1;
    PreviousOf(at) = head;
    head = (uint16_t)(at + 1);
    if (lengths == nullptr) return found;
    const int limit = available < kMaxLength ? available : kMaxLength;
    /* A hash may collide: a repetition from a chain has 3 bytes or more,
       since 2 may lie beyond their reach. */
    if (longerThan >= limit) return found;
    int best = longerThan;
    /* Only a source that also matches the 4 bytes that end one past the
       best repetition so far can beat it (at first, the first 3). */
    int probe = best > 2 ? best - 3 : 0;
    uint32_t mask = best > 2 ? 0xFFFFFFFF : 0xFFFFFF;
    uint32_t wanted = LoadLittle32(here + probe) & mask;
    const int farthest = at - dictionary_ > 0 ? at - dictionary_ : 0;
    for (int depth = chainDepth; candidate >= farthest && depth > 0; --depth) {
      const uint8_t *there = s_->window + candidate;
      if ((LoadLittle32(there + probe) & mask) == wanted) {
        const int length = MatchLength(there, here, 0, limit);
        if (length > best) {
          lengths[found] = (uint16_t)length;
          distances[found++] = (uint16_t)(at - candidate);
          best = length;
          probe = best - 3;
          mask = 0xFFFFFFFF;
          wanted = LoadLittle32(here + probe);
        }
      }
      candidate = PreviousOf(candidate) - 1;
    }
    return found;
  }

  bool HasPair(int at) const {
    if (available_ - at < 2) return false;
    const int candidate = s_->pairHead[Hash2(s_->window + at)] - 1;
    return candidate >= 0 && at - candidate <= kNearDistance &&
           (LoadLittle32(s_->window + candidate) & 0xFFFF) ==
               (LoadLittle32(s_->window + at) & 0xFFFF);
  }

  /* How many of the `most` bytes before `at` the repetition at `at` also
     covers, as long as it stays within the longest length and its source
     within the window. */
  int BackExtension(int at, int length, int distance, int most) const {
    if (most > kMaxLength - length) most = kMaxLength - length;
    if (most > at - distance) most = at - distance;
    int back = 0;
    while (back < most && s_->window[at - back - 1] == s_->window[at - back - 1 - distance]) ++back;
    return back;
  }

  int DistanceBits(int length, int distance) const {
    const int j = length == 2 ? 2 : k_;
    return kDistanceWordBits[(distance - 1) >> j] + j;
  }

  /* Offers the node `length` ahead of `from` a repetition whose distance
     and everything before it cost `cost` bits. */
  void Relax(int from, int cost, int length, int distance) {
    cost += kLengthBits.bits[length];
    const int to = from + length;
    if (cost < s_->nodeCost[to]) {
      s_->nodeCost[to] = (uint16_t)cost;
      s_->nodeLength[to] = (uint16_t)length;
      s_->nodeDistance[to] = (uint16_t)distance;
    }
  }

  /* Relax for every length from `length` to `longest`. Whether a length
     wins cannot be foreseen, so with SSE2 eight lengths are decided at
     once without a branch; lanes past `longest` keep their nodes. */
  void RelaxLengths(int from, int cost, int length, int longest, int distance) {
#if defined(__SSE2__)
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i base = _mm_set1_epi16((short)cost);
    const __m128i limit = _mm_set1_epi16((short)(longest + 1));
    const __m128i source = _mm_set1_epi16((short)distance);
    auto select = [](__m128i mask, __m128i yes, __m128i no) {
      return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    for (; length <= longest; length += 8) {
      __m128i *costAt = (__m128i *)(s_->nodeCost + from + length);
      __m128i *lengthAt = (__m128i *)(s_->nodeLength + from + length);
      __m128i *distanceAt = (__m128i *)(s_->nodeDistance + from + length);
      const __m128i lengths = _mm_add_epi16(_mm_set1_epi16((short)length), lane);
      const __m128i offered =
          _mm_add_epi16(base, _mm_loadu_si128((const __m128i *)(kLengthBits.wide + length)));
      const __m128i old = _mm_loadu_si128(costAt);
      const __m128i better =
          _mm_and_si128(_mm_cmplt_epi16(offered, old), _mm_cmplt_epi16(lengths, limit));
      _mm_storeu_si128(costAt, select(better, offered, old));
      _mm_storeu_si128(lengthAt, select(better, lengths, _mm_loadu_si128(lengthAt)));
      _mm_storeu_si128(distanceAt, select(better, source, _mm_loadu_si128(distanceAt)));
    }
#else
    for (; length <= longest; ++length) Relax(from, cost, length, distance);
#endif
  }

  /* A stretch of input that repeats nothing, such as packed or encrypted
     data, from position_ on: its bytes are written as literals with no
     search and no parse. The one item worth taking there is a pair or a
     3-byte repetition within 256 bytes (on random data they are nine in
     ten of what a full parse saves), which the stretch's table of pairs
     finds at the cost of one look-up: it holds each pair's bytes beside
     its position, so a look-up needs no load from the window, and 16
     positions are hashed and checked at once. Each position is entered
     into its 3-byte head too (not into a chain), and every
     kStretchProbe-th one looks there first: a source of 4 equal bytes
     there, or at the pair, means that what follows may repeat, and the
     stretch ends for the parse, which then finds that source by the head
     (StretchEnds). So a repetition of kStretchProbe + 3 bytes or more
     mostly ends it, wherever it starts. Otherwise the stretch goes on to
     where the next block's look-ahead must be read (literalStretch_
     stays set), or to the last 8 bytes of the input. */
  void LiteralStretch() {
    const uint8_t *const w = s_->window;
    /* Past the last position whose look-ahead is in hand, so that the
       next block reads more input first. */
    const int last = inputDone_ ? available_ - 8 : available_ - kLookAhead + 1;
    int at = position_;
    int literalsFrom = at;
    while (at < last) {
      const int groupStart = at;
      const int group = at + kStretchGroup <= last ? kStretchGroup : 1;
      uint32_t seen[kStretchGroup];
      uint32_t candidates =
          group == kStretchGroup ? LookUpStretchPairs(w, at, seen) : LookUpStretchPair(w, at, seen);
      uint16_t before[kStretchGroup];
      const int far = EnterStretchHeads(w, at, group, before);
      if (far >= 0) {
        TakeRepetitionAndEnd(w, groupStart + far, before[far] - 1, literalsFrom, groupStart, group,
                             before);
        return;
      }
      const int groupEnd = groupStart + group;
      /* Each candidate in turn: one may lie inside the item of another. */
      while (candidates != 0) {
        const int i = __builtin_ctz(candidates);
        candidates &= candidates - 1;
        const int here = groupStart + i;
        if (here < at) continue;
        const int near = (int)(seen[i] & 0xFFFF) - 1;
        if (near < 0 || here - near > kNearDistance ||
            (LoadLittle32(w + near) & 0xFFFF) != (LoadLittle32(w + here) & 0xFFFF))
          continue;
        /* A pair may be the start of a repetition that the probes have
           not seen: the 3-byte head of its position is looked at too. */
        if (LoadLittle32(w + near) == LoadLittle32(w + here) || HoldsSource(w, here, before[i])) {
          const int source =
              LoadLittle32(w + near) == LoadLittle32(w + here) ? near : before[i] - 1;
          TakeRepetitionAndEnd(w, here, source, literalsFrom, groupStart, group, before);
          return;
        }
        const int length = w[near + 2] == w[here + 2] ? 3 : 2;
        const int distance = here - near;
        const int literalBits = kLiteralBits.bits[LiteralMode][w[here]] +
                                kLiteralBits.bits[LiteralMode][w[here + 1]] +
                                (length == 3 ? kLiteralBits.bits[LiteralMode][w[here + 2]] : 0);
        if (kLengthBits.bits[length] + DistanceBits(length, distance) >= literalBits) continue;
        EmitLiterals(w + literalsFrom, here - literalsFrom);
        EmitRepetition(length, distance);
        literalsFrom = at = here + length;
      }
      if (at < groupEnd) at = groupEnd;
    }
    /* An item may end past `last`: the parse goes on from its end. */
    EmitLiterals(w + literalsFrom, at - literalsFrom);
    position_ = at;
    /* The last bytes of the input go through the parse. */
    if (inputDone_ && at >= last) StretchEnds();
  }

  /* The stretch ends with the repetition of 4 bytes or more that `here`
     has at `source`: as long as it goes, and extended back over the
     literals not yet written (it may start before a probe), as the parse
     would take it. The parse goes on after it; the repetition's positions
     past the group are entered into their heads as the group's were. */
  void TakeRepetitionAndEnd(const uint8_t *w, int here, int source, int literalsFrom,
                            int groupStart, int count, const uint16_t before[kStretchGroup]) {
    const int limit = available_ - here < kMaxLength ? available_ - here : kMaxLength;
    const int length = MatchLength(w + source, w + here, 4, limit);
    int back = 0;
    while (back < here - literalsFrom && back < kMaxLength - length && source - back > 0 &&
           w[here - back - 1] == w[source - back - 1])
      ++back;
    EmitLiterals(w + literalsFrom, here - back - literalsFrom);
    EmitRepetition(length + back, here - source);
    const int end = here + length;
    ForgetStretchHeads(w, end, groupStart, count, before);
    for (int at = groupStart + count; at < end; ++at) s_->head[Hash3(w + at)] = (uint16_t)(at + 1);
    position_ = end;
    StretchEnds();
  }

  /* The `count` positions from groupStart were entered into their heads
     over the values in `before`: those from `end` on are taken out again,
     last first, since the parse enters them anew. */
  void ForgetStretchHeads(const uint8_t *w, int end, int groupStart, int count,
                          const uint16_t before[kStretchGroup]) {
    for (int i = count - 1; i >= end - groupStart && i >= 0; --i)
      s_->head[Hash3(w + groupStart + i)] = before[i];
  }

  /* Enters `count` positions from `at` (kStretchGroup or 1) into their
     3-byte heads, in order, each head's value before it in `before`;
     every kStretchProbe-th one first looks at what its head holds.
     Returns the offset of the first whose head holds a source of 4 equal
     bytes in reach, or -1. */
  int EnterStretchHeads(const uint8_t *w, int at, int count, uint16_t before[kStretchGroup]) {
#if defined(__SSE2__)
    if (count == kStretchGroup) {
      /* The 32-bit lanes of the bytes from at + r are the positions
         at + r, at + r + 4, ..: Hash3 of four positions at once, the low
         32 bits of each product from two multiplications of two lanes. */
      static_assert(kStretchGroup == 16 && kStretchProbe == 4, "four lanes of four");
      const __m128i factor = _mm_set1_epi32((int)2654435761u);
      const __m128i low3 = _mm_set1_epi32(0xFFFFFF);
      alignas(16) uint32_t lanes[4][4];
      for (int r = 0; r < 4; ++r) {
        const __m128i v = _mm_and_si128(_mm_loadu_si128((const __m128i *)(w + at + r)), low3);
        const __m128i even = _mm_mul_epu32(v, factor);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), factor);
        const __m128i products =
            _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
        _mm_store_si128((__m128i *)lanes[r], _mm_srli_epi32(products, 32 - kHashBits));
      }
      uint32_t hits = 0;
#pragma GCC unroll 16
      for (int i = 0; i < kStretchGroup; ++i) {
        uint16_t &head = s_->head[lanes[i & 3][i >> 2]];
        before[i] = head;
        if (i % kStretchProbe == 0) hits |= (uint32_t)HoldsSource(w, at + i, head) << i;
        head = (uint16_t)(at + i + 1);
      }
      return hits != 0 ? __builtin_ctz(hits) : -1;
    }
#endif
    int far = -1;
    for (int i = 0; i < count; ++i) {
      uint16_t &head = s_->head[Hash3(w + at + i)];
      before[i] = head;
      if (far < 0 && (count == 1 || i % kStretchProbe == 0) && HoldsSource(w, at + i, head))
        far = i;
      head = (uint16_t)(at + i + 1);
    }
    return far;
  }

  /* Whether `head` holds a source of position `at` with 4 equal bytes in
     reach; without a branch, since whether it is in reach follows no
     pattern on such data (the bytes are loaded from position 0 where the
     head is none). */
  bool HoldsSource(const uint8_t *w, int at, int head) const {
    const int source = head - 1;
    const uint32_t there = LoadLittle32(w + (source > 0 ? source : 0));
    return (source >= 0) & (at - source <= dictionary_) & (there == LoadLittle32(w + at));
  }

  static constexpr int kStretchPairBits = 11;
  static_assert((4 << kStretchPairBits) <= (int)sizeof(Packer::previous), "the pair table fits");

  uint32_t *StretchPairs() {
    return (uint32_t *)(void *)s_->previous;
  }

  /* The slot of a pair: the top bits of a 16-bit product, which SSE2
     makes for eight pairs at once. */
  static uint32_t StretchPairHash(uint32_t pair) {
    return (uint16_t)(pair * 0x9E37u) >> (16 - kStretchPairBits);
  }
  static uint32_t StretchPairEntry(const uint8_t *w, int at) {
    return (uint32_t)(at + 1) | (uint32_t)LoadLittle16(w + at) << 16;
  }
  /* Whether the entry a position found holds its pair within 256 bytes.
     Positions fit 15 bits (the window is smaller), so the difference of
     two low halves is the distance, and that of the high halves 0 for
     equal pairs. An empty slot may pass; the caller checks the bytes. */
  static uint32_t IsStretchCandidate(uint32_t fresh, uint32_t seen) {
    const uint32_t distance = ((fresh & 0xFFFF) - (seen & 0xFFFF)) & 0xFFFF;
    return (uint32_t)(((fresh ^ seen) >> 16) == 0 && distance <= kNearDistance);
  }

  /* LookUpStretchPairs for the one position `at`. */
  uint32_t LookUpStretchPair(const uint8_t *w, int at, uint32_t seen[kStretchGroup]) {
    const uint32_t fresh = StretchPairEntry(w, at);
    uint32_t &slot = StretchPairs()[StretchPairHash(fresh >> 16)];
    seen[0] = slot;
    slot = fresh;
    return IsStretchCandidate(fresh, seen[0]);
  }

  /* Enters kStretchGroup positions from `at`, in order, into the table of
     pairs; `seen` gets what each found there, and the result has bit i set
     where position at + i may have its pair within 256 bytes. */
  uint32_t LookUpStretchPairs(const uint8_t *w, int at, uint32_t seen[kStretchGroup]) {
    uint32_t *const table = StretchPairs();
#if defined(__SSE2__)
    static_assert(kStretchGroup == 16, "two vectors of eight pairs");
    /* Even positions' pairs are the 16-bit lanes of the bytes from `at`,
       odd ones' those of the bytes from at + 1. */
    const __m128i even = _mm_loadu_si128((const __m128i *)(w + at));
    const __m128i odd = _mm_loadu_si128((const __m128i *)(w + at + 1));
    const __m128i factor = _mm_set1_epi16((short)0x9E37);
    alignas(16) uint16_t slots[2][8];
    _mm_store_si128((__m128i *)slots[0],
                    _mm_srli_epi16(_mm_mullo_epi16(even, factor), 16 - kStretchPairBits));
    _mm_store_si128((__m128i *)slots[1],
                    _mm_srli_epi16(_mm_mullo_epi16(odd, factor), 16 - kStretchPairBits));
    const __m128i step = _mm_setr_epi16(1, 3, 5, 7, 9, 11, 13, 15);
    const __m128i evenPlaces = _mm_add_epi16(_mm_set1_epi16((short)at), step);
    const __m128i oddPlaces = _mm_add_epi16(evenPlaces, _mm_set1_epi16(1));
    /* Entries of positions at + 2j (fresh[0]) and at + 2j + 1 (fresh[1]). */
    alignas(16) uint32_t fresh[2][8];
    _mm_store_si128((__m128i *)fresh[0], _mm_unpacklo_epi16(evenPlaces, even));
    _mm_store_si128((__m128i *)fresh[0] + 1, _mm_unpackhi_epi16(evenPlaces, even));
    _mm_store_si128((__m128i *)fresh[1], _mm_unpacklo_epi16(oddPlaces, odd));
    _mm_store_si128((__m128i *)fresh[1] + 1, _mm_unpackhi_epi16(oddPlaces, odd));
    alignas(16) uint32_t found[2][8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
      found[0][j] = table[slots[0][j]];
      table[slots[0][j]] = fresh[0][j];
      found[1][j] = table[slots[1][j]];
      table[slots[1][j]] = fresh[1][j];
    }
    /* Per 32-bit lane: the high halves equal, the low ones at most 256
       apart (positions fit 15 bits, so a signed compare does). */
    const __m128i reach = _mm_set1_epi32(kNearDistance + 1);
    uint32_t parity[2];
    for (int p = 0; p < 2; ++p) {
      int bits = 0;
      for (int v = 0; v < 2; ++v) {
        const __m128i f = _mm_load_si128((const __m128i *)fresh[p] + v);
        const __m128i s = _mm_load_si128((const __m128i *)found[p] + v);
        const __m128i difference = _mm_sub_epi16(f, s);
        const __m128i samePair =
            _mm_cmpeq_epi32(_mm_srli_epi32(difference, 16), _mm_setzero_si128());
        const __m128i near =
            _mm_cmplt_epi32(_mm_and_si128(difference, _mm_set1_epi32(0xFFFF)), reach);
        bits |= _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(samePair, near))) << (4 * v);
      }
      parity[p] = (uint32_t)bits;
    }
    /* Mostly none: what each position found is copied out only then. */
    if ((parity[0] | parity[1]) == 0) return 0;
    for (int j = 0; j < 8; ++j) {
      seen[2 * j] = found[0][j];
      seen[2 * j + 1] = found[1][j];
    }
    return SpreadToEven(parity[0]) | SpreadToEven(parity[1]) << 1;
#else
    uint32_t candidates = 0;
    for (int i = 0; i < kStretchGroup; ++i) {
      const uint32_t fresh = StretchPairEntry(w, at + i);
      uint32_t &slot = table[StretchPairHash(fresh >> 16)];
      seen[i] = slot;
      slot = fresh;
      candidates |= IsStretchCandidate(fresh, seen[i]) << i;
    }
    return candidates;
#endif
  }

  /* Bit i of the low 8 bits at bit 2i. */
  static uint32_t SpreadToEven(uint32_t bits) {
    bits = (bits | bits << 4) & 0x0F0F;
    bits = (bits | bits << 2) & 0x3333;
    return (bits | bits << 1) & 0x5555;
  }

  void RebaseStretchPairs(int shift) {
    uint32_t *const table = StretchPairs();
    for (int i = 0; i < (1 << kStretchPairBits); ++i) {
      const uint32_t place = table[i] & 0xFFFF;
      table[i] = (table[i] & 0xFFFF0000u) | (place > (uint32_t)shift ? place - shift : 0);
    }
  }

  void StretchBegins() {
    literalStretch_ = true;
    stretchStart_ = position_;
    memset(s_->previous, 0, sizeof s_->previous);
  }

  /* The parse takes over at position_. The stretch's positions are in
     their 3-byte heads, each the last of its chain (the chains start
     empty); the last 256 (the reach of a pair) go into their pair heads
     too, as the parse would have entered them. */
  void StretchEnds() {
    literalStretch_ = false;
    misses_ = 0;
    memset(s_->previous, 0, sizeof s_->previous);
    int from = position_ - kNearDistance;
    if (from < stretchStart_) from = stretchStart_;
    for (int at = from; at < position_; ++at)
      if (available_ - at >= 2) s_->pairHead[Hash2(s_->window + at)] = (uint16_t)(at + 1);
  }

  void ParseBlock() {
    if (literalStretch_) {
      LiteralStretch();
      if (literalStretch_ || position_ == available_ ||
          (!inputDone_ && available_ - position_ < kLookAhead))
        return;
    }
    uint16_t lengths[kChainDepth + 2];
    uint16_t distances[kChainDepth + 2];
    /* A block whose first position has no repetition is that literal
       alone: literals are written here until a search finds something,
       without the block's set-up for each of them. Those of skipped
       positions wait until a search decides them. */
    int firstFound;
    int pending = position_;  // the first position whose literal is not written
    auto writeLiterals = [&](int end) {
      for (; pending < end; ++pending) EmitLiteral(s_->window[pending]);
    };
    for (;;) {
      /* A skipped position still looks for a pair, and searches in full
         where it finds one: a longer repetition mostly starts there. */
      const bool skipped = position_ < nextSearch_ && !HasPair(position_);
      if (skipped) {
        FindRepetitions(position_, nullptr, nullptr);
        firstFound = 0;
      } else {
        firstFound = FindRepetitions(position_, lengths, distances);
      }
      if (firstFound > 0) {
        misses_ = 0;
        nextSearch_ = 0;
        const int length = lengths[firstFound - 1];
        const int distance = distances[firstFound - 1];
        const int back = BackExtension(position_, length, distance, position_ - pending);
        if (back == 0) {
          writeLiterals(position_);
          break;
        }
        /* Taken as it is, as a long one would be: what the parse would
           weigh it against is literals that found nothing. */
        writeLiterals(position_ - back);
        EmitRepetition(length + back, distance);
        for (int at = position_ + 1; at < position_ + length; ++at)
          FindRepetitions(at, nullptr, nullptr);
        position_ += length;
        return;
      }
      if (!skipped) {
        writeLiterals(position_ + 1);
        if (misses_ < kStretchAfter) {
          ++misses_;
        } else if (position_ + 1 < available_ - 8) {
          /* Nothing found for long: a stretch that repeats nothing. */
          ++position_;
          writeLiterals(position_);
          StretchBegins();
          return;
        }
        if (misses_ >= kSkipAfter) {
          const int gap = 1 + ((misses_ - kSkipAfter) >> kSkipGrowth);
          nextSearch_ = position_ + (gap < kLongestSkip ? gap : kLongestSkip);
        }
      }
      ++position_;
      if (position_ == available_ || (!inputDone_ && available_ - position_ < kLookAhead)) {
        writeLiterals(position_);
        return;
      }
    }
    const int start = position_;
    int count = available_ - start < kParseBlock ? available_ - start : kParseBlock;
    uint16_t *costs = s_->nodeCost;
    costs[0] = 0;
    /* Nodes are made ready only as far as an item reaches: a block mostly
       ends long before its last position. */
    int ready = 0;
    auto prepare = [&](int last) {
      if (last > count + 1) last = count + 1;
      for (; ready < last; ready += kNodeRun)
        for (int i = 1; i <= kNodeRun; ++i) costs[ready + i] = kUnreached;
    };
    int end = count;
    int takenLength = 0;
    int takenDistance = 0;
    int reach = 1;
    for (int j = 0; j < count; ++j) {
      /* No item chosen so far crosses this position, so the cheapest path
         passes through it: the block ends here with nothing lost. */
      if (j == reach && j > 0) {
        end = j;
        break;
      }
      const int at = start + j;
      const int base = costs[j];
      prepare(j + 2);
      /* A node that the next one or two beat, or nearly, lies inside a
         repetition of the cheapest paths: a search from it seldom pays. A
         node that no item reaches offers nothing. */
      if (base == kUnreached || costs[j + 1] <= base + kNextNodeMargin ||
          costs[j + 2] <= base + kSecondNodeMargin) {
        FindRepetitions(at, nullptr, nullptr);
        continue;
      }
      const int literal = base + kLiteralBits.bits[LiteralMode][s_->window[at]];
      const bool cheaper = literal < costs[j + 1];
      costs[j + 1] = cheaper ? (uint16_t)literal : costs[j + 1];
      s_->nodeLength[j + 1] = cheaper ? 1 : s_->nodeLength[j + 1];
      if (j + 1 > reach) reach = j + 1;
      const int found = j == 0 ? firstFound : FindRepetitions(at, lengths, distances);
      if (found > 0 && lengths[found - 1] >= kTakeAtOnce) {
        end = j;
        takenLength = lengths[found - 1];
        takenDistance = distances[found - 1];
        break;
      }
      if (found > 0) prepare(j + lengths[found - 1]);
      int shorter = 1;
      for (int f = 0; f < found; ++f) {
        int longest = lengths[f];
        if (longest > count - j) longest = count - j;
        const int distance = distances[f];
        int length = shorter + 1;
        if (length == 2 && longest >= 2) {
          if (distance <= kNearDistance) Relax(j, base + DistanceBits(2, distance), 2, distance);
          length = 3;
        }
        /* Beyond 2 bytes the distance costs the same for every length. */
        const int cost = base + DistanceBits(3, distance);
        RelaxLengths(j, cost, length, longest, distance);
        if (j + longest > reach) reach = j + longest;
        shorter = lengths[f];
        if (shorter >= count - j) break;
      }
    }
    EmitPath(start, end);
    position_ = start + end;
    if (takenLength > 0) TakeAtOnce(takenLength, takenDistance);
  }

  /* The repetition of kTakeAtOnce bytes or more found at position_, or a
     literal and a longer one from the next position where they cost fewer
     bits a byte; then the positions inside it are entered into the
     chains. */
  void TakeAtOnce(int length, int distance) {
    int entered = position_ + 1;
    if (length < kMaxLength && available_ - position_ > 1) {
      uint16_t lengths[kChainDepth + 2];
      uint16_t distances[kChainDepth + 2];
      const int found = FindRepetitions(position_ + 1, lengths, distances, length, kLookOnDepth);
      entered = position_ + 2;
      const int later = found > 0 ? lengths[found - 1] : 0;
      const int laterDistance = found > 0 ? distances[found - 1] : 1;
      if (later > length && (kLiteralBits.bits[LiteralMode][s_->window[position_]] +
                             RepetitionBits(later, laterDistance, k_) + kLookOnMargin) *
                                    length <
                                RepetitionBits(length, distance, k_) * (1 + later)) {
        EmitLiteral(s_->window[position_]);
        ++position_;
        length = later;
        distance = laterDistance;
      }
    }
    EmitRepetition(length, distance);
    for (int at = entered; at < position_ + length; ++at) FindRepetitions(at, nullptr, nullptr);
    position_ += length;
  }

  /* Writes the cheapest path from the block start to `end`, after turning
     its back links into forward ones. */
  void EmitPath(int start, int end) {
    uint16_t *links = s_->nodeCost;
    const uint16_t *lengths = s_->nodeLength;
    for (int at = end; at > 0;) {
      const int from = at - lengths[at];
      links[from] = (uint16_t)at;
      at = from;
    }
    for (int at = 0; at < end;) {
      const int to = links[at];
      if (lengths[to] == 1)
        EmitLiteral(s_->window[start + at]);
      else
        EmitRepetition(lengths[to], s_->nodeDistance[to]);
      at = to;
    }
  }

  /* The literals of `count` bytes; in CMP_BINARY eight at a time, 72 bits
     that are nine whole bytes, so the bits left over stay as they were. */
  void EmitLiterals(const uint8_t *bytes, int count) {
    if (LiteralMode == CMP_BINARY) {
      for (; count >= 8; count -= 8, bytes += 8) {
        const uint64_t eight = LoadLittle64(bytes);
        /* Bits 0..63 of the run, then its last 8. */
        const uint64_t low = SpreadSeven(eight) << 1;
        const uint64_t first = bits_ | low << bitCount_;
        const uint64_t rest = ((low >> 1) >> (63 - bitCount_)) | (eight >> 56) << bitCount_;
        memcpy(s_->stream + streamLength_, &first, 8);
        memcpy(s_->stream + streamLength_ + 8, &rest, 8);
        streamLength_ += 9;
        bits_ = rest >> 8;
        if (streamLength_ >= kStreamPiece) FlushPiece();
      }
    }
    for (; count > 0; --count) EmitLiteral(*bytes++);
  }

  void EmitLiteral(uint8_t byte) {
    if (LiteralMode == CMP_BINARY) {
      Put((uint32_t)byte << 1, 9);
    } else {
      const Word word = kLiteralWords.words[byte];
      Put((uint32_t)word.bits << 1, 1 + word.length);
    }
  }

  void EmitRepetition(int length, int distance) {
    const int row = kLengthBits.row[length];
    const Word lengthWord = kLengthWords.words[row];
    const int extra = length - 2 - kLengthBase[row];
    Put(1u | (uint32_t)lengthWord.bits << 1 | (uint32_t)extra << (1 + lengthWord.length),
        1 + lengthWord.length + kLengthExtraBits[row]);
    const int j = length == 2 ? 2 : k_;
    const int high = (distance - 1) >> j;
    const Word distanceWord = kDistanceWords.words[high];
    const uint32_t low = (uint32_t)(distance - 1) & ((1u << j) - 1);
    Put(distanceWord.bits | low << distanceWord.length, distanceWord.length + j);
  }

  /* Appends n (at most 24) bits, first bit lowest. The whole bytes go out
     at once, without a branch on how many there are: fewer than 8 bits
     stay behind, and the 8-byte store lands in the stream's slack. */
  void Put(uint32_t value, int n) {
    bits_ |= (uint64_t)value << bitCount_;
    bitCount_ += n;
    memcpy(s_->stream + streamLength_, &bits_, 8);
    streamLength_ += bitCount_ >> 3;
    bits_ >>= bitCount_ & ~7;
    bitCount_ &= 7;
    if (streamLength_ >= kStreamPiece) FlushPiece();
  }

  void FlushPiece() {
    writer_(s_->stream, kStreamPiece, context_);
    flushed_ += kStreamPiece;
    streamLength_ -= kStreamPiece;
    memmove(s_->stream, s_->stream + kStreamPiece, (size_t)streamLength_);
  }

  /* The last bits, filled up with 0 bits to a whole byte, and the rest of
     the stream in one last call. */
  void FinishStream() {
    while (bitCount_ > 0) {
      s_->stream[streamLength_++] = (uint8_t)bits_;
      bits_ >>= 8;
      bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
      if (streamLength_ == kStreamPiece) {
        writer_(s_->stream, kStreamPiece, context_);
        streamLength_ = 0;
      }
    }
    writer_(s_->stream, (uint16_t)streamLength_, context_);
  }

  Packer *s_;
  PackReader reader_;
  PackWriter writer_;
  void *context_;
  int k_;
  int dictionary_;
  int position_ = 0;
  int available_ = 0;
  int misses_ = 0;               // searches in a row that found nothing
  int nextSearch_ = 0;           // skipped positions lie before it
  bool literalStretch_ = false;  // position_ is inside a stretch that repeats nothing
  int stretchStart_ = 0;         // where it began; positions from it are in no chain
  uint32_t windowBase_ = 0;
  bool inputDone_ = false;
  uint64_t bits_ = 0;
  int bitCount_ = 0;
  int streamLength_ = 0;
  uint64_t flushed_ = 0;  // bytes handed to the writer by Put
};

}  // namespace

uint16_t PACK_STREAM(PackReader reader, PackWriter writer, uint16_t literalMode,
                     uint16_t dictionarySize, void *context, void *workArea) {
  const int k = DictionaryCode(dictionarySize);
  if (k == 0) return PACK_BAD_DICTIONARY;
  if (literalMode != CMP_BINARY && literalMode != CMP_ASCII) return PACK_BAD_MODE;
  if (workArea == nullptr) return PACK_MEMORY_ERROR;
  if (literalMode == CMP_BINARY)
    Compressor<CMP_BINARY>(StateIn<Packer>(workArea), reader, writer, k, context).Run();
  else
    Compressor<CMP_ASCII>(StateIn<Packer>(workArea), reader, writer, k, context).Run();
  return PACK_OK;
}

uint16_t PackSegment(PackReader reader, PackWriter writer, uint16_t literalMode,
                     uint16_t dictionarySize, const uint8_t *dictionary, uint16_t dictionaryLength,
                     void *context, void *workArea, uint64_t *bitCount) {
  *bitCount = 0;
  const int k = DictionaryCode(dictionarySize);
  if (k == 0) return PACK_BAD_DICTIONARY;
  if (literalMode != CMP_BINARY && literalMode != CMP_ASCII) return PACK_BAD_MODE;
  if (workArea == nullptr) return PACK_MEMORY_ERROR;
  /* Bytes beyond the dictionary's reach could never be a source. */
  if (dictionaryLength > dictionarySize) {
    dictionary += dictionaryLength - dictionarySize;
    dictionaryLength = dictionarySize;
  }
  if (literalMode == CMP_BINARY)
    Compressor<CMP_BINARY>(StateIn<Packer>(workArea), reader, writer, k, context)
        .RunSegment(dictionary, dictionaryLength, bitCount);
  else
    Compressor<CMP_ASCII>(StateIn<Packer>(workArea), reader, writer, k, context)
        .RunSegment(dictionary, dictionaryLength, bitCount);
  return PACK_OK;
}

namespace {

constexpr int LongestLiteralBits(int literalMode) {
  int longest = 0;
  for (int byte = 0; byte < 256; ++byte)
    if (LiteralBits((uint8_t)byte, literalMode) > longest)
      longest = LiteralBits((uint8_t)byte, literalMode);
  return longest;
}

/* True when every repetition, at its farthest distance, takes no more bits
   per byte than a literal of CMP_BINARY, the shorter of the two longest. */
constexpr bool RepetitionsCostLessThanLiterals() {
  /* Taken once: clang's limit on the steps of one constant evaluation is
     not enough for it again per length. */
  const int longest = LongestLiteralBits(CMP_BINARY);
  for (int k = 4; k <= 6; ++k)
    for (int length = kMinLength; length <= kMaxLength; ++length) {
      const int farthest = length == 2 ? kNearDistance : 1 << (k + 6);
      if (RepetitionBits(length, farthest, k) > length * longest) return false;
    }
  return true;
}
static_assert(RepetitionsCostLessThanLiterals(), "the bound of PackSegment");

}  // namespace

uint64_t PackSegmentBound(uint64_t length, uint16_t literalMode) {
  const int bits = LongestLiteralBits(literalMode == CMP_ASCII ? CMP_ASCII : CMP_BINARY);
  return (length * (uint64_t)bits + 7) / 8;
}

uint16_t UNPACK_STREAM(PackReader reader, PackWriter writer, void *context, void *workArea) {
  return ExpandStream(reader, writer, context, workArea, nullptr);
}

namespace {

uint16_t ExpandWith(PackReader reader, PackWriter writer, void *context, void *workArea,
                    bool *endCodeSeen, bool plain) {
  if (endCodeSeen != nullptr) *endCodeSeen = false;
  if (workArea == nullptr) return PACK_MEMORY_ERROR;
  Expander *state = StateIn<Expander>(workArea);
  uint8_t *input = state->input + kKeptInFront;
  /* A reader may answer in small pieces: a stream is too short only when
     the whole input is. */
  int gathered = 0;
  bool exhausted = false;
  while (gathered <= 4) {
    uint16_t count = reader(input + gathered, (uint16_t)(kReadRequest - gathered), context);
    if (count == 0) {
      exhausted = true;
      break;
    }
    if (count > kReadRequest - gathered) count = (uint16_t)(kReadRequest - gathered);
    gathered += count;
  }
  if (gathered <= 4) return PACK_BAD_DATA;
  const int k = input[1];
  if (k < 4 || k > 6) return PACK_BAD_DICTIONARY;
  if (input[0] != CMP_BINARY && input[0] != CMP_ASCII) return PACK_BAD_MODE;

  uint8_t *const piece = state->output + kHistory;
  memset(state->output, 0, kHistory);
  ExpandRun r;
  r.bits = 0;
  r.bitCount = 0;
  r.next = input + 2;
  r.end = input + gathered;
  r.start = input;
  r.out = piece;
  r.longLiterals = false;
  r.wholeRepetitions = true;
  r.splitRepetitions = 0;
  r.fitRepetitions = 0;
  r.moreInput = !exhausted;
  r.plain = plain;
  r.window = state->output;
  r.writer = writer;
  r.context = context;
  r.written = 0;
  r.literalMode = input[0];
  r.k = k;
  Stop stop = Stop::kNone;
  while (stop == Stop::kNone) {
    if (r.out >= piece + kWritePiece) WritePiece(r);
    const bool inLanes = r.literalMode == CMP_ASCII && r.longLiterals && r.moreInput;
    if (r.end - r.next >= (inLanes ? kLongLiteralInput : 8)) {
      const uint8_t *const next = r.next;
      const int bitCount = r.bitCount;
      const long out = r.written + (r.out - piece);
      r.splitRepetitions = 0;
      r.fitRepetitions = 0;
      const bool more = r.plain ? DecodePlain(r, piece + kWritePiece)
                        : r.literalMode == CMP_BINARY
                            ? DecodeMany<CMP_BINARY>(r, piece + kWritePiece)
                        : r.longLiterals ? DecodeLongLiterals(r, piece + kWritePiece)
                                         : DecodeMany<CMP_ASCII>(r, piece + kWritePiece);
      if (!more) stop = Stop::kEndCode;
      /* The next buffer's loop is chosen by this one's bits per byte and
         repetitions that did not fit the item table. */
      const long bits = 8 * (long)(r.next - next) - r.bitCount + bitCount;
      const long bytes = r.written + (r.out - piece) - out;
      if (bytes >= 64) {
        r.longLiterals = r.literalMode == CMP_ASCII && !r.plain && bits >= kLongLiteralBits * bytes;
        r.wholeRepetitions = r.splitRepetitions * kSplitRepetitionShare < r.fitRepetitions;
      }
      continue;
    }
    if (r.moreInput) {
      /* Fewer than 8 bytes left in the buffer (kLongLiteralInput in lanes):
         keep them in front of what is read next, one request or, after a
         buffer of long literals, kLongLiteralRequests in a row. */
      const int left = (int)(r.end - r.next);
      uint8_t *kept = input - left;
      memmove(kept, r.next, (size_t)left);
      int count = 0;
      const int requests = r.literalMode == CMP_ASCII && r.longLiterals ? kLongLiteralRequests : 1;
      for (int request = 0; request < requests && r.moreInput; ++request) {
        uint16_t answer = reader(input + count, kReadRequest, context);
        if (answer > kReadRequest) answer = kReadRequest;
        r.moreInput = answer != 0;
        count += answer;
      }
      r.next = kept;
      r.start = kept;
      r.end = input + count;
      continue;
    }
    /* The reader has said 0 and fewer than 8 bytes are left: a byte at a
       time, until more than 56 bits are in hand or all the input is. */
    while (r.next < r.end && r.bitCount <= 56) {
      r.bits |= (uint64_t)*r.next++ << r.bitCount;
      r.bitCount += 8;
    }
    if (r.next < r.end || r.bitCount >= kSureBits) {
      if (!DecodeItem(r)) stop = Stop::kEndCode;
    } else {
      stop = DecodeLastItems(r);
    }
  }
  writer(piece, (uint16_t)(r.out - piece), context);
  if (endCodeSeen != nullptr) *endCodeSeen = stop == Stop::kEndCode;
  return stop == Stop::kDistance ? PACK_ABORTED : PACK_OK;
}

}  // namespace

uint16_t ExpandStream(PackReader reader, PackWriter writer, void *context, void *workArea,
                      bool *endCodeSeen) {
  return ExpandWith(reader, writer, context, workArea, endCodeSeen, false);
}

uint16_t ExpandStreamItemByItem(PackReader reader, PackWriter writer, void *context, void *workArea,
                                bool *endCodeSeen) {
  return ExpandWith(reader, writer, context, workArea, endCodeSeen, true);
}

int16_t PACK_ERROR_TEXT(int16_t code, char *text, int16_t size) {
  static const char *const kTexts[] = {
      "Successful Operation.",
      "Invalid Dictionary Size.  Must be 1024, 2048, or 4096.",
      "Invalid Mode. Must be CMP_BINARY or CMP_ASCII.",
      "Bad Data.",
      "User aborted Operation.",
      "Out of memory.  Dismiss another application and retry.",
      "Memory error. Dismiss another application and retry.",
  };
  if (text == nullptr || size <= 0) return 0;
  const char *message = code >= 0 && code < (int16_t)(sizeof kTexts / sizeof kTexts[0])
                            ? kTexts[code]
                            : "Unknown error code.";
  size_t length = strlen(message);
  if (length > (size_t)size - 1) length = (size_t)size - 1;
  memcpy(text, message, length);
  text[length] = '\0';
  return 1;
}
