#pragma once
// A scripted XOT peer on loopback: raw frames (or raw bytes) written and
// read on a TCP connection, for the tests of the XOT transport and line
// driver.  The peer runs its script in a thread of its own while the test's
// thread runs the driver; every read is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/comm/line/line_fixture.h"

namespace xotpeer {

using Bytes = std::vector<uint8_t>;

// The frame of a packet: version 0, the length, the packet.
inline Bytes frame(const Bytes &packet, int version = 0) {
  Bytes f{static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version & 0xFF),
          static_cast<uint8_t>(packet.size() >> 8), static_cast<uint8_t>(packet.size() & 0xFF)};
  f.insert(f.end(), packet.begin(), packet.end());
  return f;
}

// The CALL REQUEST of 1234 to 567 with the given facility field.
inline Bytes call_request(const Bytes &facilities = {0x06, 0x42, 0x07, 0x07, 0x43, 0x07, 0x07}) {
  Bytes p{0x10, 0x01, 0x0B, 0x43, 0x56, 0x71, 0x23, 0x40};
  p.insert(p.end(), facilities.begin(), facilities.end());
  return p;
}

inline Bytes data_packet(int ps, int pr, int m, const Bytes &user, int d = 0) {
  Bytes p{static_cast<uint8_t>(0x10 | (d ? 0x40 : 0)), 0x01, static_cast<uint8_t>(pr << 5 | (m ? 0x10 : 0) | ps << 1)};
  p.insert(p.end(), user.begin(), user.end());
  return p;
}

inline Bytes rr(int pr) { return {0x10, 0x01, static_cast<uint8_t>(pr << 5 | 0x01)}; }

class Peer {
 public:
  Peer() = default;
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;
  ~Peer() {
    if (thread_.joinable()) thread_.join();
    close();
    if (listener_ >= 0) ::close(listener_);
  }
  // Listens on 127.0.0.1 (or ::1) on a port of the kernel's choice for a
  // driver that calls; returns the port (0 when that failed).
  uint16_t listen(bool v6 = false) {
    listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage a{};
    socklen_t len = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (v6) {
      auto *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
      a6->sin6_family = AF_INET6;
      a6->sin6_addr = in6addr_loopback;
    } else {
      auto *a4 = reinterpret_cast<sockaddr_in *>(&a);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(listener_, 2) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return 0;
    return ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port : reinterpret_cast<sockaddr_in *>(&a)->sin_port);
  }
  // Accepts the driver's connection (bounded).
  bool accept(int timeout_ms = 10000) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    fd_ = ::accept(listener_, nullptr, nullptr);
    return fd_ >= 0;
  }
  // Calls a listening driver on port, trying for up to ten seconds.
  bool call(uint16_t port) {
    fd_ = zyn::test::line::call_loopback(port, 100);
    return fd_ >= 0;
  }
  // Runs script in the peer's thread.
  template <class F>
  void run(F script) {
    thread_ = std::thread(script);
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  void write(const Bytes &bytes) {
    zyn::test::line::write_all(fd_, std::string(bytes.begin(), bytes.end()));
  }
  void send(const Bytes &packet) { write(frame(packet)); }
  // The packet of the next frame; empty when none came within timeout_ms.
  Bytes next(int timeout_ms = 10000) {
    const std::string head = zyn::test::line::read_exact(fd_, 4, timeout_ms);
    if (head.size() != 4) return {};
    const size_t n = static_cast<uint8_t>(head[2]) << 8 | static_cast<uint8_t>(head[3]);
    const std::string body = zyn::test::line::read_exact(fd_, n, timeout_ms);
    return Bytes(body.begin(), body.end());
  }
  // True when the driver closed the connection within timeout_ms (after
  // whatever it still had to say, which is dropped).
  bool closed_by_driver(int timeout_ms = 10000) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) != 1) return false;
      char buf[256];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

 private:
  int listener_ = -1;
  int fd_ = -1;
  std::thread thread_;
};

}  // namespace xotpeer
