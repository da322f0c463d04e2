// X.25 facilities, negotiation of incoming calls, configured facility
// strings, packet sizes and the call timers on a clock the test moves.
#include "comm/drivers/xot/rplxxotfac.h"

#include "comm/drivers/xot/x25_fixture.h"

namespace x25test {
namespace {

// An incoming CALL REQUEST from 1234 to 567 with the given facility field
// (none at all when empty).
Bytes incoming(const Bytes &facilities) {
  // The octet 0x43 holds the address lengths, calling 4 and called 3. The digits 567 and 1234
  // follow without a gap, two to an octet, and a zero half fills the last one. The call arrives on
  // channel 5, while the context answers on its own channel 1.
  Bytes p{0x10, 0x05, 0x0B, 0x43, 0x56, 0x71, 0x23, 0x40};
  p.insert(p.end(), facilities.begin(), facilities.end());
  return p;
}

// The configured string is null for the defaults, call is the facility field put behind the
// addresses, and answer is the whole packet expected back.
struct NegotiationCase {
  const char *name;
  const char *configured;
  Bytes call;
  int rc;
  Bytes answer;
  std::vector<std::string> traces;
};

// With the default of 7 for sizes and windows, an offer of 0x0A is answered with 7 and an offer of
// 6 is taken as it is. Each direction is settled by itself: windows 07 03 lower just the outward
// one. Configuring "020101" makes the context refuse reverse charging, which is accepted without
// it.
TEST_F(X25Test, IncomingCallsAreNegotiatedDownNeverUp) {
  const NegotiationCase cases[] = {
      {"large packets", nullptr, {0x03, 0x42, 0x0A, 0x0A}, 0, {0x10, 0x01, 0x0F, 0x00, 0x03, 0x42, 0x07, 0x07}, {}},
      {"small packets",
       nullptr,
       {0x03, 0x42, 0x06, 0x06},
       0,
       {0x10, 0x01, 0x0F, 0x00, 0x03, 0x42, 0x06, 0x06},
       {"X.25: packet size inwards negotiated down", "X.25: packet size outwards negotiated down"}},
      {"large window", nullptr, {0x03, 0x43, 0x0A, 0x0A}, 0, {0x10, 0x01, 0x0F, 0x00, 0x03, 0x43, 0x07, 0x07}, {}},
      {"small window",
       nullptr,
       {0x03, 0x43, 0x07, 0x03},
       0,
       {0x10, 0x01, 0x0F, 0x00, 0x03, 0x43, 0x07, 0x03},
       {"X.25: window size outwards negotiated down"}},
      {"no facilities", nullptr, {}, 0, {0x10, 0x01, 0x0F, 0x00, 0x00}, {}},
      {"empty field", nullptr, {0x00}, 0, {0x10, 0x01, 0x0F, 0x00, 0x00}, {}},
      {"reverse charging accepted", nullptr, {0x02, 0x01, 0x01}, 0, {0x10, 0x01, 0x0F, 0x00, 0x00}, {}},
      {"reverse charging refused",
       "020101",
       {0x02, 0x01, 0x01},
       XOT_RC_REVCHARGE,
       {0x10, 0x01, 0x13, 0x03, 0x42},
       {"X.25: rejecting reverse charging request"}},
      {"throughput down",
       nullptr,
       {0x02, 0x02, 0x99},
       0,
       {0x10, 0x01, 0x0F, 0x00, 0x02, 0x02, 0x99},
       {"X.25: throughput negotiated down (our throughput out)", "X.25: throughput negotiated down (our throughput in)"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh peer for each row, because the sent packets are compared as a whole list and must
    // hold this row's single answer.
    peer_ = Peer{};
    x25_ReleaseCtx(ctx_);
    ctx_ = nullptr;
    X25Config cfg{};
    cfg.link = "XOT";
    cfg.facilities = c.configured;
    // For an incoming call this is our own address; once the call is taken, calling holds the
    // caller's number and called holds ours.
    cfg.calling = "567";
    ASSERT_EQ(x25_createCtx(&cfg, 0, &io_, &ctx_), 0);
    Bytes p = incoming(c.call);
    EXPECT_EQ(x25_rx_call_request(ctx_, p.data(), static_cast<int>(p.size())), c.rc);
    EXPECT_EQ(peer_.sent, std::vector<Bytes>{c.answer});
    for (const auto &t : c.traces) EXPECT_TRUE(traced(t)) << t;
    // Rows without expected traces must also stay silent about negotiation, so a needless
    // reduction is noticed.
    if (c.traces.empty()) {
      EXPECT_FALSE(traced("negotiated down"));
    }
    if (c.rc == 0) {
      EXPECT_EQ(ctx_->state, X25_STATE_3);
      EXPECT_STREQ(ctx_->calling, "1234");
      EXPECT_STREQ(ctx_->called, "567");
      EXPECT_EQ(ctx_->lcn, 1);
    } else {
      // A refused call is not dropped at once: the CLEAR REQUEST is out, and the context waits in
      // state 2 for its confirmation, limited by a timer of 180. Cause 3 and diagnostic 0x42 are
      // the ones sent in the packet.
      EXPECT_EQ(ctx_->state, X25_STATE_2);
      int cause, diag;
      xot_get_cause_diag(ctx_, &cause, &diag);
      EXPECT_EQ(cause, 3);
      EXPECT_EQ(diag, 0x42);
      EXPECT_EQ(x25_timer_remaining(), 180);
    }
  }
  // Without facilities our values stay in force.
  EXPECT_EQ(ctx_->fac.win_in, 7);
}

TEST_F(X25Test, NoFacilitiesKeepOurValues) {
  make("XOT", nullptr, 0);
  Bytes p = incoming({});
  ASSERT_EQ(x25_rx_call_request(ctx_, p.data(), static_cast<int>(p.size())), 0);
  // The four values are put into one byte list so that a failure shows them all together.
  EXPECT_EQ((Bytes{uint8_t(ctx_->fac.psize_in), uint8_t(ctx_->fac.psize_out), uint8_t(ctx_->fac.win_in),
                   uint8_t(ctx_->fac.win_out)}),
            (Bytes{7, 7, 7, 7}));
  // 0x0F is the type of a CALL ACCEPTED, which the handler for call requests has to turn down.
  Bytes bad{0x10, 0x01, 0x0F};
  EXPECT_EQ(x25_rx_call_request(ctx_, bad.data(), 3), XOT_RC_PACKET_TYPE);
}

// psize is compared with the inward packet size code and window with the outward window; both
// count just for rows with rc 0.
struct ConfiguredCase {
  const char *text;
  int rc;
  const char *trace;
  int psize, window, mask;
};

// The first octet must equal the number of octets after it, and the digits must be hex and even in
// number. "03024308" has the right length, but its last octet is a code without a value, hence the
// different trace. A leading blank makes the string count as not configured, so " 0401" passes
// where "0401" fails. In the mask, 0x0C stands for packet and window size, and a throughput entry
// adds 0x02.
TEST_F(X25Test, ConfiguredFacilityStrings) {
  const ConfiguredCase cases[] = {
      {"06420808430303", 0, nullptr, 8, 3, 0x0C},
      {"0401", XOT_RC_FACILITIES, "x25_createSndCtx(2): wrong send facilities: (0401).", 0, 0, 0},
      {"064208084303030", XOT_RC_FACILITIES, "x25_createSndCtx(2): wrong send facilities: (064208084303030).", 0, 0,
       0},
      {"0642080843ZZ03", XOT_RC_FACILITIES, "(2): wrong send facilities", 0, 0, 0},
      {"0203", XOT_RC_FACILITIES, nullptr, 0, 0, 0},
      {"020301", 0, "X.25: unknown facility 03, value 01", 7, 7, 0x0C},
      {"03024308", XOT_RC_FACILITIES, "x25_createSndCtx(1): wrong send facilities: (03024308).", 0, 0, 0},
      {"020210", 0, nullptr, 7, 7, 0x0E},
      {" 0401", 0, nullptr, 7, 7, 0x0C},
      {"", 0, nullptr, 7, 7, 0x0C},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    peer_ = Peer{};
    X25Config cfg{};
    cfg.link = "XOT";
    cfg.facilities = c.text;
    cfg.called = "567";
    X25Ctx *ctx = nullptr;
    EXPECT_EQ(x25_createCtx(&cfg, 1, &io_, &ctx), c.rc);
    if (c.trace != nullptr) {
      EXPECT_TRUE(traced(c.trace));
    }
    // A refused string leaves no context, so there is nothing to inspect or release.
    if (c.rc != 0) {
      EXPECT_EQ(ctx, nullptr);
      continue;
    }
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->fac.psize_in, c.psize);
    EXPECT_EQ(ctx->fac.win_out, c.window);
    EXPECT_EQ(ctx->fac_mask, c.mask);
    x25_ReleaseCtx(ctx);
  }
}

TEST_F(X25Test, AClosedUserGroupAloneIsNeverSent) {
  make("XOT", "020301");
  ASSERT_EQ(x25_place_call(ctx_), 0);
  // After the addresses come six octets of facilities, the default packet and window sizes; the
  // configured 03 01 is left out.
  EXPECT_EQ(last(), (Bytes{0x10, 0x01, 0x0B, 0x43, 0x56, 0x71, 0x23, 0x40, 0x06, 0x42, 0x07, 0x07, 0x43, 0x07, 0x07}));
}

// The top two bits of a facility code give its class: one, two or three value octets, or a length
// octet of its own. An unknown facility can thus be stepped over: in the C3 row its three values
// are skipped and the throughput 0x33 behind it is still found. The result counts the length octet
// too, so a field of length 2 uses 3.
TEST_F(X25Test, FacilityFieldsParseByClass) {
  make();
  struct Case {
    Bytes field;
    int used, mask;
    X25Facilities want;
    const char *trace;
  } cases[] = {
      {{0x00}, 1, 0, {1, 1, 1, 1, 1, 1}, nullptr},
      {{0x02, 0x01, 0x81}, 3, 0x01, {1, 1, 1, 1, 1, 0x81}, nullptr},
      {{0x02, 0x01, 0x80}, 3, 0x01, {1, 1, 1, 1, 1, 0x80}, nullptr},
      {{0x02, 0x01, 0x00}, 3, 0x01, {1, 1, 1, 1, 1, 0}, nullptr},
      {{0x02, 0x01, 0x22}, 3, 0x02, {1, 1, 1, 1, 0x22, 1}, nullptr},
      {{0x06, 0x42, 0x09, 0x0A, 0x43, 0x04, 0x05}, 7, 0x0C, {4, 5, 9, 10, 1, 1}, nullptr},
      {{0x03, 0x48, 0x01, 0x02}, 4, 0, {1, 1, 1, 1, 1, 1}, "X.25: unknown facility 48, values 01, 02"},
      {{0x04, 0x88, 0x01, 0x02, 0x03}, 5, 0, {1, 1, 1, 1, 1, 1}, "X.25: unknown facility 88, values 01, 02, 03"},
      {{0x07, 0xC3, 0x03, 0xA, 0xB, 0xC, 0x02, 0x33},
       8,
       0x02,
       {1, 1, 1, 1, 0x33, 1},
       "X.25: unknown facility C3, length 3, values 0A, 0B, 0C, 00"},
      {{0x02, 0x42, 0x08}, 1, 0, {1, 1, 1, 1, 1, 1}, nullptr},  // runs past its field: not taken
  };
  for (const auto &c : cases) {
    // Starting from ones shows that values whose facility is absent are left as they were.
    X25Facilities v{1, 1, 1, 1, 1, 1};
    int mask = -1;
    EXPECT_EQ(x25_parse_facilities(ctx_, c.field.data(), static_cast<int>(c.field.size()), &v, &mask), c.used);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ((Bytes{uint8_t(v.win_in), uint8_t(v.win_out), uint8_t(v.psize_in), uint8_t(v.psize_out),
                     uint8_t(v.throughput), uint8_t(v.revcharge)}),
              (Bytes{uint8_t(c.want.win_in), uint8_t(c.want.win_out), uint8_t(c.want.psize_in),
                     uint8_t(c.want.psize_out), uint8_t(c.want.throughput), uint8_t(c.want.revcharge)}));
    if (c.trace != nullptr) {
      EXPECT_TRUE(traced(c.trace)) << c.trace;
    }
  }
  // The length octet promises five octets and two are there. This overrun of the whole packet is
  // an error, unlike a facility that overruns its field, which just ends the parsing.
  const Bytes cut{0x05, 0x42, 0x08};
  X25Facilities v{};
  int mask = 0;
  EXPECT_EQ(x25_parse_facilities(ctx_, cut.data(), 3, &v, &mask), -1);
}

TEST_F(X25Test, FacilityFieldsEncodeInOrderAndFillZeroHalves) {
  uint8_t f[X25_FAC_FIELD_MAX];
  // A zero half is filled from the other direction: windows 0 and 3 go out as 3 and 3, sizes 8 and
  // 0 as 8 and 8. Two entries of two octets and two of three make the length 10, and the length
  // octet itself brings the result to 11.
  X25Facilities v{0, 3, 8, 0, 0x55, 0x81};
  ASSERT_EQ(x25_encode_facilities(f, &v, 0x0F), 11);
  EXPECT_EQ(Bytes(f, f + 11), (Bytes{0x0A, 0x01, 0x81, 0x02, 0x55, 0x42, 0x08, 0x08, 0x43, 0x03, 0x03}));
  // With both halves zero there is nothing to fill from, so even a full mask gives an empty field,
  // a single zero octet.
  X25Facilities none{};
  EXPECT_EQ(x25_encode_facilities(f, &none, 0x0F), 1);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(x25_encode_facilities(f, &v, 0), 1);
  // Three-bit sequence numbers allow a window of at most 7, so 9 and 12 both become 7; the sum
  // checks the two at once as 77.
  X25Facilities wide{9, 12, 7, 7, 0, 0};
  x25_clip_windows(&wide);
  EXPECT_EQ(wide.win_in * 10 + wide.win_out, 77);
}

TEST_F(X25Test, PacketSizeTables) {
  // The code is the power of two, 7 for 128. A size in range that is no power of two, such as
  // 3000, gets the default code 7, but rounding takes it down to 2048. Sizes outside 16 to 4096
  // give 128 in both.
  struct Case {
    int in, code, bytes, round;
  } cases[] = {
      {16, 4, 16, 16}, {128, 7, 128, 128}, {4096, 12, 4096, 4096}, {100, 7, 128, 64},
      {3000, 7, 128, 2048}, {15, 7, 128, 128}, {5000, 7, 128, 128}, {0, 7, 128, 128},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(x25_psize_code(c.in), c.code) << c.in;
    EXPECT_EQ(x25_psize_round(c.in), c.round) << c.in;
  }
  for (int code = 4; code <= 12; ++code) EXPECT_EQ(x25_psize_bytes(code), 1 << code);
  EXPECT_EQ(x25_psize_bytes(3), 128);
  EXPECT_EQ(x25_psize_bytes(13), 128);
  X25Config cfg{};
  cfg.called = "1";
  cfg.l3packetsz = 1024;
  X25Ctx *ctx = nullptr;
  ASSERT_EQ(x25_createCtx(&cfg, 1, &io_, &ctx), 0);
  // 1024 is 2 to the 10th, and code 10 in both directions reads as 1010.
  EXPECT_EQ(ctx->fac.psize_in * 100 + ctx->fac.psize_out, 1010);
  x25_ReleaseCtx(ctx);
}

TEST_F(X25Test, T21ExpiryClearsWithDiagnostic48AndT23GivesUp) {
  make();
  ASSERT_EQ(x25_place_call(ctx_), 0);
  // The timer runs out after its 200 have passed, not on reaching them, so the check at exactly
  // 200 still returns 0.
  g_now += 200;
  EXPECT_EQ(x25_check_timer(ctx_), 0);
  g_now += 1;
  EXPECT_EQ(x25_check_timer(ctx_), 1);
  EXPECT_EQ(ctx_->state, X25_STATE_2);
  EXPECT_EQ(last(), (Bytes{0x10, 0x01, 0x13, 0x00, 0x30}));
  EXPECT_TRUE(traced("x25_do_timer_expiry; STATE_1/4 (T21/T22 Timer)"));
  // Sending the clear has started the next timer, T23, so the same check now guards the wait for
  // the confirmation.
  EXPECT_EQ(x25_timer_remaining(), 180);
  g_now += 181;
  EXPECT_EQ(x25_check_timer(ctx_), 1);
  EXPECT_EQ(ctx_->state, X25_STATE_0);
  EXPECT_EQ(ctx_->lcn, 0);
  EXPECT_TRUE(traced("x25_do_timer_expiry; STATE_2 (T23 Timer)"));
  int cause = -1, diag = -1;
  ASSERT_EQ(xot_get_cause_diag(ctx_, &cause, &diag), 0);
  EXPECT_EQ(cause, 0);
  EXPECT_EQ(diag, 48) << "giving the call up keeps the cause and diagnostic of the clear sent";
  // Giving up stops the timer, and later checks find nothing to do.
  EXPECT_EQ(x25_timer_remaining(), 0);
  EXPECT_EQ(x25_check_timer(ctx_), 0);
}

TEST_F(X25Test, T22ExpiryInResetRequestedClearsLikeT21) {
  make();
  // The state is set by hand, so T22 has to be started by hand as well; no reset packet is
  // exchanged.
  ctx_->state = X25_STATE_4;
  x25_start_t22(ctx_);
  EXPECT_EQ(x25_timer_remaining(), 180);
  g_now += 181;
  EXPECT_EQ(x25_check_timer(ctx_), 1);
  EXPECT_EQ(ctx_->state, X25_STATE_2);
  EXPECT_EQ(last(), (Bytes{0x10, 0x01, 0x13, 0x00, 0x30}));
}

}  // namespace
}  // namespace x25test
