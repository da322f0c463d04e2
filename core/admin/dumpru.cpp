// Command-script dumps and single-table dumps.
//
// zynDumpRU saves the entries a user made (receive entries, job starts,
// users) as commands of the command language, so that running the file as
// a command script recreates them in another or a new database; it can add
// the station tables as dump lines.  The five single-table exports write one
// group of tables each in the dump line format.  Every file is appended to
// under the log-file lock and created with mode 0600 when it does not exist.
//
// These files travel as scripts and listings, so no password is written:
// USER/CREATE has no PASSWORD, and the station writers leave out the
// password columns (the whole-database dump alone keeps them).  A user made
// from the script therefore gets no password, and a station's OP line needs
// its passwords added before it loads.
//
// Invariants:
//   1. Every value stands in double quotes with its double quotes doubled.
//   2. A file opened by a run is closed by that run on every path.
//
// Uses: the environment helper of the exports, the dump writers of the
// group modules, the SQL entry point (cursors on RE, JS, BT, KT), the
// log-file service, the date service, the database tools' messages.
#include "core/admin/dumpru.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/admin/admutil.h"
#include "core/admin/dumpdrv.h"
#include "core/admin/dumpfmt.h"
#include "core/admin/dumptab.h"
#include "core/admin/toolenv.h"
#include "core/base/calrec.h"
#include "core/base/dbmsg.h"
#include "core/base/lpenv.h"
#include "core/base/rpxdt.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"

namespace {

int finish(int rc) {
  zyn::adm::tool_end();
  return rc;
}

// KEYWORD="value" with the value's double quotes doubled.
std::string kv(const char *key, const char *value) {
  std::string s = key;
  s += "=\"";
  for (const char *p = value != nullptr ? value : ""; *p != '\0'; ++p) {
    s += *p;
    if (*p == '"') s += '"';
  }
  s += '"';
  return s;
}

const char *yn(int16_t flag) { return flag != 0 ? "Y" : "N"; }

// Writes one command line and flushes: 0, or 99.
int put_line(LPLOG *log, const std::string &line) {
  const int n = lplog_printf(log, "%s\n", line.c_str());
  (void)lplgfl(log);  // errors of the flush show at the close
  return n == static_cast<int>(line.size() + 1) ? 0 : 99;
}

// Whether the command of an entry is in force: its status begins with "pn".
bool in_force(int32_t cn) {
  char status[3] = "";
  const int rc = zyn::sql::exec("DECLARE kt CURSOR FOR SELECT status FROM kt WHERE cn = ?", zyn::sql::in(cn),
                              zyn::sql::out(status));
  (void)zyn::sql::exec("CLOSE kt");  // one row
  return rc == 0 && status[0] == 'p' && status[1] == 'n';
}

// The cursor loop shared by the three writers: an empty table gives
// TABLE_EMPTY, a missing one TABLE_NOT_EXIST, both 0; each row goes to row();
// the end of the rows gives 0, another code ends the loop with it.
template <class Outs, class RowFn>
int cursor_rows(const char *table, const char *declare, const char *fetch, const char *close, Outs outs, RowFn row) {
  int rc = zyn::sql::exec(declare, zyn::sql::in(), outs);
  if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH) {
    zyn::adm::dumptab::msg_table("TABLE_EMPTY", table);
    (void)zyn::sql::exec(close);  // the cursor is open all the same
    return 0;
  }
  if (rc == DBI_E_TABLE_NOT_EXIST) {
    zyn::adm::dumptab::msg_table("TABLE_NOT_EXIST", table);
    return 0;
  }
  while (rc == 0) {
    rc = row();
    if (rc == 0) rc = zyn::sql::exec(fetch, outs);
  }
  (void)zyn::sql::exec(close);  // the rows are read
  return rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH ? 0 : rc;
}

// Runs a single-table dump: opens the file, writes the head line (with the
// date when the date service gives one), runs the writers until one fails,
// closes the file.
template <class Writers>
int single_dump(const char *outfile, const char *what, Writers writers) {
  if (outfile == nullptr || *outfile == '\0') return ZYNCAL_INTERNAL_ERROR;
  LPLOG *log = zyn::adm::dumptab::open_append(outfile);
  if (log == nullptr) return ZYNCAL_INTERNAL_ERROR;
  char now[RPXDT_DATELEN] = "";
  int rc;
  if (rpxdt(DT_NOW, now) == 0)
    rc = lplog_printf(log, "* Dump of %s at: %s \n\n", what, now) > 0 ? 0 : 99;
  else
    rc = lplog_printf(log, "* Dump of %s\n\n", what) > 0 ? 0 : 99;
  zyn::adm::dumptab::set_secrets(false);
  // The table layer's readers expect the process's database to be open.
  if (rc == 0) rc = sqlOpenDB();
  if (rc == 0) rc = writers(log);
  if (lplgcl(log) != 0 && rc == 0) rc = ZYNCAL_INTERNAL_ERROR;
  return rc;
}

}  // namespace

extern "C" {

int dumpru_RE(LPLOG *log) {
  int32_t cn = 0;
  int16_t tstamp = 0, comp = 0, cryp = 0;
  char uidlocal[21], vdsn[27], uidsender[21], sidsender[17], dsnlocal[255], replace[2], disp[2], printdef[2];
  char job[255], creator[21], acct[21], comment[51], vftyp[2], codetrans[2], codetable[255];
  int32_t lastused_t = 0;
  auto outs = zyn::sql::out(cn, uidlocal, vdsn, uidsender, sidsender, dsnlocal, replace, disp, tstamp, printdef, job,
                          creator, acct, comment, vftyp, codetrans, codetable, lastused_t, comp, cryp);
  const std::string declare = std::string(
                                  "DECLARE re CURSOR FOR SELECT cn, uidlocal, vdsn, uidsender, sidsender, dsnlocal, "
                                  "replace, disp, flagtstamp, printdef, batchjob, uidcreator, acctrecvr, commentre, "
                                  "vftyp, codetrans, codetable, dtlastused , flagcomp , flagcryp ") +
                              " FROM re" + " ORDER BY cn";
  return cursor_rows("RE", declare.c_str(), "FETCH re", "CLOSE re", outs, [&] {
    if (!in_force(cn)) return 0;
    const std::string line = "RESENTR/CREATE " + kv("LUID", uidlocal) + " " + kv("DSN", vdsn) + " " +
                             kv("UID", uidsender) + " " + kv("SID", sidsender) + " " + kv("DSNNEW", dsnlocal) + " " +
                             kv("REPLACE", replace) + " " + kv("DISP", disp) + " " + kv("TSTAMP", yn(tstamp)) + " " +
                             kv("JOB", job) + "  " + kv("ACCOUNT", acct) + " " + kv("COMMENT", comment) + " " +
                             kv("VFTYP", vftyp) + "  " + kv("CODETRANS", codetrans) + " " +
                             kv("CODETABLE", codetable) + "  " + kv("FLAGCOMP", yn(comp)) + " " +
                             kv("FLAGCRYP", yn(cryp)) + " ";
    return put_line(log, line);
  });
}

int dumpru_JS(LPLOG *log) {
  int32_t cn = 0, attempts = 0, lastused = 0;
  char vdsn[27], uidsender[21], sidsender[17], sidrcv[17], job[255], creator[21], comment[51];
  auto outs = zyn::sql::out(cn, vdsn, uidsender, sidsender, sidrcv, job, creator, attempts, comment, lastused);
  const std::string declare = std::string(
                                  "DECLARE js CURSOR FOR SELECT cn, vdsn, uidsender, sidsender, sidrcv, batchjob, "
                                  "uidcreator, cntsendatt, commentjs, dtlastused") +
                              " FROM js" + " ORDER BY cn";
  return cursor_rows("JS", declare.c_str(), "FETCH js", "CLOSE js", outs, [&] {
    if (!in_force(cn)) return 0;
    const std::string line = "SENDJOB/CREATE " + kv("VDSN", vdsn) + " " + kv("SIDSENDER", sidsender) + " " +
                             kv("SID", sidrcv) + " " + kv("ATTEMPTS", std::to_string(attempts).c_str()) + " " +
                             kv("JOB", job) + " " + kv("COMMENT", comment) + " ";
    return put_line(log, line);
  });
}

int dumpru_BT(LPLOG *log) {
  char uid[21], name[31], priv[2], profsess[2], language[2], password[17], usersid[17];
  auto outs = zyn::sql::out(uid, name, priv, profsess, language, password, usersid);
  const std::string declare =
      std::string("DECLARE bt CURSOR FOR SELECT uid, nameusr, privusr, profsess, language, password, usersid") +
      " FROM bt" + " ORDER BY uid";
  return cursor_rows("BT", declare.c_str(), "FETCH bt", "CLOSE bt", outs, [&] {
    // The password stays out of the script.
    const std::string line = "USER/CREATE " + kv("UID", uid) + " " + kv("NAME", name) + " " + kv("PRIV", priv) +
                             " " + kv("LANGUAGE", language) + " " + kv("USERSID", usersid) + " " +
                             kv("PROFSESS", profsess);
    return put_line(log, line);
  });
}

int zynDumpRU(const char *envfile, const char *outfile, int selection) {
  std::string env;
  int rc = zyn::adm::tool_envfile(envfile, {false, true}, &env);
  if (rc != 0) return finish(rc);
  if (outfile == nullptr || !zyn::adm::valid_file_arg(outfile)) return finish(ZYNCAL_PARAMETER_CHECK);
  int sel = selection & 0xFF;
  if ((sel & (ZYNDUMPRU_RE | ZYNDUMPRU_BT | ZYNDUMPRU_JS | ZYNDUMPRU_STATIONS)) == 0) sel = ZYNDUMPRU_RE;
  char db[LPENV_VALUE_SIZE] = "";
  rc = lpenv(LPENV_GETENV, "DB", db);
  if (rc != 0) {
    zyn::adm::tool_failed("lpenv", rc);
    return finish(rc);
  }
  LPLOG *log = zyn::adm::dumptab::open_append(outfile);
  if (log == nullptr) return finish(ZYNCAL_INTERNAL_ERROR);
  char now[RPXDT_DATELEN] = "";
  if ((rc = zyn::adm::dumptab::stamp(log, now)) != 0) return finish(rc);
  if (lplog_printf(log, "* Dump of ZYN resident receive entries and users\n") < 0 ||
      lplog_printf(log, "* from db %s: at %s \n\n", db, now) < 0)
    rc = ZYNCAL_INTERNAL_ERROR;
  zyn::adm::dumptab::set_secrets(false);
  if (rc == 0 && (sel & ZYNDUMPRU_RE) != 0) rc = dumpru_RE(log);
  if (rc == 0 && (sel & ZYNDUMPRU_JS) != 0) rc = dumpru_JS(log);
  if (rc == 0 && (sel & ZYNDUMPRU_BT) != 0) rc = dumpru_BT(log);
  if (rc == 0 && (sel & ZYNDUMPRU_STATIONS) != 0) {
    for (int (*writer)(LPLOG *) : {DumpStationInfoTables1, DumpStationInfoTables2, DumpStationInfoTables3}) {
      rc = writer(log);
      if (rc != 0) break;
    }
  }
  if (lplgcl(log) != 0 && rc == 0) rc = ZYNCAL_INTERNAL_ERROR;
  if (rc == 0) (void)dbmsg_output("DBWD", "DUMP_RU_WRITTEN", 1, outfile, 0);  // progress only
  return finish(rc);
}

int zynDumpStations(const char *outfile) {
  return single_dump(outfile, "StationEntries", [](LPLOG *log) {
    for (int (*writer)(LPLOG *) : {DumpStationInfoTables1, DumpStationInfoTables2, DumpStationInfoTables3})
      if (const int rc = writer(log); rc != 0) return rc;
    return 0;
  });
}

int zynDumpParameter(const char *outfile) { return single_dump(outfile, "Parameter", dump_PT_entries); }
int zynDumpUser(const char *outfile) { return single_dump(outfile, "User", dump_BT_entries); }
int zynDumpResidentReceiveEntries(const char *outfile) {
  return single_dump(outfile, "ResidentReceiveEntries", dump_RE_entries);
}
int zynDumpJobstartEntries(const char *outfile) { return single_dump(outfile, "JobStartEntries", dump_JS_entries); }

}  // extern "C"
