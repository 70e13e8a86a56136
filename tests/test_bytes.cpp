/* test_bytes.cpp -- byte fixtures for tests: hex, replayable random draws, hand-made containers */
#include "test_bytes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "cipher/buffer_crypt.h"
#include "cipher/byte_order.h"
#include "test_files.h"

static const char hexDigits[] = "0123456789ABCDEF";

std::string Hex(const uint8_t *bytes, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; i++) {
    text += hexDigits[bytes[i] >> 4];
    text += hexDigits[bytes[i] & 15];
  }
  return text;
}

void FromHex(const char *text, uint8_t *bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    bytes[i] = (uint8_t)strtoul(pair, nullptr, 16);
  }
}

std::string HexPreview(const std::string &bytes) {
  const size_t shown = 48;
  std::string text;
  for (size_t i = 0; i < bytes.size() && i < shown; i++) {
    if (i > 0) text += ' ';
    text += hexDigits[(uint8_t)bytes[i] >> 4];
    text += hexDigits[(uint8_t)bytes[i] & 15];
  }
  if (bytes.size() > shown) text += " ... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

std::vector<uint8_t> RandomTestVector(size_t n, uint32_t seed) {
  const std::string bytes = RandomTestBytes(n, seed);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint64_t NextSplitMix64(SplitMix64 *random) {
  uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void SplitMixBlock(SplitMix64 *random, uint8_t bytes[8]) {
  StoreLittle64(bytes, NextSplitMix64(random));
}

void SplitMixBytes(SplitMix64 *random, uint8_t *bytes, size_t n) {
  for (size_t i = 0; i < n; i++) bytes[i] = (uint8_t)(NextSplitMix64(random) >> 24);
}

uint64_t ReplayableTestSeed(const char *variable) {
  const char *fixed = getenv(variable);
  uint64_t seed =
      fixed ? strtoull(fixed, nullptr, 10) : ((uint64_t)time(nullptr) << 20) ^ (uint64_t)clock();
  printf("[   seed   ] %s=%s\n", variable, std::to_string(seed).c_str());
  return seed;
}

std::string HandMadeContainer(const std::string &magic, const std::string &name,
                              const std::string &plain, const char *password, uint16_t cipher,
                              const std::vector<size_t> &chunkSizes, int damaged) {
  std::string out = magic;
  out.resize(CONTAINER_MAGIC_SIZE, ' ');
  out.push_back((char)name.size());
  out += name;
  size_t at = 0;
  for (size_t i = 0; at < plain.size(); i++) {
    size_t n = std::min(chunkSizes[i % chunkSizes.size()], plain.size() - at);
    int32_t len = (int32_t)(8 * (n / 8) + 16);
    std::vector<uint8_t> data(len, 0);
    memcpy(data.data(), plain.data() + at, n);
    EncryptBuffer(data.data(), len, password, cipher);
    if ((int)i == damaged) data[len / 2 - 4] ^= 0x10;
    uint8_t fields[5];
    StoreLittle32(fields, (uint32_t)len);
    fields[4] = (uint8_t)(len - n);
    out.append((const char *)fields, 5);
    out.append((const char *)data.data(), len);
    at += n;
  }
  return out;
}
