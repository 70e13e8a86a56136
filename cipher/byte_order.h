/* byte_order.h -- explicit little- and big-endian loads and stores, written once */
#ifndef KOLV_CIPHER_BYTE_ORDER_H
#define KOLV_CIPHER_BYTE_ORDER_H

#include <stdint.h>
#include <string.h>

/* Every multi-byte integer in the program's files is little-endian; IDEA
   and DES take their words big-endian. The little loads go through memcpy
   on little-endian targets, where the compiler makes one unaligned load of
   them (the expander's bit reader and copies depend on that), and byte by byte
   elsewhere. */

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define KOLV_LITTLE_ENDIAN_TARGET 1
#endif

static inline uint16_t LoadLittle16(const uint8_t *p) {
  return (uint16_t)(p[0] | p[1] << 8);
}

static inline uint32_t LoadLittle32(const uint8_t *p) {
#ifdef KOLV_LITTLE_ENDIAN_TARGET
  uint32_t value;
  memcpy(&value, p, 4);
  return value;
#else
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
#endif
}

static inline uint64_t LoadLittle64(const uint8_t *p) {
#ifdef KOLV_LITTLE_ENDIAN_TARGET
  uint64_t value;
  memcpy(&value, p, 8);
  return value;
#else
  return (uint64_t)LoadLittle32(p) | (uint64_t)LoadLittle32(p + 4) << 32;
#endif
}

static inline void StoreLittle32(uint8_t *p, uint32_t value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
  p[2] = (uint8_t)(value >> 16);
  p[3] = (uint8_t)(value >> 24);
}

static inline void StoreLittle64(uint8_t *p, uint64_t value) {
#ifdef KOLV_LITTLE_ENDIAN_TARGET
  memcpy(p, &value, 8);
#else
  StoreLittle32(p, (uint32_t)value);
  StoreLittle32(p + 4, (uint32_t)(value >> 32));
#endif
}

static inline uint16_t LoadBig16(const uint8_t *p) {
  return (uint16_t)(p[0] << 8 | p[1]);
}

static inline void StoreBig16(uint8_t *p, uint16_t value) {
  p[0] = (uint8_t)(value >> 8);
  p[1] = (uint8_t)value;
}

static inline uint32_t LoadBig32(const uint8_t *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static inline void StoreBig32(uint8_t *p, uint32_t value) {
  p[0] = (uint8_t)(value >> 24);
  p[1] = (uint8_t)(value >> 16);
  p[2] = (uint8_t)(value >> 8);
  p[3] = (uint8_t)value;
}

#endif
