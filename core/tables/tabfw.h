/* Table access framework: what every table module shares (date and byte-
   counter conversions, the column and value lists of the executor, key
   conditions, the table-descriptor lookup, trace lines, list reads).
   Process-wide module caches, one thread at a time. */
#ifndef ZYN_CORE_TABLES_TABFW_H
#define ZYN_CORE_TABLES_TABFW_H

#include <stddef.h>
#include <stdint.h>

#include "core/base/dbcodes.h"
#include "core/base/lpht.h"
#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of the layer (besides the engine's, passed on unchanged):
   RPDSQL_NO_ROW (core/base/dbcodes.h) no row, or no more rows;
   DBI_W_END_FETCH (core/db/exec.h) the executor found no row for the key
   condition; DBI_E_NO_DUP (core/db/catalog.h) an insert found a row with
   the same key. */
#define TAB_OK 0
#define TAB_INTERNAL 99      /* no VALUE left in the pool, or another internal failure */

/* A date column in a row record: "YYYY/MM/DD HH:MM:SS" and the NUL; empty
   for no date. */
#define TAB_DATE_SIZE 20
/* The byte counter column CNTBYTE: CHAR(15), decimal text. */
#define TAB_CNT_SIZE 15

/* Date text of a record -> time value of the table (local time; the gmt forms
   read and write UTC, for DTAVAIL).  An empty text gives 0.  0, or the
   conversion's code for a text that is not a date (24602000) or not a
   representable time (24603000); *out is then 0. */
ZYN_NODISCARD int tab_date_to_long(const char *text, int32_t *out);
ZYN_NODISCARD int tab_date_to_gmtlong(const char *text, int32_t *out);
/* Time value -> date text (out: TAB_DATE_SIZE bytes); 0 gives the empty
   text, and so does a value that cannot be broken down. */
void tab_long_to_date(int32_t value, char *out);
void tab_gmtlong_to_date(int32_t value, char *out);

/* 64-bit byte counter -> decimal text of at most 14 characters (out:
   TAB_CNT_SIZE bytes).  0, or 256482 when the value needs more (out is then
   empty). */
ZYN_NODISCARD int tab_cnt_to_text(int64_t value, char *out);
/* Decimal text of the table -> byte counter; an empty text gives 0.  0, or
   256418 for a text that is not a whole decimal number in range (*out 0). */
ZYN_NODISCARD int tab_text_to_cnt(const char *text, int64_t *out);

/* Appends the column name (an 11-byte copy) to cols and a value operand
   (kind 0x0400, the VALUE, no second operand) to vals.  0, or 99 when a list
   cannot grow. */
ZYN_NODISCARD int add_colval(const char *colname, VALUE *value, LPST *cols, LPST *vals);

#ifdef __cplusplus
}  // extern "C"

#include <cstdlib>
#include <source_location>

namespace zyn::tabfw {

// The cache of one table module: its source name (the trace position), the
// table letters, the TABSPEC handed to the catalogue and the descriptor found.
struct Module {
  const char *src;             // "ISAsqlkt"
  const char *letters;         // "KT"
  const char *lphtge_letters;  // the letters in the lphtge line ("KT", "ri")
  TABSPEC spec;
  TABDESC *ptd;
};

// One trace line with the module's position and the module word "ZYNEXE";
// errno is kept.  The text is cut to fit the trace buffer.
void trace(const Module &m, const char *topics, int level, const char *fmt, ...) __attribute__((format(printf, 4, 5)));

// Makes sure the table's descriptor is loaded and cached (use_table with
// ISA_CHECK_TAB, then the descriptor hash); traces failures; returns nothing:
// callers go on with whatever pointer is cached (null when none).
void read_tabspec(Module &m);

// A VALUE from the statement pool, or null after the isaerr line and the
// severe-error report (the caller's result is then 99).
VALUE *new_value(const Module &m, std::source_location loc = std::source_location::current());

// True when a read's result says there is no row (the SQL interface's
// RPDSQL_NO_ROW or the executor's DBI_W_END_FETCH).
inline bool not_found(int rc) { return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH; }

// True when the text field of n bytes holds its NUL.
inline bool terminated_n(const char *field, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (field[i] == '\0') return true;
  return false;
}

// True when the fixed text field holds its NUL.
template <size_t N>
bool terminated(const char (&field)[N]) {
  return terminated_n(field, N);
}

// The column list and value list of one executor call, destroyed at the end
// of the scope.  Each add takes one VALUE from the pool; the first failure
// (no VALUE: 99; a text field without its NUL: 256482) is kept in rc() and
// every later add is skipped.
class ColVals {
 public:
  explicit ColVals(const Module &m);
  ~ColVals();
  ColVals(const ColVals &) = delete;
  ColVals &operator=(const ColVals &) = delete;

  template <size_t N>
  void text(const char *col, char (&field)[N], std::source_location loc = std::source_location::current()) {
    if (!terminated(field)) {
      refuse_text(col);
      return;
    }
    add_text(col, field, loc);
  }
  // A text field known by its size n (the record walk of tabcols).
  void text(const char *col, char *field, size_t n, std::source_location loc = std::source_location::current()) {
    if (!terminated_n(field, n)) {
      refuse_text(col);
      return;
    }
    add_text(col, field, loc);
  }
  void i32(const char *col, int32_t v, std::source_location loc = std::source_location::current());
  void i16(const char *col, int16_t v, std::source_location loc = std::source_location::current());

  int rc() const { return rc_; }
  LPST *cols() const { return cols_; }
  LPST *vals() const { return vals_; }

 private:
  void add_text(const char *col, char *text, std::source_location loc);
  void refuse_text(const char *col);
  // A VALUE from the pool with the type and value of proto, put on the
  // lists under col.
  void put(const char *col, const VALUE &proto, std::source_location loc);
  VALUE *take(std::source_location loc);
  const Module &m_;
  LPST *cols_ = nullptr;
  LPST *vals_ = nullptr;
  int rc_ = 0;
};

// A key condition "column = value" in the owner's storage (kind 0x8000 over a
// column operand 0x0100 and a value operand 0x0400).  The column reference
// points at a private copy of the column's descriptor, so the condition stays
// valid when the engine's descriptor cache is rebuilt.  The executor is given
// the keep flag TRUE and frees nothing of it.
struct KeyCond {
  COLDESC cd{};
  COLREF ref{};
  VALUE value{};
  EXPRNODE col{};
  EXPRNODE val{};
  EXPRNODE eq{};
  bool built = false;

  // Builds the condition over the named column of the module's cached
  // descriptor; false (nothing built) when there is no descriptor or column.
  bool build(const Module &m, const char *colname);
  void set(int32_t v) {
    value.i_null = 0;
    value.i_type = VAL_LONG;
    value.u.l_long = v;
  }
  void set(char *text) {
    value.i_null = 0;
    value.i_type = VAL_TEXT;
    value.u.p_text = text;
  }
  EXPRNODE *where() { return &eq; }
};

// Builds the key condition when it is not built yet; false after the isaerr
// line and the report when it cannot be built (the caller returns 99 and
// never calls the executor without its condition).
bool ensure_key(Module &m, KeyCond &key, const char *colname,
                std::source_location loc = std::source_location::current());

// The shared list read: run(rec, true) runs the DECLARE into the head,
// run(rec, false) a FETCH into a further record (each converting its dates on
// success); the cursor is closed with close_text whatever happens.  Further
// records are allocated cleared with calloc and chained behind the tail; an
// allocation that fails ends the list there.  Returns the DECLARE's result
// (0 when at least one row was read); a non-zero one is traced at level 3 as
// "<fname> select returns %d" unless fname is null.
template <class Rec, class Run>
int read_list(const Module &m, const char *fname, Rec *head, const char *close_text, Run run);

// Runs "CLOSE <cursor>" and returns its result.
int close_cursor(const char *close_text);

// Frees every record chained behind head (not head); head->next becomes
// null.  Records must come from read_list.  0 (the result of the modules'
// free functions).
template <class Rec>
int free_list(Rec *head) {
  if (head == nullptr) return 0;
  Rec *r = head->next;
  while (r != nullptr) {
    Rec *n = r->next;
    std::free(r);
    r = n;
  }
  head->next = nullptr;
  return 0;
}

template <class Rec, class Run>
int read_list(const Module &m, const char *fname, Rec *head, const char *close_text, Run run) {
  // Nothing else runs while the cursor is open: its table may be shared.
  const zyn::exec::SharedReads reading;
  const int rc = run(head, true);
  if (rc == 0) {
    head->next = nullptr;
    Rec *tail = head;
    for (;;) {
      Rec *r = static_cast<Rec *>(std::calloc(1, sizeof(Rec)));
      if (r == nullptr) break;
      if (run(r, false) != 0) {
        std::free(r);
        break;
      }
      r->next = nullptr;
      tail->next = r;
      tail = r;
    }
  }
  (void)close_cursor(close_text);  // the cursor ends with the read
  if (rc != 0 && fname != nullptr) trace(m, "o", 3, "%s select returns %d", fname, rc);
  return rc;
}

}  // namespace zyn::tabfw

#endif  // __cplusplus
#endif
