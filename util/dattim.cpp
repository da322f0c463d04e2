// Date and time conversions: time values and "YYYY/MM/DD HH:MM:SS" texts.
//
// A time value is a count of seconds since 1970-01-01 00:00:00 UTC held in 32
// bits; 0 or less stands for "no date".  Texts are read as local time
// (dattim2long) or UTC (dattim2gmtlong); out-of-range fields that the
// normalisation can absorb (hour 24, minute 60, 31 April) roll over into the
// next unit, as mktime does.
//
// Values are read as unsigned 32-bit counts, so that dates after January
// 2038 survive the round trip (0 alone means "no date"); a date before 1970
// is refused with 24603000.
#include "util/kox_dattim.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <unistd.h>

namespace {

int format_tm(const std::tm& tm, char* out) {
  std::snprintf(out, 20, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return 0;
}

// A non-zero value is taken as an unsigned count (see the file comment);
// 0 is "no date".
int to_text(int32_t value, char* out, bool utc) {
  out[0] = '\0';
  if (value == 0) return 0;
  std::time_t t = static_cast<std::time_t>(static_cast<uint32_t>(value));
  std::tm tm{};
  if ((utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) == nullptr) return KOX_ERR_DT_BREAKDOWN;
  return format_tm(tm, out);
}

int from_text(const char* text, int32_t* out, bool utc) {
  *out = 0;
  if (text == nullptr || text[0] == '\0' || std::string_view(text) == "NULL") return 0;
  int year, month, day, hour, minute, second;
  if (std::sscanf(text, "%d/%d/%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) < 6)
    return KOX_ERR_DT_INVALID;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 24 || minute < 0 ||
      minute > 60)
    return KOX_ERR_DT_INVALID;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = utc ? 0 : -1;
  std::time_t t = utc ? timegm(&tm) : std::mktime(&tm);
  if (t < 0 || t > static_cast<std::time_t>(UINT32_MAX)) {
    *out = t < 0 && t >= INT32_MIN ? static_cast<int32_t>(t) : -1;
    return KOX_ERR_DT_RANGE;
  }
  *out = static_cast<int32_t>(static_cast<uint32_t>(t));
  // Values past 2038 wrap to negative in the signed field; callers that
  // store them read the field as unsigned.
  return 0;
}

}  // namespace

extern "C" {

int32_t kox_time(int32_t* out) {
  std::time_t t;
  do {
    errno = 0;
    t = std::time(nullptr);
  } while (t == static_cast<std::time_t>(-1) && errno == EINTR);
  int32_t v = t == static_cast<std::time_t>(-1) ? -1 : static_cast<int32_t>(static_cast<uint32_t>(t));
  if (out != nullptr) *out = v;
  return v;
}

int kox_sleep(int seconds) {
  if (seconds <= 0) return 0;
  struct timespec ts {seconds, 0}, rem{};
  while (nanosleep(&ts, &rem) != 0 && errno == EINTR) ts = rem;
  return 0;
}

int long2dattim(int32_t value, char* out) { return to_text(value, out, false); }
int gmtlong2dattim(int32_t value, char* out) { return to_text(value, out, true); }
int dattim2long(const char* text, int32_t* out) { return from_text(text, out, false); }
int dattim2gmtlong(const char* text, int32_t* out) { return from_text(text, out, true); }

}  // extern "C"
