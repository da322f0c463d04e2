// Date texts of the tests, in the system's "YYYY/MM/DD HH:MM:SS" form.
#ifndef ZYN_TESTS_SUPPORT_DATES_H
#define ZYN_TESTS_SUPPORT_DATES_H

#include <cstdio>
#include <ctime>
#include <string>

namespace zyn::test {

// The local date text of the time value t.
inline std::string date_of(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace zyn::test

#endif
