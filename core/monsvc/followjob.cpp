// Follow-up jobs after a send.
//
// A job-start entry (JS) names a job template and four patterns; when a
// send job ends (or fails, or the send of an end-to-end response fails),
// rpmjobs collects the facts of the transfer, takes the first active entry
// whose patterns match and whose attempt rule holds, checks that the
// template may be read, and has the job submission write the job file from
// the template and start it.  The entries come ordered by CNTSENDATT
// descending, so among failure entries the one with the largest interval
// that divides the attempt count wins.
//
// The transfer's values (file names, labels, station ids) come from outside
// and may hold any character.  They are handed to the job submission as
// variables, which places every one of them into the job's environment
// (ZYNJOB_<name>) and refers to it from the script, so that the shell never
// reads a value as script text.
//
// Uses: the table modules SK, QS, SE, VD, ET, JS, KT; the wildcard match;
// the user name and the security exit; the data-set names (DSN_JOB_SEND,
// free names, allocation, temporary names); the date service; the hash
// tables; the job submission; the event log and the log context.
#include "core/base/dbcodes.h"
#include "core/db/exec.h"
#include "core/monsvc/followjob.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/eventlog.h"
#include "core/base/hexdump.h"
#include "core/base/jobsubmit.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/lpht.h"
#include "core/base/lpstr.h"
#include "core/base/msgcat.h"
#include "core/base/rpxdt.h"
#include "core/base/userexit2.h"
#include "core/tables/et.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/tabfw.h"
#include "core/tables/vd.h"

namespace {

constexpr const char *kWord = "rpmjobs";
constexpr const char *kJobName = "j%03lu%07lu.bat";  // the name part of DSN_JOB_SEND

struct Cache {
  JSelem head{};
  bool loaded = false;
  bool empty = false;
};

Cache g;

using zyn::tabfw::not_found;

int failed(const char *call, int rc) {
  (void)rpxlog("MONITOR", "FUNCTION_FAILED", 3, "rpmjobs", call, rc, 0);
  return RPMJOBS_FAIL;
}

// The facts of one transfer.
struct Facts {
  bool send_job = true;
  int32_t attempts = 0;
  int32_t cnse = 0;
  std::string vdsn, uid, originator, receiver, dsn, format, label, secn, records, bytes, dtavail;
};

int send_job_facts(const SKelem &sk, Facts *f) {
  f->attempts = sk.CNTSENDATT;
  f->cnse = sk.CNSE;
  f->vdsn = sk.VDSN;
  f->receiver = sk.SIDDEST;
  f->records = std::to_string(sk.CNTRECORD);
  char bytes[32];
  std::snprintf(bytes, sizeof bytes, "%" PRId64, sk.CNTBYTE);
  f->bytes = bytes;
  f->dtavail = sk.DTAVAIL;
  f->secn = std::to_string(sk.CNSE);

  SEelem se{};
  int rc = getSEelemByCn(sk.CNSE, &se);
  if (rc != 0) return failed("sql..: SE", rc);
  f->uid = se.UIDSENDER;
  f->originator = se.SIDSENDER;
  f->label = se.SEUSRLABEL;

  VDelem vd{};
  rc = getVDelemByCn(sk.CNSE, &vd);
  if (not_found(rc)) {
    // A forwarded file: its description belongs to the incoming file.
    ETelem et{};
    rc = getETelemByCnse(sk.CNSE, &et);
    if (rc != 0) return failed("sql..: etc", rc);
    vd = VDelem{};
    rc = getVDelemByCn(et.CNIE, &vd);
  }
  if (rc != 0) return failed("sql..: etc", rc);
  f->dsn = vd.DSNLOCAL;
  f->format = vd.RECFM;
  return 0;
}

void response_facts(const QSelem &qs, Facts *f) {
  f->send_job = false;
  f->attempts = qs.CNTRETRY;
  f->vdsn = "QS" + std::string(qs.VDSN).substr(0, 25);
  f->uid = RPMJOBS_QS_UID;
  f->originator = qs.SIDORIG;
  f->receiver = qs.SIDDEST;
  f->dsn = "QS(" + std::string(qs.SIDORIG) + " - " + qs.SIDDEST + ")";
  f->records = "0";
  f->bytes = "0";
  f->dtavail = qs.DTAVAIL;
  // An end-to-end response has no record format, label or send entry.
}

bool matches(const JSelem &js, const Facts &f) {
  return lp_wildcard_match(f.vdsn.c_str(), js.VDSN) != 0 && lp_wildcard_match(f.uid.c_str(), js.UIDSENDER) != 0 &&
         (js.SIDSENDER[0] == '\0' || lp_wildcard_match(f.originator.c_str(), js.SIDSENDER) != 0) &&
         lp_wildcard_match(f.receiver.c_str(), js.SIDRCV) != 0;
}

bool taken(const JSelem &js, const Facts &f, int16_t success, int16_t force) {
  KTelem kt{};
  if (getKTelemByCn(js.CN, &kt) != 0 || std::strcmp(kt.STATUS, "pn") != 0) return false;
  if (success == 1) return js.CNTSENDATT == 0;
  return js.CNTSENDATT != 0 && (force != 0 || f.attempts % js.CNTSENDATT == 0);
}

// The job file's name: DSN_JOB_SEND with attempts and command number, its
// first free variant (created), ".bat" at the end.  0 or 99.
int job_file(int32_t attempts, int32_t cn, std::string *out) {
  char pattern[LPENV_VALUE_SIZE] = "";
  const int rc = lpenv(LPENV_GETENV, "DSN_JOB_SEND", pattern);
  if (rc != 0) return failed("lpenv(GETENV, \"DSN_JOB_SEND\", dsn_temp1)", rc);
  // The directory part comes with every '%' doubled.
  std::string path = pattern;
  const size_t slash = path.rfind('/');
  std::string dir;
  for (size_t i = 0; slash != std::string::npos && i < slash; ++i) {
    dir += path[i];
    if (path[i] == '%' && i + 1 < slash && path[i + 1] == '%') ++i;
  }
  char name[64];
  std::snprintf(name, sizeof name, kJobName, static_cast<unsigned long>(attempts), static_cast<unsigned long>(cn));
  path = dir.empty() ? std::string(name) : dir + "/" + name;

  char *free_name = nullptr;
  if (lpdsn(DSN_NEW_NAME, path.c_str(), &free_name) == 0 && free_name != nullptr) {
    path = free_name;
    const int arc = lpdsn(DSN_ALLOC, path.c_str(), "U", 0, static_cast<int64_t>(0));
    if (arc != 0) {
      LPDIAG(kWord, "j", 1, "DSN_ALLOC %s failed with %d", path.c_str(), arc);
      return RPMJOBS_FAIL;
    }
  }
  if (path.size() < 3 || path.compare(path.size() - 3, 3, "bat") != 0) path += ".bat";
  *out = path;
  return 0;
}

struct Variables {
  LPHT *table = nullptr;
  ~Variables() {
    if (table != nullptr) (void)lphtdt(table);
  }
};

int put_var(LPHT *table, const char *name, const std::string &value) {
  const int rc = lphtce(table, name, value.c_str(), static_cast<long>(value.size() + 1));
  if (rc == 0) return 0;
  const std::string call = std::string("lphtce(p_htb_jcl, QUOTE(") + name + "), ...)";
  return failed(call.c_str(), rc);
}

}  // namespace

extern "C" {

int rpmjobs(int32_t cn, int16_t success, int16_t force) {
  Facts f;
  SKelem sk{};
  int rc = getSKelemByCn(cn, &sk);
  if (rc == 0) {
    const int frc = send_job_facts(sk, &f);
    if (frc != 0) return frc;
  } else if (not_found(rc)) {
    QSelem qs{};
    rc = getQSelemByCn(cn, &qs);
    if (rc != 0) return failed("sql..: QSC", rc);
    response_facts(qs, &f);
  } else {
    return failed("sql..: SKC", rc);
  }

  if (!g.loaded) {
    LPDIAG(kWord, "j", 2, "rpmjobs get js list");
    g.head = JSelem{};
    rc = getJSelemList(&g.head);
    g.loaded = true;
    if (not_found(rc)) {
      LPDIAG(kWord, "j", 2, "rpmjobs: There is not js entry in DB.");
      g.empty = true;
      return RPMJOBS_NONE;
    }
    if (rc != 0) {
      g.empty = true;
      return failed("getJSelemList", rc);
    }
  }
  if (g.empty) return RPMJOBS_NONE;

  JSelem *entry = nullptr;
  for (JSelem *js = &g.head; js != nullptr; js = js->next) {
    if (matches(*js, f) && taken(*js, f, success, force)) {
      entry = js;
      break;
    }
  }
  if (entry == nullptr) return RPMJOBS_NONE;

  char *user = nullptr;
  rc = lp_nt_user(&user);
  if (rc != 0 || user == nullptr) return failed("lpguid", rc);

  const std::string cn_text = std::to_string(cn);
  int32_t allowed = 0;
  rc = zynsec(&allowed, user, entry->BATCHJOB, "r");
  if (rc != 0) {
    (void)rpxlog("MONITOR", "ACC_FAILED", 3, "IZ", cn_text.c_str(), rc, 0);
    allowed = 0;
  }
  if (allowed == 1) {
    std::string job;
    rc = job_file(f.attempts, cn, &job);
    if (rc != 0) return rc;

    char now[RPXDT_DATELEN] = "";
    rc = rpxdt(DT_NOW, now);
    if (rc != 0) return failed("rpxdt(DT_NOW, dt_now)", rc);

    std::string dsn = f.dsn;
    if (dsn.compare(0, std::strlen(DSN_TMP_PREFIX), DSN_TMP_PREFIX) == 0) {
      char absolute[LPENV_VALUE_SIZE] = "";
      rc = R2ATmpFname(dsn.c_str(), absolute);
      if (rc != 0) return failed("R2ATmpFname(dsn, dsn_temp1)", rc);
      dsn = absolute;
    }

    Variables vars;
    rc = lphtct(7, &vars.table);
    if (rc != 0) return failed("lphtct(7, &p_htb_jcl)", rc);
    const std::pair<const char *, std::string> values[] = {
        {"DSN", dsn},
        {"RECORDS", f.records},
        {"BYTES", f.bytes},
        {"FORMAT", f.format},
        {"VDSN", f.vdsn},
        {"DTAVAIL", f.dtavail},
        {"DTRCV", now},
        {"UID", f.uid},
        {"LABEL", f.label},
        {"SECN", f.secn},
        {"SKCN", cn_text},
        {"SID", f.receiver},
        {"DSNTEMP", job},
        {"SIDORIG", f.originator},
        {"SENDATT", std::to_string(f.attempts)},
    };
    for (const auto &[name, value] : values) {
      rc = put_var(vars.table, name, value);
      if (rc != 0) return rc;
    }

    char jobid[RPXSUB_JOBID_SIZE] = "";
    const int src = rpxsub(jobid, entry->BATCHJOB, job.c_str(), vars.table);
    LPDIAG(kWord, "j", 2, "rpmjobs: JS %d for %d: job %s, rc %d, id %s", entry->CN, cn, job.c_str(), src, jobid);
    if (f.send_job) {
      (void)rpxkontext_set_typ("S");
      (void)rpxkontext_set_id(f.cnse);
    }
    (void)rpxlog("MONITOR", src == 0 ? "JS_JOB" : "JS_JOBERR", 3, entry->CN, cn, job.c_str(), 0);
    if (f.send_job) {
      (void)rpxkontext_reset_typ();
      (void)rpxkontext_set_id(0);
    }
  } else {
    (void)rpxlog("MONITOR", "NO_DS_AUTH", 3, user, entry->BATCHJOB, "r", 0);
  }

  char now[RPXDT_DATELEN] = "";
  rc = rpxdt(DT_NOW, now);
  if (rc != 0) return failed("rpxdt(DT_NOW, dt_now)", rc);
  std::memcpy(entry->DTLASTUSED, now, sizeof entry->DTLASTUSED);
  rc = updJSDtlastused(entry);
  if (rc != 0) return failed("updJSDtlastused", rc);
  return RPMJOBS_MATCHED;
}

void rpmjobs_reset_js_cache(void) {
  if (g.loaded && !g.empty) {
    JSelem *js = g.head.next;
    while (js != nullptr) {
      JSelem *next = js->next;
      std::free(js);
      js = next;
    }
  }
  g.head = JSelem{};
  g.loaded = false;
  g.empty = false;
}

}  // extern "C"
