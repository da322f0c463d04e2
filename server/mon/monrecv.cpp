// Received files to deliveries and forwardings.
//
// ie2iz takes one incoming file that the receiver left ("IE", claimed by
// the dispatcher) and makes its work: one delivery per local recipient
// row, and for a row addressed to another station either a delivery here
// (a virtual station, a user's station, or any station with masked
// receiving) or the forwarding send entry.  Each new row pair is inserted
// in one transaction; the incoming file then waits ("pn") until the
// command end has counted every delivery and send entry against
// CNTIZANDSE.  A delivery or forwarding send entry is made with its count
// and the recipient rows that name it in one transaction, so a forwarding
// send entry never runs without recipients, and an ie2iz that runs again
// after a stop skips the rows an earlier run has delivered or forwarded.
#include "server/mon/monrecv.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/endwork.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/rpmstat.h"
#include "core/tables/btav.h"
#include "core/tables/et.h"
#include "core/tables/fieldcache.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/se.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "server/mon/monrcvutil.h"

namespace {

constexpr const char *kWord = "rpm";

// The entry being processed (set by ie2iz, read by make_iz and make_se).
struct Entry {
  int32_t cn = 0;
  std::string text;
};
Entry g_ie;

int ie_failed(int line, const char *context, const char *call, int rc) {
  (void)rpmlog("IE2IZ_FAILED", 5, line, g_ie.text.c_str(), context, call, rc, 0);
  return 99;
}
int se_failed(int line, const char *call, int rc) {
  (void)rpmlog("IE2SE_FAILED", 5, line, g_ie.text.c_str(), "??", call, rc, 0);
  return 99;
}

// CNTIZANDSE of the entry raised by one, inside the caller's transaction
// that makes the delivery or send entry it counts (the entry's row first,
// as every writer of it and KT takes them); 0 or the failing call's code.
int count_work(const char *who) {
  IEelem ie{};
  int rc = getIEelemByCn(g_ie.cn, &ie);
  if (rc == 0) {
    ++ie.CNTIZANDSE;
    rc = updIECntizandse(&ie);
  }
  if (rc != 0) LPDIAG(kWord, "m", 1, "%s : CNTIZANDSE of %d not raised (%d)", who, g_ie.cn, rc);
  return rc;
}

// After a change of the entry's row: its cached fields are read again.
void entry_changed() { (void)rpdcch(DBCDEL, g_ie.text.c_str(), nullptr, nullptr, 0); }

// A new command row with everything else zero or empty.
KTelem command_row(int32_t cn, const char *type, int16_t prio, const char *created, const char *schedule,
                   const char *status) {
  KTelem kt{};
  kt.CN = cn;
  zyn::mon::put(kt.CMDTYPE, type);
  kt.PRIORITY = prio;
  zyn::mon::put(kt.DTCREATED, created);
  zyn::mon::put(kt.DTSCHEDULE, schedule);
  zyn::mon::put(kt.STATUS, status);
  zyn::mon::put(kt.HELDBY, " ");
  zyn::mon::put(kt.FREEDBY, " ");
  zyn::mon::put(kt.DELETEDBY, " ");
  return kt;
}

struct RowList {
  ETelem head{};
  bool filled = false;
  ~RowList() {
    if (filled) (void)freeETlist(&head);
  }
  std::vector<const ETelem *> rows() const {
    std::vector<const ETelem *> v;
    if (filled)
      for (const ETelem *r = &head; r != nullptr; r = r->next) v.push_back(r);
    return v;
  }
};

bool same_type(const char *type, char letter) {
  return type[0] != '\0' && std::toupper(static_cast<unsigned char>(type[0])) == letter && type[1] == '\0';
}

}  // namespace

extern "C" {

int rpmrcv(const char *name, const char *params) {
  const std::string n = name != nullptr ? name : "";
  if (n == "execqe") return dispatch_execqe(params);
  if (n == "ie2iz") return ie2iz(params);
  (void)rpmlog("INVALID_COMMAND", 2, "rpmrcv", n.c_str(), 0);
  return 99;
}

int make_iz(const void * /*key*/, const RCV_RECIPIENT *recipient, int /*size*/) {
  int32_t cn_iz = 0;
  int rc = rpddcn(&cn_iz);
  if (rc != 0) return ie_failed(__LINE__, "???", "rpddcn(&(cn_iz))", rc);
  char s_cn_iz[16] = "";
  if ((rc = rpxcns(s_cn_iz, &cn_iz)) != 0) return ie_failed(__LINE__, "???", "rpxcns(s_cn_iz, &(cn_iz))", rc);
  char now[20] = "";
  if ((rc = rpxdt(DT_NOW, now)) != 0) return ie_failed(__LINE__, "???", "rpxdt((SINT) 1, dt_now)", rc);
  const char *uid = recipient->UID[0] != '\0' ? recipient->UID : " ";
  const char *cid = recipient->CID[0] != '\0' ? recipient->CID : " ";
  {
    zyn::sql::TxGuard tx;
    if ((rc = count_work("make_iz")) != 0) {
      entry_changed();
      return ie_failed(__LINE__, "???", "updIECntizandse", rc);
    }
    IZelem iz{};
    iz.CN = cn_iz;
    iz.CNIE = g_ie.cn;
    zyn::mon::put(iz.UID, uid);
    zyn::mon::put(iz.CID, cid);
    if ((rc = insIZelem(&iz)) != 0) {
      LPDIAG(kWord, "m", 1, "make_iz : insXX failed with %d", rc);
      tx.rollback();
      entry_changed();
      return ie_failed(__LINE__, "???", "FCT", rc);
    }
    ETelem et{};
    et.CNIZ = cn_iz;
    et.CNIE = g_ie.cn;
    zyn::mon::put(et.UID, uid);
    zyn::mon::put(et.CID, cid);
    zyn::mon::put(et.SIDDEST, recipient->SID);
    if ((rc = updETCniz(&et)) != 0) {
      LPDIAG(kWord, "m", 1, "updETCniz ( %d %d '%s' '%s' '%s' ) failed with %d", cn_iz, g_ie.cn, uid, cid,
             recipient->SID, rc);
      tx.rollback();
      entry_changed();
      return 99;
    }
    KTelem kt = command_row(cn_iz, "IZ", rpdprm_values.IZPRIO, now, now, "qn");
    if ((rc = insKTelem(&kt)) != 0) {
      LPDIAG(kWord, "m", 1, "make_iz : insXX failed with %d", rc);
      tx.rollback();
      entry_changed();
      return ie_failed(__LINE__, "???", "FCT", rc);
    }
    rc = tx.commit();
    entry_changed();
    if (rc != 0) return ie_failed(__LINE__, "???", "FCT", rc);
  }
  ec_step("made", g_ie.cn);
  (void)rpmlog("NEW_CMD_CREATED", 4, "IZ", cn_iz, "IE", g_ie.cn, 0);
  return 0;
}

int make_se(void) {
  if (rpdprm_values.LID[0] == '\0') (void)rpdprm_load();  // a failed load leaves the values
  int32_t cn_se = 0;
  int rc = rpddcn(&cn_se);
  if (rc != 0) return se_failed(__LINE__, "rpddcn(&(cn_se))", rc);
  char s_cn_se[16] = "";
  if ((rc = rpxcns(s_cn_se, &cn_se)) != 0) return se_failed(__LINE__, "rpxcns(s_cn_se, &(cn_se))", rc);
  char now[20] = "";
  if ((rc = rpxdt(DT_NOW, now)) != 0) return se_failed(__LINE__, "rpxdt((SINT) 1, dt_now)", rc);

  SEelem se{};
  char schedule[20] = "";
  struct Read {
    const char *field;
    void *data;
    const char *call;
  };
  const Read reads[] = {
      {"UIDSENDER", se.UIDSENDER, "rpdcch(123, s_cn_ie, \"UIDSENDER\", rui_sender, 0)"},
      {"CIDSENDER", se.CIDSENDER, "rpdcch(123, s_cn_ie, \"CIDSENDER\", cid_sender, 0)"},
      {"SIDSENDER", se.SIDSENDER, "rpdcch(123, s_cn_ie, \"SIDSENDER\", sid_sender, 0)"},
      {"INFOTYPE", se.INFOTYPE, "rpdcch(123, s_cn_ie, \"INFOTYPE\", s_info, 0)"},
      {"DTSCHEDULE", schedule, "rpdcch(123, s_cn_ie, \"DTSCHEDULE\", dt_schedule_ie, 0)"},
  };
  const int sizes[] = {sizeof se.UIDSENDER, sizeof se.CIDSENDER, sizeof se.SIDSENDER, sizeof se.INFOTYPE,
                       sizeof schedule};
  for (size_t i = 0; i < sizeof reads / sizeof reads[0]; ++i)
    if ((rc = rpdcch(DBCGET, g_ie.text.c_str(), reads[i].field, reads[i].data, sizes[i])) != 0)
      return se_failed(__LINE__, reads[i].call, rc);
  se.CN = cn_se;
  se.CNIE = g_ie.cn;
  zyn::mon::put(se.DTSCHEDUSR, now);
  {
    // The count, the entry, its recipient rows and its command in one
    // transaction: it is made once, and never seen without its recipients.
    zyn::sql::TxGuard tx;
    // The entry is counted first; the tables go in the global lock order
    // (core/tables/lockorder.h), in which SE comes before IE.
    zyn::tabfw::take_early({"SE", "IE", "ET", "KT"});
    const auto fail = [&](int code) {
      tx.rollback();
      entry_changed();
      return code;
    };
    if ((rc = count_work("make_se")) != 0) return fail(se_failed(__LINE__, "updIECntizandse", rc));
    if ((rc = insSEelem(&se)) != 0) {
      LPDIAG(kWord, "m", 1, "make_se : insXX failed with %d", rc);
      return fail(99);
    }
    ETelem et{};
    et.CNSE = cn_se;
    et.CNIE = g_ie.cn;
    zyn::mon::put(et.SIDDEST, rpdprm_values.LID);
    if ((rc = updETCnse(&et)) != 0) {
      LPDIAG(kWord, "m", 1, "updETCnse ( %d %d '%s' ) failed with %d", cn_se, g_ie.cn, rpdprm_values.LID, rc);
      return fail(99);
    }
    KTelem kt = command_row(cn_se, "SE", rpdprm_values.SEPRIO, now, schedule[0] != '\0' ? schedule : now, "qn");
    if ((rc = insKTelem(&kt)) != 0) {
      LPDIAG(kWord, "m", 1, "make_se : insXX failed with %d", rc);
      return fail(99);
    }
    rc = tx.commit();
    entry_changed();
    if (rc != 0) return se_failed(__LINE__, "FCT", rc);
  }
  ec_step("made", g_ie.cn);
  (void)rpmlog("NEW_CMD_CREATED", 4, "SE", cn_se, "IE", g_ie.cn, 0);
  return 0;
}

int WrArrStatistics(int32_t cn_ie, const char *station) {
  IEelem ie{};
  (void)getIEelemByCn(cn_ie, &ie);  // a missing entry writes what is known
  char now[20] = "";
  (void)rpxdt(DT_NOW, now);
  if (ie.DTAVAIL[0] == '\0') zyn::mon::put(ie.DTAVAIL, now);
  if (ie.DTRECEIVED[0] == '\0') zyn::mon::put(ie.DTRECEIVED, now);
  VDelem vd{};
  (void)getVDelemByCn(cn_ie, &vd);
  std::string format = vd.RECFM;
  if (same_type(vd.RECFM, 'F')) format += std::to_string(vd.MAXRECL);
  return rpmstat(RPMSTAT_RECEIVE, cn_ie, 0, nullptr, ie.VDSN, vd.DSNLOCAL, ie.DTAVAIL, ie.SIDSENDER, station,
                 nullptr, ie.DTRECEIVED, ie.CNTBYTE, 0, format.c_str(), ie.CNTSENDATT, nullptr, nullptr, "ARR");
}

int ie2iz(const char *params) {
  g_ie.text = params != nullptr ? params : "";
  g_ie.cn = 0;
  int rc = rpxscn(&g_ie.cn, g_ie.text.c_str());
  if (rc != 0) return ie_failed(__LINE__, "??", "rpxscn(&(cn_ie), s_cn_ie)", rc);
  if (rpdprm_values.LID[0] == '\0') (void)rpdprm_load();
  const std::string lid = rpdprm_values.LID;

  {
    RowList local;
    local.filled = getETelemListByCnieSid(g_ie.cn, lid.c_str(), &local.head) == 0;
    for (const ETelem *r : local.rows()) {
      if (r->CNIZ != 0) continue;  // delivered by an earlier run, which was stopped
      RCV_RECIPIENT key{};
      zyn::mon::put(key.UID, r->UID);
      zyn::mon::put(key.CID, r->CID);
      zyn::mon::put(key.SID, lid);
      if (make_iz(&g_ie.cn, &key, RCV_RECIPIENT_SIZE) != 0) break;  // no more local deliveries
    }
  }

  RowList others;
  others.filled = getETelemListByCnieNotSid(g_ie.cn, lid.c_str(), &others.head) == 0;
  bool forwarded = false;
  for (const ETelem *r : others.rows())
    if (r->CNSE != 0) forwarded = true;  // by an earlier run, which was stopped
  for (const ETelem *r : others.rows()) {
    if (r->CNIZ != 0) continue;  // delivered by an earlier run
    STelem st{};
    if (getSTelemBySid(r->SIDDEST, &st) != 0) st = STelem{};
    const bool virt = same_type(st.SIDTYP, 'V');
    const bool user = same_type(st.SIDTYP, 'U');
    RCV_RECIPIENT key{};
    zyn::mon::put(key.UID, r->UID);
    zyn::mon::put(key.CID, r->CID);
    zyn::mon::put(key.SID, r->SIDDEST);
    if (user) {
      BTelem bt{};
      if (getBTelemByUsersid(r->SIDDEST, &bt) == 0) zyn::mon::put(key.UID, bt.UID);
    }
    int16_t mask = 0;
    if (rpdprm("get", "MASKRCV", &mask) != 0) mask = 0;
    const bool masked = mask != 0 && !virt && !user;
    if (!masked && !virt && !user) {
      if (forwarded) continue;  // one send entry carries every forwarded row
      IEelem ie{};
      const std::string station = getIEelemByCn(g_ie.cn, &ie) == 0 ? ie.SIDSENDER : "SID NOT FOUND";
      if ((rc = WrArrStatistics(g_ie.cn, station.c_str())) != 0)
        return ie_failed(__LINE__, "??", "WrArrStatistics(cn_ie, szStatID)", rc);
      if ((rc = make_se()) != 0) return ie_failed(__LINE__, "??", "make_se()", rc);
      forwarded = true;
      continue;
    }
    (void)make_iz(&g_ie.cn, &key, RCV_RECIPIENT_SIZE);  // reported inside
    if (masked) (void)rpmlog("MASKED_SIDDEST", 2, g_ie.cn, r->SIDDEST, 0);
  }
  char pn[3] = "pn";
  (void)rpdcch(DBCUPDT, g_ie.text.c_str(), "STATUS", pn, 3);  // a failure leaves "an" to be seen
  return 0;
}

}  // extern "C"
