// Named objects between processes on Linux.
//
// Design: each object is one file in "<database directory>/.run/".  Presence
// is an OFD lock (F_OFD_SETLK) on byte 0 of that file: holders of events and
// of the wake-up semaphore keep a shared lock, a unique-process object is an
// exclusive lock.  OFD locks belong to the open file description, so they are
// independent of other descriptors of the same process, and the kernel drops
// them when the holder dies.  A process that can take the exclusive lock
// knows that nobody holds the object and starts it afresh.  Events keep their
// state word in the file, mapped MAP_SHARED.  The wake-up semaphore is a
// POSIX named semaphore, because its count must be waitable; presence still
// comes from the lock, since a POSIX semaphore outlives a crashed owner.
//
// Invariants:
//   1. An object's file is never removed: removing it while another process
//      opens it would split one object into two.
//   2. An event's state word is cleared only under the exclusive lock, so no
//      holder ever sees a fresh start of an object it holds.
//   3. Writers of the wake-up semaphore hold an exclusive lock on byte 1
//      around reading the count and posting, so the count never passes the
//      maximum.
//   4. The runtime directory is 0770 and object files are 0660, whatever the
//      umask: owner and group only.
//
// Uses the operating system only (fcntl, mmap, futex, POSIX semaphores).
#include "platform/named/named.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace zyn::named {
namespace {

constexpr mode_t kDirMode = 0770;
constexpr mode_t kFileMode = 0660;
constexpr off_t kPresenceByte = 0;
constexpr off_t kWriterByte = 1;
constexpr off_t kEventFileSize = 8;
constexpr std::size_t kMaxSemName = 240;
// Another process holds the exclusive lock of an event only while it starts
// the event afresh; wait for that at most this many milliseconds.
constexpr int kOpenRetryMs = 2000;

// A descriptor closed on scope exit unless released.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

int fail(NamedError* err, NamedStep step, int sys) {
  if (err != nullptr) {
    err->step = step;
    err->sys = sys;
  }
  return kNamedFailed;
}

// fcntl OFD lock on one byte; cmd F_OFD_SETLK, F_OFD_SETLKW or F_OFD_GETLK.
int lock_byte(int fd, int cmd, short type, off_t byte, struct flock* out = nullptr) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  fl.l_pid = 0;
  int rc;
  do {
    rc = ::fcntl(fd, cmd, &fl);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0 && out != nullptr) *out = fl;
  return rc;
}

bool lock_busy(int e) { return e == EAGAIN || e == EACCES; }

// Opens the runtime directory, making it when create is set.
int open_run_dir(std::string_view db_dir, bool create, NamedError* err) {
  std::string dir = named_run_dir(db_dir);
  if (create && ::mkdir(dir.c_str(), kDirMode) != 0 && errno != EEXIST) {
    return fail(err, NamedStep::kRunDir, errno);
  }
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(err, NamedStep::kRunDir, errno);
  if (create) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      return fail(err, NamedStep::kRunDirMode, e);
    }
    // The umask may have taken the group's bits; only the owner can set them.
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kDirMode &&
        ::fchmod(fd, kDirMode) != 0) {
      int e = errno;
      ::close(fd);
      return fail(err, NamedStep::kRunDirMode, e);
    }
  }
  return fd;
}

// Opens (create: or creates) the object's file read-write.
int open_object(std::string_view db_dir, std::string_view name, bool create, NamedError* err) {
  std::string fname = named_file_name(name);
  if (fname.empty()) return fail(err, NamedStep::kOpen, EINVAL);
  Fd dir(open_run_dir(db_dir, create, err));
  if (dir.get() < 0) return kNamedFailed;
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  Fd fd(::openat(dir.get(), fname.c_str(), flags, kFileMode));
  if (fd.get() < 0) return fail(err, NamedStep::kOpen, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(err, NamedStep::kOpen, errno);
  if (!S_ISREG(st.st_mode)) return fail(err, NamedStep::kOpen, EINVAL);
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kFileMode &&
      ::fchmod(fd.get(), kFileMode) != 0) {
    return fail(err, NamedStep::kOpen, errno);
  }
  return fd.release();
}

std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

timespec monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

timespec add_ms(timespec ts, int ms) {
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Milliseconds from now until deadline, at least 0.
long ms_until(const timespec& deadline) {
  timespec now = monotonic_now();
  long ms = (deadline.tv_sec - now.tv_sec) * 1000L + (deadline.tv_nsec - now.tv_nsec) / 1000000L;
  return ms > 0 ? ms : 0;
}

std::atomic_ref<std::uint32_t> state_of(std::uint32_t* word) {
  return std::atomic_ref<std::uint32_t>(*word);
}

}  // namespace

std::string named_file_name(std::string_view object_name) {
  std::string out(object_name);
  for (char& c : out) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-';
    if (!keep) c = '_';
  }
  // "." and ".." would name directories.
  if (out == "." || out == "..") out.assign(out.size(), '_');
  return out;
}

std::string named_run_dir(std::string_view db_dir) {
  // Trailing separators go (a lone one stays); no directory is ".".  The
  // result is built once, never assigned over.
  std::size_t end = db_dir.size();
  while (end > 1 && (db_dir[end - 1] == '/' || db_dir[end - 1] == '\\')) --end;
  std::string dir(end == 0 ? std::string_view(".") : db_dir.substr(0, end));
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  dir += "/.run";
  return dir;
}

int named_prepare_run_dir(std::string_view db_dir, NamedError* err) {
  Fd dir(open_run_dir(db_dir, true, err));
  return dir.get() < 0 ? kNamedFailed : kNamedOk;
}

bool named_object_exists(std::string_view db_dir, std::string_view object_name) {
  Fd fd(open_object(db_dir, object_name, false, nullptr));
  if (fd.get() < 0) return false;
  struct flock fl {};
  if (lock_byte(fd.get(), F_OFD_GETLK, F_WRLCK, kPresenceByte, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// ---- Unique-process objects ------------------------------------------------

int named_unique_take(std::string_view db_dir, std::string_view object_name, int* handle,
                      NamedError* err) {
  if (handle == nullptr) return fail(err, NamedStep::kNotOpen, EINVAL);
  *handle = -1;
  Fd fd(open_object(db_dir, object_name, true, err));
  if (fd.get() < 0) return kNamedFailed;
  if (lock_byte(fd.get(), F_OFD_SETLK, F_WRLCK, kPresenceByte) != 0) {
    if (lock_busy(errno)) return kNamedHeld;
    return fail(err, NamedStep::kLock, errno);
  }
  *handle = fd.release();
  return kNamedOk;
}

void named_unique_release(int handle) {
  if (handle < 0) return;
  (void)lock_byte(handle, F_OFD_SETLK, F_UNLCK, kPresenceByte);  // close drops it anyway
  ::close(handle);
}

int named_unique_test(std::string_view db_dir, std::string_view object_name, NamedError* err) {
  int handle = -1;
  int rc = named_unique_take(db_dir, object_name, &handle, err);
  if (rc == kNamedOk) named_unique_release(handle);
  return rc;
}

// ---- The monitor's wake-up semaphore ---------------------------------------

std::string named_semaphore_name(std::string_view db_dir, std::string_view object_name) {
  std::string dir = named_run_dir(db_dir);
  char real[PATH_MAX];
  if (::realpath(dir.c_str(), real) != nullptr) dir = real;
  std::string fname = named_file_name(object_name);
  char hash[20];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(fnv1a(dir + "/" + fname)));
  std::string name = std::string("/zyn.") + hash + "." + fname;
  if (name.size() > kMaxSemName) name.resize(kMaxSemName);
  return name;
}

WakeSemaphore::~WakeSemaphore() { close(); }

int WakeSemaphore::create(std::string_view db_dir, std::string_view object_name,
                          NamedError* err) {
  close();
  Fd fd(open_object(db_dir, object_name, true, err));
  if (fd.get() < 0) return kNamedFailed;
  std::string name = named_semaphore_name(db_dir, object_name);
  // What an earlier owner left behind (also after a crash) is dropped.
  (void)::sem_unlink(name.c_str());  // ENOENT when there was none
  sem_t* sem = ::sem_open(name.c_str(), O_CREAT | O_EXCL, kFileMode, 0U);
  if (sem == SEM_FAILED) return fail(err, NamedStep::kSemaphore, errno);
  // sem_open applies the umask; give the group its rights back (glibc keeps
  // named semaphores as /dev/shm/sem.<name>).  A failure leaves fewer rights.
  std::string shm = "/dev/shm/sem." + name.substr(1);
  (void)::chmod(shm.c_str(), kFileMode);
  if (lock_byte(fd.get(), F_OFD_SETLK, F_RDLCK, kPresenceByte) != 0) {
    int e = errno;
    ::sem_close(sem);
    ::sem_unlink(name.c_str());
    return fail(err, NamedStep::kLock, e);
  }
  fd_ = fd.release();
  sem_ = sem;
  sem_name_ = name;
  return kNamedOk;
}

int WakeSemaphore::wait(int timeout_ms) {
  if (sem_ == nullptr) return kNamedFailed;
  if (timeout_ms == 0) {
    int rc;
    do {
      rc = ::sem_trywait(sem_);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return kNamedOk;
    return errno == EAGAIN ? kNamedTimeout : kNamedFailed;
  }
  if (timeout_ms < 0) {
    while (::sem_wait(sem_) != 0) {
      if (errno != EINTR) return kNamedFailed;
    }
    return kNamedOk;
  }
  timespec deadline = add_ms(monotonic_now(), timeout_ms);
  while (::sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline) != 0) {
    if (errno == ETIMEDOUT) return kNamedTimeout;
    if (errno != EINTR) return kNamedFailed;
  }
  return kNamedOk;
}

int WakeSemaphore::post_self() noexcept {
  if (sem_ == nullptr) return kNamedFailed;
  return ::sem_post(sem_) == 0 ? kNamedOk : kNamedFailed;
}

int WakeSemaphore::count() const {
  if (sem_ == nullptr) return -1;
  int value = 0;
  if (::sem_getvalue(sem_, &value) != 0) return -1;
  return value;
}

void WakeSemaphore::close() {
  if (sem_ != nullptr) {
    ::sem_close(sem_);
    (void)::sem_unlink(sem_name_.c_str());  // writers now find no monitor
    sem_ = nullptr;
    sem_name_.clear();
  }
  if (fd_ >= 0) {
    ::close(fd_);  // drops the presence lock
    fd_ = -1;
  }
}

int named_wake_release(std::string_view db_dir, std::string_view object_name, NamedError* err) {
  NamedError open_err;
  Fd fd(open_object(db_dir, object_name, false, &open_err));
  if (fd.get() < 0) {
    if (open_err.sys == ENOENT) return kNamedAbsent;
    return fail(err, open_err.step, open_err.sys);
  }
  // Writers one at a time: the count read below stays true until the post.
  if (lock_byte(fd.get(), F_OFD_SETLKW, F_WRLCK, kWriterByte) != 0) {
    return fail(err, NamedStep::kLock, errno);
  }
  struct flock fl {};
  if (lock_byte(fd.get(), F_OFD_GETLK, F_WRLCK, kPresenceByte, &fl) != 0) {
    return fail(err, NamedStep::kLock, errno);
  }
  if (fl.l_type == F_UNLCK) return kNamedAbsent;  // the owner has gone
  std::string name = named_semaphore_name(db_dir, object_name);
  sem_t* sem = ::sem_open(name.c_str(), 0);
  if (sem == SEM_FAILED) {
    if (errno == ENOENT) return kNamedAbsent;
    return fail(err, NamedStep::kSemaphore, errno);
  }
  int value = 0;
  int rc = kNamedOk;
  if (::sem_getvalue(sem, &value) != 0) {
    rc = fail(err, NamedStep::kSemaphore, errno);
  } else if (value >= kWakeMax) {
    rc = kNamedFull;
  } else if (::sem_post(sem) != 0) {
    rc = fail(err, NamedStep::kSemaphore, errno);
  }
  ::sem_close(sem);
  return rc;  // closing fd drops the writers' lock
}

// ---- Manual-reset events ---------------------------------------------------

NamedEvent::NamedEvent(NamedEvent&& other) noexcept : fd_(other.fd_), word_(other.word_) {
  other.fd_ = -1;
  other.word_ = nullptr;
}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    word_ = other.word_;
    other.fd_ = -1;
    other.word_ = nullptr;
  }
  return *this;
}

NamedEvent::~NamedEvent() { close(); }

int NamedEvent::open_or_create(std::string_view db_dir, std::string_view object_name,
                               bool* created, NamedError* err) {
  close();
  if (created != nullptr) *created = false;
  Fd fd(open_object(db_dir, object_name, true, err));
  if (fd.get() < 0) return kNamedFailed;
  bool fresh = false;
  for (int tries = 0;; ++tries) {
    if (lock_byte(fd.get(), F_OFD_SETLK, F_WRLCK, kPresenceByte) == 0) {
      fresh = true;
      break;
    }
    if (!lock_busy(errno)) return fail(err, NamedStep::kLock, errno);
    if (lock_byte(fd.get(), F_OFD_SETLK, F_RDLCK, kPresenceByte) == 0) break;
    if (!lock_busy(errno)) return fail(err, NamedStep::kLock, errno);
    // Someone is starting the event afresh right now.
    if (tries >= kOpenRetryMs) return fail(err, NamedStep::kLock, EAGAIN);
    ::usleep(1000);
  }
  if (fresh) {
    // Nobody holds the event: whatever the file says is left from before.
    const unsigned char zeros[kEventFileSize] = {};
    if (::pwrite(fd.get(), zeros, sizeof zeros, 0) != static_cast<ssize_t>(sizeof zeros) ||
        ::ftruncate(fd.get(), kEventFileSize) != 0) {
      return fail(err, NamedStep::kMap, errno != 0 ? errno : EIO);
    }
  } else {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(err, NamedStep::kMap, errno);
    if (st.st_size < kEventFileSize) return fail(err, NamedStep::kMap, EINVAL);
  }
  void* p = ::mmap(nullptr, kEventFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (p == MAP_FAILED) return fail(err, NamedStep::kMap, errno);
  if (fresh && lock_byte(fd.get(), F_OFD_SETLK, F_RDLCK, kPresenceByte) != 0) {
    int e = errno;
    ::munmap(p, kEventFileSize);
    return fail(err, NamedStep::kLock, e);
  }
  fd_ = fd.release();
  word_ = static_cast<std::uint32_t*>(p);
  if (created != nullptr) *created = fresh;
  return kNamedOk;
}

int NamedEvent::set(NamedError* err) {
  if (word_ == nullptr) return fail(err, NamedStep::kNotOpen, EBADF);
  state_of(word_).store(1);
  // Wake waiters of every process (the mapping is shared, so no PRIVATE flag).
  (void)::syscall(SYS_futex, word_, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  return kNamedOk;
}

int NamedEvent::reset(NamedError* err) {
  if (word_ == nullptr) return fail(err, NamedStep::kNotOpen, EBADF);
  state_of(word_).store(0);
  return kNamedOk;
}

int NamedEvent::poll(bool* is_set, NamedError* err) const {
  if (word_ == nullptr) return fail(err, NamedStep::kNotOpen, EBADF);
  bool s = state_of(word_).load() != 0;
  if (is_set != nullptr) *is_set = s;
  return kNamedOk;
}

int NamedEvent::wait(int timeout_ms) const {
  if (word_ == nullptr) return kNamedFailed;
  timespec deadline = add_ms(monotonic_now(), timeout_ms > 0 ? timeout_ms : 0);
  for (;;) {
    if (state_of(word_).load() != 0) return kNamedOk;
    timespec rel{};
    timespec* prel = nullptr;
    if (timeout_ms >= 0) {
      long ms = ms_until(deadline);
      if (ms == 0) return kNamedTimeout;
      rel.tv_sec = ms / 1000;
      rel.tv_nsec = (ms % 1000) * 1000000L;
      prel = &rel;
    }
    long rc = ::syscall(SYS_futex, word_, FUTEX_WAIT, 0U, prel, nullptr, 0);
    if (rc != 0 && errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT) return kNamedFailed;
  }
}

void NamedEvent::close() {
  if (word_ != nullptr) {
    ::munmap(word_, kEventFileSize);
    word_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);  // drops the presence lock
    fd_ = -1;
  }
}

}  // namespace zyn::named
