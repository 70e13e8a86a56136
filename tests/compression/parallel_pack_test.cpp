/* parallel_pack_test.cpp -- one file compressed on several threads: joined streams, the serial expander, Stop, failed reads */
#include "compression/parallel_pack.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "cipher/buffer_crypt.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "compression/stream_codes.h"
#include "compression/worker_budget.h"
#include "container/encrypted_file.h"
#include "container/file_access.h"
#include "compression/bit_strings.h"
#include "test_files.h"
#include "test_window.h"

namespace {

const uint32_t kSeed = 20261225;
const char kPassword[] = "segments-password";

/* Random bytes where every cut at a multiple of segment starts with a
   repetition: from exactly 4096 bytes back at one cut, from across the
   cut (the 100 bytes around it recur from earlier) at the next. */
std::string RepeatsAtCuts(size_t n, size_t segment, uint32_t seed) {
  std::string bytes = RandomTestBytes(n, seed);
  bool farthest = true;
  for (size_t cut = segment; cut + 100 < n; cut += segment, farthest = !farthest) {
    if (farthest && cut >= 4096)
      bytes.replace(cut, 80, bytes.substr(cut - 4096, 80));
    else if (cut >= 3000)
      bytes.replace(cut - 50, 100, bytes.substr(cut - 3000, 100));
  }
  return bytes;
}

/* What the calling thread was handed: the stream, and the dispatch points
   with the progress they carried. */
struct Seen {
  std::string stream;
  int writes = 0;
  int refuseAfter = -1;  // writer calls taken before it refuses; -1 never
  int writesAfterRefusal = 0;
  std::vector<int64_t> done;
  size_t stopAt = 0;  // dispatch point that answers Stop, 1-based; 0 never
  size_t freeAt = 0;  // dispatch point at which a thread becomes spare; 0 never
  size_t lookAt = 0;  // dispatch point at which the budget is looked at
  int spareSeen = -1;
  /* Pieces that came sealed, and a piece that came out of its turn or
     not as it was sealed. */
  int sealedWrites = 0;
  bool sealedWrong = false;
};

int SpareWorkers();

bool RecordingWriter(const uint8_t *bytes, uint32_t count, void *context) {
  Seen *seen = (Seen *)context;
  if (seen->refuseAfter >= 0 && seen->writes >= seen->refuseAfter) {
    seen->writesAfterRefusal += seen->writes > seen->refuseAfter;
    seen->writes++;
    return false;
  }
  seen->writes++;
  seen->stream.append((const char *)bytes, count);
  return true;
}

/* A seal that shows what it was given: a mark and the count in front,
   the bytes turned, a trailer behind. */
constexpr uint32_t kSealFront = 3, kSealBack = 5;

void TestSealer(uint8_t *const pieces[], const uint32_t counts[], uint32_t sizes[], int count,
                void *) {
  for (int p = 0; p < count; p++) {
    uint8_t *piece = pieces[p];
    piece[0] = 0xA5;
    piece[1] = (uint8_t)counts[p];
    piece[2] = (uint8_t)(counts[p] >> 8);
    for (uint32_t i = 0; i < counts[p]; i++) piece[kSealFront + i] ^= 0x5A;
    memset(piece + kSealFront + counts[p], 'T', kSealBack);
    sizes[p] = kSealFront + counts[p] + kSealBack;
  }
}

bool RecordingSealedWriter(const uint8_t *bytes, uint32_t count, void *context) {
  Seen *seen = (Seen *)context;
  const uint32_t plain = count - kSealFront - kSealBack;
  /* Whole pieces only, all before the plain last one. */
  if (plain != PARALLEL_JOIN_PIECE || bytes[0] != 0xA5 || bytes[1] != (uint8_t)plain ||
      bytes[2] != (uint8_t)(plain >> 8) || bytes[count - 1] != 'T' ||
      seen->writes != seen->sealedWrites)
    seen->sealedWrong = true;
  std::string unsealed((const char *)bytes + kSealFront, plain);
  for (char &c : unsealed) c ^= 0x5A;
  seen->sealedWrites++;
  return RecordingWriter((const uint8_t *)unsealed.data(), plain, context);
}

bool RecordingDispatch(int64_t done, void *context) {
  Seen *seen = (Seen *)context;
  seen->done.push_back(done);
  if (seen->done.size() == seen->freeAt) GiveBackWorkers(1);
  if (seen->done.size() == seen->lookAt) seen->spareSeen = SpareWorkers();
  return seen->stopAt != 0 && seen->done.size() >= seen->stopAt;
}

struct Memory {
  const std::string *in;
  size_t at;
  std::string out;
};

uint16_t MemoryReader(uint8_t *buffer, uint16_t capacity, void *context) {
  Memory *m = (Memory *)context;
  size_t n = std::min((size_t)capacity, m->in->size() - m->at);
  memcpy(buffer, m->in->data() + m->at, n);
  m->at += n;
  return (uint16_t)n;
}

void MemoryWriter(const uint8_t *buffer, uint16_t count, void *context) {
  ((Memory *)context)->out.append((const char *)buffer, count);
}

std::vector<uint8_t> packArea(PACK_WORK_AREA_SIZE);
std::vector<uint8_t> unpackArea(UNPACK_WORK_AREA_SIZE);

std::string SerialStream(const std::string &input, uint16_t mode, uint16_t dictionary) {
  Memory m{&input, 0, ""};
  EXPECT_EQ(PACK_OK,
            PACK_STREAM(MemoryReader, MemoryWriter, mode, dictionary, &m, packArea.data()));
  return m.out;
}

/* What the serial expander makes of a stream, and whether it met the end
   code. */
std::string Expanded(const std::string &stream, bool *whole, uint16_t *result = nullptr) {
  Memory m{&stream, 0, ""};
  *whole = false;
  uint16_t got = ExpandStream(MemoryReader, MemoryWriter, &m, unpackArea.data(), whole);
  if (result != nullptr)
    *result = got;
  else
    EXPECT_EQ(PACK_OK, got);
  return m.out;
}

/* A stream cut short: the serial expander finds no end code in it. */
bool EndsWithoutEndCode(const std::string &stream) {
  bool whole = false;
  uint16_t result;
  Expanded(stream, &whole, &result);
  return !whole;
}

/* Each segment compressed alone after the up to 4096 bytes before it, and
   joined at its exact bits between the header and the end code: the stream
   that any number of workers must write, byte for byte. */
std::string JoinedAlone(const std::string &input, size_t segment, uint16_t mode,
                        uint16_t dictionary) {
  std::string bits =
      BitsOf(std::string{(char)mode, (char)stream_codes::DictionaryCode(dictionary)}, 16);
  for (size_t from = 0; from < input.size(); from += segment) {
    const std::string part = input.substr(from, segment);
    const size_t reach = std::min<size_t>(from, 4096);
    Memory m{&part, 0, ""};
    uint64_t count = 0;
    EXPECT_EQ(PACK_OK, PackSegment(MemoryReader, MemoryWriter, mode, dictionary,
                                   (const uint8_t *)input.data() + from - reach, (uint16_t)reach,
                                   &m, packArea.data(), &count));
    bits += BitsOf(m.out, count);
  }
  bits += BitsOf(std::string{(char)stream_codes::kEndCode, (char)(stream_codes::kEndCode >> 8)},
                 stream_codes::kEndCodeLength);
  return BytesOfBits(bits);
}

/* How many threads the budget holds; takes them all and puts them back. */
int SpareWorkers() {
  int spare = TakeSpareWorkers(1000);
  GiveBackWorkers(spare);
  return spare;
}

class ParallelPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path.empty()) << "no temporary folder";
    path = PathIn(folder.path, "source.dat");
  }
  void TearDown() override {
    SetSpareWorkers(0);
    ExpectSpareWorkers(false);
  }

  /* Compresses path as a file of `size` bytes with the workers given. */
  uint16_t Pack(int64_t size, int64_t segment, int workers, Seen *seen, uint16_t mode = CMP_BINARY,
                uint16_t dictionary = 4096, uint8_t access = OPEN_READ) {
    SetSpareWorkers(workers);
    FileHandle source = FileOpenExisting(path.c_str(), access);
    EXPECT_NE(-1, source);
    // clang-format off
    ParallelPack job = {source, size, mode, dictionary, segment, RecordingWriter,
                        RecordingDispatch, seen, packArea.data(), nullptr, nullptr, 0, 0};
    // clang-format on
    if (sealPieces) {
      job.sealer = TestSealer;
      job.sealedWriter = RecordingSealedWriter;
      job.sealFront = kSealFront;
      job.sealBack = kSealBack;
    }
    uint16_t result = PackFileInParallel(&job);
    EXPECT_FALSE(seen->sealedWrong) << "a sealed piece out of its turn or not as it was sealed";
    if (sealPieces && result == PACK_OK && seen->refuseAfter < 0) {
      EXPECT_EQ(seen->stream.size() / PARALLEL_JOIN_PIECE, (size_t)seen->sealedWrites)
          << "not every whole piece came sealed";
    }
    FileClose(source);
    EXPECT_EQ(workers, SpareWorkers()) << "the workers were not all given back";
    return result;
  }

  TestFolder folder;
  std::string path;
  bool sealPieces = false;
};

/* Inputs just below, at and above one and more segments, joined from the
   segments of one, two and three workers and expanded by the serial
   expander; each cut costs next to nothing. Small segments (the cuts are
   what is tested, and the dictionary spans several of them) and the real
   size. */
TEST_F(ParallelPackTest, RoundTripsAtEverySegmentBoundary) {
  const int64_t small = 5000;
  const int64_t real = PARALLEL_SEGMENT_SIZE;
  const struct {
    int64_t segment, size;
    int workers;
    // clang-format off
  } cases[] = {
      {small, small - 1, 1},     {small, small, 1},         {small, small + 1, 1},
      {small, 2 * small - 1, 1}, {small, 2 * small, 2},     {small, 2 * small + 1, 1},
      {small, 3 * small, 3},     {small, 7 * small + 3, 2}, {small, 40 * small + 17, 3},
      /* Enough workers that the calling thread only joins. */
      {small, 60 * small + 5, 7},
      {real, real - 1, 1},       {real, real, 1},           {real, real + 1, 1},
      {real, 2 * real, 1},       {real, 3 * real + 4097, 2},
  };
  // clang-format on
  for (const auto &c : cases) {
    for (uint16_t mode : {CMP_BINARY, CMP_ASCII}) {
      for (uint16_t dictionary : {1024, 4096}) {
        if (c.segment == real && (mode != CMP_BINARY || dictionary != 4096)) continue;
        /* Pieces sealed on the way or not: the same stream. */
        sealPieces = (c.size + mode + dictionary) % 2 == 0;
        SCOPED_TRACE(std::string(sealPieces ? "sealed, " : "") + "segments of " +
                     std::to_string(c.segment) + ", " + std::to_string(c.size) + " bytes, " +
                     std::to_string(c.workers) + " workers, mode " + std::to_string(mode) +
                     ", dictionary " + std::to_string(dictionary) + " (seed " +
                     std::to_string(kSeed) + ")");
        const std::string input = RepeatsAtCuts((size_t)c.size, (size_t)c.segment, kSeed);
        ASSERT_TRUE(WriteTestFile(path, input));
        Seen seen;
        const uint16_t result = Pack(c.size, c.segment, c.workers, &seen, mode, dictionary);
        if (c.size <= c.segment) {
          EXPECT_EQ(PACK_SERIAL_ONLY, result);
          EXPECT_EQ(0, seen.writes);
          EXPECT_TRUE(seen.done.empty());
          continue;
        }
        ASSERT_EQ(PACK_OK, result);
        EXPECT_TRUE(JoinedAlone(input, (size_t)c.segment, mode, dictionary) == seen.stream)
            << "not the segments joined in order";
        bool whole = false;
        EXPECT_TRUE(input == Expanded(seen.stream, &whole)) << "the stream stands for other data";
        EXPECT_TRUE(whole) << "no end code";
        const std::string serial = SerialStream(input, mode, dictionary);
        const int64_t cuts = (c.size - 1) / c.segment;
        EXPECT_LE(seen.stream.size(), serial.size() + 4 * cuts);
        EXPECT_LE(seen.stream.size() * 1000, serial.size() * 1001 + 4000 * cuts);
        ASSERT_FALSE(seen.done.empty());
        EXPECT_EQ(c.size, seen.done.back()) << "the last progress is not the whole file";
        for (size_t i = 1; i < seen.done.size(); i++) ASSERT_LE(seen.done[i - 1], seen.done[i]);
        if (HasFailure()) return;
      }
    }
  }
}

/* With no thread spare nothing happens here, and the adapter's container
   is the serial one byte for byte; with workers it holds the same file. */
TEST_F(ParallelPackTest, TheAdapterUsesSpareWorkersOnly) {
  /* The repetition across the second cut is two in the joined stream. */
  const std::string input =
      RepeatsAtCuts(2 * PARALLEL_SEGMENT_SIZE + 777, PARALLEL_SEGMENT_SIZE, kSeed + 1);
  ASSERT_TRUE(WriteTestFile(path, input));
  std::string containers[2];
  for (int workers : {0, 1}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    SetSpareWorkers(workers);
    AllocWorkBuffer(COMPRESS_WORK_AREA_SIZE);
    const std::string container = PathIn(folder.path, "c" + std::to_string(workers) + ".ct");
    FileHandle source = FileOpen(path.c_str(), OPEN_READ);
    FileHandle dest = FileCreate(container.c_str());
    ContainerWriter writer;
    BeginContainer(&writer, dest, "C:\\SOURCE.DAT", kPassword, CIPHER_IDEA);
    EXPECT_EQ(PACK_OK, CompressFileIntoContainer(source, &writer));
    EXPECT_EQ(0, FinishContainer(&writer));
    FileClose(dest);
    FileClose(source);
    EXPECT_EQ(workers, SpareWorkers());
    ASSERT_TRUE(ReadTestFile(container, &containers[workers]));

    AllocWorkBuffer(EXPAND_WORK_AREA_SIZE);
    const std::string back = PathIn(folder.path, "back.dat");
    source = FileOpen(container.c_str(), OPEN_READ);
    dest = FileCreate(back.c_str());
    ContainerReader reader;
    OpenContainer(&reader, source, kPassword, CIPHER_IDEA);
    EXPECT_EQ(PACK_OK, ExpandContainerIntoFile(&reader, dest));
    CloseContainer(&reader);
    FileClose(dest);
    FileClose(source);
    FreeWorkBuffer();
    EXPECT_TRUE(input == TestFileContents(back));
  }
  EXPECT_FALSE(containers[0] == containers[1]) << "the workers were not used";
  /* Without workers: the container of the serial stream, as the program
     always made it from a compressed file. */
  AllocWorkBuffer(COMPRESS_WORK_AREA_SIZE);
  const std::string stream = PathIn(folder.path, "stream.tmp");
  const std::string oldForm = PathIn(folder.path, "old.ct");
  ASSERT_EQ(PACK_OK, CompressOrExpandFile(path.c_str(), stream.c_str(), false));
  ASSERT_EQ(0, WriteEncryptedFile("C:\\SOURCE.DAT", stream.c_str(), oldForm.c_str(), kPassword,
                                  CIPHER_IDEA));
  FreeWorkBuffer();
  EXPECT_TRUE(TestFileContents(oldForm) == containers[0]) << "the serial container changed";

  Seen seen;
  EXPECT_EQ(PACK_SERIAL_ONLY, Pack((int64_t)input.size(), PARALLEL_SEGMENT_SIZE, 0, &seen));
  EXPECT_EQ(0, seen.writes);
  EXPECT_TRUE(seen.done.empty());
}

/* A thread that becomes spare while a file is compressed (a file run's
   worker that found no more files) is taken for its remaining segments,
   and given back with the others; also by a file that began with none,
   in a run that said threads may come. */
TEST_F(ParallelPackTest, AThreadThatBecomesSpareJoinsTheRun) {
  const int64_t size = 200 * 5000 + 11;
  const std::string input = RepeatsAtCuts((size_t)size, 5000, kSeed + 6);
  ASSERT_TRUE(WriteTestFile(path, input));
  for (int atStart : {1, 0}) {
    SCOPED_TRACE(std::to_string(atStart) + " spare at the start");
    Seen seen;
    seen.freeAt = 3;
    seen.lookAt = 100;
    SetSpareWorkers(atStart);
    ExpectSpareWorkers(atStart == 0);
    FileHandle source = FileOpenExisting(path.c_str(), OPEN_READ);
    ASSERT_NE(-1, source);
    // clang-format off
    ParallelPack job = {source, size, CMP_BINARY, 4096, 5000, RecordingWriter, RecordingDispatch, &seen,
                        packArea.data(), nullptr, nullptr, 0, 0};
    // clang-format on
    EXPECT_EQ(PACK_OK, PackFileInParallel(&job));
    FileClose(source);
    ExpectSpareWorkers(false);
    EXPECT_EQ(0, seen.spareSeen) << "the thread that became spare was not taken";
    EXPECT_EQ(atStart + 1, SpareWorkers()) << "the workers were not all given back";
    EXPECT_TRUE(JoinedAlone(input, 5000, CMP_BINARY, 4096) == seen.stream);
  }
}

/* Stop at the first, an early and a late dispatch point: the result says
   so, the stream is left without its end code, and every worker has ended
   and is back in the budget (Pack checks). A refused output ends the run
   too, with no further write, and leaves the reason to the writer's owner. */
TEST_F(ParallelPackTest, StopAndARefusedOutputEndTheRun) {
  /* Each of the caller's segments has at least two dispatch points. */
  const int64_t size = 200 * 5000 + 11;
  const std::string input = RepeatsAtCuts((size_t)size, 5000, kSeed + 2);
  ASSERT_TRUE(WriteTestFile(path, input));
  for (bool seal : {false, true}) {
    sealPieces = seal;
    for (int workers : {2, 7}) {
      /* A caller that only joins has a dispatch point per wait, not per
         read: a whole run may have only a few. */
      for (size_t stopAt : {1, 2, 10, 150}) {
        if (workers == 7 && stopAt > 1) continue;
        SCOPED_TRACE(std::string(seal ? "sealed, " : "") + std::to_string(workers) +
                     " workers, Stop at dispatch point " + std::to_string(stopAt));
        Seen seen;
        seen.stopAt = stopAt;
        EXPECT_EQ(PACK_ABORTED, Pack(size, 5000, workers, &seen));
        EXPECT_EQ(stopAt, seen.done.size()) << "dispatch points after Stop";
        EXPECT_TRUE(EndsWithoutEndCode(seen.stream)) << "a stopped stream has its end code";
      }
    }
    for (int refuseAfter : {0, 3}) {
      SCOPED_TRACE(std::string(seal ? "sealed, " : "") + "refused after " +
                   std::to_string(refuseAfter) + " writes");
      Seen seen;
      seen.refuseAfter = refuseAfter;
      EXPECT_EQ(PACK_OK, Pack(size, 5000, 2, &seen));
      EXPECT_EQ(refuseAfter + 1, seen.writes) << "writes after the refusal";
    }
  }
}

/* A read that fails is the result, 100 + its DOS code, whichever thread
   meets it, as in the serial path; so is a file that ends before its
   size (30, read fault): a segment cannot end early. */
TEST_F(ParallelPackTest, AFailedReadIsTheResult) {
  const int64_t size = 3 * PARALLEL_SEGMENT_SIZE;
  ASSERT_TRUE(WriteTestFile(path, RandomTestBytes((size_t)size, kSeed + 3)));
  /* A file opened for writing only cannot be read: 5, access denied. */
  AllocWorkBuffer(COMPRESS_WORK_AREA_SIZE);
  uint16_t serial = 0;
  for (int workers : {0, 2}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    SetSpareWorkers(workers);
    FileHandle source = FileOpenExisting(path.c_str(), OPEN_WRITE);
    ASSERT_NE(-1, source);
    const std::string container = PathIn(folder.path, "c.ct");
    FileHandle dest = FileCreate(container.c_str());
    ContainerWriter writer;
    BeginContainer(&writer, dest, "C:\\SOURCE.DAT", kPassword, CIPHER_IDEA);
    const uint16_t result = CompressFileIntoContainer(source, &writer);
    FinishContainer(&writer);
    FileClose(dest);
    FileClose(source);
    EXPECT_EQ(105, result);
    if (workers == 0) serial = result;
    EXPECT_EQ(serial, result) << "not the serial path's result";
    EXPECT_EQ(workers, SpareWorkers());
  }
  FreeWorkBuffer();

  for (int64_t claimed : {size + 1, size + 2 * PARALLEL_SEGMENT_SIZE}) {
    SCOPED_TRACE("a file of " + std::to_string(size) + " bytes read as " + std::to_string(claimed));
    Seen seen;
    EXPECT_EQ(130, Pack(claimed, PARALLEL_SEGMENT_SIZE, 2, &seen));
    EXPECT_TRUE(EndsWithoutEndCode(seen.stream));
  }
}

/* Bad arguments are refused before a thread is taken or a byte read. */
TEST_F(ParallelPackTest, BadDictionaryOrModeIsRefusedFirst) {
  ASSERT_TRUE(WriteTestFile(path, RandomTestBytes(30000, kSeed + 4)));
  Seen seen;
  EXPECT_EQ(PACK_BAD_DICTIONARY, Pack(30000, 5000, 2, &seen, CMP_BINARY, 512));
  EXPECT_EQ(PACK_BAD_MODE, Pack(30000, 5000, 2, &seen, 2, 4096));
  EXPECT_EQ(0, seen.writes);
  EXPECT_TRUE(seen.done.empty());
}

}  // namespace
