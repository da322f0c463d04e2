// User-command entry: replies, the command table, START and END, the
// privilege matrix, and the status change of a command row.
#include "core/cmd/zyncmd.h"
#include "cmd_reply.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "cmd_fixture.h"
#include "core/base/cmdlang.h"
#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/tables/userutil.h"
#include "core/db/txguard.h"

namespace {

using namespace zyn::cmdtest;

// A reply record of the user-command entry.
using Reply = zyn::cmdtest::CmdReply;

class Zyncmd : public CmdTest {};

TEST_F(Zyncmd, SuccessfulCommandGetsCmdExecutedAndEveryCommandIsDefined) {
  as_user("A", [] {
    Reply r;
    ASSERT_EQ(zyncmd("START /USER", r.rec()), 0);
    EXPECT_EQ(r.cls(), 'I');
    EXPECT_EQ(r.text(), "Command executed: START /USER");
    EXPECT_EQ(zyncmd_started(), 1);
    EXPECT_STREQ(zyncmd_lid(), "LOCAL1");
    EXPECT_STREQ(zyncmd_language(), "E");
    for (const char *name : {"START", "END", "USER", "RECV", "EERP", "SEND", "RESENTR", "RECEIVER", "MODST",
                             "DELST", "ACTIVATE", "SETPARM", "LISTPARM", "PRINT", "SENDJOB", "OPCMD"}) {
      EXPECT_EQ(zyncmd((std::string("HELP ") + name).c_str(), r.rec()), 0) << name;
    }
    EXPECT_EQ(zyncmd("HELP NOSUCH", r.rec()), 2);
  });
}

TEST_F(Zyncmd, ParseErrorsGiveCmdErrorWithTheParserCode) {
  as_user("U", [] {
    // The second line says where the line fails and why.
    struct Case {
      const char *text;
      int rc;
      const char *detail;
    } cases[] = {
        {"NOSUCH COMMAND", 2,  // not in the table
         "NOSUCH is no command; the commands are START END USER RECV EERP SEND RESENTR RECEIVER MODST DELST "
         "ACTIVATE SETPARM LISTPARM PRINT SENDJOB OPCMD."},
        {"PRINT", 6, "PRINT needs at least 1 positional parameter."},  // a missing positional
        {"PRINT A B", 5,                                                // one too many
         "PRINT takes at most 1 positional parameter; B at character 9 is one too many: is a / or an = missing?"},
        {"OPCMD CMD=a CMD=b", 4, "The keyword CMD is given a second time at character 13."},  // a keyword twice
        {"START FOO=1 /USER", 1,  // an option after a keyword
         "/USER at character 13 stands behind a keyword: an option comes right after the command word, before "
         "the keywords."},
        {"START: 0-1", 1, "Syntax error at character 6: : cannot stand there."},  // a definition is no command line
    };
    for (const Case &c : cases) {
      Reply r;
      EXPECT_EQ(zyncmd(c.text, r.rec()), c.rc) << c.text;
      EXPECT_EQ(r.cls(), 'E') << c.text;
      EXPECT_EQ(r.text(), "Command failed with return code " + std::to_string(c.rc) + ": " + c.text + "\n" + c.detail)
          << c.text;
    }
    // A line without a command runs nothing and is refused.
    Reply blank;
    EXPECT_EQ(zyncmd("   ", blank.rec()), CI_EMPTY);
    EXPECT_EQ(blank.cls(), 'E');
    EXPECT_EQ(blank.text(), "No command was given: the text is empty or holds only blanks.");
  });
}

TEST_F(Zyncmd, OverLongTokenIsASyntaxErrorAndTheReplyIsCutToItsCapacity) {
  as_user("A", [] {
    Reply r(60);
    const std::string text = "OPCMD CMD=" + std::string(600, 'x');
    EXPECT_EQ(zyncmd(text.c_str(), r.rec()), 1);
    EXPECT_EQ(r.cls(), 'E');
    EXPECT_EQ(r.text().size(), 60u);
    EXPECT_EQ(r.text().rfind("Command failed with return code 1: OPCMD CMD=xxx", 0), 0u) << r.text();
  });
}

TEST_F(Zyncmd, FailuresWithoutAReplyGetCmdErrorAndPasswordsAreMasked) {
  as_user("A", [] {
    Reply r;
    // An option after a keyword fails in the parser.
    EXPECT_NE(zyncmd("USER UID=OTTO PASSWORD='geheim 1' /C", r.rec()), 0);
    EXPECT_EQ(r.cls(), 'E');
    EXPECT_EQ(r.text().rfind("Command failed with return code ", 0), 0u) << r.text();
    EXPECT_EQ(r.text().find("geheim"), std::string::npos) << r.text();
    // A line that cannot parse shows nothing behind the password keyword.
    EXPECT_NE(r.text().find("USER UID=OTTO PASSWORD=***"), std::string::npos) << r.text();
    EXPECT_EQ(r.text().find("/C"), std::string::npos) << r.text();
    // The line that says where the parse failed hides the token too: behind
    // a password keyword it may be a piece of the password.
    EXPECT_NE(r.text().find("\n*** at character 35 stands behind a keyword"), std::string::npos) << r.text();
    // The value the parser reads behind a stray ')' or an unclosed quote.
    for (const char *line :
         {"USER /C UID=abc PASSWORD=)secret1 UID=again", "USER /C UID=abc NAME=\"x PASSWORD=secret1 UID=again"}) {
      Reply b;
      EXPECT_EQ(zyncmd(line, b.rec()), CI_TWICE) << line;
      EXPECT_EQ(b.text().rfind("Command failed with return code 4: ", 0), 0u) << b.text();
      EXPECT_EQ(b.text().find("ecret1"), std::string::npos) << b.text();
      EXPECT_EQ(b.text().find("ECRET1"), std::string::npos) << b.text();
      EXPECT_NE(b.text().find("***"), std::string::npos) << b.text();
    }
    // A handler's own reply never repeats the command text with its password.
    Reply u;
    EXPECT_EQ(zyncmd("USER UID=OTTO PASSWORD='geheim 1' NAME=X", u.rec()), 0);
    EXPECT_EQ(u.text().find("geheim"), std::string::npos) << u.text();
  });
}

TEST_F(Zyncmd, StartWithAnOptionOtherThanUIsRefused) {
  as_user("A", [] {
    for (const char *text : {"START /XYZ", "START USER", "START 12"}) {
      Reply r;
      EXPECT_EQ(zyncmd(text, r.rec()), 99) << text;
      EXPECT_EQ(r.text(), "Invalid START: only an option beginning with /U and ZYNENV=file are accepted.");
    }
    EXPECT_EQ(zyncmd_started(), 0);
  });
}

TEST_F(Zyncmd, StartWithZynenvSetsTheEnvironmentFileFirst) {
  const std::string env = env_;
  in_child([env] {
    ::unsetenv("ZYNENV");  // only START names the file
    Reply r;
    const std::string text = "START /U ZYNENV='" + env + "'";
    // The user has no row; the unknown-user exit refuses by default.
    ASSERT_EQ(zyncmd(text.c_str(), r.rec()), 99) << r.text();
    EXPECT_EQ(r.text(), "User " + current_user() + " is not a user of the system.");
    char name[RPDPRM_ZYNENV_MAX + 1] = "";
    ASSERT_EQ(rpdprm("get", "ZYNENV", name), 0);
    EXPECT_EQ(std::string(name), env);
    EXPECT_STREQ(zyncmd_lid(), "LOCAL1");  // read through the file START named
    EXPECT_EQ(zyncmd_started(), 0);
  });
}

TEST_F(Zyncmd, UnknownUserIsAcceptedOnlyWhenTheParameterSaysSo) {
  in_db([] {
    ASSERT_EQ(rpdsql("UPDATE PT SET VAL = '1' WHERE NAME = 'ACCEPTUNKNOWNUSER'", nullptr), 0);
    Reply r;
    ASSERT_EQ(zyncmd("START", r.rec()), 0);
    EXPECT_EQ(r.cls(), 'W');  // the start's own reply stays
    EXPECT_EQ(r.text(), "Start accepted for a user without a user definition.");
    EXPECT_EQ(zyncmd_started(), 1);
  });
}

TEST_F(Zyncmd, DisabledSystemRefusesTheStart) {
  std::string text = read_file(env_);
  text.replace(text.find("MODE = 'N'"), 10, "MODE = 'S'");
  write_file(env_, text);
  in_db([] {
    Reply r;
    EXPECT_EQ(zyncmd("START", r.rec()), 99);
    EXPECT_EQ(r.text(), "The system is disabled; no command is accepted.");
    EXPECT_EQ(zyncmd_started(), 0);
  });
}

TEST_F(Zyncmd, EndClosesTheDatabaseAndTheNextCommandStartsAgain) {
  as_user("A", [] {
    Reply r;
    ASSERT_EQ(zyncmd("START", r.rec()), 0);
    ASSERT_EQ(zyncmd("END", r.rec()), 0);
    EXPECT_EQ(r.text(), "Command executed: END");
    EXPECT_EQ(zyncmd_started(), 0);
    EXPECT_EQ(lpdiag_db_is_open(), 0);
    ASSERT_EQ(zyncmd("PRINT X", r.rec()), 99);  // implicit start, then PRINT's refusal
    EXPECT_EQ(zyncmd_started(), 1);
    EXPECT_EQ(r.text(), "Invalid PRINT: printing is not available.");
    ASSERT_EQ(zyncmd("END", r.rec()), 0);
    ASSERT_EQ(zyncmd("END", r.rec()), 0);  // END before a start starts first
  });
}

// A program's language option holds over the user's row; an empty one gives
// the default back.  A language without catalogues falls back to LANGUAGE's.
TEST_F(Zyncmd, AProgramsLanguageHoldsUntilItIsCleared) {
  as_user("A", [] {
    zyncmd_set_language("Deutsch");
    EXPECT_STREQ(zyncmd_language(), "D");
    Reply r;
    ASSERT_EQ(zyncmd("START", r.rec()), 0);
    EXPECT_STREQ(zyncmd_language(), "D");
    EXPECT_EQ(r.text(), "Command executed: START");
    ASSERT_EQ(zyncmd("END", r.rec()), 0);
    zyncmd_set_language("");
    EXPECT_STREQ(zyncmd_language(), "");
    ASSERT_EQ(zyncmd("START", r.rec()), 0);
    EXPECT_STREQ(zyncmd_language(), "E");
    zyncmd_set_language("9");
    EXPECT_STREQ(zyncmd_language(), "");
  });
}

TEST_F(Zyncmd, EveryCommandWakesTheMonitorOnce) {
  as_user("A", [] {
    Monitor m;
    ASSERT_TRUE(m.start());
    Reply r;
    ASSERT_EQ(zyncmd("START", r.rec()), 0);
    EXPECT_EQ(m.wakeups(), 1);
    EXPECT_EQ(zyncmd("NOSUCH", r.rec()), 2);  // also a failed one
    EXPECT_EQ(m.wakeups(), 2);
  });
}

// requested letter x the user's letter (none: no user row).
TEST_F(Zyncmd, PrivilegeMatrix) {
  in_db([] {
    struct Row {
      const char *user;
      int a, o, u, other;
    } rows[] = {
        {"A", 1, 1, 1, 0},
        {"O", 0, 1, 1, 0},
        {"U", 0, 0, 1, 0},
        {nullptr, 0, 0, 0, 0},
    };
    ::setenv("ZYNSUPERUSER", "1", 1);  // grants nothing
    for (const Row &row : rows) {
      set_user(row.user);
      const std::string who = row.user != nullptr ? row.user : "none";
      EXPECT_EQ(rpxpriv("A"), row.a) << who;
      EXPECT_EQ(rpxpriv("O"), row.o) << who;
      EXPECT_EQ(rpxpriv("U"), row.u) << who;
      EXPECT_EQ(rpxpriv("X"), row.other) << who;
      EXPECT_EQ(rpxpriv(""), 0) << who;
      char priv[2] = "?";
      const int rc = zyncmd_user_priv(priv);
      EXPECT_STREQ(priv, row.user != nullptr ? row.user : "U") << who;
      EXPECT_EQ(rc == 0, row.user != nullptr) << who;
    }
    EXPECT_EQ(rpxpriv(nullptr), 0);
  });
}

TEST_F(Zyncmd, UserWithoutRowHoldsUWhenUnknownUsersAreAccepted) {
  in_db([] {
    ASSERT_EQ(rpdsql("UPDATE PT SET VAL = '1' WHERE NAME = 'ACCEPTUNKNOWNUSER'", nullptr), 0);
    EXPECT_EQ(rpxpriv("U"), 1);
    EXPECT_EQ(rpxpriv("O"), 0);
    EXPECT_EQ(rpxpriv("A"), 0);
    EXPECT_EQ(rpxpriv("Z"), 0);
  });
}

KTelem kt_of(int32_t cn) {
  KTelem kt{};
  EXPECT_EQ(getKTelemByCn(cn, &kt), 0);
  return kt;
}

TEST_F(Zyncmd, SetCmdStatusHoldsReleasesAndDeletes) {
  in_db([] {
    add_kt(11, "SE", "qn");
    const std::string user = current_user();
    ASSERT_EQ(zyncmd_set_cmd_status(11, "hn"), 0);
    KTelem kt = kt_of(11);
    EXPECT_STREQ(kt.STATUS, "hn");
    EXPECT_STREQ(kt.HELDBY, "U");
    EXPECT_EQ(std::string(kt.XIDHELD), user);
    EXPECT_STRNE(kt.DTHOLD, "");
    EXPECT_STRNE(kt.DTSCHEDULE, "2024/03/01 10:00:00");  // made due now

    ASSERT_EQ(zyncmd_set_cmd_status(11, "qn"), 0);
    kt = kt_of(11);
    EXPECT_STREQ(kt.STATUS, "qn");
    EXPECT_STREQ(kt.FREEDBY, "U");
    EXPECT_EQ(std::string(kt.XIDFREED), user);
    EXPECT_STREQ(kt.DTFREE, kt.DTSCHEDULE);

    ASSERT_EQ(zyncmd_set_cmd_status(11, "dn"), 0);
    kt = kt_of(11);
    EXPECT_STREQ(kt.STATUS, "dn");
    EXPECT_STREQ(kt.DELETEDBY, "U");
    EXPECT_EQ(std::string(kt.XIDDELETED), user);
    EXPECT_STRNE(kt.DTDONE, "");
  });
}

TEST_F(Zyncmd, SetCmdStatusOfASerialCommandOnlyMarksItHeldBySerial) {
  in_db([] {
    add_kt(12, "SE", "hn", 1);
    ASSERT_EQ(zyncmd_set_cmd_status(12, "qn"), 0);
    const KTelem kt = kt_of(12);
    EXPECT_STREQ(kt.STATUS, "hn");
    EXPECT_STREQ(kt.HELDBY, "S");
    EXPECT_EQ(kt.FLAGSERIAL, 1);
  });
}

TEST_F(Zyncmd, SetCmdStatusChangesNothingOnEndedDeletedOrUnknown) {
  in_db([] {
    add_kt(13, "SE", "en");
    add_kt(14, "SK", "dn");
    add_kt(15, "SE", "qn");
    for (int32_t cn : {13, 14}) {
      const KTelem before = kt_of(cn);
      EXPECT_EQ(zyncmd_set_cmd_status(cn, "hn"), 99) << cn;
      const KTelem after = kt_of(cn);
      EXPECT_STREQ(after.STATUS, before.STATUS);
      EXPECT_STREQ(after.DTSCHEDULE, "2024/03/01 10:00:00") << cn;  // the due time too
      EXPECT_STREQ(after.HELDBY, before.HELDBY);
    }
    EXPECT_EQ(zyncmd_set_cmd_status(15, "xn"), 99);
    EXPECT_STREQ(kt_of(15).DTSCHEDULE, "2024/03/01 10:00:00");
    EXPECT_EQ(zyncmd_set_cmd_status(15, "qnn"), 99);
    EXPECT_EQ(zyncmd_set_cmd_status(15, nullptr), 99);
    EXPECT_EQ(zyncmd_set_cmd_status(999, "hn"), 99);  // no such command
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
  });
}

// A refusal inside the caller's bracket leaves the caller's work to the
// caller: the hold of 15 stays and the caller's commit keeps it.
TEST_F(Zyncmd, SetCmdStatusRefusedInsideTheCallersBracketLeavesItsWorkToTheCaller) {
  in_db([] {
    add_kt(13, "SE", "en");
    add_kt(15, "SE", "qn");
    {
      zyn::sql::TxGuard tx;
      ASSERT_EQ(zyncmd_set_cmd_status(15, "hn"), 0);
      EXPECT_EQ(zyncmd_set_cmd_status(13, "hn"), 99);
      EXPECT_EQ(sqlGetAutocommDepth(), 1);
      EXPECT_STREQ(kt_of(15).STATUS, "hn");
      EXPECT_EQ(tx.commit(), 0);
    }
    EXPECT_STREQ(kt_of(15).STATUS, "hn");
    EXPECT_STREQ(kt_of(13).STATUS, "en");
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
  });
}

TEST_F(Zyncmd, MessageToStandardOutputPrintsClassAndText) {
  in_db([] {
    zyn::test::CaptureFd out(1);
    EXPECT_EQ(rpxpriv_msg_stdout("UTILS", "MISSING_PARM", 2, "opcmd", "CMD", 0), 0);
    EXPECT_EQ(out.text(), "E: Command opcmd: parameter CMD is missing.\n");
  });
  in_db([] {
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(rpxpriv_msg_stdout("UTILS", "NO_SUCH_MESSAGE", 0, 0), 99);
    EXPECT_NE(err.text().find("MSGNAME=NO_SUCH_MESSAGE"), std::string::npos) << err.text();
  });
}

}  // namespace
