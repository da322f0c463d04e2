// A value stream of the tests of the command dialog: made with its values,
// read back by index, deleted with the object.  Header only.
#ifndef ZYN_TESTS_CONSOLE_ZYNDIA_STREAM_H
#define ZYN_TESTS_CONSOLE_ZYNDIA_STREAM_H

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/lpbvs.h"

namespace zyn::test {

struct Stream {
  LPBVS* vs = nullptr;
  explicit Stream(int n, const std::map<int, std::string>& values = {}) {
    int16_t st = 0;
    EXPECT_EQ(lpbnvs(&st, &vs, static_cast<int16_t>(n)), 0);
    for (const auto& [i, v] : values) EXPECT_EQ(lpbpvs(&st, v.c_str(), static_cast<int16_t>(i), vs), 0) << i;
  }
  ~Stream() {
    int16_t st = 0;
    (void)lpbdvs(&st, &vs);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  std::string get(int i) const {
    char v[LPBVS_BUFSIZE] = "";
    int16_t st = 0;
    (void)lpbgvs(&st, vs, static_cast<int16_t>(i), v);
    return v;
  }
};

}  // namespace zyn::test

#endif
