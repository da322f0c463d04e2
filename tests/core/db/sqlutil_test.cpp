// Tests of the SQL utility functions on a real database: nested transaction
// brackets (counted through the journal's entry of the front end), their
// warnings, commit and rollback inside a bracket, the table lock a bracket
// holds against another process, opening, closing and dropping, and the ring
// of bind descriptors.
#include "core/db/sqlutil.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/exec.h"
#include "core/db/rpdsql.h"
#include "core/db/sql_fixture.h"

namespace {

using namespace zyn::sqltest;  // the SQL tests' fixture and the shared test support

int rows() { return static_cast<int>(zyn::sqltest::numbers().size()); }

TEST_F(SqlTest, NestedBracketsIssueExactlyOneOffAndOneOn) {
  environment("DBLOG = 'Y'\n");
  in_child([] {
    lpdbi_set_journal(record);
    make_table();
    EXPECT_EQ(sqlSetAutocommOff(), 0);
    EXPECT_EQ(sqlGetAutocommDepth(), 1);
    EXPECT_EQ(sqlSetAutocommOff(), 0);
    EXPECT_EQ(sqlGetAutocommDepth(), 2);
    EXPECT_EQ(insert(1), 0);
    EXPECT_EQ(sqlSetAutocommOn(), 0);
    EXPECT_EQ(Eflg_transact, 1);  // the inner close commits nothing
    EXPECT_EQ(sqlSetAutocommOn(), 0);
    EXPECT_EQ(Eflg_transact, 0);
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    EXPECT_EQ(count("SET AUTOCOMMIT OFF"), 1);
    EXPECT_EQ(count("SET AUTOCOMMIT ON"), 1);
    EXPECT_EQ(rows(), 1);
  });
}

TEST_F(SqlTest, UnmatchedOnIsTracedAndIgnored) {
  in_child([] {
    make_table();
    EXPECT_EQ(sqlSetAutocommOn(), 0);
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    EXPECT_EQ(sqlSetAutocommOff(), 0);
    EXPECT_EQ(sqlGetAutocommDepth(), 1);
    EXPECT_EQ(sqlSetAutocommOn(), 0);
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
  });
  const std::string t = trace();
  EXPECT_NE(t.find("autocommit on  deep -1 !!!"), std::string::npos) << t;
}

TEST_F(SqlTest, MoreThanAHundredOpeningsAreWarnedAbout) {
  in_child([] {
    make_table();
    for (int i = 0; i < 102; ++i) EXPECT_EQ(sqlSetAutocommOff(), 0);
    for (int i = 0; i < 102; ++i) EXPECT_EQ(sqlSetAutocommOn(), 0);
    EXPECT_EQ(Eflg_transact, 0);
    // The count starts again once the depth was 0.
    EXPECT_EQ(sqlSetAutocommOff(), 0);
    EXPECT_EQ(sqlSetAutocommOn(), 0);
  });
  const std::string t = trace();
  EXPECT_EQ(t.find("autocommit error ? count = 100"), std::string::npos) << t;
  EXPECT_NE(t.find("autocommit error ? count = 101"), std::string::npos) << t;
  EXPECT_NE(t.find("autocommit error ? count = 102"), std::string::npos) << t;
  EXPECT_EQ(t.find("autocommit error ? count = 103"), std::string::npos) << t;
}

TEST_F(SqlTest, CommitAndRollbackInsideABracket) {
  in_child([] {
    make_table();
    EXPECT_EQ(sqlCommit(), LPDBI_E_AUTOCOMMIT_ON);
    EXPECT_EQ(sqlSetAutocommOff(), 0);
    EXPECT_EQ(insert(1), 0);
    EXPECT_EQ(sqlCommit(), 0);
    EXPECT_EQ(Eflg_transact, 1);  // the bracket goes on
    EXPECT_EQ(insert(2), 0);
    EXPECT_EQ(insert(3), 0);
    // The rollback undoes what came after the commit; the depth stays.
    EXPECT_EQ(sqlRollback(), 0);
    EXPECT_EQ(sqlGetAutocommDepth(), 1);
    EXPECT_EQ(Eflg_transact, 1);  // the bracket goes on
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(insert(4), 0);
    EXPECT_EQ(sqlSetAutocommOn(), 0);
    EXPECT_EQ(rows(), 2);
  });
  EXPECT_NE(trace().find("Rollback on deep 1"), std::string::npos);
}

TEST_F(SqlTest, ABracketHoldsItsTablesAgainstOtherProcesses) {
  in_child([] { make_table(); });
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t holder = zyn::test::spawn([&] {
    if (sqlSetAutocommOff() != 0 || insert(1) != 0) return 2;
    char c = 'h';
    if (write(to_parent[1], &c, 1) != 1) return 3;
    if (zyn::test::read_byte(to_child[0], 20000) != 'r') return 4;  // release
    return sqlSetAutocommOn() == 0 ? 0 : 5;
  });
  ASSERT_GT(holder, 0);
  ASSERT_EQ(zyn::test::read_byte(to_parent[0], 20000), 'h');
  const pid_t writer = zyn::test::spawn([] { return insert(2) == 0 && rows() == 2 ? 0 : 6; });
  ASSERT_GT(writer, 0);
  // The writer waits for the table while the bracket is open.
  ::usleep(300000);
  int status = 0;
  EXPECT_EQ(::waitpid(writer, &status, WNOHANG), 0);
  const char c = 'r';
  ASSERT_EQ(write(to_child[1], &c, 1), 1);
  EXPECT_EQ(zyn::test::wait_child(holder, 20000), 0);
  EXPECT_EQ(zyn::test::wait_child(writer, 20000), 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) ::close(fd);
}

TEST_F(SqlTest, OpenCloseAndDrop) {
  in_child([] {
    EXPECT_EQ(sqlOpenDB(), 0);
    EXPECT_EQ(lpdiag_db_is_open(), 1);
    make_table();
    EXPECT_EQ(insert(1), 0);
    EXPECT_EQ(sqlCloseDB(), 0);
    EXPECT_EQ(lpdiag_db_is_open(), 0);
    EXPECT_EQ(rows(), 1);  // opened again by the next statement
    EXPECT_EQ(sqlDropTable("T"), 0);
    int32_t cn = 0;
    EXPECT_NE(rpdsql("DECLARE R CURSOR FOR SELECT CN FROM T", nullptr, nullptr, lpdbi_int(&cn), nullptr), 0);
    {
      zyn::test::CaptureFd out(1);
      EXPECT_EQ(sqlDropTable("T; DELETE"), LPDBI_E_SYNTAX);
    }
    EXPECT_EQ(sqlReconnect(), 0);
    EXPECT_EQ(sqlSetCursorMode(1), 0);
  });
  const std::string t = trace();
  EXPECT_NE(t.find("ENTER sqlCloseDB"), std::string::npos) << t;
  EXPECT_NE(t.find("ENTER sqlDropTable"), std::string::npos) << t;
  EXPECT_NE(t.find("sqlDropTable: returns 0"), std::string::npos) << t;
}

TEST(SqlUtilDescriptors, RingGrowsWhenEveryDescriptorIsInUseAndReusesFreedOnes) {
  int32_t i = 0;
  int16_t s = 0;
  float f = 0;
  char c[4];
  std::vector<HOSTVAR *> made = {lpdbi_int(&i), lpdbi_short(&s), lpdbi_float(&f), lpdbi_char(c),
                                 lpdbi_typed(&i, 8)};
  const int16_t types[] = {HV_INT, HV_SHORT, HV_FLOAT, HV_CHAR, HV_SHORT};
  for (size_t k = 0; k < made.size(); ++k) {
    ASSERT_NE(made[k], nullptr);
    EXPECT_EQ(made[k]->i_inuse, 1);
    EXPECT_EQ(made[k]->i_type, types[k]);
    for (size_t j = 0; j < k; ++j) EXPECT_NE(made[j], made[k]);
  }
  EXPECT_EQ(made[0]->p_var, &i);
  EXPECT_EQ(made[3]->p_var, c);
  // A freed descriptor is handed out again; the others stay as they are.
  made[1]->i_inuse = 0;
  HOSTVAR *again = lpdbi_int(&i);
  EXPECT_EQ(again, made[1]);
  EXPECT_EQ(made[2]->i_type, HV_FLOAT);
  for (HOSTVAR *h : made) h->i_inuse = 0;
}

}  // namespace
