/* file_steps.h -- the per-file steps of the file runs and the report texts of a run */
#ifndef KOLV_OPERATIONS_FILE_STEPS_H
#define KOLV_OPERATIONS_FILE_STEPS_H

#include <stdint.h>

#include "platform/winapi.h"

/* The messages of the operation dialog that carry one file; wParam is the
   report window, lParam the path (changed in place by the step). 1126 is
   also WM_PROGRESS, which only the report window receives. */
#define WM_START_ENCRYPTION (WM_USER + 101)
#define WM_ENCRYPT_FILE (WM_USER + 102)
#define WM_START_DECRYPTION (WM_USER + 103)
#define WM_DECRYPT_FILE (WM_USER + 104)

/* The run's password: at most 31 characters and the NUL (the field is read
   with a limit of 32 bytes; the rest of the buffer stays NUL). */
#define RUN_PASSWORD_SIZE 33
extern char runPassword[RUN_PASSWORD_SIZE];

/* The temporary file through which every file of a run passes: the
   compressed plain text while encrypting, the decrypted stream while
   decrypting. One file, one step at a time; each step removes it before it
   returns. The program sets programDir + RUN_TEMP_FILE_NAME at start-up; a
   caller with a file of its own (one made exclusively, say) sets that.
   Until set it is RUN_TEMP_FILE_NAME in the working folder. */
#define RUN_TEMP_FILE_NAME "KOLVAR.TMP"
#define RUN_TEMP_PATH_SIZE 260
extern char runTempPath[RUN_TEMP_PATH_SIZE];
/* Copies path into runTempPath; false, leaving it unchanged, when it does
   not fit. */
bool SetRunTempPath(const char *path);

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

/* The file name of path: the text after its last separator (the backslash;
   on POSIX the slash; on Windows either), or all of it without one. */
const char *FileNameOfPath(const char *path);

/* Appends text as a line of the report (its list, control 121). */
void ReportLine(HWND report, const char *text);

/* The encryption step for the file at path (handler of WM_ENCRYPT_FILE).
   Writes exactly one report line (two when the input cannot be deleted),
   adds to resourceCounts and sets the phase label (132) and, on success,
   the file counter (150: runTotals.filesDone + resourceCounts.filesDone).
   Needs the compression work area (AllocWorkBuffer(PACK_WORK_AREA_SIZE)).

   Outcomes, line, counter, what is on disk afterwards:
   - first 8 bytes "--Kolvar": P + "  already encrypted", filesSkipped;
     untouched.
   - the name ends in "-" (its encrypted name would be its own):
     P + " left alone: its encrypted name would be its own"; nothing
     counted; untouched. Writing the container over the file and then
     deleting that name would leave neither form.
   - a file already has the output name O: P + " left alone: " + name of O
     + " exists"; nothing counted; both untouched. O may be the only form of
     another file (REPORT.DOC and REPORT.DOX both give REPORT.DO-), so it is
     never emptied.
   - compression fails (unreadable or read-only input, the temporary file
     cannot be written, no work area): name of P + " " + the coder's text;
     nothing counted; input kept, no O.
   - the container cannot be written (full disk, Stop): P + " " +
     DosErrorText(lastFileError), "user break" for Stop; nothing counted;
     input kept, and the partial O, which this step created and which holds
     no plain text, removed so a later run is not refused by it.
   - success: name of P + " encrypted in " + name of O; filesDone; input
     deleted when runDeletesInput (a failed deletion adds the line
     P + " not deleted: " + DosErrorText).
   Whatever happens, runTempPath does not exist when the step returns.

   The path is used as the system gives it: the Win32 and POSIX file calls
   take names in the character set the program sees them in, so there is no
   conversion to the DOS set, which would open a different name for any
   non-ASCII character. Returns 0. */
LRESULT EncryptOneFile(HWND report, char *path);

/* The decryption step for the container at path (handler of
   WM_DECRYPT_FILE); the same conventions, needing the expansion work area.
   On success path holds the output name.

   Outcomes:
   - P cannot be opened: P + " " + DosErrorText(lastFileError); nothing
     counted; nothing written (without its first bytes nothing can be
     decided).
   - first 11 bytes neither "--Kolvar 20" nor "--Kolvar 10":
     P + "  not encrypted", filesSkipped.
   - the container fails its check (wrong password, damage, Stop):
     P + " skipped bad password", filesSkipped; container kept, no output.
   - the container passes but a file failed while it was read (the
     temporary file cannot be written, a full disk): P + " " +
     DosErrorText(lastFileError); nothing counted; container kept. This is
     not a password matter, and saying so would send the user after the
     wrong cause.
   - the stored name is empty, or the output name (P with its last
     character replaced by the stored name's) is the container's own name,
     compared without case: P + " left alone: its decrypted name would be
     its own" or P + " left alone: no stored name"; nothing counted;
     container kept. Replacing the container with its plain form and then
     deleting the container's name would leave neither.
   - the expansion fails: output path + " " + the coder's text; nothing
     counted; container kept, and a file that already had the output name
     keeps its content: the expansion goes into a new file beside it
     (the output name with its last character replaced by the first of
     0-9, A-Z that names no file), which replaces the old one only after
     the expansion succeeded, and is removed otherwise.
   - the new file cannot take the output name: output path + " " +
     DosErrorText; container kept, new file removed.
   - success: name of the output + " decrypted "; filesDone; container
     deleted when runDeletesInput. Returns 0. */
LRESULT DecryptOneFile(HWND report, char *path);

/* ---- The report texts of a run, in the order the run writes them. */

/* "Settings:", then "File extentions:  " followed by every non-empty
   pattern and a blank (with extFilterOn) or by "None", then "Subdirs: "
   and "Analyse" (recurseSubdirs non-zero) or "Skip". */
void ReportRunSettings(HWND report);

/* One resource of the resource loop, with the counters cleared before it
   and added to runTotals after it. A text with a '*' is a directory
   resource: cut at its first '*', it is reported with an empty line and
   "Encrypting: " / "Decrypting: " + prefix, walked with WM_ENCRYPT_FILE /
   WM_DECRYPT_FILE, and followed by "Encrypted files: " / "Decrypted
   files: " + filesDone, "Skipped files: " + filesSkipped and
   "Total files: " + filesSeen. Otherwise it is a single file: filesSeen
   + 1, the status line (130) set to it and the file message sent to the
   report's parent directly, with no filter and no lines of its own. text
   is copied first (the step changes its own copy). */
void RunResource(HWND report, const char *text, bool decrypting);

/* An empty line, "Total ecrypted files: " / "Total decrypted files: " +
   runTotals.filesDone, "Total files: " + runTotals.filesSeen. */
void ReportRunTotals(HWND report, bool decrypting);

#endif
