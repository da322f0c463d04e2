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

tabfw::Module g_mod{"ISAsqlsl", "SL", "sl", {}, nullptr};

// The two date columns of one row while it travels.
struct Dates {
  int32_t created = 0;
  int32_t done = 0;
};

void dates_out(const Dates &d, SLelem *r) {
  tabmod::date_out(d.created, r->DTCREATED);
  tabmod::date_out(d.done, r->DTDONE);
}

// DTDONE, STATUS and USRLABEL of every link whose key column equals key.
int update_links(const char *where, int32_t key, SLelem *rec) {
  int32_t done = 0;
  const int rc = tabmod::date_in(rec->DTDONE, &done);
  if (rc != 0) return rc;
  if (!tabmod::terminated(rec->STATUS, rec->USRLABEL)) return tabmod::kTooLong;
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
  Dates d;
  const int rc = rpdsql(
      "DECLARE SLCNF CURSOR FOR SELECT CNAFTERWRD       , DTCREATED       , DTDONE       , STATUS  FROM SL"
      " WHERE CNFIRST = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_int(&rec->CNAFTERWRD), lpdbi_int(&d.created), lpdbi_int(&d.done),
      lpdbi_char(rec->STATUS), nullptr);
  (void)tabfw::close_cursor("CLOSE SLCNF");
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "getSLelemByCnfirst select returns %d", rc);
  dates_out(d, rec);
  rec->CNFIRST = cnfirst;
  rec->next = nullptr;
  return rc;
}

int getSLelemByCnafterwrd(int32_t cnafterwrd, SLelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  int32_t key = cnafterwrd;
  Dates d;
  const int rc = rpdsql(
      "DECLARE SLCNA CURSOR FOR SELECT CNFIRST       , DTCREATED       , DTDONE       , STATUS       , USRLABEL"
      "  FROM SL WHERE CNAFTERWRD = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_int(&rec->CNFIRST), lpdbi_int(&d.created), lpdbi_int(&d.done),
      lpdbi_char(rec->STATUS), lpdbi_char(rec->USRLABEL), nullptr);
  (void)tabfw::close_cursor("CLOSE SLCNA");
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "getSLelemByCnafterwrd select returns %d", rc);
  dates_out(d, rec);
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

int insSLelem(SLelem *rec) {
  Dates d;
  int rc = tabmod::date_in(rec->DTCREATED, &d.created);
  if (rc == 0) rc = tabmod::date_in(rec->DTDONE, &d.done);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::ColVals cv(g_mod);
  cv.i32("CNFIRST", rec->CNFIRST);
  cv.i32("CNAFTERWRD", rec->CNAFTERWRD);
  cv.i32("DTCREATED", d.created);
  cv.i32("DTDONE", d.done);
  cv.text("STATUS", rec->STATUS);
  cv.text("USRLABEL", rec->USRLABEL);
  if (cv.rc() != 0) return cv.rc();
  rc = exec_insert(1, g_mod.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "insSLelem exec_insert returns %d", rc);
  return rc;
}

int updSLelemByCnfirst(SLelem *rec) { return update_links(" WHERE CNFIRST = ?", rec->CNFIRST, rec); }

int updSLelemByCnafterwrd(SLelem *rec) { return update_links(" WHERE CNAFTERWRD = ?", rec->CNAFTERWRD, rec); }

int getSLelemList(SLelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  Dates d;
  return tabfw::read_list(g_mod, "getSLelemList", head, "CLOSE SLLIST", [&](SLelem *r, bool first) {
    d = Dates{};
    const int rc = first ? rpdsql("DECLARE SLLIST CURSOR FOR SELECT CNFIRST       , CNAFTERWRD       , DTCREATED"
                                  "       , DTDONE       , STATUS       , USRLABEL  FROM SL ",
                                  nullptr, nullptr, lpdbi_int(&r->CNFIRST), lpdbi_int(&r->CNAFTERWRD),
                                  lpdbi_int(&d.created), lpdbi_int(&d.done), lpdbi_char(r->STATUS),
                                  lpdbi_char(r->USRLABEL), nullptr)
                         : rpdsql("FETCH SLLIST", nullptr, lpdbi_int(&r->CNFIRST), lpdbi_int(&r->CNAFTERWRD),
                                  lpdbi_int(&d.created), lpdbi_int(&d.done), lpdbi_char(r->STATUS),
                                  lpdbi_char(r->USRLABEL), nullptr);
    if (rc == 0) dates_out(d, r);
    return rc;
  });
}

int getSLelemListByLabel(const char *label, SLelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  char *lab = tabmod::arg(label);
  Dates d;
  return tabfw::read_list(g_mod, "getSLelemListByLabel", head, "CLOSE SLLABLIST", [&](SLelem *r, bool first) {
    d = Dates{};
    const int rc = first ? rpdsql("DECLARE SLLABLIST CURSOR FOR SELECT CNFIRST       , CNAFTERWRD       , DTCREATED"
                                  "       , DTDONE       , STATUS  FROM SL WHERE USRLABEL = ?",
                                  nullptr, lpdbi_char(lab), nullptr, lpdbi_int(&r->CNFIRST), lpdbi_int(&r->CNAFTERWRD),
                                  lpdbi_int(&d.created), lpdbi_int(&d.done), lpdbi_char(r->STATUS), nullptr)
                         : rpdsql("FETCH SLLABLIST", nullptr, lpdbi_int(&r->CNFIRST), lpdbi_int(&r->CNAFTERWRD),
                                  lpdbi_int(&d.created), lpdbi_int(&d.done), lpdbi_char(r->STATUS), nullptr);
    if (rc == 0) {
      dates_out(d, r);
      tabmod::copy_field(r->USRLABEL, lab);
    }
    return rc;
  });
}

int createSLtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_mod, "createSLtable", tabcols::kSL);
}

}  // extern "C"
