/* safe_write.h -- every output of every front end: written under a partial name, put in place only when whole */
#ifndef KOLV_CONTAINER_SAFE_WRITE_H
#define KOLV_CONTAINER_SAFE_WRITE_H

#include <stdint.h>

#include "container/file_access.h"
#include "platform/file_system.h"

/* An output is made under a partial name in the folder of its final name:
   PARTIAL_OUTPUT_PREFIX, the writing process's id in decimal, "-", a
   number, PARTIAL_OUTPUT_SUFFIX (".kolvar-partial-4711-3.tmp"). The
   leading "." keeps every run from taking one for a user's file. The id is
   there for a reader of the folder; whether a partial is a leftover is
   decided by its writer's hold on it (SYSTEM_CREATE_PARTIAL), which ends
   with the writer however it ends, never by the id, which another process
   may have by now. */
#define PARTIAL_OUTPUT_PREFIX ".kolvar-partial-"
#define PARTIAL_OUTPUT_SUFFIX ".tmp"

/* True when name (a file name, no folder) has the partial form. */
bool IsPartialOutputName(const char *name);

/* How an output takes its final name:
   - SAFE_OUTPUT_NEW: never replacing anything; a name taken meanwhile
     fails with 80 and what has it stays (the runs' outputs beside a
     user's files);
   - SAFE_OUTPUT_REPLACE: replacing a file of that name in one step, so
     that a reader finds the old file or the new one, never neither (the
     database, an output the user named). Through a symbolic link the file
     it leads to is replaced, and the link stays. */
#define SAFE_OUTPUT_NEW 0
#define SAFE_OUTPUT_REPLACE 1

/* BeginSafeOutput's result when the partial name would not fit a path. */
#define SAFE_NAME_TOO_LONG (-2)

/* An output being written. The caller writes to file (FileWrite and the
   other helpers of file_access.h) and then commits or abandons it. */
struct SafeOutput {
  char partial[SYSTEM_PATH_SIZE]; /* the name it is written under */
  char target[SYSTEM_PATH_SIZE];  /* the name it takes */
  bool replace;
  FileHandle file; /* open for reading and writing; -1 once committed or abandoned */
};

/* Creates the partial output for finalPath: new, owner-only, held by its
   handle against every sweep. Returns 0, the DOS code (also in
   lastFileError), or SAFE_NAME_TOO_LONG; output->file is -1 then and
   nothing is on disk. */
int16_t BeginSafeOutput(SafeOutput *output, const char *finalPath, int how);

/* Puts the whole output in place: gives it the permission bits and time
   of attributesFrom (an open file, or -1 to keep its owner-only mode),
   hands it to the disk, renames it to its final name as `how` said, and
   makes the folder entry durable. Returns 0, or the DOS code of the first
   failure. *inPlace tells whether the output holds its final name: when a
   failure comes before the rename, the partial is gone and the final name
   untouched; when it comes after (the folder's flush), the output is in
   place and the caller must keep its input. The handle is closed in every
   case. */
int16_t CommitSafeOutput(SafeOutput *output, FileHandle attributesFrom, bool *inPlace);

/* Closes and removes an output that will not be used; lastFileError stays
   as it was. Nothing happens for one already committed or abandoned. */
void AbandonSafeOutput(SafeOutput *output);

/* True when name (a file name, no folder) has the form of a file that a
   deletion set aside (ASIDE_PREFIX, platform/file_system.h); *original
   then points at its own name, inside name. */
bool IsAsideName(const char *name, const char **original);

/* What a sweep met:
   - SWEEP_REMOVED: a leftover partial removed (path);
   - SWEEP_PUT_BACK: a file that an interrupted deletion had set aside has
     its own name back (path is that name): a run then takes it as the
     file it is, which finishes what the interrupted one began;
   - SWEEP_FAILED: a leftover that could not be removed or put back (path,
     code);
   - SWEEP_BOTH_KEPT: a file set aside whose own name is taken meanwhile
     (path is the aside file): both stay. */
#define SWEEP_REMOVED 0
#define SWEEP_PUT_BACK 1
#define SWEEP_FAILED 2
#define SWEEP_BOTH_KEPT 3
typedef void (*SweptPartialHandler)(const char *path, int outcome, int16_t code, void *context);

/* Deals with the leftover at path (a full path whose name has the partial
   or the aside form) when nobody holds it, and tells handler (may be
   null). A leftover still held is another run's, at work now, and is left
   to it without a word. True for SWEEP_PUT_BACK, with the file's path in
   restored. */
bool SweepLeftover(const char *path, char restored[SYSTEM_PATH_SIZE], SweptPartialHandler handler,
                   void *context);

/* Sweeps every leftover in the folder that holds path (the text up to its
   last separator; the current folder without one). */
void SweepPartialsBeside(const char *path, SweptPartialHandler handler, void *context);

/* DeleteUnchangedInput's result when the name no longer means the file as
   it was read. */
#define INPUT_CHANGED SYSTEM_FILE_CHANGED

/* Deletes the input of a completed output, but only when path still names
   the file that was read (identity, taken from its open handle when it was
   opened) with the same size and time, tested and deleted in one step
   for any other writer (SystemDeleteIfUnchanged): a file saved anew under
   the name, or written to, while its output was made, is kept. Returns 0,
   the DOS code of the deletion (also in lastFileError), or INPUT_CHANGED
   (a name that names nothing any more counts as changed). */
int16_t DeleteUnchangedInput(const char *path, const SystemFileIdentity *identity);

#endif
