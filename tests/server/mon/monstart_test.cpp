// The monitor run as a real process in a temporary installation: its start
// (running-instance row, wake-up semaphore, the post-processing service),
// its end on SIGTERM and on stop mode 4, the refusal of a second monitor,
// the take-over of the claims of a monitor killed with SIGKILL, and the
// ends of a disabled database, a missing service and a missing database.
#include "server/mon/monstart.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "core/base/rpxunq.h"
#include "core/tables/identity.h"
#include "core/tables/lmlt.h"
#include "platform/proc/proc.h"
#include "server/mon/lgwctl.h"
#include "server/mon/monstate.h"
#include "tests/server/mon/mon_fixture.h"
#include "tests/support/site.h"

namespace {

using zyn::montest::eventually;
using zyn::montest::MonTest;
using zyn::montest::with_db;

// A claimed log-message command of process zynid, as a monitor leaves it
// when it is killed between the claim and the handler's end.
void claimed_lm(int32_t cn, int32_t zynid) {
  with_db([&] {
    zynid_set(zynid);
    zyn::montest::lm_command(cn, "an", 10);
  });
}

bool ended_or_gone(const std::string& status) { return status.empty() || status[0] == 'e'; }

TEST_F(MonTest, ConsoleRunRegistersItselfAndEndsCleanlyOnSigterm) {
  const pid_t pid = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  const zyn::montest::MonRow row = monitor_row(pid);
  ASSERT_TRUE(row.found) << output();
  EXPECT_GT(row.zynid, 0);
  // The post-processing service got the monitor's command line.
  const std::vector<std::string> args = sp_args();
  ASSERT_GE(args.size(), 4u);
  EXPECT_EQ(args[0], "-d");
  EXPECT_EQ(args[1], "-t1");
  // The service holds its abort event once it has started (a moment after
  // its process is there).
  EXPECT_TRUE(eventually([&] { return zyn::named::named_object_exists(dbdir_, "ZYNSP_SIGABRT"); }, 20000));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_monitor(pid), MON_EXIT_OK) << output();
  EXPECT_FALSE(wake_exists());
  EXPECT_FALSE(monitor_row(0).found);
  EXPECT_EQ(zyn::named::named_unique_test(dbdir_, "\\sem\\" + dbdir_ + "\\MONITO"), zyn::named::kNamedOk);
  // The service was told to abort and has ended.
  EXPECT_TRUE(eventually([&] { return !zyn::named::named_object_exists(dbdir_, "ZYNSP_SIGABRT"); }, 20000));
}

TEST_F(MonTest, FlagEChoosesTheInstallationBeforeTheDatabaseIsOpened) {
  // The inherited ZYNENV names nothing; the command line names this
  // installation.
  const std::string inherited = std::getenv("ZYNENV") != nullptr ? std::getenv("ZYNENV") : "";
  ::setenv("ZYNENV", (tmp_.path() + "/no-such-installation.dat").c_str(), 1);
  const pid_t pid = start_monitor({"-e" + env_});
  ::setenv("ZYNENV", inherited.c_str(), 1);
  ASSERT_TRUE(wait_until_up()) << output();
  ASSERT_TRUE(monitor_row(pid).found) << output();
  // The whole start ran in this installation: the post-processing service
  // was started and its named event is this database's.
  ASSERT_FALSE(sp_args().empty()) << output();
  EXPECT_TRUE(eventually([&] { return zyn::named::named_object_exists(dbdir_, "ZYNSP_SIGABRT"); }, 20000));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_monitor(pid), MON_EXIT_OK) << output();
  EXPECT_EQ(output().find("Unable to set parameter ZYNENV"), std::string::npos) << output();
  EXPECT_FALSE(monitor_row(0).found);
}

TEST_F(MonTest, ConsoleRunEndsCleanlyOnCtrlC) {
  const pid_t pid = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  ASSERT_TRUE(monitor_row(pid).found) << output();
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  EXPECT_EQ(wait_monitor(pid), MON_EXIT_OK) << output();
  EXPECT_FALSE(wake_exists());
  EXPECT_FALSE(monitor_row(0).found);
}

TEST_F(MonTest, StopModeFourInTheRowEndsTheRun) {
  const pid_t pid = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  const zyn::montest::MonRow row = monitor_row(pid);
  ASSERT_TRUE(row.found);
  with_db([&] {
    ASSERT_EQ(setStopmode(row.zynid, "4"), 0);
    ASSERT_EQ(rpx_wake_monitor(RPX_WAKE_RELEASE), 0);
  });
  EXPECT_EQ(wait_monitor(pid), MON_EXIT_OK) << output();
  EXPECT_FALSE(monitor_row(0).found);
}

TEST_F(MonTest, SecondMonitorOfTheSameDatabaseIsRefusedAndTheFirstGoesOn) {
  const pid_t first = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  const pid_t second = start_monitor();
  EXPECT_EQ(wait_monitor(second), MON_EXIT_INIT);
  EXPECT_NE(output().find(MON_ALREADY_ACTIVE), std::string::npos) << output();
  EXPECT_EQ(::kill(first, 0), 0);
  EXPECT_TRUE(wake_exists());
  EXPECT_TRUE(monitor_row(first).found);
  EXPECT_FALSE(monitor_row(second).found);
  ASSERT_EQ(::kill(first, SIGTERM), 0);
  EXPECT_EQ(wait_monitor(first), MON_EXIT_OK) << output();
}

TEST_F(MonTest, NewMonitorTakesOverEveryCommandAKilledOneHadClaimed) {
  const pid_t first = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  const zyn::montest::MonRow dead = monitor_row(first);
  ASSERT_TRUE(dead.found);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_EQ(wait_monitor(first), 128 + SIGKILL);
  claimed_lm(900001, dead.zynid);
  claimed_lm(900002, dead.zynid);
  EXPECT_TRUE(monitor_row(first).found);  // the killed monitor's row stays behind

  const pid_t second = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  for (int32_t cn : {900001, 900002})
    EXPECT_TRUE(eventually([&] { return ended_or_gone(status_of(cn)); })) << cn << ": " << status_of(cn);
  EXPECT_FALSE(monitor_row(first).found);
  const zyn::montest::MonRow now = monitor_row(second);
  ASSERT_TRUE(now.found);
  EXPECT_NE(now.zynid, dead.zynid);
  ASSERT_EQ(::kill(second, SIGTERM), 0);
  EXPECT_EQ(wait_monitor(second), MON_EXIT_OK) << output();
}

// The program the monitor starts as transmitter is a copy in the program
// directory (so the process check knows it for ours) of one that registers
// as the transmitter and never ends on request.
TEST_F(MonTest, EndWaitsForADeafTransmitterWithBoundsThenEndsIt) {
  const std::string xmt = pgmdir_ + "/zynxmt";
  ASSERT_EQ(std::system(("cp '" ZYN_BIN_DIR "/zynxmt_deaf' '" + xmt + "'").c_str()), 0);
  ASSERT_EQ(::symlink(ZYN_BIN_DIR "/../lib", (tmp_.path() + "/lib").c_str()), 0);  // its libraries
  const pid_t pid = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  std::string xmt_pid;
  ASSERT_TRUE(eventually([&] {
    xmt_pid.clear();
    const std::string file = tmp_.path() + "/xmt.txt";
    with_db([&] {
      RIelem head{};
      std::string text;
      if (getRIelemList(&head) == 0) {
        for (const RIelem* r = &head; r != nullptr; r = r->next)
          if (std::strcmp(r->PTYPE, "X") == 0) text = std::to_string(r->PID);
        (void)freeRIlist(&head);
      }
      zyn::test::write_file(file, text);
    });
    xmt_pid = zyn::test::read_file(file);
    return !xmt_pid.empty();
  })) << output();
  zyn::proc::Process deaf;
  ASSERT_EQ(deaf.open(static_cast<pid_t>(std::stol(xmt_pid))), zyn::proc::kProcOk);
  // The named stop request: the end sequence ends the transmitter.
  zyn::montest::request_monitor_stop(0);
  EXPECT_EQ(wait_monitor(pid, 60000), MON_EXIT_OK) << output();
  EXPECT_TRUE(eventually([&] { return !deaf.running(); }, 10000));
  EXPECT_TRUE(traced("Mastertransmitter did not end, terminate it")) << trace();
}

// On a test site whose program directory is the build's: the monitor starts
// the real transmitter and ends it with itself.
TEST(MonSite, MonitorStartsTheTransmitterAndEndsItOnSigterm) {
  zyn::test::Site site("MONSITE");
  const std::string db = site.db_dir();
  const std::string xmt = "\\sem\\" + db + "\\ZYNXMT";
  std::string wake = ".sem." + db + ".MONWAKE";
  const pid_t pid = site.start("zynmon", {"console"});
  ASSERT_TRUE(eventually([&] { return zyn::named::named_object_exists(db, wake); })) << site.output(pid);
  EXPECT_TRUE(eventually([&] { return zyn::named::named_unique_test(db, xmt) == zyn::named::kNamedHeld; }))
      << site.output(pid);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(zyn::test::Site::wait(pid, 60000), MON_EXIT_OK) << site.output(pid);
  EXPECT_TRUE(eventually([&] { return zyn::named::named_unique_test(db, xmt) == zyn::named::kNamedOk; }));
  const std::string rows = site.read([] {
    RIelem head{};
    std::string types;
    if (getRIelemList(&head) == 0) {
      for (const RIelem* r = &head; r != nullptr; r = r->next) types += r->PTYPE;
      (void)freeRIlist(&head);
    }
    return types + ".";
  });
  EXPECT_EQ(rows.find_first_of("MX"), std::string::npos) << rows;
}

// Without LOGINDB 2 the monitor starts the log gateway and stops it at its
// end.
TEST_F(MonTest, LogGatewayRunsWithTheMonitorAndEndsWithIt) {
  ASSERT_EQ(::symlink(ZYN_BIN_DIR "/zynlgw", (pgmdir_ + "/zynlgw").c_str()), 0);
  std::string lines = env_lines();
  lines.replace(lines.find("LOGINDB = '2'\n"), 14, "LOGINDB = '0'\n");
  write_env(lines + "SERVER = '127.0.0.1'\nPORT = '" + std::to_string(zyn::test::free_loopback_port()) + "'\n");
  const std::string flag = tmp_.path() + "/lgw.txt";
  const auto probe = [&] {
    ::unlink(flag.c_str());
    zyn::test::in_child([&] { zyn::test::write_file(flag, rpwexist() == RPW_CTL_RUNNING ? "up" : "down"); });
    return zyn::test::read_file(flag);
  };
  const pid_t pid = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  EXPECT_EQ(probe(), "up") << output();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_monitor(pid), MON_EXIT_OK) << output();
  EXPECT_TRUE(eventually([&] { return probe() == "down"; }, 20000));
}

TEST_F(MonTest, DisabledDatabaseEndsWithFiveAndLeavesNoRow) {
  std::string lines = env_lines();
  lines.replace(lines.find("MODE = 'N'\n"), 11, "MODE = 'D'\n");
  write_env(lines);
  const pid_t pid = start_monitor();
  EXPECT_EQ(wait_monitor(pid), MON_EXIT_DISABLED) << output();
  EXPECT_NE(output().find("data base disabled"), std::string::npos) << output();
  EXPECT_FALSE(monitor_row(0).found);
}

TEST_F(MonTest, MissingPostProcessingServiceEndsWithNinetyFour) {
  ASSERT_EQ(::unlink((pgmdir_ + "/zynsp").c_str()), 0);
  const pid_t pid = start_monitor();
  EXPECT_EQ(wait_monitor(pid), MON_EXIT_NO_SP) << output();
  EXPECT_FALSE(monitor_row(0).found);
  EXPECT_FALSE(wake_exists());
}

}  // namespace
