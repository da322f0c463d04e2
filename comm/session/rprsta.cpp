// The receiver's start of a file (rprsta): checks the offer, tells a new
// file from one that was offered before, and prepares the local file.
//
// An earlier offer of the same file (same availability, name and
// originator) left an IE row.  Three cases follow from it:
//   - no end recorded (DTRECEIVED empty) and the command still "pn": an
//     interrupted transfer.  It continues from the smaller of the partner's
//     restart position and the stored counts when restart was negotiated,
//     else from 0; the same IE row and local file are used again;
//   - the end recorded (DTRECEIVED set): the file was received whole but the
//     partner has not seen the confirmation.  It is taken again without
//     writing (the file is the monitor's now) and confirmed unchanged;
//     a QS row for it means the end-to-end response is made: cause 13;
//   - no end recorded and the command not "pn" (held, deleted): it cannot
//     be continued (cause 99, no retry).
// An offer whose announced size (for a restart what it still brings) does
// not fit into the free space of TEMP less DISKSPACEREJECT is refused with
// cause 6 and retry allowed; so is any offer while the free space is below
// DISKSPACEREJECT.  The free space is asked through a query a test can
// replace (rprSetFreeSpaceQuery); an unknown free space refuses nothing.
// Invariants:
//   1. A refusal changes no row.  A new file's VD, IE and KT rows are
//      written in one transaction, after the local file exists.
//   2. A restart stores its position as the IE counts at once, so that the
//      counts never claim more than the file will hold.
#include "comm/session/rprsta.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rporesp.h"
#include "comm/session/rpr_int.h"
#include "core/base/dbcodes.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/rpmstat.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/vd.h"
#include "util/kox_fileio.h"

namespace {

using namespace zyn::rpr;

constexpr const char *kWord = "rprsta";
constexpr const char *kSource = "rprsta.cpp";
constexpr int64_t kKilo = 1024;
constexpr size_t kNameMax = 254;

// What the offer turned out to be.
enum class Offer { kNew, kRestart, kComplete };

struct Refusal {
  int16_t cause = 0;
  int16_t retry = 0;
  bool keep_retry = false;  // flg_retry stays as the record has it
};

std::string trimmed(const char *s, size_t max) {
  std::string t(s, ::strnlen(s, max));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

int32_t refuse(SessionStartFileParms *rec, int32_t *refusal, const Refusal &r) {
  rec->j_abort_reason = 0;
  rec->j_cause = r.cause;
  if (!r.keep_retry) rec->flg_retry = r.retry;
  *refusal = r.cause;
  (void)close_file();  // nothing is open at a start; releasing is harmless
  return 0;
}

// The offer is too big for the TEMP directory, or its file cannot be made.
int32_t too_big(SessionStartFileParms *rec, int32_t *refusal, int rc, bool alloc_failed) {
  RprState &s = state();
  if (alloc_failed)
    LPDIAG(kWord, "r", 1, "DSN_ALLOC failed with %d ( %lld ) File too big ?", rc,
           static_cast<long long>(rec->cnt_fsize));
  LPDIAG(kWord, "r", 1, "rprsta: file_too_big: Sdsn_local = \"%s\",\n Ms_recf = \"%c\", lrecl = %ld, fsize = %ld kB\n rc = %ld\n",
         s.local.c_str(), s.recfm, static_cast<long>(rec->cnt_lrecl), static_cast<long>(rec->cnt_fsize),
         static_cast<long>(rc));
  return refuse(rec, refusal, Refusal{RPR_CAUSE_SPACE, 1, false});
}

// The free kilobytes of a directory available to this process.
int statvfs_free(const char *dir, int64_t *kilobytes) {
  KOX_STATVFS sv{};
  if (kox_statvfs(dir, &sv) != 0) return kox_errno() != 0 ? kox_errno() : -1;
  *kilobytes = static_cast<int64_t>(sv.f_bavail) * (sv.f_frsize / kKilo);
  return 0;
}

RprFreeSpace g_free_space = statvfs_free;

// An offer whose announced size (for a restart: what it still brings)
// does not fit into the TEMP directory's free space less DISKSPACEREJECT.
bool short_of_space(int64_t need_kb) {
  int64_t room = 0;
  if (!zyn::rpr::spare_room(&room)) return false;
  if (room >= need_kb) return false;
  LPDIAG(kWord, "r", 1, "rprsta: %lld kB announced, %lld kB free beyond DISKSPACEREJECT",
         static_cast<long long>(need_kb), static_cast<long long>(room));
  return true;
}

const char *recfm_text(char recfm) {
  static char text[2];
  text[0] = recfm;
  text[1] = '\0';
  return text;
}

// The restart of an interrupted file: its local file checked (or made
// afresh when it has gone) and the position taken.  0, a refusal (*cause),
// RPR_RC_WRITE or RPR_RC_BASE plus a code.
int32_t prepare_restart(SessionStartFileParms *rec, int16_t *cause, int *rc_out) {
  RprState &s = state();
  VDelem vd{};
  if (int rc = getVDelemByCn(s.cn, &vd); rc != 0) return internal_error(kSource, __LINE__, rc);
  s.local = vd.DSNLOCAL;
  LPDIAG(kWord, "r", 3, "rprsta: restart file case, used filename is '%s'", s.local.c_str());
  char abs[LPENV_VALUE_SIZE] = "";
  const int rn = absolute_local(abs);
  LPDIAG(kWord, "r", 3, "rprsta: R2ATmpFname ('%s') returned %ld and file '%s'", s.local.c_str(),
         static_cast<long>(rn), abs);
  if (rn != 0) return internal_error(kSource, __LINE__, rn);
  const int64_t size = static_cast<int64_t>(rec->cnt_fsize) * kKilo;
  char vftyp[8] = "";
  (void)rpdprm("get", "VFTYP", vftyp);  // without it the file is checked as a record file
  int rc;
  if (vftyp[0] == 'S' || vftyp[0] == 'D' || vftyp[0] == 'T') {
    rc = lpdsn(DSN_EXIST, abs);
    if (rc != 0) LPDIAG(kWord, "r", 3, "DSN_EXIST returns %d", rc);
  } else {
    rc = lpdsn(DSN_ASSERT, abs, recfm_text(s.recfm), static_cast<int>(s.lrecl), size);
    if (rc != 0) LPDIAG(kWord, "r", 3, "DSN_ASSERT returns %d", rc);
  }
  if (rc == DSN_ERR_MISSING) {
    s.records = 0;
    s.bytes = 0;
    rc = lpdsn(DSN_ALLOC, abs, recfm_text(s.recfm), static_cast<int>(s.lrecl), size);
  }
  if (rc != 0) {
    *cause = RPR_CAUSE_SPACE;
    *rc_out = rc;
    return 0;
  }
  const bool agreed = rpo_session()->restart == 'Y';
  const int64_t offered = agreed ? std::max<int64_t>(rec->cnt_restart, 0) : 0;
  int64_t pos = 0;
  if (s.recfm == 'F' || s.recfm == 'V') {
    pos = std::min<int64_t>(offered, s.records);
    s.records = static_cast<int32_t>(pos);
    RECFILE *rf = nullptr;
    int64_t bytes = 0;
    int ro = lpioro('V', 0, &rf, abs, "rb+");
    if (ro == 0) ro = lpiorp(rf, static_cast<long>(pos + 1), &bytes);
    const int rcl = rf != nullptr ? lpiorc(rf) : 0;
    if (ro == 0) ro = rcl;
    if (ro != 0) {
      s.last_error = ro;
      (void)kox_unlink(abs);  // the file is made afresh at the next offer
      transmit_error(ro);
      rec->j_abort_reason = 8;
      return RPR_RC_WRITE;
    }
    s.bytes = bytes;
  } else {
    pos = std::min<int64_t>(offered, s.bytes / kKilo);
    s.bytes = pos * kKilo;
    s.records = 0;
  }
  s.first_block_pending = s.bytes == 0;
  rec->cnt_restart = pos;
  s.send_attempts += 1;
  IEelem ie{};
  ie.CN = s.cn;
  ie.CNTSENDATT = s.send_attempts;
  ie.CNTRECORD = s.records;
  ie.CNTBYTE = s.bytes;
  zyn::sql::TxGuard tx;
  if (int r = updIECntsendatt(&ie); r != 0) return internal_error(kSource, __LINE__, r);
  if (int r = updIECntRecByt(&ie); r != 0) return internal_error(kSource, __LINE__, r);
  if (int r = tx.commit(); r != 0) return internal_error(kSource, __LINE__, r);
  return 0;
}

// A new file: its local file and its rows.  0, a refusal (*cause) or
// RPR_RC_BASE plus a code.
int32_t prepare_new(SessionStartFileParms *rec, int16_t *cause, int *rc_out) {
  RprState &s = state();
  char pattern[LPENV_VALUE_SIZE] = "";
  if (int rc = lpenv(LPENV_GETENV, "DSN_RCV_TEMP", pattern, static_cast<unsigned int>(s.cn)); rc != 0)
    return internal_error(kSource, __LINE__, rc);
  char *unique = nullptr;
  if (int rc = lpdsn(DSN_NEW_NAME, pattern, &unique); rc != 0 || unique == nullptr || std::strlen(unique) > kNameMax)
    return internal_error(kSource, __LINE__, rc != 0 ? rc : DSN_ERR_FAIL);
  const std::string abs = unique;
  s.local = abs;
  const int64_t size = static_cast<int64_t>(rec->cnt_fsize) * kKilo;
  if (int rc = lpdsn(DSN_ALLOC, abs.c_str(), recfm_text(s.recfm), static_cast<int>(s.lrecl), size); rc != 0) {
    *cause = RPR_CAUSE_SPACE;
    *rc_out = rc;
    return 0;
  }
  s.first_block_pending = true;
  s.send_attempts = 1;
  s.records = 0;
  s.bytes = 0;
  rec->cnt_restart = 0;
  char rel[LPENV_VALUE_SIZE] = "";
  const int ra = A2RTmpFname(abs.c_str(), rel);
  LPDIAG(kWord, "r", 3, "rprsta: new file case, A2RTmpFname ('%s') returned %ld and file '%s'", abs.c_str(),
         static_cast<long>(ra), rel);
  if (ra != 0) {
    (void)kox_unlink(abs.c_str());  // empty: nothing of the partner's is in it yet
    return internal_error(kSource, __LINE__, ra);
  }
  s.local = rel;

  VDelem vd{};
  vd.CN = s.cn;
  std::snprintf(vd.DSNLOCAL, sizeof vd.DSNLOCAL, "%s", rel);
  vd.RECFM[0] = s.recfm;
  vd.MAXRECL = s.lrecl;
  vd.APPROXSIZE = rec->cnt_fsize;
  std::snprintf(vd.DISP, sizeof vd.DISP, "D");
  std::snprintf(vd.STATUSDSN, sizeof vd.STATUSDSN, "o");
  IEelem ie{};
  ie.CN = s.cn;
  std::snprintf(ie.SIDNEIGHB, sizeof ie.SIDNEIGHB, "%s", s.partner.c_str());
  std::snprintf(ie.VDSN, sizeof ie.VDSN, "%s", s.vds.c_str());
  std::snprintf(ie.DTAVAIL, sizeof ie.DTAVAIL, "%s", s.avail.c_str());
  std::snprintf(ie.SIDSENDER, sizeof ie.SIDSENDER, "%s", s.originator.c_str());
  ie.FLAGZREC = 0;
  std::snprintf(ie.INFOTYPE, sizeof ie.INFOTYPE, "D");
  ie.CNTSENDATT = 1;
  KTelem kt{};
  kt.CN = s.cn;
  std::snprintf(kt.CMDTYPE, sizeof kt.CMDTYPE, "IE");
  std::snprintf(kt.STATUS, sizeof kt.STATUS, "pn");
  int16_t prio = 0;
  char now[RPXDT_DATELEN] = "";
  int rc = param_i16("IEPRIO", &prio);
  if (rc == 0) rc = rpxdt(DT_NOW, now);
  if (rc == 0) {
    std::snprintf(kt.DTCREATED, sizeof kt.DTCREATED, "%s", now);
    kt.PRIORITY = prio;
    if ((s.recfm == 'F' || s.recfm == 'V') && s.lrecl == 0) LPDIAG(kWord, "r", 3, "insVD %s %ld", rel, 0L);
    zyn::sql::TxGuard tx;
    rc = insVDelem(&vd);
    if (rc == 0) {
      rc = insIEelem(&ie);
      if (rc != 0) LPDIAG(kWord, "r", 1, "D: <RPR> INSERT INTO IE cn=%ld failed with rc=%ld.", static_cast<long>(s.cn),
                          static_cast<long>(rc));
    }
    if (rc == 0) {
      rc = insKTelem(&kt);
      if (rc != 0) LPDIAG(kWord, "r", 1, "rpr: insKTelem returns %d", rc);
    }
    if (rc == 0) rc = tx.commit();
  }
  if (rc != 0) {
    (void)kox_unlink(abs.c_str());  // no row names it
    return internal_error(kSource, __LINE__, rc);
  }
  return 0;
}

}  // namespace

namespace zyn::rpr {

bool spare_room(int64_t *room_kb) {
  char temp[LPENV_VALUE_SIZE] = "";
  int32_t reject = 0;
  if (lpenv(LPENV_GETENV, "TEMP", temp) != 0 || param_i32("DISKSPACEREJECT", &reject) != 0) return false;
  int64_t free_kb = 0;
  if (int rc = g_free_space(temp, &free_kb); rc != 0) {
    LPDIAG(kWord, "r", 1, "rprsta: free space of '%s' unknown, error %d", temp, rc);
    return false;
  }
  *room_kb = free_kb - reject;
  return true;
}

}  // namespace zyn::rpr

extern "C" void rprSetFreeSpaceQuery(RprFreeSpace query) { g_free_space = query != nullptr ? query : statvfs_free; }

extern "C" int32_t rprsta(SessionStartFileParms *rec, int32_t *refusal) {
  RprState &s = state();
  *refusal = 0;
  s.vds = std::string(rec->vds, ::strnlen(rec->vds, sizeof rec->vds));
  s.originator = std::string(rec->sid_originator, ::strnlen(rec->sid_originator, sizeof rec->sid_originator));
  s.destination = std::string(rec->sid_destination, ::strnlen(rec->sid_destination, sizeof rec->sid_destination));
  s.complete = false;
  s.blocks = 0;
  s.held_cr = false;
  s.first_block_pending = false;
  s.space_short = false;
  s.space_checked = 0;

  const char recfm = rec->s_recf;
  if (recfm != 'F' && recfm != 'T' && recfm != 'U' && recfm != 'V')
    return refuse(rec, refusal, Refusal{RPR_CAUSE_FORMAT, 0, false});
  s.recfm = recfm;
  s.ftype = trimmed(rec->s_ftype, sizeof rec->s_ftype);
  s.lrecl = rec->cnt_lrecl;
  int32_t maxrecl = 0;
  if (int rc = param_i32("MAXRECL", &maxrecl); rc != 0) return internal_error(kSource, __LINE__, rc);
  if (s.lrecl < 0 || s.lrecl > maxrecl) return refuse(rec, refusal, Refusal{RPR_CAUSE_LRECL, 0, false});

  char dt[RPXDT_DATELEN] = "";
  if (int rc = rpxdt(DT_FROM_ODT, dt, reinterpret_cast<const char *>(&rec->odt_avail)); rc != RPXDT_OK)
    return internal_error(kSource, __LINE__, rc);
  s.avail = dt;

  QSelem qs{};
  if (getQSelemByDtVd(s.avail.c_str(), s.vds.c_str(), s.originator.c_str(), &qs) == 0)
    return refuse(rec, refusal, Refusal{RPR_CAUSE_DUPLICATE, 0, true});

  IEelem ie{};
  const int ri = getIEelemByDtVd(s.avail.c_str(), s.vds.c_str(), s.originator.c_str(), &ie);
  if (ri != 0 && ri != RPDSQL_NO_ROW) {
    LPDIAG(kWord, "r", 1, "getIEByVd failed with %d", ri);
    internal_error_text(kSource, __LINE__, "RPR_RC_INCONS_DB");
    rec->j_abort_reason = 99;
    return RPR_RC_INCONS_DB;
  }
  Offer offer = Offer::kNew;
  if (ri == 0) {
    s.cn = ie.CN;
    s.records = ie.CNTRECORD;
    s.bytes = ie.CNTBYTE;
    s.send_attempts = ie.CNTSENDATT;
    KTelem kt{};
    if (int rk = getKTelemByCn(s.cn, &kt); rk != 0) {
      (void)delIEelem(s.cn);  // a row without its command; the failure below says so
      LPDIAG(kWord, "r", 1, "rprsta: IE %d deleted, no KT row!", static_cast<int>(s.cn));
      s.cn = 0;
      return internal_error(kSource, __LINE__, rk);
    }
    if (ie.DTRECEIVED[0] != '\0') {
      offer = Offer::kComplete;
    } else if (std::strcmp(kt.STATUS, "pn") == 0) {
      offer = Offer::kRestart;
    } else {
      LPDIAG(kWord, "r", 1,
             "rprsta: restart file case, restart is not possible, i_res %d, cmd status '%s', right status would '%s'",
             static_cast<int>(s.cn), kt.STATUS, "pn");
      s.cn = 0;
      return refuse(rec, refusal, Refusal{RPR_CAUSE_OTHER, 0, false});
    }
  } else {
    if (int rc = rpddcn(&s.cn); rc != 0) return internal_error(kSource, __LINE__, rc);
  }

  if (offer == Offer::kComplete) {
    // Taken again without writing; the end confirms what is recorded.
    const bool agreed = rpo_session()->restart == 'Y';
    const int64_t offered = agreed ? std::max<int64_t>(rec->cnt_restart, 0) : 0;
    rec->cnt_restart = s.recfm == 'F' || s.recfm == 'V' ? std::min<int64_t>(offered, s.records)
                                                        : std::min<int64_t>(offered, s.bytes / kKilo);
    s.complete = true;
    LPDIAG(kWord, "r", 3, "rprsta: file %d was received whole, confirmed again from %lld", static_cast<int>(s.cn),
           static_cast<long long>(rec->cnt_restart));
  } else {
    // A restart needs room for what the file does not hold yet.
    const bool agreed = rpo_session()->restart == 'Y';
    const int64_t held_kb = offer == Offer::kRestart && agreed ? s.bytes / kKilo : 0;
    if (short_of_space(std::max<int64_t>(static_cast<int64_t>(rec->cnt_fsize) - held_kb, 0)))
      return too_big(rec, refusal, 0, false);
    int16_t cause = 0;
    int rc_alloc = 0;
    const int32_t rc = offer == Offer::kRestart ? prepare_restart(rec, &cause, &rc_alloc)
                                                : prepare_new(rec, &cause, &rc_alloc);
    if (rc != 0) return rc;
    if (cause != 0) {
      if (offer == Offer::kNew) s.cn = 0;
      return too_big(rec, refusal, rc_alloc, true);
    }
  }

  rec->j_abort_reason = 0;
  rec->j_cause = 0;
  rporSetIncomingCn(s.cn);
  LPDIAG(kWord, "r", 3, "rprsta: returns with RC_OK");
  const char *kind = s.destination == s.lid ? "RCV" : "ARR";
  (void)rpmstat(RPMSTAT_RECEIVE, s.cn, 0, nullptr, s.vds.c_str(), s.local.c_str(), s.avail.c_str(),
                s.originator.c_str(), s.destination.c_str(), "-", nullptr, 0, 0, recfm_text(s.recfm), s.send_attempts,
                "a", "-", kind);  // statistics only
  return 0;
}
