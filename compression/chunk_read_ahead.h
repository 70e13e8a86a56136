/* chunk_read_ahead.h -- a container's chunks read and decrypted on a spare worker, ahead of the thread that takes them */
#ifndef KOLV_COMPRESSION_CHUNK_READ_AHEAD_H
#define KOLV_COMPRESSION_CHUNK_READ_AHEAD_H

#include <stdint.h>

#include "container/encrypted_file.h"

/* A worker thread reads and decrypts the chunks of an open container into a
   small queue (a few chunks, wiped and freed at the end) while the thread
   that started it takes their bytes, so that decryption and expansion run
   side by side. The taking side sees, chunk by chunk, the same bytes and
   the same reader fields (result, fileError, ended, consumed, and
   lastFileError after each chunk's reads) as if it had read the chunks
   itself: the worker's reading beyond them never shows. The worker has no
   window and no Stop of its own; Stop is the taking side's, which marks
   its view stopped and failed and ends the worker. */
struct ChunkQueue;

/* Starts the worker when the reader is at a chunk boundary (a fresh one
   is) and TakeSpareWorkers gives a thread. Returns null otherwise, or when
   the queue or the thread cannot be had (the thread is then given back):
   the caller reads the chunks itself, as the program always does. From a
   non-null return until EndReadingAhead, container belongs to the worker:
   the caller touches none of its fields, only the view. */
ChunkQueue *StartReadingAhead(ContainerReader *container);

/* The reader as the taking side sees it. Its fields are the caller's to
   read, and to mark (stopped, result) when Stop is seen; its buffer is not
   to be used. */
ContainerReader *ReadAheadView(ChunkQueue *queue);

/* TakeContainerBytes over the decrypted chunks, with the view in place of
   the reader: the same bytes, the same answers. Waits for the worker when
   it is behind. */
uint32_t TakeAheadBytes(ChunkQueue *queue, uint8_t *buffer, uint32_t capacity);

/* Ends the worker (it stops after the chunk it decrypts, if any), gives its
   thread back to the budget, puts the view's result, fileError, stopped,
   ended and consumed into the caller's reader, and frees the queue. The
   reader has then no bytes left to take; where its file stands is
   unspecified. */
void EndReadingAhead(ChunkQueue *queue);

#endif
