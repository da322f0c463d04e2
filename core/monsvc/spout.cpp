// Post-processing results: the monitor's side of the hand-over of job files
// with the post-processing service.
//
// A send job that needs compression or encryption, or a delivery that needs
// conversion, decompression or decryption, waits in "cn" while the service
// works on its job file; the service moves every finished job file into its
// output directory.  Each pass looks at the commands in "cn" (at most 1024
// of each kind, the last read first), takes the job file, reads the results
// of its sections and lets the command go on, queues it again after a
// retryable encryption error, or holds it with the file moved aside.
//
// Hand-over (invariants):
//   1. A job file belongs to the monitor once it has renamed it to its work
//      name (the job file's name, ".tmp" and the monitor's process id).
//   2. It is read only when a shared lock on it can be had at once: a writer
//      that holds a write lock while it writes is still at work, and the
//      file goes back under its name for the next pass.  Job files written
//      by the job-file module appear under their name only when complete.
//   3. A file under an error name no longer has a job file's name and is
//      never read again.
//   4. The success path checks twice, inside one transaction level, that
//      the command is still in "cn", and changes nothing otherwise.
// Uses: the monitor log, the job-file reader, the command field cache, the
// environment, date and parameter services, the log context, the utility
// library's file wrappers, the SQL bracket and the tables KT, SK, IZ, ET.
#include "core/monsvc/spout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/tables/fieldcache.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/monsvc/monlog.h"
#include "core/tables/et.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/sk.h"
#include "util/kox_fileio.h"
#include "util/kox_jobfile.h"

namespace {

constexpr const char *kWord = "ZYNMON";

enum class Kind { kSendJob, kDelivery };

struct Job {
  Kind kind;
  int32_t cn;
  std::string cn_text;
  std::string job;   // the job file's name
  std::string work;  // the name while the monitor holds it
};

template <size_t N>
void put(char (&field)[N], const std::string &text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

bool exists(const std::string &name) {
  KOX_STAT st;
  return kox_stat(name.c_str(), &st) == 0;
}

// The command numbers of the commands in "cn" of type, at most 1024.
std::vector<int32_t> waiting(const char *type) {
  std::vector<int32_t> out;
  KTelem head{};
  if (getKTcListbyCmd(type, &head) == 0)
    for (const KTelem *r = &head; r != nullptr && out.size() < RPMDB_SPOUT_MAX; r = r->next) out.push_back(r->CN);
  (void)freeKTlist(&head);
  return out;
}

// No writer holds a lock on the file: a shared lock can be had at once.
bool complete(const std::string &name) {
  const int fd = kox_open(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  const bool ok = kox_lock(fd, KOX_LK_NBRLCK, LONG_MAX) == 0;
  if (ok) (void)kox_unlock(fd, KOX_LK_UNLCK, LONG_MAX);
  (void)kox_close(fd);
  return ok;
}

// The work file back under the job file's name (nothing when it was moved
// to its error name or deleted).
void rename_back(const Job &j, const char *trace_fmt = nullptr) {
  if (!exists(j.work)) return;
  if (kox_rename(j.work.c_str(), j.job.c_str()) != 0 && trace_fmt != nullptr)
    LPDIAG(kWord, "m", 1, trace_fmt, j.work.c_str(), j.job.c_str(), errno);
}

// The command is done with for this pass: out of the cache, the file back.
void finish(const Job &j) {
  (void)rpdcch(DBCDEL, j.cn_text.c_str(), "", nullptr, 0);
  rename_back(j);
}

// The temporary file name of the send job or delivery becomes empty.
void clear_dsntemp(const Job &j) {
  int rc = 0;
  if (j.kind == Kind::kSendJob) {
    SKelem sk{};
    sk.CN = j.cn;
    rc = updSKDsntemp(&sk);
  } else {
    IZelem iz{};
    iz.CN = j.cn;
    rc = updIZDsntemp(&iz);
  }
  if (rc != 0) LPDIAG(kWord, "m", 1, "rpmdb_spout: DSNTEMP of %d not cleared (%d)", j.cn, rc);
}

int set_status(int32_t cn, const char *status) {
  KTelem kt{};
  kt.CN = cn;
  put(kt.STATUS, status);
  return updKTStatus(&kt);
}

// Holds the command after an error of the service.
void hold(const Job &j, int32_t code) {
  (void)rpmlog("ERR_DUR_ZYNSP", 1, code, 0);
  clear_dsntemp(j);
  if (const int rc = set_status(j.cn, "hn"); rc != 0)
    LPDIAG(kWord, "m", 1, "rpmdb_spout: hold of %d returns %d", j.cn, rc);
  (void)spout_rename_err(j.work.c_str());
  finish(j);
}

// An encryption error: queued again after CRYPERRDELAY seconds when the
// service says a retry may help, else held.
void crypt_error(const Job &j, const JobInfo &info) {
  (void)rpmlog("ERR_DUR_ZYNSP", 1, info.crypt.result, 0);
  clear_dsntemp(j);
  if (info.crypt.autoRetry != 0) {
    alignas(8) char buf[256] = {};
    int32_t delay = 0;
    if (rpdprm("get", "CRYPERRDELAY", buf) == 0) std::memcpy(&delay, buf, sizeof delay);
    char interval[RPXDT_INTLEN] = "";
    char when[RPXDT_DATELEN] = "";
    int rc = rpxdt(DT_NOW, when);
    if (rc == 0) rc = rpxdt_seconds_to_interval(interval, delay > 0 ? delay : 0);
    if (rc == 0) rc = rpxdt(DT_ADD, when, interval);
    KTelem kt{};
    kt.CN = j.cn;
    put(kt.STATUS, "qn");
    put(kt.DTSCHEDULE, when);
    if (rc == 0) rc = updKTStatusSch(&kt);
    if (rc == 0) {
      (void)rpmlog("REQUEUE_JOB", 2, j.cn, when, 0);
      const char *what = j.kind == Kind::kSendJob ? "requeue SK" : "requeue IZ";
      if (kox_unlink(j.work.c_str()) == 0)
        (void)rpmlog("DSN_DELETED", 3, j.work.c_str(), what, j.cn_text.c_str(), 0);
      else
        (void)rpmlog("DSN_DEL_FAILED", 3, j.work.c_str(), what, j.cn_text.c_str(), 0);
      finish(j);
      return;
    }
    // A requeue that cannot be written must not leave the command in "cn".
    LPDIAG(kWord, "m", 1, "rpmdb_spout: requeue of %d returns %d", j.cn, rc);
  }
  if (const int rc = set_status(j.cn, "hn"); rc != 0)
    LPDIAG(kWord, "m", 1, "rpmdb_spout: hold of %d returns %d", j.cn, rc);
  (void)spout_rename_err(j.work.c_str());
  finish(j);
}

// The command is still in "cn" (inside the caller's transaction level).
bool still_waiting(int32_t cn) {
  KTelem kt{};
  return getKTelemByCn(cn, &kt) == 0 && std::strcmp(kt.STATUS, "cn") == 0;
}

// The success path: the command goes on (send job "fn" by way of "qn",
// delivery "qn").
void go_on(const Job &j) {
  const bool sk = j.kind == Kind::kSendJob;
  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  auto leave = [&] {
    rename_back(j);
    (void)tx.commit();  // what was written stays: the field cache holds it
  };
  if (!still_waiting(j.cn)) return leave();
  char now[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, now) != 0 || rpdcch(DBCUPDT, j.cn_text.c_str(), "DTSCHEDULE", now, RPXDT_DATELEN) != 0) {
    LPDIAG(kWord, "m", 1, sk ? "DTSCHED rpmdb 2" : "DTSCHED rpmdb 1");
    return leave();
  }
  if (!still_waiting(j.cn)) return leave();
  if (set_status(j.cn, "qn") != 0) return leave();
  if (sk && set_status(j.cn, "fn") != 0) return leave();
  rename_back(j, sk ? "rename1 >%s< to >%s< failed with %d!" : "rename2 >%s< to >%s< failed with %d!");
  const int rc = tx.commit();
  if (rc != 0) LPDIAG(kWord, "m", 1, "rpmdb_spout: commit of %d returns %d", j.cn, rc);
  (void)rpmlog("FROM_ZYNSP", 1, j.cn, 0);
  (void)rpdcch(DBCDEL, j.cn_text.c_str(), "", nullptr, 0);
}

// Takes the job file: false (trace) when the service has not finished it.
bool take(const Job &j) {
  if (kox_rename(j.job.c_str(), j.work.c_str()) != 0) {
    LPDIAG(kWord, "m", 5, "rpmdb_spout: %s not there yet (%d)", j.job.c_str(), errno);
    return false;
  }
  if (!complete(j.work)) {
    LPDIAG(kWord, "m", 5, "rpmdb_spout: %s is still being written", j.job.c_str());
    rename_back(j);
    return false;
  }
  return true;
}

// One command: read its job file and act on the results.
void handle(const Job &j, int16_t flagcomp, int16_t flagcryp) {
  if (!take(j)) return;
  JobInfo info{};
  const int rc = readJobFile(j.work.c_str(), &info);
  if (rc != 0) {
    if (rc / 1000 * 1000 == KOX_CNF_ERR_OPEN) return rename_back(j);
    return hold(j, rc);
  }
  if (info.conversion.result != 0) return hold(j, info.conversion.result);
  const bool sk = j.kind == Kind::kSendJob;
  // A send job waits for a section it asked for; a delivery judges what is there.
  if (sk ? flagcomp != 0 : info.compression.toDo != 0) {
    if (info.compression.toDo == 0) return rename_back(j);
    if (info.compression.result != 0) return hold(j, info.compression.result);
  }
  if (sk ? flagcryp != 0 : info.crypt.toDo != 0) {
    if (info.crypt.toDo == 0) return rename_back(j);
    if (info.crypt.result != 0) return crypt_error(j, info);
  }
  go_on(j);
}

std::string work_name(const std::string &job) { return job + ".tmp" + std::to_string(static_cast<long>(getpid())); }

void send_jobs() {
  LPDIAG(kWord, "m", 5, "look for zynsp output 1");
  const std::vector<int32_t> cns = waiting("SK");
  for (auto it = cns.rbegin(); it != cns.rend(); ++it) {
    Job j{Kind::kSendJob, *it, std::to_string(*it), "", ""};
    ETelem et{};
    if (getETelemByCnsk(j.cn, &et) == 0) {
      (void)rpxkontext_set_typ("S");
      (void)rpxkontext_set_id(et.CNSE);
    }
    int16_t flagcomp = 0;
    int16_t flagcryp = 0;
    if (rpdcch(DBCGET, j.cn_text.c_str(), "FLAGCOMP", &flagcomp, sizeof flagcomp) != 0 ||
        rpdcch(DBCGET, j.cn_text.c_str(), "FLAGCRYP", &flagcryp, sizeof flagcryp) != 0)
      continue;
    char name[LPENV_VALUE_SIZE] = "";
    const int rc = lpenv(LPENV_GETENV, "DSN_CNV_JOB_OUT", name, static_cast<unsigned int>(j.cn));
    if (rc != 0) {
      LPDIAG(kWord, "m", 1, "lpenv DSN_CNV_JOB returns %ld", static_cast<long>(rc));
      continue;
    }
    j.job = name;
    j.work = work_name(j.job);
    handle(j, flagcomp, flagcryp);
  }
}

void deliveries(const std::string &outdir) {
  LPDIAG(kWord, "m", 5, "look for zynsp output 2");
  const std::vector<int32_t> cns = waiting("IZ");
  for (auto it = cns.rbegin(); it != cns.rend(); ++it) {
    Job j{Kind::kDelivery, *it, std::to_string(*it), "", ""};
    IZelem iz{};
    if (getIZelemByCn(j.cn, &iz) == 0) {
      (void)rpxkontext_set_typ("R");
      (void)rpxkontext_set_id(iz.CNIE);
    }
    char name[32];
    std::snprintf(name, sizeof name, "%.10ld.job", static_cast<long>(j.cn));
    j.job = outdir.empty() || outdir.back() == '/' ? outdir + name : outdir + "/" + name;
    j.work = work_name(j.job);
    handle(j, 0, 0);
  }
}

}  // namespace

extern "C" {

int rpmdb_spout(void) {
  char outdir[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "SPOUTDIR", outdir) != 0) outdir[0] = '\0';
  send_jobs();
  if (outdir[0] == '\0') {
    LPDIAG(kWord, "m", 1, "rpmdb_spout: SPOUTDIR is not set");
    return 0;
  }
  deliveries(outdir);
  return 0;
}

int spout_rename_err(const char *name) {
  if (name == nullptr) return -1;
  const std::string n = name;
  const std::string base = n.size() > 4 ? n.substr(0, n.size() - 4) : n;
  std::string target = base + ".err";
  for (long i = 2; exists(target); ++i) target = base + ".err" + std::to_string(i);
  return kox_rename(name, target.c_str()) == 0 ? 0 : -1;
}

}  // extern "C"
