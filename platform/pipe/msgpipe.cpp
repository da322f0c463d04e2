// Message pipes over Unix sequenced-packet sockets.
//
// Design: the listener binds "<db>/.run/<name>", restricts the socket file to
// its own user before it starts listening (connects fail until then), and
// only then takes the companion named event, so a writer that sees the event
// finds a socket that accepts it.  Sequenced packets keep every write one
// message, as a message-mode pipe does; a closed writer reads as the end.
//
// Invariants:
//   1. The socket file is 0600 from the moment connections are possible.
//   2. The event is held only while the socket listens.
//   3. Sends use MSG_NOSIGNAL; no process dies of SIGPIPE.
//
// Uses: the operating system (sockets, poll) and platform/named (the run
// directory, object file names, the event).
#include "platform/pipe/msgpipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zyn::msgpipe {
namespace {

int fail(int* sys, int err) {
  if (sys != nullptr) *sys = err;
  return kPipeFailed;
}

// The last component of a pipe name ("\\.\pipe\zyndb" -> "zyndb").
std::string_view last_component(std::string_view name) {
  const auto p = name.find_last_of("\\/");
  return p == std::string_view::npos ? name : name.substr(p + 1);
}

bool make_address(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits for fd to become readable: 1 ready, 0 time-out, -1 error.
int wait_readable(int fd, int timeout_ms) {
  struct pollfd p{fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

std::string pipe_path(std::string_view db_dir, std::string_view pipe_name) {
  return zyn::named::named_run_dir(db_dir) + "/" +
         zyn::named::named_file_name(last_component(pipe_name));
}

bool listener_exists(std::string_view db_dir, std::string_view event_name) {
  return zyn::named::named_object_exists(db_dir, event_name);
}

// ---- Listener --------------------------------------------------------------

PipeServer::~PipeServer() { close(); }

int PipeServer::create(std::string_view db_dir, std::string_view pipe_name,
                       std::string_view event_name, int* sys) {
  close();
  zyn::named::NamedError nerr;
  if (zyn::named::named_prepare_run_dir(db_dir, &nerr) != zyn::named::kNamedOk)
    return fail(sys, nerr.sys);
  if (listener_exists(db_dir, event_name)) return fail(sys, EADDRINUSE);  // another listener
  const std::string path = pipe_path(db_dir, pipe_name);
  sockaddr_un addr;
  if (!make_address(path, &addr)) return fail(sys, ENAMETOOLONG);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(sys, errno);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) (void)::unlink(path.c_str());  // stale
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    const int err = errno;
    ::close(fd);
    (void)::unlink(path.c_str());
    return fail(sys, err);
  }
  listen_fd_ = fd;
  path_ = path;
  bool created = false;
  if (event_.open_or_create(db_dir, event_name, &created, &nerr) != zyn::named::kNamedOk) {
    close();
    return fail(sys, nerr.sys);
  }
  return kPipeOk;
}

int PipeServer::accept(int timeout_ms, int* sys) {
  if (listen_fd_ < 0) return fail(sys, EBADF);
  if (conn_fd_ >= 0) {
    ::close(conn_fd_);
    conn_fd_ = -1;
  }
  for (;;) {
    const int r = wait_readable(listen_fd_, timeout_ms);
    if (r < 0) return fail(sys, errno);
    if (r == 0) return kPipeTimeout;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return fail(sys, errno);
    }
    struct ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        (cred.uid != ::geteuid() && cred.uid != 0)) {
      ::close(fd);  // not this user's process
      continue;
    }
    conn_fd_ = fd;
    return kPipeOk;
  }
}

int PipeServer::read(std::string* message, int timeout_ms, int* sys) {
  if (conn_fd_ < 0) return fail(sys, ENOTCONN);
  const int r = wait_readable(conn_fd_, timeout_ms);
  if (r < 0) return fail(sys, errno);
  if (r == 0) return kPipeTimeout;
  char buf[kMaxMessage];
  ssize_t n;
  do n = ::recv(conn_fd_, buf, sizeof buf, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return fail(sys, errno);
  if (n == 0) {
    ::close(conn_fd_);
    conn_fd_ = -1;
    return kPipeEnd;
  }
  if (message != nullptr) message->assign(buf, static_cast<std::size_t>(n));
  return kPipeOk;
}

void PipeServer::close() {
  event_.close();
  if (conn_fd_ >= 0) ::close(conn_fd_);
  conn_fd_ = -1;
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    (void)::unlink(path_.c_str());
  }
  listen_fd_ = -1;
  path_.clear();
}

// ---- Writer ----------------------------------------------------------------

PipeWriter::~PipeWriter() { close(); }

int PipeWriter::open(std::string_view db_dir, std::string_view pipe_name, int* sys) {
  close();
  sockaddr_un addr;
  if (!make_address(pipe_path(db_dir, pipe_name), &addr)) return fail(sys, ENAMETOOLONG);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(sys, errno);
  int rc;
  do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    return fail(sys, err);
  }
  fd_ = fd;
  return kPipeOk;
}

int PipeWriter::write(std::string_view message, int* sys) {
  if (fd_ < 0) return fail(sys, EBADF);
  if (message.empty() || message.size() > kMaxMessage) return fail(sys, EMSGSIZE);
  ssize_t n;
  do n = ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0) return fail(sys, errno);
  return kPipeOk;
}

void PipeWriter::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace zyn::msgpipe
