/* kolvar_info.h -- what a container tells: its clear fields, and with the password its contents */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_INFO_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_INFO_H

#include <string>

/* Appends to text the file's name and ":" on a line, then lines of two
   blanks, a key, ": " and a value: "not encrypted" alone, or the
   container's version and cipher, stored name, number of chunks and
   compressed size (the stream's bytes, from the chunks' len and pad), or
   where its chunk structure is damaged. With password (RUN_PASSWORD_SIZE
   bytes, zero-padded; null for none) also "original size" and "verifies"
   ("yes", or "no: " and why), found by expanding the container to
   nowhere; the expansion work area must be held then. With verbose, a
   "chunk N" line per chunk. Nothing is written to any file. Returns 0 for
   a container read whole (and verified, when checked) or a file that is
   not one, 1 for a damaged container, one that fails its check, or a
   file that cannot be read. */
int DescribeContainer(const char *name, const char *password, bool verbose, std::string *text);

#endif
