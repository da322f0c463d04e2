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

namespace {

using tabcols::kKey;
using tabcols::kNotNull;

// The columns of SL in CREATE order.
constexpr tabcols::Column kSLcols[] = {
    TABCOL(SLelem, CNFIRST, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(SLelem, CNAFTERWRD, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(SLelem, DTCREATED, Date, kNotNull, 0),
    TABCOL(SLelem, DTDONE, Date, 0, 0),
    TABCOL(SLelem, STATUS, Text, kNotNull, 0),
    TABCOL(SLelem, USRLABEL, Text, 0, 0),
};

}  // namespace

const tabcols::Table tabcols::kSL{
    "SL", kSLcols,
    "CREATE TABLE SL ( CNFIRST INTEGER NOT NULL,CNAFTERWRD INTEGER NOT NULL,"
    "DTCREATED INTEGER  NOT NULL,DTDONE INTEGER ,STATUS CHAR(3) NOT NULL,USRLABEL CHAR(21))",
    "CREATE UNIQUE INDEX PRIM_SL ON SL (CNFIRST,CNAFTERWRD)"};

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
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  int32_t key = cnfirst;
  tabcols::Row row(tabcols::kSL, rec);
  static const tabcols::Cols cols(tabcols::kSL, {"CNAFTERWRD", "DTCREATED", "DTDONE", "STATUS"});
  const int rc = tabcols::read_one(row, cols, "SLCNF", " WHERE CNFIRST = ?", {zyn::sql::in_var(key)});
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 3, "getSLelemByCnfirst select returns %d", rc);
  (void)row.to_record();  // no counter column
  rec->CNFIRST = cnfirst;
  rec->next = nullptr;
  return rc;
}

int getSLelemByCnafterwrd(int32_t cnafterwrd, SLelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  int32_t key = cnafterwrd;
  tabcols::Row row(tabcols::kSL, rec);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kSL, {"CNAFTERWRD"});
  const int rc = tabcols::read_one(row, cols, "SLCNA", " WHERE CNAFTERWRD = ?", {zyn::sql::in_var(key)});
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 3, "getSLelemByCnafterwrd select returns %d", rc);
  (void)row.to_record();  // no counter column
  rec->CNAFTERWRD = cnafterwrd;
  rec->next = nullptr;
  return rc;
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
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  return tabcols::read_list(g_mod, "getSLelemList", head, tabcols::kSL, tabcols::Cols(tabcols::kSL), "SLLIST");
}

int getSLelemListByLabel(const char *label, SLelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  const char *lab = zyn::tabmod::arg(label);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kSL, {"USRLABEL"});
  return tabcols::read_list(g_mod, "getSLelemListByLabel", head, tabcols::kSL, cols, "SLLABLIST",
                            " WHERE USRLABEL = ?", {zyn::sql::in_var(lab)},
                            [lab](SLelem *r) { zyn::tabmod::copy_field(r->USRLABEL, lab); });
}

int createSLtable(void) {
  (void)sqlReconnect();
  return zyn::tabmod::create_table(g_mod, "createSLtable", tabcols::kSL);
}

}  // extern "C"
