// Buffer exchange: special-logic framing and its check bytes, the sending
// and receiving doors over an in-memory line, the ESID sender, the abort
// reason and the classification of connect errors.
#include "comm/oftp/rpobuf.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/line/rplchk.h"
#include "comm/oftp/rpoevent.h"
#include "core/tables/errrec.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"
#include "tests/support/mem_line.h"

namespace {

using zyn::test::MemLine;

// Takes ints because a value such as 0xCA would be a narrowing error in a braced list of plain
// char. Appending one at a time also keeps a 0x00 inside the string, where a C string literal
// would end.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// Sets a process environment variable for one test.
class EnvVar {
 public:
  // Overwrites a value that is already set. The object keeps just the pointer to the name, so the
  // name must outlive it; the tests pass string literals. The destructor removes the variable and
  // does not bring back an earlier value.
  EnvVar(const char *name, const char *value) : name_(name) { ::setenv(name, value, 1); }
  ~EnvVar() { ::unsetenv(name_); }

 private:
  const char *name_;
};

// With a database, in a child each (first, while this process has no
// engine state): the line connected through the line
// layer, so that a disconnect reaches the driver.
class ConnectedExchange : public zyn::test::FullInstallation {
 protected:
  static void connect() { zyn::test::connect_session(); }
};

// A reason left in the session beforehand takes over the next send: the DATA buffer never reaches
// the line, and its place is taken by the ESID.
TEST_F(ConnectedExchange, PendingReasonTurnsTheNextCommandIntoAnEsid) {
  zyn::test::in_child([] {
    MemLine line;
    connect();
    rpo_session()->esid_reason = 5;
    EXPECT_EQ(ConvertAndSend("PARTNER", "DABC", 4, 0, "DATA"), RPO_RC_ESID);
    ASSERT_EQ(line.sent().size(), 1u);
    EXPECT_EQ(line.last_sent(), "F05\r");
    // The reason stays in the session after the ESID has gone out; esid_sent is what marks it as
    // delivered.
    EXPECT_EQ(rpo_session()->esid_reason, 5);
    EXPECT_EQ(rpo_session()->esid_sent, 1);
    EXPECT_EQ(line.disconnects(), 1);
    EXPECT_EQ(rpoGetConnected(), 0);
  });
}

// An interrupt of the process and what the doors make of it: the session
// ends with ESID 05 on the line, unless the failure was no interrupt's or
// an ESID has ended the session already.  Named rows, each in a child of
// its own (the fixture's database comes before the in-process tests).
struct InterruptCase {
  const char *name;
  bool interrupted;
  bool esid_before;  // the partner's ESID ended the session first
  bool receive;      // a receive cut short (else the next command sent)
  int result;
  const char *sent;  // what the line got ("" nothing)
};

// The rows differ in one condition at a time. A receive that fails with the same code gives
// RPO_RC_ESID after an interrupt and RPO_RC_LINE without one, and an earlier ESID from the partner
// turns the interrupted case back into RPO_RC_LINE with nothing sent.
const InterruptCase kInterrupts[] = {
    {"ReceiveCutShort", true, false, true, RPO_RC_ESID, "F05\r"},
    {"NextCommandSent", true, false, false, RPO_RC_ESID, "F05\r"},
    {"LineFailureWithoutInterrupt", false, false, true, RPO_RC_LINE, ""},
    {"AfterThePartnersEsid", true, true, true, RPO_RC_LINE, ""},
};

TEST_F(ConnectedExchange, AnInterruptEndsTheSessionWithEsid05) {
  for (const InterruptCase &c : kInterrupts) {
    SCOPED_TRACE(c.name);
    // The row is captured by value. The child keeps the interrupt state and the session changes
    // away from the next row.
    zyn::test::in_child([c] {
      MemLine line;
      connect();
      // The handler knows nothing of the session by itself; its reason gets there through this
      // registered action. Without it no reason would be pending for the doors to find, so it has
      // to be set before the handler is called.
      rplSetEsidReasonAction([](int reason) { rpo_session()->esid_reason = reason; });
      if (c.esid_before) rpo_session()->esid_received = 1;
      // The handler is called directly as a function, so no real signal is raised and the moment
      // of the interrupt is fixed: before the door is entered.
      if (c.interrupted) rplInterruptHandler(SIGTERM);
      int rc = 0;
      if (c.receive) {
        line.fail_receive(RPO_RC_STOP);  // the line's wait ended at the abort flag
        char buf[8] = {};
        int32_t len = sizeof buf;
        rc = ReceiveAndConvert("PARTNER", buf, &len, "CREDIT");
        if (rc == RPO_RC_ESID) {
          EXPECT_EQ(len, 0) << "nothing was received";
        }
      } else {
        rc = ConvertAndSend("PARTNER", "DABC", 4, 0, "DATA");
      }
      EXPECT_EQ(rc, c.result);
      EXPECT_EQ(line.last_sent(), c.sent);
      // Counting the buffers as well as comparing the last one shows that the ESID goes out once,
      // and that the command of the caller was not sent ahead of it.
      EXPECT_EQ(line.sent().size(), std::string(c.sent).empty() ? 0u : 1u);
      if (c.result == RPO_RC_ESID) {
        EXPECT_EQ(rpo_session()->esid_sent, 1);
        EXPECT_EQ(line.disconnects(), 1) << "the ESID drops the line";
      }
    });
  }
}

// The reason is written as two digits, so 4 becomes "F04" and the closing CR makes four bytes. The
// answer flag is 1.
TEST_F(ConnectedExchange, SendEsidSendsFourBytesAtEveryLevelRecordsTheReasonAndDropsTheLine) {
  zyn::test::in_child([] {
    MemLine line;
    connect();
    rpo_session()->level = 1;
    ASSERT_EQ(SendESID(4), 0);
    EXPECT_EQ(line.last_sent(), "F04\r");
    EXPECT_EQ(line.sent().back().answer, 1);
    EXPECT_EQ(rpo_session()->esid_reason, 4);
    EXPECT_EQ(rpo_session()->esid_sent, 1);
    EXPECT_EQ(line.disconnects(), 1);
    ERRINFO e{};
    ASSERT_EQ(rperrGetStationError("PARTNER", &e), 0);
    // The recorded number is 123000 plus the reason: 123000 + 4 = 123004.
    EXPECT_EQ(e.ERR, 123004);
    EXPECT_EQ(SendESID(100), RPO_RC_ERROR) << "a reason of three digits cannot be sent";
    // Still the one buffer from the first call: the refused reason was turned down before anything
    // reached the line.
    EXPECT_EQ(line.sent().size(), 1u);
  });
}

// A buffer that the line refuses for its length (its stream header
// announces more than the line takes, or it is longer than the exchange
// buffer) ends the session with ESID 07, as an overrun inside a DATA buffer
// ends it with 06; nothing of it reaches the caller.  Named rows, each in a
// child of its own.
struct OversizeCase {
  const char *name;
  int line_code;      // the driver's failure, or 0
  size_t pushed;      // else the length of the partner's buffer
  bool esid_before;   // the partner's ESID ended the session first
  int result;
  const char *sent;   // what the line got ("" nothing)
};

// The exchange buffer in this test holds 256 bytes, so 256 is the longest length that passes and
// 300 is over it. The same line code gives ESID 07 in an open session but a plain RPO_RC_LINE once
// the partner's ESID has arrived.
const OversizeCase kOversize[] = {
    {"HeaderAnnouncesMoreThanTheLineTakes", 2000216, 0, false, RPO_RC_ESID, "F07\r"},
    {"BufferLongerThanTheExchangeBuffer", 0, 300, false, RPO_RC_ESID, "F07\r"},
    {"BufferThatFitsIsTaken", 0, 256, false, 0, ""},
    {"AfterThePartnersEsid", 2000216, 0, true, RPO_RC_LINE, ""},
    {"OtherLineFailure", 2000207, 0, false, RPO_RC_LINE, ""},
};

TEST_F(ConnectedExchange, AnOversizeBufferEndsTheSessionWithEsid07) {
  for (const OversizeCase &c : kOversize) {
    SCOPED_TRACE(c.name);
    zyn::test::in_child([c] {
      MemLine line;
      connect();
      if (c.esid_before) rpo_session()->esid_received = 1;
      // Either the driver reports the failure itself, or a whole buffer arrives and its length is
      // judged afterwards. The pushed length includes the leading 'D', hence the minus one.
      if (c.line_code != 0) line.fail_receive(c.line_code);
      else line.push("D" + std::string(c.pushed - 1, 'A'));
      // Filled with zeros so that buf[0] still being zero after a refusal proves that no byte was
      // copied to the caller.
      std::vector<char> buf(256, '\0');
      int32_t len = static_cast<int32_t>(buf.size());
      const int rc = ReceiveAndConvert("PARTNER", buf.data(), &len, "rpogetbuf");
      EXPECT_EQ(rc, c.result);
      EXPECT_EQ(line.last_sent(), c.sent);
      if (c.result == RPO_RC_ESID) {
        EXPECT_EQ(len, 0) << "nothing of the buffer is taken";
        EXPECT_EQ(buf[0], '\0');
        EXPECT_EQ(rpo_session()->esid_reason, 7);
        EXPECT_EQ(rpo_session()->esid_sent, 1);
        EXPECT_EQ(line.disconnects(), 1) << "the ESID drops the line";
        ERRINFO e{};
        ASSERT_EQ(rperrGetStationError("PARTNER", &e), 0);
        // Same scheme as for any reason sent: 123000 + 7.
        EXPECT_EQ(e.ERR, 123007);
        EXPECT_STREQ(e.ERRMSG, "Exchange Buffer size error.");
      } else if (c.result == 0) {
        EXPECT_EQ(len, 256);
      } else {
        // Failures outside the length rule, and those after the partner's ESID, must not make this
        // side send one of its own.
        EXPECT_EQ(rpo_session()->esid_sent, 0);
      }
    });
  }
}

// Base of the framing tests. The functions read and advance the sequence numbers in the session,
// which outlives a single test, so it is reset before and after. After a reset both sequence
// numbers stand at '0'.
class SpecialLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    rpo_session_reset();
    rpo_session()->special_logic = 'Y';
  }
  void TearDown() override { rpo_session_reset(); }

  std::string frame(const std::string &cmd) {
    std::vector<char> out(RPO_SPECIAL_MAX_FRAME);
    int32_t n = -1;
    // Framing uses the current send_seq and advances it, so two calls with the same command give
    // different bytes. The length starts at -1 to show that the function sets it.
    EXPECT_EQ(ConvertToSpecialLogic(cmd.data(), out.data(), static_cast<int32_t>(cmd.size()), &n), 0);
    return std::string(out.data(), static_cast<size_t>(n));
  }
  // Decodes block; the result code, with the command in *cmd.
  int decode(std::string block, std::string *cmd) {
    int32_t n = -1;
    // Decoding works in place, which is why the block is a copy: the caller's expected bytes stay
    // intact. A good block also advances recv_seq, so decoding the same block twice in a row fails
    // on its sequence number.
    const int rc = DecodeSpecialLogic(block.data(), static_cast<int32_t>(block.size()), &n);
    if (rc == 0) *cmd = std::string(block.data(), static_cast<size_t>(n));
    return rc;
  }
};

// Two running sums modulo 255. For 48, 65, 66, 67 the first goes 48, 113, 179, 246 and the second
// 48, 161, 85, 76. The second check byte is the second sum, 76. The first is 255 less (246 + 76)
// mod 255, so 255 - 67 = 188.
TEST_F(SpecialLogic, ChecksumOfTheExampleBlock) {
  const unsigned char data[] = {'0', 'A', 'B', 'C'};
  unsigned char c1 = 0, c2 = 0;
  SpecialLogicChecksum(data, 4, &c1, &c2);
  EXPECT_EQ(c1, 188);
  EXPECT_EQ(c2, 76);
}

// The property a receiver can rely on: running the same sums over data and check bytes ends at 0
// and 0. With "0ABC" the first sum goes 246, 179, 0 and the second 76, 0, 0.
TEST_F(SpecialLogic, CheckBytesInPlaceMakeBothSumsZero) {
  for (const std::string &block : {std::string("0ABC"), std::string("3H") + std::string(127, ' '),
                                   bytes({'9', 0xFF, 0x00, 0x8D, 0x0D, 0x7F})}) {
    std::vector<unsigned char> b(block.begin(), block.end());
    unsigned char c1 = 0, c2 = 0;
    SpecialLogicChecksum(b.data(), static_cast<int32_t>(b.size()), &c1, &c2);
    // Modulo 255 the values 0 and 255 are equal, so a sum of zero must be written as 0 and never
    // as 255.
    EXPECT_LT(c1, 255);
    EXPECT_LT(c2, 255);
    b.push_back(c1);
    b.push_back(c2);
    int s0 = 0, s1 = 0;
    for (unsigned char x : b) {
      s0 = (s0 + x) % 255;
      s1 = (s1 + s0) % 255;
    }
    EXPECT_EQ(s0, 0);
    EXPECT_EQ(s1, 0);
  }
}

struct FrameRow {
  std::string name;
  char seq;
  std::string cmd;
  std::string framed;
};
// GoogleTest finds this overload by argument lookup, so it has to sit in the namespace of the
// type. It prints the name in place of the raw control bytes.
void PrintTo(const FrameRow &r, std::ostream *os) { *os << r.name; }

// SpecialLogic already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SpecialLogicFrame : public SpecialLogic, public ::testing::WithParamInterface<FrameRow> {};

TEST_P(SpecialLogicFrame, GoldenBytes) {
  const FrameRow &r = GetParam();
  // Sending and receiving keep separate counters, and both are set to the row's number: one so
  // that the expected frame is produced, the other so that decoding accepts it.
  rpo_session()->send_seq = r.seq;
  EXPECT_EQ(frame(r.cmd), r.framed);
  rpo_session()->recv_seq = r.seq;
  std::string back;
  ASSERT_EQ(decode(r.framed, &back), 0);
  // A closing CR is dropped when framing and is not put back when decoding, so "F00\r" returns as
  // "F00".
  const std::string plain = r.cmd.back() == '\r' ? r.cmd.substr(0, r.cmd.size() - 1) : r.cmd;
  EXPECT_EQ(back, plain);
}

// A frame is STX, sequence number, command, two check bytes, CR. For '0' and 'R' (48, 82) the sums
// end at 130 and 178, so the check bytes are 202 (0xCA) and 178 (0xB2). They are computed before
// escaping and STX is left out. An escaped byte becomes 0x0E followed by the byte with 0x20
// flipped, so 0x8D travels as 0x0E 0xAD.
INSTANTIATE_TEST_SUITE_P(
    Table, SpecialLogicFrame,
    ::testing::Values(FrameRow{"cd", '0', "R", bytes({0x02, '0', 'R', 0xCA, 0xB2, 0x0D})},
                      // The CR of the ESID is not sent; a zero check byte goes escaped.
                      FrameRow{"esid without its cr", '1', "F00\r", bytes({0x02, '1', 'F', '0', '0', 0x0E, 0x20, 0x28, 0x0D})},
                      // 0x41 as it is; 0x8D (0x0D in its low seven bits) and ESC itself escaped.
                      FrameRow{"escaped bytes", '2', bytes({0x41, 0x8D, 0x0E}),
                               bytes({0x02, '2', 0x41, 0x0E, 0xAD, 0x0E, 0x2E, 0x3B, 0xB5, 0x0D})},
                      FrameRow{"rtr at nine", '9', "P", bytes({0x02, '9', 'P', 0xB3, 0xC2, 0x0D})}),
    zyn::test::NamedCase());

TEST_F(SpecialLogic, SequenceNumbersCountAndWrap) {
  std::string seen;
  // Index 1 is the sequence number, right behind the STX.
  for (int i = 0; i < 12; ++i) seen += frame("R")[1];
  EXPECT_EQ(seen, "012345678901");
  rpo_session()->send_seq = 'x';  // out of range: starts again at '0'
  EXPECT_EQ(frame("R")[1], '0');
}

// Result 0 with length 0 means "not framed": the caller sends its own bytes as they are. The SSID
// is 1 + 1 + 58 + 1 = 61 bytes long and the ready message 19.
TEST_F(SpecialLogic, SsrmAndSsidAndSessionsWithoutItAreNotFramed) {
  std::vector<char> out(RPO_SPECIAL_MAX_FRAME);
  int32_t n = -1;
  const std::string ssid = "X2" + std::string(58, ' ') + "\r";
  EXPECT_EQ(ConvertToSpecialLogic(ssid.data(), out.data(), 61, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ConvertToSpecialLogic("IODETTE FTP READY \r", out.data(), 19, &n), 0);
  EXPECT_EQ(n, 0);
  rpo_session()->special_logic = 'N';
  EXPECT_EQ(ConvertToSpecialLogic("R", out.data(), 1, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(rpo_session()->send_seq, '0') << "nothing framed, nothing counted";
}

TEST_F(SpecialLogic, EveryByteValueAndTheLongestCommandTravel) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 0x8D has to be escaped, so this command nearly doubles in length and tests the frame buffer at
  // the largest command size allowed.
  std::string longest(RPO_SPECIAL_MAX_CMD, '\x8D');
  longest[0] = 'D';
  for (const std::string &cmd : {"D" + all, longest}) {
    const std::string f = frame(cmd);
    // The receiver takes CR as the end of a block, so a CR byte within the command must have been
    // escaped.
    EXPECT_EQ(f.find('\r'), f.size() - 1) << "CR only at the end";
    std::string back;
    ASSERT_EQ(decode(f, &back), 0);
    EXPECT_EQ(back, cmd);
  }
}

TEST_F(SpecialLogic, FramingRefusesWhatItCannotCarry) {
  std::vector<char> out(RPO_SPECIAL_MAX_FRAME);
  int32_t n = -1;
  // One byte above the limit; the longest command that still passes is tested above.
  const std::string too_long(RPO_SPECIAL_MAX_CMD + 1, 'D');
  EXPECT_EQ(ConvertToSpecialLogic(too_long.data(), out.data(), RPO_SPECIAL_MAX_CMD + 1, &n), RPO_RC_ERROR);
  EXPECT_EQ(ConvertToSpecialLogic("R", out.data(), 0, &n), RPO_RC_ERROR);
  EXPECT_EQ(ConvertToSpecialLogic(nullptr, out.data(), 1, &n), RPO_RC_ERROR);
  EXPECT_EQ(n, 0);
}

// Both counters pass from '9' to '0' together. The second frame therefore carries '0' and is
// accepted only if the first decode moved recv_seq on.
TEST_F(SpecialLogic, DecodingAdvancesTheReceiveSequence) {
  std::string cmd;
  rpo_session()->send_seq = '9';
  rpo_session()->recv_seq = '9';
  ASSERT_EQ(decode(frame("R"), &cmd), 0);
  EXPECT_EQ(rpo_session()->recv_seq, '0');
  EXPECT_EQ(decode(frame("P"), &cmd), 0);
  EXPECT_EQ(cmd, "P");
}

struct BadBlock {
  std::string name;
  std::string block;  // framed with sequence '0' unless said
};
void PrintTo(const BadBlock &r, std::ostream *os) { *os << r.name; }

class SpecialLogicRefused : public SpecialLogic, public ::testing::WithParamInterface<BadBlock> {};

TEST_P(SpecialLogicRefused, WithNinetyNine) {
  std::string cmd;
  EXPECT_EQ(decode(GetParam().block, &cmd), RPO_RC_ERROR);
  // If a refused block moved the counter, a correct block with the expected number would be
  // refused next.
  EXPECT_EQ(rpo_session()->recv_seq, '0') << "a refused block is not counted";
}

// The first rows vary the correct frame 02 '0' 'R' CA B2 0D in one place each. The later ones
// break its shape: no CR, an escape with no byte behind it, too few bytes for a command and two
// check bytes, and one byte more than the largest frame.
INSTANTIATE_TEST_SUITE_P(
    Table, SpecialLogicRefused,
    ::testing::Values(BadBlock{"wrong sequence number", bytes({0x02, '1', 'R', 0xCA, 0xB2, 0x0D})},
                      BadBlock{"check byte 1 wrong", bytes({0x02, '0', 'R', 0xCB, 0xB2, 0x0D})},
                      BadBlock{"check byte 2 wrong", bytes({0x02, '0', 'R', 0xCA, 0xB3, 0x0D})},
                      BadBlock{"data byte changed", bytes({0x02, '0', 'P', 0xCA, 0xB2, 0x0D})},
                      BadBlock{"zero check bytes that do not match", bytes({0x02, '0', 'R', 0x0E, 0x20, 0x0E, 0x20, 0x0D})},
                      BadBlock{"no closing cr", bytes({0x02, '0', 'R', 0xCA, 0xB2})},
                      BadBlock{"escape at the end", bytes({0x02, '0', 'R', 0xCA, 0x0E})},
                      BadBlock{"only the sequence number", bytes({0x02, '0', 0x0D})},
                      BadBlock{"longer than any frame", std::string(1, '\x02') + std::string(RPO_SPECIAL_MAX_FRAME, 'A')}),
    zyn::test::NamedCase());

TEST_F(SpecialLogic, CheckBytesAreVerifiedWhateverTheEnvironmentSays) {
  EnvVar off("NO_SPECLOG_ERRCHECK", "1");
  std::string cmd;
  EXPECT_EQ(decode(bytes({0x02, '0', 'R', 0xCB, 0xB2, 0x0D}), &cmd), RPO_RC_ERROR);
  // That setting only lets a block with another sequence number pass.
  EXPECT_EQ(decode(bytes({0x02, '5', 'R', 0xCA, 0xB2, 0x0D}), &cmd), RPO_RC_ERROR) << "its check bytes are for '0'";
  // Now the check bytes are computed with '5', so the block passes although recv_seq still expects
  // '0'. The block before failed because the sequence number is part of the sums.
  rpo_session()->send_seq = '5';
  EXPECT_EQ(decode(frame("R"), &cmd), 0);
  EXPECT_EQ(cmd, "R");
}

TEST_F(SpecialLogic, ZeroCheckBytesPassOnlyWhenTheyMatch) {
  // "B, A" after the sequence number '0' has the check bytes 0 and 0.
  const std::string f = frame("B, A");
  // For 48, 66, 44, 32, 65 the first sum goes 48, 114, 158, 190, 0 and the second 48, 162, 65, 0,
  // 0. Both check bytes are therefore 0, and each is escaped as 0x0E 0x20.
  EXPECT_EQ(f, bytes({0x02, '0', 'B', ',', ' ', 'A', 0x0E, 0x20, 0x0E, 0x20, 0x0D}));
  std::string cmd;
  ASSERT_EQ(decode(f, &cmd), 0);
  EXPECT_EQ(cmd, "B, A");
  EnvVar strict("SPECLOG_ERRCHECK_CRC0", "1");
  // The first decode moved the counter to '1'. Setting it back makes sure that the refusal comes
  // from the zero check bytes and not from the sequence number.
  rpo_session()->recv_seq = '0';
  EXPECT_EQ(decode(f, &cmd), RPO_RC_ERROR);
}

// The leading STX decides whether a block is decoded, and only while special logic is on.
// Otherwise the result is 0 and the full length is returned, STX and check bytes included.
TEST_F(SpecialLogic, BlocksWithoutStxOrWithoutSpecialLogicStayAsTheyAre) {
  std::string cmd;
  EXPECT_EQ(decode("R", &cmd), 0);
  EXPECT_EQ(cmd, "R");
  rpo_session()->special_logic = 'N';
  const std::string framed = bytes({0x02, '0', 'R', 0xCA, 0xB2, 0x0D});
  EXPECT_EQ(decode(framed, &cmd), 0);
  EXPECT_EQ(cmd, framed);
}

// The two doors over an in-memory line.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    rpo_session_reset();
    // These tests run without a connect, so the partner that the doors are called with is entered
    // in the session by hand.
    std::snprintf(rpo_session()->line_target, RPO_SID_SIZE, "%s", "PARTNER");
    std::snprintf(rpo_session()->partner_sid, RPO_SID_SIZE, "%s", "PARTNER");
  }
  void TearDown() override { rpo_session_reset(); }
  int receive(std::string *cmd, int32_t capacity = 256) {
    std::vector<char> buf(static_cast<size_t>(capacity));
    // The length goes in as the capacity of the buffer and comes back as the number of bytes
    // received. On a failure *cmd keeps its old value.
    int32_t len = capacity;
    const int rc = ReceiveAndConvert("PARTNER", buf.data(), &len, "test");
    if (rc == 0) *cmd = std::string(buf.data(), static_cast<size_t>(len));
    return rc;
  }
  MemLine line_;
};

TEST_F(Exchange, CommandsGoOutAsTheyAreWithTheirAnswerFlag) {
  ASSERT_EQ(ConvertAndSend("PARTNER", "DABC", 4, 0, "DATA"), 0);
  ASSERT_EQ(ConvertAndSend("PARTNER", "R", 1, 1, "ChangeDirection"), 0);
  ASSERT_EQ(line_.sent().size(), 2u);
  EXPECT_EQ(line_.sent()[0].bytes, "DABC");
  EXPECT_EQ(line_.sent()[0].answer, 0);
  EXPECT_EQ(line_.sent()[1].bytes, "R");
  EXPECT_EQ(line_.sent()[1].answer, 1);
}

TEST_F(Exchange, WithSpecialLogicTheSsidGoesPlainAndTheSfidFramed) {
  rpo_session()->special_logic = 'Y';
  const std::string ssid = "X2" + std::string(58, ' ') + "\r";
  const std::string sfid = "H" + std::string(127, 'A');
  ASSERT_EQ(ConvertAndSend("PARTNER", ssid.data(), 61, 1, "CONNECT"), 0);
  ASSERT_EQ(ConvertAndSend("PARTNER", sfid.data(), 128, 1, "StartFile"), 0);
  ASSERT_EQ(ConvertAndSend("PARTNER", sfid.data(), 128, 1, "StartFile"), 0);
  ASSERT_EQ(line_.sent().size(), 3u);
  EXPECT_EQ(line_.sent()[0].bytes, ssid);
  // The first framed command has number '0' although the SSID went out before it: a command sent
  // plain does not use up a number.
  EXPECT_EQ(line_.sent()[1].bytes.substr(0, 3), bytes({0x02, '0', 'H'}));
  EXPECT_EQ(line_.sent()[2].bytes.substr(0, 3), bytes({0x02, '1', 'H'}));
}

struct SendFailure {
  std::string name;
  int line_code;
  const char *text;
  int result;
};
void PrintTo(const SendFailure &r, std::ostream *os) { *os << r.name; }
class ExchangeSendFailure : public Exchange, public ::testing::WithParamInterface<SendFailure> {};

// Every row sends the same bytes, "F04\r". The label passed as the last argument is what makes the
// ESID row return 0 where "CloseFile" returns the failure.
TEST_P(ExchangeSendFailure, GivesItsResult) {
  line_.fail_send(GetParam().line_code);
  EXPECT_EQ(ConvertAndSend("PARTNER", "F04\r", 4, 1, GetParam().text), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Table, ExchangeSendFailure,
                         ::testing::Values(SendFailure{"line error", 2000210, "CloseFile", RPO_RC_ERROR},
                                           SendFailure{"stop request", 97, "CloseFile", RPO_RC_STOP},
                                           SendFailure{"esid whatever the line said", 2000210, "ESID", 0}),
                         zyn::test::NamedCase());

// An ESID sets esid_received and its reason in either case, but reason 00 returns 0 and hands the
// command over, while another reason such as 03 returns RPO_RC_ESID.
TEST_F(Exchange, ReceivedCommandsAndEsids) {
  line_.push("R");
  line_.push("F00\r");
  line_.push("F03\r");
  std::string cmd;
  ASSERT_EQ(receive(&cmd), 0);
  EXPECT_EQ(cmd, "R");
  EXPECT_EQ(rpo_session()->esid_received, 0);
  ASSERT_EQ(receive(&cmd), 0) << "ESID 00 is a normal end";
  EXPECT_EQ(cmd, "F00\r");
  EXPECT_EQ(rpo_session()->esid_reason, 0);
  EXPECT_EQ(rpo_session()->esid_received, 1);
  EXPECT_EQ(receive(&cmd), RPO_RC_ESID);
  EXPECT_EQ(rpo_session()->esid_reason, 3);
}

TEST_F(Exchange, LineFailureIsEight) {
  line_.fail_receive(2000207);
  std::string cmd;
  EXPECT_EQ(receive(&cmd), RPO_RC_LINE);
  EXPECT_EQ(receive(&cmd), RPO_RC_LINE) << "nothing more from the partner";
}

TEST_F(Exchange, FramedEsidWhileSpecialLogicIsOffIsTaken) {
  // The check bytes do not match: for '0', "F08" they would be 0xF4 and 0x2C. With special logic
  // off they are not verified, and the reason is read from the digits behind the 'F'.
  line_.push(bytes({0x02, '0', 'F', '0', '8', 0x11, 0x22, 0x0D}));
  std::string cmd;
  EXPECT_EQ(receive(&cmd), RPO_RC_ESID);
  EXPECT_EQ(rpo_session()->esid_reason, 8);
}

// The receiving door goes on reading until the block has its closing CR. The cuts fall behind the
// sequence number and between the two check bytes.
TEST_F(Exchange, FramedCommandArrivesInPieces) {
  rpo_session()->special_logic = 'Y';
  const std::string f = bytes({0x02, '0', 'R', 0xCA, 0xB2, 0x0D});
  line_.push(f.substr(0, 2));
  line_.push(f.substr(2, 2));
  line_.push(f.substr(4));
  std::string cmd;
  ASSERT_EQ(receive(&cmd), 0);
  EXPECT_EQ(cmd, "R");
  // All three pieces were consumed, so nothing is left to be mistaken for the next command.
  EXPECT_EQ(line_.pending(), 0u);
}

TEST_F(Exchange, PiecesAreNotJoinedWhenSplittingIsSwitchedOff) {
  EnvVar no_split("NO_SPECLOG_DATASPLIT", "1");
  rpo_session()->special_logic = 'Y';
  const std::string f = bytes({0x02, '0', 'R', 0xCA, 0xB2, 0x0D});
  // The first piece holds STX, number and 'R' only. With joining off it is decoded alone and fails
  // for want of check bytes and CR.
  line_.push(f.substr(0, 3));
  line_.push(f.substr(3));
  std::string cmd;
  EXPECT_EQ(receive(&cmd), RPO_RC_ERROR) << "an incomplete block";
}

TEST_F(Exchange, PiecesThatOverrunTheBufferAreAReceiveFailure) {
  rpo_session()->special_logic = 'Y';
  // Capacity 4: the pieces may fill 2 * 4 + 5 bytes, never more.
  line_.push(bytes({0x02, '0', 'D', 'A', 'A', 'A', 'A'}));
  // 7 + 7 = 14 bytes, one more than the 13 allowed. The result is RPO_RC_LINE, since the failure
  // comes while reading and before any decoding.
  line_.push(std::string(7, 'A'));
  std::string cmd;
  EXPECT_EQ(receive(&cmd, 4), RPO_RC_LINE);
}

// The raw frame fits, as capacity 8 allows 2 * 8 + 5 = 21 bytes, but the decoded command has 9.
// The length is therefore checked again after decoding, and this failure is RPO_RC_ERROR and not
// RPO_RC_LINE.
TEST_F(Exchange, DecodedCommandLongerThanTheBufferIsRefused) {
  rpo_session()->special_logic = 'Y';
  rpo_session()->send_seq = '0';
  std::vector<char> f(RPO_SPECIAL_MAX_FRAME);
  int32_t n = 0;
  ASSERT_EQ(ConvertToSpecialLogic("DABCDEFGH", f.data(), 9, &n), 0);
  line_.push(std::string(f.data(), static_cast<size_t>(n)));
  std::string cmd;
  EXPECT_EQ(receive(&cmd, 8), RPO_RC_ERROR);
}

TEST_F(Exchange, ReceivedBlockWithBadCheckBytesIsRefused) {
  rpo_session()->special_logic = 'Y';
  // The correct second check byte is 0xB2. This shows that the door passes on the refusal of the
  // decoder.
  line_.push(bytes({0x02, '0', 'R', 0xCA, 0xB1, 0x0D}));
  std::string cmd;
  EXPECT_EQ(receive(&cmd), RPO_RC_ERROR);
}

struct AbortReasonRow {
  std::string name;
  int16_t field;
  int32_t pending;
  int16_t after;
};
void PrintTo(const AbortReasonRow &r, std::ostream *os) { *os << r.name; }
class AbortReason : public ::testing::TestWithParam<AbortReasonRow> {};

// Zero counts as empty. Such a field takes the pending reason of the session, or 99 when none is
// pending; a field with a value is left alone even if another reason is pending.
TEST_P(AbortReason, FillsAnEmptyField) {
  rpo_session_reset();
  rpo_session()->esid_reason = GetParam().pending;
  int16_t field = GetParam().field;
  rpoSetAbortReason(&field);
  EXPECT_EQ(field, GetParam().after);
  rpo_session_reset();
}

INSTANTIATE_TEST_SUITE_P(Table, AbortReason,
                         ::testing::Values(AbortReasonRow{"pending reason", 0, 5, 5},
                                           AbortReasonRow{"nothing pending", 0, 0, 99},
                                           AbortReasonRow{"field already set", 3, 5, 3}),
                         zyn::test::NamedCase());

struct ConnectFailRow {
  std::string name;
  int32_t err;
  bool ends_receiver;
};
void PrintTo(const ConnectFailRow &r, std::ostream *os) { *os << r.name; }
class ConnectFailed : public ::testing::TestWithParam<ConnectFailRow> {};

TEST_P(ConnectFailed, ReturnsTheNumberAndEndsOnlyAReceiverThatCannotPrepare) {
  const ConnectFailRow &r = GetParam();
  rpo_session_reset();
  rpo_session()->direction = RPO_DIRECTION_SENDER;
  // A sender gets the number back for every row, also for those that end a receiver.
  EXPECT_EQ(rpoConnectFailed(r.err, "network"), r.err);
  rpo_session()->direction = RPO_DIRECTION_RECEIVER;
  if (r.ends_receiver) {
    // The call ends the process, so GoogleTest runs it in a child and checks for exit code 28. The
    // empty pattern accepts whatever is written to stderr.
    EXPECT_EXIT((void)rpoConnectFailed(r.err, "network"), ::testing::ExitedWithCode(28), "");
  } else {
    EXPECT_EQ(rpoConnectFailed(r.err, "network"), r.err);
  }
  rpo_session_reset();
}

// The rows with true are the TCP driver and connect preparation numbers. The neighbouring rows
// show that other connect errors, and a number outside these groups, leave the receiver running.
INSTANTIATE_TEST_SUITE_P(Table, ConnectFailed,
                         ::testing::Values(ConnectFailRow{"x25 dispatcher", 2000105, false},
                                           ConnectFailRow{"tcp driver", 2000250, true},
                                           ConnectFailRow{"connect preparation", 2000305, true},
                                           ConnectFailRow{"isdn", 2101112, false},
                                           ConnectFailRow{"other number", 99, false}),
                         zyn::test::NamedCase());

}  // namespace
