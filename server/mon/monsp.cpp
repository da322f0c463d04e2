// Start, watch and end of the post-processing service zynsp.
//
// The monitor starts zynsp once at its start, detached (own session, no
// inherited descriptors but the lifeline that ends it with the monitor,
// see platform/proc/lifeline.h), and keeps a process descriptor on it, so that
// everything it later does to "its" zynsp reaches that process and never a
// later one that got the same id.  Housekeeping starts it again when it has
// ended (at most once per MON_SP_RESTART_GAP seconds, so a service that
// fails at once cannot keep the monitor busy).  At the end the monitor sets
// the named event ZYNSP_SIGABRT, gives the service a bounded time to end,
// then SIGTERM, then SIGKILL.
#include "server/mon/monsp.h"
#include "server/mon/monstate.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/db/sqlutil.h"
#include "core/monsvc/monlog.h"
#include "platform/named/named.h"
#include "platform/proc/lifeline.h"
#include "platform/proc/proc.h"

namespace {

constexpr const char* kWord = "rpm";

struct SpState {
  std::unique_ptr<zyn::proc::Process> proc;  // the zynsp started by this monitor
  pid_t pid = 0;
  int64_t last_start = 0;
  int wait_ms = MON_CHILD_WAIT_MS;
  int grace_ms = MON_CHILD_GRACE_MS;
};
SpState g_sp;

// The value of an environment key; false when it is missing or empty.
bool env_value(const char* key, std::string* out) {
  char value[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, key, value) != 0 || value[0] == '\0') return false;
  *out = value;
  return true;
}

// A non-zero number: "-k".
bool keep_asked(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  return end != text.c_str() && v != 0;
}

struct SpCommand {
  std::string program;
  std::vector<std::string> words;  // the seven option words, empty ones kept
};

int build(SpCommand* cmd) {
  std::string timeout = "1";
  (void)env_value("SPTIMEOUT", &timeout);  // "1" when missing
  std::string text;
  const std::string keep = env_value("SPKEEP", &text) && keep_asked(text) ? "-k" : "";
  std::string debug;
  if (env_value("SPDEBUG", &text)) debug = "-g" + std::to_string(std::atoi(text.c_str()));
  std::string in, out, files;
  static const char* const kDirs[] = {"SPINDIR", "SPOUTDIR", "SPFILESDIR"};
  std::string* dirs[] = {&in, &out, &files};
  for (int i = 0; i < 3; ++i) {
    if (!env_value(kDirs[i], dirs[i])) {
      const std::string call = std::string("lpenv(GETENV, \"") + kDirs[i] + "\", ...)";
      (void)rpmlog("FUNCTION_FAILED", 3, "start_service_provider", call.c_str(), 4, 0);
      return 99;
    }
  }
  char pgm[LPENV_VALUE_SIZE] = "";
  if (const int rc = lpenv(LPENV_GETENV, "DSN_PGM", pgm, "zynsp"); rc != 0 || pgm[0] == '\0') {
    (void)rpmlog("FUNCTION_FAILED", 3, "start_service_provider", "lpenv(GETENV, \"DSN_PGM\", dsn_zynsp, \"zynsp\")",
                 rc != 0 ? rc : 2, 0);
    return 99;
  }
  cmd->program = pgm;
  cmd->words = {"-d", keep, debug, "-t" + timeout, "-i" + in, "-o" + out, "-a" + files};
  return 0;
}

int64_t now_s() { return static_cast<int64_t>(std::time(nullptr)); }

// Starts the service; 0 or the errno of the start (logged).
int spawn(const SpCommand& cmd) {
  std::vector<std::string> args;
  for (const std::string& w : cmd.words)
    if (!w.empty()) args.push_back(w);
  pid_t pid = 0;
  g_sp.last_start = now_s();
  const int rc = zyn::proc::spawn_owned(cmd.program, args, nullptr, -1, &pid);
  if (rc != 0) {
    (void)rpmlog("SP_START_FAILED", 1, rc, 0);  // the caller returns the code
    return rc;
  }
  g_sp.pid = pid;
  g_sp.proc = std::make_unique<zyn::proc::Process>();
  if (g_sp.proc->open(pid) != zyn::proc::kProcOk) g_sp.proc.reset();  // ended already: the watch restarts it
  LPDIAG(kWord, "m", 2, "zynsp started, pid %d", static_cast<int>(pid));
  return 0;
}

}  // namespace

int sp_command(char* line, size_t size) {
  SpCommand cmd;
  if (const int rc = build(&cmd); rc != 0) return rc;
  std::string text = cmd.program;
  for (const std::string& w : cmd.words) text += " " + w;
  if (line != nullptr && size > 0) std::snprintf(line, size, "%s", text.c_str());
  return 0;
}

int start_service_provider(void) {
  SpCommand cmd;
  if (const int rc = build(&cmd); rc != 0) return rc;
  (void)sqlCloseDB();  // the flag is cleared in every case
  const int rc = spawn(cmd);
  const int orc = sqlOpenDB();
  return rc != 0 ? rc : orc;
}

void watch_service_provider(void) {
  if (g_sp.pid == 0) return;  // never started
  if (g_sp.proc != nullptr && g_sp.proc->running()) return;
  if (now_s() - g_sp.last_start < MON_SP_RESTART_GAP) return;
  LPDIAG(kWord, "m", 1, "zynsp (pid %d) has ended, start it again", static_cast<int>(g_sp.pid));
  SpCommand cmd;
  if (build(&cmd) != 0) {
    g_sp.last_start = now_s();  // tried again after the gap
    return;
  }
  (void)spawn(cmd);  // logged; tried again after the gap
}

int abort_service_provider(void) {
  if (g_sp.pid == 0) return 0;
  char db[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", db) == 0 && zyn::named::named_object_exists(db, MON_SP_ABORT_EVENT)) {
    zyn::named::NamedEvent ev;
    bool created = false;
    if (ev.open_or_create(db, MON_SP_ABORT_EVENT, &created) == zyn::named::kNamedOk && !created)
      (void)ev.set();  // the service sees it while it holds the event
  }
  if (g_sp.proc != nullptr) {
    for (int waited = 0; g_sp.proc->running() && waited < g_sp.wait_ms; waited += 50) mon_pause_ms(50);
    if (g_sp.proc->running()) {
      LPDIAG(kWord, "m", 1, "zynsp (pid %d) still runs, terminate it", static_cast<int>(g_sp.pid));
      (void)g_sp.proc->terminate(g_sp.grace_ms);  // SIGTERM, then SIGKILL
    }
    g_sp.proc.reset();
  }
  g_sp.pid = 0;
  return 0;
}

int service_provider_pid(void) { return static_cast<int>(g_sp.pid); }

void mon_set_child_wait_ms(int wait_ms, int grace_ms) {
  g_sp.wait_ms = wait_ms > 0 ? wait_ms : MON_CHILD_WAIT_MS;
  g_sp.grace_ms = grace_ms > 0 ? grace_ms : MON_CHILD_GRACE_MS;
}
int mon_child_wait_ms(void) { return g_sp.wait_ms; }
int mon_child_grace_ms(void) { return g_sp.grace_ms; }
