/* report_lines.h -- a run's report lines made comparable: a folder's files in a fixed order */
#ifndef KOLV_TESTS_OPERATIONS_REPORT_LINES_H
#define KOLV_TESTS_OPERATIONS_REPORT_LINES_H

#include <algorithm>
#include <string>
#include <vector>

/* A folder's files come in the order of its listing, which no system
   promises: the lines between a folder's header ("Encrypting: ",
   "Decrypting: ") and its first count line are sorted, so that two reports
   compare as they should. */
inline std::vector<std::string> WithFoldersSorted(std::vector<std::string> lines) {
  size_t start = 0;
  bool inFolder = false;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string &line = lines[i];
    if (line.rfind("Encrypting: ", 0) == 0 || line.rfind("Decrypting: ", 0) == 0) {
      inFolder = true;
      start = i + 1;
    } else if (inFolder && (line.rfind("Encrypted files: ", 0) == 0 ||
                            line.rfind("Decrypted files: ", 0) == 0)) {
      std::sort(lines.begin() + (long)start, lines.begin() + (long)i);
      inFolder = false;
    }
  }
  return lines;
}

#endif
