// SQL front end lpdbi: binding, the rebuild for the back end, named cursors,
// automatic commit and the statements' execution.
//
// A statement is parsed whole first (sqlfront_parse.cpp); only a text the
// grammar accepts to its end is bound and run.  Binding walks the tree in
// text order: each "?" takes the next descriptor of the caller's list into
// the input items, each LIKE ? takes a text descriptor and inlines its text.
// The rebuilt text is printed with the back end's templates (operation table
// slots 10, 11 and 14).  Named cursors live in a hash table of 10 buckets
// that exists exactly while a database is open.  A text run before is found
// by its text and only bound (no parse, no rebuild), and the last DELETE,
// INSERT or UPDATE with parameters, and a cursor declared again with the same
// text, run again on the slot that still holds them prepared, so loops over
// one statement do not parse it in either grammar.
//
// Invariants:
//   1. The caller's list is read only as far as the statement's form says,
//      never past the null that ends a part of it.
//   2. The back end keeps the address of the variable that owns a cursor
//      slot and writes -1 there when it gives the slot to another
//      statement.  Those variables are the front end's own: one per cursor
//      name (kept until the database is closed) and one for every one-shot
//      statement, so every such write lands in live memory.  A named cursor
//      whose variable no longer holds its slot has lost its statement: OPEN
//      and CLOSE never touch the slot then.
//   3. The texts bound to a declared cursor's parameters are copies kept
//      with the cursor's name, so that an OPEN after its CLOSE never reads
//      a caller's buffer that is gone.
//   4. With automatic commit on, every DELETE, INSERT and UPDATE is one
//      transaction that is ended on every path.
//   5. A statement kept parsed gives exactly what parsing it again would:
//      texts whose rebuild depends on bound values (LIKE ?) or whose reading
//      has an effect (line feeds) are not kept; a table definition makes
//      every prepared slot be prepared anew.
//
// Uses: the SQL interface's operation table and templates (sqlif.h), the
// environment service (DBLOG), core/base/lpht (named cursors) and lpstr
// (standard output), and the journal through the function it installs.
#include "core/db/sqlfront.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/lpenv.h"
#include "core/base/lpht.h"
#include "core/base/lpstr.h"
#include "core/db/sqlfront_int.h"
#include "core/db/sqlmask.h"

DBI_BACKEND dbi_backend[DBI_NBACKENDS] = {};

namespace zyn::sqlfront {
namespace {

constexpr int kNoMemory = 99;
constexpr int kBackendNoRowAlt = 256162;  // no row, as another back end may say

// An entry of the named-cursor table.
struct CursorEntry {
  int32_t l_slot;
  int16_t i_open;
  int16_t i_ncols;
};

// What the front end keeps per cursor name besides the table entry.
struct NamedCursor {
  int owner = -1;                  // the slot-owner variable handed to the back end
  std::vector<std::string> texts;  // copies of the texts bound at DECLARE
  std::string declared;            // the back end's text prepared on that slot
};

struct State {
  bool initialised = false;
  bool journal_on = false;
  int16_t autocommit[DBI_NBACKENDS] = {};
  LPHT *cursors = nullptr;  // named cursors; present while a database is open
  std::map<std::string, NamedCursor> named;
  int oneshot_owner = -1;  // slot owner of DELETE, INSERT and UPDATE with parameters
  std::string oneshot_text;  // the statement prepared on that slot
  std::string dbname;
  bool have_dbname = false;
  lpdbi_journal_fn journal = nullptr;
};

State &state() {
  static State *s = new State();  // never destroyed: the back end may write owners at exit
  return *s;
}

// One statement on its way through the front end.
struct Run {
  Run(const DBI_BACKEND &b, DescList &l) : be(b), list(l) {}
  const DBI_BACKEND &be;
  DescList &list;
  std::vector<HOSTVAR *> inputs;  // descriptors read for parameters and LIKE values
  bool input_end_read = false;    // the input part's null has been read
  DBI_ITEM items[LPDBI_MAX_ITEMS] = {};
  const char *item_text[LPDBI_MAX_ITEMS] = {};  // the text parameters' buffers
  int nparams = 0;
  int nlike = 0;
  int rc = 0;  // the first failure of binding or rebuilding
};

// ---- rebuilding ------------------------------------------------------------

bool fill(Run &r, DBI_TEXT_FN fn, int n, const std::string &a, const std::string &b, const std::string &c,
          std::string &out) {
  const size_t size = 2 * a.size() + b.size() + c.size() + 64;  // template 12 may double every quote
  std::string buf(size, '\0');
  if (fn == nullptr || fn(buf.data(), size, n, a.c_str(), b.c_str(), c.c_str()) != 0) {
    r.rc = kNoMemory;
    return false;
  }
  out.assign(buf.c_str());
  return true;
}

bool cond_text(Run &r, int n, const std::string &a, const std::string &b, std::string &out) {
  return fill(r, r.be.cond_text, n, a, b, "", out);
}
bool order_text(Run &r, int n, const std::string &a, const std::string &b, std::string &out) {
  return fill(r, r.be.order_text, n, a, b, "", out);
}
bool stmt_text(Run &r, int n, const std::string &a, const std::string &b, const std::string &c, std::string &out) {
  return fill(r, r.be.stmt_text, n, a, b, c, out);
}

// Joins the parts with order template 3 ("%s,%s").
bool joined(Run &r, const std::vector<std::string> &parts, std::string &out) {
  out.clear();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i == 0) {
      out = parts[0];
    } else if (!order_text(r, 3, out, parts[i], out)) {
      return false;
    }
  }
  return true;
}

std::string quotes_doubled(const char *text) {
  std::string out;
  for (const char *p = text; *p != '\0'; ++p) {
    out += *p;
    if (*p == '\'') out += '\'';
  }
  return out;
}

bool valid_type(int16_t t) { return t == HV_CHAR || t == HV_FLOAT || t == HV_INT || t == HV_SHORT; }

// The next "?": the next descriptor becomes the next input item.
bool bind_param(Run &r) {
  if (r.nparams >= LPDBI_MAX_ITEMS) {
    r.rc = kNoMemory;
    return false;
  }
  const Bound b = r.list.next();
  if (b.hv == nullptr) {
    r.rc = LPDBI_E_MISSING_HOSTVAR;
    r.input_end_read = true;
    return false;
  }
  if (r.inputs.empty()) r.inputs.reserve(LPDBI_MAX_ITEMS);  // one allocation per statement
  r.inputs.push_back(b.hv);
  if (!valid_type(b.hv->i_type) || b.hv->p_var == nullptr) {
    r.rc = LPDBI_E_HOSTVAR_TYPE;
    return false;
  }
  DBI_ITEM &it = r.items[r.nparams];
  it.i_len = 0;
  it.i_type = b.hv->i_type;
  it.p_val = b.hv->p_var;
  r.item_text[r.nparams] = b.hv->i_type == HV_CHAR ? static_cast<const char *>(b.hv->p_var) : nullptr;
  ++r.nparams;
  return true;
}

// LIKE ?: the next descriptor must be a text; its text is inlined.
bool bind_like(Run &r, std::string &pattern) {
  const Bound b = r.list.next();
  if (b.hv == nullptr) {
    r.rc = LPDBI_E_MISSING_HOSTVAR;
    r.input_end_read = true;
    return false;
  }
  r.inputs.push_back(b.hv);
  if (b.hv->i_type != HV_CHAR || b.hv->p_var == nullptr) {
    r.rc = LPDBI_E_HOSTVAR_TYPE;
    return false;
  }
  ++r.nlike;
  pattern = quotes_doubled(static_cast<const char *>(b.hv->p_var));
  return true;
}

bool column_text(Run &r, const std::string &qual, const std::string &name, std::string &out) {
  if (qual.empty()) {
    out = name;
    return true;
  }
  return cond_text(r, 13, qual, name, out);
}

bool node_text(Run &r, const Node &n, std::string &out) {
  std::string l, rt;
  switch (n.kind) {
    case Node::kInteger:
    case Node::kReal:
      out = n.text;
      return true;
    case Node::kString:
      return cond_text(r, 12, n.text, "", out);
    case Node::kColumn:
      return column_text(r, n.qual, n.text, out);
    case Node::kParam:
      return bind_param(r) && cond_text(r, 15, "", "", out);
    case Node::kNull:
      out = "NULL";
      return true;
    case Node::kArith:
      if (!node_text(r, *n.left, l) || !node_text(r, *n.right, rt)) return false;
      out = "(" + l + n.op + " " + rt + ")";
      return true;
    case Node::kCompare:
    case Node::kAnd:
    case Node::kOr: {
      if (!node_text(r, *n.left, l) || !node_text(r, *n.right, rt)) return false;
      const int t = n.kind == Node::kCompare ? n.tmpl : n.kind == Node::kAnd ? 6 : 7;
      return cond_text(r, t, l, rt, out);
    }
    case Node::kNot:
      return node_text(r, *n.left, l) && cond_text(r, 19, l, "", out);
    case Node::kLike:
      return node_text(r, *n.left, l) && cond_text(r, 14, l, quotes_doubled(n.text.c_str()), out);
    case Node::kLikeParam: {
      std::string pattern;
      return node_text(r, *n.left, l) && bind_like(r, pattern) && cond_text(r, 14, l, pattern, out);
    }
  }
  r.rc = kNoMemory;
  return false;
}

bool where_text(Run &r, const Statement &st, std::string &out) {
  out.clear();
  if (!st.where) return true;
  std::string c;
  if (!node_text(r, *st.where, c)) return false;
  out = " WHERE " + c;
  return true;
}

bool values_text(Run &r, const std::vector<NodePtr> &values, std::vector<std::string> &out) {
  for (const NodePtr &v : values) {
    std::string t;
    if (!node_text(r, *v, t)) return false;
    out.push_back(t);
  }
  return true;
}

// The text for the back end; false with r.rc on a failure.
bool rebuild(Run &r, const Statement &st, std::string &out) {
  std::string table, where, list;
  if (!column_text(r, st.table.qual, st.table.name, table)) return false;
  switch (st.kind) {
    case Stmt::kDeclare: {
      if (st.select.size() > LPDBI_MAX_ITEMS) {
        r.rc = kNoMemory;
        return false;
      }
      std::vector<std::string> cols;
      for (const ColumnRef &c : st.select) {
        std::string t;
        if (!column_text(r, c.qual, c.name, t)) return false;
        cols.push_back(t);
      }
      if (!joined(r, cols, list) || !where_text(r, st, where)) return false;
      out = "SELECT " + list + " FROM " + table + where;
      if (!st.order.empty()) {
        std::vector<std::string> items;
        for (const OrderItem &o : st.order) {
          std::string c, t;
          if (!column_text(r, o.col.qual, o.col.name, c) || !order_text(r, o.desc ? 2 : 1, c, "", t)) return false;
          items.push_back(t);
        }
        std::string order;
        if (!joined(r, items, list) || !order_text(r, 0, list, "", order)) return false;
        out += order;
      }
      return true;
    }
    case Stmt::kDelete:
      if (!where_text(r, st, where)) return false;
      out = "DELETE FROM " + table + " " + where;
      return true;
    case Stmt::kInsert: {
      std::vector<std::string> vals;
      std::string names;
      if (!joined(r, st.names, names) || !values_text(r, st.values, vals) || !joined(r, vals, list)) return false;
      out = "INSERT INTO " + table + " (" + names + ") VALUES(" + list + ")";
      return true;
    }
    case Stmt::kUpdate: {
      std::vector<std::string> vals;
      if (!values_text(r, st.values, vals)) return false;
      std::vector<std::string> sets;
      for (size_t i = 0; i < st.names.size(); ++i) sets.push_back(st.names[i] + "=" + vals[i]);
      if (!joined(r, sets, list) || !where_text(r, st, where)) return false;
      out = "UPDATE " + table + " SET " + list + " " + where;
      return true;
    }
    case Stmt::kCreateTable: {
      std::vector<std::string> defs;
      for (const ColumnDef &c : st.columns) {
        std::string t;
        bool ok = true;
        switch (c.type) {
          case ColumnDef::kInteger: ok = stmt_text(r, 15, c.name, "", "", t); break;
          case ColumnDef::kSmallint: ok = stmt_text(r, 14, c.name, "", "", t); break;
          case ColumnDef::kFloat: ok = stmt_text(r, 13, c.name, "", "", t); break;
          case ColumnDef::kChar:
            // The back end's width does not count the terminating NUL.
            ok = stmt_text(r, 10, c.name, std::to_string(c.width > 1 ? c.width - 1 : c.width), "", t);
            break;
        }
        if (!ok) return false;
        defs.push_back(t);
      }
      return joined(r, defs, list) && stmt_text(r, 0, st.name, list, "", out);
    }
    case Stmt::kCreateIndex:
      return joined(r, st.names, list) && stmt_text(r, st.unique ? 23 : 22, st.name, table, list, out);
    case Stmt::kDropTable:
      return stmt_text(r, 4, st.name, "", "", out);
    case Stmt::kDropIndex:
      return st.on.empty() ? stmt_text(r, 7, st.name, "", "", out) : stmt_text(r, 8, st.name, st.on, "", out);
    default:
      out.clear();
      return true;
  }
}

// ---- results ---------------------------------------------------------------

// Copies one result item into the caller's variable.
int copy_item(const Bound &b, const DBI_ITEM &it) {
  void *dst = b.hv->p_var;
  if (dst == nullptr || it.p_val == nullptr) return LPDBI_E_HOSTVAR_TYPE;
  switch (b.hv->i_type) {
    case HV_CHAR: {
      if (it.i_type != HV_CHAR) return LPDBI_E_HOSTVAR_TYPE;
      const char *src = static_cast<const char *>(it.p_val);
      const size_t n = std::strlen(src) + 1;
      if (b.cap != 0 && n > b.cap) return LPDBI_E_HOSTVAR_TYPE;
      std::memcpy(dst, src, n);
      return 0;
    }
    case HV_FLOAT:
      if (it.i_type != HV_FLOAT) return LPDBI_E_HOSTVAR_TYPE;
      std::memcpy(dst, it.p_val, sizeof(float));
      return 0;
    case HV_INT: {
      int32_t v = 0;
      if (it.i_type == HV_INT) {
        std::memcpy(&v, it.p_val, sizeof v);
      } else if (it.i_type == HV_SHORT) {
        int16_t s = 0;
        std::memcpy(&s, it.p_val, sizeof s);
        v = s;
      } else {
        return LPDBI_E_HOSTVAR_TYPE;
      }
      std::memcpy(dst, &v, sizeof v);
      return 0;
    }
    case HV_SHORT: {
      int16_t v = 0;
      if (it.i_type == HV_SHORT) {
        std::memcpy(&v, it.p_val, sizeof v);
      } else if (it.i_type == HV_INT) {
        int32_t l = 0;
        std::memcpy(&l, it.p_val, sizeof l);
        v = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(l) & 0xFFFFu));
      } else {
        return LPDBI_E_HOSTVAR_TYPE;
      }
      std::memcpy(dst, &v, sizeof v);
      return 0;
    }
    default:
      return LPDBI_E_HOSTVAR_TYPE;
  }
}

// Reads the result descriptors (ncols of them, then the null) and, when the
// back end's result is 0, copies the items into them.
int copy_results(Run &r, int backend_rc, const DBI_ITEM *items, int ncols) {
  for (int i = 0; i < ncols; ++i) {
    const Bound b = r.list.next();
    if (b.hv == nullptr) return LPDBI_E_MISSING_HOSTVAR;
    if (backend_rc == 0) {
      const int rc = copy_item(b, items[i]);
      if (rc != 0) return rc;
    }
    b.hv->i_inuse = 0;
  }
  if (r.list.next().hv != nullptr) return LPDBI_E_SURPLUS_HOSTVAR;
  return 0;
}

// ---- statements ------------------------------------------------------------

CursorEntry *find_cursor(const std::string &name) {
  State &g = state();
  void *data = nullptr;
  if (g.cursors == nullptr || lphtge(g.cursors, name.c_str(), &data, nullptr) != LP_OK) return nullptr;
  return static_cast<CursorEntry *>(data);
}

// Whether the back end still holds the cursor's slot for its statement.
bool slot_still_ours(const std::string &name, const CursorEntry &e) {
  auto it = state().named.find(name);
  return it != state().named.end() && it->second.owner == e.l_slot && e.l_slot >= 0;
}

// A table definition changes: statements prepared on slots may refer to the
// table's old descriptor, so none of them is run again without preparing it
// anew (closed named cursors lose their statement, as when their slot is
// given away).
void forget_prepared() {
  State &g = state();
  g.oneshot_owner = -1;
  g.oneshot_text.clear();
  for (auto &[name, nc] : g.named) {
    const CursorEntry *e = find_cursor(name);
    if (e == nullptr || !e->i_open) nc.owner = -1;
    nc.declared.clear();  // an open cursor's next DECLARE prepares anew too
  }
}

int run_write(Run &r, int16_t &autocommit, const std::string &text) {
  if (r.nparams > 0) {
    r.input_end_read = true;
    if (r.list.next().hv != nullptr) return LPDBI_E_SURPLUS_HOSTVAR;
  }
  int rc = 0;
  if (autocommit && (rc = r.be.start_trans(DBI_RW_TRANS)) != 0) return rc;
  State &g = state();
  if (r.nparams > 0) {
    // The slot of the last such statement still holds it prepared unless the
    // back end gave the slot away (it then set the owner to -1).
    if (g.oneshot_owner < 0 || g.oneshot_text != text) {
      g.oneshot_owner = -1;
      g.oneshot_text = text;
    }
    rc = r.be.execute_prepared(&g.oneshot_owner, text.c_str(), r.items);
    if (g.oneshot_owner >= 0) {
      (void)r.be.close_cursor(g.oneshot_owner, 0);  // the statement's result counts
    } else {
      g.oneshot_text.clear();
    }
  } else {
    rc = r.be.execute_immediate(text.c_str());
  }
  if (rc == DBI_W_END_FETCH) rc = 0;
  if (autocommit) {
    const int end = r.be.end_trans(rc != 0 ? DBI_ROLLBACK : DBI_COMMIT);
    if (rc == 0) rc = end;  // a failed end is not hidden behind a success
  }
  return rc;
}

int run_declare(Run &r, const Statement &st, const std::string &text) {
  State &g = state();
  if (CursorEntry *e = find_cursor(st.name); e != nullptr) {
    if (e->i_open) return LPDBI_E_CURSOR_OPEN;
    (void)lphtde(g.cursors, st.name.c_str());
  }
  r.input_end_read = true;
  if (r.list.next().hv != nullptr) return LPDBI_E_SURPLUS_HOSTVAR;
  if (g.cursors == nullptr) return kNoMemory;  // no database open: nowhere to register the cursor

  NamedCursor &nc = g.named[st.name];
  // The same text declared again under the same name runs on the slot that
  // still holds it prepared, unless the back end gave the slot away (it then
  // set the owner to -1) or a table definition made it stale.
  if (nc.owner >= 0 && nc.declared != text) nc.owner = -1;
  nc.texts.clear();
  nc.texts.reserve(static_cast<size_t>(r.nparams));
  for (int i = 0; i < r.nparams; ++i) {
    if (r.item_text[i] == nullptr) continue;
    nc.texts.emplace_back(r.item_text[i]);
    r.items[i].p_val = nc.texts.back().data();
  }
  nc.declared = text;
  DBI_ITEM out[LPDBI_MAX_ITEMS] = {};
  int rc = r.be.declare_cursor(&nc.owner, text.c_str(), r.items, out);
  if (rc != 0 && rc != DBI_W_END_FETCH && rc != kBackendNoRowAlt) return rc;
  if (rc == kBackendNoRowAlt) rc = DBI_W_END_FETCH;
  const CursorEntry e{nc.owner, 1, static_cast<int16_t>(st.select.size())};
  if (lphtce(g.cursors, st.name.c_str(), &e, sizeof e) != LP_OK) return kNoMemory;
  const int crc = copy_results(r, rc, out, e.i_ncols);
  return crc != 0 ? crc : rc;
}

int run_cursor(Run &r, const Statement &st) {
  CursorEntry *e = find_cursor(st.name);
  if (e == nullptr) return LPDBI_E_UNKNOWN_CURSOR;
  switch (st.kind) {
    case Stmt::kOpen: {
      if (e->i_open) return LPDBI_E_CURSOR_OPEN;
      if (!slot_still_ours(st.name, *e)) {
        // The slot went to another statement: this cursor's statement is gone.
        (void)lphtde(state().cursors, st.name.c_str());
        return LPDBI_E_UNKNOWN_CURSOR;
      }
      const int rc = r.be.open_cursor(e->l_slot);
      if (rc == 0) e->i_open = 1;
      return rc;
    }
    case Stmt::kFetch: {
      if (!e->i_open) return LPDBI_E_CURSOR_NOT_OPEN;
      DBI_ITEM out[LPDBI_MAX_ITEMS] = {};
      const int rc = r.be.fetch(e->l_slot, out);
      const int crc = copy_results(r, rc, out, e->i_ncols);
      return crc != 0 ? crc : rc;
    }
    default: {  // CLOSE
      if (!slot_still_ours(st.name, *e)) return DBI_E_CURNOTOPE;
      const int rc = r.be.close_cursor(e->l_slot, 1);
      if (rc == 0) e->i_open = 0;
      return rc;
    }
  }
}

int run_open_db(Run &r, const Statement &st) {
  State &g = state();
  if (g.cursors != nullptr) return LPDBI_E_DB_OPEN;
  LPHT *table = nullptr;
  int rc = lphtct(10, &table);
  if (rc != LP_OK) return rc;
  rc = r.be.open_db(st.words[0].c_str(), st.words[1].c_str(), st.words.size() > 2 ? st.words[2].c_str() : "");
  if (rc != 0) {
    (void)lphtdt(table);
    return rc;
  }
  g.cursors = table;
  g.dbname = st.words[0];
  g.have_dbname = true;
  return 0;
}

int run_close_db(Run &r, int16_t &autocommit) {
  State &g = state();
  if (g.cursors == nullptr) return LPDBI_E_NO_DB;
  if (!autocommit) {
    const int rc = r.be.end_trans(DBI_COMMIT);
    if (rc != 0) return rc;
    autocommit = 1;
  }
  const int rc = r.be.close_db();
  // The back end has set every owner variable it knew to -1; now they go.
  const int trc = lphtdt(g.cursors);
  g.cursors = nullptr;
  g.named.clear();
  g.oneshot_text.clear();
  g.dbname.clear();
  g.have_dbname = false;
  return trc != LP_OK ? trc : rc;
}

int execute(Run &r, const Statement &st, const std::string &text, int16_t &autocommit) {
  switch (st.kind) {
    case Stmt::kEmpty: return 0;
    case Stmt::kOpenDb: return run_open_db(r, st);
    case Stmt::kCloseDb: return run_close_db(r, autocommit);
    case Stmt::kAutocommitOn:
      autocommit = 1;
      return r.be.end_trans(DBI_COMMIT);
    case Stmt::kAutocommitOff:
      autocommit = 0;
      return r.be.start_trans(DBI_RW_TRANS);
    case Stmt::kCommit:
    case Stmt::kRollback: {
      if (autocommit) return LPDBI_E_AUTOCOMMIT_ON;
      // A rollback may take away a sort index that a SELECT made inside the
      // transaction: statements prepared over it are prepared anew.
      if (st.kind == Stmt::kRollback) forget_prepared();
      const int rc = r.be.end_trans(st.kind == Stmt::kCommit ? DBI_COMMIT : DBI_ROLLBACK);
      return rc != 0 ? rc : r.be.start_trans(DBI_RW_TRANS);
    }
    case Stmt::kDelete:
    case Stmt::kInsert:
    case Stmt::kUpdate: return run_write(r, autocommit, text);
    case Stmt::kCreateTable:
    case Stmt::kCreateIndex:
    case Stmt::kDropTable:
    case Stmt::kDropIndex:
      forget_prepared();
      return r.be.execute_immediate(text.c_str());
    case Stmt::kDeclare: return run_declare(r, st, text);
    case Stmt::kOpen:
    case Stmt::kFetch:
    case Stmt::kClose: return run_cursor(r, st);
  }
  return kNoMemory;
}

// ---- statements parsed before -------------------------------------------------

// A statement the grammar accepted, with its text for the back end.  Kept by
// the text the caller gave, so that a statement run again is neither parsed
// nor rebuilt; only its parameters are bound.  Texts whose rebuild depends
// on the values bound (LIKE ?) or whose reading has an effect (a line feed is
// copied to standard output) are not kept, nor the opening and closing of the
// database and the table definitions.
struct Parsed {
  Statement st;
  std::string rebuilt;
  int nparams = 0;
};

constexpr size_t kParsedMax = 256;  // texts kept; the system's statements are far fewer

// Keyed by text, looked up by the caller's text as it is (no copy).
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using ParsedTexts = std::unordered_map<std::string, std::shared_ptr<const Parsed>, TextHash, std::equal_to<>>;

ParsedTexts &parsed_texts() {
  static auto *m = new ParsedTexts();
  return *m;
}

// The last text found, kept with its parse: a statement run over and over
// (a loop of inserts) is compared with it instead of hashed.  A parse
// depends on the text alone, so the one kept stays right.
struct LastParsed {
  std::string text;
  std::shared_ptr<const Parsed> parsed;
};
LastParsed &last_parsed() {
  static auto *l = new LastParsed();
  return *l;
}

std::shared_ptr<const Parsed> find_parsed(const char *text) {
  auto &m = parsed_texts();
  if (m.empty()) return nullptr;
  LastParsed &last = last_parsed();
  const std::string_view t(text);
  if (last.parsed && t == last.text) return last.parsed;
  auto it = m.find(t);
  if (it == m.end()) return nullptr;
  try {
    last.text.assign(t);
    last.parsed = it->second;
  } catch (const std::bad_alloc &) {
    last.parsed.reset();  // not kept: the next look-up hashes again
  }
  return it->second;
}

void keep_parsed(const char *text, const std::shared_ptr<const Parsed> &p) {
  switch (p->st.kind) {
    case Stmt::kDelete:
    case Stmt::kInsert:
    case Stmt::kUpdate:
    case Stmt::kDeclare:
    case Stmt::kOpen:
    case Stmt::kFetch:
    case Stmt::kClose:
    case Stmt::kAutocommitOn:
    case Stmt::kAutocommitOff:
    case Stmt::kCommit:
    case Stmt::kRollback:
      break;
    default:
      return;
  }
  if (std::strchr(text, '\n') != nullptr) return;
  auto &m = parsed_texts();
  if (m.size() >= kParsedMax) m.clear();
  try {
    m.emplace(text, p);
  } catch (const std::bad_alloc &) {
    // Not kept: the statement is parsed again next time.
  }
}

int journal_kind(Stmt s) {
  switch (s) {
    case Stmt::kOpenDb: return LPDBI_KIND_OPEN_DB;
    case Stmt::kCloseDb: return LPDBI_KIND_CLOSE_DB;
    case Stmt::kCreateTable: return LPDBI_KIND_CREATE_TABLE;
    case Stmt::kCreateIndex: return LPDBI_KIND_CREATE_INDEX;
    case Stmt::kDelete: return LPDBI_KIND_DELETE;
    case Stmt::kInsert: return LPDBI_KIND_INSERT;
    case Stmt::kUpdate: return LPDBI_KIND_UPDATE;
    case Stmt::kDeclare: return LPDBI_KIND_SELECT;
    default: return LPDBI_KIND_OTHER;
  }
}

// The echo of a statement that does not parse hides what a trace hides; the
// last token too when it is (or may be) a password.
void syntax_error(const Parser &p, const char *text) {
  std::string head;
  std::vector<std::string> words;
  std::string shown = sqlmask::traced(text);
  std::string last = p.last_token();
  if (sqlmask::open_db_words(text, head, words)) {
    shown = head;
    for (size_t i = 0; i < words.size() && i < 2; ++i) shown += " " + words[i];
    const bool named = (!words.empty() && last == words[0]) || (words.size() > 1 && last == words[1]);
    if (!last.empty() && !named) last = "***";
  } else if (sqlmask::is_password_literal(text, last)) {
    last = "'***'";
  }
  (void)lp_fprintf(stdout, "lpdbi: %s \n", "syntax error");
  (void)lp_fprintf(stdout, "last token read was |%s|\n", last.c_str());
  (void)lp_fprintf(stdout, " stmt = |%s|\n", shown.c_str());
}

void first_call(State &g) {
  int16_t dblog = 0;
  g.journal_on = lpenv(LPENV_GETENV, "DBLOG", &dblog) == 0 && dblog != 0;
  dbi_backend[DBI_ISAM] = isa_backend;
  (void)isa_cursor_list_init();
  for (int16_t &a : g.autocommit) a = 1;
  g.initialised = true;
}

bool backend_usable(const DBI_BACKEND &be) {
  return be.open_db && be.close_db && be.open_cursor && be.close_cursor && be.start_trans && be.end_trans &&
         be.declare_cursor && be.execute_prepared && be.execute_immediate && be.fetch && be.cond_text &&
         be.order_text && be.stmt_text;
}

}  // namespace

Bound DescList::next() {
  if (ap_ != nullptr) return Bound{va_arg(*ap_, HOSTVAR *), 0};
  if (pos_ >= n_) return Bound{};
  const size_t i = pos_++;
  if (bounds_ != nullptr) return bounds_[i];
  return Bound{plain_[i], 0};
}

int run(int backend, const char *text, DescList &list) {
  State &g = state();
  if (!g.initialised) first_call(g);
  if (backend < 0 || backend >= DBI_NBACKENDS || !backend_usable(dbi_backend[backend])) return kNoMemory;
  if (text == nullptr) text = "";

  Run r(dbi_backend[backend], list);
  // The journal names the directory the statement ran on.
  std::string dbname_before;
  if (g.journal_on) dbname_before = g.dbname;
  const bool had_dbname = g.have_dbname;
  int rc = 0;
  std::shared_ptr<const Parsed> parsed = find_parsed(text);
  if (parsed) {
    // Parsed before: only the parameters are bound, in text order.
    for (int i = 0; i < parsed->nparams && rc == 0; ++i) {
      if (!bind_param(r)) rc = r.rc;
    }
    if (rc == 0) rc = execute(r, parsed->st, parsed->rebuilt, g.autocommit[backend]);
  } else {
    auto fresh = std::make_shared<Parsed>();
    Parser parser(text);
    if (!parser.parse(fresh->st)) {
      if (parser.too_long()) {
        (void)lp_fprintf(stderr, "%s\n", "flex input buffer overflowed");
      } else {
        syntax_error(parser, text);
      }
      rc = LPDBI_E_SYNTAX;
    } else if (!rebuild(r, fresh->st, fresh->rebuilt)) {
      rc = r.rc;
    } else {
      fresh->nparams = r.nparams;
      if (r.nlike == 0) keep_parsed(text, fresh);
      rc = execute(r, fresh->st, fresh->rebuilt, g.autocommit[backend]);
    }
    if (fresh->st.kind == Stmt::kOpenDb && fresh->st.words.size() > 2) {
      std::string &password = fresh->st.words[2];
      std::fill(password.begin(), password.end(), '\0');
    }
    parsed = fresh;
  }
  const Statement &st = parsed->st;

  if (g.journal_on && g.journal != nullptr) {
    std::vector<HOSTVAR *> inputs = r.inputs;
    inputs.push_back(nullptr);
    const std::string shown = st.kind == Stmt::kOpenDb ? sqlmask::traced(text) : std::string(text);
    // The directory given at OPEN_DB: after an OPEN_DB the new one.
    const bool after = st.kind == Stmt::kOpenDb;
    const bool have = after ? g.have_dbname : had_dbname;
    const std::string &name = after ? g.dbname : dbname_before;
    (void)g.journal(journal_kind(st.kind), shown.c_str(), have ? name.c_str() : nullptr, inputs.data(), rc);
  }

  const bool binds = st.kind == Stmt::kDelete || st.kind == Stmt::kInsert || st.kind == Stmt::kUpdate ||
                     st.kind == Stmt::kDeclare;
  if (rc != LPDBI_E_SURPLUS_HOSTVAR && binds && r.nparams + r.nlike > 0) {
    for (HOSTVAR *h : r.inputs) h->i_inuse = 0;
    // The rest of the input part, up to its null.
    for (int guard = 0; !r.input_end_read && guard <= LPDBI_MAX_ITEMS; ++guard) {
      HOSTVAR *h = list.next().hv;
      if (h == nullptr) break;
      h->i_inuse = 0;
    }
  }
  return rc;
}

}  // namespace zyn::sqlfront

extern "C" {

int lpdbi(int backend, const char *text, va_list *descriptors) {
  if (descriptors == nullptr) {
    zyn::sqlfront::DescList empty(static_cast<HOSTVAR *const *>(nullptr), 0);
    return zyn::sqlfront::run(backend, text, empty);
  }
  zyn::sqlfront::DescList list(descriptors);
  return zyn::sqlfront::run(backend, text, list);
}

int lpdbi_list(int backend, const char *text, HOSTVAR *const *list, size_t n) {
  zyn::sqlfront::DescList l(list, list != nullptr ? n : 0);
  return zyn::sqlfront::run(backend, text, l);
}

void lpdbi_set_journal(lpdbi_journal_fn fn) { zyn::sqlfront::state().journal = fn; }

}  // extern "C"
