// Benchmarks of the TCP/IP line driver on loopback: one command out with
// rpltse and back with rpltre per iteration, for command sizes from a short
// OFTP command to the largest exchange buffer.  The far end echoes the
// frames as they come (raw bytes, its own thread).  Shows the cost of the
// frame and of the exact reads; the bytes counted are both directions.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/line/rpltcp.h"
#include "comm/line/rpltsock.h"

namespace {

// Reads exactly n bytes (blocking); false at the end of the stream.
bool read_n(int fd, char *p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Echoes frames on fd until the peer closes.
void echo(int fd) {
  std::vector<char> buf(RPLT_HEADER_MAX_LENGTH + 1);
  for (;;) {
    if (!read_n(fd, buf.data(), RPLT_HEADER_SIZE)) return;
    const auto *h = reinterpret_cast<const unsigned char *>(buf.data());
    const size_t len = (size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3];
    if (len < RPLT_HEADER_SIZE || !read_n(fd, buf.data() + RPLT_HEADER_SIZE, len - RPLT_HEADER_SIZE)) return;
    size_t done = 0;
    while (done < len) {
      const ssize_t w = ::send(fd, buf.data() + done, len - done, MSG_NOSIGNAL);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
  }
}

void BM_RoundTrip(benchmark::State &state) {
  const auto size = static_cast<int32_t>(state.range(0));
  uint16_t port = 0;
  int listener = -1, near = -1, far = -1;
  if (create_socket(&listener, "127.0.0.1", &port) != 0 || ::listen(listener, 1) != 0 ||
      do_connect(&near, "127.0.0.1", "", port, 1, 0, 5) != 0 || do_accept(listener, &far, nullptr, 0) != 0) {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::thread peer(echo, far);
  TcpLineParms parms{};
  parms.socket = static_cast<int16_t>(near);
  std::string command(static_cast<size_t>(size), 'D');
  std::vector<char> in(static_cast<size_t>(size));
  for (auto _ : state) {
    int32_t len = size;
    if (rpltse(parms.SID, &parms, command.data(), size, 0) != 0 || rpltre(parms.SID, &parms, in.data(), &len) != 0 ||
        len != size) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * (size + RPLT_HEADER_SIZE));
  ::shutdown(near, SHUT_RDWR);
  peer.join();
  ::close(near);
  ::close(far);
  ::close(listener);
}
BENCHMARK(BM_RoundTrip)->Arg(20)->Arg(4096)->Arg(32768)->Arg(99999);

}  // namespace
