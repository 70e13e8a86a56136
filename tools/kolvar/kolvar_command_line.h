/* kolvar_command_line.h -- the verbs, their options and their help, read from the command line */
#ifndef KOLV_TOOLS_KOLVAR_KOLVAR_COMMAND_LINE_H
#define KOLV_TOOLS_KOLVAR_KOLVAR_COMMAND_LINE_H

#include <string>
#include <vector>

#define KOLVAR_VERSION "1.2"

/* Exit status: every file done or already in its target form; a file
   failed, was skipped for a bad password, or the run was stopped; the
   command line or the password was refused. */
#define EXIT_DONE 0
#define EXIT_FAILED 1
#define EXIT_USAGE 2

/* The most files --jobs takes at once, and the most its default gives. */
#define KOLVAR_JOBS_MOST 256

enum KolvarVerb {
  VERB_ENCRYPT,
  VERB_DECRYPT,
  VERB_VERIFY,
  VERB_MESSAGE_ENCRYPT,
  VERB_MESSAGE_DECRYPT,
  VERB_INFO,
  VERB_STREAM_COMPRESS,
  VERB_STREAM_EXPAND,
  VERB_DB_LIST,
  VERB_DB_ADD,
  VERB_DB_REMOVE,
  VERB_DB_PASSWD
};

/* An option's or operand's text, and whether it was given at all: an
   empty text may be given, and means a file named "" rather than none. */
struct GivenText {
  std::string text;
  bool given = false;
};

/* The text of a GivenText, or null when it was not given. */
const char *GivenOrNull(const GivenText &value);

/* What the command line asked for. Only the fields of the verb's own
   options and operands are set; the others keep these values. */
struct Command {
  int verb = VERB_INFO;
  std::string verbName; /* "message encrypt", for error lines */
  /* Secrets come from files named here, never from the command line. */
  GivenText passwordFile, dbPasswordFile, newDbPasswordFile, messagePasswordFile;
  GivenText database; /* --db */
  bool recurse = false, keep = false, ascii = false, fromHeader = false;
  bool toStdout = false; /* --stdout of encrypt and decrypt */
  bool check = false;    /* --check of info: ask for the password if no other source has it */
  /* --quiet: failures only, on stderr; --verbose: more than the default. */
  bool quiet = false, verbose = false;
  GivenText name; /* --name of encrypt --stdout: the stored name for standard input */
  int dictionary = 4096;
  int jobs = 0; /* --jobs of encrypt and decrypt; 0: the processors the process may use */
  std::vector<std::string> extensions;
  std::vector<std::string> paths; /* PATH... of encrypt, decrypt, verify; FILE... of info */
  GivenText in, out;              /* IN and OUT of message and stream */
  GivenText to;                   /* --to ADDRESS */
  std::string address;            /* ADDRESS of db add and db remove */
  GivenText remark;
};

/* The result of ParseCommandLine when the verb is to be run. */
#define COMMAND_RUN (-1)

/* Reads argv into *command. Returns COMMAND_RUN, or the exit status when
   nothing more is to be done: EXIT_DONE after printing help or the
   version on stdout, EXIT_USAGE after printing what was refused (naming
   the option) on stderr. An option that would carry a secret
   ("--password=...") is refused without showing its value. */
int ParseCommandLine(int argc, char **argv, Command *command);

/* Prints "kolvar: PROBLEM DETAIL" and where to find the verb's help on
   stderr; returns EXIT_USAGE. detail may be null. */
int UsageError(const Command *command, const char *problem, const char *detail = 0);

#endif
