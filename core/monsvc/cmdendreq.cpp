// Command-end requests (rpxec) and the command-trace line writer.
//
// rpxec sorts a request by the command's type.  Monitor-only commands (log
// messages LM, notifications BB, operator commands OK) are removed at once.
// Commands that own files, counters and follow-up work (SE, SK, IE, IZ, QS)
// are only marked "pn": the request becomes an EC row plus a KT command of
// type EC in "qn", and the monitor does the real work when it runs that
// command.  Every other type is marked ended ("e") or deleted ("dn") in
// place.
//
// Invariants:
//   1. The EC row, the EC command's KT row and the status change of the
//      command are written in one transaction bracket: the monitor never sees
//      an EC row without its KT command, and a failure leaves none of them.
//   2. At most one end request per command: a second one finds the EC row and
//      returns 12 without writing.
//   3. The monitor is woken only after the bracket is closed.
//
// Uses: the value conversions, the command field cache, the date service,
// the event log, the wake-up of the monitor, the SQL entry point (command
// numbers, transaction bracket) and the table modules KT, EC, LM, BB, OK and
// the error table FK.
#include "core/monsvc/cmdendreq.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/monsvc/cmdend_int.h"
#include "core/tables/fieldcache.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/fkfs.h"
#include "core/tables/kt.h"
#include "core/tables/lmlt.h"
#include "core/tables/okecbb.h"
#include "core/tables/tabfw.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kWord = "RPXEC";

using zyn::monsvc::put;
using zyn::tabfw::not_found;

// Copies text into a fixed field, cut to the field.
// Rolls the bracket back and closes it; the failure code.
int roll_back(zyn::sql::TxGuard &tx) {
  tx.rollback();  // traced by the guard when it fails
  LPDIAG(kWord, "e", 1, "rpxec Rollback");
  return RPXEC_FAIL;
}

// Step 4: the row of a monitor-only command, its KT row and its error
// record.  0, or 99 when a row that exists could not be deleted.
int remove_at_once(int32_t cn, const char *s_cn, const std::string &type) {
  int rc = 0;
  if (type == "LM")
    rc = delLMelem(cn);
  else if (type == "BB")
    rc = delBBelem(cn);
  else if (type == "OK")
    rc = delOKelem(cn);
  else
    LPDIAG(kWord, "e", 1, "ps_del_here contain invalid %s", type.c_str());
  int result = 0;
  if (rc != 0 && !not_found(rc)) {
    LPDIAG(kWord, "e", 1, "rpxec: delete of the %s row of %d failed with %d", type.c_str(), cn, rc);
    result = RPXEC_FAIL;
  }
  rc = delKTelem(cn);
  if (rc != 0 && !not_found(rc)) {
    LPDIAG(kWord, "e", 1, "rpxec: delete of the KT row of %d failed with %d", cn, rc);
    result = RPXEC_FAIL;
  }
  rc = delFKelem(cn);
  if (rc != 0 && !not_found(rc)) {
    LPDIAG(kWord, "e", 1, "rpxec: delete of the FK row of %d failed with %d", cn, rc);
    result = RPXEC_FAIL;
  }
  (void)rpdcch(DBCDEL, s_cn, nullptr, nullptr, 0);  // dropping a cache entry cannot fail
  return result;
}

// Step 6: the EC row, the EC command and the command's status in one
// bracket.
int hand_to_monitor(int32_t cn, char request, const KTelem &cmd, const char *now, const char *deletedby,
                    const char *xiddeleted) {
  int32_t cn_ec = 0;
  if (rpddcn(&cn_ec) != 0) return RPXEC_FAIL;

  ECelem ec{};
  int rc = getECelemByCncmd(cn, &ec);
  if (rc == 0) return RPXEC_PENDING;
  if (!not_found(rc)) return rc;

  zyn::sql::TxGuard tx;
  if (tx.begin() != 0) return RPXEC_FAIL;  // the guard closes the level a failed opening counts as
  ec = ECelem{};
  ec.CN = cn_ec;
  ec.CNCMD = cn;
  ec.STATUSCN[0] = request;
  if ((rc = insECelem(&ec)) != 0) {
    LPDIAG(kWord, "e", 1, "insECelem failed with %d", rc);
    return roll_back(tx);
  }
  KTelem kt = zyn::monsvc::new_command(cn_ec, "EC", cmd.PRIORITY, now, "qn");
  if ((rc = insKTelem(&kt)) != 0) {
    LPDIAG(kWord, "e", 1, "rpxec r 2");
    return roll_back(tx);
  }
  KTelem upd{};
  upd.CN = cn;
  put(upd.STATUS, "pn");
  if (request == 'd') {
    put(upd.DELETEDBY, deletedby);
    put(upd.XIDDELETED, xiddeleted);
    put(upd.DTDONE, now);
    if ((rc = updKTStatusDel(&upd)) != 0) {
      LPDIAG(kWord, "e", 1, "updKTStatusDel failed with %d", rc);
      return roll_back(tx);
    }
  } else if ((rc = updKTStatus(&upd)) != 0) {
    LPDIAG(kWord, "e", 1, "rpxec r 3");
    return roll_back(tx);
  }
  if ((rc = tx.commit()) != 0) {
    LPDIAG(kWord, "e", 1, "rpxec r 4");
    return RPXEC_FAIL;
  }
  const int wrc = rpx_wake_monitor(RPX_WAKE_RELEASE);
  if (wrc != 0) LPDIAG(kWord, "e", 2, "rpxec: the monitor could not be woken (%d)", wrc);
  return 0;
}

// Step 7: any other type is marked in place.
int mark_in_place(int32_t cn, const char *s_cn, char request, const char *now, const char *deletedby,
                  const char *xiddeleted) {
  zyn::sql::TxGuard tx;
  if (tx.begin() != 0) return RPXEC_FAIL;
  KTelem upd{};
  upd.CN = cn;
  put(upd.DTDONE, now);
  int rc = 0;
  if (request == 'd') {
    put(upd.STATUS, "dn");
    put(upd.DELETEDBY, deletedby);
    put(upd.XIDDELETED, xiddeleted);
    if ((rc = updKTStatusDel(&upd)) != 0) {
      LPDIAG(kWord, "e", 1, "updKTStatusDel failed with %d", rc);
      return roll_back(tx);
    }
  } else {
    put(upd.STATUS, "e");
    if ((rc = updKTStatusDon(&upd)) != 0) {
      LPDIAG(kWord, "e", 1, "rpxec r 5");
      return roll_back(tx);
    }
  }
  if (tx.commit() != 0) return RPXEC_FAIL;
  (void)rpdcch(DBCDEL, s_cn, nullptr, nullptr, 0);  // dropping a cache entry cannot fail
  return 0;
}

}  // namespace

extern "C" {

int rpxec(int32_t cn, const char *request, const char *deletedby, const char *xiddeleted) {
  if (request == nullptr || (std::strcmp(request, "e") != 0 && std::strcmp(request, "d") != 0))
    return RPXEC_BAD_REQUEST;
  const char letter = request[0];

  char s_cn[12] = "";
  if (rpxcns(s_cn, &cn) != 0) return RPXEC_FAIL;

  char cmdtype[3] = "";
  if (rpdcch(DBCGET, s_cn, "CMDTYPE", cmdtype, 0) != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "EC for Command %d OMMITED", static_cast<int>(cn));
    (void)rpxlog("MONITOR", "REPORT", 1, text, 0);  // a report only; the request counts as done
    return 0;
  }
  const std::string type(cmdtype);

  if (!type.empty() && std::strstr(RPXEC_TYPES_AT_ONCE, type.c_str()) != nullptr)
    return remove_at_once(cn, s_cn, type);

  KTelem cmd{};
  if (getKTelemByCn(cn, &cmd) != 0) return RPXEC_FAIL;
  char now[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, now) != 0) return RPXEC_FAIL;

  if (!type.empty() && std::strstr(RPXEC_TYPES_MONITOR, type.c_str()) != nullptr)
    return hand_to_monitor(cn, letter, cmd, now, deletedby, xiddeleted);
  return mark_in_place(cn, s_cn, letter, now, deletedby, xiddeleted);
}

int rpx_cmdtrace_append(const char *path, const char *text, const char *first, const char *second) {
  if (path == nullptr) return 12;
  FILE *fp = kox_fopen(path, "a");
  if (fp == nullptr) fp = kox_fopen(path, "a");
  if (fp == nullptr) return 12;
  const int32_t now = kox_time(nullptr);
  const int n = kox_fprintf(fp, "%s: %d: %s %s\n", text != nullptr ? text : "", static_cast<int>(now),
                            first != nullptr ? first : "", second != nullptr ? second : "");
  const int crc = kox_fclose(fp);
  return n < 0 || crc != 0 ? 8 : 0;
}

}  // extern "C"
