// The socket utilities on loopback: exact reads over pieces, complete
// writes, the partner's close, time-outs, the stop request, refused and
// unresolvable connects, busy and drawn ports, IPv4 and IPv6.
#include "comm/line/rpltsock.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "comm/line/rplchk.h"
#include "core/base/stopreq.h"
#include "tests/comm/line/line_fixture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

using namespace zyn::test::line;  // NOLINT: the folder's helpers

// The transmitter's stop events live in the database directory.  These
// tests come first: the environment loads once per process, and the
// children they fork must find the environment file of the test.
class SocketStop : public zyn::test::EnvTest {};

// Runs body in a child that has initialised the transmitter's events, with
// a connected pair and a budget of 30 seconds for every wait.
void with_stop_events(const zyn::test::TempDir &tmp, const std::string &env,
                      const std::function<void(Pair &)> &body) {
  zyn::test::write_file(env, "DB = '" + tmp.dir("db") + "'\n");
  zyn::test::in_child([&body] {
    ASSERT_EQ(InitStopRequest(STOPREQ_TRANSMITTER), 0);
    rplt_set_otimeout(30);
    Pair p;
    ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
    body(p);
  }, 60000);
}

// A stop request ends a read that no byte would end: the read returns the
// stop code (its budget would run for 30 seconds).
TEST_F(SocketStop, StopRequestEndsABlockedRead) {
  with_stop_events(tmp_, env_, [](Pair &p) {
    const pid_t setter = zyn::test::spawn([] {
      ::usleep(1500 * 1000);
      return SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP);
    });
    ASSERT_GT(setter, 0);
    char buf[4];
    EXPECT_EQ(rplStopRequested(), 0);
    EXPECT_EQ(do_receive(p.near, buf, 4), RPLT_RC_STOP);
    EXPECT_EQ(rplStopRequested(), 1) << "the session knows the server's own stop ended the line";
    EXPECT_EQ(zyn::test::wait_for(setter), 0);
  });
}

// An end request stops an accept as a stop does, and a read or a send with
// another result of the stop check.
TEST_F(SocketStop, EndRequestEndsAcceptAndRead) {
  with_stop_events(tmp_, env_, [](Pair &p) {
    int unused = -1;
    ASSERT_EQ(SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_END), 0);
    EXPECT_EQ(do_accept(p.listener, &unused, nullptr, 0), RPLT_RC_STOP);
    char buf[4];
    EXPECT_EQ(do_receive(p.near, buf, 4), RPLT_RC_OTHER);
    EXPECT_EQ(do_send(p.near, "x", 1), RPLT_RC_OTHER);
    EXPECT_EQ(rplStopRequested(), 1);
    EXPECT_EQ(rplOrderlyStop(), 1);
  });
}

// A stop request ends the pause between two dial attempts.
TEST_F(SocketStop, StopRequestEndsTheDialPause) {
  with_stop_events(tmp_, env_, [](Pair &p) {
    const uint16_t port = free_port();  // refused: the next attempt would follow 20 seconds later
    ASSERT_EQ(SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP), 0);
    int sock = -1;
    EXPECT_EQ(do_connect(&sock, "127.0.0.1", "", port, 3, 20, 5), RPLT_RC_STOP);
    EXPECT_EQ(sock, -1);
  });
}

class SocketUtil : public ::testing::Test {
 protected:
  void SetUp() override { rplt_set_otimeout(30); }
  void TearDown() override { rplt_set_otimeout(600); }
};

struct NameRow {
  const char *name;
  int number;
  const char *text;
};
class ErrorName : public ::testing::TestWithParam<NameRow> {};
TEST_P(ErrorName, IsTheWinsockName) { EXPECT_STREQ(rplt_error_name(GetParam().number), GetParam().text); }
INSTANTIATE_TEST_SUITE_P(Table, ErrorName,
                         ::testing::Values(NameRow{"Ok", 0, "OK"}, NameRow{"First", 10004, "WSAEINTR"},
                                           NameRow{"Refused", 10061, "WSAECONNREFUSED"},
                                           NameRow{"WouldBlock", 10035, "WSAEWOULDBLOCK"},
                                           NameRow{"Last", 10111, "WSA_E_CANCELLED"},
                                           NameRow{"Unspecified", -1, "unspecified"},
                                           NameRow{"Gap", 10090, "* unknown code *"},
                                           NameRow{"Errno", 111, "* unknown code *"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Both loopback families connect and carry bytes both ways.
class Loopback : public SocketUtil, public ::testing::WithParamInterface<const char *> {};
TEST_P(Loopback, ConnectsAndCarriesBytes) {
  if (std::string(GetParam()) == "::1" && !zyn::test::line::have_ipv6()) GTEST_SKIP() << "no IPv6 loopback";
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair(GetParam(), &p));
  EXPECT_GE(p.port, RPLT_PORT_FIRST);
  EXPECT_LE(p.port, RPLT_PORT_LAST);
  ASSERT_EQ(do_send(p.near, "ping", 4), 0);
  char buf[4] = {};
  ASSERT_EQ(do_receive(p.far, buf, 4), 0);
  EXPECT_EQ(std::string(buf, 4), "ping");
  ASSERT_EQ(do_send(p.far, "pong", 4), 0);
  ASSERT_EQ(do_receive(p.near, buf, 4), 0);
  EXPECT_EQ(std::string(buf, 4), "pong");
}
INSTANTIATE_TEST_SUITE_P(Families, Loopback, ::testing::Values("127.0.0.1", "::1", "localhost"),
                         [](const auto &info) {
                           const std::string a = info.param;
                           return a == "::1" ? std::string("IPv6") : a == "localhost" ? std::string("Name")
                                                                                      : std::string("IPv4");
                         });

// An interrupt of the process (the handler sets the abort flag) ends a
// blocked read and a wait for a call as a stop request does.
TEST_F(SocketUtil, InterruptEndsTheWaitsAsAStopDoes) {
  zyn::test::in_child([] {
    ASSERT_EQ(rplInstallInterruptHandler(), 0);
    Pair p;
    ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
    const pid_t parent = ::getpid();
    const pid_t sender = zyn::test::spawn([parent] {
      ::usleep(1500 * 1000);
      return ::kill(parent, SIGTERM);
    });
    char buf[4];
    EXPECT_EQ(do_receive(p.near, buf, 4), RPLT_RC_STOP);
    EXPECT_EQ(zyn::test::wait_for(sender), 0);
    EXPECT_EQ(rplAborted(), 1);
    int sock = -1;
    EXPECT_EQ(do_listen(p.listener, &sock, 1), RPLT_RC_STOP);
    rplSetAbortFlag(0);
  }, 60000);
}

// After an interrupt a send is refused as a stop, except the closing send
// of the session (its ESID), which still reaches the partner.
TEST_F(SocketUtil, AfterAnInterruptOnlyTheClosingSendGoesOut) {
  zyn::test::in_child([] {
    Pair p;
    ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
    rplInterruptHandler(SIGTERM);
    EXPECT_EQ(do_send(p.near, "D12", 3), RPLT_RC_STOP);
    rplSetClosingSend(1);
    EXPECT_EQ(do_send(p.near, "F05\r", 4), 0);
    rplSetClosingSend(0);
    EXPECT_EQ(do_send(p.near, "D34", 3), RPLT_RC_STOP);
    rplSetAbortFlag(0);
    char got[5] = {};
    ASSERT_EQ(do_receive(p.far, got, 4), 0);
    EXPECT_STREQ(got, "F05\r") << "only the closing ESID was sent";
  }, 60000);
}

TEST_F(SocketUtil, ReceiveCollectsPiecesUntilTheCountIsIn) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  write_all(p.far, "ab");
  const int far = p.far;
  std::thread later([far] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    (void)::send(far, "cd", 2, MSG_NOSIGNAL);
  });
  char buf[4] = {};
  const int rc = do_receive(p.near, buf, 4);
  later.join();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(std::string(buf, 4), "abcd");
}

TEST_F(SocketUtil, ReceiveOfNothingReturnsAtOnce) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  EXPECT_EQ(do_receive(p.near, nullptr, 0), 0);
}

TEST_F(SocketUtil, PartnerClosingMidReadFails) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  write_all(p.far, "xyz");
  ::close(p.far);
  p.far = -1;
  char buf[8];
  EXPECT_EQ(do_receive(p.near, buf, 8), RPLT_RC_RECEIVE);
}

TEST_F(SocketUtil, SilentPartnerTimesOutAfterTheBudget) {
  rplt_set_otimeout(2);
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  char buf[4];
  EXPECT_EQ(do_receive(p.near, buf, 4), RPLT_RC_TIMEOUT);
  EXPECT_EQ(rplOrderlyStop(), 0) << "a silent partner is no stop of the server";
}

// Megabytes go out whole to a partner that reads slowly.
TEST_F(SocketUtil, SendLoopsUntilEveryByteIsOut) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  std::string data(8 * 1024 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  std::string got;
  const int far = p.far;
  std::thread reader([&got, far, n = data.size()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    got = read_exact(far, n);
  });
  const int rc = do_send(p.near, data.data(), static_cast<int32_t>(data.size()));
  reader.join();
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(got == data) << "received " << got.size() << " of " << data.size() << " bytes";
}

TEST_F(SocketUtil, SendToAPartnerThatStopsReadingTimesOut) {
  rplt_set_otimeout(2);
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  const std::string data(64 * 1024 * 1024, 'x');
  EXPECT_EQ(do_send(p.near, data.data(), static_cast<int32_t>(data.size())), RPLT_RC_SEND);
}

TEST_F(SocketUtil, SendOnAClosedConnectionFails) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  ::close(p.far);
  p.far = -1;
  const std::string data(4 * 1024 * 1024, 'x');
  EXPECT_EQ(do_send(p.near, data.data(), static_cast<int32_t>(data.size())), RPLT_RC_SEND);
}

TEST_F(SocketUtil, RefusedConnectFailsAfterItsAttempts) {
  const uint16_t port = free_port();
  int sock = -1;
  EXPECT_EQ(do_connect(&sock, "127.0.0.1", "", port, 3, 1, 5), RPLT_RC_CONNECT);
  EXPECT_EQ(sock, -1);
}

// A listener whose queue is full takes no further call: the attempts time
// out one after the other until the budget is used up.
TEST_F(SocketUtil, UnansweredConnectEndsWhenTheBudgetIsUsedUp) {
  rplt_set_otimeout(3);
  Pair p;
  ASSERT_EQ(create_socket(&p.listener, "127.0.0.1", &p.port), 0);
  ASSERT_EQ(::listen(p.listener, 0), 0);
  ASSERT_EQ(do_connect(&p.near, "127.0.0.1", "", p.port, 1, 0, 5), 0);  // the one call the queue holds
  int sock = -1;
  EXPECT_EQ(do_connect(&sock, "127.0.0.1", "", p.port, 1, 0, 1), RPLT_RC_CONNECT);
  EXPECT_EQ(sock, -1);
}

TEST_F(SocketUtil, ConnectFromAnOwnAddress) {
  Pair p;
  ASSERT_EQ(create_socket(&p.listener, "127.0.0.1", &p.port), 0);
  ASSERT_EQ(::listen(p.listener, 1), 0);
  ASSERT_EQ(do_connect(&p.near, "127.0.0.1", "127.0.0.1", p.port, 1, 0, 5), 0);
  char peer[64] = {};
  ASSERT_EQ(do_accept(p.listener, &p.far, peer, sizeof peer), 0);
  EXPECT_STREQ(peer, "127.0.0.1");
}

TEST_F(SocketUtil, UnresolvableNameFails) {
  int sock = -1;
  EXPECT_EQ(do_connect(&sock, "no-such-host.invalid", "", 1, 1, 0, 1), RPLT_RC_HOST);
  uint16_t port = 30000;
  EXPECT_EQ(create_socket(&sock, "no-such-host.invalid", &port), RPLT_RC_HOST);
}

TEST_F(SocketUtil, PortHeldByAListenerTimesOut) {
  rplt_set_otimeout(1);
  Pair p;
  ASSERT_EQ(create_socket(&p.listener, "127.0.0.1", &p.port), 0);
  ASSERT_EQ(::listen(p.listener, 1), 0);
  uint16_t port = p.port;
  int sock = -1;
  EXPECT_EQ(create_socket(&sock, "127.0.0.1", &port), RPLT_RC_BIND);
}

TEST_F(SocketUtil, PortIsBoundOnceItsListenerIsGone) {
  Pair p;
  ASSERT_EQ(create_socket(&p.listener, "127.0.0.1", &p.port), 0);
  ASSERT_EQ(::listen(p.listener, 1), 0);
  const int held = p.listener;
  p.listener = -1;
  std::thread freeing([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ::close(held);
  });
  uint16_t port = p.port;
  int sock = -1;
  const int rc = create_socket(&sock, "127.0.0.1", &port);
  freeing.join();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(port, p.port);
  ::close(sock);
}

TEST_F(SocketUtil, CloseWithWaitEndsWhenThePartnerCloses) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  ::shutdown(p.far, SHUT_WR);
  EXPECT_EQ(do_close(p.near, -1, 1), 0);
  p.near = -1;
  EXPECT_EQ(read_exact(p.far, 1, 2000), "");  // our side is closed too
}

// Without the wait flag our side is shut for writing first: everything sent
// before the close reaches the partner, followed by an orderly end (not a
// reset), and the close ends once the partner has closed too.
TEST_F(SocketUtil, CloseWithoutWaitHandsOverWhatWasSentAndEndsOnThePartnersClose) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  const std::string sent(100000, 'd');
  ASSERT_NO_FATAL_FAILURE(write_all(p.near, sent));
  std::string got;
  ssize_t end = -2;
  int end_errno = 0;
  const int far = p.far;
  std::thread partner([&] {
    got = read_exact(far, sent.size());
    char c;
    end = ::recv(far, &c, 1, 0);
    end_errno = errno;
    ::shutdown(far, SHUT_WR);
  });
  EXPECT_EQ(do_close(p.near, -1, 0), 0);
  p.near = -1;
  partner.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_EQ(end, 0) << "errno " << end_errno;
}

// Connected sockets of both roles send each frame at once (no holding back
// of small writes until the previous one is acknowledged).
TEST_F(SocketUtil, ConnectedSocketsSendWithoutDelay) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  for (int fd : {p.near, p.far}) {
    int on = 0;
    socklen_t len = sizeof on;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
    EXPECT_NE(on, 0) << (fd == p.near ? "connecting end" : "accepted end");
  }
}

}  // namespace
