/* encrypted_file.cpp -- the encrypted container file: header, chunks, writer and reader */
#include "container/encrypted_file.h"

#include <stdlib.h>
#include <string.h>

#include "cipher/buffer_crypt.h"
#include "container/file_access.h"

#define CHUNK_FIELDS_SIZE 5
/* Where the chunk data sits in the work buffer: 8-byte aligned, with the
   chunk's five length bytes right in front of it, so that a chunk goes out
   in one write. 8 + CHUNK_DATA_MAX fits the buffer. */
#define CHUNK_DATA_OFFSET 8
#define CHUNK_FIELDS_OFFSET (CHUNK_DATA_OFFSET - CHUNK_FIELDS_SIZE)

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

static void StoreLittle32(uint8_t *p, uint32_t value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
  p[2] = (uint8_t)(value >> 16);
  p[3] = (uint8_t)(value >> 24);
}

static uint32_t LoadLittle32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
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

/* The chunk loop of the writer, both files open and the header written.
   Returns 0 or the DOS code that ended it. */
static int16_t WriteChunks(FileHandle source, FileHandle dest, uint8_t *buffer,
                           const char *password, uint16_t cipher) {
  uint8_t *fields = buffer + CHUNK_FIELDS_OFFSET;
  uint8_t *data = buffer + CHUNK_DATA_OFFSET;
  /* lastFileError is 0 here and after every step that goes on, so after
     FileAtEnd it is not 0 only when FileAtEnd itself failed. */
  while (!FileAtEnd(source)) {
    int32_t n = ReadFully(source, data, CHUNK_PLAIN_MAX);
    if (n < 0) return lastFileError;
    /* The file shrank under us since FileAtEnd looked. */
    if (n == 0) break;
    int32_t len = 8 * (n / 8) + 16;
    StoreLittle32(fields, (uint32_t)len);
    fields[4] = (uint8_t)(len - n);
    /* The filler and the trailer's last four bytes would otherwise be what
       the buffer held before; zero makes a container a function of its
       file and password alone. */
    memset(data + n, 0, (size_t)(len - n));
    /* A stop raised before the call (during the compression before it)
       ends the file here as well; EncryptBuffer would clear the flag. */
    bool stopped = stopFlag != 0;
    if (!stopped) {
      EncryptBuffer(data, len, password, cipher);
      stopped = stopFlag != 0;
    }
    /* A stopped chunk has plain bytes behind the stop position, and its
       check value can pass by chance (1 in 256 for a one-block chunk). Its
       length fields alone end the container inside a chunk: no plain byte
       reaches the file, and the reader always finds it damaged. */
    FileWrite(dest, fields, (uint16_t)(stopped ? CHUNK_FIELDS_SIZE : CHUNK_FIELDS_SIZE + len));
    if (lastFileError != 0) return lastFileError;
    if (stopped) return 0;
  }
  return lastFileError;
}

/* Opens both files, writes the header and the chunks, closes both files.
   Returns 0 or the DOS code of the first failure. */
static int16_t WriteContainer(const char *name, size_t nameLength, const char *sourcePath,
                              const char *destPath, const char *password, uint16_t cipher,
                              uint8_t *buffer) {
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

  memcpy(buffer, CONTAINER_MAGIC, CONTAINER_MAGIC_SIZE);
  buffer[CONTAINER_MAGIC_SIZE] = (uint8_t)nameLength;
  memcpy(buffer + CONTAINER_MAGIC_SIZE + 1, name, nameLength);
  FileWrite(dest, buffer, (uint16_t)(CONTAINER_MAGIC_SIZE + 1 + nameLength));
  int16_t result = lastFileError;
  if (result == 0) result = WriteChunks(source, dest, buffer, password, cipher);

  /* A close can be where the system first admits that data did not fit. */
  FileClose(dest);
  if (result == 0) result = lastFileError;
  FileClose(source);
  return result;
}

int16_t WriteEncryptedFile(const char *name, const char *sourcePath, const char *destPath,
                           const char *password, uint16_t cipher) {
  if (name == nullptr) name = "";
  size_t nameLength = strlen(name);
  int16_t result;
  if (nameLength > CONTAINER_NAME_MAX) {
    result = DOS_INVALID_PARAMETER;
  } else {
    /* Zeroed, so that nothing the heap held before can reach the file. */
    uint8_t *buffer = (uint8_t *)calloc(1, CONTAINER_WORK_BUFFER_SIZE);
    if (buffer == nullptr) {
      result = DOS_INSUFFICIENT_MEMORY;
    } else {
      result = WriteContainer(name, nameLength, sourcePath, destPath, password, cipher, buffer);
      free(buffer);
    }
  }
  if (stopFlag) result = WRITE_STOPPED;
  lastFileError = result;
  return result;
}

/* The ranges the writer produces; outside them the chunk cannot be one it
   wrote. A len of 8 or less would pass no block through the cipher and
   take its check value from before the data, a pad under 9 would hand out
   bytes of the trailer as plain data. */
static bool ChunkFieldsValid(uint32_t len, uint8_t pad) {
  return len >= 16 && len <= CHUNK_DATA_MAX && len % 8 == 0 && pad >= 9 && pad <= 16;
}

/* The chunk loop of the reader. Returns READ_OK or READ_BAD_CHECK; a file
   failure also leaves its code in *fileError. */
static int16_t ReadChunks(FileHandle source, FileHandle dest, uint8_t *buffer,
                          const char *password, uint16_t cipher, int16_t *fileError) {
  /* As in the writer: lastFileError is 0 whenever FileAtEnd is asked. */
  while (!FileAtEnd(source)) {
    uint8_t fields[CHUNK_FIELDS_SIZE];
    int32_t got = ReadFully(source, fields, CHUNK_FIELDS_SIZE);
    if (got < 0) break;
    if (got < CHUNK_FIELDS_SIZE) return READ_BAD_CHECK;
    uint32_t len = LoadLittle32(fields);
    uint8_t pad = fields[4];
    if (!ChunkFieldsValid(len, pad)) return READ_BAD_CHECK;
    got = ReadFully(source, buffer, (int32_t)len);
    if (got < 0) break;
    if (got < (int32_t)len) return READ_BAD_CHECK;
    int32_t remaining = (int32_t)len;
    if (!DecryptBuffer(buffer, &remaining, password, cipher)) return READ_BAD_CHECK;
    FileWrite(dest, buffer, (uint16_t)(len - pad));
    if (lastFileError != 0) break;
  }
  if (lastFileError == 0) return READ_OK;
  *fileError = lastFileError;
  return READ_BAD_CHECK;
}

int16_t ReadEncryptedFile(const char *sourcePath, const char *destPath,
                          char storedName[CONTAINER_NAME_MAX + 1], const char *password,
                          uint16_t cipher) {
  storedName[0] = '\0';
  FileHandle source = FileOpen(sourcePath, OPEN_READ);
  /* Any result but READ_OK; the open's own code (4 and 5 among them) stays
     in lastFileError for the caller. */
  if (source == -1) return READ_BAD_CHECK;

  int16_t fileError = 0;
  int16_t result = READ_OK;
  int32_t size = FileLength(source);
  if (lastFileError == 0) FileSeek(source, 0);
  uint8_t head[CONTAINER_MAGIC_SIZE + 1];
  int32_t got = lastFileError == 0 ? ReadFully(source, head, sizeof head) : -1;
  if (got == (int32_t)sizeof head) {
    uint8_t nameLength = head[CONTAINER_MAGIC_SIZE];
    got = ReadFully(source, (uint8_t *)storedName, nameLength);
    if (got == nameLength) {
      storedName[nameLength] = '\0';
    } else {
      storedName[0] = '\0';
      result = READ_BAD_CHECK;
    }
  } else {
    result = READ_BAD_CHECK;
  }
  if (got < 0) fileError = lastFileError;

  uint8_t *buffer = (uint8_t *)malloc(CONTAINER_WORK_BUFFER_SIZE);
  if (buffer == nullptr) {
    FileClose(source);
    lastFileError = DOS_INSUFFICIENT_MEMORY;
    return READ_BAD_CHECK;
  }
  progressDone = 0;
  progressTotal = size;

  FileHandle dest = FileCreate(destPath);
  if (dest == -1) {
    if (fileError == 0) fileError = lastFileError;
    result = READ_BAD_CHECK;
  } else {
    if (result == READ_OK) result = ReadChunks(source, dest, buffer, password, cipher, &fileError);
    FileClose(dest);
    if (lastFileError != 0 && fileError == 0) {
      fileError = lastFileError;
      result = READ_BAD_CHECK;
    }
  }
  FileClose(source);
  free(buffer);
  lastFileError = fileError;
  return result;
}
