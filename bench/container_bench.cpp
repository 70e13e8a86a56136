// container_bench.cpp -- a 64 MiB file of the held-out corpus written and read through the container beside libgcrypt IDEA-CFB over the same chunks and files.
#include "container_bench.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gcrypt.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "cipher/buffer_crypt.h"
#include "container/encrypted_file.h"
#include "container/file_access.h"
#include "heldout_corpus.h"
#include "paired_runs.h"

extern char **environ;

namespace {

constexpr int64_t kFileBytes = int64_t{64} << 20;
constexpr int32_t kChunk = CHUNK_PLAIN_MAX;
// 16 characters, so the IDEA key has no zero padding (as in kolv_bench.cpp).
const char kPassword[] = "k0lv-b3nch-pa55!";
const uint8_t kZeroIv[8] = {};

struct Files {
  bool tried = false;
  bool ready = false;
  std::string folder, plain, container, out, peerCipher, peerOut;
} gFiles;

gcry_cipher_hd_t gPeer = nullptr;
uint8_t gPeerKey[16];

bool WriteAll(int fd, const uint8_t *bytes, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, bytes, n);
    if (done <= 0) return false;
    bytes += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// The held-out corpus end to end, again and again up to the file's size:
// the cipher's speed does not depend on the bytes, but the file is real
// content, as a user's is.
bool MakePlainFile(const std::string &path) {
  const std::vector<uint8_t> &corpus = HeldOutCorpusJoined();
  if (corpus.empty()) return false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (int64_t at = 0; ok && at < kFileBytes;) {
    size_t n = static_cast<size_t>(
        std::min<int64_t>(kFileBytes - at, static_cast<int64_t>(corpus.size())));
    ok = WriteAll(fd, corpus.data(), n);
    at += static_cast<int64_t>(n);
  }
  return close(fd) == 0 && ok;
}

// The peer's whole pass: the file in 32 KiB chunks, each one a fresh CFB
// stream from a zero IV under the same key (key set-up per chunk, as
// EncryptBuffer does it), written to a file with one write per chunk.
bool PeerCrypt(const std::string &source, const std::string &dest, bool decrypt) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  alignas(64) static uint8_t chunk[kChunk];
  bool ok = true;
  ssize_t n;
  while (ok && (n = read(in, chunk, kChunk)) > 0) {
    gcry_error_t e = gcry_cipher_setkey(gPeer, gPeerKey, 16);
    if (!e) e = gcry_cipher_setiv(gPeer, kZeroIv, 8);
    if (!e)
      e = decrypt ? gcry_cipher_decrypt(gPeer, chunk, n, nullptr, 0)
                  : gcry_cipher_encrypt(gPeer, chunk, n, nullptr, 0);
    ok = !e && WriteAll(out, chunk, static_cast<size_t>(n));
  }
  ok = ok && n == 0;
  close(in);
  return close(out) == 0 && ok;
}

bool SameFiles(const std::string &a, const std::string &b) {
  FILE *fa = fopen(a.c_str(), "rb"), *fb = fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  static char ba[1 << 16], bb[1 << 16];
  while (same) {
    size_t na = fread(ba, 1, sizeof ba, fa), nb = fread(bb, 1, sizeof bb, fb);
    same = na == nb && std::memcmp(ba, bb, na) == 0;
    if (na == 0) break;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

// The first chunk's data in the container against the peer's first 32 KiB:
// the same CFB stream, so the same bytes.
bool SameFirstChunk() {
  FILE *c = fopen(gFiles.container.c_str(), "rb"), *p = fopen(gFiles.peerCipher.c_str(), "rb");
  bool same = c != nullptr && p != nullptr;
  static uint8_t ours[kChunk], peer[kChunk];
  // Header: magic, length byte, the five characters of "bench"; then len and pad.
  const long dataAt = CONTAINER_MAGIC_SIZE + 1 + 5 + 5;
  if (same) {
    same = fseek(c, dataAt, SEEK_SET) == 0 &&
           fread(ours, 1, kChunk, c) == static_cast<size_t>(kChunk) &&
           fread(peer, 1, kChunk, p) == static_cast<size_t>(kChunk) &&
           std::memcmp(ours, peer, kChunk) == 0;
  }
  if (c) fclose(c);
  if (p) fclose(p);
  return same;
}

int16_t WriteContainerStream(const std::string &source, const std::string &dest);

// Makes the files once, outside every timing: the plain file, a container
// and the peer's encrypted file of it for the read benchmarks; and checks
// that both contenders do the same work.
bool PrepareFiles() {
  if (gFiles.tried) return gFiles.ready;
  gFiles.tried = true;
  char folder[] = "/tmp/kolv-container-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return false;
  gFiles.folder = folder;
  gFiles.plain = gFiles.folder + "/plain.bin";
  gFiles.container = gFiles.folder + "/plain.bi-";
  gFiles.out = gFiles.folder + "/ours.out";
  gFiles.peerCipher = gFiles.folder + "/peer.enc";
  gFiles.peerOut = gFiles.folder + "/peer.out";
  if (!MakePlainFile(gFiles.plain)) return false;
  if (WriteEncryptedFile("bench", gFiles.plain.c_str(), gFiles.container.c_str(), kPassword,
                         CIPHER_IDEA) != 0)
    return false;
  char name[CONTAINER_NAME_MAX + 1];
  bool oursBack = ReadEncryptedFile(gFiles.container.c_str(), gFiles.out.c_str(), name, kPassword,
                                    CIPHER_IDEA) == READ_OK &&
                  SameFiles(gFiles.plain, gFiles.out);
  std::cout << "check: container ours read back " << (oursBack ? "same as plain" : "DIFFERENT")
            << "\n";
  const bool streamSame = WriteContainerStream(gFiles.plain, gFiles.out) == 0 &&
                          SameFiles(gFiles.container, gFiles.out);
  std::cout << "check: container stream writer "
            << (streamSame ? "same bytes as WriteEncryptedFile" : "DIFFERENT bytes") << "\n";
  if (gPeer != nullptr) {
    bool peerBack = PeerCrypt(gFiles.plain, gFiles.peerCipher, false) &&
                    PeerCrypt(gFiles.peerCipher, gFiles.peerOut, true) &&
                    SameFiles(gFiles.plain, gFiles.peerOut);
    std::cout << "check: container gcrypt read back " << (peerBack ? "same as plain" : "DIFFERENT")
              << "\n";
    std::cout << "check: container first chunk ours/gcrypt "
              << (SameFirstChunk() ? "same output" : "DIFFERENT output") << "\n";
  }
  gFiles.ready = oursBack;
  return gFiles.ready;
}

void Finish(benchmark::State &state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}

void BM_ContainerWriteOurs(benchmark::State &state) {
  if (!PrepareFiles()) return state.SkipWithError("cannot make the files under /tmp");
  for (auto _ : state) {
    if (WriteEncryptedFile("bench", gFiles.plain.c_str(), gFiles.container.c_str(), kPassword,
                           CIPHER_IDEA) != 0) {
      state.SkipWithError("WriteEncryptedFile failed");
      break;
    }
  }
  Finish(state);
}

// The stream writer as a file run drives it (quiet: the run reports its own
// progress), which holds whole chunks to encrypt them side by side; the
// container is the same as WriteEncryptedFile's.
int16_t WriteContainerStream(const std::string &source, const std::string &dest) {
  FileHandle in = FileOpen(source.c_str(), OPEN_READ);
  if (in == -1) return lastFileError;
  FileHandle out = FileCreate(dest.c_str());
  if (out == -1) {
    FileClose(in);
    return lastFileError;
  }
  static uint8_t piece[kChunk];
  ContainerWriter writer;
  BeginContainer(&writer, out, "bench", kPassword, CIPHER_IDEA);
  writer.quiet = true;
  for (;;) {
    uint16_t got = FileRead(in, piece, sizeof piece);
    if (lastFileError != 0 || got == 0) break;
    PutContainerBytes(&writer, piece, got);
  }
  int16_t result = FinishContainer(&writer);
  FileClose(out);
  FileClose(in);
  return result;
}

void BM_ContainerStreamWriteOurs(benchmark::State &state) {
  if (!PrepareFiles()) return state.SkipWithError("cannot make the files under /tmp");
  for (auto _ : state) {
    if (WriteContainerStream(gFiles.plain, gFiles.out) != 0) {
      state.SkipWithError("the stream writer failed");
      break;
    }
  }
  Finish(state);
}

void BM_ContainerReadOurs(benchmark::State &state) {
  if (!PrepareFiles()) return state.SkipWithError("cannot make the files under /tmp");
  char name[CONTAINER_NAME_MAX + 1];
  for (auto _ : state) {
    if (ReadEncryptedFile(gFiles.container.c_str(), gFiles.out.c_str(), name, kPassword,
                          CIPHER_IDEA) != READ_OK) {
      state.SkipWithError("ReadEncryptedFile failed");
      break;
    }
  }
  Finish(state);
}

void BM_ContainerPeer(benchmark::State &state, bool decrypt) {
  if (gPeer == nullptr) return state.SkipWithError("libgcrypt IDEA-CFB unavailable");
  if (!PrepareFiles()) return state.SkipWithError("cannot make the files under /tmp");
  const std::string &source = decrypt ? gFiles.peerCipher : gFiles.plain;
  const std::string &dest = decrypt ? gFiles.peerOut : gFiles.peerCipher;
  for (auto _ : state) {
    if (!PeerCrypt(source, dest, decrypt)) {
      state.SkipWithError("libgcrypt pass failed");
      break;
    }
  }
  Finish(state);
}


// The peak resident size that container_memory reports for a container of
// `mebibytes` (its last number); -1 on failure. Its line is passed on.
long PeakResidentKiB(const std::string &program, int mebibytes) {
  const std::string output = RunProgramOutput(program, {std::to_string(mebibytes)});
  if (output.empty()) return -1;
  std::cout << output;
  return ResidentKiBIn(output);
}

// One 32,800-byte buffer per call: the peak must not grow with the file.
void BM_ContainerMemory(benchmark::State &state) {
  std::string program = ProgramBeside("container_memory");
  long small = -1, large = -1;
  for (auto _ : state) {
    small = PeakResidentKiB(program, 1);
    large = PeakResidentKiB(program, 64);
  }
  if (small < 0 || large < 0) return state.SkipWithError("container_memory failed");
  state.counters["peak_KiB_1MiB"] = static_cast<double>(small);
  state.counters["peak_KiB_64MiB"] = static_cast<double>(large);
}

}  // namespace

void RegisterContainerBenchmarks() {
  int finished = gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P);
  if (finished && gcry_cipher_open(&gPeer, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, 0) != 0)
    gPeer = nullptr;
  // Our IDEA reads each key word low byte first, libgcrypt high byte first.
  for (int i = 0; i < 16; i += 2) {
    gPeerKey[i] = static_cast<uint8_t>(kPassword[i + 1]);
    gPeerKey[i + 1] = static_cast<uint8_t>(kPassword[i]);
  }
  // Whole files through the page cache and the system calls: wall time, and
  // a few passes each so that a stray writeback does not decide the ratio.
  auto files = [](benchmark::internal::Benchmark *b) {
    b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
  };
  AddBenchmark("container-write", "container-write/ours", BM_ContainerWriteOurs, files);
  AddBenchmark(
      "container-write", "container-write/gcrypt",
      [](benchmark::State &s) { BM_ContainerPeer(s, false); }, files);
  AddBenchmark("container-write", "container-stream-write/ours", BM_ContainerStreamWriteOurs,
               files);
  AddBenchmark("container-read", "container-read/ours", BM_ContainerReadOurs, files);
  AddBenchmark(
      "container-read", "container-read/gcrypt",
      [](benchmark::State &s) { BM_ContainerPeer(s, true); }, files);
  AddBenchmark(
      "container-memory", "container-memory/1MiB-and-64MiB", BM_ContainerMemory,
      [](benchmark::internal::Benchmark *b) {
        b->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
      },
      false);
  AddRatio("container write (held-out corpus)", "container-write/ours", "container-write/gcrypt");
  // The stream writer encrypts the chunks it holds side by side; the peer
  // one chunk after the other, as a CFB stream must.
  AddRatio("container stream write chunks-side-by-side-vs-one-by-one (held-out corpus)",
           "container-stream-write/ours", "container-write/gcrypt");
  // Our reading decrypts CFB many blocks at once, libgcrypt's one block
  // after the other.
  AddRatio("container read parallel-vs-serial (held-out corpus)", "container-read/ours",
           "container-read/gcrypt");
}

void RemoveContainerBenchFiles() {
  if (gPeer != nullptr) gcry_cipher_close(gPeer);
  gPeer = nullptr;
  if (gFiles.folder.empty()) return;
  for (const std::string *path :
       {&gFiles.plain, &gFiles.container, &gFiles.out, &gFiles.peerCipher, &gFiles.peerOut})
    unlink(path->c_str());
  rmdir(gFiles.folder.c_str());
}
