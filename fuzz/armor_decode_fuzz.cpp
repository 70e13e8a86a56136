/* armor_decode_fuzz.cpp -- fuzz target: decoding any text as mail or stored text, and round trips */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "armor/armor.h"

/* Input: one control byte, then the text (cut at its first NUL, as a mail
   text read from a window would be).
     bit 0     markers: 0 = the framing lines with length 20, 1 = "=" and
               "-" with length 1
     bits 1-7  the destination is the text's length plus one less this many
               bytes (0 is the room the decoder is promised to need)
   The destination is an exactly sized allocation, so a write past it is
   the address checker's to see. The decoder must never read past the NUL,
   must give the same result in the promised room as in twice as much, and
   what it decodes must armor and decode back to the same bytes. */

namespace {

struct Result {
  bool ok;
  size_t start;
  uint16_t count;
  std::vector<uint8_t> dest;
};

Result Decode(const char *begin, const char *end, uint16_t m, const char *text, size_t capacity) {
  Result r;
  r.dest.assign(capacity, 0);
  uint8_t *start = nullptr;
  r.count = 0;
  r.ok = ArmorDecode(begin, end, m, text, r.dest.data(), capacity, &start, &r.count);
  r.start = r.ok ? (size_t)(start - r.dest.data()) : 0;
  if (r.ok) {
    if (r.start > capacity || r.count > capacity - r.start) abort();
    const uint8_t *tail = r.dest.data() + r.start + r.count;
    if (memchr(tail, 0, capacity - r.start - r.count) == nullptr) abort();
    /* The text in front of the block is the source's own. */
    if (memcmp(r.dest.data(), text, r.start) != 0) abort();
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool stored = data[0] & 1;
  const size_t shortBy = data[0] >> 1;
  data++;
  size--;
  if (size > 1 << 17) size = 1 << 17;

  /* An exactly sized copy ending in the NUL: reading past it is caught. */
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const size_t length = strlen(text.data());

  const char *begin = stored ? "=" : ARMOR_BEGIN_LINE;
  const char *end = stored ? "-" : ARMOR_END_LINE;
  const uint16_t m = stored ? 1 : ARMOR_MARKER_LENGTH;

  Result promised = Decode(begin, end, m, text.data(), length + 1);
  Result roomy = Decode(begin, end, m, text.data(), 2 * length + 8);
  if (promised.ok != roomy.ok) abort();
  if (promised.ok) {
    if (promised.start != roomy.start || promised.count != roomy.count) abort();
    size_t used = promised.start + promised.count + 1 +
                  strlen((const char *)promised.dest.data() + promised.start + promised.count);
    if (memcmp(promised.dest.data(), roomy.dest.data(), used) != 0) abort();
  }
  if (shortBy > 0 && shortBy <= length + 1) {
    /* Less room: never a write past it (the allocation is exact), and
       success only with the same bytes. */
    Result tight = Decode(begin, end, m, text.data(), length + 1 - shortBy);
    if (tight.ok && (!promised.ok || tight.count != promised.count ||
                     memcmp(tight.dest.data() + tight.start, promised.dest.data() + promised.start,
                            tight.count) != 0))
      abort();
  }

  /* What was decoded armors and decodes back to itself. */
  if (promised.ok && promised.count <= ARMOR_COUNT_MAX) {
    const uint8_t *bytes = promised.dest.data() + promised.start;
    std::vector<char> block(ArmorEncodedSize(promised.count));
    if (!ArmorEncode(bytes, promised.count, block.data(), block.size())) abort();
    Result again =
        Decode(ARMOR_BEGIN_LINE, ARMOR_END_LINE, ARMOR_MARKER_LENGTH, block.data(), block.size());
    if (!again.ok || again.start != 0 || again.count != promised.count ||
        memcmp(again.dest.data(), bytes, promised.count) != 0)
      abort();
  }
  return 0;
}
