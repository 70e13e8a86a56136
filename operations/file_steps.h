/* file_steps.h -- the per-file steps of the file runs */
#ifndef KOLV_OPERATIONS_FILE_STEPS_H
#define KOLV_OPERATIONS_FILE_STEPS_H

#include <stdint.h>

#include "container/safe_write.h" /* the partial output names */
#include "operations/run_report.h"
#include "operations/run_state.h"
#include "platform/winapi.h"

/* The messages of the operation dialog that carry one file; wParam is the
   report window, lParam the path (changed in place by the step). 1126 is
   also WM_PROGRESS, which only the report window receives. */
#define WM_START_ENCRYPTION (WM_USER + 101)
#define WM_ENCRYPT_FILE (WM_USER + 102)
#define WM_START_DECRYPTION (WM_USER + 103)
#define WM_DECRYPT_FILE (WM_USER + 104)

/* What a step did with its file, returned by the steps (as the message's
   result) so that no caller has to read it back from the report:
   - STEP_DONE: the output is complete and in place (the input deleted
     unless runDeletesInput is 0);
   - STEP_SKIPPED: the file is already in the step's target form (a
     container met by encryption, a plain file met by decryption);
   - STEP_BAD_PASSWORD: the container did not pass its check: another
     password, or damage;
   - STEP_LEFT_ALONE: refused, so that nothing is lost (an output name that
     is taken or would be the input's own, a stored name no file may end
     with);
   - STEP_FAILED: a file call or the coder failed;
   - STEP_STOPPED: Stop (or Ctrl-C) ended the file; nothing of it was kept.
   In every case but STEP_DONE the input is as it was. */
#define STEP_DONE 0
#define STEP_SKIPPED 1
#define STEP_BAD_PASSWORD 2
#define STEP_LEFT_ALONE 3
#define STEP_FAILED 4
#define STEP_STOPPED 5

/* 1 (the default): a step deletes its input once its output is complete,
   the plain file after encryption, the container after decryption. 0 keeps
   both forms.

   The program itself leaves it at 1 and does not read "Delete input files"
   (key "0" of "Checks"): that key defaults to 0, so honouring it would keep
   every plain file beside its container for every user who never opened
   the settings, while the report says "encrypted in"; an encryption that
   silently leaves the plain text in place is the worse surprise. A caller
   that asks the user explicitly (a "keep" option) sets 0. */
extern uint8_t runDeletesInput;

/* Where a decryption run puts what it expands, when not into plain files
   (kolvar's decrypt --stdout and verify). While runDecryptSink is set,
   DecryptOneFile opens each container read-only, writes nothing, deletes
   nothing, and hands the plain bytes to write, every one of them from a
   chunk that passed its check (compression_adapter.h); null as write
   expands to nowhere. The caller owns the record and keeps it for the run. */
struct DecryptSink {
  bool (*write)(const uint8_t *bytes, uint32_t count, void *context);
  void *context;
  const char *done;    /* ends the line of a container expanded whole: " intact" */
  const char *failure; /* ends the line when write refused: " not written in full: ..." */
};
extern const DecryptSink *runDecryptSink;

/* The encryption step for the file at path (handler of WM_ENCRYPT_FILE).
   Writes one report line (two when the input cannot be deleted), adds to
   resourceCounts and sets the phase label (132) and, on success, the file
   counter (150: runTotals.filesDone + resourceCounts.filesDone). Needs the
   compression work area (AllocWorkBuffer(PACK_WORK_AREA_SIZE)). Returns
   the outcome.

   Outcomes, line, counter, what is on disk afterwards:
   - P cannot be opened (missing, read-only: the input is opened for
     writing, as it will be deleted): P + " " + DosErrorText; filesFailed;
     untouched.
   - first 8 bytes "--Kolvar": P + "  already encrypted", filesSkipped;
     untouched.
   - the name ends in "-" (its encrypted name would be its own):
     P + " left alone: its encrypted name would be its own"; filesFailed.
   - an entry already has the output name O: when O is the container an
     interrupted run made of P (it opens under the run's password, its
     stored name ends in P's last character, and it expands to exactly P's
     bytes), the run finishes that one's work: name of P + " encrypted in "
     + name of O + " (found complete, left by an interrupted run)";
     filesDone; P deleted when runDeletesInput. Otherwise P + " left alone:
     " + name of O + " exists"; filesFailed; both untouched. O may be the
     only form of another file (REPORT.DOC and REPORT.DOX both give
     REPORT.DO-), which is why its stored name must agree.
   - the container cannot be written (full disk, a read error, Stop): P +
     " " + DosErrorText(code), "user break" for Stop; filesFailed; input
     kept, the partial output removed.
   - success: name of P + " encrypted in " + name of O; filesDone; the
     input deleted when runDeletesInput (a failed deletion adds the line
     P + " not deleted: " + DosErrorText and counts as a failure).
   - P changed while it was encrypted (its name now means another file, a
     new version saved over it, or its size or time moved since it was
     opened): P + " changed while it was being encrypted; it is kept
     beside " + name of O; filesFailed; both kept, O holding the version
     that was read.

   The coder's output goes straight into the container's chunks; the
   container is written under a partial name beside P (safe_write.h), gets
   P's permission bits and modification time, is flushed to disk, renamed
   to O without replacing anything, the folder's entries flushed, and only
   then is P deleted, if it is still the file that was read. A crash at any
   point leaves P, or O complete, or both, and at most the partial output;
   the next run over the folder removes the partial and finishes a file
   left in both forms.

   The stored name is P, or its last CONTAINER_NAME_MAX characters when it
   is longer (the length byte holds no more; decryption takes only the
   last character).

   The path is used as the system gives it: the Win32 and POSIX file calls
   take names in the character set the program sees them in, so there is no
   conversion to the DOS set, which would open a different name for any
   non-ASCII character. */
LRESULT EncryptOneFile(HWND report, char *path);

/* The decryption step for the container at path (handler of
   WM_DECRYPT_FILE); the same conventions, needing the expansion work area.
   On success path holds the output name.

   Outcomes:
   - P cannot be opened: P + " " + DosErrorText(lastFileError);
     filesFailed; nothing written.
   - first 11 bytes neither "--Kolvar 20" nor "--Kolvar 10":
     P + "  not encrypted", filesSkipped.
   - the stored name is empty, ends in a character no file name may hold
     (below 32, or one of / \ : * ? " < > |), or gives the container's own
     name (compared without case): P + " left alone: no stored name", P +
     " left alone: its stored name ends in a character no file name may
     hold", P + " left alone: its decrypted name would be its own";
     filesFailed; container kept.
   - an entry already has the output name: when it is a regular file that
     holds exactly what the container expands to (an interrupted run had
     put it in place), name of the output + " decrypted (found complete,
     left by an interrupted run)"; filesDone; container deleted when
     runDeletesInput. Otherwise P + " left alone: " + name of the output +
     " exists"; filesFailed; both kept. The existing file may be newer than
     the container.
   - a chunk fails its check (wrong password, damage): P + " skipped bad
     password", filesSkipped; container kept, no output.
   - Stop: P + " user break"; filesFailed; container kept, no output.
   - a file fails (full disk, a read error): output path + " " +
     DosErrorText; the coder fails, or the stream lacks its end (a
     container cut short at a chunk boundary): output path + " " + the
     coder's text; filesFailed; container kept, no output.
   - success: name of the output + " decrypted "; filesDone; container
     deleted when runDeletesInput.
   - the container changed while it was decrypted: P + " changed while it
     was being decrypted; it is kept beside " + name of the output;
     filesFailed; both kept.

   The decrypted chunks go straight into the expander, and the output is
   written, checked, flushed and renamed into place as in encryption: it
   is complete only when the expansion ended with the stream's end code
   and every chunk passed its check. It gets the container's permission
   bits and modification time.

   With runDecryptSink set, outcomes and lines are:
   - not a container: P + "  not encrypted", filesSkipped, STEP_SKIPPED;
   - the first chunk fails its check: P + " not opened under this
     password", filesSkipped, STEP_BAD_PASSWORD;
   - a later chunk fails, the header is cut short, or the stream is bad
     or lacks its end: P + " damaged: " + why, filesFailed, STEP_FAILED;
   - the sink refused: P + sink->failure, STEP_FAILED; a read fails: P +
     DosErrorText, STEP_FAILED; Stop: P + " user break", STEP_STOPPED;
   - whole: P + sink->done, filesDone, STEP_DONE.
   What the sink was given before a failure stays given. */
LRESULT DecryptOneFile(HWND report, char *path);

#endif
