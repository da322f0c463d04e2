// The stand-in log gateway: a listener and its connections polled by one
// thread, which holds the fork gate except while it waits in poll.  A poll
// holds a reference to every socket it waits on, so a socket closed during
// the wait lives on until poll returns (a listener goes on taking
// connections): whatever closes a socket or changes the set first brings the
// thread out of its poll through the wake pipe (leave_poll).
#include "tests/support/log_gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "core/base/lgwclient.h"
#include "tests/support/child.h"

namespace zyn::test {

LogGateway::LogGateway(int port, int rcvbuf, bool listening) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (rcvbuf > 0) ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listening && ::listen(listener_, 16) != 0)) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  listening_ = listening;
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { run(); });
  // The thread's own start-up allocates outside the fork gate: wait until
  // it runs under the gate before anyone forks.
  while (!running_) std::this_thread::yield();
}

LogGateway::~LogGateway() {
  {
    std::lock_guard<std::mutex> l(m_);
    stop_ = true;
    leave_poll();
  }
  if (thread_.joinable()) thread_.join();
  for (auto& c : conns_)
    if (c.fd >= 0) ::close(c.fd);
  if (listener_ >= 0) ::close(listener_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void LogGateway::leave_poll() {
  if (!polling_) return;
  const char c = 1;
  (void)!::write(wake_[1], &c, 1);  // a full pipe is readable already
  while (polling_) std::this_thread::yield();
}

void LogGateway::pause_reading(bool paused) {
  std::lock_guard<std::mutex> l(m_);
  paused_ = paused;
  leave_poll();
}

size_t LogGateway::accepted() {
  std::lock_guard<std::mutex> l(m_);
  return conns_.size();
}

std::string LogGateway::bytes(size_t i) {
  std::lock_guard<std::mutex> l(m_);
  return i < conns_.size() ? conns_[i].data : std::string();
}

std::string LogGateway::all_bytes() {
  std::lock_guard<std::mutex> l(m_);
  std::string s;
  for (auto& c : conns_) s += c.data;
  return s;
}

bool LogGateway::wait_accepted(size_t n, int timeout_ms) {
  return wait([&] { return conns_.size() >= n; }, timeout_ms);
}

bool LogGateway::wait_bytes(size_t i, size_t n, int timeout_ms) {
  return wait([&] { return i < conns_.size() && conns_[i].data.size() >= n; }, timeout_ms);
}

bool LogGateway::wait_all_bytes(size_t n, int timeout_ms) {
  return wait(
      [&] {
        size_t sum = 0;
        for (auto& c : conns_) sum += c.data.size();
        return sum >= n;
      },
      timeout_ms);
}

bool LogGateway::wait_idle(int timeout_ms) {
  return wait([&] { return polling_.load(); }, timeout_ms);
}

void LogGateway::settle() {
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

void LogGateway::close_conn(size_t i, bool reset) {
  std::lock_guard<std::mutex> l(m_);
  if (i >= conns_.size() || conns_[i].fd < 0) return;
  leave_poll();
  if (reset) {
    struct linger lg {1, 0};
    ::setsockopt(conns_[i].fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  ::close(conns_[i].fd);
  conns_[i].fd = -1;
}

bool LogGateway::start_listening() {
  std::lock_guard<std::mutex> l(m_);
  if (listener_ < 0 || ::listen(listener_, 16) != 0) return false;
  listening_ = true;
  leave_poll();  // the thread waits on the listener from now on
  return true;
}

void LogGateway::stop_listening() {
  std::lock_guard<std::mutex> l(m_);
  leave_poll();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

// Whether the end (FIN) sent on fd still waits for the peer's
// acknowledgement.
static bool end_unacknowledged(int fd) {
  struct tcp_info info {};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
  return info.tcpi_state == TCP_FIN_WAIT1 || info.tcpi_state == TCP_LAST_ACK || info.tcpi_state == TCP_CLOSING;
}

void LogGateway::go_away() {
  std::lock_guard<std::mutex> l(m_);
  leave_poll();
  // Nobody listens first, so that a peer that sees the end cannot come back.
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  // The peer's kernel has taken the end when it acknowledges it; only then
  // is the socket closed, so that the peer's next send finds the connection
  // ended instead of racing the end through the loopback device.
  for (auto& c : conns_)
    if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  for (auto& c : conns_) {
    if (c.fd < 0) continue;
    for (int waited = 0; waited < 5000 && end_unacknowledged(c.fd); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::close(c.fd);
    c.fd = -1;
  }
}

void LogGateway::forget_in_child() {
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  polling_ = false;  // the child has no copy of the thread that polls
}

bool LogGateway::wait(const std::function<bool()>& pred, int timeout_ms) {
  for (int waited = 0;; waited += 5) {
    {
      std::lock_guard<std::mutex> l(m_);
      if (pred()) return true;
    }
    if (waited >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The thread waits without a time-out: every change of what it waits on
// wakes it (leave_poll).  Sockets closed while it was out of poll are -1 in
// conns_ and listener_ when it handles the events; the connections are read
// before the listener accepts, so that a new socket cannot take the number
// of a closed one still in fds.
void LogGateway::run() {
  std::unique_lock<std::mutex> gate(fork_gate());
  running_ = true;
  for (;;) {
    std::vector<pollfd> fds;
    {
      std::lock_guard<std::mutex> l(m_);
      if (stop_) return;
      fds.push_back({wake_[0], POLLIN, 0});
      if (listener_ >= 0 && listening_) fds.push_back({listener_, POLLIN, 0});
      if (!paused_)
        for (auto& c : conns_)
          if (c.fd >= 0) fds.push_back({c.fd, POLLIN, 0});
      polling_ = true;
    }
    gate.unlock();
    int ready;
    do ready = ::poll(fds.data(), fds.size(), -1);
    while (ready < 0 && errno == EINTR);
    polling_ = false;  // poll holds no socket any more
    gate.lock();
    if (ready <= 0) continue;
    std::lock_guard<std::mutex> l(m_);
    char drain[64];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
    bool pending = false;
    for (auto& p : fds) {
      if (p.revents == 0 || p.fd == wake_[0]) continue;
      if (p.fd == listener_) {
        pending = true;
        continue;
      }
      for (auto& c : conns_) {
        if (c.fd != p.fd) continue;
        char buf[65536];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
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
    if (pending) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd >= 0) conns_.push_back({fd, {}});
    }
  }
}

std::vector<GatewayFrame> gateway_frames(const std::string& s, size_t* rest) {
  std::vector<GatewayFrame> out;
  size_t i = 0;
  while (i + LGWMSG_HEAD_SIZE <= s.size()) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + i);
    EXPECT_EQ(b[0], '~') << "at byte " << i;
    if (b[0] != '~' || b[1] < LGWMSG_HEAD_SIZE || i + b[1] > s.size()) break;
    GatewayFrame f;
    f.length = b[1];
    f.time = b[2] | (b[3] << 8) | (b[4] << 16) | (static_cast<uint32_t>(b[5]) << 24);
    f.sender = b[6];
    f.kind = b[7];
    f.one = b[8];
    f.payload = s.substr(i + LGWMSG_HEAD_SIZE, b[1] - LGWMSG_HEAD_SIZE);
    out.push_back(f);
    i += b[1];
  }
  if (rest != nullptr)
    *rest = s.size() - i;
  else
    EXPECT_EQ(i, s.size()) << "the stream ends inside a frame";
  return out;
}

}  // namespace zyn::test
