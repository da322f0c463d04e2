// The TCP/IP line driver: the stream transmission header byte for byte,
// refused headers, a partner's close inside a buffer, and a responder and an
// initiator that connect and exchange commands on loopback.
#include "comm/line/rpltcp.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "comm/line/rpl.h"
#include "comm/line/rpltsock.h"
#include "tests/comm/line/line_fixture.h"
#include "tests/support/child.h"
#include "tests/support/params.h"

namespace {

using namespace zyn::test::line;  // NOLINT: the folder's helpers

// header is compared only where rc is 0; the refused rows leave it empty.
struct PutRow {
  const char *name;
  int32_t length;
  int rc;
  std::string header;
};
class HeaderPut : public ::testing::TestWithParam<PutRow> {};
// The header is 0x10 followed by a three-byte length, highest byte first, which includes the
// header's own four bytes. For 99999 that is 100003, or 0x0186a3. The largest command is 0xfffffb,
// which gives 0xffffff; one byte more no longer fits and is refused.
TEST_P(HeaderPut, WritesVersionFlagsAndLength) {
  unsigned char out[RPLT_HEADER_SIZE] = {};
  ASSERT_EQ(rplt_header_put(GetParam().length, out), GetParam().rc);
  if (GetParam().rc == 0) {
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 4), GetParam().header);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, HeaderPut,
                         ::testing::Values(PutRow{"Empty", 0, 0, bytes({0x10, 0, 0, 4})},
                                           PutRow{"Hundred", 100, 0, bytes({0x10, 0, 0, 0x68})},
                                           PutRow{"Exchange", 99999, 0, bytes({0x10, 0x01, 0x86, 0xa3})},
                                           PutRow{"Largest", 0xfffffb, 0, bytes({0x10, 0xff, 0xff, 0xff})},
                                           PutRow{"TooLarge", 0xfffffc, RPLT_RC_BAD_HEADER, ""},
                                           PutRow{"Negative", -1, RPLT_RC_BAD_HEADER, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// One frame as the partner writes it, what the driver makes of it with a
// buffer of capacity bytes, and whether the partner closes after it.
struct FrameRow {
  const char *name;
  std::string wire;
  int32_t capacity;
  bool close_after;
  int rc;
  std::string command;
};
class Receive : public ::testing::TestWithParam<FrameRow> {};
// The frame is written in full before the driver reads, so one thread is enough. The rows then
// check the order of the decisions: version and length first, the command afterwards.
TEST_P(Receive, ChecksTheHeaderBeforeTheCommand) {
  const FrameRow &row = GetParam();
  // Bounds the wait for bytes that never come. The setting outlives this row, so it is set to 600
  // again at the end.
  rplt_set_otimeout(10);
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  write_all(p.far, row.wire);
  if (row.close_after) {
    ::close(p.far);
    p.far = -1;
  }
  TcpLineParms parms{};
  parms.socket = static_cast<int16_t>(p.near);
  // Eight marker bytes follow the capacity. They show a write past the command, and they keep the
  // index len valid when the command fills the buffer, as with 100 of 100.
  std::string buf(static_cast<size_t>(row.capacity) + 8, '#');
  // Goes in as the buffer's capacity and comes back as the length of the command.
  int32_t len = row.capacity;
  ASSERT_EQ(rpltre(parms.SID, &parms, buf.data(), &len), row.rc);
  if (row.rc == 0) {
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(len)), row.command);
    EXPECT_EQ(buf[static_cast<size_t>(len)], '#') << "nothing is written past the command";
  }
  rplt_set_otimeout(600);
}
// Lengths include the header: 0x68 is 104, exactly the 100 bytes that fit, while 0xcc announces
// 200 and is refused. 0x14 promises 16 bytes but five arrive before the close. In the first byte
// 0x1f passes and 0x20 does not, so just the upper half is checked.
INSTANTIATE_TEST_SUITE_P(
    Table, Receive,
    ::testing::Values(
        FrameRow{"Empty", bytes({0x10, 0, 0, 4}), 100, false, 0, ""},
        FrameRow{"Command", bytes({0x10, 0, 0, 9}) + "F00\r\n", 100, false, 0, "F00\r\n"},
        FrameRow{"ExactlyTheCapacity", bytes({0x10, 0, 0, 0x68}) + std::string(100, 'D'), 100, false, 0,
                 std::string(100, 'D')},
        FrameRow{"FlagsAreNotChecked", bytes({0x1f, 0, 0, 6}) + "ab", 100, false, 0, "ab"},
        FrameRow{"AnotherVersion", bytes({0x20, 0, 0, 0x10}) + std::string(12, 'x'), 100, false, RPLT_RC_BAD_HEADER,
                 ""},
        FrameRow{"LengthBelowItsOwn", bytes({0x10, 0, 0, 3}) + "abc", 100, false, RPLT_RC_BAD_HEADER, ""},
        FrameRow{"MoreThanTheBuffer", bytes({0x10, 0, 0, 0xcc}) + std::string(200, 'x'), 100, false,
                 RPLT_RC_TOO_LONG, ""},
        FrameRow{"ClosedInsideTheCommand", bytes({0x10, 0, 0, 0x14}) + "12345", 100, true, RPLT_RC_RECEIVE, ""},
        FrameRow{"ClosedInsideTheHeader", bytes({0x10, 0}), 100, true, RPLT_RC_RECEIVE, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The frame announces 12 bytes, 8 of them command, for a buffer of 4. The driver must take the
// four header bytes and nothing more, so the whole text can still be read from the socket
// afterwards.
TEST(RpltReceive, RefusedHeaderLeavesTheCommandUnread) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  write_all(p.far, bytes({0x10, 0, 0, 0x0c}) + "too long");
  TcpLineParms parms{};
  parms.socket = static_cast<int16_t>(p.near);
  char buf[4];
  int32_t len = 4;
  ASSERT_EQ(rpltre(parms.SID, &parms, buf, &len), RPLT_RC_TOO_LONG);
  EXPECT_EQ(read_exact(p.near, 8, 2000), "too long");
}

TEST(RpltSend, FramesTheCommandByteForByte) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(make_pair("127.0.0.1", &p));
  std::string command(100, '\0');
  // Changing letters make a lost, doubled or reordered byte visible, which a block of equal bytes
  // would hide.
  for (size_t i = 0; i < command.size(); ++i) command[i] = static_cast<char>('A' + i % 26);
  TcpLineParms parms{};
  parms.socket = static_cast<int16_t>(p.near);
  ASSERT_EQ(rpltse(parms.SID, &parms, command.data(), 100, 0), 0);
  // An empty command still sends a bare header of length 4. The last argument is 1 here and 0
  // above, and the bytes on the wire take the same form for both.
  ASSERT_EQ(rpltse(parms.SID, &parms, "", 0, 1), 0);
  // 108 bytes are 4 + 100 for the first command and 4 for the empty one. Reading them together
  // also shows that nothing stands between the frames.
  EXPECT_EQ(read_exact(p.far, 108), bytes({0x10, 0, 0, 0x68}) + command + bytes({0x10, 0, 0, 4}));
}

// A responder and an initiator, each its own process as in a session: the
// responder (started by hand, without a stop-listening event) listens on
// the port and takes the call itself, and both exchange commands through
// the driver.  The transmitter's listener, which serves every call in a
// child, is tested with rpltlsn.
class RpltConnect : public ::testing::TestWithParam<const char *> {};
TEST_P(RpltConnect, ResponderAndInitiatorExchangeCommands) {
  const std::string address = GetParam();
  if (address == "::1" && !zyn::test::line::have_ipv6()) GTEST_SKIP() << "no IPv6 loopback";
  // Chosen before the fork, so that both processes know the same port, and for the address family
  // that will be used.
  const uint16_t port = free_port(address == "::1" ? AF_INET6 : AF_INET);
  ASSERT_NE(port, 0);
  const pid_t responder = zyn::test::fork_child([address, port] {
    zyn::test::set_params({{"LITRACELVL", 3}});
    rplt_set_otimeout(20);
    TcpLineParms r{};
    std::strcpy(r.INADDR, address.c_str());
    // The field is a signed 16-bit number, so a port above 32767 is stored as negative: 40000
    // becomes -25536. The comparison with listening_port() below shows that the driver reads it
    // back as unsigned.
    r.PORT = static_cast<int16_t>(port);
    r.socket = -1;
    char sid[RPL_SID_MAX + 1] = "LOCAL";
    ASSERT_EQ(rpltco(sid, &r, RPL_RESPONDER, 0), 0);
    EXPECT_EQ(zyn::rpltcp::listening_port(), port) << "a responder without a listener keeps its socket";
    char buf[128];
    int32_t len = sizeof buf;
    ASSERT_EQ(rpltre(sid, &r, buf, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "IODETTE FTP READY \r");
    ASSERT_EQ(rpltse(sid, &r, "XSSID", 5, 1), 0);
    rplSetEsidState(0, 0);
    EXPECT_EQ(rpltdi(sid, &r, 1), 0);  // waits until the initiator closes
    EXPECT_EQ(r.socket, -1);
  });
  zyn::test::in_child([address, port] {
    zyn::test::set_params({{"LITRACELVL", 0}});
    TcpLineParms i{};
    std::strcpy(i.SID, "PARTNER");
    std::strcpy(i.INADDR, address.c_str());
    i.PORT = static_cast<int16_t>(port);
    i.DIALCOUNT = 30;  // the responder may not listen yet
    i.DIALRTIME = 1;
    i.CNTIMEOUT = 5;
    i.socket = -1;
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    ASSERT_EQ(rpltco(sid, &i, RPL_INITIATOR, 0), 0);
    ASSERT_GE(i.socket, 0);
    ASSERT_EQ(rpltse(sid, &i, "IODETTE FTP READY \r", 19, 1), 0);
    char buf[128];
    int32_t len = sizeof buf;
    ASSERT_EQ(rpltre(sid, &i, buf, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "XSSID");
    rplSetEsidState(0, 0);
    EXPECT_EQ(rpltdi(sid, &i, 0), 0);
  }, 60000);
  // Collected last, because the responder's rpltdi returns after the initiator has closed. Its
  // failed checks happen in another process and reach this test through the exit status alone.
  EXPECT_EQ(zyn::test::wait_for(responder), 0);
}
INSTANTIATE_TEST_SUITE_P(Families, RpltConnect, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto &info) { return std::string(info.param) == "::1" ? "IPv6" : "IPv4"; });

TEST(RpltConnectParms, MissingTraceLevelIsTheParameterServicesResult) {
  zyn::test::in_child([] {
    // No parameter rows at all, so LITRACELVL is missing. Address and port are left empty too, yet
    // rpltco must return 12, the parameter service's result, and not a connection error.
    zyn::test::set_params({});
    TcpLineParms i{};
    i.socket = -1;
    char sid[RPL_SID_MAX + 1] = "PARTNER";
    EXPECT_EQ(rpltco(sid, &i, RPL_INITIATOR, 0), 12);
  });
}

}  // namespace
