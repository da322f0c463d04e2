// Transactions of the SQL interface.
//
// While Eflg_transact is set, the executor enters every table a statement
// touches in Ep_htb_trans (keyed by its data-file name) and keeps it open,
// and so locked, instead of releasing it at the statement's end.  Ending the
// transaction commits (COMMIT, the database's close) or rolls back
// (ROLLBACK) the changes of all its tables through their rollback journals,
// then releases them.  A commit of several tables is one: after a crash
// either all of them have the changes or none.
//
// Every transaction begins in txn_begin and ends in txn_end (COMMIT, ROLLBACK,
// and the database's close), so whatever must happen at these points lives
// here and nowhere else.  Table definitions (CREATE TABLE, DROP TABLE) follow
// the transaction's end through the catalogue (cat_txn_begin, cat_txn_end).
//
// Invariants:
//   1. Ep_htb_trans exists exactly while Eflg_transact is set.
//   2. Eflg_trans_err is cleared whenever a transaction ends.
//   3. A table that an open SELECT scan still reads stays open past the end;
//      the scan's close releases it.
//
// Uses: the catalogue (release_table), the ISAM layer (isam_commit,
// isam_rollback), the statement execution (scan registry), core/base/lpht,
// the severe-error report.
#include "core/db/sqlif_int.h"

#include <vector>

#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/isam.h"
#include "core/db/severe.h"
#include "core/db/sqlif.h"

namespace {

constexpr const char *kModule = "sqlif_trans";

int g_release_rc = 0;  // result of the walk over Ep_htb_trans
std::vector<ISAMDB *> g_tables;  // the transaction's tables, collected by collect_entry

int collect_entry(const char * /*key*/, void *data, long /*size*/) {
  const auto *e = static_cast<const TRANSENTRY *>(data);
  if (e != nullptr && e->p_db != nullptr) g_tables.push_back(e->p_db);
  return 0;
}

// Commits or rolls back the changes of every table of the transaction.
int settle(zyn::sqlif::TxnEnd how) {
  g_tables.clear();
  (void)lpht_walk(Ep_htb_trans, collect_entry);
  int rc = 0;
  if (how == zyn::sqlif::TxnEnd::kRollback) {
    for (ISAMDB *db : g_tables) {
      if (isam_rollback(db) != OK) {
        (void)isa_check_failed("isam_rollback (p_db) == OK", "isam_errno", "ret", kModule, __LINE__, isam_errno);
        rc = RC_INTERNAL_ERROR;
      }
      exec_scan_after_rollback(db);
    }
  } else if (!g_tables.empty() && isam_commit(g_tables.data(), static_cast<int>(g_tables.size())) != OK) {
    (void)isa_check_failed("isam_commit (tables) == OK", "isam_errno", "ret", kModule, __LINE__, isam_errno);
    rc = RC_INTERNAL_ERROR;
  }
  g_tables.clear();
  return rc;
}

int release_entry(const char * /*key*/, void *data, long /*size*/) {
  const auto *e = static_cast<const TRANSENTRY *>(data);
  if (e == nullptr || e->p_db == nullptr || exec_scan_holds(e->p_db)) return 0;
  const int rc = release_table(e->p_db, 0x11);
  if (rc != 0) {
    (void)isa_check_failed("(rc = release_table (p_db, 0x11)) == RC_OK", "rc", "ret", kModule, __LINE__, rc);
    g_release_rc = RC_INTERNAL_ERROR;
  }
  return 0;  // the other tables are still released
}

}  // namespace

namespace zyn::sqlif {

int txn_begin() {
  if (lphtct(10, &Ep_htb_trans) != LP_OK) {
    Ep_htb_trans = nullptr;
    return static_cast<int>(isa_check_failed("lphtct (10, &Ep_htb_trans) == 0", "RC_INTERNAL_ERROR", "ret", kModule,
                                             __LINE__, RC_INTERNAL_ERROR));
  }
  Eflg_transact = 1;
  Eflg_trans_err = 0;
  cat_txn_begin();
  return 0;
}

int txn_end(TxnEnd how) {
  int rc = 0;
  if (Eflg_transact) {
    rc = settle(how);
    g_release_rc = 0;
    (void)lpht_walk(Ep_htb_trans, release_entry);
    if (rc == 0) rc = g_release_rc;
    // Table definitions follow the rows, now that no table is open.
    if (cat_txn_end(how == zyn::sqlif::TxnEnd::kRollback ? 0 : 1) != 0) rc = RC_INTERNAL_ERROR;
    if (lphtdt(Ep_htb_trans) != LP_OK) rc = RC_INTERNAL_ERROR;
    Eflg_transact = 0;
  }
  Ep_htb_trans = nullptr;
  Eflg_trans_err = 0;
  if (rc != 0) {
    return static_cast<int>(isa_check_failed("rc == RC_OK", "RC_INTERNAL_ERROR", "ret", kModule, __LINE__,
                                             RC_INTERNAL_ERROR));
  }
  return 0;
}

}  // namespace zyn::sqlif

extern "C" {

int isa300_start_trans(int /*mode: every transaction is read-write*/) {
  if (Eflg_transact) return DBI_E_TRANSERR;
  return zyn::sqlif::txn_begin();
}

int isa310_end_trans(int mode) {
  return zyn::sqlif::txn_end(mode == DBI_COMMIT ? zyn::sqlif::TxnEnd::kCommit : zyn::sqlif::TxnEnd::kRollback);
}

}  // extern "C"
