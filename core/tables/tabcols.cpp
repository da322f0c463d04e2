// Column declarations and the row walk over them.
//
// A table module declares its columns once (tabcols.h); this file turns a
// row record into what a statement binds, guided by that declaration:
//   - Row holds the table form of the columns whose record form differs
//     (a date text <-> its time value, local or UTC; the 64-bit counter <->
//     its decimal CHAR(15) text) and hands out host variables that point at
//     the record's own fields or at those scratch slots;
//   - Cols names a part of a table's columns (all, a list, all but some) and
//     writes them as a select list or as SET assignments;
//   - Bind collects host variables in rpdsql's order (inputs, null,
//     results, null) and runs the statement;
//   - add puts columns on the executor's column and value lists.
// Invariants:
//   1. A text field is bound with its size as the result capacity, so a read
//      never writes past a record's array; an insert refuses a text without
//      its NUL (zyn::tabfw::ColVals).
//   2. Conversions run in CREATE order and the first failure is the result.
#include "core/tables/tabcols.h"

#include <cstring>

#include "core/db/sqlutil.h"
#include "core/tables/tabmod.h"

namespace tabcols {

// ---- Table -----------------------------------------------------------------

const Column *Table::find(std::string_view col) const {
  for (const Column &c : cols)
    if (col == c.name) return &c;
  return nullptr;
}

const Column &Table::at(std::string_view col) const {
  const Column *c = find(col);
  return c != nullptr ? *c : cols.front();
}

const Column &Table::first_key() const {
  for (const Column &c : cols)
    if (c.is(kKey)) return c;
  return cols.front();
}

// ---- Row -------------------------------------------------------------------

Row::Row(const Table &t, void *rec) : t_(t), rec_(rec), slots_(t.cols.size()) {}

int Row::convert(const Column &c) {
  if (c.date()) {
    const char *field = c.text(rec_);
    Slot &s = slot(c);
    s.time = 0;
    if (!zyn::tabfw::terminated_n(field, c.size)) return KOX_ERR_DT_INVALID;
    return c.kind == Kind::DateUtc ? tab_date_to_gmtlong(field, &s.time) : tab_date_to_long(field, &s.time);
  }
  if (c.kind == Kind::Count) return tab_cnt_to_text(c.at<int64_t>(rec_), slot(c).cnt);
  return 0;
}

int Row::to_table() {
  for (const Column &c : t_.cols)
    if (const int rc = convert(c); rc != 0) return rc;
  return 0;
}

int Row::to_table(const Cols &cols) {
  for (const Column *c : cols.list())
    if (const int rc = convert(*c); rc != 0) return rc;
  return 0;
}

int Row::to_record(bool keep) {
  int first = 0;
  for (const Column &c : t_.cols) {
    if (c.date()) {
      zyn::tabmod::date_out(slot(c).time, c.text(rec_), c.kind == Kind::DateUtc, keep);
    } else if (c.kind == Kind::Count) {
      const int rc = tab_text_to_cnt(slot(c).cnt, &c.at<int64_t>(rec_));
      if (rc != 0 && first == 0) first = rc;
    }
  }
  return first;
}

bool Row::texts_terminated() const {
  for (const Column &c : t_.cols)
    if (c.kind == Kind::Text && !zyn::tabfw::terminated_n(c.text(rec_), c.size)) return false;
  return true;
}

zyn::sql::Hv Row::in(const Column &c) {
  switch (c.kind) {
    case Kind::Text:
      return {{1, HV_CHAR, c.text(rec_)}, 0};
    case Kind::I32:
    case Kind::Time:
      return {{1, HV_INT, &c.at<int32_t>(rec_)}, 0};
    case Kind::I16:
      return {{1, HV_SHORT, &c.at<int16_t>(rec_)}, 0};
    case Kind::Date:
    case Kind::DateUtc:
      return {{1, HV_INT, &slot(c).time}, 0};
    case Kind::Count:
      return {{1, HV_CHAR, slot(c).cnt}, 0};
  }
  return {};
}

zyn::sql::Hv Row::out(const Column &c) {
  zyn::sql::Hv v = in(c);
  if (c.kind == Kind::Text) v.cap = c.size;
  if (c.kind == Kind::Count) v.cap = TAB_CNT_SIZE;
  return v;
}

// ---- Cols ------------------------------------------------------------------

Cols::Cols(const Table &t) {
  for (const Column &c : t.cols) cols_.push_back(&c);
}

Cols::Cols(const Table &t, std::initializer_list<const char *> names) {
  for (const char *n : names) cols_.push_back(&t.at(n));
}

template <class Keep>
Cols Cols::where(const Table &t, Keep keep) {
  Cols out(t, {});
  for (const Column &c : t.cols)
    if (keep(c)) out.cols_.push_back(&c);
  return out;
}

Cols Cols::except(const Table &t, std::initializer_list<const char *> names) {
  return where(t, [names](const Column &c) {
    for (const char *n : names)
      if (std::strcmp(n, c.name) == 0) return false;
    return true;
  });
}

Cols Cols::non_key(const Table &t) {
  return where(t, [](const Column &c) { return !c.is(kKey); });
}

std::string Cols::joined(const char *sep, const char *suffix) const {
  std::string s;
  for (const Column *c : cols_) {
    if (!s.empty()) s += sep;
    s += c->name;
    s += suffix;
  }
  return s;
}

std::string Cols::names(const char *sep) const { return joined(sep, ""); }

std::string Cols::assignments(const char *sep) const { return joined(sep, " = ?"); }

// ---- Bind ------------------------------------------------------------------

Bind &Bind::in(Row &r, const Cols &cols) {
  for (const Column *c : cols.list()) in(r, *c);
  return *this;
}

Bind &Bind::in(Row &r, const Column &c) { return in(r.in(c)); }

Bind &Bind::in(const zyn::sql::Hv &v) {
  hv_.push_back(v);
  sep_.push_back(false);
  return *this;
}

Bind &Bind::end() {
  hv_.push_back({});
  sep_.push_back(true);
  return *this;
}

Bind &Bind::out(Row &r, const Cols &cols) {
  for (const Column *c : cols.list()) out(r.out(*c));
  return *this;
}

Bind &Bind::out(const zyn::sql::Hv &v) { return in(v); }

int Bind::exec(std::initializer_list<const char *> pieces) {
  std::vector<zyn::sqlfront::Bound> list(hv_.size());
  for (size_t i = 0; i < hv_.size(); ++i)
    if (!sep_[i]) list[i] = zyn::sqlfront::Bound{&hv_[i].hv, hv_[i].cap};
  zyn::sqlfront::DescList l(list.data(), list.size());
  return rpdsql_run(pieces.begin(), pieces.size(), l);
}

// ---- Executor lists --------------------------------------------------------

void add(zyn::tabfw::ColVals &cv, Row &r, const Cols &cols) {
  for (const Column *c : cols.list()) {
    switch (c->kind) {
      case Kind::Text:
        cv.text(c->name, c->text(r.rec()), c->size);
        break;
      case Kind::I32:
      case Kind::Time:
        cv.i32(c->name, c->at<int32_t>(r.rec()));
        break;
      case Kind::I16:
        cv.i16(c->name, c->at<int16_t>(r.rec()));
        break;
      case Kind::Date:
      case Kind::DateUtc:
        cv.i32(c->name, r.time(*c));
        break;
      case Kind::Count:
        cv.text(c->name, r.count_text(*c), TAB_CNT_SIZE);
        break;
    }
  }
}

// ---- Writes ----------------------------------------------------------------

int insert(zyn::tabfw::Module &m, Row &row, const char *fname) {
  return insert(m, row, fname, [](int) {});
}

int insert(zyn::tabfw::Module &m, const Table &t, void *rec, const char *fname) {
  Row row(t, rec);
  if (const int rc = row.to_table(); rc != 0) return rc;
  return insert(m, row, fname);
}

int update(Row &row, const Cols &set) {
  Bind b;
  b.in(row, set);
  std::string where;
  for (const Column &c : row.table().cols) {
    if (!c.is(kKey)) continue;
    where += (where.empty() ? " WHERE " : " AND ") + std::string(c.name) + " = ?";
    b.in(row, c);
  }
  return b.end().exec(std::string("UPDATE ") + row.table().name + " SET " + set.assignments() + where);
}

int rewrite(const Table &t, void *rec) {
  Row row(t, rec);
  if (const int rc = row.to_table(); rc != 0) return rc;
  if (!row.texts_terminated()) return DBI_E_TOO_LONG;
  (void)sqlReconnect();
  return update(row, Cols::non_key(t));
}

int update_by(zyn::tabfw::Module &m, zyn::tabfw::KeyCond &key, const Table &t, void *rec,
              std::initializer_list<const char *> set, const char *fname, std::source_location loc) {
  Row row(t, rec);
  const int32_t v = t.first_key().at<int32_t>(rec);
  return update_by(
      m, key, row, Cols(t, set),
      [&](int rc) { zyn::tabfw::trace(m, "o", 1, "%s exec_update %d returns %d", fname, v, rc); }, loc);
}

int sql_delete_key(const Table &t, void *rec) {
  Row row(t, rec);
  if (row.to_table() != 0) return 0;  // no row has a key that is not a date
  Bind b;
  std::string where;
  for (const Column &c : t.cols) {
    if (!c.is(kKey)) continue;
    where += (where.empty() ? " WHERE " : " AND ") + std::string(c.name) + " = ?";
    b.in(row, c);
  }
  return b.end().exec(std::string("DELETE FROM ") + t.name + where);
}

int sql_delete_where(const Table &t, const char *col, const char *text) {
  (void)sqlReconnect();
  return Bind()
      .in(zyn::sql::in_var(text != nullptr ? text : ""))
      .end()
      .exec(std::string("DELETE FROM ") + t.name + " WHERE " + col + " = ?");
}

int sql_insert(const Table &t, void *rec) {
  Row row(t, rec);
  if (const int rc = row.to_table(); rc != 0) return rc;
  const Cols cols(t);
  std::string marks;
  for (size_t i = 0; i < t.cols.size(); ++i) marks += i == 0 ? "?" : ", ?";
  return Bind().in(row, cols).end().exec(std::string("INSERT INTO ") + t.name + " (" + cols.names() + ") VALUES(" +
                                         marks + ")");
}

std::string shown(const Table &t, const void *rec) {
  std::string s;
  for (const Column &c : t.cols) {
    if (c.is(kSecret)) continue;
    if (!s.empty()) s += ' ';
    s += '>';
    switch (c.kind) {
      case Kind::Text:
      case Kind::Date:
      case Kind::DateUtc:
        s.append(c.text(rec), strnlen(c.text(rec), c.size));
        break;
      case Kind::I32:
      case Kind::Time:
        s += std::to_string(c.at<int32_t>(rec));
        break;
      case Kind::I16:
        s += std::to_string(c.at<int16_t>(rec));
        break;
      case Kind::Count:
        s += std::to_string(c.at<int64_t>(rec));
        break;
    }
    s += '<';
  }
  return s;
}

// ---- By the value of one column --------------------------------------------

namespace detail {

void put_key(const Column &c, void *rec, int32_t v) { c.at<int32_t>(rec) = v; }

void put_key(const Column &c, void *rec, const char *v) {
  char *field = c.text(rec);
  size_t i = 0;
  for (; i + 1 < c.size && v[i] != '\0'; ++i) field[i] = v[i];
  field[i] = '\0';
}

}  // namespace detail

// ---- Cursor reads ----------------------------------------------------------

std::string declare_text(const char *cursor, const Table &t, const Cols &cols, const char *tail) {
  return std::string("DECLARE ") + cursor + " CURSOR FOR SELECT " + cols.names() + " FROM " + t.name + tail;
}

int read_next(Row &r, const Cols &cols, const char *cursor, const char *tail, const Inputs &in, bool first) {
  Bind b;
  if (first) {
    for (const zyn::sql::Hv &v : in) b.in(v);
    b.end();
  }
  b.out(r, cols).end();
  if (first) return b.exec(declare_text(cursor, r.table(), cols, tail));
  return b.exec(std::string("FETCH ") + cursor);
}

int read_one(Row &r, const Cols &cols, const char *cursor, const char *tail, const Inputs &in) {
  // Nothing else runs while the cursor is open: its table may be shared.
  const zyn::exec::SharedReads reading;
  const int rc = read_next(r, cols, cursor, tail, in, true);
  (void)zyn::tabfw::close_cursor((std::string("CLOSE ") + cursor).c_str());  // one row was wanted
  return rc;
}

}  // namespace tabcols
