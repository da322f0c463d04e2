// The log gateway program: command line, start of the server, client slots
// and the accept loop.
//
// The main thread starts the presence event (its existence tells the
// monitor that the gateway runs), the stop event, the two writer threads
// and the listening socket, then accepts clients into 64 slots, one thread
// each, until the stop event is set, the monitor that started the gateway
// has ended (its lifeline, see platform/proc/lifeline.h), SIGINT or SIGTERM
// came, or a writer has ended.  A client over
// the limit is refused (its connection closed at once), not fatal.  The
// stop is orderly in every case: the stop flag ends the client threads
// within about a second, and only when every one has ended are the writers
// told to write what is queued and end, so that no line received is lost.
//
// Invariants:
//   1. A slot is in use from its accept until its thread has been joined.
//   2. The accept loop sees the stop event within 250 ms.
//   3. The writers outlive every client thread.
#include "server/lgw/lgwmain.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxunq.h"
#include "core/base/stopreq.h"
#include "core/db/journal.h"
#include "core/db/progcheck.h"
#include "core/db/sqlutil.h"
#include "core/monsvc/conslog.h"
#include "core/monsvc/monlog.h"
#include "platform/proc/lifeline.h"
#include "platform/proc/stopsig.h"
#include "platform/socket/sockutil.h"
#include "server/lgw/lgwconn.h"
#include "server/lgw/lgwpanel.h"
#include "server/lgw/lgwqueue.h"
#include "server/lgw/lgwutil.h"

namespace {

using namespace zyn::lgw;

constexpr int kExitNoDb = 57;
constexpr int kAcceptWaitMs = 5000;
constexpr int kAcceptSliceMs = 250;
constexpr int kBindPauseMs = 500;

struct ClientSlot {
  bool in_use = false;
  int sock = -1;
  std::thread thread;
  std::atomic<bool> done{false};
};

std::array<ClientSlot, LGW_CLIENT_SLOTS> g_slots;

// SIGTERM (a supervisor's last word before SIGKILL) stops the gateway as
// its stop event does, so that what is queued is still written.
volatile std::sig_atomic_t g_terminate = 0;
extern "C" void on_terminate(int) { g_terminate = 1; }

// SIGINT and SIGTERM stop the gateway as its stop event does: the handler
// only sets the flag, which every wait of the main thread looks at.
void catch_stop_signals() {
  (void)zyn::proc::catch_stop_signals(on_terminate);  // fails only for a signal number that does not exist
}

// The lifeline to the monitor that started the gateway (-1: started by
// hand): the gateway ends with that monitor, as on its stop event.
int g_owner = -1;
bool owner_gone() { return zyn::proc::lifeline_owner_gone(g_owner); }

struct Writers {
  std::thread log, dblog;
  bool started = false;
};

int lgw_socket_error(int base) { return base + sock_last_error(); }

void report_lgw_event(const char *text) {
  if (text == nullptr || text[0] == '\0') return;
  ::openlog("LogWriter", LOG_PID, LOG_DAEMON);
  ::syslog(LOG_ERR, "LogWriter error: %s", text);
  ::closelog();
}

bool is_loopback(const in_addr &a) { return (ntohl(a.s_addr) >> 24) == 127; }

// 0 with *out, or the resolver's failure as a Winsock-style number.
int resolve(const char *host, in_addr *out) {
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  const int eai = ::getaddrinfo(host, nullptr, &hints, &res);
  if (eai != 0 || res == nullptr) return eai == EAI_SYSTEM ? sock_last_error() : 11001;
  *out = reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return 0;
}

// The host part of the listening address from SERVER (under the core lock).
int lgw_server_address(in_addr *out) {
  char value[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "SERVER", value) == 0 && value[0] != '\0') {
    if (::inet_pton(AF_INET, value, out) == 1) return 0;
    const int err = resolve(value, out);
    return err == 0 ? 0 : LGW_RC_HOST + err;
  }
  // Without SERVER the gateway serves this host only.
  char host[256] = "";
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0' && resolve(host, out) == 0 && is_loopback(*out))
    return 0;
  const int err = resolve("localhost", out);
  if (err != 0) return LGW_RC_LOCALHOST + err;
  LPDIAG("zynlgw", "l", 9, "SetAddress: %s is not a loopback address, listening on localhost", host);
  return 0;
}

// The listening address from PORT and SERVER.
int SetAddress(sockaddr_in *addr) {
  std::lock_guard<std::recursive_mutex> lk(core_lock());
  std::memset(addr, 0, sizeof *addr);
  addr->sin_family = AF_INET;
  char value[LPENV_VALUE_SIZE] = "";
  long port = LGW_DEFAULT_PORT;
  if (lpenv(LPENV_GETENV, "PORT", value) == 0) port = std::strtol(value, nullptr, 10);
  if (port <= 0 || port > 65535) return LGW_RC_PORT;
  addr->sin_port = htons(static_cast<uint16_t>(port));
  return lgw_server_address(&addr->sin_addr);
}

void close_fd(int &fd) {
  if (fd >= 0) (void)::close(fd);  // nothing to recover from a failed close
  fd = -1;
}

// Every slot free, before the first client.  0.
int init_client_slots() {
  for (ClientSlot &s : g_slots) {
    if (s.thread.joinable()) s.thread.join();  // left by an earlier run in this process
    s.in_use = false;
    s.sock = -1;
    s.done.store(false);
  }
  return 0;
}

// Joins the threads of slots whose client has ended; with all, waits for
// every slot.
void reap(bool all) {
  for (ClientSlot &s : g_slots) {
    if (!s.in_use || (!all && !s.done.load())) continue;
    if (s.thread.joinable()) s.thread.join();
    s.in_use = false;
    s.sock = -1;
  }
}

int CheckThreads() {
  reap(false);
  int rc = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(core_lock());
    rc = CheckStopRequest(STOPREQ_LOGGATEWAY, 0);
  }
  if (rc == STOPREQ_RC_STOP || g_terminate != 0 || owner_gone()) {
    LGW_TRACE("l", 2, "%s: LGW shall stop", "CheckThreads");
    request_stop();
    return LGW_RC_STOP;
  }
  if (rc != 0) return rc;
  if (CheckLogThread(false) != 0) {
    LGW_TRACE("l", 1, "%s: LogThread terminated", "CheckThreads");
    return LGW_RC_STOP;
  }
  if (CheckDBLogThread(false) != 0) {
    LGW_TRACE("l", 1, "%s: DBLogThread terminated", "CheckThreads");
    return LGW_RC_STOP;
  }
  return 0;
}

bool stop_event_set() {
  std::lock_guard<std::recursive_mutex> lk(core_lock());
  return CheckStopRequest(STOPREQ_LOGGATEWAY, 0) == STOPREQ_RC_STOP;
}

int start_writers(Writers *w) {
  Queues &q = queues();
  // The writers run from here on; their flags say so before a client adds.
  q.log.set_writer_alive(true);
  q.dblog.set_writer_alive(true);
  try {
    w->log = std::thread([] {
      (void)LogMessageThread();  // its end stops the gateway
    });
  } catch (const std::system_error &e) {
    q.log.set_writer_alive(false);
    q.dblog.set_writer_alive(false);
    return LGW_RC_LOG_THREAD + e.code().value();
  }
  try {
    w->dblog = std::thread([] {
      (void)DBLogMessageThread();  // as above
    });
  } catch (const std::system_error &e) {
    q.dblog.set_writer_alive(false);
    q.writers_stop.store(true);
    w->log.join();
    return LGW_RC_DBLOG_THREAD + e.code().value();
  }
  w->started = true;
  return 0;
}

// Waits until every client thread has ended and its slot is free.  0.
int WaitForSocketThreads() {
  reap(true);
  LGW_TRACE("l", 9, "%s: rc=%d", "WaitForSocketThreads", 0);
  return 0;
}

// Every client first, then the writers, which write what is queued.  The
// result of WaitForSocketThreads.
int StopProcedure(Writers *w) {
  request_stop();
  const int rc = WaitForSocketThreads();
  if (w->started) {
    queues().writers_stop.store(true);
    (void)SetLogEvent();  // always 0
    (void)SetDBLogEvent();
    w->log.join();
    w->dblog.join();
    w->started = false;
  }
  LGW_TRACE("l", 9, "%s: rc=%d", "StopProcedure", rc);
  return rc;
}

int bind_listener(int sock, const sockaddr_in &addr) {
  for (int attempt = 0;; ++attempt) {
    if (::bind(sock, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) return 0;
    const int err = sock_last_error();
    if (err != WSAEADDRINUSE) return LGW_RC_BIND + err;
    if (attempt == LGW_BIND_RETRIES) return LGW_RC_BIND_RETRIES;
    int rc = 0;
    {
      std::lock_guard<std::recursive_mutex> lk(core_lock());
      rc = CheckStopRequest(STOPREQ_LOGGATEWAY, kBindPauseMs);
    }
    if (rc != 0) return rc;
    if (owner_gone() || g_terminate != 0) return LGW_RC_STOP;
  }
}

int open_listener(int *out) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    const int rc = lgw_socket_error(LGW_RC_SOCKET);
    std::printf("socket fails with %d\n", rc);
    return rc;
  }
  sockaddr_in addr{};
  int rc = SetAddress(&addr);
  if (rc == 0) {
    const struct linger lg {1, 1};
    const int on = 1;
    if (::setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
      rc = lgw_socket_error(LGW_RC_SOCKOPT);
      LGW_TRACE("l", 1, "%s, setsocopt SO_LINGER failed: errno %d", "rpwlgw", rc - LGW_RC_SOCKOPT);
    } else if (::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      rc = lgw_socket_error(LGW_RC_SOCKOPT);
      LGW_TRACE("l", 1, "%s, setsocopt REUSEADDR failed: errno %d", "rpwlgw", rc - LGW_RC_SOCKOPT);
    }
  }
  if (rc == 0 && (rc = bind_listener(sock, addr)) != 0) LGW_TRACE("l", 1, "%s, CheckStopRequest: rc=%d", "rpwlgw", rc);
  if (rc == 0) {
    const int flags = ::fcntl(sock, F_GETFL);
    if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
      rc = lgw_socket_error(LGW_RC_NONBLOCK);
      LGW_TRACE("l", 1, "%s, ioctlsocket: rc=%d", "rpwlgw", rc);
    } else if (::listen(sock, LGW_BACKLOG) != 0) {
      rc = lgw_socket_error(LGW_RC_LISTEN);
      LGW_TRACE("l", 1, "%s, listen: rc=%d", "rpwlgw", rc);
    }
  }
  if (rc != 0) {
    (void)::shutdown(sock, SHUT_RDWR);  // not connected: nothing to shut
    close_fd(sock);
    return rc;
  }
  LGW_TRACE("l", 2, "rpwlgw: listening on %s:%d", ::inet_ntoa(addr.sin_addr), ntohs(addr.sin_port));
  *out = sock;
  return 0;
}

void client_main(int index) {
  ClientSlot &s = g_slots[static_cast<size_t>(index)];
  (void)SocketThread(s.sock, index);  // its end code is traced there
  close_fd(s.sock);
  s.done.store(true);
}

// The first free slot gets the socket: 0 with *index, or 6000000.
int AddSocketToMhReferenceArray(int sock, int *index) {
  for (int i = 0; i < LGW_CLIENT_SLOTS; ++i) {
    ClientSlot &s = g_slots[static_cast<size_t>(i)];
    if (s.in_use) continue;
    s.in_use = true;
    s.sock = sock;
    s.done.store(false);
    *index = i;
    return 0;
  }
  return LGW_RC_NO_SLOT;
}

// The slot keeps its client's thread: 0, or 9800000 when the slot is not in
// use (the thread is then waited for here).
int AddHandleToMhEvent(int index, std::thread thread) {
  ClientSlot &s = g_slots[static_cast<size_t>(index)];
  if (!s.in_use) {
    if (thread.joinable()) thread.join();
    return 9800000;
  }
  s.thread = std::move(thread);
  return 0;
}

// Takes a slot for a new client and starts its thread; a full table or a
// thread that cannot start refuses the client.  0 or 8200000 + error.
int add_client(int sock) {
  int index = -1;
  if (AddSocketToMhReferenceArray(sock, &index) != 0) {
    reap(false);  // clients that ended since the round began free their slots
    if (AddSocketToMhReferenceArray(sock, &index) != 0) {
      LGW_TRACE("l", 1, "%s: rc=%d, no free arrayposition found ( array size %d )", "rpwlgw", LGW_RC_NO_SLOT,
                LGW_CLIENT_SLOTS);
      close_fd(sock);  // refused: the client opens a new connection later
      return 0;
    }
  }
  ClientSlot &s = g_slots[static_cast<size_t>(index)];
  std::thread thread;
  try {
    thread = std::thread(client_main, index);
  } catch (const std::system_error &e) {
    s.in_use = false;
    close_fd(s.sock);
    return LGW_RC_CLIENT_THREAD + e.code().value();
  }
  (void)AddHandleToMhEvent(index, std::move(thread));  // the slot was taken above: 0
  return 0;
}

// One round of the accept loop: waits up to 5 seconds for a client.
int accept_round(int listener) {
  for (int waited = 0; waited < kAcceptWaitMs; waited += kAcceptSliceMs) {
    struct pollfd p {listener, POLLIN, 0};
    const int pr = ::poll(&p, 1, kAcceptSliceMs);
    if (pr < 0) {
      if (errno == EINTR) continue;
      const int rc = lgw_socket_error(LGW_RC_SELECT);
      LGW_TRACE("l", 1, "%s, mainloop select failed: rc %d", "rpwlgw", rc);
      return rc;
    }
    if (pr > 0) break;
    if (stop_requested() || g_terminate != 0 || stop_event_set() || owner_gone()) return 0;
  }
  const int sock = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (sock < 0) {
    const int err = sock_last_error();
    if (err == WSAEWOULDBLOCK || err == WSAEINTR || err == WSAECONNABORTED) return 0;
    return LGW_RC_ACCEPT + err;
  }
  return add_client(sock);
}

int print_invalid(const char *what) {
  std::printf("print: E: <%s> %s\n", "INVALID_PARM", what);
  return 0;
}

}  // namespace

extern "C" {

int monitor_running(void) {
  std::lock_guard<std::recursive_mutex> lk(core_lock());
  return rpxunq(RPXUNQ_TEST, "MONITOR") == 4 ? 1 : 0;
}

int rpwlgw(int no_monitor_check) {
  catch_stop_signals();
  int rc = InitLogRequest(kLogRequestCreate);
  if (rc != 0) {
    LGW_TRACE("l", 1, "%s, InitLogRequest: rc=%d", "rpwlgw", rc);
    std::printf("InitLogRequest fails with %d\n", rc);
    return rc;
  }
  {
    std::lock_guard<std::recursive_mutex> lk(core_lock());
    rc = InitStopRequest(STOPREQ_LOGGATEWAY);
  }
  if (rc != 0) {
    LGW_TRACE("l", 1, "%s, InitStopRequest: rc=%d", "rpwlgw", rc);
    std::printf("InitStopRequest fails with %d\n", rc);
    presence_close();
    return rc;
  }
  if ((rc = InitLGWUtils()) != 0) std::printf("InitLGWUtils fails with %d\n", rc);
  if (rc == 0 && (rc = InitializeAPList()) != 0) std::printf("InitializeAPList fails with %d\n", rc);
  Writers writers;
  int listener = -1;
  if (rc == 0 && (rc = open_listener(&listener)) == 0 && (rc = start_writers(&writers)) != 0) close_fd(listener);
  if (rc == 0) rc = init_client_slots();
  while (rc == 0) {
    rc = CheckThreads();
    if (rc != 0) {
      request_stop();
      if (rc != LGW_RC_STOP) LGW_TRACE("l", 1, "%s, CheckThreads: rc=%d", "rpwlgw", rc);
      break;
    }
    if (no_monitor_check == 0 && monitor_running() == 0) {
      LGW_TRACE("l", 18, "%s, monitor is not active", "rpwlgw");
      int irc = 0;
      {
        std::lock_guard<std::recursive_mutex> lk(core_lock());
        irc = InitStopRequest(STOPREQ_LOGGATEWAY);
      }
      if (irc != 0) {
        LGW_TRACE("l", 1, "%s, InitStopRequest: rc=%d", "rpwlgw", irc);
        rc = irc;
        break;
      }
    }
    rc = accept_round(listener);
  }
  LGW_TRACE("l", rc == 0 || rc == LGW_RC_STOP ? 9 : 1, "%s, mainloop terminated: rc=%d", "rpwlgw", rc);
  // After an error too: the writers still write what is queued.
  const int stop_rc = StopProcedure(&writers);
  if (rc == LGW_RC_STOP) rc = stop_rc;
  close_fd(listener);
  {
    std::lock_guard<std::recursive_mutex> lk(core_lock());
    (void)DeInitStopRequest();  // always 0
  }
  presence_close();
  LGW_TRACE("l", 2, "%s: rc=%d", "rpwlgw", rc);
  return rc;
}

int lgwmain(int argc, char **argv) {
  catch_stop_signals();
  g_owner = zyn::proc::lifeline_take();
  SendDBLogOff();
  int no_monitor_check = 0;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (a[0] != '-' && a[0] != '/') {
      (void)print_invalid(a);
      continue;
    }
    const char opt = a[1];
    if (opt == 'E' || opt == 'e') {
      const int rc = rpdprm("set", "ZYNENV", const_cast<char *>(a + 2));
      if (rc != 0) std::printf("print: E: <%s> %s - %s: rc= %d\n", "FUNCTION_FAILED", "lgwmain", "rpdprm", rc);
    } else if (opt == 'T' || opt == 't') {
      no_monitor_check = 1;
    } else {
      (void)print_invalid(a + 1);
    }
  }
  if (zyn_installation_check("zynlgw") != 0) return kExitNoDb;
  if (sqlOpenDB() != 0) {
    std::printf("unable to connect to DBS\n");
    return kExitNoDb;
  }
  const int crc = rpmoss("start_cns", "ZYNCNS");
  if (crc != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "print: I: LogWriter start console failed with rc = %d\n", crc);
    std::printf("ERROR: %d\n%s", crc, text);
    report_lgw_event(text);
    LGW_TRACE("l", 1, "main: rpmoss errno %d: %s", errno, std::strerror(errno));
    return crc;
  }
  const int rc = rpwlgw(no_monitor_check);
  std::printf("rpwlgw returns %d\n", rc);
  (void)rpmoss("stop_cns", "*");  // 4 when the console went already: nothing to do
  if (rc != 0) {
    char text[128];
    std::snprintf(text, sizeof text, "print: I: LogWriter terminates with rc = %d\n", rc);
    std::printf("%s", text);
    report_lgw_event(text);
    LGW_TRACE("l", 1, "main: rpmoss errno %d: %s", errno, std::strerror(errno));
  }
  std::fflush(stdout);
  return rc;
}

}  // extern "C"
