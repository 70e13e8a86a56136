/* decimal_text_test.cpp -- decimal text of signed 32-bit numbers */
#include "shell/decimal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecimalText, TableOfValues) {
  struct {
    int32_t value;
    const char *text;
    // clang-format off
  } cases[] = {
      {0, "0"},         {7, "7"},           {10, "10"},
      {460, "460"},     {-1, "-1"},         {-20, "-20"},
      {1000000, "1000000"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"},
  };
  // clang-format on
  for (const auto &c : cases) EXPECT_STREQ(c.text, DecimalText(c.value)) << "value " << c.value;
}

TEST(DecimalText, OneSharedBufferValidUntilTheNextCall) {
  const char *first = DecimalText(12345);
  std::string kept = first;
  const char *second = DecimalText(-9);
  EXPECT_EQ(first, second);
  EXPECT_EQ("12345", kept);
  EXPECT_STREQ("-9", first);
}

}  // namespace
