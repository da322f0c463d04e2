// The frame of the communication program.  Notes on the form chosen:
//   1. Every exit path ends in com_exit: the normal end, the early ends of
//      the start, and exits from libraries (the line layer's exit for a
//      station without a channel row), through an exit handler registered
//      once the database is open.  com_exit runs once.
//   2. The interrupt handler only sets flags (comm/line/rplchk); what an
//      interrupt asks for beyond that (the session's ESID reason 5, the
//      flush of the partner parameters) runs in rplTakeInterrupt, which the
//      main loop calls each round before it tests the abort flag (the OFTP
//      engine also calls it before each command it sends).  An interrupt
//      that finds this side holding the turn of a session (the sender
//      polling for work) ends it with ESID 05 before the end steps, so the
//      partner always learns why the session ends.
//   3. The admission of a sender (its RI and AV rows and the check of the
//      parallel sessions and the gap since the last session) runs in one
//      transaction, so two senders started together count each other.
#include "comm/session/rpcom.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "comm/line/rpl.h"
#include "comm/line/rplchk.h"
#include "comm/line/rplcrypt.h"
#include "comm/oftp/rpoauto.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoinit.h"
#include "comm/oftp/rporeq.h"
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rporesp.h"
#include "comm/session/rpr.h"
#include "comm/session/rps.h"
#include "comm/session/rpscache.h"
#include "comm/session/rpscmd.h"
#include "comm/session/rpso.h"
#include "comm/session/rpssel.h"
#include "core/base/dbcodes.h"
#include "core/base/eventlog.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/prottrace.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/userexit2.h"
#include "core/base/waiting.h"
#include "core/db/exec.h"
#include "core/db/progcheck.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/btav.h"
#include "core/tables/errrec.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/rpodat.h"
#include "core/tables/ri.h"
#include "core/tables/station.h"
#include "core/tables/userutil.h"

namespace {

constexpr const char *kWord = "zynCom";

// Main loop states.
enum State : int {
  ST_SEND_OR_CD = 0,
  ST_SEND_OR_REL = 1,
  ST_SEND = 2,
  ST_CD = 3,
  ST_REL = 4,
  ST_END = 5,
  ST_ERROR = 6,
};

// Termination code of a sender run that asks for a release.
constexpr int32_t kForcedEnd = RPS_TC_FORCED_END;
// A sender refused for lack of resources.
constexpr int kNoResource = -2;

struct Alternative {
  char letter;
  int16_t n;
};

struct Com {
  ComArgs args{};
  char context_sid[17] = "";
  int16_t cdwait = 0;
  int16_t trace_level = 0;
  int16_t connected = 0;
  bool listened = false;  // a receiver whose listen set up a session
  char mode = 'B';
  int16_t cn_pending = 0;  // the number of option S is still to be handed out
  // The destination's first NK row.
  int16_t nk_priority = 0;
  int32_t nk_delay = 0;
  // Alternative connections: built at the first call.
  bool alternatives_built = false;
  bool given_used = false;
  std::vector<Alternative> alternatives;
  size_t cursor = 0;
  bool db_open = false;
  bool exit_done = false;
  bool exit_handler = false;
};

Com &g() {
  static Com c;
  return c;
}

void copy_text(char *dst, size_t size, const std::string &src) { std::snprintf(dst, size, "%s", src.c_str()); }

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A decimal number of an option; false when the text is not one.
bool decimal(const std::string &text, long *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str()) return false;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  *value = v;
  return true;
}

void set_station(const std::string &value) {
  ComArgs &a = g().args;
  a.role = COM_ROLE_SENDER;
  copy_text(a.sid, sizeof a.sid, upper(value.substr(0, 16)));
}

// The option parser: arguments that do not begin with '-' or '/' are
// skipped; a value is the rest of the argument or, when that is empty, the
// next argument.  false on an option error.
class Parser {
 public:
  Parser(int argc, char **argv) : argc_(argc), argv_(argv) {}

  bool run() {
    for (i_ = 1; i_ < argc_; ++i_) {
      const char *arg = argv_[i_] != nullptr ? argv_[i_] : "";
      if (arg[0] != '-' && arg[0] != '/') continue;
      if (!letters(arg + 1)) return false;
    }
    return true;
  }

 private:
  // The value of the option whose letter is at p: the rest of the
  // argument, else the next argument (empty when there is none).
  std::string value(const char *rest) {
    if (*rest != '\0') return rest;
    if (i_ + 1 < argc_) return argv_[++i_] != nullptr ? argv_[i_] : "";
    return "";
  }
  std::string next_argument() {
    if (i_ + 1 < argc_) return argv_[++i_] != nullptr ? argv_[i_] : "";
    return "";
  }

  // The letters of one argument; H and T let further letters follow.
  bool letters(const char *p) {
    while (*p != '\0') {
      const char letter = *p++;
      if (letter == 'H') {
        long handle = 0;
        const std::string v = next_argument();
        if (!decimal(v, &handle)) return fail("H", v);
        g().args.stop_event = handle;
        continue;
      }
      switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'T': {
          char mode[] = "t";
          if (const int rc = rpdprm("set", "ZYNMODE", mode); rc != 0) {
            LPDIAG(kWord, "C", 1, "get_zyncom_args: arg t: return %d", rc);
            return false;
          }
          g().args.test = 1;
          continue;
        }
        case 'A':
          set_station(value(p));
          return true;
        case 'C':
          set_station(value(p));
          g().args.check = 1;
          return true;
        case 'S':
          return station_and_number(value(p));
        case 'E': {
          std::string env = value(p);
          if (const int rc = rpdprm("set", "ZYNENV", env.data()); rc != 0) {
            LPDIAG(kWord, "C", 1, "get_zyncom_args: arg e: return %d", rc);
            return false;
          }
          return true;
        }
        case 'P':
          return protocol(value(p));
        case 'N': {
          long n = 0;
          const std::string v = value(p);
          if (!decimal(v, &n) || n < INT16_MIN || n > INT16_MAX) return fail("N", v);
          g().args.n = static_cast<int16_t>(n);
          return true;
        }
        case 'F':
          return true;
        default:
          LPDIAG(kWord, "C", 1, "get_zyncom_args: unknown option '%c'", letter);
          return false;
      }
    }
    return true;
  }

  bool station_and_number(const std::string &v) {
    std::string sid = v, number;
    if (const size_t blank = v.find(' '); blank != std::string::npos) {
      sid = v.substr(0, blank);
      number = v.substr(blank + 1);
    } else {
      number = next_argument();
    }
    set_station(sid);
    long cn = 0;
    if (!decimal(number, &cn) || cn < 1 || cn > INT32_MAX) return fail("S", number);
    g().args.first_cn = static_cast<int32_t>(cn);
    g().cn_pending = 1;
    return true;
  }

  bool protocol(const std::string &v) {
    ComArgs &a = g().args;
    a.protocol = v.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    if (a.role != COM_ROLE_RECEIVER) return true;
    if (a.protocol == 'X') a.x25_listener = 1;
    if (a.protocol == 'R') {
      // A number follows that nothing uses; it is consumed all the same.
      if (v.size() < 2) (void)next_argument();
    }
    return true;
  }

  bool fail(const char *option, const std::string &v) {
    LPDIAG(kWord, "C", 1, "get_zyncom_args: arg %s: invalid value '%s'", option, v.c_str());
    return false;
  }

  int argc_;
  char **argv_;
  int i_ = 0;
};

// ---- the end --------------------------------------------------------------

// Sets every KT row of this process in "in" back to "qn".
int requeue_own_commands() {
  const int32_t zynid = zynid_get();
  if (zynid == -1) return 0;
  KTelem head{};
  int rc = getKTelemListByZynid(zynid, &head);
  if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH) return 0;
  if (rc != 0) return rc;
  int first = 0;
  for (KTelem *kt = &head; kt != nullptr; kt = kt->next) {
    if (std::strcmp(kt->STATUS, "in") != 0) continue;
    KTelem upd = *kt;
    upd.next = nullptr;
    std::snprintf(upd.STATUS, sizeof upd.STATUS, "qn");
    rc = updKTStatus(&upd);
    LPDIAG(kWord, "C", 3, "com_exit: command %d back to qn (%d)", upd.CN, rc);
    if (rc != 0 && first == 0) first = rc;
  }
  (void)freeKTlist(&head);
  return first;
}

void exit_handler() { (void)com_exit(); }

void register_exit_handler() {
  if (g().exit_handler) return;
  if (std::atexit(exit_handler) == 0) g().exit_handler = true;
  // The rows must go even when this process ends elsewhere.
  if (rplDeleteOwnRowsAtExit() != 0) LPDIAG(kWord, "C", 1, "main: no exit handler for the own rows");
}

// ---- start ----------------------------------------------------------------

void esid_reason_action(int reason) { rpo_session()->esid_reason = reason; }

int param16(const char *name, int16_t *value) { return rpdprm("get", name, value); }

// The catalogue text of group/name (no arguments) on standard output, or
// the name when the catalogue has none.
void print_message(const char *group, const char *name) {
  char language[LPENV_VALUE_SIZE] = " ";
  if (lpenv(LPENV_GETENV, "LANGUAGE", language) != 0) copy_text(language, sizeof language, " ");
  LPMSGTEXT *m = nullptr;
  if (lpmsg(0, &m, language, group, name, 0, nullptr) == 0 && m != nullptr) {
    std::printf("%.*s\n", m->length, m->text);
  } else {
    std::printf("%s/%s\n", group, name);
  }
  std::free(m);
}

// Seconds of a date text of the tables; 0 when it is empty or not a date.
int64_t date_seconds(const char *date) {
  if (date == nullptr || date[0] == '\0') return 0;
  std::tm tm{};
  if (std::sscanf(date, "%d/%d/%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6)
    return 0;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

// The first NK row of the destination: its PRIORITY and DELAY.
void read_nk_rows(const char *sid) {
  NKelem head{};
  if (sid[0] != '\0' && getNKelemListBySid(sid, &head) == 0) {
    g().nk_priority = head.PRIORITY;
    g().nk_delay = head.DELAY;
  }
  (void)freeNKlist(&head);
}

// Inserts the sender's RI and AV rows under the process's number id and
// checks that it may run now: the station's AV rows (this one's among them)
// against the permitted sessions.  0, kNoResource, or a code.
int admit_sender(int32_t id, int32_t permitted) {
  Com &c = g();
  zynid_set(id);
  RIelem ri{};
  ri.ZYNID = id;
  copy_text(ri.MNAME, sizeof ri.MNAME, zynid_nodename());
  copy_text(ri.PTYPE, sizeof ri.PTYPE, "C");
  ri.PID = static_cast<int32_t>(::getpid());
  (void)rpxdt(DT_NOW, ri.DTLASTUSED);
  if (int rc = insRIelem(&ri); rc != 0) return rc;
  AVelem av{};
  copy_text(av.SID, sizeof av.SID, c.context_sid);
  av.ZYNID = id;
  if (int rc = insAVelem(&av); rc != 0) return rc;

  int64_t latest = 0;
  AVelem rows{};
  if (getAVelemListList(c.context_sid, &rows) == 0) {
    for (AVelem *r = &rows; r != nullptr; r = r->next)
      if (r->ZYNID != id) latest = std::max(latest, date_seconds(r->DTLASTCONN));
  }
  (void)freeAVlist(&rows);
  const int32_t count = getAVCountBySid(c.context_sid);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  LPDIAG(kWord, "C", 3, "admission of %s: permitted %d, sessions %d, gap %ld", c.context_sid, permitted, count,
         static_cast<long>(c.nk_delay));
  if (permitted < count || count < 0) return kNoResource;
  if (latest != 0 && now < latest + c.nk_delay) return kNoResource;
  return 0;
}

// Steps 2 to 9 of the start: the role (2 sender, 1 receiver) or a failure.
int com_init(int argc, char **argv) {
  Com &c = g();
  if (rplInstallInterruptHandler() != 0)
    std::printf(
        "\nzyncom: Unable to define interrupt handler.\n\tDo not interrupt with CNTL-C; this might damage zyn data "
        "base.\n\n");
  if (const int rc = get_zyncom_args(argc, argv); rc != 0) {
    if (rc == COM_EXIT_NO_DB) return rc;
    LPDIAG(kWord, "C", 1, "com_init (): get_zyncom_args () failed, returning RC_INTERNAL_ERROR.");
    return COM_EXIT_INIT;
  }
  if (const int rc = rpwopq(0, nullptr, 0, 'L'); rc != 0) {
    LPDIAG(kWord, "C", 1, "com_init : rpwopq failed with rc=%d", rc);
    return rc;
  }
  if (c.args.role == COM_ROLE_SENDER) {
    copy_text(c.context_sid, sizeof c.context_sid, c.args.sid);
  } else if (rpdprm("get", "LID", c.context_sid) != 0) {
    (void)rpxlog("SENDER", "PARM_UNAVAILABLE", 1, "com_init: LID", 0);
    return COM_EXIT_INIT;
  }
  (void)rpxkontext_set_sid(c.context_sid);
  (void)lpsmsn_set_program("ZYNCOM");
  int16_t disabled = 1;
  if (lpenv(LPENV_GETENV, "DISABLE", &disabled) == 0 && disabled != 0) {
    std::printf("zyncom: data base disabled!\n");
    return COM_RC_DISABLED;
  }
  if (param16("ODTRACELVL", &c.trace_level) != 0) {
    (void)rpxlog("SENDER", "PARM_UNAVAILABLE", 1, "com_init: ODTRACELVL", 0);
    return COM_EXIT_INIT;
  }
  rplCheckSidTrace(c.context_sid, &c.trace_level);
  const bool sender = c.args.role == COM_ROLE_SENDER;
  if (c.trace_level > 0) {
    rplLineLog(sender ? "Sender started" : "Receiver started");
    const std::string who = std::string(sender ? "S_" : "R_") + std::to_string(::getpid());
    (void)rpxlog("LINE", "OTRACT", 2, who.c_str(), c.context_sid, 0);
  }
  if (param16("CDWAIT", &c.cdwait) != 0) {
    (void)rpxlog("SENDER", "PARM_UNAVAILABLE", 1, "com_init: CDWAIT", 0);
    return COM_EXIT_INIT;
  }
  return sender ? 2 : 1;
}

// ---- connect ----------------------------------------------------------------

bool partner_answered() { return rpo_session()->ssrm_received != 0; }

int com_connect(SessionConnectParms *conn) {
  Com &c = g();
  RPODATREC op{};
  if (rpodat(RPODAT_GET, c.args.sid, op.ODETTEID, nullptr, nullptr) != 0) {
    (void)rpxlog("SENDER", "INVALID_NEIGHB", 1, c.args.sid, 0);
    return RPL_RC_FAILED;
  }
  *conn = SessionConnectParms{};
  copy_text(conn->sid_neighb, sizeof conn->sid_neighb, c.args.sid);
  conn->flg_restart = 1;
  conn->c_mode = c.nk_priority == 99 ? 'S' : 'B';
  if (conn->c_mode == 'S') c.mode = 'S';
  std::memset(conn->c_ssiduser, ' ', sizeof conn->c_ssiduser - 1);
  conn->c_ssiduser[sizeof conn->c_ssiduser - 1] = '\0';
  int result = RPL_RC_FAILED;
  for (int attempt = 0;; ++attempt) {
    char letter = 0;
    int16_t n = 0;
    if (com_next_alternative(&letter, &n) != 0) return result;
    if (attempt > 0) (void)rpxlog("SENDER", "ALTERNATIVE_CONN", 3, c.args.sid, std::string(1, letter).c_str(),
                                  static_cast<int>(n), 0);
    rplSetProtocol(letter, n);
    conn->j_abort_reason = 0;
    if (c.args.check != 0) {
      result = rpso(RPSO_CHECK, conn, 0);
      LPDIAG(kWord, "C", 3, "check_conn returns %d", result);
      (void)rpxlog("ODETTE", "CHECK_CONN", 2, c.args.sid, partner_answered() ? 0 : 1, 0);
      return result;
    }
    result = rpso(RPSO_CONNECT, conn, 0);
    if (result == 0) {
      rpsSetSessionEstablished(1);
      rpsSetNegotiatedRestart(conn->flg_restart);
      copy_text(c.args.sid, sizeof c.args.sid, conn->sid_neighb);
      return 0;
    }
    rpsSetSessionEstablished(0);
    if (partner_answered()) return result;
  }
}

// ---- main loop ---------------------------------------------------------------

// ST_SEND_OR_CD and ST_SEND_OR_REL: a command, asking again every tenth of
// a second for up to CDWAIT seconds while there is none.  A command queued
// meanwhile goes out within a tenth of a second (asking once a second held
// each one back by up to a second).
bool poll_for_command(int32_t *cn) {
  Com &c = g();
  int avail = com_cn_avail(cn);
  for (int i = 0; avail == 0 && i < c.cdwait * 10 && rplAborted() == 0; ++i) {
    (void)lpwait_ms(100);
    avail = com_cn_avail(cn);
  }
  LPDIAG(kWord, "C", 5, "com_cn_avail returns %d", avail);
  return avail != 0;
}

// An interrupt that ends the loop while this side holds the turn of a
// session: the session ends with ESID 05 (a release with that reason).
void release_interrupted() {
  if (rpsSessionEstablished() == 0 || rpoautoGetState() != RPO_ST_SPEAKER) return;
  LPDIAG(kWord, "C", 3, "mainloop: interrupted, releasing with reason 5");
  SessionReleaseParms rel{};
  rel.j_reason = 5;
  (void)rpso(RPSO_RELEASE, &rel, 0);  // the end steps follow whatever the line says
  rpsSetSessionEstablished(0);
}

// Runs the states from state on; the state it ended in, and in *code the
// loop code.
int main_loop(int state, int *code_io) {
  Com &c = g();
  int &code = *code_io;
  int32_t cn = 0;
  for (;;) {
    (void)rplTakeInterrupt();
    if (state == ST_END || state == ST_ERROR) break;
    if (rplAborted() != 0) {
      release_interrupted();
      break;
    }
    LPDIAG(kWord, "C", 5, "mainloop: status %d", state);
    switch (state) {
      case ST_SEND_OR_CD:
        if (poll_for_command(&cn))
          state = ST_SEND;
        else
          state = c.mode == 'S' ? ST_REL : ST_CD;
        break;
      case ST_SEND_OR_REL:
        state = poll_for_command(&cn) ? ST_SEND : ST_REL;
        break;
      case ST_SEND: {
        LPDIAG(kWord, "C", 5, "status ST_SEND");
        int16_t keep = 0;
        code = rps(&keep, cn);
        if (code == 0) {
          state = keep != 0 ? ST_SEND_OR_CD : ST_CD;
          break;
        }
        (void)rpxlog("SENDER", "RPS_TERMINATION", 2, cn, code, 0);
        LPDIAG(kWord, "C", 1, "RPS_TERMINATION 2 %ld , %ld ", static_cast<long>(cn), static_cast<long>(code));
        if (code == kForcedEnd) {
          SessionReleaseParms rel{};
          rel.j_reason = 5;
          (void)rpso(RPSO_RELEASE, &rel, 0);
          rpsSetSessionEstablished(0);
        }
        state = ST_SEND_OR_CD;
        break;
      }
      case ST_CD: {
        if (rpsSessionEstablished() == 0) {
          code = 0;
          state = ST_END;
          break;
        }
        SessionCdParms cd{};
        const int rc = rpso(RPSO_CD, &cd, 0);
        if (rc != 0) {
          code = rc;
          (void)zynuee(2, "ZYNCOM_ERROR", "ODETTE_F_CD_RQ", "", "");
          state = ST_ERROR;
        } else {
          state = cd.j_status == 2 ? ST_SEND_OR_REL : ST_END;
        }
        break;
      }
      case ST_REL:
        if (rpsSessionEstablished() != 0) {
          SessionReleaseParms rel{};
          rel.j_reason = 0;
          (void)rpso(RPSO_RELEASE, &rel, 0);
        }
        code = 0;
        state = ST_END;
        break;
      default:
        state = ST_ERROR;
        break;
    }
  }
  return state;
}

// The end after the main loop: the exit code.
int end_steps(int state, int code) {
  Com &c = g();
  if (c.connected != 0)
    LPDIAG(kWord, "C", 3, "zyncom connection to %s ends", c.args.sid);
  else
    LPDIAG(kWord, "C", 3, "zynCom ending status %d Eflgcc %d", state, 0);
  if (state == ST_ERROR) {
    LPDIAG(kWord, "C", 1, "zyncom connected: ST_ERROR");
    (void)rpso(RPSO_ABORT, nullptr, 0);
    if (c.args.x25_listener != 0) {
      (void)rpwcl_close();
      (void)com_exit();
      (void)rptraceDump();
      return code;
    }
  }
  (void)rpwcl_close();
  LPDIAG(kWord, "C", 3, "pid %d leave zyncom rc %d", static_cast<int>(::getpid()), code);
  int exit_code = code;
  if (code == 0) {
    if (c.args.check != 0)
      exit_code = partner_answered() ? 0 : 1;
    else if (c.connected != 0)
      exit_code = 0;
    else  // a receiver whose session ran to its end without an abort
      exit_code = c.listened && state == ST_END && rplAborted() == 0 ? 0 : 1;
  } else {
    int32_t mark = 0;
    if (rpdprm("get", "TRACECONNERR", &mark) == 0 && mark != 0) (void)rptraceseterr();
  }
  (void)com_exit();
  (void)rptracefinit();
  return exit_code;
}

}  // namespace

extern "C" {

int get_zyncom_args(int argc, char **argv) {
  Com &c = g();
  c.args = ComArgs{};
  c.args.role = COM_ROLE_RECEIVER;
  c.cn_pending = 0;
  if (!Parser(argc, argv).run()) return COM_EXIT_INIT;
  // A receiver without a line could never take a call: it would wait for a
  // stop request that nobody sends.
  if (c.args.role == COM_ROLE_RECEIVER && c.args.protocol == '\0') {
    std::fprintf(stderr,
                 "zyncom: no role given: /A, /S or /C <station> sends, /P <letter> /N <channel> listens "
                 "(zyncom --help)\n");
    LPDIAG(kWord, "C", 1, "get_zyncom_args: a receiver without a protocol letter");
    return COM_EXIT_INIT;
  }
  // Without an installation the program says which and ends before it opens
  // anything.
  if (zyn_installation_check("zyncom") != 0) return COM_EXIT_NO_DB;
  if (sqlOpenDB() != 0) {
    std::printf("unable to connect to DBS\n");
    return COM_EXIT_NO_DB;
  }
  c.db_open = true;
  register_exit_handler();
  const char letter[2] = {c.args.protocol, '\0'};
  if (const int rc = com_set_timeouts(letter); rc != 0) LPDIAG(kWord, "C", 1, "get_zyncom_args: stop events %d", rc);
  if (c.args.role == COM_ROLE_SENDER) {
    LPDIAG(kWord, "C", 3, "get_zyncom_args: send to sid :%s:", c.args.sid);
    LPDIAG(kWord, "C", 3, "get_zyncom_args: cn          :%d:", c.args.first_cn);
  }
  return 0;
}

const ComArgs *com_args(void) { return &g().args; }

int com_next_alternative(char *letter, int16_t *n) {
  Com &c = g();
  if (c.args.protocol != '\0') {
    if (c.given_used) return -1;
    c.given_used = true;
    *letter = c.args.protocol;
    *n = c.args.n;
    return 0;
  }
  if (!c.alternatives_built) {
    NKelem head{};
    if (getNKelemListBySid(c.args.sid, &head) != 0) {
      (void)freeNKlist(&head);
      return RPL_RC_FAILED;
    }
    int16_t tcp = 0, x25 = 0;
    int row = 0;
    for (NKelem *nk = &head; nk != nullptr && row < 2; nk = nk->next, ++row) {
      if (std::strcmp(nk->PROTOCOL, "T") == 0)
        tcp = nk->PRIORITY;
      else
        x25 = nk->PRIORITY;
    }
    (void)freeNKlist(&head);
    if (tcp <= 0 && x25 <= 0) return RPL_RC_FAILED;
    std::vector<Alternative> t, x;
    auto channels = [&](const char *table, char kind, std::vector<Alternative> *out) {
      int32_t number = 0;
      const std::string declare = std::string("DECLARE COMALT CURSOR FOR SELECT N FROM ") + table + " WHERE SID = ?";
      const std::string sid = c.args.sid;
      int rc = zyn::sql::exec({declare.c_str()}, zyn::sql::in(sid), zyn::sql::out(number));
      while (rc == 0) {
        out->push_back({kind, static_cast<int16_t>(number)});
        rc = zyn::sql::exec({"FETCH COMALT"}, zyn::sql::out(number));
      }
      (void)zyn::sql::exec({"CLOSE COMALT"});
      std::stable_sort(out->begin(), out->end(), [](const Alternative &a, const Alternative &b) { return a.n < b.n; });
    };
    if (tcp > 0) channels("TC", 'T', &t);
    if (x25 > 0) channels("XP", 'X', &x);
    std::vector<Alternative> &all = c.alternatives;
    if (x25 != 0 && x25 < tcp) {
      all = x;
      all.insert(all.end(), t.begin(), t.end());
    } else {
      all = t;
      all.insert(all.end(), x.begin(), x.end());
    }
    if (tcp == x25)
      std::stable_sort(all.begin(), all.end(), [](const Alternative &a, const Alternative &b) { return a.n < b.n; });
    if (all.size() > COM_MAX_ALTERNATIVES) all.resize(COM_MAX_ALTERNATIVES);
    c.alternatives_built = true;
  }
  if (c.cursor >= c.alternatives.size()) return -1;
  *letter = c.alternatives[c.cursor].letter;
  *n = c.alternatives[c.cursor].n;
  ++c.cursor;
  return 0;
}

int com_cn_avail(int32_t *cn) {
  Com &c = g();
  if (c.trace_level > 0) rplLineLog("get next command");
  if (c.cn_pending != 0) {
    c.cn_pending = 0;
    LPDIAG(kWord, "C", 3, "pid %d com_cn_avail use cn %d", static_cast<int>(::getpid()), c.args.first_cn);
    *cn = c.args.first_cn;
    return 1;
  }
  LPDIAG(kWord, "C", 5, "pid %d com_cn_avail no cn as parameter", static_cast<int>(::getpid()));
  if (rpsSessionEstablished() == 0) return 0;
  return rpoGetNextCn(cn) == RPSSEL_FOUND ? 1 : 0;
}

int com_exit(void) {
  Com &c = g();
  if (c.exit_done || !c.db_open) return 0;
  c.exit_done = true;
  int first = rpoRequeueCn();
  const int kt = requeue_own_commands();
  if (first == 0) first = kt;
  const int rows = rplDeleteOwnRows();
  if (first == 0) first = rows;
  (void)sqlCloseDB();
  c.db_open = false;
  return first;
}

int zyncom_main(int argc, char **argv) {
  Com &c = g();
  (void)rpxkontext_set_process("C", 1);
  (void)rpxkontext_set_typ("C");
  (void)rpxkontext_set_id(static_cast<int32_t>(::getpid()));
  const int role = com_init(argc, argv);
  if (role == COM_EXIT_NO_DB) return COM_EXIT_NO_DB;
  if (role != 1 && role != 2) {
    if (role != COM_EXIT_INIT) std::printf("zyncom: unknown com_init return code rc = %ld\n", static_cast<long>(role));
    (void)zynuee(2, "ZYNCOM_INTERNAL_ERROR", "", "", "");
    (void)rpwcl_close();
    (void)com_exit();
    return COM_EXIT_INIT;
  }
  const bool sender = role == 2;
  read_nk_rows(c.args.sid);
  if (sender) {
    // The process's number is drawn in a transaction of its own before the
    // admission's: inside it the counter's lock would be held until the
    // admission ends, and every other process that draws a number (other
    // senders, log rows) would wait for it.
    int32_t id = 0;
    const int drc = rpddcn(&id);
    // The station's limit is configuration, read before the admission's
    // transaction: inside it, NK and the parameters (read by every process
    // that starts) would stay locked until the admission ends.  The AV rows
    // are counted inside, so that two senders started together count each
    // other.
    const int32_t permitted = rplPermittedSessions(c.context_sid);
    zyn::sql::TxGuard tx;
    // The admission inserts its RI row before its AV row; AV comes first in
    // the tables' lock order (core/tables/lockorder.h).
    if (drc == 0) zyn::tabfw::take_early({"AV", "RI"});
    const int rc = drc != 0 ? drc : tx.begin() == 0 ? admit_sender(id, permitted) : tx.begin();
    const int crc = tx.commit();
    if (rc != 0 || crc != 0) {
      (void)rpxlog("ODETTE", "OFTP_NO_RESOURCE", 2, c.context_sid, std::string(1, c.args.protocol).c_str(), 0);
      (void)rplDeleteOwnRows();
      c.exit_done = true;
      (void)sqlCloseDB();
      c.db_open = false;
      return rc == kNoResource ? 0 : COM_EXIT_INIT;
    }
  }
  if (rpxpriv("A") != 1) {
    print_message("UTILS", "NO_PRIVILEG");
    (void)com_exit();
    return COM_EXIT_NO_PRIV;
  }
  LPDIAG(kWord, "C", 3, "pid %d main () entered.", static_cast<int>(::getpid()));
  LPDIAG(kWord, "C", 3, "main (): got 0x%lx as stop listen event handle.", c.args.stop_event);
  (void)rpscch(RPSCCH_END, 0, nullptr, 0);

  rpoSetReceiver(rpr);
  rplSetEsidReasonAction(esid_reason_action);
  rplSetCallingAddressAction(rporSetCallingAddress);
  rplcryptInstall();
  rpoSetCheckOnly(c.args.check);
  int state = ST_END;
  int code = 0;
  SessionConnectParms conn{};
  if (!sender) {
    LPDIAG(kWord, "C", 3, "main (): zyncom shall be receiver, calling rpso (event handle 0x%lx).",
           c.args.stop_event);
    rplSetProtocol(c.args.protocol, c.args.n);
    // A transmitter's listener stops listening once its transmitter has gone.
    if (c.args.stop_event != 0) rplWatchListenOwner();
    const int rc = rpso(RPSO_LISTEN, &conn, c.args.stop_event);
    if (rc == 0) {
      rpsSetSessionEstablished(1);
      rpsSetNegotiatedRestart(conn.flg_restart);
      c.listened = true;
      code = 1;
      state = conn.c_mode == 'R' ? ST_REL : ST_SEND_OR_REL;
      if (conn.c_mode == 'R') c.mode = 'R';
      if (rpsSetSelectSid(conn.sid_neighb) != 0) LPDIAG(kWord, "C", 1, "main (): no selection for %s", conn.sid_neighb);
    } else if (rc == RPO_RC_ESID) {
      (void)zynuee(2, "RECEIVER_ABORTED", "ODETTE", "", "");
      code = 0;
    } else {
      (void)zynuee(2, "RECEIVER_NOT_CONNECTED", "?", "", "");
      code = rc;
    }
  } else {
    LPDIAG(kWord, "C", 3, "main (): shall be sender, calling com_connect");
    if (rpsSetSelectSid(c.args.sid) != 0) LPDIAG(kWord, "C", 1, "main (): no selection for %s", c.args.sid);
    const int rc = com_connect(&conn);
    code = rc;
    state = ST_SEND_OR_CD;
    if (rc == 0) {
      c.connected = 1;
      rperr_set_connected();
      (void)rpr(RPR_CONNECT, &conn);
      LPDIAG(kWord, "C", 3, "connected status %d", rc);
      if (c.mode == 'S') state = ST_SEND_OR_REL;
    } else {
      LPDIAG(kWord, "C", 3, "not connected status %d", rc);
    }
  }
  state = main_loop(state, &code);
  return end_steps(state, code);
}

}  // extern "C"

namespace zyn::com {
void reset_for_test() { g() = Com{}; }
}  // namespace zyn::com
