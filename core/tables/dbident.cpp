// Access modules of the database identity tables DB (ISAsqldb: version text
// and date), TT (ISAsqltt: texts under keys) and LD (ISAsqlld: the one row
// with the creation date).
//
// DB and LD write through the statement execution and trace a failure at
// level 1; TT writes with SQL text through rpdsql, untraced.  Reads are
// declared cursors that trace a non-zero result at level 3.  LD passes the
// bare time value: no date text and no chain.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE.  Dates of DB are local.  Uses tabfw,
// rpdsql and the statement execution.
#include "core/tables/dbident.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// DB: its statements, then its columns in CREATE order.
TABCOLS_TABLE(DB, DBelem,
    "CREATE TABLE DB ( DBVERSION CHAR(128) NOT NULL,DBDATE INTEGER  NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_DB ON DB (DBVERSION)",
    TABCOL(DBVERSION, Text, kKey | kNotNull, 0),
    TABCOL(DBDATE, Date, kNotNull, 0));

// LD: its statements, then its columns in CREATE order.
TABCOLS_TABLE(LD, LDelem,
    "CREATE TABLE LD ( ZYNDATE INTEGER  NOT NULL)",
    nullptr,
    TABCOL(ZYNDATE, Time, kNotNull, 0));

// TT: its statements, then its columns in CREATE order.
TABCOLS_TABLE(TT, TTelem,
    "CREATE TABLE TT ( KEY CHAR(129) NOT NULL,TEXT CHAR(1025))",
    "CREATE UNIQUE INDEX PRIM_TT ON TT (KEY)",
    TABCOL(KEY, Text, kKey | kNotNull, 0),
    TABCOL(TEXT, Text, 0, 0));

namespace {

zyn::tabfw::Module g_db{"ISAsqldb", "DB", "DB", {}, nullptr};
zyn::tabfw::Module g_tt{"ISAsqltt", "TT", "TT", {}, nullptr};
zyn::tabfw::Module g_ld{"ISAsqlld", "LD", "LD", {}, nullptr};

}  // namespace

extern "C" {

/* ---- DB ----------------------------------------------------------------- */

int insDBelem(DBelem *rec) { return tabcols::insert(g_db, tabcols::kDB, rec, "insDBelem"); }

int getDBelemList(DBelem *head) {
  return tabcols::read_list(g_db, "getDBelemList", head, tabcols::kDB, tabcols::Cols(tabcols::kDB), "CDB");
}

int freeDBlist(DBelem *head) { return zyn::tabfw::free_list(head); }

int createDBtable(void) {
  return zyn::tabmod::create_table(g_db, "createDBtable", tabcols::kDB);
}

/* ---- TT ----------------------------------------------------------------- */

int getTTelemByKey(const char *key, TTelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  char *k = zyn::tabmod::arg(key);
  const int rc = rpdsql("DECLARE TTKEY CURSOR FOR SELECT TEXT  FROM TT WHERE KEY = ?", nullptr, lpdbi_char(k), nullptr,
                        lpdbi_char(rec->TEXT), nullptr);
  (void)zyn::tabfw::close_cursor("CLOSE TTKEY");
  if (rc != 0) zyn::tabfw::trace(g_tt, "o", 3, "getTTelemByKey select returns %d", rc);
  zyn::tabmod::copy_field(rec->KEY, k);
  rec->next = nullptr;
  return rc;
}

int delTTelem(const char *key) {
  return tabcols::sql_delete_where(tabcols::kTT, "KEY", key);
}

int insTTelem(TTelem *rec) {
  if (!tabcols::Row(tabcols::kTT, rec).texts_terminated()) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return tabcols::sql_insert(tabcols::kTT, rec);
}

int updTTelem(TTelem *rec) { return tabcols::rewrite(tabcols::kTT, rec); }

int getTTelemList(TTelem *head) {
  return tabcols::read_list(g_tt, "getTTelemList", head, tabcols::kTT, tabcols::Cols(tabcols::kTT), "TTLIST");
}

int createTTtable(void) {
  return zyn::tabmod::create_table(g_tt, "createTTtable", tabcols::kTT);
}

/* ---- LD ----------------------------------------------------------------- */

int getLDelemList(int32_t *zyndate) {
  (void)sqlReconnect();
  int32_t v = 0;
  const int rc = rpdsql("DECLARE GETLD CURSOR FOR SELECT ZYNDATE  FROM LD ", nullptr, nullptr, lpdbi_int(&v), nullptr);
  (void)zyn::tabfw::close_cursor("CLOSE GETLD");
  if (rc != 0) {
    zyn::tabfw::trace(g_ld, "o", 3, "getLDelemList select returns %d", rc);
    return rc;
  }
  *zyndate = v;
  return 0;
}

int insLDelem(int32_t zyndate) {
  (void)sqlReconnect();
  zyn::tabfw::read_tabspec(g_ld);
  zyn::tabfw::ColVals cv(g_ld);
  cv.i32("ZYNDATE", zyndate);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_insert(1, g_ld.ptd, cv.cols(), cv.vals());
  if (rc != 0) zyn::tabfw::trace(g_ld, "o", 1, "insLDelem exec_insert returns %d", rc);
  return rc;
}

int updLDelem(int32_t zyndate) {
  (void)sqlReconnect();
  zyn::tabfw::read_tabspec(g_ld);
  zyn::tabfw::ColVals cv(g_ld);
  cv.i32("ZYNDATE", zyndate);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_update(1, g_ld.ptd, cv.cols(), cv.vals(), nullptr);
  if (rc != 0) zyn::tabfw::trace(g_ld, "o", 1, "updLDelem exec_update returns %d", rc);
  return rc;
}

int delLDelem(int32_t zyndate) {
  const int rc = tabcols::delete_where(g_ld, "ZYNDATE", zyndate);
  if (rc != 0) zyn::tabfw::trace(g_ld, "o", 1, "delLDelem exec_delete returns %d", rc);
  return rc;
}

int createLDtable(void) {
  (void)sqlReconnect();
  const int rc = rpdsql(tabcols::kLD.create, nullptr);
  if (rc != 0) zyn::tabfw::trace(g_ld, "o", 1, "createLDtable create table returns %d", rc);
  return rc;
}

}  // extern "C"
