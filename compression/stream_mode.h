/* stream_mode.h -- the literal mode and dictionary size of a stream, chosen from a sample of its input */
#ifndef KOLV_COMPRESSION_STREAM_MODE_H
#define KOLV_COMPRESSION_STREAM_MODE_H

#include <stdint.h>

/* The most that the choice looks at; of a longer sample only the first
   STREAM_MODE_SAMPLE_SIZE - 1 bytes are. */
#define STREAM_MODE_SAMPLE_SIZE 65536

/* The sample of an input of more than twice STREAM_MODE_SAMPLE_SIZE is
   this many pieces of equal length spread evenly over it: the start of a
   file is often unlike the rest of it (the tables at the head of an
   executable, a header before the data). A smaller input is sampled by
   its first half, but never by fewer than STREAM_MODE_SMALLEST_SAMPLE
   bytes (all of it when it is no longer). */
#define STREAM_MODE_SAMPLE_PIECES 4
#define STREAM_MODE_SMALLEST_SAMPLE 4608

/* Where piece `piece` (0 .. STREAM_MODE_SAMPLE_PIECES - 1) of the sample of
   an input of `size` bytes starts and how long it is; the pieces that a
   small input's sample does not use are empty. The pieces put end to end,
   at most STREAM_MODE_SAMPLE_SIZE bytes, are the sample. */
void StreamModeSamplePiece(int64_t size, int piece, int64_t *offset, int32_t *length);

/* What PACK_STREAM is given: CMP_BINARY or CMP_ASCII, and 1024, 2048 or
   4096. */
struct StreamMode {
  uint16_t literalMode;
  uint16_t dictionarySize;
};

/* The mode and dictionary whose stream of sample (length bytes, of which
   at most STREAM_MODE_SAMPLE_SIZE - 1 are looked at) an estimate finds
   shortest. The estimate is a greedy parse that prices each item in all
   six modes at once, at about half the cost of compressing the sample. fallbackMode with the 4096-byte dictionary wins every tie, and
   is the answer for an empty sample: an empty input keeps the four-byte
   stream that readers know as an empty file. Every expander reads every
   mode, so the choice never matters to a reader, only to the size. */
StreamMode ChooseStreamMode(const uint8_t *sample, int32_t length, uint16_t fallbackMode);

#endif
