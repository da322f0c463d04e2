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
#include "core/cmd/zyncal.h"
#include "core/cmd/zyncmd.h"
#include "core/tables/userutil.h"
#include "core/db/rpdsql.h"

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

}  // extern "C"
