// Transmitter control.
//
// The monitor talks to the transmitter in single bytes: 'f' wake up, 'e'
// end, 's' stop at once, 'a' 'p' 'n' 'j' reload caches.  They go into the
// transmitter's pipe, a FIFO in the installation's runtime directory named
// after the last component of "\\.\pipe\<DB>\zynxmt" (platform/pipe/fifo).
// Whether the transmitter runs is seen from its unique-process name
// "ZYNXMT".  A process starts out "stopped": until its first start attempt
// it sends nothing, so a wake-up before the monitor has started the
// transmitter never starts one by accident; a successful end or stop sets
// the flag again.
//
// The pipe is opened by the first send and kept.  A write that fails (the
// transmitter was restarted and made its FIFO afresh, or it went away)
// closes the pipe, opens it again and tries once more; a byte that still
// cannot be delivered is reported, not repeated.  Starting a transmitter
// closes the pipe first, so the next send opens the new one.
//
// The transmitter is tied to the process that starts it (the monitor) by a
// lifeline (platform/proc/lifeline.h): it ends when that process ends, also
// when it is killed.
//
// The start waits for the transmitter's word that it is ready: the
// transmitter inherits the write end of a pipe (its number in the
// environment variable ZYNXMT_READY_FD) and writes one byte into it once its
// own pipe is there to be written to; a transmitter that ends first closes
// the pipe unwritten.  Either ends the wait at once; the unique name alone
// is taken before the transmitter's pipe exists, so a byte written on its
// sight could be lost.
//
// Uses: the environment service (DB, DSN_PGM), the parameter service
// (ZYNENV, TESTMODE), the unique-process names, the log-gateway client, the
// monitor log, the trace, platform/pipe (FIFO) and platform/proc (start).
#include "core/monsvc/xmtctl.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxunq.h"
#include "core/monsvc/monlog.h"
#include "platform/pipe/fifo.h"
#include "platform/proc/lifeline.h"
#include "platform/proc/proc.h"

namespace {

constexpr const char *kWord = "rpmxmt";
constexpr int kWriteWaitMs = 10000;  // a full pipe must drain within this
constexpr const char *kReadyVar = "ZYNXMT_READY_FD";
constexpr char kReadyByte = 'r';
constexpr int kStartWaits = 10;  // the start waits up to ten seconds

struct Xmt {
  int16_t stopped = 1;
  std::string qname;       // built once
  std::string event_name;  // rebuilt after every start attempt
  zyn::fifo::FifoWriter pipe;
  int second_ms = 1000;
  int ready_fd = -1;  // read end of the ready pipe of the last spawn
};

Xmt g;

void close_fd(int *fd) {
  if (*fd >= 0) (void)::close(*fd);
  *fd = -1;
}

// Waits until the transmitter just spawned says it is ready or ends, at
// most kStartWaits seconds.  True when it said so.
bool wait_ready() {
  bool ready = false;
  const long limit_ms = static_cast<long>(kStartWaits) * g.second_ms;
  struct timespec t0 {};
  (void)clock_gettime(CLOCK_MONOTONIC, &t0);
  for (;;) {
    struct timespec now {};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    const long spent = (now.tv_sec - t0.tv_sec) * 1000L + (now.tv_nsec - t0.tv_nsec) / 1000000L;
    if (spent >= limit_ms) break;
    struct pollfd p {g.ready_fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(limit_ms - spent));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char b = 0;
    const ssize_t got = ::read(g.ready_fd, &b, 1);
    if (got < 0 && errno == EINTR) continue;
    ready = got == 1 && b == kReadyByte;
    break;  // the byte, or the end of a transmitter that never got ready
  }
  close_fd(&g.ready_fd);
  return ready;
}

// The environment of a spawned transmitter: this process's, with the
// number of the ready pipe's write end.
std::vector<std::string> spawn_environment(int ready_write) {
  std::vector<std::string> env;
  const std::string prefix = std::string(kReadyVar) + "=";
  for (char **e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
  env.push_back(prefix + std::to_string(ready_write));
  return env;
}

void sleep_seconds(int n) { ::usleep(static_cast<useconds_t>(n) * static_cast<useconds_t>(g.second_ms) * 1000u); }

std::string db_dir() {
  char db[LPENV_VALUE_SIZE] = "";
  return lpenv(LPENV_GETENV, "DB", db) == 0 ? std::string(db) : std::string();
}

// Opens the pipe and writes one byte: 0 or the failing step's code.
int open_and_write(char byte, int *sys) {
  if (!g.pipe.is_open()) {
    const int orc = g.pipe.open(db_dir(), g.qname, sys);
    if (orc != zyn::fifo::kFifoOk) {
      LPDIAG(kWord, "x", 1, "%s, the transmitter's pipe cannot be opened, rc = %d.", "xmt_send", *sys);
      return XMT_FAIL;
    }
  }
  const int wrc = g.pipe.write_byte(byte, kWriteWaitMs, sys);
  if (wrc != zyn::fifo::kFifoOk) {
    LPDIAG(kWord, "x", 1, "xmt_send, c_send=%c, write failed, rc = %d, errno = %d.", byte, wrc, *sys);
    g.pipe.close();
    return XMT_FAIL;
  }
  return 0;
}

// Waits for a running transmitter: checks, then at most five waits of
// seconds each with a check after each.  True when one runs.
bool wait_running(int seconds) {
  for (int i = 0;; ++i) {
    if (xmt_running() != 0) return true;
    if (i == 5) return false;
    sleep_seconds(seconds);
  }
}

int send_or_start(char byte) {
  if (g.stopped != 0) return XMT_STOPPED_RC;
  if (xmt_running() != 0) return xmt_send(byte);
  return xmt_start();
}

}  // namespace

extern "C" {

int make_qname(char *name) {
  if (name == nullptr) return XMT_FAIL;
  const std::string db = db_dir();
  if (db.empty()) {
    LPDIAG(kWord, "x", 1, "make_qname: DB not available");
    return XMT_FAIL;
  }
  std::string q = "\\\\.\\pipe\\" + db + "\\zynxmt";
  for (char &c : q)
    if (c == ':') c = 'q';
  if (q.size() > XMT_NAME_MAX) return XMT_FAIL;
  std::memcpy(name, q.c_str(), q.size() + 1);
  return 0;
}

int xmt_event_name(const char *qname, char *event_name) {
  if (qname == nullptr || event_name == nullptr) return XMT_FAIL;
  const size_t n = std::strlen(qname);
  if (n >= XMT_NAME_SIZE) return XMT_FAIL;
  for (size_t i = 0; i <= n; ++i) event_name[i] = qname[i] == '\\' ? '/' : qname[i];
  return 0;
}

int xmt_running(void) { return rpxunq(RPXUNQ_TEST, "ZYNXMT") == 4 ? 1 : 0; }

int xmt_send(char byte) {
  if (g.qname.empty()) {
    char q[XMT_NAME_SIZE];
    const int rc = make_qname(q);
    if (rc != 0) {
      LPDIAG(kWord, "x", 1, "make_qname failed with %d", rc);
      return XMT_FAIL;
    }
    g.qname = q;
  }
  if (g.event_name.empty()) {
    // The event of the Windows pipe named the write's completion; here the
    // FIFO's own readiness wait takes its place, and the name is kept for
    // the traces.
    char e[XMT_NAME_SIZE];
    if (xmt_event_name(g.qname.c_str(), e) != 0) return XMT_FAIL;
    g.event_name = e;
  }
  int sys = 0;
  int rc = open_and_write(byte, &sys);
  if (rc != 0) rc = open_and_write(byte, &sys);  // once more on a fresh descriptor
  if (rc != 0) return XMT_FAIL;
  LPDIAG(kWord, "x", 2, "xmt_send, c_send=%c, rc = %d.", byte, 0);
  return 0;
}

int xmt_spawn(void) {
  char env[RPDPRM_ZYNENV_MAX + 1] = "";
  if (rpdprm("get", "ZYNENV", env) != 0) {
    (void)rpmlog("PARM_UNAVAILABLE", 2, "xmt_spawn", "ZYNENV", 0);
    return XMT_FAIL;
  }
  char program[LPENV_VALUE_SIZE] = "";
  const int prc = lpenv(LPENV_GETENV, "DSN_PGM", program, "zynxmt");
  if (prc != 0) {
    (void)rpmlog("FUNCTION_FAILED", 3, "xmt_spawn", "lpenv(GETENV, \"DSN_PGM\", dsn_zynxmt, \"zynxmt\")", prc, 0);
    return XMT_FAIL;
  }
  int16_t testmode = 0;
  if (rpdprm("get", "TESTMODE", &testmode) != 0) {
    (void)rpmlog("PARM_UNAVAILABLE", 2, "xmt_spawn", "TESTMODE", 0);
    return XMT_FAIL;
  }
  g.pipe.close();
  std::vector<std::string> args{std::string("/e") + env};
  if (testmode != 0) args.emplace_back("/t");
  pid_t pid = -1;
  close_fd(&g.ready_fd);
  int ready[2] = {-1, -1};
  int err = 0;
  if (::pipe2(ready, O_CLOEXEC) == 0) {
    const std::vector<std::string> environment = spawn_environment(ready[1]);
    err = zyn::proc::spawn_owned(program, args, &environment, ready[1], &pid);
    (void)::close(ready[1]);
    g.ready_fd = err == 0 ? ready[0] : -1;
    if (err != 0) (void)::close(ready[0]);
  } else {
    // Without the pipe the start waits as long as it may for the unique name.
    err = zyn::proc::spawn_owned(program, args, nullptr, -1, &pid);
  }
  LPDIAG(kWord, "x", 2, "xmt_spawn: %s /e%s%s: rc %d, pid %d", program, env, testmode != 0 ? " /t" : "", err,
         static_cast<int>(pid));
  if (err != 0) return err;
  g.stopped = 0;
  return 0;
}

int xmt_start(void) {
  if (xmt_running() != 0) {
    (void)rpmlog("XMT_ACTIVE", 0, 0);
    g.stopped = 0;
    return XMT_ACTIVE_RC;
  }
  g.event_name.clear();
  const int rc = xmt_spawn();
  if (rc != 0) {
    g.stopped = 0;
    LPDIAG(kWord, "x", 1, "xmt_start: xmt_spawn failed with %d", rc);
    return XMT_FAIL;
  }
  (void)rpmlog("XMT_START", 0, 0);
  if (g.ready_fd >= 0) {
    const bool ready = wait_ready();
    LPDIAG(kWord, "x", 2, "xmt_start: the transmitter %s", ready ? "is ready" : "did not say it is ready");
  } else {
    for (int i = 0; i < kStartWaits && xmt_running() == 0; ++i) sleep_seconds(1);
  }
  g.stopped = 0;
  return 0;
}

int xmt_ready_channel(void) {
  // The transmitter's own children have nothing to say: the variable goes.
  return zyn::proc::take_inherited_pipe_end(kReadyVar, O_WRONLY);
}

int xmt_tell_ready(int fd) {
  if (fd < 0) return 0;
  // A starter that gave up waiting has closed its end: the write then fails
  // with EPIPE, and the signal it raises is taken here, not left to end the
  // transmitter.
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  (void)pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  ssize_t w;
  do w = ::write(fd, &kReadyByte, 1);
  while (w < 0 && errno == EINTR);
  if (w < 0 && errno == EPIPE && !sigismember(&old, SIGPIPE)) {
    const struct timespec none {0, 0};
    (void)sigtimedwait(&pipe_signal, nullptr, &none);
  }
  (void)pthread_sigmask(SIG_SETMASK, &old, nullptr);
  (void)::close(fd);
  return w == 1 ? 0 : XMT_FAIL;
}

int xmt_end(void) {
  if (g.stopped != 0) return XMT_STOPPED_RC;
  if (!wait_running(1)) return XMT_NONE_RC;
  const int rc = xmt_send('e');
  if (rc == 0) g.stopped = 1;
  return rc;
}

int xmt_stop(void) {
  if (g.stopped != 0) {
    (void)rpmlog("XMT_STOPPED", 0, 0);
    return XMT_STOPPED_RC;
  }
  if (!wait_running(10)) return XMT_NONE_RC;
  const int rc = xmt_send('s');
  if (rc == 0) g.stopped = 1;
  return rc;
}

int xmt_wake(void) { return send_or_start('f'); }
int xmt_flush_all(void) { return send_or_start('a'); }
int xmt_flush_params(void) { return send_or_start('p'); }
int xmt_flush_stations(void) { return send_or_start('n'); }
int xmt_flush_js(void) { return send_or_start('j'); }

int rpmxmt(int code) {
  switch (code) {
    case XMT_WAKE: return xmt_wake();
    case XMT_END: return xmt_end();
    case XMT_START: return xmt_start();
    case XMT_STOP: return xmt_stop();
    case XMT_RUNNING: return xmt_running();
    case XMT_FLUSH_ALL: return xmt_flush_all();
    case XMT_FLUSH_PARAMS: return xmt_flush_params();
    case XMT_FLUSH_STATIONS: return xmt_flush_stations();
    case XMT_FLUSH_JS: return xmt_flush_js();
    case XMT_RECONNECT:
      (void)rpwcl_close();  // reopened below in any case
      sleep_seconds(1);
      (void)rpwopq(0, nullptr, 0, 'X');  // a failed open is retried by the next send
      return 0;
    default: return XMT_BAD_CODE;
  }
}

void xmt_set_second_ms(int ms) { g.second_ms = ms >= 1 ? ms : 1000; }

}  // extern "C"
