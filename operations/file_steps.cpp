/* file_steps.cpp -- the per-file steps of the file runs and the report texts of a run */
#include "operations/file_steps.h"

#include <string.h>

#include "cipher/buffer_crypt.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "container/encrypted_file.h"
#include "container/file_access.h"
#include "operations/resource_walker.h"
#include "operations/run_state.h"
#include "resources/resource_ids.h"
#include "shell/decimal_text.h"
#include "shell/dos_error_text.h"

char runPassword[RUN_PASSWORD_SIZE];
char runTempPath[RUN_TEMP_PATH_SIZE] = RUN_TEMP_FILE_NAME;
uint8_t runDeletesInput = 1;

/* A report line: a path of up to 259 characters and the longest text. */
#define LINE_SIZE 512
/* The coder's texts come in a buffer of this size. */
#define PACK_TEXT_SIZE 256
/* The first bytes that mark every container, whatever its version. */
#define ENCRYPTED_MARK "--Kolvar"
#define ENCRYPTED_MARK_SIZE 8

bool SetRunTempPath(const char *path) {
  size_t length = strlen(path);
  if (length >= sizeof runTempPath) return false;
  memcpy(runTempPath, path, length + 1);
  return true;
}

static bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

const char *FileNameOfPath(const char *path) {
  const char *name = path;
  for (const char *p = path; *p != '\0'; p++)
    if (IsSeparator(*p)) name = p + 1;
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

static void ReportJoined(HWND report, const char *first, const char *second) {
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
  SendDlgItemMessageA(report, IDC_REPORT_LIST, LB_ADDSTRING, 0, (LPARAM)text);
}

static void ReportPackError(HWND report, const char *subject, uint16_t code) {
  char text[PACK_TEXT_SIZE];
  PACK_ERROR_TEXT((int16_t)code, text, sizeof text);
  ReportJoined3(report, subject, " ", text);
}

static void ReportFileError(HWND report, const char *subject, int16_t code) {
  ReportJoined3(report, subject, " ", DosErrorText(code));
}

static void ShowFilesDone(HWND report) {
  SetDlgItemTextA(report, IDC_REPORT_FILES,
                  DecimalText(runTotals.filesDone + resourceCounts.filesDone));
}

static bool PathExists(const char *path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static void DeleteIfThere(const char *path) {
  int16_t kept = lastFileError;
  if (PathExists(path)) FileOpen(path, OPEN_DELETE);
  lastFileError = kept;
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
   lastFileError set when the file cannot be opened. */
static int ReadFirstBytes(const char *path, uint8_t *bytes, uint16_t count) {
  FileHandle file = FileOpen(path, OPEN_READ);
  if (file == -1) return -1;
  uint16_t got = FileRead(file, bytes, count);
  int result = lastFileError == 0 ? got : 0;
  FileClose(file);
  return result;
}

LRESULT EncryptOneFile(HWND report, char *path) {
  uint8_t first[ENCRYPTED_MARK_SIZE];
  if (ReadFirstBytes(path, first, sizeof first) == ENCRYPTED_MARK_SIZE &&
      memcmp(first, ENCRYPTED_MARK, ENCRYPTED_MARK_SIZE) == 0) {
    ReportJoined(report, path, "  already encrypted");
    resourceCounts.filesSkipped++;
    return 0;
  }

  size_t length = strlen(path);
  if (length == 0 || path[length - 1] == '-') {
    ReportJoined(report, path, " left alone: its encrypted name would be its own");
    return 0;
  }
  char output[RUN_TEMP_PATH_SIZE];
  if (length >= sizeof output) {
    /* No file call takes such a path (they refuse 128 characters). */
    ReportFileError(report, path, ERROR_INVALID_DATA);
    return 0;
  }
  memcpy(output, path, length + 1);
  output[length - 1] = '-';
  if (PathExists(output)) {
    char line[LINE_SIZE] = "";
    Append(line, path);
    Append(line, " left alone: ");
    Append(line, FileNameOfPath(output));
    Append(line, " exists");
    ReportLine(report, line);
    return 0;
  }

  SetDlgItemTextA(report, IDC_REPORT_PHASE, "Compressing:");
  uint16_t packed = CompressOrExpandFile(path, runTempPath, false);
  if (packed != 0) {
    ReportPackError(report, FileNameOfPath(path), packed);
    DeleteIfThere(runTempPath);
    return 0;
  }

  SetDlgItemTextA(report, IDC_REPORT_PHASE, "Encrypting:");
  int16_t written = WriteEncryptedFile(path, runTempPath, output, runPassword, CIPHER_IDEA);
  if (written != 0) {
    ReportFileError(report, path, lastFileError);
    DeleteIfThere(output);
    DeleteIfThere(runTempPath);
    return 0;
  }

  resourceCounts.filesDone++;
  ShowFilesDone(report);
  ReportJoined3(report, FileNameOfPath(path), " encrypted in ", FileNameOfPath(output));
  if (runDeletesInput && FileOpen(path, OPEN_DELETE) == -1) {
    char line[LINE_SIZE] = "";
    Append(line, path);
    Append(line, " not deleted: ");
    Append(line, DosErrorText(lastFileError));
    ReportLine(report, line);
  }
  DeleteIfThere(runTempPath);
  return 0;
}

/* A name beside output for the expansion: output with its last character
   replaced by the first of 0-9, A-Z that names no file and is neither the
   output nor the container. False when every one is taken. */
static bool PickExpansionName(const char *output, const char *container,
                              char fresh[RUN_TEMP_PATH_SIZE]) {
  static const char marks[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  size_t length = strlen(output);
  memcpy(fresh, output, length + 1);
  for (const char *mark = marks; *mark != '\0'; mark++) {
    fresh[length - 1] = *mark;
    if (SameNameIgnoringCase(fresh, output) || SameNameIgnoringCase(fresh, container)) continue;
    if (!PathExists(fresh)) return true;
  }
  return false;
}

/* An empty file compresses to the four bytes of a header and the end code,
   which the expander calls bad data since it takes nothing shorter than
   five bytes for a stream; it left the output empty, which is that file. */
static bool IsEmptyInputStream(const char *streamPath) {
  uint8_t stream[5];
  return ReadFirstBytes(streamPath, stream, sizeof stream) == 4 && stream[0] <= CMP_ASCII &&
         stream[1] == 6 && stream[2] == 0x01 && stream[3] == 0xFF;
}

/* The part of the step after a container passed its check; the temporary
   file holds the stream. path becomes the output name. */
static void RestoreFile(HWND report, char *path, const char *container, const char *storedName) {
  size_t storedLength = strlen(storedName);
  if (storedLength == 0) {
    ReportJoined(report, container, " left alone: no stored name");
    return;
  }
  size_t length = strlen(path);
  path[length - 1] = storedName[storedLength - 1];
  if (SameNameIgnoringCase(path, container)) {
    memcpy(path, container, length + 1);
    ReportJoined(report, path, " left alone: its decrypted name would be its own");
    return;
  }

  char fresh[RUN_TEMP_PATH_SIZE];
  if (!PickExpansionName(path, container, fresh)) {
    ReportFileError(report, path, ERROR_FILE_EXISTS);
    return;
  }
  uint16_t expanded = CompressOrExpandFile(runTempPath, fresh, true);
  if (expanded == PACK_BAD_DATA && IsEmptyInputStream(runTempPath)) expanded = 0;
  if (expanded != 0) {
    ReportPackError(report, path, expanded);
    DeleteIfThere(fresh);
    return;
  }
  if (!MoveFileExA(fresh, path, MOVEFILE_REPLACE_EXISTING)) {
    ReportFileError(report, path, (int16_t)GetLastError());
    DeleteIfThere(fresh);
    return;
  }

  resourceCounts.filesDone++;
  ShowFilesDone(report);
  ReportJoined(report, FileNameOfPath(path), " decrypted ");
  if (runDeletesInput && FileOpen(container, OPEN_DELETE) == -1) {
    char line[LINE_SIZE] = "";
    Append(line, container);
    Append(line, " not deleted: ");
    Append(line, DosErrorText(lastFileError));
    ReportLine(report, line);
  }
}

LRESULT DecryptOneFile(HWND report, char *path) {
  uint8_t first[CONTAINER_VERSION_SIZE];
  int got = ReadFirstBytes(path, first, sizeof first);
  if (got < 0) {
    ReportFileError(report, path, lastFileError);
    return 0;
  }
  uint16_t cipher = got == CONTAINER_VERSION_SIZE ? ContainerVersion(first) : 0;
  if (cipher == 0) {
    ReportJoined(report, path, "  not encrypted");
    resourceCounts.filesSkipped++;
    return 0;
  }
  size_t length = strlen(path);
  char container[RUN_TEMP_PATH_SIZE];
  if (length >= sizeof container) {
    ReportFileError(report, path, ERROR_INVALID_DATA);
    return 0;
  }
  memcpy(container, path, length + 1);

  SetDlgItemTextA(report, IDC_REPORT_PHASE, "Decrypting:");
  char storedName[CONTAINER_NAME_MAX + 1];
  int16_t read = ReadEncryptedFile(container, runTempPath, storedName, runPassword, cipher);
  if (read == READ_OK) {
    SetDlgItemTextA(report, IDC_REPORT_PHASE, "Exploding:");
    RestoreFile(report, path, container, storedName);
  } else if (lastFileError != 0) {
    ReportFileError(report, path, lastFileError);
  } else {
    ReportJoined(report, path, " skipped bad password");
    resourceCounts.filesSkipped++;
  }
  DeleteIfThere(runTempPath);
  return 0;
}

/* ---- The report texts of a run */

void ReportRunSettings(HWND report) {
  ReportLine(report, "Settings:");
  char line[LINE_SIZE] = "File extentions:  ";
  if (extFilterOn != 0) {
    for (int slot = 0; slot < EXT_PATTERN_SLOTS; slot++) {
      char pattern[EXT_PATTERN_SIZE];
      memcpy(pattern, extPatterns[slot], EXT_PATTERN_SIZE - 1);
      pattern[EXT_PATTERN_SIZE - 1] = '\0';
      if (pattern[0] == '\0') continue;
      Append(line, pattern);
      Append(line, " ");
    }
  } else {
    Append(line, "None");
  }
  ReportLine(report, line);
  ReportJoined(report, "Subdirs: ", recurseSubdirs != 0 ? "Analyse" : "Skip");
}

void RunResource(HWND report, const char *text, bool decrypting) {
  resourceCounts = RunCounters{0, 0, 0};
  char path[RUN_TEMP_PATH_SIZE];
  size_t length = strlen(text);
  if (length >= sizeof path) length = sizeof path - 1;
  memcpy(path, text, length);
  path[length] = '\0';
  UINT fileMessage = decrypting ? WM_DECRYPT_FILE : WM_ENCRYPT_FILE;
  char *star = strchr(path, '*');
  if (star != nullptr) {
    *star = '\0';
    ReportLine(report, "");
    ReportJoined(report, decrypting ? "Decrypting: " : "Encrypting: ", path);
    WalkResource(report, fileMessage, path);
    ReportJoined(report, decrypting ? "Decrypted files: " : "Encrypted files: ",
                 DecimalText(resourceCounts.filesDone));
    ReportJoined(report, "Skipped files: ", DecimalText(resourceCounts.filesSkipped));
    ReportJoined(report, "Total files: ", DecimalText(resourceCounts.filesSeen));
  } else {
    resourceCounts.filesSeen++;
    SetDlgItemTextA(report, IDC_REPORT_STATUS, path);
    SendMessageA(GetParent(report), fileMessage, (WPARAM)report, (LPARAM)path);
  }
  runTotals.filesSeen += resourceCounts.filesSeen;
  runTotals.filesSkipped += resourceCounts.filesSkipped;
  runTotals.filesDone += resourceCounts.filesDone;
}

void ReportRunTotals(HWND report, bool decrypting) {
  ReportLine(report, "");
  ReportJoined(report, decrypting ? "Total decrypted files: " : "Total ecrypted files: ",
               DecimalText(runTotals.filesDone));
  ReportJoined(report, "Total files: ", DecimalText(runTotals.filesSeen));
}
