/* dialog_runs_test.cpp -- the operation dialog's runs through the real templates, driven as a user would */
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/gui_harness.h"
#include "gui/program_dialogs.h"
#include "mailclient/mail_client.h"
#include "armor/armor.h"
#include "operations/captured_text.h"
#include "operations/file_run.h"
#include "operations/file_steps.h"
#include "operations/message_text.h"
#include "operations/operation_dialog.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "report_lines.h"
#include "run_waits.h"
#include "test_files.h"

namespace {

const DWORD kWait = 5000;
const char kPassword[] = "harbour at eight";
const char kMagic[] = "--Kolvar 20 PRO file--";

/* The user's part before OK: the entries put into list 105 directly, as
   the resource selection would, " &Resources" checked (or not) and the
   password typed. */
void PrepareRun(HWND dialog, const std::vector<std::string> &entries, bool resources) {
  HWND list = GetDlgItem(dialog, IDC_ESTATUS_RESOURCE_LIST);
  for (const std::string &entry : entries) {
    DWORD_PTR index = 0;
    SendMessageTimeoutA(list, LB_ADDSTRING, 0, (LPARAM)entry.c_str(), SMTO_NORMAL,
                        HARNESS_SEND_TIMEOUT_MS, &index);
  }
  SetCheck(dialog, IDC_ESTATUS_RESOURCES, resources);
  SetControlText(dialog, IDC_ESTATUS_PASSWORD, kPassword);
}

/* The lines that name a file whose name holds `name` and say `what`. */
int CountLines(const std::vector<std::string> &lines, const char *name, const char *what) {
  int n = 0;
  for (const std::string &line : lines)
    if (line.find(name) != std::string::npos && line.find(what) != std::string::npos) n++;
  return n;
}

/* The visible top-level windows of this process with this caption. */
int CountWindows(const char *caption) {
  struct Search {
    const char *caption;
    int count;
  } search = {caption, 0};
  EnumWindows(
      [](HWND window, LPARAM lParam) -> BOOL {
        Search *s = (Search *)lParam;
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char text[64] = "";
        GetWindowTextA(window, text, sizeof text);
        if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
            strcmp(text, s->caption) == 0)
          s->count++;
        return TRUE;
      },
      (LPARAM)&search);
  return search.count;
}

class DialogRunsTest : public ProgramRunTest {
 protected:
  void SetUp() override {
    ProgramRunTest::SetUp();
    ASSERT_FALSE(folder.path.empty());
  }

  /* The dialog as the toolbar opens it, on this thread, while `user` acts
     on it from the driver thread; then what every run leaves behind. */
  INT_PTR RunDialog(int16_t mode, std::function<void(HWND dialog)> user) {
    const char *caption = mode == 1 ? "Kolvar Desktop Encryption " : "Kolvar Desktop Decryption ";
    DriverThread driver([&] {
      HWND dialog = WaitForWindow(caption, "#32770", kWait);
      if (dialog != nullptr) user(dialog);
    });
    operationMode = mode;
    INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), "ESTATUS", toolbar, OperationDialogProc, 0);
    driver.Join(kRunWait);
    ExpectRunLeftNothing();
    return result;
  }

  std::string In(const std::string &relative) const { return PathIn(folder.path, relative); }

  TestFolder folder;
};

/* A run over two single files and a folder, with a fresh settings file:
   the report's lines exactly, the containers in place of the files, and
   "C&lose", which closes the dialog. Decryption then gives every file
   back byte for byte. */
TEST_F(DialogRunsTest, EncryptionThenDecryption) {
  ASSERT_TRUE(MakeTestSubfolder(In("ONE")));
  ASSERT_TRUE(MakeTestSubfolder(In("TWO")));
  // clang-format off
  std::map<std::string, std::string> plain = {
      {"ONE\\BUDGET.XLS", MixedBytes(20000, 1)}, {"ONE\\PLAN.TXT", MixedBytes(3000, 2)},
      {"TWO\\C.DOC", MixedBytes(70000, 3)},      {"TWO\\D.TXT", ""}};
  // clang-format on
  for (const auto &file : plain) ASSERT_TRUE(WriteTestFile(In(file.first), file.second));
  const std::string two = In("TWO\\");

  struct {
    int16_t mode;
    std::vector<std::string> entries;
    std::vector<std::string> lines;
    const char *files;
  } runs[] = {
      {1,
       {In("ONE\\PLAN.TXT"), In("TWO\\*.*"), In("ONE\\BUDGET.XLS")},
       {REPORT_VERSION_LINE, "", "Settings:", "File extentions:  None", "Subdirs: Skip", "",
        "Encrypting: " + two, "C.DOC encrypted in C.DO-", "D.TXT encrypted in D.TX-",
        "Encrypted files: 2", "Skipped files: 0", "Total files: 2",
        /* the list's last entry first */
        "PLAN.TXT encrypted in PLAN.TX-", "BUDGET.XLS encrypted in BUDGET.XL-", "",
        "Total ecrypted files: 4", "Total files: 4"},
       "4"},
      {2,
       {In("ONE\\BUDGET.XL-"), In("ONE\\PLAN.TX-"), In("TWO\\*.*")},
       {REPORT_VERSION_LINE, "", "Settings:", "File extentions:  None", "Subdirs: Skip", "",
        "Decrypting: " + two, "C.DOC decrypted ", "D.TXT decrypted ", "Decrypted files: 2",
        "Skipped files: 0", "Total files: 2", "PLAN.TXT decrypted ", "BUDGET.XLS decrypted ", "",
        "Total decrypted files: 4", "Total files: 4"},
       "4"},
  };
  for (const auto &run : runs) {
    SCOPED_TRACE(run.mode == 1 ? "encryption" : "decryption");
    INT_PTR result = RunDialog(run.mode, [&](HWND dialog) {
      PrepareRun(dialog, run.entries, true);
      ClickButton(dialog, IDOK);
      HWND report = WaitForRunEnd(dialog, kRunWait);
      if (report == nullptr) return;
      HARNESS_CHECK_EQ(WithFoldersSorted(run.lines),
                       WithFoldersSorted(ListBoxItems(report, IDC_REPORT_LIST)));
      HARNESS_CHECK_EQ(std::string("Status"), ControlText(report, IDC_REPORT_PHASE));
      HARNESS_CHECK_EQ(std::string(" "), ControlText(report, IDC_REPORT_STATUS));
      HARNESS_CHECK_EQ(std::string(run.files), ControlText(report, IDC_REPORT_FILES));
      /* The dialog's own controls are gone for the report; OK cannot be
         pressed again. */
      HARNESS_CHECK(!IsWindowVisible(GetDlgItem(dialog, IDOK)));
      HARNESS_CHECK(!IsWindowEnabled(GetDlgItem(dialog, IDC_ESTATUS_CORRESPONDENTS)));
      ClickButton(report, IDC_REPORT_STOP);
      WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the dialog closed by \"C&lose\"");
    });
    EXPECT_EQ(0, result);
    for (const auto &file : plain) {
      std::string container = In(file.first.substr(0, file.first.size() - 1) + "-");
      if (run.mode == 1) {
        EXPECT_FALSE(TestPathExists(In(file.first))) << file.first << " is still in the clear";
        EXPECT_EQ(kMagic, TestFileContents(container).substr(0, strlen(kMagic))) << container;
      } else {
        EXPECT_EQ(file.second, TestFileContents(In(file.first))) << file.first;
        EXPECT_FALSE(TestPathExists(container)) << container;
      }
    }
  }
}

/* The run reads the settings file as the settings dialog writes it: the
   encryption run its "Settings" patterns, the decryption run its own
   "Settings2", both the shared checks. */
TEST_F(DialogRunsTest, RunsReadTheirSettings) {
  ASSERT_TRUE(MakeTestSubfolder(In("SUB")));
  for (const char *name : {"A.DOC", "B.TXT", "SUB\\C.DOC"})
    ASSERT_TRUE(WriteTestFile(In(name), MixedBytes(500, 4)));
  WritePrivateProfileStringA("Checks", "1", "1", iniPath);
  WritePrivateProfileStringA("Checks", "3", "1", iniPath);
  WritePrivateProfileStringA("Settings", "0", "DOC", iniPath);
  WritePrivateProfileStringA("Settings2", "2", "DO-", iniPath);
  const std::string top = In("");
  struct {
    int16_t mode;
    std::vector<std::string> lines;
  } runs[] = {
      {1,
       {REPORT_VERSION_LINE, "", "Settings:", "File extentions:  DOC ", "Subdirs: Analyse", "",
        "Encrypting: " + top, "A.DOC encrypted in A.DO-", "C.DOC encrypted in C.DO-",
        "Encrypted files: 2", "Skipped files: 0", "Total files: 3", "", "Total ecrypted files: 2",
        "Total files: 3"}},
      {2,
       {REPORT_VERSION_LINE, "", "Settings:", "File extentions:  DO- ", "Subdirs: Analyse", "",
        "Decrypting: " + top, "A.DOC decrypted ", "C.DOC decrypted ", "Decrypted files: 2",
        "Skipped files: 0", "Total files: 3", "", "Total decrypted files: 2", "Total files: 3"}},
  };
  for (const auto &run : runs) {
    RunDialog(run.mode, [&](HWND dialog) {
      PrepareRun(dialog, {top + "*.*"}, true);
      ClickButton(dialog, IDOK);
      HWND report = WaitForRunEnd(dialog, kRunWait);
      if (report == nullptr) return;
      HARNESS_CHECK_EQ(WithFoldersSorted(run.lines),
                       WithFoldersSorted(ListBoxItems(report, IDC_REPORT_LIST)));
      ClickButton(report, IDC_REPORT_STOP);
    });
  }
  EXPECT_EQ(MixedBytes(500, 4), TestFileContents(In("SUB\\C.DOC")));
}

/* Stop during a walk: the file in progress says "user break" and stays as
   it was, the later files are not begun, the summary and the totals are
   written, and the dialog stays with "C&lose". Closing the dialog during
   a walk ends the walk too, after the file in progress, and the dialog
   stays; the run goes on to its end. */
TEST_F(DialogRunsTest, StopOrCloseDuringAWalk) {
  struct {
    const char *what;
    bool stop;
    int encrypted, stopped;
  } cases[] = {{"Stop", true, 1, 1}, {"Close", false, 2, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    /* Named so that it sorts after AFTER.TXT, and is walked first. */
    const std::string walked = In(c.what);
    /* Large enough that the run looks at its messages inside a file even
       with every processor compressing its segments. */
    const std::map<std::string, std::string> plain = WriteMixedFiles(walked, 4, 16 << 20, 10);
    ASSERT_EQ(4u, plain.size());
    ASSERT_TRUE(WriteTestFile(In("AFTER.TXT"), "after"));

    FileGate secondFile(2);
    RunDialog(1, [&](HWND dialog) {
      PrepareRun(dialog, {PathIn(walked, "*.*"), In("AFTER.TXT")}, true);
      ClickButton(dialog, IDOK);
      if (!secondFile.Act(dialog, c.stop, c.stop ? 0 : 1)) return;
      HWND report = WaitForRunEnd(dialog, kRunWait);
      if (report == nullptr) return;
      std::vector<std::string> lines = ListBoxItems(report, IDC_REPORT_LIST);
      HARNESS_CHECK_EQ(c.encrypted, CountLines(lines, "FILE", " encrypted in "));
      HARNESS_CHECK_EQ(c.stopped, CountLines(lines, "FILE", " user break"));
      std::string seen = std::to_string(c.encrypted + c.stopped);
      // clang-format off
      std::vector<std::string> summary = {
          "Encrypted files: " + std::to_string(c.encrypted), "Skipped files: 0",
          "Total files: " + seen};
      // clang-format on
      /* After a Stop the loop ends; after a Close the next resource runs. */
      if (!c.stop) summary.push_back("AFTER.TXT encrypted in AFTER.TX-");
      summary.push_back("");
      summary.push_back("Total ecrypted files: " + std::to_string(c.encrypted + !c.stop));
      summary.push_back("Total files: " + std::to_string(c.encrypted + c.stopped + !c.stop));
      HARNESS_CHECK(lines.size() >= summary.size());
      HARNESS_CHECK_EQ(summary,
                       std::vector<std::string>(lines.end() - (long)summary.size(), lines.end()));
      HARNESS_CHECK(IsWindowVisible(dialog));
      ClickButton(report, IDC_REPORT_STOP);
    });
    int untouched = 0;
    for (const auto &file : plain)
      if (TestFileContents(file.first) == file.second) untouched++;
    EXPECT_EQ(4 - c.encrypted, untouched);
    EXPECT_EQ(c.stop ? "after" : "<unreadable>", TestFileContents(In("AFTER.TXT")));
  }
}

/* WM_CLOSE during a single file's step, once or twice, and Stop during
   it: the dialog stays while the run is under way and ends, once, as
   soon as the run has ended; the report's own font goes with it. */
TEST_F(DialogRunsTest, CloseDuringASingleFileEndsTheDialogAfterTheRun) {
  struct {
    const char *what;
    bool stop;
  } cases[] = {{"two closes", false}, {"Stop", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string big = In("BIG.DAT");
    const std::string plain = MixedBytes(8 << 20, 20);
    ASSERT_TRUE(WriteTestFile(big, plain));
    FileGate theFile(1);
    INT_PTR result = RunDialog(1, [&](HWND dialog) {
      PrepareRun(dialog, {big}, true);
      ClickButton(dialog, IDOK);
      if (!theFile.Act(dialog, c.stop, c.stop ? 0 : 2)) return;
      HWND report = theFile.report;
      if (!c.stop) {
        /* Answered after both closes: the dialog is still there, and the
           run still under way. */
        HARNESS_CHECK_EQ(std::string("&Stop"), ControlText(report, IDC_REPORT_STOP));
        HARNESS_CHECK(IsWindowVisible(dialog));
      }
      WaitUntil([&] { return !IsWindow(dialog); }, kRunWait, "the dialog closed after the run");
    });
    EXPECT_EQ(0, result);
    if (c.stop) {
      EXPECT_EQ(plain, TestFileContents(big)) << "the stopped file";
    } else {
      EXPECT_FALSE(TestPathExists(big)) << "a close is no Stop: the file is encrypted";
      EXPECT_EQ(kMagic, TestFileContents(In("BIG.DA-")).substr(0, strlen(kMagic)));
      DeleteFileA(In("BIG.DA-").c_str());
    }
    EXPECT_NE(nullptr, theFile.listFont);
    EXPECT_EQ(0u, (unsigned)GetObjectType(theFile.listFont))
        << "the report's font was not released";
  }
}

/* A run without resources (" &Resources" unchecked) opens no report,
   touches no file and closes the dialog by itself. */
TEST_F(DialogRunsTest, RunWithoutResourcesClosesTheDialog) {
  ASSERT_TRUE(WriteTestFile(In("A.TXT"), "plain"));
  bool reportSeen = false;
  INT_PTR result = RunDialog(1, [&](HWND dialog) {
    PrepareRun(dialog, {In("A.TXT")}, false);
    ClickButton(dialog, IDOK);
    WaitUntil(
        [&] {
          if (IsWindow(dialog) && ReportOf(dialog) != nullptr) reportSeen = true;
          return !IsWindow(dialog);
        },
        kRunWait, "the dialog closed by itself");
  });
  EXPECT_EQ(0, result);
  EXPECT_FALSE(reportSeen);
  EXPECT_EQ("plain", TestFileContents(In("A.TXT")));
}

/* An entry longer than any buffer of the old fixed sizes is read whole
   and reported as a path the system does not take; the entries around it
   run as usual. */
TEST_F(DialogRunsTest, LongEntriesAreReadWhole) {
  ASSERT_TRUE(WriteTestFile(In("A.TXT"), "plain"));
  const std::string entry = In(std::string(600, 'x'));
  RunDialog(1, [&](HWND dialog) {
    PrepareRun(dialog, {entry, In("A.TXT")}, true);
    ClickButton(dialog, IDOK);
    HWND report = WaitForRunEnd(dialog, kRunWait);
    if (report == nullptr) return;
    std::vector<std::string> lines = ListBoxItems(report, IDC_REPORT_LIST);
    HARNESS_CHECK_EQ(
        (std::vector<std::string>{entry.substr(0, SYSTEM_PATH_SIZE - 1) + " " + PATH_TOO_LONG_TEXT,
                                  "A.TXT encrypted in A.TX-", "", "Total ecrypted files: 1",
                                  "Total files: 2"}),
        std::vector<std::string>(lines.begin() + 5, lines.end()));
    ClickButton(report, IDC_REPORT_STOP);
  });
}

/* What makes a run refuse, made to happen for real: every movable memory
   block of the process taken (the work area is one), or the report
   window's creation refused by a CBT hook. */
std::vector<HGLOBAL> takenBlocks;
HHOOK reportHook = nullptr;

LRESULT CALLBACK RefuseReportWindow(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const char *name = ((CBT_CREATEWNDA *)lParam)->lpcs->lpszName;
    if (name != nullptr && !IS_INTRESOURCE(name) && strcmp(name, "Report list") == 0) return 1;
  }
  return CallNextHookEx(reportHook, code, wParam, lParam);
}

/* A refused run: one box, no file touched, no report; and while the box
   is up neither OK nor a start message starts another run. After the box
   the dialog closes. */
TEST_F(DialogRunsTest, RefusedRunsTouchNothing) {
  ASSERT_TRUE(WriteTestFile(In("A.TXT"), "plain"));
  struct {
    const char *what;
    std::function<void()> makeFault, removeFault;
    std::string box;
    // clang-format off
  } cases[] = {
      {"no work area",
       [] {
         for (HGLOBAL block; takenBlocks.size() < 1000000 &&
                             (block = GlobalAlloc(GMEM_MOVEABLE, 1)) != nullptr;)
           takenBlocks.push_back(block);
       },
       [] {
         for (HGLOBAL block : takenBlocks) GlobalFree(block);
         takenBlocks.clear();
       },
       std::string("The run did not start: ") + FileRunRefusalText(RUN_REFUSED_NO_MEMORY) + "."},
      {"no report window",
       [] {
         reportHook = SetWindowsHookExA(WH_CBT, RefuseReportWindow, nullptr, GetCurrentThreadId());
       },
       [] {
         UnhookWindowsHookEx(reportHook);
         reportHook = nullptr;
       },
       std::string("The run did not start: ") + FileRunRefusalText(RUN_REFUSED_NO_REPORT) + "."},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    bool hookOnTestThread = strcmp(c.what, "no report window") == 0;
    if (hookOnTestThread) c.makeFault();
    INT_PTR result = RunDialog(1, [&](HWND dialog) {
      PrepareRun(dialog, {In("A.TXT")}, true);
      /* The movable blocks are the process's: taken here, after the
         dialog's edit controls have theirs. */
      if (!hookOnTestThread) c.makeFault();
      ClickButton(dialog, IDOK);
      HWND box = WaitForWindow(MESSAGE_ERROR_CAPTION, "#32770", kRunWait);
      if (!hookOnTestThread) c.removeFault();
      if (box == nullptr) return;
      HARNESS_CHECK(FindWindowWithText(box, c.box.c_str()) != nullptr);
      /* A second run while the first one's box is up. */
      HARNESS_CHECK(SendNotifyMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0));
      HARNESS_CHECK(SendNotifyMessageA(dialog, WM_START_ENCRYPTION, 0, 0));
      HARNESS_CHECK(SendNotifyMessageA(dialog, WM_START_DECRYPTION, 0, 0));
      /* Handled after the three above, in the box's own loop. */
      WindowText(dialog);
      HARNESS_CHECK_EQ(1, CountWindows(MESSAGE_ERROR_CAPTION));
      HARNESS_CHECK(ReportOf(dialog) == nullptr);
      HARNESS_CHECK_EQ(std::string("plain"), TestFileContents(In("A.TXT")));
      ClickButton(box, IDOK);
      WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the dialog closed after the box");
    });
    if (hookOnTestThread) c.removeFault();
    EXPECT_EQ(0, result);
    EXPECT_EQ("plain", TestFileContents(In("A.TXT")));
    EXPECT_FALSE(TestPathExists(In("A.TX-")));
  }
}

/* The mail window's text at the runs' ends: an encryption run with
   "Captured &text" puts the armored block in place of the text taken at
   its start; a decryption run without resources decrypts it in place and
   closes the dialog without a word; under a wrong password the toolbar's
   box says so, and while it is up the dialog's OK (enabled: the run had
   no report) and the start messages start no second run. */
TEST_F(DialogRunsTest, TheMailTextAtTheRunsEnd) {
  ASSERT_TRUE(RegisterMailClasses());
  const std::string letter = "Dear Jane,\r\nthe figures follow next week.\r\n\r\nJohn";
  MailComposition form;
  form.body = letter.c_str();
  HWND mail = CreateCompositionWindow(form);
  ASSERT_NE(nullptr, mail);
  /* What the watch timer would have taken from the mail window. */
  capturedEdit = MailBodyControl(mail);
  ASSERT_TRUE(WriteTestFile(In("A.TXT"), "plain"));

  RunDialog(1, [&](HWND dialog) {
    PrepareRun(dialog, {In("A.TXT")}, true);
    SetCheck(dialog, IDC_ESTATUS_CAPTURED_TEXT, true);
    ClickButton(dialog, IDOK);
    HWND report = WaitForRunEnd(dialog, kRunWait);
    if (report == nullptr) return;
    HARNESS_CHECK_EQ(
        (std::vector<std::string>{REPORT_VERSION_LINE, "", "Settings:", "File extentions:  None",
                                  "Subdirs: Skip", "A.TXT encrypted in A.TX-", "",
                                  "Total ecrypted files: 1", "Total files: 1"}),
        ListBoxItems(report, IDC_REPORT_LIST));
    ClickButton(report, IDC_REPORT_STOP);
  });
  std::string block = WindowText(capturedEdit);
  std::vector<char> plain(DecryptedTextCapacity(block.size()));
  EXPECT_EQ(MESSAGE_OK, DecryptMessageText(block.c_str(), kPassword, plain.data(), plain.size()))
      << block;
  EXPECT_EQ(letter, std::string(plain.data()));

  bool boxSeen = false;
  RunDialog(2, [&](HWND dialog) {
    PrepareRun(dialog, {}, false);
    ClickButton(dialog, IDOK);
    WaitUntil(
        [&] {
          if (FindTopLevelWindow(MESSAGE_ERROR_CAPTION, "#32770") != nullptr) boxSeen = true;
          return !IsWindow(dialog);
        },
        kRunWait, "the dialog closed by itself");
  });
  EXPECT_FALSE(boxSeen);
  EXPECT_EQ(letter, WindowText(capturedEdit));

  SetWindowTextA(capturedEdit, block.c_str());
  RunDialog(2, [&](HWND dialog) {
    PrepareRun(dialog, {}, false);
    SetControlText(dialog, IDC_ESTATUS_PASSWORD, "not the password");
    ClickButton(dialog, IDOK);
    HWND box = WaitForWindow(MESSAGE_ERROR_CAPTION, "#32770", kRunWait);
    if (box == nullptr) return;
    HARNESS_CHECK(FindWindowWithText(box, "Bad message Password!") != nullptr);
    HARNESS_CHECK(GetWindow(box, GW_OWNER) == toolbar);
    ClickButton(dialog, IDOK);
    HARNESS_CHECK(SendNotifyMessageA(dialog, WM_START_DECRYPTION, 0, 0));
    HARNESS_CHECK(SendNotifyMessageA(dialog, WM_START_ENCRYPTION, 0, 0));
    /* Handled after the three above, in the box's own loop. */
    WindowText(dialog);
    HARNESS_CHECK_EQ(1, CountWindows(MESSAGE_ERROR_CAPTION));
    HARNESS_CHECK(ReportOf(dialog) == nullptr);
    ClickButton(box, IDOK);
    WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the dialog closed after the box");
  });
  EXPECT_EQ(block, WindowText(capturedEdit));
  DestroyWindow(mail);
  capturedEdit = nullptr;
}

/* An encryption run over a mail text of 100,000 characters asks first,
   over the dialog, with the first 51,200 selected. Cancel: the run ends
   as one that does not take the text (the dialog closes by itself, no
   box), and the text and its caret are as they were. OK: the block of
   the first part stands before the rest. */
TEST_F(DialogRunsTest, OverlongMailTextIsAskedFor) {
  ASSERT_TRUE(RegisterMailClasses());
  std::string letter;
  for (int line = 0; letter.size() < 100000; line++)
    letter += "Line " + std::to_string(line) + " of a long letter.\r\n";
  letter.resize(100000);
  for (int answer : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(answer == IDOK ? "OK" : "Cancel");
    MailComposition form;
    form.body = letter.c_str();
    HWND mail = CreateCompositionWindow(form);
    ASSERT_NE(nullptr, mail);
    capturedEdit = MailBodyControl(mail);
    SendMessageA(capturedEdit, EM_SETSEL, 7, 7);
    bool errorBox = false;
    RunDialog(1, [&](HWND dialog) {
      PrepareRun(dialog, {}, false);
      SetCheck(dialog, IDC_ESTATUS_CAPTURED_TEXT, true);
      ClickButton(dialog, IDOK);
      HWND question = WaitForWindow(INFO_CAPTION, "#32770", kRunWait);
      if (question == nullptr) return;
      HARNESS_CHECK_EQ(dialog, GetWindow(question, GW_OWNER));
      HARNESS_CHECK_EQ((DWORD)MAKELONG(0, MESSAGE_TEXT_MAX),
                       (DWORD)Ask(capturedEdit, EM_GETSEL, 0, 0));
      ClickButton(question, answer);
      WaitUntil(
          [&] {
            if (FindTopLevelWindow(MESSAGE_ERROR_CAPTION, "#32770") != nullptr) errorBox = true;
            return !IsWindow(dialog);
          },
          kRunWait, "the dialog closed by itself");
    });
    EXPECT_FALSE(errorBox);
    std::string now = WindowText(capturedEdit);
    if (answer == IDCANCEL) {
      EXPECT_TRUE(now == letter) << "the text changed";
      EXPECT_EQ((DWORD)MAKELONG(7, 7), (DWORD)SendMessageA(capturedEdit, EM_GETSEL, 0, 0));
    } else {
      const std::string rest = letter.substr(MESSAGE_TEXT_MAX);
      EXPECT_EQ(0u, now.find(ARMOR_BEGIN_LINE));
      ASSERT_GT(now.size(), rest.size());
      EXPECT_TRUE(now.compare(now.size() - rest.size(), rest.size(), rest) == 0);
      std::vector<char> plain(DecryptedTextCapacity(now.size()));
      EXPECT_EQ(MESSAGE_OK, DecryptMessageText(now.c_str(), kPassword, plain.data(), plain.size()));
      EXPECT_TRUE(letter == plain.data());
    }
    DestroyWindow(mail);
    capturedEdit = nullptr;
  }
}

}  // namespace
