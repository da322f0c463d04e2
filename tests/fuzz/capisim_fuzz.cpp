// Fuzz entry point of the CAPI exchange's reading of what stations send:
// registrations and CAPI messages (with DATA_B3 data) of three stations,
// control lines and clock ticks in any order.  The input is a sequence of
// records: a selector byte (0-2 a frame of that station, 3 a control line,
// 4 a tick), a 16-bit little-endian length, that many bytes.  After every
// record the exchange's links must keep their invariants.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/capi/exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zyn::capi::ExchangeOptions opt;
  opt.answer_ms = 0;  // every tick ends the calls nobody took
  zyn::capi::Exchange exchange(opt);
  int station[3], far_end[3];
  for (int i = 0; i < 3; ++i) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    station[i] = sv[0];
    far_end[i] = sv[1];
    exchange.add_station(station[i]);
  }
  std::uint8_t sink[8192];
  std::size_t at = 0;
  while (at + 3 <= size) {
    const int which = data[at] % 5;
    std::size_t len = static_cast<std::size_t>(data[at + 1] | (data[at + 2] << 8));
    at += 3;
    if (len > size - at) len = size - at;
    const std::span<const std::uint8_t> record(data + at, len);
    at += len;
    if (which < 3) {
      exchange.feed(station[which], record);
      while (::recv(far_end[which], sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
    } else if (which == 3) {
      (void)exchange.inject(std::string(record.begin(), record.end()));  // any answer will do
    } else {
      exchange.tick();
    }
    if (!exchange.consistent()) std::abort();
  }
  for (const int fd : far_end) ::close(fd);
  return 0;
}
