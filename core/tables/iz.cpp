// Access module of the delivery table IZ (ISAsqliz).
//
// Reads and the full rewrite run as SQL text through rpdsql; the insert, the
// delete and the four single-column updates go to the statement execution.
// The updates share one key condition CN = value built at the first such call
// of the process; the delete builds its own on each call.  No date columns.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE.  Uses tabfw, rpdsql and the statement
// execution.
#include "core/tables/iz.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// IZ: its statements, then its columns in CREATE order.
TABCOLS_TABLE(IZ, IZelem,
    "CREATE TABLE IZ ( CN INTEGER NOT NULL,CNIE INTEGER NOT NULL,UID CHAR(21) NOT NULL,"
    "CID CHAR(12) NOT NULL,CNRE INTEGER,DSNLOCAL CHAR(255),DSNTEMP CHAR(255),"
    "BATCHJOBID CHAR(21))",
    "CREATE UNIQUE INDEX PRIM_IZ ON IZ (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CNIE, I32, kNotNull, S_TO_CN),
    TABCOL(UID, Text, kNotNull, 0),
    TABCOL(CID, Text, kNotNull, 0),
    TABCOL(CNRE, I32, 0, S_TO_CN),
    TABCOL(DSNLOCAL, Text, 0, 0),
    TABCOL(DSNTEMP, Text, 0, 0),
    TABCOL(BATCHJOBID, Text, 0, 0));

namespace {

zyn::tabfw::Module g_mod{"ISAsqliz", "IZ", "IZ", {}, nullptr};
zyn::tabfw::KeyCond g_key;  // CN = value, for the single-column updates

int update(IZelem *rec, std::initializer_list<const char *> set, const char *fname) {
  return tabcols::update_by(g_mod, g_key, tabcols::kIZ, rec, set, fname);
}

}  // namespace

extern "C" {

int getIZelemByCn(int32_t cn, IZelem *rec) {
  return tabcols::get_by(g_mod, "getIZelemByCn", tabcols::kIZ, rec, tabcols::Clear::yes, "IZCN", "CN", cn);
}

int delIZelem(int32_t cn) {
  const int rc = tabcols::delete_where(g_mod, "CN", cn);
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 1, "delIZelem exec_delete %d returns %d", cn, rc);
  return rc;
}

int insIZelem(IZelem *rec) { return tabcols::insert(g_mod, tabcols::kIZ, rec, "insIZelem"); }

int updIZCnre(IZelem *rec) { return update(rec, {"CNRE"}, "updIZCnre"); }

int updIZDsnlocal(IZelem *rec) { return update(rec, {"DSNLOCAL"}, "updIZDsnlocal"); }

int updIZDsntemp(IZelem *rec) { return update(rec, {"DSNTEMP"}, "updIZDsntemp"); }

int updIZBatchjobid(IZelem *rec) { return update(rec, {"BATCHJOBID"}, "updIZBatchjobid"); }

int updIZelem(IZelem *rec) { return tabcols::rewrite(tabcols::kIZ, rec); }

int getIZelemList(IZelem *head) {
  return tabcols::read_list(g_mod, "getIZelemList", head, tabcols::kIZ, tabcols::Cols(tabcols::kIZ), "IZLIST");
}

int createIZtable(void) {
  return zyn::tabmod::create_table(g_mod, "createIZtable", tabcols::kIZ);
}

}  // extern "C"
