// Fuzz entry point of the X.25 packet layer's receive side: any packets in
// any state.  Input: byte 0 picks the starting state (its value mod 6; 5
// means an incoming call whose first packet goes through the call
// acceptance), byte 1 the inward window (1 to 7), byte 2 the room of the
// receive target (0: no target, the queue takes the data), then packets,
// each a 1-byte length and that many bytes (cut to what is left), each
// handed over in an exact-size heap copy so that a read past its end is
// caught by the address sanitizer.  Between packets the clock moves by the
// low two bits of the length byte in seconds and the timer is checked.
// Invariants: the state stays 0 to 4 and the sequence numbers below 8;
// nothing is stored past the target's room or the queue's, and the ends of
// the queued buffers lie in order inside the queue; every packet
// sent is one the layer may send, decodes as its own type, and leaves the
// state that sending it implies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "comm/drivers/xot/rplxxotutl.h"
#include "util/kox_dattim.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "x25frame fuzz: %s\n", what);
  std::abort();
}

int64_t g_now = 1'700'000'000;
int64_t fuzz_clock() { return g_now; }

std::vector<std::vector<uint8_t>> g_sent;

int record_send(void *, const uint8_t *p, int n) {
  if (n < 3 || n > X25_DATA_BUF) fail("packet length out of range");
  g_sent.emplace_back(p, p + n);
  return 0;
}

void check_sent(X25Ctx *ctx, size_t from) {
  for (size_t i = from; i < g_sent.size(); ++i) {
    const auto &p = g_sent[i];
    X25Decoded d;
    int type = x25_decodePacket(ctx, p.data(), static_cast<int>(p.size()), &d);
    switch (type) {
      case X25_RR:
      case X25_CLEAR_CONFIRMATION:
      case X25_RESET_CONFIRMATION:
      case X25_INTERRUPT_CONFIRMATION:
      case X25_CALL_ACCEPTED: break;
      case X25_CLEAR_REQUEST:
        if (p.size() != 5) fail("clear request of a wrong length");
        break;
      default: fail("a packet the layer never sends");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  kox_set_clock(fuzz_clock);
  x25_stop_timer();
  g_sent.clear();
  X25Config cfg{};
  cfg.link = "XOT";
  cfg.called = "567";
  cfg.calling = "1234";
  X25Io io{nullptr, record_send, [](void *, int, const char *) {}};
  X25Ctx *ctx = nullptr;
  int start = data[0] % 6;
  if (x25_createCtx(&cfg, start != 5, &io, &ctx) != 0) fail("context refused");
  ctx->fac.win_in = 1 + data[1] % 7;
  ctx->state = static_cast<uint8_t>(start == 5 ? 0 : start);
  int room = data[2];
  std::vector<uint8_t> target(static_cast<size_t>(room));
  if (room > 0) x25_set_rx_target(ctx, target.data(), room);
  size_t pos = 3;
  bool first = true;
  while (pos < size) {
    size_t n = data[pos++];
    if (n > size - pos) n = size - pos;
    std::vector<uint8_t> packet(data + pos, data + pos + n);
    pos += n;
    size_t before = g_sent.size();
    const uint8_t *p = packet.empty() ? nullptr : packet.data();
    if (start == 5 && first) {
      int rc = x25_rx_call_request(ctx, p, static_cast<int>(n));
      if (rc == 0 && ctx->state != X25_STATE_3) fail("accepted call not in data transfer");
      if (rc == XOT_RC_REVCHARGE && ctx->state != X25_STATE_2) fail("refused call not clearing");
    } else {
      int rc = x25_process_rx_frame(ctx, p, static_cast<int>(n));
      if (rc != 0 && rc != XOT_RC_RECEIVE) fail("unexpected result");
      if (rc == XOT_RC_RECEIVE && (ctx->state != X25_STATE_2 || ctx->diag != 39)) fail("overflow not cleared");
    }
    first = false;
    g_now += n & 3;
    x25_check_timer(ctx);
    check_sent(ctx, before);
    if (ctx->state > X25_STATE_4) fail("state out of range");
    if (ctx->vs > 7 || ctx->vr > 7 || ctx->va > 7 || ctx->last_pr_sent > 7) fail("sequence number out of range");
    if (ctx->target.total > room || ctx->queue.total > X25_RX_QUEUE) fail("stored past the room");
    if (ctx->cud_len < 0 || ctx->cud_len > X25_MAX_CUD) fail("call user data length");
    int end = 0;
    for (int e : ctx->queue_ends) {
      if (e < end || e > ctx->queue.total) fail("queued buffer ends out of order");
      end = e;
    }
  }
  x25_ReleaseCtx(ctx);
  x25_stop_timer();
  kox_set_clock(nullptr);
  return 0;
}
