// Access module of the recipient table ET (ISAsqlet).
//
// Reads, the updates and the delete by full key run as SQL text through
// rpdsql; the insert and the two deletes by a command number go to the
// statement execution, the deletes with a condition built in the function's
// own storage.  The updates that attach later work (CNSK, CNIZ, CNSE, CNIE,
// SIDNEIGHB) touch only rows still queued (STATUSET 'qn', a literal of the
// statement text).
//
// Blank keys: an empty UID or CID is written as a single blank; the insert and
// the full rewrite change the caller's record so, and getETelemByKey returns
// the blank in the record it fills.  No read clears the record.
//
// Invariants: every cursor is closed before its function returns.  Uses tabfw,
// rpdsql and the statement execution.
#include "core/tables/et.h"

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// ET: its statements, then its columns in CREATE order.
TABCOLS_TABLE(ET, ETelem,
    "CREATE TABLE ET ( UID CHAR(21) NOT NULL,CID CHAR(12) NOT NULL,SIDDEST CHAR(17) NOT NULL,"
    "CNSE INTEGER NOT NULL,CNIE INTEGER NOT NULL,CNSK INTEGER,CNIZ INTEGER,"
    "VDSN CHAR(27) NOT NULL,CODE CHAR(5) NOT NULL,CODETABLE CHAR(255),"
    "FLAGTSTAMP SMALLINT NOT NULL,FLAGCOMP SMALLINT NOT NULL,FLAGCRYP SMALLINT NOT NULL,"
    "SIDNEIGHB CHAR(17),STATUSET CHAR(3) NOT NULL,DELETEDBY CHAR(2),XIDDELETED CHAR(21))",
    "CREATE UNIQUE INDEX PRIM_ET ON ET (UID,CID,SIDDEST,CNSE,CNIE)",
    TABCOL(UID, Text, kKey | kNotNull, 0),
    TABCOL(CID, Text, kKey | kNotNull, 0),
    TABCOL(SIDDEST, Text, kKey | kNotNull, 0),
    TABCOL(CNSE, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CNIE, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CNSK, I32, 0, S_TO_CN),
    TABCOL(CNIZ, I32, 0, S_TO_CN),
    TABCOL(VDSN, Text, kNotNull, 0),
    TABCOL(CODE, Text, kNotNull, 0),
    TABCOL(CODETABLE, Text, 0, 0),
    TABCOL(FLAGTSTAMP, I16, kNotNull, S_TO_FLAG),
    TABCOL(FLAGCOMP, I16, kNotNull, S_TO_FLAG),
    TABCOL(FLAGCRYP, I16, kNotNull, S_TO_FLAG),
    TABCOL(SIDNEIGHB, Text, 0, 0),
    TABCOL(STATUSET, Text, kNotNull, 0),
    TABCOL(DELETEDBY, Text, 0, 0),
    TABCOL(XIDDELETED, Text, 0, 0));

namespace {

zyn::tabfw::Module g_mod{"ISAsqlet", "ET", "ET", {}, nullptr};

// An empty key text becomes a single blank.
template <size_t N>
void blank_if_empty(char (&field)[N]) {
  if (field[0] == '\0') {
    field[0] = ' ';
    field[1] = '\0';
  }
}

int trace_read(const char *fname, int rc) {
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 3, "%s select returns %d", fname, rc);
  return rc;
}

// Delete of every row whose integer column equals v.
int delete_by(const char *fname, const char *col, int32_t v) {
  const int rc = tabcols::delete_where(g_mod, col, v);
  if (rc != 0) zyn::tabfw::trace(g_mod, "o", 1, "%s exec_delete returns %d", fname, rc);
  return rc;
}

// The row whose integer column col equals v, every other column into rec;
// col is set from v.
int read_by(const char *fname, const char *cursor, const char *col, int32_t v, ETelem *rec) {
  return tabcols::get_by(g_mod, fname, tabcols::kET, rec, tabcols::Clear::no, cursor, col, v);
}

}  // namespace

extern "C" {

int getETelemByCnie(int32_t cnie, ETelem *rec) {
  return read_by("getETelemByCnie", "ETCNIE", "CNIE", cnie, rec);
}

int getETelemByCnse(int32_t cnse, ETelem *rec) {
  return read_by("getETelemByCnse", "ETCNSE", "CNSE", cnse, rec);
}

int getETelemByCnsk(int32_t cnsk, ETelem *rec) {
  return read_by("getETelemByCnsk", "ETCNSK", "CNSK", cnsk, rec);
}

int getETelemByCniz(int32_t cniz, ETelem *rec) {
  return read_by("getETelemByCniz", "ETCNIZ", "CNIZ", cniz, rec);
}

int getETelemByKey(const char *uid, const char *cid, const char *siddest, int32_t cnse, int32_t cnie,
                   ETelem *rec) {
  (void)sqlReconnect();
  const char *u = zyn::tabmod::arg(uid);
  const char *c = zyn::tabmod::arg(cid);
  const char *s = zyn::tabmod::arg(siddest);
  int32_t kse = cnse;
  int32_t kie = cnie;
  tabcols::Row row(tabcols::kET, rec);
  const int rc = tabcols::read_one(row, tabcols::Cols::non_key(tabcols::kET), "ETKEY",
                                   " WHERE UID = ? AND CID = ? AND SIDDEST = ? AND CNSE = ? AND CNIE = ?",
                                   {zyn::sql::in_var(u), zyn::sql::in_var(c), zyn::sql::in_var(s), zyn::sql::in_var(kse),
                                    zyn::sql::in_var(kie)});
  zyn::tabmod::copy_field(rec->UID, u);
  zyn::tabmod::copy_field(rec->CID, c);
  zyn::tabmod::copy_field(rec->SIDDEST, s);
  rec->CNSE = cnse;
  rec->CNIE = cnie;
  blank_if_empty(rec->UID);
  blank_if_empty(rec->CID);
  rec->next = nullptr;
  return trace_read("getETelemByKey", rc);
}

int getETelemList(ETelem *head) {
  return tabcols::read_list(g_mod, "getETelemList", head, tabcols::kET, tabcols::Cols(tabcols::kET), "ETLIST");
}

int getETelemListByCnse(int32_t cnse, ETelem *head) {
  int32_t key = cnse;
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kET, {"CNSE"});
  return tabcols::read_list(g_mod, "getETelemListByCnse", head, tabcols::kET, cols, "ETLISTSE",
                            " WHERE CNSE = ? AND STATUSET = 'qn'", {zyn::sql::in_var(key)},
                            [cnse](ETelem *r) { r->CNSE = cnse; });
}

// Rows of an incoming file addressed to (equal) or not to a station; CNIE
// comes from the argument, and SIDDEST too when equal.
static int list_by_cnie_sid(const char *fname, const char *cursor, int32_t cnie, const char *siddest, bool equal,
                            ETelem *head) {
  int32_t key = cnie;
  const char *sid = zyn::tabmod::arg(siddest);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kET, {"CNIE"});
  return tabcols::read_list(g_mod, fname, head, tabcols::kET, cols, cursor,
                            equal ? " WHERE CNIE = ? AND SIDDEST = ? AND STATUSET = 'qn'"
                                  : " WHERE CNIE = ? AND SIDDEST <> ? AND STATUSET = 'qn'",
                            {zyn::sql::in_var(key), zyn::sql::in_var(sid)}, [&](ETelem *r) {
                              r->CNIE = cnie;
                              if (equal) zyn::tabmod::copy_field(r->SIDDEST, sid);
                            });
}

int getETelemListByCnieSid(int32_t cnie, const char *siddest, ETelem *head) {
  return list_by_cnie_sid("getETelemListByCnieSid", "ETLISTCS", cnie, siddest, true, head);
}

int getETelemListByCnieNotSid(int32_t cnie, const char *siddest, ETelem *head) {
  return list_by_cnie_sid("getETelemListByCnieNotSid", "ETLSTCNS", cnie, siddest, false, head);
}

int freeETlist(ETelem *head) { return zyn::tabfw::free_list(head); }

int insETelem(ETelem *rec) {
  if (!zyn::tabmod::terminated(rec->UID, rec->CID)) return zyn::tabmod::kTooLong;
  blank_if_empty(rec->UID);
  blank_if_empty(rec->CID);
  return tabcols::insert(g_mod, tabcols::kET, rec, "insETelem");
}

int delETelemByCnie(int32_t cnie) { return delete_by("delETelemByCnie", "CNIE", cnie); }

int delETelemByCnse(int32_t cnse) { return delete_by("delETelemByCnse", "CNSE", cnse); }

int delETelem(const char *uid, const char *cid, const char *siddest, int32_t cnse, int32_t cnie) {
  (void)sqlReconnect();
  int32_t kse = cnse;
  int32_t kie = cnie;
  return rpdsql("DELETE FROM ET", " WHERE UID = ? AND CID = ? AND SIDDEST = ? AND CNSE = ? AND CNIE = ?", nullptr,
                lpdbi_char(zyn::tabmod::arg(uid)), lpdbi_char(zyn::tabmod::arg(cid)), lpdbi_char(zyn::tabmod::arg(siddest)),
                lpdbi_int(&kse), lpdbi_int(&kie), nullptr);
}

int updETelem(ETelem *rec) {
  tabcols::Row row(tabcols::kET, rec);
  if (!row.texts_terminated()) return zyn::tabmod::kTooLong;
  blank_if_empty(rec->UID);
  blank_if_empty(rec->CID);
  (void)sqlReconnect();
  return tabcols::update(row, tabcols::Cols::non_key(tabcols::kET));
}

int updETStatusetByCnse(ETelem *rec) {
  if (!zyn::tabmod::terminated(rec->STATUSET)) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET STATUSET = ? ", " WHERE CNSE = ?", nullptr, lpdbi_char(rec->STATUSET),
                lpdbi_int(&rec->CNSE), nullptr);
}

int updETStatusetByCnie(ETelem *rec) {
  if (!zyn::tabmod::terminated(rec->STATUSET)) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET STATUSET = ? ", " WHERE CNIE = ?", nullptr, lpdbi_char(rec->STATUSET),
                lpdbi_int(&rec->CNIE), nullptr);
}

int updETCniz(ETelem *rec) {
  if (!zyn::tabmod::terminated(rec->UID, rec->CID, rec->SIDDEST)) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET CNIZ = ? ",
                " WHERE CNIE = ? AND UID = ? AND CID = ? AND SIDDEST = ? AND STATUSET = 'qn'", nullptr,
                lpdbi_int(&rec->CNIZ), lpdbi_int(&rec->CNIE), lpdbi_char(rec->UID), lpdbi_char(rec->CID),
                lpdbi_char(rec->SIDDEST), nullptr);
}

int updETCnse(ETelem *rec) {
  if (!zyn::tabmod::terminated(rec->SIDDEST)) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET CNSE = ? ", " WHERE CNIE = ? AND SIDDEST <> ? AND STATUSET = 'qn'", nullptr,
                lpdbi_int(&rec->CNSE), lpdbi_int(&rec->CNIE), lpdbi_char(rec->SIDDEST), nullptr);
}

int updETCnie(ETelem *rec) {
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET CNIE = ? ", " WHERE CNSK = ? AND STATUSET = 'qn'", nullptr,
                lpdbi_int(&rec->CNIE), lpdbi_int(&rec->CNSK), nullptr);
}

int updETCnsk(ETelem *rec) {
  if (!zyn::tabmod::terminated(rec->SIDNEIGHB)) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET CNSK = ? ", " WHERE CNSE = ? AND SIDNEIGHB = ? AND STATUSET = 'qn'", nullptr,
                lpdbi_int(&rec->CNSK), lpdbi_int(&rec->CNSE), lpdbi_char(rec->SIDNEIGHB), nullptr);
}

int updETSidneighb(ETelem *rec) {
  if (!zyn::tabmod::terminated(rec->SIDDEST, rec->SIDNEIGHB)) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET SIDNEIGHB = ? ", " WHERE CNSE = ? AND SIDDEST = ? AND STATUSET = 'qn'", nullptr,
                lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNSE), lpdbi_char(rec->SIDDEST), nullptr);
}

int createETtable(void) {
  return zyn::tabmod::create_table(g_mod, "createETtable", tabcols::kET);
}

}  // extern "C"
