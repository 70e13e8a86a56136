/* kolvar_stdout.h -- a container written to standard output from a file or from standard input */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_STDOUT_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_STDOUT_H

#include <stdio.h>

/* Compresses what input gives (a file opened for reading, or stdin) until
   its end and writes the container of it, storing storedName under
   password (RUN_PASSWORD_SIZE bytes, zero-padded, as runPassword), to
   standard output as it is made: the header, then each chunk once it is
   sealed. Nothing is written to any file. stopRequested is asked between
   reads. Returns 0 when the whole input is in the container and standard
   output took all of it; otherwise prints the reason on stderr, writes
   nothing more, and returns 1 (what was written is a container cut short,
   which decryption refuses). */
int EncryptToStandardOutput(FILE *input, const char *inputName, const char *storedName,
                            const char *password, bool (*stopRequested)(void));

#endif
