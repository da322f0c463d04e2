// The monitor services' installation: every table and the default
// parameters, made as a creating program makes them.
#include "tests/support/installation.h"

#include "core/admin/defparms.h"
#include "core/admin/schema.h"
#include "core/db/rpdsql.h"
#include "tests/support/child.h"
#include "tests/support/installation_int.h"

namespace zyn::test {

// ---- FullInstallation -----------------------------------------------------

void FullInstallation::SetUp() {
  DbInstallation::SetUp();
  // env_lines() names these three directories, so they are made before the environment is set.
  initdir_ = tmp_.dir("init");
  pgmdir_ = tmp_.dir("pgm");
  tempdir_ = tmp_.dir("temp");
  use_utc();
  environment("");
  create_db("ZYN", kPassword);
  in_child([] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    // rpdini() runs before rpdipr(), the order zyn_local_site keeps too. A failed ASSERT leaves
    // the lambda at once, so the later steps, CLOSE DB included, are skipped.
    ASSERT_EQ(rpdini(), 0);
    ASSERT_EQ(rpdipr("LOCAL1"), 0);
    ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
  });
}

std::string FullInstallation::env_lines() const {
  // Unlike the command layer's text, this one names INIT, PGM and a TEMP directory of its own;
  // LOGINDB 2 does without the log gateway and sends log lines to the database.
  return "MODE = 'N'\nLANGUAGE = 'E'\nDBNAME = '" + dbdir_ + "'\nDBUSER = 'ZYN'\nDBPSW = '" + kPassword +
         "'\nDB = '" + dbdir_ + "'\nPATH = '" + tmp_.path() + "'\nINIT = '" + initdir_ + "'\nPGM = '" + pgmdir_ +
         "'\nSYSTEM = '" + shipped_messages() + "'\nTEMP = '" + tempdir_ + "'\nTRACEDIR = '" + tmp_.path() +
         "'\nLOGINDB = '2'\n" + kFullTrace;
}

}  // namespace zyn::test
