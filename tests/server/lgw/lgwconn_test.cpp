// The gateway's client connections, against the real program: malformed
// input ends only the connection that sent it (with its LOGW message), a
// client that stops mid-frame or never sends harms nobody, a panel client
// receives every panel record, an idle connection is ended so that its
// client's next send goes out on a new one, and a process that cannot
// reach the gateway stores its message for the monitor, which logs it once
// the gateway is back.
#include "server/lgw/lgwconn.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "core/base/eventlog.h"
#include "core/base/lgwclient.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/monlog.h"
#include "core/tables/lmlt.h"
#include "server/lgw/lgwmain.h"
#include "tests/server/lgw/lgw_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::test;

class LgwConnection : public GatewayInstallation {};

struct BadInput {
  const char* name;
  std::string bytes;
  const char* logged;  // the LOGW message's text in the monitor log
};

class LgwMalformed : public GatewayInstallation, public ::testing::WithParamInterface<BadInput> {};

TEST_P(LgwMalformed, EndsOnlyThatConnection) {
  const pid_t pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  LgwConn good(port_);
  LgwConn bad(port_);
  ASSERT_TRUE(bad.send(lgw_frame('L', "I: before the bad frame") + GetParam().bytes));
  EXPECT_TRUE(bad.ended(5000));
  ASSERT_TRUE(wait_logged("before the bad frame"));
  EXPECT_TRUE(wait_logged(GetParam().logged));
  EXPECT_TRUE(wait_logged("ended with return code 7600000"));
  ASSERT_TRUE(good.send(lgw_frame('L', "I: the good one goes on")));
  EXPECT_TRUE(wait_logged("the good one goes on"));
  EXPECT_EQ(stop_gateway(pid), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LgwMalformed,
    ::testing::Values(BadInput{"garbage", "hello, gateway", "(Header Alignement 0x7E), value 14"},
                      BadInput{"length below the head", std::string("~\x05", 2) + "abcdefg", "(Header Length Count), value 5"},
                      BadInput{"short database log piece", lgw_frame('D', "xy"), "invalid database-log piece (AP Length), length 2"},
                      BadInput{"piece longer than its frame", lgw_frame('D', std::string(12, '\0') + std::string("\0\0\0\x40", 4) + "abc"),
                               "invalid database-log piece (AP Length), length 19"},
                      BadInput{"empty panel record", lgw_frame('P', ""), "invalid panel record (AP Length), length 0"},
                      BadInput{"command without separator", lgw_frame('Q', "STATUS", 'M', "\x01\x02\x03\x04", 'x'),
                               "ended with return code 7600000"}),
    NamedCase());

TEST_F(LgwConnection, ClientsThatStopMidFrameOrNeverSendHarmNobody) {
  const pid_t pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  LgwConn silent(port_);
  ASSERT_TRUE(silent.ok());
  {
    LgwConn half(port_);
    const std::string f = lgw_frame('L', "I: never complete");
    ASSERT_TRUE(half.send(f.substr(0, 7)));
  }  // closed in the middle of the frame
  LgwConn split(port_);
  const std::string f = lgw_frame('L', "I: split over three sends") + lgw_frame(',', "FLUSHPARAMS") + lgw_frame('Z', "?");
  ASSERT_TRUE(split.send(f.substr(0, 1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(split.send(f.substr(1, 10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(split.send(f.substr(11) + lgw_frame('L', "I: behind the unknown kind")));
  EXPECT_TRUE(wait_logged("split over three sends"));
  EXPECT_TRUE(wait_logged("behind the unknown kind"));
  EXPECT_EQ(log_file().find("never complete"), std::string::npos);
  EXPECT_FALSE(silent.ended(500)) << "a silent client is kept until the idle limit";
  EXPECT_EQ(stop_gateway(pid), 0);
  EXPECT_TRUE(silent.ended(100)) << "the stop ends every connection";
}

TEST_F(LgwConnection, APanelClientReceivesEveryPanelRecord) {
  const pid_t pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  LgwConn panel1(port_), panel2(port_);
  ASSERT_TRUE(panel1.send(lgw_frame('L', "", 'A')));
  ASSERT_TRUE(panel2.send(lgw_frame('L', "", 'A') + lgw_frame('L', "I: not used")));
  // Until both panels are registered a record may reach none: send records
  // until each panel has one, then one more that both must get.
  std::string record(246, '\0');
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i);
  LgwConn sender(port_);
  const std::string expected = std::string(1, '~') + static_cast<char>(248) + record;
  for (int i = 0; i < 100 && (panel1.read(248, 50).size() < 248 || panel2.read(248, 50).size() < 248); ++i)
    ASSERT_TRUE(sender.send(lgw_frame('P', record, 'L')));
  const size_t have1 = panel1.read(0, 200).size(), have2 = panel2.read(0, 200).size();
  ASSERT_GE(have1, 248u);
  ASSERT_GE(have2, 248u);
  record[0] = 'Z';
  ASSERT_TRUE(sender.send(lgw_frame('P', record, 'L')));
  const std::string last = std::string(1, '~') + static_cast<char>(248) + record;
  for (LgwConn* p : {&panel1, &panel2}) {
    const std::string got = p->read(p == &panel1 ? have1 + 248 : have2 + 248);
    ASSERT_EQ(got.size() % 248, 0u);
    EXPECT_EQ(got.substr(0, 248), expected);
    EXPECT_EQ(got.substr(got.size() - 248), last);
  }
  EXPECT_EQ(log_file().find("not used"), std::string::npos);
  EXPECT_EQ(stop_gateway(pid), 0);
}

TEST_F(LgwConnection, AnEleventhPanelIsRefused) {
  const pid_t pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  std::vector<std::unique_ptr<LgwConn>> panels;
  for (int i = 0; i < 11; ++i) {
    panels.push_back(std::make_unique<LgwConn>(port_));
    ASSERT_TRUE(panels.back()->send(lgw_frame('L', "", 'A')));
    if (i < 10) {
      EXPECT_FALSE(panels.back()->ended(100)) << i;
    }
  }
  EXPECT_TRUE(panels.back()->ended(5000));
  EXPECT_TRUE(wait_logged("ended with return code 12800000"));
  EXPECT_EQ(stop_gateway(pid), 0);
}

// The gateway runs in a child of the test with a short idle limit; a real
// client idles past it and its next lines arrive on a new connection.
TEST_F(LgwConnection, AnIdleConnectionEndsAndItsClientGoesOnOnANewOne) {
  const std::string env = env_;
  const pid_t gw = spawn([env] {
    zyn::lgw::set_idle_limit_ms(300);
    std::string e = "/E" + env;
    char name[] = "zynlgw", t[] = "/T";
    char* argv[] = {name, e.data(), t, nullptr};
    return lgwmain(3, argv);
  });
  running_.push_back(gw);
  ASSERT_TRUE(wait_listening());
  const pid_t client = fork_child([] {
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'L'), 0);
    ASSERT_EQ(rpwwrq("I: first line", 0, 0), 0);
    ::usleep(3000 * 1000);  // idle limit and grace time are over
    ASSERT_EQ(rpwwrq("I: after the idle time", 0, 0), 0);
    ASSERT_EQ(rpwcl_close(), 0);
  });
  EXPECT_EQ(wait_for(client), 0);
  EXPECT_TRUE(wait_logged("first line"));
  EXPECT_TRUE(wait_logged("after the idle time"));
  EXPECT_TRUE(wait_logged("ended with return code 7400000"));
  EXPECT_EQ(stop_gateway(gw), 0);
}

// The gateway goes away: the next message is stored as a log-message
// command; once the gateway is back the monitor's printLM logs it.
TEST_F(LgwConnection, AMessageThatFindsNoGatewayIsLoggedOnceItIsBack) {
  pid_t pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  Pipe gone, done;
  const pid_t client = fork_child([&] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'L'), 0);
    ASSERT_EQ(rpxlog("MONITOR", "LGW", 1, "reached the gateway", 0), 0);
    done.signal();
    ASSERT_EQ(gone.wait(), 'x');
    ASSERT_EQ(rpxlog("MONITOR", "LGW", 1, "kept while the gateway was away", 0), 0);
    ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
  });
  ASSERT_EQ(done.wait(), 'x');
  ASSERT_TRUE(wait_logged("reached the gateway"));
  ASSERT_EQ(stop_gateway(pid), 0);
  gone.signal();
  ASSERT_EQ(wait_for(client), 0);
  EXPECT_EQ(log_file().find("kept while the gateway was away"), std::string::npos);

  pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  in_child([] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    LMelem lm{};
    ASSERT_EQ(getLMelemList(&lm), 0);
    EXPECT_NE(std::strstr(lm.MSGTEXTLM, "kept while the gateway was away"), nullptr) << lm.MSGTEXTLM;
    EXPECT_EQ(lm.next, nullptr);
    ASSERT_EQ(rpwopq(10, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpmlm(std::to_string(lm.CN).c_str()), 0);
    ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
  });
  EXPECT_TRUE(wait_logged("kept while the gateway was away"));
  EXPECT_EQ(stop_gateway(pid), 0);
}

}  // namespace
