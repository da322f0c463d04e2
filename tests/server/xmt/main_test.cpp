// The transmitter program as the monitor runs it: a monitor started on a
// fresh installation starts its transmitter, starts a new one when it
// dies, and ends it when the monitor itself ends.
#include <signal.h>

#include "platform/pipe/fifo.h"
#include "tests/server/mon/mon_fixture.h"

namespace zyn::montest {
namespace {

class StartedByMonitor : public MonTest {
 protected:
  void SetUp() override {
    MonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(::symlink(ZYN_BIN_DIR "/zynxmt", (pgmdir_ + "/zynxmt").c_str()), 0);
    with_db([] {  // a short sleep: the monitor looks after its transmitter after every one
      ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = ? WHERE NAME = ?", zyn::sql::in("1", "SLEEP")), 0);
    });
  }
  // The live transmitters with a running-instance row (type X).
  std::vector<pid_t> live_transmitters() const {
    const std::string file = tmp_.path() + "/xmt_rows.txt";
    with_db([&] {
      RIelem head{};
      std::string text;
      if (getRIelemList(&head) == 0)
        for (const RIelem* r = &head; r != nullptr; r = r->next)
          if (std::strcmp(r->PTYPE, "X") == 0) text += std::to_string(r->PID) + "\n";
      (void)freeRIlist(&head);
      zyn::test::write_file(file, text);
    });
    std::vector<pid_t> out;
    for (const std::string& l : zyn::test::lines_of(zyn::test::read_file(file)))
      if (!l.empty() && ::kill(std::stoi(l), 0) == 0) out.push_back(std::stoi(l));
    return out;
  }
  bool pipe_served() const {
    zyn::fifo::FifoWriter w;
    return w.open(dbdir_, "zynxmt") == zyn::fifo::kFifoOk;
  }
};

TEST_F(StartedByMonitor, TheMonitorStartsItsTransmitterAndReplacesOneThatDies) {
  const pid_t mon = start_monitor();
  ASSERT_TRUE(eventually([&] { return live_transmitters().size() == 1 && pipe_served(); }, 30000)) << output();
  const pid_t first = live_transmitters()[0];
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(eventually(
      [&] {
        const auto now = live_transmitters();
        return now.size() == 1 && now[0] != first && pipe_served();
      },
      30000))
      << output();
  const pid_t second = live_transmitters()[0];
  // The monitor's end ends its transmitter too.
  ASSERT_EQ(::kill(mon, SIGTERM), 0);
  EXPECT_EQ(wait_monitor(mon), 0) << output();
  EXPECT_TRUE(eventually([&] { return ::kill(second, 0) != 0; }, 10000));
  EXPECT_FALSE(pipe_served());
}

}  // namespace
}  // namespace zyn::montest
