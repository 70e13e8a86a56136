/* kolvar_db.cpp -- the password database from the command line: records listed, added, removed, re-keyed, looked up */
#include "tools/kolvar/kolvar_db.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cipher/wipe.h"
#include "passwords/password_file.h"
#include "passwords/password_lookup.h"
#include "platform/winapi.h"
#include "tools/kolvar/kolvar_console.h"
#include "tools/kolvar/kolvar_files.h"

const char *DatabasePath(const Command *command) {
  if (command->database.given) return command->database.text.c_str();
  const char *variable = getenv("KOLVAR_DB");
  return variable != 0 && variable[0] != '\0' ? variable : PASSWORD_FILE_NAME;
}

/* An address as the settings dialog's To/From field takes it, and as the
   lookup compares it: in lower case, the system's ANSI conversion. */
static std::string RecordAddress(const std::string &typed) {
  std::string address = typed;
  if (!address.empty()) CharLowerA(&address[0]);
  return address;
}

static std::string Shown(const std::string &text) {
  return "\"" + TerminalSafeText(text.data(), text.size()) + "\"";
}

static unsigned long Count(size_t count) {
  return (unsigned long)count;
}

/* "1 record", "2 records" */
static std::string Records(size_t count) {
  return std::to_string(Count(count)) + (count == 1 ? " record" : " records");
}

/* What a verb works on: the database as loaded, and the secrets it was
   given, wiped once the verb is done however it ended. */
struct Database {
  const Command *command;
  const char *verb; /* "db add" */
  const char *path;
  PasswordFile file;
  char password[DATABASE_PASSWORD_SIZE];
  char secret[KOLVAR_PASSWORD_MAX + 1]; /* the new database or message password */
};

/* Loads the database; a missing one is empty when missingIsEmpty. What a
   save keeps that is no record, and a read that failed part way, are said
   once. False, with the reason said, when there is nothing to work on, or
   when the verb would change a database that was not read to its end. */
static bool LoadDatabase(Database *db, bool missingIsEmpty, bool forChange) {
  int16_t code = LoadPasswordFile(db->path, false, &db->file);
  if (code == 2 && missingIsEmpty) return true;
  if (code != 0) {
    fprintf(stderr, "kolvar: %s: cannot open the password database %s: %s\n", db->verb, db->path,
            PasswordFileErrorText(code));
    return false;
  }
  if (db->file.tailSize > 0)
    fprintf(stderr,
            "kolvar: %s: %s ends in %lu bytes that are no whole record; a save keeps them as "
            "they are\n",
            db->verb, db->path, Count(db->file.tailSize));
  if (db->file.readError != 0) {
    fprintf(stderr, "kolvar: %s: %s could not be read past its first %lu records: %s\n", db->verb,
            db->path, Count(db->file.count), PasswordFileErrorText(db->file.readError));
    if (forChange) {
      fprintf(stderr, "kolvar: %s: %s was not changed: %s\n", db->verb, db->path,
              PasswordFileErrorText(PASSWORD_FILE_INCOMPLETE));
      return false;
    }
  }
  return true;
}

static bool GetDatabasePassword(Database *db) {
  return GetSecret(&databasePassword, GivenOrNull(db->command->dbPasswordFile), false,
                   db->password);
}

static int SaveDatabase(Database *db) {
  int16_t code = SavePasswordFile(db->path, db->file.records, db->file.count, &db->file);
  if (code == 0) return EXIT_DONE;
  fprintf(stderr, "kolvar: %s: %s was not changed: %s\n", db->verb, db->path,
          PasswordFileErrorText(code));
  return EXIT_FAILED;
}

static size_t CountReadable(const Database *db) {
  size_t readable = 0;
  for (size_t i = 0; i < db->file.count; i++)
    if (RecordReadable(&db->file.records[i], db->password)) readable++;
  return readable;
}

/* ---- The verbs */

/* To/From, a tab, the remark or "access denied": the settings dialog's
   two columns. The remark is opened into a buffer of this function's
   own; the message password is never opened. */
static int ListRecords(Database *db) {
  if (db->file.count == 0) return EXIT_DONE;
  if (!GetDatabasePassword(db)) return EXIT_USAGE;
  size_t denied = 0;
  for (size_t i = 0; i < db->file.count; i++) {
    const PasswordRecord *record = &db->file.records[i];
    char remark[REMARK_TEXT_SIZE];
    std::string line =
        TerminalSafeText(record->toFrom, FieldLength(record->toFrom, sizeof record->toFrom));
    line += '\t';
    if (OpenPasswordRecord(record, db->password, remark, 0)) {
      line += TerminalSafeText(remark, strlen(remark));
    } else {
      line += "access denied";
      denied++;
    }
    WipeSecret(remark, sizeof remark);
    printf("%s\n", line.c_str());
  }
  if (denied > 0)
    fprintf(stderr, "kolvar: %s: %lu of %lu records are not readable under this password\n",
            db->verb, Count(denied), Count(db->file.count));
  return EXIT_DONE;
}

static int AddRecord(Database *db) {
  std::string address = RecordAddress(db->command->address);
  const char *remark = db->command->remark.text.c_str();
  /* Refused before any password is asked for. */
  int refusal = address.empty()                ? RECORD_NO_ADDRESS
                : address.size() > ADDRESS_MAX ? RECORD_ADDRESS_TOO_LONG
                : strlen(remark) > REMARK_MAX  ? RECORD_REMARK_TOO_LONG
                                               : RECORD_MADE;
  if (refusal != RECORD_MADE) {
    fprintf(stderr, "kolvar: %s: %s\n", db->verb, RecordResultText(refusal));
    return EXIT_USAGE;
  }
  if (!GetDatabasePassword(db)) return EXIT_USAGE;
  /* A second readable record of one address would never be looked up:
     the first one in the file wins. */
  for (size_t i = 0; i < db->file.count; i++) {
    const PasswordRecord *record = &db->file.records[i];
    if (RecordAddressIs(record, address.c_str()) && RecordReadable(record, db->password)) {
      fprintf(stderr,
              "kolvar: %s: %s has a record readable under this password already; remove it "
              "first\n",
              db->verb, Shown(address).c_str());
      return EXIT_FAILED;
    }
  }
  if (!GetSecret(&messagePassword, GivenOrNull(db->command->messagePasswordFile), true, db->secret))
    return EXIT_USAGE;
  size_t readable = CountReadable(db);
  PasswordRecord record;
  int made = MakePasswordRecord(&record, address.c_str(), remark, db->secret, db->password);
  if (made != RECORD_MADE) {
    fprintf(stderr, "kolvar: %s: %s\n", db->verb, RecordResultText(made));
    return EXIT_FAILED;
  }
  bool appended = AppendPasswordRecord(&db->file, &record);
  WipeSecret(&record, sizeof record);
  if (!appended) {
    fprintf(stderr, "kolvar: %s: %s was not changed: %s\n", db->verb, db->path,
            PasswordFileErrorText(PASSWORD_FILE_NO_MEMORY));
    return EXIT_FAILED;
  }
  int status = SaveDatabase(db);
  /* The counts show a mistyped database password: the new record would
     be the only one readable under it. */
  if (status == EXIT_DONE)
    printf(
        "added %s; the database holds %s readable under this password and %lu under "
        "others\n",
        Shown(address).c_str(), Records(readable + 1).c_str(),
        Count(db->file.count - 1 - readable));
  return status;
}

static int RemoveRecords(Database *db) {
  std::string address = RecordAddress(db->command->address);
  size_t present = 0;
  for (size_t i = 0; i < db->file.count; i++)
    if (RecordAddressIs(&db->file.records[i], address.c_str())) present++;
  if (present == 0) {
    fprintf(stderr, "kolvar: %s: %s has no record of %s\n", db->verb, db->path,
            Shown(address).c_str());
    return EXIT_FAILED;
  }
  if (!GetDatabasePassword(db)) return EXIT_USAGE;
  size_t removed = 0;
  for (size_t i = db->file.count; i-- > 0;) {
    const PasswordRecord *record = &db->file.records[i];
    if (RecordAddressIs(record, address.c_str()) && RecordReadable(record, db->password)) {
      RemovePasswordRecord(&db->file, i);
      removed++;
    }
  }
  if (removed == 0) {
    fprintf(stderr,
            "kolvar: %s: none of the records of %s is readable under this password; nothing "
            "removed\n",
            db->verb, Shown(address).c_str());
    return EXIT_FAILED;
  }
  int status = SaveDatabase(db);
  if (status == EXIT_DONE)
    printf("removed %s of %s; %lu under another password stay\n", Records(removed).c_str(),
           Shown(address).c_str(), Count(present - removed));
  return status;
}

static int ChangePassword(Database *db) {
  if (db->file.count == 0) {
    printf("no records: nothing to encrypt again\n");
    return EXIT_DONE;
  }
  if (!GetDatabasePassword(db)) return EXIT_USAGE;
  size_t readable = CountReadable(db);
  if (readable == 0) {
    fprintf(stderr, "kolvar: %s: no record is readable under this password; nothing changed\n",
            db->verb);
    return EXIT_FAILED;
  }
  if (!GetSecret(&newDatabasePassword, GivenOrNull(db->command->newDbPasswordFile), true,
                 db->secret))
    return EXIT_USAGE;
  for (size_t i = 0; i < db->file.count; i++) {
    PasswordRecord *record = &db->file.records[i];
    if (RecordReadable(record, db->password) &&
        !RekeyPasswordRecord(record, db->password, db->secret)) {
      fprintf(stderr, "kolvar: %s: a record could not be encrypted again; %s was not changed\n",
              db->verb, db->path);
      return EXIT_FAILED;
    }
  }
  int status = SaveDatabase(db);
  if (status == EXIT_DONE)
    printf(
        "encrypted %s again under the new password; %lu under other passwords stay as "
        "they were\n",
        Records(readable).c_str(), Count(db->file.count - readable));
  return status;
}

int DatabaseVerb(const Command *command) {
  Database db;
  memset(&db.file, 0, sizeof db.file);
  memset(db.password, 0, sizeof db.password);
  memset(db.secret, 0, sizeof db.secret);
  db.command = command;
  db.verb = command->verbName.c_str();
  db.path = DatabasePath(command);
  /* A save that was killed leaves its partial beside the database; every
     verb clears them, a list included. */
  SweepLeftoversBeside(db.path);
  int status = EXIT_FAILED;
  if (LoadDatabase(&db, command->verb == VERB_DB_ADD, command->verb != VERB_DB_LIST)) {
    switch (command->verb) {
      case VERB_DB_LIST:
        status = ListRecords(&db);
        break;
      case VERB_DB_ADD:
        status = AddRecord(&db);
        break;
      case VERB_DB_REMOVE:
        status = RemoveRecords(&db);
        break;
      default:
        status = ChangePassword(&db);
        break;
    }
  }
  FreePasswordFile(&db.file);
  WipeSecret(db.password, sizeof db.password);
  WipeSecret(db.secret, sizeof db.secret);
  return status;
}

/* ---- The lookup of message */

struct LookupAsk {
  const Command *command;
  bool asked;   /* a record of the address was found */
  bool refused; /* the database password was refused, and said why */
};

static bool AskDatabasePassword(void *context, char password[PERSONAL_PASSWORD_SIZE]) {
  LookupAsk *ask = (LookupAsk *)context;
  ask->asked = true;
  ask->refused =
      !GetSecret(&databasePassword, GivenOrNull(ask->command->dbPasswordFile), false, password);
  return !ask->refused;
}

bool LookupMessagePassword(const Command *command, const char *address,
                           char password[KOLVAR_PASSWORD_MAX + 1]) {
  password[0] = '\0';
  const char *verb = command->verbName.c_str();
  const char *path = DatabasePath(command);
  size_t length = strlen(address);
  if (length >= sizeof correspondent) {
    fprintf(stderr, "kolvar: %s: the address to look up is longer than %lu characters\n", verb,
            Count(sizeof correspondent - 1));
    return false;
  }
  /* The key the lookup tries first, for saying what was not found. */
  std::string whole = RecordAddress(address);
  whole.erase(0, whole.find_first_not_of(' '));

  memcpy(correspondent, address, length + 1);
  LookupAsk ask = {command, false, false};
  bool found = LookupStoredPasswordIn(path, AskDatabasePassword, &ask);
  size_t stored = found ? strlen(storedPassword) : 0;
  bool fits = stored <= KOLVAR_PASSWORD_MAX;
  if (found && fits) memcpy(password, storedPassword, stored + 1);
  std::string tried = Shown(whole);
  if (whole != correspondent) tried += " nor of " + Shown(correspondent);
  WipeSecret(storedPassword, sizeof storedPassword);
  ForgetPersonalPassword();

  if (found && !fits)
    fprintf(stderr, "kolvar: %s: the message password stored for %s is longer than %d characters\n",
            verb, Shown(correspondent).c_str(), KOLVAR_PASSWORD_MAX);
  if (found) return fits;
  if (ask.refused) return false;
  if (ask.asked) {
    fprintf(stderr, "kolvar: %s: no record of %s in %s opens under the database password\n", verb,
            tried.c_str(), path);
    return false;
  }
  FILE *probe = fopen(path, "rb");
  if (probe == 0) {
    fprintf(stderr, "kolvar: %s: cannot open the password database %s: %s\n", verb, path,
            strerror(errno));
    return false;
  }
  fclose(probe);
  fprintf(stderr, "kolvar: %s: %s has no record of %s\n", verb, path, tried.c_str());
  return false;
}
