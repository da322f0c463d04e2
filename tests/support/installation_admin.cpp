// The administration tools' installation: DB, TEMP and INIT, no database
// until the test makes one.
#include "tests/support/installation.h"

#include "tests/support/files.h"
#include "tests/support/installation_int.h"

namespace zyn::test {

// ---- AdminInstallation ----------------------------------------------------

void AdminInstallation::SetUp() {
  DbInstallation::SetUp();
  // lines_for() pastes both paths into its text, so they are set before any environment text is
  // built.
  tempdir_ = tmp_.dir("temp");
  initdir_ = tmp_.dir("init");
  use_utc();
  environment("");
}

std::string AdminInstallation::env_lines() const { return lines_for(dbdir_); }

// Only DB varies with the argument; TEMP, INIT and the rest stay this fixture's, so write_env()
// can describe another database that shares them.
std::string AdminInstallation::lines_for(const std::string& db) const {
  return "DB = '" + db + "'\nTEMP = '" + tempdir_ + "'\nINIT = '" + initdir_ + "'\nSYSTEM = '" + shipped_messages() +
         "'\nPATH = '" + tmp_.path() + "'\nTRACEDIR = '" + tmp_.path() + "'\n" + kFullTrace;
}

// extra is appended as it stands after the common lines, so it must bring its own line ends.
void AdminInstallation::write_env(const std::string& path, const std::string& db, const std::string& extra) const {
  write_file(path, lines_for(db) + extra);
}

void AdminInstallation::make_catalogue() const { create_db("SYSTEM", nullptr); }

}  // namespace zyn::test
