/* fault_seam_probe.cpp -- three writes through the file helpers, for the fault seam's test */
#include <stdio.h>
#include <stdlib.h>

#include "container/file_access.h"

/* Usage: fault_seam_probe FILE MARK. Writes "first.", "second." and
   "third." to FILE; its exit handler creates MARK, and its first words wait
   in the buffer of standard output, so that the test can tell an ending by
   the seam from an ordinary exit. */

static const char *mark;

static void MarkExit(void) {
  FILE *file = fopen(mark, "wb");
  if (file != nullptr) fclose(file);
}

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  mark = argv[2];
  atexit(MarkExit);
  printf("probe started\n");
  FileHandle file = FileCreate(argv[1]);
  if (file == -1) return 3;
  FileWrite(file, "first.", 6);
  FileWrite(file, "second.", 7);
  FileWrite(file, "third.", 6);
  FileClose(file);
  return lastFileError == 0 ? 0 : 4;
}
