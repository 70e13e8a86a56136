/* kolvar_files.h -- whole-file input, outputs replaced only when complete, private temporary files */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_FILES_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_FILES_H

#include <stddef.h>
#include <stdio.h>

#include <string>

/* Reads the file name (standard input when name is null or "-") into
   contents, at most limit bytes. False, with the reason on stderr, when it
   cannot be read; *tooLong is set (and the result true) when it holds more
   than limit bytes. */
bool ReadInput(const char *name, size_t limit, std::string *contents, bool *tooLong);

/* A file being written under a private name: created exclusively, readable
   and writable by its owner only. */
struct PendingFile {
  std::string path;
  FILE *file;
};

/* Opens a pending file beside name, created new and owner-only under the
   file runs' partial name (standard output when name is null or
   "-": pending->file is then stdout and path empty). */
bool BeginOutput(const char *name, PendingFile *pending);
/* Closes the pending file and puts it in place of name (an existing file
   of that name is replaced only now); standard output is flushed. False,
   with the reason on stderr and the pending file gone, when a write or the
   rename failed. */
bool CommitOutput(const char *name, PendingFile *pending);
/* Closes and removes a pending file; the output name is left as it was. */
void DiscardPending(PendingFile *pending);

/* Every private file made and not yet committed or discarded is removed
   when the program ends through exit. */

#endif
