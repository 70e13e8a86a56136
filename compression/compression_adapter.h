/* compression_adapter.h -- block and file compression through the coder, its work buffer and progress */
#ifndef KOLV_COMPRESSION_COMPRESSION_ADAPTER_H
#define KOLV_COMPRESSION_COMPRESSION_ADAPTER_H

#include <stdint.h>

#include "cipher/progress.h"
#include "compression/pack_stream.h"
#include "container/encrypted_file.h"
#include "platform/winapi.h"

/* The size of the buffers the callers hand in as destination blocks; the
   default bound of CompressBlock and ExpandBlock. */
#define COMPRESSION_BLOCK_CAPACITY 64512

/* Result of a block operation whose output did not fit its destination.
   The coder never produces it, so PACK_ERROR_TEXT answers "Unknown error
   code." for it, as for the 100 + error codes of the file operation. */
#define COMPRESSION_BLOCK_FULL 7

/* The adapter's state, its work area included, is each thread's own, so
   that workers compress and expand side by side. */

/* Bytes stored in the destination block by the last block operation (never
   more than its capacity); file operations leave it alone. */
extern thread_local int32_t blockBytesWritten;
/* Receives the adapter's WM_PROGRESS; 0 = no messages. */
extern thread_local HWND compressionProgressWindow;
/* The record whose address WM_PROGRESS carries: the adapter's own, not the
   cipher loops' one. */
extern thread_local ProgressRecord compressionProgress;

/* The work area as the program allocates it, for the file runs and the
   message text steps alike: a few bytes above what the coder takes. */
#define COMPRESS_WORK_AREA_SIZE 36294
#define EXPAND_WORK_AREA_SIZE 13148

/* Allocates and locks the coder's work area: PACK_WORK_AREA_SIZE bytes or
   more before compressing, UNPACK_WORK_AREA_SIZE or more before expanding.
   A buffer held from before is released first. True when the area was
   had; when it cannot be had, every operation returns PACK_NO_MEMORY until
   a later call succeeds. */
bool AllocWorkBuffer(uint16_t size);
/* Releases the work buffer; operations then return PACK_MEMORY_ERROR. */
void FreeWorkBuffer(void);

/* Compresses length bytes into destination, storing at most capacity
   bytes, in the literal mode and dictionary that ChooseStreamMode finds
   for the first piece of their sample (StreamModeSamplePiece; CMP_ASCII
   with 4096 bytes when nothing is smaller, and for no bytes). Returns the coder's result,
   PACK_NO_MEMORY or PACK_MEMORY_ERROR without a usable work buffer (nothing
   is read or written then), or COMPRESSION_BLOCK_FULL when the stream is
   longer than capacity: destination then holds its first capacity bytes. */
uint16_t CompressBlock(const uint8_t *source, int32_t length, uint8_t *destination,
                       int32_t capacity = COMPRESSION_BLOCK_CAPACITY);
/* Expands a stream of length bytes into destination, with the same bounds
   and results; a damaged stream gives the coder's code, which takes
   precedence over COMPRESSION_BLOCK_FULL. */
uint16_t ExpandBlock(const uint8_t *source, uint16_t length, uint8_t *destination,
                     int32_t capacity = COMPRESSION_BLOCK_CAPACITY);

/* Compresses or expands the existing file sourceName into
   destinationName, created or emptied. Compression takes the literal mode
   and dictionary that ChooseStreamMode finds for a sample of the source
   read before it (see StreamModeSamplePiece; CMP_BINARY with 4096 bytes
   when nothing is smaller, and for an empty file). Returns 0, a coder result code,
   PACK_NO_MEMORY / PACK_MEMORY_ERROR without a usable work buffer (no file
   is opened then), or 100 + the DOS error code when a file cannot be
   opened, its size asked for, read, written or closed: 102 for a missing
   source, which then creates nothing. An I/O error takes precedence over
   the coder's result, which it may have caused; the destination keeps what
   was written before it. No file is left open. */
uint16_t CompressOrExpandFile(const char *sourceName, const char *destinationName, bool expand);

/* The result of ExpandContainerIntoFile when the container failed (a check,
   its structure, a read, or Stop): the reader's fields tell which. The
   coder never produces it. */
#define COMPRESSION_CONTAINER_FAILED 8

/* Compresses the open file source from its start, in the mode chosen as
   for CompressOrExpandFile from a sample read first, and puts the stream
   into container as it comes, so no compressed plain text
   rests anywhere but in the container's encrypted chunks. WM_PROGRESS goes
   to compressionProgressWindow over the source's size once per read; while
   progressWindow is set each read is also a dispatch point, and a Stop
   seen there ends the input: the result is then PACK_ABORTED and the
   container ends as a stopped one (WRITE_STOPPED). Returns 0 when the
   whole source was read and put, 100 + the DOS code when the source fails
   (its size, a read or a seek, the sample's too; 130, read fault, when its
   size at the end is not what was compressed: a file that grew or shrank
   meanwhile), PACK_ABORTED as said, or the coder's code; a
   failure of the container is in container->error (the input is not read
   further then). The work area must be the compression one. The container
   is neither finished nor closed here. A source of more than one segment
   (parallel_pack.h) is compressed on this thread and the spare workers
   of worker_budget.h, when there are any, into a stream of the same
   format; the progress, dispatch points and container calls stay on this
   thread. Without spare workers the stream is the serial one. */
uint16_t CompressFileIntoContainer(FileHandle source, ContainerWriter *container);

/* Expands the stream that the chunks of container hold into the open file
   destination, with the same progress (over the container's size) and
   dispatch points. Returns 0 only when the whole is there: the expansion
   ended with the end code, every chunk of the container passed its check
   (those after the end code too) and every write succeeded. Otherwise
   100 + the DOS code of a failed write, COMPRESSION_CONTAINER_FAILED (the
   reader tells why: a check, its fields, a file error, Stop), the coder's
   code, or PACK_BAD_DATA for a stream without its end code (a container
   cut at a chunk boundary). The four-byte stream of an empty file, which
   the coder calls bad data, is an empty file: 0. The work area must be the
   expansion one. When the worker budget has a thread to spare, the chunks
   are read and decrypted on it ahead of the expansion, which changes none
   of the above: progress, dispatch points and Stop stay on this thread,
   and container's fields are left as this thread would have left them
   (but for where its file stands). The thread is given back before the
   return. */
uint16_t ExpandContainerIntoFile(ContainerReader *container, FileHandle destination);

/* The result of CompareContainerWithFile when the file is not what the
   container expands to. The coder never produces it. */
#define COMPRESSION_FILE_DIFFERS 9

/* Expands the stream of container as ExpandContainerIntoFile does, but
   compares it with the bytes of the open file plain (read from its start)
   instead of writing them: 0 only when the expansion is whole, as there,
   and equals the file to its last byte. COMPRESSION_FILE_DIFFERS at the
   first difference (the file shorter or longer included), or the results
   of ExpandContainerIntoFile, 100 + the code of a failed read of plain
   among them. Nothing is written. */
uint16_t CompareContainerWithFile(ContainerReader *container, FileHandle plain);

/* ---- Expansion into a sink */

/* Receives count bytes of the expansion (1 to 65536 at a time, in order);
   false when it cannot take them, which ends the expansion. */
typedef bool (*ExpandedBytesSink)(const uint8_t *bytes, uint32_t count, void *context);

/* The result of ExpandContainerIntoSink when the sink refused bytes. The
   coder never produces it. */
#define COMPRESSION_SINK_FAILED 10

/* Expands the stream of container as ExpandContainerIntoFile does, with
   the same results, but hands the bytes to sink instead of a file. Every
   byte handed over comes from chunks that passed their check (a chunk is
   expanded only once it did); a failure later in the container is in
   the result, after the bytes before it were handed over. Null as sink
   expands to nowhere, for a check of the whole container. Nothing is
   written to any file. */
uint16_t ExpandContainerIntoSink(ContainerReader *container, ExpandedBytesSink sink, void *context);

/* What the program sets at start-up: no progress window. */
void ResetCompressionGlobals(void);

#endif
