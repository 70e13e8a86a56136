// bench_process.cpp -- what the benchmarks that run a helper program share: its path and its peak memory.
#include "bench_process.h"

#include <unistd.h>

#include <cstdio>

long OwnPeakResidentKiB() {
  FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

std::string ProgramBeside(const char *name) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  std::string path = self;
  return path.substr(0, path.rfind('/') + 1) + name;
}
