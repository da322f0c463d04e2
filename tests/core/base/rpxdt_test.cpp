// Tests of the date and time service: calendar arithmetic across month ends,
// leap years and daylight-saving changes (TZ pinned to Central European
// time), interval arithmetic, OFTP date fields and the refusal of bad input.
#include "core/base/rpxdt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "util/kox_dattim.h"
#include "tests/support/case_name.h"

namespace {

// Central European time with its rules written out, so no zone database is
// needed: summer time from the last Sunday of March 02:00 to the last Sunday
// of October 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

class Rpxdt : public ::testing::Test {
 protected:
  // The zone is set again before each test, so a test may switch it without affecting those that
  // follow.
  void SetUp() override { UseZone(kBerlin); }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library need not notice a changed TZ by itself in every time function; tzset makes the
    // new rules take effect at once.
    tzset();
  }
};

// rpxdt replaces the date in place, so the literal is copied to a writable buffer first. The
// buffer is returned whatever the outcome; callers must look at rc to tell a result from an
// untouched input.
std::string Add(int code, const char* date, const char* interval, int* rc) {
  char buf[RPXDT_DATELEN];
  std::snprintf(buf, sizeof buf, "%s", date);
  *rc = rpxdt(code, buf, interval);
  return buf;
}

struct AddCase {
  const char* name;
  const char* date;
  int code;
  const char* interval;
  const char* want;
};

// Deriving from the fixture pins the zone for every case, which the summer-time rows depend on.
class RpxdtAdd : public Rpxdt, public ::testing::WithParamInterface<AddCase> {};

TEST_P(RpxdtAdd, GivesCalendarResult) {
  const AddCase& c = GetParam();
  // Starts at a value that is not the expected code, so the check below proves that Add has stored
  // one.
  int rc = -1;
  EXPECT_EQ(Add(c.code, c.date, c.interval, &rc), c.want) << c.date << " " << c.interval;
  EXPECT_EQ(rc, RPXDT_OK);
}

// Years and months move the calendar fields, then days and smaller parts are added as seconds. 31
// January plus one month is 31 February; 2012 has 29 days there, so two are left over and the
// result is 2 March. 01:30 plus one hour on 25 March would be 02:30, which the clock skips, hence
// 03:30. The 24855 days are the most that fit a signed 32-bit count: 24855 * 86400 = 2147472000,
// below 2147483647.
INSTANTIATE_TEST_SUITE_P(
    MonthEndsLeapYearsDst, RpxdtAdd,
    ::testing::Values(
        // 31 February normalises into March.
        AddCase{"ThirtyFirstFebruaryNormalises",
                "2012/01/31 10:00:00", DT_ADD, "+0/+1/+0 +0:+0:+0", "2012/03/02 10:00:00"},
        AddCase{"LeapDayBeforeMarch", "2012/03/01 00:00:00", DT_SUB, "+0/+0/+1 +0:+0:+0", "2012/02/29 00:00:00"},
        AddCase{"NoLeapDayIn2013", "2013/03/01 00:00:00", DT_SUB, "0/0/1 0:0:0", "2013/02/28 00:00:00"},
        AddCase{"YearFromALeapDay", "2012/02/29 12:00:00", DT_ADD, "1/0/0 0:0:0", "2013/03/01 12:00:00"},
        AddCase{"Year2000IsALeapYear", "2000/02/28 12:00:00", DT_ADD, "0/0/1 0:0:0", "2000/02/29 12:00:00"},
        AddCase{"Year1999IsNot", "1999/02/28 12:00:00", DT_ADD, "0/0/1 0:0:0", "1999/03/01 12:00:00"},
        AddCase{"SecondIntoTheNewYear", "2012/12/31 23:59:59", DT_ADD, "0/0/0 0:0:1", "2013/01/01 00:00:00"},
        AddCase{"Hour24IsTheNextDay", "2012/12/31 24:00:00", DT_ADD, "0/0/0 0:0:0", "2013/01/01 00:00:00"},
        // A negative month borrows a year.
        AddCase{"NegativeMonthBorrowsAYear", "2012/01/15 10:00:00", DT_ADD, "0/-1/0 0:0:0", "2011/12/15 10:00:00"},
        AddCase{"Minus13Months", "2012/01/15 10:00:00", DT_ADD, "0/-13/0 0:0:0", "2010/12/15 10:00:00"},
        AddCase{"Plus14Months", "2012/11/15 10:00:00", DT_ADD, "0/+14/0 0:0:0", "2014/01/15 10:00:00"},
        AddCase{"SubtractedMonthBorrowsAYear", "2012/01/15 10:00:00", DT_SUB, "0/+1/0 0:0:0", "2011/12/15 10:00:00"},
        // Months keep the clock time across a change of summer time.
        AddCase{"MonthsIntoSummerKeepTheClock", "2012/01/15 10:00:00", DT_ADD, "0/6/0 0:0:0", "2012/07/15 10:00:00"},
        AddCase{"MonthsIntoWinterKeepTheClock", "2012/07/15 10:00:00", DT_ADD, "0/6/0 0:0:0", "2013/01/15 10:00:00"},
        // Days are 86400 seconds: across the change the clock moves by one hour.
        AddCase{"DayAcrossTheSpringChange", "2012/03/24 12:00:00", DT_ADD, "0/0/1 0:0:0", "2012/03/25 13:00:00"},
        AddCase{"DayAcrossTheAutumnChange", "2012/10/27 12:00:00", DT_ADD, "0/0/1 0:0:0", "2012/10/28 11:00:00"},
        AddCase{"HourAcrossTheGap", "2012/03/25 01:30:00", DT_ADD, "0/0/0 1:0:0", "2012/03/25 03:30:00"},
        AddCase{"NegativeSecond", "2012/01/01 00:00:00", DT_ADD, "0/0/0 0:0:-1", "2011/12/31 23:59:59"},
        AddCase{"MostDays", "2012/01/01 00:00:00", DT_ADD, "0/0/24855 0:0:0", "2080/01/19 00:00:00"},
        // Time values after January 2038 work.
        AddCase{"After2038", "2038/01/19 00:00:00", DT_ADD, "0/0/30 0:0:0", "2038/02/18 00:00:00"}),
    zyn::test::NamedCase());

// Takes first minus second, then adds that interval to the second and expects the first again.
// This holds only if both directions count elapsed seconds: noon to noon across the October change
// is 25 hours, one day and one hour, and adding these as seconds lands on noon again.
TEST_F(Rpxdt, DiffAndAddAreInverseAcrossDst) {
  const char* pairs[][2] = {{"2012/03/26 00:00:00", "2012/03/25 00:00:00"},
                            {"2012/10/28 12:00:00", "2012/10/27 12:00:00"},
                            {"2012/01/01 00:00:00", "2012/01/02 01:02:03"},
                            {"2040/02/29 23:00:00", "2012/02/29 01:00:00"}};
  for (auto& p : pairs) {
    char iv[RPXDT_INTLEN];
    ASSERT_EQ(rpxdt(DT_DIFF, iv, p[0], p[1]), RPXDT_OK);
    int rc = -1;
    EXPECT_EQ(Add(DT_ADD, p[1], iv, &rc), p[0]) << iv;
    EXPECT_EQ(rc, RPXDT_OK);
  }
}

TEST_F(Rpxdt, DiffWritesSignedDaysHoursMinutesSeconds) {
  char iv[RPXDT_INTLEN];
  ASSERT_EQ(rpxdt(DT_DIFF, iv, "2012/01/01 00:00:00", "2012/01/02 01:02:03"), RPXDT_OK);
  // The sign is carried by every part, not once in front, so a negative interval can be added part
  // by part. A zero part is written with a plus.
  EXPECT_STREQ(iv, "+0/+0/-1 -1:-2:-3");
  ASSERT_EQ(rpxdt(DT_DIFF, iv, "2012/03/26 00:00:00", "2012/03/25 00:00:00"), RPXDT_OK);
  EXPECT_STREQ(iv, "+0/+0/+0 +23:+0:+0");  // the night of the change has 23 hours
  ASSERT_EQ(rpxdt(DT_DIFF, iv, "2012/05/05 05:05:05", "2012/05/05 05:05:05"), RPXDT_OK);
  EXPECT_STREQ(iv, "+0/+0/+0 +0:+0:+0");
  EXPECT_EQ(rpxdt(DT_DIFF, iv, "2012/13/01 00:00:00", "2012/01/01 00:00:00"), RPXDT_EINVAL);
  // The two codes differ in kind: month 13 is not a date at all, while 1960 is a proper date that
  // has no time value here.
  EXPECT_EQ(rpxdt(DT_DIFF, iv, "2012/01/01 00:00:00", "1960/01/01 00:00:00"), RPXDT_ECONV);
}

struct BadCase {
  const char* name;
  const char* date;
  const char* interval;
  int want;
};

class RpxdtBad : public Rpxdt, public ::testing::WithParamInterface<BadCase> {};

// Besides the code, this checks that a refused call leaves the caller's buffer alone, so the date
// can still be used or reported after an error.
TEST_P(RpxdtBad, IsRefusedWithItsCodeAndLeavesTheDate) {
  const BadCase& c = GetParam();
  char buf[RPXDT_DATELEN] = "";
  if (c.date != nullptr) std::snprintf(buf, sizeof buf, "%s", c.date);
  EXPECT_EQ(rpxdt(DT_ADD, c.date != nullptr ? buf : nullptr, c.interval), c.want)
      << (c.date ? c.date : "null") << " " << (c.interval ? c.interval : "null");
  // With a null date the call got no buffer, so there is nothing to compare.
  if (c.date != nullptr) {
    EXPECT_STREQ(buf, c.date);
  }
}

// The code tells which stage refused. Malformed text gives EINVAL. A date outside the time range
// gives ECONV, also when the years of the interval lead there, as 2012 - 50 = 1962 does. Days
// whose seconds exceed 32 bits give ETOOLONG: 24856 * 86400 = 2147558400. EFAIL is left for a
// valid date and a valid interval whose sum leaves the range: 24000 days pass the day limit, but
// from January 2106 they end decades too late.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, RpxdtBad,
    ::testing::Values(
        BadCase{"MonthThirteen", "2012/13/01 00:00:00", "0/0/0 0:0:0", RPXDT_EINVAL},
        BadCase{"MonthZero", "2012/00/10 10:00:00", "0/0/0 0:0:0", RPXDT_EINVAL},
        BadCase{"DayThirtyTwo", "2012/05/32 00:00:00", "0/0/0 0:0:0", RPXDT_EINVAL},
        BadCase{"Hour25", "2012/05/10 25:00:00", "0/0/0 0:0:0", RPXDT_EINVAL},
        BadCase{"Minute61", "2012/05/10 10:61:00", "0/0/0 0:0:0", RPXDT_EINVAL},
        BadCase{"NoSeconds", "2012/05/10 10:00", "0/0/0 0:0:0", RPXDT_EINVAL},
        BadCase{"EmptyDate", "", "0/0/0 0:0:0", RPXDT_EINVAL},
        BadCase{"NullDate", nullptr, "0/0/0 0:0:0", RPXDT_EINVAL},
        BadCase{"ShortInterval", "2012/05/10 10:00:00", "0/0/1", RPXDT_EINVAL},
        BadCase{"LettersInTheInterval", "2012/05/10 10:00:00", "a/b/c d:e:f", RPXDT_EINVAL},
        BadCase{"NullInterval", "2012/05/10 10:00:00", nullptr, RPXDT_EINVAL},
        BadCase{"HugeSeconds", "2012/05/10 10:00:00", "0/0/0 0:0:99999999999", RPXDT_EINVAL},
        // Before 1970 or after 2106: no time value of the system.
        BadCase{"Before1970", "1969/12/31 00:00:00", "0/0/0 0:0:0", RPXDT_ECONV},
        BadCase{"After2106", "2107/01/01 00:00:00", "0/0/0 0:0:0", RPXDT_ECONV},
        BadCase{"HugeYears", "2012/01/01 00:00:00", "2147483647/0/0 0:0:0", RPXDT_ECONV},
        BadCase{"NegativeYearsBefore1970", "2012/01/01 00:00:00", "-50/0/0 0:0:0", RPXDT_ECONV},
        BadCase{"TooManyDays", "2012/01/01 00:00:00", "0/0/30000 0:0:0", RPXDT_ETOOLONG},
        BadCase{"TooManyNegativeDays", "2012/01/01 00:00:00", "0/0/-24856 0:0:0", RPXDT_ETOOLONG},
        // A sum outside the range cannot be broken down.
        BadCase{"SumAfter2106", "2106/01/01 00:00:00", "0/0/24000 0:0:0", RPXDT_EFAIL},
        BadCase{"SumBefore1970", "1970/01/02 00:00:00", "0/0/-3 0:0:0", RPXDT_EFAIL},
        BadCase{"HugeHours", "2012/01/01 00:00:00", "0/0/0 2147483647:0:0", RPXDT_EFAIL}),
    zyn::test::NamedCase());

TEST_F(Rpxdt, UnknownFunctionCodeGives4) {
  // The code is passed alone, so the refusal must not depend on any further argument.
  EXPECT_EQ(rpxdt(0), RPXDT_EFUNC);
  EXPECT_EQ(rpxdt(20), RPXDT_EFUNC);
  EXPECT_EQ(rpxdt(-1), RPXDT_EFUNC);
}

TEST_F(Rpxdt, IntervalsAddPartByPartWithoutCarrying) {
  char iv[RPXDT_INTLEN] = "+1/+2/+3 +4:+5:+6";
  ASSERT_EQ(rpxdt(DT_INT_ADD, iv, "1/1/1 1:1:1"), RPXDT_OK);
  EXPECT_STREQ(iv, "+2/+3/+4 +5:+6:+7");
  // 59 + 59 seconds stay 118 and do not become 1:58. Subtracting 120 from that then gives -2, and
  // the month goes from 0 to -1 without borrowing a year.
  std::strcpy(iv, "0/0/0 0:0:59");
  ASSERT_EQ(rpxdt(DT_INT_ADD, iv, "0/0/0 0:0:59"), RPXDT_OK);
  EXPECT_STREQ(iv, "+0/+0/+0 +0:+0:+118");
  ASSERT_EQ(rpxdt(DT_INT_SUB, iv, "0/1/0 0:0:120"), RPXDT_OK);
  EXPECT_STREQ(iv, "+0/-1/+0 +0:+0:-2");
  std::strcpy(iv, "0/0/3 0:0:-3");
  // 3 * 1.5 = 4.5 becomes 4 and -3 * 1.5 = -4.5 becomes -4; rounding down would give -5. The
  // result is stored in place, so the next call multiplies these truncated values, not the
  // original ones.
  ASSERT_EQ(rpxdt(DT_INT_MUL, iv, 1.5), RPXDT_OK);
  EXPECT_STREQ(iv, "+0/+0/+4 +0:+0:-4");  // each part truncated toward zero
  ASSERT_EQ(rpxdt(DT_INT_MUL, iv, -2.0), RPXDT_OK);
  EXPECT_STREQ(iv, "+0/+0/-8 +0:+0:+8");
}

TEST_F(Rpxdt, IntervalResultsThatDoNotFitGive16) {
  // The largest signed 32-bit number: one more second must be refused rather than wrap to a
  // negative value.
  char iv[RPXDT_INTLEN] = "0/0/0 0:0:2147483647";
  EXPECT_EQ(rpxdt(DT_INT_ADD, iv, "0/0/0 0:0:1"), RPXDT_ETOOLONG);
  EXPECT_STREQ(iv, "0/0/0 0:0:2147483647");
  // Each sum, 2000000000, still fits 32 bits, so checking the parts for overflow is not enough.
  // Written out with signs the result would have 44 characters.
  std::strcpy(iv, "1000000000/1000000000/1000000000 0:0:0");
  EXPECT_EQ(rpxdt(DT_INT_ADD, iv, "1000000000/1000000000/1000000000 0:0:0"), RPXDT_ETOOLONG);
  std::strcpy(iv, "0/0/1 0:0:0");
  EXPECT_EQ(rpxdt(DT_INT_MUL, iv, 1e12), RPXDT_ETOOLONG);
  // Every ordering comparison with NaN is false, so a test for "too large" or "too small" alone
  // would let it through to the integer conversion.
  EXPECT_EQ(rpxdt(DT_INT_MUL, iv, std::nan("")), RPXDT_ETOOLONG);
  EXPECT_EQ(rpxdt(DT_INT_ADD, iv, "0/0/1"), RPXDT_EINVAL);
  // Three refused calls in a row, two for the factor and one for a short interval, have left the
  // text as it was.
  EXPECT_STREQ(iv, "0/0/1 0:0:0");
}

TEST_F(Rpxdt, CompanionsConvertIntervalsAndSeconds) {
  int64_t s = 0;
  ASSERT_EQ(rpxdt_interval_to_seconds("1/1/1 1:1:1", &s), RPXDT_OK);
  // For this conversion a year counts as 365 days (31536000 seconds) and a month as 30 days
  // (2592000), with no calendar involved. The result is therefore not what DT_ADD would move a
  // given date by.
  EXPECT_EQ(s, 31536000 + 2592000 + 86400 + 3600 + 60 + 1);
  ASSERT_EQ(rpxdt_interval_to_seconds("+0/+0/-1 -1:-1:-1", &s), RPXDT_OK);
  EXPECT_EQ(s, -90061);
  EXPECT_EQ(rpxdt_interval_to_seconds("1/2", &s), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt_interval_to_seconds(nullptr, &s), RPXDT_EINVAL);

  char iv[RPXDT_INTLEN];
  // 90061 = 86400 + 3600 + 60 + 1, so the split must return the interval that gave this number
  // above, sign on each part included.
  ASSERT_EQ(rpxdt_seconds_to_interval(iv, -90061), RPXDT_OK);
  EXPECT_STREQ(iv, "+0/+0/-1 -1:-1:-1");
  ASSERT_EQ(rpxdt_seconds_to_interval(iv, 0), RPXDT_OK);
  EXPECT_STREQ(iv, "+0/+0/+0 +0:+0:+0");
  ASSERT_EQ(rpxdt_seconds_to_interval(iv, 86400), RPXDT_OK);
  EXPECT_STREQ(iv, "+0/+0/+1 +0:+0:+0");
  // INT64_MIN has no positive counterpart in 64 bits, so code that negates the value first would
  // overflow; it has to be refused.
  EXPECT_EQ(rpxdt_seconds_to_interval(iv, INT64_MIN), RPXDT_ETOOLONG);
}

TEST_F(Rpxdt, TimeOfDayBecomesAnInterval) {
  char iv[RPXDT_INTLEN];
  ASSERT_EQ(rpxdt(DT_TIME_TO_INT, iv, "1:2:3"), RPXDT_OK);
  // The time text is taken over as written behind a zero date part, without the plus signs that
  // the arithmetic functions produce.
  EXPECT_STREQ(iv, "0/0/0 1:2:3");
  EXPECT_EQ(rpxdt(DT_TIME_TO_INT, iv, "1:2"), RPXDT_EINVAL);
  // Each number is a valid 32-bit value, but with the date part in front the three make a text of
  // 41 characters, too long for an interval.
  EXPECT_EQ(rpxdt(DT_TIME_TO_INT, iv, "-2147483648:-2147483648:-2147483648"), RPXDT_ETOOLONG);
}

TEST_F(Rpxdt, OftpFieldsConvertBothWays) {
  char odt[RPXDT_ODTLEN];
  // Filling the buffer first shows that both terminating zero bytes are really written by the
  // call.
  std::memset(odt, 'x', sizeof odt);
  ASSERT_EQ(rpxdt(DT_TO_ODT, odt, "2012/12/17 07:05:09"), RPXDT_OK);
  // The field is two strings back to back, date and time, each with its own zero byte. A string
  // comparison would stop after the date, so the bytes are compared.
  EXPECT_EQ(std::memcmp(odt, "121217\0" "070509", RPXDT_ODTLEN), 0);

  char date[RPXDT_DATELEN];
  ASSERT_EQ(rpxdt(DT_FROM_ODT, date, odt), RPXDT_OK);
  EXPECT_STREQ(date, "2012/12/17 07:05:09");
  // Two-digit years split at 80: 79 is read as 2079 and 80 as 1980.
  ASSERT_EQ(rpxdt(DT_FROM_ODT, date, "790101\0" "000000"), RPXDT_OK);
  EXPECT_STREQ(date, "2079/01/01 00:00:00");
  ASSERT_EQ(rpxdt(DT_FROM_ODT, date, "800101\0" "235959"), RPXDT_OK);
  EXPECT_STREQ(date, "1980/01/01 23:59:59");
  EXPECT_EQ(rpxdt(DT_FROM_ODT, date, "12a217\0" "070509"), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt(DT_FROM_ODT, date, "121217\0" "0705"), RPXDT_EINVAL);
  // This literal ends before the place where the time would begin, so the date part has to be
  // checked before the time part is read.
  EXPECT_EQ(rpxdt(DT_FROM_ODT, date, "12"), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt(DT_TO_ODT, odt, "2012/12/17"), RPXDT_EINVAL);
  // A year too large for an integer is bad text, EINVAL, whereas the readable year 1969 below
  // fails only in the conversion.
  EXPECT_EQ(rpxdt(DT_TO_ODT, odt, "99999999999/01/01 00:00:00"), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt(DT_TO_ODT, odt, "1969/12/31 23:00:00"), RPXDT_ECONV);
}

TEST_F(Rpxdt, CopiesSplitsAndCompares) {
  char out[RPXDT_DATELEN];
  // Only the first 19 characters are taken; what follows the seconds is dropped, so the target
  // buffer is not overrun.
  ASSERT_EQ(rpxdt(DT_FROM_S, out, "2012/01/01 00:00:00 and more"), RPXDT_OK);
  EXPECT_STREQ(out, "2012/01/01 00:00:00");
  ASSERT_EQ(rpxdt(DT_TO_S, out, "2013/02/03 04:05:06"), RPXDT_OK);
  EXPECT_STREQ(out, "2013/02/03 04:05:06");

  // Room for exactly 10 and 8 characters plus the zero byte. The short form below drops the year
  // and the seconds and needs 5 characters for each half.
  char a[11], b[9];
  ASSERT_EQ(rpxdt(DT_SPLIT, a, b, "2013/02/03 04:05:06"), RPXDT_OK);
  EXPECT_STREQ(a, "2013/02/03");
  EXPECT_STREQ(b, "04:05:06");
  char c[6], d[6];
  ASSERT_EQ(rpxdt(DT_SPLIT_SHORT, c, d, "2013/02/03 04:05:06"), RPXDT_OK);
  EXPECT_STREQ(c, "02/03");
  EXPECT_STREQ(d, "04:05");
  EXPECT_EQ(rpxdt(DT_SPLIT, a, b, "2013/02/03"), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt(DT_SPLIT_SHORT, c, d, "2013/02"), RPXDT_EINVAL);

  // Starts at a value no comparison returns, so a call that fails to store its result is noticed.
  short r = 5;
  ASSERT_EQ(rpxdt(DT_COMPARE, &r, "2012/01/01 00:00:00", "2012/01/02 00:00:00"), RPXDT_OK);
  EXPECT_EQ(r, -1);
  ASSERT_EQ(rpxdt(DT_COMPARE, &r, "2012/01/02 00:00:00", "2012/01/01 00:00:00"), RPXDT_OK);
  EXPECT_EQ(r, 1);
  ASSERT_EQ(rpxdt(DT_COMPARE, &r, "2012/01/02 00:00:00", "2012/01/02 00:00:00"), RPXDT_OK);
  EXPECT_EQ(r, 0);
}

TEST_F(Rpxdt, FormatsBrokenDownTime) {
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, so 112 and 11 stand for December 2012.
  tm.tm_year = 112;
  tm.tm_mon = 11;
  tm.tm_mday = 17;
  tm.tm_hour = 7;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  char out[RPXDT_DATELEN];
  ASSERT_EQ(rpxdt(DT_FROM_TM, out, &tm), RPXDT_OK);
  EXPECT_STREQ(out, "2012/12/17 07:05:09");
  // 1900 + 20000 = 21900 has five digits, which makes the text one character longer than the
  // buffer can hold.
  tm.tm_year = 20000;  // would not fit 19 characters
  EXPECT_EQ(rpxdt(DT_FROM_TM, out, &tm), RPXDT_EINVAL);
}

TEST_F(Rpxdt, ReadsTheClock) {
  char before[RPXDT_DATELEN], now[RPXDT_DATELEN], after[RPXDT_DATELEN], ms[4];
  ASSERT_EQ(long2dattim(kox_time(nullptr), before), 0);
  ASSERT_EQ(rpxdt(DT_NOW, now), RPXDT_OK);
  char now_ms[RPXDT_DATELEN];
  ASSERT_EQ(rpxdt(DT_NOW_MS, now_ms, ms), RPXDT_OK);
  ASSERT_EQ(long2dattim(kox_time(nullptr), after), 0);
  // The calls are bracketed by two readings of the clock. Dates of fixed width with leading zeros
  // sort as text in time order, so strcmp can compare them, and equal values are allowed because
  // the calls usually fall within one second.
  EXPECT_LE(std::strcmp(before, now), 0);
  EXPECT_LE(std::strcmp(now, now_ms), 0);
  EXPECT_LE(std::strcmp(now_ms, after), 0);
  EXPECT_EQ(std::strlen(ms), 3u);
  EXPECT_GE(ms[0], '0');
  EXPECT_LE(ms[0], '9');
}

TEST_F(Rpxdt, RandomDateLiesInTheFirst32768Seconds) {
  // In the pinned zone second 0 would read 01:00:00, so the limits below need UTC. The last
  // allowed second is 32767 = 9 * 3600 + 6 * 60 + 7, or 09:06:07.
  UseZone("UTC0");
  for (int i = 0; i < 50; ++i) {
    char out[RPXDT_DATELEN];
    ASSERT_EQ(rpxdt(DT_RANDOM, out), RPXDT_OK);
    EXPECT_GE(std::strcmp(out, "1970/01/01 00:00:00"), 0);
    EXPECT_LE(std::strcmp(out, "1970/01/01 09:06:07"), 0);
  }
}

// Asserts that out is the first moment at or after now with that time of
// day, found on the calendar.
void ExpectNextTime(const char* hms) {
  // Read before the call: if the second changes in between, the result can only be later than this
  // value, not earlier.
  int32_t now = kox_time(nullptr);
  char out[RPXDT_DATELEN];
  ASSERT_EQ(rpxdt(DT_NEXT_TIME, out, hms), RPXDT_OK) << hms;
  int32_t got = 0;
  ASSERT_EQ(dattim2long(out, &got), 0) << out;
  int h, m, s;
  ASSERT_EQ(std::sscanf(hms, "%d:%d:%d", &h, &m, &s), 3);
  // The input may lack leading zeros while the result has them, so the expected time is formatted
  // anew. It is compared from offset 11, behind the date and its blank.
  char want_tod[9];
  std::snprintf(want_tod, sizeof want_tod, "%02d:%02d:%02d", h, m, s);
  EXPECT_STREQ(out + 11, want_tod);
  EXPECT_GE(got, now - 1) << out;
  // The extra hour allows for the autumn change, when the same clock time comes round only after
  // 25 hours.
  EXPECT_LE(got, now + 86400 + 3600) << out;
}

TEST_F(Rpxdt, NextTimeIsTodayOrTomorrow) {
  ExpectNextTime("00:00:00");
  ExpectNextTime("23:59:59");
  ExpectNextTime("12:30:00");
  // A time two hours ahead, taken from the clock in the pinned zone. It is written without leading
  // zeros, so short forms such as 9:5:0 are accepted as well.
  std::time_t t = std::time(nullptr) + 7200;
  std::tm tm{};
  localtime_r(&t, &tm);
  char hms[16];
  std::snprintf(hms, sizeof hms, "%d:%d:%d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  ExpectNextTime(hms);
}

TEST_F(Rpxdt, NextTimeRefusesTimesOutOfRange) {
  char out[RPXDT_DATELEN];
  // A date may carry hour 24 for the start of the next day, but a time of day may not: hours end
  // at 23, minutes and seconds at 59.
  EXPECT_EQ(rpxdt(DT_NEXT_TIME, out, "24:00:00"), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt(DT_NEXT_TIME, out, "23:60:00"), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt(DT_NEXT_TIME, out, "23:00:60"), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt(DT_NEXT_TIME, out, "-1:00:00"), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt(DT_NEXT_TIME, out, "noon"), RPXDT_EINVAL);
  EXPECT_EQ(rpxdt(DT_NEXT_TIME, out, nullptr), RPXDT_EINVAL);
}

}  // namespace
