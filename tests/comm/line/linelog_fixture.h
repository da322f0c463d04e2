// Helpers of the line-layer tests: the installation of the monitor services
// (a database with every table and the default parameters, TRACEDIR and TEMP
// in the test's directory, UTC), a fixed clock for the time texts of the
// logs, parameter rows changed before the process first reads them, and the
// files of the line log and the protocol log of the calling process.
// Checks run in child processes, since parameters and log names are read
// once per process.
#ifndef ZYN_TESTS_COMM_LINE_LINELOG_FIXTURE_H
#define ZYN_TESTS_COMM_LINE_LINELOG_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/base/lpenv.h"
#include "core/db/rpdsql.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "util/kox_dattim.h"

namespace zyn::linetest {

using zyn::test::in_child;
using zyn::test::read_file;

// 2026/03/04 05:06:07 UTC.
inline constexpr std::int64_t kFixedTime = 1772600767;

inline void fixed_clock() {
  kox_set_clock([]() -> std::int64_t { return kFixedTime; });
}

inline void open_db() { ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0); }

// Changes the value of a parameter row (before the process reads it).
inline void set_parm(const char* name, const char* value) {
  ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = ? WHERE NAME = ?", zyn::sql::in(value, name)), 0) << name;
}

// The line log of this process (DSN_ODT_LOG).
inline std::string line_log_name() {
  char name[LPENV_VALUE_SIZE] = "";
  EXPECT_EQ(lpenv(LPENV_GETENV, "DSN_ODT_LOG", name), 0);
  return name;
}

// The file of an existing path, or "" when there is none.
inline std::string contents(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0 ? read_file(path) : std::string();
}

class LineTest : public zyn::test::FullInstallation {
 protected:
  std::string trace_dir() const { return tmp_.path(); }
};

}  // namespace zyn::linetest

#endif
