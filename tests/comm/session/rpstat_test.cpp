// Session statistics and panel records: the record byte for byte as the
// gateway receives it, the setters and the reset, the thinning of Data
// records by ACTPCOUNT (a file of 1000 kilobytes, an empty file, two files
// in one session), an end-to-end response, and the first record without
// ACTPCOUNT.  Each check runs in a child with a stand-in log gateway.
#include "comm/session/rpstat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"
#include "tests/support/log_gateway.h"
#include "tests/support/params.h"
#include "util/kox_dattim.h"

namespace {

using zyn::test::gateway_frames;
using zyn::test::in_child;
using zyn::test::LogGateway;

constexpr int64_t kNow = 1772600767;  // 2026/03/04 05:06:07 UTC

// Reads four bytes with the highest first, e.g. 00 00 10 92 hex gives 4242. The bytes are read as
// unsigned so that values from 80 hex up are not sign-extended. The caller must make sure that off
// + 3 lies inside the record.
uint32_t be32(const std::string& r, size_t off) {
  const auto* b = reinterpret_cast<const unsigned char*>(r.data()) + off;
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// A counted text field: the width byte, then the text up to the first zero.
std::string counted(const std::string& r, size_t off, unsigned width) {
  EXPECT_EQ(static_cast<unsigned char>(r[off]), width) << off;
  // The width counts its own byte: 17 at offset 30 means 16 characters at 31 to 46, and the next
  // field begins at 47.
  const std::string field = r.substr(off + 1, width - 1);
  // A completely filled field has no zero; find() then returns npos and substr() keeps the whole
  // text.
  return field.substr(0, field.find('\0'));
}

class PanelRecords : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    ::mkdir((tmp_.path() + "/db").c_str(), 0770);
  }
  // Connects the process to gw, with ACTPCOUNT given (or missing).
  void connect(const LogGateway& gw, bool with_actpcount = true) const {
    write_env("DB = '" + tmp_.path() + "/db'\nTRACEDIR = '" + tmp_.path() + "'\nSERVER = '127.0.0.1'\nPORT = '" +
              std::to_string(gw.port()) + "'\n");
    if (with_actpcount)
      zyn::test::set_params({{"ACTPCOUNT", 10}});
    else
      zyn::test::set_params({});
    // A fixed clock makes the time in the record predictable, so it can be compared exactly.
    kox_set_clock([]() -> int64_t { return kNow; });
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'L'), 0);
  }
};

// The panel records the gateway has received, in order.
std::vector<std::string> records(LogGateway& gw, size_t n) {
  // Waits for n payloads of 255 bytes but returns whatever frames have arrived since the gateway
  // started, so a record too many shows up in the size the caller compares.
  EXPECT_TRUE(gw.wait_all_bytes(n * 255));
  gw.settle();
  std::vector<std::string> out;
  for (const auto& f : gateway_frames(gw.all_bytes())) {
    EXPECT_EQ(f.kind, 'P');
    EXPECT_EQ(f.length, 255u);
    out.push_back(f.payload);
  }
  return out;
}

TEST_F(PanelRecords, RecordIsSentByteForByte) {
  in_child([&] {
    LogGateway gw;
    ASSERT_TRUE(gw.ok());
    connect(gw);
    // Starts from known values, so that fields not set below, such as the second station, can be
    // checked too.
    ASSERT_EQ(rpssamReset(), 0);
    rpsSetRole(RPS_ROLE_RESPONDER);
    rpsSetConnTime(1000);
    rpsSetLastCmd('H');
    rpsSetKind('F');
    ASSERT_EQ(rpsSetSid("PARTNER1"), 0);
    ASSERT_EQ(rpsSetVdsn("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 0);  // exactly 26: no terminating zero
    rpsSetDirection(RPS_DIR_RECEIVE);
    rpsSetCn(4242);
    rpsSetBufSize(4096);
    rpsSetCredit(99);
    rpsSetFileLength(1000);
    rpsSetBytesSent(77);
    rpsSetStartTime(2000);
    rpsSetLineType('T');
    ASSERT_EQ(rpssam(), 0);
    const auto r = records(gw, 1);
    ASSERT_EQ(r.size(), 1u);
    const std::string& p = r[0];
    ASSERT_EQ(p.size(), static_cast<size_t>(RPS_PANEL_RECORD_SIZE));
    EXPECT_EQ(be32(p, 0), 0u);
    EXPECT_EQ(be32(p, 4), static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(be32(p, 8), 4242u);
    // Role and direction share this number: responder and receive together give 3.
    EXPECT_EQ(be32(p, 12), 3u);
    EXPECT_EQ(be32(p, 16), 2000u);
    EXPECT_EQ(be32(p, 20), 1000u);
    EXPECT_EQ(be32(p, 24), static_cast<uint32_t>(kNow));
    EXPECT_EQ(p[28], 'H');
    EXPECT_EQ(p[29], 'F');
    EXPECT_EQ(counted(p, 30, 17), "PARTNER1");
    // The unused part of the field must be zero bytes, which counted() would not notice since it
    // stops at the first one.
    EXPECT_EQ(p.substr(31, 16), std::string("PARTNER1") + std::string(8, '\0'));
    EXPECT_EQ(counted(p, 47, 17), "???");
    EXPECT_EQ(p.substr(65, 26), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // 27 is the width byte plus 26 characters; the full name ends at offset 90 and the next number
    // starts at 91 without a terminating zero between them.
    EXPECT_EQ(static_cast<unsigned char>(p[64]), 27);
    EXPECT_EQ(be32(p, 91), 4096u);
    // The credit takes two bytes, the high one first, so 99 is a 0 followed by 99.
    EXPECT_EQ(static_cast<unsigned char>(p[95]), 0);
    EXPECT_EQ(static_cast<unsigned char>(p[96]), 99);
    EXPECT_EQ(be32(p, 97), 1000u);
    EXPECT_EQ(be32(p, 101), 77u);
    EXPECT_EQ(p[105], 6);
    EXPECT_EQ(p[106], 'T');
    // The rest of the record up to its full size must be zero, with no leftover content sent
    // along.
    EXPECT_EQ(p.substr(107), std::string(RPS_PANEL_RECORD_SIZE - 107, '\0'));
  });
}

TEST(SessionStatistics, ResetKeepsOnlyTheProcessIdAndTextsTooLongAreRefused) {
  in_child([] {
    zyn::test::set_params({{"ACTPCOUNT", 10}});
    ASSERT_EQ(rpsSetSid("STATION-A"), 0);
    // 17 characters, one more than the field holds; the file name below is likewise one over its
    // limit of 26. A null pointer is refused with the same code.
    EXPECT_EQ(rpsSetSid("SEVENTEEN-CHARS-X"), RPS_TEXT_TOO_LONG);
    EXPECT_EQ(rpsSetVdsn("ABCDEFGHIJKLMNOPQRSTUVWXYZ0"), RPS_TEXT_TOO_LONG);
    EXPECT_EQ(rpsSetSid(nullptr), RPS_TEXT_TOO_LONG);
    auto p = zyn::session::panel_record(5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()) + 31), "STATION-A") << "the old station stays";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()) + 65), "unknown");
    (void)rpssam();  // no gateway connection: the first record still takes the process id
    // Gives the fields values other than their initial ones, so that the zeros after the reset
    // prove something.
    rpsSetCn(9);
    rpsSetRole(3);
    rpsSetLastCmd('D');
    rpsSetBytesSent(500);
    ASSERT_EQ(rpssamReset(), 0);
    p = zyn::session::panel_record(5);
    // Built with an explicit size, because the record contains zero bytes at which a plain C
    // string would end.
    const std::string r(reinterpret_cast<const char*>(p.data()), p.size());
    EXPECT_EQ(be32(r, 4), static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(be32(r, 8), 0u);
    EXPECT_EQ(be32(r, 12), 0u);
    EXPECT_EQ(r[28], '\0');
    EXPECT_EQ(be32(r, 101), 0u);
    EXPECT_EQ(counted(r, 30, 17), "???");
    EXPECT_EQ(counted(r, 64, 27), "unknown");
  });
}

TEST(SessionStatistics, DirectionKeepsTheRoleBit) {
  in_child([] {
    struct Step {
      int32_t role, dir, want;
    } steps[] = {{1, 2, 3}, {3, 0, 1}, {0, 2, 2}, {2, 0, 0}};
    // The direction only replaces the bit worth 2 and leaves the bit worth 1: role 1 with
    // direction 2 gives 3, and role 3 with direction 0 falls back to 1.
    for (const Step& s : steps) {
      rpsSetRole(s.role);
      rpsSetDirection(s.dir);
      const auto p = zyn::session::panel_record(0);
      EXPECT_EQ(be32(std::string(reinterpret_cast<const char*>(p.data()), p.size()), 12),
                static_cast<uint32_t>(s.want))
          << s.role << " " << s.dir;
    }
  });
}

// One DATA call of a file: bytes added, whether a record goes out.
struct DataStep {
  uint32_t add;
  bool record;
};

struct ThinningCase {
  const char* name;
  int32_t file_kb;
  std::vector<DataStep> steps;
};

class DataThinning : public PanelRecords, public ::testing::WithParamInterface<ThinningCase> {};

// For the 1000 kilobyte case the file has 1000 * 1024 = 1024000 bytes and a step is a tenth of
// that. A record goes out when the total passes the threshold, which then moves up by one step
// only, however far the total has jumped. With a length of 0 each Data call sends a record, even
// one that adds no bytes.
TEST_P(DataThinning, SendsADataRecordPerStepAndEveryOneAtTheEnd) {
  const ThinningCase c = GetParam();
  in_child([&] {
    LogGateway gw;
    ASSERT_TRUE(gw.ok());
    connect(gw);
    ASSERT_EQ(rpssamReset(), 0);
    // Counts the records of both files together, since records() returns all the gateway has
    // received.
    size_t want = 0;
    for (int file = 0; file < 2; ++file) {  // the second file starts from 0 again
      rpsSetDirection(0);
      rpsSetFileLength(c.file_kb);
      // The counter must go back to 0 and a start record be sent for each file; the second round
      // would fail if the threshold of the first file were still in force.
      rpsSetBytesSent(0);
      rpsSetLastCmd('H');
      rpsSetKind('F');
      ASSERT_EQ(rpssam(), 0);
      ++want;
      uint32_t total = 0;
      for (const DataStep& s : c.steps) {
        rpsSetLastCmd('D');
        rpsAddBytesSent(s.add);
        total += s.add;
        ASSERT_EQ(rpssam(), 0);
        if (s.record) ++want;
        // Checked after each call and not just at the end, so a record sent one step too early or
        // too late cannot cancel out.
        const auto r = records(gw, want);
        ASSERT_EQ(r.size(), want) << "file " << file << " after " << total << " bytes";
        if (s.record) {
          EXPECT_EQ(r.back()[28], 'D');
          // The record carries the running total, not the bytes added by the last call.
          EXPECT_EQ(be32(r.back(), 101), total);
        }
      }
      // The end record is sent without regard to the threshold, whatever the last Data call did.
      rpsSetLastCmd('T');
      ASSERT_EQ(rpssam(), 0);
      ++want;
    }
    EXPECT_EQ(records(gw, want).size(), want);
  });
}

// ACTPCOUNT 10: 1000 kilobytes make a step of 102400 bytes.
INSTANTIATE_TEST_SUITE_P(
    Actpcount10, DataThinning,
    ::testing::Values(ThinningCase{"thousand kilobytes",
                                   1000,
                                   {{102400, false},  // 102400 does not pass 102400
                                    {1, true},
                                    {102400, true},  // 204801 passes 204800
                                    {50000, false},
                                    {52399, false},  // 307200 does not pass 307200
                                    {2, true},
                                    {600000, true},  // 907202: the threshold moves one step, to 512000
                                    {0, true},       // still above it
                                    {116798, true}}},  // 1024000: the whole file
                      ThinningCase{"empty file", 0, {{0, true}, {10, true}, {10, true}}}),
    zyn::test::NamedCase());

TEST_F(PanelRecords, EndToEndResponseIsAStartAndAnEnd) {
  in_child([&] {
    LogGateway gw;
    ASSERT_TRUE(gw.ok());
    connect(gw);
    ASSERT_EQ(rpssamReset(), 0);
    // Set to 77 first, so that the 0 expected in the record must come from the second call and not
    // from the reset.
    rpsSetCn(77);
    rpsSetCn(0);
    rpsSetKind('Q');
    rpsSetDirection(0);
    rpsSetFileLength(0);
    rpsSetStartTime(static_cast<int32_t>(kNow));
    rpsSetLastCmd('H');
    ASSERT_EQ(rpsSetVdsn("PAYROLL"), 0);
    ASSERT_EQ(rpssam(), 0);
    rpsSetLastCmd('T');
    ASSERT_EQ(rpssam(), 0);
    const auto r = records(gw, 2);
    // Start and end are the only two records: a response has no Data in between.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0][28], 'H');
    EXPECT_EQ(r[0][29], 'Q');
    EXPECT_EQ(be32(r[0], 8), 0u);
    EXPECT_EQ(be32(r[0], 97), 0u);
    EXPECT_EQ(counted(r[0], 64, 27), "PAYROLL");
    EXPECT_EQ(r[1][28], 'T');
  });
}

TEST_F(PanelRecords, FirstRecordWithoutActpcountIsRefusedAndTriedAgain) {
  in_child([&] {
    LogGateway gw;
    ASSERT_TRUE(gw.ok());
    connect(gw, false);
    rpsSetLastCmd('X');
    EXPECT_EQ(rpssam(), RPSSAM_ERR_PARM);
    // The failure is not remembered as a finished start; the parameter is asked for again on the
    // next call.
    EXPECT_EQ(rpssam(), RPSSAM_ERR_PARM);
    zyn::test::set_params({{"ACTPCOUNT", 10}});
    EXPECT_EQ(rpssam(), 0);
    const auto r = records(gw, 1);
    // Just one record in total, so the two refused calls sent nothing, and the command set before
    // them is still in place for the third.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][28], 'X');
    // The process id is filled in by the first call that succeeds.
    EXPECT_EQ(be32(r[0], 4), static_cast<uint32_t>(::getpid()));
  });
}

}  // namespace
