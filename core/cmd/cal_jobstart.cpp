// Call interface: job-start entries (table JS with a command row of type JS).
//
// An entry is in force while its command row has state "pn"; deleting it
// marks that row "dn" and keeps both rows.  The job-start list (one per
// process) holds every JS row in command-number order with its in-force
// mark; it is rebuilt by every change made here and by a walk that starts
// with number 0.
//
// Invariants:
//  1. Creating, replacing and deleting entries is a change of configuration:
//     only users with privilege A or O (18).
//  2. A new entry's JS and KT rows, and in replace mode the old entry's
//     deletion mark, are written in one transaction bracket: on a failure
//     the old entry alone stays in force.
//  3. Every text of the caller's record is read within its field, also when
//     the caller left no NUL in it; vdsn and the station ids are upper-cased
//     in place up to the point where a check fails.
//  4. Every change sets the monitors' job-start flush bit (the JS insert
//     does it; a deletion sets it itself), so that they reload.
#include "core/cmd/cal_jobstart.h"

#include <cstddef>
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
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/ri.h"
#include "util/kox_dattim.h"

static_assert(sizeof(ZynCalJobStartEntry) == 436 && offsetof(ZynCalJobStartEntry, cntsendatt) == 84 &&
              offsetof(ZynCalJobStartEntry, batchjob) == 88 && offsetof(ZynCalJobStartEntry, dtlastused) == 415);

namespace {

constexpr const char *kWord = "ZYNCAL";

bool g_have_list = false;
std::vector<JobStartNode> g_list;  // ascending CN; next and prev link the vector's elements
int32_t g_last_cn = 0;
zyn::cal::JobStartFault g_fault;

using zyn::cal::field;
using zyn::cal::put;

void link_list() {
  for (size_t i = 0; i < g_list.size(); ++i) {
    g_list[i].prev = i > 0 ? &g_list[i - 1] : nullptr;
    g_list[i].next = i + 1 < g_list.size() ? &g_list[i + 1] : nullptr;
  }
}

int rebuild_list() {
  (void)zyncalSetListCursor();  // marks where the list reads begin
  g_list.clear();
  g_have_list = true;
  JobStartNode n{};
  int32_t dtlast = 0;
  char vdsn[28] = "", uids[22] = "", sids[18] = "", sidr[18] = "", job[256] = "", uidc[22] = "", comm[52] = "";
  auto out = [&] {
    return zyn::sql::out(n.cn, vdsn, uids, sids, sidr, n.entry.cntsendatt, job, uidc, comm, dtlast);
  };
  int rc = zyn::sql::exec({"DECLARE jsc CURSOR FOR SELECT cn, vdsn, uidsender, sidsender, sidrcv, cntsendatt, "
                           "batchjob, uidcreator, commentjs, dtlastused FROM js  ORDER BY cn"},
                          zyn::sql::in(), out());
  while (rc == 0) {
    put(n.entry.vdsn, vdsn);
    put(n.entry.uidsender, uids);
    put(n.entry.sidsender, sids);
    put(n.entry.sidrcv, sidr);
    put(n.entry.batchjob, job);
    put(n.entry.uidcreator, uidc);
    put(n.entry.commentjs, comm);
    (void)long2dattim(dtlast, n.entry.dtlastused);  // a stored value always converts
    g_list.push_back(n);
    n = JobStartNode{};
    dtlast = 0;
    vdsn[0] = uids[0] = sids[0] = sidr[0] = job[0] = uidc[0] = comm[0] = '\0';
    rc = zyn::sql::exec({"FETCH jsc"}, out());
  }
  (void)zyn::sql::exec({"CLOSE jsc"});  // read-only cursor
  link_list();
  if (rc != RPDSQL_NO_ROW) {
    LPDIAG(kWord, "j", 1, "zynGetAllJSEntries: JS read returns %d", rc);
    (void)zyncalSetNormalCursor();
    return rc;
  }

  int32_t cn = 0;
  rc = zyn::sql::exec({"DECLARE ktc CURSOR FOR  SELECT cn FROM kt WHERE status == ? AND cmdtype == ?"},
                      zyn::sql::in("pn", "JS"), zyn::sql::out(cn));
  size_t at = 0;
  int32_t prev = 0;
  while (rc == 0) {
    if (cn <= prev) at = 0;  // not ascending: walk from the start again
    prev = cn;
    while (at < g_list.size() && g_list[at].cn < cn) ++at;
    if (at < g_list.size() && g_list[at].cn == cn) g_list[at].in_force = 1;
    rc = zyn::sql::exec({"FETCH ktc"}, zyn::sql::out(cn));
  }
  (void)zyn::sql::exec({"CLOSE ktc"});  // read-only cursor
  (void)zyncalSetNormalCursor();
  if (rc != RPDSQL_NO_ROW) {
    LPDIAG(kWord, "j", 1, "zynGetAllJSEntries: KT read returns %d", rc);
    return rc;
  }
  return 0;
}

// The entry in force of a file, stations and attempt count: 0 with *found
// (0 when none); -7 when the cursor cannot be closed; else the read's code.
int entry_in_force(const ZynCalJobStartEntry &e, int32_t *found) {
  *found = 0;
  std::vector<int32_t> cns;
  int32_t cn = 0;
  char job[256] = "", uidc[22] = "", comm[52] = "";
  auto out = [&] { return zyn::sql::out(cn, job, uidc, comm); };
  int rc = zyn::sql::exec({"DECLARE js CURSOR FOR SELECT cn, batchjob, uidcreator, commentjs FROM js WHERE vdsn == ? "
                           "AND sidsender == ? AND sidrcv == ? AND cntsendatt == ? "},
                          zyn::sql::in(e.vdsn, e.sidsender, e.sidrcv, e.cntsendatt), out());
  while (rc == 0) {
    cns.push_back(cn);
    rc = zyn::sql::exec({"FETCH js"}, out());
  }
  if (zyn::sql::exec({"CLOSE js"}) != 0) return ZYNCAL_DBERROR;
  if (rc != RPDSQL_NO_ROW) return calsnd(rc, "js");
  for (const int32_t c : cns) {
    KTelem kt{};
    if (getKTelemByCn(c, &kt) == 0 && std::strcmp(kt.STATUS, "pn") == 0) {
      *found = c;
      return 0;
    }
  }
  return 0;
}

void log_done(const char *what, int32_t cn) {
  char text[64];
  std::snprintf(text, sizeof text, "JS /%s CMDID=%d", what, cn);
  (void)rpxlog_client("UTILS", "CMD_EXECUTED", 1, text);  // the change is made; the log is a report of it
}

void report(const char *function, int rc) {
  std::fprintf(stderr, "E: THIS_FCT - %s() failed with rc=%ld\n", function, static_cast<long>(rc));
}

int rebuild() {
  try {
    return rebuild_list();
  } catch (const std::bad_alloc &) {
    (void)zyn::sql::exec({"CLOSE jsc"});  // either cursor may be open
    (void)zyn::sql::exec({"CLOSE ktc"});
    (void)zyncalSetNormalCursor();
    link_list();
    LPDIAG(kWord, "j", 1, "zynGetAllJSEntries: Malloc of Listentry Failed.");
    return ZYNCAL_ERROR_MALLOC_INFOELEMENT;
  }
}

// Rebuilds after a change; the change is made whatever the rebuild gives.
void rebuild_after_change() {
  if (const int rc = rebuild(); rc != 0) LPDIAG(kWord, "j", 1, "zynJobStartEntry: list rebuild returns %d", rc);
}

int change(int mode, ZynCalJobStartEntry *entry) {
  char now[RPXDT_DATELEN] = "";
  int rc = rpxdt(DT_NOW, now);
  if (rc != 0) {
    report("rpxdt", rc);
    return rc;
  }
  char *user_p = nullptr;
  (void)lp_nt_user(&user_p);  // always 0
  const std::string user = user_p != nullptr ? user_p : "NT-USER";
  if (cal_privileged("zynJobStartEntry") == 0) return ZYNCAL_NOT_PRIVILEGED;

  if (cal_upper_field(entry->vdsn, sizeof entry->vdsn) != 0) return ZYNCAL_PARAMETER_CHECK;
  if (cal_upper_field(entry->sidrcv, sizeof entry->sidrcv) != 0) return ZYNCAL_PARAMETER_CHECK;
  if (mode != 2 && (rc = cal_station_matches(entry->sidrcv)) != 0) return rc;
  if (cal_upper_field(entry->sidsender, sizeof entry->sidsender) != 0) return ZYNCAL_PARAMETER_CHECK;
  // An entry of an older caller, whose record has no sending station, comes
  // with an empty one: it names no station to check and matches any sender.
  if (mode != 2 && entry->sidsender[0] != '\0' && (rc = cal_station_matches(entry->sidsender)) != 0) return rc;

  int32_t old = 0;
  rc = entry_in_force(*entry, &old);
  if (rc != 0) return rc;
  if ((mode == 1 || mode == 2) && old == 0) return ZYNCAL_JS_NOT_FOUND;
  if (mode == 3 && old != 0) return ZYNCAL_DUPLICATE_JS;

  if (mode == 2) {
    rc = cal_mark_deleted(old, user.c_str(), now);
    if (rc != 0) return rc;
    if (ri_set_flush_bit(JS_FLUSH_BIT, nullptr) != 0)
      LPDIAG(kWord, "j", 1, "zynJobStartEntry: monitors not told of the deletion of %d", old);
    log_done("DELETE", old);
    rebuild_after_change();
    return 0;
  }

  std::string job, comment;
  if (!field(entry->batchjob, &job)) return ZYNCAL_PARAMETER_CHECK;
  if (job.empty() || job[0] == ' ') return ZYNCAL_PARAMETER_CHECK;
  if (cal_is_file(job.c_str()) == 0) return ZYNCAL_INVALID_JOB;
  if (cal_has_full_name(job.c_str()) == 0) return ZYNCAL_INTERNAL_ERROR;
  if (!field(entry->commentjs, &comment)) return ZYNCAL_PARAMETER_CHECK;
  if (!comment.empty() && comment[0] == ' ') comment.clear();

  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  // The entry, its command and the monitors' flush bits before the counter,
  // in the tables' lock order (core/tables/lockorder.h).
  zyn::tabfw::take_early({"JS", "KT", "RI"});
  g_last_cn = 0;
  int32_t cn = 0;
  if (cal_next_cn(&cn) != 0) return ZYNCAL_INTERNAL_ERROR;
  g_last_cn = cn;

  JSelem js{};
  js.CN = cn;
  put(js.VDSN, entry->vdsn);
  std::strcpy(js.UIDSENDER, "*");
  put(js.SIDSENDER, entry->sidsender);
  put(js.SIDRCV, entry->sidrcv);
  js.CNTSENDATT = entry->cntsendatt;
  put(js.BATCHJOB, job.c_str());
  put(js.UIDCREATOR, user.c_str());
  put(js.COMMENTJS, comment.c_str());
  rc = insJSelem(&js);
  if (rc != 0) {
    report("insJSelem", rc);
    return rc;  // rolled back
  }
  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.CMDTYPE, "JS");
  kt.PRIORITY = 1;
  put(kt.DTCREATED, now);
  std::strcpy(kt.STATUS, "pn");
  rc = insKTelem(&kt);
  if (rc != 0) {
    report("insKTelem", rc);
    return rc;  // no JS row stays without its command
  }
  if (g_fault) {
    rc = g_fault();
    if (rc != 0) return rc;
  }
  if (mode == 1) {
    rc = cal_mark_deleted(old, user.c_str(), now);
    if (rc != 0) {
      LPDIAG(kWord, "j", 1, "zynJobStartEntry: entry %d cannot be marked deleted, %d not stored", old, cn);
      return rc;  // neither new row stays
    }
  }
  rc = tx.commit();
  if (rc != 0) {
    LPDIAG(kWord, "j", 1, "zynJobStartEntry: commit returns %d", rc);
    return rc;
  }
  log_done("CREATE", cn);
  if (mode == 1) log_done("DELETE", old);
  rebuild_after_change();
  return 0;
}

}  // namespace

namespace zyn::cal {

void set_job_start_fault(JobStartFault fault) { g_fault = std::move(fault); }

}  // namespace zyn::cal

extern "C" {

int zynGetAllJSEntries(void) { return rebuild(); }

int zynGetNextJS(int32_t cn, int32_t *next) {
  if (next == nullptr) return ZYNCAL_PARAMETER_CHECK;
  if (cn == 0 || !g_have_list) {
    const int rc = rebuild();
    if (rc != 0) return rc;
  }
  if (!g_have_list) return ZYNCAL_INTERNAL_ERROR;
  for (const JobStartNode &n : g_list) {
    if (n.cn > cn && n.in_force != 0) {
      *next = n.cn;
      return 0;
    }
  }
  return ZYNCAL_END_FETCH;
}

int zynGetJS(int32_t cn, ZynCalJobStartEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  if (!g_have_list) {
    const int rc = rebuild();
    if (rc != 0) return rc;
  }
  if (!g_have_list) return ZYNCAL_INTERNAL_ERROR;
  for (const JobStartNode &n : g_list) {
    if (n.in_force == 0 || n.cn < cn) continue;
    if (n.cn != cn) break;
    *entry = n.entry;
    return 0;
  }
  return ZYNCAL_JS_NOT_FOUND;
}

int zynJobStartEntry(int mode, ZynCalJobStartEntry *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  try {
    return change(mode, entry);
  } catch (const std::bad_alloc &) {
    LPDIAG(kWord, "j", 1, "zynJobStartEntry: no memory");
    return ZYNCAL_INTERNAL_ERROR;
  }
}

int zynCreateJSCmd(int32_t *cmdid, ZynCalJobStartEntry *entry) {
  if (cmdid == nullptr || entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  g_last_cn = 0;
  const int rc = zynJobStartEntry(3, entry);
  *cmdid = rc == 0 ? g_last_cn : 0;
  return rc;
}

}  // extern "C"
