/* decrypt_file_fuzz.cpp -- fuzz target: the whole decryption step over any container, on disk */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "cipher/buffer_crypt.h"
#include "cipher/byte_order.h"
#include "cipher/progress.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "compression/worker_budget.h"
#include "container/encrypted_file.h"
#include "fuzz/fuzz_containers.h"
#include "fuzz/fuzz_files.h"
#include "operations/file_steps.h"
#include "operations/run_state.h"
#include "platform/file_system.h"

/* Input: a control byte, then the rest.
     bit 0  0: the rest is the container file, byte for byte (headers,
            chunk fields and check values as they come; almost every chunk
            fails); 1: the rest is a name length byte, the stored name and
            a stream that is put into correctly sealed chunks, so that the
            expander and the step's end run on hostile streams behind valid
            checks
     bit 1  the run has a spare worker, so the chunks are decrypted ahead
            of the expander on it (kolvar's path on more than one core);
            else all on the program's one thread
     bit 2  for bit 0 = 1: the chunks are sealed with DES in a version 1.0
            container, else with IDEA in a version 2.0 one
     bits 3-5  for bit 0 = 1: all set, a whole chunk of filler behind the
            stream's own, so that a small input makes a container of two
            chunks (the read-ahead's hand-over from one to the next); rare,
            since it costs what a file of 64 KiB costs
   Whatever the bytes: no crash, nothing written outside the container's
   folder, nothing but the container and at most its output in that folder
   afterwards, and the container kept, unchanged, unless the step says its
   output is complete. When it says so, the container must be whole (every
   chunk passes its check, the stream ends with its end code) and the
   output must be, byte for byte, what the stream of its decrypted chunks
   expands to in memory. The spare worker is back in the budget after the
   step. The folder lives on /dev/shm when there is one (FuzzScratchFolder). */

static const char kPassword[] = "fuzz password";

static std::string workFolder;
static std::string outerFolder;
static std::vector<uint8_t> expandArea;

static LRESULT ReportProc(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  outerFolder = FuzzScratchFolder("decrypt-fuzz");
  workFolder = outerFolder + "/work";
  if (mkdir(workFolder.c_str(), 0700) != 0) abort();
  if (!AllocWorkBuffer(UNPACK_WORK_AREA_SIZE)) abort();
  expandArea.resize(UNPACK_WORK_AREA_SIZE);
  strcpy(runPassword, kPassword);
  runDeletesInput = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  std::string container =
      (control & 1) ? SealedContainer(data + 1, size - 1, (control & 4) ? CIPHER_DES : CIPHER_IDEA,
                                      kPassword, (control & 0x38) == 0x38 ? 1 : 0)
                    : std::string((const char *)data + 1, size - 1);
  const int spare = (control & 2) ? 1 : 0;

  for (const std::string &name : FolderNames(workFolder)) unlink((workFolder + "/" + name).c_str());
  std::string path = workFolder + "/FILE.TX-";
  if (!WriteWholeFile(path, container)) abort();

  HWND report = CreateStandInWindow(ReportProc, nullptr, 0);
  ResetRunState();
  stopFlag = 0;
  SetSpareWorkers(spare);
  char buffer[SYSTEM_PATH_SIZE];
  strcpy(buffer, path.c_str());
  LRESULT outcome = DecryptOneFile(report, buffer);
  DestroyWindow(report);
  /* The read-ahead gives its worker back before the step returns. */
  if (TakeSpareWorkers(2) != spare) abort();
  SetSpareWorkers(0);

  if (FolderNames(outerFolder) != std::set<std::string>{"work"}) abort();
  std::set<std::string> names = FolderNames(workFolder);
  std::string bytes;
  if (outcome == STEP_DONE) {
    /* The output is there under its restored name, the container gone. */
    if (names.size() != 1 || names.count("FILE.TX-") != 0) abort();
    if (workFolder + "/" + *names.begin() != buffer) abort();
    std::string expected;
    if (!WholeExpansion(container, kPassword, expandArea.data(), &expected)) abort();
    if (!ReadWholeFile(buffer, &bytes) || bytes != expected) abort();
  } else {
    if (names != std::set<std::string>{"FILE.TX-"}) abort();
    if (!ReadWholeFile(path, &bytes) || bytes != container) abort();
    if (strcmp(buffer, path.c_str()) != 0) abort();
  }
  return 0;
}
