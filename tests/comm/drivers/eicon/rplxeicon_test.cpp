// The Eicon X.25 driver with the kit's card library on the real x25sim; the
// partner is a board station of the same network played by the test.
// Every check runs in a child process: the driver and the library are
// process-wide.
#include "comm/drivers/eicon/rplxeicon.h"

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/x25board/ex25.h"
#include "tests/comm/drivers/x25board/x25drv_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::test::BoardEnd;
using zyn::test::in_child;
using namespace zyn::x25drvtest;

// Drives the X.25 driver through its attach, send, receive and detach calls while a partner thread
// plays the other station on a simulated network. Since driver and library keep process-wide
// state, a test sets up the network in the parent and runs the driver inside in_child(). The
// partner thread leaves what it saw in local variables, which are read after the join. The driver
// detaches before that join wherever the partner is waiting for the clear. Timeouts are tested
// with fake clocks, stops with real time, and the mapping of return codes by calling its function
// directly.
class CardDriver : public NetTest {};

// The records of LINK EICON3: port 3.
X25LineParms card_record(const char *xaddress, const char *own = "", const char *userdata = "") {
  // Starts from the fixture's common record and overwrites only what ties it to this link, so
  // addresses and user data pass through unchanged.
  X25LineParms r = record(xaddress, own, userdata);
  std::strcpy(r.LINK, "EICON3");
  r.board_number = 0;
  r.board_port = 3;
  return r;
}

// Calls until the partner listens.
int call(const X25LineParms &local, const X25LineParms &partner, int *cause, int *diag) {
  // The partner thread may not be listening yet when the first call goes out. Up to 200 attempts
  // with 20 ms between them give it about four seconds.
  int rc = 99;
  for (int i = 0; i < 200; ++i) {
    rc = X25_snd_attach(&local, &partner, cause, diag);
    // Cause 33 is the only outcome worth another try. Success or any other failure leaves the loop
    // before the detach, so the caller still has to detach.
    if (rc != EICON_RC_CLEARED || *cause != 33) break;
    (void)X25_detach(0);
    ::usleep(20000);
  }
  return rc;
}

TEST_F(CardDriver, CardSenderExchangesBuffersWithABoardStation) {
  in_child([] {
    driver_process();
    std::atomic<int> ok{0};
    std::string calling, got4096, after;
    int user_data_length = -1, clear_cause = -1;
    std::thread partner([&] {
      BoardEnd end(3);
      const auto c = end.listen("4711");
      if (c.empty()) return;
      // Byte 44 of the call data holds the number of address digits and the packed digits start at
      // byte 45; byte 53 holds the length of the user data.
      calling = zyn::test::unbcd(&c[45], c[44]);
      user_data_length = c[53];
      got4096 = end.receive().data;
      // The second buffer to arrive must be "next". Had the refused 4097-byte buffer been passed
      // on in any part, it would turn up here instead.
      after = end.receive().data;
      if (end.send(zyn::test::pattern(100, 2)) != 0) return;
      // This receive stays pending until the driver detaches, and returns the cause of that clear.
      clear_cause = end.receive().cause;
      ok = 1;
    });
    const X25LineParms local = card_record("12345");
    const X25LineParms partner_rec = card_record("4711", "12345", "C0010000");
    int cause = -1, diag = -1;
    ASSERT_EQ(call(local, partner_rec, &cause, &diag), 0) << all_messages();
    const std::string big = zyn::test::pattern(4096, 1);
    EXPECT_EQ(X25_snd_data(big.data(), 4096), 0) << all_messages();
    // One byte more than the largest buffer accepted above. The refusal gives 99 but leaves the
    // connection usable, as the next send shows.
    const std::string too_big(4097, 'x');
    EXPECT_EQ(X25_snd_data(too_big.data(), 4097), 99);
    EXPECT_TRUE(logged("X25_snd_data: Invalid buffer size 4097")) << all_messages();
    EXPECT_EQ(X25_snd_data("next", 4), 0);
    // X25_rcv_data is not told the buffer's size, so the caller has to provide room for a full
    // 4096-byte buffer.
    char buf[4096];
    int32_t len = 0;
    EXPECT_EQ(X25_rcv_data(buf, &len, &cause, &diag), 0) << all_messages();
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), zyn::test::pattern(100, 2));
    // The detach must come before the join, because the partner's last receive is waiting for it.
    EXPECT_EQ(X25_detach(0), 0);
    partner.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(calling, "12345");
    EXPECT_EQ(user_data_length, 2) << "C0 01: the zero byte ends the user data";
    EXPECT_EQ(got4096, big);
    EXPECT_EQ(after, "next") << "the refused buffer never reached the library";
    EXPECT_EQ(clear_cause, 22);
  });
}

TEST_F(CardDriver, CallingAddressWithALetterIsSentEmpty) {
  in_child([] {
    driver_process();
    // -1 means that no call arrived, which keeps that case apart from a call that came with 0
    // address digits.
    int digits = -1;
    std::thread partner([&] {
      BoardEnd end(3);
      const auto c = end.listen("4711");
      if (!c.empty()) digits = c[44];
      (void)end.receive(3000);
    });
    int cause = -1, diag = -1;
    // The calling address is taken from the partner's record ("12A4"), not from the local one: the
    // local "1" is valid and would have given one digit.
    ASSERT_EQ(call(card_record("1"), card_record("4711", "12A4"), &cause, &diag), 0) << all_messages();
    EXPECT_EQ(X25_detach(0), 0);
    partner.join();
    EXPECT_EQ(digits, 0);
  });
}

TEST_F(CardDriver, RefusedCallGivesClearedWithCauseAndDiagnostic) {
  // The network itself refuses the call, so no partner thread is needed, and the attach is called
  // directly without the retry loop.
  ASSERT_EQ(net_->control("refuse diag=5"), "OK");
  in_child([] {
    driver_process();
    int cause = -1, diag = -1;
    const X25LineParms local = card_record("1"), partner_rec = card_record("4711", "1");
    EXPECT_EQ(X25_snd_attach(&local, &partner_rec, &cause, &diag), EICON_RC_CLEARED);
    EXPECT_EQ(cause, 20);
    EXPECT_EQ(diag, 5);
    EXPECT_EQ(X25_detach(0), 0);
  });
}

TEST_F(CardDriver, ReceiverTakesTheCallAndReportsThePartnersClear) {
  in_child([] {
    driver_process();
    // The driver gets this descriptor to signal that it has stopped listening; the test checks it
    // once the call is taken.
    const int stop_listening = ::eventfd(0, EFD_CLOEXEC);
    std::thread partner([&] {
      BoardEnd end(3);
      int c = 33;
      // Starting c at 33 makes the loop run at least once. Afterwards 33 means that the driver is
      // not listening yet, and the call is repeated.
      for (int i = 0; i < 200 && c == 33; ++i) {
        c = end.call("678", "99887766", "", "", false);
        if (c == 33) ::usleep(20000);
      }
      if (c != 0) return;
      (void)end.send("hello");
      ::usleep(100000);
      (void)end.clear(0, 17);
    });
    X25LineParms local = card_record("678");
    // Passed in empty; the attach fills in the address of the station that called.
    X25LineParms partner_rec{};
    ASSERT_EQ(X25_rcv_attach(&local, &partner_rec, stop_listening), 0) << all_messages();
    EXPECT_TRUE(is_set(stop_listening));
    EXPECT_STREQ(partner_rec.XADDRESS, "99887766");
    char buf[4096];
    int32_t len = 0;
    int cause = -1, diag = -1;
    EXPECT_EQ(X25_rcv_data(buf, &len, &cause, &diag), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "hello");
    // Data sent before the clear is still delivered. Only the next receive reports the clear, with
    // cause 22 and the partner's own diagnostic 17.
    EXPECT_EQ(X25_rcv_data(buf, &len, &cause, &diag), EICON_RC_CLEARED) << all_messages();
    EXPECT_EQ(cause, 22);
    EXPECT_EQ(diag, 17);
    EXPECT_EQ(X25_detach(0), 0);
    partner.join();
    ::close(stop_listening);
  });
}

// One fault that the network injects, and the cause the driver must report for it. The diagnostic
// is 9 in every case, so the test holds it as a constant.
struct ResetCase {
  const char *name;
  const char *control;  // the network's injection
  int cause;
};

class CardDriverReset : public CardDriver, public ::testing::WithParamInterface<ResetCase> {};

// The circuit is reset or cleared while the card station receives a file.
TEST_P(CardDriverReset, MidFileReportsClearedWithCauseAndDiagnostic) {
  // Set before the child starts, so the fault is in place when the circuit comes up. With after=1
  // the buffer "first" still gets through and the fault strikes before "lost" can be received.
  ASSERT_EQ(net_->control(GetParam().control), "OK");
  const int want = GetParam().cause;
  in_child([want] {
    driver_process();
    std::thread partner([&] {
      BoardEnd end(3);
      int c = 33;
      for (int i = 0; i < 200 && c == 33; ++i) {
        c = end.call("678", "55", "", "", false);
        if (c == 33) ::usleep(20000);
      }
      if (c != 0) return;
      (void)end.send("first");
      (void)end.send("lost");
      (void)end.receive(3000);
    });
    X25LineParms local = card_record("678");
    // A receiver that wants neither the caller's address nor the listening signal passes a null
    // record and 0.
    ASSERT_EQ(X25_rcv_attach(&local, nullptr, 0), 0) << all_messages();
    char buf[4096];
    int32_t len = 0;
    int cause = -1, diag = -1;
    EXPECT_EQ(X25_rcv_data(buf, &len, &cause, &diag), 0);
    EXPECT_EQ(X25_rcv_data(buf, &len, &cause, &diag), EICON_RC_CLEARED) << all_messages();
    EXPECT_EQ(cause, want);
    EXPECT_EQ(diag, 9);
    EXPECT_EQ(X25_detach(0), 0);
    partner.join();
  });
}

// A reset gives cause 70 whether the partner or the network is behind it, while a clear gives 22.
INSTANTIATE_TEST_SUITE_P(Cases, CardDriverReset,
                         ::testing::Values(ResetCase{"PartnerReset", "reset after=1 diag=9", 70},
                                           ResetCase{"NetworkReset", "reset after=1 diag=9 net", 70},
                                           ResetCase{"NetworkClear", "clear after=1 diag=9 net", 22}),
                         zyn::test::NamedCase());

std::atomic<int64_t> g_fake_ms{0};
// Every look at the clock moves it on by 100 ms, so a loop that waits for a deadline reaches it
// even if it never sleeps.
int64_t fake_clock() { return g_fake_ms += 100; }
// Adds the requested time without waiting, so the detach's pauses cost the test nothing.
void fake_sleep(int ms) { g_fake_ms += ms; }

// reads is the number of trace lines the detach must write, one for each read it makes while
// waiting for the partner's clear.
struct EsidCase {
  const char *name;
  bool partner_clears;
  int reads;
};

class CardDriverEsid : public CardDriver, public ::testing::WithParamInterface<EsidCase> {};

TEST_P(CardDriverEsid, DetachAfterEsidReadsUntilThePartnerClears) {
  const EsidCase ec = GetParam();
  in_child([ec] {
    driver_process(4);  // the detach's traces count the reads
    // Keeps the partner's BoardEnd in scope until the detach has returned. Otherwise the silent
    // partner would leave the network while the driver is still reading.
    std::atomic<bool> done{false};
    std::thread partner([&] {
      BoardEnd end(3);
      if (end.listen("4711").empty()) return;
      if (ec.partner_clears) (void)end.clear();
      while (!done) ::usleep(10000);
    });
    int cause = -1, diag = -1;
    ASSERT_EQ(call(card_record("1"), card_record("4711", "1"), &cause, &diag), 0) << all_messages();
    if (ec.partner_clears) ::usleep(200000);  // the clear has arrived
    // The fake time is installed only now, because the call set-up above works with a real partner
    // and has to run in real time.
    x25trc_set_clock(fake_clock);
    x25trc_set_sleep(fake_sleep);
    EXPECT_EQ(X25_detach(1), 0);
    x25trc_set_clock(nullptr);
    x25trc_set_sleep(nullptr);
    done = true;
    partner.join();
    // If the clear is already there, one read finds it. A silent partner is read 10 times before
    // the detach gives up.
    EXPECT_EQ(count_logged(". EFlg_ESID_send = TRUE"), ec.reads) << all_messages();
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, CardDriverEsid,
                         ::testing::Values(EsidCase{"PartnerClears", true, 1}, EsidCase{"PartnerSilent", false, 10}),
                         zyn::test::NamedCase());

// listening_set tells whether the stop must also raise the stop-listening signal:
// STOPREQ_PRIO_STOP does, STOPREQ_PRIO_END does not, and both end the listen.
struct StopCase {
  const char *name;
  int priority;
  bool listening_set;
};

class CardDriverStop : public CardDriver, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CardDriverStop, ListenEndsWithinASecond) {
  const StopCase sc = GetParam();
  in_child([sc] {
    driver_process();
    const int stop_listening = ::eventfd(0, EFD_CLOEXEC);
    std::thread stopper([&] {
      ::usleep(200000);
      (void)SetStopRequest(STOPREQ_TRANSMITTER, sc.priority);
    });
    X25LineParms local = card_record("678");
    const auto t0 = std::chrono::steady_clock::now();
    // 97 is the result for a request that a stop has ended, for a call set-up and a receive as
    // well as for this listen.
    EXPECT_EQ(X25_rcv_attach(&local, nullptr, stop_listening), 97);
    const auto waited = std::chrono::steady_clock::now() - t0;
    stopper.join();
    // The stop is requested after 200 ms, and a second is allowed for noticing it: 200 + 1000 =
    // 1200 ms.
    EXPECT_LT(waited, std::chrono::milliseconds(1200));
    EXPECT_EQ(is_set(stop_listening), sc.listening_set);
    EXPECT_EQ(X25_detach(0), 0);
    ::close(stop_listening);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, CardDriverStop,
                         ::testing::Values(StopCase{"StopEvent", STOPREQ_PRIO_STOP, true},
                                           StopCase{"EndRequest", STOPREQ_PRIO_END, false}),
                         zyn::test::NamedCase());

struct ResultCase {
  const char *name;
  int rc;
  int info;
  int result;
};

// Needs neither network nor child process, since it calls a function that works from its two
// arguments.
class CardReceiveResult : public ::testing::TestWithParam<ResultCase> {};

// Every return code and info word a receive of the card library can end
// with: data, a clear or reset to report, or a failure.
TEST_P(CardReceiveResult, FollowsTheReturnCodeAndInfoWord) {
  EXPECT_EQ(eicon_receive_result(GetParam().rc, GetParam().info), GetParam().result);
}

// The bit 0x80 in the info word marks the station's own action. With EX25_RC_CLEARED, 0x03 is
// reported as a clear but 0x83 as failure 99, whereas after EX25_RC_NET_CLEARED both are reported.
// The return code counts first: EX25_RC_UNSUCCESSFUL stays 99 even with 0x03. A network reset
// whose info word is 0 also gives 99.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardReceiveResult,
    ::testing::Values(ResultCase{"Data", 0, 0, 0}, ResultCase{"DataWithDBit", 0, EX25_INFO_DBIT, 0},
                      ResultCase{"PartnersClear", EX25_RC_CLEARED, 0x03, EICON_RC_CLEARED},
                      ResultCase{"OwnClear", EX25_RC_CLEARED, 0x83, 99},
                      ResultCase{"PartnersReset", EX25_RC_SESSION_RESET, 0x02, EICON_RC_CLEARED},
                      ResultCase{"OwnReset", EX25_RC_SESSION_RESET, 0x82, 99},
                      ResultCase{"NetworkClear", EX25_RC_NET_CLEARED, 0x03, EICON_RC_CLEARED},
                      ResultCase{"NetworkClearAfterOwn", EX25_RC_NET_CLEARED, 0x83, EICON_RC_CLEARED},
                      ResultCase{"NetworkReset", EX25_RC_NET_RESET, 0x02, EICON_RC_CLEARED},
                      ResultCase{"NetworkResetWithoutInfo", EX25_RC_NET_RESET, 0, 99},
                      ResultCase{"Incomplete", EX25_RC_INCOMPLETE, EX25_INFO_DBIT, 99},
                      ResultCase{"UnknownSession", EX25_RC_BAD_SESSION, 0, 99},
                      ResultCase{"PacketLevel", EX25_RC_PACKET_LEVEL, 0, 99},
                      ResultCase{"Unsuccessful", EX25_RC_UNSUCCESSFUL, 0x03, 99}),
    zyn::test::NamedCase());

// The listen needs a completion function, but the probe looks only at whether the listen is
// accepted.
void listen_done(x25_done_record *) {}

// Whether the process still uses the card library (no x25exit since its
// x25init): a new listen starts only then.
bool library_in_use() {
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so the probe cannot bring
  // it in itself. The handle still counts as a reference, which the dlclose gives back.
  void *h = ::dlopen("libex25.so", RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  const auto listen = reinterpret_cast<decltype(&x25xlisten)>(::dlsym(h, "x25xlisten"));
  // Static because an accepted listen stays pending after this function has returned, and its
  // address buffer must outlive the call.
  static char called[17];
  int cid = -1;
  const bool in_use = listen != nullptr && listen(&cid, 0, 0, 0, nullptr, nullptr, called, "9", listen_done) == 0;
  ::dlclose(h);
  return in_use;
}

std::atomic<int64_t> g_step_ms{0};
// With a second per look, a 60-second timeout passes after about 60 looks and almost no real time.
int64_t step_clock() { return g_step_ms += 1000; }  // every look is one second later

// For the answered call only the state after the detach is checked; seconds and waited_ms matter
// for the silent network.
struct SetUpCase {
  const char *name;
  bool silent;     // the network never answers the call
  int32_t seconds;  // the partner's TIMEOUT
  int waited_ms;   // the fake time the call waited (silent network)
};

class CardDriverSetUp : public CardDriver, public ::testing::WithParamInterface<SetUpCase> {};

// A call set-up that times out waits the station's TIMEOUT (60 s for 0)
// and its detach leaves the library in use; after a call that was answered
// the detach ends the library's use.
TEST_P(CardDriverSetUp, TimeOutWaitsTheStationsTimeoutAndDetachLeavesOutTheExit) {
  const SetUpCase sc = GetParam();
  // Lives in the parent for the whole test, so its directory is there as long as the child uses
  // it.
  zyn::x25drvtest::SilentNetwork silent;
  ASSERT_TRUE(silent.ok());
  const std::string silent_dir = silent.dir();
  in_child([sc, silent_dir] {
    // Must be set before driver_process() so that the driver starts out on the silent network.
    // Being set in the child, it does not reach the other tests.
    if (sc.silent) ::setenv("ZYNX25_NET", silent_dir.c_str(), 1);
    driver_process();
    std::thread partner;
    if (!sc.silent)
      partner = std::thread([] {
        BoardEnd end(3);
        if (!end.listen("4711").empty()) (void)end.receive(5000);
      });
    const X25LineParms local = card_record("1");
    X25LineParms partner_rec = card_record("4711", "1");
    partner_rec.timeout = sc.seconds;
    int cause = -1, diag = -1;
    if (sc.silent) {
      x25trc_set_clock(step_clock);
      // The clock keeps its value between uses, so the wait is measured as a difference from here.
      const int64_t start = g_step_ms.load();
      EXPECT_EQ(X25_snd_attach(&local, &partner_rec, &cause, &diag), 99);
      const int64_t passed = g_step_ms.load() - start;
      x25trc_set_clock(nullptr);
      EXPECT_GE(passed, sc.waited_ms);
      // Allows two extra looks at the clock, a second each: for TIMEOUT 30 the wait has to lie
      // between 30000 and 32000 ms.
      EXPECT_LE(passed, sc.waited_ms + 2000);
      EXPECT_TRUE(logged("X25_snd_attach: TIMEOUT occured")) << all_messages();
    } else {
      ASSERT_EQ(call(local, partner_rec, &cause, &diag), 0) << all_messages();
    }
    EXPECT_EQ(X25_detach(0), 0);
    // Asked after the detach because the probe itself starts a listen. It must succeed after the
    // timeout and fail after the answered call.
    EXPECT_EQ(library_in_use(), sc.silent);
    if (partner.joinable()) partner.join();
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, CardDriverSetUp,
                         ::testing::Values(SetUpCase{"Answered", false, 0, 0},
                                           SetUpCase{"TimeoutZero", true, 0, 60000},
                                           SetUpCase{"TimeoutThirty", true, 30, 30000}),
                         zyn::test::NamedCase());

// A stop ends a call's set-up that the network never answers within a
// second.
TEST_F(CardDriver, StopEndsACallSetUpWithinASecond) {
  zyn::x25drvtest::SilentNetwork silent;
  ASSERT_TRUE(silent.ok());
  const std::string dir = silent.dir();
  in_child([dir] {
    ::setenv("ZYNX25_NET", dir.c_str(), 1);
    driver_process();
    std::thread stopper([] {
      ::usleep(200000);
      (void)SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP);
    });
    const X25LineParms local = card_record("1"), partner_rec = card_record("4711", "1");
    int cause = -1, diag = -1;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(X25_snd_attach(&local, &partner_rec, &cause, &diag), 97);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1200));
    stopper.join();
    EXPECT_EQ(X25_detach(0), 0);
  });
}

// A stop ends a pending receive within a second; data that comes after it,
// before the detach, is no harm: the library writes the pending receive's
// info word into the driver's own place.
TEST_F(CardDriver, StopEndsAReceiveWithinASecond) {
  in_child([] {
    driver_process();
    // Orders the two sides: the partner sends "late" only once the driver's receive has returned
    // with 97, so the buffer cannot satisfy that receive.
    zyn::test::Pipe stopped;
    std::thread partner([&] {
      BoardEnd end(3);
      int c = 33;
      for (int i = 0; i < 200 && c == 33; ++i) {
        c = end.call("678", "55", "", "", false);
        if (c == 33) ::usleep(20000);
      }
      if (c != 0) return;
      // Without the signal inside 5 seconds the partner gives up, and the join at the end cannot
      // hang on it.
      if (stopped.wait(5000) == 0) return;
      (void)end.send("late", true);
      (void)end.receive(5000);  // until the driver's detach
    });
    X25LineParms local = card_record("678");
    ASSERT_EQ(X25_rcv_attach(&local, nullptr, 0), 0) << all_messages();
    std::thread stopper([] {
      ::usleep(200000);
      (void)SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP);
    });
    char buf[4096];
    int32_t len = 0;
    int cause = -1, diag = -1;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(X25_rcv_data(buf, &len, &cause, &diag), 97);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1200));
    stopper.join();
    stopped.signal();
    ::usleep(200000);  // the late buffer completes the pending receive
    // Ends the partner's last receive, so it has to come before the join.
    EXPECT_EQ(X25_detach(0), 0);
    partner.join();
  });
}

}  // namespace
