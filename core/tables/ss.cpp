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

namespace {

using tabcols::kKey;
using tabcols::kNotNull;

// The columns of SS in CREATE order.
constexpr tabcols::Column kSScols[] = {
    TABCOL(SSelem, CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(SSelem, CNSK, I32, 0, S_TO_CN),
    TABCOL(SSelem, UID, Text, 0, 0),
    TABCOL(SSelem, DIRECTION, Text, kNotNull, 0),
    TABCOL(SSelem, LABEL, Text, 0, 0),
    TABCOL(SSelem, VDSN, Text, kNotNull, 0),
    TABCOL(SSelem, DSN, Text, kNotNull, 0),
    TABCOL(SSelem, SIDDEST, Text, 0, 0),
    TABCOL(SSelem, SIDORIG, Text, 0, 0),
    TABCOL(SSelem, DTCREAT, Date, kNotNull, 0),
    TABCOL(SSelem, DTEND, Date, 0, 0),
    TABCOL(SSelem, BYTES, Count, 0, 0),
    TABCOL(SSelem, ZYNSIZE, I32, 0, S_TO_CNT),
    TABCOL(SSelem, SENDATT, I32, 0, S_TO_CNT),
    TABCOL(SSelem, FORMAT, Text, 0, 0),
    TABCOL(SSelem, STATUS, Text, 0, 0),
    TABCOL(SSelem, DELREASON, Text, 0, 0),
    TABCOL(SSelem, ACTION, Text, kNotNull, 0),
    TABCOL(SSelem, ERRORCODE, I32, kNotNull, S_TO_I),
};

}  // namespace

const tabcols::Table tabcols::kSS{
    "SS", kSScols,
    "CREATE TABLE SS ( CN INTEGER NOT NULL,CNSK INTEGER,UID CHAR(21),"
    "DIRECTION CHAR(2) NOT NULL,LABEL CHAR(21),VDSN CHAR(27) NOT NULL,DSN CHAR(255) NOT NULL,"
    "SIDDEST CHAR(17),SIDORIG CHAR(17),DTCREAT INTEGER  NOT NULL,DTEND INTEGER ,"
    "BYTES CHAR(15),ZYNSIZE INTEGER,SENDATT INTEGER,FORMAT CHAR(2),STATUS CHAR(3),"
    "DELREASON CHAR(245),ACTION CHAR(8) NOT NULL,ERRORCODE INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_SS ON SS (CN)"};

namespace {

tabfw::Module g_mod{"ISAsqlss", "SS", "SS", {}, nullptr};

struct Dates {
  int32_t creat = 0;
  int32_t end = 0;
  char bytes[TAB_CNT_SIZE] = "";  // BYTES as the table holds it
};

// BYTES of a row read into the record (0 and a trace line for a text that is
// not a number).
void bytes_out(const Dates &d, SSelem *rec);

// One row of a read by key: DECLARE text, the key and the record (the key
// column itself is not read back).
int read_by(const char *decl, int32_t key, bool by_cn, SSelem *rec, Dates *d) {
  return rpdsql(decl, nullptr, lpdbi_int(&key), nullptr, by_cn ? lpdbi_int(&rec->CNSK) : lpdbi_int(&rec->CN),
                lpdbi_char(rec->UID), lpdbi_char(rec->DIRECTION), lpdbi_char(rec->LABEL), lpdbi_char(rec->VDSN),
                lpdbi_char(rec->DSN), lpdbi_char(rec->SIDDEST), lpdbi_char(rec->SIDORIG), lpdbi_int(&d->creat),
                lpdbi_int(&d->end), lpdbi_char(d->bytes), lpdbi_int(&rec->ZYNSIZE), lpdbi_int(&rec->SENDATT),
                lpdbi_char(rec->FORMAT), lpdbi_char(rec->STATUS), lpdbi_char(rec->DELREASON), lpdbi_char(rec->ACTION),
                lpdbi_int(&rec->ERRORCODE), nullptr);
}

void bytes_out(const Dates &d, SSelem *rec) {
  if (tab_text_to_cnt(d.bytes, &rec->BYTES) != 0)
    tabfw::trace(g_mod, "o", 1, "SS BYTES of %d is not a number", rec->CN);
}

}  // namespace

extern "C" {

int getSSelemByCn(int32_t cn, SSelem *rec) {
  (void)sqlReconnect();
  Dates d;
  const int rc = read_by(
      "DECLARE SSCN CURSOR FOR SELECT CNSK       , UID       , DIRECTION       , LABEL       , VDSN       , DSN"
      "       , SIDDEST       , SIDORIG       , DTCREAT       , DTEND       , BYTES       , ZYNSIZE       , SENDATT"
      "       , FORMAT       , STATUS       , DELREASON       , ACTION       , ERRORCODE  FROM SS WHERE CN = ?",
      cn, true, rec, &d);
  (void)tabfw::close_cursor("CLOSE SSCN");
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "getSSelemByCn select returns %d", rc);
  tabmod::date_out(d.creat, rec->DTCREAT, false, true);
  tabmod::date_out(d.end, rec->DTEND, false, true);
  if (rc == 0) bytes_out(d, rec);
  rec->CN = cn;
  rec->next = nullptr;
  return rc;
}

int getSSelemByCnSk(int32_t cnsk, SSelem *rec) {
  (void)sqlReconnect();
  Dates d;
  const int rc = read_by(
      "DECLARE SSCN CURSOR FOR SELECT CN       , UID       , DIRECTION       , LABEL       , VDSN       , DSN"
      "       , SIDDEST       , SIDORIG       , DTCREAT       , DTEND       , BYTES       , ZYNSIZE       , SENDATT"
      "       , FORMAT       , STATUS       , DELREASON       , ACTION       , ERRORCODE  FROM SS WHERE CNSK = ?",
      cnsk, false, rec, &d);
  (void)tabfw::close_cursor("CLOSE SSCN");
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "getSSelemByCnSk select returns %d", rc);
  tabmod::date_out(d.creat, rec->DTCREAT, false, true);
  tabmod::date_out(d.end, rec->DTEND, false, true);
  if (rc == 0) bytes_out(d, rec);
  rec->CNSK = cnsk;
  rec->next = nullptr;
  return rc;
}

int delSSelemListOld(const char *date) {
  int32_t cutoff = 0;
  (void)tab_date_to_long(date != nullptr ? date : "", &cutoff);  // a bad text gives 0
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::KeyCond cond;
  if (!tabfw::ensure_key(g_mod, cond, "DTEND")) return TAB_INTERNAL;
  cond.eq.i_kind = EXPR_LT;
  cond.set(cutoff);
  const int rc = exec_delete(1, g_mod.ptd, cond.where());
  if (rc != 0 && rc != TAB_NO_MATCH) tabfw::trace(g_mod, "o", 1, "delSSelemListOld exec_delete returns %d", rc);
  return rc;
}

int delSSelem(int32_t cn) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_mod, key, "CN")) return TAB_INTERNAL;
  key.set(cn);
  const int rc = exec_delete(1, g_mod.ptd, key.where());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "delSSelem exec_delete %d returns %d", cn, rc);
  return rc;
}

int insSSelem(SSelem *rec) {
  // A date that is empty or does not convert is stored as 0.
  Dates d;
  (void)tabmod::date_in(rec->DTCREAT, &d.creat);
  (void)tabmod::date_in(rec->DTEND, &d.end);
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::ColVals cv(g_mod);
  cv.i32("CN", rec->CN);
  cv.i32("CNSK", rec->CNSK);
  cv.text("UID", rec->UID);
  cv.text("DIRECTION", rec->DIRECTION);
  cv.text("LABEL", rec->LABEL);
  cv.text("VDSN", rec->VDSN);
  cv.text("DSN", rec->DSN);
  cv.text("SIDDEST", rec->SIDDEST);
  cv.text("SIDORIG", rec->SIDORIG);
  cv.i32("DTCREAT", d.creat);
  cv.i32("DTEND", d.end);
  if (const int crc = tab_cnt_to_text(rec->BYTES, d.bytes); crc != 0) {
    tabfw::trace(g_mod, "o", 1, "insSSelem BYTES %lld does not fit", static_cast<long long>(rec->BYTES));
    return crc;
  }
  cv.text("BYTES", d.bytes);
  cv.i32("ZYNSIZE", rec->ZYNSIZE);
  cv.i32("SENDATT", rec->SENDATT);
  cv.text("FORMAT", rec->FORMAT);
  cv.text("STATUS", rec->STATUS);
  cv.text("DELREASON", rec->DELREASON);
  cv.text("ACTION", rec->ACTION);
  cv.i32("ERRORCODE", rec->ERRORCODE);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_insert(1, g_mod.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "insSSelem exec_insert returns %d", rc);
  return rc;
}

int getSSelemList(SSelem *head) {
  (void)sqlReconnect();
  Dates d;
  return tabfw::read_list(g_mod, "getSSelemList", head, "CLOSE SSLIST", [&](SSelem *r, bool first) {
    d = Dates{};
    const int rc =
        first ? rpdsql("DECLARE SSLIST CURSOR FOR SELECT CN       , CNSK       , UID       , DIRECTION       , LABEL"
                       "       , VDSN       , DSN       , SIDDEST       , SIDORIG       , DTCREAT       , DTEND"
                       "       , BYTES       , ZYNSIZE       , SENDATT       , FORMAT       , STATUS       , DELREASON"
                       "       , ACTION       , ERRORCODE  FROM SS ",
                       nullptr, nullptr, lpdbi_int(&r->CN), lpdbi_int(&r->CNSK), lpdbi_char(r->UID),
                       lpdbi_char(r->DIRECTION), lpdbi_char(r->LABEL), lpdbi_char(r->VDSN), lpdbi_char(r->DSN),
                       lpdbi_char(r->SIDDEST), lpdbi_char(r->SIDORIG), lpdbi_int(&d.creat), lpdbi_int(&d.end),
                       lpdbi_char(d.bytes), lpdbi_int(&r->ZYNSIZE), lpdbi_int(&r->SENDATT), lpdbi_char(r->FORMAT),
                       lpdbi_char(r->STATUS), lpdbi_char(r->DELREASON), lpdbi_char(r->ACTION),
                       lpdbi_int(&r->ERRORCODE), nullptr)
              : rpdsql("FETCH SSLIST", nullptr, lpdbi_int(&r->CN), lpdbi_int(&r->CNSK), lpdbi_char(r->UID),
                       lpdbi_char(r->DIRECTION), lpdbi_char(r->LABEL), lpdbi_char(r->VDSN), lpdbi_char(r->DSN),
                       lpdbi_char(r->SIDDEST), lpdbi_char(r->SIDORIG), lpdbi_int(&d.creat), lpdbi_int(&d.end),
                       lpdbi_char(d.bytes), lpdbi_int(&r->ZYNSIZE), lpdbi_int(&r->SENDATT), lpdbi_char(r->FORMAT),
                       lpdbi_char(r->STATUS), lpdbi_char(r->DELREASON), lpdbi_char(r->ACTION),
                       lpdbi_int(&r->ERRORCODE), nullptr);
    if (rc == 0) {
      tabmod::date_out(d.creat, r->DTCREAT, false, true);
      tabmod::date_out(d.end, r->DTEND, false, true);
      bytes_out(d, r);
    }
    return rc;
  });
}

int createSStable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_mod, "createSStable", tabcols::kSS);
}

}  // extern "C"
