// parallel_pack_memory.cpp -- peak resident size of one process that compresses a file into a container with N spare workers.
// Usage: parallel_pack_memory SOURCE CONTAINER WORKERS. parallel_pack_bench.cpp
// runs it with 0 and with N workers on the same file; the difference of the
// two peaks is what the workers cost.
#include <cstdio>
#include <cstdlib>

#include "bench_process.h"
#include "cipher/buffer_crypt.h"
#include "cipher/progress.h"
#include "compression/compression_adapter.h"
#include "compression/worker_budget.h"
#include "container/encrypted_file.h"
#include "container/file_access.h"

namespace {

const char kPassword[] = "parallel-bench-password";


}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: parallel_pack_memory SOURCE CONTAINER WORKERS\n");
    return 2;
  }
  const int workers = std::atoi(argv[3]);
  ResetProgressGlobals();
  ResetCompressionGlobals();
  SetSpareWorkers(workers);
  bool ok = AllocWorkBuffer(COMPRESS_WORK_AREA_SIZE);
  FileHandle source = FileOpen(argv[1], OPEN_READ);
  FileHandle dest = FileCreate(argv[2]);
  ok = ok && source != -1 && dest != -1;
  if (ok) {
    ContainerWriter writer;
    BeginContainer(&writer, dest, "CORPUS.BIN", kPassword, CIPHER_IDEA);
    uint16_t result = CompressFileIntoContainer(source, &writer);
    ok = FinishContainer(&writer) == 0 && result == 0;
  }
  if (dest != -1) FileClose(dest);
  if (source != -1) FileClose(source);
  FreeWorkBuffer();
  std::printf("parallel_pack_memory: %d workers, %s, peak resident %ld KiB\n", workers,
              ok ? "compressed" : "FAILED", OwnPeakResidentKiB());
  return ok ? 0 : 1;
}
