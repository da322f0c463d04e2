// TCP/IP socket utilities of the line driver.
//
// Design: every blocking step is a poll of at most one second; between
// steps the transmitter's stop and end events are checked (CheckStopRequest)
// and a budget of OTIMEOUT seconds is counted down, so that a stop reaches a
// waiting process within about a second and no wait is unbounded.  Names
// resolve with getaddrinfo, so IPv4 and IPv6 addresses (and host names that
// give either) work alike; a connect opens a socket of the partner's family
// for each attempt (a socket whose connect failed cannot be connected
// again), bound to the own address when one is given, with a port the
// kernel chooses.  Listening sockets of port 0 draw their port from 22000 to
// 23000 without repeats.  Sends loop until every byte is written.
//
// Invariants:
//  1. A function that fails closes every socket it opened; a socket it
//     returns is open and owned by the caller.
//  2. Socket errors are compared and reported as their Winsock numbers
//     (platform/socket), so texts and codes stay those of the system.
#include "comm/line/rpltsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>

#include "comm/line/rplchk.h"
#include "comm/line/rplt_int.h"
#include "core/base/lpdiag.h"
#include "core/base/prottrace.h"
#include "core/base/eventlog.h"
#include "core/base/stopreq.h"
#include "core/base/waiting.h"
#include "platform/socket/sockutil.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "rpltutl";
constexpr int kNameTries = 9;
constexpr int kPortTries = 20;
constexpr int kBindPauseMs = 500;

struct Settings {
  int16_t level = 0;
  int backlog = 1;
  int16_t otimeout = 600;
  int64_t deadline_ms = 0;  // login deadline of an accepted call, 0 none
};
Settings g;

struct ErrorName {
  int number;
  const char *name;
};
// The Winsock error numbers and their names.
constexpr ErrorName kErrorNames[] = {
    {0, "OK"},
    {10004, "WSAEINTR"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"},
    {10106, "WSAEPROVIDERFAILEDINIT"},
    {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"},
};

// "%d - %s" of a Winsock number.
std::string error_text(int wsa) { return std::to_string(wsa) + " - " + rplt_error_name(wsa); }

// A failed call: a protocol-trace item, the TCP dump and the diagnostic
// trace.
void report(const char *call, int rc, int wsa) {
  (void)rptraceFlow(TRACE_KEY_RESULT, (std::string("rpltutl err ") + call).c_str(), rc, wsa);
  zyn::rplt::tcp_dump("%s failed, rc = %d errno=%d - %s", call, rc, wsa, rplt_error_name(wsa));
  LPDIAG(kWord, "T", 3, "%s failed, rc = %d errno=%d - %s", call, rc, wsa, rplt_error_name(wsa));
}

void close_fd(int &fd) {
  if (fd >= 0) (void)::close(fd);
  fd = -1;
}

// Owns one socket descriptor until released.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { close_fd(fd_); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    close_fd(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

struct Address {
  sockaddr_storage sa{};
  socklen_t len = 0;
  int family() const { return sa.ss_family; }
  const sockaddr *ptr() const { return reinterpret_cast<const sockaddr *>(&sa); }
  std::string text() const { return zyn::rplt::address_text(ptr(), len); }
};

bool is_numeric(const char *text) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, text, buf) == 1 || inet_pton(AF_INET6, text, buf) == 1;
}

// Resolves text (a numeric address or a host name) with port; a temporary
// failure of the resolver is tried again, at most 9 times in all.  0, or the
// getaddrinfo result.
int resolve(const char *text, uint16_t port, Address *out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = is_numeric(text) ? AI_NUMERICHOST : 0;
  const std::string service = std::to_string(port);
  int rc = EAI_AGAIN;
  for (int i = 0; i < kNameTries && rc == EAI_AGAIN; ++i) {
    addrinfo *res = nullptr;
    rc = ::getaddrinfo(text, service.c_str(), &hints, &res);
    if (rc == 0) {
      std::memcpy(&out->sa, res->ai_addr, res->ai_addrlen);
      out->len = res->ai_addrlen;
      ::freeaddrinfo(res);
    }
  }
  return rc;
}

int set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  return 0;
}

// Every OFTP command goes out as one frame in one write, so nothing is
// gained by holding a small frame back until the previous one is
// acknowledged: that wait (with the partner's delayed acknowledgement) cost
// tens of milliseconds per credit window.  A failure only costs speed.
void send_at_once(int fd) {
  const int on = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    LPDIAG(kWord, "T", 3, "setsockopt TCP_NODELAY failed, errno=%d", errno);
}

// Polls fd for events up to ms milliseconds: 1 ready (or failed: the
// socket's error tells), 0 nothing, -1 error (Winsock number in *wsa).
int wait_fd(int fd, short events, int ms, int *wsa) {
  pollfd p{fd, events, 0};
  const int n = ::poll(&p, 1, ms);
  if (n < 0) {
    *wsa = sock_last_error();
    return -1;
  }
  return n > 0 ? 1 : 0;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The next wait step: a second, or less when the login deadline comes
// sooner; 0 once it has passed.
int step_ms() {
  if (g.deadline_ms == 0) return 1000;
  const int64_t left = g.deadline_ms - now_ms();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1000));
}

bool past_deadline() { return g.deadline_ms != 0 && now_ms() >= g.deadline_ms; }

// Waits up to a second (or to the login deadline) for fd to become readable
// (an interrupted wait goes on): 1 readable, 0 nothing, -1 a failed poll
// (traced for who).
int readable_within_second(int fd, const char *who, int *wsa) {
  for (;;) {
    const int n = wait_fd(fd, POLLIN, step_ms(), wsa);
    if (n >= 0 || *wsa != WSAEINTR) {
      if (n < 0) LPDIAG(kWord, "T", 3, "%s: select failed errno %d - %s", who, *wsa, rplt_error_name(*wsa));
      return n;
    }
  }
}

// The stop check between steps, waiting up to ms: 0 go on, 97 stop, 98
// end, else its code.  An interrupt of the process (its abort flag) counts
// as a stop, so longer waits are cut into steps of a second.
int stop_check(int ms) {
  int left = ms;
  do {
    if (zyn::rplt::aborted()) return STOPREQ_RC_STOP_NOW;
    const int step = std::min(left, 1000);
    const int rc = CheckStopRequest(STOPREQ_TRANSMITTER, step);
    if (rc == STOPREQ_RC_STOP_NOW || rc == STOPREQ_RC_STOP) rplNoteStopRequest();
    if (rc != 0) return rc;
    left -= step;
  } while (left > 0);
  return zyn::rplt::aborted() ? STOPREQ_RC_STOP_NOW : 0;
}

// Binds fd to addr; EINTR is tried again at once.  0 or the Winsock number.
int bind_once(int fd, const Address &addr) {
  for (;;) {
    if (::bind(fd, addr.ptr(), addr.len) == 0) return 0;
    const int wsa = sock_last_error();
    if (wsa != WSAEINTR) return wsa;
  }
}

uint16_t port_of(const Address &a) {
  if (a.family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 *>(&a.sa)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in *>(&a.sa)->sin_port);
}

void set_port(Address *a, uint16_t port) {
  if (a->family() == AF_INET6)
    reinterpret_cast<sockaddr_in6 *>(&a->sa)->sin6_port = htons(port);
  else
    reinterpret_cast<sockaddr_in *>(&a->sa)->sin_port = htons(port);
}

// Binds a listening socket to a port in use: tried again every 500 ms until
// OTIMEOUT; a stop ends the wait, an end lets it go on but fails the result.
int bind_listening(int fd, const Address &addr) {
  int waited_ms = 0;
  bool ended = false;
  for (;;) {
    const int wsa = bind_once(fd, addr);
    if (wsa == 0) return ended ? RPLT_RC_BIND : 0;
    if (wsa != WSAEADDRINUSE) {
      LPDIAG(kWord, "T", 5, "%s: bind returning RPLT_RC_BIND_ERR, errno=%d.", "create_socket", wsa);
      report("bind", -1, wsa);
      return RPLT_RC_BIND;
    }
    if (waited_ms >= g.otimeout * 1000) {
      LPDIAG(kWord, "T", 5, "%s: bind timeout, rc=%d - returning RPLT_RC_BIND_ERR.", "create_socket", wsa);
      return RPLT_RC_BIND;
    }
    const int rc = stop_check(kBindPauseMs);
    waited_ms += kBindPauseMs;
    if (rc == STOPREQ_RC_STOP_NOW) {
      LPDIAG(kWord, "T", 5, "1 rpltutl CheckStopRequest");
      LPDIAG(kWord, "T", 5, "CheckStopRequest returns %d", rc);
      LPDIAG(kWord, "T", 5, "bind returns %d %d", -1, wsa);
      return RPLT_RC_BIND;
    }
    if (rc == STOPREQ_RC_STOP) ended = true;
  }
}

// Binds a listening socket of port 0 to a port from 22000 to 23000, drawn
// without repeats.  0 with the port in *addr, or 2000210.
int bind_random(int fd, Address *addr) {
  std::array<uint16_t, RPLT_PORT_LAST - RPLT_PORT_FIRST + 1> ports{};
  std::iota(ports.begin(), ports.end(), static_cast<uint16_t>(RPLT_PORT_FIRST));
  std::mt19937 gen(static_cast<unsigned>(kox_time(nullptr)) ^ static_cast<unsigned>(::getpid()));
  std::shuffle(ports.begin(), ports.end(), gen);
  for (int i = 0; i < kPortTries; ++i) {
    set_port(addr, ports[i]);
    if (bind_once(fd, *addr) == 0) return 0;
  }
  zyn::rplt::line_log("no free port found in %d tries", kPortTries);
  LPDIAG(kWord, "T", 3, "no free port found");
  return RPLT_RC_NO_PORT;
}

// A new stream socket of family; 0 or 2000201.
int open_socket(int family, Fd *out) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || fd > INT16_MAX) {
    const int wsa = fd < 0 ? sock_last_error() : WSAEMFILE;
    if (fd >= 0) (void)::close(fd);
    if (g.level > 0) zyn::rplt::line_log("socket %d creation failed, rc = %d", fd, wsa);
    return RPLT_RC_SOCKET;
  }
  out->reset(fd);
  return 0;
}

// Waits seconds with the stop check: true when a stop or end came.
bool pause_stopped(int seconds) { return stop_check(seconds * 1000) != 0; }

struct Dial {
  const Address &partner;
  const Address *own;
  std::string shown;  // the partner's numeric address text
  int budget;
};

// One connect attempt on a new socket: 0 connected, 1 pending, 2 refused at
// once, else an error number (a catalogue message was written).
int start_attempt(Dial &d, Fd *fd) {
  if (open_socket(d.partner.family(), fd) != 0) return RPLT_RC_CONNECT;
  if (set_nonblocking(fd->get()) != 0) {
    report("ioctl", -1, sock_last_error());
    return RPLT_RC_CONNECT;
  }
  if (d.own) {
    Address own = *d.own;
    set_port(&own, 0);
    const int wsa = bind_once(fd->get(), own);
    if (wsa != 0) {
      report("bind", -1, wsa);
      return RPLT_RC_CONNECT;
    }
  }
  int rc = ::connect(fd->get(), d.partner.ptr(), d.partner.len);
  const int wsa = rc == 0 ? 0 : sock_last_error();
  (void)rptraceFlow(TRACE_KEY_RESULT, "connect W", rc, wsa);
  if (rc == 0) return 0;
  if (wsa == WSAECONNREFUSED) return 2;
  if (wsa == WSAEWOULDBLOCK || wsa == WSAEINPROGRESS || wsa == WSAEINTR) return 1;
  (void)rpxlog("LINE", "TCPIP_CONNECT", 2, d.shown.c_str(), error_text(wsa).c_str(), 0);
  return RPLT_RC_CONNECT;
}

enum class Next { kConnected, kRetry, kFail };

// Waits for a pending connect: connected, a further attempt, or a failure
// (*rc: 97 or an error number).
Next await_connect(Dial &d, int fd, int &attempts_left, int dialrtime, int ctimeout, int *rc) {
  int attempt_left = ctimeout;
  while (d.budget > 0) {
    int wsa = 0;
    const int n = wait_fd(fd, POLLOUT, 1000, &wsa);
    if (n < 0 && wsa != WSAEINTR) {
      zyn::rplt::tcp_dump("select exceptfds failed, rc = %d errno=%d - %s", n, wsa, rplt_error_name(wsa));
      (void)rpxlog("LINE", "TCPIP_CONNECT", 2, d.shown.c_str(), error_text(wsa).c_str(), 0);
      *rc = RPLT_RC_CONNECT_POLL;
      return Next::kFail;
    }
    if (n > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        const int e = sock_last_error();
        zyn::rplt::tcp_dump("getsockopt for SO_ERROR failed, errno=%d - %s", e, rplt_error_name(e));
        (void)rpxlog("LINE", "TCPIP_CONNECT", 2, d.shown.c_str(),
                     (std::to_string(e) + " - (getsockopt) " + rplt_error_name(e)).c_str(), 0);
        *rc = RPLT_RC_CONNECT_POLL;
        return Next::kFail;
      }
      if (err == 0) return Next::kConnected;
      const int serr = sock_wsa_error(err);
      if (serr == WSAECONNREFUSED && attempts_left > 0) {
        if (pause_stopped(dialrtime)) {
          LPDIAG(kWord, "T", 5, "3 rpltutl CheckStopRequest");
          *rc = RPLT_RC_STOP;
          return Next::kFail;
        }
        d.budget -= dialrtime;
        return Next::kRetry;
      }
      (void)rpxlog("LINE", "TCPIP_CONNECT", 2, d.shown.c_str(), error_text(serr).c_str(), 0);
      *rc = RPLT_RC_CONNECT;
      return Next::kFail;
    }
    if (n == 0) {
      --d.budget;
      if (--attempt_left < 1) {
        zyn::rplt::tcp_dump("connect timeout - try to connect again, iSDialCount=%d", attempts_left);
        if (pause_stopped(dialrtime)) {
          LPDIAG(kWord, "T", 5, "5 rpltutl CheckStopRequest");
          *rc = RPLT_RC_STOP;
          return Next::kFail;
        }
        d.budget -= dialrtime;
        return Next::kRetry;  // only the budget ends this path

      }
    }
    if (stop_check(0) != 0) {
      LPDIAG(kWord, "T", 5, "6 rpltutl CheckStopRequest");
      *rc = RPLT_RC_STOP;
      return Next::kFail;
    }
  }
  (void)rpxlog("LINE", "TCPIP_CTOUT", 1, d.shown.c_str(), 0);
  *rc = RPLT_RC_CONNECT_TIMEOUT;
  return Next::kFail;
}

int connect_loop(Dial &d, int dialcount, int dialrtime, int ctimeout, Fd *fd) {
  int attempts_left = dialcount;
  for (;;) {
    --attempts_left;
    const int started = start_attempt(d, fd);
    if (started == 0) return 0;
    if (started == 2) {
      zyn::rplt::tcp_dump("connect, %d, rc=%d, iTimeout=%d", attempts_left, WSAECONNREFUSED, d.budget);
      if (pause_stopped(dialrtime)) {
        LPDIAG(kWord, "T", 5, "2 rpltutl CheckStopRequest");
        return RPLT_RC_STOP;
      }
      d.budget -= dialrtime;
      if (d.budget < 1 || attempts_left <= 0) {
        (void)rpxlog("LINE", "TCPIP_CONNECT", 2, d.shown.c_str(), error_text(WSAECONNREFUSED).c_str(), 0);
        return RPLT_RC_CONNECT;
      }
      continue;
    }
    if (started != 1) return started;
    int rc = 0;
    switch (await_connect(d, fd->get(), attempts_left, dialrtime, ctimeout, &rc)) {
      case Next::kConnected:
        return 0;
      case Next::kFail:
        return rc;
      case Next::kRetry:
        break;
    }
  }
}

// The address text of a listening socket, resolved; warns when a host name
// differs from the host's own.  0 or 2000209.
int init_self(const char *address, uint16_t port, Address *out) {
  char host[257] = {};
  if (::gethostname(host, sizeof host - 1) != 0) {
    const int wsa = sock_last_error();
    LPDIAG(kWord, "T", 1, "gethost err %d %d", -1, wsa);
    report("gethostname", -1, wsa);
    return RPLT_RC_HOST;
  }
  const char *name = address;
  if (address == nullptr || *address == '\0') {
    name = host;
  } else if (!is_numeric(address) && std::strncmp(address, host, 256) != 0) {
    (void)rpxlog("LINE", "TCPIP_WARN", 2, "parameter INADDR differs from local hostname. hostname ", host, 0);
  }
  const int rc = resolve(name, port, out);
  if (rc != 0) {
    report("getaddrinfo", rc, -1);
    return RPLT_RC_HOST;
  }
  return 0;
}

}  // namespace

extern "C" {

void rplt_set_trace_level(int16_t level) { g.level = level; }
int16_t rplt_trace_level(void) { return g.level; }
void rplt_set_backlog(int backlog) { g.backlog = backlog; }
void rplt_set_otimeout(int16_t seconds) { g.otimeout = seconds; }
int16_t rplt_otimeout(void) { return g.otimeout; }
void rplt_set_deadline(int64_t monotonic_ms) { g.deadline_ms = monotonic_ms; }
int64_t rplt_deadline(void) { return g.deadline_ms; }
int64_t rplt_monotonic_ms(void) { return now_ms(); }
void rplt_send_at_once(int sock) { send_at_once(sock); }

const char *rplt_error_name(int wsa_error) {
  if (wsa_error == -1) return "unspecified";
  for (const ErrorName &e : kErrorNames)
    if (e.number == wsa_error) return e.name;
  return "* unknown code *";
}

int create_socket(int *sock, const char *address, uint16_t *port) {
  LPDIAG(kWord, "T", 7, "create_socket () entered.");
  Address addr;
  int rc = init_self(address, *port, &addr);
  if (rc != 0) return rc;
  Fd fd;
  if ((rc = open_socket(addr.family(), &fd)) != 0) return rc;
  if (*port != 0) {
    const int on = 1;
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      LPDIAG(kWord, "T", 3, "%s, setsockopt: failed.", "create_socket");
      return RPLT_RC_SOCKOPT;
    }
    LPDIAG(kWord, "T", 7, "create_socket (): perform binding.");
    if ((rc = bind_listening(fd.get(), addr)) != 0) return rc;
  } else {
    if ((rc = bind_random(fd.get(), &addr)) != 0) return rc;
    *port = port_of(addr);
  }
  LPDIAG(kWord, "T", 7, "%s: returning RC_OK.", "create_socket");
  *sock = fd.release();
  return 0;
}

int do_connect(int *sock, const char *partner, const char *own, uint16_t port, int dialcount, int dialrtime,
               int ctimeout) {
  if (g.level > 0) zyn::rplt::line_log("Try to connect to '%s'; port = %d", partner, port);
  Address peer;
  int rc = resolve(partner, port, &peer);
  if (rc != 0) {
    if (g.level > 0) zyn::rplt::line_log("gethostbyname failed, h_errno = %d", rc);
    LPDIAG(kWord, "T", 2, "gethostbyname failed for %s errno %d", partner, rc);
    return RPLT_RC_HOST;
  }
  Address mine;
  const bool has_own = own != nullptr && *own != '\0';
  if (has_own && (rc = resolve(own, 0, &mine)) != 0) {
    if (g.level > 0) zyn::rplt::line_log("gethostbyname failed, h_errno = %d", rc);
    LPDIAG(kWord, "T", 2, "gethostbyname failed for %s errno %d", own, rc);
    return RPLT_RC_HOST;
  }
  if (dialcount < 0) dialcount = 1;
  if (dialrtime < 0) dialrtime = 1;
  if (ctimeout < 0) ctimeout = 0;
  zyn::rplt::tcp_dump("connect, iDialCount=%d, iDialRTime=%d, iCTimeout=%d", dialcount, dialrtime, ctimeout);
  Dial d{peer, has_own ? &mine : nullptr, peer.text(), g.otimeout};
  Fd fd;
  rc = connect_loop(d, dialcount, dialrtime, ctimeout, &fd);
  if (rc == RPLT_RC_STOP) return rc;
  if (rc != 0) {
    if (g.level > 0) zyn::rplt::line_log("connect failed for <%s,%d>", partner, port);
    LPDIAG(kWord, "T", 3, "connect failed for <%s,%d>", partner, port);
    return RPLT_RC_CONNECT;
  }
  if (g.level > 0) zyn::rplt::line_log("Succesfully connected");
  send_at_once(fd.get());
  *sock = fd.release();
  return 0;
}

int do_accept(int lsock, int *sock, char *peer, size_t peer_size) {
  for (;;) {
    int wsa = 0;
    const int n = readable_within_second(lsock, "do_accept", &wsa);
    (void)rptraceFlow(TRACE_KEY_RESULT, "select 1", n, wsa);
    if (n < 0) return RPLT_RC_RECEIVE;
    if (n == 0) {
      if (rplListenOwnerGone() != 0) {
        LPDIAG(kWord, "T", 1, "%s: the transmitter that started this listener has ended", "do_accept");
        return RPLT_RC_STOP;
      }
      const int rc = stop_check(1);
      (void)rptraceFlow(TRACE_KEY_RESULT, "CheckStopRequest 1", rc, 0);
      if (rc == STOPREQ_RC_STOP_NOW || rc == STOPREQ_RC_STOP) {
        LPDIAG(kWord, "T", 5, "%s: stop event occured", "do_accept");
        return RPLT_RC_STOP;
      }
      if (rc != 0) {
        zyn::rplt::tcp_dump("CheckStopRequest, rc=%d", rc);
        return RPLT_RC_OTHER;
      }
      continue;
    }
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    int fd = -1;
    for (;;) {
      len = sizeof from;
      fd = ::accept4(lsock, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC);
      wsa = fd < 0 ? sock_last_error() : 0;
      (void)rptraceFlow(TRACE_KEY_RESULT, "accept 2", fd, wsa);
      if (fd >= 0 || wsa != WSAEINTR || zyn::rplt::aborted()) break;
    }
    if (fd < 0 && wsa == WSAEWOULDBLOCK) continue;  // the call went away again
    if (fd < 0 || fd > INT16_MAX) {
      if (fd >= 0) (void)::close(fd);
      if (!zyn::rplt::aborted()) report("accept", -1, wsa);
      return RPLT_RC_ACCEPT;
    }
    if (peer && peer_size > 0) {
      const std::string text = zyn::rplt::address_text(reinterpret_cast<sockaddr *>(&from), len);
      std::snprintf(peer, peer_size, "%s", text.c_str());
    }
    if (g.level > 0) zyn::rplt::line_log("incoming call accepted");
    send_at_once(fd);
    *sock = fd;
    return 0;
  }
}

int do_listen(int lsock, int *sock, int dflt_signals) {
  if (g.level > 0) zyn::rplt::line_log("TCP/IP listening");
  // The interrupt handler stays: an interrupt ends the wait through the
  // abort flag within a second, and the process's exit path removes its
  // rows (the default handling would end it with its rows left behind).
  if (dflt_signals) LPDIAG(kWord, "T", 7, "do_listen (): interrupts end the wait");
  if (::listen(lsock, g.backlog) != 0) {
    const int wsa = sock_last_error();
    report("listen", -1, wsa);
    LPDIAG(kWord, "T", 3, "do_listen (): listen () failed: %d/%d.", -1, wsa);
    return RPLT_RC_LISTEN;
  }
  const int rc = do_accept(lsock, sock, nullptr, 0);
  if (rc != 0) {
    LPDIAG(kWord, "T", 3, "do_listen (): do_accept () failed: %d.", rc);
    if (rc == RPLT_RC_ACCEPT && zyn::rplt::aborted()) return RPLT_RC_STOP;
  }
  return rc;
}

int do_receive(int sock, char *buffer, int32_t count) {
  int budget = g.otimeout;
  int32_t have = 0;
  while (have < count) {
    int wsa = 0;
    const int n = readable_within_second(sock, "do_receive", &wsa);
    if (g.level > 1) zyn::rplt::line_log("select %d errno=%d", n, wsa);
    (void)rptraceFlow(TRACE_KEY_RESULT, "do_receive/select", n, wsa);
    if (n < 0) return RPLT_RC_RECEIVE;
    if (past_deadline()) {
      LPDIAG(kWord, "T", 3, "do_receive: the login deadline has passed");
      (void)rptraceFlow(TRACE_KEY_RESULT, "do_receive/deadline", have, 0);
      return RPLT_RC_TIMEOUT;
    }
    if (n == 0) {
      if (--budget < 1) {
        LPDIAG(kWord, "T", 3, "do_receive: timeout");
        (void)rptraceFlow(TRACE_KEY_RESULT, "do_receive/timeout", budget, 0);
        return RPLT_RC_TIMEOUT;
      }
      const int rc = stop_check(1);
      if (rc == STOPREQ_RC_STOP_NOW) return RPLT_RC_STOP;
      if (rc != 0) {
        zyn::rplt::tcp_dump("CheckStopRequest, rc=%d", rc);
        return RPLT_RC_OTHER;
      }
      continue;
    }
    const ssize_t r = ::recv(sock, buffer + have, static_cast<size_t>(count - have), 0);
    wsa = r < 0 ? sock_last_error() : 0;
    (void)rptraceFlow(TRACE_KEY_RESULT, "do_receive/recv", static_cast<int32_t>(r), wsa);
    if (g.level > 1) zyn::rplt::line_log("recv %d errno=%d", static_cast<int>(r), wsa);
    if (r < 0 && wsa == WSAEINTR) {
      if (g.level > 1) zyn::rplt::line_log("recv get ZYNEINTR");
      continue;
    }
    if (r < 0 && wsa == WSAEWOULDBLOCK) continue;
    if (r <= 0) {
      LPDIAG(kWord, "T", 2, "Receive failed with %d,expected %d bytes,errno=%d-%s", static_cast<int>(r),
             count - have, wsa, rplt_error_name(wsa));
      return RPLT_RC_RECEIVE;
    }
    LPDIAG(kWord, "T", 6, "%s, %d bytes received", "do_receive", static_cast<int>(r));
    zyn::rplt::tcp_dump_data("recv", static_cast<int32_t>(r), buffer + have);
    have += static_cast<int32_t>(r);
  }
  if (g.level > 1) zyn::rplt::line_log("Received %d bytes, rc=%d", count, 0);
  return 0;
}

int do_send(int sock, const char *buffer, int32_t count) {
  // A poll of the events without a wait: a wait here would delay every
  // buffer of the session.  The closing ESID of an interrupted session is
  // not refused by the abort flag (only by the transmitter's events).
  int rc = zyn::rplt::closing_send() ? CheckStopRequest(STOPREQ_TRANSMITTER, 0) : stop_check(0);
  if (rc == STOPREQ_RC_STOP_NOW || rc == STOPREQ_RC_STOP) rplNoteStopRequest();
  if (rc == STOPREQ_RC_STOP_NOW) return RPLT_RC_STOP;
  if (rc != 0) {
    zyn::rplt::tcp_dump("CheckStopRequest, rc=%d", rc);
    return RPLT_RC_OTHER;
  }
  if (set_nonblocking(sock) != 0) {
    report("ioctl", -1, sock_last_error());
    return RPLT_RC_SOCKOPT;
  }
  int32_t sent = 0;
  while (sent < count) {
    int wsa = 0;
    const long n = sock_send_all(sock, buffer + sent, count - sent, 0, &wsa);
    if (n > 0) sent += static_cast<int32_t>(n);
    if (sent >= count) break;
    if (wsa != WSAEWOULDBLOCK) {
      report("send", static_cast<int>(n), wsa);
      return RPLT_RC_SEND;
    }
    // The partner's window is full: wait until it takes more.
    int budget = g.otimeout;
    for (;;) {
      const int w = wait_fd(sock, POLLOUT, step_ms(), &wsa);
      if (w < 0 && wsa == WSAEINTR) continue;
      if (w < 0) {
        report("select", w, wsa);
        return RPLT_RC_SEND;
      }
      if (w > 0) break;
      if (past_deadline()) {
        zyn::rplt::tcp_dump("send: the login deadline has passed");
        return RPLT_RC_SEND;
      }
      if (--budget < 1) {
        zyn::rplt::tcp_dump("timout in send");
        return RPLT_RC_SEND;
      }
      rc = stop_check(1);
      if (rc == STOPREQ_RC_STOP_NOW) {
        LPDIAG(kWord, "T", 5, "7 rpltutl CheckStopRequest");
        return RPLT_RC_STOP;
      }
      if (rc != 0) {
        zyn::rplt::tcp_dump("CheckStopRequest, rc=%d", rc);
        return RPLT_RC_OTHER;
      }
    }
  }
  if (g.level > 1) zyn::rplt::line_log("Sent %d bytes successfully, data =", count);
  return 0;
}

namespace {

// The close without the wait flag: in place of a fixed second, our side is
// shut for writing (everything sent before it still reaches the partner,
// which sees the end at once) and the close waits at most one second for
// the partner to close its side too.
void close_within_second(const int (&socks)[2]) {
  for (int s : socks)
    if (s >= 0) (void)::shutdown(s, SHUT_WR);
  const int64_t end = now_ms() + 1000;
  char scrap[512];
  for (int s : socks) {
    for (int64_t left; s >= 0 && (left = end - now_ms()) > 0;) {
      pollfd p{s, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const ssize_t r = ::recv(s, scrap, sizeof scrap, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;  // the partner's close (or a failed socket)
    }
  }
}

}  // namespace

int do_close(int sock, int sock2, int wait) {
  if (g.level > 0) zyn::rplt::line_log("do_close entered");
  const int socks[2] = {sock, sock2};
  if (!wait) {
    close_within_second(socks);
  } else {
    for (int s : socks) {
      char byte = 0;
      if (s >= 0) (void)do_receive(s, &byte, 1);  // ends by a byte, the partner's close, a time-out or a stop
    }
  }
  for (int s : socks) {
    if (s < 0) continue;
    (void)::shutdown(s, SHUT_RDWR);
    (void)::close(s);
  }
  return 0;
}

}  // extern "C"
