// Tests of holdcmd, freecmd and delcmd, run from OK rows: the command part
// on every state and type, the station part, both together, the command in
// transmission, the deletion request with its reason file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "core/monsvc/op_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"

namespace {

using namespace zyn::optest;

// holdcmd on a command of each state.
struct HoldCase {
  const char *name;
  const char *status;
  // Who holds the command before holdcmd runs, a single blank for nobody. HELDBY is compared
  // afterwards only when the hold succeeds, and then it has to be O.
  const char *heldby;
  const char *message;  // the message after the command's reading
  const char *after;    // STATUS afterwards
};

class HoldStates : public OpTest, public ::testing::WithParamInterface<HoldCase> {};

// Each case puts one SK row with number 12 in place and runs holdcmd on it. A refusal shows only
// in the log and in the unchanged STATUS: run_ok still returns 0, and holdcmd logs its done line
// once whether it held the command or not.
TEST_P(HoldStates, HoldOrRefuse) {
  const HoldCase c = GetParam();
  in_db([c] {
    zyn::optest::add_kt(12, "SK", c.status, c.heldby);
    ASSERT_EQ(zyn::optest::run_ok("holdcmd CN=12"), 0);
    EXPECT_TRUE(was_logged(c.message)) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,holdcmd)"), 1);
    const KTelem kt = zyn::optest::kt_row(12);
    EXPECT_STREQ(kt.STATUS, c.after);
    // Only a message that starts with OK_CN_HELD means that the row was written.
    // OK_CN_ALREADY_HELD does not match this prefix, so the case held by U skips the check for O.
    if (std::string(c.message).rfind("OK_CN_HELD", 0) == 0) {
      EXPECT_STREQ(kt.HELDBY, "O");
      EXPECT_STREQ(kt.XIDHELD, "ZYNBAT");
      // A full time such as 2024/03/01 10:00:00 has 19 characters. Only the length is compared
      // because the hold takes place at a time the test cannot foresee.
      EXPECT_EQ(std::strlen(kt.DTHOLD), 19u);
    }
  });
}

// The second letter of the state decides the held state: qn, fn and sn become hn, while at becomes
// ht. A serial hold (S) does not count as already held: the operator's hold replaces it and HELDBY
// changes from S to O. The states en, pn and yt are refused, keep their value and appear as the
// last field of the message.
INSTANTIATE_TEST_SUITE_P(
    States, HoldStates,
    ::testing::Values(HoldCase{"StatusQn", "qn", " ", "OK_CN_HELD(ZYNBAT,SK,12)", "hn"},
                      HoldCase{"StatusAt", "at", " ", "OK_CN_HELD(ZYNBAT,SK,12)", "ht"},
                      HoldCase{"StatusFn", "fn", " ", "OK_CN_HELD(ZYNBAT,SK,12)", "hn"},
                      HoldCase{"StatusSn", "sn", " ", "OK_CN_HELD(ZYNBAT,SK,12)", "hn"},
                      HoldCase{"HeldByOperator", "hn", "O", "OK_CN_ALREADY_HELD(ZYNBAT,SK,12)", "hn"},
                      HoldCase{"HeldByUser", "hn", "U", "OK_CN_ALREADY_HELD(ZYNBAT,SK,12)", "hn"},
                      HoldCase{"SerialHold", "hn", "S", "OK_CN_HELD(ZYNBAT,SK,12)", "hn"},
                      HoldCase{"StatusEn", "en", " ", "OK_CN_NOT_QUEUED(ZYNBAT,SK,12,en)", "en"},
                      HoldCase{"StatusPn", "pn", " ", "OK_CN_NOT_QUEUED(ZYNBAT,SK,12,pn)", "pn"},
                      HoldCase{"StatusYt", "yt", " ", "OK_CN_NOT_QUEUED(ZYNBAT,SK,12,yt)", "yt"}),
    zyn::test::NamedCase());

// freecmd on held commands of each type and on commands it must refuse.
struct FreeCase {
  const char *name;
  const char *type;
  const char *status;
  const char *heldby;
  const char *message;
  // STATUS afterwards. A released SK or SE goes to qn, a released RE or JS to pn; a refused row
  // keeps the state it had.
  const char *after;
};

class FreeTypes : public OpTest, public ::testing::WithParamInterface<FreeCase> {};

// Each case adds row 14 with its own type, state and holder, then runs freecmd. The start of the
// expected message decides which checks follow, so a new case needs no extra flag, but its message
// has to begin with OK_CN_FREED exactly when the row is to be released.
TEST_P(FreeTypes, ReleaseOrRefuse) {
  const FreeCase c = GetParam();
  in_db([c] {
    zyn::optest::add_kt(14, c.type, c.status, c.heldby);
    ASSERT_EQ(zyn::optest::run_ok("freecmd CN=14"), 0);
    EXPECT_TRUE(was_logged(c.message)) << zyn::optest::all_logged();
    const bool freed = std::string(c.message).rfind("OK_CN_FREED", 0) == 0;
    // Unlike holdcmd, freecmd logs its done line only after a release. Expecting a count of 0 on a
    // refusal keeps that difference fixed.
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,freecmd)"), freed ? 1 : 0);
    const KTelem kt = zyn::optest::kt_row(14);
    EXPECT_STREQ(kt.STATUS, c.after);
    if (freed) {
      EXPECT_STREQ(kt.FREEDBY, "O");
      EXPECT_STREQ(kt.XIDFREED, "ZYNBAT");
      EXPECT_STREQ(kt.DTSCHEDULE, kt.DTFREE);  // released now
      // The equality above would also hold if both fields carried the fixed time that add_kt uses
      // for a new row. This check rules that out.
      EXPECT_STRNE(kt.DTSCHEDULE, "2024/03/01 10:00:00");
    }
  });
}

// The type matters only for the state after the release. The refusals come from the other two
// columns: ht is not accepted even with holder O, and hn with holder S stays held, so freecmd
// cannot lift a serial hold although holdcmd can take it over.
INSTANTIATE_TEST_SUITE_P(Types, FreeTypes,
                         ::testing::Values(FreeCase{"HeldSk", "SK", "hn", "O", "OK_CN_FREED(ZYNBAT,SK,14)", "qn"},
                                           FreeCase{"HeldSe", "SE", "hn", "O", "OK_CN_FREED(ZYNBAT,SE,14)", "qn"},
                                           FreeCase{"HeldRe", "RE", "hn", "O", "OK_CN_FREED(ZYNBAT,RE,14)", "pn"},
                                           FreeCase{"HeldJs", "JS", "hn", "O", "OK_CN_FREED(ZYNBAT,JS,14)", "pn"},
                                           FreeCase{"StatusHt",
                                                    "SK", "ht", "O", "OK_CN_NOT_HELD(ZYNBAT,SK,14,ht)", "ht"},
                                           FreeCase{"NotHeld",
                                                    "SK", "qn", " ", "OK_CN_NOT_HELD(ZYNBAT,SK,14,qn)", "qn"},
                                           FreeCase{"SerialHoldStays",
                                                    "SK", "hn", "S", "OK_CN_SERIAL_HOLD(ZYNBAT,SK,14)", "hn"}),
                         zyn::test::NamedCase());

// The log grows over the three runs, so the counts are running totals. A test that runs several
// commands gives each its own number, here 900 to 902.
TEST_F(OpTest, HoldOfAnInvalidOrUnknownNumber) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("holdcmd CN=abc", "ZYNBAT", 900), 0);
    // The value was typed as abc and comes back as ABC: the parameter is changed to upper case
    // before it is checked.
    EXPECT_TRUE(was_logged("OK_INVALID_CN(ABC)")) << zyn::optest::all_logged();
    ASSERT_EQ(zyn::optest::run_ok("holdcmd CN=77", "ZYNBAT", 901), 0);
    // The type field between the two commas is empty because no row was found to supply it. The
    // searched text stops after the number, which leaves the rest of the message open.
    EXPECT_EQ(zyn::optest::count_logged("OK_CN_NOT_FOUND(ZYNBAT,,77,"), 1) << zyn::optest::all_logged();
    // Two, because holdcmd reports done after the invalid number as well as after the unknown one.
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,holdcmd)"), 2);
    ASSERT_EQ(zyn::optest::run_ok("freecmd CN=77", "ZYNBAT", 902), 0);
    EXPECT_EQ(zyn::optest::count_logged("OK_CN_NOT_FOUND(ZYNBAT,,77,"), 2);
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,freecmd)"), 0);
  });
}

TEST_F(OpTest, HoldOfCommandAndStationTogetherLogsDoneOnce) {
  in_db([] {
    zyn::optest::add_kt(12, "SK", "qn");
    zyn::optest::add_station("P1");
    ASSERT_EQ(zyn::optest::run_ok("holdcmd CN=12 SID=P1"), 0);
    const std::vector<std::string> expected{"OK_READ(ZYNBAT,holdcmd CN=12 SID=P1)", "OK_CN_HELD(ZYNBAT,SK,12)",
                                            "OK_SID_SUSPND(ZYNBAT,P1)", "OK_CMD_DONE(ZYNBAT,holdcmd)"};
    // The whole log is compared, so the order counts too: the command part comes before the
    // station part, and one done line closes both. A done line for each part would make five
    // entries and fail here.
    EXPECT_EQ(zyn::optest::logged(), expected);
    // The last figure is the new suspension flag, 1 for the hold; the release of a station makes
    // the same call with 0.
    EXPECT_TRUE(was_called("rpmst 4 5 P1 1"));
    EXPECT_TRUE(was_called("rpmxmt 7"));
    EXPECT_EQ(zyn::optest::count("SELECT SID FROM NK WHERE SID = 'P1' AND FLAGSUSPND = 1"), 1);
  });
}

// P1 starts suspended and P2 does not, so each command meets one station it has to refuse and
// freecmd also meets one it can release. P2 is tried first, while the two waiting commands are
// still in state sn.
TEST_F(OpTest, StationSuspendAndResumeCases) {
  in_db([] {
    zyn::optest::add_station("P1", 1);
    zyn::optest::add_station("P2");
    zyn::optest::add_kt(20, "SK", "sn");
    // A second waiting row, so that a release which requeues only the first one it finds is
    // noticed.
    zyn::optest::add_kt(21, "SK", "sn");
    ASSERT_EQ(zyn::optest::run_ok("holdcmd SID=P1", "ZYNBAT", 900), 0);
    EXPECT_TRUE(was_logged("OK_SID_IS_SUSPNDED(ZYNBAT,P1)"));
    ASSERT_EQ(zyn::optest::run_ok("holdcmd SID=NONE", "ZYNBAT", 901), 0);
    EXPECT_TRUE(was_logged("OK_SID_NOT_FOUND(ZYNBAT,NONE)"));
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,holdcmd)"), 2);

    // The done lines of the two holdcmd runs are dropped here, since the next check compares the
    // complete log. That check also shows that a refused station release ends without a done line.
    zyn::optest::logged().clear();
    ASSERT_EQ(zyn::optest::run_ok("freecmd SID=P2", "ZYNBAT", 902), 0);
    EXPECT_EQ(zyn::optest::logged(), (std::vector<std::string>{"OK_READ(ZYNBAT,freecmd SID=P2)",
                                                           "OK_SID_NOT_HELD(ZYNBAT,P2)"}));
    ASSERT_EQ(zyn::optest::run_ok("freecmd SID=P1", "ZYNBAT", 903), 0);
    EXPECT_TRUE(was_logged("OK_SID_FREED(ZYNBAT,P1)"));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,freecmd)"));
    EXPECT_TRUE(was_called("rpmst 4 5 P1 0"));
    EXPECT_EQ(zyn::optest::count("SELECT SID FROM NK WHERE SID = 'P1' AND FLAGSUSPND = 0"), 1);
    // Commands waiting for a suspended station are queued again.
    EXPECT_STREQ(zyn::optest::kt_row(20).STATUS, "qn");
    EXPECT_STREQ(zyn::optest::kt_row(21).STATUS, "qn");
  });
}

// Goes through the real station cache instead of recorded calls: the flag is read before the hold,
// after it and after the release, and has to go 0, 1, 0 without the test refreshing anything
// itself.
TEST_F(OpTest, MonitorsSuspendedStationCacheFollowsHoldAndRelease) {
  in_db([] {
    zyn::mo::set_services(nullptr);  // the real caches and transmitter control
    zyn::optest::add_station("P1");
    // Starts at a value that is neither 0 nor 1, so a call that returns 0 without filling the flag
    // cannot pass.
    int32_t flag = -1;
    ASSERT_EQ(rpmst(STGET, STFLAGSUSPND, "P1", &flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(zyn::optest::run_ok("holdcmd SID=P1", "ZYNBAT", 900), 0);
    ASSERT_EQ(rpmst(STGET, STFLAGSUSPND, "P1", &flag), 0);
    EXPECT_EQ(flag, 1) << zyn::optest::all_logged();
    ASSERT_EQ(zyn::optest::run_ok("freecmd SID=P1", "ZYNBAT", 901), 0);
    ASSERT_EQ(rpmst(STGET, STFLAGSUSPND, "P1", &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE"), 2);
  });
}

// With rpmst made to return 16, the hold stops at the cache update. The 16 appears in the message
// on the failed function, the command itself ends with 99 in the syntax message, and run_ok still
// returns 0.
TEST_F(OpTest, FailedCacheUpdateEndsTheHoldWith99) {
  in_db([] {
    zyn::optest::add_station("P1");
    zyn::optest::rpmst_result() = 16;
    ASSERT_EQ(zyn::optest::run_ok("holdcmd SID=P1"), 0);
    EXPECT_TRUE(
        was_logged("FUNCTION_FAILED(holdcmd,rpmst(STUPDT, STFLAGSUSPND, p_sid, ADDR(flg_true)),16)"))
        << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_INVALID_SYNTAX(ZYNBAT,holdcmd SID=P1,99)"));
    // The transmitter call comes after the cache update, as the successful hold shows, so it must
    // be absent when the update fails.
    EXPECT_FALSE(was_called("rpmxmt 7"));
  });
}

// A command in state in is tied to its process by two rows: KT holds ZYNID 55, and the RI row 55
// holds the host and the pid. The hold follows this path to a real child process, ends it and then
// marks the command hn.
TEST_F(OpTest, HoldInTransmissionEndsTheCommunicationProgram) {
  // The communication program of this installation is /bin/sleep here.
  ASSERT_EQ(::symlink("/bin/sleep", (pgmdir_ + "/zyncom").c_str()), 0);
  in_db([] {
    ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = '3' WHERE NAME = 'SYNCTO'"), 0);
    ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = '10' WHERE NAME = 'SYNCDL'"), 0);
    // The sleeper would run for 60 seconds, far longer than the hold should take, so an early end
    // has to come from outside.
    const pid_t pid = zyn::test::start_program("/bin/sleep", {"sleep", "60"});
    ASSERT_GT(pid, 0);
    zyn::optest::add_ri(55, "C", zynid_nodename(), pid);
    zyn::optest::add_kt(12, "SK", "in");
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET ZYNID = 55 WHERE CN = 12"), 0);
    ASSERT_EQ(zyn::optest::run_ok("holdcmd CN=12"), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells an end by signal from the sleeper's own normal exit. If the hold left the process
    // alone, waitpid would block until the 60 seconds were over and this check would then fail.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(was_logged("OK_CN_HELD(ZYNBAT,SK,12)")) << zyn::optest::all_logged();
    EXPECT_STREQ(zyn::optest::kt_row(12).STATUS, "hn");
  });
  EXPECT_TRUE(traced("hold intrans failed"));  // its row stayed: the sleeper does not remove it
}

// The link points to /bin/true while the pid in row 55 belongs to /bin/sleep. This stands for a
// row whose pid is now used by some other program, which the hold must not end.
TEST_F(OpTest, HoldInTransmissionLeavesAProcessThatIsNotTheCommunicationProgram) {
  ASSERT_EQ(::symlink("/bin/true", (pgmdir_ + "/zyncom").c_str()), 0);
  in_db([] {
    ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = '1' WHERE NAME = 'SYNCTO'"), 0);
    const pid_t pid = zyn::test::start_program("/bin/sleep", {"sleep", "60"});
    zyn::optest::add_ri(55, "C", zynid_nodename(), pid);
    zyn::optest::add_kt(12, "SK", "in");
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET ZYNID = 55 WHERE CN = 12"), 0);
    ASSERT_EQ(zyn::optest::run_ok("holdcmd CN=12"), 0);
    // With WNOHANG waitpid returns at once: 0 while the child runs, its pid if it has ended. The
    // test then has to kill and collect the child itself, or the sleeper would outlive it.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);  // still running
    ::kill(pid, SIGKILL);
    (void)::waitpid(pid, nullptr, 0);
  });
  EXPECT_TRUE(traced("is not this host's communication program"));
}

// State in without an RI row leaves no process to end, so the command is treated like one that is
// not queued and stays as it is.
TEST_F(OpTest, HoldInTransmissionWithoutItsProcessRowIsRefused) {
  in_db([] {
    zyn::optest::add_kt(12, "SK", "in");
    ASSERT_EQ(zyn::optest::run_ok("holdcmd CN=12"), 0);
    EXPECT_TRUE(was_logged("OK_CN_NOT_QUEUED(ZYNBAT,SK,12,in)")) << zyn::optest::all_logged();
    EXPECT_STREQ(zyn::optest::kt_row(12).STATUS, "in");
  });
}

// The empty call list matters as much as the log: without a number no deletion may be requested.
TEST_F(OpTest, DeleteWithoutNumberOnlyReportsDone) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("delcmd"), 0);
    EXPECT_EQ(zyn::optest::logged(), (std::vector<std::string>{"OK_READ(ZYNBAT,delcmd)", "OK_CMD_DONE(ZYNBAT,delcmd)"}));
    EXPECT_TRUE(zyn::optest::calls().empty());
  });
}

// No KT row 12 is added, yet the request goes out: delcmd hands the number to rpmecp together with
// O for the operator and the user's name.
TEST_F(OpTest, DeleteAsksForTheDeletionByTheOperator) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("delcmd CN=12"), 0);
    EXPECT_TRUE(was_called("rpmecp 12 d O ZYNBAT"));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,delcmd)"));
  });
}

// The reason file does not depend on the result of the request. rpmecp returns 12 here, which ends
// up in the failure message and suppresses the done line, but the file still has to be written.
TEST_F(OpTest, DeleteWritesTheReasonEvenWhenTheRequestFails) {
  in_db([] {
    zyn::optest::rpmecp_result() = 12;
    ASSERT_EQ(zyn::optest::run_ok("delcmd CN=12 R='no longer needed'"), 0);
    EXPECT_TRUE(was_logged("FUNCTION_FAILED(delcmd,rpmecp(cn_del, \"d\", \"O\", Mcid_ok),12)"))
        << zyn::optest::all_logged();
    EXPECT_FALSE(was_logged("OK_CMD_DONE(ZYNBAT,delcmd)"));
  });
  // The command number is padded to six digits in the file name, so 12 becomes 000012. The quotes
  // around the reason are not part of the content.
  EXPECT_EQ(zyn::optest::read_file(tempdir_ + "/delreason.000012"), "no longer needed");
  struct stat st {};
  ASSERT_EQ(::stat((tempdir_ + "/delreason.000012").c_str(), &st), 0);
  // The mask keeps only the permission bits. 0660 lets owner and group read and write and gives
  // others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

}  // namespace
