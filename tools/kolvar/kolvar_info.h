/* kolvar_info.h -- what a container's clear fields tell without the password */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_INFO_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_INFO_H

#include <stdio.h>

/* Prints to out the file's name, then either "not encrypted" or the
   container's version and cipher, stored name, number of chunks and plain
   size (from the chunks' len and pad), or where its chunk structure is
   damaged. Returns 0 for a container read whole or a file that is not
   one, 1 for a damaged container or a file that cannot be read. */
int PrintContainerInfo(const char *name, FILE *out);

#endif
