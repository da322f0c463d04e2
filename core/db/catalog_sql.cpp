// Catalogue: the database state it shares with the SQL interface, the check
// convention, and the services it calls upward.
//
// The catalogue writes and deletes its rows through the statement execution
// and opens the database and its transactions through the SQL interface,
// which sit above it.  They are reached through a table of functions that the
// SQL interface installs (cat_set_sql_services).  Until it does, built-in
// forms serve: they keep the same state (directory, user, descriptor cache)
// and store rows exactly as the statement execution does (CHAR columns as
// their text, numbers printed "%+0*hd" at the column's width, unnamed columns
// empty), refusing a second row with the same PRIMARY key (256274); there are
// no transactions, every row is written under its own table open.
//
// Invariants:
//   1. Ep_dbname is null exactly when no database is attached.
//   2. The owner password is never traced or printed.
//
// Uses: the ISAM layer, core/base/lpht, core/base/lpdsn, core/base/lpdiag.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpsecret.h"
#include "core/base/lpdsn.h"
#include "core/db/catalog.h"
#include "core/db/catalog_int.h"
#include "core/db/exec.h"

const char *Ep_dbname = nullptr;
LPHT *Ep_htb_tabs = nullptr;

namespace {

std::string g_dbname;                                 // backs Ep_dbname
std::string g_user = "???";                           // the database user
std::string g_password = CAT_OWNER_PASSWORD_DEFAULT;  // the owner's password setting
bool g_installed = false;
CAT_SQL_SERVICES g_services{};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

TABDESC *cached(const char *name) {
  void *data = nullptr;
  if (Ep_htb_tabs == nullptr || lphtge(Ep_htb_tabs, name, &data, nullptr) != 0) return nullptr;
  return static_cast<TABDESC *>(data);
}

int builtin_open_db(const char *dir, const char *user, const char * /*password: not examined*/) {
  if (Ep_dbname != nullptr) return RC_INTERNAL_ERROR;
  if (cat_db_attach(dir, user) != 0) return RC_INTERNAL_ERROR;
  if (isaminit(ISAM_DEFAULT_BUFFERS, ISAM_DEFAULT_BLKSIZE) != OK && isam_errno != 22) {
    iperror();
    (void)cat_db_detach();
    return RC_INTERNAL_ERROR;
  }
  return 0;
}

int builtin_close_db() {
  if (Ep_dbname == nullptr)
    return zyn::catalog::isaerr(__LINE__, "Ep_dbname != NULL", "DBI_E_EXECERR", "ret", DBI_E_EXECERR);
  int rc = cat_db_detach();
  if (isamexit() != OK) rc = zyn::catalog::isaerr(__LINE__, "isamexit() == OK", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  return rc;
}

int builtin_trans(int /*mode*/) { return 0; }

// INSERT of one row as the statement execution stores it.
int builtin_insert(TABDESC *td, int ncols, const char *const *cols, const CAT_VALUE *vals) {
  const int n = td->i_col_num;
  std::vector<std::string> text(static_cast<size_t>(n));
  for (int i = 0; i < ncols; ++i) {
    void *data = nullptr;
    if (lphtge(td->p_htb_cols, cols[i], &data, nullptr) != 0) {
      LPDIAG("ZYNEXE", "b", 1, "%s not found", cols[i]);
      return DBI_E_INV_COL_NAM;
    }
    const auto *c = static_cast<const COLDESC *>(data);
    std::string &t = text[static_cast<size_t>(c->i_col)];
    if (c->c_type == COL_CHAR) {
      if (vals[i].type != COL_CHAR || vals[i].text == nullptr) return DBI_E_INV_TYPE;
      const size_t len = std::strlen(vals[i].text);
      if (len > static_cast<size_t>(c->i_width)) {
        const char *shown = lpsecret_name_z(c->s_colname) != 0 ? LPSECRET_SHOWN : vals[i].text;
        LPDIAG("ZYNEXE", "b", 1, ">%s< ( %d ) > %d", shown, static_cast<int>(len), c->i_width);
        return DBI_E_TOO_LONG;
      }
      t = vals[i].text;
    } else if (c->c_type == COL_SMALLINT || c->c_type == COL_INTEGER) {
      if (vals[i].type != COL_SMALLINT) return DBI_E_INV_TYPE;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%+0*hd", static_cast<int>(c->i_width), vals[i].num);
      t = buf;
    } else {
      return DBI_E_INV_TYPE;
    }
  }
  std::vector<const char *> row;
  for (const auto &t : text) row.push_back(t.c_str());
  row.push_back(nullptr);
  ISAMDB *db = nullptr;
  const bool owned = isam_find_open(tab_file(&td->ts)) == nullptr;
  int rc = open_table(&td->ts, &db);
  if (rc == 0) {
    ISAMINDEX *primary = ihandle(db, "PRIMARY");
    const char *const *kf = primary != nullptr ? igetidxfldnames(db, primary) : nullptr;
    const char *const *fields = igetfldnames(db);
    std::vector<const char *> key;
    for (; kf != nullptr && *kf != nullptr; ++kf) {
      for (int f = 0; f < isam_nfields(db) && f < n; ++f) {
        if (std::strcmp(fields[f], *kf) == 0) {
          key.push_back(row[static_cast<size_t>(f)]);
          break;
        }
      }
    }
    key.push_back(nullptr);
    if (primary == nullptr) {
      rc = zyn::catalog::isaerr(__LINE__, "ihandle (p_db, \"PRIMARY\") != NULL", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    } else {
      const int f = ifindkey(db, primary, key.data());
      if (f == FOUND) {
        rc = DBI_E_NO_DUP;
      } else if (f == I_ERROR || iaddrec(db, nullptr, row.data()) != OK) {
        rc = zyn::catalog::isaerr(__LINE__, "iaddrec (p_db, NULL, row) == OK", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
      }
    }
  }
  const int rr = owned ? release_table(db, ISA_RELEASE_CLOSE) : 0;
  return rc != 0 ? rc : rr;
}

// DELETE FROM SYSTEM.<catalogue> WHERE CREATOR == creator AND TNAME == tname.
int builtin_delete(const char *catalogue, const char *creator, const char *tname) {
  TABDESC *td = cached(catalogue);
  if (td == nullptr) return zyn::catalog::isaerr(__LINE__, "catalogue cached", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  ISAMDB *db = nullptr;
  const bool owned = isam_find_open(tab_file(&td->ts)) == nullptr;
  int rc = open_table(&td->ts, &db);
  long deleted = 0;
  if (rc == 0) {
    ISAMINDEX *primary = ihandle(db, "PRIMARY");
    int st = primary != nullptr ? ifindfirst(db, primary) : I_ERROR;
    std::vector<char *> vals(static_cast<size_t>(isam_nfields(db)) + 1, nullptr);
    std::vector<char> buf(static_cast<size_t>(td->i_row_size) * 2 + 2);
    // After a delete the index already stands on the following row.
    while (st != I_ERROR) {
      st = igetrec(db, primary, vals.data(), buf.data(), static_cast<int>(buf.size()));
      if (st == EOI || st == BOI) break;
      if (st != OK) break;
      const bool match = vals[0] != nullptr && vals[1] != nullptr && std::strcmp(vals[0], creator) == 0 &&
                         std::strcmp(vals[1], tname) == 0;
      if (match) {
        st = idelrec(db, primary);
        if (st == OK) ++deleted;
      } else {
        st = ifindnext(db, primary);
      }
    }
    if (st == I_ERROR) rc = zyn::catalog::isaerr(__LINE__, "idelrec (p_db, p_idx) == OK", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  const int rr = owned ? release_table(db, ISA_RELEASE_CLOSE) : 0;
  if (rc == 0 && rr != 0) rc = rr;
  if (rc == 0 && deleted == 0) rc = DBI_W_END_FETCH;  // no row deleted
  return rc;
}

void builtin_severe(const char * /*file*/, int /*line*/, long /*rc*/) {}

const CAT_SQL_SERVICES kBuiltin = {builtin_open_db, builtin_close_db, builtin_trans, builtin_trans,
                                   builtin_insert,  builtin_delete,   builtin_severe};

}  // namespace

namespace zyn::catalog {

int isaerr(int line, const char *cond, const char *err, const char *label, int rc) {
  if (rc == RC_INTERNAL_ERROR || rc == DBI_E_EXECERR) {
    LPDIAG("ZYNEXE", "b", 1,
           "isaerr : cond=\"%s\" err=\"%s\" label=\"%s\" in file=\"%s\" line=\"%d\" rc=\"%d\" isamerrno=\"%d\"",
           cond, err, label, "catalog", line, rc, isam_errno);
    services().severe_error("catalog", line, rc);
  }
  return rc;
}

int file_exists(const char *name) {
  const int saved = errno;
  const int rc = lpdsn(DSN_EXIST, name);
  errno = saved;
  return rc == 0 ? 1 : 0;
}

TABSPEC spec(const char *creator, const char *table) {
  TABSPEC ts{};
  std::snprintf(ts.s_creator, sizeof ts.s_creator, "%s", creator);
  std::snprintf(ts.s_tabname, sizeof ts.s_tabname, "%s", table);
  return ts;
}

bool name_eq(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

const CAT_SQL_SERVICES &services() { return g_installed ? g_services : kBuiltin; }

}  // namespace zyn::catalog

extern "C" {

void cat_set_sql_services(const CAT_SQL_SERVICES *services) {
  if (services == nullptr) {
    g_installed = false;
    return;
  }
  // Missing entries keep their built-in forms.
  g_services = *services;
  if (g_services.open_db == nullptr) g_services.open_db = kBuiltin.open_db;
  if (g_services.close_db == nullptr) g_services.close_db = kBuiltin.close_db;
  if (g_services.start_trans == nullptr) g_services.start_trans = kBuiltin.start_trans;
  if (g_services.end_trans == nullptr) g_services.end_trans = kBuiltin.end_trans;
  if (g_services.insert_row == nullptr) g_services.insert_row = kBuiltin.insert_row;
  if (g_services.delete_rows == nullptr) g_services.delete_rows = kBuiltin.delete_rows;
  if (g_services.severe_error == nullptr) g_services.severe_error = kBuiltin.severe_error;
  g_installed = true;
}

const char *cat_db_user(void) { return g_user.c_str(); }

const char *cat_owner_password(void) { return g_password.c_str(); }

void cat_set_owner_password(const char *password) {
  g_password = password != nullptr ? password : CAT_OWNER_PASSWORD_DEFAULT;
}

int cat_db_attach(const char *dir, const char *user) {
  if (dir == nullptr) return RC_INTERNAL_ERROR;
  g_dbname = dir;
  while (g_dbname.size() > 1 && (g_dbname.back() == '/' || g_dbname.back() == '\\')) g_dbname.pop_back();
  g_user = std::string(user != nullptr ? user : "").substr(0, CAT_NAME_LEN);
  if (Ep_htb_tabs == nullptr && lphtct(10, &Ep_htb_tabs) != 0) {
    Ep_htb_tabs = nullptr;
    return zyn::catalog::isaerr(__LINE__, "lphtct (10, &Ep_htb_tabs) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  Ep_dbname = g_dbname.c_str();
  const TABSPEC catlg = zyn::catalog::spec("SYSTEM", "SYSCATLG");
  const TABSPEC syscols = zyn::catalog::spec("SYSTEM", "SYSCOLS");
  int rc = cash_sys_tab(&catlg, cat_syscatlg_cols);
  if (rc == 0) rc = cash_sys_tab(&syscols, cat_syscols_cols);
  if (rc != 0) {
    (void)cat_db_detach();
    return zyn::catalog::isaerr(__LINE__, "cash_sys_tab (&ts, cols) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  return 0;
}

int cat_db_detach(void) {
  int rc = 0;
  if (Ep_htb_tabs != nullptr) {
    (void)lpht_walk(Ep_htb_tabs, cash_free_desc);
    if (lphtdt(Ep_htb_tabs) != 0) rc = RC_INTERNAL_ERROR;
    Ep_htb_tabs = nullptr;
  }
  Ep_dbname = nullptr;
  g_dbname.clear();
  return rc;
}

}  // extern "C"
