// The ISDN line driver's five operations against the CAPI kit and capisim:
// a listener thread and a sender of this process call each other through
// the exchange.  The driver's fixed waits (dial pause, one second, 60
// seconds) go through a replaced stop check that records them, so no test
// sits through them; its short pauses are shortened.
#include "comm/drivers/isdn/rplxcapi.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capi_fake.h"
#include "capi_net.h"
#include "comm/drivers/isdn/rplxcapictx.h"
#include "comm/drivers/isdn/rplxcapimsg.h"
#include "comm/line/rplx.h"
#include "core/base/prmget.h"
#include "core/base/stopreq.h"
#include "support/case_name.h"
#include "support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::eventually;

// ---- what the driver did ----------------------------------------------------

std::mutex g_mutex;
std::vector<std::string> g_logs, g_traces;
std::vector<int> g_waits;        // the fixed waits asked of the stop check (ms > 0)
std::atomic<int> g_stop{0};      // what the stop check answers
std::atomic<int> g_checks{0};    // stop checks without wait

// Entries read name|t1|t2 with null texts as empty ones, and the second argument is dropped. A
// prefix that ends in a bar, such as "CAPI20_CTOUT|0301234|", therefore matches the whole field.
// Locked because the listener thread and the test thread both log.
void record_log(const char *name, const char *, const char *t1, const char *t2) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_logs.push_back(std::string(name) + "|" + (t1 ? t1 : "") + "|" + (t2 ? t2 : ""));
}
void record_trace(const char *line) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_traces.emplace_back(line);
}
// A positive wait is recorded and answered at once, without sleeping; zero or less only counts.
// Tests steer the driver by g_stop: 0 lets it go on, 97 asks for a stop and 98 for an end.
int stop_check(int ms) {
  if (ms > 0) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_waits.push_back(ms);
  } else {
    ++g_checks;
  }
  return g_stop.load();
}
// A fifth of the asked time; integer division turns pauses under 5 ms into none.
void short_pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 5)); }

int count_logs(const std::string &prefix) {
  std::lock_guard<std::mutex> g(g_mutex);
  // rfind with position 0 tries the start of the entry only, so this is a prefix test and not a
  // search.
  return static_cast<int>(std::count_if(g_logs.begin(), g_logs.end(),
                                        [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
}
int count_traces(const std::string &prefix) {
  std::lock_guard<std::mutex> g(g_mutex);
  return static_cast<int>(std::count_if(g_traces.begin(), g_traces.end(),
                                        [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
}
// The block lengths the receive copied, in order.
std::vector<int> copied_blocks() {
  std::lock_guard<std::mutex> g(g_mutex);
  std::vector<int> out;
  for (const std::string &l : g_traces) {
    int n = 0;
    // Depends on the exact wording of the driver's trace line; if that text changes, the list
    // stays empty and the block checks fail.
    if (std::sscanf(l.c_str(), "Attempting to copy packet: %d bytes.", &n) == 1) out.push_back(n);
  }
  return out;
}
std::vector<int> waits() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_waits;
}
std::string logs_text() {
  std::lock_guard<std::mutex> g(g_mutex);
  std::string out;
  for (const std::string &l : g_logs) out += l + "\n";
  return out;
}

std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  // The i * 131 part alone would repeat after 256 bytes, and 1024-byte blocks would all look
  // alike. Adding i / 251 shifts it: with seed 0, byte 0 is 0 and byte 256 is 1, so lost or
  // swapped blocks show in the comparison.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7 + i / 251) & 0xFF);
  return s;
}

// The stop-request service's events live under the database directory the
// environment file names.
class DbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    zyn::test::write_file(tmp_.file("zynenv.dat"), "* ISDN driver tests\nDB = '" + tmp_.path() + "'\n");
    ::setenv("ZYNENV", tmp_.file("zynenv.dat").c_str(), 1);
  }

 private:
  zyn::test::TempDir tmp_;
};
// Registered during static initialisation, hence before the first test runs; googletest owns the
// object and deletes it.
const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new DbEnvironment);

// ---- the fixture ----------------------------------------------------------

X25LineParms listener_parms(int packet, int tei) {
  // Value-initialised, so the fields not set here, the local numbers and the dial values among
  // them, are zero.
  X25LineParms p{};
  std::snprintf(p.ISDNNO, sizeof p.ISDNNO, "1234");
  std::snprintf(p.XADDRESS, sizeof p.XADDRESS, "45678");
  p.L3PACKETSZ = packet;
  p.ISDN_TEI = tei;
  p.timeout = 20;
  return p;
}
X25LineParms sender_parms(int packet, int tei) {
  X25LineParms p{};
  std::snprintf(p.ISDNNO, sizeof p.ISDNNO, "0301234");
  std::snprintf(p.LOCAL_ISDNNO, sizeof p.LOCAL_ISDNNO, "5678");
  std::snprintf(p.XADDRESS, sizeof p.XADDRESS, "45678");
  std::snprintf(p.LOCAL_XADDRESS, sizeof p.LOCAL_XADDRESS, "123");
  p.L3PACKETSZ = packet;
  p.ISDN_TEI = tei;
  p.timeout = 20;
  // Three dials with 2 seconds between them, which the stop check sees as waits of 2000 ms. Tests
  // of the dial loop set their own values.
  p.DIALCOUNT = 3;
  p.DIALRTIME = 2;
  return p;
}

// Holds one exchange and the two ends of a call. A test calls connect, or listen followed by dial,
// and then uses send and receive; TearDown detaches whatever handles are left. The driver's hooks
// are process-wide, so SetUp installs them anew and TearDown takes them out again.
class IsdnDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net_ = std::make_unique<capitest::CapiNet>();
    ASSERT_TRUE(net_->up());
    {
      std::lock_guard<std::mutex> g(g_mutex);
      g_logs.clear();
      g_traces.clear();
      g_waits.clear();
    }
    g_stop = 0;
    g_checks = 0;
    // Knows the trace level only; another name gets 12, the same answer with which
    // MissingTraceLevelParameterGives99AndAHandle makes the attach fail.
    zyn::base::set_param_reader([](const char *name, int32_t *out) {
      if (std::strcmp(name, "LITRACELVL") != 0) return 12;
      *out = 4;
      return 0;
    });
    CapiSetKitForTest(nullptr);
    CapiSetLibraryPath(nullptr);
    CapiSetLogWriter(record_log);
    CapiSetTraceWriter(record_trace);
    CapiSetPauseForTest(short_pause);
    CapiSetStopCheckForTest(stop_check);
    // Non-blocking, so that reading an event nobody has set returns -1 instead of hanging the
    // test.
    event_ = ::eventfd(0, EFD_NONBLOCK);
  }
  void TearDown() override {
    g_stop = 97;  // a listener still waiting ends
    // The thread writes receiver_ and uses event_, so it must have ended before the detach below
    // reads the one and the close takes away the other.
    if (listener_.joinable()) listener_.join();
    // Tests that detach on their own set the handle to null, and a detach of null returns 0 too.
    EXPECT_EQ(CAPI20_detach(sender_, nullptr, 0), 0);
    EXPECT_EQ(CAPI20_detach(receiver_, nullptr, 0), 0);
    CapiSetLogWriter(nullptr);
    CapiSetTraceWriter(nullptr);
    CapiSetPauseForTest(nullptr);
    CapiSetStopCheckForTest(nullptr);
    zyn::base::set_param_reader({});
    if (event_ >= 0) ::close(event_);
    // Goes last, since the detaches above still talk to the exchange.
    net_.reset();
  }

  // Starts a listener thread on own; returns once it listens.
  void listen(const X25LineParms &own) {
    *rplxOwnParms() = own;
    // Counted before the thread starts, so the wait below needs a new ready entry and is not
    // satisfied by an older one.
    const int ready = count_logs("ISDN_READY|");
    listener_rc_ = -1;
    // Takes own by copy because the thread outlives this call, and with it the caller's temporary.
    // The own parameters are filled in before the thread starts, so it does not race with that
    // write.
    listener_ = std::thread([this, own] {
      listener_rc_ = CAPI20_rcv_attach(0, 0, own.timeout, own.ISDNNO, event_, &receiver_);
    });
    ASSERT_TRUE(eventually([&] { return count_logs("ISDN_READY|") > ready; }, 10000)) << logs_text();
  }
  int dial(const X25LineParms &partner) {
    *rplxPartnerParms() = partner;
    // Start at -1 so that the checks prove the driver wrote 0 into both, also when the attach
    // fails.
    int32_t cause = -1, diag = -1;
    const int rc = CAPI20_snd_attach(0, 0, &cause, &diag, &sender_);
    EXPECT_EQ(cause, 0);
    EXPECT_EQ(diag, 0);
    return rc;
  }
  // Joins first; only after that may a test read receiver_, which the thread fills in.
  int listener_result() {
    if (listener_.joinable()) listener_.join();
    return listener_rc_;
  }
  // A connected pair with packet size p.
  void connect(int p) {
    listen(listener_parms(p, 0));
    // A failed ASSERT leaves only the function it stands in. That is why this helper asks here,
    // and why tests ask again after calling it.
    if (HasFatalFailure()) return;
    ASSERT_EQ(dial(sender_parms(p, 0)), 0) << logs_text();
    ASSERT_EQ(listener_result(), 0) << logs_text();
  }
  int send(const std::string &data) {
    int32_t n = static_cast<int32_t>(data.size());
    int32_t cause = -1, diag = -1;
    return CAPI20_snd_data(sender_, data.data(), &n, &cause, &diag);
  }
  // Receives one buffer of at most capacity bytes.
  int receive(std::string *out, int32_t capacity) {
    std::string buf(static_cast<size_t>(capacity) + 1, '\0');
    int32_t n = capacity, cause = -1, diag = -1;
    const int rc = CAPI20_rcv_data(receiver_, buf.data(), &n, &cause, &diag);
    EXPECT_EQ(cause, 0);
    EXPECT_EQ(diag, 0);
    // After a failure the output is emptied, so that no partial data passes for a received buffer.
    out->assign(buf.data(), rc == 0 ? static_cast<size_t>(n) : 0);
    return rc;
  }

  std::unique_ptr<capitest::CapiNet> net_;
  std::thread listener_;
  std::atomic<int> listener_rc_{-1};
  void *sender_ = nullptr;
  void *receiver_ = nullptr;
  int event_ = -1;
};

// ---- data -------------------------------------------------------------------

struct BufferCase {
  const char *name;
  // The size asked for in the parameters; the blocks on the line may be smaller, as the 2000 case
  // shows.
  int packet;
  int size;
  std::vector<int> blocks;  // as the receiver takes them
};
class IsdnBuffers : public IsdnDriverTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(IsdnBuffers, GoInBlocksOfThePacketSizeWithTheMoreBitOnAllButTheLast) {
  const BufferCase &c = GetParam();
  connect(c.packet);
  if (HasFatalFailure()) return;
  uint64_t set = 0;
  // The listener sets the event when it takes the call; an eventfd read delivers its eight-byte
  // counter.
  EXPECT_EQ(::read(event_, &set, sizeof set), static_cast<ssize_t>(sizeof set)) << "stop-listening event set";
  const std::string data = pattern(static_cast<size_t>(c.size), c.size);
  std::string got;
  // Receives in parallel because the send window holds seven blocks: a larger buffer would leave
  // the sender waiting for a receiver that has not started.
  std::thread rx([&] { EXPECT_EQ(receive(&got, 100000), 0); });
  EXPECT_EQ(send(data), 0);
  rx.join();
  // Compared inside EXPECT_TRUE so that a mismatch prints the length and not up to 99999 bytes.
  EXPECT_TRUE(got == data) << got.size();
  std::vector<int> expected = c.blocks;
  if (expected.empty()) {  // full blocks and the rest
    // For 99999 bytes, packet size 128 gives 781 full blocks and a rest of 31; packet size 1024
    // gives 97 and a rest of 671.
    expected.assign(static_cast<size_t>(c.size / c.packet), c.packet);
    if (c.size % c.packet != 0) expected.push_back(c.size % c.packet);
  }
  // Checked before the answer is sent, because the copies of that transfer may be traced into the
  // same list.
  EXPECT_EQ(copied_blocks(), expected);

  // The other way, on the same call.
  const std::string back = pattern(777, 9);
  int32_t n = static_cast<int32_t>(back.size());
  // A null buffer is refused, and the transfer that follows shows that the refusal leaves the call
  // usable.
  EXPECT_EQ(CAPI20_rcv_data(receiver_, nullptr, &n, nullptr, nullptr), CAPI_RC_FAIL);
  // The length is passed by pointer, so it is set again instead of relying on what the refused
  // call left in it.
  n = static_cast<int32_t>(back.size());
  std::thread answer([&] { EXPECT_EQ(CAPI20_snd_data(receiver_, back.data(), &n, nullptr, nullptr), 0); });
  std::string buf(1000, '\0');
  int32_t cap = 1000;
  EXPECT_EQ(CAPI20_rcv_data(sender_, buf.data(), &cap, nullptr, nullptr), 0);
  answer.join();
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(cap)), back);
}

// An empty block list has the test compute it. In the last case a packet size of 2000 is run as
// 128, so 300 bytes go as 128, 128 and 44.
INSTANTIATE_TEST_SUITE_P(Sizes, IsdnBuffers,
                         ::testing::Values(BufferCase{"One", 128, 1, {1}},
                                           BufferCase{"PacketSize128", 128, 128, {128}},
                                           BufferCase{"PacketSizePlusOne128", 128, 129, {128, 1}},
                                           BufferCase{"PacketSize1024", 1024, 1024, {1024}},
                                           BufferCase{"PacketSizePlusOne1024", 1024, 1025, {1024, 1}},
                                           BufferCase{"Large128", 128, 99999, {}},
                                           BufferCase{"Large1024", 1024, 99999, {}},
                                           BufferCase{"PacketSize2000Is128", 2000, 300, {128, 128, 44}}),
                         zyn::test::NamedCase());

TEST_F(IsdnDriverTest, CallerReusesItsBufferAsSoonAsTheSendReturns) {
  connect(128);
  if (HasFatalFailure()) return;
  // Seven blocks fit the window: the send returns before the receiver has
  // taken any, and the buffer is overwritten at once.
  const std::string data = pattern(7 * 128, 5);
  std::string buffer = data;
  int32_t n = static_cast<int32_t>(buffer.size());
  ASSERT_EQ(CAPI20_snd_data(sender_, buffer.data(), &n, nullptr, nullptr), 0);
  // If the driver kept only a pointer to the caller's buffer, the receiver would now get 0xEE
  // bytes instead of the pattern.
  std::fill(buffer.begin(), buffer.end(), '\xEE');
  std::string got;
  EXPECT_EQ(receive(&got, 100000), 0);
  EXPECT_TRUE(got == data);
}

TEST_F(IsdnDriverTest, ReceiveBeyondTheCapacityClearsTheLine) {
  connect(128);
  if (HasFatalFailure()) return;
  std::thread tx([&] { (void)send(pattern(1000, 1)); });  // its result depends on when the clear comes
  std::string got;
  // Two blocks make 256 bytes and fit into 300; the third would make 384, which is the number the
  // log entry carries.
  EXPECT_EQ(receive(&got, 300), CAPI_RC_OVERFLOW);
  tx.join();
  EXPECT_EQ(count_logs("CAPI20_RNODA|384|"), 1) << logs_text();
  CapiCtx *s = static_cast<CapiCtx *>(sender_);
  // The clear reaches the sender's side with a delay, so the state is polled; a send before that
  // could still be accepted.
  EXPECT_TRUE(eventually([&] { return s->conn_state == 5; }, 10000)) << "the sender's call is cleared too";
  EXPECT_EQ(send("more"), CAPI_RC_DISCONNECTED);
}

struct QueueCase {
  const char *name;
  int refusals;
  int rc;
};
class IsdnQueueFull : public IsdnDriverTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(IsdnQueueFull, IsRetriedAHundredTimes) {
  connect(128);
  if (HasFatalFailure()) return;
  ASSERT_EQ(net_->inject("queuefull " + std::to_string(GetParam().refusals)), "OK");
  const std::string data = pattern(100, 2);
  EXPECT_EQ(send(data), GetParam().rc);
  // One trace line for each refused attempt. With 99 refusals the hundredth attempt gets through;
  // with 100 the driver has used up its attempts and gives up.
  EXPECT_EQ(count_traces("ISDN Info : 0x1103"), std::min(GetParam().refusals, 100));
  if (GetParam().rc != 0) {
    EXPECT_EQ(count_logs("CAPI20_ERROR| 0x1103"), 1) << logs_text();
    // Nothing was sent, so a receive here would wait for data that does not come.
    return;
  }
  std::string got;
  EXPECT_EQ(receive(&got, 1000), 0);
  EXPECT_EQ(got, data);
}

INSTANTIATE_TEST_SUITE_P(Refusals, IsdnQueueFull,
                         ::testing::Values(QueueCase{"NinetyNine", 99, 0}, QueueCase{"Hundred", 100, CAPI_RC_THREAD}),
                         zyn::test::NamedCase());

TEST_F(IsdnDriverTest, SendChecksTheConnectionFirst) {
  connect(128);
  if (HasFatalFailure()) return;
  EXPECT_EQ(send(""), CAPI_RC_NO_DATA);
  CapiCtx *s = static_cast<CapiCtx *>(sender_);
  const int32_t ncci = s->ncci;
  // Keeps the low word, which names the physical connection, and clears the high word that numbers
  // the logical one: 0x10101 would become 0x0101. The state still says connected, so this check is
  // reached by itself.
  s->ncci = ncci & 0xFFFF;
  EXPECT_EQ(send("x"), CAPI_RC_NO_NCCI);
  // Put back before the cut, because the following checks and the detach need the real connection.
  s->ncci = ncci;
  ASSERT_EQ(net_->inject("cut"), "OK");
  // The cut arrives as a message, so the test waits for the state to change before it expects the
  // send to be refused.
  EXPECT_TRUE(eventually([&] { return s->conn_state == 5; }, 10000));
  EXPECT_EQ(send("x"), CAPI_RC_DISCONNECTED);
  std::string got;
  EXPECT_EQ(receive(&got, 100), CAPI_RC_CAPI_3301) << "the cut's reason";
}

// ---- the dial loop ----------------------------------------------------------

struct DialCase {
  const char *name;
  const char *injection;
  // Zero selects the driver's default of five dials.
  int dial_count;
  // In seconds; zero selects a pause of 5 seconds.
  int dial_pause;
  // Set for the cases that get through in the end; the ones that stay busy need no partner.
  bool listener;
  int rc;
  int dials;
  int pause_ms;  // of each dial pause
};
class IsdnDialLoop : public IsdnDriverTest, public ::testing::WithParamInterface<DialCase> {};

TEST_P(IsdnDialLoop, RedialsABusyPartnerOrAMissingChannel) {
  const DialCase &c = GetParam();
  if (c.listener) listen(listener_parms(128, 0));
  if (HasFatalFailure()) return;
  ASSERT_EQ(net_->inject(c.injection), "OK");
  X25LineParms p = sender_parms(128, 0);
  p.DIALCOUNT = c.dial_count;
  p.DIALRTIME = c.dial_pause;
  p.timeout = 100;
  EXPECT_EQ(dial(p), c.rc) << logs_text();
  EXPECT_EQ(count_traces("... vor Connect()"), c.dials);
  // No pause follows the last dial: three dials leave two waits, and five leave four.
  EXPECT_EQ(waits(), std::vector<int>(static_cast<size_t>(c.dials - 1), c.pause_ms));
  if (c.rc != 0) {
    // Giving up is logged once, not once for each dial.
    EXPECT_EQ(count_logs("CAPI20_CON| 0x3491"), 1) << logs_text();
    return;
  }
  ASSERT_EQ(listener_result(), 0);
  // The whole send window again after every attempt: more than seven blocks go.
  const std::string data = pattern(20 * 128, 3);
  std::string got;
  std::thread rx([&] { EXPECT_EQ(receive(&got, 100000), 0); });
  EXPECT_EQ(send(data), 0);
  rx.join();
  EXPECT_TRUE(got == data);
}

// "busy 7" takes eight dials and seven pauses. Seven is also the number of blocks in the send
// window, so if a failed attempt used up a slot, none would be left for the data sent afterwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsdnDialLoop,
    ::testing::Values(DialCase{"BusyEveryTime", "busy 1000", 3, 7, false, CAPI_RC_ISDN_CAUSE, 3, 7000},
                      DialCase{"DialCountZeroDialsFive", "busy 1000", 0, 0, false, CAPI_RC_ISDN_CAUSE, 5, 5000},
                      DialCase{"BusyTwiceThenFree", "busy 2", 5, 1, true, 0, 3, 1000},
                      DialCase{"BusySevenTimesThenFree", "busy 7", 9, 1, true, 0, 8, 1000},
                      DialCase{"NoChannelThenFree", "nochannel 2", 5, 3, true, 0, 3, 3000}),
    zyn::test::NamedCase());

TEST_F(IsdnDriverTest, NobodyAnsweringTimesOut) {
  X25LineParms p = sender_parms(128, 0);
  // Shorter than the 20 of sender_parms, so the test does not sit through the longer wait.
  p.timeout = 2;
  EXPECT_EQ(dial(p), CAPI_RC_CONN_TIMEOUT);
  EXPECT_EQ(count_logs("CAPI20_CTOUT|0301234|"), 1) << logs_text();
  EXPECT_NE(sender_, nullptr) << "the handle is handed out for the detach";
}

TEST_F(IsdnDriverTest, OtherRefusalsEndTheAttachAtOnce) {
  listen(listener_parms(128, 0));
  if (HasFatalFailure()) return;
  ASSERT_EQ(net_->inject("fail 0x3302 5"), "OK");
  EXPECT_EQ(dial(sender_parms(128, 0)), CAPI_RC_CAPI_3302);
  // One dial although DIALCOUNT allows three: this refusal is neither a busy partner nor a missing
  // channel, so it is not repeated.
  EXPECT_EQ(count_traces("... vor Connect()"), 1);
  EXPECT_EQ(count_logs("CAPI20_CON| 0x3302"), 1) << logs_text();
}

// ---- stop requests ----------------------------------------------------------

TEST_F(IsdnDriverTest, StopEndsTheWaitForAnAnswer) {
  X25LineParms p = sender_parms(128, 0);
  p.timeout = 60;
  // Sets the request while dial is already waiting. With nobody listening and a timeout of 60,
  // only the stop can end the attach this early.
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_stop = 97;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dial(p), CAPI_RC_STOP);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "ends within its one-second step";
}

TEST_F(IsdnDriverTest, StopEndsTheDialPause) {
  ASSERT_EQ(net_->inject("busy 1000"), "OK");
  // Set before dialling, yet the first attempt still goes out: the request takes effect in the
  // pause after the busy answer, where 98 comes back as CAPI_RC_END.
  g_stop = 98;
  EXPECT_EQ(dial(sender_parms(128, 0)), CAPI_RC_END);
  EXPECT_EQ(count_traces("... vor Connect()"), 1);
  EXPECT_EQ(waits(), std::vector<int>{2000});
}

TEST_F(IsdnDriverTest, StopEndsTheWaitForTheSendWindow) {
  connect(128);
  if (HasFatalFailure()) return;
  // The delay gives the sender time to fill the window. Of the ten blocks seven fit, so the send
  // is blocked when the stop arrives.
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    g_stop = 97;
  });
  // Nobody receives: the eighth block waits for a window slot.
  EXPECT_EQ(send(pattern(10 * 128, 4)), CAPI_RC_STOP);
  stopper.join();
  // The context itself stays valid after the release, and TearDown still detaches it with result
  // 0.
  EXPECT_EQ(static_cast<CapiCtx *>(sender_)->appl_id, 0) << "CAPI released";
}

TEST_F(IsdnDriverTest, StopEndsTheListenersWaitForACall) {
  listen(listener_parms(128, 0));
  if (HasFatalFailure()) return;
  g_stop = 98;  // an end request ends a listener too, as a stop
  // For a listener 97 and 98 both give CAPI_RC_STOP, unlike the dial pause, which reports 98 as
  // CAPI_RC_END.
  EXPECT_EQ(listener_result(), CAPI_RC_STOP);
  uint64_t set = 0;
  EXPECT_EQ(::read(event_, &set, sizeof set), -1) << "no call taken: the stop-listening event stays clear";
  CapiCtx *r = static_cast<CapiCtx *>(receiver_);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->appl_id, 0) << "CAPI released";
}

TEST_F(IsdnDriverTest, EndRequestDoesNotStopASend) {
  connect(128);
  if (HasFatalFailure()) return;
  // 98 lets a transfer under way finish on both sides; only 97 breaks off a send, as the window
  // test above shows.
  g_stop = 98;
  std::string got;
  std::thread rx([&] { EXPECT_EQ(receive(&got, 1000), 0); });
  EXPECT_EQ(send("end"), 0);
  rx.join();
  EXPECT_EQ(got, "end");
}

// ---- detach -------------------------------------------------------------------

TEST_F(IsdnDriverTest, DetachReportsChargesOnceAndASecondDetachDoesNothing) {
  ASSERT_EQ(net_->inject("charges 12"), "OK");
  connect(128);
  if (HasFatalFailure()) return;
  int32_t charges = -1;
  EXPECT_EQ(CAPI20_detach(sender_, &charges, 0), 0);
  EXPECT_EQ(charges, 12);
  // Reset to a value the driver does not report, so that an untouched output can be told from a
  // second report.
  charges = -1;
  EXPECT_EQ(CAPI20_detach(sender_, &charges, 0), 0);
  EXPECT_EQ(charges, -1) << "nothing done";
  // Keeps TearDown from detaching this handle a third time.
  sender_ = nullptr;
  std::string got;
  EXPECT_NE(receive(&got, 100), 0) << "the partner's call is cleared";
  EXPECT_EQ(CAPI20_detach(receiver_, nullptr, 1), 0);
  receiver_ = nullptr;
  EXPECT_EQ(CAPI20_detach(nullptr, nullptr, 0), 0);
}

TEST_F(IsdnDriverTest, MissingTraceLevelParameterGives99AndAHandle) {
  // Replaces the fixture's reader with one that knows no parameter, not even the trace level.
  zyn::base::set_param_reader([](const char *, int32_t *) { return 12; });
  EXPECT_EQ(dial(sender_parms(128, 0)), CAPI_RC_FAIL);
  ASSERT_NE(sender_, nullptr);
  EXPECT_EQ(static_cast<CapiCtx *>(sender_)->appl_id, 0);
}

// ---- the D channel ----------------------------------------------------------
// The activation events are process-wide once initialised: every party of
// these tests runs in a child of its own.

int g_ready_fd = -1;  // a child's listener writes one byte here once it listens
// Records first and tells afterwards, so whoever reads the byte knows the entry exists. In a
// process that has not set g_ready_fd it only records.
void log_and_tell(const char *name, const char *own, const char *t1, const char *t2) {
  record_log(name, own, t1, t2);
  if (g_ready_fd >= 0 && std::strcmp(name, "ISDN_READY") == 0) (void)!::write(g_ready_fd, "r", 1);
}
// The child's fixed waits pass in at most 100 ms of real time.
int stop_check_sleeping(int ms) {
  // Waits that return at once would let a loop run out before the other process has acted. With
  // the cap, a 500 ms step takes 100 ms, so sixty seconds of such steps pass in about twelve.
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 100)));
  return stop_check(ms);
}

struct DChannelInUseCase {
  const char *name;
  // The event already set when the sender arrives; either one is enough to refuse it.
  int priority;
};
class IsdnDChannelInUse : public IsdnDriverTest, public ::testing::WithParamInterface<DChannelInUseCase> {};

TEST_P(IsdnDChannelInUse, RefusesASecondSender) {
  // What the child stores in the fixture stays in the child, so the parent's TearDown finds null
  // handles.
  zyn::test::in_child([&] {
    // The D channel tests use different TEIs, 9, 11, 10 and the pair 5 and 6, and reset the events
    // after initialising them, so that none starts from another's leftovers.
    ASSERT_EQ(InitDChannelRequest(STOPREQ_COMPROC, 9), 0);
    ASSERT_EQ(ResetStopRequest(STOPREQ_COMPROC), 0);
    ASSERT_EQ(SetStopRequest(STOPREQ_COMPROC, GetParam().priority), 0);
    EXPECT_EQ(dial(sender_parms(128, 9)), CAPI_RC_ISDN_CAUSE);
    EXPECT_EQ(count_logs("CAPI20_CON| 0x34a2"), 1) << logs_text();
    // The refusal comes before any call is placed.
    EXPECT_EQ(count_traces("... vor Connect()"), 0);
    EXPECT_EQ(ResetStopRequest(STOPREQ_COMPROC), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Events, IsdnDChannelInUse,
                         ::testing::Values(DChannelInUseCase{"ListenerTookACall", STOPREQ_PRIO_ACT},
                                           DChannelInUseCase{"AnotherSenderDials", STOPREQ_PRIO_DEACT}),
                         zyn::test::NamedCase());

struct SenderEndCase {
  const char *name;
  bool listener_waits;  // RCVACT_COM set: a listener resets the events itself
  int left;             // CheckStopRequest of the events after the detach
};
class IsdnDChannelSenderEnd : public IsdnDriverTest, public ::testing::WithParamInterface<SenderEndCase> {};

TEST_P(IsdnDChannelSenderEnd, ResetsTheEventsWhenNoListenerWaits) {
  const SenderEndCase &c = GetParam();
  zyn::test::in_child([&] {
    ASSERT_EQ(InitDChannelRequest(STOPREQ_COMPROC, 11), 0);
    ASSERT_EQ(ResetStopRequest(STOPREQ_COMPROC), 0);
    if (c.listener_waits) {
      ASSERT_EQ(SetStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_RCVACT), 0);
    }
    // Nobody takes the X.25 call: the attach fails after announcing itself.
    EXPECT_EQ(dial(sender_parms(128, 11)), CAPI_RC_ISDN_CAUSE);
    // The failed attach leaves this event set; the detach below decides whether it is cleared.
    EXPECT_EQ(CheckCertainStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_ACT, 0), STOPREQ_RC_ACT) << "its end is told";
    EXPECT_EQ(CAPI20_detach(sender_, nullptr, 0), 0);
    sender_ = nullptr;
    // With no listener waiting the detach resets the events and nothing is left. With RCVACT set
    // it leaves them to the listener, and the check reports the deactivation.
    EXPECT_EQ(CheckStopRequest(STOPREQ_COMPROC, 0), c.left);
    EXPECT_EQ(ResetStopRequest(STOPREQ_COMPROC), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Listener, IsdnDChannelSenderEnd,
                         ::testing::Values(SenderEndCase{"NoneWaits", false, 0},
                                           SenderEndCase{"OneWaits", true, STOPREQ_RC_DEACT}),
                         zyn::test::NamedCase());

TEST_F(IsdnDriverTest, DChannelListenerDoesNotStartWhileAnEventIsSet) {
  zyn::test::in_child([&] {
    ASSERT_EQ(InitDChannelRequest(STOPREQ_COMPROC, 10), 0);
    ASSERT_EQ(ResetStopRequest(STOPREQ_COMPROC), 0);
    ASSERT_EQ(SetStopRequest(STOPREQ_COMPROC, STOPREQ_PRIO_RCVACT), 0);  // a listener of this TEI runs
    *rplxOwnParms() = listener_parms(128, 10);
    void *h = nullptr;
    // Called directly, because the fixture's listen would wait for a ready entry that does not
    // come here.
    EXPECT_EQ(CAPI20_rcv_attach(0, 0, 20, "1234", 0, &h), CAPI_RC_STOP);
    EXPECT_EQ(count_logs("CAPI20_CON| 0x34a2"), 1) << logs_text();
    // 120 steps of 500 ms make the 60 seconds; the stop check only records them, so the test does
    // not sit through them.
    EXPECT_EQ(waits(), std::vector<int>(120, 500)) << "60 seconds while the event stays set";
    EXPECT_EQ(count_logs("ISDN_READY|"), 0);
    EXPECT_EQ(CAPI20_detach(h, nullptr, 0), 0);
    EXPECT_EQ(ResetStopRequest(STOPREQ_COMPROC), 0);
  });
}

TEST_F(IsdnDriverTest, DChannelListenerGivesWayToASenderOfItsTei) {
  int ready[2];
  // Made before the listeners are spawned, so that both inherit the writing end.
  ASSERT_EQ(::pipe(ready), 0);
  const std::string data = pattern(5000, 6);
  // A listener in the D channel of TEI tei: its result code, 50 + the
  // receive's failure, or 60 when an activation event stays set.
  auto listener = [&](int tei) {
    return zyn::test::spawn([&, tei] {
      // Set in the child only; the parent's copy stays -1.
      g_ready_fd = ready[1];
      CapiSetLogWriter(log_and_tell);
      CapiSetStopCheckForTest(stop_check_sleeping);
      *rplxOwnParms() = listener_parms(128, tei);
      // 70 keeps a failed setup apart from the results of the driver calls.
      if (InitDChannelRequest(STOPREQ_COMPROC, tei) != 0 || ResetStopRequest(STOPREQ_COMPROC) != 0) return 70;
      void *h = nullptr;
      const int rc = CAPI20_rcv_attach(0, 0, 20, "1234", 0, &h);
      if (rc == 0) {
        std::string buf(10000, '\0');
        int32_t n = 10000;
        if (CAPI20_rcv_data(h, buf.data(), &n, nullptr, nullptr) != 0) return 51;
        if (buf.substr(0, static_cast<size_t>(n)) != data) return 52;
      }
      (void)CAPI20_detach(h, nullptr, 0);
      // Checked after the detach, which is expected to leave no activation event set.
      if (CheckStopRequest(STOPREQ_COMPROC, 0) != 0) return 60;
      // The stop result is turned into a plain 97, the exit code the parent expects of the
      // listener that gave way.
      return rc == CAPI_RC_STOP ? 97 : rc;
    });
  };
  const pid_t own = listener(5), partner = listener(6);
  ASSERT_GT(own, 0);
  ASSERT_GT(partner, 0);
  // One byte comes from each listener, in either order. The sender must not start earlier: a
  // listener that finds an activation event set does not begin to listen, and the case under test
  // would not arise.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(zyn::test::read_byte(ready[0], 10000), 'r') << "both listen";
  // A sender of TEI 5: the own listener clears its link and waits for the
  // sender's end; the call goes to the listener of TEI 6.
  const pid_t sender = zyn::test::spawn([&] {
    CapiSetStopCheckForTest(stop_check_sleeping);
    *rplxPartnerParms() = sender_parms(128, 5);
    void *h = nullptr;
    int rc = CAPI20_snd_attach(0, 0, nullptr, nullptr, &h);
    if (rc == 0) {
      int32_t n = static_cast<int32_t>(data.size());
      // A failed send makes rc non-zero, so the child exits with 40 as after a failed attach.
      rc = CAPI20_snd_data(h, data.data(), &n, nullptr, nullptr) == 0 ? 0 : 41;
    }
    (void)CAPI20_detach(h, nullptr, 1);
    return rc == 0 ? 0 : 40;
  });
  ASSERT_GT(sender, 0);
  EXPECT_EQ(zyn::test::wait_child(sender, 20000), 0);
  EXPECT_EQ(zyn::test::wait_child(partner, 20000), 0) << "took the call and the data";
  // The listener of TEI 5 ends through the stop path although nobody set g_stop: the sender's
  // activation event made it give way.
  EXPECT_EQ(zyn::test::wait_child(own, 20000), 97) << "ended with 97, events reset";
  ::close(ready[0]);
  ::close(ready[1]);
}

// ---- the receiver against a scripted kit ------------------------------------

class IsdnReceiverScripted : public capitest::CapiTest {
 protected:
  void SetUp() override {
    // The base class goes first, so that the reader and the stop check set below are the ones in
    // force during the test.
    capitest::CapiTest::SetUp();
    zyn::base::set_param_reader([](const char *, int32_t *out) {
      *out = 0;
      return 0;
    });
    CapiSetStopCheckForTest(stop_check);
    g_stop = 0;
    std::lock_guard<std::mutex> g(g_mutex);
    g_waits.clear();
  }
  void TearDown() override {
    CapiSetStopCheckForTest(nullptr);
    zyn::base::set_param_reader({});
    capitest::CapiTest::TearDown();
  }
};

TEST_F(IsdnReceiverScripted, CallClearedBeforeActiveReturnsTheMappedReason) {
  using capitest::cat;
  using capitest::msg;
  using capitest::w;
  *rplxOwnParms() = listener_parms(128, 0);
  void *handle = nullptr;
  std::atomic<int> rc{-1};
  std::thread t([&] { rc = CAPI20_rcv_attach(0, 0, 20, "1234", 0, &handle); });
  // The script may answer only after the driver has sent its request, so each side's turn is kept
  // in order here.
  ASSERT_TRUE(settle(1));  // LISTEN_REQ
  inject(msg(CAPI_LISTEN_CONF, 1, 0, w(0)));
  // The first byte is the length of what follows: 5 for one type byte and four digits, 6 for the
  // calling number with its two leading bytes.
  const capitest::Bytes called = {5, 0x80, '1', '2', '3', '4'};
  const capitest::Bytes calling = {6, 0x00, 0x80, '5', '6', '7', '8'};
  // The zero bytes at the end are empty structures. 0x101 names the physical connection; the B3
  // messages below use 0x10101, the same value with connection number 1 in the high word.
  inject(msg(CAPI_CONNECT_IND, 0x101, 1, cat({w(2), called, calling, capitest::Bytes(8, 0)})));
  inject(msg(CAPI_CONNECT_ACTIVE_IND, 0x101, 2, capitest::Bytes(3, 0)));
  inject(msg(CAPI_CONNECT_B3_IND, 0x10101, 3, {0}));
  // Comes in place of the message that would make the B3 connection active, so the attach must
  // fail with the mapped 0x3303 instead of handing out a usable call.
  inject(msg(CAPI_DISCONNECT_B3_IND, 0x10101, 4, cat({w(0x3303), {0}})));
  t.join();
  EXPECT_EQ(rc, CAPI_RC_CAPI_3303);
  // The minute is only recorded by the stop check, so the join above returns without waiting for
  // it.
  EXPECT_EQ(waits(), std::vector<int>{60000}) << "the pause after a failed call";
  EXPECT_EQ(CAPI20_detach(handle, nullptr, 0), 0);
}

}  // namespace
