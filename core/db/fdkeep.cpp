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
//      the lock), so it closes what it inherited (where the number still
//      shows that file) and opens its own.
//   3. At most the limit is kept; the oldest is closed first.
//   4. A status is saved with a descriptor only when it vouches for the
//      file (keep_vouches), and a reopen takes what was read before only
//      when the file shows the saved status again under the lock.
//
// Why settled times vouch: a file's change times are stamped from the
// kernel's clock, which never runs behind the coarse clock read here before
// the write.  A status whose times lie more than kSettleNs behind the clock
// when it is taken (under the lock) so differs from the times of every
// later write, by any process; a status stamped within the current tick
// could be stamped again by a write in the same tick, and does not vouch.
// A filesystem that stamps whole seconds shows nanoseconds 0: such a stamp
// is settled only in a later second.
#include "core/db/fdkeep.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/db/dfcache.h"
#include "util/kox_fileio.h"

namespace zyn::db {
namespace {

constexpr long kSettleNs = 20'000'000;  // 20 ms: several ticks of the coarse clock

struct Kept {
  std::string name;
  int fd;
  dev_t dev;
  ino_t ino;
  bool vouched;
  FileState state;
  bool local;
};

struct Keep {
  size_t limit = 0;
  pid_t owner = 0;
  std::vector<Kept> fds;  // oldest first
  KeepStats stats;
  KeepSeam seam;
};

Keep &keep() {
  static Keep *k = new Keep;  // never destroyed: the ISAM layer's exit runs at exit
  return *k;
}

// Closes a kept descriptor, and drops the data-file blocks parked with it.
int close_kept(int fd) {
  dfc_discard(fd);
  return kox_close(fd);
}

// Closes every kept descriptor of a process other than the one that kept
// them (they are the parent's), and those over the limit.
int trim(Keep &k) {
  int rc = 0;
  const pid_t me = dfc_pid();
  if (k.owner != me) {
    // Only what still is the inherited file: a child that closed its
    // descriptors may have opened others under their numbers.
    for (const Kept &e : k.fds) {
      KOX_STAT st{};
      dfc_discard(e.fd);  // the parent's blocks, whatever the number shows now
      if (kox_fstat(e.fd, &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino && kox_close(e.fd) != 0) rc = -1;
    }
    k.fds.clear();
    k.owner = me;
  }
  while (k.fds.size() > k.limit) {
    if (close_kept(k.fds.front().fd) != 0) rc = -1;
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

int keep_take(const char *name, KeptFile *out) {
  if (out != nullptr) *out = KeptFile{};
  Keep &k = keep();
  (void)trim(k);
  if (name == nullptr) return -1;
  const auto it = std::find_if(k.fds.begin(), k.fds.end(), [name](const Kept &e) { return e.name == name; });
  if (it == k.fds.end()) return -1;
  const Kept e = *it;
  k.fds.erase(it);
  KOX_STAT st{};
  const int rc = k.seam.fstat != nullptr ? k.seam.fstat(e.fd, &st) : kox_fstat(e.fd, &st);
  if (rc != 0 || st.st_dev != e.dev || st.st_ino != e.ino) return -1;  // no longer ours to close
  if (st.st_nlink == 0) {
    (void)close_kept(e.fd);
    return -1;
  }
  if (out != nullptr) {
    out->fd = e.fd;
    out->vouched = e.vouched;
    out->state = e.state;
    out->local = e.local;
    out->st = st;
  }
  return e.fd;
}

int keep_put(const char *name, int fd, dev_t dev, ino_t ino, const FileState *state, bool local, bool *kept) {
  if (kept != nullptr) *kept = false;
  Keep &k = keep();
  (void)trim(k);
  if (name == nullptr || k.limit == 0) return close_kept(fd);
  try {
    k.fds.push_back(Kept{name, fd, dev, ino, state != nullptr, state != nullptr ? *state : FileState{}, local});
  } catch (const std::bad_alloc &) {
    return close_kept(fd);
  }
  const int rc = trim(k);
  if (kept != nullptr) *kept = std::any_of(k.fds.begin(), k.fds.end(), [fd](const Kept &e) { return e.fd == fd; });
  return rc;
}

void keep_doubt(const char *name) {
  if (name == nullptr) return;
  for (Kept &e : keep().fds)
    if (e.name == name) e.vouched = false;
}

bool keep_linked(int fd, struct stat *st) {
  const Keep &k = keep();
  const int rc = k.seam.fstat != nullptr ? k.seam.fstat(fd, st) : kox_fstat(fd, st);
  return rc == 0 && st->st_nlink > 0;
}

FileState keep_state_of(const struct stat &st) {
  FileState s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtim = st.st_mtim;
  s.ctim = st.st_ctim;
  return s;
}

bool same_state(const FileState &a, const FileState &b) {
  auto same = [](const struct timespec &x, const struct timespec &y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size && same(a.mtim, b.mtim) && same(a.ctim, b.ctim);
}

bool keep_unchanged(const KeptFile &k, const struct stat &st) {
  const bool unchanged = k.vouched && k.local && same_state(k.state, keep_state_of(st));
  KeepStats &s = keep().stats;
  if (unchanged) {
    ++s.unchanged;
  } else if (k.vouched) {
    ++s.changed;
  }
  return unchanged;
}

bool keep_vouches(const struct stat &st, bool local) {
  if (!local) return false;
  struct timespec now {};
  const Keep &k = keep();
  if (k.seam.now != nullptr) {
    k.seam.now(&now);
  } else if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
    return false;
  }
  auto settled = [&now](const struct timespec &t) {
    if (t.tv_nsec == 0 && now.tv_sec <= t.tv_sec) return false;  // perhaps a whole-second stamp
    const __int128 age = (static_cast<__int128>(now.tv_sec) - t.tv_sec) * 1'000'000'000 + (now.tv_nsec - t.tv_nsec);
    return age > kSettleNs;
  };
  return settled(st.st_mtim) && settled(st.st_ctim);
}

bool keep_local(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

KeepStats keep_stats() { return keep().stats; }

void keep_set_seam(const KeepSeam &seam) { keep().seam = seam; }

}  // namespace zyn::db
