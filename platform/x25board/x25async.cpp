// Kit threads of the X.25 kit's requests (see x25async.h).
//
// Invariants:
// 1. A request writes the caller's memory only inside complete(), holding
//    its lock and seeing cancelled_ false.
// 2. cancel() takes that lock to set cancelled_, so it waits for a delivery
//    in progress; the join that follows waits for the thread's end.
// 3. A finished request's thread is joined by the next start() or cancel.
#include "platform/x25board/x25async.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace zyn::x25 {

Request::Request() : cancel_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Request::~Request() {
  if (thread_.joinable()) thread_.join();
  if (cancel_fd_ >= 0) ::close(cancel_fd_);
}

bool Request::wait(int fd, short events) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {cancel_fd_, POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    {
      std::lock_guard<std::mutex> g(m_);
      if (cancelled_) return false;
    }
    if (n < 0) return true;  // the read or write that follows names the error
    if ((p[0].revents & (events | POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  }
}

bool Request::sleep(int ms) {
  pollfd p{cancel_fd_, POLLIN, 0};
  (void)::poll(&p, 1, ms);  // an interrupted sleep is a shorter one
  std::lock_guard<std::mutex> g(m_);
  return !cancelled_;
}

int Request::complete(const std::function<bool()>& deliver) {
  std::lock_guard<std::mutex> g(m_);
  if (cancelled_) return -1;
  return deliver() ? 1 : 0;
}

void Request::cancel() {
  {
    std::lock_guard<std::mutex> g(m_);
    cancelled_ = true;
  }
  const uint64_t one = 1;
  (void)!::write(cancel_fd_, &one, sizeof one);  // an eventfd write cannot block here
}

void RequestSet::start(std::function<void(Request&)> work, const void* mem, size_t len) {
  auto req = std::make_unique<Request>();
  Request* r = req.get();
  r->lo_ = mem;
  r->len_ = len;
  std::vector<std::unique_ptr<Request>> done;
  {
    std::lock_guard<std::mutex> g(m_);
    for (auto it = requests_.begin(); it != requests_.end();) {
      if ((*it)->finished_.load() && (*it)->thread_.get_id() != std::this_thread::get_id()) {
        done.push_back(std::move(*it));
        it = requests_.erase(it);
      } else {
        ++it;
      }
    }
    requests_.push_back(std::move(req));
    r->thread_ = std::thread([r, w = std::move(work)] {
      w(*r);
      r->finished_.store(true);
    });
  }
  done.clear();  // joins the finished threads outside the lock
}

void RequestSet::cancel_all() {
  cancel_if([](const Request&) { return true; });
}

void RequestSet::cancel_overlapping(const void* mem, size_t len) {
  const auto lo = reinterpret_cast<uintptr_t>(mem);
  cancel_if([&](const Request& r) {
    const auto rlo = reinterpret_cast<uintptr_t>(r.lo_);
    return r.len_ > 0 && rlo < lo + len && lo < rlo + r.len_;
  });
}

void RequestSet::cancel_if(const std::function<bool(const Request&)>& pick) {
  std::vector<std::unique_ptr<Request>> gone;
  {
    std::lock_guard<std::mutex> g(m_);
    for (auto it = requests_.begin(); it != requests_.end();) {
      if (!pick(**it)) {
        ++it;
      } else if ((*it)->thread_.get_id() == std::this_thread::get_id()) {
        // Cancelled from its own completion: it is ending already.
        ++it;
      } else {
        gone.push_back(std::move(*it));
        it = requests_.erase(it);
      }
    }
  }
  for (auto& r : gone) r->cancel();
  gone.clear();  // joins each thread
}

}  // namespace zyn::x25
