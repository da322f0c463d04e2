// The transmitter's TCP/IP listener and the login of its calls.
//
// Design: the listener keeps its listening socket and accepts continually;
// each call it takes is served by a child process (fork) that goes on as
// the receiver of that call, with a control socket (a sequenced-packet
// socket pair) to the listener.  The listener therefore knows, without a
// row or a lock, which calls are still logging in and which are sessions:
// a call is logging in from its accept until its child asks for admission
// ('L', answered 'Y' or 'N' against MAX_IN), so calls that never log in
// count neither against MAX_IN nor against the transmitter's children, and
// their number is bounded by MAXLOGINS (a call beyond it is closed at once,
// without a process).  A child's failed login ('F') is counted by the
// listener per caller's address in a window of a minute; beyond
// LOGINFAILMAX the answer ('D', log flag, seconds) makes the child wait
// 1, 2, 4 ... seconds up to LOGINDELAYMAX before its ESID, and the refusals
// of such a burst are logged as one line when the address has been quiet
// for the window (or the listener ends).  The login deadline is counted
// from the accept by the socket utilities' receives and sends.
//
// Messages on the control socket (one packet each, bytes as given):
//   child -> listener  'L'             the SSID passed: may the call go on?
//                      'F'             a failed login (ESID 03 or 04 follows)
//   listener -> child  'Y' / 'N'       admitted / refused (MAX_IN sessions run)
//                      'D' f s         f '1' log the refusal itself, '0' the
//                                      burst line counts it; s the seconds
//                                      (0 to 255) the answer waits
//
// Invariants:
//  1. A child holds no descriptor of the listening socket or of another
//     child's control socket.
//  2. The listener holds no database and no log-gateway connection while it
//     forks: every child opens its own.
//  3. Every child is reaped by the listener; at its end the listener waits
//     for its children (bounded) and then terminates those still there.
#include "comm/line/rpltlsn.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comm/line/rplchk.h"
#include "comm/line/rplt_int.h"
#include "comm/line/rpltsock.h"
#include "core/base/eventlog.h"
#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/msgcat.h"
#include "core/base/prmget.h"
#include "core/base/stopreq.h"
#include "core/db/sqlutil.h"
#include "core/tables/identity.h"

namespace {

constexpr const char *kWord = "rpltlsn";
constexpr int kBacklog = 64;
constexpr int kAnswerWaitMs = 5000;   // a child's wait for the listener's answer
constexpr int kEndWaitMs = 8000;      // the listener's wait for its children at its end
constexpr int kTermAfterMs = 10000;   // beyond the login time: SIGTERM to a child still logging in
constexpr int kKillAfterMs = 20000;   // and SIGKILL
constexpr size_t kMaxAddresses = 1024;  // addresses whose failures are kept

enum class Stage { kLogin, kSession, kRefused };

struct Child {
  pid_t pid = 0;
  int ctl = -1;
  int64_t accepted_ms = 0;
  std::string peer;
  Stage stage = Stage::kLogin;
  int signals_sent = 0;
};

// Failed logins of one address.
struct Failures {
  std::deque<int64_t> recent;  // times within the window
  int32_t total = 0;           // since the first of the burst
  int32_t delayed = 0;         // answers that waited
  int64_t last_ms = 0;
};

// The login of the call this process serves.
struct Login {
  int ctl = -1;            // control socket to the listener, -1 without one
  int32_t timeout_s = 0;   // the login time limit
  std::string peer;        // the caller's address
  bool overdue_logged = false;
};
Login g_login;

// The login parameters.  LOGINTIMEOUT: seconds a TCP connection may take
// from its accept to a completed SSID exchange (default 30).  MAXLOGINS:
// connections at once that are still logging in (default 8); beyond it a
// new connection is closed at once without a process.  LOGINFAILMAX:
// failed logins from one address within 60 s before answers are delayed
// (default 5).  LOGINDELAYMAX: the bound in seconds of that delay, which
// doubles from 1 s (default 10).
int32_t param_or(const char *name, int32_t dflt, int32_t lowest) {
  int32_t v = 0;
  if (zyn::base::param_int32(name, &v) != 0) return dflt;
  return std::max(v, lowest);
}

void close_fd(int &fd) {
  if (fd >= 0) (void)::close(fd);
  fd = -1;
}

bool write_all(int fd, const char *bytes, size_t n) {
  ssize_t w;
  do w = ::send(fd, bytes, n, MSG_NOSIGNAL);
  while (w < 0 && errno == EINTR);
  return w == static_cast<ssize_t>(n);
}

// The child's question to the listener and its answer (at most size bytes,
// within kAnswerWaitMs): the number of bytes, 0 without an answer.
size_t ask(char question, char *answer, size_t size) {
  if (g_login.ctl < 0 || !write_all(g_login.ctl, &question, 1)) return 0;
  for (int64_t end = rplt_monotonic_ms() + kAnswerWaitMs;;) {
    const int64_t left = end - rplt_monotonic_ms();
    if (left <= 0) return 0;
    pollfd p{g_login.ctl, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    const ssize_t r = ::recv(g_login.ctl, answer, size, 0);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 ? static_cast<size_t>(r) : 0;
  }
}

// Waits seconds, cut to the login deadline; a stop or an interrupt ends the
// wait.
void wait_answer(int seconds) {
  int64_t end = rplt_monotonic_ms() + static_cast<int64_t>(seconds) * 1000;
  if (rplt_deadline() != 0) end = std::min(end, rplt_deadline());
  for (int64_t left; (left = end - rplt_monotonic_ms()) > 0;) {
    if (zyn::rplt::aborted()) return;
    const int rc = CheckStopRequest(STOPREQ_TRANSMITTER, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (rc != 0) return;
  }
}

class Listener {
 public:
  Listener(int lsock, const RpltLoginLimits &limits, bool log_with_db)
      : lsock_(lsock), limits_(limits), log_with_db_(log_with_db) {}

  // The loop; see rplt_serve_calls.
  int run(int *sock) {
    for (;;) {
      const int64_t now = rplt_monotonic_ms();
      reap();
      expire_failures(now, false);
      overdue_children(now);
      if (const int rc = stop_requested(); rc != 0) {
        finish();
        return rc;
      }
      std::vector<pollfd> fds{{lsock_, POLLIN, 0}};
      for (const Child &c : children_) fds.push_back({c.ctl, POLLIN, 0});
      const int n = ::poll(fds.data(), fds.size(), 1000);
      if (n < 0 && errno != EINTR) {
        LPDIAG(kWord, "T", 1, "listener: poll failed, errno %d", errno);
        finish();
        return RPLT_RC_ACCEPT;
      }
      if (n <= 0) continue;
      for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents != 0) control(fds[i].fd);
      if ((fds[0].revents & POLLIN) != 0 && accept_calls(sock)) return 0;  // in a child
    }
  }

 private:
  int logging_in() const {
    return static_cast<int>(std::count_if(children_.begin(), children_.end(),
                                          [](const Child &c) { return c.stage != Stage::kSession; }));
  }
  int sessions() const {
    return static_cast<int>(std::count_if(children_.begin(), children_.end(),
                                          [](const Child &c) { return c.stage == Stage::kSession; }));
  }

  // A log line of the listener: the database and the gateway are opened
  // around it (the listener holds neither between its lines).
  void log_line(const std::function<void()> &line) {
    const bool db = log_with_db_ && sqlOpenDB() == 0;
    if (log_with_db_) (void)rpwopq(0, nullptr, 0, 'L');  // without a gateway the line goes to the trace and LT
    line();
    if (log_with_db_) (void)rpwcl_close();  // the next line opens it anew
    if (db) (void)sqlCloseDB();             // nothing is pending after a log line
  }

  int stop_requested() {
    if (zyn::rplt::aborted()) return RPLT_RC_STOP;
    if (rplListenOwnerGone() != 0) {
      LPDIAG(kWord, "T", 1, "listener: the transmitter that started it has ended");
      return RPLT_RC_STOP;
    }
    const int rc = CheckStopRequest(STOPREQ_TRANSMITTER, 0);
    if (rc == STOPREQ_RC_STOP_NOW || rc == STOPREQ_RC_STOP) return RPLT_RC_STOP;
    if (rc != 0) {
      LPDIAG(kWord, "T", 1, "listener: CheckStopRequest returns %d", rc);
      return RPLT_RC_OTHER;
    }
    return 0;
  }

  void reap() {
    std::erase_if(children_, [](Child &c) {
      int status = 0;
      pid_t r;
      do r = ::waitpid(c.pid, &status, WNOHANG);
      while (r < 0 && errno == EINTR);
      if (r == 0) return false;
      LPDIAG(kWord, "T", 5, "listener: call of %s served by %d ended (status 0x%x)", c.peer.c_str(),
             static_cast<int>(c.pid), status);
      close_fd(c.ctl);
      return true;
    });
  }

  // A child still logging in long after its time limit is terminated (it
  // ends its own call at the limit; this only catches one that hangs).
  void overdue_children(int64_t now) {
    const int64_t limit = static_cast<int64_t>(limits_.login_timeout + limits_.delay_max) * 1000;
    for (Child &c : children_) {
      if (c.stage == Stage::kSession) continue;
      const int64_t over = now - c.accepted_ms - limit;
      if (c.signals_sent == 0 && over > kTermAfterMs) {
        (void)::kill(c.pid, SIGTERM);
        c.signals_sent = 1;
      } else if (c.signals_sent == 1 && over > kKillAfterMs) {
        (void)::kill(c.pid, SIGKILL);
        c.signals_sent = 2;
      }
    }
  }

  // Bursts of addresses quiet for the window end with their line; all
  // bursts end at the listener's end.
  void expire_failures(int64_t now, bool all) {
    const int64_t window = RPLT_LOGINFAIL_WINDOW_S * 1000LL;
    for (auto it = failures_.begin(); it != failures_.end();) {
      if (!all && now - it->second.last_ms < window) {
        ++it;
        continue;
      }
      if (it->second.delayed > 0) burst_line(it->first, it->second);
      it = failures_.erase(it);
    }
  }

  void burst_line(const std::string &peer, const Failures &f) {
    log_line([&] {
      (void)rpxlog("LINE", "TCPIP_LOGIN_BURST", 3, peer.c_str(), static_cast<long>(f.total),
                   static_cast<long>(f.delayed), 0);  // event
    });
  }

  // The answer to a failed login of c: 'D', '1' when it is logged on its
  // own ('0' in a burst), the seconds its ESID waits.
  void failed_login(const Child &c) {
    const int64_t now = rplt_monotonic_ms();
    if (failures_.size() >= kMaxAddresses && failures_.find(c.peer) == failures_.end()) {
      auto oldest = std::min_element(failures_.begin(), failures_.end(),
                                     [](const auto &a, const auto &b) { return a.second.last_ms < b.second.last_ms; });
      if (oldest->second.delayed > 0) burst_line(oldest->first, oldest->second);
      failures_.erase(oldest);
    }
    Failures &f = failures_[c.peer];
    while (!f.recent.empty() && now - f.recent.front() >= RPLT_LOGINFAIL_WINDOW_S * 1000LL) f.recent.pop_front();
    f.recent.push_back(now);
    f.last_ms = now;
    ++f.total;
    int delay = 0;
    const int32_t beyond = static_cast<int32_t>(f.recent.size()) - limits_.fail_max;
    if (limits_.fail_max > 0 && beyond > 0) {
      delay = beyond > 20 ? limits_.delay_max : std::min<int32_t>(1 << (beyond - 1), limits_.delay_max);
      delay = std::min(delay, 255);
      ++f.delayed;
    }
    LPDIAG(kWord, "T", 3, "listener: failed login %d from %s, answer after %d s", static_cast<int>(f.total),
           c.peer.c_str(), delay);
    const char answer[3] = {'D', delay > 0 ? '0' : '1', static_cast<char>(delay)};
    (void)write_all(c.ctl, answer, sizeof answer);  // a child that went away needs no answer
  }

  // A message of a child: 'L' asks for admission, 'F' reports a failed
  // login; the end of the socket is the child's end.
  void control(int fd) {
    auto c = std::find_if(children_.begin(), children_.end(), [fd](const Child &x) { return x.ctl == fd; });
    if (c == children_.end()) return;
    char byte = 0;
    ssize_t r;
    do r = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    while (r < 0 && errno == EINTR);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (r <= 0) {
      close_fd(c->ctl);  // no longer polled; the child counts as it did until it is reaped
      return;
    }
    if (byte == 'L') {
      const bool room = limits_.max_in < 1 || sessions() < limits_.max_in;
      c->stage = room ? Stage::kSession : Stage::kRefused;
      const char answer = room ? 'Y' : 'N';
      (void)write_all(fd, &answer, 1);  // a child that went away needs no answer
      if (!room)
        LPDIAG(kWord, "T", 2, "listener: %d sessions run, the call of %s is refused", sessions(), c->peer.c_str());
    } else if (byte == 'F') {
      failed_login(*c);
    }
  }

  // Accepts the calls that wait: true in a child with *sock its call.
  bool accept_calls(int *sock) {
    for (;;) {
      sockaddr_storage from{};
      socklen_t len = sizeof from;
      const int fd = ::accept4(lsock_, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED)
          LPDIAG(kWord, "T", 1, "listener: accept failed, errno %d", errno);
        return false;
      }
      const std::string peer = zyn::rplt::address_text(reinterpret_cast<sockaddr *>(&from), len);
      if (logging_in() >= limits_.max_logins) {
        (void)::close(fd);
        LPDIAG(kWord, "T", 2, "listener: %d calls log in, the call from %s is closed", logging_in(), peer.c_str());
        if (!full_) {
          full_ = true;
          log_line([&] {
            (void)rpxlog("LINE", "TCPIP_LOGINS_FULL", 2, peer.c_str(), static_cast<long>(limits_.max_logins),
                         0);  // event
          });
        }
        continue;
      }
      full_ = false;
      if (serve(fd, peer, sock)) return true;
    }
  }

  // Starts the child of a call: true in the child.
  bool serve(int fd, const std::string &peer, int *sock) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      LPDIAG(kWord, "T", 1, "listener: no control socket (errno %d), the call from %s is closed", errno, peer.c_str());
      (void)::close(fd);
      return false;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
      LPDIAG(kWord, "T", 1, "listener: fork failed (errno %d), the call from %s is closed", errno, peer.c_str());
      (void)::close(pair[0]);
      (void)::close(pair[1]);
      (void)::close(fd);
      return false;
    }
    if (pid == 0) {
      for (Child &c : children_) close_fd(c.ctl);
      children_.clear();
      (void)::close(lsock_);
      (void)::close(pair[0]);
      g_login = Login{};
      g_login.ctl = pair[1];
      rplt_login_begin(&limits_, peer.c_str());
      // The child is a process of its own: its own running-instance row
      // (made at the line's connect) and context.
      zynid_reset();
      (void)rpxkontext_set_id(static_cast<int32_t>(::getpid()));
      rplt_send_at_once(fd);
      *sock = fd;
      return true;
    }
    (void)::close(pair[1]);
    (void)::close(fd);
    Child c;
    c.pid = pid;
    c.ctl = pair[0];
    c.accepted_ms = rplt_monotonic_ms();
    c.peer = peer;
    children_.push_back(c);
    LPDIAG(kWord, "T", 5, "listener: call from %s served by %d", peer.c_str(), static_cast<int>(pid));
    return false;
  }

  // The end: no more calls; the children (which see the same stop) are
  // waited for, bounded, then terminated; open bursts are logged.
  void finish() {
    for (const int64_t end = rplt_monotonic_ms() + kEndWaitMs; !children_.empty() && rplt_monotonic_ms() < end;) {
      reap();
      if (!children_.empty()) ::usleep(50 * 1000);
    }
    for (const int sig : {SIGTERM, SIGKILL}) {
      for (const Child &c : children_) (void)::kill(c.pid, sig);
      for (const int64_t end = rplt_monotonic_ms() + 2000; !children_.empty() && rplt_monotonic_ms() < end;) {
        reap();
        if (!children_.empty()) ::usleep(50 * 1000);
      }
    }
    expire_failures(0, true);
  }

  int lsock_;
  RpltLoginLimits limits_;
  bool log_with_db_;
  bool full_ = false;  // the last call was closed for MAXLOGINS
  std::vector<Child> children_;
  std::map<std::string, Failures> failures_;
};

}  // namespace

extern "C" {

void rplt_login_limits(RpltLoginLimits *out, int32_t max_in) {
  out->login_timeout = param_or("LOGINTIMEOUT", RPLT_LOGINTIMEOUT_DEFAULT, 1);
  out->max_logins = param_or("MAXLOGINS", RPLT_MAXLOGINS_DEFAULT, 1);
  out->fail_max = param_or("LOGINFAILMAX", RPLT_LOGINFAILMAX_DEFAULT, 0);
  out->delay_max = param_or("LOGINDELAYMAX", RPLT_LOGINDELAYMAX_DEFAULT, 0);
  out->max_in = max_in;
}

int rplt_serve_calls(int lsock, const RpltLoginLimits *limits, int log_with_db, int *sock) {
  if (::listen(lsock, kBacklog) != 0) {
    LPDIAG(kWord, "T", 3, "rplt_serve_calls: listen failed, errno %d", errno);
    return RPLT_RC_LISTEN;
  }
  const int flags = ::fcntl(lsock, F_GETFL, 0);
  if (flags < 0 || ::fcntl(lsock, F_SETFL, flags | O_NONBLOCK) != 0) {
    LPDIAG(kWord, "T", 3, "rplt_serve_calls: non-blocking mode failed, errno %d", errno);
    return RPLT_RC_LISTEN;
  }
  Listener l(lsock, *limits, log_with_db != 0);
  return l.run(sock);
}

void rplt_login_begin(const RpltLoginLimits *limits, const char *peer) {
  g_login.timeout_s = limits->login_timeout;
  g_login.peer = peer != nullptr ? peer : "";
  g_login.overdue_logged = false;
  rplt_set_deadline(rplt_monotonic_ms() + static_cast<int64_t>(limits->login_timeout) * 1000);
}

int rplLoginAdmit(const char *sid) {
  rplt_set_deadline(0);
  if (g_login.ctl < 0) return 0;
  char answer = 0;
  if (ask('L', &answer, 1) != 1) {
    // A listener that went away (or does not answer) counts nothing: the
    // call it handed over is served.
    LPDIAG(kWord, "T", 1, "rplLoginAdmit: no answer of the listener, the call of %s goes on",
           sid != nullptr ? sid : "");
    return 0;
  }
  if (answer == 'Y') return 0;
  (void)rpxlog("LINE", "TCPIP_SESSIONS_FULL", 1, sid != nullptr ? sid : "", 0);  // event; ESID follows
  return 1;
}

int rplLoginFailed(void) {
  if (g_login.ctl < 0) return 1;
  char answer[3] = {};
  if (ask('F', answer, sizeof answer) != sizeof answer || answer[0] != 'D') return 1;
  const int seconds = static_cast<unsigned char>(answer[2]);
  if (seconds > 0) wait_answer(seconds);
  return answer[1] == '1' ? 1 : 0;
}

int rplt_login_overdue(void) {
  const int64_t deadline = rplt_deadline();
  if (deadline == 0 || rplt_monotonic_ms() < deadline) return 0;
  if (!g_login.overdue_logged) {
    g_login.overdue_logged = true;
    (void)rpxlog("LINE", "TCPIP_LOGIN_TIMEOUT", 2, g_login.peer.c_str(), static_cast<long>(g_login.timeout_s),
                 0);  // event
  }
  return 1;
}

}  // extern "C"

namespace zyn::rpltlsn {
void reset_for_test() {
  close_fd(g_login.ctl);
  g_login = Login{};
  rplt_set_deadline(0);
}
}  // namespace zyn::rpltlsn
