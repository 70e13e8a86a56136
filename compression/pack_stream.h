/* pack_stream.h -- the coder of the compressed stream: compress, expand, result texts */
#ifndef KOLV_COMPRESSION_PACK_STREAM_H
#define KOLV_COMPRESSION_PACK_STREAM_H

#include <stdint.h>

/* The stream: byte 0 the literal mode, byte 1 the dictionary code k (4, 5
   or 6 for 1024, 2048 or 4096 bytes), then items packed from the least
   significant bit of each byte: literals, repetitions of 2 to 518 bytes
   and the end code. */

/* Literal modes, header byte 0. */
#define CMP_BINARY 0
#define CMP_ASCII 1

/* Result codes; PACK_ERROR_TEXT gives their texts. */
#define PACK_OK 0
#define PACK_BAD_DICTIONARY 1
#define PACK_BAD_MODE 2
#define PACK_BAD_DATA 3
#define PACK_ABORTED 4
#define PACK_NO_MEMORY 5
#define PACK_MEMORY_ERROR 6

/* The work areas our coder needs; any address will do, the coder aligns
   its state inside. Nothing else is allocated. */
#define PACK_WORK_AREA_SIZE 36288
#define UNPACK_WORK_AREA_SIZE 13144

/* Puts up to capacity bytes into buffer and returns how many; 0 = the input
   is exhausted (a shorter answer is not the end). */
typedef uint16_t (*PackReader)(uint8_t *buffer, uint16_t capacity, void *context);
/* Takes count bytes from buffer; its result is not looked at. */
typedef void (*PackWriter)(const uint8_t *buffer, uint16_t count, void *context);

/* Compresses everything the reader gives (requests of 4096 bytes) into one
   stream for the writer (pieces of 2048 bytes, then the rest, possibly
   none, in one last call). literalMode CMP_BINARY or CMP_ASCII;
   dictionarySize 1024, 2048 or 4096, else PACK_BAD_DICTIONARY (tested
   first) or PACK_BAD_MODE before anything is read or written. workArea:
   PACK_WORK_AREA_SIZE bytes. */
uint16_t PACK_STREAM(PackReader reader, PackWriter writer, uint16_t literalMode,
                     uint16_t dictionarySize, void *context, void *workArea);

/* One segment of a stream that several threads compress: the items of
   everything the reader gives, as PACK_STREAM would write them after the
   dictionaryLength bytes of dictionary (the input just before the
   segment; only the last dictionarySize of them are looked at), which is
   then the reach of the first repetitions. No header and no end code: the
   first item starts at bit 0 of the first byte, and the last byte is
   filled up with 0 bits. *bitCount is the exact number of bits of the
   items, so that the next segment can be joined at the bit where this one
   ends. Same checks, results, requests and pieces as PACK_STREAM. A
   segment of no input is 0 bits and one writer call of 0 bytes. */
uint16_t PackSegment(PackReader reader, PackWriter writer, uint16_t literalMode,
                     uint16_t dictionarySize, const uint8_t *dictionary, uint16_t dictionaryLength,
                     void *context, void *workArea, uint64_t *bitCount);

/* The most bytes PackSegment writes for length bytes of input in
   literalMode (CMP_BINARY or CMP_ASCII): no item takes more bits per byte
   than the mode's longest literal. */
uint64_t PackSegmentBound(uint64_t length, uint16_t literalMode);

/* Expands one stream (reader requests of 2048 bytes; writer pieces of 4096
   bytes, then the rest, possibly none, in one last call). Results:
   PACK_BAD_DATA when the whole input is 4 bytes or fewer, PACK_BAD_DICTIONARY
   or PACK_BAD_MODE for a bad header (nothing written then), PACK_ABORTED
   when the input ends inside a distance, PACK_OK otherwise. A field is taken
   only when at least 8 more bits of input follow it; bytes after the end
   code are not read. workArea: UNPACK_WORK_AREA_SIZE bytes. */
uint16_t UNPACK_STREAM(PackReader reader, PackWriter writer, void *context, void *workArea);

/* UNPACK_STREAM that also tells whether the stream ended with its end
   code (*endCodeSeen true) rather than with its input. A stream cut after
   an item reads as PACK_OK, so only the end code proves that an expansion
   is whole. endCodeSeen may be null. */
uint16_t ExpandStream(PackReader reader, PackWriter writer, void *context, void *workArea,
                      bool *endCodeSeen);

/* ExpandStream that decodes every item by itself, as the format reads,
   without the decoders that take many items at once. Same results, same
   output, same reader and writer calls: the reference those decoders are
   checked against (tests and fuzzing); slower, and not for real use. */
uint16_t ExpandStreamItemByItem(PackReader reader, PackWriter writer, void *context, void *workArea,
                                bool *endCodeSeen);

/* Stores the text of code in text, cut to size bytes with its terminating
   zero ("Unknown error code." for a code without one). Returns 0, storing
   nothing, when text is null or size is not positive; nonzero otherwise. */
int16_t PACK_ERROR_TEXT(int16_t code, char *text, int16_t size);

#endif
