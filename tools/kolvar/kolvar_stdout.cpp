/* kolvar_stdout.cpp -- a container written to standard output from a file or from standard input */
#include "tools/kolvar/kolvar_stdout.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "cipher/buffer_crypt.h"
#include "cipher/wipe.h"
#include "compression/pack_stream.h"
#include "compression/stream_mode.h"
#include "container/encrypted_file.h"

/* A chunk begins with its len (4 bytes) and pad (1 byte), which SealChunk
   puts just before the data it seals (encrypted_file.h). */
#define CHUNK_LENGTHS_SIZE 5
#define SEALED_START (CHUNK_SEAL_FRONT - CHUNK_LENGTHS_SIZE)

/* The state of one container on its way out. A pipe cannot be read back,
   so the chunk is sealed in its own buffer and written whole. */
struct StdoutContainer {
  FILE *input;
  const char *password;
  bool (*stopRequested)(void);
  uint8_t sample[STREAM_MODE_SAMPLE_SIZE];
  uint32_t sampleLength, sampleGiven;
  uint8_t chunk[CHUNK_SEAL_FRONT + CHUNK_PLAIN_MAX + CHUNK_SEAL_BACK];
  int32_t filled;
  bool readFailed, writeFailed, stopped;
};

static bool WriteOut(StdoutContainer *out, const void *bytes, size_t count) {
  if (out->writeFailed) return false;
  if (fwrite(bytes, 1, count, stdout) != count || fflush(stdout) != 0) out->writeFailed = true;
  return !out->writeFailed;
}

static void SealAndWrite(StdoutContainer *out) {
  uint32_t size = SealChunk(out->chunk, out->filled, out->password, CIPHER_IDEA);
  WriteOut(out, out->chunk + SEALED_START, size);
  out->filled = 0;
}

/* The sample first (it was read to choose the mode), then the rest of the
   input. Nothing more is read once the output failed or Stop was asked. */
static uint16_t ReadPlainInput(uint8_t *buffer, uint16_t capacity, void *context) {
  StdoutContainer *out = (StdoutContainer *)context;
  if (out->writeFailed || out->readFailed || out->stopped) return 0;
  if (out->stopRequested != nullptr && out->stopRequested()) {
    out->stopped = true;
    return 0;
  }
  if (out->sampleGiven < out->sampleLength) {
    uint32_t left = out->sampleLength - out->sampleGiven;
    uint16_t count = left < capacity ? (uint16_t)left : capacity;
    memcpy(buffer, out->sample + out->sampleGiven, count);
    out->sampleGiven += count;
    return count;
  }
  size_t got = fread(buffer, 1, capacity, out->input);
  if (got < capacity && ferror(out->input)) {
    out->readFailed = true;
    return 0;
  }
  return (uint16_t)got;
}

static void WriteStream(const uint8_t *bytes, uint16_t count, void *context) {
  StdoutContainer *out = (StdoutContainer *)context;
  while (count > 0 && !out->writeFailed) {
    int32_t room = CHUNK_PLAIN_MAX - out->filled;
    int32_t piece = count < room ? count : room;
    memcpy(out->chunk + CHUNK_SEAL_FRONT + out->filled, bytes, (size_t)piece);
    out->filled += piece;
    bytes += piece;
    count = (uint16_t)(count - piece);
    if (out->filled == CHUNK_PLAIN_MAX) SealAndWrite(out);
  }
}

int EncryptToStandardOutput(FILE *input, const char *inputName, const char *storedName,
                            const char *password, bool (*stopRequested)(void)) {
  size_t nameLength = strlen(storedName);
  if (nameLength > CONTAINER_NAME_MAX) {
    fprintf(stderr, "kolvar: encrypt: a stored name has at most %d characters\n",
            CONTAINER_NAME_MAX);
    return 1;
  }
  StdoutContainer *out = (StdoutContainer *)calloc(1, sizeof(StdoutContainer));
  void *work = calloc(1, PACK_WORK_AREA_SIZE);
  if (out == nullptr || work == nullptr) {
    free(out);
    free(work);
    fputs("kolvar: encrypt: no memory for the coder\n", stderr);
    return 1;
  }
  out->input = input;
  out->password = password;
  out->stopRequested = stopRequested;
  /* The mode is chosen from the start of the input, the one part of a
     stream that can be looked at before it is compressed. */
  out->sampleLength = (uint32_t)fread(out->sample, 1, sizeof out->sample, input);
  if (ferror(input)) out->readFailed = true;

  uint8_t header[CONTAINER_MAGIC_SIZE + 1 + CONTAINER_NAME_MAX];
  memcpy(header, CONTAINER_MAGIC, CONTAINER_MAGIC_SIZE);
  header[CONTAINER_MAGIC_SIZE] = (uint8_t)nameLength;
  memcpy(header + CONTAINER_MAGIC_SIZE + 1, storedName, nameLength);
  uint16_t packed = PACK_OK;
  if (!out->readFailed && WriteOut(out, header, CONTAINER_MAGIC_SIZE + 1 + nameLength)) {
    StreamMode mode = ChooseStreamMode(out->sample, (int32_t)out->sampleLength, CMP_BINARY);
    packed =
        PACK_STREAM(ReadPlainInput, WriteStream, mode.literalMode, mode.dictionarySize, out, work);
  }
  /* The last chunk only for a whole stream: a cut one must not end in a
     chunk that reads as the container's last. */
  bool whole = packed == PACK_OK && !out->readFailed && !out->writeFailed && !out->stopped;
  if (whole && out->filled > 0) SealAndWrite(out);
  whole = whole && !out->writeFailed;

  int result = 0;
  if (out->stopped) {
    fprintf(stderr, "kolvar: encrypt: user break; the container on standard output is cut short\n");
    result = 1;
  } else if (out->readFailed) {
    fprintf(stderr, "kolvar: encrypt: cannot read %s\n", inputName);
    result = 1;
  } else if (out->writeFailed) {
    fputs("kolvar: encrypt: standard output did not take the whole container\n", stderr);
    result = 1;
  } else if (!whole) {
    char text[256];
    PACK_ERROR_TEXT((int16_t)packed, text, (int16_t)sizeof text);
    fprintf(stderr, "kolvar: encrypt: %s\n", text);
    result = 1;
  }
  /* Plain bytes were in both. */
  WipeSecret((char *)out, sizeof(StdoutContainer));
  WipeSecret((char *)work, PACK_WORK_AREA_SIZE);
  free(out);
  free(work);
  return result;
}
