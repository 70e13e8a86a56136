/* file_steps_test.cpp -- the per-file steps: names, report lines, counters, data safety, Stop */
#include "operations/file_steps.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cipher/buffer_crypt.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "container/encrypted_file.h"
#include "operations/resource_walker.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/dos_error_text.h"
#include "test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

/* The run's windows of resource_walker_test.cpp. */
extern std::vector<std::string> reportLines;
extern std::map<int, std::string> controlTexts;
extern std::vector<std::string> sentPaths;
extern void (*onFileMessage)(HWND report, UINT message, char *path);
extern void (*onProgress)(void);
HWND OpenFakeReport(void);
void CloseFakeReport(HWND report);

namespace {

const uint32_t kSeed = 20240707;
const char kPassword[] = "run password";

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char &b : bytes) b = (char)random();
  return bytes;
}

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

/* The names in folder, by the system's own listing. */
std::set<std::string> Listing(const std::string &folder) {
  std::set<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do
    if (entry.cFileName[0] != '.') names.insert(entry.cFileName);
  while (FindNextFileA(find, &entry));
  FindClose(find);
#else
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (struct dirent *entry = readdir(dir))
    if (entry->d_name[0] != '.') names.insert(entry->d_name);
  closedir(dir);
#endif
  return names;
}

std::string Contents(const std::string &path) {
  std::string bytes;
  if (!ReadTestFile(path, &bytes)) return "<unreadable>";
  return bytes;
}

void AppendLittle32(std::string *bytes, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes->push_back((char)(value >> (8 * i)));
}

/* A container laid out by hand from the format: 22 bytes of magic, the
   stored name, chunks of len, pad and EncryptBuffer's output. */
std::string BuildContainer(const std::string &magic, const std::string &name,
                           const std::string &stream, const char *password, uint16_t cipher) {
  std::string out = magic;
  out.resize(22, ' ');
  out.push_back((char)name.size());
  out += name;
  for (size_t at = 0; at < stream.size() || at == 0; at += 32768) {
    size_t n = std::min<size_t>(32768, stream.size() - at);
    int32_t len = (int32_t)(8 * (n / 8) + 16);
    std::vector<uint8_t> buffer(len, 0);
    memcpy(buffer.data(), stream.data() + at, n);
    EncryptBuffer(buffer.data(), len, password, cipher);
    AppendLittle32(&out, (uint32_t)len);
    out.push_back((char)(len - n));
    out.append((const char *)buffer.data(), len);
    if (stream.empty()) break;
  }
  return out;
}

class FileStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path.empty());
    ASSERT_FALSE(tempFolder.path.empty());
    ResetRunState();
    ResetWalkSettings();
    ResetProgressGlobals();
    ResetCompressionGlobals();
    AllocWorkBuffer(PACK_WORK_AREA_SIZE);
    strcpy(runPassword, kPassword);
    runDeletesInput = 1;
    tempPath = PathIn(tempFolder.path, RUN_TEMP_FILE_NAME);
    ASSERT_TRUE(SetRunTempPath(tempPath.c_str()));
    report = OpenFakeReport();
    onFileMessage = [](HWND report, UINT message, char *path) {
      if (message == WM_ENCRYPT_FILE) EncryptOneFile(report, path);
      else DecryptOneFile(report, path);
    };
  }
  void TearDown() override {
    CloseFakeReport(report);
    FreeWorkBuffer();
    stopFlag = 0;
    progressWindow = nullptr;
  }

  std::string In(const std::string &name) const { return PathIn(folder.path, name); }

  /* One step on path, as the walker or the run hands it over; the lines it
     wrote. The temporary file must be gone afterwards, whatever happened. */
  std::vector<std::string> Step(bool decrypting, const std::string &path) {
    reportLines.clear();
    char buffer[WALK_PATH_SIZE];
    EXPECT_LT(path.size(), sizeof buffer);
    strcpy(buffer, path.c_str());
    if (decrypting) DecryptOneFile(report, buffer);
    else EncryptOneFile(report, buffer);
    EXPECT_FALSE(TestPathExists(tempPath)) << "temporary file left after " << path;
    lastOutput = buffer;
    return reportLines;
  }

  /* A container of plain made by the encryption step itself. */
  std::string EncryptInto(const std::string &name, const std::string &plain) {
    EXPECT_TRUE(WriteTestFile(In(name), plain));
    Step(false, In(name));
    std::string container = In(name.substr(0, name.size() - 1) + "-");
    EXPECT_TRUE(TestPathExists(container)) << reportLines.back();
    resourceCounts = RunCounters{0, 0, 0};
    return container;
  }

  TestFolder folder;
  TestFolder tempFolder;
  std::string tempPath;
  std::string lastOutput;
  HWND report = nullptr;
};

TEST_F(FileStepsTest, EncryptThenDecryptRestoresNameAndBytes) {
  const std::string plain = Text(100000) + RandomBytes(70000, kSeed);
  ASSERT_TRUE(WriteTestFile(In("REPORT.DOC"), plain));
  runTotals.filesDone = 4; /* files done by earlier resources of the run */
  EXPECT_EQ(std::vector<std::string>{"REPORT.DOC encrypted in REPORT.DO-"},
            Step(false, In("REPORT.DOC")));
  EXPECT_EQ(1, resourceCounts.filesDone);
  EXPECT_EQ("5", controlTexts[IDC_REPORT_FILES]);
  EXPECT_EQ("Encrypting:", controlTexts[IDC_REPORT_PHASE]);
  EXPECT_EQ((std::set<std::string>{"REPORT.DO-"}), Listing(folder.path));
  std::string container = Contents(In("REPORT.DO-"));
  EXPECT_EQ(CONTAINER_MAGIC, container.substr(0, 22));
  /* The stored name is the full input path. */
  EXPECT_EQ(In("REPORT.DOC"), container.substr(23, (uint8_t)container[22]));

  resourceCounts = RunCounters{0, 0, 0};
  EXPECT_EQ(std::vector<std::string>{"REPORT.DOC decrypted "}, Step(true, In("REPORT.DO-")));
  EXPECT_EQ(In("REPORT.DOC"), lastOutput);
  EXPECT_EQ(1, resourceCounts.filesDone);
  EXPECT_EQ("5", controlTexts[IDC_REPORT_FILES]);
  EXPECT_EQ("Exploding:", controlTexts[IDC_REPORT_PHASE]);
  EXPECT_EQ((std::set<std::string>{"REPORT.DOC"}), Listing(folder.path));
  EXPECT_TRUE(plain == Contents(In("REPORT.DOC")));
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
  EXPECT_EQ(Text(3000), Contents(In("NOTES.ZZC")));
}

TEST_F(FileStepsTest, KeepingInputsLeavesBothForms) {
  runDeletesInput = 0;
  ASSERT_TRUE(WriteTestFile(In("A.TXT"), Text(500)));
  Step(false, In("A.TXT"));
  EXPECT_EQ((std::set<std::string>{"A.TXT", "A.TX-"}), Listing(folder.path));
  ASSERT_TRUE(WriteTestFile(In("A.TXT"), "older"));
  /* The decryption replaces the existing output only with a whole one. */
  EXPECT_EQ(std::vector<std::string>{"A.TXT decrypted "}, Step(true, In("A.TX-")));
  EXPECT_EQ(Text(500), Contents(In("A.TXT")));
  EXPECT_EQ((std::set<std::string>{"A.TXT", "A.TX-"}), Listing(folder.path));
}

/* Each row of the encryption's failures: the line, the counters, and what
   stays on disk. */
TEST_F(FileStepsTest, EncryptionOutcomes) {
  const std::string plain = Text(2000);
  struct Row {
    const char *what;
    std::string file;                  /* the input's name */
    std::string contents;              /* "" = do not create */
    std::vector<std::string> others;   /* other files made first: name, contents */
    std::function<std::string(const std::string &)> line;  /* of the input path */
    int skipped, done;
    std::set<std::string> after;
  };
  const std::vector<Row> rows = {
      {"already encrypted", "X.DOC", "--Kolvar and anything", {},
       [](const std::string &p) { return p + "  already encrypted"; }, 1, 0, {"X.DOC"}},
      {"seven bytes are not a container", "S.DOC", "--Kolva", {},
       [](const std::string &) { return std::string("S.DOC encrypted in S.DO-"); }, 0, 1,
       {"S.DO-"}},
      {"missing input", "GONE.DOC", "", {},
       [](const std::string &) { return "GONE.DOC " + PackText(102); }, 0, 0, {}},
      {"name ends in -", "X.DO-", "plain", {},
       [](const std::string &p) { return p + " left alone: its encrypted name would be its own"; },
       0, 0, {"X.DO-"}},
      {"output name taken", "X.DOC", "plain", {"X.DO-", "someone's container"},
       [](const std::string &p) { return p + " left alone: X.DO- exists"; }, 0, 0,
       {"X.DOC", "X.DO-"}},
      {"empty file", "E.TXT", "\x01", {},  /* replaced by an empty file below */
       [](const std::string &) { return std::string("E.TXT encrypted in E.TX-"); }, 0, 1,
       {"E.TX-"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTestFolder(folder.path);
    ASSERT_TRUE(MakeTestSubfolder(folder.path));
    resourceCounts = RunCounters{0, 0, 0};
    if (!row.contents.empty()) {
      ASSERT_TRUE(WriteTestFile(In(row.file), row.contents == "\x01" ? "" : row.contents));
    }
    for (size_t i = 0; i + 1 < row.others.size(); i += 2)
      ASSERT_TRUE(WriteTestFile(In(row.others[i]), row.others[i + 1]));
    EXPECT_EQ(std::vector<std::string>{row.line(In(row.file))}, Step(false, In(row.file)));
    EXPECT_EQ(row.skipped, resourceCounts.filesSkipped);
    EXPECT_EQ(row.done, resourceCounts.filesDone);
    EXPECT_EQ(row.after, Listing(folder.path));
    for (size_t i = 0; i + 1 < row.others.size(); i += 2) {
      EXPECT_EQ(row.others[i + 1], Contents(In(row.others[i])));
    }
    if (row.done == 0 && !row.contents.empty() && row.contents != "\x01") {
      EXPECT_EQ(row.contents, Contents(In(row.file)));
    }
  }
}

TEST_F(FileStepsTest, EncryptionFailuresKeepTheInput) {
  const std::string plain = Text(5000);
  ASSERT_TRUE(WriteTestFile(In("A.DOC"), plain));

  /* The temporary file cannot be made. */
  ASSERT_TRUE(SetRunTempPath(PathIn(PathIn(tempFolder.path, "MISSING"), "KOLVAR.TMP").c_str()));
  EXPECT_EQ(std::vector<std::string>{"A.DOC " + PackText(103)}, Step(false, In("A.DOC")));
  ASSERT_TRUE(SetRunTempPath(tempPath.c_str()));

  /* No work area. */
  FreeWorkBuffer();
  EXPECT_EQ(std::vector<std::string>{"A.DOC " + PackText(PACK_MEMORY_ERROR)},
            Step(false, In("A.DOC")));
  AllocWorkBuffer(PACK_WORK_AREA_SIZE);

  /* A read-only input: the compression opens its source for writing too. */
  ASSERT_TRUE(WriteTestFile(In("RO.DOC"), plain));
  ASSERT_TRUE(MakeReadOnly(In("RO.DOC")));
  if (SystemRefusesWrite(In("RO.DOC"))) {
    EXPECT_EQ(std::vector<std::string>{"RO.DOC " + PackText(105)}, Step(false, In("RO.DOC")));
    EXPECT_TRUE(TestPathExists(In("RO.DOC")));
  }

  EXPECT_EQ(0, resourceCounts.filesDone + resourceCounts.filesSkipped);
  EXPECT_EQ(plain, Contents(In("A.DOC")));
  EXPECT_FALSE(TestPathExists(In("A.DO-")));
  EXPECT_FALSE(TestPathExists(In("RO.DO-")));
}

void StopOnProgress() {
  stopFlag = 1;
  walkAbort = 1;
}

TEST_F(FileStepsTest, StopDuringEncryptionKeepsTheInput) {
  const std::string plain = RandomBytes(100000, kSeed + 1);
  ASSERT_TRUE(WriteTestFile(In("BIG.BIN"), plain));
  progressWindow = report;
  onProgress = StopOnProgress;
  EXPECT_EQ(std::vector<std::string>{In("BIG.BIN") + " " + DosErrorText(WRITE_STOPPED)},
            Step(false, In("BIG.BIN")));
  EXPECT_EQ(std::string("user break"), DosErrorText(WRITE_STOPPED));
  EXPECT_EQ(0, resourceCounts.filesDone);
  EXPECT_EQ(plain, Contents(In("BIG.BIN")));
  /* The partial container, which held no plain text, is gone too. */
  EXPECT_EQ((std::set<std::string>{"BIG.BIN"}), Listing(folder.path));
}

TEST_F(FileStepsTest, StopDuringDecryptionIsABadCheck) {
  const std::string plain = RandomBytes(100000, kSeed + 2);
  std::string container = EncryptInto("BIG.BIN", plain);
  std::string before = Contents(container);
  progressWindow = report;
  onProgress = StopOnProgress;
  EXPECT_EQ(std::vector<std::string>{container + " skipped bad password"}, Step(true, container));
  EXPECT_EQ(1, resourceCounts.filesSkipped);
  EXPECT_EQ(before, Contents(container));
  EXPECT_EQ((std::set<std::string>{"BIG.BI-"}), Listing(folder.path));
}

/* Each row of the decryption's failures. */
TEST_F(FileStepsTest, DecryptionOutcomes) {
  std::string good = Contents(EncryptInto("SRC.TXT", Text(4000)));
  ASSERT_EQ(0, std::remove(In("SRC.TX-").c_str()));
  /* The same file under another password. */
  strcpy(runPassword, "another one");
  std::string wrong = Contents(EncryptInto("SRC.TXT", Text(4000)));
  strcpy(runPassword, kPassword);
  ASSERT_NE(good, wrong);
  /* A container of an empty file holds a four-byte stream. */
  std::string ofEmpty = Contents(EncryptInto("EMPTY.TXT", ""));
  /* Streams put into containers by hand, under stored names the step must
     not use blindly. */
  ASSERT_TRUE(WriteTestFile(In("S.TXT"), Text(300)));
  ASSERT_EQ(0, CompressOrExpandFile(In("S.TXT").c_str(), In("S.PK").c_str(), false));
  std::string stream = Contents(In("S.PK"));
  RemoveTestFolder(folder.path);
  std::string badMode = BuildContainer(CONTAINER_MAGIC, "C:\\BAD.TXT",
                                       std::string("\x02\x06\x01\xFF\x00", 5), kPassword,
                                       CIPHER_IDEA);

  struct Row {
    const char *what;
    std::string file, contents;
    std::string existing;  /* contents of a file under the output name; "" none */
    std::string line;      /* the path's name stands for "P" at its start */
    int skipped, done;
    std::set<std::string> after;
  };
  const std::vector<Row> rows = {
      {"plain file", "PLAIN.TXT", "just text, long enough", "", "P  not encrypted", 1, 0,
       {"PLAIN.TXT"}},
      {"ten bytes", "SHORT.TX-", "--Kolvar 2", "", "P  not encrypted", 1, 0, {"SHORT.TX-"}},
      {"empty", "NULL.TX-", "", "", "P  not encrypted", 1, 0, {"NULL.TX-"}},
      {"wrong password", "SRC.TX-", wrong, "", "P skipped bad password", 1, 0, {"SRC.TX-"}},
      {"damaged", "SRC.TX-", good.substr(0, good.size() - 5), "", "P skipped bad password", 1,
       0, {"SRC.TX-"}},
      /* The expander calls the four bytes bad data; they are the empty file. */
      {"empty file's stream", "EMPTY.TX-", ofEmpty, "", "EMPTY.TXT decrypted ", 0, 1,
       {"EMPTY.TXT"}},
      {"empty file over an existing file", "EMPTY.TX-", ofEmpty, "older content",
       "EMPTY.TXT decrypted ", 0, 1, {"EMPTY.TXT"}},
      {"expansion fails over an existing file", "BAD.TX-", badMode, "older content",
       "O " + PackText(PACK_BAD_MODE), 0, 0, {"BAD.TX-", "BAD.TXT"}},
      {"success over an existing file", "SRC.TX-", good, "older content", "SRC.TXT decrypted ",
       0, 1, {"SRC.TXT"}},
      {"stored name ends in -", "Y.DO-", BuildContainer(CONTAINER_MAGIC, "C:\\X-", stream,
                                                        kPassword, CIPHER_IDEA),
       "", "P left alone: its decrypted name would be its own", 0, 0, {"Y.DO-"}},
      {"output would be the container", "FOO.BAR", BuildContainer(CONTAINER_MAGIC, "QUUX.R", stream,
                                                                 kPassword, CIPHER_IDEA),
       "", "P left alone: its decrypted name would be its own", 0, 0, {"FOO.BAR"}},
      {"same name but for case", "FOO.BAR", BuildContainer(CONTAINER_MAGIC, "quux.r", stream,
                                                          kPassword, CIPHER_IDEA),
       "", "P left alone: its decrypted name would be its own", 0, 0, {"FOO.BAR"}},
      {"empty stored name", "Z.DO-", BuildContainer(CONTAINER_MAGIC, "", stream, kPassword,
                                                    CIPHER_IDEA),
       "", "P left alone: no stored name", 0, 0, {"Z.DO-"}},
      {"version 1.0 with DES", "OLD.TX-", BuildContainer("--Kolvar 10 (c) 1995 --", "A:\\OLD.TXT",
                                                         stream, kPassword, CIPHER_DES),
       "", "OLD.TXT decrypted ", 0, 1, {"OLD.TXT"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    RemoveTestFolder(folder.path);
    ASSERT_TRUE(MakeTestSubfolder(folder.path));
    resourceCounts = RunCounters{0, 0, 0};
    std::string path = In(row.file);
    std::string output = path.substr(0, path.size() - 1) + "T";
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
    EXPECT_EQ(row.after, Listing(folder.path));
    if (row.done == 0) {
      EXPECT_TRUE(row.contents == Contents(path)) << "the container changed";
    }
    if (row.done == 0 && !row.existing.empty()) {
      EXPECT_EQ(row.existing, Contents(output));
    }
    if (row.done == 1) {
      std::string expected =
          row.contents == good ? Text(4000) : row.contents == ofEmpty ? std::string() : Text(300);
      EXPECT_TRUE(expected == Contents(output));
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
TEST_F(FileStepsTest, FullDiskLosesNothing) {
  std::string fullDisk = FullDiskFolder();
  if (fullDisk.empty()) GTEST_SKIP() << "KOLV_FULL_DISK_DIR is not set: no full disk";
  TestFolder onDisk(fullDisk);
  ASSERT_FALSE(onDisk.path.empty());
  const std::string big = RandomBytes(256 * 1024, kSeed + 3);
  const std::string mid = RandomBytes(40000, kSeed + 4);

  /* The temporary file does not fit, encrypting. */
  ASSERT_TRUE(WriteTestFile(In("BIG.BIN"), big));
  ASSERT_TRUE(SetRunTempPath(PathIn(onDisk.path, "KOLVAR.TMP").c_str()));
  EXPECT_EQ(std::vector<std::string>{"BIG.BIN " + PackText(139)}, Step(false, In("BIG.BIN")));
  EXPECT_TRUE(big == Contents(In("BIG.BIN")));
  EXPECT_FALSE(TestPathExists(PathIn(onDisk.path, "KOLVAR.TMP")));
  EXPECT_EQ((std::set<std::string>{"BIG.BIN"}), Listing(folder.path));

  /* ... and decrypting: a file failure, not a password matter. */
  ASSERT_TRUE(SetRunTempPath(tempPath.c_str()));
  std::string container = EncryptInto("BIG.BIN", big);
  std::string sealed = Contents(container);
  ASSERT_TRUE(SetRunTempPath(PathIn(onDisk.path, "KOLVAR.TMP").c_str()));
  EXPECT_EQ(std::vector<std::string>{container + " " + DosErrorText(39)}, Step(true, container));
  EXPECT_EQ(0, resourceCounts.filesSkipped + resourceCounts.filesDone);
  EXPECT_TRUE(sealed == Contents(container));
  EXPECT_FALSE(TestPathExists(PathIn(onDisk.path, "KOLVAR.TMP")));
  ASSERT_TRUE(SetRunTempPath(tempPath.c_str()));

  /* The container does not fit beside its input. */
  std::string onDiskPlain = PathIn(onDisk.path, "MID.BIN");
  if (!WriteTestFile(onDiskPlain, mid)) GTEST_SKIP() << "the full disk is in use";
  EXPECT_EQ(std::vector<std::string>{onDiskPlain + " " + DosErrorText(39)},
            Step(false, onDiskPlain));
  EXPECT_TRUE(mid == Contents(onDiskPlain));
  EXPECT_EQ((std::set<std::string>{"MID.BIN"}), Listing(onDisk.path));
  std::remove(onDiskPlain.c_str());

  /* The output does not fit beside its container, where an older file of
     that name waits. */
  ASSERT_TRUE(WriteTestFile(In("MID.BIN"), mid));
  std::string midContainer = Contents(EncryptInto("MID.BIN", mid));
  std::string onDiskContainer = PathIn(onDisk.path, "MID.BI-");
  std::string onDiskOutput = PathIn(onDisk.path, "MID.BIN");
  if (!WriteTestFile(onDiskContainer, midContainer) || !WriteTestFile(onDiskOutput, "older"))
    GTEST_SKIP() << "the full disk is in use";
  EXPECT_EQ(std::vector<std::string>{onDiskOutput + " " + PackText(139)},
            Step(true, onDiskContainer));
  EXPECT_TRUE(midContainer == Contents(onDiskContainer));
  EXPECT_EQ("older", Contents(onDiskOutput));
  EXPECT_EQ((std::set<std::string>{"MID.BI-", "MID.BIN"}), Listing(onDisk.path));
}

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
      {1, 0, {}, "File extentions:  ", "Subdirs: Skip"},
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
  ASSERT_TRUE(WriteTestFile(PathIn(tempFolder.path, "SINGLE.EXE"), Text(50)));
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
  EXPECT_EQ((std::set<std::string>{"A.DOC encrypted in A.DO-", In("C.DOC") + "  already encrypted"}),
            fileLines);
  EXPECT_EQ((std::vector<std::string>{"Encrypted files: 1", "Skipped files: 1", "Total files: 3"}),
            std::vector<std::string>(lines.begin() + 4, lines.end()));

  reportLines.clear();
  std::string single = PathIn(tempFolder.path, "SINGLE.EXE");
  RunResource(report, single.c_str(), false);
  EXPECT_EQ(std::vector<std::string>{"SINGLE.EXE encrypted in SINGLE.EX-"}, reportLines);
  EXPECT_EQ(single, controlTexts[IDC_REPORT_STATUS]);
  EXPECT_EQ("2", controlTexts[IDC_REPORT_FILES]);
  reportLines.clear();
  ReportRunTotals(report, false);
  EXPECT_EQ((std::vector<std::string>{"", "Total ecrypted files: 2", "Total files: 4"}),
            reportLines);

  /* Decrypting: one container, one plain file, one excluded. */
  runTotals = RunCounters{0, 0, 0};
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
  EXPECT_EQ(Text(100), Contents(In("A.DOC")));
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
