// The messages the ISDN driver builds, byte for byte, and its name, text
// and return-code tables.
#include "comm/drivers/isdn/rplxcapimsg.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "capi_fake.h"
#include "comm/drivers/xot/rplxxotutl.h"

namespace {

using capitest::Bytes;
using capitest::CapiTest;

// Compares what the driver builds with byte vectors written out by hand. Expected messages start
// with the twelve bytes from header and have their parameters appended, while one_put runs a
// sending call and fetches the single message the fake kit recorded. Most sending tests skip
// registration and set appl_id and kit themselves; the one on failed puts needs the semaphores and
// uses start. The remaining tests look up names, texts and return codes in the driver's tables.
const Bytes kBProtocolB = {25, 0, 0, 0, 0, 2, 0, 0, 0, 16, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 7, 0};
// Five bytes longer than the B-channel form, and its byte 11 depends on the TEI, so this vector
// fits a TEI of 5 only.
const Bytes kBProtocolD = {30, 0, 0, 3, 0, 2, 0, 0, 5, 11, 0, 128, 7, 0, 16, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 7, 0};

// Numbers are stored low byte first, so command 0x8002 appears as 02 80. The length counts the
// whole message including these twelve bytes, and the application number is fixed at 1, which is
// why the tests set appl_id to 1.
Bytes header(unsigned length, unsigned command, unsigned number, uint32_t address) {
  return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 1, 0, static_cast<uint8_t>(command),
          static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
          static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address >> 16),
          static_cast<uint8_t>(address >> 24)};
}

// The first byte of a struct counts the bytes behind it, so the copy takes one more than that.
Bytes struct_bytes(const uint8_t *s) { return Bytes(s, s + 1 + s[0]); }

class CapiMsgTest : public CapiTest {
 protected:
  // The one message a call put, the fake's puts cleared first.
  template <typename F>
  Bytes one_put(F &&call) {
    capitest::fake().puts.clear();
    // The driver lock is held around the call, as the other callers of the sending functions do.
    CapiDriverLock();
    call();
    CapiDriverUnlock();
    const auto all = puts();
    EXPECT_EQ(all.size(), 1u);
    // Without a message an empty vector is returned, so that the comparison in the test fails
    // instead of reading past the end.
    return all.empty() ? Bytes{} : all.back();
  }
};

TEST_F(CapiMsgTest, BProtocolOfBothModes) {
  make(CAPI_ROLE_SENDER);
  uint8_t s[CAPI_CTX_STRUCT];
  CapiBuildBProtocol(ctx_, s);
  EXPECT_EQ(struct_bytes(s), kBProtocolB);
  ctx_->d_channel = 1;
  ctx_->tei = 5;  // address A = 5 * 2 + 1
  CapiBuildBProtocol(ctx_, s);
  EXPECT_EQ(struct_bytes(s), kBProtocolD);
  ctx_->d_channel = 0;  // the teardown's release then needs no D-channel events
}

TEST_F(CapiMsgTest, ConnectReqUnder1TR6SendsOneCallingDigit) {
  make(CAPI_ROLE_SENDER, [](X25LineParms &p) { std::strcpy(p.ISDN_PROT, "1TR6"); });
  CapiBuildBProtocol(ctx_, ctx_->b_protocol);
  ctx_->appl_id = 1;
  ctx_->kit = capitest::kFakeKit;
  ctx_->req_num = 3;
  const Bytes got = one_put([&] { EXPECT_EQ(CapiConnectReq(ctx_, "5678", "1234"), 0u); });
  // The length is 12 for the header, 14 for the CIP value and both numbers, 26 for the B protocol
  // and 10 for the rest, 62 in all. Under 1TR6 only the "1" of "1234" is sent, in a struct of
  // length 3.
  Bytes want = header(62, 0x8002, 3, 1);
  want.insert(want.end(), {2, 0, 5, 0x80, '5', '6', '7', '8', 3, 0x00, 0x80, '1', 0, 0});
  want.insert(want.end(), kBProtocolB.begin(), kBProtocolB.end());
  want.insert(want.end(), {0, 0, 0, 6, 2, 0, 0, 0, 0, 0});
  EXPECT_EQ(got, want);
  // Each request uses up one message number, so the next would be 4.
  EXPECT_EQ(ctx_->req_num, 4);
  // Without 1TR6 all four digits go.
  std::strcpy(ctx_->isdn_prot, "");
  uint8_t s[256];
  ASSERT_EQ(CapiBuildCallingNumber(ctx_, "1234", s), 0);
  EXPECT_EQ(struct_bytes(s), (Bytes{6, 0x00, 0x80, '1', '2', '3', '4'}));
  // An empty calling number still carries its two leading bytes, whereas an empty called number
  // shrinks to a single zero length.
  ASSERT_EQ(CapiBuildCallingNumber(ctx_, "", s), 0);
  EXPECT_EQ(struct_bytes(s), (Bytes{2, 0x00, 0x80}));
  ASSERT_EQ(CapiBuildCalledNumber("", s), 0);
  EXPECT_EQ(struct_bytes(s), Bytes{0});
}

TEST_F(CapiMsgTest, AdditionalInfo) {
  make(CAPI_ROLE_SENDER);
  uint8_t s[256];
  ASSERT_EQ(BuildAdditionalInfo(ctx_, s), 0);
  // The six bytes are a struct of length 2 followed by three empty ones. In the D-channel case
  // below, user data "AB" adds two bytes and facility "F" one, giving 9.
  EXPECT_EQ(struct_bytes(s), (Bytes{6, 2, 0, 0, 0, 0, 0}));
  ctx_->d_channel = 1;
  std::strcpy(ctx_->isdn_usrdt, "AB");
  std::strcpy(ctx_->isdn_fac, "F");
  ASSERT_EQ(BuildAdditionalInfo(ctx_, s), 0);
  EXPECT_EQ(struct_bytes(s), (Bytes{9, 2, 1, 0, 0, 2, 'A', 'B', 1, 'F'}));
  ctx_->d_channel = 0;
}

TEST_F(CapiMsgTest, OversizedStructsAndMessagesAreRefused) {
  make(CAPI_ROLE_SENDER);
  CapiBuildBProtocol(ctx_, ctx_->b_protocol);
  uint8_t s[256];
  // 6 + 200 + 50 passes the 255 a struct holds.
  std::memset(ctx_->isdn_usrdt, 'u', 200);
  std::memset(ctx_->isdn_fac, 'f', 50);
  // 6 + 200 + 50 is 256, one more than the length byte can express.
  EXPECT_EQ(BuildAdditionalInfo(ctx_, s), CAPI_RC_FAIL);
  EXPECT_EQ(CapiCheckConnectReq(ctx_, "5678", "1234"), CAPI_RC_FAIL);
  // Within one struct but passing 212 bytes of message.
  ctx_->isdn_fac[0] = '\0';
  std::memset(ctx_->isdn_usrdt, 'u', 150);
  ctx_->isdn_usrdt[150] = '\0';
  ASSERT_EQ(BuildAdditionalInfo(ctx_, s), 0);
  // 65 + 150 is 215, above the limit of 212, although the additional info by itself is valid.
  // CapiCheckConnectReq lets a caller find this out before dialling.
  EXPECT_EQ(CapiCheckConnectReq(ctx_, "5678", "1234"), CAPI_RC_FAIL);
  ctx_->appl_id = 1;
  ctx_->kit = capitest::kFakeKit;
  capitest::fake().puts.clear();
  // The failure comes back through an unsigned result, hence the cast, and nothing may reach the
  // kit.
  EXPECT_EQ(CapiConnectReq(ctx_, "5678", "1234"), static_cast<unsigned>(CAPI_RC_FAIL));
  EXPECT_TRUE(puts().empty());
  // Just fitting: 65 bytes around 147 of user data make 212.
  ctx_->isdn_usrdt[147] = '\0';
  EXPECT_EQ(CapiCheckConnectReq(ctx_, "5678", "1234"), 0);
  const Bytes got = one_put([&] { EXPECT_EQ(CapiConnectReq(ctx_, "5678", "1234"), 0u); });
  EXPECT_EQ(got.size(), 212u);
  // The X.25 call NCPI must fit the context's 80 bytes.
  uint8_t call[80] = {};
  // The NCPI puts a length byte and three zero bytes before the call: 4 + 76 fills the 80 bytes
  // exactly, 4 + 77 does not fit.
  EXPECT_EQ(CapiBuildX25CallNcpi(ctx_, call, 76), 0);
  EXPECT_EQ(CapiBuildX25CallNcpi(ctx_, call, 77), CAPI_RC_FAIL);
}

TEST_F(CapiMsgTest, X25CallNcpiAndConnectB3Req) {
  make(CAPI_ROLE_SENDER);
  ctx_->appl_id = 1;
  ctx_->kit = capitest::kFakeKit;
  ctx_->plci = 0x0101;
  // Address block of called 45678 and calling 123, facilities octet 0, user data C0.
  uint8_t call[40];
  const int a = x25_encode_addresses(call, "45678", "123");
  // One byte holds both address lengths, then the 5 + 3 digits are packed two to a byte, which
  // makes 4 more. The length byte 0x35 has the called address in its low half and the calling one
  // in its high half.
  ASSERT_EQ(a, 1 + 4);
  call[a] = 0;
  call[a + 1] = 0xC0;
  ASSERT_EQ(CapiBuildX25CallNcpi(ctx_, call, a + 2), 0);
  // The length 10 covers three zero bytes and the seven bytes of the call.
  const Bytes ncpi = {10, 0, 0, 0, 0x35, 0x45, 0x67, 0x81, 0x23, 0x00, 0xC0};
  EXPECT_EQ(struct_bytes(ctx_->ncpi), ncpi);
  const Bytes got = one_put([&] { EXPECT_EQ(CapiConnectB3Req(ctx_), 0u); });
  Bytes want = header(23, 0x8082, 0, 0x0101);
  want.insert(want.end(), ncpi.begin(), ncpi.end());
  EXPECT_EQ(got, want);
}

// The order of the requests matters here: listen, disconnect, X.25 disconnect and data take the
// numbers 0 to 3 in turn. Responses use the number passed to them, that of the indication they
// answer, and do not advance the counter.
TEST_F(CapiMsgTest, EveryMessageTheDriverSends) {
  make(CAPI_ROLE_RECEIVER);
  CapiBuildBProtocol(ctx_, ctx_->b_protocol);
  ctx_->appl_id = 1;
  ctx_->kit = capitest::kFakeKit;
  ctx_->plci = 0x0201;
  ctx_->ncci = 0x00010201;
  ctx_->data_handle = 9;

  Bytes want = header(26, 0x8005, 0, 1);
  want.insert(want.end(), {0x41, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(one_put([&] { (void)CapiListenReq(ctx_, 4); }), want);

  // The answer to an incoming call carries the B protocol even when the call is rejected; the word
  // before it is the reject value, 3 for busy.
  want = header(12 + 2 + 26 + 4, 0x8302, 7, 0x0201);
  want.insert(want.end(), {3, 0});
  want.insert(want.end(), kBProtocolB.begin(), kBProtocolB.end());
  want.insert(want.end(), {0, 0, 0, 0});
  EXPECT_EQ(one_put([&] { (void)CapiConnectResp(ctx_, 0x0201, 7, CAPI_REJECT_BUSY); }), want);

  want = header(13, 0x8004, 1, 0x0201);
  want.push_back(0);
  EXPECT_EQ(one_put([&] { (void)CapiDisconnectReq(ctx_); }), want);

  want = header(17, 0x8084, 2, 0x00010201);
  want.insert(want.end(), {4, 0, 0, 0, 0});
  EXPECT_EQ(one_put([&] { (void)CapiDisconnectB3Req(ctx_, 0); }), want);

  // DATA_B3_REQ: Data 0, length, handle, flags, then the 64-bit pointer.
  const uint8_t block[3] = {1, 2, 3};
  // The expected pointer is computed from the block itself, since its address differs from run to
  // run. The message holds only this address, so a sender has to keep the data in place until it
  // is confirmed.
  const auto ptr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
  want = header(30, 0x8086, 3, 0x00010201);
  want.insert(want.end(), {0, 0, 0, 0, 3, 0, 9, 0, 2, 0});
  for (int i = 0; i < 8; ++i) want.push_back(static_cast<uint8_t>(ptr >> (8 * i)));
  EXPECT_EQ(one_put([&] { (void)CapiDataB3Req(ctx_, block, 3, 2); }), want);
  // The handle 9 went into the message and the context moved on to 10 for the next block.
  EXPECT_EQ(ctx_->data_handle, 10);

  // The response repeats the handle of the data it acknowledges, not the next one of the context.
  want = header(14, 0x8386, 5, 0x00010201);
  want.insert(want.end(), {9, 0});
  EXPECT_EQ(one_put([&] { (void)capi_sendf(ctx_, CAPI_DATA_B3_RESP, 0x00010201, 5, "w", 9u); }), want);

  want = header(15, 0x8382, 6, 0x00010201);
  want.insert(want.end(), {0, 0, 0});  // reject 0, the receiver's empty NCPI
  EXPECT_EQ(one_put([&] { (void)capi_sendf(ctx_, CAPI_CONNECT_B3_RESP, 0x00010201, 6, "ws", 0u, ctx_->ncpi); }),
            want);

  // These responses have no parameters, so the message is the header alone and its length is 12.
  for (unsigned c : {CAPI_CONNECT_ACTIVE_RESP, CAPI_INFO_RESP, CAPI_DISCONNECT_RESP, CAPI_CONNECT_B3_ACTIVE_RESP,
                     CAPI_RESET_B3_RESP, CAPI_DISCONNECT_B3_RESP})
    EXPECT_EQ(one_put([&] { (void)CapiPlainResp(ctx_, c, 0x0201, 4); }), header(12, c, 4, 0x0201)) << std::hex << c;
}

TEST_F(CapiMsgTest, BuilderFormatLetters) {
  uint8_t out[CAPI_MSG_MAX];
  // capi_buildf takes a va_list, so a variadic lambda wraps it for the literal argument lists
  // below.
  auto build = [&](const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = capi_buildf(out, 1, 0x8080, 1, 0, format, ap);
    va_end(ap);
    return n;
  };
  const uint8_t s[3] = {2, 0xAA, 0xBB};
  // The letters b, w and d write 1, 2 and 4 bytes, low byte first, and s copies a struct with its
  // length byte. The x and the null struct behind it add a single zero byte between them, which
  // makes 11 bytes after the header.
  ASSERT_EQ(build("bwdsxs", 0x11u, 0x2233u, 0x44556677u, s, 5u, nullptr), 12 + 1 + 2 + 4 + 3 + 1);
  EXPECT_EQ(Bytes(out + 12, out + 23), (Bytes{0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 2, 0xAA, 0xBB, 0}));
  uint8_t big[201] = {200};
  // 12 + 201 is 213 and refused with -1; with a length byte of 199 the total is 12 + 200 = 212,
  // just the maximum.
  EXPECT_EQ(build("s", big), -1);  // 201 bytes of parameters
  big[0] = 199;
  EXPECT_EQ(build("s", big), CAPI_MSG_MAX);
}

TEST_F(CapiMsgTest, FailedPutAboveQueueFullWakesAll) {
  start(CAPI_ROLE_SENDER);
  (void)ctx_->sig->try_take(CAPI_SEM_SEND);  // one slot in use, so a wake shows
  // A full queue is only reported, since the caller can try again. With 0x1108 the waiting threads
  // would never get their answer, so the failed put wakes them all.
  capitest::fake().put_rc = 0x1103;
  CapiDriverLock();
  EXPECT_EQ(CapiDisconnectReq(ctx_), 0x1103u);
  CapiDriverUnlock();
  EXPECT_EQ(ctx_->sig->count(CAPI_SEM_CONNECT), 0);
  capitest::fake().put_rc = 0x1108;
  CapiDriverLock();
  EXPECT_EQ(CapiDisconnectReq(ctx_), 0x1108u);
  CapiDriverUnlock();
  EXPECT_EQ(ctx_->sig->count(CAPI_SEM_CONNECT), 1);
  EXPECT_EQ(ctx_->sig->count(CAPI_SEM_CONNECT_I), 1);
  EXPECT_EQ(ctx_->sig->count(CAPI_SEM_NODATA), 1);
  // The wake also gave back the slot taken at the start, 6 to 7.
  EXPECT_EQ(ctx_->sig->count(CAPI_SEM_SEND), CAPI_SEND_WINDOW);
  capitest::fake().put_rc = 0;
}

struct NameCase {
  unsigned word;
  const char *name;
};

class CapiMessageNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CapiMessageNameTest, Name) { EXPECT_STREQ(CapiMessageName(GetParam().word), GetParam().name); }

// The low byte is the command and the high byte its kind: 80 request, 81 confirmation, 82
// indication, 83 response. 0x8205 is invalid because LISTEN has no indication, and 0x0002 because
// its high byte names no kind.
INSTANTIATE_TEST_SUITE_P(Words, CapiMessageNameTest,
                         ::testing::Values(NameCase{0x8002, "CONNECT_REQ"}, NameCase{0x8102, "CONNECT_CONF"},
                                           NameCase{0x8302, "CONNECT_RESP"}, NameCase{0x8386, "DATA_B3_RESP"},
                                           NameCase{0x8186, "DATA_B3_CONF"}, NameCase{0x8141, "SELECT_B_PROTOCOL_CONF"},
                                           NameCase{0x8388, "CONNECT_B3_T90_ACTIVE_RESP"},
                                           NameCase{0x8203, "CONNECT_ACTIVE_IND"}, NameCase{0x8105, "LISTEN_CONF"},
                                           NameCase{0x8205, "* invalid message *"},
                                           NameCase{0x0002, "* invalid message *"}),
                         [](const ::testing::TestParamInfo<NameCase> &i) {
                           // Test names may hold only letters, digits and underscores, so the word
                           // is printed in hex behind a letter, as in w8002.
                           char n[16];
                           std::snprintf(n, sizeof n, "w%04x", i.param.word);
                           return std::string(n);
                         });

TEST(CapiInfoText, TableHoldsTheListedValuesAndTexts) {
  std::set<int> values;
  for (int i = 0; i < CAPI_INFO_COUNT; ++i) {
    const int v = CapiInfoValueAt(i);
    ASSERT_GE(v, 0);
    // The set refuses a value already in it, so this also finds duplicate rows in the table.
    EXPECT_TRUE(values.insert(v).second) << std::hex << v;
    EXPECT_STRNE(CapiInfoText(static_cast<unsigned>(v)), "* unknown code *");
  }
  // The index just past the end gives -1 instead of reading beyond the table.
  EXPECT_EQ(CapiInfoValueAt(CAPI_INFO_COUNT), -1);
  for (int v = 0x1001; v <= 0x100B; ++v) EXPECT_TRUE(values.count(v)) << std::hex << v;
  for (int v = 0x3311; v <= 0x3319; ++v) EXPECT_TRUE(values.count(v)) << std::hex << v;
  const std::pair<unsigned, const char *> named[] = {
      {0x0000, "OK"},
      {0x1008, "OS Resource error (out of memory)"},
      {0x1009, "COMMON-ISDN-API not installed"},
      {0x1101, "Illegal application number"},
      {0x1103, "Message queue is full"},
      {0x1104, "Message queue is empty"},
      {0x2005, "Out of LISTEN"},
      {0x3301, "Protocol error layer 1 (broken line or B-channel removed)"},
      {0x3302, "Protocol error layer 2"},
      {0x3303, "Protocol error layer 3"},
      {0x3304, "Another application got the call"},
      {0x3490, "Normal call clearing"},
      {0x3491, "User busy"},
      {0x349F, "Normal, unspecified"},
      {0x34A2, "No circuit/channel available"},
  };
  for (const auto &[v, text] : named) EXPECT_STREQ(CapiInfoText(v), text);
  // These values lie in gaps between known codes or outside the table, as 0x34A0 does between
  // 0x349F and 0x34A2, and must not be given a neighbour's text.
  for (unsigned v : {0x0004u, 0x1000u, 0x3480u, 0x34A0u, 0xFFFFu}) EXPECT_STREQ(CapiInfoText(v), "* unknown code *");
  // Reject values have a table of their own, since the same small numbers mean something else as
  // info codes.
  EXPECT_STREQ(CapiRejectText(3), "Reject the call, user busy");
  EXPECT_STREQ(CapiRejectText(8), "Reject the call, destination out of order");
  EXPECT_STREQ(CapiRejectText(9), "* unknown code *");
}

struct MapCase {
  unsigned value;
  int rc;
};

class CapiMapInfoTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(CapiMapInfoTest, Code) { EXPECT_EQ(MapCapiInfo(GetParam().value), GetParam().rc); }

// Pairs of values mark the edges of the ranges: 0x0003 still counts as success and 0x0004 does
// not, and 0x34FF is still a network cause while 0x3500 falls to the general 2101115. That general
// code also covers known values without one of their own, such as 0x3304.
INSTANTIATE_TEST_SUITE_P(
    Values, CapiMapInfoTest,
    ::testing::Values(MapCase{0x0000, 0}, MapCase{0x0003, 0}, MapCase{0x0004, 2101115}, MapCase{0x1008, 2101116},
                      MapCase{0x1009, 2101117}, MapCase{0x1109, 2101102}, MapCase{0x1108, 2101102},
                      MapCase{0x1101, 2101102}, MapCase{0x2005, 2101118}, MapCase{0x2001, 2101115},
                      MapCase{0x3301, 2101119}, MapCase{0x3302, 2101120}, MapCase{0x3303, 2101121},
                      MapCase{0x3304, 2101115}, MapCase{0x3491, 2101150}, MapCase{0x34FF, 2101150},
                      MapCase{0x3500, 2101115}),
    [](const ::testing::TestParamInfo<MapCase> &i) {
      char n[16];
      std::snprintf(n, sizeof n, "v%04x", i.param.value);
      return std::string(n);
    });

}  // namespace
