// Deletion of the database (zynDeleteDB) and its version text.
//
// The deletion removes files; it never opens the database through the
// engine to delete.  Before anything is removed it takes the unique-process
// marks MONITOR, ZYNXMT and ZYNLGW of that database and keeps them until the
// end: a running monitor, transmitter or log gateway refuses the run (34),
// and none of them can start while files are being removed.  A database
// with users defined may be deleted only by an administrator or operator of
// that database; the check reads the caller's user row, and the connection
// it opened is closed again before the files go.
//
// Groups of files are deleted one after the other; a group that fails (no
// matching file, a file that cannot be removed) is reported with the system's
// error number and does not change the result.
//
// Invariants:
//   1. Nothing is deleted unless all three marks are held by this run.
//   2. The marks are released on every path out of the deletion.
//
// Uses: the environment helper of the exports, rpxunq (and platform/named
// for a database that is not the process's own), rpxpriv, the SQL entry
// point (user rows), the table layer (DB), the database tools' messages.
#include "core/admin/deldb.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/admin/admutil.h"
#include "core/admin/toolenv.h"
#include "core/base/calrec.h"
#include "core/base/dbmsg.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxunq.h"
#include "core/db/catalog.h"
#include "core/db/rbjournal.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/dbident.h"
#include "core/tables/userutil.h"
#include "platform/named/named.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kUniqueNames[] = {"MONITOR", "ZYNXMT", "ZYNLGW"};
constexpr size_t kUnqDirChars = 242;  // characters of the directory in a unique name

bool is_directory(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string resolved(const std::string &path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

std::string replace_all(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

// The marks of the three processes, held while the object lives.  The
// process's own database goes through rpxunq; another one (selection bit 8)
// through the named objects of its directory, under the same names.
class UniqueMarks {
 public:
  UniqueMarks(std::string db_dir, bool own) : db_(std::move(db_dir)), own_(own) {}
  ~UniqueMarks() { release(); }
  UniqueMarks(const UniqueMarks &) = delete;
  UniqueMarks &operator=(const UniqueMarks &) = delete;

  // 0 all held; 4 one is held by a running process; 99 a failure.
  int take() {
    for (const char *name : kUniqueNames) {
      const int rc = take_one(name);
      if (rc != 0) {
        LPDIAG("ZYNEXE", "u", 1, "zynDeleteDB: unique process %s: rc = %d", name, rc);
        release();
        return rc;
      }
    }
    return 0;
  }

  void release() {
    if (own_) {
      for (const char *name : taken_names_) (void)rpxunq(RPXUNQ_RELEASE, name);  // 0 in every case
    }
    for (int h : handles_) zyn::named::named_unique_release(h);
    taken_names_.clear();
    handles_.clear();
  }

 private:
  int take_one(const char *name) {
    if (own_) {
      const int rc = rpxunq(RPXUNQ_TAKE, name);
      if (rc == 0) taken_names_.push_back(name);
      return rc;
    }
    std::string prefix = "\\sem\\" + db_.substr(0, kUnqDirChars) + "\\";
    prefix = replace_all(replace_all(prefix, ':', 'x'), '\\', '/');
    const std::string full = prefix + std::string(name).substr(0, RPXUNQ_NAME_CHARS);
    int handle = -1;
    const int rc = zyn::named::named_unique_take(db_, full, &handle);
    if (rc == zyn::named::kNamedHeld) return 4;
    if (rc != zyn::named::kNamedOk) return 99;
    handles_.push_back(handle);
    return 0;
  }

  std::string db_;
  bool own_;
  std::vector<const char *> taken_names_;
  std::vector<int> handles_;
};

// Whether the caller may delete the process's database: yes when it has no
// catalogue, no user yet (a creation that did not finish) or a user table
// that cannot be read; else the caller must be administrator or operator.  The connection is closed when
// this check opened it or when the database files are about to go.
bool may_delete(const std::string &db_dir, bool files_go) {
  if (!is_directory(db_dir) || ::access((db_dir + "/SYSCATLG.DB").c_str(), F_OK) != 0) return true;
  const bool was_open = Ep_dbname != nullptr;
  char uid[21];
  const int rc = zyn::sql::exec("DECLARE DELBT CURSOR FOR SELECT UID FROM BT", zyn::sql::in(), zyn::sql::out(uid));
  (void)zyn::sql::exec("CLOSE DELBT");  // only the first row was wanted
  // Users are defined: the caller's own row decides.  A user table that
  // cannot be read belongs to a damaged database, which is deleted all the
  // same (whoever can reach its files could remove them anyway).
  bool allowed = true;
  if (rc == 0) {
    allowed = rpxpriv("O") == 1;
    if (!allowed) LPDIAG("ZYNEXE", "p", 1, "zynDeleteDB: refused, the caller is neither administrator nor operator");
  } else if (rc != RPDSQL_NO_ROW && rc != DBI_E_TABLE_NOT_EXIST) {
    LPDIAG("ZYNEXE", "p", 1, "zynDeleteDB: user table cannot be read (%d), the database is deleted unchecked", rc);
  }
  if ((!was_open || files_go) && Ep_dbname != nullptr) (void)sqlCloseDB();  // 0, and not connected afterwards
  return allowed;
}

void report_group(const char *cmd_fmt, const std::string &dir, const char *func, const char *what, int rc) {
  if (rc == 0) {
    char cmd[600];
    std::snprintf(cmd, sizeof cmd, cmd_fmt, dir.c_str());
    (void)dbmsg_output("DBDEL", "SYS_CMD", 2, cmd, static_cast<int32_t>(0), 0);  // progress only
  } else {
    (void)dbmsg_output("DBDEL", "FUNCTION_FAILED", 3, func, what, static_cast<int32_t>(rc), 0);  // progress only
  }
}

// Every file of the temporary directory; subdirectories stay.
int delete_temp_files(const std::string &dir) {
  const int rc = delete_files(dir.c_str(), "*");
  return rc == ENOENT ? 0 : rc;  // an empty directory is no failure
}

void info(const char *name, const std::string &arg) {
  (void)dbmsg_output("DBDEL", name, 1, arg.c_str(), 0);  // progress only
}

int finish(int rc) {
  zyn::adm::tool_end();
  return rc;
}

}  // namespace

extern "C" {

int delete_files(const char *dir, const char *pattern) { return delete_files_but(dir, pattern, nullptr); }

int delete_files_but(const char *dir, const char *pattern, const char *keep) {
  if (dir == nullptr || pattern == nullptr) return EINVAL;
  DIR *d = ::opendir(dir);
  if (d == nullptr) return errno != 0 ? errno : ENOENT;
  std::vector<std::string> names;
  bool matched = false;
  while (const dirent *e = ::readdir(d)) {
    if (::fnmatch(pattern, e->d_name, FNM_CASEFOLD) != 0) continue;
    if (keep != nullptr && std::strcmp(e->d_name, keep) == 0) continue;
    matched = true;
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  (void)::closedir(d);  // read only
  if (!matched) return ENOENT;
  std::sort(names.begin(), names.end());
  const std::string base = std::string(dir) + "/";
  for (const std::string &n : names) {
    const std::string path = base + n;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (std::strcmp(pattern, "*") == 0) continue;  // the temporary directory keeps its subdirectories
      return EISDIR;
    }
    if (kox_unlink(path.c_str()) != 0) return errno != 0 ? errno : EIO;
  }
  return 0;
}

int drop_tables(const char *dir) {
  const std::string d = dir != nullptr ? dir : "";
  report_group("del %s/*.DB", d, "drop_tables", "*.DB", delete_files(d.c_str(), "*.DB"));
  report_group("del %s/*.IDX", d, "drop_tables", "*.IDX", delete_files(d.c_str(), "*.IDX"));
  // The tables' rollback journals and transaction files go with them
  // (without report lines of their own; none there is no failure).
  (void)delete_files(d.c_str(), "*" RBJ_EXT);
  (void)delete_files(d.c_str(), "*" RBJ_TXN_EXT);
  return 0;
}

int zynDeleteDB(const char *envfile, int selection) {
  std::string env;
  int rc = zyn::adm::tool_envfile(envfile, {false, (selection & ZYNDEL_DB_KEEPENV) == 0}, &env);
  if (rc != 0) return finish(rc);
  int sel = selection & 0xFF;
  if ((sel & (ZYNDEL_DB | ZYNDEL_LOG | ZYNDEL_TEMP | ZYNDEL_DB_KEEPENV)) == 0) sel = ZYNDEL_DB;
  std::string db, temp;
  if (zyn::adm::tool_env_key(env, "DB", &db) != 0 || db.empty() || zyn::adm::tool_env_key(env, "TEMP", &temp) != 0 ||
      temp.empty()) {
    zyn::adm::tool_failed("ReadParamFile ()", ZYNCAL_INTERNAL_ERROR);
    return finish(ZYNCAL_INTERNAL_ERROR);
  }
  // The database of the process's environment, when it is the one named.
  char own_db[LPENV_VALUE_SIZE] = "";
  const bool own = lpenv(LPENV_GETENV, "DB", own_db) == 0 && resolved(own_db) == resolved(db);
  UniqueMarks marks(db, own);
  if (is_directory(db)) {
    rc = marks.take();
    if (rc == 4) return finish(ZYNCAL_ERROR_ZYN_IS_RUNNING);
    if (rc != 0) {
      zyn::adm::tool_failed("rpxunq", rc);
      return finish(ZYNCAL_INTERNAL_ERROR);
    }
    if (own && !may_delete(db, (sel & (ZYNDEL_DB | ZYNDEL_DB_KEEPENV)) != 0)) {
      zyn::adm::tool_failed("rpxpriv (O)", ZYNCAL_NOT_PRIVILEGED);
      return finish(ZYNCAL_NOT_PRIVILEGED);
    }
  }
  if ((sel & (ZYNDEL_DB | ZYNDEL_DB_KEEPENV)) != 0) {
    if (!is_directory(db)) info("NO_DB", db);
    info("DEL_DB", db);
    (void)drop_tables(db.c_str());  // reports its groups; 0
    if ((sel & ZYNDEL_LOG) != 0) {
      info("DEL_LOG", db);
      report_group("del %s/*.log", db, "zynDeleteDB", "*.log", delete_files(db.c_str(), "*.log"));
    }
  }
  if ((sel & ZYNDEL_TEMP) != 0) {
    if (!is_directory(temp)) info("NO_TEMP", temp);
    info("DEL_TEMP", db);
    report_group("echo J | del %s/*.*", temp, "zynDeleteDB", temp.c_str(), delete_temp_files(temp));
  }
  marks.release();
  return finish(0);
}

int zynGetDBVersion(char *version) {
  if (version == nullptr) return ZYNCAL_PARAMETER_CHECK;
  char env[RPDPRM_ZYNENV_MAX + 1] = "";
  const int rc = rpdprm("get", "ZYNENV", env);
  if (rc != 0) {
    zyn::adm::tool_failed("rpdprm", rc);
    return finish(rc);
  }
  if (lpdsn(DSN_EXIST, env) != 0) return ZYNCAL_ENVIRONMENT_NOT_EXIST;
  DBelem head{};
  if (getDBelemList(&head) != 0) return ZYNCAL_ERROR_GETVERSION;
  const std::string text = zyn::adm::cut(head.DBVERSION, 127);
  std::memcpy(version, text.c_str(), text.size() + 1);
  (void)freeDBlist(&head);  // 0
  return 0;
}

}  // extern "C"
