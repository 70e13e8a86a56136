/* bit_strings.h -- streams as strings of '0' and '1', for joining segments in tests */
#ifndef KOLV_TESTS_COMPRESSION_BIT_STRINGS_H
#define KOLV_TESTS_COMPRESSION_BIT_STRINGS_H

#include <stdint.h>

#include <string>

/* The first count bits of bytes, first bit lowest. */
inline std::string BitsOf(const std::string &bytes, uint64_t count) {
  std::string bits;
  for (uint64_t i = 0; i < count; i++) bits += ((uint8_t)bytes[i / 8] >> (i % 8)) & 1 ? '1' : '0';
  return bits;
}

/* The bytes of bits, the last one filled up with 0 bits. */
inline std::string BytesOfBits(const std::string &bits) {
  std::string bytes((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i] == '1') bytes[i / 8] = (char)((uint8_t)bytes[i / 8] | 1 << (i % 8));
  return bytes;
}

#endif
