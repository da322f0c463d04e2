// The transmitter's frame and scheduling pass.
//
// Start-up registers the process (running-instance row of type X, the
// unique name ZYNXMT), removes receivers of this node that an earlier
// transmitter left behind, creates the queue and brings the listeners into
// balance.  The main loop then alternates a scheduling pass with one wait
// of the queue; every wake-up (a pipe byte, a child's end, the time-out)
// leads to one pass at once.  A pass reads the ready commands that are due,
// orders them by PRIORITY and DTSCHEDULE, and starts one sender per command
// within MAXSENDERS and the station's limits; commands that wait for manual
// dialling or a deferred end-to-end response stay in the deferred list,
// commands with a running sender in the started list, so that neither is
// looked at again while it stays ready.  The stop sets the children's stop
// or end event and waits for them, bounded; children still there are then
// terminated (SIGTERM, then SIGKILL) so that none outlives the stop.
//
// Invariants:
//  1. A command is in at most one of the deferred and started lists.
//  2. A sender is started for a command only after a re-read inside one
//     transaction found it still ready, before and after DTSCHEDULE is set.
#include "server/xmt/xmtloop.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/eventlog.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/db/exec.h"
#include "core/db/progcheck.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/xmtctl.h"
#include "core/tables/fieldcache.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ri.h"
#include "core/tables/sk.h"
#include "platform/proc/lifeline.h"
#include "platform/proc/proc.h"
#include "server/xmt/xmtlimit.h"
#include "server/xmt/xmtproc.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "rpt";
constexpr int kMaxCycles = 10;
constexpr int kQuitRounds = 1000;
constexpr int kQuitSliceMs = 10;
constexpr int kTermGraceMs = 3000;

struct Node {
  int16_t handled = 0;
  int32_t cn = 0;
  int16_t priority = 0;
  int32_t pid = 0;
  int32_t schedule = 0;
};

struct Loop {
  xmt_state state{};
  bool testmode_read = false;
  char mode = 'n';
  int calls = 0;
  std::vector<Node> candidates, deferred, started;
};
Loop g;

bool stopping() { return g.state.stop_immediately != 0 || g.state.stop_normally != 0; }

bool listed(const std::vector<Node> &list, int32_t cn) {
  return std::any_of(list.begin(), list.end(), [cn](const Node &n) { return n.cn == cn; });
}

void both_stop_flags() { g.state.stop_immediately = g.state.stop_normally = 1; }

void failed(const char *func, const char *call, long rc) { (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, func, call, rc, 0); }

// Takes the pending events without waiting (their errors are the next
// wait's business), then balances the listeners.
void pending_and_balance(bool x25_only = false) {
  xmt_event ev{};
  (void)read_queue(&g.state, 0);  // non-waiting: errors show in the next wait
  (void)start_x25(&ev);           // failures are logged where they happen
  if (!x25_only) (void)start_tcp(&ev);
}

std::string cn_text(int32_t cn) { return std::to_string(cn); }

// Writes STATUS of cn through the command cache.
int put_status(const std::string &cn, const char *status) {
  char s[3];
  std::snprintf(s, sizeof s, "%s", status);
  return rpdcch(DBCUPDT, cn.c_str(), "STATUS", s, 3);
}

// The candidate list of this cycle: the due ready commands in order of
// PRIORITY, then DTSCHEDULE; an equal row goes before those already there.
int read_candidates(const char *ready) {
  g.candidates.clear();
  KTelem head{};
  const int rc = getKTCnPrListByStatusDt(ready, &head);
  if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH) {
    (void)freeKTlist(&head);
    return RPDSQL_NO_ROW;
  }
  if (rc != 0) {
    LPDIAG(kWord, "x", 1, "xmt : getKTCnPr failed wird %d", rc);
    (void)freeKTlist(&head);
    failed("start_sub", "getKTCnPrListByStatusDt", rc);
    return rc;
  }
  for (const KTelem *k = &head; k != nullptr; k = k->next) {
    Node n;
    n.cn = k->CN;
    n.priority = k->PRIORITY;
    (void)dattim2long(k->DTSCHEDULE, &n.schedule);  // a bad date sorts first
    auto at = std::lower_bound(g.candidates.begin(), g.candidates.end(), n, [](const Node &a, const Node &b) {
      return a.priority != b.priority ? a.priority < b.priority : kox_time_cmp(a.schedule, b.schedule) < 0;
    });
    g.candidates.insert(at, n);
  }
  (void)freeKTlist(&head);
  return 0;
}

void reduce() {
  std::erase_if(g.deferred, [](const Node &d) { return !listed(g.candidates, d.cn); });
  std::erase_if(g.candidates, [](const Node &c) { return listed(g.deferred, c.cn) || listed(g.started, c.cn); });
}

bool deferred_by_station(const char *cmdtype, const char *autodial, int16_t priority, const char *eerp_out) {
  if (autodial[0] == 'N' || priority > 99) return true;
  if (std::strcmp(cmdtype, "QS") != 0) return false;
  return std::strcmp(eerp_out, "IMMEDIATE") != 0 && std::strcmp(eerp_out, "SYNCIMMED") != 0 &&
         std::strcmp(eerp_out, "HOLDIMMED") != 0;
}

// Re-reads the command inside one transaction and sets DTSCHEDULE: true
// when it is still ready before and after.
bool claim(int32_t cn, const std::string &cn_s, const char *ready) {
  zyn::sql::TxGuard tx;
  KTelem kt{};
  if (getKTStatusByCn(cn, &kt) != 0 || std::strcmp(kt.STATUS, ready) != 0) return false;
  char now_text[20] = "";
  (void)rpxdt(DT_NOW, now_text);  // an empty date keeps the command due
  if (const int rc = rpdcch(DBCUPDT, cn_s.c_str(), "DTSCHEDULE", now_text, 20); rc != 0)
    (void)rpxlog("SENDER", "FUNCTION_FAILED", 3, "start_sub", "rpdcch", static_cast<long>(rc), 0);
  if (getKTStatusByCn(cn, &kt) != 0 || std::strcmp(kt.STATUS, ready) != 0) return false;
  (void)tx.commit();  // the reads and the cached write stand either way
  return true;
}

void log_started(const char *msg, const char *cmdtype, int32_t cn, const char *sid, char protocol) {
  int32_t context = 0;
  const char *letter = "S";
  if (std::strcmp(cmdtype, "SK") == 0) {
    SKelem sk{};
    if (getSKelemByCn(cn, &sk) == 0) context = sk.CNSE;
  } else if (std::strcmp(cmdtype, "QS") == 0) {
    QSelem qs{};
    letter = "R";
    if (getQSelemByCn(cn, &qs) == 0) context = qs.CNIE;
  }
  (void)rpxkontext_set_typ(letter);  // the context only decorates the message
  (void)rpxkontext_set_id(context);
  (void)rpxlog("XMIT", msg, 4, cmdtype, static_cast<long>(cn), sid, protocol_text(protocol), 0);
  (void)rpxkontext_set_process("X", 1);
}

// Outcome of one candidate.
enum class Step { kNext, kLimited, kFailed, kStarted, kNoPlace };

Step one_candidate(Node &c, const char *ready) {
  const std::string cn = cn_text(c.cn);
  char cmdtype[3] = "", sid[17] = "";
  if (rpdcch(DBCGET, cn.c_str(), "CMDTYPE", cmdtype, 3) != 0 || rpdcch(DBCGET, cn.c_str(), "SIDNEIGHB", sid, 17) != 0)
    return Step::kFailed;
  char protocol[3] = "", autodial[3] = "", eerp_out[12] = "";
  int16_t suspended = 0, priority = 0;
  int32_t delay = 0, psessions = 0;
  if (getprot(GETPROT_GET, protocol, &suspended, sid, &priority, autodial, eerp_out, &delay, &psessions) != 0) {
    if (put_status(cn, "hn") != 0) failed("start_sub", "rpdcch", 0);
    LPDIAG(kWord, "x", 1, "get_protocol failed for %s", sid);
    return Step::kNext;
  }
  if (suspended != 0) {
    if (const int rc = put_status(cn, "sn"); rc != 0) failed("start_sub", "rpdcch", rc);
    return Step::kNext;
  }
  if (deferred_by_station(cmdtype, autodial, priority, eerp_out)) {
    c.handled = 1;
    g.deferred.push_back(c);
    return Step::kNext;
  }
  store_sid_info(sid, psessions, delay);
  if (max_session_reached(sid) != 0) return Step::kLimited;
  if (sender_available() == 0) {
    pending_and_balance(true);
    (void)read_queue(&g.state, 0);  // non-waiting: errors show in the next wait
    return Step::kNoPlace;
  }
  if (!claim(c.cn, cn, ready)) return Step::kNext;
  xmt_event ev{};
  std::snprintf(ev.station, sizeof ev.station, "%s", sid);
  std::snprintf(ev.protocol, sizeof ev.protocol, "%s", protocol);
  const int src = rptsat(cn.c_str(), &ev);
  if (src == 0) {
    c.handled = 1;
    c.pid = ev.pid;
    g.started.push_back(c);
    sender_started(c.cn, &ev);
    log_started("SENDER_STARTED", cmdtype, c.cn, sid, protocol[0]);
    if (const int rc = rpdcch(DBCDEL, cn.c_str(), nullptr, nullptr, 0); rc != 0) failed("start_sub", "rpdcch", rc);
    return Step::kStarted;
  }
  if (const int rc = put_status(cn, ready); rc != 0)
    failed("start_sub", "rpdcch", rc);
  else
    log_started("START_FAILED", cmdtype, c.cn, sid, protocol[0]);
  return Step::kFailed;
}

// Removes left-over receivers of this node: their rows, and their
// processes when these still run the communication program.
void remove_stale_receivers() {
  RIelem head{};
  if (getRIelemList(&head) != 0) {
    (void)freeRIlist(&head);
    return;
  }
  char program[LPENV_VALUE_SIZE] = "";
  const bool have_program = lpenv(LPENV_GETENV, "DSN_PGM", program, "zyncom") == 0;
  const std::string ours = have_program ? zyn::proc::real_path(program) : std::string();
  std::vector<RIelem> stale;
  for (const RIelem *r = &head; r != nullptr; r = r->next)
    if (std::strcmp(r->PTYPE, "R") == 0 && std::strcmp(r->MNAME, zynid_nodename()) == 0) stale.push_back(*r);
  (void)freeRIlist(&head);
  for (const RIelem &r : stale) {
    zyn::proc::Process p;
    std::string exe;
    if (!ours.empty() && p.open(r.PID) == zyn::proc::kProcOk && p.exe(&exe) == zyn::proc::kProcOk && exe == ours)
      (void)p.terminate(kTermGraceMs);  // a process that will not end keeps running; its row goes
    (void)delRIelem(r.ZYNID);          // a row already gone is as good
  }
}

// Children still registered after the bounded wait: SIGTERM, then SIGKILL,
// each through the child's process descriptor.
void end_remaining_children() {
  for (const int sig : {SIGTERM, SIGKILL}) {
    int32_t pids[XMT_SLOTS];
    const int n = std::min(xmt_registered_pids(pids, XMT_SLOTS), XMT_SLOTS);
    if (n == 0) return;
    for (int i = 0; i < n; ++i) {
      const int fd = xmt_process_fd(pids[i]);
      if (fd >= 0 && ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) != 0)
        LPDIAG(kWord, "x", 1, "quit: pid %d cannot be signalled (%d)", static_cast<int>(pids[i]), errno);
    }
    for (int round = 0; round * kQuitSliceMs < kTermGraceMs && xmt_slots_in_use() > 0; ++round) {
      (void)read_queue(&g.state, 0);  // takes the ends; errors change nothing now
      ::usleep(kQuitSliceMs * 1000);
    }
  }
}

int run(int argc, char **argv) {
  // The monitor that started this process waits for its word that the
  // queue takes bytes (or for its end, which closes the channel).
  const int ready_fd = xmt_ready_channel();
  // The monitor that started it: the transmitter ends with it.
  const int owner = zyn::proc::lifeline_take();
  xmt_set_owner(owner);
  (void)rpxkontext_set_process("X", 1);  // the context only decorates messages
  // SIGINT and SIGTERM stop the transmitter as the monitor's 'e' would (a
  // second one as 's'); caught from the start, taken by the queue's waits.
  (void)xmt_catch_stop_signals();  // fails only for a signal number that does not exist
  if (get_xmt_args(argc, argv) != 0) return XMT_EXIT_FAIL;
  if (zyn_installation_check("zynxmt") != 0) return XMT_EXIT_NO_DB;
  if (sqlOpenDB() != 0) {
    std::printf("unable to connect to DBS\n");
    return XMT_EXIT_NO_DB;
  }
  RIelem ri{};
  int32_t zynid = 0;
  if (rpddcn(&zynid) == 0) {
    zynid_set(zynid);
    ri.ZYNID = zynid;
    std::snprintf(ri.MNAME, sizeof ri.MNAME, "%s", zynid_nodename());
    std::strcpy(ri.PTYPE, "X");
    ri.PID = static_cast<int32_t>(::getpid());
    (void)rpxdt(DT_NOW, ri.DTLASTUSED);
    if (insRIelem(&ri) != 0) LPDIAG(kWord, "x", 1, "rpt: insRIelem failed");
  }
  (void)rpxkontext_set_process("X", 1);
  if (const int rc = rpwopq(0, nullptr, 0, 'X'); rc != 0) return rc;
  (void)lpsmsn_set_program("ZYNXMT");  // always 0
  const int urc = rpxunq(RPXUNQ_TAKE, "ZYNXMT");
  // A monitor that ended while this process started has a successor, which
  // starts its own transmitter: this one must not be taken for it.
  const bool orphan = urc == 0 && zyn::proc::lifeline_owner_gone(owner);
  if (urc != 0 || orphan) {
    if (orphan) {
      LPDIAG(kWord, "x", 1, "rpt: the monitor that started the transmitter has ended");
      (void)rpxunq(RPXUNQ_RELEASE, "ZYNXMT");
    } else {
      (void)rpxlog("XMIT", "UNQ_FAILED", 1, static_cast<long>(urc), 0);
    }
    (void)rpwcl_close();  // the program ends either way
    (void)delRIelem(zynid_get());
    zynid_reset();
    (void)sqlCloseDB();
    return XMT_EXIT_OK;
  }
  remove_stale_receivers();
  int exit_code = XMT_EXIT_OK;
  if (const int rc = rptcqu(); rc != 0) {
    failed("rpt", "rptcqu", rc);
    both_stop_flags();
    exit_code = XMT_EXIT_FAIL;
    if (ready_fd >= 0) (void)::close(ready_fd);
  } else if (xmt_tell_ready(ready_fd) != 0) {
    LPDIAG(kWord, "x", 1, "rpt: the monitor was not told that the queue is ready");
  }
  if (!stopping()) {
    if (const int rc = start_TP(); rc != 0) {
      failed("rpt", "start_TP", rc);
      both_stop_flags();
      exit_code = XMT_EXIT_FAIL;
    }
  }
  xmt_event ev{};
  if (!stopping()) {
    (void)start_x25(&ev);  // failures are logged where they happen
    (void)start_tcp(&ev);
  }
  while (!stopping()) {
    pending_and_balance();
    if (const int rc = start_sub('f'); rc != 0) {
      failed("rpt", "start_sub", rc);
      both_stop_flags();
      exit_code = XMT_EXIT_FAIL;
      break;
    }
    pending_and_balance();
    if (stopping()) break;
    const int rc = read_queue(&g.state, 1);
    if (rc != 0 && rc != RPTRDQ_RC_EMPTY_QUEUE) {
      failed("rpt", "read_queue", rc);
      both_stop_flags();
      exit_code = XMT_EXIT_FAIL;
      break;
    }
  }
  if (quit(&g.state) != 0) {
    failed("rpt", "quit", 99);
    both_stop_flags();
    (void)quit(&g.state);  // the second attempt's result changes nothing
    exit_code = XMT_EXIT_FAIL;
  }
  (void)rpxunq(RPXUNQ_RELEASE, "ZYNXMT");  // the end releases it as well
  (void)rpwcl_close();
  (void)delRIelem(zynid_get());
  zynid_reset();
  (void)sqlCloseDB();
  return exit_code;
}

}  // namespace

namespace zyn::xmt {

std::vector<int32_t> started_remove(int32_t pid) {
  std::vector<int32_t> cns;
  std::erase_if(g.started, [&](const Node &n) {
    if (n.pid != pid) return false;
    cns.push_back(n.cn);
    return true;
  });
  return cns;
}

std::vector<int32_t> unhandled_send_jobs(const std::string &sid) {
  std::vector<int32_t> cns;
  for (const Node &n : g.candidates) {
    if (n.handled != 0) continue;
    const std::string cn = cn_text(n.cn);
    char cmdtype[3] = "", neighb[17] = "";
    if (rpdcch(DBCGET, cn.c_str(), "CMDTYPE", cmdtype, 3) != 0 || std::strcmp(cmdtype, "SK") != 0) continue;
    if (rpdcch(DBCGET, cn.c_str(), "SIDNEIGHB", neighb, 17) != 0 || sid != neighb) continue;
    cns.push_back(n.cn);
  }
  return cns;
}

xmt_state &state() { return g.state; }

void loop_reset() { g = Loop{}; }

}  // namespace zyn::xmt

extern "C" {

int xmt_main(int argc, char **argv) { return run(argc, argv); }

int get_xmt_args(int argc, char **argv) {
  int result = 0;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if ((a[0] != '-' && a[0] != '/') || a[1] == '\0') {
      (void)rpxlog("XMIT", "INVALID_PARM", 1, a, 0);
      continue;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
    int rc = -1;
    if (letter == 'E') {
      rc = rpdprm("set", "ZYNENV", const_cast<char *>(a + 2));
    } else if (letter == 'T') {
      int16_t on = 1;
      rc = rpdprm("set", "TESTMODE", &on);
    } else {
      (void)rpxlog("XMIT", "INVALID_PARM", 1, a + 1, 0);
      continue;
    }
    if (rc != 0) failed("get_xmt_args", "rpdprm", rc);
    result = rc;
  }
  return result;
}

int start_sub(char state) {
  if (!g.testmode_read) {
    int16_t testmode = 0;
    if (const int rc = rpdprm("get", "TESTMODE", &testmode); rc != 0) {
      failed("start_sub", "rpdprm", rc);
      return XMT_EXIT_FAIL;
    }
    g.mode = testmode != 0 ? 't' : 'n';
    g.testmode_read = true;
  }
  if (g.calls++ > 1000) {
    (void)rpdcch(DBCDEL, "ALL", nullptr, nullptr, 0);  // emptying a cache cannot fail in a way that matters
    (void)rpdch(DBCDELALL, 0, 0, nullptr);
    g.calls = 0;
  }
  const char ready[3] = {state, g.mode, '\0'};
  for (int cycle = 0; cycle < kMaxCycles; ++cycle) {
    while (sender_available() == 0) {
      const int rc = read_queue(&g.state, stopping() ? 0 : 1);
      if (rc != 0 && rc != RPTRDQ_RC_EMPTY_QUEUE) {
        failed("start_sub", "read_queue", rc);
        return XMT_EXIT_FAIL;
      }
      pending_and_balance();
      if (stopping()) return 0;
    }
    if (stopping()) return 0;
    const int rrc = read_candidates(ready);
    if (rrc == RPDSQL_NO_ROW) return 0;
    if (rrc != 0) return XMT_EXIT_FAIL;
    reduce();
    int limited = 0, looked = 0, started = 0;
    Step last = Step::kNext;
    for (std::size_t i = 0; i < g.candidates.size() && !stopping(); ++i) {
      if (i > 0 && i % 30 == 0) pending_and_balance(true);
      last = one_candidate(g.candidates[i], ready);
      ++looked;
      if (last == Step::kLimited) ++limited;
      if (last == Step::kStarted) ++started;
    }
    if (stopping() || last == Step::kFailed || sender_available() == 0) return 0;
    if (looked == 0 || limited == looked || started == 0) return 0;
  }
  return 0;
}

int quit(xmt_state *state) {
  (void)rpxkontext_set_process("X", 1);
  if (state->stop_immediately != 0) {
    (void)rpxlog("XMIT", "XMT_STOP_IMMED", 0, 0);
    if (rptstp(2) != 0) LPDIAG(kWord, "x", 1, "quit: the stop event cannot be set");
  }
  if (state->stop_normally != 0) {
    (void)rpxlog("XMIT", "XMT_STOP_NORMAL", 0, 0);
    if (rptstp(1) != 0) LPDIAG(kWord, "x", 1, "quit: the end event cannot be set");
  }
  (void)rpxlog("XMIT", "XMT_COMPROC_WAIT", 0, 0);
  int count = 0;
  while ((sender_active() != 0 || receiver_active() != 0) && count < kQuitRounds) {
    const int rc = read_queue(state, 0);
    if (rc != 0 && rc != RPTRDQ_RC_EMPTY_QUEUE) {
      failed("quit", "read_queue", rc);
      return XMT_EXIT_FAIL;
    }
    ::usleep(kQuitSliceMs * 1000);
    ++count;
  }
  if (count >= kQuitRounds) LPDIAG(kWord, "x", 1, "rpt quit count = %d", count);
  end_remaining_children();
  if (state->stop_normally != 0 && rptstp(1) != 0) LPDIAG(kWord, "x", 1, "quit: the end event cannot be set");
  if (const int rc = rptend(); rc != 0) {
    failed("quit", "rptend", rc);
    return XMT_EXIT_FAIL;
  }
  (void)rpxlog("XMIT", "XMT_COMPROC_FINISHED", 0, 0);
  return 0;
}

const char *protocol_text(char letter) {
  static char other[16];
  switch (letter) {
    case 'A': return "ASCII protocol";
    case 'L': return "LU 6.2";
    case 'T': return "TCP/IP";
    case 'X': return "X.25";
    default: std::snprintf(other, sizeof other, "protocol %c", letter); return other;
  }
}

}  // extern "C"
