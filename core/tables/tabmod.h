// Small helpers of the table modules on top of the framework (tabfw.h):
// checked date conversions of record fields and the NUL check of several text
// fields before they are bound to a statement.  C++ only, no state.
#ifndef ZYN_CORE_TABLES_TABMOD_H
#define ZYN_CORE_TABLES_TABMOD_H

#include <cstddef>
#include <cstdint>

#include "core/db/rpdsql.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "util/kox_dattim.h"

namespace zyn::tabmod {

// The framework's "no NUL in a text field" code (also the engine's "text too
// long for its column").
constexpr int kTooLong = DBI_E_TOO_LONG;

// True when every given text field holds its NUL.
template <class... F>
bool terminated(F &...fields) {
  return (zyn::tabfw::terminated(fields) && ...);
}

// Date field of a record -> time value of the table (local; gmt: UTC).  An
// empty text gives 0.  0, or the conversion's code for a text that is not a
// date (also one without its NUL in the field); *out is then 0.
template <size_t N>
int date_in(const char (&field)[N], int32_t *out, bool gmt = false) {
  *out = 0;
  if (!zyn::tabfw::terminated(field)) return KOX_ERR_DT_INVALID;
  return gmt ? tab_date_to_gmtlong(field, out) : tab_date_to_long(field, out);
}

// Time value -> date field (TAB_DATE_SIZE bytes).  With keep a value of 0
// leaves the field as it was; otherwise 0 gives the empty text.
inline void date_out(int32_t value, char *field, bool gmt = false, bool keep = false) {
  if (value == 0 && keep) return;
  if (gmt)
    tab_gmtlong_to_date(value, field);
  else
    tab_long_to_date(value, field);
}

// A text argument bound as an input parameter (the statement only reads
// it); null stands for the empty text.
inline char *arg(const char *text) { return const_cast<char *>(text != nullptr ? text : ""); }

// Copies a selection value into a record's text field, cut to fit.
template <size_t N>
void copy_field(char (&field)[N], const char *text) {
  size_t i = 0;
  if (text != nullptr)
    for (; i + 1 < N && text[i] != '\0'; ++i) field[i] = text[i];
  field[i] = '\0';
}

// CREATE TABLE and its key index: the index statement runs whatever the
// first gave; the OR of both results is returned.  Lines "<fname> create
// table returns %d" and "<fname> create index returns %d" (level 1).
inline int create_table(const zyn::tabfw::Module &m, const char *fname, const char *create_text,
                        const char *index_text) {
  const int rc1 = rpdsql(create_text, nullptr);
  if (rc1 != 0) zyn::tabfw::trace(m, "o", 1, "%s create table returns %d", fname, rc1);
  const int rc = rc1 | rpdsql(index_text, nullptr);
  if (rc != 0) zyn::tabfw::trace(m, "o", 1, "%s create index returns %d", fname, rc);
  return rc;
}

// Traces a counter text of the row of cn that was not a number (rc != 0).
inline void count_read(const zyn::tabfw::Module &m, const char *fname, int rc, int32_t cn) {
  if (rc != 0) zyn::tabfw::trace(m, "o", 1, "%s CNTBYTE of %d is not a number", fname, cn);
}

// The number CN of the row whose SIDDEST, VDSN and DTAVAIL (a UTC date
// text) are those of *rec, by the cursor statement declare (closed again by
// close): into rec->CN when there is one; rec->next is cleared.  0, the
// date's code, kTooLong for a text without its NUL, or the statement's code,
// which is traced "<fname> select returns <code>" (level 3).
template <class R>
int cn_by_svd(const zyn::tabfw::Module &m, const char *fname, R *rec, const char *declare, const char *close) {
  int32_t avail = 0;
  int rc = date_in(rec->DTAVAIL, &avail, true);
  if (rc != 0) return rc;
  if (!terminated(rec->SIDDEST, rec->VDSN)) return kTooLong;
  (void)sqlReconnect();
  int32_t cn = rec->CN;
  rc = rpdsql(declare, nullptr, lpdbi_char(rec->SIDDEST), lpdbi_char(rec->VDSN), lpdbi_int(&avail), nullptr,
              lpdbi_int(&cn), nullptr);
  (void)zyn::tabfw::close_cursor(close);
  if (rc != 0) zyn::tabfw::trace(m, "o", 3, "%s select returns %d", fname, rc);
  if (rc == 0) rec->CN = cn;
  rec->next = nullptr;
  return rc;
}

// The same with the declaration's CREATE TABLE and key statements (the
// database reconnected first).
inline int create_table(const zyn::tabfw::Module &m, const char *fname, const tabcols::Table &t) {
  (void)sqlReconnect();
  return create_table(m, fname, t.create, t.key);
}

}  // namespace zyn::tabmod

#endif
