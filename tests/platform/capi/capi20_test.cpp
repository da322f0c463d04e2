// The five calls of libcapi2032 on their own: registration with and
// without an exchange, the empty queue, release (also of a thread waiting
// in CAPI_WAIT_FOR_SIGNAL), messages the library refuses before they reach
// the exchange, and an exchange that goes away under a station.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tests/platform/capi/capi_station.h"
#include "tests/support/case_name.h"

namespace zyn::test::capi {
namespace {

// ZYNCAPI_NET names the directory in which the library looks for an exchange; with the variable
// unset, registration has to fail by return code alone.
TEST(CapiRegister, WithoutZyncapiNetGivesNotInstalled) {
  ::unsetenv("ZYNCAPI_NET");
  // Starting from 77 rather than 0 makes a write by the failed call visible, even if it only
  // cleared the variable.
  unsigned appl = 77;
  EXPECT_EQ(CAPI_REGISTER(4096, 1, 8, 2048, &appl), CAPI_REGISTER_NOT_INSTALLED);
  EXPECT_EQ(appl, 77u) << "no ApplID is handed out";
}

TEST(CapiRegister, DirectoryWithoutExchangeGivesNotInstalled) {
  // The directory exists, so the refusal comes from the missing exchange and not from a bad path.
  TempDir empty;
  ::setenv("ZYNCAPI_NET", empty.path().c_str(), 1);
  unsigned appl = 0;
  EXPECT_EQ(CAPI_REGISTER(4096, 1, 8, 2048, &appl), CAPI_REGISTER_NOT_INSTALLED);
}

TEST(CapiRegister, ExchangeThatEndedGivesNotInstalled) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  // stop() waits for the process to end, so the registration below cannot race with the shutdown.
  // ZYNCAPI_NET still points to the directory, because Sim sets it and does not clear it.
  EXPECT_EQ(sim.stop(), 0);
  unsigned appl = 0;
  EXPECT_EQ(CAPI_REGISTER(4096, 1, 8, 2048, &appl), CAPI_REGISTER_NOT_INSTALLED);
}

// Each case spoils one argument and keeps the rest at 1, 8 and 2048, the values Station registers
// with. A new case should do the same, or a refusal no longer tells which argument caused it.
struct RegisterCase {
  const char* name;
  unsigned connections, blocks, length;
  bool null_out;
};

class CapiRegisterParams : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(CapiRegisterParams, OutOfRangeIsRefused) {
  Sim sim;
  // With no exchange running, the result could be CAPI_REGISTER_NOT_INSTALLED instead of the
  // parameter error under test.
  ASSERT_TRUE(sim.ready());
  const RegisterCase& c = GetParam();
  unsigned appl = 0;
  EXPECT_EQ(CAPI_REGISTER(4096, c.connections, c.blocks, c.length, c.null_out ? nullptr : &appl),
            CAPI_REGISTER_PARAMS);
}

INSTANTIATE_TEST_SUITE_P(Cases, CapiRegisterParams,
                         ::testing::Values(RegisterCase{"NoConnection", 0, 8, 2048, false},
                                           RegisterCase{"NoBlocks", 1, 0, 2048, false},
                                           RegisterCase{"BlocksLongerThan2048", 1, 8, 2049, false},
                                           RegisterCase{"NoPlaceForTheApplId", 1, 8, 2048, true}),
                         NamedCase());

TEST(CapiRegister, EachRegistrationIsItsOwnApplication) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  // Declared after sim and therefore destroyed before it: both stations release their ApplIDs
  // while the exchange still runs.
  Station a, b;
  ASSERT_EQ(a.registered(), CAPI_NOERROR);
  ASSERT_EQ(b.registered(), CAPI_NOERROR);
  EXPECT_NE(a.appl(), 0u);
  EXPECT_NE(a.appl(), b.appl());
}

TEST(CapiGetMessage, EmptyQueueGives1104) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a;
  ASSERT_EQ(a.registered(), CAPI_NOERROR);
  void* msg = nullptr;
  EXPECT_EQ(CAPI_GET_MESSAGE(a.appl(), &msg), CAPI_RECEIVEQUEUEEMPTY);
  EXPECT_EQ(a.listen(0), CAPI_NOERROR);
  // expect() polls until the CONF arrives, since the answer comes from another process. Offset 12
  // is the first parameter after the header, here the info word.
  EXPECT_EQ(a.expect(CAPI_CMD_LISTEN, CAPI_CONF).word(12), CAPI_NOERROR);
  EXPECT_EQ(CAPI_GET_MESSAGE(a.appl(), &msg), CAPI_RECEIVEQUEUEEMPTY) << "the CONF was the only message";
}

TEST(CapiWaitForSignal, ReturnsOnceAMessageIsQueued) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a;
  ASSERT_EQ(a.listen(0), CAPI_NOERROR);
  EXPECT_EQ(CAPI_WAIT_FOR_SIGNAL(a.appl()), CAPI_NOERROR);
  void* msg = nullptr;
  // Fetched once, without polling: when the wait returns, the message must already be in the
  // queue.
  ASSERT_EQ(CAPI_GET_MESSAGE(a.appl(), &msg), CAPI_NOERROR);
  EXPECT_EQ(static_cast<std::uint8_t*>(msg)[4], CAPI_CMD_LISTEN);
  EXPECT_EQ(static_cast<std::uint8_t*>(msg)[5], CAPI_CONF);
}

TEST(CapiRelease, EveryCallAfterItGivesIllegalApplication) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  unsigned appl = 0;
  ASSERT_EQ(CAPI_REGISTER(4096, 1, 8, 2048, &appl), CAPI_NOERROR);
  EXPECT_EQ(CAPI_RELEASE(appl), CAPI_NOERROR);
  EXPECT_EQ(CAPI_WAIT_FOR_SIGNAL(appl), CAPI_ILLAPPNR);
  void* msg = nullptr;
  EXPECT_EQ(CAPI_GET_MESSAGE(appl, &msg), CAPI_ILLAPPNR);
  // The same layout as Station::listen: a 12-byte header, three dwords and two empty structs, 26
  // bytes in all. Being well formed, it can only be refused for its ApplID.
  Bytes listen = MessageWriter(static_cast<std::uint16_t>(appl), CAPI_CMD_LISTEN, CAPI_REQ, 1, 1)
                     .dword(0).dword(0).dword(0).empty().empty().bytes();
  EXPECT_EQ(CAPI_PUT_MESSAGE(appl, listen.data()), CAPI_ILLAPPNR);
  EXPECT_EQ(CAPI_RELEASE(appl), CAPI_ILLAPPNR);
  EXPECT_EQ(CAPI_WAIT_FOR_SIGNAL(0), CAPI_ILLAPPNR) << "0 is never an ApplID";
}

TEST(CapiRelease, WakesAThreadWaitingForASignal) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  unsigned appl = 0;
  ASSERT_EQ(CAPI_REGISTER(4096, 1, 8, 2048, &appl), CAPI_NOERROR);
  // The 100 ms below start counting only once the thread runs. The promise is set just before the
  // blocking call, so the interval also covers the step into it.
  std::promise<void> started;
  auto waiter = std::async(std::launch::async, [&] {
    started.set_value();
    return CAPI_WAIT_FOR_SIGNAL(appl);
  });
  started.get_future().wait();
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "nothing queued yet";
  EXPECT_EQ(CAPI_RELEASE(appl), CAPI_NOERROR);
  // get() would block without limit, so this bounded wait comes first and turns a waiter that
  // stays asleep into a failure.
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), CAPI_ILLAPPNR);
}

struct PutCase {
  const char* name;
  Bytes message;          // ApplID field 0xEEEE is replaced with the station's
  unsigned expected;
};

// Changes only the length field at offset 0 and leaves the buffer as it is. With CAPI_MAX_MESSAGE
// + 1 the vector still holds 12 bytes, so the library has to refuse by the field before it reads
// that far.
Bytes with_length(Bytes b, std::uint16_t len) {
  zyn::capi::put16(b, 0, len);
  return b;
}

class CapiPutRefused : public ::testing::TestWithParam<PutCase> {};

TEST_P(CapiPutRefused, BeforeTheExchangeSeesIt) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a;
  Bytes m = GetParam().message;
  // The cases are built before any station has registered, so the real ApplID is filled in here.
  // 0xEEEF does not match and stays, which gives the header an ApplID other than the one passed to
  // the call.
  if (m.size() >= 4 && get16(m, 2) == 0xEEEE) zyn::capi::put16(m, 2, static_cast<std::uint16_t>(a.appl()));
  EXPECT_EQ(CAPI_PUT_MESSAGE(a.appl(), m.data()), GetParam().expected);
  // drain() returns the texts of all messages that came until 200 ms passed without one, so an
  // empty string means no answer at all.
  EXPECT_EQ(a.drain(200), "") << "the exchange answered nothing";
  EXPECT_EQ(a.listen(0), CAPI_NOERROR) << "the station still works";
}

// The DATA_B3 case ends after 12 + 4 + 3 * 2 = 22 bytes; Station::data adds a qword with the
// block's address, which makes 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapiPutRefused,
    ::testing::Values(
        PutCase{"ShorterThanTwelve", with_length(MessageWriter(0xEEEE, CAPI_CMD_LISTEN, CAPI_REQ, 1, 1).bytes(), 11),
                CAPI_ILLCMDORSUBCMDORMSGTOSMALL},
        PutCase{"LongerThanTheKitTakes",
                with_length(MessageWriter(0xEEEE, CAPI_CMD_LISTEN, CAPI_REQ, 1, 1).bytes(), CAPI_MAX_MESSAGE + 1),
                CAPI_ILLCMDORSUBCMDORMSGTOSMALL},
        PutCase{"OtherApplIdInTheHeader", MessageWriter(0xEEEF, CAPI_CMD_LISTEN, CAPI_REQ, 1, 1).dword(0).bytes(),
                CAPI_ILLAPPNR},
        PutCase{"ConfirmationFromTheApplication",
                MessageWriter(0xEEEE, CAPI_CMD_LISTEN, CAPI_CONF, 1, 1).word(0).bytes(),
                CAPI_ILLCMDORSUBCMDORMSGTOSMALL},
        PutCase{"UnknownCommand", MessageWriter(0xEEEE, 0x77, CAPI_REQ, 1, 1).bytes(),
                CAPI_ILLCMDORSUBCMDORMSGTOSMALL},
        PutCase{"DataB3ReqWithoutThe64BitField",
                MessageWriter(0xEEEE, CAPI_CMD_DATA_B3, CAPI_REQ, 1, 0x10101).dword(0).word(1).word(0).word(0).bytes(),
                CAPI_ILLCMDORSUBCMDORMSGTOSMALL}),
    NamedCase());

TEST(CapiExchangeGone, CallsReportOsResourceError) {
  auto sim = std::make_unique<Sim>();
  ASSERT_TRUE(sim->ready());
  Station a;
  // The ApplID is valid before the exchange ends, so the calls below must report the lost exchange
  // and not CAPI_ILLAPPNR.
  ASSERT_EQ(a.registered(), CAPI_NOERROR);
  EXPECT_EQ(sim->stop(), 0);
  EXPECT_EQ(CAPI_WAIT_FOR_SIGNAL(a.appl()), CAPI_MSGOSRESOURCEERR) << "a waiter does not hang";
  void* msg = nullptr;
  EXPECT_EQ(CAPI_GET_MESSAGE(a.appl(), &msg), CAPI_MSGOSRESOURCEERR);
  EXPECT_EQ(a.listen(0), CAPI_MSGOSRESOURCEERR);
  // The Station destructor releases the same ApplID once more and ignores the result.
  EXPECT_EQ(CAPI_RELEASE(a.appl()), CAPI_NOERROR) << "the application can still be released";
}

}  // namespace
}  // namespace zyn::test::capi
