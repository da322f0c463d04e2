// XOT frames over TCP: the one connection of a call, its frames, and the
// waits in one-second rounds with the stop checks.
//
// Invariants:
//  1. A socket a function opened and does not hand to the context is
//     closed before it returns.
//  2. No frame is read past the caller's capacity: a longer one is refused
//     before its packet is read and the connection is closed, since the
//     stream is then out of step.
//  3. The socket is read in chunks of whatever has arrived (at most
//     kReadAhead octets); the frames are taken from what was read, so a
//     window of packets costs one read, not two a frame.  What was read and
//     not taken is dropped with the connection.
#include "comm/drivers/xot/rplxxottcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/drivers/xot/rplxxottrc.h"
#include "comm/line/rplchk.h"
#include "comm/line/rplstopl.h"
#include "comm/line/rpltsock.h"
#include "core/base/lpdiag.h"
#include "core/base/stopreq.h"

namespace {

constexpr const char *kWord = "zynCom";
constexpr int kRoundMs = 1000;
// Must stay larger than a whole frame (XOT_HEADER + X25_DATA_BUF): xot_frame_ready reads on behind
// a partial frame, and with no room left recv would be asked for 0 octets and return 0, which
// reads as a close.
constexpr size_t kReadAhead = 64 * 1024;

// Header and packet are joined here so that a frame goes out in one send; with TCP_NODELAY on, a
// header written by itself could leave as a segment of its own.
uint8_t g_frame[XOT_HEADER + X25_DATA_BUF];

// The number of waits of kRoundMs that may pass without progress, so in effect seconds; a time-out
// of 0 or less gives 600, ten minutes.
int idle_rounds() {
  const int otimeout = rplt_otimeout();
  return otimeout > 0 ? otimeout : 600;
}

// A stop mark of the process: its interrupt (abort flag), unless the send
// now is the closing one that the flag lets through.
bool stop_mark() { return rplAborted() != 0 && rplClosingSend() == 0; }

// The transmitter's stop request between two rounds: 0 go on, 97 stop (an
// end request too when end_stops), else 99 with the poll's result traced.
int poll_stop(X25Ctx *ctx, const char *who, bool end_stops) {
  // The abort flag comes before the poll, so an aborting process leaves with 97 without asking
  // for, or noting, a stop request.
  if (stop_mark()) return XOT_RC_STOP;
  const int rc = CheckStopRequest(STOPREQ_TRANSMITTER, 0);  // one look: a frame must not wait
  if (rc == 0) return 0;
  LPDIAG(kWord, "i", 3, "%s: stop event occured", who);
  // Both kinds of stop are noted, also the plain one when end_stops is false; that one then runs
  // on to the trace and comes back as 99.
  if (rc == STOPREQ_RC_STOP_NOW || rc == STOPREQ_RC_STOP) rplNoteStopRequest();
  if (rc == STOPREQ_RC_STOP_NOW || (end_stops && rc == STOPREQ_RC_STOP)) return XOT_RC_STOP;
  x25_trace(ctx, 2, "CheckStopRequest, rc=%d", rc);
  return XOT_RC_FAILED;
}

// Waits up to ms for events on fd: 1 ready, 0 nothing, -1 failed (errno),
// -2 interrupted.
int wait_fd(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, ms);
  if (n < 0) return errno == EINTR ? -2 : -1;
  // An error or a hang-up on fd gives 1 as well; the recv, send or SO_ERROR that follows tells
  // what happened.
  return n > 0 ? 1 : 0;
}

int set_nonblocking(int fd) {
  // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

void send_at_once(int fd) {
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Owns the getaddrinfo list and frees it at the end of the scope, whichever return is taken.
// Copying is deleted because two owners would free the same list twice.
struct Resolved {
  addrinfo *list = nullptr;
  Resolved() = default;
  Resolved(const Resolved &) = delete;
  Resolved &operator=(const Resolved &) = delete;
  ~Resolved() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

// Resolves host (empty with passive: any address) and port; 0 or the
// getaddrinfo result.
int resolve(const char *host, uint16_t port, int family, bool passive, Resolved *out) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  const std::string service = std::to_string(port);
  // Starting with EAI_AGAIN lets the first lookup run. A temporary resolver failure is tried again
  // at once, up to 9 lookups in all; another result ends the loop.
  int rc = EAI_AGAIN;
  for (int i = 0; i < 9 && rc == EAI_AGAIN; ++i)
    rc = ::getaddrinfo(host[0] != '\0' ? host : nullptr, service.c_str(), &hints, &out->list);
  return rc;
}

void drop_read_ahead(X25Ctx *ctx) { ctx->rx_taken = ctx->rx_have = 0; }

// Closes only a socket that the context has marked as open. Both flags go with it: with
// XOT_SOCK_NONBLOCK left set, xot2tcp_do_send would not switch the next socket. The read-ahead is
// dropped so that octets of this stream are not taken for the start of the next one.
void close_context_socket(X25Ctx *ctx) {
  if (ctx->sock_flags & XOT_SOCK_OPEN) xot2tcp_do_close(ctx->sock);
  ctx->sock_flags &= ~(XOT_SOCK_OPEN | XOT_SOCK_NONBLOCK);
  ctx->sock = -1;
  drop_read_ahead(ctx);
}

// Takes up to n octets that an earlier read brought in; the number taken.
int take_read_ahead(X25Ctx *ctx, uint8_t *out, int n) {
  // With rx_taken 10, rx_have 50 and n 100, 40 octets are copied and the caller has to read for
  // the other 60.
  const size_t have = ctx->rx_have - ctx->rx_taken;
  const size_t take = have < static_cast<size_t>(n) ? have : static_cast<size_t>(n);
  if (take == 0) return 0;
  std::memcpy(out, ctx->rx_stream.data() + ctx->rx_taken, take);
  ctx->rx_taken += take;
  if (ctx->rx_taken == ctx->rx_have) drop_read_ahead(ctx);
  return static_cast<int>(take);
}

// Reads what has arrived, without waiting, behind what is kept (which
// moves to the front): the octets read, 0 for a close, -1 with errno
// (EAGAIN: nothing there).
ssize_t read_ahead(X25Ctx *ctx) {
  if (ctx->rx_stream.size() < kReadAhead) ctx->rx_stream.resize(kReadAhead);
  const size_t kept = ctx->rx_have - ctx->rx_taken;
  // The two areas can overlap, hence memmove: with rx_taken 10 and rx_have 50, octets 10 to 49
  // move to 0 to 39 and new ones go in from 40.
  if (kept > 0 && ctx->rx_taken > 0) std::memmove(ctx->rx_stream.data(), ctx->rx_stream.data() + ctx->rx_taken, kept);
  ctx->rx_taken = 0;
  ctx->rx_have = kept;
  ssize_t r;
  do {
    // MSG_DONTWAIT is needed because an accepted socket is still in blocking mode until the first
    // xot2tcp_do_send switches it.
    r = ::recv(ctx->sock, ctx->rx_stream.data() + kept, kReadAhead - kept, MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR && !stop_mark());
  // After a close or an error rx_have still counts the kept octets, so a partial frame is not lost
  // by a read that brought nothing.
  if (r > 0) ctx->rx_have += static_cast<size_t>(r);
  return r;
}

}  // namespace

extern "C" {

int xot2tcp_init_self(const char *local, uint16_t port, sockaddr_storage *out, socklen_t *len) {
  Resolved where;
  // No address: any address, of both families where the host has IPv6.
  const bool any = local[0] == '\0';
  // IPv6 is asked for first because one such socket can serve both families once
  // xot2tcp_create_socket has turned IPV6_V6ONLY off; without an IPv6 result the lookup is
  // repeated for IPv4.
  int rc = resolve(local, port, any ? AF_INET6 : AF_UNSPEC, true, &where);
  if (rc != 0 && any) rc = resolve(local, port, AF_INET, true, &where);
  if (rc != 0) {
    x25_trace(nullptr, 2, "xot2tcp_init_self:  gethostbyname failed retval=%d errno=%d", rc, errno);
    return XOT_RC_GETHOSTBYNAME;
  }
  // Only the first address of the list is used; sockaddr_storage has room for either family.
  std::memcpy(out, where.list->ai_addr, where.list->ai_addrlen);
  *len = where.list->ai_addrlen;
  return 0;
}

int xot2tcp_create_socket(int *sock, const char *local, uint16_t port, int *sock_error) {
  const char *who = "xot2tcp_create_socket";
  x25_trace(nullptr, 7, "xot2tcp_create_socket () entered.");
  sockaddr_storage self{};
  socklen_t len = 0;
  int rc = xot2tcp_init_self(local, port, &self, &len);
  if (rc != 0) return rc;
  x25_trace(nullptr, 7, "%s (): xot: calling socket ().", who);
  int fd = ::socket(self.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Only the wildcard falls back to IPv4. An IPv6 address that the caller named has no IPv4
  // counterpart, so its failure is returned.
  if (fd < 0 && self.ss_family == AF_INET6 && local[0] == '\0') {
    // A host without IPv6: any IPv4 address.
    auto *v4 = reinterpret_cast<sockaddr_in *>(&self);
    self = sockaddr_storage{};
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    len = sizeof(sockaddr_in);
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  if (fd < 0) {
    *sock_error = errno;
    x25_trace(nullptr, 2, "%s (): socket () failed: 0x%x (%s).", who, errno, std::strerror(errno));
    return XOT_RC_SOCKET;
  }
  x25_trace(nullptr, 7, "%s (): socket () succeeded. (socket=%d)", who, fd);
  const int on = 1;
  // Set before bind, which could otherwise refuse the port while an earlier connection on it is
  // still in TIME_WAIT.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    *sock_error = errno;
    x25_trace(nullptr, 2, "%s, setsockopt: failed (0x%x) (%s).", who, errno, std::strerror(errno));
    ::close(fd);
    return XOT_RC_SOCKOPT;
  }
  if (self.ss_family == AF_INET6) {
    // With the option off, an IPv6 wildcard socket takes IPv4 callers too, as mapped addresses. It
    // has to be set before bind; a refusal is ignored and leaves the system's default.
    const int off = 0;
    (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  send_at_once(fd);
  x25_trace(nullptr, 7, "xot2tcp_create_socket (): perform binding.");
  if (::bind(fd, reinterpret_cast<const sockaddr *>(&self), len) != 0) {
    *sock_error = errno;
    x25_trace(nullptr, 2, "%s: bind returning RPLT_RC_BIND_ERR, errno=%d (%s).", who, errno, std::strerror(errno));
    ::close(fd);
    return XOT_RC_BIND;
  }
  x25_trace(nullptr, 7, "%s: returning RC_OK.", who);
  *sock = fd;
  return 0;
}

int xot2tcp_do_accept(int lsock, int *sock) {
  X25Ctx *ctx = nullptr;
  for (;;) {
    const int n = wait_fd(lsock, POLLIN, kRoundMs);
    if (n == -1) {
      x25_trace(ctx, 2, "xot2tcp_do_accept: select failed errno %d (%s) ", errno, std::strerror(errno));
      return XOT_RC_RECEIVE;
    }
    // An interrupted wait counts as the end of a round, so a signal that raised the abort flag is
    // acted on now and not a second later.
    if (n == 0 || n == -2) {
      const int rc = poll_stop(ctx, "xot2tcp_do_accept", true);
      if (rc != 0) return rc;
      continue;
    }
    for (;;) {
      // The new descriptor does not inherit close-on-exec from lsock, so it is asked for again.
      const int fd = ::accept4(lsock, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        *sock = fd;
        return 0;
      }
      if (errno == EINTR && !stop_mark()) continue;
      if (errno == EAGAIN || errno == ECONNABORTED) break;  // gone again: the next round
      if (!stop_mark()) LPDIAG(kWord, "x", 3, "accept");
      // A stop mark outranks the errno of accept: an abort is reported as 97 and not as an accept
      // failure.
      return stop_mark() ? XOT_RC_STOP : XOT_RC_ACCEPT;
    }
  }
}

int xot2tcp_do_listen(int lsock, int *sock, uint16_t port) {
  LPDIAG(kWord, "x", 7, "pid %d do_listen (): entered.", static_cast<int>(::getpid()));
  if (::listen(lsock, 1) != 0) {
    x25_trace(nullptr, 2, "do_listen (): listen () failed: %d/%ld (%s).", -1, static_cast<long>(errno),
              std::strerror(errno));
    return XOT_RC_LISTEN;
  }
  // Told once calls can come: a caller who reads it is not refused.
  char text[8];
  // The largest port, 65535, needs 6 characters with its terminator, so text cannot be cut.
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(port));
  xot_message(0, "XOT_READY", text);
  LPDIAG(kWord, "x", 7, "do_listen (): calling do_accept ().");
  int rc = xot2tcp_do_accept(lsock, sock);
  if (rc != 0 && rc != XOT_RC_STOP) {
    x25_trace(nullptr, 2, "do_listen (): do_accept () failed: %ld (%s).", static_cast<long>(rc), xot_rc_text(rc));
    if (rc == XOT_RC_ACCEPT && stop_mark()) rc = XOT_RC_STOP;
  }
  if (rc == 0) LPDIAG(kWord, "x", 7, "do_listen (): returning %ld (%s).", 0L, xot_rc_text(0));
  return rc;
}

}  // extern "C"

namespace {

// One connect attempt to a within the rounds left; 0 connected (*fd), 1
// failed (try the next address), 97, 99.
int connect_attempt(X25Ctx *ctx, const addrinfo *a, int *rounds, int *fd_out) {
  const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ctx->sock_error = errno;
    x25_trace(ctx, 2, "xot_connect; xot2tcp_create_socket() failed with %d (%s).", XOT_RC_SOCKET,
              xot_rc_text(XOT_RC_SOCKET));
    return XOT_RC_SOCKET;
  }
  xot_line_log(XOT_TRC_CONNECT, "xot_connect create socket %d.", fd);
  const int on = 1;
  bool ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
  if (!ok) x25_trace(ctx, 2, "setsockopt() failed (%d)", errno);
  send_at_once(fd);
  if (ok && ctx->local[0] != '\0') {
    Resolved own;
    // Port 0 leaves the choice of the local port to the system. The lookup is held to the family
    // of the target address, since the socket cannot bind one of the other family.
    if (resolve(ctx->local, 0, a->ai_family, true, &own) != 0) {
      x25_trace(ctx, 2, "gethostbyname failed for %s errno %d", ctx->local, errno);
      ::close(fd);
      return XOT_RC_HOST;
    }
    ok = ::bind(fd, own.list->ai_addr, own.list->ai_addrlen) == 0;
  }
  if (!ok) x25_trace(ctx, 2, "bind() failed (%d)", errno);
  // Has to come before connect, which then returns EINPROGRESS instead of blocking, so that the
  // wait can run in rounds with the stop check.
  if (ok && set_nonblocking(fd) != 0) ok = false;
  int err = 0;
  if (ok && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
    err = errno;
    // After EINTR the connection is still being set up in the background, just as after
    // EINPROGRESS, so both are waited for. ETIMEDOUT stands as the result until a round shows
    // another one.
    if (err == EINPROGRESS || err == EINTR) {
      err = ETIMEDOUT;
      while (*rounds > 0) {
        const int n = wait_fd(fd, POLLOUT, kRoundMs);
        if (n == 1) {
          socklen_t len = sizeof err;
          // Writable only means that the attempt is over; SO_ERROR tells how, with 0 for
          // connected.
          if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
          break;
        }
        if (n == -1) {
          err = errno;
          break;
        }
        // The count belongs to the caller, so all addresses share one allowance: of 60 rounds, 45
        // spent on the first address leave 15 for the next. An interrupted wait costs a round too.
        --*rounds;
        const int rc = poll_stop(ctx, "xot2tcp_do_connect", true);
        if (rc != 0) {
          ::close(fd);
          return rc;
        }
      }
    }
  }
  if (!ok || err != 0) {
    ctx->sock_error = ok ? err : errno;
    ::close(fd);
    return 1;
  }
  *fd_out = fd;
  return 0;
}

}  // namespace

extern "C" {

int xot2tcp_do_connect(X25Ctx *ctx, int *sock) {
  Resolved router;
  if (resolve(ctx->router, ctx->rport, AF_UNSPEC, false, &router) != 0) {
    LPDIAG(kWord, "x", 2, "gethostbyname failed for %s errno %d", ctx->router, errno);
    return XOT_RC_HOST;
  }
  int rounds = ctx->connect_timeout > 0 ? ctx->connect_timeout : 60;
  for (const addrinfo *a = router.list; a != nullptr; a = a->ai_next) {
    const int rc = connect_attempt(ctx, a, &rounds, sock);
    if (rc == 0) {
      LPDIAG(kWord, "x", 7, "Succesfully connected");
      return 0;
    }
    // Only 1 moves on to the next address; a stop or another code ends the call. An address that
    // refuses at once costs no round, so the next one still has the full remainder.
    if (rc != 1) return rc;
    if (rounds <= 0) break;
  }
  x25_trace(ctx, 2, "connect failed for <%s,%d> <rc=%d", ctx->router, ctx->rport, ctx->sock_error);
  return XOT_RC_CONNECT;
}

// Takes -1 and closes nothing then. It knows only the number: a context that holds the socket
// keeps its flags and read-ahead, which close_context_socket clears.
int xot2tcp_do_close(int sock) {
  LPDIAG(kWord, "x", 7, "do_close entered");
  if (sock >= 0) (void)::close(sock);
  return 0;
}

uint32_t xot2tcp_parse_ipv4(const char *text) {
  if (text == nullptr) return 0;
  uint32_t out = 0;
  const char *p = text;
  for (int part = 0; part < 4; ++part) {
    // The terminator is no dot, so a text that ends early returns here before anything behind it
    // is read.
    if (part > 0 && *p++ != '.') return 0;
    if (*p < '0' || *p > '9') return 0;
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      // Checked after each digit, so value cannot overflow: 256 is refused at its third digit,
      // 0001 at its fourth.
      if (++digits > 3 || value > 255) return 0;
    }
    // The earlier parts move up by 8 bits each time: 1, 2, 3 and 4 give 0x01, 0x0102, 0x010203 and
    // 0x01020304.
    out = (out << 8) | value;
  }
  return *p == '\0' ? out : 0;
}

int xot_send(X25Ctx *ctx, const uint8_t *packet, int length) {
  // Traced before the send, so a packet whose send fails is in the trace as well.
  x25_trace_packet(packet, length, 1);
  const int rc = ctx->io.send(ctx->io.user, packet, length);
  if (rc != 0) x25_trace(ctx, 2, "xot_send; xot2tcp_do_receive(XOT_HEAD) failed with %d (%s).", rc, xot_rc_text(rc));
  return rc;
}

int xot_frame_send(void *user, const uint8_t *packet, int length) {
  auto *ctx = static_cast<X25Ctx *>(user);
  if (packet == nullptr || length < 0 || length > X25_DATA_BUF) return XOT_RC_PARAM;
  if (ctx->sock < 0) return XOT_RC_SEND;
  // While frames are held, 0 only means that the frame was queued; a failure of the socket shows
  // in the result of xot_send_held_frames.
  if (ctx->tx_holding != 0) {
    const uint8_t head[XOT_HEADER] = {0, XOT_VERSION, static_cast<uint8_t>(length >> 8),
                                      static_cast<uint8_t>(length & 0xFF)};
    ctx->tx_held.insert(ctx->tx_held.end(), head, head + XOT_HEADER);
    ctx->tx_held.insert(ctx->tx_held.end(), packet, packet + length);
    return 0;
  }
  g_frame[0] = 0;
  g_frame[1] = XOT_VERSION;
  // The high octet goes first: a packet of 300 octets (0x012C) is announced as 01 2C.
  g_frame[2] = static_cast<uint8_t>(length >> 8);
  g_frame[3] = static_cast<uint8_t>(length & 0xFF);
  std::memcpy(g_frame + XOT_HEADER, packet, static_cast<size_t>(length));
  return xot2tcp_do_send(ctx, g_frame, XOT_HEADER + length);
}

void xot_hold_frames(X25Ctx *ctx) { ctx->tx_holding = 1; }

int xot_send_held_frames(X25Ctx *ctx) {
  ctx->tx_holding = 0;
  if (ctx->tx_held.empty()) return 0;
  const int n = static_cast<int>(ctx->tx_held.size());
  const int rc = ctx->sock < 0 ? XOT_RC_SEND : xot2tcp_do_send(ctx, ctx->tx_held.data(), n);
  // Cleared after a failed write too: part of the frames may already be out, and sending them
  // again would put the stream out of step.
  ctx->tx_held.clear();
  return rc;
}

int xot2tcp_do_receive(X25Ctx *ctx, uint8_t *buffer, int n) {
  if (ctx->sock < 0) return XOT_RC_RECEIVE;
  // The allowance holds for the whole call and goes down by one for each empty round; octets that
  // arrive in between do not set it back.
  int idle = idle_rounds();
  int got = take_read_ahead(ctx, buffer, n);
  while (got < n) {
    const ssize_t r = read_ahead(ctx);
    if (r > 0) {
      LPDIAG(kWord, "i", 6, "%s, %d bytes received", "xot2tcp_do_receive", static_cast<int>(r));
      // A read can bring in more than was asked for, such as the next frames. Only the missing
      // octets are taken and the rest waits in rx_stream for a later call.
      got += take_read_ahead(ctx, buffer + got, n - got);
    } else if (r == 0) {
      x25_trace(ctx, 2, "Receive failed with %d,expected %d bytes,errno=%ld (%s)", 0, n - got, 0L, "closed");
      return XOT_RC_RECEIVE;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      x25_trace(ctx, 2, "Receive failed with %d,expected %d bytes,errno=%d (%s)", errno, n - got, errno,
                std::strerror(errno));
      return XOT_RC_RECEIVE;
    } else if (errno != EINTR) {
      // Nothing there: wait in rounds.
      const int ready = wait_fd(ctx->sock, POLLIN, kRoundMs);
      if (ready == -1) {
        x25_trace(ctx, 2, "xot2tcp_do_receive: select failed errno %ld (%s)", static_cast<long>(errno),
                  std::strerror(errno));
        return XOT_RC_RECEIVE;
      }
      if (ready == 0) {
        if (--idle <= 0) {
          x25_trace(ctx, 2, "xot2tcp_do_receive: timeout");
          return XOT_RC_TIMEOUT;
        }
        // The timer is driven only in empty rounds. An expiry ends the wait only if the context is
        // then in X25_STATE_0; otherwise the wait goes on.
        if (x25_check_timer(ctx)) {
          x25_trace(ctx, 7, "%s: x25_check_timer() results timer is expired ", "xot2tcp_do_receive");
          if (ctx->state == X25_STATE_0) return XOT_RC_TIMEOUT;
        }
        const int rc = poll_stop(ctx, "xot2tcp_do_receive", false);
        if (rc != 0) return rc;
      }
    }
    // read_ahead returns EINTR only with a stop mark up, and that case ends here. A read that has
    // just been completed gives 97 as well when the process is aborting.
    if (stop_mark()) return XOT_RC_STOP;
  }
  LPDIAG(kWord, "x", 7, "Received %d bytes, rc=%ld", n, 0L);
  return 0;
}

int xot2tcp_do_send(X25Ctx *ctx, const uint8_t *data, int n) {
  // Asked before the first octet is written, so a stop found here leaves no partial frame on the
  // stream.
  int rc = poll_stop(ctx, "xot2tcp_do_send", false);
  if (rc != 0) return rc;
  // On a blocking socket send could hang for as long as the partner takes nothing, and neither the
  // idle count nor the stop check would get a turn.
  if ((ctx->sock_flags & XOT_SOCK_NONBLOCK) == 0) {  // once a socket
    if (set_nonblocking(ctx->sock) != 0) {
      x25_trace(ctx, 2, "ioctl retval=%d TCPIPERR=%d", -1, errno);
      return XOT_RC_SOCKOPT;
    }
    ctx->sock_flags |= XOT_SOCK_NONBLOCK;
  }
  int idle = idle_rounds();
  int sent = 0;
  while (sent < n) {
    // May take only a part; the loop then offers the rest. MSG_NOSIGNAL turns the SIGPIPE of a
    // closed connection into EPIPE, which ends the call as a failed send.
    const ssize_t r = ::send(ctx->sock, data + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<int>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      x25_trace(ctx, 2, "send retval=%d TCPIPERR=%d", static_cast<int>(r), errno);
      x25_trace(ctx, 2, "send (3) retval=%d TCPIPERR=%d", static_cast<int>(r), errno);
      return XOT_RC_SEND;
    }
    const int ready = wait_fd(ctx->sock, POLLOUT, kRoundMs);
    if (ready == -1) {
      x25_trace(ctx, 2, "select retval=%d TCPIPERR=%d", ready, errno);
      return XOT_RC_SEND;
    }
    if (ready == 0) {
      if (--idle <= 0) {
        x25_trace(ctx, 2, "timout in send");
        return XOT_RC_SEND;
      }
      rc = poll_stop(ctx, "xot2tcp_do_send", false);
      if (rc != 0) return rc;
    }
  }
  if (stop_mark()) return XOT_RC_STOP;
  LPDIAG(kWord, "x", 7, "Sent %d bytes successfully, data =", n);
  return 0;
}

int xot_frame_ready(X25Ctx *ctx, uint8_t *type) {
  if (ctx->sock < 0) return 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const size_t kept = ctx->rx_have - ctx->rx_taken;
    // Taken anew in each pass, as read_ahead moves the kept octets and may enlarge the buffer.
    const uint8_t *f = ctx->rx_stream.data() + ctx->rx_taken;
    if (kept >= XOT_HEADER) {
      // Octets 01 2C give 300, so 304 must be there before the frame counts as whole. A packet of
      // fewer than 3 octets has no type to report.
      const size_t n = static_cast<size_t>(f[2] << 8 | f[3]);
      if (f[0] != 0 || f[1] != XOT_VERSION || n < 3 || n > X25_DATA_BUF) return 0;  // for the reader to refuse
      if (kept >= XOT_HEADER + n) {
        *type = f[XOT_HEADER + 2];
        return 1;
      }
    }
    // The first pass looks at what is kept, the second at that plus one read. A close gives just 0
    // here; the next receive meets it again.
    if (attempt == 0 && read_ahead(ctx) <= 0) return 0;
  }
  return 0;
}

int xot2tcp_do_peek_rcv_socket(X25Ctx *ctx, int microseconds) {
  if (ctx->sock < 0) return 0;
  // Octets already read are no longer in the kernel, so poll alone could report nothing while a
  // packet waits here. The result 1 does not promise a whole frame.
  if (ctx->rx_taken < ctx->rx_have) return 1;  // read already
  // Rounded down to milliseconds: 1500 waits 1 ms, and a value below 1000 only looks.
  const int n = wait_fd(ctx->sock, POLLIN, microseconds / 1000);
  xot_line_log(XOT_TRC_RECEIVE, "xot2tcp_do_peek_rcv_socket:  return");
  return n == 1 ? 1 : 0;
}

int xot_receive(X25Ctx *ctx, uint8_t *buffer, int capacity, int *length) {
  *length = 0;
  uint8_t head[XOT_HEADER];
  int rc = xot2tcp_do_receive(ctx, head, XOT_HEADER);
  if (rc != 0) {
    x25_trace(ctx, 2, "xot_receive; xot2tcp_do_receive(XOT_HEAD) failed with %d (%s).", rc, xot_rc_text(rc));
    return rc;
  }
  if (head[0] != 0 || head[1] != XOT_VERSION) {
    x25_trace(ctx, 2, "xot_receive; wrong xot version received.");
    return XOT_RC_VERSION;
  }
  const int n = head[2] << 8 | head[3];
  if (n > capacity) {
    // The packet is not read: the stream is out of step, so the connection goes.
    x25_trace(ctx, 2, "xot_receive; xot2tcp_do_receive(XOT_HEAD) failed with %d (%s).", XOT_RC_RECEIVE,
              xot_rc_text(XOT_RC_RECEIVE));
    x25_trace(ctx, 2, "xot_receive; frame of %d octets refused, the buffer holds %d.", n, capacity);
    close_context_socket(ctx);
    return XOT_RC_RECEIVE;
  }
  // *length stays 0 until the whole packet is in, though a failed read may have filled part of
  // buffer.
  rc = xot2tcp_do_receive(ctx, buffer, n);
  if (rc != 0) {
    x25_trace(ctx, 2, "xot_receive; xot2tcp_do_receive(X25_PKT) failed with %d (%s).", rc, xot_rc_text(rc));
    return rc;
  }
  *length = n;
  x25_trace_packet(buffer, n, 0);
  return 0;
}

int xot_listen(X25Ctx *ctx, long event) {
  int lsock = -1;
  int rc = xot2tcp_create_socket(&lsock, ctx->local, ctx->lport, &ctx->sock_error);
  if (rc != 0) {
    LPDIAG(kWord, "x", 2, "xot_listen; xot2tcp_create_socket() failed with %d (%s).", rc, xot_rc_text(rc));
    xot_line_log(XOT_TRC_ERROR, "xot_listen; xot2tcp_create_socket( failed with %d (%s)).", rc, xot_rc_text(rc));
    LPDIAG(kWord, "x", 2, "xot_listen; close socket (1), because rc=%d", rc);
    return rc;
  }
  LPDIAG(kWord, "x", 15, "xot_listen; use socket=%d", lsock);
  int sock = -1;
  rc = xot2tcp_do_listen(lsock, &sock, ctx->lport);
  xot2tcp_do_close(lsock);  // no second connection for this process
  if (rc != 0) {
    if (rc != XOT_RC_STOP)
      x25_trace(ctx, 2, "xot_listen; xot2tcp_do_listen() failed with %d (%s).socket=%d", rc, xot_rc_text(rc), lsock);
    LPDIAG(kWord, "x", 2, "xot_listen; close socket (2), because rc=%d", rc);
    return rc;
  }
  ctx->sock = sock;
  // Marks the socket as the context's to close. This comes before the event, so a failure to set
  // the event leaves the accepted connection in the context, still open.
  ctx->sock_flags |= XOT_SOCK_OPEN;
  if (event != 0) {
    x25_trace(ctx, 7, "XOT_rcv_attach (): got an event handle for 'stop listening' - terminate listening.");
    const int err = rplSetStopListenEvent(event);
    if (err != 0) {
      x25_trace(ctx, 2, "xot_listen (): SetEvent (hStopListenEvent) failed (0x%x).", err);
      return XOT_RC_STOP_LISTEN;
    }
    x25_trace(ctx, 7, "xot_listen (): SetEvent ('stop listening' event) returned 0x%x.", 1);
  }
  return 0;
}

int xot_connect(X25Ctx *ctx) {
  int sock = -1;
  const int rc = xot2tcp_do_connect(ctx, &sock);
  if (rc != 0) {
    x25_trace(ctx, 2, "xot_connect; xot2tcp_do_connect() failed with %d (%s).", rc, xot_rc_text(rc));
    return rc;
  }
  ctx->sock = sock;
  // XOT_SOCK_NONBLOCK stays unset although connect_attempt has switched the socket already; the
  // first send switches it once more, which changes nothing.
  ctx->sock_flags |= XOT_SOCK_OPEN;
  return 0;
}

}  // extern "C"
