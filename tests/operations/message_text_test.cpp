/* message_text_test.cpp -- mail text into an armored block and back: layout, selection, failures */
#include "operations/message_text.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "armor/armor.h"
#include "cipher/buffer_crypt.h"
#include "cipher/progress.h"
#include "compression/compression_adapter.h"
#include "test_window.h"

namespace {

// Fixed, so a failing text comes back identical on the next run. Tests add their own small offset
// to get texts that differ from one another.
const uint32_t kSeed = 20260107;
const char kPassword[] = "tiger&lily";
// The first 20 characters of the two framing lines, which is all the decoder compares. They are
// spelled out here so that a test can build a block whose framing lines agree with the real ones
// only that far.
const char kBeginMarker[] = "-------  KOLVAR encr";
const char kEndMarker[] = "-------    KOLVAR en";

class MessageTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgressGlobals();
    ResetCompressionGlobals();
    // StopOnProgress raises this global and its test does not lower it again, so without this line
    // a later test could start out already stopped.
    stopFlag = 0;
  }
  // gtest runs this even when an ASSERT_ has left the test body early, so progress state does not
  // leak into the next test.
  void TearDown() override { ResetProgressGlobals(); }
};

/* Printable text with line ends, as mail holds; random so it barely
   compresses when asked to. */
std::string RandomText(size_t n, uint32_t seed, int alphabet = 26) {
  // The raw generator output is reduced with % instead of a standard distribution, because
  // mt19937's numbers are fixed by the standard while the distributions may differ between
  // libraries.
  std::mt19937 random(seed);
  std::string s(n, ' ');
  for (size_t i = 0; i < n; i++) {
    int v = (int)(random() % (unsigned)alphabet);
    // Zero becomes the line end, so about one character in every alphabet is '\n'. With 26 the
    // rest are 'b' to 'z'; with 94, v runs from 1 to 93 and gives codes 34 to 126. A smaller
    // alphabet compresses better: 8 symbols need about 3 bits each, 94 need about 6.6. Tests
    // choose the size of the encrypted form this way. No NUL is produced, so c_str() passes the
    // whole text.
    s[i] = v == 0 ? '\n' : (char)(alphabet <= 26 ? 'a' + v : 33 + v % 94);
  }
  return s;
}

// Passing s == e encrypts the whole text. On failure *out keeps its old value, and the default
// capacity is roomy enough that only a test passing its own runs into it.
uint16_t Encrypt(const std::string &text, int32_t s, int32_t e, const char *password,
                 std::string *out, size_t capacity = 200000) {
  std::vector<char> result(capacity, '#');
  uint16_t code = EncryptMessageText(text.c_str(), s, e, password, result.data(), capacity);
  if (code == MESSAGE_OK) *out = result.data();
  return code;
}

/* capacity 0: what DecryptedTextCapacity says the text needs. */
uint16_t Decrypt(const std::string &text, const char *password, std::string *out,
                 size_t capacity = 0, size_t *plainEnd = nullptr) {
  if (capacity == 0) capacity = DecryptedTextCapacity(text.size());
  std::vector<char> result(capacity, '#');
  uint16_t code = DecryptMessageText(text.c_str(), password, result.data(), capacity, plainEnd);
  if (code == MESSAGE_OK || code == MESSAGE_NO_BLOCK) *out = result.data();
  return code;
}

/* A block made as the encryption makes it, from any bytes: compressed,
   padded to whole blocks and the check slot, DES, armored. It may carry
   more than one encryption takes, to reach the expansion's bound. */
std::string HandMadeBlock(const std::string &plain) {
  std::vector<uint8_t> source(plain.begin(), plain.end());
  std::vector<uint8_t> packed(MESSAGE_BUFFER_SIZE, 0);
  AllocWorkBuffer(COMPRESS_WORK_AREA_SIZE);
  uint16_t code = CompressBlock(source.data(), (int32_t)source.size(), packed.data());
  int32_t n = 8 * (blockBytesWritten / 8) + 16;
  FreeWorkBuffer();
  EXPECT_EQ(0, code);
  EncryptBuffer(packed.data(), n, kPassword, CIPHER_DES);
  std::vector<char> armored(ArmorEncodedSize(n));
  EXPECT_TRUE(ArmorEncode(packed.data(), n, armored.data(), armored.size()));
  return armored.data();
}

std::string ErrorText(uint16_t code) {
  char text[256];
  MessageErrorText(code, text, sizeof text);
  return text;
}

TEST(MessageRangeTest, CaptureRules) {
  struct Case {
    int32_t length, s, e, start, end;
    // clang-format off
  } cases[] = {
      {100, 0, 0, 0, 100},              /* no selection: the whole text */
      {100, 40, 40, 0, 100},            /* a caret is no selection */
      {100, 10, 30, 10, 30},            /* a selection */
      {100, 30, 10, 10, 30},            /* selected backwards */
      {100, 90, 500, 90, 100},          /* cut to the text */
      {0, 0, 0, 0, 0},                  /* empty text */
      {51200, 5, 9, 5, 9},              /* at the limit the selection holds */
      {51201, 5, 9, 0, 51200},          /* beyond it, the first 51,200 */
      {70000, 0, 0, 0, 51200},
  };
  // clang-format on
  for (const Case &c : cases) {
    // No case expects -1, so an output that is not written shows up as a failure.
    int32_t start = -1, end = -1;
    MessageRange(c.length, c.s, c.e, &start, &end);
    EXPECT_EQ(c.start, start) << "length " << c.length << " sel " << c.s << "," << c.e;
    EXPECT_EQ(c.end, end) << "length " << c.length << " sel " << c.s << "," << c.e;
  }
}

/* The block carries n = 8 * (L / 8) + 16 bytes: the compressed text, zero
   filler, the check slot; DES under the password. Built here from the
   coder's own output, so a message made elsewhere in this form reads. */
TEST_F(MessageTextTest, BlockLayoutIsCompressedTextPaddedAndDesEncrypted) {
  const std::string texts[] = {"", "x", "Dear Ann,\r\nsee you at eight.\r\n",
                               RandomText(5000, kSeed)};
  for (const std::string &text : texts) {
    std::string armored;
    ASSERT_EQ(MESSAGE_OK, Encrypt(text, 0, 0, kPassword, &armored)) << text.size();

    std::vector<uint8_t> plain(MESSAGE_BUFFER_SIZE, 0);
    memcpy(plain.data(), text.data(), text.size());
    std::vector<uint8_t> packed(MESSAGE_BUFFER_SIZE, 0);
    AllocWorkBuffer(COMPRESS_WORK_AREA_SIZE);
    ASSERT_EQ(0,
              CompressBlock(plain.data(), text.empty() ? 16 : (int32_t)text.size(), packed.data()));
    int32_t L = blockBytesWritten;
    FreeWorkBuffer();

    std::vector<uint8_t> decoded(armored.size() + 1);
    uint8_t *start = 0;
    uint16_t count = 0;
    ASSERT_TRUE(ArmorDecode(ARMOR_BEGIN_LINE, ARMOR_END_LINE, 20, armored.c_str(), decoded.data(),
                            decoded.size(), &start, &count));
    ASSERT_EQ(8 * (L / 8) + 16, count) << "L " << L;
    EXPECT_EQ(0, start - decoded.data()) << "the block is the whole result";
    int32_t left = count;
    ASSERT_TRUE(DecryptBuffer(start, &left, kPassword, CIPHER_DES));
    EXPECT_EQ(0, memcmp(start, packed.data(), (size_t)L));
    for (int32_t i = L; i < count - 8; i++) ASSERT_EQ(0, start[i]) << "filler at " << i;
    EXPECT_EQ(0u, armored.find(ARMOR_BEGIN_LINE "\r\n"));
  }
}

TEST_F(MessageTextTest, RoundTripKeepsTextAroundTheBlock) {
  const std::string before = "From: ann@example.org\r\n\r\nHi,\r\n";
  const std::string after = "\r\n-- \r\nAnn\r\n";
  // The eight bit literal is split after \xdf because the hex escape would otherwise take the
  // following e as another digit.
  struct Case {
    const char *what;
    std::string text;
    // clang-format off
  } cases[] = {
      {"one line", "Meet me at the harbour."},
      {"lines", "one\r\ntwo\r\n\r\nthree\r\n"},
      {"eight bit", "Gr\xfc\xdf" "e aus K\xf6ln"},
      {"random", RandomText(20000, kSeed + 1, 90)},
      {"at the limit", RandomText(MESSAGE_TEXT_MAX, kSeed + 2, 8)},
  };
  // clang-format on
  for (const Case &c : cases) {
    std::string armored, restored, again;
    ASSERT_EQ(MESSAGE_OK, Encrypt(c.text, 0, 0, kPassword, &armored)) << c.what;
    EXPECT_EQ(std::string::npos, armored.find(c.text.substr(0, 12))) << c.what;
    ASSERT_EQ(MESSAGE_OK, Decrypt(before + armored + after, kPassword, &restored)) << c.what;
    // The line end after the closing framing line belongs to the block and goes with it; the
    // "\r\n" that opens the after text stays.
    EXPECT_EQ(before + c.text + after, restored) << c.what;
    /* Quoted in a reply: quote marks at every line start. */
    std::string quoted = "> ";
    for (char ch : armored) {
      quoted += ch;
      if (ch == '\n') quoted += ">";
    }
    ASSERT_EQ(MESSAGE_OK, Decrypt(quoted, kPassword, &again)) << c.what;
    // Only the marks outside the block survive: the "> " before the opening line and the ">" added
    // after the block's last line end. Those inside the block are skipped by the decoder.
    EXPECT_EQ("> " + c.text + ">", again) << c.what;
  }
}

TEST_F(MessageTextTest, SelectionIsReplacedAndTheRestKept) {
  const std::string text = "Dear Bob,\r\nthe code is 4711.\r\nRegards\r\n";
  // The range is half open: s = 11 and e = 30 cover the 19 characters of the middle line, its
  // "\r\n" included. The "\r\n" ahead of "Regards" in the expected tail is therefore the block's
  // own.
  int32_t s = (int32_t)text.find("the code");
  int32_t e = (int32_t)text.find("Regards");
  std::string armored, restored;
  ASSERT_EQ(MESSAGE_OK, Encrypt(text, s, e, kPassword, &armored));
  EXPECT_EQ(0u, armored.find("Dear Bob,\r\n" ARMOR_BEGIN_LINE));
  const std::string tail = ARMOR_END_LINE "\r\nRegards\r\n";
  ASSERT_GT(armored.size(), tail.size());
  EXPECT_EQ(tail, armored.substr(armored.size() - tail.size()));
  EXPECT_EQ(std::string::npos, armored.find("4711"));
  ASSERT_EQ(MESSAGE_OK, Decrypt(armored, kPassword, &restored));
  EXPECT_EQ(text, restored);
}

/* An overlong text has its first 51,200 characters encrypted and the
   rest behind the block; decryption takes the whole mail however long, and
   a block with long text around it, and says where the plain text ends. */
TEST_F(MessageTextTest, OverlongMailDecryptsWhole) {
  std::string text = RandomText(100000, kSeed + 3, 6);
  std::string armored, restored;
  ASSERT_EQ(MESSAGE_OK, Encrypt(text, 10, 20, kPassword, &armored));
  std::string tail = text.substr(MESSAGE_TEXT_MAX);
  ASSERT_GT(armored.size(), tail.size());
  EXPECT_TRUE(armored.compare(armored.size() - tail.size(), tail.size(), tail) == 0);
  ASSERT_GT(armored.size(), (size_t)MESSAGE_BUFFER_SIZE) << "the case the buffer once refused";
  size_t plainEnd = 0;
  ASSERT_EQ(MESSAGE_OK, Decrypt(armored, kPassword, &restored, 0, &plainEnd));
  EXPECT_TRUE(text == restored);
  EXPECT_EQ((size_t)MESSAGE_TEXT_MAX, plainEnd);

  const std::string before = RandomText(90000, kSeed + 7), after = RandomText(80000, kSeed + 8);
  std::string block;
  ASSERT_EQ(MESSAGE_OK, Encrypt("the short part", 0, 0, kPassword, &block));
  ASSERT_EQ(MESSAGE_OK, Decrypt(before + block + after, kPassword, &restored, 0, &plainEnd));
  EXPECT_TRUE(before + "the short part" + after == restored);
  EXPECT_EQ(before.size() + 14, plainEnd);
  ASSERT_EQ(MESSAGE_NO_BLOCK, Decrypt(before + after, kPassword, &restored));
  EXPECT_TRUE(before + after == restored);
}

/* The two limits of the message format are refused, never wrapped or cut. */
TEST_F(MessageTextTest, LimitsAreRefusedCleanly) {
  /* Barely compressible text whose encrypted form passes 32,767 bytes. */
  std::string dense = RandomText(MESSAGE_TEXT_MAX, kSeed + 4, 94);
  std::string out;
  ASSERT_EQ(MESSAGE_TOO_LONG_TO_ARMOR, Encrypt(dense, 0, 0, kPassword, &out));
  EXPECT_NE(std::string::npos, ErrorText(MESSAGE_TOO_LONG_TO_ARMOR).find("too long"));
  /* The same text as a selection of a shorter part goes through. */
  std::string part;
  ASSERT_EQ(MESSAGE_OK, Encrypt(dense, 0, 20000, kPassword, &part));

  /* Only the expanded text is bound, by the buffer it expands into. */
  for (size_t length : {(size_t)MESSAGE_BUFFER_SIZE - 1, (size_t)MESSAGE_BUFFER_SIZE}) {
    std::string plain = RandomText(length, kSeed + 6, 3);
    std::string restored;
    uint16_t code = Decrypt("<" + HandMadeBlock(plain) + ">", kPassword, &restored);
    if (length < MESSAGE_BUFFER_SIZE) {
      EXPECT_EQ(MESSAGE_OK, code);
      EXPECT_TRUE(restored == "<" + plain + ">") << "expanded text of " << length;
    } else {
      EXPECT_EQ(MESSAGE_RESULT_TOO_LONG, code) << "expanded text of " << length;
    }
  }
  EXPECT_NE(std::string::npos, ErrorText(MESSAGE_RESULT_TOO_LONG).find("64512"));

  /* The caller's result buffer: one byte short of the result is refused. */
  std::string armored, restored;
  ASSERT_EQ(MESSAGE_OK, Encrypt("hello", 0, 0, kPassword, &armored));
  ASSERT_EQ(MESSAGE_OK, Decrypt("ab" + armored, kPassword, &restored, 8));
  EXPECT_EQ("abhello", restored);
  ASSERT_EQ(MESSAGE_RESULT_TOO_LONG, Decrypt("ab" + armored, kPassword, &restored, 7));

  /* A result buffer too small for the armored text. */
  ASSERT_EQ(MESSAGE_RESULT_TOO_LONG, Encrypt("hello", 0, 0, kPassword, &out, 100));
}

/* Stop raised while the cipher loop reports progress: nothing comes back. */
LRESULT CALLBACK StopOnProgress(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_PROGRESS) stopFlag = 1;
  return 0;
}

TEST_F(MessageTextTest, StopLeavesTheTextAlone) {
  std::string text = RandomText(4000, kSeed + 5, 94);
  std::string armored;
  // Made before the window is attached, so there is a complete block to decrypt below.
  ASSERT_EQ(MESSAGE_OK, Encrypt(text, 0, 0, kPassword, &armored));

  HWND window = CreateTestWindow(StopOnProgress);
  ASSERT_NE((HWND)0, window);
  progressWindow = window;
  std::string out;
  // EXPECT_ and not ASSERT_ from here on, so that a failed check still reaches the clean-up at the
  // end.
  EXPECT_EQ(MESSAGE_STOPPED, Encrypt(text, 0, 0, kPassword, &out));
  EXPECT_EQ(MESSAGE_STOPPED, Decrypt(armored, kPassword, &out));
  EXPECT_EQ("user break", ErrorText(MESSAGE_STOPPED));
  // Detached before the window is destroyed, so no progress report goes to a dead handle. Messages
  // still queued are then drained so that they do not reach a later test.
  progressWindow = 0;
  DestroyTestWindow(window);
  DrainMessageQueue();
}

}  // namespace
