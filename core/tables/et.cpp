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

namespace {

using tabcols::kKey;
using tabcols::kNotNull;

// The columns of ET in CREATE order.
constexpr tabcols::Column kETcols[] = {
    TABCOL(ETelem, UID, Text, kKey | kNotNull, 0),
    TABCOL(ETelem, CID, Text, kKey | kNotNull, 0),
    TABCOL(ETelem, SIDDEST, Text, kKey | kNotNull, 0),
    TABCOL(ETelem, CNSE, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(ETelem, CNIE, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(ETelem, CNSK, I32, 0, S_TO_CN),
    TABCOL(ETelem, CNIZ, I32, 0, S_TO_CN),
    TABCOL(ETelem, VDSN, Text, kNotNull, 0),
    TABCOL(ETelem, CODE, Text, kNotNull, 0),
    TABCOL(ETelem, CODETABLE, Text, 0, 0),
    TABCOL(ETelem, FLAGTSTAMP, I16, kNotNull, S_TO_FLAG),
    TABCOL(ETelem, FLAGCOMP, I16, kNotNull, S_TO_FLAG),
    TABCOL(ETelem, FLAGCRYP, I16, kNotNull, S_TO_FLAG),
    TABCOL(ETelem, SIDNEIGHB, Text, 0, 0),
    TABCOL(ETelem, STATUSET, Text, kNotNull, 0),
    TABCOL(ETelem, DELETEDBY, Text, 0, 0),
    TABCOL(ETelem, XIDDELETED, Text, 0, 0),
};

}  // namespace

const tabcols::Table tabcols::kET{
    "ET", kETcols,
    "CREATE TABLE ET ( UID CHAR(21) NOT NULL,CID CHAR(12) NOT NULL,SIDDEST CHAR(17) NOT NULL,"
    "CNSE INTEGER NOT NULL,CNIE INTEGER NOT NULL,CNSK INTEGER,CNIZ INTEGER,"
    "VDSN CHAR(27) NOT NULL,CODE CHAR(5) NOT NULL,CODETABLE CHAR(255),"
    "FLAGTSTAMP SMALLINT NOT NULL,FLAGCOMP SMALLINT NOT NULL,FLAGCRYP SMALLINT NOT NULL,"
    "SIDNEIGHB CHAR(17),STATUSET CHAR(3) NOT NULL,DELETEDBY CHAR(2),XIDDELETED CHAR(21))",
    "CREATE UNIQUE INDEX PRIM_ET ON ET (UID,CID,SIDDEST,CNSE,CNIE)"};

namespace {

tabfw::Module g_mod{"ISAsqlet", "ET", "ET", {}, nullptr};

// An empty key text becomes a single blank.
template <size_t N>
void blank_if_empty(char (&field)[N]) {
  if (field[0] == '\0') {
    field[0] = ' ';
    field[1] = '\0';
  }
}

int trace_read(const char *fname, int rc) {
  if (rc != 0) tabfw::trace(g_mod, "o", 3, "%s select returns %d", fname, rc);
  return rc;
}

// Delete of every row whose integer column equals v.
int delete_by(const char *fname, const char *col, int32_t v) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_mod, key, col)) return TAB_INTERNAL;
  key.set(v);
  const int rc = exec_delete(1, g_mod.ptd, key.where());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "%s exec_delete returns %d", fname, rc);
  return rc;
}

}  // namespace

extern "C" {

int getETelemByCnie(int32_t cnie, ETelem *rec) {
  (void)sqlReconnect();
  int32_t key = cnie;
  const int rc = rpdsql(
      "DECLARE ETCNIE CURSOR FOR SELECT UID , CID , SIDDEST , CNSE , CNSK , CNIZ , VDSN , CODE , CODETABLE ,"
      " FLAGTSTAMP , FLAGCOMP , FLAGCRYP , SIDNEIGHB , STATUSET , DELETEDBY , XIDDELETED  FROM ET WHERE CNIE = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_char(rec->UID), lpdbi_char(rec->CID), lpdbi_char(rec->SIDDEST),
      lpdbi_int(&rec->CNSE), lpdbi_int(&rec->CNSK), lpdbi_int(&rec->CNIZ), lpdbi_char(rec->VDSN),
      lpdbi_char(rec->CODE), lpdbi_char(rec->CODETABLE), lpdbi_short(&rec->FLAGTSTAMP), lpdbi_short(&rec->FLAGCOMP),
      lpdbi_short(&rec->FLAGCRYP), lpdbi_char(rec->SIDNEIGHB), lpdbi_char(rec->STATUSET), lpdbi_char(rec->DELETEDBY),
      lpdbi_char(rec->XIDDELETED), nullptr);
  (void)tabfw::close_cursor("CLOSE ETCNIE");
  rec->CNIE = cnie;
  rec->next = nullptr;
  return trace_read("getETelemByCnie", rc);
}

int getETelemByCnse(int32_t cnse, ETelem *rec) {
  (void)sqlReconnect();
  int32_t key = cnse;
  const int rc = rpdsql(
      "DECLARE ETCNSE CURSOR FOR SELECT UID , CID , SIDDEST , CNIE , CNSK , CNIZ , VDSN , CODE , CODETABLE ,"
      " FLAGTSTAMP , FLAGCOMP , FLAGCRYP , SIDNEIGHB , STATUSET , DELETEDBY , XIDDELETED  FROM ET WHERE CNSE = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_char(rec->UID), lpdbi_char(rec->CID), lpdbi_char(rec->SIDDEST),
      lpdbi_int(&rec->CNIE), lpdbi_int(&rec->CNSK), lpdbi_int(&rec->CNIZ), lpdbi_char(rec->VDSN),
      lpdbi_char(rec->CODE), lpdbi_char(rec->CODETABLE), lpdbi_short(&rec->FLAGTSTAMP), lpdbi_short(&rec->FLAGCOMP),
      lpdbi_short(&rec->FLAGCRYP), lpdbi_char(rec->SIDNEIGHB), lpdbi_char(rec->STATUSET), lpdbi_char(rec->DELETEDBY),
      lpdbi_char(rec->XIDDELETED), nullptr);
  (void)tabfw::close_cursor("CLOSE ETCNSE");
  rec->CNSE = cnse;
  rec->next = nullptr;
  return trace_read("getETelemByCnse", rc);
}

int getETelemByCnsk(int32_t cnsk, ETelem *rec) {
  (void)sqlReconnect();
  int32_t key = cnsk;
  const int rc = rpdsql(
      "DECLARE ETCNSK CURSOR FOR SELECT UID , CID , SIDDEST , CNSE , CNIE , CNIZ , VDSN , CODE , CODETABLE ,"
      " FLAGTSTAMP , FLAGCOMP , FLAGCRYP , SIDNEIGHB , STATUSET , DELETEDBY , XIDDELETED  FROM ET WHERE CNSK = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_char(rec->UID), lpdbi_char(rec->CID), lpdbi_char(rec->SIDDEST),
      lpdbi_int(&rec->CNSE), lpdbi_int(&rec->CNIE), lpdbi_int(&rec->CNIZ), lpdbi_char(rec->VDSN),
      lpdbi_char(rec->CODE), lpdbi_char(rec->CODETABLE), lpdbi_short(&rec->FLAGTSTAMP), lpdbi_short(&rec->FLAGCOMP),
      lpdbi_short(&rec->FLAGCRYP), lpdbi_char(rec->SIDNEIGHB), lpdbi_char(rec->STATUSET), lpdbi_char(rec->DELETEDBY),
      lpdbi_char(rec->XIDDELETED), nullptr);
  (void)tabfw::close_cursor("CLOSE ETCNSK");
  rec->CNSK = cnsk;
  rec->next = nullptr;
  return trace_read("getETelemByCnsk", rc);
}

int getETelemByCniz(int32_t cniz, ETelem *rec) {
  (void)sqlReconnect();
  int32_t key = cniz;
  const int rc = rpdsql(
      "DECLARE ETCNIZ CURSOR FOR SELECT UID , CID , SIDDEST , CNSE , CNIE , CNSK , VDSN , CODE , CODETABLE ,"
      " FLAGTSTAMP , FLAGCOMP , FLAGCRYP , SIDNEIGHB , STATUSET , DELETEDBY , XIDDELETED  FROM ET WHERE CNIZ = ?",
      nullptr, lpdbi_int(&key), nullptr, lpdbi_char(rec->UID), lpdbi_char(rec->CID), lpdbi_char(rec->SIDDEST),
      lpdbi_int(&rec->CNSE), lpdbi_int(&rec->CNIE), lpdbi_int(&rec->CNSK), lpdbi_char(rec->VDSN),
      lpdbi_char(rec->CODE), lpdbi_char(rec->CODETABLE), lpdbi_short(&rec->FLAGTSTAMP), lpdbi_short(&rec->FLAGCOMP),
      lpdbi_short(&rec->FLAGCRYP), lpdbi_char(rec->SIDNEIGHB), lpdbi_char(rec->STATUSET), lpdbi_char(rec->DELETEDBY),
      lpdbi_char(rec->XIDDELETED), nullptr);
  (void)tabfw::close_cursor("CLOSE ETCNIZ");
  rec->CNIZ = cniz;
  rec->next = nullptr;
  return trace_read("getETelemByCniz", rc);
}

int getETelemByKey(const char *uid, const char *cid, const char *siddest, int32_t cnse, int32_t cnie,
                   ETelem *rec) {
  (void)sqlReconnect();
  char *u = tabmod::arg(uid);
  char *c = tabmod::arg(cid);
  char *s = tabmod::arg(siddest);
  int32_t kse = cnse;
  int32_t kie = cnie;
  const int rc = rpdsql(
      "DECLARE ETKEY CURSOR FOR SELECT CNSK , CNIZ , VDSN , CODE , CODETABLE , FLAGTSTAMP , FLAGCOMP , FLAGCRYP ,"
      " SIDNEIGHB , STATUSET , DELETEDBY , XIDDELETED  FROM ET",
      " WHERE UID = ? AND CID = ? AND SIDDEST = ? AND CNSE = ? AND CNIE = ?", nullptr, lpdbi_char(u), lpdbi_char(c),
      lpdbi_char(s), lpdbi_int(&kse), lpdbi_int(&kie), nullptr, lpdbi_int(&rec->CNSK), lpdbi_int(&rec->CNIZ),
      lpdbi_char(rec->VDSN), lpdbi_char(rec->CODE), lpdbi_char(rec->CODETABLE), lpdbi_short(&rec->FLAGTSTAMP),
      lpdbi_short(&rec->FLAGCOMP), lpdbi_short(&rec->FLAGCRYP), lpdbi_char(rec->SIDNEIGHB),
      lpdbi_char(rec->STATUSET), lpdbi_char(rec->DELETEDBY), lpdbi_char(rec->XIDDELETED), nullptr);
  (void)tabfw::close_cursor("CLOSE ETKEY");
  tabmod::copy_field(rec->UID, u);
  tabmod::copy_field(rec->CID, c);
  tabmod::copy_field(rec->SIDDEST, s);
  rec->CNSE = cnse;
  rec->CNIE = cnie;
  blank_if_empty(rec->UID);
  blank_if_empty(rec->CID);
  rec->next = nullptr;
  return trace_read("getETelemByKey", rc);
}

int getETelemList(ETelem *head) {
  (void)sqlReconnect();
  return tabfw::read_list(g_mod, "getETelemList", head, "CLOSE ETLIST", [&](ETelem *r, bool first) {
    return first ? rpdsql("DECLARE ETLIST CURSOR FOR SELECT UID , CID , SIDDEST , CNSE , CNIE , CNSK , CNIZ , VDSN ,"
                          " CODE , CODETABLE , FLAGTSTAMP , FLAGCOMP , FLAGCRYP , SIDNEIGHB , STATUSET , DELETEDBY ,"
                          " XIDDELETED  FROM ET ",
                          nullptr, nullptr, lpdbi_char(r->UID), lpdbi_char(r->CID), lpdbi_char(r->SIDDEST),
                          lpdbi_int(&r->CNSE), lpdbi_int(&r->CNIE), lpdbi_int(&r->CNSK), lpdbi_int(&r->CNIZ),
                          lpdbi_char(r->VDSN), lpdbi_char(r->CODE), lpdbi_char(r->CODETABLE),
                          lpdbi_short(&r->FLAGTSTAMP), lpdbi_short(&r->FLAGCOMP), lpdbi_short(&r->FLAGCRYP),
                          lpdbi_char(r->SIDNEIGHB), lpdbi_char(r->STATUSET), lpdbi_char(r->DELETEDBY),
                          lpdbi_char(r->XIDDELETED), nullptr)
                 : rpdsql("FETCH ETLIST", nullptr, lpdbi_char(r->UID), lpdbi_char(r->CID), lpdbi_char(r->SIDDEST),
                          lpdbi_int(&r->CNSE), lpdbi_int(&r->CNIE), lpdbi_int(&r->CNSK), lpdbi_int(&r->CNIZ),
                          lpdbi_char(r->VDSN), lpdbi_char(r->CODE), lpdbi_char(r->CODETABLE),
                          lpdbi_short(&r->FLAGTSTAMP), lpdbi_short(&r->FLAGCOMP), lpdbi_short(&r->FLAGCRYP),
                          lpdbi_char(r->SIDNEIGHB), lpdbi_char(r->STATUSET), lpdbi_char(r->DELETEDBY),
                          lpdbi_char(r->XIDDELETED), nullptr);
  });
}

int getETelemListByCnse(int32_t cnse, ETelem *head) {
  (void)sqlReconnect();
  int32_t key = cnse;
  return tabfw::read_list(g_mod, "getETelemListByCnse", head, "CLOSE ETLISTSE", [&](ETelem *r, bool first) {
    const int rc =
        first ? rpdsql("DECLARE ETLISTSE CURSOR FOR SELECT UID , CID , SIDDEST , CNIE , CNSK , CNIZ , VDSN , CODE ,"
                       " CODETABLE , FLAGTSTAMP , FLAGCOMP , FLAGCRYP , SIDNEIGHB , STATUSET , DELETEDBY ,"
                       " XIDDELETED  FROM ET",
                       " WHERE CNSE = ? AND STATUSET = 'qn'", nullptr, lpdbi_int(&key), nullptr, lpdbi_char(r->UID),
                       lpdbi_char(r->CID), lpdbi_char(r->SIDDEST), lpdbi_int(&r->CNIE), lpdbi_int(&r->CNSK),
                       lpdbi_int(&r->CNIZ), lpdbi_char(r->VDSN), lpdbi_char(r->CODE), lpdbi_char(r->CODETABLE),
                       lpdbi_short(&r->FLAGTSTAMP), lpdbi_short(&r->FLAGCOMP), lpdbi_short(&r->FLAGCRYP),
                       lpdbi_char(r->SIDNEIGHB), lpdbi_char(r->STATUSET), lpdbi_char(r->DELETEDBY),
                       lpdbi_char(r->XIDDELETED), nullptr)
              : rpdsql("FETCH ETLISTSE", nullptr, lpdbi_char(r->UID), lpdbi_char(r->CID), lpdbi_char(r->SIDDEST),
                       lpdbi_int(&r->CNIE), lpdbi_int(&r->CNSK), lpdbi_int(&r->CNIZ), lpdbi_char(r->VDSN),
                       lpdbi_char(r->CODE), lpdbi_char(r->CODETABLE), lpdbi_short(&r->FLAGTSTAMP),
                       lpdbi_short(&r->FLAGCOMP), lpdbi_short(&r->FLAGCRYP), lpdbi_char(r->SIDNEIGHB),
                       lpdbi_char(r->STATUSET), lpdbi_char(r->DELETEDBY), lpdbi_char(r->XIDDELETED), nullptr);
    if (rc == 0) r->CNSE = cnse;
    return rc;
  });
}

// Rows of an incoming file addressed to (op "=") or not to (op "<>") a
// station; CNIE comes from the argument, and SIDDEST too for "=".
static int list_by_cnie_sid(const char *fname, const char *decl, const char *fetch, const char *close,
                            int32_t cnie, const char *siddest, bool equal, ETelem *head) {
  (void)sqlReconnect();
  int32_t key = cnie;
  char *sid = tabmod::arg(siddest);
  return tabfw::read_list(g_mod, fname, head, close, [&](ETelem *r, bool first) {
    const int rc =
        first ? rpdsql(decl, nullptr, lpdbi_int(&key), lpdbi_char(sid), nullptr, lpdbi_char(r->UID),
                       lpdbi_char(r->CID), lpdbi_char(r->SIDDEST), lpdbi_int(&r->CNSE), lpdbi_int(&r->CNSK),
                       lpdbi_int(&r->CNIZ), lpdbi_char(r->VDSN), lpdbi_char(r->CODE), lpdbi_char(r->CODETABLE),
                       lpdbi_short(&r->FLAGTSTAMP), lpdbi_short(&r->FLAGCOMP), lpdbi_short(&r->FLAGCRYP),
                       lpdbi_char(r->SIDNEIGHB), lpdbi_char(r->STATUSET), lpdbi_char(r->DELETEDBY),
                       lpdbi_char(r->XIDDELETED), nullptr)
              : rpdsql(fetch, nullptr, lpdbi_char(r->UID), lpdbi_char(r->CID), lpdbi_char(r->SIDDEST),
                       lpdbi_int(&r->CNSE), lpdbi_int(&r->CNSK), lpdbi_int(&r->CNIZ), lpdbi_char(r->VDSN),
                       lpdbi_char(r->CODE), lpdbi_char(r->CODETABLE), lpdbi_short(&r->FLAGTSTAMP),
                       lpdbi_short(&r->FLAGCOMP), lpdbi_short(&r->FLAGCRYP), lpdbi_char(r->SIDNEIGHB),
                       lpdbi_char(r->STATUSET), lpdbi_char(r->DELETEDBY), lpdbi_char(r->XIDDELETED), nullptr);
    if (rc == 0) {
      r->CNIE = cnie;
      if (equal) tabmod::copy_field(r->SIDDEST, sid);
    }
    return rc;
  });
}

int getETelemListByCnieSid(int32_t cnie, const char *siddest, ETelem *head) {
  return list_by_cnie_sid("getETelemListByCnieSid",
                          "DECLARE ETLISTCS CURSOR FOR SELECT UID , CID , SIDDEST , CNSE , CNSK , CNIZ , VDSN , CODE ,"
                          " CODETABLE , FLAGTSTAMP , FLAGCOMP , FLAGCRYP , SIDNEIGHB , STATUSET , DELETEDBY ,"
                          " XIDDELETED  FROM ET WHERE CNIE = ? AND SIDDEST = ? AND STATUSET = 'qn'",
                          "FETCH ETLISTCS", "CLOSE ETLISTCS", cnie, siddest, true, head);
}

int getETelemListByCnieNotSid(int32_t cnie, const char *siddest, ETelem *head) {
  return list_by_cnie_sid("getETelemListByCnieNotSid",
                          "DECLARE ETLSTCNS CURSOR FOR SELECT UID , CID , SIDDEST , CNSE , CNSK , CNIZ , VDSN , CODE ,"
                          " CODETABLE , FLAGTSTAMP , FLAGCOMP , FLAGCRYP , SIDNEIGHB , STATUSET , DELETEDBY ,"
                          " XIDDELETED  FROM ET WHERE CNIE = ? AND SIDDEST <> ? AND STATUSET = 'qn'",
                          "FETCH ETLSTCNS", "CLOSE ETLSTCNS", cnie, siddest, false, head);
}

int freeETlist(ETelem *head) {
  tabfw::free_list(head);
  return 0;
}

int insETelem(ETelem *rec) {
  if (!tabmod::terminated(rec->UID, rec->CID)) return tabmod::kTooLong;
  blank_if_empty(rec->UID);
  blank_if_empty(rec->CID);
  (void)sqlReconnect();
  tabfw::read_tabspec(g_mod);
  tabfw::ColVals cv(g_mod);
  cv.text("UID", rec->UID);
  cv.text("CID", rec->CID);
  cv.text("SIDDEST", rec->SIDDEST);
  cv.i32("CNSE", rec->CNSE);
  cv.i32("CNIE", rec->CNIE);
  cv.i32("CNSK", rec->CNSK);
  cv.i32("CNIZ", rec->CNIZ);
  cv.text("VDSN", rec->VDSN);
  cv.text("CODE", rec->CODE);
  cv.text("CODETABLE", rec->CODETABLE);
  cv.i16("FLAGTSTAMP", rec->FLAGTSTAMP);
  cv.i16("FLAGCOMP", rec->FLAGCOMP);
  cv.i16("FLAGCRYP", rec->FLAGCRYP);
  cv.text("SIDNEIGHB", rec->SIDNEIGHB);
  cv.text("STATUSET", rec->STATUSET);
  cv.text("DELETEDBY", rec->DELETEDBY);
  cv.text("XIDDELETED", rec->XIDDELETED);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_insert(1, g_mod.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_mod, "o", 1, "insETelem exec_insert returns %d", rc);
  return rc;
}

int delETelemByCnie(int32_t cnie) { return delete_by("delETelemByCnie", "CNIE", cnie); }

int delETelemByCnse(int32_t cnse) { return delete_by("delETelemByCnse", "CNSE", cnse); }

int delETelem(const char *uid, const char *cid, const char *siddest, int32_t cnse, int32_t cnie) {
  (void)sqlReconnect();
  int32_t kse = cnse;
  int32_t kie = cnie;
  return rpdsql("DELETE FROM ET", " WHERE UID = ? AND CID = ? AND SIDDEST = ? AND CNSE = ? AND CNIE = ?", nullptr,
                lpdbi_char(tabmod::arg(uid)), lpdbi_char(tabmod::arg(cid)), lpdbi_char(tabmod::arg(siddest)),
                lpdbi_int(&kse), lpdbi_int(&kie), nullptr);
}

int updETelem(ETelem *rec) {
  if (!tabmod::terminated(rec->UID, rec->CID, rec->SIDDEST, rec->VDSN, rec->CODE, rec->CODETABLE, rec->SIDNEIGHB,
                          rec->STATUSET, rec->DELETEDBY, rec->XIDDELETED))
    return tabmod::kTooLong;
  blank_if_empty(rec->UID);
  blank_if_empty(rec->CID);
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ",
                " SET CNSK = ? , CNIZ = ? , VDSN = ? , CODE = ? , CODETABLE = ? , FLAGTSTAMP = ? , FLAGCOMP = ? ,"
                "     FLAGCRYP = ? , SIDNEIGHB = ? , STATUSET = ? , DELETEDBY = ? , XIDDELETED = ? ",
                " WHERE UID = ? AND CID = ? AND SIDDEST = ? AND CNSE = ? AND CNIE = ?", nullptr,
                lpdbi_int(&rec->CNSK), lpdbi_int(&rec->CNIZ), lpdbi_char(rec->VDSN), lpdbi_char(rec->CODE),
                lpdbi_char(rec->CODETABLE), lpdbi_short(&rec->FLAGTSTAMP), lpdbi_short(&rec->FLAGCOMP),
                lpdbi_short(&rec->FLAGCRYP), lpdbi_char(rec->SIDNEIGHB), lpdbi_char(rec->STATUSET),
                lpdbi_char(rec->DELETEDBY), lpdbi_char(rec->XIDDELETED), lpdbi_char(rec->UID), lpdbi_char(rec->CID),
                lpdbi_char(rec->SIDDEST), lpdbi_int(&rec->CNSE), lpdbi_int(&rec->CNIE), nullptr);
}

int updETStatusetByCnse(ETelem *rec) {
  if (!tabmod::terminated(rec->STATUSET)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET STATUSET = ? ", " WHERE CNSE = ?", nullptr, lpdbi_char(rec->STATUSET),
                lpdbi_int(&rec->CNSE), nullptr);
}

int updETStatusetByCnie(ETelem *rec) {
  if (!tabmod::terminated(rec->STATUSET)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET STATUSET = ? ", " WHERE CNIE = ?", nullptr, lpdbi_char(rec->STATUSET),
                lpdbi_int(&rec->CNIE), nullptr);
}

int updETCniz(ETelem *rec) {
  if (!tabmod::terminated(rec->UID, rec->CID, rec->SIDDEST)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET CNIZ = ? ",
                " WHERE CNIE = ? AND UID = ? AND CID = ? AND SIDDEST = ? AND STATUSET = 'qn'", nullptr,
                lpdbi_int(&rec->CNIZ), lpdbi_int(&rec->CNIE), lpdbi_char(rec->UID), lpdbi_char(rec->CID),
                lpdbi_char(rec->SIDDEST), nullptr);
}

int updETCnse(ETelem *rec) {
  if (!tabmod::terminated(rec->SIDDEST)) return tabmod::kTooLong;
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
  if (!tabmod::terminated(rec->SIDNEIGHB)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET CNSK = ? ", " WHERE CNSE = ? AND SIDNEIGHB = ? AND STATUSET = 'qn'", nullptr,
                lpdbi_int(&rec->CNSK), lpdbi_int(&rec->CNSE), lpdbi_char(rec->SIDNEIGHB), nullptr);
}

int updETSidneighb(ETelem *rec) {
  if (!tabmod::terminated(rec->SIDDEST, rec->SIDNEIGHB)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ET ", " SET SIDNEIGHB = ? ", " WHERE CNSE = ? AND SIDDEST = ? AND STATUSET = 'qn'", nullptr,
                lpdbi_char(rec->SIDNEIGHB), lpdbi_int(&rec->CNSE), lpdbi_char(rec->SIDDEST), nullptr);
}

int createETtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_mod, "createETtable", tabcols::kET);
}

}  // extern "C"
