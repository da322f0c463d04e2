// The X.25 packet level of one virtual call: codec, context, DATA packets,
// the per-state handling of received packets and the incoming call.
#include "comm/drivers/xot/rplxxotutl.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "comm/drivers/xot/rplxxottcp.h"
#include "comm/drivers/xot/rplxxottrc.h"
#include "core/base/lpdiag.h"
#include "core/base/prmget.h"

namespace {

// Octets before a packet's own fields: two with the format bits and the channel number, then the
// type octet. The user data of a DATA packet starts at this offset.
constexpr int kHeader = 3;
constexpr const char *kWord = "zynCom";

// True for an empty string, so a missing number passes and is later encoded as an address of
// length 0. The length limit is what allows the strcpy calls in x25_createCtx and the four-bit
// length fields in x25_encode_addresses.
bool is_digits(const char *s, size_t max) {
  size_t n = std::strlen(s);
  if (n > max) return false;
  for (size_t i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A null pointer, an empty string and one that starts with a blank all count as "not configured".
bool has_text(const char *s) { return s != nullptr && s[0] != '\0' && s[0] != ' '; }

// Puts both directions back to sequence number 0 and drops the peer-busy and ack-pending flags.
// Used when a call is set up, reset or cleared; numbers left from before would make the next P(S)
// or P(R) check fail.
void zero_sequence(X25Ctx *ctx) {
  ctx->flags = 0;
  ctx->vs = ctx->vr = ctx->va = ctx->last_pr_sent = 0;
}

// Minimum length of a received packet of a type: the header and the fields
// the type must carry.
int min_length(int type) {
  switch (type) {
    case X25_CALL_REQUEST:
    case X25_CLEAR_REQUEST:
    case X25_RESET_REQUEST:
    case X25_RESTART_REQUEST:
    case X25_INTERRUPT:
    case X25_DIAGNOSTIC:
    case X25_REGISTRATION_REQUEST:
    case X25_REGISTRATION_CONFIRMATION: return kHeader + 1;
    default: return kHeader;
  }
}

// A call packet is valid only when its address block and facility field
// lie inside the packet.
bool call_lengths_fit(const uint8_t *p, int length) {
  char a[X25_MAX_ADDRESS + 1];
  char b[X25_MAX_ADDRESS + 1];
  if (length == kHeader) return p[2] == X25_CALL_ACCEPTED;  // basic format
  int used = x25_decode_addresses(p + kHeader, length - kHeader, a, b);
  if (used < 0) return false;
  int rest = length - kHeader - used;
  // The facility field starts with its own length octet, hence the + 1. With rest 0 the packet
  // ends after the addresses and has neither facilities nor user data.
  return rest == 0 || p[kHeader + used] + 1 <= rest;
}

// Keeps at most X25_MAX_CUD octets and drops what follows. A negative count becomes 0, so the
// memcpy size cannot wrap.
void take_cud(X25Ctx *ctx, const uint8_t *p, int n) {
  if (n < 0) n = 0;
  if (n > X25_MAX_CUD) n = X25_MAX_CUD;
  std::memcpy(ctx->cud, p, static_cast<size_t>(n));
  ctx->cud_len = n;
}

// Answers the peer's clear and ends the call with the cause and diagnostic it sent; the diagnostic
// is optional and counts as 0 when absent. The confirmation must go first, because
// x25_call_cleared sets lcn to 0 and the packet is built from lcn.
void cleared_by_peer(X25Ctx *ctx, const uint8_t *p, int length) {
  x25_write_internal(ctx, X25_CLEAR_CONFIRMATION);
  x25_call_cleared(ctx, p[3], length > 4 ? p[4] : 0);
}

// Starts the clearing of the call from this side; the context is then in state 2 and waits for the
// peer's answer.
void protocol_error(X25Ctx *ctx) { x25_send_clear(ctx, 9, 2); }

// Shared result buffer of xot_rc_text; each call overwrites the text of the one before.
char g_rc_text[96];

}  // namespace

extern "C" {

// Handles the answer to the CALL REQUEST that x25_place_call sent. An accepted call goes to state
// 3 with fresh sequence numbers, a clear ends it, and other packet types are ignored while the
// timer keeps running.
int x25_state1_machine(X25Ctx *ctx, const X25Decoded *dp, const uint8_t *p, int length) {
  const X25Decoded &d = *dp;
  if (d.type == X25_CALL_ACCEPTED) {
    x25_stop_timer();
    zero_sequence(ctx);
    ctx->state = X25_STATE_3;
    // A three-octet CALL ACCEPTED carries no fields, so the facilities and user data set up by
    // x25_createCtx stay as they are.
    if (length > kHeader) {
      char a[X25_MAX_ADDRESS + 1];
      char b[X25_MAX_ADDRESS + 1];
      // Cannot yield -1 here: x25_decodePacket reported X25_CALL_ACCEPTED only after
      // call_lengths_fit had decoded the same block. The addresses are read just to find where the
      // facilities start.
      int pos = kHeader + x25_decode_addresses(p + kHeader, length - kHeader, a, b);
      if (pos < length) {
        int mask = 0;
        // Parses over the context's own values, so a facility the peer does not mention can keep
        // what was proposed, while fac_mask afterwards describes only what the peer sent.
        x25_parse_facilities(ctx, p + pos, length - pos, &ctx->fac, &mask);
        ctx->fac_mask = mask;
        // Skips the length octet and the facilities it counts; what remains is call user data.
        pos += p[pos] + 1;
      }
      take_cud(ctx, p + pos, length - pos);
    }
  } else if (d.type == X25_CLEAR_REQUEST) {
    cleared_by_peer(ctx, p, length);
  }
  return 0;
}

// Waits for the end of a clear that x25_send_clear started. When the peer's own CLEAR REQUEST
// crosses it, that one is confirmed too and its cause and diagnostic replace ours. DATA and other
// packets still on the way are dropped.
int x25_state2_machine(X25Ctx *ctx, const X25Decoded *dp, const uint8_t *p, int length) {
  const X25Decoded &d = *dp;
  if (d.type == X25_CLEAR_REQUEST) cleared_by_peer(ctx, p, length);
  // The confirmation keeps the cause and diagnostic of the clear this side
  // sent (a T21 expiry's 0/48 is what the line layer must report).
  else if (d.type == X25_CLEAR_CONFIRMATION) x25_call_cleared(ctx, ctx->cause, ctx->diag);
  return 0;
}

// Data transfer. DATA and RR/RNR packets both carry P(R), which is checked against the window
// before it moves va; a bad sequence number clears the call through protocol_error. A non-zero
// result comes only from storing data.
int x25_state3_machine(X25Ctx *ctx, const X25Decoded *dp, const uint8_t *p, int length) {
  const X25Decoded &d = *dp;
  switch (d.type) {
    case X25_DATA: {
      ctx->flags &= static_cast<uint8_t>(~X25_FLAG_PEER_BUSY);
      // P(S) must be exactly the next number expected, since there is no reordering. Both numbers
      // are tested before any state moves, so a bad packet neither acknowledges frames nor stores
      // octets.
      if (d.ps != ctx->vr || !x25_pr_valid(ctx, d.pr)) {
        protocol_error(ctx);
        return 0;
      }
      x25_frames_acked(ctx, d.pr);
      // On failure the call is already being cleared, so vr must not advance and no
      // acknowledgement may go out.
      int rc = x25_queue_rx_data(ctx, p, length, d.m);
      if (rc != 0) return rc;
      ctx->vr = static_cast<uint16_t>((ctx->vr + 1) % 8);
      // True when the peer has used up its window and cannot send more until it gets an
      // acknowledgement. Example: last_pr_sent 6, win_in 2 and vr now 0 give (6 + 2) % 8 == 0, so
      // RR goes out at once. A packet with the D bit is also acknowledged at once.
      if ((ctx->last_pr_sent + ctx->fac.win_in) % 8 == ctx->vr || d.d) {
        x25_stop_timer();
        x25_send_rr(ctx);
      } else {
        // The window is still open, so the acknowledgement may wait for T2; a DATA packet sent
        // meanwhile carries it in its P(R) and x25_send_data clears the flag.
        ctx->flags |= X25_FLAG_ACK_PENDING;
        x25_start_t2(ctx);
      }
      return 0;
    }
    case X25_RR:
    case X25_RNR:
      if (!x25_pr_valid(ctx, d.pr)) {
        protocol_error(ctx);
        return 0;
      }
      x25_frames_acked(ctx, d.pr);
      if (d.type == X25_RNR) ctx->flags |= X25_FLAG_PEER_BUSY;
      else ctx->flags &= static_cast<uint8_t>(~X25_FLAG_PEER_BUSY);
      return 0;
    case X25_CLEAR_REQUEST: cleared_by_peer(ctx, p, length); return 0;
    // The call survives a reset: it stays in state 3 and both sides count from 0 again. Octets
    // already stored in the target or the queue are not touched.
    case X25_RESET_REQUEST:
      x25_write_internal(ctx, X25_RESET_CONFIRMATION);
      x25_stop_timer();
      zero_sequence(ctx);
      return 0;
    case X25_INTERRUPT: x25_write_internal(ctx, X25_INTERRUPT_CONFIRMATION); return 0;
    case X25_INTERRUPT_CONFIRMATION: return 0;
    default: x25_trace(ctx, 2, "x25_state3_machine; unknown %02X in state 3.", d.type); return 0;
  }
}

// Waits for a reset to complete. A RESET REQUEST from the peer ends the wait just as the
// confirmation does, but must itself be confirmed. Packets of other types, except a clear, are
// dropped, as their numbers belong to the time before the reset.
int x25_state4_machine(X25Ctx *ctx, const X25Decoded *dp, const uint8_t *p, int length) {
  const X25Decoded &d = *dp;
  if (d.type == X25_CLEAR_REQUEST) {
    cleared_by_peer(ctx, p, length);
  } else if (d.type == X25_RESET_REQUEST || d.type == X25_RESET_CONFIRMATION) {
    if (d.type == X25_RESET_REQUEST) x25_write_internal(ctx, X25_RESET_CONFIRMATION);
    x25_stop_timer();
    zero_sequence(ctx);
    ctx->state = X25_STATE_3;
  }
  return 0;
}

// Stores the user data of a DATA packet into the receive target, or into
// the queue when no receive runs; a sequence longer than the area clears
// the call (cause 0, diagnostic 39) and fails the receive.
int x25_queue_rx_data(X25Ctx *ctx, const uint8_t *p, int length, int m) {
  X25RxBuffer *rx = ctx->target.pos != nullptr ? &ctx->target : &ctx->queue;
  if (rx == &ctx->queue) x25_trace(ctx, 2, "x25_queue_rx_data: use queue to receive data");
  int n = length - kHeader;
  // The limit applies to the octets collected so far plus this packet, and it is tested before the
  // copy. With capacity 1000 and total 900, a packet of 100 octets still fits and one of 101 does
  // not.
  if (n > rx->capacity - rx->total) {
    x25_trace(ctx, 2, "x25_queue_rx_data: data longer than the receive buffer (%d octets)", rx->capacity);
    x25_send_clear(ctx, 0, 39);
    return XOT_RC_RECEIVE;
  }
  std::memcpy(rx->pos, p + kHeader, static_cast<size_t>(n));
  rx->pos += n;
  rx->total += n;
  // M unset marks the last packet of a sequence. The queue can hold several sequences, so
  // queue_ends records the offset at which each one ends: sequences of 100 and 50 octets give 100
  // and 150.
  if (!m) {
    rx->complete = 1;
    if (rx == &ctx->queue) ctx->queue_ends.push_back(rx->total);
  }
  return 0;
}

// Moves the oldest queued sequence into the receive target, which x25_set_rx_target must have set.
// If no sequence is complete yet, it hands over what has arrived with complete 0, and later
// packets of that sequence go straight to the target.
int x25_take_queued(X25Ctx *ctx) {
  X25RxBuffer &q = ctx->queue;
  X25RxBuffer &t = ctx->target;
  // Testing the total alone would lose a complete sequence of zero octets, which has an entry in
  // queue_ends but no data.
  if (q.total < 1 && ctx->queue_ends.empty()) return 0;
  const bool whole = !ctx->queue_ends.empty();
  const int n = whole ? ctx->queue_ends.front() : q.total;
  if (n > t.capacity - t.total) {
    x25_trace(ctx, 2, "x25_take_queued: %d queued octets exceed the receive buffer (%d octets)", n, t.capacity);
    // The octets cannot be delivered in part, so the whole queue is discarded, later sequences
    // included, before the call is cleared.
    q.total = q.complete = 0;
    q.pos = q.start;
    ctx->queue_ends.clear();
    x25_send_clear(ctx, 0, 39);
    return XOT_RC_RECEIVE;
  }
  std::memcpy(t.pos, q.start, static_cast<size_t>(n));
  t.pos += n;
  t.total += n;
  t.complete = whole ? 1 : 0;
  // What follows moves to the queue's start.
  std::memmove(q.start, q.start + n, static_cast<size_t>(q.total - n));
  q.total -= n;
  q.pos = q.start + q.total;
  if (whole) {
    ctx->queue_ends.erase(ctx->queue_ends.begin());
    // The remaining ends count from the old start of the queue. With ends 100 and 150, taking 100
    // octets leaves one entry, which becomes 50.
    for (int &end : ctx->queue_ends) end -= n;
  }
  q.complete = ctx->queue_ends.empty() ? 0 : 1;
  return 0;
}


// Sends the text to the trace hook of the context, or without one to LPDIAG, with levels up to 2
// also going to the line log as errors. ctx may be null, which is needed while no context exists.
// Text beyond 511 characters is cut.
void x25_trace(X25Ctx *ctx, int level, const char *fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (ctx != nullptr && ctx->io.trace != nullptr) {
    ctx->io.trace(ctx->io.user, level, text);
    return;
  }
  LPDIAG(kWord, "x", level, "%s", text);
  if (level <= 2) xot_line_log(XOT_TRC_ERROR, "%s", text);
}

// Returns a static buffer, valid until the next call; copy the text if two codes must appear in
// one message. A code that is not in the table gives "unknown xot error value" with its number.
const char *xot_rc_text(int rc) {
  static const struct {
    int rc;
    const char *text;
  } kTexts[] = {
      {0, "no error"},
      {97, "stop command found"},
      {2101011, "open socket failed"},
      {2101012, "setsockopt failed"},
      {2101013, "bind socket failed"},
      {2101014, "listen socket failed"},
      {2101015, "accept socket failed"},
      {2101016, "receive failed"},
      {2101017, "wrong parameter"},
      {2101018, "wrong X.25 packet type"},
      {2101019, "alloc failed"},
      {2101020, "wrong called number"},
      {2101021, "wrong calling number"},
      {2101022, "wrong xot router address"},
      {2101023, "WSAStartup() failed"},
      {2101024, "gethost() failed"},
      {2101025, "connect to XOT router failed"},
      {2101027, "socket is closed"},
      {2101029, "send data failed"},
      {2101030, "gethostbyname() failed"},
      {2101031, "wrong xot-header version"},
      {2101032, "state is not connected"},
      {2101033, "facilities refused (reverse charging not allowed)"},
      {2101034, "configured facility string invalid"},
      {2101035, "timeout occured"},
      {2101036, "called number unknown"},
      {2101037, "calling number unknown"},
      {2101038, "create receiver failed for X.25"},
      {2101039, "create receiver failed for X.25"},
      {2101040, "try send data, but is not connected"},
      {2101041, "try receive data, but is not connected"},
  };
  const char *text = "unknown xot error value";
  for (const auto &t : kTexts)
    if (t.rc == rc) text = t.text;
  std::snprintf(g_rc_text, sizeof g_rc_text, "rc=%d, %s", rc, text);
  return g_rc_text;
}

// Returns the number of octets, or 0 when the text is empty, has an odd length, does not fit or
// holds a character that is not hex. "0a1F" gives 2 octets, 0x0A and 0x1F.
int x25_hex_to_bytes(const char *text, uint8_t *bytes, int room) {
  size_t n = std::strlen(text);
  // A failed conversion leaves a first octet of 0. The facility check in x25_createCtx relies on
  // it: it then compares 0 with 0 + 1 and rejects the string.
  if (room > 0) bytes[0] = 0;
  if (n % 2 != 0 || static_cast<int>(n / 2) > room) return 0;
  for (size_t i = 0; i < n; i += 2) {
    int hi = hex_value(text[i]);
    int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) {
      if (room > 0) bytes[0] = 0;
      return 0;
    }
    bytes[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return static_cast<int>(n / 2);
}

// Builds a context from the configuration and hands it to the caller only on success; on each
// error path out stays null and the unique_ptr frees the memory. No socket is opened here. The
// caller releases the result with x25_ReleaseCtx.
int x25_createCtx(const X25Config *cfg, int sender, const X25Io *io, X25Ctx **out) {
  *out = nullptr;
  if (cfg == nullptr || (io != nullptr && io->send == nullptr)) return XOT_RC_PARAM;
  std::unique_ptr<X25Ctx> ctx(new (std::nothrow) X25Ctx{});
  const char *who = sender ? "x25_createSndCtx" : "x25_createRcvCtx";
  if (!ctx) {
    x25_trace(nullptr, 2, "%s: alloc of CTX failed", who);
    return XOT_RC_ALLOC;
  }
  // Without hooks from the caller, packets go out through xot_frame_send with the context itself
  // as the user pointer. The address stays valid because release() later hands over the same
  // object.
  ctx->io = io != nullptr ? *io : X25Io{ctx.get(), xot_frame_send, nullptr};
  ctx->sock = -1;
  ctx->rport = ctx->lport = XOT_PORT;
  ctx->trace_flags = static_cast<uint8_t>(cfg->trace_flags);
  xot_set_trace_flags(cfg->trace_flags);
  ctx->dbit_wanted = static_cast<uint8_t>(cfg->dbit & 0xFF);
  ctx->t2 = 3;
  ctx->t21 = 200;
  ctx->t22 = 180;
  ctx->t23 = 180;
  ctx->lcn = 1;
  if (sender && has_text(cfg->userdata)) {
    ctx->cud_len = x25_hex_to_bytes(cfg->userdata, ctx->cud, X25_MAX_CUD);
    x25_trace(ctx.get(), 7, "x25_createSndCtx: cud: %s", cfg->userdata);
  }
  // Turns the exception into a return code, as with the failed allocation of the context above.
  try {
    ctx->queue_mem.assign(X25_RX_QUEUE, 0);
  } catch (const std::bad_alloc &) {
    return XOT_RC_ALLOC;
  }
  ctx->queue.capacity = X25_RX_QUEUE;
  ctx->queue.start = ctx->queue.pos = ctx->queue_mem.data();
  ctx->fac_mask = X25_FAC_PSIZE | X25_FAC_WINDOW;
  ctx->fac.psize_in = ctx->fac.psize_out = 7;
  ctx->fac.throughput = 0xAA;
  const char *link = cfg->link != nullptr ? cfg->link : "";
  // The fourth character of the link name chooses the default window: 2 for an X in either case,
  // otherwise 7. Names shorter than four characters get 7. A configured facility string can still
  // override it.
  bool narrow = std::strlen(link) >= 4 && (link[3] == 'X' || link[3] == 'x');
  ctx->fac.win_in = ctx->fac.win_out = narrow ? 2 : 7;
  if (cfg->l3packetsz > 0) ctx->fac.psize_in = ctx->fac.psize_out = x25_psize_code(cfg->l3packetsz);
  if (has_text(cfg->facilities)) {
    const char *kind = sender ? "send" : "rec";
    uint8_t bytes[128];
    int n = x25_hex_to_bytes(cfg->facilities, bytes, static_cast<int>(sizeof bytes));
    // The configured string is a whole facility field, length octet included. For example, a
    // string whose first octet is 02 must have three octets in total (3 == 2 + 1).
    if (n != bytes[0] + 1) {
      x25_trace(ctx.get(), 2, "%s(2): wrong %s facilities: (%s).", who, kind, cfg->facilities);
      return XOT_RC_FACILITIES;
    }
    // Parsed into a copy that starts from the defaults, so facilities missing from the string keep
    // them. The parser must consume exactly n octets, or the string is refused.
    X25Facilities values = ctx->fac;
    int mask = 0;
    if (x25_parse_facilities(ctx.get(), bytes, n, &values, &mask) != n) {
      x25_trace(ctx.get(), 2, "%s(1): wrong %s facilities: (%s).", who, kind, cfg->facilities);
      return XOT_RC_FACILITIES;
    }
    ctx->fac_mask |= mask;
    ctx->fac = values;
  }
  const char *called = cfg->called != nullptr ? cfg->called : "";
  const char *calling = cfg->calling != nullptr ? cfg->calling : "";
  // A sender has both numbers. A receiver passes only its own number, in calling; since that is
  // the number a caller dials, a bad one returns XOT_RC_CALLED. x25_rx_call_request later
  // overwrites the field with the peer's number.
  if (sender) {
    if (!is_digits(called, X25_MAX_ADDRESS)) {
      x25_trace(ctx.get(), 2, "x25_createSndCtx: wrong called num: %s", called);
      return XOT_RC_CALLED;
    }
    if (!is_digits(calling, X25_MAX_ADDRESS)) {
      x25_trace(ctx.get(), 2, "x25_createSndCtx: wrong calling num: %s", calling);
      return XOT_RC_CALLING;
    }
    std::strcpy(ctx->called, called);
  } else if (!is_digits(calling, X25_MAX_ADDRESS)) {
    x25_trace(ctx.get(), 2, "x25_createRcvCtx: wrong called num: %s", calling);
    return XOT_RC_CALLED;
  }
  std::strcpy(ctx->calling, calling);
  *out = ctx.release();
  return 0;
}

// Closes the socket if it is still marked open and frees the context, queue memory included. Null
// is accepted. The pointer is invalid afterwards.
int x25_ReleaseCtx(X25Ctx *ctx) {
  if (ctx == nullptr) return 0;
  if (ctx->sock_flags & XOT_SOCK_OPEN) {
    xot2tcp_do_close(ctx->sock);
    ctx->sock_flags &= ~(XOT_SOCK_OPEN | XOT_SOCK_NONBLOCK);
    xot_line_log(XOT_TRC_CONNECT, "x25_ReleaseCtx close socket %d.", ctx->sock);
    ctx->sock = -1;
  }
  delete ctx;
  return 0;
}

X25Ctx *xotCtxFromHandle(void *handle) { return static_cast<X25Ctx *>(handle); }

int xot_get_socket_error(void *handle, int *error) {
  X25Ctx *ctx = xotCtxFromHandle(handle);
  if (ctx == nullptr) return XOT_RC_PARAM;
  *error = ctx->sock_error;
  return 0;
}

int xot_get_cause_diag(void *handle, int *cause, int *diag) {
  X25Ctx *ctx = xotCtxFromHandle(handle);
  if (ctx == nullptr) return XOT_RC_PARAM;
  *cause = ctx->cause;
  *diag = ctx->diag;
  return 0;
}

// Writes both length digits in one octet, calling in the high half, then the digits of called and
// calling with no gap between them. Called "123" and calling "45" give 23 12 34 50 (hex) and
// return 4. The block needs 1 + (digits + 1) / 2 octets.
int x25_encode_addresses(uint8_t *block, const char *called, const char *calling) {
  if (!is_digits(called, X25_MAX_ADDRESS) || !is_digits(calling, X25_MAX_ADDRESS)) return -1;
  size_t ncd = std::strlen(called);
  size_t ncg = std::strlen(calling);
  block[0] = static_cast<uint8_t>(ncg << 4 | ncd);
  size_t total = ncd + ncg;
  std::memset(block + 1, 0, (total + 1) / 2);
  for (size_t i = 0; i < total; ++i) {
    int digit = (i < ncd ? called[i] : calling[i - ncd]) - '0';
    // The first digit of a pair assigns the octet and the second is merged into it; with an odd
    // total the last low half stays 0.
    if (i % 2 == 0) block[1 + i / 2] = static_cast<uint8_t>(digit << 4);
    else block[1 + i / 2] |= static_cast<uint8_t>(digit);
  }
  return static_cast<int>(1 + (total + 1) / 2);
}

// Reverses x25_encode_addresses and returns the octets used, or -1 when the block runs past avail;
// both texts are then empty. A length digit can be 15, so each output needs room for 16
// characters.
int x25_decode_addresses(const uint8_t *block, int avail, char *called, char *calling) {
  called[0] = calling[0] = '\0';
  if (avail < 1) return -1;
  int ncg = block[0] >> 4;
  int ncd = block[0] & 0x0F;
  int total = ncd + ncg;
  int used = 1 + (total + 1) / 2;
  if (used > avail) return -1;
  for (int i = 0; i < total; ++i) {
    uint8_t octet = block[1 + i / 2];
    char c = static_cast<char>('0' + (i % 2 == 0 ? octet >> 4 : octet & 0x0F));
    if (i < ncd) called[i] = c;
    else calling[i - ncd] = c;
  }
  called[ncd] = '\0';
  calling[ncg] = '\0';
  return used;
}

// Classifies a packet by its third octet and checks its length. An invalid packet gives
// X25_INVALID with the other fields at their initial values; it is traced here, and the callers
// decide what follows.
int x25_decodePacket(X25Ctx *ctx, const uint8_t *p, int length, X25Decoded *out) {
  *out = X25Decoded{};
  out->type = X25_INVALID;
  if (p == nullptr || length < kHeader) {
    x25_trace(ctx, 2, "x25_decodePacket:X.25: invalid PLP frame of %d octets", length < 0 ? 0 : length);
    return X25_INVALID;
  }
  int t = p[2];
  int type = X25_INVALID;
  switch (t) {
    case 0x0B: case 0x0F: case 0x13: case 0x17: case 0x1B: case 0x1F: case 0x23: case 0x27:
    case 0xF1: case 0xF3: case 0xF7: case 0xFB: case 0xFF: type = t; break;
    default:
      // For RR, RNR and REJ the upper three bits are P(R), so only the lower five identify the
      // type.
      if ((t & 0x1F) == 0x01 || (t & 0x1F) == 0x05 || (t & 0x1F) == 0x09) {
        out->pr = t >> 5;
        type = t & 0x1F;
      } else if ((t & 0x01) == 0) {
        out->q = (p[0] >> 7) & 1;
        out->d = (p[0] >> 6) & 1;
        out->m = (t >> 4) & 1;
        out->pr = t >> 5;
        out->ps = (t >> 1) & 7;
        type = X25_DATA;
      }
  }
  bool fits = type != X25_INVALID && length >= min_length(type);
  if (fits && (type == X25_CALL_REQUEST || type == X25_CALL_ACCEPTED)) fits = call_lengths_fit(p, length);
  if (!fits) {
    x25_trace(ctx, 2, "x25_decodePacket:X.25: invalid PLP frame %02X %02X %02X", p[0], p[1], p[2]);
    X25Decoded invalid{};
    invalid.type = X25_INVALID;
    *out = invalid;
    return X25_INVALID;
  }
  out->type = type;
  return type;
}

// Builds a control packet from the context; DATA has its own path in x25_send_data. length is set
// only on success. The capacity must be at least X25_CTRL_BUF whatever the type, as the individual
// fields are not checked against it.
int X25_encodePacket(int type, uint8_t *buf, int capacity, int *length, X25Ctx *ctx) {
  if (buf == nullptr || ctx == nullptr || capacity < X25_CTRL_BUF) return XOT_RC_PARAM;
  std::memset(buf, 0, static_cast<size_t>(capacity));
  // The channel number has 12 bits: the upper four share the first octet with the format bits.
  // Channel 0x123 gives 0x11 and 0x23.
  buf[0] = static_cast<uint8_t>(0x10 | ((ctx->lcn >> 8) & 0x0F));
  buf[1] = static_cast<uint8_t>(ctx->lcn & 0xFF);
  int n = kHeader;
  switch (type) {
    case X25_RR:
    case X25_RNR:
    case X25_REJ: buf[2] = static_cast<uint8_t>(type | (ctx->vr << 5)); break;
    case X25_CALL_REQUEST:
    case X25_CALL_ACCEPTED: {
      buf[2] = static_cast<uint8_t>(type);
      if (type == X25_CALL_REQUEST) {
        int a = x25_encode_addresses(buf + n, ctx->called, ctx->calling);
        if (a < 0) return XOT_RC_PARAM;
        n += a;
      } else {
        // An accepted call repeats no addresses: one octet with both lengths 0 stands for the
        // address block, and it must be there because facilities follow.
        buf[n++] = 0;
      }
      n += x25_encode_facilities(buf + n, &ctx->fac, ctx->fac_mask);
      if (type == X25_CALL_REQUEST || (ctx->fac.revcharge & 0x80)) {
        std::memcpy(buf + n, ctx->cud, static_cast<size_t>(ctx->cud_len));
        n += ctx->cud_len;
      }
      break;
    }
    case X25_CLEAR_REQUEST:
    case X25_RESET_REQUEST:
      buf[2] = static_cast<uint8_t>(type);
      // Taken from the context, so x25_send_clear stores the cause and diagnostic before it writes
      // the packet.
      buf[n++] = ctx->cause;
      buf[n++] = ctx->diag;
      break;
    case X25_CLEAR_CONFIRMATION:
    case X25_RESET_CONFIRMATION:
    case X25_INTERRUPT_CONFIRMATION: buf[2] = static_cast<uint8_t>(type); break;
    default: return XOT_RC_PACKET_TYPE;
  }
  *length = n;
  return 0;
}

int x25_write_internal(X25Ctx *ctx, int type) {
  uint8_t buf[X25_CTRL_BUF];
  int length = 0;
  int rc = X25_encodePacket(type, buf, static_cast<int>(sizeof buf), &length, ctx);
  if (rc != 0) {
    x25_trace(ctx, 2, "x25_write_internal; X25_encodePacket() failed with %d (%s).", rc, xot_rc_text(rc));
    return rc;
  }
  rc = xot_send(ctx, buf, length);
  if (rc != 0) x25_trace(ctx, 2, "x25_write_internal; xot_send() failed with %d (%s).", rc, xot_rc_text(rc));
  return rc;
}

// Sends one DATA packet; splitting longer data and setting more is up to the caller. vs is read
// but not advanced here. The buffer is static, so calls must not overlap.
int x25_send_data(X25Ctx *ctx, const uint8_t *data, int length, int more, int dbit) {
  static uint8_t buf[X25_DATA_BUF];
  if (ctx == nullptr || data == nullptr || length < 0 || length > X25_DATA_BUF - kHeader) return XOT_RC_PARAM;
  if (ctx->state != X25_STATE_3) return XOT_RC_NOT_CONNECTED;
  buf[0] = static_cast<uint8_t>(0x10 | ((ctx->lcn >> 8) & 0x0F) | (dbit ? 0x40 : 0));
  buf[1] = static_cast<uint8_t>(ctx->lcn & 0xFF);
  // P(R) is taken from vr, so each DATA packet also acknowledges what was received. vr 3, vs 2 and
  // more set give 0x60 | 0x04 | 0x10 = 0x74.
  buf[2] = static_cast<uint8_t>(((ctx->vr << 5) & 0xE0) | ((ctx->vs << 1) & 0x0E) | (more ? 0x10 : 0));
  std::memcpy(buf + kHeader, data, static_cast<size_t>(length));
  int rc = xot_send(ctx, buf, kHeader + length);
  if (rc != 0) {
    x25_trace(ctx, 2, "x25_send_data; xot_send() failed with %d (%s).", rc, xot_rc_text(rc));
    return rc;
  }
  // The peer now knows vr, so no separate RR is owed. After a failed send this is skipped and the
  // acknowledgement stays pending.
  ctx->last_pr_sent = ctx->vr;
  ctx->flags &= static_cast<uint8_t>(~X25_FLAG_ACK_PENDING);
  return 0;
}

// The state changes and T21 starts only once the request is sent; after a failure the context
// keeps its state.
int x25_place_call(X25Ctx *ctx) {
  int rc = x25_write_internal(ctx, X25_CALL_REQUEST);
  if (rc != 0) return rc;
  ctx->state = X25_STATE_1;
  x25_start_t21(ctx);
  return 0;
}

// Starts a clear from this side: T23 runs and state 2 holds until the peer confirms or clears as
// well. lcn must stay set until then, since a confirmation of a crossing clear still needs it.
int x25_send_clear(X25Ctx *ctx, int cause, int diag) {
  ctx->cause = static_cast<uint8_t>(cause);
  ctx->diag = static_cast<uint8_t>(diag);
  x25_start_t23(ctx);
  zero_sequence(ctx);
  ctx->state = X25_STATE_2;
  return x25_write_internal(ctx, X25_CLEAR_REQUEST);
}

// Final step of a clear, whichever side began it. x25_process_rx_frame ignores further packets in
// state 0, while cause and diag stay readable through xot_get_cause_diag.
void x25_call_cleared(X25Ctx *ctx, int cause, int diag) {
  x25_stop_timer();
  ctx->lcn = 0;
  ctx->state = X25_STATE_0;
  ctx->cause = static_cast<uint8_t>(cause);
  ctx->diag = static_cast<uint8_t>(diag);
}

// Accepts the numbers from va up to vs, counted modulo 8. With va 6 and vs 1, the values 6, 7, 0
// and 1 are valid and 2 to 5 are not. Both must stay within 0 to 7, or the loop would not end.
int x25_pr_valid(const X25Ctx *ctx, int pr) {
  for (int n = ctx->va;; n = (n + 1) % 8) {
    if (n == pr) return 1;
    if (n == ctx->vs) return 0;
  }
}

// Advances va to pr, one step per frame acknowledged. Check pr with x25_pr_valid first; the limit
// of 8 steps only ends the loop for a value that never matches.
void x25_frames_acked(X25Ctx *ctx, int pr) {
  int steps = 0;
  while (ctx->va != pr && steps < 8) {
    ctx->va = static_cast<uint16_t>((ctx->va + 1) % 8);
    ++steps;
  }
  if (steps > 0) x25_trace(ctx, 7, "x25_frames_acked; ack-ed %d frames.", steps);
}

int x25_send_rr(X25Ctx *ctx) {
  int rc = x25_write_internal(ctx, X25_RR);
  ctx->last_pr_sent = ctx->vr;
  ctx->flags &= static_cast<uint8_t>(~X25_FLAG_ACK_PENDING);
  x25_stop_timer();
  return rc;
}

// Names the caller's buffer for the next receive and resets its counters. Null removes the target,
// after which x25_queue_rx_data uses the queue; do this before the buffer goes out of use.
void x25_set_rx_target(X25Ctx *ctx, uint8_t *buf, int room) {
  ctx->target = X25RxBuffer{};
  if (buf == nullptr) return;
  ctx->target.capacity = room;
  ctx->target.start = ctx->target.pos = buf;
}

// Entry point for packets of an existing call. In state 0 they are ignored; an incoming call goes
// through x25_rx_call_request instead. Invalid packets are passed on as well, and the state
// machines take no protocol action on them.
int x25_process_rx_frame(X25Ctx *ctx, const uint8_t *packet, int length) {
  if (ctx == nullptr || ctx->state == X25_STATE_0) return 0;
  X25Decoded d;
  x25_decodePacket(ctx, packet, length, &d);
  switch (ctx->state) {
    case X25_STATE_1: return x25_state1_machine(ctx, &d, packet, length);
    case X25_STATE_2: return x25_state2_machine(ctx, &d, packet, length);
    case X25_STATE_3: return x25_state3_machine(ctx, &d, packet, length);
    case X25_STATE_4: return x25_state4_machine(ctx, &d, packet, length);
    default: return 0;
  }
}

// Answers an incoming call: negotiates the facilities, sends CALL ACCEPTED and enters state 3 only
// if that was sent. A refusal clears the call and returns XOT_RC_REVCHARGE.
int x25_rx_call_request(X25Ctx *ctx, const uint8_t *p, int length) {
  X25Decoded d;
  if (x25_decodePacket(ctx, p, length, &d) != X25_CALL_REQUEST) return XOT_RC_PACKET_TYPE;
  char called[X25_MAX_ADDRESS + 1];
  char calling[X25_MAX_ADDRESS + 1];
  int pos = kHeader + x25_decode_addresses(p + kHeader, length - kHeader, called, calling);
  // Negotiated in a copy, so a refused call leaves the context's own facilities unchanged.
  X25Facilities agreed = ctx->fac;
  int used = pos < length ? x25_negotiate_facilities(ctx, p + pos, length - pos, &agreed) : 0;
  // A caller that sent no facility field gets none back in the acceptance.
  if (pos >= length) ctx->fac_mask = 0;
  if (used < 0) {
    x25_send_clear(ctx, 3, 0x42);
    return XOT_RC_REVCHARGE;
  }
  x25_clip_windows(&agreed);
  ctx->fac = agreed;
  std::strcpy(ctx->called, called);
  std::strcpy(ctx->calling, calling);
  // Keeps reverse charging out of the reply. Only the mask bit goes; the value stays in fac, where
  // X25_encodePacket still tests it for the user data.
  ctx->fac_mask &= ~X25_FAC_REVCHARGE;
  int rc = x25_write_internal(ctx, X25_CALL_ACCEPTED);
  if (rc == 0) {
    zero_sequence(ctx);
    ctx->state = X25_STATE_3;
  }
  return rc;
}

// Compares the last characters over the length of the shorter text, so "4711" equals "00494711".
// An empty text equals any other.
int x25_suffix_equal(const char *a, const char *b) {
  size_t na = std::strlen(a);
  size_t nb = std::strlen(b);
  size_t k = na < nb ? na : nb;
  return std::strcmp(a + na - k, b + nb - k) == 0 ? 1 : 0;
}

// Splits "host", "host:port" or "[host]:port". port starts as XOT_PORT and keeps it when the text
// gives none or 0; "host:2000" gives 2000. An address too long for room is refused, not cut.
int SeparateIpAddrAndPort(X25Ctx *ctx, const char *text, char *address, int room, uint16_t *port) {
  *port = XOT_PORT;
  address[0] = '\0';
  const char *host = text;
  size_t host_len = std::strlen(text);
  const char *port_text = nullptr;
  if (text[0] == '[') {
    const char *close = std::strchr(text, ']');
    if (close == nullptr) return XOT_RC_ROUTER;
    host = text + 1;
    host_len = static_cast<size_t>(close - host);
    if (close[1] == ':') port_text = close + 2;
    else if (close[1] != '\0') return XOT_RC_ROUTER;
  } else if (const char *colon = std::strchr(text, ':'); colon != nullptr && std::strchr(colon + 1, ':') == nullptr) {
    host_len = static_cast<size_t>(colon - text);
    port_text = colon + 1;
  }
  if (host_len >= static_cast<size_t>(room)) return XOT_RC_ROUTER;
  std::memcpy(address, host, host_len);
  address[host_len] = '\0';
  if (port_text != nullptr) {
    const uint16_t given = static_cast<uint16_t>(std::strtoul(port_text, nullptr, 10));
    if (given != 0) *port = given;
  }
  x25_trace(ctx, 7, "SeparateIpAddrAndPort; ipAddr=%s lPort=%d.", address, *port);
  return 0;
}

namespace {

// Like has_text, but for record fields that are never null; the argument is read without a check.
bool has_value(const char *s) { return s[0] != '\0' && s[0] != ' '; }

// LITRACELVL's low byte, or 99 (written on standard output) when the
// parameter cannot be read.
int read_trace_flags(int *flags) {
  int32_t value = 0;
  const int rc = zyn::base::param_int32("LITRACELVL", &value);
  if (rc != 0) {
    std::printf("rplxcap2: ZYN parameter %s not available (rpdprm ended with rc = %ld)\n", "LITRACELVL",
                static_cast<long>(rc));
    std::fflush(stdout);
    return XOT_RC_FAILED;
  }
  *flags = value & 0xFF;
  return 0;
}

// The configuration of the record that describes the call.
X25Config config_of(const X25LineParms *rec, int flags) {
  X25Config cfg{};
  cfg.dbit = rec->DBIT;
  cfg.link = rec->LINK;
  cfg.l3packetsz = rec->L3PACKETSZ;
  cfg.facilities = rec->FACILITIES;
  cfg.trace_flags = flags;
  return cfg;
}

}  // namespace

// Takes the call's numbers, user data and router from partner; own supplies only the local
// address. out is set after the last check.
int x25_createSndCtx(const X25LineParms *own, const X25LineParms *partner, X25Ctx **out) {
  *out = nullptr;
  if (own == nullptr || partner == nullptr) return XOT_RC_PARAM;
  int flags = 0;
  int rc = read_trace_flags(&flags);
  if (rc != 0) return rc;
  X25Config cfg = config_of(partner, flags);
  cfg.userdata = partner->USERDATA;
  cfg.called = partner->XADDRESS;
  cfg.calling = partner->LOCAL_XADDRESS;
  X25Ctx *made = nullptr;
  rc = x25_createCtx(&cfg, 1, nullptr, &made);
  if (rc != 0) return rc;
  // From here x25_ReleaseCtx is the deleter, so each early return frees the context.
  std::unique_ptr<X25Ctx, int (*)(X25Ctx *)> ctx(made, x25_ReleaseCtx);
  ctx->connect_timeout = partner->timeout > 0 ? partner->timeout : 60;
  if (partner->ALIAS[0] == '\0') {
    x25_trace(ctx.get(), 2, "x25_createSndCtx: no xot router address (ALIAS)");
    return XOT_RC_ROUTER;
  }
  rc = SeparateIpAddrAndPort(ctx.get(), partner->ALIAS, ctx->router, XOT_HOST_MAX, &ctx->rport);
  // An alias such as ":2000" splits without error but leaves no host, so it is refused here.
  if (rc == 0 && ctx->router[0] == '\0') rc = XOT_RC_ROUTER;
  if (rc != 0) {
    x25_trace(ctx.get(), 2, "x25_createSndCtx: wrong xot router address: %s", partner->ALIAS);
    return rc;
  }
  if (has_value(own->RECV_ALIAS)) {
    // Only the address is used for a sender; a port in RECV_ALIAS is parsed and dropped.
    uint16_t unused = 0;
    rc = SeparateIpAddrAndPort(ctx.get(), own->RECV_ALIAS, ctx->local, XOT_HOST_MAX, &unused);
    if (rc != 0) {
      x25_trace(ctx.get(), 2, "x25_createSndCtx: wrong local address: %s", own->RECV_ALIAS);
      return rc;
    }
  }
  *out = ctx.release();
  return 0;
}

// The receiver's counterpart of x25_createSndCtx: the own record supplies everything, and here the
// port in RECV_ALIAS does count, as the listening port. Without RECV_ALIAS the port stays
// XOT_PORT.
int x25_createRcvCtx(const X25LineParms *own, X25Ctx **out) {
  *out = nullptr;
  if (own == nullptr) return XOT_RC_PARAM;
  int flags = 0;
  int rc = read_trace_flags(&flags);
  if (rc != 0) return rc;
  X25Config cfg = config_of(own, flags);
  cfg.calling = own->XADDRESS;
  X25Ctx *made = nullptr;
  rc = x25_createCtx(&cfg, 0, nullptr, &made);
  if (rc != 0) return rc;
  std::unique_ptr<X25Ctx, int (*)(X25Ctx *)> ctx(made, x25_ReleaseCtx);
  ctx->connect_timeout = own->timeout > 0 ? own->timeout : 60;
  if (has_value(own->RECV_ALIAS)) {
    rc = SeparateIpAddrAndPort(ctx.get(), own->RECV_ALIAS, ctx->local, XOT_HOST_MAX, &ctx->lport);
    if (rc != 0) {
      x25_trace(ctx.get(), 2, "x25_createRcvCtx: wrong listening address: %s", own->RECV_ALIAS);
      return rc;
    }
  }
  *out = ctx.release();
  return 0;
}

}  // extern "C"
