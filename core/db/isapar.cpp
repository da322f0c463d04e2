// The back end's statement interpreter isapar: joins the text pieces, parses
// them with the grammar (isapar_gram.cpp) and carries out the statement on
// the engine.
//
// The grammar hands this module its parse tree; here the tree becomes the
// executor's structures: expression trees of EXPRNODEs (every node, column
// operand, owned VALUE and text from malloc, as the executor releases them),
// lists of names, values, select columns and ORDER BY items, and column
// definitions for the catalogue.  Immediate statements go to exec_delete,
// exec_insert and exec_update with keep flag 0 (the executor releases what it
// is given); prepared ones to build_stmt, and the statement is stored under
// the cursor name in Ep_htb_stats.  A "?" refers to the next entry of the
// slot's input area.
//
// Invariants:
//   1. Whatever this module built is released on every failure path, unless
//      it was handed to a callee that releases it.
//   2. Every call has its own parser and current table, so a nested call
//      (DROP TABLE deleting its catalogue rows) leaves the outer one intact.
//
// Uses: the grammar, the catalogue (use_table, the descriptor cache, table
// definitions), the statement execution, the SQL interface's slot areas,
// core/base/lpstr (lpccmd), the severe-error report.
#include "core/db/isapar.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/lpstr.h"
#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/isapar_int.h"
#include "core/db/severe.h"
#include "core/db/sqlif.h"

namespace {

using zyn::isapar_gram::Expr;
using zyn::isapar_gram::Name3;
using zyn::isapar_gram::Statement;
using zyn::isapar_gram::StmtKind;

constexpr const char *kModule = "isapar";

int failed(const char *cond, const char *err, int line, int rc) {
  return static_cast<int>(isa_check_failed(cond, err, "ret", kModule, line, rc));
}

void set_name(char *field, const std::string &text) {
  std::snprintf(field, CAT_NAME_LEN + 1, "%s", text.c_str());
}

TABDESC *cached(const char *name) {
  void *data = nullptr;
  if (Ep_htb_tabs == nullptr || lphtge(Ep_htb_tabs, name, &data, nullptr) != 0) return nullptr;
  return static_cast<TABDESC *>(data);
}

COLDESC *column_of(TABDESC *td, const std::string &name) {
  void *data = nullptr;
  if (td == nullptr || td->p_htb_cols == nullptr || lphtge(td->p_htb_cols, name.c_str(), &data, nullptr) != 0)
    return nullptr;
  return static_cast<COLDESC *>(data);
}

// A list made here, destroyed unless released to a callee.
struct List {
  LPST *p = nullptr;
  bool values = false;  // elements are EXPRNODEs whose operands this list owns
  ~List() { reset(); }
  void reset() {
    if (p == nullptr) return;
    if (values) {
      LPSTELEM *cur = nullptr;
      void *data = nullptr;
      while (lpst_next(p, &cur, &data, nullptr) == LP_OK) (void)free_expr_tree(static_cast<EXPRNODE *>(data), 0);
    }
    (void)lpstds(p);
    p = nullptr;
  }
  LPST *release() {
    LPST *r = p;
    p = nullptr;
    return r;
  }
  bool make() { return lpstcs(&p) == LP_OK; }
};

// A tree made here, freed unless released.
struct Tree {
  EXPRNODE *p = nullptr;
  ~Tree() {
    if (p != nullptr) (void)free_expr_tree(p, 1);
  }
  EXPRNODE *release() {
    EXPRNODE *r = p;
    p = nullptr;
    return r;
  }
};

class EngineHooks : public zyn::isapar_gram::Hooks {
 public:
  explicit EngineHooks(int slot) : slot_(slot) {}

  int use_table(Name3 &t) override {
    TABSPEC ts{};
    set_name(ts.s_creator, t.creator);
    set_name(ts.s_tabname, t.table);
    const int rc = ::use_table(&ts, ISA_CHECK_TAB);
    if (rc != 0) return rc;
    td_ = cached(ts.s_tabname);
    if (td_ == nullptr) return failed("(p_td = lphtge (Ep_htb_tabs, s_tabname)) != NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    t.creator = ts.s_creator;  // the database user for an empty creator
    return 0;
  }

  int check_column(const Name3 &c) override {
    return column_of(td_, c.column) != nullptr ? 0 : DBI_E_INV_COL_NAM;
  }

  int parameter(int index) override {
    if (slot_ < 0 || slot_ >= ISA_NSLOTS || Ep_sqlda_in[slot_] == nullptr)
      return failed("i_slot >= 0 && Ep_sqlda_in[i_slot] != NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    if (index >= SQLDA_MAX)
      return failed("i_param_cnt < SQLDA_MAX", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    return 0;
  }

  int run(Statement &st) override {
    switch (st.kind) {
      case StmtKind::kCreateTable: return create_table(st);
      case StmtKind::kCreateIndex: return create_index(st);
      case StmtKind::kDropTable: return drop_table(st);
      case StmtKind::kDelete:
      case StmtKind::kInsert:
      case StmtKind::kUpdate:
      case StmtKind::kSelect: return dml(st);
      default: return failed("statement kind known", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    }
  }

 private:
  int nomem(int line) { return failed("malloc () != NULL", "RC_INTERNAL_ERROR", line, RC_INTERNAL_ERROR); }

  // The executor's tree for e; null when memory runs out (nothing is left
  // allocated then).
  EXPRNODE *tree(const Expr &e) {
    auto *n = static_cast<EXPRNODE *>(std::calloc(1, sizeof(EXPRNODE)));
    if (n == nullptr) return nullptr;
    n->i_kind = static_cast<int16_t>(e.kind);
    bool ok = true;
    switch (e.kind) {
      case zyn::isapar_gram::kNodeNull:
        break;
      case zyn::isapar_gram::kNodeColumn: {
        auto *r = static_cast<COLREF *>(std::calloc(1, sizeof(COLREF)));
        if (r == nullptr) {
          ok = false;
          break;
        }
        r->p_cd = column_of(td_, e.col.column);
        set_name(r->s_creator, e.col.creator);
        set_name(r->s_tabname, e.col.table);
        set_name(r->s_colname, e.col.column);
        n->p_left = r;
        break;
      }
      case zyn::isapar_gram::kNodeParam:
        n->p_left = &Ep_sqlda_in[slot_]->sqlvar[e.param];
        break;
      case zyn::isapar_gram::kNodeConst: {
        auto *v = static_cast<VALUE *>(std::calloc(1, sizeof(VALUE)));
        if (v == nullptr) {
          ok = false;
          break;
        }
        v->i_null = 0;
        v->i_type = e.ctype;
        if (e.ctype == VAL_LONG) {
          v->u.l_long = e.ival;
        } else if (e.ctype == VAL_FLOAT) {
          v->u.f_float = e.fval;
        } else {
          v->u.p_text = static_cast<char *>(std::malloc(e.text.size() + 1));
          if (v->u.p_text == nullptr) {
            std::free(v);
            ok = false;
            break;
          }
          std::memcpy(v->u.p_text, e.text.c_str(), e.text.size() + 1);
        }
        n->p_left = v;
        break;
      }
      default:  // operators: one or two operand trees
        if (e.left) {
          n->p_left = tree(*e.left);
          ok = n->p_left != nullptr;
        }
        if (ok && e.right) {
          n->p_right = tree(*e.right);
          ok = n->p_right != nullptr;
        }
        break;
    }
    if (!ok) {
      (void)free_expr_tree(n, 1);
      return nullptr;
    }
    return n;
  }

  int where_tree(const Statement &st, Tree &out) {
    if (!st.where) return 0;
    out.p = tree(*st.where);
    return out.p != nullptr ? 0 : nomem(__LINE__);
  }

  // The list of 11-byte names.
  int names(const std::vector<std::string> &src, List &out) {
    if (!out.make()) return nomem(__LINE__);
    for (const std::string &s : src) {
      char name[CAT_NAME_LEN + 1] = {};
      set_name(name, s);
      if (lpstqu(out.p, name, sizeof name) != LP_OK) return nomem(__LINE__);
    }
    return 0;
  }

  // The value list: each node copied into the list, the node itself freed.
  int values(const Statement &st, List &out) {
    if (!out.make()) return nomem(__LINE__);
    out.values = true;
    for (const auto &e : st.values) {
      EXPRNODE *n = tree(*e);
      if (n == nullptr) return nomem(__LINE__);
      if (lpstqu(out.p, n, sizeof *n) != LP_OK) {
        (void)free_expr_tree(n, 1);
        return nomem(__LINE__);
      }
      std::free(n);
    }
    return 0;
  }

  int select_list(const Statement &st, List &out) {
    if (st.select_all) return 0;  // every column (build_stmt)
    if (!out.make()) return nomem(__LINE__);
    for (const Name3 &c : st.select_list) {
      COLREF r{};
      set_name(r.s_creator, c.creator);
      set_name(r.s_tabname, c.table);
      set_name(r.s_colname, c.column);
      if (lpstqu(out.p, &r, sizeof r) != LP_OK) return nomem(__LINE__);
    }
    return 0;
  }

  int order_list(const Statement &st, List &out) {
    if (st.order.empty()) return 0;
    if (!out.make()) return nomem(__LINE__);
    for (const auto &o : st.order) {
      ORDERITEM item{};
      set_name(item.col.s_creator, o.col.creator);
      set_name(item.col.s_tabname, o.col.table);
      set_name(item.col.s_colname, o.col.column);
      item.i_asc = o.asc;
      if (lpstqu(out.p, &item, sizeof item) != LP_OK) return nomem(__LINE__);
    }
    return 0;
  }

  // DELETE, INSERT, UPDATE (immediate or prepared) and SELECT (prepared).
  int dml(const Statement &st) {
    if (td_ == nullptr) return failed("p_td != NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    Tree where;
    List cols, vals, order;
    int rc = where_tree(st, where);
    if (rc == 0 && (st.kind == StmtKind::kInsert || st.kind == StmtKind::kUpdate)) {
      rc = names(st.names, cols);
      if (rc == 0) rc = values(st, vals);
    }
    if (rc == 0 && st.kind == StmtKind::kSelect) {
      rc = select_list(st, cols);
      if (rc == 0) rc = order_list(st, order);
    }
    if (rc != 0) return rc;

    if (!st.prepare) {
      switch (st.kind) {
        case StmtKind::kDelete: return exec_delete(0, td_, where.release());
        case StmtKind::kInsert: {
          LPST *c = cols.release();
          return exec_insert(0, td_, c, vals.release());
        }
        case StmtKind::kUpdate: {
          LPST *c = cols.release();
          LPST *v = vals.release();
          return exec_update(0, td_, c, v, where.release());
        }
        default: return failed("immediate statement kind", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
      }
    }

    int16_t kind = STMT_DELETE;
    if (st.kind == StmtKind::kInsert) kind = STMT_INSERT;
    if (st.kind == StmtKind::kUpdate) kind = STMT_UPDATE;
    if (st.kind == StmtKind::kSelect) kind = STMT_SELECT;
    if (Ep_htb_stats == nullptr) return failed("Ep_htb_stats != NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    STMT stmt{};
    rc = build_stmt(kind, static_cast<int16_t>(st.nparams), td_, cols.p, vals.p, where.p, order.p, &stmt);
    if (rc != 0) return rc;  // the lists are still ours and released here
    (void)cols.release();
    (void)vals.release();
    (void)where.release();
    (void)order.release();
    if (lphtce(Ep_htb_stats, st.cursor.c_str(), &stmt, sizeof stmt) != LP_OK) {
      (void)free_stmt_parts(&stmt);
      return failed("lphtce (Ep_htb_stats, s_cursor_name, p_stmt) == 0", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    }
    return 0;
  }

  int create_table(const Statement &st) {
    List defs;
    if (!defs.make()) return nomem(__LINE__);
    for (const auto &d : st.coldefs) {
      COLDESC c{};
      set_name(c.s_colname, d.name);
      c.c_type = d.type;
      c.i_width = d.width;
      c.c_not_null = d.not_null;
      c.c_key = 0;
      if (lpstqu(defs.p, &c, sizeof c) != LP_OK) return nomem(__LINE__);
    }
    return isa_create_table(st.name.c_str(), defs.release());
  }

  int create_index(const Statement &st) {
    List cols;
    const int rc = names(st.names, cols);
    if (rc != 0) return rc;
    TABSPEC ts{};
    set_name(ts.s_creator, st.table.creator);
    set_name(ts.s_tabname, st.table.table);
    return isa_create_index(st.name.c_str(), &ts, cols.release(), st.unique ? 1 : 0);
  }

  int drop_table(const Statement &st) {
    TABSPEC ts{};
    set_name(ts.s_tabname, st.name);
    const int rc = ::use_table(&ts, ISA_CHECK_TAB);
    if (rc != 0) return rc;
    if (cached(ts.s_tabname) == nullptr)
      return failed("lphtge (Ep_htb_tabs, s_tabname) == 0", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    return isa_drop_table(ts.s_tabname);
  }

  int slot_;
  TABDESC *td_ = nullptr;  // the current table
};

// The joined text, reused and grown across calls.
char *g_text = nullptr;
size_t g_text_cap = 0;

}  // namespace

extern "C" {

int isapar_v(int slot, const char *const *pieces) {
  stmt_pool_reset();
  if (pieces == nullptr || pieces[0] == nullptr)
    return failed("p_text != NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  char **rest = const_cast<char **>(pieces + 1);
  if (lpccmd(pieces[0], &rest, &g_text, &g_text_cap) != 0)
    return failed("lpccmd (p_text, ...) == 0", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  EngineHooks hooks(slot);
  return zyn::isapar_gram::parse(g_text, hooks, stdout);
}

int isapar(int slot, const char *piece, ...) {
  std::vector<const char *> pieces{piece};
  if (piece != nullptr) {
    va_list ap;
    va_start(ap, piece);
    for (const char *p = va_arg(ap, const char *); p != nullptr; p = va_arg(ap, const char *)) pieces.push_back(p);
    va_end(ap);
  }
  pieces.push_back(nullptr);
  return isapar_v(slot, pieces.data());
}

}  // extern "C"
