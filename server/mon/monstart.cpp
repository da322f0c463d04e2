// The monitor's start and end.
//
// The start takes the unique name MONITOR first, so at most one monitor
// runs per database; everything after it may assume that no other monitor
// works on the command table.  That is what lets the start give back at
// once every command a previous monitor had claimed: a monitor killed with
// SIGKILL leaves its claims in "a", and its successor queues them again;
// it then ends the parents whose children's ends it left half done.  The
// children a monitor starts (transmitter, log gateway, post-processing
// service) are tied to it and end when it ends, also when it is killed; a
// new monitor waits for those of the one before it, bounded, before it
// starts its own.
// The end never waits without limit: the transmitter and the
// post-processing service each get a bounded time to end on their own, then
// SIGTERM, then SIGKILL (only after the identity check of the process check:
// a process that runs another program is never signalled); the log gateway
// gets a bounded time after its stop event.
// Invariants:
//   1. Every path that took the unique name reaches the final clean-up,
//      which deletes the own running-instance row, sets FORCEDEND 0 and
//      releases the name.
//   2. Failures of initialize_monitor and rpmdok skip the end sequence; the
//      disabled database ends without any clean-up but the unique name.
#include "server/mon/monstart.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/base/agent.h"
#include "core/base/cmdvalue.h"
#include "core/base/eventlog.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxunq.h"
#include "core/base/stopreq.h"
#include "core/base/userexit2.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/dbclean.h"
#include "core/monsvc/endrecover.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/proccheck.h"
#include "core/monsvc/xmtctl.h"
#include "core/tables/fieldcache.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/ri.h"
#include "core/tables/rpodat.h"
#include "platform/named/named.h"
#include "server/mon/lgwctl.h"
#include "server/mon/monargs.h"
#include "server/mon/mondisp.h"
#include "server/mon/monhouse.h"
#include "server/mon/monloop.h"
#include "server/mon/monsleep.h"
#include "server/mon/monsp.h"
#include "server/mon/monstate.h"
#include "server/mon/monsvc_unit.h"

namespace {

constexpr const char* kWord = "rpm";
constexpr int16_t kPrHigh = 1;
constexpr int kPendingHint = 12000;

bool g_unique_held = false;

int set_forcedend_zero() {
  int16_t zero = 0;
  return rpdprm("set", "FORCEDEND", &zero);
}

int16_t short_parm(const char* name) {
  int16_t v = 0;
  return rpdprm("get", name, &v) == 0 ? v : 0;
}

// Gives back the commands of one claimed state that another process
// claimed; the number given back.
int give_back(const char* claimed) {
  KTelem list{};
  if (getKTCnPrListByStatus(claimed, &list) != 0) return 0;
  int n = 0;
  for (const KTelem* k = &list; k != nullptr; k = k->next)
    if (mon_requeue_claimed(k->CN, 1) == 0) ++n;
  (void)freeKTlist(&list);  // 0
  return n;
}

// True while a transmitter, log gateway or post-processing service of this
// database runs.
bool children_of_before_run() {
  if (rpmxmt(XMT_RUNNING) == 1 || rpwexist() == RPW_CTL_RUNNING) return true;
  char db[LPENV_VALUE_SIZE] = "";
  return lpenv(LPENV_GETENV, "DB", db) == 0 && zyn::named::named_object_exists(db, MON_SP_ABORT_EVENT);
}

// With the unique name held, a transmitter, log gateway or post-processing
// service that runs was started by a monitor that has ended; each ends by
// itself once it sees that (its lifeline).  The start waits for them,
// bounded, so that it starts its own rather than taking one on that is
// about to end.  What still runs after the wait is dealt with as before:
// the transmitter is ended by mon_take_over, a log gateway started by hand
// is used.
void await_children_of_before() {
  int waited = 0;
  for (; children_of_before_run() && waited < mon_child_wait_ms(); waited += 50) mon_pause_ms(50);
  if (waited > 0)
    LPDIAG(kWord, "m", 1, "children of a previous monitor: waited %d ms, %s", waited,
           children_of_before_run() ? "some still run" : "all have ended");
}

// The transmitter's end: 'e', a bounded wait, then SIGTERM and SIGKILL.
void end_transmitter() {
  if (rpmxmt(XMT_RUNNING) != 1) return;
  (void)rpmxmt(XMT_END);  // 'e' and up to 5 seconds; the wait below goes on
  for (int waited = 0; rpmxmt(XMT_RUNNING) == 1 && waited < mon_child_wait_ms(); waited += 200) {
    LPDIAG(kWord, "m", 3, "Mastertransmitter is not yet down");
    mon_pause_ms(200);
  }
  if (rpmxmt(XMT_RUNNING) == 1) {
    LPDIAG(kWord, "m", 1, "Mastertransmitter did not end, terminate it");
    rpm_kill_mw(zynid_nodename(), "X");
  }
}

// The end sequence (E).
void end_sequence() {
  mon_reset_log_context();
  (void)report_service_status(MON_SVC_STOP_PENDING, 0, 15000);
  end_transmitter();
  (void)rpmlog("ZYN_TERMINATION", 1, static_cast<int>(mon_exit_code()), 0);
  // Bounded: a gateway that does not end in time is left to its stop event.
  if (const int rc = rpw_stop_and_wait(mon_child_wait_ms() / 1000 + 1); rc != 0)
    LPDIAG(kWord, "m", 1, "rpw_stop_and_wait returned %d", rc);
  (void)rpwcl_close();  // closed or never open
  (void)rpdcch(DBCDEL, "ALL", nullptr, nullptr, 0);
  (void)rpdch(DBCDELALL, 0, 0, nullptr);
  if (short_parm("MWSTOP") != 0) (void)zynStopMW();  // a user exit: its result is its own
  (void)abort_service_provider();
}

// The final clean-up (F); returns the exit code.
int final_cleanup() {
  if (zynid_get() != -1) {
    if (const int rc = delRIelem(zynid_get()); rc != 0) LPDIAG(kWord, "m", 1, "delRIelem failed with %d", rc);
    zynid_reset();
  }
  (void)set_forcedend_zero();  // its result is ignored
  mon_wake_close();
  (void)sqlCloseDB();
  if (g_unique_held) {
    (void)rpxunq(RPXUNQ_RELEASE, "MONITOR");  // 0
    g_unique_held = false;
  }
  (void)rpmcmd(LPSTR_RELEASE, nullptr, nullptr, nullptr);
  (void)rpmcmd(LPSTR_RELEASE, nullptr, nullptr, nullptr);
  (void)DeInitStopRequest();
  (void)lpmsg(LPMSG_UNLOAD_ALL, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  (void)rpxagent_stop();
  (void)rpodatFreeCache();
  (void)report_service_status(MON_SVC_STOPPED, mon_exit_code(), 0);
  return mon_exit_code();
}

}  // namespace

int mon_take_over(void) {
  const char* node = zynid_nodename();
  for (const char* type : {"X", "C", "R", "M"}) rpm_kill_mw(node, type);
  const int given_back = give_back("an") + give_back("at");
  // Parents whose children a previous run ended without ending them.
  if (const int n = rpm_finish_ends(); n != 0) LPDIAG(kWord, "m", 1, "%d interrupted command ends finished", n);
  return given_back;
}

int initialize_monitor(int16_t* flg_disable, int argc, char** argv) {
  const int urc = rpxunq(RPXUNQ_TAKE, "MONITOR");
  if (urc == 4) {
    (void)add_to_event_log(MON_ALREADY_ACTIVE);
    return MON_INIT_OTHER;
  }
  if (urc != 0) return urc;
  g_unique_held = true;
  (void)mon_stop_event_create();  // 0
  if (const int rc = InitStopRequest(STOPREQ_MONITOR); rc != 0) {
    LPDIAG(kWord, "m", 1, "InitStopRequest failed with %d", rc);
    return rc;
  }
  if (interpret_command_line_1(argc, argv) != 0) return 99;
  await_children_of_before();
  if (mon_log_mode() != MON_LOGMODE_DB_ONLY) {
    // A failed start shows as the failed open below.  The start has fixed
    // this process's ZYNENV, so the open names no environment file.
    if (const int rc = rpw_start_and_wait(); rc != 0) LPDIAG(kWord, "m", 1, "rpw_start_and_wait returned %d", rc);
    if (const int rc = rpwopq(10, nullptr, 0, 'M'); rc != 0) {
      char text[96];
      std::snprintf(text, sizeof text, "E: Error open LogWriter socket - rc=%d\n", rc);
      (void)add_to_event_log(text);
      return rc;
    }
  }
  (void)lpsmsn_set_program("ZYNMON");
  int16_t disable = 1;
  if (lpenv(LPENV_GETENV, "DISABLE", &disable) != 0) disable = 1;
  *flg_disable = disable;
  mon_set_disabled(disable);
  if (disable == 0) {
    if (set_forcedend_zero() != 0) {
      (void)add_to_event_log("Monitor initialization: Unable to set parameter FORCEDEND.");
      return 99;
    }
    if (mon_push("start_xmt", kPrHigh, " ") != 0) return 99;
    if (interpret_command_line_2(argc, argv) != 0) return 99;
  }
  if (const int rc = mon_insert_ri_row(); rc != 0) {
    LPDIAG(kWord, "m", 1, "the running-instance row could not be inserted: %d", rc);
    return rc;
  }
  return 0;
}

int monitor_main(int argc, char** argv) {
  (void)load_system_environment();  // 0
  // The command line's environment file decides which database is opened,
  // so it is read before the open; a file that is not there is named.
  if (read_environment_flag(argc, argv) != 0) return MON_EXIT_INIT;
  if (mon_check_environment_file() != 0) return MON_EXIT_NO_DB;
  (void)rpxkontext_set_process("M", 1);
  (void)rpxkontext_set_typ("M");
  if (sqlOpenDB() != 0) {
    std::printf("unable to connect to DBS\n");
    std::fflush(stdout);
    mon_report_unopened_database();
    return MON_EXIT_NO_DB;
  }
  (void)rpxagent_start();  // failures are reported on standard error
  if (!report_service_status(MON_SVC_START_PENDING, 0, kPendingHint)) return MON_EXIT_REPORT;
  char logindb[LPENV_VALUE_SIZE] = "";
  mon_set_log_mode(lpenv(LPENV_GETENV, "LOGINDB", logindb) == 0 ? std::atoi(logindb) : 0);
  (void)report_service_status(MON_SVC_START_PENDING, 0, kPendingHint);

  int16_t disable = 1;
  if (initialize_monitor(&disable, argc, argv) != 0) {
    (void)rpmlog("UTILITY_FAILED", 1, "initialize_monitor", 0);
    mon_set_exit_code(MON_EXIT_INIT);
    return final_cleanup();
  }
  if (disable != 0) {
    (void)add_to_event_log("Monitor: data base disabled!");
    (void)report_service_status(MON_SVC_STOPPED, MON_EXIT_DISABLED, 0);
    mon_set_exit_code(MON_EXIT_DISABLED);
    return final_cleanup();
  }
  if (rpmdok() != 0) {
    (void)rpmlog("UTILITY_FAILED", 1, "rpmdok", 0);
    mon_set_exit_code(MON_EXIT_INIT);
    return final_cleanup();
  }
  (void)report_service_status(MON_SVC_START_PENDING, 0, kPendingHint);
  (void)report_service_status(MON_SVC_START_PENDING, 0, kPendingHint);
  (void)rpxlog("BATCH", "COPYRIGHT", 1, rpx_version_text(), 0);
  (void)report_service_status(MON_SVC_START_PENDING, 0, kPendingHint);

  const int given_back = mon_take_over();
  if (given_back > 0) LPDIAG(kWord, "m", 1, "%d claimed commands of a previous run queued again", given_back);

  int16_t init_cmds = 0;
  if (rpdprm("get", "INITCMDS", &init_cmds) != 0) {
    (void)rpmlog("UTILITY_FAILED", 1, "rpdprm", 0);
    mon_set_exit_code(MON_EXIT_CYCLE);
    end_sequence();
    return final_cleanup();
  }
  if (init_cmds != 0) (void)read_initial_commands();  // 0
  if (start_service_provider() != 0) {
    mon_set_exit_code(MON_EXIT_NO_SP);
    end_sequence();
    return final_cleanup();
  }
  (void)rpdprm_load();  // loaded already on first use; a failure keeps the values
  if (short_parm("MWSTART") != 0) (void)zynStartMW();  // a user exit
  (void)report_service_status(MON_SVC_RUNNING, 0, 0);
  LPDIAG(kWord, "m", 1, "monitor %d running", static_cast<int>(zynid_get()));

  monitor_working_loop();
  end_sequence();
  return final_cleanup();
}
