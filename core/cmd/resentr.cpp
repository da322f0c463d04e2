// The user commands RESENTR and SENDJOB: versioned receive entries (RE) and
// job-start entries (JS).
//
// An entry is never changed in place.  Each version is a row with its own
// command number and a command row (KT, type RE or JS) of the same number;
// the version in force is the one whose command has state "p" and the run
// mode letter.  Create writes a first version, delete marks the version's
// command "d", update writes a new version from the old one and marks the
// old one "d".
//
// Invariants:
//   1. The search for the version in force, the inserts of the new version
//      and the deletion mark of the old one run inside one transaction
//      bracket, so two processes changing one entry are serialised on the
//      tables and exactly one version stays in force.  A failure reports
//      its code; the bracket's owner rolls the transaction back.
//   2. Values longer than their column are refused with PARM_ERR, never cut.
//   3. For users without privilege A or O, DSNNEW and JOB must lie inside
//      the user's own directories (zyncmd_own_path); JOB must exist and be
//      readable for the user.
// Uses: the user-command entry, the parameter, data-set-name and date
// services, the security exit, the value conversions, the SQL entry point
// (command numbers, bracket) and the tables RE, JS, KT, ST and BT.
#include "core/cmd/resentr.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/rpdprm.h"
#include "core/base/userexit2.h"
#include "core/cmd/cmdargs.h"
#include "core/cmd/cmddetail.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/btav.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/re.h"
#include "core/tables/userutil.h"

namespace {

constexpr const char *kWord = "ZYNCMD";

bool not_found(int rc) { return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH; }

using zyn::sql::TxGuard;  // one bracket for a whole entry change

struct Cmd {
  LPMSGTEXT *reply;
  const char *word;  // command word of the replies
  char action;       // 'C', 'D' or 'U'
  std::string mode;  // run-mode letter
  bool admin;
  std::string me;
};

int refuse(const Cmd &c, const char *name) {
  zyn::cmdargs::reply(c.reply, name);
  return ZYNCMD_REFUSED;
}
int db_error(const Cmd &c, int rc) {
  zyn::cmdargs::reply(c.reply, "DB_ERROR", static_cast<int32_t>(rc));
  return ZYNCMD_REFUSED;
}
int parm_error(const Cmd &c, const char *keyword, const std::string &value) {
  zyn::cmdargs::reply(c.reply, "PARM_ERR", c.word, keyword, value.c_str());
  (void)zyncmd_parm_rule(c.reply, c.word, keyword);
  return ZYNCMD_REFUSED;
}

// Reads the option and the run mode into c.  0, or the handler's result.
int begin(Cmd &c, CMDITEMS *items, const char *syntax) {
  if (const int rc = zyn::cmdargs::ensure_started(c.reply); rc != 0) return rc;
  const char opt = zyn::cmdargs::option_letter(items);
  if (opt != 0 && opt != 'C' && opt != 'D' && opt != 'U') return refuse(c, syntax);
  c.action = opt == 0 ? 'C' : opt;
  char mode[2] = "";
  if (const int rc = rpdprm("get", "ZYNMODE", mode); rc != 0) return rc;
  c.mode = std::string(1, mode[0] != '\0' ? mode[0] : 'n');
  c.me = zyncmd_user();
  c.admin = rpxpriv("O") == 1;
  return 0;
}

std::string upper_az(std::string s) {
  for (char &ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

// 0 when some station id matches pattern with LIKE, RPDSQL_NO_ROW when none, or
// the engine's code.
int station_like(const std::string &pattern) {
  char sid[17] = "";
  const int rc = zyn::sql::exec("DECLARE stlike CURSOR FOR SELECT SID FROM ST WHERE SID LIKE ?", zyn::sql::in(pattern),
                              zyn::sql::out(sid));
  (void)zyn::sql::exec("CLOSE stlike");  // the cursor ends with the question
  return rc;
}

// The first of cns whose command is in force ("p" + mode): 0 with *found,
// RPDSQL_NO_ROW when none is, or the failing KT read's code.
int first_in_force(const std::vector<int32_t> &cns, const std::string &mode, int32_t *found) {
  const std::string want = "p" + mode;
  for (int32_t cn : cns) {
    KTelem kt{};
    const int rc = getKTStatusByCn(cn, &kt);
    if (rc == 0 && want == kt.STATUS) {
      *found = cn;
      return 0;
    }
    if (rc != 0 && !not_found(rc)) return rc;
  }
  return RPDSQL_NO_ROW;
}

// The command numbers of a cursor, in cursor order: 0 (also none), or the
// engine's code.
template <class Declare>
int collect(Declare declare, const char *fetch, const char *close, int32_t &cn, std::vector<int32_t> *out) {
  int rc = declare();
  while (rc == 0) {
    out->push_back(cn);
    rc = zyn::sql::exec(fetch, zyn::sql::out(cn));
  }
  (void)zyn::sql::exec(close);  // the cursor ends with the read
  return not_found(rc) ? 0 : rc;
}

// A letter keyword: the first letter upper-cased, which must be one of
// allowed.  Nothing when the value fails.
std::optional<char> letter(const std::string &value, const char *allowed) {
  if (value.empty()) return std::nullopt;
  const char l = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  if (std::strchr(allowed, l) == nullptr) return std::nullopt;
  return l;
}

// The current user's directory name under USRDAT (the user row's name after
// its last ';', upper-cased), or empty.
std::string user_dir_name(const std::string &uid) {
  BTelem bt{};
  if (getBTelemByUid(uid.c_str(), &bt) != 0) return "";
  const std::string name = bt.NAMEUSR;
  const size_t semi = name.rfind(';');
  if (semi == std::string::npos) return "";
  std::string dir = name.substr(semi + 1);
  for (char &ch : dir) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (dir.empty() || dir == "." || dir == ".." || dir.find_first_of("/\\") != std::string::npos) return "";
  return dir;
}

std::string real(const std::string &path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

bool inside(const std::string &path, const std::string &root) {
  if (root.empty() || path.empty()) return false;
  if (path == root) return true;
  const std::string r = root.back() == '/' ? root : root + "/";
  return path.compare(0, r.size(), r) == 0;
}

// Full path of a file name (data-set-name service), or empty.
std::string full_path(const std::string &name) {
  char *out = nullptr;
  if (lpdsn(DSN_FULL, name.c_str(), &out) != 0 || out == nullptr) return "";
  return out;
}

// JOB: must exist, becomes its full path, must be readable for the user and,
// for non-administrators, lie in the user's own directories.  0 with *job
// rewritten, or 99 after the reply.
int check_job(const Cmd &c, std::string *job) {
  // A batch job is a file: a directory is refused like a missing file.
  if (lpdsn(DSN_EXIST, job->c_str()) != 0 || lpdsn(DSN_IS_DIR, job->c_str()) == 0) {
    zyn::cmdargs::reply(c.reply, "DATASET_NOT_EXIST", job->c_str());
    return ZYNCMD_REFUSED;
  }
  const std::string full = full_path(*job);
  if (full.empty()) {
    zyn::cmdargs::reply(c.reply, "DATASET_NOT_EXIST", job->c_str());
    return ZYNCMD_REFUSED;
  }
  int32_t allowed = 0;
  if (zynsec(&allowed, c.me.c_str(), full.c_str(), "r") != 0 || allowed != 1 ||
      (!c.admin && zyncmd_own_path(full.c_str()) != 1)) {
    zyn::cmdargs::reply(c.reply, "DSN_INSUFF_PRIV", c.me.c_str(), full.c_str());
    return ZYNCMD_REFUSED;
  }
  *job = full;
  return 0;
}

// Writes the new version (entry row by insert, then its command row) and,
// for an update, marks the old version deleted; all inside the caller's
// bracket.  0, or 99 after the reply.
template <class Insert>
int write_version(const Cmd &c, const char *type, int32_t cn, int32_t old_cn, Insert insert) {
  int rc = insert();
  if (rc == 0) {
    KTelem kt{};
    kt.CN = cn;
    zyn::cmdargs::put(kt.CMDTYPE, type);
    zyn::cmdargs::put(kt.STATUS, "p" + c.mode);
    kt.PRIORITY = 1;
    zyn::cmdargs::put(kt.DTCREATED, zyncmd_cmdtime());
    rc = insKTelem(&kt);
  }
  if (rc != 0) {
    LPDIAG(kWord, "c", 1, "%s: insert of version %d returns %d", c.word, cn, rc);
    return db_error(c, rc);
  }
  if (c.action == 'U') {
    rc = zyncmd_set_cmd_status(old_cn, ("d" + c.mode).c_str());
    if (rc != 0) {
      LPDIAG(kWord, "c", 1, "%s: old version %d cannot be marked deleted (%d)", c.word, old_cn, rc);
      return db_error(c, rc);
    }
  }
  return 0;
}

// The end of a change: commits the bracket and replies.
int finish(const Cmd &c, TxGuard &b) {
  const int rc = b.commit();
  if (rc != 0) return db_error(c, rc);
  zyn::cmdargs::reply(c.reply, "CMD_EXECUTED", c.word);
  return 0;
}

// Marks the version in force deleted (inside the bracket) and finishes.
int delete_version(const Cmd &c, TxGuard &b, int32_t cn) {
  const int rc = zyncmd_set_cmd_status(cn, ("d" + c.mode).c_str());
  if (rc != 0) return db_error(c, rc);
  return finish(c, b);
}

// A new command number as the last command number: 0 or rpddcn's code.
int new_cn(int32_t *cn) {
  // The command row and the monitors' reload bits are written after the
  // number is drawn; they come before the counter in the tables' lock order
  // (core/tables/lockorder.h).
  zyn::tabfw::take_early({"KT", "RI"});
  const int rc = rpddcn(cn);
  if (rc == 0) zyncmd_last_cn = *cn;
  return rc;
}

int resentr(Cmd &c, CMDITEMS *items) {
  const auto dsn = zyn::cmdargs::keyword(items, "DSN");
  if (!dsn) {
    zyn::cmdargs::reply(c.reply, "MISSING_PARM", c.word, "DSN");
    return ZYNCMD_REFUSED;
  }
  REelem nw{};
  if (!zyn::cmdargs::fits(nw.VDSN, upper_az(*dsn))) return parm_error(c, "DSN", *dsn);
  const auto sid = zyn::cmdargs::keyword(items, "SID");
  if (!sid) {
    zyn::cmdargs::reply(c.reply, "MISSING_PARM", c.word, "SID");
    return ZYNCMD_REFUSED;
  }
  if (!zyn::cmdargs::fits(nw.SIDSENDER, *sid)) return parm_error(c, "SID", *sid);
  if (const int rc = station_like(*sid); rc != 0) {
    if (!not_found(rc)) return db_error(c, rc);
    zyn::cmdargs::reply(c.reply, "RESENTR_INV_SID", sid->c_str());
    return ZYNCMD_REFUSED;
  }
  const std::string uid = zyn::cmdargs::keyword(items, "UID").value_or("*");
  if (!zyn::cmdargs::fits(nw.UIDSENDER, uid)) return parm_error(c, "UID", uid);
  const auto luid_given = zyn::cmdargs::keyword(items, "LUID");
  const std::string luid = luid_given.value_or("*");
  if (luid_given && !c.admin && luid != c.me) {
    zyn::cmdargs::reply(c.reply, "INSUFF_PRIV", c.word, c.me.c_str(), "LUID");
    return ZYNCMD_REFUSED;
  }
  if (!zyn::cmdargs::fits(nw.UIDLOCAL, luid)) return parm_error(c, "LUID", luid);

  TxGuard bracket;
  std::vector<int32_t> cns;
  int32_t cn = 0;
  int rc = collect(
      [&] {
        return zyn::sql::exec(
            "DECLARE resv CURSOR FOR SELECT CN FROM RE WHERE VDSN = ? AND SIDSENDER = ? AND UIDSENDER = ? AND "
            "UIDLOCAL = ?",
            zyn::sql::in(std::string(nw.VDSN), std::string(nw.SIDSENDER), std::string(nw.UIDSENDER),
                       std::string(nw.UIDLOCAL)),
            zyn::sql::out(cn));
      },
      "FETCH resv", "CLOSE resv", cn, &cns);
  if (rc != 0) return db_error(c, rc);
  int32_t old_cn = 0;
  rc = first_in_force(cns, c.mode, &old_cn);
  if (rc != 0 && rc != RPDSQL_NO_ROW) return db_error(c, rc);
  const bool in_force = rc == 0;
  REelem old{};
  if (in_force) {
    zyncmd_last_cn = old_cn;
    rc = getREelemByCn(old_cn, &old);
    if (rc != 0) return db_error(c, rc);
  }
  if (c.action == 'C' && in_force) return refuse(c, "DUPLICATE_RESENTR");
  if (c.action != 'C' && !in_force) return refuse(c, "RESENTR_NOT_FOUND");
  if (c.action != 'C' && !c.admin && c.me != old.UIDCREATOR) {
    zyn::cmdargs::reply(c.reply, "INSUFF_PRIV", c.word, c.me.c_str(), "LUID");
    return ZYNCMD_REFUSED;
  }
  if (c.action == 'D') return delete_version(c, bracket, old_cn);

  // The values: given, else the old version's (update) or the default.
  const bool upd = c.action == 'U';
  if (upd) {
    zyn::cmdargs::put(nw.DSNLOCAL, old.DSNLOCAL);
    zyn::cmdargs::put(nw.REPLACE, old.REPLACE);
    zyn::cmdargs::put(nw.DISP, old.DISP);
    nw.FLAGTSTAMP = old.FLAGTSTAMP;
    zyn::cmdargs::put(nw.BATCHJOB, old.BATCHJOB);
    zyn::cmdargs::put(nw.ACCTRECVR, old.ACCTRECVR);
    zyn::cmdargs::put(nw.COMMENTRE, old.COMMENTRE);
    zyn::cmdargs::put(nw.VFTYP, old.VFTYP);
    zyn::cmdargs::put(nw.CODETRANS, old.CODETRANS);
    zyn::cmdargs::put(nw.CODETABLE, old.CODETABLE);
    nw.FLAGCOMP = old.FLAGCOMP;
    nw.FLAGCRYP = old.FLAGCRYP;
  } else {
    zyn::cmdargs::put(nw.REPLACE, "N");
    zyn::cmdargs::put(nw.DISP, "K");
    char *account = nullptr;
    rc = lp_nt_user(&account);
    if (rc != 0 || account == nullptr) {
      zyn::cmdargs::reply(c.reply, "SYS_ERR", "lpgacc", static_cast<int32_t>(rc != 0 ? rc : ZYNCMD_REFUSED));
      return ZYNCMD_REFUSED;
    }
    if (!zyn::cmdargs::fits(nw.ACCTRECVR, account)) return parm_error(c, "ACCOUNT", account);
  }
  if (auto v = zyn::cmdargs::keyword(items, "DSNNEW")) {
    std::string path;
    if (!v->empty()) {
      path = full_path(*v);
      if (path.empty() || (!c.admin && zyncmd_own_path(path.c_str()) != 1)) {
        zyn::cmdargs::reply(c.reply, "DSN_INSUFF_PRIV", c.me.c_str(), v->c_str());
        return ZYNCMD_REFUSED;
      }
    }
    if (!zyn::cmdargs::fits(nw.DSNLOCAL, path)) return parm_error(c, "DSNNEW", *v);
  }
  if (auto v = zyn::cmdargs::keyword(items, "JOB")) {
    std::string job = *v;
    if (!job.empty() && (rc = check_job(c, &job)) != 0) return rc;
    if (!zyn::cmdargs::fits(nw.BATCHJOB, job)) return parm_error(c, "JOB", *v);
  }
  struct LetterKey {
    const char *keyword;
    const char *allowed;
    char *field;  // two bytes: the letter and NUL
  };
  const LetterKey letters[] = {{"REPLACE", "INR", nw.REPLACE}, {"DISP", "DK", nw.DISP}};
  for (const LetterKey &k : letters) {
    auto v = zyn::cmdargs::keyword(items, k.keyword);
    if (!v) continue;
    auto l = letter(*v, k.allowed);
    if (!l) return parm_error(c, k.keyword, *v);
    k.field[0] = *l;
    k.field[1] = '\0';
  }
  struct FlagKey {
    const char *keyword;
    int16_t *flag;
  };
  const FlagKey flags[] = {{"TSTAMP", &nw.FLAGTSTAMP}, {"FLAGCOMP", &nw.FLAGCOMP}, {"FLAGCRYP", &nw.FLAGCRYP}};
  for (const FlagKey &k : flags) {
    auto v = zyn::cmdargs::keyword(items, k.keyword);
    if (!v) continue;
    auto l = letter(*v, "YN");
    if (!l) return parm_error(c, k.keyword, *v);
    *k.flag = *l == 'Y' ? 1 : 0;
  }
  // One-letter columns of free choice keep the first letter.
  struct OneLetter {
    const char *keyword;
    char *field;
  };
  const OneLetter ones[] = {{"VFTYP", nw.VFTYP}, {"CODETRANS", nw.CODETRANS}};
  for (const OneLetter &k : ones) {
    auto v = zyn::cmdargs::keyword(items, k.keyword);
    if (!v) continue;
    k.field[0] = v->empty() ? '\0' : (*v)[0];
    k.field[1] = '\0';
  }
  if (auto v = zyn::cmdargs::keyword(items, "ACCOUNT"))
    if (!zyn::cmdargs::fits(nw.ACCTRECVR, *v)) return parm_error(c, "ACCOUNT", *v);
  if (auto v = zyn::cmdargs::keyword(items, "COMMENT"))
    if (!zyn::cmdargs::fits(nw.COMMENTRE, *v)) return parm_error(c, "COMMENT", *v);
  if (auto v = zyn::cmdargs::keyword(items, "CODETABLE"))
    if (!zyn::cmdargs::fits(nw.CODETABLE, *v)) return parm_error(c, "CODETABLE", *v);
  if (!zyn::cmdargs::fits(nw.UIDCREATOR, c.me)) return parm_error(c, "UID", c.me);

  int32_t cn_new = 0;
  if ((rc = new_cn(&cn_new)) != 0) return rc;
  nw.CN = cn_new;
  rc = write_version(c, "RE", cn_new, old_cn, [&] { return insREelem(&nw); });
  if (rc != 0) return rc;
  return finish(c, bracket);
}

int sendjob(Cmd &c, CMDITEMS *items) {
  const auto vdsn = zyn::cmdargs::keyword(items, "VDSN");
  if (!vdsn) {
    zyn::cmdargs::reply(c.reply, "MISSING_PARM", c.word, "VDSN");
    return ZYNCMD_REFUSED;
  }
  JSelem nw{};
  if (!zyn::cmdargs::fits(nw.VDSN, upper_az(*vdsn))) return parm_error(c, "VDSN", *vdsn);
  const auto sid = zyn::cmdargs::keyword(items, "SID");
  if (!sid) {
    zyn::cmdargs::reply(c.reply, "MISSING_PARM", c.word, "SID");
    return ZYNCMD_REFUSED;
  }
  if (!zyn::cmdargs::fits(nw.SIDRCV, *sid)) return parm_error(c, "SID", *sid);
  const std::string sender = zyn::cmdargs::keyword(items, "SIDSENDER").value_or("*");
  if (!zyn::cmdargs::fits(nw.SIDSENDER, sender)) return parm_error(c, "SIDSENDER", sender);
  for (const std::string *s : {&*sid, &sender}) {
    if (const int rc = station_like(*s); rc != 0) {
      if (!not_found(rc)) return db_error(c, rc);
      zyn::cmdargs::reply(c.reply, "SENDJOB_INV_SID", s->c_str());
      return ZYNCMD_REFUSED;
    }
  }
  const std::string uid = zyn::cmdargs::keyword(items, "UID").value_or("*");
  if (!zyn::cmdargs::fits(nw.UIDSENDER, uid)) return parm_error(c, "UID", uid);
  if (!c.admin) {
    zyn::cmdargs::reply(c.reply, "INSUFF_PRIV", c.word, c.me.c_str(), "UID");
    return ZYNCMD_REFUSED;
  }
  const std::string attempts = zyn::cmdargs::keyword(items, "ATTEMPTS").value_or("0");
  int rc = rpxcnv(S_TO_CN, &nw.CNTSENDATT, attempts.c_str());
  if (rc != 0) return rc;

  TxGuard bracket;
  std::vector<int32_t> cns;
  int32_t cn = 0;
  rc = collect(
      [&] {
        return zyn::sql::exec(
            "DECLARE jsv CURSOR FOR SELECT CN FROM JS WHERE VDSN = ? AND UIDSENDER = ? AND SIDSENDER = ? AND "
            "SIDRCV = ? AND CNTSENDATT = ?",
            zyn::sql::in(std::string(nw.VDSN), std::string(nw.UIDSENDER), std::string(nw.SIDSENDER),
                       std::string(nw.SIDRCV), nw.CNTSENDATT),
            zyn::sql::out(cn));
      },
      "FETCH jsv", "CLOSE jsv", cn, &cns);
  if (rc != 0) return db_error(c, rc);
  int32_t old_cn = 0;
  rc = first_in_force(cns, c.mode, &old_cn);
  if (rc != 0 && rc != RPDSQL_NO_ROW) return db_error(c, rc);
  const bool in_force = rc == 0;
  JSelem old{};
  if (in_force) {
    zyncmd_last_cn = old_cn;
    rc = getJSelemByCn(old_cn, &old);
    if (rc != 0) return db_error(c, rc);
  }
  if (c.action == 'C' && in_force) return refuse(c, "DUPLICATE_SENDJOB");
  if (c.action != 'C' && !in_force) return refuse(c, "SENDJOB_NOT_FOUND");
  if (c.action == 'D') return delete_version(c, bracket, old_cn);

  if (c.action == 'U') {
    zyn::cmdargs::put(nw.BATCHJOB, old.BATCHJOB);
    zyn::cmdargs::put(nw.COMMENTJS, old.COMMENTJS);
  }
  if (auto v = zyn::cmdargs::keyword(items, "JOB")) {
    std::string job = *v;
    if (!job.empty() && (rc = check_job(c, &job)) != 0) return rc;
    if (!zyn::cmdargs::fits(nw.BATCHJOB, job)) return parm_error(c, "JOB", *v);
  }
  if (auto v = zyn::cmdargs::keyword(items, "COMMENT"))
    if (!zyn::cmdargs::fits(nw.COMMENTJS, *v)) return parm_error(c, "COMMENT", *v);
  if (!zyn::cmdargs::fits(nw.UIDCREATOR, c.me)) return parm_error(c, "UID", c.me);

  int32_t cn_new = 0;
  if ((rc = new_cn(&cn_new)) != 0) return rc;
  nw.CN = cn_new;
  rc = write_version(c, "JS", cn_new, old_cn, [&] { return insJSelem(&nw); });
  if (rc != 0) return rc;
  return finish(c, bracket);
}

}  // namespace

extern "C" {

int zyncmd_own_path(const char *path) {
  if (path == nullptr || path[0] == '\0') return 0;
  std::string p = real(path);
  if (p.empty()) {
    // Not there yet: its directory decides.
    std::string s = path;
    const size_t slash = s.rfind('/');
    if (slash == std::string::npos) return 0;
    const std::string dir = real(slash == 0 ? "/" : s.substr(0, slash));
    const std::string base = s.substr(slash + 1);
    if (dir.empty() || base.empty() || base == "." || base == "..") return 0;
    p = dir == "/" ? "/" + base : dir + "/" + base;
  }
  const std::string me = zyncmd_user();
  std::vector<std::string> roots;
  if (const passwd *pw = ::getpwnam(me.c_str()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/' &&
                                                 std::strcmp(pw->pw_dir, "/") != 0)
    roots.push_back(real(pw->pw_dir));
  const std::string dir = user_dir_name(me);
  char usrdat[LPENV_VALUE_SIZE] = "";
  if (!dir.empty() && lpenv(LPENV_GETENV, "USRDAT", usrdat, static_cast<const char *>(nullptr)) == 0) {
    std::string base = usrdat;
    if (!base.empty() && base.back() != '/') base += '/';
    roots.push_back(real(base + "inbox/" + dir));
    roots.push_back(real(base + "outbox/" + dir));
  }
  for (const std::string &r : roots)
    if (inside(p, r)) return 1;
  return 0;
}

int32_t zyncmd_resentr(CMDITEMS *items, void *reply) {
  Cmd c{static_cast<LPMSGTEXT *>(reply), "RESENTR", 'C', "n", false, ""};
  if (const int rc = begin(c, items, "SYNTAX_RESENTR"); rc != 0) return rc;
  return resentr(c, items);
}

int32_t zyncmd_sendjob(CMDITEMS *items, void *reply) {
  Cmd c{static_cast<LPMSGTEXT *>(reply), "SENDJOB", 'C', "n", false, ""};
  if (const int rc = begin(c, items, "SYNTAX_SENDJOB"); rc != 0) return rc;
  return sendjob(c, items);
}

}  // extern "C"
