/* stored_text.h -- short texts of the password database kept DES-encrypted as base64 */
#ifndef KOLV_ARMOR_STORED_TEXT_H
#define KOLV_ARMOR_STORED_TEXT_H

#include <stddef.h>

/* The stored form of a text of n characters is the base64 lines (armor.h's
   line rule, ending in CR LF) of the len = 8 * (n / 8) + 16 bytes that
   EncryptBuffer leaves under CIPHER_DES: the text, its NUL and filler as
   (len - 8) / 8 blocks, the 4-byte check value, and 4 bytes of no meaning.
   Since the NUL is inside the blocks the text comes back with its end.

   The form is built in a work buffer of STORED_WORK_SIZE bytes, which bounds
   a text at STORED_TEXT_MAX characters (len 176, a form of 244 characters
   and its NUL). StoredTextSize gives the bytes a form takes:

     n 0 to 7: 27   8 to 15: 35   16 to 23: 47   24 to 31: 59
     32 to 39: 69 (the body breaks once)   160 to 167: 245

   Both calls work in place in the caller's buffer and set progressWindow to
   0 first, so they send no progress and dispatch no messages. capacity is
   the size of that buffer, an addition to the database format's arguments:
   a record's fields are fixed in size (a Remark of 129 bytes holds the form
   of at most 79 characters, a Message password of 57 bytes that of 23) and
   the calls never read or write past capacity bytes, whatever the buffer
   holds. */

#define STORED_WORK_SIZE 255
#define STORED_TEXT_MAX 167

/* The bytes, NUL included, of the stored form of a text of n characters;
   0 when n is above STORED_TEXT_MAX. */
size_t StoredTextSize(size_t n);

/* Replaces the NUL-terminated text in text[0 .. capacity) by its stored
   form under password. The len bytes of the buffer from its start are
   encrypted as they are, so the filler behind the NUL is what the buffer
   holds there, and the last four of the len bytes go into the form as they
   are, unencrypted: callers zero-fill a field before writing its text, as
   records are.

   Returns false and leaves the buffer unchanged when the text has no NUL
   within capacity, is longer than STORED_TEXT_MAX, or its form would not
   fit in capacity bytes (StoredTextSize(n)). The database format gives the
   call no result; a form cut short or written over the next field would
   lose the text, so the caller must learn of the refusal. */
bool EncryptStoredText(const char *password, char *text, size_t capacity);

/* Replaces the stored form in text[0 .. capacity) by the plain text when it
   decodes and its check value matches under password.

   Returns false and leaves the buffer unchanged for a wrong password, and
   for anything that is not a stored form this program writes: a text
   without a NUL within capacity or of more than 251 characters (the wrapped
   text "=" LF CR form "-" must fit in STORED_WORK_SIZE characters), a body
   that does not decode, a decoded length other than the sealed length of
   some text of up to STORED_TEXT_MAX characters (a multiple of 8 from 16 to
   176), or decrypted blocks whose text does not end in the last of them.
   The last two keep a damaged field from passing for a readable one (a few
   zero bytes decode to a matching check value of 0 under any password), and
   make every text that comes out one that EncryptStoredText takes again
   into the same room.

   For a text of up to 7 characters there is one block, so the check value
   takes one of 256 values and a wrong password passes it with chance 1/256;
   the field then receives garbled text when a NUL lies in that block. */
bool DecryptStoredText(const char *password, char *text, size_t capacity);

#endif
