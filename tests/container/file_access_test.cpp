/* file_access_test.cpp -- the file helpers against real files, natively and under Wine */
#include "container/file_access.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "container/safe_write.h"
#include "platform/file_system.h"
#include "test_files.h"

/* Every case runs on both backends with the same expectations: the POSIX
   file layer is held to what the Win32 calls do under Wine. Where the
   platform cannot produce a fault for this user (read-only files for root,
   a full disk without a mount) or Windows has no such thing (symbolic
   links, permission bits), the test says so and skips. */

namespace {

const std::string oldContents = "0123456789";

/* What stands at the name a case opens. */
enum Fixture {
  MISSING_FILE,   /* nothing, in an existing folder */
  MISSING_FOLDER, /* a folder on the way is missing */
  EXISTING_FILE,  /* a file holding oldContents */
  DOT_FILE,       /* the same, named ".kolv": nothing special here */
  READ_ONLY_FILE, /* the same, read-only */
  FOLDER,         /* a folder */
  BELOW_FILE,     /* a name below an existing file, as if it were a folder */
};

/* Makes the fixture in folder; returns the name to open. */
std::string MakeFixture(const std::string &folder, Fixture fixture) {
  switch (fixture) {
    case MISSING_FILE:
      return PathIn(folder, "missing.dat");
    case MISSING_FOLDER:
      return PathIn(PathIn(folder, "no such folder"), "file.dat");
    case EXISTING_FILE:
    case DOT_FILE:
    case READ_ONLY_FILE: {
      std::string name = PathIn(folder, fixture == DOT_FILE ? ".kolv" : "file.dat");
      EXPECT_TRUE(WriteTestFile(name, oldContents));
      if (fixture == READ_ONLY_FILE) {
        EXPECT_TRUE(MakeReadOnly(name));
      }
      return name;
    }
    case FOLDER: {
      std::string name = PathIn(folder, "sub");
      EXPECT_TRUE(MakeTestSubfolder(name));
      return name;
    }
    case BELOW_FILE: {
      std::string file = PathIn(folder, "plain.dat");
      EXPECT_TRUE(WriteTestFile(file, oldContents));
      return PathIn(file, "inner.dat");
    }
  }
  return "";
}

/* What a name holds afterwards. */
enum Outcome {
  ABSENT,    /* nothing at the name */
  EMPTY,     /* an empty file */
  UNCHANGED, /* the fixture as it was made */
};

struct OpenCase {
  const char *what;
  Fixture fixture;
  uint8_t mode;
  int16_t error; /* lastFileError; 0 means the open succeeds */
  Outcome after;
};

/* The DOS codes are those Wine's CreateFile and DeleteFile give: 2 for a
   missing file, 3 when a folder on the way is missing or is a file. */
const OpenCase openCases[] = {
    {"missing file", MISSING_FILE, OPEN_READ, 2, ABSENT},
    {"missing file", MISSING_FILE, OPEN_WRITE, 0, EMPTY},
    {"missing file", MISSING_FILE, OPEN_READWRITE, 0, EMPTY},
    {"missing file", MISSING_FILE, OPEN_DELETE, 2, ABSENT},
    {"missing folder", MISSING_FOLDER, OPEN_READ, 3, ABSENT},
    {"missing folder", MISSING_FOLDER, OPEN_WRITE, 3, ABSENT},
    {"missing folder", MISSING_FOLDER, OPEN_READWRITE, 3, ABSENT},
    {"missing folder", MISSING_FOLDER, OPEN_DELETE, 3, ABSENT},
    {"existing file", EXISTING_FILE, OPEN_READ, 0, UNCHANGED},
    {"existing file", EXISTING_FILE, OPEN_WRITE, 0, UNCHANGED},
    {"existing file", EXISTING_FILE, OPEN_READWRITE, 0, UNCHANGED},
    {"existing file", EXISTING_FILE, OPEN_DELETE, 0, ABSENT},
    /* Sharing bits ride along in the upper bits of the mode. */
    {"existing file, share deny none", EXISTING_FILE, 0x40 | OPEN_READWRITE, 0, UNCHANGED},
    {"existing file, share deny none", EXISTING_FILE, 0x40 | OPEN_DELETE, 0, ABSENT},
    {"dot file", DOT_FILE, OPEN_READ, 0, UNCHANGED},
    {"dot file", DOT_FILE, OPEN_DELETE, 0, ABSENT},
    /* Read-only files are never deleted, whoever runs the program. Opening
       them for writing is tested apart: root may do that. */
    {"read-only file", READ_ONLY_FILE, OPEN_READ, 0, UNCHANGED},
    {"read-only file", READ_ONLY_FILE, OPEN_DELETE, 5, UNCHANGED},
    {"folder", FOLDER, OPEN_READ, 5, UNCHANGED},
    {"folder", FOLDER, OPEN_WRITE, 5, UNCHANGED},
    {"folder", FOLDER, OPEN_READWRITE, 5, UNCHANGED},
    {"folder", FOLDER, OPEN_DELETE, 5, UNCHANGED},
    {"name below a file", BELOW_FILE, OPEN_READ, 3, ABSENT},
    {"name below a file", BELOW_FILE, OPEN_READWRITE, 3, ABSENT},
    {"name below a file", BELOW_FILE, OPEN_DELETE, 3, ABSENT},
};

void ExpectOutcome(const std::string &name, Fixture fixture, Outcome after) {
  std::string contents;
  switch (after) {
    case ABSENT:
      EXPECT_FALSE(TestPathExists(name)) << name;
      break;
    case EMPTY:
      ASSERT_TRUE(ReadTestFile(name, &contents)) << name;
      EXPECT_EQ(contents, "");
      break;
    case UNCHANGED:
      if (fixture == FOLDER) {
        EXPECT_TRUE(TestPathExists(name)) << name;
      } else {
        ASSERT_TRUE(ReadTestFile(name, &contents)) << name;
        EXPECT_EQ(contents, oldContents);
      }
      break;
  }
}

/* An open file holding contents, closed and removed with the test. */
struct OpenedFile {
  explicit OpenedFile(const std::string &contents, uint8_t mode = OPEN_READWRITE)
      : name(PathIn(folder.path, "data.bin")) {
    EXPECT_FALSE(folder.path.empty());
    EXPECT_TRUE(WriteTestFile(name, contents));
    handle = FileOpen(name.c_str(), mode);
    EXPECT_NE(handle, -1) << "lastFileError " << lastFileError;
  }
  ~OpenedFile() {
    if (handle != -1) FileClose(handle);
  }
  /* The file's bytes as the system sees them, after closing. */
  std::string ClosedContents() {
    FileClose(handle);
    EXPECT_EQ(lastFileError, 0);
    handle = -1;
    std::string contents;
    EXPECT_TRUE(ReadTestFile(name, &contents));
    return contents;
  }
  TestFolder folder;
  std::string name;
  FileHandle handle;
};

std::string ReadAll(FileHandle handle) {
  std::string contents;
  char chunk[7];
  for (;;) {
    uint16_t got = FileRead(handle, chunk, sizeof chunk);
    if (lastFileError != 0 || got == 0) break;
    contents.append(chunk, got);
  }
  return contents;
}

}  // namespace

TEST(FileOpen, EveryModeOnEveryKindOfName) {
  for (const OpenCase &c : openCases) {
    SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(c.mode));
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string name = MakeFixture(folder.path, c.fixture);
    lastFileError = -99;
    FileHandle result = FileOpen(name.c_str(), c.mode);
    EXPECT_EQ(lastFileError, c.error) << "got " << lastFileError << ", expected " << c.error;
    if (c.error == 0) {
      EXPECT_GT(result, 0);
      if ((c.mode & OPEN_DELETE) == 0 && result > 0) {
        FileClose(result);
        EXPECT_EQ(lastFileError, 0);
      }
    } else {
      EXPECT_EQ(result, -1);
    }
    ExpectOutcome(name, c.fixture, c.after);
  }
}

TEST(FileOpen, WritingLessThanTheOldLengthKeepsTheOldTail) {
  for (uint8_t mode : {OPEN_WRITE, OPEN_READWRITE}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    OpenedFile file(oldContents, mode);
    FileWrite(file.handle, "abc", 3);
    EXPECT_EQ(lastFileError, 0);
    EXPECT_EQ(file.ClosedContents(), "abc3456789");
  }
}

TEST(FileOpen, ReadOnlyFileRefusesWriteAccess) {
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string name = MakeFixture(folder.path, READ_ONLY_FILE);
  std::string contents = oldContents;
  /* Natively root writes anything but an immutable file. Under Wine the
     kernel decides too, so root opens a read-only file for writing, which
     Windows refuses to any user; a test program cannot mark files immutable
     from there, so test.sh lends it one (KOLV_LOCKED_FILE). */
  if (!WriteRefusedFile(&name, &contents))
    GTEST_SKIP() << "this user may write a read-only file (root) and test.sh lent no "
                    "immutable one";
  for (uint8_t mode : {OPEN_WRITE, OPEN_READWRITE}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    EXPECT_EQ(FileOpen(name.c_str(), mode), -1);
    EXPECT_EQ(lastFileError, 5);
  }
  EXPECT_EQ(FileCreate(name.c_str()), -1);
  EXPECT_EQ(lastFileError, 5);
  std::string now;
  ASSERT_TRUE(ReadTestFile(name, &now));
  EXPECT_EQ(contents, now);
}

/* A file that exists but cannot be read fails the existence probe; it must
   still not be created anew, which would empty it. */
TEST(FileOpen, UnreadableFileIsNotEmptied) {
#ifdef _WIN32
  GTEST_SKIP() << "natively only: Windows has no write-only attribute, and Wine does not "
                  "enforce access lists";
#else
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string name = MakeFixture(folder.path, EXISTING_FILE);
  ASSERT_EQ(chmod(name.c_str(), 0200), 0);
  int probe = open(name.c_str(), O_RDONLY);
  if (probe >= 0) {
    close(probe);
    GTEST_SKIP() << "this user may read a file without read permission (root)";
  }
  FileHandle handle = FileOpen(name.c_str(), OPEN_WRITE);
  EXPECT_NE(handle, -1);
  EXPECT_EQ(lastFileError, 0);
  FileClose(handle);
  EXPECT_EQ(FileOpen(name.c_str(), OPEN_READWRITE), -1);
  EXPECT_EQ(lastFileError, 5);
  ASSERT_EQ(chmod(name.c_str(), 0644), 0);
  ExpectOutcome(name, EXISTING_FILE, UNCHANGED);
#endif
}

TEST(FileOpen, HandleWithoutTheAccessIsRefused) {
  {
    OpenedFile file(oldContents, OPEN_READ);
    FileWrite(file.handle, "abc", 3);
    EXPECT_EQ(lastFileError, 5);
    EXPECT_EQ(file.ClosedContents(), oldContents);
  }
  {
    OpenedFile file(oldContents, OPEN_WRITE);
    char buffer[4];
    EXPECT_EQ(FileRead(file.handle, buffer, sizeof buffer), 5);
    EXPECT_EQ(lastFileError, 5);
  }
}

/* A path as long as the system takes, built of folders since one name
   has at most 255 characters; the name of the file is its last part. */
std::string LongPathIn(const std::string &folder, size_t length) {
  std::string path = folder;
  while (length > path.size() + 1 + 200) {
    path = PathIn(path, std::string(150, 'd'));
    if (!MakeTestSubfolder(path)) return "";
  }
  return PathIn(path, std::string(length - path.size() - 1, 'f'));
}

/* Nothing of the program limits a path: natively it is PATH_MAX. Windows'
   ANSI calls stop at MAX_PATH, which Wine enforces, so there the longest
   path it takes stands in for the long one, and a longer one must be
   refused cleanly. */
TEST(FileOpen, LongPathsOpenWriteReadRenameAndDelete) {
#ifdef _WIN32
  const size_t lengths[] = {SYSTEM_PATH_SIZE - 1};
#else
  const size_t lengths[] = {300, 1000};
#endif
  for (size_t length : lengths) {
    SCOPED_TRACE("a path of " + std::to_string(length) + " characters");
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string name = LongPathIn(folder.path, length);
    ASSERT_EQ(name.size(), length);
    FileHandle handle = FileOpen(name.c_str(), OPEN_READWRITE);
    ASSERT_NE(handle, -1) << "lastFileError " << lastFileError;
    FileWrite(handle, "long", 4);
    EXPECT_EQ(lastFileError, 0);
    FileSeek(handle, 0);
    EXPECT_EQ(ReadAll(handle), "long");
    FileClose(handle);
    EXPECT_EQ(lastFileError, 0);

    std::string renamed = name;
    renamed.back() = 'g';
    FileRename(name.c_str(), renamed.c_str());
    EXPECT_EQ(lastFileError, 0);
    EXPECT_FALSE(FileExists(name.c_str()));
    EXPECT_TRUE(FileExists(renamed.c_str()));
    std::string contents;
    EXPECT_TRUE(ReadTestFile(renamed, &contents));
    EXPECT_EQ(contents, "long");
    EXPECT_EQ(FileOpen(renamed.c_str(), OPEN_DELETE), 1);
    EXPECT_EQ(lastFileError, 0);
    EXPECT_FALSE(TestPathExists(renamed));
  }
#ifdef _WIN32
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string tooLong = LongPathIn(folder.path, 300);
  EXPECT_EQ(FileOpen(tooLong.c_str(), OPEN_READWRITE), -1);
  EXPECT_EQ(lastFileError, 3);
  EXPECT_FALSE(TestPathExists(tooLong));
#endif
}

TEST(FileCreate, EmptiesOrMakesTheFile) {
  struct {
    Fixture fixture;
    int16_t error;
    Outcome after;
  } cases[] = {
      {MISSING_FILE, 0, EMPTY},
      {EXISTING_FILE, 0, EMPTY},
      {MISSING_FOLDER, 3, ABSENT},
      {FOLDER, 5, UNCHANGED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("fixture " + std::to_string(c.fixture));
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string name = MakeFixture(folder.path, c.fixture);
    FileHandle handle = FileCreate(name.c_str());
    EXPECT_EQ(lastFileError, c.error);
    if (c.error == 0) {
      EXPECT_GT(handle, 0);
      FileClose(handle);
    } else {
      EXPECT_EQ(handle, -1);
    }
    ExpectOutcome(name, c.fixture, c.after);
  }
}

TEST(FileCreate, OpensForReadingAndWriting) {
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string name = MakeFixture(folder.path, EXISTING_FILE);
  FileHandle handle = FileCreate(name.c_str());
  ASSERT_NE(handle, -1);
  FileWrite(handle, "xy", 2);
  EXPECT_EQ(lastFileError, 0);
  FileSeek(handle, 0);
  EXPECT_EQ(ReadAll(handle), "xy");
  EXPECT_EQ(lastFileError, 0);
  FileClose(handle);
}

TEST(FileAtEnd, FollowsThePositionAndLeavesLastFileErrorAlone) {
  {
    OpenedFile file("");
    lastFileError = 77;
    EXPECT_TRUE(FileAtEnd(file.handle));
    EXPECT_EQ(lastFileError, 77);
  }
  OpenedFile file(oldContents);
  lastFileError = 77;
  EXPECT_FALSE(FileAtEnd(file.handle));
  EXPECT_EQ(lastFileError, 77);

  EXPECT_EQ(FileLength(file.handle), (int64_t)oldContents.size());
  EXPECT_EQ(lastFileError, 0);
  lastFileError = 77;
  EXPECT_TRUE(FileAtEnd(file.handle));
  EXPECT_TRUE(FileAtEnd(file.handle));
  EXPECT_EQ(lastFileError, 77);

  FileSeek(file.handle, 9);
  EXPECT_FALSE(FileAtEnd(file.handle));
  char byte;
  EXPECT_EQ(FileRead(file.handle, &byte, 1), 1);
  EXPECT_EQ(byte, '9');
  EXPECT_TRUE(FileAtEnd(file.handle));

  FileSeek(file.handle, 0);
  EXPECT_FALSE(FileAtEnd(file.handle));
  /* The question does not move the position. */
  EXPECT_EQ(ReadAll(file.handle), oldContents);
  EXPECT_TRUE(FileAtEnd(file.handle));

  FileSeek(file.handle, 1000);
  EXPECT_EQ(lastFileError, 0);
  EXPECT_TRUE(FileAtEnd(file.handle));
}

TEST(FileAtEnd, FailingQueryAnswersTrueAndSetsLastFileError) {
  OpenedFile file(oldContents);
  FileClose(file.handle);
  lastFileError = 0;
  EXPECT_TRUE(FileAtEnd(file.handle));
  EXPECT_EQ(lastFileError, 6);
  file.handle = -1;
}

TEST(FileLength, GivesTheSizeAndLeavesThePositionAtTheEnd) {
  for (const std::string &contents :
       {std::string(""), std::string("a"), oldContents, std::string(70000, 'z')}) {
    SCOPED_TRACE("size " + std::to_string(contents.size()));
    OpenedFile file(contents);
    char buffer[3];
    FileRead(file.handle, buffer, sizeof buffer);
    EXPECT_EQ(FileLength(file.handle), (int64_t)contents.size());
    EXPECT_EQ(lastFileError, 0);
    EXPECT_EQ(FileRead(file.handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(lastFileError, 0);
  }
}

TEST(FileLength, FailureGivesMinusOne) {
  OpenedFile file(oldContents);
  FileClose(file.handle);
  EXPECT_EQ(FileLength(file.handle), -1);
  EXPECT_EQ(lastFileError, 6);
  file.handle = -1;
}

TEST(FileRead, ReadsWhatIsLeftThenZeroAtTheEnd) {
  OpenedFile file(oldContents, OPEN_READ);
  char buffer[8];
  EXPECT_EQ(FileRead(file.handle, buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(FileRead(file.handle, buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  lastFileError = 77;
  EXPECT_EQ(FileRead(file.handle, buffer, 8), 0);
  EXPECT_EQ(lastFileError, 0);
}

TEST(FileRead, FailureReturnsTheErrorCode) {
  OpenedFile file(oldContents);
  FileClose(file.handle);
  char buffer[4];
  EXPECT_EQ(FileRead(file.handle, buffer, sizeof buffer), 6);
  EXPECT_EQ(lastFileError, 6);
  file.handle = -1;
}

TEST(FileWrite, ZeroBytesCutTheFileAtThePosition) {
  OpenedFile file(oldContents);
  FileSeek(file.handle, 4);
  FileWrite(file.handle, "", 0);
  EXPECT_EQ(lastFileError, 0);
  EXPECT_EQ(FileLength(file.handle), 4);
  EXPECT_EQ(file.ClosedContents(), "0123");
}

TEST(FileSeek, BeforeTheStartFailsAndKeepsThePosition) {
  OpenedFile file(oldContents);
  FileSeek(file.handle, 3);
  EXPECT_EQ(lastFileError, 0);
  FileSeek(file.handle, -1);
  EXPECT_EQ(lastFileError, 25);
  char byte;
  EXPECT_EQ(FileRead(file.handle, &byte, 1), 1);
  EXPECT_EQ(byte, '3');
}

TEST(FileClose, SecondCloseReportsAnInvalidHandle) {
  OpenedFile file(oldContents);
  FileClose(file.handle);
  EXPECT_EQ(lastFileError, 0);
  FileClose(file.handle);
  EXPECT_EQ(lastFileError, 6);
  file.handle = -1;
}

/* test.sh mounts a tmpfs of 64 KiB and names it in KOLV_FULL_DISK_DIR. The
   chunk does not divide the space, so the disk fills in the middle of a
   write: the system stores part of it and reports success, then refuses
   the next one with its own code. Other tests may use the same disk at the
   same time, so the test relies on no amount of free space. */
TEST(FileWrite, FullDiskReportsInsufficientSpace) {
  std::string disk = FullDiskFolder();
  if (disk.empty())
    GTEST_SKIP() << "no full disk: KOLV_FULL_DISK_DIR is not set (test.sh mounts one as "
                    "root, natively also in a user namespace)";
  TestFolder folder(disk);
  ASSERT_FALSE(folder.path.empty()) << "cannot make a folder in " << disk;
  std::string name = PathIn(folder.path, "fill.bin");
  FileHandle handle = FileCreate(name.c_str());
  ASSERT_NE(handle, -1) << "lastFileError " << lastFileError;

  static char chunk[3000];
  const int64_t limit = 1 << 20; /* far above the disk's size */
  int64_t stored = 0;
  while (stored < limit) {
    FileWrite(handle, chunk, sizeof chunk);
    if (lastFileError != 0) break;
    stored += sizeof chunk;
  }
  EXPECT_EQ(lastFileError, 39) << "after " << stored << " bytes";
  FileWrite(handle, chunk, sizeof chunk);
  EXPECT_EQ(lastFileError, 39);
  int64_t length = FileLength(handle);
  EXPECT_GE(length, stored);
  EXPECT_LT(length, stored + (int64_t)sizeof chunk);
  FileClose(handle);
  EXPECT_EQ(lastFileError, 0);
}

TEST(FileWrite, DevFullReportsInsufficientSpace) {
#ifdef _WIN32
  GTEST_SKIP() << "natively only: Windows names no such device";
#else
  FileHandle handle = FileOpen("/dev/full", OPEN_WRITE);
  ASSERT_NE(handle, -1) << "lastFileError " << lastFileError;
  FileWrite(handle, "abc", 3);
  EXPECT_EQ(lastFileError, 39);
  FileClose(handle);
#endif
}

/* A sparse file, so the test costs no disk: the hole reads as zeros. A
   position kept in 32 bits would put the byte at 1 GiB instead. */
TEST(FileSeek, PositionsBeyondFourGibibytes) {
  const int64_t beyond = (int64_t)5 << 30;
  OpenedFile file("");
  FileSeek(file.handle, beyond);
  ASSERT_EQ(lastFileError, 0);
  FileWrite(file.handle, "X", 1);
  if (lastFileError == 39)
    GTEST_SKIP() << "the file system refuses a file of 5 GiB: " << file.folder.path;
  ASSERT_EQ(lastFileError, 0);
  EXPECT_EQ(FileLength(file.handle), beyond + 1);
  EXPECT_TRUE(FileAtEnd(file.handle));

  FileSeek(file.handle, beyond - 1);
  EXPECT_EQ(lastFileError, 0);
  EXPECT_FALSE(FileAtEnd(file.handle));
  char two[3] = {'?', '?', '?'};
  EXPECT_EQ(FileRead(file.handle, two, sizeof two), 2);
  EXPECT_EQ(std::string(two, 2), std::string("\0X", 2));
  EXPECT_TRUE(FileAtEnd(file.handle));

  FileSeek(file.handle, (int64_t)1 << 30);
  char hole = '?';
  EXPECT_EQ(FileRead(file.handle, &hole, 1), 1);
  EXPECT_EQ(hole, '\0');
  EXPECT_EQ(FileLength(file.handle), beyond + 1);
}

TEST(FileCreatePrivate, MakesANewFileOnlyItsOwnerMayUse) {
#ifdef _WIN32
  /* Windows has no permission bits: the folder's access list applies. */
  const unsigned masks[] = {0};
#else
  /* 0277 would leave even the owner without write access to 0600. */
  const unsigned masks[] = {0, 022, 077, 0277};
#endif
  for (unsigned mask : masks) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string name = PathIn(folder.path, "partial.tmp");
#ifndef _WIN32
    mode_t saved = umask((mode_t)mask);
#endif
    FileHandle handle = FileCreatePrivate(name.c_str());
#ifndef _WIN32
    umask(saved);
#endif
    ASSERT_NE(handle, -1) << "lastFileError " << lastFileError;
    EXPECT_EQ(lastFileError, 0);
    FileWrite(handle, "own", 3);
    EXPECT_EQ(lastFileError, 0);
    FileSeek(handle, 0);
    EXPECT_EQ(ReadAll(handle), "own");
    FileClose(handle);
#ifndef _WIN32
    struct stat status;
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
#endif
  }
}

/* What already stands at the name of a partial output. */
enum TakenName {
  TAKEN_BY_FILE,
  TAKEN_BY_FOLDER,
  TAKEN_BY_LINK,          /* to a file elsewhere */
  TAKEN_BY_DANGLING_LINK, /* to a name where nothing is yet */
};

TEST(FileCreatePrivate, TakenNameFailsAndNothingIsTouched) {
  const struct {
    const char *what;
    TakenName taken;
  } cases[] = {
      {"a file", TAKEN_BY_FILE},
      {"a folder", TAKEN_BY_FOLDER},
      {"a link to a file", TAKEN_BY_LINK},
      {"a dangling link", TAKEN_BY_DANGLING_LINK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string name = PathIn(folder.path, "partial.tmp");
    std::string target = PathIn(folder.path, "target.dat");
    switch (c.taken) {
      case TAKEN_BY_FILE:
        ASSERT_TRUE(WriteTestFile(name, oldContents));
        break;
      case TAKEN_BY_FOLDER:
        ASSERT_TRUE(MakeTestSubfolder(name));
        break;
      case TAKEN_BY_LINK:
      case TAKEN_BY_DANGLING_LINK:
#ifdef _WIN32
        continue; /* Wine shows no links to a Windows program */
#else
        if (c.taken == TAKEN_BY_LINK) {
          ASSERT_TRUE(WriteTestFile(target, oldContents));
        }
        ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
        break;
#endif
    }
    EXPECT_EQ(FileCreatePrivate(name.c_str()), -1);
    EXPECT_EQ(lastFileError, 80);
    std::string contents;
    switch (c.taken) {
      case TAKEN_BY_FILE:
        ASSERT_TRUE(ReadTestFile(name, &contents));
        EXPECT_EQ(contents, oldContents);
        break;
      case TAKEN_BY_FOLDER:
        EXPECT_TRUE(TestPathExists(name));
        break;
      case TAKEN_BY_LINK:
        ASSERT_TRUE(ReadTestFile(target, &contents));
        EXPECT_EQ(contents, oldContents);
        break;
      case TAKEN_BY_DANGLING_LINK:
        /* Following the link would have made the file at its target. */
        EXPECT_FALSE(TestPathExists(target));
        break;
    }
#ifndef _WIN32
    if (c.taken == TAKEN_BY_LINK || c.taken == TAKEN_BY_DANGLING_LINK) {
      struct stat status;
      ASSERT_EQ(lstat(name.c_str(), &status), 0);
      EXPECT_TRUE(S_ISLNK(status.st_mode));
    }
#endif
  }
}

TEST(FileRename, MovesOnlyToAFreeName) {
  enum Target { FREE, FILE_THERE, FOLDER_THERE, DANGLING_LINK_THERE, MISSING_SOURCE, NO_FOLDER };
  const struct {
    const char *what;
    Target target;
    int16_t error;
  } cases[] = {
      {"a free name", FREE, 0},
      {"a name taken by a file", FILE_THERE, 80},
      {"a name taken by a folder", FOLDER_THERE, 80},
      {"a name taken by a dangling link", DANGLING_LINK_THERE, 80},
      {"a source that is missing", MISSING_SOURCE, 2},
      {"a name in a missing folder", NO_FOLDER, 3},
  };
  const std::string fromContents = "from", toContents = "to";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string from = PathIn(folder.path, "from.dat");
    std::string to = PathIn(folder.path, "to.dat");
    if (c.target != MISSING_SOURCE) {
      ASSERT_TRUE(WriteTestFile(from, fromContents));
    }
    switch (c.target) {
      case FILE_THERE:
        ASSERT_TRUE(WriteTestFile(to, toContents));
        break;
      case FOLDER_THERE:
        ASSERT_TRUE(MakeTestSubfolder(to));
        break;
      case DANGLING_LINK_THERE:
#ifdef _WIN32
        continue; /* Wine shows no links to a Windows program */
#else
        ASSERT_EQ(symlink(PathIn(folder.path, "nowhere").c_str(), to.c_str()), 0);
        break;
#endif
      case NO_FOLDER:
        to = PathIn(PathIn(folder.path, "no such folder"), "to.dat");
        break;
      default:
        break;
    }
    lastFileError = -99;
    FileRename(from.c_str(), to.c_str());
    EXPECT_EQ(lastFileError, c.error);
    std::string contents;
    if (c.error == 0) {
      EXPECT_FALSE(TestPathExists(from));
      ASSERT_TRUE(ReadTestFile(to, &contents));
      EXPECT_EQ(contents, fromContents);
      continue;
    }
    if (c.target != MISSING_SOURCE) {
      ASSERT_TRUE(ReadTestFile(from, &contents));
      EXPECT_EQ(contents, fromContents);
    }
    switch (c.target) {
      case FILE_THERE:
        ASSERT_TRUE(ReadTestFile(to, &contents));
        EXPECT_EQ(contents, toContents);
        break;
      case FOLDER_THERE:
      case DANGLING_LINK_THERE:
        EXPECT_TRUE(TestPathExists(to));
        break;
      default:
        EXPECT_FALSE(TestPathExists(to));
        break;
    }
#ifndef _WIN32
    if (c.target == DANGLING_LINK_THERE) {
      struct stat status;
      ASSERT_EQ(lstat(to.c_str(), &status), 0);
      EXPECT_TRUE(S_ISLNK(status.st_mode));
    }
#endif
  }
}

TEST(FileExists, AnyKindOfEntryCountsAndNothingElse) {
  enum Entry { FILE_ENTRY, FOLDER_ENTRY, DANGLING_LINK, NOTHING, NO_FOLDER, BELOW_A_FILE };
  const struct {
    const char *what;
    Entry entry;
    bool exists;
  } cases[] = {
      {"a file", FILE_ENTRY, true},
      {"a folder", FOLDER_ENTRY, true},
      {"a dangling link", DANGLING_LINK, true},
      {"nothing", NOTHING, false},
      {"a missing folder on the way", NO_FOLDER, false},
      {"a file on the way", BELOW_A_FILE, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string name = PathIn(folder.path, "entry");
    switch (c.entry) {
      case FILE_ENTRY:
        ASSERT_TRUE(WriteTestFile(name, oldContents));
        break;
      case FOLDER_ENTRY:
        ASSERT_TRUE(MakeTestSubfolder(name));
        break;
      case DANGLING_LINK:
#ifdef _WIN32
        continue; /* Wine shows no links to a Windows program */
#else
        ASSERT_EQ(symlink(PathIn(folder.path, "nowhere").c_str(), name.c_str()), 0);
        break;
#endif
      case NOTHING:
        break;
      case NO_FOLDER:
        name = PathIn(PathIn(folder.path, "no such folder"), "entry");
        break;
      case BELOW_A_FILE:
        ASSERT_TRUE(WriteTestFile(name, oldContents));
        name = PathIn(name, "entry");
        break;
    }
    lastFileError = -99;
    EXPECT_EQ(FileExists(name.c_str()), c.exists);
    EXPECT_EQ(lastFileError, 0);
  }
}

TEST(FileExists, FolderThatCannotBeSearchedAnswersYesWithTheCode) {
#ifdef _WIN32
  GTEST_SKIP() << "natively only: Wine does not enforce access lists";
#else
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string locked = PathIn(folder.path, "locked");
  ASSERT_TRUE(MakeTestSubfolder(locked));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  struct stat status;
  bool searchable = lstat(PathIn(locked, "entry").c_str(), &status) == 0 || errno != EACCES;
  if (searchable) {
    chmod(locked.c_str(), 0755);
    GTEST_SKIP() << "this user may search a folder without permissions (root)";
  }
  EXPECT_TRUE(FileExists(PathIn(locked, "entry").c_str()));
  EXPECT_EQ(lastFileError, 5);
  chmod(locked.c_str(), 0755);
#endif
}

TEST(FileCopyAttributes, CarriesTheModificationTimeAndPermissions) {
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string original = PathIn(folder.path, "original.dat");
  std::string copy = PathIn(folder.path, "copy.dat");
  ASSERT_TRUE(WriteTestFile(original, oldContents));
  /* 2001, with a fraction of a second that Windows' 100 ns keep too. */
  const int64_t seconds = 1000000000;
  const int32_t nanoseconds = 123456700;
  ASSERT_TRUE(SetTestFileTime(original, seconds, nanoseconds));
#ifndef _WIN32
  ASSERT_EQ(chmod(original.c_str(), 0600), 0);
#endif
  FileHandle from = FileOpen(original.c_str(), OPEN_READ);
  ASSERT_NE(from, -1);
  FileHandle to = FileCreate(copy.c_str());
  ASSERT_NE(to, -1);
  FileWrite(to, "copy", 4);
  FileCopyAttributes(from, to);
  EXPECT_EQ(lastFileError, 0);
  FileClose(to);
  EXPECT_EQ(lastFileError, 0);
  FileClose(from);

  int64_t copySeconds = 0;
  int32_t copyNanoseconds = 0;
  ASSERT_TRUE(TestFileTime(copy, &copySeconds, &copyNanoseconds));
  EXPECT_EQ(copySeconds, seconds);
  EXPECT_EQ(copyNanoseconds, nanoseconds);
  std::string contents;
  ASSERT_TRUE(ReadTestFile(copy, &contents));
  EXPECT_EQ(contents, "copy");
#ifndef _WIN32
  struct stat status;
  ASSERT_EQ(stat(copy.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
#endif
}

TEST(FileCopyAttributes, ClosedHandleIsAnInvalidHandle) {
  OpenedFile file(oldContents);
  FileHandle closed = FileOpen(file.name.c_str(), OPEN_READ);
  ASSERT_NE(closed, -1);
  FileClose(closed);
  FileCopyAttributes(closed, file.handle);
  EXPECT_EQ(lastFileError, 6);
}

TEST(FileFlush, HandsARealFileAndItsFolderToTheDisk) {
  OpenedFile file(oldContents);
  FileWrite(file.handle, "flushed", 7);
  lastFileError = -99;
  FileFlush(file.handle);
  EXPECT_EQ(lastFileError, 0);
  lastFileError = -99;
  FileFlushFolder(file.name.c_str());
  EXPECT_EQ(lastFileError, 0);
  EXPECT_EQ(file.ClosedContents(), "flushed789");
}

TEST(FileFlush, FailuresGiveTheirCodes) {
  OpenedFile file(oldContents);
  FileClose(file.handle);
  FileFlush(file.handle);
  EXPECT_EQ(lastFileError, 6);
  file.handle = -1;
#ifndef _WIN32
  /* Windows has no folder to flush: its entries are journalled. */
  FileFlushFolder(PathIn(PathIn(file.folder.path, "no such folder"), "file.dat").c_str());
  EXPECT_EQ(lastFileError, 3);
#endif
}

namespace {

void SetFaultAfter(const char *value) {
#ifdef _WIN32
  /* _putenv: getenv reads the C library's copy of the environment. */
  _putenv((std::string("KOLV_FAULT_AFTER=") + (value != nullptr ? value : "")).c_str());
#else
  if (value != nullptr)
    setenv("KOLV_FAULT_AFTER", value, 1);
  else
    unsetenv("KOLV_FAULT_AFTER");
#endif
}

}  // namespace

/* The test programs link the shipped library: a seam in it would end this
   process at the first write. */
TEST(FaultSeam, IsNotInTheShippedLibrary) {
  SetFaultAfter("1");
  OpenedFile file("");
  FileWrite(file.handle, "one", 3);
  FileFlush(file.handle);
  FileWrite(file.handle, "two", 3);
  SetFaultAfter(nullptr);
  EXPECT_EQ(file.ClosedContents(), "onetwo");
}

#ifndef _WIN32
namespace {

struct ProbeRun {
  int exitCode;        /* -1 when it did not exit by itself */
  std::string written; /* the probe's file afterwards */
  bool handlersRan;    /* its exit handlers wrote their mark */
  std::string output;  /* what reached its (buffered) standard output */
};

/* Runs fault_seam_probe with KOLV_FAULT_AFTER set to faultAfter (null:
   unset) in folder. */
bool RunProbe(const std::string &folder, const char *faultAfter, ProbeRun *run) {
  std::string data = PathIn(folder, "probe.bin");
  std::string mark = PathIn(folder, "exit-handlers-ran");
  std::string output = PathIn(folder, "stdout.txt");
  std::vector<std::string> environment;
  for (char **entry = environ; *entry != nullptr; entry++)
    if (strncmp(*entry, "KOLV_FAULT_AFTER=", 17) != 0) environment.push_back(*entry);
  if (faultAfter != nullptr) environment.push_back(std::string("KOLV_FAULT_AFTER=") + faultAfter);
  std::vector<char *> envp;
  for (std::string &entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  std::string program = KOLV_FAULT_SEAM_PROBE;
  char *argv[] = {&program[0], &data[0], &mark[0], nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  int status;
  if (waitpid(pid, &status, 0) != pid) return false;
  run->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run->handlersRan = TestPathExists(mark);
  return ReadTestFile(data, &run->written) && ReadTestFile(output, &run->output);
}

}  // namespace
#endif

/* The probe makes three writes; the seam ends it after the Nth at once, as
   a crash would: with what was written on the disk, and nothing of the
   process's own tidying up. */
TEST(FaultSeam, EndsTheProcessAfterTheNthWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "natively only: the probe is a native program";
#else
  const struct {
    const char *faultAfter;
    int exitCode;
    const char *written;
  } cases[] = {
      {nullptr, 0, "first.second.third."},
      {"2", 86, "first.second."},
      {"3", 86, "first.second.third."},
      {"4", 0, "first.second.third."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("KOLV_FAULT_AFTER=") + (c.faultAfter ? c.faultAfter : "(unset)"));
    TestFolder folder;
    ASSERT_FALSE(folder.path.empty());
    ProbeRun run;
    ASSERT_TRUE(RunProbe(folder.path, c.faultAfter, &run));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.written, c.written);
    bool ended = c.exitCode == 86;
    EXPECT_EQ(run.handlersRan, !ended);
    EXPECT_EQ(run.output, ended ? "" : "probe started\n");
  }
#endif
}

/* A partial output is held by its writer's handle, not by a process id:
   a sweep removes it exactly when no handle holds it, whatever its mode. */
TEST(SystemPartial, HeldWhileItsHandleIsOpenAndRemovedOnceClosed) {
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    std::string name = PathIn(folder.path, ".kolvar-partial-1-1.tmp");
    SystemFile file;
    ASSERT_EQ(SystemOpen(name.c_str(), SYSTEM_ACCESS_READWRITE, SYSTEM_CREATE_PARTIAL, &file), 0);
    ASSERT_EQ(SystemWrite(file, "plain", 5), 0);
    /* A second partial of that name is refused while the first stands. */
    SystemFile second;
    EXPECT_EQ(SystemOpen(name.c_str(), SYSTEM_ACCESS_READWRITE, SYSTEM_CREATE_PARTIAL, &second),
              80);
    bool removed = true;
    EXPECT_EQ(SystemRemoveIfUnheld(name.c_str(), &removed), 0);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(TestPathExists(name));
    if (readOnly) {
      ASSERT_TRUE(MakeReadOnly(name));
    }
    EXPECT_EQ(SystemClose(file), 0);
    EXPECT_EQ(SystemRemoveIfUnheld(name.c_str(), &removed), 0);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(TestPathExists(name));
    /* Nothing there: nothing to do, and no failure. */
    EXPECT_EQ(SystemRemoveIfUnheld(name.c_str(), &removed), 0);
    EXPECT_FALSE(removed);
  }
}

TEST(SystemPartial, CommitRenameMovesTheHeldFileWithoutReplacing) {
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string partial = PathIn(folder.path, ".kolvar-partial-1-2.tmp");
  std::string taken = PathIn(folder.path, "taken.dat");
  std::string free = PathIn(folder.path, "free.dat");
  ASSERT_TRUE(WriteTestFile(taken, oldContents));
  SystemFile file;
  ASSERT_EQ(SystemOpen(partial.c_str(), SYSTEM_ACCESS_READWRITE, SYSTEM_CREATE_PARTIAL, &file), 0);
  ASSERT_EQ(SystemWrite(file, "new", 3), 0);
  EXPECT_EQ(SystemCommitRename(file, partial.c_str(), taken.c_str(), false), 80);
  EXPECT_EQ(TestFileContents(taken), oldContents);
  ASSERT_EQ(SystemOpen(free.c_str(), SYSTEM_ACCESS_READ, SYSTEM_OPEN_EXISTING, &file), 2);
  /* The handle was closed by the failed call; the partial is still there,
     unheld now. */
  bool removed = false;
  ASSERT_EQ(SystemOpen(PathIn(folder.path, ".kolvar-partial-1-3.tmp").c_str(),
                       SYSTEM_ACCESS_READWRITE, SYSTEM_CREATE_PARTIAL, &file),
            0);
  ASSERT_EQ(SystemWrite(file, "new", 3), 0);
  EXPECT_EQ(SystemCommitRename(file, PathIn(folder.path, ".kolvar-partial-1-3.tmp").c_str(),
                               free.c_str(), false),
            0);
  EXPECT_EQ(TestFileContents(free), "new");
  EXPECT_EQ(SystemRemoveIfUnheld(partial.c_str(), &removed), 0);
  EXPECT_TRUE(removed);
}

/* The identity of what was opened tells a file saved anew under its name,
   or written to, from the file as it was. */
TEST(SystemIdentity, TellsTheFileAsItWasFromAReplacementOrAChange) {
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string name = PathIn(folder.path, "input.dat");
  std::string other = PathIn(folder.path, "saved.dat");
  ASSERT_TRUE(WriteTestFile(name, oldContents));
  SystemFile file;
  ASSERT_EQ(SystemOpen(name.c_str(), SYSTEM_ACCESS_READ, SYSTEM_OPEN_EXISTING, &file), 0);
  SystemFileIdentity opened, now;
  ASSERT_EQ(SystemIdentifyFile(file, &opened), 0);
  ASSERT_EQ(SystemIdentifyPath(name.c_str(), &now), 0);
  EXPECT_TRUE(SystemFileUnchanged(&opened, &now));
  EXPECT_EQ(opened.size, (int64_t)oldContents.size());

  /* Appended to in place: the same file, changed. */
  SystemFile writer;
  ASSERT_EQ(SystemOpen(name.c_str(), SYSTEM_ACCESS_WRITE, SYSTEM_OPEN_EXISTING, &writer), 0);
  ASSERT_EQ(SystemSeek(writer, 0, SYSTEM_SEEK_END, nullptr), 0);
  ASSERT_EQ(SystemWrite(writer, "+", 1), 0);
  ASSERT_EQ(SystemClose(writer), 0);
  ASSERT_EQ(SystemIdentifyPath(name.c_str(), &now), 0);
  EXPECT_TRUE(SystemSameFile(&opened, &now));
  EXPECT_FALSE(SystemFileUnchanged(&opened, &now));

  /* Saved anew, as an editor saves: another file under the name, of the
     very same size. Windows replaces no file that is open, so the reader
     has let go of it by then; what it was is in the identity. */
  EXPECT_EQ(SystemClose(file), 0);
  ASSERT_TRUE(WriteTestFile(other, oldContents));
  ASSERT_EQ(SystemRenameOver(other.c_str(), name.c_str()), 0);
  ASSERT_EQ(SystemIdentifyPath(name.c_str(), &now), 0);
  EXPECT_FALSE(SystemSameFile(&opened, &now));
  EXPECT_EQ(SystemIdentifyPath(other.c_str(), &now), 2);
}

#ifndef _WIN32
/* A delete tests the file under a write lease; another program's open of
   it in that moment sends the holder SIGIO, which must not end the run. In
   a child, so that a failure does not take the test program with it. */
TEST(FileDeleteIfUnchanged, ALeaseBreakSignalLeavesTheProcessAlone) {
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string path = PathIn(folder.path, "leased.dat");
  ASSERT_TRUE(WriteTestFile(path, "contents"));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SystemFileIdentity identity;
    if (SystemIdentifyPath(path.c_str(), &identity) != 0) _exit(2);
    if (SystemDeleteIfUnchanged(path.c_str(), &identity) != 0) _exit(3);
    raise(SIGIO);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_FALSE(TestPathExists(path));
}
#endif

#ifndef _WIN32
/* An abandoned output goes even while another program holds its partial
   (a sweep looking at it that moment): it may hold decrypted bytes. */
TEST(SafeOutput, AnAbandonedPartialGoesEvenWhileHeld) {
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string target = PathIn(folder.path, "plain.txt");
  SafeOutput output;
  ASSERT_EQ(0, BeginSafeOutput(&output, target.c_str(), SAFE_OUTPUT_NEW));
  std::string partial = output.partial;
  FileWrite(output.file, "secret!\n", 8);
  int other = open(partial.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  SystemClose(output.file);
  output.file = -1;
  ASSERT_EQ(0, flock(other, LOCK_SH | LOCK_NB));
  AbandonSafeOutput(&output);
  close(other);
  EXPECT_FALSE(TestPathExists(partial));
  EXPECT_FALSE(TestPathExists(target));
}
#endif
