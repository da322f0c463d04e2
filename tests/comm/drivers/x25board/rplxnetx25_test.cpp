// The X.25 board driver against the kit's board layer on the real x25sim:
// its request blocks, a session with a board end played by the test, the
// network's refusals and clears, the waits' stop and time-out.  Every check
// runs in a child process: the driver, the parameters and the stop events
// are process-wide.
#include "comm/drivers/x25board/rplxnetx25.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/drivers/x25board/rplxx25trc.h"
#include "core/base/stopreq.h"
#include "tests/comm/drivers/x25board/x25drv_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/params.h"

namespace {

using zyn::test::BoardEnd;
using zyn::test::in_child;
using namespace zyn::x25drvtest;

// The network belongs to the fixture: a test that wants a refusal or a reset orders it through
// net_->control() first and starts the child afterwards, so the driver meets the prepared network
// from its first request.
class BoardDriver : public NetTest {};

// ---- request blocks -------------------------------------------------------

TEST(BoardDriverBlock, CallBlockCarriesBoardPortAddressesUserDataAndFacilities) {
  // The third argument ends up as hexadecimal user data and the fourth as facilities; board 1 and
  // port 2 are what record() gives by itself.
  const X25LineParms r = record("4711", "", "C0010000", "0142");
  unsigned char b[X25B_CALL_BLOCK];
  // The called address is passed apart from the record, followed by the calling address and the
  // PVC flag. 0 means the block was built, 99 that an address was refused.
  ASSERT_EQ(NETX25_call_block(b, X25B_CMD_CALL, &r, r.XADDRESS, "12345", 0, "t"), 0);
  // b is not initialised, and the whole block is compared with a zero-filled one. The builder
  // therefore has to clear each byte it does not fill; stale stack bytes would fail the test.
  std::vector<unsigned char> want(X25B_CALL_BLOCK, 0);
  want[0] = 12;
  want[4] = 2;  // NETX2512: port 2
  want[5] = 1;  // board 1
  want[7] = 103;
  // The length in front of an address counts digits, not bytes: "4711" gives 4 and then the two
  // bytes 0x47 0x11.
  want[44] = 4;
  want[45] = 0x47;
  want[46] = 0x11;
  want[53] = 2;  // C0 01: the zero byte ends the user data
  want[54] = 0xC0;
  want[55] = 0x01;
  // On a call the facilities text is converted from hexadecimal, so "0142" becomes two bytes. A
  // listen block carries the same text as four characters.
  want[70] = 2;
  want[71] = 0x01;
  want[72] = 0x42;
  want[135] = 5;
  want[136] = 0x12;
  want[137] = 0x34;
  want[138] = 0x50;  // an odd count ends with a 0 half-byte
  EXPECT_EQ(std::vector<unsigned char>(b, b + X25B_CALL_BLOCK), want);
}

TEST(BoardDriverBlock, ListenBlockTakesFacilitiesAsTextAndAPvcFlag) {
  const X25LineParms r = record("678", "", "ABC", "0142");
  unsigned char b[X25B_CALL_BLOCK];
  // For a listen the station's own address goes into the calling field and the called one stays
  // empty. The 1 is the PVC flag, which shows up as 'P' in byte 41.
  ASSERT_EQ(NETX25_call_block(b, X25B_CMD_LISTEN, &r, "", r.XADDRESS, 1, "t"), 0);
  EXPECT_EQ(b[0], 13);
  EXPECT_EQ(b[41], 'P');
  EXPECT_EQ(b[44], 0) << "a listen calls nobody";
  EXPECT_EQ(b[53], 0) << "odd hexadecimal text: no user data";
  EXPECT_EQ(b[70], 4);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(b + 71), 4), "0142");
  // "678" takes two bytes, 0x67 0x80. The count of 3 is what tells a reader that the last
  // half-byte is filling and not a digit 0.
  EXPECT_EQ(b[135], 3);
  EXPECT_EQ(b[136], 0x67);
  EXPECT_EQ(b[137], 0x80);
}

struct ChannelBlockCase {
  const char *name;
  // data_len is stored low byte first in bytes 7 and 8 of the block: 4096 is 0x1000 and appears in
  // head as 0x00, 0x10.
  int size, command, data_len;
  std::vector<unsigned char> head;  // the first nine bytes
};

class BoardDriverChannelBlock : public ::testing::TestWithParam<ChannelBlockCase> {};

// Send, receive and clear of channel 5 on NETX2512 (board 1, port 2).
TEST_P(BoardDriverChannelBlock, CarriesCommandChannelPortBoardAndDataLen) {
  const ChannelBlockCase c = GetParam();
  // The 0xEE filling makes leftovers visible: the expected block is zero after its nine header
  // bytes, so the data area must have been cleared up to the given size.
  std::vector<unsigned char> b(static_cast<size_t>(c.size), 0xEE);
  NETX25_channel_block(b.data(), c.size, c.command, 5, 2, 1, c.data_len);
  std::vector<unsigned char> want(static_cast<size_t>(c.size), 0);
  std::copy(c.head.begin(), c.head.end(), want.begin());
  EXPECT_EQ(b, want);
}

// In each head the channel 5 is in byte 3, the port 2 in byte 4 and the board 1 in byte 5. The
// clear has no data area and uses a block of header size.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardDriverChannelBlock,
    ::testing::Values(
        ChannelBlockCase{"Send4096", X25B_DATA_BLOCK, X25B_CMD_SEND, 4096, {2, 0, 0, 5, 2, 1, 0, 0x00, 0x10}},
        ChannelBlockCase{"SendEmpty", X25B_DATA_BLOCK, X25B_CMD_SEND, 0, {2, 0, 0, 5, 2, 1, 0, 0, 0}},
        ChannelBlockCase{"Receive", X25B_DATA_BLOCK, X25B_CMD_RECEIVE, 4096, {3, 0, 0, 5, 2, 1, 0, 0x00, 0x10}},
        ChannelBlockCase{"Clear", X25B_HEADER, X25B_CMD_CLEAR, 0, {4, 0, 0, 5, 2, 1, 0, 0, 0}}),
    zyn::test::NamedCase());

struct LengthCase {
  const char *name;
  unsigned char low, high;
  int length;
};

class BoardDriverReplyLength : public ::testing::TestWithParam<LengthCase> {};

// A reply's DataLen that does not fit the data area is refused.
TEST_P(BoardDriverReplyLength, FitsTheDataAreaOrIsRefused) {
  std::vector<unsigned char> b(X25B_DATA_BLOCK, 0);
  b[7] = GetParam().low;
  b[8] = GetParam().high;
  EXPECT_EQ(NETX25_received_length(b.data()), GetParam().length);
}

// The limit lies exactly at the data area: 0x00 0x10 is 4096 and accepted, 0x01 0x10 is 4097 and
// gives -1. 0xFF 0xFF is refused too, be it read as -1 or as 65535.
INSTANTIATE_TEST_SUITE_P(Cases, BoardDriverReplyLength,
                         ::testing::Values(LengthCase{"Empty", 0, 0, 0}, LengthCase{"Full", 0x00, 0x10, 4096},
                                           LengthCase{"OneMore", 0x01, 0x10, -1},
                                           LengthCase{"Negative", 0xFF, 0xFF, -1},
                                           LengthCase{"Largest", 0xFF, 0x7F, -1}),
                         zyn::test::NamedCase());

struct AddressCase {
  const char *name;
  const char *digits;
  int count;  // -1: refused
};

class BoardDriverAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BoardDriverAddress, DigitsOnlyAtMostSixteen) {
  // Eight bytes hold sixteen half-bytes, which is why a seventeenth digit has to be refused
  // instead of being written behind the array.
  unsigned char bcd[8];
  ASSERT_EQ(NETX25_digitsToBcd(GetParam().digits, bcd), GetParam().count);
  if (GetParam().count < 0) return;
  // Room for sixteen digits and the terminating zero.
  char back[17];
  // The count has to be handed over, since the packed form alone does not show an odd length:
  // "12345" is stored as 12 34 50 and must come back without the last 0.
  NETX25_bcdToDigits(back, bcd, GetParam().count);
  EXPECT_STREQ(back, GetParam().digits);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardDriverAddress,
                         ::testing::Values(AddressCase{"Empty", "", 0}, AddressCase{"Odd", "12345", 5},
                                           AddressCase{"Sixteen", "1234567890123456", 16},
                                           AddressCase{"Seventeen", "12345678901234567", -1},
                                           AddressCase{"Letter", "12a4", -1}, AddressCase{"Blank", "12 4", -1}),
                         zyn::test::NamedCase());

TEST(BoardDriverBlock, AnAddressThatIsNoDigitsIsRefusedAndLogged) {
  in_child([] {
    g_messages.clear();
    // This test does without driver_process(), so it installs the message sink itself before it
    // looks for log lines.
    x25trc_set_sink(sink);
    const X25LineParms r = record("12345678901234567");
    unsigned char b[X25B_CALL_BLOCK];
    // The last argument is the name of the calling function; it is put in front of the error text,
    // as the expected line shows.
    EXPECT_EQ(NETX25_call_block(b, X25B_CMD_CALL, &r, r.XADDRESS, "1", 0, "NETX25_snd_attach"), 99);
    EXPECT_TRUE(logged("X25_ERROR||NETX25_snd_attach: invalid X.25 address '12345678901234567'")) << all_messages();
  });
}

struct HexCase {
  const char *name;
  const char *text;
  std::vector<unsigned char> bytes;
};

class BoardDriverHex : public ::testing::TestWithParam<HexCase> {};

TEST_P(BoardDriverHex, PairsBecomeBytes) {
  unsigned char out[8];
  // The result is the number of bytes written, limited by the room passed in. Text of odd length
  // or with a character that is not hexadecimal gives 0, not a partial result.
  const int n = X25HexToBytes(GetParam().text, out, sizeof out);
  EXPECT_EQ(std::vector<unsigned char>(out, out + n), GetParam().bytes);
}

// "C0010000" yields all four bytes here, so the cut at the first zero byte seen in the call block
// is not made by this conversion. BeyondRoom has nine pairs; the first eight are kept and the
// ninth is dropped.
INSTANTIATE_TEST_SUITE_P(Cases, BoardDriverHex,
                         ::testing::Values(HexCase{"UserData", "C0010000", {0xC0, 0x01, 0x00, 0x00}},
                                           HexCase{"LowerCase", "0a1b", {0x0A, 0x1B}},
                                           HexCase{"OddLength", "C01", {}}, HexCase{"NoHex", "G0", {}},
                                           HexCase{"Empty", "", {}},
                                           HexCase{"BeyondRoom", "000102030405060708", {0, 1, 2, 3, 4, 5, 6, 7}}),
                         zyn::test::NamedCase());

TEST(BoardDriverLog, CauseTextsOfTheBoard) {
  in_child([] {
    g_messages.clear();
    x25trc_set_sink(sink);
    NETX25_logCause(22, 0);
    // A cause without a text of its own is still logged with its number and diagnostic.
    NETX25_logCause(200, 7);
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[0], "X25_ERROR||NETX25:Cause = 22: Disconnect by remote., Diagnostic = 0");
    EXPECT_EQ(g_messages[1], "X25_ERROR||NETX25:Cause = 200: Unknown error., Diagnostic = 7");
  });
}

// The station's timeout is in seconds and the result in milliseconds. Zero and negative values
// mean the default of 60 seconds, not an endless or an immediate wait.
TEST(BoardDriverLog, TimeOutOfTheStationsTimeout) {
  EXPECT_EQ(x25trc_timeout_ms(0), 60000);
  EXPECT_EQ(x25trc_timeout_ms(-3), 60000);
  EXPECT_EQ(x25trc_timeout_ms(30), 30000);
}

// ---- on the network -------------------------------------------------------

TEST_F(BoardDriver, SenderCallsSendsReceivesAndClears) {
  in_child([] {
    driver_process();
    std::atomic<int> partner_ok{0};
    std::string calling, got4096, after;
    int clear_cause = -1;
    // The partner writes the captured variables and the test reads them after join(), which is why
    // the strings need no lock. A failed step returns early and leaves partner_ok at 0.
    std::thread partner([&] {
      BoardEnd end(3);
      const auto call = end.listen("4711");
      if (call.empty()) return;
      // Bytes 44 and 45 held the called address in the request block; in the call as the listener
      // gets it, they hold the caller's address.
      calling = zyn::test::unbcd(&call[45], call[44]);
      if (call[53] != 2 || call[54] != 0xC0 || call[55] != 0x01) return;
      got4096 = end.receive().data;
      after = end.receive().data;
      if (end.send(zyn::test::pattern(100, 2)) != 0) return;
      // This receive stays open until the driver detaches and returns the clear's cause instead of
      // data.
      clear_cause = end.receive().cause;  // the driver's clear
      partner_ok = 1;
    });
    X25LineParms local = record("12345");
    X25LineParms partner_rec = record("4711", "12345", "C0010000");
    int cause = -1, diag = -1;
    int rc = 99;
    // Up to 200 tries with 20 ms between them give the partner about four seconds or more to start
    // listening. A failed attach may be repeated without a detach in between.
    for (int i = 0; i < 200 && rc != 0; ++i) {  // the partner may not listen yet
      rc = NETX25_snd_attach(&local, &partner_rec, &cause, &diag);
      if (rc != 0) ::usleep(20000);
    }
    ASSERT_EQ(rc, 0) << all_messages();
    EXPECT_EQ(cause, 0);
    const std::string big = zyn::test::pattern(4096, 1);
    // 4096 bytes fill the data area completely and are the largest buffer that is accepted.
    EXPECT_EQ(NETX25_snd_data(big.data(), 4096), 0);
    const std::string too_big(4097, 'x');
    // Emptied so that the message found below can only come from the oversized send.
    g_messages.clear();
    EXPECT_EQ(NETX25_snd_data(too_big.data(), 4097), 99);
    EXPECT_TRUE(logged("NETX25_snd_data: Invalid buffer size 4097")) << all_messages();
    // The refused size must leave the session usable: this send goes out on the same call.
    EXPECT_EQ(NETX25_snd_data("next", 4), 0);
    char buf[X25B_MAX_DATA];
    int32_t len = 0;
    EXPECT_EQ(NETX25_rcv_data(buf, &len, &cause, &diag), 0);
    // The received data has a length and no terminating zero, hence the string is built from len.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), zyn::test::pattern(100, 2));
    // The detach has to come before the join: the partner is waiting for this clear.
    EXPECT_EQ(NETX25_detach(0), 0) << all_messages();
    partner.join();
    EXPECT_EQ(partner_ok.load(), 1);
    EXPECT_EQ(calling, "12345");
    EXPECT_EQ(got4096, big);
    EXPECT_EQ(after, "next") << "the refused buffer never reached the board";
    EXPECT_EQ(clear_cause, 22);
  });
}

TEST_F(BoardDriver, ReceiverTakesTheCallAndNamesTheCaller) {
  in_child([] {
    driver_process();
    // The attach sets this event when the station stops listening, here because a call has come
    // in.
    const int stop_listening = ::eventfd(0, EFD_CLOEXEC);
    std::atomic<int> cause{-1};
    std::thread partner([&] {
      BoardEnd end(3);
      cause = end.call("678", "99887766");
      if (cause == 0) (void)end.send("hello");
      (void)end.receive(3000);  // until the driver clears
    });
    X25LineParms local = record("678");
    // Starts empty; a successful attach writes the caller's address into it.
    X25LineParms partner_rec{};
    ASSERT_EQ(NETX25_rcv_attach(&local, &partner_rec, stop_listening), 0) << all_messages();
    EXPECT_TRUE(is_set(stop_listening));
    EXPECT_STREQ(partner_rec.XADDRESS, "99887766");
    EXPECT_TRUE(logged("X25_READY|R_")) << all_messages();
    EXPECT_TRUE(logged(" No. 678")) << all_messages();
    char buf[X25B_MAX_DATA];
    int32_t len = 0;
    int c = -1, d = -1;
    EXPECT_EQ(NETX25_rcv_data(buf, &len, &c, &d), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "hello");
    // Detaching first ends the partner's last receive, so the join need not wait for its time
    // limit.
    EXPECT_EQ(NETX25_detach(0), 0);
    partner.join();
    EXPECT_EQ(cause.load(), 0);
    ::close(stop_listening);
  });
}

TEST_F(BoardDriver, RefusedCallGivesTheCauseAndItsLog) {
  ASSERT_EQ(net_->control("refuse diag=5"), "OK");
  in_child([] {
    driver_process();
    X25LineParms local = record("1");
    X25LineParms partner_rec = record("4711", "1");
    int cause = -1, diag = -1;
    // 99 is the driver's general failure code; the network's reason comes back separately in cause
    // and diag.
    EXPECT_EQ(NETX25_snd_attach(&local, &partner_rec, &cause, &diag), 99);
    EXPECT_EQ(cause, 20);
    EXPECT_EQ(diag, 5);
    EXPECT_TRUE(logged("NETX25:Cause = 20: ")) << all_messages();
    EXPECT_TRUE(logged(", Diagnostic = 5")) << all_messages();
    // After a refused call there is nothing to clear, and the detach still has to succeed.
    EXPECT_EQ(NETX25_detach(0), 0);
  });
}

TEST_F(BoardDriver, RemoteClearMidFileEndsTheReceiveWithItsCause) {
  in_child([] {
    driver_process();
    std::thread partner([&] {
      BoardEnd end(3);
      if (end.call("678", "55") != 0) return;
      (void)end.send("first");
      (void)end.clear(0, 17);
    });
    X25LineParms local = record("678");
    // A receiver that needs neither the caller's address nor a stop-listening event passes nullptr
    // and 0.
    ASSERT_EQ(NETX25_rcv_attach(&local, nullptr, 0), 0) << all_messages();
    char buf[X25B_MAX_DATA];
    int32_t len = 0;
    int c = -1, d = -1;
    // Data sent before the clear must still be delivered; the clear is reported by the next
    // receive.
    EXPECT_EQ(NETX25_rcv_data(buf, &len, &c, &d), 0);
    EXPECT_EQ(NETX25_rcv_data(buf, &len, &c, &d), 99);
    // The partner cleared with the values 0 and 17. The diagnostic arrives unchanged, while the
    // driver reports a clear from the other side as cause 22.
    EXPECT_EQ(c, 22);
    EXPECT_EQ(d, 17);
    EXPECT_TRUE(logged("NETX25:Cause = 22: Disconnect by remote., Diagnostic = 17")) << all_messages();
    EXPECT_EQ(NETX25_detach(0), 0) << "the call is gone already";
    partner.join();
  });
}

TEST_F(BoardDriver, NetworkResetMidFileGivesTheCauseLog) {
  // The reset strikes after one data block: "first" arrives, and "lost" is replaced by the reset's
  // cause and diagnostic.
  ASSERT_EQ(net_->control("reset after=1 diag=9 net"), "OK");
  in_child([] {
    driver_process();
    std::thread partner([&] {
      BoardEnd end(3);
      if (end.call("678", "55") != 0) return;
      (void)end.send("first");
      (void)end.send("lost");
      (void)end.receive(3000);
    });
    X25LineParms local = record("678");
    ASSERT_EQ(NETX25_rcv_attach(&local, nullptr, 0), 0) << all_messages();
    char buf[X25B_MAX_DATA];
    int32_t len = 0;
    int c = -1, d = -1;
    EXPECT_EQ(NETX25_rcv_data(buf, &len, &c, &d), 0);
    EXPECT_EQ(NETX25_rcv_data(buf, &len, &c, &d), 99);
    EXPECT_EQ(c, 70);
    EXPECT_EQ(d, 9);
    EXPECT_TRUE(logged("NETX25:Cause = 70: Reset by remote DTE (user)., Diagnostic = 9")) << all_messages();
    EXPECT_EQ(NETX25_detach(0), 0);
    partner.join();
  });
}

struct StopCase {
  const char *name;
  int priority;        // the transmitter's event that is set
  bool listening_set;  // the stop-listening event is set afterwards
};

class BoardDriverStop : public BoardDriver, public ::testing::WithParamInterface<StopCase> {};

TEST_P(BoardDriverStop, ListenEndsWithinASecond) {
  const StopCase sc = GetParam();
  in_child([sc] {
    driver_process();
    const int stop_listening = ::eventfd(0, EFD_CLOEXEC);
    // The delay of 200 ms gives the listen time to be waiting when the request arrives.
    std::thread stopper([&] {
      ::usleep(200000);
      (void)SetStopRequest(STOPREQ_TRANSMITTER, sc.priority);
    });
    X25LineParms local = record("678");
    const auto t0 = std::chrono::steady_clock::now();
    // 97 stands for a stop request, as distinct from 99 for an error or a time-out.
    EXPECT_EQ(NETX25_rcv_attach(&local, nullptr, stop_listening), 97);
    const auto waited = std::chrono::steady_clock::now() - t0;
    stopper.join();
    // The 200 ms before the request plus the one second the driver may take to notice it.
    EXPECT_LT(waited, std::chrono::milliseconds(200 + 1000));
    // The two requests differ here: a stop also sets the stop-listening event, an end request
    // leaves it unset although the listen returns 97 both times.
    EXPECT_EQ(is_set(stop_listening), sc.listening_set);
    EXPECT_EQ(NETX25_detach(0), 0) << "no call to clear: the board is closed";
    ::close(stop_listening);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardDriverStop,
                         ::testing::Values(StopCase{"StopEvent", STOPREQ_PRIO_STOP, true},
                                           StopCase{"EndRequest", STOPREQ_PRIO_END, false}),
                         zyn::test::NamedCase());

TEST_F(BoardDriver, StopEndsAReceiveWithinASecond) {
  in_child([] {
    driver_process();
    std::thread partner([&] {
      BoardEnd end(3);
      if (end.call("678", "55") != 0) return;
      (void)end.receive(5000);  // nothing comes before the driver's clear
    });
    X25LineParms local = record("678");
    ASSERT_EQ(NETX25_rcv_attach(&local, nullptr, 0), 0) << all_messages();
    // Started after the attach has succeeded, so that the stop meets the receive and not the
    // listen.
    std::thread stopper([] {
      ::usleep(200000);
      (void)SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP);
    });
    char buf[X25B_MAX_DATA];
    int32_t len = 0;
    int c = -1, d = -1;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(NETX25_rcv_data(buf, &len, &c, &d), 97);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1200));
    stopper.join();
    (void)NETX25_detach(0);
    // Joined after the detach, whose clear ends the partner's receive before its five seconds are
    // over.
    partner.join();
  });
}

// A stop ends a call's set-up that the network never answers within a
// second; the request is withdrawn and the detach finds no call to clear.
TEST_F(BoardDriver, StopEndsACallSetUpWithinASecond) {
  zyn::x25drvtest::SilentNetwork silent;
  ASSERT_TRUE(silent.ok());
  // The child gets its own copy of the directory name and puts it into its environment, so the
  // parent and the other tests keep their network.
  const std::string dir = silent.dir();
  in_child([dir] {
    ::setenv("ZYNX25_NET", dir.c_str(), 1);
    driver_process();
    std::thread stopper([] {
      ::usleep(200000);
      (void)SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP);
    });
    X25LineParms local = record("1");
    X25LineParms partner_rec = record("4711", "1");
    int cause = -1, diag = -1;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(NETX25_snd_attach(&local, &partner_rec, &cause, &diag), 97);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1200));
    stopper.join();
    EXPECT_EQ(NETX25_detach(0), 0) << all_messages();
  });
}

std::atomic<int64_t> g_fake_ms{0};
// A wait of a minute is over after about sixty looks at the clock, without the test spending that
// time.
int64_t fake_clock() { return g_fake_ms += 1000; }  // every look is one second later

struct TimeoutCase {
  const char *name;
  int32_t seconds;
  int expected_ms;
};

class BoardDriverTimeout : public BoardDriver, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(BoardDriverTimeout, ListenGivesUpAfterTheStationsTimeout) {
  const TimeoutCase tc = GetParam();
  in_child([tc] {
    driver_process();
    x25trc_set_clock(fake_clock);
    X25LineParms local = record("678");
    local.timeout = tc.seconds;
    // Differences count here, as the fake clock moves with each look the driver takes.
    const int64_t start = g_fake_ms.load();
    EXPECT_EQ(NETX25_rcv_attach(&local, nullptr, 0), 99);
    EXPECT_EQ(NETX25_timeout_ms(), tc.expected_ms);
    const int64_t passed = g_fake_ms.load() - start;
    EXPECT_GE(passed, tc.expected_ms);
    // Two looks of tolerance: for a timeout of 30 seconds, between 30000 and 32000 ms may pass.
    EXPECT_LE(passed, tc.expected_ms + 2000);
    EXPECT_TRUE(logged("NETX25_rcv_attach: TIMEOUT occured")) << all_messages();
    // Taken out before the detach, which should not run on a clock that jumps a second at each
    // look.
    x25trc_set_clock(nullptr);
    EXPECT_EQ(NETX25_detach(0), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardDriverTimeout,
                         ::testing::Values(TimeoutCase{"Zero", 0, 60000}, TimeoutCase{"Thirty", 30, 30000}),
                         zyn::test::NamedCase());

TEST_F(BoardDriver, PvcReceiverJoinsWithItsOwnValues) {
  in_child([] {
    driver_process(7);  // the block traces show the command
    std::atomic<int> cause{-1};
    std::thread partner([&] {
      BoardEnd end(3);
      cause = end.pvc(2);
      if (cause == 0) (void)end.send("pvc");
      (void)end.receive(3000);
    });
    X25LineParms local = record("678");
    // "P" in the record makes the receiver join a permanent circuit instead of waiting for a call.
    std::strcpy(local.VC, "P");
    ASSERT_EQ(NETX25_rcv_attach(&local, nullptr, 0), 0) << all_messages();
    char buf[X25B_MAX_DATA];
    int32_t len = 0;
    int c = -1, d = -1;
    EXPECT_EQ(NETX25_rcv_data(buf, &len, &c, &d), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "pvc");
    // 0xc is 12, the call command, and 0xd is 13, the listen command; 0x50 below is the letter 'P'
    // of the PVC flag.
    EXPECT_TRUE(logged("Command [0xc]; PortNumber [0x2]")) << "a call, not a listen\n" << all_messages();
    EXPECT_FALSE(logged("Command [0xd]")) << all_messages();
    EXPECT_TRUE(logged("bccvp [0x50]")) << all_messages();
    EXPECT_EQ(NETX25_detach(0), 0);
    partner.join();
    EXPECT_EQ(cause.load(), 0);
  });
}

struct DeviceCase {
  const char *name;
  int board, port;
  // The board number is the last character of the name, so board 9 with port 13 opens x259; the
  // port does not appear in it.
  const char *device;  // the name the driver opens
};

class BoardDriverDevice : public BoardDriver, public ::testing::WithParamInterface<DeviceCase> {};

// The device is named by the record's board number; the port goes into
// every request block.
TEST_P(BoardDriverDevice, OpensTheDeviceOfTheBoardNumber) {
  const DeviceCase dc = GetParam();
  in_child([dc] {
    driver_process(7);
    std::thread partner([&] {
      BoardEnd end(3);
      if (!end.listen("4711").empty()) (void)end.receive(3000);
    });
    X25LineParms partner_rec = record("4711", "1");
    partner_rec.board_number = dc.board;
    partner_rec.board_port = dc.port;
    int cause = -1, diag = -1, rc = 99;
    for (int i = 0; i < 200 && rc != 0; ++i) {
      // One record serves as both local and partner, so the board and port under test hold
      // whichever of the two the driver reads them from.
      rc = NETX25_snd_attach(&partner_rec, &partner_rec, &cause, &diag);
      if (rc != 0) ::usleep(20000);
    }
    EXPECT_EQ(rc, 0) << all_messages();
    EXPECT_TRUE(logged(std::string("device = ") + dc.device)) << all_messages();
    char port_text[40];
    // The trace prints ports in hexadecimal: port 13 is looked for as "PortNumber [0xd]".
    std::snprintf(port_text, sizeof port_text, "PortNumber [%#x]", dc.port);
    EXPECT_TRUE(logged(port_text)) << all_messages();
    EXPECT_EQ(NETX25_detach(0), 0);
    partner.join();
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardDriverDevice,
                         ::testing::Values(DeviceCase{"Netx2512", 1, 2, "\\\\.\\x251"},
                                           DeviceCase{"Netx2507", 0, 7, "\\\\.\\x250"},
                                           DeviceCase{"Netx25913", 9, 13, "\\\\.\\x259"}),
                         zyn::test::NamedCase());

}  // namespace
