// The X.25 kit's tests: a network (the real x25sim) in a temporary
// directory named by ZYNX25_NET, its control line, and a board end that
// runs one request block at a time and waits (bounded) for its reply.
#ifndef ZYN_TESTS_PLATFORM_X25BOARD_X25KIT_FIXTURE_H
#define ZYN_TESTS_PLATFORM_X25BOARD_X25KIT_FIXTURE_H

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x25board/x25board.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace zyn::test {

class X25Net {
 public:
  X25Net() : dir_(tmp_.dir("net")) {
    ::setenv("ZYNX25_NET", dir_.c_str(), 1);
    pid_ = start_program(std::string(ZYN_BIN_DIR) + "/x25sim", {"x25sim", "--dir", dir_});
    up_ = eventually([&] { return ::access((dir_ + "/control").c_str(), F_OK) == 0; }, 10000, 10);
  }
  ~X25Net() {
    (void)stop();
    ::unsetenv("ZYNX25_NET");
  }
  // Ends the network with SIGTERM; its exit code (-1: it had to be killed).
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const int code = wait_child(pid_, 5000);
    pid_ = -1;
    return code;
  }
  bool up() const { return up_; }
  const std::string& dir() const { return dir_; }

  // Sends one control line and returns the answer without its line end.
  std::string control(const std::string& line) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = dir_ + "/control";
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::write(fd, (line + "\n").data(), line.size() + 1) == static_cast<ssize_t>(line.size() + 1)) {
      for (int c; (c = read_byte(fd, 5000)) >= 0 && c != '\n';) answer.push_back(static_cast<char>(c));
    }
    ::close(fd);
    return answer;
  }

 private:
  TempDir tmp_;
  std::string dir_;
  pid_t pid_ = -1;
  bool up_ = false;
};

// n bytes of a pattern that differs by seed: buffers a test can tell apart.
inline std::string pattern(int n, int seed) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>((i * 7 + seed * 13) & 0xFF);
  return s;
}

// Packed BCD of digits, first digit in the high half-byte.
inline std::vector<uint8_t> bcd(const std::string& digits) {
  std::vector<uint8_t> b(8, 0);
  for (size_t i = 0; i < digits.size() && i < 16; ++i)
    b[i / 2] |= static_cast<uint8_t>((digits[i] - '0') << (i % 2 == 0 ? 4 : 0));
  return b;
}

inline std::string unbcd(const uint8_t* p, int count) {
  std::string d;
  for (int i = 0; i < count; ++i) d.push_back(static_cast<char>('0' + ((i % 2 == 0) ? p[i / 2] >> 4 : p[i / 2] & 15)));
  return d;
}

// A call or listen block of 144 bytes as the board's header gives it.
inline std::vector<uint8_t> setup_block(int command, const std::string& remote, const std::string& own,
                                        const std::string& ud = "", const std::string& fac = "", bool pvc = false,
                                        int port = 2) {
  std::vector<uint8_t> b(X25B_CALL_BLOCK, 0);
  b[0] = static_cast<uint8_t>(command);
  b[4] = static_cast<uint8_t>(port);
  b[5] = 1;
  b[7] = 103;
  b[41] = pvc ? 'P' : 0;
  b[44] = static_cast<uint8_t>(remote.size());
  const auto r = bcd(remote), o = bcd(own);
  std::copy(r.begin(), r.end(), b.begin() + 45);
  b[53] = static_cast<uint8_t>(ud.size());
  std::memcpy(&b[54], ud.data(), std::min<size_t>(ud.size(), 16));
  b[70] = static_cast<uint8_t>(fac.size());
  std::memcpy(&b[71], fac.data(), std::min<size_t>(fac.size(), 64));
  b[135] = static_cast<uint8_t>(own.size());
  std::copy(o.begin(), o.end(), b.begin() + 136);
  return b;
}

// A send, receive or clear block on channel vc.
inline std::vector<uint8_t> channel_block(int command, int vc, const std::string& data = "", bool dbit = false) {
  std::vector<uint8_t> b(command == X25B_CMD_CLEAR ? X25B_HEADER : X25B_DATA_BLOCK, 0);
  b[0] = static_cast<uint8_t>(command);
  b[3] = static_cast<uint8_t>(vc);
  b[4] = 2;
  b[5] = 1;
  const int len = command == X25B_CMD_RECEIVE ? X25B_MAX_DATA : static_cast<int>(data.size());
  b[7] = static_cast<uint8_t>(len & 0xFF);
  b[8] = static_cast<uint8_t>((len >> 8) & 0xFF);
  b[9] = dbit ? 1 : 0;
  if (command == X25B_CMD_SEND) std::memcpy(&b[41], data.data(), std::min<size_t>(data.size(), X25B_MAX_DATA));
  return b;
}

// One opened board with an eventfd; every request waits for its reply.
class BoardEnd {
 public:
  explicit BoardEnd(int board = 1) : h_(x25b_open(board, &err_)), ev_(::eventfd(0, EFD_CLOEXEC)) {}
  ~BoardEnd() {
    if (h_ > 0) (void)x25b_close(h_);  // the test's end: nothing left to check
    ::close(ev_);
  }
  BoardEnd(const BoardEnd&) = delete;
  BoardEnd& operator=(const BoardEnd&) = delete;

  int handle() const { return h_; }
  int open_error() const { return err_; }
  int event() const { return ev_; }
  int vc() const { return vc_; }

  // True when the eventfd was signalled within timeout_ms (and reads it).
  bool signalled(int timeout_ms) const {
    pollfd p{ev_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    uint64_t n = 0;
    return ::read(ev_, &n, sizeof n) == sizeof n;
  }

  // The reply to block; empty when it did not start or no reply came.
  std::vector<uint8_t> run(std::vector<uint8_t> block, int timeout_ms = 10000) {
    if (x25b_ioctl(h_, X25B_IOCTL, block.data(), static_cast<int>(block.size()), ev_) != X25B_IO_PENDING) return {};
    if (!signalled(timeout_ms)) {
      (void)x25b_cancel(h_);  // the block goes out of scope next
      return {};
    }
    return block;
  }

  // A call; its reply cause (-1: no reply).  Retries while nobody listens
  // yet when retry is set (the partner process may still be starting).
  int call(const std::string& remote, const std::string& own, const std::string& ud = "",
           const std::string& fac = "", bool retry = true) {
    for (int i = 0; i < 200; ++i) {
      last_ = run(setup_block(X25B_CMD_CALL, remote, own, ud, fac));
      if (last_.empty()) return -1;
      if (last_[2] != 33 || !retry) break;
      ::usleep(20000);
    }
    vc_ = last_[3];
    return last_[2];
  }
  int pvc(int port) {
    last_ = run(setup_block(X25B_CMD_CALL, "", "", "", "", true, port));
    if (last_.empty()) return -1;
    vc_ = last_[3];
    return last_[2];
  }
  // A listen; the reply block (empty: none).
  std::vector<uint8_t> listen(const std::string& own, int timeout_ms = 10000) {
    last_ = run(setup_block(X25B_CMD_LISTEN, "", own), timeout_ms);
    if (!last_.empty()) vc_ = last_[3];
    return last_;
  }
  int send(const std::string& data, bool dbit = false) {
    const auto r = run(channel_block(X25B_CMD_SEND, vc_, data, dbit));
    return r.empty() ? -1 : r[2];
  }
  struct Rx {
    int cause = -1, diag = 0;
    bool dbit = false;
    std::string data;
  };
  Rx receive(int timeout_ms = 10000) {
    Rx rx;
    const auto r = run(channel_block(X25B_CMD_RECEIVE, vc_), timeout_ms);
    if (r.empty()) return rx;
    rx.cause = r[2];
    rx.diag = r[1];
    rx.dbit = r[9] != 0;
    const int len = r[7] | (r[8] << 8);
    if (rx.cause == 0) rx.data.assign(reinterpret_cast<const char*>(&r[41]), static_cast<size_t>(len));
    return rx;
  }
  int clear(int cause = 0, int diag = 0) {
    auto b = channel_block(X25B_CMD_CLEAR, vc_);
    b[2] = static_cast<uint8_t>(cause);
    b[1] = static_cast<uint8_t>(diag);
    const auto r = run(b);
    return r.empty() ? -1 : r[2];
  }
  const std::vector<uint8_t>& last() const { return last_; }

 private:
  int err_ = 0;
  int h_;
  int ev_;
  int vc_ = 0;
  std::vector<uint8_t> last_;
};

}  // namespace zyn::test

#endif
