// Senders and listeners of the transmitter, in a child process with the
// installation's database and the stand-in communication program.
#include "server/xmt/xmtproc.h"

#include <signal.h>
#include <sys/eventfd.h>

#include <cerrno>

#include "core/base/rpdprm.h"
#include "server/xmt/xmtpipe.h"
#include "tests/server/xmt/xmt_fixture.h"

namespace zyn::test {
namespace {

class Children : public XmtSite {
 protected:
  void with_queue(const std::function<void()>& body) {
    in_child([&] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      ASSERT_EQ(rptcqu(), 0);
      zyn::xmt::channels_reset();
      body();
      for (int pid : registered()) (void)::kill(pid, SIGKILL);
      (void)rptend();
    });
  }
  static std::vector<int> registered() {
    int32_t pids[XMT_SLOTS];
    const int n = xmt_registered_pids(pids, XMT_SLOTS);
    return std::vector<int>(pids, pids + std::min(n, XMT_SLOTS));
  }
  // Takes events (waiting) until pred holds, at most rounds of them.
  static bool events_until(const std::function<bool()>& pred, int rounds = 20) {
    xmt_state st{};
    for (int i = 0; i < rounds && !pred(); ++i)
      if (read_queue(&st, 1) != 0) return false;
    return pred();
  }
};

TEST_F(Children, ASenderThatCannotBeRegisteredIsEndedAtOnce) {
  with_queue([&] {
    for (int i = 0; i < 31; ++i)
      ASSERT_EQ(rsctl(::eventfd(0, EFD_CLOEXEC), 1000 + i, 1, 1, 0, ::eventfd(0, EFD_CLOEXEC), i), 0);
    xmt_event ev{};
    std::strcpy(ev.station, "PARTNER1");
    EXPECT_EQ(rptsat("17", &ev), RPTQ_E_FAIL);
    ASSERT_GT(ev.pid, 0);
    EXPECT_EQ(::kill(ev.pid, 0), -1) << "ended and reaped";
    EXPECT_EQ(errno, ESRCH);
  });
}

TEST_F(Children, MoreChannelsAskedForThanConfiguredServeTheConfiguredOnes) {
  params({{"TCPIPRCV", "2"}});
  channel(5);
  with_queue([&] {
    xmt_event ev{};
    ASSERT_EQ(start_tcp(&ev), 0);
    const auto ch = zyn::xmt::channels('T');
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_EQ(ch[0].channel, 5);
    EXPECT_EQ(ch[0].iNumLstRcvs, 1);
    EXPECT_EQ(ch[0].iNumActRcvs, 1);
    ASSERT_EQ(start_tcp(&ev), 0);  // read again, nothing more started
    EXPECT_EQ(registered().size(), 1u);
  });
}

TEST_F(Children, NoChannelRowGivesNoListener) {
  params({{"TCPIPRCV", "1"}});
  with_queue([&] {
    xmt_event ev{};
    EXPECT_EQ(start_tcp(&ev), RPTQ_E_FAIL);
    EXPECT_TRUE(registered().empty());
  });
}

TEST_F(Children, LoweringTheChannelCountEndsTheDroppedListeners) {
  params({{"TCPIPRCV", "3"}});
  channel(1);
  channel(2);
  channel(3);
  with_queue([&] {
    xmt_event ev{};
    ASSERT_EQ(start_tcp(&ev), 0);
    ASSERT_EQ(registered().size(), 3u);
    const auto before = zyn::xmt::channels('T');
    ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = ? WHERE NAME = ?", zyn::sql::in("1", "TCPIPRCV")), 0);
    ASSERT_EQ(rpdprm_load(), 0);
    ASSERT_EQ(start_tcp(&ev), 0);
    ASSERT_TRUE(events_until([] { return registered().size() == 1; }));
    EXPECT_EQ(registered()[0], before[0].listener_pid);
    EXPECT_EQ(zyn::xmt::channels('T').size(), 1u);
  });
}

TEST_F(Children, TheSwitchOffVariableKeepsTheKindOff) {
  params({{"TCPIPRCV", "1"}});
  channel(1);
  with_queue([&] {
    ::setenv("ZYNNOTCPIP", "1", 1);
    xmt_event ev{};
    EXPECT_EQ(start_tcp(&ev), 0);
    ::unsetenv("ZYNNOTCPIP");
    EXPECT_EQ(start_tcp(&ev), 0);  // off for the rest of the run
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(receiver_active(), 0);
  });
}

}  // namespace
}  // namespace zyn::test
