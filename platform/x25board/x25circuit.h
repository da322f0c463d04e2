// One end of a virtual circuit on the kit's network, as the board layer and
// libex25.so hold it: the socket and what is known of its end.  Shared by
// the requests on it (shared_ptr); thread-safe.
#ifndef ZYN_PLATFORM_X25BOARD_X25CIRCUIT_H
#define ZYN_PLATFORM_X25BOARD_X25CIRCUIT_H

#include <cstdint>
#include <mutex>
#include <set>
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

  // The place of a data send in the circuit's order, taken in the caller's
  // thread when the request starts.
  uint64_t ticket();
  // As send, after every data send of an earlier ticket has been sent or
  // cancelled: buffers leave in the order their requests started.
  int send_in_turn(Request& r, std::string_view frame, uint64_t ticket);
  // Gives up the ticket's turn without sending.
  void pass_turn(uint64_t ticket);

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
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
  std::set<uint64_t> skipped_;  // cancelled before their turn
};

}  // namespace zyn::x25

#endif
