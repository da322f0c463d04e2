// The monitor's working loop and the claim of due commands.
//
// Each cycle does one thing: the top internal command, or one batch of due
// command rows, or a sleep.  The due rows come from rpmdncs, which claims
// each of them with an update conditional on "qn" inside a transaction and
// drops a row that is no longer due, so a command is taken by one monitor
// once; the loop pushes "execute" for each claimed row, last first, so the
// stack runs them in the order of the list.
// Invariants:
//   1. A failed resources check does not end the cycle: the loop ends before
//      the next one (exit code 7) after the error-exit job and an immediate
//      stop of the transmitter.
//   2. The stop of the monitor is the internal command exit, pushed only
//      when the stack has run empty, so every queued internal command runs
//      first.
#include "server/mon/monloop.h"

#include <sys/time.h>

#include <cstring>
#include <vector>

#include "core/base/agent.h"
#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/base/stopreq.h"
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/duecmds.h"
#include "core/monsvc/endrecover.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/rpmstat.h"
#include "core/monsvc/spout.h"
#include "core/monsvc/xmtctl.h"
#include "server/mon/lgwctl.h"
#include "server/mon/mondisp.h"
#include "server/mon/monhouse.h"
#include "server/mon/monres.h"
#include "server/mon/monsleep.h"
#include "server/mon/monstate.h"

namespace {

constexpr const char* kWord = "rpm";
constexpr int16_t kPrHigh = 1;
constexpr int16_t kDuePriorityBound = 100;

struct LoopState {
  bool external = false;              // the last search found due commands
  std::vector<DNCSENTRY> list;        // external_cmd_list
  int16_t found = 0;                  // entries of the last search
};
LoopState g_loop;

int parm_unavailable(const char* name) {
  (void)rpmlog("PARM_UNAVAILABLE", 2, "interpret_next_command", name, 0);  // the caller returns 99
  return 99;
}

// Pushes exit with "OK" or "FORCED END"; 0 or 99.
int push_exit() {
  int16_t forced = 0;
  if (rpdprm("get", "FORCEDEND", &forced) != 0) return parm_unavailable("FORCEDEND");
  if (const int rc = mon_push("exit", kPrHigh, forced == 0 ? "OK" : "FORCED END"); rc != 0) {
    (void)rpmlog("FUNCTION_FAILED", 3, "interpret_next_command", "rpmcmd(PUSH, \"exit\", ADDR(pr_high), s_exit)", rc,
                 0);
    return 99;
  }
  return 0;
}

// ZYNMODE begins with 's'; 0 with *stopping, or 99.
int stopping(bool* yes) {
  char mode[2] = "";
  if (rpdprm("get", "ZYNMODE", mode) != 0) return parm_unavailable("ZYNMODE");
  *yes = mode[0] == 's';
  return 0;
}

int64_t now_us() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // namespace

int suspend_monitor(void) {
  (void)rpmxmt(XMT_WAKE);  // 'f', a start, or nothing while stopped
  return rpxsmn(MON_SLEEP) == MON_STOPPED ? MON_STOPPED : 0;
}

int schedule_external_command(void) {
  monitor_housekeeping();
  if (mon_loop_end()) {
    // The loop ends before these run: back to the queue, not left claimed.
    for (int i = 0; i < g_loop.found; ++i) (void)mon_requeue_claimed(g_loop.list[static_cast<size_t>(i)].cn, 0);
    g_loop.found = 0;
    return 0;
  }
  for (int i = g_loop.found - 1; i >= 0; --i) {
    DNCSENTRY& e = g_loop.list[static_cast<size_t>(i)];
    if (rpxcns(e.s_cn, &e.cn) != 0) {
      (void)rpmlog("FUNCTION_FAILED", 3, "schedule_external_command", "rpxcns(s_cn, &cn)", 99, 0);
      return 99;
    }
    (void)rpxkontext_set_process("M", 1);
    (void)rpxkontext_set_id(e.cn);
    if (const int rc = mon_push("execute", e.priority, e.s_cn); rc != 0) {
      // The row is claimed: hold it so it does not stay claimed for good.
      (void)mon_hold_command(e.cn, static_cast<int16_t>(rc), "schedule_external_command");
      (void)rpmlog("FUNCTION_FAILED", 3, "schedule_external_command", "rpmcmd(PUSH, \"execute\", ...)", rc, 0);
    }
  }
  g_loop.found = 0;
  return 0;
}

int interpret_next_command(void) {
  char name[RPXCMD_NAME_SIZE] = "";
  char params[RPXCMD_PARAMS_SIZE] = "";
  int16_t prio = 0;
  const int top = rpmcmd(READ, name, &prio, params);
  const bool none = top == LPSTR_EMPTY;
  bool exit_pushed = false;
  if (!none) {
    g_loop.external = false;
  } else {
    bool stop = false;
    if (stopping(&stop) != 0) return 99;
    if (stop) {
      if (push_exit() != 0) return 99;
      exit_pushed = true;
    } else {
      int32_t maxcmd = 0;
      if (rpdprm("get", "MAXCMD", &maxcmd) != 0) return parm_unavailable("MAXCMD");
      if (maxcmd < 1) maxcmd = 1;
      if (maxcmd > 32767) maxcmd = 32767;
      g_loop.list.assign(static_cast<size_t>(maxcmd), DNCSENTRY{});
      int16_t count = static_cast<int16_t>(maxcmd);
      if (rpmdncs(g_loop.list.data(), &count, kDuePriorityBound) != 0) count = 0;  // no time: nothing due
      g_loop.found = count;
      g_loop.external = count != 0;
    }
  }
  (void)rpxagent_heartbeat();  // the time sent, or 0

  if (const int res = checkResources(); res != 0) {
    (void)startErrorEx(res);  // traced inside
    (void)mon_xmt_stop(XMT_STOP);
    (void)leave_command_loop(MON_EXIT_RESOURCES);
  }

  if (!none && !g_loop.external) {
    const int64_t start = now_us();
    const int rc = dispatch_internal_command();
    const int64_t took = now_us() - start;
    (void)rpmstat_cmdtime(static_cast<int32_t>(took > INT32_MAX ? INT32_MAX : took));
    if (rc == MON_STOPPED) {
      (void)mon_xmt_stop(XMT_STOP);
      (void)leave_command_loop(MON_EXIT_OK);
    }
    return 0;
  }
  if (g_loop.external) return schedule_external_command();

  if (exit_pushed) return 0;  // it runs in the next cycle
  bool stop = false;
  if (stopping(&stop) != 0) return 99;
  if (stop) return push_exit();
  // An end that failed half-way left its parent to the pass; the ends it
  // starts run in the next cycles.
  if (rpm_finish_ends_due() > 0) return 0;
  LPDIAG(kWord, "m", 3, "interpret_next_command (): suspend working of monitor");
  (void)rpmdb_spout();  // results are handled per job
  const int slept = suspend_monitor();
  monitor_housekeeping();
  if (slept == MON_STOPPED || mon_loop_end()) {
    (void)mon_xmt_stop(XMT_STOP);
    (void)leave_command_loop(MON_EXIT_OK);
  }
  return 0;
}

void monitor_working_loop(void) {
  for (;;) {
    if (mon_loop_end()) return;
    const int stop = CheckStopRequest(STOPREQ_MONITOR, 0);
    if (stop == STOPREQ_RC_STOP_NOW || stop == STOPREQ_RC_STOP) {
      mon_reset_log_context();
      (void)leave_command_loop(MON_EXIT_OK);
      return;
    }
    if (interpret_next_command() != 0) {
      (void)rpmlog("UTILITY_FAILED", 1, "interpret_next_command", 0);
      mon_set_exit_code(MON_EXIT_CYCLE);
      return;
    }
    if (mon_log_mode() != MON_LOGMODE_DB_ONLY && rpw_watch() != 0)
      LPDIAG(kWord, "m", 1, "the log gateway could not be brought back");  // tried again next cycle
  }
}
