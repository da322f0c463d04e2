// Helpers of the administration tests: the administration tools'
// installation (from tests/support), checks run in child processes (the
// environment, the parameter service and the engine are loaded once per
// process), and typed reads through the SQL entry point.
#ifndef ZYN_TESTS_CORE_ADMIN_ADMIN_FIXTURE_H
#define ZYN_TESTS_CORE_ADMIN_ADMIN_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace zyn::admtest {

using namespace zyn::test;  // the shared test support

// The administration tools' installation: DB, TEMP, INIT, the shipped
// catalogues and the full trace; no database until the test makes one.
class AdminTest : public zyn::test::AdminInstallation {};

// ---- Reads through the SQL entry point ------------------------------------

// Number of rows of a table, counted through a cursor on one of its columns
// (an INTEGER column, or a text column when text is set).
inline int count_rows(const char *table, const char *column, bool text = false) {
  const std::string decl = std::string("DECLARE CNTCUR CURSOR FOR SELECT ") + column + " FROM " + table;
  char buf[2048];
  int32_t num = 0;
  auto desc = [&] { return text ? lpdbi_char(buf) : lpdbi_int(&num); };
  int n = 0;
  int rc = rpdsql(decl.c_str(), nullptr, nullptr, desc(), nullptr);
  while (rc == 0) {
    ++n;
    rc = rpdsql("FETCH CNTCUR", nullptr, desc(), nullptr);
  }
  EXPECT_EQ(rc, RPDSQL_NO_ROW) << table;
  (void)rpdsql("CLOSE CNTCUR", nullptr);
  return n;
}

}  // namespace zyn::admtest

#endif
