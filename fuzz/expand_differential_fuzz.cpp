/* expand_differential_fuzz.cpp -- fuzz target: the expander's fast decoders against its item-by-item reference on any stream */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "compression/pack_stream.h"
#include "fuzz_pieces.h"

/* Input: one control byte, then the stream.
     bits 0-3  how the reader cuts the stream: 0 = as much as asked, 1-7 =
               pieces of 1, 2, 4 .. 64 bytes, 8-15 = pseudo-random pieces of
               1 to 16, 32 .. 2048 bytes
     bit 4     the first two bytes are replaced by a CMP_BINARY header of k
               4, 5 or 6 (from the second byte), so that most inputs reach
               the literal runs
     bit 5     the first request is answered in full
   Both expansions must give the same result, end code, output and writer
   calls: the decoders that take many items at once may differ from the
   one that takes each by itself in nothing but speed, and in how far
   ahead they read (so the reader's calls are not compared). Every request
   is for 2048 bytes at most. */

namespace {

struct Run : FuzzPieces {
  std::vector<uint8_t> output;
  std::vector<uint16_t> writes;
};

uint16_t PieceReader(uint8_t *buffer, uint16_t capacity, void *context) {
  if (capacity == 0 || capacity > 2048) abort();
  return TakeFuzzPiece(static_cast<Run *>(context), buffer, capacity);
}

void PieceWriter(const uint8_t *buffer, uint16_t count, void *context) {
  Run *r = static_cast<Run *>(context);
  r->writes.push_back(count);
  r->output.insert(r->output.end(), buffer, buffer + count);
}

/* Exactly the size the expander asks for, at an address of any alignment,
   filled with junk, since nothing may be left from an earlier call. */
uint16_t Expand(Run *run, uint8_t control, bool itemByItem, bool *ended) {
  const size_t shift = run->size & 7;
  uint8_t *block = static_cast<uint8_t *>(malloc(UNPACK_WORK_AREA_SIZE + shift));
  if (block == nullptr) abort();
  memset(block + shift, 0xA5 ^ control, UNPACK_WORK_AREA_SIZE);
  const uint16_t result =
      itemByItem ? ExpandStreamItemByItem(PieceReader, PieceWriter, run, block + shift, ended)
                 : ExpandStream(PieceReader, PieceWriter, run, block + shift, ended);
  free(block);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  std::vector<uint8_t> stream(data + 1, data + size);
  if ((control & 0x10) && stream.size() >= 2) {
    stream[1] = static_cast<uint8_t>(4 + stream[1] % 3);
    stream[0] = CMP_BINARY;
  }
  Run runs[2];
  bool ended[2];
  uint16_t results[2];
  for (int i = 0; i < 2; ++i) {
    StartFuzzPieces(&runs[i], stream.data(), stream.size(), control, (control & 0x20) != 0);
    results[i] = Expand(&runs[i], control, i == 1, &ended[i]);
  }
  if (results[0] != results[1] || ended[0] != ended[1]) abort();
  if (runs[0].output != runs[1].output || runs[0].writes != runs[1].writes) abort();
  return 0;
}
