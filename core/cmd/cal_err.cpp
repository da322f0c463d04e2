// Call interface: the last error of a command or of a station as a
// CalErrorInfo record.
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
  cal_error_info(out, in.ERR, in.ERRNO, in.ERRTYPE, in.DTCREATED, in.ERRMSG);
}

}  // namespace

extern "C" {

void cal_error_info(CalErrorInfo *out, int32_t err, int32_t errno_, int32_t type, const char *created,
                    const char *msg) {
  std::memset(out, 0, sizeof *out);
  out->i_error = err;
  out->i_errorno = errno_;
  out->i_type = type;
  cal_copy(out->dt_created, sizeof out->dt_created, created);
  cal_copy(out->s_error_msg, kMsgChars + 1, msg);  // the first 254 characters
}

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
