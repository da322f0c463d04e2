// The simulated X.25 network (see x25network.h).  One poll loop over the
// two listening sockets, the control connections and the circuit ends.
// Each end has a queue of frames for it; an end whose partner's queue holds
// kHighWater frames is not read until that queue drains, so a DTE that
// stops reading slows its partner instead of growing the network.
//
// Invariants:
// 1. Two connected ends name each other as peer; an end that is cleared or
//    refused goes to kClosing, sends what is queued for it, and is closed.
// 2. Every call, clear and reset a DTE sees comes as one frame in order
//    with its data.
#include "platform/x25board/x25network.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace zyn::x25 {

namespace {

// The mark counts frames waiting for one DTE, not bytes. With 63 queued the partner is still
// polled for input; with 64 it is not, until flush has sent at least one.
constexpr size_t kHighWater = 64;
constexpr size_t kMaxControlLine = 1024;

// The size check keeps one byte for the terminating null, which the copy of size + 1 bytes
// includes. A path that would fill sun_path exactly is refused rather than cut short.
bool make_addr(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A listening socket at path; -1 with *error.  A socket file nobody serves
// is replaced; one that answers belongs to a running network.
int bind_socket(const std::string& path, int type, std::string* error) {
  sockaddr_un addr;
  if (!make_addr(path, &addr)) {
    *error = "path too long: " + path;
    return -1;
  }
  // The probe has the same socket type as the server's, since a Unix socket refuses a connect of
  // another type. A connect that fails here means a left-over file or none, and the rename below
  // then takes the name over.
  const int probe = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    const bool served = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(probe);
    if (served) {
      *error = "a network already serves " + path;
      return -1;
    }
  }
  // Bound and listening under a temporary name first: a client that sees
  // the socket's name can connect at once.
  const std::string fresh = path + ".new";
  // The temporary name is four characters longer than the final one, so a path that passed the
  // first check can still fail here.
  sockaddr_un fresh_addr;
  if (!make_addr(fresh, &fresh_addr)) {
    *error = "path too long: " + fresh;
    return -1;
  }
  ::unlink(fresh.c_str());
  // Non-blocking, because accept_end accepts in a loop until no connection is left; a blocking
  // socket would stop the whole poll loop there.
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // The order matters: the mode is set and the socket listens before the rename makes it visible,
  // and the rename replaces a stale file in one step. The error text is built before close and
  // unlink can change errno.
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&fresh_addr), sizeof fresh_addr) != 0 ||
      ::chmod(fresh.c_str(), 0660) != 0 || ::listen(fd, 64) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
    *error = "cannot serve " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::unlink(fresh.c_str());
    return -1;
  }
  return fd;
}

// Takes digits only, so signs and blanks fail, while "007" gives 7. *out is written even when the
// value exceeds max ("256" with max 255), so callers must not use it after false.
bool parse_number(const std::string& text, long max, long* out) {
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  *out = std::strtol(text.c_str(), nullptr, 10);
  return *out <= max;
}

}  // namespace

// A socket file is removed only if this object bound it. When open was refused because another
// network serves the directory, the descriptor is still -1 and that network's file stays.
Network::~Network() {
  for (auto& [fd, e] : ends_) ::close(fd);
  for (auto& [fd, line] : controls_) ::close(fd);
  if (net_fd_ >= 0) {
    ::close(net_fd_);
    ::unlink((dir_ + "/network").c_str());
  }
  if (ctl_fd_ >= 0) {
    ::close(ctl_fd_);
    ::unlink((dir_ + "/control").c_str());
  }
}

// The network socket is SOCK_SEQPACKET, which keeps frame boundaries, so one receive yields one
// frame; the control socket is a byte stream, which serve splits into lines. If the second bind
// fails, the first socket stays open until the destructor.
int Network::open(std::string* error) {
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "'" + dir_ + "' is not a directory";
    return -1;
  }
  net_fd_ = bind_socket(dir_ + "/network", SOCK_SEQPACKET, error);
  if (net_fd_ < 0) return -1;
  ctl_fd_ = bind_socket(dir_ + "/control", SOCK_STREAM, error);
  return ctl_fd_ < 0 ? -1 : 0;
}

// Every word is checked before anything is queued, so a line answered with ERR injects nothing.
// Injections wait in two queues, one used up by calls and one by data packets, each in the order
// given. A repeated option keeps its last value.
std::string Network::control(const std::string& line) {
  std::istringstream in(line);
  std::string cmd, word;
  in >> cmd;
  long after = 0, diag = 0;
  bool net = false;
  while (in >> word) {
    if (word.rfind("diag=", 0) == 0) {
      if (!parse_number(word.substr(5), 255, &diag)) return "ERR diag must be 0 to 255: '" + word + "'";
    } else if (word.rfind("after=", 0) == 0 && (cmd == "clear" || cmd == "reset")) {
      if (!parse_number(word.substr(6), 1000000000, &after))
        return "ERR after must be 0 to 1000000000: '" + word + "'";
    } else if (word == "net" && (cmd == "clear" || cmd == "reset")) {
      net = true;
    } else {
      return "ERR unknown word '" + word + "' for '" + cmd + "'";
    }
  }
  const int d = static_cast<int>(diag);
  if (cmd == "nodte") {
    call_faults_.push_back(Signal{kCauseNoDte, d, true});
  } else if (cmd == "refuse") {
    call_faults_.push_back(Signal{kCauseRefused, d, true});
  } else if (cmd == "busy") {
    call_faults_.push_back(Signal{kCauseBusy, d, true});
  } else if (cmd == "clear") {
    data_faults_.push_back(DataFault{kClear, after, Signal{kCauseRemoteClear, d, net}});
  } else if (cmd == "reset") {
    data_faults_.push_back(DataFault{kReset, after, Signal{kCauseReset, d, net}});
  } else {
    return "ERR unknown injection '" + cmd + "' (nodte, refuse, busy, clear, reset)";
  }
  return "OK";
}

// One round polls, accepts, answers control lines, then serves the circuit ends. The poll list is
// rebuilt each time because ends and control connections come and go within a round.
int Network::serve(volatile sig_atomic_t* stop, std::string* error) {
  std::vector<pollfd> fds;
  while (*stop == 0) {
    fds.clear();
    fds.push_back({net_fd_, POLLIN, 0});
    fds.push_back({ctl_fd_, POLLIN, 0});
    for (auto& [fd, line] : controls_) fds.push_back({fd, POLLIN, 0});
    // Entries 0 and 1 are the listening sockets, those from 2 to first_end - 1 are control
    // connections, and the rest are circuit ends. A connection accepted in this round has no entry
    // until the next.
    const size_t first_end = fds.size();
    for (auto& [fd, e] : ends_) {
      short ev = 0;
      const auto peer = ends_.find(e.peer);
      if (peer == ends_.end() || peer->second.out.size() < kHighWater) ev |= POLLIN;
      if (!e.out.empty()) ev |= POLLOUT;
      fds.push_back({fd, ev, 0});
    }
    // The timeout bounds how long a stop can go unnoticed: a signal that arrives between the
    // loop's test and poll does not interrupt the poll.
    const int n = ::poll(fds.data(), fds.size(), 200);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = std::string("poll: ") + std::strerror(errno);
      return -1;
    }
    if (n == 0) continue;
    if ((fds[0].revents & POLLIN) != 0) accept_end();
    if ((fds[1].revents & POLLIN) != 0) {
      const int c = ::accept4(ctl_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c >= 0) controls_[c] = "";
    }
    for (size_t i = 2; i < first_end; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      char buf[512];
      const ssize_t got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      std::string& pending = controls_[fd];
      if (got > 0) pending.append(buf, static_cast<size_t>(got));
      size_t nl;
      // One receive may bring several lines or part of one. Complete lines are answered in order
      // and the rest stays for the next receive; an unfinished line is lost when the connection
      // ends.
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string answer = control(line) + "\n";
        (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);  // a gone reader loses it
      }
      if (got <= 0 || pending.size() > kMaxControlLine) {
        ::close(fd);
        controls_.erase(fd);
      }
    }
    for (size_t i = first_end; i < fds.size(); ++i) {
      const int fd = fds[i].fd;
      // Serving an earlier end may have closed this one, for instance by clearing its partner. New
      // connections are accepted before this loop, so a number closed here cannot yet belong to a
      // new end.
      if (fds[i].revents == 0 || ends_.count(fd) == 0) continue;
      if ((fds[i].revents & POLLOUT) != 0) flush(fd);
      if (ends_.count(fd) != 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_end(fd);
    }
  }
  return 0;
}

void Network::accept_end() {
  for (;;) {
    const int fd = ::accept4(net_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ends_[fd] = End{};
  }
}

// Reads one frame per call, so serve looks at the partner's queue again before the next.
void Network::read_end(int fd) {
  std::string f;
  const int n = recv_frame(fd, &f);
  if (n < 0 && errno == EAGAIN) return;
  // A DTE that went away is cleared as by its partner; a bad frame too.
  if (n <= 0 || n > kMaxFrame) return drop(fd, Signal{kCauseRemoteClear, 0, false});
  on_frame(fd, f);
}

void Network::on_frame(int fd, const std::string& f) {
  End& e = ends_[fd];
  const Signal bad{kCauseRemoteClear, 0, false};
  switch (e.state) {
    case State::kNew: {
      CallInfo call;
      if (decode_call(f, &call) && f[0] == kCall) return connect_call(fd, call);
      if (decode_listen(f, &e.address)) {
        e.state = State::kListening;
        // Stamps the listener's age, since ends_ is ordered by descriptor and descriptor numbers
        // are reused.
        e.order = next_order_++;
        return;
      }
      return drop(fd, bad);
    }
    case State::kConnected: {
      Signal s;
      if (decode_signal(f, &s) && f[0] == kClear) {
        // The partner is detached before its clear is queued, because queue may close and erase it
        // at once. A cause of 0 is replaced and others pass unchanged; the diagnostic is kept
        // either way.
        const int peer = e.peer;
        if (ends_.count(peer) != 0) {
          ends_[peer].peer = -1;
          ends_[peer].state = State::kClosing;
          queue(peer, encode_signal(kClear, Signal{s.cause == 0 ? kCauseRemoteClear : s.cause, s.diagnostic, false}));
        }
        e.peer = -1;
        return close_end(fd);
      }
      if (f[0] != kData || f.size() < 2 || static_cast<unsigned char>(f[1]) > 1) return drop(fd, bad);
      // Only the front fault counts down, over the data packets of all circuits together. With
      // after=2 two packets pass and the third triggers it; the next fault starts counting with
      // the packet after that.
      if (!data_faults_.empty()) {
        DataFault& df = data_faults_.front();
        if (df.after > 0) {
          --df.after;
        } else {
          const DataFault hit = df;
          data_faults_.pop_front();
          // Copied because queue may close fd's end, after which e no longer refers to anything. A
          // reset leaves both ends connected; a clear separates them.
          const int peer = e.peer;
          for (const int end : {fd, peer}) {
            if (ends_.count(end) == 0) continue;
            if (hit.type == kClear) {
              ends_[end].state = State::kClosing;
              ends_[end].peer = -1;
            }
            queue(end, encode_signal(hit.type, hit.signal));
          }
          return;
        }
      }
      if (ends_.count(e.peer) != 0) queue(e.peer, f);
      return;
    }
    case State::kClosing:
      return;  // what a cleared DTE still sends is lost
    // An end waiting for a call or a PVC partner has nothing to send, so any frame from it closes
    // it.
    case State::kListening:
    case State::kPvc:
      return drop(fd, bad);
  }
}

void Network::connect_call(int fd, const CallInfo& call) {
  End& e = ends_[fd];
  // The first to join a PVC number waits in kPvc without an answer; the second pairs with it and
  // both get kConnected. PVC joins return before the call faults and use none up.
  if (call.pvc) {
    for (auto& [other, o] : ends_) {
      if (other != fd && o.state == State::kPvc && o.pvc == call.pvc_number) {
        o.state = e.state = State::kConnected;
        o.peer = fd;
        e.peer = other;
        queue(other, std::string(1, kConnected));
        queue(fd, std::string(1, kConnected));
        return;
      }
    }
    e.state = State::kPvc;
    e.pvc = call.pvc_number;
    return;
  }
  // A fault is used up by the next switched call, whether or not anyone listens on its address.
  if (!call_faults_.empty()) {
    const Signal s = call_faults_.front();
    call_faults_.pop_front();
    e.state = State::kClosing;
    return queue(fd, encode_signal(kClear, s));
  }
  int listener = -1;
  long oldest = 0;
  for (auto& [other, o] : ends_) {
    // Of several listeners on the address the lowest order wins: with orders 4 and 7, the one with
    // 4 takes the call.
    if (o.state == State::kListening && o.address == call.called && (listener < 0 || o.order < oldest)) {
      listener = other;
      oldest = o.order;
    }
  }
  if (listener < 0) {
    e.state = State::kClosing;
    return queue(fd, encode_signal(kClear, Signal{kCauseNoDte, 0, true}));
  }
  End& l = ends_[listener];
  l.state = e.state = State::kConnected;
  l.peer = fd;
  e.peer = listener;
  queue(listener, encode_call(kIncoming, call));
  queue(fd, std::string(1, kConnected));
}

// Sends at once if it can. On an end in kClosing this may close and erase it, so the state must be
// set before the call and no reference to that end used after it.
void Network::queue(int fd, std::string frame) {
  ends_[fd].out.push_back(std::move(frame));
  flush(fd);
}

// A full socket leaves the remaining frames queued, and serve then polls for POLLOUT. An end in
// kClosing is closed only once its queue is empty, so its clear goes out after earlier data.
void Network::flush(int fd) {
  End& e = ends_[fd];
  while (!e.out.empty()) {
    const int err = send_frame(fd, e.out.front());
    if (err == EAGAIN) return;
    if (err != 0) {
      e.out.clear();  // the DTE is gone: its end of file comes with the next read
      break;
    }
    e.out.pop_front();
  }
  if (e.state == State::kClosing) close_end(fd);
}

// Closes fd and clears its partner, if it has one; for an end without a partner, peer is -1 and
// only the close remains.
void Network::drop(int fd, const Signal& to_peer) {
  const int peer = ends_[fd].peer;
  if (ends_.count(peer) != 0) {
    ends_[peer].peer = -1;
    ends_[peer].state = State::kClosing;
    queue(peer, encode_signal(kClear, to_peer));
  }
  close_end(fd);
}

// Tells the partner nothing, so callers detach or clear it first. The entry goes together with the
// descriptor, because the system may give the same number to the next connection.
void Network::close_end(int fd) {
  ::close(fd);
  ends_.erase(fd);
}

}  // namespace zyn::x25
