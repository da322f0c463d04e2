// Date texts of the tests, in the system's "YYYY/MM/DD HH:MM:SS" form, and
// the clock reading that bounds a time stamp from above.
#ifndef ZYN_TESTS_SUPPORT_DATES_H
#define ZYN_TESTS_SUPPORT_DATES_H

#include <cstdio>
#include <ctime>
#include <string>

namespace zyn::test {

// The wall clock's second on the fine clock.  time() follows the coarse
// clock, which still shows the previous second for up to a tick after the
// fine clock has moved on: a stamp the system took a moment ago with the
// fine clock can be later than time() now.  A stamp taken between a time()
// reading and a fine_now() reading lies between the two.
inline time_t fine_now() {
  struct timespec ts {};
  (void)clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

// The local date text of the time value t.
inline std::string date_of(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// The local date text of the moment days days ago.
inline std::string days_ago(int days) { return date_of(std::time(nullptr) - static_cast<time_t>(days) * 86400); }

}  // namespace zyn::test

#endif
