// Installations of the tests, one fixture per shape.  Each test gets a
// temporary directory with its own environment file, named by ZYNENV for
// the test and every child it forks.  The database shapes make the database
// in a child process, as a creating program would, so that the test process
// keeps no engine state; checks then run in children too (the environment,
// parameter and engine state of the core load once per process).
//
//   ProgramInstallation one for the whole test program: PATH in a
//                       temporary directory
//   EnvTest             a temporary directory and an environment file the
//                       test writes itself
//   SqlInstallation     the SQL layer's: a new database, its owner and
//                       password, the full trace
//   TableInstallation   the table layer's: as SqlInstallation with DB and
//                       PATH, in UTC
//   CommandInstallation the command layer's: the shipped catalogues, a user
//                       data directory, the tables the user commands use, LC
//                       and the parameters LID, OKPRIO, ACCEPTUNKNOWNUSER
//   AdminInstallation   the administration tools': DB, TEMP, INIT and the
//                       shipped catalogues, no database until the test
//                       makes one
//   FullInstallation    the monitor services': a database with every table
//                       and the default parameters (local station LOCAL1),
//                       INIT, PGM and TEMP, no log gateway
#ifndef ZYN_TESTS_SUPPORT_INSTALLATION_H
#define ZYN_TESTS_SUPPORT_INSTALLATION_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zyn::test {

// The full trace of a test installation: every level and topic.
extern const char* const kFullTrace;

// Inserts a PT row, or sets type, length and value of the row of that name
// that the creation made; the database must be open (in a child).
void add_parm(const char* name, int16_t type, int32_t len, const char* val);

// One installation for a whole test program, as a global test environment:
// a temporary directory that is PATH, with the given subdirectories, and an
// environment file naming it, which ZYNENV names (unless the program runs
// as a child that brings its own: env_file false).  Register it with
//   ::testing::AddGlobalTestEnvironment(new zyn::test::ProgramInstallation({"INIT"}))
class ProgramInstallation : public ::testing::Environment {
 public:
  explicit ProgramInstallation(std::vector<std::string> dirs, bool env_file = true);
  void SetUp() override;
  void TearDown() override;
  // The directory of the installation (while the program runs its tests).
  static const std::string& dir();

 private:
  std::vector<std::string> dirs_;
  bool env_file_;
  std::unique_ptr<TempDir> tmp_;
};

class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes text as the environment file.
  void write_env(const std::string& text) const;

  TempDir tmp_;
  std::string env_;  // tmp_/zynenv.dat
};

// The common part of the shapes with a database: the directory db, the
// trace file diag.log, ZYNTRACESQL unset; the environment file holds the
// shape's lines and the test's extra lines.
class DbInstallation : public EnvTest {
 protected:
  void SetUp() override;
  // Rewrites the environment file: the shape's lines, then extra.
  void environment(const std::string& extra) const;
  // The shape's lines of the environment file.
  virtual std::string env_lines() const = 0;
  // The trace file.
  std::string trace() const;
  // Whether the trace holds text; the number of its lines that do.
  bool traced(const std::string& text) const;
  int trace_count(const std::string& text) const;
  // Makes an empty database (the catalogue) of owner in dbdir_, in a child.
  void create_db(const char* owner, const char* password) const;
  // Sets TZ to UTC (the shapes whose dates are fixed texts).
  static void use_utc();

  std::string dbdir_, diag_;
};

class SqlInstallation : public DbInstallation {
 public:
  static constexpr const char* kPassword = "s3cr3tPW";

 protected:
  void SetUp() override;
  void TearDown() override;
  std::string env_lines() const override;
};

class TableInstallation : public DbInstallation {
 public:
  static constexpr const char* kPassword = "tab-pw-1";

 protected:
  void SetUp() override;
  std::string env_lines() const override;
};

class CommandInstallation : public DbInstallation {
 public:
  static constexpr const char* kPassword = "cmd-pw-7";

 protected:
  void SetUp() override;
  std::string env_lines() const override;

  std::string usrdat_;
};

class AdminInstallation : public DbInstallation {
 protected:
  void SetUp() override;
  std::string env_lines() const override;
  // Writes an environment file of this installation at path, with database
  // directory db and extra lines.
  using EnvTest::write_env;
  void write_env(const std::string& path, const std::string& db, const std::string& extra) const;
  // The engine's catalogue in the database directory (owner SYSTEM), made in
  // a child.
  void make_catalogue() const;

  std::string tempdir_, initdir_;

 private:
  std::string lines_for(const std::string& db) const;
};

class FullInstallation : public DbInstallation {
 public:
  static constexpr const char* kPassword = "op-pw-5";

 protected:
  void SetUp() override;
  std::string env_lines() const override;

  std::string initdir_, pgmdir_, tempdir_;
};

}  // namespace zyn::test

#endif
