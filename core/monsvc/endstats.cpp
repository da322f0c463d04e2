// Statistics records of ended commands: the values of a send job's record
// (GetSendJobParams, SendJobStatistics), of a deleted send entry
// (SendDelJobStatistics), of a delivery and of an end-to-end response,
// gathered from the rows and the command field cache and handed to the
// transfer statistics.  Reading failures never stop the end of a command:
// the record is written with the defaults, or skipped where a reader says.
//
// The delete reason of a send job is a file named by DSN_DELREASON with the
// send entry's number; its first 128 bytes are the reason and the file is
// removed after reading.  The built-in pattern's one number field is
// filled here; nothing of the pattern is used as a printf format.
//
// Uses: the table modules ET, SK, SE, KT, VD, IE, QS, the command field
// cache, the environment service, the data-set names, the date service, the
// parameter values, the event log of this folder and the transfer
// statistics (peers.h).
#include "core/monsvc/endstats.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/tables/fieldcache.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/peers.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"
#include "util/kox_fileio.h"

namespace zyn::monsvc {

std::string &serial_label() {
  static std::string label;
  return label;
}

}  // namespace zyn::monsvc

using namespace zyn::monsvc;

namespace {

constexpr const char *kWord = "RPMSTAT";
constexpr size_t kReasonMax = 128;

// The one call of the transfer statistics.
int record(int16_t direction, int32_t cn, int32_t cn2, const char *uid, const char *vdsn, const char *dsn,
           const char *dtcreat, const char *sidorig, const char *siddest, const char *label, const char *dtend,
           int64_t bytes, int64_t size, const char *format, int32_t sendatt, const char *status,
           const char *delreason, const char *action) {
  return zyn::mo::peers().stat(direction, cn, cn2, uid, vdsn, dsn, dtcreat, sidorig, siddest, label, dtend, bytes,
                             size, format, sendatt, status, delreason, action);
}

int16_t statistics_level() { return rpdprm_values.STATISTICS; }

// The row of key read by get into *row: true, or false after the trace
// "<fn> (<key>) returns <code>".
template <class Row>
bool read_row(const char *fn, int (*get)(int32_t, Row *), int32_t key, Row *row) {
  const int rc = get(key, row);
  if (rc != 0) LPDIAG(kWord, "s", 6, "%s (%d) returns %d", fn, key, rc);
  return rc == 0;
}

// The answer of an ET reader fn for key: the row's destination and
// virtual file name, and its other command number (other) into *out; 1.
int et_line(const char *fn, int32_t key, const ETelem &et, int32_t other, char *siddest, char *vdsn, int32_t *out) {
  put_n(siddest, sizeof et.SIDDEST, et.SIDDEST);
  put_n(vdsn, sizeof et.VDSN, et.VDSN);
  *out = other;
  LPDIAG(kWord, "s", 6, "%s (%d): %s %s %d", fn, key, et.SIDDEST, et.VDSN, other);
  return 1;
}

// The format text: RECFM, with MAXRECL behind a fixed format.
std::string format_of(const char *recfm, int32_t maxrecl) {
  if (recfm[0] == 'F' || recfm[0] == 'f') return std::string(recfm) + std::to_string(static_cast<long>(maxrecl));
  return recfm;
}

int64_t file_size(const char *dsn) {
  int64_t size = 0;
  if (dsn[0] == '\0' || lpdsn(DSN_SIZE, dsn, &size) != 0) return 0;
  return size;
}

// The delete reason of send entry cnse from its reason file, which is
// removed; "-" without one.
std::string delete_reason(int32_t cnse) {
  char pattern[LPENV_VALUE_SIZE] = "";
  const int rc = lpenv(LPENV_GETENV, "DSN_DELREASON", pattern);
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "SendJobStatistics(): lpenv(GETENV, DSN_DELREASON, ...) failed with rc = %d", rc);
    return "-";
  }
  // Fill the one number field of the built-in pattern ("%06d"); "%%" is a
  // percent sign of the directory part.
  std::string path;
  bool filled = false;
  for (size_t i = 0; pattern[i] != '\0'; ++i) {
    if (pattern[i] == '%' && pattern[i + 1] == '%') {
      path += '%';
      ++i;
    } else if (!filled && std::strncmp(pattern + i, "%06d", 4) == 0) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(cnse));
      path += digits;
      filled = true;
      i += 3;
    } else {
      path += pattern[i];
    }
  }
  FILE *fp = kox_fopen(path.c_str(), "rb");
  if (fp == nullptr) return "-";
  char buf[kReasonMax + 1] = "";
  const size_t n = std::fread(buf, 1, kReasonMax, fp);
  buf[n] = '\0';
  (void)kox_fclose(fp);
  if (kox_unlink(path.c_str()) != 0) LPDIAG(kWord, "s", 1, "SendJobStatistics(): %s not removed", path.c_str());
  return std::string(buf, ::strnlen(buf, n));
}

}  // namespace

extern "C" {

int ReadETLine(int32_t cnse, char *siddest, char *vdsn, int32_t *cnsk) {
  ETelem et{};
  const int rc = getETelemByCnse(cnse, &et);
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "ReadETLine getETelemByCnse failed with %d", rc);
    return 0;
  }
  return et_line("ReadETLine", cnse, et, et.CNSK, siddest, vdsn, cnsk);
}

int ReadETLineBySK(int32_t cnsk, char *siddest, char *vdsn, int32_t *cnse) {
  ETelem et{};
  const int rc = getETelemByCnsk(cnsk, &et);
  if (rc != 0) {
    LPDIAG(kWord, "s", 6, "ReadETLineBySK getETelemByCnsk (%d) failed with %d", cnsk, rc);
    return 0;
  }
  return et_line("ReadETLineBySK", cnsk, et, et.CNSE, siddest, vdsn, cnse);
}

int ReadSKLine(int32_t cnsk, int64_t *cntbyte, int32_t *cntsendatt, int32_t *cnse) {
  SKelem sk{};
  const int rc = getSKelemByCn(cnsk, &sk);
  if (rc == 0) {
    *cntbyte = sk.CNTBYTE;
    *cntsendatt = sk.CNTSENDATT;
    *cnse = sk.CNSE;
  }
  LPDIAG(kWord, "s", 6, "ReadSKLine (%d) returns %d", cnsk, rc);
  return rc;
}

int ReadSELine(int32_t cnse, int32_t *cnie, char *uidsender, char *sidsender, char *label) {
  SEelem se{};
  if (!read_row("ReadSELine", getSEelemByCn, cnse, &se)) return 0;
  *cnie = se.CNIE;
  put_n(uidsender, sizeof se.UIDSENDER, se.UIDSENDER);
  put_n(sidsender, sizeof se.SIDSENDER, se.SIDSENDER);
  put_n(label, sizeof se.SEUSRLABEL, se.SEUSRLABEL);
  serial_label() = se.SEUSRLABEL;
  LPDIAG(kWord, "s", 6, "ReadSELine (%d): %d %s %s '%s'", cnse, se.CNIE, se.UIDSENDER, se.SIDSENDER, se.SEUSRLABEL);
  return 1;
}

int ReadKTLine(int32_t cn, char *status, char *dtdone) {
  KTelem kt{};
  if (!read_row("ReadKTLine", getKTelemByCn, cn, &kt)) return 0;
  put_n(status, sizeof kt.STATUS, kt.STATUS);
  put_n(dtdone, sizeof kt.DTDONE, kt.DTDONE);
  LPDIAG(kWord, "s", 6, "ReadKTLine (%d): %s '%s'", cn, kt.STATUS, kt.DTDONE);
  return 1;
}

int ReadVdLine(int32_t cn, char *recfm, int32_t *maxrecl) {
  VDelem vd{};
  if (!read_row("ReadVdLine", getVDelemByCn, cn, &vd)) {
    *maxrecl = 0;
    return 0;
  }
  put_n(recfm, sizeof vd.RECFM, vd.RECFM);
  *maxrecl = vd.MAXRECL;
  LPDIAG(kWord, "s", 6, "ReadVdLine (%d): %s %d", cn, vd.RECFM, vd.MAXRECL);
  return 1;
}

int ReadIELine(int32_t cnie, int32_t *cnsk) {
  IEelem ie{};
  if (!read_row("ReadIELine", getIEelemByCn, cnie, &ie)) return 0;
  *cnsk = ie.CNSK;
  LPDIAG(kWord, "s", 6, "ReadIELine (%d): %d", cnie, ie.CNSK);
  return 1;
}

int GetSendJobParams(int32_t *cnse, int32_t *cnsk, SENDJOBPARAMS *out) {
  *out = SENDJOBPARAMS{};
  put(out->label, "lbl?");
  put(out->dtend, "0000/00/00 ??:??:??");
  put(out->dtcreat, "0000/00/00 ??:??:??");
  out->bytes = -1;
  out->sendatt = -1;
  put(out->status, "-?-");
  put(out->format, "?");
  put(out->sidorig, "???");
  put(out->siddest, "???");
  put(out->vdsn, "???VDSN???");
  put(out->dsnlocal, "???LocDsn???");

  if (*cnse != 0 && *cnsk == 0) {
    if (ReadETLine(*cnse, out->siddest, out->vdsn, cnsk) == 1 && *cnsk != 0) {
      int32_t se = 0;
      (void)ReadSKLine(*cnsk, &out->bytes, &out->sendatt, &se);
    }
  } else if (*cnse == 0 && *cnsk != 0) {
    if (ReadSKLine(*cnsk, &out->bytes, &out->sendatt, cnse) == 0 && *cnse != 0) {
      int32_t sk = 0;
      (void)ReadETLineBySK(*cnsk, out->siddest, out->vdsn, &sk);
    }
  }
  if (*cnse == 0 || *cnsk == 0) {
    LPDIAG(kWord, "s", 3, "GetSendJobParams (): SE (%d) or SK (%d) isn't available.", *cnse, *cnsk);
    return -1;
  }
  int32_t cnie = 0;
  char label[21] = "";
  if (ReadSELine(*cnse, &cnie, out->uid, out->sidorig, label) != 1) {
    LPDIAG(kWord, "s", 3, "GetSendJobParams (): ReadSELine failed.");
    return 0;
  }
  put(out->label, label[0] != '\0' ? label : "-nolbl-");
  out->forwarded = cnie != 0 ? 1 : 0;
  if (ReadKTLine(*cnsk, out->status, out->dtend) != 1) {
    LPDIAG(kWord, "s", 3, "GetSendJobParams (): ReadKTLine failed.");
    return 0;
  }
  char s_sk[12] = "";
  std::snprintf(s_sk, sizeof s_sk, "%d", static_cast<int>(*cnsk));
  if (rpdcch(DBCGET, s_sk, "DSNLOCAL", out->dsnlocal, sizeof out->dsnlocal) != 0 ||
      rpdcch(DBCGET, s_sk, "DTAVAIL", out->dtcreat, sizeof out->dtcreat) != 0)
    return -3;
  char recfm[2] = "";
  int32_t maxrecl = 0;
  if (ReadVdLine(out->forwarded != 0 ? cnie : *cnse, recfm, &maxrecl) != 1) return -4;
  put(out->format, format_of(recfm, maxrecl).c_str());
  return 1;
}

namespace {

// The record of SendJobStatistics; status and dtdone (both or neither)
// stand for the send job's KT row.
int send_job_record(int32_t cnse, int32_t cnsk, int ended, const char *status, const char *dtdone) {
  const int16_t level = statistics_level();
  if (!((ended != 0 && level >= 1) || (ended == 0 && level >= 6))) {
    LPDIAG(kWord, "s", 6, "SendJobStatistics (): nothing to do.");
    return 0;
  }
  SENDJOBPARAMS p{};
  const int rc = GetSendJobParams(&cnse, &cnsk, &p);
  if (rc != 1) return rc;
  if (status != nullptr && dtdone != nullptr) {
    put(p.status, status);
    put(p.dtend, dtdone);
  }
  std::string action, reason;
  if (ended == 1) {
    action = p.forwarded != 0 ? "FWD" : "SNT";
  } else {
    if (rpxdt(DT_NOW, p.dtend) != 0) p.dtend[0] = '\0';
    reason = delete_reason(cnse);
    action = "DEL";
  }
  const int src = record(1, cnse, cnsk, p.uid, p.vdsn, p.dsnlocal, p.dtcreat, p.sidorig, p.siddest, p.label, p.dtend,
                         p.bytes, file_size(p.dsnlocal), p.format, p.sendatt, p.status, reason.c_str(), action.c_str());
  return src == 0 ? 1 : -1;
}

}  // namespace

int SendJobStatistics(int32_t cnse, int32_t cnsk, int ended) {
  return send_job_record(cnse, cnsk, ended, nullptr, nullptr);
}

int SendJobEndStatistics(int32_t cnsk, const char *status, const char *dtdone) {
  return send_job_record(0, cnsk, 1, status, dtdone);
}

int SendDelJobStatistics(int32_t cnse) {
  if (statistics_level() == 0) return 0;
  ETelem et{};
  int rc = getETelemByCnse(cnse, &et);
  if (rc != 0) {
    LPDIAG(kWord, "s", 1, "SendDelJobStatistics getETelemByCnse failed with %d", rc);
    et = ETelem{};
  }
  SEelem se{};
  if (getSEelemByCn(cnse, &se) != 0) se = SEelem{};
  KTelem kt{};
  if (getKTelemByCn(cnse, &kt) != 0) kt = KTelem{};
  VDelem vd{};
  if (getVDelemByCn(cnse, &vd) != 0) vd = VDelem{};
  char now[RPXDT_DATELEN] = "";
  (void)rpxdt(DT_NOW, now);
  return record(1, cnse, et.CNSK, se.UIDSENDER, et.VDSN, vd.DSNLOCAL, kt.DTCREATED, se.SIDSENDER, et.SIDDEST,
                se.SEUSRLABEL[0] != '\0' ? se.SEUSRLABEL : "-nolbl-", now, 0, 0, vd.RECFM, 0, "d", "", "DEL");
}

int rpm_stat_delivery(void) {
  char vdsn[27] = "", dsnlocal[255] = "", dtreceived[20] = "", sidsender[17] = "", dtavail[20] = "";
  int32_t cnie = 0;
  if (cache_get("ec_IZ", "Ms_cncmd", Ms_cncmd, "VDSN", vdsn, sizeof vdsn) != 0 ||
      cache_get("ec_IZ", "Ms_cncmd", Ms_cncmd, "DSNLOCAL", dsnlocal, sizeof dsnlocal) != 0 ||
      cache_get("ec_IZ", "Ms_cncmd", Ms_cncmd, "DTRECEIVED", dtreceived, sizeof dtreceived) != 0 ||
      cache_get("ec_IZ", "Ms_cncmd", Ms_cncmd, "SIDSENDER", sidsender, sizeof sidsender) != 0 ||
      cache_get("ec_IZ", "Ms_cncmd", Ms_cncmd, "CNIE", &cnie, sizeof cnie) != 0)
    return 0;  // reported; the record is skipped
  (void)rpdcch(DBCGET, Ms_cncmd, "DTAVAIL", dtavail, sizeof dtavail);  // empty when unknown
  int32_t cnsk = 0;
  if (ReadIELine(cnie, &cnsk) != 1) {
    func_failed("ec_IZ", "ReadIELine", 0);
    return 0;
  }
  int32_t vd_cn = cnie;
  if (cnsk > 0) {
    int64_t b = 0;
    int32_t att = 0, cnse = 0;
    if (ReadSKLine(cnsk, &b, &att, &cnse) != 0) {
      func_failed("ec_IZ", "ReadSKLine", 0);
      return 0;
    }
    vd_cn = cnse;
  }
  char recfm[2] = "";
  int32_t maxrecl = 0;
  if (ReadVdLine(vd_cn, recfm, &maxrecl) != 1) {
    func_failed("ec_IZ", "ReadVdLine", 0);
    return 0;
  }
  char mode[11] = "";
  (void)eerp_out(sidsender, mode);
  const char *status = Mrequest[0] == 'd' ? "dn" : eerp_held(mode) ? nullptr : "en";
  LPDIAG(kWord, "s", 11, "rpmec eerp = %s", mode);
  LPDIAG(kWord, "s", 11, "rpmec status = %s", status != nullptr ? status : "NULL");
  ETelem et{};
  if (getETelemByCnie(cnie, &et) != 0) et = ETelem{};
  IEelem ie{};
  if (getIEelemByCn(cnie, &ie) != 0) ie = IEelem{};
  int64_t bytes = 0;
  (void)rpdcch(DBCGET, Ms_cncmd, "CNTBYTE", &bytes, sizeof bytes);
  (void)record(0, cnie, Mcn_cmd, "", vdsn, dsnlocal, dtavail, sidsender, et.SIDDEST, nullptr, dtreceived, bytes,
               ie.CNTBYTE, format_of(recfm, maxrecl).c_str(), 0, status, nullptr, "RCV");
  return 0;
}

int rpm_stat_qs(int32_t cn, int32_t cnie, const char *status) {
  QSelem qs{};
  if (getQSelemByCn(cn, &qs) != 0) qs = QSelem{};
  if (qs.DTENDSEND[0] == '\0') {
    (void)rpxdt(DT_NOW, qs.DTENDSEND);
    QSelem upd = qs;
    upd.CN = cn;
    const int rc = updQSDtendsend(&upd);
    if (rc != 0) LPDIAG(kWord, "s", 1, "rpm_stat_qs: DTENDSEND of %d not written (%d)", cn, rc);
  }
  return record(2, cnie, cn, "USER", qs.VDSN, "", qs.DTAVAIL, qs.SIDORIG, qs.SIDDEST, "", qs.DTENDSEND, 0, 0, "", 0,
                status, "", "SQS");
}

}  // extern "C"
