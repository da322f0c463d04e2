// The XOT line driver and its transport against a scripted peer of raw
// frames on loopback TCP: taking and placing calls, the refused first
// frames, buffers out and in as M-bit sequences within the window, the
// queue, the detach, the stop while listening.
#include "comm/drivers/xot/rplxxotx25.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/drivers/xot/rplxxottcp.h"
#include "comm/drivers/xot/rplxxottrc.h"
#include "comm/drivers/xot/xot_peer.h"
#include "comm/line/rplchk.h"
#include "comm/line/rpltsock.h"
#include "core/base/msgcat.h"
#include "core/base/stopreq.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/params.h"
#include "util/kox_dattim.h"

namespace {

using xotpeer::Bytes;
using xotpeer::Peer;
using zyn::test::line::Pair;

// The failure messages, and apart from them the listeners' ready messages.
std::vector<std::string> g_messages;
std::vector<std::string> g_ready;
// Ready messages are kept apart so that tests can count failures exactly. The failure texts begin
// with a blank, which is why the expected strings read "XOT_CON_RCV: rc=..." after the colon added
// here.
void collect_message(const char *name, const char *text) {
  if (std::strcmp(name, "XOT_READY") == 0) g_ready.emplace_back(text);
  else g_messages.push_back(std::string(name) + ":" + text);
}
std::vector<std::string> g_lines;
void collect_line(const char *text) { g_lines.emplace_back(text); }

// Fields not set here are zero. The packet size of 128 is 2 to the power of 7 and appears as 07 07
// in the 0x42 facility of the calls the tests expect.
X25LineParms record(const char *link) {
  X25LineParms r{};
  std::strcpy(r.LINK, link);
  r.timeout = 5;
  r.L3PACKETSZ = 128;
  return r;
}

// Gives each test a driver endpoint, made from the two line records and the handle, to run against
// a scripted peer. The message writer, line writer, trace flags, timer and timeout are state of
// the whole process, so they are set before a test and put back after it.
class XotDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    zyn::test::set_params({{"LITRACELVL", 0}});
    rplt_set_otimeout(10);
    g_messages.clear();
    g_ready.clear();
    g_lines.clear();
    xot_set_message_writer(collect_message);
    x25_stop_timer();
  }
  void TearDown() override {
    // Closes the handle of a test that ended without a detach. This runs after the test's local
    // peer has been destroyed and before the collector is taken away, so late messages still have
    // somewhere to go.
    if (handle_ != nullptr) (void)XOT_detach(handle_, 1);
    xot_set_message_writer(nullptr);
    xot_set_line_writer(nullptr);
    xot_set_trace_flags(0);
    rplt_set_otimeout(600);
  }
  // A receiver's own record listening on 127.0.0.1:port.
  void receiver(uint16_t port, const char *link = "XOTI") {
    own_ = record(link);
    std::strcpy(own_.XADDRESS, "567");
    std::snprintf(own_.RECV_ALIAS, sizeof own_.RECV_ALIAS, "127.0.0.1:%u", port);
  }
  // A sender's partner record calling 127.0.0.1:port.
  void sender(uint16_t port, const char *link = "XOTI", int dbit = 0) {
    // The link name under test goes into the partner's record, and with XOTX there the sender
    // works with a window of 2. The own record stays XOTI throughout.
    own_ = record("XOTI");
    partner_ = record(link);
    std::snprintf(partner_.ALIAS, sizeof partner_.ALIAS, "127.0.0.1:%u", port);
    std::strcpy(partner_.XADDRESS, "567");
    std::strcpy(partner_.LOCAL_XADDRESS, "1234");
    partner_.DBIT = dbit;
  }
  // A sender in data transfer with peer (which answered CALL ACCEPTED).
  void connected_sender(Peer &peer, const char *link = "XOTI", int dbit = 0) {
    const uint16_t port = peer.listen();
    ASSERT_NE(port, 0);
    sender(port, link, dbit);
    // The attach blocks until the call is answered, so the peer's part has to run alongside it,
    // and the peer must already be listening when the attach connects.
    peer.run([&peer] {
      ASSERT_TRUE(peer.accept());
      EXPECT_EQ(peer.next()[2], X25_CALL_REQUEST);
      peer.send({0x10, 0x01, 0x0F});
    });
    ASSERT_EQ(XOT_snd_attach(&own_, &partner_, &handle_), 0);
    peer.join();
    ASSERT_NE(handle_, nullptr);
  }
  // A receiver in data transfer with peer, which called with facilities.
  void connected_receiver(Peer &peer, const Bytes &facilities, long event = 0, const char *link = "XOTI") {
    const uint16_t port = zyn::test::line::free_port();
    receiver(port, link);
    peer.run([&peer, port, facilities] {
      ASSERT_TRUE(peer.call(port));
      peer.send(xotpeer::call_request(facilities));
    });
    // The driver's CALL ACCEPTED is left unread at the peer, which is why tests using this helper
    // begin by taking it with peer.next().
    ASSERT_EQ(XOT_rcv_attach(&own_, &partner_, event, &handle_), 0);
    peer.join();
  }
  X25Ctx *ctx() const { return xotCtxFromHandle(handle_); }

  X25LineParms own_{};
  X25LineParms partner_{};
  // A test that detaches for itself must set this to null afterwards, otherwise TearDown would
  // detach the same handle again.
  void *handle_ = nullptr;
};

// The caller offers packet size 0x0A, 1,024 octets, and window 10. The answer holds to the
// receiver's own 7 and 7, so negotiation can lower the local values but not raise them.
TEST_F(XotDriver, AReceiverTakesOneCallNegotiatesAndSignalsTheTransmitter) {
  const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(event, 0);
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_receiver(peer, {0x06, 0x42, 0x0A, 0x0A, 0x43, 0x0A, 0x0A}, event));
  EXPECT_EQ(ctx()->state, X25_STATE_3);
  EXPECT_STREQ(partner_.XADDRESS, "1234") << "the caller's address for the line layer";
  uint64_t count = 0;
  // The event is non-blocking: if the driver had not set it, the read would fail at once instead
  // of hanging. A count of 1 shows it was signalled a single time.
  EXPECT_EQ(::read(event, &count, sizeof count), static_cast<ssize_t>(sizeof count));
  EXPECT_EQ(count, 1u) << "the stop-listening event is set once the call is taken";
  ::close(event);
  EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x0F, 0x00, 0x06, 0x42, 0x07, 0x07, 0x43, 0x07, 0x07}))
      << "larger values of the call never raise ours";
  EXPECT_TRUE(g_messages.empty());
  // The ready text is just the port, so the address and colon are skipped in the expected value.
  EXPECT_EQ(g_ready, std::vector<std::string>{own_.RECV_ALIAS + std::strlen("127.0.0.1:")});
}

// Two packets joined by the M bit come back from one receive as five octets. A detach with second
// argument 0 clears the call from this side, waits for the confirmation and closes the connection.
TEST_F(XotDriver, AnMBitSequenceIsOneBufferAndTheDetachClears) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_receiver(peer, {}));
  ASSERT_EQ(peer.next()[2], X25_CALL_ACCEPTED);
  peer.run([&peer] {
    peer.send(xotpeer::data_packet(0, 0, 1, {'a', 'b'}));
    peer.send(xotpeer::data_packet(1, 0, 0, {'c', 'd', 'e'}));
  });
  std::string buf(16, '#');
  // On entry the length is the caller's room, on return the number of octets received.
  int32_t len = 8;
  ASSERT_EQ(XOT_rcv_data(handle_, buf.data(), &len), 0);
  peer.join();
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(len)), "abcde");
  EXPECT_EQ(buf[5], '#');
  peer.run([&peer] {
    EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x13, 0x00, 0x00}));
    peer.send({0x10, 0x01, 0x17});
  });
  EXPECT_EQ(XOT_detach(handle_, 0), 0);
  handle_ = nullptr;
  peer.join();
  EXPECT_TRUE(peer.closed_by_driver());
  EXPECT_EQ(XOT_detach(nullptr, 0), XOT_RC_NO_CONTEXT);
}

TEST_F(XotDriver, ABufferLongerThanTheCallersClearsTheCall) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_receiver(peer, {}));
  ASSERT_EQ(peer.next()[2], X25_CALL_ACCEPTED);
  // Three octets fit into the room of four, three more do not. The driver answers the second
  // packet with a CLEAR whose diagnostic 39 shows up as 0x27 in the message.
  peer.run([&peer] {
    peer.send(xotpeer::data_packet(0, 0, 1, {'a', 'b', 'c'}));
    peer.send(xotpeer::data_packet(1, 0, 0, {'d', 'e', 'f'}));
    EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x13, 0x00, 39}));
  });
  std::string buf(8, '#');
  int32_t len = 4;
  EXPECT_EQ(XOT_rcv_data(handle_, buf.data(), &len), XOT_RC_RECEIVE);
  peer.join();
  // A failed receive reports no length, although the first packet had already been copied into the
  // buffer.
  EXPECT_EQ(len, 0);
  EXPECT_EQ(buf.substr(3), "#####") << "nothing past the room";
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "XOT_RCV_DATA: rc=2101016, receive failed - cause=0x0 diag=0x27");
}

// The first frame of an incoming connection, as the peer writes it.
struct FirstFrameRow {
  const char *name;
  // Raw octets including the four-octet XOT header of version and length, so that a row can also
  // send a wrong or broken header.
  Bytes wire;
  bool close_after;
  int otimeout;
  int rc;
};
class FirstFrame : public XotDriver, public ::testing::WithParamInterface<FirstFrameRow> {};
// Checks how the receiver treats the first thing a caller writes. A refused frame ends the attach
// with its own code, one message and a closed connection, and sends no CLEAR.
TEST_P(FirstFrame, IsReadOrRefusedAsItsHeaderSays) {
  const FirstFrameRow &row = GetParam();
  rplt_set_otimeout(static_cast<int16_t>(row.otimeout));
  const uint16_t port = zyn::test::line::free_port();
  receiver(port);
  Peer peer;
  bool closed = false;
  peer.run([&] {
    ASSERT_TRUE(peer.call(port));
    peer.write(row.wire);
    if (row.close_after) peer.close();
    else closed = peer.closed_by_driver(20000);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(XOT_rcv_attach(&own_, &partner_, 0, &handle_), row.rc);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Unlike a failed sender attach, a failed receiver attach still hands out its context. The
  // caller must therefore detach after an error as well.
  ASSERT_NE(handle_, nullptr) << "cause and diagnostic stay readable";
  EXPECT_EQ(XOT_detach(handle_, 0), 0) << "not in data transfer: nothing sent";
  handle_ = nullptr;
  peer.join();
  // A peer that closed the connection itself cannot observe the driver's close, so the flag means
  // something for the other rows only.
  if (!row.close_after) {
    EXPECT_TRUE(closed);
  }
  ASSERT_EQ(g_messages.size(), 1u);
  // The text ends with a blank because there is no X.25 cause and diagnostic to append to it.
  EXPECT_EQ(g_messages[0], std::string("XOT_CON_RCV: ") + xot_rc_text(row.rc) + " ");
  if (row.rc == XOT_RC_TIMEOUT) {
    // One second of tolerance for clocks that count whole seconds: a timeout of 2 must have waited
    // at least 1.
    EXPECT_GE(waited, std::chrono::seconds(row.otimeout - 1));
  }
}
Bytes long_frame(size_t n) {
  // The header takes four octets, so index 6 is the third octet of the packet, its type.
  Bytes f = xotpeer::frame(Bytes(n, 0x01));
  f[6] = 0x01;  // an RR type octet, should the frame be read
  return f;
}
// The two long rows mark the limit: 4,200 octets are read whole and refused for their type, while
// 4,201 are refused for their length. The silent row announces 16 octets and sends none; the
// closed one announces 10 and stops after 3, which is a receive error and not a timeout.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstFrame,
    ::testing::Values(
        FirstFrameRow{"not a call request", xotpeer::frame(xotpeer::rr(0)), false, 10, XOT_RC_NOT_CALL_REQUEST},
        FirstFrameRow{"version one", xotpeer::frame(xotpeer::call_request(), 1), false, 10, XOT_RC_VERSION},
        FirstFrameRow{"header then silence", {0x00, 0x00, 0x00, 0x10}, false, 2, XOT_RC_TIMEOUT},
        FirstFrameRow{"longer than the buffer", long_frame(4201), false, 10, XOT_RC_RECEIVE},
        FirstFrameRow{"as long as the buffer", long_frame(4200), false, 10, XOT_RC_NOT_CALL_REQUEST},
        FirstFrameRow{"closed inside the packet", {0x00, 0x00, 0x00, 0x0A, 0x10, 0x01, 0x0B}, true, 10,
                      XOT_RC_RECEIVE},
        FirstFrameRow{"too short for a call", xotpeer::frame({0x10, 0x01, 0x0B}), false, 10, XOT_RC_PACKET_TYPE}),
    zyn::test::NamedCase());

TEST_F(XotDriver, ARefusedReverseChargedCallLeavesCauseAndDiagnostic) {
  const uint16_t port = zyn::test::line::free_port();
  receiver(port);
  // Hex text with its own length in front: two octets follow, facility 0x01 with value 0x01, the
  // reverse charging request. The caller sends the same field.
  std::strcpy(own_.FACILITIES, "020101");
  Peer peer;
  peer.run([&peer, port] {
    ASSERT_TRUE(peer.call(port));
    peer.send(xotpeer::call_request({0x02, 0x01, 0x01}));
    EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x13, 0x03, 0x42}));
  });
  // Here the frame is a proper call, so the refusal goes out as a CLEAR with cause 3 and
  // diagnostic 0x42. Both stay readable through the handle and are repeated in the message.
  EXPECT_EQ(XOT_rcv_attach(&own_, &partner_, 0, &handle_), XOT_RC_REVCHARGE);
  peer.join();
  int cause = -1, diag = -1;
  ASSERT_EQ(xot_get_cause_diag(handle_, &cause, &diag), 0);
  EXPECT_EQ(cause, 3);
  EXPECT_EQ(diag, 0x42);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0],
            "XOT_CON_RCV: rc=2101033, facilities refused (reverse charging not allowed) - cause=0x3 diag=0x42");
}

// The holder keeps the port for the whole test, so the bind fails. The operating system's error
// number is stored in the context and can still be asked for after the failure.
TEST_F(XotDriver, AListenerOnABoundPortFailsWithTheBindCode) {
  Peer holder;
  const uint16_t port = holder.listen();
  ASSERT_NE(port, 0);
  receiver(port);
  EXPECT_EQ(XOT_rcv_attach(&own_, &partner_, 0, &handle_), XOT_RC_BIND);
  int error = 0;
  ASSERT_EQ(xot_get_socket_error(handle_, &error), 0);
  EXPECT_EQ(error, EADDRINUSE);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "XOT_CON_RCV: rc=2101013, bind socket failed ");
}

// The sender confirms the CLEAR, closes the connection and hands out no handle. Cause and
// diagnostic therefore reach the caller through the message alone.
TEST_F(XotDriver, AClearAsAnswerFailsTheSenderWithItsCauseAndDiagnostic) {
  Peer peer;
  const uint16_t port = peer.listen();
  sender(port);
  peer.run([&peer] {
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x0B, 0x43, 0x56, 0x71, 0x23, 0x40, 0x06, 0x42, 0x07, 0x07, 0x43,
                                  0x07, 0x07}));
    peer.send({0x10, 0x01, 0x13, 0x01, 0x43});
    EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x17}));
    EXPECT_TRUE(peer.closed_by_driver()) << "a context not handed out goes with its connection";
  });
  EXPECT_EQ(XOT_snd_attach(&own_, &partner_, &handle_), XOT_RC_NOT_ACCEPTED);
  peer.join();
  EXPECT_EQ(handle_, nullptr);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "XOT_CON_SND: rc=2101039, create receiver failed for X.25 - cause=0x1 diag=0x43");
}

TEST_F(XotDriver, ASenderCallsARouterOnIpv6) {
  if (!zyn::test::line::have_ipv6()) GTEST_SKIP() << "no IPv6 loopback";
  Peer peer;
  const uint16_t port = peer.listen(true);
  ASSERT_NE(port, 0);
  sender(port);
  // The brackets keep the colons of the IPv6 address apart from the one before the port.
  std::snprintf(partner_.ALIAS, sizeof partner_.ALIAS, "[::1]:%u", port);
  peer.run([&peer] {
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.next()[2], X25_CALL_REQUEST);
    peer.send({0x10, 0x01, 0x0F});
  });
  EXPECT_EQ(XOT_snd_attach(&own_, &partner_, &handle_), 0);
  peer.join();
}

TEST_F(XotDriver, AReceiverWithoutAnAddressTakesACallOnAnyAddress) {
  const uint16_t port = zyn::test::line::free_port();
  receiver(port);
  // An alias with nothing before the colon names no local address, so the listener takes calls on
  // all of them.
  std::snprintf(own_.RECV_ALIAS, sizeof own_.RECV_ALIAS, ":%u", port);
  Peer peer;
  peer.run([&peer, port] {
    ASSERT_TRUE(peer.call(port));  // IPv4, also to a listener of both families
    peer.send(xotpeer::call_request({}));
  });
  EXPECT_EQ(XOT_rcv_attach(&own_, &partner_, 0, &handle_), 0);
  peer.join();
  EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x0F, 0x00, 0x00})) << "no facilities: an empty field";
}

// No one listens on the port, so the connect is refused. The message carries no cause or
// diagnostic, since no X.25 call came about.
TEST_F(XotDriver, ASenderWithoutARouterListeningFailsToConnect) {
  sender(zyn::test::line::free_port());
  EXPECT_EQ(XOT_snd_attach(&own_, &partner_, &handle_), XOT_RC_CONNECT);
  EXPECT_EQ(handle_, nullptr);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "XOT_CON_SND: rc=2101025, connect to XOT router failed ");
}

// A router whose queue is full takes no further call: the connect ends
// when the XP TIMEOUT is used up.
TEST_F(XotDriver, AnUnansweredConnectEndsWithTheTimeout) {
  // The held connection is never accepted and occupies the listener's queue. A further connect
  // then gets neither an answer nor a refusal.
  Pair held;
  ASSERT_EQ(create_socket(&held.listener, "127.0.0.1", &held.port), 0);
  ASSERT_EQ(::listen(held.listener, 0), 0);
  ASSERT_EQ(do_connect(&held.near, "127.0.0.1", "", held.port, 1, 0, 5), 0);  // the one call the queue holds
  sender(held.port);
  partner_.timeout = 2;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(XOT_snd_attach(&own_, &partner_, &handle_), XOT_RC_CONNECT);
  // A refused connect returns the same code immediately, so the elapsed time is what proves that
  // the timeout ended this one.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(handle_, nullptr);
}

TEST_F(XotDriver, AnUnresolvableRouterFails) {
  sender(1998);
  // Names under .invalid are reserved and never resolve. The copy also replaces the address and
  // port that sender() wrote.
  std::strcpy(partner_.ALIAS, "no-such-host.invalid");
  EXPECT_EQ(XOT_snd_attach(&own_, &partner_, &handle_), XOT_RC_HOST);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "XOT_CON_SND: rc=2101024, gethost() failed ");
}

// The 300 octets leave as 128, 128 and 44, each with 3 octets of header, hence 131, 131 and 47. M
// is set on all but the last packet and D on the last alone, so one acknowledgement covers the
// buffer; the send returns after RR 3 has moved V(A) to 3.
TEST_F(XotDriver, ABufferGoesOutInPacketsOfThePacketSizeAndTheDBitWaitsOnce) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_sender(peer, "XOTI", 1));
  std::string buf(300, 'x');
  std::vector<Bytes> got;
  peer.run([&] {
    for (int i = 0; i < 3; ++i) got.push_back(peer.next());
    peer.send(xotpeer::rr(3));
  });
  ASSERT_EQ(XOT_snd_data(handle_, buf.data(), 300), 0);
  peer.join();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), 131u);
  EXPECT_EQ(got[0][0], 0x10);
  EXPECT_EQ(got[0][2], 0x10) << "P(S) 0 with M";
  EXPECT_EQ(got[1].size(), 131u);
  EXPECT_EQ(got[1][2], 0x12) << "P(S) 1 with M";
  EXPECT_EQ(got[2].size(), 47u);
  EXPECT_EQ(got[2][0], 0x50) << "the D bit on the last packet";
  EXPECT_EQ(got[2][2], 0x04) << "P(S) 2 without M";
  EXPECT_EQ(ctx()->va, 3) << "the operation waited for the peer's acknowledgement";
  // Without the D bit: 256 octets are two packets, the second without M,
  // and nothing is awaited.
  ctx()->dbit_wanted = 0;
  got.clear();
  peer.run([&] {
    for (int i = 0; i < 2; ++i) got.push_back(peer.next());
  });
  ASSERT_EQ(XOT_snd_data(handle_, buf.data(), 256), 0);
  peer.join();
  ASSERT_EQ(got.size(), 2u);
  // P(S) goes on from the previous buffer: 3<<1 with M is 0x16, 4<<1 without M is 0x08. A buffer
  // that is an exact multiple of the packet size must not end in an additional empty packet.
  EXPECT_EQ(got[0][2], 0x16);
  EXPECT_EQ(got[1][2], 0x08);
  EXPECT_EQ(got[1].size(), 131u);
  EXPECT_EQ(ctx()->va, 3);
  // An empty buffer is one DATA packet without user data.
  got.clear();
  peer.run([&] { got.push_back(peer.next()); });
  // Even an empty buffer needs a packet, since the one without M is what ends it for the receiver.
  // It carries P(S) 5; packets 3, 4 and 5 are now unacknowledged, which a window of 7 allows
  // without waiting.
  ASSERT_EQ(XOT_snd_data(handle_, buf.data(), 0), 0);
  peer.join();
  EXPECT_EQ(got[0], (Bytes{0x10, 0x01, 0x0A}));
}

// The 1,024 octets make eight packets of 128, sent in four pairs. The peer acknowledges with P(R)
// 2, 4, 6 and 0, the last being 8 modulo 8, so V(S) and V(A) both end at 0.
TEST_F(XotDriver, WithWindowTwoTheSenderWaitsWheneverTwoPacketsAreOpen) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_sender(peer, "XOTX"));
  std::string buf(1024, 'w');
  int frames = 0;
  peer.run([&] {
    for (int pair = 0; pair < 4; ++pair) {
      for (int i = 0; i < 2; ++i) {
        if (peer.next().size() == 131u) ++frames;
      }
      // After the fourth pair nothing more is to come, so there is no third packet to watch for.
      if (pair < 3) {
        EXPECT_TRUE(peer.next(300).empty()) << "a third packet while two are open";
      }
      peer.send(xotpeer::rr((pair + 1) * 2 % 8));
    }
  });
  ASSERT_EQ(XOT_snd_data(handle_, buf.data(), 1024), 0);
  peer.join();
  EXPECT_EQ(frames, 8);
  EXPECT_EQ(ctx()->vs, 0);
  EXPECT_EQ(ctx()->va, 0) << "the last packet closed the window: its acknowledgement is awaited too";
}

struct WindowRow {
  const char *name;
  uint8_t window;
  // The number of packets the sender may have open after the window offered by the partner has
  // been brought into range.
  int packets_before_wait;
};
class PartnersWindow : public XotDriver, public ::testing::WithParamInterface<WindowRow> {};
// The partner's CALL ACCEPTED sets the sender's window. With numbers modulo 8 at most seven
// packets can be open without ambiguity, so 10 is cut to 7, and 0, which would block sending for
// good, is treated as 1.
TEST_P(PartnersWindow, OpensWithinModuloEight) {
  const WindowRow &row = GetParam();
  Peer peer;
  const uint16_t port = peer.listen();
  sender(port);
  peer.run([&peer, &row] {
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.next()[2], X25_CALL_REQUEST);
    peer.send({0x10, 0x01, 0x0F, 0x00, 0x03, 0x43, row.window, row.window});
  });
  ASSERT_EQ(XOT_snd_attach(&own_, &partner_, &handle_), 0);
  peer.join();
  int seen = 0;
  peer.run([&] {
    while (seen < row.packets_before_wait && !peer.next().empty()) ++seen;
    EXPECT_TRUE(peer.next(300).empty()) << "more packets than the window";
    // The acknowledgement covers the whole window, without it the send would keep waiting and the
    // test would not reach its join.
    peer.send(xotpeer::rr(row.packets_before_wait));
  });
  // As many full packets as the window holds: the last one closes it, so
  // the operation waits for the acknowledgement.
  std::string buf(128 * row.packets_before_wait, 'p');
  EXPECT_EQ(XOT_snd_data(handle_, buf.data(), static_cast<int32_t>(buf.size())), 0);
  peer.join();
  EXPECT_EQ(seen, row.packets_before_wait);
}
INSTANTIATE_TEST_SUITE_P(Table, PartnersWindow,
                         ::testing::Values(WindowRow{"zero is one", 0, 1}, WindowRow{"three", 3, 3},
                                           WindowRow{"ten is seven", 10, 7}),
                         zyn::test::NamedCase());

// The peer sends no RR: the P(R) 1 in its DATA packet satisfies the D bit the sender is waiting
// on. The three octets that come with it have no receive to go to, so they are queued and
// delivered by the next XOT_rcv_data.
TEST_F(XotDriver, DataArrivingWhileSendingIsTheNextReceive) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_sender(peer, "XOTI", 1));
  peer.run([&peer] {
    EXPECT_EQ(peer.next().size(), 4u);
    // Acknowledges the driver's packet itself and asks for an answer at once.
    peer.send(xotpeer::data_packet(0, 1, 0, {'C', 'D', 'T'}, 1));
  });
  ASSERT_EQ(XOT_snd_data(handle_, "E", 1), 0);
  peer.join();
  EXPECT_EQ(ctx()->queue.total, 3);
  // The driver's RR for the peer's D-bit packet came at once.
  peer.run([&peer] { EXPECT_EQ(peer.next(), xotpeer::rr(1)); });
  peer.join();
  std::string buf(8, '#');
  int32_t len = 8;
  ASSERT_EQ(XOT_rcv_data(handle_, buf.data(), &len), 0) << "nothing is read from the connection";
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(len)), "CDT");
  EXPECT_EQ(ctx()->queue.total, 0);
}

// The send waits for the acknowledgement of its D bit, which here stands behind three DATA
// packets, so it has to queue all three on the way. The queue keeps the M-bit boundaries: the
// first receive gets A1A2 and not the B that is waiting as well.
TEST_F(XotDriver, TwoBuffersThatCameWhileSendingStayTwo) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_sender(peer, "XOTI", 1));
  peer.run([&peer] {
    EXPECT_EQ(peer.next().size(), 4u);
    Bytes all = xotpeer::frame(xotpeer::data_packet(0, 0, 1, {'A', '1'}));
    for (const Bytes &p : {xotpeer::data_packet(1, 0, 0, {'A', '2'}), xotpeer::data_packet(2, 0, 0, {'B'}),
                           xotpeer::rr(1)}) {
      const Bytes f = xotpeer::frame(p);
      all.insert(all.end(), f.begin(), f.end());
    }
    // One write, so that the acknowledgement cannot arrive apart from the data before it.
    peer.write(all);  // all waiting when the driver looks
  });
  ASSERT_EQ(XOT_snd_data(handle_, "E", 1), 0);
  peer.join();
  EXPECT_EQ(ctx()->va, 1);
  std::string buf(8, '#');
  int32_t len = 8;
  ASSERT_EQ(XOT_rcv_data(handle_, buf.data(), &len), 0);
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(len)), "A1A2");
  len = 8;
  ASSERT_EQ(XOT_rcv_data(handle_, buf.data(), &len), 0);
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(len)), "B");
  EXPECT_EQ(ctx()->queue.total, 0);
}

// Frames written at once, so that all of them wait when the driver looks.
Bytes frames_of(const std::vector<Bytes> &packets) {
  Bytes all;
  for (const Bytes &p : packets) {
    const Bytes f = xotpeer::frame(p);
    all.insert(all.end(), f.begin(), f.end());
  }
  return all;
}

// The packets of the next buffer that have arrived with the asked one are
// taken up at once: the window's acknowledgement goes out before the next
// receive is asked for, and that receive reads nothing more.
TEST_F(XotDriver, TheNextBuffersWindowIsAcknowledgedBeforeItIsAskedFor) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_receiver(peer, {}));
  ASSERT_EQ(peer.next()[2], X25_CALL_ACCEPTED);
  // Seven packets make up the window: P(S) 0 is a buffer by itself, and 1 to 6 form the next one,
  // with M on all but the last.
  std::vector<Bytes> packets{xotpeer::data_packet(0, 0, 0, {'A'})};
  for (int ps = 1; ps < 7; ++ps) packets.push_back(xotpeer::data_packet(ps, 0, ps < 6 ? 1 : 0, {'b', 'c'}));
  peer.run([&] { peer.write(frames_of(packets)); });
  peer.join();
  std::string buf(32, '#');
  int32_t len = 32;
  ASSERT_EQ(XOT_rcv_data(handle_, buf.data(), &len), 0);
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(len)), "A");
  // This acknowledgement must come before the second receive is called. A peer that stops at a
  // closed window could otherwise not go on until the application asked again.
  peer.run([&peer] { EXPECT_EQ(peer.next(2000), xotpeer::rr(7)) << "the window's edge, seven packets in"; });
  peer.join();
  len = 32;
  ASSERT_EQ(XOT_rcv_data(handle_, buf.data(), &len), 0);
  // Six packets of two octets each, already queued during the first receive.
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(len)), "bcbcbcbcbcbc");
  EXPECT_EQ(ctx()->queue.total, 0);
}

// Only DATA is taken up ahead: buffers that arrive with the partner's
// CLEAR are all delivered before the clear is seen.
TEST_F(XotDriver, BuffersThatArriveWithTheClearAreDeliveredBeforeIt) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_receiver(peer, {}));
  ASSERT_EQ(peer.next()[2], X25_CALL_ACCEPTED);
  peer.run([&] {
    // The CLEAR stands behind both buffers in the same write. If the first receive had processed
    // it while reading ahead, B would be lost or the call reported as ended too early.
    peer.write(frames_of({xotpeer::data_packet(0, 0, 0, {'A'}), xotpeer::data_packet(1, 0, 0, {'B'}),
                          {0x10, 0x01, 0x13, 0x00, 0x00}}));
  });
  peer.join();
  std::string buf(8, '#');
  for (const char *want : {"A", "B"}) {
    int32_t len = 8;
    ASSERT_EQ(XOT_rcv_data(handle_, buf.data(), &len), 0) << want;
    EXPECT_EQ(buf.substr(0, static_cast<size_t>(len)), want);
  }
  peer.run([&peer] { EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x17})) << "the clear's confirmation"; });
  int32_t len = 8;
  // With the queue empty this receive reaches the CLEAR, confirms it and reports the end of the
  // call.
  EXPECT_EQ(XOT_rcv_data(handle_, buf.data(), &len), XOT_RC_RECEIVE_NOT_CONNECTED);
  peer.join();
}

// A context in data transfer on one end of a socket pair; the test holds
// the other end.
struct PairedContext {
  // Puts a context straight into data transfer without a call, for tests of the framing functions.
  // If a step fails, ctx stays null, so tests check it before use.
  PairedContext() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    X25Config cfg{};
    cfg.link = "XOTI";
    cfg.called = "567";
    cfg.calling = "1234";
    if (x25_createCtx(&cfg, 1, nullptr, &ctx) != 0) return;
    ctx->state = X25_STATE_3;
    // The descriptor now belongs to the context, which is why the destructor closes just the
    // test's end itself and leaves this one to the release.
    ctx->sock = fds[0];
    ctx->sock_flags |= XOT_SOCK_OPEN;
  }
  ~PairedContext() {
    (void)x25_ReleaseCtx(ctx);
    ::close(fds[1]);
  }
  // What the test's end can read now, without waiting.
  Bytes readable() const {
    Bytes got(65536);
    // Returns at once when nothing is there. An empty result may also stand for a closed
    // connection or an error, since n <= 0 is treated alike.
    const ssize_t n = ::recv(fds[1], got.data(), got.size(), MSG_DONTWAIT);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
  }
  void write(const Bytes &b) const { ASSERT_EQ(::write(fds[1], b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  int fds[2] = {-1, -1};
  X25Ctx *ctx = nullptr;
};

// While frames are held, xot_send reports success without writing. They leave in the order they
// were given when xot_send_held_frames is called, which also ends the holding; another call with
// nothing held is no error.
TEST_F(XotDriver, HeldFramesLeaveTogetherInTheirOrderWhenWritten) {
  PairedContext pc;
  ASSERT_NE(pc.ctx, nullptr);
  const Bytes p1 = xotpeer::data_packet(0, 0, 1, {'a'}), p2 = xotpeer::data_packet(1, 0, 0, {'b', 'c'});
  xot_hold_frames(pc.ctx);
  ASSERT_EQ(xot_send(pc.ctx, p1.data(), static_cast<int>(p1.size())), 0);
  ASSERT_EQ(xot_send(pc.ctx, p2.data(), static_cast<int>(p2.size())), 0);
  EXPECT_TRUE(pc.readable().empty()) << "held";
  ASSERT_EQ(xot_send_held_frames(pc.ctx), 0);
  EXPECT_EQ(pc.readable(), frames_of({p1, p2}));
  // Holding ended with the write: the next frame goes at once.
  const Bytes p3 = xotpeer::rr(2);
  ASSERT_EQ(xot_send(pc.ctx, p3.data(), static_cast<int>(p3.size())), 0);
  EXPECT_EQ(pc.readable(), xotpeer::frame(p3));
  EXPECT_EQ(xot_send_held_frames(pc.ctx), 0) << "nothing held";
}

// Frames are taken from what one read brought in, several at a time or a
// frame split over two writes, each whole and in order.
TEST_F(XotDriver, FramesAreTakenWholeFromWhatArrived) {
  PairedContext pc;
  ASSERT_NE(pc.ctx, nullptr);
  const Bytes p1 = xotpeer::data_packet(0, 0, 0, {'1'}), p2 = xotpeer::data_packet(1, 0, 0, {'2', '2'});
  const Bytes p3 = xotpeer::data_packet(2, 0, 0, Bytes(100, '3'));
  Bytes stream = frames_of({p1, p2, p3});
  // The frames are 8, 9 and 107 octets long, 124 together, so the first write carries 74: both
  // small frames and 57 octets of the third, its header among them.
  const size_t split = stream.size() - 50;  // p3's header and part of it
  pc.write(Bytes(stream.begin(), stream.begin() + static_cast<long>(split)));
  uint8_t packet[X25_DATA_BUF];
  int length = 0;
  for (const Bytes *want : {&p1, &p2}) {
    ASSERT_EQ(xot_receive(pc.ctx, packet, sizeof packet, &length), 0);
    EXPECT_EQ(Bytes(packet, packet + length), *want);
  }
  uint8_t type = 0;
  // A partial frame is reported as not ready although its header and type octet have arrived. A
  // caller that looks ahead can thus avoid a receive that would have to wait for the rest.
  EXPECT_EQ(xot_frame_ready(pc.ctx, &type), 0) << "p3 is not whole yet";
  pc.write(Bytes(stream.begin() + static_cast<long>(split), stream.end()));
  EXPECT_EQ(xot_frame_ready(pc.ctx, &type), 1);
  EXPECT_EQ(type, p3[2]);
  ASSERT_EQ(xot_receive(pc.ctx, packet, sizeof packet, &length), 0);
  EXPECT_EQ(Bytes(packet, packet + length), p3);
  EXPECT_EQ(xot_frame_ready(pc.ctx, &type), 0) << "nothing left";
}

TEST_F(XotDriver, AfterThePartnerClearedDataOperationsFail) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_sender(peer));
  peer.run([&peer] {
    peer.send({0x10, 0x01, 0x13, 0x00, 0x00});
    EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x17}));
  });
  std::string buf(8, '#');
  int32_t len = 8;
  // The waiting receive takes the CLEAR, confirms it and fails. From then on sends and receives
  // are refused with separate codes, and the detach has no CLEAR left to send.
  EXPECT_EQ(XOT_rcv_data(handle_, buf.data(), &len), XOT_RC_RECEIVE_NOT_CONNECTED);
  peer.join();
  EXPECT_EQ(XOT_snd_data(handle_, "x", 1), XOT_RC_SEND_NOT_CONNECTED);
  EXPECT_EQ(XOT_rcv_data(handle_, buf.data(), &len), XOT_RC_RECEIVE_NOT_CONNECTED);
  EXPECT_EQ(g_messages.back(), "XOT_RCV_DATA: rc=2101041, try receive data, but is not connected - cause=0x0 diag=0x0");
  EXPECT_EQ(XOT_detach(handle_, 0), 0);
  handle_ = nullptr;
}

TEST_F(XotDriver, TheDetachAfterTheOwnEsidAwaitsThePartnersClear) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_sender(peer));
  peer.run([&peer] {
    peer.send({0x10, 0x01, 0x13, 0x00, 0x00});
    EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x17}));
  });
  // With second argument 1 the driver waits for the partner to clear. Had it sent a CLEAR of its
  // own first, the peer would have read that in place of the confirmation 0x17.
  EXPECT_EQ(XOT_detach(handle_, 1), 0);
  handle_ = nullptr;
  peer.join();
  EXPECT_TRUE(peer.closed_by_driver());
}

TEST_F(XotDriver, EveryPacketIsTracedOnceByTheTransport) {
  // SetUp turned tracing off, so it is switched on here before the connection is made. The packet
  // counter is reset as well, because it runs on through the process and the expected numbers
  // start at 1.
  zyn::test::set_params({{"LITRACELVL", 0x10}});
  xot_set_line_writer(collect_line);
  x25_trace_reset_counter();
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_receiver(peer, {}));
  ASSERT_EQ(peer.next()[2], X25_CALL_ACCEPTED);
  std::vector<std::string> starts;
  for (const auto &l : g_lines)
    if (l.find("---- start") != std::string::npos || l.find(") ---- start") != std::string::npos) starts.push_back(l);
  // One packet in and one out, the call and its acceptance. A second trace of the same packet in a
  // higher layer would raise the count. The rfind calls below, searching at position 0, test how
  // each line begins.
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].rfind("---- X.25 packet 1 (receive) ---- start", 0), 0u);
  EXPECT_EQ(starts[1].rfind("---- X.25 packet 2 (send) ---- start", 0), 0u);
}

// Atomic, because the peer's script moves the clock while the driver is reading it.
std::atomic<int64_t> g_now{1'700'000'000};
int64_t moved_clock() { return g_now.load(); }

TEST_F(XotDriver, AnUnansweredCallIsClearedWhenT21Expires) {
  kox_set_clock(moved_clock);
  Peer peer;
  const uint16_t port = peer.listen();
  sender(port);
  peer.run([&peer] {
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.next()[2], X25_CALL_REQUEST);
    g_now += 201;  // T21 is 200 s: the next idle second of the wait finds it expired
    // T21's expiry makes the driver clear the call itself, with diagnostic 0x30, and wait for the
    // confirmation. The attach then reports the call as not accepted, with that diagnostic in the
    // message.
    EXPECT_EQ(peer.next(), (Bytes{0x10, 0x01, 0x13, 0x00, 0x30}));
    peer.send({0x10, 0x01, 0x17});
  });
  EXPECT_EQ(XOT_snd_attach(&own_, &partner_, &handle_), XOT_RC_NOT_ACCEPTED);
  peer.join();
  // The clock replaced here serves the whole process and stands still unless moved, so the real
  // one must be back before later timeouts are measured.
  kox_set_clock(nullptr);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "XOT_CON_SND: rc=2101039, create receiver failed for X.25 - cause=0x0 diag=0x30");
}

TEST_F(XotDriver, TheInterruptOfTheProcessEndsAReceiveAndASend) {
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(connected_sender(peer));
  // Set before the calls, so the receive, which has no data coming, must notice the flag within
  // its wait, and the send must notice it before the first packet goes out.
  rplSetAbortFlag(1);
  std::string buf(8, '#');
  int32_t len = 8;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(XOT_rcv_data(handle_, buf.data(), &len), XOT_RC_STOP);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(XOT_snd_data(handle_, "x", 1), XOT_RC_STOP);
  // The flag holds for the whole process and would stop the operations of later tests too.
  rplSetAbortFlag(0);
  EXPECT_EQ(ctx()->vs, 0) << "nothing was sent";
}

// The listener's ready signal of the child that serves a call.
const zyn::test::Pipe *g_ready_pipe = nullptr;
void signal_ready(const char *name, const char *) {
  if (std::strcmp(name, "XOT_READY") == 0 && g_ready_pipe != nullptr) g_ready_pipe->signal('R');
}

// Two drivers, each its own process: the buffer the sender sends comes
// back from the receiver, with both windows 2, packets of 4,096 octets and
// the D bit, and the call is cleared in order.
TEST_F(XotDriver, TwoDriversCarryABufferBothWays) {
  const uint16_t port = zyn::test::line::free_port();
  zyn::test::Pipe ready;
  // Set before the child is started so that the child's copy of the variable holds the pipe. The
  // parent clears its own copy right afterwards.
  g_ready_pipe = &ready;
  // The value returned becomes the child's exit status, and the numbers 1 to 6 tell which step
  // failed when the parent collects it at the end.
  const pid_t child = zyn::test::spawn([port] {
    xot_set_message_writer(signal_ready);
    X25LineParms own = record("XOTX");
    own.L3PACKETSZ = 4096;
    own.DBIT = 1;
    std::strcpy(own.XADDRESS, "567");
    std::snprintf(own.RECV_ALIAS, sizeof own.RECV_ALIAS, "127.0.0.1:%u", port);
    X25LineParms caller{};
    void *handle = nullptr;
    if (XOT_rcv_attach(&own, &caller, 0, &handle) != 0) return 1;
    if (std::strcmp(caller.XADDRESS, "1234") != 0) return 2;
    // Packet sizes are kept as powers of two: 2 to the power of 12 is 4,096.
    if (xotCtxFromHandle(handle)->fac.psize_out != 12 || xotCtxFromHandle(handle)->fac.win_out != 2) return 3;
    std::vector<char> buf(XOT_RCV_BUFFER);
    // A length of 0 on entry does not mean no room: the buffer of XOT_RCV_BUFFER octets is filled
    // with the 20,000 that arrive.
    int32_t len = 0;
    if (XOT_rcv_data(handle, buf.data(), &len) != 0) return 4;
    if (XOT_snd_data(handle, buf.data(), len) != 0) return 5;
    // The child waits for the clear and the parent, detaching with 0, sends it, so the two ends do
    // not clear at the same time.
    return XOT_detach(handle, 1) == 0 ? 0 : 6;
  });
  ASSERT_GT(child, 0);
  g_ready_pipe = nullptr;
  // Every step runs only after the one before it worked; the child is
  // waited for (and killed when it hangs) whatever happened.
  sender(port, "XOTX", 1);
  partner_.L3PACKETSZ = 4096;
  std::string out(20000, '\0');
  // The alphabet repeats every 26 octets, which does not divide 4,096, so packets swapped or
  // repeated would show in the comparison. The 20,000 octets need five packets, more than the
  // window of 2 lets out at once.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('A' + i % 26);
  std::string in(XOT_RCV_BUFFER, '#');
  int32_t len = 0;
  // The chain stops at the first failure, and the attach comes after the child's ready signal
  // because a connect before the listener exists would be refused.
  const bool ok = ready.wait(10000) == 'R' && XOT_snd_attach(&own_, &partner_, &handle_) == 0 &&
                  XOT_snd_data(handle_, out.data(), static_cast<int32_t>(out.size())) == 0 &&
                  XOT_rcv_data(handle_, in.data(), &len) == 0;
  EXPECT_TRUE(ok) << (g_messages.empty() ? std::string() : g_messages.back());
  EXPECT_EQ(in.substr(0, static_cast<size_t>(len)), out);
  if (handle_ != nullptr) {
    EXPECT_EQ(XOT_detach(handle_, 0), 0);
  }
  handle_ = nullptr;
  EXPECT_EQ(zyn::test::wait_for(child, 20000), 0);
}

// The transmitter's stop events live in the database directory: the tests
// that use them run in a child with its own environment.
class XotStop : public zyn::test::EnvTest {};

TEST_F(XotStop, AStopWhileListeningEndsWithinASecondAndSignalsNothing) {
  zyn::test::write_file(env_, "DB = '" + tmp_.dir("db") + "'\n");
  zyn::test::in_child([] {
    zyn::test::set_params({{"LITRACELVL", 0}});
    // Creates the stop events before the setter process is started, so that both processes work on
    // the same ones.
    ASSERT_EQ(InitStopRequest(STOPREQ_TRANSMITTER), 0);
    g_messages.clear();
    xot_set_message_writer(collect_message);
    const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(event, 0);
    X25LineParms own = record("XOTI");
    std::snprintf(own.RECV_ALIAS, sizeof own.RECV_ALIAS, "127.0.0.1:%u", zyn::test::line::free_port());
    // The stop comes from another process half a second later, when the attach below is already
    // waiting for a call. The limit of 2.5 seconds leaves room for that delay and a wait that
    // looks for stops about once a second.
    const pid_t setter = zyn::test::spawn([] {
      ::usleep(500 * 1000);
      return SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP);
    });
    ASSERT_GT(setter, 0);
    void *handle = nullptr;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(XOT_rcv_attach(&own, nullptr, event, &handle), XOT_RC_STOP);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(zyn::test::wait_for(setter), 0);
    uint64_t count = 0;
    // An eventfd that was never set has a count of zero, and a non-blocking read of it fails. The
    // transmitter must not take a stopped listener for one that has taken a call.
    EXPECT_EQ(::read(event, &count, sizeof count), -1) << "the event is not set";
    EXPECT_TRUE(g_messages.empty()) << "a stop is no failure";
    // The stopped attach also hands out its context, which still has to be detached.
    EXPECT_EQ(XOT_detach(handle, 0), 0);
  }, 30000);
}

// The driver's messages as the operator reads them, from the shipped
// catalogue.
class XotMessages : public zyn::test::EnvTest {};

// Builds a message from the catalogue with the given arguments. The text is allocated by lpmsg,
// copied and then freed here. On failure the return code takes its place, so the search in the
// test fails and shows that code.
std::string formatted(const char *name, ...) {
  va_list ap;
  va_start(ap, name);
  LPMSGTEXT *m = nullptr;
  const int rc = lpmsg(LPMSG_ALLOC, &m, "E", "LINE", name, 2, &ap);
  va_end(ap);
  std::string text = rc == 0 && m != nullptr ? m->text : "lpmsg " + std::to_string(rc);
  std::free(m);
  return text;
}

TEST_F(XotMessages, ReadAsSentences) {
  // Points the catalogue lookup at the message files of the source tree and fixes the language, so
  // the result does not depend on an installed system.
  write_env("SYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'\nLANGUAGE = E\n");
  zyn::test::in_child([] {
    const char *cause = " rc=2101039, create receiver failed for X.25 - cause=0x1 diag=0x43";
    struct Row {
      const char *name, *who, *text, *want;
    } rows[] = {
        {"XOT_READY", "R_4711", "1998", "Process R_4711 waits for an XOT call on port 1998."},
        {"XOT_CON_SND", "S_4711", cause,
         "Process S_4711: the XOT call could not be set up: rc=2101039, create receiver failed for X.25 - "
         "cause=0x1 diag=0x43."},
        {"XOT_CON_RCV", "R_4711", " rc=2101038, create receiver failed for X.25 ",
         "Process R_4711: the XOT receiver could not take a call: rc=2101038, create receiver failed for X.25 ."},
        {"XOT_RCV_DATA", "R_1", " rc=2101016, receive failed - cause=0x0 diag=0x27",
         "Process R_1: receiving over XOT failed: rc=2101016, receive failed - cause=0x0 diag=0x27."},
        {"XOT_SND_DATA", "S_1", " rc=2101040, try send data, but is not connected - cause=0x0 diag=0x0",
         "Process S_1: sending over XOT failed: rc=2101040, try send data, but is not connected - cause=0x0 "
         "diag=0x0."},
    };
    for (const Row &r : rows) {
      const std::string got = formatted(r.name, r.who, r.text, 0);
      // Searches for the sentence instead of comparing the whole, so anything the formatted
      // message carries around it does not matter.
      EXPECT_NE(got.find(r.want), std::string::npos) << got;
    }
  });
}

}  // namespace
