// The station report (liststation) and the operator command listst.
//
// The report walks its sections in a fixed order (ST, AC, LU, LX, NK, OP,
// RT, TC, XP); each section but OP and LX reads its table through a cursor
// named GET plus the table name, selecting the rows whose station id
// matches the id or pattern with the engine's LIKE.  OP is read by exact
// station id; LX through the extension-parameter service for every station
// the ST section found.  Every line is built in one process-wide buffer of
// LISTST_LINE_SIZE characters and handed to the line function.
//
// Invariants:
//   1. Passwords are never shown: NETPSW, PSWFROM and PSWTO print as "***",
//      and the LU password column is not even read.
//   2. The end of rows (24200000, 256180) ends a section successfully; any
//      other code ends the report with that code.
//
// Uses: the SQL entry point, the OP module, the extension parameters
// (rpdlxl), the event log, the monitor log, and rpm_defer_lt.
#include "core/monsvc/stationrpt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/admin/rpdlx.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/opint.h"
#include "core/tables/plaintab.h"
#include "core/tables/routing.h"
#include "core/tables/station.h"
#include "core/tables/tabcols.h"

namespace {

constexpr const char *kWord = "ZYNMON";
constexpr const char *kHidden = "***";

char g_line[LISTST_LINE_SIZE];            // the report's line buffer
liststation_line_fn g_fn = nullptr;       // the line function of the report
std::string g_last_lx;                    // station of the last LX head line

const char *flag(int16_t v) { return v != 0 ? "TRUE" : "FALSE"; }

bool end_of_rows(int rc) { return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Formats one line into the buffer and hands it out.  Only the built-in
// formats of this file reach here.
__attribute__((format(printf, 1, 2))) void line(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(g_line, sizeof g_line, format, ap);
  va_end(ap);
  if (g_fn != nullptr) (void)g_fn(g_line);  // a listing goes on line by line
}
#pragma GCC diagnostic pop

// Runs a cursor over every column of table t with the selection where (its
// inputs in) to its end: row(rec) for every row read.  The secret columns
// are cleared at the end.  0, or the code that ended it early.
template <class Rec, class RowFn>
int walk(const tabcols::Table &t, const char *cursor, const char *where, const tabcols::Inputs &in, RowFn row) {
  Rec rec{};
  tabcols::Row r(t, &rec);
  const tabcols::Cols cols(t);
  int rc = tabcols::read_next(r, cols, cursor, where, in, true);
  while (rc == 0) {
    (void)r.to_record();  // no counter column in these tables
    row(rec);
    rc = tabcols::read_next(r, cols, cursor, where, in, false);
  }
  (void)zyn::sql::exec({"CLOSE", cursor});  // the cursor is done with
  for (const tabcols::Column &c : t.cols)
    if (c.is(tabcols::kSecret)) std::memset(c.text(&rec), 0, c.size);  // held a password
  return end_of_rows(rc) ? 0 : rc;
}

int section_st(const char *sid, std::vector<std::string> *stations) {
  return walk<STelem>(tabcols::kST, "GETST", " WHERE SID LIKE ?", {zyn::sql::in_var(sid)}, [&](const STelem &r) {
    stations->push_back(r.SID);
    line("ST: SID=\"%s\", NETID=\"%s\", STATNAME=\"%s\", PHONE=\"%s\" SIDTYP=\"%s\"", r.SID, r.NETID, r.STATNAME,
         r.PHONE, r.SIDTYP);
  });
}

int section_ac(const char *sid) {
  return walk<ACelem>(tabcols::kAC, "GETAC", " WHERE SID LIKE ?", {zyn::sql::in_var(sid)}, [](const ACelem &r) {
    line("AC: SID=\"%s\", PORT=\"%s\", PARITY=\"%s\", DIALNUMBER=\"%s\", DIALMETHOD=\"%s\", NETUID=\"%s\", "
         "NETPSW=\"%s\", PADPARMS=\"%s\", X25ADDRESS=\"%s\", DATABITS=%hd, STOPBITS=%hd, BAUDRATE=%ld, XONXOFF=%s",
         r.SID, r.PORT, r.PARITY, r.DIALNUMBER, r.DIALMETHOD, r.NETUID, kHidden, r.PADPARMS, r.X25ADDRESS, r.DATABITS,
         r.STOPBITS, static_cast<long>(r.BAUDRATE), flag(r.XONXOFF));
  });
}

int section_lu(const char *sid) {
  return walk<LUelem>(tabcols::kLU, "GETLU", " WHERE SID LIKE ?", {zyn::sql::in_var(sid)}, [](const LUelem &r) {
    line("LU: SID=\"%s\", NETID=\"%s\", LUNAME=\"%s\", TPNAME=\"%s\"", r.SID, r.NETID, r.LUNAME, r.TPNAME);
    line("    USERID=\"%s\", PASSWORD=\"%s\", PROFILE=\"%s\", MODE=\"%s\"", r.USERID, kHidden, r.PROFILE, r.MODE);
    line("    SECURITY=%hd, SYNCLEVEL=%s, TYPE=%s", r.SECURITY, r.FLGSYNC != 0 ? "CONFIRM" : "NONE",
         r.FLGCONV != 0 ? "MAPPED" : "BASIC");
  });
}

int lx_line(const char *sid, const char *name, const char *value) {
  if (g_last_lx != sid) {
    g_last_lx = sid;
    line("LX: SID=\"%s\"", sid);
  }
  line("\t\t%s=\"%s\"", name, value);
  return 0;
}

int section_lx(const std::vector<std::string> &stations) {
  for (const std::string &station : stations) {
    std::string sid = station;
    const int rc = rpdlxl(sid.data(), lx_line);
    if (rc != 0 && rc != RPDLX_NOT_FOUND && !end_of_rows(rc)) {
      LPDIAG(kWord, "o", 1, "rpdlxl failed with %d for %s", rc, station.c_str());
      return rc;
    }
  }
  return 0;
}

int section_nk(const char *sid) {
  return walk<NKelem>(tabcols::kNK, "GETNK", " WHERE SID LIKE ?", {zyn::sql::in_var(sid)}, [](const NKelem &r) {
    line("NK: SID=\"%s\", PROTOCOL=\"%s\", FTP=\"%s\", PRIORITY=%d, FLGSUSPND=%s, AUTODIAL=%s, DELAY=%d,"
         "PSESSIONS=%d",
         r.SID, r.PROTOCOL, r.FTP, static_cast<int>(r.PRIORITY), flag(r.FLAGSUSPND), r.AUTODIAL,
         static_cast<int>(r.DELAY), static_cast<int>(r.PSESSIONS));
  });
}

int section_op(const char *sid) {
  OPelem op{};
  const int rc = getOPelemBySid(sid, &op);
  if (rc != 0) {
    std::memset(&op, 0, sizeof op);
    return end_of_rows(rc) ? 0 : rc;
  }
  line("OP: SID=\"%s\", ODETTEID=\"%s\", PSWFROM=\"%s\", PSWTO=\"%s\" SENDBLOCKS=\"%d\" RECVBLOCKS=\"%d\" "
       "OCREVAL=\"%d\" OEXBUF=\"%d\" CODEIN=\"%s\" CODEOUT=\"%s\" USERFIELD=\"%s\" RETRY=\"%s\" EERP_IN=\"%s\" "
       "EERP_OUT=\"%s\" VDSNCHAR=\"%s\" FLAGCOMP=\"%d\" FLAGCRYP=\"%d\" ROUTING=\"%s\" SECURITY=\"%s\" "
       "USEPKI=\"%s\" USEULS=\"%s\" OFTPLEV=\"%s\" USERSEP=\"%s\" DIRECTION=\"%s\" COMPFLAGS=\"%s\" "
       "CRYPFLAGS=\"%s\"",
       op.SID, op.ODETTEID, kHidden, kHidden, static_cast<int>(op.SENDBLOCKS), static_cast<int>(op.RECVBLOCKS),
       static_cast<int>(op.OCREVAL), static_cast<int>(op.OEXBUF), op.CODEIN, op.CODEOUT, op.USERFIELD, op.RETRY,
       op.EERP_IN, op.EERP_OUT, op.VDSNCHAR, static_cast<int>(op.FLAGCOMP), static_cast<int>(op.FLAGCRYP),
       op.ROUTING, op.SECURITY, op.USEPKI, op.USEULS, op.OFTPLEV, op.USERSEP, op.DIRECTION, op.COMPFLAGS,
       op.CRYPFLAGS);
  std::memset(&op, 0, sizeof op);  // held the passwords
  return 0;
}

int section_rt(const char *sid) {
  return walk<RTelem>(tabcols::kRT, "GETRT", " WHERE SIDDEST LIKE ? OR SIDNEIGHB LIKE ?",
                      {zyn::sql::in_var(sid), zyn::sql::in_var(sid)}, [](const RTelem &r) {
                        line("RT: SIDDEST=\"%s\", SIDNEIGHB=\"%s\", PRIORITY=%d", r.SIDDEST, r.SIDNEIGHB,
                             static_cast<int>(r.PRIORITY));
                      });
}

int section_tc(const char *sid) {
  return walk<TCelem>(tabcols::kTC, "GETTC", " WHERE SID LIKE ?", {zyn::sql::in_var(sid)}, [](const TCelem &r) {
    line("TC: SID=\"%s\" PROTOCOL=\"%s\" N=\"%d\" INADDR=\"%s\" PORT=\"%d\" MAX_IN=\"%d\" MAX_OUT=\"%d\" "
         "RCV_N=\"%d\" SECURITY=\"%s\"",
         r.SID, r.PROTOCOL, static_cast<int>(r.N), r.INADDR, static_cast<int>(static_cast<uint16_t>(r.PORT)),
         static_cast<int>(r.MAX_IN), static_cast<int>(r.MAX_OUT), static_cast<int>(r.RCV_N), r.SECURITY);
  });
}

int section_xp(const char *sid) {
  return walk<XPelem>(tabcols::kXP, "GETXP", " WHERE SID LIKE ?", {zyn::sql::in_var(sid)}, [](const XPelem &r) {
    line("XP: SID=\"%s\", N=\"%ld\", ALIAS=\"%s\",RECV_ALIAS=\"%s\",XADDRESS=\"%s\", SUBADDRESS=\"%s\", "
         "TIMEOUT=\"%s\", ISDNNO=\"%s\",  LINK=\"%s\", FACILITIES=\"%s\", CUG=\"%s\", USERDATA=\"%s\", "
         "VC=\"%s\", SESSIONS=%ld, L3PACKETSZ=\"%ld\", ISDN_FAC=\"%s\", ISDN_USRDT=\"%s\", ISDN_PROT=\"%s\", "
         "ISDN_TEI=\"%ld\", RCV_N=\"%ld\", RCVTIMEOUT=\"%ld\", DBIT=%s, REQREVERSE=%s, ACCREVERSE=%s, "
         "FASTSELECT=%s",
         r.SID, static_cast<long>(r.N), r.ALIAS, r.RECV_ALIAS, r.XADDRESS, r.SUBADDRESS, r.TIMEOUT, r.ISDNNO, r.LINK,
         r.FACILITIES, r.CUG, r.USERDATA, r.VC, static_cast<long>(r.SESSIONS), static_cast<long>(r.L3PACKETSZ),
         r.ISDN_FAC, r.ISDN_USRDT, r.ISDN_PROT, static_cast<long>(r.ISDN_TEI), static_cast<long>(r.RCV_N),
         static_cast<long>(r.RCVTIMEOUT), flag(r.DBIT), flag(r.REQREVERSE), flag(r.ACCREVERSE), flag(r.FASTSELECT));
  });
}

}  // namespace

extern "C" int liststation(const char *sid, liststation_line_fn fn) {
  g_fn = fn;
  g_last_lx.clear();
  const char *key = sid != nullptr ? sid : "";
  std::vector<std::string> stations;
  (void)section_st(key, &stations);  // a failure after the first row does not stop the report
  if (stations.empty()) {
    (void)rpxlog("MONITOR", "PARM_UNAVAILABLE", 2, "liststation", key, 0);  // an event only
    return 0;
  }
  int rc = section_ac(key);
  if (rc == 0) rc = section_lu(key);
  if (rc == 0) rc = section_lx(stations);
  if (rc == 0) rc = section_nk(key);
  if (rc == 0) rc = section_op(key);
  if (rc == 0) rc = section_rt(key);
  if (rc == 0) rc = section_tc(key);
  if (rc == 0) rc = section_xp(key);
  return rc;
}

namespace zyn::mo {

int32_t listst(CMDITEMS *items, void *) {
  const char *sid = keyword(items, "SID");
  if (sid == nullptr) {
    (void)log("OK_NO_SID", origin());
    return 0;
  }
  (void)services().defer_lt(1);  // always 0
  const int rc = liststation(sid, report_line);
  if (rc == 0)
    done("listst");
  else
    (void)log("OK_LISTST_FAILED", origin(), static_cast<int32_t>(rc));
  (void)services().defer_lt(0);  // always 0
  done("list sid");
  return 0;
}

}  // namespace zyn::mo
