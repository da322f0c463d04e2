// The delivery command of a received file.
//
// rpmiz chooses the receive entry, records it, and delivers the received
// file as it is when it carries no processed-file header (or AUTODECRYP
// says never to look).  A file with a header needs the post-processing
// service, whose hand-over this module does not make: such a delivery is
// held with ERRORCODE 94 and an error record, so that nothing is delivered
// still encrypted or compressed.  A header that cannot be read is tried
// again after DTCOPY.  After a delivery the redo log records how the
// end-to-end response can be made again, and the delivery ends.
#include "server/mon/mondeliver.h"

#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/redolog.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/monlog.h"
#include "core/tables/errrec.h"
#include "core/tables/et.h"
#include "core/tables/fieldcache.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/rpodat.h"
#include "security/zyncs/zyncs.h"
#include "server/mon/monmatch.h"
#include "server/mon/monrcvutil.h"
#include "server/mon/montarget.h"

namespace {

constexpr const char *kWord = "rpm";
constexpr uint8_t kShortFile = 0x33;  // read error of a file shorter than a header

int failed(const char *call, int rc) {
  (void)rpmlog("FUNCTION_FAILED", 3, "rpmiz", call, rc, 0);
  return 99;
}

// 0 a header was found, IZ_NO_HEADER none, IZ_BAD_HEADER unreadable.
int header_state(const std::string &file) {
  CsFileHeaderInfo info{};
  uint16_t length = 0;
  const CsError e = readFileHeader(file.c_str(), &info, &length);
  if (e.errClass == CS_CLASS_FORMAT && e.errCode == CS_FORMAT_NO_EYECATCHER) return IZ_NO_HEADER;
  if (e.errClass == CS_CLASS_IO && e.errCode == kShortFile) return IZ_NO_HEADER;  // shorter than any header
  if (e.errClass != CS_CLASS_RESULT) return IZ_BAD_HEADER;
  return info.valid != 0 ? 0 : IZ_NO_HEADER;
}

int set_status(int32_t cn, const char *status, const char *schedule) {
  KTelem kt{};
  kt.CN = cn;
  zyn::mon::put(kt.STATUS, status);
  if (schedule == nullptr) return updKTStatus(&kt);
  zyn::mon::put(kt.DTSCHEDULE, schedule);
  return updKTStatusSch(&kt);
}

// The receipt in the redo log, so that the response can be made again.
void redo_line(int32_t cn_ie) {
  IEelem ie{};
  if (getIEelemByCn(cn_ie, &ie) != 0) return;
  ETelem et{};
  (void)getETelemByCnie(cn_ie, &et);  // an empty destination is written as it is
  char mode[10] = "";
  if (rpodat(RPODAT_EERP_OUT, ie.SIDSENDER, mode, nullptr, nullptr) == 0 && std::strcmp(mode, "NEVER") == 0) {
    (void)rpredolog_finished(cn_ie, ie.SIDSENDER, "(file received, EERP not used)");
    return;
  }
  (void)rpredolog_ie_q_cmd(cn_ie, ie.VDSN, ie.SIDSENDER, et.SIDDEST, ie.DTAVAIL);
}

}  // namespace

extern "C" int rpmiz(const char *params) {
  const std::string cn_text = std::string(params != nullptr ? params : "").substr(0, 11);
  if (rpdprm_values.LID[0] == '\0') (void)rpdprm_load();
  int32_t cn = 0;
  int rc = rpxscn(&cn, cn_text.c_str());
  if (rc != 0) return failed("rpxcnv(S_TO_CN, ADDR(Mcn_iz), Ms_cniz)", rc);
  int32_t cn_re = 0;
  RE_SETTINGS re{};
  if ((rc = find_re(cn_text.c_str(), &cn_re, &re)) != 0) return failed("find_re(&(cn_re) , &re)", rc);
  IZelem iz{};
  iz.CN = cn;
  iz.CNRE = cn_re;
  (void)updIZCnre(&iz);  // the cache below carries it
  if ((rc = rpdcch(DBCSET, cn_text.c_str(), "CNRE", &cn_re, sizeof cn_re)) != 0)
    return failed("rpdcch(DBCSET, Ms_cniz, QUOTE(CNRE), &(cn_re), sizeof(CMDNUM))", rc);
  LPDIAG(kWord, "m", 3, "1. found cn_re %d", cn_re);
  int32_t cn_ie = 0;
  if ((rc = rpdcch(DBCGET, cn_text.c_str(), "CNIE", &cn_ie, sizeof cn_ie)) != 0)
    return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(CNIE), &(cn_ie), 0)", rc);
  const std::string cnie_text = std::to_string(cn_ie);
  char temp[256] = "";
  if ((rc = rpdcch(DBCGET, cnie_text.c_str(), "DSNLOCAL", temp, sizeof temp)) != 0)
    return failed("rpdcch(DBCGET, s_cnie, \"DSNLOCAL\", dsn_temp, 0)", rc);
  if ((rc = CnvFileName(temp, cn_ie)) != 0) return failed("CnvFileName(dsn_temp, cn_ie)", rc);
  char converted[256] = "";
  if ((rc = rpdcch(DBCGET, cn_text.c_str(), "DSNTEMP", converted, sizeof converted)) != 0)
    return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(DSNTEMP), dsn_temp_conv, 0)", rc);

  if (converted[0] == '\0' && rpdprm_values.AUTODECRYP != 'N' && rpdprm_values.AUTODECRYP != 'n') {
    const int header = header_state(temp);
    if (header == 0) {
      LPDIAG(kWord, "m", 1, "rpmiz: %s carries a processed-file header; delivery %s held", temp, cn_text.c_str());
      KTelem kt{};
      kt.CN = cn;
      zyn::mon::put(kt.STATUS, "hn");
      kt.ERRORCODE = IZ_ERR_NEEDS_SP;
      (void)updKTStatus(&kt);
      (void)updKTErrorcode(&kt);
      (void)rperrSetCommandError(cn, IZ_ERR_NEEDS_SP, 0);  // the record explains the hold
      (void)rpmlog("ERR_TO_ZYNSP", 1, IZ_ERR_NEEDS_SP, 0);
      return 99;
    }
    if (header != IZ_NO_HEADER) {
      LPDIAG(kWord, "m", 1, "getHeader returns %d", header);
      char interval[41] = "";
      if (rpdprm("get", "DTCOPY", interval) != 0) {
        (void)rpmlog("PARM_UNAVAILABLE", 2, "rpmiz", "DTCOPY", 0);
        return 99;
      }
      char when[20] = "";
      if ((rc = rpxdt(DT_NOW, when)) != 0) return failed("rpxdt(DT_NOW, dt_schedule)", rc);
      if ((rc = rpxdt(DT_ADD, when, interval)) != 0) return failed("rpxdt(DT_ADD, dt_schedule, tint_wait)", rc);
      if ((rc = set_status(cn, "qn", when)) != 0) return failed("updKTStatusSch(&elem)", rc);
      return 99;
    }
  }

  if ((rc = iz_ds(cn_text.c_str(), cn_re, &re)) != 0) {
    LPDIAG(kWord, "m", 1, "iz_ds failed with %d", rc);
    return 99;
  }
  redo_line(cn_ie);
  if ((rc = rpmecp(cn, "e", " ", " ")) != 0) return failed("rpmecp(Mcn_iz, \"e\", S_BLANK, S_BLANK)", rc);
  return 0;
}
