// compression_bench.cpp -- the stream coder's speed and size beside zlib (4 KiB window) and the optimal parse, on text and executables of this machine.
#include "compression_bench.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "compression/pack_stream.h"
#include "compression/stream_mode.h"
#include "heldout_corpus.h"
#include "paired_runs.h"
#include "optimal_parse.h"

namespace {

// The dictionary every stream of the program uses, and zlib's window of the
// same size.
constexpr uint16_t kDictionary = 4096;
// The dictionary size as OptimalStreamBytes takes it, a shift of 64: 64 << 6 = 4096.
// BM_HeldOutOptimal maps the smaller sizes the same way, 1024 to 4 and 2048 to 5, so this must
// change together with kDictionary.
constexpr int kDictionaryCode = 6;
// 1 << 12 = 4096, equal to kDictionary. The calls pass it negated, which is how zlib is asked for
// raw deflate without header and trailer; deflate and inflate must both get the negative form.
constexpr int kZlibWindowBits = 12;
constexpr int kZlibMemLevel = 8;  // zlib's default

// Big enough to be more than a few windows of any kind of content, small
// enough that the optimal parse of each corpus takes seconds.
constexpr size_t kCorpusBytes = size_t{3} << 20;

// A pass over a corpus takes a tenth of a second or more: a second per
// contender gives the ratios enough passes to settle.
constexpr double kTimedSeconds = 1.0;

// kKinds is the number of kinds and sizes the arrays indexed by Kind, so a new kind goes in front
// of it and needs a name at the same place in kKindNames.
enum Kind { kText, kBinary, kKinds };
const char *const kKindNames[kKinds] = {"text", "binary"};
const char *const kModeNames[2] = {"binary", "ascii"};  // by CMP_BINARY, CMP_ASCII

// ---- the corpus: files of the machine, chosen in a fixed order so that
// two runs on one machine see the same bytes.

struct Corpus {
  // Set before the gathering starts, so a machine that yields no files is not searched again by
  // the next benchmark; bytes then simply stays empty.
  bool tried = false;
  std::vector<uint8_t> bytes;
};
Corpus gCorpus[kKinds];
// Every file either corpus took, for the held-out corpus to leave alone.
std::vector<std::string> gTuningFiles;

}  // namespace

// lstat does not follow links, so a symbolic link is refused even when it leads to a regular file.
// That keeps one file from entering a corpus under several names. *size is written only when the
// result is true.
bool IsRegularFile(const std::string &path, off_t *size) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  return true;
}

// A link to a directory does not count, for the same reason as in IsRegularFile: its files would
// be met a second time under another path.
bool IsRealDirectory(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// readdir gives names in whatever order the file system holds them, so the sort is what makes the
// choice of files repeatable. A folder that cannot be opened gives an empty list, which callers
// treat like an empty folder.
std::vector<std::string> SortedNames(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool EndsWith(const std::string &s, const char *tail) {
  size_t n = std::strlen(tail);
  // The length test has to come first: with a name shorter than the tail, s.size() - n would wrap
  // around to a huge unsigned position.
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Collects the file in a local vector and hands it over only after a read without error, so *bytes
// keeps its old content on failure. An empty file is a success with no bytes.
bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<uint8_t> got;
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) got.insert(got.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) *bytes = std::move(got);
  return ok;
}

bool IsElf(const std::vector<uint8_t> &bytes) {
  // The size test guards the four index reads behind it. A file of exactly four bytes is refused
  // too, as it holds nothing beyond the magic number.
  return bytes.size() > 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' &&
         bytes[3] == 'F';
}

namespace {

// One source of files: candidates in order, each taken whole if the group
// stays within its share and the corpus within its size.
struct Group {
  const char *what;
  std::vector<std::string> paths;
  // The most bytes this group may add, so that one plentiful source does not crowd out the groups
  // after it. A share of kCorpusBytes means no limit beyond the corpus's own.
  size_t share;
  // The default lower limit of 1 leaves out empty files; both limits are inclusive.
  off_t smallest = 1;
  off_t largest = off_t{1} << 40;
  bool elfOnly = false;
};

// Walks the groups in order and appends each accepted file whole to the corpus of this kind. A
// file must pass the cheap tests on its metadata and path before it is read. The order of the
// groups is therefore their priority, and later ones get only the room that is left.
void Gather(Kind kind, std::vector<Group> groups) {
  Corpus &corpus = gCorpus[kind];
  std::vector<std::string> taken;
  for (Group &group : groups) {
    size_t groupBytes = 0, files = 0;
    std::string first, last;
    for (const std::string &path : group.paths) {
      off_t size;
      // IsRegularFile has to be asked first because it sets size. Candidate paths need not exist:
      // those that lstat cannot find drop out here, which lets the callers build path lists by
      // guesswork.
      if (!IsRegularFile(path, &size) || size < group.smallest || size > group.largest) continue;
      // A file that does not fit is passed over for smaller ones after it.
      const size_t bytesOf = static_cast<size_t>(size);
      // Both limits are tested with the size from lstat, before any reading. With 100 bytes of
      // room left, a file of 150 is passed over while one of 80 behind it still goes in.
      if (groupBytes + bytesOf > group.share || corpus.bytes.size() + bytesOf > kCorpusBytes)
        continue;
      // Two groups may offer the same path, as "/usr/bin/bash" comes both from the list of tools
      // and from the listing of the whole folder. The first group to take it keeps it.
      if (std::find(taken.begin(), taken.end(), path) != taken.end()) continue;
      std::vector<uint8_t> bytes;
      // The room was granted for bytesOf bytes, so a file whose length changed since lstat is
      // dropped rather than let past the limits. IsElf needs the content and so comes last.
      if (!ReadFile(path, &bytes) || bytes.size() != bytesOf || (group.elfOnly && !IsElf(bytes)))
        continue;
      corpus.bytes.insert(corpus.bytes.end(), bytes.begin(), bytes.end());
      groupBytes += bytes.size();
      ++files;
      taken.push_back(path);
      // taken covers one kind and ends with this call, while gTuningFiles gathers the paths of
      // both kinds for TuningCorpusFiles.
      gTuningFiles.push_back(path);
      if (first.empty()) first = path;
      last = path;
    }
    if (files == 0) continue;
    std::cout << "corpus: " << kKindNames[kind] << " " << group.what << ": " << files << " files, "
              << groupBytes << " bytes, " << first;
    if (files > 1) std::cout << " .. " << last;
    std::cout << "\n";
  }
  std::cout << "corpus: " << kKindNames[kind] << " " << corpus.bytes.size() << " bytes\n";
}

// A tail of nullptr accepts every name. The result may hold folders and links, which Gather sorts
// out later.
std::vector<std::string> FilesIn(const std::string &folder, const char *tail) {
  std::vector<std::string> paths;
  for (const std::string &name : SortedNames(folder))
    if (tail == nullptr || EndsWith(name, tail)) paths.push_back(folder + "/" + name);
  return paths;
}

// Builds the text groups in order of preference. The first two can take at most 512 KiB and 1 MiB
// of the 3 MiB, which leaves at least 1.5 MiB for the C headers; the last two groups matter only
// when the headers do not fill that.
void GatherText() {
  std::vector<Group> groups;
  // The licences are the program's typical mail: running English prose.
  groups.push_back({"licences", FilesIn("/usr/share/common-licenses", nullptr), size_t{512} << 10});
  std::vector<std::string> copyrights;
  for (const std::string &name : SortedNames("/usr/share/doc"))
    if (IsRealDirectory("/usr/share/doc/" + name))
      copyrights.push_back("/usr/share/doc/" + name + "/copyright");
  groups.push_back({"package copyright files", copyrights, size_t{1} << 20});
  groups.push_back({"C headers", FilesIn("/usr/include", ".h"), kCorpusBytes});
  // Fallbacks for a machine with few top-level headers.
  std::vector<std::string> deeper;
  for (const std::string &name : SortedNames("/usr/include"))
    if (IsRealDirectory("/usr/include/" + name))
      for (const std::string &path : FilesIn("/usr/include/" + name, ".h")) deeper.push_back(path);
  groups.push_back({"C headers in subfolders", deeper, kCorpusBytes});
  std::vector<std::string> readmes;
  // Four candidate names are listed for each package without looking whether they exist; Gather
  // skips the missing ones. The order of the names is fixed, so the corpus stays repeatable.
  for (const std::string &name : SortedNames("/usr/share/doc"))
    if (IsRealDirectory("/usr/share/doc/" + name))
      for (const char *readme : {"README", "README.md", "README.txt", "NEWS"})
        readmes.push_back("/usr/share/doc/" + name + "/" + readme);
  groups.push_back({"package documentation", readmes, kCorpusBytes});
  Gather(kText, groups);
}

void GatherBinary() {
  std::vector<Group> groups;
  // Common tools of moderate size first, so that most machines give the
  // same mix of code and data; then any executables, in name order.
  std::vector<std::string> named;
  // The order here is the order of taking, as this list is not sorted. A tool that is missing, is
  // a link or is outside the size limits is skipped without a replacement, and the next group
  // fills the gap.
  for (const char *name : {"bash", "tar", "ninja", "make", "find", "grep", "ls", "sed", "gzip"})
    named.push_back(std::string("/usr/bin/") + name);
  // Files from 64 KiB to 2 MiB that start with the ELF magic; the last field keeps scripts out of
  // the binary corpus. The second group stops at 1.5 MiB, so that a single large program takes no
  // more than half of the corpus.
  Group tools{"executables", named, kCorpusBytes, 64 << 10, 2 << 20, true};
  groups.push_back(tools);
  Group others{
      "other executables", FilesIn("/usr/bin", nullptr), kCorpusBytes, 64 << 10, 1536 << 10, true};
  groups.push_back(others);
  Gather(kBinary, groups);
}

// Gathers the corpus on first use and returns the same vector afterwards, so references to it stay
// good for the rest of the run. An empty vector means no file was found, and callers test for that
// before they divide by its size or time anything.
const std::vector<uint8_t> &CorpusOf(Kind kind) {
  Corpus &corpus = gCorpus[kind];
  if (!corpus.tried) {
    corpus.tried = true;
    if (kind == kText)
      GatherText();
    else
      GatherBinary();
  }
  return corpus.bytes;
}

}  // namespace

// The list is complete only after both corpora have been gathered, so both are forced here before
// it is returned, whichever benchmark has run so far.
const std::vector<std::string> &TuningCorpusFiles() {
  CorpusOf(kText);
  CorpusOf(kBinary);
  return gTuningFiles;
}

namespace {

// ---- our coder from memory to memory, as the block adapter drives it.

struct Memory {
  // The context behind both callbacks: a read position in the input and a fill level in the
  // output. inAt stays at or below inSize and outSize at or below outCapacity, which the
  // subtractions in MemoryRead and MemoryWrite rely on.
  const uint8_t *in = nullptr;
  size_t inSize = 0, inAt = 0;
  uint8_t *out = nullptr;
  size_t outCapacity = 0, outSize = 0;
  bool overflow = false;
};

// Copies as much as the coder asks for or as much as is left, whichever is smaller, and returns 0
// once the input is used up. n is bounded by the 16-bit capacity, so the cast at the end loses
// nothing.
uint16_t MemoryRead(uint8_t *buffer, uint16_t capacity, void *context) {
  Memory *m = static_cast<Memory *>(context);
  size_t n = std::min<size_t>(capacity, m->inSize - m->inAt);
  std::memcpy(buffer, m->in + m->inAt, n);
  m->inAt += n;
  return static_cast<uint16_t>(n);
}

void MemoryWrite(const uint8_t *buffer, uint16_t count, void *context) {
  Memory *m = static_cast<Memory *>(context);
  // The callback has no result through which to stop the coder, so a block that does not fit is
  // dropped whole and noted in overflow. A later, smaller block may still be stored, so after an
  // overflow the output has a gap and must be thrown away; the flag is not cleared within a run.
  if (count > m->outCapacity - m->outSize) {
    m->overflow = true;
    return;
  }
  std::memcpy(m->out + m->outSize, buffer, count);
  m->outSize += count;
}

// One work area per direction, shared by the calls in this program so that no pass pays for
// allocating one. Two compressions, or two expansions, must therefore not run at the same time on
// different threads.
alignas(64) uint8_t gPackWork[PACK_WORK_AREA_SIZE];
alignas(64) uint8_t gUnpackWork[UNPACK_WORK_AREA_SIZE];

// The output bound of either direction: a CMP_ASCII literal is at most 14
// bits, and every other item is worth more bytes than bits.
size_t StreamBound(size_t size) {
  // Takes every byte as a 14-bit item and adds 16 bits, 2 bytes and 1 byte for the division's
  // rounding down. For 8192 bytes that is 2 + 114,704 / 8 + 1 = 14,341.
  return 2 + (size * 14 + 16) / 8 + 1;
}

// Each of these fills out[0..capacity) and sets *size; false when the coder
// reports a failure or wants more room than there is.
bool OursCompress(const std::vector<uint8_t> &plain, int mode, uint8_t *out, size_t capacity,
                  size_t *size) {
  Memory m;
  m.in = plain.data();
  m.inSize = plain.size();
  m.out = out;
  m.outCapacity = capacity;
  uint16_t result =
      PACK_STREAM(MemoryRead, MemoryWrite, static_cast<uint16_t>(mode), kDictionary, &m, gPackWork);
  *size = m.outSize;
  // Both conditions are needed: MemoryWrite cannot tell the coder that room ran out, so PACK_OK
  // alone would also stand for a stream with a piece missing.
  return result == PACK_OK && !m.overflow;
}

bool OursExpand(const uint8_t *stream, size_t streamSize, uint8_t *out, size_t capacity,
                size_t *size) {
  Memory m;
  m.in = stream;
  m.inSize = streamSize;
  m.out = out;
  m.outCapacity = capacity;
  uint16_t result = UNPACK_STREAM(MemoryRead, MemoryWrite, &m, gUnpackWork);
  *size = m.outSize;
  return result == PACK_OK && !m.overflow;
}

// Expanded once and compared byte for byte.
bool OursExpandsTo(const std::vector<uint8_t> &stream, const std::vector<uint8_t> &plain) {
  // The extra 4096 bytes give an expansion that runs somewhat too long the room to show its real
  // size, which the comparison below then rejects. The sizes are compared before the bytes, so
  // memcmp stays within both buffers.
  std::vector<uint8_t> back(plain.size() + 4096);
  size_t size = 0;
  return OursExpand(stream.data(), stream.size(), back.data(), back.size(), &size) &&
         size == plain.size() && std::memcmp(back.data(), plain.data(), size) == 0;
}

// Our stream of each corpus in each mode, made once and read back once:
// speed means nothing for a coder that does not give the bytes back.
struct OursStream {
  bool tried = false;
  bool ready = false;
  std::vector<uint8_t> bytes;
};
// Indexed by the literal mode itself, as kModeNames is, so the mode constants have to be 0 and 1.
OursStream gOurs[kKinds][2];

// Makes the stream on the first call, before the caller's timed loop, and remembers the outcome
// either way. A stream that failed has tried set and ready not set, and benchmarks that need it
// skip themselves instead of timing it.
const OursStream &OursStreamOf(Kind kind, int mode) {
  OursStream &s = gOurs[kind][mode];
  if (s.tried) return s;
  s.tried = true;
  const std::vector<uint8_t> &plain = CorpusOf(kind);
  if (plain.empty()) return s;
  s.bytes.resize(StreamBound(plain.size()));
  size_t size = 0;
  bool packed = OursCompress(plain, mode, s.bytes.data(), s.bytes.size(), &size);
  // The buffer was sized for the worst case and is cut to the real length before the check,
  // because OursExpandsTo passes the vector's whole size to the expander as the stream's length.
  s.bytes.resize(size);
  bool same = packed && OursExpandsTo(s.bytes, plain);
  std::cout << "check: stream " << kKindNames[kind] << "/" << kModeNames[mode] << " ours "
            << plain.size() << " -> " << (packed ? s.bytes.size() : 0) << " bytes, "
            << (same ? "expands to the same bytes" : "DOES NOT round-trip") << "\n";
  s.ready = same;
  return s;
}

// ---- zlib, raw deflate (no checksum, as our stream has none) with a window
// as large as our dictionary.

struct ZlibStream {
  bool tried = false;
  bool ready = false;
  std::vector<uint8_t> bytes;
};
ZlibStream gZlib[kKinds];  // level 6, the input of inflate

// Resets the caller's stream instead of setting up a new one, so zlib's memory is allocated once
// outside the timing and each pass starts without history from the last. The whole input goes
// through one call with Z_FINISH, and only Z_STREAM_END says that the complete stream fitted into
// capacity.
bool Deflate(z_stream *z, const std::vector<uint8_t> &plain, uint8_t *out, size_t capacity,
             size_t *size) {
  if (deflateReset(z) != Z_OK) return false;
  z->next_in = const_cast<Bytef *>(plain.data());
  z->avail_in = static_cast<uInt>(plain.size());
  z->next_out = out;
  z->avail_out = static_cast<uInt>(capacity);
  int result = deflate(z, Z_FINISH);
  *size = z->total_out;
  return result == Z_STREAM_END;
}

// The counterpart of Deflate with the same reset and single call. z must have been set up with a
// window at least as large as the one the stream was made with; the benchmarks use the same
// windowBits for both.
bool Inflate(z_stream *z, const std::vector<uint8_t> &stream, uint8_t *out, size_t capacity,
             size_t *size) {
  if (inflateReset(z) != Z_OK) return false;
  z->next_in = const_cast<Bytef *>(stream.data());
  z->avail_in = static_cast<uInt>(stream.size());
  z->next_out = out;
  z->avail_out = static_cast<uInt>(capacity);
  int result = inflate(z, Z_FINISH);
  *size = z->total_out;
  return result == Z_STREAM_END;
}

const ZlibStream &ZlibStreamOf(Kind kind) {
  ZlibStream &s = gZlib[kind];
  if (s.tried) return s;
  s.tried = true;
  const std::vector<uint8_t> &plain = CorpusOf(kind);
  if (plain.empty()) return s;
  // The empty braces zero the allocator fields, which makes zlib use its default allocation
  // functions, and the input fields that inflateInit2 looks at.
  z_stream d{}, i{};
  bool same = false;
  if (deflateInit2(&d, 6, Z_DEFLATED, -kZlibWindowBits, kZlibMemLevel, Z_DEFAULT_STRATEGY) ==
      Z_OK) {
    // deflateBound depends on the window and memory level, so it is asked after deflateInit2. With
    // that much room a single Z_FINISH call can finish the stream.
    s.bytes.resize(deflateBound(&d, plain.size()));
    size_t size = 0;
    bool packed = Deflate(&d, plain, s.bytes.data(), s.bytes.size(), &size);
    s.bytes.resize(size);
    if (packed && inflateInit2(&i, -kZlibWindowBits) == Z_OK) {
      std::vector<uint8_t> back(plain.size() + 4096);
      same = Inflate(&i, s.bytes, back.data(), back.size(), &size) && size == plain.size() &&
             std::memcmp(back.data(), plain.data(), size) == 0;
      inflateEnd(&i);
    }
    deflateEnd(&d);
  }
  std::cout << "check: stream " << kKindNames[kind] << " zlib-6 "
            << (same ? "inflates to the same bytes" : "DOES NOT round-trip") << "\n";
  s.ready = same;
  return s;
}

// ---- the benchmarks, each over a whole corpus per pass.

void Finish(benchmark::State &state, size_t plainBytes, size_t compressedBytes, bool ok) {
  // Speed is counted in plain bytes for both directions and for every coder, so a coder does not
  // look faster or slower for having a larger or smaller stream.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(plainBytes));
  // A failed run gets no size counters, since its compressed size would describe an incomplete
  // stream. The names below are also the strings given to AddRatio, so they must change in both
  // places.
  if (!ok) return;
  state.counters["compressed_bytes"] = static_cast<double>(compressedBytes);
  // For instance, 4000 plain bytes packed into 1000 give 8 * 1000 / 4000 = 2 bits per byte; a
  // value above 8 means the stream has grown.
  state.counters["bits_per_byte"] =
      8.0 * static_cast<double>(compressedBytes) / static_cast<double>(plainBytes);
}

void BM_OursCompress(benchmark::State &state, Kind kind, int mode) {
  const std::vector<uint8_t> &plain = CorpusOf(kind);
  if (plain.empty()) return state.SkipWithError("no corpus");
  // The checked stream is not used here, but asking for it proves before the timing that this mode
  // gives the corpus back. The first request for a kind and mode does that work, later ones return
  // at once.
  if (!OursStreamOf(kind, mode).ready) return state.SkipWithError("our stream does not round-trip");
  std::vector<uint8_t> out(StreamBound(plain.size()));
  size_t compressed = 0;
  bool ok = true;
  for (auto _ : state) {
    if (!OursCompress(plain, mode, out.data(), out.size(), &compressed)) {
      state.SkipWithError("PACK_STREAM failed");
      ok = false;
      break;
    }
    // Makes the compiler treat memory as read and changed at this point, so the writes into out
    // cannot be dropped as unused and no result is carried over from one pass to the next.
    benchmark::ClobberMemory();
  }
  Finish(state, plain.size(), compressed, ok);
}

void BM_OursExpand(benchmark::State &state, Kind kind, int mode) {
  const std::vector<uint8_t> &plain = CorpusOf(kind);
  if (plain.empty()) return state.SkipWithError("no corpus");
  const OursStream &stream = OursStreamOf(kind, mode);
  if (!stream.ready) return state.SkipWithError("our stream does not round-trip");
  std::vector<uint8_t> out(plain.size() + 4096);
  bool ok = true;
  for (auto _ : state) {
    size_t size = 0;
    // Only the length is compared inside the loop. The bytes were compared once in OursStreamOf,
    // and repeating that here would add the cost of memcmp to the measured time.
    if (!OursExpand(stream.bytes.data(), stream.bytes.size(), out.data(), out.size(), &size) ||
        size != plain.size()) {
      state.SkipWithError("UNPACK_STREAM failed");
      ok = false;
      break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, plain.size(), stream.bytes.size(), ok);
}

void BM_ZlibDeflate(benchmark::State &state, Kind kind, int level) {
  const std::vector<uint8_t> &plain = CorpusOf(kind);
  if (plain.empty()) return state.SkipWithError("no corpus");
  z_stream z{};
  // Set up once in front of the loop; Deflate resets the state at each pass. The timing thus
  // includes the reset but not the allocation.
  if (deflateInit2(&z, level, Z_DEFLATED, -kZlibWindowBits, kZlibMemLevel, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    return state.SkipWithError("deflateInit2 failed");
  std::vector<uint8_t> out(deflateBound(&z, plain.size()));
  size_t compressed = 0;
  bool ok = true;
  for (auto _ : state) {
    if (!Deflate(&z, plain, out.data(), out.size(), &compressed)) {
      state.SkipWithError("deflate failed");
      ok = false;
      break;
    }
    benchmark::ClobberMemory();
  }
  // Reached after a break as well, so a failed pass still releases zlib's memory; Finish then gets
  // ok as false and leaves the sizes out.
  deflateEnd(&z);
  Finish(state, plain.size(), compressed, ok);
}

void BM_ZlibInflate(benchmark::State &state, Kind kind) {
  const std::vector<uint8_t> &plain = CorpusOf(kind);
  if (plain.empty()) return state.SkipWithError("no corpus");
  const ZlibStream &stream = ZlibStreamOf(kind);
  if (!stream.ready) return state.SkipWithError("zlib stream does not round-trip");
  z_stream z{};
  if (inflateInit2(&z, -kZlibWindowBits) != Z_OK) return state.SkipWithError("inflateInit2 failed");
  std::vector<uint8_t> out(plain.size() + 4096);
  bool ok = true;
  for (auto _ : state) {
    // Starts at 0 on every pass, so a length left by an earlier pass cannot make a failed one look
    // complete.
    size_t size = 0;
    if (!Inflate(&z, stream.bytes, out.data(), out.size(), &size) || size != plain.size()) {
      state.SkipWithError("inflate failed");
      ok = false;
      break;
    }
    benchmark::ClobberMemory();
  }
  inflateEnd(&z);
  Finish(state, plain.size(), stream.bytes.size(), ok);
}

// The yardstick for size: timed only to show what it costs. Its stream is
// expanded by our expander as a check on both.
void BM_OptimalParse(benchmark::State &state, Kind kind, int mode) {
  const std::vector<uint8_t> &plain = CorpusOf(kind);
  if (plain.empty()) return state.SkipWithError("no corpus");
  std::vector<uint8_t> stream;
  size_t bytes = 0;
  for (auto _ : state)
    bytes = OptimalStreamBytes(plain.data(), plain.size(), mode, kDictionaryCode, &stream);
  // Done behind the loop, so the check is not timed. The byte count returned and the stream handed
  // back must agree, and the ordinary expander must turn the stream into the corpus; otherwise the
  // size is not fit to serve as a lower mark.
  bool same = stream.size() == bytes && OursExpandsTo(stream, plain);
  std::cout << "check: stream " << kKindNames[kind] << "/" << kModeNames[mode] << " optimal parse "
            << plain.size() << " -> " << bytes << " bytes, "
            << (same ? "expands to the same bytes" : "its stream DOES NOT expand to the corpus")
            << "\n";
  if (!same) return state.SkipWithError("the optimal parse's stream does not expand to the corpus");
  Finish(state, plain.size(), bytes, true);
}

// ---- the held-out corpus: the mode chosen by content, as the adapter
// chooses it, against zlib and against the fixed modes.

const char *ModeText(StreamMode mode) {
  // The text lives in one static buffer that the next call overwrites, so two results cannot be
  // held side by side. That is why BM_HeldOutBestMode prints its two modes in separate statements.
  // The result looks like "binary/4096".
  static char text[32];
  std::snprintf(text, sizeof text, "%s/%u", kModeNames[mode.literalMode], mode.dictionarySize);
  return text;
}

// The mode the adapter chooses for a file of these bytes: from the pieces
// of its sample, put end to end.
StreamMode ChooseAsForAFile(const std::vector<uint8_t> &plain) {
  static uint8_t sample[STREAM_MODE_SAMPLE_SIZE];
  int32_t filled = 0;
  for (int piece = 0; piece < STREAM_MODE_SAMPLE_PIECES; ++piece) {
    int64_t offset;
    int32_t length;
    StreamModeSamplePiece(static_cast<int64_t>(plain.size()), piece, &offset, &length);
    // Pieces are laid down without gaps, and filled is both the next free position and the final
    // sample length. The lengths from StreamModeSamplePiece must together stay within
    // STREAM_MODE_SAMPLE_SIZE, as nothing is checked here.
    std::memcpy(sample + filled, plain.data() + offset, static_cast<size_t>(length));
    filled += length;
  }
  return ChooseStreamMode(sample, filled, CMP_BINARY);
}

bool OursCompressIn(const std::vector<uint8_t> &plain, StreamMode mode,
                    std::vector<uint8_t> *stream) {
  // Grows the vector to the worst case, lets the coder fill it and cuts it to the stream's real
  // length. A vector used again over several passes keeps its capacity, so only the first pass
  // allocates. After a false result the vector holds an incomplete stream.
  Memory m;
  m.in = plain.data();
  m.inSize = plain.size();
  stream->resize(StreamBound(plain.size()));
  m.out = stream->data();
  m.outCapacity = stream->size();
  uint16_t result =
      PACK_STREAM(MemoryRead, MemoryWrite, mode.literalMode, mode.dictionarySize, &m, gPackWork);
  stream->resize(m.outSize);
  return result == PACK_OK && !m.overflow;
}

// The stream of each part in the chosen mode (and its two fixed-mode
// peers), made and read back once.
struct HeldOutStreams {
  bool tried = false;
  StreamMode chosen{CMP_BINARY, kDictionary};
  std::vector<uint8_t> bytes[3];  // chosen, binary/4096, ascii/4096
  bool ready[3] = {false, false, false};
};
std::vector<HeldOutStreams> gHeldOutStreams;
const StreamMode kFixedModes[2] = {{CMP_BINARY, kDictionary}, {CMP_ASCII, kDictionary}};

const HeldOutStreams &HeldOutStreamsOf(size_t part) {
  const std::vector<HeldOutPart> &parts = HeldOutCorpus();
  // Changes the size on the first call only. Later calls find it equal to the number of parts, so
  // nothing moves and references returned earlier stay good.
  gHeldOutStreams.resize(parts.size());
  HeldOutStreams &s = gHeldOutStreams[part];
  if (s.tried) return s;
  s.tried = true;
  const std::vector<uint8_t> &plain = parts[part].bytes;
  s.chosen = ChooseAsForAFile(plain);
  // The order fixes what the indexes of bytes and ready mean: 0 chosen, 1 binary, 2 ascii.
  // BM_HeldOutExpand receives the same index as which. When the choice falls on a fixed mode, that
  // stream is simply made twice.
  const StreamMode modes[3] = {s.chosen, kFixedModes[0], kFixedModes[1]};
  for (int i = 0; i < 3; ++i) {
    // A stream that could not be made is not expanded. ready is kept per mode, so a failure in one
    // does not stop the benchmarks of the other two.
    s.ready[i] = OursCompressIn(plain, modes[i], &s.bytes[i]) && OursExpandsTo(s.bytes[i], plain);
    std::cout << "check: stream heldout-" << parts[part].name << "/" << (i == 0 ? "chosen " : "")
              << ModeText(modes[i]) << " ours " << plain.size() << " -> " << s.bytes[i].size()
              << " bytes, " << (s.ready[i] ? "expands to the same bytes" : "DOES NOT round-trip")
              << "\n";
  }
  return s;
}

// Ours in the mode chosen from the part's sample, as for a file, the
// choice inside the timing, as every file and message pays for it.
void BM_HeldOutCompress(benchmark::State &state, size_t part) {
  const std::vector<uint8_t> &plain = HeldOutCorpus()[part].bytes;
  if (!HeldOutStreamsOf(part).ready[0])
    return state.SkipWithError("our stream does not round-trip");
  std::vector<uint8_t> out;
  bool ok = true;
  StreamMode mode{};
  for (auto _ : state) {
    mode = ChooseAsForAFile(plain);
    if (!OursCompressIn(plain, mode, &out)) {
      state.SkipWithError("PACK_STREAM failed");
      ok = false;
      break;
    }
    benchmark::ClobberMemory();
  }
  // The label shows the mode the last pass chose; the sample comes from the same bytes each time.
  state.SetLabel(ModeText(mode));
  Finish(state, plain.size(), out.size(), ok);
}

void BM_HeldOutExpand(benchmark::State &state, size_t part, int which) {
  const std::vector<uint8_t> &plain = HeldOutCorpus()[part].bytes;
  const HeldOutStreams &streams = HeldOutStreamsOf(part);
  if (!streams.ready[which]) return state.SkipWithError("our stream does not round-trip");
  const std::vector<uint8_t> &stream = streams.bytes[which];
  std::vector<uint8_t> out(plain.size() + 4096);
  bool ok = true;
  for (auto _ : state) {
    size_t size = 0;
    if (!OursExpand(stream.data(), stream.size(), out.data(), out.size(), &size) ||
        size != plain.size()) {
      state.SkipWithError("UNPACK_STREAM failed");
      ok = false;
      break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, plain.size(), stream.size(), ok);
}

// zlib's side over the same bytes: level 6 and its inflate, with our
// dictionary's window (windowBits 12) or zlib's default one (15).
void BM_HeldOutZlib(benchmark::State &state, size_t part, bool expand,
                    int windowBits = kZlibWindowBits) {
  const std::vector<uint8_t> &plain = HeldOutCorpus()[part].bytes;
  z_stream d{}, i{};
  if (deflateInit2(&d, 6, Z_DEFLATED, -windowBits, kZlibMemLevel, Z_DEFAULT_STRATEGY) != Z_OK ||
      inflateInit2(&i, -windowBits) != Z_OK)
    return state.SkipWithError("zlib set-up failed");
  // Both buffers serve the set-up and the timed passes, so neither direction allocates inside the
  // loop.
  std::vector<uint8_t> packed(deflateBound(&d, plain.size())), back(plain.size() + 4096);
  size_t streamSize = 0, size = 0;
  // The stream is made and expanded once whichever direction is timed: inflate needs it as input,
  // and deflate is to be timed only if its result can be read back.
  bool ok = Deflate(&d, plain, packed.data(), packed.size(), &streamSize);
  // Copied out at its exact length, since Inflate takes the vector's size as the input length and
  // packed is mostly longer than the stream. The copy also stays as it is while deflate passes
  // write into packed again.
  const std::vector<uint8_t> stream(packed.begin(), packed.begin() + static_cast<long>(streamSize));
  ok = ok && Inflate(&i, stream, back.data(), back.size(), &size) && size == plain.size() &&
       std::memcmp(back.data(), plain.data(), size) == 0;
  if (!ok) state.SkipWithError("zlib does not round-trip");
  for (auto _ : state) {
    if (!ok) break;
    // Passes are judged by the return code and, when expanding, by the length; the bytes were
    // compared once above, outside the timing.
    ok = expand ? Inflate(&i, stream, back.data(), back.size(), &size) && size == plain.size()
                : Deflate(&d, plain, packed.data(), packed.size(), &streamSize);
    if (!ok) state.SkipWithError(expand ? "inflate failed" : "deflate failed");
    benchmark::ClobberMemory();
  }
  deflateEnd(&d);
  inflateEnd(&i);
  Finish(state, plain.size(), streamSize, ok);
}

// The smallest stream the format allows for the part in the mode chosen
// for it, checked by expanding it: what the parse leaves on the table.
void BM_HeldOutOptimal(benchmark::State &state, size_t part) {
  const HeldOutPart &p = HeldOutCorpus()[part];
  const StreamMode chosen = HeldOutStreamsOf(part).chosen;
  // Turns the dictionary size into the shift that OptimalStreamBytes takes: 64 << 4 = 1024, 64 <<
  // 5 = 2048, and 4096 gets 6. The parse must use the chosen dictionary, or its size would not be
  // comparable with the chosen stream's.
  const int k = chosen.dictionarySize == 1024 ? 4 : chosen.dictionarySize == 2048 ? 5 : 6;
  std::vector<uint8_t> stream;
  size_t bytes = 0;
  for (auto _ : state)
    bytes = OptimalStreamBytes(p.bytes.data(), p.bytes.size(), chosen.literalMode, k, &stream);
  const bool same = stream.size() == bytes && OursExpandsTo(stream, p.bytes);
  std::cout << "check: stream heldout-" << p.name << "/" << ModeText(chosen) << " optimal parse "
            << p.bytes.size() << " -> " << bytes << " bytes, "
            << (same ? "expands to the same bytes" : "its stream DOES NOT expand to the part")
            << "\n";
  if (!same) return state.SkipWithError("the optimal parse's stream does not expand to the part");
  state.SetLabel(ModeText(chosen));
  Finish(state, p.bytes.size(), bytes, true);
}

// Every mode's stream of the part, once: the smallest of the six against
// the one chosen, which shows how well the estimate chooses.
void BM_HeldOutBestMode(benchmark::State &state, size_t part) {
  const HeldOutPart &p = HeldOutCorpus()[part];
  size_t best = 0;
  StreamMode bestMode{};
  std::string sizes;
  for (auto _ : state) {
    // Two literal modes times three dictionary sizes make the six streams. The text in sizes grows
    // with every pass, so the benchmark is registered with a single iteration.
    for (uint16_t mode : {CMP_BINARY, CMP_ASCII})
      for (uint16_t dictionary : {1024, 2048, 4096}) {
        std::vector<uint8_t> stream;
        if (!OursCompressIn(p.bytes, StreamMode{mode, dictionary}, &stream))
          return state.SkipWithError("PACK_STREAM failed");
        // A best of 0 stands for "none yet", which works because a finished stream is not empty.
        // On equal sizes the earlier candidate stays, so binary wins over ascii and, within one
        // mode, the smaller dictionary over the larger.
        if (best == 0 || stream.size() < best) {
          best = stream.size();
          bestMode = StreamMode{mode, dictionary};
        }
        sizes += std::string(sizes.empty() ? "" : ", ") + ModeText(StreamMode{mode, dictionary}) +
                 " " + std::to_string(stream.size());
      }
  }
  const StreamMode chosen = HeldOutStreamsOf(part).chosen;
  std::cout << "check: mode heldout-" << p.name << ": chosen " << ModeText(chosen);
  std::cout << ", smallest " << ModeText(bestMode) << "; " << sizes << "\n";
  state.SetLabel(ModeText(bestMode));
  // Hands over the smallest size as compressed_bytes, from which the ratio
  // "chosen/smallest-of-six" is formed: 1 means the choice was the best, 1.02 that it cost two
  // percent.
  Finish(state, p.bytes.size(), best, true);
}

// Small inputs, as messages and small files are: each part's first
// kPiecesPerPart pieces of kPieceBytes, every one compressed alone, so that
// the choice (which then looks at the whole piece) weighs most.
constexpr size_t kPieceBytes = 8192;
// At most 32 * 8192 = 262,144 bytes are used from each part, which keeps a pass short and stops a
// large part from outweighing the others.
constexpr size_t kPiecesPerPart = 32;

// Cuts whole pieces only: a part of 20,000 bytes gives two and leaves the last 3,616 bytes unused,
// and a part below 8192 bytes gives none. The pieces are copies, so each can be passed to the
// coders as a vector of its own.
std::vector<std::vector<uint8_t>> HeldOutPieces() {
  std::vector<std::vector<uint8_t>> pieces;
  for (const HeldOutPart &part : HeldOutCorpus())
    for (size_t at = 0; at + kPieceBytes <= part.bytes.size() && at < kPiecesPerPart * kPieceBytes;
         at += kPieceBytes)
      pieces.emplace_back(part.bytes.begin() + static_cast<long>(at),
                          part.bytes.begin() + static_cast<long>(at + kPieceBytes));
  return pieces;
}

// Who compresses the pieces: ours choosing the mode, ours in CMP_BINARY with
// 4096 bytes (what the choice costs is the difference), or zlib.
enum PieceCoder { kPiecesChosen, kPiecesFixed, kPiecesZlib };

void BM_HeldOutPieces(benchmark::State &state, PieceCoder coder) {
  const std::vector<std::vector<uint8_t>> pieces = HeldOutPieces();
  if (pieces.empty()) return state.SkipWithError("no corpus");
  z_stream d{};
  if (deflateInit2(&d, 6, Z_DEFLATED, -kZlibWindowBits, kZlibMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    return state.SkipWithError("deflateInit2 failed");
  // One buffer serves whichever coder runs, so it gets the larger of the two bounds.
  std::vector<uint8_t> out(
      std::max<size_t>(deflateBound(&d, kPieceBytes), StreamBound(kPieceBytes)));
  size_t plainBytes = 0, packedBytes = 0;
  bool ok = true;
  for (auto _ : state) {
    // Cleared at the start of a pass so that the totals describe one pass over the pieces. Finish
    // multiplies the plain bytes by the number of iterations itself.
    plainBytes = packedBytes = 0;
    for (const std::vector<uint8_t> &piece : pieces) {
      size_t size = 0;
      if (coder == kPiecesZlib) {
        ok = Deflate(&d, piece, out.data(), out.size(), &size);
      } else {
        // The choice is made inside the timing and for each piece anew, so the distance between
        // kPiecesChosen and kPiecesFixed contains its full cost.
        const StreamMode mode = coder == kPiecesFixed ? kFixedModes[0] : ChooseAsForAFile(piece);
        ok = OursCompressIn(piece, mode, &out);
        // OursCompressIn has cut out to the stream's length, so the size is read here, before the
        // next line grows the vector again.
        size = out.size();
        out.resize(StreamBound(kPieceBytes));
      }
      // Leaves the loop over the pieces only; the test behind it reports the error and ends the
      // timed loop.
      if (!ok) break;
      plainBytes += piece.size();
      packedBytes += size;
    }
    if (!ok) {
      state.SkipWithError("a piece failed to compress");
      break;
    }
    benchmark::ClobberMemory();
  }
  deflateEnd(&d);
  Finish(state, plainBytes, packedBytes, ok);
}

// ---- random data: what the format cannot shrink, 9 bits a byte in
// CMP_BINARY, where the coder must neither search in vain nor decode one
// literal at a time.

constexpr size_t kRandomBytes = size_t{8} << 20;

// Fills the data on the first call and returns the same vector afterwards. The fixed starting
// state gives the same bytes on every run, so sizes can be compared between runs on machines of
// the same byte order.
const std::vector<uint8_t> &RandomData() {
  static std::vector<uint8_t> data;
  if (data.empty()) {
    data.resize(kRandomBytes);
    uint64_t state = 0x9E3779B97F4A7C15u;  // splitmix64, a fixed seed
    // Eight bytes are written per step, so kRandomBytes must remain a multiple of 8 or the last
    // memcpy would run past the end.
    for (size_t at = 0; at < data.size(); at += 8) {
      uint64_t z = (state += 0x9E3779B97F4A7C15u);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      z ^= z >> 31;
      std::memcpy(data.data() + at, &z, 8);
    }
  }
  return data;
}

// Our CMP_BINARY stream of the random data, made and read back once.
const OursStream &RandomStream() {
  static OursStream s;
  if (s.tried) return s;
  s.tried = true;
  const std::vector<uint8_t> &plain = RandomData();
  s.bytes.resize(StreamBound(plain.size()));
  size_t size = 0;
  const bool packed = OursCompress(plain, CMP_BINARY, s.bytes.data(), s.bytes.size(), &size);
  s.bytes.resize(size);
  s.ready = packed && OursExpandsTo(s.bytes, plain);
  // The figure for literals alone takes 9 bits per byte: for 8,388,608 bytes it is 2 + 75,497,495
  // / 8 = 9,437,188, an eighth more than the input. A stream close to it shows that the coder
  // found next to no matches.
  std::cout << "check: stream random/binary ours " << plain.size() << " -> " << size
            << " bytes (literals alone " << 2 + (plain.size() * 9 + 16 + 7) / 8 << "), "
            << (s.ready ? "expands to the same bytes" : "DOES NOT round-trip") << "\n";
  return s;
}

void BM_RandomOurs(benchmark::State &state, bool expand) {
  const std::vector<uint8_t> &plain = RandomData();
  const OursStream &stream = RandomStream();
  if (!stream.ready) return state.SkipWithError("our stream does not round-trip");
  // The worst-case stream size is larger than the plain size, so the same buffer is big enough for
  // expanding as well.
  std::vector<uint8_t> out(StreamBound(plain.size()));
  size_t size = 0;
  bool ok = true;
  for (auto _ : state) {
    ok = expand ? OursExpand(stream.bytes.data(), stream.bytes.size(), out.data(), out.size(),
                             &size) &&
                      size == plain.size()
                : OursCompress(plain, CMP_BINARY, out.data(), out.size(), &size);
    if (!ok) {
      state.SkipWithError(expand ? "UNPACK_STREAM failed" : "PACK_STREAM failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  // The stored stream's length is passed on, not size, because size holds the plain length after
  // an expanding pass.
  Finish(state, plain.size(), stream.bytes.size(), ok);
}

void BM_RandomZlib(benchmark::State &state, bool expand) {
  const std::vector<uint8_t> &plain = RandomData();
  z_stream d{}, i{};
  if (deflateInit2(&d, 6, Z_DEFLATED, -kZlibWindowBits, kZlibMemLevel, Z_DEFAULT_STRATEGY) !=
          Z_OK ||
      inflateInit2(&i, -kZlibWindowBits) != Z_OK)
    return state.SkipWithError("zlib set-up failed");
  std::vector<uint8_t> packed(deflateBound(&d, plain.size())), back(plain.size() + 4096);
  size_t streamSize = 0, size = 0;
  // Needed for both directions: expanding takes this stream as its input, and a failure is carried
  // into the loop by ok, where the first pass reports it.
  bool ok = Deflate(&d, plain, packed.data(), packed.size(), &streamSize);
  const std::vector<uint8_t> stream(packed.begin(), packed.begin() + static_cast<long>(streamSize));
  for (auto _ : state) {
    ok = ok && (expand ? Inflate(&i, stream, back.data(), back.size(), &size)
                       : Deflate(&d, plain, packed.data(), packed.size(), &streamSize));
    if (!ok) {
      state.SkipWithError("zlib failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  deflateEnd(&d);
  inflateEnd(&i);
  Finish(state, plain.size(), streamSize, ok);
}

// Registers both directions on random data and then the ratios between them. A ratio names its two
// benchmarks by their full names, so a name changed in AddBenchmark has to change in AddRatio as
// well.
void RegisterRandomBenchmarks() {
  auto timed = [](benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond)->MinTime(kTimedSeconds / 2);
  };
  const std::string compress = "stream-compress/random", expand = "stream-expand/random";
  AddBenchmark(
      compress, compress + "/ours-binary", [](benchmark::State &s) { BM_RandomOurs(s, false); },
      timed);
  AddBenchmark(
      compress, compress + "/zlib-6", [](benchmark::State &s) { BM_RandomZlib(s, false); }, timed);
  AddBenchmark(
      expand, expand + "/ours-binary", [](benchmark::State &s) { BM_RandomOurs(s, true); }, timed);
  AddBenchmark(
      expand, expand + "/inflate", [](benchmark::State &s) { BM_RandomZlib(s, true); }, timed);
  AddRatio("compress speed random binary/zlib-6", compress + "/ours-binary", compress + "/zlib-6");
  AddRatio("expand speed random binary/inflate", expand + "/ours-binary", expand + "/inflate");
}

// Registers the held-out benchmarks and their ratios, part by part.
void RegisterHeldOutBenchmarks() {
  // Half a second instead of a full one, since the held-out part registers many more benchmarks
  // than the tuning corpus does.
  auto half = [](benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond)->MinTime(kTimedSeconds / 2);
  };
  // For work whose outcome is a size and not a speed: repeating it would give the same bytes, and
  // the optimal parse is slow.
  auto once = [](benchmark::internal::Benchmark *b) {
    b->Iterations(1)->Unit(benchmark::kMillisecond);
  };
  const std::string pieces = "stream-compress/heldout-8KiB-pieces";
  AddBenchmark(
      pieces, pieces + "/ours-chosen",
      [](benchmark::State &s) { BM_HeldOutPieces(s, kPiecesChosen); }, half);
  AddBenchmark(
      pieces, pieces + "/ours-binary",
      [](benchmark::State &s) { BM_HeldOutPieces(s, kPiecesFixed); }, half);
  AddBenchmark(
      pieces, pieces + "/zlib-6", [](benchmark::State &s) { BM_HeldOutPieces(s, kPiecesZlib); },
      half);
  AddRatio("compress speed heldout-8KiB-pieces chosen/binary-4096 (held-out)",
           pieces + "/ours-chosen", pieces + "/ours-binary");
  // With a counter name the ratio is formed from that counter, here the sizes set by Finish; the
  // speed ratios above name none.
  AddRatio("compressed size heldout-8KiB-pieces chosen/binary-4096 (held-out)",
           pieces + "/ours-chosen", pieces + "/ours-binary", "compressed_bytes", 4);
  AddRatio("compress speed heldout-8KiB-pieces chosen/zlib-6 (held-out)", pieces + "/ours-chosen",
           pieces + "/zlib-6");
  AddRatio("compressed size heldout-8KiB-pieces chosen/zlib-6 (held-out)", pieces + "/ours-chosen",
           pieces + "/zlib-6", "compressed_bytes", 4);
  // Loaded while registering and not on the first run, because the number and names of the parts
  // decide which benchmarks exist.
  const std::vector<HeldOutPart> &parts = HeldOutCorpus();
  for (size_t part = 0; part < parts.size(); ++part) {
    const std::string k = "heldout-" + parts[part].name;
    const std::string compress = "stream-compress/" + k, expand = "stream-expand/" + k;
    // part is captured by value: the benchmark runs after this loop has ended, when a reference to
    // the loop variable would no longer be valid.
    AddBenchmark(
        compress, compress + "/ours-chosen",
        [part](benchmark::State &s) { BM_HeldOutCompress(s, part); }, half);
    AddBenchmark(
        compress, compress + "/zlib-6",
        [part](benchmark::State &s) { BM_HeldOutZlib(s, part, false); }, half);
    AddBenchmark(
        compress, compress + "/zlib-default",
        [part](benchmark::State &s) { BM_HeldOutZlib(s, part, false, MAX_WBITS); }, half);
    AddBenchmark(
        expand, expand + "/ours-chosen",
        [part](benchmark::State &s) { BM_HeldOutExpand(s, part, 0); }, half);
    AddBenchmark(
        expand, expand + "/inflate", [part](benchmark::State &s) { BM_HeldOutZlib(s, part, true); },
        half);
    AddBenchmark(
        expand, expand + "/inflate-default",
        [part](benchmark::State &s) { BM_HeldOutZlib(s, part, true, MAX_WBITS); }, half);
    // The last argument is the index into HeldOutStreams: 1 is the binary stream and 2, below, the
    // ascii one, both with the 4096-byte dictionary. They show how expansion speed depends on the
    // literal mode, apart from what the choice picked.
    AddBenchmark(
        expand, expand + "/ours-binary",
        [part](benchmark::State &s) { BM_HeldOutExpand(s, part, 1); }, half);
    AddBenchmark(
        expand, expand + "/ours-ascii",
        [part](benchmark::State &s) { BM_HeldOutExpand(s, part, 2); }, half);
    AddBenchmark(
        "stream-mode/" + k, "stream-mode/" + k + "/smallest-of-six",
        [part](benchmark::State &s) { BM_HeldOutBestMode(s, part); }, once, false);
    AddBenchmark(
        "stream-optimal/" + k, "stream-optimal/" + k + "/chosen",
        [part](benchmark::State &s) { BM_HeldOutOptimal(s, part); }, once, false);
    AddRatio("compress speed " + k + " chosen/zlib-6 (held-out)", compress + "/ours-chosen",
             compress + "/zlib-6");
    AddRatio("compressed size " + k + " chosen/zlib-6 (held-out)", compress + "/ours-chosen",
             compress + "/zlib-6", "compressed_bytes", 4);
    AddRatio("compressed size " + k + " chosen/smallest-of-six (held-out)",
             compress + "/ours-chosen", "stream-mode/" + k + "/smallest-of-six", "compressed_bytes",
             4);
    AddRatio("compressed size " + k + " chosen/optimal-parse (held-out)", compress + "/ours-chosen",
             "stream-optimal/" + k + "/chosen", "compressed_bytes", 4);
    /* Not like for like: zlib's default window is 8 times our dictionary. */
    AddRatio("compress speed " + k + " chosen/zlib default (larger window) (held-out)",
             compress + "/ours-chosen", compress + "/zlib-default");
    AddRatio("compressed size " + k + " chosen/zlib default (larger window) (held-out)",
             compress + "/ours-chosen", compress + "/zlib-default", "compressed_bytes", 4);
    AddRatio("expand speed " + k + " chosen/zlib default (larger window) (held-out)",
             expand + "/ours-chosen", expand + "/inflate-default");
    AddRatio("expand speed " + k + " chosen/inflate (held-out)", expand + "/ours-chosen",
             expand + "/inflate");
    AddRatio("expand speed " + k + " binary/inflate (held-out)", expand + "/ours-binary",
             expand + "/inflate");
    AddRatio("expand speed " + k + " ascii/inflate (held-out)", expand + "/ours-ascii",
             expand + "/inflate");
  }
}

}  // namespace

// Registers the tuning corpus benchmarks per kind, then the held-out ones and the random ones. The
// tuning benchmarks are bound to a Kind and fetch the bytes through CorpusOf when they run, so a
// missing corpus shows up as a skipped benchmark and not as a missing name.
void RegisterCompressionBenchmarks() {
  auto timed = [](benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond)->MinTime(kTimedSeconds);
  };
  auto once = [](benchmark::internal::Benchmark *b) {
    b->Iterations(1)->Unit(benchmark::kMillisecond);
  };
  for (Kind kind : {kText, kBinary}) {
    std::string k = kKindNames[kind];
    // The tuning corpus in fixed modes: text in both literal modes, and
    // executables, which are never worth coding as text, in CMP_BINARY.
    std::vector<int> modes = {CMP_BINARY};
    // Text ends up with the list ascii, binary and executables with binary alone. The loops below
    // all use this list, so each ratio finds the benchmarks it names.
    if (kind == kText) modes.insert(modes.begin(), CMP_ASCII);
    const std::string compress = "stream-compress/" + k, expand = "stream-expand/" + k;
    for (int mode : modes)
      AddBenchmark(
          compress, compress + "/ours-" + kModeNames[mode],
          [kind, mode](benchmark::State &s) { BM_OursCompress(s, kind, mode); }, timed);
    // Levels 1, 6 and 9 show zlib's range from fast to small. Level 6 has to stay in the list, as
    // the ratios below refer to "/zlib-6".
    for (int level : {1, 6, 9})
      AddBenchmark(
          compress, compress + "/zlib-" + std::to_string(level),
          [kind, level](benchmark::State &s) { BM_ZlibDeflate(s, kind, level); }, timed);
    for (int mode : modes)
      AddBenchmark(
          expand, expand + "/ours-" + kModeNames[mode],
          [kind, mode](benchmark::State &s) { BM_OursExpand(s, kind, mode); }, timed);
    AddBenchmark(
        expand, expand + "/inflate", [kind](benchmark::State &s) { BM_ZlibInflate(s, kind); },
        timed);
    for (int mode : modes)
      AddBenchmark(
          "stream-optimal/" + k, "stream-optimal/" + k + "/" + kModeNames[mode],
          [kind, mode](benchmark::State &s) { BM_OptimalParse(s, kind, mode); }, once, false);
    // Each mode is set against the optimal parse of the same mode, so that the size ratio measures
    // the coder's parse alone and not the choice of literal coding.
    for (int mode : modes) {
      const std::string what = k + "-" + kModeNames[mode];
      const std::string ours = compress + "/ours-" + kModeNames[mode];
      AddRatio("compress speed " + what + "/zlib-6 (tuning corpus)", ours, compress + "/zlib-6");
      AddRatio("compressed size " + what + "/optimal-parse (tuning corpus)", ours,
               "stream-optimal/" + k + "/" + kModeNames[mode], "compressed_bytes", 4);
      AddRatio("compressed size " + what + "/zlib-6 (tuning corpus)", ours, compress + "/zlib-6",
               "compressed_bytes", 4);
      AddRatio("expand speed " + what + "/inflate (tuning corpus)",
               expand + "/ours-" + kModeNames[mode], expand + "/inflate");
    }
  }
  RegisterHeldOutBenchmarks();
  RegisterRandomBenchmarks();
}
