// Kept descriptors of closed table files.
//
// Invariants:
//   1. A kept descriptor is unlocked and open read-write on the file it was
//      opened on under its name; it is handed out only after fstat shows the
//      same device and inode, still linked.  One that shows another file was
//      closed by someone else and its number reused: it is dropped, not
//      closed.
//   2. Only the process that kept a descriptor takes it: a forked child
//      shares its parent's open files (and so, while the parent holds it,
//      the lock), so it closes what it inherited and opens its own.
//   3. At most the limit is kept; the oldest is closed first.
#include "core/db/fdkeep.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/db/dfcache.h"
#include "util/kox_fileio.h"

namespace zyn::db {
namespace {

struct Kept {
  std::string name;
  int fd;
  dev_t dev;
  ino_t ino;
};

struct Keep {
  size_t limit = 0;
  pid_t owner = 0;
  std::vector<Kept> fds;  // oldest first
};

Keep &keep() {
  static Keep *k = new Keep;  // never destroyed: the ISAM layer's exit runs at exit
  return *k;
}

// Closes every kept descriptor of a process other than the one that kept
// them (they are the parent's), and those over the limit.
int trim(Keep &k) {
  int rc = 0;
  const pid_t me = dfc_pid();
  if (k.owner != me) {
    for (const Kept &e : k.fds)
      if (kox_close(e.fd) != 0) rc = -1;
    k.fds.clear();
    k.owner = me;
  }
  while (k.fds.size() > k.limit) {
    if (kox_close(k.fds.front().fd) != 0) rc = -1;
    k.fds.erase(k.fds.begin());
  }
  return rc;
}

}  // namespace

void keep_limit(size_t n) {
  Keep &k = keep();
  k.limit = n;
  (void)trim(k);
}

int keep_take(const char *name) {
  Keep &k = keep();
  (void)trim(k);
  if (name == nullptr) return -1;
  const auto it = std::find_if(k.fds.begin(), k.fds.end(), [name](const Kept &e) { return e.name == name; });
  if (it == k.fds.end()) return -1;
  const Kept e = *it;
  k.fds.erase(it);
  KOX_STAT st{};
  if (kox_fstat(e.fd, &st) != 0 || st.st_dev != e.dev || st.st_ino != e.ino) return -1;  // no longer ours to close
  if (st.st_nlink == 0) {
    (void)kox_close(e.fd);
    return -1;
  }
  return e.fd;
}

int keep_put(const char *name, int fd, dev_t dev, ino_t ino) {
  Keep &k = keep();
  (void)trim(k);
  if (name == nullptr || k.limit == 0) return kox_close(fd);
  k.fds.push_back(Kept{name, fd, dev, ino});
  return trim(k);
}

bool keep_linked(int fd, struct stat *st) { return kox_fstat(fd, st) == 0 && st->st_nlink > 0; }

}  // namespace zyn::db
