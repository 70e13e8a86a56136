/* decimal_text.h -- decimal text of a signed 32-bit number in a shared buffer */
#ifndef KOLV_SHELL_DECIMAL_TEXT_H
#define KOLV_SHELL_DECIMAL_TEXT_H

#include <stdint.h>

/* The decimal text of value, "-" before negative numbers, no leading zeros
   or blanks. The result lives in one static 14-byte buffer shared by all
   callers and is valid until the next call. */
const char *DecimalText(int32_t value);

#endif
