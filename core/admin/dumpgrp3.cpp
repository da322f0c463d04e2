// Dump and load of table group 3: JS, RE, RI, RT, TR, SE, SK, SL, SS, ST,
// TT, FK, FS, SV, TC, VD, XP.
//
// Writers and load handlers as in group 2: a row that cannot be stored is
// reported by its failure line, counted, and the load goes on.  SV, TC and
// XP have no access module and are read and written with SQL through the
// SQL entry point; RT, TR, SL are replaced by an SQL delete of the key and
// an insert.  Running-process rows (RI) are written by the dump but never
// loaded: they name processes of the dumped installation, and the monitor
// of the loaded database would act on them (flush and stop bits, process
// checks).
//
// Uses: the shared writer and handler frame (dumptab), the table layer's
// modules of JS, RE, RI, RT/TR, SE, SK, SL, SS, ST, TT, FK/FS, VD, the
// station-id checks of the user-command helpers, the SQL entry point and the
// date conversions of the utility library.
#include <cinttypes>
#include <cstring>
#include <string>

#include "core/admin/dumpdrv.h"
#include "core/admin/dumptab.h"
#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/tables/dbident.h"
#include "core/tables/fkfs.h"
#include "core/tables/js.h"
#include "core/tables/re.h"
#include "core/tables/ri.h"
#include "core/tables/routing.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/sl.h"
#include "core/tables/ss.h"
#include "core/tables/station.h"
#include "core/tables/userutil.h"
#include "core/tables/vd.h"
#include "util/kox_dattim.h"

namespace {

using zynadm::DumpLine;
using zynadm::dumptab::Line;
using zynadm::dumptab::put;
using zynadm::dumptab::say;
using zynadm::dumptab::stored;

zynadm::dumptab::OutFn g_out = zynadm::dumptab::out_stdout;

// An SQL cursor writer: DUMP_TABLE; an empty or missing table is reported;
// every row is written by line(); the cursor is closed.  0 after the last
// row, or the first failure.
template <class Outs, class LineFn>
int write_cursor(LPLOG *log, const char *table, std::initializer_list<const char *> declare, const char *fetch,
                 const char *close, Outs outs, LineFn line, bool missing_reported = true) {
  zynadm::dumptab::msg_table("DUMP_TABLE", table);
  int rc = zynsql::exec(declare, zynsql::in(), outs);
  if (rc == RPDSQL_NO_ROW || rc == TAB_NO_MATCH) {
    (void)zynsql::exec(close);  // the cursor is open all the same
    zynadm::dumptab::msg_table("TABLE_EMPTY", table);
    return 0;
  }
  if (rc == DBI_E_TABLE_NOT_EXIST) {
    if (missing_reported) zynadm::dumptab::msg_table("TABLE_NOT_EXIST", table);
    return 0;
  }
  while (rc == 0) {
    rc = put(log, line());
    if (rc == 0) rc = zynsql::exec(fetch, outs);
  }
  (void)zynsql::exec(close);  // the rows are read
  return rc == RPDSQL_NO_ROW || rc == TAB_NO_MATCH ? 0 : rc;
}

// A required station id that must pass the station-id check: the handler's
// result after its line (15700000), or 0.
int checked_sid(Line &l, const char *table, char (&sid)[17]) {
  const char *v = l.need("SID");
  if (v == nullptr) return l.rc();
  if (zynutl_check_sid(v) != 1) {
    say(g_out, "store_%s: SID='%s' is to long or contains invalid charcter(s)", table, v);
    return 15700000;
  }
  l.text("SID", sid);
  return l.rc();
}

// ---- JS --------------------------------------------------------------------

int dump_JS(LPLOG *log) {
  const int rc = zynadm::dumptab::write_list<JSelem>(log, "JS", getJSelemList, [](const JSelem &r) {
    DumpLine l("JS");
    l.i32("CN", r.CN).text("VDSN", r.VDSN).text("UIDSENDER", r.UIDSENDER).text("SIDSENDER", r.SIDSENDER);
    l.text("SIDRCV", r.SIDRCV).i32("CNTSENDATT", r.CNTSENDATT).text("BATCHJOB", r.BATCHJOB);
    l.text("UIDCREATOR", r.UIDCREATOR).text("COMMENTJS", r.COMMENTJS).text("DTLASTUSED", r.DTLASTUSED).trailing(1);
    return l;
  });
  (void)zynsql::exec("CLOSE js");  // the table layer's cursor is closed already; nothing to report
  return rc;
}

int32_t store_JS(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("JS");
  Line l(it, "JS", g_out);
  JSelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.text("VDSN", rec.VDSN);
  l.text("UIDSENDER", rec.UIDSENDER);
  l.text("SIDSENDER", rec.SIDSENDER, "*");
  l.text("SIDRCV", rec.SIDRCV);
  l.conv("CNTSENDATT", S_TO_CN, &rec.CNTSENDATT, "store_JS: GET_VAL(CNTSENATT) failed (rc = %ld)");
  l.text("BATCHJOB", rec.BATCHJOB);
  l.text("COMMENTJS", rec.COMMENTJS);
  l.text("UIDCREATOR", rec.UIDCREATOR);
  l.date("DTLASTUSED", rec.DTLASTUSED);
  if (!l.ok()) return l.rc();
  JSelem old{};
  const int w = getJSelemByCn(rec.CN, &old) == 0 ? updJSelem(&rec) : insJSelem(&rec);
  (void)stored(g_out, w, "INSERT JS failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- RE --------------------------------------------------------------------

int dump_RE(LPLOG *log) {
  return zynadm::dumptab::write_list<REelem>(log, "RE", getREelemList, [](const REelem &r) {
    DumpLine l("RE");
    l.i32("CN", r.CN).text("UIDLOCAL", r.UIDLOCAL).text("VDSN", r.VDSN).text("UIDSENDER", r.UIDSENDER);
    l.text("SIDSENDER", r.SIDSENDER).text("DSNLOCAL", r.DSNLOCAL).text("REPLACE", r.REPLACE);
    l.text("DISP", r.DISP).i16("FLAGTSTAMP", r.FLAGTSTAMP).text("PRINTDEF", r.PRINTDEF);
    l.text("BATCHJOB", r.BATCHJOB).text("UIDCREATOR", r.UIDCREATOR).text("ACCTRECVR", r.ACCTRECVR);
    l.text("COMMENTRE", r.COMMENTRE).text("DTLASTUSED", r.DTLASTUSED).text("VFTYP", r.VFTYP);
    l.text("CODETRANS", r.CODETRANS).text("CODETABLE", r.CODETABLE).i16("FLAGCOMP", r.FLAGCOMP);
    l.i16("FLAGCRYP", r.FLAGCRYP);
    return l;
  });
}

int32_t store_RE(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("RE");
  Line l(it, "RE", g_out);
  REelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.text("UIDLOCAL", rec.UIDLOCAL);
  l.text("VDSN", rec.VDSN);
  l.text("UIDSENDER", rec.UIDSENDER);
  l.text("SIDSENDER", rec.SIDSENDER);
  l.text("DSNLOCAL", rec.DSNLOCAL);
  l.text("REPLACE", rec.REPLACE);
  l.text("DISP", rec.DISP);
  l.conv("FLAGTSTAMP", S_TO_FLAG, &rec.FLAGTSTAMP);
  l.text("PRINTDEF", rec.PRINTDEF);
  l.text("BATCHJOB", rec.BATCHJOB);
  l.text("COMMENTRE", rec.COMMENTRE);
  l.text("UIDCREATOR", rec.UIDCREATOR);
  l.text("ACCTRECVR", rec.ACCTRECVR);
  l.date("DTLASTUSED", rec.DTLASTUSED);
  l.text("VFTYP", rec.VFTYP, "");
  l.text("CODETRANS", rec.CODETRANS, "");
  l.text("CODETABLE", rec.CODETABLE, "");
  l.conv_opt("FLAGCOMP", S_TO_FLAG, &rec.FLAGCOMP, 0);
  l.conv_opt("FLAGCRYP", S_TO_FLAG, &rec.FLAGCRYP, 0);
  if (!l.ok()) return l.rc();
  REelem old{};
  if (getREelemByCn(rec.CN, &old) == 0) (void)delREelem(rec.CN);  // the insert decides
  const int w = insREelem(&rec);
  (void)stored(g_out, w, "INSERT RE failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- RI --------------------------------------------------------------------

int dump_RI(LPLOG *log) {
  return zynadm::dumptab::write_list<RIelem>(log, "RI", getRIelemList, [](const RIelem &r) {
    DumpLine l("RI");
    l.i32("ZYNID", r.ZYNID).text("MNAME", r.MNAME).text("PTYPE", r.PTYPE).i32("PID", r.PID);
    l.text("DTLASTUSED", r.DTLASTUSED).i32("FLGFLUSH", r.FLGFLUSH).text("STOPMODE", r.STOPMODE);
    return l;
  });
}

// The line is checked as written and not stored: a running-process row
// names a process of the dumped installation.
int32_t store_RI(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("RI");
  Line l(it, "RI", g_out);
  RIelem rec{};
  l.conv("ZYNID", S_TO_CN, &rec.ZYNID);
  l.text("MNAME", rec.MNAME);
  l.text("PTYPE", rec.PTYPE);
  l.conv_opt("PID", S_TO_L, &rec.PID, 0);
  l.date("DTLASTUSED", rec.DTLASTUSED);
  l.conv_opt("FLGFLUSH", S_TO_L, &rec.FLGFLUSH, 0);
  if (!l.ok()) return l.rc();
  ++zynadm::dumptab::load_stats().skipped;
  return 0;
}

// ---- RT --------------------------------------------------------------------

int dump_RT(LPLOG *log) {
  return zynadm::dumptab::write_list<RTelem>(log, "RT", getRTelemList, [](const RTelem &r) {
    DumpLine l("RT");
    l.text("SIDDEST", r.SIDDEST).text("SIDNEIGHB", r.SIDNEIGHB).i16("PRIORITY", r.PRIORITY);
    return l;
  });
}

int32_t store_RT(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("RT");
  Line l(it, "RT", g_out);
  char dest[17], neighb[17];
  int16_t prio = 10;
  l.text("SIDDEST", dest);
  l.text("SIDNEIGHB", neighb);
  const int16_t dflt = 10;
  l.number("PRIORITY", &prio, &dflt);
  if (!l.ok()) return l.rc();
  if (prio <= 0 || prio > 100) {
    say(g_out, "RT priority (%d) invalid; using default (%d)", prio, 10);
    prio = 10;
  }
  (void)zynsql::exec({"DELETE FROM  RT", "WHERE SIDDEST = ? AND SIDNEIGHB = ?"},
                     zynsql::in(dest, neighb));  // a missing row is no failure
  const int w = zynsql::exec({"INSERT INTO RT", "(SIDDEST, SIDNEIGHB, PRIORITY)", "VALUES(?, ?, ?)"},
                             zynsql::in(dest, neighb, prio));
  (void)stored(g_out, w, "INSERT RT ( >%s< >%s< >%d< ) failed (rc = %ld)", dest, neighb, prio, static_cast<long>(w));
  return 0;
}

// ---- TR --------------------------------------------------------------------

int dump_TR(LPLOG *log) {
  return zynadm::dumptab::write_list<TRelem>(log, "TR", getTRelemList, [](const TRelem &r) {
    DumpLine l("TR");
    l.text("DIRECTION", r.DIRECTION).text("SIDORG", r.SIDORG).text("SIDDEST", r.SIDDEST);
    l.text("SIDNEIGHB", r.SIDNEIGHB, 2).text("VDSN", r.VDSN);
    return l;
  });
}

int32_t store_TR(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("TR");
  Line l(it, "TR", g_out);
  char dir[2], org[17], dest[17], neighb[17], vdsn[27];
  l.text("DIRECTION", dir);
  l.text("SIDORG", org);
  l.text("SIDDEST", dest);
  l.text("SIDNEIGHB", neighb);
  l.text("VDSN", vdsn);
  if (!l.ok()) return l.rc();
  (void)zynsql::exec({"DELETE FROM  TR",
                      "WHERE DIRECTION = ? AND SIDORG = ? AND SIDDEST = ? AND SIDNEIGHB = ? AND VDSN = ?"},
                     zynsql::in(dir, org, dest, neighb, vdsn));  // a missing row is no failure
  const int w = zynsql::exec({"INSERT INTO TR", "(DIRECTION , SIDORG , SIDDEST, SIDNEIGHB, VDSN)",
                              "VALUES(?, ?, ? , ? , ? )"},
                             zynsql::in(dir, org, dest, neighb, vdsn));
  (void)stored(g_out, w, "INSERT TR failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- SE --------------------------------------------------------------------

int dump_SE(LPLOG *log) {
  return zynadm::dumptab::write_list<SEelem>(log, "SE", getSEelemList, [](const SEelem &r) {
    DumpLine l("SE");
    l.i32("CN", r.CN).text("UIDSENDER", r.UIDSENDER).text("ACCTSENDER", r.ACCTSENDER);
    l.text("CIDSENDER", r.CIDSENDER).text("SIDSENDER", r.SIDSENDER).text("DTSCHEDUSR", r.DTSCHEDUSR);
    l.text("SEUSRLABEL", r.SEUSRLABEL).i32("CNIE", r.CNIE).text("INFOTYPE", r.INFOTYPE);
    l.i32("CNTSK", r.CNTSK).i32("CNTACKN", r.CNTACKN);
    return l;
  });
}

int32_t store_SE(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("SE");
  Line l(it, "SE", g_out);
  SEelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.text("UIDSENDER", rec.UIDSENDER);
  l.text("ACCTSENDER", rec.ACCTSENDER);
  l.text("CIDSENDER", rec.CIDSENDER);
  l.text("SIDSENDER", rec.SIDSENDER);
  l.date("DTSCHEDUSR", rec.DTSCHEDUSR);
  l.text("SEUSRLABEL", rec.SEUSRLABEL);
  l.conv("CNIE", S_TO_CN, &rec.CNIE);
  l.text("INFOTYPE", rec.INFOTYPE);
  l.conv("CNTSK", S_TO_CNT, &rec.CNTSK);
  l.conv("CNTACKN", S_TO_CNT, &rec.CNTACKN);
  if (!l.ok()) return l.rc();
  SEelem old{};
  const int w = getSEelemByCn(rec.CN, &old) == 0 ? updSEelem(&rec) : insSEelem(&rec);
  (void)stored(g_out, w, "INSERT SE failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- SK --------------------------------------------------------------------

int dump_SK(LPLOG *log) {
  return zynadm::dumptab::write_list<SKelem>(log, "SK", getSKelemList, [](const SKelem &r) {
    DumpLine l("SK");
    l.i32("CN", r.CN).i32("CNSE", r.CNSE).text("DTBEGSEND", r.DTBEGSEND).text("DTENDSEND", r.DTENDSEND);
    l.text("SIDNEIGHB", r.SIDNEIGHB).i16("FLAGZREC", r.FLAGZREC).text("SIDDEST", r.SIDDEST).text("VDSN", r.VDSN);
    l.text("DSNTEMP", r.DSNTEMP).text("DTAVAIL", r.DTAVAIL).i16("FLAGCOMPR", r.FLAGCOMPR);
    l.i16("FLAGENCR", r.FLAGENCR).text("CODE", r.CODE).i32("CNTRECORD", r.CNTRECORD);
    l.i64("CNTBYTE", r.CNTBYTE, 2).i32("CNTSENDATT", r.CNTSENDATT).i32("CNTRETRY", r.CNTRETRY);
    l.i32("CNQE", r.CNQE);
    return l;
  });
}

int32_t store_SK(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("SK");
  Line l(it, "SK", g_out);
  SKelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN, "store SK: GET_VAL(CN) failed (rc = %ld)");
  l.conv("CNSE", S_TO_CN, &rec.CNSE, "store SK: GET_VAL(CNSE) failed (rc = %ld)");
  l.date("DTBEGSEND", rec.DTBEGSEND);
  l.date("DTENDSEND", rec.DTENDSEND);
  l.text("SIDNEIGHB", rec.SIDNEIGHB);
  l.conv("FLAGZREC", S_TO_FLAG, &rec.FLAGZREC);
  l.text("SIDDEST", rec.SIDDEST);
  l.text("VDSN", rec.VDSN);
  l.date("DTAVAIL", rec.DTAVAIL);
  l.text("DSNTEMP", rec.DSNTEMP, "");
  l.conv("FLAGCOMPR", S_TO_FLAG, &rec.FLAGCOMPR);
  l.conv("FLAGENCR", S_TO_FLAG, &rec.FLAGENCR);
  l.text("CODE", rec.CODE);
  l.conv("CNTRECORD", S_TO_CNT, &rec.CNTRECORD);
  l.i64("CNTBYTE", &rec.CNTBYTE);
  l.conv("CNTSENDATT", S_TO_CNT, &rec.CNTSENDATT);
  l.conv("CNTRETRY", S_TO_CNT, &rec.CNTRETRY);
  l.conv("CNQE", S_TO_CN, &rec.CNQE, "store SK: GET_VAL(CNQE) failed (rc = %ld)");
  if (!l.ok()) return l.rc();
  SKelem old{};
  const int w = getSKelemByCn(rec.CN, &old) == 0 ? updSKelem(&rec) : insSKelem(&rec);
  (void)stored(g_out, w, "INSERT SK failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- SL --------------------------------------------------------------------

int dump_SL(LPLOG *log) {
  return zynadm::dumptab::write_list<SLelem>(log, "SL", getSLelemList, [](const SLelem &r) {
    DumpLine l("SL");
    l.i32("CNFIRST", r.CNFIRST).i32("CNAFTERWRD", r.CNAFTERWRD).text("DTCREATED", r.DTCREATED);
    l.text("DTDONE", r.DTDONE).text("STATUS", r.STATUS).text("USRLABEL", r.USRLABEL);
    return l;
  });
}

int32_t store_SL(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("SL");
  Line l(it, "SL", g_out);
  SLelem rec{};
  l.conv("CNFIRST", S_TO_CN, &rec.CNFIRST, "store SL: GET_VAL(CNFIRST) failed (rc = %ld)");
  l.conv("CNAFTERWRD", S_TO_CN, &rec.CNAFTERWRD, "store SL: GET_VAL(CNAFTERWRD) failed (rc = %ld)");
  l.date("DTCREATED", rec.DTCREATED);
  l.date("DTDONE", rec.DTDONE);
  l.text("STATUS", rec.STATUS);
  l.text("USRLABEL", rec.USRLABEL, "");
  if (!l.ok()) return l.rc();
  (void)zynsql::exec("DELETE FROM SL WHERE CNFIRST = ? AND CNAFTERWRD = ?",
                     zynsql::in(rec.CNFIRST, rec.CNAFTERWRD));  // a missing row is no failure
  const int w = insSLelem(&rec);
  (void)stored(g_out, w, "INSERT SL failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- SS --------------------------------------------------------------------

int dump_SS(LPLOG *log) {
  return zynadm::dumptab::write_list<SSelem>(log, "SS", getSSelemList, [](const SSelem &r) {
    DumpLine l("SS");
    l.i32("CN", r.CN).i32("CNSK", r.CNSK).text("UID", r.UID).text("DIRECTION", r.DIRECTION);
    l.text("LABEL", r.LABEL).text("VDSN", r.VDSN).text("DSN", r.DSN).text("SIDDEST", r.SIDDEST);
    l.text("SIDORIG", r.SIDORIG).text("DTCREAT", r.DTCREAT).text("DTEND", r.DTEND).i64("BYTES", r.BYTES);
    l.i32("ZYNSIZE", r.ZYNSIZE).i32("SENDATT", r.SENDATT).text("FORMAT", r.FORMAT).text("STATUS", r.STATUS);
    l.text("DELREASON", r.DELREASON).text("ACTION", r.ACTION).i32("ERRORCODE", r.ERRORCODE);
    return l;
  });
}

int32_t store_SS(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("SS");
  Line l(it, "SS", g_out);
  SSelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN, "store SS: GET_VAL(CN) failed (rc = %ld)");
  l.conv("CNSK", S_TO_CN, &rec.CNSK, "store SS: GET_VAL(CNSK) failed (rc = %ld)");
  l.text("UID", rec.UID);
  l.text("DIRECTION", rec.DIRECTION);
  l.text("LABEL", rec.LABEL);
  l.text("VDSN", rec.VDSN);
  l.text("DSN", rec.DSN);
  l.text("SIDDEST", rec.SIDDEST);
  l.text("SIDORIG", rec.SIDORIG);
  l.date("DTCREAT", rec.DTCREAT);
  l.date("DTEND", rec.DTEND);
  l.i64("BYTES", &rec.BYTES, "store SS: GET_VAL(BYTES) failed (rc = %ld)");  // the whole byte count
  l.conv("ZYNSIZE", S_TO_CNT, &rec.ZYNSIZE, "store SS: GET_VAL(ZYNSIZE) failed (rc = %ld)");
  l.conv("SENDATT", S_TO_CNT, &rec.SENDATT, "store SS: GET_VAL(SENDATT) failed (rc = %ld)");
  l.text("FORMAT", rec.FORMAT);
  l.text("STATUS", rec.STATUS, nullptr, 0, "store_SS: GET_VAL(Status) failed (rc = %ld)");
  l.text("DELREASON", rec.DELREASON);
  l.text("ACTION", rec.ACTION);
  int16_t err = 0;
  l.conv("ERRORCODE", S_TO_I, &err);
  if (!l.ok()) return l.rc();
  rec.ERRORCODE = err;
  (void)delSSelem(rec.CN);  // a missing row is no failure
  const int w = insSSelem(&rec);
  (void)stored(g_out, w, "INSERT SS failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- ST --------------------------------------------------------------------

int dump_ST(LPLOG *log) {
  return zynadm::dumptab::write_list<STelem>(log, "ST", getSTelemList, [](const STelem &r) {
    DumpLine l("ST");
    l.text("SID", r.SID).text("NETID", r.NETID).text("STATNAME", r.STATNAME).text("PHONE", r.PHONE);
    l.text("SIDTYP", r.SIDTYP).trailing(1);
    return l;
  });
}

int32_t store_ST(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("ST");
  Line l(it, "ST", g_out);
  STelem rec{};
  if (const int rc = checked_sid(l, "ST", rec.SID); rc != 0) return rc;
  const char *netid = l.need("NETID");
  if (netid == nullptr) return l.rc();
  if (zynutl_check_netid(netid) != 1) {
    say(g_out, "store_ST: NETID='%s' is to long or contains invalid chararcter(s)", netid);
    return 15800000;
  }
  l.text("NETID", rec.NETID);
  l.text("STATNAME", rec.STATNAME, " ", 30);
  l.text("PHONE", rec.PHONE, " ", 29);
  const char *typ = l.value("SIDTYP");
  l.text("SIDTYP", rec.SIDTYP, "R", 1);
  if (typ != nullptr && typ[0] == '\0') std::strcpy(rec.SIDTYP, "R");
  if (!l.ok()) return l.rc();
  (void)delSTelem(rec.SID);  // a missing row is no failure
  const int w = insSTelem(&rec);
  (void)stored(g_out, w, "INSERT ST failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- TT --------------------------------------------------------------------

int dump_TT(LPLOG *log) {
  return zynadm::dumptab::write_list<TTelem>(log, "TT", getTTelemList, [](const TTelem &r) {
    DumpLine l("TT");
    l.text("KEY", r.KEY).text("TEXT", r.TEXT);
    return l;
  });
}

int32_t store_TT(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("TT");
  Line l(it, "TT", g_out);
  TTelem rec{};
  l.text("KEY", rec.KEY, nullptr, 128);
  l.text("TEXT", rec.TEXT, " ", 1024);
  if (!l.ok()) return l.rc();
  (void)delTTelem(rec.KEY);  // a missing row is no failure
  const int w = insTTelem(&rec);
  (void)stored(g_out, w, "INSERT TT failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- FK, FS ----------------------------------------------------------------

int dump_FK(LPLOG *log) {
  return zynadm::dumptab::write_list<FKelem>(log, "FK", getFKelemList, [](const FKelem &r) {
    DumpLine l("FK");
    l.i32("CN", r.CN).i32("ERR", r.ERR).i32("ERRNO", r.ERRNO).i32("ERRTYPE", r.ERRTYPE).text("ERRMSG", r.ERRMSG);
    l.text("DTCREATED", r.DTCREATED);
    return l;
  });
}

// The error columns shared by FK and FS; DTCREATED of 20 characters or more
// is cut to 19, ERRMSG to 1024.
template <class Rec>
void error_columns(Line &l, const char *prefix, Rec &rec) {
  const std::string p = prefix;
  const std::string err = p + " GET_VAL(ERR) failed (rc = %ld)", num = p + " GET_VAL(ERRNUM) failed (rc = %ld)",
                    typ = p + " GET_VAL(ERRTYPE) failed (rc = %ld)";
  l.conv("ERR", S_TO_L, &rec.ERR, err.c_str());
  l.conv("ERRNO", S_TO_L, &rec.ERRNO, num.c_str());
  l.conv("ERRTYPE", S_TO_L, &rec.ERRTYPE, typ.c_str());
  l.text("ERRMSG", rec.ERRMSG, nullptr, 1024);
  l.text("DTCREATED", rec.DTCREATED, nullptr, 19);
}

int32_t store_FK(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("FK");
  Line l(it, "FK", g_out);
  FKelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN, "store FK: GET_VAL(CN) failed (rc = %ld)");
  error_columns(l, "store FK:", rec);
  if (!l.ok()) return l.rc();
  (void)delFKelem(rec.CN);  // a missing row is no failure
  const int w = insFKelem(&rec);
  (void)stored(g_out, w, "INSERT FK failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

int dump_FS(LPLOG *log) {
  return zynadm::dumptab::write_list<FSelem>(log, "FS", getFSelemList, [](const FSelem &r) {
    DumpLine l("FS");
    l.text("SID", r.SID).i32("ERR", r.ERR).i32("ERRNO", r.ERRNO).i32("ERRTYPE", r.ERRTYPE).text("ERRMSG", r.ERRMSG);
    l.text("DTCREATED", r.DTCREATED);
    return l;
  });
}

int32_t store_FS(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("FS");
  Line l(it, "FS", g_out);
  FSelem rec{};
  l.text("SID", rec.SID, nullptr, 16);
  error_columns(l, "store FS:", rec);
  if (!l.ok()) return l.rc();
  (void)delFSelem(rec.SID);  // a missing row is no failure
  const int w = insFSelem(&rec);
  (void)stored(g_out, w, "INSERT FS failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- SV --------------------------------------------------------------------

int dump_SV(LPLOG *log) {
  int32_t keyid = 0, begin = 0, end = 0;
  int16_t pub = 0;
  char sid[17], name[255];
  return write_cursor(
      log, "SV", {"DECLARE csv CURSOR FOR SELECT KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC FROM sv"},
      "FETCH csv", "CLOSE csv", zynsql::out(keyid, sid, name, begin, end, pub), [&] {
        DumpLine l("SV");
        l.i32("KEYID", keyid).text("SID", sid).text("KEYNAME", name).time("DTBEGIN", begin).time("DTEND", end);
        l.i16("FLAGPUBLIC", pub);
        return l;
      });
}

int32_t store_SV(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("SV");
  Line l(it, "SV", g_out);
  for (const char *col : {"KEYID", "SID", "KEYNAME", "DTBEGIN", "DTEND", "FLAGPUBLIC"}) (void)l.need(col);
  if (!l.ok()) return l.rc();
  char sid[17], name[255], dtbegin[20], dtend[20];
  if (const int rc = checked_sid(l, "SV", sid); rc != 0) return rc;
  int32_t keyid = 0, begin = 0, end = 0;
  int16_t pub = 0;
  l.conv("KEYID", S_TO_L, &keyid);
  l.text("KEYNAME", name);
  if (!l.ok()) return l.rc();
  if (const int rc = rpxcnv(S_TO_FLAG, &pub, l.value("FLAGPUBLIC")); rc != 0) {
    say(g_out, "store_SV: FLAGPUBLIC='%s' is invalid", l.value("FLAGPUBLIC"));
    return rc;
  }
  l.date("DTBEGIN", dtbegin);
  l.date("DTEND", dtend);
  if (!l.ok()) return l.rc();
  if (const int rc = dattim2long(dtbegin, &begin); rc != 0) {
    say(g_out, "store_SV: DTBEGIN='%s' is invalid", dtbegin);
    return rc;
  }
  if (const int rc = dattim2long(dtend, &end); rc != 0) {
    say(g_out, "store_SV: DTEND='%s' is invalid", dtend);
    return rc;
  }
  (void)zynsql::exec("DELETE FROM SV WHERE KEYID = ? AND FLAGPUBLIC = ?",
                     zynsql::in(keyid, pub));  // a missing row is no failure
  const int w = zynsql::exec({"INSERT INTO SV", "(KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC)",
                              "VALUES(?, ?, ?, ?, ?, ?)"},
                             zynsql::in(keyid, sid, name, begin, end, pub));
  (void)stored(g_out, w, "INSERT SV failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- TC --------------------------------------------------------------------

int dump_TC(LPLOG *log) {
  char sid[17], protocol[2], inaddr[64], security[9];
  int32_t n = 0, rcv_n = 0;
  int16_t port = 0, max_in = 0, max_out = 0;
  return write_cursor(
      log, "TC",
      {"DECLARE tc CURSOR FOR SELECT sid, protocol , n , inaddr, port, max_in , max_out , security, rcv_n",
       " FROM tc"},
      "FETCH tc", "CLOSE tc", zynsql::out(sid, protocol, n, inaddr, port, max_in, max_out, security, rcv_n), [&] {
        DumpLine l("TC");
        l.text("SID", sid).text("PROTOCOL", protocol).i32("N", n).text("INADDR", inaddr).u16("PORT", port, 2);
        l.i16("MAX_IN", max_in).i16("MAX_OUT", max_out).text("SECURITY", security).i32("RCV_N", rcv_n);
        return l;
      });
}

int32_t store_TC(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("TC");
  Line l(it, "TC", g_out);
  char sid[17], protocol[2], inaddr[64], security[9];
  int32_t n = 0, rcv_n = 1;
  l.text("SID", sid);
  l.text("PROTOCOL", protocol, "R");
  l.conv("N", S_TO_CNT, &n, "store TC: GET_VAL(N) failed (rc = %ld)");
  if (!l.ok()) return l.rc();
  long rc = 0;
  for (const char *col : {"INADDR", "PORT"}) {
    if (l.value(col, &rc) == nullptr) {
      say(g_out, "store_TC: GET_VAL(%s) failed (rc = %ld, sid = %s)", col, rc, sid);
      return static_cast<int32_t>(rc);
    }
  }
  l.text("INADDR", inaddr, nullptr, 63);
  // The port is a 16-bit column written unsigned: 65535 comes back as -1.
  int32_t port32 = 0;
  l.number("PORT", &port32);
  const int16_t port = static_cast<int16_t>(static_cast<uint16_t>(port32));
  int16_t max_in = 0, max_out = 0;
  l.number("MAX_IN", &max_in, nullptr, "store TC: GET_VAL(MAX_IN) failed (rc = %ld)");
  l.number("MAX_OUT", &max_out, nullptr, "store TC: GET_VAL(MAX_OUT) failed (rc = %ld)");
  l.text("SECURITY", security, "        ", 8);
  l.conv_opt("RCV_N", S_TO_CNT, &rcv_n, 1);
  if (!l.ok()) return l.rc();
  (void)zynsql::exec("DELETE FROM TC  WHERE SID = ? AND PROTOCOL= ? AND N = ?",
                     zynsql::in(sid, protocol, n));  // a missing row is no failure
  const int w = zynsql::exec({"INSERT INTO TC", "(SID, PROTOCOL , N , INADDR, PORT, MAX_IN , MAX_OUT , SECURITY, RCV_N)",
                              "VALUES(?,?,?,?,?,?,?,?,?)"},
                             zynsql::in(sid, protocol, n, inaddr, port, max_in, max_out, security, rcv_n));
  (void)stored(g_out, w, "INSERT TC failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- VD --------------------------------------------------------------------

int dump_VD(LPLOG *log) {
  return zynadm::dumptab::write_list<VDelem>(log, "VD", getVDelemList, [](const VDelem &r) {
    DumpLine l("VD");
    l.i32("CN", r.CN).text("DSNLOCAL", r.DSNLOCAL).text("RECFM", r.RECFM).i32("MAXRECL", r.MAXRECL);
    l.i32("APPROXSIZE", r.APPROXSIZE).text("FILETYPE", r.FILETYPE).text("DISP", r.DISP);
    l.i16("FLAGCOMPR", r.FLAGCOMPR).i16("FLAGENCR", r.FLAGENCR).text("CODE", r.CODE);
    l.text("STATUSDSN", r.STATUSDSN).text("CODETRANS", r.CODETRANS).text("CODETABLE", r.CODETABLE);
    l.text("CRYPT", r.CRYPT).text("CRYPTABLE", r.CRYPTABLE).text("RCOMPRESS", r.RCOMPRESS);
    l.text("COMPTABLE", r.COMPTABLE).text("VFTYP", r.VFTYP);
    return l;
  });
}

int32_t store_VD(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("VD");
  Line l(it, "VD", g_out);
  VDelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.text("DSNLOCAL", rec.DSNLOCAL);
  l.text("RECFM", rec.RECFM);
  l.conv("MAXRECL", S_TO_CNT, &rec.MAXRECL);
  l.conv("APPROXSIZE", S_TO_CNT, &rec.APPROXSIZE);
  l.text("FILETYPE", rec.FILETYPE);
  l.text("DISP", rec.DISP);
  l.conv("FLAGCOMPR", S_TO_FLAG, &rec.FLAGCOMPR);
  l.conv("FLAGENCR", S_TO_FLAG, &rec.FLAGENCR);
  l.text("CODE", rec.CODE);
  l.text("STATUSDSN", rec.STATUSDSN);
  l.text("CODETRANS", rec.CODETRANS, "");
  l.text("CODETABLE", rec.CODETABLE, "");
  l.text("CRYPT", rec.CRYPT, "");
  l.text("CRYPTABLE", rec.CRYPTABLE, "");
  l.text("RCOMPRESS", rec.RCOMPRESS, "");
  l.text("COMPTABLE", rec.COMPTABLE, "");
  l.text("VFTYP", rec.VFTYP, "");
  if (!l.ok()) return l.rc();
  (void)delVDelem(rec.CN);  // a missing row is no failure
  const int w = insVDelem(&rec);
  (void)stored(g_out, w, "INSERT VD failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- XP --------------------------------------------------------------------

struct XProw {
  char sid[17], alias[81], ralias[81], xaddr[41], sub[3], timeout[16], isdnno[41], link[11], fac[219], cug[3];
  char udata[255], vc[2], ifac[219], iudata[255], iprot[8];
  int32_t n = 0, sessions = 0, l3 = 128, tei = 0, rcv_n = 1, rcvtimeout = 0;
  int16_t dbit = 0, reqrev = 0, accrev = 0, fast = 0;
};

int dump_XP(LPLOG *log) {
  XProw r{};
  return write_cursor(
      log, "XP",
      {"DECLARE XP CURSOR FOR SELECT sid, alias, recv_alias, n, xaddress, subaddress, timeout, isdnno, link, "
       "facilities, dbit, cug, reqreverse, accreverse, fastselect, userdata, vc, sessions,",
       " l3packetsz, isdn_fac, isdn_usrdt, isdn_prot,", " isdn_tei, rcv_n, rcvtimeout", " FROM XP"},
      "FETCH XP", "CLOSE XP",
      zynsql::out(r.sid, r.alias, r.ralias, r.n, r.xaddr, r.sub, r.timeout, r.isdnno, r.link, r.fac, r.dbit, r.cug,
                  r.reqrev, r.accrev, r.fast, r.udata, r.vc, r.sessions, r.l3, r.ifac, r.iudata, r.iprot, r.tei,
                  r.rcv_n, r.rcvtimeout),
      [&] {
        DumpLine l("XP");
        l.text("SID", r.sid).text("ALIAS", r.alias).text("RECV_ALIAS", r.ralias).i32("N", r.n);
        l.text("XADDRESS", r.xaddr).text("SUBADDRESS", r.sub).text("TIMEOUT", r.timeout).text("ISDNNO", r.isdnno);
        l.text("LINK", r.link).text("FACILITIES", r.fac).i16("DBIT", r.dbit).text("CUG", r.cug);
        l.i16("REQREVERSE", r.reqrev).i16("ACCREVERSE", r.accrev).i16("FASTSELECT", r.fast);
        l.text("USERDATA", r.udata).text("VC", r.vc).i32("SESSIONS", r.sessions).i32("L3PACKETSZ", r.l3);
        l.text("ISDN_FAC", r.ifac).text("ISDN_USRDT", r.iudata).text("ISDN_PROT", r.iprot);
        l.i32("ISDN_TEI", r.tei).i32("RCV_N", r.rcv_n).i32("RCVTIMEOUT", r.rcvtimeout);
        return l;
      });
}

int32_t store_XP(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("XP");
  Line l(it, "XP", g_out);
  XProw r{};
  l.text("SID", r.sid);
  l.text("ALIAS", r.alias);
  l.text("RECV_ALIAS", r.ralias);
  l.conv("N", S_TO_CNT, &r.n, "store XP: GET_VAL(N) failed (rc = %ld)");
  l.text("XADDRESS", r.xaddr);
  l.text("SUBADDRESS", r.sub);
  l.text("TIMEOUT", r.timeout);
  l.text("ISDNNO", r.isdnno);
  l.text("LINK", r.link);
  l.text("FACILITIES", r.fac);
  l.conv("DBIT", S_TO_FLAG, &r.dbit, "store XP: GET_VAL(DBIT) failed (rc = %ld)");
  l.text("CUG", r.cug);
  l.conv("REQREVERSE", S_TO_FLAG, &r.reqrev);
  l.conv("ACCREVERSE", S_TO_FLAG, &r.accrev);
  l.conv("FASTSELECT", S_TO_FLAG, &r.fast);
  l.text("USERDATA", r.udata);
  l.text("VC", r.vc);
  l.conv("SESSIONS", S_TO_CNT, &r.sessions, "store XP: GET_VAL(SESSIONS) failed (rc = %ld)");
  l.conv_opt("L3PACKETSZ", S_TO_CNT, &r.l3, 128);
  l.text("ISDN_FAC", r.ifac, "");
  l.text("ISDN_USRDT", r.iudata, "");
  l.text("ISDN_PROT", r.iprot, "EDSS1");
  l.conv_opt("ISDN_TEI", S_TO_CNT, &r.tei, 0);
  l.conv_opt("RCV_N", S_TO_CNT, &r.rcv_n, 1);
  l.conv_opt("RCVTIMEOUT", S_TO_CNT, &r.rcvtimeout, 0);
  if (!l.ok()) return l.rc();
  (void)zynsql::exec("DELETE FROM XP WHERE SID = ? AND N = ? ", zynsql::in(r.sid, r.n));  // a missing row is no failure
  const int w = zynsql::exec(
      {"INSERT INTO XP",
       "(SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, LINK, FACILITIES, DBIT, CUG, REQREVERSE, "
       "ACCREVERSE, FASTSELECT, USERDATA, VC, SESSIONS, L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, "
       "RCVTIMEOUT)",
       "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"},
      zynsql::in(r.sid, r.alias, r.ralias, r.n, r.xaddr, r.sub, r.timeout, r.isdnno, r.link, r.fac, r.dbit, r.cug,
                 r.reqrev, r.accrev, r.fast, r.udata, r.vc, r.sessions, r.l3, r.ifac, r.iudata, r.iprot, r.tei,
                 r.rcv_n, r.rcvtimeout));
  (void)stored(g_out, w, "INSERT XP failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- The group ---------------------------------------------------------------

struct Table {
  const char *name;
  int (*writer)(LPLOG *);
  const char *definition;
  CMDHANDLER handler;
};

const Table kGroup[] = {
    {"JS", dump_JS,
     "JS: CN VDSN UIDSENDER SIDSENDER SIDRCV CNTSENDATT    BATCHJOB COMMENTJS UIDCREATOR DTLASTUSED", store_JS},
    {"RE", dump_RE,
     "RE: CN UIDLOCAL VDSN UIDSENDER SIDSENDER DSNLOCAL    REPLACE DISP FLAGTSTAMP PRINTDEF BATCHJOB COMMENTRE    "
     "UIDCREATOR ACCTRECVR DTLASTUSED VFTYP CODETRANS CODETABLE    FLAGCOMP FLAGCRYP",
     store_RE},
    {"RI", dump_RI, "RI: ZYNID MNAME PTYPE PID DTLASTUSED FLGFLUSH STOPMODE ", store_RI},
    {"RT", dump_RT, "RT: SIDDEST  SIDNEIGHB  PRIORITY", store_RT},
    {"TR", dump_TR, "TR: DIRECTION SIDORG SIDDEST SIDNEIGHB VDSN", store_TR},
    {"SE", dump_SE,
     "SE: CN UIDSENDER ACCTSENDER CIDSENDER SIDSENDER    DTSCHEDUSR SEUSRLABEL CNIE INFOTYPE CNTSK CNTACKN", store_SE},
    {"SK", dump_SK,
     "SK: CN CNSE DTBEGSEND DTENDSEND SIDNEIGHB FLAGZREC    SIDDEST VDSN DTAVAIL DSNTEMP FLAGCOMPR FLAGENCR CODE    "
     "CNTRECORD CNTBYTE CNTSENDATT CNTRETRY CNQE",
     store_SK},
    {"SL", dump_SL, "SL: CNFIRST CNAFTERWRD DTCREATED DTDONE STATUS USRLABEL", store_SL},
    {"SS", dump_SS,
     "SS: CN CNSK UID DIRECTION LABEL VDSN DSN SIDDEST SIDORIG    DTCREAT DTEND BYTES ZYNSIZE SENDATT FORMAT STATUS    "
     "DELREASON ACTION ERRORCODE",
     store_SS},
    {"ST", dump_ST, "ST: SID  NETID  STATNAME  PHONE SIDTYP", store_ST},
    {"TT", dump_TT, "TT: KEY  TEXT  ", store_TT},
    {"FK", dump_FK, "FK: CN  ERR  ERRNO  ERRTYPE  ERRMSG  DTCREATED  ", store_FK},
    {"FS", dump_FS, "FS: SID  ERR  ERRNO  ERRTYPE  ERRMSG  DTCREATED  ", store_FS},
    {"SV", dump_SV, "SV: KEYID SID KEYNAME DTBEGIN DTEND FLAGPUBLIC", store_SV},
    {"TC", dump_TC, "TC: SID PROTOCOL N INADDR PORT MAX_IN MAX_OUT SECURITY RCV_N", store_TC},
    {"VD", dump_VD,
     "VD: CN DSNLOCAL RECFM MAXRECL APPROXSIZE FILETYPE    DISP FLAGCOMPR FLAGENCR CODE STATUSDSN    CODETRANS "
     "CODETABLE CRYPT CRYPTABLE RCOMPRESS COMPTABLE    VFTYP",
     store_VD},
    {"XP", dump_XP,
     "XP: SID ALIAS RECV_ALIAS N XADDRESS SUBADDRESS    TIMEOUT ISDNNO LINK FACILITIES    DBIT CUG REQREVERSE "
     "ACCREVERSE FASTSELECT    USERDATA VC SESSIONS    L3PACKETSZ ISDN_FAC ISDN_USRDT ISDN_PROT    ISDN_TEI RCV_N "
     "RCVTIMEOUT",
     store_XP},
};

const Table *find(const char *name) {
  for (const Table &t : kGroup)
    if (std::strcmp(t.name, name) == 0) return &t;
  return nullptr;
}

int run_writers(std::initializer_list<const char *> names, LPLOG *log) {
  int result = 0;
  for (const char *n : names) {
    const Table *t = find(n);
    if (t == nullptr) continue;
    if (const int rc = report_table_result(t->name, t->writer(log)); rc != 0 && result == 0) result = rc;
  }
  return result;
}

}  // namespace

extern "C" {

int rpdbd3(LPLOG *log) {
  int result = 0;
  for (const Table &t : kGroup)
    if (const int rc = report_table_result(t.name, t.writer(log)); rc != 0 && result == 0) result = rc;
  return result;
}

int rpdbw3(LPHT **table) {
  g_out = zynadm::dumptab::out_stdout;
  for (const Table &t : kGroup) {
    const int rc = rpxcid(table, t.definition, t.handler);
    if (rc != 0) {
      std::printf("zynwdb: Definition of %s failed (rc = %ld)\n", t.name, static_cast<long>(rc));
      return rc;
    }
  }
  return 0;
}

int DumpStationInfoTables3(LPLOG *log) { return run_writers({"RT", "ST", "TT", "TC", "XP"}, log); }

int dump_JS_entries(LPLOG *log) {
  const int rc = dump_JS(log);
  (void)report_table_result("JS", rc);  // the writer's result is the answer
  return rc;
}

int dump_RE_entries(LPLOG *log) {
  const int rc = dump_RE(log);
  (void)report_table_result("RE", rc);  // the writer's result is the answer
  return rc;
}

}  // extern "C"
