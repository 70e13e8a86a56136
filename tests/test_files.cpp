/* test_files.cpp -- temporary folders and fixture files for tests, on both backends */
#include "test_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// Gives tests their folders, files, contents, attributes and times, with one set of functions
// written twice, for Windows and for POSIX. A test usually starts from MakeTestFolder, builds
// paths with PathIn and fills them from the seeded generators, whose bytes depend only on size and
// seed, so expected contents can be computed again instead of stored. RemoveTestFolder then takes
// the whole tree away, undoing the protections that would block deletion. Failures come back as
// "", false, -1 or an empty collection.
static const char separator = '\\';
#else
static const char separator = '/';
#endif

// The switch is tried only once the way back is known: if the current path cannot be read or does
// not fit the buffer, changed stays false and the destructor does nothing.
CurrentFolderFor::CurrentFolderFor(const std::string &folder) : changed(false) {
  char here[4096];
#ifdef _WIN32
  DWORD length = GetCurrentDirectoryA(sizeof here, here);
  // When the buffer is too small the call returns the size it needs and not the length written, so
  // a result of sizeof here or more means here holds no usable path.
  if (length == 0 || length >= sizeof here) return;
  before = here;
  changed = SetCurrentDirectoryA(folder.c_str()) != 0;
#else
  if (getcwd(here, sizeof here) == nullptr) return;
  before = here;
  changed = chdir(folder.c_str()) == 0;
#endif
}

CurrentFolderFor::~CurrentFolderFor() {
  if (!changed) return;
#ifdef _WIN32
  SetCurrentDirectoryA(before.c_str());
#else
  // Relative paths used after a failed return would resolve against the wrong folder, so the
  // process ends here.
  if (chdir(before.c_str()) != 0) abort();
#endif
}

std::string PathIn(const std::string &folder, const std::string &name) {
  // A folder that already ends in the separator gets no second one: "/" and "tmp" give "/tmp". An
  // empty folder still gets it, so the result is then a path from the root, not a relative name.
  if (!folder.empty() && folder.back() == separator) return folder + name;
  return folder + separator + name;
}

std::string DeepTestFolder(const std::string &folder, size_t length) {
  std::string path = folder;
  // Each level adds 41 characters, a 40-character name and a separator. From a 20-character folder
  // with length 100 the path grows to 61, then 102, and stops after two levels. A folder already
  // long enough is returned as it is. Levels made before a failure stay on disk until the outer
  // folder is removed.
  for (int level = 0; path.size() < length; level++) {
    char name[48];
    snprintf(name, sizeof name, "folder_with_a_rather_long_name_level_%03d", level);
    path = PathIn(path, name);
    if (!MakeTestSubfolder(path)) return "";
  }
  return path;
}

bool WriteTestFile(const std::string &path, const std::string &contents) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  // fclose stands first so that it runs even after a short write. Its result counts too, because
  // buffered bytes may reach the disk only here and a full disk may show up no earlier.
  return fclose(file) == 0 && written;
}

bool ReadTestFile(const std::string &path, std::string *contents) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // Cleared only after the open succeeded: a file that cannot be opened leaves the caller's string
  // untouched, while a read error leaves the part read so far.
  contents->clear();
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) contents->append(chunk, got);
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and it has to
  // be asked before the stream is closed.
  bool ok = ferror(file) == 0;
  fclose(file);
  return ok;
}

std::string TestFileContents(const std::string &path) {
  std::string bytes;
  return ReadTestFile(path, &bytes) ? bytes : "<unreadable>";
}

std::string MixedBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  // Even 4096-byte blocks cycle through 'a' to 'w', odd ones take the low byte of a draw: byte 23
  // is 'a' again, bytes 4096 to 8191 are noise, byte 8192 is 'e' (8192 % 23 = 4). The generator is
  // drawn from only in noise blocks, so up to 4096 bytes the seed makes no difference.
  for (size_t i = 0; i < n; i++) bytes[i] = (i / 4096) % 2 ? (char)random() : (char)('a' + i % 23);
  return bytes;
}

std::string RandomTestBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  // One draw per byte, low eight bits kept. The C++ standard fixes the sequence of mt19937, so
  // both backends get the same bytes.
  for (char &b : bytes) b = (char)random();
  return bytes;
}

std::string WordTestText(size_t n, uint32_t seed) {
  // clang-format off
  static const char *const words[] = {"dear", "all", "the",   "report", "is",    "attached",
                                      "and",  "it",  "keeps", "secret", "plans", "for\r\n",
                                      "a",    "new", "year",  "42",     "r\xe9sum\xe9"};
  // clang-format on
  std::mt19937 random(seed);
  std::string text;
  // Whole words are added until the text reaches n, then resize cuts the excess, so the last word
  // may be incomplete. For one seed, a shorter text is a prefix of a longer one.
  while (text.size() < n) {
    text += words[random() % (sizeof words / sizeof words[0])];
    text += ' ';
  }
  text.resize(n);
  return text;
}

std::map<std::string, std::string> WriteMixedFiles(const std::string &folder, int count,
                                                   size_t size, uint32_t seed) {
  std::map<std::string, std::string> files;
  if (!TestPathExists(folder) && !MakeTestSubfolder(folder)) return files;
  for (int i = 0; i < count; i++) {
    std::string path = PathIn(folder, "FILE" + std::to_string(i) + ".DAT");
    files[path] = MixedBytes(size, seed + (uint32_t)i);
    if (!WriteTestFile(path, files[path])) return {};
  }
  return files;
}

bool WriteRefusedFile(std::string *name, std::string *contents) {
  if (SystemRefusesWrite(*name) || (MakeImmutable(*name) && SystemRefusesWrite(*name))) return true;
  *name = LockedFixtureFile();
  *contents = LOCKED_FILE_CONTENTS;
  return !name->empty() && SystemRefusesWrite(*name);
}

#ifdef _WIN32

std::string ProgramFolderFile(const char *name) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length);
  return folder.substr(0, folder.rfind('\\') + 1) + name;
}

std::string MakeTestFolder(const std::string &parent) {
  std::string base = parent;
  if (base.empty()) {
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp) return "";
    base = temp;
  }
  /* Test programs run in parallel, each test in its own process. */
  static unsigned counter = 0;
  // The process id keeps parallel programs apart and the counter keeps calls within one process
  // apart. CreateDirectoryA fails on an existing name, so success means the folder is new; a name
  // left over from an earlier process just moves on to the next counter value, and any other error
  // ends the search.
  for (int attempt = 0; attempt < 1000; attempt++) {
    char name[64];
    snprintf(name, sizeof name, "kolv-test-%lu-%u", GetCurrentProcessId(), counter++);
    std::string folder = PathIn(base, name);
    if (CreateDirectoryA(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
  }
  return "";
}

void RemoveTestFolder(const std::string &folder) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(PathIn(folder, "*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = PathIn(folder, name);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTestFolder(path);
      } else {
        // DeleteFileA refuses a file with the read-only attribute, so that goes first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &entry));
    // The search handle must be closed before RemoveDirectoryA, since an open one keeps the folder
    // from going away.
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

std::set<std::string> FolderNames(const std::string &folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(PathIn(folder, "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already delivered an entry, so the body runs before the first
  // FindNextFileA.
  do
    if (strcmp(entry.cFileName, ".") != 0 && strcmp(entry.cFileName, "..") != 0)
      names.insert(entry.cFileName);
  while (FindNextFileA(find, &entry));
  FindClose(find);
  return names;
}

bool TestPathExists(const std::string &path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeTestSubfolder(const std::string &path) {
  return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool MakeReadOnly(const std::string &path) {
  return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
}

bool MakeImmutable(const std::string &) {
  return false;
}

bool SystemRefusesWrite(const std::string &path) {
  // OPEN_EXISTING neither creates nor empties the file. Any failure to open counts as a refusal, a
  // missing file included, so the path should exist beforehand.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file);
  return false;
}

/* FILETIME counts 100 ns from 1601. */
static const int64_t unixEpochInFileTime = 116444736000000000LL;

bool SetTestFileTime(const std::string &path, int64_t seconds, int32_t nanoseconds) {
  // Access to the attributes is enough to set times, and unlike GENERIC_WRITE it is granted for
  // read-only files too.
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Nanoseconds are cut to whole ticks: 1 s and 250 ns become 10000002 ticks after 1970, which
  // TestFileTime reads back as 1 s and 200 ns.
  uint64_t ticks = (uint64_t)(unixEpochInFileTime + seconds * 10000000 + nanoseconds / 100);
  FILETIME time = {(DWORD)ticks, (DWORD)(ticks >> 32)};
  bool done = SetFileTime(file, nullptr, nullptr, &time) != 0;
  return CloseHandle(file) != 0 && done;
}

bool TestFileTime(const std::string &path, int64_t *seconds, int32_t *nanoseconds) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  int64_t ticks = (int64_t)(((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) |
                            data.ftLastWriteTime.dwLowDateTime) -
                  unixEpochInFileTime;
  *seconds = ticks / 10000000;
  *nanoseconds = (int32_t)(ticks % 10000000) * 100;
  return true;
}

/* The Windows form of a Unix path named by an environment variable; Wine's
   drive Z: is the Unix root. */
static std::string UnixPathFromEnvironment(const char *variable) {
  const char *unixPath = getenv(variable);
  // An unset variable or a path that is not absolute counts as none given. "/mnt/full" becomes
  // "Z:\mnt\full".
  if (unixPath == nullptr || unixPath[0] != '/') return "";
  std::string path = std::string("Z:") + unixPath;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string FullDiskFolder() {
  return UnixPathFromEnvironment("KOLV_FULL_DISK_DIR");
}

std::string LockedFixtureFile() {
  return UnixPathFromEnvironment("KOLV_LOCKED_FILE");
}

#else

std::string MakeTestFolder(const std::string &parent) {
  std::string base = parent;
  if (base.empty()) {
    const char *temp = getenv("TMPDIR");
    base = temp != nullptr && temp[0] != '\0' ? temp : "/tmp";
  }
  std::string pattern = PathIn(base, "kolv-test-XXXXXX");
  // mkdtemp replaces the six X in the string's own buffer and creates the folder in the same step,
  // so pattern holds the real name afterwards.
  if (mkdtemp(&pattern[0]) == nullptr) return "";
  return pattern;
}

// Even root cannot unlink an immutable file, so this runs before unlinkat. The flags are read
// first and written back with one bit cleared, which keeps the others. Where the file system has
// no such flags the first ioctl fails and nothing is changed.
static void ClearImmutableAt(int folder, const char *name) {
  int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  close(fd);
}

/* Empties the open folder. Relative to each level, so that a tree deeper
   than the longest path the system takes goes too. */
static void RemoveEntriesAt(int folder) {
  // closedir also closes the descriptor that fdopendir took over, so it gets a duplicate; folder
  // stays open for the unlinkat calls and remains the caller's to close. The two share one read
  // position, so folder should be freshly opened.
  int listing = dup(folder);
  DIR *dir = listing < 0 ? nullptr : fdopendir(listing);
  if (dir == nullptr) {
    if (listing >= 0) close(listing);
    return;
  }
  while (struct dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat status;
    // Links are not followed: a link to a folder is unlinked itself and the target keeps its
    // contents.
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
      int sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (sub >= 0) {
        // A folder must be empty before AT_REMOVEDIR works, so the contents go first. Each nested
        // level holds two descriptors open meanwhile, sub and its duplicate.
        RemoveEntriesAt(sub);
        close(sub);
      }
      unlinkat(folder, name, AT_REMOVEDIR);
    } else {
      if (S_ISREG(status.st_mode)) ClearImmutableAt(folder, name);
      unlinkat(folder, name, 0);
    }
  }
  closedir(dir);
}

void RemoveTestFolder(const std::string &folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    RemoveEntriesAt(fd);
    close(fd);
  }
  rmdir(folder.c_str());
}

int TestFileMode(const std::string &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return -1;
  // The mask drops the file type and keeps the setuid, setgid and sticky bits: 0100444 gives 0444.
  return (int)(status.st_mode & 07777);
}

std::set<std::string> FolderNames(const std::string &folder) {
  std::set<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (struct dirent *entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.insert(entry->d_name);
  closedir(dir);
  return names;
}

bool TestPathExists(const std::string &path) {
  struct stat status;
  // lstat looks at the link itself, so a link whose target is gone still exists here.
  return lstat(path.c_str(), &status) == 0;
}

bool MakeTestSubfolder(const std::string &path) {
  // The process's umask takes bits away from 0777; with 022 the folder gets 0755.
  return mkdir(path.c_str(), 0777) == 0;
}

bool MakeReadOnly(const std::string &path) {
  return chmod(path.c_str(), 0444) == 0;
}

bool MakeImmutable(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags |= FS_IMMUTABLE_FL;
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

bool SystemRefusesWrite(const std::string &path) {
  // Without O_TRUNC or O_CREAT the attempt leaves contents and folder as they were. A missing file
  // counts as refused.
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return true;
  close(fd);
  return false;
}

bool SetTestFileTime(const std::string &path, int64_t seconds, int32_t nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time alone; tv_sec is ignored with it.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = (time_t)seconds;
  times[1].tv_nsec = nanoseconds;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool TestFileTime(const std::string &path, int64_t *seconds, int32_t *nanoseconds) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  *seconds = status.st_mtim.tv_sec;
  *nanoseconds = (int32_t)status.st_mtim.tv_nsec;
  return true;
}

std::string FullDiskFolder() {
  const char *path = getenv("KOLV_FULL_DISK_DIR");
  // A relative path is treated like an unset variable.
  return path != nullptr && path[0] == '/' ? path : "";
}

std::string LockedFixtureFile() {
  const char *path = getenv("KOLV_LOCKED_FILE");
  return path != nullptr && path[0] == '/' ? path : "";
}

#endif
