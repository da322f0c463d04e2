// Access modules of the end-to-end response tables QS (to send, ISAsqlqs)
// and QE (received, ISAsqlqe).
//
// Reads and the full rewrites run as SQL text through rpdsql; inserts,
// deletes and the two QS stamp updates go to the statement execution.  The QS
// module keeps one key condition CN = value for its delete and its two
// updates, built at the first such call of the process; the QE delete builds
// its own on each call.
//
// Conversions: DTAVAIL of both tables is UTC text in the record, so a
// partner's stamp keeps its text in every time zone and compares equal with
// the DTAVAIL of the incoming file and the send job; DTBEGSEND and DTENDSEND
// are local.  A stored 0 gives no text: reads that do not clear the record
// leave its old text there.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE.  Uses tabfw, rpdsql and the statement
// execution.
#include "core/tables/qsqe.h"

#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// QE: its statements, then its columns in CREATE order.
TABCOLS_TABLE(QE, QEelem,
    "CREATE TABLE QE ( CN INTEGER NOT NULL,SIDNEIGHB CHAR(17) NOT NULL,CNQS INTEGER,"
    "SIDORIG CHAR(17) NOT NULL,SIDDEST CHAR(17) NOT NULL,VDSN CHAR(27) NOT NULL,"
    "DTAVAIL INTEGER  NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_QE ON QE (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(SIDNEIGHB, Text, kNotNull, 0),
    TABCOL(CNQS, I32, 0, S_TO_CN),
    TABCOL(SIDORIG, Text, kNotNull, 0),
    TABCOL(SIDDEST, Text, kNotNull, 0),
    TABCOL(VDSN, Text, kNotNull, 0),
    TABCOL(DTAVAIL, DateUtc, kNotNull, 0));

// QS: its statements, then its columns in CREATE order.
TABCOLS_TABLE(QS, QSelem,
    "CREATE TABLE QS ( CN INTEGER NOT NULL,CNIE INTEGER NOT NULL,CNQE INTEGER NOT NULL,"
    "SIDORIG CHAR(17) NOT NULL,SIDDEST CHAR(17) NOT NULL,VDSN CHAR(27) NOT NULL,"
    "DTAVAIL INTEGER  NOT NULL,DTBEGSEND INTEGER ,DTENDSEND INTEGER ,"
    "SIDNEIGHB CHAR(17) NOT NULL,CNTSENDATT INTEGER NOT NULL,CNTRETRY INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_QS ON QS (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CNIE, I32, kNotNull, S_TO_CN),
    TABCOL(CNQE, I32, kNotNull, S_TO_CN),
    TABCOL(SIDORIG, Text, kNotNull, 0),
    TABCOL(SIDDEST, Text, kNotNull, 0),
    TABCOL(VDSN, Text, kNotNull, 0),
    TABCOL(DTAVAIL, DateUtc, kNotNull, 0),
    TABCOL(DTBEGSEND, Date, 0, 0),
    TABCOL(DTENDSEND, Date, 0, 0),
    TABCOL(SIDNEIGHB, Text, kNotNull, 0),
    TABCOL(CNTSENDATT, I32, kNotNull, S_TO_CNT),
    TABCOL(CNTRETRY, I32, kNotNull, S_TO_CNT));

namespace {

zyn::tabfw::Module g_qs{"ISAsqlqs", "QS", "QS", {}, nullptr};
zyn::tabfw::Module g_qe{"ISAsqlqe", "QE", "QE", {}, nullptr};
zyn::tabfw::KeyCond g_qskey;  // CN = value: delQSelem, updQSBegSend, updQSDtendsend

}  // namespace

extern "C" {

/* ---- QS ---------------------------------------------------------------- */

int getQSelemByCn(int32_t cn, QSelem *rec) {
  return tabcols::get_by(g_qs, "getQSelemByCn", tabcols::kQS, rec, tabcols::Clear::no, "QSCN", "CN", cn);
}

int getQSelemByDtVd(const char *dtavail, const char *vdsn, const char *sidorig, QSelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  // A text that does not convert searches for 0, as an empty one does.
  int32_t avail = 0;
  (void)tab_date_to_gmtlong(dtavail != nullptr ? dtavail : "", &avail);
  const char *vd = zyn::tabmod::arg(vdsn);
  const char *orig = zyn::tabmod::arg(sidorig);
  tabcols::Row row(tabcols::kQS, rec);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kQS, {"SIDORIG", "VDSN", "DTAVAIL"});
  const int rc = tabcols::read_one(row, cols, "QSVD", " WHERE DTAVAIL == ? AND VDSN == ? AND SIDORIG == ?",
                                   {zyn::sql::in_var(avail), zyn::sql::in_var(vd), zyn::sql::in_var(orig)});
  if (rc != 0) zyn::tabfw::trace(g_qs, "o", 3, "getQSelemByDtVd select returns %d", rc);
  (void)row.to_record(true);  // no counter column
  zyn::tabmod::copy_field(rec->DTAVAIL, dtavail);
  zyn::tabmod::copy_field(rec->VDSN, vd);
  zyn::tabmod::copy_field(rec->SIDORIG, orig);
  rec->next = nullptr;
  return rc;
}

int getQSelemByCnie(int32_t cnie, QSelem *rec) {
  return tabcols::get_by(g_qs, "getQSelemByCnie", tabcols::kQS, rec, tabcols::Clear::no, "QSCN", "CNIE", cnie);
}

int delQSelem(int32_t cn) {
  return tabcols::delete_by(g_qs, g_qskey, "CN", cn, [cn](int rc) {
    if (rc != DBI_W_END_FETCH) zyn::tabfw::trace(g_qs, "o", 1, "delQSelem exec_delete %d returns %d", cn, rc);
  });
}

int insQSelem(QSelem *rec) { return tabcols::insert(g_qs, tabcols::kQS, rec, "insQSelem"); }

int updQSBegSend(QSelem *rec) {
  return tabcols::update_by(g_qs, g_qskey, tabcols::kQS, rec, {"DTBEGSEND", "CNTSENDATT", "CNTRETRY"}, "updQSBegSend");
}

int updQSDtendsend(QSelem *rec) {
  return tabcols::update_by(g_qs, g_qskey, tabcols::kQS, rec, {"DTENDSEND"}, "updQSDtendsend");
}

int updQSelem(QSelem *rec) { return tabcols::rewrite(tabcols::kQS, rec); }

int freeQSlist(QSelem *head) { return zyn::tabfw::free_list(head); }

int getQSelemList(QSelem *head) {
  std::memset(head, 0, sizeof *head);
  return tabcols::read_list(g_qs, "getQSelemList", head, tabcols::kQS, tabcols::Cols(tabcols::kQS), "QSLIST");
}

int getQSelemListBySid(const char *sidneighb, QSelem *head) {
  (void)sqlReconnect();
  char *sid = zyn::tabmod::arg(sidneighb);
  return zyn::tabfw::read_list(g_qs, "getQSelemListBySid", head, "CLOSE QSLISTSID", [&](QSelem *r, bool first) {
    return first ? rpdsql("DECLARE QSLISTSID CURSOR FOR SELECT CN  FROM QS WHERE SIDNEIGHB = ?", nullptr,
                          lpdbi_char(sid), nullptr, lpdbi_int(&r->CN), nullptr)
                 : rpdsql("FETCH QSLISTSID", nullptr, lpdbi_int(&r->CN), nullptr);
  });
}

int createQStable(void) {
  return zyn::tabmod::create_table(g_qs, "createQStable", tabcols::kQS);
}

/* ---- QE ---------------------------------------------------------------- */

int getQEelemByCn(int32_t cn, QEelem *rec) {
  return tabcols::get_by(g_qe, "getQEelemByCn", tabcols::kQE, rec, tabcols::Clear::no, "QECN", "CN", cn);
}

int delQEelem(int32_t cn) {
  const int rc = tabcols::delete_where(g_qe, "CN", cn);
  if (rc != 0) zyn::tabfw::trace(g_qe, "o", 1, "delQEelem exec_delete %d returns %d", cn, rc);
  return rc;
}

int insQEelem(QEelem *rec) { return tabcols::insert(g_qe, tabcols::kQE, rec, "insQEelem"); }

int updQEelem(QEelem *rec) { return tabcols::rewrite(tabcols::kQE, rec); }

int getQECnBySVD(QEelem *rec) {
  // The statement's three pieces as rpdsql joins them (with single blanks).
  return zyn::tabmod::cn_by_svd(g_qe, "getQECnBySVD", rec,
                                "DECLARE QESVD CURSOR FOR SELECT CN  FROM QE WHERE SIDDEST = ?            AND VDSN = ?"
                                "            AND DTAVAIL = ?",
                                "CLOSE QESVD");
}

int getQEelemList(QEelem *head) {
  return tabcols::read_list(g_qe, "getQEelemList", head, tabcols::kQE, tabcols::Cols(tabcols::kQE), "QELIST");
}

int createQEtable(void) {
  return zyn::tabmod::create_table(g_qe, "createQEtable", tabcols::kQE);
}

}  // extern "C"
