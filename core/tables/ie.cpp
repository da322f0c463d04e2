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

// IE: its statements, then its columns in CREATE order.
TABCOLS_TABLE(IE, IEelem,
    "CREATE TABLE IE ( CN INTEGER NOT NULL,SIDNEIGHB CHAR(17) NOT NULL,CNSK INTEGER NOT NULL,"
    "VDSN CHAR(27) NOT NULL,DTAVAIL INTEGER  NOT NULL,DTRECEIVED INTEGER  NOT NULL,"
    "UIDSENDER CHAR(21),CIDSENDER CHAR(12),SIDSENDER CHAR(17) NOT NULL,"
    "INFOTYPE CHAR(2) NOT NULL,FLAGZREC SMALLINT NOT NULL,CNTRECORD INTEGER,CNTBYTE CHAR(15),"
    "CNTIZANDSE INTEGER NOT NULL,CNTACKN INTEGER NOT NULL,CNTSENDATT INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_IE ON IE (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(SIDNEIGHB, Text, kNotNull, 0),
    TABCOL(CNSK, I32, kNotNull, S_TO_CN),
    TABCOL(VDSN, Text, kNotNull, 0),
    TABCOL(DTAVAIL, DateUtc, kNotNull, 0),
    TABCOL(DTRECEIVED, Date, kNotNull, 0),
    TABCOL(UIDSENDER, Text, 0, 0),
    TABCOL(CIDSENDER, Text, 0, 0),
    TABCOL(SIDSENDER, Text, kNotNull, 0),
    TABCOL(INFOTYPE, Text, kNotNull, 0),
    TABCOL(FLAGZREC, I16, kNotNull, S_TO_FLAG),
    TABCOL(CNTRECORD, I32, 0, S_TO_CNT),
    TABCOL(CNTBYTE, Count, 0, 0),
    TABCOL(CNTIZANDSE, I32, kNotNull, S_TO_CNT),
    TABCOL(CNTACKN, I32, kNotNull, S_TO_CNT),
    TABCOL(CNTSENDATT, I32, kNotNull, S_TO_CNT));

namespace {

zyn::tabfw::Module g_mod{"ISAsqlie", "IE", "IE", {}, nullptr};
zyn::tabfw::KeyCond g_key;  // CN = value, for the single-column updates

int update(IEelem *rec, std::initializer_list<const char *> set, const char *fname) {
  return tabcols::update_by(g_mod, g_key, tabcols::kIE, rec, set, fname);
}

}  // namespace

extern "C" {

int getIEelemByCn(int32_t cn, IEelem *rec) {
  return tabcols::get_by(g_mod, "getIEelemByCn", tabcols::kIE, rec, tabcols::Clear::yes, "IECN", "CN", cn,
                         [cn](IEelem *, int conv) { zyn::tabmod::count_read(g_mod, "getIEelemByCn", conv, cn); });
}

int getIEelemByDtVd(const char *dtavail, const char *vdsn, const char *sidsender, IEelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  // A text that does not convert searches for 0, as an empty one does.
  int32_t avail = 0;
  (void)tab_date_to_gmtlong(dtavail != nullptr ? dtavail : "", &avail);
  const char *vd = zyn::tabmod::arg(vdsn);
  const char *sid = zyn::tabmod::arg(sidsender);
  tabcols::Row row(tabcols::kIE, rec);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kIE, {"SIDSENDER"});
  const int rc = tabcols::read_one(row, cols, "IEVD",
                                   " WHERE DTAVAIL == ? AND VDSN == ? AND SIDSENDER == ?",
                                   {zyn::sql::in_var(avail), zyn::sql::in_var(vd), zyn::sql::in_var(sid)});
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 3, "getIEelemByDtVd select returns %d", rc);
  zyn::tabmod::count_read(g_mod, "getIEelemByDtVd", row.to_record(), rec->CN);
  zyn::tabmod::date_out(avail, rec->DTAVAIL, true);
  zyn::tabmod::copy_field(rec->VDSN, vd);
  zyn::tabmod::copy_field(rec->SIDSENDER, sid);
  rec->next = nullptr;
  return rc;
}

int delIEelem(int32_t cn) {
  const int rc = tabcols::delete_where(g_mod, "CN", cn);
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 1, "delIEelem exec_delete %d returns %d", cn, rc);
  return rc;
}

int insIEelem(IEelem *rec) { return tabcols::insert(g_mod, tabcols::kIE, rec, "insIEelem"); }

int updIEelem(IEelem *rec) { return tabcols::rewrite(tabcols::kIE, rec); }

int updIESidUid(IEelem *rec) { return update(rec, {"SIDSENDER", "UIDSENDER"}, "updIESidUid"); }

int updIEUidCid(IEelem *rec) { return update(rec, {"UIDSENDER", "CIDSENDER"}, "updIEUidCid"); }

int updIECntRecByt(IEelem *rec) {
  tabcols::Row row(tabcols::kIE, rec);
  return tabcols::update_by(g_mod, g_key, row, tabcols::Cols(tabcols::kIE, {"CNTRECORD", "CNTBYTE"}), [&](int code) {
    zyn::tabfw::trace(g_mod, "o", 1, "updIECntRecByt exec_update %d returns %d records %d bytes %" PRId64 " >%s<",
                      rec->CN, code, rec->CNTRECORD, rec->CNTBYTE, row.count_text(tabcols::kIE.at("CNTBYTE")));
  });
}

int updIECntackn(IEelem *rec) { return update(rec, {"CNTACKN"}, "updIECntackn"); }

int updIEDtreceived(IEelem *rec) { return update(rec, {"DTRECEIVED"}, "updIEDtreceived"); }

int updIECntsendatt(IEelem *rec) { return update(rec, {"CNTSENDATT"}, "updIECntsendatt"); }

int updIECntizandse(IEelem *rec) { return update(rec, {"CNTIZANDSE"}, "updIECntizandse"); }

int getIEelemList(IEelem *head) {
  return tabcols::read_list(g_mod, "getIEelemList", head, tabcols::kIE, tabcols::Cols(tabcols::kIE), "IELIST", "", {},
                            [](IEelem *r, int conv) { zyn::tabmod::count_read(g_mod, "getIEelemList", conv, r->CN); });
}

int createIEtable(void) {
  return zyn::tabmod::create_table(g_mod, "createIEtable", tabcols::kIE);
}

}  // extern "C"
