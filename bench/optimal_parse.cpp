// optimal_parse.cpp -- exact minimum-size parse of an input into literals and repetitions, by dynamic programming.
#include "optimal_parse.h"

#include <algorithm>
#include <array>
#include <limits>

#include "compression/stream_codes.h"

namespace {

using namespace stream_codes;

// Bits of the end code: flag, the word of length row 15, extra value 255.
constexpr int kEndCodeBits = 1 + kLengthWordBits[15] + kLengthExtraBits[15];
static_assert(kEndCodeBits == 16, "the end code is two bytes' worth of bits");

// The longest distance a repetition of two bytes may have: 64 high parts of
// 2 low bits each.
constexpr int kPairReach = 64 << 2;

class BitSink {
 public:
  explicit BitSink(std::vector<uint8_t> *out) : out_(out) {}
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) out_->push_back(0);
      if ((value >> i) & 1u) out_->back() |= static_cast<uint8_t>(1u << used_);
      used_ = (used_ + 1) & 7;
    }
  }
  void PutWord(const Word &w) { Put(w.bits, w.length); }

 private:
  std::vector<uint8_t> *out_;
  int used_ = 0;
};

}  // namespace

size_t OptimalStreamBytes(const uint8_t *data, size_t size, int literalMode, int k,
                          std::vector<uint8_t> *stream) {
  const size_t reach = size_t{64} << k;

  // The cost of every repetition, by length and high distance part: the only
  // way distance enters the cost, so for one length a nearer source is
  // never dearer and the nearest source of each length is all the parse needs.
  std::vector<std::array<int, 64>> repBits(kMaxLength + 1);
  for (int length = kMinLength; length <= kMaxLength; ++length) {
    int j = LowDistanceBits(length, k);
    for (int h = 0; h < 64; ++h) repBits[length][h] = RepetitionBits(length, (h << j) + 1, k);
  }
  int literalBits[256];
  for (int b = 0; b < 256; ++b) literalBits[b] = LiteralBits(static_cast<uint8_t>(b), literalMode);

  constexpr uint64_t kUnreached = std::numeric_limits<uint64_t>::max();
  std::vector<uint64_t> cost(size + 1, kUnreached);
  // How each position was reached at its cost: the item that ends there.
  std::vector<uint16_t> itemLength(size + 1, 0), itemDistance(size + 1, 0);
  cost[0] = 0;

  auto relax = [&](size_t to, uint64_t bits, int length, int distance) {
    if (bits < cost[to]) {
      cost[to] = bits;
      itemLength[to] = static_cast<uint16_t>(length);
      itemDistance[to] = static_cast<uint16_t>(distance);
    }
  };

  // Every earlier position of each three-byte prefix, nearest first, keyed
  // by the prefix itself so that no chain holds a stranger; and the last
  // position of each byte pair, which is the nearest source for length 2.
  std::vector<int32_t> head(size_t{1} << 24, -1);
  std::vector<int32_t> previous(size >= 3 ? size - 2 : 0, -1);
  std::vector<int32_t> lastPair(size_t{1} << 16, -1);

  for (size_t i = 0; i < size; ++i) {
    const uint64_t here = cost[i];
    relax(i + 1, here + literalBits[data[i]], 1, 0);

    const size_t longest = std::min<size_t>(kMaxLength, size - i);
    if (longest >= 2) {
      const uint32_t pair = uint32_t{data[i]} << 8 | data[i + 1];
      int32_t p = lastPair[pair];
      if (p >= 0 && i - static_cast<size_t>(p) <= kPairReach) {
        size_t d = i - static_cast<size_t>(p);
        relax(i + 2, here + repBits[2][(d - 1) >> 2], 2, static_cast<int>(d));
      }
      lastPair[pair] = static_cast<int32_t>(i);
    }
    if (longest >= 3) {
      const uint32_t key = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
      const uint8_t *at = data + i;
      size_t best = 2;
      // Nearest to farthest: the first source to reach a length is the
      // nearest one of that length, so each length is settled once.
      for (int32_t q = head[key]; q >= 0 && i - static_cast<size_t>(q) <= reach; q = previous[q]) {
        const uint8_t *from = data + q;
        if (from[best] != at[best]) continue;
        size_t m = 3;
        while (m < longest && from[m] == at[m]) ++m;
        if (m <= best) continue;
        const size_t d = i - static_cast<size_t>(q);
        const int h = static_cast<int>((d - 1) >> k);
        for (size_t length = best + 1; length <= m; ++length)
          relax(i + length, here + repBits[length][h], static_cast<int>(length),
                static_cast<int>(d));
        best = m;
        if (best == longest) break;
      }
      if (i + 2 < size) {
        previous[i] = head[key];
        head[key] = static_cast<int32_t>(i);
      }
    }
  }

  const uint64_t bits = cost[size] + kEndCodeBits;
  const size_t bytes = 2 + static_cast<size_t>((bits + 7) / 8);

  if (stream != nullptr) {
    std::vector<size_t> ends;
    for (size_t at = size; at > 0; at -= itemLength[at]) ends.push_back(at);
    std::reverse(ends.begin(), ends.end());

    stream->clear();
    stream->reserve(bytes);
    stream->push_back(static_cast<uint8_t>(literalMode));
    stream->push_back(static_cast<uint8_t>(k));
    BitSink sink(stream);
    size_t start = 0;
    for (size_t end : ends) {
      const int length = itemLength[end];
      if (length == 1) {
        sink.Put(0, 1);
        if (literalMode)
          sink.PutWord(kLiteralWords.words[data[start]]);
        else
          sink.Put(data[start], 8);
      } else {
        const int row = LengthRow(length);
        const int j = LowDistanceBits(length, k);
        const int d = itemDistance[end] - 1;
        sink.Put(1, 1);
        sink.PutWord(kLengthWords.words[row]);
        sink.Put(static_cast<uint32_t>(length - 2 - kLengthBase[row]), kLengthExtraBits[row]);
        sink.PutWord(kDistanceWords.words[d >> j]);
        sink.Put(static_cast<uint32_t>(d & ((1 << j) - 1)), j);
      }
      start = end;
    }
    sink.Put(1, 1);
    sink.PutWord(kLengthWords.words[15]);
    sink.Put(kEndExtra, kLengthExtraBits[15]);
  }
  return bytes;
}
