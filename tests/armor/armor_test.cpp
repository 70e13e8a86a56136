/* armor_test.cpp -- base64 lines, the armored block, and decoding it out of mail text */
#include "armor/armor.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_bytes.h"

namespace {

const uint32_t kSeed = 20260106;

/* The framing lines spelled out here, not taken from the header, so that a
   change to either is caught. */
const char kBegin[] = "-------  KOLVAR encrypted message  Version 1.2 begin message --------";
const char kEnd[] = "-------    KOLVAR encrypted message    end of message        --------";

std::vector<uint8_t> Bytes(const std::string &s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

/* Plain RFC 4648 base64 in one piece, pads included: the reference the
   encoder's lines are held to once their breaks are taken out. */
std::string ReferenceBase64(const std::vector<uint8_t> &data) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    uint32_t group = (uint32_t)data[i] << 16;
    if (i + 1 < data.size()) group |= (uint32_t)data[i + 1] << 8;
    if (i + 2 < data.size()) group |= data[i + 2];
    out += digits[group >> 18];
    out += digits[(group >> 12) & 63];
    out += i + 1 < data.size() ? digits[(group >> 6) & 63] : '=';
    out += i + 2 < data.size() ? digits[group & 63] : '=';
  }
  return out;
}

/* Base64EncodeLines into a buffer of exactly the announced size. */
std::string EncodeLines(const std::vector<uint8_t> &data) {
  size_t size = Base64LinesSize((int32_t)data.size());
  std::vector<char> buffer(size, '#');
  char *cursor = buffer.data();
  EXPECT_TRUE(Base64EncodeLines(data.data(), (int32_t)data.size(), &cursor, size));
  EXPECT_EQ(buffer.data() + size - 1, cursor) << "cursor is left on the NUL";
  EXPECT_EQ('\0', buffer[size - 1]);
  return std::string(buffer.data());
}

std::string Armor(const std::vector<uint8_t> &data) {
  size_t size = ArmorEncodedSize((int32_t)data.size());
  std::vector<char> buffer(size, '#');
  EXPECT_TRUE(ArmorEncode(data.data(), (int32_t)data.size(), buffer.data(), size));
  EXPECT_EQ(size - 1, strlen(buffer.data()));
  return std::string(buffer.data());
}

/* The lines of a body that ends in CR LF, without their CR LFs. */
std::vector<std::string> Lines(const std::string &body) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < body.size()) {
    size_t crlf = body.find("\r\n", at);
    if (crlf == std::string::npos) {
      ADD_FAILURE() << "body does not end in CR LF: " << body.substr(at);
      break;
    }
    lines.push_back(body.substr(at, crlf - at));
    at = crlf + 2;
  }
  return lines;
}

/* What ArmorDecode gave, split into its three parts. */
struct Decoded {
  bool ok;
  std::string before;
  std::vector<uint8_t> bytes;
  std::string after;
};

Decoded Decode(const std::string &source, const char *begin = kBegin, const char *end = kEnd,
               uint16_t m = 20) {
  /* The source length plus one is the room the decoder is promised to need;
     giving exactly that lets the address checker see any write past it. */
  std::vector<uint8_t> dest(source.size() + 1, 0xA5);
  uint8_t *start = nullptr;
  uint16_t count = 0xBEEF;
  Decoded d;
  d.ok = ArmorDecode(begin, end, m, source.c_str(), dest.data(), dest.size(), &start, &count);
  if (!d.ok) return d;
  EXPECT_GE(start, dest.data());
  EXPECT_LE(start + count, dest.data() + dest.size());
  d.before.assign((const char *)dest.data(), start - dest.data());
  d.bytes.assign(start, start + count);
  const char *tail = (const char *)start + count;
  size_t tailRoom = dest.data() + dest.size() - (const uint8_t *)tail;
  EXPECT_NE(nullptr, memchr(tail, '\0', tailRoom)) << "no NUL behind the decoded bytes";
  d.after.assign(tail, strnlen(tail, tailRoom));
  return d;
}

/* ---- the encoder ---- */

/* RFC 4648, section 10. */
TEST(Base64EncodeLinesTest, Rfc4648Vectors) {
  struct Vector {
    const char *data;
    const char *base64;
    // clang-format off
  } vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // clang-format on
  for (const Vector &v : vectors) {
    SCOPED_TRACE(v.data);
    EXPECT_EQ(std::string(v.base64) + "\r\n", EncodeLines(Bytes(v.data)));
    Decoded d = Decode(std::string("=\n\r") + v.base64 + "-", "=", "-", 1);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Bytes(v.data), d.bytes);
  }
}

/* A break goes in front of the group that takes the 48th, 96th, ... byte,
   so a group that ends before such a byte stays on its line: 46 or 47 bytes
   give a first line of 64 characters, 94 or 95 a second line of 68. */
TEST(Base64EncodeLinesTest, LineLengthsFollowTheConsumedCount) {
  struct LineCase {
    int32_t count;
    std::vector<size_t> lengths;
    // clang-format off
  } cases[] = {
      {0, {0}},           {1, {4}},           {2, {4}},          {3, {4}},
      {45, {60}},         {46, {64}},         {47, {64}},        {48, {60, 4}},
      {49, {60, 8}},      {93, {60, 64}},     {94, {60, 68}},    {96, {60, 64, 4}},
      {176, {60, 64, 64, 48}},
  };
  // clang-format on
  for (const LineCase &c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    std::vector<uint8_t> data = RandomTestVector(c.count, kSeed + c.count);
    std::string body = EncodeLines(data);
    std::vector<std::string> lines = Lines(body);
    std::vector<size_t> lengths;
    std::string joined;
    for (const std::string &line : lines) {
      lengths.push_back(line.size());
      joined += line;
    }
    EXPECT_EQ(c.lengths, lengths);
    EXPECT_EQ(ReferenceBase64(data), joined);
    EXPECT_EQ(Base64LinesSize(c.count), body.size() + 1);
  }
}

/* The whole block byte for byte, and its size as announced. */
TEST(ArmorEncodeTest, FramingIsExact) {
  for (int32_t count : {0, 1, 2, 3, 45, 48, 93}) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::vector<uint8_t> data = RandomTestVector(count, kSeed + 100 + count);
    std::string expected = std::string(kBegin) + "\r\n" + EncodeLines(data) + kEnd + "\r\n";
    EXPECT_EQ(expected, Armor(data));
    EXPECT_EQ(ArmorEncodedSize(count), expected.size() + 1);
  }
  EXPECT_EQ(std::string(kBegin) + "\r\n\r\n" + kEnd + "\r\n", Armor({}));
  EXPECT_EQ(69u, strlen(kBegin));
  EXPECT_EQ(69u, strlen(kEnd));
}

/* A count outside 0 to 32,767 or too little room is refused before anything
   is written, so no empty or cut body can stand in for a message. */
TEST(ArmorEncodeTest, RefusesCountsAndRoomItCannotHold) {
  std::vector<uint8_t> data = RandomTestVector(32767, kSeed + 2);
  for (int32_t count : {-1, -32768, 32768, 40000, 65536 + 16, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE("count " + std::to_string(count));
    EXPECT_EQ(0u, Base64LinesSize(count));
    EXPECT_EQ(0u, ArmorEncodedSize(count));
    std::vector<char> buffer(64, '#');
    char *cursor = buffer.data();
    EXPECT_FALSE(Base64EncodeLines(data.data(), count, &cursor, (size_t)1 << 20));
    EXPECT_EQ(buffer.data(), cursor);
    EXPECT_FALSE(ArmorEncode(data.data(), count, buffer.data(), (size_t)1 << 20));
    EXPECT_EQ(std::vector<char>(64, '#'), buffer);
  }

  for (int32_t count : {0, 1, 47, 48, 32767}) {
    SCOPED_TRACE("count " + std::to_string(count));
    size_t lines = Base64LinesSize(count);
    size_t block = ArmorEncodedSize(count);
    std::vector<char> buffer(block, '#');
    char *cursor = buffer.data();
    EXPECT_FALSE(Base64EncodeLines(data.data(), count, &cursor, lines - 1));
    EXPECT_EQ(buffer.data(), cursor);
    EXPECT_FALSE(ArmorEncode(data.data(), count, buffer.data(), block - 1));
    EXPECT_EQ(std::vector<char>(block, '#'), buffer);
    EXPECT_TRUE(ArmorEncode(data.data(), count, buffer.data(), block));
  }
  EXPECT_EQ(45201u, ArmorEncodedSize(32767));
}

/* ---- the decoder ---- */

TEST(ArmorDecodeTest, RoundTripAtEveryCount) {
  std::vector<int32_t> counts;
  for (int32_t n = 0; n <= 400; n++) counts.push_back(n);
  counts.push_back(32767);
  for (int32_t n : counts) {
    SCOPED_TRACE("count " + std::to_string(n) + " seed " + std::to_string(kSeed + n));
    std::vector<uint8_t> data = RandomTestVector(n, kSeed + n);
    Decoded d = Decode(Armor(data));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(data, d.bytes);
    ASSERT_EQ("", d.before);
    ASSERT_EQ("", d.after);
  }
}

/* Re-wraps a body (the base64 characters with their breaks taken out) at
   width characters per line with the given break, each line led by quote. */
std::string Rewrap(const std::string &flat, size_t width, const std::string &lineBreak,
                   const std::string &quote = "") {
  std::string out;
  for (size_t at = 0; at < flat.size(); at += width)
    out += quote + flat.substr(at, width) + lineBreak;
  return out;
}

std::string Block(const std::string &body, const std::string &quote = "") {
  return quote + kBegin + "\r\n" + body + quote + kEnd + "\r\n";
}

struct DecodeCase {
  std::string name;
  std::string source;
  bool ok;
  std::vector<uint8_t> bytes;
  std::string before;
  std::string after;
};

/* What mail programs do to a block, what senders may put around it, and the
   malformed bodies, with what each must give. */
std::vector<DecodeCase> DecodeCases() {
  /* 100 bytes end in "==", 101 in "=", 102 without pads. */
  const std::vector<uint8_t> one = RandomTestVector(100, kSeed + 7);
  const std::vector<uint8_t> two = RandomTestVector(101, kSeed + 8);
  const std::string flatOne = ReferenceBase64(one);
  const std::string flatTwo = ReferenceBase64(two);
  const std::string stemOne = flatOne.substr(0, flatOne.size() - 2);
  const std::string stemTwo = flatTwo.substr(0, flatTwo.size() - 1);
  const std::vector<uint8_t> none;
  const std::vector<uint8_t> abc = Bytes("ABC");

  return {
      {"as encoded", Armor(one), true, one, "", ""},
      {"re-wrapped at 10, CR LF", Block(Rewrap(flatOne, 10, "\r\n")), true, one, "", ""},
      {"re-wrapped at 76, LF", Block(Rewrap(flatOne, 76, "\n")), true, one, "", ""},
      {"re-wrapped at 7, CR", Block(Rewrap(flatOne, 7, "\r")), true, one, "", ""},
      {"one character a line", Block(Rewrap(flatTwo, 1, "\r\n")), true, two, "", ""},
      {"joined into one line", Block(flatOne + "\r\n"), true, one, "", ""},
      {"blank lines between", Block(Rewrap(flatOne, 40, "\r\n\r\n\n")), true, one, "", ""},
      {"\">\" at every line start", Block(Rewrap(flatOne, 64, "\r\n", ">"), ">"), true, one, ">",
       ""},
      {"\">>\" at every line start", Block(Rewrap(flatOne, 64, "\r\n", ">>"), ">>"), true, one,
       ">>", ""},
      {"\"> \" at every line start", Block(Rewrap(flatOne, 64, "\r\n", "> "), "> "), false, none,
       "", ""},
      {"\">\" inside a line", Block("QU>JD\r\n"), true, abc, "", ""},
      {"\"==\" as \"=3D=3D\"", Block(stemOne + "=3D=3D\r\n"), true, one, "", ""},
      {"\"=\" as \"=3D\"", Block(stemTwo + "=3D\r\n"), true, two, "", ""},
      {"break before the pads", Block(stemOne + "\r\n==\r\n"), true, one, "", ""},
      {"break inside \"==\"", Block(stemOne + "=\r\n=\r\n"), false, none, "", ""},
      {"break inside \"=3D=3D\"", Block(stemOne + "=3D\r\n=3D\r\n"), false, none, "", ""},
      {"third-place \"=\" then \"3D\" alone", Block("QQ=3D\r\n"), false, none, "", ""},
      {"third-place \"=\" then a letter", Block("QQ=A\r\n"), false, none, "", ""},
      {"spare bits zero before \"==\"", Block("QQ==\r\n"), true, Bytes("A"), "", ""},
      {"spare bits set before \"==\"", Block("QR==\r\n"), false, none, "", ""},
      {"spare bits set before \"=3D=3D\"", Block("QR=3D=3D\r\n"), false, none, "", ""},
      {"spare bits zero before \"=\"", Block("QUI=\r\n"), true, Bytes("AB"), "", ""},
      {"spare bits set before \"=\"", Block("QUJ=\r\n"), false, none, "", ""},
      {"spare bits set before \"=3D\"", Block("QUL=3D\r\n"), false, none, "", ""},
      {"\"=\" first in a group", Block("QUJD=UJD\r\n"), false, none, "", ""},
      {"\"=\" second in a group", Block("QUJDQ=JD\r\n"), false, none, "", ""},
      {"byte 128", Block("QUJD\x80QUJ\r\n"), false, none, "", ""},
      {"byte 255", Block("QU\xffJD\r\n"), false, none, "", ""},
      {"space", Block("QUJD QUJD\r\n"), false, none, "", ""},
      {"tab", Block("QUJD\tQUJD\r\n"), false, none, "", ""},
      {"other punctuation", Block("QU!D\r\n"), false, none, "", ""},
      {"cut after one character", std::string(kBegin) + "\r\nQUJDQ", false, none, "", ""},
      {"cut after two characters", std::string(kBegin) + "\r\nQUJDQU\r\n", false, none, "", ""},
      {"cut after three characters", std::string(kBegin) + "\r\nQUJ", false, none, "", ""},
      {"cut before the second pad", std::string(kBegin) + "\r\nQQ=", false, none, "", ""},
      {"end marker inside a group", Block("QU") + "QUJD\r\n", false, none, "", ""},
      {"no begin marker", "Dear Bob,\r\nQUJD\r\n", true, none, "Dear Bob,\r\nQUJD\r\n", ""},
      {"empty text", "", true, none, "", ""},
      {"begin marker altered at its 20th character", "-------  KOLVAR encX\r\nQUJD\r\n", true, none,
       "-------  KOLVAR encX\r\nQUJD\r\n", ""},
      {"begin line altered after its 20th character",
       "-------  KOLVAR encrypted message, version 9\r\nQUJD\r\n" + std::string(kEnd), true, abc,
       "", ""},
      {"end marker altered at its 20th character",
       std::string(kBegin) + "\r\nQUJD\r\n-------    KOLVAR eX", false, none, "", ""},
      {"end line altered after its 20th character",
       std::string(kBegin) + "\r\nQUJD\r\n-------    KOLVAR en...\r\nregards", true, abc, "",
       "regards"},
      {"no end marker", std::string(kBegin) + "\r\nQUJD\r\nQUJD\r\n", true, Bytes("ABCABC"), "",
       ""},
      {"nothing after the begin line", kBegin, true, none, "", ""},
      {"text around the block", "Hello Bob,\r\n\r\n" + Armor(one) + "Regards,\r\nAlice\r\n", true,
       one, "Hello Bob,\r\n\r\n", "Regards,\r\nAlice\r\n"},
      {"text on the framing lines",
       "> Bob wrote: " + std::string(kBegin) + " trailing words\r\nQUJD\r\n" + kEnd +
           " and more\r\nafter",
       true, abc, "> Bob wrote: ", "after"},
      {"end line without a line end", std::string(kBegin) + "\r\nQUJD\r\n" + kEnd, true, abc, "",
       ""},
      {"pads and then more data", Block("QQ==QUJD\r\n"), true, Bytes("AABC"), "", ""},
  };
}

TEST(ArmorDecodeTest, MailTextCases) {
  for (const DecodeCase &c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.source);
    ASSERT_EQ(c.ok, d.ok);
    if (!c.ok) continue;
    EXPECT_EQ(c.bytes, d.bytes);
    EXPECT_EQ(c.before, d.before);
    EXPECT_EQ(c.after, d.after);
  }
}

/* The one-character markers of stored texts, and markers shorter than m,
   which match only together with the end of the text. */
TEST(ArmorDecodeTest, ShortMarkers) {
  struct MarkerCase {
    const char *name;
    const char *source;
    const char *begin;
    const char *end;
    uint16_t m;
    bool ok;
    const char *bytes;
    const char *before;
    const char *after;
    // clang-format off
  } cases[] = {
      {"stored form", "=\n\rQUJD\r\n-", "=", "-", 1, true, "ABC", "", ""},
      {"stored form with pads", "=\n\rQUI=\r\n-", "=", "-", 1, true, "AB", "", ""},
      {"text around", "ab=xy\nQUJD-zz\ncd", "=", "-", 1, true, "ABC", "ab", "cd"},
      {"no \"-\": to the end", "=\n\rQUJDQUJD", "=", "-", 1, true, "ABCABC", "", ""},
      {"no \"=\"", "QUJD-", "=", "-", 1, true, "", "QUJD-", ""},
      {"cut group before \"-\"", "=\n\rQUJDQU-", "=", "-", 1, false, "", "", ""},
      {"begin shorter than m, not at the end", "ab=cd", "=", "-", 2, true, "", "ab=cd", ""},
      {"begin shorter than m, at the end", "ab=", "=", "-", 2, true, "", "ab", ""},
      {"end shorter than m is no end mid-text", "=\nQUJD-QUJD", "=\n", "-", 2, false, "", "",
       ""},
      {"m = 0 matches at once", "QUJD", "=", "-", 0, true, "", "", ""},
  };
  // clang-format on
  for (const MarkerCase &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.source, c.begin, c.end, c.m);
    ASSERT_EQ(c.ok, d.ok);
    if (!c.ok) continue;
    EXPECT_EQ(Bytes(c.bytes), d.bytes);
    EXPECT_EQ(c.before, d.before);
    EXPECT_EQ(c.after, d.after);
  }
}

/* The decoder writes nothing past capacity, whatever it would need: for
   every capacity below what a text needs the result is false and the bytes
   behind the capacity are untouched; from the needed one on it succeeds. */
TEST(ArmorDecodeTest, NeverWritesPastCapacity) {
  const std::vector<uint8_t> data = RandomTestVector(100, kSeed + 9);
  const std::string sources[] = {
      "Hi,\r\n" + Armor(data) + "Bye\r\n",
      "no block at all",
      Block("QQ==\r\n"),
      "",
  };
  for (const std::string &source : sources) {
    /* What the output takes: the parts and the NUL, and the pad group's
       three bytes where they reach further. */
    Decoded full = Decode(source);
    ASSERT_TRUE(full.ok);
    size_t needed = full.before.size() + full.bytes.size() + full.after.size() + 1;
    for (size_t capacity = 0; capacity <= needed + 2; capacity++) {
      SCOPED_TRACE("source of " + std::to_string(source.size()) + " capacity " +
                   std::to_string(capacity));
      std::vector<uint8_t> dest(capacity + 16, 0xA5);
      uint8_t *start = nullptr;
      uint16_t count = 0;
      bool ok =
          ArmorDecode(kBegin, kEnd, 20, source.c_str(), dest.data(), capacity, &start, &count);
      EXPECT_EQ(std::vector<uint8_t>(16, 0xA5),
                std::vector<uint8_t>(dest.begin() + capacity, dest.end()));
      if (capacity < needed) {
        EXPECT_FALSE(ok);
      } else if (ok) {
        EXPECT_EQ(full.bytes, std::vector<uint8_t>(start, start + count));
      } else {
        /* Only the pad group's zero bytes may need room beyond the output. */
        EXPECT_EQ(Block("QQ==\r\n"), source);
        EXPECT_LT(capacity, needed + 2);
      }
    }
  }
}

/* The count is 16 bits: a body of more than 65,535 bytes is refused rather
   than reported with a wrapped count. */
TEST(ArmorDecodeTest, CountAbove65535IsRefused) {
  for (size_t groups : {21845u, 21846u}) {
    SCOPED_TRACE(std::to_string(groups) + " groups");
    std::string body;
    for (size_t i = 0; i < groups; i++) body += "AAAA";
    Decoded d = Decode(Block(body + "\r\n"));
    ASSERT_EQ(groups * 3 <= 65535, d.ok);
    if (d.ok) {
      EXPECT_EQ(std::vector<uint8_t>(groups * 3, 0), d.bytes);
    }
  }
}

/* Every byte value in every place of a group: the alphabet's characters
   decode to their index, every other byte fails. */
TEST(ArmorDecodeTest, EveryByteValueInEveryPosition) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 1; c < 256; c++) {
    const char *found = c < 128 ? strchr(digits, c) : nullptr;
    /* CR, LF and ">" are passed over wherever they stand. */
    if (c == '\r' || c == '\n' || c == '>') continue;
    for (int position = 0; position < 4; position++) {
      SCOPED_TRACE("byte " + std::to_string(c) + " position " + std::to_string(position));
      std::string group = "gggg"; /* 'g' is 32: 100000 */
      group[position] = (char)c;
      Decoded d = Decode("=\n\r" + group + "\r\n-", "=", "-", 1);
      if (c == '=' && position >= 2) {
        /* "ggg=" is a pad with zero spare bits; "gg=g" is no pad form. */
        ASSERT_EQ(position == 3, d.ok);
        continue;
      }
      if (c == '-' && position == 0) {
        /* A "-" where a group would start is the stored form's end marker. */
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(d.bytes.empty());
        continue;
      }
      ASSERT_EQ(found != nullptr, d.ok);
      if (!d.ok) continue;
      uint32_t values[4] = {32, 32, 32, 32};
      values[position] = (uint32_t)(found - digits);
      uint32_t group24 = values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3];
      EXPECT_EQ((std::vector<uint8_t>{(uint8_t)(group24 >> 16), (uint8_t)(group24 >> 8),
                                      (uint8_t)group24}),
                d.bytes);
    }
  }
}

}  // namespace
