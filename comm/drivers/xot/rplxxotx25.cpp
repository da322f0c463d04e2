// The XOT line driver: attach as receiver or sender, one OFTP buffer in
// or out as an M-bit sequence of DATA packets, detach.
#include "comm/drivers/xot/rplxxotx25.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "comm/drivers/xot/rplxxottcp.h"
#include "comm/drivers/xot/rplxxottrc.h"

namespace {

// One failure message: the result text, with cause and diagnostic when the
// context holds either.
void failure_message(int sender, const char *name, const X25Ctx *ctx, int rc, bool always_cause) {
  char text[160];
  if (ctx != nullptr && (always_cause || ctx->cause != 0 || ctx->diag != 0))
    std::snprintf(text, sizeof text, " %s - cause=0x%x diag=0x%x", xot_rc_text(rc), ctx->cause, ctx->diag);
  else
    std::snprintf(text, sizeof text, " %s ", xot_rc_text(rc));
  xot_message(sender, name, text);
}

// Receives one frame and hands it to the packet layer.
int receive_and_process(X25Ctx *ctx, const char *who) {
  uint8_t packet[X25_DATA_BUF];
  int length = 0;
  int rc = xot_receive(ctx, packet, static_cast<int>(sizeof packet), &length);
  if (rc != 0) {
    x25_trace(ctx, 2, "%s; xot_receive() failed (%d, %s).", who, rc, xot_rc_text(rc));
    return rc;
  }
  return x25_process_rx_frame(ctx, packet, length);
}

int smaller(int a, int b) { return a < b ? a : b; }

// After a whole buffer: the DATA packets of the next ones that have
// arrived already go into the queue now, while it has room for a packet,
// so that the window's acknowledgement goes out before the caller turns to
// the buffer (the partner sends on meanwhile).  Any other packet is left
// in the stream for the next receive.
void take_up_arrived_data(X25Ctx *ctx) {
  const int packet = x25_psize_bytes(ctx->fac.psize_in > ctx->fac.psize_out ? ctx->fac.psize_in : ctx->fac.psize_out);
  uint8_t type = 0;
  while (ctx->state == X25_STATE_3 && ctx->queue.capacity - ctx->queue.total >= packet &&
         xot_frame_ready(ctx, &type) == 1 && (type & 0x01) == 0) {
    if (receive_and_process(ctx, "XOT_rcv_data") != 0) break;  // the state tells the next receive
  }
}

}  // namespace

extern "C" {

int XOT_CreateReceiver(X25Ctx *ctx, long event) {
  xot_line_log(XOT_TRC_CONNECT, "Start xot receiver");
  uint8_t packet[X25_DATA_BUF];
  int length = 0;
  int rc = xot_listen(ctx, event);
  if (rc != 0) {
    x25_trace(ctx, 2, "XOT_CreateReceiver; xot_listen() failed (%d, %s).", rc, xot_rc_text(rc));
  } else if ((rc = xot_receive(ctx, packet, static_cast<int>(sizeof packet), &length)) != 0) {
    x25_trace(ctx, 2, "XOT_CreateReceiver; xot_receive() failed (%d, %s).", rc, xot_rc_text(rc));
  } else if (length < 3 || packet[2] != X25_CALL_REQUEST) {
    x25_trace(ctx, 2, "XOT_CreateReceiver; pData[2] != X25_CALL_REQUEST.");
    rc = XOT_RC_NOT_CALL_REQUEST;
  } else if ((rc = x25_rx_call_request(ctx, packet, length)) != 0) {
    x25_trace(ctx, 2, "XOT_CreateReceiver; x25_rx_call_request() failed (%d, %s).", rc, xot_rc_text(rc));
  }
  if (rc == 0) {
    ctx->state = X25_STATE_3;
    xot_line_log(XOT_TRC_CONNECT, "xot receiver created.");
  } else if (rc != XOT_RC_STOP) {
    failure_message(0, "XOT_CON_RCV", ctx, rc, false);
  }
  return rc;
}

int XOT_rcv_attach(const X25LineParms *own, X25LineParms *partner, long event, void **handle) {
  *handle = nullptr;
  X25Ctx *ctx = nullptr;
  int rc = x25_createRcvCtx(own, &ctx);
  if (rc != 0) {
    x25_trace(nullptr, 2, "XOT_rcv_attach; x25_createCtx() failed (%d, %s).", rc, xot_rc_text(rc));
    failure_message(0, "XOT_CON_RCV", nullptr, rc, false);
    return rc;
  }
  *handle = ctx;
  rc = XOT_CreateReceiver(ctx, event);
  if (rc == 0 && partner != nullptr) {
    std::strncpy(partner->XADDRESS, ctx->calling, X25_NUMBER_MAX);
    partner->XADDRESS[X25_NUMBER_MAX] = '\0';
  }
  return rc;
}

int XOT_CreateSender(X25Ctx *ctx) {
  xot_line_log(XOT_TRC_CONNECT, "xot CreateSender called.");
  int rc = xot_connect(ctx);
  if (rc != 0) {
    x25_trace(ctx, 2, "XOT_CreateSender; xot_connect() failed (%d, %s).", rc, xot_rc_text(rc));
  } else if ((rc = x25_place_call(ctx)) != 0) {
    x25_trace(ctx, 2, "XOT_CreateSender; x25_write_internal(X25_CALL_REQUEST) failed (%d, %s).", rc,
              xot_rc_text(rc));
  } else {
    uint8_t packet[X25_DATA_BUF];
    int length = 0;
    if ((rc = xot_receive(ctx, packet, static_cast<int>(sizeof packet), &length)) != 0) {
      x25_trace(ctx, 2, "XOT_CreateSender; xot_receive() failed (%d, %s).", rc, xot_rc_text(rc));
    } else if ((rc = x25_process_rx_frame(ctx, packet, length)) != 0) {
      x25_trace(ctx, 2, "XOT_CreateSender; x25_process_rx_frame() failed (%d, %s).", rc, xot_rc_text(rc));
    } else if (ctx->state != X25_STATE_3) {
      x25_trace(ctx, 2, "XOT_CreateSender; state != X25_STATE_3.");
      rc = XOT_RC_NOT_ACCEPTED;
    }
  }
  if (rc != 0) failure_message(1, "XOT_CON_SND", ctx, rc, false);
  else xot_line_log(XOT_TRC_CONNECT, "xot sender created.");
  return rc;
}

int XOT_snd_attach(const X25LineParms *own, const X25LineParms *partner, void **handle) {
  *handle = nullptr;
  X25Ctx *ctx = nullptr;
  int rc = x25_createSndCtx(own, partner, &ctx);
  if (rc != 0) {
    x25_trace(nullptr, 2, "XOT_snd_attach; x25_createCtx() failed (%d, %s).", rc, xot_rc_text(rc));
    failure_message(1, "XOT_CON_SND", nullptr, rc, false);
    return rc;
  }
  rc = XOT_CreateSender(ctx);
  if (rc != 0) {
    x25_trace(ctx, 2, "XOT_snd_attach; XOT_CreateSender() failed (%d, %s).", rc, xot_rc_text(rc));
    // Nobody can reach a context that is not handed out: it goes now, and
    // its connection with it.
    x25_ReleaseCtx(ctx);
    x25_stop_timer();
    return rc;
  }
  *handle = ctx;
  return 0;
}

int XOT_rcv_data(void *handle, char *buffer, int32_t *length) {
  xot_line_log(XOT_TRC_RECEIVE, "XOT_rcv_data called.");
  X25Ctx *ctx = xotCtxFromHandle(handle);
  const int32_t capacity = *length > 0 ? *length : XOT_RCV_BUFFER;
  *length = 0;
  if (ctx == nullptr || ctx->state != X25_STATE_3) return XOT_RC_RECEIVE_NOT_CONNECTED;
  auto *out = reinterpret_cast<uint8_t *>(buffer);
  x25_set_rx_target(ctx, out, capacity);
  int rc = x25_take_queued(ctx);
  while (rc == 0 && ctx->state != X25_STATE_0 && !ctx->target.complete) {
    rc = receive_and_process(ctx, "XOT_rcv_data");
  }
  const int got = ctx->target.complete ? ctx->target.total : 0;
  x25_set_rx_target(ctx, nullptr, 0);
  if (rc == 0 && ctx->state != X25_STATE_3) rc = XOT_RC_RECEIVE_NOT_CONNECTED;
  if (rc == 0) take_up_arrived_data(ctx);
  if (rc != 0) {
    failure_message(0, "XOT_RCV_DATA", ctx, rc, true);
    return rc;
  }
  *length = got;
  xot_dump_oftp_buffer(out, got, 0);
  xot_line_log(XOT_TRC_RECEIVE, "XOT_rcv_data returns ok (%d bytes).", got);
  return 0;
}

int XOT_snd_data(void *handle, const char *buffer, int32_t length) {
  xot_line_log(XOT_TRC_SEND, "XOT_snd_data is called (%d bytes).", static_cast<int>(length));
  xot_dump_oftp_buffer(reinterpret_cast<const uint8_t *>(buffer), length, 1);
  X25Ctx *ctx = xotCtxFromHandle(handle);
  if (ctx == nullptr || ctx->state != X25_STATE_3) return XOT_RC_SEND_NOT_CONNECTED;
  if (buffer == nullptr || length < 0) return XOT_RC_PARAM;
  const int max = x25_psize_bytes(ctx->fac.psize_out);
  // The window as the partner gave it, inside what modulo 8 allows (a 0
  // would never open, 8 and more would look closed at once).
  const int window = ctx->fac.win_out < 1 ? 1 : ctx->fac.win_out > 7 ? 7 : ctx->fac.win_out;
  X25SendProgress &s = ctx->send;
  s.start = s.pos = reinterpret_cast<const uint8_t *>(buffer);
  s.total = length;
  s.chunk = smaller(length, max);
  s.done = 0;
  int more = max < length ? 1 : 0;
  int dflag = 0;
  int rc = 0;
  do {
    const int edge = (ctx->va + window) % 8;
    // The packets up to the window's edge leave in one write; a write that
    // fails (a stop before it, or the connection gone) counts none of them.
    const uint16_t vs_before = ctx->vs, pr_before = ctx->last_pr_sent;
    const uint8_t flags_before = ctx->flags;
    xot_hold_frames(ctx);
    while (rc == 0 && ctx->vs != edge && !s.done) {
      if (!more && ctx->dbit_wanted) {
        xot_line_log(XOT_TRC_SEND, "XOT_snd_data(): DBIT for last OFTP packet is set.");
        dflag = 1;
      }
      rc = x25_send_data(ctx, s.pos, s.chunk, more, dflag);
      if (rc != 0) {
        x25_trace(ctx, 2, "XOT_snd_data; x25_process_rx_frame() failed (%d, %s).", rc, xot_rc_text(rc));
        break;
      }
      ctx->vs = static_cast<uint16_t>((ctx->vs + 1) % 8);
      if (more) {
        s.pos += s.chunk;
        const int remaining = length - static_cast<int>(s.pos - s.start);
        s.chunk = smaller(remaining, max);
        more = max < remaining ? 1 : 0;
      } else {
        s.done = 1;
      }
    }
    const int written = xot_send_held_frames(ctx);
    if (rc == 0 && written != 0) {
      rc = written;
      ctx->vs = vs_before;
      ctx->last_pr_sent = pr_before;
      ctx->flags = flags_before;
      x25_trace(ctx, 2, "XOT_snd_data; xot_send() failed (%d, %s).", rc, xot_rc_text(rc));
    }
    if (rc == 0 && (ctx->vs == edge || (s.done && dflag))) {
      rc = receive_and_process(ctx, "XOT_snd_data");
      while (rc == 0 && ctx->vs != ctx->va && ctx->state == X25_STATE_3 && xot2tcp_do_peek_rcv_socket(ctx, 0)) {
        rc = receive_and_process(ctx, "XOT_snd_data");
      }
    }
  } while (rc == 0 && ctx->state != X25_STATE_0 && !s.done);
  if (rc != XOT_RC_STOP && ctx->state != X25_STATE_3) rc = XOT_RC_SEND_NOT_CONNECTED;
  if (rc != 0) {
    failure_message(1, "XOT_SND_DATA", ctx, rc, true);
    return rc;
  }
  xot_line_log(XOT_TRC_SEND, "XOT_snd_data returns ok.");
  return 0;
}

int XOT_detach(void *handle, int wait_for_close) {
  X25Ctx *ctx = xotCtxFromHandle(handle);
  if (ctx == nullptr) return XOT_RC_NO_CONTEXT;
  xot_line_log(XOT_TRC_CONNECT, "XOT_detach is called (iWaitForClose = %d).", wait_for_close);
  int rc = 0;
  if (ctx->state == X25_STATE_3) {
    if (!wait_for_close) (void)x25_send_clear(ctx, 0, 0);  // the confirmation is read below
    rc = receive_and_process(ctx, "XOT_detach");
  } else {
    xot_line_log(XOT_TRC_CONNECT, "XOT_detach:  no x.25 disconnect possible, isn't in CONNECT-STATE (state=%d).",
                 ctx->state);
  }
  x25_ReleaseCtx(ctx);
  x25_stop_timer();
  return rc;
}

}  // extern "C"
