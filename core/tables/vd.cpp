// Access module of the file-description table VD (ISAsqlvd).
//
// Reads and the full rewrite run as SQL text through rpdsql; the insert, the
// delete and the three single-column updates go to the statement execution.
// The updates share one key condition CN = value built at the first such call
// of the process (the delete builds its own on each call).  The table has no
// date column.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE.  Uses tabfw, rpdsql and the statement
// execution.
#include "core/tables/vd.h"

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

// The columns of VD in CREATE order.
constexpr tabcols::Column kVDcols[] = {
    TABCOL(VDelem, CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(VDelem, DSNLOCAL, Text, kNotNull, 0),
    TABCOL(VDelem, RECFM, Text, kNotNull, 0),
    TABCOL(VDelem, MAXRECL, I32, kNotNull, S_TO_CNT),
    TABCOL(VDelem, APPROXSIZE, I32, kNotNull, S_TO_CNT),
    TABCOL(VDelem, FILETYPE, Text, 0, 0),
    TABCOL(VDelem, DISP, Text, kNotNull, 0),
    TABCOL(VDelem, FLAGCOMPR, I16, kNotNull, S_TO_FLAG),
    TABCOL(VDelem, FLAGENCR, I16, kNotNull, S_TO_FLAG),
    TABCOL(VDelem, CODE, Text, kNotNull, 0),
    TABCOL(VDelem, STATUSDSN, Text, kNotNull, 0),
    TABCOL(VDelem, CODETRANS, Text, 0, 0),
    TABCOL(VDelem, CODETABLE, Text, 0, 0),
    TABCOL(VDelem, CRYPT, Text, 0, 0),
    TABCOL(VDelem, CRYPTABLE, Text, 0, 0),
    TABCOL(VDelem, RCOMPRESS, Text, 0, 0),
    TABCOL(VDelem, COMPTABLE, Text, 0, 0),
    TABCOL(VDelem, VFTYP, Text, 0, 0),
};

}  // namespace

const tabcols::Table tabcols::kVD{
    "VD", kVDcols,
    "CREATE TABLE VD ( CN INTEGER NOT NULL,DSNLOCAL CHAR(255) NOT NULL,"
    "RECFM CHAR(2) NOT NULL,MAXRECL INTEGER NOT NULL,APPROXSIZE INTEGER NOT NULL,"
    "FILETYPE CHAR(9),DISP CHAR(2) NOT NULL,FLAGCOMPR SMALLINT NOT NULL,"
    "FLAGENCR SMALLINT NOT NULL,CODE CHAR(5) NOT NULL,STATUSDSN CHAR(2) NOT NULL,"
    "CODETRANS CHAR(2),CODETABLE CHAR(255),CRYPT CHAR(2),CRYPTABLE CHAR(255),"
    "RCOMPRESS CHAR(2),COMPTABLE CHAR(255),VFTYP CHAR(2))",
    "CREATE UNIQUE INDEX PRIM_VD ON VD (CN)"};

namespace {

tabfw::Module g_mod{"ISAsqlvd", "VD", "VD", {}, nullptr};
tabfw::KeyCond g_key;  // CN = value, for the single-column updates

template <class Fill>
int update(const char *fname, bool with_cn, VDelem *rec, Fill fill) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  if (!tabfw::ensure_key(g_mod, g_key, "CN")) return TAB_INTERNAL;
  g_key.set(rec->CN);
  tabfw::ColVals cv(g_mod);
  fill(cv);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_update(1, g_mod.ptd, cv.cols(), cv.vals(), g_key.where());
  if (rc != 0) {
    if (with_cn)
      tabfw::trace(g_mod, "o", 1, "%s exec_update %d returns %d", fname, rec->CN, rc);
    else
      tabfw::trace(g_mod, "o", 1, "%s exec_update returns %d", fname, rc);
  }
  return rc;
}

}  // namespace

extern "C" {

int getVDelemByCn(int32_t cn, VDelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  int32_t key = cn;
  const int rc = rpdsql(
      "DECLARE VDCN CURSOR FOR SELECT DSNLOCAL       , RECFM       , MAXRECL       , APPROXSIZE       , FILETYPE"
      "       , DISP       , FLAGCOMPR       , FLAGENCR       , CODE       , STATUSDSN       , CODETRANS"
      "       , CODETABLE       , CRYPT       , CRYPTABLE       , RCOMPRESS       , COMPTABLE       , VFTYP"
      "  FROM VD WHERE CN = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_char(rec->DSNLOCAL), lpdbi_char(rec->RECFM), lpdbi_int(&rec->MAXRECL),
      lpdbi_int(&rec->APPROXSIZE), lpdbi_char(rec->FILETYPE), lpdbi_char(rec->DISP), lpdbi_short(&rec->FLAGCOMPR),
      lpdbi_short(&rec->FLAGENCR), lpdbi_char(rec->CODE), lpdbi_char(rec->STATUSDSN), lpdbi_char(rec->CODETRANS),
      lpdbi_char(rec->CODETABLE), lpdbi_char(rec->CRYPT), lpdbi_char(rec->CRYPTABLE), lpdbi_char(rec->RCOMPRESS),
      lpdbi_char(rec->COMPTABLE), lpdbi_char(rec->VFTYP), nullptr);
  (void)tabfw::close_cursor("CLOSE VDCN");
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "getVDelemByCn select returns %d", rc);
  rec->CN = cn;
  rec->next = nullptr;
  return rc;
}

int delVDelem(int32_t cn) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_mod, key, "CN")) return TAB_INTERNAL;
  key.set(cn);
  const int rc = exec_delete(1, g_mod.ptd, key.where());
  if (rc != 0) tabfw::trace(g_mod, "o", rc == TAB_NO_MATCH ? 3 : 1, "delVDelem exec_delete returns %d", rc);
  return rc;
}

int insVDelem(VDelem *rec) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::ColVals cv(g_mod);
  cv.i32("CN", rec->CN);
  cv.text("DSNLOCAL", rec->DSNLOCAL);
  cv.text("RECFM", rec->RECFM);
  cv.i32("MAXRECL", rec->MAXRECL);
  cv.i32("APPROXSIZE", rec->APPROXSIZE);
  cv.text("FILETYPE", rec->FILETYPE);
  cv.text("DISP", rec->DISP);
  cv.i16("FLAGCOMPR", rec->FLAGCOMPR);
  cv.i16("FLAGENCR", rec->FLAGENCR);
  cv.text("CODE", rec->CODE);
  cv.text("STATUSDSN", rec->STATUSDSN);
  cv.text("CODETRANS", rec->CODETRANS);
  cv.text("CODETABLE", rec->CODETABLE);
  cv.text("CRYPT", rec->CRYPT);
  cv.text("CRYPTABLE", rec->CRYPTABLE);
  cv.text("RCOMPRESS", rec->RCOMPRESS);
  cv.text("COMPTABLE", rec->COMPTABLE);
  cv.text("VFTYP", rec->VFTYP);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_insert(1, g_mod.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "insVDelem exec_insert returns %d", rc);
  return rc;
}

int updVDFlagsCode(VDelem *rec) {
  return update("updVDFlagsCode", true, rec, [&](tabfw::ColVals &cv) {
    cv.i16("FLAGCOMPR", rec->FLAGCOMPR);
    cv.i16("FLAGENCR", rec->FLAGENCR);
    cv.text("CODE", rec->CODE);
  });
}

int updVDRecfm(VDelem *rec) {
  return update("updVDRecfm", false, rec, [&](tabfw::ColVals &cv) {
    cv.text("RECFM", rec->RECFM);
    cv.i32("MAXRECL", rec->MAXRECL);
  });
}

int updVDStatusdsn(VDelem *rec) {
  return update("updVDStatusdsn", false, rec, [&](tabfw::ColVals &cv) { cv.text("STATUSDSN", rec->STATUSDSN); });
}

int updVDelem(VDelem *rec) {
  if (!tabmod::terminated(rec->DSNLOCAL, rec->RECFM, rec->FILETYPE, rec->DISP, rec->CODE, rec->STATUSDSN,
                          rec->CODETRANS, rec->CODETABLE, rec->CRYPT, rec->CRYPTABLE, rec->RCOMPRESS, rec->COMPTABLE,
                          rec->VFTYP))
    return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE VD ",
                " SET DSNLOCAL = ? , RECFM = ? , MAXRECL = ? , APPROXSIZE = ? , FILETYPE = ? , DISP = ? ,"
                "     FLAGCOMPR = ? , FLAGENCR = ? , CODE = ? , STATUSDSN = ? , CODETRANS = ? , CODETABLE = ? ,"
                "     CRYPT = ? , CRYPTABLE = ? , RCOMPRESS = ? , COMPTABLE = ? , VFTYP = ? ",
                " WHERE CN = ?", nullptr, lpdbi_char(rec->DSNLOCAL), lpdbi_char(rec->RECFM),
                lpdbi_int(&rec->MAXRECL), lpdbi_int(&rec->APPROXSIZE), lpdbi_char(rec->FILETYPE),
                lpdbi_char(rec->DISP), lpdbi_short(&rec->FLAGCOMPR), lpdbi_short(&rec->FLAGENCR),
                lpdbi_char(rec->CODE), lpdbi_char(rec->STATUSDSN), lpdbi_char(rec->CODETRANS),
                lpdbi_char(rec->CODETABLE), lpdbi_char(rec->CRYPT), lpdbi_char(rec->CRYPTABLE),
                lpdbi_char(rec->RCOMPRESS), lpdbi_char(rec->COMPTABLE), lpdbi_char(rec->VFTYP),
                lpdbi_int(&rec->CN), nullptr);
}

int getVDelemList(VDelem *head) {
  (void)sqlReconnect();
  return tabfw::read_list(g_mod, "getVDelemList", head, "CLOSE VDLIST", [&](VDelem *r, bool first) {
    return first
               ? rpdsql("DECLARE VDLIST CURSOR FOR SELECT CN       , DSNLOCAL       , RECFM       , MAXRECL"
                        "       , APPROXSIZE       , FILETYPE       , DISP       , FLAGCOMPR       , FLAGENCR"
                        "       , CODE       , STATUSDSN       , CODETRANS       , CODETABLE       , CRYPT"
                        "       , CRYPTABLE       , RCOMPRESS       , COMPTABLE       , VFTYP  FROM VD ",
                        nullptr, nullptr, lpdbi_int(&r->CN), lpdbi_char(r->DSNLOCAL), lpdbi_char(r->RECFM),
                        lpdbi_int(&r->MAXRECL), lpdbi_int(&r->APPROXSIZE), lpdbi_char(r->FILETYPE),
                        lpdbi_char(r->DISP), lpdbi_short(&r->FLAGCOMPR), lpdbi_short(&r->FLAGENCR),
                        lpdbi_char(r->CODE), lpdbi_char(r->STATUSDSN), lpdbi_char(r->CODETRANS),
                        lpdbi_char(r->CODETABLE), lpdbi_char(r->CRYPT), lpdbi_char(r->CRYPTABLE),
                        lpdbi_char(r->RCOMPRESS), lpdbi_char(r->COMPTABLE), lpdbi_char(r->VFTYP), nullptr)
               : rpdsql("FETCH VDLIST", nullptr, lpdbi_int(&r->CN), lpdbi_char(r->DSNLOCAL), lpdbi_char(r->RECFM),
                        lpdbi_int(&r->MAXRECL), lpdbi_int(&r->APPROXSIZE), lpdbi_char(r->FILETYPE),
                        lpdbi_char(r->DISP), lpdbi_short(&r->FLAGCOMPR), lpdbi_short(&r->FLAGENCR),
                        lpdbi_char(r->CODE), lpdbi_char(r->STATUSDSN), lpdbi_char(r->CODETRANS),
                        lpdbi_char(r->CODETABLE), lpdbi_char(r->CRYPT), lpdbi_char(r->CRYPTABLE),
                        lpdbi_char(r->RCOMPRESS), lpdbi_char(r->COMPTABLE), lpdbi_char(r->VFTYP), nullptr);
  });
}

int createVDtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_mod, "createVDtable", tabcols::kVD);
}

}  // extern "C"
