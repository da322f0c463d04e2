// Operator commands for the configuration: setparm, listparm, modst,
// modtr, delst, cleanup, and the internal command "listparm".
//
// After a change the running processes are told: this process reloads its
// parameter record or rebuilds its caches at once, the transmitter gets its
// reload byte, the log gateway the text "FLUSHPARAMS", and every other
// monitor a flush bit in its running-instance row (read, changed and
// written inside one transaction bracket).  modtr without a file opens the
// default routing file before it empties the routing table, so that a
// missing file never leaves the table empty.  delst removes a station's
// rows in one transaction bracket: all of them or, after a failure, none.
//
// Uses: the parameter service, the wildcard match, the station and routing
// loaders, the tables RI, SS and the station tables, the SQL entry point and
// its bracket, the date service, the log-gateway client, the partner-
// parameter cache, and the monitor services rpmst, rpmxmt and rpmcmd.
#include "core/monsvc/opconfig.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/admin/stationfile.h"
#include "core/admin/transitfile.h"
#include "core/base/cmdvalue.h"
#include "core/base/hexdump.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/tables/rpodat.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/opint.h"
#include "core/tables/identity.h"
#include "core/tables/lockorder.h"
#include "core/tables/ri.h"
#include "core/tables/routing.h"
#include "core/tables/ss.h"
#include "core/tables/station.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kWord = "ZYNMON";

std::string g_pattern = "*";  // current pattern of the parameter filter

// Shows a parameter line through REPORT when the name matches the pattern.
int parm_filter(const char *name, const char *value) {
  if (name == nullptr || lp_wildcard_match(name, g_pattern.c_str()) == 0) return 0;
  char line[512];
  std::snprintf(line, sizeof line, "%-15.15s = %s", name, value != nullptr ? value : "");
  (void)zyn::mo::report_line(line);
  return 0;
}

// Sets bit in FLGFLUSH of every other monitor's running-instance row.
void flush_other_monitors(int32_t bit, const char *word) {
  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  RIelem head{};
  int rc = getRIelemList(&head);
  if (rc == 0) {
    for (RIelem *ri = &head; ri != nullptr; ri = ri->next) {
      if (std::strcmp(ri->PTYPE, "M") != 0 || ri->ZYNID == zynid_get()) continue;
      ri->FLGFLUSH |= bit;
      rc = updRIFlgflush(ri);
      if (rc != 0) LPDIAG(kWord, "o", 1, "%s: updRIFlgflush (%d) returns %d", word, ri->ZYNID, rc);
    }
  }
  (void)freeRIlist(&head);  // the rows behind the head
  rc = tx.commit();  // each bit set tells its monitor, also when another row failed
  if (rc != 0) LPDIAG(kWord, "o", 1, "%s: commit of the flush bits returns %d", word, rc);
}

// Rebuilds the route and suspended-station caches: 0, or 99 after
// FUNCTION_FAILED.
int rebuild_caches(const char *word) {
  int rc = zyn::mo::services().st(STUPDT, STSIDNEIGHB, nullptr, nullptr);
  if (rc != 0) return zyn::mo::failed(word, "rpmst(STUPDT, STSIDNEIGHB, NULL, NULL)", rc);
  rc = zyn::mo::services().st(STUPDT, STFLAGSUSPND, nullptr, nullptr);
  if (rc != 0) return zyn::mo::failed(word, "rpmst(STUPDT, STFLAGSUSPND, NULL, NULL)", rc);
  return 0;
}

bool has_wildcard(const char *text) { return std::strpbrk(text, "*?") != nullptr; }

std::string upper(const char *text) {
  std::string s = text;
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The station's rows, in one bracket: 0, or the first failing code (then
// nothing is deleted).
int delete_station(const char *sid) {
  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  zyn::tabfw::take_station_tables();  // in the global lock order, not the deletions'
  auto absent = [](int rc) { return rc == 0 || rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH; };
  const char *failed_call = nullptr;
  int rc = 0;
  auto step = [&](const char *call, int r) {
    if (failed_call == nullptr && !absent(r)) {
      failed_call = call;
      rc = r;
    }
  };
  step("delLUelem", delLUelem(sid));
  step("DELETE FROM XP", zyn::sql::exec("DELETE FROM XP WHERE SID = ?", zyn::sql::in(sid)));
  step("delLXelemBySid", delLXelemBySid(sid));
  step("delNKelemBySid", delNKelemBySid(sid));
  step("delOPelem", delOPelem(sid));
  step("delSTelem", delSTelem(sid));
  step("DELETE FROM TC", zyn::sql::exec("DELETE FROM TC WHERE SID = ?", zyn::sql::in(sid)));
  step("DELETE FROM RT", zyn::sql::exec("DELETE FROM RT WHERE SIDDEST = ?", zyn::sql::in(sid)));
  step("DELETE FROM RT", zyn::sql::exec("DELETE FROM RT WHERE SIDNEIGHB = ?", zyn::sql::in(sid)));
  if (failed_call != nullptr) {
    LPDIAG(kWord, "o", 1, "delst: %s for %s returns %d, nothing deleted", failed_call, sid, rc);
    return rc;
  }
  return tx.commit();
}

// The days of cleanup: false when DAYS is no number.
bool cleanup_days(const char *given, int16_t *days) {
  if (given == nullptr) {
    *days = static_cast<int16_t>(rpdprm_values.KEEPDAYS);
    return true;
  }
  const char *p = given;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) n = n < 32767 ? n * 10 + (*p - '0') : n;
  *days = static_cast<int16_t>(n > 32767 ? 32767 : n);
  return true;
}

}  // namespace

extern "C" int rpm_listparm(const char *name) {
  (void)rpdprm("list", name != nullptr ? name : "ALL", nullptr);  // the printer reports what it finds
  return 0;
}

namespace zyn::mo {

int32_t setparm(CMDITEMS *items, void *) {
  const char *text = positional(items, 0);
  if (text == nullptr) text = "";
  LPDIAG(kWord, "o", 1, "setparm (): calling rpdprm (OPSETPRM)");
  std::string assignment = text;
  const int set = rpdprm("opset", " ", assignment.data());
  if (set != 0) LPDIAG(kWord, "o", 1, "setparm (): rpdprm (OPSETPRM) returns %d", set);
  const std::string name(text, std::strcspn(text, "= "));
  g_pattern = "*";
  if (rpdprm_list(name.c_str(), parm_filter) != 0) (void)log("OK_INVALID_PARM", origin(), name);
  (void)rpdprm_load();  // a missing parameter keeps its value
  zyn::mo::tell_transmitter(XMT_FLUSH_PARAMS);
  const int sent = rpwwrq("FLUSHPARAMS", 0, ',');
  if (sent != 0) LPDIAG(kWord, "o", 2, "setparm (): FLUSHPARAMS to the log gateway returns %d", sent);
  flush_other_monitors(RPM_FLUSH_PARMS, "setparm");
  done("setparm");
  return 0;
}

int32_t listparm(CMDITEMS *items, void *) {
  const char *text = positional(items, 0);
  if (text == nullptr) text = "";
  int rc;
  if (has_wildcard(text)) {
    g_pattern = upper(text);
    rc = rpdprm_list("ALL", parm_filter);
  } else {
    g_pattern = "*";
    rc = rpdprm_list(text, parm_filter);
  }
  if (rc != 0) (void)log("OK_INVALID_PARM", origin(), text);
  done("listparm");
  return 0;
}

int32_t modst(CMDITEMS *items, void *) {
  const char *dsn = keyword(items, "DSN");
  char def[LPENV_VALUE_SIZE] = "";
  if (dsn == nullptr) {
    const int rc = lpenv(LPENV_GETENV, "DSN_STAT_INIT", def);
    if (rc != 0) return failed("modst", "lpenv(GETENV, \"DSN_STAT_INIT\", dsn_def)", rc);
    dsn = def;
  }
  const int rc = rpdist(dsn, report_line);
  if (rc == 0)
    done("modst");
  else
    (void)log("OK_MODST_FAILED", origin(), static_cast<int32_t>(rc));
  if (rebuild_caches("modst") != 0) return 99;
  zyn::mo::tell_transmitter(XMT_FLUSH_STATIONS);
  flush_other_monitors(RPM_FLUSH_STATIONS, "modst");
  (void)rpodat(RPODAT_FLUSH, nullptr, nullptr, 0, 0);  // always 0
  done("modst");
  return 0;
}

int32_t modtr(CMDITEMS *items, void *) {
  const char *dsn = keyword(items, "DSN");
  int rc;
  if (dsn != nullptr) {
    rc = rpditr(dsn, report_line);
  } else {
    char def[LPENV_VALUE_SIZE] = "";
    rc = lpenv(LPENV_GETENV, "DSN_TR_INIT", def);
    if (rc != 0) return failed("modtr", "lpenv(GETENV, \"DSN_TR_INIT\", dsn_def)", rc);
    FILE *fp = kox_fopen(def, "r");
    if (fp == nullptr) {
      rc = 99;  // the loader's code for a file it cannot open; the table stays as it is
      LPDIAG(kWord, "o", 1, "modtr: %s cannot be opened, the routing table is kept", def);
    } else {
      (void)kox_fclose(fp);  // opened only to know it can be read
      rc = delTRelemList();
      if (rc != 0 && rc != RPDSQL_NO_ROW && rc != DBI_W_END_FETCH)
        LPDIAG(kWord, "o", 1, "modtr: delTRelemList returns %d", rc);
      rc = rpditr(def, report_line);
    }
  }
  if (rc == 0)
    done("modtr");
  else
    (void)log("OK_MODTR_FAILED", origin(), static_cast<int32_t>(rc));
  done("modtr");
  return 0;
}

int32_t delst(CMDITEMS *items, void *) {
  const char *sid = keyword(items, "SID");
  if (sid == nullptr) {
    done("delsid");
    return 0;
  }
  const int rc = delete_station(sid);
  if (rc != 0) return failed("delst", "delete of the station's rows", rc);
  (void)log("OK_SID_DELETED", origin(), sid);
  if (rebuild_caches("delst") != 0) return 99;
  zyn::mo::tell_transmitter(XMT_FLUSH_STATIONS);
  done("delsid");
  return 0;
}

int32_t cleanup(CMDITEMS *items, void *) {
  load_parms_once();
  const char *given = keyword(items, "DAYS");
  int16_t days = 0;
  if (!cleanup_days(given, &days)) {
    (void)log("CLNUP_INV_DAYS", given);
    return 0;
  }
  char s_days[8] = "";
  int rc = rpxcnv(I_TO_S, s_days, &days);
  if (rc != 0) return failed("cleanup", "rpxcnv(I_TO_S, s_days, &(i_days))", rc);
  int16_t prio = okprio();
  char name[] = "cleanup_db";
  rc = rpmcmd(LPSTR_PUSH, name, &prio, s_days);
  if (rc != 0) return failed("cleanup", "rpmcmd(PUSH, \"cleanup_db\", ADDR(ZYNP.okprio), s_days)", rc);
  const char *ss = keyword(items, "SS");
  if (ss != nullptr && (ss[0] == 'Y' || ss[0] == 'y')) {
    char interval[RPXDT_INTLEN] = "";
    std::snprintf(interval, sizeof interval, "00/00/%d 00:00:00", static_cast<int>(days));
    char cutoff[RPXDT_DATELEN] = "";
    rc = rpxdt(DT_NOW, cutoff);
    if (rc != 0) return failed("cleanup", "rpxdt(DT_NOW, dt_del)", rc);
    rc = rpxdt(DT_SUB, cutoff, interval);
    if (rc != 0) return failed("cleanup", "rpxdt(DT_SUB, dt_del, tint_keep)", rc);
    (void)log("CLNUP_DEL_SS", cutoff);
    rc = delSSelemListOld(cutoff);
    if (rc != 0 && rc != DBI_W_END_FETCH && rc != RPDSQL_NO_ROW) LPDIAG(kWord, "o", 1, "cleanup: delSSelemListOld returns %d", rc);
  }
  done("cleanup");
  return 0;
}

}  // namespace zyn::mo
