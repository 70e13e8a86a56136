/* kolvar.cpp -- the command line: containers, message texts and the raw coder from scripts */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cipher/progress.h"
#include "compression/pack_stream.h"
#include "operations/message_text.h"
#include "operations/run_state.h"
#include "tools/kolvar/kolvar_console.h"
#include "tools/kolvar/kolvar_files.h"
#include "tools/kolvar/kolvar_info.h"
#include "tools/kolvar/kolvar_password.h"

#define KOLVAR_VERSION "1.2"

/* Exit status: every file done or already in its target form; a file
   failed, was skipped for a bad password, or the run was stopped; the
   command line or the password was refused. */
#define EXIT_DONE 0
#define EXIT_FAILED 1
#define EXIT_USAGE 2

/* The walker's filter: six patterns of three characters. */
#define EXT_PATTERNS_MAX 6
#define EXT_PATTERN_LENGTH 3

static const char kHelp[] =
    "usage: kolvar VERB [OPTIONS] ARGUMENTS\n"
    "\n"
    "Files and folders:\n"
    "  kolvar encrypt [--recurse] [--ext EXT]... [--keep] PATH...\n"
    "      encrypt each file into a container beside it, named with its last\n"
    "      character replaced by \"-\"; a folder is walked (--recurse: with its\n"
    "      subfolders). --ext: at most six patterns of up to three characters,\n"
    "      \"?\" for any character, a leading \"*\" for any extension. --keep\n"
    "      keeps the plain files.\n"
    "  kolvar decrypt [--recurse] [--ext EXT]... PATH...\n"
    "      decrypt containers back under their stored names.\n"
    "\n"
    "Message texts:\n"
    "  kolvar message encrypt [IN [OUT]]\n"
    "      turn a text of at most 51200 characters into an armored block\n"
    "      (compressed, DES, base64 between the begin and end lines).\n"
    "  kolvar message decrypt [IN [OUT]]\n"
    "      replace the first armored block of the text by its plain text and\n"
    "      keep the text around it; a text without a block comes back\n"
    "      unchanged. IN and OUT default to standard input and output.\n"
    "\n"
    "Inspection and the coder:\n"
    "  kolvar info FILE...\n"
    "      version, cipher, stored name, chunks and plain size of containers\n"
    "      (no password needed), or \"not encrypted\".\n"
    "  kolvar stream compress [--ascii] [--dict 1024|2048|4096] IN OUT\n"
    "  kolvar stream expand IN OUT\n"
    "      the raw compressed stream, without encryption (binary literals and\n"
    "      a 4096-byte dictionary unless told otherwise).\n"
    "\n"
    "Passwords (encrypt, decrypt, message): the first line of\n"
    "--password-file FILE, else the variable KOLVAR_PASSWORD, else asked on\n"
    "the terminal without echo (twice when encrypting). At most 31\n"
    "characters; never given on the command line.\n"
    "\n"
    "  kolvar --help       this text\n"
    "  kolvar --version    the version\n"
    "\n"
    "Exit status: 0 done; 1 a file failed, a password did not fit, or Ctrl-C\n"
    "stopped the run; 2 a usage or password error. Output files are written\n"
    "under a private name and put in place only when complete.\n";

static int Usage(const char *problem, const char *detail = 0) {
  fprintf(stderr, "kolvar: %s%s%s\nTry 'kolvar --help'.\n", problem, detail ? " " : "",
          detail ? detail : "");
  return EXIT_USAGE;
}

/* The arguments of a verb: options it knows and the positional rest. */
struct Arguments {
  const char *passwordFile = 0;
  bool recurse = false, keep = false, ascii = false;
  int dictionary = 4096;
  std::vector<const char *> extensions;
  std::vector<const char *> positional;
};

/* Options a verb takes; anything else is refused. An unknown option is
   named only up to an "=", so a secret typed as --password=... is not
   echoed back. */
enum { OPT_PASSWORD = 1, OPT_WALK = 2, OPT_KEEP = 4, OPT_STREAM = 8 };

static bool ParseArguments(int argc, char **argv, int first, unsigned allowed, Arguments *args,
                           int *status) {
  bool optionsOver = false;
  for (int i = first; i < argc; i++) {
    const char *a = argv[i];
    if (optionsOver || a[0] != '-' || strcmp(a, "-") == 0) {
      args->positional.push_back(a);
      continue;
    }
    if (strcmp(a, "--") == 0) {
      optionsOver = true;
      continue;
    }
    bool needsValue = strcmp(a, "--password-file") == 0 || strcmp(a, "--ext") == 0 ||
                      strcmp(a, "--dict") == 0;
    if (needsValue && i + 1 >= argc) {
      *status = Usage("missing value after", a);
      return false;
    }
    if ((allowed & OPT_PASSWORD) && strcmp(a, "--password-file") == 0) {
      args->passwordFile = argv[++i];
    } else if ((allowed & OPT_WALK) && strcmp(a, "--recurse") == 0) {
      args->recurse = true;
    } else if ((allowed & OPT_WALK) && strcmp(a, "--ext") == 0) {
      const char *ext = argv[++i];
      if (ext[0] == 0 || strlen(ext) > EXT_PATTERN_LENGTH) {
        *status = Usage("an --ext pattern has one to three characters:", ext);
        return false;
      }
      if (args->extensions.size() >= EXT_PATTERNS_MAX) {
        *status = Usage("at most six --ext patterns");
        return false;
      }
      args->extensions.push_back(ext);
    } else if ((allowed & OPT_KEEP) && strcmp(a, "--keep") == 0) {
      args->keep = true;
    } else if ((allowed & OPT_STREAM) && strcmp(a, "--ascii") == 0) {
      args->ascii = true;
    } else if ((allowed & OPT_STREAM) && strcmp(a, "--dict") == 0) {
      const char *value = argv[++i];
      int size = atoi(value);
      if (strcmp(value, "1024") != 0 && strcmp(value, "2048") != 0 &&
          strcmp(value, "4096") != 0) {
        *status = Usage("--dict takes 1024, 2048 or 4096, not", value);
        return false;
      }
      args->dictionary = size;
    } else if (strncmp(a, "--password", 10) == 0 && strcmp(a, "--password-file") != 0) {
      *status = Usage("passwords are not taken on the command line;",
                      "use --password-file FILE or KOLVAR_PASSWORD");
      return false;
    } else {
      std::string name(a, strcspn(a, "="));
      *status = Usage("unknown option", name.c_str());
      return false;
    }
  }
  return true;
}

/* ---- encrypt, decrypt */

static int FileRun(const char *verb, int argc, char **argv) {
  Arguments args;
  int status = EXIT_USAGE;
  unsigned allowed = OPT_PASSWORD | OPT_WALK | (strcmp(verb, "encrypt") == 0 ? OPT_KEEP : 0);
  if (!ParseArguments(argc, argv, 2, allowed, &args, &status)) return status;
  if (args.positional.empty()) return Usage(verb, "needs at least one PATH");
  fprintf(stderr,
          "kolvar: %s: not available in this build: the resource walker and the per-file "
          "steps are not part of it yet\n",
          verb);
  return EXIT_USAGE;
}

/* ---- message */

static bool HasBeginMarker(const std::string &text) {
  static const char marker[] = "-------  KOLVAR encrypted message  Version 1.2 begin message --------";
  return text.find(std::string(marker, 20)) != std::string::npos;
}

static int MessageVerb(int argc, char **argv) {
  if (argc < 3) return Usage("message needs encrypt or decrypt");
  const char *direction = argv[2];
  bool encrypt = strcmp(direction, "encrypt") == 0;
  if (!encrypt && strcmp(direction, "decrypt") != 0)
    return Usage("message takes encrypt or decrypt, not", direction);
  Arguments args;
  int status = EXIT_USAGE;
  if (!ParseArguments(argc, argv, 3, OPT_PASSWORD, &args, &status)) return status;
  if (args.positional.size() > 2) return Usage("message takes at most IN and OUT");
  const char *in = args.positional.size() > 0 ? args.positional[0] : 0;
  const char *out = args.positional.size() > 1 ? args.positional[1] : 0;

  std::string text;
  bool tooLong = false;
  size_t limit = encrypt ? MESSAGE_TEXT_MAX : MESSAGE_BUFFER_SIZE - 1;
  if (!ReadInput(in, limit, &text, &tooLong)) return EXIT_FAILED;
  if (tooLong) {
    /* The program would encrypt the first part and leave the rest in the
       clear behind the block; a script would not see that happen. */
    fprintf(stderr, "kolvar: message: the text is longer than %lu characters; nothing written\n",
            (unsigned long)limit);
    return EXIT_FAILED;
  }
  if (memchr(text.data(), 0, text.size())) {
    fprintf(stderr, "kolvar: message: the text holds a NUL byte (not a text; use encrypt for "
                    "files); nothing written\n");
    return EXIT_FAILED;
  }

  std::vector<char> result(MESSAGE_BUFFER_SIZE + MESSAGE_TEXT_MAX);
  uint16_t code;
  if (!encrypt && !HasBeginMarker(text)) {
    code = MESSAGE_NO_BLOCK;
    memcpy(result.data(), text.c_str(), text.size() + 1);
  } else {
    char password[KOLVAR_PASSWORD_MAX + 1];
    if (!GetPassword(args.passwordFile, encrypt, password)) return EXIT_USAGE;
    HWND report = OpenConsoleReport();
    progressWindow = report;
    code = encrypt ? EncryptMessageText(text.c_str(), 0, 0, password, result.data(), result.size())
                   : DecryptMessageText(text.c_str(), password, result.data(), result.size());
    progressWindow = 0;
    CloseConsoleReport(report);
    WipeSecret(password, sizeof password);
  }
  if (code != MESSAGE_OK && code != MESSAGE_NO_BLOCK) {
    char why[256];
    MessageErrorText(code, why, sizeof why);
    fprintf(stderr, "kolvar: message: %s\n", why);
    return EXIT_FAILED;
  }
  if (code == MESSAGE_NO_BLOCK)
    fprintf(stderr, "kolvar: message: no encrypted message in the text; written unchanged\n");

  PendingFile pending;
  if (!BeginOutput(out, &pending)) return EXIT_FAILED;
  fwrite(result.data(), 1, strlen(result.data()), pending.file);
  return CommitOutput(out, &pending) ? EXIT_DONE : EXIT_FAILED;
}

/* ---- stream */

struct StreamFiles {
  FILE *in, *out;
  bool readFailed, writeFailed;
};

static uint16_t StreamRead(uint8_t *buffer, uint16_t capacity, void *context) {
  StreamFiles *files = (StreamFiles *)context;
  /* Ending the input early would give a well-formed stream of part of the
     file; the output is thrown away below, so stop reading at once. */
  if (StopRequested()) return 0;
  size_t got = fread(buffer, 1, capacity, files->in);
  if (got < capacity && ferror(files->in)) files->readFailed = true;
  return (uint16_t)got;
}

static void StreamWrite(const uint8_t *buffer, uint16_t count, void *context) {
  StreamFiles *files = (StreamFiles *)context;
  if (count && fwrite(buffer, 1, count, files->out) != count) files->writeFailed = true;
}

static int StreamVerb(int argc, char **argv) {
  if (argc < 3) return Usage("stream needs compress or expand");
  bool expand = strcmp(argv[2], "expand") == 0;
  if (!expand && strcmp(argv[2], "compress") != 0)
    return Usage("stream takes compress or expand, not", argv[2]);
  Arguments args;
  int status = EXIT_USAGE;
  if (!ParseArguments(argc, argv, 3, expand ? 0 : OPT_STREAM, &args, &status)) return status;
  if (args.positional.size() != 2) return Usage("stream needs IN and OUT");
  const char *inName = args.positional[0];
  const char *outName = args.positional[1];

  StreamFiles files = {fopen(inName, "rb"), 0, false, false};
  if (files.in == 0) {
    fprintf(stderr, "kolvar: cannot open %s: %s\n", inName, strerror(errno));
    return EXIT_FAILED;
  }
  PendingFile pending;
  if (!BeginOutput(outName, &pending)) {
    fclose(files.in);
    return EXIT_FAILED;
  }
  files.out = pending.file;
  HWND report = OpenConsoleReport();
  void *work = calloc(1, expand ? UNPACK_WORK_AREA_SIZE : PACK_WORK_AREA_SIZE);
  uint16_t code = PACK_NO_MEMORY;
  if (work) {
    code = expand ? UNPACK_STREAM(StreamRead, StreamWrite, &files, work)
                  : PACK_STREAM(StreamRead, StreamWrite, args.ascii ? CMP_ASCII : CMP_BINARY,
                                (uint16_t)args.dictionary, &files, work);
  }
  free(work);
  CloseConsoleReport(report);
  fclose(files.in);
  if (StopRequested() || files.readFailed || code != PACK_OK) {
    DiscardPending(&pending);
    if (StopRequested()) {
      fprintf(stderr, "kolvar: stream: user break; %s not written\n", outName);
    } else if (files.readFailed) {
      fprintf(stderr, "kolvar: cannot read %s\n", inName);
    } else {
      char text[256];
      PACK_ERROR_TEXT((int16_t)code, text, (int16_t)sizeof text);
      fprintf(stderr, "kolvar: stream: %s\n", text);
    }
    return EXIT_FAILED;
  }
  if (files.writeFailed) {
    DiscardPending(&pending);
    fprintf(stderr, "kolvar: cannot write %s\n", outName);
    return EXIT_FAILED;
  }
  return CommitOutput(outName, &pending) ? EXIT_DONE : EXIT_FAILED;
}

/* ---- info */

static int InfoVerb(int argc, char **argv) {
  Arguments args;
  int status = EXIT_USAGE;
  if (!ParseArguments(argc, argv, 2, 0, &args, &status)) return status;
  if (args.positional.empty()) return Usage("info needs at least one FILE");
  int result = EXIT_DONE;
  for (const char *name : args.positional)
    if (PrintContainerInfo(name, stdout) != 0) result = EXIT_FAILED;
  return result;
}

int main(int argc, char **argv) {
  UseBinaryStandardStreams();
  ResetProgressGlobals();
  ResetRunState();
  if (argc < 2) return Usage("no verb given");
  const char *verb = argv[1];
  if (strcmp(verb, "--help") == 0 || strcmp(verb, "-h") == 0 || strcmp(verb, "help") == 0) {
    fputs(kHelp, stdout);
    return EXIT_DONE;
  }
  if (strcmp(verb, "--version") == 0) {
    printf("kolvar %s\n", KOLVAR_VERSION);
    return EXIT_DONE;
  }
  if (strcmp(verb, "encrypt") == 0 || strcmp(verb, "decrypt") == 0)
    return FileRun(verb, argc, argv);
  if (strcmp(verb, "message") == 0) return MessageVerb(argc, argv);
  if (strcmp(verb, "stream") == 0) return StreamVerb(argc, argv);
  if (strcmp(verb, "info") == 0) return InfoVerb(argc, argv);
  if (strncmp(verb, "--password", 10) == 0)
    return Usage("passwords are not taken on the command line;",
                 "use --password-file FILE or KOLVAR_PASSWORD");
  std::string name(verb, strcspn(verb, "="));
  return Usage("unknown verb", name.c_str());
}
