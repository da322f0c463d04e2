// The panel client: one connection to the log gateway per process.
//
// rpaops checks the port and host texts before any socket exists, resolves
// the host, connects without blocking in 1-ms steps, and sends the hello
// record that makes the gateway treat the connection as a panel client.
// rpardq hands out one record per call: a whole frame already held in the
// assembler is decoded at once; otherwise the call waits for the connection
// in one-second polls, receives at most one frame's worth of bytes and lets
// the assembler cut them (panel/panelrec.cpp).  A malformed head drops the
// bytes up to the next '~', so the stream comes back into step by itself.
//
// Invariants:
//   1. The descriptor is never closed while a read waits on it: rpacls from
//      another thread only shuts the connection down (which wakes the poll)
//      and marks it closing; the last call to leave closes it.
//   2. The state is changed only under g.m; the wait and the receive run
//      outside it.
//   3. A refused connect is not an error of its own: the socket is never
//      writable, so the wait runs out its steps and gives 6180000.
#include "panel/zynap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "panel/panelrec.h"
#include "platform/socket/sockutil.h"
#include "util/kox_dattim.h"

namespace {

using zyn::panel::FrameAssembler;

constexpr int kDefaultSteps = 5000;
constexpr std::size_t kPortTextMax = 5;
constexpr std::size_t kHostTextMax = 254;
constexpr int kReadPollMs = 1000;

struct Buffers {
  unsigned char recv[PANEL_FRAME_SIZE];
  FrameAssembler frames;
};

struct Client {
  std::mutex m;
  int sock = -1;
  int extra = 0;
  std::unique_ptr<Buffers> bufs;
  int readers = 0;       // rpardq calls between their wait and their end
  bool closing = false;  // shut down by rpacls while a read was inside
};

Client g;

// REQUIRES: g.m held, no reader inside.
void release_locked() {
  g.bufs.reset();
  if (g.sock >= 0) (void)::close(g.sock);  // nothing to recover from a failed close
  g.sock = -1;
  g.extra = 0;
  g.closing = false;
}

void close_fd(int& fd) {
  if (fd >= 0) (void)::close(fd);  // a socket that failed to connect: nothing to keep
  fd = -1;
}

// The port of the text: 0 and the port, or RPA_ERR_PORT.  Only decimal
// digits are a port; a value the socket layer cannot hold is refused rather
// than cut to another port.
int parse_port(const char* text, uint16_t* port) {
  if (text == nullptr) {
    *port = PANEL_DEFAULT_PORT;
    return 0;
  }
  const std::size_t n = std::strlen(text);
  if (n == 0 || n > kPortTextMax) return RPA_ERR_PORT;
  long v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return RPA_ERR_PORT;
    v = v * 10 + (text[i] - '0');
  }
  if (v == 0 || v > 65535) return RPA_ERR_PORT;
  *port = static_cast<uint16_t>(v);
  return 0;
}

// The address of the host text (null: this computer's own name).
int resolve_host(const char* host, struct in_addr* addr) {
  if (host != nullptr) {
    if (::inet_pton(AF_INET, host, addr) == 1) return 0;
    const int err = sock_resolve_ipv4(host, addr);
    return err == 0 ? 0 : RPA_ERR_HOST + err;
  }
  char own[256] = "";
  if (::gethostname(own, sizeof own - 1) == 0 && own[0] != '\0') {
    const int err = sock_resolve_ipv4(own, addr);
    return err == 0 ? 0 : RPA_ERR_HOST + err;
  }
  const int err = sock_resolve_ipv4("localhost", addr);
  return err == 0 ? 0 : RPA_ERR_LOCALHOST + err;
}

// Waits up to steps 1-ms tests for the connect's completion.
int wait_connected(int sock, int steps) {
  for (int step = 0; step < steps;) {
    struct pollfd p {sock, POLLOUT, 0};
    const int r = ::poll(&p, 1, 1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return RPA_ERR_CONNECT_WAIT + sock_last_error();
    }
    ++step;
    if (r == 0) continue;
    int soerr = 0;
    socklen_t len = sizeof soerr;
    if ((p.revents & (POLLERR | POLLHUP)) == 0 && (p.revents & POLLOUT) != 0 &&
        ::getsockopt(sock, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0)
      return 0;
    (void)::poll(nullptr, 0, 1);  // a failed connect never becomes writable: the step still takes its 1 ms
  }
  return RPA_ERR_CONNECT_TIME;
}

// REQUIRES: g.m held.
int open_locked(uint16_t steps, const char* host, const char* port_text, int extra) {
  uint16_t port = 0;
  int rc = parse_port(port_text, &port);
  if (rc != 0) return rc;
  if (host != nullptr && std::strlen(host) > kHostTextMax) return RPA_ERR_HOST_LONG;
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  rc = resolve_host(host, &addr.sin_addr);
  if (rc != 0) return rc;

  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return RPA_ERR_SOCKET + sock_last_error();
  const int flags = ::fcntl(sock, F_GETFL);
  if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
    rc = RPA_ERR_NONBLOCK + sock_last_error();
    close_fd(sock);
    return rc;
  }
  if (::connect(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = sock_last_error();
    if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS && err != WSAEINTR) {
      close_fd(sock);
      return RPA_ERR_CONNECT + err;
    }
  }
  rc = wait_connected(sock, steps == 0 ? kDefaultSteps : steps);
  if (rc != 0) {
    close_fd(sock);
    return rc;
  }
  g.sock = sock;
  g.extra = extra;
  try {
    g.bufs = std::make_unique<Buffers>();
  } catch (const std::bad_alloc&) {
    return RPA_ERR_NOMEM;
  }
  const auto hello = zyn::panel::panel_hello(static_cast<std::uint32_t>(kox_time(nullptr)));
  int err = 0;
  const long sent = sock_send_all(g.sock, hello.data(), PANEL_HELLO_SIZE, 0, &err);
  if (sent < 0) {
    release_locked();
    return RPA_ERR_HELLO + err;
  }
  return sent < PANEL_HELLO_SIZE ? RPA_ERR_HELLO : 0;
}

// Ends a read that left the lock: the last one out closes a connection
// that rpacls shut down meanwhile.
int leave_read(int rc) {
  std::lock_guard<std::mutex> lk(g.m);
  --g.readers;
  if (g.closing) {
    if (g.readers == 0) release_locked();
    return RPA_ERR_NOT_CONNECTED;
  }
  return rc;
}

}  // namespace

extern "C" {

int rpaops(uint16_t steps, const char* host, const char* port, int extra_socket) {
  std::lock_guard<std::mutex> lk(g.m);
  if (g.sock >= 0 && g.readers == 0) {
    (void)::shutdown(g.sock, SHUT_RDWR);  // the old connection goes in any case
    release_locked();
  }
  if (g.sock >= 0) return RPA_ERR_NOT_CONNECTED;  // a read of the old connection is still inside
  return open_locked(steps, host, port, extra_socket);
}

int rpardq(ActiveLine* line) {
  int sock = -1, extra = 0;
  {
    std::lock_guard<std::mutex> lk(g.m);
    if (!g.bufs || g.closing || g.sock < 0) return RPA_ERR_NOT_CONNECTED;
    if (g.bufs->frames.whole()) return g.bufs->frames.next(line);
    sock = g.sock;
    extra = g.extra;
    ++g.readers;
  }
  for (;;) {
    struct pollfd p[2] = {{sock, POLLIN, 0}, {extra, POLLIN, 0}};
    const int r = ::poll(p, extra > 0 ? 2 : 1, kReadPollMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      return leave_read(RPA_ERR_POLL + sock_last_error());
    }
    {
      std::lock_guard<std::mutex> lk(g.m);
      if (g.closing) break;
    }
    if (r == 0) continue;
    if (p[0].revents == 0) {
      extra = 0;  // the extra socket woke the wait once; its data is not ours to read
      continue;
    }
    std::size_t room = 0;
    unsigned char* into = nullptr;
    {
      std::lock_guard<std::mutex> lk(g.m);
      room = g.bufs->frames.room();
      into = g.bufs->recv;
    }
    const ssize_t n = ::recv(sock, into, room, MSG_DONTWAIT);
    if (n < 0) {
      const int err = sock_last_error();
      if (err == WSAEWOULDBLOCK || err == WSAEINTR) continue;
      return leave_read(RPA_ERR_RECV + err);
    }
    if (n == 0) return leave_read(RPA_ERR_CLOSED);
    std::lock_guard<std::mutex> lk(g.m);
    --g.readers;
    if (g.closing) {
      if (g.readers == 0) release_locked();
      return RPA_ERR_NOT_CONNECTED;
    }
    g.bufs->frames.append(into, static_cast<std::size_t>(n));
    return g.bufs->frames.next(line);
  }
  return leave_read(RPA_ERR_NOT_CONNECTED);
}

int rpacls(void) {
  std::lock_guard<std::mutex> lk(g.m);
  if (g.sock < 0 || g.closing) return 0;
  int rc = 0;
  if (::shutdown(g.sock, SHUT_RDWR) != 0) {
    const int err = sock_last_error();
    // A connection the peer already ended has nothing left to shut down.
    if (err != WSAENOTCONN) rc = RPA_ERR_SHUTDOWN + err;
  }
  if (g.readers > 0)
    g.closing = true;  // the read inside wakes on the shutdown and closes
  else
    release_locked();
  return rc;
}

}  // extern "C"
