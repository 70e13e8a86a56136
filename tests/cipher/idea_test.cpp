/* idea_test.cpp -- IDEA against published answers and a modular reference, and its CFB chaining */
#include "cipher/idea.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_bytes.h"

namespace {

/* ---- Reference IDEA, straight from the definition ----
   Slow and plain on purpose: the multiplication is a real product modulo
   65537, the key schedule a real 128-bit rotation, and the key is read as
   the IDEA standard reads it (byte 2i is the high byte of word i + 1).
   It shares nothing with cipher/idea.cpp but the definition. */

/* How often the reference multiplied with a zero factor, by kind; the
   tests that should reach these cases check that they did. */
struct ZeroFactors {
  long data;  /* data word 0, subkey not */
  long key;   /* subkey 0, data word not */
  long both;  /* both 0 */
  long inner; /* data word 0 after the first round, subkey not */
};
ZeroFactors zeroFactors;

uint16_t ReferenceMul(uint16_t a, uint16_t b) {
  uint64_t valueA = a == 0 ? 65536 : a;
  uint64_t valueB = b == 0 ? 65536 : b;
  uint64_t product = valueA * valueB % 65537;
  return (uint16_t)(product == 65536 ? 0 : product);
}

/* A multiplication of the cipher: the data word a by the subkey b. */
uint16_t CountedMul(uint16_t a, uint16_t b, int round) {
  if (a == 0 && b == 0)
    zeroFactors.both++;
  else if (a == 0)
    zeroFactors.data++;
  else if (b == 0)
    zeroFactors.key++;
  if (a == 0 && b != 0 && round > 0) zeroFactors.inner++;
  return ReferenceMul(a, b);
}

void ReferenceSubkeys(const uint8_t standardKey[16], uint16_t z[52]) {
  uint64_t high = 0, low = 0;
  for (int i = 0; i < 8; i++) {
    high = high << 8 | standardKey[i];
    low = low << 8 | standardKey[8 + i];
  }
  for (int i = 0; i < 52; i++) {
    int word = i % 8;
    z[i] = (uint16_t)(word < 4 ? high >> (48 - 16 * word) : low >> (48 - 16 * (word - 4)));
    if (word == 7) {
      uint64_t rotatedHigh = high << 25 | low >> 39;
      low = low << 25 | high >> 39;
      high = rotatedHigh;
    }
  }
}

void ReferenceEncrypt(const uint8_t standardKey[16], const uint8_t in[8], uint8_t out[8]) {
  uint16_t z[52], x[4];
  ReferenceSubkeys(standardKey, z);
  for (int i = 0; i < 4; i++) x[i] = (uint16_t)(in[2 * i] << 8 | in[2 * i + 1]);
  for (int round = 0; round < 8; round++) {
    const uint16_t *k = z + 6 * round;
    uint16_t a = CountedMul(x[0], k[0], round);
    uint16_t b = (uint16_t)((x[1] + k[1]) % 65536);
    uint16_t c = (uint16_t)((x[2] + k[2]) % 65536);
    uint16_t d = CountedMul(x[3], k[3], round);
    uint16_t t1 = CountedMul((uint16_t)(a ^ c), k[4], round);
    uint16_t t2 = CountedMul((uint16_t)(((b ^ d) + t1) % 65536), k[5], round);
    uint16_t t3 = (uint16_t)((t1 + t2) % 65536);
    x[0] = (uint16_t)(a ^ t2);
    x[1] = (uint16_t)(c ^ t2);
    x[2] = (uint16_t)(b ^ t3);
    x[3] = (uint16_t)(d ^ t3);
  }
  // clang-format off
    uint16_t y[4] = {CountedMul(x[0], z[48], 8), (uint16_t)((x[2] + z[49]) % 65536),
                     (uint16_t)((x[1] + z[50]) % 65536), CountedMul(x[3], z[51], 8)};
  // clang-format on
  for (int i = 0; i < 4; i++) {
    out[2 * i] = (uint8_t)(y[i] >> 8);
    out[2 * i + 1] = (uint8_t)y[i];
  }
}

/* Our key reads each word low byte first: the key the module is given is
   the standard's key with the bytes of every word exchanged. */
void OurKey(const uint8_t standardKey[16], uint8_t ourKey[16]) {
  for (int i = 0; i < 16; i += 2) {
    ourKey[i] = standardKey[i + 1];
    ourKey[i + 1] = standardKey[i];
  }
}

void OurEncrypt(const uint8_t standardKey[16], const uint8_t in[8], uint8_t out[8]) {
  uint8_t key[16];
  OurKey(standardKey, key);
  IdeaSetKey(key);
  memcpy(out, in, 8);
  IdeaEncryptBlock(out);
}

/* ---- Random inputs that can be replayed ----
   Each random test takes a fresh seed, prints it, and traces it on failure;
   IDEA_TEST_SEED=<number> makes every test start from that seed. */

const char kSeedVariable[] = "IDEA_TEST_SEED";

/* Words that are 0 with probability 1 in `oneIn`, otherwise random. */
void RandomWordsWithZeros(SplitMix64 *random, uint8_t *bytes, size_t n, int oneIn) {
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint64_t r = NextSplitMix64(random);
    bool zero = r % (uint64_t)oneIn == 0;
    bytes[i] = zero ? 0 : (uint8_t)(r >> 32);
    bytes[i + 1] = zero ? 0 : (uint8_t)(r >> 40);
  }
}

/* ---- Published answers ----
   Keys are written as the IDEA standard reads them. */

struct KnownAnswer {
  const char *key;
  const char *plain;
  const char *cipher;
};

const KnownAnswer KNOWN_ANSWERS[] = {
    /* The example of the IDEA definition (X. Lai, "On the Design and
       Security of Block Ciphers", 1992): key words 1 to 8. */
    {"00010002000300040005000600070008", "0000000100020003", "11FBED2B01986DE5"},
    /* NESSIE IDEA test vectors, set 1 vector 0 (one key bit). */
    {"80000000000000000000000000000000", "0000000000000000", "B1F5F7F87901370F"},
    /* NESSIE set 2 vector 0: the all-zero key, so every subkey is 0. */
    {"00000000000000000000000000000000", "8000000000000000", "8001000180008000"},
    /* NESSIE set 3 vector 0: zero key and zero block, so 0 times 0 first. */
    {"00000000000000000000000000000000", "0000000000000000", "0001000100000000"},
};

/* The reference itself must be IDEA before it can judge anything. */
TEST(IdeaReference, GivesPublishedAnswers) {
  for (const KnownAnswer &answer : KNOWN_ANSWERS) {
    SCOPED_TRACE(answer.key);
    uint8_t key[16], plain[8], out[8];
    FromHex(answer.key, key, 16);
    FromHex(answer.plain, plain, 8);
    ReferenceEncrypt(key, plain, out);
    EXPECT_EQ(Hex(out, 8), answer.cipher);
  }
}

/* The multiplication's own corner cases, worked by hand (0 is 65536,
   which is -1 modulo 65537). */
TEST(IdeaReference, MultipliesModulo65537) {
  const struct {
    uint16_t a, b, product;
    // clang-format off
    } cases[] = {
        {0, 1, 0},              /* -1 * 1 = -1, written 0 */
        {0, 0, 1},              /* -1 * -1 */
        {0, 2, 65535},          /* -2 = 65535 */
        {0, 65535, 2},          /* -1 * -2 */
        {1, 1, 1},
        {65535, 65535, 4},      /* -2 * -2 */
        {2, 32769, 1},          /* 65538 = 1 */
        {256, 256, 0},          /* 65536, written 0 */
        {3, 21846, 1},          /* 65538 = 1 */
        {65535, 2, 65533},      /* -2 * 2 = -4 */
    };
  // clang-format on
  for (const auto &c : cases) {
    EXPECT_EQ(ReferenceMul(c.a, c.b), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(ReferenceMul(c.b, c.a), c.product) << c.b << " * " << c.a;
  }
}

TEST(Idea, PublishedAnswersUnderByteSwappedKey) {
  for (const KnownAnswer &answer : KNOWN_ANSWERS) {
    SCOPED_TRACE(answer.key);
    uint8_t key[16], plain[8], out[8];
    FromHex(answer.key, key, 16);
    FromHex(answer.plain, plain, 8);
    OurEncrypt(key, plain, out);
    EXPECT_EQ(Hex(out, 8), answer.cipher);
  }
}

/* The block cipher reached only through the feedback mode: a stream whose
   first ciphertext block is X has E(X) as the key stream of its second
   block, whichever way the first block went through. */
TEST(Idea, PublishedAnswersThroughCfb) {
  for (const KnownAnswer &answer : KNOWN_ANSWERS) {
    SCOPED_TRACE(answer.key);
    uint8_t standardKey[16], key[16], x[8], zeroEncrypted[8] = {0};
    FromHex(answer.key, standardKey, 16);
    FromHex(answer.plain, x, 8);
    OurKey(standardKey, key);

    /* Decrypting: the first ciphertext is X itself. */
    uint8_t block[8];
    IdeaSetKey(key);
    memcpy(block, x, 8);
    IdeaCfbBlock(block, 255);
    uint8_t second[8] = {0};
    IdeaCfbBlock(second, 255);
    EXPECT_EQ(Hex(second, 8), answer.cipher) << "decrypting";

    /* Encrypting: the plaintext X xor E(0) makes the ciphertext X. */
    IdeaSetKey(key);
    IdeaEncryptBlock(zeroEncrypted);
    for (int i = 0; i < 8; i++) block[i] = (uint8_t)(x[i] ^ zeroEncrypted[i]);
    IdeaCfbBlock(block, 0);
    EXPECT_EQ(Hex(block, 8), Hex(x, 8));
    memset(second, 0, 8);
    IdeaCfbBlock(second, 0);
    EXPECT_EQ(Hex(second, 8), answer.cipher) << "encrypting";
  }
}

/* ---- Agreement with the reference where the multiplication has corners ----
   A zero key word is a zero subkey (65536) among Z1 to Z8, and runs of zero
   key bits give zero subkeys further on; zero data words reach the
   multiplications from the plaintext and, now and then, from inside the
   rounds. */

TEST(Idea, MatchesReferenceOnKeysAndBlocksWithZeroWords) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  enum { ALL_ZERO, HALF_ZERO_WORDS, ONE_BYTE_SET, PASSWORD_LIKE, RANDOM_KEY };
  const struct {
    const char *name;
    int kind;
    int keys;
    // clang-format off
    } keyKinds[] = {
        {"all-zero key", ALL_ZERO, 1},
        {"every key word 0 with probability 1/2", HALF_ZERO_WORDS, 40},
        {"one nonzero key byte", ONE_BYTE_SET, 16},
        {"short text, zero bytes after it", PASSWORD_LIKE, 16},
        {"random key", RANDOM_KEY, 40},
    };
  // clang-format on
  const int blocksPerKey = 3000;
  zeroFactors = ZeroFactors();
  for (const auto &keyKind : keyKinds) {
    SCOPED_TRACE(keyKind.name);
    for (int n = 0; n < keyKind.keys; n++) {
      uint8_t key[16] = {0};
      switch (keyKind.kind) {
        case ALL_ZERO:
          break;
        case HALF_ZERO_WORDS:
          RandomWordsWithZeros(&random, key, 16, 2);
          break;
        case ONE_BYTE_SET:
          key[n] = (uint8_t)(1 + NextSplitMix64(&random) % 255);
          break;
        case PASSWORD_LIKE:
          for (int i = 0; i < 1 + n % 15; i++)
            key[i] = (uint8_t)(' ' + NextSplitMix64(&random) % 95);
          break;
        case RANDOM_KEY:
          SplitMixBytes(&random, key, 16);
          break;
      }
      uint8_t ourKey[16];
      OurKey(key, ourKey);
      IdeaSetKey(ourKey);
      for (int b = 0; b < blocksPerKey; b++) {
        uint8_t plain[8], expected[8], got[8];
        RandomWordsWithZeros(&random, plain, 8, 4);
        ReferenceEncrypt(key, plain, expected);
        memcpy(got, plain, 8);
        IdeaEncryptBlock(got);
        if (memcmp(got, expected, 8) != 0) {
          ASSERT_EQ(Hex(got, 8), Hex(expected, 8))
              << "key " << Hex(key, 16) << " block " << Hex(plain, 8);
        }
      }
    }
  }
  /* The corners were reached, so the agreement above covers them. */
  EXPECT_GT(zeroFactors.data, 0);
  EXPECT_GT(zeroFactors.key, 0);
  EXPECT_GT(zeroFactors.both, 0);
  EXPECT_GT(zeroFactors.inner, 0);
}

/* ---- The feedback mode ---- */

/* C(i) = P(i) xor E(C(i - 1)), with C(-1) = 0. */
TEST(IdeaCfb, CiphertextIsPlaintextXorEncryptedPreviousCiphertext) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  const int count = 50;
  uint8_t key[16], plain[count * 8], cipher[count * 8];
  SplitMixBytes(&random, key, 16);
  SplitMixBytes(&random, plain, sizeof plain);
  memcpy(cipher, plain, sizeof plain);
  IdeaSetKey(key);
  for (int i = 0; i < count; i++) IdeaCfbBlock(cipher + 8 * i, 0);

  for (int i = 0; i < count; i++) {
    uint8_t keyStream[8] = {0};
    if (i > 0) memcpy(keyStream, cipher + 8 * (i - 1), 8);
    IdeaEncryptBlock(keyStream);
    for (int j = 0; j < 8; j++) keyStream[j] ^= plain[8 * i + j];
    ASSERT_EQ(Hex(cipher + 8 * i, 8), Hex(keyStream, 8)) << "block " << i;
  }

  /* The same key and first plaintext block start a stream the same way
       whatever follows. */
  uint8_t other[16];
  memcpy(other, plain, 8);
  SplitMixBytes(&random, other + 8, 8);
  IdeaSetKey(key);
  IdeaCfbBlock(other, 0);
  IdeaCfbBlock(other + 8, 0);
  EXPECT_EQ(Hex(other, 8), Hex(cipher, 8));
}

TEST(IdeaCfb, AnyNonzeroDirectionDecrypts) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  const uint8_t directions[] = {1, 0x80, 255};
  const int count = 20;
  for (uint8_t direction : directions) {
    SCOPED_TRACE((int)direction);
    uint8_t key[16], plain[count * 8], data[count * 8];
    SplitMixBytes(&random, key, 16);
    SplitMixBytes(&random, plain, sizeof plain);
    memcpy(data, plain, sizeof plain);
    IdeaSetKey(key);
    for (int i = 0; i < count; i++) IdeaCfbBlock(data + 8 * i, 0);
    ASSERT_NE(Hex(data, sizeof data), Hex(plain, sizeof plain));
    IdeaSetKey(key);
    for (int i = 0; i < count; i++) IdeaCfbBlock(data + 8 * i, direction);
    EXPECT_EQ(Hex(data, sizeof data), Hex(plain, sizeof plain));
  }
}

/* A flipped ciphertext bit flips the same plaintext bit, garbles the next
   block and nothing else. The positions sit at both ends of the stream and
   on either side of the 8- and 16-block steps of the bulk decryption. */
TEST(IdeaCfb, FlippedCiphertextBitGarblesOnlyTheNextBlock) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  const int count = 40;
  const struct {
    int block, bit;
  } flips[] = {{0, 0}, {0, 63}, {7, 9}, {8, 31}, {15, 40}, {16, 7}, {31, 56}, {38, 1}, {39, 62}};
  uint8_t key[16], plain[count * 8], cipher[count * 8];
  SplitMixBytes(&random, key, 16);
  SplitMixBytes(&random, plain, sizeof plain);
  memcpy(cipher, plain, sizeof plain);
  IdeaSetKey(key);
  IdeaCfbEncryptBlocks(cipher, count);

  for (const auto &flip : flips) {
    SCOPED_TRACE(testing::Message() << "block " << flip.block << " bit " << flip.bit);
    uint8_t data[count * 8];
    memcpy(data, cipher, sizeof data);
    data[8 * flip.block + flip.bit / 8] ^= (uint8_t)(0x80 >> flip.bit % 8);
    IdeaSetKey(key);
    IdeaCfbDecryptBlocks(data, count);
    for (int i = 0; i < count; i++) {
      uint8_t expected[8];
      memcpy(expected, plain + 8 * i, 8);
      if (i == flip.block) {
        expected[flip.bit / 8] ^= (uint8_t)(0x80 >> flip.bit % 8);
        EXPECT_EQ(Hex(data + 8 * i, 8), Hex(expected, 8)) << "block " << i;
      } else if (i == flip.block + 1) {
        int changedBits = 0;
        for (int j = 0; j < 8; j++)
          changedBits += __builtin_popcount(data[8 * i + j] ^ expected[j]);
        /* A whole cipher output of difference: about 32 bits. */
        EXPECT_GE(changedBits, 8) << "block " << i;
      } else {
        EXPECT_EQ(Hex(data + 8 * i, 8), Hex(expected, 8)) << "block " << i;
      }
    }
  }
}

/* ---- The bulk calls ----
   IdeaCfbEncryptBlocks and IdeaCfbDecryptBlocks must equal IdeaCfbBlock
   block by block, including the register they leave for the next call.
   The decryption works in passes of 16 blocks (AVX2, where the processor
   has it), then 8 (SSE2 on x86-64), then single blocks; counts 0 to 40
   reach every mix of them, counts below 8 the single-block path alone.
   Keys and streams have many zero words: when decrypting, the stream is
   the cipher input, so the vector multiplications meet zero factors in
   both operands. */

void Bulk(uint8_t *blocks, int32_t count, uint8_t direction) {
  if (direction == 0)
    IdeaCfbEncryptBlocks(blocks, count);
  else
    IdeaCfbDecryptBlocks(blocks, count);
}

/* Processes `stream` (total blocks) with one single block first, so that
   the bulk call starts from a nonzero register, then the given bulk
   counts, then single blocks for whatever is left; compares with single
   blocks all the way. */
void ExpectBulkEqualsSingle(const uint8_t key[16], const std::vector<uint8_t> &stream,
                            const std::vector<int32_t> &counts, uint8_t direction) {
  int32_t total = (int32_t)(stream.size() / 8);
  std::vector<uint8_t> single = stream, bulk = stream;
  IdeaSetKey(key);
  for (int32_t i = 0; i < total; i++) IdeaCfbBlock(&single[8 * i], direction);

  IdeaSetKey(key);
  IdeaCfbBlock(&bulk[0], direction);
  int32_t done = 1;
  for (int32_t count : counts) {
    Bulk(&bulk[8 * done], count, direction);
    done += count;
  }
  for (; done < total; done++) IdeaCfbBlock(&bulk[8 * done], direction);
  for (int32_t i = 0; i < total; i++)
    ASSERT_EQ(Hex(&bulk[8 * i], 8), Hex(&single[8 * i], 8)) << "block " << i;
}

TEST(IdeaCfb, BulkCallsEqualSingleBlocksAtEveryCount) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  std::vector<int32_t> counts;
  for (int32_t count = 0; count <= 40; count++) counts.push_back(count);
  /* Around 256 blocks, a 32 KiB chunk (4096 blocks) and just past it. */
  const int32_t large[] = {255, 256, 257, 4096, 4103};
  counts.insert(counts.end(), large, large + sizeof large / sizeof large[0]);

  const uint8_t directions[] = {0, 255};
  for (uint8_t direction : directions) {
    for (int32_t count : counts) {
      SCOPED_TRACE(testing::Message() << "direction " << (int)direction << " count " << count);
      uint8_t key[16];
      RandomWordsWithZeros(&random, key, 16, 3);
      /* A second bulk call of 17 blocks shows the register the first
               left behind; the last block is single again. */
      std::vector<uint8_t> stream(8 * (1 + count + 17 + 1));
      RandomWordsWithZeros(&random, stream.data(), stream.size(), 4);
      ExpectBulkEqualsSingle(key, stream, {count, 17}, direction);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(IdeaCfb, BulkCallsEqualSingleBlocksOverRandomSplits) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  const uint8_t directions[] = {0, 255};
  for (uint8_t direction : directions) {
    for (int trial = 0; trial < 10; trial++) {
      SCOPED_TRACE(testing::Message() << "direction " << (int)direction << " trial " << trial);
      std::vector<int32_t> counts;
      int32_t total = 1;
      while (total < 2000) {
        int32_t count = (int32_t)(NextSplitMix64(&random) % 70);
        counts.push_back(count);
        total += count;
      }
      uint8_t key[16];
      RandomWordsWithZeros(&random, key, 16, 3);
      std::vector<uint8_t> stream(8 * total);
      RandomWordsWithZeros(&random, stream.data(), stream.size(), 4);
      ExpectBulkEqualsSingle(key, stream, counts, direction);
      if (HasFatalFailure()) return;
    }
  }
}

} /* namespace */

/* ---- Several streams at once ----
   IdeaCfbEncryptStreams must give every stream what IdeaSetKey and
   IdeaCfbEncryptBlocks give it alone, through every width of pass the
   processor has: the plain code, SSE2 (eight lanes, used for two to eight
   streams) and AVX2 (sixteen, for nine or more). One to 17 streams reach a
   pass with idle lanes, full passes, and a pass followed by a lone
   stream; the lengths differ, so streams end while others go on, and
   include 0 blocks. The register of the stream in progress is kept. */
TEST(IdeaCfb, StreamsSideBySideEqualEachStreamAlone) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  const int widths[] = {IDEA_VECTORS_NONE, IDEA_VECTORS_SSE2, IDEA_VECTORS_AVX2};
  for (int widest : widths) {
    const int before = IdeaLimitVectors(widest);
    const int lanes = IdeaStreamLanes();
    IdeaLimitVectors(before);
    if (widest == IDEA_VECTORS_AVX2 && lanes < 16) {
      printf("AVX2 not run: the processor does not have it\n");
      continue;
    }
    for (int count = 1; count <= 17; count++) {
      SCOPED_TRACE(testing::Message() << "vectors up to " << widest << " (" << lanes << " lanes), "
                                      << count << " streams");
      uint8_t key[16];
      RandomWordsWithZeros(&random, key, 16, 3);
      std::vector<std::vector<uint8_t>> plain(count), alone(count), together(count);
      std::vector<int32_t> blocks(count);
      std::vector<uint8_t *> at(count);
      for (int i = 0; i < count; i++) {
        /* Mostly as long as a whole chunk's 4097 blocks, some shorter. */
        const uint64_t r = NextSplitMix64(&random);
        blocks[i] = r % 3 == 0 ? (int32_t)((r >> 8) % 40) : 4097;
        plain[i].resize(8 * (size_t)blocks[i] + 8);
        RandomWordsWithZeros(&random, plain[i].data(), plain[i].size(), 4);
        alone[i] = plain[i];
        IdeaSetKey(key);
        IdeaCfbEncryptBlocks(alone[i].data(), blocks[i]);
        together[i] = plain[i];
        at[i] = together[i].data();
      }
      /* A stream in progress, whose register the call must leave. */
      uint8_t next[16], nextAlone[16];
      RandomWordsWithZeros(&random, next, sizeof next, 4);
      memcpy(nextAlone, next, sizeof next);
      IdeaSetKey(key);
      IdeaCfbEncryptBlocks(nextAlone, 2);
      IdeaSetKey(key);
      IdeaCfbEncryptBlocks(next, 1);
      IdeaLimitVectors(widest);
      IdeaCfbEncryptStreams(at.data(), blocks.data(), count);
      IdeaLimitVectors(before);
      IdeaCfbEncryptBlocks(next + 8, 1);
      EXPECT_EQ(Hex(next, 16), Hex(nextAlone, 16)) << "the register was not kept";
      for (int i = 0; i < count; i++) {
        /* The block behind each stream stays plain in both. */
        ASSERT_TRUE(alone[i] == together[i]) << "stream " << i << " of " << blocks[i] << " blocks";
      }
    }
  }
}
