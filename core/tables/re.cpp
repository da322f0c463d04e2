// Access module of the resident receive-entry table RE (ISAsqlre), with the
// per-process cache of the whole table.
//
// The monitor consults every receive entry for every delivery, so the module
// keeps one cached list per process: the first getRErem reads the table into
// a heap record with its chain, later calls hand out a copy of that head.
// The cache never notices other processes' changes by itself; instead every
// insert and delete first drops this process's cache and sets the flush bit
// 0x4000 in every monitor row of the running-instance table (read, OR and
// write inside one transaction bracket, so a concurrent writer of the same
// row cannot lose a bit), and the monitor drops its cache when it sees the
// bit.
//
// Invariants: the cache pointer is null or owns a head and its chain; records
// handed out point into the cache until the next freeRErem.  Every cursor is
// closed before its function returns.  Uses tabfw, the RI module, rpdsql and
// the statement execution.
#include "core/tables/re.h"

#include <cstdlib>
#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/ri.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

namespace {

using tabcols::kKey;
using tabcols::kNotNull;

// The columns of RE in CREATE order.
constexpr tabcols::Column kREcols[] = {
    TABCOL(REelem, CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(REelem, UIDLOCAL, Text, kNotNull, 0),
    TABCOL(REelem, VDSN, Text, kNotNull, 0),
    TABCOL(REelem, UIDSENDER, Text, kNotNull, 0),
    TABCOL(REelem, SIDSENDER, Text, kNotNull, 0),
    TABCOL(REelem, DSNLOCAL, Text, 0, 0),
    TABCOL(REelem, REPLACE, Text, kNotNull, 0),
    TABCOL(REelem, DISP, Text, kNotNull, 0),
    TABCOL(REelem, FLAGTSTAMP, I16, kNotNull, S_TO_FLAG),
    TABCOL(REelem, PRINTDEF, Text, 0, 0),
    TABCOL(REelem, BATCHJOB, Text, 0, 0),
    TABCOL(REelem, UIDCREATOR, Text, kNotNull, 0),
    TABCOL(REelem, ACCTRECVR, Text, kNotNull, 0),
    TABCOL(REelem, COMMENTRE, Text, 0, 0),
    TABCOL(REelem, DTLASTUSED, Date, 0, 0),
    TABCOL(REelem, VFTYP, Text, 0, 0),
    TABCOL(REelem, CODETRANS, Text, 0, 0),
    TABCOL(REelem, CODETABLE, Text, 0, 0),
    TABCOL(REelem, FLAGCOMP, I16, kNotNull, S_TO_FLAG),
    TABCOL(REelem, FLAGCRYP, I16, kNotNull, S_TO_FLAG),
};

}  // namespace

const tabcols::Table tabcols::kRE{
    "RE", kREcols,
    "CREATE TABLE RE ( CN INTEGER NOT NULL,UIDLOCAL CHAR(21) NOT NULL,VDSN CHAR(27) NOT NULL,"
    "UIDSENDER CHAR(21) NOT NULL,SIDSENDER CHAR(17) NOT NULL,DSNLOCAL CHAR(255),"
    "REPLACE CHAR(2) NOT NULL,DISP CHAR(2) NOT NULL,FLAGTSTAMP SMALLINT NOT NULL,"
    "PRINTDEF CHAR(2),BATCHJOB CHAR(255),UIDCREATOR CHAR(21) NOT NULL,"
    "ACCTRECVR CHAR(21) NOT NULL,COMMENTRE CHAR(51),DTLASTUSED INTEGER ,VFTYP CHAR(2),"
    "CODETRANS CHAR(2),CODETABLE CHAR(255),FLAGCOMP SMALLINT NOT NULL,"
    "FLAGCRYP SMALLINT NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_RE ON RE (CN)"};

namespace {

tabfw::Module g_mod{"ISAsqlre", "RE", "RE", {}, nullptr};
tabfw::KeyCond g_key;        // CN = value, for updREDtlastused
REelem *g_cache = nullptr;   // cached head (owning its chain), or null

}  // namespace

extern "C" {

int getREelemByCn(int32_t cn, REelem *rec) {
  (void)sqlReconnect();
  int32_t key = cn;
  int32_t used = 0;
  const int rc = rpdsql(
      "DECLARE RECN CURSOR FOR SELECT VDSN       , UIDLOCAL       , UIDSENDER       , SIDSENDER       , DSNLOCAL"
      "       , REPLACE       , DISP       , FLAGTSTAMP       , PRINTDEF       , BATCHJOB       , UIDCREATOR"
      "       , ACCTRECVR       , COMMENTRE       , DTLASTUSED       , VFTYP       , CODETRANS       , CODETABLE"
      "       , FLAGCOMP       , FLAGCRYP  FROM RE WHERE CN = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_char(rec->VDSN), lpdbi_char(rec->UIDLOCAL), lpdbi_char(rec->UIDSENDER),
      lpdbi_char(rec->SIDSENDER), lpdbi_char(rec->DSNLOCAL), lpdbi_char(rec->REPLACE), lpdbi_char(rec->DISP),
      lpdbi_short(&rec->FLAGTSTAMP), lpdbi_char(rec->PRINTDEF), lpdbi_char(rec->BATCHJOB), lpdbi_char(rec->UIDCREATOR),
      lpdbi_char(rec->ACCTRECVR), lpdbi_char(rec->COMMENTRE), lpdbi_int(&used), lpdbi_char(rec->VFTYP),
      lpdbi_char(rec->CODETRANS), lpdbi_char(rec->CODETABLE), lpdbi_short(&rec->FLAGCOMP),
      lpdbi_short(&rec->FLAGCRYP), nullptr);
  (void)tabfw::close_cursor("CLOSE RECN");
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "getREelemByCn select returns %d", rc);
  tabmod::date_out(used, rec->DTLASTUSED, false, true);
  rec->CN = cn;
  rec->next = nullptr;
  return rc;
}

int delREelem(int32_t cn) {
  (void)freeRErem();
  (void)flushRErem();  // a failure is traced there; the delete goes on
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_mod, key, "CN")) return TAB_INTERNAL;
  key.set(cn);
  const int rc = exec_delete(1, g_mod.ptd, key.where());
  if (rc != 0 && rc != TAB_NO_MATCH) tabfw::trace(g_mod, "o", 1, "delREelem exec_delete returns %d", rc);
  return rc;
}

int insREelem(REelem *rec) {
  int32_t used = 0;
  int rc = tabmod::date_in(rec->DTLASTUSED, &used);
  if (rc != 0) return rc;
  (void)freeRErem();
  (void)flushRErem();  // a failure is traced there; the insert goes on
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::ColVals cv(g_mod);
  cv.i32("CN", rec->CN);
  cv.text("UIDLOCAL", rec->UIDLOCAL);
  cv.text("VDSN", rec->VDSN);
  cv.text("UIDSENDER", rec->UIDSENDER);
  cv.text("SIDSENDER", rec->SIDSENDER);
  cv.text("DSNLOCAL", rec->DSNLOCAL);
  cv.text("REPLACE", rec->REPLACE);
  cv.text("DISP", rec->DISP);
  cv.i16("FLAGTSTAMP", rec->FLAGTSTAMP);
  cv.text("PRINTDEF", rec->PRINTDEF);
  cv.text("BATCHJOB", rec->BATCHJOB);
  cv.text("UIDCREATOR", rec->UIDCREATOR);
  cv.text("ACCTRECVR", rec->ACCTRECVR);
  cv.text("COMMENTRE", rec->COMMENTRE);
  cv.i32("DTLASTUSED", used);
  cv.text("VFTYP", rec->VFTYP);
  cv.text("CODETRANS", rec->CODETRANS);
  cv.text("CODETABLE", rec->CODETABLE);
  cv.i16("FLAGCOMP", rec->FLAGCOMP);
  cv.i16("FLAGCRYP", rec->FLAGCRYP);
  if (cv.rc() != 0) return cv.rc();
  rc = exec_insert(1, g_mod.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "insREelem exec_insert returns %d", rc);
  return rc;
}

int updREDtlastused(REelem *rec) {
  int32_t used = 0;
  int rc = tabmod::date_in(rec->DTLASTUSED, &used);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  if (!tabfw::ensure_key(g_mod, g_key, "CN")) return TAB_INTERNAL;
  g_key.set(rec->CN);
  tabfw::ColVals cv(g_mod);
  cv.i32("DTLASTUSED", used);
  if (cv.rc() != 0) return cv.rc();
  rc = exec_update(1, g_mod.ptd, cv.cols(), cv.vals(), g_key.where());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "updREDtlastused exec_update %d returns %d", rec->CN, rc);
  return rc;
}

int getREelemList(REelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  int32_t used = 0;
  return tabfw::read_list(g_mod, "getREelemList", head, "CLOSE RELIST", [&](REelem *r, bool first) {
    used = 0;
    const int rc =
        first ? rpdsql("DECLARE RELIST CURSOR FOR SELECT CN       , VDSN       , UIDLOCAL       , UIDSENDER"
                       "       , SIDSENDER       , DSNLOCAL       , REPLACE       , DISP       , FLAGTSTAMP"
                       "       , PRINTDEF       , BATCHJOB       , UIDCREATOR       , ACCTRECVR       , COMMENTRE"
                       "       , DTLASTUSED       , VFTYP       , CODETRANS       , CODETABLE       , FLAGCOMP"
                       "       , FLAGCRYP  FROM RE ",
                       nullptr, nullptr, lpdbi_int(&r->CN), lpdbi_char(r->VDSN), lpdbi_char(r->UIDLOCAL),
                       lpdbi_char(r->UIDSENDER), lpdbi_char(r->SIDSENDER), lpdbi_char(r->DSNLOCAL),
                       lpdbi_char(r->REPLACE), lpdbi_char(r->DISP), lpdbi_short(&r->FLAGTSTAMP),
                       lpdbi_char(r->PRINTDEF), lpdbi_char(r->BATCHJOB), lpdbi_char(r->UIDCREATOR),
                       lpdbi_char(r->ACCTRECVR), lpdbi_char(r->COMMENTRE), lpdbi_int(&used), lpdbi_char(r->VFTYP),
                       lpdbi_char(r->CODETRANS), lpdbi_char(r->CODETABLE), lpdbi_short(&r->FLAGCOMP),
                       lpdbi_short(&r->FLAGCRYP), nullptr)
              : rpdsql("FETCH RELIST", nullptr, lpdbi_int(&r->CN), lpdbi_char(r->VDSN), lpdbi_char(r->UIDLOCAL),
                       lpdbi_char(r->UIDSENDER), lpdbi_char(r->SIDSENDER), lpdbi_char(r->DSNLOCAL),
                       lpdbi_char(r->REPLACE), lpdbi_char(r->DISP), lpdbi_short(&r->FLAGTSTAMP),
                       lpdbi_char(r->PRINTDEF), lpdbi_char(r->BATCHJOB), lpdbi_char(r->UIDCREATOR),
                       lpdbi_char(r->ACCTRECVR), lpdbi_char(r->COMMENTRE), lpdbi_int(&used), lpdbi_char(r->VFTYP),
                       lpdbi_char(r->CODETRANS), lpdbi_char(r->CODETABLE), lpdbi_short(&r->FLAGCOMP),
                       lpdbi_short(&r->FLAGCRYP), nullptr);
    if (rc == 0) tabmod::date_out(used, r->DTLASTUSED);
    return rc;
  });
}

int getRErem(REelem *rec) {
  if (g_cache == nullptr) {
    auto *head = static_cast<REelem *>(std::calloc(1, sizeof(REelem)));
    if (head == nullptr) return TAB_INTERNAL;  // nothing cached
    g_cache = head;
    const int rc = getREelemList(head);
    if (rc == TAB_NO_ROW) return rc;  // an empty table stays cached as a cleared record
    if (rc != 0) {
      // A failed read is not cached, so that the next call reads again.
      (void)freeRErem();
      return rc;
    }
  }
  *rec = *g_cache;
  return 0;
}

int freeRErem(void) {
  if (g_cache != nullptr) {
    tabfw::free_list(g_cache);
    std::free(g_cache);
    g_cache = nullptr;
  }
  return 0;
}

int flushRErem(void) { return ri_set_flush_bit(RI_FLUSH_RE, "flushRErem"); }

int createREtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_mod, "createREtable", tabcols::kRE);
}

}  // extern "C"
