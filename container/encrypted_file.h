/* encrypted_file.h -- the encrypted container file: header, chunks, writer and reader */
#ifndef KOLV_CONTAINER_ENCRYPTED_FILE_H
#define KOLV_CONTAINER_ENCRYPTED_FILE_H

#include <stdint.h>

#include "container/file_access.h"

/* A container is a header and then chunks up to the end of the file; every
   integer is little-endian.

   Header: 22 bytes of magic (CONTAINER_MAGIC for the form written here,
   IDEA; "--Kolvar 10" and 11 unexamined bytes for the older DES form), one
   length byte L and the L characters of the stored name, no terminator.

   Chunk: len (4 bytes), pad (1 byte), then len bytes laid out for
   EncryptBuffer: the n plain bytes and 8 - n % 8 filler bytes as
   (len - 8) / 8 encrypted blocks, the check value, 4 meaningless bytes.
   len = 8 * (n / 8) + 16 and pad = len - n, so 16 <= len <= 32784 and
   9 <= pad <= 16. Every chunk but the last holds CHUNK_PLAIN_MAX bytes, and
   each is one EncryptBuffer call: the IDEA feedback starts from zero at
   every chunk. */

#define CONTAINER_MAGIC "--Kolvar 20 PRO file--"
#define CONTAINER_MAGIC_SIZE 22
/* The bytes that tell a container and its version. */
#define CONTAINER_VERSION_SIZE 11
#define CONTAINER_NAME_MAX 255

#define CHUNK_PLAIN_MAX 32768
#define CHUNK_DATA_MAX 32784
/* The one buffer each operation allocates for itself and frees before it
   returns. */
#define CONTAINER_WORK_BUFFER_SIZE 32800

/* WriteEncryptedFile's result when the run was stopped. */
#define WRITE_STOPPED (-5)
/* ReadEncryptedFile's results. */
#define READ_OK 4
#define READ_BAD_CHECK 5

/* The cipher a file starting with these bytes was written with:
   CIPHER_IDEA for "--Kolvar 20", CIPHER_DES for "--Kolvar 10", 0 for a file
   that is not a container. */
uint16_t ContainerVersion(const uint8_t first[CONTAINER_VERSION_SIZE]);

/* Encrypts the file sourcePath into a new container destPath (an existing
   file of that name is emptied first) that stores name, with password and
   cipher. progressTotal becomes the source's size and progressDone its
   chunks' lens as they are encrypted; while progressWindow is set the
   cipher loop pumps messages and reports progress.

   Returns, and leaves in lastFileError:
   - 0 when the whole source is in the container;
   - the DOS code of the failure when the source or the destination cannot
     be opened (nothing is created when the source cannot), when a read of
     the source or a write or the closing of the destination fails (39 for
     a full disk), 8 when the buffer cannot be had, 87 for a name of more
     than CONTAINER_NAME_MAX characters (refused before anything is opened:
     the length byte cannot hold it, and a cut name would lose its last
     character, which is what the decryption run takes from it);
   - WRITE_STOPPED when stopFlag is set at the end (it stays set).
   After a stop the container ends in the length fields of the chunk that
   was stopped, without its data, so it always fails when read and holds no
   plain bytes of the source. The source is only read. */
int16_t WriteEncryptedFile(const char *name, const char *sourcePath, const char *destPath,
                           const char *password, uint16_t cipher);

/* Decrypts the container sourcePath into destPath (created empty, an
   existing file emptied first), with password and cipher (the caller
   chooses the cipher by ContainerVersion; the magic is not looked at here).
   storedName receives the stored name, NUL-terminated; "" when the source
   cannot be opened or its header is cut short.

   Returns READ_OK when every chunk passed its check, and READ_BAD_CHECK
   otherwise: a wrong password, a damaged container (a header cut short; a
   chunk whose len is not a multiple of 8 from 16 to 32784 or whose pad is
   not from 9 to 16; a file that ends inside a chunk), a stop (stopFlag is
   then set), or a file failure. lastFileError tells the last: it holds the
   DOS code of the first failing open, read or write, or of the closing of
   the destination, and 0 when none failed (4 and 5 among the codes, which
   is why they are not the result). The destination receives the chunks before the first failing one
   (nothing when the source cannot be opened, since the destination is then
   not created). progressDone counts the chunks' lens, progressTotal is the
   container's size. */
int16_t ReadEncryptedFile(const char *sourcePath, const char *destPath,
                          char storedName[CONTAINER_NAME_MAX + 1], const char *password,
                          uint16_t cipher);

/* ---- Streams: a container written from bytes as they come, and read back
   as bytes, so that no whole file and no temporary file stands between the
   coder and the container. The file forms above are built on these. */

/* A container being written. Chunks are cut from the bytes put in, so the
   container is the same whatever the pieces: every chunk but the last
   holds CHUNK_PLAIN_MAX bytes. */
struct ContainerWriter {
  FileHandle file;      /* open for writing, at the container's start */
  const char *password; /* the caller's; must outlive the writer */
  uint16_t cipher;
  /* Encrypt without the cipher loop's progress messages and pumping; the
     caller reports and lets Stop in at its own pace. */
  bool quiet;
  uint8_t *buffer; /* CONTAINER_WORK_BUFFER_SIZE bytes while writing */
  int32_t filled;  /* plain bytes of the chunk being gathered */
  /* A quiet writer under IDEA gathers whole chunks here, to encrypt them
     side by side, once its first chunk is whole (null before, and when
     the memory cannot be had): batchSlots chunks of CHUNK_SEAL_FRONT +
     CHUNK_DATA_MAX bytes, the first `batched` of them whole and waiting,
     the next one being gathered; batchTouched slots have held plain text. */
  uint8_t *batch;
  int batchSlots;
  int batched;
  int batchTouched;
  int16_t error;   /* 0, the DOS code of the first failure, or WRITE_STOPPED */
  int64_t written; /* bytes of the container written so far */
};

/* Writes the header of a container storing name into file. Returns 0, or
   the error (also in writer->error and lastFileError): 87 for a name of
   more than CONTAINER_NAME_MAX characters, 8 without memory, a write's
   DOS code. FinishContainer must follow in every case. */
int16_t BeginContainer(ContainerWriter *writer, FileHandle file, const char *name,
                       const char *password, uint16_t cipher);

/* Adds count bytes of plain data; each chunk that fills is encrypted and
   written, at once, or, by a quiet writer under IDEA, together with the
   whole chunks after it, IdeaStreamLanes() of them at a time (the last
   ones by FinishContainer): the bytes of the container are the same
   either way. Nothing happens after an error. A stopFlag seen when a
   chunk is whole ends the container (WRITE_STOPPED) after the chunks
   before it with that chunk's length fields alone, so it always fails
   when read and holds no plain byte. A failed write shows in
   writer->error when the chunk is written, which may be some chunks
   later. */
void PutContainerBytes(ContainerWriter *writer, const uint8_t *bytes, uint32_t count);

/* Chunks encrypted away from the writer, on any thread (the chunks of a
   container do not depend on each other): the n plain bytes (1 to
   CHUNK_PLAIN_MAX) at chunk + CHUNK_SEAL_FRONT, with CHUNK_SEAL_BACK bytes
   of room behind them, become in place the chunk that PutContainerBytes
   would write for them, which PutSealedChunk then writes. SealChunk
   returns its size; the thread's stopFlag, progressDone and progressWindow
   are left as they were. */
#define CHUNK_SEAL_FRONT 8
#define CHUNK_SEAL_BACK 16
uint32_t SealChunk(uint8_t *chunk, int32_t n, const char *password, uint16_t cipher);

/* count chunks sealed as count SealChunk calls would seal them: chunks[i]
   with n[i] plain bytes, its size in sizes[i]. Under IDEA they go through
   the cipher side by side, so a caller with several chunks at hand seals
   them together; IdeaStreamLanes() at once is the most that gains. */
void SealChunks(uint8_t *const chunks[], const int32_t n[], int count, const char *password,
                uint16_t cipher, uint32_t sizes[]);

/* Writes a sealed chunk of size bytes as PutContainerBytes would have
   written it (its bytes counted in progressDone), also when stopFlag is
   raised (the length fields alone, WRITE_STOPPED), after the whole chunks
   the writer holds. Only between whole chunks: with bytes gathered, or a size that no chunk has, nothing is
   written and the writer fails with 87. Nothing happens after an error. */
void PutSealedChunk(ContainerWriter *writer, const uint8_t *chunk, uint32_t size);

/* Writes the last chunk (none when no byte was put in, or when the bytes
   filled the chunks exactly), frees the buffer and returns writer->error,
   also left in lastFileError. The file stays open: flushing and closing
   it are the caller's. */
int16_t FinishContainer(ContainerWriter *writer);

/* A container being read. */
struct ContainerReader {
  FileHandle file; /* open for reading, at the container's start */
  const char *password;
  uint16_t cipher;
  bool quiet;        /* as for the writer */
  uint8_t *buffer;   /* CONTAINER_WORK_BUFFER_SIZE bytes while reading */
  int32_t offset;    /* next plain byte of the current chunk */
  int32_t available; /* plain bytes of the current chunk */
  /* READ_OK while every chunk so far passed its check; READ_BAD_CHECK once
     one did not, the container ended inside a chunk or its fields are not
     ones the writer makes, or a file call failed (fileError then), or Stop
     was seen (stopped then). */
  int16_t result;
  int16_t fileError;
  bool stopped;
  bool ended;       /* the container's end was reached after whole chunks */
  int64_t size;     /* the container's size */
  int64_t consumed; /* bytes of the container read so far */
  char storedName[CONTAINER_NAME_MAX + 1];
};

/* Reads the header of the container in file (the magic is not looked at:
   the caller chose the cipher by ContainerVersion). Returns READ_OK, or
   READ_BAD_CHECK for a header cut short or a file failure (fileError), an
   allocation failure (fileError 8). CloseContainer must follow. */
int16_t OpenContainer(ContainerReader *reader, FileHandle file, const char *password,
                      uint16_t cipher);

/* Up to capacity plain bytes, decrypting the next chunk when the current
   one is used up; 0 at the end of the container or after a failure
   (reader->result and reader->ended tell which). A chunk is handed out
   only after it passed its check, so bytes given in the call in which a
   later chunk failed are good; the failure ends the next call. */
uint32_t TakeContainerBytes(ContainerReader *reader, uint8_t *buffer, uint32_t capacity);

/* Reads, checks and decrypts the next chunk, for a caller that hands the
   plain bytes on a chunk at a time: true with its reader->available plain
   bytes at reader->buffer and reader->offset 0 (bytes of the chunk before
   that were not taken are dropped); false at the end of the container or
   on a failure, with the fields as TakeContainerBytes leaves them then,
   and false again on every later call without reading. */
bool DecryptNextChunk(ContainerReader *reader);

/* Frees the buffer, wiping the plain bytes in it; the file stays open. */
void CloseContainer(ContainerReader *reader);

#endif
