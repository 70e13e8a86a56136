/* file_steps_test.cpp -- the per-file steps: names, report lines, counters, data safety, Stop */
#include "operations/file_steps.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cipher/buffer_crypt.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "container/encrypted_file.h"
#include "operations/file_run.h"
#include "operations/resource_walker.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/dos_error_text.h"
#include "fake_run_windows.h"
#include "spare_workers.h"
#include "test_bytes.h"
#include "test_files.h"

#include "platform/file_system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif


namespace {

const uint32_t kSeed = 20240707;
#ifdef _WIN32
const char kSeparator[] = "\\";
#else
const char kSeparator[] = "/";
#endif
const char kPassword[] = "run password";

std::string Text(size_t n) {
  std::string text;
  while (text.size() < n) text += "The quick brown fox jumps over the lazy dog. ";
  return text.substr(0, n);
}

std::string PackText(int16_t code) {
  char text[256];
  PACK_ERROR_TEXT(code, text, sizeof text);
  return text;
}

std::set<std::string> Listing(const std::string &folder) {
  return FolderNames(folder);
}

bool HoldsPartial(const std::string &folder) {
  for (const std::string &name : FolderNames(folder))
    if (IsPartialOutputName(name.c_str())) return true;
  return false;
}

int64_t FileSeconds(const std::string &path) {
  int64_t seconds = -1;
  int32_t nanoseconds = 0;
  if (!TestFileTime(path, &seconds, &nanoseconds)) return -1;
  return seconds;
}

class FileStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(top.path.empty());
    /* Work folders sit deep, so that no buffer of the steps holds paths
       only of the old 128-character bound. */
    folder.path = DeepTestFolder(top.path, 150);
    ASSERT_FALSE(folder.path.empty());
    ASSERT_TRUE(MakeTestSubfolder(PathIn(top.path, "other")));
    otherFolder = DeepTestFolder(PathIn(top.path, "other"), 150);
    ASSERT_FALSE(otherFolder.empty());
    ResetRunState();
    ResetWalkSettings();
    ResetProgressGlobals();
    ResetCompressionGlobals();
    AllocWorkBuffer(PACK_WORK_AREA_SIZE);
    strcpy(runPassword, kPassword);
    runDeletesInput = 1;
    report = OpenFakeReport();
    onFileMessage = [](HWND report, UINT message, char *path) {
      if (message == WM_ENCRYPT_FILE)
        EncryptOneFile(report, path);
      else
        DecryptOneFile(report, path);
    };
  }
  void TearDown() override {
    folder.path.clear();
    CloseFakeReport(report);
    FreeWorkBuffer();
    compressionProgressWindow = nullptr;
    stopFlag = 0;
    progressWindow = nullptr;
  }

  std::string In(const std::string &name) const { return PathIn(folder.path, name); }

  /* One step on path, as the walker or the run hands it over; the lines it
     wrote. No partial output may stay beside the file, whatever happened. */
  std::vector<std::string> Step(bool decrypting, const std::string &path) {
    reportLines.clear();
    char buffer[SYSTEM_PATH_SIZE];
    EXPECT_LT(path.size(), sizeof buffer);
    strcpy(buffer, path.c_str());
    lastOutcome = decrypting ? DecryptOneFile(report, buffer) : EncryptOneFile(report, buffer);
    std::string where = path.substr(0, path.size() - strlen(FileNameOfPath(path.c_str())));
    EXPECT_FALSE(HoldsPartial(where)) << "a partial output left after " << path;
    lastOutput = buffer;
    return reportLines;
  }

  /* A container of plain made by the encryption step itself. */
  std::string EncryptInto(const std::string &name, const std::string &plain) {
    EXPECT_TRUE(WriteTestFile(In(name), plain));
    Step(false, In(name));
    std::string container = In(name.substr(0, name.size() - 1) + "-");
    EXPECT_TRUE(TestPathExists(container)) << reportLines.back();
    resourceCounts = RunCounters{0, 0, 0, 0};
    return container;
  }

  /* The bytes of such a container, which is then removed again. */
  std::string Sealed(const std::string &name, const std::string &plain) {
    std::string container = EncryptInto(name, plain);
    std::string bytes = TestFileContents(container);
    EXPECT_EQ(0, std::remove(container.c_str()));
    return bytes;
  }

  TestFolder top;
  /* Not a TestFolder of its own: top removes it. */
  struct {
    std::string path;
  } folder;
  std::string otherFolder;
  std::string lastOutput;
  LRESULT lastOutcome = -1;
  HWND report = nullptr;
};

/* The steps that decrypt run on the program's one thread and with a spare
   worker that reads and decrypts the chunks ahead of the expander, as
   kolvar's runs may. */
using FileStepsWorkersTest = WithSpareWorkers<FileStepsTest>;
INSTANTIATE_TEST_SUITE_P(SpareWorkers, FileStepsWorkersTest, ::testing::Values(0, 1),
                         SpareWorkersName);

TEST_P(FileStepsWorkersTest, EncryptThenDecryptRestoresNameAndBytes) {
  const std::string plain = Text(100000) + RandomTestBytes(70000, kSeed);
  ASSERT_TRUE(WriteTestFile(In("REPORT.DOC"), plain));
  runTotals.filesDone = 4; /* files done by earlier resources of the run */
  EXPECT_EQ(std::vector<std::string>{"REPORT.DOC encrypted in REPORT.DO-"},
            Step(false, In("REPORT.DOC")));
  EXPECT_EQ(1, resourceCounts.filesDone);
  EXPECT_EQ("5", controlTexts[IDC_REPORT_FILES]);
  EXPECT_EQ("Encrypting:", controlTexts[IDC_REPORT_PHASE]);
  EXPECT_EQ((std::set<std::string>{"REPORT.DO-"}), Listing(folder.path));
  std::string container = TestFileContents(In("REPORT.DO-"));
  EXPECT_EQ(CONTAINER_MAGIC, container.substr(0, 22));
  /* The stored name is the full input path. */
  EXPECT_EQ(In("REPORT.DOC"), container.substr(23, (uint8_t)container[22]));

  resourceCounts = RunCounters{0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::string>{"REPORT.DOC decrypted "}, Step(true, In("REPORT.DO-")));
  EXPECT_EQ(In("REPORT.DOC"), lastOutput);
  EXPECT_EQ(1, resourceCounts.filesDone);
  EXPECT_EQ("5", controlTexts[IDC_REPORT_FILES]);
  EXPECT_EQ("Decrypting:", controlTexts[IDC_REPORT_PHASE]);
  EXPECT_EQ(STEP_DONE, lastOutcome);
  EXPECT_EQ((std::set<std::string>{"REPORT.DOC"}), Listing(folder.path));
  EXPECT_TRUE(plain == TestFileContents(In("REPORT.DOC")));
}

TEST_F(FileStepsTest, RenamedContainerTakesOnlyTheLastCharacter) {
  std::string container = EncryptInto("REPORT.DOC", Text(3000));
#ifdef _WIN32
  ASSERT_TRUE(MoveFileA(container.c_str(), In("NOTES.ZZ-").c_str()));
#else
  ASSERT_EQ(0, rename(container.c_str(), In("NOTES.ZZ-").c_str()));
#endif
  EXPECT_EQ(std::vector<std::string>{"NOTES.ZZC decrypted "}, Step(true, In("NOTES.ZZ-")));
  EXPECT_EQ((std::set<std::string>{"NOTES.ZZC"}), Listing(folder.path));
  EXPECT_EQ(Text(3000), TestFileContents(In("NOTES.ZZC")));
}

TEST_F(FileStepsTest, KeepingInputsLeavesBothForms) {
  runDeletesInput = 0;
  ASSERT_TRUE(WriteTestFile(In("A.TXT"), Text(500)));
  Step(false, In("A.TXT"));
  EXPECT_EQ((std::set<std::string>{"A.TXT", "A.TX-"}), Listing(folder.path));
  ASSERT_TRUE(WriteTestFile(In("A.TXT"), "newer"));
  /* The file under the output name may be newer than the container: it is
     never replaced. */
  EXPECT_EQ(std::vector<std::string>{In("A.TX-") + " left alone: A.TXT exists"},
            Step(true, In("A.TX-")));
  EXPECT_EQ(STEP_LEFT_ALONE, lastOutcome);
  EXPECT_EQ(1, resourceCounts.filesFailed);
  EXPECT_EQ("newer", TestFileContents(In("A.TXT")));
  EXPECT_EQ((std::set<std::string>{"A.TXT", "A.TX-"}), Listing(folder.path));
}

/* Each row of the encryption's failures: the line, the counters, and what
   stays on disk. */
TEST_F(FileStepsTest, EncryptionOutcomes) {
  const std::string plain = Text(2000);
  struct Row {
    const char *what;
    std::string file;                /* the input's name */
    std::string contents;            /* "" = do not create */
    std::vector<std::string> others; /* other files made first: name, contents */
    std::function<std::string(const std::string &)> line; /* of the input path */
    int skipped, done, failed;
    LRESULT outcome;
    std::set<std::string> after;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {"already encrypted", "X.DOC", "--Kolvar and anything", {},
       [](const std::string &p) { return p + "  already encrypted"; }, 1, 0, 0, STEP_SKIPPED,
       {"X.DOC"}},
      {"seven bytes are not a container", "S.DOC", "--Kolva", {},
       [](const std::string &) { return std::string("S.DOC encrypted in S.DO-"); }, 0, 1, 0,
       STEP_DONE, {"S.DO-"}},
      /* Said by its name, not as the coder's "Unknown error code.". */
      {"missing input", "GONE.DOC", "", {},
       [](const std::string &p) { return p + " file not found"; }, 0, 0, 1, STEP_FAILED, {}},
      {"name ends in -", "X.DO-", "plain", {},
       [](const std::string &p) { return p + " left alone: its encrypted name would be its own"; },
       0, 0, 1, STEP_LEFT_ALONE, {"X.DO-"}},
      {"output name taken", "X.DOC", "plain", {"X.DO-", "someone's container"},
       [](const std::string &p) { return p + " left alone: X.DO- exists"; }, 0, 0, 1,
       STEP_LEFT_ALONE, {"X.DOC", "X.DO-"}},
      {"output name taken by a folder", "F.DOC", "plain", {},
       [](const std::string &p) { return p + " left alone: F.DO- exists"; }, 0, 0, 1,
       STEP_LEFT_ALONE, {"F.DOC", "F.DO-"}},
      {"empty file", "E.TXT", "\x01", {},  /* replaced by an empty file below */
       [](const std::string &) { return std::string("E.TXT encrypted in E.TX-"); }, 0, 1, 0,
       STEP_DONE, {"E.TX-"}},
  };
  // clang-format on
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTestFolder(folder.path);
    ASSERT_TRUE(MakeTestSubfolder(folder.path));
    resourceCounts = RunCounters{0, 0, 0, 0};
    if (!row.contents.empty()) {
      ASSERT_TRUE(WriteTestFile(In(row.file), row.contents == "\x01" ? "" : row.contents));
    }
    for (size_t i = 0; i + 1 < row.others.size(); i += 2)
      ASSERT_TRUE(WriteTestFile(In(row.others[i]), row.others[i + 1]));
    if (row.file == "F.DOC") {
      ASSERT_TRUE(MakeTestSubfolder(In("F.DO-")));
    }
    EXPECT_EQ(std::vector<std::string>{row.line(In(row.file))}, Step(false, In(row.file)));
    EXPECT_EQ(row.outcome, lastOutcome);
    EXPECT_EQ(row.skipped, resourceCounts.filesSkipped);
    EXPECT_EQ(row.done, resourceCounts.filesDone);
    EXPECT_EQ(row.failed, resourceCounts.filesFailed);
    EXPECT_EQ(row.after, Listing(folder.path));
    for (size_t i = 0; i + 1 < row.others.size(); i += 2) {
      EXPECT_EQ(row.others[i + 1], TestFileContents(In(row.others[i])));
    }
    if (row.done == 0 && !row.contents.empty() && row.contents != "\x01") {
      EXPECT_EQ(row.contents, TestFileContents(In(row.file)));
    }
  }
}

TEST_F(FileStepsTest, EncryptionFailuresKeepTheInput) {
  const std::string plain = Text(5000);
  ASSERT_TRUE(WriteTestFile(In("A.DOC"), plain));

  /* No work area. */
  FreeWorkBuffer();
  EXPECT_EQ(std::vector<std::string>{"A.DOC " + PackText(PACK_MEMORY_ERROR)},
            Step(false, In("A.DOC")));
  AllocWorkBuffer(PACK_WORK_AREA_SIZE);

  /* A read-only input is refused before its container is made: it could
     not be deleted after. */
  ASSERT_TRUE(WriteTestFile(In("RO.DOC"), plain));
  ASSERT_TRUE(MakeReadOnly(In("RO.DOC")));
  if (SystemRefusesWrite(In("RO.DOC"))) {
    EXPECT_EQ(std::vector<std::string>{In("RO.DOC") + " access denied"}, Step(false, In("RO.DOC")));
    EXPECT_TRUE(TestPathExists(In("RO.DOC")));
  }

  EXPECT_EQ(0, resourceCounts.filesDone + resourceCounts.filesSkipped);
  EXPECT_EQ(plain, TestFileContents(In("A.DOC")));
  EXPECT_FALSE(TestPathExists(In("A.DO-")));
  EXPECT_FALSE(TestPathExists(In("RO.DO-")));
}

void StopOnProgress() {
  stopFlag = 1;
  walkAbort = 1;
}

TEST_F(FileStepsTest, StopDuringEncryptionKeepsTheInput) {
  const std::string plain = RandomTestBytes(100000, kSeed + 1);
  ASSERT_TRUE(WriteTestFile(In("BIG.BIN"), plain));
  progressWindow = report;
  compressionProgressWindow = report;
  onProgress = StopOnProgress;
  EXPECT_EQ(std::vector<std::string>{In("BIG.BIN") + " " + DosErrorText(WRITE_STOPPED)},
            Step(false, In("BIG.BIN")));
  EXPECT_EQ(std::string("user break"), DosErrorText(WRITE_STOPPED));
  EXPECT_EQ(0, resourceCounts.filesDone);
  EXPECT_EQ(plain, TestFileContents(In("BIG.BIN")));
  /* The partial container, which held no plain text, is gone too. */
  EXPECT_EQ((std::set<std::string>{"BIG.BIN"}), Listing(folder.path));
}

TEST_P(FileStepsWorkersTest, StopDuringDecryptionKeepsTheContainer) {
  const std::string plain = RandomTestBytes(100000, kSeed + 2);
  std::string container = EncryptInto("BIG.BIN", plain);
  std::string before = TestFileContents(container);
  progressWindow = report;
  compressionProgressWindow = report;
  onProgress = StopOnProgress;
  /* Said as what it is: the user's Stop, not a password matter. */
  EXPECT_EQ(std::vector<std::string>{container + " user break"}, Step(true, container));
  EXPECT_EQ(STEP_STOPPED, lastOutcome);
  EXPECT_EQ(0, resourceCounts.filesSkipped);
  EXPECT_EQ(1, resourceCounts.filesFailed);
  EXPECT_EQ(1, stopFlag) << "the run must end before its next file";
  EXPECT_EQ(before, TestFileContents(container));
  EXPECT_EQ((std::set<std::string>{"BIG.BI-"}), Listing(folder.path));
}

/* Each row of the decryption's failures. */
TEST_P(FileStepsWorkersTest, DecryptionOutcomes) {
  std::string good = TestFileContents(EncryptInto("SRC.TXT", Text(4000)));
  ASSERT_EQ(0, std::remove(In("SRC.TX-").c_str()));
  /* The same file under another password. */
  strcpy(runPassword, "another one");
  std::string wrong = TestFileContents(EncryptInto("SRC.TXT", Text(4000)));
  strcpy(runPassword, kPassword);
  ASSERT_NE(good, wrong);
  /* A container of an empty file holds a four-byte stream. */
  std::string ofEmpty = TestFileContents(EncryptInto("EMPTY.TXT", ""));
  /* Streams put into containers by hand, under stored names the step must
     not use blindly. */
  ASSERT_TRUE(WriteTestFile(In("S.TXT"), Text(300)));
  ASSERT_EQ(0, CompressOrExpandFile(In("S.TXT").c_str(), In("S.PK").c_str(), false));
  std::string stream = TestFileContents(In("S.PK"));
  /* A container cut after its first chunk: the format cannot tell, the
     stream's missing end code does. */
  std::string twoChunks =
      TestFileContents(EncryptInto("CUT.BIN", RandomTestBytes(40000, kSeed + 5)));
  size_t header = 23 + (uint8_t)twoChunks[22];
  ASSERT_GT(twoChunks.size(), header + 5 + 32784 + 5);
  std::string cut = twoChunks.substr(0, header + 5 + 32784);

  RemoveTestFolder(folder.path);
  std::string badMode =
      HandMadeContainer(CONTAINER_MAGIC, "C:\\BAD.TXT", std::string("\x02\x06\x01\xFF\x00", 5),
                        kPassword, CIPHER_IDEA);

  struct Row {
    const char *what;
    std::string file, contents;
    std::string existing; /* contents of a file under the output name; "" none */
    std::string line;     /* "P " and "O " at its start stand for the paths */
    int skipped, done, failed;
    std::set<std::string> after;
  };
  auto named = [&](const std::string &storedName) {
    return HandMadeContainer(CONTAINER_MAGIC, storedName, stream, kPassword, CIPHER_IDEA);
  };
  const char *unusable = "P left alone: its stored name ends in a character no file name may hold";
  // clang-format off
  std::vector<Row> rows = {
      {"plain file", "PLAIN.TXT", "just text, long enough", "", "P  not encrypted", 1, 0, 0,
       {"PLAIN.TXT"}},
      {"ten bytes", "SHORT.TX-", "--Kolvar 2", "", "P  not encrypted", 1, 0, 0, {"SHORT.TX-"}},
      {"empty", "NULL.TX-", "", "", "P  not encrypted", 1, 0, 0, {"NULL.TX-"}},
      {"wrong password", "SRC.TX-", wrong, "", "P skipped bad password", 1, 0, 0, {"SRC.TX-"}},
      {"damaged", "SRC.TX-", good.substr(0, good.size() - 5), "", "P skipped bad password", 1,
       0, 0, {"SRC.TX-"}},
      {"cut at a chunk boundary", "CUT.BI-", cut, "", "O " + PackText(PACK_BAD_DATA), 0, 0, 1,
       {"CUT.BI-"}},
      /* The expander calls the four bytes bad data; they are the empty file. */
      {"empty file's stream", "EMPTY.TX-", ofEmpty, "", "EMPTY.TXT decrypted ", 0, 1, 0,
       {"EMPTY.TXT"}},
      {"expansion fails", "BAD.TX-", badMode, "", "O " + PackText(PACK_BAD_MODE), 0, 0, 1,
       {"BAD.TX-"}},
      /* An existing output may be newer than the container: never replaced,
         whatever the container holds. */
      {"good container, output exists", "SRC.TX-", good, "older content",
       "P left alone: SRC.TXT exists", 0, 0, 1, {"SRC.TX-", "SRC.TXT"}},
      {"empty file, output exists", "EMPTY.TX-", ofEmpty, "older content",
       "P left alone: EMPTY.TXT exists", 0, 0, 1, {"EMPTY.TX-", "EMPTY.TXT"}},
      {"stored name ends in -", "Y.DO-", named("C:\\X-"), "",
       "P left alone: its decrypted name would be its own", 0, 0, 1, {"Y.DO-"}},
      {"output would be the container", "FOO.BAR", named("QUUX.R"), "",
       "P left alone: its decrypted name would be its own", 0, 0, 1, {"FOO.BAR"}},
      {"same name but for case", "FOO.BAR", named("quux.r"), "",
       "P left alone: its decrypted name would be its own", 0, 0, 1, {"FOO.BAR"}},
      {"empty stored name", "Z.DO-", named(""), "", "P left alone: no stored name", 0, 0, 1,
       {"Z.DO-"}},
      {"stored name ends in ~", "T.TX-", named("T.TX~"), "", "T.TX~ decrypted ", 0, 1, 0,
       {"T.TX~"}},
      {"version 1.0 with DES", "OLD.TX-",
       HandMadeContainer("--Kolvar 10 (c) 1995 --", "A:\\OLD.TXT", stream, kPassword, CIPHER_DES),
       "", "OLD.TXT decrypted ", 0, 1, 0, {"OLD.TXT"}},
  };
  // clang-format on
  /* Every last character that cannot end a file name on one system or the
     other: the output would get it as its own last character. */
  const std::string refused = std::string("\x01\x0a\x1f", 3) + "/\\:*?\"<>|";
  for (char c : refused) {
    // clang-format off
    Row row = {"stored name with an unusable last character", "N.TX-",
               named(std::string("N.TX") + c), "", unusable, 0, 0, 1, {"N.TX-"}};
    // clang-format on
    rows.push_back(row);
  }
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTestFolder(folder.path);
    ASSERT_TRUE(MakeTestSubfolder(folder.path));
    resourceCounts = RunCounters{0, 0, 0, 0};
    std::string path = In(row.file);
    std::string output = path.substr(0, path.size() - 1) + "T";
    if (row.file == "CUT.BI-") output = path.substr(0, path.size() - 1) + "N";
    ASSERT_TRUE(WriteTestFile(path, row.contents));
    if (!row.existing.empty()) {
      ASSERT_TRUE(WriteTestFile(output, row.existing));
    }
    std::string line = row.line;
    if (line.compare(0, 2, "P ") == 0) line = path + line.substr(1);
    if (line.compare(0, 2, "O ") == 0) line = output + line.substr(1);
    EXPECT_EQ(std::vector<std::string>{line}, Step(true, path));
    EXPECT_EQ(row.skipped, resourceCounts.filesSkipped);
    EXPECT_EQ(row.done, resourceCounts.filesDone);
    EXPECT_EQ(row.failed, resourceCounts.filesFailed);
    EXPECT_EQ(row.after, Listing(folder.path));
    if (row.done == 0) {
      EXPECT_TRUE(row.contents == TestFileContents(path)) << "the container changed";
      EXPECT_EQ(path, lastOutput) << "the path is given back as it came";
    }
    if (row.done == 0 && !row.existing.empty()) {
      EXPECT_EQ(row.existing, TestFileContents(output));
    }
    if (row.done == 1) {
      std::string expected = row.contents == good      ? Text(4000)
                             : row.contents == ofEmpty ? std::string()
                                                       : Text(300);
      EXPECT_TRUE(expected == TestFileContents(lastOutput));
    }
  }
}

/* A re-run meets a file beside a container of its encrypted name, as a run
   that ended between putting the container in place and deleting the file
   leaves it. The container is the file's own only when it opens under the
   run's password, its stored name ends in the file's last character (the
   name decryption would give back) and it expands to exactly the file's
   bytes; anything else may be another file's only form, and both stay. */
TEST_P(FileStepsWorkersTest, ReRunEncryptionFinishesOnlyItsOwnContainer) {
  /* Three chunks, the last one short. */
  const std::string plain = Text(40000) + RandomTestBytes(40000, kSeed + 6);
  std::string lastByteOff = plain;
  lastByteOff.back() ^= 1;
  const std::string own = Sealed("REPORT.DOC", plain);
  const std::string ofEmpty = Sealed("REPORT.DOC", "");
  const std::string ofOther = Sealed("REPORT.DOC", lastByteOff);
  const std::string ofShorter = Sealed("REPORT.DOC", plain.substr(0, plain.size() - 1));
  const std::string ofLonger = Sealed("REPORT.DOC", plain + "x");
  /* REPORT.DOX's only form, of the same bytes: decrypted it gives REPORT.DOX. */
  const std::string ofDox = Sealed("REPORT.DOX", plain);
  /* Stored as NOTES.ZZC: decrypted under REPORT.DO- it gives REPORT.DOC. */
  const std::string ofZzc = Sealed("NOTES.ZZC", plain);
  strcpy(runPassword, "another one");
  const std::string otherPassword = Sealed("REPORT.DOC", plain);
  strcpy(runPassword, kPassword);

  struct Row {
    const char *what;
    std::string plain;    /* REPORT.DOC */
    std::string existing; /* REPORT.DO- */
    uint8_t deletes;      /* runDeletesInput */
    bool found;
  };
  const Row rows[] = {
      {"its own container", plain, own, 1, true},
      {"its own container, inputs kept", plain, own, 0, true},
      {"an empty file's own container", "", ofEmpty, 1, true},
      {"stored under another name of the same last character", plain, ofZzc, 1, true},
      {"a container of other bytes", plain, ofOther, 1, false},
      {"a container of all but the last byte", plain, ofShorter, 1, false},
      {"a container of one byte more", plain, ofLonger, 1, false},
      {"its container under another password", plain, otherPassword, 1, false},
      {"its container under another password, inputs kept", plain, otherPassword, 0, false},
      {"REPORT.DOX's container of the same bytes", plain, ofDox, 1, false},
      {"its own container cut short", plain, own.substr(0, own.size() - 5), 1, false},
      {"its own container's header alone", plain, own.substr(0, 23 + (uint8_t)own[22]), 1, false},
      {"not a container", plain, "someone's notes on the report", 1, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTestFolder(folder.path);
    ASSERT_TRUE(MakeTestSubfolder(folder.path));
    resourceCounts = RunCounters{0, 0, 0, 0};
    runDeletesInput = row.deletes;
    ASSERT_TRUE(WriteTestFile(In("REPORT.DOC"), row.plain));
    ASSERT_TRUE(WriteTestFile(In("REPORT.DO-"), row.existing));
    std::vector<std::string> lines = Step(false, In("REPORT.DOC"));
    if (row.found) {
      EXPECT_EQ(std::vector<std::string>{"REPORT.DOC encrypted in REPORT.DO- (found complete, left "
                                         "by an interrupted run)"},
                lines);
      EXPECT_EQ(STEP_DONE, lastOutcome);
      EXPECT_EQ(1, resourceCounts.filesDone);
      EXPECT_EQ(0, resourceCounts.filesFailed);
      EXPECT_EQ("1", controlTexts[IDC_REPORT_FILES]);
    } else {
      EXPECT_EQ(std::vector<std::string>{In("REPORT.DOC") + " left alone: REPORT.DO- exists"},
                lines);
      EXPECT_EQ(STEP_LEFT_ALONE, lastOutcome);
      EXPECT_EQ(0, resourceCounts.filesDone);
      EXPECT_EQ(1, resourceCounts.filesFailed);
    }
    EXPECT_EQ(0, resourceCounts.filesSkipped);
    bool deleted = row.found && row.deletes;
    const std::set<std::string> after = deleted ? std::set<std::string>{"REPORT.DO-"}
                                                : std::set<std::string>{"REPORT.DOC", "REPORT.DO-"};
    EXPECT_EQ(after, Listing(folder.path));
    if (!deleted) {
      EXPECT_TRUE(row.plain == TestFileContents(In("REPORT.DOC"))) << "the plain file changed";
    }
    EXPECT_TRUE(row.existing == TestFileContents(In("REPORT.DO-"))) << "the container changed";
  }
}

/* A re-run meets a container beside a file of its decrypted name: the run
   finishes the interrupted one's work only when that file holds exactly
   what the container expands to; a file of other bytes may be newer than
   the container, and a folder is no output at all. */
TEST_P(FileStepsWorkersTest, ReRunDecryptionFinishesOnlyItsOwnOutput) {
  const std::string plain = Text(40000) + RandomTestBytes(40000, kSeed + 7);
  const std::string own = Sealed("SRC.BIN", plain);
  const std::string ofEmpty = Sealed("SRC.BIN", "");
  std::string firstByteOff = plain, lastByteOff = plain;
  firstByteOff[0] ^= 1;
  lastByteOff.back() ^= 1;

  struct Row {
    const char *what;
    std::string container; /* SRC.BI- */
    std::string existing;  /* SRC.BIN */
    bool folder;           /* SRC.BIN is a folder */
    uint8_t deletes;
    bool found;
  };
  const Row rows[] = {
      {"exactly its expansion", own, plain, false, 1, true},
      {"exactly its expansion, inputs kept", own, plain, false, 0, true},
      {"an empty file beside an empty file's container", ofEmpty, "", false, 1, true},
      {"the first byte different", own, firstByteOff, false, 1, false},
      {"the last byte different", own, lastByteOff, false, 1, false},
      {"one byte longer", own, plain + "x", false, 1, false},
      {"one byte shorter", own, plain.substr(0, plain.size() - 1), false, 1, false},
      {"empty", own, "", false, 1, false},
      {"something beside an empty file's container", ofEmpty, "x", false, 1, false},
      {"a folder of that name", own, "", true, 1, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTestFolder(folder.path);
    ASSERT_TRUE(MakeTestSubfolder(folder.path));
    resourceCounts = RunCounters{0, 0, 0, 0};
    runDeletesInput = row.deletes;
    ASSERT_TRUE(WriteTestFile(In("SRC.BI-"), row.container));
    if (row.folder) {
      ASSERT_TRUE(MakeTestSubfolder(In("SRC.BIN")));
    } else {
      ASSERT_TRUE(WriteTestFile(In("SRC.BIN"), row.existing));
    }
    std::vector<std::string> lines = Step(true, In("SRC.BI-"));
    if (row.found) {
      EXPECT_EQ(std::vector<std::string>{"SRC.BIN decrypted (found complete, left by an "
                                         "interrupted run)"},
                lines);
      EXPECT_EQ(STEP_DONE, lastOutcome);
      EXPECT_EQ(In("SRC.BIN"), lastOutput) << "the path names the output";
      EXPECT_EQ(1, resourceCounts.filesDone);
      EXPECT_EQ(0, resourceCounts.filesFailed);
    } else {
      EXPECT_EQ(std::vector<std::string>{In("SRC.BI-") + " left alone: SRC.BIN exists"}, lines);
      EXPECT_EQ(STEP_LEFT_ALONE, lastOutcome);
      EXPECT_EQ(In("SRC.BI-"), lastOutput) << "the path is given back as it came";
      EXPECT_EQ(0, resourceCounts.filesDone);
      EXPECT_EQ(1, resourceCounts.filesFailed);
    }
    EXPECT_EQ(0, resourceCounts.filesSkipped);
    bool deleted = row.found && row.deletes;
    const std::set<std::string> after =
        deleted ? std::set<std::string>{"SRC.BIN"} : std::set<std::string>{"SRC.BI-", "SRC.BIN"};
    EXPECT_EQ(after, Listing(folder.path));
    if (!deleted) {
      EXPECT_TRUE(row.container == TestFileContents(In("SRC.BI-"))) << "the container changed";
    }
    if (row.folder) {
      EXPECT_TRUE(FolderNames(In("SRC.BIN")).empty());
    } else {
      EXPECT_TRUE(row.existing == TestFileContents(In("SRC.BIN"))) << "the file beside it changed";
    }
  }
}

/* Another program saves the input anew while its step makes the output:
   renames a new version over it, as an editor does, or writes into it in
   place. The step's look before the deletion finds that the name no
   longer means the file as it was read, and both stay. The writer comes
   at the first progress message, which arrives while the step reads.

   Windows may refuse a rename over a file another program holds open
   (Wine does, with 5): the editor's save fails then, its new version stays
   where it wrote it, and the step ends as if no one had come. */
std::string changeTarget, changeWith, changeBytes;
size_t changeAt;
bool changeMade, changeRefused;

void ReplaceOnProgress() {
  if (changeMade) return;
  changeMade = true;
#ifdef _WIN32
  if (!MoveFileExA(changeWith.c_str(), changeTarget.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DWORD error = GetLastError();
    EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
        << "got " << error << ", expected 5 or 32";
    changeRefused = true;
  }
#else
  EXPECT_EQ(0, rename(changeWith.c_str(), changeTarget.c_str()));
#endif
}

void RewriteOnProgress() {
  if (changeMade) return;
  changeMade = true;
  FILE *file = fopen(changeTarget.c_str(), "r+b");
  ASSERT_TRUE(file != nullptr);
  EXPECT_EQ(0, fseek(file, (long)changeAt, SEEK_SET));
  EXPECT_EQ(changeBytes.size(), fwrite(changeBytes.data(), 1, changeBytes.size(), file));
  EXPECT_EQ(0, fclose(file));
}

TEST_P(FileStepsWorkersTest, InputChangedDuringItsStepIsKept) {
  const std::string plain = RandomTestBytes(100000, kSeed + 8);
  const std::string sealed = Sealed("BIG.BIN", plain);
  const std::string saved = Text(5000);
  const int64_t when = 1000000000; /* the inputs were last written long ago */
  struct Row {
    const char *what;
    bool decrypting;
    void (*writer)(void);
  };
  const Row rows[] = {
      {"encrypting, a new version saved over it", false, ReplaceOnProgress},
      {"encrypting, written in place", false, RewriteOnProgress},
      {"decrypting, a new version saved over it", true, ReplaceOnProgress},
      {"decrypting, written in place", true, RewriteOnProgress},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTestFolder(folder.path);
    ASSERT_TRUE(MakeTestSubfolder(folder.path));
    resourceCounts = RunCounters{0, 0, 0, 0};
    const std::string input = In(row.decrypting ? "BIG.BI-" : "BIG.BIN");
    const std::string output = In(row.decrypting ? "BIG.BIN" : "BIG.BI-");
    const std::string before = row.decrypting ? sealed : plain;
    ASSERT_TRUE(WriteTestFile(input, before));
    ASSERT_TRUE(SetTestFileTime(input, when, 0));
    /* The new version: another file, or the same one with a few bytes of
       its (already read) start written anew; a container's stored name. */
    std::string after = row.decrypting ? Sealed("NEW.BIN", saved) : saved;
    changeAt = row.decrypting ? 23 : 0;
    changeBytes = "CHANGED";
    if (row.writer == RewriteOnProgress) {
      after = before;
      after.replace(changeAt, changeBytes.size(), changeBytes);
    }
    changeTarget = input;
    changeWith = PathIn(otherFolder, "SAVED.TMP");
    ASSERT_TRUE(WriteTestFile(changeWith, after));
    changeMade = false;
    changeRefused = false;
    progressWindow = report;
    compressionProgressWindow = report;
    onProgress = row.writer;
    std::vector<std::string> lines = Step(row.decrypting, input);
    onProgress = nullptr;
    ASSERT_TRUE(changeMade) << "no progress came during the step";
    if (changeRefused) {
      EXPECT_EQ(STEP_DONE, lastOutcome) << lines.back();
      EXPECT_EQ((std::set<std::string>{FileNameOfPath(output.c_str())}), Listing(folder.path));
      EXPECT_TRUE(after == TestFileContents(changeWith)) << "the writer's version is lost";
      continue;
    }
    EXPECT_EQ(
        std::vector<std::string>{input + (row.decrypting ? " changed while it was being "
                                                           "decrypted; it is kept beside BIG.BIN"
                                                         : " changed while it was being "
                                                           "encrypted; it is kept beside BIG.BI-")},
        lines);
    EXPECT_EQ(STEP_LEFT_ALONE, lastOutcome);
    EXPECT_EQ(input, lastOutput) << "the path is given back as it came";
    EXPECT_EQ(0, resourceCounts.filesDone);
    EXPECT_EQ(1, resourceCounts.filesFailed);
    EXPECT_EQ((std::set<std::string>{"BIG.BIN", "BIG.BI-"}), Listing(folder.path));
    EXPECT_TRUE(after == TestFileContents(input)) << "the writer's version is lost";
    /* The output holds the version the step read, whole. */
    if (row.decrypting) {
      EXPECT_TRUE(plain == TestFileContents(output));
    } else {
      ASSERT_TRUE(MakeTestSubfolder(PathIn(otherFolder, "check")));
      const std::string copy = PathIn(PathIn(otherFolder, "check"), "BIG.BI-");
      ASSERT_TRUE(WriteTestFile(copy, TestFileContents(output)));
      Step(true, copy);
      EXPECT_TRUE(plain == TestFileContents(lastOutput)) << reportLines.back();
      RemoveTestFolder(PathIn(otherFolder, "check"));
    }
  }
}

TEST_F(FileStepsTest, DecryptingAFileThatCannotBeOpened) {
  EXPECT_EQ(std::vector<std::string>{In("NONE.DO-") + " " + DosErrorText(2)},
            Step(true, In("NONE.DO-")));
  EXPECT_EQ(0, resourceCounts.filesSkipped + resourceCounts.filesDone);
  EXPECT_TRUE(Listing(folder.path).empty());
}

/* The small full file system: at every moment one form of each file is on
   disk, whichever file does not fit. Other tests share that disk, so a
   fixture that cannot be placed there skips. */
TEST_P(FileStepsWorkersTest, FullDiskLosesNothing) {
  std::string fullDisk = FullDiskFolder();
  if (fullDisk.empty()) GTEST_SKIP() << "KOLV_FULL_DISK_DIR is not set: no full disk";
  TestFolder onDisk(fullDisk);
  ASSERT_FALSE(onDisk.path.empty());
  const std::string mid = RandomTestBytes(40000, kSeed + 4);

  /* The container does not fit beside its input: said by its name, the
     input kept, nothing partial left. */
  std::string onDiskPlain = PathIn(onDisk.path, "MID.BIN");
  if (!WriteTestFile(onDiskPlain, mid)) GTEST_SKIP() << "the full disk is in use";
  EXPECT_EQ(std::vector<std::string>{onDiskPlain + " " + DosErrorText(39)},
            Step(false, onDiskPlain));
  EXPECT_EQ(STEP_FAILED, lastOutcome);
  EXPECT_TRUE(mid == TestFileContents(onDiskPlain));
  EXPECT_EQ((std::set<std::string>{"MID.BIN"}), FolderNames(onDisk.path));
  std::remove(onDiskPlain.c_str());

  /* The output does not fit beside its container. */
  ASSERT_TRUE(WriteTestFile(In("MID.BIN"), mid));
  std::string midContainer = TestFileContents(EncryptInto("MID.BIN", mid));
  std::string onDiskContainer = PathIn(onDisk.path, "MID.BI-");
  std::string onDiskOutput = PathIn(onDisk.path, "MID.BIN");
  if (!WriteTestFile(onDiskContainer, midContainer)) GTEST_SKIP() << "the full disk is in use";
  EXPECT_EQ(std::vector<std::string>{onDiskOutput + " " + DosErrorText(39)},
            Step(true, onDiskContainer));
  EXPECT_EQ(STEP_FAILED, lastOutcome);
  EXPECT_TRUE(midContainer == TestFileContents(onDiskContainer));
  EXPECT_EQ((std::set<std::string>{"MID.BI-"}), FolderNames(onDisk.path));
}

/* Permission bits and the modification time go from the plain file to its
   container and back. */
TEST_F(FileStepsTest, ModesAndTimesCarryOver) {
  const std::string plain = Text(3000);
  ASSERT_TRUE(WriteTestFile(In("M.TXT"), plain));
  const int64_t when = 1000000000; /* 2001-09-09, far from now */
  ASSERT_TRUE(SetTestFileTime(In("M.TXT"), when, 0));
#ifndef _WIN32
  ASSERT_EQ(0, chmod(In("M.TXT").c_str(), 0600));
#endif
  Step(false, In("M.TXT"));
  ASSERT_EQ(STEP_DONE, lastOutcome) << reportLines.back();
  EXPECT_EQ(when, FileSeconds(In("M.TX-")));
#ifndef _WIN32
  EXPECT_EQ(0600, TestFileMode(In("M.TX-")));
  ASSERT_EQ(0, chmod(In("M.TX-").c_str(), 0640));
#endif
  ASSERT_TRUE(SetTestFileTime(In("M.TX-"), when + 3600, 0));
  Step(true, In("M.TX-"));
  ASSERT_EQ(STEP_DONE, lastOutcome) << reportLines.back();
  EXPECT_EQ(plain, TestFileContents(In("M.TXT")));
  EXPECT_EQ(when + 3600, FileSeconds(In("M.TXT")));
#ifndef _WIN32
  EXPECT_EQ(0640, TestFileMode(In("M.TXT")));
#endif
}

/* Partial outputs of an interrupted run are removed by the next run over
   their folder, with a line; those of a living run and names that merely
   look alike are not. */
/* A leftover is told by its writer's hold, never by the id in its name:
   one named for a process that runs (init, this one) is removed once no
   handle holds it, one still held is left to its writer without a word. */
TEST_F(FileStepsTest, LeftoverPartialsAreRemoved) {
  const std::string dead = ".kolvar-partial-99999999-3.tmp";
  const std::string ours = ".kolvar-partial-" + std::to_string(SystemProcessId()) + "-7.tmp";
  const std::string living = ".kolvar-partial-1-1.tmp";
  const std::string alike = ".kolvar-partial-12x-1.tmp";
  const std::string held = ".kolvar-partial-1-2.tmp";
  for (const std::string &name : {dead, ours, living, alike})
    ASSERT_TRUE(WriteTestFile(In(name), "z"));
  SystemFile writer;
  ASSERT_EQ(SystemOpen(In(held).c_str(), SYSTEM_ACCESS_READWRITE, SYSTEM_CREATE_PARTIAL, &writer),
            0);
  ASSERT_TRUE(WriteTestFile(In("A.TXT"), Text(200)));
  RunResource(report, (PathIn(folder.path, "") + "*.*").c_str(), false);
  std::set<std::string> lines(reportLines.begin(), reportLines.end());
  for (const std::string &name : {dead, ours, living})
    EXPECT_EQ(1u, lines.count(In(name) + " removed: the unfinished output of an interrupted run"))
        << name;
  EXPECT_EQ(0u, lines.count(In(held) + " removed: the unfinished output of an interrupted run"));
  EXPECT_EQ((std::set<std::string>{"A.TX-", alike, held}), FolderNames(folder.path));
  EXPECT_EQ(SystemClose(writer), 0);
  ASSERT_EQ(0, remove(In(held).c_str()));
  EXPECT_EQ(1, resourceCounts.filesSeen) << "leftovers are not files of the user's";
  EXPECT_EQ(0, resourceCounts.filesFailed);

  /* A single file's folder is swept too. */
  ASSERT_TRUE(WriteTestFile(In(dead), "z"));
  reportLines.clear();
  RunResource(report, In("A.TX-").c_str(), true);
  EXPECT_EQ(
      (std::vector<std::string>{In(dead) + " removed: the unfinished output of an interrupted run",
                                "A.TXT decrypted "}),
      reportLines);
}

/* Names may hold any byte but NUL and the separator: the report shows a
   control character escaped, so a line never splits. */
TEST_F(FileStepsTest, ReportLinesEscapeControlCharacters) {
  reportLines.clear();
  ReportLine(report,
             "A\nB\x01"
             "C\x7f"
             "D\xe9");
  EXPECT_EQ(std::vector<std::string>{"A\\x0aB\\x01C\\x7fD\xe9"}, reportLines);
#ifndef _WIN32
  ASSERT_TRUE(WriteTestFile(In("LINE\nFEED"), "text"));
  Step(false, In("LINE\nFEED"));
  EXPECT_EQ(std::vector<std::string>{"LINE\\x0aFEED encrypted in LINE\\x0aFEE-"}, reportLines);
#endif
}

/* A tree whose files' paths pass the old 128-character bound round-trips;
   natively paths of 300 and 1,000 characters, under Wine up to what its
   ANSI calls take. */
TEST_F(FileStepsTest, LongPathsRoundTrip) {
#ifdef _WIN32
  const std::vector<size_t> lengths = {200, MAX_PATH - 30};
#else
  const std::vector<size_t> lengths = {300, 1000};
#endif
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    std::string base = PathIn(top.path, "long" + std::to_string(length));
    ASSERT_TRUE(MakeTestSubfolder(base));
    /* Folders to 60 characters short of the length, then a file name that
       makes the path exactly that long. */
    std::string deep = DeepTestFolder(base, length - 60);
    ASSERT_FALSE(deep.empty());
    std::string name = "letter.txt";
    name.insert(0, length - deep.size() - 1 - name.size(), 'x');
    std::string file = PathIn(deep, name);
    ASSERT_EQ(length, file.size());
    const std::string plain = Text(20000);
    ASSERT_TRUE(WriteTestFile(file, plain));
    recurseSubdirs = 1;
    runTotals = RunCounters{0, 0, 0, 0};
    reportLines.clear();
    RunResource(report, (base + kSeparator + "*.*").c_str(), false);
    std::string said;
    for (const std::string &line : reportLines) said += line + "\n";
    EXPECT_EQ(1, resourceCounts.filesDone) << said;
    EXPECT_EQ(0, resourceCounts.filesFailed) << said;
    EXPECT_FALSE(TestPathExists(file));
    reportLines.clear();
    RunResource(report, (base + kSeparator + "*.*").c_str(), true);
    EXPECT_EQ(1, resourceCounts.filesDone);
    EXPECT_EQ(plain, TestFileContents(file));
  }
}

#ifndef _WIN32
/* Beyond what the system takes, a file is said with its reason and counts
   as a failure; it is not passed over in silence. */
TEST_F(FileStepsTest, PathsBeyondTheSystemsLimitAreSaid) {
  std::string base = PathIn(top.path, "toolong");
  ASSERT_TRUE(MakeTestSubfolder(base));
  /* Built relative to each level, which is how such a tree comes about. */
  int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  size_t length = base.size();
  std::string name(200, 'd');
  while (length < SYSTEM_PATH_SIZE + 100) {
    ASSERT_EQ(0, mkdirat(dir, name.c_str(), 0700));
    int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(dir);
    ASSERT_GE(next, 0);
    dir = next;
    length += 1 + name.size();
  }
  int fd = openat(dir, "far.txt", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  close(dir);
  recurseSubdirs = 1;
  reportLines.clear();
  RunResource(report, (base + "/*.*").c_str(), false);
  EXPECT_EQ(1, resourceCounts.filesFailed);
  bool said = false;
  for (const std::string &line : reportLines)
    if (line.find(PATH_TOO_LONG_TEXT) != std::string::npos) said = true;
  EXPECT_TRUE(said);
}
#endif

/* ---- The run's report texts */

TEST_F(FileStepsTest, SettingsLines) {
  struct {
    uint8_t filter, recurse;
    std::vector<std::string> slots;
    const char *extensions, *subdirs;
  } cases[] = {
      {0, 0, {"DOC"}, "File extentions:  None", "Subdirs: Skip"},
      {1, 1, {"DOC", "TXT"}, "File extentions:  DOC TXT ", "Subdirs: Analyse"},
      {1, 2, {"", "", "", "", "", "Z?P"}, "File extentions:  Z?P ", "Subdirs: Analyse"},
      {1, 0, {}, "File extentions:  " EXT_NONE_LISTED_TEXT, "Subdirs: Skip"},
  };
  for (const auto &c : cases) {
    ResetWalkSettings();
    extFilterOn = c.filter;
    recurseSubdirs = c.recurse;
    for (size_t i = 0; i < c.slots.size(); i++) strcpy(extPatterns[i], c.slots[i].c_str());
    reportLines.clear();
    ReportRunSettings(report);
    EXPECT_EQ((std::vector<std::string>{"Settings:", c.extensions, c.subdirs}), reportLines);
  }
}

/* A directory resource and a single file, through the resource loop's
   step, for both runs; the filter applies to walked files only. */
TEST_F(FileStepsTest, ResourcesAndTotals) {
  ASSERT_TRUE(WriteTestFile(In("A.DOC"), Text(100)));
  ASSERT_TRUE(WriteTestFile(In("B.EXE"), Text(100)));
  ASSERT_TRUE(WriteTestFile(In("C.DOC"), "--Kolvar already"));
  ASSERT_TRUE(WriteTestFile(PathIn(otherFolder, "SINGLE.EXE"), Text(50)));
  extFilterOn = 1;
  strcpy(extPatterns[0], "DO?");
  std::string prefix = PathIn(folder.path, "");
  /* The text after the '*' plays no part. */
  RunResource(report, (prefix + "*.XYZ").c_str(), false);
  std::vector<std::string> lines = reportLines;
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ("", lines[0]);
  EXPECT_EQ("Encrypting: " + prefix, lines[1]);
  std::set<std::string> fileLines(lines.begin() + 2, lines.begin() + 4);
  EXPECT_EQ(
      (std::set<std::string>{"A.DOC encrypted in A.DO-", In("C.DOC") + "  already encrypted"}),
      fileLines);
  EXPECT_EQ((std::vector<std::string>{"Encrypted files: 1", "Skipped files: 1", "Total files: 3"}),
            std::vector<std::string>(lines.begin() + 4, lines.end()));

  reportLines.clear();
  std::string single = PathIn(otherFolder, "SINGLE.EXE");
  RunResource(report, single.c_str(), false);
  EXPECT_EQ(std::vector<std::string>{"SINGLE.EXE encrypted in SINGLE.EX-"}, reportLines);
  EXPECT_EQ(single, controlTexts[IDC_REPORT_STATUS]);
  EXPECT_EQ("2", controlTexts[IDC_REPORT_FILES]);
  reportLines.clear();
  ReportRunTotals(report, false);
  EXPECT_EQ((std::vector<std::string>{"", "Total ecrypted files: 2", "Total files: 4"}),
            reportLines);

  /* Decrypting: one container, one plain file, one excluded. */
  runTotals = RunCounters{0, 0, 0, 0};
  ASSERT_TRUE(WriteTestFile(In("C.DOC"), "plain"));
  strcpy(extPatterns[0], "DO?");
  reportLines.clear();
  RunResource(report, (prefix + "*.*").c_str(), true);
  lines = reportLines;
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ("Decrypting: " + prefix, lines[1]);
  fileLines = std::set<std::string>(lines.begin() + 2, lines.begin() + 4);
  EXPECT_EQ((std::set<std::string>{"A.DOC decrypted ", In("C.DOC") + "  not encrypted"}),
            fileLines);
  EXPECT_EQ((std::vector<std::string>{"Decrypted files: 1", "Skipped files: 1", "Total files: 3"}),
            std::vector<std::string>(lines.begin() + 4, lines.end()));
  reportLines.clear();
  ReportRunTotals(report, true);
  EXPECT_EQ((std::vector<std::string>{"", "Total decrypted files: 1", "Total files: 3"}),
            reportLines);
  EXPECT_EQ(Text(100), TestFileContents(In("A.DOC")));
}

TEST(FileNameOfPathTest, LastSeparator) {
  EXPECT_STREQ("BUDGET", FileNameOfPath("BUDGET"));
#ifdef _WIN32
  EXPECT_STREQ("REPORT.DOC", FileNameOfPath("C:\\DATA\\REPORT.DOC"));
  EXPECT_STREQ("", FileNameOfPath("C:\\DATA\\"));
  EXPECT_STREQ("B.TXT", FileNameOfPath("C:\\A/B.TXT"));
#else
  EXPECT_STREQ("B\\C.TXT", FileNameOfPath("/a/B\\C.TXT"));
  /* A backslash is a character of POSIX names. */
  EXPECT_STREQ("C.TXT", FileNameOfPath("/a/b/C.TXT"));
  EXPECT_STREQ("", FileNameOfPath("/a/b/"));
#endif
}

}  // namespace
