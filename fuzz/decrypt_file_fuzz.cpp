/* decrypt_file_fuzz.cpp -- fuzz target: the whole decryption step over any container, on disk */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "cipher/buffer_crypt.h"
#include "fuzz/fuzz_files.h"
#include "cipher/byte_order.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "container/encrypted_file.h"
#include "operations/file_steps.h"
#include "operations/run_state.h"
#include "platform/file_system.h"

/* Input, by its first byte:
   - even: the rest is the container file, byte for byte (headers, chunk
     fields and check values as they come; almost every chunk fails);
   - odd: the second byte is the stored name's length, then the name, then
     a stream that is put into correctly encrypted chunks, so the expander
     and the step's end run on hostile streams behind valid checks.
   Whatever the bytes: no crash, nothing written outside the container's
   folder, nothing but the container and at most its output in that folder
   afterwards, and the container kept, unchanged, unless the step says its
   output is complete. The folder lives under TMPDIR (a tmpfs such as
   /dev/shm serves best). */

static const char kPassword[] = "fuzz password";

static std::string workFolder;
static std::string outerFolder;

static LRESULT ReportProc(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

static void Setup(void) {
  const char *temp = getenv("TMPDIR");
  std::string base = temp != nullptr && temp[0] != '\0' ? temp : "/tmp";
  std::string pattern = base + "/decrypt-fuzz-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) abort();
  outerFolder = pattern;
  workFolder = outerFolder + "/work";
  if (mkdir(workFolder.c_str(), 0700) != 0) abort();
  AllocWorkBuffer(UNPACK_WORK_AREA_SIZE);
  strcpy(runPassword, kPassword);
  runDeletesInput = 1;
}

/* The container of the odd form: the stream in chunks of CHUNK_PLAIN_MAX
   bytes, each encrypted with its check value. */
static std::string Sealed(const uint8_t *data, size_t size) {
  std::string out = CONTAINER_MAGIC;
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
  std::vector<uint8_t> chunk(CONTAINER_WORK_BUFFER_SIZE);
  for (size_t at = 0; at < size; at += CHUNK_PLAIN_MAX) {
    size_t n = size - at < CHUNK_PLAIN_MAX ? size - at : CHUNK_PLAIN_MAX;
    int32_t len = (int32_t)(8 * (n / 8) + 16);
    memset(chunk.data(), 0, chunk.size());
    memcpy(chunk.data(), data + at, n);
    EncryptBuffer(chunk.data(), len, kPassword, CIPHER_IDEA);
    uint8_t fields[5];
    StoreLittle32(fields, (uint32_t)len);
    fields[4] = (uint8_t)(len - n);
    out.append((const char *)fields, 5);
    out.append((const char *)chunk.data(), len);
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (workFolder.empty()) Setup();
  if (size < 1) return 0;
  std::string container =
      (data[0] & 1) ? Sealed(data + 1, size - 1) : std::string((const char *)data + 1, size - 1);

  for (const std::string &name : FolderNames(workFolder)) unlink((workFolder + "/" + name).c_str());
  std::string path = workFolder + "/FILE.TX-";
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr || fwrite(container.data(), 1, container.size(), file) != container.size())
    abort();
  fclose(file);

  HWND report = CreateStandInWindow(ReportProc, nullptr, 0);
  ResetRunState();
  stopFlag = 0;
  char buffer[SYSTEM_PATH_SIZE];
  strcpy(buffer, path.c_str());
  LRESULT outcome = DecryptOneFile(report, buffer);
  DestroyWindow(report);

  if (FolderNames(outerFolder) != std::set<std::string>{"work"}) abort();
  std::set<std::string> names = FolderNames(workFolder);
  std::string bytes;
  if (outcome == STEP_DONE) {
    /* The output is there under its restored name, the container gone. */
    if (names.size() != 1 || names.count("FILE.TX-") != 0) abort();
    if (workFolder + "/" + *names.begin() != buffer) abort();
  } else {
    if (names != std::set<std::string>{"FILE.TX-"}) abort();
    if (!ReadWholeFile(path, &bytes) || bytes != container) abort();
    if (strcmp(buffer, path.c_str()) != 0) abort();
  }
  return 0;
}
