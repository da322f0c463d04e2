// A child process that holds one process mark (MONITOR, ZYNXMT, ZYNLGW ...)
// of a test installation while the holder lives, for the tools that refuse
// to run beside the server.
#ifndef ZYN_TESTS_TOOLS_MARK_HOLDER_H
#define ZYN_TESTS_TOOLS_MARK_HOLDER_H

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/base/rpxunq.h"
#include "tests/support/child.h"
#include "tests/support/site.h"

namespace zyn::test::tools {

class MarkHolder {
 public:
  MarkHolder(const Site& site, const char* mark) {
    int ready[2], stop[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(stop), 0);
    const std::string env = site.env_file();
    pid_ = spawn([&] {
      ::close(ready[0]);
      ::close(stop[1]);
      ::setenv("ZYNENV", env.c_str(), 1);
      const char ok = rpxunq(RPXUNQ_TAKE, mark) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(stop[0], &c, 1);  // the end of the pipe ends the holder
      return 0;
    });
    ::close(ready[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    char c = 'n';
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    held_ = c == 'y';
  }
  ~MarkHolder() {
    ::close(stop_);
    EXPECT_EQ(wait_child(pid_, 10000), 0);
  }
  MarkHolder(const MarkHolder&) = delete;
  MarkHolder& operator=(const MarkHolder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  bool held_ = false;
};

}  // namespace zyn::test::tools

#endif
