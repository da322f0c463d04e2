// The ISDN driver's context and message thread against the CAPI kit: the
// library loaded from the build's library directory and the exchange
// capisim in a temporary network directory, with two or three stations of
// this process calling each other.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/drivers/isdn/rplxcapictx.h"
#include "comm/drivers/isdn/rplxcapithr.h"
#include "comm/drivers/xot/rplxxotutl.h"
#include "capi_net.h"
#include "support/child.h"
#include "support/case_name.h"
#include "support/eventually.h"

namespace {

using zyn::test::eventually;

// Sets up real calls between stations, each a context with its own message thread, and checks the
// states both ends reach. A test sends a request under the driver lock, then waits for a semaphore
// or polls a field until the message threads have caught up. Lines passed to inject make the
// exchange refuse, clear or cut calls. State changes and log lines are gathered in two global
// vectors under this mutex, and stations must be gone before their network.
std::mutex g_mutex;
// One reported state change. A negative plci or b3 stands for a layer that this change does not
// concern, and history leaves it out.
struct Change {
  const CapiCtx *ctx;
  int plci, b3;
};
std::vector<Change> g_changes;
std::vector<std::string> g_logs;

// Several contexts share this observer, so the entry carries the context and is added under the
// lock.
void observe(const CapiCtx *ctx, int plci, int b3) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_changes.push_back({ctx, plci, b3});
}
// The four parts are joined with bars and a null text becomes an empty one, which lets logged
// match on a beginning such as "X25_ERROR|R_".
void record_log(const char *name, const char *own, const char *t1, const char *t2) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_logs.push_back(std::string(name) + "|" + own + "|" + (t1 ? t1 : "") + "|" + (t2 ? t2 : ""));
}

// Owns a context. Exit comes before free because it ends the message thread, which must not
// outlive the context. The pointer is null if creation failed, and then there is nothing to undo.
struct Station {
  CapiCtx *ctx = nullptr;
  ~Station() {
    if (ctx != nullptr) {
      ExitCapiDriver(ctx);
      CapiCtxFree(ctx);
    }
  }
};

class CapiKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = std::make_unique<capitest::CapiNet>();
    ASSERT_TRUE(net_->up());
    dir_ = net_->dir();
    {
      // The vectors are global and would otherwise still hold the entries of the previous test.
      std::lock_guard<std::mutex> g(g_mutex);
      g_changes.clear();
      g_logs.clear();
    }
    // Null for the kit and the path leaves no fake in place, so InitCapiDriver loads the library
    // itself.
    CapiSetKitForTest(nullptr);
    CapiSetLibraryPath(nullptr);
    CapiSetStateObserver(observe);
    CapiSetLogWriter(record_log);
    CapiSetTraceWriter([](const char *) {});
    // The empty hook makes the pauses of CapiDisconnect return at once. Tests therefore cannot
    // count on time having passed after a disconnect and poll for the partner's state instead.
    CapiSetPauseForTest([](int) {});
    CapiSetTraceLevel(0);
  }
  void TearDown() override {
    // The stations go first: their exit still uses the library and the network, and their threads
    // may report to the hooks until they have ended.
    receiver_.reset();
    sender_.reset();
    third_.reset();
    CapiSetStateObserver(nullptr);
    CapiSetLogWriter(nullptr);
    CapiSetTraceWriter(nullptr);
    CapiSetPauseForTest(nullptr);
    net_.reset();
  }

  std::string inject(const std::string &line) { return net_->inject(line); }

  // A registered station of the role, listening with the CIP mask.
  std::unique_ptr<Station> station(int role, const char *own, const char *partner, uint32_t cip_mask) {
    auto s = std::make_unique<Station>();
    X25LineParms p{};
    std::snprintf(p.ISDNNO, sizeof p.ISDNNO, "%s", partner);
    std::snprintf(p.LOCAL_ISDNNO, sizeof p.LOCAL_ISDNNO, "%s", own);
    // Blocks of up to 1,024 bytes are sent later, so both ends need this packet size.
    p.L3PACKETSZ = 1024;
    EXPECT_EQ(CapiCtxCreate(&s->ctx, role, &p), 0);
    // A function that returns a value cannot use the ASSERT macros, so failures return the station
    // early. Its appl_id is then 0, which connect checks before dialling.
    if (s->ctx == nullptr) return s;
    s->ctx->controller = 1;
    std::snprintf(s->ctx->own_number, sizeof s->ctx->own_number, "%s", own);
    EXPECT_EQ(InitCapiDriver(s->ctx), 0);
    if (s->ctx->appl_id == 0) return s;
    CapiDriverLock();
    EXPECT_EQ(CapiListenReq(s->ctx, cip_mask), 0u);
    CapiDriverUnlock();
    // A zero from CapiListenReq only says that the message was accepted; listening is in force
    // once the confirmation has released this semaphore.
    EXPECT_EQ(s->ctx->sig->wait(CAPI_SEM_LISTEN, 5000), CAPI_WAIT_OK);
    EXPECT_EQ(s->ctx->last_isdn_error, 0);
    return s;
  }

  // The sender dials the receiver's number with an X.25 call NCPI.
  static void dial(CapiCtx *s, const char *number) {
    uint8_t call[40];
    // The result is the length of the address block, here 5: one byte of lengths and 8 digits
    // packed into 4 bytes. The zero facilities octet goes right behind it, so the call is 6 bytes
    // long.
    const int a = x25_encode_addresses(call, "45678", "123");
    call[a] = 0;
    ASSERT_EQ(CapiBuildX25CallNcpi(s, call, a + 1), 0);
    CapiDriverLock();
    const unsigned rc = CapiConnectReq(s, number, s->calling_number);
    CapiDriverUnlock();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(rc, 0u);
  }

  // Sender and receiver with an active X.25 connection.
  void connect() {
    // The receiver must be listening before the call is placed. Mask 4 lets it be offered calls;
    // the sender's mask 0 does not. The dialled 0301234 reaches the station whose own number is
    // 1234.
    receiver_ = station(CAPI_ROLE_RECEIVER, "1234", "", 4);
    sender_ = station(CAPI_ROLE_SENDER, "5678", "0301234", 0);
    ASSERT_NE(receiver_->ctx->appl_id, 0);
    ASSERT_NE(sender_->ctx->appl_id, 0);
    dial(sender_->ctx, "0301234");
    // The receiver is woken twice, first for the incoming call and then, like the sender, for the
    // active X.25 connection.
    ASSERT_EQ(receiver_->ctx->sig->wait(CAPI_SEM_CONNECT_I, 10000), CAPI_WAIT_OK);
    ASSERT_EQ(sender_->ctx->sig->wait(CAPI_SEM_CONNECT, 10000), CAPI_WAIT_OK);
    ASSERT_EQ(receiver_->ctx->sig->wait(CAPI_SEM_CONNECT, 10000), CAPI_WAIT_OK);
  }

  std::vector<int> history(const CapiCtx *ctx, bool plci) {
    std::lock_guard<std::mutex> g(g_mutex);
    std::vector<int> out;
    for (const Change &c : g_changes)
      if (c.ctx == ctx && (plci ? c.plci : c.b3) >= 0) out.push_back(plci ? c.plci : c.b3);
    return out;
  }
  bool logged(const std::string &prefix) {
    std::lock_guard<std::mutex> g(g_mutex);
    for (const auto &l : g_logs)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // Declared before the stations, so it is also destroyed after them should TearDown not have run.
  std::unique_ptr<capitest::CapiNet> net_;
  std::string dir_;
  std::unique_ptr<Station> receiver_, sender_, third_;
};

TEST_F(CapiKitTest, CallDataAndClear) {
  // Set before the call so that the exchange can report the charges, which are checked after the
  // disconnect.
  ASSERT_EQ(inject("charges 12"), "OK");
  connect();
  CapiCtx *s = sender_->ctx, *r = receiver_->ctx;
  EXPECT_EQ(history(s, true), (std::vector<int>{1, 10}));
  EXPECT_EQ(history(s, false), (std::vector<int>{0, 2, 10}));
  EXPECT_EQ(history(r, true), (std::vector<int>{4, 10}));
  EXPECT_EQ(history(r, false), (std::vector<int>{2, 10}));
  EXPECT_STREQ(r->calling_party, "5678");
  // The upper half of the ncci is nonzero only while an X.25 connection exists.
  EXPECT_NE(static_cast<uint32_t>(s->ncci.load()) >> 16, 0u);
  EXPECT_EQ(r->connected, 1);
  EXPECT_EQ(r->conn_state, 2);

  // Blocks of 1 to 1,024 bytes, the M bit on all but every fifth; the
  // receive side takes each one as the receive operation does.
  constexpr int kBlocks = 300;
  // Written by the reader and read here. A timeout stores 1000 + i, which cannot be mistaken for a
  // number of wrong blocks, at most 300.
  std::atomic<int> bad{0};
  std::thread reader([&] {
    for (int i = 0; i < kBlocks; ++i) {
      if (r->sig->wait(CAPI_SEM_DATA, 10000) != CAPI_WAIT_OK) {
        bad = 1000 + i;
        return;
      }
      // Both sides compute the same length from the index, between 1 and 1024: block 27 has 1 +
      // 999 = 1000 bytes and block 28 has 1 + 1036 % 1024 = 13.
      const int n = 1 + (i * 37) % 1024;
      if (r->rx_length != n || r->more_data != (i % 5 != 4 ? 1 : 0) || r->p_data_tmp[0] != static_cast<uint8_t>(i) ||
          r->p_data_tmp[n - 1] != static_cast<uint8_t>(i))
        ++bad;
      // The acknowledgement comes after the comparison, because from then on the next block may
      // replace the contents of p_data_tmp.
      r->sig->release(CAPI_SEM_ACKN);
    }
  });
  std::vector<uint8_t> block(1024);
  for (int i = 0; i < kBlocks; ++i) {
    const int n = 1 + (i * 37) % 1024;
    std::fill(block.begin(), block.begin() + n, static_cast<uint8_t>(i));
    // A place in the window is taken before the copy is made, so no more than seven blocks are
    // under way. The copy is stored under the current data_handle, which CapiDataB3Req then uses
    // and increments; taking the slot after the request would file it under the wrong handle.
    ASSERT_EQ(s->sig->wait(CAPI_SEM_SEND, 10000), CAPI_WAIT_OK);
    const uint8_t *copy = nullptr;
    ASSERT_EQ(CapiSlotTake(s, s->data_handle, block.data(), n, &copy), 0);
    CapiDriverLock();
    const unsigned rc = CapiDataB3Req(s, copy, n, i % 5 != 4 ? 2 : 0);
    CapiDriverUnlock();
    ASSERT_EQ(rc, 0u);
  }
  reader.join();
  EXPECT_EQ(bad, 0);
  // Every block confirmed: the window is whole again.
  EXPECT_TRUE(eventually([&] { return s->sig->count(CAPI_SEM_SEND) == CAPI_SEND_WINDOW; }, 10000));
  EXPECT_EQ(r->ack_result, 0);

  // The partner's clear carries a 5-byte NCPI whose cause and diagnostic are 0.
  ASSERT_EQ(inject("ncpi 0 0"), "OK");
  CapiDisconnect(s, 0);
  EXPECT_EQ(s->conn_state, 5);
  EXPECT_TRUE(eventually([&] { return r->conn_state == 5 && r->plci_state == CAPI_PLCI_IDLE; }, 10000));
  EXPECT_EQ(r->clear_received, 1);
  EXPECT_EQ(r->b3_state, CAPI_B3_NONE);
  // 0x3490 is normal call clearing, and with cause and diagnostic 0 no X25_ERROR line may be
  // written either.
  EXPECT_EQ(r->s_iDiscDiag, 0x3490);
  EXPECT_EQ(r->connected, 0);
  EXPECT_FALSE(logged("X25_ERROR|"));
  EXPECT_TRUE(eventually([&] { return s->charges == 12; }, 10000));
  EXPECT_TRUE(eventually([&] { return s->plci_state == CAPI_PLCI_IDLE; }, 10000));
}

TEST_F(CapiKitTest, X25ClearCauseAndDisconnectReason) {
  connect();
  // Both injections come after connect so that they apply to this clear: the X.25 cause and
  // diagnostic go to x25_cause and x25_diag, the reason of the call to s_iDiscDiag.
  ASSERT_EQ(inject("ncpi 5 33"), "OK");
  ASSERT_EQ(inject("reason 0x34A9"), "OK");
  CapiCtx *r = receiver_->ctx;
  CapiDisconnect(sender_->ctx, 0);
  EXPECT_TRUE(eventually([&] { return r->conn_state == 5; }, 10000));
  EXPECT_TRUE(logged("X25_ERROR|R_"));
  EXPECT_TRUE(logged("X25_ERROR|" + std::string(r->own_name[0] ? r->own_name : "R_")));
  EXPECT_EQ(r->x25_cause, 5);
  EXPECT_EQ(r->x25_diag, 33);
  EXPECT_EQ(r->s_iDiscDiag, 0x34A9);
  EXPECT_EQ(MapCapiInfo(static_cast<unsigned>(r->s_iDiscDiag.load())), CAPI_RC_ISDN_CAUSE);
}

struct RefusalCase {
  const char *name;
  const char *injection;
  int32_t reason;
  int rc;
};

class CapiKitRefusalTest : public CapiKitTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused call releases the same semaphore as a successful one. After waking, the caller has to
// look at the states and s_iDiscDiag to learn which it was.
TEST_P(CapiKitRefusalTest, RefusedCallWakesTheCaller) {
  const RefusalCase &c = GetParam();
  receiver_ = station(CAPI_ROLE_RECEIVER, "1234", "", 4);
  sender_ = station(CAPI_ROLE_SENDER, "5678", "0301234", 0);
  ASSERT_EQ(inject(c.injection), "OK");
  CapiCtx *s = sender_->ctx;
  dial(s, "0301234");
  ASSERT_EQ(s->sig->wait(CAPI_SEM_CONNECT, 10000), CAPI_WAIT_OK);
  EXPECT_EQ(s->s_iDiscDiag, c.reason);
  EXPECT_EQ(MapCapiInfo(static_cast<unsigned>(s->s_iDiscDiag.load())), c.rc);
  EXPECT_EQ(s->plci_state, CAPI_PLCI_IDLE);
  EXPECT_EQ(s->conn_state, 5);
}

// Network causes such as 0x34A2 share one return code, while the protocol errors 0x3301 and 0x3303
// each have their own.
INSTANTIATE_TEST_SUITE_P(Injections, CapiKitRefusalTest,
                         ::testing::Values(RefusalCase{"no_channel", "nochannel 1", 0x34A2, CAPI_RC_ISDN_CAUSE},
                                           RefusalCase{"layer_1", "fail 0x3301", 0x3301, CAPI_RC_CAPI_3301},
                                           RefusalCase{"layer_3", "fail 0x3303", 0x3303, CAPI_RC_CAPI_3303}),
                         [](const ::testing::TestParamInfo<RefusalCase> &i) { return zyn::test::case_name(i.param.name); });

// A full queue is a passing condition: the code goes back to the caller, nobody is woken, and the
// same request succeeds on the second try because only one failure was injected.
TEST_F(CapiKitTest, QueueFullIsReturnedWithoutWaking) {
  receiver_ = station(CAPI_ROLE_RECEIVER, "1234", "", 4);
  CapiCtx *r = receiver_->ctx;
  ASSERT_EQ(inject("queuefull 1"), "OK");
  CapiDriverLock();
  EXPECT_EQ(CapiListenReq(r, 4), 0x1103u);
  CapiDriverUnlock();
  EXPECT_EQ(r->sig->count(CAPI_SEM_NODATA), 0);
  CapiDriverLock();
  EXPECT_EQ(CapiListenReq(r, 4), 0u);
  CapiDriverUnlock();
  EXPECT_EQ(r->sig->wait(CAPI_SEM_LISTEN, 5000), CAPI_WAIT_OK);
}

TEST_F(CapiKitTest, BusyPartnerClearsTheAttempt) {
  receiver_ = station(CAPI_ROLE_RECEIVER, "1234", "", 4);
  sender_ = station(CAPI_ROLE_SENDER, "5678", "0301234", 0);
  ASSERT_EQ(inject("busy 1"), "OK");
  dial(sender_->ctx, "0301234");
  CapiCtx *s = sender_->ctx;
  ASSERT_EQ(s->sig->wait(CAPI_SEM_CONNECT, 10000), CAPI_WAIT_OK);
  EXPECT_EQ(s->s_iDiscDiag, 0x3491);
  EXPECT_EQ(s->plci_state, CAPI_PLCI_IDLE);
  // The call never got as far as X.25, so the upper half of the ncci must be empty.
  EXPECT_EQ(static_cast<uint32_t>(s->ncci.load()) >> 16, 0u);
  EXPECT_EQ(MapCapiInfo(0x3491), CAPI_RC_ISDN_CAUSE);
  EXPECT_EQ(receiver_->ctx->plci_state, CAPI_PLCI_IDLE);  // never offered
}

TEST_F(CapiKitTest, SecondCallWhileBusyIsRejected) {
  // The sender also listens, so a third station's call reaches it while its
  // own call is active.
  receiver_ = station(CAPI_ROLE_RECEIVER, "1234", "", 4);
  sender_ = station(CAPI_ROLE_SENDER, "5678", "0301234", 4);
  CapiCtx *s = sender_->ctx, *r = receiver_->ctx;
  dial(s, "0301234");
  ASSERT_EQ(s->sig->wait(CAPI_SEM_CONNECT, 10000), CAPI_WAIT_OK);
  ASSERT_EQ(s->b3_state, CAPI_B3_ACTIVE);
  // Kept to show that rejecting the third station's call does not overwrite the address of the
  // active one.
  const int32_t plci = s->plci;
  third_ = station(CAPI_ROLE_SENDER, "999", "5678", 0);
  CapiCtx *t = third_->ctx;
  dial(t, "5678");
  ASSERT_EQ(t->sig->wait(CAPI_SEM_CONNECT, 10000), CAPI_WAIT_OK);
  EXPECT_EQ(t->s_iDiscDiag, 0x3491);  // the rejection's cause: user busy
  // The rejected call is tracked apart from the active one, in busy_plci, until it has been
  // disconnected. The station's own plci, states and disconnect reason must not move meanwhile.
  EXPECT_TRUE(eventually([&] { return s->busy_plci == 0; }, 10000));
  EXPECT_EQ(s->plci_state, CAPI_PLCI_ACTIVE);
  EXPECT_EQ(s->b3_state, CAPI_B3_ACTIVE);
  EXPECT_EQ(s->plci, plci);
  EXPECT_EQ(s->s_iDiscDiag, 0);
  EXPECT_EQ(r->plci_state, CAPI_PLCI_ACTIVE);
}

TEST_F(CapiKitTest, ListenConfInANonIdleStateIsIgnored) {
  connect();
  CapiCtx *r = receiver_->ctx;
  r->last_isdn_error = 0;
  CapiDriverLock();
  EXPECT_EQ(CapiListenReq(r, 4), 0u);
  CapiDriverUnlock();
  // The request itself is accepted, but its confirmation arrives during an active call and must
  // release nothing, so this wait has to run out.
  EXPECT_EQ(r->sig->wait(CAPI_SEM_LISTEN, 1000), CAPI_WAIT_TIMEOUT);
  EXPECT_EQ(r->plci_state, CAPI_PLCI_ACTIVE);
  EXPECT_EQ(r->last_isdn_error, 0);
}

TEST_F(CapiKitTest, LineCutWakesAllWaiters) {
  connect();
  CapiCtx *r = receiver_->ctx;
  // Counts left over from connecting would satisfy the wait below even if the cut woke nobody.
  CapiDrainSignals(r);
  ASSERT_EQ(inject("cut"), "OK");
  EXPECT_EQ(r->sig->wait(CAPI_SEM_NODATA, 10000), CAPI_WAIT_OK);
  EXPECT_TRUE(eventually([&] { return r->plci_state == CAPI_PLCI_IDLE; }, 10000));
  EXPECT_GT(r->last_isdn_error, 0x1000);
}

TEST_F(CapiKitTest, ExitEndsTheThreadAndInitTwiceChangesNothing) {
  receiver_ = station(CAPI_ROLE_RECEIVER, "1234", "", 4);
  CapiCtx *r = receiver_->ctx;
  const uint16_t appl = r->appl_id;
  EXPECT_EQ(InitCapiDriver(r), 0);
  EXPECT_EQ(r->appl_id, appl);
  EXPECT_EQ(r->reg_count, 1);
  ExitCapiDriver(r);
  EXPECT_EQ(r->thread_started, 0);
  EXPECT_EQ(r->appl_id, 0);
  EXPECT_EQ(r->last_isdn_error, 0);
  EXPECT_EQ(r->library, nullptr);
}

TEST_F(CapiKitTest, NoExchangeGives2101105) {
  const std::string empty = dir_ + "/none";
  // An empty directory holds no exchange. The library still loads, so the failure comes from
  // registering and must also let go of the library again.
  std::filesystem::create_directory(empty);
  ::setenv("ZYNCAPI_NET", empty.c_str(), 1);
  X25LineParms p{};
  // The station's destructor exits and frees the context, here one whose registration failed.
  Station s;
  ASSERT_EQ(CapiCtxCreate(&s.ctx, CAPI_ROLE_SENDER, &p), 0);
  EXPECT_EQ(InitCapiDriver(s.ctx), CAPI_RC_REGISTER);
  EXPECT_TRUE(logged("CAPI20_ERROR|S_"));
  EXPECT_EQ(s.ctx->appl_id, 0);
  EXPECT_EQ(s.ctx->library, nullptr);
}

}  // namespace
