/* stream_mode_test.cpp -- the literal mode and dictionary chosen for a stream: by content, close to the smallest, and the sample's pieces */
#include "compression/stream_mode.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "compression/pack_stream.h"
#include "test_files.h"

namespace {

const uint32_t kSeed = 20261225;

/* Records of little-endian numbers, as a program's tables are: many zero
   and high bytes, which the text code makes dear. */
std::string Records(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes;
  for (uint32_t i = 0; bytes.size() < n; i++) {
    const uint32_t fields[4] = {i, i * 40503u, (uint32_t)(random() % 1000), 0};
    for (uint32_t field : fields)
      for (int shift = 0; shift < 32; shift += 8) bytes += (char)(field >> shift);
  }
  bytes.resize(n);
  return bytes;
}

/* One block of random bytes again and again, each copy a little changed:
   every repetition is `period` bytes back. */
std::string Repeated(size_t n, size_t period, uint32_t seed) {
  std::mt19937 random(seed);
  const std::string block = RandomTestBytes(period, seed + 1);
  std::string bytes;
  while (bytes.size() < n) {
    std::string copy = block;
    copy[random() % period] = (char)random();
    bytes += copy;
  }
  bytes.resize(n);
  return bytes;
}

/* The input a stream is made of and the length of the stream so far. */
struct Trial {
  const std::string *input;
  size_t read;
  size_t written;
};

uint16_t ReadTrial(uint8_t *buffer, uint16_t capacity, void *context) {
  Trial *trial = (Trial *)context;
  size_t left = trial->input->size() - trial->read;
  size_t n = left < capacity ? left : capacity;
  memcpy(buffer, trial->input->data() + trial->read, n);
  trial->read += n;
  return (uint16_t)n;
}

void CountTrial(const uint8_t *, uint16_t count, void *context) {
  ((Trial *)context)->written += count;
}

/* The length of the stream of input in a mode. */
size_t StreamLength(const std::string &input, StreamMode mode) {
  static uint8_t work[PACK_WORK_AREA_SIZE];
  Trial trial = {&input, 0, 0};
  EXPECT_EQ(PACK_OK, PACK_STREAM(ReadTrial, CountTrial, mode.literalMode, mode.dictionarySize,
                                 &trial, work));
  return trial.written;
}

const char *ModeName(uint16_t mode) {
  return mode == CMP_ASCII ? "CMP_ASCII" : "CMP_BINARY";
}

/* Text gets CMP_ASCII, everything else CMP_BINARY; repetitions that only
   the widest dictionary reaches get it; and whatever is chosen is within
   2 % of the smallest of the six streams. The estimate is a greedy parse,
   the coder's parse is not: on the files of a machine the two agreed on
   the smallest stream for most files, and the worst miss seen was 2.3 %. */
TEST(StreamModeTest, ChoosesByContentCloseToTheSmallest) {
  const uint16_t kAnyDictionary = 0;
  const struct {
    const char *name;
    std::string input;
    uint16_t literalMode;
    uint16_t dictionarySize;
  } cases[] = {
      {"a letter", WordTestText(3000, kSeed), CMP_ASCII, kAnyDictionary},
      {"a long text", WordTestText(200000, kSeed + 1), CMP_ASCII, kAnyDictionary},
      {"random bytes", RandomTestBytes(20000, kSeed + 2), CMP_BINARY, kAnyDictionary},
      {"tables of numbers", Records(60000, kSeed + 3), CMP_BINARY, kAnyDictionary},
      {"repetitions 3000 bytes back", Repeated(60000, 3000, kSeed + 4), CMP_BINARY, 4096},
      {"repetitions 1500 bytes back", Repeated(60000, 1500, kSeed + 5), CMP_BINARY, kAnyDictionary},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " (seed base " + std::to_string(kSeed) + ")");
    const StreamMode chosen =
        ChooseStreamMode((const uint8_t *)c.input.data(), (int32_t)c.input.size(), CMP_BINARY);
    EXPECT_EQ(c.literalMode, chosen.literalMode) << "got " << ModeName(chosen.literalMode);
    if (c.dictionarySize != kAnyDictionary) {
      EXPECT_EQ(c.dictionarySize, chosen.dictionarySize);
    }

    size_t smallest = 0;
    std::string sizes;
    for (uint16_t mode : {CMP_BINARY, CMP_ASCII})
      for (uint16_t dictionary : {1024, 2048, 4096}) {
        const size_t length = StreamLength(c.input, StreamMode{mode, dictionary});
        if (smallest == 0 || length < smallest) smallest = length;
        sizes += std::string(" ") + ModeName(mode) + "/" + std::to_string(dictionary) + " " +
                 std::to_string(length);
      }
    const size_t length = StreamLength(c.input, chosen);
    EXPECT_LE((double)length, 1.02 * (double)smallest)
        << "chose " << ModeName(chosen.literalMode) << "/" << chosen.dictionarySize << ";" << sizes;
  }
}

/* Nothing to go by: the caller's mode with 4096 bytes, so that an empty
   input keeps the stream readers know as an empty file. */
TEST(StreamModeTest, NothingToSampleKeepsTheFallback) {
  for (uint16_t fallback : {CMP_BINARY, CMP_ASCII}) {
    const uint8_t byte = 'a';
    for (const uint8_t *sample : {(const uint8_t *)nullptr, &byte}) {
      const StreamMode mode = ChooseStreamMode(sample, 0, fallback);
      EXPECT_EQ(fallback, mode.literalMode);
      EXPECT_EQ(4096, mode.dictionarySize);
    }
  }
}

/* Only the first STREAM_MODE_SAMPLE_SIZE bytes are looked at: text after
   them does not turn a binary start into text. */
TEST(StreamModeTest, LooksNoFurtherThanTheSample) {
  const std::string input =
      RandomTestBytes(STREAM_MODE_SAMPLE_SIZE, kSeed + 7) + WordTestText(400000, kSeed + 8);
  const StreamMode mode =
      ChooseStreamMode((const uint8_t *)input.data(), (int32_t)input.size(), CMP_ASCII);
  EXPECT_EQ(CMP_BINARY, mode.literalMode);
}

/* The pieces lie inside the input, in order, without overlap, and make at
   most STREAM_MODE_SAMPLE_SIZE bytes. A small input is sampled whole, a
   middling one by at least half of it and a dictionary's reach, a large
   one over its whole length. */
TEST(StreamModeTest, SamplePiecesSpanTheInput) {
  // clang-format off
  const int64_t sizes[] = {0, 1, 1000, STREAM_MODE_SMALLEST_SAMPLE, STREAM_MODE_SMALLEST_SAMPLE + 1, 8192,
                           STREAM_MODE_SAMPLE_SIZE, 2 * STREAM_MODE_SAMPLE_SIZE, 2 * STREAM_MODE_SAMPLE_SIZE + 1,
                           3 * STREAM_MODE_SAMPLE_SIZE + 3, (int64_t)5 << 30};
  // clang-format on
  for (int64_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    int64_t total = 0, end = 0, lastOffset = 0;
    for (int piece = 0; piece < STREAM_MODE_SAMPLE_PIECES; piece++) {
      int64_t offset;
      int32_t length;
      StreamModeSamplePiece(size, piece, &offset, &length);
      if (length == 0) continue;
      EXPECT_GE(offset, end) << "piece " << piece << " overlaps the one before";
      EXPECT_LE(offset + length, size) << "piece " << piece << " runs past the input";
      end = offset + length;
      lastOffset = offset;
      total += length;
    }
    EXPECT_LE(total, STREAM_MODE_SAMPLE_SIZE);
    if (size <= STREAM_MODE_SMALLEST_SAMPLE) {
      EXPECT_EQ(size, total);
    } else if (size <= 2 * STREAM_MODE_SAMPLE_SIZE) {
      EXPECT_GE(total, size / 2);
      EXPECT_GT(total, 4096)
          << "a repetition from the whole dictionary's reach is never in the sample";
    } else {
      EXPECT_EQ(STREAM_MODE_SAMPLE_SIZE, total);
      EXPECT_GE(lastOffset, size / 2) << "the sample ends in the first half";
    }
  }
}

}  // namespace
