/* Text helpers of the static core: logical lines of definition files, growing
   text buffers, a pool allocator, printing through a redirectable stream and
   the user name.  lp_fprintf, lp_read_logical_line and lp_nt_user use
   process-wide buffers: one thread at a time, not re-entrant. */
#ifndef ZYN_CORE_BASE_LPSTR_H
#define ZYN_CORE_BASE_LPSTR_H

#include <stddef.h>
#include <stdio.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record-file code of a text file that contains binary zeros. */
#define LPIO_BINARY_ZEROS 82145280

/* One block of a pool: capacity, free bytes, next free address, next block,
   then the data. */
typedef struct LPPOOL {
  long l_capacity;
  long l_free;
  char *p_free;
  struct LPPOOL *p_next;
  /* the data follow the header */
} LPPOOL;

/* Reads the next logical line of a definition file: "*" lines and empty
   lines skipped, the line end and trailing blanks and tabs removed, a
   trailing "+" joins the next line behind one blank (without its leading
   blanks and tabs; an empty line ends a continued line).  With buf the line
   is copied cut to size-1 characters and buf is returned; with a null buf a
   newly allocated text is returned that the caller frees with free().  Null
   at the end of the file (a continuation in progress is lost) or when no
   memory is left.  Uses a process-wide buffer. */
char *lp_read_logical_line(char *buf, int size, FILE *fp);

/* Appends every text of the null-terminated argument series to *buf.  A null
   *buf is allocated; when the buffer is too small it grows to twice the
   needed size.  cap (optional) holds the capacity of *buf; without it the
   capacity is taken as strlen(*buf) + 1.  0, 8 no memory (buffer unchanged). */
ZYN_NODISCARD int lp_strcat_grow(char **buf, size_t *cap, ...);

/* Builds "cmd arg1 arg2 ..." from cmd and the null-terminated series the
   cursor *args points at (the cursor is left on the terminating null) into
   *buf.  With a buffer and its capacity the buffer is reused, grown to twice
   the needed size when too small; else one of twice the needed size is
   allocated.  0, 99 no memory or no cmd. */
ZYN_NODISCARD int lpccmd(const char *cmd, char ***args, char **buf, size_t *cap);

/* Hands out size bytes from the pool whose first block is *first; appends a
   block of max(block_size, size) when no block has room.  Null when no
   memory is left or size is negative.  Pieces are aligned for any type. */
void *lppool_alloc(long size, LPPOOL **first, long block_size);
/* Empties every block of the pool; nothing is freed. */
void lppool_reset(LPPOOL *first);
/* Frees every block of the pool and sets *first to null. */
void lppool_free(LPPOOL **first);

/* Formats into one process-wide buffer (texts longer than it are formatted
   into a temporary one) and writes the text to fp.  Text meant for the
   standard output or standard error goes to the redirect file when one is
   set.  0, 99 when formatting or writing fails. */
ZYN_NODISCARD int lp_fprintf(FILE *fp, const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* Creates a temporary file (removed when closed) and makes it the redirect
   file of lp_fprintf; returns it, or null when it cannot be created. */
FILE *lp_redirect_tmpfile(void);
/* Prints "'%s' line %4d: %-20s\n" (file name, line, text) through lp_fprintf. */
int lp_line_error(FILE *fp, const char *file_name, const char *text, int line);
/* Sets *out to the user name of the process (at most 20 characters, lower
   case) in a process-wide buffer, "NT-USER" when it cannot be read.  0. */
int lp_nt_user(char **out);
/* Sets *out to user, or to the process's user name when user is null.  0. */
int lp_user_or_nt(char **out, const char *user);
/* True exactly for LPIO_BINARY_ZEROS. */
int lpio_is_binary_zeros(long code);

#ifdef __cplusplus
}
#endif
#endif
