// OPCMD, LISTPARM and PRINT through the user-command entry.
#include "core/cmd/opcmd.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "cmd_fixture.h"
#include "core/cmd/zyncmd.h"
#include "cmd_reply.h"

namespace {

using namespace zyn::cmdtest;

// A reply record of the user-command entry.
using Reply = zyn::cmdtest::CmdReply;

class Opcmd : public CmdTest {};
// Granted and refused callers are separate suites because every test of a parameterised suite runs
// with all the letters given to it.
class OpcmdGranted : public CmdTest, public ::testing::WithParamInterface<const char *> {};
class OpcmdRefused : public CmdTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(OpcmdGranted, QueuesOneOkRowOneKtRowAndOneWakeUp) {
  as_user(GetParam(), [] {
    // The semaphore has to exist before the command runs, or there would be nothing to count the
    // wake-up on.
    Monitor m;
    ASSERT_TRUE(m.start());
    Reply r;
    ASSERT_EQ(zyncmd("OPCMD CMD='holdcmd cn=12'", r.rec()), 0) << r.text();
    EXPECT_EQ(r.cls(), 'I');
    EXPECT_EQ(r.text(), "Command executed: OPCMD");
    EXPECT_EQ(m.wakeups(), 1);
    EXPECT_EQ(count_rows("OK"), 1);
    EXPECT_EQ(count_rows("KT"), 1);
    // The OK row and the KT row share this number, so it finds both. It is kept per process and
    // must be read in the child that ran the command.
    const int32_t cn = zyncmd_last_cn;
    OKelem ok{};
    ASSERT_EQ(getOKelemByCn(cn, &ok), 0);
    EXPECT_STREQ(ok.CID, "ZYNBAT");
    EXPECT_EQ(ok.CPID, static_cast<int32_t>(getpid()));
    EXPECT_STREQ(ok.TEXTOK, "holdcmd cn=12");
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(cn, &kt), 0);
    EXPECT_STREQ(kt.CMDTYPE, "OK");
    EXPECT_STREQ(kt.STATUS, "qn");
    // The priority equals the parameter OKPRIO, which LISTPARM below reads back as 10.
    EXPECT_EQ(kt.PRIORITY, 10);
    EXPECT_STREQ(kt.DTCREATED, kt.DTSCHEDULE);
    EXPECT_EQ(zyncmd_started(), 0);  // OPCMD runs no start
  });
}

INSTANTIATE_TEST_SUITE_P(AdministratorOrOperator, OpcmdGranted, ::testing::Values("A", "O"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           // GoogleTest allows just letters, digits and underscores in these
                           // names, so each letter is given a word.
                           return std::string(*i.param == 'A' ? "Administrator" : "Operator");
                         });

TEST_P(OpcmdRefused, InsufficientPrivilegeAndNothingStored) {
  as_user(GetParam(), [] {
    Monitor m;
    ASSERT_TRUE(m.start());
    Reply r;
    EXPECT_EQ(zyncmd("OPCMD CMD='holdcmd cn=12'", r.rec()), 99);
    EXPECT_EQ(r.cls(), 'E');
    EXPECT_EQ(r.text(), "Command OPCMD: user " + current_user() + " has not the privilege for holdcmd cn=12.");
    EXPECT_EQ(count_rows("OK"), 0);
    EXPECT_EQ(count_rows("KT"), 0);
    EXPECT_EQ(m.wakeups(), 0);
  });
}

// "U", and a user without a user row.
INSTANTIATE_TEST_SUITE_P(UserOrUnknown, OpcmdRefused, ::testing::Values("U", nullptr),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           // The pointer is tested first because a std::string must not be built
                           // from null.
                           return std::string(i.param != nullptr ? "User" : "NoUserRow");
                         });

TEST_F(Opcmd, MissingOrOverLongTextIsRefused) {
  as_user("A", [] {
    Reply r;
    EXPECT_EQ(zyncmd("OPCMD", r.rec()), 99);
    EXPECT_EQ(r.text(), "Command opcmd: parameter CMD is missing.");
    const std::string longest(OPCMD_TEXT_MAX, 'x');
    // OPCMD_TEXT_MAX is the longest text accepted: one character more is refused, while exactly
    // that many are stored uncut further down.
    EXPECT_EQ(zyncmd(("OPCMD CMD='" + longest + "x'").c_str(), r.rec()), 99);
    // rfind from position 0 compares the start of the reply alone.
    EXPECT_EQ(r.text().rfind("Command OPCMD: invalid CMD ", 0), 0u) << r.text();
    EXPECT_EQ(count_rows("OK"), 0);
    EXPECT_EQ(zyncmd(("OPCMD CMD='" + longest + "'").c_str(), r.rec()), 0);
    OKelem ok{};
    ASSERT_EQ(getOKelemByCn(zyncmd_last_cn, &ok), 0);
    EXPECT_EQ(std::string(ok.TEXTOK), longest);
  });
}

TEST_F(Opcmd, FailedInsertIsReportedAndLeavesNothingAndNoWakeUp) {
  as_user("A", [] {
    // LC stands at 100, so the command draws 101 and its KT insert meets this row.
    add_kt(101, "SE", "qn");  // the number the next OPCMD draws
    Monitor m;
    ASSERT_TRUE(m.start());
    Reply r;
    EXPECT_EQ(zyncmd("OPCMD CMD='holdcmd cn=12'", r.rec()), 99);
    EXPECT_EQ(r.text(), "Command failed with return code 99: OPCMD CMD='holdcmd cn=12'");
    // The two rows stand or fall together: no OK row may remain without its KT row. The one KT row
    // counted next is the row placed above.
    EXPECT_EQ(count_rows("OK"), 0);
    EXPECT_EQ(count_rows("KT"), 1);
    EXPECT_EQ(m.wakeups(), 0);
    // The failure path has to close the transaction level it opened, or later statements of the
    // process would run inside it.
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
  });
}

TEST_F(Opcmd, ListparmRepliesTheBareValueOfTheUpperCasedName) {
  as_user("O", [] {
    Reply r;
    ASSERT_EQ(zyncmd("LISTPARM lid", r.rec()), 0);
    EXPECT_EQ(r.cls(), 'I');
    EXPECT_EQ(r.text(), "LOCAL1");
    EXPECT_EQ(r.rec()->length, 6);
    // Three characters fit, plus the terminator for which CmdReply allocates one more byte.
    Reply small(3);
    ASSERT_EQ(zyncmd("LISTPARM OKPRIO", small.rec()), 0);
    EXPECT_EQ(small.text(), "10");
    ASSERT_EQ(zyncmd("LISTPARM LID", small.rec()), 0);
    EXPECT_EQ(small.text(), "LOC");  // cut to the reply's capacity
    // The length is that of the whole value, 6 for LOCAL1, so a caller can tell that LOC was cut.
    EXPECT_EQ(small.rec()->length, 6);
  });
}

TEST_F(Opcmd, ListparmRefusals) {
  as_user("U", [] {
    Reply r;
    EXPECT_EQ(zyncmd("LISTPARM LID", r.rec()), 99);
    EXPECT_EQ(r.text(), "Command LISTPARM: user " + current_user() + " has not the privilege for DSN.");
    // The new letter counts for the next command in the same process, so the privilege is not kept
    // from the command before.
    set_user("A");
    // An unknown parameter gives 12, a missing one 99 like the refusal for privilege.
    EXPECT_EQ(zyncmd("LISTPARM NOSUCH", r.rec()), 12);
    EXPECT_EQ(r.text(), "Command LISTPARM: invalid parameter NOSUCH.");
    EXPECT_EQ(zyncmd("LISTPARM", r.rec()), 99);
    EXPECT_EQ(r.text(), "Command listparm: parameter PARM is missing.");
  });
}

TEST_F(Opcmd, PrintRefusesEveryForm) {
  as_user("U", [] {
    Reply r;
    EXPECT_EQ(zyncmd("PRINT /X", r.rec()), 99);
    EXPECT_EQ(r.text(), "Command PRINT: invalid option /X.");
    // A leading minus marks an option just as a slash does; the reply shows it in upper case with
    // the slash.
    EXPECT_EQ(zyncmd("PRINT -abc", r.rec()), 99);
    EXPECT_EQ(r.text(), "Command PRINT: invalid option /ABC.");
    EXPECT_EQ(zyncmd("PRINT X", r.rec()), 99);
    EXPECT_EQ(r.text(), "Invalid PRINT: printing is not available.");
  });
}

}  // namespace
