// The CAPI message thread against a scripted kit: both state machines, the
// reading of every message it handles, the answers it puts and the
// semaphores it releases.
#include "comm/drivers/isdn/rplxcapithr.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capi_fake.h"
#include "support/case_name.h"

namespace {

using capitest::Bytes;
using capitest::cat;
using capitest::command_of;
using capitest::msg;
using capitest::w;

// The low word of kNcci is kPlci, so an NCCI address also names the connection it runs on; several
// checks below mask with 0xFFFF and expect 0x0101.
constexpr uint32_t kPlci = 0x0101;
constexpr uint32_t kNcci = 0x00010101;

// Low word first: d(0x00010101) is the word 0x0101 followed by the word 0x0001.
Bytes d(uint32_t v) { return cat({w(v & 0xFFFF), w(v >> 16)}); }
Bytes q(uint64_t v) { return cat({d(static_cast<uint32_t>(v)), d(static_cast<uint32_t>(v >> 32))}); }
// The leading byte counts prefix and digits together: {0x80} with "0301234" starts with 8. The
// braces make a vector of that one byte; parentheses would make a vector of that many zeros.
Bytes number_struct(std::initializer_list<uint8_t> prefix, const std::string &digits) {
  Bytes s{static_cast<uint8_t>(prefix.size() + digits.size())};
  s.insert(s.end(), prefix.begin(), prefix.end());
  s.insert(s.end(), digits.begin(), digits.end());
  return s;
}
// CONNECT_IND with CIP, called and calling number structs and six empty ones.
Bytes connect_ind(uint32_t plci, uint16_t number, unsigned cip, const Bytes &called, const Bytes &calling) {
  // Bytes(6, 0) is six zero bytes, each one the length byte of an empty struct.
  return msg(CAPI_CONNECT_IND, plci, number, cat({w(cip), called, calling, Bytes(6, 0)}));
}
// The offer the listener takes in these tests. The called number has one prefix byte and the
// calling number has two, so a reader must skip a different amount in each to reach the digits.
Bytes incoming(uint32_t plci = kPlci, uint16_t number = 40) {
  return connect_ind(plci, number, 2, number_struct({0x80}, "0301234"), number_struct({0x00, 0x80}, "5678"));
}
// The message carries the block's address and not its bytes, so the caller's block must live until
// the thread has read it. The 32-bit pointer field stays 0 and the address goes into the 64-bit
// field at the end.
Bytes data_b3_ind(const uint8_t *data, unsigned length, unsigned handle, unsigned flags, uint16_t number = 60) {
  return msg(CAPI_DATA_B3_IND, kNcci, number,
             cat({d(0), w(length), w(handle), w(flags), q(reinterpret_cast<uintptr_t>(data))}));
}
// A read past the end gives 0xFFFFFFFF, which no 16-bit value equals, so a message that is too
// short fails the comparison instead of being read out of bounds.
unsigned word_at(const Bytes &m, size_t off) { return m.size() >= off + 2 ? (m[off] | (m[off + 1] << 8)) : 0xFFFFFFFF; }
// The address is at offsets 8 to 11, low word first. The message number is before it at 6 and the
// first parameter after it at 12.
uint32_t address_of(const Bytes &m) { return word_at(m, 8) | (word_at(m, 10) << 16); }

// Guards both histories, since the observer can append on the message thread while the test thread
// reads them.
std::mutex g_history_mutex;
std::vector<int> g_plci_history, g_b3_history;
// A negative argument means that this machine has nothing to report. 0 is a real state and is
// recorded, which is why a history such as {0, 2, 10} can start with it.
void observe(const CapiCtx *, int plci, int b3) {
  std::lock_guard<std::mutex> g(g_history_mutex);
  if (plci >= 0) g_plci_history.push_back(plci);
  if (b3 >= 0) g_b3_history.push_back(b3);
}

// Adds the state histories and the message helpers to the common CAPI fixture. The observer is a
// plain function, so what it records is global and has to be emptied for each test.
class CapiThreadTest : public capitest::CapiTest {
 protected:
  // The histories are emptied before the observer is installed, so no state change of this test is
  // lost to the clearing.
  void SetUp() override {
    CapiTest::SetUp();
    g_plci_history.clear();
    g_b3_history.clear();
    CapiSetStateObserver(observe);
  }
  // The base goes first, so the observer is still installed for state changes that happen while
  // the base tears down.
  void TearDown() override {
    CapiTest::TearDown();
    CapiSetStateObserver(nullptr);
  }
  // Returns a copy made under the lock, so the caller can compare it at leisure while the thread
  // goes on.
  std::vector<int> plci_history() {
    std::lock_guard<std::mutex> g(g_history_mutex);
    return g_plci_history;
  }
  std::vector<int> b3_history() {
    std::lock_guard<std::mutex> g(g_history_mutex);
    return g_b3_history;
  }
  // Feeds the messages and waits until the thread has handled them.
  void feed(std::initializer_list<Bytes> messages) {
    // A block that is handed over holds the thread until CAPI_SEM_ACKN is released or the timeout
    // runs out. Tests that feed one release the semaphore beforehand or shorten the timeout;
    // otherwise they use inject and drain later.
    for (const Bytes &m : messages) inject(m);
    drain();
  }
  // Keeps the order in which the messages were put, so index 0 is the first answer of that
  // command.
  std::vector<Bytes> puts_of(unsigned command) {
    std::vector<Bytes> out;
    for (const Bytes &p : puts())
      if (command_of(p) == command) out.push_back(p);
    return out;
  }
  // Reading a count takes nothing from the semaphore. Counts therefore add up over several feeds
  // in one test, unless a wait takes one in between.
  int count(int id) { return ctx_->sig->count(id); }
  // A receiver whose incoming call is connected and whose X.25 call is active.
  void active_receiver() {
    // The offer, the active B channel, the X.25 call and its activation have to come in this
    // order, since each message moves one of the state machines on from where the one before left
    // it.
    start(CAPI_ROLE_RECEIVER);
    feed({incoming(), msg(CAPI_CONNECT_ACTIVE_IND, kPlci, 41, {0, 0, 0}), msg(CAPI_CONNECT_B3_IND, kNcci, 42, {0}),
          msg(CAPI_CONNECT_B3_ACTIVE_IND, kNcci, 43, {0})});
    // A failed ASSERT here only leaves this helper; the calling test carries on.
    ASSERT_EQ(ctx_->plci_state, CAPI_PLCI_ACTIVE);
    ASSERT_EQ(ctx_->b3_state, CAPI_B3_ACTIVE);
    // Removes the answers and signals of the setup, so that a test counting one put or zero
    // releases sees only what its own messages caused.
    capitest::fake().puts.clear();
    CapiDrainSignals(ctx_);
    (void)ctx_->sig->try_take(CAPI_SEM_CONNECT);
  }
};

// The caller's side: the confirmation moves the PLCI state to 1 and the active indication moves it
// to 10. Only then does the thread ask for the X.25 call by itself, and the B3 activation finally
// releases CAPI_SEM_CONNECT.
TEST_F(CapiThreadTest, OutgoingCallThroughItsStates) {
  start(CAPI_ROLE_SENDER);
  // The first NCPI byte is the length of what follows. The B3 request must carry the struct as it
  // stands, so its parameters at offset 12 are expected as {3, 0, 0, 0}.
  ctx_->ncpi[0] = 3;  // an X.25 call NCPI of flags, group, channel
  feed({msg(CAPI_CONNECT_CONF, kPlci, 0, w(0)), msg(CAPI_CONNECT_ACTIVE_IND, kPlci, 11, {0, 0, 0}),
        msg(CAPI_CONNECT_B3_CONF, kNcci, 1, w(0)), msg(CAPI_CONNECT_B3_ACTIVE_IND, kNcci, 12, {0})});
  EXPECT_EQ(plci_history(), (std::vector<int>{1, 10}));
  EXPECT_EQ(b3_history(), (std::vector<int>{0, 2, 10}));
  // The confirmations get no answer; only the two indications do. The B3 request stands between
  // their responses because the first activation triggers it.
  EXPECT_EQ(put_commands(),
            (std::vector<unsigned>{CAPI_CONNECT_ACTIVE_RESP, CAPI_CONNECT_B3_REQ, CAPI_CONNECT_B3_ACTIVE_RESP}));
  const auto p = puts();
  EXPECT_EQ(word_at(p[0], 6), 11u);  // the indication's number echoed
  EXPECT_EQ(address_of(p[1]), kPlci);
  EXPECT_EQ(Bytes(p[1].begin() + 12, p[1].end()), (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(address_of(p[2]), kNcci);
  EXPECT_EQ(ctx_->ncci, static_cast<int32_t>(kNcci));
  EXPECT_EQ(ctx_->plci, static_cast<int32_t>(kPlci));
  EXPECT_EQ(ctx_->conn_state, 2);
  EXPECT_EQ(count(CAPI_SEM_CONNECT), 1);
  EXPECT_EQ(ctx_->last_isdn_error, 0);
}

// A non-zero info word in the confirmation means there is no connection. The PLCI state stays 0,
// the value is kept as the last error, and waiters on the connect and on the end of data are both
// released so that neither hangs.
TEST_F(CapiThreadTest, RefusedConnectStaysIdleAndWakesAll) {
  start(CAPI_ROLE_SENDER);
  feed({msg(CAPI_CONNECT_CONF, kPlci, 0, w(0x2003))});
  EXPECT_EQ(ctx_->plci_state, 0);
  EXPECT_EQ(ctx_->last_isdn_error, 0x2003);
  EXPECT_EQ(count(CAPI_SEM_CONNECT), 1);
  EXPECT_EQ(count(CAPI_SEM_NODATA), 1);
}

// The called side: the thread answers the offer, stops listening and releases CAPI_SEM_CONNECT_I
// at once. CAPI_SEM_CONNECT follows only when the X.25 call is active.
TEST_F(CapiThreadTest, IncomingCallThroughItsStates) {
  start(CAPI_ROLE_RECEIVER);
  feed({incoming(kPlci, 40)});
  const auto resp = puts_of(CAPI_CONNECT_RESP);
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(word_at(resp[0], 6), 40u);
  EXPECT_EQ(word_at(resp[0], 12), 0u);  // accepted
  // The reject word takes offsets 12 and 13, so the protocol struct starts at 14 with its length
  // byte.
  EXPECT_EQ(resp[0][14], 25);           // the context's B protocol follows
  const auto listen = puts_of(CAPI_LISTEN_REQ);
  ASSERT_EQ(listen.size(), 1u);
  // The info mask fills offsets 12 to 15, so the CIP mask starts at 16; its low word is compared
  // here.
  EXPECT_EQ(word_at(listen[0], 16), 0u);  // CIP mask 0: no further calls
  EXPECT_EQ(count(CAPI_SEM_CONNECT_I), 1);
  EXPECT_STREQ(ctx_->calling_party, "5678");
  feed({msg(CAPI_CONNECT_ACTIVE_IND, kPlci, 41, {0, 0, 0}), msg(CAPI_CONNECT_B3_IND, kNcci, 42, {0}),
        msg(CAPI_CONNECT_B3_ACTIVE_IND, kNcci, 43, {0})});
  EXPECT_EQ(plci_history(), (std::vector<int>{4, 10}));
  // Unlike the outgoing call, this one records no 0 first: the B3 machine goes straight to 2 with
  // the partner's indication.
  EXPECT_EQ(b3_history(), (std::vector<int>{2, 10}));
  const auto b3resp = puts_of(CAPI_CONNECT_B3_RESP);
  ASSERT_EQ(b3resp.size(), 1u);
  EXPECT_EQ(Bytes(b3resp[0].begin() + 12, b3resp[0].end()), (Bytes{0, 0, 0}));  // reject 0, empty NCPI
  EXPECT_EQ(ctx_->connected, 1);
  EXPECT_EQ(ctx_->conn_state, 2);
  EXPECT_EQ(count(CAPI_SEM_CONNECT), 1);
  EXPECT_EQ(count(CAPI_SEM_CONNECT_I), 1);  // only the accepted call (B channel)
}

// While a call is up, another offer gets reject value 3 and its PLCI is remembered in busy_plci.
// That is how the later clearing is recognised as belonging to the rejected call, so that it is
// answered without touching the state, the error or the waiters of the active one.
TEST_F(CapiThreadTest, SecondCallWhileBusyIsRejectedAndLeavesTheCallAlone) {
  active_receiver();
  // Differs from kPlci only in the high byte: another connection on the same controller.
  const uint32_t other = 0x0201;
  feed({incoming(other, 50)});
  const auto resp = puts_of(CAPI_CONNECT_RESP);
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(address_of(resp[0]), other);
  EXPECT_EQ(word_at(resp[0], 12), 3u);
  EXPECT_EQ(ctx_->busy_plci, static_cast<int32_t>(other));
  // Its clearing is answered for it; the active call's values stay.
  feed({msg(CAPI_DISCONNECT_IND, other, 51, w(0x3491))});
  const auto disc = puts_of(CAPI_DISCONNECT_RESP);
  ASSERT_EQ(disc.size(), 1u);
  EXPECT_EQ(address_of(disc[0]), other);
  EXPECT_EQ(word_at(disc[0], 6), 51u);
  // 0 means that no rejected call is waiting for its clearing.
  EXPECT_EQ(ctx_->busy_plci, 0);
  EXPECT_EQ(ctx_->plci_state, CAPI_PLCI_ACTIVE);
  EXPECT_EQ(ctx_->plci, static_cast<int32_t>(kPlci));
  EXPECT_EQ(ctx_->last_isdn_error, 0);
  EXPECT_EQ(ctx_->s_iDiscDiag, 0);
  EXPECT_EQ(ctx_->conn_state, 2);
  EXPECT_EQ(count(CAPI_SEM_NODATA), 0);
}

// The thread has to compare the PLCI of the clearing with busy_plci. Testing only whether
// busy_plci is set would take 0x0101 for the rejected 0x0201 and leave the own call standing.
TEST_F(CapiThreadTest, OwnClearingWhileABusyCallIsPendingEndsTheOwnCall) {
  active_receiver();
  feed({incoming(0x0201, 50), msg(CAPI_DISCONNECT_IND, kPlci, 52, w(0x3490))});
  const auto disc = puts_of(CAPI_DISCONNECT_RESP);
  ASSERT_EQ(disc.size(), 1u);
  EXPECT_EQ(address_of(disc[0]), kPlci);
  EXPECT_EQ(ctx_->plci_state, CAPI_PLCI_IDLE);
  EXPECT_EQ(ctx_->conn_state, 5);
  EXPECT_EQ(ctx_->s_iDiscDiag, 0x3490);
  EXPECT_EQ(ctx_->busy_plci, 0x0201);  // still answered when its own clearing comes
}

// An ignored offer is answered too, but its PLCI becomes neither the own call nor the busy one.
// Its clearing still needs a response, yet must not store 0x3304 as an error or wake the listener,
// which goes on waiting.
TEST_F(CapiThreadTest, ClearingOfAnOfferNotTakenLeavesTheListenerAlone) {
  start(CAPI_ROLE_RECEIVER);
  // An offer for another number is ignored; the exchange then tells that
  // another station got it.
  feed({connect_ind(0x0201, 50, 2, number_struct({0x80}, "0409999"), number_struct({0x00, 0x80}, "5678"))});
  ASSERT_EQ(puts_of(CAPI_CONNECT_RESP).size(), 1u);
  feed({msg(CAPI_DISCONNECT_IND, 0x0201, 51, w(0x3304))});
  const auto disc = puts_of(CAPI_DISCONNECT_RESP);
  ASSERT_EQ(disc.size(), 1u);
  EXPECT_EQ(address_of(disc[0]), 0x0201u);
  EXPECT_EQ(ctx_->s_iDiscDiag, 0);
  EXPECT_EQ(ctx_->last_isdn_error, 0);
  EXPECT_EQ(ctx_->plci_state, CAPI_PLCI_IDLE);
  EXPECT_EQ(count(CAPI_SEM_NODATA), 0) << "no waiter woken";
  // The next offer for the own number is taken as usual.
  feed({incoming(0x0301, 52)});
  EXPECT_EQ(count(CAPI_SEM_CONNECT_I), 1);
  EXPECT_EQ(ctx_->plci_state, CAPI_PLCI_INCOMING);
}

// A good confirmation releases CAPI_SEM_LISTEN alone. A refused one stores the info value and also
// releases the connect semaphores, so that nobody waits for a call that cannot come. The listen
// count reaches 2 because the first release was never taken.
TEST_F(CapiThreadTest, ListenConf) {
  start(CAPI_ROLE_RECEIVER);
  feed({msg(CAPI_LISTEN_CONF, 1, 0, w(0))});
  EXPECT_EQ(count(CAPI_SEM_LISTEN), 1);
  EXPECT_EQ(count(CAPI_SEM_CONNECT), 0);
  feed({msg(CAPI_LISTEN_CONF, 1, 1, w(0x2005))});
  EXPECT_EQ(ctx_->last_isdn_error, 0x2005);
  EXPECT_EQ(count(CAPI_SEM_LISTEN), 2);
  EXPECT_EQ(count(CAPI_SEM_CONNECT), 1);
  EXPECT_EQ(count(CAPI_SEM_CONNECT_I), 1);
}

// The confirmation is addressed to controller 1. Handled during a call it would overwrite plci and
// ncci and report 0x2005 for a connection that is up, so it must have no effect at all.
TEST_F(CapiThreadTest, ListenConfInANonIdleStateChangesNothing) {
  active_receiver();
  ctx_->last_isdn_error = 0;
  feed({msg(CAPI_LISTEN_CONF, 1, 2, w(0x2005))});
  EXPECT_EQ(ctx_->last_isdn_error, 0);
  EXPECT_EQ(ctx_->plci, static_cast<int32_t>(kPlci));
  EXPECT_EQ(ctx_->ncci, static_cast<int32_t>(kNcci));
  // CAPI_SEM_SEND is left out because it counts free send slots and is not zero at rest.
  for (int id : {CAPI_SEM_LISTEN, CAPI_SEM_CONNECT, CAPI_SEM_CONNECT_I, CAPI_SEM_DATA, CAPI_SEM_NODATA, CAPI_SEM_ACKN})
    EXPECT_EQ(count(id), 0) << id;
  EXPECT_TRUE(puts().empty());
}

// The element is given without its length byte, which the test puts in front. A charges value of 7
// means unchanged, since the test starts the context with 7.
struct ChargeCase {
  const char *name;
  unsigned number;
  Bytes element;
  int charges;
};

class CapiInfoIndTest : public CapiThreadTest, public ::testing::WithParamInterface<ChargeCase> {};

// The value is taken only for the numbers 0x4000 and 0x4001 and only when the element has exactly
// four bytes, low byte first: {0x2C, 0x01, 0, 0} is 44 + 256 = 300. The response goes out in every
// case.
TEST_P(CapiInfoIndTest, ChargesOnlyFromFourBytes) {
  start(CAPI_ROLE_SENDER);
  ctx_->charges = 7;
  Bytes element{static_cast<uint8_t>(GetParam().element.size())};
  element.insert(element.end(), GetParam().element.begin(), GetParam().element.end());
  // The upper word of the address is deliberately not zero. The response and ctx_->plci must both
  // use the low word, 0x0101.
  feed({msg(CAPI_INFO_IND, 0x00020101, 70, cat({w(GetParam().number), element}))});
  EXPECT_EQ(ctx_->charges, GetParam().charges);
  const auto resp = puts_of(CAPI_INFO_RESP);
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(address_of(resp[0]), kPlci);
  EXPECT_EQ(word_at(resp[0], 6), 70u);
  EXPECT_EQ(ctx_->plci, static_cast<int32_t>(kPlci));
}

INSTANTIATE_TEST_SUITE_P(
    Elements, CapiInfoIndTest,
    ::testing::Values(ChargeCase{"total_4000", 0x4000, {0x2C, 0x01, 0, 0}, 300},
                      ChargeCase{"unit_4001", 0x4001, {0x05, 0, 0, 0x01}, 0x01000005},
                      ChargeCase{"two_bytes", 0x4000, {0x2C, 0x01}, 7},
                      ChargeCase{"five_bytes", 0x4000, {1, 0, 0, 0, 0}, 7},
                      ChargeCase{"information_element", 0x0018, {1, 2, 3, 4}, 7},
                      ChargeCase{"message_type", 0x8045, {1, 0, 0, 0}, 7}),
    [](const ::testing::TestParamInfo<ChargeCase> &i) { return zyn::test::case_name(i.param.name); });

// The ncpi bytes include their own length byte. With x25_error false the test expects cause and
// diagnostic to stay 0, whatever the struct held.
struct B3ClearCase {
  const char *name;
  unsigned reason;
  Bytes ncpi;
  bool x25_error;
  int cause, diag;
};

class CapiDisconnectB3Test : public CapiThreadTest, public ::testing::WithParamInterface<B3ClearCase> {};

// The cause is byte 4 of the struct and the diagnostic is byte 5, counting the length byte as 0.
// Both are read only if the length covers them, and logged only if one of them is not zero. The
// last case gives 0x11 = 17 and 0x2A = 42.
TEST_P(CapiDisconnectB3Test, ClearOfTheX25Call) {
  const B3ClearCase &c = GetParam();
  active_receiver();
  feed({msg(CAPI_DISCONNECT_B3_IND, kNcci, 80, cat({w(c.reason), c.ncpi}))});
  EXPECT_EQ(logged("X25_ERROR|"), c.x25_error);
  if (c.x25_error) {
    EXPECT_TRUE(logged("X25_ERROR|Cause = " + std::to_string(c.cause) + ", Diagnostic = " + std::to_string(c.diag)));
  }
  EXPECT_EQ(ctx_->x25_cause, c.x25_error ? c.cause : 0);
  EXPECT_EQ(ctx_->x25_diag, c.x25_error ? c.diag : 0);
  EXPECT_EQ(ctx_->clear_received, 1);
  EXPECT_EQ(ctx_->b3_state, CAPI_B3_NONE);
  // Only the X.25 call is gone. The NCCI falls back to the PLCI part, 0x00010101 to 0x0101,
  // because the B channel is still connected.
  EXPECT_EQ(ctx_->ncci, static_cast<int32_t>(kNcci & 0xFFFF));
  EXPECT_EQ(ctx_->last_isdn_error, static_cast<int32_t>(c.reason));
  const auto resp = puts_of(CAPI_DISCONNECT_B3_RESP);
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(word_at(resp[0], 6), 80u);
  // Up to 0x1000 the attach is told; above it every waiter is woken.
  const bool high = c.reason > 0x1000;
  EXPECT_EQ(count(CAPI_SEM_CONNECT), 1);
  EXPECT_EQ(count(CAPI_SEM_NODATA), high ? 1 : 0);
  EXPECT_EQ(ctx_->b3_disc_reason, high ? static_cast<int32_t>(c.reason) : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clears, CapiDisconnectB3Test,
    ::testing::Values(B3ClearCase{"ncpi_cause_and_diag_zero", 0, {5, 0, 0, 0, 0, 0}, false, 0, 0},
                      B3ClearCase{"ncpi_cause", 0, {5, 0, 0, 0, 5, 0}, true, 5, 0},
                      B3ClearCase{"ncpi_diagnostic", 0, {5, 0, 0, 0, 0, 33}, true, 0, 33},
                      B3ClearCase{"four_byte_ncpi", 0, {4, 0, 0, 0, 9}, false, 0, 0},
                      B3ClearCase{"empty_ncpi", 0, {0}, false, 0, 0},
                      B3ClearCase{"no_ncpi", 0, {}, false, 0, 0},
                      B3ClearCase{"layer_3_error", 0x3303, {5, 0, 0, 0, 0x11, 0x2A}, true, 17, 42}),
    [](const ::testing::TestParamInfo<B3ClearCase> &i) { return zyn::test::case_name(i.param.name); });

// Tells how often one message releases CAPI_SEM_CONNECT_I. Waking everybody includes that
// semaphore, so its count shows whether that happened.
struct WakeCase {
  const char *name;
  unsigned command;
  unsigned value;
  int wakes;  // releases of hConnect_IEvent
};

class CapiWakeTest : public CapiThreadTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(CapiWakeTest, ValuesAboveTheThresholdWakeAll) {
  const WakeCase &c = GetParam();
  start(CAPI_ROLE_SENDER);
  // Sets the states directly instead of running a call, so that each message meets a connected B
  // channel with an X.25 call being set up.
  ctx_->plci = kPlci;
  ctx_->plci_state = CAPI_PLCI_ACTIVE;
  ctx_->b3_state = CAPI_B3_SETUP;
  // Messages about the B channel are addressed by PLCI and those about the X.25 call by NCCI. The
  // low byte of a command value is the command itself, and 0x02 is the connect. The zero after the
  // value stands for an empty struct.
  feed({msg(c.command, c.command == CAPI_DISCONNECT_IND || (c.command & 0xFF) == 0x02 ? kPlci : kNcci, 5,
            cat({w(c.value), Bytes{0}}))});
  EXPECT_EQ(count(CAPI_SEM_CONNECT_I), c.wakes);
}

// A B3 confirmation with 1 wakes nobody and one with 0x1001 does. A disconnect of the B channel
// releases the semaphore even for the ordinary 0x3490, and twice for 0x3009.
INSTANTIATE_TEST_SUITE_P(
    Values, CapiWakeTest,
    ::testing::Values(WakeCase{"conf_info_low", CAPI_CONNECT_B3_CONF, 0x0001, 0},
                      WakeCase{"conf_info_1001", CAPI_CONNECT_B3_CONF, 0x1001, 1},
                      WakeCase{"conf_info_2001", CAPI_CONNECT_B3_CONF, 0x2001, 1},
                      WakeCase{"connect_conf_3009", CAPI_CONNECT_CONF, 0x3009, 1},
                      WakeCase{"disconnect_normal", CAPI_DISCONNECT_IND, 0x3490, 1},
                      WakeCase{"disconnect_layer_1", CAPI_DISCONNECT_IND, 0x3301, 1},
                      WakeCase{"disconnect_3009", CAPI_DISCONNECT_IND, 0x3009, 2},
                      WakeCase{"disconnect_b3_low", CAPI_DISCONNECT_B3_IND, 0x0000, 0},
                      WakeCase{"disconnect_b3_3303", CAPI_DISCONNECT_B3_IND, 0x3303, 1}),
    [](const ::testing::TestParamInfo<WakeCase> &i) { return zyn::test::case_name(i.param.name); });

// An error of either kit call, the wait or the fetch, must end the thread, but only after the code
// is stored and the waiters are released; otherwise they would wait for a thread that no longer
// exists.
TEST_F(CapiThreadTest, KitErrorsEndTheThreadAfterWakingAll) {
  for (const bool on_wait : {true, false}) {
    SCOPED_TRACE(on_wait ? "wait" : "get");
    start(CAPI_ROLE_SENDER);
    (on_wait ? capitest::fake().wait_rc : capitest::fake().get_rc) = 0x1108;
    // inject and not feed: the thread ends instead of handling the message, so there is nothing to
    // drain.
    inject(msg(CAPI_CONNECT_CONF, kPlci, 0, w(0)));
    ASSERT_TRUE(ctx_->sig->wait_thread_end(5000));
    EXPECT_EQ(ctx_->last_isdn_error, 0x1108);
    EXPECT_EQ(count(CAPI_SEM_CONNECT_I), 1);
    EXPECT_EQ(count(CAPI_SEM_NODATA), 1);
    // The context is taken down by hand because the next pass starts a new one. The pointer is
    // cleared so that the fixture does not meet a freed context.
    ExitCapiDriver(ctx_);
    CapiCtxFree(ctx_);
    ctx_ = nullptr;
    capitest::fake().wait_rc = capitest::fake().get_rc = 0;
  }
}

// A released application is a normal end: the connect waiters are let go once, while no error is
// stored and CAPI_SEM_NODATA stays untouched.
TEST_F(CapiThreadTest, ReleaseEndsTheThreadWithoutAnError) {
  start(CAPI_ROLE_SENDER);
  {
    // The flag is set under the kit's mutex and notified afterwards, so a thread about to wait
    // cannot miss it.
    std::lock_guard<std::mutex> g(capitest::fake().m);
    capitest::fake().released = true;
  }
  capitest::fake().cv.notify_all();
  ASSERT_TRUE(ctx_->sig->wait_thread_end(5000));
  EXPECT_EQ(ctx_->last_isdn_error, 0);
  EXPECT_EQ(count(CAPI_SEM_CONNECT), 1);
  EXPECT_EQ(count(CAPI_SEM_CONNECT_I), 1);
  EXPECT_EQ(count(CAPI_SEM_NODATA), 0);
}

// The response gives the block back to the kit, so it may go out only after the reader has
// released CAPI_SEM_ACKN. inject is used because the thread stays in that wait until the test lets
// it go.
TEST_F(CapiThreadTest, DataIsHandedOverAndAnsweredAfterItWasTaken) {
  active_receiver();
  const uint8_t block[5] = {'h', 'e', 'l', 'l', 'o'};
  inject(data_b3_ind(block, 5, 33, 2, 61));
  ASSERT_EQ(ctx_->sig->wait(CAPI_SEM_DATA, 5000), CAPI_WAIT_OK);
  EXPECT_EQ(ctx_->rx_length, 5);
  // Flag value 2 is the more-data bit; the next test sends flags 0 and expects 0.
  EXPECT_EQ(ctx_->more_data, 1);
  EXPECT_EQ(std::memcmp(ctx_->p_data_tmp.data(), block, 5), 0);
  EXPECT_TRUE(puts_of(CAPI_DATA_B3_RESP).empty());  // not before the block is taken
  ctx_->sig->release(CAPI_SEM_ACKN);
  drain();
  const auto resp = puts_of(CAPI_DATA_B3_RESP);
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(word_at(resp[0], 6), 61u);
  EXPECT_EQ(word_at(resp[0], 12), 33u);  // the data handle echoed
  EXPECT_EQ(ctx_->ack_result, 0);
}

// Nobody releases CAPI_SEM_ACKN here. With the short timeout the thread gives up the wait, records
// the result in ack_result and still answers the block.
TEST_F(CapiThreadTest, BlockNotTakenInTimeStillAnswered) {
  active_receiver();
  ctx_->timeout = 1;
  const uint8_t block[1] = {7};
  feed({data_b3_ind(block, 1, 34, 0)});
  EXPECT_EQ(ctx_->ack_result, CAPI_WAIT_TIMEOUT);
  EXPECT_EQ(ctx_->more_data, 0);
  EXPECT_EQ(puts_of(CAPI_DATA_B3_RESP).size(), 1u);
}

// One byte over the limit: the length is reported as 4097 and the reader is woken to see
// rx_overflow. The block is answered first and the X.25 call cleared after it.
TEST_F(CapiThreadTest, BlockAbove4096BytesClearsTheCall) {
  active_receiver();
  const std::vector<uint8_t> big(4097, 0x55);
  feed({data_b3_ind(big.data(), 4097, 35, 0)});
  EXPECT_EQ(ctx_->rx_overflow, 1);
  EXPECT_EQ(ctx_->rx_length, 4097);
  EXPECT_EQ(count(CAPI_SEM_DATA), 1);
  EXPECT_EQ(put_commands(), (std::vector<unsigned>{CAPI_DATA_B3_RESP, CAPI_DISCONNECT_B3_REQ}));
  // A block of exactly 4,096 bytes is handed over.
  ASSERT_EQ(ctx_->sig->wait(CAPI_SEM_DATA, 0), CAPI_WAIT_OK);
  // Reset by the test, so that the check after the second block shows that this block did not set
  // it.
  ctx_->rx_overflow = 0;
  const std::vector<uint8_t> full(4096, 0x66);
  // Released in advance, so that the thread finds the acknowledgement waiting and feed can drain.
  ctx_->sig->release(CAPI_SEM_ACKN);
  feed({data_b3_ind(full.data(), 4096, 36, 0)});
  EXPECT_EQ(ctx_->rx_overflow, 0);
  EXPECT_EQ(ctx_->p_data_tmp[4095], 0x66);
}

// Two ways to have no data: length 0 with a null address, and length 3 in a message that ends
// before the 64-bit address. Neither wakes the reader or is answered, but the second is still read
// as far as its handle, 38.
TEST_F(CapiThreadTest, DataWithoutDataIsAnsweredByNobody) {
  active_receiver();
  feed({data_b3_ind(nullptr, 0, 37, 0), msg(CAPI_DATA_B3_IND, kNcci, 62, cat({d(0), w(3), w(38), w(0)}))});
  EXPECT_EQ(count(CAPI_SEM_DATA), 0);
  EXPECT_TRUE(puts_of(CAPI_DATA_B3_RESP).empty());
  EXPECT_EQ(ctx_->rx_data_handle, 38);
}

// All seven slots are filled, then the confirmation for handle 4 frees one. Handle 8 fits into it
// and handle 9 finds none left.
TEST_F(CapiThreadTest, DataConfFreesASendSlot) {
  active_receiver();
  const uint8_t block[2] = {1, 2};
  const uint8_t *copy = nullptr;
  ASSERT_EQ(ctx_->sig->wait(CAPI_SEM_SEND, 0), CAPI_WAIT_OK);
  // Read after one count was taken, so the release by the confirmation shows as exactly one more.
  const int free_slots = count(CAPI_SEM_SEND);
  for (uint16_t h = 0; h < 7; ++h) ASSERT_EQ(CapiSlotTake(ctx_, h, block, 2, &copy), 0);
  feed({msg(CAPI_DATA_B3_CONF, kNcci, 3, cat({w(4), w(0)}))});
  EXPECT_EQ(count(CAPI_SEM_SEND), free_slots + 1);
  EXPECT_EQ(CapiSlotTake(ctx_, 8, block, 2, &copy), 0);  // handle 4's slot came free
  EXPECT_EQ(CapiSlotTake(ctx_, 9, block, 2, &copy), CAPI_RC_FAIL);
}

TEST_F(CapiThreadTest, ResetIsAnswered) {
  active_receiver();
  feed({msg(CAPI_RESET_B3_IND, kNcci, 90, {0})});
  const auto resp = puts_of(CAPI_RESET_B3_RESP);
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(word_at(resp[0], 6), 90u);
}

// Each message lacks a parameter that its command needs: the info word, the information element,
// and the info word after the data handle. None may change a state, cause an answer or free a send
// slot, so the send count stays at 7.
TEST_F(CapiThreadTest, ShortMessagesAreDropped) {
  start(CAPI_ROLE_SENDER);
  feed({msg(CAPI_CONNECT_CONF, kPlci, 0, {}), msg(CAPI_INFO_IND, kPlci, 1, w(0x4000)),
        msg(CAPI_DATA_B3_CONF, kNcci, 2, w(1))});
  // A length field beyond the bytes there, or below the header.
  Bytes bad_length = msg(CAPI_CONNECT_CONF, kPlci, 0, w(0));
  // The message is 14 bytes long, a header of 12 and one word. A length of 40 points beyond it and
  // 11 is less than the header.
  bad_length[0] = 40;
  CapiDispatchMessage(ctx_, bad_length.data(), bad_length.size());
  bad_length[0] = 11;
  CapiDispatchMessage(ctx_, bad_length.data(), bad_length.size());
  EXPECT_EQ(ctx_->plci_state, 0);
  EXPECT_TRUE(puts().empty());
  EXPECT_EQ(count(CAPI_SEM_SEND), 7);
  CapiInMsg m{};
  // One byte less than a header, so nothing can be read from it.
  const Bytes tiny(11, 0);
  EXPECT_EQ(CapiReadMessage(tiny.data(), tiny.size(), &m), -1);
}

// For a rejected call calling_party is expected to stay empty, because the number is kept only
// when the call is accepted.
struct CallCase {
  const char *name;
  const char *own;
  Bytes called;
  Bytes calling;
  unsigned cip;
  int connected;
  unsigned reject;
  const char *calling_party;
};

// Calls the check directly on a context of its own, with neither thread nor scripted kit.
class CapiIncomingCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(CapiIncomingCallTest, RejectValue) {
  const CallCase &c = GetParam();
  X25LineParms p{};
  CapiCtx *ctx = nullptr;
  ASSERT_EQ(CapiCtxCreate(&ctx, CAPI_ROLE_RECEIVER, &p), 0);
  std::snprintf(ctx->own_number, sizeof ctx->own_number, "%s", c.own);
  ctx->connected = static_cast<int16_t>(c.connected);
  const Bytes m = connect_ind(kPlci, 1, c.cip, c.called, c.calling);
  CapiInMsg in{};
  ASSERT_EQ(CapiReadMessage(m.data(), m.size(), &in), 0);
  EXPECT_EQ(CheckIncomingCall(ctx, &in), c.reject);
  EXPECT_STREQ(ctx->calling_party, c.calling_party);
  CapiCtxFree(ctx);
}

// Longer than the 39 digits a context keeps.
const std::string k45(45, '9');

// The shorter of the two numbers must match the end of the longer one: "1234" ends "0301234", and
// "234" ends "0301234". A mismatch or a missing called number gives 1, a busy context 3 and
// another service 7. Without an own number every called number fits.
INSTANTIATE_TEST_SUITE_P(
    Calls, CapiIncomingCallTest,
    ::testing::Values(
        CallCase{"called_ends_with_own", "1234", number_struct({0x80}, "0301234"), number_struct({0, 0x80}, "5678"),
                 2, 0, 0, "5678"},
        CallCase{"own_ends_with_called", "0301234", number_struct({0x80}, "234"), number_struct({0, 0x80}, "5"), 2,
                 0, 0, "5"},
        CallCase{"difference_ignored", "1234", number_struct({0x80}, "1235"), number_struct({0, 0x80}, "5"), 2, 0,
                 1, ""},
        CallCase{"no_called_digits", "1234", number_struct({0x80}, ""), number_struct({0, 0x80}, "5"), 2, 0, 1, ""},
        CallCase{"no_own_number", "", number_struct({0x80}, "777"), number_struct({0, 0x80}, "5"), 2, 0, 0, "5"},
        CallCase{"other_service", "1234", number_struct({0x80}, "1234"), number_struct({0, 0x80}, "5"), 16, 0, 7,
                 ""},
        CallCase{"connected_busy", "1234", number_struct({0x80}, "1234"), number_struct({0, 0x80}, "5"), 2, 1, 3,
                 ""},
        CallCase{"calling_unknown", "1234", number_struct({0x80}, "1234"), number_struct({0, 0x80}, ""), 2, 0, 0,
                 "UNKNOWN"},
        CallCase{"long_numbers_kept_to_39", "", number_struct({0x80}, k45), number_struct({0, 0x80}, k45), 2, 0, 0,
                 "999999999999999999999999999999999999999"}),
    [](const ::testing::TestParamInfo<CallCase> &i) { return zyn::test::case_name(i.param.name); });

}  // namespace
