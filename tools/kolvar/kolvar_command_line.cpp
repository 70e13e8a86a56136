/* kolvar_command_line.cpp -- the verbs, their options and their help, read from the command line */
#include "tools/kolvar/kolvar_command_line.h"

#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>

#include "tools/kolvar/kolvar_password.h"

/* ---- Help

   The overall help and each verb's own help are made from one set of
   texts, so that they cannot tell different stories. */

struct VerbHelp {
  const char *path;     /* "message encrypt" */
  const char *synopsis; /* what follows "kolvar " in the overall help */
  const char *summary;  /* one line, for the list of its group's verbs */
  // DescribeVerb glues the section's note straight onto this text, so a text that isn't empty must
  // end in a newline. It may be empty, as for the stream verbs, whose shared note then says it
  // all.
  const char *text;     /* what it does, lines of at most 68 characters */
};

// One block of the overall help. OverallHelp prints the heading, then each verb's synopsis and
// text, then the note once, while DescribeVerb repeats the note in the help of single verbs.
struct HelpSection {
  const char *heading; /* "Message texts:" */
  const VerbHelp *verbs;
  size_t count;
  const char *note; /* what holds for every verb of the section */
};

static const VerbHelp kFileVerbs[] = {
    {"encrypt",
     "encrypt [--recurse] [--ext EXT]... [--keep] [--jobs N] [--quiet|--verbose]\n"
     "         PATH...\n"
     "  kolvar encrypt --stdout [--name NAME] FILE|-",
     "encrypt files into containers beside them",
     "encrypt each file into a container beside it, named with its last\n"
     "character replaced by \"-\" (report.doc gives report.do-), and delete\n"
     "the plain file once its container is complete (--keep: keep it).\n"
     "A file that already is a container is left alone.\n"
     "--stdout writes the container of one FILE (\"-\": standard input) to\n"
     "standard output and leaves FILE as it is; it stores FILE as the\n"
     "name, or --name NAME (for standard input the default is \"stdin\";\n"
     "decryption takes the last character of the stored name).\n"},
    {"decrypt",
     "decrypt [--recurse] [--ext EXT]... [--jobs N] [--stdout]\n"
     "         [--quiet|--verbose] PATH...",
     "decrypt containers back",
     "decrypt containers back (the last character of the name comes from\n"
     "the stored name) and delete each container once its file is\n"
     "complete. Plain files, and containers under another password, are\n"
     "left alone.\n"
     "--stdout writes the plain bytes to standard output instead, and no\n"
     "file: the containers stay as they are. Several containers (files,\n"
     "not folders) are written one after the other, in the order given,\n"
     "as one stream. A chunk's bytes are written only once it passed its\n"
     "check; a container that fails (a later chunk, a closed pipe, a file\n"
     "that is not a container) ends the run with its line on stderr and\n"
     "exit status 1, and the containers after it are not read.\n"},
    {"verify", "verify [--recurse] [--ext EXT]... [--jobs N] [--quiet|--verbose] PATH...",
     "check containers without changing anything",
     "decrypt and expand containers to nowhere: nothing on disk changes\n"
     "(files are opened read-only). One line per container that fails,\n"
     "then the summary: intact, failed, not opened under this password,\n"
     "passed over (not containers). A container whose first chunk fails\n"
     "its check did not open under this password (the format cannot tell\n"
     "that from damage there); one whose later chunk or stream fails is\n"
     "damaged. Exit status 0 when all are intact, 1 otherwise.\n"
     "--verbose also prints the run's report, intact containers included.\n"},
};

/* A number as the text of a literal. */
#define TEXT_OF(number) TEXT_OF_DIGITS(number)
#define TEXT_OF_DIGITS(number) #number

static const char kFileNote[] =
    "Each PATH is a file, or a folder whose files are all taken\n"
    "(--recurse: its subfolders too; names beginning with \".\", links\n"
    "and special files are passed over). PATHs are taken in the order\n"
    "given. --ext takes only folder files whose extension matches: at\n"
    "most six patterns of up to three characters, \"?\" for any\n"
    "character, case ignored; \"*\" as the first pattern takes every\n"
    "file, \"???\" every file too, names without an extension included.\n"
    "Standard output gets the report: the settings, one line per file,\n"
    "per folder the files done, skipped and met, and the totals\n"
    "(with --stdout it goes to stderr, and only its failures unless\n"
    "--verbose). --quiet prints only the lines of failures, on stderr;\n"
    "--verbose adds a summary line of the counts.\n"
    "--jobs N works on N files at once, 1 to " TEXT_OF(KOLVAR_JOBS_MOST) "; by default as many\n"
    "as the processors this process may use (its affinity, a CPU quota).\n"
    "A single large file is cut into segments compressed side by side\n"
    "instead; the report is the same, line for line, as with --jobs 1.\n"
    "Ctrl-C stops the files in progress (their partial outputs are removed,\n"
    "the files stay as they were) and starts no other; the totals are\n"
    "printed. Outputs are written as .kolvar-partial-PID-N.tmp beside\n"
    "their files, flushed, and renamed into place only when complete;\n"
    "nothing is ever replaced, and a later run removes such leftovers.\n";

// The order matters: the loop in DefineVerbs takes index 0 as encrypting and index 1 as
// decrypting.
static const VerbHelp kMessageVerbs[] = {
    {"message encrypt", "message encrypt [--to ADDRESS] [IN [OUT]]",
     "turn a text into an armored block",
     "turn a text of at most 51200 characters into an armored block\n"
     "(compressed, DES, base64 between the begin and end lines).\n"},
    {"message decrypt", "message decrypt [--from-header] [IN [OUT]]",
     "replace an armored block by its plain text",
     "replace the first armored block of the text by its plain text and\n"
     "keep the text around it; a text without a block comes back\n"
     "unchanged.\n"},
};

// The sources of the password named here shut each other out: DefineVerbs makes --to and
// --from-header exclude the password file option, so no order between them needs telling.
static const char kMessageNote[] =
    "IN and OUT default to standard input and output. With --to the\n"
    "password is the message password the password database holds for\n"
    "ADDRESS; with --from-header, the one for the rest of the text's\n"
    "first line that begins with \"From:\". The address is looked up in\n"
    "lower case, whole and then as the part between \"<\" and \">\"; when\n"
    "no record of it opens under the database password, nothing is\n"
    "written and the exit status is 2.\n";

// Entry i describes the verb whose id is entry i of kDatabaseVerbIds in DefineVerbs. Both arrays
// must be reordered or extended together, or a verb would run under another one's name.
static const VerbHelp kDatabaseVerbs[] = {
    {"db list", "db list", "list the records",
     "one line per record: its To/From, a tab, and its remark, or\n"
     "\"access denied\" for a record not readable under the database\n"
     "password, as the settings dialog shows it. Message passwords are\n"
     "never shown.\n"},
    {"db add", "db add ADDRESS [--remark TEXT]", "add a correspondent",
     "add a record for ADDRESS, lower-cased as the settings dialog takes\n"
     "it (at most 127 characters), with a remark of at most 79 and a\n"
     "message password of at most 23 characters: the first line of\n"
     "--message-password-file FILE, else KOLVAR_MESSAGE_PASSWORD, else\n"
     "asked twice on the terminal without echo. Refused when a record of\n"
     "ADDRESS is readable under the database password already.\n"},
    {"db remove", "db remove ADDRESS", "remove a correspondent",
     "remove the records of ADDRESS readable under the database password.\n"
     "Records of ADDRESS under another password stay, and are counted.\n"
     "Exit status 1 when none was removed.\n"},
    {"db passwd", "db passwd", "change the database password",
     "encrypt every record readable under the database password again\n"
     "under a new one (at most 7 characters): the first line of\n"
     "--new-db-password-file FILE, else KOLVAR_NEW_DB_PASSWORD, else asked\n"
     "twice on the terminal. Records under other passwords stay as they\n"
     "are; both counts are printed. Exit status 1 when records are there\n"
     "and none is readable.\n"},
};

static const char kDatabaseNote[] =
    "The database is --db FILE, else the variable KOLVAR_DB, else\n"
    "Kolvar11.psw in the current folder. Its password comes from\n"
    "--db-password-file FILE, else KOLVAR_DB_PASSWORD, else the terminal\n"
    "without echo; at most 7 characters. A change is written to a new\n"
    "owner-only file beside the database, which takes its place only when\n"
    "complete.\n";

static const VerbHelp kInspectionVerbs[] = {
    {"info", "info [--check] [--quiet|--verbose] FILE...", "what a container tells",
     "version, cipher, stored name, chunks and compressed size (the bytes\n"
     "of the stream inside) of containers, no password needed, or \"not\n"
     "encrypted\". With a password (--password-file, KOLVAR_PASSWORD, or\n"
     "the terminal when --check asks for one) also the original size and\n"
     "whether it verifies; nothing is written. Output: per FILE its name\n"
     "and \":\", then lines of two blanks, a key, \": \" and a value; keys:\n"
     "container, stored name, chunks, compressed size, original size,\n"
     "verifies (\"yes\", or \"no: \" and why), damaged, cannot be read;\n"
     "or the line \"  not encrypted\". --verbose adds a \"chunk N\" line\n"
     "per chunk; --quiet prints only a failing FILE's lines, on stderr.\n"
     "Exit status 1 when a FILE cannot be read, is damaged or fails.\n"},
    {"stream compress", "stream compress [--ascii] [--dict 1024|2048|4096] IN OUT",
     "compress a file into the raw stream", ""},
    {"stream expand", "stream expand IN OUT", "expand the raw stream", ""},
};

// In the overall help this follows the synopsis of stream expand directly, as both stream verbs
// have an empty text, so it begins in lower case like a verb's own description.
static const char kStreamNote[] =
    "the raw compressed stream, without encryption (binary literals and\n"
    "a 4096-byte dictionary unless told otherwise).\n";

// Works on true arrays alone; given a pointer, such as HelpSection's verbs, it would divide the
// size of the pointer and yield a wrong count. That is why the count is stored beside the pointer.
#define COUNT_OF(array) (sizeof(array) / sizeof((array)[0]))

// clang-format off
static const HelpSection kSections[] = {
    {"Files and folders:", kFileVerbs, COUNT_OF(kFileVerbs), kFileNote},
    {"Message texts:", kMessageVerbs, COUNT_OF(kMessageVerbs), kMessageNote},
    {"Password database:", kDatabaseVerbs, COUNT_OF(kDatabaseVerbs), kDatabaseNote},
    {"Inspection and the coder:", kInspectionVerbs, COUNT_OF(kInspectionVerbs),
     kStreamNote},
};
// clang-format on

/* The limit in the help is the limit the code keeps (a plain number). */
#define KOLVAR_TEXT_OF(value) #value
#define KOLVAR_DIGITS_OF(value) KOLVAR_TEXT_OF(value)

static const char kHelpTail[] =
    "Passwords (encrypt, decrypt, verify, info, message): the first line of\n"
    "--password-file FILE, else the variable KOLVAR_PASSWORD, else asked on\n"
    "the terminal without echo (twice when encrypting). At most "
    KOLVAR_DIGITS_OF(KOLVAR_PASSWORD_MAX) "\n"
    "characters; never given on the command line, never read from\n"
    "standard input.\n"
    "\n"
    "  kolvar --help       this text\n"
    "  kolvar VERB --help  the options of one verb (or: kolvar help VERB)\n"
    "  kolvar --version    the version\n"
    "  man kolvar          the manual page, kolvar(1)\n"
    "\n"
    "Exit status: 0 every file done or already in its target form (or left\n"
    "out by --ext); 1 a file failed, a container did not open with the\n"
    "password, or Ctrl-C stopped the run; 2 a usage or password error.\n"
    "Output files are written under a private name and put in place only\n"
    "when complete.\n"
    "\n"
    "Containers hide content: key = the password's first 16 characters (DES: 8),\n"
    "unsalted, unstretched; the check covers 1 byte in 8; names, sizes are clear.\n";

/* The lines of text, each indented by indent blanks. */
static std::string Indented(const char *text, int indent) {
  // Blanks are put in just before the first character of a line that has one, so an empty line
  // stays empty and nothing trails the last newline. With indent 2, "a\n\nb\n" becomes "  a\n\n
  // b\n".
  std::string result;
  bool lineStart = true;
  for (const char *c = text; *c; c++) {
    if (lineStart && *c != '\n') result.append((size_t)indent, ' ');
    result += *c;
    lineStart = *c == '\n';
  }
  return result;
}

static std::string OverallHelp(void) {
  std::string help = "usage: kolvar VERB [OPTIONS] ARGUMENTS\n";
  for (const HelpSection &section : kSections) {
    help += "\n";
    help += section.heading;
    help += "\n";
    for (size_t i = 0; i < section.count; i++) {
      help += "  kolvar ";
      help += section.verbs[i].synopsis;
      help += "\n";
      help += Indented(section.verbs[i].text, 6);
    }
    help += Indented(section.note, 6);
  }
  // The tail is kept out of kSections because it is printed flush left and holds for the program
  // as a whole.
  return help + "\n" + kHelpTail;
}

/* A verb's own help: CLI11 lists its usage and options, this adds what it
   does and what holds for its group. */
static void DescribeVerb(CLI::App *verb, const VerbHelp &help, const char *note) {
  // The summary also stands beside the verb where CLI11 lists the subcommands of its group, so it
  // has to stay one line.
  verb->description(help.summary);
  verb->footer(std::string(help.text) + note);
}

/* ---- Errors */

int UsageError(const Command *command, const char *problem, const char *detail) {
  // Without a detail the blank before it goes too, so the line doesn't end in a space. The detail
  // is echoed as it is, which is why callers that may hold a secret pass a shortened name or none.
  fprintf(stderr, "kolvar: %s%s%s\n", problem, detail ? " " : "", detail ? detail : "");
  // A null command, or one without a verb name yet, leads to the overall help. Callers clear
  // verbName when the name in it would not be a verb to ask about.
  if (command && !command->verbName.empty())
    fprintf(stderr, "Try 'kolvar %s --help'.\n", command->verbName.c_str());
  else
    fputs("Try 'kolvar --help'.\n", stderr);
  // Returned so that a caller can report and leave in one statement.
  return EXIT_USAGE;
}

const char *GivenOrNull(const GivenText &value) {
  return value.given ? value.text.c_str() : 0;
}

/* An option's name: the argument up to an "=", so that a value after it
   is never echoed. */
static std::string OptionName(const std::string &argument) {
  // Without an "=" find returns npos, and substr then takes the whole argument.
  // "--db-password=abc" gives "--db-password".
  return argument.substr(0, argument.find('='));
}

/* "--password=...", "--db-password ...": someone typed a secret, or is
   about to. Refused before anything else, naming the sources of that
   secret that are accepted. */
static int RefuseSecretOptions(int argc, char **argv) {
  // Works on the raw arguments, before CLI11 has seen them, and ends at "--", behind which
  // arguments are operands and may look like options.
  for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
    std::string name = OptionName(argv[i]);
    // Both tests must hold: an operand such as password.txt passes for want of the dashes, and
    // --keep for want of the word.
    if (name.compare(0, 2, "--") != 0 || name.find("password") == std::string::npos) continue;
    /* The source whose option, without "-file", begins the name the
       longest: "--db-password=..." meant --db-password-file. */
    const SecretSource *meant = &filePassword;
    // Starting from 0 with a strict comparison lets the longest matching stem win whatever the
    // order of secretSources. If none matches, the advice names the source of the file password.
    size_t meantLength = 0;
    bool known = false;
    for (const SecretSource *const *source = secretSources; *source; source++) {
      std::string stem = (*source)->fileOption;
      // An exact match is one of the accepted file options, with its value after "=" or in the
      // next argument. It is left for CLI11 to parse.
      if (name == stem) known = true;
      // Cuts a fixed number of characters without looking at them, so each fileOption in
      // secretSources has to end in "-file".
      stem.resize(stem.size() - strlen("-file"));
      if (name.compare(0, stem.size(), stem) == 0 && stem.size() > meantLength) {
        meant = *source;
        meantLength = stem.size();
      }
    }
    if (known) continue;
    // Names the accepted option and variable but not the argument itself, so that nothing of a
    // typed secret reaches the terminal again. No verb is known yet, hence the null command below.
    std::string where = std::string("use ") + meant->fileOption + " FILE or " + meant->variable;
    return UsageError(0, "passwords are not taken on the command line;", where.c_str());
  }
  return COMMAND_RUN;
}

/* The parsed verb at the end of the chain of subcommands. */
static const CLI::App *DeepestParsed(const CLI::App *app) {
  // Without a filter, get_subcommands returns just the subcommands met on the command line. The
  // loop returns from its first pass; when there are none, app itself is the answer, which for an
  // unparsed line is the root.
  for (const CLI::App *sub : app->get_subcommands()) return DeepestParsed(sub);
  return app;
}

/* "message encrypt" for the app of that verb. */
static std::string VerbPath(const CLI::App *app) {
  std::string path;
  // Climbs towards the root and puts each name in front of what is there: "encrypt", then "message
  // encrypt". The root has no parent, so "kolvar" is left out and the root's own path is empty.
  for (; app && app->get_parent(); app = app->get_parent())
    path = app->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

/* Says what CLI11 refused in this tool's words. An unknown option is
   named without its value; a missing or unknown verb is named as such. */
static int ParseErrorUsage(const CLI::App &app, const CLI::ParseError &error, Command *command) {
  // CLI11 keeps what it had parsed when it threw, so the app can still tell how far the line was
  // understood. verbName is set first because the hint in UsageError depends on it.
  const CLI::App *verb = DeepestParsed(&app);
  command->verbName = VerbPath(verb);
  // The arguments no option or operand took, those of the subcommands included.
  std::vector<std::string> rest = app.remaining(true);
  std::string word;
  // The first leftover that isn't an option stands for the verb that was meant. A lone "-" counts
  // as a word, not as an option.
  for (const std::string &argument : rest)
    if (argument.empty() || argument[0] != '-' || argument == "-") {
      word = argument;
      break;
    }
  // Comes before the other cases, so that a mistyped option is named even when a verb is missing
  // or operands are left over too. "--kep=1" is reported as "--kep".
  for (const std::string &argument : rest)
    if (argument.size() > 1 && argument[0] == '-')
      return UsageError(command, "unknown option", OptionName(argument).c_str());

  // With an empty filter get_subcommands returns all subcommands defined, not the parsed ones. A
  // verb that has some but parsed none is a group, or the root, whose next word is missing or
  // unknown.
  std::vector<const CLI::App *> choices = verb->get_subcommands({});
  if (!choices.empty() && verb->get_subcommands().empty()) {
    if (verb == &app) {
      command->verbName.clear();
      return word.empty() ? UsageError(command, "no verb given")
                          : UsageError(command, "unknown verb", word.c_str());
    }
    // Builds "encrypt or decrypt" for message and "list, add, remove or passwd" for db, from the
    // subcommands as defined, so a new verb is named without a change here.
    std::string names;
    for (size_t i = 0; i < choices.size(); i++) {
      if (i > 0) names += i + 1 == choices.size() ? " or " : ", ";
      names += choices[i]->get_name();
    }
    // Gives "message needs encrypt or decrypt" when no word follows, and "message takes encrypt or
    // decrypt, not foo" when foo does.
    std::string problem = command->verbName + (word.empty() ? " needs " : " takes ") + names;
    return word.empty() ? UsageError(command, problem.c_str())
                        : UsageError(command, (problem + ", not").c_str(), word.c_str());
  }
  if (dynamic_cast<const CLI::ExtrasError *>(&error)) {
    /* An operand too many: not echoed, it may be a secret typed in the
       wrong place. */
    std::string problem = "too many arguments for " + command->verbName;
    return UsageError(command, problem.c_str());
  }
  // What is left, such as a missing operand, options that exclude each other or a value a
  // validator turned down, is told in CLI11's words, or in those the validator returned.
  return UsageError(command, error.what());
}

/* ---- The verbs and their options */

/* An option or operand whose text is kept with the fact that it was
   given; the last of several counts. */
static CLI::Option *AddText(CLI::App *verb, const char *name, GivenText *value, const char *help) {
  // A name without dashes, such as "IN", makes an operand instead of an option. The callback keeps
  // the pointer, so *value must live until parsing is done; it runs when the option was given, and
  // otherwise leaves the field as the caller set it.
  return verb
      ->add_option_function<std::string>(
          name,
          [value](const std::string &text) {
            value->text = text;
            value->given = true;
          },
          help)
      ->take_last();
}

static CLI::Option *AddFileOption(CLI::App *verb, const char *name, GivenText *value,
                                  const char *help) {
  // The type name is for the help listing; whether the file exists is not checked here.
  return AddText(verb, name, value, help)->type_name("FILE");
}

// For encrypt and decrypt. The message verbs add the same option themselves, because they need the
// returned CLI::Option to exclude it against the lookup.
static void AddPasswordFile(CLI::App *verb, Command *command) {
  AddFileOption(verb, filePassword.fileOption, &command->passwordFile,
                "the password is the first line of FILE");
}

/* The database and its password, for db and for the lookups of message. */
static std::vector<CLI::Option *> AddDatabaseOptions(CLI::App *verb, Command *command) {
  // The options are returned so that the message verbs can tie them to their lookup option; the db
  // verbs have no use for the result.
  return {AddFileOption(verb, "--db", &command->database,
                        "the password database (else KOLVAR_DB, else ./Kolvar11.psw)"),
          AddFileOption(verb, databasePassword.fileOption, &command->dbPasswordFile,
                        "the database password is the first line of FILE")};
}

/* A --jobs count: decimal digits and nothing else, 1 to KOLVAR_JOBS_MOST;
   *jobs is left as it was when the text is not one. */
static bool ReadJobs(const std::string &text, int *jobs) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > KOLVAR_JOBS_MOST) return false;
  }
  if (value < 1) return false;
  *jobs = value;
  return true;
}

static void AddWalkOptions(CLI::App *verb, Command *command) {
  verb->add_flag("--recurse", command->recurse, "take the subfolders of folders too");
  CLI::Validator pattern(
      [](std::string &text) {
        return text.empty() || text.size() > 3
                   ? "a pattern has one to three characters, not \"" + text + "\""
                   : std::string();
      },
      "");
  verb->add_option("--ext", command->extensions,
                   "take only folder files with this extension (up to six)")
      ->type_name("EXT")
      ->allow_extra_args(false)
      ->check(pattern);
  /* Read here rather than by CLI11, whose "Value abc not in range 1 to
     256" does not say what the option counts. The error is CLI11's own
     kind, so that it leaves the parse as every other refusal does. */
  std::string refusal = verb->get_name() + ": --jobs takes a whole number of files from 1 to " +
                        std::to_string(KOLVAR_JOBS_MOST) + ", not";
  verb->add_option_function<std::vector<std::string>>(
          "--jobs",
          [command, refusal](const std::vector<std::string> &texts) {
            /* Every one given is checked; the last counts. */
            for (const std::string &text : texts)
              if (!ReadJobs(text, &command->jobs))
                throw CLI::ValidationError(refusal + " \"" + text + "\"");
          },
          "files worked on at once, 1 to " + std::to_string(KOLVAR_JOBS_MOST) +
              " (default: the processors this process may use)")
      ->type_name("N")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  verb->add_option("PATH", command->paths, "a file, or a folder")->type_name("")->required();
}

/* --quiet and --verbose, which exclude each other. */
static void AddReportOptions(CLI::App *verb, Command *command) {
  CLI::Option *quiet = verb->add_flag("--quiet", command->quiet, "print only failures, on stderr");
  verb->add_flag("--verbose", command->verbose, "print more than the default")->excludes(quiet);
}

// Ties the subcommand of a runnable verb to its id. Groups and the help verb get no slot. The app
// pointer belongs to its parent CLI::App and is valid as long as the root is.
struct VerbSlot {
  CLI::App *app;
  int verb;
};

/* Looks up "kolvar help VERB..." and prints that verb's help. */
static int PrintHelpOf(CLI::App *app, const std::vector<std::string> &words, Command *command) {
  // Goes down one level of subcommands per word, starting at the root; without words it stays
  // there and the overall help is printed.
  CLI::App *verb = app;
  std::string parents = "kolvar";
  for (const std::string &word : words) {
    std::vector<CLI::App *> named =
        verb->get_subcommands([&word](CLI::App *sub) { return sub->get_name() == word; });
    // Help is itself a subcommand and would be found, so it is turned away by name.
    if (named.empty() || word == "help") {
      command->verbName.clear();
      return UsageError(command, "no such verb:", word.c_str());
    }
    // CLI11 adds the verb's own name to the prefix, so parents holds just the levels above it. For
    // "message encrypt" it ends as "kolvar message", and the usage line reads "kolvar message
    // encrypt".
    if (verb != app) parents += " " + verb->get_name();
    verb = named[0];
  }
  // The root's help is made directly: app->help() would pass on to the subcommand that was parsed,
  // which here is help itself.
  fputs(verb == app ? OverallHelp().c_str() : verb->help(parents).c_str(), stdout);
  return EXIT_DONE;
}

/* Every verb with its options, bound to the fields of *command; returns
   the help verb, whose words go to helpWords. */
static CLI::App *DefineVerbs(CLI::App &app, Command *command, std::vector<VerbSlot> &verbs,
                             std::vector<std::string> *helpWords) {
  /* Inherited by every verb made below: a "/" starts a path, not an
     option, on Windows too. */
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.set_version_flag("--version", "kolvar " KOLVAR_VERSION);

  CLI::App *encrypt = app.add_subcommand("encrypt");
  DescribeVerb(encrypt, kFileVerbs[0], kFileNote);
  AddPasswordFile(encrypt, command);
  AddWalkOptions(encrypt, command);
  encrypt->add_flag("--keep", command->keep, "keep each plain file beside its container");
  verbs.push_back({encrypt, VERB_ENCRYPT});
  encrypt->add_flag("--stdout", command->toStdout,
                    "write the container of one FILE (\"-\": standard input) to standard output");
  AddText(encrypt, "--name", &command->name, "the stored name, with --stdout")->type_name("NAME");
  AddReportOptions(encrypt, command);
  CLI::App *decrypt = app.add_subcommand("decrypt");
  DescribeVerb(decrypt, kFileVerbs[1], kFileNote);
  AddPasswordFile(decrypt, command);
  AddWalkOptions(decrypt, command);
  decrypt->add_flag("--stdout", command->toStdout,
                    "write the plain bytes to standard output, and no file");
  AddReportOptions(decrypt, command);
  verbs.push_back({decrypt, VERB_DECRYPT});
  CLI::App *verify = app.add_subcommand("verify");
  DescribeVerb(verify, kFileVerbs[2], kFileNote);
  AddPasswordFile(verify, command);
  AddWalkOptions(verify, command);
  AddReportOptions(verify, command);
  verbs.push_back({verify, VERB_VERIFY});

  CLI::App *message = app.add_subcommand("message", "message texts");
  message->require_subcommand(1);
  message->footer(kMessageNote);
  for (int i = 0; i < 2; i++) {
    bool encrypting = i == 0;
    CLI::App *direction = message->add_subcommand(encrypting ? "encrypt" : "decrypt");
    DescribeVerb(direction, kMessageVerbs[i], kMessageNote);
    CLI::Option *passwordFile =
        AddFileOption(direction, filePassword.fileOption, &command->passwordFile,
                      "the password is the first line of FILE");
    CLI::Option *lookup =
        encrypting
            ? AddText(direction, "--to", &command->to, "the message password stored for ADDRESS")
                  ->type_name("ADDRESS")
            : direction->add_flag("--from-header", command->fromHeader,
                                  "the message password stored for the From: line");
    lookup->excludes(passwordFile);
    for (CLI::Option *option : AddDatabaseOptions(direction, command)) option->needs(lookup);
    AddText(direction, "IN", &command->in, "the text (default: standard input)")->type_name("");
    AddText(direction, "OUT", &command->out, "the result (default: standard output)")
        ->type_name("");
    verbs.push_back({direction, encrypting ? VERB_MESSAGE_ENCRYPT : VERB_MESSAGE_DECRYPT});
  }

  CLI::App *db = app.add_subcommand("db", "the password database");
  db->require_subcommand(1);
  db->footer(kDatabaseNote);
  // clang-format off
  static const int kDatabaseVerbIds[] = {VERB_DB_LIST, VERB_DB_ADD, VERB_DB_REMOVE,
                                         VERB_DB_PASSWD};
  // clang-format on
  for (size_t i = 0; i < COUNT_OF(kDatabaseVerbs); i++) {
    const char *name = kDatabaseVerbs[i].path + 3;
    CLI::App *verb = db->add_subcommand(name);
    DescribeVerb(verb, kDatabaseVerbs[i], kDatabaseNote);
    AddDatabaseOptions(verb, command);
    int id = kDatabaseVerbIds[i];
    if (id == VERB_DB_ADD || id == VERB_DB_REMOVE)
      verb->add_option("ADDRESS", command->address, "the correspondent's To/From")
          ->type_name("")
          ->required();
    if (id == VERB_DB_ADD) {
      AddText(verb, "--remark", &command->remark, "the remark shown beside ADDRESS")
          ->type_name("TEXT");
      AddFileOption(verb, messagePassword.fileOption, &command->messagePasswordFile,
                    "the message password is the first line of FILE");
    }
    if (id == VERB_DB_PASSWD)
      AddFileOption(verb, newDatabasePassword.fileOption, &command->newDbPasswordFile,
                    "the new database password is the first line of FILE");
    verbs.push_back({verb, id});
  }

  CLI::App *info = app.add_subcommand("info");
  /* The section's note is the stream's. */
  DescribeVerb(info, kInspectionVerbs[0], "");
  AddPasswordFile(info, command);
  info->add_flag("--check", command->check,
                 "verify: ask for the password when no file or variable gives it");
  AddReportOptions(info, command);
  info->add_option("FILE", command->paths, "a container, or any file")->type_name("")->required();
  verbs.push_back({info, VERB_INFO});

  CLI::App *stream = app.add_subcommand("stream", "the raw compressed stream");
  stream->require_subcommand(1);
  stream->footer(kStreamNote);
  for (int i = 0; i < 2; i++) {
    bool compressing = i == 0;
    CLI::App *direction = stream->add_subcommand(compressing ? "compress" : "expand");
    DescribeVerb(direction, kInspectionVerbs[1 + i], kStreamNote);
    if (compressing) {
      direction->add_flag("--ascii", command->ascii, "code literals for ASCII text");
      direction->add_option("--dict", command->dictionary, "the dictionary's size in bytes")
          ->type_name("SIZE")
          ->check(CLI::IsMember({1024, 2048, 4096}));
    }
    AddText(direction, "IN", &command->in, "the input")->type_name("")->required();
    AddText(direction, "OUT", &command->out, "the output")->type_name("")->required();
    verbs.push_back({direction, compressing ? VERB_STREAM_COMPRESS : VERB_STREAM_EXPAND});
  }

  CLI::App *help = app.add_subcommand("help", "this text, or the help of a verb");
  help->add_option("VERB", *helpWords, "the verb")->type_name("");

  /* Made last, so that no verb inherits it: the verbs keep CLI11's
     listing of their options. */
  app.formatter_fn([](const CLI::App *, std::string, CLI::AppFormatMode) { return OverallHelp(); });
  return help;
}

// Returns COMMAND_RUN when *command is filled and a verb is to run; anything else is the exit
// status, with the help or the error already printed.
int ParseCommandLine(int argc, char **argv, Command *command) {
  // Comes before CLI11 so that a secret on the line is turned away ahead of any other error, whose
  // message might repeat it.
  int status = RefuseSecretOptions(argc, argv);
  if (status != COMMAND_RUN) return status;

  /* CLI11 reports by exceptions; none leaves this function. */
  CLI::App app("", "kolvar");
  // These and app are declared outside the try block because the handlers and the code after it
  // still use them.
  std::vector<VerbSlot> verbs;
  std::vector<std::string> helpWords;
  CLI::App *help = 0;
  try {
    help = DefineVerbs(app, command, verbs, &helpWords);
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    // Help and version requests are ParseErrors too, so their handlers must stand before the
    // general one. app.help() passes on to the parsed subcommand: "kolvar encrypt --help" prints
    // the help of encrypt, "kolvar --help" the overall one.
    fputs(app.help().c_str(), stdout);
    return EXIT_DONE;
  } catch (const CLI::CallForVersion &version) {
    printf("%s\n", version.what());
    return EXIT_DONE;
  } catch (const CLI::ParseError &error) {
    return ParseErrorUsage(app, error, command);
  } catch (const std::exception &error) {
    // Takes what isn't a parse error, such as CLI11's complaint about an option defined wrongly in
    // DefineVerbs.
    return UsageError(command, "the command line could not be read:", error.what());
  }
  // Has to come before the search below, as help has no entry in verbs and would leave
  // command->verb unset by it.
  if (help->parsed()) return PrintHelpOf(&app, helpWords, command);
  // Each group requires a subcommand, so after a successful parse the deepest one is a verb that
  // can run, and the loop finds its id by comparing pointers.
  const CLI::App *chosen = DeepestParsed(&app);
  command->verbName = VerbPath(chosen);
  for (const VerbSlot &slot : verbs)
    if (slot.app == chosen) command->verb = slot.verb;
  return COMMAND_RUN;
}
