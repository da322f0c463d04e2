// Column declarations: each table module declares its table once, as a
// constant table of column descriptors (name, place and size in the row
// record, kind, flags) with its CREATE TABLE and key statements.  The
// module's inserts, full reads and rewrites, the dump writers and load
// handlers and the command field cache walk that declaration.  C++ only;
// the declarations are constants, the row helpers hold no shared state.
#ifndef ZYN_CORE_TABLES_TABCOLS_H
#define ZYN_CORE_TABLES_TABCOLS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabfw.h"

namespace tabcols {

// How a record field is held in the table.
enum class Kind : uint8_t {
  Text,     // char[n] in the record, CHAR(n) in the table (n counts the NUL)
  I32,      // int32_t, INTEGER
  I16,      // int16_t, SMALLINT
  Date,     // char[20] local date text in the record, INTEGER time value in the table
  DateUtc,  // the same in UTC
  Count,    // int64_t in the record, CHAR(15) decimal text in the table
  Time,     // int32_t time value in the record and in its INTEGER date column
};

// Column flags.
inline constexpr uint8_t kNotNull = 1;  // NOT NULL in the CREATE text
inline constexpr uint8_t kKey = 2;      // a column of the key index
inline constexpr uint8_t kSecret = 4;   // a password: left out of dumps that are not whole-database dumps

// One column of a table.
struct Column {
  const char *name;  // the column's name in the table
  size_t off;        // offset of the field in the row record
  size_t size;       // bytes of the field in the record
  Kind kind;
  uint8_t flags;
  // The conversion (rpxcnv code) a number passes when a dump line is
  // loaded; 0 for a number read by its leading digits.
  uint8_t conv;
  // CHAR(n) of a text or counter column (n counts the NUL); 0 for a number
  // or date.
  uint16_t chars;

  bool is(uint8_t f) const { return (flags & f) != 0; }
  size_t width() const { return chars; }
  // A date text in the record (converted to and from its time value).
  bool date() const { return kind == Kind::Date || kind == Kind::DateUtc; }
  // An INTEGER date column of the table (written "INTEGER " in CREATE).
  bool dated() const { return date() || kind == Kind::Time; }

  template <class T>
  T &at(void *rec) const {
    return *reinterpret_cast<T *>(static_cast<char *>(rec) + off);
  }
  template <class T>
  const T &at(const void *rec) const {
    return *reinterpret_cast<const T *>(static_cast<const char *>(rec) + off);
  }
  char *text(void *rec) const { return static_cast<char *>(rec) + off; }
  const char *text(const void *rec) const { return static_cast<const char *>(rec) + off; }
};

// One table: its name, its columns in CREATE order, its CREATE TABLE text
// and its key statement (null for the one-row tables LC and LD).
struct Table {
  const char *name;
  std::span<const Column> cols;
  const char *create;
  const char *key;

  // The column of that name, or null.
  const Column *find(std::string_view col) const;
  // The column of that name; the name must be declared (checked by the
  // declaration test), else the first column.
  const Column &at(std::string_view col) const;
  // The first key column (the key of a table keyed by one column), else
  // the first column.
  const Column &first_key() const;
};

// The declarations of the schema's tables, each defined by its access
// module (plaintab: AC, SV, TC, XP).
extern const Table kAC, kAV, kBB, kBT, kDB, kEC, kET, kFK, kFS, kIE, kIZ, kJS, kKT, kLC, kLD, kLM, kLT, kLU, kLX,
    kNK, kOK, kOP, kPT, kQE, kQS, kRE, kRI, kRT, kSE, kSK, kSL, kSS, kST, kSV, kTC, kTR, kTT, kVD, kXP;

namespace detail {

template <Kind K, class T>
consteval bool fits() {
  if constexpr (K == Kind::Text)
    return std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>;
  else if constexpr (K == Kind::Date || K == Kind::DateUtc)
    return std::is_same_v<T, char[TAB_DATE_SIZE]>;
  else if constexpr (K == Kind::I32 || K == Kind::Time)
    return std::is_same_v<T, int32_t>;
  else if constexpr (K == Kind::I16)
    return std::is_same_v<T, int16_t>;
  else
    return std::is_same_v<T, int64_t>;
}

template <Kind K, class T>
consteval Column column(const char *name, size_t off, uint8_t flags, uint8_t conv, size_t chars = 0) {
  static_assert(fits<K, T>(), "the record field does not have the type of its column kind");
  if (chars == 0) chars = K == Kind::Text ? sizeof(T) : K == Kind::Count ? TAB_CNT_SIZE : 0;
  return Column{name, off, sizeof(T), K, flags, conv, static_cast<uint16_t>(chars)};
}

}  // namespace detail

// A column descriptor of field F of the record named Rec where it is used
// (inside TABCOLS_TABLE, the table's record): TABCOL(CN, I32, kKey |
// kNotNull, S_TO_CN).  The field's type must fit the kind (checked at
// compile time).
#define TABCOL(F, K, FLAGS, CONV) \
  ::tabcols::detail::column<::tabcols::Kind::K, decltype(Rec::F)>(#F, offsetof(Rec, F), FLAGS, CONV)
// A text column of N characters (with the NUL) whose record field is larger.
#define TABCOL_CHAR(F, N, FLAGS) \
  ::tabcols::detail::column<::tabcols::Kind::Text, decltype(Rec::F)>(#F, offsetof(Rec, F), FLAGS, 0, N)

// The declaration of table T (defines tabcols::kT): its row record R, its
// CREATE TABLE and key statements, then its columns in CREATE order, each a
// TABCOL or TABCOL_CHAR.  Written once per table, in its access module.
#define TABCOLS_TABLE(T, R, CREATE, KEY, ...)  \
  namespace tabcols::decl_##T {                \
  using Rec = R;                               \
  constexpr Column kCols[] = {__VA_ARGS__};    \
  }                                            \
  const tabcols::Table tabcols::k##T { #T, tabcols::decl_##T::kCols, CREATE, KEY }

// ---- Rows ------------------------------------------------------------------

class Cols;

// The values of one record as the table holds them: text and number fields
// are bound in place; a date is converted to its time value and the counter
// to its decimal text in scratch slots of the row, which the statement binds
// instead.  The record must outlive the row.
class Row {
 public:
  Row(const Table &t, void *rec);

  // Record -> table form of every date and counter column (in CREATE
  // order): 0, or the first conversion's code (a date text that is not a
  // date or has no NUL: 24602000; a counter beyond its text: 256482).
  int to_table();
  // The same for the columns of cols only (in their order).
  int to_table(const Cols &cols);
  // Table form -> record for every date column (keep: a time value of 0
  // leaves the field as it was) and every counter column: 0, or the code of
  // the first counter text that is not a number (the field is then 0).
  int to_record(bool keep = false);

  // True when every text column among cols holds its NUL.
  bool texts_terminated() const;

  // The value the table holds of column c: its time value (dates).
  int32_t &time(const Column &c) { return slot(c).time; }
  // The counter text of column c.
  char *count_text(const Column &c) { return slot(c).cnt; }

  // A host variable for column c (the field itself, or its scratch slot).
  zyn::sql::Hv in(const Column &c);
  zyn::sql::Hv out(const Column &c);

  const Table &table() const { return t_; }
  void *rec() const { return rec_; }

 private:
  struct Slot {
    int32_t time = 0;
    char cnt[TAB_CNT_SIZE] = {};
  };
  Slot &slot(const Column &c) { return slots_[static_cast<size_t>(&c - t_.cols.data())]; }
  int convert(const Column &c);
  const Table &t_;
  void *rec_;
  std::vector<Slot> slots_;
};

// The columns of a table, or a part of them, in CREATE order.
class Cols {
 public:
  // Every column.
  explicit Cols(const Table &t);
  // The named columns in the order given.
  Cols(const Table &t, std::initializer_list<const char *> names);
  // Every column but the named ones.
  static Cols except(const Table &t, std::initializer_list<const char *> names);
  // Every column but the key columns.
  static Cols non_key(const Table &t);

  std::span<const Column *const> list() const { return cols_; }
  // "A, B, C"
  std::string names(const char *sep = ", ") const;
  // "A = ?, B = ?"
  std::string assignments(const char *sep = ", ") const;

 private:
  // The names joined by sep, each followed by suffix.
  std::string joined(const char *sep, const char *suffix) const;
  // The columns of t for which keep(column) holds.
  template <class Keep>
  static Cols where(const Table &t, Keep keep);

  std::vector<const Column *> cols_;
};

// The host-variable list of one statement: inputs, a null, results, a null
// (as rpdsql takes them).
class Bind {
 public:
  Bind &in(Row &r, const Cols &cols);
  Bind &in(Row &r, const Column &c);
  Bind &in(const zyn::sql::Hv &v);
  // Closes the inputs (or the results).
  Bind &end();
  Bind &out(Row &r, const Cols &cols);
  Bind &out(const zyn::sql::Hv &v);
  // Runs the statement with the list as built.
  int exec(std::initializer_list<const char *> pieces);
  int exec(const std::string &text) { return exec({text.c_str()}); }

 private:
  std::vector<zyn::sql::Hv> hv_;
  std::vector<bool> sep_;
};

// Adds the columns of cols to the executor lists (dates and the counter in
// their table form).
void add(zyn::tabfw::ColVals &cv, Row &r, const Cols &cols);

// Inserts every column of the row through the executor of module m (the
// database reconnected, the descriptor read): 0, the lists' code (99, or
// 256482 for a text without its NUL), or the executor's, traced as
// "<fname> exec_insert returns %d" (unless fname is null) and handed to
// failed(rc).  REQUIRES: row.to_table() gave 0.
template <class Failed>
int insert(zyn::tabfw::Module &m, Row &row, const char *fname, Failed failed) {
  (void)sqlReconnect();
  zyn::tabfw::read_tabspec(m);
  zyn::tabfw::ColVals cv(m);
  add(cv, row, Cols(row.table()));
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_insert(1, m.ptd, cv.cols(), cv.vals());
  if (rc != 0) {
    if (fname != nullptr) zyn::tabfw::trace(m, "o", 1, "%s exec_insert returns %d", fname, rc);
    failed(rc);
  }
  return rc;
}
int insert(zyn::tabfw::Module &m, Row &row, const char *fname);
// The same with the record's conversions first (their code, untraced).
int insert(zyn::tabfw::Module &m, const Table &t, void *rec, const char *fname);

// Rewrites the columns set of the row whose key columns hold the record's
// values, as SQL "UPDATE <table> SET ... WHERE <key> = ? AND ...": the
// statement's result (0 also when no row has the key).  REQUIRES:
// row.to_table() gave 0.
int update(Row &row, const Cols &set);

// The same; a failure of the lists or of the executor is traced by fail(rc).
template <class Fail>
int insert_traced(zyn::tabfw::Module &m, Row &row, Fail fail) {
  (void)sqlReconnect();
  zyn::tabfw::read_tabspec(m);
  zyn::tabfw::ColVals cv(m);
  add(cv, row, Cols(row.table()));
  int rc = cv.rc();
  if (rc == 0) rc = exec_insert(1, m.ptd, cv.cols(), cv.vals());
  if (rc != 0) fail(rc);
  return rc;
}

// The SQL-form rewrite of every column but the key of the record's row:
// the conversions (their code), the NUL of every text (256482), then
// update() (0 also when no row has the key).
int rewrite(const Table &t, void *rec);


// Deletes the row with the record's key through SQL: the statement's result
// (0 or 256180 when no row has the key; 0 for a key date that is not one).
int sql_delete_key(const Table &t, void *rec);
// Deletes the rows whose column col holds the text (null: the empty text)
// through SQL "DELETE FROM <table> WHERE <col> = ?": the statement's result.
int sql_delete_where(const Table &t, const char *col, const char *text);
// Inserts the record with every column through SQL: the statement's result,
// or the code of a date that is not one (nothing is inserted).
int sql_insert(const Table &t, void *rec);

// The record's values for a trace line, ">value<" each, blank-separated,
// every column but the secret ones (passwords are never traced).
std::string shown(const Table &t, const void *rec);

// Host variables of a statement's inputs (zyn::sql::in_var of each).
using Inputs = std::vector<zyn::sql::Hv>;

// "DECLARE <cursor> CURSOR FOR SELECT <cols> FROM <table><tail>".
std::string declare_text(const char *cursor, const Table &t, const Cols &cols, const char *tail);

// Runs the DECLARE of one row into r (the row's table form; the caller
// converts with to_record) and closes the cursor.  The DECLARE's result.
int read_one(Row &r, const Cols &cols, const char *cursor, const char *tail, const Inputs &in);

// Runs the DECLARE (first) or the FETCH of the cursor into r.
int read_next(Row &r, const Cols &cols, const char *cursor, const char *tail, const Inputs &in, bool first);

// The list read of zyn::tabfw::read_list over a cursor on cols (the
// database reconnected first): each row read is converted into its record
// (to_record(keep)) and handed to after(rec), or to after(rec, code) with
// the code of a counter that is not a number (read as 0).
namespace detail {

// Hands a row read to after(rec, code), with the code of a counter that is
// not a number, or to after(rec).
template <class Rec, class After>
void hand_over(After &after, Rec *rec, int conv) {
  if constexpr (std::is_invocable_v<After, Rec *, int>)
    after(rec, conv);
  else
    after(rec);
}

}  // namespace detail

template <class Rec, class After>
int read_list(const zyn::tabfw::Module &m, const char *fname, Rec *head, const Table &t, const Cols &cols,
              const char *cursor, const char *tail, const Inputs &in, After after, bool keep = false) {
  (void)sqlReconnect();
  const std::string close = std::string("CLOSE ") + cursor;
  return zyn::tabfw::read_list(m, fname, head, close.c_str(), [&](Rec *r, bool first) {
    Row row(t, r);
    const int rc = read_next(row, cols, cursor, tail, in, first);
    if (rc == 0) detail::hand_over(after, r, row.to_record(keep));
    return rc;
  });
}

template <class Rec>
int read_list(const zyn::tabfw::Module &m, const char *fname, Rec *head, const Table &t, const Cols &cols,
              const char *cursor, const char *tail = "", const Inputs &in = {}) {
  return read_list(m, fname, head, t, cols, cursor, tail, in, [](Rec *) {});
}

// ---- By the value of one column --------------------------------------------
// The reads, updates and deletes that address rows by the value of one
// column (most by the key CN).  fname names the exported function in the
// trace lines.

// Whether get_by clears the record before its read.
enum class Clear : bool { no, yes };

namespace detail {

// A key argument as it is bound: the integer, or the text (null: empty).
inline int32_t key_arg(int32_t v) { return v; }
inline const char *key_arg(const char *v) { return v != nullptr ? v : ""; }
// Column c of rec := the key (a text cut to its field).
void put_key(const Column &c, void *rec, int32_t v);
void put_key(const Column &c, void *rec, const char *v);

}  // namespace detail

// Reads the row whose column col holds key into rec: the columns cols by
// the cursor "DECLARE <cursor> CURSOR FOR SELECT <cols> FROM <table> WHERE
// <col> = ?", closed at once.  The record is cleared first with Clear::yes.
// A row read is converted into the record (a date of no time leaves its
// field as it was) and handed to after(rec, code), with the code of a
// counter that is not a number (read as 0), or to after(rec).  Then col
// holds key and next is null, whatever the read gave.  The DECLARE's
// result, traced "<fname> select returns %d" (level 3) unless fname is null.
template <class Rec, class K, class After>
int get_by(const zyn::tabfw::Module &m, const char *fname, const Table &t, Rec *rec, Clear clear, const Cols &cols,
           const char *cursor, const char *col, K key, After after) {
  (void)sqlReconnect();
  if (clear == Clear::yes) std::memset(rec, 0, sizeof *rec);
  const auto k = detail::key_arg(key);
  Row row(t, rec);
  const std::string where = std::string(" WHERE ") + col + " = ?";
  const int rc = read_one(row, cols, cursor, where.c_str(), {zyn::sql::in_var(k)});
  if (rc != 0 && fname != nullptr) zyn::tabfw::trace(m, "o", 3, "%s select returns %d", fname, rc);
  if (rc == 0) detail::hand_over(after, rec, row.to_record(true));
  detail::put_key(t.at(col), rec, k);
  rec->next = nullptr;
  return rc;
}

// The same with every column but col.
template <class Rec, class K, class After>
int get_by(const zyn::tabfw::Module &m, const char *fname, const Table &t, Rec *rec, Clear clear, const char *cursor,
           const char *col, K key, After after) {
  return get_by(m, fname, t, rec, clear, Cols::except(t, {col}), cursor, col, key, after);
}

template <class Rec, class K>
int get_by(const zyn::tabfw::Module &m, const char *fname, const Table &t, Rec *rec, Clear clear, const char *cursor,
           const char *col, K key) {
  return get_by(m, fname, t, rec, clear, cursor, col, key, [](Rec *) {});
}

// Makes the key condition key over column col of module m ready for an
// executor call with the value v (an integer, or a text the condition
// points at): the database reconnected, the descriptor read, the condition
// built at its first use (a condition the module keeps is built once for
// the process).  False after the isaerr line when it cannot be built.
template <class V>
bool key_ready(zyn::tabfw::Module &m, zyn::tabfw::KeyCond &key, const char *col, V v,
               std::source_location loc = std::source_location::current()) {
  (void)sqlReconnect();
  zyn::tabfw::read_tabspec(m);
  if (!zyn::tabfw::ensure_key(m, key, col, loc)) return false;
  key.set(v);
  return true;
}

// Sets the columns set of the row whose key column (the table's first)
// holds the record's value, through the executor of module m and the key
// condition key.  The conversions of those columns come first (a date to
// its time value, the counter to its text: their code, before anything
// else), then key_ready (99 when it fails) and the lists (their code:
// nothing is written); else the executor's result, handed to fail(rc) when
// not 0.
template <class Fail>
int update_by(zyn::tabfw::Module &m, zyn::tabfw::KeyCond &key, Row &row, const Cols &set, Fail fail,
              std::source_location loc = std::source_location::current()) {
  if (const int rc = row.to_table(set); rc != 0) return rc;
  const Column &k = row.table().first_key();
  if (!key_ready(m, key, k.name, k.at<int32_t>(row.rec()), loc)) return TAB_INTERNAL;
  zyn::tabfw::ColVals cv(m);
  add(cv, row, set);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_update(1, m.ptd, cv.cols(), cv.vals(), key.where());
  if (rc != 0) fail(rc);
  return rc;
}

// The same for the named columns of rec, a failure traced "<fname>
// exec_update <key> returns <rc>" (level 1).
int update_by(zyn::tabfw::Module &m, zyn::tabfw::KeyCond &key, const Table &t, void *rec,
              std::initializer_list<const char *> set, const char *fname,
              std::source_location loc = std::source_location::current());

// Deletes the rows whose column col holds v through the executor of module
// m and the key condition key: 99 when it cannot be built, else the
// executor's result, handed to fail(rc) when not 0.
template <class V, class Fail>
int delete_by(zyn::tabfw::Module &m, zyn::tabfw::KeyCond &key, const char *col, V v, Fail fail,
              std::source_location loc = std::source_location::current()) {
  if (!key_ready(m, key, col, v, loc)) return TAB_INTERNAL;
  const int rc = exec_delete(1, m.ptd, key.where());
  if (rc != 0) fail(rc);
  return rc;
}

// The same with a key condition built for the call.
template <class V, class Fail>
int delete_where(zyn::tabfw::Module &m, const char *col, V v, Fail fail,
                 std::source_location loc = std::source_location::current()) {
  zyn::tabfw::KeyCond key;
  return delete_by(m, key, col, v, fail, loc);
}

template <class V>
int delete_where(zyn::tabfw::Module &m, const char *col, V v,
                 std::source_location loc = std::source_location::current()) {
  return delete_where(m, col, v, [](int) {}, loc);
}

}  // namespace tabcols

#endif
