// The asynchronous requests of the X.25 kit: each request of the board layer
// or of libex25.so runs on a kit thread of its own, which waits on the
// circuit's socket and on the request's cancel event together.  A request
// delivers its result (writes the caller's block or buffer, signals, calls
// the completion routine) only through Request::complete, under the
// request's lock; cancel sets the request's flag under that lock and joins
// its thread, so after a cancel returns the request never writes again.
// Thread-safe.
#ifndef ZYN_PLATFORM_X25BOARD_X25ASYNC_H
#define ZYN_PLATFORM_X25BOARD_X25ASYNC_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace zyn::x25 {

class Request {
 public:
  Request();
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Waits until fd has one of events (or an error or hang-up); false when
  // the request was cancelled first.
  bool wait(int fd, short events);

  // Waits ms milliseconds; false when the request was cancelled first.
  bool sleep(int ms);

  // Runs deliver under the request's lock unless the request was cancelled.
  // deliver returns true when the request is done.  1: done, 0: deliver
  // found nothing to do yet (the caller waits again), -1: cancelled.
  int complete(const std::function<bool()>& deliver);

 private:
  friend class RequestSet;
  void cancel();

  std::mutex m_;
  bool cancelled_ = false;
  int cancel_fd_ = -1;
  std::atomic<bool> finished_{false};
  std::thread thread_;
  const void* lo_ = nullptr;  // the caller's memory the request writes
  size_t len_ = 0;
};

class RequestSet {
 public:
  RequestSet() = default;
  ~RequestSet() { cancel_all(); }
  RequestSet(const RequestSet&) = delete;
  RequestSet& operator=(const RequestSet&) = delete;

  // Starts work on a new kit thread; mem and len name the caller's memory
  // the request writes (for cancel_overlapping).
  void start(std::function<void(Request&)> work, const void* mem, size_t len);

  // Cancels every request and waits for their threads (a request whose own
  // thread calls this is only marked).
  void cancel_all();

  // Cancels the requests whose memory overlaps [mem, mem + len).
  void cancel_overlapping(const void* mem, size_t len);

 private:
  void cancel_if(const std::function<bool(const Request&)>& pick);
  std::mutex m_;
  std::list<std::unique_ptr<Request>> requests_;
};

}  // namespace zyn::x25

#endif
