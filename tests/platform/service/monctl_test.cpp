// The direct monitor control against a real zynmon of a test installation:
// the state follows the monitor's mark, a start and a stop switch it, and
// each refused request answers with its service error number.
#include "platform/service/monctl.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/named/named.h"
#include "tests/support/site.h"

namespace zyn::service {
namespace {

// Queries until the state is want or timeout_ms has passed; the last state.
int WaitForState(MonitorControl& c, int want, int timeout_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  MonitorStatus s;
  while (true) {
    EXPECT_EQ(c.Query(&s), 0);
    if (s.state == want || std::chrono::steady_clock::now() > end) return s.state;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A monitor that has just taken its mark finishes its start before it
// looks at a stop; it is serving once its transmitter runs.
void WaitUntilServing(const std::string& db) {
  const std::string xmt = "\\sem\\" + db + "\\ZYNXMT";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!zyn::named::named_object_exists(db, xmt) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(zyn::named::named_object_exists(db, xmt));
}

TEST(DirectMonitorControl, StartAndStopARealMonitor) {
  zyn::test::Site site("ALPHA");
  auto control = MakeDirectControl(site.env_file(), site.db_dir(), zyn::test::Site::program("zynmon"));
  EXPECT_EQ(control->OSMajorVersion(), 5);
  MonitorStatus s;
  ASSERT_EQ(control->Query(&s), 0);
  EXPECT_EQ(s.state, kMonitorStopped);
  EXPECT_EQ(control->Stop(), kSvcNotActive);

  ASSERT_EQ(control->Start(), 0);
  ASSERT_EQ(control->Query(&s), 0);
  EXPECT_NE(s.state, kMonitorStopped);  // starting, or already up
  ASSERT_EQ(WaitForState(*control, kMonitorRunning), kMonitorRunning);
  WaitUntilServing(site.db_dir());
  EXPECT_GT(MonitorHolder(site.db_dir()), 0);
  EXPECT_EQ(control->Start(), kSvcAlreadyRunning);

  // Another control object (another manager) sees it and stops it.
  auto other = MakeDirectControl(site.env_file(), site.db_dir(), zyn::test::Site::program("zynmon"));
  EXPECT_EQ(other->Start(), kSvcAlreadyRunning);
  ASSERT_EQ(other->Stop(), 0);
  EXPECT_EQ(WaitForState(*other, kMonitorStopped), kMonitorStopped);
  EXPECT_EQ(WaitForState(*control, kMonitorStopped), kMonitorStopped);
  EXPECT_EQ(MonitorHolder(site.db_dir()), -1);
  EXPECT_EQ(other->Stop(), kSvcNotActive);
}

TEST(DirectMonitorControl, MonitorStartedElsewhereIsSeenAndStopped) {
  zyn::test::Site site("ALPHA");
  const pid_t pid = site.start("zynmon", {"console"});
  auto control = MakeDirectControl(site.env_file(), site.db_dir(), zyn::test::Site::program("zynmon"));
  ASSERT_EQ(WaitForState(*control, kMonitorRunning), kMonitorRunning);
  WaitUntilServing(site.db_dir());
  EXPECT_EQ(MonitorHolder(site.db_dir()), pid);
  EXPECT_EQ(control->Stop(), 0);
  EXPECT_EQ(zyn::test::Site::wait(pid), 0) << site.output(pid);  // ended by the SIGTERM, cleanly
  EXPECT_EQ(WaitForState(*control, kMonitorStopped), kMonitorStopped);
}

TEST(DirectMonitorControl, MissingProgramIsPathNotFound) {
  zyn::test::Site site("ALPHA");
  auto control = MakeDirectControl(site.env_file(), site.db_dir(), site.file("no-such-zynmon"));
  EXPECT_EQ(control->Start(), kSvcPathNotFound);
  MonitorStatus s;
  ASSERT_EQ(control->Query(&s), 0);
  EXPECT_EQ(s.state, kMonitorStopped);
}

TEST(MonitorMark, NameFollowsTheDatabaseDirectory) {
  EXPECT_EQ(MonitorMarkName("/var/lib/zyn/db"), "/sem//var/lib/zyn/db/MONITO");
  EXPECT_EQ(MonitorMarkName("C:\\zyn\\db"), "/sem/Cx/zyn/db/MONITO");
}

TEST(MonitorControlSetting, DirectUnlessSystemdIsChosen) {
  ::unsetenv("ZYNMONCTL");
  EXPECT_EQ(MakeMonitorControl("/e", "/d", "/m")->OSMajorVersion(), 5);
  ::setenv("ZYNMONCTL", "systemd", 1);
  EXPECT_EQ(MakeMonitorControl("/e", "/d", "/m")->OSMajorVersion(), 6);
  ::setenv("ZYNMONCTL", "direct", 1);
  EXPECT_EQ(MakeMonitorControl("/e", "/d", "/m")->OSMajorVersion(), 5);
  ::unsetenv("ZYNMONCTL");
}

}  // namespace
}  // namespace zyn::service
