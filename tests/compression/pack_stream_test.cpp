/* pack_stream_test.cpp -- the coder: code tables, worked streams, round trips, cut streams, pieces, texts */
#include "compression/pack_stream.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compression/stream_codes.h"
#include "compression/bit_strings.h"
#include "test_bytes.h"
#include "test_files.h"

namespace {

const uint32_t kSeed = 20240917;
const size_t kWhole = (size_t)-1; /* a reader that gives all it is asked for */

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back((char)v);
  return bytes;
}

/* Prose with line ends, digits and a few bytes above 0x7F, the kind of text
   the mail messages carry. */
std::string TextBytes(size_t n, uint32_t seed) {
  // clang-format off
  static const char *const words[] = {
      "the",   "message", "is",       "sent",    "to",       "all",     "of",    "you",
      "and",   "a",       "password", "keeps",   "it",       "safe",    "from",  "others",
      "file",  "report",  "Meeting",  "Tuesday", "caf\xe9",  "na\xefve", "Dear", "regards",
      "with",  "which",   "will",     "be",      "there",    "when",    "we",    "ACME"};
  // clang-format on
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < n) {
    text += words[random() % (sizeof words / sizeof words[0])];
    uint32_t r = random() % 20;
    text += r == 0   ? ".\r\n"
            : r == 1 ? ", "
            : r == 2 ? " " + std::to_string(random() % 10000) + " "
                     : " ";
  }
  text.resize(n);
  return text;
}

/* Runs from the very start (which must not be taken from the zero history),
   short periods, and one block that comes back at distances below and above
   each dictionary size. */
std::string RepetitiveBytes(uint32_t seed) {
  std::string bytes(3000, '\0');
  for (int i = 0; i < 2000; i++) bytes += "ab";
  bytes += std::string(1000, 'x');
  const std::string block = RandomTestBytes(600, seed);
  for (size_t gap : {400, 1400, 3400, 4400}) {
    bytes += block;
    bytes += RandomTestBytes(gap, seed + (uint32_t)gap);
  }
  bytes += block;
  return bytes;
}

/* ---- the code tables, derived here from their word lengths ---- */

/* RFC 1951, 3.2.2: the first code of each length follows from the number of
   shorter codes; the symbols of one length take consecutive codes in symbol
   order. The stream then has every bit inverted. A word is a string of its
   bits in the order they go into the stream. */
std::vector<std::string> CanonicalWords(const std::vector<int> &lengths) {
  int maxBits = *std::max_element(lengths.begin(), lengths.end());
  std::vector<uint32_t> count(maxBits + 1, 0), next(maxBits + 1, 0);
  for (int length : lengths) count[length]++;
  count[0] = 0;
  uint32_t code = 0;
  for (int bits = 1; bits <= maxBits; bits++) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::string> words;
  for (int length : lengths) {
    uint32_t value = next[length]++;
    std::string word;
    for (int i = length - 1; i >= 0; i--) word += (value >> i & 1) ? '0' : '1';
    words.push_back(word);
  }
  return words;
}

// clang-format off
const char *const kPrintedLengthWords[16] = {
    "101",   "11",    "100",    "011",    "0101",   "0100",    "0011",    "00101",
    "00100", "00011", "00010",  "000011", "000010", "000001",  "0000001", "0000000"};
// clang-format on
const int kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
const int kLengthBase[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 14, 22, 38, 70, 134, 262};

const char *const kPrintedDistanceWords[64] = {
    "11",       "1011",     "1010",     "10011",    "10010",    "10001",    "10000",    "011111",
    "011110",   "011101",   "011100",   "011011",   "011010",   "011001",   "011000",   "010111",
    "010110",   "010101",   "010100",   "010011",   "010010",   "010001",   "0100001",  "0100000",
    "0011111",  "0011110",  "0011101",  "0011100",  "0011011",  "0011010",  "0011001",  "0011000",
    "0010111",  "0010110",  "0010101",  "0010100",  "0010011",  "0010010",  "0010001",  "0010000",
    "0001111",  "0001110",  "0001101",  "0001100",  "0001011",  "0001010",  "0001001",  "0001000",
    "00001111", "00001110", "00001101", "00001100", "00001011", "00001010", "00001001", "00001000",
    "00000111", "00000110", "00000101", "00000100", "00000011", "00000010", "00000001", "00000000"};

const int kLiteralLengths[256] = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 0x
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 1x
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 2x
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 3x
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 4x
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 5x
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 6x
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 7x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 8x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 9x
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // Ax
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // Bx
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // Cx
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // Dx
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // Ex
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // Fx
};

// clang-format off
const std::vector<std::pair<int, std::string>> kPrintedLiteralWords = {
    {0x20, "1111"},         {0x61, "11100"},         {0x62, "011001"},
    {0x63, "011000"},       {0x65, "11011"},         {0x0A, "0100011"},
    {0x0D, "0100010"},      {0x00, "00001001001"},   {0x7F, "000001011100"},
    {0x80, "0000001001000"}, {0xFF, "0000000000000"}};
// clang-format on

std::vector<int> LengthRowLengths() {
  std::vector<int> lengths;
  for (const char *word : kPrintedLengthWords) lengths.push_back((int)strlen(word));
  return lengths;
}

/* h = 0 has 2 bits, 1-2 have 4, 3-6 have 5, 7-21 have 6, 22-47 have 7, 48-63 have 8. */
std::vector<int> DistanceLengths() {
  std::vector<int> lengths(64);
  const int firstOfLength[][2] = {{0, 2}, {1, 4}, {3, 5}, {7, 6}, {22, 7}, {48, 8}, {64, 0}};
  for (int range = 0; range < 6; range++)
    for (int h = firstOfLength[range][0]; h < firstOfLength[range + 1][0]; h++)
      lengths[h] = firstOfLength[range][1];
  return lengths;
}

const std::vector<std::string> &LengthWords() {
  static const std::vector<std::string> words = CanonicalWords(LengthRowLengths());
  return words;
}
const std::vector<std::string> &DistanceWords() {
  static const std::vector<std::string> words = CanonicalWords(DistanceLengths());
  return words;
}
const std::vector<std::string> &LiteralWords() {
  static const std::vector<std::string> words =
      CanonicalWords(std::vector<int>(kLiteralLengths, kLiteralLengths + 256));
  return words;
}

std::string CoderWord(const stream_codes::Word &word) {
  std::string text;
  for (int i = 0; i < word.length; i++) text += (word.bits >> i & 1) ? '1' : '0';
  return text;
}

/* The three tables are derived here by the rule and must agree with every
   word printed for them and with the coder's own tables, all of whose
   words go into streams other programs read. */
TEST(StreamCodes, TablesFollowTheCanonicalRuleAndThePrintedWords) {
  std::vector<std::pair<int, std::string>> lengthRows, distances;
  for (int row = 0; row < 16; row++) lengthRows.push_back({row, kPrintedLengthWords[row]});
  for (int h = 0; h < 64; h++) distances.push_back({h, kPrintedDistanceWords[h]});
  const struct {
    const char *name;
    std::vector<int> lengths;
    const std::vector<std::string> &derived;
    const std::vector<std::pair<int, std::string>> &printed;
    const stream_codes::Word *coder;
    // clang-format off
  } tables[] = {
      {"length rows", LengthRowLengths(), LengthWords(), lengthRows, stream_codes::kLengthWords.words},
      {"distance high parts", DistanceLengths(), DistanceWords(), distances,
       stream_codes::kDistanceWords.words},
      {"literals", std::vector<int>(kLiteralLengths, kLiteralLengths + 256), LiteralWords(),
       kPrintedLiteralWords, stream_codes::kLiteralWords.words},
  };
  // clang-format on
  for (const auto &table : tables) {
    SCOPED_TRACE(table.name);
    /* A complete prefix code: the lengths fill the code space exactly. */
    uint32_t space = 0;
    for (int length : table.lengths) space += 1u << (16 - length);
    EXPECT_EQ(1u << 16, space);
    for (const auto &printed : table.printed)
      EXPECT_EQ(printed.second, table.derived[printed.first]) << "symbol " << printed.first;
    for (size_t symbol = 0; symbol < table.lengths.size(); symbol++)
      EXPECT_EQ(table.derived[symbol], CoderWord(table.coder[symbol])) << "symbol " << symbol;
  }
  for (int row = 0; row < 16; row++) {
    EXPECT_EQ(kLengthExtra[row], stream_codes::kLengthExtraBits[row]) << "row " << row;
    EXPECT_EQ(kLengthBase[row], stream_codes::kLengthBase[row]) << "row " << row;
  }
}

/* ---- streams laid out here, item by item ---- */

enum FieldKind { FLAG, LITERAL, LENGTH_WORD, EXTRA_BITS, DISTANCE_WORD, LOW_BITS };
// clang-format off
const char *const kFieldNames[] = {"flag", "literal", "length word", "extra bits",
                                   "distance word", "low distance bits"};
// clang-format on

struct Field {
  size_t start, end; /* bit offsets from byte 2 on */
  FieldKind kind;
  bool endCode;
  size_t item;
};

/* Lays out a stream as the format describes it, keeping where each field
   lies and the output the stream stands for. */
class StreamBuilder {
 public:
  StreamBuilder(int mode, int k) : mode_(mode), k_(k) {}

  StreamBuilder &Literal(uint8_t byte) {
    StartItem();
    Put(FLAG, "0");
    Put(LITERAL, mode_ == CMP_ASCII ? LiteralWords()[byte] : Number(byte, 8));
    output_.push_back((char)byte);
    return *this;
  }

  StreamBuilder &Repetition(int length, int distance) {
    int row = 15;
    while (kLengthBase[row] + 2 > length) row--;
    int j = length == 2 ? 2 : k_;
    int h = (distance - 1) >> j;
    EXPECT_TRUE(length >= 2 && length <= 518 && distance >= 1 && h < 64)
        << "no repetition of " << length << " at " << distance;
    StartItem();
    Put(FLAG, "1");
    Put(LENGTH_WORD, LengthWords()[row]);
    Put(EXTRA_BITS, Number(length - 2 - kLengthBase[row], kLengthExtra[row]));
    Put(DISTANCE_WORD, DistanceWords()[h]);
    Put(LOW_BITS, Number((distance - 1) & ((1 << j) - 1), j));
    for (int i = 0; i < length; i++) {
      long from = (long)output_.size() - distance;
      output_.push_back(from >= 0 ? output_[from] : '\0');
    }
    return *this;
  }

  StreamBuilder &End() {
    StartItem();
    inEnd_ = true;
    Put(FLAG, "1");
    Put(LENGTH_WORD, LengthWords()[15]);
    Put(EXTRA_BITS, Number(255, 8));
    return *this;
  }

  /* The header, the bits packed from bit 0 of each byte, 0 bits to fill. */
  std::string Stream() const {
    std::string stream = Bytes({mode_, k_});
    for (size_t i = 0; i < bits_.size(); i += 8) {
      uint8_t byte = 0;
      for (size_t b = 0; b < 8 && i + b < bits_.size(); b++)
        if (bits_[i + b] == '1') byte |= (uint8_t)(1u << b);
      stream.push_back((char)byte);
    }
    return stream;
  }
  const std::string &Output() const { return output_; }
  const std::vector<Field> &Fields() const { return fields_; }
  size_t OutputBefore(size_t item) const { return outputBefore_[item]; }

 private:
  static std::string Number(uint32_t value, int n) {
    std::string bits;
    for (int i = 0; i < n; i++) bits += (value >> i & 1) ? '1' : '0';
    return bits;
  }
  void StartItem() { outputBefore_.push_back(output_.size()); }
  void Put(FieldKind kind, const std::string &bits) {
    if (bits.empty()) return;
    fields_.push_back(
        {bits_.size(), bits_.size() + bits.size(), kind, inEnd_, outputBefore_.size() - 1});
    bits_ += bits;
  }

  int mode_, k_;
  bool inEnd_ = false;
  std::string bits_, output_;
  std::vector<Field> fields_;
  std::vector<size_t> outputBefore_;
};

/* ---- a reading of a stream written here from the format, to look at what
   the compressor chose; it reads the streams whole, so the expander's rule
   for short inputs does not apply ---- */

struct Item {
  size_t at;
  int length; /* 0 for a literal */
  int distance;
};

struct Inspection {
  int result = 0;
  bool ended = false;
  size_t endBits = 0; /* where the end code stops */
  std::string output;
  std::vector<Item> items;
};

class InspectReader {
 public:
  explicit InspectReader(const std::string &stream)
      : stream_(stream), total_(8 * (stream.size() - 2)) {}
  int Bit() {
    size_t at = pos_++;
    return at < total_ ? ((uint8_t)stream_[2 + at / 8] >> (at % 8)) & 1 : 0;
  }
  int Number(int n) {
    int value = 0;
    for (int i = 0; i < n; i++) value |= Bit() << i;
    return value;
  }
  int Word(const std::unordered_map<std::string, int> &symbols) {
    std::string read;
    while (read.size() < 16) {
      read += Bit() ? '1' : '0';
      auto found = symbols.find(read);
      if (found != symbols.end()) return found->second;
    }
    return -1;
  }
  /* The field just read counts only when 8 more bits follow it. */
  bool Followed() const { return pos_ + 8 <= total_; }
  size_t Position() const { return pos_; }

 private:
  const std::string &stream_;
  size_t total_, pos_ = 0;
};

std::unordered_map<std::string, int> SymbolsOf(const std::vector<std::string> &words) {
  std::unordered_map<std::string, int> symbols;
  for (size_t symbol = 0; symbol < words.size(); symbol++) symbols[words[symbol]] = (int)symbol;
  return symbols;
}

Inspection Inspect(const std::string &stream) {
  static const auto literals = SymbolsOf(LiteralWords());
  static const auto lengthRows = SymbolsOf(LengthWords());
  static const auto distances = SymbolsOf(DistanceWords());
  Inspection seen;
  if (stream.size() < 2) {
    seen.result = 3;
    return seen;
  }
  int mode = (uint8_t)stream[0], k = (uint8_t)stream[1];
  if (k < 4 || k > 6) {
    seen.result = 1;
    return seen;
  }
  if (mode > 1) {
    seen.result = 2;
    return seen;
  }
  InspectReader in(stream);
  for (;;) {
    int flag = in.Bit();
    if (!in.Followed()) return seen;
    if (flag == 0) {
      int byte = mode == CMP_ASCII ? in.Word(literals) : in.Number(8);
      if (!in.Followed()) return seen;
      seen.items.push_back({seen.output.size(), 0, 0});
      seen.output.push_back((char)byte);
      continue;
    }
    int row = in.Word(lengthRows);
    if (!in.Followed()) return seen;
    /* The end code is the one field that nothing need follow; bits past
       the input read as 0, so 255 means all of it is there. */
    int extra = in.Number(kLengthExtra[row]);
    if (row == 15 && extra == 255) {
      seen.ended = true;
      seen.endBits = in.Position();
      return seen;
    }
    if (!in.Followed()) return seen;
    int length = kLengthBase[row] + extra + 2;
    int h = in.Word(distances);
    int j = length == 2 ? 2 : k;
    int low = in.Number(j);
    if (!in.Followed()) {
      seen.result = 4;
      return seen;
    }
    int distance = (h << j) + low + 1;
    seen.items.push_back({seen.output.size(), length, distance});
    for (int i = 0; i < length; i++) {
      long from = (long)seen.output.size() - distance;
      seen.output.push_back(from >= 0 ? seen.output[from] : '\0');
    }
  }
}

/* ---- running the coder with readers and writers that record ---- */

struct Pipe {
  std::string input;
  size_t at = 0;
  size_t piece = kWhole;
  std::vector<uint16_t> requests, answers, writes;
  std::string output;
  int wrongContexts = 0;
};
Pipe *currentPipe = nullptr;

uint16_t PipeReader(uint8_t *buffer, uint16_t capacity, void *context) {
  Pipe *pipe = currentPipe;
  if (context != pipe) pipe->wrongContexts++;
  size_t n = std::min({(size_t)capacity, pipe->piece, pipe->input.size() - pipe->at});
  memcpy(buffer, pipe->input.data() + pipe->at, n);
  pipe->at += n;
  pipe->requests.push_back(capacity);
  pipe->answers.push_back((uint16_t)n);
  return (uint16_t)n;
}

void PipeWriter(const uint8_t *buffer, uint16_t count, void *context) {
  Pipe *pipe = currentPipe;
  if (context != pipe) pipe->wrongContexts++;
  pipe->output.append((const char *)buffer, count);
  pipe->writes.push_back(count);
}

/* A work area at an odd address between guard bytes that must come through
   untouched. It starts dirty and is reused by every call of a test, so
   nothing may depend on what an earlier call left in it. */
class GuardedArea {
 public:
  explicit GuardedArea(size_t size) : size_(size), bytes_(size + 2 * kGuard + 1, 0xA5) {
    std::fill(bytes_.begin(), bytes_.begin() + kGuard + 1, kGuardByte);
    std::fill(bytes_.end() - kGuard, bytes_.end(), kGuardByte);
  }
  void *Area() { return bytes_.data() + kGuard + 1; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard + 1; i++)
      if (bytes_[i] != kGuardByte) return false;
    for (size_t i = kGuard + 1 + size_; i < bytes_.size(); i++)
      if (bytes_[i] != kGuardByte) return false;
    return true;
  }

 private:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0x5C;
  size_t size_;
  std::vector<uint8_t> bytes_;
};

GuardedArea &PackArea() {
  static GuardedArea area(PACK_WORK_AREA_SIZE);
  return area;
}
GuardedArea &UnpackArea() {
  static GuardedArea area(UNPACK_WORK_AREA_SIZE);
  return area;
}

struct CoderRun {
  uint16_t result;
  std::string output;
  std::vector<uint16_t> requests, answers, writes;
};

CoderRun RunCoder(bool expand, const std::string &input, size_t piece, uint16_t mode = 0,
                  uint16_t dictionary = 0) {
  Pipe pipe;
  pipe.input = input;
  pipe.piece = piece;
  currentPipe = &pipe;
  GuardedArea &area = expand ? UnpackArea() : PackArea();
  uint16_t result = expand
                        ? UNPACK_STREAM(PipeReader, PipeWriter, &pipe, area.Area())
                        : PACK_STREAM(PipeReader, PipeWriter, mode, dictionary, &pipe, area.Area());
  currentPipe = nullptr;
  EXPECT_TRUE(area.GuardsIntact()) << "the coder wrote outside its work area";
  EXPECT_EQ(0, pipe.wrongContexts) << "reader or writer calls with another context";
  return CoderRun{result, pipe.output, pipe.requests, pipe.answers, pipe.writes};
}

CoderRun Compress(const std::string &input, uint16_t mode, uint16_t dictionary,
                  size_t piece = kWhole) {
  return RunCoder(false, input, piece, mode, dictionary);
}
CoderRun Expand(const std::string &stream, size_t piece = kWhole) {
  return RunCoder(true, stream, piece);
}

/* Full pieces as they fill up, then the rest, possibly nothing, in one
   last call. */
void ExpectPieces(const std::vector<uint16_t> &writes, uint16_t piece) {
  ASSERT_FALSE(writes.empty()) << "no last writer call";
  for (size_t i = 0; i + 1 < writes.size(); i++)
    EXPECT_EQ(piece, writes[i]) << "writer call " << i << " of " << writes.size();
  EXPECT_LT(writes.back(), piece) << "the last writer call";
}

void ExpectRequests(const CoderRun &run, uint16_t largest) {
  ASSERT_FALSE(run.requests.empty()) << "the reader was never asked";
  EXPECT_EQ(largest, run.requests.front());
  for (size_t i = 0; i < run.requests.size(); i++) {
    EXPECT_GT(run.requests[i], 0) << "request " << i;
    EXPECT_LE(run.requests[i], largest) << "request " << i;
  }
}

int DictionaryCode(uint16_t dictionary) {
  return dictionary == 1024 ? 4 : dictionary == 2048 ? 5 : 6;
}

/* What every stream of the compressor must be: the header asked for, items
   that stand for exactly the input and never reach before its first byte,
   the end code, 0 bits to fill its byte and nothing after it. */
void ExpectWellFormed(const std::string &stream, const std::string &input, int mode,
                      uint16_t dictionary) {
  ASSERT_GE(stream.size(), 4u) << HexPreview(stream);
  EXPECT_EQ(mode, stream[0]);
  EXPECT_EQ(DictionaryCode(dictionary), stream[1]);
  Inspection seen = Inspect(stream);
  ASSERT_EQ(0, seen.result) << HexPreview(stream);
  ASSERT_TRUE(seen.ended) << "no end code";
  EXPECT_EQ(2 + (seen.endBits + 7) / 8, stream.size()) << "bytes after the end code";
  for (size_t bit = seen.endBits; bit < 8 * (stream.size() - 2); bit++)
    EXPECT_EQ(0, ((uint8_t)stream[2 + bit / 8] >> (bit % 8)) & 1) << "fill bit " << bit;
  for (const Item &item : seen.items) {
    if (item.length != 0) {
      EXPECT_LE((size_t)item.distance, item.at) << "a repetition of " << item.length << " at "
                                                << item.at << " reaches back " << item.distance;
    }
  }
  EXPECT_TRUE(seen.output == input) << "the stream stands for other data";
}

/* ---- worked examples ---- */

/* The worked streams, with some bytes added after an end code. Every one
   expands the same whatever the pieces in which the reader hands it over:
   only a whole input of 4 bytes or fewer is bad data. */
TEST(UnpackStream, WorkedExamples) {
  const struct {
    const char *name;
    std::string stream;
    std::string output;
    uint16_t result;
    // clang-format off
  } cases[] = {
      {"empty binary stream", Bytes({0x00, 0x06, 0x01, 0xFF}), "", 3},
      {"empty ASCII stream", Bytes({0x01, 0x06, 0x01, 0xFF}), "", 3},
      {"no input", "", "", 3},
      {"one byte", Bytes({0x00}), "", 3},
      {"four bytes with a bad header", Bytes({0x07, 0x09, 0x82, 0x02}), "", 3},
      {"four bytes of a longer stream", Bytes({0x00, 0x06, 0x82, 0x02}), "", 3},
      {"one literal A", Bytes({0x00, 0x06, 0x82, 0x02, 0xFE, 0x01}), "A", 0},
      {"abc in ASCII", Bytes({0x01, 0x04, 0x0E, 0x93, 0x11, 0xF0, 0x0F}), "abc", 0},
      {"a literal and a copy of its own output",
       Bytes({0x00, 0x04, 0xC2, 0x12, 0x43, 0xC0, 0x3F}), std::string(11, 'a'), 0},
      {"a copy of the zero history", Bytes({0x00, 0x04, 0x1F, 0x02, 0xFE, 0x01}),
       std::string(3, '\0'), 0},
      {"the longest repetition",
       Bytes({0x00, 0x06, 0xC4, 0x02, 0xFC, 0x07, 0x02, 0xFE, 0x01}), std::string(519, 'b'), 0},
      {"abc without its last byte", Bytes({0x01, 0x04, 0x0E, 0x93, 0x11, 0xF0}), "abc", 0},
      {"abc without its last two bytes", Bytes({0x01, 0x04, 0x0E, 0x93, 0x11}), "ab", 0},
      {"dictionary code 7", Bytes({0x00, 0x07, 0x82, 0x02, 0xFE, 0x01}), "", 1},
      {"dictionary code 7 and a bad mode", Bytes({0x02, 0x07, 0x82, 0x02, 0xFE}), "", 1},
      {"dictionary code 3", Bytes({0x00, 0x03, 0x82, 0x02, 0xFE, 0x01}), "", 1},
      {"mode 2", Bytes({0x02, 0x06, 0x82, 0x02, 0xFE, 0x01}), "", 2},
      {"mode 255", Bytes({0xFF, 0x04, 0x82, 0x02, 0xFE, 0x01}), "", 2},
      {"bytes after the end code", Bytes({0x00, 0x06, 0x82, 0x02, 0xFE, 0x01, 0xFF, 0x13, 0x77}),
       "A", 0},
      {"a stream after the end code",
       Bytes({0x00, 0x04, 0x1F, 0x02, 0xFE, 0x01, 0x00, 0x06, 0x82, 0x02, 0xFE, 0x01}),
       std::string(3, '\0'), 0},
  };
  // clang-format on
  for (const auto &c : cases) {
    for (size_t piece : {kWhole, (size_t)1, (size_t)2, (size_t)5}) {
      SCOPED_TRACE(std::string(c.name) + ": " + HexPreview(c.stream) + ", reader pieces of " +
                   (piece == kWhole ? std::string("any size") : std::to_string(piece)));
      CoderRun run = Expand(c.stream, piece);
      EXPECT_EQ(c.result, run.result);
      EXPECT_TRUE(c.output == run.output) << "got " << HexPreview(run.output);
      if (c.result == PACK_OK)
        ExpectPieces(run.writes, 4096);
      else
        EXPECT_TRUE(run.writes.empty()) << run.writes.size() << " writer calls";
      ExpectRequests(run, 2048);
    }
  }
}

TEST(PackStream, WorkedExamples) {
  const struct {
    std::string input;
    uint16_t mode, dictionary;
    std::string stream;
  } cases[] = {
      {"", CMP_BINARY, 4096, Bytes({0x00, 0x06, 0x01, 0xFF})},
      {"", CMP_ASCII, 4096, Bytes({0x01, 0x06, 0x01, 0xFF})},
      {"", CMP_BINARY, 1024, Bytes({0x00, 0x04, 0x01, 0xFF})},
      {"", CMP_ASCII, 2048, Bytes({0x01, 0x05, 0x01, 0xFF})},
      {"A", CMP_BINARY, 4096, Bytes({0x00, 0x06, 0x82, 0x02, 0xFE, 0x01})},
      {"abc", CMP_ASCII, 1024, Bytes({0x01, 0x04, 0x0E, 0x93, 0x11, 0xF0, 0x0F})},
  };
  for (const auto &c : cases) {
    for (size_t piece : {kWhole, (size_t)1}) {
      SCOPED_TRACE("\"" + c.input + "\" mode " + std::to_string(c.mode) + " dictionary " +
                   std::to_string(c.dictionary) + (piece == 1 ? ", pieces of 1" : ""));
      CoderRun run = Compress(c.input, c.mode, c.dictionary, piece);
      EXPECT_EQ(PACK_OK, run.result);
      EXPECT_EQ(HexPreview(c.stream), HexPreview(run.output));
      ExpectPieces(run.writes, 2048);
      ExpectRequests(run, 4096);
      EXPECT_EQ(0, run.answers.back()) << "returned before the reader said 0";
    }
  }
}

/* The streams built here for the tests below must be the ones the worked
   examples print. */
TEST(TestStreams, BuiltAsTheWorkedExamplesPrintThem) {
  const struct {
    StreamBuilder built;
    std::string stream;
  } cases[] = {
      {StreamBuilder(CMP_BINARY, 6).End(), Bytes({0x00, 0x06, 0x01, 0xFF})},
      {StreamBuilder(CMP_BINARY, 6).Literal('A').End(),
       Bytes({0x00, 0x06, 0x82, 0x02, 0xFE, 0x01})},
      {StreamBuilder(CMP_ASCII, 4).Literal('a').Literal('b').Literal('c').End(),
       Bytes({0x01, 0x04, 0x0E, 0x93, 0x11, 0xF0, 0x0F})},
      {StreamBuilder(CMP_BINARY, 4).Literal('a').Repetition(10, 1).End(),
       Bytes({0x00, 0x04, 0xC2, 0x12, 0x43, 0xC0, 0x3F})},
      {StreamBuilder(CMP_BINARY, 4).Repetition(3, 1).End(),
       Bytes({0x00, 0x04, 0x1F, 0x02, 0xFE, 0x01})},
      {StreamBuilder(CMP_BINARY, 6).Literal('b').Repetition(518, 1).End(),
       Bytes({0x00, 0x06, 0xC4, 0x02, 0xFC, 0x07, 0x02, 0xFE, 0x01})},
  };
  for (const auto &c : cases) EXPECT_EQ(HexPreview(c.stream), HexPreview(c.built.Stream()));
}

/* ---- hand-built streams over the whole range of the format ---- */

/* Before the first output byte the history reads as zero bytes, also when
   the work area served a longer expansion just before. */
TEST(UnpackStream, RepetitionsBeforeTheStartCopyZeros) {
  const struct {
    const char *name;
    StreamBuilder built;
    std::string output;
    // clang-format off
  } cases[] = {
      {"3 at 4096 first", StreamBuilder(CMP_BINARY, 6).Repetition(3, 4096).End(),
       std::string(3, '\0')},
      {"4 at 3 after one literal",
       StreamBuilder(CMP_BINARY, 4).Literal('x').Repetition(4, 3).End(),
       std::string("x\0\0x\0", 5)},
      {"2 at 256 first", StreamBuilder(CMP_ASCII, 4).Repetition(2, 256).Literal('q').End(),
       std::string("\0\0q", 3)},
      {"5 at 3 after two literals",
       StreamBuilder(CMP_ASCII, 5).Literal('a').Literal('b').Repetition(5, 3).End(),
       std::string("ab\0ab\0a", 7)},
      {"518 at 2048 after 100 literals",
       [] {
         StreamBuilder built(CMP_BINARY, 5);
         for (int i = 0; i < 100; i++) built.Literal('z');
         return built.Repetition(518, 2048).End();
       }(),
       std::string(100, 'z') + std::string(518, '\0')},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CoderRun before = Expand(StreamBuilder(CMP_BINARY, 6)
                                 .Literal('q')
                                 .Repetition(518, 1)
                                 .Repetition(518, 1)
                                 .Repetition(518, 1)
                                 .Repetition(518, 1)
                                 .Repetition(518, 1)
                                 .Repetition(518, 1)
                                 .Repetition(518, 1)
                                 .Repetition(518, 1)
                                 .Repetition(518, 1)
                                 .End()
                                 .Stream());
    ASSERT_EQ(PACK_OK, before.result);
    CoderRun run = Expand(c.built.Stream());
    EXPECT_EQ(PACK_OK, run.result);
    EXPECT_EQ(HexPreview(c.output), HexPreview(run.output));
  }
}

/* Every length from 2 to 518 with every distance word, low bits of every
   kind, the farthest distance of each dictionary and of a length-2 copy,
   in both literal modes; the output runs past the 4096-byte pieces, so the
   history must survive them. */
TEST(UnpackStream, EveryLengthAndDistanceWordInEveryDictionary) {
  for (int mode : {CMP_BINARY, CMP_ASCII}) {
    for (int k : {4, 5, 6}) {
      uint32_t seed = kSeed + 10 * k + mode;
      SCOPED_TRACE("mode " + std::to_string(mode) + " k " + std::to_string(k) + " seed " +
                   std::to_string(seed));
      const int dictionary = 64 << k;
      StreamBuilder built(mode, k);
      for (char byte : RandomTestBytes(dictionary + 37, seed)) built.Literal((uint8_t)byte);
      int i = 0;
      for (int length = 2; length <= 518; length++, i++) {
        int j = length == 2 ? 2 : k;
        built.Repetition(length, ((i % 64) << j) + (i * 5 + 3) % (1 << j) + 1);
      }
      built.Repetition(518, dictionary).Repetition(3, dictionary).Repetition(2, 256);
      built.Repetition(2, 1).Literal(0).Repetition(517, 1).End();
      for (size_t piece : {kWhole, (size_t)5}) {
        CoderRun run = Expand(built.Stream(), piece);
        EXPECT_EQ(PACK_OK, run.result);
        EXPECT_EQ(built.Output().size(), run.output.size());
        EXPECT_TRUE(built.Output() == run.output) << "pieces " << piece;
        ExpectPieces(run.writes, 4096);
      }
    }
  }
}

/* Copies whose source overlaps what they write: every distance up to 33
   (a period repeated, then periods that grow past 8 and 16 bytes) with
   lengths just below, at and above the period and its double, around 16
   and 32 bytes, and long ones, each starting a few bytes before a
   4096-byte piece ends, so that the copy and whatever it writes past its
   end fall across the piece.
   The history is random, so a byte taken from the wrong place shows. */
TEST(UnpackStream, OverlappingCopiesAcrossPieces) {
  for (int mode : {CMP_BINARY, CMP_ASCII}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    StreamBuilder built(mode, 6);
    const std::string history = RandomTestBytes(4096 * 3, kSeed + mode);
    size_t used = 0;
    int before = 1;
    for (int distance = 1; distance <= 33; distance++) {
      for (int length :
           {distance - 1, distance, distance + 1, 2 * distance + 1, 16, 17, 31, 32, 33, 71, 518}) {
        if (length < 2) continue;
        /* Literals up to `before` bytes ahead of a piece's end, then the copy. */
        const size_t at = built.Output().size();
        const size_t start = (at + before + 4095) / 4096 * 4096 - before;
        for (size_t n = at; n < start; n++)
          built.Literal((uint8_t)history[used++ % history.size()]);
        built.Repetition(length, distance);
        before = before % 23 + 1;
      }
    }
    built.End();
    CoderRun run = Expand(built.Stream());
    EXPECT_EQ(PACK_OK, run.result);
    ASSERT_EQ(built.Output().size(), run.output.size());
    size_t wrong = 0;
    while (wrong < run.output.size() && run.output[wrong] == built.Output()[wrong]) wrong++;
    EXPECT_EQ(run.output.size(), wrong) << "first wrong byte";
    ExpectPieces(run.writes, 4096);
  }
}

/* Long literals (bytes above 0x7F take 13 and 14 bits in ASCII mode) are
   decoded at several places of a buffer at once, each decoding finding
   its step with the one before it: streams of such stretches with
   repetitions among them, text, runs of repetitions and every kind of
   item at the places where a buffer or a piece ends must come out as
   written, however the reader cuts the input, and a stream cut inside
   such a stretch must stop where the one-by-one reading of it stops. */
TEST(UnpackStream, LongLiteralStretchesAmongOtherItems) {
  for (uint32_t seed = 0; seed < 6; seed++) {
    const int k = 4 + (int)seed % 3;
    SCOPED_TRACE("seed " + std::to_string(kSeed + seed) + " k " + std::to_string(k));
    std::mt19937 random(kSeed + seed);
    auto below = [&](int n) { return (int)(random() % (uint32_t)n); };
    StreamBuilder built(CMP_ASCII, k);
    auto repetition = [&](int length, int farthest) {
      built.Repetition(length, 1 + below(std::min(farthest, length == 2 ? 256 : 64 << k)));
    };
    const std::string text = TextBytes(4000, kSeed + seed);
    while (built.Output().size() < 70000) {
      const int kind = below(10);
      if (kind < 6) {
        /* Long literals, a repetition now and then. */
        for (int n = 1 + below(3000); n > 0; n--) {
          if (below(60) == 0 && built.Output().size() > 600) {
            repetition(below(8) == 0 ? 2 + below(517) : 2 + below(12), below(4) == 0 ? 256 : 600);
          } else {
            built.Literal((uint8_t)(0x80 + below(128)));
          }
        }
      } else if (kind < 8) {
        for (int n = below(1500), at = below(2000); n > 0; n--) built.Literal((uint8_t)text[at++]);
      } else if (kind == 8) {
        for (int n = 1 + below(40); n > 0; n--) repetition(2 + below(30), 200);
      } else {
        /* Bytes of every word length. */
        for (int n = below(800); n > 0; n--) built.Literal((uint8_t)below(256));
      }
    }
    built.End();
    const std::string stream = built.Stream();
    for (size_t piece : {kWhole, (size_t)2047, (size_t)1000, (size_t)333}) {
      CoderRun run = Expand(stream, piece);
      EXPECT_EQ(PACK_OK, run.result);
      ASSERT_EQ(built.Output().size(), run.output.size()) << "pieces " << piece;
      size_t wrong = 0;
      while (wrong < run.output.size() && run.output[wrong] == built.Output()[wrong]) wrong++;
      EXPECT_EQ(run.output.size(), wrong) << "first wrong byte, pieces " << piece;
      ExpectPieces(run.writes, 4096);
      /* Buffers of long literals are filled by two requests in a row, each
         of them still for 2048 bytes at most. */
      ExpectRequests(run, 2048);
    }
    for (int cut = 0; cut < 4; cut++) {
      const std::string part = stream.substr(0, 2 + below((int)stream.size() - 2));
      const Inspection seen = Inspect(part);
      CoderRun run = Expand(part);
      EXPECT_EQ(seen.result, run.result) << "cut after " << part.size() << " bytes";
      EXPECT_TRUE(seen.output == run.output) << "cut after " << part.size() << " bytes";
    }
  }
}

/* The decoder of CMP_BINARY literal runs, eight literals from nine whole
   bytes at a time, against ExpandStreamItemByItem, which takes every item
   by itself: runs of every length from 0 to past a run of eight, at every
   bit offset (the repetitions between them have words of every length),
   across requests and pieces, with readers that cut the stream anywhere,
   one byte at a time among them; and the stream cut after each of its last
   bytes, where the 8-bit look-ahead decides which item is the last. */
TEST(UnpackStream, LiteralRunsDecodeAsItemByItem) {
  auto itemByItem = [](const std::string &stream, size_t piece) {
    Pipe pipe;
    pipe.input = stream;
    pipe.piece = piece;
    currentPipe = &pipe;
    bool ended = false;
    const uint16_t result =
        ExpandStreamItemByItem(PipeReader, PipeWriter, &pipe, UnpackArea().Area(), &ended);
    currentPipe = nullptr;
    EXPECT_TRUE(UnpackArea().GuardsIntact());
    return CoderRun{result, pipe.output, pipe.requests, pipe.answers, pipe.writes};
  };
  const int runs[] = {0, 1, 5, 6, 7, 8, 9, 13, 16, 17, 23, 40, 64, 65, 300, 2047, 4097};
  for (int k : {4, 6}) {
    SCOPED_TRACE("k " + std::to_string(k) + " (seed " + std::to_string(kSeed + k) + ")");
    std::mt19937 random(kSeed + (uint32_t)k);
    StreamBuilder built(CMP_BINARY, k);
    for (int round = 0; round < 3; round++)
      for (int run : runs) {
        for (int i = 0; i < run; i++) built.Literal((uint8_t)random());
        /* Lengths and distances of words from 1 to 8 bits, so that the
           next run starts at another bit offset. */
        const int length = 2 + (int)(random() % (round == 2 ? 517 : 9));
        const int reach = length == 2 ? 256 : 64 << k;
        built.Repetition(length, 1 + (int)(random() % (uint32_t)reach));
      }
    for (int i = 0; i < 20; i++) built.Literal((uint8_t)random());
    built.End();
    const std::string stream = built.Stream();
    for (size_t piece : {kWhole, (size_t)1, (size_t)7, (size_t)2047, (size_t)2049}) {
      SCOPED_TRACE("reader pieces of " + std::to_string(piece));
      const CoderRun fast = Expand(stream, piece);
      const CoderRun plain = itemByItem(stream, piece);
      EXPECT_EQ(PACK_OK, fast.result);
      EXPECT_EQ(plain.result, fast.result);
      EXPECT_TRUE(built.Output() == plain.output) << "the reference decodes another output";
      size_t wrong = 0;
      while (wrong < fast.output.size() && wrong < plain.output.size() &&
             fast.output[wrong] == plain.output[wrong])
        wrong++;
      EXPECT_EQ(plain.output.size(), wrong) << "first differing byte of " << fast.output.size();
      EXPECT_EQ(plain.writes, fast.writes);
      ExpectRequests(fast, 2048);
    }
    for (size_t cut = stream.size() - 40; cut < stream.size(); cut++) {
      const std::string part = stream.substr(0, cut);
      const CoderRun fast = Expand(part);
      const CoderRun plain = itemByItem(part, kWhole);
      const Inspection seen = Inspect(part);
      EXPECT_EQ(seen.result, fast.result) << "cut after " << cut << " bytes";
      EXPECT_EQ(plain.result, fast.result) << "cut after " << cut << " bytes";
      EXPECT_TRUE(seen.output == fast.output && plain.output == fast.output)
          << "cut after " << cut << " bytes";
    }
  }
}

/* Streams cut after every byte: decoding stops at the first field that is
   not followed by 8 more bits and drops its item; a cut in a distance is
   result 4, anywhere else 0, and the whole input of 4 bytes or fewer is
   bad data. The leading literals move the fields across byte boundaries so
   that every kind of field gets cut. */
TEST(UnpackStream, CutStreamsStopAtTheCutField) {
  std::set<std::pair<int, bool>> cutKinds;
  for (int mode : {CMP_BINARY, CMP_ASCII}) {
    for (int k : {4, 5, 6}) {
      for (int lead = 0; lead < 8; lead++) {
        StreamBuilder built(mode, k);
        for (int i = 0; i < lead; i++) built.Literal((uint8_t)(0x41 + i));
        built.Literal('a').Repetition(10, 1).Repetition(2, 3).Literal('b').Repetition(300, 40);
        built.Repetition(20, 5).Literal(0xE9).Repetition(518, 600).Repetition(4, 2).Literal('\n');
        built.End();
        const std::string stream = built.Stream();
        for (size_t n = 0; n <= stream.size(); n++) {
          SCOPED_TRACE("mode " + std::to_string(mode) + " k " + std::to_string(k) + " lead " +
                       std::to_string(lead) + ", the first " + std::to_string(n) + " of " +
                       std::to_string(stream.size()) + " bytes");
          uint16_t result = PACK_BAD_DATA;
          size_t outputSize = 0;
          std::string where = "bad data";
          if (n > 4) {
            const size_t bits = 8 * (n - 2);
            const Field *stop = nullptr;
            for (const Field &field : built.Fields()) {
              if (field.end + 8 > bits) {
                stop = &field;
                break;
              }
            }
            ASSERT_NE(nullptr, stop);
            cutKinds.insert({stop->kind, stop->endCode});
            result = stop->kind == DISTANCE_WORD || stop->kind == LOW_BITS ? PACK_ABORTED : PACK_OK;
            outputSize = built.OutputBefore(stop->item);
            where = std::string("cut at the ") + kFieldNames[stop->kind] +
                    (stop->endCode ? " of the end code" : "") + " of item " +
                    std::to_string(stop->item);
          }
          SCOPED_TRACE(where);
          for (size_t piece : {kWhole, (size_t)1}) {
            CoderRun run = Expand(stream.substr(0, n), piece);
            EXPECT_EQ(result, run.result);
            EXPECT_TRUE(built.Output().substr(0, outputSize) == run.output)
                << "got " << run.output.size() << " bytes, expected " << outputSize;
            if (result == PACK_BAD_DATA)
              EXPECT_TRUE(run.writes.empty());
            else
              ExpectPieces(run.writes, 4096);
          }
          if (HasFailure()) return;
        }
      }
    }
  }
  for (int kind : {FLAG, LITERAL, LENGTH_WORD, EXTRA_BITS, DISTANCE_WORD, LOW_BITS})
    EXPECT_EQ(1u, cutKinds.count({kind, false})) << "no cut at a " << kFieldNames[kind];
  for (int kind : {FLAG, LENGTH_WORD, EXTRA_BITS})
    EXPECT_EQ(1u, cutKinds.count({kind, true})) << "no cut at the end code's " << kFieldNames[kind];
}

/* ---- round trips ---- */

/* Every literal mode and dictionary, inputs around the 4096-byte requests,
   and the reader handing over its data in pieces of every small size, for
   the compressor's input and the expander's alike. */
TEST(PackStream, RoundTripsInEveryModeDictionaryAndPieceSize) {
  const struct {
    const char *name;
    std::string input;
    size_t largestStream; /* 0: any size */
  } inputs[] = {
      {"empty", "", 0},
      {"one byte", "Z", 0},
      {"4095 text bytes", TextBytes(4095, kSeed + 1), 0},
      {"4096 text bytes", TextBytes(4096, kSeed + 2), 0},
      {"4097 text bytes", TextBytes(4097, kSeed + 3), 0},
      {"repetitive", RepetitiveBytes(kSeed + 4), 0},
      {"random", RandomTestBytes(9000, kSeed + 5), 0},
      {"text", TextBytes(12000, kSeed + 6), 0},
      /* 20000 bytes in repetitions of about 3 bytes per 518 */
      {"one long run", std::string(20000, 'x'), 200},
  };
  const size_t pieces[] = {1, 2, 3, 4, 5, 6, 7, 13, 2047, 2049, 4096, kWhole};
  for (uint16_t mode : {CMP_BINARY, CMP_ASCII}) {
    for (uint16_t dictionary : {1024, 2048, 4096}) {
      for (const auto &in : inputs) {
        for (size_t piece : pieces) {
          SCOPED_TRACE(std::string(in.name) + " (seed base " + std::to_string(kSeed) + "), mode " +
                       std::to_string(mode) + ", dictionary " + std::to_string(dictionary) +
                       ", reader pieces of " +
                       (piece == kWhole ? std::string("any size") : std::to_string(piece)));
          CoderRun packed = Compress(in.input, mode, dictionary, piece);
          ASSERT_EQ(PACK_OK, packed.result);
          ExpectWellFormed(packed.output, in.input, mode, dictionary);
          ExpectPieces(packed.writes, 2048);
          ExpectRequests(packed, 4096);
          EXPECT_EQ(0, packed.answers.back()) << "returned before the reader said 0";
          if (in.largestStream != 0) {
            EXPECT_LE(packed.output.size(), in.largestStream) << "hardly compressed";
          }

          CoderRun unpacked = Expand(packed.output, piece);
          EXPECT_EQ(in.input.empty() ? PACK_BAD_DATA : PACK_OK, unpacked.result);
          EXPECT_EQ(in.input.size(), unpacked.output.size());
          EXPECT_TRUE(in.input == unpacked.output);
          if (!in.input.empty()) ExpectPieces(unpacked.writes, 4096);
          ExpectRequests(unpacked, 2048);
          if (HasFailure()) return;
        }
      }
    }
  }
}

/* A length-2 repetition reaches back at most 256 bytes: a pair that recurs
   only from farther back is written as literals. Nothing else in the input
   repeats, so no longer repetition can cover the pair either. */
TEST(PackStream, PairsFromFartherBackThan256AreLiterals) {
  for (size_t gap : {255, 400, 2000}) {
    std::mt19937 random(kSeed + (uint32_t)gap);
    std::string input = "\xF0\xF1";
    std::set<std::pair<char, char>> pairs = {{'\xF0', '\xF1'}};
    while (input.size() < gap + 2) {
      char next = (char)(1 + random() % 230);
      if (pairs.insert({input.back(), next}).second) input += next;
    }
    ASSERT_TRUE(pairs.insert({input.back(), '\xF0'}).second) << "the filler repeats a pair";
    input += "\xF0\xF1";
    const size_t second = gap + 2; /* the pair recurs from gap + 2 bytes back */
    for (uint16_t mode : {CMP_BINARY, CMP_ASCII}) {
      for (uint16_t dictionary : {1024, 2048, 4096}) {
        SCOPED_TRACE("gap " + std::to_string(gap) + " mode " + std::to_string(mode) +
                     " dictionary " + std::to_string(dictionary));
        CoderRun packed = Compress(input, mode, dictionary);
        ASSERT_EQ(PACK_OK, packed.result);
        ExpectWellFormed(packed.output, input, mode, dictionary);
        Inspection seen = Inspect(packed.output);
        ASSERT_GE(seen.items.size(), 2u);
        const Item &first = seen.items[seen.items.size() - 2], &last = seen.items.back();
        EXPECT_EQ(second, first.at);
        EXPECT_EQ(0, first.length)
            << "a repetition of " << first.length << " at distance " << first.distance;
        EXPECT_EQ(second + 1, last.at);
        EXPECT_EQ(0, last.length);
      }
    }
  }
}

/* ---- segments ---- */

/* The items of input[from, to) after the up to 4096 bytes before them, as
   the bits the segment reports. */
std::string SegmentBits(const std::string &input, size_t from, size_t to, uint16_t mode,
                        uint16_t dictionary) {
  Pipe pipe;
  pipe.input = input.substr(from, to - from);
  currentPipe = &pipe;
  const size_t reach = std::min<size_t>(from, 4096);
  uint64_t bits = 12345;
  uint16_t result = PackSegment(PipeReader, PipeWriter, mode, dictionary,
                                (const uint8_t *)input.data() + from - reach, (uint16_t)reach,
                                &pipe, PackArea().Area(), &bits);
  currentPipe = nullptr;
  EXPECT_EQ(PACK_OK, result);
  EXPECT_TRUE(PackArea().GuardsIntact()) << "the coder wrote outside its work area";
  ExpectPieces(pipe.writes, 2048);
  EXPECT_EQ((bits + 7) / 8, pipe.output.size()) << "the bit count is not the output's";
  EXPECT_LE(pipe.output.size(), PackSegmentBound(to - from, mode));
  return BitsOf(pipe.output, std::min<uint64_t>(bits, 8 * pipe.output.size()));
}

/* The stream of segments cut at `cuts`: the header, each segment's bits
   from where the one before ended, the end code, 0 bits to fill its byte. */
std::string JoinedSegments(const std::string &input, const std::vector<size_t> &cuts, uint16_t mode,
                           uint16_t dictionary) {
  std::string bits = BitsOf(Bytes({mode, DictionaryCode(dictionary)}), 16);
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); i++) {
    const size_t to = i < cuts.size() ? cuts[i] : input.size();
    bits += SegmentBits(input, from, to, mode, dictionary);
    from = to;
  }
  bits += "1" + LengthWords()[15] + "11111111";
  return BytesOfBits(bits);
}

/* One segment without a dictionary, between a header and the end code, is
   the serial stream byte for byte. */
TEST(PackSegment, OneSegmentIsTheSerialStream) {
  const std::string inputs[] = {"", "Z", TextBytes(10000, kSeed + 40),
                                RandomTestBytes(9000, kSeed + 41), RepetitiveBytes(kSeed + 42)};
  for (uint16_t mode : {CMP_BINARY, CMP_ASCII}) {
    for (uint16_t dictionary : {1024, 2048, 4096}) {
      for (const std::string &input : inputs) {
        SCOPED_TRACE(std::to_string(input.size()) + " bytes, mode " + std::to_string(mode) +
                     ", dictionary " + std::to_string(dictionary) + " (seed base " +
                     std::to_string(kSeed) + ")");
        EXPECT_TRUE(Compress(input, mode, dictionary).output ==
                    JoinedSegments(input, {}, mode, dictionary));
      }
    }
  }
}

/* Segments joined at their exact bits expand to the whole input: cuts
   around the dictionary's reach and the coder's 4096-byte requests, a
   segment of one byte, repetitions across a cut, and runs longer than the
   longest repetition through one. */
TEST(PackSegment, SegmentsJoinedAtTheirBitsAreOneStream) {
  std::string crossing = RandomTestBytes(12000, kSeed + 43);
  crossing.replace(6950, 100, crossing.substr(3000, 100));
  crossing.replace(9000, 2000, std::string(2000, 'x'));
  const struct {
    const char *name;
    std::string input;
    std::vector<size_t> cuts;
  } cases[] = {
      {"text", TextBytes(20000, kSeed + 44), {1, 1023, 1024, 1025, 4095, 4096, 4097, 9000, 19999}},
      {"repetitions across cuts", crossing, {7000, 9500, 10000, 10001}},
      {"random", RandomTestBytes(12000, kSeed + 45), {2048, 2049, 8193}},
      {"repetitive", RepetitiveBytes(kSeed + 46), {100, 5000}},
  };
  for (uint16_t mode : {CMP_BINARY, CMP_ASCII}) {
    for (uint16_t dictionary : {1024, 2048, 4096}) {
      for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode) + ", dictionary " +
                     std::to_string(dictionary) + " (seed base " + std::to_string(kSeed) + ")");
        ASSERT_LT(c.cuts.back(), c.input.size());
        const std::string stream = JoinedSegments(c.input, c.cuts, mode, dictionary);
        ExpectWellFormed(stream, c.input, mode, dictionary);
        CoderRun unpacked = Expand(stream);
        EXPECT_EQ(PACK_OK, unpacked.result);
        EXPECT_TRUE(c.input == unpacked.output);
        /* Each cut costs a few repetitions at most. */
        EXPECT_LE(stream.size(),
                  Compress(c.input, mode, dictionary).output.size() + 8 * c.cuts.size());
        if (HasFailure()) return;
      }
    }
  }
}

/* The first bytes of a segment repeat exactly the dictionary's size back
   and nowhere nearer: the repetition is found, so the whole dictionary is
   there from the segment's first position on. */
TEST(PackSegment, TheFirstRepetitionReachesTheWholeDictionaryBack) {
  for (uint16_t dictionary : {1024, 2048, 4096}) {
    for (uint16_t mode : {CMP_BINARY, CMP_ASCII}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", dictionary " + std::to_string(dictionary));
      const size_t cut = dictionary + 700;
      std::string input = RandomTestBytes(cut + 2000, kSeed + dictionary + mode);
      input.replace(cut, 60, input.substr(cut - dictionary, 60));
      const std::string stream = JoinedSegments(input, {cut}, mode, dictionary);
      ExpectWellFormed(stream, input, mode, dictionary);
      Inspection seen = Inspect(stream);
      auto at = std::find_if(seen.items.begin(), seen.items.end(),
                             [&](const Item &item) { return item.at == cut; });
      ASSERT_NE(seen.items.end(), at) << "no item starts at the cut";
      EXPECT_EQ(dictionary, at->distance);
      EXPECT_GE(at->length, 60);
    }
  }
}

/* A long stretch that repeats nothing, where the compressor searches only
   some positions, then text. Repetitions are planted inside the stretch at
   every phase of the skipped positions, each from farther back than a
   pair reaches, and the text repeats bytes of the stretch from as far back
   as the dictionary allows. Each must be found whole, whichever position
   it starts at, serially and in segments (cuts in the stretch and just
   before a planted repetition, which then reaches into the dictionary). */
TEST(PackStream, RepetitionsAfterAStretchThatRepeatsNothingAreFoundWhole) {
  for (uint16_t dictionary : {1024, 2048, 4096}) {
    for (uint16_t mode : {CMP_BINARY, CMP_ASCII}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", dictionary " + std::to_string(dictionary) +
                   " (seed base " + std::to_string(kSeed) + ")");
      std::string input = RandomTestBytes(30000, kSeed + 50 + dictionary + mode);
      struct Planted {
        size_t at;
        int length, distance;
      };
      std::vector<Planted> planted;
      for (size_t phase = 0; phase < 8; phase++)
        planted.push_back({12000 + 1501 * phase, 30 + (int)phase, 300 + 97 * (int)phase});
      for (const Planted &p : planted)
        input.replace(p.at, p.length, input.substr(p.at - p.distance, p.length));
      const size_t textAt = input.size();
      input += TextBytes(3000, kSeed + 51);
      planted.push_back({input.size(), 200, dictionary});
      input += input.substr(input.size() - dictionary, 200);
      input += TextBytes(2000, kSeed + 52);

      const std::vector<size_t> cuts = {5000, planted[3].at, textAt};
      const std::string streams[] = {Compress(input, mode, dictionary).output,
                                     JoinedSegments(input, cuts, mode, dictionary)};
      for (const std::string &stream : streams) {
        ExpectWellFormed(stream, input, mode, dictionary);
        CoderRun unpacked = Expand(stream);
        EXPECT_EQ(PACK_OK, unpacked.result);
        EXPECT_TRUE(input == unpacked.output);
        const Inspection seen = Inspect(stream);
        for (const Planted &p : planted) {
          const bool whole =
              std::any_of(seen.items.begin(), seen.items.end(), [&](const Item &item) {
                return item.length != 0 && item.distance == p.distance && item.at <= p.at &&
                       item.at + item.length >= p.at + p.length;
              });
          EXPECT_TRUE(whole) << "the repetition of " << p.length << " at " << p.at << " from "
                             << p.distance << " back is not one item";
        }
        if (HasFailure()) return;
      }
    }
  }
}

/* Input that repeats nothing is written as literals without a search; the
   stretch ends at the first repetition of 4 bytes or more, wherever it
   starts: at the groups of positions looked up at once, where the next
   block's look-ahead is read, or in the last bytes of the input. Each
   planted repetition must be one item, and random input keeps to the
   size of its literals. */
TEST(PackStream, StretchesThatRepeatNothingEndAtTheNextRepetition) {
  struct Planted {
    size_t at;
    int length, distance;
  };
  const std::string random = RandomTestBytes(24000, kSeed + 60);
  const std::string text = TextBytes(3000, kSeed + 61);
  auto plant = [](std::string input, const std::vector<Planted> &planted) {
    for (const Planted &p : planted)
      input.replace(p.at, p.length, input.substr(p.at - p.distance, p.length));
    return input;
  };
  /* A block's look-ahead is read when fewer than 512 + 518 bytes of the
     4096-byte requests are left. */
  std::vector<Planted> atRefills;
  for (size_t request : {2, 3, 4})
    for (int offset : {-17, -1, 0, 1, 15})
      atRefills.push_back({request * 4096 - 1030 + (size_t)(offset + 40 * (int)request), 24, 200});
  const struct {
    const char *name;
    std::string input;
    std::vector<Planted> planted;
  } cases[] = {
      {"near and far at every offset of a group",
       random.substr(0, 12000),
       {{6000, 7, 120},
        {6501, 9, 255},
        {7002, 24, 256},
        {7503, 40, 900},
        {8004, 64, 1000},
        {8510, 33, 640},
        {9015, 12, 16}}},
      {"at the reads of the look-ahead", random, atRefills},
      {"as the last bytes of the input", random.substr(0, 9000), {{8960, 40, 700}}},
      /* The source lies before the stretch, among text that the parse
         took: bytes found nowhere else, so the one item to take is the
         planted one. */
      {"from before the stretch",
       text.substr(0, 2000) + random.substr(12000, 48) + text.substr(2000) + random.substr(0, 6000),
       {{5548, 48, 3548}}},
  };
  for (uint16_t mode : {CMP_BINARY, CMP_ASCII}) {
    for (const auto &c : cases) {
      const std::string input = plant(c.input, c.planted);
      for (size_t piece : {kWhole, (size_t)1, (size_t)1000}) {
        SCOPED_TRACE(std::string(c.name) + " (seed base " + std::to_string(kSeed) + "), mode " +
                     std::to_string(mode) + ", reader pieces of " + std::to_string(piece));
        const CoderRun packed = Compress(input, mode, 4096, piece);
        ASSERT_EQ(PACK_OK, packed.result);
        ExpectWellFormed(packed.output, input, mode, 4096);
        const CoderRun unpacked = Expand(packed.output);
        EXPECT_TRUE(input == unpacked.output);
        const Inspection seen = Inspect(packed.output);
        for (const Planted &p : c.planted) {
          const bool whole =
              std::any_of(seen.items.begin(), seen.items.end(), [&](const Item &item) {
                return item.length != 0 && item.at <= p.at &&
                       item.at + item.length >= p.at + p.length;
              });
          EXPECT_TRUE(whole) << "the repetition of " << p.length << " at " << p.at << " from "
                             << p.distance << " back is not one item";
        }
        if (mode == CMP_BINARY) {
          /* 9 bits a byte, the header and the end code: what literals
             alone take, less what the planted repetitions save. */
          EXPECT_LE(packed.output.size(), 2 + (9 * input.size() + 16 + 7) / 8);
        }
        if (HasFailure()) return;
      }
    }
  }
}

/* ---- argument errors ---- */

TEST(PackStream, BadDictionaryOrModeReadsAndWritesNothing) {
  const struct {
    uint16_t mode, dictionary, result;
    // clang-format off
  } cases[] = {
      {CMP_BINARY, 512, PACK_BAD_DICTIONARY}, {5, 512, PACK_BAD_DICTIONARY},
      {CMP_ASCII, 0, PACK_BAD_DICTIONARY},    {CMP_BINARY, 4095, PACK_BAD_DICTIONARY},
      {CMP_BINARY, 8192, PACK_BAD_DICTIONARY}, {0xFFFF, 0xFFFF, PACK_BAD_DICTIONARY},
      {2, 4096, PACK_BAD_MODE},               {0xFFFF, 1024, PACK_BAD_MODE},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " dictionary " + std::to_string(c.dictionary));
    CoderRun run = Compress("some input", c.mode, c.dictionary);
    EXPECT_EQ(c.result, run.result);
    EXPECT_TRUE(run.requests.empty()) << run.requests.size() << " reader calls";
    EXPECT_TRUE(run.writes.empty()) << run.writes.size() << " writer calls";
  }
}

/* ---- result texts ---- */

const struct {
  int16_t code;
  const char *text;
} kTexts[] = {
    {0, "Successful Operation."},
    {1, "Invalid Dictionary Size.  Must be 1024, 2048, or 4096."},
    {2, "Invalid Mode. Must be CMP_BINARY or CMP_ASCII."},
    {3, "Bad Data."},
    {4, "User aborted Operation."},
    {5, "Out of memory.  Dismiss another application and retry."},
    {6, "Memory error. Dismiss another application and retry."},
    {-1, "Unknown error code."},
    {7, "Unknown error code."},
    {102, "Unknown error code."},
    {32767, "Unknown error code."},
    {-32768, "Unknown error code."},
};

TEST(PackErrorText, EveryCodeHasItsText) {
  for (const auto &t : kTexts) {
    char buffer[256];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_NE(0, PACK_ERROR_TEXT(t.code, buffer, (int16_t)sizeof buffer)) << "code " << t.code;
    EXPECT_STREQ(t.text, buffer) << "code " << t.code;
  }
}

TEST(PackErrorText, TextIsCutToTheBuffer) {
  for (const auto &t : kTexts) {
    const int16_t length = (int16_t)strlen(t.text);
    for (int16_t size : {(int16_t)1, (int16_t)2, (int16_t)6, length, (int16_t)(length + 1)}) {
      SCOPED_TRACE("code " + std::to_string(t.code) + " size " + std::to_string(size));
      char buffer[80];
      memset(buffer, 'x', sizeof buffer);
      EXPECT_NE(0, PACK_ERROR_TEXT(t.code, buffer, size));
      EXPECT_EQ(std::string(t.text, size - 1), std::string(buffer));
      for (size_t i = size; i < sizeof buffer; i++)
        ASSERT_EQ('x', buffer[i]) << "byte " << i << " beyond the buffer";
    }
  }
}

TEST(PackErrorText, NoBufferNoText) {
  EXPECT_EQ(0, PACK_ERROR_TEXT(0, nullptr, 256));
  for (int16_t size : {(int16_t)0, (int16_t)-1, (int16_t)-32768}) {
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(0, PACK_ERROR_TEXT(3, buffer, size)) << "size " << size;
    EXPECT_EQ(std::string(8, 'x'), std::string(buffer, 8)) << "size " << size;
  }
}

}  // namespace
