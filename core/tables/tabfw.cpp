// Table access framework: the pieces every table module shares.
//
// A table module turns a typed row record into work for the engine: reads
// (and SQL-form updates) run as SQL text through rpdsql; inserts, deletes by
// key and executor-form updates build a column list, a value list and a key
// condition in memory and call exec_insert / exec_delete / exec_update with
// the keep flag TRUE, so the executor frees nothing of what the module built.
// This file holds what those modules have in common:
//   - date texts <-> time values (local, and UTC for DTAVAIL), and the 64-bit
//     byte counter <-> its decimal CHAR(15) text;
//   - the descriptor lookup read_tabspec, the VALUE pool access with its
//     isaerr line and severe-error report, the list builder ColVals, the key
//     condition KeyCond, the trace line with the module's position.
// Invariants:
//   1. A list built here is destroyed by its owner's scope, never by the
//      executor (keep flag TRUE).
//   2. A text field is handed to the executor only when it holds its NUL, so
//      nothing reads beyond a record's array.
//   3. A key condition always carries its column; an executor call is never
//      made with a missing condition (which would mean every row).
//   4. Tables are named by the database user (an empty creator), so that a
//      process finds the tables that other processes created; an executor
//      call opens the database when no statement has opened it yet.
// Uses: the catalogue (use_table, the descriptor hash), the statement pool and
// executor types, the severe-error report, the trace points, libkoxutil's
// date conversions and the SQL entry point (CLOSE of a cursor).
#include "core/tables/tabfw.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/lpdiag.h"
#include "core/db/rpdsql.h"
#include "core/db/severe.h"
#include "util/kox_dattim.h"

namespace {

int date_in(const char *text, int32_t *out, int (*conv)(const char *, int32_t *)) {
  *out = 0;
  if (text == nullptr || text[0] == '\0') return 0;
  int32_t v = 0;
  const int rc = conv(text, &v);
  if (rc != 0) return rc;
  *out = v;
  return 0;
}

void date_out(int32_t value, char *out, int (*conv)(int32_t, char *)) {
  out[0] = '\0';
  if (value == 0) return;
  if (conv(value, out) != 0) out[0] = '\0';
}

}  // namespace

extern "C" {

int tab_date_to_long(const char *text, int32_t *out) { return date_in(text, out, dattim2long); }
int tab_date_to_gmtlong(const char *text, int32_t *out) { return date_in(text, out, dattim2gmtlong); }
void tab_long_to_date(int32_t value, char *out) { date_out(value, out, long2dattim); }
void tab_gmtlong_to_date(int32_t value, char *out) { date_out(value, out, gmtlong2dattim); }

int tab_cnt_to_text(int64_t value, char *out) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%" PRId64, value);
  if (n < 0 || n >= TAB_CNT_SIZE) {
    out[0] = '\0';
    return DBI_E_TOO_LONG;
  }
  std::memcpy(out, buf, static_cast<size_t>(n) + 1);
  return 0;
}

int tab_text_to_cnt(const char *text, int64_t *out) {
  *out = 0;
  if (text == nullptr) return 0;
  const char *p = text;
  while (*p == ' ') ++p;
  if (*p == '\0') return 0;
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(p, &end, 10);
  if (end == p || errno == ERANGE) return DBI_E_INV_TYPE;
  while (*end == ' ') ++end;
  if (*end != '\0') return DBI_E_INV_TYPE;
  *out = static_cast<int64_t>(v);
  return 0;
}

int add_colval(const char *colname, VALUE *value, LPST *cols, LPST *vals) {
  char name[CAT_NAME_LEN + 1] = {};
  std::strncpy(name, colname, CAT_NAME_LEN);
  EXPRNODE operand{};
  operand.i_kind = EXPR_VALUE;
  operand.p_left = value;
  operand.p_right = nullptr;
  if (lpstqu(vals, &operand, sizeof operand) != 0) return RC_INTERNAL_ERROR;
  if (lpstqu(cols, name, sizeof name) != 0) return RC_INTERNAL_ERROR;
  return 0;
}

}  // extern "C"

namespace zyn::tabfw {

void trace(const Module &m, const char *topics, int level, const char *fmt, ...) {
  const int saved = errno;
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  (void)std::vsnprintf(line, sizeof line, fmt, ap);  // cut to fit
  va_end(ap);
  (void)lpdiag_position(m.src, "ZYNEXE");
  (void)lpdiag_output(topics, level, "%s", line);
  errno = saved;
}

void read_tabspec(Module &m) {
  // The process's first statement opens its database; an executor call may
  // be that first one, so it opens the database the same way.
  if (lpdiag_db_is_open() == 0) (void)zyn::sql::exec("OPEN DB");
  // The creator is left empty, so that use_table names the table's owner:
  // the database user who created it.  A fixed "???" would find the table
  // only in the process that created it (whose descriptor cache is keyed by
  // the name alone), never in another one.
  m.spec.s_creator[0] = '\0';
  std::snprintf(m.spec.s_tabname, sizeof m.spec.s_tabname, "%s", m.letters);
  const int rc = use_table(&m.spec, ISA_CHECK_TAB);
  if (rc != 0) trace(m, "o", 1, "read_tabspec %s use_table returns %d", m.letters, rc);
  void *data = nullptr;
  const int rc2 = lphtge(Ep_htb_tabs, m.letters, &data, nullptr);
  m.ptd = (rc2 == 0) ? static_cast<TABDESC *>(data) : nullptr;
  if ((rc | rc2) != 0) trace(m, "o", 1, "read_tabspec %s lphtge returns %d", m.lphtge_letters, rc | rc2);
}

VALUE *new_value(const Module &m, std::source_location loc) {
  auto *v = static_cast<VALUE *>(POOL_ALLOC(STMT, sizeof(VALUE)));
  if (v == nullptr) {
    (void)isa_check_failed("(p_value=POOL_ALLOC(STMT, sizeof(VALUE))) != NULL", "RC_INTERNAL_ERROR", "ret", m.src,
                           static_cast<int>(loc.line()), RC_INTERNAL_ERROR);
    return nullptr;
  }
  std::memset(v, 0, sizeof *v);
  return v;
}

ColVals::ColVals(const Module &m) : m_(m) {
  if (lpstcs(&cols_) != 0 || lpstcs(&vals_) != 0) rc_ = RC_INTERNAL_ERROR;
}

ColVals::~ColVals() {
  if (cols_ != nullptr) (void)lpstds(cols_);
  if (vals_ != nullptr) (void)lpstds(vals_);
}

VALUE *ColVals::take(std::source_location loc) {
  if (rc_ != 0) return nullptr;
  VALUE *v = new_value(m_, loc);
  if (v == nullptr) rc_ = RC_INTERNAL_ERROR;
  return v;
}

void ColVals::put(const char *col, const VALUE &proto, std::source_location loc) {
  VALUE *v = take(loc);
  if (v == nullptr) return;
  v->i_type = proto.i_type;
  v->u = proto.u;
  if (add_colval(col, v, cols_, vals_) != 0) rc_ = RC_INTERNAL_ERROR;
}

void ColVals::add_text(const char *col, char *text, std::source_location loc) {
  VALUE p{};
  p.i_type = VAL_TEXT;
  p.u.p_text = text;
  put(col, p, loc);
}

void ColVals::refuse_text(const char *col) {
  if (rc_ != 0) return;
  trace(m_, "o", 1, "%s: column %s holds no terminated text", m_.src, col);
  rc_ = DBI_E_TOO_LONG;
}

void ColVals::i32(const char *col, int32_t n, std::source_location loc) {
  VALUE p{};
  p.i_type = VAL_LONG;
  p.u.l_long = n;
  put(col, p, loc);
}

void ColVals::i16(const char *col, int16_t n, std::source_location loc) {
  VALUE p{};
  p.i_type = VAL_SHORT;
  p.u.s_short = n;
  put(col, p, loc);
}

bool KeyCond::build(const Module &m, const char *colname) {
  built = false;
  if (m.ptd == nullptr || m.ptd->p_htb_cols == nullptr) return false;
  void *data = nullptr;
  if (lphtge(m.ptd->p_htb_cols, colname, &data, nullptr) != 0 || data == nullptr) return false;
  std::memcpy(&cd, data, sizeof cd);
  ref = COLREF{};
  ref.p_cd = &cd;
  std::snprintf(ref.s_tabname, sizeof ref.s_tabname, "%s", m.letters);
  std::snprintf(ref.s_colname, sizeof ref.s_colname, "%s", colname);
  col.i_kind = EXPR_COLUMN;
  col.p_left = &ref;
  col.p_right = nullptr;
  val.i_kind = EXPR_VALUE;
  val.p_left = &value;
  val.p_right = nullptr;
  eq.i_kind = EXPR_EQ;
  eq.p_left = &col;
  eq.p_right = &val;
  built = true;
  return true;
}

bool ensure_key(Module &m, KeyCond &key, const char *colname, std::source_location loc) {
  if (key.built) return true;
  if (key.build(m, colname)) return true;
  (void)isa_check_failed("key column found in the table descriptor", "RC_INTERNAL_ERROR", "ret", m.src,
                         static_cast<int>(loc.line()), RC_INTERNAL_ERROR);
  return false;
}

int close_cursor(const char *close_text) { return zyn::sql::exec(close_text); }

}  // namespace zyn::tabfw
