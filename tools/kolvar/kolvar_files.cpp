/* kolvar_files.cpp -- whole-file input, outputs replaced only when complete, private temporary files */
#include "tools/kolvar/kolvar_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <set>

#include "operations/file_steps.h"
#include "platform/file_system.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif

static std::set<std::string> *pendingPaths = 0;

static void RemovePendingFiles(void) {
  if (!pendingPaths) return;
  for (const std::string &path : *pendingPaths) remove(path.c_str());
  pendingPaths->clear();
}

static void Track(const std::string &path) {
  if (!pendingPaths) {
    pendingPaths = new std::set<std::string>;
    atexit(RemovePendingFiles);
  }
  pendingPaths->insert(path);
}

static void Untrack(const std::string &path) {
  if (pendingPaths) pendingPaths->erase(path);
}

bool ReadInput(const char *name, size_t limit, std::string *contents, bool *tooLong) {
  bool standard = name == 0 || strcmp(name, "-") == 0;
  FILE *file = standard ? stdin : fopen(name, "rb");
  *tooLong = false;
  if (file == 0) {
    fprintf(stderr, "kolvar: cannot open %s: %s\n", name, strerror(errno));
    return false;
  }
  contents->clear();
  char buffer[8192];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
    contents->append(buffer, got);
    if (contents->size() > limit) {
      *tooLong = true;
      break;
    }
  }
  bool failed = ferror(file) != 0;
  if (!standard) fclose(file);
  if (failed) {
    fprintf(stderr, "kolvar: cannot read %s\n", standard ? "standard input" : name);
    return false;
  }
  return true;
}

/* A new private file in folder under the partial name the file runs use,
   so that a leftover of a killed run is never taken for a user's file and
   the next run over the folder removes it. */
static bool CreatePrivateFile(const std::string &folder, PendingFile *pending) {
  for (int attempt = 0; attempt < 100; attempt++) {
    /* The name alone (a path without a folder gives one), put in folder as
       given: "C:" included. */
    char name[SYSTEM_PATH_SIZE];
    if (!MakePartialName("x", name)) return false;
    std::string path = folder + name;
    /* Exclusive: never opens a file someone put there, nor one a link
       points to. */
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, S_IRUSR | S_IWUSR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      fprintf(stderr, "kolvar: cannot create a file in %s: %s\n",
              folder.empty() ? "the current folder" : folder.c_str(), strerror(errno));
      return false;
    }
    Track(path);
    pending->path = path;
    pending->file = fdopen(fd, "wb");
    if (pending->file == 0) {
      close(fd);
      DiscardPending(pending);
      return false;
    }
    return true;
  }
  fprintf(stderr, "kolvar: cannot find a free file name in %s\n", folder.c_str());
  return false;
}

static std::string FolderOf(const char *name) {
  const char *cut = nullptr;
  for (const char *p = name; *p; p++)
    if (IsPathSeparator(*p)) cut = p;
#ifdef _WIN32
  /* "C:name" is name in the current folder of drive C. */
  if (!cut && name[0] && name[1] == ':') cut = name + 1;
#endif
  return cut ? std::string(name, (size_t)(cut - name + 1)) : std::string();
}

bool BeginOutput(const char *name, PendingFile *pending) {
  if (name == 0 || strcmp(name, "-") == 0) {
    pending->path.clear();
    pending->file = stdout;
    return true;
  }
  return CreatePrivateFile(FolderOf(name), pending);
}

void DiscardPending(PendingFile *pending) {
  if (pending->file && pending->file != stdout) fclose(pending->file);
  pending->file = 0;
  if (!pending->path.empty()) {
    remove(pending->path.c_str());
    Untrack(pending->path);
    pending->path.clear();
  }
}

bool CommitOutput(const char *name, PendingFile *pending) {
  if (pending->file == stdout) {
    bool good = fflush(stdout) == 0 && !ferror(stdout);
    pending->file = 0;
    if (!good) fprintf(stderr, "kolvar: cannot write standard output\n");
    return good;
  }
  bool good = fflush(pending->file) == 0 && !ferror(pending->file);
  /* On the disk before it takes the name: a crash must not leave a
     shortened file where the old one was. */
#ifdef _WIN32
  good = good && _commit(_fileno(pending->file)) == 0;
#else
  good = good && fsync(fileno(pending->file)) == 0;
#endif
  good = fclose(pending->file) == 0 && good;
  pending->file = 0;
  if (!good) {
    fprintf(stderr, "kolvar: cannot write %s: %s\n", name, strerror(errno));
    DiscardPending(pending);
    return false;
  }
#ifdef _WIN32
  bool moved = MoveFileExA(pending->path.c_str(), name, MOVEFILE_REPLACE_EXISTING) != 0;
#else
  bool moved = rename(pending->path.c_str(), name) == 0;
#endif
  if (!moved) {
    fprintf(stderr, "kolvar: cannot put the output in place as %s\n", name);
    DiscardPending(pending);
    return false;
  }
  Untrack(pending->path);
  pending->path.clear();
  SystemFlushFolderOf(name);
  return true;
}
