/* resource_text.cpp -- the words of a resource text: paths separated by blanks or semicolons */
#include "operations/resource_text.h"

#include <stdlib.h>
#include <string.h>

#include "platform/file_system.h"

static bool IsSeparator(char c) {
  return c == ' ' || c == ';';
}

ResourceWord NextToken(const char **cursor) {
  const char *p = *cursor;
  while (IsSeparator(*p)) p++;
  ResourceWord word = {p, 0};
  while (*p != '\0' && !IsSeparator(*p)) p++;
  word.length = (size_t)(p - word.start);
  *cursor = p;
  return word;
}

bool NamesExistingFile(const char *path, size_t length) {
  char *copy = (char *)malloc(length + 1);
  if (copy == nullptr) return false;
  memcpy(copy, path, length);
  copy[length] = '\0';
  int kind = SYSTEM_KIND_NONE;
  bool file = SystemPathKind(copy, &kind) == 0 && kind == SYSTEM_KIND_FILE;
  free(copy);
  return file;
}

ResourceCursor BeginResources(const char *text) {
  return ResourceCursor{text, nullptr};
}

ResourceWord NextResource(ResourceCursor *cursor, NamesFileFunction namesFile) {
  for (;;) {
    if (cursor->wordsEnd != nullptr) {
      const char *after = cursor->next;
      ResourceWord word = NextToken(&after);
      /* The part ends in blanks, ";" or the NUL, so no word runs over
         its end: one that starts beyond it belongs to the next part. */
      if (word.length != 0 && word.start < cursor->wordsEnd) {
        cursor->next = after;
        return word;
      }
      cursor->next = cursor->wordsEnd;
      cursor->wordsEnd = nullptr;
    }
    const char *start = cursor->next;
    while (IsSeparator(*start)) start++;
    if (*start == '\0') {
      cursor->next = start;
      return ResourceWord{start, 0};
    }
    const char *end = strchr(start, ';');
    if (end == nullptr) end = start + strlen(start);
    const char *last = end;
    while (last[-1] == ' ') last--; /* start is no blank: it stops there */
    size_t length = (size_t)(last - start);
    /* Only a part with a blank can be cut wrongly; the others are asked
       nothing of the file system. */
    if (memchr(start, ' ', length) != nullptr && namesFile(start, length)) {
      cursor->next = end;
      return ResourceWord{start, length};
    }
    cursor->next = start;
    cursor->wordsEnd = last;
  }
}

static ResourceWord WithoutBackslash(ResourceWord word) {
  if (word.length != 0 && word.start[word.length - 1] == '\\') word.length--;
  return word;
}

/* The next name of a multiple selection, a span; length 0 at the end. */
static ResourceWord NextName(const ResourceSelection *selection, const char **cursor) {
  if (!selection->semicolons) return NextToken(cursor);
  const char *p = *cursor;
  while (*p == ';') p++;
  ResourceWord name = {p, 0};
  while (*p != '\0' && *p != ';') p++;
  name.length = (size_t)(p - name.start);
  *cursor = p;
  return name;
}

ResourceSelection BeginSelection(const char *selection, bool several) {
  ResourceSelection walk = {};
  const char *semicolon = several ? strchr(selection, ';') : nullptr;
  walk.semicolons = semicolon != nullptr;
  const char *cursor = selection;
  ResourceWord first;
  if (walk.semicolons) {
    first = ResourceWord{selection, (size_t)(semicolon - selection)};
    cursor = semicolon;
  } else {
    first = NextToken(&cursor);
  }
  const char *rest = cursor;
  if (several && NextName(&walk, &rest).length != 0) {
    walk.folder = WithoutBackslash(first);
    walk.names = cursor;
    return walk;
  }
  if (!several && first.length != 0) {
    /* The whole text but its outer blanks. */
    const char *last = selection + strlen(selection);
    while (last[-1] == ' ') last--;
    first.length = (size_t)(last - first.start);
  }
  walk.single = WithoutBackslash(first);
  return walk;
}

bool NextSelectedResources(ResourceSelection *selection, char *text, size_t size) {
  size_t used = 0;
  if (size != 0) text[0] = '\0';
  for (;;) {
    const char *after = selection->names;
    ResourceWord name = {nullptr, 0};
    size_t length;
    if (selection->single.length != 0)
      length = selection->single.length;
    else if (after != nullptr && (name = NextName(selection, &after)).length != 0)
      length = selection->folder.length + 1 + name.length;
    else
      break;
    /* ";" keeps a path with blanks whole where it names a file. */
    size_t separator = used != 0 ? 1 : 0;
    if (used + separator + length >= size) break; /* and its NUL */
    if (separator != 0) text[used++] = ';';
    if (selection->single.length != 0) {
      memcpy(text + used, selection->single.start, length);
      selection->single.length = 0;
    } else {
      memcpy(text + used, selection->folder.start, selection->folder.length);
      text[used + selection->folder.length] = '\\';
      memcpy(text + used + selection->folder.length + 1, name.start, name.length);
      selection->names = after;
    }
    used += length;
    text[used] = '\0';
  }
  return used != 0;
}
