/* dos_error_text.h -- the short English text of a DOS error code for report lines */
#ifndef KOLV_SHELL_DOS_ERROR_TEXT_H
#define KOLV_SHELL_DOS_ERROR_TEXT_H

#include <stdint.h>

/* The text of code: a DOS error code as the file helpers leave it in
   lastFileError, 0, or -5 for a stopped run. A code the table does not list
   gives "unknown error", the text the table itself has for its reserved
   codes. The text is constant: the caller appends it to its own and never
   frees or changes it. */
const char *DosErrorText(int16_t code);

#endif
