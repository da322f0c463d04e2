// The panel client against a stand-in gateway on loopback: the hello record,
// frames cut from the stream however it arrives, the malformed heads it
// steps over, the ends of a connection, and the checks of rpaops's texts.
#include "panel/zynap.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "tests/panel/panel_server.h"
#include "tests/support/dates.h"

namespace zyn::test {
namespace {

// Drives the client's three calls, rpaops, rpardq and rpacls, against a PanelServer in the same
// process. The calls pass no handle, so the tests share one connection state, and a test that
// connects has to end with rpacls to leave the next one unconnected. The fixture opens the
// connection and takes the hello; the tests then send bytes from the server side and check what
// rpardq returns. Whole records are compared through their encoded bytes, which covers every field
// at once.
std::string encoded(const ActiveLine& l) {
  const auto rec = zyn::panel::panel_record_encode(l);
  return std::string(reinterpret_cast<const char*>(rec.data()), rec.size());
}

// A record with every field set to a value of its own.
ActiveLine rich_line(int32_t sid) {
  // The session number also goes into the start time and the station, so records 11 and 12 can't
  // be mistaken for each other. The 26 characters of the file name fill its 27-byte field behind
  // the length byte, leaving no NUL.
  ActiveLine l = panel_line('D', sid, 1700000000 + sid, "STATION" + std::to_string(sid), "VIRTUAL.FILE.NAME.26CHARSX");
  l.commandNumber = -7;
  l.roleFlags = 3;
  l.connectTime = 1699999999;
  l.recordTime = 1700000100;
  l.bufferSize = 4096;
  l.credit = -2;
  l.fileSizeKb = 123456;
  l.bytesDone = static_cast<int32_t>(0x89ABCDEF);
  l.lineType = 'X';
  return l;
}

// The count includes "." and ".." and the descriptor of the directory being read, so it is only
// good for comparing two calls: the surplus is the same in both.
int open_fds() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

class PanelClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.port(), 0);
    before_ = static_cast<uint32_t>(std::time(nullptr));
    // One thread can open first and accept later: the listening socket's queue completes the
    // connect, and the hello waits in the socket buffer. The times taken before and after the call
    // bracket the time stamp in the hello.
    ASSERT_EQ(rpaops(0, "127.0.0.1", server_.port_text().c_str(), 0), 0);
    after_ = static_cast<uint32_t>(zyn::test::fine_now());
    ASSERT_TRUE(server_.accept_client());
  }
  void TearDown() override { (void)rpacls(); }  // the next test starts unconnected

  PanelServer server_;
  uint32_t before_ = 0, after_ = 0;
};

TEST_F(PanelClient, AnnouncesItselfWithTheHelloRecordTimeMostSignificantByteFirst) {
  const std::string& h = server_.hello();
  ASSERT_EQ(h.size(), 10u);
  EXPECT_EQ(h[0], '~');
  EXPECT_EQ(h[1], 10);
  // Unsigned bytes keep values from 0x80 up from being sign-extended in the shifts. The time
  // 1700000000, for example, is sent as 0x65 0x53 0xF1 0x00.
  const auto* t = reinterpret_cast<const unsigned char*>(h.data() + 2);
  const uint32_t sent = (uint32_t{t[0]} << 24) | (uint32_t{t[1]} << 16) | (uint32_t{t[2]} << 8) | t[3];
  EXPECT_GE(sent, before_);
  EXPECT_LE(sent, after_);
  EXPECT_EQ(h.substr(6), std::string("AL\x01X", 4));
}

// One step of a stream script: send bytes, close, or read expecting a result
// (and, for 0, the record of that session).
struct Step {
  enum Kind { kSend, kClose, kRead } kind;
  std::string bytes;
  // Used by kRead alone; sid counts only when rc is 0.
  int rc = 0;
  int32_t sid = 0;
};

// In this namespace these helpers hide the socket functions send and read, which is why a real
// socket call below is written ::send.
Step send(std::string b) { return {Step::kSend, std::move(b)}; }
Step close_it() { return {Step::kClose, ""}; }
Step read(int rc, int32_t sid = 0) { return {Step::kRead, "", rc, sid}; }

struct StreamCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::vector<Step> steps;
};

class PanelStream : public PanelClient, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(PanelStream, YieldsTheRecordsAndCodesInOrder) {
  int at = 0;
  for (const Step& s : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(at++));
    if (s.kind == Step::kSend) {
      ASSERT_TRUE(server_.send(s.bytes));
    } else if (s.kind == Step::kClose) {
      server_.close_client();
    } else {
      ActiveLine got{};
      // rpardq waits while the connection is open and silent, so a script needs a send, a close or
      // a frame left from an earlier send before each read.
      ASSERT_EQ(rpardq(&got), s.rc);
      if (s.rc == 0) {
        EXPECT_EQ(encoded(got), encoded(rich_line(s.sid)));
      }
    }
  }
}

const std::string f1 = panel_frame(rich_line(11));
const std::string f2 = panel_frame(rich_line(12));
const std::string no_marker_junk = std::string(12, '\0');

// A read that gets part of a frame keeps it: 100 of 248 bytes give RPA_INCOMPLETE, and the other
// 148 complete the record. A malformed head is reported once, and the next read goes on at the
// following marker; with the length byte 0x64 that means stepping over 2 + 12 bytes to reach f1.
// An end of the connection gives RPA_ERR_CLOSED, whether or not part of a frame is held.
INSTANTIATE_TEST_SUITE_P(
    Streams, PanelStream,
    ::testing::Values(
        StreamCase{"TwoFramesInOneRead", {send(f1 + f2), read(0, 11), read(0, 12)}},
        StreamCase{"OneFrameOverTwoReads",
                   {send(f1.substr(0, 100)), read(RPA_INCOMPLETE), send(f1.substr(100)), read(0, 11)}},
        StreamCase{"AFrameHeadBehindAFrame",
                   {send(f1 + f2.substr(0, 10)), read(0, 11), send(f2.substr(10)), read(0, 12)}},
        StreamCase{"FirstByteNotMarkerThenTheNextGoodFrame", {send("xyz" + f1), read(RPA_ERR_NO_MARKER), read(0, 11)}},
        StreamCase{"JunkUpToTheNextMarkerInALaterRead",
                   {send("xyz"), read(RPA_ERR_NO_MARKER), send(f2), read(0, 12)}},
        StreamCase{"LengthByteOtherThan248ThenTheNextGoodFrame",
                   {send(std::string("~\x64", 2) + no_marker_junk + f1), read(RPA_ERR_BAD_LENGTH), read(0, 11)}},
        StreamCase{"LengthByteThree", {send(std::string("~\x03", 2) + f2), read(RPA_ERR_BAD_LENGTH), read(0, 12)}},
        StreamCase{"GatewayClosesInsideAFrame", {send(f1.substr(0, 50)), read(RPA_INCOMPLETE), close_it(), read(RPA_ERR_CLOSED)}},
        StreamCase{"GatewayClosesBetweenFrames", {send(f1), read(0, 11), close_it(), read(RPA_ERR_CLOSED)}}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return i.param.name; });

TEST_F(PanelClient, AfterCloseTheReadIsNotConnectedAndCloseAgainDoesNoHarm) {
  ASSERT_TRUE(server_.send(f1));
  EXPECT_EQ(rpacls(), 0);
  ActiveLine got{};
  // f1 was sent before the close but never read; a closed client must not hand it out.
  EXPECT_EQ(rpardq(&got), RPA_ERR_NOT_CONNECTED);
  EXPECT_EQ(rpacls(), 0);
  EXPECT_EQ(rpardq(&got), RPA_ERR_NOT_CONNECTED);
}

TEST_F(PanelClient, AReadWaitingInAnotherThreadIsWokenByClose) {
  auto reader = std::async(std::launch::async, [] {
    ActiveLine got{};
    return rpardq(&got);
  });
  // The reader waits on the connection (nothing is sent); a close from here
  // must end that wait, not a second's poll later with data.
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(rpacls(), 0);
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A close from this side gives RPA_ERR_NOT_CONNECTED; RPA_ERR_CLOSED is for an end made by the
  // gateway.
  EXPECT_EQ(reader.get(), RPA_ERR_NOT_CONNECTED);
  // The reader closed the descriptor on its way out: a new connection works.
  PanelServer again;
  ASSERT_EQ(rpaops(0, "127.0.0.1", again.port_text().c_str(), 0), 0);
  ASSERT_TRUE(again.accept_client());
  ASSERT_TRUE(again.send(f2));
  ActiveLine got{};
  EXPECT_EQ(rpardq(&got), 0);
  EXPECT_EQ(got.sessionId, 12);
}

TEST_F(PanelClient, ASecondOpenEndsTheFirstConnection) {
  PanelServer second;
  // No rpacls comes first: the open itself has to drop the old connection, and later reads must
  // take from the new one.
  ASSERT_EQ(rpaops(0, "127.0.0.1", second.port_text().c_str(), 0), 0);
  ASSERT_TRUE(second.accept_client());
  EXPECT_TRUE(server_.ended(5000)) << "the first gateway sees the end of its panel";
  ASSERT_TRUE(second.send(f2));
  ActiveLine got{};
  EXPECT_EQ(rpardq(&got), 0);
  EXPECT_EQ(got.sessionId, 12);
}

TEST(PanelClientExtra, TheExtraSocketWakesTheWaitButItsDataStaysUnread) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  PanelServer server;
  ASSERT_EQ(rpaops(0, "127.0.0.1", server.port_text().c_str(), pair[0]), 0);
  ASSERT_TRUE(server.accept_client());
  // Sent before the reader starts, so the extra socket is readable during the whole wait and
  // rpardq must keep waiting regardless.
  ASSERT_EQ(::send(pair[1], "w", 1, 0), 1);
  auto reader = std::async(std::launch::async, [] {
    ActiveLine got{};
    const int rc = rpardq(&got);
    return rc == 0 ? got.sessionId : -rc;
  });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "a wake without data of the connection is no record";
  ASSERT_TRUE(server.send(f1));
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(reader.get(), 11);
  char c = 0;
  // MSG_DONTWAIT makes a missing byte fail the check at once instead of blocking the test.
  EXPECT_EQ(::recv(pair[0], &c, 1, MSG_DONTWAIT), 1) << "the extra socket's byte is still there";
  EXPECT_EQ(rpacls(), 0);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(PanelClientHost, AHostNameIsResolved) {
  PanelServer server;
  // The server listens on the IPv4 loopback address alone, so the name has to lead there.
  ASSERT_EQ(rpaops(0, "localhost", server.port_text().c_str(), 0), 0);
  EXPECT_TRUE(server.accept_client());
  EXPECT_EQ(rpacls(), 0);
}

TEST(PanelClientHost, ReadBeforeAnyConnectionIsNotConnected) {
  ActiveLine got{};
  // Holds in a shared process too, because the tests before it closed their connections.
  EXPECT_EQ(rpardq(&got), RPA_ERR_NOT_CONNECTED);
  EXPECT_EQ(rpacls(), 0);
}

struct ArgCase {
  std::string name;
  std::string host;
  std::string port;
  int rc;
};

class PanelClientArgs : public ::testing::TestWithParam<ArgCase> {};

TEST_P(PanelClientArgs, AreRefusedBeforeAnySocketExists) {
  const int fds = open_fds();
  EXPECT_EQ(rpaops(0, GetParam().host.c_str(), GetParam().port.c_str(), 0), GetParam().rc);
  // An equal count shows that the refusal left no descriptor open.
  EXPECT_EQ(open_fds(), fds);
  ActiveLine got{};
  EXPECT_EQ(rpardq(&got), RPA_ERR_NOT_CONNECTED);
}

// Each case has one bad text beside a good one, so the code can come from that text only. 70000
// has five digits and fails by its value, 123456 already has a digit too many.
INSTANTIATE_TEST_SUITE_P(Texts, PanelClientArgs,
                         ::testing::Values(ArgCase{"PortZero", "127.0.0.1", "0", RPA_ERR_PORT},
                                           ArgCase{"PortOfSixDigits", "127.0.0.1", "123456", RPA_ERR_PORT},
                                           ArgCase{"PortEmpty", "127.0.0.1", "", RPA_ERR_PORT},
                                           ArgCase{"PortNotDecimal", "127.0.0.1", "12a", RPA_ERR_PORT},
                                           ArgCase{"PortBeyond65535", "127.0.0.1", "70000", RPA_ERR_PORT},
                                           ArgCase{"HostOf255Characters", std::string(255, 'h'), "2956",
                                                   RPA_ERR_HOST_LONG}),
                         [](const ::testing::TestParamInfo<ArgCase>& i) { return i.param.name; });

TEST(PanelClientConnect, APortNobodyListensOnEndsAfterTheSteps) {
  const int port = panel_unused_port();
  ASSERT_GT(port, 0);
  constexpr uint16_t kSteps = 300;
  const int fds = open_fds();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rpaops(kSteps, "127.0.0.1", std::to_string(port).c_str(), 0), RPA_ERR_CONNECT_TIME);
  const auto waited = std::chrono::steady_clock::now() - start;
  // With 300 steps the call must last at least 300 ms, although loopback refuses each attempt at
  // once.
  EXPECT_GE(waited, std::chrono::milliseconds(kSteps)) << "a refused connect waits out its steps";
  EXPECT_EQ(open_fds(), fds) << "the socket is closed";
}

TEST(PanelClientLibrary, TheSharedLibraryExportsItsThreeFunctionsByName) {
  const std::string path = std::string(ZYN_BIN_DIR) + "/../lib/libzynap.so";
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << ::dlerror();
  // dlsym on this handle doesn't search the test program, which has functions of the same names. A
  // hit also means the name is exported without C++ mangling.
  for (const char* name : {"rpaops", "rpardq", "rpacls"}) EXPECT_NE(::dlsym(h, name), nullptr) << name;
  EXPECT_EQ(::dlsym(h, "panel_record_decode"), nullptr) << "inner functions stay local";
  ::dlclose(h);
}

}  // namespace
}  // namespace zyn::test
