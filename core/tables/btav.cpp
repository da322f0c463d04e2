// Access modules of the user table BT (ISAsqlbt) and the connection-
// statistics table AV (ISAsqlav).
//
// Reads run as declared cursors through rpdsql, the inserts and the deletes
// go to the statement execution, the updates run as SQL text (untraced).  A
// user's password is stored as the caller gives it and never written to a
// trace: the failure lines of insBTelem list every other column.  AV rows are
// keyed by the owning process's ZYNID, but its updates address every row of a
// station (SID), since several processes may work for one station.
//
// Invariants: every cursor is closed before its function returns; the
// executor gets the keep flag TRUE.  Dates of AV are local.  Uses tabfw,
// rpdsql, the statement execution and the clock of the utility library.
#include "core/tables/btav.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"
#include "util/kox_dattim.h"

namespace {

using tabcols::kKey;
using tabcols::kNotNull;
using tabcols::kSecret;

// The columns of BT in CREATE order.
constexpr tabcols::Column kBTcols[] = {
    TABCOL(BTelem, UID, Text, kKey | kNotNull, 0),
    TABCOL(BTelem, NAMEUSR, Text, kNotNull, 0),
    TABCOL(BTelem, PRIVUSR, Text, kNotNull, 0),
    TABCOL(BTelem, PROFSESS, Text, 0, 0),
    TABCOL(BTelem, LANGUAGE, Text, kNotNull, 0),
    TABCOL(BTelem, PASSWORD, Text, kSecret, 0),
    TABCOL(BTelem, USERSID, Text, 0, 0),
};

}  // namespace

const tabcols::Table tabcols::kBT{
    "BT", kBTcols,
    "CREATE TABLE BT ( UID CHAR(21) NOT NULL,NAMEUSR CHAR(31) NOT NULL,"
    "PRIVUSR CHAR(2) NOT NULL,PROFSESS CHAR(2),LANGUAGE CHAR(2) NOT NULL,PASSWORD CHAR(17),"
    "USERSID CHAR(17))",
    "CREATE UNIQUE INDEX PRIM_BT ON BT (UID)"};

namespace {

// The columns of AV in CREATE order.
constexpr tabcols::Column kAVcols[] = {
    TABCOL(AVelem, SID, Text, kNotNull, 0),
    TABCOL(AVelem, DTLASTCONN, Date, 0, 0),
    TABCOL(AVelem, DTLASTERR, Date, 0, 0),
    TABCOL(AVelem, CNTERRCONN, I32, 0, 0),
    TABCOL(AVelem, CNTIN, I32, 0, 0),
    TABCOL(AVelem, CNTOUT, I32, 0, 0),
    TABCOL(AVelem, CNTCONN, I32, 0, 0),
    TABCOL(AVelem, ZYNID, I32, kKey | kNotNull, 0),
};

}  // namespace

const tabcols::Table tabcols::kAV{
    "AV", kAVcols,
    "CREATE TABLE AV ( SID CHAR(17) NOT NULL,DTLASTCONN INTEGER ,DTLASTERR INTEGER ,"
    "CNTERRCONN INTEGER,CNTIN INTEGER,CNTOUT INTEGER,CNTCONN INTEGER,ZYNID INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_AV ON AV (ZYNID)"};

namespace {

tabfw::Module g_bt{"ISAsqlbt", "BT", "BT", {}, nullptr};
tabfw::Module g_av{"ISAsqlav", "AV", "av", {}, nullptr};

int trace_read(const tabfw::Module &m, const char *fname, int rc) {
  if (rc != 0) tabfw::trace(m, "o", 3, "%s select returns %d", fname, rc);
  return rc;
}

// The seven BT columns of a list row (the head of a DECLARE is bound by the
// caller's form).
int bt_fetch(BTelem *r) {
  return rpdsql("FETCH BTLIST", nullptr, lpdbi_char(r->UID), lpdbi_char(r->NAMEUSR), lpdbi_char(r->PRIVUSR),
                lpdbi_char(r->PROFSESS), lpdbi_char(r->LANGUAGE), lpdbi_char(r->PASSWORD), lpdbi_char(r->USERSID),
                nullptr);
}

// An AV update of every row of rec->SID (SQL form).
template <class... H>
int av_update(const char *set, AVelem *rec, H *...inputs) {
  if (!tabmod::terminated(rec->SID)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE AV ", set, " WHERE SID = ?", nullptr, inputs..., lpdbi_char(rec->SID), nullptr);
}

}  // namespace

extern "C" {

/* ---- BT ----------------------------------------------------------------- */

int getBTelemByUid(const char *uid, BTelem *rec) {
  (void)sqlReconnect();
  char *key = tabmod::arg(uid);
  const int rc = rpdsql(
      "DECLARE BTUID CURSOR FOR SELECT NAMEUSR , PRIVUSR , PROFSESS , LANGUAGE , PASSWORD , USERSID  FROM BT"
      " WHERE UID = ?",
      nullptr, lpdbi_char(key), nullptr, lpdbi_char(rec->NAMEUSR), lpdbi_char(rec->PRIVUSR), lpdbi_char(rec->PROFSESS),
      lpdbi_char(rec->LANGUAGE), lpdbi_char(rec->PASSWORD), lpdbi_char(rec->USERSID), nullptr);
  (void)tabfw::close_cursor("CLOSE BTUID");
  tabmod::copy_field(rec->UID, key);
  rec->next = nullptr;
  return trace_read(g_bt, "getBTelemByUid", rc);
}

int getBTelemByUsersid(const char *usersid, BTelem *rec) {
  (void)sqlReconnect();
  char *key = tabmod::arg(usersid);
  const int rc = rpdsql(
      "DECLARE BTUSERSID CURSOR FOR SELECT NAMEUSR , PRIVUSR , PROFSESS , LANGUAGE , PASSWORD , UID  FROM BT"
      " WHERE USERSID = ?",
      nullptr, lpdbi_char(key), nullptr, lpdbi_char(rec->NAMEUSR), lpdbi_char(rec->PRIVUSR), lpdbi_char(rec->PROFSESS),
      lpdbi_char(rec->LANGUAGE), lpdbi_char(rec->PASSWORD), lpdbi_char(rec->UID), nullptr);
  (void)tabfw::close_cursor("CLOSE BTUSERSID");
  tabmod::copy_field(rec->USERSID, key);
  rec->next = nullptr;
  return trace_read(g_bt, "getBTelemByUsersid", rc);
}

int delBTelem(const char *uid) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_bt);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_bt, key, "UID")) return TAB_INTERNAL;
  key.set(tabmod::arg(uid));
  const int rc = exec_delete(1, g_bt.ptd, key.where());
  if (rc != 0) tabfw::trace(g_bt, "o", 1, "delBTelem exec_delete returns %d", rc);
  return rc;
}

int insBTelem(BTelem *rec) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_bt);
  tabfw::ColVals cv(g_bt);
  cv.text("UID", rec->UID);
  cv.text("NAMEUSR", rec->NAMEUSR);
  cv.text("PRIVUSR", rec->PRIVUSR);
  cv.text("PROFSESS", rec->PROFSESS);
  cv.text("LANGUAGE", rec->LANGUAGE);
  cv.text("PASSWORD", rec->PASSWORD);
  cv.text("USERSID", rec->USERSID);
  if (cv.rc() != 0) return cv.rc();
  const int rc = exec_insert(1, g_bt.ptd, cv.cols(), cv.vals());
  if (rc != 0) {
    tabfw::trace(g_bt, "o", 1, "insBTelem exec_insert returns %d", rc);
    // Every column but the password.
    tabfw::trace(g_bt, "o", 1, "insBTelem >%s< >%s< >%s< >%s< >%s< >%s<", rec->UID, rec->NAMEUSR, rec->PRIVUSR,
                 rec->PROFSESS, rec->LANGUAGE, rec->USERSID);
  }
  return rc;
}

int updBTelem(BTelem *rec) {
  if (!tabmod::terminated(rec->UID, rec->NAMEUSR, rec->PRIVUSR, rec->PROFSESS, rec->LANGUAGE, rec->PASSWORD,
                          rec->USERSID))
    return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE BT ",
                " SET NAMEUSR = ? , PRIVUSR = ? , PROFSESS = ? , LANGUAGE = ? , PASSWORD = ? , USERSID = ? ",
                " WHERE UID = ?", nullptr, lpdbi_char(rec->NAMEUSR), lpdbi_char(rec->PRIVUSR),
                lpdbi_char(rec->PROFSESS), lpdbi_char(rec->LANGUAGE), lpdbi_char(rec->PASSWORD),
                lpdbi_char(rec->USERSID), lpdbi_char(rec->UID), nullptr);
}

int getBTelemList(BTelem *head) {
  (void)sqlReconnect();
  return tabfw::read_list(g_bt, "getBTelemList", head, "CLOSE BTLIST", [&](BTelem *r, bool first) {
    if (!first) return bt_fetch(r);
    return rpdsql("DECLARE BTLIST CURSOR FOR SELECT UID , NAMEUSR , PRIVUSR , PROFSESS , LANGUAGE , PASSWORD ,"
                  " USERSID  FROM BT ",
                  nullptr, nullptr, lpdbi_char(r->UID), lpdbi_char(r->NAMEUSR), lpdbi_char(r->PRIVUSR),
                  lpdbi_char(r->PROFSESS), lpdbi_char(r->LANGUAGE), lpdbi_char(r->PASSWORD), lpdbi_char(r->USERSID),
                  nullptr);
  });
}

int freeBTlist(BTelem *head) {
  tabfw::free_list(head);
  return 0;
}

int createBTtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_bt, "createBTtable", tabcols::kBT);
}

/* ---- AV ----------------------------------------------------------------- */

int getAVCountBySid(const char *sid) {
  (void)sqlReconnect();
  char *key = tabmod::arg(sid);
  char s[sizeof(AVelem{}.SID)] = {};
  int32_t zynid = 0;
  int n = 0;
  int rc = rpdsql("DECLARE AVLIST CURSOR FOR SELECT SID , ZYNID  FROM AV WHERE SID = ?", nullptr, lpdbi_char(key),
                  nullptr, lpdbi_char(s), lpdbi_int(&zynid), nullptr);
  const int rc_decl = rc;
  while (rc == 0) {
    ++n;
    rc = rpdsql("FETCH AVLIST", nullptr, lpdbi_char(s), lpdbi_int(&zynid), nullptr);
  }
  (void)tabfw::close_cursor("CLOSE AVLIST");
  if (rc == TAB_NO_ROW) return n;
  tabfw::trace(g_av, "o", 1, "getAVCountBySid select returns %d", rc_decl != 0 ? rc_decl : rc);
  return -1;
}

int getAVelemList(AVelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  return tabfw::read_list(g_av, "getAVelemList", head, "CLOSE AVLIST", [&](AVelem *r, bool first) {
    return first ? rpdsql("DECLARE AVLIST CURSOR FOR SELECT SID , ZYNID  FROM AV ", nullptr, nullptr,
                          lpdbi_char(r->SID), lpdbi_int(&r->ZYNID), nullptr)
                 : rpdsql("FETCH AVLIST", nullptr, lpdbi_char(r->SID), lpdbi_int(&r->ZYNID), nullptr);
  });
}

int getAVelemListList(const char *sid, AVelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  char *key = tabmod::arg(sid);
  int32_t conn = 0;
  return tabfw::read_list(g_av, "getAVelemListList", head, "CLOSE AVLISTSID", [&](AVelem *r, bool first) {
    conn = 0;
    const int rc = first ? rpdsql("DECLARE AVLISTSID CURSOR FOR SELECT ZYNID , DTLASTCONN  FROM AV WHERE SID = ?",
                                  nullptr, lpdbi_char(key), nullptr, lpdbi_int(&r->ZYNID), lpdbi_int(&conn), nullptr)
                         : rpdsql("FETCH AVLISTSID", nullptr, lpdbi_int(&r->ZYNID), lpdbi_int(&conn), nullptr);
    if (rc == 0) {
      tabmod::copy_field(r->SID, key);
      tabmod::date_out(conn, r->DTLASTCONN);
    }
    return rc;
  });
}

int getAVelemBySid(const char *sid, AVelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  char *key = tabmod::arg(sid);
  int32_t conn = 0;
  int32_t err = 0;
  const int rc = rpdsql(
      "DECLARE AVSID CURSOR FOR SELECT DTLASTCONN , DTLASTERR , CNTERRCONN , CNTIN , CNTOUT , CNTCONN , ZYNID"
      "  FROM AV WHERE SID = ?",
      nullptr, lpdbi_char(key), nullptr, lpdbi_int(&conn), lpdbi_int(&err), lpdbi_int(&rec->CNTERRCONN),
      lpdbi_int(&rec->CNTIN), lpdbi_int(&rec->CNTOUT), lpdbi_int(&rec->CNTCONN), lpdbi_int(&rec->ZYNID), nullptr);
  (void)tabfw::close_cursor("CLOSE AVSID");
  tabmod::date_out(conn, rec->DTLASTCONN);
  tabmod::date_out(err, rec->DTLASTERR);
  tabmod::copy_field(rec->SID, key);
  rec->next = nullptr;
  return trace_read(g_av, "getAVelemBySid", rc);
}

int updAVErrconn(AVelem *rec) {
  int32_t err = 0;
  const int rc = tabmod::date_in(rec->DTLASTERR, &err);
  if (rc != 0) return rc;
  return av_update(" SET CNTERRCONN = ? , DTLASTERR = ? ", rec, lpdbi_int(&rec->CNTERRCONN), lpdbi_int(&err));
}

int updAVConnect(AVelem *rec) {
  int32_t conn = 0;
  const int rc = tabmod::date_in(rec->DTLASTCONN, &conn);
  if (rc != 0) return rc;
  return av_update(" SET CNTOUT = ? , CNTCONN = ? , CNTERRCONN = ? , DTLASTCONN = ? ", rec, lpdbi_int(&rec->CNTOUT),
                   lpdbi_int(&rec->CNTCONN), lpdbi_int(&rec->CNTERRCONN), lpdbi_int(&conn));
}

int updAVDtlastconn(AVelem *rec) {
  int32_t conn = 0;
  const int rc = tabmod::date_in(rec->DTLASTCONN, &conn);
  if (rc != 0) return rc;
  return av_update(" SET DTLASTCONN = ? ", rec, lpdbi_int(&conn));
}

int updAVZynid(AVelem *rec) { return av_update(" SET ZYNID = ? ", rec, lpdbi_int(&rec->ZYNID)); }

int updAVCntin(AVelem *rec) {
  return av_update(" SET CNTIN = ? , CNTCONN = ? ", rec, lpdbi_int(&rec->CNTIN), lpdbi_int(&rec->CNTCONN));
}

int updAVCntout(AVelem *rec) {
  return av_update(" SET CNTOUT = ? , CNTCONN = ? ", rec, lpdbi_int(&rec->CNTOUT), lpdbi_int(&rec->CNTCONN));
}

int delAVelem(int32_t zynid) {
  (void)sqlReconnect();
  tabfw::read_tabspec(g_av);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_av, key, "ZYNID")) return TAB_INTERNAL;
  key.set(zynid);
  const int rc = exec_delete(1, g_av.ptd, key.where());
  if (rc != 0 && rc != TAB_NO_MATCH) tabfw::trace(g_av, "o", 1, "delAVelem for %d exec_delete returns %d", zynid, rc);
  return rc;
}

int delAVelemBySid(const char *sid) {
  if (sid == nullptr) return 0;
  (void)sqlReconnect();
  tabfw::read_tabspec(g_av);
  tabfw::KeyCond key;
  if (!tabfw::ensure_key(g_av, key, "SID")) return TAB_INTERNAL;
  key.set(const_cast<char *>(sid));
  const int rc = exec_delete(1, g_av.ptd, key.where());
  if (rc != 0) tabfw::trace(g_av, "o", 1, "delAVelem for %s exec_delete returns %d", sid, rc);
  return rc;
}

int insAVelem(AVelem *rec) {
  int32_t conn = 0;
  int32_t err = 0;
  int rc = tabmod::date_in(rec->DTLASTCONN, &conn);
  if (rc == 0) rc = tabmod::date_in(rec->DTLASTERR, &err);
  if (rc != 0) return rc;
  if (rec->DTLASTCONN[0] == '\0') conn = kox_time(nullptr);
  (void)sqlReconnect();
  tabfw::read_tabspec(g_av);
  tabfw::ColVals cv(g_av);
  cv.text("SID", rec->SID);
  cv.i32("DTLASTCONN", conn);
  cv.i32("DTLASTERR", err);
  cv.i32("CNTERRCONN", rec->CNTERRCONN);
  cv.i32("CNTIN", rec->CNTIN);
  cv.i32("CNTOUT", rec->CNTOUT);
  cv.i32("CNTCONN", rec->CNTCONN);
  cv.i32("ZYNID", rec->ZYNID);
  if (cv.rc() != 0) return cv.rc();
  rc = exec_insert(1, g_av.ptd, cv.cols(), cv.vals());
  if (rc != 0) tabfw::trace(g_av, "o", 1, "insAVelem exec_insert %d %s returns %d", rec->ZYNID, rec->SID, rc);
  return rc;
}

int freeAVlist(AVelem *head) {
  tabfw::free_list(head);
  return 0;
}

int createAVtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_av, "createAVtable", tabcols::kAV);
}

}  // extern "C"
