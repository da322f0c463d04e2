// The replies a user gets for the inputs that go wrong most often, each
// through the user-command entry as a program runs it: a file that is
// missing, unreadable or a directory; a line that fails to parse (an open
// parenthesis, a misspelled command, a keyword outside its group or unknown,
// one without value, a missing '/'); an empty line; a value beyond its
// limit; a command number that names nothing; a recipient user; and the
// number a new send entry is known by.  The first line of each reply is the
// message the command always gave; the lines below it say what is wrong.
#include "core/cmd/cmddetail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/core/cmd/send_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::sendtest;

struct BadInput {
  const char *name;
  const char *priv;
  // The command text: {F} a file to send, {D} a directory, {M} a file that
  // does not exist, {N} a file nobody may read.
  const char *text;
  int rc;
  // The reply: {U} the current user, {P} the character (from 1) where the
  // first '(' of the text stands, {CN} the created command's number, and the
  // placeholders of the text.
  const char *reply;
};

std::string replaced(std::string s, const std::string &key, const std::string &value) {
  for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
    s.replace(at, key.size(), value);
  return s;
}

constexpr const char *kSendKeywords =
    "ACCOUNT CODEIN DSN DISP FORMAT VFTYP MAXRECL INITTIME LABEL SERIAL SIDORIG OIDORIG USEUSERSID CMDID EFCHECK";
constexpr const char *kGroupKeywords = "CODEOUT CODETABLE DSNNEW SID OIDDEST TSTAMP COMPRESSION ENCRYPTION UID";

class BadInputs : public SendTest, public ::testing::WithParamInterface<BadInput> {
 protected:
  void SetUp() override {
    SendTest::SetUp();
    dir_ = tmp_.file("adir");
    ASSERT_EQ(::mkdir(dir_.c_str(), 0755), 0);
    unreadable_ = tmp_.file("secret.dat");
    write_file(unreadable_, "x");
    ASSERT_EQ(::chmod(unreadable_.c_str(), 0), 0);
  }
  std::string dir_, unreadable_;
};

TEST_P(BadInputs, ReplyNamesTheInputAndWhatIsWrong) {
  const BadInput c = GetParam();
  // The super-user reads every file whatever its mode.
  if (std::string(c.name) == "FileNotReadable" && ::geteuid() == 0) GTEST_SKIP() << "runs as root";
  const std::string dir = dir_, unreadable = unreadable_, missing = tmp_.file("missing.dat");
  as_user(c.priv, [&](const std::string &file) {
    auto fill = [&](std::string s) {
      s = replaced(s, "{F}", file);
      s = replaced(s, "{D}", dir);
      s = replaced(s, "{M}", missing);
      return replaced(s, "{N}", unreadable);
    };
    const std::string text = fill(c.text);
    Reply r;
    EXPECT_EQ(run(text, r), c.rc) << r.text();
    std::string want = fill(c.reply);
    want = replaced(want, "{U}", current_user());
    want = replaced(want, "{P}", std::to_string(text.find('(') + 1));
    want = replaced(want, "{CN}", std::to_string(zyncmd_last_cn));
    want = replaced(want, "{SENDKEYS}", kSendKeywords);
    want = replaced(want, "{GROUPKEYS}", kGroupKeywords);
    EXPECT_EQ(r.text(), want);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadInputs,
    ::testing::Values(
        BadInput{"FileNotFound", "U", "SEND DSN='{M}' (SID=PART1)", 99,
                 "Command SEND: invalid DSN {M}.\nFile {M} does not exist."},
        BadInput{"FileIsADirectory", "U", "SEND DSN='{D}' (SID=PART1)", 99,
                 "User {U} may not use the file {D}.\n{D} is a directory, not a file; SEND sends one file."},
        BadInput{"FileNotReadable", "U", "SEND DSN='{N}' (SID=PART1)", 99,
                 "User {U} may not use the file {N}.\nThe mode or the owner of {N} does not let user {U} read it."},
        BadInput{"ParenthesisNotClosed", "U", "SEND DSN='{F}' (SID=PART1", 1,
                 "Command failed with return code 1: SEND DSN='{F}' (SID=PART1\n"
                 "The parenthesis at character {P} is never closed: a ) is missing."},
        BadInput{"MisspelledCommand", "U", "SNED DSN='{F}' (SID=PART1)", 2,
                 "Command failed with return code 2: SNED DSN='{F}' (SID=PART1)\n"
                 "SNED is no command; the commands are START END USER RECV EERP SEND RESENTR RECEIVER MODST DELST "
                 "ACTIVATE SETPARM LISTPARM PRINT SENDJOB OPCMD."},
        BadInput{"RecipientKeywordOutsideTheParentheses", "U", "SEND /CREATE DSN=X SID=PART1", 3,
                 "Command failed with return code 3: SEND /CREATE DSN=X SID=PART1\n"
                 "SID (at character 20) belongs inside the parentheses of a SEND group, for example (SID=...)."},
        BadInput{"RecipientKeywordOutsideTheParenthesesWithoutOption", "U", "SEND DSN=X SID=PART1", 99,
                 "Invalid SEND: the option must be /CREATE, /DELETE, /HOLD, /INCREASE, /LOWER or /RELEASE.\n"
                 "SID=PART1 is no option: SID belongs inside the parentheses of a SEND group, for example "
                 "(SID=PART1)."},
        BadInput{"UnknownKeyword", "U", "SEND /CREATE DSN=X COLOUR=RED (SID=PART1)", 3,
                 "Command failed with return code 3: SEND /CREATE DSN=X COLOUR=RED (SID=PART1)\n"
                 "SEND has no keyword COLOUR (at character 20); its keywords are {SENDKEYS}.\n"
                 "Inside the parentheses of a SEND group: {GROUPKEYS}."},
        BadInput{"UnknownKeywordWithoutOption", "U", "SEND DSN=X COLOUR=RED (SID=PART1)", 99,
                 "Invalid SEND: the option must be /CREATE, /DELETE, /HOLD, /INCREASE, /LOWER or /RELEASE.\n"
                 "SEND has no keyword COLOUR; its keywords are {SENDKEYS}.\n"
                 "Inside the parentheses of a SEND group: {GROUPKEYS}."},
        BadInput{"KeywordWithoutValue", "U", "SEND DSN=", 1,
                 "Command failed with return code 1: SEND DSN=\nThe keyword DSN at character 6 has no value."},
        BadInput{"OptionWithoutSlash", "U", "SEND DELETE CMDID=1", 99,
                 "Invalid SEND: the option must be /CREATE, /DELETE, /HOLD, /INCREASE, /LOWER or /RELEASE.\n"
                 "DELETE is no option: an option begins with /, as in /DELETE."},
        BadInput{"TooManyPositionals", "U", "SEND /DELETE 12", 5,
                 "Command failed with return code 5: SEND /DELETE 12\n"
                 "SEND takes at most 1 positional parameter; 12 at character 14 is one "
                 "too many: is a / or an = missing?"},
        BadInput{"EmptyCommand", "U", "", 7, "No command was given: the text is empty or holds only blanks."},
        BadInput{"BlankCommand", "U", "   ", 7, "No command was given: the text is empty or holds only blanks."},
        BadInput{"DeleteOfAnUnknownCommand", "U", "SEND /DELETE CMDID=99999", 99,
                 "No such send request, or no such recipient of it.\n"
                 "SEND: no send entry has the number 99999; the operator listings show the send entries with their "
                 "numbers."},
        BadInput{"RecipientUserIsRefused", "U", "SEND DSN='{F}' (SID=PART1 UID='root')", 99,
                 "Command SEND: UID=root in a recipient group is not supported: the receiving station's receive "
                 "entries (RESENTR) decide which local user gets the file."},
        BadInput{"VirtualNameTooLong", "U", "SEND DSN='{F}' (SID=PART1 DSNNEW=ABCDEFGHIJKLMNOPQRSTUVWXYZ1)", 99,
                 "Command SEND: invalid DSNNEW ABCDEFGHIJKLMNOPQRSTUVWXYZ1.\n"
                 "DSNNEW takes a virtual file name of 1 to 26 characters: letters, digits, blanks and & ( ) - . /."},
        BadInput{"UnknownStation", "U", "SEND DSN='{F}' (SID=NOSUCH)", 99,
                 "Invalid station id NOSUCH.\nNo station NOSUCH is defined: a partner is defined in the station "
                 "definition file and loaded with MODST."},
        BadInput{"StationIdTooLongInSend", "U", "SEND DSN='{F}' (SID=ABCDEFGHIJKLMNOPQ)", 99,
                 "Invalid station id ABCDEFGHIJKLMNOPQ.\nSID takes a station id of 1 to 16 characters."},
        BadInput{"StationIdTooLong", "A", "RESENTR DSN=F SID=ABCDEFGHIJKLMNOPQ", 99,
                 "Command RESENTR: invalid SID ABCDEFGHIJKLMNOPQ.\nSID takes a station id of 1 to 16 characters."},
        BadInput{"CreatedEntryTellsItsNumber", "U", "SEND DSN='{F}' (SID=PART1)", 0,
                 "Command executed: SEND /CREATE\nSend entry {CN}: list, hold, release or delete it with "
                 "CMDID={CN}."}),
    zyn::test::NamedCase());

// A detail line that does not fit the reply's capacity is cut to it; the
// first line stays whole.
TEST_F(BadInputs, DetailLineIsCutToTheReplysCapacity) {
  as_user("U", [](const std::string &) {
    Reply r(60);
    EXPECT_EQ(run("SNED X", r), 2);
    EXPECT_EQ(r.text(), std::string("Command failed with return code 2: SNED X\nSNED is no command; the commands are ")
                            .substr(0, 60));
  });
}

// Without a readable environment file no catalogue can be found either:
// the reply still says what to fix instead of staying empty.
TEST(NoInstallation, TheReplyNamesTheEnvironmentFile) {
  zyn::test::in_child([] {
    ::setenv("ZYNENV", "/nonexistent/zynenv.dat", 1);
    Reply r;
    EXPECT_NE(run("SEND DSN=X (SID=P)", r), 0);
    EXPECT_EQ(r.cls(), 'E');
    EXPECT_NE(r.text().find("the environment file /nonexistent/zynenv.dat that ZYNENV names cannot be read"),
              std::string::npos)
        << r.text();
  });
}

}  // namespace
