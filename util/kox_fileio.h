/* File, stream and memory wrappers of libkoxutil.  Calls are retried on EINTR
   and, where a file is briefly held by another process, after a pause.
   Safe from any thread and across processes.  Sizes and positions are 64-bit.
   The descriptor calls reach the system through one table of entries that a
   test may swap (kox_syscall_set) to make the N-th call fail. */
#ifndef KOX_FILEIO_H
#define KOX_FILEIO_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

/* A result that must not be ignored; "(void)call();" ignores it on purpose
   (from C++; GCC's C attribute cannot be silenced). */
#ifndef ZYN_NODISCARD
#ifdef __cplusplus
#define ZYN_NODISCARD [[nodiscard]]
#else
#define ZYN_NODISCARD __attribute__((warn_unused_result))
#endif
#endif

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

struct iovec;

/* Error numbers of kox_cpfile and kox_setfilepermissions (band 24800000). */
#define KOX_ERR_CP_SOURCE 24800000 /* + errno: source cannot be opened */
#define KOX_ERR_CP_TARGET 24801000 /* + errno: target cannot be opened */
#define KOX_ERR_CP_NOMEM 24802000  /* no memory for the copy buffer */
#define KOX_ERR_CP_WRITE 24803000  /* + errno: write error */
#define KOX_ERR_CP_READ 24804000   /* + errno: read error */
#define KOX_ERR_PERM 24805000      /* + errno: permissions cannot be changed */

/* Lock modes of kox_lock / kox_unlock. */
#define KOX_LK_UNLCK 0  /* unlock */
#define KOX_LK_LOCK 1   /* exclusive lock, wait */
#define KOX_LK_NBLCK 2  /* exclusive lock, no wait */
#define KOX_LK_RLCK 3   /* shared lock, wait */
#define KOX_LK_NBRLCK 4 /* shared lock, no wait */

/* Permission value of kox_setfilepermissions that makes a file writable. */
#define KOX_PERM_WRITE 128

/* Free-space record of kox_statvfs: three 32-bit fields in this order. */
typedef struct KOX_STATVFS {
  uint32_t f_bsize;  /* block size, always 4096 */
  uint32_t f_frsize; /* fragment size, always 4096 */
  uint32_t f_bavail; /* free bytes available to the caller / 4096 */
} KOX_STATVFS;

typedef struct stat KOX_STAT; /* status record with a 64-bit size */

/* Opens a stream.  EINTR is retried at once; EMFILE and EACCES up to 10 times
   1 ms apart.  Null on failure with errno of the last try; every failure but
   ENOENT prints "fopen failed file=%s errno=%d\n" to standard output.  Files
   it creates get mode 0660 (less the umask). */
FILE *kox_fopen(const char *name, const char *mode);
/* Opens a descriptor.  perm -1: none given (a created file gets 0660); EACCES
   is then retried 10 times 1 s apart.  With a permission only EINTR is
   retried.  Others never get access to a created file.  -1 on failure. */
int kox_open(const char *name, int flags, int perm);
/* Creates or truncates a file for writing; -1 on failure. */
int kox_creat(const char *name, int perm);
/* Writes all items and flushes the stream: count, 0 on a write error,
   (size_t)-1 when the flush fails. */
size_t kox_fwrite(const void *buf, size_t size, size_t count, FILE *fp);
/* Writes all bytes: count or -1. */
ZYN_NODISCARD int kox_write(int fd, const void *buf, unsigned int count);
/* 0 or -1; a null name gives 0. */
ZYN_NODISCARD int kox_access(const char *name, int mode);
ZYN_NODISCARD int kox_stat(const char *name, KOX_STAT *st);
/* Creates a directory (mode 0770 less the umask); a further argument is ignored. */
ZYN_NODISCARD int kox_mkdir(const char *name, ...);
/* Copy with overlap allowed; nothing happens for len <= 0 or dst == src. */
void *kox_memcpy(void *dst, const void *src, int len);
void *kox_memmove(void *dst, const void *src, int len);
ZYN_NODISCARD int kox_rename(const char *from, const char *to);
ZYN_NODISCARD int kox_unlink(const char *name);
int64_t kox_lseek(int fd, int64_t offset, int origin);
/* Reads until count bytes are read or the end of the file: bytes read or -1. */
int kox_read(int fd, void *buf, unsigned int count);
/* Locks bytes 0 to length-1 (length 0: 4 bytes) with an open-file-description
   lock and leaves the descriptor at offset 0.  Mode 3 waits up to the limit
   of one waiting call (10 s, the time of ten tries a second apart) and then
   fails with EDEADLK; mode 1 waits without limit (after each such call a
   further 100 ms, then the next); modes 2 and 4 try once (EACCES when the
   region is held).  A waiter blocks and takes the region the moment it is
   released, in turn: no later waiting call overtakes it (a helper thread
   waits for the caller, which gets no signal of it).  A descriptor
   that is open for reading only takes a shared lock in place of an
   exclusive one, one open for writing only an exclusive one in place of a
   shared one.  0 or -1.
   REQUIRES: in the waiting modes the descriptor does not hold the region
   already, else a waiter of another process at the head of the queue waits
   for it and this call for that waiter, until the limit. */
ZYN_NODISCARD int kox_lock(int fd, int mode, long length);
/* One waiting call of kox_lock with a limit of its own: modes 1 and 3 wait
   up to wait_ms milliseconds (0 or less: the limit of one waiting call) and
   then fail with EDEADLK, without a further call; the other modes as in
   kox_lock.  0 or -1. */
ZYN_NODISCARD int kox_lock_wait(int fd, int mode, long length, long wait_ms);
/* kox_lock_wait for a descriptor open read-write, as the database's table
   files are: the same modes and waits, without looking up the access mode
   and without moving the file position (length 0: 4 bytes).  0 or -1. */
ZYN_NODISCARD int kox_lock_rw(int fd, int mode, long length, long wait_ms);
/* kox_lock_rw for a file that every waiting locker locks only while it
   holds another lock first (a table's index file under the table's lock):
   nobody can queue on it meanwhile, so a free region is taken in one call
   without looking for a queue; a held region is waited for in turn as
   kox_lock_rw does.  0 or -1. */
ZYN_NODISCARD int kox_lock_rw_nested(int fd, int mode, long length, long wait_ms);
/* Sets the limit of one waiting lock call in milliseconds for the whole
   process (0 or less: back to 10,000); returns the limit it replaces.  For
   tests that must not wait ten seconds. */
long kox_set_lock_limit(long ms);
/* Moves to offset 0 and applies the mode once to bytes 0 to length-1
   (length 0: 4 bytes).  0 or -1. */
ZYN_NODISCARD int kox_unlock(int fd, int mode, long length);
/* Reads until count items are read, the end of the file or an error other
   than EINTR: the number of whole items read. */
size_t kox_fread(void *buf, size_t size, size_t count, FILE *fp);
/* Moves the stream (pending output is written first): 0 or -1. */
ZYN_NODISCARD int kox_fseek(FILE *fp, int64_t offset, int origin);
/* Closes the stream: 0 or -1; a null stream gives 0. */
ZYN_NODISCARD int kox_fclose(FILE *fp);
/* 0 or -1; a negative descriptor gives 0. */
ZYN_NODISCARD int kox_close(int fd);
/* Reads a line: the buffer or null (end of file, error).  EINTR is retried at
   once, EIO up to 61 times 1 s apart. */
char *kox_fgets(char *buf, int size, FILE *fp);
/* 0 or -1; a failure prints "fstat failed errno=%d\n" to standard output. */
ZYN_NODISCARD int kox_fstat(int fd, KOX_STAT *st);
void *kox_memset(void *dst, int value, int len);
/* Copies a file: 0 or an error number of band 24800000.  A target that is
   the source itself is refused with 24801000 + EINVAL. */
ZYN_NODISCARD int kox_cpfile(const char *source, const char *target);
/* The part of the path behind its last "/" or "\\" (pointer into the path). */
const char *kox_basename(const char *path);
/* Copies the path into out, cut at its last "/" or "\\"; out must hold
   strlen(path) + 1 bytes.  Returns out. */
char *kox_dirname(const char *path, char *out);
/* Sets the file writable (the value has bit 128) or read-only; the text is a
   number with automatic base, empty means 128.  0 or 24805000 + errno. */
ZYN_NODISCARD int kox_setfilepermissions(const char *name, const char *perm);
int kox_vfprintf(FILE *fp, const char *fmt, va_list ap);
int kox_fprintf(FILE *fp, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
ZYN_NODISCARD int kox_fflush(FILE *fp);
/* Length of the file, or -1. */
int64_t kox_filelength(int fd);
FILE *kox_freopen(const char *name, const char *mode, FILE *fp);
/* Position of the stream's descriptor, not corrected for the stream's buffer. */
int64_t kox_ftell(FILE *fp);
FILE *kox_stdin(void);
FILE *kox_stdout(void);
FILE *kox_stderr(void);
int kox_errno(void);
ZYN_NODISCARD int kox_fgetpos(FILE *fp, fpos_t *pos);
ZYN_NODISCARD int kox_fsetpos(FILE *fp, const fpos_t *pos);
int kox_fscanf(FILE *fp, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(scanf, 2, 3)))
#endif
    ;
int kox_getc(FILE *fp);
int kox_putc(int c, FILE *fp);
int kox_fgetc(FILE *fp);
/* Fills the free-space record: 0 or -1 with errno. */
ZYN_NODISCARD int kox_statvfs(const char *path, KOX_STATVFS *out);
/* Writes "?" into out (at least 2 bytes) and returns out. */
char *koxlu_geterrstr(int unused, char *out);
/* Returns the name unchanged. */
char *convertToIFSName(char *name);

/* ---- Descriptor I/O for storage ------------------------------------------
   Each retries EINTR (errno is 0 before each attempt) and leaves every other
   errno as the system gave it: ENOSPC, EIO, ENOENT stay distinct. */

/* Reads up to count bytes at offset, going on after short reads: the bytes
   read (fewer only at the end of the file) or -1.  The file position stays. */
int64_t kox_pread(int fd, void *buf, size_t count, int64_t offset);
/* Writes all count bytes at offset, going on after short writes: count or
   -1 (a write of nothing counts as a failure, errno EIO).  The position stays. */
ZYN_NODISCARD int64_t kox_pwrite(int fd, const void *buf, size_t count, int64_t offset);
/* Writes the iovcnt buffers one after the other at offset, all of them: the
   total or -1 (as kox_pwrite). */
ZYN_NODISCARD int64_t kox_pwritev(int fd, const struct iovec *iov, int iovcnt, int64_t offset);
/* Forces the file's data and size to the disk: 0 or -1. */
ZYN_NODISCARD int kox_fsync(int fd);
/* Sets the file's length (cuts or extends with zeros): 0 or -1. */
ZYN_NODISCARD int kox_ftruncate(int fd, int64_t length);
/* Forces the directory that holds path (its part before the last "/"; "."
   without one) to the disk, so that a rename or create in it survives a
   power loss: 0 or -1. */
ZYN_NODISCARD int kox_fsyncdir(const char *path);

/* ---- Replacing a file whole ----------------------------------------------
   kox_replacefile writes the new content under the temporary name tmp
   (which the caller puts in the target's directory, so that the rename
   stays on one file system), forces it to disk, renames it over target and
   forces the directory.  A reader sees the old file or the new one, never a
   part.  On a failure up to and including the rename the temporary file is
   removed and target is as it was. */

/* Flags of kox_replacefile. */
#define KOX_RPL_EXCL 1   /* the temporary file must not exist (else EEXIST) */
#define KOX_RPL_NOSYNC 2 /* no fsync of the file and the directory: atomic, not durable */

/* Results of kox_replacefile: the step that failed, errno as it left it. */
#define KOX_RPL_OK 0
#define KOX_RPL_CREATE 1  /* the temporary file cannot be created */
#define KOX_RPL_WRITE 2   /* the writer returned non-zero */
#define KOX_RPL_SYNC 3    /* the mode, fsync or close of the temporary file failed */
#define KOX_RPL_RENAME 4  /* the rename failed */
#define KOX_RPL_DIRSYNC 5 /* the directory cannot be forced: the new file is in place,
                             but a power loss may give the old one back */

/* Writes the content through fd (open for writing at offset 0); 0, or
   non-zero to give up (errno then tells why). */
typedef int (*kox_replace_writer)(int fd, void *arg);

/* Replaces target whole with what write puts into fd.  tmp: the temporary
   name; when it ends in "XXXXXX" those six characters are replaced by a
   unique suffix (tmp is changed in place; KOX_RPL_EXCL is implied).  mode:
   the new file's permission bits exactly (whatever the umask), or -1 for the
   wrappers' 0660 less the umask.  flags: KOX_RPL_*.  Returns KOX_RPL_OK or
   the step that failed; with KOX_RPL_DIRSYNC the new file is in place. */
ZYN_NODISCARD int kox_replacefile(const char *target, char *tmp, int mode, int flags,
                                  kox_replace_writer write, void *arg);

/* ---- The table of system calls -------------------------------------------
   Every descriptor call above and kox_open, kox_creat, kox_read, kox_write,
   kox_lseek, kox_close, kox_lock, kox_unlock, kox_fstat, kox_filelength,
   kox_rename, kox_unlink reach the system through these entries (model:
   SQLite's os_unix.c).  An entry is the POSIX call by default; a test swaps
   one for a double that fails on request and calls the entry it replaced.
   Retries of EINTR happen above the table: a double that fails with EINTR
   sees the call again.  Swapping is atomic per entry; swap while no other
   thread does file I/O. */

/* Indexes of the entries. */
#define KOX_SYS_OPEN 0      /* int (const char *path, int flags, mode_t mode) */
#define KOX_SYS_CLOSE 1     /* int (int fd) */
#define KOX_SYS_READ 2      /* ssize_t (int fd, void *buf, size_t n) */
#define KOX_SYS_WRITE 3     /* ssize_t (int fd, const void *buf, size_t n) */
#define KOX_SYS_PREAD 4     /* ssize_t (int fd, void *buf, size_t n, off_t off) */
#define KOX_SYS_PWRITE 5    /* ssize_t (int fd, const void *buf, size_t n, off_t off) */
#define KOX_SYS_PWRITEV 6   /* ssize_t (int fd, const struct iovec *iov, int n, off_t off) */
#define KOX_SYS_LSEEK 7     /* off_t (int fd, off_t off, int whence) */
#define KOX_SYS_FSYNC 8     /* int (int fd) */
#define KOX_SYS_FTRUNCATE 9 /* int (int fd, off_t len) */
#define KOX_SYS_FCNTL 10    /* int (int fd, int cmd, void *arg): locks and F_GETFL */
#define KOX_SYS_FSTAT 11    /* int (int fd, struct stat *st) */
#define KOX_SYS_RENAME 12   /* int (const char *from, const char *to) */
#define KOX_SYS_UNLINK 13   /* int (const char *path) */
#define KOX_SYS_FCHMOD 14   /* int (int fd, mode_t mode) */
#define KOX_SYS_COUNT 15

typedef int (*kox_sys_open_fn)(const char *path, int flags, mode_t mode);
typedef int (*kox_sys_close_fn)(int fd);
typedef ssize_t (*kox_sys_read_fn)(int fd, void *buf, size_t n);
typedef ssize_t (*kox_sys_write_fn)(int fd, const void *buf, size_t n);
typedef ssize_t (*kox_sys_pread_fn)(int fd, void *buf, size_t n, off_t off);
typedef ssize_t (*kox_sys_pwrite_fn)(int fd, const void *buf, size_t n, off_t off);
typedef ssize_t (*kox_sys_pwritev_fn)(int fd, const struct iovec *iov, int n, off_t off);
typedef off_t (*kox_sys_lseek_fn)(int fd, off_t off, int whence);
typedef int (*kox_sys_fsync_fn)(int fd);
typedef int (*kox_sys_ftruncate_fn)(int fd, off_t len);
typedef int (*kox_sys_fcntl_fn)(int fd, int cmd, void *arg);
typedef int (*kox_sys_fstat_fn)(int fd, struct stat *st);
typedef int (*kox_sys_rename_fn)(const char *from, const char *to);
typedef int (*kox_sys_unlink_fn)(const char *path);
typedef int (*kox_sys_fchmod_fn)(int fd, mode_t mode);

/* An entry of any type; cast it to the entry's own type to call it. */
typedef void (*kox_syscall_ptr)(void);

/* The name of entry index ("open", "pwrite", ...), or null beyond the table. */
const char *kox_syscall_name(int index);
/* The index of the entry named name, or -1. */
int kox_syscall_index(const char *name);
/* Sets an entry; a null fn puts the POSIX call back.  0, or -1 with errno
   ENOENT when there is no such entry. */
ZYN_NODISCARD int kox_syscall_set(const char *name, kox_syscall_ptr fn);
ZYN_NODISCARD int kox_syscall_set_at(int index, kox_syscall_ptr fn);
/* The entry as it is now, or null when there is no such entry. */
kox_syscall_ptr kox_syscall_get(const char *name);
kox_syscall_ptr kox_syscall_get_at(int index);
/* The POSIX call of an entry, or null when there is no such entry. */
kox_syscall_ptr kox_syscall_default_at(int index);
/* Puts every entry back to its POSIX call. */
void kox_syscall_reset(void);

#ifdef __cplusplus
}
#endif
#endif
