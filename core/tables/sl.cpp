// Access module of the serialisation-link table SL (ISAsqlsl).
//
// A row links CNAFTERWRD to the command CNFIRST it must wait for.  Reads run
// as declared cursors, every delete and update as SQL text through rpdsql
// (untraced, 0 also when nothing matched); only the insert goes to the
// statement execution.  The clean-up delete removes closed links ("en", "dn")
// whose DTDONE lies before a cut-off and never an open one ("pn").
//
// Invariants: every cursor is closed before its function returns.  Dates are
// local.  Uses tabfw, rpdsql and the statement execution.
#include "core/tables/sl.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// SL: its statements, then its columns in CREATE order.
TABCOLS_TABLE(SL, SLelem,
    "CREATE TABLE SL ( CNFIRST INTEGER NOT NULL,CNAFTERWRD INTEGER NOT NULL,"
    "DTCREATED INTEGER  NOT NULL,DTDONE INTEGER ,STATUS CHAR(3) NOT NULL,USRLABEL CHAR(21))",
    "CREATE UNIQUE INDEX PRIM_SL ON SL (CNFIRST,CNAFTERWRD)",
    TABCOL(CNFIRST, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CNAFTERWRD, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(DTCREATED, Date, kNotNull, 0),
    TABCOL(DTDONE, Date, 0, 0),
    TABCOL(STATUS, Text, kNotNull, 0),
    TABCOL(USRLABEL, Text, 0, 0));

namespace {

zyn::tabfw::Module g_mod{"ISAsqlsl", "SL", "sl", {}, nullptr};

// DTDONE, STATUS and USRLABEL of every link whose key column equals key.
int update_links(const char *where, int32_t key, SLelem *rec) {
  int32_t done = 0;
  const int rc = zyn::tabmod::date_in(rec->DTDONE, &done);
  if (rc != 0) return rc;
  if (!zyn::tabmod::terminated(rec->STATUS, rec->USRLABEL)) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE SL ", " SET DTDONE = ? , STATUS = ? , USRLABEL = ? ", where, nullptr, lpdbi_int(&done),
                lpdbi_char(rec->STATUS), lpdbi_char(rec->USRLABEL), lpdbi_int(&key), nullptr);
}

}  // namespace

extern "C" {

int getSLelemByCnfirst(int32_t cnfirst, SLelem *rec) {
  static const tabcols::Cols cols(tabcols::kSL, {"CNAFTERWRD", "DTCREATED", "DTDONE", "STATUS"});
  return tabcols::get_by(g_mod, "getSLelemByCnfirst", tabcols::kSL, rec, tabcols::Clear::yes, cols, "SLCNF", "CNFIRST",
                         cnfirst, [](SLelem *) {});
}

int getSLelemByCnafterwrd(int32_t cnafterwrd, SLelem *rec) {
  return tabcols::get_by(g_mod, "getSLelemByCnafterwrd", tabcols::kSL, rec, tabcols::Clear::yes, "SLCNA", "CNAFTERWRD",
                         cnafterwrd);
}

int delSLelemListOld(const char *date) {
  // A text that does not convert gives the cut-off 0: nothing is older.
  int32_t cutoff = 0;
  (void)tab_date_to_long(date != nullptr ? date : "", &cutoff);
  (void)sqlReconnect();
  char en[] = "en";
  char dn[] = "dn";
  return rpdsql("DELETE FROM SL ", " WHERE (STATUS = ? OR STATUS = ?) AND DTDONE < ?", nullptr, lpdbi_char(en),
                lpdbi_char(dn), lpdbi_int(&cutoff), nullptr);
}

int delSLelemByCnfirst(int32_t cnfirst) {
  (void)sqlReconnect();
  int32_t key = cnfirst;
  return rpdsql("DELETE FROM SL ", " WHERE CNFIRST = ?", nullptr, lpdbi_int(&key), nullptr);
}

int delSLelemByCnafterwrd(int32_t cnafterwrd) {
  (void)sqlReconnect();
  int32_t key = cnafterwrd;
  return rpdsql("DELETE FROM SL ", " WHERE CNAFTERWRD = ?", nullptr, lpdbi_int(&key), nullptr);
}

int insSLelem(SLelem *rec) { return tabcols::insert(g_mod, tabcols::kSL, rec, "insSLelem"); }

int updSLelemByCnfirst(SLelem *rec) { return update_links(" WHERE CNFIRST = ?", rec->CNFIRST, rec); }

int updSLelemByCnafterwrd(SLelem *rec) { return update_links(" WHERE CNAFTERWRD = ?", rec->CNAFTERWRD, rec); }

int getSLelemList(SLelem *head) {
  std::memset(head, 0, sizeof *head);
  return tabcols::read_list(g_mod, "getSLelemList", head, tabcols::kSL, tabcols::Cols(tabcols::kSL), "SLLIST");
}

int getSLelemListByLabel(const char *label, SLelem *head) {
  std::memset(head, 0, sizeof *head);
  const char *lab = zyn::tabmod::arg(label);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kSL, {"USRLABEL"});
  return tabcols::read_list(g_mod, "getSLelemListByLabel", head, tabcols::kSL, cols, "SLLABLIST",
                            " WHERE USRLABEL = ?", {zyn::sql::in_var(lab)},
                            [lab](SLelem *r) { zyn::tabmod::copy_field(r->USRLABEL, lab); });
}

int createSLtable(void) {
  return zyn::tabmod::create_table(g_mod, "createSLtable", tabcols::kSL);
}

}  // extern "C"
