// The SEND options that act on an existing send entry: /D delete, /H hold,
// /R release, /I and /L move the priority by 5.  The entry is named by CMDID
// or found through its local file and its one recipient; rpusnd_check_access
// checks that the current user may touch it (its creator on this station, or
// an administrator) and, once the monitor has made the entry's only send
// job, sends the change to that job.
//
// Invariants:
//   1. Nothing changes before the entry is found and the access check has
//      passed; every refusal replies (group UTILS) and gives 99.
//   2. A deletion goes through the command-end request (rpxec), which
//      brackets its own writes; holds and releases through
//      zyncmd_set_cmd_status, one bracket each.
//   3. The search cursors "temp" and "temp_1" are closed on every path.
//
// Uses: the user-command state, the command-end requests
// (core/monsvc/cmdendreq), the statistics (core/monsvc/rpmstat), the redo
// log, the SQL entry point and the tables SE, SK, ET, VD and KT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/redolog.h"
#include "core/cmd/send_int.h"
#include "core/cmd/sendcmd.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/cmdendreq.h"
#include "core/monsvc/rpmstat.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/tabfw.h"
#include "core/tables/vd.h"

namespace {

using zyn::send::keyword;
using zyn::send::reply_msg;

constexpr const char *kWord = "RPUSND";
constexpr const char *kStates = "hqapedsficwxy ";

// The status letter the last search remembered (0 none yet).
char g_search_letter = 0;

int status_index(char letter) {
  const char *p = letter != '\0' ? std::strchr(kStates, letter) : nullptr;
  return p != nullptr ? static_cast<int>(p - kStates) : 99;
}

int cannot_process(LPMSGTEXT *reply, const char *cmd, char letter) {
  (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CANNOT_PROCESS", 2, cmd, static_cast<int32_t>(status_index(letter)), 0);
  return ZYNCMD_REFUSED;
}

// Whether the first status letter allows option letter on a send entry
// found by its file.
bool search_allows(char option, char status) {
  switch (option) {
    case 'D':
      return status == 'q' || status == 'h' || status == 'p';
    case 'H':
      return status == 'q';
    case 'R':
      return status == 'h' || status == 'y';
    default:
      return true;
  }
}

// Whether the first status letter of a send job allows option letter.
bool job_allows(char option, char status) {
  const char *set = option == 'D'   ? "cqfhapsy"
                    : option == 'H' ? "cfqasyi"
                    : option == 'R' ? "hy"
                                    : "chqf";  // I and L
  return status != '\0' && std::strchr(set, status) != nullptr;
}

// The send entry by DSN and its one recipient group.  0 with *n, 99 after
// the reply.
int find_by_file(CMDITEMS *items, LPMSGTEXT *reply, char option, int32_t *n) {
  const char *cmd = items->cmdname;
  const char *dsn = keyword(items->p_keytab, "DSN");
  if (dsn == nullptr) {
    (void)reply_msg(reply, "MISSING_PARM", 2, cmd, "DSN");
    return ZYNCMD_REFUSED;
  }
  char *full = nullptr;
  if (lpdsn(DSN_FULL, dsn, &full) != 0 || full == nullptr) return zyn::send::parm_err(reply, cmd, "DSN", dsn);
  std::string path = full;
  if (path.size() > 254) return zyn::send::parm_err(reply, cmd, "DSN", dsn);
  if (items->p_groups == nullptr) {
    (void)reply_msg(reply, "MISS_RECEIVER", 0);
    return ZYNCMD_REFUSED;
  }
  if (items->p_groups->p_next != nullptr) {
    (void)reply_msg(reply, "TOO_MANY_RECEIVERS", 0);
    return ZYNCMD_REFUSED;
  }
  const char *sid = keyword(items->p_groups->p_keytab, "SID");
  if (sid == nullptr) {
    (void)reply_msg(reply, "MISSING_PARM", 2, cmd, "SID");
    return ZYNCMD_REFUSED;
  }
  const char *uid = keyword(items->p_groups->p_keytab, "UID");
  std::string u = uid != nullptr ? uid : " ";
  std::string s = sid;

  int matches = 0;
  int32_t vdcn = 0;
  int rc = zyn::sql::exec("DECLARE temp CURSOR FOR SELECT cn FROM   vd WHERE  dsnlocal == ?", zyn::sql::in(path),
                        zyn::sql::out(vdcn));
  while (rc == 0 && matches < 2) {
    int32_t secn = 0;
    const int erc = zyn::sql::exec("DECLARE temp_1 CURSOR FOR SELECT cnse FROM et WHERE cnse == ? AND uid == ? AND siddest == ?",
                                 zyn::sql::in(vdcn, u, s), zyn::sql::out(secn));
    (void)zyn::sql::exec("CLOSE temp_1");
    KTelem kt{};
    if (erc == 0 && getKTelemByCn(vdcn, &kt) == 0) {
      if (std::strcmp(kt.CMDTYPE, "SE") == 0) {
        g_search_letter = kt.STATUS[0];
        if (!search_allows(option, kt.STATUS[0])) {
          (void)zyn::sql::exec("CLOSE temp");
          return cannot_process(reply, cmd, kt.STATUS[0]);
        }
      }
      ++matches;
      *n = vdcn;
      zyncmd_last_cn = vdcn;
    }
    if (matches < 2) rc = zyn::sql::exec("FETCH temp", zyn::sql::out(vdcn));
  }
  (void)zyn::sql::exec("CLOSE temp");
  if (rc != 0 && rc != RPDSQL_NO_ROW && rc != DBI_W_END_FETCH) LPDIAG(kWord, "s", 1, "rpusnd: VD search returns %d", rc);
  if (matches != 1) {
    (void)reply_msg(reply, "DEL_NOT_UNIQUE", 0);
    return ZYNCMD_REFUSED;
  }
  return 0;
}

// The status letter reported when a status change is refused: the one the
// search remembered, else the command's current one.
char refused_letter(int32_t t, bool searched) {
  if (searched && g_search_letter != 0) return g_search_letter;
  KTelem kt{};
  return getKTStatusByCn(t, &kt) == 0 ? kt.STATUS[0] : ' ';
}

// One statistics record per queued recipient of N for a hold ("h") or a
// release ("a"), and the redo line.
void record_change(int32_t n, int32_t j, const char *redo_text, const char *letter) {
  ETelem et{};
  if (getETelemListByCnse(n, &et) != 0) return;
  SEelem se{};
  VDelem vd{};
  KTelem kt{};
  SKelem sk{};
  (void)getSEelemByCn(n, &se);  // a row that cannot be read gives empty fields
  (void)getVDelemByCn(n, &vd);
  (void)getKTelemByCn(n, &kt);
  if (j != 0) (void)getSKelemByCn(j, &sk);
  const char *action = std::strcmp(se.SIDSENDER, zyncmd_lid()) == 0 ? "SNT" : "FWD";
  const char *label = se.SEUSRLABEL[0] != '\0' ? se.SEUSRLABEL : "-nolbl-";
  for (const ETelem *r = &et; r != nullptr; r = r->next) {
    (void)rpredolog(n, r->SIDDEST, redo_text);
    int64_t size = 0;
    (void)lpdsn(DSN_SIZE, vd.DSNLOCAL, &size);  // 0 when it cannot be had
    const int rc = rpmstat(RPMSTAT_SEND, n, j, se.UIDSENDER, r->VDSN, vd.DSNLOCAL, kt.DTCREATED, se.SIDSENDER,
                           r->SIDDEST, label, "", 0, size, vd.RECFM, sk.CNTSENDATT, letter, "-", action);
    if (rc != 0) LPDIAG(kWord, "s", 1, "rpusnd: statistics record of %d returns %d", n, rc);
  }
  (void)freeETlist(&et);
}

int do_delete(LPMSGTEXT *reply, int32_t n, int32_t j) {
  const char *user = zyncmd_user();
  bool pending = false;
  for (const int32_t cn : {n, j}) {
    if (cn == 0) continue;
    const int rc = rpxec(cn, "d", "U", user);
    if (rc == RPXEC_PENDING) {
      pending = true;
    } else if (rc != 0) {
      (void)zyncmd_msg(reply, ZYNCMD_GROUP, "SYS_ERR", 2, "rpxex", static_cast<int32_t>(rc), 0);
      return ZYNCMD_REFUSED;
    }
  }
  if (pending) {
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CMD_ALREADY_ENDED", 1, j != 0 ? j : n, 0);
    return RPXEC_PENDING;
  }
  ETelem et{};
  if (getETelemListByCnse(n, &et) == 0) {
    for (const ETelem *r = &et; r != nullptr; r = r->next) (void)rpredolog_finished(n, r->SIDDEST, "(entry deleted)");
    (void)freeETlist(&et);
  }
  (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CMD_EXECUTED", 1, "SEND /DELETE", 0);
  return 0;
}

int do_hold(LPMSGTEXT *reply, const char *cmd, int32_t n, int32_t j, bool searched) {
  if (j != 0) {
    KTelem job{};
    if (getKTStatusByCn(j, &job) == 0 && std::strcmp(job.STATUS, "in") == 0) {
      // In transmission: only the monitor can hold it, through an operator
      // command.
      char text[64];
      std::snprintf(text, sizeof text, "opcmd cmd=\"holdcmd cn=%d\"", j);
      std::string buf(sizeof(LPMSGTEXT) + 401, '\0');
      auto *own = reinterpret_cast<LPMSGTEXT *>(buf.data());
      own->capacity = 400;
      const int rc = zyncmd(text, own);
      zyncmd_last_cn = n;
      if (rc != 0) {  // the hold was not queued: say so instead of reporting success
        std::memcpy(reply->msgclass, own->msgclass, sizeof reply->msgclass);
        (void)zyncmd_msg(reply, ZYNCMD_GROUP, "CMD_ERROR", 2, text, static_cast<int32_t>(rc), 0);
        return rc;
      }
      return 0;
    }
  }
  const int32_t t = j != 0 ? j : n;
  if (zyncmd_set_cmd_status(t, "hn") != 0) return cannot_process(reply, cmd, refused_letter(t, searched));
  record_change(n, j, "hold", "h");
  return 0;
}

int do_release(LPMSGTEXT *reply, const char *cmd, int32_t n, int32_t j, bool searched) {
  const int32_t t = j != 0 ? j : n;
  if (zyncmd_set_cmd_status(t, "qn") != 0) return cannot_process(reply, cmd, refused_letter(t, searched));
  record_change(n, j, "released", "a");
  (void)zyncmd_wake_monitor();  // no monitor is no failure of the command
  return 0;
}

}  // namespace

namespace zyn::send {

int change_priority(int32_t t, char letter) {
  KTelem kt{};
  int rc = getKTelemByCn(t, &kt);
  if (rc != 0) return rc;
  const int p = letter == 'I' ? kt.PRIORITY - 5 : kt.PRIORITY + 5;
  kt.PRIORITY = static_cast<int16_t>(p < 1 ? 1 : p > 100 ? 100 : p);
  rc = updKTelem(&kt);
  if (rc != 0) LPDIAG(kWord, "s", 1, "priority of %d cannot be written: %d", t, rc);
  return rc;
}

int change_entry(CMDITEMS *items, LPMSGTEXT *reply, char letter) {
  const char *cmd = items->cmdname;
  int32_t n = 0;
  bool searched = false;
  if (const char *v = keyword(items->p_keytab, "CMDID"); v != nullptr) {
    n = static_cast<int32_t>(std::atol(v));
    (void)rpxkontext_set_id(n);
    if (n == 0) return zyn::send::parm_err(reply, cmd, "CMDID", v);
    zyncmd_last_cn = n;
  } else {
    const int rc = find_by_file(items, reply, letter, &n);
    if (rc != 0) return rc;
    searched = true;
  }
  (void)rpxkontext_set_id(n);

  int32_t j = 0;
  int rc = rpusnd_check_access(reply, cmd, letter, n, &j);
  if (rc != 0) return rc;
  switch (letter) {
    case 'D':
      return do_delete(reply, n, j);
    case 'H':
      return do_hold(reply, cmd, n, j, searched);
    case 'R':
      return do_release(reply, cmd, n, j, searched);
    default:  // I and L
      return change_priority(j != 0 ? j : n, letter);
  }
}

}  // namespace zyn::send

extern "C" int rpusnd_check_access(LPMSGTEXT *reply, const char *cmd, char letter, int32_t cn, int32_t *sk) {
  if (sk != nullptr) *sk = 0;
  SEelem se{};
  if (getSEelemByCn(cn, &se) != 0) {
    (void)reply_msg(reply, "RECEIVER_NOT_FOUND", 0);
    (void)zyncmd_msg_line(reply, "SEND_NO_ENTRY", 2, cmd, cn, 0);
    return ZYNCMD_REFUSED;
  }
  const char *user = zyncmd_user();
  if (std::strcmp(se.SIDSENDER, zyncmd_lid()) != 0 || std::strcmp(se.UIDSENDER, user) != 0) {
    char priv[2] = "";
    (void)zyncmd_user_priv(priv);  // "U" when the user row cannot be read
    if (priv[0] != 'A') {
      (void)reply_msg(reply, "INSUFF_PRIV", 3, cmd, user, "CMDID");
      return ZYNCMD_REFUSED;
    }
  }
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0 || std::strcmp(kt.CMDTYPE, "SE") != 0) {
    (void)reply_msg(reply, "RECEIVER_NOT_FOUND", 0);
    (void)zyncmd_msg_line(reply, "SEND_NO_ENTRY", 2, cmd, cn, 0);
    return ZYNCMD_REFUSED;
  }
  const char state = kt.STATUS[0];
  if (state == 'h' || state == 'q') return 0;
  if (state != 'p' || se.CNTSK != 1) return cannot_process(reply, cmd, state);

  int32_t job = 0;
  int rc = zyn::sql::exec("DECLARE skc CURSOR FOR SELECT cn FROM sk WHERE cnse=?", zyn::sql::in(cn), zyn::sql::out(job));
  (void)zyn::sql::exec("CLOSE skc");
  KTelem jkt{};
  if (rc == 0) rc = getKTelemByCn(job, &jkt);
  if (rc != 0) {
    (void)zyncmd_msg(reply, ZYNCMD_GROUP, "DB_ERROR", 1, static_cast<int32_t>(rc), 0);
    return ZYNCMD_REFUSED;
  }
  if (std::strchr("DHILR", letter) != nullptr && letter != '\0' && !job_allows(letter, jkt.STATUS[0]))
    return cannot_process(reply, cmd, jkt.STATUS[0]);
  if (sk != nullptr) *sk = job;
  return 0;
}
