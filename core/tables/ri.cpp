// Running-instance table RI (module ISAsqlri).
//
// Every long-running process inserts its RI row under its ZYNID when it
// starts, stamps DTLASTUSED while it works and deletes the row at its end.
// Other processes signal the owner through the row: FLGFLUSH bits ask a
// monitor to reload cached tables, STOPMODE asks it to stop.  Reads run as
// declared cursors, the insert and the delete through the executor, and the
// single-column updates as SQL text.
// Invariants:
//   1. A freshly inserted row has FLGFLUSH 0 and an empty STOPMODE.
//   2. Setting a flush bit reads the rows and writes them back inside one
//      transaction bracket, so a bit set by another process in between is
//      never lost (the RI table stays locked from the read to the last write).
// Uses: the framework, the executor, the SQL entry point and the SQL
// utilities (sqlReconnect, the transaction bracket).
#include "core/tables/ri.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// RI: its statements, then its columns in CREATE order.
TABCOLS_TABLE(RI, RIelem,
    "CREATE TABLE RI ( ZYNID INTEGER NOT NULL,MNAME CHAR(128) NOT NULL,"
    "PTYPE CHAR(2) NOT NULL,PID INTEGER NOT NULL,DTLASTUSED INTEGER  NOT NULL,"
    "FLGFLUSH INTEGER NOT NULL,STOPMODE CHAR(2) NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_RI ON RI (ZYNID)",
    TABCOL(ZYNID, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(MNAME, Text, kNotNull, 0),
    TABCOL(PTYPE, Text, kNotNull, 0),
    TABCOL(PID, I32, kNotNull, S_TO_L),
    TABCOL(DTLASTUSED, Date, kNotNull, 0),
    TABCOL(FLGFLUSH, I32, kNotNull, S_TO_L),
    TABCOL(STOPMODE, Text, kNotNull, 0));

namespace {

constexpr char ISAsqlri[] = "ISAsqlri";

zyn::tabfw::Module g_ri{ISAsqlri, "RI", "ri", {}, nullptr};

}  // namespace

extern "C" {

int getRIelemByZynid(int32_t zynid, RIelem *rec) {
  return tabcols::get_by(g_ri, "getRIelemByZynid", tabcols::kRI, rec, tabcols::Clear::yes, "RIZYNID", "ZYNID", zynid);
}

int getRIelemList(RIelem *head) {
  head->next = nullptr;
  return tabcols::read_list(g_ri, "getRIelemList", head, tabcols::kRI, tabcols::Cols(tabcols::kRI), "RILIST");
}

int freeRIlist(RIelem *head) { return zyn::tabfw::free_list(head); }

int insRIelem(RIelem *rec) {
  // A new process starts without flush bits and without a stop mode.
  RIelem w = *rec;
  w.FLGFLUSH = 0;
  w.STOPMODE[0] = '\0';
  auto fail = [rec](int rc) { zyn::tabfw::trace(g_ri, "o", 1, "insRIelem exec_insert %d returns %d", rec->ZYNID, rc); };
  tabcols::Row row(tabcols::kRI, &w);
  if (const int rc = row.to_table(); rc != 0) {
    fail(rc);
    return rc;
  }
  return tabcols::insert_traced(g_ri, row, fail);
}

int delRIelem(int32_t zynid) {
  if (zynid == -1) return 0;  // a process that never registered
  const int rc = tabcols::delete_where(g_ri, "ZYNID", zynid);
  if (rc != 0) zyn::tabfw::trace(g_ri, "o", 1, "delRIelem for %d exec_delete returns %d", zynid, rc);
  return rc;
}

int updRIDtlastused(RIelem *rec) {
  (void)sqlReconnect();
  int32_t dt = 0;
  const int dr = tab_date_to_long(rec->DTLASTUSED, &dt);
  if (dr != 0) return dr;
  int32_t zynid = rec->ZYNID;
  return zyn::sql::exec({"UPDATE RI ", " SET DTLASTUSED = ? ", " WHERE ZYNID = ?"}, zyn::sql::in(dt, zynid));
}

int updRIFlgflush(RIelem *rec) {
  (void)sqlReconnect();
  return zyn::sql::exec({"UPDATE RI ", " SET FLGFLUSH = ? ", " WHERE ZYNID = ?"}, zyn::sql::in(rec->FLGFLUSH, rec->ZYNID));
}

int updRIStopmode(RIelem *rec) {
  (void)sqlReconnect();
  if (!zyn::tabfw::terminated(rec->STOPMODE)) return DBI_E_TOO_LONG;
  return zyn::sql::exec({"UPDATE RI ", " SET STOPMODE = ? ", " WHERE ZYNID = ?"}, zyn::sql::in(rec->STOPMODE, rec->ZYNID));
}

int updRIPtype(RIelem *rec) {
  (void)sqlReconnect();
  if (!zyn::tabfw::terminated(rec->PTYPE)) return DBI_E_TOO_LONG;
  return zyn::sql::exec({"UPDATE RI ", " SET PTYPE = ? ", " WHERE ZYNID = ?"}, zyn::sql::in(rec->PTYPE, rec->ZYNID));
}

int createRItable(void) {
  return zyn::tabmod::create_table(g_ri, "createRItable", tabcols::kRI);
}

int ri_set_flush_bit(int32_t bit, const char *trace_name) {
  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  RIelem head{};
  int rc = getRIelemList(&head);
  if (rc == RPDSQL_NO_ROW) {
    rc = 0;  // no monitor registered: nobody to tell
  } else if (rc == 0) {
    for (RIelem *r = &head; r != nullptr; r = r->next) {
      if (std::strcmp(r->PTYPE, "M") != 0) continue;
      r->FLGFLUSH |= bit;
      const int ur = updRIFlgflush(r);
      if (trace_name != nullptr) zyn::tabfw::trace(g_ri, "o", 5, "%s updRI1 %d", trace_name, r->ZYNID);
      if (rc == 0) rc = ur;
    }
    (void)freeRIlist(&head);
  }
  const int cr = tx.commit();  // each bit set tells its monitor, also when another row failed
  return rc != 0 ? rc : cr;
}

}  // extern "C"
