// Helpers of the SQL entry-point, front-end and utility tests: the SQL
// layer's installation (from tests/support), checks that run in a child
// process, since the environment service and the engine's state are loaded
// once per process, a recorder of the statements run and a small table T for
// the transaction tests.
#ifndef ZYN_TESTS_CORE_DB_SQL_FIXTURE_H
#define ZYN_TESTS_CORE_DB_SQL_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace zyn::sqltest {

using namespace zyn::test;  // the shared test support

constexpr const char *kPassword = zyn::test::SqlInstallation::kPassword;

// A new database per test, made in a child so that this process keeps no
// engine state.
class SqlTest : public zyn::test::SqlInstallation {};

// The statements the front end ran, as its journal entry sees them: install
// record with lpdbi_set_journal (the environment needs DBLOG = 'Y').
inline std::vector<std::string> &statements() {
  static std::vector<std::string> all;
  return all;
}
inline int record(int, const char *text, const char *, HOSTVAR *const *, long) {
  statements().push_back(text);
  return 0;
}
inline int count(const std::string &text) {
  int n = 0;
  for (const std::string &s : statements()) n += s == text;
  return n;
}

// Table T (CN the primary key, V) of the transaction tests.
inline void make_table() {
  ASSERT_EQ(rpdsql("CREATE TABLE T (CN INTEGER NOT NULL, V INTEGER)", nullptr), 0);
  ASSERT_EQ(rpdsql("CREATE UNIQUE INDEX PRIM_T ON T (CN)", nullptr), 0);
}
inline int insert(int32_t cn) { return rpdsql("INSERT INTO T (CN) VALUES(?)", nullptr, lpdbi_int(&cn), nullptr); }
// The numbers in T, in order.
inline std::vector<int32_t> numbers() {
  std::vector<int32_t> out;
  int32_t cn = 0;
  int rc = rpdsql("DECLARE R CURSOR FOR SELECT CN FROM T ORDER BY CN", nullptr, nullptr, lpdbi_int(&cn), nullptr);
  while (rc == 0) {
    out.push_back(cn);
    rc = rpdsql("FETCH R", nullptr, lpdbi_int(&cn), nullptr);
  }
  EXPECT_EQ(rc, RPDSQL_NO_ROW);
  EXPECT_EQ(rpdsql("CLOSE R", nullptr), 0);
  return out;
}

}  // namespace zyn::sqltest

#endif
