// The handler of the internal command "printLM".
//
// A process that could not reach the log gateway stores its message as a
// log-message command: an LM row with the text and a KT row of type LM.  The
// monitor runs that command here: it logs the stored text as the message LGW
// and ends the command; when the text cannot be sent either, the command is
// queued again a minute later, so that no message is lost.
//
// Uses: the command field cache (DTCREATED), the date service, the value
// conversions, table LM, the monitor log, and the direct command end of the
// monitor services (rpmecp).
#include <cstdio>
#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/rpxdt.h"
#include "core/tables/fieldcache.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/monlog.h"
#include "core/tables/lmlt.h"

namespace {

constexpr const char *kWord = "rpmlm";

int failed(const char *call, int rc) {
  (void)rpmlog("FUNCTION_FAILED", 3, "rpmlm", call, rc, 0);
  return RPMLOG_FAIL;
}

}  // namespace

extern "C" int rpmlm(const char *cn_text) {
  if (cn_text == nullptr) return RPMLOG_FAIL;
  char created[RPXDT_DATELEN] = "";
  int rc = rpdcch(DBCGET, cn_text, "DTCREATED", created, sizeof created);
  if (rc != 0) return failed("rpdcch(DBCGET, s_cn_cmd, \"DTCREATED\", dt_created, 0)", rc);
  char created_text[RPXDT_DATELEN] = "";
  rc = rpxdt(DT_TO_S, created_text, created);
  if (rc != 0) return failed("rpxdt(DT_TO_S, s_dt_created, dt_created)", rc);
  int32_t cn = 0;
  rc = rpxcnv(S_TO_CN, &cn, cn_text);
  if (rc != 0) return failed("rpxcnv(S_TO_CN, &(cn_cmd), s_cn_cmd)", rc);

  LMelem lm{};
  rc = getLMelemByCn(cn, &lm);
  if (rc != 0) {
    char text[80];
    std::snprintf(text, sizeof text, "error during process of LM %d, ommit LM", static_cast<int>(cn));
    (void)rpmlog("REPORT", 1, text, 0);
    const int erc = rpmecp(cn, "e", " ", "");
    if (erc != 0) LPDIAG(kWord, "l", 1, "rpmlm: rpmecp(%d, e) returns %d", cn, erc);
    return 0;
  }

  LPDIAG(kWord, "l", 5, "rpmlm: LM %d created %s", cn, created_text);
  const int lrc = rpmlog("LGW", 1, lm.MSGTEXTLM, 0);
  if (lrc == 0) {
    const int erc = rpmecp(cn, "e", " ", "");
    if (erc != 0) LPDIAG(kWord, "l", 1, "rpmlm: rpmecp(%d, e) returns %d", cn, erc);
  } else {
    const int qrc = rpmecp(cn, "q", " ", "");
    LPDIAG(kWord, "l", 1, "rpmlm: LGW for LM %d returns %d, requeued: %d", cn, lrc, qrc);
  }
  return lrc;
}
