// Access module of the send-job table SK (ISAsqlsk).
//
// Reads and the full rewrite run as SQL text through rpdsql; the insert, the
// delete and the single-column updates go to the statement execution.  The
// delete and the updates share one key condition CN = value that the module
// builds once per process (a private copy of the CN column's descriptor) and
// whose value slot each call rewrites, so a counter update during a transfer
// allocates only its list nodes and one VALUE per column.
//
// Conversions: DTAVAIL is UTC text in the record (dattim2gmtlong and back),
// DTBEGSEND and DTENDSEND local; CNTBYTE is a signed 64-bit count in the
// record and its decimal text in the CHAR(15) column.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE.  Uses tabfw, rpdsql and the statement
// execution.
#include "core/tables/sk.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// SK: its statements, then its columns in CREATE order.
TABCOLS_TABLE(SK, SKelem,
    "CREATE TABLE SK ( CN INTEGER NOT NULL,CNSE INTEGER NOT NULL,DTBEGSEND INTEGER ,"
    "DTENDSEND INTEGER ,SIDNEIGHB CHAR(17) NOT NULL,FLAGZREC SMALLINT NOT NULL,"
    "SIDDEST CHAR(17) NOT NULL,VDSN CHAR(27) NOT NULL,DTAVAIL INTEGER  NOT NULL,"
    "DSNTEMP CHAR(255),FLAGCOMPR SMALLINT,FLAGENCR SMALLINT,CODE CHAR(5),"
    "CNTRECORD INTEGER NOT NULL,CNTBYTE CHAR(15) NOT NULL,CNTSENDATT INTEGER NOT NULL,"
    "CNTRETRY INTEGER NOT NULL,CNQE INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_SK ON SK (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CNSE, I32, kNotNull, S_TO_CN),
    TABCOL(DTBEGSEND, Date, 0, 0),
    TABCOL(DTENDSEND, Date, 0, 0),
    TABCOL(SIDNEIGHB, Text, kNotNull, 0),
    TABCOL(FLAGZREC, I16, kNotNull, S_TO_FLAG),
    TABCOL(SIDDEST, Text, kNotNull, 0),
    TABCOL(VDSN, Text, kNotNull, 0),
    TABCOL(DTAVAIL, DateUtc, kNotNull, 0),
    TABCOL(DSNTEMP, Text, 0, 0),
    TABCOL(FLAGCOMPR, I16, 0, S_TO_FLAG),
    TABCOL(FLAGENCR, I16, 0, S_TO_FLAG),
    TABCOL(CODE, Text, 0, 0),
    TABCOL(CNTRECORD, I32, kNotNull, S_TO_CNT),
    TABCOL(CNTBYTE, Count, kNotNull, 0),
    TABCOL(CNTSENDATT, I32, kNotNull, S_TO_CNT),
    TABCOL(CNTRETRY, I32, kNotNull, S_TO_CNT),
    TABCOL(CNQE, I32, kNotNull, S_TO_CN));

namespace {

zyn::tabfw::Module g_mod{"ISAsqlsk", "SK", "SK", {}, nullptr};
zyn::tabfw::KeyCond g_key;  // CN = value: the delete and the single-column updates

int update(SKelem *rec, std::initializer_list<const char *> set, const char *fname) {
  return tabcols::update_by(g_mod, g_key, tabcols::kSK, rec, set, fname);
}

}  // namespace

extern "C" {

int getSKelemByCn(int32_t cn, SKelem *rec) {
  const int rc = tabcols::get_by(g_mod, nullptr, tabcols::kSK, rec, tabcols::Clear::yes, "SKCN", "CN", cn,
                                 [cn](SKelem *, int conv) { zyn::tabmod::count_read(g_mod, "getSKelemByCn", conv, cn); });
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 3, "getSKelemByCn select %d returns %d", cn, rc);
  return rc;
}

int getSKCnBySVD(SKelem *rec) {
  return zyn::tabmod::cn_by_svd(
      g_mod, "getSKCnBySVD", rec,
      "DECLARE SKSVD CURSOR FOR SELECT CN  FROM SK WHERE SIDDEST = ? AND VDSN = ? AND DTAVAIL = ?", "CLOSE SKSVD");
}

int getSKelemList(SKelem *head) {
  std::memset(head, 0, sizeof *head);
  return tabcols::read_list(g_mod, "getSKelemList", head, tabcols::kSK, tabcols::Cols(tabcols::kSK), "SKLIST", "", {},
                            [](SKelem *r, int conv) { zyn::tabmod::count_read(g_mod, "getSKelemList", conv, r->CN); });
}

int getSKelemListBySid(const char *sidneighb, SKelem *head) {
  (void)sqlReconnect();
  char *sid = zyn::tabmod::arg(sidneighb);
  return zyn::tabfw::read_list(g_mod, "getSKelemListBySid", head, "CLOSE SKLISTSID", [&](SKelem *r, bool first) {
    return first ? rpdsql("DECLARE SKLISTSID CURSOR FOR SELECT CN  FROM SK WHERE SIDNEIGHB = ?", nullptr,
                          lpdbi_char(sid), nullptr, lpdbi_int(&r->CN), nullptr)
                 : rpdsql("FETCH SKLISTSID", nullptr, lpdbi_int(&r->CN), nullptr);
  });
}

int freeSKlist(SKelem *head) { return zyn::tabfw::free_list(head); }

int insSKelem(SKelem *rec) { return tabcols::insert(g_mod, tabcols::kSK, rec, "insSKelem"); }

int delSKelem(int32_t cn) {
  return tabcols::delete_by(g_mod, g_key, "CN", cn, [cn](int rc) {
    zyn::tabfw::trace(g_mod, "o", 1, "delSKelem exec_delete %d returns %d", cn, rc);
  });
}

int updSKBegSend(SKelem *rec) { return update(rec, {"DTBEGSEND", "CNTSENDATT", "CNTRETRY"}, "updSKBegSend"); }

int updSKDtendsend(SKelem *rec) { return update(rec, {"DTENDSEND"}, "updSKDtendsend"); }

int updSKCntrecord(SKelem *rec) { return update(rec, {"CNTRECORD"}, "updSKCntrecord"); }

int updSKCntbyte(SKelem *rec) { return update(rec, {"CNTBYTE"}, "updSKCntbyte"); }

int updSKCntRecByt(SKelem *rec) { return update(rec, {"CNTRECORD", "CNTBYTE"}, "updSKCntRecByt"); }

int updSKCnqe(SKelem *rec) { return update(rec, {"CNQE"}, "updSKCnqe"); }

int updSKCode(SKelem *rec) { return update(rec, {"CODE"}, "updSKCode"); }

int updSKDsntemp(SKelem *rec) { return update(rec, {"DSNTEMP"}, "updSKDsntemp"); }

int updSKelem(SKelem *rec) { return tabcols::rewrite(tabcols::kSK, rec); }

int createSKtable(void) {
  return zyn::tabmod::create_table(g_mod, "createSKtable", tabcols::kSK);
}

}  // extern "C"
