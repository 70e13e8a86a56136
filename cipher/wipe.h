/* wipe.h -- overwriting secrets so that the compiler keeps the stores */
#ifndef KOLV_CIPHER_WIPE_H
#define KOLV_CIPHER_WIPE_H

#include <stddef.h>

/* Overwrites size bytes with zeros through a volatile pointer: a memset of
   a buffer that is not read again may be left out by the optimiser, and a
   password would stay in memory. */
void WipeSecret(void *secret, size_t size);

#endif
