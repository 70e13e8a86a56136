/* message_text.h -- the mail text steps: a text into an armored block and an armored block back */
#ifndef KOLV_OPERATIONS_MESSAGE_TEXT_H
#define KOLV_OPERATIONS_MESSAGE_TEXT_H

#include <stddef.h>
#include <stdint.h>

/* The two text buffers of a run (the mail text and the output) each hold
   this many bytes, NUL included; nothing the steps build may be longer. */
#define MESSAGE_BUFFER_SIZE 64512
/* Most characters of mail text that one encryption takes. */
#define MESSAGE_TEXT_MAX 51200
/* Most characters of mail text that decryption searches for a block. Only
   the block and its expanded text are bound by the format; the mail around
   a block may be longer than a run's buffer (an overlong text encrypted in
   part leaves its rest behind the block), and text controls count their
   positions in 32 bits. */
#define MESSAGE_MAIL_TEXT_MAX 0x7FFFFFFF

/* Caption of the message boxes that show the failures below. */
#define MESSAGE_ERROR_CAPTION "Kolvar  ERROR"

/* Results of the text steps. Every result but MESSAGE_OK and
   MESSAGE_NO_BLOCK leaves the result buffer unset: the mail text stays as
   it was. */
#define MESSAGE_OK 0
/* Decryption only: the text holds no armored block; result is the text. */
#define MESSAGE_NO_BLOCK 1
/* "Bad ASCII checksum!": the block's body cannot be decoded. */
#define MESSAGE_BAD_ARMOR 2
/* "Bad message Password!": the check value does not match (a wrong
   password, an altered block, or a body that is not laid out as the
   encryption lays it out). */
#define MESSAGE_BAD_PASSWORD 3
/* The compressed text would need 32,768 or more encrypted bytes, a count
   the armor cannot carry. */
#define MESSAGE_TOO_LONG_TO_ARMOR 4
/* What the step builds would not fit the 64,512-byte buffer (the block,
   or the expanded text), or the caller's result buffer. */
#define MESSAGE_RESULT_TOO_LONG 5
/* Stop was pressed during the cipher loop. */
#define MESSAGE_STOPPED 6
/* A buffer or the coder's work area could not be had. */
#define MESSAGE_NO_MEMORY 7
/* The decrypted block did not expand; lastMessageCoderResult has the
   coder's code. */
#define MESSAGE_BAD_DATA 8
/* The text handed to decryption is longer than MESSAGE_MAIL_TEXT_MAX. */
#define MESSAGE_TEXT_TOO_LONG 9

/* The coder's result of the last step's compression or expansion. */
extern uint16_t lastMessageCoderResult;

/* The part of a text of textLength characters that encryption takes, as
   the capture step decides it: the first MESSAGE_TEXT_MAX characters of a
   longer text (whatever was selected); else the selection [selStart,
   selEnd) (in either order, cut to the text); else, when selStart equals
   selEnd, the whole text. */
void MessageRange(int32_t textLength, int32_t selStart, int32_t selEnd, int32_t *start,
                  int32_t *end);

/* Encrypts the part of the NUL-terminated text that MessageRange gives:
   compressed (by CompressBlock, in the mode chosen for the text), DES
   under password, armored. An empty part
   is encrypted as sixteen NUL bytes, so that it still gets a block, which
   decrypts to an empty text. result receives the text before the part, the
   armored block and the text after it, NUL-terminated; capacity is its
   size. Allocates and frees its own buffers and the coder's work area
   (AllocWorkBuffer / FreeWorkBuffer: a work area held before is released).
   Returns MESSAGE_OK, MESSAGE_TOO_LONG_TO_ARMOR, MESSAGE_RESULT_TOO_LONG
   (capacity too small), MESSAGE_STOPPED or MESSAGE_NO_MEMORY. */
uint16_t EncryptMessageText(const char *text, int32_t selStart, int32_t selEnd,
                            const char *password, char *result, size_t capacity);

/* Finds the first armored block in the NUL-terminated text (markers
   compared on their first 20 characters), decodes, decrypts (DES under
   password) and expands it, and writes into result the text before the
   block, the plain text (up to its first NUL) and the text after the
   block's end line, NUL-terminated. Without a block, result is a copy of
   text and the result MESSAGE_NO_BLOCK. The text may be of any length up
   to MESSAGE_MAIL_TEXT_MAX; the expanded text must be shorter than
   MESSAGE_BUFFER_SIZE, and the whole result must fit capacity, which
   DecryptedTextCapacity gives. When plainEnd is not null and the result
   is MESSAGE_OK, it receives where the plain text ends in result (where a
   caret goes after it). Returns MESSAGE_OK, MESSAGE_NO_BLOCK,
   MESSAGE_BAD_ARMOR, MESSAGE_BAD_PASSWORD, MESSAGE_BAD_DATA,
   MESSAGE_RESULT_TOO_LONG, MESSAGE_TEXT_TOO_LONG, MESSAGE_STOPPED or
   MESSAGE_NO_MEMORY. */
uint16_t DecryptMessageText(const char *text, const char *password, char *result, size_t capacity,
                            size_t *plainEnd = 0);

/* Bytes of result that always hold what DecryptMessageText writes for a
   text of textLength characters: the text around the block, at most a
   buffer of expanded text, and the NUL. */
size_t DecryptedTextCapacity(size_t textLength);

/* The text the user sees for a result: "Bad ASCII checksum!" and "Bad
   message Password!" for those two, the coder's text for MESSAGE_BAD_DATA,
   a sentence of ours for the others; "" for MESSAGE_OK. Cut to size bytes
   with its NUL. */
void MessageErrorText(uint16_t result, char *text, size_t size);

#endif
