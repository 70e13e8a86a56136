/* resource_text.cpp -- the words of a resource text: paths separated by blanks or semicolons */
#include "operations/resource_text.h"

static bool IsSeparator(char c) { return c == ' ' || c == ';'; }

ResourceWord NextToken(const char **cursor) {
  const char *p = *cursor;
  while (IsSeparator(*p)) p++;
  ResourceWord word = {p, 0};
  while (*p != '\0' && !IsSeparator(*p)) p++;
  word.length = (size_t)(p - word.start);
  *cursor = p;
  return word;
}
