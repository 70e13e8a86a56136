/* file_access_test.cpp -- the file helpers against real files, natively and under Wine */
#include "container/file_access.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
  case MISSING_FILE: return PathIn(folder, "missing.dat");
  case MISSING_FOLDER: return PathIn(PathIn(folder, "no such folder"), "file.dat");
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
  case ABSENT: EXPECT_FALSE(TestPathExists(name)) << name; break;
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
  if (!SystemRefusesWrite(name) && !(MakeImmutable(name) && SystemRefusesWrite(name))) {
    name = LockedFixtureFile();
    contents = LOCKED_FILE_CONTENTS;
    if (name.empty() || !SystemRefusesWrite(name))
      GTEST_SKIP() << "this user may write a read-only file (root) and test.sh lent no "
                      "immutable one";
  }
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
  for (const std::string &contents : {std::string(""), std::string("a"), oldContents,
                                      std::string(70000, 'z')}) {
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
