// The transmitter's wait queue.
//
// One poll covers everything that can wake the transmitter: slot 0 is the
// command pipe (a FIFO in the runtime directory, held open for reading and
// writing so that writers may come and go), slots 1 to 63 hold either the
// process descriptor (pidfd) of a registered child or a listener's
// stop-listening eventfd; a free slot holds no descriptor and is not polled.
// The lowest ready slot is reported first, so command bytes go before the
// ends of children.  A child's end is reaped (waitpid) when its slot is
// released, which gives its exit code; an eventfd that reports is read, so
// its signal is consumed as an auto-reset event's would be.  SIGINT and
// SIGTERM only set a flag; the wait runs with them blocked except inside
// ppoll, so a signal that comes before the wait still ends it at once, and
// the flag is taken as the command byte 'e' (the first signal) or 's' (a
// second one), as if the monitor had sent it.
//
// Invariants:
//  1. Slot k holds a descriptor exactly when p_info[k].pid is not 0.
//  2. A listener holds two slots: its process slot and a higher event slot
//     with the same pid whose stop_event is set; the event slot is released
//     when the stop-listening signal is taken or together with the process.
//  3. At most 62 slots are in use: registration wants two free slots.
#include "server/xmt/xmtpipe.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/eventlog.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/base/stopreq.h"
#include "core/monsvc/followjob.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "core/tables/rpodat.h"
#include "platform/pipe/fifo.h"
#include "platform/proc/stopsig.h"
#include "server/xmt/xmtlimit.h"
#include "server/xmt/xmtproc.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kWord = "rptq";
constexpr int32_t kFlushAllInterval = 120;
constexpr std::size_t kPipeNameMax = 254;

struct ProcInfo {
  int32_t pid = 0;
  int16_t receiver = 0;
  int16_t tcp = 0;
  int16_t x25 = 0;
  int stop_event = -1;  // set only in a listener's event slot
  int32_t channel = -1;
};

struct Queue {
  bool created = false;
  int16_t sleep_s = 30;
  std::string db;
  std::string pipe_name;
  zyn::fifo::FifoServer pipe;
  int fd[XMT_SLOTS];
  ProcInfo p_info[XMT_SLOTS];
  int32_t next_wakeup = 0;
  int16_t flush_pending = 0;
  int32_t last_flush = 0;
  bool flushed_once = false;
  int32_t heartbeat = 0;
  bool heartbeat_known = false;
  int owner = -1;  // the lifeline to the monitor that started this process, -1 when none
  Queue() {
    for (int &f : fd) f = -1;
  }
};
Queue q;

// Stop signals caught (SIGINT, SIGTERM) and the number of them already
// taken as stop bytes.
volatile sig_atomic_t g_stop_signals = 0;
int g_stop_signals_taken = 0;

extern "C" void on_stop_signal(int) {
  if (g_stop_signals < 2) g_stop_signals = g_stop_signals + 1;
}

// The stop byte of a signal not yet taken ('e' for the first, 's' for the
// second), else 0.
char take_stop_signal() {
  const int caught = g_stop_signals;
  if (caught <= g_stop_signals_taken) return 0;
  g_stop_signals_taken = caught;
  return caught >= 2 ? 's' : 'e';
}

// poll with the stop signals let through only while it waits: a signal
// caught before returns at once (EINTR).
int poll_for_stop(pollfd *fds, nfds_t n, int timeout_ms) {
  const sigset_t stops = zyn::proc::stop_signal_set();
  sigset_t during;
  if (::pthread_sigmask(SIG_BLOCK, &stops, &during) != 0) return ::poll(fds, n, timeout_ms);
  int r;
  if (g_stop_signals > g_stop_signals_taken) {
    errno = EINTR;
    r = -1;
  } else {
    timespec ts{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
    r = ::ppoll(fds, n, timeout_ms < 0 ? nullptr : &ts, &during);
  }
  const int err = errno;
  (void)::pthread_sigmask(SIG_SETMASK, &during, nullptr);
  errno = err;
  return r;
}

int32_t now() { return kox_time(nullptr); }

void close_fd(int *f) {
  if (*f >= 0) (void)::close(*f);
  *f = -1;
}

void no_channels(xmt_event *ev) {
  ev->sender_ended = 0;
  ev->iflg_x25rcv_terminated = -1;
  ev->iflg_tcprcv_terminated = -1;
  ev->iflg_tcprcv_stoppedlisten = -1;
  ev->iflg_x25rcv_stoppedlisten = -1;
}

// Reaps the child pid: its exit code, 128 + signal when a signal ended it,
// -1 when it cannot be reaped.
int32_t reap(int32_t pid) {
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void release(int k) {
  close_fd(&q.fd[k]);
  q.p_info[k] = ProcInfo{};
}

// The poll timeout in milliseconds for one wait.
int wait_ms(int16_t flg_wait) {
  if (flg_wait == 0) return 0;
  int32_t seconds = q.sleep_s > 0 ? q.sleep_s : 1;
  const int32_t t = now();
  if (q.next_wakeup != 0 && kox_time_cmp(q.next_wakeup, t) > 0) {
    const int32_t until = static_cast<int32_t>(static_cast<uint32_t>(q.next_wakeup) - static_cast<uint32_t>(t));
    if (until < seconds) seconds = until;
  }
  q.next_wakeup = 0;
  return seconds * 1000;
}

// The event of a signalled child slot k.
int child_event(int k, xmt_event *ev) {
  ProcInfo &e = q.p_info[k];
  if (q.fd[k] < 0) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "rptrdq", "invalid event handle", 99L, 0);
    return RPTQ_E_NO_HANDLE;
  }
  if (e.pid == 0) return RPTQ_E_FAIL;
  no_channels(ev);
  ev->pid = e.pid;
  if (e.receiver == 0 || (e.tcp == 0 && e.x25 == 0)) {
    ev->sender_ended = 1;
    ev->exit_code = reap(e.pid);
    release(k);
    return 0;
  }
  if (e.stop_event >= 0) {  // the listener stopped listening
    uint64_t count = 0;
    (void)::read(q.fd[k], &count, sizeof count);  // consumes the signal; nothing else reads it
    (e.tcp != 0 ? ev->iflg_tcprcv_stoppedlisten : ev->iflg_x25rcv_stoppedlisten) = e.channel;
    release(k);
    return 0;
  }
  (e.tcp != 0 ? ev->iflg_tcprcv_terminated : ev->iflg_x25rcv_terminated) = e.channel;
  for (int j = k + 1; j < XMT_SLOTS; ++j) {
    if (q.p_info[j].pid != e.pid) continue;
    if (q.p_info[j].stop_event >= 0)  // ended without signalling: both steps at once
      (e.tcp != 0 ? ev->iflg_tcprcv_stoppedlisten : ev->iflg_x25rcv_stoppedlisten) = e.channel;
    release(j);
    break;
  }
  ev->exit_code = reap(e.pid);
  release(k);
  return 0;
}

void stop_line(char byte) {
  char text[64];
  std::snprintf(text, sizeof text, "D: <XMT> Stop request received: %c", byte);
  (void)rpwwrq(text, 0, 0);  // the log line is informative only
}

void heartbeat() {
  const int32_t t = now();
  if (!q.heartbeat_known) {
    q.heartbeat = t;
    q.heartbeat_known = true;
    return;
  }
  int16_t timeout = 700;
  if (rpdprm("get", "XMTTIMEOUT", &timeout) != 0) return;
  if (static_cast<int64_t>(static_cast<uint32_t>(t)) - static_cast<uint32_t>(q.heartbeat) <= timeout / 2) return;
  RIelem ri{};
  ri.ZYNID = zynid_get();
  if (rpxdt(DT_NOW, ri.DTLASTUSED) == 0 && updRIDtlastused(&ri) != 0)
    LPDIAG(kWord, "x", 1, "read_queue: updRIDtlastused failed");
  q.heartbeat = t;
}

void log_flush(const char *what) {
  (void)rpxlog("UTILS", "FLUSH_CACHE", 2, static_cast<long>(::getpid()), what, 0);
}

}  // namespace

extern "C" {

int rptcqu(void) {
  if (rpdprm("get", "SLEEP", &q.sleep_s) != 0) return RPTQ_E_FAIL;
  if (!q.created)
    for (int k = 0; k < XMT_SLOTS; ++k) q.p_info[k] = ProcInfo{};
  char db[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", db) != 0) return RPTQ_E_FAIL;
  std::string name = std::string("\\\\.\\pipe\\") + db + "\\zynxmt";
  if (name.size() > kPipeNameMax) return RPTQ_E_FAIL;
  for (char &c : name)
    if (c == ':') c = 'q';
  int rc = InitStopRequest(STOPREQ_TRANSMITTER);
  const char *step = "InitStopRequest";
  if (rc == 0) {
    rc = ResetStopRequest(STOPREQ_TRANSMITTER);
    step = "ResetStopRequest";
  }
  if (rc != 0) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "rptcqu", step, static_cast<long>(rc), 0);
    return rc;
  }
  int sys = 0;
  if (q.pipe.create(db, name, &sys) != zyn::fifo::kFifoOk) return RPTQ_E_PIPE_CREATE + sys;
  q.db = db;
  q.pipe_name = name;
  q.fd[0] = q.pipe.fd();
  q.created = true;
  return 0;
}

int rsctl(int handle, int32_t pid, int16_t receiver, int16_t tcp, int16_t x25, int stop_event, int32_t channel) {
  int slot = -1, spare = -1;
  for (int k = 1; k < XMT_SLOTS && spare < 0; ++k) {
    if (q.p_info[k].pid != 0) continue;
    (slot < 0 ? slot : spare) = k;
  }
  if (spare < 0 || pid == 0) {
    close_fd(&handle);
    close_fd(&stop_event);
    return RPTQ_E_FAIL;
  }
  q.fd[slot] = handle;
  q.p_info[slot] = ProcInfo{pid, receiver, tcp, x25, -1, channel};
  if (stop_event >= 0) {
    q.fd[spare] = stop_event;
    q.p_info[spare] = q.p_info[slot];
    q.p_info[spare].stop_event = stop_event;
  }
  return 0;
}

int rptrdq(char *pc_monitor, xmt_event *ev, int16_t flg_wait) {
  pollfd fds[XMT_SLOTS + 1];
  int slot_of[XMT_SLOTS];
  nfds_t n = 0;
  for (int k = 0; k < XMT_SLOTS; ++k) {
    if (q.fd[k] < 0) continue;
    fds[n] = pollfd{q.fd[k], POLLIN, 0};
    slot_of[n++] = k;
  }
  // The lifeline goes last, so that what is there already is taken first.
  const nfds_t owner_at = n;
  if (q.owner >= 0) fds[n++] = pollfd{q.owner, POLLIN, 0};
  const int timeout = wait_ms(flg_wait);
  int r;
  do r = poll_for_stop(fds, n, timeout);
  while (r < 0 && errno == EINTR && g_stop_signals <= g_stop_signals_taken);
  if (const char byte = take_stop_signal(); byte != 0) {
    // SIGINT or SIGTERM: the transmitter stops as on the monitor's byte.
    LPDIAG(kWord, "x", 3, "rptrdq: stop signal, taken as '%c'", byte);
    *pc_monitor = byte;
    no_channels(ev);
    stop_line(byte);
    return 0;
  }
  if (r < 0) return RPTQ_E_WAIT + errno;
  if (r > 0 && q.owner >= 0 && fds[owner_at].revents != 0 && r == 1) {
    // The monitor has ended: the transmitter ends as on its 'e', once.
    q.owner = -1;
    LPDIAG(kWord, "x", 1, "rptrdq: the monitor that started the transmitter has ended");
    *pc_monitor = 'e';
    no_channels(ev);
    stop_line('e');
    return 0;
  }
  if (r == 0) {
    if (flg_wait == 0) return RPTRDQ_RC_EMPTY_QUEUE;
    *pc_monitor = 'f';
    no_channels(ev);
    return 0;
  }
  int k = -1;
  for (nfds_t i = 0; i < owner_at && k < 0; ++i)
    if (fds[i].revents != 0) k = slot_of[i];
  if (k < 0 || k >= XMT_SLOTS) {
    (void)rpxlog("XMIT", "FUNCTION_FAILED", 3, "rptrdq", "hXmtEvents out of range", static_cast<long>(k), 0);
    return RPTQ_E_FAIL;
  }
  if (k > 0) return child_event(k, ev);
  char byte = 0;
  int sys = 0;
  const int rc = q.pipe.read_byte(&byte, 0, &sys);
  if (rc == zyn::fifo::kFifoTimeout) return RPTRDQ_RC_EMPTY_QUEUE;
  if (rc != zyn::fifo::kFifoOk) return RPTQ_E_READ + sys;
  *pc_monitor = byte;
  no_channels(ev);
  if (byte == 'e' || byte == 's') stop_line(byte);
  return 0;
}

int read_queue(xmt_state *state, int16_t flg_wait) {
  char byte = 0;
  xmt_event ev{};
  int rc = rptrdq(&byte, &ev, flg_wait);
  while (rc == 0) {
    bool stop_byte = false;
    if (ev.sender_ended != 0) {
      sender_ended(&ev);
    } else if (ev.iflg_tcprcv_terminated != -1 || ev.iflg_x25rcv_terminated != -1 ||
               ev.iflg_tcprcv_stoppedlisten != -1 || ev.iflg_x25rcv_stoppedlisten != -1) {
      if (ev.iflg_tcprcv_terminated != -1) (void)tcprcv_ended(&ev);
      if (ev.iflg_x25rcv_terminated != -1) (void)x25rcv_ended(&ev);
      if (ev.iflg_tcprcv_stoppedlisten != -1)
        (void)tcprcv_stoppedlisten(&ev);
      else if (ev.iflg_x25rcv_stoppedlisten != -1)
        (void)x25rcv_stoppedlisten(&ev);
    } else {
      if (byte != 0) state->pc_monitor = byte;
      switch (byte) {
        case 'a':
          q.flush_pending = 1;
          flush_all();
          break;
        case 'j': flush_js(); break;
        case 'n': flush_st(); break;
        case 'p': flush_pt(); break;
        case 'e':
          state->stop_normally = 1;
          stop_byte = true;
          break;
        case 's':
          state->stop_immediately = 1;
          stop_byte = true;
          break;
        default: break;  // 'f' and any other byte: a wake-up
      }
    }
    if (!stop_byte && (state->stop_immediately != 0 || state->stop_normally != 0)) return 0;
    byte = 0;
    ev = xmt_event{};
    rc = rptrdq(&byte, &ev, 0);
    heartbeat();
    flush_all();
  }
  return rc == RPTRDQ_RC_EMPTY_QUEUE ? 0 : rc;
}

int rptend(void) {
  q.pipe.close();
  q.fd[0] = -1;
  for (int k = 1; k < XMT_SLOTS; ++k) release(k);
  q.created = false;
  return DeInitStopRequest();
}

int monitor_running(void) { return rpxunq(RPXUNQ_TEST, "MONITOR") == 4 ? 1 : 0; }

void set_next_wakeup(int32_t t) {
  if (q.next_wakeup == 0 || kox_time_cmp(t, q.next_wakeup) < 0) q.next_wakeup = t;
}

void flush_st(void) {
  log_flush("ST");
  (void)getprot(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);  // always 0
  (void)rpodatFreeCache();  // always 0
}

void flush_js(void) {
  log_flush("JS");
  rpmjobs_reset_js_cache();
}

void flush_pt(void) {
  log_flush("PT");
  if (rpdprm_load() != 0) LPDIAG(kWord, "x", 1, "flush_pt: rpdprm_load failed");  // the old values stay
}

void flush_all(void) {
  if (q.flush_pending == 0) return;
  const int32_t t = now();
  if (q.flushed_once && static_cast<int64_t>(static_cast<uint32_t>(t)) - static_cast<uint32_t>(q.last_flush) <
                            kFlushAllInterval)
    return;
  q.flushed_once = true;
  q.flush_pending = 0;
  q.last_flush = t;
  flush_st();
  flush_js();
  flush_pt();
}

void xmt_set_owner(int fd) { q.owner = fd; }

int xmt_catch_stop_signals(void) { return zyn::proc::catch_stop_signals(on_stop_signal); }

int xmt_slots_in_use(void) {
  int n = 0;
  for (int k = 1; k < XMT_SLOTS; ++k) n += q.p_info[k].pid != 0 ? 1 : 0;
  return n;
}

int xmt_process_fd(int32_t pid) {
  for (int k = 1; k < XMT_SLOTS; ++k)
    if (pid != 0 && q.p_info[k].pid == pid && q.p_info[k].stop_event < 0) return q.fd[k];
  return -1;
}

int xmt_registered_pids(int32_t *pids, int max) {
  int n = 0;
  for (int k = 1; k < XMT_SLOTS; ++k) {
    const int32_t pid = q.p_info[k].pid;
    if (pid == 0 || q.p_info[k].stop_event >= 0) continue;
    if (n < max) pids[n] = pid;
    ++n;
  }
  return n;
}

}  // extern "C"
