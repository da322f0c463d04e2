// Access modules of the station tables ST (ISAsqlst), NK (ISAsqlnk), OP
// (ISAsqlop), LU (ISAsqllu) and LX (ISAsqllx).
//
// Unlike the other tables, every write here runs as SQL text through rpdsql
// with one input descriptor per parameter; the writes report only through
// their code (0 also when an UPDATE or DELETE matches nothing, 256274 for a
// duplicate key) and write no trace line, so no OFTP or LU 6.2 password ever
// reaches a trace.  Reads trace a non-zero result at level 3.
//
// ODETTE ids are unique among stations.  The engine keeps one key index per
// table (SID for OP), so insOPelem and updOPelem check for another station
// with the same id themselves, inside one transaction bracket that holds the
// OP table's lock from the check to the write; a clash is refused with
// 256274, as a second unique index would refuse it.
//
// OP's record order differs from the table's; every statement names its
// columns.  RETRY is a time value in the table and a local date text in the
// record; trailing blanks of ODETTEID are removed before it is written and
// after it is read.
//
// Invariants: every cursor is closed before its function returns.  Uses
// tabfw (traces, list reads), the transaction bracket and rpdsql.
#include "core/tables/station.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// LU: its statements, then its columns in CREATE order.
TABCOLS_TABLE(LU, LUelem,
    "CREATE TABLE LU ( SID CHAR(17) NOT NULL,NETID CHAR(9),LUNAME CHAR(9) NOT NULL,"
    "TPNAME CHAR(65) NOT NULL,USERID CHAR(11) NOT NULL,PASSWORD CHAR(11) NOT NULL,"
    "PROFILE CHAR(65),MODE CHAR(9),SECURITY SMALLINT NOT NULL,FLGSYNC SMALLINT NOT NULL,"
    "FLGCONV SMALLINT NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_LU ON LU (SID)",
    TABCOL(SID, Text, kKey | kNotNull, 0),
    TABCOL(NETID, Text, 0, 0),
    TABCOL(LUNAME, Text, kNotNull, 0),
    TABCOL(TPNAME, Text, kNotNull, 0),
    TABCOL(USERID, Text, kNotNull, 0),
    TABCOL(PASSWORD, Text, kNotNull | kSecret, 0),
    TABCOL(PROFILE, Text, 0, 0),
    TABCOL(MODE, Text, 0, 0),
    TABCOL(SECURITY, I16, kNotNull, 0),
    TABCOL(FLGSYNC, I16, kNotNull, 0),
    TABCOL(FLGCONV, I16, kNotNull, 0));

// LX: its statements, then its columns in CREATE order.
TABCOLS_TABLE(LX, LXelem,
    "CREATE TABLE LX ( SID CHAR(17) NOT NULL,NAME CHAR(12) NOT NULL,TYPE SMALLINT NOT NULL,"
    "LEN INTEGER NOT NULL,VAL CHAR(30) NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_LX ON LX (SID,NAME)",
    TABCOL(SID, Text, kKey | kNotNull, 0),
    TABCOL(NAME, Text, kKey | kNotNull, 0),
    TABCOL(TYPE, I16, kNotNull, 0),
    TABCOL(LEN, I32, kNotNull, 0),
    TABCOL(VAL, Text, kNotNull, 0));

// NK: its statements, then its columns in CREATE order.
TABCOLS_TABLE(NK, NKelem,
    "CREATE TABLE NK ( SID CHAR(17) NOT NULL,FTP CHAR(2) NOT NULL,PROTOCOL CHAR(2) NOT NULL,"
    "PRIORITY SMALLINT NOT NULL,FLAGSUSPND SMALLINT NOT NULL,AUTODIAL CHAR(2) NOT NULL,"
    "DELAY INTEGER,PSESSIONS INTEGER)",
    "CREATE UNIQUE INDEX PRIM_NK ON NK (SID,FTP,PROTOCOL)",
    TABCOL(SID, Text, kKey | kNotNull, 0),
    TABCOL(FTP, Text, kKey | kNotNull, 0),
    TABCOL(PROTOCOL, Text, kKey | kNotNull, 0),
    TABCOL(PRIORITY, I16, kNotNull, 0),
    TABCOL(FLAGSUSPND, I16, kNotNull, 0),
    TABCOL(AUTODIAL, Text, kNotNull, 0),
    TABCOL(DELAY, I32, 0, 0),
    TABCOL(PSESSIONS, I32, 0, 0));

// OP: its statements, then its columns in CREATE order.
TABCOLS_TABLE(OP, OPelem,
    "CREATE TABLE OP ( SID CHAR(17) NOT NULL,ODETTEID CHAR(26) NOT NULL,"
    "PSWFROM CHAR(9) NOT NULL,PSWTO CHAR(9) NOT NULL,SENDBLOCKS INTEGER,RECVBLOCKS INTEGER,"
    "OCREVAL INTEGER,OEXBUF INTEGER,CODEIN CHAR(2),CODEOUT CHAR(2),USERFIELD CHAR(10),"
    "RETRY INTEGER ,EERP_IN CHAR(10),EERP_OUT CHAR(10),VDSNCHAR CHAR(10),"
    "FLAGCOMP SMALLINT NOT NULL,FLAGCRYP SMALLINT NOT NULL,ROUTING CHAR(2),SECURITY CHAR(10),"
    "USEPKI CHAR(4),USEULS CHAR(9),OFTPLEV CHAR(2),USERSEP CHAR(2),DIRECTION CHAR(2),"
    "COMPFLAGS CHAR(16),CRYPFLAGS CHAR(16))",
    "CREATE UNIQUE INDEX PRIM_OP ON OP (SID)",
    TABCOL(SID, Text, kKey | kNotNull, 0),
    TABCOL(ODETTEID, Text, kNotNull, 0),
    TABCOL(PSWFROM, Text, kNotNull | kSecret, 0),
    TABCOL(PSWTO, Text, kNotNull | kSecret, 0),
    TABCOL(SENDBLOCKS, I32, 0, 0),
    TABCOL(RECVBLOCKS, I32, 0, 0),
    TABCOL(OCREVAL, I32, 0, 0),
    TABCOL(OEXBUF, I32, 0, 0),
    TABCOL_CHAR(CODEIN, 2, 0),
    TABCOL_CHAR(CODEOUT, 2, 0),
    TABCOL(USERFIELD, Text, 0, 0),
    TABCOL(RETRY, Date, 0, 0),
    TABCOL(EERP_IN, Text, 0, 0),
    TABCOL(EERP_OUT, Text, 0, 0),
    TABCOL(VDSNCHAR, Text, 0, 0),
    TABCOL(FLAGCOMP, I16, kNotNull, 0),
    TABCOL(FLAGCRYP, I16, kNotNull, 0),
    TABCOL(ROUTING, Text, 0, 0),
    TABCOL(SECURITY, Text, 0, 0),
    TABCOL(USEPKI, Text, 0, 0),
    TABCOL(USEULS, Text, 0, 0),
    TABCOL(OFTPLEV, Text, 0, 0),
    TABCOL(USERSEP, Text, 0, 0),
    TABCOL(DIRECTION, Text, 0, 0),
    TABCOL(COMPFLAGS, Text, 0, 0),
    TABCOL(CRYPFLAGS, Text, 0, 0));

// ST: its statements, then its columns in CREATE order.
TABCOLS_TABLE(ST, STelem,
    "CREATE TABLE ST ( SID CHAR(17) NOT NULL,NETID CHAR(26) NOT NULL,"
    "STATNAME CHAR(31) NOT NULL,PHONE CHAR(30),SIDTYP CHAR(2))",
    "CREATE UNIQUE INDEX PRIM_ST ON ST (SID)",
    TABCOL(SID, Text, kKey | kNotNull, 0),
    TABCOL(NETID, Text, kNotNull, 0),
    TABCOL(STATNAME, Text, kNotNull, 0),
    TABCOL(PHONE, Text, 0, 0),
    TABCOL(SIDTYP, Text, 0, 0));

namespace {

zyn::tabfw::Module g_st{"ISAsqlst", "ST", "ST", {}, nullptr};
zyn::tabfw::Module g_nk{"ISAsqlnk", "NK", "NK", {}, nullptr};
zyn::tabfw::Module g_op{"ISAsqlop", "OP", "OP", {}, nullptr};
zyn::tabfw::Module g_lu{"ISAsqllu", "LU", "LU", {}, nullptr};
zyn::tabfw::Module g_lx{"ISAsqllx", "LX", "LX", {}, nullptr};

// Removes trailing blanks from a NUL-terminated field.
template <size_t N>
void trim_right(char (&field)[N]) {
  size_t n = strnlen(field, N);
  if (n == N) return;  // no NUL: left to the caller's check
  while (n > 0 && field[n - 1] == ' ') field[--n] = '\0';
}

/* ---- OP helpers ---------------------------------------------------------- */

// Whether a station other than sid has the ODETTE id: 0 no, 256274 yes, or
// the read's failure code.
int oid_taken(char *odetteid, const char *sid) {
  char other[sizeof(OPelem{}.SID)] = {};
  int rc = rpdsql("DECLARE OPOIDCHK CURSOR FOR SELECT SID  FROM OP WHERE ODETTEID = ?", nullptr,
                  lpdbi_char(odetteid), nullptr, lpdbi_char(other), nullptr);
  while (rc == 0 && sid != nullptr && std::strcmp(other, sid) == 0)
    rc = rpdsql("FETCH OPOIDCHK", nullptr, lpdbi_char(other), nullptr);
  (void)zyn::tabfw::close_cursor("CLOSE OPOIDCHK");
  if (rc == 0) return DBI_E_NO_DUP;
  return rc == RPDSQL_NO_ROW ? 0 : rc;
}

// The preparations of both writes: every text field terminated, ODETTEID
// trimmed in the caller's record, RETRY converted (in row).
int op_prepare(OPelem *rec, tabcols::Row &row) {
  if (!row.texts_terminated()) return zyn::tabmod::kTooLong;
  trim_right(rec->ODETTEID);
  return row.to_table();
}

// Runs write (the INSERT or UPDATE) after the uniqueness check of the ODETTE
// id, both inside one bracket.
template <class Write>
int op_checked_write(OPelem *rec, const char *own_sid, Write write) {
  zyn::sql::TxGuard tx;
  int rc = tx.begin();
  if (rc == 0) rc = oid_taken(rec->ODETTEID, own_sid);
  if (rc == 0) rc = write();
  if (rc != 0) return rc;
  return tx.commit();
}

// Inserts the record through SQL after the NUL check of its texts.
int checked_insert(const tabcols::Table &t, void *rec) {
  if (!tabcols::Row(t, rec).texts_terminated()) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return tabcols::sql_insert(t, rec);
}

}  // namespace

extern "C" {

/* ---- ST ----------------------------------------------------------------- */

int getSTCount(void) {
  (void)sqlReconnect();
  char sid[sizeof(STelem{}.SID)] = {};
  int n = 0;
  int rc = rpdsql("DECLARE STCNT CURSOR FOR SELECT SID FROM ST", nullptr, nullptr, lpdbi_char(sid), nullptr);
  while (rc == 0) {
    ++n;
    rc = rpdsql("FETCH STCNT", nullptr, lpdbi_char(sid), nullptr);
  }
  (void)zyn::tabfw::close_cursor("CLOSE STCNT");
  return (rc == RPDSQL_NO_ROW) ? n : 0;
}

int getSTelemBySid(const char *sid, STelem *rec) {
  return tabcols::get_by(g_st, "getSTelemBySid", tabcols::kST, rec, tabcols::Clear::yes, "STSID", "SID", sid);
}

int delSTelem(const char *sid) {
  return tabcols::sql_delete_where(tabcols::kST, "SID", sid);
}

int insSTelem(STelem *rec) { return checked_insert(tabcols::kST, rec); }

int updSTelem(STelem *rec) { return tabcols::rewrite(tabcols::kST, rec); }

int getSTelemList(STelem *head) {
  return tabcols::read_list(g_st, "getSTelemList", head, tabcols::kST, tabcols::Cols(tabcols::kST), "STLIST",
                            " ORDER BY SID");
}

int freeSTlist(STelem *head) { return zyn::tabfw::free_list(head); }

int createSTtable(void) {
  return zyn::tabmod::create_table(g_st, "createSTtable", tabcols::kST);
}

/* ---- NK ----------------------------------------------------------------- */

int delNKelemBySid(const char *sid) {
  return tabcols::sql_delete_where(tabcols::kNK, "SID", sid);
}

int insNKelem(NKelem *rec) { return checked_insert(tabcols::kNK, rec); }

int updNKFlagsuspnd(NKelem *rec) {
  if (!zyn::tabmod::terminated(rec->SID)) return zyn::tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE NK ", " SET FLAGSUSPND = ? ", " WHERE SID = ?", nullptr, lpdbi_short(&rec->FLAGSUSPND),
                lpdbi_char(rec->SID), nullptr);
}

int getNKelemListBySid(const char *sid, NKelem *head) {
  const char *key = zyn::tabmod::arg(sid);
  return tabcols::read_list(g_nk, "getNKelemList", head, tabcols::kNK, tabcols::Cols(tabcols::kNK), "NKLISTSID",
                            " WHERE SID = ?", {zyn::sql::in_var(key)});
}

int getNKelemListByFlagsuspnd(int16_t flagsuspnd, NKelem *head) {
  int16_t key = flagsuspnd;
  return tabcols::read_list(g_nk, "getNKelemList", head, tabcols::kNK, tabcols::Cols(tabcols::kNK), "NKLISTSUS",
                            " WHERE FLAGSUSPND = ?", {zyn::sql::in_var(key)});
}

int getNKelemList(NKelem *head) {
  return tabcols::read_list(g_nk, "getNKelemList", head, tabcols::kNK, tabcols::Cols(tabcols::kNK), "NKLIST",
                            " ORDER BY SID");
}

int freeNKlist(NKelem *head) { return zyn::tabfw::free_list(head); }

int createNKtable(void) {
  return zyn::tabmod::create_table(g_nk, "createNKtable", tabcols::kNK);
}

/* ---- OP ----------------------------------------------------------------- */

int getOPelemBySid(const char *sid, OPelem *rec) {
  return tabcols::get_by(g_op, "getOPelemBySid", tabcols::kOP, rec, tabcols::Clear::yes, "OPSID", "SID", sid,
                         [](OPelem *r) { trim_right(r->ODETTEID); });
}

int getOPelemByOid(const char *odetteid, OPelem *head) {
  const char *oid = zyn::tabmod::arg(odetteid);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kOP, {"ODETTEID"});
  return tabcols::read_list(g_op, "getOPelemByOid", head, tabcols::kOP, cols, "OPOID", " WHERE ODETTEID = ?",
                            {zyn::sql::in_var(oid)}, [oid](OPelem *r) {
                              zyn::tabmod::copy_field(r->ODETTEID, oid);
                              trim_right(r->ODETTEID);
                            });
}

int delOPelem(const char *sid) {
  return tabcols::sql_delete_where(tabcols::kOP, "SID", sid);
}

int insOPelem(OPelem *rec) {
  tabcols::Row row(tabcols::kOP, rec);
  const int rc = op_prepare(rec, row);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  return op_checked_write(rec, nullptr, [&] { return tabcols::sql_insert(tabcols::kOP, rec); });
}

int updOPelem(OPelem *rec) {
  tabcols::Row row(tabcols::kOP, rec);
  const int rc = op_prepare(rec, row);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  return op_checked_write(rec, rec->SID, [&] { return tabcols::update(row, tabcols::Cols::non_key(tabcols::kOP)); });
}

int getOPelemList(OPelem *head) {
  return tabcols::read_list(g_op, "getOPelemList", head, tabcols::kOP, tabcols::Cols(tabcols::kOP), "OPLIST", "", {},
                            [](OPelem *r) { trim_right(r->ODETTEID); });
}

int createOPtable(void) {
  (void)sqlReconnect();
  const int rc = zyn::tabmod::create_table(g_op, "createOPtable", tabcols::kOP);
  // The engine keeps one key per table: this second index is refused, and
  // the module checks the uniqueness of ODETTEID itself.  On a table just
  // made that refusal is the expected answer, no fault.
  const int rc_oid = rpdsql("CREATE UNIQUE INDEX IDX_OID ON OP (ODETTEID)", nullptr);
  if (rc == 0 && rc_oid == DBI_E_NO_DUP)
    zyn::tabfw::trace(g_op, "o", 9, "createOPtable: ODETTEID is kept unique by the station module (%d)", rc_oid);
  else if (rc_oid != 0)
    zyn::tabfw::trace(g_op, "o", 1, "createOPtable create index returns %d", rc_oid);
  return rc;
}

/* ---- LU ----------------------------------------------------------------- */

int getLUelemBySid(const char *sid, LUelem *rec) {
  return tabcols::get_by(g_lu, "getLUelemBySid", tabcols::kLU, rec, tabcols::Clear::no, "LUSID", "SID", sid);
}

int delLUelem(const char *sid) {
  return tabcols::sql_delete_where(tabcols::kLU, "SID", sid);
}

int insLUelem(LUelem *rec) { return checked_insert(tabcols::kLU, rec); }

int updLUelem(LUelem *rec) { return tabcols::rewrite(tabcols::kLU, rec); }

int getLUelemList(LUelem *head) {
  std::memset(head, 0, sizeof *head);
  return tabcols::read_list(g_lu, "getLUelemList", head, tabcols::kLU, tabcols::Cols(tabcols::kLU), "LULIST");
}

int createLUtable(void) {
  return zyn::tabmod::create_table(g_lu, "createLUtable", tabcols::kLU);
}

/* ---- LX ----------------------------------------------------------------- */

int getLXelemBySidName(const char *sid, const char *name, LXelem *rec) {
  (void)sqlReconnect();
  const char *ks = zyn::tabmod::arg(sid);
  const char *kn = zyn::tabmod::arg(name);
  tabcols::Row row(tabcols::kLX, rec);
  const int rc = tabcols::read_one(row, tabcols::Cols::non_key(tabcols::kLX), "LXSIDN", " WHERE SID = ? AND NAME = ?",
                                   {zyn::sql::in_var(ks), zyn::sql::in_var(kn)});
  zyn::tabmod::copy_field(rec->SID, ks);
  zyn::tabmod::copy_field(rec->NAME, kn);
  rec->next = nullptr;
  if (rc != 0) zyn::tabfw::trace(g_lx, "o", 3, "getLXelemBySidName select returns %d", rc);
  return rc;
}

int delLXelemBySid(const char *sid) {
  return tabcols::sql_delete_where(tabcols::kLX, "SID", sid);
}

int delLXelem(const char *sid, const char *name) {
  (void)sqlReconnect();
  return rpdsql("DELETE FROM LX WHERE SID = ? AND NAME = ?", nullptr, lpdbi_char(zyn::tabmod::arg(sid)),
                lpdbi_char(zyn::tabmod::arg(name)), nullptr);
}

int insLXelem(LXelem *rec) { return checked_insert(tabcols::kLX, rec); }

int updLXelem(LXelem *rec) { return tabcols::rewrite(tabcols::kLX, rec); }

int getLXelemListByName(const char *name, LXelem *head) {
  const char *key = zyn::tabmod::arg(name);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kLX, {"NAME"});
  return tabcols::read_list(g_lx, "getLXelemListByName", head, tabcols::kLX, cols, "LXNLIST", " WHERE NAME = ?",
                            {zyn::sql::in_var(key)}, [key](LXelem *r) { zyn::tabmod::copy_field(r->NAME, key); });
}

int getLXelemListBySid(const char *sid, LXelem *head) {
  const char *key = zyn::tabmod::arg(sid);
  static const tabcols::Cols cols = tabcols::Cols::except(tabcols::kLX, {"SID"});
  return tabcols::read_list(g_lx, "getLXelemListBySid", head, tabcols::kLX, cols, "LXSLIST", " WHERE SID = ?",
                            {zyn::sql::in_var(key)}, [key](LXelem *r) { zyn::tabmod::copy_field(r->SID, key); });
}

int getLXelemList(LXelem *head) {
  return tabcols::read_list(g_lx, "getLXelemList", head, tabcols::kLX, tabcols::Cols(tabcols::kLX), "LXLIST");
}

int createLXtable(void) {
  (void)sqlReconnect();
  (void)rpdsql(tabcols::kLX.create, nullptr);  // only the index statement's result counts
  const int rc = rpdsql(tabcols::kLX.key, nullptr);
  if (rc != 0) zyn::tabfw::trace(g_lx, "o", 1, "createLXtable create index returns %d", rc);
  return rc;
}

}  // extern "C"
