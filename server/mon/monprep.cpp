// Send preparation: ready at once, or a job file for the post-processing
// service.
//
// The job's header version comes from the destination's COMPFLAGS (for
// compression) and CRYPFLAGS (for encryption): the first character when it
// is the digit 1 or 2, else 1; with both the smaller one.  The character
// conversion is by the system's code table for a file of code A to a
// recipient of code E (table "AE") and the other way round ("EA"); a
// recipient whose CODE begins with T names its own table, which the job
// carries beside the conversion "U".
//
// A job file appears only complete: it is written under its name plus
// ".tmp" and renamed; a failed write leaves no file under the final name.
//
// Uses: the command field cache, the value conversions, the environment
// and data-set-name services, the date service, the log context, the
// partner parameters, the key list, the job files of the utility library,
// the transmitter control and the monitor log.
#include "server/mon/monprep.h"

#include <algorithm>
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
#include "core/base/rpxdt.h"
#include "core/cmd/zyncal.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/xmtctl.h"
#include "core/tables/et.h"
#include "core/tables/fieldcache.h"
#include "core/tables/rpodat.h"
#include "server/mon/sendroad.h"
#include "util/kox_fileio.h"
#include "util/kox_jobfile.h"

using namespace zyn::mon;

namespace {

constexpr const char *kWord = "RPMSAT";
constexpr const char *kFunc = "rpmsat";

// The fields of the send job that the preparation reads.
struct Job {
  const char *s_cn = "";
  int32_t cn = 0;
  char type[3] = "";
  char status[3] = "";
  int16_t comp = 0;
  int16_t cryp = 0;
  char dsntemp[255] = "";
  char dsnlocal[255] = "";
  char recfm[2] = "";
  char vftyp[2] = "";
  int32_t maxrecl = 0;
  ETelem et{};
};

// Sets STATUS to letter with the command's mode letter, then drops the
// command from the cache.  0 or 99 after FUNCTION_FAILED.
int finish(const Job &j, char letter) {
  const std::string ks = with_mode(letter, j.status);
  char value[3] = "";
  ks.copy(value, 2);
  const int rc = rpdcch(DBCUPDT, j.s_cn, "STATUS", value, sizeof value);
  if (rc != 0) {
    func_failed(kFunc, std::string("rpdcch(DBCUPDT, s_cn_sk, QUOTE(STATUS), \"") + value + "\", L_KS)", rc);
    return 99;
  }
  (void)rpdcch(DBCDEL, j.s_cn, "", nullptr, 0);
  return 0;
}

// Header version of one flags text: its first character 1 or 2, else 1.
int version_of(const char *flags) {
  return flags[0] == '2' ? 2 : 1;
}

int header_version(const Job &j, const char *siddest) {
  int v = 2;
  char flags[16] = "";
  if (j.comp != 0) {
    flags[0] = '\0';
    (void)rpodat_text(RPODAT_COMPFLAGS, siddest, flags, sizeof flags);  // none: version 1
    v = std::min(v, version_of(flags));
  }
  if (j.cryp != 0) {
    flags[0] = '\0';
    (void)rpodat_text(RPODAT_CRYPFLAGS, siddest, flags, sizeof flags);
    v = std::min(v, version_of(flags));
  }
  return v;
}

// The code table of the conversion part: charconv and table.  0 or the
// environment service's code.
int code_table(const Job &j, int32_t *charconv, char *table) {
  *charconv = JOB_CONV_UNICODE;
  table[0] = '\0';
  char code_vd[5] = "";
  if (rpdcch(DBCGET, j.s_cn, "CODE_VD", code_vd, sizeof code_vd) != 0) code_vd[0] = '\0';
  const char *pair = nullptr;
  if (code_vd[0] == 'A' && j.et.CODE[0] == 'E') pair = "AE";
  if (code_vd[0] == 'E' && j.et.CODE[0] == 'A') pair = "EA";
  if (pair != nullptr) {
    *charconv = JOB_CONV_TABLE;
    return lpenv(LPENV_GETENV, "DSN_COCO", table, pair);
  }
  if (j.et.CODE[0] == 'T') std::snprintf(table, LPENV_VALUE_SIZE, "%s", j.et.CODETABLE);
  return 0;
}

// Step 5: the encryption part.  0 with the part set; 1 when the command was
// held (a missing key, an unknown USEPKI); 99 after FUNCTION_FAILED; else
// the setter's code.
int crypt_part(const Job &j, JobInfo *info, const std::string &output) {
  char now[RPXDT_DATELEN] = "";
  char siddest[17] = "";
  int rc = rpxdt(DT_NOW, now);
  if (rc != 0) {
    func_failed(kFunc, "rpxdt(DT_NOW, dt_now)", rc);
    return 99;
  }
  if (get_field(kFunc, "s_cn_sk", j.s_cn, "SIDDEST", "sid_dest", siddest, sizeof siddest) != 0) return 99;
  LPDIAG(kWord, "t", 1, "SIDDEST for %s is %s", j.s_cn, siddest);
  char usepki[8] = "";
  (void)rpodat_text(RPODAT_USEPKI, siddest, usepki, sizeof usepki);
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(usepki[0])));
  KeyEntry pub{}, priv{};
  const char *pki = "No";
  if (c == 'J' || c == 'Y') {
    pki = "Yes";
  } else if (c == 'N') {
    for (int16_t fpublic : {1, 0}) {
      KeyEntry &key = fpublic != 0 ? pub : priv;
      rc = GetKeyEntryBySid(siddest, now, fpublic, &key);
      const char *which = fpublic != 0 ? "pub" : "priv";
      if (rc != 0) {
        LPDIAG(kWord, "t", 1, "GetKeyEntryBySid %s (%s) returns %d", siddest, which, rc);
        if (finish(j, 'h') != 0) return 99;
        (void)rpmlog("INVALID_CRYPKEY", 4, siddest, static_cast<int32_t>(fpublic), now, static_cast<int32_t>(rc), 0);
        return 1;
      }
      LPDIAG(kWord, "t", 1, "GetKeyEntryBySid %s (%s) gets %s", siddest, which, key.szKeyFile);
    }
  } else {
    if (finish(j, 'h') != 0) return 99;
    (void)rpmlog("INVALID_VALUE_S", 3, kFunc, "USEPKI", usepki, 0);
    return 1;
  }
  char oid[27] = "";
  (void)rpodat_odette_id(siddest, oid, sizeof oid);
  rc = setCryptInfo(info, JOB_ENCRYPT, JOB_IDEA, priv.szKeyFile, pub.szKeyFile, 0, 0, output.c_str(), oid, pki);
  LPDIAG(kWord, "t", 1, "setCryptInfo %s returns %d ", output.c_str(), rc);
  return rc;
}

// Steps 4 to 9: the job for the post-processing service.  0, or 99.
int hand_over(const Job &j) {
  char siddest[17] = "";
  if (get_field(kFunc, "s_cn_sk", j.s_cn, "SIDDEST", "sid_dest", siddest, sizeof siddest) != 0) return 99;
  int code = 0;
  char name[LPENV_VALUE_SIZE] = "";
  std::string output;
  int rc = lpenv(LPENV_GETENV, "DSN_CNV_TEMP", name, static_cast<unsigned int>(j.cn));
  char *unique = nullptr;
  if (rc == 0 && (rc = lpdsn(DSN_NEW_NAME, name, &unique)) == 0 && unique != nullptr) output = unique;
  if (output.size() >= 255) output.resize(254);
  code |= rc;
  JobInfo info{};
  (void)initJobInfo(&info);
  LPDIAG(kWord, "t", 1, "initJobInfor returns %d ", 0);

  const int hv = header_version(j, siddest);
  char version[8] = "";
  std::snprintf(version, sizeof version, "%03d", hv);
  rc = setGlobalInfo(&info, version, JOB_SEND, j.dsnlocal, j.recfm[0], j.vftyp[0], 0, hv);
  LPDIAG(kWord, "t", 1, "setGlobalInfo returns %d ", rc);
  code |= rc;

  int32_t charconv = 0;
  char table[LPENV_VALUE_SIZE] = "";
  code |= code_table(j, &charconv, table);
  rc = setConversionInfo(&info, charconv, table, JOB_CONV_UNICODE, 0, 0, "");
  LPDIAG(kWord, "t", 1, "setConversionInfo returns %d ", rc);
  code |= rc;

  if (j.comp != 0) {
    const char *out = j.cryp != 0 ? "" : output.c_str();
    rc = setCompressionInfo(&info, JOB_COMPRESS, JOB_ZIP, 0, out);
    LPDIAG(kWord, "t", 1, "setCompressionInfo %s returns %d ", out, rc);
    code |= rc;
  }
  if (j.cryp != 0) {
    rc = crypt_part(j, &info, output);
    if (rc == 1) return 0;  // held, and said why
    if (rc == 99) return 99;
    code |= rc;
  }

  char job[LPENV_VALUE_SIZE] = "";
  rc = lpenv(LPENV_GETENV, "DSN_CNV_JOB_IN", job, static_cast<unsigned int>(j.cn));
  if (rc == 0) {
    const std::string tmp = std::string(job) + ".tmp";
    rc = writeJobFile(tmp.c_str(), info, JOB_SEND);
    if (rc == 0 && kox_rename(tmp.c_str(), job) != 0) rc = 99;  // never a job the service cannot see
  }
  LPDIAG(kWord, "t", 1, "writeJobFile %s returns %d ", job, rc);
  code |= rc;

  char rel[256] = "";
  code |= A2RTmpFname(output.c_str(), rel);

  if (code != 0) {
    LPDIAG(kWord, "t", 1, "Fehler bei der Uebergabe an den Service Provider (rc=%d)", code);
    (void)rpmlog("ERR_TO_ZYNSP", 1, static_cast<int32_t>(code), 0);
    return finish(j, 'h');
  }
  const std::string ks = with_mode('c', j.status);
  char value[3] = "";
  ks.copy(value, 2);
  if ((rc = rpdcch(DBCUPDT, j.s_cn, "STATUS", value, sizeof value)) != 0) {
    func_failed(kFunc, "rpdcch(DBCUPDT, s_cn_sk, QUOTE(STATUS), ks, L_KS)", rc);
    return 99;
  }
  if ((rc = rpdcch(DBCUPDT, j.s_cn, "DSNTEMP", rel, 255)) != 0) {
    func_failed(kFunc, "rpdcch(DBCUPDT, s_cn_sk, QUOTE(DSNTEMP), dsn_temp, 255)", rc);
    return 99;
  }
  (void)rpdcch(DBCDEL, j.s_cn, "", nullptr, 0);
  (void)rpmlog("TO_ZYNSP", 1, j.cn, 0);
  return 0;
}

int prepare(const char *cn_text) {
  Job j;
  j.s_cn = cn_text != nullptr ? cn_text : "";
  j.cn = cn_of(j.s_cn);
  if (getETelemByCnsk(j.cn, &j.et) == 0) {  // a response to send has none
    (void)rpxkontext_set_typ("S");
    (void)rpxkontext_set_id(j.et.CNSE);
  }
  if (get_field(kFunc, "s_cn_sk", j.s_cn, "STATUS", "&(ks)", j.status, sizeof j.status) != 0 ||
      get_field(kFunc, "s_cn_sk", j.s_cn, "CMDTYPE", "kt", j.type, sizeof j.type) != 0)
    return 99;
  const bool send_job = std::strcmp(j.type, "SK") == 0;
  if (send_job &&
      (rpdcch(DBCGET, j.s_cn, "FLAGCOMP", &j.comp, sizeof j.comp) != 0 ||
       rpdcch(DBCGET, j.s_cn, "FLAGCRYP", &j.cryp, sizeof j.cryp) != 0 ||
       rpdcch(DBCGET, j.s_cn, "DSNTEMP", j.dsntemp, sizeof j.dsntemp) != 0 ||
       rpdcch(DBCGET, j.s_cn, "DSNLOCAL", j.dsnlocal, sizeof j.dsnlocal) != 0 ||
       rpdcch(DBCGET, j.s_cn, "RECFM", j.recfm, sizeof j.recfm) != 0 ||
       rpdcch(DBCGET, j.s_cn, "VFTYP", j.vftyp, sizeof j.vftyp) != 0 ||
       rpdcch(DBCGET, j.s_cn, "MAXRECL", &j.maxrecl, sizeof j.maxrecl) != 0)) {
    if (finish(j, 'h') != 0) return 99;
    (void)rpmlog("CMD_INCONS", 1, j.s_cn, 0);
    return 0;
  }
  if (!send_job || (j.comp == 0 && j.cryp == 0) || j.dsntemp[0] != '\0') {
    if (finish(j, 'f') != 0) return 99;
    (void)send_peers().xmt(XMT_WAKE);
    return 0;
  }
  return hand_over(j);
}

}  // namespace

extern "C" int rpmsat(const char *cn_text) {
  const int rc = prepare(cn_text);
  return rc == 0 ? 0 : hold_unfinished(cn_text, rc);
}
