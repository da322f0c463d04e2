// Severe-error report of the database engine and the "isaerr" check line.
//
// An internal failure of the engine (a failed ISAM call, an exhausted pool,
// an unknown node kind ...) first writes one trace line naming the failed
// check, then the report: two trace lines and five report lines naming the
// statement, the routine, the result and every error number the engine keeps
// (errno, the ISAM error number with its text, the B-tree error triple), the
// open database and the transaction flags.  Each report line is offered to
// the log gateway (rpwwrq); a line the gateway does not take goes to standard
// output, and a process without a connection writes the lines to standard
// error, so the report is not lost.
//
// Invariants: texts from outside (the statement) are never used as a format;
// the report changes no engine state; errno is 0 after a report that found it
// set, and the check line keeps errno.
//
// Uses: core/base/lpdiag, core/base/lgwclient, the ISAM error number, the B-tree error triple, the
// catalogue's database name, the executor's transaction flags.
#include "core/db/severe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/db/btree.h"
#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/isam.h"
#include "core/db/sqlmask.h"

const char *Ep_stmt = nullptr;

namespace {

static_assert(ISA_LOG_NOT_CONNECTED == RPW_ERR_NOT_CONNECTED, "the client's not-connected code");

isa_log_send_fn g_sender = rpwwrq;

// printf into a std::string; the format is always one of ours.
template <typename... Args>
std::string format(const char *fmt, Args... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), fmt, args...);
  s.resize(static_cast<size_t>(n));
  return s;
}

// Offers one report line to the log gateway; falls back to a stream.
void report_line(const std::string &line) {
  const int rc = g_sender(line.c_str(), 0, 0);
  if (rc == 0) return;
  std::FILE *fp = rc == ISA_LOG_NOT_CONNECTED ? stderr : stdout;
  std::fputs(line.c_str(), fp);
  if (rc == ISA_LOG_NOT_CONNECTED && (line.empty() || line.back() != '\n')) std::fputc('\n', fp);
}

}  // namespace

extern "C" {

void isa_set_log_sender(isa_log_send_fn fn) { g_sender = fn != nullptr ? fn : rpwwrq; }

int isa_severe_error(const char *module, int line, long rc) {
  const int err = errno;
  // The statement as traces show it: its password literals hidden.
  const std::string shown = Ep_stmt != nullptr ? sqlmask::traced(Ep_stmt) : "NULL";
  const char *stmt = shown.c_str();
  const char *mod = module != nullptr ? module : "";
  LPDIAG("ZYNEXE", "b", 1, "Severe error >%s<", stmt);
  LPDIAG("ZYNEXE", "b", 1, "errno, isam_errno, cb(err,fcn,con)code, = %d, %d, %d %d %d)", err, isam_errno,
         cb_err, cb_fcn, cb_con);

  report_line(format(
      "E: ===>  Severe data base error  <===\n  Please take note of these error codes and pass them to your zyn "
      "administrator\n Statement : >%s<",
      stmt));
  report_line(format("E: Error %ld occured in data base routine %s(%d):\n", rc, mod, line));
  report_line(format("  isam_errno: %s\n", isam_errtext(isam_errno)));
  report_line(format("E:  (errno, isam_errno, cb(err,fcn,con)code, = %d, %d, %d %d %d)\n", err, isam_errno,
                     cb_err, cb_fcn, cb_con));
  report_line(format("E:  Ep_dbname = %s Eflg_transact = %d Eflg_trans_err = %d\n",
                     Ep_dbname != nullptr ? Ep_dbname : "NULL", Eflg_transact, Eflg_trans_err));

  std::fflush(stdout);
  if (err > 0) {
    std::fprintf(stderr, "  errno: %s\n", std::strerror(err));
    errno = 0;
  } else {
    errno = err;
  }
  std::fflush(stdout);
  return 0;
}

long isa_check_failed(const char *cond, const char *err, const char *label, const char *module, int line,
                      long rc) {
  if (rc != RC_INTERNAL_ERROR && rc != DBI_E_EXECERR) return rc;
  LPDIAG("ZYNEXE", "b", 1,
         "isaerr : cond=\"%s\" err=\"%s\" label=\"%s\" in file=\"%s\" line=\"%d\" rc=\"%d\" isamerrno=\"%d\"",
         cond != nullptr ? cond : "", err != nullptr ? err : "", label != nullptr ? label : "",
         module != nullptr ? module : "", line, static_cast<int>(rc), isam_errno);
  (void)isa_severe_error(module, line, rc);
  return rc;
}

}  // extern "C"
