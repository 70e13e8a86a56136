/* resource_selection_test.cpp -- "&Add resource" through the real open-file dialog and the list */
#include <gtest/gtest.h>
#include <windows.h>

#include <dlgs.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui/gui_harness.h"
#include "mailclient/mail_client.h"
#include "operations/operation_dialog.h"
#include "operations/resource_selection.h"
#include "resources/resource_ids.h"
#include "program/program.h"
#include "shell/shell.h"
#include "test_files.h"

namespace {

const DWORD kWait = 5000;
const char *const kRootFile = "C:\\KOLVSEL.TXT";

std::string Upper(std::string text) {
  CharUpperA(&text[0]);
  return text;
}

/* Folders as the dialog shows them (lower case under Wine) and as the
   system gives them compare alike. */
bool SameFolder(std::string a, std::string b) {
  for (std::string *folder : {&a, &b})
    if (folder->size() > 3 && folder->back() == '\\') folder->pop_back();
  return Upper(a) == Upper(b);
}

std::string CurrentFolder() {
  char folder[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  return length != 0 && length < sizeof folder ? folder : "(unknown)";
}

std::string WindowsFolder() {
  char folder[MAX_PATH];
  UINT length = GetWindowsDirectoryA(folder, sizeof folder);
  return length != 0 && length < sizeof folder ? folder : "(unknown)";
}

bool Enabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) != 0;
}

/* The resource list as a set: its order is the list box's collation,
   which is not the byte order of std::sort. */
std::vector<std::string> Resources(HWND dialog) {
  std::vector<std::string> items = ListBoxItems(dialog, IDC_ESTATUS_RESOURCE_LIST);
  std::sort(items.begin(), items.end());
  return items;
}

/* On the driver thread: the resource list holds expected, in any order;
   else a failure that says what was done. */
void CheckResources(HWND dialog, std::vector<std::string> expected, const std::string &what,
                    const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> shown = Resources(dialog);
  if (shown != expected)
    HarnessFailure(
        file, line,
        what + ": the list holds " + Describe(shown) + ", expected " + Describe(expected));
}

/* On the driver thread: the same folder, or a failure that says which. */
void CheckFolder(const std::string &expected, const std::string &actual, const std::string &what,
                 const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (!SameFolder(expected, actual))
    HarnessFailure(file, line, what + ": " + Describe(actual) + ", expected " + Describe(expected));
}

/* ---- On the driver thread: the user in the open-file dialog */

/* Presses "&Add resource"; the open-file dialog that it opens. */
HWND OpenPicker(HWND dialog, const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
  ClickButton(dialog, IDC_ESTATUS_ADD_RESOURCE, file, line);
  return WaitForWindow(RESOURCE_SELECTION_TITLE, "#32770", kWait, WAIT_THIS_PROCESS, file, line);
}

/* Types a folder into the name field and presses OK, which takes the
   dialog there. */
void GoTo(HWND picker, const std::string &folder, const char *file = __builtin_FILE(),
          int line = __builtin_LINE()) {
  SetControlText(picker, edt1, folder.c_str(), file, line);
  ClickButton(picker, IDOK, file, line);
  std::string what = "the open-file dialog in " + folder;
  WaitUntil([&] { return SameFolder(ControlText(picker, stc1), folder); }, kWait, what.c_str(),
            file, line);
}

/* Ends the open-file dialog with a button (0: its close box), and waits
   until the operation dialog has done with what it gave: the message
   asked afterwards is answered only once the button's command has
   returned. */
void EndPicker(HWND picker, int button, HWND dialog, const char *file = __builtin_FILE(),
               int line = __builtin_LINE()) {
  if (button != 0)
    ClickButton(picker, button, file, line);
  else
    PostMessageA(picker, WM_SYSCOMMAND, SC_CLOSE, 0);
  WaitUntil([&] { return !IsWindow(picker); }, kWait, "the open-file dialog to close", file, line);
  Ask(dialog, WM_NULL, 0, 0, file, line);
}

/* Types a name and presses OK. */
void Choose(HWND picker, const std::string &name, HWND dialog, const char *file = __builtin_FILE(),
            int line = __builtin_LINE()) {
  SetControlText(picker, edt1, name.c_str(), file, line);
  EndPicker(picker, IDOK, dialog, file, line);
}

/* Clicks names in the file list (every one of them when picks is empty)
   and then clicks the unpicks away again; then the name field shows the
   files left selected. */
void SelectFiles(HWND picker, const std::vector<std::string> &picks,
                 const std::vector<std::string> &unpicks = {}, const char *file = __builtin_FILE(),
                 int line = __builtin_LINE()) {
  HWND list = GetDlgItem(picker, lst1);
  if (picks.empty()) Ask(list, LB_SETSEL, TRUE, (LPARAM)-1, file, line);
  for (const auto &names : {std::make_pair(&picks, TRUE), std::make_pair(&unpicks, FALSE)}) {
    for (const std::string &name : *names.first) {
      LRESULT index = Ask(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)name.c_str(), file, line);
      if (index < 0) {
        HarnessFailure(file, line, "no file " + Describe(name) + " in the list");
        return;
      }
      /* A click moves the caret to the item it toggles. */
      Ask(list, LB_SETSEL, names.second, (LPARAM)index, file, line);
      Ask(list, LB_SETCARETINDEX, (WPARAM)index, FALSE, file, line);
    }
  }
  SendNotifyMessageA(picker, WM_COMMAND, MAKEWPARAM(lst1, LBN_SELCHANGE), (LPARAM)list);
  /* Answered after the notification, which was sent first. */
  Ask(picker, WM_NULL, 0, 0, file, line);
  std::string expected;
  for (const std::string &item : ListBoxItems(picker, lst1, file, line)) {
    auto is = [&](const std::vector<std::string> &names) {
      return std::find(names.begin(), names.end(), item) != names.end();
    };
    if ((picks.empty() || is(picks)) && !is(unpicks))
      expected += (expected.empty() ? "" : " ") + item;
  }
  HarnessCheckEqual(file, line, "the files selected, in the list's order", "the name field",
                    expected, ControlText(picker, edt1, file, line));
}

class ResourceSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteFileA(ProgramFolderFile("KOLVAR.INI").c_str());
    ASSERT_FALSE(files.path.empty());
    ASSERT_TRUE(StartUp(GetModuleHandleA(nullptr)));
    started = true;
  }
  void TearDown() override {
    DeleteFileA(kRootFile);
    if (started) {
      if (toolbar != nullptr && IsWindow(toolbar)) SendMessageA(toolbar, WM_CLOSE, 0, 0);
      RunMessageLoop();
      ShutDown(GetModuleHandleA(nullptr));
    }
    DeleteFileA(ProgramFolderFile("KOLVAR.INI").c_str());
  }

  /* A file of the test folder (or a subfolder named in name), made. */
  std::string Make(const std::string &name) {
    std::string path = PathIn(files.path, name);
    EXPECT_TRUE(WriteTestFile(path, name)) << path;
    return path;
  }
  std::string Subfolder(const std::string &name) {
    std::string path = PathIn(files.path, name);
    EXPECT_TRUE(MakeTestSubfolder(path)) << path;
    return path;
  }
  /* The resource entry of a file of the test folder. */
  std::string Entry(const std::string &name) { return Upper(PathIn(files.path, name)); }

  /* Opens the operation dialog in mode (1 encryption, 2 decryption) over
     mail, or no mail window, while `user` acts from the driver thread;
     returns when it has closed. */
  void Operate(int mode, std::function<void()> user, HWND mail = nullptr) {
    DriverThread driver(user);
    operationMode = (int16_t)mode;
    /* The ticks leave watchedWindow alone until the dialog is up. */
    dialogOpening = 1;
    watchedWindow = mail;
    DialogBoxParamA(GetModuleHandleA(nullptr), "ESTATUS", toolbar, OperationDialogProc, 0);
    dialogOpening = 0;
    driver.Join();
  }

  /* On the driver thread: the operation dialog of mode, once it is up. */
  HWND OperationDialog(int mode, const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
    return WaitForWindow(mode == 1 ? "Kolvar Desktop Encryption " : "Kolvar Desktop Decryption ",
                         "#32770", kWait, WAIT_THIS_PROCESS, file, line);
  }
  void CloseOperationDialog(HWND dialog) {
    ClickButton(dialog, IDCANCEL);
    WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the operation dialog to close");
  }

  TestFolder files;
  bool started = false;
};

}  // namespace

/* The dialog is the template R1 under its title, owned by the operation
   dialog and centred on the screen; the file types in their order, the
   first chosen; help and the read-only box out of sight. */
TEST_F(ResourceSelectionTest, DialogIsTheTemplateCentred) {
  Operate(1, [&] {
    HWND dialog = OperationDialog(1);
    if (dialog == nullptr) return;
    HWND picker = OpenPicker(dialog);
    if (picker == nullptr) return;
    HARNESS_CHECK_EQ(dialog, GetWindow(picker, GW_OWNER));
    RECT frame, client;
    GetWindowRect(picker, &frame);
    GetClientRect(picker, &client);
    HARNESS_CHECK_EQ((GetSystemMetrics(SM_CXFULLSCREEN) - client.right) / 2, (int)frame.left);
    HARNESS_CHECK_EQ((GetSystemMetrics(SM_CYFULLSCREEN) - client.bottom) / 2, (int)frame.top);
    // clang-format off
    std::vector<std::string> types = {"All Files", "Document Files", "Text Files",
                                      "Bitmap Files"};
    // clang-format on
    HWND typeList = GetDlgItem(picker, cmb1);
    std::vector<std::string> shown;
    LRESULT count = Ask(typeList, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
      char text[64] = "";
      if (Ask(typeList, CB_GETLBTEXTLEN, (WPARAM)i, 0) < (LRESULT)sizeof text)
        Ask(typeList, CB_GETLBTEXT, (WPARAM)i, (LPARAM)text);
      shown.push_back(text);
    }
    HARNESS_CHECK_EQ(types, shown);
    HARNESS_CHECK_EQ(0, (int)Ask(typeList, CB_GETCURSEL, 0, 0));
    HARNESS_CHECK_EQ(std::string("Add D&ir"), ControlText(picker, IDC_R1_ADD_DIRECTORY));
    HARNESS_CHECK(IsWindowVisible(GetDlgItem(picker, IDC_R1_ADD_DIRECTORY)));
    HARNESS_CHECK(!IsWindowVisible(GetDlgItem(picker, chx1)));
    HARNESS_CHECK(!IsWindowVisible(GetDlgItem(picker, pshHelp)));
    EndPicker(picker, IDCANCEL, dialog);
    CloseOperationDialog(dialog);
  });
}

/* One file typed, two picked in the list at once, one left of two picked,
   names and a folder with blanks, a file at a drive's root: each becomes
   its full path in upper case, with " &Resources" checked and the list
   enabled. */
TEST_F(ResourceSelectionTest, ChosenFilesBecomeFullPathsInUpperCase) {
  for (const char *name :
       {"alpha.txt", "BETA.DOC", "GAMMA.TXT", "DELTA.TXT", "EPSILON.TXT", "with blank.txt"})
    Make(name);
  std::string blanks = Subfolder("MY DOCS");
  for (const char *name : {"MY DOCS\\A B.TXT", "MY DOCS\\C.TXT"}) Make(name);
  ASSERT_TRUE(WriteTestFile(kRootFile, "root"));
  struct {
    const char *what;
    std::string folder; /* empty: stay where the dialog starts */
    const char *typed;  /* else the names below are clicked in the list */
    std::vector<std::string> picked, unpicked;
    std::vector<std::string> added;
  } steps[] = {
      {"one file typed", files.path, "alpha.txt", {}, {}, {Entry("ALPHA.TXT")}},
      {"two files in one selection",
       "",
       nullptr,
       {"BETA.DOC", "GAMMA.TXT"},
       {},
       {Entry("BETA.DOC"), Entry("GAMMA.TXT")}},
      /* The caret stays on the file clicked away. */
      {"two files clicked, one clicked away",
       "",
       nullptr,
       {"DELTA.TXT", "EPSILON.TXT"},
       {"EPSILON.TXT"},
       {Entry("DELTA.TXT")}},
      {"a name with a blank", "", "with blank.txt", {}, {}, {Entry("WITH BLANK.TXT")}},
      {"two files, in a folder and of a name with blanks",
       blanks,
       nullptr,
       {"A B.TXT", "C.TXT"},
       {},
       {Entry("MY DOCS\\A B.TXT"), Entry("MY DOCS\\C.TXT")}},
      {"a file at the root", "C:\\", "KOLVSEL.TXT", {}, {}, {kRootFile}},
  };
  Operate(1, [&] {
    HWND dialog = OperationDialog(1);
    if (dialog == nullptr) return;
    std::vector<std::string> expected;
    for (const auto &step : steps) {
      HWND picker = OpenPicker(dialog);
      if (picker == nullptr) break;
      if (!step.folder.empty()) GoTo(picker, step.folder);
      if (step.typed != nullptr) {
        Choose(picker, step.typed, dialog);
      } else {
        SelectFiles(picker, step.picked, step.unpicked);
        EndPicker(picker, IDOK, dialog);
      }
      expected.insert(expected.end(), step.added.begin(), step.added.end());
      CheckResources(dialog, expected, step.what);
      HARNESS_CHECK(IsChecked(dialog, IDC_ESTATUS_RESOURCES));
      HARNESS_CHECK(Enabled(dialog, IDC_ESTATUS_RESOURCE_LIST));
    }
    CloseOperationDialog(dialog);
  });
}

/* "Add D&ir" takes the folder the dialog shows as a pattern: a subfolder
   gives its path and "\*.*", a root "C:\*.*". */
TEST_F(ResourceSelectionTest, AddDirTakesTheShownFolder) {
  std::string sub = Subfolder("SUB");
  Make("SUB\\INSIDE.TXT");
  Operate(2, [&] {
    HWND dialog = OperationDialog(2);
    if (dialog == nullptr) return;
    std::vector<std::string> expected;
    for (const auto &place : {std::make_pair(sub, Upper(sub) + "\\*.*"),
                              std::make_pair(std::string("C:\\"), std::string("C:\\*.*"))}) {
      HWND picker = OpenPicker(dialog);
      if (picker == nullptr) break;
      GoTo(picker, place.first);
      EndPicker(picker, IDC_R1_ADD_DIRECTORY, dialog);
      expected.push_back(place.second);
      CheckResources(dialog, expected, "Add Dir in " + place.first);
    }
    CloseOperationDialog(dialog);
  });
}

/* The first dialog starts in the Windows folder, every later one in the
   folder shown when a button of the one before was last pressed; and
   wherever the dialog went, the current folder is the program's own
   again once it has closed. */
TEST_F(ResourceSelectionTest, NextDialogStartsWhereAButtonWasLastPressed) {
  std::string sub = Subfolder("SUB");
  std::string home = Subfolder("HOME");
  CurrentFolderFor inHome(home);
  ASSERT_TRUE(inHome.changed);
  struct {
    std::string starts;
    std::string goTo;
    int end;
  } dialogs[] = {
      {WindowsFolder(), files.path, IDCANCEL},
      {files.path, sub, 0},
      {sub, "C:\\", IDC_R1_ADD_DIRECTORY},
      {"C:\\", "", IDCANCEL},
  };
  Operate(1, [&] {
    HWND dialog = OperationDialog(1);
    if (dialog == nullptr) return;
    int number = 0;
    for (const auto &next : dialogs) {
      std::string what = "dialog " + std::to_string(++number);
      HWND picker = OpenPicker(dialog);
      if (picker == nullptr) break;
      CheckFolder(next.starts, ControlText(picker, stc1), what + " starts in");
      if (!next.goTo.empty()) GoTo(picker, next.goTo);
      EndPicker(picker, next.end, dialog);
      CheckFolder(home, CurrentFolder(), what + " leaves the current folder");
    }
    CloseOperationDialog(dialog);
  });
  EXPECT_TRUE(SameFolder("C:\\", lastResourceDirectory)) << lastResourceDirectory;
}

/* A dialog ended without a choice leaves the list and " &Resources" as
   they were: the entries of before, or an empty list still checked. */
TEST_F(ResourceSelectionTest, CancelLeavesTheListAsItWas) {
  Make("ALPHA.TXT");
  struct {
    int mode;
    bool entry; /* choose a file first */
    int end;
  } cases[] = {{1, true, IDCANCEL}, {2, false, 0}, {2, true, IDCANCEL}};
  for (const auto &c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.entry ? " with an entry" : ""));
    Operate(c.mode, [&] {
      HWND dialog = OperationDialog(c.mode);
      if (dialog == nullptr) return;
      if (c.entry) {
        HWND picker = OpenPicker(dialog);
        if (picker == nullptr) return;
        GoTo(picker, files.path);
        Choose(picker, "ALPHA.TXT", dialog);
      }
      std::vector<std::string> before = Resources(dialog);
      HARNESS_CHECK_EQ(c.entry, !before.empty());
      HWND picker = OpenPicker(dialog);
      if (picker == nullptr) return;
      GoTo(picker, files.path);
      SetControlText(picker, edt1, "ALPHA.TXT");
      EndPicker(picker, c.end, dialog);
      HARNESS_CHECK_EQ(before, Resources(dialog));
      HARNESS_CHECK(IsChecked(dialog, IDC_ESTATUS_RESOURCES));
      HARNESS_CHECK(Enabled(dialog, IDC_ESTATUS_RESOURCE_LIST));
      CloseOperationDialog(dialog);
    });
  }
}

/* Entries are unique as whole paths, case ignored: a file whose path
   begins another entry is added, the same path in other case is not. */
TEST_F(ResourceSelectionTest, EntriesAreUniqueAsWholePaths) {
  Make("SAME.TXT");
  Make("SAME");
  struct {
    const char *typed;
    std::vector<std::string> list;
  } steps[] = {
      {"SAME.TXT", {Entry("SAME.TXT")}},
      {"SAME", {Entry("SAME"), Entry("SAME.TXT")}},
      {"same.txt", {Entry("SAME"), Entry("SAME.TXT")}},
  };
  Operate(1, [&] {
    HWND dialog = OperationDialog(1);
    if (dialog == nullptr) return;
    for (const auto &step : steps) {
      HWND picker = OpenPicker(dialog);
      if (picker == nullptr) break;
      GoTo(picker, files.path);
      Choose(picker, step.typed, dialog);
      CheckResources(dialog, step.list, std::string("chose ") + step.typed);
    }
    CloseOperationDialog(dialog);
  });
}

/* The Attachments field: the part between two ";" that names a file is
   one entry, blanks and all; parts that name nothing come apart into
   their words. */
TEST_F(ResourceSelectionTest, AttachmentsKeepPathsWithBlanks) {
  ASSERT_TRUE(RegisterMailClasses());
  std::string blank = Make("with blank.txt");
  std::string plain = Make("PLAIN.TXT");
  std::string attachments = blank + " ; " + plain + ";C:\\no such\\x.txt";
  MailComposition form;
  form.attachments = attachments.c_str();
  HWND mail = CreateCompositionWindow(form);
  ASSERT_NE(nullptr, mail);
  Operate(
      1,
      [&] {
        HWND dialog = OperationDialog(1);
        if (dialog == nullptr) return;
        CheckResources(dialog,
                       {Entry("WITH BLANK.TXT"), Entry("PLAIN.TXT"), "C:\\NO", "SUCH\\X.TXT"},
                       "set-up from " + attachments);
        CloseOperationDialog(dialog);
      },
      mail);
  DestroyWindow(mail);
}

/* "R&emove" takes away the two entries selected, and only them. */
TEST_F(ResourceSelectionTest, RemoveDeletesTheSelectedEntries) {
  for (const char *name : {"A.TXT", "B.TXT", "C.TXT"}) Make(name);
  Operate(1, [&] {
    HWND dialog = OperationDialog(1);
    if (dialog == nullptr) return;
    HWND picker = OpenPicker(dialog);
    if (picker == nullptr) return;
    GoTo(picker, files.path);
    SelectFiles(picker, {"A.TXT", "B.TXT", "C.TXT"});
    EndPicker(picker, IDOK, dialog);
    HWND list = GetDlgItem(dialog, IDC_ESTATUS_RESOURCE_LIST);
    for (const char *name : {"A.TXT", "C.TXT"}) {
      LRESULT index = Ask(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)Entry(name).c_str());
      HARNESS_CHECK(index >= 0);
      Ask(list, LB_SETSEL, TRUE, (LPARAM)index);
    }
    ClickButton(dialog, IDC_ESTATUS_REMOVE);
    std::vector<std::string> left = {Entry("B.TXT")};
    WaitUntil([&] { return Resources(dialog) == left; }, kWait, "the two entries removed");
    CloseOperationDialog(dialog);
  });
}

/* A new folder of count files F000.TXT, F001.TXT...; their names. */
std::vector<std::string> MakeManyFiles(const std::string &folder, int count) {
  EXPECT_TRUE(MakeTestSubfolder(folder)) << folder;
  std::vector<std::string> names;
  for (int i = 0; i < count; i++) {
    char name[16];
    snprintf(name, sizeof name, "F%03d.TXT", i);
    EXPECT_TRUE(WriteTestFile(PathIn(folder, name), name));
    names.push_back(name);
  }
  return names;
}

/* On the driver thread: opens the open-file dialog, goes to folder and
   selects every file there; the dialog, still open. */
HWND SelectEveryFileIn(HWND dialog, const std::string &folder) {
  HWND picker = OpenPicker(dialog);
  if (picker == nullptr) return nullptr;
  GoTo(picker, folder);
  SelectFiles(picker, {});
  return picker;
}

/* A multiple selection whose full paths are far longer than one resource
   text is added whole, in several texts. */
TEST_F(ResourceSelectionTest, LongSelectionIsAddedWhole) {
  std::string many = PathIn(files.path, "MANY");
  std::vector<std::string> names = MakeManyFiles(many, 100), entries;
  for (const std::string &name : names) entries.push_back(Upper(PathIn(many, name)));
  size_t length = 0;
  for (const std::string &entry : entries) length += entry.size() + 1;
  ASSERT_GT(length, (size_t)RESOURCE_TEXT_SIZE);
  ASSERT_LT(many.size() + 9 * names.size(), (size_t)RESOURCE_SELECTION_SIZE);
  Operate(1, [&] {
    HWND dialog = OperationDialog(1);
    if (dialog == nullptr) return;
    HWND picker = SelectEveryFileIn(dialog, many);
    if (picker == nullptr) return;
    EndPicker(picker, IDOK, dialog);
    CheckResources(dialog, entries, "OK over every file of " + many);
    CloseOperationDialog(dialog);
  });
}

/* A selection too long for the dialog's buffer adds nothing, and a box
   owned by the operation dialog says so. */
TEST_F(ResourceSelectionTest, SelectionTooLongForTheBufferIsRefused) {
  std::string many = PathIn(files.path, "MANY");
  MakeManyFiles(many, 130);
  ASSERT_GT(many.size() + 9 * 130, (size_t)RESOURCE_SELECTION_SIZE);
  Operate(1, [&] {
    HWND dialog = OperationDialog(1);
    if (dialog == nullptr) return;
    HWND picker = SelectEveryFileIn(dialog, many);
    if (picker == nullptr) return;
    ClickButton(picker, IDOK);
    HWND box = WaitForWindow(INFO_CAPTION, "#32770", kWait);
    if (box != nullptr) {
      HARNESS_CHECK(!IsWindow(picker));
      HARNESS_CHECK_EQ(dialog, GetWindow(box, GW_OWNER));
      /* The box's text is its static control 0xFFFF, on Windows as under
         Wine. */
      HARNESS_CHECK_EQ(std::string(RESOURCE_TOO_LONG_TEXT), WindowText(GetDlgItem(box, 0xFFFF)));
      ClickButton(box, IDOK);
      WaitUntil([&] { return !IsWindow(box); }, kWait, "the box to close");
    }
    Ask(dialog, WM_NULL, 0, 0);
    HARNESS_CHECK(Resources(dialog).empty());
    HARNESS_CHECK(!IsChecked(dialog, IDC_ESTATUS_RESOURCES));
    CloseOperationDialog(dialog);
  });
}
