/* stored_text_test.cpp -- database texts kept DES-encrypted as base64, in place */
#include "armor/stored_text.h"
#include "cipher/byte_order.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "armor/armor.h"
#include "cipher/buffer_crypt.h"
#include "cipher/des.h"
#include "test_window.h"

namespace {

std::string TextOf(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; i++) text += (char)('a' + (i * 7) % 26);
  return text;
}

/* A field of capacity bytes holding text, its NUL and then filler. */
std::vector<char> Field(const std::string &text, size_t capacity, char filler = 0) {
  std::vector<char> field(capacity, filler);
  memcpy(field.data(), text.c_str(), text.size() + 1);
  return field;
}

size_t SealedLength(size_t n) {
  return 8 * (n / 8) + 16;
}

/* What the field's first len bytes become under EncryptBuffer. */
std::vector<uint8_t> Sealed(const std::vector<char> &field, size_t n, const char *password) {
  std::vector<uint8_t> sealed(field.begin(), field.begin() + SealedLength(n));
  EncryptBuffer(sealed.data(), (int32_t)sealed.size(), password, CIPHER_DES);
  return sealed;
}

std::string Lines(const std::vector<uint8_t> &bytes) {
  std::vector<char> out(Base64LinesSize((int32_t)bytes.size()));
  char *cursor = out.data();
  EXPECT_TRUE(Base64EncodeLines(bytes.data(), (int32_t)bytes.size(), &cursor, out.size()));
  return std::string(out.data());
}

/* The sealed bytes a stored form decodes to. */
std::vector<uint8_t> Unlines(const std::string &form) {
  std::string wrapped = "=\n\r" + form + "-";
  std::vector<uint8_t> out(wrapped.size() + 1);
  uint8_t *start = nullptr;
  uint16_t count = 0;
  EXPECT_TRUE(ArmorDecode("=", "-", 1, wrapped.c_str(), out.data(), out.size(), &start, &count));
  return std::vector<uint8_t>(start, start + count);
}

/* What a password makes of sealed bytes, worked out from the cipher and the
   check rule directly: whether the check value matches, whether the
   decrypted blocks hold a text that ends in the last of them, and the text
   up to its NUL. */
struct Opening {
  bool checkMatches;
  bool textFits;
  std::string text;
};
Opening Open(const std::vector<uint8_t> &sealed, const char *password) {
  uint8_t key[8] = {0};
  for (size_t i = 0; i < 8 && password[i] != '\0'; i++) key[i] = (uint8_t)password[i];
  DesSetDecryptKey(key);
  std::vector<uint8_t> plain(sealed.begin(), sealed.end() - 8);
  uint8_t checkChar = password[0] ? (uint8_t)password[1] : 0;
  uint32_t check = 0;
  for (size_t at = 0; at < plain.size(); at += 8) {
    DesCryptBlock(&plain[at]);
    check = (check + plain[at]) ^ checkChar;
  }
  const uint8_t *slot = &sealed[sealed.size() - 8];
  uint32_t stored = LoadLittle32(slot);
  const void *nul = memchr(plain.data(), 0, plain.size());
  Opening o;
  o.checkMatches = check == stored;
  if (nul != nullptr)
    o.text.assign((const char *)plain.data(), (const uint8_t *)nul - plain.data());
  o.textFits = nul != nullptr && SealedLength(o.text.size()) == sealed.size();
  return o;
}

class StoredTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgressGlobals(); }
  void TearDown() override { ResetProgressGlobals(); }
};

/* The sizes of the form: the sealed length, the characters with CR LF plus
   the NUL, and the form itself, byte for byte the base64 lines of what
   EncryptBuffer makes of the field (filler included). */
TEST_F(StoredTextTest, SizesAndFormOfTheTable) {
  struct SizeCase {
    size_t n;
    size_t len;
    size_t size;
  } cases[] = {{0, 16, 27}, {7, 16, 27}, {8, 24, 35}, {23, 32, 47}, {32, 48, 69}, {167, 176, 245}};
  for (const SizeCase &c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n));
    ASSERT_EQ(c.len, SealedLength(c.n));
    EXPECT_EQ(c.size, StoredTextSize(c.n));
    const std::string text = TextOf(c.n);
    /* Exactly as large as the form: a write past it is the address
       checker's to see. */
    std::vector<char> field = Field(text, c.size, (char)0x5A);
    const std::vector<uint8_t> sealed = Sealed(field, c.n, "db pass");
    ASSERT_TRUE(EncryptStoredText("db pass", field.data(), field.size()));
    EXPECT_EQ(c.size - 1, strlen(field.data()));
    EXPECT_EQ(Lines(sealed), std::string(field.data()));

    ASSERT_TRUE(DecryptStoredText("db pass", field.data(), field.size()));
    EXPECT_EQ(text, std::string(field.data()));
  }
  /* The empty text: 24 characters and CR LF; 32 for 8 characters. */
  std::vector<char> field = Field("", 27);
  ASSERT_TRUE(EncryptStoredText("db", field.data(), field.size()));
  EXPECT_EQ(24u, strcspn(field.data(), "\r"));
  field = Field("12345678", 35);
  ASSERT_TRUE(EncryptStoredText("db", field.data(), field.size()));
  EXPECT_EQ(32u, strcspn(field.data(), "\r"));
  EXPECT_EQ(0u, StoredTextSize(168));
}

TEST_F(StoredTextTest, RoundTripAtEveryLength) {
  const char *passwords[] = {"", "x", "db", "database", "a database password of 31 chars"};
  for (const char *password : passwords) {
    for (size_t n = 0; n <= STORED_TEXT_MAX; n++) {
      SCOPED_TRACE(std::string("password \"") + password + "\" n " + std::to_string(n));
      const std::string text = TextOf(n);
      std::vector<char> field = Field(text, StoredTextSize(n));
      ASSERT_TRUE(EncryptStoredText(password, field.data(), field.size()));
      ASSERT_TRUE(DecryptStoredText(password, field.data(), field.size()));
      ASSERT_EQ(text, std::string(field.data()));
    }
  }
}

/* Texts the work buffer or the field cannot hold are refused, the field
   left as it was. */
TEST_F(StoredTextTest, EncryptionRefusesWhatDoesNotFit) {
  struct RefusalCase {
    const char *name;
    std::vector<char> field;
  } cases[] = {
      {"168 characters", Field(TextOf(168), 400)},
      {"one byte short of the form", Field(TextOf(40), StoredTextSize(40) - 1)},
      {"form of 80 characters in a Remark field", Field(TextOf(80), 129)},
      {"no NUL within capacity", std::vector<char>(100, 'a')},
      {"no room at all", std::vector<char>()},
  };
  for (RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<char> before = c.field;
    EXPECT_FALSE(EncryptStoredText("db", c.field.data(), c.field.size()));
    EXPECT_EQ(before, c.field);
  }
  /* The limits themselves are taken. */
  std::vector<char> remark = Field(TextOf(79), 129);
  EXPECT_TRUE(EncryptStoredText("db", remark.data(), remark.size()));
  std::vector<char> longest = Field(TextOf(167), 245);
  EXPECT_TRUE(EncryptStoredText("db", longest.data(), longest.size()));
}

/* A wrong password leaves the field as it was, except when it happens to
   pass the check: the outcome of every candidate is worked out from the
   cipher and the check rule, and the candidates are searched until, for a
   one-block text, both kinds of passing password have come up (with a NUL
   in the garbled block, and without one), so the 1/256 case is exercised
   rather than left to chance. */
TEST_F(StoredTextTest, WrongPasswordLeavesTheField) {
  for (size_t n : {0, 7, 8, 23, 32, 167}) {
    SCOPED_TRACE("n " + std::to_string(n));
    std::vector<char> field = Field(TextOf(n), StoredTextSize(n));
    ASSERT_TRUE(EncryptStoredText("right", field.data(), field.size()));
    const std::vector<char> stored = field;
    const std::vector<uint8_t> sealed = Unlines(stored.data());

    const bool oneBlock = n < 8;
    bool seenGarbled = false, seenCheckWithoutNul = false;
    const int limit = oneBlock ? 1000000 : 300;
    int tried = 0;
    for (; tried < limit && !(seenGarbled && seenCheckWithoutNul); tried++) {
      std::string wrong = "w" + std::to_string(tried);
      Opening expected = Open(sealed, wrong.c_str());
      std::vector<char> attempt = stored;
      bool opened = DecryptStoredText(wrong.c_str(), attempt.data(), attempt.size());
      ASSERT_EQ(expected.checkMatches && expected.textFits, opened) << "password " << wrong;
      if (opened) {
        ASSERT_EQ(expected.text, std::string(attempt.data())) << "password " << wrong;
        seenGarbled = true;
      } else {
        ASSERT_EQ(stored, attempt) << "password " << wrong;
        if (expected.checkMatches) seenCheckWithoutNul = true;
      }
    }
    if (oneBlock) {
      EXPECT_TRUE(seenGarbled) << tried << " candidates";
      EXPECT_TRUE(seenCheckWithoutNul) << tried << " candidates";
    }
  }
}

/* Decrypting and encrypting again gives a form that decrypts to the same
   text. Only the last block, which holds the filler (now the rest of the old
   form), may differ: blocks made of text alone stand alone under DES. */
TEST_F(StoredTextTest, ReEncryptionDecryptsToTheSameText) {
  for (size_t n : {0, 7, 8, 23, 32, 100, 167}) {
    SCOPED_TRACE("n " + std::to_string(n));
    const std::string text = TextOf(n);
    std::vector<char> field = Field(text, StoredTextSize(n));
    ASSERT_TRUE(EncryptStoredText("db", field.data(), field.size()));
    const std::vector<uint8_t> first = Unlines(field.data());
    ASSERT_TRUE(DecryptStoredText("db", field.data(), field.size()));
    ASSERT_TRUE(EncryptStoredText("db", field.data(), field.size()));
    const std::vector<uint8_t> second = Unlines(field.data());
    ASSERT_EQ(first.size(), second.size());
    size_t textBlocks = 8 * (n / 8);
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + textBlocks),
              std::vector<uint8_t>(second.begin(), second.begin() + textBlocks));
    ASSERT_TRUE(DecryptStoredText("db", field.data(), field.size()));
    EXPECT_EQ(text, std::string(field.data()));
  }
}

/* Fields that are not a form this program writes are refused and left as
   they were; the tolerance of the decoder for re-wrapped text stays. */
TEST_F(StoredTextTest, DamagedFormsAreRefused) {
  std::vector<char> good = Field("secret remark", StoredTextSize(13));
  ASSERT_TRUE(EncryptStoredText("db", good.data(), good.size()));
  const std::string form = good.data();
  const size_t body = form.find('\r');

  std::string bang = form;
  bang[5] = '!';
  std::string cut = form.substr(0, body - 4) + "\r\n";
  std::string joined = form;
  joined.erase(joined.find("\r\n"), 2);

  /* Blocks sealed under the right password, so that the check matches,
     whose text is not one EncryptStoredText would have sealed so. */
  auto seal = [](std::string plain, size_t len) {
    std::vector<uint8_t> sealed(plain.begin(), plain.end());
    sealed.resize(len, 0);
    EncryptBuffer(sealed.data(), (int32_t)len, "db", CIPHER_DES);
    return sealed;
  };
  auto oneLine = [](std::string lines) {
    for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 2);
    return lines;
  };
  const std::string noNul = Lines(seal("AAAAAAAA", 16));
  const std::string nulInLastBlock = Lines(seal("AAAAAAA", 16));
  const std::string nulInEarlierBlock = Lines(seal("AAA", 24));
  const std::string sealed176 = Lines(seal(TextOf(167), 176));
  /* 184 bytes: a text of 175 characters, too long to seal again; only
     without its line breaks does the form fit the wrapped text. */
  const std::string sealed184 = oneLine(Lines(seal(TextOf(175), 184)));

  struct DamageCase {
    const char *name;
    std::string form;
    bool opens;
    std::string text;
  } cases[] = {
      {"as written", form, true, "secret remark"},
      {"line breaks taken out", joined, true, "secret remark"},
      {"breaks and quote marks put in", ">" + form.substr(0, 3) + "\r\n>" + form.substr(3), true,
       "secret remark"},
      {"padded to 251 characters", form + std::string(251 - form.size(), '\n'), true,
       "secret remark"},
      {"padded to 252 characters", form + std::string(252 - form.size(), '\n'), false, ""},
      {"empty", "", false, ""},
      {"plain text, never encrypted", "secret remark", false, ""},
      {"a character replaced by \"!\"", bang, false, ""},
      {"last group taken off", cut, false, ""},
      {"four zero bytes (no block, check 0)", "AAAAAA==\r\n", false, ""},
      {"eight zero bytes", "AAAAAAAAAAA=\r\n", false, ""},
      {"check matches, no NUL in the blocks", noNul, false, ""},
      {"check matches, NUL in the last block", nulInLastBlock, true, "AAAAAAA"},
      {"check matches, NUL in an earlier block", nulInEarlierBlock, false, ""},
      {"check matches, 176 bytes", sealed176, true, TextOf(167)},
      {"check matches, 184 bytes on one line", sealed184, false, ""},
  };
  for (const DamageCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> field = Field(c.form, c.form.size() + 1);
    const std::vector<char> before = field;
    ASSERT_EQ(c.opens, DecryptStoredText("db", field.data(), field.size()));
    if (c.opens)
      EXPECT_EQ(c.text, std::string(field.data()));
    else
      EXPECT_EQ(before, field);
  }

  /* No NUL within capacity: nothing is read beyond it. */
  std::vector<char> unterminated(form.begin(), form.end());
  const std::vector<char> before = unterminated;
  EXPECT_FALSE(DecryptStoredText("db", unterminated.data(), unterminated.size()));
  EXPECT_EQ(before, unterminated);
}

int progressMessages = 0;
LRESULT CALLBACK CountingProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_PROGRESS) progressMessages++;
  return 0;
}

/* Both clear progressWindow first: no progress reaches a window set before,
   and a message waiting in the queue is not dispatched. */
TEST_F(StoredTextTest, NoProgressAndNoPumping) {
  HWND window = CreateTestWindow(CountingProc);
  ASSERT_NE(nullptr, window);
  DrainMessageQueue();
  const UINT WM_TEST_WAITING = WM_USER + 310;
  ASSERT_TRUE(PostMessageA(window, WM_TEST_WAITING, 0, 0));
  progressMessages = 0;

  std::vector<char> field = Field(TextOf(167), StoredTextSize(167));
  progressWindow = window;
  ResetMessagePump();
  ASSERT_TRUE(EncryptStoredText("db", field.data(), field.size()));
  EXPECT_EQ(nullptr, (void *)progressWindow);
  progressWindow = window;
  ResetMessagePump();
  ASSERT_TRUE(DecryptStoredText("db", field.data(), field.size()));
  EXPECT_EQ(nullptr, (void *)progressWindow);

  EXPECT_EQ(0, progressMessages);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) << "the waiting message was taken";
  EXPECT_EQ(WM_TEST_WAITING, msg.message);
  progressWindow = 0;
  DestroyTestWindow(window);
}

}  // namespace
