// Date and time service: one entry point, rpxdt, with a function code.
//
// Dates are 19-character texts "YYYY/MM/DD HH:MM:SS" in local time; an
// interval is six signed numbers "y/m/d h:m:s", written with their signs.
// Reading a date checks the fields (month 1-12, day 1-31, hour 0-24, minute
// 0-60), then normalises it with mktime, so that hour 24 is the next day and
// 31 February rolls into March.  Adding an interval adds years and months
// to the calendar fields (mktime then absorbs the day overflow) and the
// days, hours, minutes and seconds as seconds to the time value, so a day
// across a daylight-saving change is 86400 seconds; DT_DIFF is its inverse.
//
// Invariants:
//   1. Every time value the service works with lies in 0 .. 2^32-1 (dates
//      from 1970 to 2106, the range of the system's unsigned 32-bit time
//      fields); a date outside gives 12, a sum outside gives 99.
//   2. No output is written past its documented size: dates 20 bytes,
//      intervals 40, OFTP fields 14.  Numbers are read with a bounded
//      scanner, never with sscanf into int.
//   3. The state of one call lives on the stack; the service is re-entrant.
//
// Uses: util/kox_dattim (the clock), core/base/lpdiag (trace points).
#include "core/base/rpxdt.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/base/lpdiag.h"
#include "util/kox_dattim.h"

namespace {

constexpr int64_t kMaxTime = INT64_C(0xFFFFFFFF);
constexpr int64_t kMaxAddDays = 24855;

struct Interval {
  int64_t part[6];  // years, months, days, hours, minutes, seconds
};

// Reads numbers as sscanf would with a pattern of 'd' (a signed decimal
// number that fits an int, leading white space skipped), ' ' (any white
// space) and literal characters.  Returns how many numbers were read.
int scan_ints(const char* s, const char* pattern, int64_t* out) {
  int n = 0;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == ' ') {
      while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    } else if (*p == 'd') {
      while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
      bool neg = false;
      if (*s == '+' || *s == '-') neg = *s++ == '-';
      if (*s < '0' || *s > '9') return n;
      int64_t v = 0;
      while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        if (v > INT64_C(2147483648)) return n;
      }
      v = neg ? -v : v;
      if (v > INT_MAX || v < INT_MIN) return n;
      out[n++] = v;
    } else {
      if (*s != *p) return n;
      ++s;
    }
  }
  return n;
}

bool in_time_range(int64_t t) { return t >= 0 && t <= kMaxTime; }

int format_tm(const std::tm& tm, char* out) {
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%04" PRId64 "/%02d/%02d %02d:%02d:%02d",
                          static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday,
                          tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (len < 0 || len >= RPXDT_DATELEN) return RPXDT_EINVAL;
  std::memcpy(out, buf, static_cast<size_t>(len) + 1);
  return RPXDT_OK;
}

// Breaks a time value down in local time and writes it as a date text.
int format_time(int64_t t, char* out) {
  if (!in_time_range(t)) return RPXDT_EFAIL;
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (localtime_r(&tt, &tm) == nullptr) return RPXDT_EFAIL;
  return format_tm(tm, out) == RPXDT_OK ? RPXDT_OK : RPXDT_EFAIL;
}

// Converts a broken-down local time (daylight saving decided by the
// platform) to a time value of the service's range; false when it cannot.
bool tm_to_time(std::tm* tm, int64_t* t) {
  tm->tm_isdst = -1;
  errno = 0;
  std::time_t r = std::mktime(tm);
  if (r == static_cast<std::time_t>(-1) && errno != 0) return false;
  if (!in_time_range(static_cast<int64_t>(r))) return false;
  *t = static_cast<int64_t>(r);
  return true;
}

// Reads a date text: 0 with the normalised fields and time value, 8 for a
// malformed text, 12 when it is no time value of the service's range.
int dt_to_tm(const char* text, std::tm* tm, int64_t* t) {
  if (text == nullptr || text[0] == '\0') {
    LPDIAG("lpxlib", "b", 1, "dt_to_tm : %s is invalid ", text == nullptr ? "NULL" : "EMPTY");
    return RPXDT_EINVAL;
  }
  int64_t v[6];
  if (scan_ints(text, "d/d/d d:d:d", v) != 6 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 ||
      v[3] < 0 || v[3] > 24 || v[4] < 0 || v[4] > 60) {
    LPDIAG("lpxlib", "b", 1, "dt_to_tm : >%s< invalid ", text);
    return RPXDT_EINVAL;
  }
  *tm = std::tm{};
  tm->tm_year = static_cast<int>(v[0] - 1900 < INT_MIN ? INT_MIN : v[0] - 1900);
  tm->tm_mon = static_cast<int>(v[1] - 1);
  tm->tm_mday = static_cast<int>(v[2]);
  tm->tm_hour = static_cast<int>(v[3]);
  tm->tm_min = static_cast<int>(v[4]);
  tm->tm_sec = static_cast<int>(v[5]);
  if (v[0] - 1900 < INT_MIN || !tm_to_time(tm, t)) return RPXDT_ECONV;
  return RPXDT_OK;
}

// Reads an interval text (at most its first 39 characters): 0 or 8.
int read_interval(const char* text, Interval* iv) {
  if (text == nullptr) return RPXDT_EINVAL;
  char copy[RPXDT_INTLEN];
  std::snprintf(copy, sizeof copy, "%s", text);
  return scan_ints(copy, "d/d/d d:d:d", iv->part) == 6 ? RPXDT_OK : RPXDT_EINVAL;
}

// Writes an interval with the sign of every part; 16 when a part leaves the
// range of an int or the text would not stay below 40 characters.
int write_interval(const Interval& iv, char* out) {
  for (int64_t p : iv.part)
    if (p > INT_MAX || p < INT_MIN) return RPXDT_ETOOLONG;
  char buf[96];
  int len = std::snprintf(buf, sizeof buf, "%+d/%+d/%+d %+d:%+d:%+d", static_cast<int>(iv.part[0]),
                          static_cast<int>(iv.part[1]), static_cast<int>(iv.part[2]),
                          static_cast<int>(iv.part[3]), static_cast<int>(iv.part[4]),
                          static_cast<int>(iv.part[5]));
  if (len < 0 || len >= RPXDT_INTLEN) return RPXDT_ETOOLONG;
  std::memcpy(out, buf, static_cast<size_t>(len) + 1);
  return RPXDT_OK;
}

// Copies a date text: at most 19 characters and the NUL.
int copy_date(char* out, const char* in) {
  if (out == nullptr || in == nullptr) return RPXDT_EINVAL;
  std::snprintf(out, RPXDT_DATELEN, "%s", in);
  return RPXDT_OK;
}

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// DT_ADD: years and months on the calendar, the rest in seconds.
int dt_add(char* date, const Interval& iv) {
  std::tm tm{};
  int64_t t = 0;
  int rc = dt_to_tm(date, &tm, &t);
  if (rc != RPXDT_OK) {
    LPDIAG("lpxlib", "b", 1, "dt_to_tm 1 failed with %d", rc);
    return rc;
  }
  int64_t month = static_cast<int64_t>(tm.tm_mon) + iv.part[1];
  int64_t year = static_cast<int64_t>(tm.tm_year) + iv.part[0] + floor_div(month, 12);
  month -= floor_div(month, 12) * 12;
  if (year > INT_MAX || year < INT_MIN) return RPXDT_ECONV;
  tm.tm_year = static_cast<int>(year);
  tm.tm_mon = static_cast<int>(month);
  if (!tm_to_time(&tm, &t)) return RPXDT_ECONV;
  if (iv.part[2] > kMaxAddDays || iv.part[2] < -kMaxAddDays) return RPXDT_ETOOLONG;
  int64_t sum = t + iv.part[2] * 86400 + iv.part[3] * 3600 + iv.part[4] * 60 + iv.part[5];
  return format_time(sum, date);
}

int dt_diff(char* out, const char* d1, const char* d2) {
  std::tm tm{};
  int64_t t1 = 0, t2 = 0;
  int rc = dt_to_tm(d1, &tm, &t1);
  if (rc != RPXDT_OK) {
    LPDIAG("lpxlib", "b", 1, "dt_to_tm 2 failed with %d", rc);
    return rc;
  }
  rc = dt_to_tm(d2, &tm, &t2);
  if (rc != RPXDT_OK) {
    LPDIAG("lpxlib", "b", 1, "dt_to_tm 3 failed with %d", rc);
    return rc;
  }
  return rpxdt_seconds_to_interval(out, t1 - t2);
}

int dt_int_op(char* iv1_text, const Interval& iv2, int sign) {
  Interval iv1{};
  if (iv1_text == nullptr || read_interval(iv1_text, &iv1) != RPXDT_OK) return RPXDT_EINVAL;
  for (int i = 0; i < 6; ++i) iv1.part[i] += sign * iv2.part[i];
  return write_interval(iv1, iv1_text);
}

int dt_int_mul(char* text, double factor) {
  Interval iv{};
  if (text == nullptr || read_interval(text, &iv) != RPXDT_OK) return RPXDT_EINVAL;
  for (int64_t& p : iv.part) {
    double r = static_cast<double>(p) * factor;
    // Also false for NaN: a result that is no int is too long to write.
    if (!(r > static_cast<double>(INT_MIN) - 1.0 && r < static_cast<double>(INT_MAX) + 1.0))
      return RPXDT_ETOOLONG;
    p = static_cast<int64_t>(r);  // truncates toward zero
  }
  return write_interval(iv, text);
}

int dt_to_odt(char* out, const char* date) {
  if (out == nullptr) return RPXDT_EINVAL;
  std::tm tm{};
  int64_t t = 0;
  int rc = dt_to_tm(date, &tm, &t);
  if (rc != RPXDT_OK) return rc;
  // The fields of a normalised date have two digits each.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02d", (tm.tm_year + 1900) % 100,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::memset(out, 0, RPXDT_ODTLEN);
  std::memcpy(out, buf, 6);
  std::memcpy(out + 7, buf + 6, 6);
  return RPXDT_OK;
}

int dt_from_odt(char* out, const char* odt) {
  if (out == nullptr || odt == nullptr) return RPXDT_EINVAL;
  static constexpr int kOffsets[6] = {0, 2, 4, 7, 9, 11};
  int v[6];
  for (int i = 0; i < 6; ++i) {
    const char* p = odt + kOffsets[i];
    // The second number of a pair is only looked at when the first is a
    // digit, so a short text is never read past its NUL.
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return RPXDT_EINVAL;
    v[i] = (p[0] - '0') * 10 + (p[1] - '0');
  }
  int year = v[0] < 80 ? 2000 + v[0] : 1900 + v[0];
  char text[72];  // room for six numbers of any size; the checked digits give 19 characters
  if (std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", year, v[1], v[2], v[3], v[4], v[5]) !=
      RPXDT_DATELEN - 1)
    return RPXDT_EINVAL;
  std::memcpy(out, text, RPXDT_DATELEN);
  return RPXDT_OK;
}

// Copies characters [from, from + n) of a date text; 8 when it is shorter.
int split_part(char* out, const char* date, size_t from, size_t n) {
  if (out == nullptr || date == nullptr || std::strlen(date) < from + n) return RPXDT_EINVAL;
  std::memcpy(out, date + from, n);
  out[n] = '\0';
  return RPXDT_OK;
}

int read_time_of_day(const char* text, int64_t* hms) {
  if (text == nullptr || scan_ints(text, "d:d:d", hms) != 3) return RPXDT_EINVAL;
  return RPXDT_OK;
}

// DT_NEXT_TIME: today at that time of day, or tomorrow at that time of day
// when today's moment has passed.  Tomorrow is found on the calendar, so the
// time of day holds also across a daylight-saving change.
int dt_next_time(char* out, const char* time_text) {
  int64_t hms[3];
  if (out == nullptr || read_time_of_day(time_text, hms) != RPXDT_OK || hms[0] < 0 ||
      hms[0] > 23 || hms[1] < 0 || hms[1] > 59 || hms[2] < 0 || hms[2] > 59)
    return RPXDT_EINVAL;
  int32_t now32 = kox_time(nullptr);
  if (now32 == -1) return RPXDT_EFAIL;
  int64_t now = static_cast<uint32_t>(now32);
  std::time_t tt = static_cast<std::time_t>(now);
  std::tm tm{};
  if (localtime_r(&tt, &tm) == nullptr) return RPXDT_EFAIL;
  tm.tm_hour = static_cast<int>(hms[0]);
  tm.tm_min = static_cast<int>(hms[1]);
  tm.tm_sec = static_cast<int>(hms[2]);
  std::tm today = tm;
  int64_t t = 0;
  if (!tm_to_time(&today, &t)) return RPXDT_EFAIL;
  if (t < now) {
    std::tm tomorrow = tm;
    tomorrow.tm_mday += 1;
    if (!tm_to_time(&tomorrow, &t)) {
      LPDIAG("lpxlib", "b", 1, "DT_ADD 1 failed with %d", RPXDT_ECONV);
      return RPXDT_EFAIL;
    }
  }
  return format_time(t, out);
}

int dt_now_ms(char* out, char* ms) {
  if (out == nullptr || ms == nullptr) return RPXDT_EINVAL;
  struct timespec ts {};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return RPXDT_EFAIL;
  int rc = format_time(static_cast<int64_t>(ts.tv_sec), out);
  if (rc != RPXDT_OK) return rc;
  std::snprintf(ms, 4, "%03d", static_cast<int>(ts.tv_nsec / 1000000));
  return RPXDT_OK;
}

}  // namespace

extern "C" {

int rpxdt_interval_to_seconds(const char* interval, int64_t* seconds) {
  Interval iv{};
  if (seconds == nullptr || read_interval(interval, &iv) != RPXDT_OK) return RPXDT_EINVAL;
  *seconds = iv.part[0] * 31536000 + iv.part[1] * 2592000 + iv.part[2] * 86400 +
             iv.part[3] * 3600 + iv.part[4] * 60 + iv.part[5];
  return RPXDT_OK;
}

int rpxdt_seconds_to_interval(char* out, int64_t seconds) {
  if (out == nullptr) return RPXDT_EINVAL;
  uint64_t a = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  int64_t sign = seconds < 0 ? -1 : 1;
  if (a / 86400 > static_cast<uint64_t>(INT_MAX)) return RPXDT_ETOOLONG;
  Interval iv{{0, 0, sign * static_cast<int64_t>(a / 86400), sign * static_cast<int64_t>(a % 86400 / 3600),
               sign * static_cast<int64_t>(a % 3600 / 60), sign * static_cast<int64_t>(a % 60)}};
  return write_interval(iv, out);
}

int rpxdt(int code, ...) {
  va_list ap;
  va_start(ap, code);
  int rc = RPXDT_OK;
  switch (code) {
    case DT_NOW: {
      char* out = va_arg(ap, char*);
      int32_t now = kox_time(nullptr);
      rc = out == nullptr ? RPXDT_EINVAL
                          : now == -1 ? RPXDT_EFAIL : format_time(static_cast<uint32_t>(now), out);
      break;
    }
    case DT_FROM_S:
    case DT_TO_S: {
      char* out = va_arg(ap, char*);
      const char* in = va_arg(ap, const char*);
      rc = copy_date(out, in);
      break;
    }
    case DT_COMPARE: {
      short* out = va_arg(ap, short*);
      const char* d1 = va_arg(ap, const char*);
      const char* d2 = va_arg(ap, const char*);
      if (out == nullptr || d1 == nullptr || d2 == nullptr) {
        rc = RPXDT_EINVAL;
      } else {
        int c = std::strcmp(d1, d2);
        *out = static_cast<short>(c < 0 ? -1 : c > 0 ? 1 : 0);
      }
      break;
    }
    case DT_ADD:
    case DT_SUB: {
      char* date = va_arg(ap, char*);
      const char* text = va_arg(ap, const char*);
      Interval iv{};
      rc = read_interval(text, &iv);
      if (rc == RPXDT_OK && code == DT_SUB)
        for (int64_t& p : iv.part) p = -p;
      if (rc == RPXDT_OK) rc = dt_add(date, iv);
      break;
    }
    case DT_DIFF: {
      char* out = va_arg(ap, char*);
      const char* d1 = va_arg(ap, const char*);
      const char* d2 = va_arg(ap, const char*);
      rc = dt_diff(out, d1, d2);
      break;
    }
    case DT_INT_ADD:
    case DT_INT_SUB: {
      char* iv1 = va_arg(ap, char*);
      const char* text2 = va_arg(ap, const char*);
      Interval iv2{};
      rc = read_interval(text2, &iv2);
      if (rc == RPXDT_OK) rc = dt_int_op(iv1, iv2, code == DT_INT_ADD ? 1 : -1);
      break;
    }
    case DT_INT_MUL: {
      char* iv = va_arg(ap, char*);
      double factor = va_arg(ap, double);
      rc = dt_int_mul(iv, factor);
      break;
    }
    case DT_TO_ODT:
    case DT_FROM_ODT:
    case DT_NEXT_TIME: {  // an output and one text
      char* out = va_arg(ap, char*);
      const char* text = va_arg(ap, const char*);
      rc = code == DT_TO_ODT     ? dt_to_odt(out, text)
           : code == DT_FROM_ODT ? dt_from_odt(out, text)
                                 : dt_next_time(out, text);
      break;
    }
    case DT_SPLIT_SHORT:
    case DT_SPLIT: {
      char* out1 = va_arg(ap, char*);
      char* out2 = va_arg(ap, char*);
      const char* date = va_arg(ap, const char*);
      if (code == DT_SPLIT_SHORT) {
        rc = split_part(out1, date, 5, 5);
        if (rc == RPXDT_OK) rc = split_part(out2, date, 11, 5);
      } else {
        rc = split_part(out1, date, 0, 10);
        if (rc == RPXDT_OK) rc = split_part(out2, date, 11, 8);
      }
      break;
    }
    case DT_TIME_TO_INT: {
      char* out = va_arg(ap, char*);
      const char* time_text = va_arg(ap, const char*);
      int64_t hms[3];
      rc = out == nullptr ? RPXDT_EINVAL : read_time_of_day(time_text, hms);
      if (rc == RPXDT_OK) {
        char buf[96];
        int len = std::snprintf(buf, sizeof buf, "0/0/0 %d:%d:%d", static_cast<int>(hms[0]),
                                static_cast<int>(hms[1]), static_cast<int>(hms[2]));
        if (len < 0 || len >= RPXDT_INTLEN)
          rc = RPXDT_ETOOLONG;
        else
          std::memcpy(out, buf, static_cast<size_t>(len) + 1);
      }
      break;
    }
    case DT_FROM_TM: {
      char* out = va_arg(ap, char*);
      const struct tm* tm = va_arg(ap, const struct tm*);
      rc = out == nullptr || tm == nullptr ? RPXDT_EINVAL : format_tm(*tm, out);
      break;
    }
    case DT_NOW_MS: {
      char* out = va_arg(ap, char*);
      char* ms = va_arg(ap, char*);
      rc = dt_now_ms(out, ms);
      break;
    }
    case DT_RANDOM: {
      char* out = va_arg(ap, char*);
      rc = out == nullptr ? RPXDT_EINVAL : format_time(std::rand() % 32768, out);
      break;
    }
    default:
      rc = RPXDT_EFUNC;
      break;
  }
  va_end(ap);
  return rc;
}

}  // extern "C"
