/* chunk_read_ahead.cpp -- a container's chunks read and decrypted on a spare worker, ahead of the thread that takes them */
#include "compression/chunk_read_ahead.h"

#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "cipher/wipe.h"
#include "compression/worker_budget.h"
#include "container/file_access.h"

/* Chunks decrypted ahead, the one being taken from among them: a few
   absorb the uneven pace of an expander without holding much plain text
   in memory. */
#define AHEAD_CHUNKS 4

/* A decrypted chunk and the reader's outward fields right after it was
   read (or after the end or failure that read found). */
struct AheadChunk {
  uint8_t *bytes; /* CHUNK_DATA_MAX bytes */
  int32_t count;
  bool decrypted; /* DecryptNextChunk's answer */
  int16_t result;
  int16_t fileError;
  bool ended;
  int64_t consumed;
  int16_t fileCode; /* lastFileError after the reads */
  /* The most bytes the slot has held: what is wiped at the end, so that a
     small file does not pay for wiping the whole queue. */
  int32_t held;
};

struct ChunkQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::thread worker;
  /* The caller's reader: the worker's alone until it has ended. */
  ContainerReader *reader;
  /* What the taking side sees of the reader; its fields go back to the
     caller's reader at the end. */
  ContainerReader seen;
  uint8_t *storage;
  AheadChunk chunks[AHEAD_CHUNKS];
  /* Under lock: chunks[first] is the one being taken from (once holding),
     and ready chunks from first on are decrypted. */
  int first;
  int ready;
  bool holding;
  bool quit;
};

/* The worker: decrypts into the free chunks until the container ends or
   fails, or the taking side asks it to quit. No window and no Stop
   reach this thread; the other one sees Stop and asks it to quit. */
static void ReadChunksAhead(ChunkQueue *queue) {
  ContainerReader *reader = queue->reader;
  bool decrypted = true;
  while (decrypted) {
    int at;
    {
      std::unique_lock<std::mutex> hold(queue->lock);
      queue->changed.wait(hold, [queue] { return queue->quit || queue->ready < AHEAD_CHUNKS; });
      if (queue->quit) return;
      at = (queue->first + queue->ready) % AHEAD_CHUNKS;
    }
    /* The other side touches no chunk beyond the ready ones. */
    AheadChunk *chunk = &queue->chunks[at];
    decrypted = DecryptNextChunk(reader);
    chunk->decrypted = decrypted;
    chunk->count = decrypted ? reader->available : 0;
    memcpy(chunk->bytes, reader->buffer, (size_t)chunk->count);
    if (chunk->held < chunk->count) chunk->held = chunk->count;
    reader->offset = reader->available;
    chunk->result = reader->result;
    chunk->fileError = reader->fileError;
    chunk->ended = reader->ended;
    chunk->consumed = reader->consumed;
    chunk->fileCode = lastFileError;
    {
      std::lock_guard<std::mutex> hold(queue->lock);
      queue->ready++;
    }
    queue->changed.notify_one();
  }
}

/* Moves the taking side on to the next chunk, waiting for the worker if
   need be; DecryptNextChunk as seen from this side. The worker's last
   chunk is a false one with the reader failed or ended, after which
   TakeAheadBytes asks for no more, so the wait always ends. */
static bool TakeAheadChunk(ChunkQueue *queue) {
  AheadChunk *chunk;
  {
    std::unique_lock<std::mutex> hold(queue->lock);
    if (queue->holding) {
      queue->first = (queue->first + 1) % AHEAD_CHUNKS;
      queue->ready--;
      queue->changed.notify_one();
    }
    queue->changed.wait(hold, [queue] { return queue->ready > 0; });
    queue->holding = true;
    chunk = &queue->chunks[queue->first];
  }
  ContainerReader *seen = &queue->seen;
  seen->result = chunk->result;
  seen->fileError = chunk->fileError;
  seen->ended = chunk->ended;
  seen->consumed = chunk->consumed;
  seen->offset = 0;
  seen->available = chunk->count;
  lastFileError = chunk->fileCode;
  return chunk->decrypted;
}

uint32_t TakeAheadBytes(ChunkQueue *queue, uint8_t *buffer, uint32_t capacity) {
  ContainerReader *seen = &queue->seen;
  uint32_t done = 0;
  while (done < capacity && seen->result == READ_OK && !seen->ended) {
    if (seen->offset == seen->available && !TakeAheadChunk(queue)) break;
    uint32_t left = (uint32_t)(seen->available - seen->offset);
    uint32_t piece = capacity - done < left ? capacity - done : left;
    memcpy(buffer + done, queue->chunks[queue->first].bytes + seen->offset, piece);
    seen->offset += (int32_t)piece;
    done += piece;
  }
  return done;
}

static void FreeChunkQueue(ChunkQueue *queue) {
  if (queue->storage != nullptr) {
    /* Plain text of the user's file. */
    for (int i = 0; i < AHEAD_CHUNKS; i++)
      WipeSecret(queue->chunks[i].bytes, (size_t)queue->chunks[i].held);
    free(queue->storage);
  }
  delete queue;
}

ChunkQueue *StartReadingAhead(ContainerReader *container) {
  if (container->offset != container->available || TakeSpareWorkers(1) == 0) return nullptr;
  ChunkQueue *queue = new (std::nothrow) ChunkQueue();
  if (queue != nullptr) {
    queue->storage = (uint8_t *)malloc((size_t)AHEAD_CHUNKS * CHUNK_DATA_MAX);
    if (queue->storage == nullptr) {
      FreeChunkQueue(queue);
      queue = nullptr;
    }
  }
  if (queue != nullptr) {
    for (int i = 0; i < AHEAD_CHUNKS; i++) {
      queue->chunks[i].bytes = queue->storage + i * CHUNK_DATA_MAX;
      queue->chunks[i].held = 0;
    }
    queue->reader = container;
    queue->seen = *container;
    queue->first = 0;
    queue->ready = 0;
    queue->holding = false;
    queue->quit = false;
    /* The library reports a thread it cannot start by throwing; the
       expansion then goes on without one. */
    try {
      queue->worker = std::thread(ReadChunksAhead, queue);
    } catch (const std::system_error &) {
      FreeChunkQueue(queue);
      queue = nullptr;
    }
  }
  if (queue == nullptr) GiveBackWorkers(1);
  return queue;
}

void EndReadingAhead(ChunkQueue *queue) {
  {
    std::lock_guard<std::mutex> hold(queue->lock);
    queue->quit = true;
  }
  queue->changed.notify_one();
  queue->worker.join();
  GiveBackWorkers(1);
  ContainerReader *reader = queue->reader;
  reader->result = queue->seen.result;
  reader->fileError = queue->seen.fileError;
  reader->stopped = queue->seen.stopped;
  reader->ended = queue->seen.ended;
  reader->consumed = queue->seen.consumed;
  FreeChunkQueue(queue);
}

ContainerReader *ReadAheadView(ChunkQueue *queue) {
  return &queue->seen;
}
