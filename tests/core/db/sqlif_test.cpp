// Tests of the SQL interface of the ISAM back end: the twenty cursor slots and
// their reuse, cursors, bind areas, transactions (with a second process for
// the table locks), the database's opening and closing, text templates and
// the operation table.
#include "core/db/sqlif.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/sqlif_testdb.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"

namespace {

using zyn::sqliftest::rows;
using zyn::sqliftest::run;
using zyn::sqliftest::TestDb;

// Owner variables must outlive the slots registered to them: the back end
// writes -1 into them when it gives their slot away or closes the database.
int g_owner[ISA_NSLOTS + 2];

void reset_owners() {
  for (int &o : g_owner) o = -1;
}

// A database with table S of three rows, opened.
class Slots : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_owners();
    ASSERT_EQ(0, db_.open());
    ASSERT_EQ(0, run("CREATE TABLE S (K INTEGER, N CHAR(4))"));
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(0, run("INSERT INTO S (K, N) VALUES(" + std::to_string(k) + ", 'n')"));
  }
  int declare(int *owner) { return isa_declare_cursor(owner, "SELECT K FROM S", nullptr, items_); }
  // Declares a cursor for each of the twenty owners 0..19; every slot is
  // then in use, owner 19's the most recently used.
  void fill() {
    for (int i = 0; i < ISA_NSLOTS; ++i) {
      ASSERT_EQ(0, declare(&g_owner[i])) << i;
      ASSERT_GE(g_owner[i], 0);
    }
  }

  TestDb db_;
  DBI_ITEM items_[SQLDA_MAX] = {};
};

TEST_F(Slots, TwentyOpenAndTheTwentyFirstIsAnError) {
  ASSERT_NO_FATAL_FAILURE(fill());
  std::set<int> slots(g_owner, g_owner + ISA_NSLOTS);
  EXPECT_EQ(20u, slots.size());
  zyn::test::CaptureFd err(2);
  EXPECT_EQ(99, declare(&g_owner[20]));
  const std::string text = err.text();
  EXPECT_NE(std::string::npos, text.find("Fataler Fehler bei Cursorvergabe in ISA801!Alle cursor sind gelockt !"))
      << text;
  EXPECT_EQ(-1, g_owner[20]);
  // The process goes on: every cursor closes, and then a slot is free again.
  for (int i = 0; i < ISA_NSLOTS; ++i) EXPECT_EQ(0, isa_close_cursor(g_owner[i], 0));
  EXPECT_EQ(0, declare(&g_owner[20]));
  EXPECT_EQ(1, *static_cast<int32_t *>(items_[0].p_val));
}

TEST_F(Slots, AClosedSlotIsTakenWhenTheOthersAreOpen) {
  ASSERT_NO_FATAL_FAILURE(fill());
  const int seven = g_owner[7];
  ASSERT_EQ(0, isa_close_cursor(seven, 1));
  EXPECT_EQ(0, declare(&g_owner[20]));
  EXPECT_EQ(seven, g_owner[20]);
  EXPECT_EQ(-1, g_owner[7]);  // its old owner learns that the slot is gone
}

TEST_F(Slots, OneShotSlotIsReusedBeforeANamedCursorClosedEarlier) {
  ASSERT_NO_FATAL_FAILURE(fill());
  const int named = g_owner[3], one_shot = g_owner[12];
  ASSERT_EQ(0, isa_close_cursor(named, 1));     // a named cursor keeps its place
  ASSERT_EQ(0, isa_close_cursor(one_shot, 0));  // a one-shot statement goes last
  EXPECT_EQ(0, declare(&g_owner[20]));
  EXPECT_EQ(one_shot, g_owner[20]);
  EXPECT_EQ(0, declare(&g_owner[21]));
  EXPECT_EQ(named, g_owner[21]);
}

TEST_F(Slots, TheLeastRecentlyUsedReusableSlotIsTaken) {
  ASSERT_NO_FATAL_FAILURE(fill());
  const int five = g_owner[5], two = g_owner[2];
  ASSERT_EQ(0, isa_close_cursor(five, 1));
  ASSERT_EQ(0, isa_close_cursor(two, 1));
  // A fetch makes a slot the most recently used: owner 2's was fetched
  // before owner 5's, so it is the least recently used.
  int &owner = g_owner[20];
  EXPECT_EQ(0, declare(&owner));
  EXPECT_EQ(two, owner);
  EXPECT_EQ(0, isa_close_cursor(owner, 0));
  owner = -1;  // the same variable asks again: it gets that slot back
  EXPECT_EQ(0, declare(&owner));
  EXPECT_EQ(two, owner);
  EXPECT_EQ(0, isa_close_cursor(owner, 0));
}

TEST_F(Slots, AnOwnerStillHoldingAnotherSlotKeepsItsNumber) {
  ASSERT_NO_FATAL_FAILURE(fill());
  int &shared = g_owner[21];
  // The variable takes slot 4, closes it (reusable, in its place), then
  // takes slot 9 and keeps it open.
  const int four = g_owner[4], nine = g_owner[9];
  ASSERT_EQ(0, isa_close_cursor(four, 0));
  ASSERT_EQ(0, declare(&shared));
  ASSERT_EQ(four, shared);
  ASSERT_EQ(0, isa_close_cursor(shared, 1));
  ASSERT_EQ(0, isa_close_cursor(nine, 0));
  shared = -1;
  ASSERT_EQ(0, declare(&shared));
  ASSERT_EQ(nine, shared);
  EXPECT_EQ(-1, g_owner[9]);
  // The first slot is taken from it: the variable owns the second, in use,
  // and keeps its number.
  ASSERT_EQ(0, declare(&g_owner[20]));
  EXPECT_EQ(four, g_owner[20]);
  EXPECT_EQ(nine, shared);
}

TEST_F(Slots, AClosedSlotKeepsItsPreparedStatement) {
  int &owner = g_owner[20];
  ASSERT_EQ(0, declare(&owner));
  void *before = nullptr;
  char name[16];
  std::snprintf(name, sizeof name, CURS_NAME, owner);
  ASSERT_EQ(0, lphtge(Ep_htb_stats, name, &before, nullptr));
  ASSERT_EQ(0, isa_close_cursor(owner, 1));
  // Declared again with its slot: the statement is not parsed again (a text
  // the grammar would refuse shows it) and the scan starts afresh.
  EXPECT_EQ(0, isa_declare_cursor(&owner, "not a statement", nullptr, items_));
  void *after = nullptr;
  ASSERT_EQ(0, lphtge(Ep_htb_stats, name, &after, nullptr));
  EXPECT_EQ(before, after);
  EXPECT_EQ(1, *static_cast<int32_t *>(items_[0].p_val));
  EXPECT_EQ(0, isa_close_cursor(owner, 0));
}

// A cursor declared again on the slot its owner still holds is in use like
// a new one: the next allocation cannot take it while it is open.
TEST_F(Slots, ACursorDeclaredAgainOnItsSlotIsNotGivenAway) {
  ASSERT_NO_FATAL_FAILURE(fill());
  const int seven = g_owner[7], eight = g_owner[8];
  ASSERT_EQ(0, isa_close_cursor(seven, 1));
  ASSERT_EQ(0, declare(&g_owner[7]));  // its slot again, open
  ASSERT_EQ(seven, g_owner[7]);
  ASSERT_EQ(0, isa_close_cursor(eight, 0));
  ASSERT_EQ(0, isa_execute_prepared(&g_owner[8], "SELECT K FROM S", nullptr));  // and for a statement run again
  ASSERT_EQ(eight, g_owner[8]);
  {
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(99, declare(&g_owner[20]));  // every slot is in use
  }
  EXPECT_EQ(seven, g_owner[7]);
  EXPECT_EQ(eight, g_owner[8]);
  EXPECT_EQ(0, isa204_fetch(seven, items_));
  EXPECT_EQ(2, *static_cast<int32_t *>(items_[0].p_val));
  for (int i = 0; i < ISA_NSLOTS; ++i) EXPECT_EQ(0, isa_close_cursor(g_owner[i], 0));
}

TEST_F(Slots, FailedDeclarationsDoNotUseUpSlots) {
  zyn::test::CaptureFd out(1);
  for (int i = 0; i < 3 * ISA_NSLOTS; ++i) {
    int &owner = g_owner[i % 2];
    owner = -1;
    EXPECT_EQ(DBI_E_EXECERR, isa_declare_cursor(&owner, "SELECT K FROM S WHERE", nullptr, items_));
    EXPECT_EQ(-1, owner);
    owner = -1;
    EXPECT_EQ(DBI_E_INV_COL_NAM, isa_declare_cursor(&owner, "SELECT NOPE FROM S", nullptr, items_));
    EXPECT_EQ(-1, owner);
  }
  reset_owners();
  ASSERT_NO_FATAL_FAILURE(fill());
}

TEST_F(Slots, CursorStatesAndFetchResults) {
  int &owner = g_owner[20];
  ASSERT_EQ(0, declare(&owner));
  EXPECT_EQ(1, *static_cast<int32_t *>(items_[0].p_val));
  EXPECT_EQ(0, isa204_fetch(owner, items_));
  EXPECT_EQ(0, isa204_fetch(owner, items_));
  EXPECT_EQ(3, *static_cast<int32_t *>(items_[0].p_val));
  EXPECT_EQ(DBI_W_END_FETCH, isa204_fetch(owner, items_));
  EXPECT_EQ(0, isa_close_cursor(owner, 1));
  EXPECT_EQ(DBI_E_CURNOTOPE, isa_close_cursor(owner, 1));
  EXPECT_EQ(DBI_E_CURNOTOPE, isa204_fetch(owner, items_));
  // Reopened, it starts again from the first row.
  EXPECT_EQ(0, isa203_open_cursor(owner));
  EXPECT_EQ(0, isa204_fetch(owner, items_));
  EXPECT_EQ(1, *static_cast<int32_t *>(items_[0].p_val));
  EXPECT_EQ(0, isa_close_cursor(owner, 0));
  // No cursor on a slot, or a slot out of range.
  const int unused = (owner + 1) % ISA_NSLOTS;
  EXPECT_EQ(1, isa204_fetch(unused, items_));
  EXPECT_EQ(1, isa204_fetch(-1, items_));
  EXPECT_EQ(1, isa_close_cursor(-1, 0));
  EXPECT_EQ(1, isa805_set_cursor_frei(unused));
  EXPECT_EQ(1, isa806_put_cursor_last(25));
  EXPECT_EQ(1, isa_put_cursor_first(-3));
}

TEST_F(Slots, DescendingOrderComesFromTheFirstItem) {
  int &owner = g_owner[20];
  ASSERT_EQ(0, isa_declare_cursor(&owner, "SELECT K, N FROM S ORDER BY K DESC", nullptr, items_));
  std::vector<int> ks{*static_cast<int32_t *>(items_[0].p_val)};
  while (isa204_fetch(owner, items_) == 0) ks.push_back(*static_cast<int32_t *>(items_[0].p_val));
  EXPECT_EQ((std::vector<int>{3, 2, 1}), ks);
  EXPECT_EQ(VAL_TEXT, items_[1].i_type);
  EXPECT_STREQ("n", static_cast<const char *>(items_[1].p_val));
  EXPECT_EQ(0, isa_close_cursor(owner, 0));
}

TEST_F(Slots, FreeAllCursorsGivesEverySlotBackAndTellsTheOwners) {
  ASSERT_NO_FATAL_FAILURE(fill());
  ASSERT_EQ(0, isa_free_all_cursors());
  for (int i = 0; i < ISA_NSLOTS; ++i) {
    EXPECT_EQ(-1, g_owner[i]);
    EXPECT_EQ(nullptr, Ep_sqlda_in[i]);
  }
  // The free list holds them all again.
  int n = 0;
  for (CURSNODE *c = E_cursor_list; c != nullptr; c = c->p_next) ++n;
  EXPECT_EQ(ISA_NSLOTS, n);
  reset_owners();
  ASSERT_NO_FATAL_FAILURE(fill());
}

// ---- bind areas --------------------------------------------------------------

TEST_F(Slots, InputItemsOfEveryTypeAndUnknownTypes) {
  ASSERT_EQ(0, run("CREATE TABLE V (K INTEGER, S SMALLINT, F FLOAT, T CHAR(5))"));
  int32_t k = 7;
  int16_t s = -3;
  float f = 2.5f;
  char t[] = "abc";
  const DBI_ITEM in[] = {{0, VAL_LONG, &k}, {0, VAL_SHORT, &s}, {0, VAL_FLOAT, &f}, {0, VAL_TEXT, t}};
  int &owner = g_owner[20];
  ASSERT_EQ(0, isa_execute_prepared(&owner, "INSERT INTO V (K, S, F, T) VALUES(?, ?, ?, ?)", in));
  EXPECT_EQ(0, isa_close_cursor(owner, 0));
  EXPECT_EQ((std::vector<std::string>{"7|-3|2.5|abc"}), rows("SELECT K, S, F, T FROM V"));
  // An unknown type, or a missing item, is refused before anything runs.
  const DBI_ITEM bad[] = {{0, 3, &k}, {0, VAL_SHORT, &s}, {0, VAL_FLOAT, &f}, {0, VAL_TEXT, t}};
  owner = -1;
  EXPECT_EQ(1, isa_execute_prepared(&owner, "INSERT INTO V (K, S, F, T) VALUES(?, ?, ?, ?)", bad));
  EXPECT_EQ(-1, owner);
  EXPECT_EQ(1, isa_execute_prepared(&owner, "INSERT INTO V (K, S, F, T) VALUES(?, ?, ?, ?)", nullptr));
  EXPECT_EQ(1u, rows("SELECT K FROM V").size());
}

TEST_F(Slots, ThirtySelectColumnsWorkAndThirtyOneAreRefused) {
  std::string def, cols, vals;
  for (int i = 0; i < 31; ++i) {
    const std::string c = "C" + std::to_string(i);
    def += (i ? ", " : "") + c + " INTEGER";
    cols += (i ? ", " : "") + c;
    vals += (i ? ", " : "") + std::to_string(i);
  }
  ASSERT_EQ(0, run("CREATE TABLE W (" + def + ")"));
  ASSERT_EQ(0, run("INSERT INTO W (" + cols + ") VALUES(" + vals + ")"));
  const std::string thirty = cols.substr(0, cols.rfind(", C30"));
  std::vector<std::string> r = rows("SELECT " + thirty + " FROM W");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(0u, r[0].rfind("0|1|2|", 0));
  EXPECT_NE(std::string::npos, r[0].find("|29"));
  zyn::test::CaptureFd err(2);
  int rc = 0;
  EXPECT_TRUE(rows("SELECT " + cols + " FROM W", &rc).empty());
  EXPECT_EQ(99, rc);
  EXPECT_TRUE(rows("SELECT * FROM W", &rc).empty());
  EXPECT_EQ(99, rc);
}

// ---- cursors on one table -------------------------------------------------------
//
// Every statement on a table shares the table's index handles; each cursor
// keeps its own place all the same.

int32_t first_int(const DBI_ITEM *items) { return *static_cast<const int32_t *>(items[0].p_val); }

TEST_F(Slots, TwoCursorsOnOneTableFetchedInTurnsEachSeeEveryRowOnce) {
  for (int k = 4; k <= 5; ++k) ASSERT_EQ(0, run("INSERT INTO S (K, N) VALUES(" + std::to_string(k) + ", 'n')"));
  DBI_ITEM ia[SQLDA_MAX] = {}, ib[SQLDA_MAX] = {};
  int &a = g_owner[20], &b = g_owner[21];
  ASSERT_EQ(0, isa_declare_cursor(&a, "SELECT K FROM S", nullptr, ia));
  std::vector<int> ka{first_int(ia)};
  ASSERT_EQ(0, isa_declare_cursor(&b, "SELECT K FROM S", nullptr, ib));
  std::vector<int> kb{first_int(ib)};
  // a gets 2, b gets 2, a gets 3 and 4, b the rest, then a the rest.
  const std::string turns = "abaabbbbaa";
  int ra = 0, rb = 0;
  for (char t : turns) {
    if (t == 'a' && ra == 0 && (ra = isa204_fetch(a, ia)) == 0) ka.push_back(first_int(ia));
    if (t == 'b' && rb == 0 && (rb = isa204_fetch(b, ib)) == 0) kb.push_back(first_int(ib));
  }
  EXPECT_EQ(DBI_W_END_FETCH, ra);
  EXPECT_EQ(DBI_W_END_FETCH, rb);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), ka);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), kb);
  EXPECT_EQ(0, isa_close_cursor(a, 0));
  EXPECT_EQ(0, isa_close_cursor(b, 0));
}

// The table modules' pattern through the SQL interface: a cursor loop that
// looks each row up by key through a named cursor of its own and updates it
// by key, making the row longer (so it moves in the data file).
TEST(CursorsOnOneTable, LookUpAndUpdateByKeyInsideACursorLoop) {
  TestDb db;
  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, run("CREATE TABLE L (K INTEGER, G SMALLINT, N CHAR(8))"));
  ASSERT_EQ(0, run("CREATE UNIQUE INDEX LK ON L (K)"));
  for (int k = 1; k <= 6; ++k) ASSERT_EQ(0, run("INSERT INTO L (K, G, N) VALUES(" + std::to_string(k) + ", 1, 'n')"));
  static int outer[2] = {-1, -1}, inner = -1, update = -1;
  const char *const selects[2] = {"SELECT K, N FROM L", "SELECT K, N FROM L ORDER BY G"};
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(selects[s]);
    ASSERT_EQ(0, run("UPDATE L SET N = 'n'"));
    DBI_ITEM out[SQLDA_MAX] = {};
    int rc = isa_declare_cursor(&outer[s], selects[s], nullptr, out);
    std::vector<int> seen;
    while (rc == 0 && seen.size() < 20) {
      int32_t key = first_int(out);
      seen.push_back(key);
      EXPECT_STREQ("n", static_cast<const char *>(out[1].p_val)) << key;
      const DBI_ITEM by_key[] = {{0, VAL_LONG, &key}};
      DBI_ITEM got[SQLDA_MAX] = {};
      EXPECT_EQ(0, isa_declare_cursor(&inner, "SELECT K FROM L WHERE K == ?", by_key, got));
      EXPECT_EQ(key, first_int(got));
      EXPECT_EQ(DBI_W_END_FETCH, isa204_fetch(inner, got));
      EXPECT_EQ(0, isa_close_cursor(inner, 1));
      char text[] = "longer";
      const DBI_ITEM set[] = {{0, VAL_TEXT, text}, {0, VAL_LONG, &key}};
      EXPECT_EQ(0, isa_execute_prepared(&update, "UPDATE L SET N = ? WHERE K == ?", set));
      EXPECT_EQ(0, isa_close_cursor(update, 1));
      rc = isa204_fetch(outer[s], out);
    }
    EXPECT_EQ(DBI_W_END_FETCH, rc);
    EXPECT_EQ(0, isa_close_cursor(outer[s], 1));
    if (s == 0) {
      EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), seen) << "in key order";
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), seen);
    EXPECT_EQ(std::vector<std::string>(6, "longer"), rows("SELECT N FROM L"));
  }
}

// ---- transactions --------------------------------------------------------------

class Transactions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, db_.open());
    ASSERT_EQ(0, run("CREATE TABLE T (K INTEGER, N CHAR(8))"));
    ASSERT_EQ(0, run("CREATE UNIQUE INDEX TK ON T (K)"));
    ASSERT_EQ(0, run("INSERT INTO T (K, N) VALUES(1, 'one')"));
  }
  void TearDown() override { (void)isa310_end_trans(DBI_COMMIT); }
  TestDb db_;
};

TEST_F(Transactions, AStatementAfterAFailedOneGives256114UntilTheEnd) {
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  EXPECT_EQ(0, run("INSERT INTO T (K, N) VALUES(2, 'two')"));
  EXPECT_EQ(DBI_E_NO_DUP, run("INSERT INTO T (K, N) VALUES(1, 'again')"));
  EXPECT_EQ(DBI_E_TRANSERR, run("INSERT INTO T (K, N) VALUES(3, 'three')"));
  EXPECT_EQ(DBI_E_TRANSERR, run("DELETE FROM T"));
  int rc = 0;
  EXPECT_TRUE(rows("SELECT K FROM T", &rc).empty());
  EXPECT_EQ(DBI_E_TRANSERR, rc);
  EXPECT_EQ(0, isa310_end_trans(DBI_COMMIT));
  // The next transaction starts clean; the writes made before the failure stay.
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  EXPECT_EQ(0, run("INSERT INTO T (K, N) VALUES(3, 'three')"));
  EXPECT_EQ(0, isa310_end_trans(DBI_COMMIT));
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|two", "3|three"}), rows("SELECT K, N FROM T"));
}

TEST_F(Transactions, StartWhileActiveGives256114AndKeepsItsTables) {
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  ASSERT_EQ(0, run("INSERT INTO T (K, N) VALUES(2, 'two')"));
  LPHT *trans = Ep_htb_trans;
  ASSERT_NE(nullptr, trans);
  EXPECT_EQ(DBI_E_TRANSERR, isa300_start_trans(DBI_RW_TRANS));
  EXPECT_EQ(1, Eflg_transact);
  EXPECT_EQ(trans, Ep_htb_trans);
  TABSPEC ts{};
  std::strcpy(ts.s_creator, "TESTER");
  std::strcpy(ts.s_tabname, "T");
  EXPECT_EQ(0, lphtge(Ep_htb_trans, tab_file(&ts), nullptr, nullptr));  // T is held
  EXPECT_EQ(0, isa310_end_trans(DBI_COMMIT));
  EXPECT_EQ(0, Eflg_transact);
  EXPECT_EQ(nullptr, Ep_htb_trans);
  EXPECT_EQ(0, isa310_end_trans(DBI_COMMIT));  // without a transaction: nothing to do
}

TEST_F(Transactions, RollbackReleasesTheTablesAndUndoesTheWrites) {
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  ASSERT_EQ(0, run("INSERT INTO T (K, N) VALUES(2, 'two')"));
  ASSERT_EQ(0, run("UPDATE T SET N = 'uno' WHERE K == 1"));
  EXPECT_EQ(0, isa310_end_trans(DBI_ROLLBACK));
  EXPECT_EQ(0, Eflg_transact);
  EXPECT_EQ((std::vector<std::string>{"1|one"}), rows("SELECT K, N FROM T"));
  // The next transaction writes on the restored table and keeps what it commits.
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  ASSERT_EQ(0, run("INSERT INTO T (K, N) VALUES(3, 'three')"));
  EXPECT_EQ(0, isa310_end_trans(DBI_COMMIT));
  EXPECT_EQ((std::vector<std::string>{"1|one", "3|three"}), rows("SELECT K, N FROM T"));
}

// CREATE TABLE and DROP TABLE inside a transaction end with it: a rollback
// takes them back, a commit keeps them, and in either case the catalogue and
// the table's files agree afterwards.
struct DdlCase {
  const char *name;
  std::vector<std::string> statements;  // run inside the transaction, each giving 0
  int end;                              // DBI_COMMIT or DBI_ROLLBACK
  const char *table;                    // the table looked at afterwards
  bool exists;                          // its rows, catalogue rows and files are there
  std::vector<std::string> want_rows;   // SELECT K FROM the table, when it exists
};

std::ostream &operator<<(std::ostream &os, const DdlCase &c) { return os << c.name; }

class DdlInTransactions : public Transactions, public ::testing::WithParamInterface<DdlCase> {};

bool exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

TEST_P(DdlInTransactions, EndWithTheTransaction) {
  const DdlCase &c = GetParam();
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  for (const std::string &st : c.statements) ASSERT_EQ(0, run(st)) << st;
  ASSERT_EQ(0, isa310_end_trans(c.end));
  const std::string t = c.table;
  int rc = 0;
  const std::vector<std::string> got = rows("SELECT K FROM " + t, &rc);
  EXPECT_EQ(c.exists ? DBI_W_END_FETCH : DBI_E_TABLE_NOT_EXIST, rc);
  EXPECT_EQ(c.exists ? c.want_rows : std::vector<std::string>{}, got);
  EXPECT_EQ(c.exists, exists(db_.dir() + "/" + t + ".DB"));
  EXPECT_EQ(c.exists, exists(db_.dir() + "/" + t + ".IDX"));
  const std::vector<std::string> columns = {"K", "N"};
  EXPECT_EQ(c.exists ? columns : std::vector<std::string>{},
            rows("SELECT CNAME FROM SYSTEM.SYSCOLS WHERE TNAME == '" + t + "'"));
  EXPECT_EQ(c.exists ? std::vector<std::string>{t} : std::vector<std::string>{},
            rows("SELECT TNAME FROM SYSTEM.SYSCATLG WHERE TNAME == '" + t + "'"));
  // The name is free again exactly when the table is gone.
  EXPECT_EQ(c.exists ? DBI_E_TABERR : 0, run("CREATE TABLE " + t + " (K INTEGER, N CHAR(8))"));
}

const std::vector<std::string> kCreateU = {"CREATE TABLE U (K INTEGER, N CHAR(8))", "CREATE UNIQUE INDEX UK ON U (K)",
                                           "INSERT INTO U (K, N) VALUES(5, 'five')"};

INSTANTIATE_TEST_SUITE_P(
    Transactions, DdlInTransactions,
    ::testing::Values(DdlCase{"CreateRolledBack", kCreateU, DBI_ROLLBACK, "U", false, {}},
                      DdlCase{"CreateCommitted", kCreateU, DBI_COMMIT, "U", true, {"5"}},
                      DdlCase{"CreateWithoutKeyRolledBack",
                              {"CREATE TABLE U (K INTEGER, N CHAR(8))", "INSERT INTO U (K, N) VALUES(6, 'six')"},
                              DBI_ROLLBACK, "U", false, {}},
                      DdlCase{"DropRolledBack", {"INSERT INTO T (K, N) VALUES(2, 'two')", "DROP TABLE T"}, DBI_ROLLBACK,
                              "T", true, {"1"}},
                      DdlCase{"DropCommitted", {"INSERT INTO T (K, N) VALUES(2, 'two')", "DROP TABLE T"}, DBI_COMMIT,
                              "T", false, {}},
                      DdlCase{"CreateAndDropRolledBack",
                              {"CREATE TABLE U (K INTEGER, N CHAR(8))", "INSERT INTO U (K, N) VALUES(7, 'seven')",
                               "DROP TABLE U"},
                              DBI_ROLLBACK, "U", false, {}},
                      DdlCase{"CreateAndDropCommitted",
                              {"CREATE TABLE U (K INTEGER, N CHAR(8))", "INSERT INTO U (K, N) VALUES(7, 'seven')",
                               "DROP TABLE U"},
                              DBI_COMMIT, "U", false, {}}),
    zyn::test::NamedCase());

// A dropped table's files stay until the commit, so its name is not free
// for CREATE TABLE in the same transaction; the table is gone for every
// statement, and the rollback brings it back whole.
TEST_F(Transactions, ADroppedTableIsGoneButItsNameStaysTakenUntilTheEnd) {
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  ASSERT_EQ(0, run("DROP TABLE T"));
  EXPECT_EQ(DBI_E_TABLE_NOT_EXIST, run("INSERT INTO T (K, N) VALUES(2, 'two')"));
  EXPECT_EQ(0, isa310_end_trans(DBI_ROLLBACK));
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  ASSERT_EQ(0, run("DROP TABLE T"));
  EXPECT_EQ(DBI_E_TABERR, run("CREATE TABLE T (K INTEGER, N CHAR(8))"));
  EXPECT_EQ(0, isa310_end_trans(DBI_ROLLBACK));
  EXPECT_EQ((std::vector<std::string>{"1|one"}), rows("SELECT K, N FROM T"));
}

// How the first process ends its hold on the table.
enum class EndBy { kCommit, kRollback, kClose };

class TableLocks : public ::testing::TestWithParam<EndBy> {};

// A second process inserts into T while the first holds it in a
// transaction: it waits until the first ends the transaction (or closes the
// database), then its insert runs.
TEST_P(TableLocks, TablesStayLockedUntilTheEnd) {
  TestDb db;
  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, run("CREATE TABLE T (K INTEGER, N CHAR(8))"));
  ASSERT_EQ(0, run("INSERT INTO T (K, N) VALUES(1, 'one')"));
  ASSERT_EQ(0, isa110_close_db());  // the child starts with nothing open

  int go[2], done[2];
  ASSERT_EQ(0, ::pipe(go));
  ASSERT_EQ(0, ::pipe(done));
  const std::string dir = db.dir();
  const pid_t child = zyn::test::spawn([&] {
    ::close(go[1]);
    ::close(done[0]);
    if (zyn::test::read_byte(go[0], 20000) != 'g') return 2;
    if (isa100_open_db(dir.c_str(), "TESTER", "") != 0) return 3;
    const int rc = run("INSERT INTO T (K, N) VALUES(2, 'two')");
    const char d = 'd';
    if (::write(done[1], &d, 1) != 1) return 4;
    (void)isa110_close_db();
    return rc == 0 ? 0 : 5;
  });
  ASSERT_GT(child, 0);
  ::close(go[0]);
  ::close(done[1]);

  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  ASSERT_EQ(0, run("UPDATE T SET N = 'uno' WHERE K == 1"));
  const char g = 'g';
  ASSERT_EQ(1, ::write(go[1], &g, 1));
  // The child's insert waits for the table: nothing comes within 1.5 s.
  EXPECT_EQ(-1, zyn::test::read_byte(done[0], 1500));
  switch (GetParam()) {
    case EndBy::kCommit: EXPECT_EQ(0, isa310_end_trans(DBI_COMMIT)); break;
    case EndBy::kRollback: EXPECT_EQ(0, isa310_end_trans(DBI_ROLLBACK)); break;
    case EndBy::kClose: EXPECT_EQ(0, isa110_close_db()); break;
  }
  EXPECT_EQ('d', zyn::test::read_byte(done[0], 15000));
  EXPECT_EQ(0, zyn::test::wait_child(child, 15000));
  ::close(go[1]);
  ::close(done[0]);
  if (Ep_dbname == nullptr) {
    ASSERT_EQ(0, db.open());
  }
  // A rollback undoes the update; a commit and the close keep it.
  const std::string first = GetParam() == EndBy::kRollback ? "1|one" : "1|uno";
  EXPECT_EQ((std::vector<std::string>{first, "2|two"}), rows("SELECT K, N FROM T"));
}

INSTANTIATE_TEST_SUITE_P(EndOfTheHold, TableLocks, ::testing::Values(EndBy::kCommit, EndBy::kRollback, EndBy::kClose),
                         [](const ::testing::TestParamInfo<EndBy> &info) {
                           switch (info.param) {
                             case EndBy::kCommit: return std::string("Commit");
                             case EndBy::kRollback: return std::string("Rollback");
                             default: return std::string("CloseDb");
                           }
                         });

// Without a transaction each statement releases its table at its end: a
// second process's insert runs at once.
TEST(TableLocksOutsideATransaction, EachStatementReleasesItsTable) {
  TestDb db;
  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, run("CREATE TABLE T (K INTEGER)"));
  ASSERT_EQ(0, run("INSERT INTO T (K) VALUES(0)"));
  ASSERT_EQ(0, isa110_close_db());
  int go[2];
  ASSERT_EQ(0, ::pipe(go));
  const std::string dir = db.dir();
  const pid_t child = zyn::test::spawn([&] {
    ::close(go[1]);
    if (zyn::test::read_byte(go[0], 20000) != 'g') return 2;
    if (isa100_open_db(dir.c_str(), "TESTER", "") != 0) return 3;
    const int rc = run("INSERT INTO T (K) VALUES(2)");
    (void)isa110_close_db();
    return rc == 0 ? 0 : 4;
  });
  ASSERT_GT(child, 0);
  ::close(go[0]);
  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, run("INSERT INTO T (K) VALUES(1)"));
  const char g = 'g';
  ASSERT_EQ(1, ::write(go[1], &g, 1));
  EXPECT_EQ(0, zyn::test::wait_child(child, 15000));
  ::close(go[1]);
  EXPECT_EQ((std::vector<std::string>{"0", "1", "2"}), rows("SELECT K FROM T"));
}

// ---- database ------------------------------------------------------------------

TEST(Database, OpenAndCloseResults) {
  TestDb db;
  {
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(DBI_E_EXECERR, isa110_close_db());
  }
  const std::string with_slash = db.dir() + "/";
  ASSERT_EQ(0, isa100_open_db(with_slash.c_str(), "ABCDEFGHIJKLMNOP", "pw"));
  EXPECT_EQ(db.dir(), std::string(Ep_dbname));
  EXPECT_STREQ("ABCDEFGHIJ", cat_db_user());
  {
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(99, isa100_open_db("/nonexistent", "X", ""));
  }
  EXPECT_EQ(db.dir(), std::string(Ep_dbname));  // the open database stays
  EXPECT_EQ(0, isa110_close_db());
  EXPECT_EQ(nullptr, Ep_dbname);
  EXPECT_EQ(nullptr, Ep_htb_stats);
  EXPECT_EQ(nullptr, Ep_htb_curs);
  // Opened again, the same tables are there.
  ASSERT_EQ(0, db.open());
  EXPECT_EQ(0, run("CREATE TABLE X (A INTEGER)"));
  EXPECT_EQ(0, run("INSERT INTO X (A) VALUES(1)"));
  EXPECT_EQ(0, isa110_close_db());
  ASSERT_EQ(0, db.open());
  EXPECT_EQ(1u, rows("SELECT A FROM X").size());
}

TEST(Database, ClosingWithOpenCursorsAndATransactionReleasesEverything) {
  static int owner = -1;
  TestDb db;
  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, run("CREATE TABLE X (A INTEGER)"));
  ASSERT_EQ(0, run("INSERT INTO X (A) VALUES(1)"));
  ASSERT_EQ(0, isa300_start_trans(DBI_RW_TRANS));
  DBI_ITEM items[SQLDA_MAX] = {};
  ASSERT_EQ(0, isa_declare_cursor(&owner, "SELECT A FROM X", nullptr, items));
  ASSERT_EQ(0, isa110_close_db());
  EXPECT_EQ(-1, owner);
  EXPECT_EQ(0, Eflg_transact);
  EXPECT_EQ(nullptr, Ep_htb_trans);
  ASSERT_EQ(0, db.open());
  EXPECT_EQ(0, run("INSERT INTO X (A) VALUES(2)"));
}

// The widest CHAR column the grammar takes is the widest the catalogue
// describes again: a column takes width + 1 bytes of the 16-bit row size.
TEST(Database, WidestCharColumnsAreStoredAndDescribedAgain) {
  TestDb db;
  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, run("CREATE TABLE W1 (T CHAR(32766))"));
  ASSERT_EQ(DBI_W_END_FETCH, [] {
    int rc = 0;
    (void)rows("SELECT T FROM W1", &rc);  // the first use makes its files and catalogue rows
    return rc;
  }());
  ASSERT_EQ(0, run("CREATE TABLE W2 (K SMALLINT, T CHAR(32759))"));
  ASSERT_EQ(0, run("CREATE UNIQUE INDEX W2K ON W2 (K)"));
  static int owner = -1;
  int16_t k = 1;
  std::string text(32759, 'x');
  const DBI_ITEM in[] = {{0, VAL_SHORT, &k}, {0, VAL_TEXT, text.data()}};
  ASSERT_EQ(0, isa_execute_prepared(&owner, "INSERT INTO W2 (K, T) VALUES(?, ?)", in));
  ASSERT_EQ(0, isa_close_cursor(owner, 1));
  k = 2;
  std::string over(32760, 'y');
  const DBI_ITEM in_over[] = {{0, VAL_SHORT, &k}, {0, VAL_TEXT, over.data()}};
  EXPECT_EQ(DBI_E_TOO_LONG, isa_execute_prepared(&owner, "INSERT INTO W2 (K, T) VALUES(?, ?)", in_over));
  ASSERT_EQ(0, isa110_close_db());
  // Opened again, the descriptors come from SYSCOLS.
  ASSERT_EQ(0, db.open());
  int rc = 0;
  EXPECT_TRUE(rows("SELECT T FROM W1", &rc).empty());
  EXPECT_EQ(DBI_W_END_FETCH, rc);
  EXPECT_EQ((std::vector<std::string>{text}), rows("SELECT T FROM W2", &rc));
  void *d = nullptr;
  ASSERT_EQ(0, lphtge(Ep_htb_tabs, "W1", &d, nullptr));
  EXPECT_EQ(32766, static_cast<TABDESC *>(d)->pp_cols[0]->i_width);
  EXPECT_EQ(32767, static_cast<TABDESC *>(d)->i_row_size);
  // One character more than a row can hold is a syntax error.
  zyn::test::CaptureFd out(1);
  EXPECT_EQ(DBI_E_EXECERR, run("CREATE TABLE W3 (T CHAR(32767))"));
}

// ---- text templates and the operation table --------------------------------------

TEST(Templates, TextsOfTheFrontEnd) {
  char buf[128];
  struct Case {
    int (*fn)(char *, size_t, int, const char *, const char *, const char *);
    int n;
    const char *a, *b, *c;
    const char *want;
  } cases[] = {
      {isa_cond_text, 0, "A", "1", nullptr, "(A == 1)"},
      {isa_cond_text, 1, "A", "1", nullptr, "(A <> 1)"},
      {isa_cond_text, 2, "A", "1", nullptr, "(A > 1)"},
      {isa_cond_text, 3, "A", "1", nullptr, "(A < 1)"},
      {isa_cond_text, 4, "A", "1", nullptr, "(A >= 1)"},
      {isa_cond_text, 5, "A", "1", nullptr, "(A <= 1)"},
      {isa_cond_text, 6, "x", "y", nullptr, "(x AND y)"},
      {isa_cond_text, 7, "x", "y", nullptr, "(x OR y)"},
      {isa_cond_text, 8, "A", "1,2", nullptr, "(A IN (1,2))"},
      {isa_cond_text, 9, "A", "1,2", nullptr, "(NOT A IN (1,2))"},
      {isa_cond_text, 10, "A", "1", "2", "(A BETWEEN 1 AND 2)"},
      {isa_cond_text, 11, "A", "1", "2", "(A NOT BETWEEN 1 AND 2 )"},
      {isa_cond_text, 12, "O'NEIL's", nullptr, nullptr, "'O''NEIL''s'"},
      {isa_cond_text, 12, "100%s", nullptr, nullptr, "'100%s'"},
      {isa_cond_text, 13, "T", "A", nullptr, "T.A"},
      {isa_cond_text, 14, "A", "AB*", nullptr, "A LIKE 'AB*'"},
      {isa_cond_text, 15, nullptr, nullptr, nullptr, "?"},
      {isa_cond_text, 16, "D", nullptr, nullptr, "TO_DATE(D,'YYYYMMDDHH24MISS')"},
      {isa_cond_text, 17, "D", nullptr, nullptr, "TO_CHAR(D,'YYYYMMDDHH24MISS')"},
      {isa_cond_text, 18, "A", nullptr, nullptr, "A IS NULL"},
      {isa_cond_text, 19, "x", nullptr, nullptr, "(NOT x)"},
      {isa_order_text, 0, "A ASC ", nullptr, nullptr, " ORDER BY A ASC  "},
      {isa_order_text, 1, "A", nullptr, nullptr, "A ASC "},
      {isa_order_text, 2, "A", nullptr, nullptr, "A DESC "},
      {isa_order_text, 3, "A", "B", nullptr, "A,B"},
      {isa_stmt_text, 0, "T", "A INTEGER ", nullptr, "CREATE TABLE T (A INTEGER ) "},
      {isa_stmt_text, 3, nullptr, nullptr, nullptr, "undef. statement - CREATE_PUBLIC_SYNONYM_USER"},
      {isa_stmt_text, 4, "T", nullptr, nullptr, "DROP TABLE T "},
      {isa_stmt_text, 7, "I", nullptr, nullptr, "DROP INDEX I "},
      {isa_stmt_text, 8, "I", "T", nullptr, "DROP INDEX I ON T "},
      {isa_stmt_text, 10, "A", "5", nullptr, "A CHAR(5) "},
      {isa_stmt_text, 13, "A", nullptr, nullptr, "A FLOAT "},
      {isa_stmt_text, 14, "A", nullptr, nullptr, "A SMALLINT "},
      {isa_stmt_text, 15, "A", nullptr, nullptr, "A INTEGER "},
      {isa_stmt_text, 20, "A", "8", "2", "A NUMBER(8,2) "},
      {isa_stmt_text, 22, "I", "T", "A,B", "CREATE INDEX I ON T (A,B)"},
      {isa_stmt_text, 23, "I", "T", "A", "CREATE UNIQUE INDEX I ON T (A)"},
      {isa_stmt_text, 24, nullptr, nullptr, nullptr, "undef. statement - CREATE_PUBLIC_GRANT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(0, c.fn(buf, sizeof buf, c.n, c.a, c.b, c.c));
    EXPECT_STREQ(c.want, buf);
  }
  EXPECT_EQ(1, isa_cond_text(buf, sizeof buf, 20, "a", "b", nullptr));
  EXPECT_EQ(1, isa_cond_text(buf, sizeof buf, -1, "a", "b", nullptr));
  EXPECT_EQ(1, isa_order_text(buf, sizeof buf, 4, "a", "b", nullptr));
  EXPECT_EQ(1, isa_stmt_text(buf, sizeof buf, 25, "a", "b", nullptr));
  // A text that does not fit is refused, never written past the buffer.
  char small[10];
  EXPECT_EQ(99, isa_cond_text(small, sizeof small, 0, "ABC", "1", nullptr));
  EXPECT_STREQ("", small);
  EXPECT_EQ(0, isa_cond_text(small, sizeof small, 0, "AB", "1", nullptr));
  EXPECT_STREQ("(AB == 1)", small);
}

TEST(OperationTable, SlotsHoldTheBackEndsOperations) {
  EXPECT_EQ(&isa100_open_db, isa_backend.open_db);
  EXPECT_EQ(&isa110_close_db, isa_backend.close_db);
  EXPECT_EQ(&isa203_open_cursor, isa_backend.open_cursor);
  EXPECT_EQ(&isa_close_cursor, isa_backend.close_cursor);
  EXPECT_EQ(&isa300_start_trans, isa_backend.start_trans);
  EXPECT_EQ(&isa310_end_trans, isa_backend.end_trans);
  EXPECT_EQ(&isa_declare_cursor, isa_backend.declare_cursor);
  EXPECT_EQ(&isa_execute_prepared, isa_backend.execute_prepared);
  EXPECT_EQ(&isa_execute_immediate, isa_backend.execute_immediate);
  EXPECT_EQ(&isa204_fetch, isa_backend.fetch);
  EXPECT_EQ(&isa_cond_text, isa_backend.cond_text);
  EXPECT_EQ(&isa_order_text, isa_backend.order_text);
  EXPECT_EQ(&isa_stmt_text, isa_backend.stmt_text);
  EXPECT_EQ(nullptr, isa_backend.empty12);
  EXPECT_EQ(nullptr, isa_backend.empty19);
  // Twenty slots, in the order of the table.
  EXPECT_EQ(20 * sizeof(void (*)(void)), sizeof(DBI_BACKEND));
  EXPECT_EQ(14 * sizeof(void (*)(void)), offsetof(DBI_BACKEND, stmt_text));
}

TEST(SlotNames, NamesRunFromCurs00ToCurs19) {
  char name[16];
  std::snprintf(name, sizeof name, CURS_NAME, 0);
  EXPECT_STREQ("CURS_00", name);
  std::snprintf(name, sizeof name, CURS_NAME, 19);
  EXPECT_STREQ("CURS_19", name);
}

}  // namespace
