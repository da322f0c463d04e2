// Capture of standard descriptors and the user rights of test processes.
#include "tests/support/capture.h"

#include <dirent.h>
#include <grp.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/child.h"
#include "tests/support/files.h"

namespace zyn::test {

// Redirects a descriptor by saving a duplicate and pointing its number at a temporary file;
// restoring copies the duplicate back. The other functions count the process's descriptors and
// give up root, which is tried in a child first because it cannot be taken back.
CaptureFd::CaptureFd(int fd) : fd_(fd) {
  std::fflush(nullptr);
  std::FILE* tmp = std::tmpfile();
  if (tmp == nullptr) std::abort();
  tmp_ = tmp;
  saved_ = ::dup(fd_);
  ::dup2(::fileno(tmp_), fd_);
}

CaptureFd::~CaptureFd() {
  restore();
  if (tmp_ != nullptr) std::fclose(tmp_);
}

std::string CaptureFd::text() {
  restore();
  return stream_text(tmp_);
}

void CaptureFd::restore() {
  if (saved_ < 0) return;
  // Buffered output must leave while fd_ still points at the temporary file, or it would reach the
  // original descriptor and be missing from the text.
  std::fflush(nullptr);
  ::dup2(saved_, fd_);
  ::close(saved_);
  saved_ = -1;
}

int open_fds() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

bool drop_root() {
  if (::geteuid() != 0) return true;
  // The user id goes last: without root the process could no longer change its groups.
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

bool can_drop_root() {
  if (::geteuid() != 0) return true;
  const pid_t pid = spawn([] { return drop_root() ? 0 : 1; });
  return wait_child(pid, 5000) == 0;
}

}  // namespace zyn::test
