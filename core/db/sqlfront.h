/* SQL front end lpdbi: parses a statement of the system's SQL dialect, binds
   the caller's host-variable descriptors, keeps the named cursors and the
   automatic-commit mode, and runs the statement on a back end through the
   operation table.  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_DB_SQLFRONT_H
#define ZYN_CORE_DB_SQLFRONT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "core/db/sqlif.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the front end (0 success; the back end's codes are passed
   on). */
#define LPDBI_E_SYNTAX 24201001         /* syntax error */
#define LPDBI_E_MISSING_HOSTVAR 24201002 /* fewer descriptors than parameters or result columns */
#define LPDBI_E_SURPLUS_HOSTVAR 24201003 /* the list's null is not where it must be */
#define LPDBI_E_UNKNOWN_CURSOR 24201004
#define LPDBI_E_CURSOR_OPEN 24201005
#define LPDBI_E_CURSOR_NOT_OPEN 24201006
#define LPDBI_E_HOSTVAR_TYPE 24201008    /* a descriptor of an unsuitable type */
#define LPDBI_E_AUTOCOMMIT_ON 24201009   /* COMMIT/ROLLBACK WORK with automatic commit on */
#define LPDBI_E_NO_DB 24201020           /* CLOSE_DB without an open database */
#define LPDBI_E_DB_OPEN 24201021         /* OPEN_DB with a database open */

/* Type codes of a bind descriptor. */
#define HV_CHAR 1  /* NUL-terminated text buffer */
#define HV_FLOAT 2 /* 32-bit float */
#define HV_INT 4   /* 32-bit integer */
#define HV_SHORT 8 /* 16-bit integer */

/* Bind descriptor: in-use flag, type code and the address of the caller's
   variable.  Made by the lpdbi_* functions (sqlutil.h); the front end marks
   it free once the statement has consumed it. */
typedef struct HOSTVAR {
  int16_t i_inuse;
  int16_t i_type;
  void *p_var;
} HOSTVAR;

/* The operation table: one row per back-end number 0 to 6; only row
   DBI_ISAM (the ISAM back end) is filled, at the first call of lpdbi. */
#define DBI_NBACKENDS 7
#define DBI_ISAM 5
extern DBI_BACKEND dbi_backend[DBI_NBACKENDS];

/* Most parameters and most result columns of one statement. */
#define LPDBI_MAX_ITEMS 30

/* Statement kinds handed to the journal. */
#define LPDBI_KIND_NONE 0
#define LPDBI_KIND_OPEN_DB 1
#define LPDBI_KIND_CLOSE_DB 2
#define LPDBI_KIND_CREATE_TABLE 3
#define LPDBI_KIND_CREATE_INDEX 4
#define LPDBI_KIND_DELETE 5
#define LPDBI_KIND_INSERT 6
#define LPDBI_KIND_UPDATE 7
#define LPDBI_KIND_SELECT 8 /* DECLARE ... CURSOR FOR SELECT */
#define LPDBI_KIND_OTHER 9  /* every other statement */

/* Runs one statement on back end number backend (DBI_ISAM).  descriptors is
   the position in the caller's list of HOSTVAR pointers: the input
   descriptors in parameter order and a null; then, for DECLARE and FETCH,
   the result descriptors in select-list order and a null.  The list is read
   only as far as the statement needs it.  A text result is copied with its
   NUL into the caller's buffer, which must hold the column's width plus one.
   Result: 0, the LPDBI_E_* codes, 99 (no memory, more than LPDBI_MAX_ITEMS
   parameters or result columns), or the back end's codes. */
ZYN_NODISCARD int lpdbi(int backend, const char *text, va_list *descriptors);
/* The same with the list as an array of n pointers (entries past n read as
   null). */
ZYN_NODISCARD int lpdbi_list(int backend, const char *text, HOSTVAR *const *list, size_t n);

/* The database journal's entry: called after every statement while the
   environment key DBLOG is on, with the statement kind, the statement as
   given (an OPEN_DB with its password as "***"), the directory given at
   OPEN_DB (null when none), the input descriptors the statement read, ended
   by a null, and the statement's result.  Its result is not used.  The
   journal installs itself; without it nothing is journalled. */
typedef int (*lpdbi_journal_fn)(int kind, const char *text, const char *dbname, HOSTVAR *const *inputs,
                                long result);
void lpdbi_set_journal(lpdbi_journal_fn fn);

#ifdef __cplusplus
}

#include <string>

namespace zyn::sqlfront {

// A descriptor of the list with the size of its text buffer when the caller
// knows it (0: unknown).  A text result that does not fit a known size is
// refused with LPDBI_E_HOSTVAR_TYPE.
struct Bound {
  HOSTVAR *hv = nullptr;
  size_t cap = 0;
};

// The caller's descriptor list, read front to back: from a va_list, or from
// an array whose entries past its end read as null.
class DescList {
 public:
  explicit DescList(va_list *ap) : ap_(ap) {}
  DescList(const Bound *items, size_t n) : bounds_(items), n_(n) {}
  DescList(HOSTVAR *const *items, size_t n) : plain_(items), n_(n) {}
  Bound next();

 private:
  va_list *ap_ = nullptr;
  const Bound *bounds_ = nullptr;
  HOSTVAR *const *plain_ = nullptr;
  size_t n_ = 0;
  size_t pos_ = 0;
};

// lpdbi over a list of either kind.
int run(int backend, const char *text, DescList &list);

}  // namespace zyn::sqlfront
#endif
#endif
