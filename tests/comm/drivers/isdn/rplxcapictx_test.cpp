// The ISDN connection context: its values from the XP record, loading and
// registering with CAPI, the end of the message thread, the semaphores, the
// send slots and the disconnect with its waits.
#include "comm/drivers/isdn/rplxcapictx.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "capi_fake.h"
#include "support/case_name.h"

namespace {

using capitest::CapiTest;

// Builds connection contexts and checks what each driver call leaves in them. Some tests call
// CapiCtxCreate directly; the others use the CapiTest fixture, where make gives a context still to
// be registered and start one that already is. The fake behind the fixture supplies the return
// codes of registering and of putting messages, and records what the driver sent and how long it
// paused. A context goes through create, InitCapiDriver, ExitCapiDriver and CapiCtxFree, and may
// be registered again after an exit.
struct SizeCase {
  const char *name;
  int l3packetsz;
  int size;
  int code;
};

class CapiPacketSizeTest : public ::testing::TestWithParam<SizeCase> {};

// The size is rounded up to a power of two whose exponent is the code: 300 becomes 512 with code
// 9, since 2 to the 9th is 512. Zero and values above 1024 are not clamped to the nearest limit
// but fall back to 128 with code 7.
TEST_P(CapiPacketSizeTest, RoundsToTheSizesOfX25) {
  X25LineParms p{};
  p.L3PACKETSZ = GetParam().l3packetsz;
  CapiCtx *ctx = nullptr;
  ASSERT_EQ(CapiCtxCreate(&ctx, CAPI_ROLE_SENDER, &p), 0);
  EXPECT_EQ(ctx->packet_size, GetParam().size);
  EXPECT_EQ(ctx->packet_code, GetParam().code);
  CapiCtxFree(ctx);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CapiPacketSizeTest,
                         ::testing::Values(SizeCase{"zero", 0, 128, 7}, SizeCase{"s128", 128, 128, 7},
                                           SizeCase{"s129", 129, 256, 8}, SizeCase{"s300", 300, 512, 9},
                                           SizeCase{"s1024", 1024, 1024, 10}, SizeCase{"s1025", 1025, 128, 7},
                                           SizeCase{"s2000", 2000, 128, 7}),
                         [](const ::testing::TestParamInfo<SizeCase> &i) { return zyn::test::case_name(i.param.name); });

TEST(CapiCtxCreate, SenderAndReceiverValues) {
  X25LineParms p{};
  std::strcpy(p.ISDNNO, "5678");
  std::strcpy(p.LOCAL_ISDNNO, "1234");
  std::strcpy(p.XADDRESS, "45678");
  std::strcpy(p.LOCAL_XADDRESS, "123");
  std::strcpy(p.ISDN_PROT, "1TR6");
  // A dial count of -1 is replaced by 5. The timeout and dial pause, left at zero here, become 50
  // and 5.
  p.DIALCOUNT = -1;
  CapiCtx *ctx = nullptr;
  ASSERT_EQ(CapiCtxCreate(&ctx, CAPI_ROLE_SENDER, &p), 0);
  EXPECT_STREQ(ctx->called_number, "5678");
  EXPECT_STREQ(ctx->calling_number, "1234");
  EXPECT_STREQ(ctx->called_x25, "45678");
  EXPECT_STREQ(ctx->calling_x25, "123");
  EXPECT_STREQ(ctx->isdn_prot, "1TR6");
  EXPECT_EQ(ctx->timeout, 50);
  EXPECT_EQ(ctx->dial_count, 5);
  EXPECT_EQ(ctx->dial_pause, 5);
  EXPECT_EQ(ctx->conn_state, 1);
  EXPECT_EQ(ctx->d_channel, 0);
  EXPECT_EQ(ctx->appl_id, 0);
  CapiCtxFree(ctx);

  p.timeout = 20;
  p.DIALCOUNT = 3;
  p.DIALRTIME = 2;
  // A nonzero TEI alone switches the context to the D channel; with the zero of the first block
  // d_channel stayed 0.
  p.ISDN_TEI = 12;
  ASSERT_EQ(CapiCtxCreate(&ctx, CAPI_ROLE_SENDER, &p), 0);
  EXPECT_EQ(ctx->timeout, 20);
  EXPECT_EQ(ctx->dial_count, 3);
  EXPECT_EQ(ctx->dial_pause, 2);
  EXPECT_EQ(ctx->d_channel, 1);
  EXPECT_EQ(ctx->tei, 12);
  CapiCtxFree(ctx);

  // The record keeps its earlier values, so only the TEI and the role change. RCVTIMEOUT is still
  // 0 and gives the long period of 6000000; the 7 set further down gives 7 * 1000 = 7000.
  p.ISDN_TEI = 0;
  ASSERT_EQ(CapiCtxCreate(&ctx, CAPI_ROLE_RECEIVER, &p), 0);
  EXPECT_EQ(ctx->receiver, 1);
  EXPECT_EQ(ctx->listen_period, 6000000);
  CapiCtxFree(ctx);
  p.RCVTIMEOUT = 7;
  ASSERT_EQ(CapiCtxCreate(&ctx, CAPI_ROLE_RECEIVER, &p), 0);
  EXPECT_EQ(ctx->listen_period, 7000);
  CapiCtxFree(ctx);

  // A null record and a null result pointer are both refused with a code, and freeing a null
  // context is allowed, so callers need no check of their own before CapiCtxFree.
  EXPECT_EQ(CapiCtxCreate(&ctx, CAPI_ROLE_SENDER, nullptr), CAPI_RC_FAIL);
  EXPECT_EQ(CapiCtxCreate(nullptr, CAPI_ROLE_SENDER, &p), CAPI_RC_FAIL);
  CapiCtxFree(nullptr);
}

// Registering must be repeatable while a call is up. The state and the error are set to values
// that a fresh registration would wipe, so finding them unchanged proves that the second call
// returned early.
TEST_F(CapiTest, InitTwiceChangesNothing) {
  start(CAPI_ROLE_SENDER);
  const uint16_t appl = ctx_->appl_id;
  const pthread_t thread = ctx_->tidMsgThread;
  const CapiSignals *sig = ctx_->sig.get();
  ctx_->plci_state = 10;
  ctx_->last_isdn_error = 0x3491;
  EXPECT_EQ(InitCapiDriver(ctx_), 0);
  EXPECT_EQ(capitest::fake().registers, 1);
  EXPECT_EQ(ctx_->appl_id, appl);
  EXPECT_TRUE(pthread_equal(ctx_->tidMsgThread, thread));
  EXPECT_EQ(ctx_->sig.get(), sig);
  EXPECT_EQ(ctx_->plci_state, 10);
  EXPECT_EQ(ctx_->last_isdn_error, 0x3491);
  // The count stays at 1, so one ExitCapiDriver is enough however often InitCapiDriver was called.
  EXPECT_EQ(ctx_->reg_count, 1);
}

TEST_F(CapiTest, InitBuildsTheBProtocolAndRegisters) {
  make(CAPI_ROLE_SENDER);
  // A stale error is planted so that the zero checked below shows that registering clears it.
  ctx_->last_isdn_error = 5;
  ASSERT_EQ(InitCapiDriver(ctx_), 0);
  // The first byte is the length of the struct, 25 for the B channel; the D-channel form would
  // start with 30.
  EXPECT_EQ(ctx_->b_protocol[0], 25);
  EXPECT_EQ(ctx_->cip_value, 2);
  EXPECT_EQ(ctx_->last_isdn_error, 0);
  EXPECT_EQ(ctx_->msg_buffer_size, 4096);
  EXPECT_EQ(ctx_->p_data_tmp.size(), static_cast<size_t>(CAPI_DATA_TMP));
  EXPECT_EQ(ctx_->sig->count(CAPI_SEM_SEND), CAPI_SEND_WINDOW);
  EXPECT_EQ(ctx_->sig->count(CAPI_SEM_CONNECT), 0);
}

// A refused registration must leave neither an application number nor a message thread behind, and
// the exit that follows must cope with a context that never got that far.
TEST_F(CapiTest, RegistrationRefusedGives2101105) {
  make(CAPI_ROLE_SENDER);
  capitest::fake().register_rc = 0x1009;
  EXPECT_EQ(InitCapiDriver(ctx_), CAPI_RC_REGISTER);
  EXPECT_EQ(ctx_->appl_id, 0);
  EXPECT_EQ(ctx_->thread_started, 0);
  EXPECT_TRUE(logged("CAPI20_ERROR|InitCapiDriver:  CAPI_REGISTER error : 0x1009\tCOMMON-ISDN-API not installed."));
  ExitCapiDriver(ctx_);  // as the attach does after a failure
  EXPECT_EQ(ctx_->appl_id, 0);
}

TEST_F(CapiTest, MissingLibraryOrEntryPointGives2101103) {
  make(CAPI_ROLE_SENDER);
  // With the fake kit removed, InitCapiDriver has to load the library from the path set next.
  CapiSetKitForTest(nullptr);
  CapiSetLibraryPath("/nonexistent/libcapi2032.so");
  EXPECT_EQ(InitCapiDriver(ctx_), CAPI_RC_LIBRARY);
  EXPECT_TRUE(logged("CAPI20_ERROR|InitCapiDriver: LoadLibrary rc = "));
  // A library without the five names.
  CapiSetLibraryPath("libz.so.1");
  // Both failures return the same code, so only the log line tells a library that did not load
  // from one that lacks the entry points. The test needs a zlib that can be loaded, or the first
  // message would appear again.
  EXPECT_EQ(InitCapiDriver(ctx_), CAPI_RC_LIBRARY);
  EXPECT_TRUE(logged("CAPI20_ERROR|InitCapiDriver: GetProcAddress rc = "));
  EXPECT_EQ(ctx_->appl_id, 0);
  EXPECT_EQ(ctx_->library, nullptr);
}

// Exit destroys the semaphores as well as ending the thread, so a reference to sig taken earlier
// must not be used afterwards. The context itself survives and can be registered again.
TEST_F(CapiTest, ExitEndsTheThreadAndReleases) {
  start(CAPI_ROLE_SENDER);
  ExitCapiDriver(ctx_);
  EXPECT_EQ(ctx_->appl_id, 0);
  EXPECT_EQ(ctx_->thread_started, 0);
  EXPECT_EQ(ctx_->sig, nullptr);
  EXPECT_EQ(ctx_->reg_count, 0);
  EXPECT_EQ(ctx_->last_isdn_error, 0);
  EXPECT_TRUE(capitest::fake().released);
  // A second exit and a new registration both work.
  ExitCapiDriver(ctx_);
  ASSERT_EQ(InitCapiDriver(ctx_), 0);
  EXPECT_EQ(ctx_->reg_count, 1);
}

TEST(CapiSignals, CountsWithAMaximum) {
  CapiSignals s;
  EXPECT_EQ(s.count(CAPI_SEM_SEND), 7);
  s.release(CAPI_SEM_SEND);  // beyond the maximum: ignored
  EXPECT_EQ(s.count(CAPI_SEM_SEND), 7);
  // Seven takes without waiting empty the send window; the eighth then has to time out.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s.wait(CAPI_SEM_SEND, 0), CAPI_WAIT_OK);
  EXPECT_EQ(s.wait(CAPI_SEM_SEND, 20), CAPI_WAIT_TIMEOUT);
  for (int i = 0; i < 1005; ++i) s.release(CAPI_SEM_DATA);
  EXPECT_EQ(s.count(CAPI_SEM_DATA), 1000);
  // Of two, the first with a count is taken.
  s.release(CAPI_SEM_NODATA);
  // Both semaphores have a count at this point, 1000 and 1, so the order in the array alone
  // decides which is taken. A caller that prefers one event must list it first.
  const int both[2] = {CAPI_SEM_DATA, CAPI_SEM_NODATA};
  int which = -1;
  EXPECT_EQ(s.wait_any(both, 2, 0, &which), CAPI_WAIT_OK);
  EXPECT_EQ(which, CAPI_SEM_DATA);
  const int nodata_first[2] = {CAPI_SEM_NODATA, CAPI_SEM_DATA};
  EXPECT_EQ(s.wait_any(nodata_first, 2, 0, &which), CAPI_WAIT_OK);
  EXPECT_EQ(which, CAPI_SEM_NODATA);
  EXPECT_FALSE(s.try_take(CAPI_SEM_ACKN));
}

TEST_F(CapiTest, WakeAllAndDrain) {
  start(CAPI_ROLE_SENDER);
  CapiSignals &s = *ctx_->sig;
  // One send slot is taken first, so the wake is visible as 6 going back to 7. The drain then
  // takes one count back from each woken semaphore, which leaves 6 again and not a full window.
  ASSERT_TRUE(s.try_take(CAPI_SEM_SEND));
  CapiWakeAll(ctx_);
  for (int id : {CAPI_SEM_CONNECT, CAPI_SEM_CONNECT_I, CAPI_SEM_NODATA}) EXPECT_EQ(s.count(id), 1) << id;
  EXPECT_EQ(s.count(CAPI_SEM_SEND), 7);
  EXPECT_EQ(s.count(CAPI_SEM_LISTEN), 0);
  EXPECT_EQ(s.count(CAPI_SEM_DATA), 0);
  CapiDrainSignals(ctx_);
  for (int id : {CAPI_SEM_CONNECT, CAPI_SEM_CONNECT_I, CAPI_SEM_NODATA}) EXPECT_EQ(s.count(id), 0) << id;
  EXPECT_EQ(s.count(CAPI_SEM_SEND), 6);
}

// Slots are found by data handle, not by position: handle 7 is refused while 0 to 6 are held, and
// fits once handle 3 is freed.
TEST_F(CapiTest, SendSlotsHoldSevenCopies) {
  make(CAPI_ROLE_SENDER);
  uint8_t block[4] = {1, 2, 3, 4};
  const uint8_t *copies[7] = {};
  for (uint16_t h = 0; h < 7; ++h) ASSERT_EQ(CapiSlotTake(ctx_, h, block, 4, &copies[h]), 0);
  const uint8_t *extra = nullptr;
  EXPECT_EQ(CapiSlotTake(ctx_, 7, block, 4, &extra), CAPI_RC_FAIL);
  block[0] = 9;  // the caller reuses its buffer: the copies stay
  EXPECT_EQ(copies[3][0], 1);
  CapiSlotFree(ctx_, 3);
  ASSERT_EQ(CapiSlotTake(ctx_, 7, block, 4, &extra), 0);
  EXPECT_EQ(extra[0], 9);
}

// The high parts of the two addresses say what is still open. An ncci with bits above the low 16,
// such as 0x00010101, has an X.25 connection to clear, and a plci with bits above the low 8, such
// as 0x0101, has a call. The value 0x0101 as ncci therefore means a call without X.25.
struct DiscCase {
  const char *name;
  int esid;
  int clear_received;
  int32_t ncci;
  int32_t plci;
  int pauses;  // of 500 ms each
  std::vector<unsigned> sent;
};

class CapiDisconnectTest : public CapiTest, public ::testing::WithParamInterface<DiscCase> {};

TEST_P(CapiDisconnectTest, WaitsAndClears) {
  const DiscCase &c = GetParam();
  start(CAPI_ROLE_SENDER);
  ctx_->EFlg_ESID_send = c.esid;
  ctx_->clear_received = c.clear_received;
  ctx_->ncci = c.ncci;
  ctx_->plci = c.plci;
  ctx_->connected = 1;
  CapiDisconnect(ctx_, 0);
  EXPECT_EQ(capitest::pauses(), std::vector<int>(static_cast<size_t>(c.pauses), 500));
  EXPECT_EQ(put_commands(), c.sent);
  EXPECT_EQ(ctx_->conn_state, 5);
  EXPECT_EQ(ctx_->connected, 0);
  // Only the connection's part of each address is removed: 0x00010101 becomes 0x0101 and a plci of
  // 0x0101 becomes 0x01. A later disconnect then finds nothing left to clear.
  EXPECT_EQ(ctx_->ncci, c.ncci & 0xFFFF);
  EXPECT_EQ(ctx_->plci, c.plci & 0xFF);
}

// Pauses add up per step. A pending send without a received clear waits 20 * 500 ms, and with one
// it waits a single pause. Each request sent adds one more, so clearing X.25 and the call takes 2,
// with X.25 always first.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapiDisconnectTest,
    ::testing::Values(DiscCase{"nothing_to_clear", 0, 0, 0x0101, 0x0001, 0, {}},
                      DiscCase{"esid_no_clear_waits_ten_seconds", 1, 0, 0, 0, 20, {}},
                      DiscCase{"esid_clear_received_one_pause", 1, 1, 0, 0, 1, {}},
                      DiscCase{"x25_and_call", 0, 0, 0x00010101, 0x0101, 2, {CAPI_DISCONNECT_B3_REQ, CAPI_DISCONNECT_REQ}},
                      DiscCase{"call_only", 0, 0, 0x0101, 0x0101, 1, {CAPI_DISCONNECT_REQ}},
                      DiscCase{"esid_clear_then_call", 1, 1, 0x0101, 0x0101, 2, {CAPI_DISCONNECT_REQ}}),
    [](const ::testing::TestParamInfo<DiscCase> &i) { return zyn::test::case_name(i.param.name); });

TEST_F(CapiTest, DisconnectClearNcpiAndFailedPuts) {
  start(CAPI_ROLE_SENDER);
  ctx_->ncci = 0x00020101;
  ctx_->plci = 0x0101;
  // With each put refused, the call must still be tried after the X.25 clear has failed, and the
  // state must still end at 5.
  capitest::fake().put_rc = 0x2002;
  CapiDisconnect(ctx_, 0);
  capitest::fake().put_rc = 0;
  const auto p = puts();
  ASSERT_EQ(p.size(), 2u);
  // After the first 8 bytes comes the ncci 0x00020101, low byte first, and then an NCPI of length
  // 4 holding zeros.
  EXPECT_EQ(capitest::Bytes(p[0].begin() + 8, p[0].end()), (capitest::Bytes{1, 1, 2, 0, 4, 0, 0, 0, 0}));
  EXPECT_TRUE(logged("CAPI20_ERROR| DISCONNECT_B3_R: 0x2002 - Illegal Controller/PLCI/NCCI"));
  EXPECT_TRUE(logged("CAPI20_ERROR| DISCONNECT_R: 0x2002 - Illegal Controller/PLCI/NCCI"));
  EXPECT_EQ(ctx_->conn_state, 5);
}

// Everything that would cause a wait or a message is set, yet without an application number the
// disconnect only changes the state.
TEST_F(CapiTest, DisconnectUnregisteredSendsNothing) {
  make(CAPI_ROLE_SENDER);
  ctx_->ncci = 0x00010101;
  ctx_->plci = 0x0101;
  ctx_->EFlg_ESID_send = 1;
  CapiDisconnect(ctx_, 0);
  EXPECT_TRUE(puts().empty());
  EXPECT_TRUE(capitest::pauses().empty());
  EXPECT_EQ(ctx_->conn_state, 5);
}

TEST_F(CapiTest, TraceLinesFollowTheLevel) {
  // The vector is static so that the lambda can reach it without a capture, and is cleared because
  // it outlives a repeated run.
  static std::vector<std::string> lines;
  lines.clear();
  CapiSetTraceWriter([](const char *l) { lines.emplace_back(l); });
  // CapiTrace is silent at level 3 and writes at level 4, while CapiTraceAlways ignores the level,
  // even 0 as used below.
  CapiSetTraceLevel(3);
  CapiTrace("below %d\n", 4);
  CapiTraceAlways("always %d\n", 1);
  CapiSetTraceLevel(4);
  CapiTrace("at %d\n", 4);
  CapiSetTraceLevel(0);
  EXPECT_EQ(lines, (std::vector<std::string>{"always 1\n", "at 4\n"}));
  // A line is cut at 1,024 characters.
  CapiTraceAlways("%s", std::string(2000, 'x').c_str());
  EXPECT_EQ(lines.back().size(), 1024u);
}

}  // namespace
