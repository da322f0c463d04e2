// Tests of the transaction guard on a real database: commit, rollback on an
// early return, at the end of a scope and by rollback(), the joined guard
// inside an owner, the join form with and without an open bracket,
// commit_so_far, and the codes of an opening, a commit and a rollback that
// fail.
#include "core/db/txguard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/exec.h"
#include "core/db/rpdsql.h"
#include "core/db/sql_fixture.h"

namespace {

using namespace zyn::sqltest;  // the SQL tests' fixture and the shared test support
using zyn::sql::kJoin;
using zyn::sql::TxGuard;

using Numbers = std::vector<int32_t>;

// Inserts first, then second (a duplicate key fails), then commits.
int insert_two(int32_t first, int32_t second) {
  TxGuard tx;
  if (const int rc = tx.begin(); rc != 0) return rc;
  if (const int rc = insert(first); rc != 0) return rc;
  if (const int rc = insert(second); rc != 0) return rc;
  return tx.commit();
}

TEST_F(SqlTest, GuardCommitKeepsEveryRowAndClosesTheBracket) {
  environment("DBLOG = 'Y'\n");
  in_child([] {
    make_table();
    lpdbi_set_journal(record);
    {
      TxGuard tx;
      EXPECT_EQ(tx.begin(), 0);
      EXPECT_TRUE(tx.owner());
      EXPECT_EQ(sqlGetAutocommDepth(), 1);
      EXPECT_EQ(insert(1), 0);
      EXPECT_EQ(insert(2), 0);
      EXPECT_EQ(tx.commit(), 0);
      EXPECT_EQ(sqlGetAutocommDepth(), 0);
      EXPECT_EQ(Eflg_transact, 0);
      EXPECT_EQ(tx.commit(), 0);  // a second call runs nothing
    }
    EXPECT_EQ(count("SET AUTOCOMMIT OFF"), 1);
    EXPECT_EQ(count("SET AUTOCOMMIT ON"), 1);
    EXPECT_EQ(count("ROLLBACK WORK"), 0);
    EXPECT_EQ(numbers(), (Numbers{1, 2}));
  });
}

TEST_F(SqlTest, GuardRollsBackOnAnEarlyReturn) {
  in_child([] {
    make_table();
    ASSERT_EQ(insert(5), 0);
    // The second insert of 5 fails: the first one of the bracket goes too.
    EXPECT_NE(insert_two(6, 5), 0);
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    EXPECT_EQ(Eflg_transact, 0);
    EXPECT_EQ(numbers(), (Numbers{5}));
    EXPECT_EQ(insert_two(6, 7), 0);
    EXPECT_EQ(numbers(), (Numbers{5, 6, 7}));
  });
}

TEST_F(SqlTest, GuardRollsBackAtTheEndOfItsScope) {
  environment("DBLOG = 'Y'\n");
  in_child([] {
    make_table();
    lpdbi_set_journal(record);
    {
      TxGuard tx;
      EXPECT_EQ(insert(1), 0);
      EXPECT_EQ(numbers(), (Numbers{1}));  // seen inside the transaction
    }
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    EXPECT_EQ(count("ROLLBACK WORK"), 1);
    EXPECT_EQ(count("SET AUTOCOMMIT ON"), 1);
    EXPECT_TRUE(numbers().empty());
  });
}

TEST_F(SqlTest, RollbackEndsTheGuardBeforeItsScope) {
  in_child([] {
    make_table();
    {
      TxGuard tx;
      EXPECT_EQ(insert(1), 0);
      tx.rollback();
      EXPECT_EQ(sqlGetAutocommDepth(), 0);
      EXPECT_EQ(insert(2), 0);  // on its own, outside the guard
      EXPECT_EQ(tx.commit(), 0);  // ended: runs nothing
      tx.rollback();
    }
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    EXPECT_EQ(numbers(), (Numbers{2}));
  });
}

TEST_F(SqlTest, JoinedGuardLeavesCommitAndRollbackToTheOwner) {
  environment("DBLOG = 'Y'\n");
  in_child([] {
    make_table();
    lpdbi_set_journal(record);
    {
      TxGuard outer;
      EXPECT_EQ(insert(1), 0);
      {
        TxGuard inner;  // ends uncommitted: no rollback
        EXPECT_FALSE(inner.owner());
        EXPECT_EQ(inner.begin(), 0);
        EXPECT_EQ(sqlGetAutocommDepth(), 2);
        EXPECT_EQ(insert(2), 0);
      }
      EXPECT_EQ(sqlGetAutocommDepth(), 1);
      EXPECT_EQ(count("ROLLBACK WORK"), 0);
      EXPECT_EQ(numbers(), (Numbers{1, 2}));
      {
        TxGuard inner;
        EXPECT_EQ(insert(3), 0);
        EXPECT_EQ(inner.commit(), 0);  // closes its level, commits nothing
        EXPECT_EQ(inner.commit_so_far(), 0);
        EXPECT_EQ(Eflg_transact, 1);
        EXPECT_EQ(sqlGetAutocommDepth(), 1);
      }
      // The owner ends uncommitted: all three go.
    }
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    EXPECT_EQ(count("SET AUTOCOMMIT OFF"), 1);
    EXPECT_EQ(count("SET AUTOCOMMIT ON"), 1);
    EXPECT_EQ(count("COMMIT WORK"), 0);
    EXPECT_EQ(count("ROLLBACK WORK"), 1);
    EXPECT_TRUE(numbers().empty());
    {
      TxGuard outer;
      {
        TxGuard inner;
        EXPECT_EQ(insert(4), 0);
      }
      EXPECT_EQ(outer.commit(), 0);  // the owner's commit keeps the joined work
    }
    EXPECT_EQ(numbers(), (Numbers{4}));
  });
}

TEST_F(SqlTest, JoinFormRunsInsideTheCallersBracketAndRefusesWithoutOne) {
  environment("DBLOG = 'Y'\n");
  in_child([] {
    make_table();
    lpdbi_set_journal(record);
    {
      TxGuard alone(kJoin);
      EXPECT_EQ(alone.begin(), LPDBI_E_AUTOCOMMIT_ON);
      EXPECT_FALSE(alone.owner());
      EXPECT_EQ(sqlGetAutocommDepth(), 0);
      EXPECT_EQ(alone.commit(), LPDBI_E_AUTOCOMMIT_ON);
    }
    EXPECT_TRUE(statements().empty());
    {
      TxGuard owner;
      {
        TxGuard joined(kJoin);
        EXPECT_EQ(joined.begin(), 0);
        EXPECT_EQ(sqlGetAutocommDepth(), 1);  // no level of its own
        EXPECT_EQ(insert(1), 0);
      }
      EXPECT_EQ(sqlGetAutocommDepth(), 1);
      {
        TxGuard joined(kJoin);
        EXPECT_EQ(insert(2), 0);
        EXPECT_EQ(joined.commit(), 0);
        EXPECT_EQ(sqlGetAutocommDepth(), 1);
      }
      EXPECT_EQ(count("ROLLBACK WORK"), 0);
      EXPECT_EQ(owner.commit(), 0);
    }
    EXPECT_EQ(numbers(), (Numbers{1, 2}));
  });
  EXPECT_NE(trace().find("txguard: join without an open transaction"), std::string::npos) << trace();
}

TEST_F(SqlTest, CommitSoFarKeepsTheFirstPartOfARolledBackBracket) {
  in_child([] {
    make_table();
    {
      TxGuard tx;
      EXPECT_EQ(insert(1), 0);
      EXPECT_EQ(tx.commit_so_far(), 0);
      EXPECT_EQ(Eflg_transact, 1);  // the bracket goes on
      EXPECT_EQ(sqlGetAutocommDepth(), 1);
      EXPECT_EQ(insert(2), 0);
    }
    EXPECT_EQ(numbers(), (Numbers{1}));
  });
}

TEST_F(SqlTest, GuardGivesTheCodesOfAFailedOpeningAndCommit) {
  // DBNAME without its owner and password: every statement fails to open
  // the database.
  zyn::test::write_file(env_, "DBNAME = '" + dbdir_ + "'\nTRACEDIR = '" + tmp_.path() + "'\n");
  in_child([] {
    {
      TxGuard tx;
      EXPECT_EQ(tx.begin(), RPDSQL_E_OPEN);
      EXPECT_TRUE(tx.owner());
      EXPECT_EQ(tx.commit(), RPDSQL_E_OPEN);
      EXPECT_EQ(sqlGetAutocommDepth(), 0);  // the failed opening counted as a level, now closed
    }
    {
      TxGuard tx;
      EXPECT_EQ(tx.begin(), RPDSQL_E_OPEN);
      EXPECT_EQ(tx.commit_so_far(), RPDSQL_E_OPEN);
    }
    EXPECT_EQ(sqlGetAutocommDepth(), 0);  // the end closed it too
  });
}

TEST_F(SqlTest, RollbackThatFailsIsTracedAndTheBracketStillCloses) {
  in_child([] {
    make_table();
    {
      TxGuard tx;
      EXPECT_EQ(insert(1), 0);
      // Automatic commit switched on behind the guard's back: the insert is
      // committed and ROLLBACK WORK is refused.
      ASSERT_EQ(rpdsql("SET AUTOCOMMIT ON", nullptr), 0);
    }
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    EXPECT_EQ(numbers(), (Numbers{1}));
  });
  EXPECT_NE(trace().find("txguard: rollback returns 24201009"), std::string::npos) << trace();
}

}  // namespace
