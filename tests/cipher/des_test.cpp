/* des_test.cpp -- DES against published answers and a bit-by-bit reference */
#include "cipher/des.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "test_bytes.h"

namespace {

/* ---- Reference DES, bit by bit from the FIPS 46 tables ----
   Slow and plain on purpose: it shares nothing with cipher/des.cpp but the
   standard, so the two can only agree if both follow it. The key is read
   as FIPS 46 reads it (bit 1 = most significant bit of byte 0); PC-1 is a
   parameter so that the same code models our key reading as well. */

// clang-format off
const uint8_t FIPS_IP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// clang-format on

// clang-format off
const uint8_t FIPS_IP_INVERSE[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// clang-format on

// clang-format off
const uint8_t FIPS_E[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
// clang-format on

// clang-format off
const uint8_t FIPS_P[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// clang-format on

// clang-format off
const uint8_t FIPS_PC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// clang-format on

// clang-format off
const uint8_t FIPS_PC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// clang-format on

const uint8_t FIPS_SHIFTS[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

/* FIPS 46 S1 to S8, row by row (row = first and last input bit). */
// clang-format off
const uint8_t FIPS_S[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};
// clang-format on

/* Bit n (1 to 64) of 8 bytes in FIPS 46 order: most significant first. */
int FipsBit(const uint8_t bytes[8], int n) {
  return (bytes[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1;
}

void ReferenceDes(const uint8_t key[8], const uint8_t pc1[56], bool decrypt, const uint8_t input[8],
                  uint8_t output[8]) {
  uint8_t cd[56];
  for (int i = 0; i < 56; i++) cd[i] = (uint8_t)FipsBit(key, pc1[i]);
  uint8_t subkeys[16][48];
  for (int round = 0; round < 16; round++) {
    for (int step = 0; step < FIPS_SHIFTS[round]; step++) {
      uint8_t c0 = cd[0], d0 = cd[28];
      memmove(cd, cd + 1, 27);
      cd[27] = c0;
      memmove(cd + 28, cd + 29, 27);
      cd[55] = d0;
    }
    for (int i = 0; i < 48; i++) subkeys[round][i] = cd[FIPS_PC2[i] - 1];
  }

  uint8_t left[32], right[32];
  for (int i = 0; i < 32; i++) {
    left[i] = (uint8_t)FipsBit(input, FIPS_IP[i]);
    right[i] = (uint8_t)FipsBit(input, FIPS_IP[32 + i]);
  }
  for (int round = 0; round < 16; round++) {
    const uint8_t *subkey = subkeys[decrypt ? 15 - round : round];
    uint8_t expanded[48], sboxOut[32], newRight[32];
    for (int i = 0; i < 48; i++) expanded[i] = right[FIPS_E[i] - 1] ^ subkey[i];
    for (int box = 0; box < 8; box++) {
      const uint8_t *group = expanded + 6 * box;
      int row = group[0] * 2 + group[5];
      int column = group[1] * 8 + group[2] * 4 + group[3] * 2 + group[4];
      int value = FIPS_S[box][16 * row + column];
      for (int i = 0; i < 4; i++) sboxOut[4 * box + i] = (uint8_t)((value >> (3 - i)) & 1);
    }
    for (int i = 0; i < 32; i++) newRight[i] = left[i] ^ sboxOut[FIPS_P[i] - 1];
    memcpy(left, right, 32);
    memcpy(right, newRight, 32);
  }

  uint8_t preoutput[64];
  memcpy(preoutput, right, 32);
  memcpy(preoutput + 32, left, 32);
  memset(output, 0, 8);
  for (int i = 0; i < 64; i++)
    output[i / 8] |= (uint8_t)(preoutput[FIPS_IP_INVERSE[i] - 1] << (7 - i % 8));
}

/* ---- Our key reading in the reference's terms ----
   Reading each byte least significant bit first is FIPS 46 reading of the
   bit-reversed bytes, so our cipher under `key` is the reference under
   BitReversed(key) with the modified PC-1. */

void MakeModifiedPc1(uint8_t pc1[56]) {
  memcpy(pc1, FIPS_PC1, 56);
  pc1[27] = 49;
  pc1[55] = 36;
}

void BitReversed(const uint8_t in[8], uint8_t out[8]) {
  for (int i = 0; i < 8; i++) {
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; bit++)
      if (in[i] & (1 << bit)) reversed |= (uint8_t)(0x80 >> bit);
    out[i] = reversed;
  }
}

/* Our key bits 4, 36 and 49: where the modified PC-1 reads differently. */
bool ThreeBitsAgree(const uint8_t ourKey[8]) {
  int bit4 = (ourKey[0] >> 3) & 1, bit36 = (ourKey[4] >> 3) & 1, bit49 = ourKey[6] & 1;
  return bit4 == bit36 && bit36 == bit49;
}

void OurEncrypt(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
  memcpy(out, in, 8);
  DesSetEncryptKey(key);
  DesCryptBlock(out);
}

void OurDecrypt(const uint8_t key[8], const uint8_t in[8], uint8_t out[8]) {
  memcpy(out, in, 8);
  DesSetDecryptKey(key);
  DesCryptBlock(out);
}

void FipsEncryptReversedKey(const uint8_t ourKey[8], const uint8_t in[8], uint8_t out[8]) {
  uint8_t fipsKey[8];
  BitReversed(ourKey, fipsKey);
  ReferenceDes(fipsKey, FIPS_PC1, false, in, out);
}

/* ---- Random inputs that can be replayed ----
   Each random test takes a fresh seed, prints it, and traces it on failure;
   DES_TEST_SEED=<number> makes every test start from that seed. */

const char kSeedVariable[] = "DES_TEST_SEED";

/* ---- Published answers ----
   Keys are FIPS 46 keys (byte-wise most significant bit first). The block
   we use for a published key is its bit-reversed bytes; `agree` says whether
   that key has bits 4, 36 and 49 equal, where our reading must give the
   published answer. For the others the modified PC-1 must show. */

struct KnownAnswer {
  const char *key;
  const char *plain;
  const char *cipher;
  bool agree;
};

const KnownAnswer KNOWN_ANSWERS[] = {
    /* FIPS 81, ECB example, first block ("Now is t"). */
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815", false},
    /* J. O. Grabbe, "The DES Algorithm Illustrated", worked example. */
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405", true},
    /* The all-zero key and block (zero entry of E. Young's ECB test set). */
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7", true},
    /* NBS SP 500-20, variable plaintext known answer test. */
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900", true},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619", true},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA", true},
    {"0101010101010101", "1000000000000000", "4BD388FF6CD81D4F", true},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6", true},
    /* NBS SP 500-20, variable key known answer test. */
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D", true},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5", true},
    {"2001010101010101", "0000000000000000", "7AD16FFB79C45926", true},
    {"1001010101010101", "0000000000000000", "D3746294CA6A6CF3", false},
    {"0801010101010101", "0000000000000000", "809F5F873C1FD761", true},
    {"0180010101010101", "0000000000000000", "2055123350C00858", true},
    {"0140010101010101", "0000000000000000", "DF3B99D6577397C8", true},
    /* NBS SP 500-20, permutation operation known answer test. */
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4", false},
    {"1007103489988020", "0000000000000000", "0C0CC00C83EA48FD", false},
    {"10071034C8980120", "0000000000000000", "83BC8EF3A6570183", false},
    /* NBS SP 500-20, substitution table known answer test. */
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B", false},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271", false},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A", true},
    {"07A7137045DA2A16", "3BDD119049372802", "DFD64A815CAF1A0F", true},
    {"04689104C2FD3B2F", "26955F6835AF609A", "5C513C9C4886C088", true},
    {"37D06BB516CB7546", "164D5E404F275232", "0A2AEEAE3FF4AB77", false},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "5A6B612CC26CCE4A", true},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "5F4C038ED12B2E41", true},
    {"1C587F1C13924FEF", "305532286D6F295A", "63FAC0D034D9F793", false},
};

/* The reference itself must be FIPS 46 before it can judge anything. */
TEST(DesReference, GivesPublishedAnswersBothWays) {
  for (const KnownAnswer &answer : KNOWN_ANSWERS) {
    SCOPED_TRACE(answer.key);
    uint8_t key[8], plain[8], cipher[8], out[8];
    FromHex(answer.key, key, 8);
    FromHex(answer.plain, plain, 8);
    FromHex(answer.cipher, cipher, 8);
    ReferenceDes(key, FIPS_PC1, false, plain, out);
    EXPECT_EQ(Hex(out, 8), Hex(cipher, 8));
    ReferenceDes(key, FIPS_PC1, true, cipher, out);
    EXPECT_EQ(Hex(out, 8), Hex(plain, 8));
  }
}

TEST(Des, PublishedAnswersUnderBitReversedKey) {
  int agreeing = 0, disagreeing = 0;
  for (const KnownAnswer &answer : KNOWN_ANSWERS) {
    SCOPED_TRACE(answer.key);
    uint8_t fipsKey[8], ourKey[8], plain[8], cipher[8], out[8];
    FromHex(answer.key, fipsKey, 8);
    FromHex(answer.plain, plain, 8);
    FromHex(answer.cipher, cipher, 8);
    BitReversed(fipsKey, ourKey);
    ASSERT_EQ(ThreeBitsAgree(ourKey), answer.agree);
    OurEncrypt(ourKey, plain, out);
    if (answer.agree) {
      agreeing++;
      EXPECT_EQ(Hex(out, 8), Hex(cipher, 8));
      OurDecrypt(ourKey, cipher, out);
      EXPECT_EQ(Hex(out, 8), Hex(plain, 8));
    } else {
      disagreeing++;
      EXPECT_NE(Hex(out, 8), Hex(cipher, 8));
    }
  }
  EXPECT_GT(agreeing, 10);
  EXPECT_GT(disagreeing, 5);
}

/* The key reading as a whole: any key, both directions, through the
   reference with our PC-1 and the byte-wise bit reversal. */
TEST(Des, MatchesReferenceWithOurKeyReading) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  uint8_t modifiedPc1[56];
  MakeModifiedPc1(modifiedPc1);
  for (int trial = 0; trial < 300; trial++) {
    uint8_t key[8], fipsKey[8], block[8], expected[8], out[8];
    SplitMixBlock(&random, key);
    SplitMixBlock(&random, block);
    BitReversed(key, fipsKey);
    ReferenceDes(fipsKey, modifiedPc1, false, block, expected);
    OurEncrypt(key, block, out);
    ASSERT_EQ(Hex(out, 8), Hex(expected, 8)) << "key " << Hex(key, 8) << " block " << Hex(block, 8);
    ReferenceDes(fipsKey, modifiedPc1, true, block, expected);
    OurDecrypt(key, block, out);
    ASSERT_EQ(Hex(out, 8), Hex(expected, 8)) << "key " << Hex(key, 8) << " block " << Hex(block, 8);
  }
}

/* Our key bits 4, 36 and 49 as (byte, mask) pairs. */
const struct {
  int byte;
  uint8_t mask;
} THREE_BITS[3] = {{0, 0x08}, {4, 0x08}, {6, 0x01}};

void SetThreeBits(uint8_t key[8], int pattern) {
  for (int i = 0; i < 3; i++) {
    key[THREE_BITS[i].byte] &= (uint8_t)~THREE_BITS[i].mask;
    if (pattern & (1 << i)) key[THREE_BITS[i].byte] |= THREE_BITS[i].mask;
  }
}

/* All eight patterns of the three bits over random keys: the two equal
   patterns give FIPS 46 under the reversed key, the six others must not. */
TEST(Des, FipsUnderReversedKeyExactlyWhenThreeBitsAgree) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  for (int trial = 0; trial < 40; trial++) {
    uint8_t key[8], block[8], fips[8], out[8];
    SplitMixBlock(&random, key);
    SplitMixBlock(&random, block);
    for (int pattern = 0; pattern < 8; pattern++) {
      SetThreeBits(key, pattern);
      SCOPED_TRACE(testing::Message() << "key " << Hex(key, 8) << " block " << Hex(block, 8));
      FipsEncryptReversedKey(key, block, fips);
      OurEncrypt(key, block, out);
      if (pattern == 0 || pattern == 7) {
        EXPECT_TRUE(ThreeBitsAgree(key));
        EXPECT_EQ(Hex(out, 8), Hex(fips, 8));
      } else {
        EXPECT_FALSE(ThreeBitsAgree(key));
        EXPECT_NE(Hex(out, 8), Hex(fips, 8));
      }
    }
  }
}

/* Every one of the 64 key bits: the eight most significant bits and bit 4
   (value 8 of byte 0) are never read; each of the 55 others is. */
TEST(Des, EachKeyBitMattersExactlyWhenRead) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  for (int trial = 0; trial < 25; trial++) {
    uint8_t key[8], block[8], base[8], out[8];
    SplitMixBlock(&random, key);
    SplitMixBlock(&random, block);
    OurEncrypt(key, block, base);
    for (int byte = 0; byte < 8; byte++) {
      for (int bit = 0; bit < 8; bit++) {
        bool unread = bit == 7 || (byte == 0 && bit == 3);
        uint8_t flipped[8];
        memcpy(flipped, key, 8);
        flipped[byte] ^= (uint8_t)(1 << bit);
        OurEncrypt(flipped, block, out);
        SCOPED_TRACE(testing::Message()
                     << "key " << Hex(key, 8) << " byte " << byte << " bit " << bit);
        if (unread) {
          EXPECT_EQ(Hex(out, 8), Hex(base, 8));
        } else {
          EXPECT_NE(Hex(out, 8), Hex(base, 8));
        }
      }
    }
  }
}

/* Each set-up also replaces the schedule left by the one before, whichever
   direction that was. */
TEST(Des, DecryptUndoesEncrypt) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  for (int trial = 0; trial < 2000; trial++) {
    uint8_t key[8], block[8], cipher[8], out[8];
    SplitMixBlock(&random, key);
    SplitMixBlock(&random, block);
    OurEncrypt(key, block, cipher);
    OurDecrypt(key, cipher, out);
    ASSERT_EQ(Hex(out, 8), Hex(block, 8)) << "key " << Hex(key, 8);
    ASSERT_NE(Hex(cipher, 8), Hex(block, 8)) << "key " << Hex(key, 8);
  }
}

/* Runs of every length up to a few blocks and a long one, under both
   directions; the bytes just past the run must stay as they were. */
TEST(Des, CryptBlocksEqualsRepeatedCryptBlock) {
  RANDOM_WITH_TRACED_SEED(random, kSeedVariable);
  const int32_t COUNTS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 510, 511, 512};
  enum { MAX_BLOCKS = 512, GUARD = 8 };
  static uint8_t data[8 * MAX_BLOCKS + GUARD], byBlock[8 * MAX_BLOCKS + GUARD],
      byRun[8 * MAX_BLOCKS + GUARD];
  for (int32_t count : COUNTS) {
    for (int direction = 0; direction < 2; direction++) {
      SCOPED_TRACE(testing::Message() << "count " << count << " direction " << direction);
      uint8_t key[8];
      SplitMixBlock(&random, key);
      for (size_t i = 0; i < sizeof data; i += 8) SplitMixBlock(&random, data + i);
      memcpy(byBlock, data, sizeof data);
      memcpy(byRun, data, sizeof data);
      if (direction == 0)
        DesSetEncryptKey(key);
      else
        DesSetDecryptKey(key);
      for (int32_t block = 0; block < count; block++) DesCryptBlock(byBlock + 8 * block);
      DesCryptBlocks(byRun, count);
      EXPECT_EQ(memcmp(byRun, byBlock, sizeof byRun), 0);
      EXPECT_EQ(memcmp(byRun + 8 * count, data + 8 * count, sizeof data - 8 * count), 0);
      if (count > 0) {
        EXPECT_NE(memcmp(byRun, data, 8 * count), 0);
      }
    }
  }
}

}  // namespace
