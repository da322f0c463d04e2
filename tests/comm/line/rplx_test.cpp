// The X.25 line dispatcher over a database of the monitor services' shape
// (local station LOCAL1) and a scripted XOT driver: LINK parsing, the call
// data of an X.25 call over ISDN, the XP records, the addresses a sender
// needs before any call, refused links, a whole session through the line
// layer, the PAD string of a responder and the report of a cleared call.
#include "comm/line/rplx.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/line/rpl.h"
#include "core/base/msgcat.h"
#include "core/base/stopreq.h"
#include "core/db/rpdsql.h"
#include "core/tables/errrec.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::in_child;

// ---- the scripted XOT driver -----------------------------------------------

struct Script {
  // Both attach functions return this; a nonzero value also makes snd_attach hand out a null
  // context, while rcv_attach still hands one out.
  int attach_rc = 0;
  int data_rc = 0;  // of every receive and send
  int cause = 0, diag = 0;  // what the context holds after a failure
  // Copied whole by rcv_data, whatever length the caller passed in, so it must fit the caller's
  // buffer (64 bytes in these tests).
  std::string incoming;     // what one receive hands out
  // The driver entries in the order they were called. cause_diag leaves no trace here, so the
  // expected lists hold attaches, transfers and detaches only.
  std::vector<std::string> calls;
  std::string sent;  // the bytes of every send, one after the other
  X25LineParms own{}, partner{};
  long event = 0;
  // Stays -1 until detach runs, so a 1 proves both the call and its flag.
  int wait_for_close = -1;
};
// Each in_child body works on the child's own copy. What the driver records there is lost to the
// parent, so the checks on s stand inside the same body as the calls.
Script s;
// Only its address matters: the transfers compare the context they get with it.
int g_ctx = 0;  // the context handed out

// Keeps copies of both records so that a test can check what the dispatcher filled in. On failure
// the context is null, which is the case of a sender whose failed call leaves nothing to ask for a
// cause.
int snd_attach(const RplxLink *, X25LineParms *own, X25LineParms *partner, void **ctx, int *, int *) {
  s.calls.push_back("snd_attach");
  s.own = *own;
  s.partner = *partner;
  *ctx = s.attach_rc == 0 ? &g_ctx : nullptr;
  return s.attach_rc;
}
// A responder has no partner yet, so the partner record is ignored. Because the context survives a
// failed attach, the dispatcher can still fetch cause and diagnostic; the RefusedFacilities case
// depends on this.
int rcv_attach(const RplxLink *, X25LineParms *own, X25LineParms *, long event, void **ctx) {
  s.calls.push_back("rcv_attach");
  s.own = *own;
  s.event = event;
  *ctx = &g_ctx;  // handed out also when the call set-up fails
  return s.attach_rc;
}
// A wrong context does not fail here but changes the recorded name, so the comparison with the
// expected call list fails later. Data and length are delivered even when data_rc is an error.
int rcv_data(void *ctx, char *buffer, int32_t *length, int *, int *) {
  s.calls.push_back(ctx == &g_ctx ? "rcv_data" : "rcv_data without context");
  std::memcpy(buffer, s.incoming.data(), s.incoming.size());
  *length = static_cast<int32_t>(s.incoming.size());
  return s.data_rc;
}
// Appends rather than replaces, so a string sent twice would show up doubled in s.sent. The bytes
// are recorded before data_rc is returned, also for a failing send.
int snd_data(void *ctx, const char *buffer, int32_t length, int *, int *) {
  s.calls.push_back(ctx == &g_ctx ? "snd_data" : "snd_data without context");
  s.sent.append(buffer, static_cast<size_t>(length));
  return s.data_rc;
}
// Leaves the context unchecked: after a failed sender attach the dispatcher still calls detach,
// although snd_attach gave it no context.
int detach(void *, int wait_for_close, int32_t *) {
  s.calls.push_back("detach");
  s.wait_for_close = wait_for_close;
  return 0;
}
// Succeeds in every case; a test chooses the reported pair through s.cause and s.diag.
int cause_diag(void *, int *cause, int *diag) {
  *cause = s.cause;
  *diag = s.diag;
  return 0;
}
const RplxDriver kScripted{"scripted XOT", snd_attach, rcv_attach, rcv_data, snd_data, detach, cause_diag};

// Clears the script before registering the driver, so a test sets attach_rc, incoming and the like
// after this call, not before. Called inside the child, it leaves the registration of the test
// process alone.
void use_scripted_xot() {
  s = Script{};
  ASSERT_EQ(rplxSetDriver(RPLX_KIND_XOT, &kScripted), 0);
}

// ---- the rows ---------------------------------------------------------------

struct Xp {
  // The defaults describe a complete XOT partner; a test changes only the columns it is about. A
  // column without a value is written as a single blank, which get_x25parms turns into an empty
  // string.
  const char *sid = "PARTNER";
  int32_t n = 1;
  const char *link = "XOTI";
  const char *alias = "127.0.0.1:1998";
  const char *recv_alias = " ";
  const char *xaddress = "4711";
  // A text column, unlike the other limits: a blank and "0" both have to be read as the default of
  // 60.
  const char *timeout = " ";
  const char *isdnno = "0301234";
  const char *facilities = " ";
  int32_t l3 = 128;
  // Names the row number N of the own station's row that supplies the local addresses for calls to
  // this partner.
  int32_t rcv_n = 1;
  int16_t dbit = 0;
};

// Inserts one row in a child of its own, so the row is in the database before the child that runs
// the dispatcher starts. x is captured by value.
void xp_row(const Xp &x) {
  in_child([x] {
    // Twelve values are bound, and their order is that of the column list, not of the members of
    // Xp: n follows recv_alias, and dbit comes before l3. The remaining columns are literals in
    // the statement, so a new variable column needs its marker and its value at the same position.
    ASSERT_EQ(zyn::sql::exec({"INSERT INTO XP (SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, "
                              "LINK, FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, "
                              "SESSIONS, L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT) "
                              "VALUES(?, ?, ?, ?, ?, ' ', ?, ?, ?, ?, ?, ' ', 0, 0, 0, 'C0', 'S', 1, ?, ' ', ' ', ' ', "
                              "0, ?, 0)"},
                             zyn::sql::in(x.sid, x.alias, x.recv_alias, x.n, x.xaddress, x.timeout, x.isdnno, x.link,
                                          x.facilities, x.dbit, x.l3, x.rcv_n)),
              0);
  });
}

// The own station's row 1 that a sender's partner row names by RCV_N.
void own_row() {
  // Keeps the default n = 1, the row that the default rcv_n = 1 of a partner points to.
  Xp own;
  own.sid = "LOCAL1";
  own.xaddress = "1234";
  own.isdnno = "0409876";
  own.recv_alias = "127.0.0.1:1999";
  xp_row(own);
}

// The result is dropped on purpose: the record starts zeroed, so ERR 0 stands for "nothing
// recorded" in the tables below.
ERRINFO station_error(const char *sid) {
  ERRINFO e{};
  (void)rperrGetStationError(sid, &e);
  return e;
}

// Its tests put rows into the database first and then run the dispatcher in a child, so protocol
// settings, environment variables and registered drivers end with that child. The trace is read by
// the parent afterwards.
class Dispatcher : public zyn::test::FullInstallation {};

// ---- LINK -------------------------------------------------------------------

struct LinkCase {
  const char *name;
  const char *link;
  // Numbers that a link kind does not carry are expected as 0.
  int kind, card, a_variant, board_number, board_port;
};
// Needs no installation: the parser works on the string alone.
class LinkParsing : public ::testing::TestWithParam<LinkCase> {};
TEST_P(LinkParsing, GivesKindAndNumbers) {
  const LinkCase &c = GetParam();
  RplxLink l{};
  rplxParseLink(c.link, &l);
  EXPECT_EQ(l.kind, c.kind);
  EXPECT_EQ(l.card, c.card);
  EXPECT_EQ(l.a_variant, c.a_variant);
  EXPECT_EQ(l.board_number, c.board_number);
  EXPECT_EQ(l.board_port, c.board_port);
}
// The digits that belong to a kind's name are not numbers of the link. In CAPI2A2 the first 2 is
// part of the kind, A sets a_variant and the last 2 is the card; LXCAPI2 therefore has card 0.
// NETX2513 splits after NETX25 into board 1 and port 3, while EICON3 has a port only. Unknown and
// empty links give RPLX_KIND_OTHER with zeros, not an error.
INSTANTIATE_TEST_SUITE_P(Table, LinkParsing,
                         ::testing::Values(LinkCase{"Capi2A2", "CAPI2A2", RPLX_KIND_CAPI2, 2, 1, 0, 0},
                                           LinkCase{"Capi2B2", "CAPI2B2", RPLX_KIND_CAPI2, 2, 0, 0, 0},
                                           LinkCase{"NetX2513", "NETX2513", RPLX_KIND_NETX25, 0, 0, 1, 3},
                                           LinkCase{"Eicon3", "EICON3", RPLX_KIND_EICON, 0, 0, 0, 3},
                                           LinkCase{"XotI", "XOTI", RPLX_KIND_XOT, 0, 0, 0, 0},
                                           LinkCase{"NetIsdn", "NETISDN", RPLX_KIND_NETISDN, 0, 0, 0, 0},
                                           LinkCase{"RCapi", "RCAPI", RPLX_KIND_RCAPI, 0, 0, 0, 0},
                                           LinkCase{"LxCapi2", "LXCAPI2", RPLX_KIND_LXCAPI2, 0, 0, 0, 0},
                                           LinkCase{"Other", "X25LINK", RPLX_KIND_OTHER, 0, 0, 0, 0},
                                           LinkCase{"Empty", "", RPLX_KIND_OTHER, 0, 0, 0, 0}),
                         zyn::test::NamedCase());

// ---- call data --------------------------------------------------------------

struct CallDataCase {
  const char *name;
  const char *calling, *called, *facilities, *userdata;
  int psize_code, window;
  // The whole expected result, so its size is also the expected return value.
  std::vector<int> bytes;  // empty: refused (-1)
};
class CallData : public ::testing::TestWithParam<CallDataCase> {};
TEST_P(CallData, IsBuiltOctetByOctet) {
  const CallDataCase &c = GetParam();
  unsigned char out[RPLX_CALLDATA_MAX];
  const int n = rplX25BuildCallData(c.calling, c.called, c.facilities, c.userdata, c.psize_code, c.window, out);
  if (c.bytes.empty()) {
    EXPECT_EQ(n, -1);
    return;
  }
  // Has to stop the test on a mismatch, because the loop indexes the expected octets up to n.
  ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.bytes[static_cast<size_t>(i)]) << "octet " << i;
}
// NoFacilities traced: 0x43 holds the calling length 4 and the called length 3, then come the
// called digits 567, directly followed by the calling digits 1234, and a zero half octet fills up
// 0x40; the last 0x00 is the facility length. Generated facilities take 6 octets: 0x42 with the
// size code twice and 0x43 with the window twice. Hex strings end before their first 00 octet, and
// one with an odd number of digits adds nothing, not even a length. Sixteen digits are refused,
// since a half octet counts to 15 at most.
INSTANTIATE_TEST_SUITE_P(
    Table, CallData,
    ::testing::Values(
        CallDataCase{"NoFacilities", "1234", "567", "", "", 7, 2, {0x43, 0x56, 0x71, 0x23, 0x40, 0x00}},
        CallDataCase{"BlankFacilitiesOtherSize", "12", "34", " ", "", 10, 7,
                     {0x22, 0x34, 0x12, 6, 0x42, 10, 10, 0x43, 7, 7}},
        CallDataCase{"DefaultsInAnyCase", "12", "34", "x25_Def", "", 7, 2,
                     {0x22, 0x34, 0x12, 6, 0x42, 7, 7, 0x43, 2, 2}},
        CallDataCase{"HexFacilitiesToTheirZero", "1", "2", "0342080800FF", "", 7, 2,
                     {0x11, 0x21, 0x03, 0x42, 0x08, 0x08}},
        CallDataCase{"OddHexAddsNothing", "1", "2", "0342080", "C0010", 7, 2, {0x11, 0x21}},
        CallDataCase{"UserDataToItsZero", "1", "2", "", "C000AB", 0, 2, {0x11, 0x21, 0x00, 0xC0}},
        CallDataCase{"AddressTooLong", "1234567890123456", "2", "", "", 7, 2, {}},
        CallDataCase{"AddressNotDigits", "12A4", "2", "", "", 7, 2, {}}),
    zyn::test::NamedCase());

// ---- the XP records -----------------------------------------------------------

struct RecordCase {
  const char *name;
  const char *timeout;
  int32_t l3, rcv_n;
  // What get_x25parms must return for the stored values above.
  int32_t want_timeout, want_l3, want_rcv_n;
};
class XpRecord : public Dispatcher, public ::testing::WithParamInterface<RecordCase> {};
TEST_P(XpRecord, IsNormalised) {
  const RecordCase c = GetParam();
  Xp x;
  x.timeout = c.timeout;
  x.l3 = c.l3;
  x.rcv_n = c.rcv_n;
  // Differs from the default 0, so the check below proves that the column is read.
  x.dbit = 1;
  xp_row(x);
  // get_x25parms also looks up the own row named by RCV_N and fails without it, so this row is
  // needed even to read a partner.
  own_row();
  in_child([c] {
    X25LineParms r{};
    ASSERT_EQ(get_x25parms("PARTNER", &r, 1), 0);
    EXPECT_EQ(r.N, 1);
    EXPECT_EQ(r.timeout, c.want_timeout);
    EXPECT_EQ(r.L3PACKETSZ, c.want_l3);
    EXPECT_EQ(r.RCV_N, c.want_rcv_n);
    EXPECT_EQ(r.DBIT, 1);
    EXPECT_STREQ(r.LINK, "XOTI");
    EXPECT_STREQ(r.RECV_ALIAS, "") << "a blank column is empty";
    EXPECT_STREQ(r.LOCAL_XADDRESS, "1234") << "the own row of the partner's RCV_N";
    EXPECT_STREQ(r.LOCAL_ISDNNO, "0409876");
    EXPECT_EQ(r.DIALCOUNT, 5) << "the system parameter";
  });
}
// A blank or zero timeout becomes 60, while 5 and 30 stay. Packet sizes 129 and 4096 are kept,
// though neither needs to be a round size; 64 and 32767 fall back to 128. An RCV_N of 0 becomes 1
// and so finds the own row 1.
INSTANTIATE_TEST_SUITE_P(Table, XpRecord,
                         ::testing::Values(RecordCase{"EmptyTimeoutIs60", " ", 4096, 1, 60, 4096, 1},
                                           RecordCase{"TimeoutKept", "30", 129, 1, 30, 129, 1},
                                           RecordCase{"OversizedPacketIs128", "0", 32767, 0, 60, 128, 1},
                                           RecordCase{"SmallPacketIs128", "5", 64, 1, 5, 128, 1}),
                         zyn::test::NamedCase());

// The partner has only row 3, so asking for row 7 must return row 3. Its RCV_N stays 1 and the own
// row exists, which leaves the partner's row number as the only thing that does not match.
TEST_F(Dispatcher, RecordFallsBackToTheFirstRowAndFailsWithoutOne) {
  Xp x;
  x.n = 3;
  xp_row(x);
  own_row();
  in_child([] {
    X25LineParms r{};
    ASSERT_EQ(get_x25parms("PARTNER", &r, 7), 0);
    EXPECT_EQ(r.N, 3) << "no row 7: the station's first row";
    EXPECT_EQ(get_x25parms("NOSUCH", &r, 0), RPLX_RC_NO_XP);
  });
}

// The partner's row is found, but its RCV_N 4 has no own row. Own row 1 is there on purpose:
// unlike the partner's row, the own row is not replaced by another one.
TEST_F(Dispatcher, MissingOwnRowOfRcvNGives2000306) {
  Xp x;
  x.rcv_n = 4;
  xp_row(x);
  own_row();
  in_child([] {
    X25LineParms r{};
    EXPECT_EQ(get_x25parms("PARTNER", &r, 1), RPLX_RC_NO_XP);
  });
}

// ---- a sender's addresses and refused links -----------------------------------

struct SenderCase {
  const char *name;
  const char *link, *alias, *xaddress, *isdnno;
  int rc;
  int32_t station_error, detail;  // 0: none recorded by the dispatcher
};
class Sender : public Dispatcher, public ::testing::WithParamInterface<SenderCase> {};
// Calls the dispatcher's rplxco directly. An empty call list shows that the address and driver
// checks come before the attach, even for XOT, whose driver is registered.
TEST_P(Sender, CallsNoDriverWithoutWhatItsLinkNeeds) {
  const SenderCase c = GetParam();
  Xp x;
  x.link = c.link;
  x.alias = c.alias;
  x.xaddress = c.xaddress;
  x.isdnno = c.isdnno;
  xp_row(x);
  own_row();
  in_child([c] {
    use_scripted_xot();
    rplSetProtocol('X', 1);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    EXPECT_EQ(rplxco(sid, RPL_INITIATOR, 0), c.rc);
    // The streamed text is evaluated only when the check fails, that is when calls is not empty,
    // so front() has an element.
    EXPECT_TRUE(s.calls.empty()) << s.calls.front();
    const ERRINFO e = station_error("PARTNER");
    EXPECT_EQ(e.ERR, c.station_error);
    if (c.station_error != 0) {
      // Compared only if an error was recorded; otherwise the record is just the zeroed start
      // value.
      EXPECT_EQ(e.ERRNO, c.detail);
    }
  });
}
// XOT needs an alias, EICON and NETX25 an XADDRESS, CAPI an ISDN number. The addresses are checked
// before the driver: CAPI2A1 without a number gives RPLX_RC_NO_ISDNNO although no CAPI driver is
// registered, and only with a number does it end as an invalid link. The same holds for EICON3
// with and without its XADDRESS.
INSTANTIATE_TEST_SUITE_P(
    Table, Sender,
    ::testing::Values(SenderCase{"XotWithoutAlias", "XOTI", " ", "4711", "1", RPLX_RC_NO_ALIAS, 0, 0},
                      SenderCase{"EiconWithoutXaddress", "EICON3", "a", " ", "1", RPLX_RC_NO_XADDRESS, 0, 0},
                      SenderCase{"NetX25WithoutXaddress", "NETX2513", "a", " ", "1", RPLX_RC_NO_XADDRESS, 0, 0},
                      // The ISDN report records the error plus 2110000 with the cause.
                      SenderCase{"CapiWithoutIsdnNo", "CAPI2A1", "a", "1", " ", RPLX_RC_NO_ISDNNO,
                                 RPLX_RC_NO_ISDNNO + 2110000, 0},
                      // Kinds without a driver: an invalid LINK, the kind as detail.
                      SenderCase{"NetIsdn", "NETISDN1", "a", "1", "1", RPL_RC_FAILED, RPLX_SE_INVALID_LINK,
                                 RPLX_KIND_NETISDN},
                      SenderCase{"RCapi", "RCAPI1", "a", "1", "1", RPL_RC_FAILED, RPLX_SE_INVALID_LINK,
                                 RPLX_KIND_RCAPI},
                      SenderCase{"LxCapi", "LXCAPI2", "a", "1", "1", RPL_RC_FAILED, RPLX_SE_INVALID_LINK,
                                 RPLX_KIND_LXCAPI2},
                      SenderCase{"UnknownLink", "X25LINK", "a", "1", "1", RPL_RC_FAILED, RPLX_SE_INVALID_LINK,
                                 RPLX_KIND_OTHER},
                      SenderCase{"CapiNotBuilt", "CAPI2A1", "a", "1", "1", RPL_RC_FAILED, RPLX_SE_INVALID_LINK,
                                 RPLX_KIND_CAPI2},
                      SenderCase{"EiconNotBuilt", "EICON3", "a", "1", "1", RPL_RC_FAILED, RPLX_SE_INVALID_LINK,
                                 RPLX_KIND_EICON}),
    zyn::test::NamedCase());

// Runs in the test process itself, not in a child, so each registration has to be taken back.
TEST_F(Dispatcher, OnlyKindsWithADriverTakeOne) {
  // The braces turn the enumerators into int, so that they share one list with 0 and 9, which are
  // no kinds with a driver either.
  for (int kind : {int{RPLX_KIND_OTHER}, int{RPLX_KIND_NETISDN}, int{RPLX_KIND_RCAPI}, int{RPLX_KIND_LXCAPI2}, 0, 9})
    EXPECT_EQ(rplxSetDriver(kind, &kScripted), RPL_RC_FAILED) << kind;
  for (RplxKind kind : {RPLX_KIND_CAPI2, RPLX_KIND_EICON, RPLX_KIND_NETX25, RPLX_KIND_XOT}) {
    EXPECT_EQ(rplxSetDriver(kind, &kScripted), 0) << kind;
    // A null driver unregisters the kind, and this too must succeed.
    EXPECT_EQ(rplxSetDriver(kind, nullptr), 0) << kind;
  }
}

// ---- a whole session ----------------------------------------------------------

// A sender through the line layer: the driver gets both records (the own
// row's address in the own record), every buffer, and at the end a detach
// that waits for the partner's clear after this side's ESID.
TEST_F(Dispatcher, SenderSessionGoesThroughTheXotDriver) {
  Xp x;
  // D-bit and packet size differ from the defaults, so their arrival in the driver's record shows
  // that they come from the row.
  x.dbit = 1;
  x.l3 = 4096;
  xp_row(x);
  own_row();
  in_child([] {
    use_scripted_xot();
    rplSetProtocol('X', 1);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    // Goes through rplcon, rplsnd, rplrcv and rpldis instead of the rplx functions, so the choice
    // of the X.25 line by the protocol 'X' is tested as well.
    ASSERT_EQ(rplcon(sid, RPL_INITIATOR, 0), 0);
    EXPECT_STREQ(s.partner.ALIAS, "127.0.0.1:1998");
    EXPECT_STREQ(s.partner.XADDRESS, "4711");
    EXPECT_EQ(s.partner.DBIT, 1);
    EXPECT_EQ(s.partner.L3PACKETSZ, 4096);
    EXPECT_STREQ(s.own.XADDRESS, "1234") << "the calling address";
    EXPECT_STREQ(s.own.ISDNNO, "0409876");
    ASSERT_EQ(rplsnd(sid, "X5PARTNER", 9, 1), 0);
    s.incoming = "X5LOCAL1";
    char buf[64];
    // Goes in as the size of the buffer and comes back as the number of bytes received.
    int32_t len = sizeof buf;
    ASSERT_EQ(rplrcv(sid, buf, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "X5LOCAL1");
    // Sets the ESID state that makes rpldis ask the driver to wait; it has to come before the
    // disconnect.
    rplSetEsidState(0, 1);
    EXPECT_EQ(rpldis(sid), 0);
    EXPECT_EQ(s.sent, "X5PARTNER");
    // The exact list also rules out repeated calls, and the plain names show that both transfers
    // got the context of the attach.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"snd_attach", "snd_data", "rcv_data", "detach"}));
    EXPECT_EQ(s.wait_for_close, 1);
  });
}

// The responder reads its own row by the receiver number, hands the
// stop-listening event to the driver and sends its PAD string once.
struct PadCase {
  const char *name;
  const char *value;  // null: unset
  int rc;
  // What the driver must have been given; empty when the string is refused.
  std::string sent;
};
class PadString : public Dispatcher, public ::testing::WithParamInterface<PadCase> {};
TEST_P(PadString, IsSentAfterTheCall) {
  const PadCase c = GetParam();
  Xp own;
  own.sid = "LOCAL1";
  // Row 2 is the one to be found. own_row() adds row 1 beside it, so reading the wrong row shows
  // in s.own.N.
  own.n = 2;
  own.recv_alias = "127.0.0.1:1999";
  // Names the environment variable that holds the PAD string as hex digits, not the string itself.
  own.facilities = "PADSTR";
  own.xaddress = "1234";
  xp_row(own);
  own_row();
  in_child([c] {
    use_scripted_xot();
    // Set or removed in the child only; the Unset case must not depend on the environment the
    // tests were started in.
    if (c.value != nullptr)
      ASSERT_EQ(::setenv("PADSTR", c.value, 1), 0);
    else
      ASSERT_EQ(::unsetenv("PADSTR"), 0);
    rplSetProtocol('X', 2);
    char sid[RPL_SID_MAX + 1] = {};
    EXPECT_EQ(rplxco(sid, RPL_RESPONDER, 42), c.rc);
    // Holds in the failing rows too: the string is looked at only after the driver has accepted
    // the call.
    EXPECT_EQ(s.event, 42);
    EXPECT_EQ(s.own.N, 2);
    EXPECT_STREQ(s.own.RECV_ALIAS, "127.0.0.1:1999");
    EXPECT_EQ(s.sent, c.sent);
  });
}
// 0D0A is decoded to the two bytes CR and LF. A missing variable, a character that is no hex digit
// and an odd number of digits each fail the call with nothing sent, not even the valid part of
// 0D0.
INSTANTIATE_TEST_SUITE_P(Table, PadString,
                         ::testing::Values(PadCase{"Sent", "0D0A", 0, "\r\n"},
                                           PadCase{"Unset", nullptr, RPL_RC_FAILED, ""},
                                           PadCase{"NotHex", "0G", RPL_RC_FAILED, ""},
                                           PadCase{"OddDigits", "0D0", RPL_RC_FAILED, ""}),
                         zyn::test::NamedCase());

// The longest PAD string goes out; one byte more is refused unsent.
TEST_F(Dispatcher, PadStringLimitIsKept) {
  Xp own;
  own.sid = "LOCAL1";
  own.facilities = "PADSTR";
  own.xaddress = "1234";
  xp_row(own);
  // One child per length, so the second run starts with a fresh script and environment.
  for (size_t bytes : {static_cast<size_t>(RPLX_PAD_MAX), static_cast<size_t>(RPLX_PAD_MAX) + 1}) {
    in_child([bytes] {
      use_scripted_xot();
      std::string hex;
      // Two hex digits give one byte, 'A', so the limit counts decoded bytes and the variable is
      // twice as long.
      for (size_t i = 0; i < bytes; ++i) hex += "41";
      ASSERT_EQ(::setenv("PADSTR", hex.c_str(), 1), 0);
      rplSetProtocol('X', 1);
      char sid[RPL_SID_MAX + 1] = {};
      if (bytes == RPLX_PAD_MAX) {
        EXPECT_EQ(rplxco(sid, RPL_RESPONDER, 0), 0);
        EXPECT_EQ(s.sent, std::string(bytes, 'A'));
      } else {
        EXPECT_EQ(rplxco(sid, RPL_RESPONDER, 0), RPL_RC_FAILED);
        EXPECT_EQ(s.sent, "");
      }
    });
  }
}

// The partner clears the call with cause 1 and diagnostic 0x43 while this
// side waits for data: the report names the partner's address, the clear
// code's meaning and the diagnostic's; the driver's result goes up as it is.
TEST_F(Dispatcher, ClearedCallIsReportedWithItsTexts) {
  Xp x;
  xp_row(x);
  own_row();
  in_child([] {
    use_scripted_xot();
    rplSetProtocol('X', 1);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    ASSERT_EQ(rplxco(sid, RPL_INITIATOR, 0), 0);
    // Set after the call is up, so that the attach succeeds and the receive is the first to fail.
    s.data_rc = 2101041;
    s.cause = 1;
    s.diag = 0x43;
    char buf[64];
    int32_t len = sizeof buf;
    EXPECT_EQ(rplxre(sid, buf, &len), 2101041);
  });
  // Looked up in the parent, after the child has ended. The log shows the diagnostic 0x43 in
  // decimal as 67, and 4711 is the XADDRESS of the partner's row.
  EXPECT_TRUE(traced("E: <X25_ERROR       >X.25 error:  call to DTE=4711 cleared, X25 clear code <1>: Number busy, "
                     "diagnostic: <67> (Called address not valid)."))
      << trace();
}

// A sender's failed attach leaves no context: nothing to fetch, no report.
TEST_F(Dispatcher, FailedSenderAttachIsReturnedAsItIs) {
  Xp x;
  xp_row(x);
  own_row();
  in_child([] {
    use_scripted_xot();
    s.attach_rc = 2101039;
    // A cause is there to be fetched, so a dispatcher that reported in spite of the null context
    // would show up in the trace.
    s.cause = 1;
    rplSetProtocol('X', 1);
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    EXPECT_EQ(rplxco(sid, RPL_INITIATOR, 0), 2101039);
    // The disconnect after a failed call still reaches the driver's detach and succeeds.
    EXPECT_EQ(rplxdi(sid), 0);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"snd_attach", "detach"}));
  });
  EXPECT_FALSE(traced("call to DTE"));
}

// A listener that cannot serve: without its row, or when its attach
// failed, it pauses (here ended at once by the transmitter's stop request)
// so that the transmitter does not start the next one at once.  A failed
// XOT attach ends the listener as stopped, its clear reported.
struct ListenerCase {
  const char *name;
  // Without the row the listener fails before it gets to the driver, so no call is expected at
  // all.
  bool own_row;
  int attach_rc;
  int cause, diag;
  int rc;
  const char *report;  // a text of the log, or null
};
class ListenerFailure : public Dispatcher, public ::testing::WithParamInterface<ListenerCase> {};
// One test for both ways to fail; the result, the call list and the log tell them apart.
TEST_P(ListenerFailure, PausesAndEnds) {
  const ListenerCase c = GetParam();
  if (c.own_row) own_row();
  in_child([c] {
    use_scripted_xot();
    s.attach_rc = c.attach_rc;
    s.cause = c.cause;
    s.diag = c.diag;
    // The stop request is already set when the listener starts, so the pause ends on its first
    // look at it. The events must be initialised before a request can be set.
    ASSERT_EQ(InitStopRequest(STOPREQ_TRANSMITTER), 0);
    ASSERT_EQ(SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP), 0);
    rplSetProtocol('X', 1);
    char sid[RPL_SID_MAX + 1] = {};
    EXPECT_EQ(rplxco(sid, RPL_RESPONDER, 0), c.rc);
    EXPECT_EQ(s.calls, c.own_row ? std::vector<std::string>{"rcv_attach"} : std::vector<std::string>{});
    EXPECT_EQ(s.sent, "") << "no PAD string after a failed attach";
  });
  if (c.report != nullptr) {
    EXPECT_TRUE(traced(c.report)) << trace();
  }
}
// The missing row goes up as RPLX_RC_NO_XP, while the driver's 2101033 is turned into RPL_RC_STOP
// and survives only in the report. The report uses the context that rcv_attach hands out on
// failure. An attach that ends with RPL_RC_STOP itself is an ordinary end and needs no report
// text. Diagnostic 0x42 is logged as 66.
INSTANTIATE_TEST_SUITE_P(
    Table, ListenerFailure,
    ::testing::Values(ListenerCase{"NoOwnRow", false, 0, 0, 0, RPLX_RC_NO_XP, nullptr},
                      ListenerCase{"RefusedFacilities", true, 2101033, 3, 0x42, RPL_RC_STOP,
                                   "X25 clear code <3>: Invalid facility request, diagnostic: <66> (Facility or "
                                   "registr. parameter not allowed)"},
                      ListenerCase{"Stopped", true, RPL_RC_STOP, 0, 0, RPL_RC_STOP, nullptr}),
    zyn::test::NamedCase());

// The dispatcher's messages as operators read them.
struct MessageCase {
  const char *name;
  const char *message;
  std::string text;
};
class DispatcherMessage : public Dispatcher, public ::testing::WithParamInterface<MessageCase> {};
TEST_P(DispatcherMessage, IsFormattedFromTheCatalogue) {
  const MessageCase c = GetParam();
  in_child([c] {
    char out[512] = {};
    const std::string m = c.message;
    // Stays 99 for a message without a branch below, so a new row in the table fails until its
    // call is added. In each call the number after the message name counts the values that follow
    // it, without the closing 0.
    int rc = 99;
    if (m == "X25_OUTGING_CALL")
      rc = rperrGetErrorMessage(out, sizeof out, "LINE", c.message, 3, "PARTNER", 1L, 2L, 0);
    else if (m == "X25_ERROR")
      rc = rperrGetErrorMessage(out, sizeof out, "LINE", c.message, 2, "", "XADDRESS not def. in station table", 0);
    else if (m == "CAPI20_ERROR")
      rc = rperrGetErrorMessage(out, sizeof out, "LINE", c.message, 2, "1234", " invalid LINK Parameter", 0);
    else if (m == "ISDN_ERROR")
      rc = rperrGetErrorMessage(out, sizeof out, "LINE", c.message, 3, 6L, 0L, 0L, 0);
    else if (m == "ISDN_CHARGE")
      rc = rperrGetErrorMessage(out, sizeof out, "LINE", c.message, 1, 3L, 0);
    ASSERT_EQ(rc, 0);
    const std::string got = out;
    // The log line has the message name in angle brackets after the severity, as in "E: <X25_ERROR
    // >X.25 error". The first three characters and the text after the first '>' are compared
    // separately, so the padding of the name does not matter.
    EXPECT_EQ(got.substr(0, 3), c.text.substr(0, 3)) << got;
    EXPECT_EQ(got.substr(got.find('>') + 1), c.text.substr(3));
  });
}
// The spaces are part of the check: the two before XADDRESS surround an empty first value, and the
// text for the invalid link brings its own leading blank.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatcherMessage,
    ::testing::Values(MessageCase{"OutgoingCall", "X25_OUTGING_CALL",
                                  "I: X.25 call to station PARTNER on channel 1 (own channel 2)."},
                      MessageCase{"Error", "X25_ERROR", "E: X.25 error:  XADDRESS not def. in station table."},
                      MessageCase{"InvalidLink", "CAPI20_ERROR", "E: Process 1234: line error: invalid LINK Parameter"},
                      MessageCase{"Isdn", "ISDN_ERROR", "E: ISDN error 6, cause 0, diagnostic 0."},
                      MessageCase{"Charge", "ISDN_CHARGE", "I: ISDN call charged with 3 units."}),
    zyn::test::NamedCase());

}  // namespace
