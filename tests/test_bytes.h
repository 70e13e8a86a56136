/* test_bytes.h -- byte fixtures for tests: hex, replayable random draws, hand-made containers */
#ifndef KOLV_TESTS_TEST_BYTES_H
#define KOLV_TESTS_TEST_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "container/encrypted_file.h"

/* The n bytes as 2n upper-case hex digits with nothing between them. */
std::string Hex(const uint8_t *bytes, size_t n);
/* Reads the 2n hex digits at text (either case) into bytes[0..n). */
void FromHex(const char *text, uint8_t *bytes, size_t n);
/* Up to the first 48 bytes as upper-case hex pairs apart by blanks, then
   " ... (N bytes)" when there are more: a value for a failure message. */
std::string HexPreview(const std::string &bytes);

/* RandomTestBytes(n, seed) as a vector. */
std::vector<uint8_t> RandomTestVector(size_t n, uint32_t seed);

/* A splitmix64 stream (S. Vigna's): state is the seed, and each draw
   advances it; the same state gives the same draws on every system. */
struct SplitMix64 {
  uint64_t state;
};
uint64_t NextSplitMix64(SplitMix64 *random);
/* Eight bytes from one draw, its least significant byte first. */
void SplitMixBlock(SplitMix64 *random, uint8_t bytes[8]);
/* n bytes from n draws, bits 24 to 31 of each. */
void SplitMixBytes(SplitMix64 *random, uint8_t *bytes, size_t n);

/* A random test's seed: the number in the environment variable named,
   else one from the clock; printed as "[   seed   ] NAME=<seed>" so that
   a failing run can be replayed. */
uint64_t ReplayableTestSeed(const char *variable);
/* Inside a GoogleTest test: declares the SplitMix64 `name` from
   ReplayableTestSeed(variable) and names its seed in every failure below. */
#define RANDOM_WITH_TRACED_SEED(name, variable)                        \
  const uint64_t name##Seed = ReplayableTestSeed(variable);            \
  SCOPED_TRACE(testing::Message() << (variable) << "=" << name##Seed); \
  SplitMix64 name = {name##Seed}

/* A container laid out by hand, not by the writer: magic fitted to
   CONTAINER_MAGIC_SIZE with blanks, the stored name, then plain in chunks
   of the plain sizes of chunkSizes in turn (not all 0), each encrypted
   with zero filler; chunk number `damaged` (from 0; -1 none) gets one
   encrypted bit flipped. Empty plain gives the header alone. */
std::string HandMadeContainer(const std::string &magic, const std::string &name,
                              const std::string &plain, const char *password, uint16_t cipher,
                              const std::vector<size_t> &chunkSizes = {CHUNK_PLAIN_MAX},
                              int damaged = -1);

#endif
