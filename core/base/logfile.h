/* Log files shared by several processes: append under an exclusive lock on
   the first four bytes, read dump files back as logical lines, make
   time-stamped archive directories.  Safe across processes; a handle belongs
   to one thread at a time. */
#ifndef ZYN_CORE_BASE_LOGFILE_H
#define ZYN_CORE_BASE_LOGFILE_H

#include <stddef.h>
#include <stdio.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of lplgop. */
#define LPLOG_APPEND 1        /* append under the lock */
#define LPLOG_READ 2          /* read logical lines */
#define LPLOG_QUOTE 4         /* added to either: quoted values span lines */
#define LPLOG_APPEND_NOLOCK 8 /* append without the lock */

/* Modes of an open handle. */
#define LPLOG_MODE_APPEND 1
#define LPLOG_MODE_READ 2

#define LPLOG_NAME_MAX 254      /* longest stored file name */
#define LPLOG_LINE 80           /* length of a continued dump line */
#define LPLOG_LINE_MAX 16777216 /* longest logical line lplgrd assembles */

/* Results of lplog_make_arcdir. */
#define LPLOG_ERR_NO_ARCDIR 26000000 /* ARCDIR is not set */
#define LPLOG_ERR_MKDIR 26100000     /* the directory cannot be made */
/* Size of the path buffer of lplog_make_arcdir: ARCDIR (255 characters), a
   separator, fourteen digits and the NUL. */
#define LPLOG_ARCDIR_SIZE 272

/* An open log file.  The read buffer of mode 2 grows to hold the longest
   logical line read so far; a logical line is never split. */
typedef struct LPLOG {
  FILE *fp;                       /* the stream */
  int quote;                      /* quote flag (LPLOG_QUOTE was given) */
  char name[LPLOG_NAME_MAX + 1];  /* the file name, cut to 254 characters */
  int mode;                       /* LPLOG_MODE_APPEND or LPLOG_MODE_READ */
  int locked;                     /* mode 1: the lock on bytes 0 to 3 is held */
  long pos;                       /* position counter */
  char *buf;                      /* mode 2: the logical line (malloc'd) */
  size_t buf_size;                /* its capacity in bytes */
} LPLOG;

/* Opens path with the flags above.  Appending handles wait for the lock and
   are positioned at the end.  Null when the flags name no mode or the file
   cannot be opened (reported once through the system message LOG_ERROR of
   group SYS: the text "lplgop", the file name, the error class and errno). */
LPLOG *lplgop(const char *path, int flags);
/* Formats into a handle open for appending: the count written, or -1 for a
   null handle or one not open for appending.  The format is the caller's own
   text, never outside data. */
ZYN_NODISCARD int lplog_printf(LPLOG *log, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* Writes every byte as "%x" without separators: 0, or -1 when not open for
   appending. */
ZYN_NODISCARD int lplog_hexdump(LPLOG *log, const void *bytes, long length);
/* Flushes a handle open for appending: -1 for a null handle, else 0. */
ZYN_NODISCARD int lplgfl(LPLOG *log);
/* Flushes, unlocks, closes and frees: the close result, or -1 (null handle,
   a failed seek, an unlock failure other than EACCES; the stream then stays
   open and the handle valid). */
ZYN_NODISCARD int lplgcl(LPLOG *log);
/* The next logical line of a handle open for reading, NUL-terminated, in the
   handle's buffer (valid until the next call); null at the end of the file,
   and then errno is 0.  Comment lines ("*" first) are skipped with their
   continuations; a line of exactly 80 characters ending in "+" continues on
   the next one without the "+"; with the quote flag a quoted value that is
   still open continues on the next line after a line end.  A file that ends
   inside a logical line gives what was assembled.  A logical line longer than
   LPLOG_LINE_MAX gives null with errno EOVERFLOW (traced). */
char *lplgrd(LPLOG *log);
/* The stream and its descriptor (null / -1 for a null handle). */
FILE *lplog_file(LPLOG *log);
int lplog_fileno(LPLOG *log);

/* Makes ARCDIR/YYYYMMDDhhmmss (local time) and writes its path into path
   (LPLOG_ARCDIR_SIZE bytes).  A name already taken is retried one second
   later with a new time stamp.  0, 26000000 without ARCDIR, 26100000 when
   the directory cannot be made. */
ZYN_NODISCARD int lplog_make_arcdir(char *path);

#ifdef __cplusplus
}

#include <string>
#include <string_view>

namespace zyn::base {

// Text from outside (a partner's file name or ODETTE id, a value read from
// the line) as a log line or trace shows it, so that it can neither end the
// line nor forge another: every control character (bytes below 0x20, NUL
// included, and 0x7F) becomes an escape, "\n", "\r" and "\t" for line end,
// return and tab, "\xHH" (two lower-case hexadecimal digits) for the
// others; every other byte, non-ASCII bytes included, stays as it is.
std::string log_escaped(std::string_view text);

// As log_escaped, but one line end at the very end is kept as it is: for a
// writer whose texts may carry their own final line end.
std::string log_escaped_line(std::string_view text);

}  // namespace zyn::base
#endif
#endif
