/* kolvar_fixture.cpp -- writes a container with the core's own writer for the command-line tests */
#include <stdio.h>
#include <stdlib.h>

#include "cipher/buffer_crypt.h"
#include "cipher/progress.h"
#include "container/encrypted_file.h"

/* kolvar_fixture SOURCE DEST STORED-NAME: the container the file run would
   write, under the password in KOLVAR_PASSWORD. */
int main(int argc, char **argv) {
  const char *password = getenv("KOLVAR_PASSWORD");
  if (argc != 4 || password == 0) {
    fprintf(stderr, "usage: KOLVAR_PASSWORD=... kolvar_fixture SOURCE DEST STORED-NAME\n");
    return 2;
  }
  ResetProgressGlobals();
  int16_t result = WriteEncryptedFile(argv[3], argv[1], argv[2], password, CIPHER_IDEA);
  if (result != 0) fprintf(stderr, "kolvar_fixture: WriteEncryptedFile gave %d\n", result);
  return result == 0 ? 0 : 1;
}
