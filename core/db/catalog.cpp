// Catalogue and table definitions.
//
// Every table of a database is recorded in two catalogue tables: one
// SYSCATLG row per table (creator, name, column count, row size) and one
// SYSCOLS row per column (name, type, width, key and not-null flags, column
// number).  A process loads a table's descriptor from them once and keeps it
// in the descriptor cache Ep_htb_tabs (key: the table name) until the table
// is dropped or the database closed.  A table goes through the states absent,
// cached (CREATE TABLE, or loaded), made (files, index "PRIMARY", catalogue
// rows: the first use with ISA_CHECK_TAB makes them), open (an ISAM handle),
// dropped.
//
// Invariants:
//   1. A cached descriptor's column pointers point into its own column table;
//      both are released together (cash_free_desc).
//   2. The catalogue tables are opened and closed around each descriptor
//      load, on every path.
//   3. Two tables never share files through CREATE TABLE: a name whose
//      8-character file stem is in use is refused.
//   4. Inside a transaction (cat_txn_begin to cat_txn_end) table definitions
//      change with the rows: CREATE TABLE and the files it makes are taken
//      back by a rollback; DROP TABLE deletes the catalogue rows at once but
//      removes the files only at the commit, so that a rollback, which
//      brings the rows back, finds the files as they were.  Until then the
//      dropped table's name stays taken for CREATE TABLE (256386).
//
// Uses: the ISAM layer, core/base/lpht (cache), core/base/lpdiag; the SQL
// interface's services (catalog_sql.cpp) for rows, transactions and reports.
#include "core/db/catalog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/catalog_int.h"
#include "core/db/sqlif_locktrace.h"
#include "util/kox_fileio.h"

namespace {

constexpr int kMaxColumns = 999;  // bound for a column count read from SYSCATLG

COLDESC col(const char *name, uint8_t key, uint8_t type, int16_t width) {
  COLDESC c{};
  std::snprintf(c.s_colname, sizeof c.s_colname, "%s", name);
  c.c_key = key;
  c.c_type = type;
  c.i_width = width;
  return c;
}

bool g_nodb_reported = false;  // "S: database does not exist" written once

// Table definitions changed by the running transaction: what its rollback
// takes back and what its commit completes.
struct DdlTxn {
  bool active = false;
  std::vector<std::string> created;  // names of the tables CREATE TABLE cached
  std::vector<std::string> made;     // data files whose files it made
  std::vector<std::string> dropped;  // data files of the tables it dropped
};
DdlTxn g_ddl;

// Fills a fixed name field from text, cut to the field.
void set_name(char *field, const char *text) {
  std::snprintf(field, CAT_NAME_LEN + 1, "%s", text != nullptr ? text : "");
}

// Releases a descriptor that is not (or no longer) in the cache.
void free_desc_parts(TABDESC *td) {
  if (td->p_htb_cols != nullptr) (void)lphtdt(td->p_htb_cols);
  td->p_htb_cols = nullptr;
  std::free(td->pp_cols);
  td->pp_cols = nullptr;
}

TABDESC *cached(const char *name) {
  void *data = nullptr;
  if (Ep_htb_tabs == nullptr || lphtge(Ep_htb_tabs, name, &data, nullptr) != 0) return nullptr;
  return static_cast<TABDESC *>(data);
}

// A catalogue table opened for one step: closed on every path out, unless
// it was open already (a transaction holds it), in which case it stays so.
// Opened for reading only (shared with other readers), unless a CREATE or
// DROP of the transaction may change the catalogue meanwhile.
struct TableGuard {
  ISAMDB *db = nullptr;
  bool owned = false;
  int open(const TABSPEC *ts, bool read_only = false) {
    owned = isam_find_open(tab_file(ts)) == nullptr;
    const bool ddl = !g_ddl.created.empty() || !g_ddl.made.empty() || !g_ddl.dropped.empty();
    const int shared = isam_set_shared_open(read_only && owned && !ddl ? 1 : 0);
    const int rc = open_table(ts, &db);
    (void)isam_set_shared_open(shared);
    return rc;
  }
  int release() {
    ISAMDB *d = db;
    db = nullptr;
    return owned ? release_table(d, ISA_RELEASE_CLOSE) : 0;
  }
  ~TableGuard() {
    if (db != nullptr) (void)release();
  }
};

// Frees a list handed to this module, on every path.
struct ListGuard {
  LPST *list;
  ~ListGuard() {
    if (list != nullptr) (void)lpstds(list);
  }
};

// Reads a number column of a catalogue row ("%d").
bool scan_num(const char *text, int *out) {
  return text != nullptr && std::sscanf(text, "%d", out) == 1;
}

}  // namespace

extern "C" {

const COLDESC cat_syscatlg_cols[] = {
    col("CREATOR", 1, COL_CHAR, 10),  col("TNAME", 1, COL_CHAR, 10),
    col("DBSPCNAM", 0, COL_CHAR, 10), col("TABTYPE", 0, COL_CHAR, 1),
    col("NCOLS", 0, COL_SMALLINT, 6), col("REMARKS", 0, COL_CHAR, 30),
    col("ROWLEN", 0, COL_SMALLINT, 6), col("", 0, 0, 0),
};

const COLDESC cat_syscols_cols[] = {
    col("CREATOR", 1, COL_CHAR, 10),    col("TNAME", 1, COL_CHAR, 10),
    col("CNAME", 1, COL_CHAR, 10),      col("COLTYPE", 0, COL_SMALLINT, 6),
    col("PRIMKEY", 0, COL_SMALLINT, 6), col("LENGTH", 0, COL_SMALLINT, 6),
    col("NULLS", 0, COL_SMALLINT, 6),   col("COLNO", 0, COL_SMALLINT, 6),
    col("REMARKS", 0, COL_CHAR, 30),    col("", 0, 0, 0),
};

// Every statement names its table's file: built by hand, without the cost
// of a formatted print, and cut to the buffer as one would cut it.
char *tab_file(const TABSPEC *ts) {
  static char buf[320];  // directory (at most 259) + stem + ".DB"
  char stem[9];
  const char *name = ts != nullptr ? ts->s_tabname : "";
  size_t n = 0;
  for (; n < 8 && name[n] != '\0'; ++n) {
    const char c = name[n];
    stem[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  stem[n] = '\0';
  size_t at = 0;
  auto put = [&at](const char *s) {  // (every statement builds this name: copied, not stepped)
    const size_t n = std::min(std::strlen(s), sizeof buf - 1 - at);
    std::memcpy(buf + at, s, n);
    at += n;
  };
  put(Ep_dbname != nullptr ? Ep_dbname : "???");
  put("/");
  put(stem);
  put(".DB");
  buf[at] = '\0';
  return buf;
}

int cash_upd_key(TABDESC *td) {
  int key = 0;
  for (int i = 0; i < td->i_col_num; ++i) {
    COLDESC *c = td->pp_cols[i];
    if (c->c_key != 0) {
      c->i_key_off = static_cast<int16_t>(key);
      key += c->i_width + 1;
    } else {
      c->i_key_off = 0;
    }
  }
  td->i_key_size = static_cast<int16_t>(key);
  return 0;
}

int cash_tab(TABDESC *td) {
  if (Ep_htb_tabs == nullptr || td == nullptr) return zyn::catalog::isaerr(__LINE__, "Ep_htb_tabs != NULL", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  if (cached(td->ts.s_tabname) != nullptr) return DBI_E_TABERR;
  TABDESC copy = *td;
  copy.p_htb_cols = nullptr;
  copy.pp_cols = nullptr;
  if (lphtct(10, &copy.p_htb_cols) != 0) return zyn::catalog::isaerr(__LINE__, "lphtct (10, &p_htb_cols) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  const int n = td->i_col_num < 0 ? 0 : td->i_col_num;
  copy.pp_cols = static_cast<COLDESC **>(std::calloc(static_cast<size_t>(n) + 1, sizeof(COLDESC *)));
  if (copy.pp_cols == nullptr) {
    free_desc_parts(&copy);
    return zyn::catalog::isaerr(__LINE__, "pp_cols != NULL", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  int row = 0;
  for (int i = 0; i < n; ++i) {
    COLDESC c = *td->pp_cols[i];
    c.s_colname[CAT_NAME_LEN] = '\0';
    c.i_col = static_cast<int16_t>(i);
    c.i_row_off = static_cast<int16_t>(row);
    row += c.i_width + 1;
    void *stored = nullptr;
    if (row > INT16_MAX || lphtce(copy.p_htb_cols, c.s_colname, &c, sizeof c) != 0 ||
        lphtge(copy.p_htb_cols, c.s_colname, &stored, nullptr) != 0) {
      free_desc_parts(&copy);
      return zyn::catalog::isaerr(__LINE__, "lphtce (p_htb_cols, s_colname) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    }
    copy.pp_cols[i] = static_cast<COLDESC *>(stored);
  }
  copy.i_col_num = static_cast<int16_t>(n);
  copy.i_row_size = static_cast<int16_t>(row);
  copy.flg_tab_exists = zyn::catalog::file_exists(tab_file(&copy.ts)) == 1 ? 1 : 0;
  if (lphtce(Ep_htb_tabs, copy.ts.s_tabname, &copy, sizeof copy) != 0) {
    free_desc_parts(&copy);
    return zyn::catalog::isaerr(__LINE__, "lphtce (Ep_htb_tabs, s_tabname) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  return cash_upd_key(cached(copy.ts.s_tabname));
}

int cash_sys_tab(const TABSPEC *ts, const COLDESC *cols) {
  int n = 0;
  while (cols[n].c_type != 0) ++n;
  std::vector<COLDESC *> ptrs;
  try {
    for (int i = 0; i < n; ++i) ptrs.push_back(const_cast<COLDESC *>(&cols[i]));
  } catch (...) {
    return RC_INTERNAL_ERROR;
  }
  TABDESC td{};
  td.ts = *ts;
  td.i_col_num = static_cast<int16_t>(n);
  td.pp_cols = ptrs.data();
  return cash_tab(&td);
}

int cash_free_desc(const char * /*key*/, void *data, long /*size*/) {
  if (data != nullptr) free_desc_parts(static_cast<TABDESC *>(data));
  return 0;
}

int open_table(const TABSPEC *ts, ISAMDB **out) {
  *out = nullptr;
  ISAMDB *db = isam_find_open(tab_file(ts));  // (a transaction's table, every statement)
  if (db != nullptr) {
    *out = db;
    return 0;
  }
  const std::string name = tab_file(ts);
  zyn::sqlif::lock_trace_note(name.c_str());
  db = iopen_db(name.c_str());
  if (db != nullptr) {
    *out = db;
    if (isam_errno != 0) std::printf("errno = %d , isamerrno = %d \n", errno, isam_errno);
    if (ihandle(db, "PRIMARY") == nullptr) {
      return zyn::catalog::isaerr(__LINE__, "ihandle (p_db, \"PRIMARY\") != NULL", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    }
    return 0;
  }
  if (isam_errno == 23) return DBI_E_TABLOCKED;
  if (zyn::catalog::file_exists(name.c_str()) == 0) return DBI_E_TABLE_NOT_EXIST;
  std::perror(name.c_str());
  return RC_INTERNAL_ERROR;
}

int release_table(ISAMDB *db, int flags) {
  if (db == nullptr) return 0;
  if ((flags & ISA_RELEASE_CLOSE) == 0) return 0;
  return iclose_db(db) == OK ? 0 : RC_INTERNAL_ERROR;
}

int get_tab_desc(const TABSPEC *ts) {
  const TABSPEC catlg = zyn::catalog::spec("SYSTEM", "SYSCATLG");
  TableGuard cat_guard;
  int rc = cat_guard.open(&catlg, true);
  if (rc != 0) {
    if (!g_nodb_reported) {
      std::fputs("S: database does not exist\n", stderr);
      g_nodb_reported = true;
    }
    lpdiag_set_db_open(0);
    return DBI_E_NODB;
  }
  ISAMINDEX *primary = ihandle(cat_guard.db, "PRIMARY");
  if (primary == nullptr) return zyn::catalog::isaerr(__LINE__, "ihandle (p_db, \"PRIMARY\") != NULL", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  const char *key[] = {ts->s_creator, ts->s_tabname, nullptr};
  rc = ifindkey(cat_guard.db, primary, key);
  if (rc == I_ERROR) return zyn::catalog::isaerr(__LINE__, "ifindkey (p_db, p_idx, key) != I_ERROR", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  if (rc != FOUND) return DBI_E_TABLE_NOT_EXIST;
  const char *const *fields = igetfldnames(cat_guard.db);
  if (fields == nullptr || isam_nfields(cat_guard.db) < 5 || std::strcmp(fields[4], "NCOLS") != 0)
    return zyn::catalog::isaerr(__LINE__, "strcmp (fields[4], \"NCOLS\") == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  std::vector<char *> vals(static_cast<size_t>(isam_nfields(cat_guard.db)) + 1, nullptr);
  char row[120];
  int ncols = 0;
  if (igetrec(cat_guard.db, primary, vals.data(), row, sizeof row) != OK || !scan_num(vals[4], &ncols) ||
      ncols < 1 || ncols > kMaxColumns)
    return zyn::catalog::isaerr(__LINE__, "sscanf (NCOLS, \"%d\", &ncols) == 1", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  rc = cat_guard.release();
  if (rc != 0) return rc;

  std::vector<COLDESC> cols(static_cast<size_t>(ncols));
  std::vector<bool> filled(static_cast<size_t>(ncols), false);
  const TABSPEC syscols = zyn::catalog::spec("SYSTEM", "SYSCOLS");
  TableGuard col_guard;
  rc = col_guard.open(&syscols, true);
  if (rc != 0) return rc;
  ISAMINDEX *byname = ihandle(col_guard.db, "PRIMARY1");
  if (byname == nullptr && isam_is_shared(col_guard.db) == 1) {
    // The index by table name is made at the first load: that writes, so
    // SYSCOLS is opened again, exclusively.
    rc = col_guard.release();
    if (rc == 0) rc = col_guard.open(&syscols);
    if (rc != 0) return rc;
    byname = ihandle(col_guard.db, "PRIMARY1");
  }
  if (byname == nullptr) {
    const char *flds[] = {"CREATOR", "TNAME", nullptr};
    if (imkindex(col_guard.db, "PRIMARY1", flds) != OK)
      return zyn::catalog::isaerr(__LINE__, "imkindex (p_db, \"PRIMARY1\", flds) == OK", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    byname = ihandle(col_guard.db, "PRIMARY1");
    if (byname == nullptr) return zyn::catalog::isaerr(__LINE__, "ihandle (p_db, \"PRIMARY1\") != NULL", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  if (ifindkey(col_guard.db, byname, key) != FOUND)
    return zyn::catalog::isaerr(__LINE__, "ifindkey (p_db, p_idx, key) == FOUND", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  fields = igetfldnames(col_guard.db);
  static const char *const kNames[] = {"CNAME", "COLTYPE", "PRIMKEY", "LENGTH", "NULLS", "COLNO"};
  if (fields == nullptr || isam_nfields(col_guard.db) < 8)
    return zyn::catalog::isaerr(__LINE__, "i_col_num >= 8", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  for (int i = 0; i < 6; ++i) {
    if (std::strcmp(fields[i + 2], kNames[i]) != 0)
      return zyn::catalog::isaerr(__LINE__, "strcmp (fields[i], names[i]) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  vals.assign(static_cast<size_t>(isam_nfields(col_guard.db)) + 1, nullptr);
  for (int r = 0; r < ncols; ++r) {
    char crow[160];
    int type = 0, key_flag = 0, width = 0, colno = 0, nulls = 0;
    if (igetrec(col_guard.db, byname, vals.data(), crow, sizeof crow) != OK)
      return zyn::catalog::isaerr(__LINE__, "igetrec (p_db, p_idx, vals, row, size) == OK", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    // The rows must be this table's: NCOLS and the SYSCOLS rows disagree
    // otherwise, and the descriptor would be made of another table's columns.
    if (vals[0] == nullptr || vals[1] == nullptr || !zyn::catalog::name_eq(vals[0], ts->s_creator) ||
        !zyn::catalog::name_eq(vals[1], ts->s_tabname))
      return zyn::catalog::isaerr(__LINE__, "SYSCOLS row belongs to the table", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    if (vals[2] == nullptr || !scan_num(vals[3], &type) || !scan_num(vals[4], &key_flag) ||
        !scan_num(vals[5], &width) || !scan_num(vals[6], &nulls) || !scan_num(vals[7], &colno))
      return zyn::catalog::isaerr(__LINE__, "sscanf (SYSCOLS column, \"%d\", &n) == 1", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    if (colno < 0 || colno >= ncols || filled[static_cast<size_t>(colno)])
      return zyn::catalog::isaerr(__LINE__, "i_colno >= 0 && i_colno < i_ncols", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    if ((type != COL_CHAR && type != COL_FLOAT && type != COL_INTEGER && type != COL_SMALLINT) || width < 1 ||
        width > CAT_MAX_WIDTH)
      return zyn::catalog::isaerr(__LINE__, "valid column type and width", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    COLDESC &c = cols[static_cast<size_t>(colno)];
    set_name(c.s_colname, vals[2]);
    c.c_key = static_cast<uint8_t>(key_flag != 0 ? 1 : 0);
    c.c_type = static_cast<uint8_t>(type);
    c.i_width = static_cast<int16_t>(width);
    c.i_col = static_cast<int16_t>(colno);
    c.c_not_null = static_cast<uint8_t>(nulls != 0 ? 1 : 0);
    filled[static_cast<size_t>(colno)] = true;
    if (r + 1 < ncols && ifindnext(col_guard.db, byname) == I_ERROR)
      return zyn::catalog::isaerr(__LINE__, "ifindnext (p_db, p_idx) != I_ERROR", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  rc = col_guard.release();
  if (rc != 0) return rc;
  std::vector<COLDESC *> ptrs;
  for (auto &c : cols) ptrs.push_back(&c);
  TABDESC td{};
  td.ts = *ts;
  td.flg_tab_exists = 1;
  td.i_col_num = static_cast<int16_t>(ncols);
  td.pp_cols = ptrs.data();
  return cash_tab(&td);
}

int use_table(TABSPEC *ts, int flags) {
  if (ts->s_creator[0] == '\0') set_name(ts->s_creator, cat_db_user());
  TABDESC *td = cached(ts->s_tabname);
  if (td == nullptr) return get_tab_desc(ts);
  const std::string file = tab_file(&td->ts);
  const bool existed = zyn::catalog::file_exists(file.c_str()) == 1;
  td->flg_tab_exists = existed ? 1 : 0;
  if ((flags & ISA_CREATE_FILES) != 0 && !existed) {
    std::vector<const char *> names;
    for (int i = 0; i < td->i_col_num; ++i) names.push_back(td->pp_cols[i]->s_colname);
    names.push_back(nullptr);
    ISAMDB *db = icreate_db(file.c_str(), ISAM_DEFAULT_BLKSIZE, names.data());
    if (db == nullptr) return DBI_E_TABERR;
    std::vector<const char *> key;
    for (int i = 0; i < td->i_col_num; ++i) {
      if (td->i_key_size == 0 || td->pp_cols[i]->c_key != 0) key.push_back(td->pp_cols[i]->s_colname);
    }
    key.push_back(nullptr);
    if (imkindex(db, "PRIMARY", key.data()) != OK) {
      (void)release_table(db, ISA_RELEASE_CLOSE);
      return zyn::catalog::isaerr(__LINE__, "imkindex (p_db, \"PRIMARY\", key) == OK", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    }
    if (g_ddl.active) g_ddl.made.push_back(file);
    const int rc = release_table(db, ISA_RELEASE_CLOSE);
    if (rc != 0) return rc;
    td->flg_tab_exists = 1;
  }
  if ((flags & ISA_CATLG_ROW) != 0 && !existed) {
    TABDESC *catlg = cached("SYSCATLG");
    if (catlg == nullptr) return zyn::catalog::isaerr(__LINE__, "SYSCATLG cached", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    const char *cols[] = {"CREATOR", "TNAME", "ROWLEN", "NCOLS"};
    const CAT_VALUE vals[] = {{COL_CHAR, td->ts.s_creator, 0},
                              {COL_CHAR, td->ts.s_tabname, 0},
                              {COL_SMALLINT, nullptr, td->i_row_size},
                              {COL_SMALLINT, nullptr, td->i_col_num}};
    const int rc = zyn::catalog::services().insert_row(catlg, 4, cols, vals);
    if (rc != 0) return rc;
  }
  if ((flags & ISA_COLS_ROWS) != 0 && (!existed || (flags & ISA_CREATE_FILES) == 0)) {
    TABDESC *syscols = cached("SYSCOLS");
    if (syscols == nullptr) return zyn::catalog::isaerr(__LINE__, "SYSCOLS cached", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    td = cached(ts->s_tabname);  // the insert may have changed the cache
    if (td == nullptr) return zyn::catalog::isaerr(__LINE__, "table cached", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
    for (int i = 0; i < td->i_col_num; ++i) {
      const COLDESC *c = td->pp_cols[i];
      const char *cols[] = {"CREATOR", "TNAME", "CNAME", "COLTYPE", "COLNO", "LENGTH", "NULLS", "PRIMKEY"};
      const CAT_VALUE vals[] = {{COL_CHAR, td->ts.s_creator, 0},
                                {COL_CHAR, td->ts.s_tabname, 0},
                                {COL_CHAR, c->s_colname, 0},
                                {COL_SMALLINT, nullptr, c->c_type},
                                {COL_SMALLINT, nullptr, c->i_col},
                                {COL_SMALLINT, nullptr, c->i_width},
                                {COL_SMALLINT, nullptr, c->c_not_null},
                                {COL_SMALLINT, nullptr, c->c_key}};
      const int rc = zyn::catalog::services().insert_row(syscols, 8, cols, vals);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int isa_create_table(const char *name, LPST *cols) {
  const ListGuard guard{cols};
  if (name == nullptr || std::strlen(name) > CAT_NAME_LEN || *name == '\0') return DBI_E_TABERR;
  std::vector<COLDESC> descs;
  LPSTELEM *cursor = nullptr;
  void *data = nullptr;
  long size = 0;
  while (cols != nullptr && lpst_next(cols, &cursor, &data, &size) == 0) {
    if (data == nullptr || size != static_cast<long>(sizeof(COLDESC))) return DBI_E_INV_COL_NAM;
    const auto *in = static_cast<const COLDESC *>(data);
    COLDESC c{};
    std::memcpy(c.s_colname, in->s_colname, CAT_NAME_LEN);
    c.c_type = in->c_type;
    c.i_width = in->i_width;
    c.c_not_null = in->c_not_null;
    descs.push_back(c);
  }
  TABDESC td{};
  set_name(td.ts.s_creator, cat_db_user());
  set_name(td.ts.s_tabname, name);
  const std::string file = tab_file(&td.ts);
  if (zyn::catalog::file_exists(file.c_str()) != 0) return DBI_E_TABERR;
  // A table whose file stem another cached table uses would share its files.
  if (Ep_htb_tabs != nullptr) {
    LPHTCURSOR *it = nullptr;
    void *d = nullptr;
    while (lpht_next(Ep_htb_tabs, &it, nullptr, &d, nullptr) == 0) {
      if (file == tab_file(&static_cast<TABDESC *>(d)->ts)) {
        while (lpht_next(Ep_htb_tabs, &it, nullptr, nullptr, nullptr) == 0) {
        }
        return DBI_E_TABERR;
      }
    }
  }
  std::vector<COLDESC *> ptrs;
  for (auto &c : descs) ptrs.push_back(&c);
  td.flg_tab_exists = 0;
  td.i_col_num = static_cast<int16_t>(descs.size());
  td.pp_cols = ptrs.data();
  const int rc = cash_tab(&td);
  if (rc == 0 && g_ddl.active) g_ddl.created.emplace_back(td.ts.s_tabname);
  return rc;
}

int isa_create_index(const char * /*idxname*/, TABSPEC *ts, LPST *names, int unique) {
  const ListGuard guard{names};
  if (unique == 0) return DBI_E_NYI;
  TABDESC *td = cached(ts->s_tabname);
  if (td == nullptr) return DBI_E_TABLE_NOT_EXIST;
  if (zyn::catalog::file_exists(tab_file(&td->ts)) != 0 || td->i_key_size != 0) return DBI_E_NO_DUP;
  LPSTELEM *cursor = nullptr;
  void *data = nullptr;
  while (names != nullptr && lpst_next(names, &cursor, &data, nullptr) == 0) {
    void *c = nullptr;
    if (data == nullptr || lphtge(td->p_htb_cols, static_cast<const char *>(data), &c, nullptr) != 0)
      return DBI_E_INV_COL_NAM;
    static_cast<COLDESC *>(c)->c_key = 1;
  }
  (void)cash_upd_key(td);
  if (use_table(ts, ISA_CHECK_TAB) != 0)
    return zyn::catalog::isaerr(__LINE__, "use_table (p_ts, ISA_CHECK_TAB) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  return 0;
}

int isa_drop_table(const char *name) {
  TABDESC *td = name != nullptr ? cached(name) : nullptr;
  if (td == nullptr) return zyn::catalog::isaerr(__LINE__, "lphtge (Ep_htb_tabs, name) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  const std::string file = tab_file(&td->ts);
  const std::string tname = td->ts.s_tabname;
  free_desc_parts(td);
  if (lphtde(Ep_htb_tabs, tname.c_str()) != 0)
    return zyn::catalog::isaerr(__LINE__, "lphtde (Ep_htb_tabs, name) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  if (g_ddl.active) {
    g_ddl.dropped.push_back(file);  // removed at the commit
  } else if (idestroy_db(file.c_str()) != OK) {
    return DBI_E_TABERR;
  }
  const std::string user = cat_db_user();
  for (const char *catalogue : {"SYSCATLG", "SYSCOLS"}) {
    if (zyn::catalog::services().delete_rows(catalogue, user.c_str(), tname.c_str()) != 0)
      return zyn::catalog::isaerr(__LINE__, "isapar (DELETE FROM SYSTEM.catalogue ...) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  return 0;
}

int cat_time_column(const COLDESC *cd) {
  if (cd == nullptr || cd->c_type != COL_INTEGER) return 0;
  const size_t n = strnlen(cd->s_colname, CAT_NAME_LEN + 1);
  auto upper_is = [&](size_t at, const char *text) {
    for (size_t i = 0; text[i] != '\0'; ++i) {
      if (at + i >= n) return false;
      char c = cd->s_colname[at + i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != text[i]) return false;
    }
    return true;
  };
  return (n > 2 && upper_is(0, "DT")) || (n >= 4 && upper_is(n - 4, "DATE")) || (n == 5 && upper_is(0, "RETRY"))
             ? 1
             : 0;
}

void cat_txn_begin(void) {
  g_ddl = DdlTxn{};
  g_ddl.active = true;
}

int cat_txn_end(int commit) {
  DdlTxn ddl = std::move(g_ddl);
  g_ddl = DdlTxn{};
  if (!ddl.active) return 0;
  int rc = 0;
  auto destroy = [&rc](const std::string &file, int line) {
    if (zyn::catalog::file_exists(file.c_str()) != 0 && idestroy_db(file.c_str()) != OK)
      rc = zyn::catalog::isaerr(line, "idestroy_db (file) == OK", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  };
  if (commit != 0) {
    for (const std::string &file : ddl.dropped) destroy(file, __LINE__);
    return rc;
  }
  // The rolled back rows no longer name the created tables: their
  // descriptors and files go too.  A dropped table's rows are back, and so
  // its descriptor is loaded again at its next use.
  for (const std::string &name : ddl.created) {
    TABDESC *td = cached(name.c_str());
    if (td == nullptr) continue;
    free_desc_parts(td);
    if (lphtde(Ep_htb_tabs, name.c_str()) != 0)
      rc = zyn::catalog::isaerr(__LINE__, "lphtde (Ep_htb_tabs, name) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  }
  for (const std::string &file : ddl.made) destroy(file, __LINE__);
  return rc;
}

int isa_create_db(const char *dir, const char *user, const char *password) {
  const CAT_SQL_SERVICES &sql = zyn::catalog::services();
  if (sql.open_db(dir, user, password != nullptr ? password : cat_owner_password()) != 0)
    return zyn::catalog::isaerr(__LINE__, "isa100_open_db (dir, user, password) == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  int rc = 0;
  if (sql.start_trans(1) != 0) {
    rc = zyn::catalog::isaerr(__LINE__, "isa300_start_trans (DBI_RW_TRANS) == 0", "RC_INTERNAL_ERROR", "close", RC_INTERNAL_ERROR);
  } else {
    TABDESC *catlg = cached("SYSCATLG");
    TABDESC *syscols = cached("SYSCOLS");
    if (catlg == nullptr || syscols == nullptr) {
      rc = zyn::catalog::isaerr(__LINE__, "SYSCATLG and SYSCOLS cached", "RC_INTERNAL_ERROR", "end", RC_INTERNAL_ERROR);
    } else {
      for (TABDESC *t : {catlg, syscols}) {
        if (rc == 0 && zyn::catalog::file_exists(tab_file(&t->ts)) != 0) {
          std::printf("E: Table '%s' already exists\n", t->ts.s_tabname);
          rc = RC_INTERNAL_ERROR;
        }
      }
      TABSPEC s1 = catlg->ts, s2 = syscols->ts;
      if (rc == 0) rc = use_table(&s1, ISA_CREATE_FILES | ISA_CATLG_ROW);
      if (rc == 0) rc = use_table(&s2, ISA_CHECK_TAB);
      if (rc == 0) {
        catlg = cached("SYSCATLG");
        const int16_t saved = catlg->flg_tab_exists;
        catlg->flg_tab_exists = 0;
        rc = use_table(&s1, ISA_COLS_ROWS);
        if ((catlg = cached("SYSCATLG")) != nullptr) catlg->flg_tab_exists = saved;
      }
    }
    if (sql.end_trans(0) != 0 && rc == 0)
      rc = zyn::catalog::isaerr(__LINE__, "isa310_end_trans (DBI_COMMIT) == 0", "RC_INTERNAL_ERROR", "close", RC_INTERNAL_ERROR);
  }
  if (sql.close_db() != 0 && rc == 0)
    rc = zyn::catalog::isaerr(__LINE__, "isa110_close_db () == 0", "RC_INTERNAL_ERROR", "ret", RC_INTERNAL_ERROR);
  return rc;
}

}  // extern "C"
