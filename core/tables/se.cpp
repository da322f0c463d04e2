// Access module of the send-entry table SE (ISAsqlse).
//
// Reads run as declared cursors through rpdsql; the insert, the delete and
// the two counter updates go to the statement execution directly with lists
// built from the record.  The counter updates share one key condition
// CN = value, built at the first such call of the process from a private copy
// of the CN column's descriptor; only its value slot changes between calls.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE, so lists and conditions stay ours.  The
// record's CIDSENDER stands before ACCTSENDER; every statement names its
// columns.  Uses tabfw (descriptor lookup, lists, key conditions, list
// reads), rpdsql, and the statement execution.
#include "core/tables/se.h"

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// SE: its statements, then its columns in CREATE order.
TABCOLS_TABLE(SE, SEelem,
    "CREATE TABLE SE ( CN INTEGER NOT NULL,UIDSENDER CHAR(21),ACCTSENDER CHAR(21),"
    "CIDSENDER CHAR(12),SIDSENDER CHAR(17) NOT NULL,DTSCHEDUSR INTEGER ,SEUSRLABEL CHAR(21),"
    "CNIE INTEGER NOT NULL,INFOTYPE CHAR(2) NOT NULL,CNTSK INTEGER NOT NULL,"
    "CNTACKN INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_SE ON SE (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(UIDSENDER, Text, 0, 0),
    TABCOL(ACCTSENDER, Text, 0, 0),
    TABCOL(CIDSENDER, Text, 0, 0),
    TABCOL(SIDSENDER, Text, kNotNull, 0),
    TABCOL(DTSCHEDUSR, Date, 0, 0),
    TABCOL(SEUSRLABEL, Text, 0, 0),
    TABCOL(CNIE, I32, kNotNull, S_TO_CN),
    TABCOL(INFOTYPE, Text, kNotNull, 0),
    TABCOL(CNTSK, I32, kNotNull, S_TO_CNT),
    TABCOL(CNTACKN, I32, kNotNull, S_TO_CNT));

namespace {

zyn::tabfw::Module g_mod{"ISAsqlse", "SE", "SE", {}, nullptr};
zyn::tabfw::KeyCond g_key;  // CN = value, for the counter updates

// One counter column of the row of rec->CN through the prepared condition.
int update_counter(const char *fname, const char *col, SEelem *rec, int32_t value) {
  tabcols::Row row(tabcols::kSE, rec);
  return tabcols::update_by(g_mod, g_key, row, tabcols::Cols(tabcols::kSE, {col}), [fname, value](int rc) {
    zyn::tabfw::trace(g_mod, "o", 1, "%s exec_update (%d) returns %d", fname, value, rc);
  });
}

}  // namespace

extern "C" {

int getSEelemByCn(int32_t cn, SEelem *rec) {
  return tabcols::get_by(g_mod, "getSEelemByCn", tabcols::kSE, rec, tabcols::Clear::no, "SECN", "CN", cn);
}

int delSEelem(int32_t cn) {
  const int rc = tabcols::delete_where(g_mod, "CN", cn);
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 1, "delSEelem exec_delete returns %d", rc);
  return rc;
}

int insSEelem(SEelem *rec) { return tabcols::insert(g_mod, tabcols::kSE, rec, "insSEelem"); }

int updSEelem(SEelem *rec) { return tabcols::rewrite(tabcols::kSE, rec); }

int updSECntackn(SEelem *rec) { return update_counter("updSECntackn", "CNTACKN", rec, rec->CNTACKN); }

int updSECntsk(SEelem *rec) { return update_counter("updSECntsk", "CNTSK", rec, rec->CNTSK); }

int getSEelemList(SEelem *head) {
  return tabcols::read_list(g_mod, "getSEelemList", head, tabcols::kSE, tabcols::Cols(tabcols::kSE), "SELIST");
}

int getSEelemListByLabel(const char *label, SEelem *head) {
  char *lab = zyn::tabmod::arg(label);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kSE, {"SEUSRLABEL"});
  return tabcols::read_list(g_mod, "getSEelemListByLabel", head, tabcols::kSE, cols, "SELABLIST",
                            " WHERE SEUSRLABEL = ?", {zyn::sql::in_var(static_cast<const char *>(lab))},
                            [lab](SEelem *r) { zyn::tabmod::copy_field(r->SEUSRLABEL, lab); });
}

int createSEtable(void) {
  return zyn::tabmod::create_table(g_mod, "createSEtable", tabcols::kSE);
}

}  // extern "C"
