// SEND /CREATE, last phase: the rows of a new send entry, its place in the
// serialisation chain of its label, and what follows the commit (reply,
// event-log messages, redo lines, statistics records, the wake-up).
//
// Design: the command number is drawn first, in a transaction bracket of its
// own (rpusnd_new_cn).  Then one bracket holds every write: with SERIAL=YES
// a placeholder SL row first (so table SL is held from the start and two
// processes that chain entries of one label are serialised on it), the ET
// rows (one per recipient, in list order), SE, VD and KT, the chain link and
// the KT changes of the chain, and the delete of the placeholder.  The
// monitor never sees a KT row of type SE without its ET, SE and VD rows.
//
// Invariants:
//   1. A failing write ends the command with DB_ERROR and 99 and leaves none
//      of its rows and none of its changes: the transaction is rolled back
//      (a row that was there before and made an insert fail is not touched).
//   2. A serial entry's KT row is written with the transient status "xn"
//      (or empty for a held one) and gets its initial status only at the end
//      of the chain handling.
//   3. After the commit nothing changes the result: the logs, redo lines,
//      statistics and the wake-up report their own failures.
//
// Uses: the user-command state, the SQL entry point and transaction
// bracket, the tables LC, ET, SE, VD, KT, SL and ST, the event log, the redo
// log, the statistics (core/monsvc/rpmstat) and the data-set-name service.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/msgcat.h"
#include "core/base/redolog.h"
#include "core/cmd/send_int.h"
#include "core/cmd/sendcmd.h"
#include "core/cmd/zyncmd.h"
#include "core/db/txguard.h"
#include "core/monsvc/rpmstat.h"
#include "core/tables/et.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/se.h"
#include "core/tables/sl.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"
#include "core/tables/vd.h"

namespace {

using zyn::send::SendEntry;
using zyn::send::SENDRCPT;

constexpr const char *kWord = "RPUSND";

template <size_t N>
void put(char (&field)[N], const std::string &text) {
  const size_t n = std::min(text.size(), N - 1);
  text.copy(field, n);
  field[n] = '\0';
}

bool ended(const char *status) { return std::strcmp(status, "en") == 0 || std::strcmp(status, "dn") == 0; }

std::string sid_sender(const SendEntry &e) {
  if (e.origflag != 0) return e.origsid;
  if (e.useusersid != 0) return e.usersid;
  return zyncmd_lid();
}

// Rolls the bracket back (with it every row this command wrote and every
// change of the chain) and replies DB_ERROR.  Returns 99.
int undo(zyn::sql::TxGuard &tx, LPMSGTEXT *reply, int code) {
  tx.rollback();  // before the reply, whose message may be stored
  (void)zyncmd_msg(reply, ZYNCMD_GROUP, "DB_ERROR", 1, static_cast<int32_t>(code), 0);
  zyncmd_skip_wake();  // nothing stored
  return ZYNCMD_REFUSED;
}

ETelem et_row(int32_t cn, const SENDRCPT &r) {
  ETelem et{};
  put(et.UID, r.UID);
  std::strcpy(et.CID, " ");
  put(et.SIDDEST, r.SID);
  et.CNSE = cn;
  put(et.VDSN, r.VDSN);
  put(et.CODE, r.CODE);
  put(et.CODETABLE, r.CODETABLE);
  et.FLAGTSTAMP = r.FLAGTSTAMP;
  et.FLAGCOMP = r.FLAGCOMP;
  et.FLAGCRYP = r.FLAGCRYP;
  std::strcpy(et.STATUSET, "qn");
  return et;
}

SEelem se_row(int32_t cn, const SendEntry &e) {
  SEelem se{};
  se.CN = cn;
  const char *sender = rpusnd_sender_user();
  put(se.UIDSENDER, sender != nullptr ? sender : zyncmd_user());
  put(se.ACCTSENDER, e.account);
  put(se.SIDSENDER, sid_sender(e));
  put(se.DTSCHEDUSR, e.schedule);
  put(se.SEUSRLABEL, e.label);
  std::strcpy(se.INFOTYPE, "D");
  return se;
}

VDelem vd_row(int32_t cn, const SendEntry &e) {
  VDelem vd{};
  vd.CN = cn;
  put(vd.DSNLOCAL, e.dsn);
  vd.RECFM[0] = e.recfm;
  vd.MAXRECL = e.maxrecl;
  vd.APPROXSIZE = e.size_kb;
  std::strcpy(vd.FILETYPE, " ");
  vd.DISP[0] = e.disp;
  put(vd.CODE, e.codein);
  std::strcpy(vd.STATUSDSN, "o");
  vd.VFTYP[0] = e.vftyp;
  return vd;
}

KTelem kt_row(int32_t cn, const SendEntry &e) {
  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.CMDTYPE, "SE");
  kt.PRIORITY = e.priority;
  put(kt.DTCREATED, zyncmd_cmdtime());
  put(kt.DTSCHEDULE, e.schedule);
  if (e.serial != 0)
    std::strcpy(kt.STATUS, e.status[0] == 'q' ? "xn" : "");
  else
    put(kt.STATUS, e.status);
  put(kt.HELDBY, e.heldby);
  put(kt.XIDHELD, e.heldbywhom);
  put(kt.DTHOLD, e.dthold);
  put(kt.FREEDBY, e.freedby);
  return kt;
}

// Rewrites N's KT row with HELDBY and FLAGSERIAL for a chain (on) or out of
// it (off).  0 or the code of the read or the rewrite.
int set_chained(int32_t n, bool on) {
  KTelem kt{};
  int rc = getKTelemByCn(n, &kt);
  if (rc != 0) return rc;
  if (on && std::strcmp(kt.HELDBY, " ") == 0) std::strcpy(kt.HELDBY, "S");
  if (!on && std::strcmp(kt.HELDBY, "S") == 0) std::strcpy(kt.HELDBY, " ");
  kt.FLAGSERIAL = on ? 1 : 0;
  return updKTelem(&kt);
}

// The serialisation chain of N in label L.  *pred the predecessor (0 none).
// 0, or the failing write's code after its trace line.
int chain(const SendEntry &e, int32_t n, int32_t *pred) {
  *pred = 0;
  const std::string &label = e.label;
  bool via_sl = false;
  SLelem sl{};
  int rc = getSLelemListByLabel(label.c_str(), &sl);
  if (rc == 0) {
    via_sl = true;
    const SLelem *tail = nullptr;
    for (const SLelem *a = &sl; a != nullptr && tail == nullptr; a = a->next) {
      bool followed = false;
      for (const SLelem *b = &sl; b != nullptr && !followed; b = b->next) followed = b->CNFIRST == a->CNAFTERWRD;
      if (!followed) tail = a;
    }
    if (tail == nullptr)
      LPDIAG(kWord, "s", 1, "Sendeeintrag konnte nicht serialisiert werden !!");
    else
      *pred = tail->CNAFTERWRD;
    zyn::tabfw::free_list(&sl);
  } else {
    SEelem se{};
    rc = getSEelemListByLabel(label.c_str(), &se);
    if (rc == 0 && se.next != nullptr) {
      for (const SEelem *s = &se; s != nullptr && *pred == 0; s = s->next) {
        if (s->CN == n) continue;
        KTelem kt{};
        if (getKTStatusByCn(s->CN, &kt) == 0 && !ended(kt.STATUS)) *pred = s->CN;
      }
    }
    zyn::tabfw::free_list(&se);
  }

  if (*pred != 0) {
    SLelem link{};
    link.CNFIRST = *pred;
    link.CNAFTERWRD = n;
    put(link.DTCREATED, zyncmd_cmdtime());
    std::strcpy(link.STATUS, "pn");
    put(link.USRLABEL, label);
    rc = insSLelem(&link);
    if (rc != 0) {
      if (via_sl)
        LPDIAG(kWord, "s", 1, "rpusnd (): SL (%d %d )cmd creation failed: %d.", *pred, n, rc);
      else
        LPDIAG(kWord, "s", 1, "rpusnd (): ins ( %d %d ) SL cmd creation failed: %d.", *pred, n, rc);
      return rc;
    }
    rc = set_chained(n, true);
    if (rc != 0) {
      LPDIAG(kWord, "s", 1, "rpusnd (): KT %d cannot be chained: %d.", n, rc);
      return rc;
    }
    // The predecessor may have ended meanwhile: then N must not wait for it.
    SEelem pse{};
    KTelem pkt{};
    const int src = getSEelemByCn(*pred, &pse);
    const int krc = getKTStatusByCn(*pred, &pkt);
    if (src != 0 || krc != 0) {
      LPDIAG(kWord, "s", 1, "rpusnd (): predecessor %d cannot be read (%d %d)", *pred, src, krc);
    } else if (ended(pkt.STATUS)) {
      rc = set_chained(n, false);
      if (rc != 0) {
        LPDIAG(kWord, "s", 1, "rpusnd (): KT %d cannot be unchained: %d.", n, rc);
        return rc;
      }
      LPDIAG(kWord, "s", 1, "rpusnd (): predecessor %d has ended (%s): %d is not chained", *pred, pkt.STATUS, n);
    }
  }
  KTelem kt{};
  rc = getKTelemByCn(n, &kt);
  if (rc == 0) {
    put(kt.STATUS, e.status);
    rc = updKTStatus(&kt);
  }
  if (rc != 0) LPDIAG(kWord, "s", 1, "rpusnd (): initial status of %d cannot be set: %d.", n, rc);
  return rc;
}

// Redo lines, statistics, event-log messages after the commit.
void after_commit(const SendEntry &e, int32_t cn, int32_t pred) {
  const std::string sender = sid_sender(e);
  (void)rpxkontext_set_process("T", 1);
  char cntext[16];
  std::snprintf(cntext, sizeof cntext, "%ld", static_cast<long>(cn));
  if (e.forced_cryp != 0) (void)rpxlog_client(ZYNCMD_GROUP, "FORCED_CRYP", 1, cntext);
  if (e.serial != 0) (void)rpxlog_client(ZYNCMD_GROUP, "SE_S_CREATED", 3, cn, pred, e.label.c_str());
  if (e.masked != 0) (void)rpxlog_client(ZYNCMD_GROUP, "MASKED_SIDORIG", 2, cn, e.origsid.c_str());
  (void)rpxkontext_reset_typ();
  (void)rpxkontext_set_process("T", 0);

  STelem st{};
  const bool sender_r = getSTelemBySid(sender.c_str(), &st) == 0 && (st.SIDTYP[0] == 'R' || st.SIDTYP[0] == 'r') &&
                        st.SIDTYP[1] == '\0';
  const std::string redo_orig = sender_r ? "" : sender;
  const char recfm[2] = {e.recfm, '\0'};
  const char disp[2] = {e.disp, '\0'};
  const char vftyp[2] = {e.vftyp, '\0'};
  const char *label = e.label.empty() ? "-nolbl-" : e.label.c_str();
  for (const SENDRCPT *r = e.rcpts.empty() ? nullptr : &e.rcpts[0]; r != nullptr; r = r->next) {
    (void)rpredolog_sce_cmd(cn, e.dsn.c_str(), e.account.c_str(), r->VDSN, redo_orig.c_str(), r->SID, r->CODETABLE,
                            e.label.c_str(), e.codein.c_str(), r->CODE, disp, recfm, e.schedule, e.serial, vftyp,
                            e.maxrecl, r->FLAGCRYP, r->FLAGCOMP);
    int64_t size = 0;
    if (!e.dsn.empty()) (void)lpdsn(DSN_SIZE, e.dsn.c_str(), &size);  // 0 when it cannot be had
    const int rc = rpmstat(RPMSTAT_SEND, cn, 0, e.account.c_str(), r->VDSN, e.dsn.c_str(), e.schedule,
                           sender.c_str(), r->SID, label, "", 0, size, recfm, 0, "a", "-", "SNT");
    if (rc != 0) LPDIAG(kWord, "s", 1, "rpusnd (): statistics record of %d returns %d", cn, rc);
  }
}

}  // namespace

namespace zyn::send {

int write_rows(CMDITEMS * /*items*/, LPMSGTEXT *reply, SendEntry &e) {
  int32_t cn = 0;
  (void)rpusnd_new_cn(&cn);  // always 0: the counter's failure ends the process
  (void)rpxkontext_set_id(cn);
  int32_t placeholder = 0;  // CNFIRST of this process's placeholder link, 0 none

  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  if (e.serial != 0) {
    SLelem ph{};
    ph.CNFIRST = -zynid_get();
    ph.CNAFTERWRD = ph.CNFIRST;
    const int rc = insSLelem(&ph);
    if (rc == 0) {
      placeholder = ph.CNFIRST;
    } else {  // the chain still works without it, only unserialised against other processes
      LPDIAG(kWord, "s", 1, "rpusnd (): SL placeholder %d cannot be inserted: %d.", ph.CNFIRST, rc);
    }
  }
  zyncmd_last_cn = cn;

  // The rows in the tables' lock order (core/tables/lockorder.h): the send
  // entry, its file, its recipients, then the command.
  SEelem se = se_row(cn, e);
  int rc = insSEelem(&se);
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "rpusnd (): SE cmd creation failed: %d.", rc);
    return undo(tx, reply, rc);
  }
  VDelem vd = vd_row(cn, e);
  rc = insVDelem(&vd);
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "rpusnd (): VD cmd creation failed: %d.", rc);
    return undo(tx, reply, rc);
  }
  for (const SENDRCPT &r : e.rcpts) {
    ETelem et = et_row(cn, r);
    rc = insETelem(&et);
    if (rc != 0) {
      LPDIAG(kWord, "s", 1, "rpusnd (): ET cmd creation failed: %d.", rc);
      return undo(tx, reply, rc);
    }
  }
  KTelem kt = kt_row(cn, e);
  rc = insKTelem(&kt);
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "rpusnd (): KT cmd creation failed: %d.", rc);
    return undo(tx, reply, rc);
  }

  int32_t pred = 0;
  if (e.serial != 0) {
    rc = chain(e, cn, &pred);
    if (rc != 0) return undo(tx, reply, rc);
    if (placeholder != 0) {
      rc = delSLelemByCnfirst(placeholder);
      if (rc != 0) {
        LPDIAG(kWord, "s", 1, "rpusnd (): SL placeholder %d cannot be deleted: %d.", placeholder, rc);
        return undo(tx, reply, rc);
      }
    }
  }
  rc = tx.commit();
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "rpusnd (): commit of %d returns %d.", cn, rc);
    return undo(tx, reply, rc);
  }

  (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CMD_EXECUTED", 1, "SEND /CREATE", 0);
  // The number by which the entry is listed, held, released or deleted.
  (void)zyncmd_msg_line(reply, "SEND_CREATED", 1, cn, 0);
  after_commit(e, cn, pred);
  if (e.status[0] == 'q')
    (void)zyncmd_wake_monitor();  // no monitor is no failure of the command
  else
    zyncmd_skip_wake();  // a held entry is nothing for the monitor yet
  return 0;
}

}  // namespace zyn::send

extern "C" int rpusnd_new_cn(int32_t *cn) {
  int32_t read_back = 0;
  LCelem lc{};
  do {
    zyn::sql::TxGuard tx;  // the counter's functions end the process on failure
    int32_t last = 0;
    (void)getLCelem(&last);
    lc.CN = last + 1;
    (void)updLCelem(&lc);
    (void)getLCelem(&read_back);
    (void)tx.commit();  // a commit that fails shows in the read of the next round
  } while (read_back != lc.CN);
  if (cn != nullptr) *cn = lc.CN;
  return 0;
}
