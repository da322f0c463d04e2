// Log-gateway client against a small gateway on loopback: frames byte for
// byte, pieces of long messages, reconnect after the gateway closed or reset
// the connection, refused connects with their retries, PORT and SERVER,
// LOGINDB 2, and sends on dead connections that never raise SIGPIPE.  Each
// check runs in a child process, since the connection and the environment
// are process-wide; the gateway runs as a thread of that child.
#include "core/base/lgwclient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/lpdiag.h"
#include "platform/socket/sockutil.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/dates.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/log_gateway.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zyn::test;

using zyn::test::gateway_frames;
using zyn::test::LogGateway;

uint32_t now() { return static_cast<uint32_t>(::time(nullptr)); }

// A port on which nothing listens (bound once, then released).
int free_port() {
  LogGateway probe;
  return probe.port();
}

class LgwClient : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    ::mkdir((tmp_.path() + "/db").c_str(), 0770);
  }

  // An environment file naming the gateway (server text, port text; empty
  // leaves the key out) and further settings.
  void settings(const std::string& server, const std::string& port, const std::string& extra = "") {
    std::string text = "DB = '" + tmp_.path() + "/db'\nTRACEDIR = '" + tmp_.path() + "'\nDBG_LVL = 0x7fffffff\n";
    if (!server.empty()) text += "SERVER = '" + server + "'\n";
    if (!port.empty()) text += "PORT = '" + port + "'\n";
    write_env(text + extra);
  }
  std::string trace() { return read_file(tmp_.file("diag.log")); }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(LgwClient, FramesByteForByte) {
  in_child([&] {
    LogGateway gw;
    ASSERT_TRUE(gw.ok());
    settings("127.0.0.1", std::to_string(gw.port()));
    // The sender letter is the low byte of the 32-bit argument.
    ASSERT_EQ(rpwopq(0, nullptr, 7, 0x100 | 'M'), 0);
    ASSERT_TRUE(gw.wait_accepted(1));
    const uint32_t t0 = now();
    EXPECT_EQ(rpwwrq("hello", 0, 0), 0);                       // text, kind 0: 'L'
    EXPECT_EQ(rpwwrq("journal", 0, 'D'), 0);                   // text, given kind
    EXPECT_EQ(rpwwrq("\0\x7e\xff", 3, 0), 0);                  // bytes, kind 0 stays 0
    const uint32_t t1 = static_cast<uint32_t>(fine_now());
    ASSERT_TRUE(gw.wait_bytes(0, 14 + 16 + 12));
    const std::string s = gw.bytes(0);
    ASSERT_EQ(s.size(), 14u + 16u + 12u);

    // The time goes least significant byte first.
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const uint32_t t = b[2] | (b[3] << 8) | (b[4] << 16) | (static_cast<uint32_t>(b[5]) << 24);
    EXPECT_GE(t, t0);
    EXPECT_LE(t, t1);
    std::string tb(reinterpret_cast<const char*>(b + 2), 4);
    auto head = [&](int total, char kind) {
      return std::string("~") + static_cast<char>(total) + tb + 'M' + kind + '\x01';
    };
    std::string expected = head(14, 'L') + "hello" + head(16, 'D') + "journal" + head(12, '\0');
    expected += std::string("\0\x7e\xff", 3);
    EXPECT_EQ(s, expected);
  });
}

TEST_F(LgwClient, LengthByteAtTheLimits) {
  in_child([&] {
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'X'), 0);
    EXPECT_EQ(rpwwrq(std::string(236, 'a').c_str(), 0, 0), 0);
    const std::string panel(246, 'p');
    EXPECT_EQ(rpwwrq(panel.data(), 246, 'P'), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 245 + 255));
    auto f = gateway_frames(gw.bytes(0));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].length, 245u);
    EXPECT_EQ(f[1].length, 255u);
    EXPECT_EQ(f[1].kind, 'P');
    EXPECT_EQ(f[1].sender, 'X');
    EXPECT_EQ(f[1].one, 1);
    EXPECT_EQ(f[1].payload, panel);
  });
}

struct PieceCase {
  const char* name;
  size_t length;
  bool binary;
  std::vector<size_t> pieces;
};

class LgwPieces : public LgwClient, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(LgwPieces, ArriveInPiecesOfAtMost246Bytes) {
  const PieceCase& c = GetParam();
  in_child([&] {
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    std::string msg;
    for (size_t i = 0; i < c.length; ++i) msg += static_cast<char>('A' + i % 26);
    EXPECT_EQ(c.binary ? rpwwrq(msg.data(), static_cast<int>(msg.size()), 'D') : rpwwrq(msg.c_str(), 0, 0), 0);
    size_t total = 0;
    for (size_t p : c.pieces) total += p + LGWMSG_HEAD_SIZE;
    ASSERT_TRUE(gw.wait_bytes(0, total));
    auto frames = gateway_frames(gw.bytes(0));
    ASSERT_EQ(frames.size(), c.pieces.size());
    std::string joined;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].payload.size(), c.pieces[i]) << "piece " << i;
      EXPECT_EQ(frames[i].length, c.pieces[i] + LGWMSG_HEAD_SIZE);
      EXPECT_EQ(frames[i].kind, c.binary ? 'D' : 'L');
      joined += frames[i].payload;
    }
    // A text is cut at 2000 characters; bytes are sent whole.
    EXPECT_EQ(joined, msg.substr(0, c.binary ? msg.size() : LGWMSG_MAX_TEXT));
    EXPECT_EQ(gw.bytes(0).size(), total);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LgwPieces,
    ::testing::Values(PieceCase{"text245", 245, false, {245}}, PieceCase{"text246", 246, false, {246}},
                      PieceCase{"text500", 500, false, {246, 246, 8}},
                      PieceCase{"text2100", 2100, false, {246, 246, 246, 246, 246, 246, 246, 246, 32}},
                      PieceCase{"bytes500", 500, true, {246, 246, 8}},
                      PieceCase{"bytes2100", 2100, true, {246, 246, 246, 246, 246, 246, 246, 246, 132}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LgwClient, TextPiecesEndOutsideUtf8Sequences) {
  in_child([&] {
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    const std::string text = std::string(245, 'a') + "\xc3\xa9" + "b";  // 248 bytes
    EXPECT_EQ(rpwwrq(text.c_str(), 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 248 + 2 * LGWMSG_HEAD_SIZE));
    auto f = gateway_frames(gw.bytes(0));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].payload, std::string(245, 'a'));
    EXPECT_EQ(f[1].payload, "\xc3\xa9" "b");
  });
}

TEST_F(LgwClient, GatewayClosingMakesTheNextSendReconnectOnce) {
  in_child([&] {
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    lpdiag_set_db_open(1);
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpwwrq("one", 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 12));
    gw.close_conn(0, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the FIN reaches the client

    EXPECT_EQ(rpwwrq("two", 0, 0), 0);
    EXPECT_EQ(rpwwrq("three", 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(1, 12 + 14));
    EXPECT_EQ(gw.accepted(), 2u);
    auto f = gateway_frames(gw.bytes(1));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].payload, "two");
    EXPECT_EQ(f[1].payload, "three");
    EXPECT_EQ(count(trace(), "rpwwrq, select : socket"), 1);

    // The gateway stays away: the one reopen fails, and the connection is
    // gone for the following sends.
    gw.stop_listening();
    gw.close_conn(1, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rpwwrq("four", 0, 0), RPW_ERR_REOPEN);
    EXPECT_EQ(count(trace(), "rpwwrq, reopen failed socket"), 1);
    EXPECT_EQ(rpwwrq("five", 0, 0), RPW_ERR_NOT_CONNECTED);
    EXPECT_EQ(gw.accepted(), 2u);
  });
}

// The monitor opens with 10 retries; when its gateway has gone, the reopen
// before the next send tries once, so the monitor is not held for 10
// seconds before it can start a new gateway.
TEST_F(LgwClient, ReopenAfterTheGatewayWentAwayTriesOnce) {
  in_child([&] {
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    lpdiag_set_db_open(1);
    ASSERT_EQ(rpwopq(10, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpwwrq("one", 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 12));
    gw.stop_listening();
    gw.close_conn(0, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the FIN reaches the client
    EXPECT_EQ(rpwwrq("two", 0, 0), RPW_ERR_REOPEN);
    const std::string t = trace();
    EXPECT_EQ(count(t, "rpwopq: connect failed, rc=10061"), 1) << t;
    EXPECT_EQ(count(t, "rpwopq: connect retry after 1 second..."), 0) << t;
  });
}

TEST_F(LgwClient, PeerResetNeverKillsTheProcess) {
  in_child([&] {
    ::signal(SIGPIPE, SIG_DFL);
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpwwrq("first", 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 14));
    gw.close_conn(0, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rpwwrq("after reset", 0, 0), 0);  // reopened
    ASSERT_TRUE(gw.wait_bytes(1, 20));
    EXPECT_EQ(gateway_frames(gw.bytes(1))[0].payload, "after reset");

    // A gateway that resets every connection at once: whatever each send
    // meets, it returns a code and the process lives on.
    gw.reset_after_first_byte(true);
    const std::string text(1500, 'r');
    // Sends go on until the gateway has reset a few more connections: a
    // loaded machine may buffer many sends before the gateway reads one.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 200 || (gw.accepted() <= 2u && std::chrono::steady_clock::now() < until); ++i) {
      if (i >= 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const int rc = rpwwrq(text.c_str(), 0, 0);
      const bool known = rc == 0 || rc == RPW_ERR_CLOSED || rc == RPW_ERR_REOPEN || rc == RPW_ERR_NOT_CONNECTED ||
                         (rc > RPW_ERR_SEND && rc < RPW_ERR_SEND + 100000);
      EXPECT_TRUE(known) << rc;
      if (rc == RPW_ERR_NOT_CONNECTED) {
        ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
      }
    }
    EXPECT_GT(gw.accepted(), 2u);
  });
}

// A TCP socket connected to port on loopback, or -1.
int connect_loopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  if (s >= 0) ::close(s);
  return -1;
}

TEST_F(LgwClient, SendOnAConnectionShutForWritingReturnsACode) {
  in_child([&] {
    ::signal(SIGPIPE, SIG_DFL);
    LogGateway gw;
    // The gateway must not see the end of the stream and close its side
    // first: the socket would turn readable and the send report the peer's
    // close instead of the failed write.
    gw.pause_reading(true);
    const int s = connect_loopback(gw.port());
    ASSERT_GE(s, 0);
    ASSERT_EQ(::shutdown(s, SHUT_WR), 0);
    // The send fails with EPIPE, which would raise SIGPIPE without the flag.
    EXPECT_EQ(SendLGWBuffer(s, "~\x0a\0\0\0\0ML\x01x", 10), RPW_ERR_SEND + WSAECONNRESET);
    EXPECT_EQ(SendLGWBuffer(s, nullptr, 3), RPW_ERR_NULL_DATA);
    ::close(s);
  });
}

TEST_F(LgwClient, ReadableSocketBeforeSendIsClosedByThePeer) {
  in_child([&] {
    LogGateway gw;
    const int s = connect_loopback(gw.port());
    ASSERT_GE(s, 0);
    ASSERT_TRUE(gw.wait_accepted(1));
    EXPECT_EQ(SendLGWBuffer(s, "~\x0a\0\0\0\0ML\x01x", 10), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 10));
    gw.close_conn(0, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(SendLGWBuffer(s, "~\x0a\0\0\0\0ML\x01y", 10), RPW_ERR_CLOSED);
    ::close(s);
  });
}

struct RetryCase {
  const char* name;
  short retries;
  int attempts;
};

class LgwRefused : public LgwClient, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(LgwRefused, NoListenerGivesConnectErrorAfterTheRetries) {
  const RetryCase c = GetParam();
  in_child([&] {
    settings("127.0.0.1", std::to_string(free_port()));
    lpdiag_set_db_open(1);
    EXPECT_EQ(rpwopq(c.retries, nullptr, 0, 'M'), RPW_ERR_CONNECT + WSAECONNREFUSED);
    const std::string t = trace();
    EXPECT_EQ(count(t, "rpwopq: connect failed, rc=10061"), c.attempts) << t;
    EXPECT_EQ(count(t, "rpwopq: connect retry after 1 second..."), c.attempts - 1) << t;
    EXPECT_EQ(rpwwrq("lost", 0, 0), RPW_ERR_NOT_CONNECTED);
  });
}

INSTANTIATE_TEST_SUITE_P(Retries, LgwRefused, ::testing::Values(RetryCase{"NoRetry", 0, 1},
                                                                RetryCase{"OneRetry", 1, 2},
                                                                RetryCase{"TwoRetries", 2, 3}),
                         zyn::test::NamedCase());

// A gateway that has stopped listening while its thread waited on the
// listener refuses the very next open.
TEST_F(LgwClient, AGatewayThatStoppedListeningRefusesTheNextOpen) {
  in_child([&] {
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_TRUE(gw.wait_idle());
    gw.stop_listening();
    EXPECT_EQ(rpwopq(0, nullptr, 0, 'M'), RPW_ERR_CONNECT + WSAECONNREFUSED);
    EXPECT_EQ(rpwwrq("lost", 0, 0), RPW_ERR_NOT_CONNECTED);
    EXPECT_EQ(gw.accepted(), 0u);
  });
}

TEST_F(LgwClient, RetriesReachAGatewayThatStartsLate) {
  in_child([&] {
    const int port = free_port();
    settings("127.0.0.1", std::to_string(port));
    std::unique_ptr<LogGateway> gw;
    std::thread starter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      gw = std::make_unique<LogGateway>(port);
    });
    const int rc = rpwopq(3, nullptr, 0, 'M');
    starter.join();
    ASSERT_TRUE(gw->ok());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(rpwwrq("late", 0, 0), 0);
    EXPECT_TRUE(gw->wait_bytes(0, 13));
  });
}

TEST_F(LgwClient, PortUnsetMeansPort2956) {
  in_child([&] {
    LogGateway gw(RPW_DEFAULT_PORT);
    if (!gw.ok()) GTEST_SKIP() << "port 2956 is in use here";
    settings("localhost", "");  // a host name, resolved
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpwwrq("default port", 0, 0), 0);
    EXPECT_TRUE(gw.wait_bytes(0, 21));
  });
}

struct PortCase {
  const char* name;
  const char* port;
};

class LgwBadPort : public LgwClient, public ::testing::WithParamInterface<PortCase> {};

TEST_P(LgwBadPort, IsRefusedWith3700000) {
  in_child([&] {
    settings("127.0.0.1", GetParam().port);
    EXPECT_EQ(rpwopq(0, nullptr, 0, 'M'), RPW_ERR_PORT);
    EXPECT_EQ(rpwwrq("x", 0, 0), RPW_ERR_NOT_CONNECTED);
  });
}

INSTANTIATE_TEST_SUITE_P(Values, LgwBadPort,
                         ::testing::Values(PortCase{"Zero", "0"}, PortCase{"Letters", "abc"},
                                           PortCase{"AboveTheRange", "70000"}, PortCase{"Negative", "-5"}),
                         zyn::test::NamedCase());

TEST_F(LgwClient, UnknownServerGives3600000PlusTheResolverError) {
  in_child([&] {
    settings("no-such-host.invalid", "2956");
    lpdiag_set_db_open(1);
    const int rc = rpwopq(0, nullptr, 0, 'M');
    EXPECT_GE(rc, RPW_ERR_HOST + 11001);
    EXPECT_LE(rc, RPW_ERR_HOST + 11004);
    EXPECT_EQ(count(trace(), "2 rpwcl SetHostName gethostbyname ( no-such-host.invalid ) failed errno"), 1);
  });
}

TEST_F(LgwClient, LogInDbTwoConnectsAndSendsNothing) {
  in_child([&] {
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()), "LOGINDB = 2\n");
    lpdiag_set_db_open(1);
    EXPECT_EQ(rpwopq(10, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpwwrq("only in the database", 0, 0), 0);
    EXPECT_EQ(rpwwrq("bytes", 5, 'D'), 0);
    EXPECT_EQ(rpwcl_close(), 0);
    EXPECT_EQ(rpwopq(10, nullptr, 0, 'M'), 0);
    EXPECT_FALSE(gw.wait_accepted(1, 200));
    EXPECT_EQ(count(trace(), "rpwopq : log only in db !"), 2);
  });
}

TEST_F(LgwClient, EnvironmentFileGivenToTheOpen) {
  ::unsetenv("ZYNENV");
  in_child([&] {
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, env_.c_str(), 0, 'L'), 0);
    EXPECT_EQ(rpwwrq("via file", 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 17));
    EXPECT_EQ(gateway_frames(gw.bytes(0))[0].sender, 'L');
  });
}

TEST_F(LgwClient, WithoutAConnection) {
  in_child([&] {
    EXPECT_EQ(rpwwrq("never opened", 0, 0), RPW_ERR_NOT_CONNECTED);
    EXPECT_EQ(rpwcl_close(), 0);
    LogGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpwwrq(nullptr, 0, 0), RPW_ERR_NULL_DATA);
    EXPECT_EQ(rpwwrq("x", -1, 0), RPW_ERR_NULL_DATA);
    ASSERT_TRUE(gw.wait_accepted(1));
    EXPECT_EQ(rpwcl_close(), 0);
    EXPECT_EQ(rpwwrq("closed", 0, 0), RPW_ERR_NOT_CONNECTED);
    // A second open after a close is a new connection.
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpwwrq("again", 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(1, 14));
    EXPECT_EQ(gw.bytes(0), "");
  });
}

TEST_F(LgwClient, WsaErrorAddsTheWinsockNumber) {
  errno = ECONNREFUSED;
  EXPECT_EQ(rpwcl_wsa_error(RPW_ERR_CONNECT), 3910061);
  errno = EWOULDBLOCK;
  EXPECT_EQ(rpwcl_wsa_error(0), WSAEWOULDBLOCK);
}

// A gateway that stops reading: the client waits for writability and gives
// up with 7400000; a frame cut by that is never followed by another on the
// same connection.
TEST_F(LgwClient, GatewayThatStopsReadingGives7400000) {
  in_child(
      [&] {
        LogGateway gw(0, 4096);
        settings("127.0.0.1", std::to_string(gw.port()));
        ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
        ASSERT_TRUE(gw.wait_accepted(1));
        gw.pause_reading(true);
        const std::string text(2000, 'f');
        int rc = 0, sent = 0;
        while (rc == 0 && sent < 100000) {
          rc = rpwwrq(text.c_str(), 0, 0);
          ++sent;
        }
        EXPECT_EQ(rc, RPW_ERR_UNWRITABLE);
        gw.pause_reading(false);
        size_t rest = 0;
        // Everything the client wrote arrives; whole frames, then at most one
        // cut frame, after which the client moved to a new connection.
        gw.settle();
        auto f = gateway_frames(gw.bytes(0), &rest);
        EXPECT_GT(f.size(), 0u);
        EXPECT_LT(rest, 255u);
        EXPECT_EQ(gw.accepted(), rest > 0 ? 2u : 1u);
        EXPECT_EQ(rpwwrq("still usable", 0, 0), 0);
      },
      60000);
}

}  // namespace
