// parallel_pack_bench.cpp -- one large file compressed serially and on spare workers, paired, on a tar of headers and executables of this machine.
//
// Registers parallel-pack/{coder,container}/workers:N. Each run alternates
// the serial path and the parallel one (A B A B ...) on the same file and
// prints the median of the pairs' speed ratios and the ratio of the stream
// sizes, as "ratio:" lines. The file is built here from the machine's files
// (the coder was tuned on other data: bench/compression_bench.cpp's corpus
// of licences and single headers). parallel-pack-memory/workers:N/noise:X
// runs parallel_pack_memory twice, which compresses the corpus (X 0) or
// as many incompressible bytes (X 1, the largest outputs) into a
// container, once serially and once with N workers, and reports the peaks.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "cipher/buffer_crypt.h"
#include "cipher/progress.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "compression/parallel_pack.h"
#include "compression/worker_budget.h"
#include "container/encrypted_file.h"
#include "container/file_access.h"

extern char **environ;

namespace {

// Large enough for eight segments a thread with every processor of this
// machine at work (128 segments), so that the last ones' uneven ends
// weigh little, and small enough for a pass of two seconds or so. A
// machine with fewer headers gives a smaller tar, at least kTarLeast.
constexpr size_t kTarBytes = size_t{96} << 20;
constexpr size_t kTarLeast = size_t{24} << 20;
constexpr size_t kExecutableBytes = size_t{32} << 20;
constexpr int kPairs = 5;
const char kPassword[] = "parallel-bench-password";

struct Files {
  bool tried = false;
  std::string folder, corpus, noise, container;
  int64_t size = 0;
} gFiles;

std::vector<std::string> SortedNames(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool AppendFrom(FILE *in, FILE *out, size_t limit, size_t *written) {
  std::vector<char> chunk(1 << 16);
  size_t n;
  while (*written < limit &&
         (n = fread(chunk.data(), 1, std::min(chunk.size(), limit - *written), in)) > 0) {
    if (fwrite(chunk.data(), 1, n, out) != n) return false;
    *written += n;
  }
  return true;
}

// The first kTarBytes of a tar of /usr/include in name order, then whole
// executables of /usr/bin in name order while they fit kExecutableBytes.
bool BuildCorpus() {
  char folder[] = "/tmp/kolv-parallel-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return false;
  gFiles.folder = folder;
  gFiles.corpus = gFiles.folder + "/corpus.bin";
  gFiles.container = gFiles.folder + "/corpus.bi-";
  gFiles.noise = gFiles.folder + "/noise.bin";
  FILE *out = fopen(gFiles.corpus.c_str(), "wb");
  if (out == nullptr) return false;
  size_t tarBytes = 0, binBytes = 0;
  int executables = 0;
  FILE *tar = popen("tar --sort=name -cf - -C /usr include 2>/dev/null", "r");
  bool ok = tar != nullptr && AppendFrom(tar, out, kTarBytes, &tarBytes);
  if (tar != nullptr) pclose(tar);
  for (const std::string &name : SortedNames("/usr/bin")) {
    if (!ok || binBytes >= kExecutableBytes) break;
    const std::string path = "/usr/bin/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < (64 << 10) ||
        binBytes + (size_t)st.st_size > kExecutableBytes)
      continue;
    FILE *in = fopen(path.c_str(), "rb");
    if (in == nullptr) continue;
    char magic[4] = {};
    if (fread(magic, 1, 4, in) == 4 && memcmp(magic,
                                              "\x7f"
                                              "ELF",
                                              4) == 0) {
      rewind(in);
      size_t before = binBytes;
      ok = AppendFrom(in, out, binBytes + (size_t)st.st_size, &binBytes) &&
           binBytes - before == (size_t)st.st_size;
      executables++;
    }
    fclose(in);
  }
  ok = fclose(out) == 0 && ok && tarBytes >= kTarLeast;
  gFiles.size = (int64_t)(tarBytes + binBytes);
  std::cout << "corpus: tar of /usr/include " << tarBytes << " bytes, " << executables
            << " executables of /usr/bin " << binBytes << " bytes\n";
  return ok;
}

// The worst case for memory: bytes that do not compress, so that a
// worker's output is as large as a segment's can be (xorshift, seeded).
bool BuildNoise() {
  FILE *out = fopen(gFiles.noise.c_str(), "wb");
  if (out == nullptr) return false;
  uint64_t state = 0x9e3779b97f4a7c15ull;
  std::vector<uint8_t> chunk(1 << 16);
  bool ok = true;
  for (int64_t at = 0; ok && at < gFiles.size; at += (int64_t)chunk.size()) {
    for (uint8_t &b : chunk) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      b = (uint8_t)(state >> 24);
    }
    ok = fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
  }
  return fclose(out) == 0 && ok;
}

bool PrepareCorpus() {
  if (!gFiles.tried) {
    gFiles.tried = true;
    if (!BuildCorpus() || !BuildNoise()) gFiles.size = 0;
  }
  return gFiles.size > 0;
}

// ---- the coder alone: the stream goes nowhere, its size is counted.

struct Sink {
  int fd;
  int64_t at = 0;
  uint64_t bytes = 0;
  uint8_t piece[1 << 16];
  uint32_t used = 0, filled = 0;
};

uint16_t PieceReader(uint8_t *buffer, uint16_t capacity, void *context) {
  Sink *s = (Sink *)context;
  if (s->used == s->filled) {
    ssize_t got = pread(s->fd, s->piece, sizeof s->piece, s->at);
    if (got <= 0) return 0;
    s->at += got;
    s->used = 0;
    s->filled = (uint32_t)got;
  }
  uint32_t n = std::min<uint32_t>(capacity, s->filled - s->used);
  memcpy(buffer, s->piece + s->used, n);
  s->used += n;
  return (uint16_t)n;
}

void CountingWriter(const uint8_t *, uint16_t count, void *context) {
  ((Sink *)context)->bytes += count;
}

bool CountingJoinedWriter(const uint8_t *, uint32_t count, void *context) {
  ((Sink *)context)->bytes += count;
  return true;
}

bool NoStop(int64_t, void *) {
  return false;
}

std::vector<uint8_t> gArea(PACK_WORK_AREA_SIZE);

// One pass over the corpus: the stream's size, 0 on failure.
uint64_t CoderPass(int workers) {
  Sink sink;
  sink.fd = open(gFiles.corpus.c_str(), O_RDONLY | O_CLOEXEC);
  if (sink.fd < 0) return 0;
  uint16_t result;
  if (workers == 0) {
    result = PACK_STREAM(PieceReader, CountingWriter, CMP_BINARY, 4096, &sink, gArea.data());
  } else {
    SetSpareWorkers(workers);
    // clang-format off
    ParallelPack job = {sink.fd, gFiles.size, CMP_BINARY, 4096, PARALLEL_SEGMENT_SIZE,
                        CountingJoinedWriter, NoStop, &sink, gArea.data(), nullptr, nullptr, 0, 0};
    // clang-format on
    result = PackFileInParallel(&job);
    SetSpareWorkers(0);
  }
  close(sink.fd);
  return result == PACK_OK ? sink.bytes : 0;
}

// ---- the adapter into a container file, as kolvar encrypts.

uint64_t ContainerPass(int workers) {
  SetSpareWorkers(workers);
  FileHandle source = FileOpen(gFiles.corpus.c_str(), OPEN_READ);
  FileHandle dest = FileCreate(gFiles.container.c_str());
  uint16_t result = 1;
  int16_t error = 1;
  if (source != -1 && dest != -1) {
    ContainerWriter writer;
    BeginContainer(&writer, dest, "CORPUS.BIN", kPassword, CIPHER_IDEA);
    result = CompressFileIntoContainer(source, &writer);
    error = FinishContainer(&writer);
  }
  if (dest != -1) FileClose(dest);
  if (source != -1) FileClose(source);
  SetSpareWorkers(0);
  struct stat st;
  if (result != PACK_OK || error != 0 || stat(gFiles.container.c_str(), &st) != 0) return 0;
  return (uint64_t)st.st_size;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Serial and parallel by turns; the ratio of each pair's times, and their
// median, so that a neighbour's burst spoils one pair, not the figure.
void BM_ParallelPack(benchmark::State &state, bool container) {
  if (!PrepareCorpus()) return state.SkipWithError("cannot build the corpus under /tmp");
  const int workers = (int)state.range(0);
  if (container && !AllocWorkBuffer(COMPRESS_WORK_AREA_SIZE))
    return state.SkipWithError("no work buffer");
  auto pass = [container](int n) { return container ? ContainerPass(n) : CoderPass(n); };
  std::vector<double> ratios, serialSeconds, parallelSeconds;
  uint64_t serialBytes = 0, parallelBytes = 0;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      auto t0 = std::chrono::steady_clock::now();
      serialBytes = pass(0);
      auto t1 = std::chrono::steady_clock::now();
      parallelBytes = pass(workers);
      auto t2 = std::chrono::steady_clock::now();
      if (serialBytes == 0 || parallelBytes == 0) {
        state.SkipWithError("a pass failed");
        break;
      }
      const double serial = std::chrono::duration<double>(t1 - t0).count();
      const double parallel = std::chrono::duration<double>(t2 - t1).count();
      serialSeconds.push_back(serial);
      parallelSeconds.push_back(parallel);
      ratios.push_back(serial / parallel);
    }
  }
  if (container) FreeWorkBuffer();
  if (ratios.empty()) return;
  const double speed = Median(ratios);
  const double size = (double)parallelBytes / (double)serialBytes;
  const double mb = (double)gFiles.size / 1e6;
  state.counters["speed_ratio"] = speed;
  state.counters["size_ratio"] = size;
  state.counters["serial_MBps"] = mb / Median(serialSeconds);
  state.counters["parallel_MBps"] = mb / Median(parallelSeconds);
  const std::string what = std::string(container ? "container" : "coder") + " " +
                           std::to_string(workers + 1) + " threads/1";
  std::cout << "ratio: parallel-pack-speed " << what << " " << speed << " (median of "
            << ratios.size() << " pairs; serial " << mb / Median(serialSeconds) << " MB/s; "
            << speed / (workers + 1) << " x N)\n";
  std::cout << "ratio: parallel-pack-size " << what << " " << std::fixed << std::setprecision(6)
            << size << std::defaultfloat << " (" << parallelBytes << " / " << serialBytes
            << " bytes)\n";
}

// The output of one run of parallel_pack_memory; "" on failure.
std::string RunMemoryProgram(const std::string &source, int workers) {
  return RunProgramOutput(ProgramBeside("parallel_pack_memory"),
                          {source, gFiles.container, std::to_string(workers)});
}

// The peak of a process that compresses the corpus into a container with
// no spare worker, and of one with `workers`: what the workers add.
void BM_ParallelPackMemory(benchmark::State &state) {
  if (!PrepareCorpus()) return state.SkipWithError("cannot build the corpus under /tmp");
  const int workers = (int)state.range(0);
  const std::string &source = state.range(1) ? gFiles.noise : gFiles.corpus;
  long serial = -1, parallel = -1;
  for (auto _ : state) {
    const std::string alone = RunMemoryProgram(source, 0);
    const std::string beside = RunMemoryProgram(source, workers);
    std::cout << alone << beside;
    serial = ResidentKiBIn(alone);
    parallel = ResidentKiBIn(beside);
  }
  if (serial < 0 || parallel < 0) return state.SkipWithError("parallel_pack_memory failed");
  state.counters["serial_peak_KiB"] = (double)serial;
  state.counters["parallel_peak_KiB"] = (double)parallel;
  state.counters["KiB_per_worker"] = (double)(parallel - serial) / workers;
}

void RemoveCorpus() {
  if (gFiles.folder.empty()) return;
  unlink(gFiles.corpus.c_str());
  unlink(gFiles.noise.c_str());
  unlink(gFiles.container.c_str());
  rmdir(gFiles.folder.c_str());
}

// Registered when the program starts, so that kolv_bench needs no line
// for them; the corpus goes when it ends.
struct Registration {
  Registration() {
    // N = 2, 4, 8 threads and every processor, as far as the machine has them.
    const int processors = (int)std::thread::hardware_concurrency();
    for (bool container : {false, true}) {
      auto *b = benchmark::RegisterBenchmark(
          container ? "parallel-pack/container" : "parallel-pack/coder", BM_ParallelPack,
          container);
      b->ArgName("workers")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
      for (int threads : {2, 4, 8})
        if (threads <= processors) b->Arg(threads - 1);
      if (processors > 8) b->Arg(processors - 1);
    }
    // Second argument: 0 the corpus, 1 incompressible bytes of the same size.
    benchmark::RegisterBenchmark("parallel-pack-memory", BM_ParallelPackMemory)
        ->ArgNames({"workers", "noise"})
        ->Args({1, 0})
        ->Args({1, 1})
        ->Args({2, 1})
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  ~Registration() { RemoveCorpus(); }
} registration;

}  // namespace
