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

// RE: its statements, then its columns in CREATE order.
TABCOLS_TABLE(RE, REelem,
    "CREATE TABLE RE ( CN INTEGER NOT NULL,UIDLOCAL CHAR(21) NOT NULL,VDSN CHAR(27) NOT NULL,"
    "UIDSENDER CHAR(21) NOT NULL,SIDSENDER CHAR(17) NOT NULL,DSNLOCAL CHAR(255),"
    "REPLACE CHAR(2) NOT NULL,DISP CHAR(2) NOT NULL,FLAGTSTAMP SMALLINT NOT NULL,"
    "PRINTDEF CHAR(2),BATCHJOB CHAR(255),UIDCREATOR CHAR(21) NOT NULL,"
    "ACCTRECVR CHAR(21) NOT NULL,COMMENTRE CHAR(51),DTLASTUSED INTEGER ,VFTYP CHAR(2),"
    "CODETRANS CHAR(2),CODETABLE CHAR(255),FLAGCOMP SMALLINT NOT NULL,"
    "FLAGCRYP SMALLINT NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_RE ON RE (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(UIDLOCAL, Text, kNotNull, 0),
    TABCOL(VDSN, Text, kNotNull, 0),
    TABCOL(UIDSENDER, Text, kNotNull, 0),
    TABCOL(SIDSENDER, Text, kNotNull, 0),
    TABCOL(DSNLOCAL, Text, 0, 0),
    TABCOL(REPLACE, Text, kNotNull, 0),
    TABCOL(DISP, Text, kNotNull, 0),
    TABCOL(FLAGTSTAMP, I16, kNotNull, S_TO_FLAG),
    TABCOL(PRINTDEF, Text, 0, 0),
    TABCOL(BATCHJOB, Text, 0, 0),
    TABCOL(UIDCREATOR, Text, kNotNull, 0),
    TABCOL(ACCTRECVR, Text, kNotNull, 0),
    TABCOL(COMMENTRE, Text, 0, 0),
    TABCOL(DTLASTUSED, Date, 0, 0),
    TABCOL(VFTYP, Text, 0, 0),
    TABCOL(CODETRANS, Text, 0, 0),
    TABCOL(CODETABLE, Text, 0, 0),
    TABCOL(FLAGCOMP, I16, kNotNull, S_TO_FLAG),
    TABCOL(FLAGCRYP, I16, kNotNull, S_TO_FLAG));

namespace {

zyn::tabfw::Module g_mod{"ISAsqlre", "RE", "RE", {}, nullptr};
zyn::tabfw::KeyCond g_key;        // CN = value, for updREDtlastused
REelem *g_cache = nullptr;   // cached head (owning its chain), or null

}  // namespace

extern "C" {

int getREelemByCn(int32_t cn, REelem *rec) {
  return tabcols::get_by(g_mod, "getREelemByCn", tabcols::kRE, rec, tabcols::Clear::no, "RECN", "CN", cn);
}

int delREelem(int32_t cn) {
  (void)freeRErem();
  (void)flushRErem();  // a failure is traced there; the delete goes on
  const int rc = tabcols::delete_where(g_mod, "CN", cn);
  if (rc != 0 && rc != DBI_W_END_FETCH) zyn::tabfw::trace(g_mod, "o", 1, "delREelem exec_delete returns %d", rc);
  return rc;
}

int insREelem(REelem *rec) {
  tabcols::Row row(tabcols::kRE, rec);
  if (const int rc = row.to_table(); rc != 0) return rc;
  (void)freeRErem();
  (void)flushRErem();  // a failure is traced there; the insert goes on
  return tabcols::insert(g_mod, row, "insREelem");
}

int updREDtlastused(REelem *rec) {
  return tabcols::update_by(g_mod, g_key, tabcols::kRE, rec, {"DTLASTUSED"}, "updREDtlastused");
}

int getREelemList(REelem *head) {
  std::memset(head, 0, sizeof *head);
  return tabcols::read_list(g_mod, "getREelemList", head, tabcols::kRE, tabcols::Cols(tabcols::kRE), "RELIST");
}

int getRErem(REelem *rec) {
  if (g_cache == nullptr) {
    auto *head = static_cast<REelem *>(std::calloc(1, sizeof(REelem)));
    if (head == nullptr) return TAB_INTERNAL;  // nothing cached
    g_cache = head;
    const int rc = getREelemList(head);
    if (rc == RPDSQL_NO_ROW) return rc;  // an empty table stays cached as a cleared record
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
    zyn::tabfw::free_list(g_cache);
    std::free(g_cache);
    g_cache = nullptr;
  }
  return 0;
}

int flushRErem(void) { return ri_set_flush_bit(RI_FLUSH_RE, "flushRErem"); }

int createREtable(void) {
  return zyn::tabmod::create_table(g_mod, "createREtable", tabcols::kRE);
}

}  // extern "C"
