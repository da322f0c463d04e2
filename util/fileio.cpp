// File, stream and memory wrappers of libkoxutil.
//
// Thin wrappers over the C library and the system calls that every program
// uses for its files.  Each wrapper sets errno to 0 before an attempt, repeats
// an attempt that was interrupted (EINTR), and where a file may be held
// briefly by another process (EMFILE, EACCES) pauses and tries again a
// bounded number of times.  Sizes and positions are 64-bit throughout.
//
// Locks: kox_lock takes open-file-description locks (F_OFD_SETLK) on bytes
// 0 to length-1.  Unlike classic fcntl locks they belong to the open file,
// not to the process, so closing some other descriptor of the same file
// keeps them, and two opens of one file in one process exclude each other.
// One waiting call waits at most the limit (the ten tries' time, 10 s; a
// test may shorten it) and then fails with EDEADLK; mode 1 pauses a further
// 100 ms and calls again without limit.  A waiter tries again three times,
// 50, 100 and 200 us apart (what a short statement holds a table), and then
// blocks (F_OFD_SETLKW) in a helper thread, so the kernel hands it the lock
// the moment it is freed; the caller's thread waits for the helper until
// the deadline and then cancels it (no timer, no signal of the caller's).
// Where no thread can be started, the waiter polls instead, with pauses
// from a millisecond doubling to a few, drawn at random so that waiters
// never retry in step.
//
// Fairness: a turnstile, the byte at the highest offset a lock can name,
// far past any data.  A waiting call that finds the region held queues on
// the turnstile (an exclusive lock of that byte) and, once it holds it,
// waits for the region, giving the turnstile back the moment it has the
// region; every waiting call first asks whether the turnstile is held (a
// query, F_OFD_GETLK: one call, nothing to give back) and, finding it
// held, queues behind.  So a waiting call never overtakes a waiter: a
// process that locks a table in a loop cannot shut out the others, writers
// cannot shut out readers nor readers writers.  Among the processes queued
// on the turnstile the kernel picks the next.  A try without wait (modes 2
// and 4) takes the region if it is free, queue or not; so does the first
// try of kox_lock_rw_nested, for a file that its lockers lock only under
// another lock, which keeps anyone from queueing on it.  Descriptors not
// open for reading and writing cannot take both kinds of lock on the
// turnstile and wait without it.
//
// Invariants:
//  1. No wrapper keeps state (the table of system calls and the lock-wait
//     limit aside); all of them are safe from any thread.
//  2. Descriptors and streams are opened close-on-exec, so that a started
//     program never inherits (and keeps alive) a lock of its parent.
//  3. Files the wrappers create get 0660 (directories 0770) less the umask;
//     others never get access through a permission a caller passes.
//  4. A waiting lock call leaves its descriptor holding the region when it
//     succeeds and nothing when it fails; the turnstile never outlives it,
//     nor does its helper thread.
//
// Descriptor calls go through the table of util/syscall.cpp, so that a test
// can make any of them fail; stream calls use the C library directly.
#include "util/kox_fileio.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <random>
#include <signal.h>
#include <stdio_ext.h>
#include <string>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include "util/syscall_int.h"

namespace {

using zyn::util::sys;

constexpr mode_t kFileMode = 0660;
constexpr mode_t kDirMode = 0770;
constexpr mode_t kNoOthers = ~static_cast<mode_t>(0007);

constexpr int kOpenBusyRetries = 10;    // kox_fopen: EMFILE / EACCES, 1 ms apart
constexpr int kOpenAccessRetries = 10;  // kox_open without permission: EACCES, 1 s apart
constexpr long kLockWaitMs = 10000;     // one waiting lock call: the time of ten tries 1 s apart
constexpr int kSpinTries = 3;           // tries of a lock waiter again before it blocks: 50, 100, 200 us apart
constexpr long kFirstSpinUs = 50;
constexpr long kFirstLockPauseUs = 1000;  // without a helper thread: the first pause of a waiter,
constexpr long kQueuePauseUs = 8000;    // the longest of a waiter behind another,
constexpr long kHeadPauseUs = 2000;     // and the longest of the waiter at the head
constexpr off_t kTurnstile = std::numeric_limits<off_t>::max();  // the turnstile byte
constexpr int kEioRetries = 61;         // kox_fgets: EIO, 1 s apart

constexpr size_t kCopyBuffer = 200000;

// Repeats call() while it fails (a negative result) with EINTR, or with
// EAGAIN too when again_too; errno is cleared before each try.  The last
// result, with errno as its try left it.
template <class Call>
auto retried(Call call, bool again_too = false) {
  for (;;) {
    errno = 0;
    const auto r = call();
    if (r >= 0 || (errno != EINTR && !(again_too && errno == EAGAIN))) return r;
  }
}

// 0 for a call that gave 0, else -1.
int zero_or_fail(int r) { return r == 0 ? 0 : -1; }
constexpr size_t kCopyBufferSmall = 10000;

// Sleeps for ms milliseconds, resuming after signals.
void pause_ms(long ms) {
  struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  struct timespec rem{};
  while (nanosleep(&ts, &rem) != 0 && errno == EINTR) ts = rem;
}

// Prints a message to standard output without disturbing errno.
void print_stdout(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void print_stdout(const char* fmt, ...) {
  int saved = errno;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fflush(stdout);
  errno = saved;
}

// Opens a stream as fopen would, but creates files with kFileMode and
// close-on-exec.  Null with errno on failure.
FILE* open_stream(const char* name, const char* mode) {
  int flags;
  std::string fdmode;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; fdmode = "r"; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; fdmode = "w"; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; fdmode = "a"; break;
    default: errno = EINVAL; return nullptr;
  }
  for (const char* p = mode + 1; *p != '\0' && *p != ','; ++p) {
    if (*p == '+') {
      flags = (flags & ~O_ACCMODE) | O_RDWR;
      if (fdmode.size() == 1) fdmode += '+';
    } else if (*p == 'x') {
      flags |= O_EXCL;
    }
    // 'b', 't', 'e', 'm', 'c' need nothing here.
  }
  int fd = sys<KOX_SYS_OPEN>()(name, flags | O_CLOEXEC, kFileMode);
  if (fd < 0) return nullptr;
  FILE* fp = ::fdopen(fd, fdmode.c_str());
  if (fp == nullptr) {
    int saved = errno;
    (void)sys<KOX_SYS_CLOSE>()(fd);  // the open failed already
    errno = saved;
  }
  return fp;
}

// kox_fopen without its message: the retry rule only.
FILE* open_stream_retried(const char* name, const char* mode) {
  int busy = 0;
  for (;;) {
    errno = 0;
    FILE* fp = open_stream(name, mode);
    if (fp != nullptr) return fp;
    if (errno == EINTR) continue;
    if ((errno == EMFILE || errno == EACCES) && busy < kOpenBusyRetries) {
      ++busy;
      pause_ms(1);
      continue;
    }
    return nullptr;
  }
}

// Writes total bytes to the stream, repeating attempts that wrote nothing
// because of EINTR or EAGAIN.  Returns the bytes written; fewer on an error.
size_t write_bytes(const char* p, size_t total, FILE* fp) {
  size_t done = 0;
  while (done < total) {
    errno = 0;
    size_t n = std::fwrite(p + done, 1, total - done, fp);
    done += n;
    if (done == total) break;
    if (n == 0) {
      if (errno == EINTR || errno == EAGAIN) {
        std::clearerr(fp);
        continue;
      }
      break;
    }
  }
  return done;
}

// Reads up to total bytes, going on after EINTR.  Returns the bytes read.
size_t read_bytes(char* p, size_t total, FILE* fp) {
  size_t done = 0;
  while (done < total) {
    errno = 0;
    size_t n = std::fread(p + done, 1, total - done, fp);
    done += n;
    if (done == total) break;
    if (std::ferror(fp) && errno == EINTR) {
      std::clearerr(fp);
      continue;
    }
    break;  // end of file or another error
  }
  return done;
}

// The limit of one waiting lock call (ms).
std::atomic<long> g_lock_wait_ms{kLockWaitMs};

using LockClock = std::chrono::steady_clock;

// The request of an open-file-description lock of len bytes from start.
struct flock lock_of(short type, off_t start, off_t len) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  fl.l_pid = 0;
  return fl;
}

// One non-blocking try of an open-file-description lock on len bytes from
// start.  Returns 0, or -1 with errno (EAGAIN/EACCES when the bytes are
// held by another open file).
int set_lock(int fd, short type, off_t start, off_t len) {
  struct flock fl = lock_of(type, start, len);
  int r;
  do {
    errno = 0;
    r = sys<KOX_SYS_FCNTL>()(fd, F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  return r;
}

bool lock_held_elsewhere(int err) { return err == EAGAIN || err == EACCES; }

// A number from [lo, hi], from a generator of the calling thread that is
// seeded anew in each process (a forked child must not draw its parent's
// numbers).  The C library's generator is left to its other users.
long draw(long lo, long hi) {
  thread_local std::minstd_rand gen;
  thread_local pid_t seeded_for = 0;
  const pid_t pid = ::getpid();
  if (seeded_for != pid) {
    const auto t = LockClock::now().time_since_epoch().count();
    gen.seed(static_cast<std::minstd_rand::result_type>(static_cast<uint64_t>(t) ^ (static_cast<uint64_t>(pid) << 20)) | 1u);
    seeded_for = pid;
  }
  return std::uniform_int_distribution<long>(lo, hi)(gen);
}

// The pauses of one waiter: from about a millisecond, doubling up to a
// longest pause, each drawn from the upper half of its span.
class Backoff {
 public:
  explicit Backoff(long longest_us) : longest_us_(longest_us) {}
  // Sleeps the next pause, ending no later than the deadline; false when
  // the deadline has passed already.
  bool pause(LockClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - LockClock::now()).count();
    if (left <= 0) return false;
    const long us = std::min<long>(draw(next_us_ / 2, next_us_), static_cast<long>(left));
    struct timespec ts{us / 1000000, (us % 1000000) * 1000L};
    struct timespec rem{};
    while (nanosleep(&ts, &rem) != 0 && errno == EINTR) ts = rem;
    next_us_ = std::min(next_us_ * 2, longest_us_);
    return true;
  }

 private:
  long next_us_ = kFirstLockPauseUs;
  long longest_us_;
};

// Tries len bytes from start until they are had, the deadline passes
// (EDEADLK) or a try fails otherwise.  0 or -1 with errno.
int poll_lock(int fd, short type, off_t start, off_t len, LockClock::time_point deadline, long longest_us) {
  Backoff backoff(longest_us);
  for (;;) {
    if (set_lock(fd, type, start, len) == 0) return 0;
    if (!lock_held_elsewhere(errno)) return -1;
    if (!backoff.pause(deadline)) {
      errno = EDEADLK;
      return -1;
    }
  }
}

// One blocked wait, run by a helper thread: the turnstile (when queued on
// it), then the region, both blocking (F_OFD_SETLKW), so that each is had
// the moment it is freed; the turnstile goes back as soon as the region is
// had.  The caller's thread cancels the helper at the deadline.
struct BlockedWait {
  BlockedWait(int f, short type, off_t len, bool q)
      : fd(f), turnstile(q), queue(lock_of(F_WRLCK, kTurnstile, 1)), region(lock_of(type, 0, len)) {}
  int fd;
  bool turnstile;
  struct flock queue;
  struct flock region;
  int cancel_state = 0;
  bool asked_region = false;  // the region's request was made
  std::mutex m;
  std::condition_variable cv;
  bool done = false;  // under m
  int result = -1;
  int err = 0;
};

// The helper thread.  It keeps nothing on its own stack (all it uses is in
// *w): a thread cancelled in fcntl is unwound past the bookkeeping that a
// sanitizer keeps of stack frames.  Its signals are blocked, so fcntl ends
// only with the lock, an error or the cancellation.
void* blocked_wait_main(void* arg) {
  auto* w = static_cast<BlockedWait*>(arg);
  int r = 0;
  if (w->turnstile) {
    do {
      r = sys<KOX_SYS_FCNTL>()(w->fd, F_OFD_SETLKW, &w->queue);
    } while (r != 0 && errno == EINTR);
  }
  if (r == 0) {
    w->asked_region = true;
    do {
      r = sys<KOX_SYS_FCNTL>()(w->fd, F_OFD_SETLKW, &w->region);
    } while (r != 0 && errno == EINTR);
  }
  w->err = errno;
  (void)pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &w->cancel_state);  // from here on it runs to its end
  if (w->turnstile) (void)set_lock(w->fd, F_UNLCK, kTurnstile, 1);
  w->m.lock();
  w->result = r;
  w->done = true;
  w->m.unlock();
  w->cv.notify_one();
  return nullptr;
}

// The wait of a waiter that found the region held (or the turnstile taken):
// blocking in a helper thread, which is cancelled at the deadline.  The
// caller's thread only waits for it; the helper gets no signals.  Where no
// thread can be started, the same wait polls.  0 or -1 with errno
// (EDEADLK when the time ran out).
int wait_blocked(int fd, short type, off_t len, bool turnstile, LockClock::time_point deadline) {
  BlockedWait w(fd, type, len, turnstile);
  sigset_t all, old;
  sigfillset(&all);
  (void)pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t helper;
  const int started = pthread_create(&helper, nullptr, blocked_wait_main, &w);
  (void)pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (started != 0) {
    if (turnstile && poll_lock(fd, F_WRLCK, kTurnstile, 1, deadline, kQueuePauseUs) != 0) return -1;
    const int r = poll_lock(fd, type, 0, len, deadline, kHeadPauseUs);
    const int err = errno;
    if (turnstile) (void)set_lock(fd, F_UNLCK, kTurnstile, 1);
    errno = err;
    return r;
  }
  bool done;
  {
    std::unique_lock<std::mutex> hold(w.m);
    done = w.cv.wait_until(hold, deadline, [&w] { return w.done; });
  }
  if (!done) (void)pthread_cancel(helper);
  (void)pthread_join(helper, nullptr);
  if (w.done && w.result == 0) return 0;
  // Whatever a cancelled helper may have taken goes back: the turnstile is
  // held only inside a call, and the region was not held before it once
  // its request had to wait (see kox_lock).
  if (w.asked_region) (void)set_lock(fd, F_UNLCK, 0, len);
  if (turnstile) (void)set_lock(fd, F_UNLCK, kTurnstile, 1);
  errno = w.done ? w.err : EDEADLK;
  return -1;
}

// Whether another open file holds the turnstile (a waiter queues): 1 yes,
// 0 no, -1 the query failed (errno).  A query, not a lock: nothing to give
// back, so a check costs one call.
int turnstile_taken(int fd) {
  struct flock fl = lock_of(F_RDLCK, kTurnstile, 1);
  int r;
  do {
    errno = 0;
    r = sys<KOX_SYS_FCNTL>()(fd, F_OFD_GETLK, &fl);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return -1;
  return fl.l_type == F_UNLCK ? 0 : 1;
}

// One try of a waiting call: the region, unless a waiter queues (the
// turnstile is held; read-write descriptors only).  1 had, 0 held or
// queued (*queued tells which), -1 another failure with errno.  A waiter
// that queues after the check finds the region taken or takes it first:
// either way nobody queued before the check is overtaken.
int try_in_turn(int fd, short type, off_t len, bool read_write, bool* queued) {
  *queued = false;
  if (read_write) {
    const int taken = turnstile_taken(fd);
    if (taken < 0) return -1;
    if (taken > 0) {
      *queued = true;
      return 0;
    }
  }
  if (set_lock(fd, type, 0, len) == 0) return 1;
  return lock_held_elsewhere(errno) ? 0 : -1;
}

// One waiting lock call on bytes 0 to len-1: at once when nobody queues and
// the region is free; three tries again within a third of a millisecond,
// which is what a short statement holds a table; then blocked, in turn
// behind the turnstile (see the top of the file), until the deadline.  0
// or -1 with errno (EDEADLK when the time ran out).
int wait_region(int fd, short type, off_t len, bool read_write, long wait_ms) {
  const auto deadline = LockClock::now() + std::chrono::milliseconds(wait_ms);
  long pause_us = kFirstSpinUs;
  for (int i = 0;; ++i) {
    bool queued = false;
    const int r = try_in_turn(fd, type, len, read_write, &queued);
    if (r != 0) return r > 0 ? 0 : -1;
    if (queued || i == kSpinTries || LockClock::now() + std::chrono::microseconds(pause_us) >= deadline) break;
    struct timespec ts{0, pause_us * 1000L};
    struct timespec rem{};
    while (nanosleep(&ts, &rem) != 0 && errno == EINTR) ts = rem;
    pause_us *= 2;
  }
  return wait_blocked(fd, type, len, read_write, deadline);
}

// One call of the byte-range locking primitive: mode 0 unlocks; modes 1 and
// 3 wait up to the limit and then fail with EDEADLK; modes 2 and 4 try once
// and fail with EACCES.  nested: the caller holds the lock that every
// waiting locker of this file takes first, so nobody can queue on it and
// the first try of a waiting mode skips the look at the turnstile.
// Returns 0 or -1 with errno.
int locking_call(int fd, int mode, long length, long wait_ms, int access = -1, bool nested = false) {
  short type;
  bool wait;
  switch (mode) {
    case KOX_LK_UNLCK: type = F_UNLCK; wait = false; break;
    case KOX_LK_LOCK: type = F_WRLCK; wait = true; break;
    case KOX_LK_NBLCK: type = F_WRLCK; wait = false; break;
    case KOX_LK_RLCK: type = F_RDLCK; wait = true; break;
    case KOX_LK_NBRLCK: type = F_RDLCK; wait = false; break;
    default: errno = EINVAL; return -1;
  }
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  // fcntl locks need the matching access: a descriptor open for reading only
  // cannot hold an exclusive lock, one open for writing only no shared lock.
  // access: the descriptor's O_ACCMODE when the caller knows it.
  const int flags = access >= 0 ? access : sys<KOX_SYS_FCNTL>()(fd, F_GETFL, nullptr);
  if (flags < 0) return -1;
  if (type == F_WRLCK && (flags & O_ACCMODE) == O_RDONLY) type = F_RDLCK;
  if (type == F_RDLCK && (flags & O_ACCMODE) == O_WRONLY) type = F_WRLCK;

  const auto len = static_cast<off_t>(length);
  if (wait && nested) {
    if (set_lock(fd, type, 0, len) == 0) return 0;
    if (!lock_held_elsewhere(errno)) return -1;
  }
  if (wait) return wait_region(fd, type, len, (flags & O_ACCMODE) == O_RDWR, wait_ms);
  if (set_lock(fd, type, 0, len) == 0) return 0;
  if (type != F_UNLCK && lock_held_elsewhere(errno)) errno = EACCES;
  return -1;
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

extern "C" {

FILE* kox_fopen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) {
    errno = EINVAL;
    print_stdout("fopen failed file=%s errno=%d\n", name != nullptr ? name : "(null)", errno);
    return nullptr;
  }
  FILE* fp = open_stream_retried(name, mode);
  if (fp == nullptr && errno != ENOENT)
    print_stdout("fopen failed file=%s errno=%d\n", name, errno);
  return fp;
}

int kox_open(const char* name, int flags, int perm) {
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  flags |= O_CLOEXEC;
  if (perm == -1) {
    int denied = 0;
    for (;;) {
      errno = 0;
      int fd = sys<KOX_SYS_OPEN>()(name, flags, kFileMode);
      if (fd >= 0) return fd;
      if (errno == EINTR) continue;
      // EACCES may be passing (another process replacing the file); the
      // errno of the last try is kept.
      if (errno == EACCES && denied < kOpenAccessRetries) {
        ++denied;
        pause_ms(1000);
        continue;
      }
      return -1;
    }
  }
  return retried([&] { return sys<KOX_SYS_OPEN>()(name, flags, static_cast<mode_t>(perm) & kNoOthers); });
}

int kox_creat(const char* name, int perm) {
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return retried([&] {
    return sys<KOX_SYS_OPEN>()(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(perm) & kNoOthers);
  });
}

size_t kox_fwrite(const void* buf, size_t size, size_t count, FILE* fp) {
  if (fp == nullptr) {
    errno = EINVAL;
    return 0;
  }
  size_t total;
  if (__builtin_mul_overflow(size, count, &total)) {
    errno = EOVERFLOW;
    return 0;
  }
  if (total > 0 && buf == nullptr) {
    errno = EINVAL;
    return 0;
  }
  if (write_bytes(static_cast<const char*>(buf), total, fp) != total) return 0;
  for (;;) {
    errno = 0;
    if (std::fflush(fp) == 0) break;
    if (errno != EINTR) return static_cast<size_t>(-1);
    std::clearerr(fp);
  }
  return count;
}

int kox_write(int fd, const void* buf, unsigned int count) {
  if (count > static_cast<unsigned int>(INT_MAX) || (count > 0 && buf == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  const char* p = static_cast<const char*>(buf);
  unsigned int done = 0;
  while (done < count) {
    errno = 0;
    ssize_t n = sys<KOX_SYS_WRITE>()(fd, p + done, count - done);
    if (n > 0) {
      done += static_cast<unsigned int>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0 && errno == 0) errno = EIO;  // a write of nothing is a failure
      return -1;
    }
  }
  return static_cast<int>(count);
}

int kox_access(const char* name, int mode) {
  if (name == nullptr) return 0;
  return zero_or_fail(retried([&] { return ::access(name, mode); }));
}

int kox_stat(const char* name, KOX_STAT* st) {
  if (name == nullptr || st == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return zero_or_fail(retried([&] { return ::stat(name, st); }, true));
}

int kox_mkdir(const char* name, ...) {
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return zero_or_fail(retried([&] { return ::mkdir(name, kDirMode); }));
}

void* kox_memcpy(void* dst, const void* src, int len) {
  if (len <= 0 || dst == src || dst == nullptr || src == nullptr) return dst;
  std::memmove(dst, src, static_cast<size_t>(len));
  return dst;
}

void* kox_memmove(void* dst, const void* src, int len) { return kox_memcpy(dst, src, len); }

int kox_rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return zero_or_fail(retried([&] { return sys<KOX_SYS_RENAME>()(from, to); }));
}

int kox_unlink(const char* name) {
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return zero_or_fail(retried([&] { return sys<KOX_SYS_UNLINK>()(name); }));
}

int64_t kox_lseek(int fd, int64_t offset, int origin) {
  return static_cast<int64_t>(retried([&] { return sys<KOX_SYS_LSEEK>()(fd, static_cast<off_t>(offset), origin); }));
}

int kox_read(int fd, void* buf, unsigned int count) {
  if (count > static_cast<unsigned int>(INT_MAX) || (count > 0 && buf == nullptr)) {
    errno = EINVAL;
    return -1;
  }
  char* p = static_cast<char*>(buf);
  unsigned int done = 0;
  while (done < count) {
    errno = 0;
    ssize_t n = sys<KOX_SYS_READ>()(fd, p + done, count - done);
    if (n > 0) {
      done += static_cast<unsigned int>(n);
    } else if (n == 0) {
      break;  // end of file
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return static_cast<int>(done);
}

int64_t kox_pread(int fd, void* buf, size_t count, int64_t offset) {
  if (count > static_cast<size_t>(INT64_MAX) || (count > 0 && buf == nullptr) || offset < 0) {
    errno = EINVAL;
    return -1;
  }
  char* p = static_cast<char*>(buf);
  size_t done = 0;
  while (done < count) {
    errno = 0;
    ssize_t n = sys<KOX_SYS_PREAD>()(fd, p + done, count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;  // end of file
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return static_cast<int64_t>(done);
}

int64_t kox_pwrite(int fd, const void* buf, size_t count, int64_t offset) {
  struct iovec one{const_cast<void*>(buf), count};
  return kox_pwritev(fd, &one, 1, offset);
}

int64_t kox_pwritev(int fd, const struct iovec* iov, int iovcnt, int64_t offset) {
  if (iovcnt < 0 || (iovcnt > 0 && iov == nullptr) || offset < 0) {
    errno = EINVAL;
    return -1;
  }
  size_t total = 0;
  for (int i = 0; i < iovcnt; ++i) {
    if ((iov[i].iov_len > 0 && iov[i].iov_base == nullptr) || __builtin_add_overflow(total, iov[i].iov_len, &total)) {
      errno = EINVAL;
      return -1;
    }
  }
  if (total > static_cast<size_t>(INT64_MAX)) {
    errno = EINVAL;
    return -1;
  }
  // The buffers not yet written whole: a short write moves into the first
  // one left, which is then written through a copy of its entry.
  int first = 0;
  size_t skip = 0;  // bytes of iov[first] already written
  size_t done = 0;
  while (done < total) {
    while (first < iovcnt && skip == iov[first].iov_len) {
      ++first;
      skip = 0;
    }
    struct iovec head{static_cast<char*>(iov[first].iov_base) + skip, iov[first].iov_len - skip};
    const off_t at = static_cast<off_t>(offset + static_cast<int64_t>(done));
    errno = 0;
    ssize_t n;
    if (skip == 0 && first == 0) {
      n = iovcnt == 1 ? sys<KOX_SYS_PWRITE>()(fd, iov[0].iov_base, iov[0].iov_len, at)
                      : sys<KOX_SYS_PWRITEV>()(fd, iov, iovcnt, at);
    } else {
      n = sys<KOX_SYS_PWRITE>()(fd, head.iov_base, head.iov_len, at);
    }
    if (n > 0) {
      size_t left = static_cast<size_t>(n);
      done += left;
      while (left > 0) {
        const size_t room = iov[first].iov_len - skip;
        if (left < room) {
          skip += left;
          left = 0;
        } else {
          left -= room;
          ++first;
          skip = 0;
        }
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0 && errno == 0) errno = EIO;  // a write of nothing is a failure
      return -1;
    }
  }
  return static_cast<int64_t>(total);
}

int kox_fsync(int fd) {
  return zero_or_fail(retried([&] { return sys<KOX_SYS_FSYNC>()(fd); }));
}

int kox_ftruncate(int fd, int64_t length) {
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  return zero_or_fail(retried([&] { return sys<KOX_SYS_FTRUNCATE>()(fd, static_cast<off_t>(length)); }));
}

int kox_lock(int fd, int mode, long length) {
  errno = 0;
  if (kox_lseek(fd, 0, SEEK_SET) < 0) return -1;
  if (length == 0) length = 4;
  mode &= 0x7f;
  for (;;) {
    if (locking_call(fd, mode, length, g_lock_wait_ms.load()) == 0) return 0;
    if (mode != KOX_LK_LOCK || errno != EDEADLK) return -1;
    pause_ms(100);
  }
}

int kox_lock_wait(int fd, int mode, long length, long wait_ms) {
  errno = 0;
  if (kox_lseek(fd, 0, SEEK_SET) < 0) return -1;
  if (length == 0) length = 4;
  return locking_call(fd, mode & 0x7f, length, wait_ms > 0 ? wait_ms : g_lock_wait_ms.load());
}

int kox_lock_rw(int fd, int mode, long length, long wait_ms) {
  errno = 0;
  if (length == 0) length = 4;
  return locking_call(fd, mode & 0x7f, length, wait_ms > 0 ? wait_ms : g_lock_wait_ms.load(), O_RDWR);
}

int kox_lock_rw_nested(int fd, int mode, long length, long wait_ms) {
  errno = 0;
  if (length == 0) length = 4;
  return locking_call(fd, mode & 0x7f, length, wait_ms > 0 ? wait_ms : g_lock_wait_ms.load(), O_RDWR, true);
}

long kox_set_lock_limit(long ms) { return g_lock_wait_ms.exchange(ms > 0 ? ms : kLockWaitMs); }

int kox_unlock(int fd, int mode, long length) {
  errno = 0;
  if (kox_lseek(fd, 0, SEEK_SET) < 0) return -1;
  if (length == 0) length = 4;  // as kox_lock: 0 would mean the whole file here
  return locking_call(fd, mode, length, g_lock_wait_ms.load());
}

size_t kox_fread(void* buf, size_t size, size_t count, FILE* fp) {
  if (count == 0 || size == 0) return 0;
  if (fp == nullptr || buf == nullptr) {
    errno = EINVAL;
    return 0;
  }
  size_t total;
  if (__builtin_mul_overflow(size, count, &total)) {
    errno = EOVERFLOW;
    return 0;
  }
  // Bytes rather than items, so that an item cut by EINTR is not lost.
  return read_bytes(static_cast<char*>(buf), total, fp) / size;
}

int kox_fseek(FILE* fp, int64_t offset, int origin) {
  if (fp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // fseeko writes pending output, drops read-ahead and moves the descriptor,
  // so the stream and its descriptor agree afterwards.
  return zero_or_fail(retried([&] { return ::fseeko(fp, static_cast<off_t>(offset), origin); }));
}

int kox_fclose(FILE* fp) {
  if (fp == nullptr) return 0;
  // fclose releases the stream whatever its result, so it is called once;
  // pending output is flushed first, where an interrupted flush can be
  // repeated without losing data.
  while (__fpending(fp) > 0) {
    errno = 0;
    if (std::fflush(fp) == 0 || errno != EINTR) break;
    std::clearerr(fp);
  }
  errno = 0;
  return std::fclose(fp) == 0 ? 0 : -1;
}

int kox_close(int fd) {
  if (fd < 0) return 0;
  errno = 0;
  if (sys<KOX_SYS_CLOSE>()(fd) == 0) return 0;
  // Linux releases the descriptor even when close is interrupted; a second
  // close could hit a descriptor opened meanwhile.
  if (errno == EINTR) return 0;
  return -1;
}

char* kox_fgets(char* buf, int size, FILE* fp) {
  if (buf == nullptr) return nullptr;
  if (size > 0) buf[0] = '\0';
  if (fp == nullptr) return nullptr;
  if (size <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  int eio = 0;
  for (;;) {
    errno = 0;
    if (std::fgets(buf, size, fp) != nullptr) return buf;
    if (!std::ferror(fp)) break;  // end of file
    // errno 10 is retried like EINTR.
    if (errno == EINTR || errno == 10) {
      std::clearerr(fp);
      continue;
    }
    if (errno == EIO && eio < kEioRetries) {
      ++eio;
      std::clearerr(fp);
      pause_ms(1000);
      continue;
    }
    break;
  }
  buf[0] = '\0';
  int saved = errno;
  if (saved != 0 || std::ferror(fp)) std::clearerr(fp);
  errno = saved;
  return nullptr;
}

int kox_fstat(int fd, KOX_STAT* st) {
  if (st == nullptr) {
    errno = EINVAL;
    print_stdout("fstat failed errno=%d\n", errno);
    return -1;
  }
  if (retried([&] { return sys<KOX_SYS_FSTAT>()(fd, st); }) == 0) return 0;
  print_stdout("fstat failed errno=%d\n", errno);
  return -1;
}

void* kox_memset(void* dst, int value, int len) {
  if (len <= 0 || dst == nullptr) return dst;
  std::memset(dst, value, static_cast<size_t>(len));
  return dst;
}

int kox_cpfile(const char* source, const char* target) {
  if (source == nullptr) return KOX_ERR_CP_SOURCE + EINVAL;
  if (target == nullptr) return KOX_ERR_CP_TARGET + EINVAL;
  struct Closer {
    void operator()(FILE* fp) const { (void)std::fclose(fp); }  // error paths only
  };
  std::unique_ptr<FILE, Closer> src(open_stream_retried(source, "r"));
  if (!src) return KOX_ERR_CP_SOURCE + errno;

  // Opening the target truncates it: refuse a target that is the source.
  struct stat ss{}, ts{};
  if (::fstat(fileno(src.get()), &ss) == 0 && ::stat(target, &ts) == 0 && ss.st_dev == ts.st_dev &&
      ss.st_ino == ts.st_ino)
    return KOX_ERR_CP_TARGET + EINVAL;

  std::unique_ptr<FILE, Closer> dst(open_stream_retried(target, "w"));
  if (!dst) return KOX_ERR_CP_TARGET + errno;

  size_t bufsize = kCopyBuffer;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[bufsize]);
  if (!buf) {
    bufsize = kCopyBufferSmall;
    buf.reset(new (std::nothrow) char[bufsize]);
  }
  if (!buf) return KOX_ERR_CP_NOMEM;

  int result = 0;
  for (;;) {
    size_t n = read_bytes(buf.get(), bufsize, src.get());
    if (n < bufsize && std::ferror(src.get())) {
      result = KOX_ERR_CP_READ + errno;
      break;
    }
    if (n > 0 && write_bytes(buf.get(), n, dst.get()) != n) {
      result = KOX_ERR_CP_WRITE + errno;
      break;
    }
    if (n < bufsize) break;  // end of the source
  }
  (void)std::fclose(src.release());  // read-only: nothing to lose
  errno = 0;
  int rc = std::fclose(dst.release());  // writes what is still buffered
  if (rc != 0 && result == 0) result = KOX_ERR_CP_WRITE + errno;
  return result;
}

const char* kox_basename(const char* path) {
  if (path == nullptr || path[0] == '\0') return path;
  if (std::strcmp(path, ".") == 0) return path + 1;
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (is_sep(*p)) base = p + 1;
  return base;
}

char* kox_dirname(const char* path, char* out) {
  if (out == nullptr) return nullptr;
  if (path == nullptr || path[0] == '\0') {
    out[0] = '\0';
    return out;
  }
  size_t len = std::strlen(path);
  size_t cut = len;  // no separator: the whole path
  for (size_t i = len; i-- > 0;) {
    if (is_sep(path[i])) {
      cut = (i == 0 && len == 1) ? len : i;
      break;
    }
  }
  std::memmove(out, path, cut);  // out may be the path itself
  out[cut] = '\0';
  return out;
}

int kox_setfilepermissions(const char* name, const char* perm) {
  if (name == nullptr) return KOX_ERR_PERM + EINVAL;
  long value = KOX_PERM_WRITE;
  if (perm != nullptr && perm[0] != '\0') value = std::strtol(perm, nullptr, 0);
  // The value is a set of permission flags of which only "writable" (128)
  // counts: with it the owner may read and write, without it nobody may write.
  struct stat st{};
  errno = 0;
  if (::stat(name, &st) != 0) return KOX_ERR_PERM + errno;
  mode_t mode = st.st_mode & 07777;
  if ((value & KOX_PERM_WRITE) != 0)
    mode |= S_IRUSR | S_IWUSR;
  else
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  return retried([&] { return ::chmod(name, mode); }) == 0 ? 0 : KOX_ERR_PERM + errno;
}

int kox_vfprintf(FILE* fp, const char* fmt, va_list ap) { return std::vfprintf(fp, fmt, ap); }

int kox_fprintf(FILE* fp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = std::vfprintf(fp, fmt, ap);
  va_end(ap);
  return r;
}

int kox_fflush(FILE* fp) { return std::fflush(fp); }

int64_t kox_filelength(int fd) {
  struct stat st{};
  return retried([&] { return sys<KOX_SYS_FSTAT>()(fd, &st); }) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

FILE* kox_freopen(const char* name, const char* mode, FILE* fp) {
  return std::freopen(name, mode, fp);
}

int64_t kox_ftell(FILE* fp) {
  if (fp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return kox_lseek(fileno(fp), 0, SEEK_CUR);
}

FILE* kox_stdin(void) { return stdin; }
FILE* kox_stdout(void) { return stdout; }
FILE* kox_stderr(void) { return stderr; }
int kox_errno(void) { return errno; }

int kox_fgetpos(FILE* fp, fpos_t* pos) { return std::fgetpos(fp, pos); }
int kox_fsetpos(FILE* fp, const fpos_t* pos) { return std::fsetpos(fp, pos); }

int kox_fscanf(FILE* fp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = std::vfscanf(fp, fmt, ap);
  va_end(ap);
  return r;
}

int kox_getc(FILE* fp) { return std::getc(fp); }
int kox_putc(int c, FILE* fp) { return std::putc(c, fp); }
int kox_fgetc(FILE* fp) { return std::fgetc(fp); }

int kox_statvfs(const char* path, KOX_STATVFS* out) {
  if (path == nullptr || out == nullptr) {
    errno = EINVAL;
    return -1;
  }
  struct statvfs sv{};
  if (retried([&] { return ::statvfs(path, &sv); }, true) != 0) return -1;
  unsigned long long bytes =
      static_cast<unsigned long long>(sv.f_bavail) * static_cast<unsigned long long>(sv.f_frsize);
  unsigned long long blocks = bytes / 4096;
  out->f_bsize = 4096;
  out->f_frsize = 4096;
  out->f_bavail = blocks > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(blocks);
  return 0;
}

char* koxlu_geterrstr(int unused, char* out) {
  if (out != nullptr) std::memcpy(out, "?", 2);
  return out;
}

char* convertToIFSName(char* name) { return name; }

}  // extern "C"
