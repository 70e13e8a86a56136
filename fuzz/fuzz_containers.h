/* fuzz_containers.h -- containers with correctly sealed chunks around any stream, for the fuzz targets */
#ifndef KOLV_FUZZ_FUZZ_CONTAINERS_H
#define KOLV_FUZZ_FUZZ_CONTAINERS_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "cipher/buffer_crypt.h"
#include "cipher/byte_order.h"
#include "compression/pack_stream.h"
#include "container/encrypted_file.h"

/* data is a name length byte, the stored name, then a stream: the
   container holds that name and the stream in chunks of CHUNK_PLAIN_MAX
   bytes, each encrypted under password with its check value; with
   CIPHER_DES in a version 1.0 container, else with IDEA in a version 2.0
   one. So the readers behind the checks see hostile streams. With
   fillerChunks, zero bytes follow the stream up to the end of its chunk
   and then fill that many more chunks, all of them whole: a small input
   then makes a container of several chunks, whose bytes behind the end
   code must pass their checks too. */
static inline std::string SealedContainer(const uint8_t *data, size_t size, uint16_t cipher,
                                          const char *password, int fillerChunks = 0) {
  std::string out = cipher == CIPHER_DES ? "--Kolvar 10 PRO file--" : CONTAINER_MAGIC;
  size_t nameLength = size > 0 ? data[0] : 0;
  if (size > 0) {
    data++;
    size--;
  }
  if (nameLength > size) nameLength = size;
  out.push_back((char)nameLength);
  out.append((const char *)data, nameLength);
  data += nameLength;
  size -= nameLength;
  std::vector<uint8_t> padded;
  if (fillerChunks > 0) {
    padded.assign(data, data + size);
    padded.resize((size + CHUNK_PLAIN_MAX - 1) / CHUNK_PLAIN_MAX * CHUNK_PLAIN_MAX);
    data = padded.data();
    size = padded.size();
  }
  std::vector<uint8_t> chunk(CONTAINER_WORK_BUFFER_SIZE);
  for (size_t at = 0; at < size; at += CHUNK_PLAIN_MAX) {
    size_t n = size - at < CHUNK_PLAIN_MAX ? size - at : CHUNK_PLAIN_MAX;
    int32_t len = (int32_t)(8 * (n / 8) + 16);
    memset(chunk.data(), 0, chunk.size());
    memcpy(chunk.data(), data + at, n);
    EncryptBuffer(chunk.data(), len, password, cipher == CIPHER_DES ? CIPHER_DES : CIPHER_IDEA);
    uint8_t fields[5];
    StoreLittle32(fields, (uint32_t)len);
    fields[4] = (uint8_t)(len - n);
    out.append((const char *)fields, 5);
    out.append((const char *)chunk.data(), len);
  }
  /* Every chunk is encrypted from its own start, so a chunk of zeros
     seals to the same bytes each time: sealed once for each cipher. */
  static std::string zeros[2], zerosPassword[2];
  int which = cipher == CIPHER_DES ? 1 : 0;
  if (fillerChunks > 0 && (zeros[which].empty() || zerosPassword[which] != password)) {
    /* No name, then the zeros: the header is the magic and the length. */
    std::vector<uint8_t> plain((size_t)CHUNK_PLAIN_MAX + 1, 0);
    zeros[which] = SealedContainer(plain.data(), plain.size(), cipher, password)
                       .substr(CONTAINER_MAGIC_SIZE + 1);
    zerosPassword[which] = password;
  }
  for (int i = 0; i < fillerChunks; i++) out += zeros[which];
  return out;
}

/* The in-memory expansion's reader and writer. */
struct MemoryStream {
  const std::string *in;
  size_t at;
  std::string out;
};

static inline uint16_t MemoryRead(uint8_t *buffer, uint16_t capacity, void *context) {
  MemoryStream *stream = (MemoryStream *)context;
  size_t piece = stream->in->size() - stream->at;
  if (piece > capacity) piece = capacity;
  memcpy(buffer, stream->in->data() + stream->at, piece);
  stream->at += piece;
  return (uint16_t)piece;
}

static inline void MemoryWrite(const uint8_t *buffer, uint16_t count, void *context) {
  ((MemoryStream *)context)->out.append((const char *)buffer, count);
}

/* What the container holds, read here apart from the container reader:
   true with *plain set when every chunk is well formed and passes its
   check and the stream they carry expands whole (to its end code, or as
   the four bytes of an empty file). workArea: UNPACK_WORK_AREA_SIZE
   bytes. */
static inline bool WholeExpansion(const std::string &container, const char *password,
                                  void *workArea, std::string *plain) {
  if (container.size() < CONTAINER_MAGIC_SIZE + 1) return false;
  uint16_t cipher = ContainerVersion((const uint8_t *)container.data());
  if (cipher == 0) return false;
  size_t at = CONTAINER_MAGIC_SIZE + 1 + (uint8_t)container[CONTAINER_MAGIC_SIZE];
  if (at > container.size()) return false;
  std::string stream;
  std::vector<uint8_t> chunk(CHUNK_DATA_MAX);
  /* A chunk of any size is taken, as the reader takes it: the writer cuts
     32768 plain bytes a chunk, but a container whose chunks are cut
     otherwise still reads. */
  while (at < container.size()) {
    if (container.size() - at < 5) return false;
    uint32_t len = LoadLittle32((const uint8_t *)container.data() + at);
    uint8_t pad = (uint8_t)container[at + 4];
    at += 5;
    if (len < 16 || len > CHUNK_DATA_MAX || len % 8 != 0 || pad < 9 || pad > 16) return false;
    if (container.size() - at < len) return false;
    memcpy(chunk.data(), container.data() + at, len);
    at += len;
    int32_t left = (int32_t)len;
    if (!DecryptBuffer(chunk.data(), &left, password, cipher)) return false;
    stream.append((const char *)chunk.data(), len - pad);
  }
  MemoryStream memory = {&stream, 0, std::string()};
  bool endCodeSeen = false;
  uint16_t result = ExpandStream(MemoryRead, MemoryWrite, &memory, workArea, &endCodeSeen);
  bool emptyFile = result == PACK_BAD_DATA && stream.size() == 4 &&
                   (uint8_t)stream[0] <= CMP_ASCII && stream[1] == 6 && stream[2] == 0x01 &&
                   (uint8_t)stream[3] == 0xFF;
  if (emptyFile) memory.out.clear();
  *plain = memory.out;
  return emptyFile || (result == PACK_OK && endCodeSeen);
}

#endif
