// The lifeline pipe (see lifeline.h).  The owner keeps both ends open for
// its whole life: the write end so that the pipe hangs up exactly when the
// owner ends, the read end so that every child started later inherits the
// same one.
//
// Uses: pipe2, poll, fstat, fcntl; spawn_detached.
#include "platform/proc/lifeline.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/proc/proc.h"

extern char** environ;

namespace zyn::proc {

namespace {

std::mutex g_mutex;
int g_read = -1;
int g_write = -1;

}  // namespace

int lifeline_child_end() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_read >= 0) return g_read;
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  g_read = fds[0];
  g_write = fds[1];
  return g_read;
}

int spawn_owned(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>* env, int keep_fd, pid_t* pid) {
  const int tie = lifeline_child_end();
  if (tie < 0) return errno != 0 ? errno : EMFILE;
  std::vector<std::string> environment;
  const std::string prefix = std::string(kLifelineVar) + "=";
  if (env != nullptr) {
    for (const std::string& e : *env)
      if (e.compare(0, prefix.size(), prefix) != 0) environment.push_back(e);
  } else {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
      if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*e);
  }
  environment.push_back(prefix + std::to_string(tie));
  std::vector<int> keep{tie};
  if (keep_fd >= 0) keep.push_back(keep_fd);
  return spawn_detached(program, args, &environment, keep, pid);
}

int take_inherited_pipe_end(const char* var, int access) {
  const char* text = ::getenv(var);
  if (text == nullptr) return -1;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(text, &end, 10);
  const bool number = errno == 0 && end != text && *end == '\0' && fd > 2 && fd < 65536;
  (void)::unsetenv(var);
  if (!number) return -1;
  // Only that end of a pipe counts: a number that names some other file
  // (the variable came from elsewhere) is left alone.
  struct stat st {};
  const int n = static_cast<int>(fd);
  if (::fstat(n, &st) != 0 || !S_ISFIFO(st.st_mode) || (::fcntl(n, F_GETFL) & O_ACCMODE) != access) return -1;
  (void)::fcntl(n, F_SETFD, FD_CLOEXEC);
  return n;
}

int lifeline_take() { return take_inherited_pipe_end(kLifelineVar, O_RDONLY); }

bool lifeline_owner_gone(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int n;
  do n = ::poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  // Nobody writes into the pipe: readable means the end of file.
  return n > 0 && (p.revents & (POLLHUP | POLLIN | POLLERR)) != 0;
}

}  // namespace zyn::proc
