// The simulated ISDN exchange behind the CAPI kit: one network of stations
// (registered CAPI applications) in one directory, with a control socket for
// fault injections.  One thread; not shared.
#ifndef ZYN_PLATFORM_CAPI_EXCHANGE_H
#define ZYN_PLATFORM_CAPI_EXCHANGE_H

#include <signal.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zyn::capi {

struct ExchangeOptions {
  std::string dir;         // holds the sockets "exchange" and "control"
  int answer_ms = 10000;   // a call nobody accepts within this time: 0x3492
};

class Exchange {
 public:
  explicit Exchange(ExchangeOptions options);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Binds the two sockets (a stale socket file is replaced; a live exchange
  // in the directory is not).  0, or 1 with *error saying what is wrong.
  int open(std::string* error);
  // Serves until *stop becomes non-zero.  The stop signals are blocked
  // except while it waits, so a signal ends the wait at once.  Removes the
  // socket files before it returns 0 (1 after a failed wait, *error set).
  int serve(const volatile sig_atomic_t* stop, std::string* error);
  // Applies one control line; the answer line without its line end:
  // "OK" or "ERR " and what is wrong.
  std::string inject(const std::string& line);

  // Without sockets of its own (tests, the fuzz target): a station on a
  // connected descriptor the exchange then owns, and one frame as if read
  // from it; frames for the station go to the descriptor.  A station whose
  // frame was not one of the kit's, or whose descriptor failed, is released.
  void add_station(int fd);
  void feed(int fd, std::span<const std::uint8_t> frame);
  // Moves the clock of the answer time to now.
  void tick();
  // Whether the links keep the exchange's invariants (peers point at each
  // other, at most 7 unanswered blocks a link, every call's links exist).
  bool consistent() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zyn::capi

#endif
