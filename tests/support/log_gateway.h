// A stand-in log gateway on loopback for the tests of the modules that send
// through the log-gateway client: it accepts every connection, collects the
// bytes of each, and splits them into LGWMSG frames.  The test can pause the
// reading, close or reset connections, and stop the listener (the gateway
// "goes away").  Its thread holds fork_gate() while it runs, so tests may
// fork while it serves.
#ifndef ZYN_TESTS_SUPPORT_LOG_GATEWAY_H
#define ZYN_TESTS_SUPPORT_LOG_GATEWAY_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zyn::test {

class LogGateway {
 public:
  // Listens on 127.0.0.1:port (0: a free port); rcvbuf > 0 sets the
  // listener's receive buffer.  ok() says whether it listens (or, with
  // listening false, holds the port bound without listening, so that
  // connects are refused until start_listening).
  explicit LogGateway(int port = 0, int rcvbuf = 0, bool listening = true);
  ~LogGateway();
  LogGateway(const LogGateway&) = delete;
  LogGateway& operator=(const LogGateway&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // While paused, nothing is read from the connections (their buffers fill).
  void pause_reading(bool paused);
  // Resets every connection as soon as it has delivered bytes.
  void reset_after_first_byte(bool on) { reset_early_ = on; }

  size_t accepted();
  // What connection i received.
  std::string bytes(size_t i);
  // Everything received on every connection, in the order of the connections.
  std::string all_bytes();
  bool wait_accepted(size_t n, int timeout_ms = 5000);
  // Whether connection i received n bytes within timeout_ms.
  bool wait_bytes(size_t i, size_t n, int timeout_ms = 5000);
  // Whether all connections together received n bytes within timeout_ms.
  bool wait_all_bytes(size_t n, int timeout_ms = 5000);
  // Waits until no connection has received anything for 100 ms (bounded).
  void settle();
  // Whether the thread waits for the next event (within timeout_ms): it has
  // handled everything that came before.
  bool wait_idle(int timeout_ms = 5000);

  // Closes connection i; with reset the peer gets RST instead of FIN.
  void close_conn(size_t i, bool reset);
  // Begins to listen on the port held bound; false when listen fails.
  bool start_listening();
  // Stops listening; the connections stay.
  void stop_listening();
  // The gateway goes away: nobody listens, and every connection is closed
  // once its peer has acknowledged the end (bounded), so that the peer's
  // next send already sees the closed connection.
  void go_away();
  // In a child process forked while the gateway runs: closes the child's
  // copy of the listening socket, so that the gateway can go away for good
  // (the parent's thread and connections are not the child's).
  void forget_in_child();

 private:
  struct Conn {
    int fd;
    std::string data;
  };
  bool wait(const std::function<bool()>& pred, int timeout_ms);
  // With m_ held: brings the thread out of poll (which holds a reference to
  // every socket it waits on) and keeps it out until m_ is released.
  void leave_poll();
  void run();

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // the pipe that ends the thread's poll
  std::atomic<bool> stop_{false}, paused_{false}, reset_early_{false}, running_{false}, listening_{false},
      polling_{false};
  std::mutex m_;
  std::vector<Conn> conns_;
  std::thread thread_;
};

// One LGWMSG frame as received.
struct GatewayFrame {
  unsigned length;
  uint32_t time;
  unsigned char sender, kind, one;
  std::string payload;
};

// Splits a stream into frames by their length bytes.  With rest, *rest
// receives the number of bytes of an incomplete last frame; without, the
// stream must end with a whole frame (a test failure otherwise).
std::vector<GatewayFrame> gateway_frames(const std::string& s, size_t* rest = nullptr);

}  // namespace zyn::test

#endif
