// The batch job of a delivery.
//
// The template named by the receive entry is copied to a job file with its
// ?NAME? variables turned into references to environment values, and run
// as "/bin/sh <job file>" in a session of its own (rpxsub).  The values of
// the delivery (file names, stations, users, counts) come from partners
// and users, so they only ever travel in the job's environment.  A job
// whose template may not be read by the local user, or that cannot be
// started, makes the caller try the whole delivery again later.
#include "server/mon/monbatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/jobsubmit.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/lpht.h"
#include "core/base/userexit2.h"
#include "core/monsvc/monlog.h"
#include "core/tables/errrec.h"
#include "core/tables/fieldcache.h"
#include "core/tables/iz.h"
#include "core/tables/rpodat.h"
#include "server/mon/monrcvutil.h"

namespace {

constexpr const char *kWord = "rpm";

// The job parameter table, destroyed with the scope.
struct Table {
  LPHT *t = nullptr;
  ~Table() {
    if (t != nullptr) (void)lphtdt(t);
  }
  int add(const char *name, const std::string &value) {
    return lphtce(t, name, value.c_str(), static_cast<long>(value.size() + 1));
  }
};

std::string field_text(const char *cn, const char *field) {
  char buf[256] = "";
  if (rpdcch(DBCGET, cn, field, buf, sizeof buf) != 0) return "";
  return std::string(buf, strnlen(buf, sizeof buf));
}

template <class T>
std::string field_number(const char *cn, const char *field) {
  T v = 0;
  if (rpdcch(DBCGET, cn, field, &v, sizeof v) != 0) return "0";
  return std::to_string(v);
}

std::string odette_id(const std::string &sid) {
  char oid[26] = "";
  if (sid.empty() || rpodat(RPODAT_GET, sid.c_str(), oid, nullptr, nullptr) != 0) return "";
  return std::string(oid, strnlen(oid, sizeof oid));
}

// The job file's name: DSN_JOB_TEMP filled with 0 and the delivery number,
// made unique and created empty; "" when it cannot be created.
std::string job_file(const IZ_JOB &job, int *rc_out) {
  char pattern[LPENV_VALUE_SIZE] = "";
  *rc_out = lpenv(LPENV_GETENV, "DSN_JOB_TEMP", pattern);
  if (*rc_out != 0) return "";
  long cn = 0;
  (void)std::sscanf(job.cn_iz, "%ld", &cn);
  char name[LPENV_VALUE_SIZE + 32] = "";
  std::snprintf(name, sizeof name, pattern, 0UL, static_cast<unsigned long>(cn));
  std::string file = name;
  char *fresh = nullptr;
  if (lpdsn(DSN_NEW_NAME, file.c_str(), &fresh) == 0 && fresh != nullptr) {
    file = fresh;
    const int rc = lpdsn(DSN_ALLOC, file.c_str(), "U", 0, static_cast<int64_t>(0));
    if (rc != 0) {
      LPDIAG(kWord, "m", 1, "DSN_ALLOC %s failed with %d", file.c_str(), rc);
      *rc_out = rc;
      return "";
    }
  }
  if (file.size() < 3 || file.compare(file.size() - 3, 3, "bat") != 0) file += ".bat";
  *rc_out = 0;
  return file;
}

}  // namespace

extern "C" int iz_batch(const IZ_JOB *job, int *reschedule) {
  *reschedule = 0;
  const std::string re_text = std::to_string(job->cn_re);
  int32_t allowed = 0;
  int rc = zynsec(&allowed, job->uid, job->batchjob, "r");
  if (rc != 0) {
    (void)rpmlog("ACC_FAILED", 3, "IZ", job->cn_iz, rc, 0);
    allowed = 0;
  }
  if (allowed == 0) {
    (void)rpmlog("NO_DS_AUTH", 3, job->uid, job->batchjob, "r", 0);
    *reschedule = 1;
    return 99;
  }
  const std::string file = job_file(*job, &rc);
  if (file.empty()) {
    (void)rperrSetCommandError(job->cn_ie, 27100000, -1);  // the record explains the failure
    return 99;
  }
  Table table;
  if ((rc = lphtct(12, &table.t)) != 0) {
    *reschedule = 1;
    return 99;
  }
  const char *cn = job->cn_iz;
  const std::string sid = field_text(cn, "SIDSENDER");
  const struct {
    const char *name;
    std::string value;
  } values[] = {
      {"DSN", job->target},
      {"VDSN", job->vdsn},
      {"DTAVAIL", field_text(cn, "DTAVAIL")},
      {"DTRCV", job->dt_rcv},
      {"LUID", job->uid},
      {"UID", field_text(cn, "UIDSENDER")},
      {"SID", sid},
      {"FORMAT", field_text(cn, "RECFM")},
      {"MAXRECL", field_number<int32_t>(cn, "MAXRECL")},
      {"BYTES", field_number<int64_t>(cn, "CNTBYTE")},
      {"RECORDS", field_number<int32_t>(cn, "CNTRECORD")},
      {"DSNTEMP", job->dsn_temp},
      {"CNQS", std::to_string(job->cn_qs)},
      {"CNIE", std::to_string(job->cn_ie)},
      {"CNIZ", cn},
      {"SIDDEST", job->siddest},
      {"SFIDORIG", odette_id(sid)},
      {"SFIDDEST", odette_id(job->siddest)},
  };
  for (const auto &v : values)
    if ((rc = table.add(v.name, v.value)) != 0) {
      *reschedule = 1;
      return 99;
    }
  LPDIAG(kWord, "m", 2, "iz_ds(): execute '%s'...", file.c_str());
  char jobid[RPXSUB_JOBID_SIZE] = "";
  rc = rpxsub(jobid, job->batchjob, file.c_str(), table.t);
  if (rc == 0) {
    (void)rpmlog("RE_JOB", 3, re_text.c_str(), cn, file.c_str(), 0);
    IZelem iz{};
    (void)std::sscanf(cn, "%d", &iz.CN);
    zyn::mon::put(iz.BATCHJOBID, jobid);
    (void)updIZBatchjobid(&iz);  // the job runs; its id is for display
    (void)rpdcch(DBCSET, cn, "BATCHJOBID", jobid, 21);
    return 0;
  }
  if (rc == RPXSUB_ERR_BUILD + LPCOSU_ERR_TEMPLATE)
    (void)rpmlog("RE_JOBERR_OINFL", 3, re_text.c_str(), cn, job->batchjob, 0);
  else
    (void)rpmlog("RE_JOBERR", 3, re_text.c_str(), cn, file.c_str(), 0);
  LPDIAG(kWord, "m", 1, "iz_ds rpxsub failed for %s rc %d errno %d", file.c_str(), rc, errno);
  (void)rpmlog("FUNCTION_FAILED", 3, "iz_ds", "rpxsub", rc, 0);
  *reschedule = 1;
  return 99;
}
