// The ISDN driver's connection context and its access to CAPI 2.0.
//
// The kit (libcapi2032.so) is loaded with dlopen from the installation's
// library directory (beside the program's bin/, or a path a test names) and
// its five calls resolved one by one.  Registration starts the message
// thread (rplxcapithr.cpp) at normal priority with a stack of 1,024,000
// bytes; the release of the application makes CAPI_WAIT_FOR_SIGNAL return
// 0x1101, which ends it.
// Invariants:
//  1. Every put happens under the driver lock, together with the increment
//     of the request number or data handle it uses.
//  2. The semaphores exist from registration until the thread has ended;
//     CapiWakeAll and the releases of the thread do nothing without them.
//  3. The disconnect's pauses go through CapiPause, which a test replaces,
//     so its 500 ms waits are counted rather than slept.
#include "comm/drivers/isdn/rplxcapictx.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "comm/drivers/isdn/rplxcapithr.h"
#include "comm/line/rplchk.h"
#include "core/base/eventlog.h"
#include "core/base/stopreq.h"
#include "core/tables/identity.h"

namespace {

// The lock is recursive, so a thread that already holds it can take it again without blocking on
// itself. The function-local static is built on first use, so no initialisation order between
// source files matters.
std::recursive_mutex &driver_lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::atomic<int> g_trace_level{0};
std::string g_library_path;  // empty: the installation's
const CapiKit *g_test_kit = nullptr;
void (*g_trace_writer)(const char *) = nullptr;
void (*g_log_writer)(const char *, const char *, const char *, const char *) = nullptr;
void (*g_pause)(int) = nullptr;
int (*g_stop_check)(int) = nullptr;

const char kLibrary[] = "libcapi2032.so";
// The order is fixed: InitCapiDriver resolves the names by index and casts entry[0] to reg through
// entry[4] to wait. Swapping two names would bind a call to the wrong signature without any error.
const char *const kEntry[] = {"CAPI_REGISTER", "CAPI_RELEASE", "CAPI_PUT_MESSAGE", "CAPI_GET_MESSAGE",
                              "CAPI_WAIT_FOR_SIGNAL"};

void copy_text(char *to, size_t room, const char *from) {
  std::snprintf(to, room, "%s", from == nullptr ? "" : from);
}

// The kit beside the program: <bin>/../lib, then <bin> itself.
void *load_kit(int *err) {
  *err = 0;
  // A set path replaces the search completely; there is no fall-back to the installation's
  // library. dlopen reports through dlerror rather than errno, so ENOENT stands for every load
  // failure.
  if (!g_library_path.empty()) {
    void *h = dlopen(g_library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) *err = ENOENT;
    return h;
  }
  char exe[4096];
  // readlink does not terminate its result, hence the byte kept back for the zero added below.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    *err = errno;
    return nullptr;
  }
  exe[n] = '\0';
  std::string dir(exe);
  // Keeps the trailing slash: /opt/x/bin/prog becomes /opt/x/bin/, and the first path tried is
  // /opt/x/bin/../lib/libcapi2032.so. Without a slash, npos + 1 is 0 and the whole string is
  // erased.
  dir.erase(dir.rfind('/') + 1);
  for (const std::string &path : {dir + "../lib/" + kLibrary, dir + kLibrary})
    if (void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); h != nullptr) return h;
  *err = ENOENT;
  return nullptr;
}

// Formats into a fixed buffer, so text beyond 1024 characters is cut. The lock keeps lines of the
// operations' thread and the message thread from mixing. With always set, the line skips standard
// output and goes only to the writer or the line log.
void vtrace(bool always, const char *format, va_list ap) {
  char line[1025];
  std::vsnprintf(line, sizeof line, format, ap);
  CapiLockGuard lock;
  if (!always) std::printf("CAPI20: %s", line);
  if (g_trace_writer != nullptr)
    g_trace_writer(line);
  else
    rpltLineLog(line);
}

}  // namespace

CapiSignals::CapiSignals() {
  for (int i = 0; i < CAPI_SEM_COUNT; ++i) {
    count_[i] = 0;
    max_[i] = 1000;
  }
  // The send semaphore counts free window slots, so it starts full, while the others start at 0
  // and count events. Its maximum equals the window, so surplus releases can never widen it.
  count_[CAPI_SEM_SEND] = max_[CAPI_SEM_SEND] = CAPI_SEND_WINDOW;
}

void CapiSignals::release(int id) {
  {
    std::lock_guard<std::mutex> g(m_);
    if (count_[id] >= max_[id]) return;  // beyond the maximum: ignored
    ++count_[id];
  }
  // One condition variable serves all semaphores and the thread-end flag. Waking a single waiter
  // could pick one that waits for another id, and the signal would go unnoticed.
  cv_.notify_all();
}

int CapiSignals::wait(int id, int ms) {
  int which = 0;
  return wait_any(&id, 1, ms, &which);
}

// Waits for the first of n semaphores and takes one count from it. When several are ready, the one
// earliest in ids wins, so the caller's order is a priority. A negative ms counts as 0, which
// makes the call a poll.
int CapiSignals::wait_any(const int *ids, int n, int ms, int *which) {
  std::unique_lock<std::mutex> g(m_);
  // The deadline is fixed once, on the steady clock, so wake-ups meant for other ids don't prolong
  // the wait and changes of the system time don't affect it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    for (int i = 0; i < n; ++i)
      if (count_[ids[i]] > 0) {
        --count_[ids[i]];
        *which = ids[i];
        return CAPI_WAIT_OK;
      }
    if (cv_.wait_until(g, deadline) == std::cv_status::timeout) {
      // A release may arrive just as the time runs out, so the counts are looked at once more
      // before a time-out is reported.
      for (int i = 0; i < n; ++i)
        if (count_[ids[i]] > 0) {
          --count_[ids[i]];
          *which = ids[i];
          return CAPI_WAIT_OK;
        }
      return CAPI_WAIT_TIMEOUT;
    }
  }
}

bool CapiSignals::try_take(int id) {
  std::lock_guard<std::mutex> g(m_);
  if (count_[id] == 0) return false;
  --count_[id];
  return true;
}

int CapiSignals::count(int id) {
  std::lock_guard<std::mutex> g(m_);
  return count_[id];
}

void CapiSignals::set_thread_running(bool running) {
  {
    std::lock_guard<std::mutex> g(m_);
    thread_running_ = running;
  }
  cv_.notify_all();
}

// The predicate is tested before sleeping, so a thread that has already ended, or was never
// started, gives true at once.
bool CapiSignals::wait_thread_end(int ms) {
  std::unique_lock<std::mutex> g(m_);
  return cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return !thread_running_; });
}

extern "C" {

void CapiDriverLock(void) { driver_lock().lock(); }
void CapiDriverUnlock(void) { driver_lock().unlock(); }

// Makes a context from the record without touching CAPI; registration follows in InitCapiDriver.
// *out is null on any failure after the argument check, and on success the caller owns the context
// until CapiCtxFree.
int CapiCtxCreate(CapiCtx **out, int role, const X25LineParms *parms) {
  if (out == nullptr || parms == nullptr) return CAPI_RC_FAIL;
  *out = nullptr;
  CapiCtx *ctx = new (std::nothrow) CapiCtx();  // value-initialised: every field zero
  if (ctx == nullptr) return CAPI_RC_NO_CONTEXT;
  const int size = parms->L3PACKETSZ;
  // Rounds up to the next supported size; anything above 1024 falls back to 128. So 300 gives 512,
  // and 1500 gives 128.
  ctx->packet_size = size <= 128 ? 128 : size <= 256 ? 256 : size <= 512 ? 512 : size <= 1024 ? 1024 : 128;
  // The code is the base-2 logarithm of the size: 512 gives 9, 128 gives 7. It must be derived
  // from the rounded packet_size, not from the record's value.
  ctx->packet_code = static_cast<uint8_t>(ctx->packet_size == 1024 ? 10 : ctx->packet_size == 512 ? 9
                                          : ctx->packet_size == 256  ? 8
                                                                     : 7);
  ctx->tei = parms->ISDN_TEI;
  ctx->d_channel = parms->ISDN_TEI != 0 ? 1 : 0;
  copy_text(ctx->isdn_prot, sizeof ctx->isdn_prot, parms->ISDN_PROT);
  copy_text(ctx->isdn_usrdt, sizeof ctx->isdn_usrdt, parms->ISDN_USRDT);
  copy_text(ctx->isdn_fac, sizeof ctx->isdn_fac, parms->ISDN_FAC);
  copy_text(ctx->x25_userdata, sizeof ctx->x25_userdata, parms->USERDATA);
  copy_text(ctx->x25_facilities, sizeof ctx->x25_facilities, parms->FACILITIES);
  ctx->cip_value = 2;
  if (role == CAPI_ROLE_SENDER) {
    copy_text(ctx->called_number, sizeof ctx->called_number, parms->ISDNNO);
    copy_text(ctx->calling_number, sizeof ctx->calling_number, parms->LOCAL_ISDNNO);
    copy_text(ctx->called_x25, sizeof ctx->called_x25, parms->XADDRESS);
    copy_text(ctx->calling_x25, sizeof ctx->calling_x25, parms->LOCAL_XADDRESS);
    // These times stay in seconds, whereas the receiver's listen_period below is in milliseconds.
    ctx->timeout = parms->timeout == 0 ? 50 : parms->timeout;
    ctx->dial_count = parms->DIALCOUNT > 0 ? parms->DIALCOUNT : 5;
    ctx->dial_pause = parms->DIALRTIME > 0 ? parms->DIALRTIME : 5;
  } else {
    ctx->receiver = 1;
    copy_text(ctx->called_number, sizeof ctx->called_number, parms->ISDNNO);
    copy_text(ctx->called_x25, sizeof ctx->called_x25, parms->XADDRESS);
    copy_text(ctx->calling_x25, sizeof ctx->calling_x25, parms->LOCAL_XADDRESS);
    // RCVTIMEOUT is in seconds: 30 becomes 30000 ms. Without a positive value the period is
    // 6000000 ms, which is 100 minutes.
    ctx->listen_period = parms->RCVTIMEOUT > 0 ? parms->RCVTIMEOUT * 1000 : 6000000;
    ctx->timeout = 50;
  }
  ctx->conn_state = 1;
  *out = ctx;
  return 0;
}

void CapiCtxFree(CapiCtx *ctx) { delete ctx; }

// Loads the kit, registers the application and starts the message thread; does nothing when the
// context is already registered. The thread gets the context as its argument, so the kit, the
// buffers, the semaphores and appl_id must all be in place before it is created.
int InitCapiDriver(CapiCtx *ctx) {
  if (ctx->appl_id != 0) return 0;
  ctx->last_isdn_error = 0;
  ctx->plci_state = 0;
  ctx->b3_state = 0;
  CapiBuildBProtocol(ctx, ctx->b_protocol);
  ctx->cip_value = 2;
  char text[256];
  if (g_test_kit != nullptr) {
    // With a test kit, library stays null, and the dlclose calls here and in ExitCapiDriver are
    // skipped.
    ctx->kit = *g_test_kit;
  } else {
    int err = 0;
    ctx->library = load_kit(&err);
    if (ctx->library == nullptr) {
      CapiTrace("LoadLibrary rc = %d", err);
      std::snprintf(text, sizeof text, "InitCapiDriver: LoadLibrary rc = %d", err);
      CapiLog(ctx, "CAPI20_ERROR", text, nullptr);
      return CAPI_RC_LIBRARY;
    }
    CapiTrace("Querying DLL-entry points\n");
    void *entry[5];
    for (int i = 0; i < 5; ++i) {
      entry[i] = dlsym(ctx->library, kEntry[i]);
      if (entry[i] == nullptr) {
        CapiTrace("GetProcAddress rc = %d", ENOENT);
        std::snprintf(text, sizeof text, "InitCapiDriver: GetProcAddress rc = %d", ENOENT);
        CapiLog(ctx, "CAPI20_ERROR", text, nullptr);
        (void)dlclose(ctx->library);  // nothing of it is bound
        ctx->library = nullptr;
        return CAPI_RC_LIBRARY;
      }
    }
    ctx->kit.reg = reinterpret_cast<CapiRegisterFn>(entry[0]);
    ctx->kit.release = reinterpret_cast<CapiReleaseFn>(entry[1]);
    ctx->kit.put = reinterpret_cast<CapiPutFn>(entry[2]);
    ctx->kit.get = reinterpret_cast<CapiGetFn>(entry[3]);
    ctx->kit.wait = reinterpret_cast<CapiWaitFn>(entry[4]);
    CapiTrace("All entrypoints found.\n");
  }
  ctx->msg_buffer_size = 4096;
  try {
    ctx->p_data_tmp.assign(CAPI_DATA_TMP, 0);
    ctx->sig = std::make_unique<CapiSignals>();
  } catch (const std::bad_alloc &) {
    CapiTrace("malloc pCtx->p_data_tmp = NULL");
    CapiLog(ctx, "CAPI20_ERROR", "InitCapiDriver: malloc pCtx->p_data_tmp = NULL", nullptr);
    return CAPI_RC_FAIL;
  }
  unsigned appl = 0;
  // Asks for one logical connection with at most 8 unconfirmed received blocks of up to 2048 bytes
  // each.
  const unsigned rc = ctx->kit.reg(static_cast<unsigned>(ctx->msg_buffer_size), 1, 8, 2048, &appl);
  // An application number of 0 counts as a failure even when rc is 0, because appl_id 0 means "not
  // registered" throughout this code. The upper bound guards the cast to 16 bits below.
  if (rc != 0 || appl == 0 || appl > 0xFFFF) {
    CapiTrace("CAPI_REGISTER error : 0x%04x\t%s.\n", rc, CapiInfoText(rc));
    std::snprintf(text, sizeof text, "InitCapiDriver:  CAPI_REGISTER error : 0x%04x\t%s.", rc, CapiInfoText(rc));
    CapiLog(ctx, "CAPI20_ERROR", text, nullptr);
    if (ctx->library != nullptr) (void)dlclose(ctx->library);  // the kit holds nothing of ours
    ctx->library = nullptr;
    ctx->kit = CapiKit{};
    ctx->sig.reset();
    ctx->appl_id = 0;
    return CAPI_RC_REGISTER;
  }
  ctx->appl_id = static_cast<uint16_t>(appl);
  ++ctx->reg_count;
  CapiTrace("CAPI_REGISTER balance : %d\n", ctx->reg_count);
  ctx->iExitMessageHandler = 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1024000);
  // Set before the thread exists. If it were set afterwards, a thread that ended at once could
  // have its end overwritten, and ExitCapiDriver would wait in vain.
  ctx->sig->set_thread_running(true);
  const int err = pthread_create(&ctx->tidMsgThread, &attr, CapiMessageThreadMain, ctx);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    ctx->sig->set_thread_running(false);
    std::snprintf(text, sizeof text, "InitCapiDriver: CreateThread rc=%d", err);
    CapiLog(ctx, "CAPI20_ERROR", text, nullptr);
    // appl_id stays set while thread_started is 0, so a later ExitCapiDriver still releases the
    // application but skips the wait for the thread.
    return CAPI_RC_THREAD;
  }
  ctx->thread_started = 1;
  return 0;
}

// Undoes InitCapiDriver. CapiDisconnect has to come first, because it can only send its requests
// while appl_id is set. A second call finds nothing left to release, though in the D channel it
// raises the stop request again.
void ExitCapiDriver(CapiCtx *ctx) {
  if (ctx->appl_id != 0) {
    unsigned rc = 0;
    {
      // Puts are made under the same lock, so none can be under way with an application number
      // that is just being released. The exit flag is set first, so it is already visible when the
      // release ends the thread's wait.
      CapiLockGuard lock;
      ctx->iExitMessageHandler = 1;
      rc = ctx->kit.release(ctx->appl_id);
    }
    if (rc == 0) {
      --ctx->reg_count;
      if (g_trace_level.load() == 1) CapiTraceAlways("CAPI_REGISTER balance (ext.) : %d\n", ctx->reg_count);
    }
    CapiTrace("CAPI_RELEASE: 0x%04x\n", rc);
    ctx->last_isdn_error = static_cast<int32_t>(rc);
    // A thread that holds a received block for the receive operation lets
    // it go at once instead of waiting out the time-out.
    if (ctx->sig) ctx->sig->release(CAPI_SEM_ACKN);
  }
  if (ctx->thread_started) {
    bool ended = false;
    // Up to 100 rounds of 10 seconds, with a log entry after each unsuccessful one, so a hanging
    // thread shows up long before the wait is given up.
    for (int round = 0; round < 100 && !ended; ++round) {
      ended = ctx->sig->wait_thread_end(10000);
      if (!ended) {
        CapiLog(ctx, "CAPI20_INFO", "timeout on waiting for message thread", nullptr);
        if (g_trace_level.load() == 1) CapiTraceAlways("timeout on waiting for message thread");
      }
    }
    if (ended) {
      (void)pthread_join(ctx->tidMsgThread, nullptr);  // it has returned
      if (g_trace_level.load() == 1) CapiTraceAlways("Message Thread ended - ok\n");
    } else {
      (void)pthread_detach(ctx->tidMsgThread);  // still blocked in the kit after 1,000 s
    }
    ctx->thread_started = 0;
  }
  if (ctx->library != nullptr) (void)dlclose(ctx->library);  // nothing of it is used any more
  ctx->library = nullptr;
  if (ctx->thread_started == 0) ctx->sig.reset();
  // With the number back at 0, InitCapiDriver can register this context again.
  ctx->appl_id = 0;
  ctx->kit = CapiKit{};
  if (ctx->d_channel) {
    CapiTraceAlways("ExitCapiDriver: SetStopRequest ACT_COM\n");
    (void)SetStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_ACT);  // the listener reads the event, not our result
    // Waits up to 3 seconds for the stop check to report something; the result is only traced and
    // doesn't change the outcome.
    const int rc = CapiCheckStop(ctx, 3000);
    CapiTraceAlways("%s: CheckStopRequest COM, rc = %d \n", "ExitCapiDriver", rc);
  }
}

// Clears from the top down: first the X.25 connection (NCCI), then the ISDN call (PLCI) that
// carries it. Failed requests are logged, but the context always ends in conn_state 5 and not
// connected.
void CapiDisconnect(CapiCtx *ctx, int cause) {
  if (ctx->appl_id == 0) {
    CapiTrace("No CAPI-initialisation done.\n");
    ctx->conn_state = 5;
    ctx->connected = 0;
    return;
  }
  CapiTrace("EFlg_ESID_send=%d\n", ctx->EFlg_ESID_send);
  if (ctx->EFlg_ESID_send) {
    // Gives the partner up to 20 times 500 ms, 10 seconds in all, to clear the call itself. Once
    // its clear has been seen, one more 500 ms pass before our own requests go out.
    for (int i = 1; i <= 20; ++i) {
      CapiTrace("- - - %d. EFlg_ESID_send = TRUE\n", i);
      if (ctx->clear_received) {
        CapiTrace("wait not clear=%d\n", i);
        CapiPause(500);
        break;
      }
      CapiTrace("wait clear=%d\n", i);
      CapiPause(500);
    }
  }
  char text[256];
  // The upper 16 bits hold the NCCI number, the lower ones the PLCI and controller. For 0x00010101
  // the shift gives 1, so a connection exists and the request is sent.
  if ((static_cast<uint32_t>(ctx->ncci.load()) >> 16) != 0) {
    unsigned rc = 0;
    {
      CapiLockGuard lock;
      rc = CapiDisconnectB3Req(ctx, cause);
    }
    // Only the lower half remains, 0x0101 in the example, even when the request failed. A second
    // call therefore doesn't repeat the request.
    ctx->ncci = ctx->ncci & 0xFFFF;
    if (rc != 0) {
      std::snprintf(text, sizeof text, " DISCONNECT_B3_R: 0x%04x - %s", rc, CapiInfoText(rc));
      CapiLog(ctx, "CAPI20_ERROR", text, nullptr);
    }
    CapiPause(500);
  }
  // The high byte is the PLCI number, the low byte the controller: 0x0101 has a call, 0x0001 has
  // none. Masking with 0xFF afterwards marks the call as cleared but keeps the controller.
  if ((ctx->plci.load() & 0xFF00) != 0) {
    unsigned rc = 0;
    {
      CapiLockGuard lock;
      rc = CapiDisconnectReq(ctx);
    }
    ctx->plci = ctx->plci & 0xFF;
    if (rc != 0) {
      std::snprintf(text, sizeof text, " DISCONNECT_R: 0x%04x - %s", rc, CapiInfoText(rc));
      CapiLog(ctx, "CAPI20_ERROR", text, nullptr);
    }
    CapiPause(500);
  }
  ctx->conn_state = 5;
  ctx->connected = 0;
}

int CapiCheckStop(CapiCtx *, int ms) {
  if (g_stop_check != nullptr) return g_stop_check(ms);
  // The process's interrupt (SIGINT, SIGTERM) stops as the transmitter's
  // stop request does; a long wait looks at it every 100 ms.
  for (;;) {
    // An interrupt is ignored while rplClosingSend is nonzero; otherwise it ends the wait without
    // asking CheckStopRequest.
    if (rplAborted() != 0 && rplClosingSend() == 0) return STOPREQ_RC_STOP_NOW;
    // For 250 ms the slices are 100, 100 and 50. With 0 the loop runs once with an empty slice, so
    // the stop request is still polled.
    const int slice = ms < 100 ? ms : 100;
    const int rc = CheckStopRequest(STOPREQ_TRANSMITTER, slice);
    ms -= slice;
    if (rc != 0 || ms <= 0) return rc;
  }
}

// Adds one count to each semaphore an operation may be waiting on. The count says nothing about a
// real event, so whoever wakes must look at the context's state. CAPI_SEM_ACKN is left out;
// ExitCapiDriver releases it separately.
void CapiWakeAll(CapiCtx *ctx) {
  if (!ctx->sig) return;
  for (int id : {CAPI_SEM_CONNECT, CAPI_SEM_CONNECT_I, CAPI_SEM_NODATA, CAPI_SEM_SEND}) ctx->sig->release(id);
}

// Takes at most one count from each semaphore and never blocks, so that a leftover wake-up isn't
// mistaken for a new event.
void CapiDrainSignals(CapiCtx *ctx) {
  if (!ctx->sig) return;
  for (int id : {CAPI_SEM_CONNECT, CAPI_SEM_CONNECT_I, CAPI_SEM_NODATA, CAPI_SEM_SEND}) (void)ctx->sig->try_take(id);
}

// Copies a block into the first free slot and hands out the copy's address. It stays valid until
// the slot is freed and taken again. Fails when all slots are in use or memory runs out.
int CapiSlotTake(CapiCtx *ctx, uint16_t handle, const uint8_t *data, int length, const uint8_t **copy) {
  std::lock_guard<std::mutex> g(ctx->slot_mutex);
  for (CapiSendSlot &s : ctx->slots) {
    if (s.in_use) continue;
    try {
      s.data.assign(data, data + (length > 0 ? length : 0));
    } catch (const std::bad_alloc &) {
      return CAPI_RC_FAIL;
    }
    // Marked only after the copy has succeeded, so a failed allocation leaves the slot free.
    s.in_use = 1;
    s.handle = handle;
    *copy = s.data.data();
    return 0;
  }
  return CAPI_RC_FAIL;
}

// A freed slot keeps its old handle, so in_use has to be tested as well. A handle without a slot
// is ignored, which makes a repeated free harmless.
void CapiSlotFree(CapiCtx *ctx, uint16_t handle) {
  std::lock_guard<std::mutex> g(ctx->slot_mutex);
  for (CapiSendSlot &s : ctx->slots)
    if (s.in_use && s.handle == handle) {
      s.in_use = 0;
      return;
    }
}

void CapiSlotFreeAll(CapiCtx *ctx) {
  std::lock_guard<std::mutex> g(ctx->slot_mutex);
  for (CapiSendSlot &s : ctx->slots) s.in_use = 0;
}

void CapiTrace(const char *format, ...) {
  // Returns before any formatting, so below level 4 a trace call costs little more than evaluating
  // its arguments.
  if (g_trace_level.load() < 4) return;
  va_list ap;
  va_start(ap, format);
  vtrace(false, format, ap);
  va_end(ap);
}

void CapiTraceAlways(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vtrace(true, format, ap);
  va_end(ap);
}

void CapiSetTraceLevel(int level) { g_trace_level = level; }
int CapiTraceLevel(void) { return g_trace_level.load(); }

// Without an own_name the entry is filed under R_ or S_ and the process id, cut to 20 characters.
// text2 is logged only together with text1.
void CapiLog(const CapiCtx *ctx, const char *name, const char *text1, const char *text2) {
  char own[21];
  if (ctx->own_name[0] != '\0')
    copy_text(own, sizeof own, ctx->own_name);
  else
    std::snprintf(own, sizeof own, "%s_%s", ctx->receiver ? "R" : "S", zynid_pid_text());
  if (g_log_writer != nullptr) {
    g_log_writer(name, own, text1, text2);
    return;
  }
  // The number passed to rpxlog counts the texts that follow, own included, and has to match them
  // in each branch.
  if (text1 == nullptr)
    (void)rpxlog("LINE", name, 1, own, 0);  // an event: nothing to do when it cannot be logged
  else if (text2 == nullptr)
    (void)rpxlog("LINE", name, 2, own, text1, 0);
  else
    (void)rpxlog("LINE", name, 3, own, text1, text2, 0);
}

void CapiPause(int ms) {
  if (g_pause != nullptr) {
    g_pause(ms);
    return;
  }
  // 1500 ms become 1 s and 500000000 ns. After a signal the sleep resumes with the remainder, so
  // an interrupt doesn't shorten the pause.
  struct timespec ts {ms / 1000, (ms % 1000) * 1000000L}, rem{};
  while (nanosleep(&ts, &rem) != 0 && errno == EINTR) ts = rem;
}

// The path is read when InitCapiDriver loads the kit, so a change has no effect on a context that
// is already registered.
void CapiSetLibraryPath(const char *path) { g_library_path = path == nullptr ? "" : path; }
// Only the pointer is kept, and each InitCapiDriver copies the kit from it, so the object must
// outlive the last registration that uses it. Null goes back to the real library.
void CapiSetKitForTest(const CapiKit *kit) { g_test_kit = kit; }
void CapiSetTraceWriter(void (*writer)(const char *line)) { g_trace_writer = writer; }
void CapiSetLogWriter(void (*writer)(const char *, const char *, const char *, const char *)) { g_log_writer = writer; }
void CapiSetPauseForTest(void (*pause)(int ms)) { g_pause = pause; }
void CapiSetStopCheckForTest(int (*check)(int ms)) { g_stop_check = check; }

}  // extern "C"
