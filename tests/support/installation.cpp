// Installations of the tests: the temporary directory, its environment file
// and, for the database shapes, the database made in a child process.  The
// environment lines of each shape are kept in the order the shape has
// always written them; the test's extra lines come last.  The larger shapes
// live in files of their own (installation_cmd, _admin, _full), so that a
// test program links only the layers its shape needs.
#include "tests/support/installation.h"

#include <cstdlib>
#include <ctime>
#include <utility>

#include "core/db/catalog.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation_int.h"

namespace zyn::test {

const char* const kFullTrace = "DBG_LVL = 0x7fffffff\nDBG_TPC = 'abcdefghijklmnopqrstuvwxyz'\n";

std::string shipped_messages() { return std::string(ZYN_SOURCE_DIR) + "/data/msg"; }

// ---- ProgramInstallation --------------------------------------------------

namespace {
std::string g_program_dir;
}  // namespace

ProgramInstallation::ProgramInstallation(std::vector<std::string> dirs, bool env_file)
    : dirs_(std::move(dirs)), env_file_(env_file) {}

void ProgramInstallation::SetUp() {
  tmp_ = std::make_unique<TempDir>();
  g_program_dir = tmp_->path();
  for (const std::string& d : dirs_) (void)tmp_->dir(d);
  if (!env_file_) return;
  write_file(tmp_->file("zynenv.dat"), "* test installation\nPATH = '" + tmp_->path() + "'\n");
  ::setenv("ZYNENV", tmp_->file("zynenv.dat").c_str(), 1);
}

void ProgramInstallation::TearDown() { tmp_.reset(); }

const std::string& ProgramInstallation::dir() { return g_program_dir; }

// ---- EnvTest --------------------------------------------------------------

void EnvTest::SetUp() {
  env_ = tmp_.file("zynenv.dat");
  ::setenv("ZYNENV", env_.c_str(), 1);
}

void EnvTest::TearDown() { ::unsetenv("ZYNENV"); }

void EnvTest::write_env(const std::string& text) const { write_file(env_, text); }

// ---- DbInstallation -------------------------------------------------------

void DbInstallation::SetUp() {
  EnvTest::SetUp();
  dbdir_ = tmp_.dir("db");
  diag_ = tmp_.file("diag.log");
  ::unsetenv("ZYNTRACESQL");
}

void DbInstallation::environment(const std::string& extra) const { write_env(env_lines() + extra); }

std::string DbInstallation::trace() const { return read_file(diag_); }

bool DbInstallation::traced(const std::string& text) const { return trace().find(text) != std::string::npos; }

int DbInstallation::trace_count(const std::string& text) const { return count_lines_with(trace(), text); }

void DbInstallation::create_db(const char* owner, const char* password) const {
  const std::string dir = dbdir_;
  in_child([&] { ASSERT_EQ(isa_create_db(dir.c_str(), owner, password), 0); });
}

void DbInstallation::use_utc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// ---- SqlInstallation ------------------------------------------------------

void SqlInstallation::SetUp() {
  DbInstallation::SetUp();
  environment("");
  create_db("ZYN", kPassword);
}

void SqlInstallation::TearDown() {
  DbInstallation::TearDown();
  ::unsetenv("ZYNTRACESQL");
}

std::string SqlInstallation::env_lines() const {
  return "DBNAME = '" + dbdir_ + "'\nDBUSER = 'ZYN'\nDBPSW = '" + kPassword + "'\nTRACEDIR = '" + tmp_.path() +
         "'\n" + kFullTrace;
}

// ---- TableInstallation ----------------------------------------------------

void TableInstallation::SetUp() {
  DbInstallation::SetUp();
  use_utc();
  environment("");
  create_db("ZYN", kPassword);
}

std::string TableInstallation::env_lines() const {
  return "DBNAME = '" + dbdir_ + "'\nDBUSER = 'ZYN'\nDBPSW = '" + kPassword + "'\nDB = '" + dbdir_ + "'\nPATH = '" +
         tmp_.path() + "'\nTRACEDIR = '" + tmp_.path() + "'\n" + kFullTrace;
}

}  // namespace zyn::test
