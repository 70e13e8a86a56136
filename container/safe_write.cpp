/* safe_write.cpp -- every output of every front end: written under a partial name, put in place only when whole */
#include "container/safe_write.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

#include "platform/winapi.h"

bool IsPartialOutputName(const char *name) {
  size_t prefix = strlen(PARTIAL_OUTPUT_PREFIX);
  if (strncmp(name, PARTIAL_OUTPUT_PREFIX, prefix) != 0) return false;
  const char *p = name + prefix;
  const char *digits = p;
  while (*p >= '0' && *p <= '9' && p - digits < 10) p++;
  if (p == digits || *p != '-') return false;
  p++;
  const char *numberStart = p;
  while (*p >= '0' && *p <= '9') p++;
  return p != numberStart && strcmp(p, PARTIAL_OUTPUT_SUFFIX) == 0;
}

/* Partial names made by this process (by any of its threads); with the
   process id they name no file of another run. */
static std::atomic<uint32_t> partialCounter{0};

/* A partial name, not used before by this process, in the folder of path.
   False when it would not fit. */
static bool MakePartialName(const char *path, char partial[SYSTEM_PATH_SIZE]) {
  size_t folderLength = strlen(path);
  while (folderLength > 0 && !IsPathSeparator(path[folderLength - 1])) folderLength--;
  char name[64];
  snprintf(name, sizeof name, "%s%lu-%lu%s", PARTIAL_OUTPUT_PREFIX,
           (unsigned long)SystemProcessId(), (unsigned long)++partialCounter,
           PARTIAL_OUTPUT_SUFFIX);
  if (folderLength + strlen(name) >= SYSTEM_PATH_SIZE) return false;
  memcpy(partial, path, folderLength);
  strcpy(partial + folderLength, name);
  return true;
}

/* How often a name taken meanwhile (another writer's, a sweep's moment
   between the creation and the hold) is met before the output gives up. */
#define PARTIAL_NAME_TRIES 16

int16_t BeginSafeOutput(SafeOutput *output, const char *finalPath, int how) {
  output->file = -1;
  output->partial[0] = '\0';
  output->replace = how == SAFE_OUTPUT_REPLACE;
  int16_t code = output->replace
                     ? SystemWriteTarget(finalPath, output->target, sizeof output->target)
                     : (strlen(finalPath) < sizeof output->target ? 0 : 206);
  if (code == 206) return SAFE_NAME_TOO_LONG;
  if (!output->replace) strcpy(output->target, finalPath);
  for (int attempt = 0; attempt < PARTIAL_NAME_TRIES; attempt++) {
    if (!MakePartialName(output->target, output->partial)) {
      output->partial[0] = '\0';
      return SAFE_NAME_TOO_LONG;
    }
    SystemFile file;
    code = SystemOpen(output->partial, SYSTEM_ACCESS_READWRITE, SYSTEM_CREATE_PARTIAL, &file);
    lastFileError = code;
    if (code == 0) {
      output->file = (FileHandle)file;
      return 0;
    }
    if (code != 80) break;
  }
  output->partial[0] = '\0';
  return code;
}

/* Removes the partial once its handle is closed; quiet, since the output
   is given up already. Its name is this process's alone, so when the
   removal of an unheld partial does not happen (another program holds it
   this moment, or the test itself fails) the name goes all the same: an
   abandoned output may hold decrypted bytes, which a failed run must not
   leave behind for a later sweep. */
static void RemovePartial(SafeOutput *output) {
  bool removed = false;
  if (output->partial[0] != '\0') {
    SystemRemoveIfUnheld(output->partial, &removed);
    if (!removed) SystemDelete(output->partial);
  }
  output->partial[0] = '\0';
}

int16_t CommitSafeOutput(SafeOutput *output, FileHandle attributesFrom, bool *inPlace) {
  *inPlace = false;
  if (output->file == -1) return lastFileError = 6;
  /* The bits and the time first: a crash after the rename leaves the file
     as it is meant to be, never owner-only with the time of the crash. */
  int16_t code = 0;
  if (attributesFrom != -1) code = SystemCopyAttributes(attributesFrom, output->file);
  if (code == 0) code = SystemFlush(output->file);
  if (code != 0) {
    AbandonSafeOutput(output);
    return lastFileError = code;
  }
  code = SystemCommitRename(output->file, output->partial, output->target, output->replace);
  output->file = -1;
  if (code != 0) {
    RemovePartial(output);
    return lastFileError = code;
  }
  output->partial[0] = '\0';
  *inPlace = true;
  return lastFileError = SystemFlushFolderOf(output->target);
}

void AbandonSafeOutput(SafeOutput *output) {
  int16_t kept = lastFileError;
  if (output->file != -1) SystemClose(output->file);
  output->file = -1;
  RemovePartial(output);
  lastFileError = kept;
}

bool IsAsideName(const char *name, const char **original) {
  size_t prefix = strlen(ASIDE_PREFIX);
  if (strncmp(name, ASIDE_PREFIX, prefix) != 0) return false;
  const char *p = name + prefix;
  for (int part = 0; part < 2; part++) {
    const char *digits = p;
    while (*p >= '0' && *p <= '9') p++;
    if (p == digits || *p != '-') return false;
    p++;
  }
  if (*p == '\0') return false;
  if (original != nullptr) *original = p;
  return true;
}

bool SweepLeftover(const char *path, char restored[SYSTEM_PATH_SIZE], SweptPartialHandler handler,
                   void *context) {
  size_t folderLength = strlen(path);
  while (folderLength > 0 && !IsPathSeparator(path[folderLength - 1])) folderLength--;
  const char *original = nullptr;
  if (IsAsideName(path + folderLength, &original)) {
    if (folderLength + strlen(original) >= SYSTEM_PATH_SIZE) return false;
    memcpy(restored, path, folderLength);
    strcpy(restored + folderLength, original);
    bool moved = false;
    int16_t code = SystemPutBackIfUnheld(path, restored, &moved);
    if (handler != nullptr) {
      if (moved)
        handler(restored, SWEEP_PUT_BACK, 0, context);
      else if (code == 80)
        handler(path, SWEEP_BOTH_KEPT, code, context);
      else if (code != 0)
        handler(path, SWEEP_FAILED, code, context);
    }
    return moved;
  }
  if (!IsPartialOutputName(path + folderLength)) return false;
  bool removed = false;
  int16_t code = SystemRemoveIfUnheld(path, &removed);
  if (handler != nullptr && (removed || code != 0))
    handler(path, removed ? SWEEP_REMOVED : SWEEP_FAILED, code, context);
  return false;
}

void SweepPartialsBeside(const char *path, SweptPartialHandler handler, void *context) {
  size_t folderLength = strlen(path);
  while (folderLength > 0 && !IsPathSeparator(path[folderLength - 1])) folderLength--;
  char pattern[SYSTEM_PATH_SIZE];
  if (folderLength + 4 > sizeof pattern) return;
  memcpy(pattern, path, folderLength);
  memcpy(pattern + folderLength, "*.*", 4);
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  char restored[SYSTEM_PATH_SIZE];
  do {
    size_t length = strlen(entry.cFileName);
    if ((IsPartialOutputName(entry.cFileName) || IsAsideName(entry.cFileName, nullptr)) &&
        !(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) &&
        folderLength + length < sizeof pattern) {
      memcpy(pattern + folderLength, entry.cFileName, length + 1);
      SweepLeftover(pattern, restored, handler, context);
    }
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

int16_t DeleteUnchangedInput(const char *path, const SystemFileIdentity *identity) {
  return lastFileError = SystemDeleteIfUnchanged(path, identity);
}
