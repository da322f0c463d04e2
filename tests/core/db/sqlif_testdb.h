// Test helpers of the SQL interface: a fresh database in a temporary
// directory, opened through the back end, and short forms of its operations.
#ifndef ZYN_TESTS_CORE_DB_SQLIF_TESTDB_H
#define ZYN_TESTS_CORE_DB_SQLIF_TESTDB_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/sqlif.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace zyn::sqliftest {

// A new database (catalogue made) in a temporary directory; open() opens it
// through the back end, the destructor closes it.
class TestDb {
 public:
  TestDb() {
    EXPECT_EQ(0, isa_create_db(dir_.path().c_str(), "SYSTEM", nullptr));
  }
  ~TestDb() {
    if (Ep_dbname != nullptr) (void)isa110_close_db();
  }
  TestDb(const TestDb &) = delete;
  TestDb &operator=(const TestDb &) = delete;

  int open() { return isa100_open_db(dir_.path().c_str(), "TESTER", "secret"); }
  const std::string &dir() const { return dir_.path(); }

 private:
  zyn::test::TempDir dir_;
};

inline int run(const std::string &text) { return isa_execute_immediate(text.c_str()); }

// Rows of a SELECT as texts "v1|v2|..." (numbers in their stored form read
// back as numbers); the cursor is declared, fetched to its end and closed.
// The slot number variable is the helper's own and lives as long as the
// process, as an owner variable must (the back end sets it to -1 when the
// slot is given to another statement).
inline std::vector<std::string> rows(const std::string &select, int *rc_out = nullptr) {
  std::vector<std::string> out;
  static int slot;
  slot = -1;
  DBI_ITEM items[SQLDA_MAX] = {};
  int rc = isa_declare_cursor(&slot, select.c_str(), nullptr, items);
  while (rc == 0) {
    std::string row;
    const SQLDA *da = Ep_sqlda_out[slot];
    for (int i = 0; i < da->i_count; ++i) {
      if (i > 0) row += "|";
      switch (items[i].i_type) {
        case VAL_TEXT: row += static_cast<const char *>(items[i].p_val); break;
        case VAL_LONG: row += items[i].i_len ? "NULL" : std::to_string(*static_cast<const int32_t *>(items[i].p_val)); break;
        case VAL_SHORT: row += items[i].i_len ? "NULL" : std::to_string(*static_cast<const int16_t *>(items[i].p_val)); break;
        case VAL_FLOAT: {
          char b[32];
          std::snprintf(b, sizeof b, "%g", static_cast<double>(*static_cast<const float *>(items[i].p_val)));
          row += items[i].i_len ? "NULL" : b;
          break;
        }
        default: row += "?";
      }
    }
    out.push_back(row);
    rc = isa204_fetch(slot, items);
  }
  if (slot >= 0) (void)isa_close_cursor(slot, 0);
  if (rc_out != nullptr) *rc_out = rc;
  return out;
}

}  // namespace zyn::sqliftest

#endif
