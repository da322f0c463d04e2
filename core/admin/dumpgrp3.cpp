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
#include "core/tables/plaintab.h"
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

using zyn::adm::DumpLine;
using namespace zyn::adm::dumptab;  // the shared writer and handler frame

// The load handlers hand this one function to every helper that reports, so their failure lines go
// to a single place and can be redirected here.
const OutFn kOut = out_stdout;

// A required station id that must pass the station tables' id rules: the
// handler's result after its line (15700000), or 0.
int checked_sid(CMDITEMS *it, Line &l, char (&sid)[17]) {
  // Presence is tested before the id rules, and the copy comes last. A caller therefore finds sid
  // filled only when the item exists and has passed; after any other result sid must not be used.
  if (l.need("SID") == nullptr) return l.rc();
  if (const int rc = check_ids(it, l.table(), kOut, {{"SID"}}); rc != 0) return rc;
  l.text("SID", sid);
  // Also covers the copy just made: a failure in text() is kept in l and comes out here instead of
  // 0.
  return l.rc();
}

// ---- Layouts ---------------------------------------------------------------

constexpr ColRule kJSrules[] = {{.col = "SIDSENDER", .dflt = "*"},
                                {.col = "CNTSENDATT", .diag = "store_JS: GET_VAL(CNTSENATT) failed (rc = %ld)"}};
constexpr ColRule kRErules[] = {{.col = "VFTYP", .dflt = ""},     {.col = "CODETRANS", .dflt = ""},
                                {.col = "CODETABLE", .dflt = ""}, {.col = "FLAGCOMP", .dflt = "0"},
                                {.col = "FLAGCRYP", .dflt = "0"}};
// On load these rules serve only the reading of the line, since store_RI puts no row into the
// table.
constexpr ColRule kRIrules[] = {
    {.col = "PID", .dflt = "0"}, {.col = "FLGFLUSH", .dflt = "0"}, {.col = "STOPMODE", .flags = kNotLoaded}};
// The same 10 stands in store_RT as the replacement for a priority out of range; change both
// together.
constexpr ColRule kRTrules[] = {{.col = "PRIORITY", .dflt = "10"}};
constexpr ColRule kTRrules[] = {{.col = "SIDNEIGHB", .blanks = 2}};
constexpr ColRule kSKrules[] = {{.col = "CN", .flags = kSpaced},
                                {.col = "CNSE", .flags = kSpaced},
                                {.col = "DSNTEMP", .dflt = ""},
                                {.col = "CNTBYTE", .blanks = 2},
                                {.col = "CNQE", .flags = kSpaced}};
constexpr ColRule kSLrules[] = {
    {.col = "CNFIRST", .flags = kSpaced}, {.col = "CNAFTERWRD", .flags = kSpaced}, {.col = "USRLABEL", .dflt = ""}};
constexpr ColRule kSSrules[] = {{.col = "CN", .flags = kSpaced},
                                {.col = "CNSK", .flags = kSpaced},
                                {.col = "BYTES", .flags = kSpaced},
                                {.col = "ZYNSIZE", .flags = kSpaced},
                                {.col = "SENDATT", .flags = kSpaced},
                                {.col = "STATUS", .diag = "store_SS: GET_VAL(Status) failed (rc = %ld)"}};
constexpr ColRule kTTrules[] = {{.col = "KEY", .cut = 128}, {.col = "TEXT", .dflt = " ", .cut = 1024}};
// The error tables: ERRNO is named ERRNUM when it is missing.
constexpr ColRule kFKrules[] = {{.col = "CN", .flags = kSpaced},
                                {.col = "ERR", .flags = kSpaced},
                                {.col = "ERRNO", .flags = kSpaced, .said = "ERRNUM"},
                                {.col = "ERRTYPE", .flags = kSpaced},
                                {.col = "ERRMSG", .cut = 1024},
                                {.col = "DTCREATED", .cut = 19}};
constexpr ColRule kFSrules[] = {{.col = "SID", .cut = 16},
                                {.col = "ERR", .flags = kSpaced},
                                {.col = "ERRNO", .flags = kSpaced, .said = "ERRNUM"},
                                {.col = "ERRTYPE", .flags = kSpaced},
                                {.col = "ERRMSG", .cut = 1024},
                                {.col = "DTCREATED", .cut = 19}};
// The column is a signed 16-bit number, so this flag and the cast in store_TC belong together.
// Without the flag a port above 32767 would be written as a negative number.
constexpr ColRule kTCrules[] = {{.col = "PORT", .blanks = 2, .flags = kUnsigned}};
constexpr ColRule kVDrules[] = {{.col = "CODETRANS", .dflt = ""}, {.col = "CODETABLE", .dflt = ""},
                                {.col = "CRYPT", .dflt = ""},     {.col = "CRYPTABLE", .dflt = ""},
                                {.col = "RCOMPRESS", .dflt = ""}, {.col = "COMPTABLE", .dflt = ""},
                                {.col = "VFTYP", .dflt = ""}};
constexpr ColRule kXPrules[] = {{.col = "N", .flags = kSpaced},        {.col = "DBIT", .flags = kSpaced},
                                {.col = "SESSIONS", .flags = kSpaced}, {.col = "L3PACKETSZ", .dflt = "128"},
                                {.col = "ISDN_FAC", .dflt = ""},       {.col = "ISDN_USRDT", .dflt = ""},
                                {.col = "ISDN_PROT", .dflt = "EDSS1"}, {.col = "ISDN_TEI", .dflt = "0"},
                                {.col = "RCV_N", .dflt = "1"},         {.col = "RCVTIMEOUT", .dflt = "0"}};

// The column list stands in the sixth place here and in kLayRE, with nullptr in the fifth; kLaySK
// and kLaySV give theirs in the fifth. The two places are different settings, so a list must not
// slip from one to the other.
const Layout kLayJS{&tabcols::kJS, kJSrules, 1, 1, nullptr,
                    "CN VDSN UIDSENDER SIDSENDER SIDRCV CNTSENDATT BATCHJOB COMMENTJS UIDCREATOR DTLASTUSED"};
const Layout kLayRE{&tabcols::kRE, kRErules, 1, 0, nullptr,
                    "CN UIDLOCAL VDSN UIDSENDER SIDSENDER DSNLOCAL REPLACE DISP FLAGTSTAMP PRINTDEF BATCHJOB "
                    "COMMENTRE UIDCREATOR ACCTRECVR DTLASTUSED VFTYP CODETRANS CODETABLE FLAGCOMP FLAGCRYP"};
const Layout kLayRI{&tabcols::kRI, kRIrules};
const Layout kLayRT{&tabcols::kRT, kRTrules};
const Layout kLayTR{&tabcols::kTR, kTRrules};
const Layout kLaySE{&tabcols::kSE};
const Layout kLaySK{&tabcols::kSK, kSKrules, 1, 0,
                    "CN CNSE DTBEGSEND DTENDSEND SIDNEIGHB FLAGZREC SIDDEST VDSN DSNTEMP DTAVAIL FLAGCOMPR FLAGENCR "
                    "CODE CNTRECORD CNTBYTE CNTSENDATT CNTRETRY CNQE"};
const Layout kLaySL{&tabcols::kSL, kSLrules};
const Layout kLaySS{&tabcols::kSS, kSSrules};
const Layout kLayST{&tabcols::kST, {}, 1, 1};
const Layout kLayTT{&tabcols::kTT, kTTrules};
const Layout kLayFK{&tabcols::kFK, kFKrules};
const Layout kLayFS{&tabcols::kFS, kFSrules};
// These six names, the ones store_SV demands and the columns of its INSERT are kept in step by
// hand. A new SV column has to go into all three and into the SV text in kGroup.
const Layout kLaySV{&tabcols::kSV, {}, 1, 0, "KEYID SID KEYNAME DTBEGIN DTEND FLAGPUBLIC"};
const Layout kLayTC{&tabcols::kTC, kTCrules};
const Layout kLayVD{&tabcols::kVD, kVDrules};
const Layout kLayXP{&tabcols::kXP, kXPrules};

// ---- JS --------------------------------------------------------------------

int dump_JS(LPLOG *log) {
  // The writer's result is kept across the CLOSE, so a close that fails cannot turn a good dump
  // into a failed one.
  const int rc = write_list<JSelem>(log, kLayJS, getJSelemList);
  (void)zyn::sql::exec("CLOSE js");  // the table layer's cursor is closed already; nothing to report
  return rc;
}

int32_t store_JS(CMDITEMS *it, void *) {
  // JS, SE and SK are stored with a lookup by CN, an update and an insert, not with a delete and
  // an insert as most other tables here. The text INSERT JS is the wording handed over for the
  // messages.
  return upsert_line<JSelem>(it, kLayJS, kOut, "INSERT JS", getJSelemByCn, updJSelem, insJSelem);
}

// ---- RE --------------------------------------------------------------------

int dump_RE(LPLOG *log) { return write_list<REelem>(log, kLayRE, getREelemList); }

int32_t store_RE(CMDITEMS *it, void *) {
  // The replace gets a delete step and an insert step and fills the record from the line before
  // the delete step needs its CN.
  return replace<REelem>(
      it, kLayRE, kOut,
      [](REelem &r) {
        // The old row is read only to learn whether it exists; its contents are not used. For a CN
        // that is new to the table the delete is not called at all.
        REelem old{};
        // Any nonzero lookup result, a read error as well as a missing row, counts as a successful
        // delete. If something is really wrong, it has to show in insREelem.
        return getREelemByCn(r.CN, &old) == 0 ? delREelem(r.CN) : 0;  // the insert decides
      },
      insREelem);
}

// ---- RI --------------------------------------------------------------------

int dump_RI(LPLOG *log) { return write_list<RIelem>(log, kLayRI, getRIelemList); }

// The line is checked as written and not stored: a running-process row
// names a process of the dumped installation.
int32_t store_RI(CMDITEMS *it, void *) {
  RIelem rec{};
  int32_t rc = 0;
  // A line that cannot be read still returns the code read_line left in rc, so a damaged RI line
  // is noticed although a good one is dropped too.
  if (!read_line(it, kLayRI, &rec, kOut, &rc)) return rc;
  // The line counts as skipped and the handler returns 0, so the load's figures account for it and
  // it is not taken for a failure.
  ++load_stats().skipped;
  return 0;
}

// ---- RT --------------------------------------------------------------------

int dump_RT(LPLOG *log) { return write_list<RTelem>(log, kLayRT, getRTelemList); }

int32_t store_RT(CMDITEMS *it, void *) {
  RTelem rec{};
  // Both ids are checked on the raw items before the record is filled, so a line with a bad id
  // ends here, with the table untouched.
  int32_t rc = check_ids(it, "RT", kOut, {{"SIDDEST"}, {"SIDNEIGHB"}});
  if (rc != 0) return rc;
  if (!read_line(it, kLayRT, &rec, kOut, &rc)) return rc;
  // The valid range is 1 to 100. A priority of 0, -5 or 101 is reported and becomes 10, and the
  // row is still stored; 1 and 100 pass unchanged.
  if (rec.PRIORITY <= 0 || rec.PRIORITY > 100) {
    say(kOut, "RT priority (%d) invalid; using default (%d)", rec.PRIORITY, 10);
    rec.PRIORITY = 10;
  }
  (void)tabcols::sql_delete_key(tabcols::kRT, &rec);  // a missing row is no failure
  // The insert runs whatever the delete returned, so its code alone decides whether the row counts
  // as stored.
  const int w = tabcols::sql_insert(tabcols::kRT, &rec);
  (void)stored(kOut, w, "INSERT RT ( >%s< >%s< >%d< ) failed (rc = %ld)", rec.SIDDEST, rec.SIDNEIGHB, rec.PRIORITY,
               static_cast<long>(w));
  // A failed insert also ends in 0, because its failure line has been given and the load is to go
  // on. The result therefore says that the line was handled, not that the row is in the table.
  return 0;
}

// ---- TR --------------------------------------------------------------------

int dump_TR(LPLOG *log) { return write_list<TRelem>(log, kLayTR, getTRelemList); }

int32_t store_TR(CMDITEMS *it, void *) {
  // No delete or insert function is named here, so the key that picks the old row has to come from
  // the column table behind kLayTR; a change of the key belongs there.
  return sql_replace<TRelem>(it, kLayTR, kOut);
}

// ---- SE --------------------------------------------------------------------

int dump_SE(LPLOG *log) { return write_list<SEelem>(log, kLaySE, getSEelemList); }

int32_t store_SE(CMDITEMS *it, void *) {
  return upsert_line<SEelem>(it, kLaySE, kOut, "INSERT SE", getSEelemByCn, updSEelem, insSEelem);
}

// ---- SK --------------------------------------------------------------------

int dump_SK(LPLOG *log) { return write_list<SKelem>(log, kLaySK, getSKelemList); }

int32_t store_SK(CMDITEMS *it, void *) {
  return upsert_line<SKelem>(it, kLaySK, kOut, "INSERT SK", getSKelemByCn, updSKelem, insSKelem);
}

// ---- SL --------------------------------------------------------------------

int dump_SL(LPLOG *log) { return write_list<SLelem>(log, kLaySL, getSLelemList); }

int32_t store_SL(CMDITEMS *it, void *) {
  // The two steps come from different places: the delete takes its key from the column table kSL,
  // the insert is the table module's own function. Both work on the same record, filled from the
  // line.
  return replace<SLelem>(
      it, kLaySL, kOut, [](SLelem &r) { return tabcols::sql_delete_key(tabcols::kSL, &r); }, insSLelem);
}

// ---- SS --------------------------------------------------------------------

int dump_SS(LPLOG *log) { return write_list<SSelem>(log, kLaySS, getSSelemList); }

int32_t store_SS(CMDITEMS *it, void *) {
  // Unlike store_RE, no lookup comes first. The delete is tried for every line and its code goes
  // to the shared replace as it is.
  return replace<SSelem>(it, kLaySS, kOut, [](SSelem &r) { return delSSelem(r.CN); }, insSSelem);
}

// ---- ST --------------------------------------------------------------------

int dump_ST(LPLOG *log) { return write_list<STelem>(log, kLayST, getSTelemList); }

// The fields are taken one by one instead of through kLayST, because NETID needs its own id rules
// and an empty SIDTYP its own treatment. The old row is touched only after all of them are in
// order.
int32_t store_ST(CMDITEMS *it, void *) {
  Line l = first_line(it, "ST", kOut);
  STelem rec{};
  if (const int rc = checked_sid(it, l, rec.SID); rc != 0) return rc;
  if (l.need("NETID") == nullptr) return l.rc();
  // NETID is checked as a network id, not as a station id like SID, so the kind has to be passed
  // along. The need() before it makes sure that there is a value to check.
  if (const int rc = check_ids(it, "ST", kOut, {{"NETID", zyn::adm::StationId::kNetwork}}); rc != 0) return rc;
  l.text("NETID", rec.NETID);
  l.text("STATNAME", rec.STATNAME, " ", 30);
  l.text("PHONE", rec.PHONE, " ", 29);
  // The raw value is fetched as well because the default R covers only a missing item. SIDTYP=\"\"
  // is present and would be copied as an empty string, so the line after the copy sets R for it
  // too. A missing item leaves typ null, which that line tests first.
  const char *typ = l.value("SIDTYP");
  l.text("SIDTYP", rec.SIDTYP, "R", 1);
  if (typ != nullptr && typ[0] == '\0') std::strcpy(rec.SIDTYP, "R");
  // The text calls above are not tested one by one; l keeps a failure, and this single test
  // catches it before anything is deleted.
  if (!l.ok()) return l.rc();
  // From here on the table changes. A line refused earlier leaves the station's existing row as it
  // was.
  return replace_row(kOut, "ST", [&] { return delSTelem(rec.SID); }, [&] { return insSTelem(&rec); });
}

// ---- TT --------------------------------------------------------------------

int dump_TT(LPLOG *log) { return write_list<TTelem>(log, kLayTT, getTTelemList); }

int32_t store_TT(CMDITEMS *it, void *) {
  // KEY alone picks the row to be replaced; TEXT plays no part in it.
  return replace<TTelem>(it, kLayTT, kOut, [](TTelem &r) { return delTTelem(r.KEY); }, insTTelem);
}

// ---- FK, FS ----------------------------------------------------------------

int dump_FK(LPLOG *log) { return write_list<FKelem>(log, kLayFK, getFKelemList); }

int32_t store_FK(CMDITEMS *it, void *) {
  // The delete takes CN alone, without ERR or ERRNO, so CN decides what an FK line replaces.
  return replace<FKelem>(it, kLayFK, kOut, [](FKelem &r) { return delFKelem(r.CN); }, insFKelem);
}

int dump_FS(LPLOG *log) { return write_list<FSelem>(log, kLayFS, getFSelemList); }

int32_t store_FS(CMDITEMS *it, void *) {
  // FS has no CN: here the station id is the key of the delete.
  return replace<FSelem>(it, kLayFS, kOut, [](FSelem &r) { return delFSelem(r.SID); }, insFSelem);
}

// ---- SV --------------------------------------------------------------------

int dump_SV(LPLOG *log) { return write_cursor(log, kLaySV, "csv"); }

int32_t store_SV(CMDITEMS *it, void *) {
  Line l = first_line(it, "SV", kOut);
  // The loop asks for all six columns before the result is tested, and does not stop at the first
  // one missing. It also guarantees that FLAGPUBLIC has a value further down, where it goes
  // unchecked into the conversion and the message.
  for (const char *col : {"KEYID", "SID", "KEYNAME", "DTBEGIN", "DTEND", "FLAGPUBLIC"}) (void)l.need(col);
  if (!l.ok()) return l.rc();
  char sid[17], name[255], dtbegin[20], dtend[20];
  // SID was already found by the loop; this call adds the id rules and the copy.
  if (const int rc = checked_sid(it, l, sid); rc != 0) return rc;
  int32_t keyid = 0, begin = 0, end = 0;
  int16_t pub = 0;
  l.conv("KEYID", S_TO_L, &keyid);
  l.text("KEYNAME", name);
  if (!l.ok()) return l.rc();
  // The flag is converted directly and not through l, so that the message can quote the faulty
  // value. The error is then not in l and has to be returned here.
  if (const int rc = rpxcnv(S_TO_FLAG, &pub, l.value("FLAGPUBLIC")); rc != 0) {
    say(kOut, "store_SV: FLAGPUBLIC='%s' is invalid", l.value("FLAGPUBLIC"));
    return rc;
  }
  // The dates take two steps: l.date puts them into text form in the buffers, then dattim2long
  // turns that text into the numbers bound for the table. Failures of the first step are kept in
  // l, those of the second are reported and returned on the spot.
  l.date("DTBEGIN", dtbegin);
  l.date("DTEND", dtend);
  if (!l.ok()) return l.rc();
  if (const int rc = dattim2long(dtbegin, &begin); rc != 0) {
    say(kOut, "store_SV: DTBEGIN='%s' is invalid", dtbegin);
    return rc;
  }
  if (const int rc = dattim2long(dtend, &end); rc != 0) {
    say(kOut, "store_SV: DTEND='%s' is invalid", dtend);
    return rc;
  }
  // The key is KEYID together with FLAGPUBLIC. Loading KEYID 7 with one flag value leaves a row
  // with KEYID 7 and the other value in place.
  return replace_row(
      kOut, "SV",
      [&] { return zyn::sql::exec("DELETE FROM SV WHERE KEYID = ? AND FLAGPUBLIC = ?", zyn::sql::in(keyid, pub)); },
      [&] {
        // Values are bound by position, so keyid, sid, name, begin, end and pub must keep the
        // order of the column list.
        return zyn::sql::exec({"INSERT INTO SV", "(KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC)",
                               "VALUES(?, ?, ?, ?, ?, ?)"},
                              zyn::sql::in(keyid, sid, name, begin, end, pub));
      });
}

// ---- TC --------------------------------------------------------------------

int dump_TC(LPLOG *log) { return write_cursor(log, kLayTC, "tc"); }

int32_t store_TC(CMDITEMS *it, void *) {
  if (const int32_t rc = check_ids(it, "TC", kOut, {{"SID"}}); rc != 0) return rc;
  Line l(it, "TC", kOut);
  // The sizes go with the limits passed below: 63 characters for INADDR and 8 for SECURITY, each
  // with one more byte for the terminator. Raise a limit and its buffer together.
  char sid[17], protocol[2], inaddr[64], security[9];
  int32_t n = 0, rcv_n = 1;
  l.text("SID", sid);
  l.text("PROTOCOL", protocol, "R");
  l.conv("N", S_TO_CNT, &n, "store TC: GET_VAL(N) failed (rc = %ld)");
  // Tested already here because the messages of the next loop quote sid, which must be filled by
  // then.
  if (!l.ok()) return l.rc();
  long rc = 0;
  // INADDR and PORT are looked up by hand so that a missing one is reported with its station id.
  // The code comes from value() through rc and is returned directly.
  for (const char *col : {"INADDR", "PORT"}) {
    if (l.value(col, &rc) == nullptr) {
      say(kOut, "store_TC: GET_VAL(%s) failed (rc = %ld, sid = %s)", col, rc, sid);
      return static_cast<int32_t>(rc);
    }
  }
  // No default is given, since the loop above has made sure that the item is there.
  l.text("INADDR", inaddr, nullptr, 63);
  // The port is a 16-bit column written unsigned: 65535 comes back as -1.
  int32_t port32 = 0;
  // The number is read into 32 bits because a port above 32767 does not fit a signed 16-bit
  // variable. The cast then keeps the bit pattern: 5000 stays 5000, while 40000 becomes 40000 -
  // 65536 = -25536, which written unsigned is 40000 again.
  l.number("PORT", &port32);
  const int16_t port = static_cast<int16_t>(static_cast<uint16_t>(port32));
  int16_t max_in = 0, max_out = 0;
  l.number("MAX_IN", &max_in, nullptr, "store TC: GET_VAL(MAX_IN) failed (rc = %ld)");
  l.number("MAX_OUT", &max_out, nullptr, "store TC: GET_VAL(MAX_OUT) failed (rc = %ld)");
  // The default is eight blanks, the full length allowed for SECURITY, not an empty string.
  l.text("SECURITY", security, "        ", 8);
  l.conv_opt("RCV_N", S_TO_CNT, &rcv_n, 1);
  // Last test before the delete; it covers the port, both limits, SECURITY and RCV_N at once.
  if (!l.ok()) return l.rc();
  return replace_row(
      kOut, "TC",
      [&] {
        // A station may have several TC rows: only the one with the same SID, PROTOCOL and N is
        // replaced. A line without PROTOCOL uses R here as well as in the insert.
        return zyn::sql::exec("DELETE FROM TC  WHERE SID = ? AND PROTOCOL= ? AND N = ?",
                              zyn::sql::in(sid, protocol, n));
      },
      [&] {
        // Nine columns, nine markers and nine bound values, matched by position; port goes in
        // already converted to its signed form.
        return zyn::sql::exec(
            {"INSERT INTO TC", "(SID, PROTOCOL , N , INADDR, PORT, MAX_IN , MAX_OUT , SECURITY, RCV_N)",
             "VALUES(?,?,?,?,?,?,?,?,?)"},
            zyn::sql::in(sid, protocol, n, inaddr, port, max_in, max_out, security, rcv_n));
      });
}

// ---- VD --------------------------------------------------------------------

int dump_VD(LPLOG *log) { return write_list<VDelem>(log, kLayVD, getVDelemList); }

int32_t store_VD(CMDITEMS *it, void *) {
  return replace<VDelem>(it, kLayVD, kOut, [](VDelem &r) { return delVDelem(r.CN); }, insVDelem);
}

// ---- XP --------------------------------------------------------------------

int dump_XP(LPLOG *log) { return write_cursor(log, kLayXP, "XP"); }

int32_t store_XP(CMDITEMS *it, void *) {
  // The id check stands apart because sql_replace gets only the layout. It comes first, so a bad
  // SID is refused before the old row is deleted.
  if (const int32_t rc = check_ids(it, "XP", kOut, {{"SID"}}); rc != 0) return rc;
  return sql_replace<XPelem>(it, kLayXP, kOut);
}

// ---- The group ---------------------------------------------------------------

const GroupTable kGroup[] = {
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

}  // namespace

extern "C" {

// Dump and load both work from kGroup, so a table added there with its writer, text and handler is
// known to rpdbd3 and rpdbw3 alike.
int rpdbd3(LPLOG *log) { return write_group(kGroup, log); }

int rpdbw3(LPHT **table) { return define_group(kGroup, table); }

// The names select entries of kGroup and must be spelled as they are there. The station dumps call
// this after the writers of groups 1 and 2, with the password columns switched off.
int DumpStationInfoTables3(LPLOG *log) {
  return write_group(kGroup, log, {"RT", "ST", "TT", "TC", "XP"});
}

// Writes JS alone, for the job start export, which opens the file and the database before it calls
// this.
int dump_JS_entries(LPLOG *log) { return write_reported("JS", dump_JS, log); }

int dump_RE_entries(LPLOG *log) { return write_reported("RE", dump_RE, log); }

}  // extern "C"
