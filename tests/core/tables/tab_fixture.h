// Helpers of the table-layer tests: a temporary installation (environment
// file, trace directory, a new database), checks in child processes (the
// environment, the parameter cache and the engine's state are per process),
// pipes to step several processes in a fixed order, and the trace file.
#ifndef ZYN_TESTS_CORE_TABLES_TAB_FIXTURE_H
#define ZYN_TESTS_CORE_TABLES_TAB_FIXTURE_H

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/env_fixture.h"
#include "core/db/catalog.h"
#include "util/proc_capture.h"

namespace zyn::tabtest {

using zyn::test::in_child;
using zyn::test::read_file;
using zyn::test::TempDir;
using zyn::test::write_file;

constexpr const char *kOwnerPassword = "tab-pw-1";

// A fresh installation per test: ZYNENV names an environment file whose
// database is a new, empty one in the test's temporary directory.
class TabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbdir_ = tmp_.file("db");
    ASSERT_EQ(::mkdir(dbdir_.c_str(), 0770), 0);
    env_ = tmp_.file("zynenv.dat");
    diag_ = tmp_.file("diag.log");
    ::setenv("ZYNENV", env_.c_str(), 1);
    ::unsetenv("ZYNTRACESQL");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    environment("");
    const std::string dir = dbdir_;
    in_child([dir] { ASSERT_EQ(isa_create_db(dir.c_str(), "ZYN", kOwnerPassword), 0); });
  }
  void TearDown() override { ::unsetenv("ZYNENV"); }

  // The environment file: database, owner and password, the trace directory
  // with every level and topic on, the installation directories, and extra.
  void environment(const std::string &extra) {
    write_file(env_, "DBNAME = '" + dbdir_ + "'\nDBUSER = 'ZYN'\nDBPSW = '" + kOwnerPassword + "'\nDB = '" +
                         dbdir_ + "'\nPATH = '" + tmp_.path() + "'\nTRACEDIR = '" + tmp_.path() +
                         "'\nDBG_LVL = 0x7fffffff\nDBG_TPC = 'abcdefghijklmnopqrstuvwxyz'\n" + extra);
  }
  std::string trace() const { return read_file(diag_); }
  // Number of trace lines that contain text.
  int trace_count(const std::string &text) const {
    std::istringstream in(trace());
    std::string line;
    int n = 0;
    while (std::getline(in, line))
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  TempDir tmp_;
  std::string dbdir_, env_, diag_;
};

// A one-way channel between a parent test and its children: each side writes
// a byte to say "step done" and the other waits for it (bounded).
class Pipe {
 public:
  Pipe() {
    if (::pipe(fd_) != 0) std::abort();
  }
  ~Pipe() {
    ::close(fd_[0]);
    ::close(fd_[1]);
  }
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  void signal(char c = 'x') const { (void)!::write(fd_[1], &c, 1); }
  // The next byte, or 0 when none came within timeout_ms.
  char wait(int timeout_ms = 20000) const {
    pollfd p{fd_[0], POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return 0;
    char c = 0;
    if (::read(fd_[0], &c, 1) != 1) return 0;
    return c;
  }

 private:
  int fd_[2];
};

// Forks body in a new process; the result is the child's pid.
inline pid_t fork_child(const std::function<void()> &body) {
  return zyn::test::spawn([&] {
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
}

// The child's exit code (-1 on a time-out, which also kills it).
inline int wait_for(pid_t pid, int timeout_ms = 60000) { return zyn::test::wait_child(pid, timeout_ms); }

// A local date text of the time value t.
inline std::string date_of(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace zyn::tabtest

#endif
