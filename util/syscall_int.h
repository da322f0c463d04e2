// The table of system calls under the file wrappers (private to libkoxutil).
// sys<KOX_SYS_X>() gives the entry to call, with its own type.
#ifndef ZYN_UTIL_SYSCALL_INT_H
#define ZYN_UTIL_SYSCALL_INT_H

#include <sys/types.h>

#include "util/kox_fileio.h"

namespace zyn::util {

// The POSIX adapters: the default of each entry.
int sys_open(const char* path, int flags, mode_t mode);
int sys_close(int fd);
ssize_t sys_read(int fd, void* buf, size_t n);
ssize_t sys_write(int fd, const void* buf, size_t n);
ssize_t sys_pread(int fd, void* buf, size_t n, off_t off);
ssize_t sys_pwrite(int fd, const void* buf, size_t n, off_t off);
ssize_t sys_pwritev(int fd, const struct iovec* iov, int n, off_t off);
off_t sys_lseek(int fd, off_t off, int whence);
int sys_fsync(int fd);
int sys_ftruncate(int fd, off_t len);
int sys_fcntl(int fd, int cmd, void* arg);
int sys_fstat(int fd, struct stat* st);
int sys_rename(const char* from, const char* to);
int sys_unlink(const char* path);
int sys_fchmod(int fd, mode_t mode);

// The entry set at index, or null while it is the default.
kox_syscall_ptr syscall_override(int index);

template <int I> struct SysFn;
#define KOXUTIL_SYS(I, T, F)                   \
  template <> struct SysFn<I> {                \
    using type = T;                            \
    static constexpr type dflt = &F;           \
  }
KOXUTIL_SYS(KOX_SYS_OPEN, kox_sys_open_fn, sys_open);
KOXUTIL_SYS(KOX_SYS_CLOSE, kox_sys_close_fn, sys_close);
KOXUTIL_SYS(KOX_SYS_READ, kox_sys_read_fn, sys_read);
KOXUTIL_SYS(KOX_SYS_WRITE, kox_sys_write_fn, sys_write);
KOXUTIL_SYS(KOX_SYS_PREAD, kox_sys_pread_fn, sys_pread);
KOXUTIL_SYS(KOX_SYS_PWRITE, kox_sys_pwrite_fn, sys_pwrite);
KOXUTIL_SYS(KOX_SYS_PWRITEV, kox_sys_pwritev_fn, sys_pwritev);
KOXUTIL_SYS(KOX_SYS_LSEEK, kox_sys_lseek_fn, sys_lseek);
KOXUTIL_SYS(KOX_SYS_FSYNC, kox_sys_fsync_fn, sys_fsync);
KOXUTIL_SYS(KOX_SYS_FTRUNCATE, kox_sys_ftruncate_fn, sys_ftruncate);
KOXUTIL_SYS(KOX_SYS_FCNTL, kox_sys_fcntl_fn, sys_fcntl);
KOXUTIL_SYS(KOX_SYS_FSTAT, kox_sys_fstat_fn, sys_fstat);
KOXUTIL_SYS(KOX_SYS_RENAME, kox_sys_rename_fn, sys_rename);
KOXUTIL_SYS(KOX_SYS_UNLINK, kox_sys_unlink_fn, sys_unlink);
KOXUTIL_SYS(KOX_SYS_FCHMOD, kox_sys_fchmod_fn, sys_fchmod);
#undef KOXUTIL_SYS

// The entry to call now, with its own type.
template <int I>
typename SysFn<I>::type sys() {
  kox_syscall_ptr p = syscall_override(I);
  return p != nullptr ? reinterpret_cast<typename SysFn<I>::type>(p) : SysFn<I>::dflt;
}

}  // namespace zyn::util

#endif
