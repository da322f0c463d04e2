// The X.25 packet layer of one call: codec, states, acknowledgements and
// reassembly, driven by a scripted peer.
#include "comm/drivers/xot/rplxxotutl.h"

#include <cstring>

#include "comm/drivers/xot/x25_fixture.h"

namespace x25test {
namespace {

// Each row loads V(R), cause, diagnostic and facility mask into the context, because the encoder
// is given nothing else but the type, and compares the whole packet. RR, RNR and REJ put V(R) in
// the top three bits: 5 gives 5<<5 | 0x01 = 0xA1, and 7 in a REJ gives 0xE0 | 0x09 = 0xE9. In the
// address block 0x43 announces 4 calling and 3 called digits; the seven digits of 567 and 1234 are
// packed two to an octet and padded with a zero nibble.
TEST_F(X25Test, ControlPacketsEncodeToTheirGoldenBytes) {
  make();
  struct Case {
    int type;
    // The mask chooses the facilities written: 0x0C yields both the 0x42 and the 0x43 facility,
    // 0x08 the 0x43 one alone, and 0x00 an empty facility field.
    int vr, cause, diag, mask;
    Bytes want;
  } cases[] = {
      {X25_CALL_REQUEST, 0, 0, 0, 0x0C,
       {0x10, 0x01, 0x0B, 0x43, 0x56, 0x71, 0x23, 0x40, 0x06, 0x42, 0x07, 0x07, 0x43, 0x07, 0x07}},
      {X25_CALL_ACCEPTED, 0, 0, 0, 0x00, {0x10, 0x01, 0x0F, 0x00, 0x00}},
      {X25_CALL_ACCEPTED, 0, 0, 0, 0x08, {0x10, 0x01, 0x0F, 0x00, 0x03, 0x43, 0x07, 0x07}},
      {X25_CLEAR_REQUEST, 0, 0, 48, 0, {0x10, 0x01, 0x13, 0x00, 0x30}},
      {X25_RESET_REQUEST, 0, 5, 9, 0, {0x10, 0x01, 0x1B, 0x05, 0x09}},
      {X25_CLEAR_CONFIRMATION, 0, 0, 0, 0, {0x10, 0x01, 0x17}},
      {X25_RESET_CONFIRMATION, 0, 0, 0, 0, {0x10, 0x01, 0x1F}},
      {X25_INTERRUPT_CONFIRMATION, 0, 0, 0, 0, {0x10, 0x01, 0x27}},
      {X25_RR, 5, 0, 0, 0, {0x10, 0x01, 0xA1}},
      {X25_RNR, 3, 0, 0, 0, {0x10, 0x01, 0x65}},
      {X25_REJ, 7, 0, 0, 0, {0x10, 0x01, 0xE9}},
  };
  for (const auto &c : cases) {
    ctx_->vr = static_cast<uint16_t>(c.vr);
    ctx_->cause = static_cast<uint8_t>(c.cause);
    ctx_->diag = static_cast<uint8_t>(c.diag);
    ctx_->fac_mask = c.mask;
    uint8_t buf[X25_CTRL_BUF];
    int n = -1;
    // An assertion rather than an expectation, because after a failed encode n need not be a
    // length and the range built from it below would be meaningless.
    ASSERT_EQ(X25_encodePacket(c.type, buf, sizeof buf, &n, ctx_), 0) << c.type;
    EXPECT_EQ(Bytes(buf, buf + n), c.want) << "type " << c.type;
  }
  uint8_t buf[X25_CTRL_BUF];
  int n = 0;
  // These two types are known to the decoder but refused by the encoder, so the refusal is about
  // the type and not about the room. The null buffer is a different error, XOT_RC_PARAM, although
  // RR is a type that can be encoded.
  EXPECT_EQ(X25_encodePacket(X25_INTERRUPT, buf, sizeof buf, &n, ctx_), XOT_RC_PACKET_TYPE);
  EXPECT_EQ(X25_encodePacket(X25_RESTART_REQUEST, buf, sizeof buf, &n, ctx_), XOT_RC_PACKET_TYPE);
  EXPECT_EQ(X25_encodePacket(X25_RR, nullptr, 0, &n, ctx_), XOT_RC_PARAM);
}

// Ties X25_CTRL_BUF to the longest packet the encoder can build: 3 header octets, 1 length octet,
// 15 octets for 30 digits, 11 for the facility field and X25_MAX_CUD of user data. Whoever raises
// one of the limits has to raise the buffer with it.
TEST_F(X25Test, TheLongestCallRequestFitsTheControlBuffer) {
  X25Config cfg{};
  cfg.link = "XOT";
  cfg.called = "123456789012345";
  cfg.calling = "543210987654321";
  // Facilities and user data are configured as hex text. The leading 0A is the facility length and
  // counts the ten octets after it, so the field takes eleven octets in the packet; the 2 *
  // X25_MAX_CUD characters below become X25_MAX_CUD octets of 0xCC.
  cfg.facilities = "0A01810255420808430303";
  std::string cud(2 * X25_MAX_CUD, 'C');
  cfg.userdata = cud.c_str();
  ASSERT_EQ(x25_createCtx(&cfg, 1, &io_, &ctx_), 0);
  EXPECT_EQ(ctx_->cud_len, X25_MAX_CUD);
  ASSERT_EQ(x25_place_call(ctx_), 0);
  Bytes p = last();
  ASSERT_EQ(p.size(), static_cast<size_t>(X25_CTRL_BUF));
  EXPECT_EQ(p[3], 0xFF);
  // Offset 19 is the first octet after the 3 header octets, the length octet and the 15 address
  // octets.
  EXPECT_EQ(Bytes(p.begin() + 19, p.begin() + 30),
            (Bytes{0x0A, 0x01, 0x81, 0x02, 0x55, 0x42, 0x08, 0x08, 0x43, 0x03, 0x03}));
  EXPECT_EQ(p.back(), 0xCC);
  EXPECT_EQ(ctx_->state, X25_STATE_1);
}

// In a DATA type octet bit 0 is 0, P(S) sits in bits 1 to 3, M in bit 4 and P(R) in bits 5 to 7:
// 0x6A is 011 0 101 0, so P(R) 3, M 0, P(S) 5. Q and D come from the first octet, where 0xD0 is
// 0x80 for Q, 0x40 for D and 0x10 for modulo 8 numbering.
TEST_F(X25Test, EveryReceivedTypeDecodesWithItsFields) {
  make();
  struct Case {
    Bytes packet;
    int type, ps, pr, q, d, m;
  } cases[] = {
      {{0x10, 0x01, 0x6A, 0xAA}, X25_DATA, 5, 3, 0, 0, 0},
      {{0xD0, 0x01, 0xFE, 0xAA}, X25_DATA, 7, 7, 1, 1, 1},
      {{0x10, 0x01, 0x00}, X25_DATA, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0xA1}, X25_RR, 0, 5, 0, 0, 0},
      {{0x10, 0x01, 0x25}, X25_RNR, 0, 1, 0, 0, 0},
      {{0x10, 0x01, 0xE9}, X25_REJ, 0, 7, 0, 0, 0},
      {{0x10, 0x01, 0x0B, 0x00}, X25_CALL_REQUEST, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0x0F}, X25_CALL_ACCEPTED, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0x13, 0x00}, X25_CLEAR_REQUEST, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0x17}, X25_CLEAR_CONFIRMATION, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0x1B, 0x00, 0x00}, X25_RESET_REQUEST, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0x1F}, X25_RESET_CONFIRMATION, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0x23, 0x55}, X25_INTERRUPT, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0x27}, X25_INTERRUPT_CONFIRMATION, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0xF1, 0x11}, X25_DIAGNOSTIC, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0xF3, 0x00}, X25_REGISTRATION_REQUEST, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0xF7, 0x00}, X25_REGISTRATION_CONFIRMATION, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0xFB, 0x00, 0x00}, X25_RESTART_REQUEST, 0, 0, 0, 0, 0},
      {{0x10, 0x01, 0xFF}, X25_RESTART_CONFIRMATION, 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    X25Decoded d;
    EXPECT_EQ(x25_decodePacket(ctx_, c.packet.data(), static_cast<int>(c.packet.size()), &d), c.type);
    // Fields that a type does not carry are expected as zero, so a CLEAR must not leave old
    // numbers behind. Comparing the six as one vector shows them together when a row fails.
    EXPECT_EQ((Bytes{static_cast<uint8_t>(d.type), static_cast<uint8_t>(d.ps), static_cast<uint8_t>(d.pr),
                     static_cast<uint8_t>(d.q), static_cast<uint8_t>(d.d), static_cast<uint8_t>(d.m)}),
              (Bytes{static_cast<uint8_t>(c.type), static_cast<uint8_t>(c.ps), static_cast<uint8_t>(c.pr),
                     static_cast<uint8_t>(c.q), static_cast<uint8_t>(c.d), static_cast<uint8_t>(c.m)}))
        << "type octet " << int(c.packet[2]);
  }
}

// Lengths inside a packet are checked against its end before anything behind them is used. In the
// row with 0x21 the three digits occupy 12 06, so the octet taken as the facility length is 0x42,
// that is 66, with nothing left after it. Such packets must also leave X25_INVALID in the decoded
// type, not just in the return value.
TEST_F(X25Test, ShortOrOverlongPacketsDecodeAsInvalid) {
  make();
  const Bytes cases[] = {
      {},
      {0x10},
      {0x10, 0x01},
      {0x10, 0x01, 0x03},                          // no such type
      {0x10, 0x01, 0x13},                          // CLEAR without cause
      {0x10, 0x01, 0x1B},                          // RESET without cause
      {0x10, 0x01, 0xFB},                          // RESTART without cause
      {0x10, 0x01, 0x23},                          // INTERRUPT without data
      {0x10, 0x01, 0x0B},                          // CALL REQUEST without addresses
      {0x10, 0x01, 0x0B, 0x43, 0x56},              // address block past the end
      {0x10, 0x01, 0x0B, 0x21, 0x12, 0x06, 0x42},  // facility length past the end
      {0x10, 0x01, 0x0F, 0x00, 0x03, 0x43},        // accepted: facilities past the end
      {0x10, 0x01, 0x0B, 0xFF},                    // 30 digits announced, none there
  };
  for (const auto &p : cases) {
    X25Decoded d;
    EXPECT_EQ(x25_decodePacket(ctx_, p.data(), static_cast<int>(p.size()), &d), X25_INVALID) << p.size();
    EXPECT_EQ(d.type, X25_INVALID);
  }
  EXPECT_TRUE(traced("x25_decodePacket:X.25: invalid PLP frame 10 01 03"));
  // A full packet of each kind still decodes: the bounds are exact.
  const Bytes call{0x10, 0x01, 0x0B, 0x21, 0x12, 0x30, 0x02, 0x43, 0x02};
  // The three digits take 12 30, the facility length 2 covers 43 02, and the packet ends exactly
  // there. A bounds check that is off by one would refuse it.
  X25Decoded d;
  EXPECT_EQ(x25_decodePacket(ctx_, call.data(), static_cast<int>(call.size()), &d), X25_CALL_REQUEST);
}

// An undecodable packet is dropped with two traces and return code 0. That differs from a
// well-formed packet with a wrong sequence number, which makes the state machine clear the call
// with cause 9 and diagnostic 2.
TEST_F(X25Test, AnInvalidPacketInDataTransferIsTracedAndChangesNothing) {
  connected();
  EXPECT_EQ(rx({0x10, 0x01, 0x03}), 0);
  EXPECT_TRUE(traced("x25_decodePacket:X.25: invalid PLP frame 10 01 03"));
  EXPECT_TRUE(traced("x25_state3_machine; unknown FD in state 3."));
  EXPECT_EQ(ctx_->state, X25_STATE_3);
  EXPECT_TRUE(peer_.sent.empty());
}

TEST_F(X25Test, AddressesAreAtMostFifteenDecimalDigits) {
  uint8_t block[1 + X25_MAX_ADDRESS];
  // The result counts the length octet as well: one octet plus two for the three digits, the last
  // nibble being padding.
  EXPECT_EQ(x25_encode_addresses(block, "567", ""), 3);
  EXPECT_EQ(block[0], 0x03);  // empty calling address: high nibble 0
  EXPECT_EQ(x25_encode_addresses(block, "1234567890123456", "1"), -1);
  EXPECT_EQ(x25_encode_addresses(block, "12a", "1"), -1);
  struct Case {
    const char *called, *calling;
    int rc;
  } cases[] = {
      {"567", "1234", 0},
      {"123456789012345", "", 0},
      {"1234567890123456", "1", XOT_RC_CALLED},
      {"56 7", "1", XOT_RC_CALLED},
      {"567", "1234567890123456", XOT_RC_CALLING},
      {"567", "12-4", XOT_RC_CALLING},
  };
  for (const auto &c : cases) {
    X25Config cfg{};
    cfg.called = c.called;
    cfg.calling = c.calling;
    X25Ctx *ctx = nullptr;
    EXPECT_EQ(x25_createCtx(&cfg, 1, &io_, &ctx), c.rc) << c.called << "/" << c.calling;
    // A context comes back exactly when creation succeeded, so for the refused rows the release
    // below is called with a null pointer.
    EXPECT_EQ(ctx == nullptr, c.rc != 0);
    x25_ReleaseCtx(ctx);
  }
  // Room for fifteen digits and the terminating zero, the longest address a four-bit length can
  // announce.
  char called[16], calling[16];
  // The called digits come first although their count is in the low nibble. Seven digits need four
  // octets, which with the length octet makes the 5 returned; with only 4 octets available the
  // same block is refused.
  const uint8_t in[] = {0x43, 0x56, 0x71, 0x23, 0x40};
  EXPECT_EQ(x25_decode_addresses(in, sizeof in, called, calling), 5);
  EXPECT_STREQ(called, "567");
  EXPECT_STREQ(calling, "1234");
  EXPECT_EQ(x25_decode_addresses(in, 4, called, calling), -1);
}

// The type octet is P(R)<<5 | M<<4 | P(S)<<1: 3, 1 and 5 give 0x60 | 0x10 | 0x0A = 0x7A. The
// second packet still carries P(S) 5, so x25_send_data does not advance V(S) itself.
TEST_F(X25Test, DataPacketsCarrySequenceNumbersAndBits) {
  connected();
  ctx_->vr = 3;
  ctx_->vs = 5;
  ctx_->flags = X25_FLAG_ACK_PENDING;
  const uint8_t user[] = {'O', 'F', 'T', 'P'};
  ASSERT_EQ(x25_send_data(ctx_, user, 4, 1, 0), 0);
  EXPECT_EQ(last(), (Bytes{0x10, 0x01, 0x7A, 'O', 'F', 'T', 'P'}));
  // The P(R) in the packet acknowledges everything received so far. It therefore has to be
  // remembered as sent and the pending flag dropped, otherwise a superfluous RR would follow.
  EXPECT_EQ(ctx_->last_pr_sent, 3);
  EXPECT_EQ(ctx_->flags & X25_FLAG_ACK_PENDING, 0);
  ASSERT_EQ(x25_send_data(ctx_, user, 1, 0, 1), 0);
  EXPECT_EQ(last(), (Bytes{0x50, 0x01, 0x6A, 'O'}));
  EXPECT_EQ(x25_send_data(ctx_, nullptr, 1, 0, 0), XOT_RC_PARAM);
  static uint8_t big[X25_DATA_BUF];
  // The three header octets share the buffer with the user data, so X25_DATA_BUF - 3 is the
  // largest packet and one octet more is refused.
  EXPECT_EQ(x25_send_data(ctx_, big, X25_DATA_BUF - 3, 0, 0), 0);
  EXPECT_EQ(x25_send_data(ctx_, big, X25_DATA_BUF - 2, 0, 0), XOT_RC_PARAM);
  ctx_->state = X25_STATE_2;
  EXPECT_EQ(x25_send_data(ctx_, user, 1, 0, 0), XOT_RC_NOT_CONNECTED);
}

// One received packet in one state: what goes out, the next state, and the
// cause and diagnostic left in the context.
struct StateCase {
  const char *name;
  // V(S) and V(A) before the packet; the loop starts V(R) from the same number as V(S).
  int state, vs, va;
  Bytes in;
  std::vector<Bytes> out;
  int next, cause, diag;
};

// Runs each row on a context of its own, forced into the state under test. With V(A) 1 and V(S) 3
// a P(R) of 1 to 3 is accepted, while 0 and 4 clear the call. Packets a state has no use for leave
// it unchanged and send nothing.
TEST_F(X25Test, StateTables) {
  const StateCase cases[] = {
      {"s1 accepted", 1, 0, 0, {0x10, 0x01, 0x0F}, {}, 3, 0, 0},
      {"s1 clear keeps cause", 1, 0, 0, {0x10, 0x01, 0x13, 0x0D, 0x43}, {{0x10, 0x01, 0x17}}, 0, 0x0D, 0x43},
      {"s1 clear cause only", 1, 0, 0, {0x10, 0x01, 0x13, 0x05}, {{0x10, 0x01, 0x17}}, 0, 5, 0},
      {"s1 data ignored", 1, 0, 0, data(0, 0), {}, 1, 0, 0},
      {"s1 reset ignored", 1, 0, 0, {0x10, 0x01, 0x1B, 0x00, 0x00}, {}, 1, 0, 0},
      {"s2 clear confirmation", 2, 0, 0, {0x10, 0x01, 0x17}, {}, 0, 0, 0},
      {"s2 clear indication", 2, 0, 0, {0x10, 0x01, 0x13, 0x01, 0x02}, {{0x10, 0x01, 0x17}}, 0, 1, 2},
      {"s2 data ignored", 2, 0, 0, data(0, 0), {}, 2, 0, 0},
      {"s3 rr pr=va", 3, 3, 1, rr(1), {}, 3, 0, 0},
      {"s3 rr pr=vs", 3, 3, 1, rr(3), {}, 3, 0, 0},
      {"s3 rr beyond vs", 3, 3, 1, rr(4), {{0x10, 0x01, 0x13, 0x09, 0x02}}, 2, 9, 2},
      {"s3 rr behind va", 3, 3, 1, rr(0), {{0x10, 0x01, 0x13, 0x09, 0x02}}, 2, 9, 2},
      {"s3 data ps ahead", 3, 0, 0, data(1, 0), {{0x10, 0x01, 0x13, 0x09, 0x02}}, 2, 9, 2},
      {"s3 data pr beyond", 3, 0, 0, data(0, 1), {{0x10, 0x01, 0x13, 0x09, 0x02}}, 2, 9, 2},
      {"s3 interrupt", 3, 0, 0, {0x10, 0x01, 0x23, 0x77}, {{0x10, 0x01, 0x27}}, 3, 0, 0},
      {"s3 interrupt confirmation", 3, 0, 0, {0x10, 0x01, 0x27}, {}, 3, 0, 0},
      {"s3 reset", 3, 4, 2, {0x10, 0x01, 0x1B, 0x00, 0x00}, {{0x10, 0x01, 0x1F}}, 3, 0, 0},
      {"s3 clear", 3, 2, 2, {0x10, 0x01, 0x13, 0x00, 0x00}, {{0x10, 0x01, 0x17}}, 0, 0, 0},
      {"s3 restart unknown", 3, 0, 0, {0x10, 0x01, 0xFB, 0x00, 0x00}, {}, 3, 0, 0},
      {"s4 reset confirmation", 4, 2, 1, {0x10, 0x01, 0x1F}, {}, 3, 0, 0},
      {"s4 reset indication", 4, 2, 1, {0x10, 0x01, 0x1B, 0x00, 0x00}, {{0x10, 0x01, 0x1F}}, 3, 0, 0},
      {"s4 clear", 4, 0, 0, {0x10, 0x01, 0x13, 0x03, 0x04}, {{0x10, 0x01, 0x17}}, 0, 3, 4},
      {"s4 data ignored", 4, 0, 0, data(0, 0), {}, 4, 0, 0},
      {"s0 ignores all", 0, 0, 0, {0x10, 0x01, 0x13, 0x03, 0x04}, {}, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    X25Config cfg{};
    cfg.called = "567";
    X25Ctx *ctx = nullptr;
    ASSERT_EQ(x25_createCtx(&cfg, 1, &io_, &ctx), 0);
    // The scripted peer is shared by all rows, so whatever the previous one sent has to go before
    // this one is judged.
    peer_.sent.clear();
    ctx->state = static_cast<uint8_t>(c.state);
    ctx->vs = static_cast<uint16_t>(c.vs);
    ctx->va = static_cast<uint16_t>(c.va);
    ctx->vr = static_cast<uint16_t>(c.vs);
    // A value other than zero, so that the check for zeroed counters below can tell a reset from a
    // counter that never moved.
    ctx->last_pr_sent = 1;
    // A protocol error still returns 0: the reaction is the CLEAR that goes out and the new state,
    // not a return code.
    EXPECT_EQ(x25_process_rx_frame(ctx, c.in.data(), static_cast<int>(c.in.size())), 0);
    EXPECT_EQ(peer_.sent, c.out);
    EXPECT_EQ(ctx->state, c.next);
    int cause = -1, diag = -1;
    ASSERT_EQ(xot_get_cause_diag(ctx, &cause, &diag), 0);
    EXPECT_EQ(cause, c.cause);
    EXPECT_EQ(diag, c.diag);
    // When a call ends, its logical channel number is given up. Rows that begin in state 0 had no
    // call to end.
    if (c.next == 0 && c.state != 0) {
      EXPECT_EQ(ctx->lcn, 0);
    }
    if (c.out.size() == 1 && c.out[0][2] == X25_CLEAR_REQUEST) {
      EXPECT_EQ(x25_timer_remaining(), 180);  // T23
    }
    // Entering data transfer from another state starts the numbering afresh. A reset received in
    // state 3 does so too without a change of state, which is why that row is picked out by name.
    bool zeroed = c.next == 3 && c.state != 3;
    if (std::string(c.name) == "s3 reset") zeroed = true;
    if (zeroed || (c.next == 2 && c.state != 2)) {
      EXPECT_EQ((Bytes{uint8_t(ctx->vs), uint8_t(ctx->vr), uint8_t(ctx->va), uint8_t(ctx->last_pr_sent)}),
                (Bytes{0, 0, 0, 0}));
    }
    x25_ReleaseCtx(ctx);
    // The timer belongs to the process and not to a context, so one left running by a CLEAR would
    // be seen by the next row.
    x25_stop_timer();
  }
  int cause, diag;
  EXPECT_EQ(xot_get_cause_diag(nullptr, &cause, &diag), XOT_RC_PARAM);
}

// Two packets bring V(R) to 2 and the reset takes it back to 0. If it stayed at 2, the following
// P(S) 0 would count as out of sequence and clear the call.
TEST_F(X25Test, AfterAResetTheNextDataExpectedHasSequenceZero) {
  connected();
  ASSERT_EQ(rx(data(0, 0)), 0);
  ASSERT_EQ(rx(data(1, 0)), 0);
  ASSERT_EQ(rx({0x10, 0x01, 0x1B, 0x00, 0x00}), 0);
  EXPECT_EQ(ctx_->vr, 0);
  peer_.sent.clear();
  ASSERT_EQ(rx(data(0, 0)), 0);
  EXPECT_EQ(ctx_->state, X25_STATE_3);
  EXPECT_EQ(ctx_->vr, 1);
}

TEST_F(X25Test, CallAcceptedTakesFacilitiesAndUserData) {
  make();
  ASSERT_EQ(x25_place_call(ctx_), 0);
  EXPECT_EQ(x25_timer_remaining(), 200);  // T21
  // After the empty address block come six facility octets: 0x42 with packet sizes 8 and 8, which
  // are powers of two and mean 256 octets, and 0x43 with windows 2 and 3. What follows the
  // facilities is user data. The accept also stops T21.
  ASSERT_EQ(rx({0x10, 0x01, 0x0F, 0x00, 0x06, 0x42, 0x08, 0x08, 0x43, 0x02, 0x03, 0xC1, 0xC2}), 0);
  EXPECT_EQ(ctx_->state, X25_STATE_3);
  EXPECT_EQ(x25_timer_remaining(), 0);
  EXPECT_EQ((Bytes{uint8_t(ctx_->fac.psize_in), uint8_t(ctx_->fac.psize_out), uint8_t(ctx_->fac.win_in),
                   uint8_t(ctx_->fac.win_out)}),
            (Bytes{8, 8, 2, 3}));
  EXPECT_EQ(ctx_->fac_mask, X25_FAC_PSIZE | X25_FAC_WINDOW);
  EXPECT_EQ(Bytes(ctx_->cud, ctx_->cud + ctx_->cud_len), (Bytes{0xC1, 0xC2}));
}

// Acknowledgement of received DATA: the window's edge and the D bit at once,
// otherwise the RR when T2 expires 3 s after the last packet.
TEST_F(X25Test, AcknowledgementsWithWindowSeven) {
  connected("XOT");
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(rx(data(i, 0)), 0);
    // Two seconds are less than T2's three, and six rounds add up to twelve. A timer running from
    // the first packet would have expired in between and sent an RR.
    g_now += 2;  // each packet restarts T2
    EXPECT_EQ(x25_check_timer(ctx_), 0);
  }
  EXPECT_TRUE(peer_.sent.empty());
  EXPECT_EQ(ctx_->flags & X25_FLAG_ACK_PENDING, X25_FLAG_ACK_PENDING);
  ASSERT_EQ(rx(data(6, 0)), 0);
  EXPECT_EQ(peer_.sent, (std::vector<Bytes>{{0x10, 0x01, 0xE1}}));  // RR P(R)=7 at the seventh
  EXPECT_EQ(x25_timer_remaining(), 0);
  EXPECT_EQ(ctx_->last_pr_sent, 7);
}

TEST_F(X25Test, AcknowledgementsWithWindowTwoAndTheDBit) {
  connected("XOTX");
  EXPECT_EQ(ctx_->fac.win_in, 2);
  ASSERT_EQ(rx(data(0, 0)), 0);
  EXPECT_TRUE(peer_.sent.empty());
  ASSERT_EQ(rx(data(1, 0)), 0);
  EXPECT_EQ(last(), (Bytes{0x10, 0x01, 0x41}));  // window edge: RR P(R)=2
  peer_.sent.clear();
  ASSERT_EQ(rx(data(2, 0, 0, 1)), 0);  // D bit: at once
  EXPECT_EQ(last(), (Bytes{0x10, 0x01, 0x61}));
  peer_.sent.clear();
  ASSERT_EQ(rx(data(3, 0)), 0);
  // Expiry needs the clock to be past the deadline, so exactly three seconds do nothing and the
  // fourth sends the RR with P(R) 4, which is 4<<5 | 1 = 0x81.
  g_now += 3;
  EXPECT_EQ(x25_check_timer(ctx_), 0);  // not past the deadline yet
  g_now += 1;
  EXPECT_EQ(x25_check_timer(ctx_), 1);
  EXPECT_EQ(peer_.sent, (std::vector<Bytes>{{0x10, 0x01, 0x81}}));
  EXPECT_EQ(ctx_->flags & X25_FLAG_ACK_PENDING, 0);
}

// The DATA packet goes out with P(R) 1 in 0x20 and thereby takes the place of the RR. Ten seconds
// later T2 must not acknowledge the same packet again.
TEST_F(X25Test, AnOutgoingDataPacketCarriesThePendingAcknowledgement) {
  connected();
  ASSERT_EQ(rx(data(0, 0)), 0);
  const uint8_t one = 'x';
  ASSERT_EQ(x25_send_data(ctx_, &one, 1, 0, 0), 0);
  EXPECT_EQ(last(), (Bytes{0x10, 0x01, 0x20, 'x'}));
  peer_.sent.clear();
  g_now += 10;
  x25_check_timer(ctx_);
  EXPECT_TRUE(peer_.sent.empty());  // T2 finds nothing pending
}

// V(A) moves up to the P(R) received, from 1 to 3 for two frames. An RNR acknowledges in the same
// way but also marks the peer busy, and the next RR lifts that mark even when it acknowledges
// nothing new.
TEST_F(X25Test, AcknowledgedFramesAdvanceVa) {
  connected();
  ctx_->vs = 4;
  ctx_->va = 1;
  ASSERT_EQ(rx(rr(3)), 0);
  EXPECT_EQ(ctx_->va, 3);
  EXPECT_TRUE(traced("x25_frames_acked; ack-ed 2 frames."));
  ASSERT_EQ(rx({0x10, 0x01, 0x85}), 0);  // RNR P(R)=4
  EXPECT_EQ(ctx_->va, 4);
  EXPECT_EQ(ctx_->flags & X25_FLAG_PEER_BUSY, X25_FLAG_PEER_BUSY);
  ASSERT_EQ(rx(rr(4)), 0);
  EXPECT_EQ(ctx_->flags & X25_FLAG_PEER_BUSY, 0);
  // Walking modulo 8: V(A) 6, V(S) 1 holds 6, 7, 0 and 1.
  ctx_->va = 6;
  // Validity is a distance modulo 8 from V(A): V(S) is 3 steps away from 6, so 6, 7, 0 and 1 are
  // within reach and 2, at 4 steps, is not. A plain comparison V(A) <= P(R) <= V(S) would accept
  // none of them here.
  ctx_->vs = 1;
  for (int pr : {6, 7, 0, 1}) EXPECT_EQ(x25_pr_valid(ctx_, pr), 1) << pr;
  for (int pr : {2, 3, 4, 5}) EXPECT_EQ(x25_pr_valid(ctx_, pr), 0) << pr;
}

// The packets of 4, 3 and 3 octets are appended in turn, and the target counts as complete when
// one arrives without M, not when it is full. With a target set, nothing goes through the queue.
TEST_F(X25Test, MBitSequencesReassembleIntoTheTarget) {
  connected();
  uint8_t target[10];
  x25_set_rx_target(ctx_, target, sizeof target);
  ASSERT_EQ(rx(data(0, 0, 1, 0, {1, 2, 3, 4})), 0);
  EXPECT_EQ(ctx_->target.complete, 0);
  ASSERT_EQ(rx(data(1, 0, 1, 0, {5, 6, 7})), 0);
  ASSERT_EQ(rx(data(2, 0, 0, 0, {8, 9, 10})), 0);
  EXPECT_EQ(ctx_->target.complete, 1);
  EXPECT_EQ(ctx_->target.total, 10);
  EXPECT_EQ(Bytes(target, target + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(ctx_->queue.total, 0);
}

TEST_F(X25Test, ASequenceLongerThanTheTargetClearsTheCall) {
  connected();
  std::vector<uint8_t> target(6 + 1, 0x5A);  // one guard octet after the room
  x25_set_rx_target(ctx_, target.data(), 6);
  ASSERT_EQ(rx(data(0, 0, 1, 0, {1, 2, 3, 4})), 0);
  // Four octets are stored and three more would make seven in a room of six. The packet is refused
  // as a whole rather than cut, so the total stays at 4, and the call is cleared with diagnostic
  // 39.
  EXPECT_EQ(rx(data(1, 0, 0, 0, {5, 6, 7})), XOT_RC_RECEIVE);
  EXPECT_EQ(target[6], 0x5A);
  EXPECT_EQ(ctx_->target.total, 4);
  EXPECT_EQ(ctx_->state, X25_STATE_2);
  EXPECT_EQ(last(), (Bytes{0x10, 0x01, 0x13, 0x00, 39}));
  int cause, diag;
  xot_get_cause_diag(ctx_, &cause, &diag);
  EXPECT_EQ(cause * 1000 + diag, 39);
}

// Without a target, received data is kept in the queue. The loop fills it with the largest packets
// as long as another one fits; the next is then refused entirely, leaves the queued octets alone
// and clears the call just as an overrun target does.
TEST_F(X25Test, DataWithoutAReceiveGoesToTheQueueUpToItsSize) {
  connected();
  std::vector<uint8_t> user(X25_DATA_BUF - 3, 0x11);
  int stored = 0;
  int ps = 0;
  while (stored + static_cast<int>(user.size()) <= X25_RX_QUEUE) {
    ASSERT_EQ(rx(data(ps, 0, 1, 0, user)), 0);
    ps = (ps + 1) % 8;
    ctx_->va = ctx_->vs = 0;
    stored += static_cast<int>(user.size());
  }
  EXPECT_EQ(ctx_->queue.total, stored);
  EXPECT_TRUE(traced("x25_queue_rx_data: use queue to receive data"));
  EXPECT_EQ(ctx_->state, X25_STATE_3);
  EXPECT_EQ(rx(data(ps, 0, 0, 0, user)), XOT_RC_RECEIVE);
  EXPECT_EQ(ctx_->queue.total, stored);
  EXPECT_EQ(ctx_->state, X25_STATE_2);
  EXPECT_EQ(last(), (Bytes{0x10, 0x01, 0x13, 0x00, 39}));
}

TEST_F(X25Test, ResultTexts) {
  EXPECT_STREQ(xot_rc_text(0), "rc=0, no error");
  EXPECT_STREQ(xot_rc_text(2101033), "rc=2101033, facilities refused (reverse charging not allowed)");
  EXPECT_STREQ(xot_rc_text(2101039), "rc=2101039, create receiver failed for X.25");
  EXPECT_STREQ(xot_rc_text(2101026), "rc=2101026, unknown xot error value");
}

TEST_F(X25Test, SendFailuresAreTracedAndReturned) {
  connected();
  peer_.fail_send = XOT_RC_SEND;
  EXPECT_EQ(x25_write_internal(ctx_, X25_RR), XOT_RC_SEND);
  EXPECT_TRUE(traced("x25_write_internal; xot_send() failed with 2101029 (rc=2101029, send data failed)."));
  const uint8_t one = 1;
  EXPECT_EQ(x25_send_data(ctx_, &one, 1, 0, 0), XOT_RC_SEND);
  // The type is refused while encoding, before the failing send is reached, so this code wins over
  // XOT_RC_SEND.
  EXPECT_EQ(x25_write_internal(ctx_, X25_INTERRUPT), XOT_RC_PACKET_TYPE);
}

}  // namespace
}  // namespace x25test
