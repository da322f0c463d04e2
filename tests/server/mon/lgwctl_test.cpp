// The monitor's control of the log gateway against the real program: it
// starts the gateway from the program directory and sees it through its
// presence event, stops it through its stop event, reports a missing
// program, a stop request left from an earlier stop does not end the next
// gateway, and the log messages that met a gone gateway are due once the
// watch has brought it back.
#include "server/mon/lgwctl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include <dirent.h>
#include <signal.h>

#include "core/base/eventlog.h"
#include "core/base/lgwclient.h"
#include "core/base/rpxunq.h"
#include "core/db/rpdsql.h"
#include "core/tables/kt.h"
#include "tests/server/lgw/lgw_fixture.h"
#include "tests/server/mon/mon_fixture.h"

namespace {

using namespace zyn::test;

class LgwControl : public GatewayInstallation {
 protected:
  void install_program() const {
    ASSERT_EQ(::symlink(program().c_str(), (pgmdir_ + "/zynlgw").c_str()), 0);
  }
};

TEST_F(LgwControl, StartsTheGatewayAndStopsItThroughItsStopEvent) {
  install_program();
  in_child([] {
    EXPECT_EQ(rpwexist(), 0);
    ASSERT_EQ(rpw_start_and_wait(), 0);
    EXPECT_EQ(rpwexist(), RPW_CTL_RUNNING);
    EXPECT_EQ(rpw_start_and_wait(), 0) << "one that runs is not started again";
  });
  ASSERT_TRUE(presence());
  in_child([] {
    ASSERT_EQ(rpwopq(10, nullptr, 0, 'M'), 0);
    ASSERT_EQ(rpwwrq("I: through the started gateway", 0, 0), 0);
  });
  EXPECT_TRUE(wait_logged("through the started gateway"));
  in_child([] {
    EXPECT_EQ(rpw_stop_and_wait(20), 0);
    EXPECT_EQ(rpwexist(), 0);
  });
  EXPECT_FALSE(presence());
  EXPECT_TRUE(traced("monitor is not active")) << "started without /T, it looks for the monitor";
}

// A schedule far ahead.
constexpr const char* kLater = "2036/01/01 00:00:00";

TEST_F(LgwControl, TheWatchBringsAGoneGatewayBackAndReconnects) {
  install_program();
  Pipe gone;
  const pid_t monitor = fork_child([&] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);  // as the monitor has it, so that it traces
    ASSERT_EQ(rpw_start_and_wait(), 0);
    ASSERT_EQ(rpwopq(10, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpw_watch(), 0) << "a running gateway is left alone";
    ASSERT_EQ(rpw_stop_and_wait(20), 0);
    gone.signal();
    // Log messages that met the gateway down wait for their next try; a
    // held one stays as it is.
    for (const auto& [cn, status] : {std::pair<int32_t, const char*>{31, "qn"}, {32, "hn"}}) {
      KTelem kt{};
      kt.CN = cn;
      std::snprintf(kt.CMDTYPE, sizeof kt.CMDTYPE, "LM");
      std::snprintf(kt.STATUS, sizeof kt.STATUS, "%s", status);
      std::snprintf(kt.DTCREATED, sizeof kt.DTCREATED, "2026/03/01 08:30:00");
      std::snprintf(kt.DTSCHEDULE, sizeof kt.DTSCHEDULE, "%s", kLater);
      ASSERT_EQ(insKTelem(&kt), 0);
    }
    ASSERT_EQ(rpw_watch(), 0);
    EXPECT_EQ(rpwexist(), RPW_CTL_RUNNING);
    KTelem waiting{}, held{};
    ASSERT_EQ(getKTelemByCn(31, &waiting), 0);
    ASSERT_EQ(getKTelemByCn(32, &held), 0);
    EXPECT_STREQ(waiting.STATUS, "qn");
    EXPECT_STRNE(waiting.DTSCHEDULE, kLater) << "due now that the gateway is back";
    EXPECT_STREQ(held.DTSCHEDULE, kLater);
    ASSERT_EQ(rpwwrq("I: after the watch", 0, 0), 0);
    ASSERT_EQ(rpwcl_close(), 0);
    EXPECT_EQ(rpw_stop_and_wait(20), 0);
    ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
  });
  EXPECT_EQ(gone.wait(), 'x');
  EXPECT_EQ(wait_for(monitor), 0);
  EXPECT_TRUE(wait_logged("after the watch"));
  EXPECT_TRUE(traced("restart lpg"));
}

TEST_F(LgwControl, AMissingProgramIsReportedAndNothingRuns) {
  in_child([] {
    EXPECT_EQ(rpwstart(), RPW_CTL_PROCESS + ENOENT);
    ::usleep(300 * 1000);
    EXPECT_EQ(rpwexist(), 0);
    EXPECT_EQ(rpw_start_and_wait(), RPW_CTL_PROCESS + ENOENT);
  });
}

TEST_F(LgwControl, AStopRequestLeftSetDoesNotEndTheNextGateway) {
  install_program();
  in_child([] {
    ASSERT_EQ(rpwstop(), 0);  // nobody runs: the request stays set
    ASSERT_EQ(rpw_start_and_wait(), 0);
    ::usleep(1500 * 1000);
    EXPECT_EQ(rpwexist(), RPW_CTL_RUNNING);
    EXPECT_EQ(rpw_stop_and_wait(20), 0);
  });
  EXPECT_FALSE(presence());
}

TEST_F(LgwControl, StopWaitGivesUpAfterItsLimit) {
  // A gateway that cannot see the stop event: the presence is held by a
  // child of the test that only holds it.
  Pipe held, release;
  const pid_t holder = fork_child([&] {
    zyn::named::NamedEvent e;
    bool created = false;
    ASSERT_EQ(e.open_or_create(dbdir_, "zynLogEvent/" + dbdir_ + "/lgw", &created), zyn::named::kNamedOk);
    held.signal();
    (void)release.wait();
  });
  ASSERT_EQ(held.wait(), 'x');
  in_child([] { EXPECT_EQ(rpw_stop_and_wait(1), RPW_CTL_STILL_UP); });
  release.signal();
  EXPECT_EQ(wait_for(holder), 0);
}

// The monitor itself, in an installation that logs through the gateway.
class MonitorWithGateway : public zyn::montest::MonTest {
 protected:
  void SetUp() override {
    port_ = lgw_free_port();
    MonTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* p : {"zynlgw", "zynxmt"})
      ASSERT_EQ(::symlink((std::string(ZYN_BIN_DIR) + "/" + p).c_str(), (pgmdir_ + "/" + p).c_str()), 0);
  }
  std::string env_lines() const override { return lgw_env_lines(MonTest::env_lines(), std::to_string(port_)); }
  bool presence() const { return zyn::named::named_object_exists(dbdir_, "zynLogEvent/" + dbdir_ + "/lgw"); }
  std::string log_file() const { return read_file(dbdir_ + "/rlog.log"); }
  bool logged(const std::string& text) const {
    return zyn::montest::eventually([&] { return log_file().find(text) != std::string::npos; });
  }
  // The pid of the gateway whose command line names this installation's
  // environment file; 0 when none runs.
  pid_t gateway_pid() const {
    const std::string want = "/E" + env_;
    DIR* d = ::opendir("/proc");
    pid_t found = 0;
    for (dirent* e = d != nullptr ? ::readdir(d) : nullptr; e != nullptr && found == 0; e = ::readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      const std::string cmd = read_file("/proc/" + std::string(e->d_name) + "/cmdline");
      if (cmd.find("zynlgw") != std::string::npos && cmd.find(want) != std::string::npos) found = pid;
    }
    if (d != nullptr) ::closedir(d);
    return found;
  }
  // True once pid has ended: gone, or a zombie its parent has not reaped
  // yet (its files, and so its presence, were closed before).
  static bool process_ended(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (stat.empty() || paren == std::string::npos || paren + 2 >= stat.size()) return true;
    const char state = stat[paren + 2];
    return state == 'Z' || state == 'X';
  }
  int port_ = 0;
};

TEST_F(MonitorWithGateway, TheMonitorStartsTheGatewayEveryProcessLogsThroughItAndTheEndStopsIt) {
  const pid_t mon = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  EXPECT_TRUE(zyn::montest::eventually([&] { return presence(); })) << "the monitor starts the gateway";
  EXPECT_TRUE(logged("COPYRIGHT")) << "the monitor's own lines";
  EXPECT_TRUE(logged("XMT_START")) << log_file();
  // A call-interface client of the same installation.
  in_child([] { EXPECT_EQ(rpxlog_client("MONITOR", "LGW", 1, "from a call-interface client"), 0); });
  EXPECT_TRUE(logged("from a call-interface client")) << log_file();
  zyn::montest::request_monitor_stop(1);
  EXPECT_EQ(wait_monitor(mon), 0) << output();
  EXPECT_FALSE(presence()) << "the monitor's end stops the gateway";
  // The transmitter the monitor started logged through the gateway too.
  EXPECT_NE(log_file().find("XMT_STOP_NORMAL"), std::string::npos) << log_file();
}

TEST_F(MonitorWithGateway, AGatewayThatDiedIsStartedAgainByTheMonitorsWatch) {
  const pid_t mon = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  ASSERT_TRUE(zyn::montest::eventually([&] { return presence(); }));
  const pid_t gw = gateway_pid();
  ASSERT_GT(gw, 0);
  ASSERT_EQ(::kill(gw, SIGKILL), 0);
  // The watch runs after every cycle of the monitor, and the monitor may be
  // in a cycle right now: the gateway can be back before the test looks,
  // so its absence is no step to wait for.  What is waited for is the end
  // of the killed process (its presence went with it), then a cycle.
  ASSERT_TRUE(zyn::montest::eventually([&] { return process_ended(gw); }));
  zyn::montest::with_db([] { EXPECT_EQ(rpx_wake_monitor(RPX_WAKE_RELEASE), 0); });  // a cycle now
  EXPECT_TRUE(zyn::montest::eventually([&] { return presence() && gateway_pid() != gw && gateway_pid() != 0; }))
      << output();
  in_child([] { EXPECT_EQ(rpxlog_client("MONITOR", "LGW", 1, "after the restart"), 0); });
  EXPECT_TRUE(logged("after the restart")) << log_file();
  ASSERT_EQ(::kill(mon, SIGTERM), 0);
  EXPECT_EQ(wait_monitor(mon), 0) << output();
  EXPECT_TRUE(zyn::montest::eventually([&] { return !presence(); }));
}

}  // namespace
