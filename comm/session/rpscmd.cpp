// The sender's command stack, its trace, the operator interrupt during a
// transfer and the line time-outs.
//
// rpscmd is the one way the sender pushes and pops its internal commands;
// the stack is the command-language service's (rpxcmd over a string stack)
// and lives as long as the process.  A failure of that service leaves the
// sender without a way to go on, so it ends the process with 99 (the end
// steps of the program's run are not taken; the transmitter's process
// check removes what is left).  rpscca turns an interrupt into "status
// SIGINT" followed by "exit SIGINT".  com_set_timeouts gives the line
// layer its protocol time-out and its RI heartbeat.
#include "comm/session/rpscmd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/line/rpl.h"
#include "comm/line/rpltsock.h"
#include "comm/session/rpscache.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/prmget.h"
#include "core/base/rpxdt.h"
#include "core/base/stopreq.h"
#include "core/monsvc/cmdendreq.h"
#include "core/monsvc/cmdstack.h"

namespace {

constexpr const char *kWord = "rpscmd";

LPSTRSTACK *g_stack = nullptr;

struct TraceState {
  bool first = true;
  std::string file;
};
TraceState g_trace;

struct LineSettings {
  char protocol[2] = "";
  int16_t otimeout = RPSCMD_DEFAULT_TIMEOUT;
  int32_t refresh = RPSCMD_DEFAULT_TIMEOUT;
};
LineSettings g_line;

[[noreturn]] void stack_failed(int rc) {
  (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "rpscmd", "rpxcmd", static_cast<int32_t>(rc), 0);
  if (const int32_t cn = rpsEcnSend(); cn != 0) {
    (void)rpxlog("SENDER", "RPS_TERMINATION", 2, cn, static_cast<int32_t>(RPSCMD_EXIT_FATAL), 0);
    LPDIAG(kWord, "s", 1, "RPS_TERMINATION 1 %ld , %ld ", static_cast<long>(cn), static_cast<long>(RPSCMD_EXIT_FATAL));
  }
  std::exit(RPSCMD_EXIT_FATAL);
}

int16_t param16(const char *name) {
  int32_t v = 0;
  if (zyn::base::param_int32(name, &v) != 0 || v <= 0) return RPSCMD_DEFAULT_TIMEOUT;
  return static_cast<int16_t>(std::min<int32_t>(v, INT16_MAX));
}

// Pushes a pair (the second lies on top); the first failing push's text
// goes into *failed.
int push_pair(const char *n1, const char *p1, const char *n2, const char *p2, const char **failed) {
  std::string a = n1, b = p1, c = n2, d = p2;
  int rc = rpscmd(RPSCMD_PUSH, a.data(), b.data());
  if (rc != 0) {
    *failed = "first";
    return rc;
  }
  rc = rpscmd(RPSCMD_PUSH, c.data(), d.data());
  if (rc != 0) *failed = "second";
  return rc;
}

}  // namespace

extern "C" {

int rpscmd(int op, char *name, char *params) {
  const int rc = rpxcmd(op, name, params, &g_stack);
  if (rc >= 16) stack_failed(rc);
  return rc;
}

int rpscmd_trace(const char *name, const char *params) {
  char key[16];
  std::snprintf(key, sizeof key, "S%d", static_cast<int>(rpsEcnSend()));
  if (g_trace.first) {
    char path[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "DSN_CMDTRACE", path) != 0 || path[0] == '\0') return 12;
    g_trace.file = path;
    char now[32] = "", text[32] = "";
    if (rpxdt(DT_NOW, now) != 0 || rpxdt(DT_TO_S, text, now) != 0) std::strcpy(text, "NOW");
    const int rc = rpx_cmdtrace_append(g_trace.file.c_str(), "Tracestart", "at", text);
    if (rc != 0) return rc;
    g_trace.first = false;
  }
  return rpx_cmdtrace_append(g_trace.file.c_str(), key, name, params);
}

int rpscca(void) {
  LPDIAG(kWord, "s", 1, "rpscca: called");
  char language[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "LANGUAGE", language) != 0 || language[0] == '\0') std::strcpy(language, " ");
  LPMSGTEXT *msg = nullptr;
  if (lpmsg(0, &msg, language, "SENDER", "SIGINT", 0, nullptr) == 0 && msg != nullptr)
    std::printf("%.*s\n", static_cast<int>(msg->length), msg->text);
  else
    std::printf("zyn Sender terminating; operator interrupt received\n");
  std::fflush(stdout);
  std::free(msg);
  (void)rpxlog("SENDER", "SIGINT", 0, 0);  // the interrupt is reported; the pushes below end the run
  LPDIAG(kWord, "s", 1, "rpscca: push exit cmd to stack");
  const char *failed = nullptr;
  const int rc = push_pair("exit", "SIGINT", "status", "SIGINT", &failed);
  if (rc == 0) return 0;
  const char *call = std::strcmp(failed, "first") == 0 ? "rpscmd(PUSH, \"exit\", \"SIGINT\")"
                                                       : "rpscmd(PUSH, \"status\", \"SIGINT\")";
  (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "rpscca", call, static_cast<int32_t>(rc), 0);
  const char *again = nullptr;
  (void)push_pair("status", "SEND_ERROR", "exit", "INTERNAL_ERROR", &again);  // the result is 99 either way
  return 99;
}

int com_set_timeouts(const char *letter) {
  g_line.protocol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(letter != nullptr ? letter[0] : '\0')));
  g_line.protocol[1] = '\0';
  g_line.otimeout = param16("OTIMEOUT");
  g_line.refresh = std::min<int32_t>(g_line.otimeout, param16("COMTIMEOUT"));
  rplt_set_otimeout(g_line.otimeout);
  rplSetHeartbeat(g_line.refresh);
  return InitStopRequest(STOPREQ_TRANSMITTER);
}

const char *com_protocol(void) { return g_line.protocol; }
int16_t com_otimeout(void) { return g_line.otimeout; }
int32_t com_refresh_period(void) { return g_line.refresh; }

}  // extern "C"

namespace zyn::rps {
void cmd_reset_for_test() {
  char n[RPSCMD_NAME_SIZE], p[RPSCMD_PARAMS_SIZE];
  (void)rpxcmd(RPSCMD_CLEAR, n, p, &g_stack);  // releasing never fails
  g_trace = TraceState{};
  g_line = LineSettings{};
}
}  // namespace zyn::rps
