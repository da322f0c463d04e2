// Call interface: start and end, the caller's running-instance row, the
// cursor-mode switch, the monitor's wake-up and stop request, the state of
// the server processes, operator commands, the callers' key/text store
// (table TT), the version numbers and the library's environment.
//
// A program opens the database in its own process (zyncalInit), may appear
// as a running process of type "W" under a fresh ZYNID (zyncalMWInit) and
// keeps that row fresh (zyncalTouchRI, at most one write a second).  The
// monitor is reached only through rows and its wake-up semaphore.  Queuing
// an operator command is an operator's right: zynStoreOK checks privilege A
// or O and records the calling user as the command's origin.
//
// Uses: the SQL entry point and utilities, the table modules RI, OK, KT and
// TT, the process identity, the parameter service, the monitor wake-up, the
// stop-request events and the unique-process semaphores.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpstr.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/base/stopreq.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/dbident.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/okecbb.h"
#include "core/tables/ri.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "ZYNCAL";
constexpr size_t kKeyMax = 128;
constexpr size_t kTextMax = 1024;
constexpr size_t kOkTextMax = 254;
constexpr int32_t kTouchInterval = 2;  // seconds; half of it must pass between writes

int32_t g_last_touch = 0;

// The length of text cut to at most max bytes, never inside a UTF-8 sequence.
size_t cut_length(const char *text, size_t max) {
  size_t n = strnlen(text, max + 1);
  if (n <= max) return n;
  n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

template <size_t N>
void copy_cut(char (&field)[N], const char *text, size_t n) {
  if (n > N - 1) n = N - 1;
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// Copies src (length n) into a caller's buffer of *size bytes (NUL included)
// and sets *size to the length copied; a size of 0 or less leaves both.
void hand_out(char *buffer, int32_t *size, const char *src) {
  if (buffer == nullptr || size == nullptr || *size <= 0) return;
  const size_t n = cut_length(src, static_cast<size_t>(*size) - 1);
  std::memcpy(buffer, src, n);
  buffer[n] = '\0';
  *size = static_cast<int32_t>(n);
}

int touch_now() {
  RIelem ri{};
  ri.ZYNID = zynid_get();
  if (rpxdt(DT_NOW, ri.DTLASTUSED) != 0) return ZYNCAL_INTERNAL_ERROR;
  return updRIDtlastused(&ri);
}

int cursor_mode(const char *variable, int fallback) {
  const char *v = std::getenv(variable);
  int mode = fallback;
  if (v != nullptr && *v != '\0') mode = static_cast<int>(std::strtol(v, nullptr, 10));
  return sqlSetCursorMode(mode);
}

}  // namespace

extern "C" {

int zyncalInit(void) {
  const int rc = sqlOpenDB();
  if (std::getenv("ZYNTRACETIME") != nullptr) cal_timing = 1;
  return rc;
}

int zyncalUninit(void) { return sqlCloseDB(); }

int zyncalMWInit(void) {
  int32_t id = 0;
  int rc = rpddcn(&id);
  if (rc != 0) {
    LPDIAG(kWord, "c", 1, "zyncalMWInit: no command number (%d)", rc);
    return rc;
  }
  zynid_set(id);
  RIelem ri{};
  ri.ZYNID = id;
  std::strncpy(ri.MNAME, zynid_nodename(), sizeof ri.MNAME - 1);
  std::strcpy(ri.PTYPE, "W");
  ri.PID = static_cast<int32_t>(getpid());
  (void)rpxdt(DT_NOW, ri.DTLASTUSED);  // an empty heartbeat is refreshed by the first touch
  rc = insRIelem(&ri);
  if (rc != 0) LPDIAG(kWord, "c", 1, "zyncalMWInit: insRIelem of %d returns %d", id, rc);
  return rc;
}

int zyncalMWUninit(void) {
  const int rc = delRIelem(zynid_get());
  if (rc != 0) LPDIAG(kWord, "c", 1, "zyncalMWUninit: delRIelem of %d returns %d", zynid_get(), rc);
  zynid_reset();
  return 0;
}

void zyncalTouchRI(void) {
  const int32_t now = kox_time(nullptr);
  if (g_last_touch == 0) g_last_touch = now;
  // Unsigned seconds: the difference stays right across January 2038.
  if (static_cast<uint32_t>(now) - static_cast<uint32_t>(g_last_touch) > static_cast<uint32_t>(kTouchInterval / 2)) {
    const int rc = touch_now();
    if (rc != 0) LPDIAG(kWord, "c", 1, "caltuil touch_ri updDTlast failed with %d", rc);
    g_last_touch = now;
  }
}

int zyncalForcedTouchRI(void) {
  const int rc = touch_now();
  if (rc != 0) LPDIAG(kWord, "c", 1, "calutil forced_touch_ri updDTlast failed with %d", rc);
  g_last_touch = kox_time(nullptr);
  return rc;
}

int zyncalSetListCursor(void) { return cursor_mode("ZYNLISTCURSOR", 2); }

int zyncalSetNormalCursor(void) { return cursor_mode("ZYNNORMALCURSOR", 1); }

int zynWakeMonitor(void) {
  switch (rpx_wake_monitor(RPX_WAKE_RELEASE)) {
    case 0:
      return ZYNCAL_OK;
    case 8:
      return ZYNCAL_RC_WAKE_FAILED;
    case 4:
      return ZYNCAL_PARAMETER_CHECK;
    default:
      return ZYNCAL_INTERNAL_ERROR;
  }
}

int StopZyn(void) {
  int stopped = 0;
  if (InitStopRequest(STOPREQ_MONITOR) == 0 && SetStopRequest(STOPREQ_MONITOR, STOPREQ_PRIO_STOP) == 0) {
    stopped = 1;
    (void)zynWakeMonitor();  // the monitor also sees the event on its timer
  }
  (void)DeInitStopRequest();  // only closes this process's handles
  return stopped;
}

int zynCheckProcess(int kind) {
  // The monitor runs as a service; its presence is its unique-process name.
  static const char *const kNames[] = {"MONITOR", "ZYNXMT", "ZYNLGW", "ZYNSP"};
  if (kind < 0 || kind > 3) return -1;
  switch (rpxunq(RPXUNQ_TEST, kNames[kind])) {
    case 4:
      return 1;
    case 0:
      return 0;
    default:
      return -1;
  }
}

int zynStoreOK(const char *text) {
  if (text == nullptr || text[0] == '\0' || std::strlen(text) > kOkTextMax) return ZYNCAL_PARAMETER_CHECK;
  if (cal_privileged("zynStoreOK") == 0) return ZYNCAL_NOT_PRIVILEGED;
  int32_t prio = 0;  // OKPRIO is 16-bit: only the low half is written
  if (rpdprm("get", "OKPRIO", &prio) != 0) {
    LPDIAG(kWord, "c", 1, "zynStoreOK: parameter OKPRIO not available");
    return ZYNCAL_INTERNAL_ERROR;
  }
  char now[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, now) != 0) return ZYNCAL_INTERNAL_ERROR;

  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  // The rows that carry the number before the counter, in the tables' lock
  // order (core/tables/lockorder.h).
  zyn::tabfw::take_early({"OK", "KT"});
  int32_t cn = 0;
  if (cal_next_cn(&cn) != 0) return ZYNCAL_INTERNAL_ERROR;

  OKelem ok{};
  ok.CN = cn;
  char *user = nullptr;
  (void)lp_nt_user(&user);  // the calling user is the command's origin
  copy_cut(ok.CID, user, std::strlen(user));
  ok.CPID = static_cast<int32_t>(getpid());
  copy_cut(ok.TEXTOK, text, std::strlen(text));
  const int rc_ok = insOKelem(&ok);

  KTelem kt{};
  kt.CN = cn;
  std::strcpy(kt.CMDTYPE, "OK");
  std::strcpy(kt.STATUS, "qn");
  kt.PRIORITY = static_cast<int16_t>(prio);
  std::memcpy(kt.DTCREATED, now, sizeof kt.DTCREATED);
  std::memcpy(kt.DTSCHEDULE, now, sizeof kt.DTSCHEDULE);
  const int rc_kt = insKTelem(&kt);

  int rc = rc_ok | rc_kt;
  if (rc != 0) {
    LPDIAG(kWord, "c", 1, "zynStoreOK: insOKelem returns %d, insKTelem returns %d", rc_ok, rc_kt);
    return rc;  // neither row stays without the other
  }
  rc = tx.commit();
  if (rc != 0) {
    LPDIAG(kWord, "c", 1, "zynStoreOK: commit returns %d", rc);
    return rc;
  }
  (void)zynWakeMonitor();  // the row is stored; a monitor that is not running finds it at its start
  return 0;
}

int zynUserInfoSet(const char *key, const char *text, int32_t *length) {
  if (key == nullptr || text == nullptr) return ZYNCAL_PARAMETER_CHECK;
  TTelem tt{};
  copy_cut(tt.KEY, key, cut_length(key, kKeyMax));
  const size_t n = cut_length(text, kTextMax);
  TTelem old{};
  int rc = getTTelemByKey(tt.KEY, &old);
  copy_cut(tt.TEXT, text, n);
  if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH)
    rc = insTTelem(&tt);
  else if (rc == 0)
    rc = updTTelem(&tt);
  if (rc == 0 && length != nullptr) *length = static_cast<int32_t>(n);
  return rc;
}

int zynUserInfoGet(const char *key, char *text, int32_t *size) {
  if (key == nullptr || text == nullptr || size == nullptr) return ZYNCAL_PARAMETER_CHECK;
  TTelem tt{};
  char k[kKeyMax + 1];
  copy_cut(k, key, cut_length(key, kKeyMax));
  const int rc = getTTelemByKey(k, &tt);
  if (rc == 0) hand_out(text, size, tt.TEXT);
  return rc;
}

int zynUserInfoGetNext(char *key, int32_t *key_size, char *text, int32_t *text_size) {
  if (key == nullptr || key_size == nullptr || text == nullptr || text_size == nullptr) return ZYNCAL_PARAMETER_CHECK;
  char after[kKeyMax + 1];
  copy_cut(after, key, cut_length(key, kKeyMax));
  char k[kKeyMax + 1] = "";
  char t[kTextMax + 1] = "";
  const int rc = zyn::sql::exec(" DECLARE ptt CURSOR FOR SELECT KEY, TEXT FROM TT WHERE KEY > ?  ORDER BY KEY",
                              zyn::sql::in(static_cast<const char *>(after)), zyn::sql::out(k, t));
  (void)zyn::sql::exec("CLOSE ptt");  // the first row is all that is read
  if (rc != 0) return rc;
  hand_out(key, key_size, k);
  hand_out(text, text_size, t);
  return 0;
}

int zynUserInfoDelete(const char *key) {
  if (key == nullptr) return ZYNCAL_PARAMETER_CHECK;
  char k[kKeyMax + 1];
  copy_cut(k, key, cut_length(key, kKeyMax));
  return delTTelem(k);
}

int zynGetVersion(int32_t *major, int32_t *minor, int32_t *build, int32_t *patch) {
  if (major != nullptr) *major = 5;
  if (minor != nullptr) *minor = 7;
  if (build != nullptr) *build = 16;
  if (patch != nullptr) *patch = 0;
  return 1;
}

int zynPut2DllEnvironment(const char *entry) {
  if (entry == nullptr) return ZYNCAL_PARAMETER_CHECK;
  const char *eq = std::strchr(entry, '=');
  if (eq == nullptr || eq == entry) return EINVAL;
  const std::string name(entry, static_cast<size_t>(eq - entry));
  if (::setenv(name.c_str(), eq + 1, 1) != 0) return errno != 0 ? errno : EINVAL;
  return 0;
}

}  // extern "C"
