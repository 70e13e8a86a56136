/* settings_dialog_test.cpp -- the settings dialog S1 driven as a user would, against a real settings file */
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/gui_harness.h"
#include "test_files.h"
#include "operations/run_settings.h"
#include "resources/resource_ids.h"
#include "settings/settings_dialog.h"
#include "program/program.h"
#include "shell/shell.h"

namespace {

const DWORD kWait = 5000;

INT_PTR CALLBACK OwnerProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_CLOSE) {
    DestroyWindow(dialog);
    return TRUE;
  }
  return FALSE;
}

/* A value of the settings file, or "(missing)" for a key that is not there. */
std::string Value(const char *section, const char *key) {
  char text[64];
  GetPrivateProfileStringA(section, key, "(missing)", text, sizeof text, iniPath);
  return text;
}

std::vector<std::string> Values(const char *section) {
  std::vector<std::string> values;
  for (int i = 0; i < 6; i++) values.push_back(Value(section, std::to_string(i).c_str()));
  return values;
}

void Write(const char *section, const char *key, const char *value) {
  ASSERT_TRUE(WritePrivateProfileStringA(section, key, value, iniPath));
}

std::vector<std::string> ExtensionTexts(HWND dialog) {
  std::vector<std::string> texts;
  for (int i = 0; i < 6; i++) texts.push_back(ControlText(dialog, IDC_S1_EXTENSION_0 + i));
  return texts;
}

/* "1" for each enabled extension edit, "0" for each disabled one. */
std::string ExtensionsEnabled(HWND dialog) {
  std::string enabled;
  for (int i = 0; i < 6; i++)
    enabled += IsWindowEnabled(GetDlgItem(dialog, IDC_S1_EXTENSION_0 + i)) ? '1' : '0';
  return enabled;
}

const std::string kAllEnabled = "111111";
const std::string kAllDisabled = "000000";

class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartUp(GetModuleHandleA(nullptr)));
    started = true;
    DeleteFileA(iniPath);
    /* The owner stands elsewhere: the dialog's place is its own. */
    owner = CreateDialogParamA(GetModuleHandleA(nullptr), "ESTATUS", nullptr, OwnerProc, 0);
    ASSERT_NE(nullptr, owner);
    SetWindowPos(owner, nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(owner, SW_SHOW);
  }
  void TearDown() override {
    if (owner != nullptr && IsWindow(owner)) DestroyWindow(owner);
    if (started) {
      if (toolbar != nullptr && IsWindow(toolbar)) SendMessageA(toolbar, WM_CLOSE, 0, 0);
      RunMessageLoop();
      ShutDown(GetModuleHandleA(nullptr));
    }
    DeleteFileA(iniPath);
  }

  /* Opens the dialog in the given mode while `user` acts on it from the
     driver thread; returns the dialog's result. */
  INT_PTR RunDialog(int16_t mode, std::function<void(HWND)> user) {
    operationMode = mode;
    const char *caption = mode == 1 ? "Encryption Settings" : "Decryption Settings";
    DriverThread driver([&] {
      HWND dialog = WaitForWindow(caption, "#32770", kWait);
      if (dialog != nullptr) user(dialog);
    });
    INT_PTR result = OpenSettingsDialog(owner);
    driver.Join();
    return result;
  }

  bool started = false;
  HWND owner = nullptr;
};

TEST_F(SettingsDialogTest, VariantsShareTheCheckBoxesAndKeepTheirOwnExtensions) {
  INT_PTR result = RunDialog(1, [](HWND dialog) {
    RECT frame;
    GetWindowRect(dialog, &frame);
    HARNESS_CHECK_EQ(100, (int)frame.left);
    HARNESS_CHECK_EQ(100, (int)frame.top);
    for (int id = IDC_S1_DELETE_INPUT; id <= IDC_S1_IDEA; id++)
      HARNESS_CHECK(!IsChecked(dialog, id));
    HARNESS_CHECK_EQ(std::vector<std::string>(6, ""), ExtensionTexts(dialog));
    HARNESS_CHECK_EQ(kAllDisabled, ExtensionsEnabled(dialog));

    SetCheck(dialog, IDC_S1_EXTENSIONS, true);
    HARNESS_CHECK_EQ(kAllEnabled, ExtensionsEnabled(dialog));
    SetCheck(dialog, IDC_S1_SUBDIRECTORIES, true);
    TypeText(dialog, IDC_S1_EXTENSION_0, "txt");
    TypeText(dialog, IDC_S1_EXTENSION_1, "Doc");
    TypeText(dialog, IDC_S1_EXTENSION_2, "abcd");
    HARNESS_CHECK_EQ((std::vector<std::string>{"TXT", "DOC", "ABC", "", "", ""}),
                     ExtensionTexts(dialog));
    ClickButton(dialog, IDOK);
  });
  EXPECT_EQ(1, result) << "got " << result << ", expected 1";
  EXPECT_EQ((std::vector<std::string>{"0", "1", "0", "1", "0", "0"}), Values("Checks"));
  EXPECT_EQ((std::vector<std::string>{"TXT", "DOC", "ABC", "", "", ""}), Values("Settings"));
  EXPECT_EQ(std::vector<std::string>(6, "(missing)"), Values("Settings2"));

  result = RunDialog(2, [](HWND dialog) {
    RECT frame;
    GetWindowRect(dialog, &frame);
    HARNESS_CHECK_EQ(100, (int)frame.left);
    HARNESS_CHECK_EQ(100, (int)frame.top);
    HARNESS_CHECK(IsChecked(dialog, IDC_S1_SUBDIRECTORIES));
    HARNESS_CHECK(IsChecked(dialog, IDC_S1_EXTENSIONS));
    HARNESS_CHECK(!IsChecked(dialog, IDC_S1_DELETE_INPUT));
    HARNESS_CHECK_EQ(std::vector<std::string>(6, ""), ExtensionTexts(dialog));
    HARNESS_CHECK_EQ(kAllEnabled, ExtensionsEnabled(dialog));
    TypeText(dialog, IDC_S1_EXTENSION_5, "zip");
    SetCheck(dialog, IDC_S1_EXTENSIONS, false);
    HARNESS_CHECK_EQ(kAllDisabled, ExtensionsEnabled(dialog));
    SetCheck(dialog, IDC_S1_DELETE_INPUT, true);
    ClickButton(dialog, IDOK);
  });
  EXPECT_EQ(1, result) << "got " << result << ", expected 1";
  EXPECT_EQ((std::vector<std::string>{"1", "1", "0", "0", "0", "0"}), Values("Checks"));
  EXPECT_EQ((std::vector<std::string>{"", "", "", "", "", "ZIP"}), Values("Settings2"));
  EXPECT_EQ((std::vector<std::string>{"TXT", "DOC", "ABC", "", "", ""}), Values("Settings"));

  result = RunDialog(1, [](HWND dialog) {
    HARNESS_CHECK(IsChecked(dialog, IDC_S1_DELETE_INPUT));
    HARNESS_CHECK(!IsChecked(dialog, IDC_S1_EXTENSIONS));
    HARNESS_CHECK_EQ((std::vector<std::string>{"TXT", "DOC", "ABC", "", "", ""}),
                     ExtensionTexts(dialog));
    HARNESS_CHECK_EQ(kAllDisabled, ExtensionsEnabled(dialog));
    ClickButton(dialog, IDCANCEL);
  });
  EXPECT_EQ(0, result) << "got " << result << ", expected 0";
}

/* OK writes what the dialog shows, the disabled edits included: values it
   read in lower case or longer than three characters, and check states
   other than 0 and 1, come back normalised. The operation dialog's key
   "Text" in "Checks" is left alone. */
TEST_F(SettingsDialogTest, OkWritesTheDisabledEditsAndNormalisesWhatItRead) {
  Write("Checks", "2", "7");
  Write("Checks", "4", "-1");
  Write("Checks", "5", "1");
  Write("Checks", "Text", "1");
  Write("Settings", "0", "exe");
  Write("Settings", "1", "LONGER");
  Write("Settings", "4", "c");
  Write("Settings2", "0", "ARJ");

  INT_PTR result = RunDialog(1, [](HWND dialog) {
    HARNESS_CHECK_EQ(kAllDisabled, ExtensionsEnabled(dialog));
    HARNESS_CHECK(IsChecked(dialog, IDC_S1_UNLABELED));
    HARNESS_CHECK(IsChecked(dialog, IDC_S1_DES));
    HARNESS_CHECK(IsChecked(dialog, IDC_S1_IDEA));
    HARNESS_CHECK_EQ((std::vector<std::string>{"EXE", "LON", "", "", "C", ""}),
                     ExtensionTexts(dialog));
    ClickButton(dialog, IDOK);
  });
  EXPECT_EQ(1, result) << "got " << result << ", expected 1";
  EXPECT_EQ((std::vector<std::string>{"0", "0", "1", "0", "1", "1"}), Values("Checks"));
  EXPECT_EQ((std::vector<std::string>{"EXE", "LON", "", "", "C", ""}), Values("Settings"));
  EXPECT_EQ("1", Value("Checks", "Text"));
  EXPECT_EQ((std::vector<std::string>{"ARJ", "(missing)", "(missing)", "(missing)", "(missing)",
                                      "(missing)"}),
            Values("Settings2"));
}

/* Cancel and Close write nothing, not even a missing file; whatever was
   changed in the dialog is lost. */
TEST_F(SettingsDialogTest, CancelAndCloseWriteNothing) {
  INT_PTR result = RunDialog(2, [](HWND dialog) {
    SetCheck(dialog, IDC_S1_EXTENSIONS, true);
    TypeText(dialog, IDC_S1_EXTENSION_0, "pdf");
    ClickButton(dialog, IDCANCEL);
  });
  EXPECT_EQ(0, result) << "got " << result << ", expected 0";
  EXPECT_FALSE(TestPathExists(iniPath));

  Write("Checks", "1", "1");
  Write("Settings", "0", "TXT");
  Write("Settings2", "3", "DOC");
  const std::string before = TestFileContents(iniPath);
  for (int16_t mode : {1, 2}) {
    SCOPED_TRACE(mode == 1 ? "encryption" : "decryption");
    result = RunDialog(mode, [](HWND dialog) {
      SetCheck(dialog, IDC_S1_SUBDIRECTORIES, false);
      SetCheck(dialog, IDC_S1_EXTENSIONS, true);
      TypeText(dialog, IDC_S1_EXTENSION_3, "x");
      ClickButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(0, result) << "got " << result << ", expected 0";
    EXPECT_EQ(before, TestFileContents(iniPath));

    result = RunDialog(mode, [](HWND dialog) {
      SetCheck(dialog, IDC_S1_DELETE_INPUT, true);
      PostMessageA(dialog, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(0, result) << "got " << result << ", expected 0";
    EXPECT_EQ(before, TestFileContents(iniPath));
  }
}

/* What OK saves is what the runs load: each run its own extensions, both
   the shared checks. */
TEST_F(SettingsDialogTest, TheRunsLoadWhatOkSaves) {
  INT_PTR result = RunDialog(2, [](HWND dialog) {
    SetCheck(dialog, IDC_S1_SUBDIRECTORIES, true);
    SetCheck(dialog, IDC_S1_EXTENSIONS, true);
    TypeText(dialog, IDC_S1_EXTENSION_3, "do-");
    ClickButton(dialog, IDOK);
  });
  EXPECT_EQ(1, result) << "got " << result << ", expected 1";
  struct {
    bool decrypting;
    const char *slot3;
  } runs[] = {{true, "DO-"}, {false, ""}};
  for (const auto &run : runs) {
    LoadRunSettings(iniPath, run.decrypting);
    EXPECT_EQ(1, recurseSubdirs) << "decrypting " << run.decrypting;
    EXPECT_EQ(1, extFilterOn) << "decrypting " << run.decrypting;
    EXPECT_STREQ(run.slot3, extPatterns[3]) << "decrypting " << run.decrypting;
    EXPECT_STREQ("", extPatterns[0]) << "decrypting " << run.decrypting;
  }
}

}  // namespace
