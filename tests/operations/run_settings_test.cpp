/* run_settings_test.cpp -- the runs' options read from real settings files */
#include "operations/run_settings.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "operations/resource_walker.h"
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
  // The two sections fill different slots, 4 and 5, with patterns that disagree on A.TXT: TX?
  // accepts it, TX- does not.
  ASSERT_TRUE(WriteTestFile(path, "[Checks]\r\n3=1\r\n[Settings]\r\n4=TX?\r\n"
                                  "[Settings2]\r\n5=TX-\r\n"));
  struct {
    bool decrypting;
    const char *name;
    bool accepted;
  } cases[] = {
      {false, "A.TXT", true}, {false, "A.TX-", true}, {false, "A.DOC", false},
      {true, "A.TX-", true},  {true, "A.TXT", false}, {true, "README", false},
  };
  // Nothing is reset between loads here: if TX? stayed in slot 4 from the encryption cases, A.TXT
  // would still be accepted when decrypting.
  for (const auto &c : cases) {
    LoadRunSettings(path.c_str(), c.decrypting);
    EXPECT_EQ(c.accepted, MatchExtension(c.name)) << c.name << ", decrypting " << c.decrypting;
  }
}

}  // namespace
