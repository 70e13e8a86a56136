/* des.h -- the DES block cipher with this program's key reading */
#ifndef KOLV_CIPHER_DES_H
#define KOLV_CIPHER_DES_H

#include <stdint.h>

/* The data side is FIPS 46 DES. The key side differs in two fixed ways that
   stored texts and old containers depend on: key bit k of FIPS 46 is bit
   (k - 1) mod 8 of byte (k - 1) / 8 counted from the least significant bit,
   and PC-1 entries 28 and 56 read key bits 49 and 36 instead of 36 and 4.

   The schedule is module state: one active key at a time. */

/* Builds the 16 subkeys of `key` in round order; DesCryptBlock then encrypts. */
void DesSetEncryptKey(const uint8_t key[8]);

/* As DesSetEncryptKey, then reverses the subkeys; DesCryptBlock then decrypts. */
void DesSetDecryptKey(const uint8_t key[8]);

/* One block in place with the current schedule (IP, 16 rounds, IP^-1).
   Block byte 0 holds FIPS 46 data bits 1 to 8, most significant bit first. */
void DesCryptBlock(uint8_t block[8]);

/* count consecutive blocks in place; the same result as count calls of
   DesCryptBlock, without the call overhead per block. */
void DesCryptBlocks(uint8_t *blocks, int32_t count);

#endif
