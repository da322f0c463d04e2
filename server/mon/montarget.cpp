// Delivery of one received file to its target.
//
// The target name is built from partner data (the virtual file name and
// its user prefix), so it is kept under the user data directory: the name
// is made one path component ('/' and other separators become '_', "." and
// ".." are refused), a user prefix counts only when it names an existing
// user, and only a receive entry may name an absolute target.  The access
// check is made for the delivery's local user.  The file is copied under a
// fresh temporary name in the target's directory, given its permissions,
// and renamed over the target, so a reader never sees a partial file and a
// failed overwrite leaves the previous version.  Its mode is set explicitly
// (DFTAUT, else 0640), never from the umask.  The target chosen is
// recorded in the delivery's row before the copy: a delivery run again
// after an interrupted run (a monitor stopped or killed before the
// delivery's end was recorded) writes to the same target, so a file is
// delivered once, never a second time under a new name.
#include "server/mon/montarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/recfile.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/userexit2.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/proccheck.h"
#include "core/tables/btav.h"
#include "core/tables/errrec.h"
#include "core/tables/et.h"
#include "core/tables/fieldcache.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/re.h"
#include "core/tables/rpodat.h"
#include "server/mon/monbatch.h"
#include "server/mon/monrcvutil.h"

namespace {

constexpr const char *kWord = "rpm";
// Copy results that hold a delivery in replace mode (input unreadable or
// of an invalid format), and the one of a text file with binary zeros.
constexpr int kHoldCodes[] = {82186240, 82190336, 82194432, 81969152};
constexpr int kBinaryZeros = 82145280;

int failed(const std::string &call, int rc) {
  (void)rpmlog("FUNCTION_FAILED", 3, "iz_ds", call.c_str(), rc, 0);
  return 99;
}

std::string get_text(const char *cn, const char *field, int *rc) {
  char buf[256] = "";
  *rc = rpdcch(DBCGET, cn, field, buf, sizeof buf);
  return std::string(buf, strnlen(buf, sizeof buf));
}

bool first_is(const char *text, const char *letters) {
  return text != nullptr && text[0] != '\0' && std::strchr(letters, text[0]) != nullptr;
}

// The delivery being made.
struct Delivery {
  std::string cn_text;
  int32_t cn = 0;
  int32_t cn_ie = 0;
  std::string now, temp, vdsn, recfm, uid, siddest, target;
  int32_t cn_qs = 0;
};

// Reschedules the delivery: now + DTCOPY, status "qn".
int reschedule(const Delivery &d) {
  char interval[41] = "";
  if (rpdprm("get", "DTCOPY", interval) != 0) {
    (void)rpmlog("PARM_UNAVAILABLE", 2, "iz_ds", "DTCOPY", 0);
    return 99;
  }
  KTelem kt{};
  kt.CN = d.cn;
  int rc = rpxdt(DT_NOW, kt.DTSCHEDULE);
  if (rc != 0) return failed("rpxdt(DT_NOW, dt_schedule)", rc);
  if ((rc = rpxdt(DT_ADD, kt.DTSCHEDULE, interval)) != 0) return failed("rpxdt(DT_ADD, dt_schedule, tint_wait)", rc);
  zyn::mon::put(kt.STATUS, "qn");
  if ((rc = updKTStatusSch(&kt)) != 0) return failed("updKTStatusSch(&elem)", rc);
  (void)rpdcch(DBCDEL, d.cn_text.c_str(), nullptr, nullptr, 0);  // the status is read again
  return 0;
}

void hold(const Delivery &d) {
  KTelem kt{};
  kt.CN = d.cn;
  zyn::mon::put(kt.STATUS, "hn");
  (void)updKTStatus(&kt);  // a failure leaves it claimed; the dispatcher holds it then
}

int target_failed(const Delivery &d, const std::string &what, int code) {
  (void)rpmlog("IZ_COPY_FAILED_HEX", 5, d.cn_text.c_str(), d.temp.c_str(), what.c_str(), code, 0, 0);
  (void)rperrSetCommandError(d.cn_ie, IZ_ERR_DELIVERY, -1);  // the record explains the failure
  return 99;
}

// The held end-to-end response of a partner that wants them held.
int held_response(Delivery &d) {
  int rc = 0;
  const std::string sid = get_text(d.cn_text.c_str(), "SIDSENDER", &rc);
  if (rc != 0) return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(SIDSENDER), sid_orig, 0)", rc);
  char mode[10] = "";
  if (rpodat(RPODAT_EERP_OUT, sid.c_str(), mode, nullptr, nullptr) != 0) return 0;
  const std::string m = mode;
  if (m != "HOLD" && m != "HOLDIMMED" && m != "HOLDSYNC") return 0;
  QSelem qs{};
  if (getQSelemByCnie(d.cn_ie, &qs) == 0) return 0;  // made at an earlier attempt
  int32_t cn_qs = 0;
  if ((rc = rpddcn(&cn_qs)) != 0) return failed("rpddcn(ADDR(cn_qs))", rc);
  const std::string avail = get_text(d.cn_text.c_str(), "DTAVAIL", &rc);
  if (rc != 0) return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(DTAVAIL), dt_avail, 0)", rc);
  IEelem ie{};
  (void)getIEelemByCn(d.cn_ie, &ie);  // the name as received
  char neighb[17] = "";
  if ((rc = rpmst(STGET, STSIDNEIGHB, sid.c_str(), neighb)) != 0) {
    if (ie.SIDNEIGHB[0] == '\0') return failed("rpmst(STGET, STSIDNEIGHB, sid_orig, sid_neighb)", rc);
    zyn::mon::put(neighb, ie.SIDNEIGHB);  // no route: back the way the file came
  }
  qs = QSelem{};
  qs.CN = cn_qs;
  qs.CNIE = d.cn_ie;
  zyn::mon::put(qs.SIDORIG, sid);
  zyn::mon::put(qs.SIDDEST, d.siddest);
  zyn::mon::put(qs.VDSN, ie.VDSN);
  zyn::mon::put(qs.DTAVAIL, avail);
  zyn::mon::put(qs.SIDNEIGHB, neighb);
  if ((rc = insQSelem(&qs)) != 0) return failed("insQSelem(&elem)", rc);
  KTelem kt{};
  kt.CN = cn_qs;
  zyn::mon::put(kt.CMDTYPE, "QS");
  kt.PRIORITY = rpdprm_values.QSPRIO;
  zyn::mon::put(kt.DTCREATED, d.now);
  zyn::mon::put(kt.DTSCHEDULE, d.now);
  zyn::mon::put(kt.STATUS, "hn");
  zyn::mon::put(kt.HELDBY, " ");
  zyn::mon::put(kt.FREEDBY, " ");
  zyn::mon::put(kt.DELETEDBY, " ");
  if ((rc = insKTelem(&kt)) != 0) return failed("insKTelem(&elem)", rc);
  char text[96];
  std::snprintf(text, sizeof text, "QS %d for IE %d set to HOLD", cn_qs, d.cn_ie);
  (void)rpmlog("REPORT", 1, text, 0);
  d.cn_qs = cn_qs;
  return 0;
}

// The target name; 0, or the failure (already reported).
int make_target(Delivery &d, const RE_SETTINGS &re, const std::string &user, bool inbox) {
  const std::string local = re.dsn_local;
  if (local.empty() || local == " " || path_kind(local.c_str()) == 0) {
    char prefix[LPENV_VALUE_SIZE] = "";
    int rc = lpenv(LPENV_GETENV, "USRDAT", prefix, user.c_str());
    if (rc != 0) return failed("lpenv(GETENV, \"USRDAT\", s_hlq_uid, uid)", rc);
    const std::string name = local.empty() || local == " " ? d.vdsn : local;
    char *out = nullptr;
    if (inbox && name == d.vdsn) {
      char id[21] = "";
      zyn::mon::put(id, user);
      rc = lpdsn(DSN_MAKE_NAME_FOR_USER, name.c_str(), &out, prefix, id);
    } else {
      rc = lpdsn(DSN_MAKE_NAME, name.c_str(), &out, prefix);
    }
    if (rc != 0 || out == nullptr) return target_failed(d, name, IZ_ERR_TARGET);  // "." or ".." or no component
    d.target = out;
    return 0;
  }
  if (path_kind(local.c_str()) == 1) {
    LPDIAG(kWord, "m", 1, "DestPath %s is relative or other internal error happends.", local.c_str());
    return target_failed(d, local, IZ_ERR_TARGET);
  }
  char dir[256] = "";
  (void)path_dir(local.c_str(), dir, sizeof dir);
  struct stat st{};
  if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || ::access(dir, W_OK) != 0) {
    LPDIAG(kWord, "m", 1, "Path not found for %s, errno=%d.", local.c_str(), errno);
    return target_failed(d, local, IZ_ERR_TARGET);
  }
  d.target = local;
  return 0;
}

// A fresh, exclusively created name in the target's directory.
std::string temp_beside(const std::string &target) {
  char dir[256] = "";
  (void)path_dir(target.c_str(), dir, sizeof dir);
  std::string pattern = std::string(dir) + (std::strcmp(dir, "/") == 0 ? "" : "/") + ".zyn.XXXXXX";
  std::string buf = pattern;
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) return "";
  (void)::close(fd);
  return buf;
}

// The permissions of a delivered file: DFTAUT when configured (never
// writable by others), else IZ_MODE; set explicitly, so that they never
// depend on the umask of whoever started the monitor.  A DFTAUT that cannot
// be applied is reported and the delivery goes on with the copy's own mode
// (0600 from mkstemp).
int set_mode(const std::string &file, const Delivery &d) {
  char perm[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DFTAUT", perm) == 0 && perm[0] != '\0') {
    if (lpdsn_chmod(file.c_str(), perm) != 0) {
      (void)rpmlog("IZ_GRTAUT_FAILED", 4, d.cn_text.c_str(), d.target.c_str(), perm, errno, 0);
      (void)rperrSetCommandError(d.cn_ie, IZ_ERR_DELIVERY, -1);
    }
    return 0;
  }
  return ::chmod(file.c_str(), IZ_MODE);
}

}  // namespace

extern "C" {

int path_kind(const char *path) {
  if (path == nullptr || std::strchr(path, '/') == nullptr) return 0;
  return path[0] == '/' ? 2 : 1;
}

int path_dir(const char *path, char *out, int size) {
  if (size <= 0) return 0;
  out[0] = '\0';
  const char *slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
  if (slash == nullptr) return 0;
  size_t n = static_cast<size_t>(slash - path);
  if (n == 0) n = 1;  // the root keeps its '/'
  if (n >= static_cast<size_t>(size)) n = static_cast<size_t>(size) - 1;
  std::memcpy(out, path, n);
  out[n] = '\0';
  return 0;
}

int split_vdsn_user(char *vdsn, char *user) {
  user[0] = '\0';
  char *slash = std::strchr(vdsn, '/');
  if (slash == nullptr) return 0;
  const size_t n = static_cast<size_t>(slash - vdsn);
  if (n >= 1 && n <= 20) {
    std::memcpy(user, vdsn, n);
    user[n] = '\0';
  }
  std::memmove(vdsn, slash + 1, std::strlen(slash + 1) + 1);
  return 0;
}

int user_inbox_exists(const char *user) {
  if (lpenv_usrdirs_per_sid() == 0 || user == nullptr || user[0] == '\0') return 0;
  char base[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "USRDAT", base, user) != 0) return 0;
  std::string id = user;
  for (char &c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (id.find('/') != std::string::npos || id == "." || id == "..") return 0;
  struct stat st{};
  return ::stat((std::string(base) + "inbox/" + id).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int CnvFileName(char *name, int32_t cn_ie) {
  int rc = 0;
  if (IsRTmpFname(name) != 0) {
    char abs[256] = "";
    rc = R2ATmpFname(name, abs);
    if (rc == 0) {
      std::memcpy(name, abs, std::strlen(abs) + 1);
    } else {
      IEelem ie{};
      if (getIEelemByCn(cn_ie, &ie) == 0 && ie.CNSK != 0) {
        LPDIAG(kWord, "m", 3, "CnvFileName (): that's a job with local delivery - nothing to do");
        rc = 0;
      }
    }
  }
  LPDIAG(kWord, "m", 3, "CnvFileName (): returning %d, new filename '%s'", rc, name);
  return rc;
}

int iz_ds(const char *cn_iz, int32_t cn_re, const RE_SETTINGS *settings) {
  Delivery d;
  d.cn_text = cn_iz != nullptr ? cn_iz : "";
  if (rpxscn(&d.cn, d.cn_text.c_str()) != 0) return 99;
  char now[20] = "";
  if (rpxdt(DT_NOW, now) != 0) return 99;
  d.now = now;
  const char *cn = d.cn_text.c_str();
  if (rpdcch(DBCGET, cn, "CNIE", &d.cn_ie, sizeof d.cn_ie) != 0) return 99;
  ETelem et{};
  if (getETelemByCniz(d.cn, &et) != 0) (void)getETelemByCnie(d.cn_ie, &et);  // the row that made it
  d.siddest = et.SIDDEST;
  int rc = 0;
  const std::string cnie_text = std::to_string(d.cn_ie);
  d.temp = get_text(cnie_text.c_str(), "DSNLOCAL", &rc);
  if (rc != 0) return failed("rpdcch(DBCGET, s_cnie, \"DSNLOCAL\", dsn_temp, 0)", rc);
  d.vdsn = get_text(cn, "VDSN", &rc);
  if (rc != 0) return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(VDSN), vdsn, 0)", rc);
  d.recfm = get_text(cn, "RECFM", &rc);
  if (rc != 0) return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(RECFM), s_recfm, 0)", rc);
  d.uid = get_text(cn, "UID", &rc);
  if (rc != 0) return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(UID), uid, 0)", rc);

  // The local user; a user prefix of the file name counts only when it is a user.
  std::string user = d.uid;
  if (et.UID[0] != '\0' && std::strcmp(et.UID, " ") != 0) user = et.UID;
  if (lpenv_usraddr_vdsn() != 0) {
    char name[27] = "", prefix[21] = "";
    zyn::mon::put(name, d.vdsn);
    (void)split_vdsn_user(name, prefix);
    BTelem bt{};
    if (prefix[0] != '\0' && getBTelemByUid(prefix, &bt) == 0) {
      user = prefix;
      d.vdsn = name;
    }
  }
  const bool inbox = user_inbox_exists(user.c_str()) != 0;

  char temp[256] = "";
  zyn::mon::put(temp, d.temp);
  if (CnvFileName(temp, d.cn_ie) != 0) return 99;
  d.temp = temp;

  if ((rc = held_response(d)) != 0) return rc;

  RE_SETTINGS re{};
  if (settings != nullptr) re = *settings;
  if (cn_re != 0) {
    REelem row{};
    row.CN = cn_re;
    zyn::mon::put(row.DTLASTUSED, d.now);
    (void)updREDtlastused(&row);  // a stamp for display
    if (re.dsn_batchjob[0] == '\0') (void)rpmlog("RE_EXEC", 2, cn_re, cn, 0);
  } else {
    zyn::mon::put(re.s_replace, "N");
    zyn::mon::put(re.s_disp, "K");
  }

  if (make_target(d, re, user, inbox) != 0) return 99;
  // A delivery run again (its earlier run ended before the delivery did,
  // perhaps after its copy) takes the target that run chose and recorded:
  // its copy replaces the earlier one instead of landing beside it.
  IZelem chosen{};
  const bool again = getIZelemByCn(d.cn, &chosen) == 0 && chosen.DSNLOCAL[0] != '\0' &&
                     std::strcmp(chosen.DSNLOCAL, IZ_IGNORED) != 0;
  char stamp[2] = "";
  if (!again && rpdprm("get", "JOBIDSTAMP", stamp) == 0 && first_is(stamp, "1JjYy")) d.target += "." + cnie_text;
  char *out = nullptr;
  if (again) {
    LPDIAG(kWord, "m", 2, "iz_ds: delivery %s again, to the target it chose: %s", cn, chosen.DSNLOCAL);
    d.target = chosen.DSNLOCAL;
  } else if (re.flg_tstamp != 0) {
    if ((rc = lpdsn(DSN_TIME_STAMP, d.target.c_str(), &out)) != 0 || out == nullptr)
      return failed("lpdsn(DSN_TIME_STAMP, dsn_local, &(p_dsn_temp))", rc);
    d.target = out;
  }
  if (!again && lpdsn(DSN_EXIST, d.target.c_str()) == 0) {
    if (re.flg_tstamp != 0 || first_is(re.s_replace, "N")) {
      if ((rc = lpdsn(DSN_NEW_NAME, d.target.c_str(), &out)) != 0 || out == nullptr)
        return failed("lpdsn(DSN_NEW_NAME, dsn_local, ADDR(p_dsn_temp))", rc);
      d.target = out;
    } else if (!first_is(re.s_replace, "R")) {
      IZelem iz{};
      iz.CN = d.cn;
      zyn::mon::put(iz.DSNLOCAL, IZ_IGNORED);
      (void)updIZDsnlocal(&iz);
      char ignored[] = IZ_IGNORED;
      if ((rc = rpdcch(DBCSET, cn, "DSNLOCAL", ignored, 255)) != 0)
        return failed("rpdcch(DBCSET, Ms_cniz, QUOTE(DSNLOCAL), \">>IGNORED<<\", 255)", rc);
      (void)rpmlog("IZ_DS_IGNORED", 2, cn, cn_re, 0);
      return 0;
    }
  }

  // The local user must be allowed to write the target.
  int32_t allowed = 0;
  rc = zynsec(&allowed, user.c_str(), d.target.c_str(), "w");
  if (rc != 0) {
    (void)rpmlog("ACC_FAILED", 3, "IZ", cn, rc, 0);
    allowed = 0;
  }
  if (allowed == 0) {
    (void)rpmlog("NO_DS_AUTH", 3, (user + " (IZ)").c_str(), d.target.c_str(), "w", 0);
    (void)rperrSetCommandError(d.cn_ie, IZ_ERR_DELIVERY, -1);
    return 99;
  }

  const std::string code = get_text(cn, "CODE", &rc);
  if (rc != 0) return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(CODE), s_code_et, 0)", rc);
  const std::string code_vd = get_text(cn, "CODE_VD", &rc);
  if (rc != 0) return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(CODE_VD), s_code_vd, 0)", rc);
  const std::string converted = get_text(cn, "DSNTEMP", &rc);
  if (rc != 0) return failed("rpdcch(DBCGET, Ms_cniz, QUOTE(DSNTEMP), dsn_temp_conv, 0)", rc);
  std::string source = d.temp;
  if (!converted.empty()) {
    char abs[256] = "";
    if ((rc = R2ATmpFname(converted.c_str(), abs)) != 0) return failed("R2ATmpFname", rc);
    source = abs;
  }
  std::string table;  // a converted file needs none
  if (converted.empty()) table = zyn::mon::code_conversion(d.recfm, code_vd, code, re.s_codetrans);
  if (table == "T") table += re.s_codetable;

  // The target is recorded before anything is written to it, so that a
  // run after an interruption finds it.
  IZelem named{};
  named.CN = d.cn;
  if (d.target.size() >= sizeof named.DSNLOCAL) return target_failed(d, d.target, IZ_ERR_TARGET);  // not recordable
  zyn::mon::put(named.DSNLOCAL, d.target);
  if ((rc = updIZDsnlocal(&named)) != 0) return failed("updIZDsnlocal", rc);

  if (!first_is(re.s_disp, "D")) {
    int32_t maxrecl = 0;
    if (rpdcch(DBCGET, cn, "MAXRECL", &maxrecl, sizeof maxrecl) != 0) maxrecl = 0;
    const std::string work = temp_beside(d.target);
    int copy = work.empty() ? IZ_ERR_TARGET : 0;
    if (copy == 0) {
      const std::string format = converted.empty() ? (d.recfm.empty() ? "U" : d.recfm) : "U";
      copy = lpiocy(work.c_str(), source.c_str(), format.c_str(), re.s_vft, table.empty() ? nullptr : table.c_str(),
                    maxrecl);
      if (copy == 0 && (set_mode(work, d) != 0 || ::rename(work.c_str(), d.target.c_str()) != 0))
        copy = IZ_ERR_TARGET;
      if (copy != 0) (void)::unlink(work.c_str());  // the previous target stays
    }
    if (copy != 0) {
      bool held = false;
      if (first_is(re.s_replace, "R"))
        for (int c : kHoldCodes) held = held || c == copy;
      if (held)
        hold(d);
      else
        (void)reschedule(d);
      (void)rpmlog("IZ_COPY_FAILED_HEX", 5, cn, d.temp.c_str(), d.target.c_str(), copy,
                   copy == kBinaryZeros ? 1 : 0, 0);
      (void)rperrSetCommandError(d.cn_ie, IZ_ERR_DELIVERY, -1);
      return 99;
    }
    IEelem ie{};
    ie.CN = d.cn_ie;
    int64_t size = 0;
    (void)lpdsn(DSN_SIZE, d.target.c_str(), &size);
    int32_t records = 0;
    (void)rpdcch(DBCGET, cnie_text.c_str(), "CNTRECORD", &records, sizeof records);
    ie.CNTRECORD = records;
    ie.CNTBYTE = size;
    if ((rc = updIECntRecByt(&ie)) != 0)
      LPDIAG(kWord, "m", 1, "rpmiz : updIECntRecByt failed with %d ( %lld ) ", rc, static_cast<long long>(size));
  }

  char target[255] = "";
  zyn::mon::put(target, d.target);
  if ((rc = rpdcch(DBCSET, cn, "DSNLOCAL", target, 255)) != 0)
    return failed("rpdcch(DBCSET, Ms_cniz, QUOTE(DSNLOCAL), dsn_local, 255)", rc);
  if (re.dsn_batchjob[0] != '\0') {
    const IZ_JOB job{cn, cn_re, d.cn_ie, d.cn_qs, user.c_str(), d.target.c_str(), d.vdsn.c_str(), d.temp.c_str(),
                     d.siddest.c_str(), d.now.c_str(), re.dsn_batchjob};
    int again = 0;
    if (iz_batch(&job, &again) != 0) {
      if (again != 0) {
        if (!first_is(re.s_replace, "R")) (void)::unlink(d.target.c_str());
        (void)reschedule(d);
      }
      return 99;
    }
  }
  if (first_is(re.s_disp, "D")) (void)rpmlog("DSN_DELETED", 3, d.target.c_str(), "RE", std::to_string(cn_re).c_str(), 0);
  return 0;
}

}  // extern "C"
