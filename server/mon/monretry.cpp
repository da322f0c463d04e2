// Send errors and retries.
//
// The error code picks a row of kCodes: its message, its error text (for
// the user exit) and the way on.  The ORETRY mask ('0' at a code's
// position: give up) governs the codes that have a position; the others
// are always retried.  Status changes keep the command's mode letter, in
// the row as in the cache, so that a test-mode command stays one.
//
// A connection that could not be made is stored by the sender as 1; it is
// handled as the connection failure 11.
//
// Uses: the command field cache, the value conversions, the parameter
// service, the date service, the data-set-name service, the error records,
// the tables KT and SK, the follow-up jobs, the user exit, the user
// notifications and the monitor log.
#include "server/mon/monretry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/monsvc/followjob.h"
#include "core/monsvc/monlog.h"
#include "core/tables/errrec.h"
#include "core/tables/fieldcache.h"
#include "core/tables/kt.h"
#include "core/tables/sk.h"
#include "server/mon/sendroad.h"

using namespace zyn::mon;

namespace {

constexpr const char *kWord = "RPMSER";
constexpr const char *kFunc = "rpmser";
constexpr const char *kOneMinute = "00/00/00 00:01:00";
constexpr const char *kOneMonth = "00/01/00 00:00:00";
constexpr const char *kRetryAll = "11111111111111111111";

// The ways on after an error.
enum class Way {
  kConnect,   // connection retry: ready for the transmitter again
  kZRec,      // NO_Z_REC: parked for a month
  kMask,      // by the mask: plain retry or error end
  kMaskOdette,  // by the mask: ODETTE retry or error end
  kOdette,    // ODETTE retry
  kWait,      // wait for the end-to-end response
  kQuit,
  kEnd,       // error end
};

// What the code's row decides.
struct Plan {
  const char *message = nullptr;  // logged at once (null: none)
  const char *text = "";          // error text of the user exit
  Way way = Way::kEnd;
  bool dsn_args = false;  // the message names the local file, not the neighbour
  int odette_class = 0;   // SERR_ODETTE: 1 SFNA with retry, 2 SFNA, 3 EFNA
  int reason = 0;         // its reason index
};

// Reason index of the OFTP reason n of a 2xx/3xx/4xx code (0: none).
int reason_index(int n) {
  if (n >= 1 && n <= 6) return n;
  if (n >= 10 && n <= 13) return n - 3;
  if (n == 99) return 11;
  return 0;
}

Plan plan_of(int code) {
  Plan p;
  const int n = code % 100;
  const int band = code / 100;
  const int idx = reason_index(n);
  switch (code) {
    case SERR_CONNECT_OLD:
    case SERR_CONNECT: return {"SERR_CONNECT", "CONNECT_FAILED", Way::kConnect};
    case SERR_NO_Z_REC: return {"SERR_ZREC", "", Way::kZRec};
    case SERR_SEND: return {"SERR_SEND_ERR", "ODETTE_ERROR 3", Way::kMask};
    case SERR_OPEN: return {"SERR_OPEN_ERR", "DATASET_OPEN_ERROR", Way::kMask, true};
    case SERR_READ: return {"SERR_IO_ERR", "DATASET_READ_ERROR", Way::kMask, true};
    case SERR_CLOSE: return {"SERR_SEND_ERR", "ODETTE_ERROR 6", Way::kWait};
    case 410: return {"SERR_ODETTE", "ODETTE_ERROR410", Way::kMask, false, 3, 7};
    case 411: return {"SERR_ODETTE", "ODETTE_ERROR 411", Way::kMask, false, 3, 8};
    case 412: return {"SERR_ODETTE", "ODETTE_ERROR 412", Way::kMask, false, 3, 9};
    case 413: return {"SERR_ODETTE", " quit", Way::kQuit, false, 3, 10};
    default: break;
  }
  if (idx != 0 && band == 2) {
    p.odette_class = 1;
    p.reason = idx;
    p.way = n >= 10 && n <= 12 ? Way::kOdette : Way::kMaskOdette;
    return p;
  }
  if (idx != 0 && band == 3 && n >= 10 && n <= 13) return {"SERR_ODETTE", " quit", Way::kQuit, false, 2, idx};
  if (idx != 0 && (band == 3 || (band == 4 && (n <= 6 || n == 99)))) return {nullptr, "", Way::kMask};
  return {"SERR_UNKNOWN_CODE", "UNKNOWN", Way::kEnd};
}

// The ORETRY position of code (0: none).
int mask_position(int code) {
  static const int kPositions[][2] = {{3, 1},    {4, 2},    {13, 2},   {5, 3},    {206, 4},
                                      {299, 5},  {306, 6},  {399, 7},  {406, 8},  {410, 9},
                                      {411, 10}, {412, 11}, {499, 12}, {15, 13},  {213, 14}};
  for (const auto &p : kPositions)
    if (p[0] == code) return p[1];
  return 0;
}

// The fields of the command being handled.
struct Cmd {
  const char *s_cn = "";
  int32_t cn = 0;
  char type[3] = "";
  int16_t pr = 0;
  char neighb[17] = "";
  int16_t error = 0;
  char status[3] = "";
};

// Writes STATUS letter with the mode letter and ERRORCODE 0 to the row and
// the cache.  The row's write is only traced when it fails.
void set_outcome(const Cmd &c, char letter) {
  KTelem kt{};
  kt.CN = c.cn;
  put(kt.STATUS, with_mode(letter, c.status).c_str());
  kt.ERRORCODE = 0;
  const int rc = updKTStatusErr(&kt);
  if (rc != 0) LPDIAG(kWord, "t", 1, "rpmser updKTStatusErr failed with %d", rc);
  (void)rpdcch(DBCSET, c.s_cn, "STATUS", kt.STATUS, sizeof kt.STATUS);
  int16_t zero = 0;
  (void)rpdcch(DBCSET, c.s_cn, "ERRORCODE", &zero, sizeof zero);
}

// DTSCHEDULE := date to the row and the cache.
void set_schedule(const Cmd &c, const char *date) {
  KTelem kt{};
  kt.CN = c.cn;
  put(kt.DTSCHEDULE, date);
  const int rc = updKTDtschedule(&kt);
  if (rc != 0) LPDIAG(kWord, "t", 1, "rpmser updKTDtschedule failed with %d", rc);
  (void)rpdcch(DBCSET, c.s_cn, "DTSCHEDULE", kt.DTSCHEDULE, RPXDT_DATELEN);
}

// The next DTSCHEDULE of a retry.  0 or 99.
int new_time(const Cmd &c) {
  char delay[RPXDT_INTLEN] = "";
  put(delay, kOneMinute);
  int32_t retries = 0;
  if (get_field("rpmser, new_time", "s_cn_sk", c.s_cn, "CNTRETRY", "&(cnt_retry)", &retries, sizeof retries) != 0)
    return 99;
  for (long n = retries < 1 ? 1 : retries; n >= 1; --n) {
    char name[32];
    std::snprintf(name, sizeof name, "DTCONN%02ld", n);
    char value[64] = "";
    if (rpdprm("get", name, value) == 0 && value[0] != '\0') {
      put(delay, value);
      break;
    }
  }
  char date[RPXDT_DATELEN] = "";
  if (get_field("rpmser, new_time", "s_cn_sk", c.s_cn, "DTBEGSEND", "dt_begsend", date, sizeof date) != 0) return 99;
  int rc = 0;
  if (date[0] == '\0' && (rc = rpxdt(DT_NOW, date)) != 0) {
    func_failed("rpmser, new_time", "rpxdt(DT_NOW, dt_begsend)", rc);
    return 99;
  }
  if ((rc = rpxdt(DT_ADD, date, delay)) != 0) {
    LPDIAG(kWord, "t", 1, "DT_ADD failed with %d", rc);
    return 99;
  }
  set_schedule(c, date);
  return 0;
}

// The NO_Z_REC outcome: queued again a month after the attempt.  0 or 99.
int er_z_rec(const Cmd &c) {
  char date[RPXDT_DATELEN] = "";
  if (get_field("er_z_rec", "s_cn_sk", c.s_cn, "DTBEGSEND", "dt_begsend", date, sizeof date) != 0) return 99;
  const int rc = rpxdt(DT_ADD, date, kOneMonth);
  if (rc != 0) {
    LPDIAG(kWord, "t", 1, "DT_ADD failed with %d", rc);
    return 99;
  }
  set_schedule(c, date);
  set_outcome(c, 'q');
  (void)send_peers().cbb(c.cn, "NO_Z_REC", 2, c.s_cn, c.neighb);
  return 0;
}

// The user exit of an outcome: kind 1, the number, the neighbour, the error
// text and last.
void user_exit(const Cmd &c, const std::string &text, const std::string &last) {
  (void)send_peers().uee(1, c.s_cn, c.neighb, text.c_str(), last.c_str());
}

std::string retries_text(const Cmd &c) {
  int32_t retries = 0;
  if (get_field(kFunc, "s_cn_sk", c.s_cn, "CNTRETRY", "&(cnt_retry)", &retries, sizeof retries) != 0) return "0";
  return std::to_string(static_cast<long>(retries));
}

// Whether JSERRHOLD asks to hold a retry whose failed-send job ran.
bool hold_after_job() {
  char v[64] = "no";
  if (rpdprm("get", "JSERRHOLD", v) != 0) std::strcpy(v, "no");
  return v[0] == 'J' || v[0] == 'Y' || v[0] == 'j' || v[0] == 'y';
}

// Plain and connection retries.  0 or 99.
int retry(const Cmd &c, char letter, const char *what) {
  LPDIAG(kWord, "t", 1, "rpmser %s", what);
  const int jobs = send_peers().jobs(c.cn, 0, 0);
  if (new_time(c) != 0) {
    func_failed(kFunc, "new_time(s_cn_sk)", 99);
    return 99;
  }
  set_outcome(c, jobs == RPMJOBS_MATCHED && hold_after_job() ? 'h' : letter);
  return 0;
}

// The ORETRY code of the file's open error, and the user notified.  0 or
// 99.
int open_error(const Cmd &c, const char *message, const char *dsn) {
  if (std::strcmp(message, "SERR_OPEN_ERR") == 0) {
    const int32_t number = lpdsn(DSN_EXIST, dsn) == 0 ? SERR_OPEN_EXISTS : SERR_OPEN_MISSING;
    (void)rperrSetCommandError(c.cn, number, -1);
  }
  const int rc = send_peers().cbb(c.cn, message, 3, c.type, c.s_cn, dsn);
  if (rc != 0) {
    func_failed(kFunc, std::string("rpmcbb(cn_sk, \"") + message + "\", 3, kt, s_cn_sk, dsn_local, NULL)", rc);
    return 99;
  }
  return 0;
}

// Codes 410 to 412: no restart position on the next attempt.
void reset_counters(const Cmd &c, bool records, bool bytes) {
  SKelem sk{};
  sk.CN = c.cn;
  int rc = records && bytes ? updSKCntRecByt(&sk) : records ? updSKCntrecord(&sk) : updSKCntbyte(&sk);
  if (rc != 0) LPDIAG(kWord, "t", 1, "rpmser counter reset of %s returns %d", c.s_cn, rc);
  if (records) {
    int32_t zero = 0;
    (void)rpdcch(DBCSET, c.s_cn, "CNTRECORD", &zero, sizeof zero);
  }
  if (bytes) {
    int64_t zero = 0;
    (void)rpdcch(DBCSET, c.s_cn, "CNTBYTE", &zero, sizeof zero);
  }
}

int handle(const char *cn_text) {
  Cmd c;
  c.s_cn = cn_text != nullptr ? cn_text : "";
  c.cn = cn_of(c.s_cn);
  if (c.cn == 0) {
    func_failed(kFunc, "rpxcnv(4, ADDR(cn_sk), s_cn_sk)", 24);
    return 99;
  }
  if (get_field(kFunc, "s_cn_sk", c.s_cn, "CMDTYPE", "kt", c.type, sizeof c.type) != 0 ||
      get_field(kFunc, "s_cn_sk", c.s_cn, "PRIORITY", "ADDR(pr)", &c.pr, sizeof c.pr) != 0 ||
      get_field(kFunc, "s_cn_sk", c.s_cn, "SIDNEIGHB", "sid_neighb", c.neighb, sizeof c.neighb) != 0 ||
      get_field(kFunc, "s_cn_sk", c.s_cn, "ERRORCODE", "ADDR(j_error)", &c.error, sizeof c.error) != 0 ||
      get_field(kFunc, "s_cn_sk", c.s_cn, "STATUS", "&(ks)", c.status, sizeof c.status) != 0)
    return 99;
  LPDIAG(kWord, "t", 1, "rpmser j_error = %d", c.error);

  const Plan p = plan_of(c.error);
  std::string text = p.text;
  char dsn[255] = "";
  if (p.dsn_args &&
      get_field(kFunc, "s_cn_sk", c.s_cn, "DSNLOCAL", "dsn_local", dsn, sizeof dsn) != 0)
    return 99;
  if (p.message != nullptr && p.odette_class == 0) {
    if (std::strcmp(p.message, "SERR_UNKNOWN_CODE") == 0)
      (void)rpmlog(p.message, 3, c.type, c.s_cn, static_cast<int32_t>(c.error), 0);
    else
      (void)rpmlog(p.message, 3, c.type, c.s_cn, p.dsn_args ? dsn : c.neighb, 0);
  }
  if (p.dsn_args && open_error(c, p.message, dsn) != 0) return 99;
  if (c.error >= 410 && c.error <= 412) reset_counters(c, c.error != 411, c.error != 410);

  Way way = p.way;
  if (way == Way::kMask || way == Way::kMaskOdette) {
    if (is_set_error(c.error) != 0)
      way = Way::kEnd;
    else if (way == Way::kMaskOdette)
      way = Way::kOdette;
  }
  const auto odette = [&] {
    (void)rpmlog("SERR_ODETTE", 5, static_cast<int32_t>(p.odette_class), static_cast<int32_t>(p.reason), c.type,
                 c.s_cn, c.neighb, 0);
  };
  // 410-412 and the quits say so whatever the mask decides; the other 2xx
  // codes only when they are retried.
  if (p.odette_class != 0 && p.way != Way::kOdette && p.way != Way::kMaskOdette) odette();

  switch (way) {
    case Way::kConnect:
      if (retry(c, 'f', "connect_failed") != 0) return 99;
      user_exit(c, text, retries_text(c));
      break;
    case Way::kZRec:
      LPDIAG(kWord, "t", 1, "rpmser no_z_rec");
      if (er_z_rec(c) != 0) {
        func_failed(kFunc, "er_z_rec(s_cn_sk)", 99);
        return 99;
      }
      break;
    case Way::kOdette:
      text += " try again";
      odette();
      [[fallthrough]];
    case Way::kMask:
      if (retry(c, 'q', "try_again") != 0) return 99;
      break;
    case Way::kWait:
      (void)send_peers().jobs(c.cn, 0, 0);
      if (new_time(c) != 0) {
        func_failed(kFunc, "new_time(s_cn_sk)", 99);
        return 99;
      }
      set_outcome(c, 'y');
      LPDIAG(kWord, "t", 1, "rpmser CLOSEFILE Error");
      user_exit(c, "ODETTE_ERROR 6", retries_text(c));
      break;
    case Way::kQuit:
      LPDIAG(kWord, "t", 1, "rpmser quit");
      (void)send_peers().jobs(c.cn, 0, 1);
      set_outcome(c, 'h');
      user_exit(c, text, "0");
      break;
    case Way::kMaskOdette:
    case Way::kEnd:
      LPDIAG(kWord, "t", 1, "rpmser error_end");
      (void)send_peers().jobs(c.cn, 0, 1);
      set_outcome(c, 'h');
      user_exit(c, text, "-1");
      break;
  }
  LPDIAG(kWord, "t", 1, "rpmser ende");
  return 0;
}

}  // namespace

extern "C" int is_set_error(int32_t code) {
  char mask[64] = "";
  if (rpdprm("get", "ORETRY", mask) != 0) put(mask, kRetryAll);
  LPDIAG(kWord, "t", 1, "rpmser is_set-error error=%d oretry=%s", static_cast<int>(code), mask);
  const int pos = mask_position(code);
  const int set = pos > 0 && pos <= static_cast<int>(std::strlen(mask)) && mask[pos - 1] == '0' ? 1 : 0;
  LPDIAG(kWord, "t", 1, "rpmser is_set-error returns %d", set);
  return set;
}

extern "C" int rpmser(const char *cn_text) {
  const int rc = handle(cn_text);
  return rc == 0 ? 0 : hold_unfinished(cn_text, rc);
}
