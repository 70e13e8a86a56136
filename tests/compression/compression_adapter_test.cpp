/* compression_adapter_test.cpp -- blocks and files through the coder: streams, progress, work buffer, bounds, file failures */
#include "compression/compression_adapter.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cipher/buffer_crypt.h"
#include "compression/parallel_pack.h"
#include "compression/worker_budget.h"
#include "compression/stream_mode.h"
#include "container/encrypted_file.h"
#include "container/file_access.h"
#include "spare_workers.h"
#include "test_bytes.h"
#include "test_files.h"
#include "test_window.h"

namespace {

const uint32_t kSeed = 20240918;
/* One buffer that serves both directions, as a run that does both holds. */
const uint16_t kBothSizes =
    PACK_WORK_AREA_SIZE > UNPACK_WORK_AREA_SIZE ? PACK_WORK_AREA_SIZE : UNPACK_WORK_AREA_SIZE;
const uint8_t kUntouched = 0xEE;

const uint8_t *Data(const std::string &bytes) {
  return (const uint8_t *)bytes.data();
}

struct ProgressSeen {
  WPARAM wParam;
  int32_t done, total;
  LPARAM lParam;
};
std::vector<ProgressSeen> progressSeen;

LRESULT CALLBACK RecordingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PROGRESS) {
    const ProgressRecord *record = (const ProgressRecord *)lParam;
    progressSeen.push_back({wParam, record->done, record->total, lParam});
  }
  return 0;
}

class CompressionAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCompressionGlobals();
    DrainMessageQueue();
    progressSeen.clear();
    AllocWorkBuffer(kBothSizes);
    ASSERT_FALSE(folder.path.empty()) << "no temporary folder";
    source = PathIn(folder.path, "source.dat");
    destination = PathIn(folder.path, "KOLVAR.TMP");
  }
  void TearDown() override {
    FreeWorkBuffer();
    ResetCompressionGlobals();
    if (window != nullptr) DestroyTestWindow(window);
    DrainMessageQueue();
  }

  /* Sends the adapter's messages to a recording window. */
  void WatchProgress() {
    if (window == nullptr) window = CreateTestWindow(RecordingProc);
    ASSERT_NE(nullptr, window);
    compressionProgressWindow = window;
    progressSeen.clear();
  }

  std::string Contents(const std::string &path) {
    std::string bytes;
    EXPECT_TRUE(ReadTestFile(path, &bytes)) << path;
    return bytes;
  }

  /* The stream of a block, made with the default bound. */
  std::string CompressedBlock(const std::string &input) {
    std::vector<uint8_t> block(COMPRESSION_BLOCK_CAPACITY);
    EXPECT_EQ(PACK_OK, CompressBlock(Data(input), (int32_t)input.size(), block.data()));
    return std::string((const char *)block.data(), (size_t)blockBytesWritten);
  }

  TestFolder folder;
  std::string source, destination;
  HWND window = nullptr;
};

/* A destination block with room behind it, all of it marked. */
std::vector<uint8_t> Block(size_t size) {
  return std::vector<uint8_t>(size, kUntouched);
}

/* How many bytes from `from` on are no longer marked. */
size_t TouchedFrom(const std::vector<uint8_t> &block, size_t from) {
  size_t touched = 0;
  for (size_t i = from; i < block.size(); i++) touched += block[i] != kUntouched;
  return touched;
}

std::string Prefix(const std::vector<uint8_t> &block, size_t n) {
  return std::string((const char *)block.data(), std::min(n, block.size()));
}

/* ---- blocks ---- */

/* Blocks go through in the mode chosen for their content (CMP_ASCII with
   4096 for nothing), and blockBytesWritten is exactly what was stored:
   the output of a multiple of 4096 ends with a writer call of 0 bytes that
   stores nothing. */
TEST_F(CompressionAdapterTest, BlockRoundTrips) {
  const struct {
    const char *name;
    std::string input;
    uint16_t expandResult;
    uint16_t literalMode;
  } cases[] = {
      {"empty", "", PACK_BAD_DATA, CMP_ASCII},
      {"one byte", "Q", PACK_OK, CMP_BINARY},
      {"4096 text bytes", WordTestText(4096, kSeed + 1), PACK_OK, CMP_ASCII},
      {"8192 text bytes", WordTestText(8192, kSeed + 2), PACK_OK, CMP_ASCII},
      {"30000 text bytes", WordTestText(30000, kSeed + 3), PACK_OK, CMP_ASCII},
      {"20000 random bytes", RandomTestBytes(20000, kSeed + 4), PACK_OK, CMP_BINARY},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " (seed base " + std::to_string(kSeed) + ")");
    std::vector<uint8_t> packed = Block(COMPRESSION_BLOCK_CAPACITY + 64);
    EXPECT_EQ(PACK_OK, CompressBlock(Data(c.input), (int32_t)c.input.size(), packed.data()));
    const size_t n = (size_t)blockBytesWritten;
    ASSERT_GE(n, 4u);
    EXPECT_EQ(0u, TouchedFrom(packed, n)) << "stored beyond blockBytesWritten";
    int64_t sampleAt;
    int32_t sampleLength;
    StreamModeSamplePiece((int64_t)c.input.size(), 0, &sampleAt, &sampleLength);
    const StreamMode chosen = ChooseStreamMode(Data(c.input), sampleLength, CMP_ASCII);
    EXPECT_EQ(c.literalMode, packed[0]);
    EXPECT_EQ(chosen.literalMode, packed[0]);
    EXPECT_EQ(chosen.dictionarySize, 1 << (packed[1] + 6)) << "dictionary code " << (int)packed[1];
    if (c.input.empty()) {
      EXPECT_EQ("01 06 01 FF", HexPreview(Prefix(packed, n)));
    }

    std::vector<uint8_t> unpacked = Block(c.input.size() + 64);
    EXPECT_EQ(c.expandResult, ExpandBlock(packed.data(), (uint16_t)n, unpacked.data()));
    EXPECT_EQ((int32_t)c.input.size(), blockBytesWritten);
    EXPECT_TRUE(c.input == Prefix(unpacked, c.input.size()));
    EXPECT_EQ(0u, TouchedFrom(unpacked, c.input.size()));
  }
}

/* One message per read request of the coder, the last for the request that
   finds the block used up; wParam holds the low 16 bits of done. */
TEST_F(CompressionAdapterTest, ProgressOfACompressedBlock) {
  std::vector<int32_t> past65536;
  for (int32_t done = 4096; done < 70000; done += 4096) past65536.push_back(done);
  past65536.push_back(70000);
  past65536.push_back(70000);
  const struct {
    int32_t length;
    std::vector<int32_t> done;
  } cases[] = {
      {10000, {4096, 8192, 10000, 10000}},
      {70000, past65536},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    std::string input = WordTestText((size_t)c.length, kSeed + 5);
    std::vector<uint8_t> packed = Block(COMPRESSION_BLOCK_CAPACITY);
    WatchProgress();
    EXPECT_EQ(PACK_OK, CompressBlock(Data(input), c.length, packed.data()));
    ASSERT_EQ(c.done.size(), progressSeen.size());
    for (size_t i = 0; i < c.done.size(); i++) {
      EXPECT_EQ(c.done[i], progressSeen[i].done) << "message " << i;
      EXPECT_EQ(c.length, progressSeen[i].total) << "message " << i;
      EXPECT_EQ((WPARAM)(c.done[i] & 0xFFFF), progressSeen[i].wParam) << "message " << i;
      EXPECT_EQ((LPARAM)&compressionProgress, progressSeen[i].lParam) << "message " << i;
    }
  }
}

/* Expanding reads 2048 bytes at a time: a message at least every 2048
   bytes of the stream, counting the stream, up to its whole length. */
TEST_F(CompressionAdapterTest, ProgressOfAnExpandedBlock) {
  std::string input = WordTestText(40000, kSeed + 6) + RandomTestBytes(8000, kSeed + 7);
  std::string stream = CompressedBlock(input);
  std::vector<uint8_t> unpacked = Block(input.size());
  WatchProgress();
  EXPECT_EQ(PACK_OK, ExpandBlock(Data(stream), (uint16_t)stream.size(), unpacked.data()));
  ASSERT_FALSE(progressSeen.empty());
  int32_t before = 0;
  for (size_t i = 0; i < progressSeen.size(); i++) {
    EXPECT_EQ((int32_t)stream.size(), progressSeen[i].total) << "message " << i;
    EXPECT_GE(progressSeen[i].done, before) << "message " << i;
    EXPECT_LE(progressSeen[i].done - before, 2048) << "message " << i;
    EXPECT_EQ((WPARAM)(progressSeen[i].done & 0xFFFF), progressSeen[i].wParam);
    EXPECT_EQ((LPARAM)&compressionProgress, progressSeen[i].lParam);
    before = progressSeen[i].done;
  }
  EXPECT_EQ((int32_t)stream.size(), before);
}

/* Without a window the record is still kept, but no message goes anywhere;
   start-up clears the window. */
TEST_F(CompressionAdapterTest, NoWindowNoMessages) {
  WatchProgress();
  ResetCompressionGlobals();
  EXPECT_TRUE(compressionProgressWindow == 0);
  std::string input = WordTestText(10000, kSeed + 8);
  std::vector<uint8_t> packed = Block(COMPRESSION_BLOCK_CAPACITY);
  EXPECT_EQ(PACK_OK, CompressBlock(Data(input), 10000, packed.data()));
  EXPECT_EQ(10000, compressionProgress.done);
  EXPECT_EQ(10000, compressionProgress.total);
  std::vector<uint8_t> unpacked = Block(10000);
  EXPECT_EQ(PACK_OK, ExpandBlock(packed.data(), (uint16_t)blockBytesWritten, unpacked.data()));
  ASSERT_TRUE(WriteTestFile(source, input));
  std::string stream = PathIn(folder.path, "stream.tmp");
  EXPECT_EQ(PACK_OK, CompressOrExpandFile(source.c_str(), stream.c_str(), false));
  EXPECT_EQ(PACK_OK, CompressOrExpandFile(stream.c_str(), destination.c_str(), true));
  EXPECT_TRUE(input == Contents(destination));
  EXPECT_TRUE(progressSeen.empty()) << progressSeen.size() << " messages";
}

/* ---- bounds of the destination block ---- */

/* Output beyond the capacity is never stored: the block holds the first
   capacity bytes and the result says the output did not fit. */
TEST_F(CompressionAdapterTest, BlockCapacityIsNeverExceeded) {
  const std::string input = WordTestText(10000, kSeed + 9);
  const std::string stream = CompressedBlock(input);
  const size_t s = stream.size(), n = input.size();
  const struct {
    bool expand;
    size_t capacity;
    // clang-format off
  } cases[] = {
      {false, 0}, {false, 1}, {false, 2}, {false, s / 2}, {false, s - 1}, {false, s},
      {false, s + 1}, {true, 0}, {true, 1}, {true, 4095}, {true, 4096}, {true, 4097},
      {true, n - 1}, {true, n}, {true, n + 1},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.expand ? "expand" : "compress") + " into " +
                 std::to_string(c.capacity) + " bytes");
    const std::string &whole = c.expand ? input : stream;
    std::vector<uint8_t> block = Block(whole.size() + 64);
    uint16_t result =
        c.expand ? ExpandBlock(Data(stream), (uint16_t)s, block.data(), (int32_t)c.capacity)
                 : CompressBlock(Data(input), (int32_t)n, block.data(), (int32_t)c.capacity);
    const size_t stored = std::min(c.capacity, whole.size());
    EXPECT_EQ(c.capacity < whole.size() ? COMPRESSION_BLOCK_FULL : PACK_OK, result);
    EXPECT_EQ((int32_t)stored, blockBytesWritten);
    EXPECT_TRUE(whole.substr(0, stored) == Prefix(block, stored));
    EXPECT_EQ(0u, TouchedFrom(block, stored)) << "stored beyond the capacity";
  }
}

/* The callers' blocks are 64512 bytes, which the default bound is. */
TEST_F(CompressionAdapterTest, DefaultCapacityIsTheCallersBlock) {
  const std::string random = RandomTestBytes(70000, kSeed + 10);
  std::vector<uint8_t> block = Block(90000);
  EXPECT_EQ(COMPRESSION_BLOCK_FULL, CompressBlock(Data(random), 70000, block.data()));
  EXPECT_EQ(COMPRESSION_BLOCK_CAPACITY, blockBytesWritten);
  EXPECT_EQ(0u, TouchedFrom(block, COMPRESSION_BLOCK_CAPACITY));

  const std::string text = WordTestText(70000, kSeed + 11);
  const std::string stream = CompressedBlock(text);
  block = Block(90000);
  EXPECT_EQ(COMPRESSION_BLOCK_FULL,
            ExpandBlock(Data(stream), (uint16_t)stream.size(), block.data()));
  EXPECT_EQ(COMPRESSION_BLOCK_CAPACITY, blockBytesWritten);
  EXPECT_TRUE(text.substr(0, COMPRESSION_BLOCK_CAPACITY) ==
              Prefix(block, COMPRESSION_BLOCK_CAPACITY));
  EXPECT_EQ(0u, TouchedFrom(block, COMPRESSION_BLOCK_CAPACITY));
}

/* A damaged stream is reported as such even when its output also ran out
   of room. */
TEST_F(CompressionAdapterTest, DamageTakesPrecedenceOverAFullBlock) {
  const std::string input = WordTestText(10000, kSeed + 12);
  const std::string stream = CompressedBlock(input);
  std::vector<uint8_t> block = Block(input.size() + 64);
  size_t cut = stream.size() - 1;
  while (cut > 4 && ExpandBlock(Data(stream), (uint16_t)cut, block.data()) != PACK_ABORTED) cut--;
  ASSERT_GT(cut, 4u) << "no cut of the stream ends inside a distance";
  ASSERT_GT(blockBytesWritten, 16);

  block = Block(input.size() + 64);
  EXPECT_EQ(PACK_ABORTED, ExpandBlock(Data(stream), (uint16_t)cut, block.data(), 16));
  EXPECT_EQ(16, blockBytesWritten);
  EXPECT_EQ(0u, TouchedFrom(block, 16));

  std::string badHeader = stream;
  badHeader[1] = 9;
  EXPECT_EQ(PACK_BAD_DICTIONARY,
            ExpandBlock(Data(badHeader), (uint16_t)badHeader.size(), block.data(), 0));
  EXPECT_EQ(0, blockBytesWritten);
}

/* ---- the work buffer ---- */

/* Without a usable work buffer every operation fails before it reads,
   writes or opens anything. */
TEST_F(CompressionAdapterTest, OperationsNeedAUsableWorkBuffer) {
  const std::string input = WordTestText(5000, kSeed + 13);
  const std::string blockStream = CompressedBlock(input);
  const std::string fileStream = PathIn(folder.path, "stream.tmp");
  ASSERT_TRUE(WriteTestFile(source, input));
  ASSERT_EQ(PACK_OK, CompressOrExpandFile(source.c_str(), fileStream.c_str(), false));

  const uint16_t enoughToCompress = PACK_WORK_AREA_SIZE, enoughToExpand = UNPACK_WORK_AREA_SIZE;
  /* Each case starts from a good buffer. */
  const struct {
    const char *name;
    std::function<void()> setUp;
    uint16_t compressResult, expandResult;
  } cases[] = {
      {"freed", [] { FreeWorkBuffer(); }, PACK_MEMORY_ERROR, PACK_MEMORY_ERROR},
      {"not obtained", [] { AllocWorkBuffer(0); }, PACK_NO_MEMORY, PACK_NO_MEMORY},
      {"freed after a failure",
       [] {
         AllocWorkBuffer(0);
         FreeWorkBuffer();
       },
       PACK_MEMORY_ERROR, PACK_MEMORY_ERROR},
      {"too small", [] { AllocWorkBuffer(64); }, PACK_MEMORY_ERROR, PACK_MEMORY_ERROR},
      {"sized to compress", [=] { AllocWorkBuffer(enoughToCompress); }, PACK_OK,
       enoughToCompress >= enoughToExpand ? PACK_OK : PACK_MEMORY_ERROR},
      {"sized to expand", [=] { AllocWorkBuffer(enoughToExpand); },
       enoughToExpand >= enoughToCompress ? PACK_OK : PACK_MEMORY_ERROR, PACK_OK},
      {"obtained after a failure",
       [] {
         AllocWorkBuffer(0);
         AllocWorkBuffer(kBothSizes);
       },
       PACK_OK, PACK_OK},
  };
  int caseNumber = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AllocWorkBuffer(kBothSizes);
    c.setUp();
    const std::string suffix = std::to_string(caseNumber++);
    const std::string packedFile = PathIn(folder.path, "packed" + suffix);
    const std::string unpackedFile = PathIn(folder.path, "unpacked" + suffix);
    /* A failed operation has not asked for input: no progress message. */
    auto expectResult = [&](uint16_t expected, std::function<uint16_t()> operation,
                            const char *what) {
      WatchProgress();
      EXPECT_EQ(expected, operation()) << what;
      if (expected != PACK_OK) {
        EXPECT_TRUE(progressSeen.empty()) << what << " read its source";
      }
    };

    std::vector<uint8_t> block = Block(COMPRESSION_BLOCK_CAPACITY);
    blockBytesWritten = 12345;
    expectResult(
        c.compressResult,
        [&] { return CompressBlock(Data(input), (int32_t)input.size(), block.data()); },
        "CompressBlock");
    if (c.compressResult == PACK_OK) {
      EXPECT_TRUE(blockStream == Prefix(block, (size_t)blockBytesWritten));
    } else {
      EXPECT_EQ(0, blockBytesWritten);
      EXPECT_EQ(0u, TouchedFrom(block, 0)) << "the block was written";
    }

    blockBytesWritten = 12345;
    std::vector<uint8_t> unpacked = Block(input.size());
    expectResult(
        c.expandResult,
        [&] {
          return ExpandBlock(Data(blockStream), (uint16_t)blockStream.size(), unpacked.data());
        },
        "ExpandBlock");
    if (c.expandResult == PACK_OK) {
      EXPECT_TRUE(input == Prefix(unpacked, input.size()));
    } else {
      EXPECT_EQ(0, blockBytesWritten);
      EXPECT_EQ(0u, TouchedFrom(unpacked, 0)) << "the block was written";
    }

    expectResult(
        c.compressResult,
        [&] { return CompressOrExpandFile(source.c_str(), packedFile.c_str(), false); },
        "compressing a file");
    EXPECT_EQ(c.compressResult == PACK_OK, TestPathExists(packedFile));
    expectResult(
        c.expandResult,
        [&] { return CompressOrExpandFile(fileStream.c_str(), unpackedFile.c_str(), true); },
        "expanding a file");
    if (c.expandResult == PACK_OK)
      EXPECT_TRUE(input == Contents(unpackedFile));
    else
      EXPECT_FALSE(TestPathExists(unpackedFile)) << "the destination was created";
    EXPECT_TRUE(input == Contents(source));
  }
}

/* ---- files ---- */

/* An empty file is the four-byte stream, and that stream is too short to
   expand: bad data, and the destination is left empty. */
TEST_F(CompressionAdapterTest, EmptyFile) {
  ASSERT_TRUE(WriteTestFile(source, ""));
  EXPECT_EQ(PACK_OK, CompressOrExpandFile(source.c_str(), destination.c_str(), false));
  EXPECT_EQ("00 06 01 FF", HexPreview(Contents(destination)));
  const std::string expanded = PathIn(folder.path, "expanded.dat");
  ASSERT_TRUE(WriteTestFile(expanded, "what was there before"));
  EXPECT_EQ(PACK_BAD_DATA, CompressOrExpandFile(destination.c_str(), expanded.c_str(), true));
  EXPECT_EQ("", Contents(expanded));
}

/* Files go through in the mode chosen for their content; the progress
   counts the source file once, the sample not. Outputs of a multiple of
   4096 end with a writer call of 0 bytes, which must leave the file as
   long as it is. */
TEST_F(CompressionAdapterTest, FileRoundTrips) {
  const struct {
    const char *name;
    std::string input;
  } cases[] = {
      {"one byte", "\x01"},
      {"4096 random bytes", RandomTestBytes(4096, kSeed + 14)},
      {"8192 text bytes", WordTestText(8192, kSeed + 15)},
      {"100000 mixed bytes", WordTestText(60000, kSeed + 16) + RandomTestBytes(40000, kSeed + 17)},
  };
  const std::string stream = PathIn(folder.path, "stream.tmp");
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " (seed base " + std::to_string(kSeed) + ")");
    ASSERT_TRUE(WriteTestFile(source, c.input));
    WatchProgress();
    EXPECT_EQ(PACK_OK, CompressOrExpandFile(source.c_str(), stream.c_str(), false));
    std::string packed = Contents(stream);
    ASSERT_GE(packed.size(), 4u);
    EXPECT_GE(CMP_ASCII, packed[0]);
    EXPECT_TRUE(packed[1] >= 4 && packed[1] <= 6) << "dictionary code " << (int)packed[1];
    ASSERT_FALSE(progressSeen.empty());
    for (const ProgressSeen &seen : progressSeen) EXPECT_EQ((int32_t)c.input.size(), seen.total);
    EXPECT_EQ((int32_t)c.input.size(), progressSeen.back().done);

    WatchProgress();
    EXPECT_EQ(PACK_OK, CompressOrExpandFile(stream.c_str(), destination.c_str(), true));
    std::string unpacked = Contents(destination);
    EXPECT_EQ(c.input.size(), unpacked.size());
    EXPECT_TRUE(c.input == unpacked);
    ASSERT_FALSE(progressSeen.empty());
    for (const ProgressSeen &seen : progressSeen) EXPECT_EQ((int32_t)packed.size(), seen.total);
  }
}

/* A missing source is opened without being created: 102, nothing made or
   changed, and the callers get "Unknown error code." for it. */
TEST_F(CompressionAdapterTest, MissingSourceLeavesEverythingAlone) {
  const std::string missing = PathIn(folder.path, "missing.dat");
  for (bool expand : {false, true}) {
    for (bool destinationExists : {false, true}) {
      SCOPED_TRACE(std::string(expand ? "expand" : "compress") +
                   (destinationExists ? ", destination exists" : ", no destination"));
      if (destinationExists) {
        ASSERT_TRUE(WriteTestFile(destination, "keep me"));
      }
      EXPECT_EQ(102, CompressOrExpandFile(missing.c_str(), destination.c_str(), expand));
      EXPECT_FALSE(TestPathExists(missing)) << "the source was created";
      if (destinationExists)
        EXPECT_EQ("keep me", Contents(destination));
      else
        EXPECT_FALSE(TestPathExists(destination)) << "the destination was created";
      remove(destination.c_str());
    }
  }
  char text[256];
  EXPECT_NE(0, PACK_ERROR_TEXT(102, text, (int16_t)sizeof text));
  EXPECT_STREQ("Unknown error code.", text);
}

/* The source is opened with write access, which a read-only file refuses. */
TEST_F(CompressionAdapterTest, ReadOnlySourceIsAccessDenied) {
  std::string name = PathIn(folder.path, "readonly.dat");
  std::string contents = "read-only contents";
  ASSERT_TRUE(WriteTestFile(name, contents));
  ASSERT_TRUE(MakeReadOnly(name));
  /* Natively root writes anything but an immutable file; under Wine root
     cannot make one, so test.sh lends it one. */
  if (!WriteRefusedFile(&name, &contents))
    GTEST_SKIP() << "this user may write a read-only file (root) and test.sh lent no "
                    "immutable one";
  for (bool expand : {false, true}) {
    SCOPED_TRACE(expand ? "expand" : "compress");
    EXPECT_EQ(105, CompressOrExpandFile(name.c_str(), destination.c_str(), expand));
    EXPECT_FALSE(TestPathExists(destination)) << "the destination was created";
    EXPECT_EQ(contents, Contents(name));
  }
}

TEST_F(CompressionAdapterTest, DestinationInAMissingFolder) {
  ASSERT_TRUE(WriteTestFile(source, "source"));
  const std::string nowhere = PathIn(PathIn(folder.path, "no such folder"), "KOLVAR.TMP");
  for (bool expand : {false, true}) {
    EXPECT_EQ(103, CompressOrExpandFile(source.c_str(), nowhere.c_str(), expand)) << expand;
    EXPECT_EQ("source", Contents(source));
  }
}

TEST_F(CompressionAdapterTest, FileOperationsKeepBlockBytesWritten) {
  const std::string input = WordTestText(5000, kSeed + 18);
  const std::string stream = CompressedBlock(input);
  ASSERT_GT(stream.size(), 4u);
  ASSERT_TRUE(WriteTestFile(source, input));
  const std::string packed = PathIn(folder.path, "stream.tmp");
  const std::string missing = PathIn(folder.path, "missing.dat");
  EXPECT_EQ(PACK_OK, CompressOrExpandFile(source.c_str(), packed.c_str(), false));
  EXPECT_EQ((int32_t)stream.size(), blockBytesWritten);
  EXPECT_EQ(PACK_OK, CompressOrExpandFile(packed.c_str(), destination.c_str(), true));
  EXPECT_EQ((int32_t)stream.size(), blockBytesWritten);
  EXPECT_EQ(102, CompressOrExpandFile(missing.c_str(), destination.c_str(), true));
  EXPECT_EQ((int32_t)stream.size(), blockBytesWritten);
}

/* test.sh mounts a 64 KiB file system that other tests fill too; neither
   output fits, and a shortened file must not pass for a good one. */
TEST_F(CompressionAdapterTest, FullDiskIsAnError) {
  const std::string fullDisk = FullDiskFolder();
  if (fullDisk.empty()) GTEST_SKIP() << "KOLV_FULL_DISK_DIR is not set: no full disk to write to";
  TestFolder onDisk(fullDisk);
  ASSERT_FALSE(onDisk.path.empty()) << "cannot make a folder in " << fullDisk;
  ASSERT_TRUE(WriteTestFile(source, RandomTestBytes(256 * 1024, kSeed + 19)));
  const std::string full = PathIn(onDisk.path, "KOLVAR.TMP");
  EXPECT_EQ(139, CompressOrExpandFile(source.c_str(), full.c_str(), false));

  const std::string stream = PathIn(folder.path, "stream.tmp");
  ASSERT_EQ(PACK_OK, CompressOrExpandFile(source.c_str(), stream.c_str(), false));
  EXPECT_EQ(139, CompressOrExpandFile(stream.c_str(), full.c_str(), true));
}

/* ---- streams between a file and a container ---- */

const char kStreamPassword[] = "stream password";

/* The stream tests run on the program's one thread and with a spare
   worker that reads and decrypts the chunks ahead of the expander. */
using ContainerStreamTest = WithSpareWorkers<CompressionAdapterTest>;
INSTANTIATE_TEST_SUITE_P(SpareWorkers, ContainerStreamTest, ::testing::Values(0, 1),
                         SpareWorkersName);

/* Compresses source into a new container at path through the stream, as
   the encryption step does. Returns the adapter's result; *error the
   container's. */
uint16_t StreamIntoContainer(const std::string &sourcePath, const std::string &path, int16_t *error,
                             const char *name = "C:\\DATA\\SOURCE.DAT") {
  FileHandle source = FileOpen(sourcePath.c_str(), OPEN_READ);
  FileHandle dest = FileCreate(path.c_str());
  EXPECT_NE(-1, source);
  EXPECT_NE(-1, dest);
  ContainerWriter writer;
  BeginContainer(&writer, dest, name, kStreamPassword, CIPHER_IDEA);
  uint16_t result = CompressFileIntoContainer(source, &writer);
  *error = FinishContainer(&writer);
  FileClose(dest);
  FileClose(source);
  return result;
}

/* Expands the container at path into a new file at outPath. */
uint16_t StreamOutOfContainer(const std::string &path, const std::string &outPath,
                              ContainerReader *reader) {
  FileHandle source = FileOpen(path.c_str(), OPEN_READ);
  FileHandle dest = FileCreate(outPath.c_str());
  EXPECT_NE(-1, source);
  EXPECT_NE(-1, dest);
  OpenContainer(reader, source, kStreamPassword, CIPHER_IDEA);
  uint16_t result = ExpandContainerIntoFile(reader, dest);
  CloseContainer(reader);
  FileClose(dest);
  FileClose(source);
  return result;
}

/* The container made through the stream is byte for byte the one the
   program made through its temporary file: the stream compressed into a
   file, then that file written as a container. Around the chunk size and
   past several chunks, and back again. The stream's mode follows the
   file's content, judged from pieces spread over the whole file: a text
   behind a head of other bytes is still text, and a text head does not
   make the rest text. */
TEST_P(ContainerStreamTest, StreamedContainersAreTheOldContainers) {
  const uint16_t kAnyMode = 0xFFFF;
  const struct {
    const char *name;
    std::string input;
    uint16_t literalMode;
    // clang-format off
  } cases[] = {
      {"empty", "", CMP_BINARY},
      {"one byte", "x", kAnyMode},
      {"text", WordTestText(150000, kSeed + 30), CMP_ASCII},
      {"random, 3 chunks", RandomTestBytes(70000, kSeed + 31), CMP_BINARY},
      {"mixed", WordTestText(30000, kSeed + 32) + RandomTestBytes(33000, kSeed + 33), kAnyMode},
      {"a text head on random bytes", WordTestText(70000, kSeed + 42) + RandomTestBytes(400000, kSeed + 43),
       CMP_BINARY},
      {"a head of zeros on a text", std::string(70000, '\0') + WordTestText(400000, kSeed + 45), CMP_ASCII},
  };
  // clang-format on
  const std::string stream = PathIn(folder.path, "stream.tmp");
  const std::string oldForm = PathIn(folder.path, "old.ct");
  const std::string newForm = PathIn(folder.path, "new.ct");
  const std::string back = PathIn(folder.path, "back.dat");
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " (seed base " + std::to_string(kSeed) + ")");
    ASSERT_TRUE(WriteTestFile(source, c.input));
    ASSERT_EQ(PACK_OK, CompressOrExpandFile(source.c_str(), stream.c_str(), false));
    if (c.literalMode != kAnyMode) {
      EXPECT_EQ(c.literalMode, Contents(stream)[0]);
    }
    ASSERT_EQ(0, WriteEncryptedFile("C:\\DATA\\SOURCE.DAT", stream.c_str(), oldForm.c_str(),
                                    kStreamPassword, CIPHER_IDEA));
    WatchProgress();
    int16_t error = -1;
    EXPECT_EQ(PACK_OK, StreamIntoContainer(source, newForm, &error));
    EXPECT_EQ(0, error);
    EXPECT_TRUE(Contents(oldForm) == Contents(newForm)) << "the container's bytes changed";
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_EQ((int32_t)c.input.size(), progressSeen.back().done);
    EXPECT_EQ((int32_t)c.input.size(), progressSeen.back().total);

    ContainerReader reader;
    EXPECT_EQ(PACK_OK, StreamOutOfContainer(newForm, back, &reader));
    EXPECT_EQ(READ_OK, reader.result);
    EXPECT_STREQ("C:\\DATA\\SOURCE.DAT", reader.storedName);
    EXPECT_TRUE(c.input == Contents(back));
  }
}

/* A container is whole only when the stream inside ends with its end code
   and every chunk passes: a cut at a chunk boundary, which the format
   cannot tell, is bad data; a damaged chunk behind the end code and a
   wrong password are the container's failure. */
TEST_P(ContainerStreamTest, ExpansionFromAContainerIsCheckedWhole) {
  ASSERT_TRUE(WriteTestFile(source, RandomTestBytes(70000, kSeed + 34)));
  const std::string container = PathIn(folder.path, "c.ct");
  int16_t error = -1;
  ASSERT_EQ(PACK_OK, StreamIntoContainer(source, container, &error));
  std::string whole = Contents(container);
  const size_t header = 23 + (uint8_t)whole[22];
  const size_t firstChunk = header + 5 + 32784;
  ASSERT_GT(whole.size(), firstChunk + 5 + 32784);

  std::string trailing = whole;
  /* A chunk behind the stream's end that is not the writer's. */
  std::string extra = whole.substr(header, 5 + 32784);
  extra[40] ^= 1;
  trailing += extra;
  std::string damaged = whole;
  damaged[firstChunk + 5 + 16] ^= 0x40;
  const struct {
    const char *what;
    std::string bytes;
    uint16_t result;
    bool readerFailed;
  } cases[] = {
      {"whole", whole, PACK_OK, false},
      {"cut after the first chunk", whole.substr(0, firstChunk), PACK_BAD_DATA, false},
      {"cut after two chunks", whole.substr(0, firstChunk + 5 + 32784), PACK_BAD_DATA, false},
      {"cut inside a chunk", whole.substr(0, firstChunk + 100), COMPRESSION_CONTAINER_FAILED, true},
      {"damaged second chunk", damaged, COMPRESSION_CONTAINER_FAILED, true},
      {"a damaged chunk after the end", trailing, COMPRESSION_CONTAINER_FAILED, true},
  };
  const std::string out = PathIn(folder.path, "out.dat");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteTestFile(container, c.bytes));
    ContainerReader reader;
    EXPECT_EQ(c.result, StreamOutOfContainer(container, out, &reader));
    EXPECT_EQ(c.readerFailed, reader.result != READ_OK);
    EXPECT_EQ(0, reader.fileError);
  }
}

/* A file that grows while it is compressed (a log being written): the
   serial path reads to the end and takes the new bytes along; the
   parallel one compresses the size it saw at the start and says the
   container is not whole (read fault), so the step keeps the plain file
   rather than delete bytes no container holds. */
static std::string growingFile;
static bool grown;

TEST_P(ContainerStreamTest, AFileThatGrowsIsWholeOrRefused) {
  const struct {
    int workers;
    uint16_t result;
  } cases[] = {{0, PACK_OK}, {1, 130}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.workers) + " workers");
    const std::string start = RandomTestBytes(3 * PARALLEL_SEGMENT_SIZE, kSeed + 36);
    ASSERT_TRUE(WriteTestFile(source, start));
    growingFile = source;
    grown = false;
    HWND appender = CreateTestWindow([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
      if (message == WM_PROGRESS && !grown) {
        FILE *file = fopen(growingFile.c_str(), "ab");
        grown = file != nullptr && fputs("appended", file) >= 0;
        if (file != nullptr) grown = fclose(file) == 0 && grown;
      }
      return 0;
    });
    ASSERT_NE(nullptr, appender);
    compressionProgressWindow = appender;
    SetSpareWorkers(c.workers);
    const std::string container = PathIn(folder.path, "c.ct");
    int16_t error = 0;
    uint16_t result = StreamIntoContainer(source, container, &error);
    SetSpareWorkers(GetParam());
    compressionProgressWindow = 0;
    DestroyTestWindow(appender);
    ASSERT_TRUE(grown) << "the source could not be appended to while it was read";
    EXPECT_EQ(c.result, result);
    if (c.result == PACK_OK) {
      ContainerReader reader;
      const std::string out = PathIn(folder.path, "out.dat");
      EXPECT_EQ(PACK_OK, StreamOutOfContainer(container, out, &reader));
      std::string back;
      ASSERT_TRUE(ReadTestFile(out, &back));
      EXPECT_TRUE(back == start + "appended") << back.size() << " bytes back";
    }
  }
}

/* Stop seen at a dispatch point of the stream ends the file: the container
   ends as a stopped one, with no plain byte in it. Alone, and for a file
   of several segments with a worker beside this thread, whose dispatch
   points stay here. */
TEST_P(ContainerStreamTest, StopEndsAStreamedContainer) {
  const struct {
    size_t size;
    int workers;
  } cases[] = {{200000, 0}, {3 * PARALLEL_SEGMENT_SIZE, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.workers) + " workers");
    ASSERT_TRUE(WriteTestFile(source, RandomTestBytes(c.size, kSeed + 35)));
    HWND stopper = CreateTestWindow([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
      if (message == WM_PROGRESS) stopFlag = 1;
      return 0;
    });
    ASSERT_NE(nullptr, stopper);
    compressionProgressWindow = stopper;
    progressWindow = stopper;
    SetSpareWorkers(c.workers);
    const std::string container = PathIn(folder.path, "c.ct");
    int16_t error = 0;
    EXPECT_EQ(PACK_ABORTED, StreamIntoContainer(source, container, &error));
    EXPECT_EQ(WRITE_STOPPED, error);
    EXPECT_EQ(c.workers, TakeSpareWorkers(c.workers)) << "the workers were not given back";
    /* The expansion below with the suite's own budget. */
    SetSpareWorkers(GetParam());
    progressWindow = 0;
    compressionProgressWindow = 0;
    stopFlag = 0;
    DestroyTestWindow(stopper);
    ContainerReader reader;
    const std::string out = PathIn(folder.path, "out.dat");
    EXPECT_NE(PACK_OK, StreamOutOfContainer(container, out, &reader));
  }
}

/* A full disk under the container or under the expanded file is said with
   its DOS code, never taken for the end. */
TEST_P(ContainerStreamTest, FullDiskUnderAStream) {
  const std::string fullDisk = FullDiskFolder();
  if (fullDisk.empty()) GTEST_SKIP() << "KOLV_FULL_DISK_DIR is not set: no full disk to write to";
  TestFolder onDisk(fullDisk);
  ASSERT_FALSE(onDisk.path.empty()) << "cannot make a folder in " << fullDisk;
  ASSERT_TRUE(WriteTestFile(source, RandomTestBytes(256 * 1024, kSeed + 36)));
  int16_t error = 0;
  EXPECT_EQ(PACK_OK, StreamIntoContainer(source, PathIn(onDisk.path, "c.ct"), &error));
  EXPECT_EQ(39, error);

  const std::string container = PathIn(folder.path, "c.ct");
  ASSERT_EQ(PACK_OK, StreamIntoContainer(source, container, &error));
  ContainerReader reader;
  EXPECT_EQ(139, StreamOutOfContainer(container, PathIn(onDisk.path, "out.dat"), &reader));
}

/* Everything an expansion from a container leaves for its caller to see. */
struct Expansion {
  uint16_t result;
  int16_t readerResult, fileError;
  bool stopped, ended;
  int64_t consumed;
  int16_t lastError;
  std::vector<std::pair<int32_t, int32_t>> progress;
  std::string output;
  /* How far this thread's cipher loop moved: the chunks it decrypted. */
  int64_t cipherHere;
  /* The budget once the call has returned. */
  int spareAfter;
};

int stopAtReport;
std::vector<std::pair<int32_t, int32_t>> reportsSeen;

LRESULT CALLBACK StoppingProc(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_PROGRESS) {
    const ProgressRecord *record = (const ProgressRecord *)lParam;
    reportsSeen.push_back({record->done, record->total});
    if ((int)reportsSeen.size() == stopAtReport) stopFlag = 1;
  }
  return 0;
}

/* Expands the container at path with the given budget; Stop at report
   number stopAt (0: never); with readError the container's handle is
   closed once its header is read, so that the first chunk's read fails. */
Expansion ExpandWithBudget(const std::string &path, const std::string &outPath,
                           const char *password, int spare, int stopAt, bool readError) {
  Expansion seen;
  HWND stopper = CreateTestWindow(StoppingProc);
  EXPECT_NE(nullptr, stopper);
  compressionProgressWindow = stopper;
  reportsSeen.clear();
  stopAtReport = stopAt;
  /* The output first: no file opened after the close may take over the
     closed handle's number. */
  FileHandle dest = FileCreate(outPath.c_str());
  FileHandle source = FileOpen(path.c_str(), OPEN_READ);
  EXPECT_NE(-1, source);
  EXPECT_NE(-1, dest);
  ContainerReader reader;
  OpenContainer(&reader, source, password, CIPHER_IDEA);
  if (readError) FileClose(source);
  SetSpareWorkers(spare);
  int64_t cipherBefore = progressDone;
  seen.result = ExpandContainerIntoFile(&reader, dest);
  seen.lastError = lastFileError;
  seen.cipherHere = progressDone - cipherBefore;
  seen.spareAfter = TakeSpareWorkers(8);
  SetSpareWorkers(0);
  stopFlag = 0;
  compressionProgressWindow = 0;
  DestroyTestWindow(stopper);
  seen.readerResult = reader.result;
  seen.fileError = reader.fileError;
  seen.stopped = reader.stopped;
  seen.ended = reader.ended;
  seen.consumed = reader.consumed;
  seen.progress = reportsSeen;
  CloseContainer(&reader);
  FileClose(dest);
  if (!readError) FileClose(source);
  seen.output = TestFileContents(outPath);
  return seen;
}

/* The worker that reads ahead changes nothing the caller sees: for every
   kind of container the result, the reader's fields, each progress report,
   the output and lastFileError are those of the one-thread expansion. The
   worker reads chunks the expander may never ask for, so the rows include
   failures behind the point where the expansion ends, and chunks of every
   plain size the fields allow. */
TEST_F(CompressionAdapterTest, ReadingAheadChangesNothing) {
  const std::string input = WordTestText(60000, kSeed + 40) + RandomTestBytes(140000, kSeed + 41);
  ASSERT_TRUE(WriteTestFile(source, input));
  const std::string container = PathIn(folder.path, "c.ct");
  int16_t error = -1;
  ASSERT_EQ(PACK_OK, StreamIntoContainer(source, container, &error));
  const std::string whole = Contents(container);
  const size_t header = 23 + (uint8_t)whole[22];
  const size_t chunk = 5 + 32784;
  ASSERT_GT(whole.size(), header + 4 * chunk);
  std::string damagedSecond = whole;
  damagedSecond[header + chunk + 5 + 16] ^= 0x40;
  /* The expander's last request takes bytes of the first chunk behind the
     stream; only the check of all that follows finds the second. */
  std::string trailing = whole + whole.substr(header, chunk) + whole.substr(header, chunk);
  trailing[trailing.size() - 100] ^= 1;

  const std::string streamPath = PathIn(folder.path, "stream.tmp");
  ASSERT_EQ(PACK_OK, CompressOrExpandFile(source.c_str(), streamPath.c_str(), false));
  const std::string stream = Contents(streamPath);
  /* An unknown literal mode ends the expansion at its first request, with
     a damaged chunk right behind that only a reader ahead would meet. */
  std::string badMode = stream;
  badMode[0] = 2;

  ASSERT_TRUE(WriteTestFile(source, ""));
  ASSERT_EQ(PACK_OK, StreamIntoContainer(source, PathIn(folder.path, "empty.ct"), &error));
  const std::string ofEmpty = Contents(PathIn(folder.path, "empty.ct"));
  /* Any plain size from 0 to 32775 makes a chunk the reader takes; the
     writer cuts 32768 each. */
  auto inChunks = [](const std::string &bytes, const std::vector<size_t> &sizes, int damaged = -1) {
    return HandMadeContainer(CONTAINER_MAGIC, "X.TX", bytes, kStreamPassword, CIPHER_IDEA, sizes,
                             damaged);
  };

  const struct {
    const char *what;
    std::string bytes;
    const char *password;
    int stopAt;
    bool readError;
    uint16_t result;
    int16_t readerResult, fileError;
    bool stopped;
    bool restored; /* the output is the input */
    // clang-format off
  } rows[] = {
      {"whole", whole, kStreamPassword, 0, false, PACK_OK, READ_OK, 0, false, true},
      {"an empty file", ofEmpty, kStreamPassword, 0, false, PACK_OK, READ_OK, 0, false, false},
      {"chunks of 32775, 0, 7 and 4096 plain bytes",
       inChunks(stream, {32775, 0, 7, 4096}), kStreamPassword, 0, false, PACK_OK, READ_OK, 0,
       false, true},
      {"chunks of 1000 plain bytes", inChunks(stream, {1000}), kStreamPassword, 0,
       false, PACK_OK, READ_OK, 0, false, true},
      {"wrong password", whole, "another password", 0, false, COMPRESSION_CONTAINER_FAILED,
       READ_BAD_CHECK, 0, false, false},
      {"damaged second chunk", damagedSecond, kStreamPassword, 0, false,
       COMPRESSION_CONTAINER_FAILED, READ_BAD_CHECK, 0, false, false},
      {"a damaged second chunk after the end", trailing, kStreamPassword, 0, false,
       COMPRESSION_CONTAINER_FAILED, READ_BAD_CHECK, 0, false, false},
      {"cut at a chunk boundary", whole.substr(0, header + 2 * chunk), kStreamPassword, 0, false,
       PACK_BAD_DATA, READ_OK, 0, false, false},
      {"cut inside a chunk", whole.substr(0, header + 3 * chunk + 9), kStreamPassword, 0, false,
       COMPRESSION_CONTAINER_FAILED, READ_BAD_CHECK, 0, false, false},
      {"the expansion fails before a damaged chunk",
       inChunks(badMode, {32768}, 1), kStreamPassword, 0, false, PACK_BAD_MODE,
       READ_OK, 0, false, false},
      {"Stop at the third report", whole, kStreamPassword, 3, false,
       COMPRESSION_CONTAINER_FAILED, READ_BAD_CHECK, 0, true, false},
      {"a read error", whole, kStreamPassword, 0, true, COMPRESSION_CONTAINER_FAILED,
       READ_BAD_CHECK, 6, false, false},
  };
  // clang-format on
  const std::string out = PathIn(folder.path, "out.dat");
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.what) + " (seed base " + std::to_string(kSeed) + ")");
    ASSERT_TRUE(WriteTestFile(container, row.bytes));
    Expansion alone = ExpandWithBudget(container, out, row.password, 0, row.stopAt, row.readError);
    Expansion ahead = ExpandWithBudget(container, out, row.password, 1, row.stopAt, row.readError);
    EXPECT_EQ(row.result, alone.result);
    EXPECT_EQ(row.readerResult, alone.readerResult);
    EXPECT_EQ(row.fileError, alone.fileError);
    EXPECT_EQ(row.stopped, alone.stopped);
    if (row.restored) {
      EXPECT_TRUE(input == alone.output) << "the output is not the input";
    }
    EXPECT_EQ(alone.result, ahead.result);
    EXPECT_EQ(alone.readerResult, ahead.readerResult);
    EXPECT_EQ(alone.fileError, ahead.fileError);
    EXPECT_EQ(alone.stopped, ahead.stopped);
    EXPECT_EQ(alone.ended, ahead.ended);
    EXPECT_EQ(alone.consumed, ahead.consumed);
    EXPECT_EQ(alone.lastError, ahead.lastError);
    EXPECT_TRUE(alone.progress == ahead.progress)
        << alone.progress.size() << " reports alone, " << ahead.progress.size() << " ahead";
    EXPECT_TRUE(alone.output == ahead.output) << "the outputs differ";
    /* Proof that the worker did read ahead: none of the chunks went
       through this thread's cipher loop, which counts them. */
    if (!row.readError) {
      EXPECT_GT(alone.cipherHere, 0);
    }
    EXPECT_EQ(0, ahead.cipherHere);
    EXPECT_EQ(0, alone.spareAfter);
    EXPECT_EQ(1, ahead.spareAfter) << "the worker's thread was not given back";
  }
}

/* Progress in 32-bit fields for any size: both halved alike. */
TEST(FillProgressRecordTest, KeepsTheProportion) {
  const struct {
    int64_t done, total;
    int32_t wantDone, wantTotal;
  } cases[] = {
      {0, 0, 0, 0},
      {5, 10, 5, 10},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {(int64_t)1 << 31, (int64_t)1 << 32, 1 << 29, 1 << 30},
      {((int64_t)5 << 30) / 2, (int64_t)5 << 30, (int32_t)((((int64_t)5 << 30) / 2) >> 2),
       (int32_t)(((int64_t)5 << 30) >> 2)},
      {-3, 100, 0, 100},
  };
  for (const auto &c : cases) {
    ProgressRecord record;
    FillProgressRecord(&record, c.done, c.total);
    EXPECT_EQ(c.wantDone, record.done) << c.done << " of " << c.total;
    EXPECT_EQ(c.wantTotal, record.total) << c.done << " of " << c.total;
  }
}

}  // namespace
