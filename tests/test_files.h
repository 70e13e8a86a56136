/* test_files.h -- temporary folders and fixture files for tests, on both backends */
#ifndef KOLV_TESTS_TEST_FILES_H
#define KOLV_TESTS_TEST_FILES_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>

/* Fixtures are made and inspected with the C library and the system's own
   calls, never with the file helpers under test. Paths use the system's
   separator: '/' natively, '\' on Windows (under Wine "Z:\..." is the Unix
   root). */

/* A new empty folder inside parent (the system's temporary folder when
   parent is empty); "" when it cannot be made. */
std::string MakeTestFolder(const std::string &parent = "");
/* Removes folder with everything in it, read-only and (natively) immutable
   files included. */
void RemoveTestFolder(const std::string &folder);

/* A test's own folder, removed with its contents when the test ends. */
struct TestFolder {
  explicit TestFolder(const std::string &parent = "") : path(MakeTestFolder(parent)) {}
  ~TestFolder() {
    if (!path.empty()) RemoveTestFolder(path);
  }
  TestFolder(const TestFolder &) = delete;
  TestFolder &operator=(const TestFolder &) = delete;
  std::string path;
};

/* A folder inside folder, nested as deep as it takes for its path to have
   at least length characters (folders of 40-character names), made; ""
   when that fails. Removed with folder. */
std::string DeepTestFolder(const std::string &folder, size_t length);

/* folder + separator + name. */
std::string PathIn(const std::string &folder, const std::string &name);

/* Writes contents as the whole file (created or emptied first). */
bool WriteTestFile(const std::string &path, const std::string &contents);
/* The whole file's bytes; false when it cannot be read. */
bool ReadTestFile(const std::string &path, std::string *contents);
/* The whole file's bytes, or "<unreadable>". */
std::string TestFileContents(const std::string &path);

/* n bytes of a file's contents: text and noise by turns, 4 KiB each, so
   the coder has work to do either way; the same for the same seed. */
std::string MixedBytes(size_t n, uint32_t seed);

/* n bytes of a fixed pseudo-random stream from seed. */
std::string RandomTestBytes(size_t n, uint32_t seed);
/* n bytes of text, words of a small vocabulary picked by seed: letters,
   blanks, digits, CR LF and a few bytes above 0x7F, as mail carries. */
std::string WordTestText(size_t n, uint32_t seed);

/* Writes count files FILE0.DAT, FILE1.DAT... into folder (made if
   missing), each of size MixedBytes from seed + its number; returns their
   paths with their bytes, empty when one could not be written. */
std::map<std::string, std::string> WriteMixedFiles(const std::string &folder, int count,
                                                   size_t size, uint32_t seed);
#ifdef _WIN32
/* name in the folder of the running program, where the program keeps its
   settings file. */
std::string ProgramFolderFile(const char *name);
#else
/* The permission bits. */
int TestFileMode(const std::string &path);
#endif

/* The names in folder, by the system's own listing, "." and ".." left
   out; empty when it cannot be listed. A partial output left behind shows
   as what it is. */
std::set<std::string> FolderNames(const std::string &folder);

/* A file or folder of that name exists. */
bool TestPathExists(const std::string &path);
bool MakeTestSubfolder(const std::string &path);

/* Sets the read-only attribute (Windows) or takes every write permission bit
   away (natively), as Wine maps that attribute. */
bool MakeReadOnly(const std::string &path);
/* Natively, as root: marks the file immutable (chattr +i), which root's
   writes cannot pass either. False where that is impossible: on Windows,
   without the capability, on file systems without the flag. */
bool MakeImmutable(const std::string &path);
/* Asks the system directly whether it opens path for writing, so that a
   test can tell a refusal it can rely on from a platform that lets this
   user write anyway (root). */
bool SystemRefusesWrite(const std::string &path);

/* The modification time as seconds since 1970 and nanoseconds (Windows
   keeps units of 100 ns), set and read with the system's own calls. */
bool SetTestFileTime(const std::string &path, int64_t seconds, int32_t nanoseconds);
bool TestFileTime(const std::string &path, int64_t *seconds, int32_t *nanoseconds);

/* Makes folder the current folder for the life of the value, then goes
   back to the one before. */
struct CurrentFolderFor {
  explicit CurrentFolderFor(const std::string &folder);
  ~CurrentFolderFor();
  CurrentFolderFor(const CurrentFolderFor &) = delete;
  CurrentFolderFor &operator=(const CurrentFolderFor &) = delete;
  bool changed;
  std::string before;
};

/* The folder of the small full file system that test.sh mounts, named by
   KOLV_FULL_DISK_DIR as a Unix path and converted for Windows; "" when none
   is given. */
std::string FullDiskFolder();

/* A file that test.sh made read-only and, as root, immutable, named by
   KOLV_LOCKED_FILE as a Unix path and converted for Windows; "" when none
   is given. Its contents are LOCKED_FILE_CONTENTS. Root under Wine cannot
   make such a file itself, yet Wine must refuse to write it. */
#define LOCKED_FILE_CONTENTS "locked fixture\n"
std::string LockedFixtureFile();

/* Makes the read-only file *name one whose writes the system refuses: as
   it is, else marked immutable, else (root under Wine) *name and *contents
   become LockedFixtureFile() and LOCKED_FILE_CONTENTS. False when none of
   these can be had, and the test should skip. */
bool WriteRefusedFile(std::string *name, std::string *contents);

#endif
