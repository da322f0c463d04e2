// Transactions of the SQL interface.
//
// A transaction only widens how long tables stay open: while Eflg_transact
// is set, the executor enters every table a statement touches in
// Ep_htb_trans (keyed by its data-file name) and keeps it open, and so
// locked, instead of releasing it at the statement's end.  Ending the
// transaction releases them all.  Changes are written at once, so COMMIT and
// ROLLBACK end a transaction alike.
//
// Every transaction begins in txn_begin and ends in txn_end (COMMIT, ROLLBACK,
// and the database's close), so whatever must happen at these points lives
// here and nowhere else.
//
// Invariants:
//   1. Ep_htb_trans exists exactly while Eflg_transact is set.
//   2. Eflg_trans_err is cleared whenever a transaction ends.
//   3. A table that an open SELECT scan still reads stays open past the end;
//      the scan's close releases it.
//
// Uses: the catalogue (release_table), the statement execution (scan
// registry), core/base/lpht, the severe-error report.
#include "core/db/sqlif_int.h"

#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/severe.h"
#include "core/db/sqlif.h"

namespace {

constexpr const char *kModule = "sqlif_trans";

int g_release_rc = 0;  // result of the walk over Ep_htb_trans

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

namespace sqlif {

int txn_begin() {
  if (lphtct(10, &Ep_htb_trans) != LP_OK) {
    Ep_htb_trans = nullptr;
    return static_cast<int>(isa_check_failed("lphtct (10, &Ep_htb_trans) == 0", "RC_INTERNAL_ERROR", "ret", kModule,
                                             __LINE__, RC_INTERNAL_ERROR));
  }
  Eflg_transact = 1;
  Eflg_trans_err = 0;
  return 0;
}

int txn_end(TxnEnd how) {
  (void)how;  // changes are written at once: every end only releases the tables
  int rc = 0;
  if (Eflg_transact) {
    g_release_rc = 0;
    (void)lpht_walk(Ep_htb_trans, release_entry);
    rc = g_release_rc;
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

}  // namespace sqlif

extern "C" {

int isa300_start_trans(int /*mode: every transaction is read-write*/) {
  if (Eflg_transact) return DBI_E_TRANSERR;
  return sqlif::txn_begin();
}

int isa310_end_trans(int mode) {
  return sqlif::txn_end(mode == DBI_COMMIT ? sqlif::TxnEnd::kCommit : sqlif::TxnEnd::kRollback);
}

}  // extern "C"
