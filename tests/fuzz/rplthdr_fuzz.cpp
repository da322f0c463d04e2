// Fuzz entry point of the TCP/IP driver's stream-header reader: the first
// two bytes choose the buffer's capacity, the rest is what a partner sends
// before it closes.  The driver reads command after command until it stops;
// every result must be the one an independent reading of the header gives
// (a command of exactly the announced bytes, 99 for another version or a
// length below 4, 2000216 for more than the capacity, 2000207 for a close
// inside a buffer), and nothing is written past the announced length.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/line/rpltcp.h"
#include "comm/line/rpltsock.h"
#include "core/corestart.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "rplthdr fuzz: %s\n", what);
  std::abort();
}

constexpr size_t kMaxStream = 32 * 1024;  // fits a socket buffer whole

// The expected result of one read at pos: rc, and the command's extent.
int expect(const uint8_t *s, size_t n, size_t pos, int32_t cap, size_t *cmd, size_t *cmd_len) {
  if (n - pos < 4) return RPLT_RC_RECEIVE;
  const uint8_t *h = s + pos;
  if ((h[0] >> 4) != 1) return RPLT_RC_BAD_HEADER;
  const size_t len = (size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3];
  if (len < 4) return RPLT_RC_BAD_HEADER;
  if (len - 4 > static_cast<size_t>(cap)) return RPLT_RC_TOO_LONG;
  if (n - pos < len) return RPLT_RC_RECEIVE;
  *cmd = pos + 4;
  *cmd_len = len - 4;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool started = (zyn_core_start(), rplt_set_otimeout(2), true);
  (void)started;
  if (size < 2) return 0;
  const int32_t cap = ((data[0] << 8) | data[1]) % 4096;
  const uint8_t *stream = data + 2;
  const size_t n = std::min(size - 2, kMaxStream);
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) fail("no socket pair");
  int bufsize = 4 * static_cast<int>(kMaxStream);
  (void)::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &bufsize, sizeof bufsize);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::send(sv[1], stream + done, n - done, MSG_NOSIGNAL);
    if (w <= 0) fail("the stream does not fit the socket");
    done += static_cast<size_t>(w);
  }
  ::close(sv[1]);
  TcpLineParms parms{};
  parms.socket = static_cast<int16_t>(sv[0]);
  std::vector<char> buf(static_cast<size_t>(cap) + 16);
  size_t pos = 0;
  for (;;) {
    size_t cmd = 0, cmd_len = 0;
    const int want = expect(stream, n, pos, cap, &cmd, &cmd_len);
    std::memset(buf.data(), 0x5a, buf.size());
    int32_t len = cap;
    const int rc = rpltre(parms.SID, &parms, buf.data(), &len);
    if (rc != want) fail("result differs from the header's reading");
    if (rc != 0) break;
    if (static_cast<size_t>(len) != cmd_len) fail("command length differs");
    if (cmd_len > 0 && std::memcmp(buf.data(), stream + cmd, cmd_len) != 0) fail("command bytes differ");
    for (size_t i = cmd_len; i < buf.size(); ++i)
      if (buf[i] != 0x5a) fail("written past the command");
    pos = cmd + cmd_len;
  }
  ::close(sv[0]);
  return 0;
}
