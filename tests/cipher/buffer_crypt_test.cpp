/* buffer_crypt_test.cpp -- buffer encryption: layout, check value, progress, Stop */
#include "cipher/buffer_crypt.h"
#include "cipher/byte_order.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "cipher/des.h"
#include "cipher/idea.h"
#include "test_bytes.h"
#include "test_window.h"

namespace {

const uint32_t kSeed = 20261222;

/* The fold, restated from its rule so the test does not lean on the code. */
uint32_t ExpectedCheck(const uint8_t *plain, int32_t blocks, const char *password) {
  uint8_t k = password[0] ? (uint8_t)password[1] : 0;
  uint32_t check = 0;
  for (int32_t i = 0; i < blocks; i++) check = (check + plain[8 * i]) ^ k;
  return check;
}

struct CipherCase {
  uint16_t cipher;
  const char *name;
};
const CipherCase kCiphers[] = {{CIPHER_DES, "DES"}, {CIPHER_IDEA, "IDEA"}};

class BufferCryptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgressGlobals();
    DrainMessageQueue();
  }
  void TearDown() override {
    ResetProgressGlobals();
    DrainMessageQueue();
  }
};

/* Every data length from 0 to 80 and around a 32 KiB chunk, laid out as a
   caller lays it out: the data come back, the check value sits behind the
   last block with the fold of the blocks' first bytes, the last four bytes
   of the slot are untouched and len comes back as 8. */
TEST_F(BufferCryptTest, RoundTripKeepsLayoutAtEveryLength) {
  std::vector<int32_t> lengths;
  for (int32_t n = 0; n <= 80; n++) lengths.push_back(n);
  for (int32_t n = 32752; n <= 32768; n++) lengths.push_back(n);
  const char *passwords[] = {"", "x", "secret", "exactly8", "a rather long password of 30ch"};
  for (const CipherCase &c : kCiphers) {
    for (const char *password : passwords) {
      for (int32_t n : lengths) {
        SCOPED_TRACE(std::string(c.name) + " password \"" + password + "\" n " + std::to_string(n) +
                     " seed " + std::to_string(kSeed + n));
        int32_t len = 8 * (n / 8) + 16;
        std::vector<uint8_t> plain = RandomTestVector(len, kSeed + n);
        std::vector<uint8_t> buffer = plain;
        uint32_t check = EncryptBuffer(buffer.data(), len, password, c.cipher);
        int32_t blocks = len / 8 - 1;
        ASSERT_EQ(ExpectedCheck(plain.data(), blocks, password), check);
        ASSERT_EQ(check, LoadLittle32(&buffer[len - 8]));
        ASSERT_EQ(0, memcmp(&plain[len - 4], &buffer[len - 4], 4));
        if (n >= 8) {
          ASSERT_NE(0, memcmp(plain.data(), buffer.data(), 8 * blocks));
        }

        int32_t remaining = len;
        ASSERT_TRUE(DecryptBuffer(buffer.data(), &remaining, password, c.cipher));
        ASSERT_EQ(8, remaining);
        ASSERT_EQ(0, memcmp(plain.data(), buffer.data(), len - 8));
      }
    }
  }
}

/* The buffer layer must drive the ciphers exactly: DES block by block under
   the first 8 password bytes, IDEA as one fresh CFB chain keyed by the
   first 16 (zero bytes after the end of the password). */
TEST_F(BufferCryptTest, BlocksAreTheCiphersOwnUnderThePasswordKey) {
  const char *password = "seventeen chars!!"; /* 17: the 17th takes no part */
  const int32_t len = 8 * 9 + 8;
  std::vector<uint8_t> plain = RandomTestVector(len, kSeed);

  std::vector<uint8_t> buffer = plain;
  EncryptBuffer(buffer.data(), len, password, CIPHER_DES);
  uint8_t desKey[8];
  memcpy(desKey, password, 8);
  DesSetEncryptKey(desKey);
  std::vector<uint8_t> expected = plain;
  for (int32_t i = 0; i < 9; i++) DesCryptBlock(&expected[8 * i]);
  EXPECT_EQ(0, memcmp(expected.data(), buffer.data(), 72));

  buffer = plain;
  EncryptBuffer(buffer.data(), len, password, CIPHER_IDEA);
  uint8_t ideaKey[16];
  memcpy(ideaKey, password, 16);
  IdeaSetKey(ideaKey);
  expected = plain;
  for (int32_t i = 0; i < 9; i++) IdeaCfbBlock(&expected[8 * i], 0);
  EXPECT_EQ(0, memcmp(expected.data(), buffer.data(), 72));

  /* A short password is padded with zero bytes, not with what follows it. */
  const char shortPassword[] = "ab\0junk";
  buffer = plain;
  EncryptBuffer(buffer.data(), len, shortPassword, CIPHER_IDEA);
  uint8_t paddedKey[16] = {'a', 'b'};
  IdeaSetKey(paddedKey);
  expected = plain;
  for (int32_t i = 0; i < 9; i++) IdeaCfbBlock(&expected[8 * i], 0);
  EXPECT_EQ(0, memcmp(expected.data(), buffer.data(), 72));

  /* Any selector other than DES means IDEA. */
  std::vector<uint8_t> other = plain;
  EncryptBuffer(other.data(), len, password, 7);
  std::vector<uint8_t> idea = plain;
  EncryptBuffer(idea.data(), len, password, CIPHER_IDEA);
  EXPECT_EQ(idea, other);
}

TEST_F(BufferCryptTest, KeyTakesOnlyTheLeadingPasswordBytes) {
  struct KeyCase {
    uint16_t cipher;
    const char *encryptWith;
    const char *decryptWith;
    bool decrypts;
  } cases[] = {
      {CIPHER_DES, "abcdefgh-one", "abcdefgh-two", true},
      {CIPHER_DES, "abcdefgh", "abcdefgX", false},
      {CIPHER_DES, "abc", "abc\0\0\0\0\0", true},
      {CIPHER_IDEA, "0123456789abcdef-one", "0123456789abcdef-two", true},
      {CIPHER_IDEA, "abcdefgh-one", "abcdefgh-two", false},
      {CIPHER_IDEA, "0123456789abcdef", "0123456789abcdeX", false},
  };
  const int32_t len = 1024;
  std::vector<uint8_t> plain = RandomTestVector(len, kSeed + 1);
  for (const KeyCase &k : cases) {
    SCOPED_TRACE(std::string(k.encryptWith) + " / " + k.decryptWith);
    std::vector<uint8_t> buffer = plain;
    EncryptBuffer(buffer.data(), len, k.encryptWith, k.cipher);
    int32_t remaining = len;
    EXPECT_EQ(k.decrypts, DecryptBuffer(buffer.data(), &remaining, k.decryptWith, k.cipher));
    EXPECT_EQ(k.decrypts, memcmp(plain.data(), buffer.data(), len - 8) == 0);
  }
}

/* A changed check value byte, or a ciphertext change that reaches a block's
   first plaintext byte, is caught. In CFB flipping ciphertext byte 0 of a
   block flips plaintext byte 0 of the same block. */
TEST_F(BufferCryptTest, DamageIsDetected) {
  const int32_t len = 8 * 40 + 8;
  std::vector<uint8_t> plain = RandomTestVector(len, kSeed + 2);
  for (const CipherCase &c : kCiphers) {
    std::vector<uint8_t> sealed = plain;
    EncryptBuffer(sealed.data(), len, "password", c.cipher);
    std::vector<int32_t> offsets = {len - 8, len - 7, len - 6, len - 5};
    if (c.cipher == CIPHER_IDEA)
      for (int32_t block : {0, 1, 20, 39}) offsets.push_back(8 * block);
    for (int32_t offset : offsets) {
      SCOPED_TRACE(std::string(c.name) + " offset " + std::to_string(offset));
      std::vector<uint8_t> buffer = sealed;
      buffer[offset] ^= 0x01;
      int32_t remaining = len;
      EXPECT_FALSE(DecryptBuffer(buffer.data(), &remaining, "password", c.cipher));
      EXPECT_EQ(8, remaining);
    }
    /* The last four slot bytes are not covered: they are not the check. */
    std::vector<uint8_t> buffer = sealed;
    buffer[len - 1] ^= 0xff;
    int32_t remaining = len;
    EXPECT_TRUE(DecryptBuffer(buffer.data(), &remaining, "password", c.cipher));
    /* A wrong password. */
    buffer = sealed;
    remaining = len;
    EXPECT_FALSE(DecryptBuffer(buffer.data(), &remaining, "passwore", c.cipher));
  }
}

TEST_F(BufferCryptTest, ChainsRestartPerCallAndDesBlocksStandAlone) {
  std::vector<uint8_t> plain(64, 0x5a);
  std::vector<uint8_t> first = plain, second = plain;
  EncryptBuffer(first.data(), 64, "key", CIPHER_IDEA);
  EncryptBuffer(second.data(), 64, "key", CIPHER_IDEA);
  EXPECT_EQ(first, second);
  /* Within one IDEA call equal plaintext blocks still differ (feedback). */
  EXPECT_NE(0, memcmp(&first[0], &first[8], 8));

  std::vector<uint8_t> des = plain;
  EncryptBuffer(des.data(), 64, "key", CIPHER_DES);
  for (int i = 1; i < 7; i++) EXPECT_EQ(0, memcmp(&des[0], &des[8 * i], 8)) << "block " << i;
}

/* Short and odd lengths: the loop runs while more than 8 bytes remain, and
   the check value is written only where its four bytes lie in the buffer. */
TEST_F(BufferCryptTest, ShortAndOddLengths) {
  struct LengthCase {
    int32_t len;
    int32_t blocks;
    int32_t checkAt; /* -1: the slot does not fit, nothing is written */
    // clang-format off
  } cases[] = {
      {-8, 0, -1}, {0, 0, -1}, {3, 0, -1}, {4, 0, 0}, {8, 0, 0}, {9, 1, -1},
      {12, 1, 8},  {16, 1, 8}, {17, 2, -1}, {21, 2, 16}, {24, 2, 16},
  };
  // clang-format on
  for (const LengthCase &lc : cases) {
    SCOPED_TRACE("len " + std::to_string(lc.len));
    /* Guard bytes behind the buffer show any write past len. */
    const int32_t size = lc.len > 0 ? lc.len : 0;
    std::vector<uint8_t> plain = RandomTestVector(size + 8, kSeed + 3);
    std::vector<uint8_t> buffer = plain;
    uint32_t check = EncryptBuffer(buffer.data(), lc.len, "pw", CIPHER_IDEA);
    EXPECT_EQ(ExpectedCheck(plain.data(), lc.blocks, "pw"), check);
    EXPECT_EQ(0, memcmp(&plain[size], &buffer[size], 8)) << "wrote past the buffer";
    if (lc.checkAt >= 0) {
      EXPECT_EQ(check, LoadLittle32(&buffer[lc.checkAt]));
    }
    const int32_t untouched = 8 * lc.blocks + (lc.checkAt >= 0 ? 4 : 0);
    EXPECT_EQ(0, memcmp(&plain[untouched], &buffer[untouched], size - untouched));

    int32_t remaining = lc.len;
    bool ok = DecryptBuffer(buffer.data(), &remaining, "pw", CIPHER_IDEA);
    EXPECT_EQ(lc.checkAt >= 0, ok);
    EXPECT_EQ(lc.len - 8 * lc.blocks, remaining);
    EXPECT_EQ(0, memcmp(plain.data(), buffer.data(), 8 * lc.blocks));
  }
}

TEST_F(BufferCryptTest, OneCharacterPasswordSumsFirstBytes) {
  std::vector<uint8_t> plain(8 * 4 + 8, 0);
  const uint8_t firsts[] = {200, 100, 7, 255};
  for (int i = 0; i < 4; i++) plain[8 * i] = firsts[i];
  std::vector<uint8_t> buffer = plain;
  EXPECT_EQ(562u, EncryptBuffer(buffer.data(), 40, "q", CIPHER_DES));
  buffer = plain;
  /* With "qz" every step is xored with 'z' (0x7a). */
  uint32_t expected = 0;
  for (uint8_t b : firsts) expected = (expected + b) ^ 0x7a;
  EXPECT_EQ(expected, EncryptBuffer(buffer.data(), 40, "qz", CIPHER_DES));
}

/* ---- progress messages and the message pump ---- */

struct ProgressSeen {
  int32_t done;
  int32_t total;
};
std::vector<ProgressSeen> progressSeen;
int otherMessages = 0;

const UINT WM_TEST_RAISE_STOP = WM_USER + 300;
const UINT WM_TEST_OTHER = WM_USER + 301;
HWND stopTarget = nullptr;

LRESULT CALLBACK RecordingProc(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_PROGRESS) {
    const ProgressRecord *record = (const ProgressRecord *)lParam;
    progressSeen.push_back({record->done, record->total});
    /* Stop arrives the way the report window delivers it: as a posted
       message dispatched by the loop's own pump. */
    if (stopTarget != nullptr && progressSeen.size() == 1)
      PostMessageA(stopTarget, WM_TEST_RAISE_STOP, 0, 0);
  } else if (message == WM_TEST_RAISE_STOP) {
    stopFlag = 1;
  } else if (message == WM_TEST_OTHER) {
    otherMessages++;
  }
  return 0;
}

TEST_F(BufferCryptTest, ProgressSequenceForLen4000) {
  HWND window = CreateTestWindow(RecordingProc);
  ASSERT_NE(nullptr, window);
  for (const CipherCase &c : kCiphers) {
    for (bool decrypt : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (decrypt ? " decrypt" : " encrypt"));
      std::vector<uint8_t> buffer = RandomTestVector(4000, kSeed + 4);
      progressWindow = window;
      progressDone = 1000;
      progressTotal = 123456;
      progressSeen.clear();
      int32_t len = 4000;
      if (decrypt)
        DecryptBuffer(buffer.data(), &len, "pw", c.cipher);
      else
        EncryptBuffer(buffer.data(), len, "pw", c.cipher);
      /* remaining = 4000, 3800, ..., 200, then once after the loop. */
      ASSERT_EQ(21u, progressSeen.size());
      for (int i = 0; i < 20; i++) {
        EXPECT_EQ(1000 + 200 * i, progressSeen[i].done) << "message " << i;
        EXPECT_EQ(123456, progressSeen[i].total) << "message " << i;
      }
      EXPECT_EQ(1000 + 3992, progressSeen[20].done);
      EXPECT_EQ(5000, progressDone);
      EXPECT_EQ(123456, progressTotal);
    }
  }
  progressWindow = 0;
  DestroyTestWindow(window);
}

TEST_F(BufferCryptTest, NoWindowMeansNoMessagesAndNoPumping) {
  HWND window = CreateTestWindow(RecordingProc);
  ASSERT_NE(nullptr, window);
  progressSeen.clear();
  otherMessages = 0;
  ASSERT_TRUE(PostMessageA(window, WM_TEST_OTHER, 0, 0));
  std::vector<uint8_t> buffer = RandomTestVector(1 << 16, kSeed + 5);
  for (const CipherCase &c : kCiphers) {
    ResetMessagePump();
    EncryptBuffer(buffer.data(), (int32_t)buffer.size(), "pw", c.cipher);
    int32_t len = (int32_t)buffer.size();
    ResetMessagePump();
    EXPECT_TRUE(DecryptBuffer(buffer.data(), &len, "pw", c.cipher));
  }
  EXPECT_TRUE(progressSeen.empty());
  EXPECT_EQ(0, otherMessages);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) << "the posted message was taken";
  EXPECT_EQ(WM_TEST_OTHER, msg.message);
  /* With a window the same message is dispatched by the loop. */
  ASSERT_TRUE(PostMessageA(window, WM_TEST_OTHER, 0, 0));
  progressWindow = window;
  ResetMessagePump();
  EncryptBuffer(buffer.data(), (int32_t)buffer.size(), "pw", CIPHER_IDEA);
  EXPECT_EQ(1, otherMessages);
  progressWindow = 0;
  DestroyTestWindow(window);
}

/* Stop raised from a dispatched message ends the loop at the block reached:
   the blocks before it are exactly the full encryption's, the check value
   of those blocks sits right behind them and the rest is still plaintext. */
TEST_F(BufferCryptTest, StopEndsTheLoopAtTheBlockReached) {
  HWND window = CreateTestWindow(RecordingProc);
  ASSERT_NE(nullptr, window);
  /* Large enough that the pump looks again long before the end. */
  const int32_t len = 32 << 20;
  std::vector<uint8_t> plain = RandomTestVector(len, kSeed + 6);
  for (const CipherCase &c : kCiphers) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> full = plain;
    EncryptBuffer(full.data(), len, "stop test", c.cipher);

    std::vector<uint8_t> buffer = plain;
    progressWindow = window;
    stopTarget = window;
    progressSeen.clear();
    progressDone = 0;
    ResetMessagePump();
    uint32_t check = EncryptBuffer(buffer.data(), len, "stop test", c.cipher);
    EXPECT_EQ(1, stopFlag);
    int32_t stopAt = 0;
    while (stopAt < len - 8 && memcmp(&buffer[stopAt], &full[stopAt], 8) == 0) stopAt += 8;
    ASSERT_LT(stopAt, len - 8) << "the loop ran to its end";
    ASSERT_GT(stopAt, 0);
    EXPECT_EQ(ExpectedCheck(plain.data(), stopAt / 8, "stop test"), check);
    EXPECT_EQ(check, LoadLittle32(&buffer[stopAt]));
    EXPECT_EQ(0, memcmp(&plain[stopAt + 4], &buffer[stopAt + 4], len - stopAt - 4));
    EXPECT_EQ(len, progressDone);
    /* The last progress message is the one after the loop, at the stop. */
    EXPECT_EQ(stopAt, progressSeen.back().done);

    /* Decryption stopped part way reports failure and how much is left. */
    buffer = full;
    progressSeen.clear();
    ResetMessagePump();
    int32_t remaining = len;
    EXPECT_FALSE(DecryptBuffer(buffer.data(), &remaining, "stop test", c.cipher));
    EXPECT_EQ(1, stopFlag);
    EXPECT_GT(remaining, 8);
    EXPECT_EQ(0, remaining % 8);
    int32_t decrypted = len - remaining;
    EXPECT_EQ(0, memcmp(plain.data(), buffer.data(), decrypted));
    EXPECT_EQ(0, memcmp(&full[decrypted], &buffer[decrypted], remaining));
  }
  stopTarget = nullptr;
  progressWindow = 0;
  DestroyTestWindow(window);
}

}  // namespace
