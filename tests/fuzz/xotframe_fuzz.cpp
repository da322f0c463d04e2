// Fuzz entry point of the XOT frame reader: any byte stream on the
// connection.  Input: byte 0 picks the capacity of the receive buffer (bit
// 7 clear: the full 4,200 octets; set: the low seven bits times 33), the
// rest is the stream the peer writes (at most 64 KiB) before it closes its
// side.  Frames are read until the reader fails; each packet read goes to
// the packet layer of a call in data transfer.  Invariants: the results
// are those a reader may give (0, 2101016, 2101031); a packet is never
// longer than the capacity and nothing is stored past it (the buffer is an
// exact-size heap block, so the address sanitizer catches a write beyond);
// a frame longer than the capacity closes the connection.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "comm/drivers/xot/rplxxottcp.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "xotframe fuzz: %s\n", what);
  std::abort();
}

int drop_send(void *, const uint8_t *, int n) { return n < 3 ? XOT_RC_PARAM : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int capacity = (data[0] & 0x80) ? (data[0] & 0x7F) * 33 : X25_DATA_BUF;
  size_t stream = size - 1;
  if (stream > 65536) stream = 65536;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail("socketpair");
  for (size_t done = 0; done < stream;) {
    const ssize_t n = ::write(fds[1], data + 1 + done, stream - done);
    if (n <= 0) fail("write");
    done += static_cast<size_t>(n);
  }
  ::close(fds[1]);
  X25Config cfg{};
  cfg.link = "XOT";
  cfg.called = "567";
  cfg.calling = "1234";
  X25Io io{nullptr, drop_send, [](void *, int, const char *) {}};
  X25Ctx *ctx = nullptr;
  if (x25_createCtx(&cfg, 1, &io, &ctx) != 0) fail("context refused");
  ctx->state = X25_STATE_3;
  ctx->sock = fds[0];
  ctx->sock_flags |= XOT_SOCK_OPEN;
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
  int rc = 0;
  while (rc == 0) {
    int length = -1;
    rc = xot_receive(ctx, buffer.empty() ? nullptr : buffer.data(), capacity, &length);
    if (rc == 0) {
      if (length < 0 || length > capacity) fail("packet length out of range");
      std::vector<uint8_t> packet(buffer.begin(), buffer.begin() + length);
      (void)x25_process_rx_frame(ctx, packet.empty() ? nullptr : packet.data(), length);
    } else if (rc != XOT_RC_RECEIVE && rc != XOT_RC_VERSION) {
      fail("unexpected result");
    } else if (length != 0) {
      fail("a length after a failure");
    }
  }
  // A receive failure with the connection still open is the end of the
  // stream: a refused frame must have closed it, unread.
  if (rc == XOT_RC_RECEIVE && ctx->sock >= 0) {
    char c;
    if (::recv(ctx->sock, &c, 1, MSG_DONTWAIT) != 0) fail("a refused frame left the connection open");
  }
  x25_ReleaseCtx(ctx);
  x25_stop_timer();
  return 0;
}
