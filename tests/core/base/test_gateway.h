// A small log gateway on loopback for the tests of the modules that send
// through the log-gateway client: it accepts every connection, collects the
// bytes of each, and splits them into LGWMSG frames.  Connections can be
// closed by the test, and the listener stopped (the gateway "goes away").
#ifndef ZYN_TESTS_CORE_BASE_TEST_GATEWAY_H
#define ZYN_TESTS_CORE_BASE_TEST_GATEWAY_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/proc_capture.h"

namespace zyn::test {

class TestGateway {
 public:
  TestGateway() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
    // The thread's own start-up allocates outside the fork gate: wait until
    // it runs under the gate before anyone forks.
    while (!running_) std::this_thread::yield();
  }
  ~TestGateway() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto &c : conns_)
      if (c.fd >= 0) ::close(c.fd);
    if (listener_ >= 0) ::close(listener_);
  }
  TestGateway(const TestGateway &) = delete;
  TestGateway &operator=(const TestGateway &) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }

  size_t accepted() {
    std::lock_guard<std::mutex> l(m_);
    return conns_.size();
  }
  // Everything received on every connection, in the order of the connections.
  std::string all_bytes() {
    std::lock_guard<std::mutex> l(m_);
    std::string s;
    for (auto &c : conns_) s += c.data;
    return s;
  }
  bool wait_bytes(size_t n, int timeout_ms = 5000) {
    for (int waited = 0;; waited += 5) {
      if (all_bytes().size() >= n) return true;
      if (waited >= timeout_ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Waits until nothing has arrived for 100 ms (at most 5 seconds).
  void settle() {
    size_t last = SIZE_MAX;
    for (int i = 0; i < 50; ++i) {
      const size_t now = all_bytes().size();
      if (now == last) return;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // In a child process forked while the gateway runs: closes the child's
  // copy of the listening socket, so that the gateway can go away for good
  // (the parent's thread and connections are not the child's).
  void forget_in_child() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  // The gateway goes away: every connection is closed and nobody listens.
  void go_away() {
    std::lock_guard<std::mutex> l(m_);
    // shutdown first: the thread's poll may still hold the sockets, and the
    // peers must see the end at once.
    for (auto &c : conns_)
      if (c.fd >= 0) {
        ::shutdown(c.fd, SHUT_RDWR);
        ::close(c.fd);
        c.fd = -1;
      }
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

 private:
  struct Conn {
    int fd;
    std::string data;
  };

  void run() {
    while (!stop_) {
      std::unique_lock<std::mutex> gate(fork_gate());
      running_ = true;
      std::vector<pollfd> fds;
      {
        std::lock_guard<std::mutex> l(m_);
        if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
        for (auto &c : conns_)
          if (c.fd >= 0) fds.push_back({c.fd, POLLIN, 0});
      }
      gate.unlock();
      const int ready = ::poll(fds.data(), fds.size(), 10);
      gate.lock();
      if (ready <= 0) continue;
      std::lock_guard<std::mutex> l(m_);
      for (auto &p : fds) {
        if (p.revents == 0) continue;
        if (p.fd == listener_) {
          const int fd = ::accept(listener_, nullptr, nullptr);
          if (fd >= 0) conns_.push_back({fd, {}});
          continue;
        }
        for (auto &c : conns_) {
          if (c.fd != p.fd) continue;
          char buf[65536];
          const ssize_t n = ::read(c.fd, buf, sizeof buf);
          if (n > 0) {
            c.data.append(buf, static_cast<size_t>(n));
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
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<Conn> conns_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

// One LGWMSG frame as received.
struct GatewayFrame {
  unsigned length;
  uint32_t time;
  unsigned char sender, kind, one;
  std::string payload;
};

// Splits a stream into frames by their length bytes; the stream must end
// with a whole frame.
inline std::vector<GatewayFrame> gateway_frames(const std::string &s) {
  std::vector<GatewayFrame> out;
  size_t i = 0;
  while (i + 9 <= s.size()) {
    const auto *b = reinterpret_cast<const unsigned char *>(s.data() + i);
    EXPECT_EQ(b[0], '~') << "at byte " << i;
    if (b[0] != '~' || b[1] < 9 || i + b[1] > s.size()) break;
    GatewayFrame f;
    f.length = b[1];
    f.time = b[2] | (b[3] << 8) | (b[4] << 16) | (static_cast<uint32_t>(b[5]) << 24);
    f.sender = b[6];
    f.kind = b[7];
    f.one = b[8];
    f.payload = s.substr(i + 9, b[1] - 9u);
    out.push_back(f);
    i += b[1];
  }
  EXPECT_EQ(i, s.size()) << "the stream ends inside a frame";
  return out;
}

}  // namespace zyn::test

#endif
