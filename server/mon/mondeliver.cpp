// The delivery command of a received file.
//
// rpmiz chooses the receive entry and records it.  A received file that
// carries a processed-file header (it was compressed, encrypted or signed,
// or converted by the sender) first goes to the post-processing service:
// the job says what to undo (from the header), which keys to use, which
// code conversion to make and where the output goes; it is written under
// its name plus ".tmp" and renamed, so that the service never sees half a
// job, and the delivery waits in "c" until the monitor reads the finished
// job back and queues it again.  That second run, and a file without a
// header (or every file when AUTODECRYP says never to look), is delivered
// to its target.  A header that cannot be read is tried again after
// DTCOPY.  After a delivery the delivery waits for its end ("p"), the redo
// log records how the end-to-end response can be made again, and the
// delivery ends.
//
// The job file's Format is the record-format letter (T, U, F, V, or X when
// the header's format is unknown), the same form the send road writes, so
// that the service reads one form on both roads.
#include "server/mon/mondeliver.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/calrec.h"
#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/redolog.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/cmd/zyncal.h"
#include "core/db/txguard.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/endrecover.h"
#include "core/monsvc/monlog.h"
#include "core/tables/et.h"
#include "core/tables/fieldcache.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/rpodat.h"
#include "core/tables/vd.h"
#include "server/mon/monhdr.h"
#include "server/mon/monmatch.h"
#include "server/mon/monrcvutil.h"
#include "server/mon/montarget.h"
#include "util/kox_fileio.h"
#include "util/kox_jobfile.h"

namespace {

constexpr const char *kWord = "rpm";

// A delivery that has been made waits for its end ("p" with its mode
// letter): a monitor stopped before the end leaves it to the pass over
// half-done ends, which ends it, instead of delivering it again.  0 or the
// code of the read or write.
int wait_for_end(int32_t cn, const char *cn_text) {
  KTelem kt{};
  int rc = getKTStatusByCn(cn, &kt);
  if (rc != 0) return rc;
  kt.CN = cn;
  kt.STATUS[0] = 'p';
  if (kt.STATUS[1] == '\0') kt.STATUS[1] = 'n';
  kt.STATUS[2] = '\0';
  if ((rc = updKTStatus(&kt)) != 0) return rc;
  (void)rpdcch(DBCSET, cn_text, "STATUS", kt.STATUS, sizeof kt.STATUS);  // the cached copy follows the row
  return 0;
}

int failed(const char *call, int rc) {
  (void)rpmlog("FUNCTION_FAILED", 3, "rpmiz", call, rc, 0);
  return 99;
}

int set_status(int32_t cn, const char *status, const char *schedule) {
  KTelem kt{};
  kt.CN = cn;
  zyn::mon::put(kt.STATUS, status);
  if (schedule == nullptr) return updKTStatus(&kt);
  zyn::mon::put(kt.DTSCHEDULE, schedule);
  return updKTStatusSch(&kt);
}

// The delivery again after DTCOPY ("qn").  99.
int retry_later(int32_t cn) {
  char interval[41] = "";
  if (rpdprm("get", "DTCOPY", interval) != 0) {
    (void)rpmlog("PARM_UNAVAILABLE", 2, "rpmiz", "DTCOPY", 0);
    return 99;
  }
  char when[20] = "";
  int rc = rpxdt(DT_NOW, when);
  if (rc != 0) return failed("rpxdt(DT_NOW, dt_schedule)", rc);
  if ((rc = rpxdt(DT_ADD, when, interval)) != 0) return failed("rpxdt(DT_ADD, dt_schedule, tint_wait)", rc);
  if ((rc = set_status(cn, "qn", when)) != 0) return failed("updKTStatusSch(&elem)", rc);
  return 99;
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

// One delivery's run.
struct Run {
  int32_t cn = 0;
  std::string cn_text;
  int32_t cn_ie = 0;
  std::string cnie_text;
  std::string temp;  // the received file, absolute
  int32_t cn_re = 0;
  RE_SETTINGS re{};
};

// Writes the status as letter followed by the command's mode letter.
int set_letter(const Run &r, char letter) {
  char status[3] = "";
  int rc = rpdcch(DBCGET, r.cn_text.c_str(), "STATUS", status, sizeof status);
  if (rc != 0) return rc;
  status[0] = letter;
  if (status[1] == '\0') status[1] = 'n';
  status[2] = '\0';
  return rpdcch(DBCUPDT, r.cn_text.c_str(), "STATUS", status, sizeof status);
}

// Holds the delivery after a failed hand-over.  99.
int hand_over_failed(const Run &r, int code) {
  if (set_letter(r, 'h') != 0) LPDIAG(kWord, "m", 1, "rpmiz: delivery %s not held", r.cn_text.c_str());
  (void)rpmlog("ERR_TO_ZYNSP", 1, static_cast<int32_t>(code), 0);
  (void)rpdcch(DBCDEL, r.cn_text.c_str(), nullptr, nullptr, 0);
  return 99;
}

// The decryption part: which keys the service is to use.  0 with the part
// set; 99 when the delivery cannot go on (held after a missing key, or a
// USEPKI value other than J, Y or N, which the dispatcher holds).
int crypt_part(const Run &r, JobInfo *job, const CsFileHeaderInfo &h) {
  char now[RPXDT_DATELEN] = "";
  int rc = rpxdt(DT_NOW, now);
  if (rc != 0) return failed("rpxdt(DT_NOW, dt_now)", rc);
  char sid[17] = "";
  if ((rc = rpdcch(DBCGET, r.cn_text.c_str(), "SIDSENDER", sid, sizeof sid)) != 0)
    return failed("rpdcch(DBCGET, Ms_cniz, \"SIDSENDER\", sid_sender, 0)", rc);
  LPDIAG(kWord, "m", 3, "SIDSENDER for %s is %s", r.cn_text.c_str(), sid);
  char usepki[8] = "";
  (void)rpodat_text(RPODAT_USEPKI, sid, usepki, sizeof usepki);  // none: not J, Y or N
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(usepki[0])));
  KeyEntry pub{}, priv{};
  const char *pki = "No";
  if (c == 'J' || c == 'Y') {
    pki = "Yes";  // the service's own key configuration
  } else if (c == 'N') {
    const struct {
      uint32_t id;
      int16_t fpublic;
      KeyEntry *key;
    } wanted[] = {{h.signKeyId, 1, &pub}, {h.encKeyId, 0, &priv}};
    for (const auto &w : wanted) {
      rc = GetKeyEntryByKeyId(static_cast<int32_t>(w.id), w.fpublic, w.key);
      if (rc == 0) continue;
      LPDIAG(kWord, "m", 1, w.fpublic != 0 ? "GetKeyEntryById(%8.8X, public) at  %s returns %d"
                                           : "GetKeyEntryById(%8.8X, private) at %s returns %d",
             static_cast<unsigned>(w.id), now, rc);
      if (set_letter(r, 'h') != 0) LPDIAG(kWord, "m", 1, "rpmiz: delivery %s not held", r.cn_text.c_str());
      char id[12] = "";
      std::snprintf(id, sizeof id, "%8.8X", static_cast<unsigned>(w.id));
      (void)rpmlog("KEYID_NOT_FOUND", 5, id, r.temp.c_str(), sid, static_cast<int32_t>(w.fpublic), now, 0);
      return 99;
    }
  } else {
    LPDIAG(kWord, "m", 1, "rpmiz: USEPKI '%s' of %s is none of J, Y, N", usepki, sid);
    return 99;
  }
  char oid[27] = "";
  (void)rpodat_odette_id(sid, oid, sizeof oid);  // an unknown id stays empty
  rc = setCryptInfo(job, JOB_DECRYPT, job->crypt.method, priv.szKeyFile, pub.szKeyFile, 0, 0, "", oid, pki);
  LPDIAG(kWord, "m", 3, "setCryptInfo %s returns %d ", r.temp.c_str(), rc);
  return 0;
}

// The hand-over of a file with a header to the post-processing service:
// the job file, then "c" with DSNTEMP naming the output.  786756, or 99.
int hand_over(const Run &r, JobInfo job, const CsFileHeaderInfo &h, const std::string &output) {
  const int code = static_cast<unsigned char>(job.global.format);
  LPDIAG(kWord, "m", 3, "getHeaderInfo %s returns %d ( %d %d ) (%d %c %d) (%8.8X %8.8X)", r.temp.c_str(), 0,
         job.compression.toDo, job.crypt.toDo, code, job.global.vfType, job.global.maxRecl,
         static_cast<unsigned>(h.signKeyId), static_cast<unsigned>(h.encKeyId));
  const char letter = job_format_letter(code);
  if (letter == 'X') LPDIAG(kWord, "m", 1, "Header contains invalid Format %d", code);
  VDelem vd{};
  vd.CN = r.cn_ie;
  vd.RECFM[0] = letter;
  vd.MAXRECL = job.global.maxRecl;
  (void)updVDRecfm(&vd);  // what the second run reads; a failure shows there as the old format
  (void)rpdcch(DBCDEL, r.cnie_text.c_str(), nullptr, nullptr, 0);
  (void)rpdcch(DBCDEL, r.cn_text.c_str(), nullptr, nullptr, 0);
  job.global.format = letter;

  char vft = r.re.s_vft[0] != '\0' && r.re.s_vft[0] != ' ' ? r.re.s_vft[0] : rpdprm_values.VFTYP;
  if (job.global.vfType == 'X' && vft != '\0') job.global.vfType = vft;
  job.global.direction = JOB_RECEIVE;

  if (job.crypt.toDo != 0 && crypt_part(r, &job, h) != 0) return 99;

  int rc = 0;
  char code_et[5] = "", code_vd[5] = "";
  if ((rc = rpdcch(DBCGET, r.cn_text.c_str(), "CODE", code_et, sizeof code_et)) != 0)
    return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(CODE), s_code_et, 0)", rc);
  if ((rc = rpdcch(DBCGET, r.cn_text.c_str(), "CODE_VD", code_vd, sizeof code_vd)) != 0)
    return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(CODE_VD), s_code_vd, 0)", rc);
  const std::string conv = zyn::mon::code_conversion(std::string(1, letter), code_vd, code_et, r.re.s_codetrans);
  int32_t kind = JOB_CONV_UNICODE;
  char table[LPENV_VALUE_SIZE] = "";
  if (conv == "AE" || conv == "EA") {
    kind = JOB_CONV_TABLE;
    if ((rc = lpenv(LPENV_GETENV, "DSN_COCO", table, conv.c_str())) != 0) return hand_over_failed(r, rc);
  } else if (conv == "T") {
    zyn::mon::put(table, r.re.s_codetable);
  }
  rc = setConversionInfo(&job, kind, table, JOB_CONV_UNICODE, 0, 0, output.c_str());
  LPDIAG(kWord, "m", 3, "setConversionInfo returns %d ", rc);
  if (rc != 0) return hand_over_failed(r, rc);

  char name[LPENV_VALUE_SIZE] = "";
  if ((rc = lpenv(LPENV_GETENV, "DSN_CNV_JOB_IN", name, static_cast<unsigned int>(r.cn))) != 0)
    return hand_over_failed(r, rc);
  const std::string tmp = std::string(name) + ".tmp";
  rc = writeJobFile(tmp.c_str(), job, JOB_RECEIVE);
  if (rc == 0 && kox_rename(tmp.c_str(), name) != 0) {
    rc = 99;  // never a job the service cannot see whole
    (void)kox_unlink(tmp.c_str());
  }
  LPDIAG(kWord, "m", 3, "writeJobFile %s returns %d ", name, rc);
  if (rc != 0) return hand_over_failed(r, rc);
  char rel[256] = "";
  if ((rc = A2RTmpFname(output.c_str(), rel)) != 0) {
    (void)kox_unlink(name);
    return hand_over_failed(r, rc);
  }

  {
    zyn::sql::TxGuard tx;
    // The delivery's row is written after the command's status, but IZ comes
    // before KT in the tables' lock order (core/tables/lockorder.h).
    zyn::tabfw::take_early({"IZ", "KT"});
    char status[3] = "";
    if ((rc = rpdcch(DBCGET, r.cn_text.c_str(), "STATUS", status, sizeof status)) != 0) {
      LPDIAG(kWord, "m", 1, "error(1) during serving to zynsp,rc=%d", rc);
    } else {
      status[0] = 'c';
      if (status[1] == '\0') status[1] = 'n';
      if ((rc = rpdcch(DBCUPDT, r.cn_text.c_str(), "STATUS", status, sizeof status)) != 0)
        LPDIAG(kWord, "m", 1, "error(2) during serving to zynsp,rc=%d", rc);
    }
    if (rc == 0) {
      IZelem iz{};
      iz.CN = r.cn;
      zyn::mon::put(iz.DSNTEMP, rel);
      if ((rc = updIZDsntemp(&iz)) == 0 && (rc = rpdcch(DBCSET, r.cn_text.c_str(), "DSNTEMP", rel, 255)) != 0)
        LPDIAG(kWord, "m", 1, "error(3) during serving to zynsp,rc=%d", rc);
    }
    if (rc == 0) rc = tx.commit();
  }  // not committed: rolled back here
  if (rc != 0) {
    (void)kox_unlink(name);  // the service must not work on a job nobody waits for
    (void)rpdcch(DBCDEL, r.cn_text.c_str(), nullptr, nullptr, 0);
    return hand_over_failed(r, rc);
  }
  (void)rpdcch(DBCDEL, r.cn_text.c_str(), nullptr, nullptr, 0);
  (void)rpmlog("TO_ZYNSP", 1, r.cn, 0);
  return IZ_HANDED_OVER;
}

// One run of the delivery command; rpmiz's result.
int run(const char *params) {
  Run r;
  r.cn_text = std::string(params != nullptr ? params : "").substr(0, 11);
  if (rpdprm_values.LID[0] == '\0') (void)rpdprm_load();
  int rc = rpxscn(&r.cn, r.cn_text.c_str());
  if (rc != 0) return failed("rpxcnv(S_TO_CN, ADDR(Mcn_iz), Ms_cniz)", rc);
  const char *cn_text = r.cn_text.c_str();
  IZelem row{};
  if (getIZelemByCn(r.cn, &row) == 0) {  // every message of this run names the incoming file
    (void)rpxkontext_set_typ("R");
    (void)rpxkontext_set_id(row.CNIE);
  }
  if ((rc = find_re(cn_text, &r.cn_re, &r.re)) != 0) return failed("find_re(&(cn_re) , &re)", rc);
  IZelem iz{};
  iz.CN = r.cn;
  iz.CNRE = r.cn_re;
  (void)updIZCnre(&iz);  // the cache below carries it
  if ((rc = rpdcch(DBCSET, cn_text, "CNRE", &r.cn_re, sizeof r.cn_re)) != 0)
    return failed("rpdcch(DBCSET, Ms_cniz, QUOTE(CNRE), &(cn_re), sizeof(CMDNUM))", rc);
  LPDIAG(kWord, "m", 3, "1. found cn_re %d", r.cn_re);
  if ((rc = rpdcch(DBCGET, cn_text, "CNIE", &r.cn_ie, sizeof r.cn_ie)) != 0)
    return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(CNIE), &(cn_ie), 0)", rc);
  r.cnie_text = std::to_string(r.cn_ie);
  char temp[256] = "";
  if ((rc = rpdcch(DBCGET, r.cnie_text.c_str(), "DSNLOCAL", temp, sizeof temp)) != 0)
    return failed("rpdcch(DBCGET, s_cnie, \"DSNLOCAL\", dsn_temp, 0)", rc);
  if ((rc = CnvFileName(temp, r.cn_ie)) != 0) return failed("CnvFileName(dsn_temp, cn_ie)", rc);
  r.temp = temp;
  char converted[256] = "";
  if ((rc = rpdcch(DBCGET, cn_text, "DSNTEMP", converted, sizeof converted)) != 0)
    return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(DSNTEMP), dsn_temp_conv, 0)", rc);

  // First run: a file with a header goes to the post-processing service.
  if (converted[0] == '\0' && rpdprm_values.AUTODECRYP != 'N' && rpdprm_values.AUTODECRYP != 'n') {
    JobInfo job{};
    CsFileHeaderInfo h{};
    const int header = getHeaderInfo(r.temp.c_str(), &job, &h);
    if (header != IZ_NO_HEADER) {
      // The output's name matters only for a hand-over.
      char name[LPENV_VALUE_SIZE] = "";
      char *unique = nullptr;
      int names = lpenv(LPENV_GETENV, "DSN_CNV_TEMP", name, static_cast<unsigned int>(r.cn));
      LPDIAG(kWord, "m", 3, "lpenv returns %d (%s)", names, name);
      if (names == 0) names = lpdsn(DSN_NEW_NAME, name, &unique);
      const std::string output = names == 0 && unique != nullptr ? unique : "";
      LPDIAG(kWord, "m", 3, "lpdsn returns %d (%s)(%s)", names, name, output.c_str());
      if (header == 0 && names == 0 && !output.empty() && output.size() < 255) return hand_over(r, job, h, output);
      LPDIAG(kWord, "m", 1, "getHeader returns %d", header != 0 ? header : names != 0 ? names : IZ_BAD_HEADER);
      return retry_later(r.cn);
    }
  }

  if ((rc = iz_ds(cn_text, r.cn_re, &r.re)) != 0) {
    LPDIAG(kWord, "m", 1, "iz_ds failed with %d", rc);
    return 99;
  }
  if ((rc = wait_for_end(r.cn, cn_text)) != 0) return failed("updKTStatus(&elem)", rc);
  redo_line(r.cn_ie);
  if ((rc = rpmecp(r.cn, "e", " ", " ")) != 0) {
    rpm_ends_unfinished();  // the pass over half-done ends starts it
    return failed("rpmecp(Mcn_iz, \"e\", S_BLANK, S_BLANK)", rc);
  }
  return 0;
}

}  // namespace

extern "C" int rpmiz(const char *params) {
  const int rc = run(params);
  // The run moved the delivery on in its row ("c", "q" later, "h"); the
  // dispatcher's KT row cache still holds the claimed status, so it is
  // dropped: a later look (the hold of a run that failed) reads the row.
  int32_t cn = 0;
  char status[3] = "";
  if (params != nullptr && rpxscn(&cn, std::string(params).substr(0, 11).c_str()) == 0 && cn > 0 &&
      rpdch(DBCGET, cn, RPDCH_STATUS, status) == 0)
    (void)rpdch(DBCDEL, cn, RPDCH_STATUS, nullptr);  // releases the entry just used
  return rc;
}
