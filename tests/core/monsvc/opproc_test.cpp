// Tests of activate, checkconn, start, stop, infostatus and the handlers of
// "startcns"/"stopcns", run from OK rows: the communication program's
// arguments, stop targets and modes, pushed internal commands.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/monsvc/op_fixture.h"
#include "core/monsvc/opproc.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::optest;

// A stand-in communication program that writes its arguments, one a line.
class ProcTest : public OpTest {
 protected:
  void SetUp() override {
    // The base comes first, because the lines below build their paths from members of the base
    // fixture.
    OpTest::SetUp();
    args_ = tmp_.file("args");
    const std::string script = pgmdir_ + "/zyncom";
    // The script writes to a second name and renames the file when it is complete. The waiting
    // test looks only for the final name, so it cannot read a half-written list.
    zyn::optest::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + args_ + ".tmp\nmv " + args_ +
                                   ".tmp " + args_ + "\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }
  // The arguments the program got (it runs detached: wait for its file).
  std::string started_with() const {
    // Waits at most 500 times 10 milliseconds, about 5 seconds, and stops as soon as the file
    // exists.
    for (int i = 0; i < 500 && ::access(args_.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return zyn::optest::read_file(args_);
  }
  std::string args_;
};

struct StartCase {
  const char *name;
  const char *text;
  // The full command word as it appears in the done line, also where the text uses a short form
  // such as act or cc.
  const char *word;
  const char *args;  // after the program: one argument a line (environment file as ENV)
};

class SenderStarts : public ProcTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SenderStarts, PassTheStationAndOptionsAsArguments) {
  const StartCase c = GetParam();
  in_db([c] {
    zyn::optest::add_station("P1");
    ASSERT_EQ(zyn::optest::run_ok(c.text), 0);
    EXPECT_TRUE(was_logged("OK_ACTIVATE(P1)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged(std::string("OK_CMD_DONE(ZYNBAT,") + c.word + ")"));
  });
  std::string expected = c.args;
  // The path of the environment file is known only at run time, so the table holds ENV in its
  // place. Each case has to contain it: without a match, replace would get a position past the end
  // and throw.
  const size_t env = expected.find("ENV");
  expected.replace(env, 3, env_);
  EXPECT_EQ(started_with(), expected);
}

// Without PROT=T only the station and the environment file are passed. With it, /PT and a count
// follow: /N0 when N is not given, /N2 for N=2. The station typed as p1 arrives as P1.
INSTANTIATE_TEST_SUITE_P(Lines, SenderStarts,
                         ::testing::Values(StartCase{"Activate", "activate SID=p1", "activate", "/AP1\n/EENV\n"},
                                           StartCase{"ActivateWithTrace",
                                                     "act SID=P1 PROT=T", "activate", "/AP1\n/EENV\n/PT\n/N0\n"},
                                           StartCase{"Checkconn", "checkconn SID=P1", "checkconn", "/CP1\n/EENV\n"},
                                           StartCase{"CheckconnWithTraceAndCount", "cc SID=P1 PROT=T N=2", "checkconn",
                                                     "/CP1\n/EENV\n/PT\n/N2\n"}),
                         zyn::test::NamedCase());

// A shell would take the semicolon as the end of a command and split the value. One unbroken line
// /AP;LS shows that the value reaches the program as a single argument.
TEST_F(ProcTest, StationIdWithShellCharactersIsOneArgument) {
  in_db([] {
    zyn::optest::add_station("P;LS");
    ASSERT_EQ(zyn::optest::run_ok("activate SID='p;ls'"), 0);
  });
  EXPECT_EQ(started_with(), "/AP;LS\n/E" + env_ + "\n");
}

// The two refusals differ: without SID there is a failure message and still a done line, while
// NONK, which was not added as a station, leaves only a trace entry. The count therefore stays at
// 1.
TEST_F(ProcTest, ActivateWithoutStationOrLineKinds) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("activate", "ZYNBAT", 900), 0);
    EXPECT_TRUE(was_logged("FUNCTION_FAILED(No SID! ,ACTIVATE,0)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,activate)"));
    ASSERT_EQ(zyn::optest::run_ok("activate SID=NONK", "ZYNBAT", 901), 0);
    EXPECT_FALSE(was_logged("OK_ACTIVATE(NONK)"));
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE"), 1);
  });
  EXPECT_TRUE(traced("activate NONK "));
  EXPECT_NE(::access(args_.c_str(), F_OK), 0);
}

// Uses OpTest and not ProcTest, so no script is put in the program directory. The failed start is
// logged once and the command still ends with its done line.
TEST_F(OpTest, ActivateWithoutTheProgramReportsTheFailedStart) {
  in_db([] {
    zyn::optest::add_station("P1");
    ASSERT_EQ(zyn::optest::run_ok("activate SID=P1"), 0);
    EXPECT_EQ(zyn::optest::count_logged("FUNCTION_FAILED(CreateProcess,,"), 1) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,activate)"));
  });
}

// stop: which monitors get which stop bits.
struct StopCase {
  const char *name;
  const char *text;
  const char *mode_here;   // STOPMODE of this host's monitor afterwards
  const char *mode_other;  // of the monitor on host OTHER
  const char *forcedend;   // FORCEDEND afterwards
  bool done;               // OK_CMD_DONE, else HOST_NOT_FOUND
};

class StopTargets : public OpTest, public ::testing::WithParamInterface<StopCase> {};

// Row 1 is the monitor of this host, row 2 that of OTHER, and row 3 a transmitter on this host.
// All three are read back in each case, so a stop that reaches too far fails as well as one that
// misses its target.
TEST_P(StopTargets, SetTheirStopModes) {
  const StopCase c = GetParam();
  in_db([c] {
    zyn::optest::add_ri(1, "M", zynid_nodename());
    zyn::optest::add_ri(2, "M", "OTHER");
    zyn::optest::add_ri(3, "X", zynid_nodename());
    ASSERT_EQ(zyn::optest::run_ok(c.text), 0);
    RIelem ri{};
    ASSERT_EQ(getRIelemByZynid(1, &ri), 0);
    EXPECT_STREQ(ri.STOPMODE, c.mode_here) << zyn::optest::all_logged();
    ASSERT_EQ(getRIelemByZynid(2, &ri), 0);
    EXPECT_STREQ(ri.STOPMODE, c.mode_other);
    ASSERT_EQ(getRIelemByZynid(3, &ri), 0);
    EXPECT_STREQ(ri.STOPMODE, "");  // never a transmitter's row
    EXPECT_EQ(zyn::optest::parm("FORCEDEND"), c.forcedend);
    EXPECT_EQ(was_logged("OK_CMD_DONE(ZYNBAT,stop)"), c.done);
  });
}

// The stop modes add up: 4 for ZYN, 2 for XMT, and 6 when both are given. A bare stop counts as 4.
// Without ALL or HOST only this host's row changes, and HOST=other finds OTHER despite the case.
// FORCE on either target sets FORCEDEND to 1, and an unknown host changes nothing.
INSTANTIATE_TEST_SUITE_P(Targets, StopTargets,
                         ::testing::Values(StopCase{"StopAlone", "stop", "4", "", "0", true},
                                           StopCase{"StopAll", "stop ALL", "4", "4", "0", true},
                                           StopCase{"StopXmt", "stop XMT", "2", "", "0", true},
                                           StopCase{"StopXmtForced", "stop XMT=FORCE", "2", "", "1", true},
                                           StopCase{"StopZynForced", "stop ZYN=FORCE", "4", "", "1", true},
                                           StopCase{"StopZynAndXmt", "stop ZYN=Y XMT=Y", "6", "", "0", true},
                                           StopCase{"StopOtherHost", "stop HOST=other", "", "4", "0", true},
                                           StopCase{"StopUnknownHost", "stop HOST=NOWHERE", "", "", "0", false}),
                         zyn::test::NamedCase());

TEST_F(OpTest, StopOfAnUnknownHostReportsIt) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("stop HOST=NOWHERE"), 0);
    EXPECT_TRUE(was_logged("HOST_NOT_FOUND(NOWHERE)")) << zyn::optest::all_logged();
  });
}

TEST_F(OpTest, StopOfTheTransmitterByForceSwitchesTheMode) {
  in_db([] {
    zyn::optest::add_ri(1, "M", zynid_nodename());
    ASSERT_EQ(zyn::optest::run_ok("stop XMT=FORCE"), 0);
    // Room for one letter and its terminating zero.
    char mode[2] = "";
    ASSERT_EQ(rpdprm("get", "ZYNMODE", mode), 0);
    EXPECT_STREQ(mode, "s");
    EXPECT_TRUE(was_called("rpmxmt 6"));  // the local transmitter reloads
  });
}

// With CID as the only parameter, stop leaves the monitors alone: it pushes one internal command
// for the console and makes no recorded call.
TEST_F(OpTest, StopWithOnlyAConsolePushesStopcns) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("stop CID=CNS1"), 0);
    EXPECT_EQ(zyn::optest::pushed(), std::vector<std::string>{"stopcns 10 CNS1"});
    EXPECT_TRUE(zyn::optest::calls().empty());
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,stop)"));
  });
}

// One start can push two internal commands, and the comparison fixes their order. A word that
// start does not know, such as OTHER, pushes nothing but still ends as done.
TEST_F(OpTest, StartPushesTransmitterThenConsole) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("start XMT CID=CNS1", "ZYNBAT", 900), 0);
    EXPECT_EQ(zyn::optest::pushed(), (std::vector<std::string>{"start_xmt 10  ", "startcns 10 CNS1"}));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,start)"));
    ASSERT_EQ(zyn::optest::run_ok("start OTHER", "ZYNBAT", 901), 0);
    // Nothing is cleared between the two runs, so pushed() does not add up over them as the log
    // does.
    EXPECT_TRUE(zyn::optest::pushed().empty());
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE(ZYNBAT,start)"), 2);
  });
}

// The calls share the state of the console control, so their order is part of the test. CNS1 is
// active when CNS2 is refused with 20; stopping a console that is not the active one gives 4,
// which is also the result of the second stop of CNS1.
TEST_F(OpTest, ConsoleInternalCommandsReachTheConsoleControl) {
  in_db([] {
    EXPECT_EQ(rpm_startcns("CNS1"), 0);
    EXPECT_EQ(rpm_startcns("CNS2"), 20);  // one console at a time
    EXPECT_EQ(rpm_stopcns("CNS2"), 4);
    EXPECT_EQ(rpm_stopcns("CNS1"), 0);
    EXPECT_EQ(rpm_stopcns("CNS1"), 4);
  });
}

TEST_F(OpTest, InfostatusRunsTheLoadCheck) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("infostatus"), 0);
    EXPECT_TRUE(was_called("rpmstat_loadcheck"));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,infostatus)"));
  });
}

}  // namespace
