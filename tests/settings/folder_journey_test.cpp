/* folder_journey_test.cpp -- a folder of many files through the settings dialog, the open-file dialog and both runs, as a user goes */
#include <gtest/gtest.h>
#include <windows.h>

#include <dlgs.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gui/gui_harness.h"
#include "operations/file_run.h"
#include "operations/operation_dialog.h"
#include "operations/resource_selection.h"
#include "operations/run_settings.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/shell.h"
#include "operations/report_lines.h"
#include "operations/run_waits.h"
#include "test_files.h"

namespace {

const DWORD kWait = 5000;
const char kPassword[] = "folders at nine";
const char kMagic[] = "--Kolvar 20 PRO file--";

std::string Upper(std::string text) {
  CharUpperA(&text[0]);
  return text;
}

bool IsDoc(const std::string &name) {
  return name.size() > 4 && Upper(name.substr(name.size() - 4)) == ".DOC";
}

/* Every file under folder, by its path relative to it, with its bytes. */
void ReadTree(const std::string &folder, const std::string &relative,
              std::map<std::string, std::string> *tree) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(PathIn(folder, relative + "*.*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ReadTree(folder, relative + name + "\\", tree);
    } else {
      std::string bytes;
      (*tree)[relative + name] =
          ReadTestFile(PathIn(folder, relative + name), &bytes) ? bytes : "<unreadable>";
    }
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

std::map<std::string, std::string> Tree(const std::string &folder) {
  std::map<std::string, std::string> tree;
  ReadTree(folder, "", &tree);
  return tree;
}

/* The lines that end with `what`. */
int LinesEndingWith(const std::vector<std::string> &lines, const std::string &what) {
  int n = 0;
  for (const std::string &line : lines)
    if (line.size() >= what.size() &&
        line.compare(line.size() - what.size(), what.size(), what) == 0)
      n++;
  return n;
}

/* The report's last lines after a walk of one folder: its summary and the
   run's totals. */
std::vector<std::string> Summary(bool decrypting, int done, int seen) {
  const char *verb = decrypting ? "Decrypted" : "Encrypted";
  return {std::string(verb) + " files: " + std::to_string(done),
          "Skipped files: 0",
          "Total files: " + std::to_string(seen),
          "",
          std::string(decrypting ? "Total decrypted files: " : "Total ecrypted files: ") +
              std::to_string(done),
          "Total files: " + std::to_string(seen)};
}

std::vector<std::string> Tail(const std::vector<std::string> &lines, size_t n) {
  return lines.size() < n ? lines : std::vector<std::string>(lines.end() - (long)n, lines.end());
}

/* ---- On the driver thread: the user in the operation dialog */

/* "Sett&ings", then the filter box, the first extension typed (the edit
   makes it upper case) and the subfolders box, then OK. The other five
   edits are emptied. */
void ChangeSettings(HWND dialog, int mode, bool filter, const char *extension, bool subfolders) {
  ClickButton(dialog, IDC_ESTATUS_SETTINGS);
  HWND settings =
      WaitForWindow(mode == 1 ? "Encryption Settings" : "Decryption Settings", "#32770", kWait);
  if (settings == nullptr) return;
  SetCheck(settings, IDC_S1_EXTENSIONS, filter);
  for (int i = 0; i < 6; i++) SetControlText(settings, IDC_S1_EXTENSION_0 + i, "");
  TypeText(settings, IDC_S1_EXTENSION_0, extension);
  SetCheck(settings, IDC_S1_SUBDIRECTORIES, subfolders);
  ClickButton(settings, IDOK);
  WaitUntil([&] { return !IsWindow(settings); }, kWait, "the settings dialog to close");
}

/* "&Add resource", the folder typed into the name field and OK, which
   takes the open-file dialog there, then "Add D&ir"; the operation dialog
   has its entry once the message asked afterwards is answered. */
void AddFolder(HWND dialog, const std::string &folder) {
  ClickButton(dialog, IDC_ESTATUS_ADD_RESOURCE);
  HWND picker = WaitForWindow(RESOURCE_SELECTION_TITLE, "#32770", kWait);
  if (picker == nullptr) return;
  SetControlText(picker, edt1, folder.c_str());
  ClickButton(picker, IDOK);
  WaitUntil([&] { return Upper(ControlText(picker, stc1)) == Upper(folder); }, kWait,
            "the open-file dialog in the folder");
  ClickButton(picker, IDC_R1_ADD_DIRECTORY);
  WaitUntil([&] { return !IsWindow(picker); }, kWait, "the open-file dialog to close");
  Ask(dialog, WM_NULL, 0, 0);
  HARNESS_CHECK_EQ(std::vector<std::string>{Upper(folder) + "\\*.*"},
                   ListBoxItems(dialog, IDC_ESTATUS_RESOURCE_LIST));
}

/* "Captured &text" unchecked, the password typed, OK. */
void Start(HWND dialog) {
  SetCheck(dialog, IDC_ESTATUS_CAPTURED_TEXT, false);
  SetControlText(dialog, IDC_ESTATUS_PASSWORD, kPassword);
  ClickButton(dialog, IDOK);
}

class FolderJourneyTest : public ProgramRunTest {
 protected:
  void SetUp() override {
    ProgramRunTest::SetUp();
    ASSERT_FALSE(top.path.empty());
  }

  /* The operation dialog of mode as the toolbar opens it, while `user`
     acts on it from the driver thread. */
  void Operate(int16_t mode, std::function<void(HWND dialog)> user) {
    DriverThread driver([&] {
      HWND dialog = WaitForWindow(
          mode == 1 ? "Kolvar Desktop Encryption " : "Kolvar Desktop Decryption ", "#32770", kWait);
      if (dialog != nullptr) user(dialog);
    });
    operationMode = mode;
    DialogBoxParamA(GetModuleHandleA(nullptr), "ESTATUS", toolbar, OperationDialogProc, 0);
    driver.Join(kRunWait);
    EXPECT_EQ(0, runInProgress);
  }

  /* One run over the folder: the settings changed, the folder added, OK,
     and the report's lines at its end; "C&lose" then. */
  std::vector<std::string> RunOverFolder(int16_t mode, bool filter, const char *extension) {
    std::vector<std::string> lines;
    Operate(mode, [&](HWND dialog) {
      ChangeSettings(dialog, mode, filter, extension, true);
      AddFolder(dialog, top.path);
      Start(dialog);
      HWND report = WaitForRunEnd(dialog, kRunWait);
      if (report == nullptr) return;
      lines = ListBoxItems(report, IDC_REPORT_LIST);
      ClickButton(report, IDC_REPORT_STOP);
      WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the dialog closed by \"C&lose\"");
    });
    return lines;
  }

  TestFolder top;
};

}  // namespace

/* A few hundred small files in nested folders, upper and lower case
   names: the encryption run with "DOC" and the subfolders turns exactly
   the .DOC files into containers and counts every file; a decryption with
   the shared filter still on but its own list empty takes nothing and
   says so; with "DO-" it gives the tree back as it was. */
TEST_F(FolderJourneyTest, AFolderTreeThereAndBack) {
  // clang-format off
  const char *const folders[] = {"",         "LETTERS\\",         "LETTERS\\1994\\",
                                 "LETTERS\\1995\\", "Reports\\",  "Reports\\Q1\\",
                                 "Reports\\Q1\\drafts\\"};
  // clang-format on
  const char *const kinds[] = {".DOC", ".TXT", ".doc", ".XLS", "", ".DO"};
  std::mt19937 random(7);
  std::map<std::string, std::string> plain;
  int docs = 0;
  for (const char *folder : folders) {
    if (*folder != '\0') {
      ASSERT_TRUE(MakeTestSubfolder(PathIn(top.path, folder)));
    }
    for (int i = 0; i < 45; i++) {
      std::string name =
          std::string(folder) + (i % 2 ? "note" : "FILE") + std::to_string(i) + kinds[i % 6];
      std::string bytes(random() % 3000, '\0');
      for (char &c : bytes) c = (char)(random() % 7 ? 'a' + random() % 26 : random());
      plain[name] = bytes;
      if (IsDoc(name)) docs++;
    }
  }
  for (const auto &file : plain) {
    ASSERT_TRUE(WriteTestFile(PathIn(top.path, file.first), file.second));
  }
  const int all = (int)plain.size();
  const std::string prefix = Upper(top.path) + "\\";

  std::vector<std::string> lines = RunOverFolder(1, true, "doc");
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(
      (std::vector<std::string>{REPORT_VERSION_LINE, "", "Settings:", "File extentions:  DOC ",
                                "Subdirs: Analyse", "", "Encrypting: " + prefix}),
      std::vector<std::string>(lines.begin(), lines.begin() + 7));
  EXPECT_EQ(Summary(false, docs, all), Tail(lines, 6));
  EXPECT_EQ(lines.size(), 7u + docs + 6u) << "one line for each .DOC file, no other";
  std::map<std::string, std::string> encrypted = Tree(top.path);
  EXPECT_EQ(plain.size(), encrypted.size());
  for (const auto &file : plain) {
    if (!IsDoc(file.first)) {
      EXPECT_EQ(file.second, encrypted[file.first]) << file.first;
      continue;
    }
    std::string container = file.first.substr(0, file.first.size() - 1) + "-";
    EXPECT_EQ(0u, encrypted.count(file.first)) << file.first << " is still in the clear";
    EXPECT_EQ(kMagic, encrypted[container].substr(0, strlen(kMagic))) << container;
  }

  /* The filter box is shared, the list is not: "Settings2" is empty. */
  lines = RunOverFolder(2, true, "");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ("File extentions:  " EXT_NONE_LISTED_TEXT, lines[3]);
  EXPECT_EQ(Summary(true, 0, all), Tail(lines, 6));
  EXPECT_EQ(encrypted, Tree(top.path)) << "a decryption with an empty list touched a file";

  lines = RunOverFolder(2, true, "do-");
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ("File extentions:  DO- ", lines[3]);
  EXPECT_EQ("Decrypting: " + prefix, lines[6]);
  EXPECT_EQ(Summary(true, docs, all), Tail(lines, 6));
  EXPECT_EQ(docs, LinesEndingWith(lines, " decrypted "));
  EXPECT_EQ(plain, Tree(top.path)) << "the tree did not come back as it was";
}

/* Stop in the third file of a walk over nested folders: that file says
   "user break" and stays as it was, the files after it are not begun, the
   summary and totals count what was done, and "C&lose" ends the dialog. */
TEST_F(FolderJourneyTest, StopInTheMiddleOfAWalk) {
  std::map<std::string, std::string> plain;
  std::mt19937 random(11);
  for (const char *folder : {"", "A\\", "A\\B\\"}) {
    if (*folder != '\0') {
      ASSERT_TRUE(MakeTestSubfolder(PathIn(top.path, folder)));
    }
    for (int i = 0; i < 3; i++) {
      /* Large enough that the run looks at its messages inside the file,
         even with every processor compressing its segments: mostly text,
         which the coder takes slowest. */
      std::string bytes(8 << 20, '\0');
      for (size_t at = 0; at < bytes.size(); at++)
        bytes[at] = (at / 4096) % 4 == 3 ? (char)random() : (char)('a' + at % 23);
      plain[std::string(folder) + "PART" + std::to_string(i) + ".DOC"] = bytes;
    }
  }
  for (const auto &file : plain) {
    ASSERT_TRUE(WriteTestFile(PathIn(top.path, file.first), file.second));
  }

  FileGate thirdFile(3);
  Operate(1, [&](HWND dialog) {
    ChangeSettings(dialog, 1, true, "DOC", true);
    AddFolder(dialog, top.path);
    Start(dialog);
    if (!thirdFile.Act(dialog, true, 0)) return;
    HWND report = WaitForRunEnd(dialog, kRunWait);
    if (report == nullptr) return;
    std::vector<std::string> lines = ListBoxItems(report, IDC_REPORT_LIST);
    HARNESS_CHECK_EQ(1, LinesEndingWith(lines, " user break"));
    HARNESS_CHECK_EQ(Summary(false, 2, 3), Tail(lines, 6));
    HARNESS_CHECK(IsWindowVisible(dialog));
    ClickButton(report, IDC_REPORT_STOP);
    WaitUntil([&] { return !IsWindow(dialog); }, kWait, "the dialog closed by \"C&lose\"");
  });
  std::map<std::string, std::string> after = Tree(top.path);
  int untouched = 0, containers = 0;
  for (const auto &file : plain) {
    if (after.count(file.first) != 0 && after[file.first] == file.second) untouched++;
    std::string container = file.first.substr(0, file.first.size() - 1) + "-";
    if (after.count(container) != 0 && after[container].compare(0, strlen(kMagic), kMagic) == 0)
      containers++;
  }
  EXPECT_EQ(2, containers);
  EXPECT_EQ((int)plain.size() - 2, untouched) << "a file after the stopped one was touched";
  EXPECT_EQ(plain.size(), after.size()) << "a partial output was left";
}
