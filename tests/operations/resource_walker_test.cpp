/* resource_walker_test.cpp -- the walk of a directory resource: recursion, filter, flags, pump */
#include "operations/resource_walker.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cipher/progress.h"
#include "operations/file_steps.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "fake_run_windows.h"
#include "test_files.h"
#include "test_window.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

/* ---- A run's windows for the walker, the file steps and the driver
   (fake_run_windows.h). On Windows they are real windows, so the real
   SendMessage, SetDlgItemText and GetParent are what the code meets. */

std::vector<std::string> reportLines;
std::map<int, std::string> controlTexts;
std::vector<std::string> sentPaths;
void (*onFileMessage)(HWND report, UINT message, char *path) = nullptr;
void (*onProgress)(void) = nullptr;

static const int kDialogRole = -100;
static const int kReportRole = -101;
static std::map<HWND, int> windowRoles;

static LRESULT RoleProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             bool *handled) {
  *handled = true;
  auto found = windowRoles.find(window);
  int role = found == windowRoles.end() ? 0 : found->second;
  if (role == kDialogRole && (message == WM_ENCRYPT_FILE || message == WM_DECRYPT_FILE)) {
    sentPaths.push_back((const char *)lParam);
    if (onFileMessage != nullptr) onFileMessage((HWND)wParam, message, (char *)lParam);
    return 0;
  }
  if (role == kReportRole && message == WM_PROGRESS) {
    if (onProgress != nullptr) onProgress();
    return 0;
  }
  if (role > 0 && message == WM_SETTEXT) {
    controlTexts[role] = (const char *)lParam;
    return TRUE;
  }
  if (role == IDC_REPORT_LIST && message == LB_ADDSTRING) {
    reportLines.push_back((const char *)lParam);
    return (LRESULT)reportLines.size() - 1;
  }
  *handled = false;
  return 0;
}

static const int kControls[] = {IDC_REPORT_LIST, IDC_REPORT_STATUS, IDC_REPORT_PHASE,
                                IDC_REPORT_FILES};

#ifdef _WIN32
static LRESULT CALLBACK FakeRunProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool handled;
  LRESULT result = RoleProcedure(window, message, wParam, lParam, &handled);
  return handled ? result : DefWindowProcA(window, message, wParam, lParam);
}

static HWND MakeWindow(HWND parent, int id, int role) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = FakeRunProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KolvFakeRunWindow";
    registered = RegisterClassA(&windowClass) != 0;
  }
  HWND window =
      CreateWindowExA(0, "KolvFakeRunWindow", "", parent == HWND_MESSAGE ? 0 : WS_CHILD, 0, 0, 0, 0,
                      parent, (HMENU)(INT_PTR)id, GetModuleHandleA(nullptr), nullptr);
  if (window != nullptr) windowRoles[window] = role;
  return window;
}

HWND OpenFakeReport(void) {
  HWND dialog = MakeWindow(HWND_MESSAGE, 0, kDialogRole);
  HWND report = MakeWindow(dialog, 0, kReportRole);
  for (int id : kControls) MakeWindow(report, id, id);
  return report;
}
#else
static LRESULT FakeRunProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool handled;
  return RoleProcedure(window, message, wParam, lParam, &handled);
}

HWND OpenFakeReport(void) {
  HWND dialog = CreateStandInWindow(FakeRunProc, nullptr, 0);
  windowRoles[dialog] = kDialogRole;
  HWND report = CreateStandInWindow(FakeRunProc, dialog, 0);
  windowRoles[report] = kReportRole;
  for (int id : kControls) windowRoles[CreateStandInWindow(FakeRunProc, report, id)] = id;
  return report;
}
#endif

void CloseFakeReport(HWND report) {
  HWND dialog = GetParent(report);
  DestroyWindow(dialog);
  windowRoles.clear();
  reportLines.clear();
  controlTexts.clear();
  sentPaths.clear();
  onFileMessage = nullptr;
  onProgress = nullptr;
}

namespace {

#ifdef _WIN32
const char kSep[] = "\\";
#else
const char kSep[] = "/";
#endif

class WalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path.empty()) << "no temporary folder";
    ResetRunState();
    ResetWalkSettings();
    ResetProgressGlobals();
    report = OpenFakeReport();
    ASSERT_NE(nullptr, report);
    prefix = folder.path + kSep;
  }
  void TearDown() override { CloseFakeReport(report); }

  /* Files and folders under the test folder; a name ending in the
     separator is a folder. */
  void Make(const std::vector<std::string> &names) {
    for (const std::string &name : names) {
      std::string path = prefix + name;
      if (name.back() == kSep[0]) {
        path.pop_back();
        ASSERT_TRUE(MakeTestSubfolder(path)) << path;
      } else {
        ASSERT_TRUE(WriteTestFile(path, "x")) << path;
      }
    }
  }

  std::set<std::string> Sent() const {
    std::set<std::string> names;
    for (const std::string &path : sentPaths) {
      EXPECT_EQ(0u, path.rfind(prefix, 0)) << path << " is not under " << prefix;
      names.insert(path.substr(prefix.size()));
    }
    EXPECT_EQ(names.size(), sentPaths.size()) << "a file was sent twice";
    return names;
  }

  TestFolder folder;
  HWND report = nullptr;
  std::string prefix;
};

std::string Sub(const std::string &a, const std::string &b) {
  return a + kSep + b;
}

TEST_F(WalkerTest, RecursionOnlyWithOne) {
  Make({"A.TXT", "OLD" + std::string(kSep), Sub("OLD", "B.TXT"), Sub("OLD", "DEEP") + kSep,
        Sub(Sub("OLD", "DEEP"), "C.TXT"), "EMPTY" + std::string(kSep)});
  struct {
    uint8_t recurse;
    std::set<std::string> expected;
  } cases[] = {
      {0, {"A.TXT"}},
      {1, {"A.TXT", Sub("OLD", "B.TXT"), Sub(Sub("OLD", "DEEP"), "C.TXT")}},
      {2, {"A.TXT"}},
  };
  for (const auto &c : cases) {
    sentPaths.clear();
    resourceCounts = RunCounters{0, 0, 0, 0};
    recurseSubdirs = c.recurse;
    WalkResource(report, WM_ENCRYPT_FILE, prefix.c_str());
    EXPECT_EQ(c.expected, Sent()) << "recurseSubdirs " << (int)c.recurse;
    /* Directories are never counted; files below are, when walked. */
    EXPECT_EQ((int32_t)c.expected.size(), resourceCounts.filesSeen) << (int)c.recurse;
    EXPECT_EQ(0, walkInProgress);
  }
}

/* The walker's own view of the flags: walkInProgress during the per-file
   message, walkAbort cleared at the start, the status line and the
   parent's message carrying the full path. */
TEST_F(WalkerTest, FileMessageCarriesPathAndFlags) {
  Make({"ONE.DOC"});
  walkAbort = 1; /* left from an earlier resource: must not stop this one */
  static uint8_t progressSeen;
  static std::string statusSeen;
  static UINT messageSeen;
  progressSeen = 0;
  onFileMessage = [](HWND, UINT message, char *path) {
    progressSeen = walkInProgress;
    statusSeen = controlTexts[IDC_REPORT_STATUS];
    messageSeen = message;
    path[0] = '#'; /* the receiver may change the text */
  };
  WalkResource(report, WM_DECRYPT_FILE, prefix.c_str());
  ASSERT_EQ(1u, sentPaths.size());
  EXPECT_EQ(prefix + "ONE.DOC", sentPaths[0]);
  EXPECT_EQ(prefix + "ONE.DOC", statusSeen);
  EXPECT_EQ((UINT)WM_DECRYPT_FILE, messageSeen);
  EXPECT_EQ(1, progressSeen);
  EXPECT_EQ(0, walkInProgress);
}

/* A folder that cannot be listed is said, and counts as a failure: a run
   over it must not read as done. */
TEST_F(WalkerTest, MissingPrefixSendsNothingAndSaysSo) {
  std::string missing = prefix + "NOPE" + kSep;
  recurseSubdirs = 1;
  WalkResource(report, WM_ENCRYPT_FILE, missing.c_str());
  EXPECT_TRUE(sentPaths.empty());
  EXPECT_EQ(0, resourceCounts.filesSeen);
  EXPECT_EQ(1, resourceCounts.filesFailed);
  EXPECT_EQ(std::vector<std::string>{missing + " not walked: path not found"}, reportLines);
  EXPECT_EQ(0, walkInProgress);
  EXPECT_EQ(controlTexts.end(), controlTexts.find(IDC_REPORT_STATUS));
}

/* An empty folder is not a failure. */
TEST_F(WalkerTest, EmptyFolderIsNoFailure) {
  WalkResource(report, WM_ENCRYPT_FILE, prefix.c_str());
  EXPECT_TRUE(sentPaths.empty());
  EXPECT_EQ(0, resourceCounts.filesFailed);
  EXPECT_TRUE(reportLines.empty());
}

/* The filter is applied to walked files; every file met is counted. */
TEST_F(WalkerTest, FilterSelectsButEveryFileCounts) {
  Make({"A.DOC", "B.TXT", "D.TEX", "README", "report.doc"});
  extFilterOn = 1;
  strcpy(extPatterns[0], "DOC");
  strcpy(extPatterns[2], "T?T");
  WalkResource(report, WM_ENCRYPT_FILE, prefix.c_str());
  EXPECT_EQ((std::set<std::string>{"A.DOC", "B.TXT", "report.doc"}), Sent());
  EXPECT_EQ(5, resourceCounts.filesSeen);
}

TEST_F(WalkerTest, DotNamesAndSystemEntriesAreNotListed) {
  Make({".hidden", "SEEN.TXT", ".dotdir" + std::string(kSep), Sub(".dotdir", "IN.TXT")});
  bool madeSystem = false;
#ifdef _WIN32
  /* Hidden files are sent; system files are not. */
  Make({"HID.TXT", "SYS.TXT"});
  ASSERT_TRUE(SetFileAttributesA((prefix + "HID.TXT").c_str(), FILE_ATTRIBUTE_HIDDEN));
  madeSystem = SetFileAttributesA((prefix + "SYS.TXT").c_str(), FILE_ATTRIBUTE_SYSTEM) &&
               (GetFileAttributesA((prefix + "SYS.TXT").c_str()) & FILE_ATTRIBUTE_SYSTEM);
  std::set<std::string> expected = {"SEEN.TXT", "HID.TXT"};
  if (!madeSystem) expected.insert("SYS.TXT");
#else
  /* A link, a pipe: what "system" means here. A link to a folder would
     otherwise lead the walk out of its tree. */
  ASSERT_EQ(0, symlink((prefix + "SEEN.TXT").c_str(), (prefix + "LINK.TXT").c_str()));
  ASSERT_EQ(0, symlink(folder.path.c_str(), (prefix + "LOOP").c_str()));
  ASSERT_EQ(0, mkfifo((prefix + "PIPE.TXT").c_str(), 0600));
  madeSystem = true;
  std::set<std::string> expected = {"SEEN.TXT"};
#endif
  recurseSubdirs = 1;
  WalkResource(report, WM_ENCRYPT_FILE, prefix.c_str());
  EXPECT_EQ(expected, Sent());
  /* Entries passed over are not files met either. */
  EXPECT_EQ((int32_t)expected.size(), resourceCounts.filesSeen);
  if (!madeSystem) std::cout << "the system attribute could not be set here; not checked\n";
}

/* A Stop pressed while a file is processed (through a dispatch inside the
   step, as the Stop button reaches the run) ends the walk before the next
   entry, at whatever depth the file lies. */
HWND stopButton;
size_t stopPrefixLength;
int stopDepth;             /* the press comes with the first file met at this depth */
std::string stopTrigger;   /* that file, once met */
WPARAM stopRaisesStopFlag; /* 0: the press raises walkAbort, 1: stopFlag */
int stopsDispatched;

LRESULT CALLBACK StopButtonProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_USER + 1) {
    stopsDispatched++;
    if (wParam == 0)
      walkAbort = 1;
    else
      stopFlag = 1;
  }
  return 0;
}

TEST_F(WalkerTest, StopDuringAFileEndsTheWalkAtEveryLevel) {
  /* Five files a level: the first one met at a level is never the last
     entry of the walk, whatever order the file system lists them in. */
  std::vector<std::string> names;
  std::string level;
  for (int depth = 0; depth < 3; depth++) {
    if (depth > 0) {
      level += "L" + std::to_string(depth) + kSep;
      names.push_back(level);
    }
    for (int i = 0; i < 5; i++) names.push_back(level + "F" + std::to_string(i) + ".TXT");
  }
  Make(names);
  stopButton = CreateTestWindow(StopButtonProc);
  ASSERT_NE(nullptr, stopButton);
  recurseSubdirs = 1;
  stopPrefixLength = prefix.size();
  onFileMessage = [](HWND, UINT, char *path) {
    std::string relative = std::string(path).substr(stopPrefixLength);
    int depth = (int)std::count(relative.begin(), relative.end(), kSep[0]);
    if (depth != stopDepth || !stopTrigger.empty()) return;
    stopTrigger = path;
    /* The press waits in the queue; the step's own pumps would take it, or
       the walker's before the next entry. */
    PostMessageA(stopButton, WM_USER + 1, stopRaisesStopFlag, 0);
    ResetMessagePump();
  };
  for (int depth = 0; depth < 3; depth++) {
    for (int flag = 0; flag < 2; flag++) {
      sentPaths.clear();
      stopFlag = 0;
      stopsDispatched = 0;
      stopDepth = depth;
      stopTrigger.clear();
      stopRaisesStopFlag = (WPARAM)flag;
      WalkResource(report, WM_ENCRYPT_FILE, prefix.c_str());
      ASSERT_FALSE(sentPaths.empty());
      /* Nothing after the trigger: not at its level, not above it. */
      EXPECT_EQ(stopTrigger, sentPaths.back())
          << "files were sent after the stop at depth " << depth << ", flag " << flag;
      EXPECT_EQ(1, stopsDispatched) << "the stop was not dispatched by the walk";
      EXPECT_EQ(0, walkInProgress);
    }
  }
  stopFlag = 0;
  DestroyTestWindow(stopButton);
}

/* One look at the queue per entry: a message waiting when the walk starts
   is dispatched by it. */
TEST_F(WalkerTest, WalkDispatchesWaitingMessages) {
  Make({"ONLY.TXT"});
  stopButton = CreateTestWindow(StopButtonProc);
  stopsDispatched = 0;
  stopFlag = 0;
  ResetMessagePump();
  PostMessageA(stopButton, WM_USER + 1, 1, 0);
  WalkResource(report, WM_ENCRYPT_FILE, prefix.c_str());
  EXPECT_EQ(1, stopsDispatched);
  /* It came before the first entry, so the walk ended before it. */
  EXPECT_TRUE(sentPaths.empty());
  stopFlag = 0;
  DestroyTestWindow(stopButton);
}

struct MatchCase {
  uint8_t filterOn;
  std::vector<std::string> slots;
  const char *name;
  bool expected;
};

TEST(MatchExtensionTest, Table) {
  const MatchCase cases[] = {
      {0, {"DOC"}, "A.TXT", true},
      {1, {"DOC"}, "A.DOC", true},
      {1, {"DOC"}, "a.doc", true},
      {1, {"DOC"}, "A.DOCX", true}, /* three positions only */
      {1, {"DOC"}, "A.DO", false},
      {1, {"DOC"}, "DOC", false}, /* no '.', extension "   " */
      {1, {"DOC", "", "T?T"}, "B.TXT", true},
      {1, {"DOC", "", "T?T"}, "D.TEX", false},
      {1, {"DOC", "", "T?T"}, "ARCH.V1.DOC", true}, /* after the last '.' */
      {1, {"*"}, "README", true},
      {1, {"*"}, "X.Y", true},
      {1, {"", "*"}, "X.Y", false}, /* '*' counts in slot 0 only */
      {1, {"???"}, "README", true},
      {1, {"???"}, "A.B", true},
      {1, {"   "}, "README", true},
      {1, {"   "}, "A.B", false},
      {1, {"DOC"}, "README", false},
      {1, {"H"}, "A.H", true},
      {1, {"H"}, "A.HTM", false}, /* NUL filling */
      {1, {"H?"}, "A.HT", true},
      {1, {"H?"}, "A.HTM", false},
      {1, {"", "", "", "", "ZIP"}, "A.ZIP", true},
      {1, {"", "", "", "", "", "Z??"}, "A.ZOO", true},
      {1, {"", "", "", "", "", "Z??"}, "A.ZO", true}, /* '?' also takes a NUL */
      {1, {"", "", "", "", "", ""}, "A.ZIP", false},
      {1, {"DOC"}, "A.", false},
  };
  for (const MatchCase &c : cases) {
    ResetWalkSettings();
    extFilterOn = c.filterOn;
    for (size_t i = 0; i < c.slots.size(); i++) strcpy(extPatterns[i], c.slots[i].c_str());
    std::string slots;
    for (const std::string &s : c.slots) slots += "[" + s + "]";
    EXPECT_EQ(c.expected, MatchExtension(c.name))
        << "filter " << (int)c.filterOn << " slots " << slots << " name " << c.name;
  }
}

}  // namespace
