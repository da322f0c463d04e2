// File helpers of libkoComSec: replacing a file whole through a temporary
// file of its own directory, copying a file that way, and telling whether
// two paths name one file.  Everything goes through the utility library's
// wrappers.
#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "security/kocomsec/kcs_int.h"
#include "util/kox_fileio.h"

namespace zyn::kcs {

int replace_file(const std::string &target, int mode, const std::function<int(int fd)> &write) {
  std::string tmp = target + ".XXXXXX";
  auto call = [](int fd, void *arg) -> int { return (*static_cast<const std::function<int(int)> *>(arg))(fd); };
  const int rc = kox_replacefile(target.c_str(), tmp.data(), mode, 0, call,
                                 const_cast<std::function<int(int)> *>(&write));
  return rc == KOX_RPL_DIRSYNC ? KOX_RPL_OK : rc;
}

int copy_file(const std::string &source, const std::string &target, int mode) {
  const int in = kox_open(source.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return -1;
  int saved = 0;
  const int rc = replace_file(target, mode, [&](int out) {
    std::vector<char> buf(64 * 1024);
    for (;;) {
      const int n = kox_read(in, buf.data(), static_cast<unsigned>(buf.size()));
      if (n < 0 || (n > 0 && kox_write(out, buf.data(), static_cast<unsigned>(n)) != n)) {
        saved = errno;
        return -1;
      }
      if (n < static_cast<int>(buf.size())) return 0;
    }
  });
  if (rc != KOX_RPL_OK && saved == 0) saved = errno;
  (void)kox_close(in);  // read only
  if (rc == KOX_RPL_OK) return 0;
  errno = saved;
  return -1;
}

bool same_file(const std::string &a, const std::string &b) {
  KOX_STAT sa{}, sb{};
  return kox_stat(a.c_str(), &sa) == 0 && kox_stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace zyn::kcs
