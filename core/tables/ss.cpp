// Access module of the transfer-history table SS (ISAsqlss).
//
// Reads run as declared cursors through rpdsql; the insert and both deletes
// go to the statement execution.  The clean-up delete removes every row whose
// DTEND lies before a cut-off with one exec_delete over a condition of kind
// less-than (0x8005) on DTEND, so a row ending exactly at the cut-off stays.
// Dates are local; a date text that is empty or does not convert is written
// as 0, and a stored 0 leaves the record's text as it was.
//
// BYTES is the whole 64-bit byte count: a CHAR(15) column holding its
// decimal text, as CNTBYTE of SK and IE, so that transfers above 4 GB keep
// their count.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE.  Uses tabfw, rpdsql and the statement
// execution.
#include "core/tables/ss.h"

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// SS: its statements, then its columns in CREATE order.
TABCOLS_TABLE(SS, SSelem,
    "CREATE TABLE SS ( CN INTEGER NOT NULL,CNSK INTEGER,UID CHAR(21),"
    "DIRECTION CHAR(2) NOT NULL,LABEL CHAR(21),VDSN CHAR(27) NOT NULL,DSN CHAR(255) NOT NULL,"
    "SIDDEST CHAR(17),SIDORIG CHAR(17),DTCREAT INTEGER  NOT NULL,DTEND INTEGER ,"
    "BYTES CHAR(15),ZYNSIZE INTEGER,SENDATT INTEGER,FORMAT CHAR(2),STATUS CHAR(3),"
    "DELREASON CHAR(245),ACTION CHAR(8) NOT NULL,ERRORCODE INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_SS ON SS (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CNSK, I32, 0, S_TO_CN),
    TABCOL(UID, Text, 0, 0),
    TABCOL(DIRECTION, Text, kNotNull, 0),
    TABCOL(LABEL, Text, 0, 0),
    TABCOL(VDSN, Text, kNotNull, 0),
    TABCOL(DSN, Text, kNotNull, 0),
    TABCOL(SIDDEST, Text, 0, 0),
    TABCOL(SIDORIG, Text, 0, 0),
    TABCOL(DTCREAT, Date, kNotNull, 0),
    TABCOL(DTEND, Date, 0, 0),
    TABCOL(BYTES, Count, 0, 0),
    TABCOL(ZYNSIZE, I32, 0, S_TO_CNT),
    TABCOL(SENDATT, I32, 0, S_TO_CNT),
    TABCOL(FORMAT, Text, 0, 0),
    TABCOL(STATUS, Text, 0, 0),
    TABCOL(DELREASON, Text, 0, 0),
    TABCOL(ACTION, Text, kNotNull, 0),
    TABCOL(ERRORCODE, I32, kNotNull, S_TO_I));

namespace {

zyn::tabfw::Module g_mod{"ISAsqlss", "SS", "SS", {}, nullptr};

// A read of one row by key into the record (the key column itself is not
// read back); dates of no time leave their fields as they were.
int read_by(const char *cursor, const char *key_col, int32_t key, SSelem *rec, const char *fname) {
  return tabcols::get_by(g_mod, fname, tabcols::kSS, rec, tabcols::Clear::no, cursor, key_col, key,
                         [](SSelem *r, int conv) {
                           if (conv != 0) zyn::tabfw::trace(g_mod, "o", 1, "SS BYTES of %d is not a number", r->CN);
                         });
}

}  // namespace

extern "C" {

int getSSelemByCn(int32_t cn, SSelem *rec) { return read_by("SSCN", "CN", cn, rec, "getSSelemByCn"); }

int getSSelemByCnSk(int32_t cnsk, SSelem *rec) { return read_by("SSCN", "CNSK", cnsk, rec, "getSSelemByCnSk"); }

int delSSelemListOld(const char *date) {
  int32_t cutoff = 0;
  (void)tab_date_to_long(date != nullptr ? date : "", &cutoff);  // a bad text gives 0
  (void)sqlReconnect();
  zyn::tabfw::read_tabspec(g_mod);
  zyn::tabfw::KeyCond cond;
  if (!zyn::tabfw::ensure_key(g_mod, cond, "DTEND")) return TAB_INTERNAL;
  cond.eq.i_kind = EXPR_LT;
  cond.set(cutoff);
  const int rc = exec_delete(1, g_mod.ptd, cond.where());
  if (rc != 0 && rc != DBI_W_END_FETCH) zyn::tabfw::trace(g_mod, "o", 1, "delSSelemListOld exec_delete returns %d", rc);
  return rc;
}

int delSSelem(int32_t cn) {
  const int rc = tabcols::delete_where(g_mod, "CN", cn);
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 1, "delSSelem exec_delete %d returns %d", cn, rc);
  return rc;
}

int insSSelem(SSelem *rec) {
  tabcols::Row row(tabcols::kSS, rec);
  // A date that is empty or does not convert is stored as 0.
  (void)zyn::tabmod::date_in(rec->DTCREAT, &row.time(tabcols::kSS.at("DTCREAT")));
  (void)zyn::tabmod::date_in(rec->DTEND, &row.time(tabcols::kSS.at("DTEND")));
  if (const int crc = tab_cnt_to_text(rec->BYTES, row.count_text(tabcols::kSS.at("BYTES"))); crc != 0) {
    zyn::tabfw::trace(g_mod, "o", 1, "insSSelem BYTES %lld does not fit", static_cast<long long>(rec->BYTES));
    return crc;
  }
  return tabcols::insert(g_mod, row, "insSSelem");
}

int getSSelemList(SSelem *head) {
  return tabcols::read_list(
      g_mod, "getSSelemList", head, tabcols::kSS, tabcols::Cols(tabcols::kSS), "SSLIST", "", {},
      [](SSelem *r, int conv) {
        if (conv != 0) zyn::tabfw::trace(g_mod, "o", 1, "SS BYTES of %d is not a number", r->CN);
      },
      true);
}

int createSStable(void) {
  return zyn::tabmod::create_table(g_mod, "createSStable", tabcols::kSS);
}

}  // extern "C"
