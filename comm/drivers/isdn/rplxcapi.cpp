// The ISDN line driver's five operations over the CAPI context.
//
// The sender dials in a loop: a busy partner (0x3491) or no free channel
// (0x34A2) is dialled again after the dial pause, every other failure ends
// the attach.  In the D channel the three activation events of the TEI keep
// a listener and the senders of this station apart: a sender announces
// itself (DEACT_COM), the listener clears its D-channel link, waits for the
// sender's end (ACT_COM), resets the events and ends with 97 so that a new
// listener starts.
// Invariants:
//  1. Every fixed wait (one second, the dial pause, 60 seconds) is
//     CapiCheckStop, which ends early on a stop request.
//  2. A handle is valid from its attach until its first detach; a detach of
//     a handle that is not (or no longer) live does nothing.
//  3. Each DATA_B3_REQ points at a slot copy of its block, which lives until
//     its DATA_B3_CONF: the caller's buffer is free once the send returns.
#include "comm/drivers/isdn/rplxcapi.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "comm/drivers/isdn/rplxcapictx.h"
#include "comm/drivers/isdn/rplxcapimsg.h"
#include "comm/drivers/isdn/rplxcapithr.h"
#include "comm/line/rplstopl.h"
#include "comm/line/rplx.h"
#include "core/base/prmget.h"
#include "core/base/stopreq.h"
#include "core/tables/identity.h"

namespace {

constexpr int kStep = 1000;         // ms of one wait step
constexpr int kHalfStep = 500;
constexpr int kLongPause = 60000;   // after a failed listen
constexpr int kPutAttempts = 100;   // of one block refused with queue full
constexpr int kPutRetryMs = 50;
constexpr unsigned kUserBusy = 0x3491;
constexpr unsigned kNoChannel = 0x34A2;
constexpr unsigned kNoSlot = 0xFFFF;  // put_block: no slot free (the call is being cleared)

// The contexts handed out and not yet detached.
std::mutex &live_mutex() {
  static std::mutex m;
  return m;
}
std::set<const CapiCtx *> &live() {
  static std::set<const CapiCtx *> s;
  return s;
}
void add_live(const CapiCtx *ctx) {
  std::lock_guard<std::mutex> g(live_mutex());
  live().insert(ctx);
}
// Takes ctx out of the live set: whether it was in it.
bool take_live(const CapiCtx *ctx) {
  std::lock_guard<std::mutex> g(live_mutex());
  return live().erase(ctx) == 1;
}

void log_value(CapiCtx *ctx, const char *name, const char *format, unsigned value) {
  char text[160];
  std::snprintf(text, sizeof text, format, value, CapiInfoText(value));
  CapiLog(ctx, name, text, nullptr);
}

void log_text(CapiCtx *ctx, const char *name, const char *text) { CapiLog(ctx, name, text, nullptr); }

void set_last_when_zero(CapiCtx *ctx, unsigned value) {
  if (ctx->last_isdn_error == 0) ctx->last_isdn_error = static_cast<int32_t>(value);
}

bool has_ncci(const CapiCtx *ctx) { return (static_cast<uint32_t>(ctx->ncci.load()) >> 16) != 0; }

// The transmitter's stop or end request without waiting; traced for who.
int stop_now(CapiCtx *ctx, const char *who) {
  const int rc = CapiCheckStop(ctx, 0);
  if (rc == CAPI_RC_STOP || rc == CAPI_RC_END) CapiTrace("%s: CheckStopRequest, rc=%d.\n", who, rc);
  return rc == CAPI_RC_STOP || rc == CAPI_RC_END ? rc : 0;
}

// The common start of both attaches: the context (the handle is stored at
// once), controller, card type and the trace level.
int attach_start(int role, int16_t card, int16_t card_type, const X25LineParms *parms, void **handle,
                 CapiCtx **out) {
  *out = nullptr;
  if (handle != nullptr) *handle = nullptr;
  CapiCtx *ctx = nullptr;
  if (CapiCtxCreate(&ctx, role, parms) != 0 || ctx == nullptr) return CAPI_RC_NO_CONTEXT;
  add_live(ctx);
  if (handle != nullptr) *handle = ctx;
  *out = ctx;
  ctx->controller = card + 1;
  ctx->card_type = card_type;
  int32_t level = 0;
  if (const int rc = zyn::base::param_int32("LITRACELVL", &level); rc != 0) {
    std::printf("rplxcap2: ZYN parameter %s not available (rpdprm ended with rc = %ld)\n", "LITRACELVL",
                static_cast<long>(rc));
    return CAPI_RC_FAIL;
  }
  CapiSetTraceLevel(level);
  return 0;
}

// A sender's refusal while the D channel is taken: 2101150, or 0.
int d_channel_taken(CapiCtx *ctx, bool registered) {
  const int act = CheckCertainStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_ACT, 0);
  if (act != 0) CapiTrace("CheckStopCertainRequest DCHANNEL-ACTCOM, rc = %d \n", act);
  const int deact = act != 0 ? 0 : CheckCertainStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_DEACT, 0);
  if (deact != 0) CapiTrace("CheckStopCertainRequest DCHANNEL-DEACTCOM, rc = %d \n", deact);
  if (act == 0 && deact == 0) return 0;
  if (registered) ExitCapiDriver(ctx);
  log_value(ctx, "CAPI20_CON", " 0x%04x - %s", kNoChannel);
  set_last_when_zero(ctx, kNoChannel);
  return CAPI_RC_ISDN_CAUSE;
}

// The attempt ended with the call up but no X.25 connection.
int no_layer3(CapiCtx *ctx, unsigned last) {
  if ((ctx->plci.load() & 0xFF00) != 0) {
    unsigned rc = 0;
    {
      CapiLockGuard lock;
      if (!ctx->disc_answered) rc = CapiDisconnectReq(ctx);
    }
    ctx->plci = ctx->plci & 0xFF;
    if (rc != 0) log_value(ctx, "CAPI20_ERROR", " DISCONNECT_R: 0x%04x - %s", rc);
    CapiPause(200);
  }
  ExitCapiDriver(ctx);
  log_value(ctx, "CAPI20_NOLVL3", " 0x%04x - %s", 0);
  set_last_when_zero(ctx, last);
  return CAPI_RC_DISCONNECTED;
}

// Ends a failed operation: clear, release CAPI, the code.
int fail(CapiCtx *ctx, int rc) {
  CapiDisconnect(ctx, 0);
  ExitCapiDriver(ctx);
  return rc;
}

// A receive that ends on a block the message thread holds: the thread is
// let go (it answers the block), then the call is cleared.
int drop_block(CapiCtx *ctx, int rc) {
  ctx->sig->release(CAPI_SEM_ACKN);
  return fail(ctx, rc);
}

// A listener that found the D channel taken: up to 60 seconds, ended early
// by a stop request or once the sender that took it has reset the events.
void wait_for_clear_events(CapiCtx *ctx) {
  for (int left = kLongPause; left > 0; left -= kHalfStep) {
    if (CapiCheckStop(ctx, kHalfStep) != 0) return;
    if (CheckStopRequest(STOPREQ_COMPROC, 0) == 0) return;
  }
}

// The end of a D-channel session: a listener that took a call resets the
// events for the next listener; a sender that announced itself resets them
// when no listener of its TEI waits to do so (it resets them once it sees
// ACT_COM), so that the next listener and sender find them clear.
void end_of_d_session(CapiCtx *ctx) {
  if (!ctx->d_channel || !ctx->d_announced) return;
  ctx->d_announced = 0;
  if (ctx->receiver || CheckCertainStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_RCVACT, 0) == 0) {
    const int rc = ResetStopRequest(STOPREQ_COMPROC);
    CapiTrace("%s: ResetStopRequest DCHANNEL, rc=%d.\n", "CAPI20_detach", rc);
  }
}

// A new call has no unconfirmed blocks: the whole send window again.
void refill_window(CapiCtx *ctx) {
  if (!ctx->sig) return;
  for (int i = 0; i < CAPI_SEND_WINDOW; ++i) ctx->sig->release(CAPI_SEM_SEND);
}

// One block as DATA_B3_REQ from a slot copy, up to 100 attempts while the
// queue is full: 0, or the CAPI value that ended it (*fatal: above 0x1000).
unsigned put_block(CapiCtx *ctx, const uint8_t *data, int length, unsigned flags, int block, bool *fatal) {
  *fatal = false;
  unsigned rc = 0;
  for (int attempt = 0; attempt < kPutAttempts; ++attempt) {
    {
      CapiLockGuard lock;
      const uint16_t handle = ctx->data_handle;
      const uint8_t *copy = nullptr;
      if (CapiSlotTake(ctx, handle, data, length, &copy) != 0) return kNoSlot;
      if (flags != 0) CapiTrace("capi_sendf Packetnummer %d, Versuch %d, card_type=%d.\n", block, attempt, ctx->card_type);
      rc = CapiDataB3Req(ctx, copy, length, flags);
      if (rc != 0) CapiSlotFree(ctx, handle);
    }
    if (rc == 0) return 0;
    if (rc >= 0x1001 && rc != 0x1103) {
      CapiTrace("ISDN Error : 0x%04x - %s.\n", rc, CapiInfoText(rc));
      *fatal = true;
      return rc;
    }
    CapiTrace("ISDN Info : 0x%04x - %s.\n", rc, CapiInfoText(rc));
    CapiPause(kPutRetryMs);
  }
  return rc;
}

// CONNECT_REQ with the called and the calling number (none for the D-channel
// link), put under the driver lock: 0 or the put's info value.
unsigned Connect(CapiCtx *ctx, const char *called, const char *calling) {
  CapiLockGuard lock;
  return CapiConnectReq(ctx, called, calling);
}

}  // namespace

extern "C" {

int ISDNNT_CreateSender(CapiCtx *ctx) {
  const char *const who = "CAPI20_snd_attach";
  CapiTrace("ISDNNT_CreateSender is called\n");
  if (ctx->d_channel) {
    if (const int rc = InitDChannelRequest(STOPREQ_COMPROC, ctx->tei); rc != 0) {
      CapiTrace("Error InitDChannelRequest, TEI=%d, rc=%d\n", ctx->tei, rc);
      return rc;
    }
    if (const int rc = d_channel_taken(ctx, false); rc != 0) return rc;
  }
  if (const int rc = InitCapiDriver(ctx); rc != 0) {
    CapiTrace("InitCapiDriver failed with %d\n", rc);
    ExitCapiDriver(ctx);
    return CAPI_RC_INIT;
  }
  CapiTrace("InitCapiDriver successful\n");
  std::snprintf(ctx->own_name, sizeof ctx->own_name, "S_%s", zynid_pid_text());
  {
    CapiLockGuard lock;
    ctx->last_isdn_error = static_cast<int32_t>(CapiListenReq(ctx, 0));  // causes and charges only
  }
  if (ctx->d_channel) {
    if (const int rc = d_channel_taken(ctx, true); rc != 0) return rc;
    const int set = SetStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_DEACT);
    CapiTrace("SetStopRequest DCHANNEL-DEACT_COM, rc = %d \n", set);
    ctx->d_announced = set == 0 ? 1 : 0;
    const int rc = CapiCheckStop(ctx, kStep);  // the listener clears its link meanwhile
    if (rc == CAPI_RC_STOP || rc == CAPI_RC_END) {
      CapiTrace("%s: CheckStopRequest, rc=%d.\n", who, rc);
      ExitCapiDriver(ctx);
      return rc;
    }
    CapiTrace("CheckStopRequest COM, rc = %d \n", rc);
  }

  unsigned char call[RPLX_CALLDATA_MAX];
  const int k = rplX25BuildCallData(ctx->calling_x25, ctx->called_x25, ctx->x25_facilities, ctx->x25_userdata,
                                    ctx->d_channel ? 0 : ctx->packet_code, 7, call);
  if (k < 0 || CapiBuildX25CallNcpi(ctx, call, k) != 0 ||
      CapiCheckConnectReq(ctx, ctx->called_number, ctx->calling_number) != 0) {
    log_text(ctx, "CAPI20_ERROR", k < 0 ? "CAPI20_snd_attach: invalid X.25 address"
                                        : "CAPI20_snd_attach: call data too long");
    ExitCapiDriver(ctx);
    return CAPI_RC_FAIL;
  }

  int remaining = ctx->timeout;
  int steps = ctx->dial_count;
  const int pause = ctx->dial_pause;
  unsigned last = 0;
  int rc = 0;
  for (;;) {
    ctx->s_iDiscDiag = 0;
    ctx->b3_disc_reason = 0;
    ctx->last_isdn_error = 0;
    ctx->disc_answered = 0;
    CapiTrace("... vor Connect() pCtx->last_isdn_error= 0x%04x \n", static_cast<unsigned>(ctx->last_isdn_error.load()));
    const unsigned put = Connect(ctx, ctx->called_number, ctx->calling_number);
    if (put != 0) {
      ExitCapiDriver(ctx);
      return MapCapiInfo(put);
    }
    CapiTrace("... nach Connect() pCtx->last_isdn_error= 0x%04x \n", static_cast<unsigned>(ctx->last_isdn_error.load()));
    while (ctx->sig->wait(CAPI_SEM_CONNECT, kStep) != CAPI_WAIT_OK) {
      if (const int stop = stop_now(ctx, who); stop != 0) {
        CapiDisconnect(ctx, 0);
        ExitCapiDriver(ctx);
        return stop;
      }
      if (--remaining < 0) {
        CapiLog(ctx, "CAPI20_CTOUT", ctx->called_number, nullptr);
        return CAPI_RC_CONN_TIMEOUT;  // the line layer's detach releases CAPI
      }
    }
    CapiTrace("pCtx->hConnectEventSignaled\n");
    --steps;
    last = static_cast<unsigned>(ctx->b3_disc_reason != 0   ? ctx->b3_disc_reason.load()
                                 : ctx->s_iDiscDiag != 0    ? ctx->s_iDiscDiag.load()
                                                            : ctx->last_isdn_error.load());
    CapiTrace("iLast = 0x%04x, lDialStep = %d\n", last, steps);
    rc = MapCapiInfo(last);
    if (rc == 0) {
      if (has_ncci(ctx)) {
        ctx->connected = 1;
        return 0;
      }
      return no_layer3(ctx, last);
    }
    CapiTrace("ISDN Error : 0x%04x - %s.\n", last, CapiInfoText(last));
    if (last != kUserBusy && last != kNoChannel) {
      log_value(ctx, "CAPI20_CON", " 0x%04x - %s", last);
      CapiDisconnect(ctx, 0);
      ExitCapiDriver(ctx);
      set_last_when_zero(ctx, last);
      return rc;
    }
    CapiDrainSignals(ctx);
    refill_window(ctx);
    if (steps < 1) break;
    const int stop = CapiCheckStop(ctx, pause * 1000);
    if (stop == CAPI_RC_STOP || stop == CAPI_RC_END) {
      CapiTrace("%s: CheckStopRequest, rc=%d.\n", who, stop);
      CapiDisconnect(ctx, 0);
      ExitCapiDriver(ctx);
      return stop;
    }
    remaining -= pause;
  }
  CapiDisconnect(ctx, 0);
  ExitCapiDriver(ctx);
  log_value(ctx, "CAPI20_CON", " 0x%04x - %s", last);
  set_last_when_zero(ctx, last);
  return rc;
}

int ISDNNT_CreateReceiver(CapiCtx *ctx, long event) {
  const char *const who = "ISDNNT_CreateReceiver";
  if (ctx->d_channel) {
    if (const int rc = InitDChannelRequest(STOPREQ_COMPROC, ctx->tei); rc != 0) {
      CapiTrace("Error InitDChannelRequest, TEI=%d, rc=%d\n", ctx->tei, rc);
      return rc;
    }
    if (const int rc = CheckStopRequest(STOPREQ_COMPROC, 0); rc != 0) {
      CapiTrace("CheckStopRequest DCHANNEL, rc = %d \n", rc);
      log_value(ctx, "CAPI20_CON", " 0x%04x - %s", kNoChannel);
      wait_for_clear_events(ctx);
      return CAPI_RC_STOP;
    }
    const int set = SetStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_RCVACT);
    CapiTrace("SetStopRequest DCHANNEL, RCVACT_COM, rc = %d \n", set);
    if (set != 0) {
      CapiTrace("Error SetStopRequest DCHANNEL-RCVACT_COM,, TEI=%d, rc=%d\n", ctx->tei, set);
      return set;
    }
  }
  if (InitCapiDriver(ctx) != 0) {
    ExitCapiDriver(ctx);
    return CAPI_RC_INIT;
  }
  std::snprintf(ctx->own_name, sizeof ctx->own_name, "R_%s", zynid_pid_text());
  CapiTrace("Listening to number %s, card_type=%d\n", ctx->own_number, ctx->card_type);
  char text[160];
  for (bool taken = false; !taken;) {
    unsigned put = 0;
    if (ctx->d_channel) {
      put = Connect(ctx, nullptr, nullptr);
    } else {
      CapiLockGuard lock;
      put = CapiListenReq(ctx, 4);
    }
    if (put != 0) {
      if (!ctx->d_channel) CapiTrace("CAPI_rcv_attach: LISTEN_REQ rc=0x%04x", put);
      ExitCapiDriver(ctx);
      return MapCapiInfo(put);
    }
    if (ctx->sig->wait(CAPI_SEM_LISTEN, ctx->timeout * 1000) != CAPI_WAIT_OK) {
      ExitCapiDriver(ctx);
      CapiLog(ctx, "CAPI20_NORES", nullptr, nullptr);
      (void)CapiCheckStop(ctx, kLongPause);
      return CAPI_RC_CONN_TIMEOUT;
    }
    std::snprintf(text, sizeof text, "No = %s", ctx->own_number);
    CapiLog(ctx, "ISDN_READY", "", text);
    for (int left = ctx->listen_period; left > 0 && !taken; left -= kStep) {
      if (ctx->sig->wait(CAPI_SEM_CONNECT_I, kStep) == CAPI_WAIT_OK) {
        if (ctx->d_channel) {
          CapiTrace("%s: SetStopRequest ACT_COM.\n", who);
          (void)SetStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_ACT);  // a sender of ours now refuses
          ctx->d_announced = 1;
        }
        taken = true;
        break;
      }
      if (stop_now(ctx, who) != 0) return fail(ctx, CAPI_RC_STOP);
      if (!ctx->d_channel) continue;
      const int deact = CheckCertainStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_DEACT, 0);
      if (deact == 0) continue;
      CapiTrace("%s: CheckCertainStopRequest DCHANNEL, DEACT_COM, rc=%d.\n", who, deact);
      if (deact != STOPREQ_RC_DEACT) continue;
      // A sender of this station wants the D channel: give it up until it ends.
      CapiDisconnect(ctx, 0);
      for (;;) {
        if (stop_now(ctx, who) != 0 || CapiCheckStop(ctx, kHalfStep) != 0) return fail(ctx, CAPI_RC_STOP);
        const int act = CheckCertainStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_ACT, 0);
        if (act == 0) continue;
        CapiTrace("%s: CheckCertainStopRequest DCHANNEL, ACT_COM, rc=%d.\n", who, act);
        ExitCapiDriver(ctx);
        const int reset = ResetStopRequest(STOPREQ_COMPROC);
        CapiTrace("%s: ResetStopRequest DCHANNEL, rc=%d.\n", who, reset);
        return CAPI_RC_STOP;
      }
    }
    if (!taken) CapiDisconnect(ctx, 0);  // no call in the period: listen again
  }
  if (!ctx->d_channel && event != 0) {
    if (const int err = rplSetStopListenEvent(event); err != 0) {
      const int code = err + 17400000;
      CapiTrace("Error set hStpLstEvt, rc = %d\n", code);
      std::snprintf(text, sizeof text, "%s: SetEvent( hStpLstEvt), rc=%d.", who, code);
      log_text(ctx, "CAPI20_ERROR", text);
    }
  }
  if (ctx->sig->wait(CAPI_SEM_CONNECT, ctx->timeout * 1000) != CAPI_WAIT_OK) {
    CapiDisconnect(ctx, 0);
    ExitCapiDriver(ctx);
    CapiLog(ctx, "CAPI20_RTOUT", ctx->calling_party, nullptr);
    (void)CapiCheckStop(ctx, kLongPause);
    return CAPI_RC_CONN_TIMEOUT;
  }
  // A clear of the X.25 call before it became active leaves its reason; a
  // clear without one is no connection either.
  const unsigned reason = static_cast<unsigned>(
      ctx->b3_disc_reason != 0 ? ctx->b3_disc_reason.load() : ctx->last_isdn_error.load());
  if (reason == 0 && has_ncci(ctx) && ctx->b3_state == CAPI_B3_ACTIVE) return 0;
  CapiTrace("ISDN Error : 0x%04x - %s.\n", reason, CapiInfoText(reason));
  log_value(ctx, "CAPI20_CON", " 0x%04x - %s.", reason);
  CapiDisconnect(ctx, 0);
  ExitCapiDriver(ctx);
  (void)CapiCheckStop(ctx, kLongPause);
  const int rc = MapCapiInfo(reason);
  return rc != 0 ? rc : CAPI_RC_DISCONNECTED;
}

int CAPI20_snd_attach(int16_t card, int16_t card_type, int32_t *cause, int32_t *diag, void **handle) {
  if (cause != nullptr) *cause = 0;
  if (diag != nullptr) *diag = 0;
  CapiCtx *ctx = nullptr;
  if (const int rc = attach_start(CAPI_ROLE_SENDER, card, card_type, rplxPartnerParms(), handle, &ctx); rc != 0)
    return rc;
  CapiTrace("pCtx->card_type =%d\n", ctx->card_type);
  return ISDNNT_CreateSender(ctx);
}

int CAPI20_rcv_attach(int16_t card, int16_t card_type, int32_t timeout, const char *own_number, long event,
                      void **handle) {
  CapiCtx *ctx = nullptr;
  if (const int rc = attach_start(CAPI_ROLE_RECEIVER, card, card_type, rplxOwnParms(), handle, &ctx); rc != 0)
    return rc;
  ctx->receiver = 1;
  std::snprintf(ctx->own_number, sizeof ctx->own_number, "%s", own_number == nullptr ? "" : own_number);
  ctx->timeout = timeout == 0 ? 50 : timeout;
  return ISDNNT_CreateReceiver(ctx, event);
}

int WaitSendWindow(CapiCtx *ctx, int ms) {
  for (; ms > 0; ms -= kStep) {
    if (ctx->sig->wait(CAPI_SEM_SEND, kStep) == CAPI_WAIT_OK) return 0;
    if (stop_now(ctx, "CAPI20_snd_data") != 0) return CAPI_RC_STOP;
  }
  return CAPI_RC_NO_WINDOW;
}

int CAPI20_snd_data(void *handle, const char *buffer, int32_t *count, int32_t *cause, int32_t *diag) {
  if (cause != nullptr) *cause = 0;
  if (diag != nullptr) *diag = 0;
  auto *ctx = static_cast<CapiCtx *>(handle);
  if (ctx == nullptr || count == nullptr || (buffer == nullptr && *count > 0)) return CAPI_RC_FAIL;
  if (ctx->conn_state == 5 || !ctx->sig) {
    log_text(ctx, "CAPI20_ERROR", "CAPI20_snd_data: error disconnected");
    return CAPI_RC_DISCONNECTED;
  }
  const int n = *count;
  if (n <= 0) {
    log_text(ctx, "CAPI20_ERROR", "CAPI20_snd_data: error no data");
    return CAPI_RC_NO_DATA;
  }
  if (!has_ncci(ctx)) {
    log_text(ctx, "CAPI20_ERROR", "CAPI20_snd_data: NCCI state reset");
    CapiTrace("CAPI20_snd_data: error invalid NCCI, NCCI=%d", ctx->ncci.load());
    return CAPI_RC_NO_NCCI;
  }
  if (const int stop = CapiCheckStop(ctx, 0); stop != 0) {
    CapiTrace("CAPI20_snd_data: CheckStopRequest, rc = %d.\n", stop);
    if (stop == CAPI_RC_STOP) {
      ctx->sig->release(CAPI_SEM_ACKN);  // a block the message thread holds back
      return fail(ctx, CAPI_RC_STOP);
    }
  }
  CapiTrace("CAPI20_snd_data: %d bytes to send.\n", n);
  const int p = ctx->packet_size;
  const int blocks = (n + p - 1) / p;
  const auto *data = reinterpret_cast<const uint8_t *>(buffer);
  for (int b = 0; b < blocks; ++b) {
    const bool final = b == blocks - 1;
    const int length = final ? n - b * p : p;
    if (final) {
      if (n % p != 0)
        CapiTrace("capi_sendf no M_Bit mod_packets= %d.\n", n % p);
      else
        CapiTrace("capi_sendf no M_Bit full size.\n");
    }
    if (const int rc = WaitSendWindow(ctx, ctx->timeout * 1000); rc != 0) return fail(ctx, rc);
    bool fatal = false;
    const unsigned rc = put_block(ctx, data + static_cast<size_t>(b) * p, length, final ? 0 : 2, b + 1, &fatal);
    if (rc == 0) continue;
    if (rc == kNoSlot) break;  // the window was woken by the clearing: its reason below
    log_value(ctx, "CAPI20_ERROR", " 0x%04x - %s.", rc);
    if (fatal) return MapCapiInfo(rc);
    return fail(ctx, MapCapiInfo(rc));
  }
  const unsigned e =
      static_cast<unsigned>(ctx->s_iDiscDiag != 0 ? ctx->s_iDiscDiag.load() : ctx->last_isdn_error.load());
  if (e == 0 && ctx->conn_state != 5) {
    ctx->bytes_sent += n;
    return 0;
  }
  if (e == 0) {
    log_text(ctx, "CAPI20_ERROR", "CAPI20_snd_data: error disconnected");
    return fail(ctx, CAPI_RC_DISCONNECTED);
  }
  log_value(ctx, e == 0x3490 || e == 0x349F ? "CAPI20_INFO" : "CAPI20_ERROR", " 0x%04x - %s.", e);
  return fail(ctx, MapCapiInfo(e));
}

int CAPI20_rcv_data(void *handle, char *buffer, int32_t *count, int32_t *cause, int32_t *diag) {
  const char *const who = "CAPI20_rcv_data";
  if (cause != nullptr) *cause = 0;
  if (diag != nullptr) *diag = 0;
  auto *ctx = static_cast<CapiCtx *>(handle);
  if (ctx == nullptr || buffer == nullptr || count == nullptr) return CAPI_RC_FAIL;
  const int max_bytes = *count;
  *count = 0;
  int total_bytes = 0;
  if (!ctx->sig) {
    log_text(ctx, "CAPI20_ERROR", "CAPI20_rcv_data: error disconnected");
    return CAPI_RC_DISCONNECTED;
  }
  char text[160];
  static const int kEvents[] = {CAPI_SEM_DATA, CAPI_SEM_NODATA};
  bool more_seen = false;
  for (bool more = true; more;) {
    int which = 0;
    if (ctx->sig->wait_any(kEvents, 2, ctx->timeout * 1000, &which) != CAPI_WAIT_OK) {
      if (more_seen)
        CapiTrace("%s: more data expected.\n", who);
      else
        CapiTrace("%s: WAIT_TIMEOUT no data reveived.\n", who);
      CapiDisconnect(ctx, 0);
      ExitCapiDriver(ctx);
      CapiLog(ctx, "CAPI20_DROUT", nullptr, nullptr);
      return CAPI_RC_DATA_TIMEOUT;
    }
    if (which == CAPI_SEM_NODATA) {
      CapiTrace("%s: pCtx->hNoDataEvent posted - no data reveived.\n", who);
      const unsigned e = static_cast<unsigned>(ctx->last_isdn_error.load());
      return e != 0 ? MapCapiInfo(e) : CAPI_RC_NO_DATA;
    }
    more = ctx->more_data != 0;
    more_seen = more_seen || more;
    const int length = ctx->rx_length;
    if (ctx->rx_overflow) {
      CapiTrace("%s: data overflow, block of %d bytes.\n", who, length);
      std::snprintf(text, sizeof text, "%d", length);
      CapiLog(ctx, "CAPI20_RNODA", text, nullptr);
      return drop_block(ctx, CAPI_RC_OVERFLOW);
    }
    if (const unsigned e = static_cast<unsigned>(ctx->last_isdn_error.load()); e != 0) return MapCapiInfo(e);
    CapiTrace("total_bytes=%d, max_bytes=%d.\n", total_bytes, max_bytes);
    CapiTrace("Attempting to copy packet: %d bytes.\n", length);
    if (total_bytes + length > max_bytes) {
      CapiTrace("CAPI20_rcv_data: data overflow, total_bytes=%d + bytes=%d, max_bytes=%d.\n", total_bytes, length,
                max_bytes);
      std::snprintf(text, sizeof text, "%d", total_bytes + length);
      CapiLog(ctx, "CAPI20_RNODA", text, nullptr);
      return drop_block(ctx, CAPI_RC_OVERFLOW);
    }
    if (length <= 0) {
      CapiTrace("CAPI20_rcv_data: error no Data, bytes=%d.\n", length);
      std::snprintf(text, sizeof text, "%d", length);
      CapiLog(ctx, "CAPI20_RNODA", text, nullptr);
      return drop_block(ctx, CAPI_RC_NO_DATA);
    }
    std::memcpy(buffer + total_bytes, ctx->p_data_tmp.data(), static_cast<size_t>(length));
    total_bytes += length;
    CapiTrace("%d Packets copied.\n", length);
    if (const int ack = ctx->ack_result; ack != 0) {
      if (ack == CAPI_WAIT_TIMEOUT) {
        CapiTrace("ISDN Error : Timeout in data acknowledge.\n");
        log_text(ctx, "CAPI20_ERROR", " Timeout in data acknowledge - no data.");
        return fail(ctx, CAPI_RC_DATA_TIMEOUT);
      }
      CapiTrace("WaitForSingleObject, pCtx->hAcknEvent rc = %d.\n", ack);
      std::snprintf(text, sizeof text, " WaitForSingleObject, pCtx->hAcknEvent rc = %d.", ack);
      log_text(ctx, "CAPI20_ERROR", text);
      return fail(ctx, CAPI_RC_WAIT);
    }
    ctx->sig->release(CAPI_SEM_ACKN);
    if (const unsigned e = static_cast<unsigned>(ctx->last_isdn_error.load()); e != 0) {
      CapiTrace("ISDN Error : 0x%04x - %s.\n", e, CapiInfoText(e));
      log_value(ctx, "CAPI20_ERROR", " 0x%04x - %s.", e);
      return fail(ctx, MapCapiInfo(e));
    }
  }
  *count = total_bytes;
  CapiTrace("CAPI20_rcv_data : OK.\n");
  return 0;
}

int CAPI20_detach(void *handle, int32_t *charges, int esid_sent) {
  auto *ctx = static_cast<CapiCtx *>(handle);
  if (ctx == nullptr || !take_live(ctx)) return 0;  // none, or detached before
  ++ctx->detach_count;
  ctx->EFlg_ESID_send = esid_sent;
  if (ctx->appl_id == 0) {
    end_of_d_session(ctx);
    CapiCtxFree(ctx);
    return 0;
  }
  CapiTrace("Performing CAPI20_detach\n");
  CapiTrace("Total number of bytes sent : %ld.\n", static_cast<long>(ctx->bytes_sent));
  CapiDisconnect(ctx, 0);
  if (charges != nullptr) *charges = ctx->charges;
  CapiTrace("Charges reported by the network : %d.\n", ctx->charges.load());
  ExitCapiDriver(ctx);
  end_of_d_session(ctx);
  const unsigned e = static_cast<unsigned>(ctx->last_isdn_error.load());
  if (e != 0) log_value(ctx, "CAPI20_ERROR", " 0x%04x - %s", e);
  CapiTrace("CAPI20_detach : ***  OK  ***\n");
  const int rc = MapCapiInfo(e);
  CapiCtxFree(ctx);
  return rc;
}

}  // extern "C"
