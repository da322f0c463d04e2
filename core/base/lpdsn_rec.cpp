// Data-set-name service, record-file questions: the header of a record file
// (format and maximum record length) and the creation of one, for the
// record-format, record-length, check and allocation actions of lpdsn.
//
// The record-file layer owns the header format; these two functions are the
// only place where the data-set-name service reaches it.
//
// Uses: the record-file layer (lpioro, lpiorc, lpiora), the force switch of
// the data-set-name service, the trace points.
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpdsn_int.h"

// The record-file layer is not part of the core yet: until it is, no file
// opens or is created as a record file.
int lpdsn_rec_header(const char* name, int forced, char* recfm, int32_t* maxrecl) {
  (void)forced;
  (void)recfm;
  (void)maxrecl;
  LPDIAG("lpxlib", "f", 1, "lpdsn: record-file layer not available for '%s'", name);
  return DSN_ERR_FAIL;
}

int lpdsn_rec_create(const char* name, char recfm, int32_t reclen) {
  (void)recfm;
  (void)reclen;
  LPDIAG("lpxlib", "f", 1, "lpdsn: record-file layer not available for '%s'", name);
  return DSN_ERR_FAIL;
}
