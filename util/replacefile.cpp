// Replacing a file whole: kox_replacefile, and kox_fsyncdir beneath it.
//
// The new content goes to a temporary file in the target's directory; it is
// forced to disk, renamed over the target (rename is atomic within one file
// system, so a reader opens the old file or the new one), and the directory
// is forced so that the rename itself survives a power loss.  Every file that
// a program replaces whole (configuration files, environment key files, the
// transaction files of the journal) goes through here.
//
// Invariants:
//  1. Before the rename nothing but the temporary file has changed; every
//     failure up to and including the rename removes it, and the target is
//     as it was.
//  2. A temporary file that another writer holds (KOX_RPL_EXCL, EEXIST) is
//     never removed.
//  3. errno after a failure is that of the failing step, not of the clean-up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "util/kox_fileio.h"
#include "util/syscall_int.h"

namespace {

constexpr int kUniqueTries = 100;
constexpr char kSuffix[] = "XXXXXX";
constexpr size_t kSuffixLen = sizeof kSuffix - 1;

bool ends_unique(const char* tmp, size_t len) {
  return len >= kSuffixLen && std::memcmp(tmp + len - kSuffixLen, kSuffix, kSuffixLen) == 0;
}

// Six letters and digits that differ between calls and processes.
void fill_unique(char* out) {
  static std::atomic<unsigned long> counter{0};
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec ts{};
  (void)clock_gettime(CLOCK_REALTIME, &ts);  // any value will do
  unsigned long long v = static_cast<unsigned long long>(ts.tv_nsec) ^
                         (static_cast<unsigned long long>(::getpid()) << 20) ^
                         (counter.fetch_add(1) * 0x9e3779b97f4a7c15ULL);
  for (size_t i = 0; i < kSuffixLen; ++i) {
    v = v * 6364136223846793005ULL + 1442695040888963407ULL;
    out[i] = kChars[(v >> 33) % (sizeof kChars - 1)];
  }
}

// Creates the temporary file: a descriptor or -1 with errno.
int create_temp(char* tmp, int perm, int flags) {
  const size_t len = std::strlen(tmp);
  if (!ends_unique(tmp, len)) {
    const int oflags = O_WRONLY | O_CREAT | ((flags & KOX_RPL_EXCL) != 0 ? O_EXCL : O_TRUNC);
    return kox_open(tmp, oflags, perm);
  }
  for (int i = 0; i < kUniqueTries; ++i) {
    fill_unique(tmp + len - kSuffixLen);
    const int fd = kox_open(tmp, O_WRONLY | O_CREAT | O_EXCL, perm);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno EEXIST
}

}  // namespace

extern "C" {

int kox_fsyncdir(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string dir = path;
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  const int fd = kox_open(dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return -1;
  const int rc = kox_fsync(fd);
  const int saved = errno;
  (void)kox_close(fd);  // read-only: nothing to lose
  errno = saved;
  return rc;
}

int kox_replacefile(const char* target, char* tmp, int mode, int flags, kox_replace_writer write, void* arg) {
  if (target == nullptr || tmp == nullptr || write == nullptr || *tmp == '\0' || mode < -1 || mode > 07777) {
    errno = EINVAL;
    return KOX_RPL_CREATE;
  }
  // With a mode of its own the file is made private first and gets its mode
  // exactly afterwards, whatever the umask.
  const int fd = create_temp(tmp, mode >= 0 ? 0600 : 0660, flags);
  if (fd < 0) return KOX_RPL_CREATE;
  const bool sync = (flags & KOX_RPL_NOSYNC) == 0;

  int step = KOX_RPL_OK;
  if (mode >= 0 && zyn::util::sys<KOX_SYS_FCHMOD>()(fd, static_cast<mode_t>(mode)) != 0) step = KOX_RPL_SYNC;
  if (step == KOX_RPL_OK) {
    errno = 0;
    if (write(fd, arg) != 0) {
      step = KOX_RPL_WRITE;
      if (errno == 0) errno = EIO;
    }
  }
  if (step == KOX_RPL_OK && sync && kox_fsync(fd) != 0) step = KOX_RPL_SYNC;
  if (step != KOX_RPL_OK) {
    const int saved = errno;
    (void)kox_close(fd);     // the file is dropped anyway
    (void)kox_unlink(tmp);   // only our temporary file
    errno = saved;
    return step;
  }
  if (kox_close(fd) != 0) step = KOX_RPL_SYNC;
  if (step == KOX_RPL_OK && kox_rename(tmp, target) != 0) step = KOX_RPL_RENAME;
  if (step != KOX_RPL_OK) {
    const int saved = errno;
    (void)kox_unlink(tmp);
    errno = saved;
    return step;
  }
  if (sync && kox_fsyncdir(target) != 0) return KOX_RPL_DIRSYNC;
  return KOX_RPL_OK;
}

}  // extern "C"
