// Byte pipes on FIFOs.
//
// The server holds the FIFO open for reading and writing: its own write end
// keeps the FIFO from ever reporting an end of file, and a writer's
// non-blocking open succeeds exactly while a server holds it (ENXIO
// otherwise).  A writer that keeps its descriptor across a restart of the
// server goes on writing into the same FIFO once the new server opened it;
// while no server holds it, a write fails with EPIPE.  SIGPIPE is blocked
// around the write and a signal it raised is taken back, so no writer dies
// of it and no other thread sees it.
//
// Uses: the named-object runtime directory and file names (platform/named)
// and the pipe naming of platform/pipe/msgpipe.
#include "platform/pipe/fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/named/named.h"
#include "platform/pipe/msgpipe.h"

namespace zyn::fifo {

namespace {

int fail(int* sys, int err) {
  if (sys != nullptr) *sys = err;
  return kFifoFailed;
}

// Waits for an event on fd; 1 ready, 0 timeout, -1 failure (errno).
int wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeout_ms);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

// write(2) of one byte with SIGPIPE held back: the result and errno of the
// write.
ssize_t write_no_sigpipe(int fd, char byte) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  (void)sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  (void)pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n;
  do {
    n = ::write(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  if (n < 0 && err == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  (void)pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = err;
  return n;
}

}  // namespace

std::string fifo_path(std::string_view db_dir, std::string_view pipe_name) {
  return zyn::msgpipe::pipe_path(db_dir, pipe_name);
}

// ---- Server ----------------------------------------------------------------

FifoServer::~FifoServer() { close(); }

int FifoServer::create(std::string_view db_dir, std::string_view pipe_name, int* sys) {
  close();
  zyn::named::NamedError nerr;
  if (zyn::named::named_prepare_run_dir(db_dir, &nerr) != zyn::named::kNamedOk) return fail(sys, nerr.sys);
  const std::string path = fifo_path(db_dir, pipe_name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return fail(sys, errno);
  }
  if (::mkfifo(path.c_str(), 0660) != 0 && errno != EEXIST) return fail(sys, errno);
  if (::chmod(path.c_str(), 0660) != 0) return fail(sys, errno);
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(sys, errno);
  fd_ = fd;
  return kFifoOk;
}

int FifoServer::read_byte(char* byte, int timeout_ms, int* sys) {
  if (fd_ < 0) return fail(sys, EBADF);
  for (;;) {
    const int ready = wait_fd(fd_, POLLIN, timeout_ms);
    if (ready < 0) return fail(sys, errno);
    if (ready == 0) return kFifoTimeout;
    const ssize_t n = ::read(fd_, byte, 1);
    if (n == 1) return kFifoOk;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;  // another reader took it
    return fail(sys, n < 0 ? errno : EIO);
  }
}

void FifoServer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---- Writer ----------------------------------------------------------------

FifoWriter::~FifoWriter() { close(); }

int FifoWriter::open(std::string_view db_dir, std::string_view pipe_name, int* sys) {
  close();
  const std::string path = fifo_path(db_dir, pipe_name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (sys != nullptr) *sys = errno;
    return errno == ENXIO || errno == ENOENT ? kFifoAbsent : kFifoFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    const int err = errno != 0 ? errno : EINVAL;
    ::close(fd);
    return fail(sys, S_ISFIFO(st.st_mode) ? err : EINVAL);
  }
  fd_ = fd;
  return kFifoOk;
}

int FifoWriter::write_byte(char byte, int timeout_ms, int* sys) {
  if (fd_ < 0) return fail(sys, EBADF);
  for (;;) {
    const ssize_t n = write_no_sigpipe(fd_, byte);
    if (n == 1) return kFifoOk;
    if (n < 0 && errno == EAGAIN) {
      const int ready = wait_fd(fd_, POLLOUT, timeout_ms);
      if (ready < 0) return fail(sys, errno);
      if (ready == 0) return kFifoTimeout;
      continue;
    }
    return fail(sys, n < 0 ? errno : EIO);
  }
}

void FifoWriter::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace zyn::fifo
