/* password_dialogs_test.cpp -- Setup's database dialogs and the stored-password lookup, driven as a user would */
#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "gui/gui_harness.h"
#include "passwords/owner_dialog.h"
#include "passwords/password_file.h"
#include "passwords/password_lookup.h"
#include "passwords/password_settings.h"
#include "resources/resource_ids.h"
#include "program/program.h"
#include "shell/shell.h"
#include "test_files.h"

namespace {

const DWORD kWait = 5000;
const char *const kAccessCaption = "Kolvar database access";
const char *const kSettingsCaption = "Kolvar password settings";
const char *const kChangeCaption = "Change database password access";
const char *const kOwnerCaption = "Access to stored passwords";
const char *const kInfoCaption = "KOLVAR info";

std::string RecordBytes(const char *address, const char *remark, const char *messagePassword,
                        const char *password) {
  PasswordRecord record;
  int result = MakePasswordRecord(&record, address, remark, messagePassword, password);
  EXPECT_EQ(RECORD_MADE, result) << RecordResultText(result);
  return std::string((const char *)&record, sizeof record);
}

/* Record i of a database's bytes. */
PasswordRecord RecordAt(const std::string &bytes, size_t i) {
  PasswordRecord record;
  memset(&record, 0, sizeof record);
  if ((i + 1) * sizeof record <= bytes.size())
    memcpy(&record, bytes.data() + i * sizeof record, sizeof record);
  return record;
}

/* "remark|message password" of a record opened under password, or
   "(unreadable)". */
std::string Opened(const PasswordRecord &record, const char *password) {
  char remark[REMARK_TEXT_SIZE];
  char messagePassword[MESSAGE_PASSWORD_TEXT_SIZE];
  if (!OpenPasswordRecord(&record, password, remark, messagePassword)) return "(unreadable)";
  return std::string(remark) + "|" + messagePassword;
}

/* The To/From of a record, bounded by its field. */
std::string Address(const PasswordRecord &record) {
  return std::string(record.toFrom, FieldLength(record.toFrom, sizeof record.toFrom));
}

HWND List(HWND settings) {
  return GetDlgItem(settings, IDC_SETTINGS_LIST);
}

int ItemCount(HWND settings) {
  return (int)SendMessageA(List(settings), LB_GETCOUNT, 0, 0);
}

/* The record behind item i of the open settings list (this process's
   memory), or a zeroed one. */
PasswordRecord ListRecord(HWND settings, int i) {
  PasswordRecord record;
  memset(&record, 0, sizeof record);
  LRESULT data = SendMessageA(List(settings), LB_GETITEMDATA, (WPARAM)i, 0);
  if (data != 0 && data != LB_ERR) memcpy(&record, (const void *)data, sizeof record);
  return record;
}

/* The texts of the static controls of a window (a message box's text
   among them), joined by "|". */
std::string StaticTexts(HWND window) {
  std::string texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM context) -> BOOL {
        std::string *all = (std::string *)context;
        if (ClassNameOf(child) == "Static") {
          std::string text = WindowText(child);
          if (!text.empty()) *all += (all->empty() ? "" : "|") + text;
        }
        return TRUE;
      },
      (LPARAM)&texts);
  return texts;
}

/* The icon a message box shows; 0 for none. */
HICON BoxIcon(HWND box) {
  HICON icon = nullptr;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr && icon == nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    if (ClassNameOf(child) == "Static" &&
        (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
  return icon;
}

/* Waits for the box "KOLVAR info" over owner, returns its text and
   presses its OK. */
std::string AnswerInfoBox(HWND owner, HICON *icon = nullptr, const char *file = __builtin_FILE(),
                          int line = __builtin_LINE()) {
  HWND box = WaitForWindow(kInfoCaption, "#32770", kWait, WAIT_THIS_PROCESS, file, line);
  if (box == nullptr) return "(no box)";
  if (GetWindow(box, GW_OWNER) != owner)
    HarnessFailure(file, line, "the box is not owned by the dialog it speaks for");
  std::string text = StaticTexts(box);
  if (icon != nullptr) *icon = BoxIcon(box);
  ClickButton(box, IDOK, file, line);
  WaitUntil([&] { return !IsWindow(box); }, kWait, "the box to close", file, line);
  return text;
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

/* A double click on item i of the list: the first click selects it, the
   second makes the list notify its dialog. The mouse messages themselves
   would race the real pointer, which Wine reports to a list that has
   captured the mouse. */
void DoubleClickItem(HWND settings, int i) {
  HWND list = List(settings);
  RECT item;
  SendMessageA(list, LB_GETITEMRECT, (WPARAM)i, (LPARAM)&item);
  SendMessageA(list, LB_SETCURSEL, (WPARAM)i, 0);
  DWORD_PTR result;
  SendMessageTimeoutA(list, WM_LBUTTONDBLCLK, MK_LBUTTON,
                      MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2),
                      SMTO_NORMAL, HARNESS_SEND_TIMEOUT_MS, &result);
}

/* Width of text in the list's font. */
int TextWidth(HWND list, const std::string &text) {
  HDC dc = GetDC(list);
  HGDIOBJ oldFont = SelectObject(dc, (HFONT)SendMessageA(list, WM_GETFONT, 0, 0));
  SIZE size = {0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), (int)text.size(), &size);
  SelectObject(dc, oldFont);
  ReleaseDC(list, dc);
  return size.cx;
}

/* Where the Remark column of the list starts: 28 widths of "m" in. */
int RemarkColumnOffset(HWND settings) {
  return 28 * TextWidth(List(settings), "m");
}

/* Pixels of item i as drawn on the screen, from x offset `from` to `to`
   (from the item's left edge; -1: its right edge) between the item's top
   and the line along its bottom: those in COLOR_GRAYTEXT, and those in the
   colour of ordinary text. */
struct ColumnColours {
  int grey = 0;
  int text = 0;
};
ColumnColours ItemColours(HWND settings, int i, int from, int to) {
  HWND list = List(settings);
  RECT item;
  ColumnColours counts;
  if (SendMessageA(list, LB_GETITEMRECT, (WPARAM)i, (LPARAM)&item) == LB_ERR) return counts;
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT), text = GetSysColor(COLOR_WINDOWTEXT);
  HDC dc = GetDC(list);
  int right = to < 0 ? item.right : item.left + to;
  for (int y = item.top + 1; y < item.bottom - 1; y++)
    for (int x = item.left + from; x < right; x++) {
      COLORREF pixel = GetPixel(dc, x, y);
      counts.grey += pixel == grey;
      counts.text += pixel == text;
    }
  ReleaseDC(list, dc);
  return counts;
}

ColumnColours RemarkColumn(HWND settings, int i) {
  return ItemColours(settings, i, RemarkColumnOffset(settings), -1);
}

/* Waits until item i shows its remark in ordinary text or "Access denied"
   in grey, whichever comes; the counts as then drawn. */
ColumnColours DrawnRemarkColumn(HWND settings, int i, const char *file = __builtin_FILE(),
                                int line = __builtin_LINE()) {
  ColumnColours counts;
  WaitUntil(
      [&] {
        counts = RemarkColumn(settings, i);
        return counts.grey > 0 || counts.text > 0;
      },
      kWait, "the item's remark to be drawn", file, line);
  return counts;
}

class PasswordDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path.empty());
    ASSERT_TRUE(StartUp(GetModuleHandleA(nullptr)));
    started = true;
    /* The program folder's database is the test program's: none before,
       none after. The current folder is the test's own, so the settings
       dialog's search there finds only what a test puts there. */
    programDatabase = std::string(programDir) + PASSWORD_FILE_NAME;
    DeleteFileA(programDatabase.c_str());
    here.reset(new CurrentFolderFor(folder.path));
    ASSERT_TRUE(here->changed) << folder.path;
    localDatabase = PathIn(folder.path, PASSWORD_FILE_NAME);
    memset(databasePassword, 0, sizeof databasePassword);
    ForgetPersonalPassword();
  }
  void TearDown() override {
    here.reset();
    if (started) {
      if (toolbar != nullptr && IsWindow(toolbar)) SendMessageA(toolbar, WM_CLOSE, 0, 0);
      RunMessageLoop();
      ShutDown(GetModuleHandleA(nullptr));
    }
    DeleteFileA(programDatabase.c_str());
  }

  /* Presses the toolbar's Setup while `user` acts from the driver thread;
     returns when Setup's dialogs are closed. */
  void RunSetup(std::function<void()> user) {
    DriverThread driver(user);
    SendMessageA(toolbar, WM_COMMAND, MAKEWPARAM(IDC_MAIN_SETUP, BN_CLICKED),
                 (LPARAM)GetDlgItem(toolbar, IDC_MAIN_SETUP));
    driver.Join();
  }

  /* On the driver thread: types password into "Kolvar database access",
     presses "&Ok" and returns the settings dialog (0 if it did not come). */
  static HWND EnterDatabase(const char *password, const char *file = __builtin_FILE(),
                            int line = __builtin_LINE()) {
    HWND access = WaitForWindow(kAccessCaption, "#32770", kWait, WAIT_THIS_PROCESS, file, line);
    if (access == nullptr) return nullptr;
    TypeText(access, IDC_DBA_PASSWORD, password, file, line);
    ClickButton(access, IDOK, file, line);
    return WaitForWindow(kSettingsCaption, "#32770", kWait, WAIT_THIS_PROCESS, file, line);
  }

  /* On the driver thread: fills the three edits by typing and presses
     "&Add"; true when the list then has one item more. */
  static bool AddByTyping(HWND settings, const char *address, const char *messagePassword,
                          const char *remark, const char *file = __builtin_FILE(),
                          int line = __builtin_LINE()) {
    int before = ItemCount(settings);
    TypeText(settings, IDC_SETTINGS_TO_FROM, address, file, line);
    TypeText(settings, IDC_SETTINGS_PASSWORD, messagePassword, file, line);
    TypeText(settings, IDC_SETTINGS_REMARK, remark, file, line);
    ClickButton(settings, IDC_SETTINGS_ADD, file, line);
    return WaitUntil([&] { return ItemCount(settings) == before + 1; }, kWait,
                     "the record to be added", file, line);
  }

  /* On the driver thread: presses a button that closes the dialog and
     waits until it is gone. */
  static bool CloseWith(HWND dialog, int id, const char *file = __builtin_FILE(),
                        int line = __builtin_LINE()) {
    ClickButton(dialog, id, file, line);
    return WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the dialog to close", file, line);
  }

  TestFolder folder;
  std::unique_ptr<CurrentFolderFor> here;
  std::string programDatabase;
  std::string localDatabase;
  bool started = false;
};

}  // namespace

/* Two correspondents typed in and saved: the file has their two records,
   the addresses in lower case in the clear with zeros behind them, the
   other fields under the database password; an empty remark and message
   password are kept as a blank. The access dialog takes 7 characters. */
TEST_F(PasswordDialogsTest, AddedCorrespondentsAreSavedUnderTheDatabasePassword) {
  RunSetup([&] {
    HWND access = WaitForWindow(kAccessCaption, "#32770", kWait);
    if (access == nullptr) return;
    HARNESS_CHECK(GetWindow(access, GW_OWNER) == toolbar);
    HARNESS_CHECK(FocusOf(access) == GetDlgItem(access, IDC_DBA_PASSWORD));
    TypeText(access, IDC_DBA_PASSWORD, "Secret99");
    HARNESS_CHECK_EQ(std::string("Secret9"), ControlText(access, IDC_DBA_PASSWORD));
    ClickButton(access, IDOK);
    HWND settings = WaitForWindow(kSettingsCaption, "#32770", kWait);
    if (settings == nullptr) return;
    HARNESS_CHECK(GetWindow(settings, GW_OWNER) == toolbar);
    HARNESS_CHECK_EQ(0, ItemCount(settings));

    HARNESS_CHECK(AddByTyping(settings, "Jane Doe <Jane@Example.ORG>", "Tulip", "Met in Rome"));
    for (int id : {IDC_SETTINGS_TO_FROM, IDC_SETTINGS_PASSWORD, IDC_SETTINGS_REMARK})
      HARNESS_CHECK_EQ(std::string(), ControlText(settings, id));
    HARNESS_CHECK_EQ(0, (int)SendMessageA(List(settings), LB_GETCURSEL, 0, 0));
    HARNESS_CHECK(AddByTyping(settings, "bob@example.NET", "", ""));
    HARNESS_CHECK_EQ(1, (int)SendMessageA(List(settings), LB_GETCURSEL, 0, 0));
    /* The remark is readable: shown in ordinary text, nothing in grey. */
    HARNESS_CHECK_EQ(0, DrawnRemarkColumn(settings, 0).grey);
    /* The load had nothing to say. */
    HARNESS_CHECK(FindTopLevelWindow(kInfoCaption, "#32770") == nullptr);
    CloseWith(settings, IDOK);
  });
  EXPECT_STREQ("Secret9", databasePassword);
  EXPECT_FALSE(TestPathExists(localDatabase));
  const std::string bytes = TestFileContents(programDatabase);
  ASSERT_EQ(886u, bytes.size());
  struct {
    const char *address;
    const char *opened;
    // clang-format off
  } expected[] = {{"jane doe <jane@example.org>", "Met in Rome|Tulip"},
                  {"bob@example.net", " | "}};
  // clang-format on
  for (size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(expected[i].address);
    PasswordRecord record = RecordAt(bytes, i);
    size_t length = strlen(expected[i].address);
    EXPECT_EQ(std::string(expected[i].address), std::string(record.toFrom, length));
    EXPECT_EQ(std::string(RECORD_TO_FROM_SIZE - length, '\0'),
              std::string(record.toFrom + length, RECORD_TO_FROM_SIZE - length));
    EXPECT_EQ(expected[i].opened, Opened(record, "Secret9"));
    EXPECT_EQ("(unreadable)", Opened(record, "Secret"));
  }
}

/* Enter in an edit adds the record and leaves the dialog open with
   nothing saved; the OK button saves and closes. */
TEST_F(PasswordDialogsTest, EnterInAnEditAddsAndTheOkButtonSaves) {
  RunSetup([&] {
    HWND settings = EnterDatabase("pw");
    if (settings == nullptr) return;
    TypeText(settings, IDC_SETTINGS_TO_FROM, "ann@example.org");
    TypeText(settings, IDC_SETTINGS_PASSWORD, "rose");
    for (int id : {IDC_SETTINGS_REMARK, IDC_SETTINGS_TO_FROM}) {
      SCOPED_TRACE(id);
      int before = ItemCount(settings);
      FocusControl(settings, id);
      HWND edit = GetDlgItem(settings, id);
      HARNESS_CHECK(FocusOf(settings) == edit);
      if (id == IDC_SETTINGS_TO_FROM) TypeText(settings, id, "cy@example.org");
      PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
      PostMessageA(edit, WM_KEYUP, VK_RETURN, 0xC01C0001);
      HARNESS_CHECK(WaitUntil([&] { return ItemCount(settings) == before + 1; }, kWait,
                              "Enter to add a record"));
      HARNESS_CHECK(IsWindowVisible(settings));
      HARNESS_CHECK_EQ(std::string(""), TestFileContents(programDatabase));
    }
    CloseWith(settings, IDOK);
  });
  const std::string bytes = TestFileContents(programDatabase);
  ASSERT_EQ(886u, bytes.size());
  EXPECT_EQ("ann@example.org", Address(RecordAt(bytes, 0)));
  EXPECT_EQ(" |rose", Opened(RecordAt(bytes, 0), "pw"));
  EXPECT_EQ("cy@example.org", Address(RecordAt(bytes, 1)));
  EXPECT_EQ(" | ", Opened(RecordAt(bytes, 1), "pw"));
}

/* Each edit takes exactly as many typed characters as its field holds,
   however narrow it is; texts of those lengths are the longest stored. */
TEST_F(PasswordDialogsTest, EditsTakeTheLongestTextsTheFieldsHold) {
  const std::string address(ADDRESS_MAX, 'a'), remark(REMARK_MAX, 'r'),
      messagePassword(MESSAGE_PASSWORD_MAX, 'p');
  RunSetup([&] {
    HWND settings = EnterDatabase("pw");
    if (settings == nullptr) return;
    struct {
      int id;
      const std::string &text;
    } edits[] = {{IDC_SETTINGS_TO_FROM, address},
                 {IDC_SETTINGS_PASSWORD, messagePassword},
                 {IDC_SETTINGS_REMARK, remark}};
    for (const auto &edit : edits) {
      TypeText(settings, edit.id, (edit.text + "XYZ").c_str());
      HARNESS_CHECK_EQ(edit.text, ControlText(settings, edit.id));
    }
    ClickButton(settings, IDC_SETTINGS_ADD);
    HARNESS_CHECK(WaitUntil([&] { return ItemCount(settings) == 1; }, kWait, "the record"));
    CloseWith(settings, IDOK);
  });
  const std::string bytes = TestFileContents(programDatabase);
  ASSERT_EQ(443u, bytes.size());
  EXPECT_EQ(address, Address(RecordAt(bytes, 0)));
  EXPECT_EQ(remark + "|" + messagePassword, Opened(RecordAt(bytes, 0), "pw"));
}

/* A text longer than its field, set past the edit's limit, is refused
   with the reason; nothing is added and the edits keep their texts. */
TEST_F(PasswordDialogsTest, AddRefusesWhatItCannotStore) {
  const std::string longRemark(REMARK_MAX + 1, 'r');
  struct {
    const char *address;
    const char *remark;
    int result;
  } cases[] = {{"", "", RECORD_NO_ADDRESS},
               {"ann@example.org", longRemark.c_str(), RECORD_REMARK_TOO_LONG}};
  RunSetup([&] {
    HWND settings = EnterDatabase("pw");
    if (settings == nullptr) return;
    for (const auto &c : cases) {
      SetControlText(settings, IDC_SETTINGS_TO_FROM, c.address);
      SetControlText(settings, IDC_SETTINGS_REMARK, c.remark);
      ClickButton(settings, IDC_SETTINGS_ADD);
      HARNESS_CHECK_EQ(std::string(RecordResultText(c.result)), AnswerInfoBox(settings));
      HARNESS_CHECK_EQ(0, ItemCount(settings));
      HARNESS_CHECK_EQ(std::string(c.address), ControlText(settings, IDC_SETTINGS_TO_FROM));
      HARNESS_CHECK_EQ(std::string(c.remark), ControlText(settings, IDC_SETTINGS_REMARK));
    }
    CloseWith(settings, IDOK);
  });
  EXPECT_EQ("", TestFileContents(programDatabase));
}

/* Under a wrong database password every record shows "Access denied" in
   grey, a double click opens nothing, and OK writes the records back as
   they were. */
TEST_F(PasswordDialogsTest, RecordsUnderAnotherPasswordStayClosedAndUnchanged) {
  const std::string original = RecordBytes("ann@example.org", "Remark one", "rose", "right") +
                               RecordBytes("bob@example.org", "", "", "right");
  ASSERT_TRUE(WriteTestFile(programDatabase, original));
  const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
  for (int colour : {COLOR_WINDOWTEXT, COLOR_WINDOW, COLOR_BTNFACE, COLOR_HIGHLIGHT})
    ASSERT_NE(grey, GetSysColor(colour)) << "colour " << colour << " cannot be told from grey";
  RunSetup([&] {
    HWND settings = EnterDatabase("wrong");
    if (settings == nullptr) return;
    HARNESS_CHECK_EQ(2, ItemCount(settings));
    for (int i = 0; i < 2; i++) {
      ColumnColours drawn = DrawnRemarkColumn(settings, i);
      HARNESS_CHECK(drawn.grey > 0);
      HARNESS_CHECK_EQ(0, drawn.text);
    }
    DoubleClickItem(settings, 0);
    HARNESS_CHECK_EQ(2, ItemCount(settings));
    HARNESS_CHECK_EQ(0, (int)SendMessageA(List(settings), LB_GETCURSEL, 0, 0));
    for (int id : {IDC_SETTINGS_TO_FROM, IDC_SETTINGS_PASSWORD, IDC_SETTINGS_REMARK})
      HARNESS_CHECK_EQ(std::string(), ControlText(settings, id));
    CloseWith(settings, IDOK);
  });
  EXPECT_EQ(original, TestFileContents(programDatabase));
}

/* An address is shown by its first 27 characters, also one that fills
   its field without an end (a file from elsewhere); the file keeps it
   whole. */
TEST_F(PasswordDialogsTest, LongAddressesAreShownCut) {
  std::string unterminated = RecordBytes("x", "r", "p", "pw");
  memset(&unterminated[0], 'a', RECORD_TO_FROM_SIZE);
  const std::string records =
      RecordBytes(std::string(60, 'a').c_str(), "r", "p", "pw") + unterminated;
  ASSERT_TRUE(WriteTestFile(programDatabase, records));
  RunSetup([&] {
    HWND settings = EnterDatabase("pw");
    if (settings == nullptr) return;
    const int shown = TextWidth(List(settings), std::string(27, 'a'));
    const int column = RemarkColumnOffset(settings);
    HARNESS_CHECK(shown + 10 < column - 5);
    for (int i = 0; i < 2; i++) {
      HARNESS_CHECK(DrawnRemarkColumn(settings, i).text > 0);
      HARNESS_CHECK(ItemColours(settings, i, 0, shown).text > 0);
      /* Up to the column line, past the 27th character's cell. */
      HARNESS_CHECK_EQ(0, ItemColours(settings, i, shown + 2, column - 6).text);
    }
    CloseWith(settings, IDOK);
  });
  EXPECT_EQ(records, TestFileContents(programDatabase));
}

/* A double click moves a readable record into the edits and out of the
   list; OK then saves the database without it. */
TEST_F(PasswordDialogsTest, DoubleClickTakesARecordBackIntoTheEdits) {
  const std::string first = RecordBytes("ann@example.org", "Remark one", "rose", "pw");
  const std::string second = RecordBytes("bob@example.org", "Remark two", "lily", "pw");
  ASSERT_TRUE(WriteTestFile(programDatabase, first + second));
  RunSetup([&] {
    HWND settings = EnterDatabase("pw");
    if (settings == nullptr) return;
    HARNESS_CHECK_EQ(0, DrawnRemarkColumn(settings, 1).grey);
    DoubleClickItem(settings, 1);
    HARNESS_CHECK_EQ(1, ItemCount(settings));
    HARNESS_CHECK_EQ(std::string("ann@example.org"), Address(ListRecord(settings, 0)));
    HARNESS_CHECK_EQ(std::string("bob@example.org"), ControlText(settings, IDC_SETTINGS_TO_FROM));
    HARNESS_CHECK_EQ(std::string("lily"), ControlText(settings, IDC_SETTINGS_PASSWORD));
    HARNESS_CHECK_EQ(std::string("Remark two"), ControlText(settings, IDC_SETTINGS_REMARK));
    CloseWith(settings, IDOK);
  });
  EXPECT_EQ(first, TestFileContents(programDatabase));
}

/* Del removes the selected record and selects the first; with nothing
   selected it does nothing. */
TEST_F(PasswordDialogsTest, DelRemovesTheSelectedRecord) {
  const std::string records[] = {RecordBytes("a@example.org", "", "", "pw"),
                                 RecordBytes("b@example.org", "", "", "pw"),
                                 RecordBytes("c@example.org", "", "", "pw")};
  ASSERT_TRUE(WriteTestFile(programDatabase, records[0] + records[1] + records[2]));
  RunSetup([&] {
    HWND settings = EnterDatabase("pw");
    if (settings == nullptr) return;
    ClickButton(settings, IDC_SETTINGS_DELETE);
    HARNESS_CHECK_EQ(3, ItemCount(settings));
    SendMessageA(List(settings), LB_SETCURSEL, 1, 0);
    ClickButton(settings, IDC_SETTINGS_DELETE);
    HARNESS_CHECK_EQ(2, ItemCount(settings));
    HARNESS_CHECK_EQ(0, (int)SendMessageA(List(settings), LB_GETCURSEL, 0, 0));
    HARNESS_CHECK(FocusOf(settings) == List(settings));
    CloseWith(settings, IDOK);
  });
  EXPECT_EQ(records[0] + records[2], TestFileContents(programDatabase));
}

/* "&Paste" puts the clipboard's text into the To/From edit, in lower case
   as the edit keeps it. */
TEST_F(PasswordDialogsTest, PasteFillsTheAddress) {
  const char text[] = "Jane Doe <Jane@Example.org>";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
  ASSERT_NE(nullptr, memory);
  memcpy(GlobalLock(memory), text, sizeof text);
  GlobalUnlock(memory);
  ASSERT_NE(nullptr, SetClipboardData(CF_TEXT, memory));
  CloseClipboard();
  RunSetup([&] {
    HWND settings = EnterDatabase("pw");
    if (settings == nullptr) return;
    ClickButton(settings, IDC_SETTINGS_PASTE);
    HARNESS_CHECK(WaitUntil(
        [&] {
          return ControlText(settings, IDC_SETTINGS_TO_FROM) == "jane doe <jane@example.org>";
        },
        kWait, "the pasted address"));
    CloseWith(settings, IDCANCEL);
  });
}

/* Change of password: texts that differ are refused with the box and the
   change dialog stays; equal ones re-key the records that open under the
   old password and leave the others. Cancel in the settings keeps the
   file under the old password; OK saves it under the new one. */
TEST_F(PasswordDialogsTest, ChangeOfPasswordReachesTheFileOnlyThroughOk) {
  const std::string mine = RecordBytes("ann@example.org", "Remark one", "rose", "old");
  const std::string foreign = RecordBytes("bob@example.org", "Remark two", "lily", "other");
  ASSERT_TRUE(WriteTestFile(programDatabase, mine + foreign));

  for (int closing : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(closing == IDOK ? "OK" : "Cancel");
    strcpy(personalPassword, "held");
    RunSetup([&] {
      HWND settings = EnterDatabase("old");
      if (settings == nullptr) return;
      ClickButton(settings, IDC_SETTINGS_CHANGE_PASSWORD);
      HWND change = WaitForWindow(kChangeCaption, "#32770", kWait);
      if (change == nullptr) return;
      HARNESS_CHECK(GetWindow(change, GW_OWNER) == settings);
      HARNESS_CHECK(FocusOf(change) == GetDlgItem(change, IDC_CHGPSW_NEW_PASSWORD));
      TypeText(change, IDC_CHGPSW_NEW_PASSWORD, "new1");
      TypeText(change, IDC_CHGPSW_REPEAT_PASSWORD, "new2");
      ClickButton(change, IDOK);
      HICON icon = nullptr;
      HARNESS_CHECK_EQ(std::string("Wrong passwords! Insert again new password."),
                       AnswerInfoBox(change, &icon));
      HARNESS_CHECK(icon == LoadIconA(nullptr, IDI_INFORMATION));
      HARNESS_CHECK(IsWindowVisible(change));
      HARNESS_CHECK_EQ(std::string("old"), std::string(databasePassword));
      HARNESS_CHECK(ListRecord(settings, 0).remark == std::string(RecordAt(mine, 0).remark));

      for (int id : {IDC_CHGPSW_NEW_PASSWORD, IDC_CHGPSW_REPEAT_PASSWORD}) {
        SetControlText(change, id, "");
        TypeText(change, id, "newpass9");
        HARNESS_CHECK_EQ(std::string("newpass"), ControlText(change, id));
      }
      CloseWith(change, IDOK);
      HARNESS_CHECK_EQ(std::string("newpass"), std::string(databasePassword));
      HARNESS_CHECK_EQ(std::string(), std::string(personalPassword));
      HARNESS_CHECK_EQ(std::string("Remark one|rose"), Opened(ListRecord(settings, 0), "newpass"));
      HARNESS_CHECK_EQ(std::string("(unreadable)"), Opened(ListRecord(settings, 0), "old"));
      PasswordRecord second = ListRecord(settings, 1);
      HARNESS_CHECK(std::string((const char *)&second, sizeof second) == foreign);
      CloseWith(settings, closing);
    });
    const std::string bytes = TestFileContents(programDatabase);
    ASSERT_EQ(886u, bytes.size());
    EXPECT_EQ(foreign, bytes.substr(443));
    if (closing == IDCANCEL) {
      EXPECT_EQ(mine, bytes.substr(0, 443));
    } else {
      EXPECT_EQ("Remark one|rose", Opened(RecordAt(bytes, 0), "newpass"));
      EXPECT_EQ("ann@example.org", Address(RecordAt(bytes, 0)));
    }
  }
}

/* Leaving the settings with Cancel or the system menu's Close writes
   nothing; with no database the opening created an empty one beside the
   program. The access dialog's Cancel or Close opens no settings and
   creates no file. */
TEST_F(PasswordDialogsTest, CancelKeepsTheFileAndAccessCancelOpensNothing) {
  struct {
    const char *name;
    std::function<void(HWND)> leave;
  } ways[] = {{"Cancel", [](HWND dialog) { ClickButton(dialog, IDCANCEL); }},
              {"Close", [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    DeleteFileA(programDatabase.c_str());
    RunSetup([&] {
      HWND access = WaitForWindow(kAccessCaption, "#32770", kWait);
      if (access == nullptr) return;
      way.leave(access);
      WaitUntil([&] { return !IsWindow(access); }, kWait, "the access dialog to close");
    });
    EXPECT_FALSE(TestPathExists(programDatabase));

    RunSetup([&] {
      HWND settings = EnterDatabase("pw");
      if (settings == nullptr) return;
      way.leave(settings);
      WaitUntil([&] { return !IsWindow(settings); }, kWait, "the settings to close");
    });
    EXPECT_EQ("", TestFileContents(programDatabase));

    const std::string original = RecordBytes("ann@example.org", "", "rose", "pw");
    ASSERT_TRUE(WriteTestFile(programDatabase, original));
    RunSetup([&] {
      HWND settings = EnterDatabase("pw");
      if (settings == nullptr) return;
      AddByTyping(settings, "bob@example.org", "lily", "");
      SendMessageA(List(settings), LB_SETCURSEL, 0, 0);
      ClickButton(settings, IDC_SETTINGS_DELETE);
      way.leave(settings);
      WaitUntil([&] { return !IsWindow(settings); }, kWait, "the settings to close");
    });
    EXPECT_EQ(original, TestFileContents(programDatabase));
  }
}

/* The settings dialog uses the current folder's database when there is
   one; the operation dialog's list of correspondents always reads the
   program folder's, in file order, passing over an address without its
   end. */
TEST_F(PasswordDialogsTest, SettingsUseTheCurrentFolderAndTheComboTheProgramFolder) {
  std::string unterminated = RecordBytes("x", "", "", "pw");
  memset(&unterminated[0], 'u', RECORD_TO_FROM_SIZE);
  ASSERT_TRUE(WriteTestFile(programDatabase, RecordBytes("zed@example.org", "", "", "pw") +
                                                 unterminated +
                                                 RecordBytes("amy@example.org", "", "", "pw")));
  const std::string local = RecordBytes("local@example.org", "", "", "pw");
  ASSERT_TRUE(WriteTestFile(localDatabase, local));

  RunSetup([&] {
    HWND settings = EnterDatabase("pw");
    if (settings == nullptr) return;
    HARNESS_CHECK_EQ(1, ItemCount(settings));
    HARNESS_CHECK_EQ(std::string("local@example.org"), Address(ListRecord(settings, 0)));
    AddByTyping(settings, "new@example.org", "", "");
    CloseWith(settings, IDOK);
  });
  const std::string bytes = TestFileContents(localDatabase);
  ASSERT_EQ(886u, bytes.size());
  EXPECT_EQ(local, bytes.substr(0, 443));
  EXPECT_EQ("new@example.org", Address(RecordAt(bytes, 1)));

  HWND combo = CreateWindowA("COMBOBOX", "", WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 200, 100, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, combo);
  FillCorrespondentList(combo);
  std::vector<std::string> items;
  char text[RECORD_TO_FROM_SIZE + 1];
  for (LRESULT i = 0; i < SendMessageA(combo, CB_GETCOUNT, 0, 0); i++) {
    if (SendMessageA(combo, CB_GETLBTEXTLEN, i, 0) >= (LRESULT)sizeof text) break;
    SendMessageA(combo, CB_GETLBTEXT, i, (LPARAM)text);
    items.push_back(text);
  }
  DestroyWindow(combo);
  EXPECT_EQ((std::vector<std::string>{"zed@example.org", "amy@example.org"}), items);
}

/* A save that fails says so, naming the file and the reason, and leaves
   the dialog open with its records and the file as it was; once the fault
   is gone, OK saves. The fault: another program holds the database open,
   so the new file cannot replace it (Wine refuses that rename as Windows
   does for a file opened without FILE_SHARE_DELETE). */
TEST_F(PasswordDialogsTest, FailedSaveKeepsTheDialogAndTheFile) {
  const std::string original = RecordBytes("ann@example.org", "", "rose", "pw");
  ASSERT_TRUE(WriteTestFile(localDatabase, original));
  RunSetup([&] {
    HWND settings = EnterDatabase("pw");
    if (settings == nullptr) return;
    AddByTyping(settings, "bob@example.org", "lily", "");
    HANDLE holder = CreateFileA(localDatabase.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    HARNESS_CHECK(holder != INVALID_HANDLE_VALUE);
    ClickButton(settings, IDOK);
    std::string text = AnswerInfoBox(settings);
    HARNESS_CHECK(Contains(text, "Could not save"));
    HARNESS_CHECK(Contains(text, localDatabase));
    HARNESS_CHECK(Contains(text, PasswordFileErrorText(5)));
    HARNESS_CHECK(IsWindowVisible(settings));
    HARNESS_CHECK_EQ(2, ItemCount(settings));
    HARNESS_CHECK(TestFileContents(localDatabase) == original);
    CloseHandle(holder);
    CloseWith(settings, IDOK);
  });
  const std::string bytes = TestFileContents(localDatabase);
  ASSERT_EQ(886u, bytes.size());
  EXPECT_EQ(original, bytes.substr(0, 443));
  EXPECT_EQ("bob@example.org", Address(RecordAt(bytes, 1)));
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(PathIn(folder.path, "*").c_str(), &entry);
  ASSERT_NE(INVALID_HANDLE_VALUE, find);
  do {
    if (strcmp(entry.cFileName, ".") != 0 && strcmp(entry.cFileName, "..") != 0)
      names.push_back(entry.cFileName);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  EXPECT_EQ(std::vector<std::string>{PASSWORD_FILE_NAME}, names) << "no partial file is left";
}

/* What a load has to tell is said once, in one box over the dialog:
   bytes behind the last record are listed as nothing and kept by the
   save; a file that could not be opened, or one over the size bound
   (sparse: nothing of it is written), lists nothing, and OK refuses to
   write over it. (A read that fails part way is refused the same way;
   Wine does not refuse reads of locked bytes, so no test here makes one.) */
TEST_F(PasswordDialogsTest, LoadNoticesAndTheSavesTheyAllow) {
  const std::string record = RecordBytes("ann@example.org", "", "rose", "pw");
  const std::string tail(100, 'T');
  struct {
    const char *name;
    std::string contents;
    bool heldOpen; /* by the test, sharing nothing */
    int64_t size;  /* the contents extended to this size, when not 0 */
    int listed;
    const char *said;
  } cases[] = {
      {"tail", record + tail, false, 0, 1, "100 bytes"},
      {"held open", record, true, 0, 0, "Could not open"},
      {"over 64 MiB", record, false, PASSWORD_FILE_SIZE_MAX + 1, 0,
       PasswordFileErrorText(PASSWORD_FILE_TOO_LARGE)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteTestFile(localDatabase, c.contents));
    if (c.size != 0) {
      HANDLE file =
          CreateFileA(localDatabase.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, file);
      LARGE_INTEGER end;
      end.QuadPart = c.size;
      EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
      CloseHandle(file);
    }
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.heldOpen) {
      holder =
          CreateFileA(localDatabase.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    }
    const bool saves = holder == INVALID_HANDLE_VALUE && c.size == 0;
    RunSetup([&] {
      HWND settings = EnterDatabase("pw");
      if (settings == nullptr) return;
      std::string text = AnswerInfoBox(settings);
      HARNESS_CHECK(Contains(text, c.said));
      HARNESS_CHECK(Contains(text, localDatabase));
      HARNESS_CHECK_EQ(c.listed, ItemCount(settings));
      AddByTyping(settings, "bob@example.org", "lily", "");
      if (saves) {
        CloseWith(settings, IDOK);
        return;
      }
      ClickButton(settings, IDOK);
      HARNESS_CHECK(
          Contains(AnswerInfoBox(settings), PasswordFileErrorText(PASSWORD_FILE_INCOMPLETE)));
      HARNESS_CHECK(IsWindowVisible(settings));
      CloseWith(settings, IDCANCEL);
    });
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    if (c.size != 0) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      ASSERT_TRUE(GetFileAttributesExA(localDatabase.c_str(), GetFileExInfoStandard, &data));
      EXPECT_EQ(c.size, ((int64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow);
      continue;
    }
    const std::string bytes = TestFileContents(localDatabase);
    if (saves) {
      ASSERT_EQ(886u + tail.size(), bytes.size());
      EXPECT_EQ(record, bytes.substr(0, 443));
      EXPECT_EQ("bob@example.org", Address(RecordAt(bytes, 1)));
      EXPECT_EQ(tail, bytes.substr(886));
    } else {
      EXPECT_EQ(c.contents, bytes);
    }
  }
}

bool IconAlive(HICON icon) {
  ICONINFO info;
  if (icon == nullptr || !GetIconInfo(icon, &info)) return false;
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return true;
}

/* The three dialogs show icons of their own and destroy them when they
   close; the list's thin font (the dialog's face, weight 100) is deleted
   with the settings dialog. */
TEST_F(PasswordDialogsTest, DialogsReleaseTheirIconsAndTheListFont) {
  HICON accessIcon = nullptr, settingsIcon = nullptr, changeIcon = nullptr;
  HFONT listFont = nullptr;
  RunSetup([&] {
    HWND access = WaitForWindow(kAccessCaption, "#32770", kWait);
    if (access == nullptr) return;
    accessIcon = (HICON)SendDlgItemMessageA(access, IDC_DBA_ICON, STM_GETICON, 0, 0);
    HARNESS_CHECK(IconAlive(accessIcon));
    ClickButton(access, IDOK);
    HWND settings = WaitForWindow(kSettingsCaption, "#32770", kWait);
    if (settings == nullptr) return;
    HARNESS_CHECK(!IconAlive(accessIcon));
    settingsIcon = (HICON)SendDlgItemMessageA(settings, IDC_SETTINGS_ICON, STM_GETICON, 0, 0);
    HARNESS_CHECK(IconAlive(settingsIcon));
    listFont = (HFONT)SendMessageA(List(settings), WM_GETFONT, 0, 0);
    LOGFONTA thin = {}, dialogFont = {};
    HARNESS_CHECK(GetObjectA(listFont, sizeof thin, &thin) != 0);
    GetObjectA((HFONT)SendMessageA(settings, WM_GETFONT, 0, 0), sizeof dialogFont, &dialogFont);
    HARNESS_CHECK_EQ(100, (int)thin.lfWeight);
    HARNESS_CHECK_EQ(std::string(dialogFont.lfFaceName), std::string(thin.lfFaceName));
    HARNESS_CHECK_EQ((int)dialogFont.lfHeight, (int)thin.lfHeight);

    ClickButton(settings, IDC_SETTINGS_CHANGE_PASSWORD);
    HWND change = WaitForWindow(kChangeCaption, "#32770", kWait);
    if (change == nullptr) return;
    changeIcon = (HICON)SendDlgItemMessageA(change, IDC_CHGPSW_ICON, STM_GETICON, 0, 0);
    HARNESS_CHECK(IconAlive(changeIcon));
    CloseWith(change, IDCANCEL);
    HARNESS_CHECK(!IconAlive(changeIcon));
    HARNESS_CHECK(IconAlive(settingsIcon));
    CloseWith(settings, IDCANCEL);
  });
  EXPECT_FALSE(IconAlive(settingsIcon)) << "the settings icon must be destroyed";
  LOGFONTA font;
  EXPECT_EQ(0, GetObjectA(listFont, sizeof font, &font)) << "the thin font must be deleted";
}

/* The personal password is asked for by the first lookup that finds a
   record and held for the next; a lookup that fails forgets it, so the
   one after asks again. The dialog takes 7 characters; Cancel declines. */
TEST_F(PasswordDialogsTest, PersonalPasswordIsAskedOnceUntilALookupFails) {
  ASSERT_TRUE(
      WriteTestFile(programDatabase, RecordBytes("jane@example.org", "", "stored7", "dbpass7")));
  /* The owner stands for the operation dialog. */
  HWND owner = CreateWindowExA(0, "STATIC", "Lookup owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100,
                               100, 300, 120, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(nullptr, owner);
  struct {
    const char *correspondent;
    const char *typed; /* null: the dialog must not come; "": Cancel */
    bool found;
    const char *stored;
    const char *held;
    const char *after; /* correspondent after the lookup */
  } steps[] = {
      {"Jane Doe <Jane@Example.org>", "dbpass7X", true, "stored7", "dbpass7", "jane@example.org"},
      {"  jane@example.org", nullptr, true, "stored7", "dbpass7", "jane@example.org"},
      {"nobody@example.org", nullptr, false, "", "", "nobody@example.org"},
      {"jane@example.org", "wrong", false, "", "", "jane@example.org"},
      {"jane@example.org", "", false, "", "", "jane@example.org"},
      {"jane@example.org", "dbpass7", true, "stored7", "dbpass7", "jane@example.org"},
  };
  int number = 0;
  for (const auto &step : steps) {
    SCOPED_TRACE("lookup " + std::to_string(++number) + " of " + step.correspondent);
    strcpy(correspondent, step.correspondent);
    /* A dialog where none may come blocks the lookup: the driver, done at
       once, then closes it and fails the test. */
    DriverThread driver(
        [&] {
          if (step.typed == nullptr) return;
          HWND dialog = WaitForWindow(kOwnerCaption, "#32770", kWait);
          if (dialog == nullptr) return;
          HARNESS_CHECK(GetWindow(dialog, GW_OWNER) == owner);
          HARNESS_CHECK(FocusOf(dialog) == GetDlgItem(dialog, IDC_OWNER_PASSWORD));
          if (step.typed[0] == '\0') {
            ClickButton(dialog, IDCANCEL);
            return;
          }
          TypeText(dialog, IDC_OWNER_PASSWORD, step.typed);
          HARNESS_CHECK_EQ(std::string(step.typed).substr(0, DATABASE_PASSWORD_MAX),
                           ControlText(dialog, IDC_OWNER_PASSWORD));
          ClickButton(dialog, IDOK);
        },
        2000);
    bool found = LookupStoredPassword(owner);
    driver.Join();
    EXPECT_EQ(step.found, found);
    EXPECT_STREQ(step.stored, storedPassword);
    EXPECT_STREQ(step.held, personalPassword);
    EXPECT_STREQ(step.after, correspondent);
  }
  DestroyWindow(owner);
}
