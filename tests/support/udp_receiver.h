// A UDP socket on loopback for the tests of the agent notifications: it
// receives the datagrams one by one with a bounded wait.
#ifndef ZYN_TESTS_SUPPORT_UDP_RECEIVER_H
#define ZYN_TESTS_SUPPORT_UDP_RECEIVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace zyn::test {

class UdpReceiver {
 public:
  // port 0: any free port.
  explicit UdpReceiver(int port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpReceiver() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpReceiver(const UdpReceiver &) = delete;
  UdpReceiver &operator=(const UdpReceiver &) = delete;

  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }

  // The next datagram, or "<none>" when none came within timeout_ms.
  std::string next(int timeout_ms = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return "<none>";
    char buf[70000];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n >= 0 ? std::string(buf, static_cast<size_t>(n)) : "<error>";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace zyn::test

#endif
