// Catalogue: a new database with SYSCATLG and SYSCOLS, tables defined,
// described from the catalogue (beside other readers of it), opened,
// released and dropped, and the refusals of CREATE TABLE and CREATE INDEX.
#include <fcntl.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "core/base/lpdiag.h"
#include "core/db/catalog.h"
#include "tests/core/db/isam_fixture.h"
#include "tests/support/child.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class Catalog : public zyn::isamtest::TempDirTest {
 protected:
  void TearDown() override {
    cat_set_sql_services(nullptr);
    (void)cat_db_detach();
    TempDirTest::TearDown();
  }
  // A new database, then attached as the owner SYSTEM.
  void make_db() {
    ASSERT_EQ(isa_create_db(dir_.c_str(), "SYSTEM", nullptr), 0);
    ASSERT_EQ(Ep_dbname, nullptr);  // closed again
    ASSERT_EQ(cat_db_attach(dir_.c_str(), "SYSTEM"), 0);
  }
  static COLDESC column(const char *name, uint8_t type, int16_t width, uint8_t not_null = 0) {
    COLDESC c{};
    std::snprintf(c.s_colname, sizeof c.s_colname, "%s", name);
    c.c_type = type;
    c.i_width = width;
    c.c_not_null = not_null;
    return c;
  }
  static LPST *columns(std::initializer_list<COLDESC> cols) {
    LPST *l = nullptr;
    EXPECT_EQ(lpstcs(&l), 0);
    for (const auto &c : cols) EXPECT_EQ(lpstqu(l, &c, sizeof c), 0);
    return l;
  }
  static LPST *names(std::initializer_list<const char *> ns) {
    LPST *l = nullptr;
    EXPECT_EQ(lpstcs(&l), 0);
    for (const char *n : ns) EXPECT_EQ(lpstqu(l, n, static_cast<long>(std::strlen(n) + 1)), 0);
    return l;
  }
  // PT (A CHAR(5), B INTEGER, C SMALLINT NOT NULL) with the key (C, A).
  void make_pt() {
    ASSERT_EQ(isa_create_table("PT", columns({column("A", COL_CHAR, 5), column("B", COL_INTEGER, 11),
                                              column("C", COL_SMALLINT, 6, 1)})),
              0);
    TABSPEC ts{};
    std::snprintf(ts.s_tabname, sizeof ts.s_tabname, "PT");
    ASSERT_EQ(isa_create_index("PIDX", &ts, names({"C", "A"}), 1), 0);
  }
  // Replaces PT's SYSCATLG row by row, straight through the ISAM layer (the
  // database detached and the ISAM layer ended first).
  void rewrite_pt_catalogue_row(const char *const *row) {
    ISAMDB *db = iopen_db(path("SYSCATLG.DB").c_str());
    ASSERT_NE(db, nullptr);
    ISAMINDEX *idx = ihandle(db, "PRIMARY");
    const char *key[] = {"SYSTEM", "PT", nullptr};
    ASSERT_EQ(ifindkey(db, idx, key), FOUND);
    ASSERT_EQ(idelrec(db, idx), OK);
    ASSERT_EQ(iaddrec(db, nullptr, row), OK);
    ASSERT_EQ(iclose_db(db), OK);
  }
  // Every row of a table, read through the ISAM layer in PRIMARY order.
  Rows rows(const char *table) {
    Rows out;
    const std::string name = path(std::string(table) + ".DB");
    ISAMDB *db = isam_find_open(name.c_str());
    const bool opened = db == nullptr;
    if (opened) db = iopen_db(name.c_str());
    if (db == nullptr) return out;
    ISAMINDEX *idx = ihandle(db, "PRIMARY");
    const int n = isam_nfields(db);
    for (int st = ifindfirst(db, idx); st == OK; st = ifindnext(db, idx)) {
      std::vector<char *> vals(static_cast<size_t>(n) + 1);
      char buf[512];
      if (igetrec(db, idx, vals.data(), buf, sizeof buf) != OK) break;
      std::vector<std::string> row;
      for (int i = 0; i < n; ++i) row.emplace_back(vals[static_cast<size_t>(i)] ? vals[static_cast<size_t>(i)] : "(null)");
      out.push_back(row);
    }
    char msg[256];
    EXPECT_EQ(isam_check(db, msg, sizeof msg), OK) << table << ": " << msg;
    if (opened) (void)iclose_db(db);
    return out;
  }
  // The SYSCOLS rows of one table.
  Rows columns_of(const char *table) {
    Rows out;
    for (auto &r : rows("SYSCOLS")) {
      if (r[1] == table) out.push_back(r);
    }
    return out;
  }
  static TABDESC *desc(const char *name) {
    void *d = nullptr;
    return lphtge(Ep_htb_tabs, name, &d, nullptr) == 0 ? static_cast<TABDESC *>(d) : nullptr;
  }
  static TABSPEC spec(const char *name) {
    TABSPEC ts{};
    std::snprintf(ts.s_tabname, sizeof ts.s_tabname, "%s", name);
    return ts;
  }
};

TEST_F(Catalog, NewDatabaseHasItsCatalogue) {
  ASSERT_EQ(isa_create_db(dir_.c_str(), "SYSTEM", nullptr), 0);
  EXPECT_EQ(Ep_dbname, nullptr);
  for (const char *f : {"SYSCATLG.DB", "SYSCATLG.IDX", "SYSCOLS.DB", "SYSCOLS.IDX"}) {
    EXPECT_TRUE(std::filesystem::exists(path(f))) << f;
  }
  // The data file's header: the seven field names of SYSCATLG.
  const auto b = zyn::isamtest::file_bytes(path("SYSCATLG.DB"));
  EXPECT_EQ(zyn::isamtest::le32(b, 0), 52);
  EXPECT_EQ(zyn::isamtest::le32(b, 4), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()) + 8, 8), std::string("CREATOR\0", 8));
  EXPECT_EQ(rows("SYSCATLG"),
            (Rows{{"SYSTEM", "SYSCATLG", "", "", "+00007", "", "+00080"},
                  {"SYSTEM", "SYSCOLS", "", "", "+00009", "", "+00099"}}));
  const Rows cols = rows("SYSCOLS");
  EXPECT_EQ(cols.size(), 16u);
  EXPECT_EQ(columns_of("SYSCATLG").at(0),
            (std::vector<std::string>{"SYSTEM", "SYSCATLG", "CREATOR", "+00001", "+00001", "+00010", "+00000",
                                      "+00000", ""}));
  // PRIMARY order is by column name: NCOLS of SYSCOLS's own rows.
  bool seen = false;
  for (const auto &r : columns_of("SYSCOLS")) {
    if (r[2] == "COLNO") {
      EXPECT_EQ(r, (std::vector<std::string>{"SYSTEM", "SYSCOLS", "COLNO", "+00008", "+00000", "+00006",
                                             "+00000", "+00007", ""}));
      seen = true;
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(Catalog, SecondCreateOfDatabaseFails) {
  ASSERT_EQ(isa_create_db(dir_.c_str(), "SYSTEM", nullptr), 0);
  const auto before = zyn::isamtest::file_bytes(path("SYSCATLG.DB"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(isa_create_db(dir_.c_str(), "SYSTEM", nullptr), RC_INTERNAL_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "E: Table 'SYSCATLG' already exists\n");
  EXPECT_EQ(Ep_dbname, nullptr);  // closed again
  EXPECT_EQ(zyn::isamtest::file_bytes(path("SYSCATLG.DB")), before);
}

TEST_F(Catalog, OwnerPasswordIsASettingWithItsDefault) {
  static std::string given;
  CAT_SQL_SERVICES s{};
  s.open_db = [](const char *, const char *, const char *pw) {
    given = pw;
    return RC_INTERNAL_ERROR;  // stop here
  };
  cat_set_sql_services(&s);
  EXPECT_EQ(isa_create_db(dir_.c_str(), "SYSTEM", nullptr), RC_INTERNAL_ERROR);
  EXPECT_EQ(given, CAT_OWNER_PASSWORD_DEFAULT);
  EXPECT_EQ(given, "RUVOZORO");
  cat_set_owner_password("elsewise");
  EXPECT_EQ(isa_create_db(dir_.c_str(), "SYSTEM", nullptr), RC_INTERNAL_ERROR);
  EXPECT_EQ(given, "elsewise");
  cat_set_owner_password(nullptr);
  EXPECT_STREQ(cat_owner_password(), "RUVOZORO");
}

TEST_F(Catalog, CreateTableThenUniqueIndexInReverseOrder) {
  make_db();
  ASSERT_EQ(isa_create_table("PT", columns({column("A", COL_CHAR, 5), column("B", COL_INTEGER, 11),
                                            column("C", COL_SMALLINT, 6, 1)})),
            0);
  ASSERT_NE(desc("PT"), nullptr);
  EXPECT_EQ(desc("PT")->flg_tab_exists, 0);
  EXPECT_FALSE(std::filesystem::exists(path("PT.DB")));  // only in this process's cache
  TABSPEC ts = spec("PT");
  ASSERT_EQ(isa_create_index("PIDX", &ts, names({"C", "A"}), 1), 0);
  EXPECT_TRUE(std::filesystem::exists(path("PT.DB")));
  EXPECT_EQ(desc("PT")->flg_tab_exists, 1);
  EXPECT_EQ(rows("SYSCATLG").at(0), (std::vector<std::string>{"SYSTEM", "PT", "", "", "+00003", "", "+00025"}));
  EXPECT_EQ(columns_of("PT"),
            (Rows{{"SYSTEM", "PT", "A", "+00001", "+00001", "+00005", "+00000", "+00000", ""},
                  {"SYSTEM", "PT", "B", "+00004", "+00000", "+00011", "+00000", "+00001", ""},
                  {"SYSTEM", "PT", "C", "+00008", "+00001", "+00006", "+00001", "+00002", ""}}));
  ISAMDB *db = iopen_db(path("PT.DB").c_str());
  ASSERT_NE(db, nullptr);
  const char *const *kf = igetidxfldnames(db, ihandle(db, "PRIMARY"));
  EXPECT_STREQ(kf[0], "A");  // column order, not the order of the statement
  EXPECT_STREQ(kf[1], "C");
  EXPECT_EQ(kf[2], nullptr);
  ASSERT_EQ(iclose_db(db), OK);
  // A second unique index, and a non-unique one.
  EXPECT_EQ(isa_create_index("P2", &ts, names({"B"}), 1), DBI_E_NO_DUP);
  EXPECT_EQ(isa_create_index("P3", &ts, names({"B"}), 0), DBI_E_NYI);
}

TEST_F(Catalog, CreateIndexRefusals) {
  make_db();
  TABSPEC ts = spec("NONE");
  EXPECT_EQ(isa_create_index("I", &ts, names({"A"}), 1), DBI_E_TABLE_NOT_EXIST);
  ASSERT_EQ(isa_create_table("Q", columns({column("A", COL_CHAR, 5)})), 0);
  ts = spec("Q");
  EXPECT_EQ(isa_create_index("I", &ts, names({"Z"}), 1), DBI_E_INV_COL_NAM);
}

// A table's data file: the database directory, the first eight characters
// of the table name in capitals, ".DB"; cut to 319 characters; "???" in
// place of a directory when no database is open.
struct FileCase {
  const char *name;
  const char *dir;  // null: no database open
  std::string table;
  std::string want;
};
class TabFile : public ::testing::TestWithParam<FileCase> {};
TEST_P(TabFile, NamesTheDataFile) {
  const FileCase &c = GetParam();
  const char *saved = Ep_dbname;
  Ep_dbname = c.dir;
  TABSPEC ts{};
  std::snprintf(ts.s_tabname, sizeof ts.s_tabname, "%s", c.table.c_str());
  const std::string got = tab_file(&ts);
  Ep_dbname = saved;
  EXPECT_EQ(got, c.want);
}
const std::string kLongDir(315, 'd');
INSTANTIATE_TEST_SUITE_P(
    Names, TabFile,
    ::testing::Values(FileCase{"Capitals", "/db", "kt", "/db/KT.DB"},
                      FileCase{"MixedCase", "/db", "SyScAtLg", "/db/SYSCATLG.DB"},
                      FileCase{"CutToEight", "/db", "ABCDEFGHXYZ", "/db/ABCDEFGH.DB"},
                      FileCase{"DigitsStay", "/x/y", "T1_b", "/x/y/T1_B.DB"},
                      FileCase{"NoDatabase", nullptr, "KT", "?\?\?/KT.DB"},
                      FileCase{"EmptyName", "/db", "", "/db/.DB"},
                      FileCase{"CutAtTheBufferEnd", kLongDir.c_str(), "ABCDEFGHIJ",
                               (kLongDir + "/ABCDEFGH.DB").substr(0, 319)}),
    [](const ::testing::TestParamInfo<FileCase> &i) { return std::string(i.param.name); });

TEST_F(Catalog, CreateTableOfExistingTableOrCollidingStemFails) {
  make_db();
  make_pt();
  EXPECT_EQ(isa_create_table("PT", columns({column("A", COL_CHAR, 5)})), DBI_E_TABERR);  // its file exists
  ASSERT_EQ(isa_create_table("QQ", columns({column("A", COL_CHAR, 5)})), 0);
  EXPECT_EQ(isa_create_table("QQ", columns({column("A", COL_CHAR, 5)})), DBI_E_TABERR);  // cached twice
  // ABCDEFGHX and ABCDEFGHY would share the files ABCDEFGH.DB/.IDX.
  TABSPEC x = spec("ABCDEFGHX"), y = spec("ABCDEFGHY");
  EXPECT_STREQ(std::string(tab_file(&x)).c_str(), tab_file(&y));
  EXPECT_EQ(std::string(tab_file(&x)), path("ABCDEFGH.DB"));
  ASSERT_EQ(isa_create_table("ABCDEFGHX", columns({column("A", COL_CHAR, 5)})), 0);
  EXPECT_EQ(isa_create_table("ABCDEFGHY", columns({column("A", COL_CHAR, 5)})), DBI_E_TABERR);
  ASSERT_EQ(use_table(&x, ISA_CHECK_TAB), 0);  // now made
  EXPECT_EQ(isa_create_table("ABCDEFGHZ", columns({column("A", COL_CHAR, 5)})), DBI_E_TABERR);
  EXPECT_EQ(isa_create_table("ELEVENCHARS", columns({column("A", COL_CHAR, 5)})), DBI_E_TABERR);
}

TEST_F(Catalog, TableWithoutIndexGetsFilesAtFirstUse) {
  make_db();
  ASSERT_EQ(isa_create_table("NX", columns({column("A", COL_CHAR, 3), column("B", COL_CHAR, 4)})), 0);
  TABSPEC ts = spec("NX");
  ASSERT_EQ(use_table(&ts, ISA_CHECK_TAB), 0);
  EXPECT_STREQ(ts.s_creator, "SYSTEM");  // the empty creator became the database user
  EXPECT_TRUE(std::filesystem::exists(path("NX.IDX")));
  ISAMDB *db = iopen_db(path("NX.DB").c_str());
  ASSERT_NE(db, nullptr);
  const char *const *kf = igetidxfldnames(db, ihandle(db, "PRIMARY"));
  EXPECT_STREQ(kf[0], "A");  // over all columns
  EXPECT_STREQ(kf[1], "B");
  ASSERT_EQ(iclose_db(db), OK);
  EXPECT_EQ(columns_of("NX").size(), 2u);
  // Using it again changes nothing.
  ASSERT_EQ(use_table(&ts, ISA_CHECK_TAB), 0);
  EXPECT_EQ(columns_of("NX").size(), 2u);
}

TEST_F(Catalog, DescriptorLoadedFromCatalogue) {
  make_db();
  make_pt();
  // As another process would: a fresh cache.
  ASSERT_EQ(cat_db_detach(), 0);
  ASSERT_EQ(cat_db_attach(dir_.c_str(), "SYSTEM"), 0);
  ASSERT_EQ(desc("PT"), nullptr);
  TABSPEC ts = spec("PT");
  ASSERT_EQ(use_table(&ts, ISA_CHECK_TAB), 0);
  TABDESC *td = desc("PT");
  ASSERT_NE(td, nullptr);
  EXPECT_EQ(td->flg_tab_exists, 1);
  EXPECT_EQ(td->i_col_num, 3);
  EXPECT_EQ(td->i_row_size, 25);
  EXPECT_EQ(td->i_key_size, 6 + 7);
  struct Want {
    const char *name;
    int type, width, key, not_null, row_off, key_off;
  };
  const Want want[] = {{"A", COL_CHAR, 5, 1, 0, 0, 0}, {"B", COL_INTEGER, 11, 0, 0, 6, 0},
                       {"C", COL_SMALLINT, 6, 1, 1, 18, 6}};
  for (int i = 0; i < 3; ++i) {
    const COLDESC *c = td->pp_cols[i];
    EXPECT_STREQ(c->s_colname, want[i].name);
    EXPECT_EQ(c->i_col, i);
    EXPECT_EQ(c->c_type, want[i].type);
    EXPECT_EQ(c->i_width, want[i].width);
    EXPECT_EQ(c->c_key, want[i].key);
    EXPECT_EQ(c->c_not_null, want[i].not_null);
    EXPECT_EQ(c->i_row_off, want[i].row_off);
    EXPECT_EQ(c->i_key_off, want[i].key_off);
    void *byname = nullptr;
    EXPECT_EQ(lphtge(td->p_htb_cols, want[i].name, &byname, nullptr), 0);
    EXPECT_EQ(byname, c);
  }
  // The catalogue tables are closed again, and SYSCOLS has its PRIMARY1.
  EXPECT_EQ(isam_find_open(path("SYSCATLG.DB").c_str()), nullptr);
  EXPECT_EQ(isam_find_open(path("SYSCOLS.DB").c_str()), nullptr);
  ISAMDB *db = iopen_db(path("SYSCOLS.DB").c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_NE(ihandle(db, "PRIMARY1"), nullptr);
  ASSERT_EQ(iclose_db(db), OK);
}

TEST_F(Catalog, UnknownTableIsNotFoundAndCatalogueClosed) {
  make_db();
  TABSPEC ts = spec("NOPE");
  EXPECT_EQ(use_table(&ts, ISA_CHECK_TAB), DBI_E_TABLE_NOT_EXIST);
  EXPECT_EQ(get_tab_desc(&ts), DBI_E_TABLE_NOT_EXIST);
  EXPECT_EQ(isam_find_open(path("SYSCATLG.DB").c_str()), nullptr);
}

// Without catalogue files the first lookup says so once on standard error
// and silences the trace; every lookup gives 256098.  Runs in a child, since
// the text comes once per process.
TEST_F(Catalog, MissingDatabaseReportedOnce) {
  const std::string err = path("stderr.txt");
  const pid_t pid = zyn::test::spawn([&] {
    const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    lpdiag_set_db_open(1);
    if (cat_db_attach(dir_.c_str(), "SYSTEM") != 0) return 1;
    TABSPEC ts = spec("KT");
    if (use_table(&ts, ISA_CHECK_TAB) != DBI_E_NODB) return 2;
    if (lpdiag_db_is_open() != 0) return 3;
    if (use_table(&ts, ISA_CHECK_TAB) != DBI_E_NODB) return 4;
    return 0;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(zyn::test::wait_child(pid, 20000), 0);
  const auto text = zyn::isamtest::file_bytes(err);
  EXPECT_EQ(std::string(text.begin(), text.end()), "S: database does not exist\n");
}

TEST_F(Catalog, OpenAndReleaseTable) {
  make_db();
  make_pt();
  TABSPEC ts = spec("PT");
  std::snprintf(ts.s_creator, sizeof ts.s_creator, "SYSTEM");
  ISAMDB *db = nullptr;
  ASSERT_EQ(open_table(&ts, &db), 0);
  ASSERT_NE(db, nullptr);
  ISAMDB *again = nullptr;
  EXPECT_EQ(open_table(&ts, &again), 0);  // found open
  EXPECT_EQ(again, db);
  EXPECT_EQ(release_table(db, 0), 0);  // kept open
  EXPECT_EQ(isam_find_open(path("PT.DB").c_str()), db);
  EXPECT_EQ(release_table(db, ISA_RELEASE_CLOSE | 0x1), 0);
  EXPECT_EQ(isam_find_open(path("PT.DB").c_str()), nullptr);
  EXPECT_EQ(release_table(nullptr, ISA_RELEASE_CLOSE), 0);
  // A table that is cached but not made has no files yet.
  ASSERT_EQ(isa_create_table("LATER", columns({column("A", COL_CHAR, 5)})), 0);
  TABSPEC later = spec("LATER");
  EXPECT_EQ(open_table(&later, &db), DBI_E_TABLE_NOT_EXIST);
  EXPECT_EQ(db, nullptr);
  // A data file that is not a table's: the system error text and 99.
  zyn::isamtest::write_bytes(path("FOREIGN.DB"), {'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'b', 'l', 'e'});
  TABSPEC foreign = spec("FOREIGN");
  testing::internal::CaptureStderr();
  EXPECT_EQ(open_table(&foreign, &db), RC_INTERNAL_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FOREIGN.DB"), std::string::npos);
  EXPECT_EQ(db, nullptr);
}

TEST_F(Catalog, DropTableRemovesFilesRowsAndDescriptor) {
  make_db();
  make_pt();
  ASSERT_EQ(isa_create_table("KEEP", columns({column("A", COL_CHAR, 5)})), 0);
  TABSPEC keep = spec("KEEP");
  ASSERT_EQ(use_table(&keep, ISA_CHECK_TAB), 0);
  ASSERT_EQ(isa_drop_table("PT"), 0);
  EXPECT_FALSE(std::filesystem::exists(path("PT.DB")));
  EXPECT_FALSE(std::filesystem::exists(path("PT.IDX")));
  EXPECT_EQ(desc("PT"), nullptr);
  EXPECT_TRUE(columns_of("PT").empty());
  EXPECT_EQ(rows("SYSCATLG").size(), 3u);  // SYSCATLG, SYSCOLS, KEEP
  EXPECT_EQ(columns_of("KEEP").size(), 1u);
  EXPECT_EQ(isa_drop_table("PT"), RC_INTERNAL_ERROR);
  // The name is free again.
  ASSERT_EQ(isa_create_table("PT", columns({column("Z", COL_CHAR, 1)})), 0);
}

// Failed checks with 99 write the isaerr line and call the severe-error
// report of the installed services; other results are returned silently.
TEST_F(Catalog, InternalErrorsReachTheSevereErrorReport) {
  make_db();
  static std::vector<long> reports;
  reports.clear();
  CAT_SQL_SERVICES s{};
  s.severe_error = [](const char *, int, long rc) { reports.push_back(rc); };
  cat_set_sql_services(&s);
  EXPECT_EQ(isa_drop_table("NOPE"), RC_INTERNAL_ERROR);
  TABSPEC ts = spec("NOPE");
  EXPECT_EQ(use_table(&ts, ISA_CHECK_TAB), DBI_E_TABLE_NOT_EXIST);
  EXPECT_EQ(reports, (std::vector<long>{RC_INTERNAL_ERROR}));
}

// A catalogue whose NCOLS disagrees with its SYSCOLS rows, or whose column
// numbers are out of range, gives 99 and no descriptor.
TEST_F(Catalog, InconsistentCatalogueIsRefused) {
  make_db();
  make_pt();
  ASSERT_EQ(isa_create_table("Z2", columns({column("A", COL_CHAR, 5)})), 0);
  TABSPEC z2 = spec("Z2");
  ASSERT_EQ(use_table(&z2, ISA_CHECK_TAB), 0);
  ASSERT_EQ(cat_db_detach(), 0);
  ASSERT_EQ(isamexit(), OK);
  // Raise NCOLS of PT from 3 to 4: the fourth row would be Z2's.
  {
    const char *row[] = {"SYSTEM", "PT", "", "", "+00004", "", "+00025", nullptr};
    ASSERT_NO_FATAL_FAILURE(rewrite_pt_catalogue_row(row));
  }
  ASSERT_EQ(cat_db_attach(dir_.c_str(), "SYSTEM"), 0);
  TABSPEC ts = spec("PT");
  EXPECT_EQ(use_table(&ts, ISA_CHECK_TAB), RC_INTERNAL_ERROR);
  EXPECT_EQ(desc("PT"), nullptr);
  EXPECT_EQ(isam_find_open(path("SYSCOLS.DB").c_str()), nullptr);
  // Z2 is still described correctly.
  EXPECT_EQ(use_table(&z2, ISA_CHECK_TAB), 0);
}

// A table whose files are gone but whose catalogue rows remain: making it
// again finds its SYSCATLG row and stops with the duplicate-key code.
TEST_F(Catalog, CatalogueRowsAreNotDuplicated) {
  make_db();
  make_pt();
  ASSERT_EQ(std::remove(path("PT.DB").c_str()), 0);
  ASSERT_EQ(std::remove(path("PT.IDX").c_str()), 0);
  TABSPEC ts = spec("PT");
  EXPECT_EQ(use_table(&ts, ISA_CHECK_TAB), DBI_E_NO_DUP);
  EXPECT_EQ(rows("SYSCATLG").size(), 3u);
  EXPECT_EQ(columns_of("PT").size(), 3u);
}

// A catalogue row longer than its table allows (REMARKS far over its 30
// characters) is read cut to the row buffer; the description still loads.
TEST_F(Catalog, OverlongCatalogueRowIsCutNotOverrun) {
  make_db();
  make_pt();
  ASSERT_EQ(cat_db_detach(), 0);
  ASSERT_EQ(isamexit(), OK);
  {
    const std::string remarks(500, 'r');
    const char *row[] = {"SYSTEM", "PT", "", "", "+00003", remarks.c_str(), "+00025", nullptr};
    ASSERT_NO_FATAL_FAILURE(rewrite_pt_catalogue_row(row));
  }
  ASSERT_EQ(cat_db_attach(dir_.c_str(), "SYSTEM"), 0);
  TABSPEC ts = spec("PT");
  ASSERT_EQ(use_table(&ts, ISA_CHECK_TAB), 0);
  ASSERT_NE(desc("PT"), nullptr);
  EXPECT_EQ(desc("PT")->i_col_num, 3);
}

// A catalogue table that is already open (a transaction holds it) stays open
// after a descriptor load; only what the load opened is closed.
TEST_F(Catalog, DescriptorLoadKeepsCatalogueOpenedByCaller) {
  make_db();
  make_pt();
  ASSERT_EQ(cat_db_detach(), 0);
  ASSERT_EQ(cat_db_attach(dir_.c_str(), "SYSTEM"), 0);
  const TABSPEC catlg = {"SYSTEM", "SYSCATLG"};
  ISAMDB *held = nullptr;
  ASSERT_EQ(open_table(&catlg, &held), 0);
  TABSPEC ts = spec("PT");
  ASSERT_EQ(use_table(&ts, ISA_CHECK_TAB), 0);
  EXPECT_EQ(isam_find_open(path("SYSCATLG.DB").c_str()), held);
  EXPECT_EQ(isam_find_open(path("SYSCOLS.DB").c_str()), nullptr);
  EXPECT_EQ(release_table(held, ISA_RELEASE_CLOSE), 0);
}

// A descriptor load only reads the catalogue: it goes on while another
// process reads SYSCATLG and SYSCOLS under shared locks, and holds neither
// afterwards; a new table's rows, written into them, wait until that
// process is done.
TEST_F(Catalog, DescriptorLoadReadsTheCatalogueBesideAnotherReader) {
  make_db();
  make_pt();
  // A first load makes SYSCOLS's index by table name (exclusively).
  ASSERT_EQ(cat_db_detach(), 0);
  ASSERT_EQ(cat_db_attach(dir_.c_str(), "SYSTEM"), 0);
  TABSPEC first = spec("PT");
  ASSERT_EQ(use_table(&first, ISA_CHECK_TAB), 0);
  ASSERT_EQ(cat_db_detach(), 0);
  ASSERT_EQ(isamexit(), OK);  // the children start without the layer's state
  const std::string catlg = path("SYSCATLG.DB"), syscols = path("SYSCOLS.DB");
  zyn::test::PipedChild holder([&](int in, int out) {
    (void)isam_set_shared_open(1);
    ISAMDB *a = iopen_db(catlg.c_str());
    ISAMDB *b = iopen_db(syscols.c_str());
    if (a == nullptr || b == nullptr) return 1;
    zyn::test::child_say(out, 'R');
    if (zyn::test::read_byte(in, 10000) != 'c') return 2;
    return iclose_db(a) == OK && iclose_db(b) == OK ? 0 : 3;
  });
  ASSERT_EQ(holder.hear(10000), 'R');
  ASSERT_EQ(zyn::isamtest::lock_kind(catlg), F_RDLCK);
  const std::string dir = dir_;
  zyn::test::PipedChild loader([&](int, int out) {
    if (cat_db_attach(dir.c_str(), "SYSTEM") != 0) return 1;
    TABSPEC ts = spec("PT");
    if (use_table(&ts, ISA_CHECK_TAB) != 0 || desc("PT") == nullptr || desc("PT")->i_col_num != 3) return 2;
    if (isam_find_open(catlg.c_str()) != nullptr || isam_find_open(syscols.c_str()) != nullptr) return 3;
    zyn::test::child_say(out, 'L');
    // Writing the catalogue (a new table's first use writes its rows) waits
    // for the reader.
    if (isa_create_table("QT", columns({column("A", COL_CHAR, 5)})) != 0) return 4;
    TABSPEC qt = spec("QT");
    if (use_table(&qt, ISA_CHECK_TAB) != 0) return 5;
    zyn::test::child_say(out, 'W');
    return 0;
  });
  EXPECT_EQ(loader.hear(10000), 'L') << "the load waited for the other reader";
  EXPECT_EQ(loader.hear(700), -1) << "CREATE TABLE wrote the catalogue while another process read it";
  holder.tell('c');
  EXPECT_EQ(loader.hear(10000), 'W');
  EXPECT_EQ(holder.wait(5000), 0);
  EXPECT_EQ(loader.wait(5000), 0);
}

}  // namespace
