// The CAPI message thread: waits for the application's messages, reads each
// one within the length the kit gives it, and dispatches it to the two state
// machines of the connection.
//
// Every read of a parameter is checked against the message's length: a
// message too short for a field it needs is traced and dropped, never read
// past its end.  Confirmations set last_isdn_error from their Info; every
// CAPI value above 0x1000 the thread sees wakes all waiters.  A DATA_B3_IND
// is handed over through p_data_tmp one block at a time: the thread waits
// for the receive operation to take it before it answers DATA_B3_RESP.  A
// block above 4,096 bytes is not copied: the call is cleared and rx_overflow
// tells the receive operation (2101110).
// Invariants:
//  1. Every message put goes out under the driver lock.
//  2. A DISCONNECT_IND of a call rejected as busy is answered for that call
//     and leaves the context's own call alone.
//  3. A message is read only from a copy taken under the driver lock: the
//     kit frees its own at the release, which ExitCapiDriver makes under it.
#include "comm/drivers/isdn/rplxcapithr.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/drivers/isdn/rplxcapictx.h"

namespace {

constexpr int kDumpMax = 256;   // bytes of a received block in the level-9 dump
constexpr int kInfoDumpMax = 32;  // bytes of an information element traced

bool word_at(const CapiInMsg *m, int off, unsigned *v) {
  if (off < 0 || off + 2 > m->nparams) return false;
  *v = m->params[off] | (m->params[off + 1] << 8);
  return true;
}

bool dword_at(const CapiInMsg *m, int off, uint32_t *v) {
  if (off < 0 || off + 4 > m->nparams) return false;
  *v = 0;
  for (int i = 3; i >= 0; --i) *v = (*v << 8) | m->params[off + i];
  return true;
}

bool qword_at(const CapiInMsg *m, int off, uint64_t *v) {
  if (off < 0 || off + 8 > m->nparams) return false;
  *v = 0;
  for (int i = 7; i >= 0; --i) *v = (*v << 8) | m->params[off + i];
  return true;
}

// A struct at off: its contents and length, and the offset after it.  A
// length byte 0xFF is followed by a 16-bit length.
bool struct_at(const CapiInMsg *m, int off, const uint8_t **data, int *len, int *next) {
  if (off < 0 || off + 1 > m->nparams) return false;
  int start = off + 1;
  int n = m->params[off];
  if (n == 0xFF) {
    if (off + 3 > m->nparams) return false;
    n = m->params[off + 1] | (m->params[off + 2] << 8);
    start = off + 3;
  }
  if (start + n > m->nparams) return false;
  *data = m->params + start;
  *len = n;
  if (next != nullptr) *next = start + n;
  return true;
}

// Digits of a number struct after skip octets, kept to 39 characters.
void number_text(const uint8_t *data, int len, int skip, char *out) {
  int n = len - skip;
  if (n > CAPI_NUMBER_DIGITS) n = CAPI_NUMBER_DIGITS;
  for (int i = 0; i < n; ++i) {
    const uint8_t c = data[skip + i];
    out[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  out[n > 0 ? n : 0] = '\0';
}

void (*g_observer)(const CapiCtx *, int, int) = nullptr;

void set_plci_state(CapiCtx *ctx, int state) {
  ctx->plci_state = state;
  if (g_observer != nullptr) g_observer(ctx, state, -1);
}

void set_b3_state(CapiCtx *ctx, int state) {
  ctx->b3_state = state;
  if (g_observer != nullptr) g_observer(ctx, -1, state);
}

void release(CapiCtx *ctx, int id) {
  if (ctx->sig) ctx->sig->release(id);
}

void dropped(const CapiInMsg *m, const char *why) {
  CapiTrace("%s dropped: %s\n", CapiMessageName(m->command), why);
}

void confirmation(CapiCtx *ctx, const CapiInMsg *m) {
  unsigned info = 0;
  const int off = m->command == CAPI_DATA_B3_CONF ? 2 : 0;
  if (!word_at(m, off, &info)) {
    dropped(m, "no Info");
    return;
  }
  if (m->command == CAPI_LISTEN_CONF && ctx->plci_state != CAPI_PLCI_IDLE) return;  // not ours to answer
  ctx->last_isdn_error = static_cast<int32_t>(info);
  switch (m->command) {
    case CAPI_CONNECT_CONF:
      if (info > 0x1000) CapiWakeAll(ctx);
      if (ctx->receiver && ctx->d_channel) release(ctx, CAPI_SEM_LISTEN);
      break;
    case CAPI_LISTEN_CONF:
      if (info != 0) {
        release(ctx, CAPI_SEM_CONNECT_I);
        release(ctx, CAPI_SEM_CONNECT);
      }
      release(ctx, CAPI_SEM_LISTEN);
      break;
    case CAPI_DATA_B3_CONF: {
      unsigned handle = 0;
      if (word_at(m, 0, &handle)) CapiSlotFree(ctx, static_cast<uint16_t>(handle));
      release(ctx, CAPI_SEM_SEND);
      break;
    }
    default:
      if (info > 0x1000) CapiWakeAll(ctx);
      break;
  }
  HandleConnectionMessage(ctx, m);
}

void busy_reject(CapiCtx *ctx, const CapiInMsg *m) {
  ctx->ind_num = m->number;
  ctx->busy_plci = static_cast<int32_t>(m->address);
  CapiLockGuard lock;
  ctx->last_isdn_error = static_cast<int32_t>(CapiConnectResp(ctx, m->address, m->number, CAPI_REJECT_BUSY));
}

void info_ind(CapiCtx *ctx, const CapiInMsg *m) {
  ctx->ind_num = m->number;
  unsigned number = 0;
  const uint8_t *element = nullptr;
  int len = 0;
  if (!word_at(m, 0, &number) || !struct_at(m, 2, &element, &len, nullptr)) {
    dropped(m, "short INFO_IND");
    return;
  }
  if (number <= 0x3FFF) {
    CapiTrace("INFO_I: Info element type %d\n", number);
    if (len == 0) CapiTrace("INFO_I: Information 00 - normal release\n");
    for (int i = 0; i < len && i < kInfoDumpMax; ++i) CapiTrace("INFO_I: Information 0x%02x\n", element[i]);
  } else if (number <= 0x7FFF) {
    if (len == 4)
      ctx->charges = static_cast<int32_t>(element[0] | (element[1] << 8) | (element[2] << 16) |
                                          (static_cast<uint32_t>(element[3]) << 24));
  } else {
    CapiTrace("INFO_I: message type 0x%04x\n", number & 0xFF);
  }
  CapiTrace("INFO_I: Info Number 0x%04x\n", number);
  ctx->plci = static_cast<int32_t>(m->address & 0xFFFF);
  CapiLockGuard lock;
  ctx->last_isdn_error = static_cast<int32_t>(CapiPlainResp(ctx, CAPI_INFO_RESP, m->address & 0xFFFF, m->number));
}

void disconnect_ind(CapiCtx *ctx, const CapiInMsg *m) {
  unsigned reason = 0;
  if (!word_at(m, 0, &reason)) reason = 0;  // a reason missing reads as none
  const int32_t busy = ctx->busy_plci;
  if (busy != 0 && static_cast<int32_t>(m->address) == busy) {
    // The clearing of the call we rejected as busy: answered, our own call
    // and its values stay as they are.
    CapiLockGuard lock;
    (void)CapiPlainResp(ctx, CAPI_DISCONNECT_RESP, static_cast<uint32_t>(busy), m->number);  // its answer only
    ctx->disc_answered = 1;
    if (reason > 0x1000) CapiTrace("DISCONNECT_I: pCtx->s_iDiscDiag = 0x%04x\n", reason);
    ctx->busy_plci = 0;
    return;
  }
  ctx->ind_num = m->number;
  if (ctx->call_action != 0) {
    // The clearing of an offer this station ignored or rejected (another
    // station may have got it): answered, the context's values stay.
    {
      CapiLockGuard lock;
      (void)CapiPlainResp(ctx, CAPI_DISCONNECT_RESP, m->address, m->number);  // its answer only
    }
    CapiTrace("DISCONNECT_I: offer not taken, reason 0x%04x\n", reason);
    ctx->call_action = 0;
    set_plci_state(ctx, CAPI_PLCI_IDLE);
    ctx->plci = ctx->plci & 0xFF;
    return;
  }
  ctx->s_iDiscDiag = static_cast<int32_t>(reason);
  ctx->last_isdn_error = static_cast<int32_t>(reason);
  {
    CapiLockGuard lock;
    (void)CapiPlainResp(ctx, CAPI_DISCONNECT_RESP, static_cast<uint32_t>(ctx->plci.load()), m->number);  // the call ends either way
    ctx->disc_answered = 1;
  }
  CapiTrace("DISCONNECT_I: pCtx->last_isdn_error = 0x%04x\n", reason);
  if (reason >= 0x1001 && reason <= 0x32FF) CapiWakeAll(ctx);
  set_plci_state(ctx, CAPI_PLCI_IDLE);
  ctx->conn_state = 5;
  ctx->plci = ctx->plci & 0xFF;
  ctx->connected = 0;
  CapiWakeAll(ctx);
}

void connect_ind(CapiCtx *ctx, const CapiInMsg *m) {
  const unsigned action = CheckIncomingCall(ctx, m);
  ctx->call_action = static_cast<int32_t>(action);
  ctx->ind_num = m->number;
  {
    CapiLockGuard lock;
    ctx->last_isdn_error = static_cast<int32_t>(CapiConnectResp(ctx, m->address, m->number, action));
  }
  CapiTrace("Incomming call, Action : %d = %s\n", action, CapiRejectText(action));
  if (action == CAPI_REJECT_ACCEPT) {
    release(ctx, CAPI_SEM_CONNECT_I);
    {
      CapiLockGuard lock;
      ctx->last_isdn_error = static_cast<int32_t>(CapiListenReq(ctx, 0));
    }
    set_plci_state(ctx, CAPI_PLCI_INCOMING);
  } else {
    set_plci_state(ctx, CAPI_PLCI_IDLE);
    if (CapiTraceLevel() >= 4) {
      char text[128];
      std::snprintf(text, sizeof text, "Incomming call, Action : %d = %s", action, CapiRejectText(action));
      CapiLog(ctx, "CAPI20_INFO", text, nullptr);
    }
  }
}

void disconnect_b3_ind(CapiCtx *ctx, const CapiInMsg *m) {
  ctx->clear_received = 1;
  ctx->ind_num = m->number;
  unsigned reason = 0;
  if (!word_at(m, 0, &reason)) reason = 0;  // a reason missing reads as none
  ctx->last_isdn_error = static_cast<int32_t>(reason);
  unsigned rc = 0;
  {
    CapiLockGuard lock;
    rc = CapiPlainResp(ctx, CAPI_DISCONNECT_B3_RESP, m->address, m->number);
  }
  CapiTrace("DISCONNECT_B3_I: pCtx->last_isdn_error = 0x%04x\n", reason != 0 ? reason : rc);
  set_b3_state(ctx, CAPI_B3_NONE);
  ctx->ncci = ctx->ncci & 0xFFFF;
  CapiSlotFreeAll(ctx);  // the unconfirmed blocks went with the connection
  const uint8_t *ncpi = nullptr;
  int len = 0;
  if (struct_at(m, 2, &ncpi, &len, nullptr) && len == 5) {
    const int cause = ncpi[3], diag = ncpi[4];
    if (cause != 0 || diag != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "Cause = %d, Diagnostic = %d", cause, diag);
      CapiLog(ctx, "X25_ERROR", text, nullptr);
      ctx->x25_cause = cause;
      ctx->x25_diag = diag;
    }
  }
  ctx->last_isdn_error = static_cast<int32_t>(reason);
  if (reason <= 0x1000) {
    release(ctx, CAPI_SEM_CONNECT);
  } else {
    ctx->b3_disc_reason = static_cast<int32_t>(reason);
    CapiWakeAll(ctx);
  }
}

void data_b3_ind(CapiCtx *ctx, const CapiInMsg *m) {
  uint32_t data32 = 0;
  unsigned length = 0, handle = 0, flags = 0;
  if (!dword_at(m, 0, &data32) || !word_at(m, 4, &length) || !word_at(m, 6, &handle) || !word_at(m, 8, &flags)) {
    dropped(m, "short DATA_B3_IND");
    return;
  }
  uint64_t data64 = 0;
  (void)qword_at(m, 10, &data64);  // without the 64-bit field the block has no data here
  const uint8_t *data = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(data64));
  ctx->ind_num = m->number;
  ctx->rx_data_handle = static_cast<uint16_t>(handle);
  if (CapiTraceLevel() == 9 && data != nullptr && length > 0) {
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length && i < static_cast<unsigned>(kDumpMax); ++i) {
      std::snprintf(two, sizeof two, "%02x", data[i]);
      hex += two;
    }
    std::printf(" data: %s\n", hex.c_str());
    CapiTraceAlways("data received: %s\n", hex.c_str());
  }
  ctx->more_data = (flags & 2) ? 1 : 0;
  ctx->rx_length = static_cast<int32_t>(length);
  if (data == nullptr || length == 0) return;
  if (length > CAPI_DATA_TMP || ctx->p_data_tmp.size() < CAPI_DATA_TMP) {
    // Larger than the hand-over buffer: the call is cleared, the receive
    // operation learns it from rx_overflow.
    CapiTrace("DATA_B3_IND of %u bytes above %d: call cleared\n", length, CAPI_DATA_TMP);
    ctx->rx_overflow = 1;
    {
      CapiLockGuard lock;
      ctx->last_isdn_error = static_cast<int32_t>(capi_sendf(ctx, CAPI_DATA_B3_RESP, m->address, m->number, "w", handle));
      uint8_t ncpi[5];
      CapiBuildClearNcpi(0, ncpi);
      (void)capi_sendf(ctx, CAPI_DISCONNECT_B3_REQ, m->address, ctx->req_num++, "s", ncpi);  // DISCONNECT_B3_IND follows
    }
    release(ctx, CAPI_SEM_DATA);
    return;
  }
  std::memcpy(ctx->p_data_tmp.data(), data, length);
  release(ctx, CAPI_SEM_DATA);
  const int w = ctx->sig ? ctx->sig->wait(CAPI_SEM_ACKN, ctx->timeout * 1000) : CAPI_WAIT_TIMEOUT;
  if (ctx->iExitMessageHandler) return;  // released meanwhile: nothing to answer
  if (w != CAPI_WAIT_OK) ctx->ack_result = w;
  CapiLockGuard lock;
  ctx->last_isdn_error = static_cast<int32_t>(capi_sendf(ctx, CAPI_DATA_B3_RESP, m->address, m->number, "w", handle));
}

// Copies a message the kit handed out, and the data block of a DATA_B3_IND
// (whose 64-bit data field is then pointed at the copy).
void take_message(const uint8_t *msg, std::vector<uint8_t> *message, std::vector<uint8_t> *data) {
  const size_t length = msg[0] | (msg[1] << 8);
  message->assign(msg, msg + length);
  if (length < 30 || (msg[4] | (msg[5] << 8)) != CAPI_DATA_B3_IND) return;
  uint64_t ptr = 0;
  for (int i = 7; i >= 0; --i) ptr = (ptr << 8) | msg[22 + i];
  const size_t n = msg[16] | (msg[17] << 8);
  if (ptr == 0 || n == 0) return;
  const auto *block = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(ptr));
  data->assign(block, block + n);
  const auto copy = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data->data()));
  for (int i = 0; i < 8; ++i) (*message)[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(copy >> (8 * i));
}

}  // namespace

extern "C" {

int CapiReadMessage(const uint8_t *msg, size_t avail, CapiInMsg *out) {
  if (msg == nullptr || avail < 12) return -1;
  const unsigned length = msg[0] | (msg[1] << 8);
  if (length < 12 || length > avail) return -1;
  out->length = static_cast<uint16_t>(length);
  out->appl_id = static_cast<uint16_t>(msg[2] | (msg[3] << 8));
  out->command = static_cast<uint16_t>(msg[4] | (msg[5] << 8));
  out->number = static_cast<uint16_t>(msg[6] | (msg[7] << 8));
  out->address = static_cast<uint32_t>(msg[8]) | (static_cast<uint32_t>(msg[9]) << 8) |
                 (static_cast<uint32_t>(msg[10]) << 16) | (static_cast<uint32_t>(msg[11]) << 24);
  out->params = msg + 12;
  out->nparams = static_cast<int>(length) - 12;
  return 0;
}

unsigned CheckIncomingCall(CapiCtx *ctx, const CapiInMsg *m) {
  if (ctx->connected) return CAPI_REJECT_BUSY;
  char called[CAPI_NUMBER_DIGITS + 1] = "0";
  const uint8_t *data = nullptr;
  int len = 0, next = 0;
  if (struct_at(m, 2, &data, &len, &next) && len >= 2) number_text(data, len, 1, called);
  CapiTrace("Incomming call, called party number: %s\n", called);
  const size_t a = std::strlen(called), b = std::strlen(ctx->own_number);
  const size_t n = a < b ? a : b;
  for (size_t i = 1; i <= n; ++i)
    if (called[a - i] != ctx->own_number[b - i]) return CAPI_REJECT_IGNORE;
  unsigned cip = 0;
  if (!word_at(m, 0, &cip) || cip != ctx->cip_value) return CAPI_REJECT_INCOMPATIBLE;
  char calling[CAPI_NUMBER_DIGITS + 1] = "UNKNOWN";
  if (next > 0 && struct_at(m, next, &data, &len, nullptr) && len >= 3) number_text(data, len, 2, calling);
  std::snprintf(ctx->calling_party, sizeof ctx->calling_party, "%s", calling);
  CapiTrace("Incomming call, calling party number: %s\n", calling);
  return CAPI_REJECT_ACCEPT;
}

void HandleConnectionMessage(CapiCtx *ctx, const CapiInMsg *m) {
  if (ctx->busy_plci == 0) ctx->plci = static_cast<int32_t>(m->address & 0xFFFF);
  if (m->command == CAPI_DISCONNECT_IND) {
    disconnect_ind(ctx, m);
    return;
  }
  switch (ctx->plci_state.load()) {
    case CAPI_PLCI_IDLE:
      if (m->command == CAPI_CONNECT_CONF) {
        if (ctx->last_isdn_error == 0) set_plci_state(ctx, ctx->receiver ? CAPI_PLCI_INCOMING : CAPI_PLCI_OUTGOING);
      } else if (m->command == CAPI_CONNECT_IND) {
        connect_ind(ctx, m);
      } else {
        HandleB3Message(ctx, m);
      }
      break;
    case CAPI_PLCI_OUTGOING:
      if (m->command == CAPI_CONNECT_ACTIVE_IND) {
        ctx->ind_num = m->number;
        CapiLockGuard lock;
        ctx->last_isdn_error =
            static_cast<int32_t>(CapiPlainResp(ctx, CAPI_CONNECT_ACTIVE_RESP, m->address, m->number));
        set_plci_state(ctx, CAPI_PLCI_ACTIVE);
        set_b3_state(ctx, CAPI_B3_NONE);
        ctx->last_isdn_error = static_cast<int32_t>(CapiConnectB3Req(ctx));
      } else {
        HandleB3Message(ctx, m);
      }
      break;
    case CAPI_PLCI_INCOMING:
      if (m->command == CAPI_CONNECT_ACTIVE_IND) {
        ctx->ind_num = m->number;
        CapiLockGuard lock;
        ctx->last_isdn_error =
            static_cast<int32_t>(CapiPlainResp(ctx, CAPI_CONNECT_ACTIVE_RESP, m->address, m->number));
        set_plci_state(ctx, CAPI_PLCI_ACTIVE);
      } else {
        HandleB3Message(ctx, m);
      }
      break;
    default:
      if (m->command != CAPI_SELECT_B_PROTOCOL_CONF) HandleB3Message(ctx, m);
      break;
  }
}

void HandleB3Message(CapiCtx *ctx, const CapiInMsg *m) {
  ctx->ncci = static_cast<int32_t>(m->address);
  if (m->command == CAPI_DISCONNECT_B3_IND) {
    disconnect_b3_ind(ctx, m);
    return;
  }
  switch (ctx->b3_state.load()) {
    case CAPI_B3_NONE:
      if (m->command == CAPI_CONNECT_B3_CONF) {
        if (ctx->last_isdn_error == 0) set_b3_state(ctx, CAPI_B3_SETUP);
      } else if (m->command == CAPI_CONNECT_B3_IND) {
        ctx->ind_num = m->number;
        {
          CapiLockGuard lock;
          ctx->last_isdn_error =
              static_cast<int32_t>(capi_sendf(ctx, CAPI_CONNECT_B3_RESP, m->address, m->number, "ws", 0u, ctx->ncpi));
        }
        if (ctx->d_channel) release(ctx, CAPI_SEM_CONNECT_I);
        set_b3_state(ctx, CAPI_B3_SETUP);
        ctx->conn_state = 2;
        ctx->connected = 1;
      }
      break;
    case CAPI_B3_SETUP:
      if (m->command == CAPI_CONNECT_B3_ACTIVE_IND) {
        ctx->ind_num = m->number;
        {
          CapiLockGuard lock;
          ctx->last_isdn_error =
              static_cast<int32_t>(CapiPlainResp(ctx, CAPI_CONNECT_B3_ACTIVE_RESP, m->address, m->number));
        }
        set_b3_state(ctx, CAPI_B3_ACTIVE);
        ctx->conn_state = 2;
        release(ctx, CAPI_SEM_CONNECT);
      }
      break;
    case CAPI_B3_ACTIVE:
      if (m->command == CAPI_DATA_B3_IND) {
        data_b3_ind(ctx, m);
      } else if (m->command == CAPI_RESET_B3_IND) {
        ctx->ind_num = m->number;
        CapiLockGuard lock;
        ctx->last_isdn_error = static_cast<int32_t>(CapiPlainResp(ctx, CAPI_RESET_B3_RESP, m->address, m->number));
      }
      break;
    default: break;
  }
}

void CapiDispatchMessage(CapiCtx *ctx, const uint8_t *msg, size_t avail) {
  CapiInMsg m{};
  if (CapiReadMessage(msg, avail, &m) != 0) {
    CapiTrace("message of %zu bytes dropped: bad length\n", avail);
    return;
  }
  {
    CapiLockGuard lock;
    CapiTrace("%4d:%4d <=== %s : \n", m.appl_id, m.number, CapiMessageName(m.command));
  }
  if ((m.command >> 8) == 0x81) {
    confirmation(ctx, &m);
  } else if (m.command == CAPI_CONNECT_IND && ctx->plci_state != CAPI_PLCI_IDLE) {
    busy_reject(ctx, &m);
  } else if (m.command == CAPI_INFO_IND) {
    info_ind(ctx, &m);
  } else {
    HandleConnectionMessage(ctx, &m);
  }
}

void CapiMessageThread(CapiCtx *ctx) {
  const int level = CapiTraceLevel();
  for (;;) {
    if (ctx->iExitMessageHandler) {
      if (level == 1) CapiTraceAlways("in fromt of CAPI_WAIT_FOR_SIGNAL: pCtx->iExitMessageHandler signaled\n");
      return;
    }
    const unsigned r = ctx->kit.wait(ctx->appl_id);
    if (level == 10) CapiTraceAlways("CAPI_WAIT_FOR_SIGNAL: 0x%04x\n", r);
    if (ctx->iExitMessageHandler) {
      if (level == 1) CapiTraceAlways("after CAPI_WAIT_FOR_SIGNAL: pCtx->iExitMessageHandler signaled\n");
      return;
    }
    if (r == 0x1101 || r == 0x1104) {
      release(ctx, CAPI_SEM_CONNECT);
      release(ctx, CAPI_SEM_CONNECT_I);
      release(ctx, CAPI_SEM_SEND);
      return;
    }
    if (r > 0x1000) {
      ctx->last_isdn_error = static_cast<int32_t>(r);
      CapiTrace("WAIT_FOR_SIGNAL_ERROR : 0x%04x\n", r);
      CapiWakeAll(ctx);
      return;
    }
    if (r != 0 && (level == 1 || level == 9)) CapiTraceAlways("CAPI_WAIT_FOR_SIGNAL: 0x%04x\n", r);
    while (!ctx->iExitMessageHandler) {
      // The kit's message (and the data of a DATA_B3_IND) lives only until
      // the release, which ExitCapiDriver makes under the driver lock: the
      // message is taken and copied under it.
      std::vector<uint8_t> message, data;
      unsigned g = 0;
      {
        CapiLockGuard lock;
        if (ctx->iExitMessageHandler) break;
        void *msg = nullptr;
        g = ctx->kit.get(ctx->appl_id, &msg);
        if (g == 0 && msg != nullptr) take_message(static_cast<const uint8_t *>(msg), &message, &data);
      }
      if (g == 0x1104) break;
      if (g == 0x1101) {
        CapiWakeAll(ctx);
        return;
      }
      if (g > 0x1000) {
        ctx->last_isdn_error = static_cast<int32_t>(g);
        CapiTrace("%4d-GET_MESSAGE_ERROR : 0x%04x\n", ctx->appl_id, g);
        CapiTrace("pCtx->appl_id = %d\n", ctx->appl_id);
        CapiWakeAll(ctx);
        return;
      }
      if (g != 0 || message.empty()) break;
      CapiDispatchMessage(ctx, message.data(), message.size());
    }
    if (ctx->iExitMessageHandler && level > 0) CapiTraceAlways("CAPI_GET_MESSAGE: pCtx->iExitMessageHandler = TRUE\n");
  }
}

void CapiSetStateObserver(void (*observer)(const CapiCtx *ctx, int plci_state, int b3_state)) { g_observer = observer; }

void *CapiMessageThreadMain(void *arg) {
  auto *ctx = static_cast<CapiCtx *>(arg);
  CapiMessageThread(ctx);
  ctx->sig->set_thread_running(false);
  return nullptr;
}

}  // extern "C"
