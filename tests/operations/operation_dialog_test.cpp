/* operation_dialog_test.cpp -- the operation dialog ESTATUS over real mail windows, driven as a user would */
#include <gtest/gtest.h>
#include <windows.h>

#include <ctype.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "cipher/wipe.h"
#include "gui/gui_harness.h"
#include "gui/mail_process.h"
#include "gui/program_dialogs.h"
#include "mailclient/mail_client.h"
#include "operations/file_steps.h"
#include "operations/message_text.h"
#include "operations/operation_dialog.h"
#include "operations/run_state.h"
#include "passwords/password_file.h"
#include "passwords/password_lookup.h"
#include "resources/resource_ids.h"
#include "program/program.h"
#include "shell/shell.h"
#include "test_files.h"

namespace {

const DWORD kWait = 5000;
const char *const kEncryptionCaption = ENCRYPTION_DIALOG_CAPTION;
const char *const kDecryptionCaption = DECRYPTION_DIALOG_CAPTION;
const char *const kNoSelection = NO_COMBO_SELECTION;

/* The database: Jane's and Bob's records under two database passwords,
   and one whose address is longer than a correspondent can be. */
const char *const kJaneDatabasePassword = "dbpass7";
const char *const kJanePassword = "jane's secret";
const char *const kBobDatabasePassword = "other77";
const char *const kBobPassword = "bob's secret";
const std::string kLongAddress = std::string(140, 'l') + "@example.org";

const char *const kJaneTo = "Jane Doe <jane@example.org>";

PasswordRecord Record(const std::string &address, const char *messagePassword,
                      const char *databasePassword) {
  PasswordRecord record;
  /* MakePasswordRecord takes addresses as the settings dialog does; a
     file from elsewhere may hold longer ones, written here by hand. */
  int result = MakePasswordRecord(&record, "placeholder", "", messagePassword, databasePassword);
  EXPECT_EQ(RECORD_MADE, result) << RecordResultText(result);
  memset(record.toFrom, 0, sizeof record.toFrom);
  memcpy(record.toFrom, address.data(), address.size());
  return record;
}

bool Enabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) != 0;
}

/* On the driver thread: closes the dialog with a button or, for 0, as its
   close box does, and waits until it is gone. */
void CloseDialog(HWND dialog, int button, const char *file = __builtin_FILE(),
                 int line = __builtin_LINE()) {
  if (button != 0)
    ClickButton(dialog, button, file, line);
  else
    Ask(dialog, WM_SYSCOMMAND, SC_CLOSE, 0, file, line);
  WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the operation dialog to close", file, line);
}

/* On the driver thread: the user picks entry in the combo's list, which
   then closes up (the dialog looks the entry up, which may ask for the
   personal password: the notification is queued, not waited for). */
void PickCorrespondent(HWND dialog, const std::string &entry, const char *file = __builtin_FILE(),
                       int line = __builtin_LINE()) {
  HWND combo = GetDlgItem(dialog, IDC_ESTATUS_CORRESPONDENTS);
  LRESULT index = Ask(combo, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)entry.c_str(), file, line);
  if (index < 0) {
    HarnessFailure(file, line, "no combo entry " + Describe(entry));
    return;
  }
  Ask(combo, CB_SETCURSEL, (WPARAM)index, 0, file, line);
  SendNotifyMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_ESTATUS_CORRESPONDENTS, CBN_CLOSEUP),
                     (LPARAM)combo);
}

std::string SettingsValue(const char *section, const char *key) {
  char value[32];
  GetPrivateProfileStringA(section, key, "(none)", value, sizeof value, iniPath);
  return value;
}

class OperationDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterMailClasses());
    DeleteFileA(ProgramFolderFile("KOLVAR.INI").c_str());
    ASSERT_TRUE(StartUp(GetModuleHandleA(nullptr)));
    started = true;
    char path[SYSTEM_PATH_SIZE];
    ASSERT_TRUE(ProgramDatabasePath(programDir, path, sizeof path));
    database = path;
    PasswordRecord records[] = {
        Record("jane@example.org", kJanePassword, kJaneDatabasePassword),
        Record("bob@example.org", kBobPassword, kBobDatabasePassword),
        Record(kLongAddress, "long", kJaneDatabasePassword),
    };
    ASSERT_EQ(0, SavePasswordFile(database.c_str(), records, 3, nullptr));
    WipeSecret(records, sizeof records);
    ForgetPersonalPassword();
    WipeSecret(storedPassword, sizeof storedPassword);
    WipeSecret(correspondent, sizeof correspondent);
  }
  void TearDown() override {
    for (HWND window : mailWindows)
      if (IsWindow(window)) DestroyWindow(window);
    if (started) EndProgram();
    DeleteFileA(database.c_str());
    DeleteFileA(ProgramFolderFile("KOLVAR.INI").c_str());
  }

  /* The window becomes the active mail window: the watch timer has seen
     it and captured its message text. */
  HWND Activate(HWND window) {
    if (window == nullptr) return nullptr;
    mailWindows.push_back(window);
    SetForegroundWindow(window);
    HWND body = MailBodyControl(window);
    WaitUntil([&] { return watchedWindow == window && capturedEdit == body; }, kWait,
              "the mail window captured");
    return window;
  }
  HWND OpenComposition(const char *to, const char *attachments = "", const char *toLabel = "T&o:") {
    MailComposition form;
    form.caption = "Composition";
    form.toLabel = toLabel;
    form.to = to;
    form.attachments = attachments;
    form.body = "Dear Jane,\nthe plan is attached.\n";
    form.x = 20;
    form.y = 20;
    return Activate(CreateCompositionWindow(form));
  }
  HWND OpenReceived(const char *text) {
    MailReceived form;
    form.text = text;
    form.x = 20;
    form.y = 20;
    return Activate(CreateReceivedWindow(form));
  }

  /* Presses Encrypt (mode 1) or Decrypt (mode 2) on the toolbar while
     `user` acts from the driver thread; returns when the operation dialog
     has closed. */
  void Operate(int mode, std::function<void()> user) {
    DriverThread driver(user);
    int button = mode == 1 ? IDC_MAIN_ENCRYPT : IDC_MAIN_DECRYPT;
    SendMessageA(toolbar, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 (LPARAM)GetDlgItem(toolbar, button));
    driver.Join();
  }

  bool started = false;
  std::string database;
  std::vector<HWND> mailWindows;
};

}  // namespace

/* Encryption over a message of the mail client in its own process: the
   personal password is asked first, owned by the operation dialog; then
   the dialog shows the To field's correspondent (after the retry with the
   address alone) with its stored password, the attachments as resources
   in upper case, the mode's caption and icon, and the mail window's
   caption and text. */
TEST_F(OperationDialogTest, EncryptionSetUpReadsTheCompositionWindow) {
  MailProcess mail;
  ASSERT_TRUE(
      mail.Start("--caption \"Plans\" --to \"Jane Doe <jane@example.org>\" "
                 "--attach \"c:\\docs\\plan.txt; C:\\Docs\\Budget.xls\" --body \"See the plan.\"",
                 "Plans", MAIL_COMPOSITION_CLASS));
  SetForegroundWindow(mail.window);
  ASSERT_TRUE(WaitUntil([&] { return watchedWindow == mail.window && capturedEdit != nullptr; },
                        kWait, "the mail window captured"));
  std::string body = WindowText(GetDlgItem(mail.window, MAIL_ID_BODY));
  strcpy(runPassword, "an earlier run's");
  Operate(1, [&] {
    HWND askOwner = AnswerPersonalPassword(kJaneDatabasePassword);
    HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    HARNESS_CHECK_EQ(std::string(""), std::string(runPassword));
    HARNESS_CHECK_EQ(dialog, askOwner);
    HARNESS_CHECK_EQ(toolbar, GetWindow(dialog, GW_OWNER));
    HARNESS_CHECK(ModeIcon(dialog) != nullptr);
    HARNESS_CHECK(ProgramIconBits("ICON_3") == IconBits(ModeIcon(dialog)));
    HARNESS_CHECK_EQ(std::string("jane@example.org"), ComboSelection(dialog));
    HARNESS_CHECK_EQ(std::string(kJanePassword), ControlText(dialog, IDC_ESTATUS_PASSWORD));
    HARNESS_CHECK_EQ(GetDlgItem(dialog, IDC_ESTATUS_PASSWORD), FocusOf(dialog));
    std::vector<std::string> resources = {"C:\\DOCS\\BUDGET.XLS", "C:\\DOCS\\PLAN.TXT"};
    HARNESS_CHECK_EQ(resources, ListBoxItems(dialog, IDC_ESTATUS_RESOURCE_LIST));
    HARNESS_CHECK(IsChecked(dialog, IDC_ESTATUS_RESOURCES));
    HARNESS_CHECK(Enabled(dialog, IDC_ESTATUS_RESOURCE_LIST));
    WaitUntil(
        [&] {
          return ControlText(dialog, IDC_ESTATUS_WINDOW_CAPTION) == "Plans" &&
                 ControlText(dialog, IDC_ESTATUS_MESSAGE_TEXT) == body;
        },
        kWait, "the mail window's caption and text in the dialog");
    CloseDialog(dialog, IDCANCEL);
  });
  EXPECT_EQ("See the plan.", body);
  /* Cancel forgets what the lookup had. */
  EXPECT_STREQ("", personalPassword);
  EXPECT_STREQ("", storedPassword);
  EXPECT_STREQ("", correspondent);
  EXPECT_EQ(0, dialogOpening);
}

/* A click on the toolbar makes it the window of the last tick: the mail
   window is then the one whose text was captured. */
TEST_F(OperationDialogTest, ToolbarActiveLeadsToTheCapturedWindow) {
  HWND mail = OpenComposition(kJaneTo, "C:\\PLAN.TXT");
  ASSERT_NE(nullptr, mail);
  SetForegroundWindow(toolbar);
  ASSERT_TRUE(WaitUntil([] { return watchedWindow == toolbar; }, kWait, "the toolbar watched"));
  ASSERT_EQ(MailBodyControl(mail), capturedEdit);
  Operate(1, [&] {
    AnswerPersonalPassword(kJaneDatabasePassword);
    HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    HARNESS_CHECK_EQ(std::string("jane@example.org"), ComboSelection(dialog));
    HARNESS_CHECK_EQ(std::string(kJanePassword), ControlText(dialog, IDC_ESTATUS_PASSWORD));
    HARNESS_CHECK_EQ(std::vector<std::string>{"C:\\PLAN.TXT"},
                     ListBoxItems(dialog, IDC_ESTATUS_RESOURCE_LIST));
    CloseDialog(dialog, IDCANCEL);
  });
}

/* The Attachments field gives the resource list: every path, however long
   the field, in upper case, once; an empty field leaves " &Resources"
   unchecked and the list disabled (the buttons stay usable). */
TEST_F(OperationDialogTest, AttachmentsBecomeTheResourceList) {
  std::string manyPaths;
  std::vector<std::string> manyEntries;
  for (int i = 0; i < 12; i++) {
    std::string path = "c:\\folder of attachments\\file" + std::to_string(10 + i) + ".txt";
    for (char &c : path)
      if (c == ' ') c = '_';
    manyPaths += path + "; ";
    for (char &c : path) c = (char)toupper((unsigned char)c);
    manyEntries.push_back(path);
  }
  ASSERT_GT(manyPaths.size(), 255u);
  struct {
    std::string attachments;
    std::vector<std::string> entries;
    bool checked;
  } cases[] = {
      {"", {}, false},
      {manyPaths, manyEntries, true},
      /* Unique as whole paths, case ignored: the same path again adds
         nothing, the beginning of a listed one is a file of its own. */
      {"c:\\a\\note.txt;C:\\A\\NOTE.TXT c:\\a\\note.tx ;; c:\\a\\b.doc",
       {"C:\\A\\B.DOC", "C:\\A\\NOTE.TX", "C:\\A\\NOTE.TXT"},
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("attachments \"" + c.attachments + "\"");
    HWND mail = OpenComposition("", c.attachments.c_str());
    ASSERT_NE(nullptr, mail);
    Operate(1, [&] {
      HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
      if (dialog == nullptr) return;
      HARNESS_CHECK_EQ(c.entries, ListBoxItems(dialog, IDC_ESTATUS_RESOURCE_LIST));
      HARNESS_CHECK_EQ(c.checked, IsChecked(dialog, IDC_ESTATUS_RESOURCES));
      HARNESS_CHECK_EQ(c.checked, Enabled(dialog, IDC_ESTATUS_RESOURCE_LIST));
      HARNESS_CHECK(Enabled(dialog, IDC_ESTATUS_ADD_RESOURCE));
      HARNESS_CHECK(Enabled(dialog, IDC_ESTATUS_REMOVE));
      CloseDialog(dialog, IDCANCEL);
    });
    DestroyWindow(mail);
  }
}

/* Decryption over a received message: the sender line's correspondent,
   found by its address alone, with its stored password; " &Resources"
   checked over an empty list; the mode's caption and icon. */
TEST_F(OperationDialogTest, DecryptionSetUpReadsTheSenderLine) {
  ASSERT_NE(nullptr, OpenReceived(MAIL_SAMPLE_RECEIVED_TEXT));
  Operate(2, [&] {
    HWND askOwner = AnswerPersonalPassword(kJaneDatabasePassword);
    HWND dialog = WaitForWindow(kDecryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    HARNESS_CHECK_EQ(dialog, askOwner);
    HARNESS_CHECK(ModeIcon(dialog) != nullptr);
    HARNESS_CHECK(ProgramIconBits("ICON_2") == IconBits(ModeIcon(dialog)));
    HARNESS_CHECK_EQ(std::string("jane@example.org"), std::string(correspondent));
    HARNESS_CHECK_EQ(std::string("jane@example.org"), ComboSelection(dialog));
    HARNESS_CHECK_EQ(std::string(kJanePassword), ControlText(dialog, IDC_ESTATUS_PASSWORD));
    HARNESS_CHECK(IsChecked(dialog, IDC_ESTATUS_RESOURCES));
    HARNESS_CHECK(ListBoxItems(dialog, IDC_ESTATUS_RESOURCE_LIST).empty());
    HARNESS_CHECK_EQ(GetDlgItem(dialog, IDC_ESTATUS_PASSWORD), FocusOf(dialog));
    CloseDialog(dialog, IDCANCEL);
  });
}

/* A message without a correspondent, after one with a stored password
   (closed with the close box, which forgets nothing): the combo has no
   selection and the password field is empty. */
TEST_F(OperationDialogTest, NoPasswordIsLeftFromThePreviousMessage) {
  struct {
    const char *what;
    int mode;
    bool composition;
    const char *to;
    const char *toLabel;
    const char *received;
  } cases[] = {
      {"empty To field", 1, true, "", "T&o:", nullptr},
      {"no To field", 1, true, kJaneTo, "To:", nullptr},
      {"no sender line", 2, false, nullptr, nullptr, "Subject: news\r\n\r\nHello\r\n"},
  };
  bool first = true;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    HWND previous = OpenComposition(kJaneTo);
    ASSERT_NE(nullptr, previous);
    Operate(1, [&] {
      if (first) AnswerPersonalPassword(kJaneDatabasePassword);
      HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
      if (dialog == nullptr) return;
      HARNESS_CHECK_EQ(std::string(kJanePassword), ControlText(dialog, IDC_ESTATUS_PASSWORD));
      CloseDialog(dialog, 0);
    });
    first = false;
    ASSERT_STREQ(kJanePassword, storedPassword) << "the close box keeps the lookup's result";
    DestroyWindow(previous);

    HWND mail = c.composition ? OpenComposition(c.to, "", c.toLabel) : OpenReceived(c.received);
    ASSERT_NE(nullptr, mail);
    Operate(c.mode, [&] {
      HWND dialog =
          WaitForWindow(c.mode == 1 ? kEncryptionCaption : kDecryptionCaption, "#32770", kWait);
      if (dialog == nullptr) return;
      HARNESS_CHECK_EQ(std::string(kNoSelection), ComboSelection(dialog));
      HARNESS_CHECK_EQ(std::string(""), ControlText(dialog, IDC_ESTATUS_PASSWORD));
      CloseDialog(dialog, 0);
    });
    DestroyWindow(mail);
  }
}

/* The personal password is asked by the first opening; the next opening
   uses it without asking; Cancel forgets it, so the one after asks
   again. Each shows the stored password. */
TEST_F(OperationDialogTest, PersonalPasswordIsAskedOnceUntilCancel) {
  ASSERT_NE(nullptr, OpenComposition(kJaneTo));
  struct {
    bool asked;
    int closeWith;
  } openings[] = {{true, 0}, {false, IDCANCEL}, {true, IDCANCEL}};
  int number = 0;
  for (const auto &opening : openings) {
    SCOPED_TRACE("opening " + std::to_string(++number));
    Operate(1, [&] {
      bool asked = false;
      HWND dialog = FirstDialog(kEncryptionCaption, &asked);
      HARNESS_CHECK_EQ(opening.asked, asked);
      if (asked) {
        AnswerPersonalPassword(kJaneDatabasePassword);
        dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
      }
      if (dialog == nullptr) return;
      HARNESS_CHECK_EQ(std::string(kJanePassword), ControlText(dialog, IDC_ESTATUS_PASSWORD));
      CloseDialog(dialog, opening.closeWith);
    });
  }
}

/* A press that comes before the next tick after a dialog of ours closed:
   the tick last saw that dialog, which is gone (or another of ours); the
   press still reads the To field of the mail window whose text was
   captured. */
TEST_F(OperationDialogTest, APressRightAfterADialogClosedReadsTheMailWindow) {
  HWND mail = OpenComposition(kJaneTo);
  ASSERT_NE(nullptr, mail);
  /* Nothing pumps messages between the assignment and the press below, so
     no tick comes in between. */
  HWND gone =
      CreateWindowA("STATIC", "gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, gone);
  DestroyWindow(gone);
  for (HWND last : {gone, toolbar}) {
    SCOPED_TRACE(last == toolbar ? "the toolbar seen last" : "a closed window seen last");
    ForgetPersonalPassword();
    watchedWindow = last;
    Operate(1, [&] {
      bool asked = false;
      HWND dialog = FirstDialog(kEncryptionCaption, &asked);
      HARNESS_CHECK_EQ(true, asked);
      if (asked) dialog = AnswerPersonalPassword(kJaneDatabasePassword);
      if (dialog == nullptr) return;
      HARNESS_CHECK_EQ(std::string(kJanePassword), ControlText(dialog, IDC_ESTATUS_PASSWORD));
      CloseDialog(dialog, IDCANCEL);
    });
  }
}

/* A correspondent picked in the combo is looked up: its stored password
   fills the field; one whose password cannot be had (the personal
   password refused, or an address too long to be a correspondent) clears
   the selection and the field. */
TEST_F(OperationDialogTest, PickedCorrespondentIsLookedUp) {
  ASSERT_NE(nullptr, OpenComposition(""));
  struct {
    std::string entry;
    const char *answer; /* "-": not asked; null: Cancel */
    const char *selection;
    const char *password;
  } steps[] = {
      {"jane@example.org", kJaneDatabasePassword, "jane@example.org", kJanePassword},
      /* The held personal password does not open Bob's record. */
      {"bob@example.org", nullptr, kNoSelection, ""},
      {"bob@example.org", kBobDatabasePassword, "bob@example.org", kBobPassword},
      {kLongAddress, "-", kNoSelection, ""},
      {"bob@example.org", "-", "bob@example.org", kBobPassword},
  };
  Operate(1, [&] {
    HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    HARNESS_CHECK_EQ(std::string(kNoSelection), ComboSelection(dialog));
    int number = 0;
    for (const auto &step : steps) {
      std::string what = "pick " + std::to_string(++number) + ": " + step.entry.substr(0, 20) +
                         " shows its result";
      PickCorrespondent(dialog, step.entry);
      if (step.answer == nullptr || strcmp(step.answer, "-") != 0)
        AnswerPersonalPassword(step.answer);
      /* The pick itself selects the entry, so the cleared selection is the
         dialog's work; an unexpected question blocks and times out. */
      WaitUntil(
          [&] {
            return ComboSelection(dialog) == step.selection &&
                   ControlText(dialog, IDC_ESTATUS_PASSWORD) == step.password;
          },
          kWait, what.c_str());
    }
    CloseDialog(dialog, IDCANCEL);
  });
}

/* "Captured &text" is written on OK and shown so by the next opening, the
   text field greyed with it. OK runs: without resources the run closes
   the dialog by itself. */
TEST_F(OperationDialogTest, CapturedTextBoxIsKeptByOk) {
  ASSERT_NE(nullptr, OpenComposition(""));
  struct {
    bool shown;
    bool set;
  } openings[] = {{true, false}, {false, true}, {true, false}};
  int number = 0;
  for (const auto &opening : openings) {
    SCOPED_TRACE("opening " + std::to_string(++number));
    Operate(1, [&] {
      HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
      if (dialog == nullptr) return;
      HARNESS_CHECK_EQ(opening.shown, IsChecked(dialog, IDC_ESTATUS_CAPTURED_TEXT));
      HARNESS_CHECK_EQ(opening.shown, Enabled(dialog, IDC_ESTATUS_MESSAGE_TEXT));
      SetCheck(dialog, IDC_ESTATUS_CAPTURED_TEXT, opening.set);
      SetControlText(dialog, IDC_ESTATUS_PASSWORD, "a password");
      ClickButton(dialog, IDOK);
      std::string expected = opening.set ? "1" : "0";
      WaitUntil([&] { return SettingsValue("Checks", "Text") == expected; }, kWait,
                "the box's state in the settings file");
      WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the dialog closed by its run");
    });
  }
}

/* OK with an empty password: an encryption is refused with a box owned
   by the dialog, which stays open and runs nothing (the settings file is
   not even written); a decryption runs as with any password, and without
   resources closes the dialog by itself. */
TEST_F(OperationDialogTest, EmptyPasswordIsRefusedForEncryptionOnly) {
  ASSERT_NE(nullptr, OpenComposition(""));
  Operate(1, [&] {
    HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    HARNESS_CHECK_EQ(std::string(""), ControlText(dialog, IDC_ESTATUS_PASSWORD));
    ClickButton(dialog, IDOK);
    HWND box = WaitForWindow(MESSAGE_ERROR_CAPTION, "#32770", kWait);
    if (box == nullptr) return;
    MessageBoxSeen seen = DescribeMessageBox(box);
    HARNESS_CHECK(seen.text.find("password") != std::string::npos);
    HARNESS_CHECK_EQ(dialog, seen.owner);
    HARNESS_CHECK(seen.stopIcon);
    HARNESS_CHECK_EQ(1, seen.buttons);
    ClickButton(box, IDOK);
    WaitUntil([&] { return !IsWindow(box); }, kWait, "the box closed");
    /* Handled after the box's close: the dialog answers, as it is. */
    WindowText(dialog);
    HARNESS_CHECK(IsWindowVisible(dialog));
    HARNESS_CHECK(IsWindowVisible(GetDlgItem(dialog, IDOK)));
    HARNESS_CHECK_EQ(0, (int)runInProgress);
    HARNESS_CHECK_EQ(std::string("(none)"), SettingsValue("Checks", "Text"));
    HARNESS_CHECK_EQ(GetDlgItem(dialog, IDC_ESTATUS_PASSWORD), FocusOf(dialog));
    CloseDialog(dialog, IDCANCEL);
  });
  Operate(2, [&] {
    HWND dialog = WaitForWindow(kDecryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    HARNESS_CHECK_EQ(std::string(""), ControlText(dialog, IDC_ESTATUS_PASSWORD));
    ClickButton(dialog, IDOK);
    WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the dialog closed by its run");
    HARNESS_CHECK(FindTopLevelWindow(MESSAGE_ERROR_CAPTION, "#32770") == nullptr);
  });
}

/* The buttons beside the list: " &Resources" greys and restores the list
   and its two buttons, "R&emove" deletes the selected entries, "Captured
   &text" greys and restores the text field, "Sett&ings" opens the
   settings of the dialog's mode. The password field takes the 31
   characters of a run's password, however narrow it is. */
TEST_F(OperationDialogTest, ControlsOfTheDialog) {
  ASSERT_NE(nullptr, OpenComposition("", "C:\\A.TXT C:\\B.TXT C:\\C.TXT C:\\D.TXT"));
  Operate(1, [&] {
    HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    const int listControls[] = {IDC_ESTATUS_RESOURCE_LIST, IDC_ESTATUS_ADD_RESOURCE,
                                IDC_ESTATUS_REMOVE};
    for (bool checked : {false, true}) {
      SetCheck(dialog, IDC_ESTATUS_RESOURCES, checked);
      for (int id : listControls) HARNESS_CHECK_EQ(checked, Enabled(dialog, id));
    }
    for (bool checked : {false, true}) {
      SetCheck(dialog, IDC_ESTATUS_CAPTURED_TEXT, checked);
      HARNESS_CHECK_EQ(checked, Enabled(dialog, IDC_ESTATUS_MESSAGE_TEXT));
    }

    HWND list = GetDlgItem(dialog, IDC_ESTATUS_RESOURCE_LIST);
    Ask(list, LB_SETSEL, TRUE, 0);
    Ask(list, LB_SETSEL, TRUE, 2);
    Ask(list, LB_SETSEL, TRUE, 3);
    ClickButton(dialog, IDC_ESTATUS_REMOVE);
    std::vector<std::string> left = {"C:\\B.TXT"};
    WaitUntil([&] { return ListBoxItems(dialog, IDC_ESTATUS_RESOURCE_LIST) == left; }, kWait,
              "the selected entries removed");
    ClickButton(dialog, IDC_ESTATUS_REMOVE);
    HARNESS_CHECK_EQ(left, ListBoxItems(dialog, IDC_ESTATUS_RESOURCE_LIST));

    std::string typed = "0123456789abcdefghijklmnopqrstuvwxyz";
    SetControlText(dialog, IDC_ESTATUS_PASSWORD, "");
    TypeText(dialog, IDC_ESTATUS_PASSWORD, typed.c_str());
    HARNESS_CHECK_EQ(typed.substr(0, RUN_PASSWORD_FIELD_MAX),
                     ControlText(dialog, IDC_ESTATUS_PASSWORD));

    ClickButton(dialog, IDC_ESTATUS_SETTINGS);
    HWND settings = WaitForWindow("Encryption Settings", "#32770", kWait);
    if (settings != nullptr) {
      HARNESS_CHECK_EQ(dialog, GetWindow(settings, GW_OWNER));
      ClickButton(settings, IDCANCEL);
      WaitUntil([&] { return !IsWindow(settings); }, kWait, "the settings to close");
    }
    CloseDialog(dialog, IDCANCEL);
  });
  Operate(2, [&] {
    HWND dialog = WaitForWindow(kDecryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    ClickButton(dialog, IDC_ESTATUS_SETTINGS);
    HWND settings = WaitForWindow("Decryption Settings", "#32770", kWait);
    if (settings != nullptr) {
      ClickButton(settings, IDCANCEL);
      WaitUntil([&] { return !IsWindow(settings); }, kWait, "the settings to close");
    }
    CloseDialog(dialog, IDCANCEL);
  });
}

/* The caption of the captured window and its text follow the mail window
   while the dialog is open; the text field keeps its text while it has
   the focus, so the user can scroll and select in it. */
TEST_F(OperationDialogTest, CapturedWindowIsShownLive) {
  HWND mail = OpenComposition("");
  ASSERT_NE(nullptr, mail);
  HWND body = MailBodyControl(mail);
  std::string before = WindowText(body);
  Operate(1, [&] {
    HWND dialog = WaitForWindow(kEncryptionCaption, "#32770", kWait);
    if (dialog == nullptr) return;
    auto shows = [&](const char *caption, const std::string &text) {
      return ControlText(dialog, IDC_ESTATUS_WINDOW_CAPTION) == caption &&
             ControlText(dialog, IDC_ESTATUS_MESSAGE_TEXT) == text;
    };
    WaitUntil([&] { return shows("Composition", before); }, kWait, "the mail window shown");
    FocusControl(dialog, IDC_ESTATUS_MESSAGE_TEXT);
    Ask(mail, WM_SETTEXT, 0, (LPARAM) "Changed");
    Ask(body, WM_SETTEXT, 0, (LPARAM) "Other text");
    /* One tick writes the caption, then decides on the text. */
    WaitUntil([&] { return shows("Changed", before); }, kWait,
              "the new caption beside the kept text");
    FocusControl(dialog, IDC_ESTATUS_PASSWORD);
    WaitUntil([&] { return shows("Changed", "Other text"); }, kWait, "the new text");
    CloseDialog(dialog, IDCANCEL);
  });
}

/* The dialog's objects are released once: after the first close its
   thin font, icon and timer are gone, and a second close deletes nothing
   more: neither the font the field then has nor one made in between. During a walk a close only raises walkAbort. The template is
   made here modeless, so both closes reach the procedure in turn. */
TEST_F(OperationDialogTest, CloseReleasesTheDialogObjectsOnce) {
  capturedEdit = nullptr;
  operationMode = 2;
  HWND dialog =
      CreateDialogParamA(GetModuleHandleA(nullptr), "ESTATUS", nullptr, OperationDialogProc, 0);
  ASSERT_NE(nullptr, dialog);
  ShowWindow(dialog, SW_SHOW);
  HFONT thin = (HFONT)SendDlgItemMessageA(dialog, IDC_ESTATUS_MESSAGE_TEXT, WM_GETFONT, 0, 0);
  LOGFONTA font = {};
  ASSERT_NE(0, GetObjectA(thin, sizeof font, &font));
  EXPECT_EQ(100, font.lfWeight);
  HICON icon = (HICON)SendDlgItemMessageA(dialog, IDC_ESTATUS_ICON, STM_GETICON, 0, 0);
  EXPECT_FALSE(IconBits(icon).empty());

  walkAbort = 0;
  walkInProgress = 1;
  SendMessageA(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(1, walkAbort);
  EXPECT_TRUE(IsWindowVisible(dialog)) << "a close during a walk leaves the dialog open";
  EXPECT_NE(0, GetObjectA(thin, sizeof font, &font));
  walkInProgress = 0;

  SendMessageA(dialog, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_EQ(0, GetObjectA(thin, sizeof font, &font)) << "the thin font must be deleted";
  EXPECT_TRUE(IconBits(icon).empty()) << "the mode icon must be destroyed";
  EXPECT_FALSE(KillTimer(dialog, REFRESH_TIMER_ID)) << "the refresh timer must be stopped";
  /* The field is given the dialog's font back, which must outlive every
     close: the dialog's to delete, not ours. */
  HFONT dialogFont = (HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0);
  EXPECT_EQ(dialogFont,
            (HFONT)SendDlgItemMessageA(dialog, IDC_ESTATUS_MESSAGE_TEXT, WM_GETFONT, 0, 0));

  LOGFONTA made = {};
  made.lfHeight = -11;
  strcpy(made.lfFaceName, "Arial");
  HFONT later = CreateFontIndirectA(&made);
  ASSERT_NE(nullptr, later);
  SendMessageA(dialog, WM_CLOSE, 0, 0);
  EXPECT_NE(0, GetObjectA(later, sizeof font, &font)) << "a second close deleted a font";
  EXPECT_NE(0, GetObjectA(dialogFont, sizeof font, &font)) << "a second close deleted a font";
  DeleteObject(later);
  DestroyWindow(dialog);
  ResetRunState();
}
