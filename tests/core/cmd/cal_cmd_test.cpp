// Call interface: command texts through zyncal, command states and id
// look-ups.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cmd_fixture.h"
#include "core/cmd/zyncal.h"
#include "tests/support/dates.h"

namespace {

using namespace zyn::cmdtest;

// Sends command texts through zyncal and checks what comes back through its out parameters: class
// letter, reply, reply length and command number. The tests work in a child process, where
// zyncalInit comes before the first command or look-up and set_user chooses whose rights the
// command runs with. The trace is read in the parent after the child has ended. The later tests
// write KT and OP rows themselves and read them back through the state and id look-ups.
class CalCmd : public CmdTest {};

TEST_F(CalCmd, ReplyIsCutWithinTheCapacityAndTheCapacityTellsItsLength) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    const char text[] = "START";
    int32_t len = 5, cap = 10, cn = -1;
    char cls = 0;
    char reply[16];
    std::memset(reply, 'x', sizeof reply);
    // cap goes in as the size of the buffer and comes out as the full length of the reply:
    // "Command executed: " is 18 characters and "START" 5, hence 23 although only 9 were stored.
    ASSERT_EQ(zyncal(text, &len, &cls, reply, &cap, &cn), 0);
    EXPECT_EQ(cls, 'I');
    EXPECT_STREQ(reply, "Command e");  // nine characters and the NUL
    EXPECT_EQ(reply[10], 'x');
    EXPECT_EQ(cap, 23);  // "Command executed: START"
    EXPECT_EQ(cn, 0);

    // cap still holds 23 from the call before, more than the 16 bytes of reply, so it must be set
    // again before each call. With 16, fifteen characters and the NUL fit.
    cap = sizeof reply;
    EXPECT_EQ(zyncal(text, &len, &cls, reply, &cap, &cn), 0);
    EXPECT_STREQ(reply, "Command execute");
    // A capacity of 0 is no error: the call still returns 0 and tells the length, so a caller can
    // ask how large a buffer it needs.
    cap = 0;
    EXPECT_EQ(zyncal(text, &len, &cls, reply, &cap, &cn), 0);
    EXPECT_EQ(cap, 23);
  });
}

TEST_F(CalCmd, OnlyTheGivenLengthRunsAndTheCallersTextStaysAsItWas) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    const char text[] = "PRINT X";
    // A len of 5 ends the command after "PRINT". Had zyncal read on to the NUL, X would have
    // served as the parameter and the call would not fail with 6.
    int32_t len = 5, cap = 100, cn = 0;
    char cls = 0;
    char reply[100];
    EXPECT_EQ(zyncal(text, &len, &cls, reply, &cap, &cn), 6);  // "PRINT" alone lacks its parameter
    EXPECT_EQ(cls, 'E');
    EXPECT_STREQ(reply, "Command failed with return code 6: PRINT\nPRINT needs at least 1 positional parameter.");
    EXPECT_STREQ(text, "PRINT X");
  });
}

TEST_F(CalCmd, CommandNumberOfTheCreatedCommandIsHandedBack) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("O");
    const std::string text = "OPCMD CMD='listcmd'";
    int32_t len = static_cast<int32_t>(text.size()), cap = 100, cn = 0;
    char cls = 0;
    char reply[100];
    ASSERT_EQ(zyncal(text.c_str(), &len, &cls, reply, &cap, &cn), 0);
    // cn went in as 0, so 101 can only have been stored by the call. The START test above gets 0
    // there, as no command is created.
    EXPECT_EQ(cn, 101);
    EXPECT_STREQ(reply, "Command executed: OPCMD");
  });
}

// Each call spoils one argument and leaves the others valid, so a -5 points to that argument. No
// zyncalInit has run here: the refusal does not depend on it.
TEST_F(CalCmd, BadArgumentsAreRefused) {
  in_child([] {
    int32_t len = 3, cap = 10, cn = 0, neg = -1;
    char cls = 0, reply[10];
    EXPECT_EQ(zyncal(nullptr, &len, &cls, reply, &cap, &cn), -5);
    EXPECT_EQ(zyncal("END", nullptr, &cls, reply, &cap, &cn), -5);
    EXPECT_EQ(zyncal("END", &neg, &cls, reply, &cap, &cn), -5);
    EXPECT_EQ(zyncal("END", &len, nullptr, reply, &cap, &cn), -5);
    EXPECT_EQ(zyncal("END", &len, &cls, nullptr, &cap, &cn), -5);
  });
}

TEST_F(CalCmd, PasswordsDoNotReachTheTrace) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    // The last two as the parser reads them: the value behind an unclosed
    // quote of the value before, and behind a ')'.
    for (const std::string text : {"USER UID=X PASSWORD=topsecret", "USER UID=abc NAME=\"x PASSWORD=topsecret",
                                   "USER UID=Y PASSWORD=)topsecret"}) {
      // The return code is dropped because the malformed texts may well fail; what counts is that
      // neither a success nor an error reply quotes the password.
      int32_t len = static_cast<int32_t>(text.size()), cap = 100, cn = 0;
      char cls = 0, reply[100];
      (void)zyncal(text.c_str(), &len, &cls, reply, &cap, &cn);
      EXPECT_EQ(std::string(reply).find("topsecret"), std::string::npos) << reply;
      EXPECT_EQ(std::string(reply).find("TOPSECRET"), std::string::npos) << reply;
    }
  });
  // The upper-case spelling is searched too, so that a copy of the text folded to capitals would
  // also be noticed.
  EXPECT_EQ(trace().find("topsecret"), std::string::npos) << trace();
  EXPECT_EQ(trace().find("TOPSECRET"), std::string::npos) << trace();
  // Without these counts the test would also pass if nothing had been traced. The second shows
  // that the ')' stays and the masking covers what follows it.
  EXPECT_GE(trace_count("PASSWORD=***"), 1);
  EXPECT_GE(trace_count("PASSWORD=)***"), 1);
}

TEST_F(CalCmd, ListCmdGivesStateLetterAndErrorCode) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    add_kt(300, "SE", "hn");
    ASSERT_EQ(rpdsql("UPDATE KT SET ERRORCODE = 42 WHERE CN = 300", nullptr), 0);
    ZYNCMD c{};
    ASSERT_EQ(zynlistcmd(300, &c), 0);
    // Only the first letter of the stored state "hn" is handed out.
    EXPECT_EQ(c.status, 'h');
    EXPECT_EQ(c.errorcode, 42);
    // A number without a command gives -1, a null record -5, so callers can tell the two apart.
    EXPECT_EQ(zynlistcmd(301, &c), -1);
    EXPECT_EQ(zynlistcmd(300, nullptr), -5);
  });
}

using zyn::test::date_of;

// Puts a time in epoch seconds into one KT column. The column name goes into the statement as it
// is and must be a real one. A failed ASSERT leaves only this helper, not the calling test.
void set_time(int32_t cn, const char *column, time_t t) {
  const std::string text =
      std::string("UPDATE KT SET ") + column + " = " + std::to_string(t) + " WHERE CN = " + std::to_string(cn);
  ASSERT_EQ(rpdsql(text.c_str(), nullptr), 0) << text;
}

TEST_F(CalCmd, ListCmd2TakesTheLatestChange) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    // The time is read once, so the stored values and the expected texts come from the same
    // second.
    const time_t now = std::time(nullptr);
    for (int32_t cn : {310, 311, 312, 313}) add_kt(cn, "SE", "qn");
    set_time(310, "DTSCHEDULE", now + 86400);  // tomorrow: not a change yet
    set_time(311, "DTSCHEDULE", now - 3600);   // an hour ago
    set_time(312, "DTSCHEDULE", now - 3600);
    set_time(312, "DTLASTUSED", now - 60);
    set_time(313, "DTDONE", now - 7200);
    // For 313 the hold lies 1800 seconds before the end (9000 against 7200 seconds ago), so DTDONE
    // is the later change and must win.
    set_time(313, "DTHOLD", now - 9000);
    struct Case {
      int32_t cn;
      std::string expect;
    } cases[] = {
        {310, "2024/03/01 10:00:00"},
        {311, date_of(now - 3600)},
        {312, date_of(now - 60)},
        {313, date_of(now - 7200)},
    };
    for (const Case &c : cases) {
      ZYNCMD2 z{};
      ASSERT_EQ(zynlistcmd2(c.cn, &z), 0);
      EXPECT_EQ(z.status, 'q');
      EXPECT_EQ(std::string(z.dt_lastchange), c.expect) << c.cn;
    }
    ZYNCMD2 z{};
    EXPECT_NE(zynlistcmd2(399, &z), 0);
  });
}

TEST_F(CalCmd, StationAndOdetteIdsLookEachOtherUp) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    OPelem op{};
    std::strcpy(op.SID, "PARTNER");
    std::strcpy(op.ODETTEID, "O0013000PARTNER");
    ASSERT_EQ(insOPelem(&op), 0);
    char *odid = zyngetodid("PARTNER");
    ASSERT_NE(odid, nullptr);
    EXPECT_STREQ(odid, "O0013000PARTNER");
    // The look-ups return memory that the caller owns and releases with free. An unknown or null
    // name gives a null pointer.
    std::free(odid);
    char *sid = zyngetsid("O0013000PARTNER");
    ASSERT_NE(sid, nullptr);
    EXPECT_STREQ(sid, "PARTNER");
    std::free(sid);
    EXPECT_EQ(zyngetodid("NOSTATION"), nullptr);
    EXPECT_EQ(zyngetsid("NOID"), nullptr);
    EXPECT_EQ(zyngetodid(nullptr), nullptr);
  });
}

}  // namespace
