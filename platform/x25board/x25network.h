// The simulated X.25 network of x25sim: one network in a directory, serving
// the circuit ends of the board layer and of libex25.so on the socket
// "network" (frames of x25wire.h) and one-line injections on the socket
// "control".  Single-threaded; one Network per process.
//
// Control lines, each answered "OK" or "ERR <what>":
//   nodte|refuse|busy [diag=D]           the next call is cleared by the
//                                        network with 33, 20 or 21
//   clear|reset [after=N] [diag=D] [net] once N more data packets have
//                                        passed, the circuit of the next one
//                                        is cleared (22) or reset (70) and
//                                        that packet is lost; net: by the
//                                        network, else as by the partner
#ifndef ZYN_PLATFORM_X25BOARD_X25NETWORK_H
#define ZYN_PLATFORM_X25BOARD_X25NETWORK_H

#include <csignal>
#include <deque>
#include <map>
#include <string>

#include "platform/x25board/x25wire.h"

namespace zyn::x25 {

class Network {
 public:
  explicit Network(std::string dir) : dir_(std::move(dir)) {}
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Binds the two sockets (mode 0660); refuses a directory another network
  // serves.  0, or -1 with *error.
  int open(std::string* error);

  // Serves until *stop is set.  0, or -1 with *error.
  int serve(volatile sig_atomic_t* stop, std::string* error);

  // One control line's answer (without the line end).
  std::string control(const std::string& line);

 private:
  enum class State { kNew, kListening, kPvc, kConnected, kClosing };
  struct End {
    State state = State::kNew;
    std::string address;  // listening
    int pvc = 0;
    int peer = -1;
    std::deque<std::string> out;
    long order = 0;  // listeners: the oldest takes the call
  };
  struct DataFault {
    char type;
    long after;
    Signal signal;
  };

  void accept_end();
  void read_end(int fd);
  void on_frame(int fd, const std::string& f);
  void connect_call(int fd, const CallInfo& call);
  void queue(int fd, std::string frame);
  void drop(int fd, const Signal& to_peer);
  void close_end(int fd);
  void flush(int fd);

  std::string dir_;
  int net_fd_ = -1;
  int ctl_fd_ = -1;
  std::map<int, End> ends_;
  std::map<int, std::string> controls_;  // control connections and their partial lines
  std::deque<Signal> call_faults_;
  std::deque<DataFault> data_faults_;
  long next_order_ = 0;
};

}  // namespace zyn::x25

#endif
