// rpogetbuf over an in-memory line: each received command's event and
// result, the exact-length checks of the commands it checks, too short and
// unknown commands, an ESID with a reason, a failing receive, and the
// receive buffer that follows the negotiated size.
#include <gtest/gtest.h>

#include <string>

#include "comm/line/rpl.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rpofmt.h"
#include "core/tables/errrec.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"
#include "tests/support/mem_line.h"
#include "rpofmt_golden.h"

namespace {

using namespace zyn::fmttest;
using zyn::test::MemLine;

// The session's line, connected through the line layer.
void connect() { zyn::test::connect_session(); }

struct GetbufCase {
  std::string name;
  std::string received;
  // With 0 rpogetbuf expects the 128-byte SFID, with 1 the 255-byte extended one, so the same
  // kSFID bytes give 0 in one case and 99 in the other.
  int xsfid;
  // Return code of rpogetbuf: 0 for an accepted command, 12 for an ESID with a non-zero reason, 99
  // for a refusal.
  int result;
  int event;        // when result is 0 or 12
  const char *log;  // a message text the refusal logs, or null
};

// A command shorter than its fixed length is logged as unexpected, as with the 127-byte SFID,
// while one that is too long or has a bad field is logged as invalid, as with 129 bytes. The
// literals "D\x80" and "abc" are split because the hex escape would otherwise take in the letters
// a, b and c.
const GetbufCase kCases[] = {
    {"DATA", "D\x80" "abc", 0, 0, RECVDATA_IND, nullptr},
    {"Z buffer", "Z\x80" "abc", 0, 0, ZREC_IND, nullptr},
    {"ESID 00", "F00\r", 0, 0, RELEASE_IND, nullptr},
    {"ESID 03", "F03\r", 0, 12, ABORT_IND, nullptr},
    {"invalid ESID", "F0X\r", 0, 99, 0, "OFTP: invalid command ESID received.'"},
    {"SFID", kSFID, 0, 0, STARTFILE_IND, nullptr},
    {"SFID of 127 bytes", kSFID.substr(0, 127), 0, 99, 0, "OFTP: unexpected command 'H' received.'"},
    {"SFID of 129 bytes", kSFID + " ", 0, 99, 0, "OFTP: invalid command SFID received.'"},
    {"SFID bad format", kSFID.substr(0, 106) + "X" + kSFID.substr(107), 0, 99, 0,
     "OFTP: invalid command SFID received.'"},
    {"extended SFID", kXSFID, 1, 0, STARTFILE_IND, nullptr},
    {"SFID where extended", kSFID, 1, 99, 0, "OFTP: unexpected command 'H' received.'"},
    {"EFID", kEFID, 0, 0, CLOSEFILE_IND, nullptr},
    {"EFID short", kEFID.substr(0, 21), 0, 99, 0, "OFTP: unexpected command 'T' received.'"},
    {"CD", "R", 0, 0, CHANGEDIRECT_IND, nullptr},
    {"CD long", "RR", 0, 99, 0, "OFTP: invalid command CD received.'"},
    {"EERP", kEERP, 0, 0, ENDTOEND_IND, nullptr},
    {"EERP short", kEERP.substr(0, 105), 0, 99, 0, "OFTP: unexpected command 'E' received.'"},
    {"SFPA out of turn", "2000000000", 0, 99, 0, "OFTP: unexpected command '2' received.'"},
};

// Lets gtest show the case's name in a failure instead of a dump of the struct's bytes.
void PrintTo(const GetbufCase &c, std::ostream *os) { *os << c.name; }

class Getbuf : public zyn::test::FullInstallation, public ::testing::WithParamInterface<GetbufCase> {
 protected:
  void SetUp() override { FullInstallation::SetUp(); }
};

TEST_P(Getbuf, NamesTheEventOrRefuses) {
  const GetbufCase c = GetParam();
  zyn::test::in_child([c] {
    MemLine line;
    connect();
    line.push(c.received);
    char *buf = nullptr;
    int event = -1;
    int32_t len = -1;
    EXPECT_EQ(rpogetbuf("PARTNER", "PARTNER", 4096, c.xsfid, &buf, &event, &len), c.result);
    // ABORT_IND comes with result 12 and still delivers the command's bytes, so both results are
    // checked for event, buffer and length; the outputs of a refusal are left unchecked.
    if (c.result == 0 || c.result == 12) {
      EXPECT_EQ(event, c.event);
      ASSERT_NE(buf, nullptr);
      EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.received);
    }
  });
  // The count must be exactly 1, so a refusal that logs its message twice fails as well.
  if (c.log != nullptr) {
    EXPECT_EQ(trace_count(c.log), 1) << c.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, Getbuf, ::testing::ValuesIn(kCases), zyn::test::NamedCase());

class GetbufLine : public zyn::test::FullInstallation {};

TEST_F(GetbufLine, AnEsidWithAReasonRecordsTheStationError) {
  zyn::test::in_child([] {
    MemLine line;
    connect();
    line.push("F03\r");
    char *buf = nullptr;
    int event = 0;
    int32_t len = 0;
    ASSERT_EQ(rpogetbuf("PARTNER", "PARTNER", 2048, 0, &buf, &event, &len), 12);
    EXPECT_EQ(event, ABORT_IND);
    ERRINFO e{};
    ASSERT_EQ(rperrGetStationError("PARTNER", &e), 0);
    // The ESID reason is added to 124000, so reason 03 is recorded as 124003.
    EXPECT_EQ(e.ERR, 124003);
  });
}

TEST_F(GetbufLine, TheBufferFollowsTheNegotiatedSizeAndBadSizesAreRefused) {
  zyn::test::in_child([] {
    MemLine line;
    connect();
    char *buf = nullptr;
    int event = 0;
    int32_t len = 0;
    // A negotiated size of 0 is refused with 99, here even before a command is waiting on the
    // line.
    EXPECT_EQ(rpogetbuf("PARTNER", "PARTNER", 0, 0, &buf, &event, &len), 99);
    line.push(kSFID);
    ASSERT_EQ(rpogetbuf("PARTNER", "PARTNER", 128, 0, &buf, &event, &len), 0);
    EXPECT_EQ(event, STARTFILE_IND);
    // 255 bytes exceed the 128 of the call before, so a buffer kept from that call has to be
    // enlarged. The same command offered again at size 128 must fail.
    line.push(kXSFID);
    ASSERT_EQ(rpogetbuf("PARTNER", "PARTNER", 255, 1, &buf, &event, &len), 0) << "the buffer grew";
    EXPECT_EQ(len, 255);
    line.push(kXSFID);
    EXPECT_NE(rpogetbuf("PARTNER", "PARTNER", 128, 1, &buf, &event, &len), 0) << "more than the size";
    // The line's failure code comes back unchanged as the result of rpogetbuf: 8 in, 8 out.
    line.fail_receive(8);
    EXPECT_EQ(rpogetbuf("PARTNER", "PARTNER", 2048, 0, &buf, &event, &len), 8);
  });
}

}  // namespace
