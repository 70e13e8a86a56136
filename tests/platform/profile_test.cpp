/* profile_test.cpp -- settings-file calls: the same behaviour from the stand-in and from the system */
#include <gtest/gtest.h>

#include <string>

#include "platform/winapi.h"
#include "test_files.h"

namespace {

// Every call is given the full path of a file in the test's own folder. Windows looks for a name
// without a path in its own folder, where runs would share one file.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { path = PathIn(folder.path, "KOLVAR.INI"); }
  // The default "none" lets a test tell a missing key, which gives "none", from a key with an
  // empty value, which gives "".
  std::string Get(const char *section, const char *key, const char *defaultText = "none") {
    char buffer[64];
    DWORD length =
        GetPrivateProfileStringA(section, key, defaultText, buffer, sizeof buffer, path.c_str());
    // The returned length leaves out the NUL, so it must equal the length of the text; every read
    // in these tests checks this on the way.
    EXPECT_EQ(length, std::string(buffer).size());
    return buffer;
  }
  std::string Contents() {
    std::string contents;
    EXPECT_TRUE(ReadTestFile(path, &contents));
    return contents;
  }
  TestFolder folder;
  std::string path;
};

}  // namespace

TEST_F(ProfileTest, AWriteCreatesTheFileAndTheSectionInTheSystemsFormat) {
  EXPECT_EQ(Get("Checks", "Text"), "none");
  EXPECT_EQ(GetPrivateProfileIntA("Checks", "Text", 7, path.c_str()), 7u);
  ASSERT_TRUE(WritePrivateProfileStringA("Checks", "Text", "1", path.c_str()));
  EXPECT_EQ(Contents(), "[Checks]\r\nText=1\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("Checks", "0", "0", path.c_str()));
  // "text" finds the existing "Text" key: its value is replaced where it stands, before the newer
  // key "0", and no second line is added.
  ASSERT_TRUE(WritePrivateProfileStringA("Checks", "text", "0", path.c_str()));
  EXPECT_EQ(Contents(), "[Checks]\r\nText=0\r\n0=0\r\n") << "a key keeps its first spelling";
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "0", "DOC", path.c_str()));
  EXPECT_EQ(Get("settings", "0"), "DOC");
  EXPECT_EQ(Get("CHECKS", "TEXT"), "0");
  // The stored 0 has to come back, not the default 7, which would mean that the key was not found.
  EXPECT_EQ(GetPrivateProfileIntA("Checks", "Text", 7, path.c_str()), 0u);
}

TEST_F(ProfileTest, ValuesAreReadAsTheSystemReadsThem) {
  // Written directly, with bare line feeds, a comment and blanks around an equals sign, none of
  // which the write calls above produced.
  ASSERT_TRUE(WriteTestFile(path,
                            "; written by hand\n"
                            "[WINPOS]\n"
                            "X = 460  \n"
                            "Y=-20\n"
                            "Hex=0x1F\n"
                            "Word=abc\n"
                            "Digits=12ab\n"
                            "Empty=\n"
                            "Quoted=\"a b\"\n"
                            "\n"
                            "[Other]\n"
                            "X=9\n"));
  // Blanks on both sides of the equals sign and at the end of the line are dropped.
  EXPECT_EQ(Get("WINPOS", "X"), "460");
  EXPECT_EQ(Get("WINPOS", "Quoted"), "a b");
  EXPECT_EQ(Get("WINPOS", "Empty"), "");
  // The default text loses its trailing blanks too, just as a value from the file does.
  EXPECT_EQ(Get("WINPOS", "Missing", "dflt  "), "dflt");
  struct Case {
    const char *key;
    // The default 5 is used for a missing key and for an empty value, but text without digits
    // gives 0. Reading stops at the first character that does not fit, so "12ab" is 12, and 0x1F
    // is read as hexadecimal 31.
    int expected;
    // clang-format off
  } cases[] = {{"X", 460}, {"Y", -20}, {"Hex", 31}, {"Word", 0}, {"Digits", 12},
               {"Empty", 5}, {"Missing", 5}};
  // clang-format on
  for (const Case &c : cases)
    EXPECT_EQ((int)GetPrivateProfileIntA("WINPOS", c.key, 5, path.c_str()), c.expected) << c.key;
  EXPECT_EQ(GetPrivateProfileIntA("Other", "X", 5, path.c_str()), 9u);

  /* Changing a key keeps every other line. */
  ASSERT_TRUE(WritePrivateProfileStringA("WINPOS", "Y", "30", path.c_str()));
  EXPECT_EQ(GetPrivateProfileIntA("WINPOS", "Y", 5, path.c_str()), 30u);
  EXPECT_EQ(GetPrivateProfileIntA("Other", "X", 5, path.c_str()), 9u);
  EXPECT_EQ(Get("WINPOS", "Quoted"), "a b");
  EXPECT_NE(Contents().find("; written by hand"), std::string::npos);

  /* A null value removes the key, a null key the section. */
  ASSERT_TRUE(WritePrivateProfileStringA("WINPOS", "X", nullptr, path.c_str()));
  EXPECT_EQ(Get("WINPOS", "X"), "none");
  // Only the named section goes; the key X of the next section is still there afterwards.
  ASSERT_TRUE(WritePrivateProfileStringA("WINPOS", nullptr, nullptr, path.c_str()));
  EXPECT_EQ(Get("WINPOS", "Y"), "none");
  EXPECT_EQ(GetPrivateProfileIntA("Other", "X", 5, path.c_str()), 9u);
}

TEST_F(ProfileTest, ALongValueIsCutToTheBuffer) {
  ASSERT_TRUE(WritePrivateProfileStringA("Settings", "0", "ABCDEFG", path.c_str()));
  char buffer[4];
  // Four bytes hold three characters and the NUL, so "ABCDEFG" becomes "ABC" and the call returns
  // 3, the size less one.
  EXPECT_EQ(GetPrivateProfileStringA("Settings", "0", "", buffer, sizeof buffer, path.c_str()), 3u);
  EXPECT_STREQ(buffer, "ABC");
}
