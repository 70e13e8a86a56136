/* compression_adapter.cpp -- block and file compression through the coder, its work buffer and progress */
#include "compression/compression_adapter.h"

#include <string.h>

#include "compression/chunk_read_ahead.h"
#include "compression/parallel_pack.h"
#include "compression/stream_mode.h"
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
  /* A block is sampled by its first piece alone, which for a block of
     the program's sizes is the whole sample. */
  int64_t sampleAt;
  int32_t sampleLength;
  StreamModeSamplePiece(length, 0, &sampleAt, &sampleLength);
  const StreamMode mode = ChooseStreamMode(source, sampleLength, CMP_ASCII);
  uint16_t result = PACK_STREAM(BlockReader, BlockWriter, mode.literalMode, mode.dictionarySize,
                                nullptr, workArea);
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

/* Set while an expansion is compared with a file instead of written. */
static thread_local bool comparing;
/* Set while an expansion is handed to a caller's sink instead of written
   (ExpandContainerIntoSink); null otherwise. */
static thread_local ExpandedBytesSink sinkOut;
static thread_local void *sinkContext;

/* Reads what the write piece holds from the compared file and sets
   fileFailure at the first difference, or when the file ends first. The
   read piece is free meanwhile: an expansion reads the container. */
static void ComparePiece(void) {
  uint32_t at = 0;
  while (at < writePieceFilled && fileFailure == 0) {
    uint32_t n = writePieceFilled - at < 32768 ? writePieceFilled - at : 32768;
    uint16_t got = FileRead(destinationFile, readPiece, (uint16_t)n);
    if (lastFileError != 0)
      fileFailure = (uint16_t)(100 + lastFileError);
    else if (got == 0 || memcmp(readPiece, writePiece + at, got) != 0)
      fileFailure = COMPRESSION_FILE_DIFFERS;
    at += got;
  }
  writePieceFilled = 0;
}

/* Writes what the write piece holds. */
static void FlushWritePiece(void) {
  if (comparing) {
    ComparePiece();
    return;
  }
  if (sinkOut != nullptr) {
    if (writePieceFilled > 0 && fileFailure == 0 &&
        !sinkOut(writePiece, writePieceFilled, sinkContext))
      fileFailure = COMPRESSION_SINK_FAILED;
    writePieceFilled = 0;
    return;
  }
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

/* The mode of the stream of the source file, chosen from a sample that
   the read piece holds meanwhile (it is wiped with it); the file is then
   read again from its start. A failed read or seek is fileFailure. */
static StreamMode ChooseSourceMode(void) {
  uint32_t filled = 0;
  for (int piece = 0; piece < STREAM_MODE_SAMPLE_PIECES && fileFailure == 0; piece++) {
    int64_t offset;
    int32_t length;
    StreamModeSamplePiece(inputTotal, piece, &offset, &length);
    if (length == 0) break;
    FileSeek(sourceFile, offset);
    for (int32_t got = 0; got < length && lastFileError == 0;) {
      uint16_t n = FileRead(sourceFile, readPiece + filled,
                            (uint16_t)(length - got < 32768 ? length - got : 32768));
      if (n == 0) break;
      got += n;
      filled += n;
    }
    if (lastFileError != 0) fileFailure = (uint16_t)(100 + lastFileError);
  }
  static_assert(STREAM_MODE_SAMPLE_SIZE <= FILE_PIECE_SIZE, "the sample fits the read piece");
  const StreamMode mode = ChooseStreamMode(readPiece, (int32_t)filled, CMP_BINARY);
  if (fileFailure == 0) {
    FileSeek(sourceFile, 0);
    if (lastFileError != 0) fileFailure = (uint16_t)(100 + lastFileError);
  }
  return mode;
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
    else {
      const StreamMode mode = ChooseSourceMode();
      if (fileFailure == 0)
        result = PACK_STREAM(FileReader, FileWriter, mode.literalMode, mode.dictionarySize, nullptr,
                             workArea);
    }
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

/* A dispatch point of the calling thread in a parallel compression, as a
   read is in the serial one. */
static bool SegmentsDispatch(int64_t done, void *) {
  inputDone = done;
  ReportProgress();
  return StreamStopped();
}

static bool SegmentsToContainer(const uint8_t *bytes, uint32_t count, void *) {
  PutContainerBytes(containerOut, bytes, count);
  return containerOut->error == 0;
}

/* On any thread: the container's fields it reads stay as they are while
   the stream is written. The pieces come a batch at a time, which the
   cipher takes side by side. */
static void SealSegmentsPieces(uint8_t *const pieces[], const uint32_t counts[], uint32_t sizes[],
                               int count, void *context) {
  const ContainerWriter *writer = (const ContainerWriter *)context;
  int32_t n[PARALLEL_SEAL_BATCH];
  for (int first = 0; first < count; first += PARALLEL_SEAL_BATCH) {
    const int group = count - first < PARALLEL_SEAL_BATCH ? count - first : PARALLEL_SEAL_BATCH;
    for (int i = 0; i < group; i++) n[i] = (int32_t)counts[first + i];
    SealChunks(pieces + first, n, group, writer->password, writer->cipher, sizes + first);
  }
}

static bool SealedToContainer(const uint8_t *bytes, uint32_t count, void *) {
  PutSealedChunk(containerOut, bytes, count);
  return containerOut->error == 0;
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
  const StreamMode mode = ChooseSourceMode();
  uint16_t result = PACK_OK;
  /* The bytes the stream holds: the parallel path takes the size of the
     start, the serial one reads to the end. */
  int64_t taken = inputTotal;
  if (fileFailure == 0) {
    static_assert(PARALLEL_JOIN_PIECE == CHUNK_PLAIN_MAX, "a sealed piece is a chunk");
    // clang-format off
    const ParallelPack job = {source,           inputTotal,         mode.literalMode,
                              mode.dictionarySize, PARALLEL_SEGMENT_SIZE, SegmentsToContainer,
                              SegmentsDispatch, container,          workArea,
                              SealSegmentsPieces, SealedToContainer, CHUNK_SEAL_FRONT,
                              CHUNK_SEAL_BACK};
    // clang-format on
    result = PackFileInParallel(&job);
    if (result == PACK_SERIAL_ONLY) {
      result = PACK_STREAM(FileToContainerReader, ContainerWriterCallback, mode.literalMode,
                           mode.dictionarySize, nullptr, workArea);
      taken = inputDone;
    }
  }
  containerOut = nullptr;
  EndFilePieces();
  if (fileFailure != 0) return fileFailure;
  if (streamStopped) return PACK_ABORTED;
  /* A file that grew while it was read (a log being written) would lose
     its new bytes when the plain file is deleted: the container is not
     whole, as with a read fault. */
  if (result == PACK_OK && container->error == 0) {
    int64_t size = FileLength(source);
    if (lastFileError != 0) return (uint16_t)(100 + lastFileError);
    if (size != taken) return (uint16_t)(100 + 30);
  }
  return result;
}

/* The queue of the expansion in progress on this thread, whose worker reads
   and decrypts the chunks; null while this thread reads them itself. */
static thread_local ChunkQueue *aheadQueue;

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

static uint16_t ExpandContainer(ContainerReader *container, FileHandle destination);

uint16_t ExpandContainerIntoFile(ContainerReader *container, FileHandle destination) {
  comparing = false;
  return ExpandContainer(container, destination);
}

uint16_t CompareContainerWithFile(ContainerReader *container, FileHandle plain) {
  comparing = true;
  FileSeek(plain, 0);
  uint16_t result = lastFileError != 0 ? (uint16_t)(100 + lastFileError) : PACK_OK;
  if (result == PACK_OK) result = ExpandContainer(container, plain);
  /* The file must end where the expansion does. */
  if (result == PACK_OK) {
    uint8_t more;
    uint16_t got = FileRead(plain, &more, 1);
    if (lastFileError != 0)
      result = (uint16_t)(100 + lastFileError);
    else if (got != 0)
      result = COMPRESSION_FILE_DIFFERS;
  }
  comparing = false;
  memset(readPiece, 0, sizeof readPiece);
  return result;
}

static uint16_t ExpandContainer(ContainerReader *container, FileHandle destination) {
  if (uint16_t problem = WorkBufferProblem(UNPACK_WORK_AREA_SIZE)) return problem;
  destinationFile = destination;
  StartFileOperation();
  streamGiven = 0;
  inputTotal = container->size;
  container->quiet = true;
  aheadQueue = StartReadingAhead(container);
  containerIn = aheadQueue != nullptr ? ReadAheadView(aheadQueue) : container;
  bool endCodeSeen = false;
  uint16_t result =
      ExpandStream(ContainerToFileReader, FileWriter, nullptr, workArea, &endCodeSeen);
  if (result == PACK_BAD_DATA && WasEmptyFileStream()) {
    result = PACK_OK;
    endCodeSeen = true;
  }
  /* The chunks behind the end code must pass their checks too: a container
     is whole only when all of it is. */
  if (result == PACK_OK && endCodeSeen && fileFailure == 0) {
    uint8_t rest[256];
    while (TakeExpanderInput(rest, sizeof rest) > 0) {}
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

/* ---- Expansion into a sink: kolvar's standard output and its verify */

static bool DiscardBytes(const uint8_t *, uint32_t, void *) {
  return true;
}

uint16_t ExpandContainerIntoSink(ContainerReader *container, ExpandedBytesSink sink,
                                 void *context) {
  comparing = false;
  sinkOut = sink != nullptr ? sink : DiscardBytes;
  sinkContext = context;
  uint16_t result = ExpandContainer(container, -1);
  sinkOut = nullptr;
  sinkContext = nullptr;
  return result;
}

void ResetCompressionGlobals(void) {
  compressionProgressWindow = 0;
}
