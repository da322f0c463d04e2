// Call interface: the last error of a command or of a station as a
// CalErrorInfo record.
//
// Both read through the error records (ERRINFO) and copy the fields into the
// caller's record, the message cut to its first 254 characters (never inside
// a UTF-8 sequence).  The station form is used inside the call interface
// only.  Uses the error records of the table layer.
#include <cstring>

#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/tables/errrec.h"

namespace {

constexpr size_t kMsgChars = 254;

void fill(CalErrorInfo *out, const ERRINFO &in) {
  std::memset(out, 0, sizeof *out);
  out->i_error = in.ERR;
  out->i_errorno = in.ERRNO;
  out->i_type = in.ERRTYPE;
  std::memcpy(out->dt_created, in.DTCREATED, strnlen(in.DTCREATED, sizeof out->dt_created - 1));
  size_t n = strnlen(in.ERRMSG, sizeof in.ERRMSG);
  if (n > kMsgChars) {
    n = kMsgChars;
    while (n > 0 && (static_cast<unsigned char>(in.ERRMSG[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out->s_error_msg, in.ERRMSG, n);
}

}  // namespace

extern "C" {

int zynGetErrorInfoCn(int32_t cn, CalErrorInfo *info) {
  if (info == nullptr) return ZYNCAL_PARAMETER_CHECK;
  ERRINFO e{};
  const int rc = rperrGetCommandError(cn, &e);
  if (rc == 0) fill(info, e);
  return rc;
}

int cal_get_error_info_sid(const char *sid, CalErrorInfo *info) {
  if (info == nullptr || sid == nullptr) return ZYNCAL_PARAMETER_CHECK;
  ERRINFO e{};
  const int rc = rperrGetStationError(sid, &e);
  if (rc == 0) fill(info, e);
  return rc;
}

}  // extern "C"
