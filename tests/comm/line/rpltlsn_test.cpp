// The transmitter's TCP/IP listener on loopback: it keeps listening and
// serves every call in a child of its own, admits logged-in calls against
// MAX_IN, closes calls beyond MAXLOGINS at once and calls that do not log
// in (silent or trickling) at LOGINTIMEOUT from their accept, and answers
// failed logins of one address later and later; a stop ends it.
#include "comm/line/rpltlsn.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "comm/line/rpl.h"
#include "comm/line/rpltcp.h"
#include "comm/line/rpltsock.h"
#include "core/base/stopreq.h"
#include "tests/comm/line/line_fixture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/params.h"

namespace {

using namespace zyn::test::line;  // NOLINT: the folder's helpers
using Clock = std::chrono::steady_clock;

const std::string kSsrm = "IODETTE FTP READY \r";

int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

int call(uint16_t port) { return call_loopback(port, 100); }
std::string frame(const std::string &command) { return stream_buffer(command); }
std::string read_frame(int fd, int timeout_ms = 10000) { return read_stream_buffer(fd, timeout_ms); }

// The listener of a test: a forked child whose connect serves every call
// with serve (in the call's own child, which then ends), and whose own
// connect returns only at the stop, with 97.
class ListenerTest : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    write_env("DB = '" + tmp_.dir("db") + "'\n");
    port_ = free_port();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (listener_ > 0) stop();
    EnvTest::TearDown();
  }
  void start(std::map<std::string, int32_t> params, int16_t max_in, std::function<void(TcpLineParms &)> serve) {
    params["LITRACELVL"] = 0;
    listener_ = zyn::test::fork_child([this, params, max_in, serve] {
      ASSERT_EQ(InitStopRequest(STOPREQ_TRANSMITTER), 0);
      zyn::test::set_params(params);
      rplt_set_otimeout(20);
      const int event = ::eventfd(0, EFD_CLOEXEC);
      TcpLineParms r{};
      std::strcpy(r.INADDR, "127.0.0.1");
      r.PORT = static_cast<int16_t>(port_);
      r.MAX_IN = max_in;
      r.socket = -1;
      char sid[RPL_SID_MAX + 1] = "LOCAL";
      const int rc = rpltco(sid, &r, RPL_RESPONDER, event);
      if (rc == 0) {  // a call's child
        EXPECT_EQ(zyn::rpltcp::listening_port(), 0) << "the child holds no listening socket";
        serve(r);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
      }
      EXPECT_EQ(rc, RPLT_RC_STOP);
    });
    ASSERT_GT(listener_, 0);
  }
  void stop() {
    const pid_t setter = zyn::test::spawn([] {
      const int rc = InitStopRequest(STOPREQ_TRANSMITTER);
      return rc != 0 ? rc : SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP);
    });
    EXPECT_EQ(zyn::test::wait_for(setter), 0);
    EXPECT_EQ(zyn::test::wait_for(listener_, 30000), 0) << "the listener ends at the stop";
    listener_ = -1;
  }

  uint16_t port_ = 0;
  pid_t listener_ = -1;
};

// A call's child: SSRM, then one command; after it the login is admitted
// (or not) and the answer says so; the child waits for the caller's close.
void ssrm_then_admit(TcpLineParms &r) {
  char sid[RPL_SID_MAX + 1] = "LOCAL";
  ASSERT_EQ(rpltse(sid, &r, kSsrm.data(), static_cast<int32_t>(kSsrm.size()), 1), 0);
  char buf[64];
  int32_t len = sizeof buf;
  ASSERT_EQ(rpltre(sid, &r, buf, &len), 0);
  const char *answer = rplLoginAdmit("PARTNER") == 0 ? "ADMITTED" : "REFUSED";
  ASSERT_EQ(rpltse(sid, &r, answer, static_cast<int32_t>(std::strlen(answer)), 1), 0);
  len = sizeof buf;
  (void)rpltre(sid, &r, buf, &len);  // ends with the caller's close
}

TEST_F(ListenerTest, ServesEveryCallInAChildKeepsListeningAndAdmitsUpToMaxIn) {
  start({{"LOGINTIMEOUT", 20}, {"MAXLOGINS", 4}}, 2, ssrm_then_admit);
  const int first = call(port_), second = call(port_), third = call(port_);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_GE(third, 0);
  // All three are served at once, each by its own child.
  for (int fd : {first, second, third}) EXPECT_EQ(read_frame(fd), kSsrm);
  // The login counts against MAX_IN (2) only now: two sessions, the third
  // login is refused.
  write_all(first, frame("LOGIN"));
  EXPECT_EQ(read_frame(first), "ADMITTED");
  write_all(second, frame("LOGIN"));
  EXPECT_EQ(read_frame(second), "ADMITTED");
  write_all(third, frame("LOGIN"));
  EXPECT_EQ(read_frame(third), "REFUSED");
  // A session that ended makes room for the next login.
  ::close(first);
  ::close(third);
  std::string answer;
  for (int i = 0; i < 50 && answer != "ADMITTED"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int next = call(port_);
    ASSERT_GE(next, 0);
    ASSERT_EQ(read_frame(next), kSsrm);
    write_all(next, frame("LOGIN"));
    answer = read_frame(next);
    ::close(next);
  }
  EXPECT_EQ(answer, "ADMITTED");
  ::close(second);
}

// A call's child that waits for a login that never comes.
void ssrm_then_wait(TcpLineParms &r) {
  char sid[RPL_SID_MAX + 1] = "LOCAL";
  ASSERT_EQ(rpltse(sid, &r, kSsrm.data(), static_cast<int32_t>(kSsrm.size()), 1), 0);
  char buf[128];
  int32_t len = sizeof buf;
  (void)rpltre(sid, &r, buf, &len);  // ends at the login deadline (or the caller's close): the caller sees which
  rplSetEsidState(1, 0);
  (void)rpltdi(sid, &r, 0);
}

TEST_F(ListenerTest, CallsBeyondMaxLoginsCloseAtOnceAndUnloggedCallsAtTheDeadline) {
  // OTIMEOUT is 20 s per read; the login time 3 s from the accept.
  start({{"LOGINTIMEOUT", 3}, {"MAXLOGINS", 2}}, 10, ssrm_then_wait);
  const int silent = call(port_);
  ASSERT_GE(silent, 0);
  const auto accepted = Clock::now();
  const int trickling = call(port_);
  ASSERT_GE(trickling, 0);
  ASSERT_EQ(read_frame(silent), kSsrm);
  ASSERT_EQ(read_frame(trickling), kSsrm);
  // Two calls log in: a third is closed at once, without an answer.
  const int beyond = call(port_);
  ASSERT_GE(beyond, 0);
  EXPECT_EQ(read_exact(beyond, 1, 2000), "") << "closed without SSRM";
  EXPECT_TRUE(closed_within(beyond, 1000));
  ::close(beyond);
  // The trickling call sends one byte of its SSID every half second: each
  // read gets bytes, but the time counts from the accept.
  const std::string ssid = frame("X" + std::string(60, 'A'));
  bool closed = false;
  for (size_t i = 0; i < ssid.size() && !closed && ms_since(accepted) < 8000; ++i) {
    (void)::send(trickling, ssid.data() + i, 1, MSG_NOSIGNAL);
    pollfd p{trickling, POLLIN, 0};
    closed = ::poll(&p, 1, 500) > 0;
    if (i == 2) {
      EXPECT_FALSE(closed) << "open before its time";
    }
  }
  EXPECT_TRUE(closed || closed_within(trickling, 2000)) << "the trickled SSID is cut off at the login time";
  EXPECT_LT(ms_since(accepted), 6000);
  EXPECT_TRUE(closed_within(silent, 3000)) << "the silent call is closed at its login time";
  ::close(silent);
  ::close(trickling);
  // Their places are free again once their children have ended.
  std::string answer;
  for (int i = 0; i < 30 && answer != kSsrm; ++i) {
    const int next = call(port_);
    ASSERT_GE(next, 0);
    answer = read_frame(next, 2000);
    ::close(next);
    if (answer != kSsrm) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(answer, kSsrm);
}

// A call's child whose login fails: the answer names whether the refusal
// is logged on its own and how long it waited (ms).
void failed_login(TcpLineParms &r) {
  char sid[RPL_SID_MAX + 1] = "LOCAL";
  const auto start = Clock::now();
  const int own = rplLoginFailed();
  const std::string answer = std::string(own != 0 ? "OWN " : "BURST ") + std::to_string(ms_since(start));
  ASSERT_EQ(rpltse(sid, &r, answer.data(), static_cast<int32_t>(answer.size()), 1), 0);
  rplSetEsidState(4, 1);
  (void)rpltdi(sid, &r, 0);
}

TEST_F(ListenerTest, FailedLoginsOfOneAddressBeyondTheLimitAreAnsweredLaterUpToTheBound) {
  start({{"LOGINTIMEOUT", 20}, {"MAXLOGINS", 4}, {"LOGINFAILMAX", 2}, {"LOGINDELAYMAX", 2}}, 10, failed_login);
  struct Want {
    const char *kind;
    int64_t at_least_ms;
  };
  // Doubling from 1 s beyond the second failure, up to 2 s.
  const Want wants[] = {{"OWN", 0}, {"OWN", 0}, {"BURST", 1000}, {"BURST", 2000}, {"BURST", 2000}};
  for (const Want &w : wants) {
    const int fd = call(port_);
    ASSERT_GE(fd, 0);
    const std::string answer = read_frame(fd, 10000);
    ::close(fd);
    const size_t blank = answer.find(' ');
    ASSERT_NE(blank, std::string::npos) << answer;
    EXPECT_EQ(answer.substr(0, blank), w.kind) << answer;
    const int64_t waited = std::stoll(answer.substr(blank + 1));
    EXPECT_GE(waited, w.at_least_ms - 100) << answer;
    EXPECT_LT(waited, 5000) << "never beyond the bound: " << answer;
  }
}

// Without a listener in front (a receiver started by hand) a login is
// admitted and a failed one logged on its own, at once.
TEST(LoginWithoutListener, IsAdmittedAndFailuresAreLoggedAtOnce) {
  zyn::test::in_child([] {
    zyn::rpltlsn::reset_for_test();
    EXPECT_EQ(rplLoginAdmit("PARTNER"), 0);
    const auto start = Clock::now();
    EXPECT_EQ(rplLoginFailed(), 1);
    EXPECT_LT(ms_since(start), 500);
  });
}

// The login parameters with their defaults where a row is missing, and
// values below their sense raised.
TEST(LoginLimits, DefaultsForMissingRowsAndRaisedValues) {
  zyn::test::in_child([] {
    zyn::test::set_params({});
    RpltLoginLimits l{};
    rplt_login_limits(&l, 3);
    EXPECT_EQ(l.login_timeout, 30);
    EXPECT_EQ(l.max_logins, 8);
    EXPECT_EQ(l.fail_max, 5);
    EXPECT_EQ(l.delay_max, 10);
    EXPECT_EQ(l.max_in, 3);
    zyn::test::set_params({{"LOGINTIMEOUT", 0}, {"MAXLOGINS", -4}, {"LOGINFAILMAX", 7}, {"LOGINDELAYMAX", -1}});
    rplt_login_limits(&l, 1);
    EXPECT_EQ(l.login_timeout, 1);
    EXPECT_EQ(l.max_logins, 1);
    EXPECT_EQ(l.fail_max, 7);
    EXPECT_EQ(l.delay_max, 0);
  });
}

}  // namespace
