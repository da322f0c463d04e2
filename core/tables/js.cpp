// Access module of the job-start table JS (ISAsqljs).
//
// The monitor keeps its own copy of the table; so that it drops that copy,
// every insert, rewrite and delete first sets the flush bit 0x0400 in every
// monitor row ("M") of the running-instance table, whether the statement then
// succeeds or not.  The read of the RI rows, the OR of the bit and the writes
// run inside one transaction bracket, which holds the RI table's lock from
// the read to the last write: a monitor clearing its bits or another writer
// setting its own bit at the same moment cannot lose this one.
//
// Both list reads end with ORDER BY CNTSENDATT DESC: the entries come in
// descending order of CNTSENDATT, the one the monitor must try first ahead.
//
// Invariants: every cursor is closed before its function returns.  Uses
// tabfw, the RI module, the transaction bracket, rpdsql and the statement
// execution.
#include "core/tables/js.h"

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/lockorder.h"
#include "core/tables/ri.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// JS: its statements, then its columns in CREATE order.
TABCOLS_TABLE(JS, JSelem,
    "CREATE TABLE JS ( CN INTEGER NOT NULL,VDSN CHAR(27) NOT NULL,"
    "UIDSENDER CHAR(21) NOT NULL,SIDSENDER CHAR(17) NOT NULL,SIDRCV CHAR(17) NOT NULL,"
    "CNTSENDATT INTEGER NOT NULL,BATCHJOB CHAR(255) NOT NULL,UIDCREATOR CHAR(21) NOT NULL,"
    "COMMENTJS CHAR(51),DTLASTUSED INTEGER )",
    "CREATE UNIQUE INDEX PRIM_JS ON JS (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(VDSN, Text, kNotNull, 0),
    TABCOL(UIDSENDER, Text, kNotNull, 0),
    TABCOL(SIDSENDER, Text, kNotNull, 0),
    TABCOL(SIDRCV, Text, kNotNull, 0),
    TABCOL(CNTSENDATT, I32, kNotNull, S_TO_CN),
    TABCOL(BATCHJOB, Text, kNotNull, 0),
    TABCOL(UIDCREATOR, Text, kNotNull, 0),
    TABCOL(COMMENTJS, Text, 0, 0),
    TABCOL(DTLASTUSED, Date, 0, 0));

namespace {

zyn::tabfw::Module g_mod{"ISAsqljs", "JS", "JS", {}, nullptr};
zyn::tabfw::KeyCond g_key;  // CN = value, for updJSDtlastused

// Sets 0x0400 in every monitor row, tracing "<fname> updRI<n> <ZYNID>" per
// row.  0, or the first failing code.
int flush_js(const char *fname, int n) {
  zyn::sql::TxGuard tx;
  const int rc_off = tx.begin();
  // The caller changes JS after the bits, in its own transaction or in this
  // one: JS comes before RI in the tables' lock order (lockorder.h).
  zyn::tabfw::take_early({"JS", "RI"});
  RIelem head{};
  int rc = getRIelemList(&head);
  if (rc == 0) {
    for (RIelem *r = &head; r != nullptr; r = r->next) {
      if (r->PTYPE[0] != 'M' || r->PTYPE[1] != '\0') continue;
      r->FLGFLUSH |= JS_FLUSH_BIT;
      zyn::tabfw::trace(g_mod, "o", 5, "%s updRI%d %d", fname, n, r->ZYNID);
      const int rc_upd = updRIFlgflush(r);
      if (rc_upd != 0 && rc == 0) rc = rc_upd;
    }
    (void)freeRIlist(&head);
  } else if (rc == RPDSQL_NO_ROW) {
    rc = 0;  // no process runs: nobody to tell
  }
  const int rc_on = tx.commit();  // each bit set tells its monitor, also when another row failed
  if (rc == 0) rc = rc_off != 0 ? rc_off : rc_on;
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 1, "flush of the job-start entries returns %d", rc);
  return rc;
}

}  // namespace

extern "C" {

int getJSelemByCn(int32_t cn, JSelem *rec) {
  return tabcols::get_by(g_mod, "getJSelemByCn", tabcols::kJS, rec, tabcols::Clear::no, "JSCN", "CN", cn);
}

int delJSelem(int32_t cn) {
  zyn::tabfw::trace(g_mod, "o", 5, "delJSelem %d", cn);
  (void)flush_js("delJSelem", 3);  // traced there; the delete goes on
  const int rc = tabcols::delete_where(g_mod, "CN", cn);
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 1, "delJSelem exec_delete returns %d", rc);
  return rc;
}

int insJSelem(JSelem *rec) {
  zyn::tabfw::trace(g_mod, "o", 5, "insJSelem %d", rec->CN);
  tabcols::Row row(tabcols::kJS, rec);
  if (const int rc = row.to_table(); rc != 0) return rc;
  (void)flush_js("insJSelem", 1);  // traced there; the insert goes on
  return tabcols::insert(g_mod, row, "insJSelem");
}

int updJSelem(JSelem *rec) {
  tabcols::Row row(tabcols::kJS, rec);
  if (const int rc = row.to_table(); rc != 0) return rc;
  zyn::tabfw::trace(g_mod, "o", 5, "updJSelem %d", rec->CN);
  (void)flush_js("updJSelem", 2);  // traced there; the update goes on
  if (!row.texts_terminated()) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return tabcols::update(row, tabcols::Cols::non_key(tabcols::kJS));
}

int updJSDtlastused(JSelem *rec) {
  return tabcols::update_by(g_mod, g_key, tabcols::kJS, rec, {"DTLASTUSED"}, "updJSDtlastused");
}

int getJSelemList(JSelem *head) {
  head->next = nullptr;
  return tabcols::read_list(g_mod, "getJSelemList", head, tabcols::kJS, tabcols::Cols(tabcols::kJS), "JSLIST",
                            " ORDER BY CNTSENDATT DESC");
}

int getJSelemListByPattern(JSelem *head, const char *sidrcv, const char *uidsender, const char *vdsn) {
  head->next = nullptr;
  const char *p_sid = zyn::tabmod::arg(sidrcv);
  const char *p_uid = zyn::tabmod::arg(uidsender);
  const char *p_vdsn = zyn::tabmod::arg(vdsn);
  return tabcols::read_list(g_mod, "getJSelemListByPattern", head, tabcols::kJS, tabcols::Cols(tabcols::kJS),
                            "JSLISTCH", " WHERE SIDRCV LIKE ? AND UIDSENDER LIKE ? AND VDSN LIKE ? ORDER BY CNTSENDATT DESC",
                            {zyn::sql::in_var(p_sid), zyn::sql::in_var(p_uid), zyn::sql::in_var(p_vdsn)});
}

int createJStable(void) {
  return zyn::tabmod::create_table(g_mod, "createJStable", tabcols::kJS);
}

}  // extern "C"
