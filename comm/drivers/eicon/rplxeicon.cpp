// The Eicon X.25 driver: calls, listens, data and clears through the card
// library's asynchronous calls, each completed through an eventfd.
#include "comm/drivers/eicon/rplxeicon.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "comm/drivers/x25board/rplxx25trc.h"
#include "comm/line/rplchk.h"
#include "comm/line/rplstopl.h"
#include "core/base/stopreq.h"
#include "platform/x25board/ex25.h"
#include "platform/x25board/x25text.h"

namespace {

// Turns the card library's asynchronous X.25 requests into blocking operations that return the
// driver's result codes. Each operation empties the event and the stored result (reset_done),
// starts one request with a completion routine, waits in wait_done and fetches the outcome with
// taken. The completion routine runs in the library's thread and hands its result over through
// g.done, under a mutex, and the eventfd g.event. An attach fills g with the connection number and
// time-out that the later sends and receives use. X25_detach ends that use but keeps the library
// loaded, so a later attach only initialises it again.
constexpr int kStop = 97;
constexpr int kFail = 99;
constexpr int kBuffer = 4096;

// The library's entry points. decltype takes each signature from the kit's header without linking
// to the library. The order matches kNames and the slot table in X25_init; all three must change
// together.
struct Lib {
  decltype(&x25alloc) alloc;
  decltype(&x25cause) cause;
  decltype(&x25causemsg) causemsg;
  decltype(&x25diag) diag;
  decltype(&x25diagmsg) diagmsg;
  decltype(&x25done) done;
  decltype(&x25error) error;
  decltype(&x25errormsg) errormsg;
  decltype(&x25exit) exit;
  decltype(&x25free) free;
  decltype(&x25init) init;
  decltype(&x25recv) recv;
  decltype(&x25send) send;
  decltype(&x25pvccall) pvccall;
  decltype(&x25xcall) xcall;
  decltype(&x25xlisten) xlisten;
};
const char *const kNames[] = {"x25alloc", "x25cause", "x25causemsg", "x25diag",   "x25diagmsg", "x25done",
                              "x25error", "x25errormsg", "x25exit",   "x25free",   "x25init",    "x25recv",
                              "x25send",  "x25pvccall", "x25xcall",  "x25xlisten"};

// What a completion routine stores; written in the library's thread.
struct Done {
  // Guards the values below: store writes them in the library's thread, taken and reset_done use
  // them in the driver's.
  std::mutex m;
  int rc = 0, length = 0, info = 0, cause = 0, diag = 0;
};

struct State {
  // Stays set after X25_detach, so that a later X25_init skips loading and symbol lookup.
  void *module = nullptr;
  Lib lib{};
  bool initialised = false;
  // -1 without a connection; X25_detach reads after an ESID only when it is 0 or more.
  int cid = -1;
  // Both buffers come from the library's x25alloc and go back through its x25free. Requests use
  // them instead of the caller's memory, which a request still pending after a stop or time-out
  // therefore never touches.
  char *send_buf = nullptr;
  char *recv_buf = nullptr;
  int event = -1;
  int stop = 0;
  int port = 0;
  int info = 0;
  // Where the library writes a receive's info word: process-wide, as a
  // receive that a stop or time-out left pending writes it later; the
  // driver reads the completion's copy.
  int recv_info = 0;
  // Set by each attach and reused by the sends and receives that follow it.
  int timeout_ms = 60000;
  // False only after an outgoing call timed out; X25_detach then leaves out x25exit.
  bool exit_needed = true;
  // The code EiconLogError reports; callers set it before they log.
  int last_rc = 0;
  x25_block facilities{};
  x25_block user_data{};
  // The partner's address for an outgoing call. A listen passes it empty and reads the caller's
  // address from it afterwards.
  char called[41] = "";
  char calling[41] = "";
  Done done;
};
State g;
std::string g_library;

// Common part of both completion routines. The result is complete before the event is written, so
// a wait that ends with kDone finds all of it.
void store(x25_done_record *r, bool with_cause) {
  {
    std::lock_guard<std::mutex> lock(g.done.m);
    g.done.rc = r->return_code;
    g.done.length = r->length;
    g.done.info = r->info;
    if (with_cause && r->length >= 2 && r->diagnostic != nullptr) {
      // After a session reset with four or more bytes the pair is taken from the third byte on: 00
      // 00 05 21 gives cause 05 and diagnostic 21. In the other cases the first two bytes are the
      // pair.
      const int at = r->return_code == EX25_RC_SESSION_RESET && r->length >= 4 ? 2 : 0;
      g.done.cause = r->diagnostic[at];
      g.done.diag = r->diagnostic[at + 1];
    }
  }
  // An eventfd takes exactly eight bytes, which are added to its counter.
  const uint64_t one = 1;
  (void)!::write(g.event, &one, sizeof one);
}

// For listens and sends; cause and diagnostic keep the zeros of reset_done.
void EiconCompletion(x25_done_record *r) { store(r, false); }
// For outgoing calls and receives, whose callers report cause and diagnostic.
void EiconCallCompletion(x25_done_record *r) { store(r, true); }

void EiconLogText(const char *text) {
  if (x25trc_level() > 1) rplLineLog(text);
  x25trc_message("X25_ERROR", text);
}

// Needs g.last_rc set first. The console line shows the code in hexadecimal, the trace message in
// decimal: 10 appears as "a" and as "10".
void EiconLogError(const char *text) {
  const char *code_text = ex25_error_text(g.last_rc);
  if (x25trc_level() > 1) {
    rplLineLog(text);
    std::printf(" - Error %x: %s\n", g.last_rc, code_text);
  }
  char message[200];
  std::snprintf(message, sizeof message, "EICON rc = %d: %s", g.last_rc, code_text);
  x25trc_message("X25_ERROR", message);
}

// fmt must hold exactly one %s, which who fills.
void log_with(const char *fmt, const char *who) {
  char text[200];
  std::snprintf(text, sizeof text, fmt, who);
  EiconLogText(text);
}

// Converts a hexadecimal text into a library block. The data ends before the first zero byte and
// after 128 bytes at the latest: "0102000304" gives length 2 with 01 02. A count of 0 or below
// leaves the block empty.
void EiconSetBlock(x25_block *block, const char *hex) {
  std::memset(block, 0, sizeof *block);
  unsigned char bytes[255];
  const int n = X25HexToBytes(hex, bytes, sizeof bytes);
  int take = 0;
  while (take < n && take < 128 && bytes[take] != 0) ++take;
  block->length = take;
  std::memcpy(block->data, bytes, static_cast<size_t>(take));
}

void *load_library(int *err) {
  *err = 0;
  // A path set by eicon_set_library is the only one tried; there is no fallback to the program's
  // directory.
  if (!g_library.empty()) {
    void *h = ::dlopen(g_library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) *err = ENOENT;
    return h;
  }
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  // Cuts the program name and keeps the slash: /opt/x/bin/prog becomes /opt/x/bin/, and the first
  // path tried is /opt/x/bin/../lib/libex25.so.
  dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/') + 1);
  for (const std::string &path : {dir + "../lib/libex25.so", dir + "libex25.so"})
    if (void *h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); h != nullptr) return h;
  *err = ENOENT;
  return nullptr;
}

// Called at the start of both attaches and of each send and receive; once initialised it returns
// at once. The result is 0, 99, or the library's own error code when x25init or x25alloc fails.
int X25_init(const char *prefix) {
  if (g.initialised) return 0;
  if (x25trc_init(prefix) != 0) return kFail;
  if (g.module == nullptr) {
    int err = 0;
    void *h = load_library(&err);
    if (h == nullptr) {
      char text[200];
      std::snprintf(text, sizeof text, "X25_init: cannot load EX25.DLL, rc=%d", err);
      EiconLogText(text);
      return kFail;
    }
    X25Trace("X25_init: Querying DLL entry points\n");
    void *entries[16];
    // All entry points must be found before any is stored. If one is missing the library is closed
    // and g.module stays null, so the next call starts again with loading.
    for (int i = 0; i < 16; ++i) {
      entries[i] = ::dlsym(h, kNames[i]);
      if (entries[i] == nullptr) {
        char text[200];
        std::snprintf(text, sizeof text, "error in GetProcessAddress %s", kNames[i]);
        EiconLogText(text);
        ::dlclose(h);
        return kFail;
      }
    }
    Lib &l = g.lib;
    void **slot[] = {reinterpret_cast<void **>(&l.alloc),   reinterpret_cast<void **>(&l.cause),
                     reinterpret_cast<void **>(&l.causemsg), reinterpret_cast<void **>(&l.diag),
                     reinterpret_cast<void **>(&l.diagmsg),  reinterpret_cast<void **>(&l.done),
                     reinterpret_cast<void **>(&l.error),    reinterpret_cast<void **>(&l.errormsg),
                     reinterpret_cast<void **>(&l.exit),     reinterpret_cast<void **>(&l.free),
                     reinterpret_cast<void **>(&l.init),     reinterpret_cast<void **>(&l.recv),
                     reinterpret_cast<void **>(&l.send),     reinterpret_cast<void **>(&l.pvccall),
                     reinterpret_cast<void **>(&l.xcall),    reinterpret_cast<void **>(&l.xlisten)};
    // Pairs by index: the address found for kNames[i] goes into the i-th member of Lib.
    for (int i = 0; i < 16; ++i) *slot[i] = entries[i];
    g.module = h;
  }
  if (x25trc_open_stop(&g.stop, "X25_init") != 0) return kFail;
  // Created once and kept across detaches. Non-blocking, because reset_done reads until nothing is
  // left and must not hang on an empty counter.
  if (g.event < 0) g.event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g.event < 0) {
    char text[200];
    std::snprintf(text, sizeof text, "%s: CreateEvent, rc=%d", "X25_init", errno);
    EiconLogText(text);
    return kFail;
  }
  if (g.lib.init(0, 0) < 0) {
    g.last_rc = g.lib.error();
    EiconLogError("x25init()");
    return g.last_rc;
  }
  g.send_buf = g.lib.alloc(kBuffer);
  g.recv_buf = g.lib.alloc(kBuffer);
  if (g.send_buf == nullptr || g.recv_buf == nullptr) {
    g.last_rc = g.lib.error();
    EiconLogError("x25alloc()");
    return g.last_rc;
  }
  g.initialised = true;
  // A time-out in an earlier session must not keep this one from calling x25exit.
  g.exit_needed = true;
  X25Trace("X25_init() done successfully.\n");
  return 0;
}

// How a wait ended: kStop is the stop event, kEnd the end request that only a listen polls,
// kFailed an error of poll itself.
enum class Waited { kDone, kStop, kEnd, kTimeout, kFailed };

// Waits for the completion event or the stop event in steps of 10 ms until
// timeout_ms; a listen also polls the end request and writes its ready
// message after the first empty step.
Waited wait_done(const char *who, const char *stop_text, int timeout_ms, bool listen, const char *own = "") {
  const int64_t deadline = x25trc_now_ms() + timeout_ms;
  bool ready = false;
  for (;;) {
    pollfd p{g.event, POLLIN, 0};
    const int n = ::poll(&p, 1, 10);
    if (n > 0) {
      uint64_t count = 0;
      // The read sets the counter back to zero. As it comes before the stop checks, a completion
      // that is already there wins over a stop request.
      if (::read(g.event, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return Waited::kDone;
    }
    // A signal that interrupts poll counts as an empty step.
    if (n < 0 && errno != EINTR) {
      char text[200];
      std::snprintf(text, sizeof text, "%s: WaitForMultipleObjectsEx, rc=%d", who, errno);
      EiconLogText(text);
      return Waited::kFailed;
    }
    if (rplStopEventIsSet(g.stop) == 1) {
      X25Trace("%s", stop_text);
      return Waited::kStop;
    }
    if (listen) {
      if (!ready) {
        char text[60];
        std::snprintf(text, sizeof text, " No. %s", own);
        x25trc_message("X25_READY", text);
        X25Trace("X25_rcv_attach: Wait for call...\n");
        ready = true;
      }
      const int rc = CheckStopRequest(STOPREQ_TRANSMITTER, 0);
      if (rc != 0) {
        X25Trace("%s: CheckStopRequest, rc = %d\n", who, rc);
        return Waited::kEnd;
      }
    }
    // Tested last, so even a time-out of 0 looks once for a completion and a stop.
    if (x25trc_now_ms() >= deadline) return Waited::kTimeout;
  }
}

const char kSndStop[] = "X25_snd_attach(): Stop Event detected.\n";
const char kRcvStop[] = "X25_rcv_attach(): Stop Event detected.\n";

int local_info(const X25LineParms *local) { return local->DBIT != 0 ? EX25_INFO_DBIT : 0; }

// Copies the whole result under one lock. rc replaces the request's return code, which only told
// whether the request was accepted.
void taken(int *rc, int *length, int *info, int *cause, int *diag) {
  std::lock_guard<std::mutex> lock(g.done.m);
  *rc = g.done.rc;
  *length = g.done.length;
  *info = g.done.info;
  *cause = g.done.cause;
  *diag = g.done.diag;
}

// An empty text also passes.
bool digits_only(const char *s) {
  for (; *s != '\0'; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Before a request: no stored result, no count left of an earlier one.
void reset_done() {
  uint64_t count = 0;
  // One read takes the whole count, so the loop ends at the next, failing read. A request
  // abandoned by a time-out may have completed since; its count would end the next wait at once,
  // without a result of the new request.
  while (::read(g.event, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
  }
  std::lock_guard<std::mutex> lock(g.done.m);
  g.done.rc = g.done.length = g.done.info = g.done.cause = g.done.diag = 0;
}

// One read of the ESID phase; data that arrives is not passed on. X25_detach repeats it until it
// returns a clear or a stop.
int X25_rcv_after_ESID(void) {
  const char *who = "X25_rcv_after_ESID";
  reset_done();
  int rc = g.lib.recv(g.cid, g.recv_buf, kBuffer, &g.recv_info, EiconCallCompletion);
  // A request refused because the connection is already gone is the expected end here, so it is
  // not logged.
  if (rc == EX25_RC_CLEARED || rc == EX25_RC_NET_CLEARED || rc == -1) return EICON_RC_CLEARED;
  if (rc != 0) {
    g.last_rc = rc;
    EiconLogError("X25_rcv_after_ESID(): x25recv()");
    return kFail;
  }
  X25Trace("X25_rcv_after_ESID(): Wait for data...\n");
  const Waited w = wait_done(who, kRcvStop, 1000, false);
  if (w == Waited::kTimeout) return EICON_RC_NO_DATA;
  if (w == Waited::kStop) return kStop;
  if (w != Waited::kDone) return kFail;
  int length = 0, info = 0, cause = 0, diag = 0;
  taken(&rc, &length, &info, &cause, &diag);
  X25Trace("%s: info = %02xh\n", who, info);
  if (rc == 0) X25Trace("X25_rcv_after_ESID() done successfully.\n");
  return eicon_receive_result(rc, info);
}

}  // namespace

extern "C" {

// Depends on its arguments alone. X25_detach stops reading on 2000101 but reads again on 99, and
// X25_rcv_data passes cause and diagnostic on only for 2000101.
int eicon_receive_result(int rc, int info) {
  switch (rc) {
    case 0: return 0;
    case EX25_RC_CLEARED: return info == 0x83 ? kFail : EICON_RC_CLEARED;
    case EX25_RC_SESSION_RESET: return info == 0x82 ? kFail : EICON_RC_CLEARED;
    case EX25_RC_NET_CLEARED: return EICON_RC_CLEARED;
    case EX25_RC_NET_RESET: return info == 0 ? kFail : EICON_RC_CLEARED;
    default: return kFail;
  }
}

void eicon_set_library(const char *path) { g_library = path == nullptr ? "" : path; }

int X25_snd_attach(const X25LineParms *local, const X25LineParms *partner, int *cause, int *diagnostic) {
  const char *who = "X25_snd_attach";
  *cause = 0;
  *diagnostic = 0;
  if (X25_init("S_") != 0) return kFail;
  g.timeout_ms = x25trc_timeout_ms(partner->timeout);
  g.port = partner->board_port;
  g.info = local_info(local);
  EiconSetBlock(&g.facilities, partner->FACILITIES);
  EiconSetBlock(&g.user_data, partner->USERDATA);
  std::snprintf(g.called, sizeof g.called, "%s", partner->XADDRESS);
  std::snprintf(g.calling, sizeof g.calling, "%s", digits_only(partner->LOCAL_XADDRESS) ? partner->LOCAL_XADDRESS : "");
  reset_done();
  // A return of 0 means the request was accepted; whether the call succeeded comes with the
  // completion.
  int rc = local->VC[0] == 'P'
               ? g.lib.pvccall(partner->board_port, 0, &g.cid, g.port, g.info, EiconCallCompletion)
               : g.lib.xcall(&g.cid, 0, g.port, g.info, &g.facilities, &g.user_data, g.called, g.calling,
                             EiconCallCompletion);
  if (rc != 0) {
    g.last_rc = rc;
    EiconLogError("X25_snd_attach: x25xcall()");
    return kFail;
  }
  X25Trace("X25_snd_attach: Wait for call...\n");
  const Waited w = wait_done(who, kSndStop, g.timeout_ms, false);
  if (w == Waited::kStop) return kStop;
  if (w == Waited::kTimeout) {
    log_with("%s: TIMEOUT occured", who);
    // No completion has arrived for the call; X25_detach will free the buffers but not call
    // x25exit.
    g.exit_needed = false;
    return kFail;
  }
  if (w != Waited::kDone) return kFail;
  int length = 0, info = 0;
  // Writes straight into the caller's cause and diagnostic. They are kept only for an unsuccessful
  // call, which is returned without an error log, and zeroed again on the other results.
  taken(&rc, &length, &info, cause, diagnostic);
  if (rc == 0) {
    *cause = *diagnostic = 0;
    X25Trace("X25_snd_attach() done successfully\n");
    return 0;
  }
  if (rc == EX25_RC_UNSUCCESSFUL) return EICON_RC_CLEARED;
  *cause = *diagnostic = 0;
  g.last_rc = rc;
  EiconLogError("X25_snd_attach: x25xcall");
  return kFail;
}

int X25_rcv_attach(const X25LineParms *local, X25LineParms *partner, long stop_listening) {
  const char *who = "X25_rcv_attach";
  if (X25_init("R_") != 0) return kFail;
  g.timeout_ms = x25trc_timeout_ms(local->timeout);
  g.port = local->board_port;
  g.info = local_info(local);
  std::memset(&g.facilities, 0, sizeof g.facilities);
  EiconSetBlock(&g.user_data, local->USERDATA);
  g.called[0] = '\0';
  // The own address goes into the calling place, since the called place receives the caller's.
  std::snprintf(g.calling, sizeof g.calling, "%s", local->XADDRESS);
  reset_done();
  const bool pvc = local->VC[0] == 'P';
  int rc = pvc ? g.lib.pvccall(local->board_port, 0, &g.cid, g.port, g.info, EiconCompletion)
               : g.lib.xlisten(&g.cid, 0, g.port, g.info, &g.facilities, &g.user_data, g.called, g.calling,
                               EiconCompletion);
  if (rc != 0) {
    g.last_rc = rc;
    EiconLogError("X25_rcv_attach(): x25xlisten()");
    // A receiver that cannot listen pauses for a stop request before it ends.
    const int64_t deadline = x25trc_now_ms() + 60000;
    while (x25trc_now_ms() < deadline && rplStopEventIsSet(g.stop) != 1) x25trc_pause_ms(10);
    return kFail;
  }
  // A listen waits without time limit: calls come when they come.
  const Waited w = wait_done(who, kRcvStop, pvc ? g.timeout_ms : 0x7FFFFFFF, !pvc, local->XADDRESS);
  // Done before the outcome is examined, so the event is also set after a stop, a time-out or a
  // failed wait.
  if (w != Waited::kEnd && stop_listening != 0) {
    const int err = rplSetStopListenEvent(stop_listening);
    if (err != 0) {
      X25Trace("Error set hStpLstEvt, rc = %d\n", err + 17400000);
      // Returned in place of the wait's outcome: error 5 becomes 17400005.
      return err + 17400000;
    }
  }
  if (w == Waited::kStop || w == Waited::kEnd) return kStop;
  if (w == Waited::kTimeout) {
    log_with("%s: TIMEOUT occured", who);
    return kFail;
  }
  if (w != Waited::kDone) return kFail;
  int length = 0, info = 0, cause = 0, diag = 0;
  taken(&rc, &length, &info, &cause, &diag);
  if (rc != 0) {
    g.last_rc = rc;
    EiconLogError("X25_rcv_attach: x25xlisten");
    return kFail;
  }
  if (partner != nullptr) std::snprintf(partner->XADDRESS, sizeof partner->XADDRESS, "%s", g.called);
  X25Trace("X25_rcv_attach() done successfully\n");
  return 0;
}

int X25_snd_data(const char *buffer, int length) {
  const char *who = "X25_snd_data";
  // Checked before the library is initialised; it also bounds the copy into send_buf. Length 0 is
  // allowed, and buffer is then not read.
  if (length < 0 || length > kBuffer) {
    char text[200];
    std::snprintf(text, sizeof text, "%s: Invalid buffer size %d", who, length);
    EiconLogText(text);
    return kFail;
  }
  if (X25_init("S_") != 0) return kFail;
  // The library reads from its own buffer, so the caller may reuse buffer as soon as this function
  // returns.
  if (length > 0) std::memcpy(g.send_buf, buffer, static_cast<size_t>(length));
  reset_done();
  int rc = g.lib.send(g.cid, g.send_buf, length, g.info, EiconCompletion);
  if (rc != 0) {
    g.last_rc = rc;
    EiconLogError("X25_snd_data(): x25xsend()");
    return kFail;
  }
  // The send waits with the station's time-out, never without end.
  const Waited w = wait_done(who, kRcvStop, g.timeout_ms, false);
  if (w == Waited::kStop) return kStop;
  if (w == Waited::kTimeout) {
    log_with("%s: TIMEOUT occured", who);
    return kFail;
  }
  if (w != Waited::kDone) return kFail;
  int len = 0, info = 0, cause = 0, diag = 0;
  taken(&rc, &len, &info, &cause, &diag);
  if (rc != 0) {
    g.last_rc = rc;
    EiconLogError("X25_snd_data: x25send");
    return kFail;
  }
  X25Trace("X25_snd_data() done successfully.\n");
  return 0;
}

// The out places are zeroed first; length is set only with data, cause and diagnostic only with a
// clear or reset.
int X25_rcv_data(char *buffer, int32_t *length, int *cause, int *diagnostic) {
  const char *who = "X25_rcv_data";
  *cause = 0;
  *diagnostic = 0;
  *length = 0;
  // The library's error function can be called only once the module is loaded; before that the
  // pointer is null.
  if (X25_init("R_") != 0) return g.module != nullptr ? g.lib.error() : kFail;
  reset_done();
  int rc = g.lib.recv(g.cid, g.recv_buf, kBuffer, &g.recv_info, EiconCallCompletion);
  if (rc != 0) {
    g.last_rc = rc;
    EiconLogError("X25_rcv_data(): x25recv()");
    return kFail;
  }
  X25Trace("X25_rcv_data(): Wait for data...\n");
  const Waited w = wait_done(who, kRcvStop, g.timeout_ms, false);
  if (w == Waited::kStop) return kStop;
  if (w == Waited::kTimeout) {
    log_with("%s: TIMEOUT occured", who);
    return kFail;
  }
  if (w != Waited::kDone) return kFail;
  int len = 0, info = 0, c = 0, d = 0;
  taken(&rc, &len, &info, &c, &d);
  X25Trace("%s: info = %02xh\n", who, info);
  const int outcome = eicon_receive_result(rc, info);
  if (outcome == 0) {
    // The length comes from the library and must lie in 0 to 4,096 before it serves as a copy
    // size.
    if (len < 0 || len > kBuffer) {
      g.last_rc = EX25_RC_BAD_LENGTH;
      EiconLogError("X25_rcv_data: x25recv");
      return kFail;
    }
    std::memcpy(buffer, g.recv_buf, static_cast<size_t>(len));
    *length = len;
    X25Trace("X25_rcv_data() done successfully.\n");
    return 0;
  }
  if (outcome == EICON_RC_CLEARED) {
    *cause = c;
    *diagnostic = d;
    return outcome;
  }
  g.last_rc = rc;
  EiconLogError("X25_rcv_data: x25recv");
  return kFail;
}

// Does nothing when the library is not initialised, so a second call is harmless. It returns 0 in
// every case, whatever the reads gave.
int X25_detach(int esid_sent) {
  if (!g.initialised) return 0;
  X25Trace("EFlg_ESID_send=%d\n", esid_sent);
  if (esid_sent != 0 && g.cid >= 0) {
    // Each round waits up to one second for the read and then pauses one second, so a partner that
    // never clears holds the detach for about 20 seconds.
    for (int i = 0; i < 10; ++i) {
      X25Trace("- - - %d. EFlg_ESID_send = TRUE\n", i);
      const int rc = X25_rcv_after_ESID();
      if (rc == EICON_RC_CLEARED || rc == kStop) break;
      x25trc_pause_ms(1000);
    }
  }
  // x25free cancels the requests that write into the buffer first.
  (void)g.lib.free(g.send_buf);
  (void)g.lib.free(g.recv_buf);
  g.send_buf = g.recv_buf = nullptr;
  if (g.exit_needed) (void)g.lib.exit();
  // The next attach initialises the library and allocates the buffers anew; the module and the
  // eventfd stay.
  g.initialised = false;
  g.cid = -1;
  return 0;
}

}  // extern "C"
