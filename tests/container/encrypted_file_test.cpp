/* encrypted_file_test.cpp -- the container: exact layout, round trips, damage, Stop, file failures */
#include "container/encrypted_file.h"
#include "cipher/byte_order.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "cipher/buffer_crypt.h"
#include "cipher/idea.h"
#include "container/file_access.h"
#include "shell/dos_error_text.h"
#include "test_bytes.h"
#include "test_files.h"
#include "test_window.h"

namespace {

const uint32_t kSeed = 20240611;
const char kPassword[] = "container pw";
const char kMagic[] = "--Kolvar 20 PRO file--";

uint32_t Little32(const std::string &bytes, size_t at) {
  return LoadLittle32((const uint8_t *)bytes.data() + at);
}

struct Chunk {
  uint32_t len;
  uint8_t pad;
  bool operator==(const Chunk &other) const { return len == other.len && pad == other.pad; }
};

std::ostream &operator<<(std::ostream &out, const Chunk &chunk) {
  return out << "{len " << chunk.len << ", pad " << (int)chunk.pad << "}";
}

class EncryptedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgressGlobals();
    DrainMessageQueue();
    ASSERT_FALSE(folder.path.empty()) << "no temporary folder";
    plainPath = PathIn(folder.path, "plain.bin");
    containerPath = PathIn(folder.path, "plain.bi-");
    outPath = PathIn(folder.path, "KOLVAR.TMP");
  }
  void TearDown() override {
    ResetProgressGlobals();
    DrainMessageQueue();
  }

  std::string Contents(const std::string &path) {
    std::string bytes;
    EXPECT_TRUE(ReadTestFile(path, &bytes)) << path;
    return bytes;
  }

  /* Writes plain as the plain file and encrypts it under name. */
  int16_t Encrypt(const std::string &plain, const std::string &name) {
    EXPECT_TRUE(WriteTestFile(plainPath, plain));
    return WriteEncryptedFile(name.c_str(), plainPath.c_str(), containerPath.c_str(), kPassword,
                              CIPHER_IDEA);
  }

  int16_t Decrypt(const char *password = kPassword, uint16_t cipher = CIPHER_IDEA) {
    memset(storedName, 'x', sizeof storedName);
    return ReadEncryptedFile(containerPath.c_str(), outPath.c_str(), storedName, password, cipher);
  }

  TestFolder folder;
  std::string plainPath, containerPath, outPath;
  char storedName[256];
};

/* The chunk fields from the end of the header on; every chunk must be
   complete and the last must end the file. */
std::vector<Chunk> ChunksOf(const std::string &container, size_t headerSize) {
  std::vector<Chunk> chunks;
  size_t at = headerSize;
  while (at < container.size()) {
    EXPECT_LE(at + 5, container.size()) << "cut inside the fields of chunk " << chunks.size();
    if (at + 5 > container.size()) break;
    Chunk chunk = {Little32(container, at), (uint8_t)container[at + 4]};
    chunks.push_back(chunk);
    at += 5 + chunk.len;
  }
  EXPECT_EQ(container.size(), at) << "the last chunk runs past the end";
  return chunks;
}

/* Plain sizes with the chunks the format gives them. */
const struct {
  size_t n;
  std::vector<Chunk> chunks;
  // clang-format off
} kLayouts[] = {
    {0, {}},
    {1, {{16, 15}}},
    {5, {{16, 11}}},
    {8, {{24, 16}}},
    {32767, {{32776, 9}}},
    {32768, {{32784, 16}}},
    {32769, {{32784, 16}, {16, 15}}},
    {300003,
     {{32784, 16}, {32784, 16}, {32784, 16}, {32784, 16}, {32784, 16}, {32784, 16},
      {32784, 16}, {32784, 16}, {32784, 16}, {5104, 13}}},
};
// clang-format on

TEST_F(EncryptedFileTest, HeaderAndChunkFieldsAreExact) {
  const std::string name = "C:\\DOCS\\REPORT.DOC";
  for (const auto &layout : kLayouts) {
    SCOPED_TRACE("plain size " + std::to_string(layout.n) + " seed " +
                 std::to_string(kSeed + layout.n));
    std::string plain = RandomTestBytes(layout.n, kSeed + (uint32_t)layout.n);
    ASSERT_EQ(0, Encrypt(plain, name));
    EXPECT_EQ(0, lastFileError);
    std::string container = Contents(containerPath);

    ASSERT_GE(container.size(), 23 + name.size());
    EXPECT_EQ(std::string(kMagic), container.substr(0, 22));
    EXPECT_EQ(name.size(), (uint8_t)container[22]);
    EXPECT_EQ(name, container.substr(23, name.size()));
    size_t headerSize = 23 + name.size();
    std::vector<Chunk> chunks = ChunksOf(container, headerSize);
    EXPECT_EQ(layout.chunks, chunks);

    /* Each chunk is one buffer encryption of its own bytes. */
    size_t at = headerSize, plainAt = 0;
    int32_t lens = 0;
    for (const Chunk &chunk : chunks) {
      std::vector<uint8_t> data(container.begin() + at + 5, container.begin() + at + 5 + chunk.len);
      int32_t remaining = (int32_t)chunk.len;
      EXPECT_TRUE(DecryptBuffer(data.data(), &remaining, kPassword, CIPHER_IDEA));
      EXPECT_EQ(8, remaining);
      size_t n = chunk.len - chunk.pad;
      EXPECT_EQ(0, memcmp(data.data(), plain.data() + plainAt, n)) << "chunk at " << at;
      at += 5 + chunk.len;
      plainAt += n;
      lens += (int32_t)chunk.len;
    }
    EXPECT_EQ(plain.size(), plainAt);
    /* The whole file, filler zero as the writer makes it. */
    EXPECT_TRUE(container == HandMadeContainer(kMagic, name, plain, kPassword, CIPHER_IDEA));

    /* The writer's progress: total the source's size, done the lens. */
    ResetProgressGlobals();
    ASSERT_EQ(0, Encrypt(plain, name));
    EXPECT_EQ((int32_t)layout.n, progressTotal);
    EXPECT_EQ(lens, progressDone);

    ASSERT_EQ(READ_OK, Decrypt());
    EXPECT_EQ(0, lastFileError);
    EXPECT_STREQ(name.c_str(), storedName);
    EXPECT_TRUE(plain == Contents(outPath));
    /* The reader's: total the container's size, done the lens. */
    EXPECT_EQ((int32_t)container.size(), progressTotal);
    EXPECT_EQ(lens, progressDone);
  }
}

TEST_F(EncryptedFileTest, StoredNamesOfLengthZeroAndMaximum) {
  std::string longest;
  for (int i = 0; i < 255; i++) longest.push_back((char)(1 + i)); /* every byte value but 0 */
  const std::string names[] = {"", "A", longest};
  std::string plain = RandomTestBytes(100, kSeed);
  for (const std::string &name : names) {
    SCOPED_TRACE("name length " + std::to_string(name.size()));
    ASSERT_EQ(0, Encrypt(plain, name));
    std::string container = Contents(containerPath);
    EXPECT_EQ((uint8_t)name.size(), (uint8_t)container[22]);
    EXPECT_EQ(name, container.substr(23, name.size()));
    EXPECT_EQ(23 + name.size() + 5 + 112, container.size());
    ASSERT_EQ(READ_OK, Decrypt());
    EXPECT_EQ(name, std::string(storedName));
    EXPECT_TRUE(plain == Contents(outPath));
  }
}

/* A name the length byte cannot hold is refused before anything happens. */
TEST_F(EncryptedFileTest, NameOverMaximumIsRefused) {
  std::string plain = RandomTestBytes(100, kSeed);
  ASSERT_TRUE(WriteTestFile(plainPath, plain));
  std::string name(256, 'n');
  EXPECT_EQ(87, WriteEncryptedFile(name.c_str(), plainPath.c_str(), containerPath.c_str(),
                                   kPassword, CIPHER_IDEA));
  EXPECT_EQ(87, lastFileError);
  EXPECT_FALSE(TestPathExists(containerPath));
  EXPECT_TRUE(plain == Contents(plainPath));
}

/* Every length around the block and chunk boundaries. */
TEST_F(EncryptedFileTest, RoundTripUnderIdea) {
  // clang-format off
  const size_t sizes[] = {1, 2, 7, 8, 9, 15, 16, 17, 4096, 32760, 32767, 32768,
                          32769, 32775, 32776, 65535, 65536, 65537, 98304 + 3};
  // clang-format on
  for (size_t n : sizes) {
    SCOPED_TRACE("plain size " + std::to_string(n) + " seed " + std::to_string(kSeed + 7 + n));
    std::string plain = RandomTestBytes(n, kSeed + 7 + (uint32_t)n);
    ASSERT_EQ(0, Encrypt(plain, "name"));
    ASSERT_EQ(READ_OK, Decrypt());
    EXPECT_TRUE(plain == Contents(outPath));
  }
}

TEST_F(EncryptedFileTest, ContainerVersionFromTheFirstElevenBytes) {
  const struct {
    const char *first;
    uint16_t cipher;
  } cases[] = {
      {"--Kolvar 20 PRO file--", CIPHER_IDEA},
      {"--Kolvar 20xxxxxxxxxxx", CIPHER_IDEA},
      {"--Kolvar 10 PRO file--", CIPHER_DES},
      {"--Kolvar 10\x01\x02", CIPHER_DES},
      {"--Kolvar 30 PRO file--", 0},
      {"--Kolvar 21 PRO file--", 0},
      {"--kolvar 20 PRO file--", 0},
      {"--KOLVAR 20 PRO file--", 0},
      {"-Kolvar 20 PRO file--", 0},
      {" --Kolvar 20 PRO file-", 0},
      {"--Kolvar 2\0 PRO file-", 0},
      {"\0\0\0\0\0\0\0\0\0\0\0", 0},
  };
  for (const auto &c : cases) {
    uint8_t first[11];
    memcpy(first, c.first, 11);
    EXPECT_EQ(c.cipher, ContainerVersion(first)) << "\"" << std::string(c.first, 11) << "\"";
  }
}

/* An earlier program's container: "--Kolvar 10", eleven bytes that nobody
   reads, chunks encrypted with DES. */
TEST_F(EncryptedFileTest, VersionOneDesContainerIsRead) {
  std::string plain = RandomTestBytes(32768 + 4000, kSeed + 1);
  const char other[] = "\xff\x00\x7f junk!?\n";
  std::string magic = std::string("--Kolvar 10") + std::string(other, sizeof other - 1);
  ASSERT_EQ(22u, magic.size());
  std::string name = "C:\\OLD\\LETTER.TXT";
  ASSERT_TRUE(
      WriteTestFile(containerPath, HandMadeContainer(magic, name, plain, kPassword, CIPHER_DES)));

  uint8_t first[11];
  memcpy(first, magic.data(), 11);
  ASSERT_EQ(CIPHER_DES, ContainerVersion(first));
  ASSERT_EQ(READ_OK, Decrypt(kPassword, CIPHER_DES));
  EXPECT_STREQ(name.c_str(), storedName);
  EXPECT_TRUE(plain == Contents(outPath));
  /* DES reads only the first 8 characters of the password. */
  ASSERT_EQ(READ_OK, Decrypt("containe-whatever", CIPHER_DES));
  EXPECT_TRUE(plain == Contents(outPath));
  /* The same bytes taken as IDEA fail at the first chunk. */
  EXPECT_EQ(READ_BAD_CHECK, Decrypt(kPassword, CIPHER_IDEA));
  EXPECT_EQ("", Contents(outPath));
}

/* A wrong password fails at the first chunk and writes nothing, over an
   older and longer file of the same name too. */
TEST_F(EncryptedFileTest, WrongPasswordFailsAtTheFirstChunk) {
  std::string plain = RandomTestBytes(3 * 32768, kSeed + 2);
  ASSERT_EQ(0, Encrypt(plain, "name"));
  ASSERT_TRUE(WriteTestFile(outPath, std::string(200000, 'o')));
  const char *wrong[] = {"container pX", "", "c", "container pw!"};
  for (const char *password : wrong) {
    SCOPED_TRACE(std::string("password \"") + password + "\"");
    EXPECT_EQ(READ_BAD_CHECK, Decrypt(password));
    EXPECT_EQ(0, lastFileError);
    EXPECT_EQ(0, stopFlag);
    EXPECT_STREQ("name", storedName);
    EXPECT_EQ("", Contents(outPath));
    /* Only the first chunk was decrypted. */
    EXPECT_EQ(32784, progressDone);
  }
}

/* A valid container of three chunks, then each damage with the result it
   must give and how many of its plain bytes must have come out. */
TEST_F(EncryptedFileTest, DamagedContainersFailWhereTheDamageIs) {
  std::string plain = RandomTestBytes(2 * 32768 + 5, kSeed + 3);
  const std::string name = "N";
  std::string good = HandMadeContainer(kMagic, name, plain, kPassword, CIPHER_IDEA);
  const size_t first = 24; /* where each chunk's len is */
  const size_t second = first + 5 + 32784;
  const size_t third = second + 5 + 32784; /* n 5: len 16, pad 11 */
  ASSERT_EQ(third + 5 + 16, good.size());

  auto withLen = [&](size_t at, uint32_t len) {
    std::string bytes = good;
    for (int i = 0; i < 4; i++) bytes[at + i] = (char)(len >> (8 * i));
    return bytes;
  };
  auto withPad = [&](size_t at, uint8_t pad) {
    std::string bytes = good;
    bytes[at + 4] = (char)pad;
    return bytes;
  };
  auto flipped = [&](size_t at) {
    std::string bytes = good;
    bytes[at] ^= 0x01;
    return bytes;
  };
  /* Changed fields over chunk data that would pass its check, so that only
     the fields can be what fails. */
  const struct {
    const char *what;
    std::string bytes;
    size_t plainOut;
    bool nameKept;
    // clang-format off
  } cases[] = {
      {"len over 32784", withLen(first, 32785), 0, true},
      {"len 32792", withLen(first, 32792), 0, true},
      {"len 0xffffffff", withLen(second, 0xffffffffu), 32768, true},
      /* Chunks with no block to decrypt, whose check slot holds the zero
         check of no blocks: they would hand out their bytes unencrypted. */
      {"len 8 with a zero check", good + std::string("\x08\0\0\0\0" "\0\0\0\0" "ABCD", 13),
       plain.size(), true},
      {"len 4 with a zero check", good + std::string("\x04\0\0\0\0" "\0\0\0\0", 9),
       plain.size(), true},
      {"len 0", withLen(third, 0), 65536, true},
      {"len not a multiple of 8", withLen(second, 32780), 32768, true},
      {"pad 17 over len 16", withPad(third, 17), 65536, true},
      {"pad 255", withPad(first, 255), 0, true},
      {"pad 17 under len", withPad(second, 17), 32768, true},
      {"pad 8, a trailer byte as data", withPad(first, 8), 0, true},
      {"cut inside a len", good.substr(0, second + 2), 32768, true},
      {"cut before the pad", good.substr(0, second + 4), 32768, true},
      {"cut after the pad", good.substr(0, second + 5), 32768, true},
      {"cut inside the data", good.substr(0, second + 5 + 1000), 32768, true},
      {"cut one byte short", good.substr(0, good.size() - 1), 65536, true},
      {"check value changed", flipped(second + 5 + 32776), 32768, true},
      /* The last block: CFB garbles nothing behind it, so the fold changes
         by exactly one. */
      {"first byte of the last block changed", flipped(second + 5 + 32768), 32768, true},
      {"header cut inside the magic", good.substr(0, 10), 0, false},
      {"header cut before the length byte", good.substr(0, 22), 0, false},
      {"header cut inside the name", good.substr(0, 22) + "\x05" "ab", 0, false},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteTestFile(containerPath, c.bytes));
    ASSERT_TRUE(WriteTestFile(outPath, std::string(300000, 'o')));
    EXPECT_EQ(READ_BAD_CHECK, Decrypt());
    EXPECT_EQ(0, lastFileError);
    EXPECT_STREQ(c.nameKept ? "N" : "", storedName);
    EXPECT_TRUE(plain.substr(0, c.plainOut) == Contents(outPath));
  }
  /* The unchanged container reads whole. */
  ASSERT_TRUE(WriteTestFile(containerPath, good));
  EXPECT_EQ(READ_OK, Decrypt());
  EXPECT_TRUE(plain == Contents(outPath));
}

/* A header without chunks is the container of an empty file. */
TEST_F(EncryptedFileTest, HeaderAloneReadsAsAnEmptyFile) {
  ASSERT_TRUE(WriteTestFile(containerPath, std::string(kMagic) + "\x02"
                                                                 "ab"));
  ASSERT_TRUE(WriteTestFile(outPath, "older contents"));
  EXPECT_EQ(READ_OK, Decrypt());
  EXPECT_STREQ("ab", storedName);
  EXPECT_EQ("", Contents(outPath));
}

/* The writer replaces a longer file of the destination's name entirely,
   and so does the reader. */
TEST_F(EncryptedFileTest, LongerExistingDestinationLeavesNoTrace) {
  std::string plain = RandomTestBytes(5, kSeed + 4);
  ASSERT_TRUE(WriteTestFile(containerPath, std::string(500000, 'c')));
  ASSERT_EQ(0, Encrypt(plain, "x"));
  EXPECT_TRUE(HandMadeContainer(kMagic, "x", plain, kPassword, CIPHER_IDEA) ==
              Contents(containerPath));
  ASSERT_TRUE(WriteTestFile(outPath, std::string(500000, 'o')));
  ASSERT_EQ(READ_OK, Decrypt());
  EXPECT_TRUE(plain == Contents(outPath));
}

/* ---- Chunks encrypted side by side: by a quiet stream writer, which
   holds whole chunks to encrypt them together, and by SealChunks. Every
   width of the cipher's passes: none (the writer then goes a chunk at a
   time), SSE2 (batches of 8) and AVX2 (16) where the processor has it. */

std::vector<int> VectorWidths() {
  std::vector<int> widths = {IDEA_VECTORS_NONE, IDEA_VECTORS_SSE2};
  const int before = IdeaLimitVectors(IDEA_VECTORS_AVX2);
  if (IdeaStreamLanes() == 16) widths.push_back(IDEA_VECTORS_AVX2);
  IdeaLimitVectors(before);
  return widths;
}

/* The container a quiet stream writer makes of plain, put in pieces of
   `piece` bytes, with stopFlag raised before the byte at stopAt (never
   when past the end). */
int16_t StreamContainer(const std::string &path, const std::string &plain, size_t piece,
                        size_t stopAt, std::string *container) {
  FileHandle file = FileCreate(path.c_str());
  EXPECT_NE(-1, file);
  ContainerWriter writer;
  BeginContainer(&writer, file, "P", kPassword, CIPHER_IDEA);
  writer.quiet = true;
  for (size_t at = 0; at < plain.size(); at += piece) {
    size_t count = plain.size() - at < piece ? plain.size() - at : piece;
    if (stopAt >= at && stopAt < at + count) {
      PutContainerBytes(&writer, (const uint8_t *)plain.data() + at, (uint32_t)(stopAt - at));
      stopFlag = 1;
      PutContainerBytes(&writer, (const uint8_t *)plain.data() + stopAt,
                        (uint32_t)(at + count - stopAt));
    } else {
      PutContainerBytes(&writer, (const uint8_t *)plain.data() + at, (uint32_t)count);
    }
  }
  int16_t result = FinishContainer(&writer);
  FileClose(file);
  EXPECT_TRUE(ReadTestFile(path, container));
  return result;
}

/* Whole batches, a batch and one chunk, a batch cut short, a last chunk
   with a partial block, and no chunk at all: the bytes of the serial
   container, whatever the pieces, and the same progress. */
TEST_F(EncryptedFileTest, QuietWriterHoldingChunksWritesTheSerialBytes) {
  const size_t sizes[] = {
      0, 5, 32768, 32769, 8 * 32768, 8 * 32768 + 1, 16 * 32768, 33 * 32768 + 777};
  for (int widest : VectorWidths()) {
    const int before = IdeaLimitVectors(widest);
    for (size_t size : sizes) {
      for (size_t piece : {4093, 100000}) {
        SCOPED_TRACE(testing::Message() << "vectors up to " << widest << ", " << size
                                        << " bytes in pieces of " << piece);
        const std::string plain = RandomTestBytes(size, kSeed + (uint32_t)size);
        ResetProgressGlobals();
        std::string container;
        EXPECT_EQ(0, StreamContainer(containerPath, plain, piece, SIZE_MAX, &container));
        EXPECT_EQ((int64_t)(container.size() - 24 - 5 * ChunksOf(container, 24).size()),
                  progressDone);
        EXPECT_TRUE(container == HandMadeContainer(kMagic, "P", plain, kPassword, CIPHER_IDEA));
      }
    }
    IdeaLimitVectors(before);
  }
}

/* Stop seen when a chunk is whole, at the first chunk, inside a batch, at
   the end of one and in the last chunk: the chunks before it, then its
   length fields alone, as the serial writer leaves them. */
TEST_F(EncryptedFileTest, QuietWriterHoldingChunksStopsWhereTheSerialOneDoes) {
  const std::string plain = RandomTestBytes(20 * 32768 + 300, kSeed + 8);
  const std::string complete = HandMadeContainer(kMagic, "P", plain, kPassword, CIPHER_IDEA);
  const size_t stops[] = {0, 5 * 32768 + 17, 16 * 32768 - 1, 16 * 32768, 20 * 32768 + 1};
  for (int widest : VectorWidths()) {
    const int before = IdeaLimitVectors(widest);
    for (size_t stopAt : stops) {
      SCOPED_TRACE(testing::Message() << "vectors up to " << widest << ", Stop at " << stopAt);
      std::string container;
      EXPECT_EQ(WRITE_STOPPED, StreamContainer(containerPath, plain, 4096, stopAt, &container));
      EXPECT_EQ(1, stopFlag);
      stopFlag = 0;
      const size_t whole = 24 + (stopAt / 32768) * (5 + 32784);
      ASSERT_EQ(whole + 5, container.size());
      EXPECT_TRUE(complete.substr(0, whole + 5) == container);
    }
    IdeaLimitVectors(before);
  }
}

/* SealChunks gives each chunk what SealChunk gives it alone, for 1 to 17
   chunks of lengths around the block and chunk boundaries, and leaves
   stopFlag and progressDone as they were. */
TEST_F(EncryptedFileTest, ChunksSealedTogetherEqualChunksSealedAlone) {
  const int32_t lengths[] = {1, 7, 8, 9, 4095, 32760, 32767, 32768};
  for (int widest : VectorWidths()) {
    const int before = IdeaLimitVectors(widest);
    for (int count = 1; count <= 17; count++) {
      SCOPED_TRACE(testing::Message() << "vectors up to " << widest << ", " << count << " chunks");
      std::vector<std::vector<uint8_t>> alone(count), together(count);
      std::vector<uint8_t *> at(count);
      std::vector<int32_t> n(count);
      std::vector<uint32_t> sizes(count);
      for (int i = 0; i < count; i++) {
        n[i] = lengths[(i * 5 + count) % 8];
        const std::string plain = RandomTestBytes((size_t)n[i], kSeed + 100 * count + i);
        together[i].assign(CHUNK_SEAL_FRONT + n[i] + CHUNK_SEAL_BACK, 0xEE);
        memcpy(together[i].data() + CHUNK_SEAL_FRONT, plain.data(), plain.size());
        alone[i] = together[i];
        at[i] = together[i].data();
      }
      stopFlag = 1;
      progressDone = 77;
      SealChunks(at.data(), n.data(), count, kPassword, CIPHER_IDEA, sizes.data());
      EXPECT_EQ(1, stopFlag);
      EXPECT_EQ(77, progressDone);
      stopFlag = 0;
      for (int i = 0; i < count; i++) {
        EXPECT_EQ(SealChunk(alone[i].data(), n[i], kPassword, CIPHER_IDEA), sizes[i]);
        ASSERT_TRUE(alone[i] == together[i]) << "chunk " << i << " of " << n[i] << " bytes";
      }
    }
    IdeaLimitVectors(before);
  }
}

/* ---- Stop, raised the way the report window raises it: a message posted
   from the progress handler and dispatched by the cipher loop's pump. */

const UINT WM_TEST_RAISE_STOP = WM_USER + 300;
/* Stop is posted at the first progress message beyond this many bytes. */
int32_t stopAfter = -1;
bool stopPosted = false;

LRESULT CALLBACK StoppingProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_PROGRESS) {
    const ProgressRecord *record = (const ProgressRecord *)lParam;
    if (!stopPosted && stopAfter >= 0 && record->done > stopAfter) {
      PostMessageA(window, WM_TEST_RAISE_STOP, 0, 0);
      /* The next dispatch point looks at the queue at once, so the stop
         lands in this chunk whatever the clock says. */
      ResetMessagePump();
      stopPosted = true;
    }
  } else if (message == WM_TEST_RAISE_STOP) {
    stopFlag = 1;
  }
  return 0;
}

class EncryptedFileStopTest : public EncryptedFileTest {
 protected:
  void SetUp() override {
    EncryptedFileTest::SetUp();
    window = CreateTestWindow(StoppingProc);
    ASSERT_NE(nullptr, window);
    stopPosted = false;
    stopAfter = -1;
  }
  void TearDown() override {
    progressWindow = 0;
    if (window != nullptr) DestroyTestWindow(window);
    EncryptedFileTest::TearDown();
  }
  HWND window = nullptr;
};

/* Stopped in the third chunk: the result and lastFileError are -5 ("user
   break"), the container holds the two chunks before it and then only the
   length fields of the stopped one, which no reader gets past, and the
   source is as it was. */
TEST_F(EncryptedFileStopTest, StopWhileWritingLeavesACutContainer) {
  std::string plain = RandomTestBytes(5 * 32768 + 100, kSeed + 5);
  ASSERT_TRUE(WriteTestFile(plainPath, plain));
  progressWindow = window;
  stopAfter = 2 * 32784;
  int16_t result =
      WriteEncryptedFile("P", plainPath.c_str(), containerPath.c_str(), kPassword, CIPHER_IDEA);
  EXPECT_TRUE(stopPosted);
  EXPECT_EQ(WRITE_STOPPED, result);
  EXPECT_EQ(-5, lastFileError);
  EXPECT_STREQ("user break", DosErrorText(lastFileError));
  EXPECT_EQ(1, stopFlag);
  EXPECT_TRUE(plain == Contents(plainPath));

  std::string container = Contents(containerPath);
  std::string complete = HandMadeContainer(kMagic, "P", plain, kPassword, CIPHER_IDEA);
  size_t twoChunks = 24 + 2 * (5 + 32784);
  ASSERT_EQ(twoChunks + 5, container.size());
  EXPECT_TRUE(complete.substr(0, twoChunks + 5) == container);

  progressWindow = 0;
  stopFlag = 0;
  EXPECT_EQ(READ_BAD_CHECK, Decrypt());
  EXPECT_EQ(0, stopFlag);
  EXPECT_TRUE(plain.substr(0, 2 * 32768) == Contents(outPath));
}

/* A stop raised before the writer starts (during the compression before
   it) ends the container at its first chunk just the same. */
TEST_F(EncryptedFileStopTest, StopRaisedBeforeTheWriterStarts) {
  std::string plain = RandomTestBytes(1000, kSeed + 6);
  ASSERT_TRUE(WriteTestFile(plainPath, plain));
  stopFlag = 1;
  EXPECT_EQ(WRITE_STOPPED, WriteEncryptedFile("P", plainPath.c_str(), containerPath.c_str(),
                                              kPassword, CIPHER_IDEA));
  EXPECT_EQ(-5, lastFileError);
  EXPECT_EQ(1, stopFlag);
  std::string container = Contents(containerPath);
  EXPECT_TRUE(HandMadeContainer(kMagic, "P", plain, kPassword, CIPHER_IDEA).substr(0, 24 + 5) ==
              container);
  stopFlag = 0;
  EXPECT_EQ(READ_BAD_CHECK, Decrypt());
  EXPECT_EQ("", Contents(outPath));
}

/* Stop while reading: the chunk in progress fails, stopFlag tells why. */
TEST_F(EncryptedFileStopTest, StopWhileReading) {
  std::string plain = RandomTestBytes(4 * 32768, kSeed + 7);
  ASSERT_EQ(0, Encrypt(plain, "P"));
  progressWindow = window;
  stopAfter = 32784;
  EXPECT_EQ(READ_BAD_CHECK, Decrypt());
  EXPECT_TRUE(stopPosted);
  EXPECT_EQ(1, stopFlag);
  EXPECT_EQ(0, lastFileError);
  EXPECT_TRUE(plain.substr(0, 32768) == Contents(outPath));
}

/* ---- files that cannot be opened or written. */

TEST_F(EncryptedFileTest, WriterOpenFailuresGiveTheirCodes) {
  std::string plain = RandomTestBytes(1000, kSeed + 8);
  ASSERT_TRUE(WriteTestFile(plainPath, plain));
  const std::string missingFolder = PathIn(folder.path, "missing");
  const struct {
    const char *what;
    std::string source, dest;
    int16_t code;
  } cases[] = {
      {"source missing", PathIn(folder.path, "none.bin"), containerPath, 2},
      {"source in a missing folder", PathIn(missingFolder, "none.bin"), containerPath, 3},
      {"destination in a missing folder", plainPath, PathIn(missingFolder, "out.bi-"), 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.code,
              WriteEncryptedFile("P", c.source.c_str(), c.dest.c_str(), kPassword, CIPHER_IDEA));
    EXPECT_EQ(c.code, lastFileError);
    EXPECT_FALSE(TestPathExists(c.dest));
    EXPECT_FALSE(TestPathExists(missingFolder));
    EXPECT_TRUE(plain == Contents(plainPath));
  }
}

/* The reader answers anything but READ_OK and leaves the open's code. */
TEST_F(EncryptedFileTest, ReaderOpenFailuresAreNotSuccess) {
  std::string plain = RandomTestBytes(1000, kSeed + 9);
  ASSERT_EQ(0, Encrypt(plain, "P"));
  std::string missingOut = PathIn(PathIn(folder.path, "missing"), "KOLVAR.TMP");

  memset(storedName, 'x', sizeof storedName);
  std::string missing = PathIn(folder.path, "none.bi-");
  EXPECT_EQ(READ_BAD_CHECK, ReadEncryptedFile(missing.c_str(), outPath.c_str(), storedName,
                                              kPassword, CIPHER_IDEA));
  EXPECT_EQ(2, lastFileError);
  EXPECT_STREQ("", storedName);
  EXPECT_FALSE(TestPathExists(outPath));

  memset(storedName, 'x', sizeof storedName);
  EXPECT_EQ(READ_BAD_CHECK, ReadEncryptedFile(containerPath.c_str(), missingOut.c_str(), storedName,
                                              kPassword, CIPHER_IDEA));
  EXPECT_EQ(3, lastFileError);
  EXPECT_STREQ("P", storedName);
}

/* The small file system that test.sh mounts: the container does not fit. */
TEST_F(EncryptedFileTest, FullDiskIsAFailure) {
  std::string fullDisk = FullDiskFolder();
  if (fullDisk.empty()) GTEST_SKIP() << "KOLV_FULL_DISK_DIR is not set: no full disk to write to";
  TestFolder onDisk(fullDisk);
  ASSERT_FALSE(onDisk.path.empty()) << "cannot make a folder in " << fullDisk;
  std::string plain = RandomTestBytes(256 * 1024, kSeed + 10);
  ASSERT_TRUE(WriteTestFile(plainPath, plain));
  std::string dest = PathIn(onDisk.path, "plain.bi-");
  int16_t result = WriteEncryptedFile("P", plainPath.c_str(), dest.c_str(), kPassword, CIPHER_IDEA);
  EXPECT_EQ(39, result);
  EXPECT_EQ(39, lastFileError);
  EXPECT_TRUE(plain == Contents(plainPath));

  /* The reader's output does not fit either. */
  ASSERT_EQ(0, Encrypt(plain, "P"));
  std::string out = PathIn(onDisk.path, "KOLVAR.TMP");
  EXPECT_EQ(READ_BAD_CHECK, ReadEncryptedFile(containerPath.c_str(), out.c_str(), storedName,
                                              kPassword, CIPHER_IDEA));
  EXPECT_EQ(39, lastFileError);
}

}  // namespace
