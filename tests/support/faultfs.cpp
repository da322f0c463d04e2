// The file double: every swapped entry asks decide() first, which runs the
// watches in order; the first armed watch whose count reaches its N fails the
// call with its errno, and no system call happens.  Otherwise the call goes
// to the entry that was there before, and each watch that matched counts it
// as done when it succeeds.
#include "tests/support/faultfs.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace zyn::test {
namespace {

// Puts hooks over the listed entries of the system call table and keeps the replaced entries, the
// watches and the counters in one State on the heap, which every hook reaches through g_state. A
// hook describes its call as an FsCall; most hand it to through(), which gets the verdict from
// decide(), runs the saved entry with the lock released and reports a success to count_done().
// hook_close() does these steps itself. The hooks use g_state directly, so it must exist before
// the first entry is swapped and outlive the last hook call.
struct Watch {
  FsOp op;
  FaultFs::Filter filter;
  long n = 0;      // 0: not armed; else the call (counted from the arming) that fails
  long seen = 0;   // calls matched since the arming
  int err = EIO;
  bool persist = false;
  // done and failed run over the whole life of the watch; fail_at() restarts only seen.
  long done = 0;
  long failed = 0;
};

// mu guards the watches and the counters. prev is filled before any hook is installed and not
// changed afterwards, so the hooks read it without the lock.
struct State {
  std::mutex mu;
  std::vector<Watch> watches;
  long failed = 0;
  kox_syscall_ptr prev[KOX_SYS_COUNT] = {};
};

State* g_state = nullptr;

// The table holds untyped function pointers, so Fn must be the exact type of the entry; a call
// through another type is undefined.
template <typename Fn>
Fn prev(int entry) {
  return reinterpret_cast<Fn>(g_state->prev[entry]);
}

// The errno to fail the call with (0: let it through); matched gets a bit per
// watch that counts the call.
int decide(const FsCall& c, uint64_t* matched) {
  std::lock_guard<std::mutex> lock(g_state->mu);
  *matched = 0;
  int err = 0;
  // The loop goes on after a watch has failed the call, so that later watches still count it. With
  // two watches on kWrite armed at n = 1 and n = 2, the first write fails by the first watch and
  // the second write by the second.
  for (size_t i = 0; i < g_state->watches.size(); ++i) {
    Watch& w = g_state->watches[i];
    if (w.op != c.op || (w.filter && !w.filter(c))) continue;
    *matched |= uint64_t{1} << i;
    ++w.seen;
    // The test of err charges a failed call to one watch only. With n = 3 just the third call
    // fails; with persist the fourth and later ones fail too.
    if (err == 0 && w.n > 0 && (w.seen == w.n || (w.persist && w.seen > w.n))) {
      err = w.err;
      ++w.failed;
      ++g_state->failed;
    }
  }
  if (err != 0) *matched = 0;
  return err;
}

// Takes the lock anew, since decide() released it before the system call. Bit i still means the
// same watch, because watches are only ever appended.
void count_done(uint64_t matched) {
  if (matched == 0) return;
  std::lock_guard<std::mutex> lock(g_state->mu);
  for (size_t i = 0; i < g_state->watches.size(); ++i)
    if ((matched & (uint64_t{1} << i)) != 0) ++g_state->watches[i].done;
}

// Runs call unless the double fails it; fail is the result of a failed call.
template <typename R, typename Call>
R through(const FsCall& c, Call call) {
  uint64_t matched = 0;
  if (int err = decide(c, &matched); err != 0) {
    errno = err;
    return static_cast<R>(-1);
  }
  R r = call();
  // The bookkeeping below may change errno, but the caller must see the value the real call left.
  const int saved = errno;
  if (r >= 0) count_done(matched);
  errno = saved;
  return r;
}

int hook_open(const char* path, int flags, mode_t mode) {
  return through<int>({FsOp::kOpen, KOX_SYS_OPEN, -1, -1, 0, path},
                      [&] { return prev<kox_sys_open_fn>(KOX_SYS_OPEN)(path, flags, mode); });
}
ssize_t hook_read(int fd, void* buf, size_t n) {
  return through<ssize_t>({FsOp::kRead, KOX_SYS_READ, fd, -1, n, nullptr},
                          [&] { return prev<kox_sys_read_fn>(KOX_SYS_READ)(fd, buf, n); });
}
ssize_t hook_pread(int fd, void* buf, size_t n, off_t off) {
  return through<ssize_t>({FsOp::kRead, KOX_SYS_PREAD, fd, off, n, nullptr},
                          [&] { return prev<kox_sys_pread_fn>(KOX_SYS_PREAD)(fd, buf, n, off); });
}
ssize_t hook_write(int fd, const void* buf, size_t n) {
  return through<ssize_t>({FsOp::kWrite, KOX_SYS_WRITE, fd, -1, n, nullptr},
                          [&] { return prev<kox_sys_write_fn>(KOX_SYS_WRITE)(fd, buf, n); });
}
ssize_t hook_pwrite(int fd, const void* buf, size_t n, off_t off) {
  return through<ssize_t>({FsOp::kWrite, KOX_SYS_PWRITE, fd, off, n, nullptr},
                          [&] { return prev<kox_sys_pwrite_fn>(KOX_SYS_PWRITE)(fd, buf, n, off); });
}
ssize_t hook_pwritev(int fd, const struct iovec* iov, int cnt, off_t off) {
  // A filter sees one write of the total size: pieces of 512 and 1024 bytes give 1536.
  size_t n = 0;
  for (int i = 0; i < cnt; ++i) n += iov[i].iov_len;
  return through<ssize_t>({FsOp::kWrite, KOX_SYS_PWRITEV, fd, off, n, nullptr},
                          [&] { return prev<kox_sys_pwritev_fn>(KOX_SYS_PWRITEV)(fd, iov, cnt, off); });
}
int hook_fsync(int fd) {
  return through<int>({FsOp::kFsync, KOX_SYS_FSYNC, fd, -1, 0, nullptr},
                      [&] { return prev<kox_sys_fsync_fn>(KOX_SYS_FSYNC)(fd); });
}
int hook_ftruncate(int fd, off_t len) {
  return through<int>({FsOp::kFtruncate, KOX_SYS_FTRUNCATE, fd, len, 0, nullptr},
                      [&] { return prev<kox_sys_ftruncate_fn>(KOX_SYS_FTRUNCATE)(fd, len); });
}
int hook_fcntl(int fd, int cmd, void* arg) {
  auto real = [&] { return prev<kox_sys_fcntl_fn>(KOX_SYS_FCNTL)(fd, cmd, arg); };
  const bool setlk = cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
  // Releasing a lock and commands that take none go straight to the saved entry, uncounted. setlk
  // is tested before the cast because arg points to a struct flock only for some commands.
  if (!setlk || arg == nullptr || static_cast<const struct flock*>(arg)->l_type == F_UNLCK) return real();
  const auto* fl = static_cast<const struct flock*>(arg);
  // The offset is l_start as given, relative to l_whence; a size of 0 means a lock up to the end
  // of the file.
  return through<int>({FsOp::kLock, KOX_SYS_FCNTL, fd, fl->l_start, static_cast<size_t>(fl->l_len), nullptr}, real);
}
int hook_rename(const char* from, const char* to) {
  return through<int>({FsOp::kRename, KOX_SYS_RENAME, -1, -1, 0, from},
                      [&] { return prev<kox_sys_rename_fn>(KOX_SYS_RENAME)(from, to); });
}
int hook_unlink(const char* path) {
  return through<int>({FsOp::kUnlink, KOX_SYS_UNLINK, -1, -1, 0, path},
                      [&] { return prev<kox_sys_unlink_fn>(KOX_SYS_UNLINK)(path); });
}

// Does not use through(), because the real close has to run even when the call is to fail. The
// injected errno is set after it, so that the real call cannot overwrite it.
int hook_close(int fd) {
  uint64_t matched = 0;
  const FsCall c{FsOp::kClose, KOX_SYS_CLOSE, fd, -1, 0, nullptr};
  const int err = decide(c, &matched);
  const int r = prev<kox_sys_close_fn>(KOX_SYS_CLOSE)(fd);
  if (err != 0) {
    errno = err;
    return -1;
  }
  const int saved = errno;
  if (r >= 0) count_done(matched);
  errno = saved;
  return r;
}

int hook_fstat(int fd, struct stat* st) {
  return through<int>({FsOp::kStat, KOX_SYS_FSTAT, fd, -1, 0, nullptr},
                      [&] { return prev<kox_sys_fstat_fn>(KOX_SYS_FSTAT)(fd, st); });
}

struct Hook {
  int entry;
  kox_syscall_ptr fn;
};

template <typename Fn>
Hook hook(int entry, Fn fn) {
  return {entry, reinterpret_cast<kox_syscall_ptr>(fn)};
}

// The constructor and the destructor both walk this list, so an entry added here is installed and
// put back without further code.
const Hook kHooks[] = {
    hook(KOX_SYS_OPEN, hook_open),           hook(KOX_SYS_READ, hook_read),
    hook(KOX_SYS_PREAD, hook_pread),         hook(KOX_SYS_WRITE, hook_write),
    hook(KOX_SYS_PWRITE, hook_pwrite),       hook(KOX_SYS_PWRITEV, hook_pwritev),
    hook(KOX_SYS_FSYNC, hook_fsync),         hook(KOX_SYS_FTRUNCATE, hook_ftruncate),
    hook(KOX_SYS_FCNTL, hook_fcntl),         hook(KOX_SYS_RENAME, hook_rename),
    hook(KOX_SYS_UNLINK, hook_unlink),       hook(KOX_SYS_FSTAT, hook_fstat),
    hook(KOX_SYS_CLOSE, hook_close),
};

}  // namespace

FaultFs::FaultFs() {
  if (g_state != nullptr) std::abort();  // one double at a time
  g_state = new State();
  // Saves the entries before the first swap, since a hook can be called as soon as it is in the
  // table and then needs its saved entry.
  for (int i = 0; i < KOX_SYS_COUNT; ++i) g_state->prev[i] = kox_syscall_get_at(i);
  for (const Hook& h : kHooks)
    if (kox_syscall_set_at(h.entry, h.fn) != 0) std::abort();
}

FaultFs::~FaultFs() {
  // The table is put back before the state is freed; no thread may still be inside a hook at that
  // point.
  for (const Hook& h : kHooks) (void)kox_syscall_set_at(h.entry, g_state->prev[h.entry]);  // valid indexes
  delete g_state;
  g_state = nullptr;
}

int FaultFs::watch(FsOp op, Filter filter) {
  std::lock_guard<std::mutex> lock(g_state->mu);
  if (g_state->watches.size() >= 64) std::abort();  // one bit each in decide()
  g_state->watches.push_back(Watch{op, std::move(filter)});
  return static_cast<int>(g_state->watches.size() - 1);
}

// Restarts the count, so n is relative to this call: after ten matching writes, n = 2 fails the
// twelfth. An unknown watch number throws std::out_of_range.
void FaultFs::fail_at(int watch, long n, int err, bool persist) {
  std::lock_guard<std::mutex> lock(g_state->mu);
  Watch& w = g_state->watches.at(static_cast<size_t>(watch));
  w.n = n;
  w.seen = 0;
  w.err = err;
  w.persist = persist;
}

// Must not hold the lock itself: watch() and fail_at() each take it, and the mutex is not
// recursive.
int FaultFs::fail(FsOp op, long n, int err, bool persist) {
  const int w = watch(op);
  fail_at(w, n, err, persist);
  return w;
}

void FaultFs::disarm() {
  std::lock_guard<std::mutex> lock(g_state->mu);
  // Clearing n is enough to stop persistent failures too, as decide() fails nothing unless n > 0.
  for (Watch& w : g_state->watches) w.n = 0;
}

long FaultFs::done(int watch) const {
  std::lock_guard<std::mutex> lock(g_state->mu);
  return g_state->watches.at(static_cast<size_t>(watch)).done;
}

long FaultFs::failed(int watch) const {
  std::lock_guard<std::mutex> lock(g_state->mu);
  return g_state->watches.at(static_cast<size_t>(watch)).failed;
}

long FaultFs::failed_total() const {
  std::lock_guard<std::mutex> lock(g_state->mu);
  return g_state->failed;
}

}  // namespace zyn::test
