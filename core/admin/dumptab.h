// What every table writer and load handler of the database dump shares: the
// writer's frame (DUMP_TABLE, empty and missing tables, one flushed line per
// row), the handler's reading of a parsed dump line (required and optional
// columns, conversions, the schema's column widths), the first-row marks and
// the counters of one load.  Process-wide state (marks, counters, options):
// one dump or load at a time per process.
#ifndef ZYN_CORE_ADMIN_DUMPTAB_H
#define ZYN_CORE_ADMIN_DUMPTAB_H

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>

#include "core/admin/dumpfmt.h"
#include "core/admin/stationfile.h"
#include "core/base/cmdlang.h"
#include "core/base/logfile.h"
#include "core/base/rpxdt.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"

namespace zyn::adm::dumptab {

// Result of a handler that refuses a value (over-long, not a date): the
// conversion failure code, which the load reports as INVALID_INPUT.
inline constexpr int kInvalid = 24;
// Result of a lookup of a column that is not given (the hash table's code).
inline constexpr int kNotGiven = 4;

// ---- Writers ---------------------------------------------------------------

// Opens a dump file for appending under the log-file lock; a file that does
// not exist yet is created with mode 0600 first (an existing one keeps its
// mode).  Null when it cannot be opened.
LPLOG *open_append(const char *path);

// The date and time of a dump's header (DT_NOW) into now: 0; or the
// failure line of the tool, the dump file closed (nothing was written) and
// the date service's code.
int stamp(LPLOG *log, char (&now)[RPXDT_DATELEN]);

// Writes one dump line with its line end and flushes: 0, or 99 when the
// file cannot be written.
int put(LPLOG *log, const DumpLine &line);

// Whether the writers write password columns: only while a whole-database
// dump runs (its file must round-trip); station and single-table dumps
// leave them out.
bool secrets();
void set_secrets(bool on);

// DBWD/DUMP_TABLE, TABLE_EMPTY and TABLE_NOT_EXIST.
void msg_table(const char *name, const char *table);

// The writer of a table with a list function of the table layer: gives
// DUMP_TABLE; an empty (24200000) or missing (256370) table is reported and
// gives 0; another read failure is returned; else every row is written by
// line(row) -> DumpLine and the list is released.  The first write failure
// is returned (the rows after it are not written).
template <class Rec, class ListFn, class LineFn>
int write_list(LPLOG *log, const char *table, ListFn list, LineFn line) {
  msg_table("DUMP_TABLE", table);
  Rec head{};
  const int rc = list(&head);
  if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH) {
    msg_table("TABLE_EMPTY", table);
    return 0;
  }
  if (rc == DBI_E_TABLE_NOT_EXIST) {
    msg_table("TABLE_NOT_EXIST", table);
    return 0;
  }
  if (rc != 0) return rc;
  int w = 0;
  for (const Rec *r = &head; r != nullptr && w == 0; r = r->next) w = put(log, line(*r));
  zyn::tabfw::free_list(&head);
  return w;
}

// ---- Layouts ---------------------------------------------------------------

// Rule flags of a column in the dump.
inline constexpr uint8_t kSpaced = 1;     // a missing value is told "store XX: GET_VAL(COL) ..."
inline constexpr uint8_t kNoted = 2;      // may be missing: told, left empty, the load goes on
inline constexpr uint8_t kNotLoaded = 4;  // written, never read by the load
inline constexpr uint8_t kUnsigned = 8;   // a 16-bit number written 0 to 65535
inline constexpr uint8_t kLast = 16;      // read after the other columns

// How the dump writes and the load reads one column, where that differs
// from the default of its kind (written under its name after one blank;
// loaded as required, a number through its column's conversion).
struct ColRule {
  const char *col;
  const char *as = nullptr;    // the word written instead of the column's name
  int blanks = 0;              // blanks before the pair (0: the table's)
  const char *dflt = nullptr;  // the value when the line leaves the column out (numbers as decimal text)
  size_t cut = 0;              // the load keeps at most cut characters
  const char *diag = nullptr;  // the printf text (one %ld: the code) when a required column is missing
  uint8_t flags = 0;
  const char *said = nullptr;  // the name a kSpaced message gives the column
  const char *yes = nullptr;   // a flag written as one of two words
  const char *no = nullptr;
};

// The dump layout of one table: its declaration walked in CREATE order (or
// the orders given) with the rules of the columns that have one.
struct Layout {
  const tabcols::Table *table;
  std::span<const ColRule> rules = {};
  int blanks = 1;                     // blanks before each pair
  int trailing = 0;                   // blanks before the line end
  const char *write_order = nullptr;  // column names when the line does not follow CREATE order
  const char *load_order = nullptr;   // column names when the load does not read in CREATE order
};

// The rule of column c (a default rule when it has none).
const ColRule &rule_of(const Layout &lay, const tabcols::Column &c);

// The dump line of the record rec: every column in write order but those
// the dump leaves out (a password unless secrets()).  With row, dates are
// written from the row's time values (a row read by an SQL cursor).
DumpLine line_of(const Layout &lay, const void *rec, tabcols::Row *row = nullptr);

// The writer of a table with a list function of the table layer.
template <class Rec, class ListFn>
int write_list(LPLOG *log, const Layout &lay, ListFn list) {
  return write_list<Rec>(log, lay.table->name, list, [&lay](const Rec &r) { return line_of(lay, &r); });
}

// The writer of a table read by an SQL cursor over every column: DUMP_TABLE;
// an empty or missing table is reported and gives 0; every row is written;
// the cursor is closed.  After the last row: end (0, or 24200000 for a
// table whose report says TABLE_WRITTEN); else the first failure.
int write_cursor(LPLOG *log, const Layout &lay, const char *cursor, int end = 0);

// ---- Handlers --------------------------------------------------------------

// Output function of a group's load diagnostics.
using OutFn = void (*)(const char *text);
// The text and a line end on standard output.
void out_stdout(const char *text);
// A diagnostic line through out, formatted with a bound of the text's length.
void say(OutFn out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Gives DBWD/STORE_TABLE for the table the first time its handler runs in
// the process (the mark is never set back).
void first_row(const char *table);

// Width of a text column in the schema (CHAR(n) holds n-1 characters); 0
// when the table has no such text column.
size_t column_width(const char *table, const char *column);

// The columns of one parsed dump line, read in the table's order.  The first
// failure sticks: later reads do nothing and rc() is the handler's result.
//   - a required column that is not given writes "store_XX: GET_VAL(COL)
//     failed (rc = 4)" (or the table's own wording) and fails with 4;
//   - a conversion that fails fails with its code, without a line;
//   - a text longer than its column (and longer than the record's field) is
//     refused with a line naming the column and fails with 24, unless the
//     table cuts it.
class Line {
 public:
  Line(CMDITEMS *items, const char *table, OutFn out) : it_(items), table_(table), out_(out) {}

  // The value text or null; *rc receives the lookup's code (4: not given).
  const char *value(const char *col, long *rc = nullptr) const;
  bool given(const char *col) const { return value(col) != nullptr; }

  // A required column's value, or null after the failure (diag: the line's
  // printf text with the lookup's code; null for the standard wording).
  const char *need(const char *col, const char *diag = nullptr);

  // Text columns.  cut > 0 stores at most cut characters; otherwise a value
  // longer than the column is refused.  Without dflt the column is required.
  template <size_t N>
  void text(const char *col, char (&field)[N], const char *dflt = nullptr, size_t cut = 0,
            const char *diag = nullptr) {
    text(col, field, N, dflt, cut, diag);
  }
  void text(const char *col, char *field, size_t n, const char *dflt = nullptr, size_t cut = 0,
            const char *diag = nullptr) {
    std::string v;
    if (take_text(col, dflt, cut, n - 1, diag, &v)) copy(field, n, v);
  }
  // A date column: as a text column of at most 19 characters; an empty text
  // is no date.
  template <size_t N>
  void date(const char *col, char (&field)[N], const char *dflt = nullptr, const char *diag = nullptr) {
    text(col, field, dflt, 0, diag);
  }

  // A column converted with a conversion code of rpxcnv (1 to 6) into a 16-
  // or 32-bit destination.  Without a default the column is required.
  void conv(const char *col, int code, int32_t *dest, const char *diag = nullptr);
  void conv(const char *col, int code, int16_t *dest, const char *diag = nullptr);
  void conv_opt(const char *col, int code, int32_t *dest, int32_t dflt);
  void conv_opt(const char *col, int code, int16_t *dest, int16_t dflt);
  // A plain number: its leading decimal digits (a sign allowed), no check
  // but the destination's range; 0 without digits.
  void number(const char *col, int32_t *dest, const int32_t *dflt = nullptr, const char *diag = nullptr);
  void number(const char *col, int16_t *dest, const int16_t *dflt = nullptr, const char *diag = nullptr);
  // A signed 64-bit decimal (the byte counters); diag as for conv.
  void i64(const char *col, int64_t *dest, const char *diag = nullptr);

  // The columns of the layout in load order into the record (rules of
  // rule_of); stops with the first failure.
  void read(const Layout &lay, void *rec);

  bool ok() const { return rc_ == 0; }
  int rc() const { return rc_; }
  void fail(int rc) {
    if (rc_ == 0) rc_ = rc;
  }
  OutFn out() const { return out_; }
  const char *table() const { return table_; }

 private:
  bool take_text(const char *col, const char *dflt, size_t cut, size_t cap, const char *diag, std::string *out);
  static void copy(char *field, size_t n, const std::string &v);
  bool number_text(const char *col, const char *diag, bool required, const char **v);
  // The conversion of the value v (nothing for a null v) into dest.
  void convert(const char *v, int code, void *dest);
  template <class T>
  void convert_opt(const char *col, int code, T *dest, T dflt);

  CMDITEMS *it_;
  const char *table_;
  OutFn out_;
  int rc_ = 0;
};

// A handler's line of table, after the first-row mark of the table.
Line first_line(CMDITEMS *it, const char *table, OutFn out);

// A handler's start: the first-row mark of the layout's table, then the
// columns of the line into rec (Line::read).  False after a failure, with
// the handler's result in *rc.
bool read_line(CMDITEMS *it, const Layout &lay, void *rec, OutFn out, int32_t *rc);

// A column that holds a station or network id.
struct IdCol {
  const char *col;
  StationId kind = StationId::kStation;
};

// The station tables' id rules (station_id_check) on the given columns of a
// line, those that it gives (a missing one is the handler's to report); the
// first-row mark of table goes first.  0, or after the line "store_XX:
// COL='...' is to long or contains invalid charcter(s)" the rule's code
// (15700000, 15800000), which stops the load.
int32_t check_ids(CMDITEMS *it, const char *table, OutFn out, std::initializer_list<IdCol> cols);

// Stores rec through the table layer: an update when get finds its row,
// else an insert.  The store's result.
template <class Rec, class Get, class Upd, class Ins>
int upsert(Rec &rec, Get get, Upd upd, Ins ins) {
  Rec old{};
  return get(&old) == 0 ? upd(&rec) : ins(&rec);
}

// ---- One load --------------------------------------------------------------

// Counters of the running load: rows stored, rows whose store failed (the
// handler went on), rows left out by rule (connection statistics, database
// version, running processes, operator commands without the option).
struct LoadStats {
  long stored = 0;
  long failed = 0;
  long skipped = 0;
};
LoadStats &load_stats();
// Whether operator-command rows are loaded (option of zynWriteDBEx).
bool load_opcmds();
void set_load_opcmds(bool on);

// A store result of a handler: 0 counts a stored row; otherwise the failure
// line (fmt and its arguments, the code among them) is written and the row
// is counted as not stored.  Returns rc.
int stored(OutFn out, int rc, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// What a handler answers after a failed store (told and counted either
// way): 0, so that the load goes on (groups 2 and 3), or the store's code
// (group 1).
enum class Answer : bool { zero, code };

// The frame of a handler that stores one record: the line read into a
// cleared record (a line that cannot be read gives its code), the row
// stored by store(rec), its result told "<what> failed (rc = <code>)" and
// counted (stored).  The handler's result by answer.
template <class Rec, class Store>
int32_t load_line(CMDITEMS *it, const Layout &lay, OutFn out, const char *what, Store store,
                  Answer answer = Answer::zero) {
  Rec rec{};
  int32_t rc = 0;
  if (!read_line(it, lay, &rec, out, &rc)) return rc;
  const int w = store(rec);
  (void)stored(out, w, "%s failed (rc = %ld)", what, static_cast<long>(w));
  return answer == Answer::code ? w : 0;
}

// The end of a handler that replaces a row it has read itself: the row of
// the key deleted by del() (a missing row is no failure), the new row
// inserted by ins(), a failure told "INSERT <table> failed (rc = ...)" and
// counted (stored).  0, so that the load goes on.
template <class Del, class Ins>
int32_t replace_row(OutFn out, const char *table, Del del, Ins ins) {
  (void)del();  // a missing row is no failure
  const int w = ins();
  (void)stored(out, w, "INSERT %s failed (rc = %ld)", table, static_cast<long>(w));
  return 0;
}

// The handler of a table whose row a load replaces: the row of the key
// deleted by del(rec) (a missing row is no failure), rec inserted by
// ins(&rec), a failure told "INSERT XX failed (rc = ...)".
template <class Rec, class Del, class Ins>
int32_t replace(CMDITEMS *it, const Layout &lay, OutFn out, Del del, Ins ins, Answer answer = Answer::zero) {
  const std::string what = std::string("INSERT ") + lay.table->name;
  return load_line<Rec>(
      it, lay, out, what.c_str(),
      [&](Rec &r) {
        (void)del(r);
        return ins(&r);
      },
      answer);
}

// The same through SQL: the key's row deleted, every column inserted.
template <class Rec>
int32_t sql_replace(CMDITEMS *it, const Layout &lay, OutFn out, Answer answer = Answer::zero) {
  const tabcols::Table &t = *lay.table;
  return replace<Rec>(
      it, lay, out, [&t](Rec &r) { return tabcols::sql_delete_key(t, &r); },
      [&t](Rec *r) { return tabcols::sql_insert(t, r); }, answer);
}

// The handler of a table whose row a load rewrites by upd(&rec) when
// get(rec.CN, &old) finds the row of its key, and inserts by ins(&rec)
// otherwise (upsert); a failure told "<what> failed (rc = ...)".
template <class Rec, class Upd, class Ins>
int32_t upsert_line(CMDITEMS *it, const Layout &lay, OutFn out, const char *what, int (*get)(int32_t, Rec *), Upd upd,
                    Ins ins, Answer answer = Answer::zero) {
  return load_line<Rec>(
      it, lay, out, what, [&](Rec &r) { return upsert(r, [&](Rec *old) { return get(r.CN, old); }, upd, ins); },
      answer);
}

// ---- Groups ----------------------------------------------------------------

// One table of a dump group: its writer, and the definition and handler of
// its dump lines.
struct GroupTable {
  const char *name;
  int (*writer)(LPLOG *);
  const char *definition;
  CMDHANDLER handler;
};

// Runs the writers of the group's tables named in names (in that order; a
// name the group does not have is passed over), or of every table in the
// group's order when names is empty, each result reported
// (report_table_result): the first report that is not 0, or 0.
int write_group(std::span<const GroupTable> group, LPLOG *log, std::initializer_list<const char *> names = {});

// Defines the handler of every table of the group in table: 0, or the code
// of the first definition that fails, told "zynwdb: Definition of XX failed
// (rc = ...)" on standard output.
int define_group(std::span<const GroupTable> group, LPHT **table);

// One table's writer followed by its report: the writer's result.
int write_reported(const char *name, int (*writer)(LPLOG *), LPLOG *log);

// Whether the caller may dump or load the process's database: yes when the
// user table has no row yet or does not exist; else the caller must hold A
// or O.  A user table that cannot be read refuses.
bool may_dump_or_load();

}  // namespace zyn::adm::dumptab

#endif
