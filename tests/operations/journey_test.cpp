/* journey_test.cpp -- the users' journeys: a mail client in its own process, the toolbar, the dialogs, the files and the mail text */
#include <gtest/gtest.h>
#include <windows.h>

#include <ctype.h>
#include <string.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "armor/armor.h"
#include "cipher/wipe.h"
#include "gui/gui_harness.h"
#include "gui/mail_process.h"
#include "gui/program_dialogs.h"
#include "mailclient/mail_client.h"
#include "operations/captured_text.h"
#include "operations/file_run.h"
#include "operations/message_text.h"
#include "operations/resource_selection.h"
#include "operations/run_state.h"
#include "passwords/password_file.h"
#include "passwords/password_lookup.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "test_files.h"

namespace {

const DWORD kWait = 5000;
/* A whole run under Wine on a loaded machine. */
const DWORD kRunWait = 60000;
const char kPersonalPassword[] = "dbpass7";
const char kJanePassword[] = "jane's secret";
const char kJane[] = "jane@example.org";
const char kJaneTo[] = "Jane Doe <jane@example.org>";
const char kMagic[] = "--Kolvar 20 PRO file--";
const char kLetter[] =
    "Dear Jane,\r\n\r\nthe plan and the budget are attached; the figures\r\n"
    "for March follow next week.\r\n\r\nJohn\r\n";
const char kGreeting[] =
    "From:  Jane Doe <jane@example.org>\r\nSubject: Re: the plan\r\n\r\nHello John,\r\n\r\n";
const char kSignature[] = "\r\n-- \r\nJane\r\n";

std::string Upper(std::string text) {
  for (char &c : text) c = (char)toupper((unsigned char)c);
  return text;
}

/* The container of a plain file: its name with the last character "-". */
std::string ContainerOf(const std::string &path) {
  return path.substr(0, path.size() - 1) + "-";
}

/* A container's stored name, in the clear behind the magic: its length in
   byte 22, its characters from byte 23. */
std::string StoredName(const std::string &container) {
  std::string bytes = TestFileContents(container);
  if (bytes.size() < 23 || bytes.compare(0, strlen(kMagic), kMagic) != 0) return "<no container>";
  return bytes.substr(23, (unsigned char)bytes[22]);
}

/* The core's decryption of a mail text, independent of the windows. */
std::string Decrypted(const std::string &text, uint16_t *code) {
  std::vector<char> plain(MESSAGE_BUFFER_SIZE);
  *code = DecryptMessageText(text.c_str(), kJanePassword, plain.data(), plain.size());
  return plain.data();
}

/* The core's block of a text under Jane's password. */
std::string Block(const std::string &plain) {
  std::vector<char> block(MESSAGE_BUFFER_SIZE);
  EXPECT_EQ(MESSAGE_OK,
            EncryptMessageText(plain.c_str(), 0, 0, kJanePassword, block.data(), block.size()));
  return block.data();
}

std::string ErrorText(uint16_t result) {
  char text[256];
  CapturedTextErrorText(result, text, sizeof text);
  return text;
}

const char *KindName(MailBodyKind kind) {
  return kind == MAIL_BODY_EDIT ? "EDIT" : "RICHEDIT";
}

/* The mail client's options for a body of this kind. */
std::string KindOption(MailBodyKind kind) {
  return kind == MAIL_BODY_EDIT ? "--edit" : "";
}

/* On the driver thread: the operation dialog of this caption, after the
   personal password question, answered, when that comes first; *asked
   tells whether it came. */
HWND OperationDialog(const char *caption, bool *asked = nullptr) {
  bool question = false;
  HWND first = FirstDialog(caption, &question);
  if (asked != nullptr) *asked = question;
  if (!question) return first;
  AnswerPersonalPassword(kPersonalPassword);
  return WaitForWindow(caption, "#32770", kWait);
}

/* On the driver thread: OK, then the report's lines once the run has
   ended (with *report, 0 after a failed wait). */
std::vector<std::string> RunAndReport(HWND dialog, HWND *report) {
  ClickButton(dialog, IDOK);
  *report = WaitForRunEnd(dialog, kRunWait);
  return *report != nullptr ? ListBoxItems(*report, IDC_REPORT_LIST) : std::vector<std::string>();
}

/* On the driver thread: presses "C&lose" on the report and waits until
   the dialog is gone. */
void CloseReport(HWND dialog, HWND report) {
  ClickButton(report, IDC_REPORT_STOP);
  WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the dialog closed by \"C&lose\"");
}

/* On the driver thread: after OK of a run without resources, the one box
   the run shows, answered with OK (none for an empty text); then the
   dialog closes by itself. */
void ExpectBoxThenClosed(HWND dialog, const std::string &text) {
  if (!text.empty()) {
    HWND box = WaitForWindow(MESSAGE_ERROR_CAPTION, "#32770", kRunWait);
    if (box == nullptr) return;
    MessageBoxSeen seen = DescribeMessageBox(box);
    HARNESS_CHECK_EQ(text, seen.text);
    HARNESS_CHECK_EQ(toolbar, seen.owner);
    HARNESS_CHECK(seen.stopIcon);
    ClickButton(box, IDOK);
  }
  WaitUntil([&] { return !IsWindow(dialog); }, kRunWait,
            text.empty() ? "the dialog closed by itself, with no box"
                         : "the dialog closed after the box");
}

/* What the system may do as the personal password question of the
   set-up closes, before the operation dialog has shown: activate another
   window (`activate`), and a watch tick come. Both are done from the
   question's WM_DESTROY on the program's thread, so the tick is handled
   before the dialog's first show whatever the machine's speed. */
class AsTheQuestionCloses {
 public:
  explicit AsTheQuestionCloses(HWND activate) : activate(activate) {
    active = this;
    hook = SetWindowsHookExA(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
  }
  ~AsTheQuestionCloses() {
    UnhookWindowsHookEx(hook);
    active = nullptr;
  }
  bool came = false;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    const CWPSTRUCT *call = (const CWPSTRUCT *)lParam;
    AsTheQuestionCloses *self = active;
    char caption[64] = "";
    if (code == HC_ACTION && self != nullptr && !self->came && call->message == WM_DESTROY &&
        GetWindowTextA(call->hwnd, caption, sizeof caption) > 0 &&
        strcmp(caption, PERSONAL_PASSWORD_CAPTION) == 0) {
      self->came = true;
      SetForegroundWindow(self->activate);
      PostMessageA(mainWindow, WM_TIMER, WATCH_TIMER_ID, 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static AsTheQuestionCloses *active;
  HWND activate;
  HHOOK hook;
};
AsTheQuestionCloses *AsTheQuestionCloses::active = nullptr;

class JourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(started = StartProgram());
    char path[SYSTEM_PATH_SIZE];
    ASSERT_TRUE(ProgramDatabasePath(programDir, path, sizeof path));
    database = path;
    PasswordRecord jane;
    int made =
        MakePasswordRecord(&jane, kJane, "Jane at the office", kJanePassword, kPersonalPassword);
    ASSERT_EQ(RECORD_MADE, made) << RecordResultText(made);
    ASSERT_EQ(0, SavePasswordFile(database.c_str(), &jane, 1, nullptr));
    WipeSecret(&jane, sizeof jane);
    ForgetPersonalPassword();
    ASSERT_FALSE(folder.path.empty());
  }
  void TearDown() override {
    if (started) EndProgram();
    DeleteFileA(database.c_str());
  }

  std::string In(const std::string &name) const { return PathIn(folder.path, name); }

  /* Starts the mail client with a message of that kind and caption; with
     received, a received message whose text is body, else a composition
     with To, Attachments and body. Returns the body control, 0 after a
     failure. */
  HWND OpenMail(MailProcess *mail, MailBodyKind kind, const std::string &caption,
                const std::string &body, bool received, const std::string &to = "",
                const std::string &attachments = "", int limit = 0) {
    std::string arguments = KindOption(kind) + " --caption \"" + caption + "\"";
    if (received) arguments += " --received";
    if (!to.empty()) arguments += " --to \"" + to + "\"";
    if (!attachments.empty()) arguments += " --attach \"" + attachments + "\"";
    if (limit > 0) arguments += " --limit " + std::to_string(limit);
    if (!mail->StartWithBody(arguments, body, caption.c_str(),
                             received ? MAIL_MESSAGE_CLASS : MAIL_COMPOSITION_CLASS))
      return nullptr;
    return GetDlgItem(mail->window, MAIL_ID_BODY);
  }

  /* The user brings the mail window to the front: the watch timer
     captures its body and shows the toolbar over it. */
  bool Activate(const MailProcess &mail) {
    HWND body = GetDlgItem(mail.window, MAIL_ID_BODY);
    SetForegroundWindow(mail.window);
    return WaitUntil(
        [&] {
          /* As a user clicks again when another window came up over it. */
          if (GetForegroundWindow() != mail.window) SetForegroundWindow(mail.window);
          return watchedWindow == mail.window && capturedEdit == body &&
                 IsWindowVisible(toolbar) != 0;
        },
        kWait, "the mail window captured and the toolbar shown");
  }

  /* The user presses a toolbar button while `user` acts from the driver
     thread; returns when the dialog has closed, after what every run must
     leave: no progress window, no password, no run under way. */
  void Press(int button, std::function<void()> user) {
    DriverThread driver(user);
    SendMessageA(GetDlgItem(toolbar, button), BM_CLICK, 0, 0);
    driver.Join(kRunWait);
    ExpectRunLeftNothing();
  }

  /* The mail window has the activation back once the dialog is gone. */
  void ExpectActiveAgain(const MailProcess &mail) {
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == mail.window; }, kWait,
                          "the mail window active again"))
        << Describe(GetForegroundWindow()) << " toolbar " << Describe(toolbar);
  }

  TestFolder folder;
  bool started = false;
  std::string database;
};

class JourneyKindTest : public JourneyTest, public ::testing::WithParamInterface<MailBodyKind> {};

/* A message to Jane with two attachments is encrypted from the toolbar:
   her stored password after the personal password, the attachments as
   the resources; the report exactly, containers in place of the files,
   the body an armored block of the letter. Her reply, holding that block
   between a greeting and a signature, is decrypted in place with the held
   personal password; then the containers, put into the list, give the
   files back byte for byte. */
TEST_P(JourneyKindTest, EncryptThenDecrypt) {
  std::map<std::string, std::string> files = {{In("PLAN.TXT"), MixedBytes(3000, 1)},
                                              {In("BUDGET.XLS"), MixedBytes(20000, 2)}};
  for (const auto &file : files) ASSERT_TRUE(WriteTestFile(file.first, file.second));
  const std::string plan = In("PLAN.TXT"), budget = In("BUDGET.XLS");
  const std::string attachments = plan + ";" + budget;

  MailProcess composition;
  HWND body = OpenMail(&composition, GetParam(), "Plans", kLetter, false, kJaneTo, attachments);
  ASSERT_NE(nullptr, body);
  ASSERT_TRUE(Activate(composition));
  Press(IDC_MAIN_ENCRYPT, [&] {
    bool asked = false;
    HWND dialog = OperationDialog(ENCRYPTION_DIALOG_CAPTION, &asked);
    HARNESS_CHECK(asked); /* before the operation dialog shows */
    if (dialog == nullptr) return;
    HARNESS_CHECK(ProgramIconBits("ICON_3") == IconBits(ModeIcon(dialog)));
    HARNESS_CHECK_EQ(std::string(kJane), ComboSelection(dialog));
    HARNESS_CHECK_EQ(std::string(kJanePassword), ControlText(dialog, IDC_ESTATUS_PASSWORD));
    HARNESS_CHECK_EQ((std::vector<std::string>{Upper(budget), Upper(plan)}),
                     ListBoxItems(dialog, IDC_ESTATUS_RESOURCE_LIST));
    HARNESS_CHECK(IsChecked(dialog, IDC_ESTATUS_RESOURCES));
    HWND report = nullptr;
    std::vector<std::string> lines = RunAndReport(dialog, &report);
    if (report == nullptr) return;
    /* The list's last entry first; single files have no lines of their
       own resource. */
    HARNESS_CHECK_EQ(
        (std::vector<std::string>{REPORT_VERSION_LINE, "", "Settings:", "File extentions:  None",
                                  "Subdirs: Skip", "PLAN.TXT encrypted in PLAN.TX-",
                                  "BUDGET.XLS encrypted in BUDGET.XL-", "",
                                  "Total ecrypted files: 2", "Total files: 2"}),
        lines);
    CloseReport(dialog, report);
  });
  ExpectActiveAgain(composition);
  EXPECT_EQ((std::set<std::string>{"BUDGET.XL-", "PLAN.TX-"}), FolderNames(folder.path));
  for (const auto &file : files) EXPECT_EQ(Upper(file.first), StoredName(ContainerOf(file.first)));
  const std::string block = WindowText(body);
  EXPECT_EQ(0u, block.find(ARMOR_BEGIN_LINE "\r\n")) << block;
  uint16_t code = 0xFFFF;
  EXPECT_EQ(kLetter, Decrypted(block, &code));
  EXPECT_EQ(MESSAGE_OK, code);
  /* The mail client still names the plain files, which are gone: the user
     attaches the containers before sending. */
  EXPECT_EQ(attachments, WindowText(GetDlgItem(composition.window, MAIL_ID_ATTACHMENTS)));

  MailProcess reply;
  HWND replyBody = OpenMail(&reply, GetParam(), "Re: Plans", kGreeting + block + kSignature, true);
  ASSERT_NE(nullptr, replyBody);
  ASSERT_TRUE(Activate(reply));
  const std::string plainReply = std::string(kGreeting) + kLetter + kSignature;
  Press(IDC_MAIN_DECRYPT, [&] {
    bool asked = true;
    HWND dialog = OperationDialog(DECRYPTION_DIALOG_CAPTION, &asked);
    HARNESS_CHECK(!asked); /* the personal password is held */
    if (dialog == nullptr) return;
    /* Found after the retry with the address between the brackets. */
    HARNESS_CHECK_EQ(std::string(kJane), ComboSelection(dialog));
    HARNESS_CHECK_EQ(std::string(kJanePassword), ControlText(dialog, IDC_ESTATUS_PASSWORD));
    HARNESS_CHECK(IsChecked(dialog, IDC_ESTATUS_RESOURCES));
    ClickButton(dialog, IDOK);
    ExpectBoxThenClosed(dialog, "");
  });
  EXPECT_EQ(plainReply, WindowText(replyBody));

  Press(IDC_MAIN_DECRYPT, [&] {
    HWND dialog = OperationDialog(DECRYPTION_DIALOG_CAPTION);
    if (dialog == nullptr) return;
    AddResources(dialog, (ContainerOf(plan) + " " + ContainerOf(budget)).c_str());
    HWND report = nullptr;
    std::vector<std::string> lines = RunAndReport(dialog, &report);
    if (report == nullptr) return;
    HARNESS_CHECK_EQ(
        (std::vector<std::string>{REPORT_VERSION_LINE, "", "Settings:", "File extentions:  None",
                                  "Subdirs: Skip", "PLAN.TXT decrypted ", "BUDGET.XLS decrypted ",
                                  "", "Total decrypted files: 2", "Total files: 2"}),
        lines);
    CloseReport(dialog, report);
  });
  ExpectActiveAgain(reply);
  EXPECT_EQ((std::set<std::string>{"BUDGET.XLS", "PLAN.TXT"}), FolderNames(folder.path));
  for (const auto &file : files)
    EXPECT_TRUE(TestFileContents(file.first) == file.second) << file.first;
  EXPECT_EQ(plainReply, WindowText(replyBody)) << "a text without a block stays";
}

INSTANTIATE_TEST_SUITE_P(BodyKinds, JourneyKindTest,
                         ::testing::Values(MAIL_BODY_RICHEDIT, MAIL_BODY_EDIT),
                         [](const ::testing::TestParamInfo<MailBodyKind> &info) {
                           return std::string(KindName(info.param));
                         });

/* A received block that does not decrypt: under a password typed over the
   stored one, or with a "!" in its body. The box says why, over the
   toolbar, and the text stays as it was. */
TEST_F(JourneyTest, ReceivedBlockThatDoesNotDecrypt) {
  const std::string block = Block(kLetter);
  std::string damaged = block;
  damaged[damaged.find("\r\n") + 2 + 5] = '!';
  struct {
    const char *name;
    std::string block;
    const char *typed; /* null: the stored password stays */
    const char *box;
  } cases[] = {
      {"wrong password typed", block, "not jane's secret", "Bad message Password!"},
      {"! in the block", damaged, nullptr, "Bad ASCII checksum!"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = kGreeting + c.block + kSignature;
    MailProcess received;
    HWND body = OpenMail(&received, MAIL_BODY_RICHEDIT, c.name, text, true);
    ASSERT_NE(nullptr, body);
    ASSERT_TRUE(Activate(received));
    Press(IDC_MAIN_DECRYPT, [&] {
      HWND dialog = OperationDialog(DECRYPTION_DIALOG_CAPTION);
      if (dialog == nullptr) return;
      if (c.typed != nullptr) SetControlText(dialog, IDC_ESTATUS_PASSWORD, c.typed);
      ClickButton(dialog, IDOK);
      ExpectBoxThenClosed(dialog, c.box);
    });
    EXPECT_TRUE(WindowText(body) == text) << "the text changed";
  }
}

/* The block goes where the user sees it go: over a selection in the
   middle of the letter alone, in either kind of body; a body that keeps
   fewer characters than the block has its letter back, and the user is
   told. */
TEST_F(JourneyTest, BlockReplacesWhatWasSelected) {
  const std::string before = "Dear Jane,\r\n\r\nplease keep this to yourself:\r\n";
  const std::string part = "the new code is 4711,\r\nthe old one stops on Friday.\r\n";
  const std::string after = "\r\nJohn\r\n";
  const std::string letter = before + part + after;
  struct {
    const char *name;
    MailBodyKind kind;
    bool selected;
    int limit;
    std::string box;
  } cases[] = {
      {"selection, RICHEDIT", MAIL_BODY_RICHEDIT, true, 0, ""},
      {"selection, EDIT", MAIL_BODY_EDIT, true, 0, ""},
      {"limit below the block", MAIL_BODY_RICHEDIT, false, (int)letter.size() + 10,
       ErrorText(MESSAGE_NOT_TAKEN)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MailProcess mail;
    HWND body = OpenMail(&mail, c.kind, c.name, letter, false, kJaneTo, "", c.limit);
    ASSERT_NE(nullptr, body);
    if (c.selected) SendMessageA(body, EM_SETSEL, before.size(), before.size() + part.size());
    ASSERT_TRUE(Activate(mail));
    Press(IDC_MAIN_ENCRYPT, [&] {
      HWND dialog = OperationDialog(ENCRYPTION_DIALOG_CAPTION);
      if (dialog == nullptr) return;
      HARNESS_CHECK(!IsChecked(dialog, IDC_ESTATUS_RESOURCES));
      ClickButton(dialog, IDOK);
      ExpectBoxThenClosed(dialog, c.box);
    });
    std::string now = WindowText(body);
    if (!c.box.empty()) {
      EXPECT_TRUE(now == letter) << "the letter is back";
      continue;
    }
    ASSERT_GT(now.size(), before.size() + after.size()) << now;
    EXPECT_EQ(before, now.substr(0, before.size()));
    EXPECT_EQ(after, now.substr(now.size() - after.size()));
    std::string block = now.substr(before.size(), now.size() - before.size() - after.size());
    EXPECT_EQ(0u, block.find(ARMOR_BEGIN_LINE "\r\n")) << block;
    uint16_t code = 0xFFFF;
    EXPECT_EQ(part, Decrypted(block, &code));
    EXPECT_EQ(MESSAGE_OK, code);
  }
}

/* The user brings up another message while the files of a run are being
   encrypted, and the watch timer captures it; the block still goes into
   the message of the press, and the other one keeps its text. */
TEST_F(JourneyTest, AnotherMessageActivatedDuringTheRun) {
  const std::string big = In("BIG.DAT");
  ASSERT_TRUE(WriteTestFile(big, MixedBytes(1 << 20, 3)));
  const std::string otherText = "Another message, not to be touched.\r\n";
  MailProcess first, other;
  HWND body = OpenMail(&first, MAIL_BODY_RICHEDIT, "First", kLetter, false, kJaneTo, big);
  HWND otherBody = OpenMail(&other, MAIL_BODY_EDIT, "Other", otherText, false);
  ASSERT_NE(nullptr, body);
  ASSERT_NE(nullptr, otherBody);
  ASSERT_TRUE(Activate(first));
  /* The run's own thread dispatches its messages, ticks among them, as
     the run's pumps do. */
  FileGate theFile(1, [&](HWND) {
    SetForegroundWindow(other.window);
    WaitUntil([&] { return capturedEdit == otherBody; }, kWait,
              "the other message captured during the run");
  });
  Press(IDC_MAIN_ENCRYPT, [&] {
    HWND dialog = OperationDialog(ENCRYPTION_DIALOG_CAPTION);
    if (dialog == nullptr) return;
    HWND report = nullptr;
    std::vector<std::string> lines = RunAndReport(dialog, &report);
    if (report == nullptr) return;
    HARNESS_CHECK(lines.size() > 5 && lines[5] == "BIG.DAT encrypted in BIG.DA-");
    CloseReport(dialog, report);
  });
  EXPECT_TRUE(theFile.Reached());
  EXPECT_EQ(otherText, WindowText(otherBody));
  uint16_t code = 0xFFFF;
  EXPECT_EQ(kLetter, Decrypted(WindowText(body), &code));
  EXPECT_EQ(MESSAGE_OK, code);
  ExpectActiveAgain(first);
}

/* Stop during a walk ends it: the file in progress says "user break", the
   later file is not begun, the totals follow and the dialog stays with
   "C&lose". A close during a walk ends the walk after the file in
   progress, and the dialog stays too. Either way the letter is encrypted
   after the files. */
TEST_F(JourneyTest, StopOrCloseDuringAWalk) {
  struct {
    const char *name;
    bool stop;
    int encrypted;
    int stopped;
  } cases[] = {{"Stop", true, 1, 1}, {"Close", false, 2, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string walked = In(c.name);
    const std::map<std::string, std::string> files = WriteMixedFiles(walked, 3, 4 << 20, 10);
    ASSERT_EQ(3u, files.size());
    MailProcess mail;
    HWND body = OpenMail(&mail, MAIL_BODY_RICHEDIT, c.name, kLetter, false, kJaneTo);
    ASSERT_NE(nullptr, body);
    ASSERT_TRUE(Activate(mail));
    FileGate secondFile(2);
    Press(IDC_MAIN_ENCRYPT, [&] {
      HWND dialog = OperationDialog(ENCRYPTION_DIALOG_CAPTION);
      if (dialog == nullptr) return;
      AddResources(dialog, PathIn(walked, "*.*").c_str());
      ClickButton(dialog, IDOK);
      if (!secondFile.Act(dialog, c.stop, c.stop ? 0 : 1)) return;
      HWND report = WaitForRunEnd(dialog, kRunWait);
      if (report == nullptr) return;
      std::vector<std::string> lines = ListBoxItems(report, IDC_REPORT_LIST);
      /* The walk's last file, stopped or done before the close took
         effect, then the totals. */
      // clang-format off
      std::vector<std::string> end = {
          "", "Total ecrypted files: " + std::to_string(c.encrypted),
          "Total files: " + std::to_string(c.encrypted + c.stopped)};
      // clang-format on
      HARNESS_CHECK(lines.size() > end.size() + 4);
      if (lines.size() <= end.size() + 4) return;
      HARNESS_CHECK_EQ(end, std::vector<std::string>(lines.end() - (long)end.size(), lines.end()));
      const std::string &last = lines[lines.size() - end.size() - 4];
      HARNESS_CHECK(last.find(c.stop ? " user break" : " encrypted in ") != std::string::npos);
      HARNESS_CHECK(IsWindowVisible(dialog));
      CloseReport(dialog, report);
    });
    int untouched = 0;
    for (const auto &file : files)
      if (TestFileContents(file.first) == file.second) untouched++;
    EXPECT_EQ(3 - c.encrypted, untouched);
    uint16_t code = 0xFFFF;
    EXPECT_EQ(kLetter, Decrypted(WindowText(body), &code));
    EXPECT_EQ(MESSAGE_OK, code);
  }
}

/* The message the user pressed Encrypt over is the one encrypted, with
   another one open: when the personal password question closes before the
   dialog shows and the system activates the other message meanwhile; when
   the desktop is active at the press (with nothing active Wine names it,
   and its children are every program's windows, the other message's
   above the letter). */
TEST_F(JourneyTest, TheLetterOfThePressIsEncrypted) {
  const std::string otherText = "Another message, not to be touched.\r\n";
  enum Meanwhile { QUESTION_CLOSES, DESKTOP_ACTIVE };
  for (Meanwhile meanwhile : {QUESTION_CLOSES, DESKTOP_ACTIVE}) {
    SCOPED_TRACE(meanwhile == QUESTION_CLOSES ? "question closes" : "desktop active");
    ForgetPersonalPassword();
    MailProcess letter, other;
    HWND body = OpenMail(&letter, MAIL_BODY_RICHEDIT, "Letter", kLetter, false, kJaneTo);
    ASSERT_NE(nullptr, body);
    ASSERT_TRUE(Activate(letter));
    HWND otherBody = OpenMail(&other, MAIL_BODY_RICHEDIT, "Other", otherText, true);
    ASSERT_NE(nullptr, otherBody);
    ASSERT_TRUE(Activate(letter));
    if (meanwhile == DESKTOP_ACTIVE) {
      SetWindowPos(other.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      SetForegroundWindow(GetDesktopWindow());
      ASSERT_TRUE(WaitUntil([] { return GetForegroundWindow() == GetDesktopWindow(); }, kWait,
                            "the desktop active"));
      uint32_t ticks = watchTickCount + 2;
      ASSERT_TRUE(WaitUntil([&] { return watchTickCount >= ticks; }, kWait, "a tick over it"));
    }
    std::unique_ptr<AsTheQuestionCloses> question;
    if (meanwhile == QUESTION_CLOSES) question.reset(new AsTheQuestionCloses(other.window));
    Press(IDC_MAIN_ENCRYPT, [&] {
      HWND dialog = OperationDialog(ENCRYPTION_DIALOG_CAPTION);
      if (dialog == nullptr) return;
      HARNESS_CHECK_EQ(std::string(kJanePassword), ControlText(dialog, IDC_ESTATUS_PASSWORD));
      WaitUntil([&] { return ControlText(dialog, IDC_ESTATUS_WINDOW_CAPTION) == "Letter"; }, kWait,
                "the letter's window shown as the captured one");
      ClickButton(dialog, IDOK);
      ExpectBoxThenClosed(dialog, "");
    });
    if (question) {
      EXPECT_TRUE(question->came);
    }
    EXPECT_EQ(otherText, WindowText(otherBody));
    uint16_t code = 0xFFFF;
    EXPECT_EQ(kLetter, Decrypted(WindowText(body), &code));
    EXPECT_EQ(MESSAGE_OK, code);
  }
}

}  // namespace
