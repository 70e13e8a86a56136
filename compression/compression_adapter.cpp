/* compression_adapter.cpp -- block and file compression through the coder, its work buffer and progress */
#include "compression/compression_adapter.h"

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

thread_local int32_t blockBytesWritten = 0;
thread_local HWND compressionProgressWindow = 0;
thread_local ProgressRecord compressionProgress = {0, 0};

/* The one work buffer. workFailed tells a failed allocation (PACK_NO_MEMORY)
   from none at all (PACK_MEMORY_ERROR), since callers do not test
   AllocWorkBuffer and learn of its failure only from the operations. */
static thread_local HGLOBAL workHandle = 0;
static thread_local void *workArea = nullptr;
static thread_local uint16_t workSize = 0;
static thread_local bool workFailed = false;

/* State of the one operation in progress. */
static thread_local int64_t inputDone;
static thread_local int64_t inputTotal;
static thread_local const uint8_t *sourcePosition;
static thread_local uint8_t *destinationPosition;
static thread_local int32_t destinationRoom;
static thread_local bool destinationFull;
static thread_local FileHandle sourceFile;
static thread_local FileHandle destinationFile;
static thread_local ContainerWriter *containerOut;
static thread_local ContainerReader *containerIn;
/* Stop seen at a dispatch point of a stream operation. */
static thread_local bool streamStopped;
/* What the expander was given: the first bytes and their count, to know
   the stream of an empty file. */
static thread_local uint8_t streamStart[5];
static thread_local int64_t streamGiven;
/* 100 + DOS code of the first failed read or write, 0 while none failed. */
static thread_local uint16_t fileFailure;

static_assert(COMPRESS_WORK_AREA_SIZE >= PACK_WORK_AREA_SIZE, "the packer's work area");
static_assert(EXPAND_WORK_AREA_SIZE >= UNPACK_WORK_AREA_SIZE, "the expander's work area");

bool AllocWorkBuffer(uint16_t size) {
  FreeWorkBuffer();
  workHandle = GlobalAlloc(GMEM_MOVEABLE, size);
  if (workHandle != 0) workArea = GlobalLock(workHandle);
  /* A movable block of 0 bytes is a handle without memory: it locks to
     null, which is as useless to the coder as no handle. */
  if (workArea == nullptr) {
    if (workHandle != 0) GlobalFree(workHandle);
    workHandle = 0;
    workFailed = true;
    return false;
  }
  workSize = size;
  return true;
}

void FreeWorkBuffer(void) {
  if (workHandle != 0) {
    GlobalUnlock(workHandle);
    GlobalFree(workHandle);
  }
  workHandle = 0;
  workArea = nullptr;
  workSize = 0;
  workFailed = false;
}

/* 0 when the work buffer serves an operation that needs `needed` bytes;
   a coder with too small an area would run past its end. */
static uint16_t WorkBufferProblem(uint32_t needed) {
  if (workArea == nullptr) return workFailed ? PACK_NO_MEMORY : PACK_MEMORY_ERROR;
  if (workSize < needed) return PACK_MEMORY_ERROR;
  return PACK_OK;
}

static void ReportProgress(void) {
  FillProgressRecord(&compressionProgress, inputDone, inputTotal);
  if (compressionProgressWindow != 0)
    SendProgressMessage(compressionProgressWindow, &compressionProgress);
}

static uint16_t BlockReader(uint8_t *buffer, uint16_t capacity, void *) {
  int64_t left = inputTotal - inputDone;
  uint16_t count = left < (int32_t)capacity ? (uint16_t)(left > 0 ? left : 0) : capacity;
  memcpy(buffer, sourcePosition, count);
  sourcePosition += count;
  inputDone += count;
  ReportProgress();
  return count;
}

/* The coder ignores the writer's answer, so a block that is full only
   stops storing and remembers it; the operation's result says so. */
static void BlockWriter(const uint8_t *buffer, uint16_t count, void *) {
  int32_t stored = count <= destinationRoom ? count : destinationRoom;
  if (stored < count) destinationFull = true;
  memcpy(destinationPosition, buffer, (size_t)stored);
  destinationPosition += stored;
  destinationRoom -= stored;
  blockBytesWritten += stored;
}

static void StartBlock(const uint8_t *source, int32_t length, uint8_t *destination,
                       int32_t capacity) {
  blockBytesWritten = 0;
  inputDone = 0;
  inputTotal = length;
  sourcePosition = source;
  destinationPosition = destination;
  destinationRoom = capacity > 0 ? capacity : 0;
  destinationFull = false;
}

uint16_t CompressBlock(const uint8_t *source, int32_t length, uint8_t *destination,
                       int32_t capacity) {
  blockBytesWritten = 0;
  if (uint16_t problem = WorkBufferProblem(PACK_WORK_AREA_SIZE)) return problem;
  StartBlock(source, length, destination, capacity);
  uint16_t result =
      PACK_STREAM(BlockReader, BlockWriter, CMP_ASCII, 4096, nullptr, workArea);
  if (result == PACK_OK && destinationFull) return COMPRESSION_BLOCK_FULL;
  return result;
}

uint16_t ExpandBlock(const uint8_t *source, uint16_t length, uint8_t *destination,
                     int32_t capacity) {
  blockBytesWritten = 0;
  if (uint16_t problem = WorkBufferProblem(UNPACK_WORK_AREA_SIZE)) return problem;
  StartBlock(source, length, destination, capacity);
  uint16_t result = UNPACK_STREAM(BlockReader, BlockWriter, nullptr, workArea);
  if (result == PACK_OK && destinationFull) return COMPRESSION_BLOCK_FULL;
  return result;
}

/* A read error would otherwise look like the end of the input to the
   coder, and a shortened output like a good one. */
/* The files of a file operation go through these in pieces of
   FILE_PIECE_SIZE: the coder asks for 2048 or 4096 bytes at a time, and a
   system call per request cost about a tenth of an expansion. They hold
   plain text, so they are wiped when an operation ends. */
#define FILE_PIECE_SIZE 65536
static thread_local uint8_t readPiece[FILE_PIECE_SIZE];
static thread_local uint32_t readPieceUsed;
static thread_local uint32_t readPieceFilled;
static thread_local uint8_t writePiece[FILE_PIECE_SIZE];
static thread_local uint32_t writePieceFilled;

static void StartFilePieces(void) {
  readPieceUsed = 0;
  readPieceFilled = 0;
  writePieceFilled = 0;
}

/* Writes what the write piece holds. */
static void FlushWritePiece(void) {
  uint32_t at = 0;
  while (at < writePieceFilled && fileFailure == 0) {
    uint32_t n = writePieceFilled - at < 32768 ? writePieceFilled - at : 32768;
    FileWrite(destinationFile, writePiece + at, (uint16_t)n);
    if (lastFileError != 0) fileFailure = (uint16_t)(100 + lastFileError);
    at += n;
  }
  writePieceFilled = 0;
}

/* A file or stream operation starts its state afresh. */
static void StartFileOperation(void) {
  fileFailure = 0;
  streamStopped = false;
  inputDone = 0;
  StartFilePieces();
}

static void EndFilePieces(void) {
  memset(readPiece, 0, sizeof readPiece);
  memset(writePiece, 0, sizeof writePiece);
  StartFilePieces();
}

static uint16_t ReadSource(uint8_t *buffer, uint16_t capacity) {
  uint16_t count = 0;
  while (count < capacity && fileFailure == 0) {
    if (readPieceUsed == readPieceFilled) {
      readPieceUsed = 0;
      readPieceFilled = 0;
      while (readPieceFilled < FILE_PIECE_SIZE) {
        uint32_t want = FILE_PIECE_SIZE - readPieceFilled;
        uint16_t got = FileRead(sourceFile, readPiece + readPieceFilled,
                                (uint16_t)(want < 32768 ? want : 32768));
        if (lastFileError != 0) {
          fileFailure = (uint16_t)(100 + lastFileError);
          break;
        }
        if (got == 0) break;
        readPieceFilled += got;
      }
      if (readPieceFilled == 0 || fileFailure != 0) break;
    }
    uint32_t left = readPieceFilled - readPieceUsed;
    uint32_t piece = (uint32_t)(capacity - count) < left ? (uint32_t)(capacity - count) : left;
    memcpy(buffer + count, readPiece + readPieceUsed, piece);
    readPieceUsed += piece;
    count = (uint16_t)(count + piece);
  }
  if (fileFailure != 0) count = 0;
  inputDone += count;
  ReportProgress();
  return count;
}

static uint16_t FileReader(uint8_t *buffer, uint16_t capacity, void *) {
  return ReadSource(buffer, capacity);
}

static void FileWriter(const uint8_t *buffer, uint16_t count, void *) {
  /* A write of 0 bytes would cut the file, which is already at its end:
     there is nothing to do. After a failure the output is lost anyway. */
  while (count > 0 && fileFailure == 0) {
    uint32_t room = FILE_PIECE_SIZE - writePieceFilled;
    uint32_t piece = count < room ? count : room;
    memcpy(writePiece + writePieceFilled, buffer, piece);
    writePieceFilled += piece;
    buffer += piece;
    count = (uint16_t)(count - piece);
    if (writePieceFilled == FILE_PIECE_SIZE) FlushWritePiece();
  }
}

uint16_t CompressOrExpandFile(const char *sourceName, const char *destinationName, bool expand) {
  if (uint16_t problem = WorkBufferProblem(expand ? UNPACK_WORK_AREA_SIZE : PACK_WORK_AREA_SIZE))
    return problem;
  /* Write access as the program has always asked for it, though the
     source is only read; but never created, so a missing source leaves no
     empty file behind. */
  sourceFile = FileOpenExisting(sourceName, OPEN_READWRITE);
  if (sourceFile == -1) return (uint16_t)(100 + lastFileError);
  destinationFile = FileCreate(destinationName);
  if (destinationFile == -1) {
    uint16_t failure = (uint16_t)(100 + lastFileError);
    FileClose(sourceFile);
    return failure;
  }
  StartFileOperation();
  inputTotal = FileLength(sourceFile);
  if (lastFileError != 0) fileFailure = (uint16_t)(100 + lastFileError);
  /* FileLength leaves the position at the end. */
  if (fileFailure == 0) {
    FileSeek(sourceFile, 0);
    if (lastFileError != 0) fileFailure = (uint16_t)(100 + lastFileError);
  }
  if (fileFailure != 0) inputTotal = 0;

  uint16_t result = PACK_OK;
  if (fileFailure == 0) {
    if (expand)
      result = UNPACK_STREAM(FileReader, FileWriter, nullptr, workArea);
    else
      result = PACK_STREAM(FileReader, FileWriter, CMP_BINARY, 4096, nullptr, workArea);
  }
  FlushWritePiece();
  EndFilePieces();
  /* Data the system held back may fail to reach the disk only now. */
  FileClose(destinationFile);
  if (lastFileError != 0 && fileFailure == 0) fileFailure = (uint16_t)(100 + lastFileError);
  FileClose(sourceFile);
  return fileFailure != 0 ? fileFailure : result;
}

/* A dispatch point of a stream operation: one waiting message when
   progressWindow is set, as in the cipher loop. True when Stop was seen. */
static bool StreamStopped(void) {
  if (progressWindow != 0) PumpPendingMessage();
  if (stopFlag != 0) streamStopped = true;
  return streamStopped;
}

static uint16_t FileToContainerReader(uint8_t *buffer, uint16_t capacity, void *) {
  /* Nothing more is read once the container failed or Stop was seen: the
     coder would only work for an output that is thrown away. */
  uint16_t count = containerOut->error == 0 && !streamStopped ? ReadSource(buffer, capacity) : 0;
  if (StreamStopped()) count = 0;
  return count;
}

static void ContainerWriterCallback(const uint8_t *buffer, uint16_t count, void *) {
  PutContainerBytes(containerOut, buffer, count);
}

uint16_t CompressFileIntoContainer(FileHandle source, ContainerWriter *container) {
  if (uint16_t problem = WorkBufferProblem(PACK_WORK_AREA_SIZE)) return problem;
  sourceFile = source;
  containerOut = container;
  StartFileOperation();
  inputTotal = FileLength(source);
  if (lastFileError == 0) FileSeek(source, 0);
  if (lastFileError != 0) return (uint16_t)(100 + lastFileError);
  container->quiet = true;
  uint16_t result =
      PACK_STREAM(FileToContainerReader, ContainerWriterCallback, CMP_BINARY, 4096, nullptr,
                  workArea);
  containerOut = nullptr;
  EndFilePieces();
  if (fileFailure != 0) return fileFailure;
  if (streamStopped) return PACK_ABORTED;
  return result;
}

/* ---- Reading ahead: with a spare worker, a second thread reads and
   decrypts the chunks while this one expands, which had been the larger
   half of a decryption. The expander's side sees, chunk by chunk, the
   same bytes and the same reader fields as if it had read the chunks
   itself, so results, progress and dispatch points do not change. */

/* Chunks decrypted ahead, the one the expander takes from among them; a
   few absorb the uneven pace of the expander without holding much plain
   text in memory. */
#define AHEAD_CHUNKS 4

/* A decrypted chunk and the reader's outward fields right after it was
   read (or after the end or failure that read found). */
struct AheadChunk {
  uint8_t *bytes;     /* CHUNK_DATA_MAX bytes */
  int32_t count;
  bool decrypted;     /* DecryptNextChunk's answer */
  int16_t result;
  int16_t fileError;
  bool ended;
  int64_t consumed;
  int16_t fileCode;   /* lastFileError after the reads */
};

struct ChunkQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::thread worker;
  /* The caller's reader: the worker's alone until it has ended. */
  ContainerReader *reader;
  /* What the expander's side sees of the reader: containerIn points here,
     and its fields go back to the caller's reader at the end. */
  ContainerReader seen;
  uint8_t *storage;
  AheadChunk chunks[AHEAD_CHUNKS];
  /* Under lock: chunks[first] is the one the expander takes from (once
     holding), and ready chunks from first on are decrypted. */
  int first;
  int ready;
  bool holding;
  bool quit;
};

/* The queue of the expansion in progress on this thread; null while it
   reads its chunks itself. */
static thread_local ChunkQueue *aheadQueue;

/* The worker: decrypts into the free chunks until the container ends or
   fails, or the expander's side asks it to quit. No window and no Stop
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

/* Moves the expander's side on to the next chunk, waiting for the worker
   if need be; DecryptNextChunk as seen from this side. */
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

/* TakeContainerBytes over the chunks decrypted ahead. */
static uint32_t TakeAheadBytes(ChunkQueue *queue, uint8_t *buffer, uint32_t capacity) {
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
    WipeSecret(queue->storage, (size_t)AHEAD_CHUNKS * CHUNK_DATA_MAX);
    free(queue->storage);
  }
  delete queue;
}

/* Starts the worker when the budget has a thread to spare and the queue
   can be had; null otherwise, and the caller reads its chunks itself, as
   the program always does. The worker hands on whole chunks, so a reader
   with bytes of a chunk still to take is read here. */
static ChunkQueue *StartReadingAhead(ContainerReader *container) {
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
    for (int i = 0; i < AHEAD_CHUNKS; i++) queue->chunks[i].bytes = queue->storage + i * CHUNK_DATA_MAX;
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

/* Ends the worker, gives its thread back and hands the reader's fields, as
   the expander's side saw them, to the caller's reader. */
static void EndReadingAhead(ChunkQueue *queue) {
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

static uint32_t TakeExpanderInput(uint8_t *buffer, uint32_t capacity) {
  if (aheadQueue != nullptr) return TakeAheadBytes(aheadQueue, buffer, capacity);
  return TakeContainerBytes(containerIn, buffer, capacity);
}

static uint16_t ContainerToFileReader(uint8_t *buffer, uint16_t capacity, void *) {
  uint16_t count = 0;
  if (fileFailure == 0 && !streamStopped) count = (uint16_t)TakeExpanderInput(buffer, capacity);
  for (uint16_t i = 0; i < count && streamGiven + i < (int64_t)sizeof streamStart; i++)
    streamStart[streamGiven + i] = buffer[i];
  streamGiven += count;
  inputDone = containerIn->consumed;
  ReportProgress();
  if (StreamStopped()) {
    containerIn->stopped = true;
    containerIn->result = READ_BAD_CHECK;
    count = 0;
  }
  return count;
}

/* An empty file compresses to the four bytes of a header and the end code,
   which the expander calls bad data since it takes nothing shorter than
   five bytes for a stream; it left the output empty, which is that file. */
static bool WasEmptyFileStream(void) {
  return streamGiven == 4 && streamStart[0] <= CMP_ASCII && streamStart[1] == 6 &&
         streamStart[2] == 0x01 && streamStart[3] == 0xFF;
}

uint16_t ExpandContainerIntoFile(ContainerReader *container, FileHandle destination) {
  if (uint16_t problem = WorkBufferProblem(UNPACK_WORK_AREA_SIZE)) return problem;
  destinationFile = destination;
  StartFileOperation();
  streamGiven = 0;
  inputTotal = container->size;
  container->quiet = true;
  aheadQueue = StartReadingAhead(container);
  containerIn = aheadQueue != nullptr ? &aheadQueue->seen : container;
  bool endCodeSeen = false;
  uint16_t result = ExpandStream(ContainerToFileReader, FileWriter, nullptr, workArea, &endCodeSeen);
  if (result == PACK_BAD_DATA && WasEmptyFileStream()) {
    result = PACK_OK;
    endCodeSeen = true;
  }
  /* The chunks behind the end code must pass their checks too: a container
     is whole only when all of it is. */
  if (result == PACK_OK && endCodeSeen && fileFailure == 0) {
    uint8_t rest[256];
    while (TakeExpanderInput(rest, sizeof rest) > 0) {
    }
    memset(rest, 0, sizeof rest);
  }
  if (aheadQueue != nullptr) EndReadingAhead(aheadQueue);
  aheadQueue = nullptr;
  containerIn = nullptr;
  FlushWritePiece();
  EndFilePieces();
  if (fileFailure != 0) return fileFailure;
  if (container->result != READ_OK) return COMPRESSION_CONTAINER_FAILED;
  if (result != PACK_OK) return result;
  return endCodeSeen ? PACK_OK : PACK_BAD_DATA;
}

void ResetCompressionGlobals(void) {
  compressionProgressWindow = 0;
}
