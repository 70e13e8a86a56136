/* kolvar_info.cpp -- what a container tells: its clear fields, and with the password its contents */
#include "tools/kolvar/kolvar_info.h"

#include "cipher/byte_order.h"

#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cipher/buffer_crypt.h"
#include "compression/compression_adapter.h"
#include "container/encrypted_file.h"
#include "container/file_access.h"
#include "shell/dos_error_text.h"
#include "tools/kolvar/kolvar_console.h"

/* The text is kept rather than printed, so that --quiet can print a
   failing file's lines alone. */
static void Append(std::string *text, const char *format, ...) {
  // A formatted line is cut at 511 characters. File names go through AppendName instead, which has
  // no such limit.
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  *text += line;
}

/* The stored name comes from whoever made the file. */
static void AppendName(std::string *text, const char *name, size_t length) {
  *text += TerminalSafeText(name, length);
}

// The sink of the expansion: it takes every piece and keeps only its length, so the total is the
// original size.
static bool CountBytes(const uint8_t *, uint32_t count, void *context) {
  *(int64_t *)context += count;
  return true;
}

/* Expands the container to nowhere: its original size, and whether all of
   it passes. Read only, through the same expansion as a decryption. */
static int AppendContents(const char *name, uint16_t cipher, const char *password,
                          std::string *text) {
  FileHandle file = FileOpenExisting(name, OPEN_READ);
  if (file == -1) {
    Append(text, "  verifies: no: %s\n", DosErrorText(lastFileError));
    return 1;
  }
  ContainerReader reader;
  OpenContainer(&reader, file, password, cipher);
  int64_t original = 0;
  // A container that would not open gets the same result as one that fails while expanding, so the
  // chain below explains both. That chain reads stopped and fileError after CloseContainer, which
  // must leave them as they were.
  uint16_t result = reader.result == READ_OK
                        ? ExpandContainerIntoSink(&reader, CountBytes, &original)
                        : COMPRESSION_CONTAINER_FAILED;
  CloseContainer(&reader);
  FileClose(file);
  if (result == PACK_OK) {
    Append(text, "  original size: %lld bytes\n  verifies: yes\n", (long long)original);
    return 0;
  }
  const char *why;
  char coder[256];
  // The order matters: a user break or a file error also ends as COMPRESSION_CONTAINER_FAILED, and
  // only when neither is recorded is a failed check to blame.
  if (result == COMPRESSION_CONTAINER_FAILED && reader.stopped) {
    why = "user break";
  } else if (result == COMPRESSION_CONTAINER_FAILED && reader.fileError != 0) {
    why = DosErrorText(reader.fileError);
  } else if (result == COMPRESSION_CONTAINER_FAILED) {
    why = "a chunk failed its check (another password, or damage)";
  } else if (result >= 100) {
    // Results from 100 up carry a file error with 100 added: 105 is looked up as error 5.
    why = DosErrorText((int16_t)(result - 100));
  } else {
    PACK_ERROR_TEXT((int16_t)result, coder, (int16_t)sizeof coder);
    why = coder;
  }
  Append(text, "  verifies: no: %s\n", why);
  return 1;
}

int DescribeContainer(const char *name, const char *password, bool verbose, std::string *text) {
  FILE *file = fopen(name, "rb");
  AppendName(text, name, strlen(name));
  *text += ":\n";
  if (file == 0) {
    Append(text, "  cannot be read: %s\n", strerror(errno));
    return 1;
  }
  uint8_t header[CONTAINER_MAGIC_SIZE + 1];
  size_t got = fread(header, 1, sizeof header, file);
  // The version is looked at only when enough bytes were read, so an empty or very short file
  // counts as not encrypted and returns 0.
  uint16_t cipher = got >= CONTAINER_VERSION_SIZE ? ContainerVersion(header) : 0;
  if (cipher == 0) {
    fclose(file);
    *text += "  not encrypted\n";
    return 0;
  }
  Append(text, "  container: version %s, cipher %s\n", cipher == CIPHER_DES ? "1.0" : "2.0",
         cipher == CIPHER_DES ? "DES" : "IDEA");
  char stored[CONTAINER_NAME_MAX + 1];
  // The byte after the magic is the stored name's length. It is used only when the whole header
  // was read, as it is not set otherwise.
  size_t storedLength = got == sizeof header ? header[CONTAINER_MAGIC_SIZE] : 0;
  if (got < sizeof header || fread(stored, 1, storedLength, file) != storedLength) {
    fclose(file);
    *text += "  damaged: the header is cut short\n";
    return 1;
  }
  *text += "  stored name: ";
  AppendName(text, stored, storedLength);
  *text += "\n";

  /* 64-bit: long has 32 on Windows, and a container has no size limit. */
  int64_t offset = (int64_t)(sizeof header + storedLength);
  int64_t plain = 0;
  int64_t chunks = 0;
  const char *damage = 0;
  uint32_t len = 0;
  unsigned pad = 0;
  uint8_t fields[5];
  // Only an end exactly between two chunks is a proper one, and a container with no chunks at all
  // passes too.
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
    // plain stays a multiple of 32768 while every chunk is full. After chunks of 32768 and 100
    // bytes it is 32868, which leaves 100, so a third chunk is reported as damage. The short chunk
    // itself passes, since it may be the last.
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
    // Reading the chunk's last byte again proves that it exists and leaves the position at the
    // next chunk's lengths. len is at least 16 here, so the step back stays inside this chunk's
    // data.
    if (fseek(file, -1, SEEK_CUR) != 0 || fread(&probe, 1, 1, file) != 1) {
      damage = "the file ends inside its data";
      break;
    }
    // The totals grow only after every check has passed. A len of 24 with a pad of 9 adds 15
    // bytes.
    plain += len - pad;
    chunks++;
    if (verbose)
      Append(text, "  chunk %lld: offset %lld, len %lu, pad %u\n", (long long)chunks,
             (long long)offset, (unsigned long)len, pad);
    // The lengths count as well: a len of 24 moves the offset by 29. On damage the loop is left
    // before this, so offset still points at the start of the bad chunk, whose number is chunks +
    // 1.
    offset += (int64_t)(sizeof fields + len);
  }
  fclose(file);
  if (damage) {
    Append(text, "  damaged: chunk %lld at offset %lld: %s\n", (long long)(chunks + 1),
           (long long)offset, damage);
    return 1;
  }
  /* The bytes in the chunks are the compressed stream, not the file. */
  Append(text, "  chunks: %lld\n  compressed size: %lld bytes\n", (long long)chunks,
         (long long)plain);
  // The password is tried only on a container whose chunk structure is whole. AppendContents opens
  // the file again by name, after the stream used here has been closed.
  return password != nullptr ? AppendContents(name, cipher, password, text) : 0;
}
