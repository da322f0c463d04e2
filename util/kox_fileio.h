/* File, stream and memory wrappers of libkoxutil.  Calls are retried on EINTR
   and, where a file is briefly held by another process, after a pause.
   Stateless; safe from any thread.  Sizes and positions are 64-bit. */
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

/* Free-space record of kox_statvfs: three 32-bit fields in this order. */
typedef struct KOX_STATVFS {
  uint32_t f_bsize;  /* block size, always 4096 */
  uint32_t f_frsize; /* fragment size, always 4096 */
  uint32_t f_bavail; /* free bytes available to the caller / 4096 */
} KOX_STATVFS;

typedef struct stat KOX_STAT; /* status record with a 64-bit size */

FILE *kox_fopen(const char *name, const char *mode);
int kox_open(const char *name, int flags, int perm);
int kox_creat(const char *name, int perm);
size_t kox_fwrite(const void *buf, size_t size, size_t count, FILE *fp);
int kox_write(int fd, const void *buf, unsigned int count);
int kox_access(const char *name, int mode);
int kox_stat(const char *name, KOX_STAT *st);
int kox_mkdir(const char *name, ...);
void *kox_memcpy(void *dst, const void *src, int len);
void *kox_memmove(void *dst, const void *src, int len);
int kox_rename(const char *from, const char *to);
int kox_unlink(const char *name);
int64_t kox_lseek(int fd, int64_t offset, int origin);
int kox_read(int fd, void *buf, unsigned int count);
int kox_lock(int fd, int mode, long length);
int kox_unlock(int fd, int mode, long length);
size_t kox_fread(void *buf, size_t size, size_t count, FILE *fp);
int kox_fseek(FILE *fp, int64_t offset, int origin);
int kox_fclose(FILE *fp);
int kox_close(int fd);
char *kox_fgets(char *buf, int size, FILE *fp);
int kox_fstat(int fd, KOX_STAT *st);
void *kox_memset(void *dst, int value, int len);
int kox_cpfile(const char *source, const char *target);
const char *kox_basename(const char *path);
char *kox_dirname(const char *path, char *out);
int kox_setfilepermissions(const char *name, const char *perm);
int kox_vfprintf(FILE *fp, const char *fmt, va_list ap);
int kox_fprintf(FILE *fp, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int kox_fflush(FILE *fp);
int64_t kox_filelength(int fd);
FILE *kox_freopen(const char *name, const char *mode, FILE *fp);
int64_t kox_ftell(FILE *fp);
FILE *kox_stdin(void);
FILE *kox_stdout(void);
FILE *kox_stderr(void);
int kox_errno(void);
int kox_fgetpos(FILE *fp, fpos_t *pos);
int kox_fsetpos(FILE *fp, const fpos_t *pos);
int kox_fscanf(FILE *fp, const char *fmt, ...);
int kox_getc(FILE *fp);
int kox_putc(int c, FILE *fp);
int kox_fgetc(FILE *fp);
int kox_statvfs(const char *path, KOX_STATVFS *out);
char *koxlu_geterrstr(int unused, char *out);
char *convertToIFSName(char *name);

#ifdef __cplusplus
}
#endif
#endif
