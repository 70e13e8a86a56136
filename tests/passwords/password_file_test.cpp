/* password_file_test.cpp -- the database's records, its load and its all-or-nothing save */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "armor/stored_text.h"
#include "container/file_access.h"
#include "passwords/password_file.h"
#include "platform/winapi.h"
#include "test_files.h"

namespace {

// A refused record is reported with EXPECT, which lets the test run on, because the ASSERT macros
// can't be used in a function that returns a value. Callers then get the record as
// MakePasswordRecord left it.
PasswordRecord Make(const char *address, const char *remark, const char *password,
                    const char *databasePassword) {
  PasswordRecord record;
  int result = MakePasswordRecord(&record, address, remark, password, databasePassword);
  EXPECT_EQ(result, RECORD_MADE) << RecordResultText(result);
  return record;
}

// Takes the record's memory as it stands, so comparing two results compares the address, both
// encrypted fields and the zeros behind them in one step.
std::string Bytes(const PasswordRecord &record) {
  return std::string((const char *)&record, sizeof record);
}

/* The text a stored field decrypts to under password, or "<unreadable>". */
std::string Opened(const char *field, size_t size, const char *password) {
  // Decryption writes its result over its input, so it works on a copy and the record under test
  // keeps its bytes. The caller's size must not exceed STORED_WORK_SIZE, as the memcpy doesn't
  // check it.
  char copy[STORED_WORK_SIZE] = {0};
  memcpy(copy, field, size);
  if (!DecryptStoredText(password, copy, size)) return "<unreadable>";
  return copy;
}

/* The names in folder, each followed by a blank, "." and ".." left out. */
std::string FolderEntries(const std::string &folder) {
  std::string names;
  WIN32_FIND_DATAA entry;
  // The first call already delivers an entry, hence the do loop: a plain while on FindNextFileA
  // would lose that one.
  HANDLE find = FindFirstFileA(PathIn(folder, "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return "<unlistable>";
  do {
    if (strcmp(entry.cFileName, ".") != 0 && strcmp(entry.cFileName, "..") != 0)
      names += std::string(entry.cFileName) + " ";
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return names;
}

struct Loaded {
  PasswordFile file;
  int16_t result;
  Loaded(const std::string &path, bool create) {
    result = LoadPasswordFile(path.c_str(), create, &file);
  }
  ~Loaded() { FreePasswordFile(&file); }
};

}  // namespace

TEST(PasswordRecord, FieldsSitWhereTheFileHasThem) {
  PasswordRecord record = Make("jane@example.org", "", "tulip", "db");
  std::string bytes = Bytes(record);
  // The three fields lie back to back with no padding: 257 for the address, 129 for the remark and
  // 57 for the password make 443. Padding or a changed field size would make existing files
  // unreadable.
  ASSERT_EQ(bytes.size(), 443u);
  /* The address in the clear, then zeros up to the Remark at 257. */
  EXPECT_EQ(bytes.substr(0, 16), "jane@example.org");
  // The address has 16 characters, so the 241 bytes from 16 to 256 must be zero, its NUL among
  // them.
  EXPECT_EQ(bytes.substr(16, 257 - 16), std::string(257 - 16, '\0'));
  /* Each form ends with its NUL inside its field, zeros behind it. */
  EXPECT_EQ(Opened(bytes.data() + 257, 129, "db"), " ") << "an empty remark is kept as a blank";
  EXPECT_EQ(Opened(bytes.data() + 386, 57, "db"), "tulip");
  // An empty remark is stored as one blank, so its form is that of a text of length 1.
  // StoredTextSize counts the NUL and strlen doesn't, hence the 1 taken off.
  EXPECT_EQ(strlen(bytes.data() + 257), StoredTextSize(1) - 1);
  EXPECT_EQ(bytes.substr(257 + StoredTextSize(1), 129 - StoredTextSize(1)),
            std::string(129 - StoredTextSize(1), '\0'));
  EXPECT_EQ(Opened(bytes.data() + 386, 57, "other"), "<unreadable>");
}

TEST(PasswordRecord, LimitsAreTheLongestTextsWhoseFormsFit) {
  struct Case {
    std::string address, remark, password;
    int result;
  } cases[] = {
      {std::string(127, 'a'), std::string(79, 'r'), std::string(23, 'p'), RECORD_MADE},
      {std::string(128, 'a'), "", "", RECORD_ADDRESS_TOO_LONG},
      {"a", std::string(80, 'r'), "", RECORD_REMARK_TOO_LONG},
      {"a", "", std::string(24, 'p'), RECORD_PASSWORD_TOO_LONG},
      {"", "r", "p", RECORD_NO_ADDRESS},
  };
  for (const Case &c : cases) {
    PasswordRecord record;
    memset(&record, 0x55, sizeof record);
    int result =
        MakePasswordRecord(&record, c.address.c_str(), c.remark.c_str(), c.password.c_str(), "db");
    EXPECT_EQ(result, c.result) << c.address.size() << "/" << c.remark.size() << "/"
                                << c.password.size();
    if (result == RECORD_MADE) {
      char remark[REMARK_TEXT_SIZE], password[MESSAGE_PASSWORD_TEXT_SIZE];
      ASSERT_TRUE(OpenPasswordRecord(&record, "db", remark, password));
      EXPECT_EQ(std::string(remark), c.remark);
      EXPECT_EQ(std::string(password), c.password);
    } else {
      /* Nothing of a secret, in the clear or not, stays in a refused record. */
      EXPECT_EQ(Bytes(record), std::string(443, '\0'));
    }
  }
}

TEST(PasswordRecord, RekeyingTouchesOnlyReadableRecords) {
  PasswordRecord record = Make("jane@example.org", "old friend", "tulip", "first");
  PasswordRecord before = record;
  // A wrong old password must be noticed before anything is written, since a half-changed record
  // would open under neither password.
  EXPECT_FALSE(RekeyPasswordRecord(&record, "wrong", "second"));
  EXPECT_EQ(Bytes(record), Bytes(before));

  ASSERT_TRUE(RekeyPasswordRecord(&record, "first", "second"));
  EXPECT_FALSE(RecordReadable(&record, "first"));
  char remark[REMARK_TEXT_SIZE], password[MESSAGE_PASSWORD_TEXT_SIZE];
  ASSERT_TRUE(OpenPasswordRecord(&record, "second", remark, password));
  EXPECT_STREQ(remark, "old friend");
  EXPECT_STREQ(password, "tulip");
  // The address is stored in the clear and doesn't depend on the database password, so rekeying
  // has to leave it alone.
  EXPECT_EQ(std::string(record.toFrom), "jane@example.org");
}

/* A one-block form has a check value of 256 possible values: some wrong
   password opens the Remark of an empty remark by chance. The record must
   still count as unreadable under it, and nothing may change it. */
TEST(PasswordRecord, AWrongPasswordThatOpensTheRemarkByChanceOpensNothing) {
  PasswordRecord record = Make("jane@example.org", "", "tulip", "right");
  PasswordRecord before = record;
  std::string chance;
  // With 256 possible check values, a hit can be expected after some hundreds of candidates. The
  // bound of 400000 is there to end the loop with a clear failure if none turns up.
  for (int i = 0; i < 400000 && chance.empty(); i++) {
    std::string candidate = "w" + std::to_string(i);
    if (Opened(record.remark, sizeof record.remark, candidate.c_str()) != "<unreadable>")
      chance = candidate;
  }
  ASSERT_FALSE(chance.empty()) << "no wrong password passed the Remark's check";
  SCOPED_TRACE("the wrong password that passes the Remark's check: " + chance);
  // A record counts as readable when both its fields open, so a password that gets past the remark
  // is still stopped by the message password.
  EXPECT_FALSE(RecordReadable(&record, chance.c_str()));
  // The buffers start as "x" so that the empty strings checked below prove they were cleared. The
  // remark has decrypted to something by then, and that text must not reach the caller.
  char remark[REMARK_TEXT_SIZE] = "x", password[MESSAGE_PASSWORD_TEXT_SIZE] = "x";
  EXPECT_FALSE(OpenPasswordRecord(&record, chance.c_str(), remark, password));
  EXPECT_STREQ(remark, "");
  EXPECT_STREQ(password, "");
  EXPECT_FALSE(RekeyPasswordRecord(&record, chance.c_str(), "new"));
  EXPECT_EQ(Bytes(record), Bytes(before));
}

TEST(PasswordRecord, AnAddressWithoutItsEndMatchesNothing) {
  PasswordRecord record;
  // No byte of the record is a NUL, so a search for the address's end that isn't bounded by the
  // field would run through the other fields and beyond.
  memset(&record, 'a', sizeof record);
  // A result equal to the field's size is how FieldLength reports that there is no NUL.
  EXPECT_EQ(FieldLength(record.toFrom, sizeof record.toFrom), sizeof record.toFrom);
  // 257 letters equal every byte of the field and still don't match, as no end follows them. The
  // 300 below would match a comparison that ran on into the remark.
  EXPECT_FALSE(RecordAddressIs(&record, std::string(257, 'a').c_str()));
  EXPECT_FALSE(RecordAddressIs(&record, std::string(300, 'a').c_str()));
  EXPECT_FALSE(RecordReadable(&record, "db"));
}

TEST(PasswordFile, LoadListsWholeRecordsAndSaveKeepsTheTrailingPiece) {
  TestFolder folder;
  std::string path = PathIn(folder.path, PASSWORD_FILE_NAME);
  PasswordRecord a = Make("a@example.org", "A", "pa", "db"),
                 b = Make("b@example.org", "B", "pb", "db");
  std::string tail(100, '\x7f');
  ASSERT_TRUE(WriteTestFile(path, Bytes(a) + Bytes(b) + tail));
  {
    Loaded loaded(path, false);
    ASSERT_EQ(loaded.result, 0);
    ASSERT_EQ(loaded.file.count, 2u);
    EXPECT_EQ(Bytes(loaded.file.records[0]), Bytes(a));
    EXPECT_EQ(Bytes(loaded.file.records[1]), Bytes(b));
    EXPECT_EQ(loaded.file.tailSize, 100u);
    EXPECT_EQ(loaded.file.readError, 0);
    /* Dropping a: b, then the piece that was no record, as it was. */
    ASSERT_EQ(SavePasswordFile(path.c_str(), &loaded.file.records[1], 1, &loaded.file), 0);
  }
  EXPECT_EQ(TestFileContents(path), Bytes(b) + tail);
}

TEST(PasswordFile, SavesShortenAnEmptyListGivesAnEmptyFileAndTheFileIsPrivate) {
  TestFolder folder;
  std::string path = PathIn(folder.path, PASSWORD_FILE_NAME);
  PasswordRecord records[3] = {Make("a", "", "", "db"), Make("b", "", "", "db"),
                               Make("c", "", "", "db")};
  ASSERT_EQ(SavePasswordFile(path.c_str(), records, 3, nullptr), 0);
  EXPECT_EQ(TestFileContents(path), Bytes(records[0]) + Bytes(records[1]) + Bytes(records[2]));
  ASSERT_EQ(SavePasswordFile(path.c_str(), records + 1, 1, nullptr), 0);
  EXPECT_EQ(TestFileContents(path), Bytes(records[1]));
  ASSERT_EQ(SavePasswordFile(path.c_str(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(TestFileContents(path).size(), 0u);
#ifndef _WIN32
  EXPECT_EQ(TestFileMode(path) & 0777, 0600);
#endif
  EXPECT_EQ(FolderEntries(folder.path), PASSWORD_FILE_NAME " ") << "the new files were renamed";
}

TEST(PasswordFile, AMissingFileIsCreatedEmptyOnlyWhenAsked) {
  TestFolder folder;
  std::string path = PathIn(folder.path, PASSWORD_FILE_NAME);
  {
    Loaded loaded(path, false);
    EXPECT_EQ(loaded.result, 2);
    EXPECT_EQ(loaded.file.count, 0u);
    EXPECT_FALSE(TestPathExists(path));
  }
  Loaded loaded(path, true);
  EXPECT_EQ(loaded.result, 0);
  EXPECT_EQ(loaded.file.count, 0u);
  EXPECT_EQ(loaded.file.tailSize, 0u);
  EXPECT_TRUE(TestPathExists(path));
  EXPECT_EQ(TestFileContents(path).size(), 0u);
}

TEST(PasswordFile, ASaveAfterAnIncompleteLoadIsRefused) {
  TestFolder folder;
  std::string path = PathIn(folder.path, PASSWORD_FILE_NAME);
  PasswordRecord a = Make("a", "", "", "db");
  ASSERT_TRUE(WriteTestFile(path, Bytes(a) + Bytes(a)));
  PasswordFile loaded;
  memset(&loaded, 0, sizeof loaded);
  loaded.readError = 30; /* what a failing disk says part way */
  EXPECT_EQ(SavePasswordFile(path.c_str(), &a, 1, &loaded), PASSWORD_FILE_INCOMPLETE);
  EXPECT_EQ(TestFileContents(path), Bytes(a) + Bytes(a));
  EXPECT_NE(std::string(PasswordFileErrorText(PASSWORD_FILE_INCOMPLETE)), "unknown error");
}

/* More records than the whole small disk holds: the save cannot succeed
   whatever else is on the disk, and the old file must come through whole. */
TEST(PasswordFile, AFailingSaveOnAFullDiskLeavesTheOldFile) {
  std::string disk = FullDiskFolder();
  if (disk.empty())
    GTEST_SKIP() << "no full disk: KOLV_FULL_DISK_DIR is not set (test.sh mounts one)";
  TestFolder folder(disk);
  ASSERT_FALSE(folder.path.empty());
  std::string path = PathIn(folder.path, PASSWORD_FILE_NAME);
  PasswordRecord old = Make("old@example.org", "kept", "tulip", "db");
  /* Other tests fill the same small disk for a moment; the old file needs
     its 443 bytes, so wait for them (with a deadline) rather than fail. */
  int16_t first = -1;
  for (int attempt = 0; attempt < 200 && first != 0; attempt++) {
    first = SavePasswordFile(path.c_str(), &old, 1, nullptr);
    if (first == 39) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(first, 0) << PasswordFileErrorText(first);
  static PasswordRecord many[200];
  for (PasswordRecord &record : many) record = Make("new@example.org", "", "", "db");
  int16_t code = SavePasswordFile(path.c_str(), many, 200, nullptr);
  EXPECT_EQ(code, 39) << PasswordFileErrorText(code);
  EXPECT_EQ(TestFileContents(path), Bytes(old));
  EXPECT_EQ(FolderEntries(folder.path), PASSWORD_FILE_NAME " ") << "the new file was removed";
}

/* Records whose every byte tells its index, so that a record lost, doubled,
   moved or cut by the load shows in a comparison. The loader takes records
   as bytes: they need no encryption. */
static PasswordRecord Numbered(uint32_t index) {
  PasswordRecord record;
  uint8_t *bytes = (uint8_t *)&record;
  for (size_t i = 0; i < sizeof record; i++)
    bytes[i] = (uint8_t)((index * 2654435761u + i * 40503u) >> 13);
  snprintf(record.toFrom, sizeof record.toFrom, "r%u@example.org", (unsigned)index);
  return record;
}

/* A file of size bytes without writing them: a sparse file on POSIX and
   under Wine (an extension by ftruncate), an unwritten extent on NTFS. */
static bool MakeFileOfSize(const std::string &path, int64_t size) {
  FileHandle handle = FileCreate(path.c_str());
  if (handle == -1) return false;
  FileSeek(handle, size);
  if (lastFileError == 0) FileWrite(handle, "", 0);
  bool made = lastFileError == 0;
  FileClose(handle);
  return made && lastFileError == 0;
}

TEST(PasswordFile, ALargeFileLoadsWholeInFileOrderAndGrowsOnAppend) {
  TestFolder folder;
  std::string path = PathIn(folder.path, PASSWORD_FILE_NAME);
  const uint32_t kRecords = 20000;
  std::string written;
  for (uint32_t i = 0; i < kRecords; i++) written += Bytes(Numbered(i));
  std::string tail = "tail";
  ASSERT_TRUE(WriteTestFile(path, written + tail));

  Loaded loaded(path, false);
  ASSERT_EQ(loaded.result, 0) << PasswordFileErrorText(loaded.result);
  ASSERT_EQ(loaded.file.count, kRecords);
  EXPECT_EQ(std::string((const char *)loaded.file.records, kRecords * sizeof(PasswordRecord)),
            written);
  EXPECT_EQ(std::string((const char *)loaded.file.tail, loaded.file.tailSize), tail);
  EXPECT_EQ(loaded.file.readError, 0);

  /* A block that is full moves on the next append; a record appended from
     that very block must come through the move. */
  for (uint32_t i = 0; i < 100; i++)
    ASSERT_TRUE(AppendPasswordRecord(&loaded.file, &loaded.file.records[i]));
  ASSERT_EQ(loaded.file.count, kRecords + 100);
  ASSERT_GE(loaded.file.capacity, loaded.file.count);
  for (uint32_t i = 0; i < 100; i++)
    ASSERT_EQ(Bytes(loaded.file.records[kRecords + i]), Bytes(Numbered(i))) << "appended " << i;
  RemovePasswordRecord(&loaded.file, 0);
  EXPECT_EQ(Bytes(loaded.file.records[0]), Bytes(Numbered(1)));
  EXPECT_EQ(Bytes(loaded.file.records[kRecords - 2]), Bytes(Numbered(kRecords - 1)));
}

TEST(PasswordFile, AppendsFromEmptyKeepEveryRecord) {
  PasswordFile file;
  memset(&file, 0, sizeof file);
  for (uint32_t i = 0; i < 1000; i++) {
    PasswordRecord record = Numbered(i);
    ASSERT_TRUE(AppendPasswordRecord(&file, &record));
  }
  ASSERT_EQ(file.count, 1000u);
  size_t wrong = 0;
  for (uint32_t i = 0; i < 1000; i++)
    if (Bytes(file.records[i]) != Bytes(Numbered(i))) wrong++;
  EXPECT_EQ(wrong, 0u);
  FreePasswordFile(&file);
  EXPECT_EQ(file.records, nullptr);
  EXPECT_EQ(file.count, 0u);
  EXPECT_EQ(file.capacity, 0u);
}

/* The bound is the file's size, told at the open. A file one byte over it
   is refused before a record is read, whether the settings dialog (create)
   or the command line (no create) opens it, and no save may follow with
   what that load gave: it would write an empty database over the file. */
TEST(PasswordFile, AFileOverTheBoundIsRefusedUnreadAndNeverSavedOver) {
  TestFolder folder;
  std::string path = PathIn(folder.path, PASSWORD_FILE_NAME);
  const int64_t kRecordsAtBound = PASSWORD_FILE_SIZE_MAX / PASSWORD_RECORD_SIZE;
  struct Case {
    int64_t size;
    bool create;
    int16_t result;
  } cases[] = {
      {PASSWORD_FILE_SIZE_MAX + 1, false, PASSWORD_FILE_TOO_LARGE},
      {PASSWORD_FILE_SIZE_MAX + 1, true, PASSWORD_FILE_TOO_LARGE},
      {(int64_t{1} << 32) + 1, false, PASSWORD_FILE_TOO_LARGE}, /* not cut to 32 bits */
      {PASSWORD_FILE_SIZE_MAX, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + (c.create ? ", create" : ""));
    ASSERT_TRUE(MakeFileOfSize(path, c.size));
    Loaded loaded(path, c.create);
    EXPECT_EQ(loaded.result, c.result) << PasswordFileErrorText(loaded.result);
    if (c.result == 0) {
      EXPECT_EQ(loaded.file.count, (size_t)kRecordsAtBound);
      EXPECT_EQ(loaded.file.tailSize, (size_t)(PASSWORD_FILE_SIZE_MAX % PASSWORD_RECORD_SIZE));
      EXPECT_EQ(loaded.file.readError, 0);
      /* One record more would pass the bound: the save refuses to write
         what the next load would refuse to read. */
      PasswordRecord extra;
      memset(&extra, 0, sizeof extra);
      ASSERT_TRUE(AppendPasswordRecord(&loaded.file, &extra));
      EXPECT_EQ(
          SavePasswordFile(path.c_str(), loaded.file.records, loaded.file.count, &loaded.file),
          PASSWORD_FILE_WOULD_BE_TOO_LARGE);
      SystemFileIdentity kept;
      ASSERT_EQ(SystemIdentifyPath(path.c_str(), &kept), 0);
      EXPECT_EQ(kept.size, c.size) << "nothing was written";
      continue;
    }
    EXPECT_EQ(loaded.file.count, 0u);
    EXPECT_EQ(loaded.file.records, nullptr) << "nothing of the file is held";
    EXPECT_EQ(loaded.file.tailSize, 0u);
    EXPECT_EQ(SavePasswordFile(path.c_str(), loaded.file.records, loaded.file.count, &loaded.file),
              PASSWORD_FILE_INCOMPLETE);
    SystemFileIdentity identity;
    ASSERT_EQ(SystemIdentifyPath(path.c_str(), &identity), 0);
    EXPECT_EQ(identity.size, c.size) << "the file is as it was";
  }
  EXPECT_EQ(std::string(PasswordFileErrorText(PASSWORD_FILE_TOO_LARGE)),
            "it is larger than 64 MiB, more than any password database holds; it was not read");
}

TEST(PasswordFile, TheSettingsDialogLooksInTheCurrentFolderFirst) {
  TestFolder program, here;
  // The empty name gives the folder in a form to which a file name can be appended directly, as
  // the checks below do.
  std::string programDir = PathIn(program.path, "");
  char path[SYSTEM_PATH_SIZE];
  CurrentFolderFor inside(here.path);
  ASSERT_TRUE(inside.changed);

  /* Neither has one: the program's folder. */
  ASSERT_TRUE(SettingsDatabasePath(programDir.c_str(), path, sizeof path));
  EXPECT_EQ(std::string(path), programDir + PASSWORD_FILE_NAME);
  /* A folder of that name is no database. */
  ASSERT_TRUE(MakeTestSubfolder(PathIn(here.path, PASSWORD_FILE_NAME)));
  ASSERT_TRUE(SettingsDatabasePath(programDir.c_str(), path, sizeof path));
  EXPECT_EQ(std::string(path), programDir + PASSWORD_FILE_NAME);
  // The folder has to go before a file of the same name can be written.
  RemoveTestFolder(PathIn(here.path, PASSWORD_FILE_NAME));

  // An empty file is enough, since the choice depends on the file being there and not on what it
  // holds.
  ASSERT_TRUE(WriteTestFile(PathIn(here.path, PASSWORD_FILE_NAME), ""));
  ASSERT_TRUE(SettingsDatabasePath(programDir.c_str(), path, sizeof path));
  char folder[SYSTEM_PATH_SIZE];
  // The expected path is built from the system's own answer, because the current folder may be
  // spelled differently from here.path.
  ASSERT_EQ(SystemCurrentFolder(folder, sizeof folder), 0);
  EXPECT_EQ(std::string(path), std::string(folder) + PASSWORD_FILE_NAME);
  EXPECT_TRUE(TestPathExists(path));
  /* The lookup's file stays the program's. */
  ASSERT_TRUE(ProgramDatabasePath(programDir.c_str(), path, sizeof path));
  EXPECT_EQ(std::string(path), programDir + PASSWORD_FILE_NAME);
  /* A path that does not fit is no path. */
  EXPECT_FALSE(ProgramDatabasePath(programDir.c_str(), path, programDir.size() + 5));
}
