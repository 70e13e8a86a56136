/* fuzz_files.h -- what the file fuzz targets check a folder and a file with afterwards */
#ifndef KOLV_FUZZ_FUZZ_FILES_H
#define KOLV_FUZZ_FUZZ_FILES_H

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>

/* The entries of folder but "." and ".."; a folder that cannot be listed
   ends the fuzzer, since nothing checked afterwards would mean anything. */
static inline std::set<std::string> FolderNames(const std::string &folder) {
  std::set<std::string> names;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) abort();
  while (struct dirent *entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.insert(entry->d_name);
  closedir(dir);
  return names;
}

/* The whole file into *bytes; false when it cannot be opened. */
static inline bool ReadWholeFile(const std::string &path, std::string *bytes) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes->clear();
  char piece[65536];
  size_t got;
  while ((got = fread(piece, 1, sizeof piece, file)) > 0) bytes->append(piece, got);
  fclose(file);
  return true;
}

/* Writes bytes as the whole file at path; false when it cannot. */
static inline bool WriteWholeFile(const std::string &path, const std::string &bytes) {
  FILE *file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && written;
}

/* A new private folder for a target's files: under TMPDIR when it is set,
   else on /dev/shm, whose files never reach a disk (a target that writes
   files runs several times as fast there), else under /tmp. Ends the
   fuzzer when none can be made. */
static inline std::string FuzzScratchFolder(const char *name) {
  const char *temp = getenv("TMPDIR");
  struct stat shm;
  std::string base = temp != nullptr && temp[0] != '\0'                    ? temp
                     : stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm"
                                                                           : "/tmp";
  std::string pattern = base + "/" + name + "-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) abort();
  return pattern;
}

#endif
