// The call interface's return-code map and its shared checks.
//
// calsnd turns the codes of the table layer and the engine into ZYNCAL_*
// codes: the five it knows map one to one, every other one is traced with
// the caller's word and becomes ZYNCAL_INTERNAL_ERROR, so that no unknown
// lower-layer code ever reaches a caller of the interface.
//
// Uses: the trace points, the privilege check of the user-command entry.
#include "core/cmd/calutil.h"

#include <cstring>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/cmd/zyncal.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/tables/kt.h"
#include "core/tables/userutil.h"

extern "C" {

int cal_timing = 0;

int calsnd(int code, const char *name) {
  switch (code) {
    case 0:
      return ZYNCAL_OK;
    case 99:
      return ZYNCAL_INTERNAL_ERROR;
    case RPDSQL_NO_ROW:
      return ZYNCAL_END_FETCH;
    case RPDSQL_E_CLOSE:
      return ZYNCAL_CLOSE_FAILED;
    case RPDSQL_E_OPEN:
      return ZYNCAL_OPEN_FAILED;
    default:
      LPDIAG("ZYNCAL", "c", 1, "calsnd: %d %s", code, name != nullptr ? name : "");
      return ZYNCAL_INTERNAL_ERROR;
  }
}

int cal_privileged(const char *function) {
  if (rpxpriv("O") == 1) return 1;
  LPDIAG("ZYNCAL", "p", 1, "%s: the caller is not an administrator or operator", function);
  return 0;
}

void cal_copy(char *dst, size_t size, const char *src) {
  if (dst == nullptr || size == 0) return;
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  size_t n = strnlen(src, size);
  if (n >= size) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;  // never inside a UTF-8 sequence
  }
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

int cal_mark_deleted(int32_t cn, const char *user, const char *now) {
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0) return ZYNCAL_DBERROR;
  std::strcpy(kt.STATUS, "dn");
  cal_copy(kt.DTDONE, sizeof kt.DTDONE, now);
  std::strcpy(kt.DELETEDBY, "U");
  cal_copy(kt.XIDDELETED, sizeof kt.XIDDELETED, user);
  return updKTStatusDel(&kt) == 0 ? 0 : ZYNCAL_DBERROR;
}

int cal_station_matches(const char *sid) {
  char found[18] = "";
  const int rc = zyn::sql::exec({"DECLARE sid CURSOR FOR SELECT sid FROM st WHERE sid LIKE ?"}, zyn::sql::in(sid),
                                zyn::sql::out(found));
  (void)zyn::sql::exec({"CLOSE sid"});  // read-only cursor
  if (rc == RPDSQL_NO_ROW) return ZYNCAL_INVALID_SID;
  return rc == 0 ? 0 : calsnd(rc, "st");
}

int cal_is_file(const char *name) { return lpdsn(DSN_EXIST, name) == 0 && lpdsn(DSN_IS_DIR, name) != 0 ? 1 : 0; }

int cal_has_full_name(const char *name) {
  char *full = nullptr;
  return lpdsn(DSN_FULL, name, &full) == 0 ? 1 : 0;
}

void cal_kt_last_change(const KTelem *kt, char *out) {
  const char *last = kt->DTCREATED;
  for (const char *dt : {kt->DTDONE, kt->DTHOLD, kt->DTFREE, kt->DTLASTUSED})
    if (dt[0] != '\0' && std::strncmp(dt, last, sizeof kt->DTDONE) > 0) last = dt;
  cal_copy(out, sizeof kt->DTCREATED, last);
}

int cal_upper_field(char *field, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (field[i] == '\0') return 0;
    if (field[i] >= 'a' && field[i] <= 'z') field[i] = static_cast<char>(field[i] - 'a' + 'A');
  }
  return ZYNCAL_PARAMETER_CHECK;
}

}  // extern "C"
