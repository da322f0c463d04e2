// A circuit end of the kit's clients (see x25circuit.h).  Frames are sent
// without blocking; a full socket is waited for through the request, so a
// cancel ends that wait too.  A local clear shuts the socket down after the
// clear frame is queued: the network has it already (a Unix socket hands a
// packet to the receiver's queue at the send), and the end of file wakes
// every request still waiting on the circuit.
#include "platform/x25board/x25circuit.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zyn::x25 {

Circuit::~Circuit() {
  if (fd_ >= 0) ::close(fd_);
}

int Circuit::send(Request& r, std::string_view frame) {
  for (;;) {
    const int e = send_frame(fd_, frame);
    if (e != EAGAIN) return e;
    if (!r.wait(fd_, POLLOUT)) return -1;
  }
}

uint64_t Circuit::ticket() {
  std::lock_guard<std::mutex> g(m_);
  return next_ticket_++;
}

void Circuit::pass_turn(uint64_t ticket) {
  std::lock_guard<std::mutex> g(m_);
  if (serving_ != ticket) {
    skipped_.insert(ticket);  // passed over when its turn comes
    return;
  }
  ++serving_;
  while (skipped_.erase(serving_) != 0) ++serving_;
}

int Circuit::send_in_turn(Request& r, std::string_view frame, uint64_t ticket) {
  // Waits for the turn in short steps: a turn comes when an earlier send
  // ends, which has no descriptor to wait on.
  for (;;) {
    {
      std::lock_guard<std::mutex> g(m_);
      if (serving_ == ticket) break;
    }
    if (!r.sleep(2)) {
      pass_turn(ticket);
      return -1;
    }
  }
  const int e = send(r, frame);
  pass_turn(ticket);
  return e;
}

int Circuit::receive(Request& r, const std::function<bool(const std::string&)>& deliver) {
  for (;;) {
    if (!r.wait(fd_, POLLIN)) return -1;
    const int rc = r.complete([&] {
      std::string f;
      const int n = recv_frame(fd_, &f);
      if (n < 0 && errno == EAGAIN) return false;  // another request took it
      if (n <= 0) f.clear();
      return deliver(f);
    });
    if (rc != 0) return rc;
  }
}

std::optional<Signal> Circuit::cleared() const {
  std::lock_guard<std::mutex> g(m_);
  return cleared_;
}

bool Circuit::cleared_locally() const {
  std::lock_guard<std::mutex> g(m_);
  return local_;
}

void Circuit::set_cleared(const Signal& s, bool local) {
  std::lock_guard<std::mutex> g(m_);
  if (!cleared_) {
    cleared_ = s;
    local_ = local;
  }
}

void Circuit::clear(const Signal& s) {
  // Marked first: the network's close after the clear may reach a waiting
  // request before this call returns.
  const bool tell = !cleared();
  set_cleared(s, true);
  if (tell) (void)send_frame(fd_, encode_signal(kClear, s));  // a gone network has no one to tell
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace zyn::x25
