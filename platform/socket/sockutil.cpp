// Socket helpers standing in for the Winsock calls the system was written
// against.
//
// The system stores and compares Winsock error numbers (in logs, error
// records and exit codes such as 3900000 plus the socket error); this file
// is the one place where errno becomes such a number.  sock_send_all loops
// over send() until every byte is written, repeats interrupted sends, stops
// on would-block with the count so far, and always sends with MSG_NOSIGNAL so
// that a peer that went away gives an error instead of SIGPIPE.
// sock_resolve_ipv4 is the one resolver of the programs and libraries that
// connect by name, with the resolver's failures as Winsock numbers.
//
// Uses only the socket interface of the operating system.
#include "platform/socket/sockutil.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr int kResolveRetries = 101;
constexpr int kFirstResolvePauseMs = 11;

void pause_ms(int ms) {
  struct timespec ts {ms / 1000, (ms % 1000) * 1000000L}, rem{};
  while (::nanosleep(&ts, &rem) != 0 && errno == EINTR) ts = rem;
}

int resolver_error(int eai) {
  switch (eai) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SYSTEM: return sock_last_error();
    default: return WSANO_RECOVERY;
  }
}

}  // namespace

extern "C" {

int sock_wsa_error(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: return WSAEACCES;
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case ENFILE: return WSAEMFILE;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case EPIPE: return WSAECONNRESET;  // the peer went away: what Winsock reports
    case ENOBUFS: return WSAENOBUFS;
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    default: return e;
  }
}

int sock_last_error(void) { return sock_wsa_error(errno); }

long sock_send_all(int sock, const void *buf, long len, int flags, int *last_error) {
  int err = 0;
  if ((buf == nullptr && len > 0) || len < 0) {
    if (last_error != nullptr) *last_error = WSAEINVAL;
    return -1;
  }
  const char *p = static_cast<const char *>(buf);
  long sent = 0;
  while (sent < len) {
    ssize_t n = send(sock, p + sent, static_cast<size_t>(len - sent), flags | MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    // A stream socket never accepts 0 bytes of a non-empty send; should one,
    // it is an error rather than a loop without end.
    err = n == 0 ? WSAECONNRESET : sock_wsa_error(errno);
    if (err == WSAEINTR) continue;
    if (last_error != nullptr) *last_error = err;
    return err == WSAEWOULDBLOCK ? sent : -1;
  }
  if (last_error != nullptr) *last_error = 0;
  return len;
}

int sock_resolve_ipv4(const char *host, struct in_addr *out) {
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  for (int retry = 0;; ++retry) {
    struct addrinfo *res = nullptr;
    const int eai = ::getaddrinfo(host, nullptr, &hints, &res);
    if (eai == 0) {
      *out = reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr;
      ::freeaddrinfo(res);
      return 0;
    }
    const int err = resolver_error(eai);
    if (eai != EAI_AGAIN || retry == kResolveRetries) return err != 0 ? err : WSANO_RECOVERY;
    pause_ms(kFirstResolvePauseMs + retry);
  }
}

int sock_unix_connect(const char *path, int type) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const size_t n = path != nullptr ? std::strlen(path) : 0;
  if (n == 0 || n >= sizeof addr.sun_path) {
    errno = n == 0 ? ENOENT : ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path, n + 1);
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r;
  do r = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int e = errno;
    (void)::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // extern "C"
