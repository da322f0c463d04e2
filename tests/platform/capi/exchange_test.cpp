// The exchange through the library, stations of one test process: how a
// call is offered and taken, rejected, left unanswered; the X.25 connection
// with its NCPI; DATA_B3 flow control; the D channel; clearing; and each
// fault injection of the control socket with the messages it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/capi/capi_station.h"
#include "tests/support/case_name.h"

namespace zyn::test::capi {
namespace {

// Bit n of a CIP mask selects the calls whose CIP value is n, so this mask matches the value 2
// that the offer carries in its CONNECT_IND.
constexpr std::uint32_t kCip2 = 1u << 2;  // unrestricted digital information

// Four listeners with different masks meet one call. B (bit 2) and C (bit 0) get an offer, phone
// (bit 16) and deaf (no bit) get none. C accepts first, so B's offer is withdrawn and B's own
// accept, put afterwards, must have no effect.
TEST(CapiCall, OfferedToEveryListenerTheFirstAcceptTakesIt) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b, c, phone, deaf;
  ASSERT_EQ(b.listen(kCip2), CAPI_NOERROR);
  ASSERT_EQ(c.listen(1), CAPI_NOERROR) << "CIP mask bit 0: every service";
  ASSERT_EQ(phone.listen(1u << 16), CAPI_NOERROR);
  ASSERT_EQ(deaf.listen(0), CAPI_NOERROR);
  ASSERT_EQ(a.connect("4711", "0815"), CAPI_NOERROR);
  const Msg conf = a.expect(CAPI_CMD_CONNECT, CAPI_CONF);
  // Offsets count from the start of the message: eight bytes of header, then the four-byte
  // address, so the first parameter is at 12.
  EXPECT_EQ(conf.word(12), CAPI_NOERROR);
  // The low seven bits of the address are the controller number and the second byte tells the
  // PLCIs of one controller apart. Both parts are checked, because later requests send the whole
  // value back.
  EXPECT_EQ(conf.address() & 0x7F, 1u) << "the PLCI keeps the controller";
  EXPECT_NE(conf.address() & 0xFF00, 0u);

  b.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  const Msg ind_b = b.expect(CAPI_CMD_CONNECT, CAPI_IND);
  c.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  const Msg ind_c = c.expect(CAPI_CMD_CONNECT, CAPI_IND);
  EXPECT_EQ(ind_b.word(12), 2) << "CIP value";
  // The CIP value fills the two bytes at 12, so the length-prefixed structures start at 14, with
  // the called and then the calling number.
  const std::vector<Bytes> p = ind_b.structs(14);
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[0], digits("4711", {0x80})) << "called party number as dialled";
  EXPECT_EQ(p[1], digits("0815", {0x00, 0x80})) << "calling party number with its presentation octet";
  EXPECT_NE(ind_b.address(), ind_c.address()) << "each offer has a PLCI of its own";
  EXPECT_EQ(phone.drain(200), "LISTEN_CONF 0000") << "a listener of another service is not offered the call";
  EXPECT_EQ(deaf.drain(200), "LISTEN_CONF 0000");

  // Reject value 0 accepts the call. The response is built field by field so that it can carry a
  // connected number as its second structure; the caller must see that number in its
  // CONNECT_ACTIVE_IND.
  ASSERT_EQ(c.put(c.resp(CAPI_CMD_CONNECT, ind_c).word(0).empty().structure(digits("4711", {0x80})).empty().empty().empty()),
            CAPI_NOERROR);
  EXPECT_EQ(text_or_nothing(b.next(2000)), "DISCONNECT_IND 3304") << "another got the call";
  // CAPI_NOERROR means here that the message was taken into the queue. It does not say that the
  // call was won, which is why the silence of B is checked separately below.
  ASSERT_EQ(b.answer(ind_b, 0), CAPI_NOERROR) << "a late accept is ignored";
  const Msg act = a.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND);
  EXPECT_EQ(act.address(), conf.address());
  ASSERT_FALSE(act.structs(12).empty());
  EXPECT_EQ(act.structs(12)[0], digits("4711", {0x80})) << "the connected number of the accepting station";
  EXPECT_EQ(c.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND).address(), ind_c.address());
  b.log();
  EXPECT_EQ(b.drain(300), "") << "the loser hears nothing more";
}

// A busy answer ends the offer of the station that gave it, while the caller is cleared once the
// last listener has refused. The reason 0x3491 is 0x3400 plus the network cause with its high bit
// set: cause 17, user busy, gives 0x80 + 17 = 0x91.
TEST(CapiCall, EveryListenerBusyGivesUserBusy) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b, c;
  b.listen(kCip2);
  c.listen(kCip2);
  b.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  c.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  a.connect("1", "2");
  const Msg ib = b.expect(CAPI_CMD_CONNECT, CAPI_IND);
  const Msg ic = c.expect(CAPI_CMD_CONNECT, CAPI_IND);
  // drain() also reports messages that expect() took earlier and that are still in the station's
  // log. Emptying the log here leaves just what follows the busy answers in the strings compared
  // below.
  b.log();
  c.log();
  ASSERT_EQ(b.answer(ib, 3), CAPI_NOERROR);
  EXPECT_EQ(b.drain(200), "DISCONNECT_IND 0000");
  // A's log was not emptied, so its CONNECT_CONF shows up. The point is that no DISCONNECT_IND
  // stands behind it although B has already refused.
  EXPECT_EQ(a.drain(200), "CONNECT_CONF 0000") << "one listener still has the offer";
  ASSERT_EQ(c.answer(ic, 3), CAPI_NOERROR);
  EXPECT_EQ(c.drain(200), "DISCONNECT_IND 0000");
  EXPECT_EQ(a.drain(500), "DISCONNECT_IND 3491");
}

TEST(CapiCall, NobodyAcceptingInTheAnswerTimeGivesNoUserResponding) {
  // The answer time is set to 300 so that it runs out well inside the waits of 3000 and 1000 used
  // below.
  Sim sim(300);
  ASSERT_TRUE(sim.ready());
  Station a, ignoring;
  ignoring.listen(kCip2);
  ignoring.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  a.connect("1", "2");
  const Msg ind = ignoring.expect(CAPI_CMD_CONNECT, CAPI_IND);
  // Reject value 1 ignores the call. Unlike the busy answer it gives the caller no cause, so A
  // learns nothing until the answer time is over.
  ASSERT_EQ(ignoring.answer(ind, 1), CAPI_NOERROR);
  const Msg conf = a.expect(CAPI_CMD_CONNECT, CAPI_CONF);
  const Msg disc = a.expect(CAPI_CMD_DISCONNECT, CAPI_IND, 3000);
  EXPECT_EQ(disc.word(12), CAPI_CAUSE_NO_USER_RESPONDING);
  EXPECT_EQ(disc.address(), conf.address());
  EXPECT_EQ(ignoring.drain(200), "LISTEN_CONF 0000 | CONNECT_IND | DISCONNECT_IND 0000") << "the ignoring station is cleared at once";

  a.log();
  a.connect("1", "2");  // nobody listening any more
  // The drain has to last longer than the answer time, or the DISCONNECT_IND would be missed.
  // Cause 18, no user responding, gives 0x80 + 18 = 0x92 in the low byte.
  EXPECT_EQ(a.drain(1000), "CONNECT_CONF 0000 | DISCONNECT_IND 3492");
}

// Walks one connection through its whole life: call, X.25 connection on top of it, one block from
// the called side, then clearing in the reverse order, X.25 first and the call second. Each step
// uses an address that an earlier confirmation or indication gave.
TEST(CapiCall, X25ConnectionPassesTheNcpiOnAndClearsBothSides) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b;
  ASSERT_EQ(b.listen(kCip2), CAPI_NOERROR);
  b.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  // With a CIP mask of 0 the caller is offered no calls. The LISTEN_REQ is still needed, because
  // it carries the info mask that brings the INFO_IND expected at the clearing.
  ASSERT_EQ(a.listen(0), CAPI_NOERROR);  // for the charges
  a.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  a.connect("2", "1");
  const std::uint32_t plci_a = a.expect(CAPI_CMD_CONNECT, CAPI_CONF).address();
  const Msg ind = b.expect(CAPI_CMD_CONNECT, CAPI_IND);
  b.answer(ind, 0);
  // The inner expect() runs first and takes the indication; resp() then builds the answer that
  // belongs to it. Both sides must reach this state before the X.25 connection is asked for.
  b.put(b.resp(CAPI_CMD_CONNECT_ACTIVE, b.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND)));
  a.put(a.resp(CAPI_CMD_CONNECT_ACTIVE, a.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND)));

  const Bytes call = {0, 0, 0, 0x44, 0x12, 0x34, 0x56, 0x78, 0x00};
  ASSERT_EQ(a.put(a.req(CAPI_CMD_CONNECT_B3, plci_a).structure(call)), CAPI_NOERROR);
  const Msg b3conf = a.expect(CAPI_CMD_CONNECT_B3, CAPI_CONF);
  EXPECT_EQ(b3conf.word(12), CAPI_NOERROR);
  // An NCCI keeps the PLCI and controller in its low 16 bits and numbers the connection in the
  // high 16. For example, a first connection on PLCI 0x0101 could be 0x00010101.
  EXPECT_EQ(b3conf.address() & 0xFFFF, plci_a) << "the NCCI holds its PLCI";
  EXPECT_NE(b3conf.address() >> 16, 0u);
  const Msg b3ind = b.expect(CAPI_CMD_CONNECT_B3, CAPI_IND);
  ASSERT_FALSE(b3ind.structs(12).empty());
  EXPECT_EQ(b3ind.structs(12)[0], call) << "the X.25 call NCPI reaches the called station";
  const Bytes accepted = {0, 0, 0, 0x01};
  b.put(b.resp(CAPI_CMD_CONNECT_B3, b3ind).word(0).structure(accepted));
  b.put(b.resp(CAPI_CMD_CONNECT_B3_ACTIVE, b.expect(CAPI_CMD_CONNECT_B3_ACTIVE, CAPI_IND)));
  const Msg active = a.expect(CAPI_CMD_CONNECT_B3_ACTIVE, CAPI_IND);
  EXPECT_EQ(active.address(), b3conf.address());
  ASSERT_FALSE(active.structs(12).empty());
  EXPECT_EQ(active.structs(12)[0], accepted) << "the called station's NCPI reaches the caller";
  a.put(a.resp(CAPI_CMD_CONNECT_B3_ACTIVE, active));
  a.log();
  b.log();

  // The called side sends too: one block, confirmed after the caller's RESP.
  const std::uint8_t byte = 0x5A;
  ASSERT_EQ(b.data(b3ind.address(), &byte, 1, 9), CAPI_NOERROR);
  const Msg d = a.expect(CAPI_CMD_DATA_B3, CAPI_IND);
  EXPECT_EQ(d.data, Bytes{0x5A});
  EXPECT_EQ(d.address(), b3conf.address());
  EXPECT_EQ(b.drain(200), "") << "no CONF before the RESP";
  // In a DATA_B3_IND the data pointer is at 12, the length at 16, the handle at 18 and the flags
  // at 20. The RESP must return the handle of the indication; the sender's own handle, 9, comes
  // back in the CONF instead.
  a.put(a.resp(CAPI_CMD_DATA_B3, d).word(d.word(18)));
  const Msg c = b.expect(CAPI_CMD_DATA_B3, CAPI_CONF);
  EXPECT_EQ(c.word(12), 9) << "the sender's data handle";
  EXPECT_EQ(c.word(14), CAPI_NOERROR);
  a.log();
  b.log();

  ASSERT_EQ(a.put(a.req(CAPI_CMD_DISCONNECT_B3, b3conf.address()).structure(Bytes{0, 0, 0, 0})), CAPI_NOERROR);
  // The side that asks for the clearing gets an empty NCPI in its indication, while the partner
  // gets the four bytes that were put into the request.
  EXPECT_EQ(drain_answering(a), "DISCONNECT_B3_CONF 0000 | DISCONNECT_B3_IND 0000 []");
  EXPECT_EQ(drain_answering(b), "DISCONNECT_B3_IND 0000 [00000000]");
  ASSERT_EQ(a.put(a.req(CAPI_CMD_DISCONNECT, plci_a).empty()), CAPI_NOERROR);
  // The charge is a four-byte little-endian number, so 01000000 is one unit.
  EXPECT_EQ(drain_answering(a), "DISCONNECT_CONF 0000 | INFO_IND 4000 [01000000] | DISCONNECT_IND 0000")
      << "the caller hears its charges (info mask 0x40) before the clearing";
  // The partner sees cause 16, normal clearing: 0x80 + 16 = 0x90. The side that cleared the call
  // has reason 0 instead.
  EXPECT_EQ(drain_answering(b), "DISCONNECT_IND 3490");
  // The put succeeds even for a PLCI that no longer exists; the error arrives in the info word of
  // the confirmation.
  ASSERT_EQ(a.put(a.req(CAPI_CMD_DISCONNECT, plci_a).empty()), CAPI_NOERROR);
  EXPECT_EQ(a.drain(200), "DISCONNECT_CONF 2002") << "the PLCI is gone";
}

TEST(CapiCall, CallerClearingBeforeAnAnswerWithdrawsTheOffers) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b;
  b.listen(kCip2);
  b.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  a.connect("2", "1");
  const std::uint32_t plci = a.expect(CAPI_CMD_CONNECT, CAPI_CONF).address();
  const Msg ind = b.expect(CAPI_CMD_CONNECT, CAPI_IND);
  b.log();
  // A clears on its PLCI while B's offer is still open, so there is no active call yet and no X.25
  // connection to take down.
  ASSERT_EQ(a.put(a.req(CAPI_CMD_DISCONNECT, plci).empty()), CAPI_NOERROR);
  EXPECT_EQ(drain_answering(a), "CONNECT_CONF 0000 | DISCONNECT_CONF 0000 | DISCONNECT_IND 0000");
  EXPECT_EQ(drain_answering(b), "DISCONNECT_IND 3490");
  ASSERT_EQ(b.answer(ind, 0), CAPI_NOERROR);
  EXPECT_EQ(b.drain(200), "") << "an accept after the withdrawal is ignored";
}

TEST(CapiCall, ReleasingAStationClearsItsPartner) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station b;
  {
    // The inner scope ends A's life while B goes on. The destructor of A is the event under test,
    // so A must not be moved out of this block.
    Station a;
    connect_pair(a, b);
  }  // a releases with its connection up, as a driver that ends does
  EXPECT_EQ(drain_answering(b, 500), "DISCONNECT_B3_IND 0000 [] | DISCONNECT_IND 3490");
}

// The refusal ends the X.25 connection but not the call below it. That is shown by a second
// CONNECT_B3_REQ on the same PLCI, which must be confirmed without an error.
TEST(CapiCall, RejectedX25CallClearsTheB3ConnectionOnBothSides) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b;
  b.listen(kCip2);
  b.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  a.connect("2", "1");
  const std::uint32_t plci = a.expect(CAPI_CMD_CONNECT, CAPI_CONF).address();
  b.answer(b.expect(CAPI_CMD_CONNECT, CAPI_IND), 0);
  b.put(b.resp(CAPI_CMD_CONNECT_ACTIVE, b.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND)));
  a.put(a.resp(CAPI_CMD_CONNECT_ACTIVE, a.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND)));
  a.put(a.req(CAPI_CMD_CONNECT_B3, plci).structure(Bytes{0, 0, 0}));
  const Msg ind = b.expect(CAPI_CMD_CONNECT_B3, CAPI_IND);
  a.log();
  b.log();
  // A nonzero reject word refuses the connection. The NCPI after it travels to the caller, while
  // the refusing station gets an empty one in its own indication.
  ASSERT_EQ(b.put(b.resp(CAPI_CMD_CONNECT_B3, ind).word(2).structure(Bytes{0, 0, 0, 0x05, 0x11})), CAPI_NOERROR);
  EXPECT_EQ(drain_answering(a), "CONNECT_B3_CONF 0000 | DISCONNECT_B3_IND 0000 [0000000511]")
      << "the refusing side's NCPI reaches the caller";
  EXPECT_EQ(drain_answering(b), "DISCONNECT_B3_IND 0000 []");
  ASSERT_EQ(a.put(a.req(CAPI_CMD_CONNECT_B3, plci).structure(Bytes{0, 0, 0})), CAPI_NOERROR);
  EXPECT_EQ(a.drain(200), "CONNECT_B3_CONF 0000") << "the call stays up for another attempt";
}

TEST(CapiData, SevenUnconfirmedAtMostEachConfirmedAfterThePeersResponse) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b;
  const Pair p = connect_pair(a, b);
  std::vector<std::uint8_t> block(CAPI_MAX_B3_DATA);
  // Each block differs in length (100 to 106), handle (50 to 56), fill byte and flag, so a block
  // that is swapped, shortened or read from the wrong buffer shows up in the checks below.
  for (std::uint16_t h = 0; h < CAPI_MAX_B3_WINDOW; ++h) {
    std::fill(block.begin(), block.end(), static_cast<std::uint8_t>(h));
    ASSERT_EQ(a.data(p.ncci_a, block.data(), static_cast<std::uint16_t>(100 + h), static_cast<std::uint16_t>(50 + h),
                     h % 2 == 0 ? 2 : 0),
              CAPI_NOERROR);
    std::fill(block.begin(), block.end(), 0xEE);  // the kit copied the data at the put
  }
  // A full window is reported by the put itself. The refused block is not queued and gets no
  // confirmation, so the drain that follows stays empty.
  EXPECT_EQ(a.data(p.ncci_a, block.data(), 10, 99), CAPI_SENDQUEUEFULL) << "an eighth unconfirmed block";
  EXPECT_EQ(a.drain(200), "") << "nothing is confirmed before the peer's RESP";

  std::vector<Msg> inds;
  // All the indications are taken before the first is checked or answered. This order makes the
  // later check of the data pointers meaningful, since further messages have been fetched in
  // between.
  for (int i = 0; i < CAPI_MAX_B3_WINDOW; ++i) inds.push_back(b.expect(CAPI_CMD_DATA_B3, CAPI_IND));
  for (int i = 0; i < CAPI_MAX_B3_WINDOW; ++i) {
    EXPECT_EQ(inds[i].word(16), 100 + i) << "data length";
    EXPECT_EQ(inds[i].word(20), i % 2 == 0 ? 2 : 0) << "flags (more data) pass through";
    ASSERT_NE(inds[i].data_ptr, nullptr);
    // Still valid though later GETs came: IND data lives until its RESP.
    EXPECT_EQ(Bytes(inds[i].data_ptr, inds[i].data_ptr + 100 + i), Bytes(100 + i, static_cast<std::uint8_t>(i)));
  }
  ASSERT_EQ(b.put(b.resp(CAPI_CMD_DATA_B3, inds[0]).word(inds[0].word(18))), CAPI_NOERROR);
  const Msg conf = a.expect(CAPI_CMD_DATA_B3, CAPI_CONF);
  EXPECT_EQ(conf.word(12), 50) << "the first block's handle";
  EXPECT_EQ(conf.address(), p.ncci_a);
  EXPECT_EQ(a.data(p.ncci_a, block.data(), 10, 99), CAPI_NOERROR) << "one slot is free again";
  a.log();
  // The slot freed by the first RESP is taken again by the block with handle 99. If the repeated
  // RESP counted as well, A would get a confirmation for a block that B has not answered.
  ASSERT_EQ(b.put(b.resp(CAPI_CMD_DATA_B3, inds[0]).word(inds[0].word(18))), CAPI_NOERROR);
  EXPECT_EQ(a.drain(200), "") << "a second RESP for the same block confirms nothing";
}

// One faulty DATA_B3_REQ. Each case breaks one thing and keeps the rest valid, so the info value
// expected in the confirmation can be traced to that fault.
struct BadDataCase {
  const char* name;
  std::uint16_t length;
  bool null_data;
  bool foreign_ncci;
  std::uint16_t info;
};

class CapiDataRefused : public ::testing::TestWithParam<BadDataCase> {};

// These faults differ from a full window: the put returns no error and the refusal comes in the
// DATA_B3_CONF, which carries the sender's handle at 12 and the info at 14.
TEST_P(CapiDataRefused, ConfirmedWithItsInfoAndNothingSent) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b;
  const Pair p = connect_pair(a, b);
  const BadDataCase& c = GetParam();
  // The buffer is larger than the longest case, 2049 bytes, so the length is refused for passing
  // the limit of 2048 and not for running past the memory.
  std::vector<std::uint8_t> block(4096, 1);
  ASSERT_EQ(a.data(c.foreign_ncci ? p.ncci_b : p.ncci_a, c.null_data ? nullptr : block.data(), c.length, 7),
            CAPI_NOERROR);
  const Msg conf = a.expect(CAPI_CMD_DATA_B3, CAPI_CONF);
  EXPECT_EQ(conf.word(12), 7);
  EXPECT_EQ(conf.word(14), c.info);
  EXPECT_EQ(b.drain(200), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CapiDataRefused,
                         ::testing::Values(BadDataCase{"LongerThan2048", 2049, false, false, CAPI_ILLMESSAGEPARMCODING},
                                           BadDataCase{"NullDataPointer", 10, true, false, CAPI_ILLMESSAGEPARMCODING},
                                           BadDataCase{"NcciOfAnotherStation", 10, false, true, CAPI_ILLCONTRPLCINCCI}),
                         NamedCase());

// On the D channel each station sets up its own link with a CONNECT_REQ, and the two meet first
// when one of them asks for an X.25 connection. Hence the receiver must have its link up before
// the sender calls.
TEST(CapiDChannel, LinksComeUpAloneAndCarryTheX25Call) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station rx, tx;
  ASSERT_EQ(rx.connect("", "", true), CAPI_NOERROR);
  const std::uint32_t plci_rx = rx.expect(CAPI_CMD_CONNECT, CAPI_CONF).address();
  rx.put(rx.resp(CAPI_CMD_CONNECT_ACTIVE, rx.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND)));
  ASSERT_EQ(tx.connect("2", "1", true), CAPI_NOERROR);
  const std::uint32_t plci_tx = tx.expect(CAPI_CMD_CONNECT, CAPI_CONF).address();
  tx.put(tx.resp(CAPI_CMD_CONNECT_ACTIVE, tx.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND)));
  EXPECT_EQ(rx.drain(200), "CONNECT_CONF 0000 | CONNECT_ACTIVE_IND") << "no CONNECT_IND on the D channel";

  const Bytes call = {0, 0, 0, 0x11, 0x22};
  ASSERT_EQ(tx.put(tx.req(CAPI_CMD_CONNECT_B3, plci_tx).structure(call)), CAPI_NOERROR);
  const std::uint32_t ncci_tx = tx.expect(CAPI_CMD_CONNECT_B3, CAPI_CONF).address();
  const Msg ind = rx.expect(CAPI_CMD_CONNECT_B3, CAPI_IND);
  EXPECT_EQ(ind.address() & 0xFFFF, plci_rx);
  EXPECT_EQ(ind.structs(12).at(0), call);
  rx.put(rx.resp(CAPI_CMD_CONNECT_B3, ind).word(0).empty());
  rx.expect(CAPI_CMD_CONNECT_B3_ACTIVE, CAPI_IND);
  tx.expect(CAPI_CMD_CONNECT_B3_ACTIVE, CAPI_IND);
  const std::uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(tx.data(ncci_tx, bytes, 3, 1), CAPI_NOERROR);
  const Msg d = rx.expect(CAPI_CMD_DATA_B3, CAPI_IND);
  EXPECT_EQ(d.data, Bytes({1, 2, 3}));
  rx.put(rx.resp(CAPI_CMD_DATA_B3, d).word(d.word(18)));
  tx.expect(CAPI_CMD_DATA_B3, CAPI_CONF);
  rx.log();
  tx.log();

  // The call is cleared without a DISCONNECT_B3_REQ before it. The X.25 connection must then be
  // reported as gone first, and the link after it.
  ASSERT_EQ(tx.put(tx.req(CAPI_CMD_DISCONNECT, plci_tx).empty()), CAPI_NOERROR);
  EXPECT_EQ(drain_answering(tx), "DISCONNECT_CONF 0000 | DISCONNECT_B3_IND 0000 [] | DISCONNECT_IND 0000");
  EXPECT_EQ(drain_answering(rx), "DISCONNECT_B3_IND 0000 []") << "the receiver's D-channel link stays up";

  // A new station calls after the first sender has left, to show that the receiver's link is free
  // again and not merely still present.
  Station late;
  late.connect("2", "1", true);
  const std::uint32_t plci_late = late.expect(CAPI_CMD_CONNECT, CAPI_CONF).address();
  late.put(late.resp(CAPI_CMD_CONNECT_ACTIVE, late.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND)));
  late.put(late.req(CAPI_CMD_CONNECT_B3, plci_late).structure(call));
  late.expect(CAPI_CMD_CONNECT_B3, CAPI_CONF);
  EXPECT_EQ(text_or_nothing(rx.next(2000)), "CONNECT_B3_IND") << "the link takes the next call";
}

// A D-channel X.25 call goes to a link of another TEI: the caller's own
// terminal (a listener of the same TEI) is passed over.
TEST(CapiDChannel, CallGoesToAnotherTei) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station same, other, tx;
  // The station with the caller's TEI comes up first, so choosing the earliest free link would
  // pick the wrong one and fail the test.
  for (auto [s, tei] : {std::pair<Station*, int>{&same, 5}, {&other, 6}}) {
    ASSERT_EQ(s->connect("", "", true, tei), CAPI_NOERROR);
    s->expect(CAPI_CMD_CONNECT, CAPI_CONF);
    s->put(s->resp(CAPI_CMD_CONNECT_ACTIVE, s->expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND)));
    (void)s->log();  // what came so far
  }
  ASSERT_EQ(tx.connect("", "", true, 5), CAPI_NOERROR);
  const std::uint32_t plci_tx = tx.expect(CAPI_CMD_CONNECT, CAPI_CONF).address();
  tx.put(tx.resp(CAPI_CMD_CONNECT_ACTIVE, tx.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND)));
  ASSERT_EQ(tx.put(tx.req(CAPI_CMD_CONNECT_B3, plci_tx).structure(Bytes{0, 0, 0})), CAPI_NOERROR);
  tx.expect(CAPI_CMD_CONNECT_B3, CAPI_CONF);
  EXPECT_EQ(text_or_nothing(other.next(2000)), "CONNECT_B3_IND");
  EXPECT_EQ(same.drain(200), "") << "the caller's own TEI";
}

// ---- injections ----

enum class Scenario {
  kCall,        // B listens, A calls once
  kCallThrice,  // the same, three calls
  kListen3,     // A puts three LISTEN_REQ
  kClearByA,    // connected pair; A clears the X.25 connection, then the call
  kCut,         // connected pair; the injection cuts it
};

struct InjectionCase {
  const char* name;
  // The command for the control socket; an empty string injects nothing and gives the sequence to
  // compare the other cases with.
  const char* line;
  Scenario scenario;
  const char* caller;  // A's messages (and put results) in order
  const char* called;  // B's
};

class CapiInjection : public ::testing::TestWithParam<InjectionCase> {};

// Brings the two stations into the state the scenario names, injects the fault, and compares all
// that each side then gets as one string. A new case needs just a row in the table, unless it
// calls for another way of setting up.
TEST_P(CapiInjection, GivesItsMessageSequence) {
  const InjectionCase& c = GetParam();
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b;
  // Called after the set-up in each scenario, so that an injection that counts calls, puts or
  // blocks is not used up by the preparation.
  auto inject = [&] {
    if (*c.line != '\0') {
      EXPECT_EQ(sim.control(c.line), "OK");
    }
  };
  switch (c.scenario) {
    case Scenario::kCall:
    case Scenario::kCallThrice:
      b.listen(kCip2);
      b.expect(CAPI_CMD_LISTEN, CAPI_CONF);
      // Removes the LISTEN_CONF from the log, since the expected strings for B start with what the
      // call brings.
      b.log();
      inject();
      for (int i = 0; i < (c.scenario == Scenario::kCall ? 1 : 3); ++i) a.connect("2", "1");
      break;
    case Scenario::kListen3:
      inject();
      for (int i = 0; i < 3; ++i) {
        char t[16];
        // The result of the put is written into A's log among its messages. With queuefull 2 the
        // first two puts give 1103 and the third 0000, and so there is a single LISTEN_CONF.
        std::snprintf(t, sizeof t, "put %04x", a.listen(0));
        a.note(t);
      }
      break;
    case Scenario::kClearByA: {
      const Pair p = connect_pair(a, b);
      inject();
      a.put(a.req(CAPI_CMD_DISCONNECT_B3, p.ncci_a).structure(Bytes{0, 0, 0, 0}));
      // Takes the end of the X.25 connection out of A's record, so its expected string starts at
      // the DISCONNECT_CONF. B is not drained here and therefore still shows its
      // DISCONNECT_B3_IND.
      drain_answering(a, 200);
      a.put(a.req(CAPI_CMD_DISCONNECT, p.plci_a).empty());
      break;
    }
    case Scenario::kCut:
      connect_pair(a, b);
      inject();
      break;
  }
  EXPECT_EQ(drain_answering(a), c.caller);
  EXPECT_EQ(drain_answering(b), c.called);
}

// kClearByA shows what follows A's DISCONNECT_REQ.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapiInjection,
    ::testing::Values(
        InjectionCase{"Busy", "busy 1", Scenario::kCall, "CONNECT_CONF 0000 | DISCONNECT_IND 3491", ""},
        InjectionCase{"BusyTwiceThenThrough", "busy 2", Scenario::kCallThrice,
                      "CONNECT_CONF 0000 | DISCONNECT_IND 3491 | CONNECT_CONF 0000 | DISCONNECT_IND 3491 | "
                      "CONNECT_CONF 0000",
                      "CONNECT_IND"},
        InjectionCase{"NoChannel", "nochannel 1", Scenario::kCall, "CONNECT_CONF 0000 | DISCONNECT_IND 34a2", ""},
        InjectionCase{"ProtocolErrorLayer1", "fail 0x3301", Scenario::kCall,
                      "CONNECT_CONF 0000 | DISCONNECT_IND 3301", ""},
        InjectionCase{"ProtocolErrorLayer2", "fail 0x3302", Scenario::kCall,
                      "CONNECT_CONF 0000 | DISCONNECT_IND 3302", ""},
        InjectionCase{"ProtocolErrorLayer3TwiceThenThrough", "fail 0x3303 2", Scenario::kCallThrice,
                      "CONNECT_CONF 0000 | DISCONNECT_IND 3303 | CONNECT_CONF 0000 | DISCONNECT_IND 3303 | "
                      "CONNECT_CONF 0000",
                      "CONNECT_IND"},
        InjectionCase{"QueueFullForTwoPuts", "queuefull 2", Scenario::kListen3,
                      "put 1103 | put 1103 | put 0000 | LISTEN_CONF 0000", ""},
        InjectionCase{"NoInjectionNormalClearing", "", Scenario::kClearByA,
                      "DISCONNECT_CONF 0000 | INFO_IND 4000 [01000000] | DISCONNECT_IND 0000",
                      "DISCONNECT_B3_IND 0000 [00000000] | DISCONNECT_IND 3490"},
        InjectionCase{"DisconnectReason", "reason 0x349f", Scenario::kClearByA,
                      "DISCONNECT_CONF 0000 | INFO_IND 4000 [01000000] | DISCONNECT_IND 0000",
                      "DISCONNECT_B3_IND 0000 [00000000] | DISCONNECT_IND 349f"},
        InjectionCase{"NcpiCauseAndDiagnostic", "ncpi 5 3", Scenario::kClearByA,
                      "DISCONNECT_CONF 0000 | INFO_IND 4000 [01000000] | DISCONNECT_IND 0000",
                      "DISCONNECT_B3_IND 0000 [0000000503] | DISCONNECT_IND 3490"},
        InjectionCase{"Cut", "cut", Scenario::kCut,
                      "DISCONNECT_B3_IND 3301 [] | INFO_IND 4000 [01000000] | DISCONNECT_IND 3301",
                      "DISCONNECT_B3_IND 3301 [] | DISCONNECT_IND 3301"}),
    NamedCase());

// Checks that a cut with a count waits for that many blocks. With cut 2, both blocks must reach B
// before the connection goes down with 0x3301 on both layers.
TEST(CapiInjection, CutAfterBlocksLetsThemThroughFirst) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b;
  const Pair p = connect_pair(a, b);
  ASSERT_EQ(sim.control("cut 2"), "OK");
  const std::uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(a.data(p.ncci_a, bytes, 3, 1, 2), CAPI_NOERROR);
  ASSERT_EQ(a.data(p.ncci_a, bytes, 3, 2, 0), CAPI_NOERROR);
  EXPECT_EQ(drain_answering(b), "DATA_B3_IND | DATA_B3_IND | DISCONNECT_B3_IND 3301 [] | DISCONNECT_IND 3301")
      << "the second block, then the cut";
  EXPECT_EQ(sim.control("cut 0"), "ERR cut: the number of blocks must be from 1 to 1000000");
}

// The injected amount is used up by one call. Two calls in a row are needed, one to see the amount
// and one to see that it has gone back to a single unit.
TEST(CapiInjection, ChargesGoToTheNextCall) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b;
  // The value is chosen with four different bytes so that the byte order can be read off:
  // 0x01020304 arrives as 04 03 02 01.
  ASSERT_EQ(sim.control("charges 0x01020304"), "OK");
  connect_pair(a, b);
  ASSERT_EQ(sim.control("cut"), "OK");
  EXPECT_EQ(drain_answering(a), "DISCONNECT_B3_IND 3301 [] | INFO_IND 4000 [04030201] | DISCONNECT_IND 3301")
      << "four bytes, little-endian";
  // B's clearing messages must be taken and answered before the same two stations connect again,
  // or they would stand in front of those of the second call.
  drain_answering(b);
  connect_pair(a, b);
  ASSERT_EQ(sim.control("cut"), "OK");
  EXPECT_EQ(drain_answering(a), "DISCONNECT_B3_IND 3301 [] | INFO_IND 4000 [01000000] | DISCONNECT_IND 3301")
      << "the call after it has the usual single unit";
}

}  // namespace
}  // namespace zyn::test::capi
