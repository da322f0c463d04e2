// Fault loops over the journal's two ends, on a transaction of two tables:
// the file double fails the N-th call of one kind (write, read, fsync,
// truncate, lock, open, rename, unlink; ENOSPC or EIO) for N = 1, 2, ...
// until the operation runs untouched.
//  - Commit: a run whose commit fails rolls back and closes as a program
//    would.  Then both tables are opened afresh (which recovers what a failed
//    rollback left), must pass the checker and must hold exactly the rows
//    before the transaction or exactly those after it, the same for both.
//  - Rollback: the changes are written to the files, the rollback runs under
//    the fault; afterwards both tables hold exactly the rows before.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/db/isam.h"
#include "core/db/rbjournal.h"
#include "tests/core/db/isam_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/faultfs.h"

namespace {

namespace fs = std::filesystem;
using zyn::isamtest::file_bytes;
using zyn::test::FsOp;

using Rows = std::map<std::string, std::string>;  // K -> V

std::string key(int k) {
  char b[16];
  std::snprintf(b, sizeof b, "%06d", k);
  return b;
}

struct FaultCase {
  const char *name;
  FsOp op;
  int err;
  bool sync;  // DBFSYNC: the journal and the commit are forced to disk
};

class FaultLoop : public zyn::isamtest::TempDirTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  static constexpr int kRows = 60;
  const char *tables_[2] = {"A.DB", "B.DB"};

  void SetUp() override {
    TempDirTest::SetUp();
    rbj_set_sync(GetParam().sync ? 1 : 0);
    for (const char *t : tables_) {
      const char *fields[] = {"K", "V", nullptr};
      ISAMDB *db = icreate_db(path(t).c_str(), 512, fields);
      ASSERT_NE(db, nullptr) << isam_errtext(isam_errno);
      const char *pk[] = {"K", nullptr};
      ASSERT_EQ(imkindex(db, "PRIMARY", pk), OK);
      for (int i = 0; i < kRows; ++i) ASSERT_EQ(add(db, i, "v" + std::to_string(i)), OK);
      ASSERT_EQ(iclose_db(db), OK);
    }
    ASSERT_EQ(isamexit(), OK);
    for (const auto &f : fs::directory_iterator(dir_)) files_[f.path().string()] = file_bytes(f.path().string());
    for (const char *t : tables_) ASSERT_NO_FATAL_FAILURE(before_.push_back(read_rows(t)));
    ASSERT_NO_FATAL_FAILURE(restore());
  }
  void TearDown() override {
    TempDirTest::TearDown();
    rbj_set_sync(-1);
  }

  static int add(ISAMDB *db, int k, const std::string &v) {
    const std::string ks = key(k);
    const char *vals[] = {ks.c_str(), v.c_str(), nullptr};
    return iaddrec(db, nullptr, vals);
  }

  // The files as they were after SetUp, and nothing else.
  void restore() {
    for (const auto &f : fs::directory_iterator(dir_)) fs::remove(f.path());
    for (const auto &[name, bytes] : files_) zyn::isamtest::write_bytes(name, bytes);
  }

  // The transaction: in each table some rows deleted, some rewritten
  // longer, many added (the files grow); committed as one unless commit is
  // false.  False at the first failure.
  static bool transaction(ISAMDB *const *dbs, bool commit = true) {
    for (int t = 0; t < 2; ++t) {
      ISAMDB *db = dbs[t];
      ISAMINDEX *p = ihandle(db, "PRIMARY");
      if (p == nullptr) return false;
      for (int i = t; i < kRows; i += 4) {
        const std::string ks = key(i);
        const char *kv[] = {ks.c_str(), nullptr};
        if (ifindkey(db, p, kv) != FOUND || idelrec(db, p) != OK) return false;
        if (i % 8 == t && add(db, i, std::string(90, static_cast<char>('a' + t))) != OK) return false;
      }
      for (int i = 1000; i < 1040; ++i)
        if (add(db, i, "new" + std::to_string(i) + std::string(static_cast<size_t>(i % 30), 'x')) != OK) return false;
    }
    return !commit || isam_commit(dbs, 2) == OK;
  }

  // Both tables opened; false (and the opened one closed) when one fails.
  bool open_both(ISAMDB **dbs) {
    for (int t = 0; t < 2; ++t) dbs[t] = iopen_db(path(tables_[t]).c_str());
    if (dbs[0] != nullptr && dbs[1] != nullptr) return true;
    close_both(dbs, false);
    return false;
  }
  // As a program would after a failure: roll back (unless committed) and
  // close; these may fail too, and the next opener recovers.
  static void close_both(ISAMDB **dbs, bool committed) {
    for (int t = 0; t < 2; ++t) {
      if (dbs[t] == nullptr) continue;
      if (!committed) (void)isam_rollback(dbs[t]);
      (void)iclose_db(dbs[t]);
      dbs[t] = nullptr;
    }
    (void)isamexit();
  }
  std::vector<Rows> read_both() {
    std::vector<Rows> now;
    for (const char *t : tables_) now.push_back(read_rows(t));
    EXPECT_EQ(isamexit(), OK);
    return now;
  }

  // The rows of a table, read through a fresh open that must pass the checker.
  Rows read_rows(const char *table) {
    Rows rows;
    ISAMDB *db = iopen_db(path(table).c_str());
    EXPECT_NE(db, nullptr) << table << ": " << isam_errtext(isam_errno);
    if (db == nullptr) return rows;
    expect_sound(db);
    ISAMINDEX *p = ihandle(db, "PRIMARY");
    EXPECT_NE(p, nullptr) << table;
    for (int st = p != nullptr ? ifindfirst(db, p) : EOI; st == OK; st = ifindnext(db, p)) {
      char buf[256];
      char *vals[3] = {};
      EXPECT_EQ(igetrec(db, p, vals, buf, sizeof buf), OK);
      rows[vals[0]] = vals[1];
    }
    EXPECT_EQ(iclose_db(db), OK);
    return rows;
  }

  std::map<std::string, std::vector<unsigned char>> files_;
  std::vector<Rows> before_;
};

class CommitFaultLoop : public FaultLoop {};
class RollbackFaultLoop : public FaultLoop {};

TEST_P(CommitFaultLoop, EveryFailedRunLeavesBothTablesBeforeOrAfterTheTransaction) {
  const FaultCase &c = GetParam();
  // The rows after the transaction: one run without faults.
  std::vector<Rows> after;
  {
    ISAMDB *dbs[2] = {};
    ASSERT_TRUE(open_both(dbs));
    ASSERT_TRUE(transaction(dbs));
    close_both(dbs, true);
    after = read_both();
    ASSERT_NE(after, before_);
  }
  long failed_runs = 0;
  bool untouched = false;
  for (long n = 1; n <= 20000 && !untouched; ++n) {
    SCOPED_TRACE(std::string(c.name) + ": failing call " + std::to_string(n));
    restore();
    bool committed = false;
    bool fired = false;
    {
      zyn::test::FaultFs faults;
      const int w = faults.fail(c.op, n, c.err);
      ISAMDB *dbs[2] = {};
      committed = open_both(dbs) && transaction(dbs);
      close_both(dbs, committed);
      fired = faults.failed(w) > 0;
    }
    const std::vector<Rows> now = read_both();
    if (committed) {
      ASSERT_EQ(now, after) << "a commit that reported success is there";
    } else {
      ASSERT_TRUE(now == before_ || now == after) << "a failed run is all or nothing";
      ++failed_runs;
    }
    untouched = !fired;
    if (untouched) {
      EXPECT_TRUE(committed) << "without a fault the transaction commits";
    }
  }
  EXPECT_TRUE(untouched) << "the loop reached a run without a fault";
  EXPECT_GT(failed_runs, 0) << "some fault made the transaction fail";
}

TEST_P(RollbackFaultLoop, EveryRunLeavesBothTablesAsBeforeTheTransaction) {
  const FaultCase &c = GetParam();
  long failed_runs = 0;
  bool untouched = false;
  for (long n = 1; n <= 20000 && !untouched; ++n) {
    SCOPED_TRACE(std::string(c.name) + ": failing call " + std::to_string(n));
    restore();
    ISAMDB *dbs[2] = {};
    ASSERT_TRUE(open_both(dbs));
    ASSERT_TRUE(transaction(dbs, false));
    for (ISAMDB *db : dbs) ASSERT_EQ(iflush_db(db), OK);  // the changes are in the files
    bool rolled_back = true;
    bool fired = false;
    {
      zyn::test::FaultFs faults;
      const int w = faults.fail(c.op, n, c.err);
      for (ISAMDB *&db : dbs) {
        rolled_back = isam_rollback(db) == OK && rolled_back;
        (void)iclose_db(db);  // may fail: the next opener recovers
        db = nullptr;
      }
      (void)isamexit();
      fired = faults.failed(w) > 0;
    }
    ASSERT_EQ(read_both(), before_) << "the tables are as before the transaction";
    if (!rolled_back) ++failed_runs;
    untouched = !fired;
    if (untouched) {
      EXPECT_TRUE(rolled_back) << "without a fault the rollback succeeds";
    }
  }
  EXPECT_TRUE(untouched) << "the loop reached a run without a fault";
  EXPECT_GT(failed_runs, 0) << "some fault made the rollback fail";
}


const FaultCase kCommitCases[] = {
    {"WriteNoSpace", FsOp::kWrite, ENOSPC, false},
    {"WriteIoError", FsOp::kWrite, EIO, false},
    {"WriteNoSpaceSynced", FsOp::kWrite, ENOSPC, true},
    {"ReadIoError", FsOp::kRead, EIO, false},
    {"FsyncIoError", FsOp::kFsync, EIO, true},
    {"LockIoError", FsOp::kLock, ENOLCK, false},
    {"OpenIoError", FsOp::kOpen, EIO, false},
    {"RenameIoError", FsOp::kRename, EIO, false},
    {"UnlinkIoError", FsOp::kUnlink, EIO, false},
};
INSTANTIATE_TEST_SUITE_P(Faults, CommitFaultLoop, ::testing::ValuesIn(kCommitCases), zyn::test::NamedCase());

const FaultCase kRollbackCases[] = {
    {"WriteIoError", FsOp::kWrite, EIO, false},
    {"ReadIoError", FsOp::kRead, EIO, false},
    {"FtruncateIoError", FsOp::kFtruncate, EIO, false},
    {"FsyncIoError", FsOp::kFsync, EIO, true},
    {"LockIoError", FsOp::kLock, ENOLCK, false},
    {"OpenIoError", FsOp::kOpen, EIO, false},
};
INSTANTIATE_TEST_SUITE_P(Faults, RollbackFaultLoop, ::testing::ValuesIn(kRollbackCases), zyn::test::NamedCase());

}  // namespace
