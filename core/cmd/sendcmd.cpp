// The SEND command's entry: the option dispatch and the checks of the
// keywords that describe a new send entry as a whole (sender station,
// originator, file type, the local file, schedule, account, code, serial
// flag and label, disposition, record format and length, empty-file check),
// and the process's sender-user setting.
//
// A new send entry runs in three phases: this module collects the send-entry
// description (zyn::send::SendEntry), sendrcpt.cpp checks the recipient groups and
// sendrows.cpp writes every row in one transaction.  Nothing is written before
// every check of the first two phases has passed (EFCHECK with DISP=D may
// delete the empty file itself).  The options that change an existing entry
// are in sendchg.cpp.
//
// Invariants:
//   1. Every refusal writes its own reply (group UTILS) and ends the command
//      with 99; the reply replaces anything written before.
//   2. Values are copied out of the parser's items and out of the shared
//      result buffers of the data-set-name service before the next call.
//   3. A value longer than the row field it goes to is refused with PARM_ERR,
//      never cut.
//
// Uses: the user-command state (zyncmd), the parameter service, the
// data-set-name and record-file services, the date service, the security
// user exit, the event log, the partner parameters, the tables BT and ST.
#include "core/cmd/sendcmd.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpstr.h"
#include "core/base/recfile.h"
#include "core/base/rpdprm.h"
#include "core/tables/rpodat.h"
#include "core/base/rpxdt.h"
#include "core/base/userexit2.h"
#include "core/cmd/cmddetail.h"
#include "core/cmd/send_int.h"
#include "core/cmd/zyncmd.h"
#include "core/tables/btav.h"
#include "core/tables/station.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace zyn::send {

const char *keyword(LPHT *table, const char *name) {
  void *value = nullptr;
  long size = 0;
  if (table == nullptr || lphtge(table, name, &value, &size) != 0) return nullptr;
  return static_cast<const char *>(value);
}

int yes_no(const char *value) {
  if (value == nullptr) return -1;
  switch (value[0]) {
    case 'J':
    case 'Y':
    case 'j':
    case 'y':
      return 1;
    case 'N':
    case 'n':
      return 0;
    default:
      return -1;
  }
}

int reply_msg(LPMSGTEXT *reply, const char *name, short count, ...) {
  if (reply == nullptr) return 0;
  va_list ap;
  va_start(ap, count);
  // The texts are taken out of this call's list and handed to zyncmd_msg
  // with its closing 0.
  const char *a[4] = {nullptr, nullptr, nullptr, nullptr};
  for (short i = 0; i < count && i < 4; ++i) a[i] = va_arg(ap, const char *);
  va_end(ap);
  switch (count) {
    case 0:
      return zyncmd_msg(reply, ZYNCMD_GROUP, name, 0, 0);
    case 1:
      return zyncmd_msg(reply, ZYNCMD_GROUP, name, 1, a[0], 0);
    case 2:
      return zyncmd_msg(reply, ZYNCMD_GROUP, name, 2, a[0], a[1], 0);
    case 3:
      return zyncmd_msg(reply, ZYNCMD_GROUP, name, 3, a[0], a[1], a[2], 0);
    default:
      return zyncmd_msg(reply, ZYNCMD_GROUP, name, 4, a[0], a[1], a[2], a[3], 0);
  }
}

int parm_err(LPMSGTEXT *reply, const char *cmd, const char *key, const char *value) {
  (void)reply_msg(reply, "PARM_ERR", 3, cmd, key, value != nullptr ? value : "");
  (void)zyncmd_parm_rule(reply, cmd, key);
  return ZYNCMD_REFUSED;
}

}  // namespace zyn::send

namespace {

using zyn::send::keyword;
using zyn::send::parm_err;
using zyn::send::reply_msg;
using zyn::send::SendEntry;

constexpr const char *kWord = "RPUSND";

// The sender-user setting of the process (rpusnd_set_sender_user).
std::unique_ptr<std::string> g_sender_user;
bool g_parms_loaded = false;

bool same_nocase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    if (*a == '\0') return true;
  }
}

bool is_type(const STelem &st, char letter) {
  return std::toupper(static_cast<unsigned char>(st.SIDTYP[0])) == letter && st.SIDTYP[1] == '\0';
}

// A keyword value that must be exactly one character of the set.
bool one_of(const char *value, const char *set) {
  return value != nullptr && value[0] != '\0' && value[1] == '\0' && std::strchr(set, value[0]) != nullptr;
}

// Check 1: USEUSERSID.
int check_useusersid(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  const char *v = keyword(items->p_keytab, "USEUSERSID");
  if (v == nullptr) return 0;
  const int yn = zyn::send::yes_no(v);
  if (yn < 0) return parm_err(reply, items->cmdname, "USEUSERSID", v);
  if (yn == 0) return 0;
  e.useusersid = 1;
  const char *user = zyncmd_user();
  BTelem bt{};
  STelem st{};
  if (getBTelemByUid(user, &bt) != 0 || bt.USERSID[0] == '\0' || getSTelemBySid(bt.USERSID, &st) != 0) {
    (void)reply_msg(reply, "SEND_INV_SID", 1, user);
    return ZYNCMD_REFUSED;
  }
  if (!is_type(st, 'U')) {
    (void)reply_msg(reply, "SEND_INV_MASK", 1, bt.USERSID);
    return ZYNCMD_REFUSED;
  }
  e.usersid.assign(bt.USERSID, strnlen(bt.USERSID, sizeof bt.USERSID - 1));
  return 0;
}

// Check 2: SIDORIG and OIDORIG.
int check_originator(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  const char *sidorig = keyword(items->p_keytab, "SIDORIG");
  const char *oidorig = keyword(items->p_keytab, "OIDORIG");
  std::string orig;
  if (oidorig != nullptr) {
    char mapped[17] = "";
    if (rpodat_text(RPODAT_SID_OF_OID, oidorig, mapped, sizeof mapped) != 0) {
      (void)reply_msg(reply, "SEND_INV_SID", 1, oidorig);
      return ZYNCMD_REFUSED;
    }
    if (sidorig != nullptr && std::strcmp(sidorig, mapped) != 0) {
      (void)reply_msg(reply, "SEND_INV_SID", 1, sidorig);
      return ZYNCMD_REFUSED;
    }
    orig = mapped;
  } else if (sidorig != nullptr) {
    orig = sidorig;
  } else {
    return 0;
  }
  if (e.useusersid != 0) {
    return parm_err(reply, items->cmdname, "OIDORIG", keyword(items->p_keytab, "USEUSERSID"));
  }
  e.origflag = 1;
  e.origsid = orig;
  STelem st{};
  if (orig.size() > 16 || getSTelemBySid(orig.c_str(), &st) != 0) {
    (void)reply_msg(reply, "SEND_INV_SID", 1, orig.c_str());
    return ZYNCMD_REFUSED;
  }
  char lid[RPDPRM_ZYNENV_MAX + 1] = "";
  (void)rpdprm("get", "LID", lid);  // a missing LID never equals a station id
  if (is_type(st, 'R') && !same_nocase(orig.c_str(), lid)) {
    int16_t masksnd = 0;
    if (rpdprm("get", "MASKSND", &masksnd) != 0 || masksnd == 0) {
      (void)reply_msg(reply, "SEND_INV_MASK", 1, orig.c_str());
      return ZYNCMD_REFUSED;
    }
    e.masked = 1;
  } else if (is_type(st, 'U')) {
    (void)reply_msg(reply, "SEND_INV_SID", 1, orig.c_str());
    return ZYNCMD_REFUSED;
  }
  return 0;
}

// Check 4: DSN, its size, the read access and the file's status.
int check_dsn(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  const char *dsn = keyword(items->p_keytab, "DSN");
  if (dsn == nullptr) {
    (void)reply_msg(reply, "MISSING_PARM", 2, items->cmdname, "DSN");
    return ZYNCMD_REFUSED;
  }
  char *full = nullptr;
  if (lpdsn(DSN_FULL, dsn, &full) != 0 || full == nullptr) return parm_err(reply, items->cmdname, "DSN", dsn);
  e.dsn = full;  // the service's buffer is overwritten by its next call
  if (e.dsn.size() > 254) return parm_err(reply, items->cmdname, "DSN", dsn);
  int64_t size = 0;
  if (lpdsn(DSN_SIZE, e.dsn.c_str(), &size) != 0) {
    (void)reply_msg(reply, "PARM_ERR", 3, items->cmdname, "DSN", dsn);
    KOX_STAT st{};
    if (kox_stat(e.dsn.c_str(), &st) != 0) (void)zyncmd_msg_line(reply, "DATASET_NOT_EXIST", 1, e.dsn.c_str(), 0);
    return ZYNCMD_REFUSED;
  }
  e.size = size;
  e.size_kb = static_cast<int32_t>(static_cast<uint64_t>(size / 1024 + 1) & 0xffffffffu);

  const char *user = zyncmd_user();
  int32_t allowed = 0;
  KOX_STAT st{};
  const bool stat_ok = kox_stat(e.dsn.c_str(), &st) == 0;
  const bool directory = stat_ok && (st.st_mode & 0xF000) == 0x4000;
  if (zynsec(&allowed, user, e.dsn.c_str(), "r") != 0 || allowed != 1) {
    (void)reply_msg(reply, "DSN_INSUFF_PRIV", 2, user, e.dsn.c_str());
    if (directory)
      (void)zyncmd_msg_line(reply, "DSN_IS_DIR", 1, e.dsn.c_str(), 0);
    else
      (void)zyncmd_msg_line(reply, "DSN_NOT_READABLE", 2, user, e.dsn.c_str(), 0);
    return ZYNCMD_REFUSED;
  }
  if (!stat_ok || directory) {
    (void)reply_msg(reply, "DSN_INSUFF_PRIV", 2, user, e.dsn.c_str());
    if (directory) (void)zyncmd_msg_line(reply, "DSN_IS_DIR", 1, e.dsn.c_str(), 0);
    return ZYNCMD_REFUSED;
  }
  return 0;
}

// Check 5: INITTIME.  The schedule and the initial status.
int check_inittime(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  const char *v = keyword(items->p_keytab, "INITTIME");
  const char *now = zyncmd_cmdtime();
  std::snprintf(e.schedule, sizeof e.schedule, "%s", now);
  if (v == nullptr || v[0] == 'N' || v[0] == 'n') return 0;
  if (v[0] == 'H' || v[0] == 'h') {
    std::strcpy(e.status, "hn");
    std::strcpy(e.heldby, "U");
    e.heldbywhom = zyncmd_user();
    std::snprintf(e.dthold, sizeof e.dthold, "%s", now);
    return 0;
  }
  // The first form that fills all its fields wins; the fields it lacks are 0.
  int f[6] = {0, 0, 0, 0, 0, 0};  // year, month, day, hour, minute, second
  auto scan = [&](const char *form, int fields, bool date) {
    int g[6] = {0, 0, 0, 0, 0, 0};  // the form's fields in order (a time form has at most 3)
    const bool whole = std::sscanf(v, form, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]) == fields;
    for (int &x : f) x = 0;
    std::copy_n(g, date ? 6 : 3, date ? f : f + 3);
    return whole;
  };
  if (!scan("%d/%d/%d %d:%d:%d", 6, true) && !scan("%d/%d/%d %d:%d", 5, true) && !scan("%d:%d:%d", 3, false) &&
      !scan("%d:%d", 2, false))
    return parm_err(reply, items->cmdname, "INITTIME", v);
  int &y = f[0], &mo = f[1], &d = f[2], &h = f[3], &mi = f[4], &s = f[5];
  if (y == 0 && mo == 0 && d == 0) {
    char time_text[40];
    char next[RPXDT_DATELEN] = "";
    std::snprintf(time_text, sizeof time_text, "%d:%d:%d", h, mi, s);
    if (rpxdt(DT_NEXT_TIME, next, time_text) != 0 ||
        std::sscanf(next, "%d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
      return parm_err(reply, items->cmdname, "INITTIME", v);
  }
  if (y >= 0 && y < 100) y += y > 90 ? 1900 : 2000;
  s = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  int32_t t = 0;
  if (std::strlen(text) != 19 || dattim2long(text, &t) != 0) return parm_err(reply, items->cmdname, "INITTIME", v);
  std::memcpy(e.schedule, text, sizeof e.schedule);
  return 0;
}

// Checks 6 to 10: ACCOUNT, CODEIN, SERIAL, LABEL, DISP.
int check_entry_texts(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  const char *cmd = items->cmdname;
  LPHT *kt = items->p_keytab;
  if (const char *v = keyword(kt, "ACCOUNT"); v != nullptr) {
    if (std::strlen(v) > 20) return parm_err(reply, cmd, "ACCOUNT", v);
    e.account = v;
  } else {
    char *acct = nullptr;
    const int rc = lp_user_or_nt(&acct, nullptr);
    if (rc != 0 || acct == nullptr) {
      (void)zyncmd_msg(reply, ZYNCMD_GROUP, "SYS_ERR", 2, "lpgacc", static_cast<int32_t>(rc), 0);
      return ZYNCMD_REFUSED;
    }
    e.account.assign(acct, strnlen(acct, 20));
  }
  if (const char *v = keyword(kt, "CODEIN"); v != nullptr) {
    if ((v[0] != 'A' && v[0] != 'E') || std::strlen(v) > 4) return parm_err(reply, cmd, "CODEIN", v);
    e.codein = v;
  }
  if (const char *v = keyword(kt, "SERIAL"); v != nullptr) {
    const int yn = zyn::send::yes_no(v);
    if (yn < 0) return parm_err(reply, cmd, "SERIAL", v);
    e.serial = static_cast<int16_t>(yn);
  }
  const char *label = keyword(kt, "LABEL");
  if (label == nullptr && e.serial != 0) {
    (void)reply_msg(reply, "MISSING_PARM", 2, cmd, "LABEL");
    return ZYNCMD_REFUSED;
  }
  if (label != nullptr) {
    if (std::strlen(label) > 20) return parm_err(reply, cmd, "LABEL", label);
    e.label = label;
  }
  if (const char *v = keyword(kt, "DISP"); v != nullptr) {
    if (!one_of(v, "KD")) return parm_err(reply, cmd, "DISP", v);
    e.disp = v[0];
    if (e.disp == 'D') {
      int32_t allowed = 0;
      if (zynsec(&allowed, zyncmd_user(), e.dsn.c_str(), "d") != 0 || allowed != 1) {
        (void)reply_msg(reply, "DSN_INSUFF_PRIV", 2, zyncmd_user(), e.dsn.c_str());
        return ZYNCMD_REFUSED;
      }
    }
  }
  return 0;
}

// Check 11: FORMAT.  A failure of the record-format service is its own
// result, without a reply.
int check_format(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  if (const char *v = keyword(items->p_keytab, "FORMAT"); v != nullptr) {
    if (!one_of(v, "FTUV")) return parm_err(reply, items->cmdname, "FORMAT", v);
    e.recfm = v[0];
    return 0;
  }
  if (e.vftyp == 'S') {
    e.recfm = 'U';
    return 0;
  }
  char recfm[2] = "U";
  const int rc = lpdsn(DSN_RECFM, e.dsn.c_str(), recfm);
  if (rc != 0) return rc;
  e.recfm = recfm[0];
  return 0;
}

int not_exist(LPMSGTEXT *reply, const SendEntry &e) {
  (void)reply_msg(reply, "DATASET_NOT_EXIST", 1, e.dsn.c_str());
  return ZYNCMD_REFUSED;
}

int not_fv(LPMSGTEXT *reply, const SendEntry &e) {
  const char fmt[2] = {e.recfm, '\0'};
  (void)reply_msg(reply, "DATASET_NOT_FV", 2, e.dsn.c_str(), fmt);
  return ZYNCMD_REFUSED;
}

// The longest record of a record file of type vftyp, from start.  With
// first_sets_f the first record fixes format F and its length for the reads
// that follow.  The end code of the reading in *end.
int32_t longest_record(RECFILE *rf, int32_t start, bool first_is_start, bool first_sets_f, int *end) {
  char *data = nullptr;
  long len = 0;
  int32_t longest = start;
  int rc = lpiorr(rf, &data, &len);
  if (rc == 0) {
    longest = first_is_start ? static_cast<int32_t>(len) : std::max<int32_t>(start, static_cast<int32_t>(len));
    if (first_sets_f) {
      rf->c_recfm = 'F';
      rf->l_maxrecl = static_cast<int32_t>(len);
    }
    while ((rc = lpiorr(rf, &data, &len)) == 0)
      if (len > longest) longest = static_cast<int32_t>(len);
  }
  *end = rc;
  return longest;
}

// Check 12: the maximum record length of formats F and V.
int check_maxrecl(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  if (e.recfm != 'F' && e.recfm != 'V') {
    e.maxrecl = 0;
    return 0;
  }
  const char *mr = keyword(items->p_keytab, "MAXRECL");
  long given = 0;
  if (mr != nullptr) {
    char *endp = nullptr;
    given = std::strtol(mr, &endp, 10);
    if (endp == mr || *endp != '\0' || given <= 0 || given > INT32_MAX)
      return parm_err(reply, items->cmdname, "MAXRECL", mr);
  }
  const char t = e.vftyp;
  int32_t derived = 0;
  if (t == 'S' || t == 'T') {
    RECFILE *rf = nullptr;
    if (lpioro(t, -1, &rf, e.dsn.c_str(), "rb") != 0 || rf == nullptr) return not_exist(reply, e);
    int32_t dflt = 0;
    if (e.recfm == 'V') {
      dflt = rpdprm_values.MAXRECL;
      if (t == 'T') {
        int32_t v = 0;
        dflt = rpdprm("get", "MAXRECL", &v) == 0 ? v : 4096;
      }
    }
    int end = 0;
    derived = longest_record(rf, dflt, true, e.recfm == 'F', &end);
    (void)lpiorc(rf);  // read only: nothing to lose at the close
    if (end != LPIO_EOF) return not_fv(reply, e);
  } else if (t == 'U' || (t == 'D' && e.recfm == 'F')) {
    derived = mr != nullptr ? static_cast<int32_t>(given) : rpdprm_values.MAXRECL;
  } else if (t == 'X' || (t == 'D' && e.recfm == 'V')) {
    RECFILE *rf = nullptr;
    if (lpioro(t, -1, &rf, e.dsn.c_str(), "rb") != 0 || rf == nullptr) return not_exist(reply, e);
    int end = 0;
    derived = longest_record(rf, 0, false, false, &end);  // the end of the reading is not checked
    (void)lpiorc(rf);
  } else {
    int32_t len = 0;
    if (lpdsn(DSN_MAXRECL, e.dsn.c_str(), &len) != 0) return not_exist(reply, e);
    if (len <= 0) return not_fv(reply, e);
    derived = len;
    e.vftyp = 'V';
  }
  if (e.vftyp == 'V') {
    RECFILE *rf = nullptr;
    if (lpioro('V', -1, &rf, e.dsn.c_str(), "rb") != 0 || rf == nullptr) return not_exist(reply, e);
    const char recfm = rf->c_recfm;
    (void)lpiorc(rf);
    if (recfm != e.recfm) return not_fv(reply, e);
  }
  e.maxrecl = derived;
  if (mr != nullptr) {
    const auto v = static_cast<int32_t>(given);
    if (e.recfm == 'V') {
      if (v < derived) {
        if (e.vftyp != 'X') return parm_err(reply, items->cmdname, "MAXRECL", mr);
        e.maxrecl = v;
      } else {
        e.maxrecl = v;
      }
    } else if (e.vftyp == 'X') {
      e.maxrecl = v;
    } else if (v != derived) {
      return parm_err(reply, items->cmdname, "MAXRECL", mr);
    }
  }
  return 0;
}

// Check 13: EFCHECK.
int check_efcheck(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  const char *v = keyword(items->p_keytab, "EFCHECK");
  if (v == nullptr || std::toupper(static_cast<unsigned char>(v[0])) != 'Y' || e.size != 0) return 0;
  (void)rpxlog_client(ZYNCMD_GROUP, "EFCHECK", 1, e.dsn.c_str());  // a log failure does not change the refusal
  if (e.disp == 'D' && kox_unlink(e.dsn.c_str()) != 0)
    (void)rpxlog_client("MONITOR", "DSN_DEL_FAILED", 3, e.dsn.c_str(), "SK", "?");
  (void)reply_msg(reply, "EFCHECK", 1, e.dsn.c_str());
  return ZYNCMD_REFUSED;
}

// The keyword checks of a new send entry, in their order.
int check_entry(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e) {
  int rc = check_useusersid(items, reply, e);
  if (rc == 0) rc = check_originator(items, reply, e);
  if (rc != 0) return rc;
  if (const char *v = keyword(items->p_keytab, "VFTYP"); v != nullptr) {
    if (!one_of(v, "DSTUVX")) return parm_err(reply, items->cmdname, "VFTYP", v);
    e.vftyp = v[0];
  } else {
    e.vftyp = rpdprm_values.VFTYP != '\0' ? rpdprm_values.VFTYP : 'V';
  }
  rc = check_dsn(items, reply, e);
  if (rc == 0) rc = check_inittime(items, reply, e);
  if (rc == 0) rc = check_entry_texts(items, reply, e);
  if (rc == 0) rc = check_format(items, reply, e);
  if (rc == 0) rc = check_maxrecl(items, reply, e);
  if (rc == 0) rc = check_efcheck(items, reply, e);
  return rc;
}

}  // namespace

extern "C" {

int32_t rpusnd(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  (void)rpxkontext_set_typ("S");
  if (zyncmd_started() == 0) {
    const int rc = zyncmd_start(reply);
    if (rc != 0) return rc;
  }
  if (!g_parms_loaded) {
    const int rc = rpdprm_load();
    if (rc == 0)
      g_parms_loaded = true;
    else
      LPDIAG(kWord, "s", 1, "rpusnd: rpdprm_load returns %d", rc);
  }
  SendEntry e;
  e.priority = rpdprm_values.SEPRIO;
  std::snprintf(e.schedule, sizeof e.schedule, "%s", zyncmd_cmdtime());

  char letter = 'C';
  if (items->i_npos > 0) {
    const char *opt = items->pos[0];
    if (opt == nullptr || opt[0] != '/' || std::strchr("CDHILR", opt[1]) == nullptr || opt[1] == '\0') {
      (void)reply_msg(reply, "SYNTAX_SEND", 0);
      (void)zyncmd_option_detail(reply, items->cmdname, opt);
      return ZYNCMD_REFUSED;
    }
    letter = opt[1];
  }
  if (letter != 'C') return zyn::send::change_entry(items, reply, letter);

  int rc = check_entry(items, reply, e);
  if (rc == 0) rc = zyn::send::check_recipients(items, reply, e);
  if (rc == 0) rc = zyn::send::write_rows(items, reply, e);
  return rc;
}

int rpusnd_set_sender_user(const char *uid) {
  if (uid == nullptr) {
    g_sender_user.reset();
    return 0;
  }
  if (g_sender_user == nullptr) g_sender_user = std::make_unique<std::string>();
  g_sender_user->assign(uid, strnlen(uid, 20));
  return 0;
}

const char *rpusnd_sender_user(void) { return g_sender_user != nullptr ? g_sender_user->c_str() : nullptr; }

}  // extern "C"
