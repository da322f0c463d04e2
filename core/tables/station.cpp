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
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/db/txguard.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

namespace {

using tabcols::kKey;
using tabcols::kNotNull;
using tabcols::kSecret;

// The columns of LU in CREATE order.
constexpr tabcols::Column kLUcols[] = {
    TABCOL(LUelem, SID, Text, kKey | kNotNull, 0),
    TABCOL(LUelem, NETID, Text, 0, 0),
    TABCOL(LUelem, LUNAME, Text, kNotNull, 0),
    TABCOL(LUelem, TPNAME, Text, kNotNull, 0),
    TABCOL(LUelem, USERID, Text, kNotNull, 0),
    TABCOL(LUelem, PASSWORD, Text, kNotNull | kSecret, 0),
    TABCOL(LUelem, PROFILE, Text, 0, 0),
    TABCOL(LUelem, MODE, Text, 0, 0),
    TABCOL(LUelem, SECURITY, I16, kNotNull, 0),
    TABCOL(LUelem, FLGSYNC, I16, kNotNull, 0),
    TABCOL(LUelem, FLGCONV, I16, kNotNull, 0),
};

}  // namespace

const tabcols::Table tabcols::kLU{
    "LU", kLUcols,
    "CREATE TABLE LU ( SID CHAR(17) NOT NULL,NETID CHAR(9),LUNAME CHAR(9) NOT NULL,"
    "TPNAME CHAR(65) NOT NULL,USERID CHAR(11) NOT NULL,PASSWORD CHAR(11) NOT NULL,"
    "PROFILE CHAR(65),MODE CHAR(9),SECURITY SMALLINT NOT NULL,FLGSYNC SMALLINT NOT NULL,"
    "FLGCONV SMALLINT NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_LU ON LU (SID)"};

namespace {

// The columns of LX in CREATE order.
constexpr tabcols::Column kLXcols[] = {
    TABCOL(LXelem, SID, Text, kKey | kNotNull, 0),
    TABCOL(LXelem, NAME, Text, kKey | kNotNull, 0),
    TABCOL(LXelem, TYPE, I16, kNotNull, 0),
    TABCOL(LXelem, LEN, I32, kNotNull, 0),
    TABCOL(LXelem, VAL, Text, kNotNull, 0),
};

}  // namespace

const tabcols::Table tabcols::kLX{
    "LX", kLXcols,
    "CREATE TABLE LX ( SID CHAR(17) NOT NULL,NAME CHAR(12) NOT NULL,TYPE SMALLINT NOT NULL,"
    "LEN INTEGER NOT NULL,VAL CHAR(30) NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_LX ON LX (SID,NAME)"};

namespace {

// The columns of NK in CREATE order.
constexpr tabcols::Column kNKcols[] = {
    TABCOL(NKelem, SID, Text, kKey | kNotNull, 0),
    TABCOL(NKelem, FTP, Text, kKey | kNotNull, 0),
    TABCOL(NKelem, PROTOCOL, Text, kKey | kNotNull, 0),
    TABCOL(NKelem, PRIORITY, I16, kNotNull, 0),
    TABCOL(NKelem, FLAGSUSPND, I16, kNotNull, 0),
    TABCOL(NKelem, AUTODIAL, Text, kNotNull, 0),
    TABCOL(NKelem, DELAY, I32, 0, 0),
    TABCOL(NKelem, PSESSIONS, I32, 0, 0),
};

}  // namespace

const tabcols::Table tabcols::kNK{
    "NK", kNKcols,
    "CREATE TABLE NK ( SID CHAR(17) NOT NULL,FTP CHAR(2) NOT NULL,PROTOCOL CHAR(2) NOT NULL,"
    "PRIORITY SMALLINT NOT NULL,FLAGSUSPND SMALLINT NOT NULL,AUTODIAL CHAR(2) NOT NULL,"
    "DELAY INTEGER,PSESSIONS INTEGER)",
    "CREATE UNIQUE INDEX PRIM_NK ON NK (SID,FTP,PROTOCOL)"};

namespace {

// The columns of OP in CREATE order.
constexpr tabcols::Column kOPcols[] = {
    TABCOL(OPelem, SID, Text, kKey | kNotNull, 0),
    TABCOL(OPelem, ODETTEID, Text, kNotNull, 0),
    TABCOL(OPelem, PSWFROM, Text, kNotNull | kSecret, 0),
    TABCOL(OPelem, PSWTO, Text, kNotNull | kSecret, 0),
    TABCOL(OPelem, SENDBLOCKS, I32, 0, 0),
    TABCOL(OPelem, RECVBLOCKS, I32, 0, 0),
    TABCOL(OPelem, OCREVAL, I32, 0, 0),
    TABCOL(OPelem, OEXBUF, I32, 0, 0),
    TABCOL_CHAR(OPelem, CODEIN, 2, 0),
    TABCOL_CHAR(OPelem, CODEOUT, 2, 0),
    TABCOL(OPelem, USERFIELD, Text, 0, 0),
    TABCOL(OPelem, RETRY, Date, 0, 0),
    TABCOL(OPelem, EERP_IN, Text, 0, 0),
    TABCOL(OPelem, EERP_OUT, Text, 0, 0),
    TABCOL(OPelem, VDSNCHAR, Text, 0, 0),
    TABCOL(OPelem, FLAGCOMP, I16, kNotNull, 0),
    TABCOL(OPelem, FLAGCRYP, I16, kNotNull, 0),
    TABCOL(OPelem, ROUTING, Text, 0, 0),
    TABCOL(OPelem, SECURITY, Text, 0, 0),
    TABCOL(OPelem, USEPKI, Text, 0, 0),
    TABCOL(OPelem, USEULS, Text, 0, 0),
    TABCOL(OPelem, OFTPLEV, Text, 0, 0),
    TABCOL(OPelem, USERSEP, Text, 0, 0),
    TABCOL(OPelem, DIRECTION, Text, 0, 0),
    TABCOL(OPelem, COMPFLAGS, Text, 0, 0),
    TABCOL(OPelem, CRYPFLAGS, Text, 0, 0),
};

}  // namespace

const tabcols::Table tabcols::kOP{
    "OP", kOPcols,
    "CREATE TABLE OP ( SID CHAR(17) NOT NULL,ODETTEID CHAR(26) NOT NULL,"
    "PSWFROM CHAR(9) NOT NULL,PSWTO CHAR(9) NOT NULL,SENDBLOCKS INTEGER,RECVBLOCKS INTEGER,"
    "OCREVAL INTEGER,OEXBUF INTEGER,CODEIN CHAR(2),CODEOUT CHAR(2),USERFIELD CHAR(10),"
    "RETRY INTEGER ,EERP_IN CHAR(10),EERP_OUT CHAR(10),VDSNCHAR CHAR(10),"
    "FLAGCOMP SMALLINT NOT NULL,FLAGCRYP SMALLINT NOT NULL,ROUTING CHAR(2),SECURITY CHAR(10),"
    "USEPKI CHAR(4),USEULS CHAR(9),OFTPLEV CHAR(2),USERSEP CHAR(2),DIRECTION CHAR(2),"
    "COMPFLAGS CHAR(16),CRYPFLAGS CHAR(16))",
    "CREATE UNIQUE INDEX PRIM_OP ON OP (SID)"};

namespace {

// The columns of ST in CREATE order.
constexpr tabcols::Column kSTcols[] = {
    TABCOL(STelem, SID, Text, kKey | kNotNull, 0),
    TABCOL(STelem, NETID, Text, kNotNull, 0),
    TABCOL(STelem, STATNAME, Text, kNotNull, 0),
    TABCOL(STelem, PHONE, Text, 0, 0),
    TABCOL(STelem, SIDTYP, Text, 0, 0),
};

}  // namespace

const tabcols::Table tabcols::kST{
    "ST", kSTcols,
    "CREATE TABLE ST ( SID CHAR(17) NOT NULL,NETID CHAR(26) NOT NULL,"
    "STATNAME CHAR(31) NOT NULL,PHONE CHAR(30),SIDTYP CHAR(2))",
    "CREATE UNIQUE INDEX PRIM_ST ON ST (SID)"};

namespace {

tabfw::Module g_st{"ISAsqlst", "ST", "ST", {}, nullptr};
tabfw::Module g_nk{"ISAsqlnk", "NK", "NK", {}, nullptr};
tabfw::Module g_op{"ISAsqlop", "OP", "OP", {}, nullptr};
tabfw::Module g_lu{"ISAsqllu", "LU", "LU", {}, nullptr};
tabfw::Module g_lx{"ISAsqllx", "LX", "LX", {}, nullptr};

int trace_read(const tabfw::Module &m, const char *fname, int rc) {
  if (rc != 0) tabfw::trace(m, "o", 3, "%s select returns %d", fname, rc);
  return rc;
}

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
  (void)tabfw::close_cursor("CLOSE OPOIDCHK");
  if (rc == 0) return TAB_DUPLICATE;
  return rc == TAB_NO_ROW ? 0 : rc;
}

// The preparations of both writes: ODETTEID trimmed in the caller's record,
// RETRY converted, every text field terminated.
int op_prepare(OPelem *rec, int32_t *retry) {
  if (!tabmod::terminated(rec->SID, rec->PSWFROM, rec->PSWTO, rec->ODETTEID, rec->CODEIN, rec->CODEOUT,
                          rec->USERFIELD, rec->EERP_IN, rec->EERP_OUT, rec->VDSNCHAR, rec->ROUTING, rec->SECURITY,
                          rec->USEPKI, rec->USEULS, rec->OFTPLEV, rec->USERSEP, rec->DIRECTION, rec->COMPFLAGS,
                          rec->CRYPFLAGS))
    return tabmod::kTooLong;
  trim_right(rec->ODETTEID);
  return tabmod::date_in(rec->RETRY, retry);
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

// The OP list rows (getOPelemList: all 26 columns; by_oid: SID and the 24
// columns other than ODETTEID).
int op_list_row(const char *decl, const char *fetch, char *oid, bool first, OPelem *r, int32_t *retry) {
  if (oid != nullptr) {
    if (first)
      return rpdsql(decl, nullptr, lpdbi_char(oid), nullptr, lpdbi_char(r->SID), lpdbi_char(r->PSWFROM),
                    lpdbi_char(r->PSWTO), lpdbi_int(&r->SENDBLOCKS), lpdbi_int(&r->RECVBLOCKS),
                    lpdbi_int(&r->OCREVAL), lpdbi_int(&r->OEXBUF), lpdbi_char(r->CODEIN), lpdbi_char(r->CODEOUT),
                    lpdbi_char(r->USERFIELD), lpdbi_int(retry), lpdbi_char(r->EERP_IN), lpdbi_char(r->EERP_OUT),
                    lpdbi_char(r->VDSNCHAR), lpdbi_short(&r->FLAGCOMP), lpdbi_short(&r->FLAGCRYP),
                    lpdbi_char(r->ROUTING), lpdbi_char(r->SECURITY), lpdbi_char(r->USEPKI), lpdbi_char(r->USEULS),
                    lpdbi_char(r->OFTPLEV), lpdbi_char(r->USERSEP), lpdbi_char(r->DIRECTION), lpdbi_char(r->COMPFLAGS),
                    lpdbi_char(r->CRYPFLAGS), nullptr);
    return rpdsql(fetch, nullptr, lpdbi_char(r->SID), lpdbi_char(r->PSWFROM), lpdbi_char(r->PSWTO),
                  lpdbi_int(&r->SENDBLOCKS), lpdbi_int(&r->RECVBLOCKS), lpdbi_int(&r->OCREVAL), lpdbi_int(&r->OEXBUF),
                  lpdbi_char(r->CODEIN), lpdbi_char(r->CODEOUT), lpdbi_char(r->USERFIELD), lpdbi_int(retry),
                  lpdbi_char(r->EERP_IN), lpdbi_char(r->EERP_OUT), lpdbi_char(r->VDSNCHAR), lpdbi_short(&r->FLAGCOMP),
                  lpdbi_short(&r->FLAGCRYP), lpdbi_char(r->ROUTING), lpdbi_char(r->SECURITY), lpdbi_char(r->USEPKI),
                  lpdbi_char(r->USEULS), lpdbi_char(r->OFTPLEV), lpdbi_char(r->USERSEP), lpdbi_char(r->DIRECTION),
                  lpdbi_char(r->COMPFLAGS), lpdbi_char(r->CRYPFLAGS), nullptr);
  }
  if (first)
    return rpdsql(decl, nullptr, nullptr, lpdbi_char(r->SID), lpdbi_char(r->ODETTEID), lpdbi_char(r->PSWFROM),
                  lpdbi_char(r->PSWTO), lpdbi_int(&r->SENDBLOCKS), lpdbi_int(&r->RECVBLOCKS), lpdbi_int(&r->OCREVAL),
                  lpdbi_int(&r->OEXBUF), lpdbi_char(r->CODEIN), lpdbi_char(r->CODEOUT), lpdbi_char(r->USERFIELD),
                  lpdbi_int(retry), lpdbi_char(r->EERP_IN), lpdbi_char(r->EERP_OUT), lpdbi_char(r->VDSNCHAR),
                  lpdbi_short(&r->FLAGCOMP), lpdbi_short(&r->FLAGCRYP), lpdbi_char(r->ROUTING),
                  lpdbi_char(r->SECURITY), lpdbi_char(r->USEPKI), lpdbi_char(r->USEULS), lpdbi_char(r->OFTPLEV),
                  lpdbi_char(r->USERSEP), lpdbi_char(r->DIRECTION), lpdbi_char(r->COMPFLAGS),
                  lpdbi_char(r->CRYPFLAGS), nullptr);
  return rpdsql(fetch, nullptr, lpdbi_char(r->SID), lpdbi_char(r->ODETTEID), lpdbi_char(r->PSWFROM),
                lpdbi_char(r->PSWTO), lpdbi_int(&r->SENDBLOCKS), lpdbi_int(&r->RECVBLOCKS), lpdbi_int(&r->OCREVAL),
                lpdbi_int(&r->OEXBUF), lpdbi_char(r->CODEIN), lpdbi_char(r->CODEOUT), lpdbi_char(r->USERFIELD),
                lpdbi_int(retry), lpdbi_char(r->EERP_IN), lpdbi_char(r->EERP_OUT), lpdbi_char(r->VDSNCHAR),
                lpdbi_short(&r->FLAGCOMP), lpdbi_short(&r->FLAGCRYP), lpdbi_char(r->ROUTING), lpdbi_char(r->SECURITY),
                lpdbi_char(r->USEPKI), lpdbi_char(r->USEULS), lpdbi_char(r->OFTPLEV), lpdbi_char(r->USERSEP),
                lpdbi_char(r->DIRECTION), lpdbi_char(r->COMPFLAGS), lpdbi_char(r->CRYPFLAGS), nullptr);
}

// The NK list rows: all eight columns; the selection (if any) is bound by
// the caller's DECLARE form.
template <class Declare>
int nk_list(const char *fname, const char *close, const char *fetch, NKelem *head, Declare declare) {
  (void)sqlReconnect();
  return tabfw::read_list(g_nk, fname, head, close, [&](NKelem *r, bool first) {
    if (first) return declare(r);
    return rpdsql(fetch, nullptr, lpdbi_char(r->SID), lpdbi_char(r->FTP), lpdbi_char(r->PROTOCOL),
                  lpdbi_short(&r->PRIORITY), lpdbi_short(&r->FLAGSUSPND), lpdbi_char(r->AUTODIAL),
                  lpdbi_int(&r->DELAY), lpdbi_int(&r->PSESSIONS), nullptr);
  });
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
  (void)tabfw::close_cursor("CLOSE STCNT");
  return (rc == TAB_NO_ROW) ? n : 0;
}

int getSTelemBySid(const char *sid, STelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  char *key = tabmod::arg(sid);
  const int rc = rpdsql("DECLARE STSID CURSOR FOR SELECT NETID , STATNAME , PHONE , SIDTYP  FROM ST WHERE SID = ?",
                        nullptr, lpdbi_char(key), nullptr, lpdbi_char(rec->NETID), lpdbi_char(rec->STATNAME),
                        lpdbi_char(rec->PHONE), lpdbi_char(rec->SIDTYP), nullptr);
  (void)tabfw::close_cursor("CLOSE STSID");
  tabmod::copy_field(rec->SID, key);
  rec->next = nullptr;
  return trace_read(g_st, "getSTelemBySid", rc);
}

int delSTelem(const char *sid) {
  (void)sqlReconnect();
  return rpdsql("DELETE FROM ST WHERE SID = ?", nullptr, lpdbi_char(tabmod::arg(sid)), nullptr);
}

int insSTelem(STelem *rec) {
  if (!tabmod::terminated(rec->SID, rec->NETID, rec->STATNAME, rec->PHONE, rec->SIDTYP)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("INSERT INTO ST ( SID , NETID , STATNAME , PHONE , SIDTYP )", " VALUES( ? , ? , ? , ? , ? )", nullptr,
                lpdbi_char(rec->SID), lpdbi_char(rec->NETID), lpdbi_char(rec->STATNAME), lpdbi_char(rec->PHONE),
                lpdbi_char(rec->SIDTYP), nullptr);
}

int updSTelem(STelem *rec) {
  if (!tabmod::terminated(rec->SID, rec->NETID, rec->STATNAME, rec->PHONE, rec->SIDTYP)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE ST ", " SET NETID = ? , STATNAME = ? , PHONE = ? , SIDTYP = ? ", " WHERE SID = ?", nullptr,
                lpdbi_char(rec->NETID), lpdbi_char(rec->STATNAME), lpdbi_char(rec->PHONE), lpdbi_char(rec->SIDTYP),
                lpdbi_char(rec->SID), nullptr);
}

int getSTelemList(STelem *head) {
  (void)sqlReconnect();
  return tabfw::read_list(g_st, "getSTelemList", head, "CLOSE STLIST", [&](STelem *r, bool first) {
    return first ? rpdsql("DECLARE STLIST CURSOR FOR SELECT SID , NETID , STATNAME , PHONE , SIDTYP  FROM ST",
                          " ORDER BY SID ", nullptr, nullptr, lpdbi_char(r->SID), lpdbi_char(r->NETID),
                          lpdbi_char(r->STATNAME), lpdbi_char(r->PHONE), lpdbi_char(r->SIDTYP), nullptr)
                 : rpdsql("FETCH STLIST", nullptr, lpdbi_char(r->SID), lpdbi_char(r->NETID), lpdbi_char(r->STATNAME),
                          lpdbi_char(r->PHONE), lpdbi_char(r->SIDTYP), nullptr);
  });
}

int freeSTlist(STelem *head) {
  tabfw::free_list(head);
  return 0;
}

int createSTtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_st, "createSTtable", tabcols::kST);
}

/* ---- NK ----------------------------------------------------------------- */

int delNKelemBySid(const char *sid) {
  (void)sqlReconnect();
  return rpdsql("DELETE FROM NK WHERE SID = ?", nullptr, lpdbi_char(tabmod::arg(sid)), nullptr);
}

int insNKelem(NKelem *rec) {
  if (!tabmod::terminated(rec->SID, rec->FTP, rec->PROTOCOL, rec->AUTODIAL)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("INSERT INTO NK ( SID , FTP , PROTOCOL , PRIORITY , FLAGSUSPND , AUTODIAL , DELAY , PSESSIONS )",
                " VALUES( ? , ? , ? , ? , ? , ? , ? , ? )", nullptr, lpdbi_char(rec->SID), lpdbi_char(rec->FTP),
                lpdbi_char(rec->PROTOCOL), lpdbi_short(&rec->PRIORITY), lpdbi_short(&rec->FLAGSUSPND),
                lpdbi_char(rec->AUTODIAL), lpdbi_int(&rec->DELAY), lpdbi_int(&rec->PSESSIONS), nullptr);
}

int updNKFlagsuspnd(NKelem *rec) {
  if (!tabmod::terminated(rec->SID)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE NK ", " SET FLAGSUSPND = ? ", " WHERE SID = ?", nullptr, lpdbi_short(&rec->FLAGSUSPND),
                lpdbi_char(rec->SID), nullptr);
}

int getNKelemListBySid(const char *sid, NKelem *head) {
  char *key = tabmod::arg(sid);
  return nk_list("getNKelemList", "CLOSE NKLISTSID", "FETCH NKLISTSID", head, [&](NKelem *r) {
    return rpdsql("DECLARE NKLISTSID CURSOR FOR SELECT SID , FTP , PROTOCOL , PRIORITY , FLAGSUSPND , AUTODIAL ,"
                  " DELAY , PSESSIONS  FROM NK WHERE SID = ?",
                  nullptr, lpdbi_char(key), nullptr, lpdbi_char(r->SID), lpdbi_char(r->FTP), lpdbi_char(r->PROTOCOL),
                  lpdbi_short(&r->PRIORITY), lpdbi_short(&r->FLAGSUSPND), lpdbi_char(r->AUTODIAL),
                  lpdbi_int(&r->DELAY), lpdbi_int(&r->PSESSIONS), nullptr);
  });
}

int getNKelemListByFlagsuspnd(int16_t flagsuspnd, NKelem *head) {
  int16_t key = flagsuspnd;
  return nk_list("getNKelemList", "CLOSE NKLISTSUS", "FETCH NKLISTSUS", head, [&](NKelem *r) {
    return rpdsql("DECLARE NKLISTSUS CURSOR FOR SELECT SID , FTP , PROTOCOL , PRIORITY , FLAGSUSPND , AUTODIAL ,"
                  " DELAY , PSESSIONS  FROM NK WHERE FLAGSUSPND = ?",
                  nullptr, lpdbi_short(&key), nullptr, lpdbi_char(r->SID), lpdbi_char(r->FTP),
                  lpdbi_char(r->PROTOCOL), lpdbi_short(&r->PRIORITY), lpdbi_short(&r->FLAGSUSPND),
                  lpdbi_char(r->AUTODIAL), lpdbi_int(&r->DELAY), lpdbi_int(&r->PSESSIONS), nullptr);
  });
}

int getNKelemList(NKelem *head) {
  return nk_list("getNKelemList", "CLOSE NKLIST", "FETCH NKLIST", head, [&](NKelem *r) {
    return rpdsql("DECLARE NKLIST CURSOR FOR SELECT SID , FTP , PROTOCOL , PRIORITY , FLAGSUSPND , AUTODIAL ,"
                  " DELAY , PSESSIONS  FROM NK",
                  " ORDER BY SID ", nullptr, nullptr, lpdbi_char(r->SID), lpdbi_char(r->FTP), lpdbi_char(r->PROTOCOL),
                  lpdbi_short(&r->PRIORITY), lpdbi_short(&r->FLAGSUSPND), lpdbi_char(r->AUTODIAL),
                  lpdbi_int(&r->DELAY), lpdbi_int(&r->PSESSIONS), nullptr);
  });
}

int freeNKlist(NKelem *head) {
  tabfw::free_list(head);
  return 0;
}

int createNKtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_nk, "createNKtable", tabcols::kNK);
}

/* ---- OP ----------------------------------------------------------------- */

int getOPelemBySid(const char *sid, OPelem *rec) {
  (void)sqlReconnect();
  std::memset(rec, 0, sizeof *rec);
  char *key = tabmod::arg(sid);
  int32_t retry = 0;
  const int rc = rpdsql(
      "DECLARE OPSID CURSOR FOR SELECT ODETTEID , PSWFROM , PSWTO , SENDBLOCKS , RECVBLOCKS , OCREVAL , OEXBUF ,"
      " CODEIN , CODEOUT , USERFIELD , RETRY , EERP_IN , EERP_OUT , VDSNCHAR , FLAGCOMP , FLAGCRYP , ROUTING ,"
      " SECURITY , USEPKI , USEULS , OFTPLEV , USERSEP , DIRECTION , COMPFLAGS , CRYPFLAGS  FROM OP WHERE SID = ?",
      nullptr, lpdbi_char(key), nullptr, lpdbi_char(rec->ODETTEID), lpdbi_char(rec->PSWFROM), lpdbi_char(rec->PSWTO),
      lpdbi_int(&rec->SENDBLOCKS), lpdbi_int(&rec->RECVBLOCKS), lpdbi_int(&rec->OCREVAL), lpdbi_int(&rec->OEXBUF),
      lpdbi_char(rec->CODEIN), lpdbi_char(rec->CODEOUT), lpdbi_char(rec->USERFIELD), lpdbi_int(&retry),
      lpdbi_char(rec->EERP_IN), lpdbi_char(rec->EERP_OUT), lpdbi_char(rec->VDSNCHAR), lpdbi_short(&rec->FLAGCOMP),
      lpdbi_short(&rec->FLAGCRYP), lpdbi_char(rec->ROUTING), lpdbi_char(rec->SECURITY), lpdbi_char(rec->USEPKI),
      lpdbi_char(rec->USEULS), lpdbi_char(rec->OFTPLEV), lpdbi_char(rec->USERSEP), lpdbi_char(rec->DIRECTION),
      lpdbi_char(rec->COMPFLAGS), lpdbi_char(rec->CRYPFLAGS), nullptr);
  (void)tabfw::close_cursor("CLOSE OPSID");
  trim_right(rec->ODETTEID);
  tabmod::date_out(retry, rec->RETRY);
  tabmod::copy_field(rec->SID, key);
  rec->next = nullptr;
  return trace_read(g_op, "getOPelemBySid", rc);
}

int getOPelemByOid(const char *odetteid, OPelem *head) {
  (void)sqlReconnect();
  char *oid = tabmod::arg(odetteid);
  int32_t retry = 0;
  return tabfw::read_list(g_op, "getOPelemByOid", head, "CLOSE OPOID", [&](OPelem *r, bool first) {
    retry = 0;
    const int rc = op_list_row(
        "DECLARE OPOID CURSOR FOR SELECT SID , PSWFROM , PSWTO , SENDBLOCKS , RECVBLOCKS , OCREVAL , OEXBUF ,"
        " CODEIN , CODEOUT , USERFIELD , RETRY , EERP_IN , EERP_OUT , VDSNCHAR , FLAGCOMP , FLAGCRYP , ROUTING ,"
        " SECURITY , USEPKI , USEULS , OFTPLEV , USERSEP , DIRECTION , COMPFLAGS , CRYPFLAGS  FROM OP"
        " WHERE ODETTEID = ?",
        "FETCH OPOID", oid, first, r, &retry);
    if (rc == 0) {
      tabmod::copy_field(r->ODETTEID, oid);
      trim_right(r->ODETTEID);
      tabmod::date_out(retry, r->RETRY);
    }
    return rc;
  });
}

int delOPelem(const char *sid) {
  (void)sqlReconnect();
  return rpdsql("DELETE FROM OP WHERE SID = ?", nullptr, lpdbi_char(tabmod::arg(sid)), nullptr);
}

int insOPelem(OPelem *rec) {
  int32_t retry = 0;
  const int rc = op_prepare(rec, &retry);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  return op_checked_write(rec, nullptr, [&] {
    return rpdsql(
        "INSERT INTO OP ( SID , ODETTEID , PSWFROM , PSWTO , SENDBLOCKS , RECVBLOCKS , OCREVAL , OEXBUF , CODEIN ,"
        " CODEOUT , USERFIELD , RETRY , EERP_IN , EERP_OUT , VDSNCHAR , FLAGCOMP , FLAGCRYP , ROUTING , SECURITY ,"
        " USEPKI , USEULS , OFTPLEV , USERSEP , DIRECTION , COMPFLAGS , CRYPFLAGS )",
        " VALUES( ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? ,"
        " ? )",
        nullptr, lpdbi_char(rec->SID), lpdbi_char(rec->ODETTEID), lpdbi_char(rec->PSWFROM), lpdbi_char(rec->PSWTO),
        lpdbi_int(&rec->SENDBLOCKS), lpdbi_int(&rec->RECVBLOCKS), lpdbi_int(&rec->OCREVAL), lpdbi_int(&rec->OEXBUF),
        lpdbi_char(rec->CODEIN), lpdbi_char(rec->CODEOUT), lpdbi_char(rec->USERFIELD), lpdbi_int(&retry),
        lpdbi_char(rec->EERP_IN), lpdbi_char(rec->EERP_OUT), lpdbi_char(rec->VDSNCHAR), lpdbi_short(&rec->FLAGCOMP),
        lpdbi_short(&rec->FLAGCRYP), lpdbi_char(rec->ROUTING), lpdbi_char(rec->SECURITY), lpdbi_char(rec->USEPKI),
        lpdbi_char(rec->USEULS), lpdbi_char(rec->OFTPLEV), lpdbi_char(rec->USERSEP), lpdbi_char(rec->DIRECTION),
        lpdbi_char(rec->COMPFLAGS), lpdbi_char(rec->CRYPFLAGS), nullptr);
  });
}

int updOPelem(OPelem *rec) {
  int32_t retry = 0;
  const int rc = op_prepare(rec, &retry);
  if (rc != 0) return rc;
  (void)sqlReconnect();
  return op_checked_write(rec, rec->SID, [&] {
    return rpdsql(
        "UPDATE OP ",
        " SET ODETTEID = ? , PSWFROM = ? , PSWTO = ? , SENDBLOCKS = ? , RECVBLOCKS = ? , OCREVAL = ? , OEXBUF = ? ,"
        "     CODEIN = ? , CODEOUT = ? , USERFIELD = ? , RETRY = ? , EERP_IN = ? , EERP_OUT = ? , VDSNCHAR = ? ,"
        "     FLAGCOMP = ? , FLAGCRYP = ? , ROUTING = ? , SECURITY = ? , USEPKI = ? , USEULS = ? , OFTPLEV = ? ,"
        "     USERSEP = ? , DIRECTION = ? , COMPFLAGS = ? , CRYPFLAGS = ? ",
        " WHERE SID = ?", nullptr, lpdbi_char(rec->ODETTEID), lpdbi_char(rec->PSWFROM), lpdbi_char(rec->PSWTO),
        lpdbi_int(&rec->SENDBLOCKS), lpdbi_int(&rec->RECVBLOCKS), lpdbi_int(&rec->OCREVAL), lpdbi_int(&rec->OEXBUF),
        lpdbi_char(rec->CODEIN), lpdbi_char(rec->CODEOUT), lpdbi_char(rec->USERFIELD), lpdbi_int(&retry),
        lpdbi_char(rec->EERP_IN), lpdbi_char(rec->EERP_OUT), lpdbi_char(rec->VDSNCHAR), lpdbi_short(&rec->FLAGCOMP),
        lpdbi_short(&rec->FLAGCRYP), lpdbi_char(rec->ROUTING), lpdbi_char(rec->SECURITY), lpdbi_char(rec->USEPKI),
        lpdbi_char(rec->USEULS), lpdbi_char(rec->OFTPLEV), lpdbi_char(rec->USERSEP), lpdbi_char(rec->DIRECTION),
        lpdbi_char(rec->COMPFLAGS), lpdbi_char(rec->CRYPFLAGS), lpdbi_char(rec->SID), nullptr);
  });
}

int getOPelemList(OPelem *head) {
  (void)sqlReconnect();
  int32_t retry = 0;
  return tabfw::read_list(g_op, "getOPelemList", head, "CLOSE OPLIST", [&](OPelem *r, bool first) {
    retry = 0;
    const int rc = op_list_row(
        "DECLARE OPLIST CURSOR FOR SELECT SID , ODETTEID , PSWFROM , PSWTO , SENDBLOCKS , RECVBLOCKS , OCREVAL ,"
        " OEXBUF , CODEIN , CODEOUT , USERFIELD , RETRY , EERP_IN , EERP_OUT , VDSNCHAR , FLAGCOMP , FLAGCRYP ,"
        " ROUTING , SECURITY , USEPKI , USEULS , OFTPLEV , USERSEP , DIRECTION , COMPFLAGS , CRYPFLAGS  FROM OP ",
        "FETCH OPLIST", nullptr, first, r, &retry);
    if (rc == 0) {
      trim_right(r->ODETTEID);
      tabmod::date_out(retry, r->RETRY);
    }
    return rc;
  });
}

int createOPtable(void) {
  (void)sqlReconnect();
  const int rc = tabmod::create_table(g_op, "createOPtable", tabcols::kOP);
  // The engine keeps one key per table: this second index is refused, and
  // the module checks the uniqueness of ODETTEID itself.
  const int rc_oid = rpdsql("CREATE UNIQUE INDEX IDX_OID ON OP (ODETTEID)", nullptr);
  if (rc_oid != 0) tabfw::trace(g_op, "o", 1, "createOPtable create index returns %d", rc_oid);
  return rc;
}

/* ---- LU ----------------------------------------------------------------- */

int getLUelemBySid(const char *sid, LUelem *rec) {
  (void)sqlReconnect();
  char *key = tabmod::arg(sid);
  const int rc = rpdsql(
      "DECLARE LUSID CURSOR FOR SELECT NETID , LUNAME , TPNAME , USERID , PASSWORD , PROFILE , MODE , SECURITY ,"
      " FLGSYNC , FLGCONV  FROM LU WHERE SID = ?",
      nullptr, lpdbi_char(key), nullptr, lpdbi_char(rec->NETID), lpdbi_char(rec->LUNAME), lpdbi_char(rec->TPNAME),
      lpdbi_char(rec->USERID), lpdbi_char(rec->PASSWORD), lpdbi_char(rec->PROFILE), lpdbi_char(rec->MODE),
      lpdbi_short(&rec->SECURITY), lpdbi_short(&rec->FLGSYNC), lpdbi_short(&rec->FLGCONV), nullptr);
  (void)tabfw::close_cursor("CLOSE LUSID");
  tabmod::copy_field(rec->SID, key);
  rec->next = nullptr;
  return trace_read(g_lu, "getLUelemBySid", rc);
}

int delLUelem(const char *sid) {
  (void)sqlReconnect();
  return rpdsql("DELETE FROM LU WHERE SID = ?", nullptr, lpdbi_char(tabmod::arg(sid)), nullptr);
}

int insLUelem(LUelem *rec) {
  if (!tabmod::terminated(rec->SID, rec->NETID, rec->LUNAME, rec->TPNAME, rec->USERID, rec->PASSWORD, rec->PROFILE,
                          rec->MODE))
    return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("INSERT INTO LU ( SID , NETID , LUNAME , TPNAME , USERID , PASSWORD , PROFILE , MODE , SECURITY ,"
                " FLGSYNC , FLGCONV )",
                " VALUES( ? , ? , ? , ? , ? , ? , ? , ? , ? , ? , ? )", nullptr, lpdbi_char(rec->SID),
                lpdbi_char(rec->NETID), lpdbi_char(rec->LUNAME), lpdbi_char(rec->TPNAME), lpdbi_char(rec->USERID),
                lpdbi_char(rec->PASSWORD), lpdbi_char(rec->PROFILE), lpdbi_char(rec->MODE),
                lpdbi_short(&rec->SECURITY), lpdbi_short(&rec->FLGSYNC), lpdbi_short(&rec->FLGCONV), nullptr);
}

int updLUelem(LUelem *rec) {
  if (!tabmod::terminated(rec->SID, rec->NETID, rec->LUNAME, rec->TPNAME, rec->USERID, rec->PASSWORD, rec->PROFILE,
                          rec->MODE))
    return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE LU ",
                " SET NETID = ? , LUNAME = ? , TPNAME = ? , USERID = ? , PASSWORD = ? , PROFILE = ? , MODE = ? ,"
                "     SECURITY = ? , FLGSYNC = ? , FLGCONV = ? ",
                " WHERE SID = ?", nullptr, lpdbi_char(rec->NETID), lpdbi_char(rec->LUNAME), lpdbi_char(rec->TPNAME),
                lpdbi_char(rec->USERID), lpdbi_char(rec->PASSWORD), lpdbi_char(rec->PROFILE), lpdbi_char(rec->MODE),
                lpdbi_short(&rec->SECURITY), lpdbi_short(&rec->FLGSYNC), lpdbi_short(&rec->FLGCONV),
                lpdbi_char(rec->SID), nullptr);
}

int getLUelemList(LUelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  return tabfw::read_list(g_lu, "getLUelemList", head, "CLOSE LULIST", [&](LUelem *r, bool first) {
    return first
               ? rpdsql("DECLARE LULIST CURSOR FOR SELECT SID , NETID , LUNAME , TPNAME , USERID , PASSWORD , PROFILE ,"
                        " MODE , SECURITY , FLGSYNC , FLGCONV  FROM LU ",
                        nullptr, nullptr, lpdbi_char(r->SID), lpdbi_char(r->NETID), lpdbi_char(r->LUNAME),
                        lpdbi_char(r->TPNAME), lpdbi_char(r->USERID), lpdbi_char(r->PASSWORD), lpdbi_char(r->PROFILE),
                        lpdbi_char(r->MODE), lpdbi_short(&r->SECURITY), lpdbi_short(&r->FLGSYNC),
                        lpdbi_short(&r->FLGCONV), nullptr)
               : rpdsql("FETCH LULIST", nullptr, lpdbi_char(r->SID), lpdbi_char(r->NETID), lpdbi_char(r->LUNAME),
                        lpdbi_char(r->TPNAME), lpdbi_char(r->USERID), lpdbi_char(r->PASSWORD), lpdbi_char(r->PROFILE),
                        lpdbi_char(r->MODE), lpdbi_short(&r->SECURITY), lpdbi_short(&r->FLGSYNC),
                        lpdbi_short(&r->FLGCONV), nullptr);
  });
}

int createLUtable(void) {
  (void)sqlReconnect();
  return tabmod::create_table(g_lu, "createLUtable", tabcols::kLU);
}

/* ---- LX ----------------------------------------------------------------- */

int getLXelemBySidName(const char *sid, const char *name, LXelem *rec) {
  (void)sqlReconnect();
  char *ks = tabmod::arg(sid);
  char *kn = tabmod::arg(name);
  const int rc = rpdsql("DECLARE LXSIDN CURSOR FOR SELECT TYPE , VAL , LEN  FROM LX WHERE SID = ? AND NAME = ?",
                        nullptr, lpdbi_char(ks), lpdbi_char(kn), nullptr, lpdbi_short(&rec->TYPE), lpdbi_char(rec->VAL),
                        lpdbi_int(&rec->LEN), nullptr);
  (void)tabfw::close_cursor("CLOSE LXSIDN");
  tabmod::copy_field(rec->SID, ks);
  tabmod::copy_field(rec->NAME, kn);
  rec->next = nullptr;
  return trace_read(g_lx, "getLXelemBySidName", rc);
}

int delLXelemBySid(const char *sid) {
  (void)sqlReconnect();
  return rpdsql("DELETE FROM LX WHERE SID = ?", nullptr, lpdbi_char(tabmod::arg(sid)), nullptr);
}

int delLXelem(const char *sid, const char *name) {
  (void)sqlReconnect();
  return rpdsql("DELETE FROM LX WHERE SID = ? AND NAME = ?", nullptr, lpdbi_char(tabmod::arg(sid)),
                lpdbi_char(tabmod::arg(name)), nullptr);
}

int insLXelem(LXelem *rec) {
  if (!tabmod::terminated(rec->SID, rec->NAME, rec->VAL)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("INSERT INTO LX ( SID , NAME , TYPE , LEN , VAL )", " VALUES( ? , ? , ? , ? , ? )", nullptr,
                lpdbi_char(rec->SID), lpdbi_char(rec->NAME), lpdbi_short(&rec->TYPE), lpdbi_int(&rec->LEN),
                lpdbi_char(rec->VAL), nullptr);
}

int updLXelem(LXelem *rec) {
  if (!tabmod::terminated(rec->SID, rec->NAME, rec->VAL)) return tabmod::kTooLong;
  (void)sqlReconnect();
  return rpdsql("UPDATE LX ", " SET TYPE = ? , LEN = ? , VAL = ? ", " WHERE SID = ? AND NAME = ?", nullptr,
                lpdbi_short(&rec->TYPE), lpdbi_int(&rec->LEN), lpdbi_char(rec->VAL), lpdbi_char(rec->SID),
                lpdbi_char(rec->NAME), nullptr);
}

int getLXelemListByName(const char *name, LXelem *head) {
  (void)sqlReconnect();
  char *key = tabmod::arg(name);
  return tabfw::read_list(g_lx, "getLXelemListByName", head, "CLOSE LXNLIST", [&](LXelem *r, bool first) {
    const int rc = first ? rpdsql("DECLARE LXNLIST CURSOR FOR SELECT SID , TYPE , LEN , VAL  FROM LX WHERE NAME = ?",
                                  nullptr, lpdbi_char(key), nullptr, lpdbi_char(r->SID), lpdbi_short(&r->TYPE),
                                  lpdbi_int(&r->LEN), lpdbi_char(r->VAL), nullptr)
                         : rpdsql("FETCH LXNLIST", nullptr, lpdbi_char(r->SID), lpdbi_short(&r->TYPE),
                                  lpdbi_int(&r->LEN), lpdbi_char(r->VAL), nullptr);
    if (rc == 0) tabmod::copy_field(r->NAME, key);
    return rc;
  });
}

int getLXelemListBySid(const char *sid, LXelem *head) {
  (void)sqlReconnect();
  char *key = tabmod::arg(sid);
  return tabfw::read_list(g_lx, "getLXelemListBySid", head, "CLOSE LXSLIST", [&](LXelem *r, bool first) {
    const int rc = first ? rpdsql("DECLARE LXSLIST CURSOR FOR SELECT NAME , TYPE , LEN , VAL  FROM LX WHERE SID = ?",
                                  nullptr, lpdbi_char(key), nullptr, lpdbi_char(r->NAME), lpdbi_short(&r->TYPE),
                                  lpdbi_int(&r->LEN), lpdbi_char(r->VAL), nullptr)
                         : rpdsql("FETCH LXSLIST", nullptr, lpdbi_char(r->NAME), lpdbi_short(&r->TYPE),
                                  lpdbi_int(&r->LEN), lpdbi_char(r->VAL), nullptr);
    if (rc == 0) tabmod::copy_field(r->SID, key);
    return rc;
  });
}

int getLXelemList(LXelem *head) {
  (void)sqlReconnect();
  return tabfw::read_list(g_lx, "getLXelemList", head, "CLOSE LXLIST", [&](LXelem *r, bool first) {
    return first ? rpdsql("DECLARE LXLIST CURSOR FOR SELECT SID , NAME , TYPE , LEN , VAL  FROM LX ", nullptr, nullptr,
                          lpdbi_char(r->SID), lpdbi_char(r->NAME), lpdbi_short(&r->TYPE), lpdbi_int(&r->LEN),
                          lpdbi_char(r->VAL), nullptr)
                 : rpdsql("FETCH LXLIST", nullptr, lpdbi_char(r->SID), lpdbi_char(r->NAME), lpdbi_short(&r->TYPE),
                          lpdbi_int(&r->LEN), lpdbi_char(r->VAL), nullptr);
  });
}

int createLXtable(void) {
  (void)sqlReconnect();
  (void)rpdsql(tabcols::kLX.create, nullptr);  // only the index statement's result counts
  const int rc = rpdsql(tabcols::kLX.key, nullptr);
  if (rc != 0) tabfw::trace(g_lx, "o", 1, "createLXtable create index returns %d", rc);
  return rc;
}

}  // extern "C"
