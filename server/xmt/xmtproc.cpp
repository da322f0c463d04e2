// Senders and listeners of the transmitter.
//
// Children are started by fork and exec as argument vectors (no shell), in
// a session of their own, with default signal dispositions (the transmitter
// itself catches SIGINT and SIGTERM as its stop requests), standard
// input from /dev/null and no descriptor beyond the standard ones, except a
// listener's stop-listening eventfd, whose number travels on its command
// line after "/H".  Each child is watched through its pidfd in the wait
// queue.  The listener balance keeps one listening process per configured
// channel of the local station while the channel's MAX_IN allows (a TCP/IP
// listener keeps listening and serves its calls in children of its own,
// so it is the one process of its channel here); a
// listener that failed to set up its line (exit code 28), or that could not
// be started at all, is followed by the next one only after the DTCONNnn
// delay of its channel's consecutive failures.
//
// Invariants:
//  1. Counts of a channel never go below 0.
//  2. The channel rows are read again only when the count parameter differs
//     from the count of the last reading.
#include "server/xmt/xmtproc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/stopreq.h"
#include "core/db/rpdsql.h"
#include "platform/proc/lifeline.h"
#include "platform/proc/proc.h"
#include "server/xmt/xmtlimit.h"
#include "util/kox_dattim.h"

extern char **environ;

namespace {

constexpr const char *kWord = "rptproc";

struct Kind {
  Kind(char l, const char *off, const char *count_name, const char *start)
      : letter(l), off_variable(off), count_parameter(count_name), start_name(start) {}
  char letter;
  const char *off_variable;
  const char *count_parameter;
  const char *start_name;
  bool enabled = true;
  bool first_call = true;
  int16_t count = 0;
  int16_t previous = -1;
  zyn::xmt::Channel pos[XMT_MAX_CHANNELS];
};
Kind g_tcp{'T', "ZYNNOTCPIP", "TCPIPRCV", "rpttrat"};
Kind g_x25{'X', "ZYNNOX25", "MAXX25RCV", "rptxat"};

int32_t now() { return kox_time(nullptr); }

// The environment file and the communication program's path; 99 when one
// is missing.
int child_setup(std::string *env, std::string *program) {
  char e[RPDPRM_ZYNENV_MAX + 1] = "";
  if (rpdprm("get", "ZYNENV", e) != 0 || e[0] == '\0') return RPTQ_E_FAIL;
  char p[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_PGM", p, "zyncom") != 0 || p[0] == '\0') return RPTQ_E_FAIL;
  *env = e;
  *program = p;
  return 0;
}

// A child whose registration failed would run unwatched: it is ended and
// reaped at once (it is still our unreaped child, so its pid is its own).
void end_unwatched(int32_t pid) {
  (void)::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int start_listener(Kind &k, xmt_event *ev, int32_t channel, int32_t receiver_number) {
  ev->pid = 0;
  std::string env, program;
  if (child_setup(&env, &program) != 0) return RPTQ_E_FAIL;
  const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event < 0) return RPTP_E_EVENT + errno;
  const std::vector<std::string> argv{program, "/E" + env, "/P", std::string(1, k.letter), "/N",
                                      std::to_string(channel), "/H", std::to_string(event)};
  int pidfd = -1;
  int32_t pid = 0;
  const int err = zyn::xmt::start_child(program, argv, event, &pidfd, &pid);
  if (err != 0) {
    (void)::close(event);
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, k.start_name, program.c_str(), static_cast<long>(err), 0);
    return 0;  // ev->pid 0: the balance counts a failed start
  }
  LPDIAG(kWord, "x", 3, "zyncom %s rcv N %d/%d started, pid %d", k.letter == 'T' ? "tcp" : "X.25",
         static_cast<int>(channel), static_cast<int>(receiver_number), static_cast<int>(pid));
  ev->pid = pid;
  if (rsctl(pidfd, pid, 1, k.letter == 'T' ? 1 : 0, k.letter == 'X' ? 1 : 0, event, channel) != 0) {
    end_unwatched(pid);
    ev->pid = 0;
    return RPTP_E_REGISTER;
  }
  return 0;
}

int read_channels(Kind &k) {
  if (k.count < 1) return 0;
  char lid[17] = "";
  if (const int rc = rpdprm("get", "LID", lid); rc != 0) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, k.letter == 'T' ? "getTcpEntriesFromDb" : "getX25EntriesFromDb",
                 "rpdprm", static_cast<long>(rc), 0);
    return RPTQ_E_FAIL;
  }
  int32_t n = 0, max_in = 0;
  int16_t max16 = 0, max_out = 0, port = 0;
  char protocol[2] = "", inaddr[64] = "";
  int filled = 0;
  const bool tcp = k.letter == 'T';
  int rc = tcp ? zyn::sql::exec({"DECLARE GETTC CURSOR FOR ", " SELECT N , PROTOCOL , INADDR , PORT ,",
                                 " MAX_IN , MAX_OUT FROM TC", " WHERE SID = ? AND PROTOCOL = ?"},
                                zyn::sql::in(lid, "T"), zyn::sql::out(n, protocol, inaddr, port, max16, max_out))
               : zyn::sql::exec({"DECLARE GETXP CURSOR FOR ", " SELECT N , SESSIONS FROM XP", " WHERE SID = ? "},
                                zyn::sql::in(lid), zyn::sql::out(n, max_in));
  if (rc != 0) {
    if (tcp)
      (void)rpxlog("XMIT", "NO_TCP_CONF", 0, 0);
    else
      (void)rpxlog("XMIT", "INVALID_X25_DEF", 3, lid, 1L, static_cast<long>(rc), 0);
    (void)zyn::sql::exec(tcp ? "CLOSE GETTC" : "CLOSE GETXP");  // the cursor is open even without a row
    k.count = 0;
    return RPTQ_E_FAIL;
  }
  while (rc == 0 && filled < k.count && filled < XMT_MAX_CHANNELS) {
    zyn::xmt::Channel &c = k.pos[filled++];
    c.channel = n;
    c.iChMaxRcvs = tcp ? max16 : max_in;
    if (filled >= k.count) break;
    rc = tcp ? zyn::sql::exec("FETCH GETTC", zyn::sql::out(n, protocol, inaddr, port, max16, max_out))
             : zyn::sql::exec("FETCH GETXP", zyn::sql::out(n, max_in));
  }
  if (rc != 0 && rc != RPDSQL_NO_ROW) {
    if (tcp)
      (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "getTcpEntriesFromDb", "rpdsql", static_cast<long>(rc), 0);
    else
      (void)rpxlog("XMIT", "INVALID_X25_DEF", 3, lid, 1L, static_cast<long>(rc), 0);
  }
  k.count = static_cast<int16_t>(filled);
  (void)zyn::sql::exec(tcp ? "CLOSE GETTC" : "CLOSE GETXP");  // nothing follows on a failed close
  return 0;
}

// A position whose last receivers failed to set up their line waits out the
// delay of its consecutive failures.
bool backing_off(const zyn::xmt::Channel &c) {
  if (c.last_exit != XMT_RC_LINE_SETUP) return false;
  const int32_t delay = zyn::xmt::connect_delay(c.consecutive_errors);
  const int32_t ready = static_cast<int32_t>(static_cast<uint32_t>(c.last_end) + static_cast<uint32_t>(delay));
  if (kox_time_cmp(now(), ready) >= 0) return false;
  set_next_wakeup(ready);
  return true;
}

int balance(Kind &k, xmt_event *ev) {
  if (!k.enabled) return 0;
  if (std::getenv(k.off_variable) != nullptr) {
    k.enabled = false;
    return 0;
  }
  if (k.first_call) {
    for (auto &c : k.pos) {
      c.iNumActRcvs = c.iNumLstRcvs = 0;
      if (k.letter == 'X') c.last_exit = c.consecutive_errors = 0;
    }
    k.first_call = false;
  }
  int16_t count = 0;
  if (const int prc = rpdprm("get", k.count_parameter, &count); prc != 0) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, k.letter == 'T' ? "start_tcp" : "start_x25", "rpdprm",
                 static_cast<long>(prc), 0);
    return RPTQ_E_FAIL;
  }
  if (count > XMT_MAX_CHANNELS) count = XMT_MAX_CHANNELS;
  int rc = 0;
  if (count != k.previous) {
    for (int p = k.previous - 1; p >= count && p >= 0; --p) {
      if (k.pos[p].listener_pid != 0) rptkil(k.pos[p].listener_pid);
      k.pos[p].iNumActRcvs = k.pos[p].iNumLstRcvs = 0;
    }
    k.count = count;
    rc = read_channels(k);
    k.previous = k.count;
  }
  if (rc != 0) return rc;
  for (int p = 0; p < k.count; ++p) {
    zyn::xmt::Channel &c = k.pos[p];
    if (c.iNumLstRcvs >= 1 || (c.iChMaxRcvs != 0 && c.iNumActRcvs >= c.iChMaxRcvs)) continue;
    if (backing_off(c)) continue;
    std::snprintf(ev->protocol, sizeof ev->protocol, "%c", k.letter);
    rc = start_listener(k, ev, c.channel, c.iNumActRcvs + 1);
    if (rc != 0) {
      LPDIAG(kWord, "x", 1, "%s for receiver pos %d failed: %ld, breaking off.", k.start_name, p, static_cast<long>(rc));
      return rc;
    }
    if (ev->pid == 0) {  // could not be started: retried after the back-off
      c.last_exit = XMT_RC_LINE_SETUP;
      ++c.consecutive_errors;
      c.last_end = now();
      continue;
    }
    ++c.iNumLstRcvs;
    ++c.iNumActRcvs;
    c.listener_pid = ev->pid;
  }
  return 0;
}

zyn::xmt::Channel *position_of(Kind &k, int32_t channel) {
  for (auto &c : k.pos)
    if (c.channel == channel) return &c;
  return nullptr;
}

void ended(Kind &k, int32_t channel, int32_t exit_code) {
  zyn::xmt::Channel *c = position_of(k, channel);
  if (c == nullptr) return;
  if (c->iNumActRcvs > 0) --c->iNumActRcvs;
  c->last_end = now();
  c->last_exit = exit_code;
  c->consecutive_errors = exit_code == 0 ? 0 : c->consecutive_errors + 1;
}

void stopped_listening(Kind &k, int32_t channel) {
  zyn::xmt::Channel *c = position_of(k, channel);
  if (c != nullptr && c->iNumLstRcvs > 0) --c->iNumLstRcvs;
}

}  // namespace

namespace zyn::xmt {

int start_child(const std::string &program, const std::vector<std::string> &argv, int keep_fd, int *pidfd,
                int32_t *pid) {
  if (program.empty() || program[0] != '/') return ENOENT;
  std::vector<std::string> words = argv;
  std::vector<char *> args;
  for (auto &w : words) args.push_back(w.data());
  args.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    (void)::close(report[0]);
    (void)::close(report[1]);
    return err;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) (void)signal(sig, SIG_DFL);
    (void)setsid();
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0 && devnull != 0) {
      (void)::dup2(devnull, 0);
      (void)::close(devnull);
    }
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 4096; ++fd) (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (keep_fd >= 0) (void)::fcntl(keep_fd, F_SETFD, 0);
    ::execve(program.c_str(), args.data(), environ);
    const int err = errno;
    ssize_t w;
    do w = ::write(report[1], &err, sizeof err);
    while (w < 0 && errno == EINTR);
    ::_exit(127);
  }
  (void)::close(report[1]);
  int err = 0;
  ssize_t got;
  do got = ::read(report[0], &err, sizeof err);
  while (got < 0 && errno == EINTR);
  (void)::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return err != 0 ? err : ECHILD;
  }
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (fd < 0) {
    // Without a descriptor the child could not be watched: it is ended.
    const int perr = errno;
    (void)::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return perr;
  }
  *pidfd = fd;
  *pid = static_cast<int32_t>(child);
  return 0;
}

std::vector<Channel> channels(char kind) {
  const Kind &k = kind == 'X' ? g_x25 : g_tcp;
  return std::vector<Channel>(k.pos, k.pos + (k.count > 0 ? k.count : 0));
}

void channels_reset() {
  g_tcp = Kind{'T', "ZYNNOTCPIP", "TCPIPRCV", "rpttrat"};
  g_x25 = Kind{'X', "ZYNNOX25", "MAXX25RCV", "rptxat"};
}

}  // namespace zyn::xmt

extern "C" {

int rptsat(const char *cn, xmt_event *ev) {
  std::string env, program;
  if (child_setup(&env, &program) != 0) return RPTQ_E_FAIL;
  const std::vector<std::string> argv{program, "/A", ev->station, "/E" + env};
  int pidfd = -1;
  int32_t pid = 0;
  const int err = zyn::xmt::start_child(program, argv, -1, &pidfd, &pid);
  if (err != 0) {
    LPDIAG(kWord, "x", 1, "rptsat (): the start of '%s' for a sender failed 0x%x", program.c_str(), err);
    return err;
  }
  LPDIAG(kWord, "x", 3, "zyncom /S %s (%s) started, pid %d", ev->station, cn, static_cast<int>(pid));
  ev->pid = pid;
  const int rc = rsctl(pidfd, pid, 0, 0, 0, -1, -1);
  if (rc != 0) end_unwatched(pid);
  return rc;
}

int rpttrat(xmt_event *ev, int32_t channel, int32_t receiver_number) {
  return start_listener(g_tcp, ev, channel, receiver_number);
}

int rptxat(xmt_event *ev, int32_t channel, int32_t receiver_number) {
  return start_listener(g_x25, ev, channel, receiver_number);
}

int start_tcp(xmt_event *ev) { return balance(g_tcp, ev); }
int start_x25(xmt_event *ev) { return balance(g_x25, ev); }

int getTcpEntriesFromDb(void) { return read_channels(g_tcp); }
int getX25EntriesFromDb(void) { return read_channels(g_x25); }

int tcprcv_ended(const xmt_event *ev) {
  ended(g_tcp, ev->iflg_tcprcv_terminated, ev->exit_code);
  return 0;
}
int x25rcv_ended(const xmt_event *ev) {
  ended(g_x25, ev->iflg_x25rcv_terminated, ev->exit_code);
  return 0;
}
int tcprcv_stoppedlisten(const xmt_event *ev) {
  stopped_listening(g_tcp, ev->iflg_tcprcv_stoppedlisten);
  return 0;
}
int x25rcv_stoppedlisten(const xmt_event *ev) {
  stopped_listening(g_x25, ev->iflg_x25rcv_stoppedlisten);
  return 0;
}

int receiver_active(void) {
  for (const Kind *k : {&g_tcp, &g_x25})
    for (const auto &c : k->pos)
      if (c.iNumActRcvs > 0) return 1;
  return 0;
}

void rptkil(int32_t pid) {
  const int fd = xmt_process_fd(pid);
  if (fd < 0) return;  // not ours (any more): nothing is signalled
  if (::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) != 0)
    LPDIAG(kWord, "x", 1, "rptkil: pid %d cannot be signalled (%d)", static_cast<int>(pid), errno);
}

int rptstp(int mode) {
  return SetStopRequest(STOPREQ_TRANSMITTER, mode == 2 ? STOPREQ_PRIO_STOP : STOPREQ_PRIO_END);
}

int start_TP(void) {
  int16_t snarcv = 0;
  if (const int rc = rpdprm("get", "SNARCV", &snarcv); rc != 0) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "start_TP", "rpdprm", static_cast<long>(rc), 0);
    return RPTQ_E_FAIL;
  }
  if (snarcv <= 0) return 0;
  const char *root = std::getenv("SNARoot");
  if (root == nullptr || root[0] == '\0') return 0;
  // The CPI-C kit's TP starter; it ends with the transmitter (its lifeline).
  pid_t pid = 0;
  const int err = zyn::proc::spawn_owned(std::string(root) + "/TPSTART", {}, nullptr, -1, &pid);
  if (err != 0) LPDIAG(kWord, "x", 1, "start_TP: %d", RPTP_E_TP + err);  // not watched, not fatal
  return 0;
}

}  // extern "C"
