// The sender's job preparation: send_SK, send_QS, check_auth, O_connect and
// O_disconn.
//
// send_SK and send_QS read what the later steps need into the send job
// state and push the job's steps in reverse order of their run, because
// the stack is last in first out: for a data file over a session the run is
// check_auth, O_connect, O_start_ds, O_data_ds, O_close, status OK, exit OK.
// Without a session only O_connect runs; it counts the attempt and pushes
// the connection error that reschedules the command.
//
// Invariants:
//   1. A job without file data ("M") never pushes check_auth or the file
//      steps; a processed copy (SK DSNTEMP) is sent as format "U" and keeps
//      the file type and maximum record length of the previous job.
//   2. CNTSENDATT counts every attempt, CNTRETRY only those over a session.
#include "comm/session/rpsjob.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/oftp/rporeq.h"
#include "comm/session/rps.h"
#include "comm/session/rps_int.h"
#include "comm/session/rpscache.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/rpxdt.h"
#include "core/base/userexit2.h"
#include "core/tables/qsqe.h"
#include "core/tables/sk.h"

namespace {

using namespace zyn::rps;

RPS_SENDJOB g_job;

constexpr const char *kUserPrefix = "user: ";

// Pushes the steps in the order given (the last one runs first); 0 or the
// failure path's kInternal.
int push_all(const char *word, std::initializer_list<std::pair<const char *, const char *>> steps) {
  for (const auto &[name, params] : steps)
    if (push_or_fail(word, name, params) != 0) return kInternal;
  return 0;
}

// The format, file type and maximum record length of a data file, or "U"
// for a processed copy.  0 or kInternal.
int read_format(const char *dsntemp) {
  if (dsntemp[0] != '\0') {
    std::snprintf(g_job.Es_recf, sizeof g_job.Es_recf, "U");
  } else {
    char recfm[8] = "", vftyp[8] = "";
    int32_t maxrecl = 0;
    if (get_text(RPS_VD_RECFM, recfm, sizeof recfm) != 0) return get_failed("VD_RECFM", "Es_recf");
    if (get_text(RPS_VD_VFTYP, vftyp, sizeof vftyp) != 0) return get_failed("VD_VFTYP", "Es_vftyp");
    if (get_i32(RPS_VD_MAXRECL, &maxrecl) != 0) return get_failed("VD_MAXRECL", "&Ei_maxrecl");
    std::snprintf(g_job.Es_recf, sizeof g_job.Es_recf, "%s", recfm);
    std::snprintf(g_job.Es_vftyp, sizeof g_job.Es_vftyp, "%s", vftyp);
    g_job.Ei_maxrecl = maxrecl;
  }
  LPDIAG("rpsssk", "d", 7, "rpsssk (): recfm=%s,vftyp=%s,maxrecl=%d", g_job.Es_recf, g_job.Es_vftyp,
         static_cast<int>(g_job.Ei_maxrecl));
  return 0;
}

// Edsn_send and the temporary-file flag; a "<zyntmp>" name becomes absolute.
// 0 or kInternal.
int read_file_name(const char *dsntemp) {
  if (dsntemp[0] == '\0') {
    g_job.tmpfile = 0;
    if (get_text(RPS_VD_DSNLOCAL, g_job.Edsn_send, sizeof g_job.Edsn_send) != 0)
      return get_failed("VD_DSNLOCAL", "Edsn_send");
  } else {
    g_job.tmpfile = 1;
    std::snprintf(g_job.Edsn_send, sizeof g_job.Edsn_send, "%s", dsntemp);
  }
  if (IsRTmpFname(g_job.Edsn_send) != 0) {
    char absolute[RPS_DSN_SIZE] = "";
    if (const int rc = R2ATmpFname(g_job.Edsn_send, absolute); rc != 0) {
      LPDIAG("rpsssk", "o", 5, "rpsssk (): couldn't convert relative filename '%s' to absolute one.", g_job.Edsn_send);
      (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "rpsssk", "R2ATmpFname ()", static_cast<int32_t>(rc), 0);
      return exit_internal();
    }
    std::snprintf(g_job.Edsn_send, sizeof g_job.Edsn_send, "%s", absolute);
    LPDIAG("rpsssk", "o", 9, "rpsssk (): converted from relative to absolute filename is '%s'.", g_job.Edsn_send);
  }
  return 0;
}

}  // namespace

extern "C" {

RPS_SENDJOB *rpsSendJob(void) { return &g_job; }

int rpsssk(void) {
  char infotype[8] = "";
  if (get_text(RPS_SE_INFOTYPE, infotype, sizeof infotype) != 0) return get_failed("SE_INFOTYPE", "Es_infotype");
  std::snprintf(g_job.Es_infotype, sizeof g_job.Es_infotype, "%s", infotype);
  const bool data = std::strcmp(infotype, "D") == 0;
  char dsntemp[RPS_DSN_SIZE] = "";
  if (data) {
    if (get_text(RPS_SK_DSNTEMP, dsntemp, sizeof dsntemp) != 0) return get_failed("SK_DSNTEMP", "dsntemp");
    if (read_format(dsntemp) != 0) return kInternal;
  } else if (std::strcmp(infotype, "M") != 0) {
    return invalid_value("rpsssk", "Es_infotype", infotype);
  }
  if (rpsSessionEstablished() == 0) return push_or_fail("rpsssk", "O_connect", " ");
  if (push_all("rpsssk", {{"exit", "OK"}, {"status", "OK"}, {"O_close", " "}}) != 0) return kInternal;
  if (data && push_all("rpsssk", {{"O_data_ds", " "}, {"O_start_ds", " "}}) != 0) return kInternal;
  if (push_or_fail("rpsssk", "O_connect", " ") != 0) return kInternal;
  if (!data) return 0;
  if (read_file_name(dsntemp) != 0) return kInternal;
  return push_or_fail("rpsssk", "check_auth", " ");
}

int rpssqs(void) {
  std::snprintf(g_job.Es_infotype, sizeof g_job.Es_infotype, "Q");
  if (rpsSessionEstablished() != 0 &&
      push_all("rpssqs", {{"exit", "OK"}, {"O_disconn", " "}, {"status", "OK"}, {"O_EERP", " "}}) != 0)
    return kInternal;
  return push_or_fail("rpssqs", "O_connect", " ");
}

int rpssca(void) {
  char originator[RPS_ORIGINATOR_SIZE] = "";
  if (get_text(RPS_XX_ORIGINATOR, originator, sizeof originator) != 0)
    return get_failed("XX_ORIGINATOR", "s_originator");
  if (std::strncmp(originator, kUserPrefix, std::strlen(kUserPrefix)) != 0) return 0;
  const char *uid = originator + std::strlen(kUserPrefix);
  int32_t allowed = 0;
  if (const int rc = zynsec(&allowed, uid, g_job.Edsn_send, "r"); rc != 0) {
    allowed = 0;
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "rpssca", "zynsec", static_cast<int32_t>(rc), 0);
  }
  if (allowed != 0) return 0;
  if (push_or_fail("rpssca", "status", "NOT_AUTH") != 0) return kInternal;
  (void)rpxlog("SENDER", "NO_DSN_AUTH", 3, uid, g_job.Edsn_send, run().cn_text, 0);  // an event for the operators
  return 0;
}

int rpsoco(void) {
  const int32_t cn = rpsEcnSend();
  const bool sk = run().type[0] == 'S';
  const bool session = rpsSessionEstablished() != 0;
  char now[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, now) != 0) now[0] = '\0';
  const auto attempt = [&](auto &row) {
    std::snprintf(row.DTBEGSEND, sizeof row.DTBEGSEND, "%s", now);
    ++row.CNTSENDATT;
    if (session) ++row.CNTRETRY;
  };
  const int rc = sk ? change_row<SKelem>(cn, getSKelemByCn, updSKBegSend, attempt)
                    : change_row<QSelem>(cn, getQSelemByCn, updQSBegSend, attempt);
  if (rc != 0) LPDIAG("rpsoco", "m", 1, "rpsoco: send attempt of %ld not recorded (%d)", static_cast<long>(cn), rc);
  if (!session) return push_or_fail("rpsoco", "status", "CONNECT_ERROR");
  return 0;
}

int rpsodi(void) { return 0; }

}  // extern "C"
