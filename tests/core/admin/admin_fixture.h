// Helpers of the administration tests: a temporary installation (environment
// file with database, temporary, INIT and trace directories), checks run in
// child processes (the environment, the parameter service and the engine are
// loaded once per process), typed reads through the SQL entry point, and a
// reader of the database tools' messages (the shipped catalogue files).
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

#include "core/base/env_fixture.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "util/proc_capture.h"

namespace zyn::admtest {

using zyn::test::in_child;
using zyn::test::read_file;
using zyn::test::TempDir;
using zyn::test::write_file;

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbdir_ = tmp_.file("db");
    tempdir_ = tmp_.file("temp");
    initdir_ = tmp_.file("init");
    for (const std::string &d : {dbdir_, tempdir_, initdir_}) ASSERT_EQ(::mkdir(d.c_str(), 0770), 0);
    env_ = tmp_.file("zynenv.dat");
    diag_ = tmp_.file("diag.log");
    ::setenv("ZYNENV", env_.c_str(), 1);
    ::unsetenv("ZYNTRACESQL");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    environment("");
  }
  void TearDown() override { ::unsetenv("ZYNENV"); }

  // The environment file: the installation's directories, every trace level
  // and topic on, and extra lines.
  void environment(const std::string &extra) { write_env(env_, dbdir_, extra); }
  void write_env(const std::string &path, const std::string &db, const std::string &extra) const {
    write_file(path, "DB = '" + db + "'\nTEMP = '" + tempdir_ + "'\nINIT = '" + initdir_ + "'\nSYSTEM = '" +
                         std::string(ZYN_SOURCE_DIR) + "/data/msg'\nPATH = '" +
                         tmp_.path() + "'\nTRACEDIR = '" + tmp_.path() +
                         "'\nDBG_LVL = 0x7fffffff\nDBG_TPC = 'abcdefghijklmnopqrstuvwxyz'\n" + extra);
  }
  // The engine's catalogue in the database directory, made in a child.
  void make_catalogue() {
    const std::string dir = dbdir_;
    in_child([dir] { ASSERT_EQ(isa_create_db(dir.c_str(), "SYSTEM", nullptr), 0); });
  }
  std::string trace() const { return read_file(diag_); }
  bool traced(const std::string &text) const { return trace().find(text) != std::string::npos; }

  TempDir tmp_;
  std::string dbdir_, tempdir_, initdir_, env_, diag_;
};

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

// ---- The database tools' messages -----------------------------------------

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace zyn::admtest

#endif
