// Event log: rpxlog formats a catalogue message, traces it, hands it to the
// agent, and sends the line "C: text" to the log gateway; when the gateway
// cannot take it, the message is queued in the database as a log-message
// command (an LM row and a KT row of type LM) and the monitor is woken, so
// that the monitor prints it later.  rpxlog_client is the form for the
// call-interface functions, which open and close the connection themselves.
//
// A line longer than 245 characters goes out in pieces: the first 245
// characters, then "+: " and the next 242 characters as often as needed.
// The fallback applies only to a process that has had a connection: the
// log-gateway client answers "not connected" both when a process never
// opened the connection (or its open failed) and when a lost connection
// could not be reopened, so the event log remembers whether any send has
// reached an open connection; only then does "not connected" mean that the
// gateway has gone away.  With LOGINDB 2 the gateway is not used at all.
// The client form opens on demand; when that open (or the reopen of a lost
// connection) fails, it logs without the gateway and tries again only after
// a pause of RPXLOG_GATEWAY_PAUSE seconds, not at every event.
//
// Invariants:
//   1. The nesting depth is back where it was after every call; a call at
//      the third level is refused, so the fallback (which runs SQL and may
//      log) cannot recurse without bound.
//   2. Every piece sent is at most 245 characters; the pieces joined without
//      their "+: " heads give the line again.
//   3. An LM text holds at most 244 characters; a longer one keeps its first
//      241 (fewer when the 241st byte is inside a UTF-8 sequence) and "...".
//
// Uses: the environment service (LANGUAGE, LOGINDB), the message catalogue
// (lpmsg), the agent notifications, the date service, the log-gateway
// client, the parameter service (LMPRIO), the wake-up of the monitor, and
// the table layer's part (command number, LM and KT rows) through the hook
// rpxlog_set_db that zyn_core_start installs.
#include "core/base/eventlog.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/agent.h"
#include "core/base/hooks.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "zynLib";

struct EventLog {
  int16_t depth = 0;
  bool logindb_read = false;
  long logindb = 0;
  bool params_loaded = false;
  bool had_connection = false;  // a send has reached an open connection
  int32_t last_send = -1;       // result of the most recent gateway send
};

EventLog g;

// The table layer's part until zyn_core_start installs it.
int no_number(int32_t *) { return ZYN_NOT_STARTED; }
int no_insert_lm(int32_t, const char *, const char *) { return ZYN_NOT_STARTED; }
int no_insert_kt(int32_t, int16_t, const char *) { return ZYN_NOT_STARTED; }
constexpr RPXLOG_DB kNoDb = {no_number, no_insert_lm, no_insert_kt};
RPXLOG_DB g_db = kNoDb;

struct Client {
  bool logindb_read = false;
  long logindb = 0;
  int conn = -1;          // -1 not open, else the result of the last rpwopq
  bool pausing = false;   // a connect failed at failed_at
  int32_t failed_at = 0;  // time value of the failed connect
};

Client g_client;

// After a failed connect the client form leaves the gateway alone for
// RPXLOG_GATEWAY_PAUSE seconds, so that a process without a gateway does not
// wait for one at every event.
void start_pause() {
  g_client.pausing = true;
  g_client.failed_at = kox_time(nullptr);
}

bool pausing() {
  if (!g_client.pausing) return false;
  const uint32_t elapsed = static_cast<uint32_t>(kox_time(nullptr)) - static_cast<uint32_t>(g_client.failed_at);
  if (elapsed < RPXLOG_GATEWAY_PAUSE) return true;
  g_client.pausing = false;
  return false;
}

long read_logindb() {
  char value[LPENV_VALUE_SIZE] = "";
  return lpenv(LPENV_GETENV, "LOGINDB", value) == 0 ? std::strtol(value, nullptr, 10) : 0;
}

// Leaves the nesting level on every return.
struct Level {
  Level() { ++g.depth; }
  ~Level() { --g.depth; }
  Level(const Level &) = delete;
  Level &operator=(const Level &) = delete;
};

// The LM text: at most 244 characters; 245 or more become the first 241
// (not ending inside a UTF-8 sequence) and "...".
std::string lm_text(const char *text) {
  const size_t n = std::strlen(text);
  if (n <= RPXLOG_LM_MAX) return text;
  size_t cut = RPXLOG_LM_CUT;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text, cut) + "...";
}

// Sends the line in pieces; the result of the last piece.
int send_pieces(const std::string &line) {
  size_t start = 0;
  std::string piece = line.substr(0, RPXLOG_PIECE);
  int rc = 0;
  for (;;) {
    rc = rpwwrq(piece.c_str(), 0, 0);
    LPDIAG(kWord, "w", 9, "rpxlog rpwwrq %s ret %d", piece.c_str(), rc);
    g.last_send = rc;
    if (rc != RPW_ERR_NOT_CONNECTED) g.had_connection = true;
    if (line.size() - start <= RPXLOG_PIECE) break;
    start += RPXLOG_STEP;
    piece = "+: " + line.substr(start + 3, RPXLOG_PIECE - 3);
  }
  return rc;
}

// Stores the message as a log-message command and wakes the monitor.  0 or
// 99.
int store_command(const LPMSGTEXT *msg, const char *now) {
  if (!g.params_loaded) {
    g.params_loaded = true;
    (void)rpdprm_load();  // LMPRIO; a failed load leaves it as it was
  }
  int32_t cn = 0;
  int rc = g_db.number(&cn);
  if (rc != 0) {
    LPDIAG(kWord, "g", 1, "rpxlog: error - rc = %ld for\t%s", static_cast<long>(rc), "rpddcn(ADDR(cn_msg))");
    return RPXLOG_FAIL;
  }
  const std::string text = lm_text(msg->text);
  if (g_db.insert_lm(cn, msg->msgclass, text.c_str()) != 0) {
    LPDIAG(kWord, "g", 1, ">%s< ( %d ) >%s< ( %d )", msg->msgclass, static_cast<int>(std::strlen(msg->msgclass)),
           text.c_str(), static_cast<int>(text.size()));
  }
  rc = g_db.insert_kt(cn, rpdprm_values.LMPRIO, now);
  if (rc != 0) {
    LPDIAG(kWord, "g", 1, "rpxlog: error - rc = %ld for\t%s", static_cast<long>(rc), "insKTelem(&kt)");
    return RPXLOG_FAIL;
  }
  (void)rpx_wake_monitor(RPX_WAKE_RELEASE);
  return 0;
}

int log_message(const char *group, const char *name, int nargs, va_list *args) {
  Level level;
  if (g.depth >= 3) {
    LPDIAG(kWord, "g", 2, "rpxlog: recursive call with msg \"%s\"", name != nullptr ? name : "");
    return RPXLOG_FAIL;
  }
  char language[LPENV_VALUE_SIZE] = "";
  if (!zyn::msg::language(language, " ")) LPDIAG(kWord, "g", 1, "rpxlog: language not available\n");

  zyn::msg::Text msg;
  const int mrc = zyn::msg::alloc_log_line(&msg, language, group, name, nargs, args);
  if (mrc != 0 || msg == nullptr) {
    LPDIAG(kWord, "g", 1, "lpmsg failed with %d for %s %s %s", mrc, language, group != nullptr ? group : "",
           name != nullptr ? name : "");
    return RPXLOG_FAIL;
  }

  if (std::getenv("AGENT") != nullptr) (void)rpxagent_log_message(msg->text, msg.get());

  char now[RPXDT_DATELEN] = "";
  const int drc = rpxdt(DT_NOW, now);
  if (drc != 0) {
    LPDIAG(kWord, "g", 1, "rpxlog: error - rc = %ld for\t%s", static_cast<long>(drc), "rpxdt(DT_NOW, dt_now)");
    return RPXLOG_FAIL;
  }

  const std::string line = std::string(msg->msgclass) + ": " + msg->text;
  LPDIAG(kWord, "l", std::strcmp(name, "FUNCTION_FAILED") == 0 ? 1 : 15, "rpxlog: msg '%s'", msg->text);
  LPDIAG(kWord, "g", 2, "%s", line.c_str());

  if (!g.logindb_read) {
    g.logindb_read = true;
    g.logindb = read_logindb();
  }
  if (g.logindb == 2) return 0;

  const int rc = send_pieces(line);
  if (rc == 0) return 0;
  // Not connected without ever having had a connection: the message
  // reaches only the trace (and LT).
  if (rc == RPW_ERR_NOT_CONNECTED && !g.had_connection) return 0;
  return store_command(msg.get(), now);
}

}  // namespace

extern "C" {

int rpxlog(const char *group, const char *name, int nargs, ...) {
  if (group == nullptr || name == nullptr) return RPXLOG_FAIL;
  va_list ap;
  va_start(ap, nargs);
  const int rc = log_message(group, name, nargs, &ap);
  va_end(ap);
  return rc;
}

int rpxlog_client(const char *group, const char *name, int nargs, ...) {
  if (nargs < 1 || nargs > 3) return RPXLOG_FAIL;
  // Each argument is one integer or pointer; read as the widest of them and
  // passed on the same way, which lpmsg reads back by its declared type.
  intptr_t slot[3] = {0, 0, 0};
  va_list ap;
  va_start(ap, nargs);
  for (int i = 0; i < nargs; ++i) slot[i] = va_arg(ap, intptr_t);
  va_end(ap);

  if (!g_client.logindb_read) {
    g_client.logindb_read = true;
    g_client.logindb = read_logindb();
  }
  const bool use_gateway = g_client.logindb != 2;
  if (use_gateway && g_client.conn != 0) {
    g.had_connection = false;  // a failed or paused open is "never connected"
    if (!pausing()) {
      g_client.conn = rpwopq(1, nullptr, 0, 'M');
      if (g_client.conn != 0) {
        LPDIAG(kWord, "w", 3, "rpxlog_client: no log gateway (%d), next try in %d seconds", g_client.conn,
               RPXLOG_GATEWAY_PAUSE);
        start_pause();
      }
    }
  }

  int rc = RPXLOG_FAIL;
  switch (nargs) {
    case 1: rc = rpxlog(group, name, 1, slot[0], intptr_t{0}); break;
    case 2: rc = rpxlog(group, name, 2, slot[0], slot[1], intptr_t{0}); break;
    default: rc = rpxlog(group, name, 3, slot[0], slot[1], slot[2], intptr_t{0}); break;
  }

  if (use_gateway && g.last_send != 0) {
    if (g.last_send == RPW_ERR_REOPEN) start_pause();  // the gateway went away
    (void)rpwcl_close();
    g_client.conn = -1;
  }
  return rc;
}

void rpxlog_set_db(const RPXLOG_DB *db) {
  zyn::install_hooks(g_db, kNoDb, db, &RPXLOG_DB::number, &RPXLOG_DB::insert_lm, &RPXLOG_DB::insert_kt);
}

}  // extern "C"
