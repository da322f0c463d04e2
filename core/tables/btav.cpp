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
#include <string>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"
#include "util/kox_dattim.h"

// BT: its statements, then its columns in CREATE order.
TABCOLS_TABLE(BT, BTelem,
    "CREATE TABLE BT ( UID CHAR(21) NOT NULL,NAMEUSR CHAR(31) NOT NULL,"
    "PRIVUSR CHAR(2) NOT NULL,PROFSESS CHAR(2),LANGUAGE CHAR(2) NOT NULL,PASSWORD CHAR(17),"
    "USERSID CHAR(17))",
    "CREATE UNIQUE INDEX PRIM_BT ON BT (UID)",
    TABCOL(UID, Text, kKey | kNotNull, 0),
    TABCOL(NAMEUSR, Text, kNotNull, 0),
    TABCOL(PRIVUSR, Text, kNotNull, 0),
    TABCOL(PROFSESS, Text, 0, 0),
    TABCOL(LANGUAGE, Text, kNotNull, 0),
    TABCOL(PASSWORD, Text, kSecret, 0),
    TABCOL(USERSID, Text, 0, 0));

// AV: its statements, then its columns in CREATE order.
TABCOLS_TABLE(AV, AVelem,
    "CREATE TABLE AV ( SID CHAR(17) NOT NULL,DTLASTCONN INTEGER ,DTLASTERR INTEGER ,"
    "CNTERRCONN INTEGER,CNTIN INTEGER,CNTOUT INTEGER,CNTCONN INTEGER,ZYNID INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_AV ON AV (ZYNID)",
    TABCOL(SID, Text, kNotNull, 0),
    TABCOL(DTLASTCONN, Date, 0, 0),
    TABCOL(DTLASTERR, Date, 0, 0),
    TABCOL(CNTERRCONN, I32, 0, 0),
    TABCOL(CNTIN, I32, 0, 0),
    TABCOL(CNTOUT, I32, 0, 0),
    TABCOL(CNTCONN, I32, 0, 0),
    TABCOL(ZYNID, I32, kKey | kNotNull, 0));

namespace {

zyn::tabfw::Module g_bt{"ISAsqlbt", "BT", "BT", {}, nullptr};
zyn::tabfw::Module g_av{"ISAsqlav", "AV", "av", {}, nullptr};

// An AV update of every row of rec->SID (SQL form).
template <class... H>
int av_update(const char *set, AVelem *rec, H *...inputs) {
  if (!zyn::tabmod::terminated(rec->SID)) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE AV ", set, " WHERE SID = ?", nullptr, inputs..., lpdbi_char(rec->SID), nullptr);
}

}  // namespace

extern "C" {

/* ---- BT ----------------------------------------------------------------- */

int getBTelemByUid(const char *uid, BTelem *rec) {
  return tabcols::get_by(g_bt, "getBTelemByUid", tabcols::kBT, rec, tabcols::Clear::no, "BTUID", "UID", uid);
}

int getBTelemByUsersid(const char *usersid, BTelem *rec) {
  return tabcols::get_by(g_bt, "getBTelemByUsersid", tabcols::kBT, rec, tabcols::Clear::no, "BTUSERSID", "USERSID",
                         usersid);
}

int delBTelem(const char *uid) {
  return tabcols::delete_where(g_bt, "UID", zyn::tabmod::arg(uid), [](int rc) {
    zyn::tabfw::trace(g_bt, "o", 1, "delBTelem exec_delete returns %d", rc);
  });
}

int insBTelem(BTelem *rec) {
  tabcols::Row row(tabcols::kBT, rec);
  return tabcols::insert(g_bt, row, "insBTelem", [rec](int) {
    zyn::tabfw::trace(g_bt, "o", 1, "insBTelem %s", tabcols::shown(tabcols::kBT, rec).c_str());  // no password
  });
}

int updBTelem(BTelem *rec) { return tabcols::rewrite(tabcols::kBT, rec); }

int getBTelemList(BTelem *head) {
  return tabcols::read_list(g_bt, "getBTelemList", head, tabcols::kBT, tabcols::Cols(tabcols::kBT), "BTLIST");
}

int freeBTlist(BTelem *head) { return zyn::tabfw::free_list(head); }

int createBTtable(void) {
  return zyn::tabmod::create_table(g_bt, "createBTtable", tabcols::kBT);
}

/* ---- AV ----------------------------------------------------------------- */

int getAVCountBySid(const char *sid) {
  (void)sqlReconnect();
  char *key = zyn::tabmod::arg(sid);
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
  (void)zyn::tabfw::close_cursor("CLOSE AVLIST");
  if (rc == RPDSQL_NO_ROW) return n;
  zyn::tabfw::trace(g_av, "o", 1, "getAVCountBySid select returns %d", rc_decl != 0 ? rc_decl : rc);
  return -1;
}

int getAVelemList(AVelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  return zyn::tabfw::read_list(g_av, "getAVelemList", head, "CLOSE AVLIST", [&](AVelem *r, bool first) {
    return first ? rpdsql("DECLARE AVLIST CURSOR FOR SELECT SID , ZYNID  FROM AV ", nullptr, nullptr,
                          lpdbi_char(r->SID), lpdbi_int(&r->ZYNID), nullptr)
                 : rpdsql("FETCH AVLIST", nullptr, lpdbi_char(r->SID), lpdbi_int(&r->ZYNID), nullptr);
  });
}

int getAVelemListList(const char *sid, AVelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  char *key = zyn::tabmod::arg(sid);
  int32_t conn = 0;
  return zyn::tabfw::read_list(g_av, "getAVelemListList", head, "CLOSE AVLISTSID", [&](AVelem *r, bool first) {
    conn = 0;
    const int rc = first ? rpdsql("DECLARE AVLISTSID CURSOR FOR SELECT ZYNID , DTLASTCONN  FROM AV WHERE SID = ?",
                                  nullptr, lpdbi_char(key), nullptr, lpdbi_int(&r->ZYNID), lpdbi_int(&conn), nullptr)
                         : rpdsql("FETCH AVLISTSID", nullptr, lpdbi_int(&r->ZYNID), lpdbi_int(&conn), nullptr);
    if (rc == 0) {
      zyn::tabmod::copy_field(r->SID, key);
      zyn::tabmod::date_out(conn, r->DTLASTCONN);
    }
    return rc;
  });
}

int getAVelemBySid(const char *sid, AVelem *rec) {
  return tabcols::get_by(g_av, "getAVelemBySid", tabcols::kAV, rec, tabcols::Clear::yes, "AVSID", "SID", sid);
}

int updAVErrconn(AVelem *rec) {
  int32_t err = 0;
  const int rc = zyn::tabmod::date_in(rec->DTLASTERR, &err);
  if (rc != 0) return rc;
  return av_update(" SET CNTERRCONN = ? , DTLASTERR = ? ", rec, lpdbi_int(&rec->CNTERRCONN), lpdbi_int(&err));
}

int updAVConnect(AVelem *rec) {
  int32_t conn = 0;
  const int rc = zyn::tabmod::date_in(rec->DTLASTCONN, &conn);
  if (rc != 0) return rc;
  return av_update(" SET CNTOUT = ? , CNTCONN = ? , CNTERRCONN = ? , DTLASTCONN = ? ", rec, lpdbi_int(&rec->CNTOUT),
                   lpdbi_int(&rec->CNTCONN), lpdbi_int(&rec->CNTERRCONN), lpdbi_int(&conn));
}

int updAVDtlastconn(AVelem *rec) {
  int32_t conn = 0;
  const int rc = zyn::tabmod::date_in(rec->DTLASTCONN, &conn);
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
  const int rc = tabcols::delete_where(g_av, "ZYNID", zynid);
  if (rc != 0 && rc != DBI_W_END_FETCH) zyn::tabfw::trace(g_av, "o", 1, "delAVelem for %d exec_delete returns %d", zynid, rc);
  return rc;
}

int delAVelemBySid(const char *sid) {
  if (sid == nullptr) return 0;
  return tabcols::delete_where(g_av, "SID", const_cast<char *>(sid), [sid](int rc) {
    zyn::tabfw::trace(g_av, "o", 1, "delAVelem for %s exec_delete returns %d", sid, rc);
  });
}

int insAVelem(AVelem *rec) {
  tabcols::Row row(tabcols::kAV, rec);
  if (const int rc = row.to_table(); rc != 0) return rc;
  if (rec->DTLASTCONN[0] == '\0') row.time(tabcols::kAV.at("DTLASTCONN")) = kox_time(nullptr);
  return tabcols::insert(g_av, row, nullptr, [rec](int rc) {
    zyn::tabfw::trace(g_av, "o", 1, "insAVelem exec_insert %d %s returns %d", rec->ZYNID, rec->SID, rc);
  });
}

int freeAVlist(AVelem *head) { return zyn::tabfw::free_list(head); }

int createAVtable(void) {
  return zyn::tabmod::create_table(g_av, "createAVtable", tabcols::kAV);
}

}  // extern "C"
