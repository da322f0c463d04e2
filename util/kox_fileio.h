/* File, stream and memory wrappers of libkoxutil.  Calls are retried on EINTR
   and, where a file is briefly held by another process, after a pause.
   Stateless; safe from any thread and across processes.  Sizes and positions are 64-bit. */
#ifndef KOX_FILEIO_H
#define KOX_FILEIO_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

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
int kox_write(int fd, const void *buf, unsigned int count);
/* 0 or -1; a null name gives 0. */
int kox_access(const char *name, int mode);
int kox_stat(const char *name, KOX_STAT *st);
/* Creates a directory (mode 0770 less the umask); a further argument is ignored. */
int kox_mkdir(const char *name, ...);
/* Copy with overlap allowed; nothing happens for len <= 0 or dst == src. */
void *kox_memcpy(void *dst, const void *src, int len);
void *kox_memmove(void *dst, const void *src, int len);
int kox_rename(const char *from, const char *to);
int kox_unlink(const char *name);
int64_t kox_lseek(int fd, int64_t offset, int origin);
/* Reads until count bytes are read or the end of the file: bytes read or -1. */
int kox_read(int fd, void *buf, unsigned int count);
/* Locks bytes 0 to length-1 (length 0: 4 bytes) with an open-file-description
   lock and leaves the descriptor at offset 0.  Mode 1 waits without limit
   (tries once a second; after ten failed tries a further 100 ms), mode 3 gives
   up after ten tries with EDEADLK, modes 2 and 4 try once (EACCES).  A
   descriptor that is open for reading only takes a shared lock in place of an
   exclusive one, one open for writing only an exclusive one in place of a
   shared one.  0 or -1. */
int kox_lock(int fd, int mode, long length);
/* Moves to offset 0 and applies the mode once to bytes 0 to length-1
   (length 0: 4 bytes).  0 or -1. */
int kox_unlock(int fd, int mode, long length);
/* Reads until count items are read, the end of the file or an error other
   than EINTR: the number of whole items read. */
size_t kox_fread(void *buf, size_t size, size_t count, FILE *fp);
/* Moves the stream (pending output is written first): 0 or -1. */
int kox_fseek(FILE *fp, int64_t offset, int origin);
/* Closes the stream: 0 or -1; a null stream gives 0. */
int kox_fclose(FILE *fp);
/* 0 or -1; a negative descriptor gives 0. */
int kox_close(int fd);
/* Reads a line: the buffer or null (end of file, error).  EINTR is retried at
   once, EIO up to 61 times 1 s apart. */
char *kox_fgets(char *buf, int size, FILE *fp);
/* 0 or -1; a failure prints "fstat failed errno=%d\n" to standard output. */
int kox_fstat(int fd, KOX_STAT *st);
void *kox_memset(void *dst, int value, int len);
/* Copies a file: 0 or an error number of band 24800000.  A target that is
   the source itself is refused with 24801000 + EINVAL. */
int kox_cpfile(const char *source, const char *target);
/* The part of the path behind its last "/" or "\\" (pointer into the path). */
const char *kox_basename(const char *path);
/* Copies the path into out, cut at its last "/" or "\\"; out must hold
   strlen(path) + 1 bytes.  Returns out. */
char *kox_dirname(const char *path, char *out);
/* Sets the file writable (the value has bit 128) or read-only; the text is a
   number with automatic base, empty means 128.  0 or 24805000 + errno. */
int kox_setfilepermissions(const char *name, const char *perm);
int kox_vfprintf(FILE *fp, const char *fmt, va_list ap);
int kox_fprintf(FILE *fp, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int kox_fflush(FILE *fp);
/* Length of the file, or -1. */
int64_t kox_filelength(int fd);
FILE *kox_freopen(const char *name, const char *mode, FILE *fp);
/* Position of the stream's descriptor, not corrected for the stream's buffer. */
int64_t kox_ftell(FILE *fp);
FILE *kox_stdin(void);
FILE *kox_stdout(void);
FILE *kox_stderr(void);
int kox_errno(void);
int kox_fgetpos(FILE *fp, fpos_t *pos);
int kox_fsetpos(FILE *fp, const fpos_t *pos);
int kox_fscanf(FILE *fp, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(scanf, 2, 3)))
#endif
    ;
int kox_getc(FILE *fp);
int kox_putc(int c, FILE *fp);
int kox_fgetc(FILE *fp);
/* Fills the free-space record: 0 or -1 with errno. */
int kox_statvfs(const char *path, KOX_STATVFS *out);
/* Writes "?" into out (at least 2 bytes) and returns out. */
char *koxlu_geterrstr(int unused, char *out);
/* Returns the name unchanged. */
char *convertToIFSName(char *name);

#ifdef __cplusplus
}
#endif
#endif
