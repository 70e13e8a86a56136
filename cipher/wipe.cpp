/* wipe.cpp -- overwriting secrets so that the compiler keeps the stores */
#include "cipher/wipe.h"

void WipeSecret(void *secret, size_t size) {
  volatile unsigned char *p = (volatile unsigned char *)secret;
  while (size-- > 0) *p++ = 0;
}
