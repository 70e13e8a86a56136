/* parallel_pack.h -- one file compressed into one stream by several threads, segment by segment */
#ifndef KOLV_COMPRESSION_PARALLEL_PACK_H
#define KOLV_COMPRESSION_PARALLEL_PACK_H

#include <stdint.h>

#include "platform/file_system.h"

/* The file is cut into segments of this size (the last one shorter). Each
   thread compresses a segment with the bytes before it as its dictionary,
   and the segments' items are joined bit by bit in order between the
   header of the first and the end code after the last: the one stream
   that the serial coder would have written but for a few repetitions at
   the cuts, which the serial expander reads like any other. Larger
   segments lose less at the cuts; each worker holds one segment's output. */
#define PARALLEL_SEGMENT_SIZE 1048576

/* The result of PackFileInParallel when it did nothing at all (nothing read,
   nothing written): no thread was spare and none may come
   (SpareWorkersMayCome), the input is one segment or none, or there was no
   memory for the workers. The caller then compresses on
   its own thread. The coder never produces it. */
#define PACK_SERIAL_ONLY 9

/* Takes the next count bytes of the stream; false when it takes no more
   (its owner knows why), which ends the compression. */
typedef bool (*JoinedWriter)(const uint8_t *bytes, uint32_t count, void *context);
/* A dispatch point of the calling thread, a few milliseconds apart or
   closer: done is how many bytes of the source have been read so far, of
   all segments. True ends the compression (Stop). */
typedef bool (*PackDispatch)(int64_t done, void *context);

/* Turns count whole pieces of the stream in place into what sealedWriter
   takes, on any thread, pieces in any order: counts[i] bytes at
   pieces[i] + sealFront, sealBack bytes of room behind them. sizes[i]
   receives the size of piece i's result, which starts at its first byte.
   Pieces are handed over up to PARALLEL_SEAL_BATCH at a time, so that a
   sealer that gains from several at once (a cipher run side by side over
   independent chunks) gets them. */
typedef void (*PieceSealer)(uint8_t *const pieces[], const uint32_t counts[], uint32_t sizes[],
                            int count, void *context);
#define PARALLEL_SEAL_BATCH 16

struct ParallelPack {
  SystemFile source;       /* read only at offsets (SystemReadAt), from every thread */
  int64_t size;            /* the bytes to compress, from offset 0 */
  uint16_t literalMode;    /* CMP_BINARY or CMP_ASCII */
  uint16_t dictionarySize; /* 1024, 2048 or 4096 */
  int64_t segmentSize;     /* PARALLEL_SEGMENT_SIZE; tests take smaller ones */
  JoinedWriter writer;     /* called on the calling thread only, in stream order */
  PackDispatch dispatch;   /* likewise */
  void *context;           /* for writer and dispatch */
  void *workArea;          /* PACK_WORK_AREA_SIZE bytes, for the calling thread's segments */
  /* May be null. When set, every whole PARALLEL_JOIN_PIECE of the stream
     is sealed by whichever thread is free (the workers between their
     segments first) and handed, sealed and in stream order, to
     sealedWriter on the calling thread instead of to writer; writer gets
     the last piece when it is not whole, after all the sealed ones. */
  PieceSealer sealer;
  JoinedWriter sealedWriter;
  uint32_t sealFront, sealBack;
};

/* The stream goes to writer, or to the sealer, in pieces of this size (all
   but the last). */
#define PARALLEL_JOIN_PIECE 32768

/* Compresses the source as PACK_STREAM would, on the calling thread and as
   many more as TakeSpareWorkers gives, at the start and, between the
   calling thread's segments, as threads become spare (all of them are
   ended and given back before it returns). The calling thread compresses segments
   too while it has fewer than six workers (with more, joining, writing and
   waking them is work enough); at its dispatch points it joins finished
   segments and puts them out.
   Results: PACK_SERIAL_ONLY as said; PACK_BAD_DICTIONARY or PACK_BAD_MODE
   before anything else; 100 + the DOS code when a read fails (a file
   shorter than size fails with 30, read fault, since a segment cannot end
   early); PACK_ABORTED when dispatch ended it; otherwise PACK_OK, also
   when the writer refused bytes. Only with PACK_OK and a writer that took
   everything is the stream whole; after any other ending the writer has
   had the stream up to some segment's end (the header at least), without
   the rest and without the end code. Every buffer that held plain
   text or its compressed form is wiped. */
uint16_t PackFileInParallel(const ParallelPack *job);

#endif
