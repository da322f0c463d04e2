// The shared frame of the table writers and load handlers of the dump.
//
// A writer reads a table's rows (list function of the table layer or an SQL
// cursor) and writes one dump line per row, flushed at once, so that a dump
// that stops keeps every line written before.  A handler reads the columns
// of one parsed line through Line, which keeps the first failure, converts
// numbers with the command language's conversions and bounds every text by
// the width of its column in the table's declaration: a value longer than its
// column is refused unless the table's rule cuts it, so no copy into a row
// record is ever cut silently or overruns.
//
// A table's layout walks its declaration: the writer writes the columns in
// CREATE order (or the layout's write order) by their kind, the handler
// reads them back in CREATE order (or the load order, kLast columns after
// the others) through the same Line calls, each column with its rule or the
// default of its kind, so a table's columns are named once for both.
//
// Invariants:
//   1. A first-row mark, once cleared, stays cleared for the process.
//   2. Line never writes a record field past its size: every copy is bounded
//      by min(column width, field size - 1).
//
// Uses: the dump line format, the message output of the database tools, the
// conversions of cmdvalue, the schema, the SQL entry point (user rows) and
// the privilege test of the command language.
#include "core/admin/dumptab.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "core/admin/admutil.h"
#include "core/admin/dumpdrv.h"
#include "core/admin/schema.h"
#include "core/base/cmdvalue.h"
#include "core/base/dbmsg.h"
#include "core/base/lpdiag.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "core/tables/userutil.h"
#include "util/kox_fileio.h"

namespace zyn::adm::dumptab {

namespace {

std::set<std::string> g_marked;  // tables whose first row was reported
LoadStats g_stats;
bool g_opcmds = false;
bool g_secrets = false;

std::string vformat(const char *fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, ap);
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace

// ---- Writers ---------------------------------------------------------------

// A dump can hold secrets: a new file is made 0600, and an existing regular
// file that others may read keeps only its owner's read and write bits.
// Devices and pipes (a dump to /dev/stdout) keep their modes.
LPLOG *open_append(const char *path) {
  if (path == nullptr) return nullptr;
  const int fd = kox_open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) (void)kox_close(fd);  // created empty; the log-file service opens it
  LPLOG *log = lplgop(path, LPLOG_APPEND);
  if (log == nullptr) return nullptr;
  const int out = fileno(lplog_file(log));
  struct stat st{};
  if (out >= 0 && ::fstat(out, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != (st.st_mode & 0600) &&
      ::fchmod(out, st.st_mode & 0600) != 0)
    LPDIAG("ZYNEXE", "o", 1, "dump: mode of %s not narrowed (errno %d)", path, errno);
  return log;
}

int stamp(LPLOG *log, char (&now)[RPXDT_DATELEN]) {
  const int rc = rpxdt(DT_NOW, now);
  if (rc != 0) {
    zyn::adm::tool_failed("rpxdt", rc);
    (void)lplgcl(log);  // nothing was written
  }
  return rc;
}

int put(LPLOG *log, const DumpLine &line) {
  if (log == nullptr) return 99;
  const std::string &s = line.str();
  // The line goes as data, never as a format.
  const int n = lplog_printf(log, "%s\n", s.c_str());
  (void)lplgfl(log);  // errors of the flush show at the close
  if (n < 0 || static_cast<size_t>(n) != s.size() + 1 || std::ferror(lplog_file(log)) != 0) {
    LPDIAG("ZYNEXE", "o", 1, "dump: line of table %.2s not written (errno %d)", s.c_str(), errno);
    return 99;
  }
  return 0;
}

bool secrets() { return g_secrets; }
void set_secrets(bool on) { g_secrets = on; }

void msg_table(const char *name, const char *table) {
  (void)dbmsg_output("DBWD", name, 1, table, 0);  // progress only
}

// ---- Layouts ---------------------------------------------------------------

namespace {

// The columns of the layout in the order given (blank-separated names), or
// in CREATE order.
std::vector<const tabcols::Column *> in_order(const Layout &lay, const char *order) {
  std::vector<const tabcols::Column *> out;
  if (order == nullptr) {
    for (const tabcols::Column &c : lay.table->cols) out.push_back(&c);
    return out;
  }
  if (*order == '\0') {  // the load: CREATE order, the kLast columns at the end
    for (int last = 0; last < 2; ++last)
      for (const tabcols::Column &c : lay.table->cols)
        if (((rule_of(lay, c).flags & kLast) != 0) == (last == 1)) out.push_back(&c);
    return out;
  }
  const std::string text = order;
  size_t p = 0;
  while (p < text.size()) {
    const size_t q = std::min(text.find(' ', p), text.size());
    if (q > p) out.push_back(&lay.table->at(std::string_view(text).substr(p, q - p)));
    p = q + 1;
  }
  return out;
}

// Bytes of a record that holds every column of the table.
size_t record_size(const tabcols::Table &t) {
  size_t n = 0;
  for (const tabcols::Column &c : t.cols) n = std::max(n, c.off + c.size);
  return n;
}

bool is_16bit(int conv) { return conv == S_TO_PRIO || conv == S_TO_FLAG || conv == S_TO_I; }

}  // namespace

const ColRule &rule_of(const Layout &lay, const tabcols::Column &c) {
  static const ColRule kDefault{};
  for (const ColRule &r : lay.rules)
    if (std::strcmp(r.col, c.name) == 0) return r;
  return kDefault;
}

DumpLine line_of(const Layout &lay, const void *rec, tabcols::Row *row) {
  DumpLine l(lay.table->name);
  for (const tabcols::Column *c : in_order(lay, lay.write_order)) {
    if (c->is(tabcols::kSecret) && !secrets()) continue;
    const ColRule &r = rule_of(lay, *c);
    const char *name = r.as != nullptr ? r.as : c->name;
    const int blanks = r.blanks != 0 ? r.blanks : lay.blanks;
    switch (c->kind) {
      case tabcols::Kind::Date:
      case tabcols::Kind::DateUtc:
        if (row != nullptr) {
          l.time(name, row->time(*c), blanks);
          break;
        }
        [[fallthrough]];
      case tabcols::Kind::Text:
        l.text(name, c->text(rec), blanks);
        break;
      case tabcols::Kind::I32:
        l.i32(name, c->at<int32_t>(rec), blanks);
        break;
      case tabcols::Kind::Time:
        l.time(name, c->at<int32_t>(rec), blanks);
        break;
      case tabcols::Kind::I16:
        if (r.yes != nullptr)
          l.word(name, c->at<int16_t>(rec) != 0, r.yes, r.no, blanks);
        else if ((r.flags & kUnsigned) != 0)
          l.u16(name, c->at<int16_t>(rec), blanks);
        else
          l.i16(name, c->at<int16_t>(rec), blanks);
        break;
      case tabcols::Kind::Count:
        l.i64(name, c->at<int64_t>(rec), blanks);
        break;
    }
  }
  if (lay.trailing != 0) l.trailing(lay.trailing);
  return l;
}

int write_cursor(LPLOG *log, const Layout &lay, const char *cursor, int end) {
  const tabcols::Table &t = *lay.table;
  msg_table("DUMP_TABLE", t.name);
  std::vector<char> rec(record_size(t), '\0');
  tabcols::Row row(t, rec.data());
  const tabcols::Cols cols(t);
  const std::string close = std::string("CLOSE ") + cursor;
  int rc = tabcols::read_next(row, cols, cursor, "", {}, true);
  if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH) {
    (void)zyn::sql::exec(close.c_str());  // the cursor is open all the same
    msg_table("TABLE_EMPTY", t.name);
    return 0;
  }
  if (rc == DBI_E_TABLE_NOT_EXIST) {
    msg_table("TABLE_NOT_EXIST", t.name);
    return 0;
  }
  while (rc == 0) {
    rc = put(log, line_of(lay, rec.data(), &row));
    if (rc == 0) rc = tabcols::read_next(row, cols, cursor, "", {}, false);
  }
  (void)zyn::sql::exec(close.c_str());  // the rows are read
  return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH ? end : rc;
}

// ---- Handlers --------------------------------------------------------------

void out_stdout(const char *text) {
  std::fputs(text != nullptr ? text : "", stdout);
  std::fputc('\n', stdout);
  (void)std::fflush(stdout);
}

void say(OutFn out, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vformat(fmt, ap);
  va_end(ap);
  if (out != nullptr) out(text.c_str());
}

void first_row(const char *table) {
  if (g_marked.insert(table).second) (void)dbmsg_output("DBWD", "STORE_TABLE", 1, table, 0);  // progress only
}

size_t column_width(const char *table, const char *column) {
  for (const SchemaTable &t : schema_tables()) {
    if (std::strcmp(t.name, table) != 0) continue;
    const tabcols::Column *c = t.table->find(column);
    return c != nullptr && c->width() > 0 ? c->width() - 1 : 0;
  }
  return 0;
}

const char *Line::value(const char *col, long *rc) const {
  void *data = nullptr;
  long size = 0;
  const int r = it_ != nullptr && it_->p_keytab != nullptr ? lphtge(it_->p_keytab, col, &data, &size) : kNotGiven;
  if (rc != nullptr) *rc = r;
  return r == 0 && data != nullptr ? static_cast<const char *>(data) : nullptr;
}

const char *Line::need(const char *col, const char *diag) {
  if (!ok()) return nullptr;
  long rc = 0;
  const char *v = value(col, &rc);
  if (v != nullptr) return v;
  if (rc == 0) rc = kNotGiven;
  if (diag != nullptr) {
    // The table's own wording: a printf text whose one argument is the code.
    say(out_, diag, rc);
  } else {
    say(out_, "store_%s: GET_VAL(%s) failed (rc = %ld)", table_, col, rc);
  }
  fail(static_cast<int>(rc));
  return nullptr;
}

bool Line::take_text(const char *col, const char *dflt, size_t cut, size_t cap, const char *diag,
                     std::string *out) {
  if (!ok()) return false;
  const char *v = dflt == nullptr ? need(col, diag) : value(col);
  if (!ok()) return false;
  std::string s = v != nullptr ? v : dflt;
  size_t width = column_width(table_, col);
  if (width == 0 || width > cap) width = cap;
  if (cut > 0 && cut < width) width = cut;
  if (s.size() > width) {
    if (cut > 0) {
      s = zyn::adm::cut(s, width);
    } else {
      say(out_, "store_%s: %s is longer than %zu characters (%zu)", table_, col, width, s.size());
      fail(kInvalid);
      return false;
    }
  }
  *out = std::move(s);
  return true;
}

void Line::copy(char *field, size_t n, const std::string &v) {
  const size_t len = v.size() < n ? v.size() : n - 1;
  std::memcpy(field, v.data(), len);
  field[len] = '\0';
}

void Line::convert(const char *v, int code, void *dest) {
  if (v == nullptr) return;  // missing: the failure is made, or the default is kept
  const int rc = rpxcnv(code, dest, v);
  if (rc != 0) fail(rc);
}

template <class T>
void Line::convert_opt(const char *col, int code, T *dest, T dflt) {
  if (!ok()) return;
  const char *v = value(col);
  if (v == nullptr) *dest = dflt;
  convert(v, code, dest);
}

void Line::conv(const char *col, int code, int32_t *dest, const char *diag) { convert(need(col, diag), code, dest); }

void Line::conv(const char *col, int code, int16_t *dest, const char *diag) { convert(need(col, diag), code, dest); }

void Line::conv_opt(const char *col, int code, int32_t *dest, int32_t dflt) { convert_opt(col, code, dest, dflt); }

void Line::conv_opt(const char *col, int code, int16_t *dest, int16_t dflt) { convert_opt(col, code, dest, dflt); }

namespace {

int64_t leading(const char *v, int64_t lo, int64_t hi) {
  errno = 0;
  char *end = nullptr;
  long long n = std::strtoll(v, &end, 10);
  if (end == v) return 0;
  if (n < lo) return lo;
  if (n > hi) return hi;
  return n;
}

}  // namespace

bool Line::number_text(const char *col, const char *diag, bool required, const char **v) {
  if (!ok()) return false;
  *v = required ? need(col, diag) : value(col);
  return ok();
}

void Line::number(const char *col, int32_t *dest, const int32_t *dflt, const char *diag) {
  const char *v = nullptr;
  if (!number_text(col, diag, dflt == nullptr, &v)) return;
  *dest = v != nullptr ? static_cast<int32_t>(leading(v, INT32_MIN, INT32_MAX)) : *dflt;
}

void Line::number(const char *col, int16_t *dest, const int16_t *dflt, const char *diag) {
  const char *v = nullptr;
  if (!number_text(col, diag, dflt == nullptr, &v)) return;
  *dest = v != nullptr ? static_cast<int16_t>(leading(v, INT16_MIN, INT16_MAX)) : *dflt;
}

void Line::i64(const char *col, int64_t *dest, const char *diag) {
  const char *v = need(col, diag);
  if (v == nullptr) return;
  *dest = leading(v, INT64_MIN, INT64_MAX);
}

void Line::read(const Layout &lay, void *rec) {
  for (const tabcols::Column *c : in_order(lay, lay.load_order != nullptr ? lay.load_order : "")) {
    const ColRule &r = rule_of(lay, *c);
    if ((r.flags & kNotLoaded) != 0) continue;
    if (!ok()) return;
    if ((r.flags & kNoted) != 0) {
      long rc = 0;
      if (value(c->name, &rc) == nullptr) {
        say(out_, "store_%s: GET_VAL(%s) failed (rc = %ld)", table_, c->name, rc);
        continue;
      }
    }
    std::string spaced;
    const char *diag = r.diag;
    if (diag == nullptr && (r.flags & kSpaced) != 0) {
      spaced = std::string("store ") + table_ + ": GET_VAL(" + (r.said != nullptr ? r.said : c->name) +
               ") failed (rc = %ld)";
      diag = spaced.c_str();
    }
    switch (c->kind) {
      case tabcols::Kind::Text:
      case tabcols::Kind::Date:
      case tabcols::Kind::DateUtc:
        text(c->name, c->text(rec), c->size, r.dflt, r.cut, diag);
        break;
      case tabcols::Kind::Count:
        i64(c->name, &c->at<int64_t>(rec), diag);
        break;
      case tabcols::Kind::I16:
      case tabcols::Kind::I32:
      case tabcols::Kind::Time: {
        const bool wide = c->kind != tabcols::Kind::I16;
        const int32_t d = r.dflt != nullptr ? static_cast<int32_t>(std::strtol(r.dflt, nullptr, 10)) : 0;
        int32_t v32 = 0;
        int16_t v16 = 0;
        // A 16-bit conversion into a 32-bit column goes through a 16-bit value.
        const bool as16 = c->conv != 0 ? is_16bit(c->conv) : !wide;
        if (c->conv == 0) {
          const int32_t d32 = d;
          const int16_t d16 = static_cast<int16_t>(d);
          if (as16)
            number(c->name, &v16, r.dflt != nullptr ? &d16 : nullptr, diag);
          else
            number(c->name, &v32, r.dflt != nullptr ? &d32 : nullptr, diag);
        } else if (as16) {
          if (r.dflt != nullptr)
            conv_opt(c->name, c->conv, &v16, static_cast<int16_t>(d));
          else
            conv(c->name, c->conv, &v16, diag);
        } else {
          if (r.dflt != nullptr)
            conv_opt(c->name, c->conv, &v32, d);
          else
            conv(c->name, c->conv, &v32, diag);
        }
        if (!ok()) break;
        const int32_t v = as16 ? v16 : v32;
        if (wide)
          c->at<int32_t>(rec) = v;
        else
          c->at<int16_t>(rec) = static_cast<int16_t>(v);
        break;
      }
    }
  }
}

Line first_line(CMDITEMS *it, const char *table, OutFn out) {
  first_row(table);
  return Line(it, table, out);
}

bool read_line(CMDITEMS *it, const Layout &lay, void *rec, OutFn out, int32_t *rc) {
  Line l = first_line(it, lay.table->name, out);
  l.read(lay, rec);
  *rc = l.rc();
  return l.ok();
}

int32_t check_ids(CMDITEMS *it, const char *table, OutFn out, std::initializer_list<IdCol> cols) {
  first_row(table);
  const Line l(it, table, out);
  for (const IdCol &c : cols) {
    const char *v = l.value(c.col);
    if (v == nullptr) continue;
    if (const int rc = station_id_check(c.kind, v); rc != 0) {
      say(out, "store_%s: %s='%s' is to long or contains invalid %s(s)", table, c.col, v,
          c.kind == StationId::kNetwork ? "chararcter" : "charcter");
      return rc;
    }
  }
  return 0;
}

// ---- One load --------------------------------------------------------------

LoadStats &load_stats() { return g_stats; }
bool load_opcmds() { return g_opcmds; }
void set_load_opcmds(bool on) { g_opcmds = on; }

int stored(OutFn out, int rc, const char *fmt, ...) {
  if (rc == 0) {
    ++g_stats.stored;
    return 0;
  }
  ++g_stats.failed;
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vformat(fmt, ap);
  va_end(ap);
  if (out != nullptr) out(text.c_str());
  return rc;
}

bool may_dump_or_load() {
  char uid[21];
  const int rc = zyn::sql::exec("DECLARE DUMPBT CURSOR FOR SELECT UID FROM BT", zyn::sql::in(), zyn::sql::out(uid));
  (void)zyn::sql::exec("CLOSE DUMPBT");  // only the first row was wanted
  if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH || rc == DBI_E_TABLE_NOT_EXIST) return true;
  if (rc != 0) {
    LPDIAG("ZYNEXE", "p", 1, "dump: user table cannot be read (%d), refused", rc);
    return false;
  }
  if (rpxpriv("O") == 1) return true;
  LPDIAG("ZYNEXE", "p", 1, "dump: refused, the caller is neither administrator nor operator");
  return false;
}

// ---- Groups ----------------------------------------------------------------

namespace {

const GroupTable *find_table(std::span<const GroupTable> group, const char *name) {
  for (const GroupTable &t : group)
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

}  // namespace

int write_group(std::span<const GroupTable> group, LPLOG *log, std::initializer_list<const char *> names) {
  int result = 0;
  auto run = [&](const GroupTable &t) {
    if (const int rc = report_table_result(t.name, t.writer(log)); rc != 0 && result == 0) result = rc;
  };
  if (names.size() == 0) {
    for (const GroupTable &t : group) run(t);
  } else {
    for (const char *n : names)
      if (const GroupTable *t = find_table(group, n); t != nullptr) run(*t);
  }
  return result;
}

int define_group(std::span<const GroupTable> group, LPHT **table) {
  for (const GroupTable &t : group) {
    const int rc = rpxcid(table, t.definition, t.handler);
    if (rc != 0) {
      std::printf("zynwdb: Definition of %s failed (rc = %ld)\n", t.name, static_cast<long>(rc));
      return rc;
    }
  }
  return 0;
}

int write_reported(const char *name, int (*writer)(LPLOG *), LPLOG *log) {
  const int rc = writer(log);
  (void)report_table_result(name, rc);  // the writer's result is the answer
  return rc;
}

}  // namespace zyn::adm::dumptab
