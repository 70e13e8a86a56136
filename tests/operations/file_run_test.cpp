/* file_run_test.cpp -- the run driver over real trees: report lines, order, counts, Stop, refusals, clean-up */
#include "operations/file_run.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cipher/progress.h"
#include "compression/compression_adapter.h"
#include "operations/file_steps.h"
#include "operations/resource_walker.h"
#include "operations/run_state.h"
#include "shell/dos_error_text.h"
#include "fake_run_windows.h"
#include "report_lines.h"
#include "test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif


namespace {

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif
const char kPassword[] = "run password";

/* The tables write paths with '/'; the system's separator replaces it. */
std::string Native(std::string text) {
  std::replace(text.begin(), text.end(), '/', kSep);
  return text;
}

std::string Text(const std::string &seed, size_t n) {
  std::string text;
  while (text.size() < n) text += seed + ": the quick brown fox jumps over the lazy dog. ";
  return text.substr(0, n);
}

std::string Describe(const RunCounters &c) {
  return "seen " + std::to_string(c.filesSeen) + ", skipped " + std::to_string(c.filesSkipped) +
         ", done " + std::to_string(c.filesDone) + ", failed " + std::to_string(c.filesFailed);
}

bool operator==(const RunCounters &a, const RunCounters &b) {
  return a.filesSeen == b.filesSeen && a.filesSkipped == b.filesSkipped &&
         a.filesDone == b.filesDone && a.filesFailed == b.filesFailed;
}

/* Every name under folder (relative, '/' between levels, a folder with a
   trailing '/') with its bytes, by the system's own listing. */
void ReadTree(const std::string &folder, const std::string &relative,
              std::map<std::string, std::string> *tree) {
  std::vector<std::pair<std::string, bool>> entries;
#ifdef _WIN32
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do entries.push_back({entry.cFileName, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  while (FindNextFileA(find, &entry));
  FindClose(find);
#else
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent *entry = readdir(dir)) {
    struct stat status;
    bool isFolder =
        stat(PathIn(folder, entry->d_name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    entries.push_back({entry->d_name, isFolder});
  }
  closedir(dir);
#endif
  for (const auto &entry : entries) {
    const std::string &name = entry.first;
    if (name == "." || name == "..") continue;
    std::string path = PathIn(folder, name);
    std::string key = relative.empty() ? name : relative + "/" + name;
    if (entry.second) {
      (*tree)[key + "/"] = "";
      ReadTree(path, key, tree);
    } else {
      std::string bytes;
      EXPECT_TRUE(ReadTestFile(path, &bytes)) << path;
      (*tree)[key] = bytes;
    }
  }
}

/* Ctrl-C as the front end's stopRequested sees it. */
bool &FileRunTestStopAsked() {
  static bool asked = false;
  return asked;
}

class FileRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path.empty());
    ResetRunState();
    ResetWalkSettings();
    ResetProgressGlobals();
    ResetCompressionGlobals();
    runDeletesInput = 1;
    report = OpenFakeReport();
    ASSERT_NE(nullptr, report);
    onFileMessage = [](HWND report, UINT message, char *path) {
      RunFileStep(report, message, path);
      if (afterStep != nullptr) afterStep();
    };
    afterStep = nullptr;
    FileRunTestStopAsked() = false;
    opened = 0;
    prefix = folder.path + kSep;
  }
  void TearDown() override {
    CloseFakeReport(report);
    FreeWorkBuffer();
    afterStep = nullptr;
    stopFlag = 0;
    progressWindow = nullptr;
    compressionProgressWindow = nullptr;
  }

  /* Files under the folder; a name ending in '/' is a folder. */
  void Make(const std::map<std::string, std::string> &files) {
    for (const auto &file : files) {
      std::string path = prefix + Native(file.first);
      if (file.first.back() == '/') {
        path.pop_back();
        ASSERT_TRUE(MakeTestSubfolder(path)) << path;
      } else {
        ASSERT_TRUE(WriteTestFile(path, file.second)) << path;
      }
    }
  }

  std::map<std::string, std::string> Tree() {
    std::map<std::string, std::string> tree;
    ReadTree(folder.path, "", &tree);
    return tree;
  }

  /* The report as a front end opens it: the heading, then the driver's lines. */
  static HWND OpenReport(void *context) {
    FileRunTest *test = (FileRunTest *)context;
    test->opened++;
    if (test->refuseReport) return nullptr;
    ReportLine(test->report, REPORT_VERSION_LINE);
    ReportLine(test->report, "");
    return test->report;
  }

  static void AfterResources(void *context) {
    FileRunTest *test = (FileRunTest *)context;
    test->afterSeen = true;
    /* What the captured-text step finds: the report's progress, and the
       work area in an encryption run only. */
    test->progressAfter =
        progressWindow == test->report && compressionProgressWindow == test->report;
    uint8_t out[64];
    test->workAreaAfter = CompressBlock((const uint8_t *)"abc", 3, out, sizeof out) == PACK_OK;
  }

  static bool StopAsked() { return FileRunTestStopAsked(); }

  /* A run over resources (relative texts, '/' as separator) with the
     password kPassword. */
  FileRunOutcome Run(bool decrypting, const std::vector<std::string> &relative,
                     const char *password = kPassword) {
    std::vector<std::string> resources;
    for (const std::string &text : relative) resources.push_back(prefix + Native(text));
    std::vector<const char *> texts;
    for (const std::string &text : resources) texts.push_back(text.c_str());
    strcpy(runPassword, password);
    reportLines.clear();
    afterSeen = false;
    FileRunRequest request = {decrypting,     texts.data(), texts.size(), OpenReport,
                              AfterResources, StopAsked,    this,         0,
                              nullptr,        nullptr,      nullptr,      0};
    return RunFiles(&request);
  }

  /* The expected report: the heading, then lines with "{P}" for the
     folder's prefix and '/' for the separator. */
  std::vector<std::string> Expected(const std::vector<std::string> &lines) {
    std::vector<std::string> expected = {REPORT_VERSION_LINE, ""};
    for (std::string line : lines) {
      line = Native(line);
      size_t at = line.find("{P}");
      if (at != std::string::npos) line.replace(at, 3, prefix);
      expected.push_back(line);
    }
    return WithFoldersSorted(expected);
  }

  TestFolder folder;
  std::string prefix;
  HWND report = nullptr;
  int opened = 0;
  bool refuseReport = false;
  bool afterSeen = false, progressAfter = false, workAreaAfter = false;
  static void (*afterStep)(void);
};

void (*FileRunTest::afterStep)(void) = nullptr;

const char kContainerLike[] = "--Kolvar already";

/* Trees and settings against the report they must give, as kolvar and
   the operation dialog show it; then the decryption of the whole tree
   gives every file back. */
TEST_F(FileRunTest, TreesGiveTheirReports) {
  struct {
    const char *what;
    std::map<std::string, std::string> files;
    uint8_t filter, recurse;
    std::vector<std::string> patterns;
    std::vector<std::string> resources;
    std::vector<std::string> lines; /* after the heading */
    RunCounters totals;
    bool failed;
    // clang-format off
  } cases[] = {
      {"the filter picks walked files, every file counts",
       {{"A.DOC", Text("a", 3000)}, {"B.EXE", Text("b", 10)}, {"C.DOC", kContainerLike},
        {"SUB/", ""}, {"SUB/D.DOC", Text("d", 50)}},
       1, 0, {"DO?"}, {"*.*"},
       {"Settings:", "File extentions:  DO? ", "Subdirs: Skip", "", "Encrypting: {P}",
        "A.DOC encrypted in A.DO-", "{P}C.DOC  already encrypted", "Encrypted files: 1",
        "Skipped files: 1", "Total files: 3", "", "Total ecrypted files: 1", "Total files: 3"},
       {3, 1, 1, 0}, false},
      {"recursion walks the subfolders depth first",
       {{"A.DOC", Text("a", 3000)}, {"B.EXE", ""}, {"C.DOC", kContainerLike}, {"SUB/", ""},
        {"SUB/D.DOC", Text("d", 50)}, {"SUB/DEEP/", ""}, {"SUB/DEEP/README", Text("e", 70000)}},
       0, 1, {}, {"*.*"},
       {"Settings:", "File extentions:  None", "Subdirs: Analyse", "", "Encrypting: {P}",
        "A.DOC encrypted in A.DO-", "B.EXE encrypted in B.EX-", "{P}C.DOC  already encrypted",
        "D.DOC encrypted in D.DO-", "README encrypted in READM-", "Encrypted files: 4", "Skipped files: 1",
        "Total files: 5", "", "Total ecrypted files: 4", "Total files: 5"},
       {5, 1, 4, 0}, false},
      {"single files in the order given, the filter not applied, the slots shown",
       {{"B.TXT", Text("b", 100)}, {"A.TXT", Text("a", 100)}},
       1, 1, {"DOC", "", "", "", "", "Z?P"}, {"B.TXT", "A.TXT"},
       {"Settings:", "File extentions:  DOC Z?P ", "Subdirs: Analyse", "B.TXT encrypted in B.TX-",
        "A.TXT encrypted in A.TX-", "", "Total ecrypted files: 2", "Total files: 2"},
       {2, 0, 2, 0}, false},
      {"the filter on with an empty list takes no walked file, and says so",
       {{"A.DOC", Text("a", 100)}, {"B.TXT", Text("b", 100)}},
       1, 0, {}, {"*.*"},
       {"Settings:", "File extentions:  " EXT_NONE_LISTED_TEXT, "Subdirs: Skip", "",
        "Encrypting: {P}", "Encrypted files: 0", "Skipped files: 0", "Total files: 2", "",
        "Total ecrypted files: 0", "Total files: 2"},
       {2, 0, 0, 0}, false},
      {"a folder that cannot be listed is said and the run goes on",
       {{"A.TXT", Text("a", 100)}},
       0, 0, {}, {"NOPE/*.*", "A.TXT"},
       {"Settings:", "File extentions:  None", "Subdirs: Skip", "", "Encrypting: {P}NOPE/",
        "{P}NOPE/ not walked: path not found", "Encrypted files: 0", "Skipped files: 0",
        "Total files: 0", "A.TXT encrypted in A.TX-", "", "Total ecrypted files: 1",
        "Total files: 1"},
       {1, 0, 1, 1}, true},
      {"a folder resource's text after the '*' plays no part; totals add up over resources",
       {{"SUB/", ""}, {"SUB/X.TXT", Text("x", 10)}, {"SUB/Y.DAT", Text("y", 10)},
        {"Z.TXT", Text("z", 10)}},
       1, 0, {"TXT", "TX-"}, {"SUB/*.DAT", "Z.TXT", "SUB/*.*"},
       {"Settings:", "File extentions:  TXT TX- ", "Subdirs: Skip", "", "Encrypting: {P}SUB/",
        "X.TXT encrypted in X.TX-", "Encrypted files: 1", "Skipped files: 0", "Total files: 2",
        "Z.TXT encrypted in Z.TX-", "", "Encrypting: {P}SUB/",
        "{P}SUB/X.TX-  already encrypted", "Encrypted files: 0", "Skipped files: 1",
        "Total files: 2", "", "Total ecrypted files: 2", "Total files: 5"},
       {5, 1, 2, 0}, false},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder caseFolder;
    folder.path.swap(caseFolder.path);
    prefix = folder.path + kSep;
    Make(c.files);
    std::map<std::string, std::string> before = Tree();

    ResetWalkSettings();
    extFilterOn = c.filter;
    recurseSubdirs = c.recurse;
    for (size_t i = 0; i < c.patterns.size(); i++) strcpy(extPatterns[i], c.patterns[i].c_str());
    FileRunOutcome outcome = Run(false, c.resources);
    EXPECT_EQ(RUN_BEGUN, outcome.refusal);
    EXPECT_EQ(report, outcome.report);
    EXPECT_EQ(Expected(c.lines), WithFoldersSorted(reportLines));
    EXPECT_TRUE(c.totals == outcome.totals)
        << "got " << Describe(outcome.totals) << ", expected " << Describe(c.totals);
    EXPECT_EQ(c.failed, outcome.failed);
    EXPECT_FALSE(outcome.stopped);
    /* Every file the report says was encrypted is gone in the clear. */
    std::map<std::string, std::string> after = Tree();
    int32_t clearGone = 0;
    for (const auto &file : before)
      if (file.first.back() != '/' && after.count(file.first) == 0) clearGone++;
    EXPECT_EQ(c.totals.filesDone, clearGone);

    ResetWalkSettings();
    recurseSubdirs = 1;
    outcome = Run(true, {"*.*"});
    EXPECT_FALSE(outcome.failed) << "decrypting the tree";
    EXPECT_EQ(before, Tree()) << "the tree is not as it was";
    folder.path.swap(caseFolder.path);
  }
}

/* Decryption's own lines: a container under another password and a plain
   file are skipped, and the run is not taken for done. */
TEST_F(FileRunTest, DecryptionSaysWhatItSkipped) {
  Make({{"A.DOC", Text("a", 500)}, {"B.TXT", Text("b", 500)}, {"PLAIN.TXT", Text("p", 20)}});
  ASSERT_FALSE(Run(false, {"A.DOC"}).failed);
  ASSERT_FALSE(Run(false, {"B.TXT"}, "another password").failed);

  FileRunOutcome outcome = Run(true, {"*.*"});
  EXPECT_EQ(Expected({"Settings:", "File extentions:  None", "Subdirs: Skip", "", "Decrypting: {P}",
                      "A.DOC decrypted ", "{P}B.TX- skipped bad password",
                      "{P}PLAIN.TXT  not encrypted", "Decrypted files: 1", "Skipped files: 2",
                      "Total files: 3", "", "Total decrypted files: 1", "Total files: 3"}),
            WithFoldersSorted(reportLines));
  EXPECT_TRUE(outcome.failed) << "a container that did not open is not a run done";
  EXPECT_TRUE((RunCounters{3, 2, 1, 0}) == outcome.totals) << Describe(outcome.totals);
  std::string bytes;
  EXPECT_TRUE(ReadTestFile(prefix + "A.DOC", &bytes));
  EXPECT_EQ(Text("a", 500), bytes);
  EXPECT_TRUE(TestPathExists(prefix + "B.TX-"));
}

void StopLikeTheButton() {
  stopFlag = 1;
  walkAbort = 1;
}

void StopLikeCtrlC() {
  FileRunTestStopAsked() = true;
}

/* Stop between two files, by the report's button (stopFlag and walkAbort
   raised between the steps) or by Ctrl-C (stopRequested): the walk ends
   before its next file, the loop before its next resource, and the totals
   are written. */
TEST_F(FileRunTest, StopBetweenFiles) {
  struct {
    const char *what;
    bool byButton;
    int32_t seen; /* Ctrl-C is seen when the next file is met */
  } cases[] = {{"Stop", true, 1}, {"Ctrl-C", false, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder caseFolder;
    folder.path.swap(caseFolder.path);
    prefix = folder.path + kSep;
    Make({{"SUB/", ""},
          {"SUB/A.TXT", Text("a", 100)},
          {"SUB/B.TXT", Text("b", 100)},
          {"SUB/C.TXT", Text("c", 100)},
          {"LAST.TXT", Text("l", 100)}});
    std::map<std::string, std::string> before = Tree();
    ResetWalkSettings();
    afterStep = c.byButton ? StopLikeTheButton : StopLikeCtrlC;
    FileRunTestStopAsked() = false;
    FileRunOutcome outcome = Run(false, {"SUB/*.*", "LAST.TXT"});
    afterStep = nullptr;
    FileRunTestStopAsked() = false;

    std::vector<std::string> lines = reportLines;
    ASSERT_EQ(14u, lines.size()) << ::testing::PrintToString(lines);
    EXPECT_NE(std::string::npos, lines[7].find(" encrypted in ")) << lines[7];
    EXPECT_EQ(
        (std::vector<std::string>{
            "Encrypted files: 1", "Skipped files: 0", "Total files: " + std::to_string(c.seen), "",
            "Total ecrypted files: 1", "Total files: " + std::to_string(c.seen)}),
        std::vector<std::string>(lines.begin() + 8, lines.end()));
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.failed);
    /* One file encrypted; the others, and the resource after the folder,
       untouched. */
    std::map<std::string, std::string> after = Tree();
    int untouched = 0;
    for (const auto &file : before)
      if (after.count(file.first) && after[file.first] == file.second && file.first.back() != '/')
        untouched++;
    EXPECT_EQ(3, untouched);
    EXPECT_EQ(before["LAST.TXT"], after["LAST.TXT"]);
    folder.path.swap(caseFolder.path);
  }
}

/* Stop while a file is being encrypted: that file says "user break" and
   stays as it was, and the run is stopped and failed. */
TEST_F(FileRunTest, StopDuringAFile) {
  Make({{"BIG.TXT", Text("big", 200000)}, {"NEXT.TXT", Text("n", 10)}});
  std::map<std::string, std::string> before = Tree();
  onProgress = StopLikeTheButton;
  FileRunOutcome outcome = Run(false, {"BIG.TXT", "NEXT.TXT"});
  EXPECT_EQ(Expected({"Settings:", "File extentions:  None", "Subdirs: Skip",
                      "{P}BIG.TXT user break", "", "Total ecrypted files: 0", "Total files: 1"}),
            reportLines);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(before, Tree());
}

/* A report that cannot be made refuses the run before anything is
   touched; the password goes all the same. */
TEST_F(FileRunTest, NoReportRefusesTheRun) {
  Make({{"A.TXT", Text("a", 100)}});
  std::map<std::string, std::string> before = Tree();
  refuseReport = true;
  FileRunOutcome outcome = Run(false, {"A.TXT"});
  EXPECT_EQ(RUN_REFUSED_NO_REPORT, outcome.refusal);
  EXPECT_EQ(nullptr, outcome.report);
  EXPECT_EQ(1, opened);
  EXPECT_FALSE(afterSeen) << "the text step of a refused run";
  EXPECT_TRUE(reportLines.empty());
  EXPECT_EQ(before, Tree());
  EXPECT_EQ(std::string(RUN_PASSWORD_SIZE, '\0'), std::string(runPassword, RUN_PASSWORD_SIZE));
  EXPECT_STREQ("the report window could not be made; nothing done",
               FileRunRefusalText(outcome.refusal));
}

/* The work area is had once, before anything else: without it the run is
   refused, and no file is looked at. The system's movable blocks are
   what the area is made of; taking every one of them is a failure that
   really happens to a program that leaks them. */
TEST_F(FileRunTest, NoWorkAreaRefusesTheRun) {
#ifdef _WIN32
  Make({{"A.TXT", Text("a", 100)}});
  std::map<std::string, std::string> before = Tree();
  std::vector<HGLOBAL> taken;
  for (HGLOBAL block; (block = GlobalAlloc(GMEM_MOVEABLE, 1)) != nullptr && taken.size() < 1000000;)
    taken.push_back(block);
  FileRunOutcome outcome = Run(false, {"A.TXT"});
  for (HGLOBAL block : taken) GlobalFree(block);
  EXPECT_EQ(RUN_REFUSED_NO_MEMORY, outcome.refusal);
  EXPECT_EQ(0, opened) << "the report opened for a run without its work area";
  EXPECT_FALSE(afterSeen);
  EXPECT_TRUE(reportLines.empty());
  EXPECT_EQ(before, Tree());
  EXPECT_EQ(std::string(RUN_PASSWORD_SIZE, '\0'), std::string(runPassword, RUN_PASSWORD_SIZE));
#else
  GTEST_SKIP() << "the stand-in's GlobalAlloc has no table of movable blocks to use up";
#endif
}

/* What the run leaves: no progress window, no work area, no password; the
   step after the resources sees the report's progress and, when
   encrypting, the work area. A run without resources opens no report. */
TEST_F(FileRunTest, CleanUpAndTheStepAfterTheResources) {
  Make({{"A.TXT", Text("a", 100)}});
  struct {
    bool decrypting;
    std::vector<std::string> resources;
    bool workAreaAfter, progressAfter;
    int opened;
  } cases[] = {
      {false, {"A.TXT"}, true, true, 1},
      {true, {"A.TX-"}, false, true, 1},
      {false, {}, true, false, 0},
      {true, {}, false, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "decrypting " << c.decrypting << ", resources " << c.resources.size());
    opened = 0;
    FileRunOutcome outcome = Run(c.decrypting, c.resources);
    EXPECT_EQ(RUN_BEGUN, outcome.refusal);
    EXPECT_EQ(c.opened, opened);
    EXPECT_EQ(c.opened ? report : nullptr, outcome.report);
    EXPECT_TRUE(afterSeen);
    EXPECT_EQ(c.workAreaAfter, workAreaAfter);
    EXPECT_EQ(c.progressAfter, progressAfter);
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(nullptr, progressWindow);
    EXPECT_EQ(nullptr, compressionProgressWindow);
    uint8_t out[64];
    EXPECT_EQ(PACK_MEMORY_ERROR, CompressBlock((const uint8_t *)"abc", 3, out, sizeof out))
        << "the work area outlived the run";
    EXPECT_EQ(std::string(RUN_PASSWORD_SIZE, '\0'), std::string(runPassword, RUN_PASSWORD_SIZE));
  }
  std::string bytes;
  EXPECT_TRUE(ReadTestFile(prefix + "A.TXT", &bytes));
  EXPECT_EQ(Text("a", 100), bytes);
}

/* A file message that comes when no run is under way touches nothing:
   there is no work area and no password. */
TEST_F(FileRunTest, FileMessageOutsideARunDoesNothing) {
  Make({{"A.TXT", Text("a", 100)}});
  std::map<std::string, std::string> before = Tree();
  char path[SYSTEM_PATH_SIZE];
  strcpy(path, (prefix + "A.TXT").c_str());
  EXPECT_EQ(STEP_LEFT_ALONE, RunFileStep(report, WM_ENCRYPT_FILE, path));
  EXPECT_TRUE(reportLines.empty());
  EXPECT_EQ(before, Tree());
}

}  // namespace
