/* armor.h -- the armored message block: base64 lines between a begin and an end line */
#ifndef KOLV_ARMOR_ARMOR_H
#define KOLV_ARMOR_ARMOR_H

#include <stddef.h>
#include <stdint.h>

/* The body is base64 with the standard alphabet (RFC 4648, section 4) and
   "=" as the pad character. A CR LF goes in whenever the count of bytes
   consumed reaches a multiple of 48, in front of the four characters of the
   group holding that byte, so the first line holds 60 characters and every
   further full line 64; the body always ends with CR LF, and a count of 0
   gives a body that is only that CR LF.

   Both framing lines are 69 characters; ArmorEncode ends each with CR LF. */
#define ARMOR_BEGIN_LINE "-------  KOLVAR encrypted message  Version 1.2 begin message --------"
#define ARMOR_END_LINE "-------    KOLVAR encrypted message    end of message        --------"
/* The mail text is searched with only the first 20 characters of each line,
   which is what tells the two lines apart and survives re-wrapping. */
#define ARMOR_MARKER_LENGTH 20
/* The two framing lines with their CR LFs. */
#define ARMOR_FRAMING_SIZE 142

/* The largest count the encoder takes. Counts are 16-bit signed in the
   message format: a count of 32,768 or more would wrap to a negative value,
   for which the line loop writes an empty body, and the receiver would get
   an empty block in place of the message. The encoders take the count at 32
   bits so that such a count reaches their check instead of wrapping before
   it, and refuse it. */
#define ARMOR_COUNT_MAX 32767

/* Bytes that Base64EncodeLines writes for count bytes: the body lines, the
   final CR LF and the terminating NUL. 0 for a count the encoders refuse. */
size_t Base64LinesSize(int32_t count);

/* Bytes that ArmorEncode writes for count bytes, NUL included. 0 for a count
   the encoders refuse. At most 45,201 (count 32,767). */
size_t ArmorEncodedSize(int32_t count);

/* Writes the base64 lines of the count bytes at data, then CR LF and a NUL,
   at *cursor, and leaves *cursor on that NUL so that more text can follow.
   room is the number of bytes that may be written from *cursor; the call
   needs Base64LinesSize(count) of them.

   Returns false, writing nothing and leaving *cursor, when count is below 0
   or above ARMOR_COUNT_MAX, or when room is too small. */
bool Base64EncodeLines(const uint8_t *data, int32_t count, char **cursor, size_t room);

/* Writes the armored block of the count bytes at data into dest as one
   NUL-terminated text: ARMOR_BEGIN_LINE CR LF, the body lines, ARMOR_END_LINE
   CR LF. capacity is the size of dest; the call needs ArmorEncodedSize(count).

   Returns false, leaving dest unchanged, for a count that Base64EncodeLines
   refuses or a capacity that is too small. The caller reports it: a message
   too long to armor stays as it was. */
bool ArmorEncode(const uint8_t *data, int32_t count, char *dest, size_t capacity);

/* Finds an armored block in the NUL-terminated text source and decodes it.

   A marker matches at a position when the next m characters of the text
   equal the first m characters of the marker; a marker shorter than m must
   then match including its NUL, that is at the end of the text. The mail
   text is searched with ARMOR_BEGIN_LINE, ARMOR_END_LINE and
   ARMOR_MARKER_LENGTH; stored texts with "=", "-" and 1.

   Between any two characters of the body, and before its first, any run of
   CR, LF and ">" is passed over, which is what re-wrapping and reply quote
   marks leave in a block. A pad "=" may also stand as "=3D", its
   quoted-printable form; a group's two pads are "==" or "=3D=3D", with no
   line break inside them.

   dest receives the text in front of the begin marker, then the decoded
   bytes, then the text that follows the end marker's line (its NUL
   included); *dataStart is set to the first decoded byte in dest and *count
   to their number. The framing lines themselves are dropped, and the
   decoding stops at the end marker or at the end of the text, whichever
   comes first. A text without the begin marker is copied whole: the result
   is true with *count 0, which callers take for "no block here".

   capacity is the size of dest, an addition to the message format's
   arguments: the text being decoded comes from anyone, and the call never
   writes past dest + capacity, nor reads source past its NUL. A capacity of
   the source's length plus one always suffices, since decoding only shrinks
   the body. dest must not overlap source.

   A group that carries pads writes three bytes but stands for one or two
   (the bytes beyond are 0), and the bytes of a following group, should the
   text go on after the pads, follow right behind its data, so that the
   *count bytes at *dataStart are always what the body decodes to.

   Returns false, with dest partly written and *dataStart and *count not
   set, when a body character is not in the alphabet (a byte of 128 or more,
   a space, "=" as the first or second of a group, any other punctuation),
   a group is cut off by the end of the text, a group with pads has spare
   bits set (the second character's low four bits before "==", the third's
   low two before "="), a third-place "=" is followed by neither "=" nor
   "3D=3D", the decoded count passes 65,535, or dest is too small. */
bool ArmorDecode(const char *beginMarker, const char *endMarker, uint16_t m, const char *source,
                 uint8_t *dest, size_t capacity, uint8_t **dataStart, uint16_t *count);

#endif
