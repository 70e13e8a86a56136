// heldout_corpus.cpp -- files of this machine that no tuning of the coder ever saw: the corpus the benchmarks report on.
#include "heldout_corpus.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "compression_bench.h"

namespace {

// Each part as large as the tuning corpus's share of one kind of content,
// so a pass over a part takes tens of milliseconds.
constexpr size_t kPartBytes = size_t{2} << 20;

std::vector<HeldOutPart> gParts;
std::vector<uint8_t> gJoined;
bool gBuilt = false;

bool IsTuningFile(const std::string &path) {
  const std::vector<std::string> &tuning = TuningCorpusFiles();
  return std::find(tuning.begin(), tuning.end(), path) != tuning.end();
}

// The regular files under folder, at any depth, in sorted order; symbolic
// links are not followed.
void FilesUnder(const std::string &folder, const char *tail, std::vector<std::string> *paths) {
  for (const std::string &name : SortedNames(folder)) {
    std::string path = folder + "/" + name;
    off_t size;
    if (IsRealDirectory(path))
      FilesUnder(path, tail, paths);
    else if (IsRegularFile(path, &size) && (tail == nullptr || EndsWith(name, tail)))
      paths->push_back(path);
  }
}

void Said(const HeldOutPart &part, size_t files, const std::string &first,
          const std::string &last) {
  std::cout << "held-out corpus: " << part.name << ": " << files << " file(s), "
            << part.bytes.size() << " bytes, " << first;
  if (files > 1) std::cout << " .. " << last;
  std::cout << "\n";
}

// The first of the candidates that exists, its first kPartBytes.
void TakeOneFile(const char *name, std::initializer_list<const char *> candidates) {
  for (const char *candidate : candidates) {
    char resolved[PATH_MAX];
    if (realpath(candidate, resolved) == nullptr) continue;
    std::vector<uint8_t> bytes;
    off_t size;
    if (IsTuningFile(resolved) || !IsRegularFile(resolved, &size) || !ReadFile(resolved, &bytes) ||
        bytes.empty())
      continue;
    if (bytes.size() > kPartBytes) bytes.resize(kPartBytes);
    gParts.push_back({name, std::move(bytes)});
    Said(gParts.back(), 1, resolved, resolved);
    return;
  }
}

// Whole files from paths, in order, while the part stays within limit; a
// file that does not fit is passed over for smaller ones after it. `keep`
// says whether a file's bytes belong to the part.
template <typename Keep>
void TakeFiles(const char *name, const std::vector<std::string> &paths, size_t limit, Keep keep) {
  HeldOutPart part{name, {}};
  size_t files = 0;
  std::string first, last;
  for (const std::string &path : paths) {
    off_t size;
    if (IsTuningFile(path) || !IsRegularFile(path, &size) || size <= 0) continue;
    if (part.bytes.size() + static_cast<size_t>(size) > limit) continue;
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes) || !keep(path, bytes)) continue;
    part.bytes.insert(part.bytes.end(), bytes.begin(), bytes.end());
    ++files;
    if (first.empty()) first = path;
    last = path;
  }
  if (files == 0) return;
  gParts.push_back(std::move(part));
  Said(gParts.back(), files, first, last);
}

// A ustar archive member: the 512-byte header, the file, zeros to a
// multiple of 512. A name longer than 100 characters is split into the
// prefix; false for one that cannot be split.
bool AppendTarMember(const std::string &path, const std::vector<uint8_t> &bytes,
                     std::vector<uint8_t> *tar) {
  uint8_t header[512] = {};
  std::string name = path.substr(1);  // relative, as tar stores it
  std::string prefix;
  if (name.size() > 100) {
    // The first '/' that leaves at most 100 characters after it.
    size_t cut = name.find('/', name.size() - 101);
    if (cut == std::string::npos || cut > 155) return false;
    prefix = name.substr(0, cut);
    name = name.substr(cut + 1);
  }
  struct stat st;
  long mtime = stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : 0;
  std::memcpy(header, name.data(), std::min<size_t>(name.size(), 100));
  std::snprintf(reinterpret_cast<char *>(header + 100), 8, "%07o", 0644);
  std::snprintf(reinterpret_cast<char *>(header + 108), 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char *>(header + 116), 8, "%07o", 0);
  std::snprintf(reinterpret_cast<char *>(header + 124), 12, "%011lo",
                static_cast<unsigned long>(bytes.size()));
  std::snprintf(reinterpret_cast<char *>(header + 136), 12, "%011lo",
                static_cast<unsigned long>(mtime));
  header[156] = '0';
  std::memcpy(header + 257, "ustar", 6);
  std::memcpy(header + 263, "00", 2);
  std::memcpy(header + 265, "root", 4);
  std::memcpy(header + 297, "root", 4);
  std::memcpy(header + 345, prefix.data(), std::min<size_t>(prefix.size(), 155));
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (uint8_t b : header) sum += b;
  std::snprintf(reinterpret_cast<char *>(header + 148), 8, "%06o", sum);
  tar->insert(tar->end(), header, header + 512);
  tar->insert(tar->end(), bytes.begin(), bytes.end());
  tar->resize((tar->size() + 511) / 512 * 512, 0);
  return true;
}

// The files of paths, in order, as one tar archive of at most kPartBytes:
// up to the first that does not fit, or, with passOver, of every file that
// fits after those taken.
void TakeTar(const char *name, const std::vector<std::string> &paths, bool passOver = true) {
  HeldOutPart part{name, {}};
  size_t files = 0;
  std::string first, last;
  for (const std::string &path : paths) {
    std::vector<uint8_t> bytes;
    if (IsTuningFile(path) || !ReadFile(path, &bytes)) continue;
    if (part.bytes.size() + 512 + bytes.size() + 511 + 1024 > kPartBytes) {
      if (passOver) continue;
      break;
    }
    if (!AppendTarMember(path, bytes, &part.bytes)) continue;
    ++files;
    if (first.empty()) first = path;
    last = path;
  }
  if (files == 0) return;
  part.bytes.resize(part.bytes.size() + 1024, 0);  // the archive's end
  gParts.push_back(std::move(part));
  Said(gParts.back(), files, first, last);
}

// The headers of /usr/include's subfolders (the tuning corpus takes its
// headers from the top level), in sorted order, as one tar archive.
void TakeHeaderTar() {
  std::vector<std::string> paths;
  for (const std::string &name : SortedNames("/usr/include"))
    if (IsRealDirectory("/usr/include/" + name)) FilesUnder("/usr/include/" + name, ".h", &paths);
  TakeTar("headers-tar", paths, false);
}

// The contents of a gzip file, by zlib; false for one it cannot read.
bool Gunzip(const std::vector<uint8_t> &packed, std::vector<uint8_t> *plain) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<Bytef *>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  std::vector<uint8_t> out;
  uint8_t chunk[1 << 16];
  int result;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (result == Z_OK);
  inflateEnd(&z);
  if (result != Z_STREAM_END) return false;
  *plain = std::move(out);
  return true;
}

// Every step-th path, from the first.
std::vector<std::string> EveryNth(const std::vector<std::string> &paths, size_t step) {
  std::vector<std::string> taken;
  for (size_t i = 0; i < paths.size(); i += step) taken.push_back(paths[i]);
  return taken;
}

// The first real folder of the candidates, "" for none.
std::string FirstFolder(std::initializer_list<std::string> candidates) {
  for (const std::string &folder : candidates)
    if (IsRealDirectory(folder)) return folder;
  return "";
}

// The top level of the newest Python 3 standard library, as a tar archive:
// a language's library as a source tree is shipped.
void TakePythonTar() {
  std::string newest;
  for (const std::string &name : SortedNames("/usr/lib"))
    if (name.compare(0, 7, "python3") == 0 && name.size() > 8 &&
        IsRealDirectory("/usr/lib/" + name))
      newest = "/usr/lib/" + name;
  if (newest.empty()) return;
  std::vector<std::string> paths;
  for (const std::string &name : SortedNames(newest))
    if (EndsWith(name, ".py")) paths.push_back(newest + "/" + name);
  TakeTar("python-tar", paths);
}

// Manual pages of section 1 as man reads them, unpacked: every eighth, so
// that the part spans the alphabet.
void TakeManualPages() {
  std::vector<std::string> pages;
  for (const std::string &name : SortedNames("/usr/share/man/man1"))
    if (EndsWith(name, ".gz")) pages.push_back("/usr/share/man/man1/" + name);
  HeldOutPart part{"manpages", {}};
  size_t files = 0;
  std::string first, last;
  for (const std::string &path : EveryNth(pages, 8)) {
    std::vector<uint8_t> packed, page;
    if (IsTuningFile(path) || !ReadFile(path, &packed) || !Gunzip(packed, &page)) continue;
    if (part.bytes.size() + page.size() > kPartBytes) break;
    part.bytes.insert(part.bytes.end(), page.begin(), page.end());
    ++files;
    if (first.empty()) first = path;
    last = path;
  }
  if (files == 0) return;
  gParts.push_back(std::move(part));
  Said(gParts.back(), files, first, last);
}

// A mailbox: each plain-text message of the Python test suite's mail
// samples, then each package's Debian changelog unpacked as the body of
// one, every message behind its "From " line.
void TakeMailbox() {
  HeldOutPart part{"mailbox", {}};
  size_t files = 0;
  std::string first, last;
  auto add = [&](const std::string &path, const std::vector<uint8_t> &body) {
    const std::string from = "From sender@localhost Mon Jan  4 09:00:00 2027\n";
    if (part.bytes.size() + from.size() + body.size() + 1 > kPartBytes) return false;
    part.bytes.insert(part.bytes.end(), from.begin(), from.end());
    part.bytes.insert(part.bytes.end(), body.begin(), body.end());
    part.bytes.push_back('\n');
    ++files;
    if (first.empty()) first = path;
    last = path;
    return true;
  };
  std::vector<std::string> samples;
  std::string data;
  for (const std::string &name : SortedNames("/usr/lib"))
    if (name.compare(0, 7, "python3") == 0 &&
        IsRealDirectory("/usr/lib/" + name + "/test/test_email/data"))
      data = "/usr/lib/" + name + "/test/test_email/data";
  if (data.empty()) {
    const std::string pyenv = "/root/.pyenv/versions";
    for (const std::string &version : SortedNames(pyenv))
      for (const std::string &lib : SortedNames(pyenv + "/" + version + "/lib"))
        if (IsRealDirectory(pyenv + "/" + version + "/lib/" + lib + "/test/test_email/data"))
          data = pyenv + "/" + version + "/lib/" + lib + "/test/test_email/data";
  }
  if (!data.empty())
    for (const std::string &name : SortedNames(data))
      if (name.compare(0, 4, "msg_") == 0 && EndsWith(name, ".txt"))
        samples.push_back(data + "/" + name);
  for (const std::string &path : samples) {
    std::vector<uint8_t> message;
    if (!IsTuningFile(path) && ReadFile(path, &message)) add(path, message);
  }
  for (const std::string &name : SortedNames("/usr/share/doc")) {
    const std::string path = "/usr/share/doc/" + name + "/changelog.Debian.gz";
    std::vector<uint8_t> packed, log;
    off_t size;
    if (!IsRegularFile(path, &size) || !ReadFile(path, &packed) || !Gunzip(packed, &log)) continue;
    if (!add(path, log)) break;
  }
  if (files == 0) return;
  gParts.push_back(std::move(part));
  Said(gParts.back(), files, first, last);
}

void Build() {
  TakeOneFile("words", {"/usr/share/dict/words", "/usr/share/dict/american-english",
                        "/usr/share/dict/british-english"});
  TakeHeaderTar();
  // The manual pages' index (gdbm), else the package databases, which are
  // text records.
  TakeOneFile("database", {"/var/cache/man/index.db", "/var/lib/dpkg/status",
                           "/var/cache/debconf/templates.dat"});
  // Programs of /usr/bin other than the tuning corpus's, every third one in
  // name order, so that the part spans the alphabet.
  std::vector<std::string> programs, everyThird;
  for (const std::string &name : SortedNames("/usr/bin")) programs.push_back("/usr/bin/" + name);
  for (size_t i = 0; i < programs.size(); i += 3) everyThird.push_back(programs[i]);
  TakeFiles("executables", everyThird, kPartBytes,
            [](const std::string &, const std::vector<uint8_t> &bytes) {
              return bytes.size() >= (64u << 10) && bytes.size() <= (1536u << 10) && IsElf(bytes);
            });
  // What compression can no longer shrink: the packages' gzip and xz files.
  std::vector<std::string> packed;
  FilesUnder("/usr/share/doc", ".gz", &packed);
  FilesUnder("/usr/share/doc", ".xz", &packed);
  std::sort(packed.begin(), packed.end());
  TakeFiles("compressed", packed, kPartBytes / 2,
            [](const std::string &, const std::vector<uint8_t> &) { return true; });
  TakePythonTar();
  TakeManualPages();
  // Locale definitions: tables of short records, one per locale.
  std::vector<std::string> locales;
  FilesUnder("/usr/share/i18n/locales", nullptr, &locales);
  TakeTar("locales-tar", locales);
  // Windows DLLs, as Wine ships them: every third, so that the part spans
  // the alphabet.
  const std::string dlls =
      FirstFolder({"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/wine/x86_64-windows",
                   "/usr/lib64/wine/x86_64-windows"});
  if (!dlls.empty()) {
    std::vector<std::string> paths;
    for (const std::string &name : SortedNames(dlls))
      if (EndsWith(name, ".dll")) paths.push_back(dlls + "/" + name);
    TakeTar("dlls-tar", EveryNth(paths, 3));
  }
  TakeMailbox();
  // A package as it is downloaded, already compressed inside: the first
  // Debian package of 256 KiB or more in apt's cache, its first kPartBytes.
  for (const std::string &name : SortedNames("/var/cache/apt/archives")) {
    const std::string path = "/var/cache/apt/archives/" + name;
    off_t size;
    if (!EndsWith(name, ".deb") || !IsRegularFile(path, &size) || size < (256 << 10)) continue;
    TakeOneFile("package-deb", {path.c_str()});
    break;
  }
  size_t total = 0;
  for (const HeldOutPart &part : gParts) {
    gJoined.insert(gJoined.end(), part.bytes.begin(), part.bytes.end());
    total += part.bytes.size();
  }
  std::cout << "held-out corpus: " << gParts.size() << " parts, " << total
            << " bytes (the tuning corpus is "
            << "\"text\" and \"binary\")\n";
}

}  // namespace

const std::vector<HeldOutPart> &HeldOutCorpus() {
  if (!gBuilt) {
    gBuilt = true;
    Build();
  }
  return gParts;
}

const std::vector<uint8_t> &HeldOutCorpusJoined() {
  HeldOutCorpus();
  return gJoined;
}
