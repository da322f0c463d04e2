// Operator commands queued for the monitor.
#include "core/tables/opqueue.h"

#include <cstring>

#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"

namespace zyn::tables {
namespace {

// The read stops after N - 1 characters, so text needs no NUL within that range, and the last byte
// stays free for the NUL; null gives an empty field.
template <size_t N>
void copy_cut(char (&field)[N], const char *text) {
  const size_t n = text != nullptr ? strnlen(text, N - 1) : 0;
  if (n > 0) std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace

int queue_opcmd(const OpCommand &cmd, int32_t *cn, const std::function<void(OpStep, int)> &report) {
  int32_t number = 0;
  // Drawn before tx.begin(): the counter table LC ranks after OK and KT in the lock order, so
  // drawing inside the transaction ahead of the inserts would lock them out of order.
  int rc = rpddcn(&number);
  if (rc != 0) {
    report(OpStep::kNumber, rc);
    return rc;
  }
  int32_t prio = 0;  // OKPRIO is 16-bit: only the low half is written
  rc = rpdprm("get", "OKPRIO", &prio);
  if (rc != 0) {
    if (cmd.priority_needed) {
      report(OpStep::kPriority, rc);
      return rc;
    }
    prio = 0;
  }
  char now[RPXDT_DATELEN] = "";
  rc = rpxdt(DT_NOW, now);
  if (rc != 0) {
    report(OpStep::kTime, rc);
    return rc;
  }
  zyn::sql::TxGuard tx;  // rolled back unless both rows are stored
  if ((rc = tx.begin()) != 0) {
    report(OpStep::kBegin, rc);
    return rc;
  }
  OKelem ok{};
  ok.CN = number;
  copy_cut(ok.CID, cmd.cid);
  ok.CPID = cmd.cpid;
  copy_cut(ok.TEXTOK, cmd.text);
  // OK goes in before KT, which is also their rank in the lock order.
  if ((rc = insOKelem(&ok)) != 0) {
    report(OpStep::kInsertOk, rc);
    return rc;
  }
  KTelem kt{};
  kt.CN = number;
  copy_cut(kt.CMDTYPE, "OK");
  kt.PRIORITY = static_cast<int16_t>(prio);
  copy_cut(kt.DTCREATED, now);
  copy_cut(kt.DTSCHEDULE, cmd.schedule != nullptr ? cmd.schedule : now);
  copy_cut(kt.STATUS, cmd.status);
  if ((rc = insKTelem(&kt)) != 0) {
    report(OpStep::kInsertKt, rc);
    return rc;
  }
  if ((rc = tx.commit()) != 0) {
    report(OpStep::kCommit, rc);
    return rc;
  }
  // Set only after the commit, so on a failure the caller's *cn keeps its old value.
  if (cn != nullptr) *cn = number;
  return 0;
}

}  // namespace zyn::tables
