// Log-gateway client: one TCP connection per process to the log gateway,
// which collects the log lines, database-log records and panel records of
// every process, and the framing of each message (LGWMSG, see the header).
//
// rpwopq resolves SERVER:PORT of the environment file and connects, retrying
// a refused connect once a second as often as its caller asks; the socket is
// then non-blocking.  rpwwrq frames a message and sends it through
// SendLGWBuffer, which loops over the socket layer's send-all helper and
// waits for writability on would-block.  The gateway never writes to its
// clients, so a readable socket means that the gateway closed or reset the
// connection: rpwwrq then closes it and opens it once more with the kept
// arguments, but without the retries (a single connect).
//
// Invariants:
//   1. Every frame carries at most 246 payload bytes, so its length byte
//      (9 + payload) never wraps; longer messages go out as several frames.
//   2. The stream stays framed: when a send stops after writing part of a
//      frame (or fails in a way that may have written part of it), the
//      connection is closed and opened again before anything else is sent.
//   3. No send raises SIGPIPE (the send helper always adds MSG_NOSIGNAL).
//   4. With LOGINDB 2 (read on the first rpwopq) there is never a socket and
//      every rpwwrq returns 0.
//
// Uses: platform/socket (send-all, Winsock error numbers), the environment
// service (LOGINDB, SERVER, PORT), the parameter service (ZYNENV), the stop
// events (InitStopRequest), util/kox_dattim (time, sleep), trace points.
#include "core/base/lgwclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/stopreq.h"
#include "platform/socket/sockutil.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char* kWord = "zynLib";

// One-second waits for writability that may time out in one SendLGWBuffer.
constexpr int kWriteWaitLimit = 5;

struct Connection {
  int sock = -1;
  short retries = 0;
  short value = 0;
  int sender = 0;
  bool logindb_read = false;
  bool db_only = false;  // LOGINDB 2
  std::vector<unsigned char> buf;
};

Connection g;

void close_socket(int& sock) {
  if (sock >= 0) (void)::close(sock);  // nothing to recover from a failed close
  sock = -1;
}

// Number of ready descriptors when sock is readable without waiting (data,
// end of stream, reset or error), else 0; -1 when the test itself failed.
int readable(int sock) {
  struct pollfd p {sock, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, 0);
  while (r < 0 && errno == EINTR);
  if (r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return 0;
  return r;
}

// A text value of the environment file; false when the key is not set.
bool env_text(const char* key, char (&out)[LPENV_VALUE_SIZE], int* rc_out = nullptr) {
  out[0] = '\0';
  const int rc = lpenv(LPENV_GETENV, key, out);
  if (rc_out != nullptr) *rc_out = rc;
  return rc == 0;
}

// Fills the gateway's address from PORT and SERVER.  0 or an error code.
int gateway_address(struct sockaddr_in* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sin_family = AF_INET;

  char value[LPENV_VALUE_SIZE];
  int rc = 0;
  long port = RPW_DEFAULT_PORT;
  if (!env_text("PORT", value, &rc)) {
    if (rc != 4) port = 0;  // set but empty: reads as 0
  } else {
    port = std::strtol(value, nullptr, 10);
  }
  // A port the socket layer cannot hold would silently become another one.
  if (port <= 0 || port > 65535) return RPW_ERR_PORT;
  addr->sin_port = htons(static_cast<uint16_t>(port));

  if (env_text("SERVER", value)) {
    if (::inet_pton(AF_INET, value, &addr->sin_addr) == 1) return 0;
    const int err = sock_resolve_ipv4(value, &addr->sin_addr);
    if (err == 0) return 0;
    LPDIAG(kWord, "n", 1, "2 rpwcl SetHostName gethostbyname ( %s ) failed errno %d", value, err);
    return RPW_ERR_HOST + err;
  }

  char host[256] = "";
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
    const int err = sock_resolve_ipv4(host, &addr->sin_addr);
    if (err == 0) return 0;
    LPDIAG(kWord, "n", 1, "1 rpwcl SetHostName gethostbyname ( %s ) failed", host);
    return RPW_ERR_HOST + err;
  }
  const int err = sock_resolve_ipv4("localhost", &addr->sin_addr);
  return err == 0 ? 0 : RPW_ERR_LOCALHOST + err;
}

int new_socket(int* out) {
  *out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return *out >= 0 ? 0 : rpwcl_wsa_error(RPW_ERR_SOCKET);
}

// Connects sock, retrying a refused connect retries times one second apart
// (with a fresh socket each time).  0 with *sock connected, or an error code
// with *sock closed.
int connect_with_retries(int* sock, const struct sockaddr_in& addr, short retries) {
  int count = retries;
  for (;;) {
    if (::connect(*sock, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) == 0) return 0;
    const int err = sock_last_error();
    if (err == WSAEINTR) continue;
    // In progress after an interrupted connect: taken as connected, as is a
    // connect that completed meanwhile.
    if (err == WSAEWOULDBLOCK || err == WSAEALREADY || err == WSAEISCONN) return 0;
    LPDIAG(kWord, "n", 6, "%s: connect failed, rc=%d", "rpwopq", err);
    close_socket(*sock);
    if (err != WSAECONNREFUSED || count == 0) return RPW_ERR_CONNECT + err;
    const int rc = new_socket(sock);
    if (rc != 0) return rc;
    LPDIAG(kWord, "n", 6, "%s: connect retry after 1 second...", "rpwopq");
    (void)kox_sleep(1);  // always 0
    --count;
  }
}

// Whether a byte is a UTF-8 continuation byte.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of a text piece of at most max bytes that does not end inside a
// UTF-8 sequence (the whole rest when it fits).
long text_piece(const unsigned char* p, long rest, long max) {
  if (rest <= max) return rest;
  long n = max;
  for (int back = 0; back < 3 && n > 0 && continuation(p[n]); ++back) --n;
  return n > 0 && !continuation(p[n]) ? n : max;
}

// Writes length bytes to sock as SendLGWBuffer describes; *written receives
// the number of bytes known to have gone out.
int send_frame(int sock, const char* bytes, long length, long* written) {
  *written = 0;
  int rc = 0;
  const int count = readable(sock);
  if (count > 0) {
    LPDIAG(kWord, "w", 3, "%s, select : socket %d rc %d errno %d", "SendLGWBuffer", sock, count, errno);
    rc = RPW_ERR_CLOSED;
  } else {
    long done = 0;
    int timeouts = 0;
    for (;;) {
      int err = 0;
      const long n = sock_send_all(sock, bytes + done, length - done, 0, &err);
      if (n < 0 && err != WSAEWOULDBLOCK) {
        LPDIAG(kWord, "w", 3, "%s, ZYN_send: errno %d", "SendLGWBuffer", err);
        rc = RPW_ERR_SEND + err;
        break;
      }
      if (n > 0) done += n;
      if (done == length) break;
      if (n >= 0 && err != WSAEWOULDBLOCK) {  // part written, then an error
        rc = RPW_ERR_CLOSED;
        break;
      }
      struct pollfd p {sock, POLLOUT, 0};
      const int r = ::poll(&p, 1, 1000);
      if (r < 0) {
        if (errno == EINTR) continue;
        rc = rpwcl_wsa_error(RPW_ERR_WAIT);
        break;
      }
      if (r == 0 && ++timeouts >= kWriteWaitLimit) {
        rc = RPW_ERR_UNWRITABLE;
        break;
      }
    }
    *written = done;
  }
  LPDIAG(kWord, "w", 9, "%s, leave rc %d", "SendLGWBuffer", rc);
  return rc;
}

// Fills the frame head into g.buf followed by n payload bytes.
void fill_frame(const unsigned char* payload, long n, unsigned char kind, uint32_t now) {
  unsigned char* f = g.buf.data();
  f[0] = '~';
  f[1] = static_cast<unsigned char>(LGWMSG_HEAD_SIZE + n);
  f[2] = static_cast<unsigned char>(now & 0xFF);
  f[3] = static_cast<unsigned char>((now >> 8) & 0xFF);
  f[4] = static_cast<unsigned char>((now >> 16) & 0xFF);
  f[5] = static_cast<unsigned char>((now >> 24) & 0xFF);
  f[6] = static_cast<unsigned char>(g.sender & 0xFF);
  f[7] = kind;
  f[8] = 1;
  if (n > 0) std::memcpy(f + LGWMSG_HEAD_SIZE, payload, static_cast<size_t>(n));
}

// Closes the connection and opens it again with the kept value and sender
// letter, trying once: a gateway that closed the connection has ended or
// timed the client out, and waiting for a new one here (the monitor keeps
// 10 retries) would keep the monitor, which is the one to start it again,
// from doing so for as long.  A later rpwopq retries as its caller asks.
int reopen() {
  (void)rpwcl_close();  // the connection is given up whatever the shutdown says
  const short kept = g.retries;
  const int rc = rpwopq(0, nullptr, g.value, g.sender);
  g.retries = kept;
  return rc;
}

}  // namespace

extern "C" {

int rpwcl_wsa_error(int base) { return base + sock_last_error(); }

int rpwopq(short retries, const char* env_file, short value, int sender) {
  g.retries = retries;
  g.value = value;
  g.sender = sender;

  if (env_file != nullptr) {
    const int rc = rpdprm("set", "ZYNENV", const_cast<char*>(env_file));
    if (rc != 0) return rc;
  }
  if (!g.logindb_read) {
    g.logindb_read = true;
    char v[LPENV_VALUE_SIZE];
    g.db_only = env_text("LOGINDB", v) && std::strtol(v, nullptr, 0) == 2;
  }
  if (g.db_only) {
    LPDIAG(kWord, "n", 9, "rpwopq : log only in db !");
    return 0;
  }
  if (g.sock >= 0) (void)rpwcl_close();  // one connection per process

  int rc = InitStopRequest(STOPREQ_TRANSMITTER);
  if (rc != 0) return rc;

  // The socket layer needs no start on this platform (RPW_ERR_STARTUP).
  int sock = -1;
  if ((rc = new_socket(&sock)) != 0) return rc;
  struct sockaddr_in addr;
  if ((rc = gateway_address(&addr)) != 0) {
    close_socket(sock);
    return rc;
  }
  if ((rc = connect_with_retries(&sock, addr, retries)) != 0) return rc;

  const int flags = ::fcntl(sock, F_GETFL);
  if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
    rc = rpwcl_wsa_error(RPW_ERR_NONBLOCK);
    close_socket(sock);
    return rc;
  }
  g.sock = sock;
  return 0;
}

int rpwcl_close(void) {
  if (g.sock < 0) return 0;
  int rc = 0;
  if (::shutdown(g.sock, SHUT_WR) != 0) rc = rpwcl_wsa_error(RPW_ERR_SHUTDOWN);
  LPDIAG(kWord, "n", 9, "close socket %d", g.sock);
  close_socket(g.sock);
  return rc;
}

int rpwwrq(const char* data, int length, char kind) {
  if (g.db_only) return 0;
  if (g.sock < 0) return RPW_ERR_NOT_CONNECTED;
  if (data == nullptr || length < 0) return RPW_ERR_NULL_DATA;

  const auto* payload = reinterpret_cast<const unsigned char*>(data);
  long total;
  unsigned char kind_byte = static_cast<unsigned char>(kind);
  const bool text = length == 0;
  if (text) {
    total = static_cast<long>(::strnlen(data, LGWMSG_MAX_TEXT + 1));
    if (total > LGWMSG_MAX_TEXT) total = text_piece(payload, total, LGWMSG_MAX_TEXT);
    if (kind_byte == 0) kind_byte = 'L';
  } else {
    total = length;
  }

  const int count = readable(g.sock);
  if (count > 0) {
    LPDIAG(kWord, "w", 3, "%s, select : socket %d rc %d", "rpwwrq", g.sock, count);
    const int old = g.sock;
    const int rc = reopen();
    if (rc != 0) {
      LPDIAG(kWord, "w", 3, "%s, reopen failed socket %d rc %d", "rpwwrq", old, rc);
      return RPW_ERR_REOPEN;
    }
  }

  const uint32_t now = static_cast<uint32_t>(kox_time(nullptr));
  long offset = 0;
  do {
    const long rest = total - offset;
    const long n = text ? text_piece(payload + offset, rest, LGWMSG_MAX_PAYLOAD)
                        : (rest < LGWMSG_MAX_PAYLOAD ? rest : LGWMSG_MAX_PAYLOAD);
    const long frame = n + LGWMSG_HEAD_SIZE;
    LPDIAG(kWord, "n", 6, "buffer to send, iLength=%d, iMsgLength=%d.", static_cast<int>(n),
           static_cast<int>(frame));
    if (g.buf.size() < static_cast<size_t>(frame + 1)) {
      try {
        g.buf.resize(static_cast<size_t>(frame + 1));
      } catch (const std::bad_alloc&) {
        return RPW_ERR_NOMEM;
      }
    }
    fill_frame(payload + offset, n, kind_byte, now);
    long written = 0;
    const int rc = send_frame(g.sock, reinterpret_cast<const char*>(g.buf.data()), frame, &written);
    if (rc != 0) {
      // Part of a frame may be on the stream: only a new connection keeps
      // the gateway's reading in step.
      const bool broken = (written > 0 && written < frame) || (rc >= RPW_ERR_SEND && rc < RPW_ERR_SEND + 100000);
      if (broken) {
        const int old = g.sock;
        const int rrc = reopen();
        LPDIAG(kWord, "w", 3, "%s, broken frame, reopen socket %d rc %d", "rpwwrq", old, rrc);
      }
      return rc;
    }
    offset += n;
  } while (offset < total);
  return 0;
}

int SendLGWBuffer(int sock, const char* bytes, int length) {
  if (bytes == nullptr || length < 0) return RPW_ERR_NULL_DATA;
  long written = 0;
  return send_frame(sock, bytes, length, &written);
}

}  // extern "C"
