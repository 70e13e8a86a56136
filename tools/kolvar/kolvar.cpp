/* kolvar.cpp -- the command line: containers, message texts and the raw coder from scripts */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "cipher/progress.h"
#include "compression/compression_adapter.h"
#include "compression/pack_stream.h"
#include "operations/file_run.h"
#include "operations/file_steps.h"
#include "operations/message_text.h"
#include "operations/resource_walker.h"
#include "operations/run_state.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path_kind.h"
#include "platform/processors.h"
#include "tools/kolvar/kolvar_command_line.h"
#include "tools/kolvar/kolvar_console.h"
#include "tools/kolvar/kolvar_db.h"
#include "tools/kolvar/kolvar_files.h"
#include "tools/kolvar/kolvar_info.h"
#include "tools/kolvar/kolvar_password.h"
#include "tools/kolvar/kolvar_stdout.h"

/* ---- encrypt, decrypt */

/* What may end a folder's name as given: a separator, or the colon of a
   drive ("C:") where the system has drives. */
static bool IsStepSeparator(char c) {
  return IsDriveSeparator(c) || IsPathSeparator(c);
}

/* Followed: a link the user names is meant as what it points to; the walk
   itself never follows one. */
static bool IsDirectory(const char *path) {
  return SystemIsFolderFollowingLinks(path);
}

/* A verify or decrypt --stdout run: the plain bytes go to standard output,
   or nowhere. */
static bool WriteToStandardOutput(const uint8_t *bytes, uint32_t count, void *) {
  return fwrite(bytes, 1, count, stdout) == count && fflush(stdout) == 0;
}

static const DecryptSink kStandardOutputSink = {
    WriteToStandardOutput, nullptr, " decrypted to standard output",
    " not written in full: standard output did not take it"};
static const DecryptSink kVerifySink = {nullptr, nullptr, " intact", ""};

/* With --stdout the stream must not go on after a container that did not
   go out whole: the next one's bytes would pass for this one's. */
static bool stdoutStepFailed = false;
static bool toStandardOutput = false;

static void StepCounted(LRESULT step, void *) {
  /* A file that is no container, given to --stdout, is a failure. */
  NoteStepOutcome(toStandardOutput && step == STEP_SKIPPED ? STEP_FAILED : step);
  if (toStandardOutput && step != STEP_DONE) stdoutStepFailed = true;
}

static bool StopOrStreamBroken(void) {
  return StopRequested() || stdoutStepFailed;
}

static LRESULT CALLBACK FileRunProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ENCRYPT_FILE || message == WM_DECRYPT_FILE)
    return RunFileStep((HWND)wParam, message, (char *)lParam);
  return SystemDefaultWindowProc(window, message, wParam, lParam);
}

/* The report on stdout, with the heading the report window writes. */
static HWND OpenFileRunReport(void *) {
  HWND report = OpenConsoleRunReport(FileRunProc);
  if (report == 0) return 0;
  ReportLineOfKind(report, REPORT_VERSION_LINE, REPORT_LINE_RUN);
  ReportLineOfKind(report, "", REPORT_LINE_RUN);
  return report;
}

static HWND OpenWorkerReport(void *) {
  return OpenConsoleWorkerReport();
}

/* What --jobs means when it is not given. */
static int ProcessorCount(void) {
  /* The processors this process may use, not those of the machine: under
     an affinity or a CPU quota more workers would only take turns. */
  int count = SystemProcessorsAllowed();
  return count < KOLVAR_JOBS_MOST ? count : KOLVAR_JOBS_MOST;
}

/* The files a run of kolvar's must not take: what it reads its password
   from, the database the command names, and a file its report or its
   complaints are written to. */
static std::vector<RunOwnFile> OwnFiles(const Command *command) {
  std::vector<RunOwnFile> own;
  SystemFileIdentity identity;
  if (command->passwordFile.given &&
      SystemIdentifyPath(command->passwordFile.text.c_str(), &identity) == 0)
    own.push_back(RunOwnFile{identity, "it is the password file of this run"});
  if (SystemIdentifyPath(DatabasePath(command), &identity) == 0)
    own.push_back(RunOwnFile{identity, "it is the password database"});
  if (SystemIdentifyStandardStream(1, &identity) == 0)
    own.push_back(RunOwnFile{identity, command->toStdout
                                           ? "the output of this run is written to it"
                                           : "the report of this run is written to it"});
  if (SystemIdentifyStandardStream(2, &identity) == 0)
    own.push_back(RunOwnFile{identity, "the errors of this run are written to it"});
  return own;
}

/* encrypt --stdout: one file, or standard input, into a container on
   standard output. Not a file run: nothing is walked, written or deleted,
   and standard input cannot be read twice, as a run's step reads its
   file (the mode's sample, then the stream). */
static int EncryptToStdout(const Command *command) {
  if (command->paths.size() != 1)
    return UsageError(command, "encrypt --stdout takes one FILE, or \"-\" for standard input");
  const std::string &path = command->paths[0];
  bool fromStdin = path == "-";
  if (!fromStdin && IsDirectory(path.c_str()))
    return UsageError(command, "encrypt --stdout takes a file, not a folder:", path.c_str());
  if (command->name.given && command->name.text.empty())
    return UsageError(command, "--name gives a stored name of one character or more");
  if (command->recurse || !command->extensions.empty() || command->keep || command->jobs != 0)
    return UsageError(command, "--stdout takes no --recurse, --ext, --keep or --jobs");
  /* A password file that is standard input would take the data's place. */
  SystemFileIdentity in, passwordFile;
  if (fromStdin && command->passwordFile.given && SystemIdentifyStandardStream(0, &in) == 0 &&
      SystemIdentifyPath(command->passwordFile.text.c_str(), &passwordFile) == 0 &&
      SystemSameFile(&in, &passwordFile))
    return UsageError(command, "the password file cannot be standard input, which is the data");

  std::string stored = command->name.given ? command->name.text : fromStdin ? "stdin" : path;
  if (stored.size() > CONTAINER_NAME_MAX)
    stored = stored.substr(stored.size() - CONTAINER_NAME_MAX);
  FILE *input = fromStdin ? stdin : fopen(path.c_str(), "rb");
  if (input == 0) {
    fprintf(stderr, "kolvar: encrypt: cannot open %s: %s\n", path.c_str(), strerror(errno));
    return EXIT_FAILED;
  }
  char password[KOLVAR_PASSWORD_MAX + 1];
  if (!GetSecret(&filePassword, GivenOrNull(command->passwordFile), true, password)) {
    if (!fromStdin) fclose(input);
    return EXIT_USAGE;
  }
  char keyed[RUN_PASSWORD_SIZE];
  memset(keyed, 0, sizeof keyed);
  memcpy(keyed, password, strnlen(password, RUN_PASSWORD_MAX));
  WipeSecret(password, sizeof password);
  SystemIgnoreBrokenPipe();
  HWND report = OpenConsoleReport();
  int result = EncryptToStandardOutput(input, fromStdin ? "standard input" : path.c_str(),
                                       stored.c_str(), keyed, StopRequested);
  CloseConsoleReport(report);
  WipeSecret(keyed, sizeof keyed);
  if (!fromStdin) fclose(input);
  return result == 0 ? EXIT_DONE : EXIT_FAILED;
}

/* The counts of a run in one line, as verify prints them and --verbose
   adds them. */
static void PrintRunSummary(const Command *command, const FileRunOutcome &outcome, FILE *stream) {
  unsigned long badPasswords = (unsigned long)outcome.badPasswords;
  unsigned long passedOver = (unsigned long)outcome.totals.filesSkipped - badPasswords;
  if (command->verb == VERB_VERIFY)
    fprintf(stream,
            "verify: %lu intact, %lu failed, %lu not opened under this password, %lu passed over\n",
            (unsigned long)outcome.totals.filesDone, (unsigned long)outcome.totals.filesFailed,
            badPasswords, passedOver);
  else
    fprintf(stream,
            "%s: %lu done, %lu failed, %lu not opened under this password, %lu passed over\n",
            command->verbName.c_str(), (unsigned long)outcome.totals.filesDone,
            (unsigned long)outcome.totals.filesFailed, badPasswords, passedOver);
  fflush(stream);
}

static int FileRun(const Command *command) {
  const char *verb = command->verbName.c_str();
  if (command->verb == VERB_ENCRYPT && command->toStdout) return EncryptToStdout(command);
  if (command->name.given) return UsageError(command, "--name goes with encrypt --stdout");
  bool verifying = command->verb == VERB_VERIFY;
  bool decrypting = command->verb == VERB_DECRYPT || verifying;
  const std::vector<std::string> &extensions = command->extensions;
  if (extensions.size() > EXT_PATTERN_SLOTS)
    return UsageError(command, "at most six --ext patterns");
  for (size_t i = 0; i < extensions.size(); i++) {
    /* The walker gives "*" its meaning in the first slot only. */
    size_t star = extensions[i].find('*');
    if (star != std::string::npos && (i != 0 || star != 0))
      return UsageError(command,
                        "\"*\" stands only at the start of the first --ext pattern, not in",
                        extensions[i].c_str());
  }
  for (const std::string &path : command->paths) {
    /* A "*" would make the text a folder resource cut at that point. */
    if (path.find('*') != std::string::npos)
      return UsageError(command, "a PATH names a file or a folder, without \"*\":", path.c_str());
    if (path.empty()) return UsageError(command, "an empty PATH");
    /* One stream of the containers, in order: a folder's order is the
       file system's. */
    if (command->toStdout && IsDirectory(path.c_str()))
      return UsageError(command, "decrypt --stdout takes containers, not a folder:", path.c_str());
  }

  char password[KOLVAR_PASSWORD_MAX + 1];
  if (!GetSecret(&filePassword, GivenOrNull(command->passwordFile), !decrypting, password))
    return EXIT_USAGE;

  ResetWalkSettings();
  recurseSubdirs = command->recurse ? 1 : 0;
  extFilterOn = extensions.empty() ? 0 : 1;
  for (size_t i = 0; i < extensions.size(); i++) {
    /* Upper case, as the settings dialog takes them; the walker compares
       without case either way, and the report shows them as the program
       would. */
    for (size_t c = 0; c < EXT_PATTERN_SIZE - 1 && c < extensions[i].size(); c++) {
      char ch = extensions[i][c];
      extPatterns[i][c] = ch >= 'a' && ch <= 'z' ? (char)(ch - 'a' + 'A') : ch;
    }
  }
  runDeletesInput = command->keep ? 0 : 1;
  toStandardOutput = command->toStdout;
  runDecryptSink = verifying ? &kVerifySink : command->toStdout ? &kStandardOutputSink : nullptr;
  runChangesDisk = runDecryptSink != nullptr ? 0 : 1;
  /* Where the report goes, and which of its lines: verify prints its
     failures and the summary, --stdout keeps standard output for the
     data, --quiet prints only failures, on stderr. */
  bool failuresOnly = command->quiet || ((verifying || command->toStdout) && !command->verbose);
  FILE *reportStream = command->quiet || command->toStdout ? stderr : stdout;
  SetConsoleReportLines(failuresOnly, reportStream, !command->quiet);
  memset(runPassword, 0, sizeof runPassword);
  memcpy(runPassword, password, strnlen(password, RUN_PASSWORD_MAX));
  WipeSecret(password, sizeof password);

  /* In the order given, as a script means them; the program's resource
     list is a sorted list box, which is why it goes from its last entry. */
  std::vector<std::string> resources;
  for (const std::string &path : command->paths) {
    std::string resource = path;
    if (IsDirectory(path.c_str())) {
      if (!IsStepSeparator(resource[resource.size() - 1])) resource += WALK_SEPARATOR;
      resource += "*.*";
    }
    resources.push_back(resource);
  }
  std::vector<const char *> texts;
  for (const std::string &resource : resources) texts.push_back(resource.c_str());

  std::vector<RunOwnFile> own = OwnFiles(command);
  int jobs = command->jobs > 0 ? command->jobs : ProcessorCount();
  /* The containers go out one after the other. */
  if (command->toStdout) jobs = 1;
  // clang-format off
  FileRunRequest request = {decrypting,    texts.data(), texts.size(),    OpenFileRunReport,
                            nullptr,       StopOrStreamBroken, nullptr,   jobs,
                            OpenWorkerReport, CloseConsoleRunReport, own.data(),
                            own.size(),    StepCounted,  verifying};
  // clang-format on
  FileRunOutcome outcome = RunFiles(&request);
  if (outcome.refusal != RUN_BEGUN) {
    fprintf(stderr, "kolvar: %s: %s\n", verb, FileRunRefusalText(outcome.refusal));
    return EXIT_FAILED;
  }
  CloseConsoleRunReport(outcome.report);
  runDecryptSink = nullptr;
  runChangesDisk = 1;
  if (!command->quiet && (verifying || command->verbose))
    PrintRunSummary(command, outcome, reportStream);
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "kolvar: %s: %s\n", verb,
            command->toStdout ? "standard output did not take every byte"
                              : "the report could not be written in full");
    if (command->toStdout) return EXIT_FAILED;
  }
  if (command->toStdout && stdoutStepFailed) {
    fprintf(stderr,
            "kolvar: %s: not every container went to standard output whole; what went out "
            "before the failure had passed its checks, and the containers after it were "
            "not read\n",
            verb);
    return EXIT_FAILED;
  }
  bool stopped = outcome.stopped || StopRequested();
  if (stopped) fprintf(stderr, "kolvar: %s: stopped\n", verb);
  return outcome.failed || stopped ? EXIT_FAILED : EXIT_DONE;
}

/* ---- message */

static bool HasBeginMarker(const std::string &text) {
  static const char marker[] =
      "-------  KOLVAR encrypted message  Version 1.2 begin message --------";
  return text.find(std::string(marker, 20)) != std::string::npos;
}

/* The rest of the text's first line that begins with "From:", as the
   operation dialog takes the sender; false when no line does. */
static bool SenderOf(const std::string &text, std::string *sender) {
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, 5, "From:") == 0) {
      *sender = text.substr(start + 5, end - start - 5);
      if (!sender->empty() && sender->back() == '\r') sender->pop_back();
      return true;
    }
    start = end + 1;
  }
  return false;
}

/* The password of a message: stored for its correspondent, or given. */
static bool MessagePassword(const Command *command, const std::string &text, bool confirm,
                            char password[KOLVAR_PASSWORD_MAX + 1]) {
  if (command->to.given) return LookupMessagePassword(command, command->to.text.c_str(), password);
  if (command->fromHeader) {
    std::string sender;
    if (SenderOf(text, &sender)) return LookupMessagePassword(command, sender.c_str(), password);
    fprintf(stderr, "kolvar: %s: no line of the text begins with \"From:\"\n",
            command->verbName.c_str());
    password[0] = '\0';
    return false;
  }
  return GetSecret(&filePassword, GivenOrNull(command->passwordFile), confirm, password);
}

static int MessageVerb(const Command *command) {
  bool encrypt = command->verb == VERB_MESSAGE_ENCRYPT;
  const char *in = GivenOrNull(command->in);
  const char *out = GivenOrNull(command->out);

  std::string text;
  bool tooLong = false;
  /* A mail text to decrypt may be longer than any block: the program
     leaves the rest of an overlong text behind the block it writes. */
  size_t limit = encrypt ? MESSAGE_TEXT_MAX : MESSAGE_MAIL_TEXT_MAX;
  if (!ReadInput(in, limit, &text, &tooLong)) return EXIT_FAILED;
  if (tooLong) {
    /* The program would encrypt the first part and leave the rest in the
       clear behind the block; a script would not see that happen. */
    fprintf(stderr, "kolvar: message: the text is longer than %lu characters; nothing written\n",
            (unsigned long)limit);
    return EXIT_FAILED;
  }
  if (memchr(text.data(), 0, text.size())) {
    fprintf(stderr,
            "kolvar: message: the text holds a NUL byte (not a text; use encrypt for "
            "files); nothing written\n");
    return EXIT_FAILED;
  }

  std::vector<char> result(encrypt ? MESSAGE_BUFFER_SIZE + MESSAGE_TEXT_MAX
                                   : DecryptedTextCapacity(text.size()));
  uint16_t code;
  if (!encrypt && !HasBeginMarker(text)) {
    code = MESSAGE_NO_BLOCK;
    memcpy(result.data(), text.c_str(), text.size() + 1);
  } else {
    char password[KOLVAR_PASSWORD_MAX + 1];
    if (!MessagePassword(command, text, encrypt, password)) return EXIT_USAGE;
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
  WritePending(&pending, result.data(), strlen(result.data()));
  return CommitOutput(out, &pending) ? EXIT_DONE : EXIT_FAILED;
}

/* ---- stream */

struct StreamFiles {
  FILE *in;
  PendingFile *out;
  bool readFailed;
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
  WritePending(files->out, buffer, count);
}

static int StreamVerb(const Command *command) {
  bool expand = command->verb == VERB_STREAM_EXPAND;
  const char *inName = command->in.text.c_str();
  const char *outName = command->out.text.c_str();

  StreamFiles files = {fopen(inName, "rb"), nullptr, false};
  if (files.in == 0) {
    fprintf(stderr, "kolvar: cannot open %s: %s\n", inName, strerror(errno));
    return EXIT_FAILED;
  }
  PendingFile pending;
  if (!BeginOutput(outName, &pending)) {
    fclose(files.in);
    return EXIT_FAILED;
  }
  files.out = &pending;
  HWND report = OpenConsoleReport();
  void *work = calloc(1, expand ? UNPACK_WORK_AREA_SIZE : PACK_WORK_AREA_SIZE);
  uint16_t code = PACK_NO_MEMORY;
  if (work) {
    code = expand ? UNPACK_STREAM(StreamRead, StreamWrite, &files, work)
                  : PACK_STREAM(StreamRead, StreamWrite, command->ascii ? CMP_ASCII : CMP_BINARY,
                                (uint16_t)command->dictionary, &files, work);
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
  return CommitOutput(outName, &pending) ? EXIT_DONE : EXIT_FAILED;
}

/* ---- info */

static int InfoVerb(const Command *command) {
  /* The contents are looked at when a password is at hand, or asked for. */
  char keyed[RUN_PASSWORD_SIZE];
  memset(keyed, 0, sizeof keyed);
  const char *variable = getenv(filePassword.variable);
  bool checking =
      command->check || command->passwordFile.given || (variable != 0 && variable[0] != '\0');
  if (checking) {
    char password[KOLVAR_PASSWORD_MAX + 1];
    if (!GetSecret(&filePassword, GivenOrNull(command->passwordFile), false, password))
      return EXIT_USAGE;
    memcpy(keyed, password, strnlen(password, RUN_PASSWORD_MAX));
    WipeSecret(password, sizeof password);
    if (!AllocWorkBuffer(EXPAND_WORK_AREA_SIZE)) {
      fputs("kolvar: info: no memory for the coder's work area\n", stderr);
      return EXIT_FAILED;
    }
  }
  /* The bar of a long check, and Ctrl-C as Stop; none with --quiet. */
  SetConsoleReportLines(false, stdout, !command->quiet);
  HWND report = checking ? OpenConsoleReport() : 0;
  compressionProgressWindow = report;
  int result = EXIT_DONE;
  for (const std::string &name : command->paths) {
    std::string text;
    int failed =
        DescribeContainer(name.c_str(), checking ? keyed : nullptr, command->verbose, &text);
    if (failed) result = EXIT_FAILED;
    ClearProgressLine();
    /* --quiet: a failing file's lines alone, on stderr. */
    if (!command->quiet)
      fputs(text.c_str(), stdout);
    else if (failed)
      fputs(text.c_str(), stderr);
  }
  compressionProgressWindow = 0;
  if (report) CloseConsoleReport(report);
  if (checking) FreeWorkBuffer();
  WipeSecret(keyed, sizeof keyed);
  return result;
}

int main(int argc, char **argv) {
  UseBinaryStandardStreams();
  ResetProgressGlobals();
  ResetRunState();
  Command command;
  int status = ParseCommandLine(argc, argv, &command);
  if (status != COMMAND_RUN) return status;
  switch (command.verb) {
    case VERB_ENCRYPT:
    case VERB_DECRYPT:
    case VERB_VERIFY:
      return FileRun(&command);
    case VERB_MESSAGE_ENCRYPT:
    case VERB_MESSAGE_DECRYPT:
      return MessageVerb(&command);
    case VERB_STREAM_COMPRESS:
    case VERB_STREAM_EXPAND:
      return StreamVerb(&command);
    case VERB_INFO:
      return InfoVerb(&command);
    default:
      return DatabaseVerb(&command);
  }
}
