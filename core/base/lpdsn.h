/* Data-set-name service: questions and small operations on file names (size,
   existence, access, full path, record format, legal and unique names, inbox
   paths) and the relative form of temporary names.  Results live in
   process-wide buffers; one thread at a time. */
#ifndef ZYN_CORE_BASE_LPDSN_H
#define ZYN_CORE_BASE_LPDSN_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Actions of lpdsn and their further arguments. */
#define DSN_SIZE 1               /* int64_t *size: size of the file */
#define DSN_SIZE_READ 2          /* int64_t *size: size by reading the file */
#define DSN_EXIST 3              /* 0 exists (file or directory), else 8 */
#define DSN_NOP 4                /* nothing, 0 */
#define DSN_READABLE 5           /* 0 readable, else 16 */
#define DSN_WRITABLE 6           /* 0 writable, else 16 */
#define DSN_FULL 7               /* char **out: full path; 99 on failure */
#define DSN_RECFM 8              /* char out[2]: record format letter, "U" */
#define DSN_MAXRECL 9            /* int32_t *len: maximum record length or 0 */
#define DSN_ASSERT 10            /* const char *recfm, int reclen, int64_t size */
#define DSN_ALLOC 11             /* const char *recfm, int reclen, int64_t size */
#define DSN_MAKE_NAME 12         /* char **out, const char *prefix */
#define DSN_TIME_STAMP 13        /* char **out */
#define DSN_VDSN 14              /* char **out */
#define DSN_NEW_NAME 15          /* char **out */
#define DSN_NOP2 16              /* nothing, 0 */
#define DSN_IS_DIR 17            /* 0 directory, else 40 */
#define DSN_MAKE_NAME_FOR_USER 18 /* char **out, const char *base, char *id */
#define DSN_JOIN 19              /* char **out, const char *directory */

/* Return codes of lpdsn and the temporary-name functions. */
#define DSN_ERR_MISSING 8        /* missing or unreadable; invalid name */
#define DSN_ERR_ACCESS 16        /* no read or write access */
#define DSN_ERR_RECL 28          /* record length differs */
#define DSN_ERR_RECFM 32         /* record format differs, no record file */
#define DSN_ERR_CREATE 36        /* record file cannot be created */
#define DSN_ERR_NOTDIR 40        /* not a directory */
#define DSN_ERR_FAIL 99          /* no full path; empty file not created */
#define DSN_ERR_NOT_RELATIVE 20500000 /* neither "<zyntmp>" nor absolute, or ".." in a "<zyntmp>" name */
#define DSN_ERR_NOT_BELOW_TEMP 20600000 /* neither below TEMP nor relative */

/* Prefix of a temporary name relative to the TEMP directory. */
#define DSN_TMP_PREFIX "<zyntmp>"

/* lpdsn (action, name, further arguments...): 0 or a code (see above).
   Names of the out-text actions point into a buffer of the service that the
   next call overwrites (at most 254 characters).  Backslashes in names are
   taken as separators.  The inbox and join actions (18, 19) refuse a name
   or id that is not a single path component with 8.  Any other action: 8. */
ZYN_NODISCARD int lpdsn(int action, const char *name, ...);

/* "<zyntmp>rest" becomes TEMP + "/" + rest; an absolute name is copied;
   a rest with a ".." component (it could leave TEMP) and anything else give
   20500000 (or the environment service's error when TEMP is
   missing).  out holds at least 256 bytes; 8 when the result does not fit. */
ZYN_NODISCARD int R2ATmpFname(const char *name, char *out);
/* A name below TEMP becomes "<zyntmp>" + the rest (one leading separator
   dropped); a relative name is copied; otherwise 20600000.  out: 256 bytes. */
ZYN_NODISCARD int A2RTmpFname(const char *name, char *out);
/* 1 when name begins with "<zyntmp>", else 0. */
int IsRTmpFname(const char *name);

/* Sets the file's permission from perm, a number with automatic base: an
   octal or hexadecimal text gives the mode bits (0640); the decimal values of
   the Windows flags keep their meaning (128 writable: 0660, 256 read-only:
   0440, 384: 0660); any other decimal value gives the mode bits.  Empty or
   null perm: writable (0660).  The write bit of others is never set (0666
   gives 0664).  0, or -1 with errno set. */
ZYN_NODISCARD int lpdsn_chmod(const char *name, const char *perm);

/* The process-wide switch that makes the record-file layer open every file
   type except S and D as a record file with header. */
void lpio_force_vmode(int on);
int lpio_get_force_vmode(void);

#ifdef __cplusplus
}
#endif
#endif
