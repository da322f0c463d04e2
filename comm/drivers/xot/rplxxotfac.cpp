// X.25 facilities, packet sizes and the call timers.
#include "comm/drivers/xot/rplxxotfac.h"

#include "comm/drivers/xot/rplxxotutl.h"
#include "util/kox_dattim.h"

namespace {

// One timer for the process: seconds since 1970, 0 when none runs.
int64_t g_deadline = 0;

// The cast reads the clock as 32 unsigned bits, so a value above 2147483647 stays positive in the
// 64-bit deadline arithmetic.
int64_t now_seconds() { return static_cast<uint32_t>(kox_time(nullptr)); }

// Overwrites whatever deadline is running, so the last timer started is the one that counts. Which
// timer it was is not recorded; x25_do_timer_expiry infers it from the call state.
void start_timer(int seconds) { g_deadline = now_seconds() + seconds; }

// Size of one facility by the class in the two top bits of its code; class D
// carries its own length octet.
int facility_size(const uint8_t *f, int left) {
  switch (f[0] >> 6) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 4;
    // With a single octet left there is no length octet to read; the answer 2 then exceeds what is
    // left and makes the parser stop.
    default: return left >= 2 ? 2 + f[1] : 2;
  }
}

void trace_unknown(X25Ctx *ctx, const uint8_t *f, int size) {
  switch (f[0] >> 6) {
    case 0: x25_trace(ctx, 2, "X.25: unknown facility %02X, value %02X", f[0], f[1]); break;
    case 1: x25_trace(ctx, 2, "X.25: unknown facility %02X, values %02X, %02X", f[0], f[1], f[2]); break;
    case 2:
      x25_trace(ctx, 2, "X.25: unknown facility %02X, values %02X, %02X, %02X", f[0], f[1], f[2], f[3]);
      break;
    default: {
      uint8_t v[4] = {0, 0, 0, 0};
      // At most four values are shown, and size bounds the reads; positions a shorter facility
      // lacks print as 00.
      for (int i = 0; i < 4 && 2 + i < size; ++i) v[i] = f[2 + i];
      x25_trace(ctx, 2, "X.25: unknown facility %02X, length %d, values %02X, %02X, %02X, %02X", f[0], f[1], v[0],
                v[1], v[2], v[3]);
    }
  }
}

// Appends a three-octet facility and advances the caller's pointer. A pair of zeros is left out,
// and a single zero takes the other direction's value: code 0x42 with 7 and 0 is written as 42 07
// 07.
void put_pair(uint8_t *&p, uint8_t code, int a, int b) {
  if (a == 0 && b == 0) return;
  if (a == 0) a = b;
  if (b == 0) b = a;
  *p++ = code;
  *p++ = static_cast<uint8_t>(a);
  *p++ = static_cast<uint8_t>(b);
}

}  // namespace

extern "C" {

int x25_parse_facilities(X25Ctx *ctx, const uint8_t *field, int avail, X25Facilities *v, int *mask) {
  *mask = 0;
  if (avail < 1) return 0;
  int n = field[0];
  if (n + 1 > avail) return -1;
  const uint8_t *f = field + 1;
  int used = 1;
  while (n > 0) {
    int size = facility_size(f, n);
    if (size > n) break;  // runs past the field: not taken
    switch (f[0]) {
      case 0x01: {
        uint8_t val = f[1];
        // Both bits are tested together first, otherwise 0x81 would end in the 0x01 branch. Other
        // bits are dropped: 0x83 is stored as 0x81. A value such as 0x40, with neither bit set,
        // reaches the last branch.
        if ((val & 0x81) == 0x81) v->revcharge = 0x81;
        else if (val & 0x01) v->revcharge = 0x01;
        else if (val & 0x80) v->revcharge = 0x80;
        else if (val == 0) v->revcharge = 0;
        else {
          // Neither reverse charging nor fast select: kept as throughput.
          v->throughput = val;
          *mask |= X25_FAC_THROUGHPUT;
          // Leaves the switch before the reverse-charging bit is set, so the mask reports
          // throughput only.
          break;
        }
        *mask |= X25_FAC_REVCHARGE;
        break;
      }
      case 0x02: v->throughput = f[1]; *mask |= X25_FAC_THROUGHPUT; break;
      case 0x42: v->psize_in = f[1]; v->psize_out = f[2]; *mask |= X25_FAC_PSIZE; break;
      case 0x43: v->win_in = f[1]; v->win_out = f[2]; *mask |= X25_FAC_WINDOW; break;
      default: trace_unknown(ctx, f, size);
    }
    f += size;
    n -= size;
    used += size;
  }
  return used;
}

int x25_encode_facilities(uint8_t *field, const X25Facilities *v, int mask) {
  uint8_t *p = field + 1;
  if ((mask & X25_FAC_REVCHARGE) && (v->revcharge & 0xFF) != 0) {
    *p++ = 0x01;
    *p++ = static_cast<uint8_t>(v->revcharge);
  }
  if ((mask & X25_FAC_THROUGHPUT) && v->throughput != 0) {
    *p++ = 0x02;
    *p++ = static_cast<uint8_t>(v->throughput);
  }
  if (mask & X25_FAC_PSIZE) put_pair(p, 0x42, v->psize_in, v->psize_out);
  if (mask & X25_FAC_WINDOW) put_pair(p, 0x43, v->win_in, v->win_out);
  // The length octet is filled last, when the end is known. With all four facilities it holds 2 +
  // 2 + 3 + 3 = 10, and the function returns 11.
  field[0] = static_cast<uint8_t>(p - field - 1);
  return static_cast<int>(p - field);
}

int x25_negotiate_facilities(X25Ctx *ctx, const uint8_t *field, int avail, X25Facilities *out) {
  X25Facilities call{};
  int mask = 0;
  if (x25_parse_facilities(ctx, field, avail, &call, &mask) < 0) return -1;
  // Taken from the length octet, not from the parser's result, which is smaller when the last
  // facility was cut off; the count thus covers the whole field.
  int used = field[0] + 1;
  ctx->fac_mask = mask;
  *out = ctx->fac;
  // Bit 0x01 in the context's own value is what bars reverse charging; fast select alone (0x80)
  // passes.
  if ((mask & X25_FAC_REVCHARGE) && (call.revcharge & 0x01) && (ctx->fac.revcharge & 0x01)) {
    x25_trace(ctx, 2, "X.25: rejecting reverse charging request");
    return -1;
  }
  out->revcharge = call.revcharge;
  // The two halves are compared crosswise: the call's low half limits our high half, and its high
  // half our low one. With ours 0xAA and the call's 0x79, 9 is below 10 and gives 0x9A, then 7 is
  // below 10 and gives 0x97.
  unsigned t = static_cast<unsigned>(call.throughput) & 0xFF;
  if (t != 0) {
    unsigned o = static_cast<unsigned>(out->throughput) & 0xFF;
    if (((t & 0x0F) << 4) < (o & 0xF0)) {
      x25_trace(ctx, 7, "X.25: throughput negotiated down (our throughput out)");
      o = (o & 0x0F) | ((t & 0x0F) << 4);
    }
    if (((t >> 4) & 0x0F) < (o & 0x0F)) {
      x25_trace(ctx, 7, "X.25: throughput negotiated down (our throughput in)");
      o = (o & 0xF0) | ((t >> 4) & 0x0F);
    }
    out->throughput = static_cast<int>(o);
  }
  // Sizes only ever go down, each direction by itself: ours 10 against 7 gives 7, ours 7 against
  // 10 stays 7. A pair with a zero in it is ignored.
  if (call.psize_in != 0 && call.psize_out != 0) {
    if (static_cast<unsigned>(call.psize_in) < static_cast<unsigned>(out->psize_in)) {
      x25_trace(ctx, 7, "X.25: packet size inwards negotiated down");
      out->psize_in = call.psize_in;
    }
    if (static_cast<unsigned>(call.psize_out) < static_cast<unsigned>(out->psize_out)) {
      x25_trace(ctx, 7, "X.25: packet size outwards negotiated down");
      out->psize_out = call.psize_out;
    }
  }
  if (call.win_in != 0 && call.win_out != 0) {
    if (static_cast<unsigned>(call.win_in) < static_cast<unsigned>(out->win_in)) {
      x25_trace(ctx, 7, "X.25: window size inwards negotiated down");
      out->win_in = call.win_in;
    }
    if (static_cast<unsigned>(call.win_out) < static_cast<unsigned>(out->win_out)) {
      x25_trace(ctx, 7, "X.25: window size outwards negotiated down");
      out->win_out = call.win_out;
    }
  }
  return used;
}

void x25_clip_windows(X25Facilities *v) {
  if (v->win_in > 7) v->win_in = 7;
  if (v->win_out > 7) v->win_out = 7;
}

int x25_psize_code(int bytes) {
  // Only exact powers of two from 16 to 4096 have a code: 1024 gives 10, while 1000 falls through
  // to 7, the code for 128 bytes.
  for (int code = 4; code <= 12; ++code)
    if (bytes == (1 << code)) return code;
  return 7;
}

int x25_psize_bytes(int code) { return code >= 4 && code <= 12 ? 1 << code : 128; }

int x25_psize_round(int bytes) {
  // Out-of-range sizes become 128, not the nearest limit, so 5000 gives 128. Within the range the
  // result is the largest power of two not above bytes: 1000 gives 512.
  if (bytes < 16 || bytes > 4096) return 128;
  int size = 16;
  while (size * 2 <= bytes) size *= 2;
  return size;
}

void x25_start_t2(X25Ctx *ctx) { start_timer(ctx->t2); }
void x25_start_t21(X25Ctx *ctx) { start_timer(ctx->t21); }
void x25_start_t22(X25Ctx *ctx) { start_timer(ctx->t22); }
void x25_start_t23(X25Ctx *ctx) { start_timer(ctx->t23); }
void x25_stop_timer(void) { g_deadline = 0; }

// Turns negative once the deadline has passed and x25_check_timer has not yet run; 0 can also mean
// that the deadline is this very second.
int x25_timer_remaining(void) { return g_deadline == 0 ? 0 : static_cast<int>(g_deadline - now_seconds()); }

int x25_check_timer(X25Ctx *ctx) {
  // The second of the deadline itself still counts as running: a 60-second timer started at 100
  // expires at 161, not at 160.
  if (g_deadline == 0 || now_seconds() <= g_deadline) return 0;
  // Stopped before the expiry is handled, since stopping afterwards would also wipe out a timer
  // started during the handling.
  x25_stop_timer();
  x25_do_timer_expiry(ctx);
  return 1;
}

void x25_do_timer_expiry(X25Ctx *ctx) {
  switch (ctx->state) {
    case X25_STATE_1:
    case X25_STATE_4:
      x25_trace(ctx, 2, "x25_do_timer_expiry; STATE_1/4 (T21/T22 Timer)");
      x25_send_clear(ctx, 0, 48);
      break;
    case X25_STATE_2:
      x25_trace(ctx, 2, "x25_do_timer_expiry; STATE_2 (T23 Timer)");
      // Given up: the cause and diagnostic of the clear sent stay readable.
      x25_call_cleared(ctx, ctx->cause, ctx->diag);
      break;
    case X25_STATE_3:
      x25_trace(ctx, 7, "x25_do_timer_expiry; STATE_3 (T2 Timer)");
      // An expiry with no acknowledgement pending sends nothing. The flag is cleared before the RR
      // goes out, so one pending acknowledgement leads to one RR here.
      if (ctx->flags & X25_FLAG_ACK_PENDING) {
        ctx->flags &= static_cast<uint8_t>(~X25_FLAG_ACK_PENDING);
        x25_send_rr(ctx);
      }
      break;
    default: break;
  }
}

}  // extern "C"
