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

namespace {

using zyn::adm::DumpLine;
using zyn::adm::dumptab::Line;
using zyn::adm::dumptab::put;
using zyn::adm::dumptab::stored;

zyn::adm::dumptab::OutFn g_out = zyn::adm::dumptab::out_stdout;

// ---- AC --------------------------------------------------------------------

int dump_AC(LPLOG *log) {
  zyn::adm::dumptab::msg_table("DUMP_TABLE", "AC");
  char sid[17], port[9], parity[2], dial[33], method[2], netuid[9], netpsw[9], pad[255], x25[16];
  int16_t databits = 0, stopbits = 0, xonxoff = 0;
  int32_t baud = 0;
  auto outs = zyn::sql::out(sid, port, databits, stopbits, parity, baud, xonxoff, dial, method, netuid, netpsw, pad,
                          x25);
  int rc = zyn::sql::exec({"DECLARE DUMP_AC CURSOR FOR SELECT sid, port, databits, stopbits, parity, baudrate, "
                         "xonxoff, dialnumber, dialmethod, netuid, netpsw, padparms, x25address",
                         " FROM AC"},
                        zyn::sql::in(), outs);
  if (rc == RPDSQL_NO_ROW || rc == TAB_NO_MATCH) {
    (void)zyn::sql::exec("CLOSE DUMP_AC");  // the cursor is open all the same
    zyn::adm::dumptab::msg_table("TABLE_EMPTY", "AC");
    return 0;
  }
  if (rc == DBI_E_TABLE_NOT_EXIST) {
    zyn::adm::dumptab::msg_table("TABLE_NOT_EXIST", "AC");
    return 0;
  }
  while (rc == 0) {
    DumpLine l("AC");
    l.text("SID", sid).text("PORT", port).i16("DATABITS", databits).i16("STOPBITS", stopbits);
    l.text("PARITY", parity).i32("BAUDRATE", baud).i16("XONXOFF", xonxoff).text("DIALNUMBER", dial);
    l.text("DIALMETHOD", method).text("NETUID", netuid);
    if (zyn::adm::dumptab::secrets()) l.text("NETPSW", netpsw);
    l.text("PADPARMS", pad).text("X25ADDRESS", x25);
    rc = put(log, l);
    if (rc == 0) rc = zyn::sql::exec("FETCH DUMP_AC", outs);
  }
  (void)zyn::sql::exec("CLOSE DUMP_AC");  // the rows are read
  return rc == TAB_NO_MATCH ? RPDSQL_NO_ROW : rc;
}

int32_t store_AC(CMDITEMS *it, void *) {
  zyn::adm::dumptab::first_row("AC");
  Line l(it, "AC", g_out);
  char sid[17], port[9], parity[2], dial[33], method[2], netuid[9], netpsw[9], pad[255], x25[16];
  int16_t databits = 0, stopbits = 0, xonxoff = 0;
  int32_t baud = 0;
  l.text("SID", sid);
  l.text("PORT", port);
  l.conv("DATABITS", S_TO_I, &databits);
  l.conv("STOPBITS", S_TO_I, &stopbits);
  l.text("PARITY", parity);
  l.conv("BAUDRATE", S_TO_L, &baud);
  l.conv("XONXOFF", S_TO_I, &xonxoff);
  l.text("DIALNUMBER", dial);
  l.text("DIALMETHOD", method);
  l.text("NETUID", netuid);
  l.text("NETPSW", netpsw);
  l.text("PADPARMS", pad);
  l.text("X25ADDRESS", x25);
  if (!l.ok()) return l.rc();
  (void)zyn::sql::exec("DELETE FROM AC WHERE SID = ?", zyn::sql::in(sid));  // a missing row is no failure
  const int rc = zyn::sql::exec({"INSERT INTO AC",
                               "(SID, PORT, DATABITS, STOPBITS, PARITY, BAUDRATE, XONXOFF, DIALNUMBER, DIALMETHOD, "
                               "NETUID, NETPSW, PADPARMS, X25ADDRESS)",
                               "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
                              zyn::sql::in(sid, port, databits, stopbits, parity, baud, xonxoff, dial, method, netuid,
                                         netpsw, pad, x25));
  return stored(g_out, rc, "INSERT AC failed (rc = %ld)", static_cast<long>(rc));
}

// ---- AV --------------------------------------------------------------------

int dump_AV(LPLOG *log) {
  zyn::adm::dumptab::msg_table("DUMP_TABLE", "AV");
  char sid[17];
  int32_t lastconn = 0, lasterr = 0, errconn = 0, in = 0, out = 0, conn = 0, zynid = 0;
  auto outs = zyn::sql::out(sid, lastconn, lasterr, errconn, in, out, conn, zynid);
  int rc = zyn::sql::exec(
      "DECLARE DUMP_AV CURSOR FOR SELECT sid, dtlastconn, dtlasterr, cnterrconn, cntin, cntout, cntconn, zynid  FROM AV",
      zyn::sql::in(), outs);
  if (rc == RPDSQL_NO_ROW || rc == TAB_NO_MATCH) {
    (void)zyn::sql::exec("CLOSE DUMP_AV");  // the cursor is open all the same
    zyn::adm::dumptab::msg_table("TABLE_EMPTY", "AV");
    return 0;
  }
  if (rc == DBI_E_TABLE_NOT_EXIST) {
    zyn::adm::dumptab::msg_table("TABLE_NOT_EXIST", "AV");
    return 0;
  }
  while (rc == 0) {
    DumpLine l("AV");
    l.text("SID", sid).time("DTLASTCONN", lastconn).time("DTLASTERR", lasterr).i32("CNTERRCONN", errconn);
    l.i32("CNTIN", in).i32("CNTOUT", out).i32("CNTCONN", conn).i32("ZYNID", zynid).trailing(1);
    rc = put(log, l);
    if (rc == 0) rc = zyn::sql::exec("FETCH DUMP_AV", outs);
  }
  (void)zyn::sql::exec("CLOSE DUMP_AV");  // the rows are read
  return rc == TAB_NO_MATCH ? RPDSQL_NO_ROW : rc;
}

// Connection statistics belong to processes of the dumped installation: the
// line is accepted and nothing is stored.
int32_t store_AV(CMDITEMS *, void *) {
  ++zyn::adm::dumptab::load_stats().skipped;
  return 0;
}

// ---- BB --------------------------------------------------------------------

int dump_BB(LPLOG *log) {
  return zyn::adm::dumptab::write_list<BBelem>(log, "BB", getBBelemList, [](const BBelem &r) {
    DumpLine l("BB");
    l.i32("CN", r.CN).i32("CNORIGIN", r.CNORIGIN).text("UID", r.UID).text("SID", r.SID);
    l.i32("MSGLENBB", r.MSGLENBB).text("MSGTEXTBB", r.MSGTEXTBB);
    return l;
  });
}

int32_t store_BB(CMDITEMS *it, void *) {
  zyn::adm::dumptab::first_row("BB");
  Line l(it, "BB", g_out);
  BBelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.conv("CNORIGIN", S_TO_CN, &rec.CNORIGIN);
  l.text("UID", rec.UID);
  l.text("SID", rec.SID);
  l.conv("MSGLENBB", S_TO_CNT, &rec.MSGLENBB);
  l.text("MSGTEXTBB", rec.MSGTEXTBB);
  if (!l.ok()) return l.rc();
  BBelem old{};
  const int rc = getBBelemByCn(rec.CN, &old) == 0 ? updBBelem(&rec) : insBBelem(&rec);
  return stored(g_out, rc, "INSERT BB failed (rc = %ld)", static_cast<long>(rc));
}

// ---- BT --------------------------------------------------------------------

int dump_BT(LPLOG *log) {
  return zyn::adm::dumptab::write_list<BTelem>(log, "BT", getBTelemList, [](const BTelem &r) {
    DumpLine l("BT");
    l.text("UID", r.UID).text("NAMEUSR", r.NAMEUSR).text("PRIVUSR", r.PRIVUSR).text("PROFSESS", r.PROFSESS);
    l.text("LANGUAGE", r.LANGUAGE);
    if (zyn::adm::dumptab::secrets()) l.text("PASSWORD", r.PASSWORD);
    l.text("USERSID", r.USERSID, 2).trailing(1);
    return l;
  });
}

int32_t store_BT(CMDITEMS *it, void *) {
  zyn::adm::dumptab::first_row("BT");
  Line l(it, "BT", g_out);
  BTelem rec{};
  l.text("UID", rec.UID);
  l.text("NAMEUSR", rec.NAMEUSR);
  l.text("PRIVUSR", rec.PRIVUSR);
  l.text("PROFSESS", rec.PROFSESS);
  l.text("LANGUAGE", rec.LANGUAGE);
  if (!l.ok()) return l.rc();
  long rc = 0;
  if (l.value("PASSWORD", &rc) == nullptr) {
    zyn::adm::dumptab::say(g_out, "store_BT: GET_VAL(PASSWORD) failed (rc = %ld)", rc);
  } else {
    l.text("PASSWORD", rec.PASSWORD);
  }
  if (l.given("USERSID"))
    l.text("USERSID", rec.USERSID);
  else if (const char *usid = l.value("USID"); usid != nullptr)
    l.text("USID", rec.USERSID);  // BT has no column USID: the width of the record's field holds
  if (!l.ok()) return l.rc();
  for (char *p = rec.UID; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  BTelem old{};
  const int w = getBTelemByUid(rec.UID, &old) == 0 ? updBTelem(&rec) : insBTelem(&rec);
  return stored(g_out, w, "INSERT BT failed (rc = %ld)", static_cast<long>(w));
}

// ---- DB --------------------------------------------------------------------

int dump_DB(LPLOG *log) {
  return zyn::adm::dumptab::write_list<DBelem>(log, "DB", getDBelemList, [](const DBelem &r) {
    DumpLine l("DB");
    l.text("DBVERSION", r.DBVERSION).text("DBDATE", r.DBDATE);
    return l;
  });
}

// The loaded database keeps the version row of its creation.
int32_t store_DB(CMDITEMS *it, void *) {
  zyn::adm::dumptab::first_row("DB");
  Line l(it, "DB", g_out);
  (void)l.need("DBVERSION", "store_DB: GET_VAL(DBVERSION) failed (rc = %ld)");
  (void)l.need("DBDATE", "store_DB: GET_VAL(DBDATE) failed (rc = %ld)");
  if (!l.ok()) return l.rc();
  ++zyn::adm::dumptab::load_stats().skipped;
  return 0;
}

// ---- EC --------------------------------------------------------------------

int dump_EC(LPLOG *log) {
  return zyn::adm::dumptab::write_list<ECelem>(log, "EC", getECelemList, [](const ECelem &r) {
    DumpLine l("EC");
    l.i32("CN", r.CN).i32("CNCMD", r.CNCMD).text("STATUSCN", r.STATUSCN);
    return l;
  });
}

int32_t store_EC(CMDITEMS *it, void *) {
  zyn::adm::dumptab::first_row("EC");
  Line l(it, "EC", g_out);
  ECelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.conv("CNCMD", S_TO_CN, &rec.CNCMD);
  l.text("STATUSCN", rec.STATUSCN);
  if (!l.ok()) return l.rc();
  ECelem old{};
  const int rc = getECelemByCn(rec.CN, &old) == 0 ? updECelem(&rec) : insECelem(&rec);
  return stored(g_out, rc, "INSERT/UPDATE EC failed (rc = %ld)", static_cast<long>(rc));
}

// ---- ET --------------------------------------------------------------------

int dump_ET(LPLOG *log) {
  return zyn::adm::dumptab::write_list<ETelem>(log, "ET", getETelemList, [](const ETelem &r) {
    DumpLine l("ET");
    l.text("UID", r.UID).text("CID", r.CID).text("SIDDEST", r.SIDDEST).i32("CNSE", r.CNSE).i32("CNIE", r.CNIE);
    l.i32("CNSK", r.CNSK).i32("CNIZ", r.CNIZ).text("VDSN", r.VDSN).text("CODE", r.CODE);
    l.text("CODETABLE", r.CODETABLE).i16("FLAGTSTAMP", r.FLAGTSTAMP).i16("FLAGCOMP", r.FLAGCOMP);
    l.i16("FLAGCRYP", r.FLAGCRYP).text("SIDNEIGHB", r.SIDNEIGHB).text("STATUSET", r.STATUSET);
    l.text("DELETEDBY", r.DELETEDBY).text("XIDDELETED", r.XIDDELETED);
    return l;
  });
}

int32_t store_ET(CMDITEMS *it, void *) {
  zyn::adm::dumptab::first_row("ET");
  Line l(it, "ET", g_out);
  ETelem rec{};
  l.text("UID", rec.UID);
  l.text("CID", rec.CID);
  l.text("SIDDEST", rec.SIDDEST);
  l.conv("CNSE", S_TO_CN, &rec.CNSE);
  l.conv("CNIE", S_TO_CN, &rec.CNIE);
  l.conv("CNSK", S_TO_CN, &rec.CNSK);
  l.conv("CNIZ", S_TO_CN, &rec.CNIZ);
  l.text("VDSN", rec.VDSN);
  l.text("CODE", rec.CODE);
  if (!l.ok()) return l.rc();
  long rc = 0;
  if (l.value("CODETABLE", &rc) == nullptr)
    zyn::adm::dumptab::say(g_out, "store_ET: GET_VAL(CODETABLE) failed (rc = %ld)", rc);
  else
    l.text("CODETABLE", rec.CODETABLE);
  l.conv("FLAGTSTAMP", S_TO_FLAG, &rec.FLAGTSTAMP);
  l.conv_opt("FLAGCOMP", S_TO_FLAG, &rec.FLAGCOMP, 0);
  l.conv_opt("FLAGCRYP", S_TO_FLAG, &rec.FLAGCRYP, 0);
  l.text("SIDNEIGHB", rec.SIDNEIGHB);
  l.text("STATUSET", rec.STATUSET);
  l.text("DELETEDBY", rec.DELETEDBY);
  l.text("XIDDELETED", rec.XIDDELETED);
  if (!l.ok()) return l.rc();
  (void)delETelem(rec.UID, rec.CID, rec.SIDDEST, rec.CNSE, rec.CNIE);  // a missing row is no failure
  const int w = insETelem(&rec);
  return stored(g_out, w, "INSERT ET failed (rc = %ld)", static_cast<long>(w));
}

// ---- IE --------------------------------------------------------------------

int dump_IE(LPLOG *log) {
  return zyn::adm::dumptab::write_list<IEelem>(log, "IE", getIEelemList, [](const IEelem &r) {
    DumpLine l("IE");
    l.i32("CN", r.CN).text("SIDNEIGHB", r.SIDNEIGHB).i32("CNSK", r.CNSK).text("VDSN", r.VDSN);
    l.text("DTAVAIL", r.DTAVAIL).text("DTRECEIVED", r.DTRECEIVED).text("UIDSENDER", r.UIDSENDER);
    l.text("CIDSENDER", r.CIDSENDER).text("SIDSENDER", r.SIDSENDER).text("INFOTYPE", r.INFOTYPE);
    l.i16("FLAGZREC", r.FLAGZREC).i32("CNTRECORD", r.CNTRECORD).i64("CNTBYTE", r.CNTBYTE);
    l.i32("CNTIZANDSE", r.CNTIZANDSE).i32("CNTACKN", r.CNTACKN).i32("CNTSENDATT", r.CNTSENDATT);
    return l;
  });
}

int32_t store_IE(CMDITEMS *it, void *) {
  zyn::adm::dumptab::first_row("IE");
  Line l(it, "IE", g_out);
  IEelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.text("SIDNEIGHB", rec.SIDNEIGHB);
  l.conv("CNSK", S_TO_CN, &rec.CNSK);
  l.text("VDSN", rec.VDSN);
  l.date("DTAVAIL", rec.DTAVAIL);
  l.date("DTRECEIVED", rec.DTRECEIVED);
  l.text("UIDSENDER", rec.UIDSENDER);
  l.text("CIDSENDER", rec.CIDSENDER);
  l.text("SIDSENDER", rec.SIDSENDER);
  l.text("INFOTYPE", rec.INFOTYPE);
  l.conv("FLAGZREC", S_TO_FLAG, &rec.FLAGZREC);
  l.conv("CNTRECORD", S_TO_CNT, &rec.CNTRECORD);
  l.i64("CNTBYTE", &rec.CNTBYTE);
  l.conv("CNTIZANDSE", S_TO_CNT, &rec.CNTIZANDSE);
  l.conv("CNTACKN", S_TO_CNT, &rec.CNTACKN);
  l.conv("CNTSENDATT", S_TO_CNT, &rec.CNTSENDATT);
  if (!l.ok()) return l.rc();
  IEelem old{};
  const int rc = getIEelemByCn(rec.CN, &old) == 0 ? updIEelem(&rec) : insIEelem(&rec);
  return stored(g_out, rc, "INSERT/update IE failed (rc = %ld)", static_cast<long>(rc));
}

// ---- IZ --------------------------------------------------------------------

int dump_IZ(LPLOG *log) {
  return zyn::adm::dumptab::write_list<IZelem>(log, "IZ", getIZelemList, [](const IZelem &r) {
    DumpLine l("IZ");
    l.i32("CN", r.CN).i32("CNIE", r.CNIE).text("UID", r.UID).text("CID", r.CID).i32("CNRE", r.CNRE);
    l.text("DSNLOCAL", r.DSNLOCAL).text("DSNTEMP ", r.DSNTEMP).text("BATCHJOBID", r.BATCHJOBID);
    return l;
  });
}

int32_t store_IZ(CMDITEMS *it, void *) {
  zyn::adm::dumptab::first_row("IZ");
  Line l(it, "IZ", g_out);
  IZelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.conv("CNIE", S_TO_CN, &rec.CNIE);
  l.text("UID", rec.UID);
  l.text("CID", rec.CID);
  l.conv("CNRE", S_TO_CN, &rec.CNRE);
  l.text("DSNLOCAL", rec.DSNLOCAL);
  if (!l.ok()) return l.rc();
  long rc = 0;
  if (l.value("DSNTEMP", &rc) == nullptr)
    zyn::adm::dumptab::say(g_out, "store_IZ: GET_VAL(DSNTEMP) failed (rc = %ld)", rc);
  else
    l.text("DSNTEMP", rec.DSNTEMP);
  l.text("BATCHJOBID", rec.BATCHJOBID);
  if (!l.ok()) return l.rc();
  (void)delIZelem(rec.CN);  // a missing row is no failure
  const int w = insIZelem(&rec);
  return stored(g_out, w, "INSERT IZ failed (rc = %ld)", static_cast<long>(w));
}

// ---- KT --------------------------------------------------------------------

int dump_KT(LPLOG *log) {
  return zyn::adm::dumptab::write_list<KTelem>(log, "KT", getKTelemList, [](const KTelem &r) {
    DumpLine l("KT");
    l.i32("CN", r.CN).text("CMDTYPE", r.CMDTYPE).i16("PRIORITY", r.PRIORITY).text("DTCREATED", r.DTCREATED);
    l.text("DTDONE", r.DTDONE).text("DTSCHEDULE", r.DTSCHEDULE).i16("FLAGSERIAL", r.FLAGSERIAL);
    l.text("STATUS", r.STATUS).text("HELDBY", r.HELDBY).text("XIDHELD", r.XIDHELD).text("DTHOLD", r.DTHOLD);
    l.text("FREEDBY", r.FREEDBY).text("XIDFREED", r.XIDFREED).text("DTFREE", r.DTFREE);
    l.text("DELETEDBY", r.DELETEDBY).text("XIDDELETED", r.XIDDELETED).i16("ERRORCODE", r.ERRORCODE);
    l.i32("ZYNID", r.ZYNID).text("DTLASTUSED", r.DTLASTUSED);
    return l;
  });
}

// The command is stored with ZYNID -1: no process of the loaded database
// holds it.
int32_t store_KT(CMDITEMS *it, void *) {
  zyn::adm::dumptab::first_row("KT");
  Line l(it, "KT", g_out);
  KTelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.text("CMDTYPE", rec.CMDTYPE);
  l.conv("PRIORITY", S_TO_PRIO, &rec.PRIORITY);
  l.date("DTCREATED", rec.DTCREATED);
  l.date("DTDONE", rec.DTDONE);
  l.date("DTSCHEDULE", rec.DTSCHEDULE);
  l.conv("FLAGSERIAL", S_TO_FLAG, &rec.FLAGSERIAL);
  l.text("STATUS", rec.STATUS);
  l.text("HELDBY", rec.HELDBY);
  l.text("XIDHELD", rec.XIDHELD);
  l.date("DTHOLD", rec.DTHOLD);
  l.text("FREEDBY", rec.FREEDBY);
  l.text("XIDFREED", rec.XIDFREED);
  l.date("DTFREE", rec.DTFREE);
  l.text("DELETEDBY", rec.DELETEDBY);
  l.text("XIDDELETED", rec.XIDDELETED);
  l.conv("ERRORCODE", S_TO_I, &rec.ERRORCODE);
  l.date("DTLASTUSED", rec.DTLASTUSED, "");
  if (!l.ok()) return l.rc();
  rec.ZYNID = -1;
  KTelem old{};
  int rc;
  if (getKTelemByCn(rec.CN, &old) == 0) {
    rc = updKTelem(&rec);
  } else {
    rc = insKTelem(&rec);
    // The insert stamps the calling process's number; a process that has one
    // rewrites the row with -1.
    if (rc == 0 && zynid_get() != -1) rc = updKTelem(&rec);
  }
  return stored(g_out, rc, "INSERT/UPDATE KT   failed (rc = %ld)", static_cast<long>(rc));
}

// ---- The group ---------------------------------------------------------------

struct Table {
  const char *name;
  int (*writer)(LPLOG *);
  const char *definition;
  CMDHANDLER handler;
};

const Table kGroup[] = {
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

int run_writer(const Table &t, LPLOG *log) { return report_table_result(t.name, t.writer(log)); }

}  // namespace

extern "C" {

int rpdbd1(LPLOG *log) {
  int result = 0;
  for (const Table &t : kGroup)
    if (const int rc = run_writer(t, log); rc != 0 && result == 0) result = rc;
  return result;
}

int rpdbw1(LPHT **table) {
  g_out = zyn::adm::dumptab::out_stdout;
  for (const Table &t : kGroup) {
    const int rc = rpxcid(table, t.definition, t.handler);
    if (rc != 0) {
      std::printf("zynwdb: Definition of %s failed (rc = %ld)\n", t.name, static_cast<long>(rc));
      return rc;
    }
  }
  return 0;
}

int DumpStationInfoTables1(LPLOG *log) { return run_writer(kGroup[0], log); }

int dump_BT_entries(LPLOG *log) {
  const int rc = dump_BT(log);
  (void)report_table_result("BT", rc);  // the writer's result is the answer
  return rc;
}

}  // extern "C"
