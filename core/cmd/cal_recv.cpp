// Call interface: receive entries (table RE with a command row of type RE).
//
// An entry is active while its command row has status "pn"; deleting it sets
// "dn" and keeps both rows.  The receive list (one per process) holds every
// RE row in command-number order with its active flag; it is rebuilt by
// every change made here and by a walk that starts with number 0.
//
// Invariants:
//  1. Creating, replacing and deleting entries is a change of configuration:
//     only users with privilege A or O (18 before any other check).
//  2. A new entry's RE and KT rows, and in replace mode the old entry's
//     deletion mark, are written in one transaction bracket: either the whole
//     change is made or none of it.
//  3. Every text of the caller's record is read within its field, also when
//     the caller left no NUL in it.
//
// Uses: the SQL entry point and transaction bracket, the table modules RE
// and KT, the date and data-set-name services, the event log, the privilege
// check and command numbers of the call interface.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpstr.h"
#include "core/base/rpxdt.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/re.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "ZYNCAL";

struct Elem {
  ZynCalResidentEntry entry{};
  int32_t cn = 0;
  bool active = false;
};

bool g_have_list = false;
std::vector<Elem> g_list;
int32_t g_last_cn = 0;

using zyn::cal::field;
using zyn::cal::put;

void upper(std::string &s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

int rebuild() {
  g_list.clear();
  g_have_list = true;
  Elem e;
  int32_t dtlast = 0;
  char uidl[22], vdsn[28], uids[22], sids[18], dsn[256], repl[3], disp[3], prt[3], job[256], uidc[22], acct[22],
      comm[52], vft[3], ctr[3], ctab[256];
  auto out = [&] {
    return zyn::sql::out(e.cn, uidl, vdsn, uids, sids, dsn, repl, disp, e.entry.flg_stamp, prt, job, uidc, acct, comm,
                       dtlast, vft, ctr, ctab, e.entry.flg_comp, e.entry.flg_cryp);
  };
  auto take = [&] {
    put(e.entry.uid_local, uidl);
    put(e.entry.vdsn, vdsn);
    put(e.entry.uid_sender, uids);
    put(e.entry.sid_sender, sids);
    put(e.entry.dsn_local, dsn);
    put(e.entry.s_replace, repl);
    put(e.entry.s_disp, disp);
    put(e.entry.s_printdef, prt);
    put(e.entry.dsn_batchjob, job);
    put(e.entry.uid_creator, uidc);
    put(e.entry.accnt_rcv, acct);
    put(e.entry.comment, comm);
    (void)long2dattim(dtlast, e.entry.dt_lastused);  // a stored value always converts
    put(e.entry.vftyp, vft);
    put(e.entry.codetrans, ctr);
    put(e.entry.codetable, ctab);
  };
  int rc = zyn::sql::exec({"DECLARE rec CURSOR FOR SELECT cn, uidlocal, vdsn, uidsender, sidsender, dsnlocal, replace, "
                         "disp, flagtstamp, printdef, batchjob, uidcreator, acctrecvr, commentre, dtlastused, vftyp, "
                         "codetrans, codetable,",
                         " flagcomp, flagcryp", " FROM re ", " ORDER BY cn"},
                        zyn::sql::in(), out());
  while (rc == 0) {
    take();
    g_list.push_back(e);
    e = Elem{};
    dtlast = 0;
    rc = zyn::sql::exec({"FETCH rec"}, out());
  }
  (void)zyn::sql::exec({"CLOSE rec"});  // read-only cursor
  if (rc != RPDSQL_NO_ROW) {
    LPDIAG(kWord, "r", 1, "zynGetAllREEntries: RE read returns %d", rc);
    return rc;
  }

  int32_t cn = 0;
  rc = zyn::sql::exec({"DECLARE ktc CURSOR FOR  SELECT cn FROM kt WHERE status == ? AND cmdtype == ?"},
                    zyn::sql::in("pn", "RE"), zyn::sql::out(cn));
  size_t at = 0;
  int32_t prev = 0;
  while (rc == 0) {
    if (cn <= prev) at = 0;  // not ascending: search from the start again
    prev = cn;
    while (at < g_list.size() && g_list[at].cn < cn) ++at;
    if (at < g_list.size() && g_list[at].cn == cn) g_list[at].active = true;
    rc = zyn::sql::exec({"FETCH ktc"}, zyn::sql::out(cn));
  }
  (void)zyn::sql::exec({"CLOSE ktc"});  // read-only cursor
  if (rc != RPDSQL_NO_ROW) {
    LPDIAG(kWord, "r", 1, "zynGetAllREEntries: KT read returns %d", rc);
    return rc;
  }
  return 0;
}

const Elem *find_active(int32_t cn) {
  for (const Elem &e : g_list)
    if (e.cn == cn && e.active) return &e;
  return nullptr;
}

// The active entry of a file and sender: 0 with *cn (0 when none); -7 when a
// cursor cannot be closed; else the read's code.
int active_entry(const std::string &vdsn, const std::string &sid, int32_t *found) {
  *found = 0;
  std::vector<int32_t> cns;
  int32_t cn = 0;
  int rc = zyn::sql::exec({"DECLARE re CURSOR FOR SELECT cn FROM re  WHERE vdsn == ?  AND sidsender == ? "},
                        zyn::sql::in(vdsn, sid), zyn::sql::out(cn));
  while (rc == 0) {
    cns.push_back(cn);
    rc = zyn::sql::exec({"FETCH re"}, zyn::sql::out(cn));
  }
  if (zyn::sql::exec({"CLOSE re"}) != 0) return ZYNCAL_DBERROR;
  if (rc != RPDSQL_NO_ROW) return calsnd(rc, "re");
  for (const int32_t c : cns) {
    char type[4] = "";
    rc = zyn::sql::exec({"DECLARE kt CURSOR FOR SELECT cmdtype FROM kt WHERE cn == ? AND status == ?"},
                      zyn::sql::in(c, "pn"), zyn::sql::out(type));
    if (zyn::sql::exec({"CLOSE kt"}) != 0) return ZYNCAL_DBERROR;
    if (rc == 0) {
      *found = c;
      return 0;
    }
    if (rc != RPDSQL_NO_ROW) return calsnd(rc, "kt");
  }
  return 0;
}

void log_done(const char *what, int32_t cn) {
  char text[64];
  std::snprintf(text, sizeof text, "RE /%s CMDID=%d", what, cn);
  (void)rpxlog_client("UTILS", "CMD_EXECUTED", 1, text);  // the change is made; the log is a report of it
}

// An optional file name: empty or beginning with a blank means none.
std::string optional_name(const std::string &s) { return s.empty() || s[0] == ' ' ? std::string() : s; }

}  // namespace

extern "C" {

int zynGetAllREEntries(void) {
  try {
    return rebuild();
  } catch (const std::bad_alloc &) {
    (void)zyn::sql::exec({"CLOSE rec"});  // either cursor may be open
    (void)zyn::sql::exec({"CLOSE ktc"});
    LPDIAG(kWord, "r", 1, "zynGetAllREEntries: Malloc of Listentry Failed.");
    return ZYNCAL_ERROR_MALLOC_INFOELEMENT;
  }
}

int zynGetNextRE(int32_t cn, int32_t *next) {
  if (next == nullptr) return ZYNCAL_PARAMETER_CHECK;
  if (cn == 0 || !g_have_list) {
    const int rc = zynGetAllREEntries();
    if (rc != 0) return rc;
  }
  if (!g_have_list) return ZYNCAL_INTERNAL_ERROR;
  for (const Elem &e : g_list) {
    if (e.cn > cn && e.active) {
      *next = e.cn;
      return 0;
    }
  }
  return ZYNCAL_END_FETCH;
}

int zynGetRE(int32_t cn, ZynCalResidentEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  if (!g_have_list) {
    const int rc = zynGetAllREEntries();
    if (rc != 0) return rc;
  }
  const Elem *e = find_active(cn);
  if (e == nullptr) return ZYNCAL_RE_NOT_FOUND;
  *entry = e->entry;
  return 0;
}

int zynResidentReceiveEntry(int mode, ZynCalResidentEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  char now[RPXDT_DATELEN] = "";
  int rc = rpxdt(DT_NOW, now);
  if (rc != 0) {
    std::fprintf(stderr, "E: THIS_FCT - %s() failed with rc=%ld\n ", "rpxdt", static_cast<long>(rc));
    return rc;
  }
  char *user_p = nullptr;
  if (lp_nt_user(&user_p) != 0 || user_p == nullptr) return ZYNCAL_INTERNAL_ERROR;
  const std::string user = user_p;
  if (cal_privileged("zynResidentReceiveEntry") == 0) return ZYNCAL_NOT_PRIVILEGED;

  std::string vdsn, sid;
  if (!field(entry->vdsn, &vdsn) || vdsn.size() > 26) return ZYNCAL_PARAMETER_CHECK;
  if (!field(entry->sid_sender, &sid) || sid.size() > 16) return ZYNCAL_PARAMETER_CHECK;
  upper(vdsn);
  upper(sid);
  put(entry->vdsn, vdsn.c_str());
  put(entry->sid_sender, sid.c_str());

  if (mode != 2) {
    rc = cal_station_matches(sid.c_str());
    if (rc != 0) return rc;
  }

  int32_t old = 0;
  rc = active_entry(vdsn, sid, &old);
  if (rc != 0) return rc;
  if ((mode == 1 || mode == 2) && old == 0) return ZYNCAL_RE_NOT_FOUND;
  if (mode == 2) {
    rc = cal_mark_deleted(old, user.c_str(), now);
    if (rc != 0) return rc;
    if (flushRErem() != 0) LPDIAG(kWord, "r", 1, "zynResidentReceiveEntry: monitors not told of the deletion");
    log_done("DELETE", old);
    return zynGetAllREEntries();
  }
  if (mode == 3 && old != 0) return ZYNCAL_DUPLICATE_RE;

  REelem re{};
  std::string s;
  if (!field(entry->dsn_local, &s) || s.size() > 254) return ZYNCAL_PARAMETER_CHECK;
  s = optional_name(s);
  if (!s.empty() && cal_has_full_name(s.c_str()) == 0) return ZYNCAL_INVALID_DSN;
  put(re.DSNLOCAL, s.c_str());
  const char r = entry->s_replace[0];
  re.REPLACE[0] = r == 'I' || r == 'N' || r == 'R' ? r : 'N';
  re.DISP[0] = entry->s_disp[0] == 'D' || entry->s_disp[0] == 'K' ? entry->s_disp[0] : 'K';
  re.FLAGTSTAMP = entry->flg_stamp;
  re.FLAGCOMP = entry->flg_comp;
  re.FLAGCRYP = entry->flg_cryp;
  if (!field(entry->dsn_batchjob, &s) || s.size() > 254) return ZYNCAL_PARAMETER_CHECK;
  s = optional_name(s);
  if (!s.empty()) {
    if (cal_is_file(s.c_str()) == 0) return ZYNCAL_INVALID_JOB;
    if (cal_has_full_name(s.c_str()) == 0) return ZYNCAL_INTERNAL_ERROR;
  }
  put(re.BATCHJOB, s.c_str());
  if (!field(entry->accnt_rcv, &s) || s.size() > 20) return ZYNCAL_PARAMETER_CHECK;
  if (s.empty() || s[0] == ' ') s = user;
  put(re.ACCTRECVR, s.c_str());
  if (!field(entry->comment, &s) || s.size() > 50) return ZYNCAL_PARAMETER_CHECK;
  if (!s.empty() && s[0] == ' ') s.clear();
  put(re.COMMENTRE, s.c_str());
  re.VFTYP[0] = entry->vftyp[0];
  re.CODETRANS[0] = entry->codetrans[0];
  if (!field(entry->codetable, &s)) return ZYNCAL_PARAMETER_CHECK;
  s = optional_name(s);
  if (!s.empty()) {
    if (cal_is_file(s.c_str()) == 0) return ZYNCAL_INVALID_JOB;
    if (cal_has_full_name(s.c_str()) == 0) return ZYNCAL_INTERNAL_ERROR;
  }
  put(re.CODETABLE, s.c_str());
  std::strcpy(re.UIDLOCAL, "*");
  put(re.VDSN, vdsn.c_str());
  std::strcpy(re.UIDSENDER, "*");
  put(re.SIDSENDER, sid.c_str());
  put(re.UIDCREATOR, user.c_str());

  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  // The entry, its command and the monitors' reload bits before the counter,
  // in the tables' lock order (core/tables/lockorder.h).
  zyn::tabfw::take_early({"RE", "KT", "RI"});
  g_last_cn = 0;
  int32_t cn = 0;
  if (cal_next_cn(&cn) != 0) return ZYNCAL_INTERNAL_ERROR;
  g_last_cn = cn;
  re.CN = cn;
  rc = insREelem(&re);
  if (rc != 0) {
    LPDIAG(kWord, "r", 1, "zynResidentReceiveEntry: insREelem of %d returns %d", cn, rc);
    return rc;
  }
  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.CMDTYPE, "RE");
  std::strcpy(kt.STATUS, "pn");
  put(kt.DTCREATED, now);
  kt.PRIORITY = 1;
  rc = insKTelem(&kt);
  if (rc != 0) {
    std::fprintf(stderr, "E: THIS_FCT - %s() failed with rc=%ld\n ", "insKTelem", static_cast<long>(rc));
    return rc;  // no RE row stays without its command
  }
  if (mode == 1) {
    rc = cal_mark_deleted(old, user.c_str(), now);
    if (rc != 0) {
      LPDIAG(kWord, "r", 1, "zynResidentReceiveEntry: entry %d cannot be marked deleted, %d not stored", old, cn);
      return rc;  // neither new row stays
    }
  }
  rc = tx.commit();
  if (rc != 0) {
    LPDIAG(kWord, "r", 1, "zynResidentReceiveEntry: commit returns %d", rc);
    return rc;
  }
  log_done("CREATE", cn);  // the insert told the monitors already
  if (mode == 1) log_done("DELETE", old);
  return zynGetAllREEntries();
}

int zynCreateRECmd(int32_t *cn, ZynCalResidentEntry *entry) {
  if (cn == nullptr) return ZYNCAL_PARAMETER_CHECK;
  const int rc = zynResidentReceiveEntry(3, entry);
  *cn = g_last_cn;
  return rc;
}

}  // extern "C"
