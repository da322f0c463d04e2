// Operator-command, end-notice and user-message tables OK, EC and BB
// (modules ISAsqlok, ISAsqlec, ISAsqlbb).
//
// Each row carries the payload of one KT command of its type, under that
// command's CN: OK the text of an operator command, EC the notice that a
// command ended (CNCMD, STATUSCN), BB a message for a user.  The three
// modules follow the common shape: reads as declared cursors, the insert and
// the delete by CN through the executor, the single-row update as SQL text.
// Differences kept from the tables' own rules: the OK reads clear the record
// (head) first, the EC and BB reads do not, so a miss leaves the caller's old
// field values; OK has no free function (the caller frees its list records
// with free()), and EC's returns nothing.  No table here has a date column.
// Uses: the framework, the executor, the SQL entry point and utilities.
#include "core/tables/okecbb.h"

#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// BB: its statements, then its columns in CREATE order.
TABCOLS_TABLE(BB, BBelem,
    "CREATE TABLE BB ( CN INTEGER NOT NULL,CNORIGIN INTEGER NOT NULL,UID CHAR(21) NOT NULL,"
    "SID CHAR(17) NOT NULL,MSGLENBB INTEGER NOT NULL,MSGTEXTBB CHAR(255) NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_BB ON BB (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CNORIGIN, I32, kNotNull, S_TO_CN),
    TABCOL(UID, Text, kNotNull, 0),
    TABCOL(SID, Text, kNotNull, 0),
    TABCOL(MSGLENBB, I32, kNotNull, S_TO_CNT),
    TABCOL(MSGTEXTBB, Text, kNotNull, 0));

// EC: its statements, then its columns in CREATE order.
TABCOLS_TABLE(EC, ECelem,
    "CREATE TABLE EC ( CN INTEGER NOT NULL,CNCMD INTEGER NOT NULL,STATUSCN CHAR(2) NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_EC ON EC (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CNCMD, I32, kNotNull, S_TO_CN),
    TABCOL(STATUSCN, Text, kNotNull, 0));

// OK: its statements, then its columns in CREATE order.
TABCOLS_TABLE(OK, OKelem,
    "CREATE TABLE OK ( CN INTEGER NOT NULL,CID CHAR(12) NOT NULL,CPID INTEGER NOT NULL,"
    "TEXTOK CHAR(255) NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_OK ON OK (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CID, Text, kNotNull, 0),
    TABCOL(CPID, I32, kNotNull, S_TO_CNT),
    TABCOL(TEXTOK, Text, kNotNull, 0));

namespace {

constexpr char ISAsqlok[] = "ISAsqlok";
constexpr char ISAsqlec[] = "ISAsqlec";
constexpr char ISAsqlbb[] = "ISAsqlbb";

zyn::tabfw::Module g_ok{ISAsqlok, "OK", "ok", {}, nullptr};
zyn::tabfw::Module g_ec{ISAsqlec, "EC", "EC", {}, nullptr};
zyn::tabfw::Module g_bb{ISAsqlbb, "BB", "BB", {}, nullptr};

// Delete by CN through the executor with a key condition built per call.
int delete_by_cn(zyn::tabfw::Module &m, int32_t cn) { return tabcols::delete_where(m, "CN", cn); }

// Inserts every column of rec; a failure is traced by fail(rc).
template <class Fail>
int insert_all(zyn::tabfw::Module &m, const tabcols::Table &t, void *rec, Fail fail) {
  tabcols::Row row(t, rec);
  return tabcols::insert_traced(m, row, fail);
}

}  // namespace

extern "C" {

// --- OK ------------------------------------------------------------------------

int getOKelemByCn(int32_t cn, OKelem *rec) {
  return tabcols::get_by(g_ok, "getOKelemByCn", tabcols::kOK, rec, tabcols::Clear::yes, "OKCN", "CN", cn);
}

int getOKelemList(OKelem *head) {
  std::memset(head, 0, sizeof *head);
  return tabcols::read_list(g_ok, "getOKelemList", head, tabcols::kOK, tabcols::Cols(tabcols::kOK), "OKLIST");
}

int delOKelem(int32_t cn) {
  const int rc = delete_by_cn(g_ok, cn);
  if (rc != 0) zyn::tabfw::trace(g_ok, "o", 1, "delOKelem for %d exec_delete returns %d", cn, rc);
  return rc;
}

int insOKelem(OKelem *rec) {
  return insert_all(g_ok, tabcols::kOK, rec,
                    [rec](int rc) { zyn::tabfw::trace(g_ok, "o", 1, "insOKelem exec_insert %d returns %d", rec->CN, rc); });
}

int updOKelem(OKelem *rec) { return tabcols::rewrite(tabcols::kOK, rec); }

int createOKtable(void) {
  return zyn::tabmod::create_table(g_ok, "createOKtable", tabcols::kOK);
}

// --- EC ------------------------------------------------------------------------

int getECelemByCncmd(int32_t cncmd, ECelem *rec) {
  (void)sqlReconnect();
  int32_t key = cncmd;
  const int rc = zyn::sql::exec("DECLARE ECCNCMD CURSOR FOR SELECT CN       , STATUSCN  FROM EC WHERE CNCMD = ?",
                              zyn::sql::in(key), zyn::sql::out(rec->CN, rec->STATUSCN));
  (void)zyn::sql::exec("CLOSE ECCNCMD");
  if (rc != 0) zyn::tabfw::trace(g_ec, "o", 3, "getECelemByCncmd select returns %d", rc);
  rec->CNCMD = cncmd;
  rec->next = nullptr;
  return rc;
}

int getECelemByCn(int32_t cn, ECelem *rec) {
  return tabcols::get_by(g_ec, "getECelemByCn", tabcols::kEC, rec, tabcols::Clear::no, "ECCN", "CN", cn);
}

int getECelemList(ECelem *head) {
  return tabcols::read_list(g_ec, "getECelemList", head, tabcols::kEC, tabcols::Cols(tabcols::kEC), "ECLIST");
}

void freeEClist(ECelem *head) { zyn::tabfw::free_list(head); }

int delECelem(int32_t cn) {
  const int rc = delete_by_cn(g_ec, cn);
  if (rc != 0) zyn::tabfw::trace(g_ec, "o", 1, "delECelem exec_delete returns %d", rc);
  return rc;
}

int insECelem(ECelem *rec) {
  return insert_all(g_ec, tabcols::kEC, rec,
                    [](int rc) { zyn::tabfw::trace(g_ec, "o", 1, "insECelem exec_insert returns %d", rc); });
}

int updECelem(ECelem *rec) { return tabcols::rewrite(tabcols::kEC, rec); }

int createECtable(void) {
  return zyn::tabmod::create_table(g_ec, "createECtable", tabcols::kEC);
}

// --- BB ------------------------------------------------------------------------

int getBBelemByCn(int32_t cn, BBelem *rec) {
  return tabcols::get_by(g_bb, "getBBelemByCn", tabcols::kBB, rec, tabcols::Clear::no, "BBCN", "CN", cn);
}

int getBBelemList(BBelem *head) {
  return tabcols::read_list(g_bb, "getBBelemList", head, tabcols::kBB, tabcols::Cols(tabcols::kBB), "BBLIST");
}

int freeBBlist(BBelem *head) { return zyn::tabfw::free_list(head); }

int delBBelem(int32_t cn) {
  const int rc = delete_by_cn(g_bb, cn);
  if (rc != 0) zyn::tabfw::trace(g_bb, "o", 1, "delBBelem exec_delete returns %d", rc);
  return rc;
}

int insBBelem(BBelem *rec) {
  return insert_all(g_bb, tabcols::kBB, rec,
                    [](int rc) { zyn::tabfw::trace(g_bb, "o", 1, "insBBelem exec_insert returns %d", rc); });
}

int updBBelem(BBelem *rec) { return tabcols::rewrite(tabcols::kBB, rec); }

int createBBtable(void) {
  return zyn::tabmod::create_table(g_bb, "createBBtable", tabcols::kBB);
}

}  // extern "C"
