/* resource_text.h -- the words of a resource text: paths separated by blanks or semicolons */
#ifndef KOLV_OPERATIONS_RESOURCE_TEXT_H
#define KOLV_OPERATIONS_RESOURCE_TEXT_H

#include <stddef.h>

/* One word of a resource text: length characters from start, not
   NUL-terminated (it points into the caller's text). A span rather than a
   copy, so no word is ever cut to fit a buffer: a cut path would name
   another file. */
struct ResourceWord {
  const char *start;
  size_t length;
};

/* The word at *cursor: every blank and ";" before it is skipped, then the
   characters up to the next blank, ";" or the end of the text are the word,
   and *cursor moves past them. A word of length 0 comes only at the end of
   the text, so callers that stop at the empty word lose none that stands
   behind a separator pair ("A ; B", "A;;B"). A path with blanks in it is
   several words: the text has no quoting. *cursor stays on the text's NUL
   once there. */
ResourceWord NextToken(const char **cursor);

#endif
