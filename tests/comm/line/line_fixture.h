// What the line folder's tests share: a connected pair of sockets on
// loopback made by the socket utilities, raw reads and writes of the far
// end, and an environment whose DB names a temporary directory (for the
// transmitter's stop events).
#ifndef ZYN_TESTS_COMM_LINE_LINE_FIXTURE_H
#define ZYN_TESTS_COMM_LINE_LINE_FIXTURE_H

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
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

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace zyn::test::line

#endif
