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

#include "core/base/env_fixture.h"
#include "core/base/lpdiag.h"
#include "platform/socket/sockutil.h"
#include "tests/support/case_name.h"

namespace {

using zyntest::in_child;
using zyntest::read_file;
using zyntest::TempDir;
using zyntest::write_file;

// A gateway on 127.0.0.1: accepts every connection and collects what each
// one sends.  Connections can be closed (FIN) or reset (RST) by the test.
class TestGateway {
 public:
  explicit TestGateway(int port = 0, int rcvbuf = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (rcvbuf > 0) ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
    // The thread's own start-up allocates outside the fork gate: wait until
    // it runs under the gate before anyone forks.
    while (!running_) std::this_thread::yield();
  }
  ~TestGateway() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& c : conns_)
      if (c.fd >= 0) ::close(c.fd);
    if (listener_ >= 0) ::close(listener_);
  }

  bool ok() const { return listener_ >= 0; }
  int port() const { return port_; }
  // While paused, nothing is read from the connections (their buffers fill).
  void pause_reading(bool paused) { paused_ = paused; }

  size_t accepted() {
    std::lock_guard<std::mutex> l(m_);
    return conns_.size();
  }
  std::string bytes(size_t i) {
    std::lock_guard<std::mutex> l(m_);
    return i < conns_.size() ? conns_[i].data : std::string();
  }
  bool wait_accepted(size_t n, int timeout_ms = 5000) {
    return wait([&] { return conns_.size() >= n; }, timeout_ms);
  }
  bool wait_bytes(size_t i, size_t n, int timeout_ms = 5000) {
    return wait([&] { return i < conns_.size() && conns_[i].data.size() >= n; }, timeout_ms);
  }
  // Waits until no connection has received anything for 100 ms.
  void settle() {
    size_t last = SIZE_MAX;
    for (int i = 0; i < 500; ++i) {
      size_t sum = 0;
      {
        std::lock_guard<std::mutex> l(m_);
        for (auto& c : conns_) sum += c.data.size();
      }
      if (sum == last) return;
      last = sum;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Closes connection i; with reset the peer gets RST instead of FIN.
  void close_conn(size_t i, bool reset) {
    std::lock_guard<std::mutex> l(m_);
    if (i >= conns_.size() || conns_[i].fd < 0) return;
    if (reset) {
      struct linger lg {1, 0};
      ::setsockopt(conns_[i].fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    ::close(conns_[i].fd);
    conns_[i].fd = -1;
  }
  // Resets every connection as soon as it has delivered one byte.
  void reset_after_first_byte(bool on) { reset_early_ = on; }
  void stop_listening() {
    std::lock_guard<std::mutex> l(m_);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  struct Conn {
    int fd;
    std::string data;
  };

  template <typename Pred>
  bool wait(Pred pred, int timeout_ms) {
    for (int waited = 0;; waited += 5) {
      {
        std::lock_guard<std::mutex> l(m_);
        if (pred()) return true;
      }
      if (waited >= timeout_ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void run() {
    while (!stop_) {
      std::unique_lock<std::mutex> gate(zyntest::fork_gate());
      running_ = true;
      std::vector<pollfd> fds;
      {
        std::lock_guard<std::mutex> l(m_);
        if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
        if (!paused_)
          for (auto& c : conns_)
            if (c.fd >= 0) fds.push_back({c.fd, POLLIN, 0});
      }
      gate.unlock();
      const int ready = ::poll(fds.data(), fds.size(), 10);
      gate.lock();
      if (ready <= 0) continue;
      std::lock_guard<std::mutex> l(m_);
      for (auto& p : fds) {
        if (p.revents == 0) continue;
        if (p.fd == listener_) {
          int fd = ::accept(listener_, nullptr, nullptr);
          if (fd >= 0) conns_.push_back({fd, {}});
          continue;
        }
        for (auto& c : conns_) {
          if (c.fd != p.fd) continue;
          char buf[65536];
          ssize_t n = ::read(c.fd, buf, sizeof buf);
          if (n > 0) {
            c.data.append(buf, static_cast<size_t>(n));
            if (reset_early_) {
              struct linger lg {1, 0};
              ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
              ::close(c.fd);
              c.fd = -1;
            }
          } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            ::close(c.fd);
            c.fd = -1;
          }
        }
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false}, paused_{false}, reset_early_{false};
  std::mutex m_;
  std::vector<Conn> conns_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

struct Frame {
  unsigned length;
  uint32_t time;
  unsigned char sender, kind, one;
  std::string payload;
};

// Splits a stream into frames by their length bytes; *rest receives the
// bytes of an incomplete last frame.
std::vector<Frame> frames_of(const std::string& s, size_t* rest = nullptr) {
  std::vector<Frame> out;
  size_t i = 0;
  while (i + LGWMSG_HEAD_SIZE <= s.size()) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + i);
    EXPECT_EQ(b[0], '~') << "at byte " << i;
    if (b[0] != '~' || b[1] < LGWMSG_HEAD_SIZE || i + b[1] > s.size()) break;
    Frame f;
    f.length = b[1];
    f.time = b[2] | (b[3] << 8) | (b[4] << 16) | (static_cast<uint32_t>(b[5]) << 24);
    f.sender = b[6];
    f.kind = b[7];
    f.one = b[8];
    f.payload = s.substr(i + LGWMSG_HEAD_SIZE, b[1] - LGWMSG_HEAD_SIZE);
    out.push_back(f);
    i += b[1];
  }
  if (rest != nullptr) *rest = s.size() - i;
  else EXPECT_EQ(i, s.size()) << "the stream ends inside a frame";
  return out;
}

uint32_t now() { return static_cast<uint32_t>(::time(nullptr)); }

// A port on which nothing listens (bound once, then released).
int free_port() {
  TestGateway probe;
  return probe.port();
}

class LgwClient : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = tmp_.file("zynenv.dat");
    ::mkdir((tmp_.path() + "/db").c_str(), 0770);
    ::setenv("ZYNENV", env_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("ZYNENV"); }

  // An environment file naming the gateway (server text, port text; empty
  // leaves the key out) and further settings.
  void settings(const std::string& server, const std::string& port, const std::string& extra = "") {
    std::string text = "DB = '" + tmp_.path() + "/db'\nTRACEDIR = '" + tmp_.path() + "'\nDBG_LVL = 0x7fffffff\n";
    if (!server.empty()) text += "SERVER = '" + server + "'\n";
    if (!port.empty()) text += "PORT = '" + port + "'\n";
    write_file(env_, text + extra);
  }
  std::string trace() { return read_file(tmp_.file("diag.log")); }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  TempDir tmp_;
  std::string env_;
};

TEST_F(LgwClient, FramesByteForByte) {
  in_child([&] {
    TestGateway gw;
    ASSERT_TRUE(gw.ok());
    settings("127.0.0.1", std::to_string(gw.port()));
    // The sender letter is the low byte of the 32-bit argument.
    ASSERT_EQ(rpwopq(0, nullptr, 7, 0x100 | 'M'), 0);
    ASSERT_TRUE(gw.wait_accepted(1));
    const uint32_t t0 = now();
    EXPECT_EQ(rpwwrq("hello", 0, 0), 0);                       // text, kind 0: 'L'
    EXPECT_EQ(rpwwrq("journal", 0, 'D'), 0);                   // text, given kind
    EXPECT_EQ(rpwwrq("\0\x7e\xff", 3, 0), 0);                  // bytes, kind 0 stays 0
    const uint32_t t1 = now();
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
    TestGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'X'), 0);
    EXPECT_EQ(rpwwrq(std::string(236, 'a').c_str(), 0, 0), 0);
    const std::string panel(246, 'p');
    EXPECT_EQ(rpwwrq(panel.data(), 246, 'P'), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 245 + 255));
    auto f = frames_of(gw.bytes(0));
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
    TestGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    std::string msg;
    for (size_t i = 0; i < c.length; ++i) msg += static_cast<char>('A' + i % 26);
    EXPECT_EQ(c.binary ? rpwwrq(msg.data(), static_cast<int>(msg.size()), 'D') : rpwwrq(msg.c_str(), 0, 0), 0);
    size_t total = 0;
    for (size_t p : c.pieces) total += p + LGWMSG_HEAD_SIZE;
    ASSERT_TRUE(gw.wait_bytes(0, total));
    auto frames = frames_of(gw.bytes(0));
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
    TestGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    const std::string text = std::string(245, 'a') + "\xc3\xa9" + "b";  // 248 bytes
    EXPECT_EQ(rpwwrq(text.c_str(), 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 248 + 2 * LGWMSG_HEAD_SIZE));
    auto f = frames_of(gw.bytes(0));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].payload, std::string(245, 'a'));
    EXPECT_EQ(f[1].payload, "\xc3\xa9" "b");
  });
}

TEST_F(LgwClient, GatewayClosingMakesTheNextSendReconnectOnce) {
  in_child([&] {
    TestGateway gw;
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
    auto f = frames_of(gw.bytes(1));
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

TEST_F(LgwClient, PeerResetNeverKillsTheProcess) {
  in_child([&] {
    ::signal(SIGPIPE, SIG_DFL);
    TestGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpwwrq("first", 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 14));
    gw.close_conn(0, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rpwwrq("after reset", 0, 0), 0);  // reopened
    ASSERT_TRUE(gw.wait_bytes(1, 20));
    EXPECT_EQ(frames_of(gw.bytes(1))[0].payload, "after reset");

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

TEST_F(LgwClient, SendOnAConnectionShutForWritingReturnsACode) {
  in_child([&] {
    ::signal(SIGPIPE, SIG_DFL);
    TestGateway gw;
    // The gateway must not see the end of the stream and close its side
    // first: the socket would turn readable and the send report the peer's
    // close instead of the failed write.
    gw.pause_reading(true);
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(gw.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::shutdown(s, SHUT_WR), 0);
    // The send fails with EPIPE, which would raise SIGPIPE without the flag.
    EXPECT_EQ(SendLGWBuffer(s, "~\x0a\0\0\0\0ML\x01x", 10), RPW_ERR_SEND + WSAECONNRESET);
    EXPECT_EQ(SendLGWBuffer(s, nullptr, 3), RPW_ERR_NULL_DATA);
    ::close(s);
  });
}

TEST_F(LgwClient, ReadableSocketBeforeSendIsClosedByThePeer) {
  in_child([&] {
    TestGateway gw;
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(gw.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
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
                         zyntest::NamedCase());

TEST_F(LgwClient, RetriesReachAGatewayThatStartsLate) {
  in_child([&] {
    const int port = free_port();
    settings("127.0.0.1", std::to_string(port));
    std::unique_ptr<TestGateway> gw;
    std::thread starter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      gw = std::make_unique<TestGateway>(port);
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
    TestGateway gw(RPW_DEFAULT_PORT);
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
                         zyntest::NamedCase());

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
    TestGateway gw;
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
    TestGateway gw;
    settings("127.0.0.1", std::to_string(gw.port()));
    ASSERT_EQ(rpwopq(0, env_.c_str(), 0, 'L'), 0);
    EXPECT_EQ(rpwwrq("via file", 0, 0), 0);
    ASSERT_TRUE(gw.wait_bytes(0, 17));
    EXPECT_EQ(frames_of(gw.bytes(0))[0].sender, 'L');
  });
}

TEST_F(LgwClient, WithoutAConnection) {
  in_child([&] {
    EXPECT_EQ(rpwwrq("never opened", 0, 0), RPW_ERR_NOT_CONNECTED);
    EXPECT_EQ(rpwcl_close(), 0);
    TestGateway gw;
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
        TestGateway gw(0, 4096);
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
        auto f = frames_of(gw.bytes(0), &rest);
        EXPECT_GT(f.size(), 0u);
        EXPECT_LT(rest, 255u);
        EXPECT_EQ(gw.accepted(), rest > 0 ? 2u : 1u);
        EXPECT_EQ(rpwwrq("still usable", 0, 0), 0);
      },
      60000);
}

}  // namespace
