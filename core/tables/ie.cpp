// Access module of the incoming-file table IE (ISAsqlie).
//
// Reads and the full rewrite run as SQL text through rpdsql; the insert, the
// delete and the single-column updates go to the statement execution.  The
// updates share one key condition CN = value built at the first such call of
// the process; the delete builds its own on each call.
//
// Conversions: DTAVAIL (the partner's stamp) is UTC text in the record, so it
// reads back unchanged in any time zone; DTRECEIVED is local.  CNTBYTE is a
// signed 64-bit count in the record and its decimal text in the table.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE.  Uses tabfw, rpdsql and the statement
// execution.
#include "core/tables/ie.h"

#include <cinttypes>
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

// The columns of IE in CREATE order.
constexpr tabcols::Column kIEcols[] = {
    TABCOL(IEelem, CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(IEelem, SIDNEIGHB, Text, kNotNull, 0),
    TABCOL(IEelem, CNSK, I32, kNotNull, S_TO_CN),
    TABCOL(IEelem, VDSN, Text, kNotNull, 0),
    TABCOL(IEelem, DTAVAIL, DateUtc, kNotNull, 0),
    TABCOL(IEelem, DTRECEIVED, Date, kNotNull, 0),
    TABCOL(IEelem, UIDSENDER, Text, 0, 0),
    TABCOL(IEelem, CIDSENDER, Text, 0, 0),
    TABCOL(IEelem, SIDSENDER, Text, kNotNull, 0),
    TABCOL(IEelem, INFOTYPE, Text, kNotNull, 0),
    TABCOL(IEelem, FLAGZREC, I16, kNotNull, S_TO_FLAG),
    TABCOL(IEelem, CNTRECORD, I32, 0, S_TO_CNT),
    TABCOL(IEelem, CNTBYTE, Count, 0, 0),
    TABCOL(IEelem, CNTIZANDSE, I32, kNotNull, S_TO_CNT),
    TABCOL(IEelem, CNTACKN, I32, kNotNull, S_TO_CNT),
    TABCOL(IEelem, CNTSENDATT, I32, kNotNull, S_TO_CNT),
};

}  // namespace

const tabcols::Table tabcols::kIE{
    "IE", kIEcols,
    "CREATE TABLE IE ( CN INTEGER NOT NULL,SIDNEIGHB CHAR(17) NOT NULL,CNSK INTEGER NOT NULL,"
    "VDSN CHAR(27) NOT NULL,DTAVAIL INTEGER  NOT NULL,DTRECEIVED INTEGER  NOT NULL,"
    "UIDSENDER CHAR(21),CIDSENDER CHAR(12),SIDSENDER CHAR(17) NOT NULL,"
    "INFOTYPE CHAR(2) NOT NULL,FLAGZREC SMALLINT NOT NULL,CNTRECORD INTEGER,CNTBYTE CHAR(15),"
    "CNTIZANDSE INTEGER NOT NULL,CNTACKN INTEGER NOT NULL,CNTSENDATT INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_IE ON IE (CN)"};

namespace {

tabfw::Module g_mod{"ISAsqlie", "IE", "IE", {}, nullptr};
tabfw::KeyCond g_key;  // CN = value, for the single-column updates

struct Conv {
  int32_t avail = 0;
  int32_t received = 0;
  char cnt[TAB_CNT_SIZE] = {};
};

void conv_out(const char *fname, const Conv &c, IEelem *r) {
  tabmod::date_out(c.avail, r->DTAVAIL, true);
  tabmod::date_out(c.received, r->DTRECEIVED);
  if (tab_text_to_cnt(c.cnt, &r->CNTBYTE) != 0)
    tabfw::trace(g_mod, "o", 1, "%s CNTBYTE of %d is not a number", fname, r->CN);
}

int conv_in(IEelem *r, Conv *c) {
  int rc = tabmod::date_in(r->DTAVAIL, &c->avail, true);
  if (rc == 0) rc = tabmod::date_in(r->DTRECEIVED, &c->received);
  if (rc == 0) rc = tab_cnt_to_text(r->CNTBYTE, c->cnt);
  return rc;
}

// A single-column update of the row of rec->CN; fill adds the columns.  A
// failure of the executor is traced by trace_fail(rc).
template <class Fill, class Fail>
int update(IEelem *rec, Fill fill, Fail trace_fail) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  if (!tabfw::ensure_key(g_mod, g_key, "CN")) return TAB_INTERNAL;
  g_key.set(rec->CN);
  tabfw::ColVals cv(g_mod);
  fill(cv);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_update(1, g_mod.ptd, cv.cols(), cv.vals(), g_key.where());
  if (rc != 0) trace_fail(rc);
  return rc;
}

template <class Fill>
int update(const char *fname, IEelem *rec, Fill fill) {
  return update(rec, fill, [&](int rc) { tabfw::trace(g_mod, "o", 1, "%s exec_update %d returns %d", fname, rec->CN, rc); });
}

}  // namespace

extern "C" {

int getIEelemByCn(int32_t cn, IEelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  int32_t key = cn;
  Conv c;
  const int rc = rpdsql(
      "DECLARE IECN CURSOR FOR SELECT SIDNEIGHB       , CNSK       , VDSN       , DTAVAIL       , DTRECEIVED"
      "       , UIDSENDER       , CIDSENDER       , SIDSENDER       , FLAGZREC       , INFOTYPE       , CNTRECORD"
      "       , CNTBYTE       , CNTIZANDSE       , CNTACKN       , CNTSENDATT  FROM IE WHERE CN = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNSK), lpdbi_char(rec->VDSN),
      lpdbi_int(&c.avail), lpdbi_int(&c.received), lpdbi_char(rec->UIDSENDER), lpdbi_char(rec->CIDSENDER),
      lpdbi_char(rec->SIDSENDER), lpdbi_short(&rec->FLAGZREC), lpdbi_char(rec->INFOTYPE), lpdbi_int(&rec->CNTRECORD),
      lpdbi_char(c.cnt), lpdbi_int(&rec->CNTIZANDSE), lpdbi_int(&rec->CNTACKN), lpdbi_int(&rec->CNTSENDATT), nullptr);
  (void)tabfw::close_cursor("CLOSE IECN");
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "getIEelemByCn select returns %d", rc);
  rec->CN = cn;
  conv_out("getIEelemByCn", c, rec);
  rec->next = nullptr;
  return rc;
}

int getIEelemByDtVd(const char *dtavail, const char *vdsn, const char *sidsender, IEelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  // A text that does not convert searches for 0, as an empty one does.
  int32_t avail = 0;
  (void)tab_date_to_gmtlong(dtavail != nullptr ? dtavail : "", &avail);
  char *vd = tabmod::arg(vdsn);
  char *sid = tabmod::arg(sidsender);
  Conv c;
  const int rc = rpdsql(
      "DECLARE IEVD CURSOR FOR SELECT CN       , SIDNEIGHB       , CNSK       , VDSN       , DTAVAIL       , DTRECEIVED"
      "       , UIDSENDER       , CIDSENDER       , FLAGZREC       , INFOTYPE       , CNTRECORD       , CNTBYTE"
      "       , CNTIZANDSE       , CNTACKN       , CNTSENDATT  FROM IE  WHERE  DTAVAIL == ?  AND    VDSN  == ?",
      " AND    SIDSENDER  == ?", nullptr, lpdbi_int(&avail), lpdbi_char(vd), lpdbi_char(sid), nullptr,
      lpdbi_int(&rec->CN), lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNSK), lpdbi_char(rec->VDSN),
      lpdbi_int(&c.avail), lpdbi_int(&c.received), lpdbi_char(rec->UIDSENDER), lpdbi_char(rec->CIDSENDER),
      lpdbi_short(&rec->FLAGZREC), lpdbi_char(rec->INFOTYPE), lpdbi_int(&rec->CNTRECORD), lpdbi_char(c.cnt),
      lpdbi_int(&rec->CNTIZANDSE), lpdbi_int(&rec->CNTACKN), lpdbi_int(&rec->CNTSENDATT), nullptr);
  (void)tabfw::close_cursor("CLOSE IEVD");
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "getIEelemByDtVd select returns %d", rc);
  conv_out("getIEelemByDtVd", c, rec);
  tabmod::date_out(avail, rec->DTAVAIL, true);
  tabmod::copy_field(rec->VDSN, vd);
  tabmod::copy_field(rec->SIDSENDER, sid);
  rec->next = nullptr;
  return rc;
}

int delIEelem(int32_t cn) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_mod, key, "CN")) return TAB_INTERNAL;
  key.set(cn);
  const int rc = exec_delete(1, g_mod.ptd, key.where());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "delIEelem exec_delete %d returns %d", cn, rc);
  return rc;
}

int insIEelem(IEelem *rec) {
  Conv c;
  int rc = conv_in(rec, &c);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::ColVals cv(g_mod);
  cv.i32("CN", rec->CN);
  cv.text("SIDNEIGHB", rec->SIDNEIGHB);
  cv.i32("CNSK", rec->CNSK);
  cv.text("VDSN", rec->VDSN);
  cv.i32("DTAVAIL", c.avail);
  cv.i32("DTRECEIVED", c.received);
  cv.text("UIDSENDER", rec->UIDSENDER);
  cv.text("CIDSENDER", rec->CIDSENDER);
  cv.text("SIDSENDER", rec->SIDSENDER);
  cv.text("INFOTYPE", rec->INFOTYPE);
  cv.i16("FLAGZREC", rec->FLAGZREC);
  cv.i32("CNTRECORD", rec->CNTRECORD);
  cv.text("CNTBYTE", c.cnt);
  cv.i32("CNTIZANDSE", rec->CNTIZANDSE);
  cv.i32("CNTACKN", rec->CNTACKN);
  cv.i32("CNTSENDATT", rec->CNTSENDATT);
  if (cv.rc() != 0) return cv.rc();
  rc = exec_insert(1, g_mod.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "insIEelem exec_insert returns %d", rc);
  return rc;
}

int updIEelem(IEelem *rec) {
  Conv c;
  const int rc = conv_in(rec, &c);
  if (rc != 0) return rc;
  if (!tabmod::terminated(rec->SIDNEIGHB, rec->VDSN, rec->UIDSENDER, rec->CIDSENDER, rec->SIDSENDER, rec->INFOTYPE))
    return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE IE ", " SET SIDNEIGHB = ? , CNSK  = ? , VDSN = ? ,", "     DTAVAIL  = ? , DTRECEIVED = ? ,",
                "     UIDSENDER = ? , CIDSENDER = ?, ", "     SIDSENDER = ? , FLAGZREC = ? , INFOTYPE = ? ,",
                "     CNTRECORD = ? , CNTBYTE  = ? , CNTIZANDSE = ? ,", "     CNTACKN = ? , CNTSENDATT  = ? ",
                " WHERE CN = ?", nullptr, lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNSK), lpdbi_char(rec->VDSN),
                lpdbi_int(&c.avail), lpdbi_int(&c.received), lpdbi_char(rec->UIDSENDER), lpdbi_char(rec->CIDSENDER),
                lpdbi_char(rec->SIDSENDER), lpdbi_short(&rec->FLAGZREC), lpdbi_char(rec->INFOTYPE),
                lpdbi_int(&rec->CNTRECORD), lpdbi_char(c.cnt), lpdbi_int(&rec->CNTIZANDSE), lpdbi_int(&rec->CNTACKN),
                lpdbi_int(&rec->CNTSENDATT), lpdbi_int(&rec->CN), nullptr);
}

int updIESidUid(IEelem *rec) {
  return update("updIESidUid", rec, [&](tabfw::ColVals &cv) {
    cv.text("SIDSENDER", rec->SIDSENDER);
    cv.text("UIDSENDER", rec->UIDSENDER);
  });
}

int updIEUidCid(IEelem *rec) {
  return update("updIEUidCid", rec, [&](tabfw::ColVals &cv) {
    cv.text("UIDSENDER", rec->UIDSENDER);
    cv.text("CIDSENDER", rec->CIDSENDER);
  });
}

int updIECntRecByt(IEelem *rec) {
  char cnt[TAB_CNT_SIZE] = {};
  const int rc = tab_cnt_to_text(rec->CNTBYTE, cnt);
  if (rc != 0) return rc;
  return update(
      rec,
      [&](tabfw::ColVals &cv) {
        cv.i32("CNTRECORD", rec->CNTRECORD);
        cv.text("CNTBYTE", cnt);
      },
      [&](int code) {
        tabfw::trace(g_mod, "o", 1, "updIECntRecByt exec_update %d returns %d records %d bytes %" PRId64 " >%s<",
                     rec->CN, code, rec->CNTRECORD, rec->CNTBYTE, cnt);
      });
}

int updIECntackn(IEelem *rec) {
  return update("updIECntackn", rec, [&](tabfw::ColVals &cv) { cv.i32("CNTACKN", rec->CNTACKN); });
}

int updIEDtreceived(IEelem *rec) {
  int32_t received = 0;
  const int rc = tabmod::date_in(rec->DTRECEIVED, &received);
  if (rc != 0) return rc;
  return update("updIEDtreceived", rec, [&](tabfw::ColVals &cv) { cv.i32("DTRECEIVED", received); });
}

int updIECntsendatt(IEelem *rec) {
  return update("updIECntsendatt", rec, [&](tabfw::ColVals &cv) { cv.i32("CNTSENDATT", rec->CNTSENDATT); });
}

int updIECntizandse(IEelem *rec) {
  return update("updIECntizandse", rec, [&](tabfw::ColVals &cv) { cv.i32("CNTIZANDSE", rec->CNTIZANDSE); });
}

int getIEelemList(IEelem *head) {
  (void)sqlReconnect();
  Conv c;
  return tabfw::read_list(g_mod, "getIEelemList", head, "CLOSE IELIST", [&](IEelem *r, bool first) {
    c = Conv{};
    const int rc =
        first ? rpdsql("DECLARE IELIST CURSOR FOR SELECT CN       , SIDNEIGHB       , CNSK       , VDSN"
                       "       , DTAVAIL       , DTRECEIVED       , UIDSENDER       , CIDSENDER       , SIDSENDER"
                       "       , FLAGZREC       , INFOTYPE       , CNTRECORD       , CNTBYTE       , CNTIZANDSE"
                       "       , CNTACKN       , CNTSENDATT  FROM IE ",
                       nullptr, nullptr, lpdbi_int(&r->CN), lpdbi_char(r->SIDNEIGHB), lpdbi_int(&r->CNSK),
                       lpdbi_char(r->VDSN), lpdbi_int(&c.avail), lpdbi_int(&c.received), lpdbi_char(r->UIDSENDER),
                       lpdbi_char(r->CIDSENDER), lpdbi_char(r->SIDSENDER), lpdbi_short(&r->FLAGZREC),
                       lpdbi_char(r->INFOTYPE), lpdbi_int(&r->CNTRECORD), lpdbi_char(c.cnt),
                       lpdbi_int(&r->CNTIZANDSE), lpdbi_int(&r->CNTACKN), lpdbi_int(&r->CNTSENDATT), nullptr)
              : rpdsql("FETCH IELIST", nullptr, lpdbi_int(&r->CN), lpdbi_char(r->SIDNEIGHB), lpdbi_int(&r->CNSK),
                       lpdbi_char(r->VDSN), lpdbi_int(&c.avail), lpdbi_int(&c.received), lpdbi_char(r->UIDSENDER),
                       lpdbi_char(r->CIDSENDER), lpdbi_char(r->SIDSENDER), lpdbi_short(&r->FLAGZREC),
                       lpdbi_char(r->INFOTYPE), lpdbi_int(&r->CNTRECORD), lpdbi_char(c.cnt),
                       lpdbi_int(&r->CNTIZANDSE), lpdbi_int(&r->CNTACKN), lpdbi_int(&r->CNTSENDATT), nullptr);
    if (rc == 0) conv_out("getIEelemList", c, r);
    return rc;
  });
}

int createIEtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_mod, "createIEtable", tabcols::kIE);
}

}  // extern "C"
