/* file_steps.cpp -- the per-file steps of the file runs and the report texts of a run */
#include "operations/file_steps.h"

#include <stdio.h>
#include <string.h>

#include "cipher/buffer_crypt.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "container/encrypted_file.h"
#include "container/file_access.h"
#include "platform/file_system.h"
#include "operations/file_run.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/decimal_text.h"
#include "shell/dos_error_text.h"

uint8_t runDeletesInput = 1;

/* A report line: a path the system takes and the longest text after it. */
#define LINE_SIZE (SYSTEM_PATH_SIZE + 256)
/* The coder's texts come in a buffer of this size. */
#define PACK_TEXT_SIZE 256
/* The first bytes that mark every container, whatever its version. */
#define ENCRYPTED_MARK "--Kolvar"
#define ENCRYPTED_MARK_SIZE 8

const char *FileNameOfPath(const char *path) {
  const char *name = path;
  for (const char *p = path; *p != '\0'; p++)
    if (IsPathSeparator(*p)) name = p + 1;
  return name;
}

/* Appends text to line (LINE_SIZE bytes), cutting what does not fit. */
static void Append(char line[LINE_SIZE], const char *text) {
  size_t used = strlen(line);
  size_t length = strlen(text);
  if (length > LINE_SIZE - 1 - used) length = LINE_SIZE - 1 - used;
  memcpy(line + used, text, length);
  line[used + length] = '\0';
}

void ReportJoined(HWND report, const char *first, const char *second) {
  char line[LINE_SIZE] = "";
  Append(line, first);
  Append(line, second);
  ReportLine(report, line);
}

static void ReportJoined3(HWND report, const char *first, const char *second, const char *third) {
  char line[LINE_SIZE] = "";
  Append(line, first);
  Append(line, second);
  Append(line, third);
  ReportLine(report, line);
}

void ReportLine(HWND report, const char *text) {
  /* Names come from the file system and from containers, and may hold any
     byte: a control character would split the line or drive a terminal,
     so those are shown as \xNN. */
  char shown[4 * LINE_SIZE];
  size_t used = 0;
  for (const char *p = text; *p != '\0' && used + 5 < sizeof shown; p++) {
    unsigned char c = (unsigned char)*p;
    if (c < 32 || c == 127) {
      static const char hex[] = "0123456789abcdef";
      shown[used++] = '\\';
      shown[used++] = 'x';
      shown[used++] = hex[c >> 4];
      shown[used++] = hex[c & 15];
    } else {
      shown[used++] = (char)c;
    }
  }
  shown[used] = '\0';
  SendDlgItemMessageA(report, IDC_REPORT_LIST, LB_ADDSTRING, 0, (LPARAM)shown);
}

static void ReportPackError(HWND report, const char *subject, uint16_t code) {
  char text[PACK_TEXT_SIZE];
  PACK_ERROR_TEXT((int16_t)code, text, sizeof text);
  ReportJoined3(report, subject, " ", text);
}

/* BeginPartial's result when the partial name would not fit a path. */
#define PARTIAL_NAME_TOO_LONG (-2)

static void ReportFileError(HWND report, const char *subject, int16_t code) {
  ReportJoined3(report, subject, " ", code == PARTIAL_NAME_TOO_LONG ? PATH_TOO_LONG_TEXT : DosErrorText(code));
}

void ReportFailedPath(HWND report, const char *path, const char *reason) {
  ReportJoined3(report, path, " ", reason);
  resourceCounts.filesFailed++;
}

/* A step's refusal or failure: its line has been written. */
static LRESULT Failed(LRESULT outcome) {
  resourceCounts.filesFailed++;
  return outcome;
}

/* subject + " left alone: " + the name of taken + " exists": an output
   name is taken, and what has it is never replaced. */
static LRESULT ReportNameTaken(HWND report, const char *subject, const char *taken) {
  char line[LINE_SIZE] = "";
  Append(line, subject);
  Append(line, " left alone: ");
  Append(line, FileNameOfPath(taken));
  Append(line, " exists");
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

bool IsPartialOutputName(const char *name, uint32_t *writer) {
  size_t prefix = strlen(PARTIAL_OUTPUT_PREFIX);
  if (strncmp(name, PARTIAL_OUTPUT_PREFIX, prefix) != 0) return false;
  const char *p = name + prefix;
  uint64_t id = 0;
  const char *digits = p;
  while (*p >= '0' && *p <= '9' && p - digits < 10) id = id * 10 + (uint64_t)(*p++ - '0');
  if (p == digits || *p != '-' || id > UINT32_MAX) return false;
  p++;
  const char *numberStart = p;
  while (*p >= '0' && *p <= '9') p++;
  if (p == numberStart || strcmp(p, PARTIAL_OUTPUT_SUFFIX) != 0) return false;
  if (writer != nullptr) *writer = (uint32_t)id;
  return true;
}

void RemoveLeftoverPartial(HWND report, const char *path) {
  uint32_t writer = 0;
  if (!IsPartialOutputName(FileNameOfPath(path), &writer)) return;
  /* Another run writing in the same folder now: its partial is not a
     leftover. One of this process's own is, met between the steps of a
     serial run; in a parallel run it is one only while no file is in
     hand, since a worker may be writing it (the next run removes it). */
  const bool ours = writer == SystemProcessId();
  if (ours ? OwnPartialsMayBeInUse() : SystemProcessAlive(writer)) return;
  if (FileOpen(path, OPEN_DELETE) == -1) {
    char reason[LINE_SIZE] = "not removed: ";
    Append(reason, DosErrorText(lastFileError));
    ReportFailedPath(report, path, reason);
    return;
  }
  ReportJoined(report, path, " removed: the unfinished output of an interrupted run");
}

void SweepPartialOutputs(HWND report, const char *path) {
  size_t folderLength = (size_t)(FileNameOfPath(path) - path);
  char pattern[SYSTEM_PATH_SIZE];
  if (folderLength + 4 > sizeof pattern) return;
  memcpy(pattern, path, folderLength);
  memcpy(pattern + folderLength, "*.*", 4);
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (IsPartialOutputName(entry.cFileName, nullptr) &&
        !(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) &&
        folderLength + strlen(entry.cFileName) < sizeof pattern) {
      memcpy(pattern + folderLength, entry.cFileName, strlen(entry.cFileName) + 1);
      RemoveLeftoverPartial(report, pattern);
    }
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

/* An output being written under its partial name. */
struct PartialOutput {
  char path[SYSTEM_PATH_SIZE];
  FileHandle file;
};

/* Creates the partial output beside finalPath. Returns 0, the DOS code, or
   PARTIAL_NAME_TOO_LONG. */
static int16_t BeginPartial(PartialOutput *output, const char *finalPath) {
  output->file = -1;
  output->path[0] = '\0';
  if (!MakePartialName(finalPath, output->path)) return PARTIAL_NAME_TOO_LONG;
  output->file = FileCreatePrivate(output->path);
  return output->file == -1 ? lastFileError : 0;
}

/* Closes and removes an output that will not be used. */
static void AbandonPartial(PartialOutput *output) {
  int16_t kept = lastFileError;
  if (output->file != -1) FileClose(output->file);
  output->file = -1;
  FileOpen(output->path, OPEN_DELETE);
  lastFileError = kept;
}

/* Flushes the complete output to the disk, renames it to finalPath
   without replacing anything, makes the folder entry durable, and only
   then gives it the permission bits and time of `from` (through the handle
   still open; before, a read-only mode would keep an abandoned partial from
   being removed). Returns 0, or the DOS code of the first failure; the
   partial is then gone and finalPath untouched, unless *inPlace says the
   output already holds the name (the caller must then keep the input). */
static int16_t CommitPartial(PartialOutput *output, FileHandle from, const char *finalPath,
                             bool *inPlace) {
  *inPlace = false;
  NoteStepWaitsForDisk();
  FileFlush(output->file);
  int16_t code = lastFileError;
  if (code == 0) {
    FileRename(output->path, finalPath);
    code = lastFileError;
  }
  if (code != 0) {
    AbandonPartial(output);
    return code;
  }
  *inPlace = true;
  FileFlushFolder(finalPath);
  code = lastFileError;
  if (code == 0) {
    FileCopyAttributes(from, output->file);
    code = lastFileError;
  }
  /* The data is on the disk already; a late complaint of the close
     changes nothing of it. */
  FileClose(output->file);
  output->file = -1;
  return code;
}

/* Deletes the input of a completed step, with its line when that fails. */
static LRESULT DeleteInput(HWND report, const char *input) {
  if (!runDeletesInput) return STEP_DONE;
  if (FileOpen(input, OPEN_DELETE) != -1) return STEP_DONE;
  char line[LINE_SIZE] = "";
  Append(line, input);
  Append(line, " not deleted: ");
  Append(line, DosErrorText(lastFileError));
  ReportLine(report, line);
  resourceCounts.filesFailed++;
  return STEP_DONE;
}

/* ---- The steps */

static bool PathFits(const char *path) {
  return strlen(path) < SYSTEM_PATH_SIZE;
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
  if (FileExists(output)) return ReportNameTaken(report, path, output);

  /* Opened for writing, though only read: it is about to be deleted, and a
     read-only file must be refused before its container is made, not
     after, when both forms would stay. */
  FileHandle source = FileOpenExisting(path, OPEN_READWRITE);
  if (source == -1) {
    ReportFileError(report, path, lastFileError);
    return Failed(STEP_FAILED);
  }
  PartialOutput partial;
  int16_t code = BeginPartial(&partial, output);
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
    AbandonPartial(&partial);
    /* The coder's loop and the cipher clear the flag; the run must still
       end before its next file. */
    stopFlag = 1;
    FileClose(source);
    ReportFileError(report, path, WRITE_STOPPED);
    return Failed(STEP_STOPPED);
  }
  if (code == 0 && packed != 0) {
    AbandonPartial(&partial);
    FileClose(source);
    ReportPackError(report, FileNameOfPath(path), packed);
    return Failed(STEP_FAILED);
  }
  if (code == 0) code = CommitPartial(&partial, source, output, &inPlace);
  else AbandonPartial(&partial);
  FileClose(source);
  if (code != 0) {
    ReportFileError(report, path, code);
    return Failed(STEP_FAILED);
  }

  resourceCounts.filesDone++;
  ShowFilesDone(report);
  ReportJoined3(report, FileNameOfPath(path), " encrypted in ", FileNameOfPath(output));
  return DeleteInput(report, path);
}

/* The last character of a stored name must be one a file name can end with
   on both systems, since it becomes the last character of the output. */
static bool UsableLastCharacter(char c) {
  unsigned char u = (unsigned char)c;
  return u >= 32 && strchr("/\\:*?\"<>|", c) == nullptr;
}

LRESULT DecryptOneFile(HWND report, char *path) {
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
  if (source == -1) {
    ReportFileError(report, container, lastFileError);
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
    LRESULT outcome = ReportNameTaken(report, container, path);
    memcpy(path, container, length + 1);
    CloseContainer(&reader);
    FileClose(source);
    return outcome;
  }
  if (refusal != nullptr) {
    memcpy(path, container, length + 1);
    ReportJoined(report, container, refusal);
    CloseContainer(&reader);
    FileClose(source);
    return Failed(STEP_LEFT_ALONE);
  }

  PartialOutput partial;
  int16_t code = BeginPartial(&partial, path);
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
    AbandonPartial(&partial);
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
    AbandonPartial(&partial);
    ReportFileError(report, path, (int16_t)(expanded - 100));
    outcome = Failed(STEP_FAILED);
  } else if (expanded != 0) {
    AbandonPartial(&partial);
    ReportPackError(report, path, expanded);
    outcome = Failed(STEP_FAILED);
  } else {
    bool inPlace = false;
    code = CommitPartial(&partial, source, path, &inPlace);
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
  resourceCounts.filesDone++;
  ShowFilesDone(report);
  ReportJoined(report, FileNameOfPath(path), " decrypted ");
  return DeleteInput(report, container);
}
