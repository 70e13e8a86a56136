/* password_lookup_test.cpp -- finding a correspondent's stored password, and when the user is asked */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "passwords/password_file.h"
#include "passwords/password_lookup.h"
#include "test_files.h"

namespace {

/* The user at the personal password prompt: answers with `answer`, or
   declines when it is null, and counts the times asked. */
struct User {
  const char *answer;
  int asked;
};

// The lookup gets this as its callback, with the `User` passed to `Lookup` as the context. The
// count goes up before the answer is looked at, so a declined prompt counts as one time asked.
bool Ask(void *context, char password[PERSONAL_PASSWORD_SIZE]) {
  User *user = (User *)context;
  user->asked++;
  if (user->answer == nullptr) return false;
  // strncpy writes no NUL when the answer fills the space it is given, so the last byte is left
  // out of the copy and set by hand.
  strncpy(password, user->answer, PERSONAL_PASSWORD_SIZE - 1);
  password[PERSONAL_PASSWORD_SIZE - 1] = '\0';
  return true;
}

struct Entry {
  const char *address, *messagePassword, *databasePassword;
};

// Each test saves its own password file in its folder and then searches it with `Lookup`. Results
// come back through the globals `storedPassword`, `personalPassword` and `correspondent`, so the
// tests check those as well as the return value.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = PathIn(folder.path, PASSWORD_FILE_NAME);
    // These globals outlive a test. A personal password still held from the test before could open
    // a record without a prompt and upset the counts in `asked`.
    ForgetPersonalPassword();
    memset(storedPassword, 0, sizeof storedPassword);
  }
  // Saves a file of just these entries, in the order given, each with an empty remark. An ASSERT
  // failing in here leaves only this function; the test that called it goes on.
  void Write(const std::vector<Entry> &entries) {
    std::vector<PasswordRecord> records(entries.size());
    for (size_t i = 0; i < entries.size(); i++)
      ASSERT_EQ(MakePasswordRecord(&records[i], entries[i].address, "", entries[i].messagePassword,
                                   entries[i].databasePassword),
                RECORD_MADE);
    ASSERT_EQ(SavePasswordFile(path.c_str(), records.data(), records.size(), nullptr), 0);
  }
  bool Lookup(const char *text, User *user) {
    strncpy(correspondent, text, sizeof correspondent - 1);
    correspondent[sizeof correspondent - 1] = '\0';
    return LookupStoredPasswordIn(path.c_str(), Ask, user);
  }
  TestFolder folder;
  std::string path;
};

}  // namespace

TEST_F(LookupTest, TheUserIsAskedOnceAndAgainOnlyAfterAFailure) {
  Write({{"jane@example.org", "tulip", "mine"}, {"max@example.org", "rose", "mine"}});
  User user = {"mine", 0};
  ASSERT_TRUE(Lookup("jane@example.org", &user));
  EXPECT_STREQ(storedPassword, "tulip");
  ASSERT_TRUE(Lookup("max@example.org", &user));
  EXPECT_STREQ(storedPassword, "rose");
  EXPECT_EQ(user.asked, 1) << "the personal password is held between lookups";

  // With no record found the user is not asked, yet the held personal password is dropped as well.
  // That is why the lookup of jane below, which needed no prompt before, brings the count to 2.
  EXPECT_FALSE(Lookup("nobody@example.org", &user));
  EXPECT_EQ(user.asked, 1) << "no record: nothing to ask for";
  EXPECT_STREQ(storedPassword, "") << "a failed lookup offers no earlier password";
  EXPECT_STREQ(personalPassword, "");
  ASSERT_TRUE(Lookup("jane@example.org", &user));
  EXPECT_EQ(user.asked, 2);
}

TEST_F(LookupTest, AnAddressInBracketsIsTriedWhenTheWholeTextIsNotKnown) {
  /* The address is the file's last record: the retry reads the file again. */
  Write({{"max@example.org", "rose", "mine"}, {"jane@example.org", "tulip", "mine"}});
  User user = {"mine", 0};
  ASSERT_TRUE(Lookup("  Jane DOE <Jane@Example.ORG>", &user));
  EXPECT_STREQ(storedPassword, "tulip");
  EXPECT_STREQ(correspondent, "jane@example.org");
  // The search for the whole text found no record and so asked nothing; the one prompt belongs to
  // the retry with the address.
  EXPECT_EQ(user.asked, 1);

  /* A record of the whole text wins over the address. */
  Write({{"jane@example.org", "tulip", "mine"}, {"jane doe <jane@example.org>", "iris", "mine"}});
  // The personal password held since the first half still opens the new file. The whole text
  // matches its second record regardless of case, so `correspondent` keeps the name and brackets
  // this time.
  ASSERT_TRUE(Lookup("Jane Doe <jane@example.org>", &user));
  EXPECT_STREQ(storedPassword, "iris");
  EXPECT_STREQ(correspondent, "jane doe <jane@example.org>");
}

TEST_F(LookupTest, OfRecordsOfOneAddressTheOneThatOpensWinsInEitherOrder) {
  for (bool mineFirst : {true, false}) {
    SCOPED_TRACE(mineFirst ? "mine first" : "mine second");
    // One address under two personal passwords: the user's answer "mine" opens only the "tulip"
    // record, so the search may not stop at the first record whose address matches.
    Entry mine = {"jane@example.org", "tulip", "mine"},
          theirs = {"jane@example.org", "rose", "theirs"};
    if (mineFirst)
      Write({mine, theirs});
    else
      Write({theirs, mine});
    // The second text is no record's address, so it takes the same pair of records through the
    // retry with the bracketed address.
    for (const char *text : {"jane@example.org", "Jane <jane@example.org>"}) {
      // Without this the second text would find the password held from the first, and `asked`
      // would stay 0 instead of 1.
      ForgetPersonalPassword();
      User user = {"mine", 0};
      ASSERT_TRUE(Lookup(text, &user)) << text;
      EXPECT_STREQ(storedPassword, "tulip") << text;
      EXPECT_EQ(user.asked, 1) << text;
    }
  }
}

TEST_F(LookupTest, HeldPasswordOpensALaterRecordWithoutAsking) {
  Write({{"jane@example.org", "rose", "theirs"}, {"jane@example.org", "tulip", "mine"}});
  User user = {"mine", 0};
  ASSERT_TRUE(Lookup("jane@example.org", &user));
  // This time "mine" is already held. It fails on the "theirs" record, which comes first, and must
  // still be tried on the second before the user is troubled.
  ASSERT_TRUE(Lookup("jane@example.org", &user));
  EXPECT_STREQ(storedPassword, "tulip");
  EXPECT_EQ(user.asked, 1) << "the first record not opening is no reason to ask again";
}

TEST_F(LookupTest, FailuresAskOnlyWhenARecordWasFound) {
  Write({{"jane@example.org", "tulip", "mine"}});
  struct Case {
    const char *text;
    const char *answer;
    // How often the user must have been asked: 0 when no record matches the text, 1 when jane's
    // record is found but stays closed.
    int asked;
    // clang-format off
  } cases[] = {
      {"jane@example.org ", "mine", 0}, /* trailing blanks are part of the address */
      {" ", "mine", 0},                 /* a To field of blanks names no one */
      {"", "mine", 0},
      {"Jane <>", "mine", 0},           /* brackets around nothing */
      {"Jane <jane@example.org", "mine", 0}, /* no closing bracket: an empty address */
      {"jane@example.org", nullptr, 1}, /* the user declined */
      {"jane@example.org", "", 1},      /* an empty personal password opens nothing */
      {"jane@example.org", "wrong", 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    strcpy(storedPassword, "stale");
    // "held" does not open jane's record, so in the last three cases the user is asked although a
    // password is held. In the other cases it shows that a failed lookup clears the password
    // without any prompt.
    strcpy(personalPassword, "held");
    User user = {c.answer, 0};
    EXPECT_FALSE(Lookup(c.text, &user));
    EXPECT_EQ(user.asked, c.asked);
    EXPECT_STREQ(storedPassword, "");
    EXPECT_STREQ(personalPassword, "") << "the next lookup asks again";
  }
}

TEST_F(LookupTest, WithoutADatabaseNothingIsAskedAndThePersonalPasswordIsKept) {
  strcpy(storedPassword, "stale");
  strcpy(personalPassword, "held");
  User user = {"mine", 0};
  // No file was written in this test. Unlike a search that finds no record, this failure leaves
  // the personal password alone and clears only the stored one.
  EXPECT_FALSE(Lookup("jane@example.org", &user));
  EXPECT_EQ(user.asked, 0);
  EXPECT_STREQ(storedPassword, "") << "one correspondent's password is never offered for another";
  EXPECT_STREQ(personalPassword, "held");
}

TEST_F(LookupTest, AnEmptyMessagePasswordComesBackAsABlank) {
  Write({{"jane@example.org", "", "mine"}});
  User user = {"mine", 0};
  ASSERT_TRUE(Lookup("jane@example.org", &user));
  // The record was found and opened, so the lookup succeeds; an empty string here would look the
  // same as what a failed lookup leaves behind.
  EXPECT_STREQ(storedPassword, " ");
}

TEST_F(LookupTest, DamagedRecordsAreNeverTakenNorReadPast) {
  PasswordRecord good, noEnd, emptyForms;
  ASSERT_EQ(MakePasswordRecord(&good, "jane@example.org", "r", "tulip", "mine"), RECORD_MADE);
  /* An address without its NUL, and fields that are no forms at all. */
  memset(&noEnd, 'j', sizeof noEnd);
  // This copy keeps the address of `good` and comes before it in the file, so the search meets it
  // first, cannot open it and has to go on.
  emptyForms = good;
  memset(emptyForms.remark, 0, sizeof emptyForms.remark);
  memset(emptyForms.messagePassword, 0, sizeof emptyForms.messagePassword);
  // The bytes are joined by hand to get records that `MakePasswordRecord` would not produce. The
  // 16 characters at the end are too few for a record, so the file also ends in an incomplete one.
  std::string bytes = std::string((char *)&noEnd, sizeof noEnd) +
                      std::string((char *)&emptyForms, sizeof emptyForms) +
                      std::string((char *)&good, sizeof good) + "jane@example.org";
  ASSERT_TRUE(WriteTestFile(path, bytes));
  User user = {"mine", 0};
  ASSERT_TRUE(Lookup("jane@example.org", &user));
  EXPECT_STREQ(storedPassword, "tulip");
  // `noEnd` consists of nothing but 'j', so a comparison that did not insist on the NUL could take
  // this text for its address.
  EXPECT_FALSE(Lookup(std::string(127, 'j').c_str(), &user));
}
