// Differential tests of the statements' access paths: the same tables and
// statements on our engine (SQL text through rpdsql) and on SQLite, which
// must give the same rows.  Conditions on key ranges, on negative numbers,
// on mixed-case keys, on NULLs and on times after January 2038, with and
// without sort indexes on the other columns, and ORDER BY over indexed and
// other columns.  Without ORDER BY our rows must also come in the order of
// a walk of the whole PRIMARY index (the order they always had).
//
// Our CHAR keys compare without regard to case in the index and in ORDER
// BY, so SQLite's side orders them COLLATE NOCASE; our LIKE patterns ("*",
// "?", case-sensitive) are SQLite's GLOB; a time column holds the 32 bits of
// unsigned seconds, which SQLite stores as the unsigned numbers they are.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/db/sql_fixture.h"

namespace {

using zyn::sqltest::SqlTest;
using zyn::test::in_child;

// Column kinds of a table and its results.
enum class Col { kText, kInt, kShort, kTime };

// A test table as both engines need it. The entries of columns and kinds run in parallel and must
// follow the column order of create, because load gives SQLite its values without a column list.
struct Table {
  const char *name;
  const char *create;  // ours; SQLite takes the same text
  const char *key;     // CREATE UNIQUE INDEX column list
  std::vector<const char *> columns;
  std::vector<Col> kinds;
};

// K alone is the key, so a condition on N, S, DTX or NAME has no part of PRIMARY to narrow it.
const Table kT{"T",
               "CREATE TABLE T (K CHAR(8) NOT NULL, N INTEGER, S SMALLINT, DTX INTEGER, NAME CHAR(10))",
               "K",
               {"K", "N", "S", "DTX", "NAME"},
               {Col::kText, Col::kInt, Col::kShort, Col::kTime, Col::kText}};
// The key has two fields, so conditions can fix A, bound B within one A, or name B alone, which
// leaves the leading field open.
const Table kT2{"T2",
                "CREATE TABLE T2 (A CHAR(4) NOT NULL, B INTEGER NOT NULL, V INTEGER)",
                "A, B",
                {"A", "B", "V"},
                {Col::kText, Col::kInt, Col::kInt}};

// A value of a row or a parameter; null: NULL (numbers only).
struct Val {
  // The Col that goes with a value decides which member counts: t for kText, i for the other
  // kinds. With null set, ours_insert leaves the column out, and SQLite gets a NULL.
  bool null = false;
  int64_t i = 0;  // a time as its unsigned seconds
  std::string t;
};
Val I(int64_t v) { return Val{false, v, {}}; }
Val Tx(const char *s) { return Val{false, 0, s}; }
const Val kNull{true, 0, {}};

// The keys stay distinct when case is ignored, which the unique index needs. N, S and DTX hold no
// value twice and one NULL each, so ORDER BY over them has a single right order that can be
// compared row by row. Keep both properties when adding rows. No text may hold a single quote,
// because load puts the texts into SQLite's statements as plain literals.
const std::vector<std::vector<Val>> kRowsT = {
    {Tx("abc"), I(0), I(0), I(0), Tx("zero")},
    {Tx("ABD"), I(1), I(1), I(1), Tx("One")},
    {Tx("Abe"), I(-1), I(-1), I(1704067200), Tx("minus one")},
    {Tx("b"), I(5), I(5), I(2147483647), Tx("five")},
    {Tx("C_"), I(-5), I(-5), I(2147483648), Tx("Minus5")},
    {Tx("_x"), I(2147483647), I(32767), I(2208988800), Tx("max")},
    {Tx("Zed"), I(-2147483647 - 1), I(-32768), I(4294967295), Tx("min")},
    {Tx("y"), I(100), I(100), I(2147483646), Tx("hundred")},
    {Tx("a["), I(-100), I(-100), I(2240611200), Tx("Hundred")},
    {Tx("aa"), I(42), I(42), kNull, Tx("")},
    {Tx("A"), kNull, kNull, I(12), Tx("nothing")},
    {Tx("m"), I(7), I(7), I(3000000000), Tx("seven")},
    {Tx("M1"), I(-7), I(-7), I(5), Tx("SEVEN")},
    {Tx("Z"), I(3), I(3), I(2147483649), Tx("three")},
    {Tx("~t"), I(-3), I(-3), I(99), Tx("Three")},
    {Tx(""), I(99), I(99), I(7), Tx("empty")},
};
// "x" and "X" count as one A in the index, so B must differ among all their rows: 1, 2, -3, -9 and
// the two extremes of 32 bits. The rows of one folded A thus mix both spellings along B.
const std::vector<std::vector<Val>> kRowsT2 = {
    {Tx("x"), I(1), I(10)},   {Tx("X"), I(2), I(20)},      {Tx("x"), I(-3), I(30)},
    {Tx("y"), I(0), I(40)},   {Tx("xa"), I(5), kNull},     {Tx("x"), I(-2147483647 - 1), I(60)},
    {Tx("x"), I(2147483647), I(70)}, {Tx("Y"), I(-1), I(80)}, {Tx(""), I(4), I(90)},
    {Tx("X"), I(-9), I(100)}, {Tx("w"), I(3), I(-110)},
};

// ---- our engine -------------------------------------------------------------

// Host variables for one statement: inputs, then results.
struct Hosts {
  // Each value lives in the vector of its type, hv points at the value, and list points at the hv
  // entry. The object must therefore outlive the statement that uses the list.
  std::vector<int32_t> ints;
  std::vector<int16_t> shorts;
  std::vector<std::string> texts;
  std::vector<HOSTVAR> hv;
  std::vector<zyn::sqlfront::Bound> list;
  Hosts() {
    // The reserved space keeps the pointers good: growth past 64 entries would move the elements
    // and leave hv and list pointing at freed memory. The largest use here is a few parameters
    // plus five result columns.
    ints.reserve(64);
    shorts.reserve(64);
    texts.reserve(64);
    hv.reserve(64);
  }
  // Adds one variable, an input or a result. The null mark of v is not looked at, so a NULL handed
  // in here would go out as 0 or an empty text. A cap above zero gives a text result its room.
  void add(Col kind, const Val &v, size_t cap = 0) {
    if (kind == Col::kText) {
      texts.push_back(v.t);
      // An input gets its length plus the ending zero, so "abc" takes 4 bytes; a result with cap
      // 16 gets 16 zero bytes. The resize must come before data() is taken, since it may move the
      // buffer.
      texts.back().resize(std::max(cap, v.t.size() + 1), '\0');
      hv.push_back(HOSTVAR{1, HV_CHAR, texts.back().data()});
      list.push_back({&hv.back(), cap});
    } else if (kind == Col::kShort) {
      // Only 16 bits survive: -40000 would turn into 25536. A condition beyond the SMALLINT range
      // must therefore pass its parameter as kInt, as SmallintBeyondItsRange does.
      shorts.push_back(static_cast<int16_t>(v.i));
      hv.push_back(HOSTVAR{1, HV_SHORT, &shorts.back()});
      list.push_back({&hv.back(), 0});
    } else {
      // A time of 2208988800 is passed as -2085978496, which has the same 32 bits; show turns it
      // back when the row is read.
      ints.push_back(static_cast<int32_t>(static_cast<uint32_t>(v.i)));  // a time: its 32 bits
      hv.push_back(HOSTVAR{1, HV_INT, &ints.back()});
      list.push_back({&hv.back(), 0});
    }
  }
  // An empty entry closes a group. A statement with results needs two of them, one behind the
  // inputs and one behind the results, even when there are no inputs.
  void end() { list.push_back({}); }
};

// Runs a statement that returns no rows and gives back the engine's code, 0 for success. The kinds
// in pk belong to params by position.
int ours(const std::string &text, const std::vector<Col> &pk, const std::vector<Val> &params) {
  Hosts h;
  for (size_t i = 0; i < params.size(); ++i) h.add(pk[i], params[i]);
  h.end();
  const char *t[] = {text.c_str()};
  zyn::sqlfront::DescList l(h.list.data(), h.list.size());
  return rpdsql_run(t, 1, l);
}

std::string show(Col kind, int64_t i, const char *t) {
  // The quotes make an empty text visible as '' and keep every part of a row non-empty, which the
  // joining with "|" relies on.
  if (kind == Col::kText) return std::string("'") + t + "'";
  // Our side hands in a signed 32-bit number and SQLite's side the full one; the cast brings both
  // to the same digits, so -1 and 4294967295 both print as 4294967295.
  if (kind == Col::kTime) return std::to_string(static_cast<uint32_t>(i));
  return std::to_string(i);
}

// The rows of a SELECT of all the table's columns, as texts.
std::vector<std::string> ours_rows(const Table &tab, const std::string &where, const std::vector<Col> &pk,
                                   const std::vector<Val> &params, const std::string &order, int *rc_out = nullptr) {
  // The columns are named in table order, so result c has the kind tab.kinds[c].
  std::string cols;
  for (const char *c : tab.columns) cols += std::string(cols.empty() ? "" : ", ") + c;
  const std::string text = "DECLARE DC CURSOR FOR SELECT " + cols + " FROM " + tab.name + where + order;
  std::vector<std::string> rows;
  Hosts h;
  for (size_t i = 0; i < params.size(); ++i) h.add(pk[i], params[i]);
  h.end();
  // 16 bytes hold the widest text column, CHAR(10), with its ending zero.
  for (Col k : tab.kinds) h.add(k, Val{}, k == Col::kText ? 16 : 0);
  h.end();
  const char *t[] = {text.c_str()};
  zyn::sqlfront::DescList l(h.list.data(), h.list.size());
  // This run already delivers the first row into the result variables, so the loop reads them
  // before its first FETCH.
  int rc = rpdsql_run(t, 1, l);
  // Skips the parameters and their end entry. With two parameters the list is input, input, end,
  // results, end, and the results start at 3.
  const size_t first = params.size() + 1;
  while (rc == 0) {
    std::string row;
    // The results were added last, so walking the columns backwards from the end of each vector
    // finds them without counting parameters. For T with one INTEGER parameter, ints holds the
    // parameter, N and DTX: index 2 is DTX and 1 is N. An empty vector wraps its index round, but
    // no column of that kind then uses it.
    size_t ii = h.ints.size() - 1, is = h.shorts.size() - 1, it = h.texts.size() - 1;
    std::vector<std::string> parts(tab.kinds.size());
    for (size_t c = tab.kinds.size(); c-- > 0;) {
      const Col k = tab.kinds[c];
      if (k == Col::kText) {
        parts[c] = show(k, 0, h.texts[it--].c_str());
      } else if (k == Col::kShort) {
        parts[c] = show(k, h.shorts[is--], nullptr);
      } else {
        parts[c] = show(k, h.ints[ii--], nullptr);
      }
    }
    for (const auto &p : parts) row += (row.empty() ? "" : "|") + p;
    rows.push_back(row);
    // FETCH takes only results, so it gets a list without the inputs. The entries still point at
    // the variables in h, and each fetch overwrites the row before.
    std::vector<zyn::sqlfront::Bound> outs(h.list.begin() + static_cast<long>(first), h.list.end());
    const char *f[] = {"FETCH DC"};
    zyn::sqlfront::DescList fl(outs.data(), outs.size());
    rc = rpdsql_run(f, 1, fl);
  }
  // The loop stops at any nonzero code, so only this value tells the end of the rows from a
  // failure.
  if (rc_out != nullptr) *rc_out = rc;
  (void)zyn::sql::exec("CLOSE DC");
  return rows;
}

// Columns with NULL are left out of the statement instead of being bound. Row "aa" of T, which has
// no DTX, becomes an insert of K, N, S and NAME with four question marks.
void ours_insert(const Table &tab, const std::vector<Val> &row) {
  std::string cols, qs;
  std::vector<Col> kinds;
  std::vector<Val> vals;
  for (size_t c = 0; c < row.size(); ++c) {
    if (row[c].null) continue;
    cols += std::string(cols.empty() ? "" : ", ") + tab.columns[c];
    qs += std::string(qs.empty() ? "?" : ", ?");
    kinds.push_back(tab.kinds[c]);
    vals.push_back(row[c]);
  }
  ASSERT_EQ(ours(std::string("INSERT INTO ") + tab.name + " (" + cols + ") VALUES(" + qs + ")", kinds, vals), 0);
}

// ---- SQLite -------------------------------------------------------------------

struct Lite {
  sqlite3 *db = nullptr;
  Lite() { EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK); }
  ~Lite() { sqlite3_close(db); }
  // The destructor closes db, so a copy would close the same connection twice.
  Lite(const Lite &) = delete;
  Lite &operator=(const Lite &) = delete;
  void exec(const std::string &sql) {
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }
  // Gives a statement the caller must finalize, or null when the text does not compile; run and
  // rows both check for that.
  sqlite3_stmt *prepare(const std::string &sql, const std::vector<Col> &pk, const std::vector<Val> &params) {
    sqlite3_stmt *s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    for (size_t i = 0; s != nullptr && i < params.size(); ++i) {
      // SQLite numbers its parameters from 1.
      const int n = static_cast<int>(i) + 1;
      if (params[i].null) {
        sqlite3_bind_null(s, n);
      } else if (pk[i] == Col::kText) {
        sqlite3_bind_text(s, n, params[i].t.c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(s, n, params[i].i);
      }
    }
    return s;
  }
  // One step completes an INSERT, UPDATE or DELETE, as it returns no rows. Gives the number of
  // rows changed, or -1 when the statement could not be prepared.
  int run(const std::string &sql, const std::vector<Col> &pk, const std::vector<Val> &params) {
    sqlite3_stmt *s = prepare(sql, pk, params);
    if (s == nullptr) return -1;
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    EXPECT_EQ(rc, SQLITE_DONE) << sql;
    return sqlite3_changes(db);
  }
  std::vector<std::string> rows(const Table &tab, const std::string &where, const std::vector<Col> &pk,
                                const std::vector<Val> &params, const std::string &order) {
    std::string cols;
    for (size_t c = 0; c < tab.columns.size(); ++c) {
      const std::string name = tab.columns[c];
      // Our rows are read from plain host variables with no mark for NULL, so a NULL number must
      // show as 0 here too. Row "aa" reads 'aa'|42|42|0|'' on both sides.
      cols += (cols.empty() ? "" : ", ") + (tab.kinds[c] == Col::kText ? name : "IFNULL(" + name + ", 0)");
    }
    sqlite3_stmt *s = prepare("SELECT " + cols + " FROM " + tab.name + where + order, pk, params);
    std::vector<std::string> out;
    while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (size_t c = 0; c < tab.kinds.size(); ++c) {
        const int ci = static_cast<int>(c);
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, ci));
        row += (row.empty() ? "" : "|") + show(tab.kinds[c], sqlite3_column_int64(s, ci), t != nullptr ? t : "");
      }
      out.push_back(row);
    }
    sqlite3_finalize(s);
    return out;
  }
};

// Both engines with both tables and their rows; with sort indexes, ours
// also has the sort indexes of ORDER BY over the other columns.
void load(Lite &lite, bool sort_indexes) {
  // Each table gets its unique index before its rows, so the key is checked at every insert.
  for (const Table *tab : {&kT, &kT2}) {
    ASSERT_EQ(zyn::sql::exec(tab->create), 0);
    const std::string idx = std::string("CREATE UNIQUE INDEX PRIM_") + tab->name + " ON " + tab->name + " (" + tab->key + ")";
    ASSERT_EQ(zyn::sql::exec(idx.c_str()), 0);
    lite.exec(tab->create);
    lite.exec(idx);
    for (const auto &row : tab == &kT ? kRowsT : kRowsT2) {
      ours_insert(*tab, row);
      std::string vals;
      for (size_t c = 0; c < row.size(); ++c) {
        const Val &v = row[c];
        vals += std::string(vals.empty() ? "" : ", ") +
                (v.null ? "NULL" : tab->kinds[c] == Col::kText ? "'" + v.t + "'" : std::to_string(v.i));
      }
      lite.exec(std::string("INSERT INTO ") + tab->name + " VALUES (" + vals + ")");
    }
  }
  // The queries below are run for the indexes they leave behind, and their rows are dropped. They
  // come after the loading, so each index is built over a full table.
  if (!sort_indexes) return;
  for (const char *o : {" ORDER BY N", " ORDER BY S DESC", " ORDER BY DTX", " ORDER BY NAME"})
    (void)ours_rows(kT, "", {}, {}, o);
  (void)ours_rows(kT2, "", {}, {}, " ORDER BY V");
}

// A walk of the whole PRIMARY index, filtered to the rows given: the order
// rows without ORDER BY must keep.
std::vector<std::string> in_primary_order(const Table &tab, const std::vector<std::string> &rows) {
  // Every row text holds the unique key, so equal texts mean the same row and a plain search is
  // enough.
  std::vector<std::string> all = ours_rows(tab, "", {}, {}, "");
  std::vector<std::string> out;
  for (const auto &r : all)
    if (std::find(rows.begin(), rows.end(), r) != rows.end()) out.push_back(r);
  return out;
}

// One condition with its parameters, one entry of kinds and params for each question mark in
// order. The name becomes part of a test name, so it must be unique and made of letters and
// digits.
struct Case {
  const char *name;
  const Table *tab;
  const char *where;  // ours; LIKE becomes GLOB for SQLite
  std::vector<Col> kinds;
  std::vector<Val> params;
  // Empty means the rows are compared as a set and then against PRIMARY order. Set it together
  // with lite_order, or SQLite's rows come in no promised order.
  const char *order = "";       // ours
  const char *lite_order = "";  // SQLite's same order
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// Works on its own copy and replaces every match, also inside a column name or a quoted text, so
// conditions must not hold these letters elsewhere.
std::string lite_where(std::string w) {
  for (size_t at = w.find("LIKE"); at != std::string::npos; at = w.find("LIKE", at)) w.replace(at, 4, "GLOB");
  for (size_t at = w.find("=="); at != std::string::npos; at = w.find("==", at)) w.replace(at, 2, "=");
  return w;
}

const Col kTx = Col::kText, kIn = Col::kInt, kSh = Col::kShort, kTi = Col::kTime;

// SQLite compares keys in WHERE byte by byte, while our index ignores case, so a key range cannot
// simply be cut out of the index. For K from "A" to "b", "Zed" belongs to the result because "Z"
// comes before "b" in bytes, though the index puts it far behind "b". Likewise "ABC" must not find
// "abc", though both have the same place in the index.
const Case kCases[] = {
    {"KeyEqualExact", &kT, " WHERE K = ?", {kTx}, {Tx("abc")}},
    {"KeyEqualOtherCase", &kT, " WHERE K = ?", {kTx}, {Tx("ABC")}},
    {"KeyRangeMixedCase", &kT, " WHERE K >= ? AND K <= ?", {kTx, kTx}, {Tx("A"), Tx("b")}},
    {"KeyRangeAcrossUnderscore", &kT, " WHERE K >= ? AND K < ?", {kTx, kTx}, {Tx("Z"), Tx("b")}},
    {"KeyRangeBackwardsIsEmpty", &kT, " WHERE K >= ? AND K <= ?", {kTx, kTx}, {Tx("m"), Tx("a")}},
    {"KeyAbove", &kT, " WHERE K > ?", {kTx}, {Tx("Zed")}},
    {"KeyBelow", &kT, " WHERE ? > K", {kTx}, {Tx("B")}},
    {"KeyBelowEmptyText", &kT, " WHERE K <= ?", {kTx}, {Tx("")}},
    {"KeyPrefixLike", &kT, " WHERE K LIKE ?", {kTx}, {Tx("a*")}},
    {"KeyPrefixLikeUpper", &kT, " WHERE K LIKE ? AND N > ?", {kTx, kIn}, {Tx("A?"), I(-1000)}},
    {"KeyRangeAndOtherColumn", &kT, " WHERE K > ? AND N < ?", {kTx, kIn}, {Tx("a"), I(10)}},
    {"KeyRangeOrDoesNotBound", &kT, " WHERE K = ? OR N = ?", {kTx, kIn}, {Tx("b"), I(-5)}},
    {"NumberRangeAcrossZero", &kT, " WHERE N >= ? AND N <= ?", {kIn, kIn}, {I(-5), I(5)}},
    {"NumberNegativeOnly", &kT, " WHERE N < ?", {kIn}, {I(0)}},
    {"NumberExtremes", &kT, " WHERE N > ? AND N < ?", {kIn, kIn}, {I(-2147483647 - 1), I(2147483647)}},
    {"NumberEqualNegative", &kT, " WHERE N = ?", {kIn}, {I(-100)}},
    {"NumberNegativeLiteral", &kT, " WHERE N <= -5", {}, {}},
    {"NumberNotEqual", &kT, " WHERE N <> ?", {kIn}, {I(0)}},
    {"NumberNullMatchesNoComparison", &kT, " WHERE N >= ? OR N < ?", {kIn, kIn}, {I(0), I(0)}},
    {"SmallintRange", &kT, " WHERE S > ? AND S <= ?", {kSh, kSh}, {I(-32768), I(7)}},
    {"SmallintBeyondItsRange", &kT, " WHERE S < ?", {kIn}, {I(-40000)}},
    {"TimeAfter2038", &kT, " WHERE DTX > ?", {kTi}, {I(2147483647)}},
    {"TimeAcross2038", &kT, " WHERE DTX >= ? AND DTX < ?", {kTi, kTi}, {I(1704067200), I(3000000000)}},
    {"TimeBefore2038", &kT, " WHERE DTX <= ?", {kTi}, {I(2147483646)}},
    {"TextColumnRange", &kT, " WHERE NAME >= ? AND NAME < ?", {kTx, kTx}, {Tx("M"), Tx("s")}},
    {"TextColumnEqualEmpty", &kT, " WHERE NAME = ?", {kTx}, {Tx("")}},
    {"CompositeLeadingEqual", &kT2, " WHERE A = ?", {kTx}, {Tx("x")}},
    {"CompositeEqualAndRange", &kT2, " WHERE A = ? AND B >= ? AND B < ?", {kTx, kIn, kIn}, {Tx("x"), I(-3), I(3)}},
    {"CompositeWholeKey", &kT2, " WHERE B = ? AND A = ?", {kIn, kTx}, {I(2), Tx("X")}},
    {"CompositeSecondFieldOnly", &kT2, " WHERE B < ?", {kIn}, {I(0)}},
    {"CompositeLeadingRange", &kT2, " WHERE A > ? AND B > ?", {kTx, kIn}, {Tx("W"), I(0)}},
    {"CompositeNegativeSecond", &kT2, " WHERE A = ? AND B < ?", {kTx, kIn}, {Tx("X"), I(0)}},
    {"OtherNumberColumn", &kT2, " WHERE V >= ? AND V < ?", {kIn, kIn}, {I(-200), I(50)}},
    {"OrderByKey", &kT, "", {}, {}, " ORDER BY K", " ORDER BY K COLLATE NOCASE"},
    {"OrderByKeyDescending", &kT, " WHERE K > ?", {kTx}, {Tx("a")}, " ORDER BY K DESC",
     " ORDER BY K COLLATE NOCASE DESC"},
    {"OrderByKeyWithRange", &kT, " WHERE K >= ? AND K <= ?", {kTx, kTx}, {Tx("A"), Tx("m")}, " ORDER BY K",
     " ORDER BY K COLLATE NOCASE"},
    {"OrderByNumberWithRange", &kT, " WHERE N > ? AND N < ?", {kIn, kIn}, {I(-101), I(100)}, " ORDER BY N",
     " ORDER BY N"},
    {"OrderByNumberDescending", &kT, " WHERE N <= ?", {kIn}, {I(42)}, " ORDER BY N DESC", " ORDER BY N DESC"},
    {"OrderBySmallint", &kT, "", {}, {}, " ORDER BY S", " ORDER BY S"},
    {"OrderByTimeWithRange", &kT, " WHERE DTX >= ?", {kTi}, {I(2147483647)}, " ORDER BY DTX", " ORDER BY DTX"},
    {"OrderByTimeDescending", &kT, "", {}, {}, " ORDER BY DTX DESC", " ORDER BY DTX DESC"},
    {"OrderByTextColumn", &kT, " WHERE NAME > ?", {kTx}, {Tx("m")}, " ORDER BY NAME", " ORDER BY NAME COLLATE NOCASE, K COLLATE NOCASE"},
    {"OrderByCompositeKey", &kT2, " WHERE A >= ?", {kTx}, {Tx("x")}, " ORDER BY A, B", " ORDER BY A COLLATE NOCASE, B"},
};

// Each case runs twice, with the flag telling whether load also makes the sort indexes; the rows
// must not depend on it.
class AccessPath : public SqlTest, public ::testing::WithParamInterface<std::tuple<Case, bool>> {};

TEST_P(AccessPath, SameRowsAsSqlite) {
  const Case c = std::get<0>(GetParam());
  const bool sort_indexes = std::get<1>(GetParam());
  in_child([&] {
    Lite lite;
    load(lite, sort_indexes);
    int rc = -1;
    const std::vector<std::string> got = ours_rows(*c.tab, c.where, c.kinds, c.params, c.order, &rc);
    // Shows that the scan reached its end and did not stop on an error, also for a condition that
    // no row meets.
    EXPECT_EQ(rc, RPDSQL_NO_ROW);
    std::vector<std::string> want = lite.rows(*c.tab, lite_where(c.where), c.kinds, c.params, c.lite_order);
    if (c.order[0] != '\0') {
      // Compared in sequence, so the ordered columns must have no ties among the rows chosen:
      // SQLite may return equal rows in either order.
      EXPECT_EQ(got, want);
      return;
    }
    // SQLite promises no order here, so both sides are sorted. The sorting is done on a copy
    // because got is still needed in its own order for the PRIMARY check.
    std::vector<std::string> sorted_got = got;
    std::sort(sorted_got.begin(), sorted_got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted_got, want);
    EXPECT_EQ(got, in_primary_order(*c.tab, got)) << "rows in PRIMARY order";
  });
}

// The same conditions change the same rows in a DELETE and an UPDATE.
TEST_P(AccessPath, DeleteAndUpdateTheSameRowsAsSqlite) {
  const Case c = std::get<0>(GetParam());
  // An UPDATE or DELETE has no ORDER BY, so the ordered cases would add nothing here.
  if (c.order[0] != '\0') return;  // conditions only
  const bool sort_indexes = std::get<1>(GetParam());
  in_child([&] {
    Lite lite;
    load(lite, sort_indexes);
    // CHAR NAME takes a text; T2's V a number.
    const std::string set = c.tab == &kT ? " SET NAME = 'upd'" : " SET V = 77";
    // The front end gives 0 also when no row changed: the tables tell.
    (void)lite.run(std::string("UPDATE ") + c.tab->name + set + lite_where(c.where), c.kinds, c.params);
    // With sort indexes, the column being set, NAME or V, has one of its own, so the update
    // changes entries of an index while rows are chosen by the condition.
    EXPECT_EQ(ours(std::string("UPDATE ") + c.tab->name + set + c.where, c.kinds, c.params), 0);
    std::vector<std::string> a = ours_rows(*c.tab, "", {}, {}, "");
    std::vector<std::string> b = lite.rows(*c.tab, "", {}, {}, "");
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "after the update";
    (void)lite.run(std::string("DELETE FROM ") + c.tab->name + lite_where(c.where), c.kinds, c.params);
    // Works on the rows the update left. Where the condition tests the updated column, nothing may
    // match any more: V from -200 to below 50 was set to 77, so this DELETE must remove no row.
    EXPECT_EQ(ours(std::string("DELETE FROM ") + c.tab->name + c.where, c.kinds, c.params), 0);
    a = ours_rows(*c.tab, "", {}, {}, "");
    b = lite.rows(*c.tab, "", {}, {}, "");
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "after the delete";
  });
}

INSTANTIATE_TEST_SUITE_P(Conditions, AccessPath, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Case, bool>> &i) {
                           // The suffix keeps the two runs of a case apart, as in KeyAbove and
                           // KeyAboveWithSortIndexes; test names must be unique.
                           return std::string(std::get<0>(i.param).name) +
                                  (std::get<1>(i.param) ? "WithSortIndexes" : "");
                         });

}  // namespace
