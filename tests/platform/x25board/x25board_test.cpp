// The board layer against the real x25sim: requests and their replies,
// two processes calling each other, the network's outcomes and injections,
// PVCs, and cancelled requests that leave their blocks alone.
#include "platform/x25board/x25board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/x25board/x25text.h"
#include "support/case_name.h"
#include "tests/platform/x25board/x25kit_fixture.h"

namespace {

using zyn::test::BoardEnd;
using zyn::test::X25Net;

// Connects a (calling 4711 from 1234) and b (listening on 4711).
void connect(BoardEnd& a, BoardEnd& b) {
  // Both listen and call wait for their reply, so the listen needs a thread of its own. Their
  // order does not matter: call() tries again while the cause is 33. b belongs to the thread until
  // the join.
  std::thread t([&] { EXPECT_EQ(b.listen("4711").at(2), 0); });
  EXPECT_EQ(a.call("4711", "1234"), 0);
  t.join();
}

// Byte i is (i * 7 + seed * 13) & 0xFF, so seeds 0, 1 and 2 start with 0, 13 and 26, and
// neighbouring buffers differ from their first byte on.
std::string bytes(int n, int seed) { return zyn::test::pattern(n, seed); }

TEST(X25Board, WithoutANetworkTheBoardDoesNotOpen) {
  ::unsetenv("ZYNX25_NET");
  int err = 0;
  EXPECT_EQ(x25b_open(1, &err), -1);
  EXPECT_EQ(err, X25B_FILE_NOT_FOUND);
}

struct DeviceCase {
  const char* name;
  const char* device;
  int error;  // 0: the board opens
};

class X25BoardDevice : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(X25BoardDevice, OpensOnlyTheNameOfABoard) {
  X25Net net;
  ASSERT_TRUE(net.up());
  // Starts at -1, not 0, so that a successful open has to write the 0 itself.
  int err = -1;
  const int h = x25b_open_device(GetParam().device, &err);
  EXPECT_EQ(err, GetParam().error);
  if (GetParam().error == 0) {
    EXPECT_GT(h, 0);
    EXPECT_EQ(x25b_close(h), 0);
  } else {
    EXPECT_EQ(h, -1);
  }
}

// In memory the first name reads \\.\x251: the doubled backslashes also keep \x from starting a
// hex escape. Exactly one digit may follow the x25.
const DeviceCase kDevices[] = {
    {"BoardOne", "\\\\.\\x251", 0},        {"BoardNine", "\\\\.\\x259", 0},
    {"TwoDigits", "\\\\.\\x2512", X25B_FILE_NOT_FOUND}, {"NoNumber", "\\\\.\\x25", X25B_FILE_NOT_FOUND},
    {"Letter", "\\\\.\\x25a", X25B_FILE_NOT_FOUND},    {"OtherDevice", "\\\\.\\x261", X25B_FILE_NOT_FOUND},
    {"NoPrefix", "x251", X25B_FILE_NOT_FOUND},          {"Empty", "", X25B_FILE_NOT_FOUND},
};
INSTANTIATE_TEST_SUITE_P(Names, X25BoardDevice, ::testing::ValuesIn(kDevices), zyn::test::NamedCase());

TEST(X25Board, ANullDeviceNameIsNoDevice) {
  int err = 0;
  EXPECT_EQ(x25b_open_device(nullptr, &err), -1);
  EXPECT_EQ(err, X25B_FILE_NOT_FOUND);
}

TEST(X25Board, BadRequestsAreRefusedWithoutTouchingTheBlock) {
  X25Net net;
  ASSERT_TRUE(net.up());
  int err = 0;
  // A number out of range is an invalid parameter, whereas a device name that fits no board is
  // reported as not found.
  EXPECT_EQ(x25b_open(10, &err), -1);
  EXPECT_EQ(err, X25B_INVALID_PARAMETER);
  BoardEnd a;
  ASSERT_GT(a.handle(), 0) << a.open_error();
  // The block itself is well formed, so each refusal below comes from the one argument that was
  // changed.
  auto block = zyn::test::setup_block(X25B_CMD_CALL, "4711", "1234");
  const auto before = block;
  EXPECT_EQ(x25b_ioctl(a.handle() + 100, X25B_IOCTL, block.data(), 144, a.event()), X25B_INVALID_HANDLE);
  EXPECT_EQ(x25b_ioctl(a.handle(), 0x222A84, block.data(), 144, a.event()), X25B_INVALID_PARAMETER);
  // One byte less than the 144 of a call block; the next line's 40 does not even reach byte 41,
  // where a data block's bytes begin.
  EXPECT_EQ(x25b_ioctl(a.handle(), X25B_IOCTL, block.data(), 143, a.event()), X25B_INVALID_PARAMETER);
  EXPECT_EQ(x25b_ioctl(a.handle(), X25B_IOCTL, block.data(), 40, a.event()), X25B_INVALID_PARAMETER);
  EXPECT_EQ(x25b_ioctl(a.handle(), X25B_IOCTL, block.data(), 144, -1), X25B_INVALID_PARAMETER);
  EXPECT_EQ(x25b_ioctl(a.handle(), X25B_IOCTL, nullptr, 144, a.event()), X25B_INVALID_PARAMETER);
  EXPECT_EQ(block, before);
  // A refusal is told by the return value alone. A signal as well would be taken for the reply of
  // the next request on this eventfd.
  EXPECT_FALSE(a.signalled(100));
  EXPECT_EQ(x25b_cancel(a.handle() + 100), X25B_INVALID_HANDLE);
}

TEST(X25Board, TwoProcessesCallEachOtherAndExchangeBuffersWithTheirDBit) {
  X25Net net;
  ASSERT_TRUE(net.up());
  // The empty buffer, the largest one and sizes next to the edges. Each size is also the pattern's
  // seed, and its parity picks the D bit: set for 1, 2047 and 4095, clear for 0 and 4096.
  const int sizes[] = {0, 1, 2047, 4095, 4096};
  const pid_t child = zyn::test::fork_child([&] {
    BoardEnd b(2);
    const auto in = b.listen("4711");
    // listen() gives an empty vector when no reply came, so the size must hold before any byte is
    // indexed.
    ASSERT_EQ(in.size(), 144u);
    EXPECT_EQ(in[2], 0);
    EXPECT_NE(in[3], 0) << "a channel";
    // Byte 44 counts digits, not bytes: 4 digits lie packed in two bytes, 0x12 0x34. In the
    // listen's reply this field names the caller, and the one at 135 the number called.
    EXPECT_EQ(zyn::test::unbcd(&in[45], in[44]), "1234") << "the calling address";
    EXPECT_EQ(zyn::test::unbcd(&in[136], in[135]), "4711") << "the called address";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&in[54]), in[53]), std::string("\xC0\x01", 2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&in[71]), in[70]), "\x42\x0A\x0A");
    for (const int n : sizes) {
      const auto rx = b.receive();
      ASSERT_EQ(rx.cause, 0);
      EXPECT_EQ(rx.data, bytes(n, n));
      EXPECT_EQ(rx.dbit, n % 2 == 1);
      EXPECT_EQ(b.send(rx.data, rx.dbit), 0);  // back as it came
    }
    // The parent's clear(0, 9) arrives here: the diagnostic is passed on as given, while the cause
    // reads 22.
    const auto end = b.receive();
    EXPECT_EQ(end.cause, 22) << "cleared by the partner";
    EXPECT_EQ(end.diag, 9);
    EXPECT_EQ(b.send("late"), 22) << "the circuit stays cleared";
    EXPECT_EQ(b.clear(), 0);
  });
  ASSERT_GT(child, 0);
  // Opened after the fork, so the child holds no copy of this end's handle or eventfd.
  BoardEnd a(1);
  ASSERT_EQ(a.call("4711", "1234", std::string("\xC0\x01", 2), "\x42\x0A\x0A"), 0);
  for (const int n : sizes) {
    ASSERT_EQ(a.send(bytes(n, n), n % 2 == 1), 0);
    const auto rx = a.receive();
    ASSERT_EQ(rx.cause, 0);
    EXPECT_EQ(rx.data, bytes(n, n));
    EXPECT_EQ(rx.dbit, n % 2 == 1);
  }
  EXPECT_EQ(a.clear(0, 9), 0);
  EXPECT_EQ(zyn::test::wait_for(child, 20000), 0);
}

TEST(X25Board, TenMebibytesTravelWholeAndInOrderBetweenTwoProcesses) {
  X25Net net;
  ASSERT_TRUE(net.up());
  // 2560 * 4096 = 10,485,760 bytes, which is 10 MiB.
  constexpr int kBuffers = 2560;  // of 4,096 bytes
  const pid_t child = zyn::test::fork_child([&] {
    BoardEnd b(2);
    ASSERT_EQ(b.listen("4711").at(2), 0);
    // The sender runs ahead until the network holds it back.
    for (int i = 0; i < kBuffers; ++i) ASSERT_EQ(b.send(bytes(4096, i)), 0) << i;
    // Waiting for the clear keeps the child's board open until the parent has read everything;
    // returning earlier would close it with buffers still on their way.
    EXPECT_EQ(b.receive().cause, 22);
  });
  ASSERT_GT(child, 0);
  BoardEnd a(1);
  ASSERT_EQ(a.call("4711", "1234"), 0);
  // The index is the seed the sender used, so a buffer lost or swapped with its neighbour fails at
  // the round where it happens.
  for (int i = 0; i < kBuffers; ++i) {
    const auto rx = a.receive();
    ASSERT_EQ(rx.cause, 0) << i;
    ASSERT_EQ(rx.data, bytes(4096, i)) << i;
  }
  EXPECT_EQ(a.clear(), 0);
  EXPECT_EQ(zyn::test::wait_for(child, 30000), 0);
}

struct Outcome {
  const char* name;
  const char* injection;  // "" for none
  int cause, diag;
};

class X25BoardOutcome : public ::testing::TestWithParam<Outcome> {};

TEST_P(X25BoardOutcome, TheCallIsClearedWithTheNetworksCause) {
  const Outcome& c = GetParam();
  X25Net net;
  ASSERT_TRUE(net.up());
  if (*c.injection != '\0') {
    ASSERT_EQ(net.control(c.injection), "OK");
  }
  BoardEnd a;
  // Without retry, because 33 is an expected outcome here and call() would otherwise repeat it 200
  // times with 20 ms between tries.
  EXPECT_EQ(a.call("4711", "1234", "", "", false), c.cause);
  EXPECT_EQ(a.last().at(1), c.diag);
  EXPECT_STRNE(x25b_cause_text(c.cause), "Unknown error.");
}

const Outcome kOutcomes[] = {
    {"NobodyListens", "", 33, 0},
    {"NoDte", "nodte diag=4", 33, 4},
    {"Refused", "refuse diag=5", 20, 5},
    {"Busy", "busy", 21, 0},
};
INSTANTIATE_TEST_SUITE_P(Injections, X25BoardOutcome, ::testing::ValuesIn(kOutcomes), zyn::test::NamedCase());

TEST(X25Board, ARemoteClearMidTransferReachesBothEnds) {
  X25Net net;
  ASSERT_TRUE(net.up());
  BoardEnd a, b;
  connect(a, b);
  // Injected after the connect, so the count covers data alone: buffers 0 and 1 arrive and the
  // third meets the clear. Its send still replies 0, so a good reply to a send does not prove that
  // the partner got the buffer.
  ASSERT_EQ(net.control("clear after=2 diag=5"), "OK");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.send(bytes(100, i)), 0);
  EXPECT_EQ(b.receive().data, bytes(100, 0));
  EXPECT_EQ(b.receive().data, bytes(100, 1));
  for (BoardEnd* e : {&b, &a}) {
    const auto rx = e->receive();
    EXPECT_EQ(rx.cause, 22);
    EXPECT_EQ(rx.diag, 5);
  }
  EXPECT_EQ(a.send("more"), 22);
}

TEST(X25Board, AResetLosesThePacketAndTheCircuitGoesOn) {
  X25Net net;
  ASSERT_TRUE(net.up());
  BoardEnd a, b;
  connect(a, b);
  ASSERT_EQ(net.control("reset diag=3"), "OK");
  EXPECT_EQ(a.send("lost"), 0);
  // Each end has to take its own reset report first; otherwise b's next receive would return cause
  // 70 instead of the data.
  for (BoardEnd* e : {&b, &a}) {
    const auto rx = e->receive();
    EXPECT_EQ(rx.cause, 70);
    EXPECT_EQ(rx.diag, 3);
  }
  EXPECT_EQ(a.send("after"), 0);
  EXPECT_EQ(b.receive().data, "after");
}

TEST(X25Board, ANetworkThatEndsEndsThePendingRequests) {
  X25Net net;
  ASSERT_TRUE(net.up());
  BoardEnd a, b;
  connect(a, b);
  // Started by hand, since receive() would block until its reply, and this request must still be
  // pending when the network stops.
  std::vector<uint8_t> block = zyn::test::channel_block(X25B_CMD_RECEIVE, a.vc());
  ASSERT_EQ(x25b_ioctl(a.handle(), X25B_IOCTL, block.data(), X25B_DATA_BLOCK, a.event()), X25B_IO_PENDING);
  EXPECT_EQ(net.stop(), 0);
  ASSERT_TRUE(a.signalled(5000));
  EXPECT_EQ(block[2], 6) << x25b_cause_text(block[2]);
  // b had nothing pending, so it learns of the end through the replies to its next requests.
  EXPECT_EQ(b.send("nobody carries it"), 6);
  EXPECT_EQ(b.receive().cause, 6);
}

TEST(X25Board, APvcNumberJoinsTwoEnds) {
  X25Net net;
  ASSERT_TRUE(net.up());
  BoardEnd a, b, other;
  // Neither end listens or gives an address; a request is answered once the other end has named
  // the same number, hence the thread.
  std::thread t([&] { EXPECT_EQ(b.pvc(7), 0); });
  EXPECT_EQ(a.pvc(7), 0);
  t.join();
  EXPECT_EQ(a.send("over the pvc", true), 0);
  const auto rx = b.receive();
  EXPECT_EQ(rx.data, "over the pvc");
  EXPECT_TRUE(rx.dbit);
  EXPECT_EQ(b.send("back"), 0);
  EXPECT_EQ(a.receive().data, "back");
  // PVC 8 has no other end: the request stays pending.
  EXPECT_TRUE(other.run(zyn::test::setup_block(X25B_CMD_CALL, "", "", "", "", true, 8), 300).empty());
}

TEST(X25Board, OverlappedSendsLeaveInTheOrderTheyStarted) {
  X25Net net;
  ASSERT_TRUE(net.up());
  BoardEnd a, b;
  connect(a, b);
  constexpr int kSends = 40;
  std::vector<std::vector<uint8_t>> blocks;
  // The requests keep pointers into these blocks, so the blocks must outlive the last reply.
  for (int i = 0; i < kSends; ++i) blocks.push_back(zyn::test::channel_block(X25B_CMD_SEND, a.vc(), bytes(1000, i)));
  for (auto& blk : blocks)
    ASSERT_EQ(x25b_ioctl(a.handle(), X25B_IOCTL, blk.data(), X25B_DATA_BLOCK, a.event()), X25B_IO_PENDING);
  for (int i = 0; i < kSends; ++i) EXPECT_EQ(b.receive().data, bytes(1000, i)) << i;
  // All 40 sends share one eventfd, and a single read takes its whole count, so completion is
  // looked up in the blocks instead of counting signals.
  EXPECT_TRUE(zyn::test::eventually([&] {
    return std::all_of(blocks.begin(), blocks.end(), [](const auto& blk) { return blk[2] == 0 && blk[0] == 2; });
  }, 5000));
}

TEST(X25Board, LengthsAndChannelsOutsideTheCircuitAreRefused) {
  X25Net net;
  ASSERT_TRUE(net.up());
  BoardEnd a, b;
  connect(a, b);
  // The block carries 4096 bytes; just its length field is raised by one, low byte first: 0x1001
  // is 4097.
  auto big = zyn::test::channel_block(X25B_CMD_SEND, a.vc(), std::string(4096, 'x'));
  big[7] = 0x01;  // DataLen 4097
  big[8] = 0x10;
  EXPECT_EQ(a.run(big).at(2), 17);
  EXPECT_EQ(a.run(zyn::test::channel_block(X25B_CMD_SEND, a.vc() + 1, "x")).at(2), 9);
  BoardEnd c;
  EXPECT_EQ(c.call("47110000000000000", "1234", "", "", false), 8) << "17 digits";
  EXPECT_EQ(a.send(std::string(4096, 'y')), 0);
  EXPECT_EQ(b.receive().data, std::string(4096, 'y'));
  // A buffer above the receive's room is refused and dropped.
  EXPECT_EQ(a.send("eleven char"), 0);
  auto small = zyn::test::channel_block(X25B_CMD_RECEIVE, b.vc());
  // In a receive these two bytes give the room, low byte first. 10 is one less than the 11 bytes
  // waiting.
  small[7] = 10;
  small[8] = 0;
  EXPECT_EQ(b.run(small).at(2), 17);
  EXPECT_EQ(a.send("next"), 0);
  EXPECT_EQ(b.receive().data, "next");
}

TEST(X25Board, ACancelledRequestNeverWritesItsBlock) {
  X25Net net;
  ASSERT_TRUE(net.up());
  BoardEnd a, b;
  connect(a, b);
  // Two receives pending on b: one block stays to be looked at, one is freed
  // (the address sanitizer sees any later write into it).
  std::vector<uint8_t> kept = zyn::test::channel_block(X25B_CMD_RECEIVE, b.vc());
  const auto before = kept;
  auto freed = std::make_unique<std::vector<uint8_t>>(zyn::test::channel_block(X25B_CMD_RECEIVE, b.vc()));
  ASSERT_EQ(x25b_ioctl(b.handle(), X25B_IOCTL, kept.data(), X25B_DATA_BLOCK, b.event()), X25B_IO_PENDING);
  ASSERT_EQ(x25b_ioctl(b.handle(), X25B_IOCTL, freed->data(), X25B_DATA_BLOCK, b.event()), X25B_IO_PENDING);
  EXPECT_EQ(x25b_cancel(b.handle()), 0);
  // Freed as soon as the cancel has returned: from then on the board may no longer hold a pointer
  // to the block.
  freed.reset();
  EXPECT_EQ(a.send("first"), 0);
  EXPECT_EQ(a.send("second"), 0);
  EXPECT_EQ(b.receive().data, "first") << "a cancelled receive takes nothing";
  EXPECT_EQ(b.receive().data, "second");
  EXPECT_EQ(kept, before);
  // receive() waits on this same eventfd, so a stray signal would also have ended one of the
  // receives above too early.
  EXPECT_FALSE(b.signalled(100)) << "no completion of a cancelled request";
}

TEST(X25Board, CancelsRacingTheDataLoseAndRepeatNoBuffer) {
  X25Net net;
  ASSERT_TRUE(net.up());
  BoardEnd a, b;
  connect(a, b);
  constexpr int kRounds = 200;
  std::vector<std::string> seen;
  // Each round has two fair endings: the receive completes and its block holds a buffer, or the
  // cancel wins and the buffer waits for a later receive. If the cancel wins in round 5, round 6
  // may deliver buffer 5, and the order still holds.
  for (int i = 0; i < kRounds; ++i) {
    auto blk = std::make_unique<std::vector<uint8_t>>(zyn::test::channel_block(X25B_CMD_RECEIVE, b.vc()));
    ASSERT_EQ(x25b_ioctl(b.handle(), X25B_IOCTL, blk->data(), X25B_DATA_BLOCK, b.event()), X25B_IO_PENDING);
    ASSERT_EQ(a.send(bytes(100, i)), 0);
    ASSERT_EQ(x25b_cancel(b.handle()), 0);
    // A timeout of 0 is enough because the cancel has settled the matter. Reading the signal also
    // keeps it from being taken for the next round's completion.
    if (b.signalled(0)) {  // it completed before the cancel
      EXPECT_EQ((*blk)[2], 0);
      seen.emplace_back(reinterpret_cast<const char*>(blk->data() + 41), (*blk)[7] | ((*blk)[8] << 8));
    }
    blk.reset();  // freed at once: a late write would be seen by the address sanitizer
  }
  // Collects the buffers left behind by winning cancels; the loop ends when 300 ms bring no reply
  // and the cause stays -1.
  for (BoardEnd::Rx rx; (rx = b.receive(300)).cause == 0;) seen.push_back(rx.data);
  // Too few means a cancel swallowed a buffer, too many that one was delivered twice.
  ASSERT_EQ(seen.size(), static_cast<size_t>(kRounds));
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], bytes(100, i)) << i;
}

TEST(X25Board, ACancelledListenIsWithdrawnFromTheNetwork) {
  X25Net net;
  ASSERT_TRUE(net.up());
  BoardEnd a, b;
  // After 300 ms without a reply, run() cancels the listen. If it lived on in the network, the
  // call below would be accepted instead of ending with cause 33.
  EXPECT_TRUE(b.listen("4711", 300).empty()) << "nobody called";
  // The network may see the call before the withdrawn listen's end.
  EXPECT_TRUE(zyn::test::eventually([&] { return a.call("4711", "1234", "", "", false) == 33; }, 5000));
}

}  // namespace
