/* decimal_text.cpp -- decimal text of a signed 32-bit number in a shared buffer */
#include "shell/decimal_text.h"

static thread_local char decimalBuffer[14];

const char *DecimalText(int32_t value) {
  /* Work on the magnitude as unsigned so that -2147483648 has one too. */
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  char digits[11];
  int count = 0;
  do {
    digits[count++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int at = 0;
  if (value < 0) decimalBuffer[at++] = '-';
  while (count > 0) decimalBuffer[at++] = digits[--count];
  decimalBuffer[at] = '\0';
  return decimalBuffer;
}
