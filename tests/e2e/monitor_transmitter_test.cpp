// The monitor and the transmitter together on a fresh test site: the
// monitor starts its transmitter, starts a new one when it dies, and ends
// it when the monitor itself ends.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/tables/ri.h"
#include "platform/pipe/fifo.h"
#include "tests/e2e/road.h"
#include "tests/support/files.h"
#include "tests/support/eventually.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

using zyn::e2e::live_transmitters;

bool pipe_served(const Site& s) {
  fifo::FifoWriter w;
  return w.open(s.db_dir(), "zynxmt") == fifo::kFifoOk;
}

TEST(MonitorAndTransmitter, TheMonitorStartsItsTransmitterAndReplacesOneThatDies) {
  Site site("MONXMT");
  site.set_parm("SLEEP", "1");  // the monitor looks after its transmitter after every sleep
  const pid_t mon = site.start("zynmon", {"console"});
  pid_t first = 0;  // the list is read once per check
  ASSERT_TRUE(eventually([&] {
    const auto now = live_transmitters(site);
    first = now.size() == 1 ? now[0] : 0;
    return first != 0 && pipe_served(site);
  })) << site.output(mon);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  pid_t second = 0;
  ASSERT_TRUE(eventually([&] {
    const auto now = live_transmitters(site);
    second = now.size() == 1 ? now[0] : 0;
    return second != 0 && second != first && pipe_served(site);
  })) << site.output(mon);
  // The monitor's end ends its transmitter too.
  ASSERT_EQ(::kill(mon, SIGTERM), 0);
  EXPECT_EQ(Site::wait(mon, 60000), 0) << site.output(mon);
  EXPECT_TRUE(eventually([&] { return ::kill(second, 0) != 0; }, 10000));
  EXPECT_FALSE(pipe_served(site));
}

}  // namespace
}  // namespace zyn::test
