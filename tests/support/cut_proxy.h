// A TCP proxy on loopback that drops a connection at a chosen point, for the
// tests of interrupted sessions.  It runs in a child process: it listens on
// a free port of 127.0.0.1, and forwards each connection it accepts to the
// target port, one connection at a time.  The first connection is cut (both
// sides closed, after every byte before the cut was passed on) where the
// rule says; later connections pass whole.
//
// The rule counts bytes from the caller to the target (Direction::kOut) or
// back (kIn).  With a command letter it reads the stream transmission
// headers of OFTP over TCP (4 bytes, the length in the last three) and cuts
// at the given occurrence of a command with that first letter: `offset`
// bytes into the command (0: before its header, kAfter: right after it).
// Without a letter it cuts after `offset` bytes.
//
// What passed is written to a file: one line per connection,
// "<bytes out> <bytes in> <cut|stalled|whole> <after>", where <after> lists
// the commands the caller sent after a stall (each its first three bytes and
// a comma; "-" for none).  With a capture file, every byte the proxy passes
// on from a caller to the target (all connections, in order) is appended to
// it as it goes: what went over the line.
#ifndef ZYN_TESTS_SUPPORT_CUT_PROXY_H
#define ZYN_TESTS_SUPPORT_CUT_PROXY_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zyn::test {

struct CutRule {
  enum class Direction { kOut, kIn };
  static constexpr int64_t kAfter = -1;
  static constexpr int64_t kNever = -2;  // offset kNever: nothing is cut
  Direction direction = Direction::kOut;
  char letter = 0;      // OFTP command letter, 0 for a plain byte count
  int occurrence = 1;   // the how-many-th command with that letter
  int64_t offset = kNever;
  // Stall in place of the cut: nothing more is passed on, both sides stay
  // connected until one of them closes.
  bool stall = false;
};

// Cuts at random points, for crash tests: every connection is forwarded by
// a process of its own, side by side with the others; as long as fewer
// than `cuts` connections were picked, each one is picked with chance one
// half and cut after a random number of bytes: 1 to max_out from the caller,
// or (as often) 1 to max_in back.  The seed fixes every draw.  A picked
// connection that ends before its point passes whole (its line says so).
struct RandomCuts {
  uint32_t seed = 1;
  int cuts = 0;
  int64_t max_out = 100000;
  int64_t max_in = 200;
};

class CutProxy {
 public:
  // Starts the proxy in front of 127.0.0.1:target; stats is the file the
  // proxy writes its lines to, capture (when not empty) the file of the
  // bytes passed on towards the target.  The proxy ends with the test
  // program.
  CutProxy(uint16_t target, CutRule rule, std::string stats, std::string capture = {});
  // A proxy that cuts connections at random points.
  CutProxy(uint16_t target, RandomCuts cuts, std::string stats);
  ~CutProxy();
  CutProxy(const CutProxy&) = delete;
  CutProxy& operator=(const CutProxy&) = delete;

  // The port the proxy listens on (0 when it could not start).
  uint16_t port() const { return port_; }
  // The lines written so far, one per connection that ended.
  std::vector<std::string> connections() const;

 private:
  // Listens on a free loopback port and runs serve in a child.
  void start(const std::function<void(int listener)>& serve);

  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::string stats_;
};

}  // namespace zyn::test

#endif
