// SQL entry point rpdsql and the command-number service rpddcn.
//
// rpdsql opens the process's database with its first statement: the
// environment service names the directory, the owner and the password
// (DBNAME), and the statement OPEN_DB with the three as further pieces runs
// through this same function.  The database-open flag is the trace points'
// flag (lpdiag_set_db_open), so traces begin and end with the database.
// "OPEN DB" and "CLOSE DB" (exact, case-sensitive) are the callers' way to
// open and close it; every other statement is joined into one text and run
// by the front end on the ISAM back end.
//
// rpddcn runs read, add 1, write, read again on the one-row table LC inside
// one transaction bracket; the bracket keeps LC locked from the first read
// to its end, which makes the numbers unique among processes.
//
// Invariants:
//   1. No trace line and no echoed text holds a password: an OPEN_DB is
//      traced with "***" in its place, the literals of password columns
//      with '***' (sqlmask), and the text buffer that held either is wiped
//      after the statement.
//   2. A failing read or write of LC ends the process with exit code 99.
//
// Uses: the front end (sqlfront), the environment service (DBNAME), the
// trace points, core/base/lpstr (lpccmd), the utility library (flush), the
// transaction bracket of sqlutil.
#include "core/db/rpdsql.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/db/sqlmask.h"
#include "core/db/txguard.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kWord = "dblib";
constexpr size_t kFirstBuffer = 4096;
constexpr size_t kMaxUserText = 127;  // owner and password

struct State {
  std::string dir;
  std::string user;
  std::string password;
  char *text = nullptr;  // the statement text buffer (grown by lpccmd)
  size_t cap = 0;
  bool switch_read = false;
  bool trace_sql = false;
};

State &state() {
  static auto *s = new State();  // never destroyed: statements may run at exit
  return *s;
}

void wipe(std::string &s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

// Runs a statement given as pieces without descriptors.
int run_pieces(std::initializer_list<const char *> pieces) {
  zyn::sqlfront::DescList none(static_cast<HOSTVAR *const *>(nullptr), 0);
  return rpdsql_run(pieces.begin(), pieces.size(), none);
}

// Step 1: the database is opened before the first statement runs.
int open_database(State &g) {
  (void)kox_fflush(nullptr);
  char dir[LPENV_VALUE_SIZE] = "";
  char user[LPENV_VALUE_SIZE] = "";
  char password[LPENV_VALUE_SIZE] = "";
  long rc = lpenv(LPENV_GETENV, "DBNAME", dir, user, password);
  if (rc == 0 && (std::strlen(user) > kMaxUserText || std::strlen(password) > kMaxUserText)) rc = 8;
  if (rc != 0) {
    explicit_bzero(password, sizeof password);
    LPDIAG(kWord, "e", 1, "rpdsql: Unable to retrieve db-name. rc = %ld", rc);
    return RPDSQL_E_OPEN;
  }
  g.dir = dir;
  g.user = user;
  wipe(g.password);
  g.password = password;
  explicit_bzero(password, sizeof password);
  lpdiag_set_db_open(1);
  rc = run_pieces({"OPEN_DB", g.dir.c_str(), g.user.c_str(), g.password.c_str()});
  wipe(g.password);
  if (rc != 0) {
    lpdiag_set_db_open(0);
    LPDIAG(kWord, "e", 1, "rpdsql: OPEN_DB failed. rc = %ld", rc);
    return RPDSQL_E_OPEN;
  }
  return 0;
}

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// True unless the text certainly shows as itself in a trace: it holds no
// quoted literal and is no OPEN_DB (the only statements that sqlmask
// changes).
bool may_hold_secret(const char *text) {
  if (std::strpbrk(text, "'\"") != nullptr) return true;
  const char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  return strncasecmp(p, "OPEN_DB", 7) == 0;
}

// The command-number counter: the one row of LC, read and written through
// SQL.  A failure ends the process (no caller can go on without a number).
int32_t lc_read() {
  int32_t cn = 0;
  const int rc = zyn::sql::exec("DECLARE GETLC CURSOR FOR SELECT CN  FROM LC ", zyn::sql::in(), zyn::sql::out(cn));
  if (rc != 0) {
    LPDIAG("ZYNEXE", "o", 1, "getLCelem select returns %d", rc);
    LPDIAG("ZYNEXE", "o", 1, "Prozess %d wird forciert abgebrochen", static_cast<int>(getpid()));
    std::exit(99);
  }
  (void)zyn::sql::exec("CLOSE GETLC");  // a cursor left open fails the next read, which ends the process
  return cn;
}

void lc_write(int32_t cn) {
  const int rc = zyn::sql::exec("UPDATE LC SET CN = ?", zyn::sql::in(cn));
  if (rc != 0) {
    LPDIAG("ZYNEXE", "o", 1, "updLCelem exec_update returns %d", rc);
    LPDIAG("ZYNEXE", "o", 1, "Prozess %d wirf forciert abgebrochen", static_cast<int>(getpid()));
    std::exit(99);
  }
}

}  // namespace

int rpdsql_run(const char *const *pieces, size_t n, zyn::sqlfront::DescList &list) {
  State &g = state();
  if (n == 0 || pieces == nullptr || pieces[0] == nullptr) {
    LPDIAG(kWord, "e", 1, "rpdsql, sql_dbi: lpccmd failed with return code \"%ld\"", 99L);
    return RPDSQL_E_ASSEMBLE;
  }
  if (!lpdiag_db_is_open()) {
    const int rc = open_database(g);
    if (rc != 0) return rc;
  }
  if (starts_with(pieces[0], "OPEN DB")) return 0;
  if (starts_with(pieces[0], "CLOSE DB")) {
    const std::string dir = g.dir;
    const int rc = run_pieces({"CLOSE_DB", dir.c_str()});
    if (rc != 0) {
      LPDIAG(kWord, "e", 1, "rpdsql: CLOSE_DB failed. rc = %ld", static_cast<long>(rc));
      return RPDSQL_E_CLOSE;
    }
    lpdiag_set_db_open(0);
    return 0;
  }

  if (!g.switch_read) {
    g.trace_sql = std::getenv("ZYNTRACESQL") != nullptr;
    g.switch_read = true;
  }
  if (g.text == nullptr) {
    g.text = static_cast<char *>(std::malloc(kFirstBuffer));
    if (g.text != nullptr) {
      g.cap = kFirstBuffer;
      g.text[0] = '\0';
    }
  }
  // lpccmd reads the pieces after the first as a null-terminated series.
  char *rest_store[16];
  std::vector<char *> rest_big;
  char **rest = rest_store;
  if (n > sizeof rest_store / sizeof rest_store[0]) {
    rest_big.resize(n);
    rest = rest_big.data();
  }
  size_t k = 0;
  for (size_t i = 1; i < n && pieces[i] != nullptr; ++i) rest[k++] = const_cast<char *>(pieces[i]);
  rest[k] = nullptr;
  char **cursor = rest;
  const int jrc = lpccmd(pieces[0], &cursor, &g.text, &g.cap);
  if (jrc != 0 || g.text == nullptr) {
    LPDIAG(kWord, "e", 1, "rpdsql, sql_dbi: lpccmd failed with return code \"%ld\"", static_cast<long>(jrc));
    return RPDSQL_E_ASSEMBLE;
  }

  int rc = zyn::sqlfront::run(DBI_ISAM, g.text, list);
  // Only a text with a literal or an OPEN_DB can show something else in a
  // trace; the others are neither masked nor wiped.
  if (g.trace_sql || may_hold_secret(g.text)) {
    const std::string shown = sqlmask::traced(g.text);
    if (g.trace_sql && !starts_with(g.text, "SET AUTO")) {
      LPDIAG(kWord, "e", 1, "TRACESQL ended rc = %d >%s<", rc, shown.c_str());
    }
    if (shown != g.text) explicit_bzero(g.text, std::strlen(g.text));
  }
  if (rc == DBI_W_END_FETCH) rc = RPDSQL_NO_ROW;
  return rc;
}

extern "C" {

int rpdsql(const char *piece, ...) {
  va_list ap;
  va_start(ap, piece);
  std::vector<const char *> pieces;
  if (piece != nullptr) {
    pieces.reserve(8);
    pieces.push_back(piece);
    for (const char *p = va_arg(ap, const char *); p != nullptr; p = va_arg(ap, const char *)) pieces.push_back(p);
  }
  int rc;
  if (pieces.empty()) {
    zyn::sqlfront::DescList none(static_cast<HOSTVAR *const *>(nullptr), 0);
    rc = rpdsql_run(pieces.data(), 0, none);
  } else {
    zyn::sqlfront::DescList list(&ap);
    rc = rpdsql_run(pieces.data(), pieces.size(), list);
  }
  va_end(ap);
  return rc;
}

int rpdsql_v(const void *const *items, size_t n) {
  std::vector<const char *> pieces;
  size_t i = 0;
  for (; items != nullptr && i < n && items[i] != nullptr; ++i) pieces.push_back(static_cast<const char *>(items[i]));
  std::vector<HOSTVAR *> descriptors;
  for (size_t j = i + 1; items != nullptr && j < n; ++j)
    descriptors.push_back(static_cast<HOSTVAR *>(const_cast<void *>(items[j])));
  zyn::sqlfront::DescList list(descriptors.data(), descriptors.size());
  return rpdsql_run(pieces.data(), pieces.size(), list);
}

int rpddcn(int32_t *number) {
  zyn::sql::TxGuard tx;
  int first_rc = tx.begin();
  if (first_rc != 0) LPDIAG("ZYNEXE", "o", 1, "rpddcn: SET AUTOCOMMIT OFF returns %d", first_rc);
  int32_t written = 0;
  int32_t read_back = 0;
  do {
    written = lc_read() + 1;
    lc_write(written);
    read_back = lc_read();
  } while (read_back != written);
  const int rc = tx.commit();
  if (rc != 0) {
    LPDIAG("ZYNEXE", "o", 1, "rpddcn: SET AUTOCOMMIT ON returns %d", rc);
    if (first_rc == 0) first_rc = rc;
  }
  if (number != nullptr) *number = written;
  return first_rc;
}

}  // extern "C"
