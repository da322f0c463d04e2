// Command-number counter LC (module ISAsqllc).
//
// LC has one INTEGER column and, in a working database, one row: the last
// command number handed out.  The command-number service reads it, writes
// the incremented value and reads it back inside one transaction bracket;
// this module only reads and writes.  Because no caller can go on without a
// valid command number, a failed read or update of the counter ends the
// process with exit code 99 after two trace lines (the engine's exit handler
// then closes the open tables and so gives up their locks).
// Invariants:
//   1. getLCelem and updLCelem return 0 or do not return (except a VALUE
//      that cannot be taken, which updLCelem reports as 99).
//   2. updLCelem runs without a condition: every LC row gets the value.
// Uses: the framework (lists, key condition, descriptor cache), the executor,
// the SQL entry point, the SQL utilities (sqlReconnect).
#include "core/tables/lc.h"

#include <unistd.h>

#include <cstdlib>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"

// LC: its statements, then its columns in CREATE order.
TABCOLS_TABLE(LC, LCelem,
    "CREATE TABLE LC ( CN INTEGER NOT NULL)",
    nullptr,
    TABCOL(CN, I32, kNotNull, S_TO_CN));

namespace {

constexpr char ISAsqllc[] = "ISAsqllc";

zyn::tabfw::Module g_lc{ISAsqllc, "LC", "LC", {}, nullptr};

void read_tabspec() { zyn::tabfw::read_tabspec(g_lc); }

[[noreturn]] void forced_end(const char *line) {
  zyn::tabfw::trace(g_lc, "o", 1, line, static_cast<int>(::getpid()));
  std::exit(LC_FORCED_EXIT);  // exit handlers run and release the tables
}

}  // namespace

extern "C" {

int getLCelem(int32_t *cn) {
  (void)sqlReconnect();
  int32_t value = 0;
  const int rc = zyn::sql::exec("DECLARE GETLC CURSOR FOR SELECT CN  FROM LC ", zyn::sql::in(), zyn::sql::out(value));
  (void)zyn::sql::exec("CLOSE GETLC");
  if (rc != 0) {
    zyn::tabfw::trace(g_lc, "o", 1, "getLCelem select returns %d", rc);
    forced_end("Prozess %d wird forciert abgebrochen");
  }
  *cn = value;
  return 0;
}

int updLCelem(LCelem *rec) {
  (void)sqlReconnect();
  read_tabspec();
  zyn::tabfw::ColVals cv(g_lc);
  cv.i32("CN", rec->CN);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_update(1, g_lc.ptd, cv.cols(), cv.vals(), nullptr);
  if (rc != 0) {
    zyn::tabfw::trace(g_lc, "o", 1, "updLCelem exec_update returns %d", rc);
    forced_end("Prozess %d wirf forciert abgebrochen");
  }
  return 0;
}

int insLCelem(int32_t *cn) {
  (void)sqlReconnect();
  read_tabspec();
  zyn::tabfw::ColVals cv(g_lc);
  cv.i32("CN", *cn);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_insert(1, g_lc.ptd, cv.cols(), cv.vals());
  if (rc != 0) zyn::tabfw::trace(g_lc, "o", 1, "insLCelem exec_insert returns %d", rc);
  return rc;
}

int delLCelem(int32_t cn) {
  (void)sqlReconnect();
  read_tabspec();
  zyn::tabfw::KeyCond key;
  if (!zyn::tabfw::ensure_key(g_lc, key, "CN")) return TAB_INTERNAL;
  key.set(cn);
  const int rc = exec_delete(1, g_lc.ptd, key.where());
  if (rc != 0) zyn::tabfw::trace(g_lc, "o", 1, "delLCelem exec_delete returns %d", rc);
  return rc;
}

int createLCtable(void) {
  (void)sqlReconnect();
  const int rc = zyn::sql::exec(tabcols::kLC.create);
  if (rc != 0) zyn::tabfw::trace(g_lc, "o", 1, "createLCtable create table returns %d", rc);
  return rc;
}

}  // extern "C"
