// The transaction bracket as a scope guard (zyn::sql::TxGuard).
//
// The guard is a thin owner of one level of sqlutil's bracket depth.  The
// first guard of the process (depth 0) owns the transaction; every guard
// opened inside it joins: the depth counter already makes the inner
// "SET AUTOCOMMIT" statements no-ops, and the guard adds that a joined
// guard never rolls back, so a failure deep inside is reported upward by
// return codes and the owner alone undoes the whole transaction.  The join
// form (kJoin) opens no level at all; it only checks that a bracket is open.
// rollback() is the destructor's work done early, for callers that must
// write outside the undone transaction (a message stored in the database).
//
// Invariants:
//   1. A guard that opened a level closes exactly that one level, once
//      (commit() or the destructor), so the depth after the guard's scope is
//      the depth before it.
//   2. Only the owner runs "ROLLBACK WORK" or "COMMIT WORK".
//   3. The destructor never throws; what fails there is traced.
#include "core/db/txguard.h"

#include "core/base/lpdiag.h"
#include "core/db/sqlfront.h"
#include "core/db/sqlif_locktrace.h"
#include "core/db/sqlutil.h"

namespace zyn::sql {

namespace {
constexpr const char *kWord = "ZYNEXE";
}  // namespace

TxGuard::TxGuard(const std::source_location &where) : owner_(sqlGetAutocommDepth() == 0), level_(true) {
  traced_ = zyn::sqlif::lock_trace_push(where);
  begin_rc_ = sqlSetAutocommOff();
}

TxGuard::TxGuard(JoinTag, const std::source_location &where) {
  traced_ = zyn::sqlif::lock_trace_push(where);
  if (sqlGetAutocommDepth() == 0) {
    begin_rc_ = LPDBI_E_AUTOCOMMIT_ON;
    LPDIAG(kWord, "o", 1, "txguard: join without an open transaction");
  }
}

TxGuard::~TxGuard() { rollback(); }

void TxGuard::rollback() {
  if (!open_) return;
  open_ = false;
  if (traced_) zyn::sqlif::lock_trace_pop();
  if (owner_) {
    const int rc = sqlRollback();
    if (rc != 0) LPDIAG(kWord, "o", 1, "txguard: rollback returns %d", rc);
  }
  if (level_) {
    const int rc = sqlSetAutocommOn();  // after the rollback: nothing left to commit
    if (rc != 0) LPDIAG(kWord, "o", 1, "txguard: end of the bracket returns %d", rc);
  }
}

int TxGuard::commit() {
  if (!open_) return 0;
  open_ = false;
  if (traced_) zyn::sqlif::lock_trace_pop();
  if (!level_) return begin_rc_;
  return sqlSetAutocommOn();
}

int TxGuard::commit_so_far() {
  if (!open_ || !owner_) return 0;
  return sqlCommit();
}

}  // namespace zyn::sql
