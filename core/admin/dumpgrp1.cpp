// Dump and load of table group 1: AC, AV, BB, BT, DB, EC, ET, IE, IZ, KT.
//
// Each table has a writer (dump_XX) and a load handler (store_XX, the table
// statement's handler).  AC and AV have no access module and are read with
// SQL cursors; their writers end with the cursor's end code, so that the
// group's report says TABLE_WRITTEN.  In this group a row that cannot be
// stored stops the load: the handler writes its failure line and returns
// the code.  Rows that are not loaded by rule: AV (connection statistics of
// processes that do not run in the new database) and DB (the loaded
// database keeps its own version row).
//
// Uses: the shared writer and handler frame (dumptab), the table layer's
// modules of BB, BT, DB, EC, ET, IE, IZ, KT and the SQL entry point.
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <string>

#include "core/admin/dumpdrv.h"
#include "core/admin/dumptab.h"
#include "core/base/cmdvalue.h"
#include "core/base/dbmsg.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/et.h"
#include "core/tables/identity.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "core/tables/plaintab.h"

namespace {

using zyn::adm::DumpLine;
using namespace zyn::adm::dumptab;  // the shared writer and handler frame

const OutFn kOut = out_stdout;

// ---- Layouts ---------------------------------------------------------------

constexpr ColRule kBTrules[] = {{.col = "PASSWORD", .flags = kNoted}, {.col = "USERSID", .blanks = 2, .flags = kNotLoaded}};
constexpr ColRule kETrules[] = {{.col = "CODETABLE", .flags = kNoted},
                                {.col = "FLAGCOMP", .dflt = "0"},
                                {.col = "FLAGCRYP", .dflt = "0"}};
constexpr ColRule kIZrules[] = {{.col = "DSNTEMP", .as = "DSNTEMP ", .flags = kNoted}};
constexpr ColRule kKTrules[] = {{.col = "ZYNID", .flags = kNotLoaded}, {.col = "DTLASTUSED", .dflt = ""}};

const Layout kLayAC{&tabcols::kAC};
const Layout kLayAV{&tabcols::kAV, {}, 1, 1};
const Layout kLayBB{&tabcols::kBB};
const Layout kLayBT{&tabcols::kBT, kBTrules, 1, 1};
const Layout kLayDB{&tabcols::kDB};
const Layout kLayEC{&tabcols::kEC};
const Layout kLayET{&tabcols::kET, kETrules};
const Layout kLayIE{&tabcols::kIE};
const Layout kLayIZ{&tabcols::kIZ, kIZrules};
const Layout kLayKT{&tabcols::kKT, kKTrules};

// ---- AC, AV ------------------------------------------------------------------

int dump_AC(LPLOG *log) { return write_cursor(log, kLayAC, "DUMP_AC", RPDSQL_NO_ROW); }

int32_t store_AC(CMDITEMS *it, void *) {
  if (const int32_t idrc = check_ids(it, "AC", kOut, {{"SID"}}); idrc != 0) return idrc;
  return sql_replace<ACelem>(it, kLayAC, kOut, Answer::code);
}

int dump_AV(LPLOG *log) { return write_cursor(log, kLayAV, "DUMP_AV", RPDSQL_NO_ROW); }

// Connection statistics belong to processes of the dumped installation: the
// line is accepted and nothing is stored.
int32_t store_AV(CMDITEMS *, void *) {
  ++load_stats().skipped;
  return 0;
}

// ---- BB, BT, DB, EC ----------------------------------------------------------

int dump_BB(LPLOG *log) { return write_list<BBelem>(log, kLayBB, getBBelemList); }

int32_t store_BB(CMDITEMS *it, void *) {
  return upsert_line<BBelem>(it, kLayBB, kOut, "INSERT BB", getBBelemByCn, updBBelem, insBBelem, Answer::code);
}

int dump_BT(LPLOG *log) { return write_list<BTelem>(log, kLayBT, getBTelemList); }

int32_t store_BT(CMDITEMS *it, void *) {
  Line l = first_line(it, "BT", kOut);
  BTelem rec{};
  l.read(kLayBT, &rec);
  if (!l.ok()) return l.rc();
  if (l.given("USERSID"))
    l.text("USERSID", rec.USERSID);
  else if (const char *usid = l.value("USID"); usid != nullptr)
    l.text("USID", rec.USERSID);  // BT has no column USID: the width of the record's field holds
  if (!l.ok()) return l.rc();
  for (char *p = rec.UID; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  const int w = upsert(rec, [&](BTelem *o) { return getBTelemByUid(rec.UID, o); }, updBTelem, insBTelem);
  return stored(kOut, w, "INSERT BT failed (rc = %ld)", static_cast<long>(w));
}

int dump_DB(LPLOG *log) { return write_list<DBelem>(log, kLayDB, getDBelemList); }

// The loaded database keeps the version row of its creation.
int32_t store_DB(CMDITEMS *it, void *) {
  Line l = first_line(it, "DB", kOut);
  (void)l.need("DBVERSION", "store_DB: GET_VAL(DBVERSION) failed (rc = %ld)");
  (void)l.need("DBDATE", "store_DB: GET_VAL(DBDATE) failed (rc = %ld)");
  if (!l.ok()) return l.rc();
  ++load_stats().skipped;
  return 0;
}

int dump_EC(LPLOG *log) { return write_list<ECelem>(log, kLayEC, getECelemList); }

int32_t store_EC(CMDITEMS *it, void *) {
  return upsert_line<ECelem>(it, kLayEC, kOut, "INSERT/UPDATE EC", getECelemByCn, updECelem, insECelem, Answer::code);
}

// ---- ET, IE, IZ --------------------------------------------------------------

int dump_ET(LPLOG *log) { return write_list<ETelem>(log, kLayET, getETelemList); }

int32_t store_ET(CMDITEMS *it, void *) {
  return replace<ETelem>(
      it, kLayET, kOut, [](ETelem &r) { return delETelem(r.UID, r.CID, r.SIDDEST, r.CNSE, r.CNIE); }, insETelem,
      Answer::code);
}

int dump_IE(LPLOG *log) { return write_list<IEelem>(log, kLayIE, getIEelemList); }

int32_t store_IE(CMDITEMS *it, void *) {
  return upsert_line<IEelem>(it, kLayIE, kOut, "INSERT/update IE", getIEelemByCn, updIEelem, insIEelem, Answer::code);
}

int dump_IZ(LPLOG *log) { return write_list<IZelem>(log, kLayIZ, getIZelemList); }

int32_t store_IZ(CMDITEMS *it, void *) {
  return replace<IZelem>(it, kLayIZ, kOut, [](IZelem &r) { return delIZelem(r.CN); }, insIZelem, Answer::code);
}

// ---- KT --------------------------------------------------------------------

int dump_KT(LPLOG *log) { return write_list<KTelem>(log, kLayKT, getKTelemList); }

// The command is stored with ZYNID -1: no process of the loaded database
// holds it.  An operator command is its KT row and its OK row: both are
// loaded only when operator commands are asked for (store_OK), so that no
// command of type OK is left without its text.
int32_t store_KT(CMDITEMS *it, void *) {
  KTelem rec{};
  int32_t rc = 0;
  if (!read_line(it, kLayKT, &rec, kOut, &rc)) return rc;
  if (std::strcmp(rec.CMDTYPE, "OK") == 0 && !load_opcmds()) {
    ++load_stats().skipped;
    return 0;
  }
  rec.ZYNID = -1;
  KTelem old{};
  if (getKTelemByCn(rec.CN, &old) == 0) {
    rc = updKTelem(&rec);
  } else {
    rc = insKTelem(&rec);
    // The insert stamps the calling process's number; a process that has one
    // rewrites the row with -1.
    if (rc == 0 && zynid_get() != -1) rc = updKTelem(&rec);
  }
  return stored(kOut, rc, "INSERT/UPDATE KT   failed (rc = %ld)", static_cast<long>(rc));
}

// ---- The group ---------------------------------------------------------------

const GroupTable kGroup[] = {
    {"AC", dump_AC,
     "AC: SID PORT DATABITS STOPBITS PARITY BAUDRATE XONXOFF DIALNUMBER DIALMETHOD NETUID NETPSW PADPARMS X25ADDRESS",
     store_AC},
    {"AV", dump_AV, "AV: SID DTLASTCONN DTLASTERR CNTERRCONN CNTIN CNTOUT CNTCONN ZYNID", store_AV},
    {"BB", dump_BB, "BB: CN CNORIGIN UID SID MSGLENBB MSGTEXTBB", store_BB},
    {"BT", dump_BT, "BT: UID NAMEUSR PRIVUSR PROFSESS LANGUAGE PASSWORD USERSID USID", store_BT},
    {"DB", dump_DB, "DB: DBVERSION DBDATE", store_DB},
    {"EC", dump_EC, "EC: CN CNCMD STATUSCN", store_EC},
    {"ET", dump_ET,
     "ET: UID CID SIDDEST CNSE CNIE CNSK CNIZ VDSN CODE CODETABLE    FLAGTSTAMP FLAGCOMP FLAGCRYP SIDNEIGHB "
     "STATUSET    DELETEDBY XIDDELETED",
     store_ET},
    {"IE", dump_IE,
     "IE: CN SIDNEIGHB CNSK VDSN DTAVAIL DTRECEIVED UIDSENDER    CIDSENDER SIDSENDER INFOTYPE FLAGZREC CNTRECORD    "
     "CNTBYTE CNTIZANDSE CNTACKN CNTSENDATT",
     store_IE},
    {"IZ", dump_IZ, "IZ: CN CNIE UID CID CNRE DSNLOCAL DSNTEMP BATCHJOBID", store_IZ},
    {"KT", dump_KT,
     "KT: CN CMDTYPE PRIORITY DTCREATED DTDONE DTSCHEDULE    FLAGSERIAL STATUS HELDBY XIDHELD DTHOLD FREEDBY    "
     "XIDFREED DTFREE DELETEDBY XIDDELETED ERRORCODE ZYNID    DTLASTUSED ",
     store_KT},
};

}  // namespace

extern "C" {

int rpdbd1(LPLOG *log) { return write_group(kGroup, log); }

int rpdbw1(LPHT **table) { return define_group(kGroup, table); }

int DumpStationInfoTables1(LPLOG *log) { return write_group(kGroup, log, {"AC"}); }

int dump_BT_entries(LPLOG *log) { return write_reported("BT", dump_BT, log); }

}  // extern "C"
