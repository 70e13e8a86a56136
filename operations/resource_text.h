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

/* Whether length characters from path name an existing file. */
typedef bool (*NamesFileFunction)(const char *path, size_t length);

/* The file system's answer: a regular file of that name exists. A folder
   is no file: the runs would take it for one. */
bool NamesExistingFile(const char *path, size_t length);

/* A walk over the entries of a resource text, as the resource list takes
   them. Attachments are separated by ";" and their paths may hold blanks,
   which NextToken would cut apart: so the text between two ";" (or an end
   of the text), without its outer blanks, is one entry when it holds a
   blank and names an existing file; otherwise each of its words is an
   entry, the way words of a text that names nothing always were. */
struct ResourceCursor {
  const char *next;
  const char *wordsEnd; /* end of the part being taken word by word, else null */
};

ResourceCursor BeginResources(const char *text);

/* The next entry, a span into the text; length 0 only at the end. */
ResourceWord NextResource(ResourceCursor *cursor, NamesFileFunction namesFile);

/* What the open-file dialog chose, handed out as resource texts: one path
   (a file, or a folder's pattern), or a folder followed by names in it,
   each of which becomes the folder's path, "\" and the name. The folder
   and the names are separated by ";", each taken whole, blanks and all;
   in a text without ";" by blanks, as the system's dialog writes a
   multiple selection. A folder that ends in "\" (a drive's root, "C:\")
   loses it first, so "C:\;A.TXT" gives "C:\A.TXT". */
struct ResourceSelection {
  ResourceWord folder; /* the folder of several names, without its "\" */
  ResourceWord single; /* else the one path; length 0 once handed out */
  const char *names;   /* the names not handed out yet */
  bool semicolons;     /* the names are separated by ";" */
};

/* selection stays the caller's while the walk lasts. several: it is a
   folder and names; else the whole text is one path, blanks and all. A
   selection without a name after its folder is one path either way. */
ResourceSelection BeginSelection(const char *selection, bool several);

/* Writes into text (size bytes, its NUL included) as many of the
   selection's resources as fit whole, separated by ";", and moves past
   them: a selection longer than the buffer comes out over several calls,
   none of it cut or written past the buffer. False, with text empty, once
   every resource was handed out, or when the next one does not fit in
   size bytes even alone; size above the selection's length rules that
   out. */
bool NextSelectedResources(ResourceSelection *selection, char *text, size_t size);

#endif
