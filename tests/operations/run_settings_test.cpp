/* run_settings_test.cpp -- the runs' options read from real settings files */
#include "operations/run_settings.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "operations/resource_walker.h"
#include "platform/winapi.h"
#include "test_files.h"

namespace {

// Checks what LoadRunSettings leaves in the globals recurseSubdirs, extFilterOn and extPatterns
// for an encryption and a decryption run. Each test writes a settings file into a temporary
// folder, loads it and looks at the globals, either directly or through MatchExtension. The
// globals outlive a load, so the first test spoils them before each one. Slots copies the patterns
// out for comparison.
std::vector<std::string> Slots() {
  std::vector<std::string> slots;
  // The length is bounded by the slot size, so a slot filled to its end without a zero is not read
  // past.
  for (int i = 0; i < EXT_PATTERN_SLOTS; i++)
    slots.push_back(std::string(extPatterns[i], strnlen(extPatterns[i], EXT_PATTERN_SIZE)));
  return slots;
}

/* Settings files as the settings dialog and a user's editor leave them,
   against what each run loads from them. */
TEST(RunSettingsTest, LoadedFromTheFile) {
  const std::vector<std::string> none(EXT_PATTERN_SLOTS, "");
  struct {
    const char *what;
    const char *file; /* nullptr: no file at all */
    // Expected from [Checks]: key 1 gives recurse, key 3 gives filter.
    uint8_t recurse, filter;
    std::vector<std::string> encryption, decryption;
    // clang-format off
  } cases[] = {
      {"no file", nullptr, 0, 0, none, none},
      {"an empty file", "", 0, 0, none, none},
      {"as the dialog writes it",
       "[Checks]\r\n0=1\r\n1=1\r\n2=0\r\n3=1\r\n4=0\r\n5=0\r\nText=1\r\n"
       "[Settings]\r\n0=DOC\r\n1=\r\n2=T?T\r\n3=\r\n4=\r\n5=XLS\r\n"
       "[Settings2]\r\n0=DO-\r\n1=\r\n2=\r\n3=\r\n4=\r\n5=\r\n",
       1, 1, {"DOC", "", "T?T", "", "", "XLS"}, {"DO-", "", "", "", "", ""}},
      {"the filter off: the patterns are not read",
       "[Checks]\r\n1=0\r\n3=0\r\n[Settings]\r\n0=DOC\r\n[Settings2]\r\n0=DO-\r\n", 0, 0, none,
       none},
      {"any value but 0 is a check, as the dialog shows it",
       "[Checks]\r\n1=2\r\n3=-1\r\n[Settings]\r\n0=*\r\n", 1, 1, {"*", "", "", "", "", ""},
       none},
      {"names without case, values trimmed and cut to three characters",
       "[checks]\r\nKEY=x\r\n 1 = 1 \r\n3=1\r\n[SETTINGS]\r\n0= DOCX \r\n4=\"h\"\r\n"
       "[settings2]\r\n3=abc\r\n",
       1, 1, {"DOC", "", "", "", "h", ""}, {"", "", "", "abc", "", ""}},
      {"keys in other sections do not count",
       "[Other]\r\n1=1\r\n3=1\r\n[Settings]\r\n0=DOC\r\n", 0, 0, none, none},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    std::string path = PathIn(folder.path, "KOLVAR.INI");
    // An empty string still creates a file; only nullptr leaves the path missing in the fresh
    // folder.
    if (c.file != nullptr) {
      ASSERT_TRUE(WriteTestFile(path, c.file));
    }
    for (bool decrypting : {false, true}) {
      /* Whatever an earlier run loaded must not survive. */
      recurseSubdirs = 7;
      // 7 is neither 0 nor 1, so a flag the load leaves untouched fails whichever value is
      // expected.
      extFilterOn = 7;
      memset(extPatterns, 'Q', sizeof extPatterns);
      LoadRunSettings(path.c_str(), decrypting);
      EXPECT_EQ(c.recurse, recurseSubdirs) << "decrypting " << decrypting;
      EXPECT_EQ(c.filter, extFilterOn) << "decrypting " << decrypting;
      std::vector<std::string> expected = decrypting ? c.decryption : c.encryption;
      EXPECT_EQ(expected, Slots()) << "decrypting " << decrypting;
    }
  }
}

/* Each slot comes from the key of its number, and what the walker then
   accepts follows. */
TEST(RunSettingsTest, SlotsDriveTheFilter) {
  TestFolder folder;
  std::string path = PathIn(folder.path, "KOLVAR.INI");
  ASSERT_TRUE(WriteTestFile(path,
                            "[Checks]\r\n3=1\r\n[Settings]\r\n4=TX?\r\n"
                            "[Settings2]\r\n5=TX-\r\n"));
  struct {
    bool decrypting;
    const char *name;
    bool accepted;
  } cases[] = {
      {false, "A.TXT", true}, {false, "A.TX-", true}, {false, "A.DOC", false},
      {true, "A.TX-", true},  {true, "A.TXT", false}, {true, "README", false},
  };
  for (const auto &c : cases) {
    LoadRunSettings(path.c_str(), c.decrypting);
    EXPECT_EQ(c.accepted, MatchExtension(c.name)) << c.name << ", decrypting " << c.decrypting;
  }
}

/* "Captured &text" reads as checked unless its key says 0. */
TEST(RunSettingsTest, CapturedTextDefaultsToChecked) {
  struct {
    const char *file; /* nullptr: no file at all */
    bool capturedText;
  } cases[] = {
      {nullptr, true},
      {"[Checks]\r\n0=1\r\n", true},
      {"[Checks]\r\nText=0\r\n", false},
      {"[Checks]\r\nText=5\r\n", true},
  };
  for (const auto &c : cases) {
    TestFolder folder;
    std::string path = PathIn(folder.path, "KOLVAR.INI");
    if (c.file != nullptr) {
      ASSERT_TRUE(WriteTestFile(path, c.file));
    }
    RunSettings settings;
    settings.capturedText = !c.capturedText;
    settings.Load(path.c_str(), false);
    EXPECT_EQ(c.capturedText, settings.capturedText) << (c.file ? c.file : "no file");
  }
}

std::string Value(const std::string &path, const char *section, const char *key) {
  char text[32];
  GetPrivateProfileStringA(section, key, "(missing)", text, sizeof text, path.c_str());
  return text;
}

std::vector<std::string> Values(const std::string &path, const char *section) {
  std::vector<std::string> values;
  for (int i = 0; i < 6; i++) values.push_back(Value(path, section, std::to_string(i).c_str()));
  return values;
}

/* Each dialog saves only what it shows: a part not named keeps its keys'
   values, and their absence, in the file. */
TEST(RunSettingsTest, SaveWritesOnlyTheNamedParts) {
  const char *const before =
      "[Checks]\r\n2=7\r\nText=0\r\n[Settings]\r\n0=OLD\r\n[Settings2]\r\n1=KEP\r\n";
  const std::vector<std::string> oldChecks = {"(missing)", "(missing)", "7",
                                              "(missing)", "(missing)", "(missing)"};
  const std::vector<std::string> newChecks = {"1", "0", "2", "0", "0", "1"};
  const std::vector<std::string> oldEncryption = {"OLD",       "(missing)", "(missing)",
                                                  "(missing)", "(missing)", "(missing)"};
  const std::vector<std::string> oldDecryption = {"(missing)", "KEP",       "(missing)",
                                                  "(missing)", "(missing)", "(missing)"};
  const std::vector<std::string> newExtensions = {"DOC", "", "", "T?T", "", ""};
  struct {
    unsigned parts;
    bool decrypting;
  } cases[] = {
      {RUN_SETTINGS_CHECKS, false},
      {RUN_SETTINGS_EXTENSIONS, false},
      {RUN_SETTINGS_EXTENSIONS, true},
      {RUN_SETTINGS_CAPTURED_TEXT, true},
      {RUN_SETTINGS_CHECKS | RUN_SETTINGS_EXTENSIONS | RUN_SETTINGS_CAPTURED_TEXT, true},
      {0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("parts " + std::to_string(c.parts) + ", decrypting " +
                 std::to_string(c.decrypting));
    TestFolder folder;
    std::string path = PathIn(folder.path, "KOLVAR.INI");
    ASSERT_TRUE(WriteTestFile(path, before));
    RunSettings settings;
    settings.Load(path.c_str(), c.decrypting);
    for (int i = 0; i < RUN_CHECK_COUNT; i++)
      settings.checks[i] = (uint32_t)std::stoi(newChecks[i]);
    for (int i = 0; i < EXT_PATTERN_SLOTS; i++)
      strcpy(settings.extensions[i], newExtensions[i].c_str());
    settings.capturedText = true;
    settings.Save(path.c_str(), c.parts);

    bool checks = (c.parts & RUN_SETTINGS_CHECKS) != 0;
    bool extensions = (c.parts & RUN_SETTINGS_EXTENSIONS) != 0;
    EXPECT_EQ(checks ? newChecks : oldChecks, Values(path, "Checks"));
    EXPECT_EQ((c.parts & RUN_SETTINGS_CAPTURED_TEXT) != 0 ? "1" : "0",
              Value(path, "Checks", "Text"));
    EXPECT_EQ(extensions && !c.decrypting ? newExtensions : oldEncryption,
              Values(path, "Settings"));
    EXPECT_EQ(extensions && c.decrypting ? newExtensions : oldDecryption,
              Values(path, "Settings2"));
    if (c.parts == 0) {
      EXPECT_EQ(before, TestFileContents(path)) << "nothing to save, nothing written";
    }

    /* What was saved is what the next opening shows. */
    RunSettings again;
    again.Load(path.c_str(), c.decrypting);
    for (int i = 0; i < RUN_CHECK_COUNT; i++)
      EXPECT_EQ(checks ? settings.checks[i] : (i == 2 ? 7u : 0u), again.checks[i]) << "check " << i;
    if (extensions) {
      for (int i = 0; i < EXT_PATTERN_SLOTS; i++)
        EXPECT_STREQ(settings.extensions[i], again.extensions[i]) << "slot " << i;
    }
  }
}

}  // namespace
