// What the line folder's tests share: a connected pair of sockets on
// loopback made by the socket utilities, raw reads and writes of the far
// end, and an environment whose DB names a temporary directory (for the
// transmitter's stop events); a caller's side of a listener (a call, a
// command in its stream buffer, whether the listener closed the call), which
// the whole-system tests use too.
#ifndef ZYN_TESTS_COMM_LINE_LINE_FIXTURE_H
#define ZYN_TESTS_COMM_LINE_LINE_FIXTURE_H

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "comm/line/rpltsock.h"

namespace zyn::test::line {

// Whether this host can bind an IPv6 loopback socket.
inline bool have_ipv6() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A port of the kernel's ephemeral range that nobody listens on now (apart
// from the range 22000 to 23000 that listening sockets of port 0 draw from,
// so that tests running side by side do not meet there).
inline uint16_t free_port(int family = AF_INET) {
  const int fd = ::socket(family, SOCK_STREAM, 0);
  sockaddr_storage a{};
  socklen_t len = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  a.ss_family = static_cast<sa_family_t>(family);
  uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port
                                    : reinterpret_cast<sockaddr_in *>(&a)->sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// A listening socket on address (port drawn by create_socket) and a
// connected pair: near is the connecting end, far the accepted one.
struct Pair {
  int listener = -1;
  uint16_t port = 0;
  int near = -1;
  int far = -1;
  Pair() = default;
  Pair(const Pair &) = delete;
  Pair &operator=(const Pair &) = delete;
  ~Pair() {
    for (int fd : {listener, near, far})
      if (fd >= 0) ::close(fd);
  }
};

inline void make_pair(const char *address, Pair *p) {
  ASSERT_EQ(create_socket(&p->listener, address, &p->port), 0);
  ASSERT_EQ(::listen(p->listener, 4), 0);
  ASSERT_EQ(do_connect(&p->near, address, "", p->port, 1, 0, 5), 0);
  ASSERT_EQ(do_accept(p->listener, &p->far, nullptr, 0), 0);
}

// Writes all bytes on fd (blocking).
inline void write_all(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

// Reads exactly count bytes from fd, each wait bounded by timeout_ms; fewer
// when the peer closes or goes silent.
inline std::string read_exact(int fd, size_t count, int timeout_ms = 10000) {
  std::string out;
  while (out.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    char buf[65536];
    const size_t want = std::min(sizeof buf, count - out.size());
    const ssize_t n = ::recv(fd, buf, want, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A connection to port of 127.0.0.1, tried for up to tries tenths of a
// second while nobody listens; -1 when none.
inline int call_loopback(uint16_t port, int tries = 1) {
  for (int i = 0; i < tries; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    if (i + 1 < tries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

// command in its stream transmission buffer (version 1, length big-endian).
inline std::string stream_buffer(const std::string &command) {
  const size_t len = command.size() + 4;
  return std::string{'\x10', static_cast<char>(len >> 16), static_cast<char>(len >> 8), static_cast<char>(len)} +
         command;
}

// The command of the next stream buffer from fd; "<closed>" when the peer
// closed or sent no header within timeout_ms.
inline std::string read_stream_buffer(int fd, int timeout_ms = 10000) {
  const std::string head = read_exact(fd, 4, timeout_ms);
  if (head.size() != 4) return "<closed>";
  const size_t len = (static_cast<size_t>(static_cast<unsigned char>(head[1])) << 16) |
                     (static_cast<size_t>(static_cast<unsigned char>(head[2])) << 8) |
                     static_cast<unsigned char>(head[3]);
  return len < 4 ? "<bad header>" : read_exact(fd, len - 4, timeout_ms);
}

// Whether the peer closed fd within timeout_ms (what it sent before is
// dropped).
inline bool closed_within(int fd, int timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  const auto left = [&] {
    return timeout_ms - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                            .count();
  };
  for (int64_t ms; (ms = left()) > 0;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(ms)) <= 0) return false;
    char buf[512];
    if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
  }
  return false;
}

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace zyn::test::line

#endif
