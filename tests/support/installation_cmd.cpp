// The command layer's installation: the tables the user commands and the
// call interface use, LC and the parameters the commands read.
#include "tests/support/installation.h"

#include <cstring>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/okecbb.h"
#include "core/tables/pt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ri.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "tests/support/child.h"
#include "tests/support/installation_int.h"

namespace zyn::test {

// Sets one PT row whether or not it is there already, so the database must be open and PT created.
// A failed ASSERT returns from here only; the caller goes on with its next statement.
void add_parm(const char* name, int16_t type, int32_t len, const char* val) {
  // Zero-filling and copying at most size - 1 characters keep NAME and VAL terminated; a longer
  // text is cut without notice.
  PTelem p{};
  std::strncpy(p.NAME, name, sizeof p.NAME - 1);
  p.TYPE = type;
  p.LEN = len;
  std::strncpy(p.VAL, val, sizeof p.VAL - 1);
  PTelem had{};
  if (getPTelemByName(name, &had) == 0) {  // a default row of the creation: set it
    // The values follow the order of the question marks, so NAME, the key, comes last.
    ASSERT_EQ(zyn::sql::exec("UPDATE PT SET TYPE = ?, LEN = ?, VAL = ? WHERE NAME = ?",
                             zyn::sql::in(type, len, static_cast<const char*>(p.VAL), static_cast<const char*>(p.NAME))),
              0)
        << name;
    return;
  }
  ASSERT_EQ(insPTelem(&p), 0) << name;
}

// ---- CommandInstallation --------------------------------------------------

void CommandInstallation::SetUp() {
  DbInstallation::SetUp();
  usrdat_ = tmp_.dir("usrdat");
  ::unsetenv("ZYNSUPERUSER");
  use_utc();
  environment("");
  create_db("ZYN", kPassword);
  in_child([] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    // The bitwise | calls every creator even after one fails, where || would stop at the first
    // non-zero result. The outcome is 0 only if each returned 0; results 1 and 2 would give 3, so
    // it does not tell which table failed.
    const int created = createKTtable() | createOKtable() | createBTtable() | createPTtable() | createLCtable() |
                        createRItable() | createSEtable() | createSKtable() | createIEtable() | createIZtable() |
                        createQStable() | createQEtable() | createVDtable() | createETtable() | createTTtable() |
                        createOPtable() | createFKtable() | createFStable();
    ASSERT_EQ(created, 0);
    int32_t first = 100;
    ASSERT_EQ(insLCelem(&first), 0);
    // These calls need the PT made above; numeric values are passed as text too.
    add_parm("LID", 1, 17, "LOCAL1");
    add_parm("OKPRIO", 8, 4, "10");
    add_parm("ACCEPTUNKNOWNUSER", 4, 4, "0");
    ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
  });
}

std::string CommandInstallation::env_lines() const {
  // DBUSER and DBPSW must match what SetUp() gave create_db(). TEMP is the root of the temporary
  // tree here, not a directory of its own.
  return "MODE = 'N'\nLANGUAGE = 'E'\nDBNAME = '" + dbdir_ + "'\nDBUSER = 'ZYN'\nDBPSW = '" + kPassword +
         "'\nDB = '" + dbdir_ + "'\nPATH = '" + tmp_.path() + "'\nSYSTEM = '" + shipped_messages() + "'\nUSRDAT = '" +
         usrdat_ + "'\nTEMP = '" + tmp_.path() + "'\nTRACEDIR = '" + tmp_.path() + "'\n" + kFullTrace;
}

}  // namespace zyn::test
