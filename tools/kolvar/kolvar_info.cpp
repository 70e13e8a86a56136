/* kolvar_info.cpp -- what a container's clear fields tell without the password */
#include "tools/kolvar/kolvar_info.h"

#include "cipher/byte_order.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "cipher/buffer_crypt.h"
#include "container/encrypted_file.h"
#include "tools/kolvar/kolvar_console.h"

/* The stored name comes from whoever made the file. */
static void PrintName(FILE *out, const char *name, size_t length) {
  fputs(TerminalSafeText(name, length).c_str(), out);
}

// Walks the container from front to back and prints each part once it is read, so damage in a
// later chunk still leaves the version, cipher and stored name on show. Chunk data is passed over,
// not decrypted.
int PrintContainerInfo(const char *name, FILE *out) {
  FILE *file = fopen(name, "rb");
  PrintName(out, name, strlen(name));
  fputs(":\n", out);
  if (file == 0) {
    fprintf(out, "  cannot be read: %s\n", strerror(errno));
    return 1;
  }
  uint8_t header[CONTAINER_MAGIC_SIZE + 1];
  size_t got = fread(header, 1, sizeof header, file);
  // A file with room for the version but not for the whole header can pass here; it is then
  // reported as damaged, not as unencrypted.
  uint16_t cipher = got >= CONTAINER_VERSION_SIZE ? ContainerVersion(header) : 0;
  if (cipher == 0) {
    fclose(file);
    fputs("  not encrypted\n", out);
    return 0;
  }
  fprintf(out, "  container: version %s, cipher %s\n", cipher == CIPHER_DES ? "1.0" : "2.0",
          cipher == CIPHER_DES ? "DES" : "IDEA");
  char stored[CONTAINER_NAME_MAX + 1];
  // The byte after the magic gives the stored name's length, so it is used only when the whole
  // header was read.
  size_t storedLength = got == sizeof header ? header[CONTAINER_MAGIC_SIZE] : 0;
  if (got < sizeof header || fread(stored, 1, storedLength, file) != storedLength) {
    fclose(file);
    fputs("  damaged: the header is cut short\n", out);
    return 1;
  }
  fputs("  stored name: ", out);
  PrintName(out, stored, storedLength);
  fputc('\n', out);

  /* 64-bit: long has 32 on Windows, and a container has no size limit. */
  int64_t offset = (int64_t)(sizeof header + storedLength);
  int64_t plain = 0;
  int64_t chunks = 0;
  const char *damage = 0;
  uint32_t len = 0;
  unsigned pad = 0;
  uint8_t fields[5];
  // At the file's end on a chunk boundary fread gives 0 and the walk stops without damage.
  while ((got = fread(fields, 1, sizeof fields, file)) > 0) {
    if (got < sizeof fields) {
      damage = "the file ends inside the chunk's lengths";
      break;
    }
    len = LoadLittle32(fields);
    pad = fields[4];
    if (len < 16 || len > CHUNK_DATA_MAX || len % 8 != 0) {
      damage = "its len is not a multiple of 8 from 16 to 32784";
      break;
    }
    if (pad < 9 || pad > 16) {
      damage = "its pad is not from 9 to 16";
      break;
    }
    // Only the last chunk may be short: after a first chunk of 100 plain bytes, 100 % 32768 is not
    // 0 and chunk 2 is reported.
    if (plain % CHUNK_PLAIN_MAX != 0) {
      damage = "the chunk before it holds fewer than 32768 bytes but is not the last";
      break;
    }
    if (fseek(file, (long)len, SEEK_CUR) != 0) {
      damage = "it cannot be passed over";
      break;
    }
    /* fseek goes past the end without complaint; the next read tells. */
    uint8_t probe;
    // Stepping back one byte and reading it proves the data's last byte exists and leaves the
    // position at the next chunk. len is at least 16, so the step stays inside this chunk's data.
    if (fseek(file, -1, SEEK_CUR) != 0 || fread(&probe, 1, 1, file) != 1) {
      damage = "the file ends inside its data";
      break;
    }
    // Cannot wrap below zero, as len is at least 16 and pad at most 16. With len 24 and pad 14,
    // plain grows by 10 and offset by 29.
    plain += len - pad;
    chunks++;
    offset += (int64_t)(sizeof fields + len);
  }
  fclose(file);
  if (damage) {
    // Both counters move only after a chunk passes every check, so offset is still the start of
    // the bad chunk and its number is chunks + 1.
    fprintf(out, "  damaged: chunk %lld at offset %lld: %s\n", (long long)(chunks + 1),
            (long long)offset, damage);
    return 1;
  }
  fprintf(out, "  chunks: %lld\n  plain size: %lld bytes\n", (long long)chunks, (long long)plain);
  return 0;
}
