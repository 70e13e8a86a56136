/* armor.cpp -- the armored message block: base64 lines between a begin and an end line */
#include "armor/armor.h"

#include <string.h>

static constexpr char alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static_assert(sizeof ARMOR_BEGIN_LINE - 1 == 69, "begin line");
static_assert(sizeof ARMOR_END_LINE - 1 == 69, "end line");
static_assert(ARMOR_FRAMING_SIZE == 2 * (69 + 2), "framing lines with CR LF");

/* The decoding table: the value of each 7-bit alphabet character, and
   INVALID for every other 7-bit character ("=" and NUL among them). Bytes of
   128 and above never reach it. */
#define INVALID 128
struct DecodeTable {
  uint8_t value[128];
};
static constexpr DecodeTable MakeDecodeTable() {
  DecodeTable table = {};
  for (int c = 0; c < 128; c++) table.value[c] = INVALID;
  for (int v = 0; v < 64; v++) table.value[(uint8_t)alphabet[v]] = (uint8_t)v;
  return table;
}
static constexpr DecodeTable decodeTable = MakeDecodeTable();

/* The value of c, or INVALID. */
static uint8_t Sextet(char c) {
  uint8_t u = (uint8_t)c;
  return u < 128 ? decodeTable.value[u] : INVALID;
}

/* Four characters per group of up to three bytes, and a CR LF for every
   48th byte consumed, even when the group holding it is the last. */
static size_t BodyCharacters(int32_t count) {
  return 4 * (((size_t)count + 2) / 3) + 2 * ((size_t)count / 48);
}

size_t Base64LinesSize(int32_t count) {
  if (count < 0 || count > ARMOR_COUNT_MAX) return 0;
  return BodyCharacters(count) + 2 + 1;
}

size_t ArmorEncodedSize(int32_t count) {
  size_t body = Base64LinesSize(count);
  return body == 0 ? 0 : ARMOR_FRAMING_SIZE + body;
}

bool Base64EncodeLines(const uint8_t *data, int32_t count, char **cursor, size_t room) {
  size_t needed = Base64LinesSize(count);
  if (needed == 0 || room < needed) return false;

  char *out = *cursor;
  int32_t remaining = count;
  int32_t consumed = 0;
  while (remaining > 0) {
    uint8_t b[3] = {0, 0, 0};
    int g = 0;
    bool breakLine = false;
    while (g < 3 && remaining > 0) {
      b[g++] = *data++;
      remaining--;
      consumed++;
      if (consumed % 48 == 0) breakLine = true;
    }
    /* The break belongs in front of the group that took the 48th byte. */
    if (breakLine) {
      *out++ = '\r';
      *out++ = '\n';
    }
    *out++ = alphabet[b[0] >> 2];
    *out++ = alphabet[((b[0] & 3) << 4) | (b[1] >> 4)];
    if (g == 1) {
      *out++ = '=';
      *out++ = '=';
    } else {
      *out++ = alphabet[((b[1] & 15) << 2) | (b[2] >> 6)];
      *out++ = g == 2 ? '=' : alphabet[b[2] & 63];
    }
  }
  *out++ = '\r';
  *out++ = '\n';
  *out = '\0';
  *cursor = out;
  return true;
}

/* Appends text and CR LF at out; returns the position behind them. */
static char *PutLine(char *out, const char *text) {
  size_t n = strlen(text);
  memcpy(out, text, n);
  out += n;
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

bool ArmorEncode(const uint8_t *data, int32_t count, char *dest, size_t capacity) {
  size_t needed = ArmorEncodedSize(count);
  if (needed == 0 || capacity < needed) return false;
  char *out = PutLine(dest, ARMOR_BEGIN_LINE);
  /* Room was checked for the whole block, so this cannot fail. */
  Base64EncodeLines(data, count, &out, capacity - (size_t)(out - dest));
  *PutLine(out, ARMOR_END_LINE) = '\0';
  return true;
}

/* Whether marker matches at text (see armor.h). Stops at the first
   difference, so it never reads text past its NUL nor marker past its. */
static bool MarkerAt(const char *text, const char *marker, uint16_t m) {
  for (uint16_t i = 0; i < m; i++) {
    if (text[i] != marker[i]) return false;
    if (marker[i] == '\0') return true;
  }
  return true;
}

/* Whether text begins with the NUL-terminated word; stops at the first
   difference like MarkerAt. */
static bool StartsWith(const char *text, const char *word) {
  for (; *word != '\0'; text++, word++)
    if (*text != *word) return false;
  return true;
}

/* Passes over what mail programs put between two characters of a body. */
static const char *SkipBreaks(const char *p) {
  while (*p == '\r' || *p == '\n' || *p == '>') p++;
  return p;
}

bool ArmorDecode(const char *beginMarker, const char *endMarker, uint16_t m, const char *source,
                 uint8_t *dest, size_t capacity, uint8_t **dataStart, uint16_t *count) {
  const char *p = source;
  uint8_t *out = dest;
  uint8_t *const end = dest + capacity;

  /* The text in front of the block. */
  while (*p != '\0' && !MarkerAt(p, beginMarker, m)) {
    if (out == end) return false;
    *out++ = (uint8_t)*p++;
  }
  uint8_t *const start = out;

  /* The rest of the begin marker's line is no part of the body. */
  if (*p != '\0') {
    while (*p != '\0' && *p != '\n') p++;
    p = SkipBreaks(p);
  }

  /* Each pass decodes one group of four characters. On entry p is on the
     group's first character, never on a CR, LF or ">"; out - start equals
     total, the bytes decoded so far. */
  uint32_t total = 0;
  while (*p != '\0' && !MarkerAt(p, endMarker, m)) {
    uint8_t p1 = Sextet(*p);
    if (p1 == INVALID) return false;
    p = SkipBreaks(p + 1);
    uint8_t p2 = Sextet(*p);
    if (p2 == INVALID) return false;
    p = SkipBreaks(p + 1);

    uint8_t p3, p4;
    int carried;
    if (*p == '=') {
      /* One byte: p2's low four bits are spare. */
      if ((p2 & 15) != 0) return false;
      if (p[1] == '=')
        p += 2;
      else if (StartsWith(p + 1, "3D=3D"))
        p += 6;
      else
        return false;
      p3 = p4 = 0;
      carried = 1;
    } else {
      p3 = Sextet(*p);
      if (p3 == INVALID) return false;
      p = SkipBreaks(p + 1);
      if (*p == '=') {
        /* Two bytes: p3's low two bits are spare. */
        if ((p3 & 3) != 0) return false;
        p += StartsWith(p + 1, "3D") ? 3 : 1;
        p4 = 0;
        carried = 2;
      } else {
        p4 = Sextet(*p);
        if (p4 == INVALID) return false;
        p++;
        carried = 3;
      }
    }
    p = SkipBreaks(p);

    if (end - out < 3) return false;
    out[0] = (uint8_t)((p1 << 2) | (p2 >> 4));
    out[1] = (uint8_t)((p2 << 4) | (p3 >> 2));
    out[2] = (uint8_t)((p3 << 6) | p4);
    out += carried;
    total += (uint32_t)carried;
    if (total > 0xFFFF) return false;
  }

  /* The end marker's line is dropped with the body. */
  if (*p != '\0') {
    while (*p != '\0' && *p != '\n') p++;
    if (*p == '\n') p++;
  }

  /* The text behind the block, with its NUL. */
  for (;;) {
    if (out == end) return false;
    *out++ = (uint8_t)*p;
    if (*p == '\0') break;
    p++;
  }

  *dataStart = start;
  *count = (uint16_t)total;
  return true;
}
