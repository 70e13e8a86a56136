/* kolvar.cpp -- the command line: containers, message texts and the raw coder from scripts */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cipher/progress.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "operations/file_steps.h"
#include "operations/message_text.h"
#include "operations/resource_walker.h"
#include "operations/run_state.h"
#include "platform/file_system.h"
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
    "      character replaced by \"-\" (report.doc gives report.do-), and delete\n"
    "      the plain file once its container is complete (--keep: keep it).\n"
    "      A file that already is a container is left alone.\n"
    "  kolvar decrypt [--recurse] [--ext EXT]... PATH...\n"
    "      decrypt containers back (the last character of the name comes from\n"
    "      the stored name) and delete each container once its file is\n"
    "      complete. Plain files, and containers under another password, are\n"
    "      left alone.\n"
    "      Each PATH is a file, or a folder whose files are all taken\n"
    "      (--recurse: its subfolders too; names beginning with \".\", links\n"
    "      and special files are passed over). PATHs are taken in the order\n"
    "      given. --ext takes only folder files whose extension matches: at\n"
    "      most six patterns of up to three characters, \"?\" for any\n"
    "      character, case ignored; \"*\" as the first pattern takes every\n"
    "      file, \"???\" every file too, names without an extension included.\n"
    "      Standard output gets the report: the settings, one line per file,\n"
    "      per folder the files done, skipped and met, and the totals.\n"
    "      Ctrl-C stops the file in progress (its partial output is removed,\n"
    "      the file stays as it was) and starts no other; the totals are\n"
    "      printed. Outputs are written as .kolvar-partial-PID-N.tmp beside\n"
    "      their files, flushed, and renamed into place only when complete;\n"
    "      nothing is ever replaced, and a later run removes such leftovers.\n"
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
    "Exit status: 0 every file done or already in its target form (or left\n"
    "out by --ext); 1 a file failed, a container did not open with the\n"
    "password, or Ctrl-C stopped the run; 2 a usage or password error.\n"
    "Output files are written under a private name and put in place only\n"
    "when complete.\n"
    "\n"
    "Containers hide content: key = the password's first 16 characters (DES: 8),\n"
    "unsalted, unstretched; the check covers 1 byte in 8; names, sizes are clear.\n";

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

/* The report's first line, as the program's report window writes it, so
   that a report from a script reads like one from the desktop. */
static const char kReportVersionLine[] = "KOLVAR Desktop version 1.2 - Report list";

/* What the file run needs to know about its files beyond the counters. */
static struct {
  bool decrypting;
  bool failed;         /* a file failed, was left alone or did not open with the password */
  bool stopped;        /* Stop seen: no further file is started */
} fileRun;

/* What may end a folder's name as given: a separator, or on Windows the
   colon of a drive ("C:"). */
static bool IsStepSeparator(char c) {
#ifdef _WIN32
  if (c == ':') return true;
#endif
  return IsPathSeparator(c);
}

static bool IsDirectory(const char *path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
  /* Followed: a link the user names is meant as what it points to; the
     walk itself never follows one. */
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

/* One step; its outcome says whether the run failed. A file already in
   its target form is not a failure. */
static void RunStep(HWND report, char *path) {
  LRESULT outcome =
      fileRun.decrypting ? DecryptOneFile(report, path) : EncryptOneFile(report, path);
  if (outcome != STEP_DONE && outcome != STEP_SKIPPED) fileRun.failed = true;
  if (outcome == STEP_STOPPED) fileRun.stopped = true;
}

static LRESULT CALLBACK FileRunProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ENCRYPT_FILE || message == WM_DECRYPT_FILE) {
    HWND report = (HWND)wParam;
    /* Ctrl-C between two files: the walk ends at its next entry, and this
       file is not begun. */
    if (StopRequested() || fileRun.stopped) {
      stopFlag = 1;
      walkAbort = 1;
      fileRun.stopped = true;
      return 0;
    }
    RunStep(report, (char *)lParam);
    if (StopRequested() || fileRun.stopped) {
      stopFlag = 1;
      walkAbort = 1;
      fileRun.stopped = true;
    }
    return 0;
  }
#ifdef _WIN32
  return DefWindowProcA(window, message, wParam, lParam);
#else
  (void)window;
  return 0;
#endif
}

static int FileRun(const char *verb, int argc, char **argv) {
  Arguments args;
  int status = EXIT_USAGE;
  bool decrypting = strcmp(verb, "decrypt") == 0;
  unsigned allowed = OPT_PASSWORD | OPT_WALK | (decrypting ? 0 : OPT_KEEP);
  if (!ParseArguments(argc, argv, 2, allowed, &args, &status)) return status;
  if (args.positional.empty()) return Usage(verb, "needs at least one PATH");
  for (size_t i = 0; i < args.extensions.size(); i++) {
    /* The walker gives "*" its meaning in the first slot only. */
    const char *star = strchr(args.extensions[i], '*');
    if (star && (i != 0 || star != args.extensions[i]))
      return Usage("\"*\" stands only at the start of the first --ext pattern, not in",
                   args.extensions[i]);
  }
  for (const char *path : args.positional) {
    /* A "*" would make the text a folder resource cut at that point. */
    if (strchr(path, '*')) return Usage("a PATH names a file or a folder, without \"*\":", path);
    if (path[0] == 0) return Usage("an empty PATH");
  }

  char password[KOLVAR_PASSWORD_MAX + 1];
  if (!GetPassword(args.passwordFile, !decrypting, password)) return EXIT_USAGE;

  ResetWalkSettings();
  recurseSubdirs = args.recurse ? 1 : 0;
  extFilterOn = args.extensions.empty() ? 0 : 1;
  for (size_t i = 0; i < args.extensions.size(); i++) {
    /* Upper case, as the settings dialog takes them; the walker compares
       without case either way, and the report shows them as the program
       would. */
    for (size_t c = 0; c < EXT_PATTERN_LENGTH && args.extensions[i][c]; c++) {
      char ch = args.extensions[i][c];
      extPatterns[i][c] = ch >= 'a' && ch <= 'z' ? (char)(ch - 'a' + 'A') : ch;
    }
  }
  runDeletesInput = args.keep ? 0 : 1;
  memset(runPassword, 0, sizeof runPassword);
  memcpy(runPassword, password, strlen(password));
  WipeSecret(password, sizeof password);
  fileRun.decrypting = decrypting;

  AllocWorkBuffer(decrypting ? UNPACK_WORK_AREA_SIZE : PACK_WORK_AREA_SIZE);
  HWND report = OpenConsoleRunReport(FileRunProc);
  if (report == 0) {
    fprintf(stderr, "kolvar: %s: the report window could not be made; nothing done\n", verb);
    FreeWorkBuffer();
    WipeSecret(runPassword, sizeof runPassword);
    return EXIT_FAILED;
  }
  progressWindow = report;
  compressionProgressWindow = report;

  ReportLine(report, kReportVersionLine);
  ReportLine(report, "");
  ReportRunSettings(report);
  runTotals = RunCounters{0, 0, 0, 0};
  /* In the order given, as a script means them; the program's resource
     list is a sorted list box, which is why it goes from its last entry. */
  for (const char *path : args.positional) {
    if (StopRequested() || fileRun.stopped) {
      fileRun.stopped = true;
      break;
    }
    std::string resource = path;
    bool folder = IsDirectory(path);
    if (folder) {
      if (!IsStepSeparator(resource[resource.size() - 1])) resource += WALK_SEPARATOR;
      resource += "*.*";
    }
    RunResource(report, resource.c_str(), decrypting);
  }
  ReportRunTotals(report, decrypting);
  /* Files the walker could not hand to a step, and folders it could not
     list, have their lines; the steps' own failures are counted too. */
  if (runTotals.filesFailed > 0) fileRun.failed = true;

  progressWindow = 0;
  compressionProgressWindow = 0;
  CloseConsoleRunReport(report);
  FreeWorkBuffer();
  WipeSecret(runPassword, sizeof runPassword);
  if (fflush(stdout) != 0 || ferror(stdout))
    fprintf(stderr, "kolvar: %s: the report could not be written in full\n", verb);
  if (StopRequested()) fileRun.stopped = true;
  if (fileRun.stopped) fprintf(stderr, "kolvar: %s: stopped\n", verb);
  return fileRun.failed || fileRun.stopped ? EXIT_FAILED : EXIT_DONE;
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
