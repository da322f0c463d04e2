// User-command entry: zyncmd with its command table, the implicit and the
// explicit start, END, the replies, and the status change of one command row
// that several handlers share.
//
// The user-command state is one set per process (started flag, current user,
// local station id, command time, reply language, last command number).  The
// command table is defined from the fixed list of definition texts on the
// first zyncmd and dropped by END.  Every command ends with one wake-up of
// the monitor: zyncmd wakes it after the outermost command unless a handler
// has woken it already (zyncmd_wake_monitor) or asked for none because it
// stored nothing (zyncmd_skip_wake).
//
// Invariants:
//   1. The reply's class letter is a blank before a command runs; a blank
//      after it means that no handler wrote a reply, and zyncmd writes
//      CMD_EXECUTED, CMD_ERROR (with the place of a parse failure below it)
//      or, for a line without a command, CMD_EMPTY; when not even the
//      catalogue can be read, a fixed text that names the environment file.
//   2. A failed definition of the table leaves no table behind, so the next
//      zyncmd defines all commands again.
//   3. zyncmd_set_cmd_status decides every refusal (ended or deleted command,
//      unknown letter) before it writes anything; a failing statement rolls
//      its transaction bracket back.
//
// Uses: the command-language parser (cmdlang), the message catalogue, the
// environment and parameter services, the date service, the monitor wake-up,
// the user exits, the SQL entry point and the tables BT and KT.
#include "core/cmd/zyncmd.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/cmdlang.h"
#include "core/base/dbmsg.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/base/userexit2.h"
#include "core/cmd/cmddetail.h"
#include "core/cmd/opcmd.h"
#include "core/cmd/recveerp.h"
#include "core/cmd/receiver.h"
#include "core/cmd/resentr.h"
#include "core/cmd/sendcmd.h"
#include "core/cmd/stationcmd.h"
#include "core/cmd/usercmd.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/btav.h"
#include "core/tables/kt.h"
#include "util/kox_dattim.h"

extern "C" {
int32_t zyncmd_last_cn = 0;
}

namespace {

constexpr const char *kWord = "ZYNCMD";

struct UserCommand {
  const char *definition;
  CMDHANDLER handler;
};

// The user commands in the order of their definition (texts exactly as the
// command table needs them, blanks included).
constexpr UserCommand kCommands[] = {
    {"START: 0-1 ZYNENV", zyncmd_start_handler},
    {"END:", zyncmd_end_handler},
    {"USER: 0-1 UID NAME LANGUAGE PRIV PASSWORD USERSID PROFSESS", USER},
    {"RECV: 0-1 CMDID", RECV},
    {"EERP: 0-1 CMDID", EERP},
    {"SEND: 0-1 ACCOUNT CODEIN DSN DISP FORMAT VFTYP MAXRECL INITTIME LABEL SERIAL SIDORIG OIDORIG USEUSERSID "
     "CMDID EFCHECK (CODEOUT CODETABLE DSNNEW SID OIDDEST TSTAMP COMPRESSION  ENCRYPTION UID)",
     rpusnd},
    {"RESENTR: 0-1 ACCOUNT COMMENT DISP DSN DSNNEW JOB LUID REPLACE SID TSTAMP UID  VFTYP CODETRANS CODETABLE "
     "FLAGCOMP FLAGCRYP",
     zyncmd_resentr},
    {"RECEIVER: 1 CMDID SID UID", zyncmd_receiver},
    {"MODST: 0-1 DSN ", zyncmd_modst},
    {"DELST: 0-1 SID ", zyncmd_delst},
    {"ACTIVATE: 0-1 SID ", zyncmd_activate},
    {"SETPARM: 0-1 PARM ", zyncmd_setparm},
    {"LISTPARM: 0-1 PARM ", zyncmd_listparm},
    {"PRINT: 1", zyncmd_print},
    {"SENDJOB: 0-1 VDSN UID SIDSENDER SID ATTEMPTS JOB COMMENT", zyncmd_sendjob},
    {"OPCMD: 0-1 CMD ", zyncmd_opcmd},
};

struct State {
  LPHT *table = nullptr;  // the user-command table, null until defined
  int16_t started = 0;
  std::string user;       // current user, lower case
  std::string lid;        // local station id
  char cmdtime[RPXDT_DATELEN] = "";
  std::string language;   // reply language, at most two characters
  int depth = 0;          // nesting of zyncmd
  bool woken = false;     // the monitor was woken during the outermost command
  bool skip_wake = false; // the outermost command asked for no wake-up
};

State &state() {
  static State s;
  return s;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void take_user(State &g) {
  char *name = nullptr;
  (void)lp_nt_user(&name);  // always 0; "NT-USER" when the name cannot be read
  g.user = name != nullptr ? name : "";
}

void ensure_user(State &g) {
  if (g.user.empty()) take_user(g);
}

// Reply language: the user's LANGUAGE column, else the environment's
// LANGUAGE, else "E".
void take_language(State &g) {
  if (!g.language.empty() && is_letter(g.language[0])) return;
  ensure_user(g);
  BTelem bt{};
  if (getBTelemByUid(g.user.c_str(), &bt) == 0 && is_letter(bt.LANGUAGE[0])) {
    g.language.assign(bt.LANGUAGE, strnlen(bt.LANGUAGE, 1));
    return;
  }
  char value[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "LANGUAGE", value) == 0 && value[0] != '\0') {
    g.language.assign(value, strnlen(value, 2));
    return;
  }
  g.language = "E";
}

int vmsg(LPMSGTEXT *reply, const char *group, const char *name, short count, va_list *ap) {
  State &g = state();
  take_language(g);
  return lpmsg(LPMSG_FILL, reply, g.language.c_str(), group, name, count, ap);
}

int msg(LPMSGTEXT *reply, const char *name, short count, ...) {
  va_list ap;
  va_start(ap, count);
  const int rc = vmsg(reply, ZYNCMD_GROUP, name, count, &ap);
  va_end(ap);
  return rc;
}

int define_commands(State &g) {
  for (const UserCommand &c : kCommands) {
    const int rc = rpxcid(&g.table, c.definition, c.handler);
    if (rc != 0) {
      LPDIAG(kWord, "c", 1, "zyncmd: definition \"%s\" returns %d", c.definition, rc);
      (void)rpxci_free_table(&g.table);
      return rc;
    }
  }
  return 0;
}

bool is_no_row(int rc) { return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH; }

// The current user's time value of the command time (now when no command
// runs).
int32_t command_time_value(const State &g) {
  char now[RPXDT_DATELEN] = "";
  const char *text = g.cmdtime;
  if (text[0] == '\0' && rpxdt(DT_NOW, now) == 0) text = now;
  int32_t t = 0;
  (void)dattim2long(text, &t);  // a text made by the date service is always valid
  return t;
}

// The definition text of the command that text begins with (its first
// word, any case), or null for a word that names none.
const char *definition_of(const char *text) {
  std::string word;
  for (const char *p = text; *p != '\0'; ++p) {
    if (is_letter(*p) || (*p >= '0' && *p <= '9') || *p == '_') {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    } else if (!word.empty() || (*p != ' ' && *p != '\t' && *p != '\n')) {
      break;
    }
  }
  if (word == "HELP") return "HELP: 0-1";
  for (const UserCommand &c : kCommands) {
    const char *colon = std::strchr(c.definition, ':');
    if (colon != nullptr && word == std::string(c.definition, colon)) return c.definition;
  }
  return nullptr;
}

// The reply of a command that failed before any message could be had: the
// catalogue is found through the environment file, so a file that cannot be
// read leaves no catalogue text either; this text names what to fix.
void uncatalogued_reply(LPMSGTEXT *reply, int rc) {
  const char *named = std::getenv("ZYNENV");
  std::string text = "The command failed with return code " + std::to_string(rc) + " before any message could be read: ";
  if (named == nullptr || *named == '\0')
    text += "ZYNENV is not set; it must name the environment file zynenv.dat of an installation.";
  else
    text += std::string("the environment file ") + named +
            " that ZYNENV names cannot be read; it must be the zynenv.dat of an installation.";
  const size_t cap = reply->capacity > 0 ? static_cast<size_t>(reply->capacity) : 0;
  const size_t n = std::min(text.size(), cap);
  std::memcpy(reply->text, text.data(), n);
  reply->text[n] = '\0';
  reply->length = static_cast<int16_t>(n);
  std::strcpy(reply->msgclass, "E");
}

// The names of the user commands, blank-separated, in their order.
std::string command_names() {
  std::string out;
  for (const UserCommand &c : kCommands) {
    if (!out.empty()) out += ' ';
    out.append(c.definition, std::strcspn(c.definition, ":"));
  }
  return out;
}

}  // namespace

extern "C" {

int zyncmd(const char *text, LPMSGTEXT *reply) {
  State &g = state();
  if (text == nullptr || reply == nullptr) return ZYNCMD_REFUSED;
  if (g.table == nullptr) {
    const int rc = define_commands(g);
    if (rc != 0) return rc;
  }
  reply->msgclass[0] = ' ';
  reply->msgclass[1] = '\0';
  zyncmd_last_cn = 0;
  const int trc = rpxdt(DT_NOW, g.cmdtime);
  if (trc != 0) {
    uncatalogued_reply(reply, trc);
    return trc;
  }

  if (g.depth == 0) {
    g.woken = false;
    g.skip_wake = false;
  }
  ++g.depth;
  int rc = rpxcie(&g.table, text, reply);
  --g.depth;
  const RpxciFault fault = rpxci_last_fault();  // before a message loads anything

  if (reply->msgclass[0] == ' ') {
    const std::string shown = rpxci_masked(text);
    if (rc == 0 && fault.code == CI_EMPTY) {
      (void)msg(reply, "CMD_EMPTY", 0, 0);
      rc = CI_EMPTY;
    } else if (rc != 0) {
      (void)msg(reply, "CMD_ERROR", 2, shown.c_str(), static_cast<int32_t>(rc), 0);
      (void)zyncmd_parse_detail(reply, rc, fault, definition_of(text), command_names().c_str());
    } else {
      (void)msg(reply, "CMD_EXECUTED", 1, shown.c_str(), 0);
    }
    if (reply->msgclass[0] == ' ' && rc != 0) uncatalogued_reply(reply, rc);
  }
  if (g.depth == 0 && !g.woken && !g.skip_wake) {
    (void)rpx_wake_monitor(RPX_WAKE_RELEASE);  // no monitor is no failure of the command
  }
  return rc;
}

const char *zyncmd_definition(const char *name) { return name != nullptr ? definition_of(name) : nullptr; }

int zyncmd_msg(LPMSGTEXT *reply, const char *group, const char *name, short count, ...) {
  va_list ap;
  va_start(ap, count);
  const int rc = vmsg(reply, group, name, count, &ap);
  va_end(ap);
  return rc;
}

void zyncmd_set_language(const char *text) {
  State &g = state();
  if (text != nullptr && is_letter(text[0]))
    g.language.assign(text, 1);
  else
    g.language.clear();
}

int zyncmd_msg_line(LPMSGTEXT *reply, const char *name, short count, ...) {
  if (reply == nullptr || name == nullptr || reply->capacity <= 0) return LPMSG_RC_FAIL;
  std::vector<char> buf(sizeof(LPMSGTEXT) + static_cast<size_t>(reply->capacity) + 1);
  auto *line = reinterpret_cast<LPMSGTEXT *>(buf.data());
  line->capacity = reply->capacity;
  va_list ap;
  va_start(ap, count);
  const int rc = vmsg(line, ZYNCMD_GROUP, name, count, &ap);
  va_end(ap);
  if (rc != 0 && rc != LPMSG_RC_CUT) return rc;
  // A cut text may report the length it needed: the bytes held count.
  const size_t cap = static_cast<size_t>(reply->capacity);
  const size_t length = strnlen(reply->text, cap);
  std::string add = length > 0 ? "\n" : "";
  add.append(line->text, strnlen(line->text, cap));
  const size_t n = std::min(add.size(), cap - length);
  std::memcpy(reply->text + length, add.data(), n);
  reply->length = static_cast<int16_t>(length + n);
  reply->text[length + n] = '\0';
  return 0;
}

int zyncmd_start(LPMSGTEXT *reply) {
  State &g = state();
  (void)lpsmsn_set_program("ZYNCAL");  // only the title of system messages

  int16_t disabled = 0;
  int rc = lpenv(LPENV_GETENV, "DISABLE", &disabled);
  if (rc != 0) return rc;
  if (disabled != 0) {
    char value[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "LANGUAGE", value) == 0) g.language.assign(value, strnlen(value, 2));
    (void)msg(reply, "ZYN_DISABLED", 0, 0);
    return ZYNCMD_REFUSED;
  }

  take_user(g);
  if (lpdiag_db_is_open() == 0) {  // the table reads below need the database
    rc = sqlOpenDB();
    if (rc != 0) return rc;
  }

  char lid[RPDPRM_ZYNENV_MAX + 1] = "";
  rc = rpdprm("get", "LID", lid);
  if (rc != 0) return rc;
  g.lid.assign(lid, strnlen(lid, sizeof lid - 1));

  BTelem bt{};
  rc = getBTelemByUid(g.user.c_str(), &bt);
  if (rc != 0) {
    if (!is_no_row(rc)) return rc;
    if (rpxuex_accept_unknown_user(g.user.c_str()) == 0) {
      (void)msg(reply, "START_ACCEPTED", 0, 0);
    } else {
      (void)msg(reply, "INV_ZYN_USER", 1, g.user.c_str(), 0);
      return ZYNCMD_REFUSED;
    }
  }
  g.started = 1;
  return 0;
}

int zyncmd_user_priv(char *priv) {
  State &g = state();
  ensure_user(g);
  BTelem bt{};
  const int rc = getBTelemByUid(g.user.c_str(), &bt);
  if (priv != nullptr) {
    if (rc == 0) {
      priv[0] = bt.PRIVUSR[0];
      priv[1] = '\0';
    } else {
      std::strcpy(priv, "U");
    }
  }
  return rc;
}

int zyncmd_set_cmd_status(int32_t cn, const char *status) {
  State &g = state();
  if (status == nullptr || std::strlen(status) > 2 || std::strchr("dhq", status[0]) == nullptr ||
      status[0] == '\0')
    return ZYNCMD_REFUSED;
  // A refusal returns before the commit: the bracket's end undoes the
  // DTSCHEDULE already written.
  zyn::sql::TxGuard tx;  // a failed opening shows in the statements

  // Refusals are decided before anything is written; the second read sees a
  // change another process made before this bracket held the table.
  KTelem kt{};
  int rc = getKTStatusByCn(cn, &kt);
  if (rc == 0 && (kt.STATUS[0] == 'd' || kt.STATUS[0] == 'e')) return ZYNCMD_REFUSED;
  if (rc == 0) {
    char now[RPXDT_DATELEN] = "";
    rc = rpxdt(DT_NOW, now);
    if (rc == 0) {
      std::memcpy(kt.DTSCHEDULE, now, sizeof kt.DTSCHEDULE);
      kt.CN = cn;
      rc = updKTDtschedule(&kt);
    }
    if (rc == 0) rc = getKTStatusByCn(cn, &kt);
  }
  if (rc != 0) {
    LPDIAG(kWord, "c", 2, "zyncmd_set_cmd_status: command %d cannot be read (%d)", cn, rc);
    return ZYNCMD_REFUSED;
  }
  if (kt.STATUS[0] == 'd' || kt.STATUS[0] == 'e') return ZYNCMD_REFUSED;

  ensure_user(g);
  const std::string &w = g.user;
  const int32_t t = command_time_value(g);
  switch (status[0]) {
    case 'd':
      rc = zyn::sql::exec("UPDATE kt SET status=?,deletedby='U',xiddeleted=?,dtdone=?WHERE cn = ?",
                        zyn::sql::in(status, w, t, cn));
      break;
    case 'h':
      rc = zyn::sql::exec("UPDATE kt SET status=?,heldby='U',xidheld=?,dthold=?WHERE cn = ?",
                        zyn::sql::in(status, w, t, cn));
      break;
    case 'q': {
      int16_t flagserial = 0;
      rc = zyn::sql::exec("DECLARE temp CURSOR FOR SELECT flagserial FROM kt WHERE cn==?", zyn::sql::in(cn),
                        zyn::sql::out(flagserial));
      const int crc = zyn::sql::exec("CLOSE temp");
      if (rc == 0) rc = crc;
      if (rc != 0) break;
      if (flagserial != 0)
        rc = zyn::sql::exec("UPDATE kt SET heldby='S' WHERE cn==?", zyn::sql::in(cn));
      else
        rc = zyn::sql::exec("UPDATE kt SET status=?,freedby='U',xidfreed=?,dtschedule=?,dtfree=? WHERE cn = ?",
                          zyn::sql::in(status, w, t, t, cn));
      break;
    }
    default:  // excluded above
      return ZYNCMD_REFUSED;
  }
  if (rc != 0) {
    LPDIAG(kWord, "c", 1, "zyncmd_set_cmd_status: update of command %d to %s returns %d", cn, status, rc);
    return rc;
  }
  return tx.commit();
}

int rpxpriv_msg_stdout(const char *group, const char *name, short count, ...) {
  const char *grp = group != nullptr && group[0] != '\0' ? group : "DBWD";
  va_list ap;
  va_start(ap, count);
  LPMSGTEXT *m = nullptr;
  const int rc = lpmsg(LPMSG_ALLOC, &m, dbmsg_get_language(), grp, name != nullptr ? name : "", count, &ap);
  va_end(ap);
  if (rc != 0 || m == nullptr) {
    std::fprintf(stderr,
                 "S: error %02ld occured when retrieving message\n     MSGGROUP=%s ;  MSGNAME=%s ;  ARGS=%d\n",
                 static_cast<long>(rc), grp, name != nullptr ? name : "", count);
    std::free(m);
    return ZYNCMD_REFUSED;
  }
  std::printf("%s: %s\n", m->msgclass, m->text);
  (void)std::fflush(stdout);
  std::free(m);
  return 0;
}

int zyncmd_started(void) { return state().started; }
const char *zyncmd_user(void) {
  ensure_user(state());
  return state().user.c_str();
}
const char *zyncmd_lid(void) { return state().lid.c_str(); }
const char *zyncmd_cmdtime(void) { return state().cmdtime; }
const char *zyncmd_language(void) { return state().language.c_str(); }

int zyncmd_wake_monitor(void) {
  State &g = state();
  g.woken = true;
  return rpx_wake_monitor(RPX_WAKE_RELEASE);
}

void zyncmd_skip_wake(void) {
  State &g = state();
  if (g.depth == 1) g.skip_wake = true;  // a nested command cannot speak for the outer one
}

int32_t zyncmd_start_handler(CMDITEMS *items, void *reply_buffer) {
  State &g = state();
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  if (items->i_npos > 0) {
    const char *opt = items->pos[0];
    if (opt == nullptr || opt[0] != '/' || opt[1] != 'U') {
      (void)msg(reply, "SYNTAX_START", 0, 0);
      return ZYNCMD_REFUSED;
    }
  }
  void *value = nullptr;
  long size = 0;
  if (lphtge(items->p_keytab, "ZYNENV", &value, &size) == 0 && value != nullptr) {
    const int rc = rpdprm("set", "ZYNENV", value);
    if (rc != 0) return rc;
  }
  const int rc = zyncmd_start(reply);
  if (rc == 0) take_language(g);
  return rc;
}

int32_t zyncmd_end_handler(CMDITEMS * /*items*/, void *reply_buffer) {
  State &g = state();
  if (g.started == 0) {
    const int rc = zyncmd_start(static_cast<LPMSGTEXT *>(reply_buffer));
    if (rc != 0) return rc;
  }
  take_language(g);  // the reply of END is written after the database is closed
  const int rc = sqlCloseDB();
  g.started = 0;
  (void)rpxci_free_table(&g.table);  // rpxcie no longer needs the table once the handler runs
  return rc;
}

}  // extern "C"
