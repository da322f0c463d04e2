// Creation of a new database (zynInitDB).
//
// The steps, in order: settle the environment file and the message
// language, check the local station id, read the database directory (key
// DB), let the engine create its catalogue there, create the schema and
// commit, insert the default parameters and commit, insert the version row
// and the first user (the calling login, privilege A), close the bracket,
// and load the station definition file (DSN_STAT_INIT) with the station
// loader.  Every failure after the argument checks is reported as
// DBWD/FUNCTION_FAILED with the step's name and code; the run always ends
// with the end mark.
//
// Invariants:
//   1. A database that exists is never changed: the engine refuses to
//      create its catalogue over one, and that is the first write.
//   2. Nothing created before a failure is removed (the deletion clears a
//      partial database); a failure inside the transaction bracket still
//      closes it, so that the process is not left inside a transaction.
//   3. The environment file named by the caller is the process's
//      environment file, so that the catalogue and the tables land in the
//      same directory.
//
// Uses: the environment helper of the exports, the catalogue (isa_create_db),
// the SQL utilities' bracket, rpdini, rpdipr, rpdist, the table layer (DB,
// BT, ST), the date service, the version text, the process's login name.
#include "core/admin/initdb.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "core/admin/admutil.h"
#include "core/admin/defparms.h"
#include "core/admin/schema.h"
#include "core/admin/stationfile.h"
#include "core/admin/toolenv.h"
#include "core/base/cmdvalue.h"
#include "core/base/dbmsg.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/rpxdt.h"
#include "core/cmd/zyncal.h"
#include "core/db/catalog.h"
#include "core/db/txguard.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/station.h"

namespace {

constexpr size_t kLidMax = 16;

// A failed step: its message and the end mark; the step's code.
int fail(const char *step, int rc) {
  zyn::adm::tool_failed(step, rc);
  zyn::adm::tool_end();
  return rc;
}

// As fail, and the transaction bracket is closed first: what was written
// stays, as after every failure (the tables made cannot be taken back).
int fail_in_bracket(zyn::sql::TxGuard &tx, const char *step, int rc) {
  (void)tx.commit();  // the step's code is the result
  return fail(step, rc);
}

void info(const char *name) { (void)dbmsg_output("IDB", name, 0, 0); }  // progress only
void info(const char *name, const char *arg) { (void)dbmsg_output("IDB", name, 1, arg, 0); }  // progress only

// Steps 9 and 10: the version row and the first user.
int version_and_user(zyn::sql::TxGuard &tx) {
  char now[RPXDT_DATELEN] = "";
  int rc = rpxdt(DT_NOW, now);
  if (rc != 0) return fail_in_bracket(tx, "rpxdt", rc);
  DBelem db{};
  zyn::adm::copy_cut(db.DBVERSION, rpx_version_text());
  zyn::adm::copy_cut(db.DBDATE, now);
  rc = insDBelem(&db);
  if (rc != 0) return fail_in_bracket(tx, "insDBelem", rc);
  char *login = nullptr;
  rc = lp_nt_user(&login);
  if (rc != 0 || login == nullptr) return fail_in_bracket(tx, "lpguid", rc != 0 ? rc : ZYNCAL_INTERNAL_ERROR);
  BTelem user{};
  zyn::adm::copy_cut(user.UID, login);
  zyn::adm::copy_cut(user.PRIVUSR, "A");
  const char *language = dbmsg_get_language();
  user.LANGUAGE[0] = language != nullptr ? language[0] : 'E';
  user.LANGUAGE[1] = '\0';
  rc = insBTelem(&user);
  if (rc != 0) return fail_in_bracket(tx, "insBTelem", rc);
  return 0;
}

}  // namespace

extern "C" {

int initdb_report(const char *text) { return dbmsg_output("IDB", "REPORT", 1, text != nullptr ? text : "", 0); }

int zynInitDB(const char *envfile, const char *lid) {
  // Steps 1 and 2: the environment file and the message language.
  std::string env;
  int rc = zyn::adm::tool_envfile(envfile, {true, true}, &env);
  if (rc != 0) {
    zyn::adm::tool_end();
    return rc;
  }
  // Step 3: the local station id.
  if (lid == nullptr || *lid == '\0' || std::strlen(lid) > kLidMax || !zyn::adm::printable(lid)) {
    zyn::adm::tool_end();
    return ZYNCAL_PARAMETER_CHECK;
  }
  // Step 4: the database directory.
  std::string dbdir;
  if (zyn::adm::tool_env_key(env, "DB", &dbdir) != 0 || dbdir.empty())
    return fail("ReadParamFile (zynenv.dat, DB dir)", ZYNCAL_INTERNAL_ERROR);
  // Step 5: the engine's catalogue.
  info("CREATING_DATABASE", dbdir.c_str());
  rc = isa_create_db(dbdir.c_str(), "SYSTEM", nullptr);
  if (rc != 0) return fail("isa_create_db", rc);
  info("DATABASE_CREATED", dbdir.c_str());
  info("CREATING_TABLES");
  // Steps 6 to 8: the schema and the parameters, each committed.
  zyn::sql::TxGuard tx;
  rc = tx.begin();
  if (rc != 0) return fail_in_bracket(tx, "sqlSetAutocommOff", rc);
  rc = rpdini();
  if (rc != 0) return fail_in_bracket(tx, "rpdini", rc);
  rc = tx.commit_so_far();
  if (rc != 0) return fail_in_bracket(tx, "sqlCommit", rc);
  info("TABLES_CREATED");
  info("INIT_PARMS");
  rc = rpdipr(lid);
  if (rc != 0) return fail_in_bracket(tx, "rpdipr", rc);
  rc = tx.commit_so_far();
  if (rc != 0) return fail_in_bracket(tx, "sqlCommit", rc);
  // Steps 9 to 11: version row, first user, end of the bracket.
  rc = version_and_user(tx);
  if (rc != 0) return rc;
  rc = tx.commit();
  if (rc != 0) return fail("sqlSetAutocommOn", rc);
  // Step 12: the station definition file.
  char stations[LPENV_VALUE_SIZE] = "";
  rc = lpenv(LPENV_GETENV, "DSN_STAT_INIT", stations);
  if (rc != 0) return fail("lpenv", rc);
  info("INIT_TABLES", stations);
  rc = rpdist(stations, initdb_report);
  if (rc != 0) return fail("rpdist", rc);
  // Step 13: the local station must be among them.
  STelem st{};
  if (getSTelemBySid(lid, &st) != 0)
    info("UNDEFINED_LID", lid);
  else
    info("INIT_DONE");
  zyn::adm::tool_end();
  return 0;
}

}  // extern "C"
