// Date and time conversions: time values and "YYYY/MM/DD HH:MM:SS" texts.
//
// A time value is a count of seconds since 1970-01-01 00:00:00 UTC held in 32
// bits.  Values are read as unsigned counts, so that dates after January 2038
// survive the round trip up to 2106-02-07 06:28:15 UTC; 0 alone means "no
// date".  Texts are read as local time (dattim2long) or UTC (dattim2gmtlong);
// out-of-range fields that the normalisation can absorb (hour 24, minute 60,
// 31 April) roll over into the next unit, as mktime does.  A date before 1970
// is refused with 24603000 and the (negative) value; a date after 2106 with
// 24603000 and 0.
//
// The text is read like the pattern "%d/%d/%d %d:%d:%d", but by a reader of
// our own that refuses numbers beyond the range of int (24602000) instead of
// leaving them undefined, and years outside 1 to 9999 are taken as out of
// range before any arithmetic on them.
//
// kox_time reads the system clock (CLOCK_REALTIME), or the clock a test put in its place
// (kox_set_clock).
//
// Uses only the C library (localtime_r, gmtime_r, mktime, timegm) and
// clock_gettime.
#include "util/kox_dattim.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unistd.h>

namespace {

int64_t (*g_clock)() = nullptr;  // kox_set_clock: the clock in place of the system's

constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

// "YYYY/MM/DD HH:MM:SS" into out (20 bytes); a year beyond four digits does
// not fit and is refused.
int format_tm(const std::tm& tm, char* out) {
  char text[72];  // room for six numbers of any size
  if (std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) != 19)
    return KOX_ERR_DT_BREAKDOWN;
  std::memcpy(out, text, 20);
  return 0;
}

// A non-zero value is taken as an unsigned count (see the file comment);
// 0 is "no date".
int to_text(int32_t value, char* out, bool utc) {
  if (out == nullptr) return KOX_ERR_DT_BREAKDOWN;
  out[0] = '\0';
  if (value == 0) return 0;
  std::time_t t = static_cast<std::time_t>(static_cast<uint32_t>(value));
  std::tm tm{};
  if (!utc) tzset();  // follow a changed TZ as mktime does
  if ((utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) == nullptr) return KOX_ERR_DT_BREAKDOWN;
  return format_tm(tm, out);
}

// Reads one integer as scanf's %d does: white space, an optional sign, at
// least one digit.  False when there is none or it does not fit an int.
bool read_int(const char*& p, int& value) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  long long acc = 0;
  bool overflow = false;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (!overflow) {
      acc = acc * 10 + (*p - '0');
      if (acc > static_cast<long long>(INT_MAX) + 1) overflow = true;
    }
  }
  if (negative) acc = -acc;
  if (overflow || acc > INT_MAX || acc < INT_MIN) return false;
  value = static_cast<int>(acc);
  return true;
}

// Matches "%d/%d/%d %d:%d:%d"; returns the number of fields read.
int scan_date(const char* p, int f[6]) {
  static const char kAfter[6] = {'/', '/', ' ', ':', ':', '\0'};
  for (int i = 0; i < 6; ++i) {
    if (!read_int(p, f[i])) return i;
    char sep = kAfter[i];
    if (sep == ' ') {
      while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    } else if (sep != '\0') {
      if (*p != sep) return i + 1;
      ++p;
    }
  }
  return 6;
}

int from_text(const char* text, int32_t* out, bool utc) {
  if (out == nullptr) return KOX_ERR_DT_INVALID;
  *out = 0;
  if (text == nullptr || text[0] == '\0' || std::string_view(text) == "NULL") return 0;
  int f[6] = {};
  if (scan_date(text, f) < 6) return KOX_ERR_DT_INVALID;
  const int year = f[0], month = f[1], day = f[2], hour = f[3], minute = f[4], second = f[5];
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 24 || minute < 0 ||
      minute > 60)
    return KOX_ERR_DT_INVALID;
  if (year < kMinYear) {
    *out = -1;  // long before 1970
    return KOX_ERR_DT_RANGE;
  }
  if (year > kMaxYear) return KOX_ERR_DT_RANGE;  // long after 2106

  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = utc ? 0 : -1;
  std::time_t t = utc ? timegm(&tm) : std::mktime(&tm);
  if (t < 0) {
    *out = t >= INT32_MIN ? static_cast<int32_t>(t) : -1;
    return KOX_ERR_DT_RANGE;
  }
  if (t > static_cast<std::time_t>(UINT32_MAX)) return KOX_ERR_DT_RANGE;
  // Values past January 2038 look negative in the signed field; callers
  // that store them read the field as unsigned.
  *out = static_cast<int32_t>(static_cast<uint32_t>(t));
  return 0;
}

}  // namespace

extern "C" {

void kox_set_clock(int64_t (*clock)(void)) { g_clock = clock; }

int32_t kox_time(int32_t* out) {
  std::time_t t;
  if (g_clock != nullptr) {
    const int64_t c = g_clock();
    t = c >= 0 && c <= static_cast<int64_t>(UINT32_MAX) ? static_cast<std::time_t>(c) : static_cast<std::time_t>(-1);
  } else {
    // The fine clock, not time(): time() follows the coarse clock, which lags
    // clock_gettime by up to a tick past each second, so a reading taken
    // after a clock_gettime one could show the earlier second.
    struct timespec ts {};
    t = ::clock_gettime(CLOCK_REALTIME, &ts) == 0 ? ts.tv_sec : static_cast<std::time_t>(-1);
  }
  int32_t v = t == static_cast<std::time_t>(-1) ? -1 : static_cast<int32_t>(static_cast<uint32_t>(t));
  if (out != nullptr) *out = v;
  return v;
}

int kox_sleep(int seconds) {
  if (seconds <= 0) return 0;
  struct timespec ts{seconds, 0}, rem{};
  while (nanosleep(&ts, &rem) != 0 && errno == EINTR) ts = rem;
  return 0;
}

int long2dattim(int32_t value, char* out) { return to_text(value, out, false); }
int gmtlong2dattim(int32_t value, char* out) { return to_text(value, out, true); }
int dattim2long(const char* text, int32_t* out) { return from_text(text, out, false); }
int dattim2gmtlong(const char* text, int32_t* out) { return from_text(text, out, true); }

}  // extern "C"
