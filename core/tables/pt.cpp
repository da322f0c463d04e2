// Parameter table PT (module ISAsqlpt), and the parameter service's access
// to it.
//
// PT holds one row per system parameter: NAME (key), TYPE, LEN and the value
// text VAL.  Reads run as declared cursors; the insert and the delete by name
// go to the executor with a text key; the value update updPTStatus uses a key
// condition on NAME that is built once per process and pointed at the
// record's NAME on every call.  The list read refuses to run before the
// database is open (999102), so that the parameter service never opens the
// database merely to fill its typed values.  Failure lines go to the
// diagnostic trace with their texts.
//
// The parameter service rpdprm (core/base) reaches the table through the
// three row functions at the end of this file (pt_row_get, pt_row_update,
// pt_row_walk), which zyn_core_start installs with rpdprm_set_rows, so the
// base services never include the table layer.
// Invariants:
//   1. The prepared condition holds its own copy of NAME's column descriptor
//      and is never rebuilt once built.
//   2. A name longer than the column is never cut into another parameter's
//      name: it simply finds no row.
// Uses: the framework, the executor, the SQL entry point and utilities, the
// trace points (the database-open flag).
#include "core/tables/pt.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// PT: its statements, then its columns in CREATE order.
TABCOLS_TABLE(PT, PTelem,
    "CREATE TABLE PT ( NAME CHAR(20) NOT NULL,TYPE SMALLINT NOT NULL,LEN INTEGER NOT NULL,"
    "VAL CHAR(40) NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_PT ON PT (NAME)",
    TABCOL(NAME, Text, kKey | kNotNull, 0),
    TABCOL(TYPE, I16, kNotNull, S_TO_I),
    TABCOL(LEN, I32, kNotNull, S_TO_CNT),
    TABCOL(VAL, Text, kNotNull, 0));

namespace {

constexpr char ISAsqlpt[] = "ISAsqlpt";

zyn::tabfw::Module g_pt{ISAsqlpt, "PT", "PT", {}, nullptr};
zyn::tabfw::KeyCond g_upd_key;  // NAME = value, built by the first updPTStatus

void read_tabspec() { zyn::tabfw::read_tabspec(g_pt); }

}  // namespace

extern "C" {

int getPTelemByName(const char *name, PTelem *rec) {
  return tabcols::get_by(g_pt, nullptr, tabcols::kPT, rec, tabcols::Clear::yes, "GPTNAME", "NAME", name);
}

int delPTelem(const char *name) {
  std::string key = name != nullptr ? name : "";
  const int rc = tabcols::delete_where(g_pt, "NAME", key.data());
  if (rc != 0) zyn::tabfw::trace(g_pt, "o", 1, "delPTelem exec_delete returns %d", rc);
  return rc;
}

int insPTelem(PTelem *rec) {
  tabcols::Row row(tabcols::kPT, rec);
  return tabcols::insert_traced(
      g_pt, row, [](int rc) { zyn::tabfw::trace(g_pt, "o", 1, "insPTelem exec_insert returns %d", rc); });
}

int updPTStatus(PTelem *rec) {
  (void)sqlReconnect();
  read_tabspec();
  int rc = TAB_INTERNAL;
  if (!zyn::tabfw::terminated(rec->NAME)) {
    rc = DBI_E_TOO_LONG;
  } else if (zyn::tabfw::ensure_key(g_pt, g_upd_key, "NAME")) {
    g_upd_key.set(rec->NAME);
    zyn::tabfw::ColVals cv(g_pt);
    cv.text("VAL", rec->VAL);
    rc = cv.rc();
    if (rc == 0) rc = exec_update(1, g_pt.ptd, cv.cols(), cv.vals(), g_upd_key.where());
  }
  if (rc != 0) zyn::tabfw::trace(g_pt, "o", 1, "updPTStatus exec_update returns %d", rc);
  return rc;
}

int getPTelemList(PTelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  if (lpdiag_db_is_open() == 0) return PT_DB_NOT_OPEN;
  return tabcols::read_list(g_pt, "getPTelemList", head, tabcols::kPT, tabcols::Cols(tabcols::kPT), "PTLIST");
}

int freePTlist(PTelem *head) { return zyn::tabfw::free_list(head); }

int createPTtable(void) {
  return zyn::tabmod::create_table(g_pt, "createPTtable", tabcols::kPT);
}

// The parameter service's access to the table.

int pt_row_get(const char *name, RPDPRM_ROW *row) {
  PTelem rec{};
  const int rc = getPTelemByName(name, &rec);
  std::memset(row, 0, sizeof *row);
  std::snprintf(row->name, sizeof row->name, "%s", rec.NAME);
  if (rc == 0) {
    row->type = rec.TYPE;
    row->len = rec.LEN;
    std::snprintf(row->val, sizeof row->val, "%s", rec.VAL);
  }
  return rc;
}

int pt_row_update(const RPDPRM_ROW *row) {
  PTelem rec{};
  std::snprintf(rec.NAME, sizeof rec.NAME, "%s", row->name);
  rec.TYPE = row->type;
  rec.LEN = row->len;
  std::snprintf(rec.VAL, sizeof rec.VAL, "%s", row->val);
  return updPTStatus(&rec);
}

int pt_row_walk(rpdprm_row_fn fn, void *ctx) {
  PTelem head{};
  const int rc = getPTelemList(&head);
  if (rc != 0) return rc;
  for (const PTelem *r = &head; r != nullptr; r = r->next) {
    RPDPRM_ROW row{};
    std::snprintf(row.name, sizeof row.name, "%s", r->NAME);
    row.type = r->TYPE;
    row.len = r->LEN;
    std::snprintf(row.val, sizeof row.val, "%s", r->VAL);
    if (fn(&row, ctx) != 0) break;
  }
  (void)freePTlist(&head);
  return 0;
}

}  // extern "C"
