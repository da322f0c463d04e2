// The call contexts made from the XP records: addresses, router and
// listening addresses, the values of the record that describes the call,
// and the handle accessors.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "comm/drivers/xot/rplxxotutl.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/params.h"

namespace {

// Checks how call contexts are built from link records. A small helper fills the records, a create
// call turns them into a context through the fixture's pointer, and the tests compare its fields
// or the refusal code. The create calls read LITRACELVL, so the fixture sets it before each test
// body, and one test takes it away again. The splitting of an address from its port and the suffix
// comparison are table-driven and need no context.
X25LineParms record(const char *link, const char *alias, const char *xaddress) {
  X25LineParms r{};
  std::strcpy(r.LINK, link);
  std::strcpy(r.ALIAS, alias);
  std::strcpy(r.XADDRESS, xaddress);
  r.timeout = 60;
  r.L3PACKETSZ = 128;
  return r;
}

class XotContext : public ::testing::Test {
 protected:
  // Both bytes of 0x0112 are non-zero, so a context that keeps the low byte (0x12) can be told
  // from one that keeps the whole value.
  void SetUp() override { zyn::test::set_params({{"LITRACELVL", 0x0112}}); }
  // Releasing a null context is accepted, so tests that end without one need no clean-up of their
  // own.
  void TearDown() override { x25_ReleaseCtx(ctx_); }
  X25Ctx *ctx_ = nullptr;
};

TEST_F(XotContext, ASenderTakesThePartnersRecord) {
  X25LineParms own = record("XOTI", "", "1111");
  std::strcpy(own.RECV_ALIAS, "127.0.0.2:4000");
  X25LineParms partner = record("XOTX", "127.0.0.1:3000", "567");
  std::strcpy(partner.LOCAL_XADDRESS, "1234");
  // Six hex digits are three octets, which is the cud_len expected below.
  std::strcpy(partner.USERDATA, "C0FFEE");
  // 06 is the length of what follows: 42 08 08 sets packet size code 8 both ways, 43 03 03 sets
  // both windows to 3.
  std::strcpy(partner.FACILITIES, "06420808430303");
  // 0x101 is 257 as a whole but 1 in its low byte, so the check on dbit_wanted shows that the high
  // byte is dropped.
  partner.DBIT = 0x101;
  // 1024 alone would give code 10; the 8 expected below must therefore come from the facility
  // string.
  partner.L3PACKETSZ = 1024;
  // Differs from the 60 in the own record, so the check shows whose time-out is used.
  partner.timeout = 7;
  ASSERT_EQ(x25_createSndCtx(&own, &partner, &ctx_), 0);
  EXPECT_STREQ(ctx_->called, "567");
  EXPECT_STREQ(ctx_->calling, "1234");
  EXPECT_STREQ(ctx_->router, "127.0.0.1");
  EXPECT_EQ(ctx_->rport, 3000);
  EXPECT_STREQ(ctx_->local, "127.0.0.2") << "the own RECV_ALIAS's host is the address to call from";
  EXPECT_EQ(ctx_->connect_timeout, 7);
  EXPECT_EQ(ctx_->dbit_wanted, 1) << "the low byte of DBIT";
  EXPECT_EQ(ctx_->cud_len, 3);
  // The configured string overrides the size from L3PACKETSZ and the
  // windows of "XOTX".
  EXPECT_EQ(ctx_->fac.psize_in, 8);
  EXPECT_EQ(ctx_->fac.win_out, 3);
  EXPECT_EQ(ctx_->trace_flags, 0x12) << "the low byte of LITRACELVL";
  EXPECT_EQ(ctx_->sock, -1);
  EXPECT_EQ(ctx_->state, X25_STATE_0);
}

TEST_F(XotContext, AReceiverListensAsItsOwnRecordSays) {
  X25LineParms own = record("XOTX", "", "4711");
  // The brackets separate the colons of the IPv6 address from the one before the port; they are
  // not part of the stored address.
  std::strcpy(own.RECV_ALIAS, "[::1]:2999");
  own.L3PACKETSZ = 4096;
  ASSERT_EQ(x25_createRcvCtx(&own, &ctx_), 0);
  EXPECT_STREQ(ctx_->local, "::1");
  EXPECT_EQ(ctx_->lport, 2999);
  EXPECT_STREQ(ctx_->calling, "4711");
  // No facility string is set here, so the window comes from the link name, and the packet size
  // code from L3PACKETSZ: 4096 is 2 to the 12th.
  EXPECT_EQ(ctx_->fac.win_in, 2);
  EXPECT_EQ(ctx_->fac.psize_out, 12);
  // The pointer is reused for the second context, so the first has to be released here; TearDown
  // sees just the last one.
  x25_ReleaseCtx(ctx_);
  ctx_ = nullptr;
  std::strcpy(own.RECV_ALIAS, "");
  ASSERT_EQ(x25_createRcvCtx(&own, &ctx_), 0);
  EXPECT_STREQ(ctx_->local, "") << "any address";
  EXPECT_EQ(ctx_->lport, XOT_PORT);
}

// The address and facility fields go into the partner's record; rc is the code that the failing
// check must return.
struct RefusedRow {
  const char *name;
  const char *alias;
  const char *called;
  const char *calling;
  const char *facilities;
  int rc;
};
class RefusedSender : public XotContext, public ::testing::WithParamInterface<RefusedRow> {};
TEST_P(RefusedSender, HandsOutNoContext) {
  const RefusedRow &row = GetParam();
  X25LineParms own = record("XOTI", "", "");
  X25LineParms partner = record("XOTI", row.alias, row.called);
  std::strcpy(partner.LOCAL_XADDRESS, row.calling);
  std::strcpy(partner.FACILITIES, row.facilities);
  // TearDown releases whatever ctx_ holds, so a refusal that left this pointer in place would hand
  // it a record from the stack.
  ctx_ = reinterpret_cast<X25Ctx *>(&own);  // must be emptied
  EXPECT_EQ(x25_createSndCtx(&own, &partner, &ctx_), row.rc);
  EXPECT_EQ(ctx_, nullptr);
}
// Each row spoils one field and keeps the others valid, so the code names the check that failed.
// An X.25 address has at most fifteen digits. "0401" announces four octets but brings one. An
// empty host is refused for a sender although the splitter itself accepts ":3000".
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedSender,
    ::testing::Values(RefusedRow{"no router", "", "567", "1234", "", XOT_RC_ROUTER},
                      RefusedRow{"router without host", ":1998", "567", "1234", "", XOT_RC_ROUTER},
                      RefusedRow{"called of sixteen digits", "h", "1234567890123456", "1", "", XOT_RC_CALLED},
                      RefusedRow{"called not digits", "h", "12A", "1", "", XOT_RC_CALLED},
                      RefusedRow{"calling of sixteen digits", "h", "1", "1234567890123456", "", XOT_RC_CALLING},
                      RefusedRow{"facility length wrong", "h", "1", "1", "0401", XOT_RC_FACILITIES}),
    zyn::test::NamedCase());

TEST_F(XotContext, WithoutLitracelvlNoContextIsMade) {
  // Replaces the parameters from SetUp, which leaves LITRACELVL undefined.
  zyn::test::set_params({});
  X25LineParms own = record("XOTI", "", "1");
  X25LineParms partner = record("XOTI", "h", "2");
  zyn::test::CaptureFd out(1);
  EXPECT_EQ(x25_createSndCtx(&own, &partner, &ctx_), XOT_RC_FAILED);
  EXPECT_EQ(x25_createRcvCtx(&own, &ctx_), XOT_RC_FAILED);
  const std::string text = out.text();
  EXPECT_NE(text.find("rplxcap2: ZYN parameter LITRACELVL not available (rpdprm ended with rc = 12)"),
            std::string::npos)
      << text;
  EXPECT_EQ(ctx_, nullptr);
}

struct SplitRow {
  const char *name;
  const char *text;
  int rc;
  const char *address;
  int port;
};
class Split : public ::testing::TestWithParam<SplitRow> {};
TEST_P(Split, GivesAddressAndPort) {
  const SplitRow &row = GetParam();
  // The "#" shows that the ":3000" row really writes an empty address and does not just leave the
  // buffer alone.
  char address[XOT_HOST_MAX] = "#";
  uint16_t port = 0;
  EXPECT_EQ(SeparateIpAddrAndPort(nullptr, row.text, address, sizeof address, &port), row.rc);
  if (row.rc == 0) {
    EXPECT_STREQ(address, row.address);
    EXPECT_EQ(port, row.port);
  }
}
// Port 0 falls back to the default 1998, and 65537 is cut to sixteen bits, giving 1. Text with
// several colons and no brackets is taken as an address without a port, so an IPv6 address needs
// brackets to carry one.
INSTANTIATE_TEST_SUITE_P(Table, Split,
                         ::testing::Values(SplitRow{"host alone", "router.example", 0, "router.example", 1998},
                                           SplitRow{"dotted and port", "10.1.2.3:3000", 0, "10.1.2.3", 3000},
                                           SplitRow{"port zero", "10.1.2.3:0", 0, "10.1.2.3", 1998},
                                           SplitRow{"port kept in sixteen bits", "h:65537", 0, "h", 1},
                                           SplitRow{"ipv6 alone", "fe80::1", 0, "fe80::1", 1998},
                                           SplitRow{"ipv6 with port", "[::1]:2000", 0, "::1", 2000},
                                           SplitRow{"ipv6 bracketed", "[::1]", 0, "::1", 1998},
                                           SplitRow{"bracket unclosed", "[::1", XOT_RC_ROUTER, "", 0},
                                           SplitRow{"any address", ":3000", 0, "", 3000}),
                         zyn::test::NamedCase());

TEST(XotSplit, AnAddressLongerThanTheFieldIsRefused) {
  // Room for seven characters and the terminator: "abcdefgh" is one too long, "abcdefg" just fits.
  char address[8];
  uint16_t port = 0;
  EXPECT_EQ(SeparateIpAddrAndPort(nullptr, "abcdefgh:1", address, sizeof address, &port), XOT_RC_ROUTER);
  EXPECT_EQ(SeparateIpAddrAndPort(nullptr, "abcdefg:1", address, sizeof address, &port), 0);
  EXPECT_STREQ(address, "abcdefg");
}

TEST(XotSuffix, ComparesTheShorterLengthFromTheEnd) {
  // "4912345" and "12345" agree in their last five digits and count as equal, in either order. An
  // empty string leaves nothing to compare and so matches anything.
  struct Case {
    const char *a, *b;
    int equal;
  } cases[] = {{"4912345", "12345", 1}, {"12345", "4912345", 1}, {"", "123", 1}, {"123", "124", 0},
               {"0123", "9123", 0},     {"5", "5", 1}};
  for (const auto &c : cases) EXPECT_EQ(x25_suffix_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(XotHandle, NullHandlesAreWrongParameters) {
  int cause = -1, diag = -1, error = -1;
  EXPECT_EQ(xot_get_cause_diag(nullptr, &cause, &diag), XOT_RC_PARAM);
  EXPECT_EQ(xot_get_socket_error(nullptr, &error), XOT_RC_PARAM);
  EXPECT_EQ(xotCtxFromHandle(nullptr), nullptr);
  EXPECT_EQ(x25_ReleaseCtx(nullptr), 0);
}

}  // namespace
