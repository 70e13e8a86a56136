/* resource_text_test.cpp -- the words NextToken takes from resource texts */
#include "operations/resource_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
