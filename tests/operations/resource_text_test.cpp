/* resource_text_test.cpp -- the words and entries taken from resource texts and selections */
#include "operations/resource_text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

/* Every word up to the first empty one, as the callers take them. */
std::vector<std::string> Words(const char *text) {
  std::vector<std::string> words;
  const char *cursor = text;
  for (;;) {
    ResourceWord word = NextToken(&cursor);
    if (word.length == 0) break;
    words.push_back(std::string(word.start, word.length));
    if (words.size() > 64) break; /* a cursor that does not move */
  }
  return words;
}

TEST(NextTokenTest, SplitsAtBlanksAndSemicolons) {
  struct {
    const char *text;
    std::vector<std::string> words;
  } cases[] = {
      {"C:\\DOCS\\PLAN.TXT", {"C:\\DOCS\\PLAN.TXT"}},
      {"A;B  C", {"A", "B", "C"}},
      {"A; B", {"A", "B"}},
      /* A separator pair must not end the list: B would be left out of
         the run without a word. */
      {"A ; B", {"A", "B"}},
      {"A;;B", {"A", "B"}},
      {"A ;; ;B;", {"A", "B"}},
      {"   A   ", {"A"}},
      {";A", {"A"}},
      {"  ;  ; ", {}},
      {"", {}},
      /* No quoting: a blank inside a path divides it. */
      {"C:\\MY DOCS\\A.TXT;C:\\B.TXT", {"C:\\MY", "DOCS\\A.TXT", "C:\\B.TXT"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(c.words, Words(c.text));
  }
}

/* The word points into the text, whole, however long; at the end the
   cursor rests on the NUL and every further call gives the empty word
   there. */
TEST(NextTokenTest, WordsAreSpansOfTheTextAndTheEndIsStable) {
  std::string path = "C:\\" + std::string(1500, 'D') + "\\LONG.TXT";
  std::string text = " " + path + " ;";
  const char *cursor = text.c_str();
  ResourceWord word = NextToken(&cursor);
  EXPECT_EQ(text.c_str() + 1, word.start);
  EXPECT_EQ(path.size(), word.length);
  for (int i = 0; i < 2; i++) {
    word = NextToken(&cursor);
    EXPECT_EQ(0u, word.length);
    EXPECT_EQ(text.c_str() + text.size(), cursor);
    EXPECT_EQ(cursor, word.start);
  }
}

/* The files the tests below pretend exist, and every part asked about. */
std::set<std::string> existing;
std::vector<std::string> asked;

bool NamesListedFile(const char *path, size_t length) {
  asked.push_back(std::string(path, length));
  return existing.count(std::string(path, length)) != 0;
}

std::vector<std::string> Entries(const char *text) {
  std::vector<std::string> entries;
  ResourceCursor cursor = BeginResources(text);
  for (;;) {
    ResourceWord entry = NextResource(&cursor, NamesListedFile);
    if (entry.length == 0) break;
    entries.push_back(std::string(entry.start, entry.length));
    if (entries.size() > 64) break; /* a cursor that does not move */
  }
  return entries;
}

/* A part between ";" with a blank is one entry when it names a file, and
   the file system is asked about nothing else. */
TEST(NextResourceTest, PartsThatNameFilesStayWhole) {
  struct {
    const char *text;
    std::vector<std::string> files;
    std::vector<std::string> entries;
    std::vector<std::string> asked;
    // clang-format off
  } cases[] = {
      {"C:\\MY DOCS\\A B.TXT; C:\\X.TXT",
       {"C:\\MY DOCS\\A B.TXT"},
       {"C:\\MY DOCS\\A B.TXT", "C:\\X.TXT"},
       {"C:\\MY DOCS\\A B.TXT"}},
      {"C:\\MY DOCS\\A B.TXT; C:\\X.TXT",
       {},
       {"C:\\MY", "DOCS\\A", "B.TXT", "C:\\X.TXT"},
       {"C:\\MY DOCS\\A B.TXT"}},
      /* Outer blanks are no part of the path; empty parts are nothing. */
      {"  C:\\A B  ;; C:\\A B ;", {"C:\\A B"}, {"C:\\A B", "C:\\A B"}, {"C:\\A B", "C:\\A B"}},
      /* Without ";" the whole text is the part: a list of paths names no
         file and comes apart at its blanks. */
      {"C:\\A B C:\\D", {"C:\\A B"}, {"C:\\A", "B", "C:\\D"}, {"C:\\A B C:\\D"}},
      {"C:\\DOCS\\A.TXT C:\\DOCS\\B.TXT", {}, {"C:\\DOCS\\A.TXT", "C:\\DOCS\\B.TXT"},
       {"C:\\DOCS\\A.TXT C:\\DOCS\\B.TXT"}},
      /* The split part's words end at the part: the next one is looked at
         as a part of its own. */
      {"C:\\P Q;C:\\R S", {"C:\\R S"}, {"C:\\P", "Q", "C:\\R S"}, {"C:\\P Q", "C:\\R S"}},
      {"A ; B;;C", {}, {"A", "B", "C"}, {}},
      {" ; ;", {}, {}, {}},
      {"", {}, {}, {}},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    existing = std::set<std::string>(c.files.begin(), c.files.end());
    asked.clear();
    EXPECT_EQ(c.entries, Entries(c.text));
    EXPECT_EQ(c.asked, asked);
  }
  existing.clear();
}

/* Only a regular file of exactly that name counts: not a folder, not a
   longer name that the span is the beginning of. */
TEST(NextResourceTest, NamesExistingFileAsksTheFileSystem) {
  TestFolder folder;
  ASSERT_FALSE(folder.path.empty());
  std::string file = PathIn(folder.path, "a b.txt");
  ASSERT_TRUE(WriteTestFile(file, "x"));
  std::string text = file + ";rest";
  EXPECT_TRUE(NamesExistingFile(text.c_str(), file.size()));
  EXPECT_FALSE(NamesExistingFile(text.c_str(), file.size() - 1));
  EXPECT_FALSE(NamesExistingFile(folder.path.c_str(), folder.path.size()));
  std::string missing = PathIn(folder.path, "missing b.txt");
  EXPECT_FALSE(NamesExistingFile(missing.c_str(), missing.size()));
}

/* Every text a selection gives with a buffer of size bytes. */
std::vector<std::string> SelectedTexts(const char *selection, bool several, size_t size) {
  ResourceSelection walk = BeginSelection(selection, several);
  std::vector<std::string> texts;
  std::vector<char> buffer(size + 8, '#');
  while (NextSelectedResources(&walk, buffer.data(), size)) {
    texts.push_back(buffer.data());
    if (texts.size() > 64) break;
  }
  EXPECT_TRUE(size == 0 || buffer[0] == '\0') << "the last call leaves the text empty";
  for (size_t i = size; i < buffer.size(); i++)
    EXPECT_EQ('#', buffer[i]) << "written past the buffer at " << i;
  return texts;
}

TEST(SelectionTest, GivesOnePathOrTheFolderBeforeEveryName) {
  struct {
    const char *selection;
    bool several;
    std::vector<std::string> texts;
  } cases[] = {
      {"C:\\DOCS\\PLAN.TXT", false, {"C:\\DOCS\\PLAN.TXT"}},
      {"C:\\DOCS\\PLAN.TXT", true, {"C:\\DOCS\\PLAN.TXT"}},
      {"C:\\MY DOCS\\A B.TXT", false, {"C:\\MY DOCS\\A B.TXT"}},
      {"C:\\DOCS\\*.*", false, {"C:\\DOCS\\*.*"}},
      {"C:\\*.*", false, {"C:\\*.*"}},
      {"C:\\DOCS A.TXT B.TXT", true, {"C:\\DOCS\\A.TXT;C:\\DOCS\\B.TXT"}},
      /* At a root no backslash is doubled. */
      {"C:\\ A.TXT B.TXT", true, {"C:\\A.TXT;C:\\B.TXT"}},
      {"C:\\DOCS\\ A.TXT", true, {"C:\\DOCS\\A.TXT"}},
      /* Separated by ";", the folder and the names keep their blanks. */
      {"C:\\MY DOCS;A B.TXT;C.TXT", true, {"C:\\MY DOCS\\A B.TXT;C:\\MY DOCS\\C.TXT"}},
      {"C:\\;A B.TXT;;C.TXT;", true, {"C:\\A B.TXT;C:\\C.TXT"}},
      {"C:\\MY DOCS;", true, {"C:\\MY DOCS"}},
      /* A path of one file may hold ";" too. */
      {"C:\\DOCS\\A;B.TXT", false, {"C:\\DOCS\\A;B.TXT"}},
      {"", false, {}},
      {"", true, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("selection \"") + c.selection + "\"");
    EXPECT_EQ(c.texts, SelectedTexts(c.selection, c.several, 1025));
  }
}

/* A buffer too small for the whole list takes whole entries, call after
   call; an entry too long for the buffer alone ends the walk rather than
   being cut. */
TEST(SelectionTest, LongSelectionsComeOutInWholeEntries) {
  struct {
    size_t size;
    std::vector<std::string> texts;
  } cases[] = {
      {1025, {"C:\\D\\A.TXT;C:\\D\\BB.TXT;C:\\D\\CCC.TXT"}},
      {35, {"C:\\D\\A.TXT;C:\\D\\BB.TXT", "C:\\D\\CCC.TXT"}},
      {23, {"C:\\D\\A.TXT;C:\\D\\BB.TXT", "C:\\D\\CCC.TXT"}},
      {22, {"C:\\D\\A.TXT", "C:\\D\\BB.TXT", "C:\\D\\CCC.TXT"}},
      {13, {"C:\\D\\A.TXT", "C:\\D\\BB.TXT", "C:\\D\\CCC.TXT"}},
      {12, {"C:\\D\\A.TXT", "C:\\D\\BB.TXT"}},
      {10, {}},
      {0, {}},
  };
  for (const char *selection : {"C:\\D A.TXT BB.TXT CCC.TXT", "C:\\D;A.TXT;BB.TXT;CCC.TXT"}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(selection) + ", size " + std::to_string(c.size));
      EXPECT_EQ(c.texts, SelectedTexts(selection, true, c.size));
    }
  }
  EXPECT_EQ(std::vector<std::string>{"C:\\ONE.TXT"}, SelectedTexts("C:\\ONE.TXT", false, 11));
  EXPECT_EQ(std::vector<std::string>{}, SelectedTexts("C:\\ONE.TXT", false, 10));
}

}  // namespace
