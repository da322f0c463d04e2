// Database dump and load drivers (zynDumpDB, zynWriteDB) and the reports of
// writer and load results.
//
// The dump appends a header and the three table groups to a dump file held
// under the log-file lock; a new file is created with mode 0600, since the
// dump holds every table, passwords included (it must load back whole).  A
// table that cannot be read or written is reported and the dump goes on with
// the next; the dump then does not report success.
//
// The load defines the 37 table statements in a command table of its own,
// reads the dump file as logical lines (never split) and runs each through
// the command language, whose handlers store the rows, all in one
// transaction bracket: the load is committed whole or not at all.  The
// first line whose statement fails stops the load; a row that a handler
// could not store is reported by the handler, the load goes on, and at its
// end the load fails with the count of rows not stored.  Either way the
// bracket is rolled back and the message names the dump file and the number
// of the first bad line.  Rows left out by rule (running processes,
// connection statistics, the version row, operator commands unless asked
// for) are counted and named in a message.
//
// zynWriteDBAsk lets a caller (zynwdb) ask the operator at each refused
// line whether to go on: going on reads and checks the rest of the file,
// and the load ends with RECOVER_ERROR, undone, since a load stores all of
// its file or nothing; stopping ends it with RECOVER_FAILED.
//
// Both exports are refused to a caller who is neither administrator nor
// operator of a database that has users: a dump reads passwords, a load
// changes every table.
//
// Invariants:
//   1. DBWD/END closes every run, on every path.
//   2. The dump file is closed and the command table released on every path
//      once they exist; the scanner's token limit is set back.
//   3. A load that does not succeed leaves the database as it was.
//
// Uses: the environment helper of the exports, the dump line format (header,
// reader), the group modules, the command language, the log-file service,
// the date service, the database tools' messages.
#include "core/admin/dumpdrv.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/admin/admutil.h"
#include "core/admin/dumpfmt.h"
#include "core/admin/dumptab.h"
#include "core/admin/toolenv.h"
#include "core/base/calrec.h"
#include "core/base/cmdlang.h"
#include "core/base/dbmsg.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/rpxdt.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/lockorder.h"

namespace {

// Longest token of a dump line: a text column of 1024 characters whose
// every character is a doubled quote, with its quotes and keyword.
constexpr size_t kLoadTokenLimit = 4096;
// Characters of a failing line shown in its message.
constexpr size_t kShownLine = 2000;

int finish(int rc) {
  zyn::adm::tool_end();
  return rc;
}

void msg(const char *name) { (void)dbmsg_output("DBWD", name, 0, 0); }  // progress only
void msg_counts(const char *name, long a, long b) {
  (void)dbmsg_output("DBWD", name, 2, static_cast<int32_t>(a), static_cast<int32_t>(b), 0);  // progress only
}

// The dump file name argument: given, printable, at most 254 characters.
bool valid_dump_name(const char *name) { return name != nullptr && *name != '\0' && zyn::adm::valid_file_arg(name); }

// The caller's right to dump or load; DBWD/FUNCTION_FAILED when refused.
bool privileged() {
  if (zyn::adm::dumptab::may_dump_or_load()) return true;
  zyn::adm::tool_failed("rpxpriv (O)", ZYNCAL_NOT_PRIVILEGED);
  return false;
}

// The command table of a load, released at the end of the scope.
struct CommandTable {
  LPHT *table = nullptr;
  ~CommandTable() { (void)rpxci_free_table(&table); }  // 0 in every case
};

// The scanner's token limit for the length of a load.
struct TokenLimit {
  size_t before;
  TokenLimit() : before(rpxci_set_token_limit(kLoadTokenLimit)) {}
  ~TokenLimit() { (void)rpxci_set_token_limit(before); }
};

// A load that stops: the load's bracket is rolled back, and the trace and
// DBWD/LOAD_UNDONE name the dump file and the line.
void undo(zyn::sql::TxGuard &tx, const char *dump, long line) {
  tx.rollback();
  LPDIAG("ZYNEXE", "o", 1, "zynWriteDB: %s line %ld could not be loaded; the load is rolled back", dump, line);
  (void)dbmsg_output("DBWD", "LOAD_UNDONE", 2, dump, static_cast<int32_t>(line), 0);  // the load ends
}

}  // namespace


extern "C" {

int report_table_result(const char *table, int result) {
  switch (result) {
    case 0:
      return 0;
    case RPDSQL_NO_ROW:
      zyn::adm::dumptab::msg_table("TABLE_WRITTEN", table);
      return 0;
    case RPDSQL_E_CLOSE:
      zyn::adm::dumptab::msg_table("TABLE_NOT_CLOSED", table);
      return 0;
    case DBI_E_INV_COL_NAM:
      msg("INVALID_COLNAME");
      return 0;
    default:
      (void)dbmsg_output("DBWD", "TABLE_NOT_WRITTEN", 2, table, static_cast<int32_t>(result), 0);  // the dump fails
      return 99;
  }
}

int report_load_code(int code) {
  switch (code) {
    case 0:
      return 0;
    case CI_SYNTAX:
      msg("SYNTAX_ERROR");
      return 0;
    case CI_UNKNOWN:
      msg("INVALID_CMD");
      return 0;
    case CI_BADKEY:
    case DBI_E_INV_COL_NAM:
      msg("INVALID_COLNAME");
      return 0;
    case CI_TWICE:
      msg("PARM_USED_TWICE");
      return 0;
    case 24:
      msg("INVALID_INPUT");
      return 0;
    default:
      return 99;
  }
}

int zynDumpDB(const char *envfile, const char *dump) {
  if (!valid_dump_name(dump)) return finish(ZYNCAL_PARAMETER_CHECK);
  std::string env;
  int rc = zyn::adm::tool_envfile(envfile, {false, true}, &env);
  if (rc != 0) return finish(rc);
  if (!privileged()) return finish(ZYNCAL_NOT_PRIVILEGED);
  LPLOG *log = zyn::adm::dumptab::open_append(dump);
  if (log == nullptr) return finish(ZYNCAL_INTERNAL_ERROR);
  char db[LPENV_VALUE_SIZE] = "";
  rc = lpenv(LPENV_GETENV, "DB", db);
  if (rc != 0) {
    zyn::adm::tool_failed("lpenv", rc);
    (void)lplgcl(log);  // nothing was written
    return finish(rc);
  }
  char now[RPXDT_DATELEN] = "";
  if ((rc = zyn::adm::dumptab::stamp(log, now)) != 0) return finish(rc);
  const std::string header = zyn::adm::dump_header(db, now);
  int result = lplog_printf(log, "%s", header.c_str()) == static_cast<int>(header.size()) ? 0 : 99;
  zyn::adm::dumptab::set_secrets(true);
  for (int (*group)(LPLOG *) : {rpdbd1, rpdbd2, rpdbd3})
    if (const int g = group(log); g != 0 && result == 0) result = g;
  zyn::adm::dumptab::set_secrets(false);
  if (lplgcl(log) != 0 && result == 0) {
    LPDIAG("ZYNEXE", "o", 1, "zynDumpDB: closing %s failed (errno %d)", dump, errno);
    result = ZYNCAL_INTERNAL_ERROR;
  }
  if (result != 0) {
    zyn::adm::tool_failed("zynDumpDB", result);
    return finish(ZYNCAL_INTERNAL_ERROR);
  }
  msg("DUMP_DONE");
  (void)dbmsg_output("DBWD", "DUMP_WRITTEN", 1, dump, 0);  // progress only
  return finish(0);
}

int zynWriteDBEx(const char *envfile, const char *dump, int options) { return zynWriteDBAsk(envfile, dump, options, nullptr); }

int zynWriteDBAsk(const char *envfile, const char *dump, int options, zynwdb_ask_fn ask) {
  if (!valid_dump_name(dump)) return finish(ZYNCAL_PARAMETER_CHECK);
  std::string env;
  int rc = zyn::adm::tool_envfile(envfile, {false, false}, &env);
  if (rc != 0) return finish(rc);
  if (lpdsn(DSN_EXIST, dump) != 0) return finish(ZYNCAL_DSN_NOT_EXIST);
  std::string db;
  if (zyn::adm::tool_env_key(env, "DB", &db) != 0 || db.empty()) {
    zyn::adm::tool_failed("ReadParamFile (zynenv.dat, DB dir)", ZYNCAL_INTERNAL_ERROR);
    return finish(ZYNCAL_INTERNAL_ERROR);
  }
  char now[RPXDT_DATELEN] = "";
  rc = rpxdt(DT_NOW, now);
  if (rc != 0) {
    zyn::adm::tool_failed("rpxdt", rc);
    return finish(rc);
  }
  if (!privileged()) return finish(ZYNCAL_NOT_PRIVILEGED);
  (void)dbmsg_output("DBWD", "RECOVER_DATABASE", 1, db.c_str(), 0);  // progress only

  CommandTable cmds;
  for (int (*define)(LPHT **) : {rpdbw1, rpdbw2, rpdbw3}) {
    rc = define(&cmds.table);
    if (rc != 0) {
      (void)report_load_code(rc);  // a message when it has one
      msg_counts("RECOVER_FAILED", 0, 0);
      return finish(ZYNCAL_INTERNAL_ERROR);
    }
  }
  zyn::adm::DumpReader reader;
  if (reader.open(dump) != 0) {
    (void)dbmsg_output("DBWD", "DATASET_NOT_EXIST", 1, dump, 0);  // the load ends
    return finish(ZYNCAL_INTERNAL_ERROR);
  }

  zyn::adm::dumptab::load_stats() = {};
  zyn::adm::dumptab::set_load_opcmds((options & ZYNWDB_OPCMDS) != 0);
  TokenLimit limit;
  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  // The load writes the tables in the dump's order; it takes them in the
  // global lock order first (core/tables/lockorder.h).
  if (const int trc = zyn::tabfw::take_all_tables(); trc != 0)
    LPDIAG("ZYNEXE", "o", 1, "zynWriteDBEx: the tables could not be taken in order (%d)", trc);
  long lines = 0, failed = 0;
  long not_stored_at = 0;  // the first line whose row was not stored
  long first_bad = 0;      // the first line refused, when the operator went on
  std::string line;
  for (;;) {
    rc = reader.next(line);
    if (rc == zyn::adm::kDumpEof) break;
    if (rc != 0) {
      ++failed;
      zyn::adm::tool_failed("DumpReader", rc);
      undo(tx, dump, reader.physical_lines() + 1);
      msg_counts("RECOVER_FAILED", lines, failed);
      zyn::adm::dumptab::set_load_opcmds(false);
      return finish(ZYNCAL_INTERNAL_ERROR);
    }
    ++lines;
    const long failed_before = zyn::adm::dumptab::load_stats().failed;
    rc = rpxcie(&cmds.table, line.c_str(), nullptr);
    if (rc != 0) {
      ++failed;
      (void)report_load_code(rc);  // a message when it has one
      const std::string shown = zyn::adm::cut(rpxci_masked(line.c_str()), kShownLine);
      (void)dbmsg_output("DBWD", "RPXCIE_FAILED", 2, static_cast<int32_t>(rc), shown.c_str(), 0);  // progress
      // The operator may go on to see the further bad lines; the load is
      // undone at its end all the same.
      if (ask != nullptr && ask(reader.line_number(), rc) != 0) {
        if (first_bad == 0) first_bad = reader.line_number();
        continue;
      }
      undo(tx, dump, first_bad != 0 ? first_bad : reader.line_number());
      if (ask != nullptr) msg_counts("RECOVER_FAILED", lines, failed);
      zyn::adm::dumptab::set_load_opcmds(false);
      return finish(ZYNCAL_INTERNAL_ERROR);
    }
    if (not_stored_at == 0 && zyn::adm::dumptab::load_stats().failed > failed_before)
      not_stored_at = reader.line_number();
  }
  reader.close();
  zyn::adm::dumptab::set_load_opcmds(false);
  const zyn::adm::dumptab::LoadStats stats = zyn::adm::dumptab::load_stats();
  if (lines == 0) {
    msg_counts("RECOVER_FAILED", 0, 0);
    return finish(ZYNCAL_INTERNAL_ERROR);
  }
  if (stats.skipped > 0) (void)dbmsg_output("DBWD", "ROWS_SKIPPED", 1, static_cast<int32_t>(stats.skipped), 0);
  if (failed > 0) {
    undo(tx, dump, first_bad);
    msg_counts("RECOVER_ERROR", lines, failed);
    return finish(ZYNCAL_INTERNAL_ERROR);
  }
  if (stats.failed > 0) {
    msg_counts("ROWS_NOT_STORED", stats.failed, stats.failed + stats.stored);
    undo(tx, dump, not_stored_at);
    msg_counts("RECOVER_FAILED", lines, stats.failed);
    return finish(ZYNCAL_INTERNAL_ERROR);
  }
  rc = tx.commit();
  if (rc != 0) {
    zyn::adm::tool_failed("sqlSetAutocommOn", rc);
    msg_counts("RECOVER_FAILED", lines, failed);
    return finish(ZYNCAL_INTERNAL_ERROR);
  }
  msg_counts("RECOVER_DONE", lines, failed);
  return finish(0);
}

int zynWriteDB(const char *envfile, const char *dump) { return zynWriteDBEx(envfile, dump, 0); }

}  // extern "C"
