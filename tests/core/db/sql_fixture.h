// Helpers of the SQL entry-point, front-end and utility tests: a temporary
// installation (environment file, trace directory and a new database) and
// checks that run in a child process, since the environment service and the
// engine's state are loaded once per process.
#ifndef ZYN_TESTS_CORE_DB_SQL_FIXTURE_H
#define ZYN_TESTS_CORE_DB_SQL_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/env_fixture.h"
#include "core/db/catalog.h"
#include "util/proc_capture.h"

namespace zyn::sqltest {

constexpr const char *kPassword = "s3cr3tPW";

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbdir_ = tmp_.file("db");
    ASSERT_EQ(::mkdir(dbdir_.c_str(), 0770), 0);
    env_ = tmp_.file("zynenv.dat");
    diag_ = tmp_.file("diag.log");
    ::setenv("ZYNENV", env_.c_str(), 1);
    ::unsetenv("ZYNTRACESQL");
    environment("");
    const std::string dir = dbdir_;
    // The catalogue of a new database, made in a child so that this process
    // keeps no engine state.
    zyn::test::in_child([dir] { ASSERT_EQ(isa_create_db(dir.c_str(), "ZYN", kPassword), 0); });
  }
  void TearDown() override {
    ::unsetenv("ZYNENV");
    ::unsetenv("ZYNTRACESQL");
  }

  // Writes the environment file: the database, its owner and password, the
  // trace directory with every level on, and extra lines.
  void environment(const std::string &extra) {
    zyn::test::write_file(env_, "DBNAME = '" + dbdir_ + "'\nDBUSER = 'ZYN'\nDBPSW = '" + kPassword +
                                  "'\nTRACEDIR = '" + tmp_.path() + "'\nDBG_LVL = 0x7fffffff\nDBG_TPC = 'abcdefghijklmnopqrstuvwxyz'\n" +
                                  extra);
  }
  std::string trace() const { return zyn::test::read_file(diag_); }

  zyn::test::TempDir tmp_;
  std::string dbdir_, env_, diag_;
};

}  // namespace zyn::sqltest

#endif
