// Access modules of the error tables FK (ISAsqlfk, last error of a command)
// and FS (ISAsqlfs, last error of a partner station).
//
// The two are twins: the key column (the integer CN, the text SID) and then
// ERR, ERRNO, ERRTYPE, ERRMSG and DTCREATED in this order.  Reads and lists
// run as declared cursors through rpdsql; the insert and the delete go to the
// statement execution, the delete with a key condition built in the call's
// own storage.  There is no update: the error records replace a row by a
// delete and an insert.
//
// Invariants: every cursor is closed before its function returns; a delete
// that finds no row (256180) writes no trace line, so recording the first
// error of a key leaves no trace.  Dates are local.  Uses tabfw, tabmod,
// rpdsql and the statement execution.
#include "core/tables/fkfs.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// FK: its statements, then its columns in CREATE order.
TABCOLS_TABLE(FK, FKelem,
    "CREATE TABLE FK ( CN INTEGER NOT NULL,ERR INTEGER,ERRNO INTEGER,ERRTYPE INTEGER,"
    "ERRMSG CHAR(1025),DTCREATED INTEGER )",
    "CREATE UNIQUE INDEX PRIM_FK ON FK (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(ERR, I32, 0, S_TO_L),
    TABCOL(ERRNO, I32, 0, S_TO_L),
    TABCOL(ERRTYPE, I32, 0, S_TO_L),
    TABCOL(ERRMSG, Text, 0, 0),
    TABCOL(DTCREATED, Date, 0, 0));

// FS: its statements, then its columns in CREATE order.
TABCOLS_TABLE(FS, FSelem,
    "CREATE TABLE FS ( SID CHAR(17) NOT NULL,ERR INTEGER,ERRNO INTEGER,ERRTYPE INTEGER,"
    "ERRMSG CHAR(1025),DTCREATED INTEGER )",
    "CREATE UNIQUE INDEX PRIM_FS ON FS (SID)",
    TABCOL(SID, Text, kKey | kNotNull, 0),
    TABCOL(ERR, I32, 0, S_TO_L),
    TABCOL(ERRNO, I32, 0, S_TO_L),
    TABCOL(ERRTYPE, I32, 0, S_TO_L),
    TABCOL(ERRMSG, Text, 0, 0),
    TABCOL(DTCREATED, Date, 0, 0));

namespace {

zyn::tabfw::Module g_fk{"ISAsqlfk", "FK", "fk", {}, nullptr};
zyn::tabfw::Module g_fs{"ISAsqlfs", "FS", "fs", {}, nullptr};

}  // namespace

extern "C" {

int getFKelemByCn(int32_t cn, FKelem *rec) {
  return tabcols::get_by(g_fk, "getFKelemByCn", tabcols::kFK, rec, tabcols::Clear::yes, "FKCN", "CN", cn);
}

int getFSelemBySid(const char *sid, FSelem *rec) {
  return tabcols::get_by(g_fs, "getFSelemBySid", tabcols::kFS, rec, tabcols::Clear::yes, "FSSID", "SID", sid);
}

int delFKelem(int32_t cn) {
  const int rc = tabcols::delete_where(g_fk, "CN", cn);
  if (rc != 0 && rc != DBI_W_END_FETCH) zyn::tabfw::trace(g_fk, "o", 1, "delFKelem for %d exec_delete returns %d", cn, rc);
  return rc;
}

int delFSelem(const char *sid) {
  (void)sqlReconnect();
  zyn::tabfw::read_tabspec(g_fs);
  zyn::tabfw::KeyCond key;
  if (!zyn::tabfw::ensure_key(g_fs, key, "SID")) return TAB_INTERNAL;
  // The condition's VALUE points at this copy of the station id.
  char text[sizeof(FSelem{}.SID)];
  zyn::tabmod::copy_field(text, sid);
  if (sid != nullptr && std::strlen(sid) >= sizeof text) return DBI_W_END_FETCH;  // no stored id is that long
  key.set(text);
  const int rc = exec_delete(1, g_fs.ptd, key.where());
  if (rc != 0 && rc != DBI_W_END_FETCH) zyn::tabfw::trace(g_fs, "o", 1, "delFSelem for %s exec_delete returns %d", text, rc);
  return rc;
}

int insFKelem(FKelem *rec) {
  tabcols::Row row(tabcols::kFK, rec);
  if (const int rc = row.to_table(); rc != 0) return rc;
  return tabcols::insert_traced(
      g_fk, row, [rec](int rc) { zyn::tabfw::trace(g_fk, "o", 1, "insFKelem exec_insert %d returns %d", rec->CN, rc); });
}

int insFSelem(FSelem *rec) {
  tabcols::Row row(tabcols::kFS, rec);
  if (const int rc = row.to_table(); rc != 0) return rc;
  if (!zyn::tabmod::terminated(rec->SID)) return zyn::tabmod::kTooLong;
  return tabcols::insert_traced(
      g_fs, row, [rec](int rc) { zyn::tabfw::trace(g_fs, "o", 1, "insFSelem exec_insert %s returns %d", rec->SID, rc); });
}

int getFKelemList(FKelem *head) {
  head->next = nullptr;
  return tabcols::read_list(g_fk, "getFKelemList", head, tabcols::kFK, tabcols::Cols(tabcols::kFK), "FKLIST");
}

int getFSelemList(FSelem *head) {
  head->next = nullptr;
  return tabcols::read_list(g_fs, "getFSelemList", head, tabcols::kFS, tabcols::Cols(tabcols::kFS), "FSLIST");
}

void freeFKlist(FKelem *head) { zyn::tabfw::free_list(head); }

void freeFSlist(FSelem *head) { zyn::tabfw::free_list(head); }

int createFKtable(void) {
  return zyn::tabmod::create_table(g_fk, "createFKtable", tabcols::kFK);
}

int createFStable(void) {
  return zyn::tabmod::create_table(g_fs, "createFStable", tabcols::kFS);
}

}  // extern "C"
