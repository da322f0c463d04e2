// Data-set-name service, record-file questions: the header of a record file
// (format and maximum record length) and the creation of one, for the
// record-format, record-length, check and allocation actions of lpdsn.
//
// The record-file layer owns the header format; these two functions are the
// only place where the data-set-name service reaches it.  The forced read
// turns the force switch on for the one open and puts it back as it was.
//
// Uses: the record-file layer (lpioro, lpiorc, lpiora), the force switch of
// the data-set-name service, the trace points.
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpdsn_int.h"
#include "core/base/recfile.h"

int lpdsn_rec_header(const char* name, int forced, char* recfm, int32_t* maxrecl) {
  const int was = lpio_get_force_vmode();
  if (forced) lpio_force_vmode(1);
  RECFILE* rf = nullptr;
  // Forced: the default type, which the switch turns into V; else V itself.
  int rc = lpioro(forced ? 0 : 'V', -1, &rf, name, "rb");
  lpio_force_vmode(was);
  if (rc != 0 || rf == nullptr) {
    LPDIAG("lpxlib", "f", 3, "lpdsn: '%s' is no record file (%d)", name, rc);
    return rc != 0 ? rc : DSN_ERR_RECFM;
  }
  *recfm = rf->c_recfm;
  *maxrecl = rf->l_maxrecl;
  (void)lpiorc(rf);  // opened for reading: nothing to lose at close
  return 0;
}

int lpdsn_rec_create(const char* name, char recfm, int32_t reclen) {
  const char fmt[2] = {recfm, '\0'};
  int rc = lpiora('V', name, fmt, reclen);
  if (rc != 0) LPDIAG("lpxlib", "f", 1, "lpdsn: record file '%s' not created (%d)", name, rc);
  return rc;
}
