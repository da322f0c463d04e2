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

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

namespace {

using tabcols::kKey;
using tabcols::kNotNull;

// The columns of QE in CREATE order.
constexpr tabcols::Column kQEcols[] = {
    TABCOL(QEelem, CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(QEelem, SIDNEIGHB, Text, kNotNull, 0),
    TABCOL(QEelem, CNQS, I32, 0, S_TO_CN),
    TABCOL(QEelem, SIDORIG, Text, kNotNull, 0),
    TABCOL(QEelem, SIDDEST, Text, kNotNull, 0),
    TABCOL(QEelem, VDSN, Text, kNotNull, 0),
    TABCOL(QEelem, DTAVAIL, DateUtc, kNotNull, 0),
};

}  // namespace

const tabcols::Table tabcols::kQE{
    "QE", kQEcols,
    "CREATE TABLE QE ( CN INTEGER NOT NULL,SIDNEIGHB CHAR(17) NOT NULL,CNQS INTEGER,"
    "SIDORIG CHAR(17) NOT NULL,SIDDEST CHAR(17) NOT NULL,VDSN CHAR(27) NOT NULL,"
    "DTAVAIL INTEGER  NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_QE ON QE (CN)"};

namespace {

// The columns of QS in CREATE order.
constexpr tabcols::Column kQScols[] = {
    TABCOL(QSelem, CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(QSelem, CNIE, I32, kNotNull, S_TO_CN),
    TABCOL(QSelem, CNQE, I32, kNotNull, S_TO_CN),
    TABCOL(QSelem, SIDORIG, Text, kNotNull, 0),
    TABCOL(QSelem, SIDDEST, Text, kNotNull, 0),
    TABCOL(QSelem, VDSN, Text, kNotNull, 0),
    TABCOL(QSelem, DTAVAIL, DateUtc, kNotNull, 0),
    TABCOL(QSelem, DTBEGSEND, Date, 0, 0),
    TABCOL(QSelem, DTENDSEND, Date, 0, 0),
    TABCOL(QSelem, SIDNEIGHB, Text, kNotNull, 0),
    TABCOL(QSelem, CNTSENDATT, I32, kNotNull, S_TO_CNT),
    TABCOL(QSelem, CNTRETRY, I32, kNotNull, S_TO_CNT),
};

}  // namespace

const tabcols::Table tabcols::kQS{
    "QS", kQScols,
    "CREATE TABLE QS ( CN INTEGER NOT NULL,CNIE INTEGER NOT NULL,CNQE INTEGER NOT NULL,"
    "SIDORIG CHAR(17) NOT NULL,SIDDEST CHAR(17) NOT NULL,VDSN CHAR(27) NOT NULL,"
    "DTAVAIL INTEGER  NOT NULL,DTBEGSEND INTEGER ,DTENDSEND INTEGER ,"
    "SIDNEIGHB CHAR(17) NOT NULL,CNTSENDATT INTEGER NOT NULL,CNTRETRY INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_QS ON QS (CN)"};

namespace {

tabfw::Module g_qs{"ISAsqlqs", "QS", "QS", {}, nullptr};
tabfw::Module g_qe{"ISAsqlqe", "QE", "QE", {}, nullptr};
tabfw::KeyCond g_qskey;  // CN = value: delQSelem, updQSBegSend, updQSDtendsend

struct QSDates {
  int32_t avail = 0;
  int32_t beg = 0;
  int32_t end = 0;
};

void qs_dates_out(const QSDates &d, QSelem *r, bool keep) {
  tabmod::date_out(d.avail, r->DTAVAIL, true, keep);
  tabmod::date_out(d.beg, r->DTBEGSEND, false, keep);
  tabmod::date_out(d.end, r->DTENDSEND, false, keep);
}

int qs_dates_in(QSelem *r, QSDates *d) {
  int rc = tabmod::date_in(r->DTAVAIL, &d->avail, true);
  if (rc == 0) rc = tabmod::date_in(r->DTBEGSEND, &d->beg);
  if (rc == 0) rc = tabmod::date_in(r->DTENDSEND, &d->end);
  return rc;
}

// The QS delete (del) or an update through the prepared condition.
template <class Fill>
int qs_by_key(const char *fname, const char *what, int32_t cn, bool del, Fill fill) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_qs);
  if (!tabfw::ensure_key(g_qs, g_qskey, "CN")) return TAB_INTERNAL;
  g_qskey.set(cn);
  int rc = 0;
  if (del) {
    rc = exec_delete(1, g_qs.ptd, g_qskey.where());
    if (rc == TAB_NO_MATCH) return rc;  // no such row: not worth a line
  } else {
    tabfw::ColVals cv(g_qs);
    fill(cv);
    if (cv.rc() != 0) return cv.rc();
    rc = exec_update(1, g_qs.ptd, cv.cols(), cv.vals(), g_qskey.where());
  }
  if (rc != 0) tabfw::trace(g_qs, "o", 1, "%s %s %d returns %d", fname, what, cn, rc);
  return rc;
}

}  // namespace

extern "C" {

/* ---- QS ---------------------------------------------------------------- */

int getQSelemByCn(int32_t cn, QSelem *rec) {
  (void)sqlReconnect();
  int32_t key = cn;
  QSDates d;
  const int rc = rpdsql(
      "DECLARE QSCN CURSOR FOR SELECT CNIE       , CNQE       , SIDORIG       , SIDDEST       , VDSN       , DTAVAIL"
      "       , DTBEGSEND       , DTENDSEND       , SIDNEIGHB       , CNTSENDATT       , CNTRETRY  FROM QS WHERE CN = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_int(&rec->CNIE), lpdbi_int(&rec->CNQE), lpdbi_char(rec->SIDORIG),
      lpdbi_char(rec->SIDDEST), lpdbi_char(rec->VDSN), lpdbi_int(&d.avail), lpdbi_int(&d.beg), lpdbi_int(&d.end),
      lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNTSENDATT), lpdbi_int(&rec->CNTRETRY), nullptr);
  (void)tabfw::close_cursor("CLOSE QSCN");
  if (rc != 0) tabfw::trace(g_qs, "o", 3, "getQSelemByCn select returns %d", rc);
  qs_dates_out(d, rec, true);
  rec->CN = cn;
  rec->next = nullptr;
  return rc;
}

int getQSelemByDtVd(const char *dtavail, const char *vdsn, const char *sidorig, QSelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  // A text that does not convert searches for 0, as an empty one does.
  int32_t avail = 0;
  (void)tab_date_to_gmtlong(dtavail != nullptr ? dtavail : "", &avail);
  char *vd = tabmod::arg(vdsn);
  char *orig = tabmod::arg(sidorig);
  QSDates d;
  const int rc = rpdsql(
      "DECLARE QSVD CURSOR FOR SELECT CN      , CNIE       , CNQE       , SIDDEST       , DTBEGSEND       , DTENDSEND"
      "       , SIDNEIGHB       , CNTSENDATT       , CNTRETRY  FROM QS  WHERE  DTAVAIL == ?  AND    VDSN  == ?",
      " AND    SIDORIG  == ?", nullptr, lpdbi_int(&avail), lpdbi_char(vd), lpdbi_char(orig), nullptr,
      lpdbi_int(&rec->CN), lpdbi_int(&rec->CNIE), lpdbi_int(&rec->CNQE), lpdbi_char(rec->SIDDEST), lpdbi_int(&d.beg),
      lpdbi_int(&d.end), lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNTSENDATT), lpdbi_int(&rec->CNTRETRY), nullptr);
  (void)tabfw::close_cursor("CLOSE QSVD");
  if (rc != 0) tabfw::trace(g_qs, "o", 3, "getQSelemByDtVd select returns %d", rc);
  qs_dates_out(d, rec, true);
  tabmod::copy_field(rec->DTAVAIL, dtavail);
  tabmod::copy_field(rec->VDSN, vd);
  tabmod::copy_field(rec->SIDORIG, orig);
  rec->next = nullptr;
  return rc;
}

int getQSelemByCnie(int32_t cnie, QSelem *rec) {
  (void)sqlReconnect();
  int32_t key = cnie;
  QSDates d;
  const int rc = rpdsql(
      "DECLARE QSCN CURSOR FOR SELECT CN       , CNQE       , SIDORIG       , SIDDEST       , VDSN       , DTAVAIL"
      "       , DTBEGSEND       , DTENDSEND       , SIDNEIGHB       , CNTSENDATT       , CNTRETRY  FROM QS WHERE CNIE = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_int(&rec->CN), lpdbi_int(&rec->CNQE), lpdbi_char(rec->SIDORIG),
      lpdbi_char(rec->SIDDEST), lpdbi_char(rec->VDSN), lpdbi_int(&d.avail), lpdbi_int(&d.beg), lpdbi_int(&d.end),
      lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNTSENDATT), lpdbi_int(&rec->CNTRETRY), nullptr);
  (void)tabfw::close_cursor("CLOSE QSCN");
  if (rc != 0) tabfw::trace(g_qs, "o", 3, "getQSelemByCnie select returns %d", rc);
  qs_dates_out(d, rec, true);
  rec->CNIE = cnie;
  rec->next = nullptr;
  return rc;
}

int delQSelem(int32_t cn) {
  return qs_by_key("delQSelem", "exec_delete", cn, true, [](tabfw::ColVals &) {});
}

int insQSelem(QSelem *rec) {
  QSDates d;
  int rc = qs_dates_in(rec, &d);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  tabfw::read_tabspec(g_qs);
  tabfw::ColVals cv(g_qs);
  cv.i32("CN", rec->CN);
  cv.i32("CNIE", rec->CNIE);
  cv.i32("CNQE", rec->CNQE);
  cv.text("SIDORIG", rec->SIDORIG);
  cv.text("SIDDEST", rec->SIDDEST);
  cv.text("VDSN", rec->VDSN);
  cv.i32("DTAVAIL", d.avail);
  cv.i32("DTBEGSEND", d.beg);
  cv.i32("DTENDSEND", d.end);
  cv.text("SIDNEIGHB", rec->SIDNEIGHB);
  cv.i32("CNTSENDATT", rec->CNTSENDATT);
  cv.i32("CNTRETRY", rec->CNTRETRY);
  if (cv.rc() != 0) return cv.rc();
  rc = exec_insert(1, g_qs.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_qs, "o", 1, "insQSelem exec_insert returns %d", rc);
  return rc;
}

int updQSBegSend(QSelem *rec) {
  int32_t beg = 0;
  const int rc = tabmod::date_in(rec->DTBEGSEND, &beg);
  if (rc != 0) return rc;
  return qs_by_key("updQSBegSend", "exec_update", rec->CN, false, [&](tabfw::ColVals &cv) {
    cv.i32("DTBEGSEND", beg);
    cv.i32("CNTSENDATT", rec->CNTSENDATT);
    cv.i32("CNTRETRY", rec->CNTRETRY);
  });
}

int updQSDtendsend(QSelem *rec) {
  int32_t end = 0;
  const int rc = tabmod::date_in(rec->DTENDSEND, &end);
  if (rc != 0) return rc;
  return qs_by_key("updQSDtendsend", "exec_update", rec->CN, false,
                   [&](tabfw::ColVals &cv) { cv.i32("DTENDSEND", end); });
}

int updQSelem(QSelem *rec) {
  QSDates d;
  const int rc = qs_dates_in(rec, &d);
  if (rc != 0) return rc;
  if (!tabmod::terminated(rec->SIDORIG, rec->SIDDEST, rec->VDSN, rec->SIDNEIGHB)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE QS ", " SET CNIE = ? , CNQE = ? ", "    ,SIDORIG = ? ,SIDDEST = ? ",
                "    ,VDSN = ? , DTAVAIL  = ? ", "    ,DTBEGSEND = ? , DTENDSEND  = ? ",
                "    ,SIDNEIGHB = ? , CNTSENDATT  = ? , CNTRETRY = ? ", " WHERE CN = ?", nullptr,
                lpdbi_int(&rec->CNIE), lpdbi_int(&rec->CNQE), lpdbi_char(rec->SIDORIG), lpdbi_char(rec->SIDDEST),
                lpdbi_char(rec->VDSN), lpdbi_int(&d.avail), lpdbi_int(&d.beg), lpdbi_int(&d.end),
                lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNTSENDATT), lpdbi_int(&rec->CNTRETRY),
                lpdbi_int(&rec->CN), nullptr);
}

int freeQSlist(QSelem *head) {
  tabfw::free_list(head);
  return 0;
}

int getQSelemList(QSelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  QSDates d;
  return tabfw::read_list(g_qs, "getQSelemList", head, "CLOSE QSLIST", [&](QSelem *r, bool first) {
    d = QSDates{};
    const int rc =
        first ? rpdsql("DECLARE QSLIST CURSOR FOR SELECT CN       , CNIE       , CNQE       , SIDORIG       , SIDDEST"
                       "       , VDSN       , DTAVAIL       , DTBEGSEND       , DTENDSEND       , SIDNEIGHB"
                       "       , CNTSENDATT       , CNTRETRY  FROM QS ",
                       nullptr, nullptr, lpdbi_int(&r->CN), lpdbi_int(&r->CNIE), lpdbi_int(&r->CNQE),
                       lpdbi_char(r->SIDORIG), lpdbi_char(r->SIDDEST), lpdbi_char(r->VDSN), lpdbi_int(&d.avail),
                       lpdbi_int(&d.beg), lpdbi_int(&d.end), lpdbi_char(r->SIDNEIGHB), lpdbi_int(&r->CNTSENDATT),
                       lpdbi_int(&r->CNTRETRY), nullptr)
              : rpdsql("FETCH QSLIST", nullptr, lpdbi_int(&r->CN), lpdbi_int(&r->CNIE), lpdbi_int(&r->CNQE),
                       lpdbi_char(r->SIDORIG), lpdbi_char(r->SIDDEST), lpdbi_char(r->VDSN), lpdbi_int(&d.avail),
                       lpdbi_int(&d.beg), lpdbi_int(&d.end), lpdbi_char(r->SIDNEIGHB), lpdbi_int(&r->CNTSENDATT),
                       lpdbi_int(&r->CNTRETRY), nullptr);
    if (rc == 0) qs_dates_out(d, r, false);
    return rc;
  });
}

int getQSelemListBySid(const char *sidneighb, QSelem *head) {
  (void)sqlReconnect();
  char *sid = tabmod::arg(sidneighb);
  return tabfw::read_list(g_qs, "getQSelemListBySid", head, "CLOSE QSLISTSID", [&](QSelem *r, bool first) {
    return first ? rpdsql("DECLARE QSLISTSID CURSOR FOR SELECT CN  FROM QS WHERE SIDNEIGHB = ?", nullptr,
                          lpdbi_char(sid), nullptr, lpdbi_int(&r->CN), nullptr)
                 : rpdsql("FETCH QSLISTSID", nullptr, lpdbi_int(&r->CN), nullptr);
  });
}

int createQStable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_qs, "createQStable", tabcols::kQS);
}

/* ---- QE ---------------------------------------------------------------- */

int getQEelemByCn(int32_t cn, QEelem *rec) {
  (void)sqlReconnect();
  int32_t key = cn;
  int32_t avail = 0;
  const int rc = rpdsql(
      "DECLARE QECN CURSOR FOR SELECT SIDNEIGHB       , CNQS       , SIDORIG       , SIDDEST       , VDSN"
      "       , DTAVAIL  FROM QE WHERE CN = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNQS), lpdbi_char(rec->SIDORIG),
      lpdbi_char(rec->SIDDEST), lpdbi_char(rec->VDSN), lpdbi_int(&avail), nullptr);
  (void)tabfw::close_cursor("CLOSE QECN");
  if (rc != 0) tabfw::trace(g_qe, "o", 3, "getQEelemByCn select returns %d", rc);
  tabmod::date_out(avail, rec->DTAVAIL, true, true);
  rec->CN = cn;
  rec->next = nullptr;
  return rc;
}

int delQEelem(int32_t cn) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_qe);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_qe, key, "CN")) return TAB_INTERNAL;
  key.set(cn);
  const int rc = exec_delete(1, g_qe.ptd, key.where());
  if (rc != 0) tabfw::trace(g_qe, "o", 1, "delQEelem exec_delete %d returns %d", cn, rc);
  return rc;
}

int insQEelem(QEelem *rec) {
  int32_t avail = 0;
  int rc = tabmod::date_in(rec->DTAVAIL, &avail, true);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  tabfw::read_tabspec(g_qe);
  tabfw::ColVals cv(g_qe);
  cv.i32("CN", rec->CN);
  cv.text("SIDNEIGHB", rec->SIDNEIGHB);
  cv.i32("CNQS", rec->CNQS);
  cv.text("SIDORIG", rec->SIDORIG);
  cv.text("SIDDEST", rec->SIDDEST);
  cv.text("VDSN", rec->VDSN);
  cv.i32("DTAVAIL", avail);
  if (cv.rc() != 0) return cv.rc();
  rc = exec_insert(1, g_qe.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_qe, "o", 1, "insQEelem exec_insert returns %d", rc);
  return rc;
}

int updQEelem(QEelem *rec) {
  int32_t avail = 0;
  const int rc = tabmod::date_in(rec->DTAVAIL, &avail, true);
  if (rc != 0) return rc;
  if (!tabmod::terminated(rec->SIDNEIGHB, rec->SIDORIG, rec->SIDDEST, rec->VDSN)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE QE ", " SET CNQS = ? , ", "     SIDNEIGHB = ? , SIDORIG = ? ,SIDDEST = ? ,",
                "     VDSN = ? , DTAVAIL  = ? ", " WHERE CN = ?", nullptr, lpdbi_int(&rec->CNQS),
                lpdbi_char(rec->SIDNEIGHB), lpdbi_char(rec->SIDORIG), lpdbi_char(rec->SIDDEST), lpdbi_char(rec->VDSN),
                lpdbi_int(&avail), lpdbi_int(&rec->CN), nullptr);
}

int getQECnBySVD(QEelem *rec) {
  int32_t avail = 0;
  int rc = tabmod::date_in(rec->DTAVAIL, &avail, true);
  if (rc != 0) return rc;
  if (!tabmod::terminated(rec->SIDDEST, rec->VDSN)) return tabmod::kTooLong;
  (void)sqlReconnect();
  int32_t cn = rec->CN;
  rc = rpdsql("DECLARE QESVD CURSOR FOR SELECT CN  FROM QE WHERE SIDDEST = ?", "           AND VDSN = ?",
              "           AND DTAVAIL = ?", nullptr, lpdbi_char(rec->SIDDEST), lpdbi_char(rec->VDSN),
              lpdbi_int(&avail), nullptr, lpdbi_int(&cn), nullptr);
  (void)tabfw::close_cursor("CLOSE QESVD");
  if (rc != 0) tabfw::trace(g_qe, "o", 3, "getQECnBySVD select returns %d", rc);
  if (rc == 0) rec->CN = cn;
  rec->next = nullptr;
  return rc;
}

int getQEelemList(QEelem *head) {
  (void)sqlReconnect();
  int32_t avail = 0;
  return tabfw::read_list(g_qe, "getQEelemList", head, "CLOSE QELIST", [&](QEelem *r, bool first) {
    avail = 0;
    const int rc =
        first ? rpdsql("DECLARE QELIST CURSOR FOR SELECT CN       , CNQS       , SIDNEIGHB       , SIDORIG"
                       "       , SIDDEST       , VDSN       , DTAVAIL  FROM qe ",
                       nullptr, nullptr, lpdbi_int(&r->CN), lpdbi_int(&r->CNQS), lpdbi_char(r->SIDNEIGHB),
                       lpdbi_char(r->SIDORIG), lpdbi_char(r->SIDDEST), lpdbi_char(r->VDSN), lpdbi_int(&avail), nullptr)
              : rpdsql("FETCH QELIST", nullptr, lpdbi_int(&r->CN), lpdbi_int(&r->CNQS), lpdbi_char(r->SIDNEIGHB),
                       lpdbi_char(r->SIDORIG), lpdbi_char(r->SIDDEST), lpdbi_char(r->VDSN), lpdbi_int(&avail),
                       nullptr);
    if (rc == 0) tabmod::date_out(avail, r->DTAVAIL, true);
    return rc;
  });
}

int createQEtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_qe, "createQEtable", tabcols::kQE);
}

}  // extern "C"
