// One end of a virtual circuit on the kit's network, as the board layer and
// libex25.so hold it: the socket and what is known of its end.  Shared by
// the requests on it (shared_ptr); thread-safe.
#ifndef ZYN_PLATFORM_X25BOARD_X25CIRCUIT_H
#define ZYN_PLATFORM_X25BOARD_X25CIRCUIT_H

#include <mutex>
#include <optional>
#include <string>

#include "platform/x25board/x25async.h"
#include "platform/x25board/x25wire.h"

namespace zyn::x25 {

class Circuit {
 public:
  explicit Circuit(int fd) : fd_(fd) {}
  ~Circuit();
  Circuit(const Circuit&) = delete;
  Circuit& operator=(const Circuit&) = delete;

  int fd() const { return fd_; }

  // Sends frame, waiting while the socket is full.  0 sent, -1 the request
  // was cancelled, else the errno.
  int send(Request& r, std::string_view frame);

  // Waits for and reads the next frame inside the request's delivery:
  // deliver gets the frame ("" when the network went away) and returns true.
  // 1 delivered, -1 cancelled.
  int receive(Request& r, const std::function<bool(const std::string&)>& deliver);

  // The clear that ended the circuit, once one came or was given.
  std::optional<Signal> cleared() const;
  bool cleared_locally() const;
  void set_cleared(const Signal& s, bool local);

  // Clears the circuit from this end: sends the clear and shuts the socket,
  // so that requests waiting on it wake up.
  void clear(const Signal& s);

 private:
  const int fd_;
  mutable std::mutex m_;
  std::optional<Signal> cleared_;
  bool local_ = false;
};

}  // namespace zyn::x25

#endif
