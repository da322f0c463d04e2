// Send errors and retries: by error code and retry parameters, the status
// the send job leaves with, its ERRORCODE, its next schedule, the
// follow-up jobs, the user exit and the notification.
#include "server/mon/monretry.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "core/base/rpxdt.h"
#include "core/tables/fkfs.h"
#include "tests/server/mon/sendroad_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::sendroadtest;

// Retry delays are added to this time, not to the time of the handling, which makes the expected
// schedules fixed: two minutes give 12:02:00.
constexpr const char *kBegin = "2026/03/01 12:00:00";  // start of the failed attempt
// Expected unchanged wherever the job is given up, since a held job gets no new schedule.
constexpr const char *kKeep = "2026/03/01 10:00:00";   // the schedule before

// A send job 400 of entry 399 to PART1 that failed with code (one made
// before is replaced).
void failed_job(int16_t code, const char *status, int32_t retries, const char *begin = kBegin) {
  // A test may call this several times for the same job, so the old rows go first; otherwise the
  // inserts below would meet rows with the same numbers.
  for (int32_t cn : {399, 400}) (void)delKTelem(cn);  // none yet is fine
  (void)delSKelem(400);
  (void)delSEelem(399);
  (void)delVDelem(399);
  add_entry(399, {});
  add_kt(400, "SK", status);
  SKelem sk = sk_row(400, 399, "PART1");
  set(sk.DTBEGSEND, begin);
  sk.CNTRETRY = retries;
  // Both restart counters start different from zero and from each other, so that the counter tests
  // can tell a reset value from a kept one.
  sk.CNTRECORD = 5;
  sk.CNTBYTE = 500;
  ASSERT_EQ(insSKelem(&sk), 0);
  // The error code is written last, onto the command row made above, so the job enters the
  // handling as after a failed attempt: taken, and with its code.
  KTelem kt{};
  kt.CN = 400;
  kt.ERRORCODE = code;
  ASSERT_EQ(updKTErrorcode(&kt), 0);
}

struct RetryCase {
  const char *name;
  int16_t code;
  const char *oretry;    // nullptr: the default; "": the parameter is missing
  const char *jserrhold; // nullptr: the default "NO"
  // Matters together with JSERRHOLD: with 1234 and "YES" a retry that would be "qn" ends as "hn",
  // while with "NO" it stays "qn". The other rows answer 1235.
  int jobs_rc;           // what the follow-up jobs answer
  const char *status_in;
  // CNTRETRY before the handling; it picks the delay. For code 11, counts 0 and 1 both give one
  // minute, 2 gives two, and 4 still gives three because no later delay is defined.
  int32_t retries;
  // Only the first letter is decided by the handling; the second is carried over from status_in,
  // so "at" becomes "ft" or "ht" where "an" becomes "fn" or "hn".
  const char *status;    // after the handling
  const char *schedule;  // the DTSCHEDULE expected
  // Compared as a whole, so a missing call, an additional one or a changed order fails the row.
  std::vector<std::string> calls;  // jobs, user exit and notification, in order
};

class Retry : public SendRoad, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(Retry, StatusErrorcodeAndSchedule) {
  const RetryCase c = GetParam();
  in_db([&c] {
    // The null test has to come first, because the default is a null pointer and must not be read.
    // An empty text removes the parameter row, which is different from storing an empty mask.
    if (c.oretry != nullptr && c.oretry[0] == '\0') {
      ASSERT_EQ(delPTelem("ORETRY"), 0);
    } else if (c.oretry != nullptr) {
      set_parm("ORETRY", c.oretry);
    }
    if (c.jserrhold != nullptr) set_parm("JSERRHOLD", c.jserrhold);
    jobs_result() = c.jobs_rc;
    failed_job(c.code, c.status_in, c.retries);
    // The handling answers 0 also when the job ends held: giving up is a regular outcome, not a
    // failure of rpmser.
    ASSERT_EQ(rpmser("400"), 0);
    const KTelem kt = kt_of(400);
    EXPECT_STREQ(kt.STATUS, c.status);
    // The code is used up by the handling, whether the job is retried or held. Left in place, it
    // would send the job to the error handling again when it is next taken.
    EXPECT_EQ(kt.ERRORCODE, 0);
    EXPECT_STREQ(kt.DTSCHEDULE, c.schedule);
    EXPECT_EQ(calls(), c.calls);
    // The cache agrees with the row.
    char ks[3] = "";
    // Starts at -1 so that a cache read that stores nothing cannot be mistaken for the expected 0.
    int16_t error = -1;
    ASSERT_EQ(rpdcch(DBCGET, "400", "STATUS", ks, sizeof ks), 0);
    ASSERT_EQ(rpdcch(DBCGET, "400", "ERRORCODE", &error, sizeof error), 0);
    EXPECT_STREQ(ks, c.status);
    EXPECT_EQ(error, 0);
  });
}

// One digit for each of 20 positions: "1" retries the codes of that position, "0" gives them up.
const char *const kAllRetry = "11111111111111111111";
const char *const kNoRetry = "00000000000000000000";
const std::string kJobs = "rpmjobs 400 0 0";
// The last figure tells the follow-up jobs whether the send job is finished for good: 1 when it is
// given up, 0 when another attempt follows.
const std::string kFinal = "rpmjobs 400 0 1";
// Start of the user exit's line; a row adds the error text and a number, which is the retry count
// while retrying, -1 when given up and 0 when the code quits.
const std::string kExit = "zynuee 1|400|PART1|";

// The masks are chosen against the expected result. Codes 14, 203, 212 and 401 are retried
// although every digit is "0", and 311 and 413 are given up although every digit is "1". Codes 15
// and 206 fail with a single "0" at position 13 and 4. Code 16 with five retries waits five
// minutes while code 11 stops at three, so the two use separate delays.
INSTANTIATE_TEST_SUITE_P(
    Codes, Retry,
    ::testing::Values(
        RetryCase{"Connect11ReadyAgainAfterDtconn02", 11, nullptr, nullptr, 1235, "an", 2, "fn", "2026/03/01 12:02:00",
                  {kJobs, kExit + "CONNECT_FAILED|2"}},
        RetryCase{"SendersConnectCode1IsAConnectionFailure", 1, nullptr, nullptr, 1235, "an", 1, "fn",
                  "2026/03/01 12:01:00", {kJobs, kExit + "CONNECT_FAILED|1"}},
        RetryCase{"NoZRecords12ParkedForAMonth", 12, nullptr, nullptr, 1235, "an", 1, "qn", "2026/04/01 12:00:00",
                  {"rpmcbb 400 NO_Z_REC|400|PART1"}},
        RetryCase{"SendError13GivesUpByTheDefaultMask", 13, nullptr, nullptr, 1235, "an", 1, "hn", kKeep,
                  {kFinal, kExit + "ODETTE_ERROR 3|-1"}},
        RetryCase{"SendError13RetriedWhenTheMaskAllows", 13, kAllRetry, nullptr, 1235, "an", 3, "qn",
                  "2026/03/01 12:03:00", {kJobs}},
        RetryCase{"OpenError14AlwaysRetried", 14, kNoRetry, nullptr, 1235, "an", 1, "qn", "2026/03/01 12:01:00",
                  {"rpmcbb 400 SERR_OPEN_ERR|SK|400|/data/out.dat", kJobs}},
        RetryCase{"ReadError15GivesUpAtPosition13", 15, "11111111111101111111", nullptr, 1235, "an", 1, "hn", kKeep,
                  {"rpmcbb 400 SERR_IO_ERR|SK|400|/data/out.dat", kFinal, kExit + "DATASET_READ_ERROR|-1"}},
        RetryCase{"CloseError16WaitsForTheResponse", 16, nullptr, nullptr, 1235, "an", 5, "yn", "2026/03/01 12:05:00",
                  {kJobs, kExit + "ODETTE_ERROR 6|5"}},
        RetryCase{"Sfna203WithoutPositionRetried", 203, kNoRetry, nullptr, 1235, "an", 1, "qn", "2026/03/01 12:01:00",
                  {kJobs}},
        RetryCase{"Sfna206GivesUpAtPosition4", 206, "11101111111111111111", nullptr, 1235, "an", 1, "hn", kKeep,
                  {kFinal, kExit + "|-1"}},
        RetryCase{"Sfna212RetriedWhateverTheMask", 212, kNoRetry, nullptr, 1235, "an", 1, "qn",
                  "2026/03/01 12:01:00", {kJobs}},
        RetryCase{"Sfna306GivesUpByTheDefaultMask", 306, nullptr, nullptr, 1235, "an", 1, "hn", kKeep,
                  {kFinal, kExit + "|-1"}},
        RetryCase{"Sfna311Quits", 311, kAllRetry, nullptr, 1235, "an", 1, "hn", kKeep, {kFinal, kExit + " quit|0"}},
        RetryCase{"Efna401Retried", 401, kNoRetry, nullptr, 1235, "an", 1, "qn", "2026/03/01 12:01:00", {kJobs}},
        RetryCase{"Efna413Quits", 413, kAllRetry, nullptr, 1235, "an", 1, "hn", kKeep, {kFinal, kExit + " quit|0"}},
        RetryCase{"UnknownCode7EndsHeld", 7, nullptr, nullptr, 1235, "an", 1, "hn", kKeep,
                  {kFinal, kExit + "UNKNOWN|-1"}},
        RetryCase{"UnreadableOretryRetriesEverything", 306, "", nullptr, 1235, "an", 1, "qn", "2026/03/01 12:01:00",
                  {kJobs}},
        RetryCase{"RetryWhoseJobRanIsHeldByJserrhold", 203, nullptr, "YES", 1234, "an", 1, "hn",
                  "2026/03/01 12:01:00", {kJobs}},
        RetryCase{"RetryWhoseJobRanStaysQueuedWithJserrholdNo", 203, nullptr, "NO", 1234, "an", 1, "qn",
                  "2026/03/01 12:01:00", {kJobs}},
        RetryCase{"RetriesBeyondTheDefinedDelaysTakeTheLastOneDefined", 11, nullptr, nullptr, 1235, "an", 4, "fn",
                  "2026/03/01 12:03:00", {kJobs, kExit + "CONNECT_FAILED|4"}},
        RetryCase{"NoRetryYetTakesDtconn01", 11, nullptr, nullptr, 1235, "an", 0, "fn", "2026/03/01 12:01:00",
                  {kJobs, kExit + "CONNECT_FAILED|0"}},
        RetryCase{"TestModeKeepsItsLetter", 11, nullptr, nullptr, 1235, "at", 1, "ft", "2026/03/01 12:01:00",
                  {kJobs, kExit + "CONNECT_FAILED|1"}},
        RetryCase{"TestModeHeldKeepsItsLetter", 7, nullptr, nullptr, 1235, "at", 1, "ht", kKeep,
                  {kFinal, kExit + "UNKNOWN|-1"}}),
    zyn::test::NamedCase());

// The restart counters of the EFNA codes that concern them.
struct CounterCase {
  const char *name;
  int16_t code;
  // Expected after the handling, starting from the 5 records and 500 bytes that failed_job stores:
  // 410 clears the records, 411 the bytes, 412 both, and 401 leaves them alone.
  int32_t records;
  int64_t bytes;
};

class Counters : public SendRoad, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(Counters, EfnaResetsTheRestartPosition) {
  const CounterCase c = GetParam();
  in_db([&c] {
    // Every digit "1" keeps the mask from ending the job; the restart position is only of use if
    // another attempt follows, which the "qn" below confirms.
    set_parm("ORETRY", kAllRetry);
    failed_job(c.code, "an", 1);
    ASSERT_EQ(rpmser("400"), 0);
    SKelem sk{};
    ASSERT_EQ(getSKelemByCn(400, &sk), 0);
    EXPECT_EQ(sk.CNTRECORD, c.records);
    EXPECT_EQ(sk.CNTBYTE, c.bytes);
    EXPECT_STREQ(kt_of(400).STATUS, "qn");
  });
}

INSTANTIATE_TEST_SUITE_P(Codes, Counters,
                         ::testing::Values(CounterCase{"Efna410Records", 410, 0, 500},
                                           CounterCase{"Efna411Bytes", 411, 5, 0},
                                           CounterCase{"Efna412Both", 412, 0, 0},
                                           CounterCase{"Efna401Neither", 401, 5, 500}),
                         zyn::test::NamedCase());

TEST_F(SendRoad, OdetteRefusalsAreReportedWithClassAndReason) {
  in_db([] {
    set_parm("ORETRY", kAllRetry);
    failed_job(203, "an", 1);
    ASSERT_EQ(rpmser("400"), 0);
  });
  // The reason is the code's last two digits, so 203 is reported as 03 and 413 as 13. The trace
  // goes on growing through the whole test, so each count covers all handlings up to that point.
  EXPECT_EQ(trace_count("SK 400: PART1 refused the file (SFNA with retry, reason 03)."), 1);
  in_db([] {
    failed_job(212, "an", 1);
    ASSERT_EQ(rpmser("400"), 0);
  });
  EXPECT_EQ(trace_count("SK 400: PART1 refused the file (SFNA with retry, reason 12)."), 1);
  in_db([] {
    failed_job(399, "an", 1);
    ASSERT_EQ(rpmser("400"), 0);
  });
  // The 2 are the messages for 203 and 212 from above; code 399 must add none.
  EXPECT_EQ(trace_count("PART1 refused the file (SFNA"), 2) << "SFNA without retry says nothing";
  in_db([] {
    failed_job(413, "an", 1);
    ASSERT_EQ(rpmser("400"), 0);
  });
  EXPECT_EQ(trace_count("SK 400: PART1 refused the file (EFNA, reason 13)."), 1);
  in_db([] {
    // Needed because 206, unlike 203, has a mask position: with "0" there the job is held, and the
    // refusal message stays away.
    set_parm("ORETRY", kNoRetry);
    failed_job(206, "an", 1);
    ASSERT_EQ(rpmser("400"), 0);
    EXPECT_STREQ(kt_of(400).STATUS, "hn");
  });
  EXPECT_EQ(trace_count("reason 06"), 0) << "a 2xx refusal given up on says nothing";
  in_db([] {
    failed_job(7, "an", 1);
    ASSERT_EQ(rpmser("400"), 0);
  });
  EXPECT_EQ(trace_count("SK 400: unknown error code 7; it is held."), 1);
}

TEST_F(SendRoad, OpenErrorRecordsWhetherTheLocalFileExists) {
  const std::string file = tmp_.file("out.dat");
  zyn::test::write_file(file, "data");
  in_db([&file] {
    failed_job(14, "an", 1);
    VDelem vd{};
    // The file row still names the fixture's path here, not the file written above, so the first
    // handling finds nothing to open.
    ASSERT_EQ(getVDelemByCn(399, &vd), 0);
    ASSERT_EQ(rpmser("400"), 0);
    FKelem fk{};
    ASSERT_EQ(getFKelemByCn(400, &fk), 0);
    EXPECT_EQ(fk.ERR, SERR_OPEN_MISSING) << vd.DSNLOCAL << " is not there";
    set(vd.DSNLOCAL, file);
    ASSERT_EQ(updVDelem(&vd), 0);
    // The first handling has cleared the error code, so it must be set again; otherwise the second
    // run would find no open error to handle.
    KTelem kt{};
    kt.CN = 400;
    kt.ERRORCODE = 14;
    ASSERT_EQ(updKTErrorcode(&kt), 0);
    ASSERT_EQ(rpdcch(DBCDEL, "ALL", "", nullptr, 0), 0);  // the file description is read anew
    ASSERT_EQ(rpmser("400"), 0);
    ASSERT_EQ(getFKelemByCn(400, &fk), 0);
    EXPECT_EQ(fk.ERR, SERR_OPEN_EXISTS);
  });
  EXPECT_EQ(trace_count("cannot be opened"), 2);
}

TEST_F(SendRoad, EmptyAttemptStartSchedulesFromNow) {
  in_db([] {
    failed_job(11, "an", 1, "");
    char before[RPXDT_DATELEN] = "";
    // The handling reads the clock itself, so the exact schedule is unknown. It is bracketed
    // instead: one minute after a time taken before the call, and one minute after a time taken
    // behind it.
    ASSERT_EQ(rpxdt(DT_NOW, before), 0);
    ASSERT_EQ(rpxdt(DT_ADD, before, "00/00/00 00:01:00"), 0);
    ASSERT_EQ(rpmser("400"), 0);
    char after[RPXDT_DATELEN] = "";
    ASSERT_EQ(rpxdt(DT_NOW, after), 0);
    ASSERT_EQ(rpxdt(DT_ADD, after, "00/00/00 00:01:00"), 0);
    const KTelem kt = kt_of(400);
    // Comparing text works because the date runs from year to second with fixed widths, so
    // alphabetical order is time order.
    EXPECT_GE(std::string(kt.DTSCHEDULE), before);
    EXPECT_LE(std::string(kt.DTSCHEDULE), after);
  });
}

TEST_F(SendRoad, NoZRecordsWithoutAttemptStartIsHeldWithItsCode) {
  in_db([] {
    failed_job(12, "an", 1, "");
    // Code 11 falls back to the present time when the attempt start is empty, but the long wait of
    // code 12 is added to the start itself. That addition fails, and the call answers 99 instead
    // of scheduling the job.
    EXPECT_EQ(rpmser("400"), 99);
    const KTelem kt = kt_of(400);
    EXPECT_STREQ(kt.STATUS, "hn") << "not left waiting in a";
    EXPECT_EQ(kt.ERRORCODE, 12) << "a release runs the handling again";
  });
  EXPECT_EQ(trace_count("DT_ADD failed with"), 1);
}

TEST_F(SendRoad, VanishedCommandIsReported) {
  in_db([] { EXPECT_EQ(rpmser("401"), 99); });
  EXPECT_EQ(trace_count("rpmser: rpdcch(DBCGET, s_cn_sk, QUOTE(CMDTYPE), kt, 0) failed"), 1);
}

struct MaskCase {
  const char *name;
  int32_t code;
  const char *oretry;
  // 1 when the digit at the code's position is "0", meaning the job is given up; 0 when it is to
  // be retried, which is also the answer for a code without a position or a missing mask.
  int expected;
};

class Mask : public SendRoad, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(Mask, PositionOfTheCode) {
  const MaskCase c = GetParam();
  in_db([&c] {
    if (c.oretry[0] == '\0') {
      ASSERT_EQ(delPTelem("ORETRY"), 0);
    } else {
      set_parm("ORETRY", c.oretry);
    }
    EXPECT_EQ(is_set_error(c.code), c.expected);
  });
}

// Each mask has its single "0" at the position under test, so a position off by one would read a
// "1" and answer 0. Codes 4 and 13 use the same mask because they share position 2.
INSTANTIATE_TEST_SUITE_P(Codes, Mask,
                         ::testing::Values(MaskCase{"Code13AtPosition2", 13, "10111111111111111111", 1},
                                           MaskCase{"Code4SharesPosition2", 4, "10111111111111111111", 1},
                                           MaskCase{"Code213AtPosition14", 213, "11111111111110111111", 1},
                                           MaskCase{"Code499AtPosition12", 499, "11111111111011111111", 1},
                                           MaskCase{"Code14HasNoPosition", 14, kNoRetry, 0},
                                           MaskCase{"Code201HasNoPosition", 201, kNoRetry, 0},
                                           MaskCase{"OneAtThePositionRetries", 306, "11111111111111111111", 0},
                                           MaskCase{"MissingMaskRetries", 306, "", 0}),
                         zyn::test::NamedCase());

}  // namespace
