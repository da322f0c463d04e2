// The monitor's control of the log gateway against the real program: it
// starts the gateway from the program directory and sees it through its
// presence event, stops it through its stop event, reports a missing
// program, and a stop request left from an earlier stop does not end the
// next gateway.
#include "server/mon/lgwctl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/base/lgwclient.h"
#include "core/db/rpdsql.h"
#include "tests/server/lgw/lgw_fixture.h"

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
    ASSERT_EQ(rpw_watch(), 0);
    EXPECT_EQ(rpwexist(), RPW_CTL_RUNNING);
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

}  // namespace
