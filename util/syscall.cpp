// The table of system calls under the file wrappers.
//
// Each entry holds the function a wrapper calls for one system call; its
// default is a thin adapter over the POSIX call (fixed argument lists, so
// that variadic open and fcntl get one type each).  Tests swap entries by
// name or index to fail the N-th call, and put them back with
// kox_syscall_reset.  This is the one place where libkoxutil's descriptor
// wrappers meet the system.
//
// Invariants:
//  1. An entry is never null to its callers: one set to null (or to its
//     default) is the default, also before static initialisation.
//  2. Entries are read and written atomically, so a swap never tears; the
//     wrappers read an entry once per attempt.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/syscall_int.h"

namespace zyn::util {

int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int sys_close(int fd) { return ::close(fd); }
ssize_t sys_read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t sys_write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
ssize_t sys_pread(int fd, void* buf, size_t n, off_t off) { return ::pread(fd, buf, n, off); }
ssize_t sys_pwrite(int fd, const void* buf, size_t n, off_t off) { return ::pwrite(fd, buf, n, off); }
ssize_t sys_pwritev(int fd, const struct iovec* iov, int n, off_t off) { return ::pwritev(fd, iov, n, off); }
off_t sys_lseek(int fd, off_t off, int whence) { return ::lseek(fd, off, whence); }
int sys_fsync(int fd) { return ::fsync(fd); }
int sys_ftruncate(int fd, off_t len) { return ::ftruncate(fd, len); }
int sys_fcntl(int fd, int cmd, void* arg) { return ::fcntl(fd, cmd, arg); }
int sys_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int sys_rename(const char* from, const char* to) { return std::rename(from, to); }
int sys_unlink(const char* path) { return ::unlink(path); }
int sys_fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

}  // namespace zyn::util

namespace {

using namespace zyn::util;

struct Name {
  const char* name;
  kox_syscall_ptr dflt;
};

template <int I>
Name name_of(const char* name) {
  return {name, reinterpret_cast<kox_syscall_ptr>(SysFn<I>::dflt)};
}

// In the order of the KOX_SYS_* indexes.
const Name* names() {
  static const Name table[KOX_SYS_COUNT] = {
      name_of<KOX_SYS_OPEN>("open"),       name_of<KOX_SYS_CLOSE>("close"),
      name_of<KOX_SYS_READ>("read"),       name_of<KOX_SYS_WRITE>("write"),
      name_of<KOX_SYS_PREAD>("pread"),     name_of<KOX_SYS_PWRITE>("pwrite"),
      name_of<KOX_SYS_PWRITEV>("pwritev"), name_of<KOX_SYS_LSEEK>("lseek"),
      name_of<KOX_SYS_FSYNC>("fsync"),     name_of<KOX_SYS_FTRUNCATE>("ftruncate"),
      name_of<KOX_SYS_FCNTL>("fcntl"),     name_of<KOX_SYS_FSTAT>("fstat"),
      name_of<KOX_SYS_RENAME>("rename"),   name_of<KOX_SYS_UNLINK>("unlink"),
      name_of<KOX_SYS_FCHMOD>("fchmod"),
  };
  return table;
}

// Null while an entry is its default: zero before any constructor runs, so
// wrappers called from static initialisers already work.
std::atomic<kox_syscall_ptr> g_override[KOX_SYS_COUNT];

bool valid(int index) { return index >= 0 && index < KOX_SYS_COUNT; }

}  // namespace

namespace zyn::util {

kox_syscall_ptr syscall_override(int index) { return g_override[index].load(std::memory_order_acquire); }

}  // namespace zyn::util

extern "C" {

const char* kox_syscall_name(int index) { return valid(index) ? names()[index].name : nullptr; }

int kox_syscall_index(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < KOX_SYS_COUNT; ++i)
    if (std::strcmp(names()[i].name, name) == 0) return i;
  return -1;
}

int kox_syscall_set_at(int index, kox_syscall_ptr fn) {
  if (!valid(index)) {
    errno = ENOENT;
    return -1;
  }
  // The default is kept as null, so that an unswapped entry costs one load.
  g_override[index].store(fn == names()[index].dflt ? nullptr : fn, std::memory_order_release);
  return 0;
}

int kox_syscall_set(const char* name, kox_syscall_ptr fn) { return kox_syscall_set_at(kox_syscall_index(name), fn); }

kox_syscall_ptr kox_syscall_get_at(int index) {
  if (!valid(index)) return nullptr;
  kox_syscall_ptr p = g_override[index].load(std::memory_order_acquire);
  return p != nullptr ? p : names()[index].dflt;
}

kox_syscall_ptr kox_syscall_get(const char* name) { return kox_syscall_get_at(kox_syscall_index(name)); }

kox_syscall_ptr kox_syscall_default_at(int index) { return valid(index) ? names()[index].dflt : nullptr; }

void kox_syscall_reset(void) {
  for (auto& e : g_override) e.store(nullptr, std::memory_order_release);
}

}  // extern "C"
