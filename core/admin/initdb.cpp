// Creation of a new database (zynInitDB).
//
// The steps, in order: settle the environment file and the message
// language, check the local station id, read the database directory (key
// DB), let the engine create its catalogue there, create the schema and
// commit, insert the default parameters and commit, insert the version row
// and the first user (the calling login, privilege A), close the bracket,
// and load the station definition file (DSN_STAT_INIT) with the station
// loader; a station file that is missing or does not load fails the
// creation.  Every failure after the argument checks is reported as
// DBWD/FUNCTION_FAILED with the step's name and code; the run always ends
// with the end mark.
//
// Invariants:
//   1. A database that exists is never changed: the engine refuses to
//      create its catalogue over one, and that is the first write.
//   2. A creation succeeds or leaves no database behind: once the engine has
//      made the catalogue, a failing step rolls back its bracket, closes the
//      connection and removes every file of the database directory that was
//      not there before the creation began (IDB/DATABASE_REMOVED), so that a
//      new attempt can follow at once.
//   3. The environment file named by the caller is the process's
//      environment file, so that the catalogue and the tables land in the
//      same directory.
//
// Uses: the environment helper of the exports, the catalogue (isa_create_db),
// the transaction bracket, rpdini, rpdipr, rpdist, the table layer (DB, BT,
// ST), the date service, the version text, the process's login name.
#include "core/admin/initdb.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "core/admin/admutil.h"
#include "core/admin/defparms.h"
#include "core/admin/schema.h"
#include "core/admin/stationfile.h"
#include "core/admin/toolenv.h"
#include "core/base/calrec.h"
#include "core/base/cmdvalue.h"
#include "core/base/dbmsg.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/rpxdt.h"
#include "core/db/catalog.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/station.h"
#include "core/tables/userutil.h"
#include "util/kox_fileio.h"

namespace {

constexpr size_t kLidMax = 16;

// A failed step: its message and the end mark; the step's code.
int fail(const char *step, int rc) {
  zyn::adm::tool_failed(step, rc);
  zyn::adm::tool_end();
  return rc;
}

void info(const char *name) { (void)dbmsg_output("IDB", name, 0, 0); }  // progress only
void info(const char *name, const char *arg) { (void)dbmsg_output("IDB", name, 1, arg, 0); }  // progress only

// The names of the regular files of dir (none when it cannot be read).
std::set<std::string> files_of(const std::string &dir) {
  std::set<std::string> names;
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent *e = ::readdir(d)) {
    struct stat st {};
    if (::lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.insert(e->d_name);
  }
  (void)::closedir(d);  // read only
  return names;
}

// Removes the files of a creation that failed: every regular file of dir
// that is not among before.  The connection is closed first, so that the
// engine holds none of them.
void remove_creation(const std::string &dir, const std::set<std::string> &before) {
  (void)sqlCloseDB();  // not connected afterwards, whatever it returns
  int err = 0;
  for (const std::string &name : files_of(dir)) {
    if (before.count(name) != 0) continue;
    if (kox_unlink((dir + "/" + name).c_str()) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  }
  if (err != 0)
    zyn::adm::tool_failed("remove (partial database)", err);
  else
    info("DATABASE_REMOVED", dir.c_str());
}

// A step's failure: its name into *step; its code.
int at(const char **step, const char *name, int rc) {
  *step = name;
  return rc;
}

// Steps 9 and 10: the version row and the first user.  0, or the code with
// the failing step's name in *step.
int version_and_user(const char **step) {
  char now[RPXDT_DATELEN] = "";
  int rc = rpxdt(DT_NOW, now);
  if (rc != 0) return at(step, "rpxdt", rc);
  DBelem db{};
  zyn::adm::copy_cut(db.DBVERSION, rpx_version_text());
  zyn::adm::copy_cut(db.DBDATE, now);
  rc = insDBelem(&db);
  if (rc != 0) return at(step, "insDBelem", rc);
  char *login = nullptr;
  rc = lp_nt_user(&login);
  if (rc != 0 || login == nullptr) return at(step, "lpguid", rc != 0 ? rc : ZYNCAL_INTERNAL_ERROR);
  BTelem user{};
  zyn::adm::copy_cut(user.UID, login);
  zyn::adm::copy_cut(user.PRIVUSR, "A");
  const char *language = dbmsg_get_language();
  user.LANGUAGE[0] = language != nullptr ? language[0] : 'E';
  user.LANGUAGE[1] = '\0';
  rc = insBTelem(&user);
  if (rc != 0) return at(step, "insBTelem", rc);
  return 0;
}

// Steps 6 to 12, once the catalogue exists: 0, or the code with the failing
// step's name in *step (the bracket is then rolled back).
int fill(const char *lid, int options, const char *file, const char **step) {
  // Steps 6 to 8: the schema and the parameters, each committed.
  zyn::sql::TxGuard tx;
  int rc = tx.begin();
  if (rc != 0) return at(step, "sqlSetAutocommOff", rc);
  rc = rpdini();
  if (rc != 0) return at(step, "rpdini", rc);
  rc = tx.commit_so_far();
  if (rc != 0) return at(step, "sqlCommit", rc);
  info("TABLES_CREATED");
  info("INIT_PARMS");
  rc = rpdipr(lid);
  if (rc != 0) return at(step, "rpdipr", rc);
  rc = tx.commit_so_far();
  if (rc != 0) return at(step, "sqlCommit", rc);
  // Steps 9 to 11: version row, first user, end of the bracket.
  rc = version_and_user(step);
  if (rc != 0) return rc;
  rc = tx.commit();
  if (rc != 0) return at(step, "sqlSetAutocommOn", rc);
  // Step 12: the station definition file (or directory), the given one or
  // DSN_STAT_INIT; one that is missing fails as one that does not load.
  // Empty station tables: the loader only defines its statements.
  if ((options & ZYNINITDB_EMPTY_STATIONS) != 0) {
    info("INIT_EMPTY_TABLES");
    rc = rpdist(nullptr, initdb_report);
    if (rc != 0) return at(step, "rpdist", rc);
    return 0;
  }
  char stations[LPENV_VALUE_SIZE] = "";
  if (file != nullptr && *file != '\0') {
    zyn::adm::copy_cut(stations, file);
  } else {
    rc = lpenv(LPENV_GETENV, "DSN_STAT_INIT", stations);
    if (rc != 0) return at(step, "lpenv", rc);
  }
  info("INIT_TABLES", stations);
  rc = rpdist(stations, initdb_report);
  if (rc != 0) return at(step, "rpdist", rc);
  return 0;
}

// The command counter that a deletion of the database left in SPFILESDIR
// ("lc.savf"): a missing or unreadable file leaves LC as the creation set
// it, without a message.
void restore_counter() {
  char dir[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "SPFILESDIR", dir) != 0) {
    zyn::adm::tool_failed("lpenv", ZYNCAL_INTERNAL_ERROR);
    return;
  }
  (void)zynutl_lc_restore(dir);  // no saved counter: the new one stays
}

}  // namespace

extern "C" {

int initdb_report(const char *text) { return dbmsg_output("IDB", "REPORT", 1, text != nullptr ? text : "", 0); }

int zynInitDB(const char *envfile, const char *lid) { return zynInitDBEx(envfile, lid, 0, nullptr, nullptr); }

int zynInitDBEx(const char *envfile, const char *lid, int options, const char *stations, int *lid_defined) {
  if (lid_defined != nullptr) *lid_defined = 0;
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
  const std::set<std::string> before = files_of(dbdir);
  rc = isa_create_db(dbdir.c_str(), "SYSTEM", nullptr);
  if (rc != 0) return fail("isa_create_db", rc);
  info("DATABASE_CREATED", dbdir.c_str());
  info("CREATING_TABLES");
  const char *step = "";
  rc = fill(lid, options, stations, &step);
  if (rc != 0) {
    zyn::adm::tool_failed(step, rc);
    remove_creation(dbdir, before);
    zyn::adm::tool_end();
    return rc;
  }
  // Step 13: the local station must be among them (empty station tables
  // are not checked), then the saved command counter.
  STelem st{};
  const bool defined = (options & ZYNINITDB_EMPTY_STATIONS) != 0 || getSTelemBySid(lid, &st) == 0;
  if (!defined) info("UNDEFINED_LID", lid);
  if ((options & ZYNINITDB_LC_RESTORE) != 0) restore_counter();
  if (defined) info("INIT_DONE");
  if (lid_defined != nullptr) *lid_defined = defined ? 1 : 0;
  zyn::adm::tool_end();
  return 0;
}

}  // extern "C"
