// Access module of the file-description table VD (ISAsqlvd).
//
// Reads and the full rewrite run as SQL text through rpdsql; the insert, the
// delete and the three single-column updates go to the statement execution.
// The updates share one key condition CN = value built at the first such call
// of the process (the delete builds its own on each call).  The table has no
// date column.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE.  Uses tabfw, rpdsql and the statement
// execution.
#include "core/tables/vd.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// VD: its statements, then its columns in CREATE order.
TABCOLS_TABLE(VD, VDelem,
    "CREATE TABLE VD ( CN INTEGER NOT NULL,DSNLOCAL CHAR(255) NOT NULL,"
    "RECFM CHAR(2) NOT NULL,MAXRECL INTEGER NOT NULL,APPROXSIZE INTEGER NOT NULL,"
    "FILETYPE CHAR(9),DISP CHAR(2) NOT NULL,FLAGCOMPR SMALLINT NOT NULL,"
    "FLAGENCR SMALLINT NOT NULL,CODE CHAR(5) NOT NULL,STATUSDSN CHAR(2) NOT NULL,"
    "CODETRANS CHAR(2),CODETABLE CHAR(255),CRYPT CHAR(2),CRYPTABLE CHAR(255),"
    "RCOMPRESS CHAR(2),COMPTABLE CHAR(255),VFTYP CHAR(2))",
    "CREATE UNIQUE INDEX PRIM_VD ON VD (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(DSNLOCAL, Text, kNotNull, 0),
    TABCOL(RECFM, Text, kNotNull, 0),
    TABCOL(MAXRECL, I32, kNotNull, S_TO_CNT),
    TABCOL(APPROXSIZE, I32, kNotNull, S_TO_CNT),
    TABCOL(FILETYPE, Text, 0, 0),
    TABCOL(DISP, Text, kNotNull, 0),
    TABCOL(FLAGCOMPR, I16, kNotNull, S_TO_FLAG),
    TABCOL(FLAGENCR, I16, kNotNull, S_TO_FLAG),
    TABCOL(CODE, Text, kNotNull, 0),
    TABCOL(STATUSDSN, Text, kNotNull, 0),
    TABCOL(CODETRANS, Text, 0, 0),
    TABCOL(CODETABLE, Text, 0, 0),
    TABCOL(CRYPT, Text, 0, 0),
    TABCOL(CRYPTABLE, Text, 0, 0),
    TABCOL(RCOMPRESS, Text, 0, 0),
    TABCOL(COMPTABLE, Text, 0, 0),
    TABCOL(VFTYP, Text, 0, 0));

namespace {

zyn::tabfw::Module g_mod{"ISAsqlvd", "VD", "VD", {}, nullptr};
zyn::tabfw::KeyCond g_key;  // CN = value, for the single-column updates

// A single-column update of the row of rec->CN; with_cn names the key in the
// trace line of a failure.
int update(const char *fname, bool with_cn, VDelem *rec, std::initializer_list<const char *> set) {
  if (with_cn) return tabcols::update_by(g_mod, g_key, tabcols::kVD, rec, set, fname);
  tabcols::Row row(tabcols::kVD, rec);
  return tabcols::update_by(g_mod, g_key, row, tabcols::Cols(tabcols::kVD, set), [fname](int rc) {
    zyn::tabfw::trace(g_mod, "o", 1, "%s exec_update returns %d", fname, rc);
  });
}

}  // namespace

extern "C" {

int getVDelemByCn(int32_t cn, VDelem *rec) {
  return tabcols::get_by(g_mod, "getVDelemByCn", tabcols::kVD, rec, tabcols::Clear::yes, "VDCN", "CN", cn);
}

int delVDelem(int32_t cn) {
  const int rc = tabcols::delete_where(g_mod, "CN", cn);
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", rc == DBI_W_END_FETCH ? 3 : 1, "delVDelem exec_delete returns %d", rc);
  return rc;
}

int insVDelem(VDelem *rec) { return tabcols::insert(g_mod, tabcols::kVD, rec, "insVDelem"); }

int updVDFlagsCode(VDelem *rec) { return update("updVDFlagsCode", true, rec, {"FLAGCOMPR", "FLAGENCR", "CODE"}); }

int updVDRecfm(VDelem *rec) { return update("updVDRecfm", false, rec, {"RECFM", "MAXRECL"}); }

int updVDStatusdsn(VDelem *rec) { return update("updVDStatusdsn", false, rec, {"STATUSDSN"}); }

int updVDelem(VDelem *rec) { return tabcols::rewrite(tabcols::kVD, rec); }

int getVDelemList(VDelem *head) {
  return tabcols::read_list(g_mod, "getVDelemList", head, tabcols::kVD, tabcols::Cols(tabcols::kVD), "VDLIST");
}

int createVDtable(void) {
  return zyn::tabmod::create_table(g_mod, "createVDtable", tabcols::kVD);
}

}  // extern "C"
