/* encrypted_file.cpp -- the encrypted container file: header, chunks, writer and reader */
#include "container/encrypted_file.h"

#include <stdlib.h>
#include <string.h>

#include "cipher/buffer_crypt.h"
#include "cipher/byte_order.h"
#include "cipher/idea.h"
#include "container/file_access.h"

#define CHUNK_FIELDS_SIZE 5
/* Where the chunk data sits in the work buffer (and in a sealed chunk's):
   8-byte aligned, with the chunk's five length bytes right in front of it,
   so that a chunk goes out in one write. 8 + CHUNK_DATA_MAX fits the buffer. */
#define CHUNK_DATA_OFFSET CHUNK_SEAL_FRONT
#define CHUNK_FIELDS_OFFSET (CHUNK_DATA_OFFSET - CHUNK_FIELDS_SIZE)
static_assert(CHUNK_SEAL_FRONT >= CHUNK_FIELDS_SIZE && CHUNK_SEAL_FRONT % 8 == 0, "sealed chunk");
static_assert(CHUNK_DATA_MAX - CHUNK_PLAIN_MAX <= CHUNK_SEAL_BACK, "sealed chunk");

/* A chunk's place in a writer's batch: its fields and data as in the work
   buffer, CHUNK_DATA_OFFSET + CHUNK_DATA_MAX bytes. */
#define BATCH_SLOT_SIZE (CHUNK_DATA_OFFSET + CHUNK_DATA_MAX)
static_assert(BATCH_SLOT_SIZE % 8 == 0, "every slot's data 8-byte aligned");

/* DOS codes the container reports of its own. */
#define DOS_INSUFFICIENT_MEMORY 8
#define DOS_INVALID_PARAMETER 87

static const char versionIdea[] = "--Kolvar 20";
static const char versionDes[] = "--Kolvar 10";
static_assert(sizeof versionIdea - 1 == CONTAINER_VERSION_SIZE, "version bytes");
static_assert(sizeof versionDes - 1 == CONTAINER_VERSION_SIZE, "version bytes");
static_assert(sizeof CONTAINER_MAGIC - 1 == CONTAINER_MAGIC_SIZE, "magic bytes");
static_assert(CHUNK_DATA_OFFSET + CHUNK_DATA_MAX <= CONTAINER_WORK_BUFFER_SIZE, "work buffer");
static_assert(CONTAINER_MAGIC_SIZE + 1 + CONTAINER_NAME_MAX <= CONTAINER_WORK_BUFFER_SIZE,
              "the header is built in the work buffer");

uint16_t ContainerVersion(const uint8_t first[CONTAINER_VERSION_SIZE]) {
  if (memcmp(first, versionIdea, CONTAINER_VERSION_SIZE) == 0) return CIPHER_IDEA;
  if (memcmp(first, versionDes, CONTAINER_VERSION_SIZE) == 0) return CIPHER_DES;
  return 0;
}

/* Reads until count bytes are in or the file ends, so that every chunk but
   the last holds CHUNK_PLAIN_MAX bytes even where the system delivers less
   per call. Returns the number read, or -1 with lastFileError set. */
static int32_t ReadFully(FileHandle file, uint8_t *buffer, int32_t count) {
  int32_t done = 0;
  while (done < count) {
    uint16_t got = FileRead(file, buffer + done, (uint16_t)(count - done));
    if (lastFileError != 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

/* The cipher loop without its messages and pumps, for callers that report
   and pump themselves: at stream speed the per-chunk messages would only
   contradict the caller's own. */
static void EncryptChunk(uint8_t *data, int32_t len, const char *password, uint16_t cipher,
                         bool quiet) {
  HWND window = progressWindow;
  if (quiet) progressWindow = 0;
  EncryptBuffer(data, len, password, cipher);
  progressWindow = window;
}

static bool DecryptChunk(uint8_t *data, int32_t len, const char *password, uint16_t cipher,
                         bool quiet) {
  HWND window = progressWindow;
  if (quiet) progressWindow = 0;
  int32_t remaining = len;
  bool passed = DecryptBuffer(data, &remaining, password, cipher);
  progressWindow = window;
  return passed;
}

/* ---- Writing */

static void WriteCounted(ContainerWriter *writer, const uint8_t *bytes, uint32_t count) {
  FileWrite(writer->file, bytes, (uint16_t)count);
  if (lastFileError != 0) {
    writer->error = lastFileError;
    return;
  }
  writer->written += count;
}

/* The length fields of a chunk of n plain bytes at data, and its filler;
   returns len. */
static int32_t LayOutChunk(uint8_t *fields, uint8_t *data, int32_t n) {
  int32_t len = 8 * (n / 8) + 16;
  StoreLittle32(fields, (uint32_t)len);
  fields[4] = (uint8_t)(len - n);
  /* The filler and the trailer's last four bytes would otherwise be what
     the buffer held before; zero makes a container a function of its
     bytes and password alone. */
  memset(data + n, 0, (size_t)(len - n));
  return len;
}

static void WriteChunk(ContainerWriter *writer);

/* Where the chunk being gathered begins: its fields at CHUNK_FIELDS_OFFSET,
   its data at CHUNK_DATA_OFFSET. */
static uint8_t *GatherArea(const ContainerWriter *writer) {
  if (writer->batch == nullptr) return writer->buffer;
  return writer->batch + (size_t)BATCH_SLOT_SIZE * writer->batched;
}

/* Encrypts the whole chunks of the batch side by side and writes them in
   order. */
static void WriteBatch(ContainerWriter *writer) {
  const int count = writer->batched;
  writer->batched = 0;
  if (count == 0 || writer->error != 0) return;
  uint8_t *chunks[IDEA_MOST_STREAMS] = {};
  int32_t n[IDEA_MOST_STREAMS] = {};
  uint32_t sizes[IDEA_MOST_STREAMS];
  for (int i = 0; i < count; i++) {
    chunks[i] = writer->batch + (size_t)BATCH_SLOT_SIZE * i;
    n[i] = (int32_t)(LoadLittle32(chunks[i] + CHUNK_FIELDS_OFFSET) -
                     chunks[i][CHUNK_FIELDS_OFFSET + 4]);
  }
  SealChunks(chunks, n, count, writer->password, writer->cipher, sizes);
  for (int i = 0; i < count && writer->error == 0; i++) {
    WriteCounted(writer, chunks[i] + CHUNK_FIELDS_OFFSET, sizes[i]);
    /* As EncryptBuffer counts a chunk of the serial writer. */
    progressDone += sizes[i] - CHUNK_FIELDS_SIZE;
  }
}

/* A quiet IDEA writer whose first chunk just filled the work buffer moves
   to a batch; without the memory it goes on a chunk at a time. */
static void StartBatch(ContainerWriter *writer) {
  if (!writer->quiet || writer->cipher == CIPHER_DES || writer->batchSlots != 0) return;
  int slots = IdeaStreamLanes();
  if (slots > IDEA_MOST_STREAMS) slots = IDEA_MOST_STREAMS;
  writer->batchSlots = slots;
  if (slots < 2) return;
  /* Zeroed, so that nothing the heap held before can reach the file. */
  writer->batch = (uint8_t *)calloc((size_t)slots, BATCH_SLOT_SIZE);
  if (writer->batch == nullptr) return;
  memcpy(writer->batch, writer->buffer, BATCH_SLOT_SIZE);
  memset(writer->buffer, 0, BATCH_SLOT_SIZE);
  writer->batchTouched = 1;
}

/* The chunk of writer->filled bytes gathered is whole: into the batch, or
   encrypted and written at once. */
static void ChunkGathered(ContainerWriter *writer) {
  StartBatch(writer);
  if (writer->batch == nullptr) {
    WriteChunk(writer);
    return;
  }
  uint8_t *slot = GatherArea(writer);
  LayOutChunk(slot + CHUNK_FIELDS_OFFSET, slot + CHUNK_DATA_OFFSET, writer->filled);
  writer->filled = 0;
  if (stopFlag != 0) {
    /* The serial writer would have written the chunks before this one
       when they filled, and this one as its fields alone. */
    WriteBatch(writer);
    if (writer->error == 0) WriteCounted(writer, slot + CHUNK_FIELDS_OFFSET, CHUNK_FIELDS_SIZE);
    if (writer->error == 0) writer->error = WRITE_STOPPED;
    return;
  }
  writer->batched++;
  if (writer->batched == writer->batchSlots) WriteBatch(writer);
  if (writer->batched + 1 > writer->batchTouched) writer->batchTouched = writer->batched + 1;
}

/* Encrypts and writes the chunk of writer->filled bytes gathered. */
static void WriteChunk(ContainerWriter *writer) {
  uint8_t *fields = writer->buffer + CHUNK_FIELDS_OFFSET;
  uint8_t *data = writer->buffer + CHUNK_DATA_OFFSET;
  int32_t len = LayOutChunk(fields, data, writer->filled);
  /* A stop raised before the call (while the coder worked) ends the file
     here as well; EncryptBuffer would clear the flag. */
  bool stopped = stopFlag != 0;
  if (!stopped) {
    EncryptChunk(data, len, writer->password, writer->cipher, writer->quiet);
    stopped = stopFlag != 0;
  }
  /* A stopped chunk has plain bytes behind the stop position, and its
     check value can pass by chance (1 in 256 for a one-block chunk). Its
     length fields alone end the container inside a chunk: no plain byte
     reaches the file, and the reader always finds it damaged. */
  WriteCounted(writer, fields, (uint32_t)(stopped ? CHUNK_FIELDS_SIZE : CHUNK_FIELDS_SIZE + len));
  writer->filled = 0;
  if (stopped && writer->error == 0) writer->error = WRITE_STOPPED;
}

int16_t BeginContainer(ContainerWriter *writer, FileHandle file, const char *name,
                       const char *password, uint16_t cipher) {
  writer->file = file;
  writer->password = password;
  writer->cipher = cipher;
  writer->buffer = nullptr;
  writer->filled = 0;
  writer->batch = nullptr;
  writer->batchSlots = 0;
  writer->batched = 0;
  writer->batchTouched = 0;
  writer->quiet = false;
  writer->error = 0;
  writer->written = 0;
  if (name == nullptr) name = "";
  size_t nameLength = strlen(name);
  if (nameLength > CONTAINER_NAME_MAX) {
    /* The length byte cannot hold it, and a cut name would lose its last
       character, which is what decryption takes from it. */
    writer->error = DOS_INVALID_PARAMETER;
  } else {
    /* Zeroed, so that nothing the heap held before can reach the file. */
    writer->buffer = (uint8_t *)calloc(1, CONTAINER_WORK_BUFFER_SIZE);
    if (writer->buffer == nullptr) writer->error = DOS_INSUFFICIENT_MEMORY;
  }
  if (writer->error == 0) {
    uint8_t *header = writer->buffer;
    memcpy(header, CONTAINER_MAGIC, CONTAINER_MAGIC_SIZE);
    header[CONTAINER_MAGIC_SIZE] = (uint8_t)nameLength;
    memcpy(header + CONTAINER_MAGIC_SIZE + 1, name, nameLength);
    WriteCounted(writer, header, (uint32_t)(CONTAINER_MAGIC_SIZE + 1 + nameLength));
    memset(header, 0, CONTAINER_MAGIC_SIZE + 1 + nameLength);
  }
  lastFileError = writer->error;
  return writer->error;
}

void PutContainerBytes(ContainerWriter *writer, const uint8_t *bytes, uint32_t count) {
  while (count > 0 && writer->error == 0) {
    uint32_t room = (uint32_t)(CHUNK_PLAIN_MAX - writer->filled);
    uint32_t piece = count < room ? count : room;
    memcpy(GatherArea(writer) + CHUNK_DATA_OFFSET + writer->filled, bytes, piece);
    writer->filled += (int32_t)piece;
    bytes += piece;
    count -= piece;
    if (writer->filled == CHUNK_PLAIN_MAX) ChunkGathered(writer);
  }
}

void SealChunks(uint8_t *const chunks[], const int32_t n[], int count, const char *password,
                uint16_t cipher, uint32_t sizes[]) {
  for (int first = 0; first < count; first += IDEA_MOST_STREAMS) {
    const int group = count - first < IDEA_MOST_STREAMS ? count - first : IDEA_MOST_STREAMS;
    uint8_t *data[IDEA_MOST_STREAMS];
    int32_t lens[IDEA_MOST_STREAMS];
    for (int i = 0; i < group; i++) {
      uint8_t *chunk = chunks[first + i];
      lens[i] = LayOutChunk(chunk + CHUNK_FIELDS_OFFSET, chunk + CHUNK_DATA_OFFSET, n[first + i]);
      data[i] = chunk + CHUNK_DATA_OFFSET;
      sizes[first + i] = (uint32_t)(CHUNK_FIELDS_SIZE + lens[i]);
    }
    /* Leaves the thread's Stop flag and progress alone: neither is its
       business here, on a thread that may be the run's. */
    EncryptBuffers(data, lens, group, password, cipher, nullptr);
  }
}

uint32_t SealChunk(uint8_t *chunk, int32_t n, const char *password, uint16_t cipher) {
  uint32_t size = 0;
  SealChunks(&chunk, &n, 1, password, cipher, &size);
  return size;
}

void PutSealedChunk(ContainerWriter *writer, const uint8_t *chunk, uint32_t size) {
  if (writer->error != 0) return;
  if (writer->filled != 0 || size < CHUNK_FIELDS_SIZE + 16 ||
      size > CHUNK_FIELDS_SIZE + CHUNK_DATA_MAX) {
    /* Out of step with the chunks gathered: it would not be where a
       reader looks for it. */
    writer->error = DOS_INVALID_PARAMETER;
    return;
  }
  /* The chunks held come before it. */
  WriteBatch(writer);
  if (writer->error != 0) return;
  /* As WriteChunk with a stop raised before the chunk was encrypted. */
  const bool stopped = stopFlag != 0;
  WriteCounted(writer, chunk + CHUNK_FIELDS_OFFSET, stopped ? CHUNK_FIELDS_SIZE : size);
  if (stopped && writer->error == 0) writer->error = WRITE_STOPPED;
  if (!stopped) progressDone += size - CHUNK_FIELDS_SIZE;
}

int16_t FinishContainer(ContainerWriter *writer) {
  if (writer->error == 0 && writer->filled > 0) {
    if (writer->batch != nullptr)
      ChunkGathered(writer);
    else
      WriteChunk(writer);
  }
  WriteBatch(writer);
  if (writer->batch != nullptr) {
    memset(writer->batch, 0, (size_t)BATCH_SLOT_SIZE * writer->batchTouched);
    free(writer->batch);
    writer->batch = nullptr;
  }
  if (writer->buffer != nullptr) {
    /* The gathered bytes are plain text of the caller's file. */
    memset(writer->buffer, 0, CONTAINER_WORK_BUFFER_SIZE);
    free(writer->buffer);
    writer->buffer = nullptr;
  }
  lastFileError = writer->error;
  return writer->error;
}

/* Opens both files, streams the source into the container, closes both.
   Returns 0 or the code of the first failure. */
static int16_t WriteContainerFile(const char *name, const char *sourcePath, const char *destPath,
                                  const char *password, uint16_t cipher) {
  if (name != nullptr && strlen(name) > CONTAINER_NAME_MAX) return DOS_INVALID_PARAMETER;
  FileHandle source = FileOpen(sourcePath, OPEN_READ);
  if (source == -1) return lastFileError;
  progressTotal = FileLength(source);
  if (lastFileError == 0) FileSeek(source, 0);
  if (lastFileError != 0) {
    int16_t code = lastFileError;
    FileClose(source);
    return code;
  }
  progressDone = 0;

  FileHandle dest = FileCreate(destPath);
  if (dest == -1) {
    int16_t code = lastFileError;
    FileClose(source);
    return code;
  }

  ContainerWriter writer;
  BeginContainer(&writer, dest, name, password, cipher);
  writer.quiet = false;
  uint8_t *piece = (uint8_t *)malloc(CHUNK_PLAIN_MAX);
  if (piece == nullptr && writer.error == 0) writer.error = DOS_INSUFFICIENT_MEMORY;
  while (writer.error == 0 && !FileAtEnd(source)) {
    /* lastFileError is 0 here, so after FileAtEnd it is not 0 only when
       FileAtEnd itself failed. */
    if (lastFileError != 0) {
      writer.error = lastFileError;
      break;
    }
    int32_t n = ReadFully(source, piece, CHUNK_PLAIN_MAX);
    if (n < 0) {
      writer.error = lastFileError;
      break;
    }
    /* The file shrank under us since FileAtEnd looked. */
    if (n == 0) break;
    PutContainerBytes(&writer, piece, (uint32_t)n);
  }
  if (writer.error == 0 && lastFileError != 0) writer.error = lastFileError;
  if (piece != nullptr) {
    memset(piece, 0, CHUNK_PLAIN_MAX);
    free(piece);
  }
  int16_t result = FinishContainer(&writer);

  /* A close can be where the system first admits that data did not fit. */
  FileClose(dest);
  if (result == 0) result = lastFileError;
  FileClose(source);
  return result;
}

int16_t WriteEncryptedFile(const char *name, const char *sourcePath, const char *destPath,
                           const char *password, uint16_t cipher) {
  int16_t result = WriteContainerFile(name, sourcePath, destPath, password, cipher);
  if (stopFlag) result = WRITE_STOPPED;
  lastFileError = result;
  return result;
}

/* ---- Reading */

/* The ranges the writer produces; outside them the chunk cannot be one it
   wrote. A len of 8 or less would pass no block through the cipher and
   take its check value from before the data, a pad under 9 would hand out
   bytes of the trailer as plain data. */
static bool ChunkFieldsValid(uint32_t len, uint8_t pad) {
  return len >= 16 && len <= CHUNK_DATA_MAX && len % 8 == 0 && pad >= 9 && pad <= 16;
}

static void FailReading(ContainerReader *reader, int16_t fileError) {
  reader->result = READ_BAD_CHECK;
  if (fileError != 0 && reader->fileError == 0) reader->fileError = fileError;
  reader->available = 0;
  reader->offset = 0;
}

int16_t OpenContainer(ContainerReader *reader, FileHandle file, const char *password,
                      uint16_t cipher) {
  reader->file = file;
  reader->password = password;
  reader->cipher = cipher;
  reader->quiet = false;
  reader->buffer = nullptr;
  reader->offset = 0;
  reader->available = 0;
  reader->result = READ_OK;
  reader->fileError = 0;
  reader->stopped = false;
  reader->ended = false;
  reader->size = 0;
  reader->consumed = 0;
  reader->storedName[0] = '\0';

  reader->size = FileLength(file);
  if (lastFileError == 0) FileSeek(file, 0);
  if (lastFileError != 0) {
    FailReading(reader, lastFileError);
    return reader->result;
  }
  uint8_t head[CONTAINER_MAGIC_SIZE + 1];
  int32_t got = ReadFully(file, head, sizeof head);
  if (got < 0) {
    FailReading(reader, lastFileError);
    return reader->result;
  }
  if (got < (int32_t)sizeof head) {
    FailReading(reader, 0);
    return reader->result;
  }
  uint8_t nameLength = head[CONTAINER_MAGIC_SIZE];
  got = ReadFully(file, (uint8_t *)reader->storedName, nameLength);
  if (got != nameLength) {
    reader->storedName[0] = '\0';
    FailReading(reader, got < 0 ? lastFileError : 0);
    return reader->result;
  }
  reader->storedName[nameLength] = '\0';
  reader->consumed = (int64_t)sizeof head + nameLength;
  reader->buffer = (uint8_t *)malloc(CONTAINER_WORK_BUFFER_SIZE);
  if (reader->buffer == nullptr) FailReading(reader, DOS_INSUFFICIENT_MEMORY);
  return reader->result;
}

bool DecryptNextChunk(ContainerReader *reader) {
  if (reader->result != READ_OK || reader->ended) return false;
  uint8_t fields[CHUNK_FIELDS_SIZE] = {0};
  int32_t got = ReadFully(reader->file, fields, CHUNK_FIELDS_SIZE);
  if (got < 0) {
    FailReading(reader, lastFileError);
    return false;
  }
  if (got == 0) {
    reader->ended = true;
    return false;
  }
  uint32_t len = LoadLittle32(fields);
  uint8_t pad = fields[4];
  if (got < CHUNK_FIELDS_SIZE || !ChunkFieldsValid(len, pad)) {
    FailReading(reader, 0);
    return false;
  }
  got = ReadFully(reader->file, reader->buffer, (int32_t)len);
  if (got < 0) {
    FailReading(reader, lastFileError);
    return false;
  }
  if (got < (int32_t)len) {
    FailReading(reader, 0);
    return false;
  }
  reader->consumed += CHUNK_FIELDS_SIZE + len;
  /* Raised while the caller pumped; DecryptBuffer would clear it. */
  if (stopFlag != 0) {
    reader->stopped = true;
    FailReading(reader, 0);
    return false;
  }
  if (!DecryptChunk(reader->buffer, (int32_t)len, reader->password, reader->cipher,
                    reader->quiet)) {
    if (stopFlag != 0) reader->stopped = true;
    FailReading(reader, 0);
    return false;
  }
  reader->offset = 0;
  reader->available = (int32_t)(len - pad);
  return true;
}

uint32_t TakeContainerBytes(ContainerReader *reader, uint8_t *buffer, uint32_t capacity) {
  uint32_t done = 0;
  while (done < capacity && reader->result == READ_OK && !reader->ended) {
    if (reader->offset == reader->available && !DecryptNextChunk(reader)) break;
    uint32_t left = (uint32_t)(reader->available - reader->offset);
    uint32_t piece = capacity - done < left ? capacity - done : left;
    memcpy(buffer + done, reader->buffer + reader->offset, piece);
    reader->offset += (int32_t)piece;
    done += piece;
  }
  /* What was copied came from chunks that passed; the failure shows in
     reader->result and ends the next call. */
  return done;
}

void CloseContainer(ContainerReader *reader) {
  if (reader->buffer != nullptr) {
    memset(reader->buffer, 0, CONTAINER_WORK_BUFFER_SIZE);
    free(reader->buffer);
    reader->buffer = nullptr;
  }
}

int16_t ReadEncryptedFile(const char *sourcePath, const char *destPath,
                          char storedName[CONTAINER_NAME_MAX + 1], const char *password,
                          uint16_t cipher) {
  storedName[0] = '\0';
  FileHandle source = FileOpen(sourcePath, OPEN_READ);
  /* Any result but READ_OK; the open's own code (4 and 5 among them) stays
     in lastFileError for the caller. */
  if (source == -1) return READ_BAD_CHECK;

  ContainerReader reader;
  OpenContainer(&reader, source, password, cipher);
  reader.quiet = false;
  memcpy(storedName, reader.storedName, strlen(reader.storedName) + 1);
  progressDone = 0;
  progressTotal = reader.size;

  FileHandle dest = FileCreate(destPath);
  if (dest == -1) {
    FailReading(&reader, lastFileError);
  } else {
    uint8_t *piece = (uint8_t *)malloc(CHUNK_PLAIN_MAX);
    if (piece == nullptr) FailReading(&reader, DOS_INSUFFICIENT_MEMORY);
    while (reader.result == READ_OK) {
      uint32_t got = TakeContainerBytes(&reader, piece, CHUNK_PLAIN_MAX);
      if (got == 0) break;
      FileWrite(dest, piece, (uint16_t)got);
      if (lastFileError != 0) FailReading(&reader, lastFileError);
    }
    if (piece != nullptr) {
      memset(piece, 0, CHUNK_PLAIN_MAX);
      free(piece);
    }
    FileClose(dest);
    if (lastFileError != 0) FailReading(&reader, lastFileError);
  }
  CloseContainer(&reader);
  FileClose(source);
  lastFileError = reader.fileError;
  return reader.result;
}
