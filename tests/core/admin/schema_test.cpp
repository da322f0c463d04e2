// Tests of the schema: the creation statements, the catalogue a new
// database holds after rpdini, the first rows of LC and LD, and rpdini's
// stop at the first failing table.
#include "core/admin/schema.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/sqlutil.h"
#include "tests/core/admin/admin_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/dates.h"

namespace {

// The tables in creation order.
const char *const kOrder[] = {"AC", "BB", "BT", "DB", "EC", "ET", "IE", "IZ", "JS", "KT", "RI", "AV", "LC",
                              "LD", "LM", "LT", "LU", "LX", "NK", "OK", "OP", "PT", "QE", "QS", "RE", "RT",
                              "TR", "SE", "SK", "SL", "SS", "ST", "TT", "FK", "FS", "SV", "TC", "VD", "XP"};

struct Col {
  std::string name;
  int type = 0;   // 1 CHAR, 4 INTEGER, 8 SMALLINT
  int width = 0;  // CHAR(n) n, INTEGER 11, SMALLINT 6
  bool not_null = false;
  bool key = false;
  bool date = false;
  bool operator==(const Col &o) const {
    return name == o.name && type == o.type && width == o.width && not_null == o.not_null && key == o.key &&
           date == o.date;
  }
};

std::ostream &operator<<(std::ostream &os, const Col &c) {
  return os << c.name << " " << c.type << "(" << c.width << ")" << (c.not_null ? " NOT NULL" : "")
            << (c.key ? " key" : "") << (c.date ? " date" : "");
}

std::vector<std::string> split(const std::string &s, const std::string &sep) {
  std::vector<std::string> out;
  size_t p = 0;
  for (;;) {
    size_t q = s.find(sep, p);
    out.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) return out;
    p = q + sep.size();
  }
}

// The columns as the table's declaration describes them.
std::vector<Col> declared_cols(const tabcols::Table &t) {
  std::vector<Col> cols;
  for (const tabcols::Column &c : t.cols) {
    Col col;
    col.name = c.name;
    switch (c.kind) {
      case tabcols::Kind::Text:
      case tabcols::Kind::Count:
        col.type = 1;
        col.width = static_cast<int>(c.width());
        break;
      case tabcols::Kind::I16:
        col.type = 8;
        col.width = 6;
        break;
      default:
        col.type = 4;
        col.width = 11;
        break;
    }
    col.not_null = c.is(tabcols::kNotNull);
    col.key = c.is(tabcols::kKey);
    col.date = c.dated();
    cols.push_back(col);
  }
  return cols;
}

// The columns as a CREATE TABLE text and its key statement give them:
// "NAME TYPE[ ][ NOT NULL]" separated by commas (the extra blank marks a
// date column), the key columns from "(A,B)" of the key statement.
std::vector<Col> parsed_cols(const char *create, const char *key) {
  std::string text = create;
  const size_t open = text.find("( "), close = text.rfind(')');
  EXPECT_NE(open, std::string::npos) << create;
  EXPECT_EQ(close, text.size() - 1) << create;
  std::set<std::string> keys;
  if (key != nullptr) {
    const std::string k = key;
    const size_t a = k.find('('), b = k.rfind(')');
    for (auto &n : split(k.substr(a + 1, b - a - 1), ",")) keys.insert(n);
  }
  std::vector<Col> cols;
  for (std::string c : split(text.substr(open + 2, close - open - 2), ",")) {
    Col col;
    const std::string nn = " NOT NULL";
    if (c.size() > nn.size() && c.compare(c.size() - nn.size(), nn.size(), nn) == 0) {
      col.not_null = true;
      c.resize(c.size() - nn.size());
    }
    if (!c.empty() && c.back() == ' ') {
      col.date = true;
      c.pop_back();
    }
    const size_t blank = c.find(' ');
    EXPECT_NE(blank, std::string::npos) << c;
    col.name = c.substr(0, blank);
    const std::string type = c.substr(blank + 1);
    if (type == "INTEGER") {
      col.type = 4;
      col.width = 11;
    } else if (type == "SMALLINT") {
      col.type = 8;
      col.width = 6;
    } else {
      EXPECT_EQ(type.rfind("CHAR(", 0), 0u) << c;
      col.type = 1;
      col.width = std::stoi(type.substr(5));
    }
    col.key = keys.count(col.name) > 0;
    cols.push_back(col);
  }
  return cols;
}

// The columns as the catalogue describes them: the SQL front end gives the
// engine a text column's width without its NUL and does not pass NOT NULL.
std::vector<Col> catalogued_cols(const tabcols::Table &t) {
  std::vector<Col> cols = declared_cols(t);
  for (Col &c : cols) {
    if (c.type == 1 && c.width > 1) --c.width;
    c.not_null = false;
    c.date = false;
  }
  return cols;
}

// The statements as they follow from the declaration.
std::string expected_create(const tabcols::Table &t) {
  std::string s = std::string("CREATE TABLE ") + t.name + " ( ";
  bool first = true;
  for (const Col &c : declared_cols(t)) {
    if (!first) s += ",";
    first = false;
    s += c.name + " " + (c.type == 1 ? "CHAR(" + std::to_string(c.width) + ")" : c.type == 4 ? "INTEGER" : "SMALLINT");
    if (c.date) s += " ";
    if (c.not_null) s += " NOT NULL";
  }
  return s + ")";
}

std::string expected_key(const tabcols::Table &t) {
  std::string keys;
  for (const tabcols::Column &c : t.cols)
    if (c.is(tabcols::kKey)) keys += (keys.empty() ? "" : ",") + std::string(c.name);
  return std::string("CREATE UNIQUE INDEX PRIM_") + t.name + " ON " + t.name + " (" + keys + ")";
}

TEST(SchemaTexts, ThirtyNineTablesInCreationOrderWithTheirStatements) {
  auto tables = zyn::adm::schema_tables();
  ASSERT_EQ(tables.size(), std::size(kOrder));
  ASSERT_EQ(tables.size(), 39u);
  for (size_t i = 0; i < tables.size(); ++i) {
    const tabcols::Table &t = *tables[i].table;
    EXPECT_STREQ(tables[i].name, kOrder[i]);
    EXPECT_STREQ(t.name, kOrder[i]);
    EXPECT_EQ(tables[i].create(), expected_create(t)) << t.name;
    if (std::string("LC LD").find(t.name) != std::string::npos) {
      EXPECT_EQ(tables[i].key(), nullptr) << t.name;
    } else {
      ASSERT_NE(tables[i].key(), nullptr) << t.name;
      EXPECT_EQ(std::string(tables[i].key()), expected_key(t)) << t.name;
    }
    const bool own = std::string("AC SV TC XP").find(t.name) != std::string::npos;
    EXPECT_EQ(tables[i].create_op == nullptr, own) << t.name;
  }
  EXPECT_STREQ(tables[12].create(), "CREATE TABLE LC ( CN INTEGER NOT NULL)");
  EXPECT_STREQ(tables[25].create(),
               "CREATE TABLE RT ( SIDDEST CHAR(17) NOT NULL,SIDNEIGHB CHAR(17) NOT NULL,PRIORITY SMALLINT NOT NULL)");
  EXPECT_STREQ(tables[25].key(), "CREATE UNIQUE INDEX PRIM_RT ON RT (SIDDEST,SIDNEIGHB)");
  EXPECT_STREQ(tables[3].create(), "CREATE TABLE DB ( DBVERSION CHAR(128) NOT NULL,DBDATE INTEGER  NOT NULL)");
}

// Each CREATE text read back column by column gives its declaration, and
// every column fits its record field: the two cannot drift apart.
TEST(SchemaTexts, EveryCreateTextParsesToItsDeclaration) {
  for (const zyn::adm::SchemaTable &s : zyn::adm::schema_tables()) {
    const tabcols::Table &t = *s.table;
    EXPECT_EQ(parsed_cols(t.create, t.key), declared_cols(t)) << t.name;
    std::set<std::string> names;
    for (const tabcols::Column &c : t.cols) {
      EXPECT_TRUE(names.insert(c.name).second) << t.name << "." << c.name;
      EXPECT_EQ(t.find(c.name), &c);
      if (c.kind == tabcols::Kind::Text) {
        EXPECT_LE(c.width(), c.size) << t.name << "." << c.name;
      }
      if (c.is(tabcols::kKey)) {
        EXPECT_NE(t.key, nullptr) << t.name << "." << c.name;
      }
    }
    EXPECT_EQ(t.find("NO_SUCH_COLUMN"), nullptr);
  }
}

// The engine compares and orders time columns as unsigned seconds; which
// columns those are it knows by the schema's naming rule (cat_time_column).
// The rule holds for every table: a column is a time column exactly when
// its declaration makes it a date or time column.
TEST(SchemaTexts, TheEnginesTimeColumnsAreTheDeclaredDateColumns) {
  for (const zyn::adm::SchemaTable &s : zyn::adm::schema_tables()) {
    for (const tabcols::Column &c : s.table->cols) {
      COLDESC cd{};
      std::snprintf(cd.s_colname, sizeof cd.s_colname, "%s", c.name);
      cd.c_type = c.kind == tabcols::Kind::I16 ? COL_SMALLINT
                  : c.kind == tabcols::Kind::Text || c.kind == tabcols::Kind::Count ? COL_CHAR
                                                                                     : COL_INTEGER;
      EXPECT_EQ(cat_time_column(&cd) != 0, c.dated()) << s.name << "." << c.name;
    }
  }
}

// The user tables of the catalogue with their columns in column order.
std::map<std::string, std::vector<Col>> catalogue() {
  std::map<std::string, std::vector<Col>> out;
  std::map<std::string, std::map<int, Col>> by_no;
  char creator[11], tname[11], cname[11];
  int16_t type, length, nulls, colno, key;
  auto outs = zyn::sql::out(creator, tname, cname, type, length, nulls, colno, key);
  int rc = zyn::sql::exec(
      "DECLARE SC CURSOR FOR SELECT CREATOR, TNAME, CNAME, COLTYPE, LENGTH, NULLS, COLNO, PRIMKEY FROM SYSTEM.SYSCOLS",
      zyn::sql::in(), outs);
  while (rc == 0) {
    if (std::string(creator) != "SYSTEM") {
      Col c;
      c.name = cname;
      c.type = type;
      c.width = length;
      c.not_null = nulls != 0;
      c.key = key != 0;
      by_no[tname][colno] = c;
    }
    rc = zyn::sql::exec("FETCH SC", outs);
  }
  EXPECT_EQ(rc, RPDSQL_NO_ROW);
  (void)zyn::sql::exec("CLOSE SC");
  for (auto &[t, m] : by_no)
    for (auto &[n, c] : m) out[t].push_back(c);
  return out;
}

std::vector<std::string> catalogue_tables() {
  std::vector<std::string> out;
  char creator[11], tname[11];
  auto outs = zyn::sql::out(creator, tname);
  int rc = zyn::sql::exec("DECLARE ST1 CURSOR FOR SELECT CREATOR, TNAME FROM SYSTEM.SYSCATLG", zyn::sql::in(), outs);
  while (rc == 0) {
    if (std::string(creator) != "SYSTEM") out.push_back(tname);
    rc = zyn::sql::exec("FETCH ST1", outs);
  }
  (void)zyn::sql::exec("CLOSE ST1");
  std::sort(out.begin(), out.end());
  return out;
}

class Schema : public zyn::admtest::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    make_catalogue();
  }
};

TEST_F(Schema, ANewDatabaseListsEveryTableWithItsColumnsAndTheFirstRows) {
  const int32_t before = static_cast<int32_t>(std::time(nullptr));
  zyn::admtest::in_child([] {
    ASSERT_EQ(0, sqlSetAutocommOff());
    ASSERT_EQ(0, rpdini());
    ASSERT_EQ(0, sqlSetAutocommOn());
  });
  const int32_t after = static_cast<int32_t>(zyn::test::fine_now());
  zyn::admtest::in_child([before, after] {
    auto cat = catalogue();
    std::vector<std::string> names;
    for (const zyn::adm::SchemaTable &t : zyn::adm::schema_tables()) {
      names.push_back(t.name);
      EXPECT_EQ(cat[t.name], catalogued_cols(*t.table)) << t.name;
    }
    EXPECT_EQ(cat.size(), 39u);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(catalogue_tables(), names);
    EXPECT_EQ(zyn::admtest::count_rows("LC", "CN"), 1);
    int32_t cn = 0, zyndate = 0;
    ASSERT_EQ(0, zyn::sql::exec("DECLARE L1 CURSOR FOR SELECT CN FROM LC", zyn::sql::in(), zyn::sql::out(cn)));
    (void)zyn::sql::exec("CLOSE L1");
    EXPECT_EQ(cn, 1);
    EXPECT_EQ(zyn::admtest::count_rows("LD", "ZYNDATE"), 1);
    ASSERT_EQ(0, zyn::sql::exec("DECLARE L2 CURSOR FOR SELECT ZYNDATE FROM LD", zyn::sql::in(), zyn::sql::out(zyndate)));
    (void)zyn::sql::exec("CLOSE L2");
    EXPECT_GE(zyndate, before);
    EXPECT_LE(zyndate, after);
    // Every other table starts empty.
    EXPECT_EQ(zyn::admtest::count_rows("PT", "NAME", true), 0);
    EXPECT_EQ(zyn::admtest::count_rows("XP", "SID", true), 0);
  });
}

// The tables that hold passwords are for the owner alone, like the dumps:
// their data, index and rollback-journal files are 0600; the others keep
// the installation's 0660.
TEST_F(Schema, TablesHoldingPasswordsAreReadableByTheOwnerOnly) {
  const mode_t before = ::umask(0);
  zyn::admtest::in_child([] {
    ASSERT_EQ(0, sqlSetAutocommOff());
    ASSERT_EQ(0, rpdini());
    ASSERT_EQ(0, sqlSetAutocommOn());
    // A change leaves the journal file of each table behind, emptied.
    ASSERT_EQ(0, zyn::sql::exec("INSERT INTO BT (UID, NAMEUSR, PRIVUSR, LANGUAGE, PASSWORD) VALUES('u', 'n', 'U', 'E', 'pw')"));
    ASSERT_EQ(0, zyn::sql::exec("INSERT INTO PT (NAME, TYPE, LEN, VAL) VALUES('P', 1, 2, 'v')"));
  });
  ::umask(before);
  const std::set<std::string> secret = {"AC", "BT", "LU", "OP"};
  for (const auto &t : zyn::adm::schema_tables()) {
    const std::string name = t.name;
    const mode_t want = secret.count(name) != 0 ? 0600 : 0660;
    for (const char *ext : {".DB", ".IDX"}) {
      struct stat st {};
      ASSERT_EQ(0, ::stat((dbdir_ + "/" + name + ext).c_str(), &st)) << name << ext;
      EXPECT_EQ(st.st_mode & 0777, want) << name << ext;
    }
  }
  for (const char *name : {"BT", "PT"}) {
    struct stat st {};
    ASSERT_EQ(0, ::stat((dbdir_ + "/" + name + ".RBJ").c_str(), &st)) << name;
    EXPECT_EQ(st.st_mode & 0777, std::string(name) == "BT" ? 0600u : 0660u) << name;
  }
}

TEST_F(Schema, OnlyTheStationIdIsTheKeyOfOp) {
  zyn::admtest::in_child([] {
    ASSERT_EQ(0, rpdini());
    for (const char *sid : {"AAA", "BBB"}) {
      EXPECT_EQ(0, zyn::sql::exec("INSERT INTO OP (SID, ODETTEID, PSWFROM, PSWTO, FLAGCOMP, FLAGCRYP) "
                                "VALUES(?, 'O0013SAMEID', 'P', 'P', 0, 0)",
                                zyn::sql::in(sid)));
    }
    EXPECT_EQ(zyn::admtest::count_rows("OP", "SID", true), 2);
  });
}

TEST_F(Schema, ADateColumnGivenAsNullStaysNull) {
  zyn::admtest::in_child([] {
    ASSERT_EQ(0, rpdini());
    EXPECT_EQ(0, zyn::sql::exec("INSERT INTO KT (CN, CMDTYPE, DTCREATED, FLAGSERIAL, STATUS, ERRORCODE, ZYNID) "
                              "VALUES(2, 'SE', 1000, 0, 'qn', 0, 1)"));
    EXPECT_EQ(zyn::admtest::count_rows("KT", "CN"), 1);
    // DTDONE stayed NULL: no row matches a value.
    int32_t cn = 0;
    EXPECT_EQ(RPDSQL_NO_ROW,
              zyn::sql::exec("DECLARE K1 CURSOR FOR SELECT CN FROM KT WHERE DTDONE = 0", zyn::sql::in(), zyn::sql::out(cn)));
    (void)zyn::sql::exec("CLOSE K1");
  });
}

// A table that exists already ends rpdini at its place in the order: the
// tables before it are there, none after it.
class SchemaStop : public Schema, public ::testing::WithParamInterface<const char *> {};

TEST_P(SchemaStop, AnExistingTableStopsTheCreationThere) {
  const std::string table = GetParam();
  zyn::admtest::in_child([table] {
    const zyn::adm::SchemaTable *t = nullptr;
    for (const auto &s : zyn::adm::schema_tables())
      if (table == s.name) t = &s;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(0, zyn::sql::exec(t->create()));
    ASSERT_EQ(0, zyn::sql::exec(t->key()));
    EXPECT_NE(0, rpdini());
  });
  zyn::admtest::in_child([table] {
    std::vector<std::string> want;
    for (const char *name : kOrder) {
      want.push_back(name);
      if (table == name) break;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(catalogue_tables(), want);
  });
}

INSTANTIATE_TEST_SUITE_P(Positions, SchemaStop, ::testing::Values("BB", "KT", "LT", "TC", "XP"),
                         zyn::test::TextCase());

}  // namespace
