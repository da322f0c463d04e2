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

namespace {

using tabcols::kKey;
using tabcols::kNotNull;

// The columns of SE in CREATE order.
constexpr tabcols::Column kSEcols[] = {
    TABCOL(SEelem, CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(SEelem, UIDSENDER, Text, 0, 0),
    TABCOL(SEelem, ACCTSENDER, Text, 0, 0),
    TABCOL(SEelem, CIDSENDER, Text, 0, 0),
    TABCOL(SEelem, SIDSENDER, Text, kNotNull, 0),
    TABCOL(SEelem, DTSCHEDUSR, Date, 0, 0),
    TABCOL(SEelem, SEUSRLABEL, Text, 0, 0),
    TABCOL(SEelem, CNIE, I32, kNotNull, S_TO_CN),
    TABCOL(SEelem, INFOTYPE, Text, kNotNull, 0),
    TABCOL(SEelem, CNTSK, I32, kNotNull, S_TO_CNT),
    TABCOL(SEelem, CNTACKN, I32, kNotNull, S_TO_CNT),
};

}  // namespace

const tabcols::Table tabcols::kSE{
    "SE", kSEcols,
    "CREATE TABLE SE ( CN INTEGER NOT NULL,UIDSENDER CHAR(21),ACCTSENDER CHAR(21),"
    "CIDSENDER CHAR(12),SIDSENDER CHAR(17) NOT NULL,DTSCHEDUSR INTEGER ,SEUSRLABEL CHAR(21),"
    "CNIE INTEGER NOT NULL,INFOTYPE CHAR(2) NOT NULL,CNTSK INTEGER NOT NULL,"
    "CNTACKN INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_SE ON SE (CN)"};

namespace {

tabfw::Module g_mod{"ISAsqlse", "SE", "SE", {}, nullptr};
tabfw::KeyCond g_key;  // CN = value, for the counter updates

// The ten non-key columns in the order of the read statements, bound into
// the record (dt receives DTSCHEDUSR as a time value).
int read_row_cn(SEelem *rec, int32_t *key, int32_t *dt) {
  return rpdsql(
      "DECLARE SECN CURSOR FOR SELECT UIDSENDER       , ACCTSENDER       , CIDSENDER       , SIDSENDER"
      "       , DTSCHEDUSR       , SEUSRLABEL       , CNIE       , INFOTYPE       , CNTSK       , CNTACKN"
      "  FROM SE WHERE CN = ?",
      nullptr, lpdbi_int(key), nullptr, lpdbi_char(rec->UIDSENDER), lpdbi_char(rec->ACCTSENDER),
      lpdbi_char(rec->CIDSENDER), lpdbi_char(rec->SIDSENDER), lpdbi_int(dt), lpdbi_char(rec->SEUSRLABEL),
      lpdbi_int(&rec->CNIE), lpdbi_char(rec->INFOTYPE), lpdbi_int(&rec->CNTSK), lpdbi_int(&rec->CNTACKN),
      nullptr);
}

// One counter column of the row of rec->CN through the prepared condition.
int update_counter(const char *fname, const char *col, SEelem *rec, int32_t value) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  if (!tabfw::ensure_key(g_mod, g_key, "CN")) return TAB_INTERNAL;
  g_key.set(rec->CN);
  tabfw::ColVals cv(g_mod);
  cv.i32(col, value);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_update(1, g_mod.ptd, cv.cols(), cv.vals(), g_key.where());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "%s exec_update (%d) returns %d", fname, value, rc);
  return rc;
}

}  // namespace

extern "C" {

int getSEelemByCn(int32_t cn, SEelem *rec) {
  (void)sqlReconnect();
  int32_t key = cn;
  int32_t dt = 0;
  const int rc = read_row_cn(rec, &key, &dt);
  (void)tabfw::close_cursor("CLOSE SECN");
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "getSEelemByCn select returns %d", rc);
  tabmod::date_out(dt, rec->DTSCHEDUSR, false, true);
  rec->CN = cn;
  rec->next = nullptr;
  return rc;
}

int delSEelem(int32_t cn) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_mod, key, "CN")) return TAB_INTERNAL;
  key.set(cn);
  const int rc = exec_delete(1, g_mod.ptd, key.where());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "delSEelem exec_delete returns %d", rc);
  return rc;
}

int insSEelem(SEelem *rec) {
  int32_t dt = 0;
  int rc = tabmod::date_in(rec->DTSCHEDUSR, &dt);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::ColVals cv(g_mod);
  cv.i32("CN", rec->CN);
  cv.text("UIDSENDER", rec->UIDSENDER);
  cv.text("ACCTSENDER", rec->ACCTSENDER);
  cv.text("CIDSENDER", rec->CIDSENDER);
  cv.text("SIDSENDER", rec->SIDSENDER);
  cv.i32("DTSCHEDUSR", dt);
  cv.text("SEUSRLABEL", rec->SEUSRLABEL);
  cv.i32("CNIE", rec->CNIE);
  cv.text("INFOTYPE", rec->INFOTYPE);
  cv.i32("CNTSK", rec->CNTSK);
  cv.i32("CNTACKN", rec->CNTACKN);
  if (cv.rc() != 0) return cv.rc();
  rc = exec_insert(1, g_mod.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "insSEelem exec_insert returns %d", rc);
  return rc;
}

int updSEelem(SEelem *rec) {
  int32_t dt = 0;
  int rc = tabmod::date_in(rec->DTSCHEDUSR, &dt);
  if (rc != 0) return rc;
  if (!tabmod::terminated(rec->UIDSENDER, rec->ACCTSENDER, rec->CIDSENDER, rec->SIDSENDER, rec->SEUSRLABEL,
                          rec->INFOTYPE))
    return tabmod::kTooLong;
  (void)sqlReconnect();
  int32_t cn = rec->CN;
  return rpdsql("UPDATE SE ",
                " SET UIDSENDER = ? , ACCTSENDER = ? , CIDSENDER = ? , SIDSENDER = ? , DTSCHEDUSR = ? ,"
                "     SEUSRLABEL = ? , CNIE = ? , INFOTYPE = ? , CNTSK = ? , CNTACKN = ? ",
                " WHERE CN = ?", nullptr, lpdbi_char(rec->UIDSENDER), lpdbi_char(rec->ACCTSENDER),
                lpdbi_char(rec->CIDSENDER), lpdbi_char(rec->SIDSENDER), lpdbi_int(&dt),
                lpdbi_char(rec->SEUSRLABEL), lpdbi_int(&rec->CNIE), lpdbi_char(rec->INFOTYPE),
                lpdbi_int(&rec->CNTSK), lpdbi_int(&rec->CNTACKN), lpdbi_int(&cn), nullptr);
}

int updSECntackn(SEelem *rec) { return update_counter("updSECntackn", "CNTACKN", rec, rec->CNTACKN); }

int updSECntsk(SEelem *rec) { return update_counter("updSECntsk", "CNTSK", rec, rec->CNTSK); }

int getSEelemList(SEelem *head) {
  (void)sqlReconnect();
  int32_t dt = 0;
  return tabfw::read_list(g_mod, "getSEelemList", head, "CLOSE SELIST", [&](SEelem *r, bool first) {
    dt = 0;
    const int rc =
        first ? rpdsql("DECLARE SELIST CURSOR FOR SELECT CN       , UIDSENDER       , ACCTSENDER       , CIDSENDER"
                       "       , SIDSENDER       , DTSCHEDUSR       , SEUSRLABEL       , CNIE       , INFOTYPE"
                       "       , CNTSK       , CNTACKN  FROM SE ",
                       nullptr, nullptr, lpdbi_int(&r->CN), lpdbi_char(r->UIDSENDER), lpdbi_char(r->ACCTSENDER),
                       lpdbi_char(r->CIDSENDER), lpdbi_char(r->SIDSENDER), lpdbi_int(&dt),
                       lpdbi_char(r->SEUSRLABEL), lpdbi_int(&r->CNIE), lpdbi_char(r->INFOTYPE),
                       lpdbi_int(&r->CNTSK), lpdbi_int(&r->CNTACKN), nullptr)
              : rpdsql("FETCH SELIST", nullptr, lpdbi_int(&r->CN), lpdbi_char(r->UIDSENDER),
                       lpdbi_char(r->ACCTSENDER), lpdbi_char(r->CIDSENDER), lpdbi_char(r->SIDSENDER),
                       lpdbi_int(&dt), lpdbi_char(r->SEUSRLABEL), lpdbi_int(&r->CNIE), lpdbi_char(r->INFOTYPE),
                       lpdbi_int(&r->CNTSK), lpdbi_int(&r->CNTACKN), nullptr);
    if (rc == 0) tabmod::date_out(dt, r->DTSCHEDUSR);
    return rc;
  });
}

int getSEelemListByLabel(const char *label, SEelem *head) {
  (void)sqlReconnect();
  char *lab = tabmod::arg(label);
  int32_t dt = 0;
  return tabfw::read_list(g_mod, "getSEelemListByLabel", head, "CLOSE SELABLIST", [&](SEelem *r, bool first) {
    dt = 0;
    const int rc =
        first ? rpdsql("DECLARE SELABLIST CURSOR FOR SELECT CN       , UIDSENDER       , ACCTSENDER"
                       "       , CIDSENDER       , SIDSENDER       , DTSCHEDUSR       , CNIE       , INFOTYPE"
                       "       , CNTSK       , CNTACKN  FROM SE WHERE SEUSRLABEL = ?",
                       nullptr, lpdbi_char(lab), nullptr, lpdbi_int(&r->CN), lpdbi_char(r->UIDSENDER),
                       lpdbi_char(r->ACCTSENDER), lpdbi_char(r->CIDSENDER), lpdbi_char(r->SIDSENDER),
                       lpdbi_int(&dt), lpdbi_int(&r->CNIE), lpdbi_char(r->INFOTYPE), lpdbi_int(&r->CNTSK),
                       lpdbi_int(&r->CNTACKN), nullptr)
              : rpdsql("FETCH SELABLIST", nullptr, lpdbi_int(&r->CN), lpdbi_char(r->UIDSENDER),
                       lpdbi_char(r->ACCTSENDER), lpdbi_char(r->CIDSENDER), lpdbi_char(r->SIDSENDER),
                       lpdbi_int(&dt), lpdbi_int(&r->CNIE), lpdbi_char(r->INFOTYPE), lpdbi_int(&r->CNTSK),
                       lpdbi_int(&r->CNTACKN), nullptr);
    if (rc == 0) {
      tabmod::date_out(dt, r->DTSCHEDUSR);
      tabmod::copy_field(r->SEUSRLABEL, lab);
    }
    return rc;
  });
}

int createSEtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_mod, "createSEtable", tabcols::kSE);
}

}  // extern "C"
