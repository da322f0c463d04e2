// Tests of the date and time conversions: UTC and local texts with the time
// zone pinned, daylight-saving changes, roll-over of out-of-range fields,
// dates after January 2038 (time values read as unsigned), and the error
// numbers for bad texts and dates outside the time range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "util/koxutil.h"

namespace {

// Central European time with its daylight-saving rule, written out so that
// the tests do not depend on installed zone files.
constexpr const char* kCET = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kUSEast = "EST5EDT,M3.2.0,M11.1.0";

class DatTim : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
    pin(kCET);
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", old_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void pin(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  static std::string local(int32_t v) {
    char buf[20] = "garbage";
    EXPECT_EQ(long2dattim(v, buf), 0);
    return buf;
  }
  static std::string utc(int32_t v) {
    char buf[20] = "garbage";
    EXPECT_EQ(gmtlong2dattim(v, buf), 0);
    return buf;
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

constexpr int32_t as_value(uint32_t seconds) { return static_cast<int32_t>(seconds); }

TEST_F(DatTim, UtcTextsAndValues) {
  struct {
    const char* text;
    uint32_t seconds;
  } cases[] = {
      {"1970/01/02 00:00:00", 86400},
      {"2001/09/09 01:46:40", 1000000000},
      {"2012/06/15 12:34:56", 1339763696},
      {"2038/01/19 03:14:07", 2147483647},
      {"2038/01/19 03:14:08", 2147483648u},  // past the signed range
      {"2100/03/01 00:00:00", 4107542400u},
      {"2106/02/07 06:28:15", 4294967295u},  // the last one
  };
  for (const auto& c : cases) {
    int32_t v = 123;
    EXPECT_EQ(dattim2gmtlong(c.text, &v), 0) << c.text;
    EXPECT_EQ(static_cast<uint32_t>(v), c.seconds) << c.text;
    EXPECT_EQ(utc(as_value(c.seconds)), c.text);
  }
}

TEST_F(DatTim, ZeroIsNoDateAndOtherValuesAreUnsigned) {
  char buf[20] = "garbage";
  EXPECT_EQ(long2dattim(0, buf), 0);
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "garbage");
  EXPECT_EQ(gmtlong2dattim(0, buf), 0);
  EXPECT_STREQ(buf, "");
  // A value that looks negative is a date after January 2038.
  EXPECT_EQ(utc(-5), "2106/02/07 06:28:11");
  EXPECT_EQ(utc(INT32_MIN), "2038/01/19 03:14:08");
  EXPECT_EQ(local(INT32_MIN), "2038/01/19 04:14:08");
}

TEST_F(DatTim, NoDateTextsGiveZero) {
  for (const char* text : {static_cast<const char*>(nullptr), "", "NULL"}) {
    int32_t v = 99;
    EXPECT_EQ(dattim2long(text, &v), 0);
    EXPECT_EQ(v, 0);
    v = 99;
    EXPECT_EQ(dattim2gmtlong(text, &v), 0);
    EXPECT_EQ(v, 0);
  }
}

TEST_F(DatTim, InvalidTextsAreRefused) {
  for (const char* text : {
           "2012/13/01 00:00:00", "2012/00/10 10:00:00", "2012/05/32 00:00:00",
           "2012/05/00 00:00:00", "2012/05/10 25:00:00", "2012/05/10 -1:00:00",
           "2012/05/10 10:61:00", "2012/05/10 10:-1:00", "null", "Null", "NULL ",
           "2012/05/10", "2012/05/10 10:00", "2012-05-10 10:00:00", "garbage", " ",
           "99999999999/01/01 00:00:00", "2012/05/10 10:00:99999999999",
           "2012/5/10 10:00:x",
       }) {
    int32_t v = 99;
    EXPECT_EQ(dattim2long(text, &v), KOX_ERR_DT_INVALID) << text;
    EXPECT_EQ(v, 0) << text;
    v = 99;
    EXPECT_EQ(dattim2gmtlong(text, &v), KOX_ERR_DT_INVALID) << text;
    EXPECT_EQ(v, 0) << text;
  }
}

TEST_F(DatTim, LooseFormsTheReaderAccepts) {
  int32_t v = 0;
  // Single digits, white space before numbers, signs, and text behind the seconds.
  EXPECT_EQ(dattim2gmtlong("2012/6/15 12:34:56", &v), 0);
  EXPECT_EQ(utc(v), "2012/06/15 12:34:56");
  EXPECT_EQ(dattim2gmtlong("  2012/ 06/+15   12: 34:56xyz", &v), 0);
  EXPECT_EQ(utc(v), "2012/06/15 12:34:56");
  EXPECT_EQ(dattim2gmtlong("2012/06/1512:34:56", &v), KOX_ERR_DT_INVALID);
}

TEST_F(DatTim, OutOfRangeFieldsRollOver) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2012/12/31 24:00:00", "2013/01/01 00:00:00"},
      {"2012/04/31 10:00:00", "2012/05/01 10:00:00"},
      {"2012/02/30 10:00:00", "2012/03/01 10:00:00"},
      {"2013/02/29 10:00:00", "2013/03/01 10:00:00"},
      {"2012/05/10 10:60:00", "2012/05/10 11:00:00"},
      {"2012/05/10 23:60:00", "2012/05/11 00:00:00"},
      {"2012/05/10 10:00:75", "2012/05/10 10:01:15"},  // seconds are not checked
      {"2012/05/10 10:00:-1", "2012/05/10 09:59:59"},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(dattim2long(c.in, &v), 0) << c.in;
    EXPECT_EQ(local(v), c.out) << c.in;
    EXPECT_EQ(dattim2gmtlong(c.in, &v), 0) << c.in;
    EXPECT_EQ(utc(v), c.out) << c.in;
  }
}

TEST_F(DatTim, DatesOutsideTheTimeRangeAreRefused) {
  int32_t v = 99;
  EXPECT_EQ(dattim2gmtlong("1969/12/31 23:59:59", &v), KOX_ERR_DT_RANGE);
  EXPECT_EQ(v, -1);  // the negative value
  EXPECT_EQ(dattim2gmtlong("1969/06/01 00:00:00", &v), KOX_ERR_DT_RANGE);
  EXPECT_EQ(v, -214 * 86400);
  EXPECT_EQ(dattim2long("1970/01/01 00:30:00", &v), KOX_ERR_DT_RANGE);  // 23:30 UTC the day before
  EXPECT_EQ(v, -1800);
  EXPECT_EQ(dattim2long("1900/01/01 00:00:00", &v), KOX_ERR_DT_RANGE);
  EXPECT_LT(v, 0);
  EXPECT_EQ(dattim2long("-2147483648/01/01 00:00:00", &v), KOX_ERR_DT_RANGE);
  EXPECT_LT(v, 0);
  EXPECT_EQ(dattim2gmtlong("0/01/01 00:00:00", &v), KOX_ERR_DT_RANGE);
  EXPECT_LT(v, 0);
  // After the last unsigned second: no value that could pass for a date.
  EXPECT_EQ(dattim2gmtlong("2106/02/07 06:28:16", &v), KOX_ERR_DT_RANGE);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(dattim2long("9999/12/31 23:59:59", &v), KOX_ERR_DT_RANGE);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(dattim2long("2147483647/12/31 23:59:59", &v), KOX_ERR_DT_RANGE);
  EXPECT_EQ(v, 0);
  // The first second is a time value of 0, which stands for no date.
  EXPECT_EQ(dattim2gmtlong("1970/01/01 00:00:00", &v), 0);
  EXPECT_EQ(v, 0);
}

TEST_F(DatTim, LocalTimeFollowsDaylightSaving) {
  int32_t winter = 0, summer = 0;
  EXPECT_EQ(dattim2long("2012/01/15 12:00:00", &winter), 0);
  EXPECT_EQ(utc(winter), "2012/01/15 11:00:00");
  EXPECT_EQ(dattim2long("2012/07/15 12:00:00", &summer), 0);
  EXPECT_EQ(utc(summer), "2012/07/15 10:00:00");
  // Spring change: 02:00 CET becomes 03:00 CEST at 01:00 UTC.
  int32_t before = 0, after = 0;
  EXPECT_EQ(dattim2long("2012/03/25 01:59:59", &before), 0);
  EXPECT_EQ(dattim2long("2012/03/25 03:00:00", &after), 0);
  EXPECT_EQ(after - before, 1);
  EXPECT_EQ(utc(after), "2012/03/25 01:00:00");
  EXPECT_EQ(local(1332637199), "2012/03/25 01:59:59");
  EXPECT_EQ(local(1332637200), "2012/03/25 03:00:00");
  // Autumn change: 03:00 CEST becomes 02:00 CET at 01:00 UTC.
  EXPECT_EQ(local(1351385999), "2012/10/28 02:59:59");
  EXPECT_EQ(local(1351386000), "2012/10/28 02:00:00");
  // An hour that does not exist still reads as a time of that morning.
  int32_t gap = 0;
  EXPECT_EQ(dattim2long("2012/03/25 02:30:00", &gap), 0);
  EXPECT_TRUE(utc(gap) == "2012/03/25 00:30:00" || utc(gap) == "2012/03/25 01:30:00") << utc(gap);
  // Far in the future the rule still applies.
  int32_t later = 0;
  EXPECT_EQ(dattim2long("2040/07/01 12:00:00", &later), 0);
  EXPECT_EQ(utc(later), "2040/07/01 10:00:00");
}

TEST_F(DatTim, UtcFormsDoNotDependOnTheTimeZone) {
  int32_t cet = 0, east = 0;
  EXPECT_EQ(dattim2gmtlong("2012/07/15 12:00:00", &cet), 0);
  std::string cet_text = utc(123456789);
  pin(kUSEast);
  EXPECT_EQ(dattim2gmtlong("2012/07/15 12:00:00", &east), 0);
  EXPECT_EQ(east, cet);
  EXPECT_EQ(utc(123456789), cet_text);
  // The local forms do follow it.
  int32_t v = 0;
  EXPECT_EQ(dattim2long("2012/07/15 12:00:00", &v), 0);
  EXPECT_EQ(utc(v), "2012/07/15 16:00:00");
  EXPECT_EQ(local(v), "2012/07/15 12:00:00");
}

// Text -> value -> text gives the text back for every local time; the value
// comes back too except in the repeated hour of the autumn change.
TEST_F(DatTim, LocalRoundTripOverTwoYearsAndPast2038) {
  for (uint32_t start : {1325376000u /* 2012 */, 2200000000u /* 2039 */}) {
    int changes = 0;
    for (uint32_t s = start; s < start + 2u * 366 * 86400; s += 3607) {
      int32_t v = as_value(s);
      std::string text = local(v);
      ASSERT_EQ(text.size(), 19u);
      int32_t back = 0;
      ASSERT_EQ(dattim2long(text.c_str(), &back), 0) << text;
      EXPECT_EQ(local(back), text);
      if (back != v) {
        EXPECT_EQ(static_cast<int64_t>(static_cast<uint32_t>(v)) -
                      static_cast<int64_t>(static_cast<uint32_t>(back)),
                  3600)
            << text;
        ++changes;
      }
    }
    EXPECT_LE(changes, 4);
  }
}

// A clock put in place of the system's: kox_time reads it, on both sides of
// January 2038 and up to 2106; a value outside the 32 bits is no time (-1);
// null gives the system clock back.
int64_t g_fake = 0;
int64_t fake_clock() { return g_fake; }

TEST(DatTimClock, AClockPutInPlaceIsReadUntilRemoved) {
  kox_set_clock(fake_clock);
  for (int64_t t : {int64_t{1704067200}, int64_t{2147483647}, int64_t{2147483648}, int64_t{2208988800},
                    int64_t{4294967295}}) {
    g_fake = t;
    int32_t stored = 0;
    EXPECT_EQ(kox_time(&stored), static_cast<int32_t>(static_cast<uint32_t>(t))) << t;
    EXPECT_EQ(stored, static_cast<int32_t>(static_cast<uint32_t>(t)));
  }
  g_fake = 4294967296;
  EXPECT_EQ(kox_time(nullptr), -1);
  kox_set_clock(nullptr);
  const int64_t ref = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(std::llabs(static_cast<int64_t>(static_cast<uint32_t>(kox_time(nullptr))) - ref), 5);
}

// The system clock as kox_time reads it never shows an earlier second than a
// fine clock reading taken before it, also right past a second's change
// (the read loop spans at least one change).
TEST(DatTimClock, NeverLagsAnEarlierFineClockReading) {
  kox_set_clock(nullptr);
  timespec ts{};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &ts), 0);
  const std::time_t until = ts.tv_sec + 2;
  long behind = 0, reads = 0;
  do {
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &ts), 0);
    const int64_t k = static_cast<uint32_t>(kox_time(nullptr));
    if (k < static_cast<int64_t>(ts.tv_sec)) ++behind;
    ++reads;
  } while (ts.tv_sec < until);
  EXPECT_EQ(behind, 0) << "of " << reads << " reads";
}

// Time values order as unsigned seconds: 2040 after 2024, 2038's last second
// before its next.
TEST(DatTimClock, TimeValuesCompareAsUnsignedSeconds) {
  const int32_t y2024 = 1704067200;
  const auto y2040 = static_cast<int32_t>(static_cast<uint32_t>(2208988800u));
  EXPECT_EQ(kox_time_cmp(y2024, y2040), -1);
  EXPECT_EQ(kox_time_cmp(y2040, y2024), 1);
  EXPECT_EQ(kox_time_cmp(y2040, y2040), 0);
  EXPECT_EQ(kox_time_cmp(INT32_MAX, INT32_MIN), -1);
  EXPECT_EQ(kox_time_cmp(0, y2024), -1);
  EXPECT_EQ(kox_time_cmp(-1, y2040), 1);  // 2106, the last second
}

TEST(DatTimClock, TimeAndSleep) {
  int32_t stored = 0;
  int32_t now = kox_time(&stored);
  EXPECT_EQ(now, stored);
  int64_t ref = static_cast<int64_t>(std::time(nullptr));
  EXPECT_LE(std::llabs(static_cast<int64_t>(static_cast<uint32_t>(now)) - ref), 5);
  EXPECT_EQ(kox_time(nullptr) != -1, true);
  EXPECT_EQ(kox_sleep(0), 0);
  EXPECT_EQ(kox_sleep(-3), 0);
  int32_t before = kox_time(nullptr);
  EXPECT_EQ(kox_sleep(1), 0);
  EXPECT_GE(static_cast<uint32_t>(kox_time(nullptr)), static_cast<uint32_t>(before) + 1);
}

}  // namespace
