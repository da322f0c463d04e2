// Station maintenance through the call interface: zynUpdateStation writes
// the rows a caller supplies for one station, zynDeleteStation removes a
// station's rows, zynFreeSuspendedCommands queues the suspended commands
// again.
//
// Design: every check (privilege, station and network ids by the id rules
// that every road into the station tables shares, ODETTE id, X.25 and TCP
// channel numbers, field lengths, the OP retry time) is made before anything
// is written; then all rows of the
// change are written in one transaction bracket, so that a failure rolls the
// whole change back and leaves the station as it was.  After the bracket the
// station flush bit (0x0040) is set in every monitor's running-instance row
// and the monitor is woken, whatever the outcome, so that a monitor never
// keeps a station cache that may differ from the tables; the process's
// in-memory station list follows a change that was made.
//
// Uses: the SQL entry point and transaction bracket, the table modules ST,
// NK, OP, LU, LX and RI, the call interface's code map, privilege check,
// monitor wake-up and station list.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/admin/stationfile.h"
#include "core/base/lpdiag.h"
#include "core/cmd/calstlst.h"
#include "core/cmd/calutil.h"
#include "core/cmd/stmaint.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/lockorder.h"
#include "core/tables/ri.h"
#include "core/tables/station.h"
#include "core/tables/tabfw.h"

namespace {

constexpr const char *kWord = "ZYNCAL";
constexpr size_t kSidMax = 16;
constexpr int32_t kChannelLimit = 2000;

// The text of a field of N bytes fits into a field of M bytes (and has its
// NUL inside its own field).
template <size_t N, size_t M>
bool fits(const char (&src)[N], const char (&)[M]) {
  return strnlen(src, N) < (N < M ? N : M);
}

template <size_t N>
void put(char (&dst)[N], const char *src) {
  cal_copy(dst, N, src);
}

template <size_t N>
void upper(char (&s)[N]) {
  for (size_t i = 0; i < N && s[i] != '\0'; ++i)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
}

// The id zynDeleteStation takes: 1 to 16 printable characters.  Wider than
// the id rules, so that rows stored under an id the rules refuse (by an
// older release) can still be removed.
bool valid_sid(const char *sid) {
  if (sid == nullptr) return false;
  const size_t n = strnlen(sid, kSidMax + 1);
  if (n == 0 || n > kSidMax) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(sid[i]);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// An id by the station tables' id rules; a refusal is traced with the
// field's name.
bool id_ok(zyn::adm::StationId kind, const char *field, const char *text) {
  if (zyn::adm::station_id_check(kind, text) == 0) return true;
  LPDIAG(kWord, "s", 1, "zynUpdateStation: %s '%s' is too long or holds invalid characters", field, text);
  return false;
}

bool not_found(int rc) { return rc == 0 || rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH; }

void flag_monitors() {
  const int rc = ri_set_flush_bit(RI_FLUSH_STATIONS, "zynUpdateStation");
  if (rc != 0) LPDIAG(kWord, "s", 1, "station flush bit of the monitors returns %d", rc);
  (void)zynWakeMonitor();  // a monitor that is not running reads the stations at its start
}

// 36 when another station holds the ODETTE id; 0 otherwise.
int check_odette_id(const char *sid, const char *oid) {
  OPelem head{};
  const int rc = getOPelemByOid(oid, &head);
  int rows = rc == 0 ? 1 : 0;
  for (OPelem *r = head.next; r != nullptr;) {
    OPelem *n = r->next;
    ++rows;
    std::memset(r, 0, sizeof *r);
    std::free(r);
    r = n;
  }
  const bool other = rows > 1 || (rows == 1 && std::strcmp(head.SID, sid) != 0);
  std::memset(&head, 0, sizeof head);
  if (rc != 0 && !not_found(rc)) return calsnd(rc, "OP");
  return other ? ZYNCAL_DUPLICATE_ODID : 0;
}

// The checks of every given row before anything is written.
int check_entry(const ZynCalStationEntry &e, const char *sid) {
  if (const INFO_ST *r = e.info_st) {
    STelem t{};
    if (!fits(r->netid, t.NETID) || !fits(r->statname, t.STATNAME) || !fits(r->phone, t.PHONE) ||
        !fits(r->sidtyp, t.SIDTYP))
      return ZYNCAL_PARAMETER_CHECK;
    if (!id_ok(zyn::adm::StationId::kNetwork, "netid", r->netid)) return ZYNCAL_PARAMETER_CHECK;
  }
  for (const INFO_NK *r = e.info_nk; r != nullptr; r = r->next) {
    NKelem t{};
    if (!fits(r->ftp, t.FTP) || !fits(r->protocol, t.PROTOCOL) || !fits(r->autodial, t.AUTODIAL))
      return ZYNCAL_PARAMETER_CHECK;
  }
  if (const INFO_RT *r = e.info_rt) {
    char t[kSidMax + 1];
    if (!fits(r->sidneighb, t)) return ZYNCAL_PARAMETER_CHECK;
    if (!id_ok(zyn::adm::StationId::kStation, "sidneighb", r->sidneighb)) return ZYNCAL_PARAMETER_CHECK;
  }
  if (const INFO_OP *r = e.info_op) {
    OPelem t{};
    if (!fits(r->odetteid, t.ODETTEID) || !fits(r->pswfrom, t.PSWFROM) || !fits(r->pswto, t.PSWTO) ||
        !fits(r->codein, t.CODEIN) || !fits(r->codeout, t.CODEOUT) || !fits(r->userfield, t.USERFIELD) ||
        !fits(r->eerp_in, t.EERP_IN) || !fits(r->eerp_out, t.EERP_OUT) || !fits(r->vdsnchar, t.VDSNCHAR) ||
        !fits(r->retry, t.RETRY) || !fits(r->routing, t.ROUTING) || !fits(r->security, t.SECURITY) ||
        !fits(r->usepki, t.USEPKI) || !fits(r->useuls, t.USEULS) || !fits(r->oftplev, t.OFTPLEV) ||
        !fits(r->usersep, t.USERSEP) || !fits(r->direction, t.DIRECTION) || !fits(r->compflags, t.COMPFLAGS) ||
        !fits(r->crypflags, t.CRYPFLAGS))
      return ZYNCAL_PARAMETER_CHECK;
    // RETRY is stored as a point in time; an interval or any other text
    // that is no date is the caller's error.
    int32_t retry = 0;
    if (const int drc = tab_date_to_long(r->retry, &retry); drc != 0) {
      LPDIAG(kWord, "s", 1, "zynUpdateStation: retry '%s' is no date (%d)", r->retry, drc);
      return ZYNCAL_PARAMETER_CHECK;
    }
    if (strcasecmp(sid, "ZZZ") != 0) {
      char oid[sizeof r->odetteid];
      put(oid, r->odetteid);
      upper(oid);
      const int rc = check_odette_id(sid, oid);
      if (rc != 0) return rc;
    }
  }
  if (const INFO_LU *r = e.info_lu) {
    LUelem t{};
    if (!fits(r->netid_lu, t.NETID) || !fits(r->luname, t.LUNAME) || !fits(r->tpname, t.TPNAME) ||
        !fits(r->userid, t.USERID) || !fits(r->password, t.PASSWORD) || !fits(r->profile, t.PROFILE) ||
        !fits(r->mode, t.MODE))
      return ZYNCAL_PARAMETER_CHECK;
  }
  if (const INFO_XP *r = e.info_xp) {
    if (r->cntn == 0 && r->xaddr[0] == ' ' && r->isdnno[0] == ' ') return ZYNCAL_NEITHER_X_NOR_ISDN;
    if (r->cntn >= kChannelLimit) return ZYNCAL_PARAMETER_CHECK;
    if (!fits(r->alias, r->alias) || !fits(r->recv_alias, r->recv_alias) || !fits(r->xaddr, r->xaddr) ||
        !fits(r->subaddr, r->subaddr) || !fits(r->timeout, r->timeout) || !fits(r->isdnno, r->isdnno) ||
        !fits(r->link, r->link) || !fits(r->fac, r->fac) || !fits(r->cug, r->cug) || !fits(r->usrdata, r->usrdata) ||
        !fits(r->vc, r->vc) || !fits(r->ISDNFacililies, r->ISDNFacililies) ||
        !fits(r->ISDNUserData, r->ISDNUserData) || !fits(r->ISDNProtocol, r->ISDNProtocol))
      return ZYNCAL_PARAMETER_CHECK;
  }
  if (const INFO_TC *r = e.info_tc) {
    if (r->cntn >= kChannelLimit) return ZYNCAL_PARAMETER_CHECK;
    char sec[10];  // SECURITY CHAR(9)
    if (!fits(r->protocol, r->protocol) || !fits(r->inaddr, r->inaddr) || !fits(r->security, sec))
      return ZYNCAL_PARAMETER_CHECK;
  }
  for (const INFO_LX *r = e.info_lx; r != nullptr; r = r->next) {
    LXelem t{};
    if (!fits(r->lx_name, t.NAME) || !fits(r->lx_val, t.VAL)) return ZYNCAL_PARAMETER_CHECK;
  }
  return 0;
}

int write_st(const char *sid, const INFO_ST &r) {
  STelem old{};
  const int grc = getSTelemBySid(sid, &old);
  STelem st{};
  put(st.SID, sid);
  put(st.NETID, r.netid);
  put(st.STATNAME, r.statname);
  put(st.PHONE, r.phone);
  st.SIDTYP[0] = r.sidtyp[0];
  int rc = 0;
  if (grc == 0)
    rc = updSTelem(&st);
  else if (not_found(grc))
    rc = insSTelem(&st);
  else
    rc = grc;
  return calsnd(rc, "st");
}

int write_nk(const char *sid, const INFO_NK *rows) {
  int rc = 0;
  for (const INFO_NK *r = rows; r != nullptr; r = r->next) {
    const int drc = zyn::sql::exec({"DELETE FROM NK WHERE SID = ? AND PROTOCOL = ?"},
                                 zyn::sql::in(sid, static_cast<const char *>(r->protocol)));
    if (!not_found(drc)) return drc;
    NKelem nk{};
    put(nk.SID, sid);
    put(nk.FTP, r->ftp);
    put(nk.PROTOCOL, r->protocol);
    nk.PRIORITY = r->pr_nk;
    nk.FLAGSUSPND = r->flg_suspnd;
    put(nk.AUTODIAL, r->autodial);
    nk.DELAY = r->cntdelay;
    nk.PSESSIONS = r->cntpsessions;
    rc = insNKelem(&nk);
    if (rc != 0) return rc;
  }
  return rc;
}

int write_rt(const char *sid, const INFO_RT &r) {
  int rc = zyn::sql::exec({"DELETE FROM RT WHERE SIDDEST = ?"}, zyn::sql::in(sid));
  if (!not_found(rc)) return calsnd(rc, "RT");
  rc = zyn::sql::exec({"INSERT INTO RT", "(SIDDEST, SIDNEIGHB, PRIORITY)", "VALUES(?, ?, ?)"},
                    zyn::sql::in(sid, static_cast<const char *>(r.sidneighb), r.pr_rt));
  return calsnd(rc, "RT");
}

int write_op(const char *sid, const INFO_OP &r) {
  int rc = delOPelem(sid);
  if (!not_found(rc)) return calsnd(rc, "OP");
  OPelem op{};
  put(op.SID, sid);
  put(op.ODETTEID, r.odetteid);
  put(op.PSWFROM, r.pswfrom);
  put(op.PSWTO, r.pswto);
  upper(op.ODETTEID);
  upper(op.PSWFROM);
  upper(op.PSWTO);
  op.SENDBLOCKS = r.i_sendblocks;
  op.RECVBLOCKS = r.i_recvblocks;
  op.OEXBUF = r.i_oexbuf;
  op.OCREVAL = r.i_ocreval;
  put(op.CODEIN, r.codein);
  put(op.CODEOUT, r.codeout);
  put(op.USERFIELD, r.userfield);
  put(op.RETRY, r.retry);
  put(op.EERP_IN, r.eerp_in);
  put(op.EERP_OUT, r.eerp_out);
  put(op.VDSNCHAR, r.vdsnchar);
  op.FLAGCOMP = r.flg_comp;
  op.FLAGCRYP = r.flg_cryp;
  put(op.ROUTING, r.routing);
  put(op.SECURITY, r.security);
  put(op.USEPKI, r.usepki);
  put(op.USEULS, r.useuls);
  put(op.OFTPLEV, r.oftplev);
  put(op.USERSEP, r.usersep);
  put(op.DIRECTION, r.direction);
  put(op.COMPFLAGS, r.compflags);
  put(op.CRYPFLAGS, r.crypflags);
  rc = insOPelem(&op);
  std::memset(&op, 0, sizeof op);
  return calsnd(rc, "OP");
}

int write_lu(const char *sid, const INFO_LU &r) {
  int rc = delLUelem(sid);
  if (!not_found(rc)) return rc;
  LUelem lu{};
  put(lu.SID, sid);
  put(lu.NETID, r.netid_lu);
  put(lu.LUNAME, r.luname);
  put(lu.TPNAME, r.tpname);
  put(lu.USERID, r.userid);
  put(lu.PASSWORD, r.password);
  put(lu.PROFILE, r.profile);
  put(lu.MODE, r.mode);
  lu.SECURITY = r.i_security;
  lu.FLGSYNC = r.flg_sync;
  lu.FLGCONV = r.flg_conv;
  rc = insLUelem(&lu);
  std::memset(&lu, 0, sizeof lu);
  return rc;
}

int write_xp(const char *sid, const INFO_XP &r) {
  int rc = zyn::sql::exec({"DELETE FROM XP WHERE SID = ? AND N = ?"}, zyn::sql::in(sid, r.cntn));
  if (!not_found(rc)) return calsnd(rc, "XP");
  using C = const char *;
  rc = zyn::sql::exec(
      {"INSERT INTO XP",
       "(SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, LINK, FACILITIES, DBIT, CUG, REQREVERSE, "
       "ACCREVERSE, FASTSELECT, USERDATA, VC, SESSIONS, L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, "
       "RCV_N, RCVTIMEOUT)",
       "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
      zyn::sql::in(sid, C(r.alias), C(r.recv_alias), r.cntn, C(r.xaddr), C(r.subaddr), C(r.timeout), C(r.isdnno),
                 C(r.link), C(r.fac), r.flgdbit, C(r.cug), r.flgreqrev, r.flgaccrev, r.flgfastsel, C(r.usrdata),
                 C(r.vc), r.cntsessions, r.cntL3PacketSize, C(r.ISDNFacililies), C(r.ISDNUserData),
                 C(r.ISDNProtocol), r.cntTei, r.cntRcvNo, r.cntRcvTimeout));
  return calsnd(rc, "XP");
}

int write_tc(const char *sid, const INFO_TC &r) {
  const int16_t max_out = r.i_max_out > 0 ? r.i_max_out : 1;
  int rc = zyn::sql::exec({"DELETE FROM TC WHERE SID = ? AND N = ?"}, zyn::sql::in(sid, r.cntn));
  if (!not_found(rc)) return calsnd(rc, "TC");
  using C = const char *;
  rc = zyn::sql::exec({"INSERT INTO TC", "(SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N)",
                     "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"},
                    zyn::sql::in(sid, C(r.protocol), r.cntn, C(r.inaddr), r.i_port, r.i_max_in, max_out, C(r.security),
                               r.rcv_n));
  return calsnd(rc, "TC");
}

// The LX rows given replace all of the station's: every row of the list.
int write_lx(const char *sid, const INFO_LX *rows) {
  int rc = delLXelemBySid(sid);
  if (!not_found(rc)) return rc;
  for (const INFO_LX *r = rows; r != nullptr; r = r->next) {
    LXelem lx{};
    put(lx.SID, sid);
    put(lx.NAME, r->lx_name);
    lx.TYPE = 0;
    lx.LEN = r->lx_len;
    put(lx.VAL, r->lx_val);
    if ((rc = insLXelem(&lx)) != 0) return rc;
  }
  return 0;
}

int write_all(const ZynCalStationEntry &e, const char *sid) {
  int rc = 0;
  if (e.info_st != nullptr && (rc = write_st(sid, *e.info_st)) != 0) return rc;
  if (e.info_nk != nullptr && (rc = write_nk(sid, e.info_nk)) != 0) return rc;
  if (e.info_rt != nullptr && (rc = write_rt(sid, *e.info_rt)) != 0) return rc;
  if (e.info_op != nullptr && (rc = write_op(sid, *e.info_op)) != 0) return rc;
  if (e.info_lu != nullptr && (rc = write_lu(sid, *e.info_lu)) != 0) return rc;
  if (e.info_xp != nullptr && (rc = write_xp(sid, *e.info_xp)) != 0) return rc;
  if (e.info_tc != nullptr && (rc = write_tc(sid, *e.info_tc)) != 0) return rc;
  if (e.info_lx != nullptr && (rc = write_lx(sid, e.info_lx)) != 0) return rc;
  return 0;
}

// Every row of station sid (ST, RT as destination, OP, NK, LU, XP, TC, LX),
// inside the caller's bracket.  0 or the failing statement's code.
int delete_rows(const char *sid) {
  const int steps[] = {
      delSTelem(sid),
      zyn::sql::exec({"DELETE FROM RT WHERE SIDDEST = ?"}, zyn::sql::in(sid)),
      delOPelem(sid),
      delNKelemBySid(sid),
      delLUelem(sid),
      zyn::sql::exec({"DELETE FROM XP WHERE SID = ?"}, zyn::sql::in(sid)),
      zyn::sql::exec({"DELETE FROM TC WHERE SID = ?"}, zyn::sql::in(sid)),
      delLXelemBySid(sid),
  };
  for (const int s : steps)
    if (!not_found(s)) return s;
  return 0;
}

// The id and privilege of a station write and the checks of its first
// rows; sid receives the id.  0 or the refusal's code.
int admit(const ZynCalStationEntry *entry, char (&sid)[sizeof ZynCalStationEntry::sid], const char *who) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  if (strnlen(entry->sid, sizeof entry->sid) > kSidMax || !id_ok(zyn::adm::StationId::kStation, "sid", entry->sid))
    return ZYNCAL_PARAMETER_CHECK;
  put(sid, entry->sid);
  if (cal_privileged(who) == 0) return ZYNCAL_NOT_PRIVILEGED;
  return check_entry(*entry, sid);
}

}  // namespace

extern "C" {

int zynUpdateStation(ZynCalStationEntry *entry) {
  char sid[sizeof entry->sid];
  int rc = admit(entry, sid, "zynUpdateStation");
  if (rc != 0) return rc;

  rc = zyn::sql::in_transaction([&] {
    zyn::tabfw::take_station_tables();  // in the global lock order, not the writes'
    return write_all(*entry, sid);
  });
  if (rc != 0) LPDIAG(kWord, "s", 1, "zynUpdateStation: station %s not changed (%d)", sid, rc);
  flag_monitors();
  if (rc != 0) return rc;
  if (calstlst_put(entry) != 0) {
    LPDIAG(kWord, "s", 3, "zynUpdateStation: station list not updated for %s", sid);
    return 0;
  }
  // The merge takes the first NK row; the further ones were written too.
  for (const INFO_NK *r = entry->info_nk != nullptr ? entry->info_nk->next : nullptr; r != nullptr; r = r->next) {
    INFO_NK one = *r;
    one.next = nullptr;
    ZynCalStationEntry nk{};
    put(nk.sid, sid);
    nk.info_nk = &one;
    (void)calstlst_put(&nk);  // only fails without memory, which the first merge did not lack
  }
  return 0;
}

int zynDeleteStation(const char *sid) {
  if (!valid_sid(sid)) return ZYNCAL_PARAMETER_CHECK;
  if (cal_privileged("zynDeleteStation") == 0) return ZYNCAL_NOT_PRIVILEGED;
  const int rc = zyn::sql::in_transaction([&] {
    zyn::tabfw::take_station_tables();  // in the global lock order, not the deletions'
    return delete_rows(sid);
  });
  if (rc != 0) LPDIAG(kWord, "s", 1, "zynDeleteStation: station %s not deleted (%d)", sid, rc);
  if (rc == 0) (void)calstlst_delete(sid);  // a station the list does not hold needs nothing
  flag_monitors();
  return rc;
}

int cal_put_station(const ZynCalStationEntry *entry, int replace) {
  char sid[sizeof entry->sid];
  int rc = admit(entry, sid, "cal_put_station");
  // check_entry takes the first XP and TC row; the further ones one by one.
  for (const INFO_XP *r = entry->info_xp != nullptr ? entry->info_xp->next : nullptr; rc == 0 && r != nullptr;
       r = r->next) {
    ZynCalStationEntry one{};
    one.info_xp = const_cast<INFO_XP *>(r);
    rc = check_entry(one, sid);
  }
  for (const INFO_TC *r = entry->info_tc != nullptr ? entry->info_tc->next : nullptr; rc == 0 && r != nullptr;
       r = r->next) {
    ZynCalStationEntry one{};
    one.info_tc = const_cast<INFO_TC *>(r);
    rc = check_entry(one, sid);
  }
  if (rc != 0) return rc;

  rc = zyn::sql::in_transaction([&] {
    zyn::tabfw::take_station_tables();  // in the global lock order, not the writes'
    if (replace != 0)
      if (const int drc = delete_rows(sid); drc != 0) return drc;
    if (const int wrc = write_all(*entry, sid); wrc != 0) return wrc;
    for (const INFO_XP *r = entry->info_xp != nullptr ? entry->info_xp->next : nullptr; r != nullptr; r = r->next)
      if (const int wrc = write_xp(sid, *r); wrc != 0) return wrc;
    for (const INFO_TC *r = entry->info_tc != nullptr ? entry->info_tc->next : nullptr; r != nullptr; r = r->next)
      if (const int wrc = write_tc(sid, *r); wrc != 0) return wrc;
    return 0;
  });
  if (rc != 0) LPDIAG(kWord, "s", 1, "cal_put_station: station %s not changed (%d)", sid, rc);
  flag_monitors();
  if (rc != 0) return rc;
  // A list of this process is built again, so that the station's rows and
  // its kind are those of the tables.
  ZynCalStationListHead *head = nullptr;
  if (zynGetStationListHead(&head) == 0 && zynRefreshStationList() != 0)
    LPDIAG(kWord, "s", 3, "cal_put_station: station list not rebuilt after %s", sid);
  return 0;
}

int zynFreeSuspendedCommands(void) {
  if (cal_privileged("zynFreeSuspendedCommands") == 0) return ZYNCAL_NOT_PRIVILEGED;
  const int rc = zyn::sql::exec({"UPDATE KT SET STATUS = ? WHERE STATUS = ?"}, zyn::sql::in("qn", "sn"));
  if (!not_found(rc)) {
    LPDIAG(kWord, "s", 1, "zynFreeSuspendedCommands: update returns %d", rc);
    return rc;
  }
  return 0;
}

}  // extern "C"
