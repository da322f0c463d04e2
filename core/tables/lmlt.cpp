// Log tables LM and LT (modules ISAsqllm, ISAsqllt), and the table layer's
// part of the event log and of the message catalogue.
//
// LM holds the text of a log-message command under the command's CN; LT one
// row per message the catalogue logs into the database.  Both follow the
// common shape of the framework: reads as declared cursors (LM's reads do not
// clear the record, so a miss leaves the caller's old field values), inserts
// and LM's delete by CN through the executor, LM's update as SQL text.  LT's
// DTCREATED is a date column (text in the record, time value in the table).
//
// The event log (core/base/eventlog.cpp) and the catalogue cannot include
// this layer; the functions they need are defined here and installed by
// zyn_core_start: the fallback's command number, LM row and KT row
// (rpxlog_set_db), and the LT writer (numbers from rpddcn, rows through
// insLTelem; lpmsg_set_lt_writer).
//
// Uses: the framework, the executor, the SQL entry point and utilities, the
// KT module, the catalogue's writer hook.
#include "core/tables/lmlt.h"

#include <cstdlib>
#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/base/msgcat.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/kt.h"
#include "core/tables/lockorder.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"

// LM: its statements, then its columns in CREATE order.
TABCOLS_TABLE(LM, LMelem,
    "CREATE TABLE LM ( CN INTEGER NOT NULL,MSGCLASS CHAR(2) NOT NULL,"
    "MSGTEXTLM CHAR(245) NOT NULL)",
    "CREATE UNIQUE INDEX PRIM_LM ON LM (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(MSGCLASS, Text, kNotNull, 0),
    TABCOL(MSGTEXTLM, Text, kNotNull, 0));

// LT: its statements, then its columns in CREATE order.
TABCOLS_TABLE(LT, LTelem,
    "CREATE TABLE LT ( MSGID INTEGER NOT NULL,DTCREATED INTEGER ,MSGCLASS CHAR(2),"
    "MSGNAME CHAR(31),MSGTEXT CHAR(2001),NODENAME CHAR(128),PROCESSTYP CHAR(2),"
    "PROCESSID INTEGER,KONTEXTTYP CHAR(2),KONTEXTID INTEGER,KONTEXTSID CHAR(17))",
    "CREATE UNIQUE INDEX PRIM_LT ON LT (MSGID)",
    TABCOL(MSGID, I32, kKey | kNotNull, 0),
    TABCOL(DTCREATED, Date, 0, 0),
    TABCOL(MSGCLASS, Text, 0, 0),
    TABCOL(MSGNAME, Text, 0, 0),
    TABCOL(MSGTEXT, Text, 0, 0),
    TABCOL(NODENAME, Text, 0, 0),
    TABCOL(PROCESSTYP, Text, 0, 0),
    TABCOL(PROCESSID, I32, 0, 0),
    TABCOL(KONTEXTTYP, Text, 0, 0),
    TABCOL(KONTEXTID, I32, 0, 0),
    TABCOL(KONTEXTSID, Text, 0, 0));

namespace {

constexpr char ISAsqllm[] = "ISAsqllm";
constexpr char ISAsqllt[] = "ISAsqllt";

zyn::tabfw::Module g_lm{ISAsqllm, "LM", "LM", {}, nullptr};
zyn::tabfw::Module g_lt{ISAsqllt, "LT", "LT", {}, nullptr};

using zyn::tabmod::copy_field;

// The catalogue's LT writer: its row into the table's record (the node
// name, the process letter and the station id cut to their columns).
int insert_lt_row(const LPMSGLTROW *row) {
  if (row == nullptr) return TAB_INTERNAL;
  LTelem rec{};
  rec.MSGID = row->MSGID;
  copy_field(rec.DTCREATED, row->DTCREATED);
  copy_field(rec.MSGCLASS, row->MSGCLASS);
  copy_field(rec.MSGNAME, row->MSGNAME);
  copy_field(rec.MSGTEXT, row->MSGTEXT);
  copy_field(rec.NODENAME, row->NODENAME);
  copy_field(rec.PROCESSTYP, row->PROCESSTYP);
  rec.PROCESSID = row->PROCESSID;
  copy_field(rec.KONTEXTTYP, row->KONTEXTTYP);
  rec.KONTEXTID = row->KONTEXTID;
  copy_field(rec.KONTEXTSID, row->KONTEXTSID);
  return insLTelem(&rec);
}

}  // namespace

extern "C" {

// --- LM ------------------------------------------------------------------------

int getLMelemByCn(int32_t cn, LMelem *rec) {
  return tabcols::get_by(g_lm, "getLMelemByCn", tabcols::kLM, rec, tabcols::Clear::no, "LMCN", "CN", cn);
}

int getLMelemList(LMelem *head) {
  return tabcols::read_list(g_lm, "getLMelemList", head, tabcols::kLM, tabcols::Cols(tabcols::kLM), "LMLIST");
}

int delLMelem(int32_t cn) {
  const int rc = tabcols::delete_where(g_lm, "CN", cn);
  if (rc != 0) zyn::tabfw::trace(g_lm, "o", 1, "delLMelem exec_delete returns %d", rc);
  return rc;
}

int insLMelem(LMelem *rec) {
  tabcols::Row row(tabcols::kLM, rec);
  return tabcols::insert_traced(
      g_lm, row, [](int rc) { zyn::tabfw::trace(g_lm, "o", 1, "insLMelem exec_insert returns %d", rc); });
}

int updLMelem(LMelem *rec) { return tabcols::rewrite(tabcols::kLM, rec); }

int createLMtable(void) {
  return zyn::tabmod::create_table(g_lm, "createLMtable", tabcols::kLM);
}

// --- LT ------------------------------------------------------------------------

int insLTelem(LTelem *rec) {
  (void)sqlReconnect();
  auto fail = [](int rc) { zyn::tabfw::trace(g_lt, "o", 1, "insLTelem exec_insert returns %d", rc); };
  tabcols::Row row(tabcols::kLT, rec);
  if (const int rc = row.to_table(); rc != 0) {
    fail(rc);
    return rc;
  }
  return tabcols::insert_traced(g_lt, row, fail);
}

int freeLTlist(LTelem *head) { return zyn::tabfw::free_list(head); }

int createLTtable(void) {
  return zyn::tabmod::create_table(g_lt, "createLTtable", tabcols::kLT);
}

void lmlt_install_lt_writer(void) { lpmsg_set_lt_writer(rpddcn, insert_lt_row); }

// --- the event log's part ---------------------------------------------------------

int lmlt_db_number(int32_t *cn) {
  // Inside a transaction the number's command row (KT) is written after the
  // number is drawn, but KT comes before the counter in the tables' lock
  // order (core/tables/lockorder.h).
  if (sqlGetAutocommDepth() > 0) zyn::tabfw::take_early({"KT"});
  return rpddcn(cn);
}

int lmlt_db_insert_lm(int32_t cn, const char *msgclass, const char *text) {
  LMelem rec{};
  rec.CN = cn;
  copy_field(rec.MSGCLASS, msgclass);
  copy_field(rec.MSGTEXTLM, text);
  return insLMelem(&rec);
}

int lmlt_db_insert_kt(int32_t cn, int16_t priority, const char *now) {
  KTelem kt{};
  kt.CN = cn;
  copy_field(kt.CMDTYPE, "LM");
  kt.PRIORITY = priority;
  copy_field(kt.DTCREATED, now);
  copy_field(kt.DTSCHEDULE, now);
  copy_field(kt.STATUS, "qn");
  return insKTelem(&kt);
}

}  // extern "C"
