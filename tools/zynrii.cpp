// zynrii: rebuilds the index files of the database from the catalogue.
//
//   zynrii [-E<file>] [-L<letter>]
//
// For a database whose ".IDX" files were lost or damaged while the data
// files are intact.  The catalogue's own two tables come first (their keys
// are fixed), and the user table, which the privilege test reads; then, in
// catalogue order, every table of the database's owner: its key columns
// (SYSCOLS, PRIMKEY <> 0, in column order, at most 20), a new empty index
// file in place of the old one and its primary index over every record.
// Secondary indexes are not made again.  Needs privilege A; refused while
// the monitor, the transmitter or the log gateway holds its mark, and holds
// all three marks itself while it rebuilds, so that none of them starts.
// Exit codes: 0 every index rebuilt, 57 no installation, 89 not
// privileged, 99 anything else (it ends at the first table that cannot be
// rebuilt; the tables before it keep their new index files).
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/rpxunq.h"
#include "core/corestart.h"
#include "core/db/catalog.h"
#include "core/db/isam.h"
#include "core/db/progcheck.h"
#include "core/db/rpdsql.h"
#include "core/db/severe.h"
#include "tools/frame/dbargs.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kGroup[] = "RII";
constexpr size_t kMaxKeyColumns = 20;

constexpr char kHelp[] =
    "usage: zynrii [-E<file>] [-L<letter>]\n"
    "  Rebuilds the primary index file of every table of the database from\n"
    "  the catalogue (for lost or damaged .IDX files; the data files must\n"
    "  be intact).\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -L<letter>  message language\n"
    "  Options may begin with / as well.  Needs privilege A; the monitor,\n"
    "  the transmitter and the log gateway must not run.\n"
    "  Exit codes: 0 done, 57 no installation, 89 not privileged, 99 error.\n";

// The marks of the programs that use the database, held while it runs.
class Marks {
 public:
  // 0 all taken; 4 one is held (*which names it); else rpxunq's code.
  int take(const char **which) {
    for (const char *mark : {"MONITOR", "ZYNXMT", "ZYNLGW"}) {
      const int rc = rpxunq(RPXUNQ_TAKE, mark);
      if (rc != 0) {
        *which = mark;
        return rc;
      }
      taken_.push_back(mark);
    }
    return 0;
  }
  ~Marks() {
    for (const char *mark : taken_) (void)rpxunq(RPXUNQ_RELEASE, mark);  // the end of the process frees them too
  }

 private:
  std::vector<const char *> taken_;
};

}  // namespace

// Replaces the index file of the open table db by a new, empty one with
// block size blksize (an existing file only when overwrite is 1).  1, or -1
// with isam_errno.
extern "C" int inew_index_file(ISAMDB *db, int blksize, int overwrite) {
  isam_errno = 0;
  char name[4096];
  if (I_idxname(isam_dfname(db), name, sizeof name) != OK) {
    isam_errno = 16;
    return -1;
  }
  (void)I_idxclose(db);  // none may be open: the table lost its file
  struct stat st {};
  if (::stat(name, &st) == 0 && overwrite != 1) {
    isam_errno = 21;
    return -1;
  }
  if (I_idxcreate(name, blksize) != OK) return -1;
  if (I_idxopen(db, name) != OK) return -1;
  return 1;
}

namespace {

// The ISAM error trace of a failed rebuild step, the severe-error report,
// and the exit code.
int rebuild_failed(const char *cond) {
  (void)isa_check_failed(cond, "RC_INTERNAL_ERROR", "ret", "zynrii.cpp", __LINE__, RC_INTERNAL_ERROR);
  return zyn::tool::kFailed;
}

// The primary index of table ts over columns, built anew: 0, or the exit
// code.
int rebuild(const TABSPEC &ts, const std::vector<std::string> &columns) {
  std::vector<const char *> names;
  for (const std::string &c : columns) names.push_back(c.c_str());
  names.push_back(nullptr);
  const std::string file = tab_file(&ts);
  ISAMDB *db = isam_find_open(file.c_str());
  if (db == nullptr) db = iopen_db(file.c_str());
  if (db == nullptr) {
    zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "open_table", static_cast<int32_t>(isam_errno));
    return zyn::tool::kFailed;
  }
  if (inew_index_file(db, ISAM_DEFAULT_BLKSIZE, 1) != 1) {
    const int rc = rebuild_failed("inew_index_file ( F_db , DEFAULT_BLKSIZE , YES ) == OK");
    (void)iclose_db(db);
    return rc;
  }
  if (imkindex(db, "PRIMARY", names.data()) != OK) {
    const int rc = rebuild_failed("imkindex (F_db , \"PRIMARY\" , p_indcol ) EQ OK");
    (void)iclose_db(db);
    return rc;
  }
  if (const int rc = release_table(db, ISA_RELEASE_CLOSE | 1); rc != 0) {
    zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "release_table", static_cast<int32_t>(rc));
    return zyn::tool::kFailed;
  }
  return 0;
}

// A catalogue table: its key columns as the catalogue declares them.
int rebuild_catalogue_table(const char *name, const COLDESC *cols) {
  std::vector<std::string> keys;
  for (const COLDESC *c = cols; c->c_type != 0; ++c)
    if (c->c_key != 0) keys.emplace_back(c->s_colname);
  zyn::tool::tool_printMessage(kGroup, "RESTORE_TABLE_X", name);
  TABSPEC ts{};
  std::snprintf(ts.s_creator, sizeof ts.s_creator, "SYSTEM");
  std::snprintf(ts.s_tabname, sizeof ts.s_tabname, "%s", name);
  return rebuild(ts, keys);
}

// The key columns of table tname of creator, in column order: 0, or the
// exit code.
int key_columns(const std::string &creator, const std::string &tname, std::vector<std::string> *keys) {
  char cname[CAT_NAME_LEN + 1] = "";
  int rc = zyn::sql::exec(
      "DECLARE rec_cur2 CURSOR FOR SELECT CNAME FROM SYSTEM.SYSCOLS WHERE CREATOR = ? AND TNAME = ? AND PRIMKEY <> 0"
      " ORDER BY COLNO",
      zyn::sql::in(creator, tname), zyn::sql::out(cname));
  while (rc == 0) {
    zyn::tool::tool_printMessage(kGroup, "INDEX_COLUMN_X", cname);
    if (keys->size() == kMaxKeyColumns) {
      zyn::tool::tool_printMessage(kGroup, "NO_MORE_MEMORY");
      (void)zyn::sql::exec("CLOSE rec_cur2");
      return zyn::tool::kFailed;
    }
    keys->emplace_back(cname);
    rc = zyn::sql::exec("FETCH rec_cur2", zyn::sql::out(cname));
  }
  if (const int crc = zyn::sql::exec("CLOSE rec_cur2"); crc != 0) {
    zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "rpdsql", static_cast<int32_t>(crc));
    return zyn::tool::kFailed;
  }
  return 0;
}

// Closes the database on the way out with code.
int closed(int code) {
  (void)sqlCloseDB();  // the tool ends; the rebuilt files are written
  return code;
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  zyn::tool::print_banner();
  zyn::tool::DbArgs args;
  if (zyn::tool::parse_db_args(argc, argv, kGroup, "SYNTAX", "EL", "", &args) != 0) return zyn::tool::kFailed;
  if (!args.positional.empty()) {
    zyn::tool::tool_printMessage(kGroup, "SYNTAX");
    return zyn::tool::kFailed;
  }
  if (zyn_installation_check("zynrii") != 0) return zyn::tool::kNoDatabase;
  std::string env;
  if (zyn::tool::existing_envfile(kGroup, &env) != 0) return zyn::tool::kFailed;
  Marks marks;
  const char *which = "";
  if (const int rc = marks.take(&which); rc != 0) {
    if (rc == 4)
      zyn::tool::tool_printMessage(kGroup, "PROCESS_RUNS", which);
    else
      zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "rpxunq", static_cast<int32_t>(rc));
    return zyn::tool::kFailed;
  }
  zyn::tool::tool_printMessage(kGroup, "RECOVER_DATABASE");
  // Opened without the parameter cache: its table cannot be read before
  // its index is back.
  if (sqlOpenDB() != 0) {
    zyn::tool::tool_printMessage(kGroup, "OPENDB_FAILED");
    return zyn::tool::kFailed;
  }
  // The catalogue is read through its own indexes: they come first.
  if (const int rc = rebuild_catalogue_table("SYSCATLG", cat_syscatlg_cols); rc != 0) return closed(rc);
  if (const int rc = rebuild_catalogue_table("SYSCOLS", cat_syscols_cols); rc != 0) return closed(rc);

  const std::string creator = cat_db_user();
  std::vector<std::string> tables;
  char tname[CAT_NAME_LEN + 1] = "";
  int rc = zyn::sql::exec("DECLARE rec_cur1 CURSOR FOR SELECT TNAME FROM SYSTEM.SYSCATLG WHERE CREATOR = ?",
                          zyn::sql::in(creator), zyn::sql::out(tname));
  while (rc == 0) {  // a failing fetch ends the walk like the last row
    tables.emplace_back(tname);
    rc = zyn::sql::exec("FETCH rec_cur1", zyn::sql::out(tname));
  }
  if (const int crc = zyn::sql::exec("CLOSE rec_cur1"); crc != 0) {
    zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "rpdsql", static_cast<int32_t>(crc));
    return closed(zyn::tool::kFailed);
  }
  // The user table first: the privilege test reads it.
  bool privileged = false;
  std::vector<std::string> order;
  for (const std::string &t : tables)
    if (t == "BT") order.push_back(t);
  for (const std::string &t : tables)
    if (t != "BT") order.push_back(t);
  if (std::find(order.begin(), order.end(), "BT") == order.end()) {
    if (const int prc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); prc != 0) return closed(prc);
    privileged = true;
  }
  for (const std::string &t : order) {
    zyn::tool::tool_printMessage(kGroup, "RESTORE_TABLE_X", t.c_str());
    std::vector<std::string> keys;
    if (const int krc = key_columns(creator, t, &keys); krc != 0) return closed(krc);
    TABSPEC ts{};
    std::snprintf(ts.s_creator, sizeof ts.s_creator, "%s", creator.c_str());
    std::snprintf(ts.s_tabname, sizeof ts.s_tabname, "%s", t.c_str());
    if (const int brc = rebuild(ts, keys); brc != 0) return closed(brc);
    if (!privileged) {
      if (const int prc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); prc != 0) return closed(prc);
      privileged = true;
    }
  }
  const int close_rc = sqlCloseDB();
  if (close_rc != 0) {
    zyn::tool::tool_printMessage(kGroup, "CLOSEDB_FAILED");
    return zyn::tool::kFailed;
  }
  zyn::tool::tool_printMessage(kGroup, "RECOVER_DONE");
  return zyn::tool::kDone;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
