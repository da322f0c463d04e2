// The cutting proxy: a child process with one listening socket; each
// accepted connection is forwarded to the target with poll, and the first
// one is cut where the rule says.
#include "tests/support/cut_proxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "tests/support/child.h"
#include "tests/support/files.h"

namespace zyn::test {

namespace {

int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// In a child of the proxy: it ends when its parent (the test program, or
// the proxy) has gone, so no proxy outlives the test.
void end_with(pid_t parent) {
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
}

bool send_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Where the cut falls in one direction's byte stream.  With a letter the
// bytes are passed on in whole commands (header and command), so that the
// letter of each is known before any of its bytes go.
class Cutter {
 public:
  explicit Cutter(const CutRule& rule) : rule_(rule) {}

  // Takes n bytes; appends to *send what passes now.  True when the
  // connection is to be cut once *send is out.
  bool feed(const unsigned char* data, size_t n, std::string* send) {
    if (cut_) return true;
    if (rule_.offset == CutRule::kNever) {
      send->append(reinterpret_cast<const char*>(data), n);
      return false;
    }
    if (rule_.letter == 0) {
      const uint64_t limit = static_cast<uint64_t>(rule_.offset);
      const uint64_t left = limit - std::min<uint64_t>(seen_, limit);
      const size_t pass = static_cast<size_t>(std::min<uint64_t>(left, n));
      send->append(reinterpret_cast<const char*>(data), pass);
      seen_ += pass;
      cut_ = seen_ >= limit;
      if (cut_) rest_.assign(reinterpret_cast<const char*>(data) + pass, n - pass);
      return cut_;
    }
    pending_.append(reinterpret_cast<const char*>(data), n);
    while (pending_.size() >= 4) {
      const auto* h = reinterpret_cast<const unsigned char*>(pending_.data());
      const size_t length = (size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3];
      if (length < 5) {  // not a command: pass everything on unchanged
        send->append(pending_);
        pending_.clear();
        break;
      }
      if (pending_.size() < length) break;
      if (pending_[4] == rule_.letter && ++count_ == rule_.occurrence) {
        // What stays behind: the command itself before it, else what follows it.
        if (rule_.offset == CutRule::kAfter)
          send->append(pending_, 0, length);
        else if (rule_.offset > 0)
          send->append(pending_, 0, 4 + std::min<size_t>(static_cast<size_t>(rule_.offset), length - 4));
        rest_ = pending_.substr(rule_.offset == 0 ? 0 : length);
        cut_ = true;
        return true;
      }
      send->append(pending_, 0, length);
      pending_.erase(0, length);
    }
    return false;
  }

  // The bytes of the last feed that the cut held back.
  const std::string& rest() const { return rest_; }

 private:
  CutRule rule_;
  uint64_t seen_ = 0;
  std::string pending_, rest_;
  int count_ = 0;
  bool cut_ = false;
};

// What a stalled caller still sends: the first three bytes of each
// command, comma-separated.
std::string stalled(int caller, int target, std::string pending) {
  std::string after;
  pollfd p[2] = {{caller, POLLIN, 0}, {target, POLLIN, 0}};
  char buf[65536];
  while (::poll(p, 2, 60000) > 0) {
    bool closed = false;
    for (int side = 0; side < 2; ++side) {
      if ((p[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::recv(p[side].fd, buf, sizeof buf, 0);
      if (n <= 0) closed = true;
      if (n > 0 && side == 0) pending.append(buf, static_cast<size_t>(n));
    }
    while (pending.size() >= 4) {
      const auto* h = reinterpret_cast<const unsigned char*>(pending.data());
      const size_t length = (size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3];
      if (length < 5 || pending.size() < length) break;
      after += pending.substr(4, std::min<size_t>(3, length - 4)) + ",";
      pending.erase(0, length);
    }
    if (closed) break;
  }
  return after.empty() ? "-" : after;
}

// Forwards one connection: "whole", "cut" or "stalled".
std::string forward(int caller, int target, const CutRule& rule, bool may_cut, const std::string& capture,
                    uint64_t* out, uint64_t* in, std::string* after) {
  Cutter cutter(may_cut ? rule : CutRule{});
  const bool out_rule = rule.direction == CutRule::Direction::kOut;
  pollfd p[2] = {{caller, POLLIN, 0}, {target, POLLIN, 0}};
  unsigned char buf[65536];
  for (;;) {
    if (::poll(p, 2, 30000) <= 0) return "whole";
    for (int side = 0; side < 2; ++side) {
      if ((p[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::recv(p[side].fd, buf, sizeof buf, 0);
      if (n <= 0) return "whole";
      const bool outward = side == 0;
      std::string pass;
      bool cut = false;
      if (outward == out_rule)
        cut = cutter.feed(buf, static_cast<size_t>(n), &pass);
      else
        pass.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
      if (!pass.empty() && !send_all(outward ? target : caller, pass.data(), pass.size())) return "whole";
      if (outward && !capture.empty() && !pass.empty()) append_file(capture, pass);
      *(outward ? out : in) += pass.size();
      if (!cut) continue;
      if (!rule.stall) return "cut";
      *after = stalled(caller, target, outward ? cutter.rest() : std::string());
      return "stalled";
    }
  }
}

void serve(int listener, uint16_t target, const CutRule& rule, const std::string& stats, const std::string& capture) {
  bool first = true;
  for (;;) {
    const int caller = ::accept(listener, nullptr, nullptr);
    if (caller < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const int far = connect_loopback(target);
    uint64_t out = 0, in = 0;
    std::string how = "whole", after = "-";
    if (far >= 0) how = forward(caller, far, rule, first, capture, &out, &in, &after);
    first = false;
    ::close(caller);
    if (far >= 0) ::close(far);
    append_file(stats, std::to_string(out) + " " + std::to_string(in) + " " + how + " " + after + "\n");
  }
}

// Each connection in a process of its own; the draws are made here, in
// the order the connections come.
void serve_random(int listener, uint16_t target, const RandomCuts& cuts, const std::string& stats) {
  std::mt19937 draw(cuts.seed);
  int picked = 0;
  const pid_t proxy = ::getpid();
  for (;;) {
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
    const int caller = ::accept(listener, nullptr, nullptr);
    if (caller < 0) {
      if (errno == EINTR) continue;
      return;
    }
    CutRule rule;
    if (picked < cuts.cuts && draw() % 2 == 0) {
      ++picked;
      const bool out = draw() % 2 == 0;
      rule.direction = out ? CutRule::Direction::kOut : CutRule::Direction::kIn;
      const uint64_t most = static_cast<uint64_t>(std::max<int64_t>(1, out ? cuts.max_out : cuts.max_in));
      rule.offset = static_cast<int64_t>(1 + draw() % most);
    }
    (void)spawn([&] {
      end_with(proxy);
      ::close(listener);
      const int far = connect_loopback(target);
      uint64_t out = 0, in = 0;
      std::string how = "whole", after = "-";
      if (far >= 0) how = forward(caller, far, rule, true, std::string(), &out, &in, &after);
      ::close(caller);
      if (far >= 0) ::close(far);
      append_file(stats, std::to_string(out) + " " + std::to_string(in) + " " + how + " " + after + "\n");
      return 0;
    });
    ::close(caller);
  }
}

}  // namespace

void CutProxy::start(const std::function<void(int listener)>& serve) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return;
  }
  write_file(stats_, "");
  const pid_t owner = ::getpid();
  pid_ = spawn([&] {
    end_with(owner);
    serve(fd);
    return 0;
  });
  ::close(fd);
  if (pid_ > 0) port_ = ntohs(a.sin_port);
}

CutProxy::CutProxy(uint16_t target, CutRule rule, std::string stats, std::string capture) : stats_(std::move(stats)) {
  if (!capture.empty()) write_file(capture, "");
  const std::string stats_file = stats_;
  start([&](int listener) { serve(listener, target, rule, stats_file, capture); });
}

CutProxy::CutProxy(uint16_t target, RandomCuts cuts, std::string stats) : stats_(std::move(stats)) {
  const std::string stats_file = stats_;
  start([&](int listener) { serve_random(listener, target, cuts, stats_file); });
}

CutProxy::~CutProxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
  }
}

std::vector<std::string> CutProxy::connections() const {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(read_file(stats_)))
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace zyn::test
