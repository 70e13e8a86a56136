/* container_info_fuzz.cpp -- fuzz target: kolvar info's walk over the clear fields of any file */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cipher/byte_order.h"
#include "compression/compression_adapter.h"
#include "container/encrypted_file.h"
#include "fuzz/fuzz_containers.h"
#include "fuzz/fuzz_files.h"
#include "operations/run_state.h"
#include "tools/kolvar/kolvar_info.h"

/* Input: a control byte, then the rest.
     bit 0  0: the rest is the file, byte for byte; 1: the rest is a name
            length byte, the name and a stream, put into sealed chunks
            (fuzz_containers.h), so that the walk meets many whole chunks
     bit 1  with bit 0: sealed with DES in a version 1.0 container
     bit 2  the walk is given the password, and expands the container
            to nowhere to verify it
     bit 3  verbose: a line for every chunk
   The walk reads only the clear fields, and the target walks them itself
   from the bytes in memory: the result, the chunks and compressed size of
   a whole container, and the chunk and offset of the first damage must be
   what the bytes say; a file that is no container is "not encrypted".
   With the password, a container verifies exactly when its chunks pass
   their checks and their stream expands whole in memory. */

static const char kPassword[] = "info";
static std::string folder;
static std::vector<uint8_t> expandArea;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  folder = FuzzScratchFolder("info-fuzz");
  if (!AllocWorkBuffer(UNPACK_WORK_AREA_SIZE)) abort();
  expandArea.resize(UNPACK_WORK_AREA_SIZE);
  return 0;
}

/* What the clear fields say, as the lines the walk gives after the stored
   name: the chunk count and compressed size, or the damaged chunk and its
   offset; *result as the walk returns without a password, *chunks the
   whole chunks. */
static std::string Expected(const std::string &file, int *result, long long *chunks) {
  char line[160];
  *result = 0;
  *chunks = 0;
  if (file.size() < CONTAINER_VERSION_SIZE || ContainerVersion((const uint8_t *)file.data()) == 0)
    return "  not encrypted\n";
  *result = 1;
  if (file.size() < CONTAINER_MAGIC_SIZE + 1) return "  damaged: the header is cut short\n";
  size_t at = CONTAINER_MAGIC_SIZE + 1 + (uint8_t)file[CONTAINER_MAGIC_SIZE];
  if (at > file.size()) return "  damaged: the header is cut short\n";
  long long plain = 0;
  while (at < file.size()) {
    const char *damage = nullptr;
    uint32_t len = 0;
    unsigned pad = 0;
    if (file.size() - at < 5) {
      damage = "the file ends inside the chunk's lengths";
    } else {
      len = LoadLittle32((const uint8_t *)file.data() + at);
      pad = (uint8_t)file[at + 4];
      if (len < 16 || len > CHUNK_DATA_MAX || len % 8 != 0)
        damage = "its len is not a multiple of 8 from 16 to 32784";
      else if (pad < 9 || pad > 16)
        damage = "its pad is not from 9 to 16";
      else if (plain % CHUNK_PLAIN_MAX != 0)
        damage = "the chunk before it holds fewer than 32768 bytes but is not the last";
      else if (file.size() - at - 5 < len)
        damage = "the file ends inside its data";
    }
    if (damage != nullptr) {
      snprintf(line, sizeof line, "  damaged: chunk %lld at offset %lld: %s\n", *chunks + 1,
               (long long)at, damage);
      return line;
    }
    plain += len - pad;
    (*chunks)++;
    at += 5 + len;
  }
  *result = 0;
  snprintf(line, sizeof line, "  chunks: %lld\n  compressed size: %lld bytes\n", *chunks, plain);
  return line;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  std::string file =
      (control & 1)
          ? SealedContainer(data + 1, size - 1, (control & 2) ? CIPHER_DES : CIPHER_IDEA, kPassword)
          : std::string((const char *)data + 1, size - 1);
  std::string path = folder + "/FILE.TX-";
  if (!WriteWholeFile(path, file)) abort();

  bool checked = (control & 4) != 0, verbose = (control & 8) != 0;
  char password[RUN_PASSWORD_SIZE] = {0};
  strcpy(password, kPassword);
  std::string text;
  int result = DescribeContainer(path.c_str(), checked ? password : nullptr, verbose, &text);

  int expectedResult;
  long long chunks;
  std::string expected = Expected(file, &expectedResult, &chunks);
  bool container = expected != "  not encrypted\n";
  /* The sealing makes whole containers only. */
  if ((control & 1) && expectedResult != 0) abort();
  if (text.compare(0, path.size() + 2, path + ":\n") != 0) abort();
  /* Found at a line's start: a stored name (one line, control bytes
     escaped) may hold any text. */
  if (text.find("\n" + expected) == std::string::npos) abort();
  if (verbose && expectedResult == 0 && container) {
    long long lines = 0;
    for (size_t at = 0; (at = text.find("\n  chunk ", at)) != std::string::npos; at++) lines++;
    if (lines != chunks) abort();
  }
  if (checked && expectedResult == 0 && container) {
    std::string plain;
    bool whole = WholeExpansion(file, kPassword, expandArea.data(), &plain);
    if (whole != (text.find("\n  verifies: yes\n") != std::string::npos)) abort();
    if (!whole) expectedResult = 1;
  }
  if (result != expectedResult) abort();
  return 0;
}
