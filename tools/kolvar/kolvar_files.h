/* kolvar_files.h -- whole-file input, and outputs that take their name only when complete */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_FILES_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "container/safe_write.h"

/* Reads the file name (standard input when name is null or "-") into
   contents, at most limit bytes. False, with the reason on stderr, when it
   cannot be read; *tooLong is set (and the result true) when it holds more
   than limit bytes. */
bool ReadInput(const char *name, size_t limit, std::string *contents, bool *tooLong);

/* Removes the leftover partial outputs of interrupted runs and saves from
   the folder that holds path, with a line on stderr for each. */
void SweepLeftoversBeside(const char *path);

/* An output of kolvar's: a safe output beside the name it replaces, or
   standard output. */
struct PendingFile {
  SafeOutput output;
  bool standardOutput;
  bool failed; /* a write failed; the output will not be put in place */
};

/* Begins the output for name (standard output when name is null or "-"),
   after sweeping the leftovers of interrupted runs from its folder (a line
   on stderr for each). False, with the reason on stderr, when it cannot be
   made. */
bool BeginOutput(const char *name, PendingFile *pending);
/* Appends count bytes; a failure is kept for CommitOutput. */
void WritePending(PendingFile *pending, const void *bytes, size_t count);
/* Puts the output in place of name (an existing file of that name, or the
   file a link of that name leads to, is replaced only now); standard
   output is flushed. False, with the reason on stderr and the partial
   gone, when a write, the flush or the rename failed. */
bool CommitOutput(const char *name, PendingFile *pending);
/* Removes an output that will not be used; name is left as it was. */
void DiscardPending(PendingFile *pending);

/* An output begun and neither committed nor discarded is removed when the
   program ends through exit. */

#endif
