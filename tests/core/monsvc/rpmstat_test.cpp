// Transfer statistics: the record layouts by level, the defaults, the
// queued and held records, rotation, the transfer-history row with its whole
// byte count; the load check's estimate and its run after STATCHECKINT.
#include "core/monsvc/rpmstat.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string>

#include "core/tables/ss.h"
#include "core/tables/station.h"
#include "monsvc_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::cmdtest::add_kt;
using zyn::cmdtest::add_parm;
using namespace zyn::monsvctest;

// kox_time at the end of the file hands this out while it is not 0, so a test moves time by adding
// to it instead of sleeping.
int32_t g_now = 0;  // the clock of this program (0: real time)

// Cut to 32 bits it would come out as 705032704 (5000000000 - 4294967296), so a narrower type on
// the way shows in the log line and in the history row.
constexpr int64_t kBig = 5000000000LL;  // more than 32 bits

class Rpmstat : public zyn::monsvctest::MonsvcTest {
 protected:
  void SetUp() override {
    zyn::monsvctest::MonsvcTest::SetUp();
    if (HasFatalFailure()) return;
    in_child([] {
      open_db();
      ASSERT_EQ(createSStable(), 0);
      // The ODETTEID is the station id with an "O" in front, such as OPART1, so the expected text
      // of level 8 tells which of the two was printed.
      for (const char *sid : {"LOCAL1", "PART1", "HUB"}) {
        STelem st{};
        std::strcpy(st.SID, sid);
        std::strcpy(st.NETID, "N");
        std::strcpy(st.STATNAME, "S");
        std::strcpy(st.SIDTYP, "P");
        ASSERT_EQ(insSTelem(&st), 0);
        OPelem op{};
        std::strcpy(op.SID, sid);
        op.ODETTEID[0] = 'O';
        std::strcpy(op.ODETTEID + 1, sid);
        ASSERT_EQ(insOPelem(&op), 0);
      }
      // PART1 is reached through HUB, which is why 'OHUB' stands between the ids of the two ends
      // in the level 8 record.
      ASSERT_EQ(zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES('PART1', 'HUB', 10)"), 0);
      add_parm("STATISTICS", 8, 2, "1");
      add_parm("SSCREATE", 8, 2, "0");
      add_parm("RLSTATMAXSIZE", 4, 12, "2000000");
      add_parm("NUMRLSTATS", 4, 12, "3");
      // One minute, the 60 seconds that the interval test steps over. HEAVYDUTY below is one hour,
      // between the 10 minutes and the 2 hours of the load cases.
      add_parm("STATCHECKINT", 1, 40, "00/00/00 00:01:00");
      add_parm("HEAVYDUTY", 1, 40, "00/00/00 01:00:00");
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
    file_ = tmp_.file("data.out");
    // The records print this size, 1234, from level 2 on; it is read from the file and is separate
    // from the byte count the caller passes.
    write_file(file_, std::string(1234, 'd'));
  }

  static void set(const char *name, const std::string &value) {
    ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = ? WHERE NAME = ?", zyn::sql::in(value, std::string(name))), 0);
  }

  // One send record of the file with the given status and end date.
  static int record(const std::string &file, const char *status = "en", const char *dtend = "2024/03/01 10:05:00",
                    const char *dest = "PART1", const char *action = "SNT") {
    return rpmstat(RPMSTAT_SEND, 101, 202, "user7", "VD.SN", file.c_str(), "2024/03/01 10:00:00", "LOCAL1", dest,
                   "LBL", dtend, kBig, 17, "U", 3, status, "", action);
  }

  std::string stat_log() const { return read_file(dbdir_ + "/rlstat.log"); }

  std::string file_;
};

// One level with the exact text it must log. The cases are built before a fixture exists, so the
// line carries "%f" until the test knows the path.
struct Layout {
  const char *name;
  const char *level;
  std::string line;  // "%f" the file
};

class RpmstatLayout : public Rpmstat, public ::testing::WithParamInterface<Layout> {};

TEST_P(RpmstatLayout, OneRecordInTheLayoutOfTheLevel) {
  const Layout c = GetParam();
  const std::string file = file_;
  in_db([c, file] {
    set("STATISTICS", c.level);
    EXPECT_EQ(record(file), 0);
  });
  std::string want = c.line;
  // Each pass searches from the start again, so the loop ends only because the path itself does
  // not contain "%f".
  for (size_t p; (p = want.find("%f")) != std::string::npos;) want.replace(p, 2, file_);
  // The whole log is compared, so an extra line fails the case too.
  EXPECT_EQ(stat_log(), want);
}

// From level 5 on the two command numbers are joined with ten digits each: 101 and 202 give
// 00000001010000000202. Level 7 prints LOCAL1-PART1 where level 5 has PART1 alone. Level 8
// separates date and time, and adds the ids of origin, neighbour and destination. An unknown level
// still writes a line, the warning.
INSTANTIATE_TEST_SUITE_P(
    Levels, RpmstatLayout,
    ::testing::Values(
        Layout{"Level1", "1", "SNT PART1  2024/03/01 10:00:00  %f\n"},
        Layout{"Level2", "2", "SNT PART1    101    202 2024/03/01 10:00:00  VD.SN  %f  1234\n"},
        Layout{"Level5",
               "5", "SNT 00000001010000000202 LBL VD.SN PART1 2024/03/01 10:00:00 2024/03/01 10:05:00 %f 5000000000 "
                    "1234 U 3 en - S \n"},
        Layout{"Level7",
               "7", "SNT 00000001010000000202 LBL VD.SN LOCAL1-PART1 2024/03/01 10:00:00 2024/03/01 10:05:00 %f "
                    "5000000000 1234 U 3 en - S \n"},
        Layout{"Level8",
               "8", "'OLOCAL1'\nSNT;00000001010000000202;LBL;VD.SN;LOCAL1-PART1;2024/03/01;10:00:00;2024/03/01;"
                    "10:05:00;%f;5000000000;1234;U;3;en;-;S ;'OLOCAL1';'OHUB';'OPART1'\n"},
        Layout{"UnknownLevel9", "9", "Warning: unknown STATISTICS level\n"}),
    zyn::test::NamedCase());

TEST_F(Rpmstat, DefaultsEmptyDestinationAndQueuedRecords) {
  const std::string file = file_;
  in_db([file] {
    set("STATISTICS", "8");
    // The null label, format, status and reason each come out as "-", the null end date as "- -",
    // and without a destination the station field is PART1 alone.
    EXPECT_EQ(rpmstat(RPMSTAT_RECEIVE, 7, 0, nullptr, "V", "", "2024/03/01 10:00:00", "PART1", nullptr, nullptr,
                      nullptr, 0, 0, nullptr, 0, nullptr, nullptr, "RCV"),
              0);
    EXPECT_EQ(record(file, "hn", nullptr, ""), 0);  // held, no destination, no end date
  });
  // The line 'OLOCAL1' stands once, before the first record, although two records follow. An empty
  // destination prints "?sid?" and leaves the last two ids empty.
  EXPECT_EQ(stat_log(),
            "'OLOCAL1'\nRCV;00000000070000000000;-;V;PART1;2024/03/01;10:00:00;- -;;;0;0;-;0;-;-;R ;'OPART1';'OHUB';''\n"
            "SNT;00000001010000000202;LBL;VD.SN;?sid?;2024/03/01;10:00:00;- -;;" +
                file_ + ";5000000000;1234;U;3;hn;-;S ;'OLOCAL1';'';''\n");
  in_db([file] {
    set("STATISTICS", "5");
    EXPECT_EQ(record(file, "hn"), 0);
    EXPECT_EQ(record(file, "a"), 0);
  });
  EXPECT_EQ(stat_log().find("hn;"), stat_log().rfind("hn;")) << "queued and held records only at level 8";
}

TEST_F(Rpmstat, TheHistoryRowKeepsTheWholeByteCount) {
  const std::string file = file_;
  // Level 0 turns the log off while SSCREATE is on, so the row has to come about without a log
  // line.
  in_db([file] {
    set("STATISTICS", "0");
    set("SSCREATE", "1");
    EXPECT_EQ(record(file), 0);
    SSelem ss{};
    ASSERT_EQ(getSSelemByCn(101, &ss), 0);
    EXPECT_EQ(ss.CNSK, 202);
    EXPECT_EQ(ss.BYTES, kBig);
    EXPECT_EQ(ss.ZYNSIZE, 1234);
    EXPECT_STREQ(ss.UID, "user7");
    EXPECT_STREQ(ss.DIRECTION, "S");
    EXPECT_STREQ(ss.SIDDEST, "PART1");
    EXPECT_STREQ(ss.SIDORIG, "LOCAL1");
    EXPECT_STREQ(ss.DTCREAT, "2024/03/01 10:00:00");
    EXPECT_STREQ(ss.DTEND, "2024/03/01 10:05:00");
    EXPECT_STREQ(ss.FORMAT, "U");
    // record() passes an empty reason, and the row stores "-" for it.
    EXPECT_STREQ(ss.DELREASON, "-");
    EXPECT_STREQ(ss.ACTION, "SNT");
    EXPECT_EQ(ss.SENDATT, 3);
    // The end-to-end response record exchanges the numbers.
    EXPECT_EQ(record(file, "en", "2024/03/01 10:05:00", "PART1", "SQS"), 0);
    ASSERT_EQ(getSSelemByCn(202, &ss), 0);
    EXPECT_EQ(ss.CNSK, 101);
    // No destination: no station ids in the row.
    EXPECT_EQ(rpmstat(RPMSTAT_SEND, 303, 0, nullptr, "V", "", "2024/03/01 10:00:00", "LOCAL1", "", nullptr, nullptr,
                      1, 0, nullptr, 0, "en", nullptr, "DEL"),
              0);
    // The row is still written when the destination is empty; LOCAL1, which was passed, is dropped
    // along with it.
    ASSERT_EQ(getSSelemByCn(303, &ss), 0);
    EXPECT_STREQ(ss.SIDDEST, "");
    EXPECT_STREQ(ss.SIDORIG, "");
  });
  struct stat st {};
  // The log must not exist at all; an empty file would fail here.
  EXPECT_NE(::stat((dbdir_ + "/rlstat.log").c_str(), &st), 0) << "no line at level 0";
}

// Both records carry number 101. The second must not fail on the row that is already there, and
// the row then shows its "en" instead of the earlier "hn".
TEST_F(Rpmstat, Level8RecordsAgainReplaceTheHistoryRow) {
  const std::string file = file_;
  in_db([file] {
    set("STATISTICS", "8");
    set("SSCREATE", "1");
    EXPECT_EQ(record(file, "hn"), 0);
    EXPECT_EQ(record(file, "en"), 0);
    SSelem ss{};
    ASSERT_EQ(getSSelemByCn(101, &ss), 0);
    EXPECT_STREQ(ss.STATUS, "en");
  });
}

TEST_F(Rpmstat, TheLogIsRotatedWhenThisProcessHasWrittenMoreThanTheLimit) {
  const std::string file = file_;
  in_db([file] {
    set("STATISTICS", "5");
    set("RLSTATMAXSIZE", "150");
    EXPECT_EQ(record(file), 0);  // about 120 bytes
    EXPECT_EQ(record(file), 0);  // past the limit: rotated
    EXPECT_EQ(record(file), 0);
  });
  // Two lines of about 120 bytes make about 240, past the 150 allowed, so both end up in
  // rlstat.001 and the third record starts the new log alone.
  const std::string now = stat_log(), old = read_file(dbdir_ + "/rlstat.001");
  EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 1);
  EXPECT_EQ(std::count(old.begin(), old.end(), '\n'), 2);
  EXPECT_GE(trace_count("rpmstat (): start writing a new rlstat file."), 1);
}

// One load: how many commands are queued, which durations are reported, and the message expected
// from them. The estimate is the number queued times the average duration.
struct Load {
  const char *name;
  int queued;
  int durations;       // recorded durations of first_us
  int32_t first_us;
  int more;            // then this many of more_us
  int32_t more_us;
  std::string message;
};

class RpmstatLoad : public Rpmstat, public ::testing::WithParamInterface<Load> {};

TEST_P(RpmstatLoad, TheEstimateOfTheQueuedWork) {
  const Load c = GetParam();
  in_db([c] {
    for (int i = 0; i < c.queued; ++i) add_kt(1000 + i, "SK", "qn");
    // A held command is no queued work: the expected messages count c.queued commands without this
    // one.
    add_kt(999, "SK", "hn");
    g_now = 1700000000;  // no check is due while the clock stands
    for (int i = 0; i < c.durations; ++i) EXPECT_EQ(rpmstat_cmdtime(c.first_us), 0);
    for (int i = 0; i < c.more; ++i) EXPECT_EQ(rpmstat_cmdtime(c.more_us), 0);
    (void)rpmstat_loadcheck();
  });
  // The ">" and the "'" pin both ends of the message. Without them "0 queued commands" would also
  // be found inside "40 queued commands", and a missing "Heavy duty: " would be the only
  // difference between two texts.
  EXPECT_EQ(trace_count(">" + c.message + "'"), 1);
}

// Seconds: 40 x 150 ms is 6 s. HeavyDuty: 48 x 150 s is 7200 s, 2 hours and over the HEAVYDUTY
// hour. Minutes: 30 x 20 s is 600 s, under that hour, so no prefix. NothingQueued reports no
// duration, and the average must then be 0 and not a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, RpmstatLoad,
    ::testing::Values(Load{"Seconds", 40, 10, 150000, 0, 0, "40 queued commands, 150 ms a command: about 6 seconds of work."},
                      Load{"HeavyDuty", 48, 5, 150000000, 0, 0,
                           "Heavy duty: 48 queued commands, 150000 ms a command: about 2 hours of work."},
                      Load{"MixedDurations",
                           1, 1000, 1000, 500, 3000, "1 queued commands, 2 ms a command: about 0 seconds of work."},
                      Load{"Minutes",
                           30, 4, 20000000, 0, 0, "30 queued commands, 20000 ms a command: about 10 minutes of work."},
                      Load{"NothingQueued",
                           0, 0, 0, 0, 0, "0 queued commands, 0 ms a command: about 0 seconds of work."}),
    zyn::test::NamedCase());

TEST_F(Rpmstat, TheLoadCheckRunsOnceTheIntervalHasPassed) {
  in_db([] {
    add_kt(1000, "SK", "qn");
    g_now = 1700000000;
    EXPECT_EQ(rpmstat_cmdtime(2000000), 0);  // the first check comes one interval later
    g_now += 60;
    EXPECT_EQ(rpmstat_cmdtime(2000000), 0);  // not past the interval yet
    // Now 61 seconds after the first call. Exactly 60 was not enough, so the comparison is
    // strictly greater.
    g_now += 1;
    EXPECT_EQ(rpmstat_cmdtime(2000000), 0);
    // Only 30 seconds after the check that just ran: the interval counts from that check, so no
    // second message may appear.
    g_now += 30;
    EXPECT_EQ(rpmstat_cmdtime(2000000), 0);
  });
  EXPECT_EQ(trace_count(">1 queued commands, 2000 ms a command: about 2 seconds of work.'"), 1);
}

}  // namespace

// The clock of this test program.
extern "C" int32_t kox_time(int32_t *out) {
  // The code under test gets its time from this definition. As 0 selects real time, a simulated
  // clock cannot stand at 0.
  const int32_t now = g_now != 0 ? g_now : static_cast<int32_t>(std::time(nullptr));
  if (out != nullptr) *out = now;
  return now;
}
