// Fuzz entry point of the ISDN driver's message thread: its reading and
// handling of incoming CAPI messages in any state.  Input: byte 0 picks the
// role (bit 0: receiver) and the mode (bit 1: D channel), byte 1 the PLCI
// state (its value mod 4 of 0, 1, 4, 10), byte 2 the B3 state (mod 3 of 0,
// 2, 10), then messages, each a 1-byte length and that many bytes (cut to
// what is left), each handed over in an exact-size heap copy so that a read
// past its end is caught by the address sanitizer.  A DATA_B3_IND of 30
// bytes or more gets its 64-bit data field pointed at an exact-size copy of
// as many bytes as its length says (taken from the input, zeros past it).
// Invariants: the states stay among their values; every message the thread
// puts is a RESP, or a REQ of the ones it sends, at most 212 bytes, whose
// length field is its size; no semaphore passes its maximum; the numbers
// kept stay within 39 characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "comm/drivers/isdn/rplxcapictx.h"
#include "comm/drivers/isdn/rplxcapithr.h"

namespace {

void fail(const char *what) {
  std::fprintf(stderr, "capimsg fuzz: %s\n", what);
  std::abort();
}

unsigned check_put(unsigned appl, void *message) {
  const auto *m = static_cast<const uint8_t *>(message);
  const unsigned length = m[0] | (m[1] << 8);
  if (length < 12 || length > CAPI_MSG_MAX) fail("put of a wrong length");
  if (appl != 1 || (m[2] | (m[3] << 8)) != 1) fail("put for another application");
  const unsigned command = m[4] | (m[5] << 8);
  switch (command) {
    case CAPI_LISTEN_REQ:
    case CAPI_CONNECT_B3_REQ:
    case CAPI_DISCONNECT_B3_REQ: break;
    default:
      if ((command >> 8) != 0x83) fail("put of a message the thread never sends");
  }
  return 0;
}

unsigned no_call(unsigned) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  CapiSetLogWriter([](const char *, const char *, const char *, const char *) {});
  CapiSetTraceLevel(0);
  X25LineParms parms{};
  std::strcpy(parms.ISDNNO, "1234");
  parms.ISDN_TEI = (data[0] & 2) ? 3 : 0;
  const int role = (data[0] & 1) ? CAPI_ROLE_RECEIVER : CAPI_ROLE_SENDER;
  CapiCtx *ctx = nullptr;
  if (CapiCtxCreate(&ctx, role, &parms) != 0) fail("context refused");
  std::strcpy(ctx->own_number, "1234");
  ctx->controller = 1;
  ctx->appl_id = 1;
  ctx->timeout = 0;  // a block not taken at once is not waited for
  ctx->kit = CapiKit{nullptr, no_call, check_put, nullptr, nullptr};
  ctx->sig = std::make_unique<CapiSignals>();
  ctx->p_data_tmp.assign(CAPI_DATA_TMP, 0);
  CapiBuildBProtocol(ctx, ctx->b_protocol);
  static const int kPlci[4] = {0, 1, 4, 10};
  static const int kB3[3] = {0, 2, 10};
  ctx->plci_state = kPlci[data[1] % 4];
  ctx->b3_state = kB3[data[2] % 3];
  size_t pos = 3;
  while (pos < size) {
    size_t n = data[pos++];
    if (n > size - pos) n = size - pos;
    std::vector<uint8_t> message(data + pos, data + pos + n);
    pos += n;
    std::vector<uint8_t> block;
    if (n >= 30 && (message[4] | (message[5] << 8)) == CAPI_DATA_B3_IND) {
      const size_t length = message[16] | (message[17] << 8);
      block.assign(length, 0);
      const size_t have = size - pos < length ? size - pos : length;
      if (have > 0) std::memcpy(block.data(), data + pos, have);
      const auto ptr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block.empty() ? nullptr : block.data()));
      for (int i = 0; i < 8; ++i) message[22 + i] = static_cast<uint8_t>(ptr >> (8 * i));
    }
    CapiDispatchMessage(ctx, message.empty() ? nullptr : message.data(), n);
    const int p = ctx->plci_state, b = ctx->b3_state;
    if (p != 0 && p != 1 && p != 4 && p != 10) fail("PLCI state out of range");
    if (b != 0 && b != 2 && b != 10) fail("B3 state out of range");
    for (int id = 0; id < CAPI_SEM_COUNT; ++id) {
      const int c = ctx->sig->count(id);
      if (c < 0 || c > (id == CAPI_SEM_SEND ? CAPI_SEND_WINDOW : 1000)) fail("semaphore past its maximum");
    }
    if (std::strlen(ctx->calling_party) > CAPI_NUMBER_DIGITS) fail("calling party number too long");
    // The receive side takes every block, as the receive operation does.
    while (ctx->sig->try_take(CAPI_SEM_DATA)) ctx->rx_overflow = 0;
  }
  ctx->sig.reset();
  ctx->appl_id = 0;
  CapiCtxFree(ctx);
  CapiSetLogWriter(nullptr);
  return 0;
}
