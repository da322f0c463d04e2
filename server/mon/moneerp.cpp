// End-to-end responses at the monitor.
//
// dispatch_execqe reads the received response (QE row) and decides: for a
// file of this station (its originator is the local station, one of its
// virtual or user stations, or the send job found for it carried a local
// send) it ends the send job that waits for it; otherwise it passes the
// response on towards the originator as a new QS row "fn".  Either way the
// received response ends afterwards, unless it waits for its job (below).
// A response ends only a send job that was sent and waits ("p", "y" or "h"
// with either mode letter) and that went out through the neighbour the
// response came from (or the route to that neighbour).  The response for a
// job still being sent, or for one queued again ("q", "f") after an attempt
// (which is set to wait), comes back after a few seconds ("qn") and ends
// the job once it waits; a job never sent is set to wait ("y", mode letter
// kept) with ERRORCODE 998 on the response.
#include "server/mon/moneerp.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/eventlog.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/proccheck.h"
#include "core/tables/et.h"
#include "core/tables/fieldcache.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "server/mon/monrcvutil.h"

namespace {

constexpr const char *kWord = "rpm";

int failed(const char *call, int rc) {
  (void)rpmlog("FUNCTION_FAILED", 3, "dispatch_execqe", call, rc, 0);
  return 99;
}

bool local_type(const char *type) {
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  return (c == 'V' || c == 'U') && type[1] == '\0';
}

std::string neighbour_of(const char *sid) {
  char value[17] = "";
  if (rpmst(STGET, STSIDNEIGHB, sid, value) != 0) return "";
  return zyn::mon::text_of(value);
}

// Sets the response's ERRORCODE through the field cache.
int set_error(const std::string &cn_text, int16_t code) {
  int rc = rpdcch(DBCUPDT, cn_text.c_str(), "ERRORCODE", &code, sizeof code);
  if (rc != 0) return failed("rpdcch(DBCUPDT, s_cn_qe, \"ERRORCODE\", ADDR(j_error), sizeof(SINT))", rc);
  return 0;
}

// Passes the response on towards its originator.
int pass_on(const QEelem &qe) {
  int32_t cn_qs = 0;
  int rc = rpddcn(&cn_qs);
  if (rc != 0) return failed("rpddcn(ADDR(cn_qs))", rc);
  char neighb[17] = "";
  rc = rpmst(STGET, STSIDNEIGHB, qe.SIDORIG, neighb);
  if (rc != 0) {
    (void)rpmlog("NO_NEIGHBOR", 3, qe.SIDORIG, qe.CN, rc, 0);
    return 99;
  }
  char now[20] = "";
  if ((rc = rpxdt(DT_NOW, now)) != 0) return failed("rpxdt(DT_NOW, dt_now)", rc);
  QSelem qs{};
  qs.CN = cn_qs;
  qs.CNQE = qe.CN;
  zyn::mon::put(qs.SIDORIG, qe.SIDORIG);
  zyn::mon::put(qs.SIDDEST, qe.SIDDEST);
  zyn::mon::put(qs.VDSN, qe.VDSN);
  zyn::mon::put(qs.DTAVAIL, qe.DTAVAIL);
  zyn::mon::put(qs.SIDNEIGHB, neighb);
  KTelem kt{};
  kt.CN = cn_qs;
  zyn::mon::put(kt.CMDTYPE, "QS");
  kt.PRIORITY = rpdprm_values.QSPRIO;
  zyn::mon::put(kt.DTCREATED, now);
  zyn::mon::put(kt.DTSCHEDULE, now);
  zyn::mon::put(kt.STATUS, "fn");
  zyn::mon::put(kt.HELDBY, " ");
  zyn::mon::put(kt.FREEDBY, " ");
  zyn::mon::put(kt.DELETEDBY, " ");
  zyn::sql::TxGuard tx;
  if ((rc = insQSelem(&qs)) != 0 || (rc = insKTelem(&kt)) != 0) {
    LPDIAG(kWord, "m", 1, "dispatch_execqe : insXX failed with %d", rc);
    return 99;  // the guard rolls back
  }
  if ((rc = tx.commit()) != 0) return failed("insKTelem(&elem)", rc);
  (void)rpmlog("NEW_CMD_CREATED", 4, "QS", cn_qs, "QE", qe.CN, 0);
  return 0;
}

// True when the send job went out through the neighbour the response came
// from (directly, or by the route to the job's destination).
bool came_through(const SKelem &sk, const QEelem &qe) {
  if (qe.SIDNEIGHB[0] == '\0') return true;  // a response stored without its neighbour
  if (std::strcmp(sk.SIDNEIGHB, qe.SIDNEIGHB) == 0) return true;
  return neighbour_of(sk.SIDDEST) == qe.SIDNEIGHB;
}

// How long a response for a job still being sent waits before it is
// looked at again.
constexpr const char *kAgainAfter = "00/00/00 00:00:05";

// The response comes back after kAgainAfter ("qn"): 0 or 99.
int again_later(int32_t cn_qe) {
  KTelem kt{};
  kt.CN = cn_qe;
  zyn::mon::put(kt.STATUS, "qn");
  int rc = rpxdt(DT_NOW, kt.DTSCHEDULE);
  if (rc == 0) rc = rpxdt(DT_ADD, kt.DTSCHEDULE, kAgainAfter);
  if (rc != 0) return failed("rpxdt(DT_ADD, dt_schedule)", rc);
  if ((rc = updKTStatusSch(&kt)) != 0) return failed("updKTStatusSch(&elem)", rc);
  (void)rpdch(DBCDEL, cn_qe, RPDCH_STATUS, nullptr);  // the dispatcher's copy still reads claimed
  return 0;
}

// The response for a file of this station; *later when it must wait for
// the end of the job's transmission.
int for_local(const QEelem &qe, const std::string &cn_text, bool *later) {
  LPDIAG(kWord, "m", 3, "dispatch_execqe (): QE is for the local station.");
  SKelem sk{};
  zyn::mon::put(sk.SIDDEST, qe.SIDDEST);
  zyn::mon::put(sk.VDSN, qe.VDSN);
  zyn::mon::put(sk.DTAVAIL, qe.DTAVAIL);
  int rc = getSKCnBySVD(&sk);
  if (rc == DBI_W_END_FETCH || rc == RPDSQL_NO_ROW) {
    LPDIAG(kWord, "m", 3, "dispatch_execqe (): Couldn't find matching SK (%d).", RPDSQL_NO_ROW);
    return set_error(cn_text, 0);
  }
  if (rc != 0) {
    LPDIAG(kWord, "m", 1, "dispatch_execqe (): couldn't find SK for QE, error %d.", rc);
    return failed("SKFORQE", rc);
  }
  SKelem full{};
  if (getSKelemByCn(sk.CN, &full) == 0) sk = full;
  LPDIAG(kWord, "m", 3, "dispatch_execqe (): found SK (%d/'%s')for QE.", sk.CN, sk.VDSN);
  KTelem kt{};
  if ((rc = getKTelemByCn(sk.CN, &kt)) != 0) {
    LPDIAG(kWord, "m", 1, "dispatch_execqe (): couldn't get sk cmd status from kt, error %d.", rc);
    return failed("getKTelem", rc);
  }
  const std::string sk_text = std::to_string(sk.CN);
  const char state = kt.STATUS[0];
  const bool ended = std::strcmp(kt.STATUS, "en") == 0 || std::strcmp(kt.STATUS, "dn") == 0 || state == 'e' ||
                     state == 'd';
  if (ended) {
    (void)rpxlog("UTILS", "CMD_ALREADY_ENDED", 1, sk.CN, 0);
    return 0;
  }
  const bool waiting = (state == 'p' || state == 'h' || state == 'y') && (kt.STATUS[1] == 'n' || kt.STATUS[1] == 't');
  // A job queued again after an attempt (counted when the attempt starts)
  // was sent: its end can have reached the partner while the confirmation
  // did not come back, and the response shows that it did.  Used up now,
  // the job would wait for a later response and be offered again after
  // EFIDGAPTIMEOUT, to a partner that may have dropped the rows of the file
  // it confirmed and takes it for a new one.
  const bool queued_again = (state == 'q' || state == 'f') && (sk.CNTSENDATT > 0 || sk.CNTRETRY > 0);
  if (waiting && came_through(sk, qe)) {
    sk.CNQE = qe.CN;
    (void)updSKCnqe(&sk);  // the cache below carries it for the end
    int32_t cnqe = qe.CN;
    (void)rpdcch(DBCSET, sk_text.c_str(), "CNQE", &cnqe, sizeof cnqe);
    if ((rc = set_error(cn_text, 0)) != 0) return rc;
    if ((rc = rpmecp(sk.CN, "e", " ", " ")) != 0) return failed("rpmecp(cn_sk, \"e\", S_BLANK, S_BLANK)", rc);
    if (state == 'h') (void)rpmlog("SK_HELD", 2, cn_text.c_str(), sk_text.c_str(), 0);
    return 0;
  }
  if ((state == 'i' || queued_again) && came_through(sk, qe)) {
    // The response is kept for a later round.  A job being sent waits (or
    // is queued again) once its transmission has ended; a job queued again
    // is taken out of the transmitter's way now, in one statement of its
    // own, and waits.  The next round ends the waiting job.  Used up now,
    // the response would leave a job whose end the partner confirmed before
    // this side marked it sent waiting for good.
    if (queued_again) {
      KTelem wait{};
      wait.CN = sk.CN;
      wait.STATUS[0] = 'y';
      wait.STATUS[1] = kt.STATUS[1] == 't' ? 't' : 'n';
      if ((rc = updKTStatus(&wait)) != 0) return failed("updKTStatus(&wait)", rc);
    }
    LPDIAG(kWord, "m", 3, "dispatch_execqe (): SK %d in %s; QE %s again later.", sk.CN, kt.STATUS, cn_text.c_str());
    *later = true;
    return 0;
  }
  (void)rpmlog("SK_NOT_PENDING", 3, cn_text.c_str(), sk_text.c_str(), kt.STATUS, 0);
  if (!waiting) {
    KTelem wait{};
    wait.CN = sk.CN;
    wait.STATUS[0] = 'y';
    wait.STATUS[1] = kt.STATUS[1] == 't' ? 't' : 'n';
    (void)updKTStatus(&wait);  // it waits for a later response
  }
  LPDIAG(kWord, "m", 3, "rpmrcv CLOSEFILE_ERROR");
  return set_error(cn_text, EERP_ERR_NOT_PENDING);
}

}  // namespace

extern "C" int dispatch_execqe(const char *params) {
  if (rpdprm_values.LID[0] == '\0') (void)rpdprm_load();
  const std::string cn_text = params != nullptr ? params : "";
  LPDIAG(kWord, "m", 3, "dispatch_execqe ('%s') entered.", cn_text.c_str());
  int32_t cn_qe = 0;
  int rc = rpxscn(&cn_qe, cn_text.c_str());
  if (rc != 0) return failed("rpxscn(ADDR(cn_qe), s_cn_qe)", rc);
  QEelem qe{};
  if ((rc = getQEelemByCn(cn_qe, &qe)) != 0) return failed("getQEelemByCn(cn_qe, &qe)", rc);
  LPDIAG(kWord, "m", 3, "dispatch_execqe (): sid_orig '%s', sid_dest '%s', vdsn '%s', dt_avail '%s'.", qe.SIDORIG,
         qe.SIDDEST, qe.VDSN, qe.DTAVAIL);
  STelem st{};
  if (getSTelemBySid(qe.SIDORIG, &st) != 0) st = STelem{};
  bool local = local_type(st.SIDTYP) || std::strcmp(qe.SIDORIG, rpdprm_values.LID) == 0;
  if (!local) {
    SKelem sk{};
    zyn::mon::put(sk.SIDDEST, qe.SIDDEST);
    zyn::mon::put(sk.VDSN, qe.VDSN);
    zyn::mon::put(sk.DTAVAIL, qe.DTAVAIL);
    ETelem et{};
    local = getSKCnBySVD(&sk) == 0 && getETelemByCnsk(sk.CN, &et) == 0 && et.CNIE == 0;
  }
  bool later = false;
  rc = local ? for_local(qe, cn_text, &later) : pass_on(qe);
  if (rc != 0) return rc;
  if (later) return again_later(cn_qe);
  if ((rc = rpmecp(cn_qe, "e", " ", " ")) != 0) return failed("rpmecp(cn_qe, \"e\", S_BLANK, S_BLANK)", rc);
  return 0;
}
