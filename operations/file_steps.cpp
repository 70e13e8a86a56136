/* file_steps.cpp -- the per-file steps of the file runs and the report texts of a run */
#include "operations/file_steps.h"

#include <stdio.h>
#include <string.h>

#include "cipher/buffer_crypt.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "container/encrypted_file.h"
#include "container/file_access.h"
#include "container/safe_write.h"
#include "platform/file_system.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/decimal_text.h"
#include "shell/dos_error_text.h"

uint8_t runDeletesInput = 1;
const DecryptSink *runDecryptSink = nullptr;

/* The coder's texts come in a buffer of this size. */
#define PACK_TEXT_SIZE 256
/* The first bytes that mark every container, whatever its version. */
#define ENCRYPTED_MARK "--Kolvar"
#define ENCRYPTED_MARK_SIZE 8

static void ReportPackError(HWND report, const char *subject, uint16_t code) {
  char text[PACK_TEXT_SIZE];
  PACK_ERROR_TEXT((int16_t)code, text, sizeof text);
  ReportJoined3(report, subject, " ", text);
}

static void ReportFileError(HWND report, const char *subject, int16_t code) {
  ReportJoined3(report, subject, " ",
                code == SAFE_NAME_TOO_LONG ? PATH_TOO_LONG_TEXT : DosErrorText(code));
}

/* A step's refusal or failure: its line has been written. */
static LRESULT Failed(LRESULT outcome) {
  resourceCounts.filesFailed++;
  return outcome;
}

/* subject + " left alone: " + the name of taken + " exists": an output
   name is taken, and what has it is never replaced. */
static LRESULT ReportNameTaken(HWND report, const char *subject, const char *taken) {
  char line[REPORT_LINE_SIZE] = "";
  AppendToLine(line, subject);
  AppendToLine(line, " left alone: ");
  AppendToLine(line, FileNameOfPath(taken));
  AppendToLine(line, " exists");
  ReportLine(report, line);
  return Failed(STEP_LEFT_ALONE);
}

static void ShowFilesDone(HWND report) {
  SetDlgItemTextA(report, IDC_REPORT_FILES,
                  DecimalText(runTotals.filesDone + resourceCounts.filesDone));
}

static char FoldAscii(char c) {
  return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

/* Windows names ignore case; comparing so everywhere can only refuse more. */
static bool SameNameIgnoringCase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; a++, b++)
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  return *a == *b;
}

/* Reads up to count of the first bytes of path; the number read, or -1 with
   lastFileError set when the file cannot be opened or read. */
static int ReadFirstBytes(const char *path, uint8_t *bytes, uint16_t count) {
  FileHandle file = FileOpen(path, OPEN_READ);
  if (file == -1) return -1;
  int got = 0;
  while (got < count) {
    uint16_t piece = FileRead(file, bytes + got, (uint16_t)(count - got));
    if (lastFileError != 0) {
      int16_t code = lastFileError;
      FileClose(file);
      lastFileError = code;
      return -1;
    }
    if (piece == 0) break;
    got += piece;
  }
  FileClose(file);
  return got;
}

/* ---- Partial outputs */

/* Creates the output beside finalPath; 0, the DOS code, or
   SAFE_NAME_TOO_LONG. */
static int16_t BeginPartial(SafeOutput *output, const char *finalPath) {
  return BeginSafeOutput(output, finalPath, SAFE_OUTPUT_NEW);
}

/* Puts the whole output in place with the attributes of its input; what
   is left waits for the disk, so a worker's place goes to the next file. */
static int16_t CommitPartial(SafeOutput *output, FileHandle from, bool *inPlace) {
  if (stepOutputWritten != nullptr) stepOutputWritten();
  return CommitSafeOutput(output, from, inPlace);
}

/* The input of a completed step goes, unless --keep; its outcome as
   DeleteUnchangedInput gives it. */
static int16_t DeleteInput(const char *input, const SystemFileIdentity *identity) {
  return runDeletesInput ? DeleteUnchangedInput(input, identity) : 0;
}

/* The lines and counts of a step whose output is complete and in place:
   done, with the line given, and with a second line when the input could
   not be deleted; or, when the input was changed while its output was
   made, not done: both stay. */
static LRESULT ReportOutputInPlace(HWND report, const char *input, const char *output,
                                   int16_t deleted, bool decrypting, const char *doneFirst,
                                   const char *doneSecond, const char *doneThird) {
  if (deleted == INPUT_CHANGED) {
    ReportJoined3(report, input,
                  decrypting ? " changed while it was being decrypted; it is kept beside "
                             : " changed while it was being encrypted; it is kept beside ",
                  FileNameOfPath(output));
    return Failed(STEP_LEFT_ALONE);
  }
  resourceCounts.filesDone++;
  ShowFilesDone(report);
  ReportJoined3(report, doneFirst, doneSecond, doneThird);
  if (deleted != 0) {
    char line[REPORT_LINE_SIZE] = "";
    AppendToLine(line, input);
    AppendToLine(line, " not deleted: ");
    AppendToLine(line, DosErrorText(deleted));
    /* The step is done, and this is still a failure. */
    ReportLineOfKind(report, line, REPORT_LINE_FAILURE);
    resourceCounts.filesFailed++;
  }
  return STEP_DONE;
}

/* What a re-run says of a file whose output an interrupted run had
   already put in place. */
#define FOUND_COMPLETE_TEXT " (found complete, left by an interrupted run)"

/* True when the open file plain holds exactly what container expands to,
   read under the run's password from its start. */
static bool ContainerHolds(FileHandle containerFile, uint16_t cipher, FileHandle plain,
                           const char *storedLast) {
  ContainerReader reader;
  OpenContainer(&reader, containerFile, runPassword, cipher);
  bool same = reader.result == READ_OK;
  if (same && storedLast != nullptr) {
    size_t length = strlen(reader.storedName);
    same = length > 0 && reader.storedName[length - 1] == *storedLast;
  }
  if (same) same = CompareContainerWithFile(&reader, plain) == 0;
  CloseContainer(&reader);
  return same;
}

static bool IsRegularFile(const char *path) {
  int kind = SYSTEM_KIND_NONE;
  return SystemPathKind(path, &kind) == 0 && kind == SYSTEM_KIND_FILE;
}

/* ---- The steps */

static bool PathFits(const char *path) {
  return strlen(path) < SYSTEM_PATH_SIZE;
}

/* path and its encrypted name output both exist. When output is the
   container an interrupted run made of path (under this run's password,
   of this name's last character, expanding to exactly path's bytes), the
   run finishes what that one began; otherwise both stay. */
static LRESULT EncryptedBefore(HWND report, const char *path, const char *output) {
  if (!IsRegularFile(output)) return ReportNameTaken(report, path, output);
  uint8_t first[CONTAINER_VERSION_SIZE];
  uint16_t cipher = ReadFirstBytes(output, first, sizeof first) == CONTAINER_VERSION_SIZE
                        ? ContainerVersion(first)
                        : 0;
  if (cipher == 0) return ReportNameTaken(report, path, output);
  FileHandle plain = FileOpenExisting(path, OPEN_READ);
  if (plain == -1) return ReportNameTaken(report, path, output);
  FileHandle container = FileOpenExisting(output, OPEN_READ);
  SystemFileIdentity identity;
  bool same = container != -1 && SystemIdentifyFile(plain, &identity) == 0 &&
              ContainerHolds(container, cipher, plain, path + strlen(path) - 1);
  if (container != -1) FileClose(container);
  FileClose(plain);
  if (!same) return ReportNameTaken(report, path, output);
  char done[REPORT_LINE_SIZE] = "";
  AppendToLine(done, FileNameOfPath(output));
  AppendToLine(done, FOUND_COMPLETE_TEXT);
  return ReportOutputInPlace(report, path, output, DeleteInput(path, &identity), false,
                             FileNameOfPath(path), " encrypted in ", done);
}

LRESULT EncryptOneFile(HWND report, char *path) {
  if (!PathFits(path)) {
    ReportFailedPath(report, path, PATH_TOO_LONG_TEXT);
    return STEP_FAILED;
  }
  uint8_t first[ENCRYPTED_MARK_SIZE];
  int got = ReadFirstBytes(path, first, sizeof first);
  if (got < 0) {
    ReportFileError(report, path, lastFileError);
    return Failed(STEP_FAILED);
  }
  if (got == ENCRYPTED_MARK_SIZE && memcmp(first, ENCRYPTED_MARK, ENCRYPTED_MARK_SIZE) == 0) {
    ReportJoined(report, path, "  already encrypted");
    resourceCounts.filesSkipped++;
    return STEP_SKIPPED;
  }

  size_t length = strlen(path);
  if (length == 0 || path[length - 1] == '-') {
    ReportJoined(report, path, " left alone: its encrypted name would be its own");
    return Failed(STEP_LEFT_ALONE);
  }
  char output[SYSTEM_PATH_SIZE];
  memcpy(output, path, length + 1);
  output[length - 1] = '-';
  if (FileExists(output)) return EncryptedBefore(report, path, output);

  /* Opened for writing, though only read: it is about to be deleted, and a
     read-only file must be refused before its container is made, not
     after, when both forms would stay. */
  FileHandle source = FileOpenExisting(path, OPEN_READWRITE);
  SystemFileIdentity identity;
  int16_t code = source == -1 ? lastFileError : SystemIdentifyFile(source, &identity);
  if (code != 0) {
    if (source != -1) FileClose(source);
    ReportFileError(report, path, code);
    return Failed(STEP_FAILED);
  }
  SafeOutput partial;
  code = BeginPartial(&partial, output);
  if (code != 0) {
    FileClose(source);
    ReportFileError(report, path, code);
    return Failed(STEP_FAILED);
  }

  SetDlgItemTextA(report, IDC_REPORT_PHASE, "Encrypting:");
  const char *storedName = length > CONTAINER_NAME_MAX ? path + length - CONTAINER_NAME_MAX : path;
  ContainerWriter container;
  BeginContainer(&container, partial.file, storedName, runPassword, CIPHER_IDEA);
  uint16_t packed = container.error == 0 ? CompressFileIntoContainer(source, &container) : 0;
  code = FinishContainer(&container);
  bool stopped = code == WRITE_STOPPED || packed == PACK_ABORTED;
  if (code == 0 && packed >= 100) code = (int16_t)(packed - 100);

  bool inPlace = false;
  if (stopped) {
    AbandonSafeOutput(&partial);
    /* The coder's loop and the cipher clear the flag; the run must still
       end before its next file. */
    stopFlag = 1;
    FileClose(source);
    ReportFileError(report, path, WRITE_STOPPED);
    return Failed(STEP_STOPPED);
  }
  if (code == 0 && packed != 0) {
    AbandonSafeOutput(&partial);
    FileClose(source);
    ReportPackError(report, FileNameOfPath(path), packed);
    return Failed(STEP_FAILED);
  }
  if (code == 0)
    code = CommitPartial(&partial, source, &inPlace);
  else
    AbandonSafeOutput(&partial);
  FileClose(source);
  if (code != 0) {
    ReportFileError(report, path, code);
    return Failed(STEP_FAILED);
  }
  return ReportOutputInPlace(report, path, output, DeleteInput(path, &identity), false,
                             FileNameOfPath(path), " encrypted in ", FileNameOfPath(output));
}

/* The last character of a stored name must be one a file name can end with
   on both systems, since it becomes the last character of the output. */
static bool UsableLastCharacter(char c) {
  unsigned char u = (unsigned char)c;
  return u >= 32 && strchr("/\\:*?\"<>|", c) == nullptr;
}

/* The container at containerPath (open as source, which this closes) and
   its decrypted name output both exist. When output holds exactly what the
   container expands to under this run's password, an interrupted run had
   put it in place, and the run finishes what that one began; otherwise
   both stay. */
static LRESULT DecryptedBefore(HWND report, const char *containerPath, const char *output,
                               FileHandle source, uint16_t cipher,
                               const SystemFileIdentity *identity) {
  FileHandle plain = IsRegularFile(output) ? FileOpenExisting(output, OPEN_READ) : -1;
  bool same = plain != -1;
  if (same) {
    FileSeek(source, 0);
    same = lastFileError == 0 && ContainerHolds(source, cipher, plain, nullptr);
    FileClose(plain);
  }
  /* Closed before the deletion, which refuses a file that is open. */
  FileClose(source);
  if (!same) return ReportNameTaken(report, containerPath, output);
  return ReportOutputInPlace(report, containerPath, output, DeleteInput(containerPath, identity),
                             true, FileNameOfPath(output), " decrypted", FOUND_COMPLETE_TEXT);
}

/* ---- Decryption into a sink: nothing on disk changes */

/* The step's line: subject + text, and the outcome counted. */
static LRESULT SinkStepFailed(HWND report, const char *subject, const char *text) {
  ReportJoined(report, subject, text);
  return Failed(STEP_FAILED);
}

/* The container at path, open as source, expanded into the run's sink. The
   first chunk is read alone first: a container whose first chunk fails
   its check did not open under this password (the format cannot tell
   that from damage there), one that fails later is damaged. */
static LRESULT ExpandIntoSink(HWND report, const char *path, FileHandle source, uint16_t cipher) {
  ContainerReader reader;
  bool headerRead = OpenContainer(&reader, source, runPassword, cipher) == READ_OK;
  /* The expansion below reports the progress of the whole. */
  reader.quiet = true;
  bool opened = headerRead && (DecryptNextChunk(&reader) || reader.ended);
  int16_t readError = reader.fileError;
  bool headerCut = !headerRead;
  CloseContainer(&reader);
  if (readError != 0) {
    ReportFileError(report, path, readError);
    return Failed(STEP_FAILED);
  }
  if (!opened) {
    ReportJoined(
        report, path,
        headerCut ? " damaged: its header is cut short" : " not opened under this password");
    if (headerCut) return Failed(STEP_FAILED);
    resourceCounts.filesSkipped++;
    return STEP_BAD_PASSWORD;
  }
  FileSeek(source, 0);
  if (lastFileError != 0) {
    ReportFileError(report, path, lastFileError);
    return Failed(STEP_FAILED);
  }
  OpenContainer(&reader, source, runPassword, cipher);
  SetDlgItemTextA(report, IDC_REPORT_PHASE, "Decrypting:");
  uint16_t expanded =
      ExpandContainerIntoSink(&reader, runDecryptSink->write, runDecryptSink->context);
  CloseContainer(&reader);
  if (expanded == COMPRESSION_CONTAINER_FAILED) {
    if (reader.stopped) {
      stopFlag = 1;
      ReportFileError(report, path, WRITE_STOPPED);
      return Failed(STEP_STOPPED);
    }
    if (reader.fileError != 0) {
      ReportFileError(report, path, reader.fileError);
      return Failed(STEP_FAILED);
    }
    return SinkStepFailed(report, path, " damaged: a chunk after the first failed its check");
  }
  if (expanded == COMPRESSION_SINK_FAILED)
    return SinkStepFailed(report, path, runDecryptSink->failure);
  if (expanded >= 100) {
    ReportFileError(report, path, (int16_t)(expanded - 100));
    return Failed(STEP_FAILED);
  }
  if (expanded != 0) {
    char text[PACK_TEXT_SIZE];
    PACK_ERROR_TEXT((int16_t)expanded, text, sizeof text);
    ReportJoined3(report, path, " damaged: ", text);
    return Failed(STEP_FAILED);
  }
  resourceCounts.filesDone++;
  ShowFilesDone(report);
  ReportJoined(report, path, runDecryptSink->done);
  return STEP_DONE;
}

static LRESULT DecryptIntoSink(HWND report, const char *path) {
  uint8_t first[CONTAINER_VERSION_SIZE];
  /* Read only, never created: nothing on disk changes. */
  FileHandle source = FileOpenExisting(path, OPEN_READ);
  int got = 0;
  while (source != -1 && got < CONTAINER_VERSION_SIZE) {
    uint16_t piece = FileRead(source, first + got, (uint16_t)(CONTAINER_VERSION_SIZE - got));
    if (lastFileError != 0 || piece == 0) break;
    got += piece;
  }
  if (source == -1 || lastFileError != 0) {
    int16_t code = lastFileError;
    if (source != -1) FileClose(source);
    ReportFileError(report, path, code);
    return Failed(STEP_FAILED);
  }
  uint16_t cipher = got == CONTAINER_VERSION_SIZE ? ContainerVersion(first) : 0;
  LRESULT outcome;
  if (cipher == 0) {
    ReportJoined(report, path, "  not encrypted");
    resourceCounts.filesSkipped++;
    outcome = STEP_SKIPPED;
  } else {
    FileSeek(source, 0);
    outcome = ExpandIntoSink(report, path, source, cipher);
  }
  FileClose(source);
  return outcome;
}

LRESULT DecryptOneFile(HWND report, char *path) {
  if (runDecryptSink != nullptr) {
    if (!PathFits(path)) {
      ReportFailedPath(report, path, PATH_TOO_LONG_TEXT);
      return STEP_FAILED;
    }
    return DecryptIntoSink(report, path);
  }
  if (!PathFits(path)) {
    ReportFailedPath(report, path, PATH_TOO_LONG_TEXT);
    return STEP_FAILED;
  }
  uint8_t first[CONTAINER_VERSION_SIZE];
  int got = ReadFirstBytes(path, first, sizeof first);
  if (got < 0) {
    ReportFileError(report, path, lastFileError);
    return Failed(STEP_FAILED);
  }
  uint16_t cipher = got == CONTAINER_VERSION_SIZE ? ContainerVersion(first) : 0;
  if (cipher == 0) {
    ReportJoined(report, path, "  not encrypted");
    resourceCounts.filesSkipped++;
    return STEP_SKIPPED;
  }
  size_t length = strlen(path);
  char container[SYSTEM_PATH_SIZE];
  memcpy(container, path, length + 1);

  FileHandle source = FileOpen(container, OPEN_READ);
  SystemFileIdentity identity;
  int16_t code = source == -1 ? lastFileError : SystemIdentifyFile(source, &identity);
  if (code != 0) {
    if (source != -1) FileClose(source);
    ReportFileError(report, container, code);
    return Failed(STEP_FAILED);
  }
  ContainerReader reader;
  OpenContainer(&reader, source, runPassword, cipher);
  if (reader.result != READ_OK) {
    CloseContainer(&reader);
    FileClose(source);
    if (reader.fileError != 0) {
      ReportFileError(report, container, reader.fileError);
      return Failed(STEP_FAILED);
    }
    ReportJoined(report, container, " skipped bad password");
    resourceCounts.filesSkipped++;
    return STEP_BAD_PASSWORD;
  }

  const char *refusal = nullptr;
  size_t storedLength = strlen(reader.storedName);
  if (storedLength == 0) {
    refusal = " left alone: no stored name";
  } else if (!UsableLastCharacter(reader.storedName[storedLength - 1])) {
    refusal = " left alone: its stored name ends in a character no file name may hold";
  } else {
    path[length - 1] = reader.storedName[storedLength - 1];
    if (SameNameIgnoringCase(path, container))
      refusal = " left alone: its decrypted name would be its own";
  }
  if (refusal == nullptr && FileExists(path)) {
    CloseContainer(&reader);
    LRESULT outcome = DecryptedBefore(report, container, path, source, cipher, &identity);
    if (outcome != STEP_DONE) memcpy(path, container, length + 1);
    return outcome;
  }
  if (refusal != nullptr) {
    memcpy(path, container, length + 1);
    ReportJoined(report, container, refusal);
    CloseContainer(&reader);
    FileClose(source);
    return Failed(STEP_LEFT_ALONE);
  }

  SafeOutput partial;
  code = BeginPartial(&partial, path);
  if (code != 0) {
    CloseContainer(&reader);
    FileClose(source);
    ReportFileError(report, path, code);
    memcpy(path, container, length + 1);
    return Failed(STEP_FAILED);
  }
  SetDlgItemTextA(report, IDC_REPORT_PHASE, "Decrypting:");
  uint16_t expanded = ExpandContainerIntoFile(&reader, partial.file);
  CloseContainer(&reader);
  LRESULT outcome = STEP_DONE;
  if (expanded == COMPRESSION_CONTAINER_FAILED) {
    AbandonSafeOutput(&partial);
    if (reader.stopped) {
      stopFlag = 1;
      ReportFileError(report, container, WRITE_STOPPED);
      outcome = Failed(STEP_STOPPED);
    } else if (reader.fileError != 0) {
      ReportFileError(report, container, reader.fileError);
      outcome = Failed(STEP_FAILED);
    } else {
      ReportJoined(report, container, " skipped bad password");
      resourceCounts.filesSkipped++;
      outcome = STEP_BAD_PASSWORD;
    }
  } else if (expanded >= 100) {
    AbandonSafeOutput(&partial);
    ReportFileError(report, path, (int16_t)(expanded - 100));
    outcome = Failed(STEP_FAILED);
  } else if (expanded != 0) {
    AbandonSafeOutput(&partial);
    ReportPackError(report, path, expanded);
    outcome = Failed(STEP_FAILED);
  } else {
    bool inPlace = false;
    code = CommitPartial(&partial, source, &inPlace);
    if (code != 0) {
      ReportFileError(report, path, code);
      outcome = Failed(STEP_FAILED);
    }
  }
  FileClose(source);
  if (outcome != STEP_DONE) {
    memcpy(path, container, length + 1);
    return outcome;
  }
  outcome = ReportOutputInPlace(report, container, path, DeleteInput(container, &identity), true,
                                FileNameOfPath(path), " decrypted ", "");
  if (outcome != STEP_DONE) memcpy(path, container, length + 1);
  return outcome;
}
