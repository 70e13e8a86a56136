// password_file_bench.cpp -- LoadPasswordFile over databases of 1,000 and 20,000 records, in records per second.
#include "password_file_bench.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "paired_runs.h"
#include "passwords/password_file.h"

namespace {

// Times LoadPasswordFile on generated databases, one per entry of kSizes.
// RegisterPasswordFileBenchmarks adds the benchmarks, and the first one to run has PrepareFiles
// write every database, so later ones find them ready. gFiles carries the folder and the outcome
// between them. RemovePasswordFileBenchFiles must come after the last run, since nothing builds
// the files again.
const int kSizes[] = {1000, 20000};

struct Files {
  // Set before the first try, so a failed build is reported by each benchmark and not repeated.
  bool attempted = false;
  bool ready = false;
  std::string folder;
} gFiles;

std::string DatabasePath(int records) {
  return gFiles.folder + "/db-" + std::to_string(records) + ".psw";
}

// Records of distinct bytes, as a real database's are; the load never
// opens them, so they need no encryption.
bool WriteDatabase(const std::string &path, int records) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  for (int i = 0; ok && i < records; ++i) {
    PasswordRecord record;
    uint8_t *bytes = reinterpret_cast<uint8_t *>(&record);
    for (size_t j = 0; j < sizeof record; ++j)
      bytes[j] = static_cast<uint8_t>((i * 131u + j * 7u) >> 3);
    // Overwrites the start of the field with text ending in a NUL; the bytes behind it keep the
    // pattern.
    std::snprintf(record.toFrom, sizeof record.toFrom, "correspondent%d@example.org", i);
    ok = fwrite(&record, sizeof record, 1, file) == 1;
  }
  // fclose comes first so that the file is closed even after a failed write; it also reports data
  // that could not be flushed.
  return fclose(file) == 0 && ok;
}

// The files once, in a folder of their own under TMPDIR.
bool PrepareFiles() {
  if (gFiles.attempted) return gFiles.ready;
  gFiles.attempted = true;
  const char *tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/kolv-bench-db-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return false;
  // Kept before any database is written, so that a build that fails halfway can still be removed.
  gFiles.folder = pattern;
  for (int records : kSizes)
    if (!WriteDatabase(DatabasePath(records), records)) return false;
  gFiles.ready = true;
  return true;
}

void BM_DatabaseLoad(benchmark::State &state, int records) {
  if (!PrepareFiles()) {
    state.SkipWithError("the database files could not be made");
    return;
  }
  const std::string path = DatabasePath(records);
  for (auto _ : state) {
    PasswordFile file;
    int16_t code = LoadPasswordFile(path.c_str(), false, &file);
    // Read before FreePasswordFile gets the structure.
    size_t count = file.count;
    FreePasswordFile(&file);
    if (code != 0 || count != static_cast<size_t>(records)) {
      state.SkipWithError("the database did not load whole");
      return;
    }
  }
  // The library multiplies the value by the iterations and divides by the time: 1000 records
  // loaded 500 times in 0.1 s give 5,000,000 per second.
  state.counters["records_per_second"] = benchmark::Counter(
      static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

void RegisterPasswordFileBenchmarks() {
  for (int records : kSizes)
    AddBenchmark("password-load", "password-load/" + std::to_string(records),
                 [records](benchmark::State &s) { BM_DatabaseLoad(s, records); });
  AddRatio("password-load records/s 20000/1000 (1 = linear time)", "password-load/20000",
           "password-load/1000", "records_per_second");
}

void RemovePasswordFileBenchFiles() {
  if (gFiles.folder.empty()) return;
  // A database that was never written only makes unlink fail; rmdir needs the folder empty, so it
  // comes last.
  for (int records : kSizes) unlink(DatabasePath(records).c_str());
  rmdir(gFiles.folder.c_str());
}
