// Senders and listeners of the transmitter, in a child process with the
// installation's database and the stand-in communication program.
#include "server/xmt/xmtproc.h"

#include <signal.h>
#include <sys/eventfd.h>

#include <cerrno>

#include "core/base/rpdprm.h"
#include "server/xmt/xmtpipe.h"
#include "tests/server/xmt/xmt_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"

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

// The SNA TP starter: started from SNARoot as "TPSTART" when SNARCV is above
// 0, tied to the transmitter by its lifeline; else nothing is started.  A
// stand-in writes its lifeline variable into a file and ends.
struct TpCase {
  const char *name;
  const char *snarcv;
  bool root;     // SNARoot names the stand-in's directory
  bool started;
};
class TpStarter : public Children, public ::testing::WithParamInterface<TpCase> {};

TEST_P(TpStarter, IsStartedFromSnaRootOnlyWhenSnarcvIsAboveZero) {
  const TpCase &c = GetParam();
  params({{"SNARCV", c.snarcv}});
  const std::string root = tmp_.dir("sna"), mark = root + "/started";
  write_file(root + "/TPSTART", "#!/bin/sh\necho \"owner=${ZYN_OWNER_FD:+yes}\" > \"" + mark + "\"\n");
  ASSERT_EQ(::chmod((root + "/TPSTART").c_str(), 0755), 0);
  if (c.root)
    ::setenv("SNARoot", root.c_str(), 1);
  else
    ::unsetenv("SNARoot");
  with_queue([&] { EXPECT_EQ(start_TP(), 0); });
  ::unsetenv("SNARoot");
  if (c.started) {
    EXPECT_TRUE(eventually([&] { return read_file(mark) == "owner=yes\n"; }, 10000)) << read_file(mark);
  } else {
    ::usleep(300 * 1000);  // a start would have written by now
    EXPECT_NE(::access(mark.c_str(), F_OK), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Snarcv, TpStarter,
                         ::testing::Values(TpCase{"one with root", "1", true, true},
                                           TpCase{"zero with root", "0", true, false},
                                           TpCase{"one without root", "1", false, false}),
                         NamedCase());

}  // namespace
}  // namespace zyn::test
