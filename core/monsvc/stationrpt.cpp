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
#include "core/tables/station.h"

namespace {

constexpr const char *kWord = "ZYNMON";
constexpr const char *kHidden = "***";

char g_line[LISTST_LINE_SIZE];            // the report's line buffer
liststation_line_fn g_fn = nullptr;       // the line function of the report
std::string g_last_lx;                    // station of the last LX head line

const char *flag(int16_t v) { return v != 0 ? "TRUE" : "FALSE"; }

bool end_of_rows(int rc) { return rc == RPDSQL_NO_ROW || rc == 256180; }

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

// Runs a cursor to its end: fetch is called for every row (the first after
// the DECLARE).  0, or the code that ended it early.
template <class Declare, class Fetch, class Row>
int walk(const char *cursor, Declare declare, Fetch fetch, Row row) {
  int rc = declare();
  while (rc == 0) {
    row();
    rc = fetch();
  }
  (void)zyn::sql::exec({"CLOSE", cursor});  // the cursor is done with
  return end_of_rows(rc) ? 0 : rc;
}

int section_st(const char *sid, std::vector<std::string> *stations) {
  char s[18], netid[27], name[32], phone[31], typ[3];
  return walk(
      "GETST",
      [&] {
        return zyn::sql::exec("DECLARE GETST CURSOR FOR SELECT SID, NETID, STATNAME, PHONE, SIDTYP FROM ST WHERE SID LIKE ?",
                            zyn::sql::in(sid), zyn::sql::out(s, netid, name, phone, typ));
      },
      [&] { return zyn::sql::exec("FETCH GETST", zyn::sql::out(s, netid, name, phone, typ)); },
      [&] {
        stations->push_back(s);
        line("ST: SID=\"%s\", NETID=\"%s\", STATNAME=\"%s\", PHONE=\"%s\" SIDTYP=\"%s\"", s, netid, name, phone, typ);
      });
}

int section_ac(const char *sid) {
  char s[18], port[10], parity[3], dialnumber[34], dialmethod[3], netuid[10], netpsw[10], pad[256], x25[17];
  int16_t databits = 0, stopbits = 0, xonxoff = 0;
  int32_t baud = 0;
  auto out = [&] {
    return zyn::sql::out(s, port, databits, stopbits, parity, baud, xonxoff, dialnumber, dialmethod, netuid, netpsw,
                       pad, x25);
  };
  const int rc = walk(
      "GETAC",
      [&] {
        return zyn::sql::exec({"DECLARE GETAC CURSOR FOR SELECT SID, PORT, DATABITS, STOPBITS, PARITY, BAUDRATE,",
                             "XONXOFF, DIALNUMBER, DIALMETHOD, NETUID, NETPSW, PADPARMS, X25ADDRESS FROM AC",
                             "WHERE SID LIKE ?"},
                            zyn::sql::in(sid), out());
      },
      [&] { return zyn::sql::exec("FETCH GETAC", out()); },
      [&] {
        line("AC: SID=\"%s\", PORT=\"%s\", PARITY=\"%s\", DIALNUMBER=\"%s\", DIALMETHOD=\"%s\", NETUID=\"%s\", "
             "NETPSW=\"%s\", PADPARMS=\"%s\", X25ADDRESS=\"%s\", DATABITS=%hd, STOPBITS=%hd, BAUDRATE=%ld, XONXOFF=%s",
             s, port, parity, dialnumber, dialmethod, netuid, kHidden, pad, x25, databits, stopbits,
             static_cast<long>(baud), flag(xonxoff));
      });
  std::memset(netpsw, 0, sizeof netpsw);  // held a password
  return rc;
}

int section_lu(const char *sid) {
  char s[18], netid[10], luname[10], tpname[66], userid[12], profile[66], mode[10];
  int16_t security = 0, sync = 0, conv = 0;
  auto out = [&] { return zyn::sql::out(s, netid, luname, tpname, userid, profile, mode, security, sync, conv); };
  return walk(
      "GETLU",
      [&] {
        return zyn::sql::exec({"DECLARE GETLU CURSOR FOR SELECT SID, NETID, LUNAME, TPNAME, USERID, PROFILE, MODE,",
                             "SECURITY, FLGSYNC, FLGCONV FROM LU WHERE SID LIKE ?"},
                            zyn::sql::in(sid), out());
      },
      [&] { return zyn::sql::exec("FETCH GETLU", out()); },
      [&] {
        line("LU: SID=\"%s\", NETID=\"%s\", LUNAME=\"%s\", TPNAME=\"%s\"", s, netid, luname, tpname);
        line("    USERID=\"%s\", PASSWORD=\"%s\", PROFILE=\"%s\", MODE=\"%s\"", userid, kHidden, profile, mode);
        line("    SECURITY=%hd, SYNCLEVEL=%s, TYPE=%s", security, sync != 0 ? "CONFIRM" : "NONE",
             conv != 0 ? "MAPPED" : "BASIC");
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
  char s[18], protocol[3], ftp[3], autodial[3];
  int16_t priority = 0, suspnd = 0;
  int32_t delay = 0, sessions = 0;
  auto out = [&] { return zyn::sql::out(s, protocol, ftp, priority, suspnd, autodial, delay, sessions); };
  return walk(
      "GETNK",
      [&] {
        return zyn::sql::exec({"DECLARE GETNK CURSOR FOR SELECT SID, PROTOCOL, FTP, PRIORITY, FLAGSUSPND, AUTODIAL,",
                             "DELAY, PSESSIONS FROM NK WHERE SID LIKE ?"},
                            zyn::sql::in(sid), out());
      },
      [&] { return zyn::sql::exec("FETCH GETNK", out()); },
      [&] {
        line("NK: SID=\"%s\", PROTOCOL=\"%s\", FTP=\"%s\", PRIORITY=%d, FLGSUSPND=%s, AUTODIAL=%s, DELAY=%d,"
             "PSESSIONS=%d",
             s, protocol, ftp, static_cast<int>(priority), flag(suspnd), autodial, static_cast<int>(delay),
             static_cast<int>(sessions));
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
  char dest[18], neighb[18];
  int16_t priority = 0;
  return walk(
      "GETRT",
      [&] {
        return zyn::sql::exec(
            "DECLARE GETRT CURSOR FOR SELECT SIDDEST, SIDNEIGHB, PRIORITY FROM RT WHERE SIDDEST LIKE ? OR SIDNEIGHB LIKE ?",
            zyn::sql::in(sid, sid), zyn::sql::out(dest, neighb, priority));
      },
      [&] { return zyn::sql::exec("FETCH GETRT", zyn::sql::out(dest, neighb, priority)); },
      [&] {
        line("RT: SIDDEST=\"%s\", SIDNEIGHB=\"%s\", PRIORITY=%d", dest, neighb, static_cast<int>(priority));
      });
}

int section_tc(const char *sid) {
  char s[18], protocol[3], inaddr[65], security[10];
  int32_t n = 0, rcv_n = 0;
  int16_t port = 0, max_in = 0, max_out = 0;
  auto out = [&] { return zyn::sql::out(s, protocol, n, inaddr, port, max_in, max_out, rcv_n, security); };
  return walk(
      "GETTC",
      [&] {
        return zyn::sql::exec({"DECLARE GETTC CURSOR FOR SELECT SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT,",
                             "RCV_N, SECURITY FROM TC WHERE SID LIKE ?"},
                            zyn::sql::in(sid), out());
      },
      [&] { return zyn::sql::exec("FETCH GETTC", out()); },
      [&] {
        line("TC: SID=\"%s\" PROTOCOL=\"%s\" N=\"%d\" INADDR=\"%s\" PORT=\"%d\" MAX_IN=\"%d\" MAX_OUT=\"%d\" "
             "RCV_N=\"%d\" SECURITY=\"%s\"",
             s, protocol, static_cast<int>(n), inaddr, static_cast<int>(static_cast<uint16_t>(port)),
             static_cast<int>(max_in), static_cast<int>(max_out), static_cast<int>(rcv_n), security);
      });
}

int section_xp(const char *sid) {
  char s[18], alias[82], ralias[82], xaddr[42], subaddr[4], timeout[17], isdnno[42], link[12], fac[220], cug[4],
      userdata[256], vc[3], ifac[220], iusr[256], iprot[9];
  int32_t n = 0, sessions = 0, l3 = 0, tei = 0, rcv_n = 0, rcvto = 0;
  int16_t dbit = 0, reqrev = 0, accrev = 0, fastsel = 0;
  auto out = [&] {
    return zyn::sql::out(s, alias, ralias, n, xaddr, subaddr, timeout, isdnno, link, fac, dbit, cug, reqrev, accrev,
                       fastsel, userdata, vc, sessions, l3, ifac, iusr, iprot, tei, rcv_n, rcvto);
  };
  return walk(
      "GETXP",
      [&] {
        return zyn::sql::exec(
            {"DECLARE GETXP CURSOR FOR SELECT SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO,",
             "LINK, FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, SESSIONS, L3PACKETSZ,",
             "ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT FROM XP WHERE SID LIKE ?"},
            zyn::sql::in(sid), out());
      },
      [&] { return zyn::sql::exec("FETCH GETXP", out()); },
      [&] {
        line("XP: SID=\"%s\", N=\"%ld\", ALIAS=\"%s\",RECV_ALIAS=\"%s\",XADDRESS=\"%s\", SUBADDRESS=\"%s\", "
             "TIMEOUT=\"%s\", ISDNNO=\"%s\",  LINK=\"%s\", FACILITIES=\"%s\", CUG=\"%s\", USERDATA=\"%s\", "
             "VC=\"%s\", SESSIONS=%ld, L3PACKETSZ=\"%ld\", ISDN_FAC=\"%s\", ISDN_USRDT=\"%s\", ISDN_PROT=\"%s\", "
             "ISDN_TEI=\"%ld\", RCV_N=\"%ld\", RCVTIMEOUT=\"%ld\", DBIT=%s, REQREVERSE=%s, ACCREVERSE=%s, "
             "FASTSELECT=%s",
             s, static_cast<long>(n), alias, ralias, xaddr, subaddr, timeout, isdnno, link, fac, cug, userdata, vc,
             static_cast<long>(sessions), static_cast<long>(l3), ifac, iusr, iprot, static_cast<long>(tei),
             static_cast<long>(rcv_n), static_cast<long>(rcvto), flag(dbit), flag(reqrev), flag(accrev),
             flag(fastsel));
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
