// What the handlers of the send road share: the table of neighbouring
// services, the FUNCTION_FAILED report, field reads through the command
// field cache and the status changes that keep the mode letter.
//
// Uses: the monitor log, the transmitter control, the follow-up jobs, the
// route and suspension caches, the command end and the notifications
// (core/monsvc), the user exit (core/base), the command field cache and
// the error records (core/tables), the value conversions.
#include "server/mon/sendroad.h"

#include <cstdarg>
#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/userexit2.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/followjob.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/notify.h"
#include "core/monsvc/proccheck.h"
#include "core/monsvc/xmtctl.h"
#include "core/tables/errrec.h"
#include "core/tables/fieldcache.h"

namespace zyn::mon {

namespace {

constexpr const char *kWord = "RPMSND";

int default_xmt(int code) { return rpmxmt(code); }
int default_jobs(int32_t cn, int16_t success, int16_t force) { return rpmjobs(cn, success, force); }
int default_uee(int32_t code, const char *t1, const char *t2, const char *t3, const char *t4) {
  return zynuee(code, t1, t2, t3, t4);
}
int default_st(int operation, int cache, const char *key, void *value) { return rpmst(operation, cache, key, value); }
int default_ecp(int32_t cn, const char *request, const char *deletedby, const char *xiddeleted) {
  return rpmecp(cn, request, deletedby, xiddeleted);
}

// The notification of the retry handler carries at most three texts.
int default_cbb(int32_t cn, const char *name, int nargs, ...) {
  va_list ap;
  va_start(ap, nargs);
  const char *a[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < nargs && i < 3; ++i) a[i] = va_arg(ap, const char *);
  va_end(ap);
  switch (nargs) {
    case 0: return rpmcbb(cn, name, 0, 0);
    case 1: return rpmcbb(cn, name, 1, a[0], 0);
    case 2: return rpmcbb(cn, name, 2, a[0], a[1], 0);
    default: return rpmcbb(cn, name, 3, a[0], a[1], a[2], 0);
  }
}

const SendPeers kDefaults{default_xmt, default_jobs, default_uee, default_st, default_ecp, default_cbb};
SendPeers g_peers = kDefaults;

}  // namespace

const SendPeers &send_peers() { return g_peers; }

void set_send_peers(const SendPeers *p) {
  g_peers = kDefaults;
  if (p == nullptr) return;
  if (p->xmt != nullptr) g_peers.xmt = p->xmt;
  if (p->jobs != nullptr) g_peers.jobs = p->jobs;
  if (p->uee != nullptr) g_peers.uee = p->uee;
  if (p->st != nullptr) g_peers.st = p->st;
  if (p->ecp != nullptr) g_peers.ecp = p->ecp;
  if (p->cbb != nullptr) g_peers.cbb = p->cbb;
}

void func_failed(const char *function, const std::string &call, int rc) {
  (void)rpmlog("FUNCTION_FAILED", 3, function, call.c_str(), static_cast<int32_t>(rc), 0);
}

int get_field(const char *function, const char *cnname, const char *cn, const char *field, const char *var,
              void *data, int length) {
  const int rc = rpdcch(DBCGET, cn, field, data, length);
  if (rc != 0)
    func_failed(function, std::string("rpdcch(DBCGET, ") + cnname + ", QUOTE(" + field + "), " + var + ", 0)", rc);
  return rc;
}

std::string with_mode(char letter, const char *old) {
  std::string s(1, letter);
  s += old != nullptr && old[0] != '\0' && old[1] != '\0' ? old[1] : 'n';
  return s;
}

int set_status_letter(const char *cn, char letter) {
  char ks[3] = "";
  int rc = rpdcch(DBCGET, cn, "STATUS", ks, sizeof ks);
  if (rc != 0) return rc;
  const std::string next = with_mode(letter, ks);
  char value[3] = "";
  next.copy(value, 2);
  return rpdcch(DBCUPDT, cn, "STATUS", value, sizeof value);
}

int hold_unfinished(const char *cn, int code) {
  char ks[3] = "";
  if (rpdcch(DBCGET, cn, "STATUS", ks, sizeof ks) != 0 || ks[0] != 'a') return code;
  const int rc = set_status_letter(cn, 'h');
  const int er = rperrSetCommandError(cn_of(cn), code, -1);
  LPDIAG(kWord, "t", 1, "rpmsnd: command %s held after %d (status %d, error record %d)", cn, code, rc, er);
  return code;
}

int32_t cn_of(const char *text) {
  int32_t cn = 0;
  if (text == nullptr || rpxscn(&cn, text) != 0) return 0;
  return cn;
}

}  // namespace zyn::mon
