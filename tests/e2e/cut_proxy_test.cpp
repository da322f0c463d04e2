// The cutting proxy of the interrupted-session tests: where it cuts the
// first connection, by bytes or by OFTP command, in either direction, and
// that the next connection passes whole.
#include "tests/support/cut_proxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

using Direction = CutRule::Direction;

// One command with its stream transmission header.
std::string frame(const std::string& command) {
  // The length in the header counts the four header bytes too: "HSFID" has 5 characters, so its
  // length is 9.
  const size_t length = command.size() + 4;
  std::string f;
  f.push_back(static_cast<char>(0x10));
  // The length follows as three bytes, highest first; 9 becomes 0, 0, 9.
  f.push_back(static_cast<char>((length >> 16) & 0xff));
  f.push_back(static_cast<char>((length >> 8) & 0xff));
  f.push_back(static_cast<char>(length & 0xff));
  return f + command;
}

// The first letter of each text is the command a rule looks for. Two start with D, so a rule can
// ask for the second one, and none starts with F, so a rule for F never applies.
const std::vector<std::string> kCommands = {"XSSID-of-caller", "HSFID", "Ddata-one", "Ddata-two", "TEFID"};

std::string stream() {
  std::string s;
  for (const std::string& c : kCommands) s += frame(c);
  return s;
}

int listen_loopback(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays zero, which lets the system pick a free one; getsockname() then reads it back
  // for the caller.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return -1;
  *port = ntohs(a.sin_port);
  return fd;
}

int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd;
}

// Everything fd delivers until the peer closes (or 10 s of silence).
std::string drain(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // An orderly end and an error both stop the loop, so a connection that is reset still yields
    // what arrived before.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// One exchange through the proxy: the caller (outward) or the target
// (inward) writes the stream; the text that reached the other side.
std::string exchange(uint16_t proxy_port, int listener, Direction d) {
  const int caller = connect_loopback(proxy_port);
  EXPECT_GE(caller, 0);
  // This waits for the connection that the proxy opens to the target, so the caller has to connect
  // first.
  const int target = ::accept(listener, nullptr, nullptr);
  EXPECT_GE(target, 0);
  const std::string bytes = stream();
  const int writer = d == Direction::kOut ? caller : target;
  const int reader = d == Direction::kOut ? target : caller;
  // The stream is only 63 bytes, so one thread can send it all before anyone reads. MSG_NOSIGNAL
  // keeps a connection closed by the proxy from ending the test with SIGPIPE.
  EXPECT_EQ(::send(writer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ::shutdown(writer, SHUT_WR);
  // Only the writing half was shut down, so a stream that passes whole still ends for the reader,
  // without the 10 s wait.
  const std::string got = drain(reader);
  ::close(caller);
  ::close(target);
  return got;
}

// The proxy's lines once it has written n of them (at most 5 s later).
std::vector<std::string> lines_when(const CutProxy& proxy, size_t n) {
  std::vector<std::string> lines;
  // The list is fetched again on each pass, 500 times at 10 ms. When time runs out the shorter
  // list is returned, and the caller's size check fails.
  for (int i = 0; i < 500 && (lines = proxy.connections()).size() < n; ++i) ::usleep(10000);
  return lines;
}

struct CutCase {
  const char* name;
  CutRule rule;
  std::string want;  // what reaches the far side of the first connection
};

class Cuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cuts, TheFirstConnectionEndsWhereTheRuleSaysAndTheNextPassesWhole) {
  const CutCase& c = GetParam();
  TempDir tmp;
  uint16_t target_port = 0;
  // The listener must exist before the proxy, which is given its port as the target.
  const int listener = listen_loopback(&target_port);
  ASSERT_GE(listener, 0);
  CutProxy proxy(target_port, c.rule, tmp.file("stats"));
  ASSERT_NE(proxy.port(), 0);
  EXPECT_EQ(exchange(proxy.port(), listener, c.rule.direction), c.want);
  // The second exchange uses the same proxy and direction, which shows that the rule is used up by
  // the first connection.
  EXPECT_EQ(exchange(proxy.port(), listener, c.rule.direction), stream());
  ::close(listener);
  const std::vector<std::string> lines = lines_when(proxy, 2);
  ASSERT_EQ(lines.size(), 2u);
  // A case that expects the full stream has a rule that never applies, so its first connection
  // must be listed as whole too.
  EXPECT_NE(lines[0].find(c.want == stream() ? "whole" : "cut"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("whole"), std::string::npos) << lines[1];
}

// These are built from kCommands, and the table below from these; within one file such objects are
// initialised in the order they are defined, so keep that order. The frames are 19, 9, 13 and 13
// bytes long.
const std::string kSsid = frame(kCommands[0]), kSfid = frame(kCommands[1]), kData1 = frame(kCommands[2]),
                  kData2 = frame(kCommands[3]);

// A rule gives the direction, the command letter, which occurrence of it, and an offset. With
// letter 0 the offset counts bytes of the stream. With a letter it counts bytes after the four
// header bytes: offset 3 in the second D lets 7 bytes of that frame pass, 19 + 9 + 13 + 7 = 48 in
// all. Offset 0 holds back the header as well, and kAfter lets the whole command through.
const CutCase kCuts[] = {
    {"TenBytesOut", {Direction::kOut, 0, 1, 10}, stream().substr(0, 10)},
    {"TenBytesIn", {Direction::kIn, 0, 1, 10}, stream().substr(0, 10)},
    {"BeforeTheStartOfFile", {Direction::kOut, 'H', 1, 0}, kSsid},
    {"RightAfterTheStartOfFile", {Direction::kOut, 'H', 1, CutRule::kAfter}, kSsid + kSfid},
    {"InsideTheSecondData", {Direction::kOut, 'D', 2, 3}, kSsid + kSfid + kData1 + kData2.substr(0, 7)},
    {"InsideTheLoginInward", {Direction::kIn, 'X', 1, 5}, kSsid.substr(0, 9)},
    {"ACommandThatNeverComes", {Direction::kOut, 'F', 1, 0}, stream()},
    {"NoRule", {}, stream()},
};

INSTANTIATE_TEST_SUITE_P(Proxy, Cuts, ::testing::ValuesIn(kCuts), NamedCase());

}  // namespace
}  // namespace zyn::test

namespace zyn::test {
namespace {

TEST(Proxy, AStallPassesNothingMoreAndListsWhatTheCallerStillSends) {
  TempDir tmp;
  uint16_t target_port = 0;
  const int listener = listen_loopback(&target_port);
  ASSERT_GE(listener, 0);
  // This is the rule of the case BeforeTheStartOfFile, but with a stall in place of the cut.
  CutRule rule{Direction::kOut, 'H', 1, 0};
  rule.stall = true;
  CutProxy proxy(target_port, rule, tmp.file("stats"));
  const int caller = connect_loopback(proxy.port());
  const int target = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(target, 0);
  // The extra command shows that the proxy goes on reading the caller after the point where it
  // stops passing data on.
  const std::string bytes = stream() + frame("F05\r");
  ASSERT_EQ(::send(caller, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ::close(caller);
  EXPECT_EQ(drain(target), kSsid);
  ::close(target);
  ::close(listener);
  const std::vector<std::string> lines = lines_when(proxy, 1);
  ASSERT_EQ(lines.size(), 1u);
  // The line gives the bytes passed outward (19), the bytes passed back (0, as the target sent
  // nothing), the outcome, and the first three characters of each command held back.
  EXPECT_EQ(lines[0], std::to_string(kSsid.size()) + " 0 stalled HSF,Dda,Dda,TEF,F05,");
}

}  // namespace
}  // namespace zyn::test

namespace zyn::test {
namespace {

TEST(Proxy, TheCaptureHoldsWhatPassedTowardsTheTargetInEveryConnection) {
  TempDir tmp;
  uint16_t target_port = 0;
  const int listener = listen_loopback(&target_port);
  ASSERT_GE(listener, 0);
  // The fourth argument names the capture file. The rule cuts the first connection after 48 bytes.
  CutProxy proxy(target_port, {Direction::kOut, 'D', 2, 3}, tmp.file("stats"), tmp.file("capture"));
  ASSERT_NE(proxy.port(), 0);
  const std::string cut = exchange(proxy.port(), listener, Direction::kOut);
  EXPECT_EQ(cut, kSsid + kSfid + kData1 + kData2.substr(0, 7));
  EXPECT_EQ(exchange(proxy.port(), listener, Direction::kOut), stream());
  EXPECT_EQ(exchange(proxy.port(), listener, Direction::kIn), stream()) << "what comes back is not kept";
  ::close(listener);
  // Waiting for all three lines makes sure that the proxy has finished with every connection
  // before the capture is read.
  ASSERT_EQ(lines_when(proxy, 3).size(), 3u);
  // The capture joins the connections in order without a separator: 48 bytes of the cut one, then
  // 63 of the whole one. The inward exchange adds nothing.
  EXPECT_EQ(read_file(tmp.file("capture")), cut + stream());
}

}  // namespace
}  // namespace zyn::test
