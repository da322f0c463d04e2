// Helpers of the statement-execution tests: a database in a temporary
// directory, tables made through the catalogue, expression trees and lists
// built as the statement grammar builds them (malloc'd pieces), and the
// table's rows read straight from the ISAM layer.
#ifndef ZYN_TESTS_CORE_DB_EXEC_TESTUTIL_H
#define ZYN_TESTS_CORE_DB_EXEC_TESTUTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/isam.h"
#include "tests/support/temp_dir.h"

namespace zyn::ext {

// ---- trees and lists ---------------------------------------------------

inline EXPRNODE *node(uint16_t kind, void *left = nullptr, void *right = nullptr) {
  auto *n = static_cast<EXPRNODE *>(std::calloc(1, sizeof(EXPRNODE)));
  n->i_kind = kind;
  n->p_left = left;
  n->p_right = right;
  return n;
}

inline VALUE *value(int16_t type) {
  auto *v = static_cast<VALUE *>(std::calloc(1, sizeof(VALUE)));
  v->i_type = type;
  return v;
}

inline EXPRNODE *lit_long(int32_t x) {
  VALUE *v = value(VAL_LONG);
  v->u.l_long = x;
  return node(EXPR_VALUE, v);
}

inline EXPRNODE *lit_short(int16_t x) {
  VALUE *v = value(VAL_SHORT);
  v->u.s_short = x;
  return node(EXPR_VALUE, v);
}

inline EXPRNODE *lit_float(float x) {
  VALUE *v = value(VAL_FLOAT);
  v->u.f_float = x;
  return node(EXPR_VALUE, v);
}

inline EXPRNODE *lit_text(const char *s) {
  VALUE *v = value(VAL_TEXT);
  v->u.p_text = strdup(s);
  return node(EXPR_VALUE, v);
}

inline EXPRNODE *lit_null() { return node(EXPR_NULL); }

inline EXPRNODE *param(VALUE *v) { return node(EXPR_PARAM, v); }

inline COLDESC *coldesc(TABDESC *td, const char *name) {
  void *data = nullptr;
  if (lphtge(td->p_htb_cols, name, &data, nullptr) != 0) return nullptr;
  return static_cast<COLDESC *>(data);
}

inline EXPRNODE *col(TABDESC *td, const char *name) {
  auto *r = static_cast<COLREF *>(std::calloc(1, sizeof(COLREF)));
  r->p_cd = coldesc(td, name);
  std::snprintf(r->s_colname, sizeof r->s_colname, "%s", name);
  return node(EXPR_COLUMN, r);
}

inline EXPRNODE *bin(uint16_t kind, EXPRNODE *l, EXPRNODE *r) { return node(kind, l, r); }

// A list of 11-byte names.
inline LPST *names(std::initializer_list<const char *> list) {
  LPST *l = nullptr;
  (void)lpstcs(&l);
  for (const char *n : list) {
    char buf[CAT_NAME_LEN + 1] = {};
    std::snprintf(buf, sizeof buf, "%s", n);
    (void)lpstqu(l, buf, sizeof buf);
  }
  return l;
}

// A value list: each node is copied into the list and its shell freed.
inline LPST *values(std::initializer_list<EXPRNODE *> list) {
  LPST *l = nullptr;
  (void)lpstcs(&l);
  for (EXPRNODE *n : list) {
    (void)lpstqu(l, n, sizeof *n);
    std::free(n);
  }
  return l;
}

// Frees a tree the caller kept (keep flag TRUE).
inline void drop(EXPRNODE *n) {
  if (n != nullptr) (void)free_expr_tree(n, 1);
}
inline void drop_values(LPST *vals) {
  LPSTELEM *c = nullptr;
  void *d = nullptr;
  while (vals != nullptr && lpst_next(vals, &c, &d, nullptr) == 0) (void)free_expr_tree(static_cast<EXPRNODE *>(d), 0);
  if (vals != nullptr) (void)lpstds(vals);
}

// ---- database ------------------------------------------------------------

struct ColSpec {
  const char *name;
  uint8_t type;
  int16_t width;  // CHAR only; others take their fixed width
};

// A database in a fresh temporary directory, attached for the test.
class Db {
 public:
  Db() {
    ok_ = isa_create_db(dir_.c_str(), "SYSTEM", nullptr) == 0 && cat_db_attach(dir_.c_str(), "TESTER") == 0 &&
          isaminit(ISAM_DEFAULT_BUFFERS, ISAM_DEFAULT_BLKSIZE) == OK;
    Eflg_transact = 0;
    Eflg_trans_err = 0;
  }
  ~Db() {
    exec_forget_scans();
    if (Ep_htb_trans != nullptr) {
      (void)lphtdt(Ep_htb_trans);
      Ep_htb_trans = nullptr;
    }
    Eflg_transact = 0;
    Eflg_trans_err = 0;
    (void)cat_db_detach();
    (void)isamexit();
  }
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  bool ok() const { return ok_; }
  const std::string &dir() const { return dir_; }

  // CREATE TABLE with the given columns and a PRIMARY key over keys (none:
  // every column), files made at once.
  TABDESC *table(const char *name, std::initializer_list<ColSpec> cols, std::initializer_list<const char *> keys) {
    return table(name, std::vector<ColSpec>(cols), std::vector<const char *>(keys));
  }
  TABDESC *table(const char *name, const std::vector<ColSpec> &cols, const std::vector<const char *> &keys) {
    LPST *list = nullptr;
    (void)lpstcs(&list);
    for (const auto &c : cols) {
      COLDESC d{};
      std::snprintf(d.s_colname, sizeof d.s_colname, "%s", c.name);
      d.c_type = c.type;
      d.i_width = c.type == COL_CHAR ? c.width : (c.type == COL_FLOAT ? 25 : (c.type == COL_INTEGER ? 11 : 6));
      (void)lpstqu(list, &d, sizeof d);
    }
    if (isa_create_table(name, list) != 0) return nullptr;
    TABSPEC ts{};
    std::snprintf(ts.s_tabname, sizeof ts.s_tabname, "%s", name);
    int rc = 0;
    if (keys.size() != 0) {
      LPST *kl = nullptr;
      (void)lpstcs(&kl);
      for (const char *k : keys) {
        char b[CAT_NAME_LEN + 1] = {};
        std::snprintf(b, sizeof b, "%s", k);
        (void)lpstqu(kl, b, sizeof b);
      }
      rc = isa_create_index("I", &ts, kl, 1);
    } else {
      rc = use_table(&ts, ISA_CHECK_TAB);
    }
    if (rc != 0) return nullptr;
    void *data = nullptr;
    if (lphtge(Ep_htb_tabs, name, &data, nullptr) != 0) return nullptr;
    return static_cast<TABDESC *>(data);
  }

 private:
  zyn::test::TempDir tmp_;  // removed after the engine let go of it
  const std::string dir_ = tmp_.path();
  bool ok_ = false;
};

using Row = std::vector<std::string>;

// Every row of the table in the order of an index, read straight from the
// ISAM layer; the table is checked and closed again.
inline std::vector<Row> rows(TABDESC *td, const char *index = "PRIMARY", bool backwards = false) {
  std::vector<Row> out;
  ISAMDB *db = nullptr;
  EXPECT_EQ(open_table(&td->ts, &db), 0);
  if (db == nullptr) return out;
  char msg[256] = "";
  EXPECT_EQ(isam_check(db, msg, sizeof msg), OK) << msg;
  ISAMINDEX *idx = ihandle(db, index);
  EXPECT_NE(idx, nullptr);
  if (idx != nullptr) {
    int r = backwards ? ifindlast(db, idx) : ifindfirst(db, idx);
    std::vector<char *> vals(static_cast<size_t>(td->i_col_num) + 1);
    std::vector<char> buf(4096);
    while (r == OK && igetrec(db, idx, vals.data(), buf.data(), static_cast<int>(buf.size())) == OK) {
      Row row;
      for (int i = 0; i < td->i_col_num; ++i) row.emplace_back(vals[static_cast<size_t>(i)] ? vals[static_cast<size_t>(i)] : "<null>");
      out.push_back(row);
      r = backwards ? ifindprev(db, idx) : ifindnext(db, idx);
    }
  }
  (void)release_table(db, 0x11);
  return out;
}

// Column k of every row.
inline std::vector<std::string> column(const std::vector<Row> &rs, size_t k) {
  std::vector<std::string> out;
  for (const auto &r : rs) out.push_back(r.at(k));
  return out;
}

}  // namespace zyn::ext

#endif
