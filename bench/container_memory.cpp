// container_memory.cpp -- peak resident size of one process that writes and reads a container of N MiB.
// Usage: container_memory MEBIBYTES. kolv_bench runs it for 1 and 64 MiB. Every
// buffer here is small and fixed, so a peak that grows with N would be the
// container's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_process.h"
#include "cipher/buffer_crypt.h"
#include "cipher/progress.h"
#include "container/encrypted_file.h"

namespace {

const char kPassword[] = "k0lv-b3nch-pa55!";
uint8_t gChunk[1 << 16];
uint8_t gBack[1 << 16];

// Xorshift generator: the state must be non-zero, since zero would stay zero. It is handed back
// through the pointer, so successive calls continue one sequence and no 64 KiB chunk has to be
// kept for later.
void Fill(uint8_t *bytes, size_t n, uint64_t *state) {
  uint64_t s = *state;
  for (size_t i = 0; i < n; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    bytes[i] = static_cast<uint8_t>(s >> 24);
  }
  *state = s;
}

// Writes whole chunks only, so size must be a multiple of 64 KiB; 1 MiB gives exactly 16. A short
// write counts as failure.
bool MakePlain(const std::string &path, int64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  uint64_t state = 0x9e3779b97f4a7c15ull;
  bool ok = true;
  for (int64_t at = 0; ok && at < size; at += sizeof gChunk) {
    Fill(gChunk, sizeof gChunk, &state);
    ok = write(fd, gChunk, sizeof gChunk) == static_cast<ssize_t>(sizeof gChunk);
  }
  // close comes first in the test so that the descriptor is released even after a failed write.
  return close(fd) == 0 && ok;
}

// Regenerates the expected bytes instead of reopening the plain file, so the seed and the chunk
// size must match MakePlain's.
bool SameAsPlain(const std::string &path, int64_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint64_t state = 0x9e3779b97f4a7c15ull;
  bool same = true;
  int64_t at = 0;
  for (; same && at < size; at += sizeof gChunk) {
    Fill(gChunk, sizeof gChunk, &state);
    same = read(fd, gBack, sizeof gBack) == static_cast<ssize_t>(sizeof gBack) &&
           std::memcmp(gChunk, gBack, sizeof gChunk) == 0;
  }
  // One more read must hit end of file, or a longer file with the right beginning would pass.
  same = same && read(fd, gBack, 1) == 0;
  close(fd);
  return same;
}


}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 || std::atoi(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: container_memory MEBIBYTES\n");
    return 2;
  }
  int mebibytes = std::atoi(argv[1]);
  // Widened before the shift: 2048 MiB is 2^31 bytes, too many for a 32-bit int.
  int64_t size = static_cast<int64_t>(mebibytes) << 20;
  char folder[] = "/tmp/kolv-container-memory-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::string plain = std::string(folder) + "/plain.bin";
  std::string container = std::string(folder) + "/plain.bi-";
  std::string back = std::string(folder) + "/back.bin";

  ResetProgressGlobals();
  bool ok =
      MakePlain(plain, size) && WriteEncryptedFile(plain.c_str(), plain.c_str(), container.c_str(),
                                                   kPassword, CIPHER_IDEA) == 0;
  char name[CONTAINER_NAME_MAX + 1];
  ok = ok &&
       ReadEncryptedFile(container.c_str(), back.c_str(), name, kPassword, CIPHER_IDEA) == READ_OK;
  // The plain file's path was stored as the container's name, so it must come back too; name is
  // looked at only after a successful read.
  ok = ok && plain == name && SameAsPlain(back, size);

  // Runs after failures as well; rmdir needs the folder empty.
  unlink(plain.c_str());
  unlink(container.c_str());
  unlink(back.c_str());
  rmdir(folder);

  // The peak stays the last number on the line, where kolv_bench looks for it.
  std::printf("container_memory: %d MiB written and read back %s, peak resident %ld KiB\n",
              mebibytes, ok ? "intact" : "DIFFERENT", OwnPeakResidentKiB());
  return ok ? 0 : 1;
}
