/* pack_stream_fuzz.cpp -- fuzz target: expanding any bytes, and compress/expand round trips, in fuzzed pieces */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "compression/pack_stream.h"
#include "fuzz_pieces.h"

/* Input: one control byte, then the bytes.
     bits 0-3  how the readers cut their data: 0 = as much as asked, 1-7 =
               pieces of 1, 2, 4 .. 64 bytes, 8-15 = pseudo-random pieces of
               1 to 16, 32 .. 2048 bytes
     bit 4     literal mode of the round trip
     bits 5-6  its dictionary: 1024, 2048, 4096, 4096
     bit 7     the expander's first request is answered in full (else it is
               cut like the rest, which a short first piece makes bad data)
   The bytes are expanded as a stream; one input in 32 is also compressed
   and expanded again, which must give it back exactly. */

namespace {

struct Source : FuzzPieces {
  uint16_t maxCapacity;
};

/* Full pieces as they fill up, then one last call with the rest: a short
   piece followed by another call is a broken promise. */
struct Sink {
  std::vector<uint8_t> bytes;
  uint16_t piece;
  bool ended = false;
};

/* Reader and writer share the one context pointer the coder hands on. */
struct Pipe {
  Source *source;
  Sink *sink;
};

uint16_t PieceReader(uint8_t *buffer, uint16_t capacity, void *context) {
  Source *s = static_cast<Pipe *>(context)->source;
  if (capacity == 0 || capacity > s->maxCapacity) abort();
  return TakeFuzzPiece(s, buffer, capacity);
}

void PieceWriter(const uint8_t *buffer, uint16_t count, void *context) {
  Sink *s = static_cast<Pipe *>(context)->sink;
  if (count > s->piece || s->ended) abort();
  if (count < s->piece) s->ended = true;
  s->bytes.insert(s->bytes.end(), buffer, buffer + count);
}

Source MakeSource(const uint8_t *data, size_t size, uint8_t control, uint16_t maxCapacity,
                  bool firstInFull) {
  Source s;
  StartFuzzPieces(&s, data, size, control, firstInFull);
  s.maxCapacity = maxCapacity;
  return s;
}

/* Exactly the size the coder asks for, at an address of any alignment, so
   that the address checker sees the first byte past its end; filled with
   junk, since nothing may be left from an earlier call. */
struct WorkArea {
  explicit WorkArea(size_t size, size_t shift, uint8_t fill)
      : block(static_cast<uint8_t *>(malloc(size + shift))) {
    if (block == nullptr) abort();
    area = block + shift;
    memset(area, fill, size);
  }
  ~WorkArea() { free(block); }
  uint8_t *block;
  uint8_t *area;
};

uint16_t Expand(const uint8_t *data, size_t size, uint8_t control, bool firstInFull, Sink *sink) {
  Source source = MakeSource(data, size, control, 2048, firstInFull);
  Pipe pipe{&source, sink};
  WorkArea work(UNPACK_WORK_AREA_SIZE, size & 7, static_cast<uint8_t>(0xA5 ^ control));
  return UNPACK_STREAM(PieceReader, PieceWriter, &pipe, work.area);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  data += 1;
  size -= 1;

  Sink expanded;
  expanded.piece = 4096;
  uint16_t result = Expand(data, size, control, (control & 0x80) != 0, &expanded);
  if (result > PACK_ABORTED) abort();
  /* A header that is refused leaves nothing written. */
  if (result != PACK_OK && result != PACK_ABORTED && !expanded.bytes.empty()) abort();

  /* Compressing costs a hundred times what expanding does; one input in 32
     is enough to keep the compressor honest while the expander sees the
     most inputs. Length and control byte together pick it, so that every
     length has its turn. */
  if ((size + control) % 32 != 0) return 0;

  const uint16_t mode = (control >> 4) & 1;
  static const uint16_t kDictionaries[4] = {1024, 2048, 4096, 4096};
  const uint16_t dictionary = kDictionaries[(control >> 5) & 3];
  Source source = MakeSource(data, size, control, 4096, false);
  Sink packed;
  packed.piece = 2048;
  {
    WorkArea work(PACK_WORK_AREA_SIZE, (size >> 3) & 7, static_cast<uint8_t>(0x5A ^ control));
    Pipe pipe{&source, &packed};
    if (PACK_STREAM(PieceReader, PieceWriter, mode, dictionary, &pipe, work.area) != PACK_OK)
      abort();
  }
  if (source.at != size) abort();
  if (packed.bytes.size() < 4 || packed.bytes[0] != mode ||
      packed.bytes[1] != (dictionary == 1024   ? 4
                          : dictionary == 2048 ? 5
                                               : 6))
    abort();

  Sink back;
  back.piece = 4096;
  result = Expand(packed.bytes.data(), packed.bytes.size(), control, true, &back);
  /* Only the empty input makes a stream of 4 bytes, which the expander
     calls bad data. */
  if (result != (size == 0 ? PACK_BAD_DATA : PACK_OK)) abort();
  if (back.bytes.size() != size || (size > 0 && memcmp(back.bytes.data(), data, size) != 0))
    abort();
  return 0;
}
