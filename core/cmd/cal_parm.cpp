// Call interface: system parameters (table PT), configuration values of the
// environment file by number, and command numbers inside the caller's
// transaction.
//
// Parameter names are at most 19 characters and compared in upper case.  A
// parameter change is a change of configuration: only administrators and
// operators may make it, and it is announced to every monitor through the
// parameter flush bit of its running-instance row and a wake-up, so that
// the monitor reloads its parameter cache.
//
// Uses: the table modules PT and RI, the environment service, the SQL entry
// point and utilities, the monitor wake-up of the call interface.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/admin/defparms.h"
#include "core/base/lpenv.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/ri.h"

namespace {

constexpr const char *kWord = "ZYNCAL";
constexpr size_t kNameMax = 19;

// Upper-cases name into out; -5 for a null name or one of 20 characters or
// more.
int prepare_name(const char *name, char (&out)[kNameMax + 1]) {
  if (name == nullptr) return ZYNCAL_PARAMETER_CHECK;
  size_t i = 0;
  for (; name[i] != '\0'; ++i) {
    if (i >= kNameMax) return ZYNCAL_PARAMETER_CHECK;
    const char c = name[i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out[i] = '\0';
  return 0;
}

// The most characters a value of the parameter may hold: LEN counts the
// terminating NUL, so LEN - 1 (and never more than VAL holds); a parameter
// whose built-in default is longer (the ORETRY mask, 20 characters with LEN
// 20, stored whole by the creation) takes values as long as that default.
size_t value_limit(const PTelem &row) {
  const size_t field = sizeof row.VAL - 1;
  size_t limit = row.LEN > 0 ? static_cast<size_t>(row.LEN) - 1 : field;
  for (const zyn::adm::DefaultParm &d : zyn::adm::default_parms()) {
    if (d.val != nullptr && std::strcmp(d.name, row.NAME) == 0) limit = std::max(limit, std::strlen(d.val));
  }
  return std::min(limit, field);
}

// The environment keys of zynGetConf, by number.
constexpr const char *kConfKeys[] = {"PATH",   "DB",   "INIT",    "SYSTEM", "ARCDIR",
                                     "TEMP",   "USRDAT", "SAMPLES", "SERVER", "PORT",
                                     "AP_DISPLAY_INTERVAL", "LANGUAGE", "DBLOG"};

// DBLOG as it stands in the environment file (the service's own reading
// of it is a switch).
std::string g_raw_value;
const char *g_raw_key = nullptr;
bool g_raw_found = false;
int keep_raw(const char *key, const char *value) {
  if (g_raw_key != nullptr && std::strcmp(key, g_raw_key) == 0) {
    g_raw_value = value != nullptr ? value : "";
    g_raw_found = true;
    return 1;  // the walk stops
  }
  return 0;
}

}  // namespace

extern "C" {

int zynGetParm(const char *name, PTelem *parm) {
  char up[kNameMax + 1];
  const int prc = prepare_name(name, up);
  if (prc != 0) return prc;
  if (parm == nullptr) return ZYNCAL_INTERNAL_ERROR;
  PTelem row{};
  const int rc = getPTelemByName(up, &row);
  if (rc != 0) {
    (void)calsnd(rc, "GETPRM");  // traces an unexpected code
    return ZYNCAL_INVALID_NAME;
  }
  parm->TYPE = row.TYPE;
  parm->LEN = row.LEN;
  std::memcpy(parm->VAL, row.VAL, sizeof parm->VAL);
  return 0;
}

int zynGetNextParm(const char *name, PTelem *parm) {
  char up[kNameMax + 1];
  const int prc = prepare_name(name, up);
  if (prc != 0) return prc;
  if (parm == nullptr) return ZYNCAL_INTERNAL_ERROR;
  PTelem row{};
  const int rc = zyn::sql::exec(" DECLARE ptc CURSOR FOR SELECT NAME, TYPE, LEN, VAL FROM PT WHERE NAME > ?  ORDER BY NAME",
                              zyn::sql::in(static_cast<const char *>(up)),
                              zyn::sql::out(row.NAME, row.TYPE, row.LEN, row.VAL));
  (void)zyn::sql::exec("CLOSE ptc");  // the first row is all that is read
  const int mapped = calsnd(rc, "ptc");
  if (mapped != 0) return mapped;
  std::memcpy(parm->NAME, row.NAME, sizeof parm->NAME);
  parm->TYPE = row.TYPE;
  parm->LEN = row.LEN;
  std::memcpy(parm->VAL, row.VAL, sizeof parm->VAL);
  return 0;
}

int zynWriteParm(const char *name, PTelem *parm) {
  char up[kNameMax + 1];
  const int prc = prepare_name(name, up);
  if (prc != 0) return prc;
  if (parm == nullptr) return ZYNCAL_INTERNAL_ERROR;
  if (strnlen(parm->VAL, sizeof parm->VAL) >= sizeof parm->VAL) return ZYNCAL_PARAMETER_CHECK;
  if (cal_privileged("zynWriteParm") == 0) return ZYNCAL_NOT_PRIVILEGED;

  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  PTelem row{};
  int rc = getPTelemByName(up, &row);
  if (calsnd(rc, "GETPRM") != 0) return ZYNCAL_INVALID_NAME;
  const size_t limit = value_limit(row);
  if (strnlen(parm->VAL, sizeof parm->VAL) > limit) {  // nothing was changed
    LPDIAG(kWord, "c", 1, "zynWriteParm: the value of %s is longer than %d characters", up, static_cast<int>(limit));
    return ZYNCAL_PARAMETER_CHECK;
  }
  std::memcpy(row.VAL, parm->VAL, sizeof row.VAL);
  rc = updPTStatus(&row);
  if (rc != 0) LPDIAG(kWord, "c", 1, "zynWriteParm: update of %s returns %d", up, rc);
  const int frc = ri_set_flush_bit(RI_FLUSH_PARAMS, nullptr);
  if (frc != 0) LPDIAG(kWord, "c", 1, "zynWriteParm: flush bit of the monitors returns %d", frc);
  (void)zynWakeMonitor();  // a monitor that is not running reads the parameters at its start
  const int crc = tx.commit();  // the flush bits count also when the update failed
  if (rc == 0) rc = crc;
  return calsnd(rc, "PT") == 0 ? 0 : ZYNCAL_INTERNAL_ERROR;
}

int zynGetConf(int number, char *value) {
  if (number < 1 || number > static_cast<int>(sizeof kConfKeys / sizeof kConfKeys[0])) return ZYNCAL_INVALID_NAME;
  if (value == nullptr) return ZYNCAL_INTERNAL_ERROR;
  const char *key = kConfKeys[number - 1];
  char out[LPENV_VALUE_SIZE] = "";
  if (std::strcmp(key, "DBLOG") == 0) {
    g_raw_key = key;
    g_raw_value.clear();
    g_raw_found = false;
    (void)lpenv_walk(keep_raw);  // a failed load finds nothing
    g_raw_key = nullptr;
    if (!g_raw_found || g_raw_value.empty() || g_raw_value.size() >= sizeof out) return ZYNCAL_INVALID_NAME;
    std::memcpy(out, g_raw_value.c_str(), g_raw_value.size() + 1);
  } else if (std::strcmp(key, "USRDAT") == 0) {
    if (lpenv(LPENV_GETENV, key, out, static_cast<const char *>(nullptr)) != 0) return ZYNCAL_INVALID_NAME;
  } else if (lpenv(LPENV_GETENV, key, out) != 0) {
    return ZYNCAL_INVALID_NAME;
  }
  std::memcpy(value, out, std::strlen(out) + 1);
  return 0;
}

int cal_next_cn(int32_t *cn) {
  // The caller's bracket makes the read and the write one and decides what
  // becomes of them; a failure here only reports.
  const zyn::sql::TxGuard joined(zyn::sql::kJoin);
  int rc = joined.begin();
  int32_t last = 0;
  bool declared = false;
  if (rc == 0) {
    rc = zyn::sql::exec("DECLARE LASTCN CURSOR FOR SELECT CN FROM LC", zyn::sql::in(), zyn::sql::out(last));
    declared = true;
  }
  if (rc == 0) rc = zyn::sql::exec("CLOSE LASTCN");
  if (rc == 0) {
    const int32_t next = last + 1;
    rc = zyn::sql::exec("UPDATE LC SET CN = ?", zyn::sql::in(next));
    if (rc == 0) {
      if (cn != nullptr) *cn = next;
      return 0;
    }
  }
  LPDIAG(kWord, "c", 1, "cal_next_cn: LC cannot be read or written (%d)", rc);
  if (cn != nullptr) *cn = 0;
  if (declared) (void)zyn::sql::exec("CLOSE LASTCN");  // the cursor may still be open
  return ZYNCAL_INTERNAL_ERROR;
}

}  // extern "C"
