// The monitor's sleep: a release by another process ends it at once, a
// stop request ends it with 97 and wins over a pending release, releases
// beyond twenty are refused, a poll takes a pending count, and a stop by
// signal during a sleep without limit ends it.
#include "server/mon/monsleep.h"

#include <signal.h>
#include <unistd.h>

#include "core/base/rpdprm.h"
#include "core/base/rpxunq.h"
#include "server/mon/monstate.h"
#include "server/mon/monsvc_unit.h"
#include "tests/server/mon/mon_fixture.h"

namespace {

using zyn::montest::MonTest;
using zyn::montest::with_db;

// SLEEP of the database, so that only a wake-up can end a sleep within the
// tests' bounds.
void long_sleep() {
  int16_t s = 3600;
  ASSERT_EQ(rpdprm("set", "SLEEP", &s), 0);
}

TEST_F(MonTest, ReleaseByAnotherProcessEndsTheSleepAtOnce) {
  zyn::test::Pipe up;
  const pid_t sleeper = zyn::test::fork_child([&] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    long_sleep();
    ASSERT_EQ(xwmn_sleep(MON_NOSLEEP), 0);  // makes the semaphore
    up.signal();
    EXPECT_EQ(rpxsmn(MON_SLEEP), 0);  // only the release can end it in time
  });
  ASSERT_EQ(up.wait(), 'x');
  with_db([] { EXPECT_EQ(rpx_wake_monitor(RPX_WAKE_RELEASE), 0); });
  EXPECT_EQ(zyn::test::wait_for(sleeper, 20000), 0);
}

TEST_F(MonTest, StopWinsOverPendingReleasesAndStaysSet) {
  with_db([] {
    long_sleep();
    (void)mon_stop_event_create();
    ASSERT_EQ(xwmn_sleep(MON_NOSLEEP), 0);
    ASSERT_EQ(rpx_wake_monitor(RPX_WAKE_RELEASE), 0);
    EXPECT_EQ(mon_stop_event_set(), 0);
    EXPECT_EQ(xwmn_sleep(MON_SLEEP), MON_STOPPED);
    EXPECT_EQ(xwmn_sleep(MON_SLEEP), MON_STOPPED);
    EXPECT_EQ(xwmn_sleep(MON_NOSLEEP), MON_STOPPED);
  });
}

TEST_F(MonTest, TwentyFiveReleasesLeaveTwentyWakeUps) {
  with_db([] {
    long_sleep();
    ASSERT_EQ(xwmn_sleep(MON_NOSLEEP), 0);
    int ok = 0;
    for (int i = 0; i < 25; ++i) ok += rpx_wake_monitor(RPX_WAKE_RELEASE) == 0;
    EXPECT_EQ(ok, 20);
    // Twenty waits find a count at once, polls and sleeps alike.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(xwmn_sleep(MON_NOSLEEP), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(xwmn_sleep(MON_SLEEP), 0);
    EXPECT_EQ(rpx_wake_monitor(RPX_WAKE_RELEASE), 0);
  });
}

TEST_F(MonTest, UnknownModeIsRefusedAndNoMonitorMeansNoRelease) {
  with_db([] {
    EXPECT_EQ(rpxsmn(2), 5);
    EXPECT_EQ(mon_wake_open(), 0);
    EXPECT_EQ(rpx_wake_monitor(RPX_WAKE_RELEASE), 8);  // before the first sleep
    ASSERT_EQ(xwmn_sleep(MON_NOSLEEP), 0);
    EXPECT_EQ(mon_wake_open(), 1);
    EXPECT_EQ(rpx_wake_monitor(RPX_WAKE_RELEASE), 0);
    mon_wake_close();
    EXPECT_EQ(rpx_wake_monitor(RPX_WAKE_RELEASE), 8);  // after the end
  });
}

TEST_F(MonTest, SigtermDuringASleepEndsItWithTheStopResult) {
  zyn::test::Pipe up;
  const pid_t sleeper = zyn::test::spawn([&] {
    if (rpdsql("OPEN DB", nullptr) != 0) return 10;
    int16_t s = 3600;
    if (rpdprm("set", "SLEEP", &s) != 0) return 11;
    (void)mon_stop_event_create();
    if (mon_install_stop_handlers() != 0) return 12;
    if (xwmn_sleep(MON_NOSLEEP) != 0) return 13;
    up.signal();
    return rpxsmn(MON_SLEEP);
  });
  ASSERT_EQ(up.wait(), 'x');
  ASSERT_EQ(::kill(sleeper, SIGTERM), 0);
  EXPECT_EQ(zyn::test::wait_for(sleeper, 20000), MON_STOPPED);
}

}  // namespace
