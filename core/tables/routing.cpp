// Access modules of the routing tables RT (ISAsqlrt) and TR (ISAsqltr).
//
// RT names, per destination station, the neighbours through which files for
// it go; this module only reads it (the station definitions write it with
// SQL text of their own).  TR holds the transit routes, replaced as a whole
// by the transit-routing definitions.  Reads are declared cursors that trace
// a non-zero result at level 3; TR's writes run as SQL text through rpdsql,
// untraced.
//
// Invariants: every cursor is closed before its function returns.  Uses
// tabfw (traces, list reads) and rpdsql.
#include "core/tables/routing.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// RT: its statements, then its columns in CREATE order.
TABCOLS_TABLE(RT, RTelem,
    "CREATE TABLE RT ( SIDDEST CHAR(17) NOT NULL,SIDNEIGHB CHAR(17) NOT NULL,"
    "PRIORITY SMALLINT NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_RT ON RT (SIDDEST,SIDNEIGHB)",
    TABCOL(SIDDEST, Text, kKey | kNotNull, 0),
    TABCOL(SIDNEIGHB, Text, kKey | kNotNull, 0),
    TABCOL(PRIORITY, I16, kNotNull, 0));

// TR: its statements, then its columns in CREATE order.
TABCOLS_TABLE(TR, TRelem,
    "CREATE TABLE TR ( DIRECTION CHAR(2) NOT NULL,SIDORG CHAR(17) NOT NULL,"
    "SIDDEST CHAR(17) NOT NULL,SIDNEIGHB CHAR(17) NOT NULL,VDSN CHAR(27) NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_TR ON TR (DIRECTION,SIDORG,SIDDEST,SIDNEIGHB,VDSN)",
    TABCOL(DIRECTION, Text, kKey | kNotNull, 0),
    TABCOL(SIDORG, Text, kKey | kNotNull, 0),
    TABCOL(SIDDEST, Text, kKey | kNotNull, 0),
    TABCOL(SIDNEIGHB, Text, kKey | kNotNull, 0),
    TABCOL(VDSN, Text, kKey | kNotNull, 0));

namespace {

zyn::tabfw::Module g_rt{"ISAsqlrt", "RT", "RT", {}, nullptr};
zyn::tabfw::Module g_tr{"ISAsqltr", "TR", "TR", {}, nullptr};

}  // namespace

extern "C" {

/* ---- RT ----------------------------------------------------------------- */

int getRTelemBySid(const char *siddest, RTelem *rec) {
  return tabcols::get_by(g_rt, "getRTelemBySid", tabcols::kRT, rec, tabcols::Clear::yes, "RTSID", "SIDDEST", siddest);
}

int getRTelemList(RTelem *head) {
  return tabcols::read_list(g_rt, "getRTelemList", head, tabcols::kRT, tabcols::Cols(tabcols::kRT), "RTLIST");
}

int freeRTlist(RTelem *head) { return zyn::tabfw::free_list(head); }

int createRTtable(void) {
  return zyn::tabmod::create_table(g_rt, "createRTtable", tabcols::kRT);
}

/* ---- TR ----------------------------------------------------------------- */

int delTRelemList(void) {
  (void)sqlReconnect();
  return rpdsql("DELETE FROM TR WHERE DIRECTION LIKE '*' ", nullptr);
}

int insTRelem(TRelem *rec) {
  if (!tabcols::Row(tabcols::kTR, rec).texts_terminated()) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return tabcols::sql_insert(tabcols::kTR, rec);
}

int getTRelemList(TRelem *head) {
  return tabcols::read_list(g_tr, "getTRelemList", head, tabcols::kTR, tabcols::Cols(tabcols::kTR), "TRLIST");
}

int getTRelemListByDirNeighb(const char *direction, const char *sidneighb, TRelem *head) {
  const char *dir = zyn::tabmod::arg(direction);
  const char *nb = zyn::tabmod::arg(sidneighb);
  return tabcols::read_list(g_tr, "getTRelemList", head, tabcols::kTR, tabcols::Cols(tabcols::kTR), "TRLISTDS",
                            " WHERE DIRECTION = ? AND SIDNEIGHB = ?", {zyn::sql::in_var(dir), zyn::sql::in_var(nb)});
}

int createTRtable(void) {
  return zyn::tabmod::create_table(g_tr, "createTRtable", tabcols::kTR);
}

}  // extern "C"
