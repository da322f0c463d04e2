// SQL interface of the ISAM back end: the database's opening and closing, the
// twenty cursor slots with their bind areas, the cursor operations of the
// front end's operation table and the text templates.
//
// A slot is one of twenty fixed list nodes.  Nodes never used since the
// start (or since the database's close) sit on the free list E_cursor_list;
// the others on the used list, most recently used first.  A slot is given
// from the free list while it has one, else the least recently used slot
// marked reusable is taken back from its owner.  A closed slot keeps its
// prepared statement (Ep_htb_stats) and its cursor (Ep_htb_curs), both
// under the slot's name "CURS_nn", until it is taken back, so an owner that
// keeps the slot number runs the statement again without parsing it.  A
// one-shot statement's slot goes to the tail of the used list at its close
// and is the first to be taken back.
//
// Invariants:
//   1. Every node is on exactly one of the two lists.
//   2. A node on the used list that is not reusable belongs to a statement
//      in use; its owner variable holds its slot number.
//   3. A bind area never holds more than SQLDA_MAX entries.
//   4. Running out of slots is an error result, never the end of the
//      process.
//
// Uses: the grammar (isapar), the statement execution, the catalogue (its
// state and services), the ISAM layer (isaminit, isamexit), the severe-error
// report, core/base/lpht and lpstr; transactions in sqlif_trans.cpp.
#include "core/db/sqlif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpstr.h"
#include "core/db/catalog.h"
#include "core/db/isam.h"
#include "core/db/isapar.h"
#include "core/db/severe.h"
#include "core/db/sqlif_int.h"

CURSNODE *E_cursor_list = nullptr;
SQLDA *Ep_sqlda_in[ISA_NSLOTS] = {};
SQLDA *Ep_sqlda_out[ISA_NSLOTS] = {};
LPHT *Ep_htb_stats = nullptr;
LPHT *Ep_htb_curs = nullptr;

namespace {

constexpr const char *kModule = "sqlif";

CURSNODE g_nodes[ISA_NSLOTS];
bool g_list_ready = false;
CURSNODE *g_used_head = nullptr;  // most recently used
CURSNODE *g_used_tail = nullptr;  // least recently used
long g_last_rc[ISA_NSLOTS] = {};  // a SELECT cursor's last result, for its close
std::string g_stmt_text;          // backs Ep_stmt

int failed(const char *cond, const char *err, int line, long rc) {
  return static_cast<int>(isa_check_failed(cond, err, "ret", kModule, line, rc));
}

bool slot_ok(int slot) { return slot >= 0 && slot < ISA_NSLOTS; }

// The slots' names, made once: every fetch looks its slot up by name.
std::string slot_name(int slot) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < ISA_NSLOTS; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, CURS_NAME, i);
      v.emplace_back(name);
    }
    return v;
  }();
  if (slot >= 0 && slot < ISA_NSLOTS) return names[static_cast<size_t>(slot)];
  char name[16];
  std::snprintf(name, sizeof name, CURS_NAME, slot);
  return name;
}

void set_stmt_text(const char *text) {
  g_stmt_text = text != nullptr ? text : "";
  Ep_stmt = g_stmt_text.c_str();
}

// ---- the two lists ---------------------------------------------------------

void used_unlink(CURSNODE *n) {
  if (n->p_prev != nullptr) n->p_prev->p_next = n->p_next; else g_used_head = n->p_next;
  if (n->p_next != nullptr) n->p_next->p_prev = n->p_prev; else g_used_tail = n->p_prev;
  n->p_prev = n->p_next = nullptr;
}

void used_push_head(CURSNODE *n) {
  n->p_prev = nullptr;
  n->p_next = g_used_head;
  if (g_used_head != nullptr) g_used_head->p_prev = n; else g_used_tail = n;
  g_used_head = n;
}

void used_push_tail(CURSNODE *n) {
  n->p_next = nullptr;
  n->p_prev = g_used_tail;
  if (g_used_tail != nullptr) g_used_tail->p_next = n; else g_used_head = n;
  g_used_tail = n;
}

// The used-list node of a slot, searched from the tail; null when the slot
// is not in the used list.
CURSNODE *used_find(int slot) {
  for (CURSNODE *n = g_used_tail; n != nullptr; n = n->p_prev) {
    if (n->i_slot == slot) return n;
  }
  return nullptr;
}

// Moves the used-list node of a slot to the end of the list that push puts
// it at: 0, or 1 when the slot is not in the used list.
int move_used(int slot, void (*push)(CURSNODE *)) {
  CURSNODE *n = used_find(slot);
  if (n == nullptr) return 1;
  used_unlink(n);
  push(n);
  return 0;
}

// A caller that runs its statement again on the slot it still holds takes
// the slot back as an allocation gives one: in use, so that no other
// allocation takes it while it is open, owned by the caller's variable, and
// the most recently used.
void hold_slot(int *owner) {
  CURSNODE *n = used_find(*owner);
  if (n == nullptr) return;
  n->p_owner = owner;
  n->i_frei = 0;
  used_unlink(n);
  used_push_head(n);
}

// ---- cursors and statements ------------------------------------------------

CURSOR *cursor_of(int slot) {
  void *data = nullptr;
  if (!slot_ok(slot) || Ep_htb_curs == nullptr || lphtge(Ep_htb_curs, slot_name(slot).c_str(), &data, nullptr) != 0)
    return nullptr;
  return static_cast<CURSOR *>(data);
}

STMT *stmt_of(int slot) {
  void *data = nullptr;
  if (!slot_ok(slot) || Ep_htb_stats == nullptr || lphtge(Ep_htb_stats, slot_name(slot).c_str(), &data, nullptr) != 0)
    return nullptr;
  return static_cast<STMT *>(data);
}

bool is_select(const CURSOR *c) { return c->p_stmt != nullptr && c->p_stmt->i_kind == STMT_SELECT; }

// Gives up a slot whose statement failed: closed (when it has a cursor) and
// reusable, at the tail of the used list.
void drop_slot(int slot) {
  if (cursor_of(slot) != nullptr) {
    (void)isa_close_cursor(slot, 0);
  } else if (isa805_set_cursor_frei(slot) == 0) {
    (void)isa806_put_cursor_last(slot);
  }
}

int free_stmt_entry(const char * /*key*/, void *data, long /*size*/) {
  if (data != nullptr) (void)free_stmt_parts(static_cast<STMT *>(data));
  return 0;
}

// ---- text templates --------------------------------------------------------

const char *const kCondTemplates[] = {
    "(%s == %s)", "(%s <> %s)", "(%s > %s)", "(%s < %s)", "(%s >= %s)", "(%s <= %s)", "(%s AND %s)",
    "(%s OR %s)", "(%s IN (%s))", "(NOT %s IN (%s))", "(%s BETWEEN %s AND %s)", "(%s NOT BETWEEN %s AND %s )",
    "'%s'", "%s.%s", "%s LIKE '%s'", "?", "TO_DATE(%s,'YYYYMMDDHH24MISS')", "TO_CHAR(%s,'YYYYMMDDHH24MISS')",
    "%s IS NULL", "(NOT %s)",
};
const char *const kOrderTemplates[] = {" ORDER BY %s ", "%s ASC ", "%s DESC ", "%s,%s"};
const char *const kStmtTemplates[] = {
    "CREATE TABLE %s (%s) ",
    "CREATE SYNONYM %s FOR %s ",
    "CREATE PUBLIC SYNONYM %s FOR %s ",
    "undef. statement - CREATE_PUBLIC_SYNONYM_USER",
    "DROP TABLE %s ",
    "DROP VIEW %s ",
    "DROP SYNONYM %s ",
    "DROP INDEX %s ",
    "DROP INDEX %s ON %s ",
    "RENAME %s TO %s ",
    "%s CHAR(%s) ",
    "%s DATE ",
    "%s DECIMAL ",
    "%s FLOAT ",
    "%s SMALLINT ",
    "%s INTEGER ",
    "%s LONG_RAW ",
    "%s LONG_VARCHAR ",
    "%s NUMBER ",
    "%s NUMBER(%s) ",
    "%s NUMBER(%s,%s) ",
    "%s RAW(%s) ",
    "CREATE INDEX %s ON %s (%s)",
    "CREATE UNIQUE INDEX %s ON %s (%s)",
    "undef. statement - CREATE_PUBLIC_GRANT",
};

// Fills the template's "%s" in order with the texts.  0, or 99 when the
// result does not fit (buf then holds the empty text).
int fill(char *buf, size_t size, const char *tmpl, const char *a, const char *b, const char *c) {
  if (buf == nullptr || size == 0) return RC_INTERNAL_ERROR;
  const char *args[3] = {a != nullptr ? a : "", b != nullptr ? b : "", c != nullptr ? c : ""};
  std::string out;
  int next = 0;
  for (const char *p = tmpl; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += next < 3 ? args[next] : "";
      ++next;
      ++p;
    } else {
      out += *p;
    }
  }
  if (out.size() >= size) {
    buf[0] = '\0';
    return RC_INTERNAL_ERROR;
  }
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return 0;
}

// ---- services the catalogue calls ------------------------------------------

// A catalogue row as INSERT INTO the table (keep flag 0: the executor
// releases the lists).
int svc_insert_row(TABDESC *td, int ncols, const char *const *cols, const CAT_VALUE *vals) {
  LPST *lc = nullptr;
  LPST *lv = nullptr;
  auto cleanup = [&]() {
    if (lv != nullptr) {
      LPSTELEM *cur = nullptr;
      void *data = nullptr;
      while (lpst_next(lv, &cur, &data, nullptr) == LP_OK) (void)free_expr_tree(static_cast<EXPRNODE *>(data), 0);
      (void)lpstds(lv);
    }
    if (lc != nullptr) (void)lpstds(lc);
  };
  if (lpstcs(&lc) != LP_OK || lpstcs(&lv) != LP_OK) {
    cleanup();
    return failed("lpstcs (&p_list) == 0", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  }
  for (int i = 0; i < ncols; ++i) {
    char name[CAT_NAME_LEN + 1] = {};
    std::snprintf(name, sizeof name, "%s", cols[i]);
    auto *v = static_cast<VALUE *>(std::calloc(1, sizeof(VALUE)));
    bool ok = v != nullptr;
    if (ok && vals[i].type == COL_CHAR) {
      v->i_type = VAL_TEXT;
      const char *t = vals[i].text != nullptr ? vals[i].text : "";
      v->u.p_text = static_cast<char *>(std::malloc(std::strlen(t) + 1));
      ok = v->u.p_text != nullptr;
      if (ok) std::memcpy(v->u.p_text, t, std::strlen(t) + 1);
    } else if (ok) {
      v->i_type = VAL_SHORT;
      v->u.s_short = vals[i].num;
    }
    EXPRNODE node{EXPR_VALUE, v, nullptr};
    if (!ok || lpstqu(lc, name, sizeof name) != LP_OK || lpstqu(lv, &node, sizeof node) != LP_OK) {
      if (v != nullptr) (void)free_expr_tree(&node, 0);
      cleanup();
      return failed("lpstqu (p_list, p_elem) == 0", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    }
  }
  return exec_insert(0, td, lc, lv);
}

std::string quoted(const char *text) {
  std::string q = "'";
  for (const char *p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    q += *p;
    if (*p == '\'') q += '\'';
  }
  return q + "'";
}

// DELETE FROM SYSTEM.<catalogue> WHERE CREATOR == <creator> AND TNAME == <tname>,
// through the statement interpreter.
int svc_delete_rows(const char *catalogue, const char *creator, const char *tname) {
  const std::string c = quoted(creator);
  const std::string t = quoted(tname);
  return isapar(-1, "EXECUTE IMMEDIATE DELETE FROM", "SYSTEM", ".", catalogue, "WHERE", "CREATOR", "==", c.c_str(),
                "AND", "TNAME", "==", t.c_str(), nullptr);
}

void svc_severe(const char *file, int line, long rc) { (void)isa_severe_error(file, line, rc); }

}  // namespace

extern "C" {

void isa_install_catalog_services(void) {
  static const CAT_SQL_SERVICES kServices = {isa100_open_db, isa110_close_db, isa300_start_trans, isa310_end_trans,
                                             svc_insert_row, svc_delete_rows, svc_severe};
  cat_set_sql_services(&kServices);
}

// ---- slots -----------------------------------------------------------------

int isa_cursor_list_init(void) {
  if (g_list_ready) return 0;
  for (int i = 0; i < ISA_NSLOTS; ++i) {
    CURSNODE &n = g_nodes[i];
    n.i_frei = 1;
    n.i_slot = static_cast<int16_t>(i);
    n.p_owner = nullptr;
    n.p_prev = i > 0 ? &g_nodes[i - 1] : nullptr;
    n.p_next = i + 1 < ISA_NSLOTS ? &g_nodes[i + 1] : nullptr;
  }
  E_cursor_list = &g_nodes[0];
  g_used_head = g_used_tail = nullptr;
  g_list_ready = true;
  return 0;
}

int isa910_sqlda_init(int slot) {
  if (!slot_ok(slot)) return failed("indx >= 0 && indx < 20", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  if (Ep_sqlda_in[slot] == nullptr) {
    Ep_sqlda_in[slot] = static_cast<SQLDA *>(std::calloc(1, sizeof(SQLDA)));
    if (Ep_sqlda_in[slot] == nullptr) return failed("Ep_sqlda_in[indx]", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  }
  if (Ep_sqlda_out[slot] == nullptr) {
    Ep_sqlda_out[slot] = static_cast<SQLDA *>(std::calloc(1, sizeof(SQLDA)));
    if (Ep_sqlda_out[slot] == nullptr) return failed("Ep_sqlda_out[indx]", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  }
  for (SQLDA *d : {Ep_sqlda_in[slot], Ep_sqlda_out[slot]}) {
    d->i_count = 0;
    d->i_cap = SQLDA_MAX;
  }
  return 0;
}

int isa801_alloc_cursor(int *owner) {
  if (owner == nullptr) return failed("p_cursor_id != NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  (void)isa_cursor_list_init();
  CURSNODE *n = E_cursor_list;
  if (n != nullptr) {
    if (isa910_sqlda_init(n->i_slot) != 0) return RC_INTERNAL_ERROR;
    E_cursor_list = n->p_next;
    if (E_cursor_list != nullptr) E_cursor_list->p_prev = nullptr;
    used_push_head(n);
  } else {
    for (n = g_used_tail; n != nullptr && !n->i_frei; n = n->p_prev) {
    }
    if (n == nullptr) {
      (void)lp_fprintf(stderr, "%s", "Fataler Fehler bei Cursorvergabe in ISA801!");
      (void)lp_fprintf(stderr, "%s", "Alle cursor sind gelockt !");
      return failed("(p_node = reusable node of E_cursor_list) != NULL", "RC_INTERNAL_ERROR", __LINE__,
                    RC_INTERNAL_ERROR);
    }
    if (n->p_owner != nullptr) {
      bool shared = false;
      for (CURSNODE *q = g_used_head; q != nullptr; q = q->p_next) {
        if (q != n && !q->i_frei && q->p_owner == n->p_owner) shared = true;
      }
      if (!shared) *n->p_owner = -1;
    }
    (void)isa_free_cursor_stat(n->i_slot);
    if (isa910_sqlda_init(n->i_slot) != 0) return RC_INTERNAL_ERROR;
    used_unlink(n);
    used_push_head(n);
  }
  n->p_owner = owner;
  n->i_frei = 0;
  g_last_rc[n->i_slot] = 0;
  *owner = n->i_slot;
  return 0;
}

int isa805_set_cursor_frei(int slot) {
  CURSNODE *n = used_find(slot);
  if (n == nullptr) return 1;
  n->i_frei = 1;
  return 0;
}

int isa806_put_cursor_last(int slot) { return move_used(slot, used_push_tail); }

int isa_put_cursor_first(int slot) { return move_used(slot, used_push_head); }

int isa_free_cursor_stat(int slot) {
  if (!slot_ok(slot) || Ep_sqlda_in[slot] == nullptr || Ep_sqlda_out[slot] == nullptr) return 0;
  const std::string name = slot_name(slot);
  int rc = 0;
  if (CURSOR *c = cursor_of(slot); c != nullptr) c->i_open = 0;
  if (STMT *s = stmt_of(slot); s != nullptr) {
    if (free_stmt_parts(s) != 0) rc = RC_INTERNAL_ERROR;
    (void)lphtde(Ep_htb_stats, name.c_str());
  }
  if (Ep_htb_curs != nullptr) (void)lphtde(Ep_htb_curs, name.c_str());
  return rc;
}

int isa_free_all_cursors(void) {
  (void)isa_cursor_list_init();
  int rc = 0;
  for (int slot = 0; slot < ISA_NSLOTS; ++slot) {
    if (isa_free_cursor_stat(slot) != 0) rc = RC_INTERNAL_ERROR;
    std::free(Ep_sqlda_in[slot]);
    std::free(Ep_sqlda_out[slot]);
    Ep_sqlda_in[slot] = Ep_sqlda_out[slot] = nullptr;
  }
  for (CURSNODE *n = g_used_head; n != nullptr; n = n->p_next) {
    n->i_frei = 1;
    if (n->p_owner != nullptr) *n->p_owner = -1;
    n->p_owner = nullptr;
  }
  if (g_used_head != nullptr) {
    g_used_tail->p_next = E_cursor_list;
    if (E_cursor_list != nullptr) E_cursor_list->p_prev = g_used_tail;
    E_cursor_list = g_used_head;
  }
  g_used_head = g_used_tail = nullptr;
  return rc;
}

// ---- statements on slots -----------------------------------------------------

int isa201_prepare_stat(int slot, const char *text) {
  if (!slot_ok(slot) || Ep_sqlda_in[slot] == nullptr || Ep_sqlda_out[slot] == nullptr)
    return failed("Ep_sqlda_in[indx] != NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  set_stmt_text(text);
  const std::string name = slot_name(slot);
  int rc = isapar(slot, "PREPARE", name.c_str(), "FROM", text != nullptr ? text : "", nullptr);
  if (rc != 0) return rc;
  STMT *s = stmt_of(slot);
  if (s == nullptr) return failed("lphtge (Ep_htb_stats, s_cursor_name) == 0", "DBI_E_EXECERR", __LINE__, DBI_E_EXECERR);

  CURSOR cur{};
  cur.i_open = 0;
  cur.p_stmt = s;
  cur.i_asc = 1;  // a scan without ORDER BY runs ascending
  SQLDA *in = Ep_sqlda_in[slot];
  SQLDA *out = Ep_sqlda_out[slot];
  if (s->i_nparams < 0 || s->i_nparams > SQLDA_MAX)
    return failed("p_stmt->i_nparams <= SQLDA_MAX", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  in->i_count = s->i_nparams;
  out->i_count = 0;
  if (s->i_kind == STMT_SELECT) {
    const long ncols = s->p_cols != nullptr ? s->p_cols->l_count : 0;
    if (ncols > SQLDA_MAX)
      return failed("n_select_cols <= SQLDA_MAX", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
    LPSTELEM *it = nullptr;
    void *data = nullptr;
    int i = 0;
    while (s->p_cols != nullptr && lpst_next(s->p_cols, &it, &data, nullptr) == LP_OK) {
      auto *ref = static_cast<COLREF *>(data);
      void *cd = nullptr;
      if (lphtge(s->p_td->p_htb_cols, ref->s_colname, &cd, nullptr) != 0) return DBI_E_INV_COL_NAM;
      ref->p_cd = static_cast<COLDESC *>(cd);
      VALUE &v = out->sqlvar[i++];
      v = VALUE{};
      v.i_null = 0;
      v.i_type = ref->p_cd->c_type;
    }
    out->i_count = static_cast<int16_t>(i);
    if (s->p_order != nullptr) {
      void *first = nullptr;
      if (lpst_top(s->p_order, &first, nullptr) == LP_OK) cur.i_asc = static_cast<ORDERITEM *>(first)->i_asc;
      (void)lpstds(s->p_order);
      s->p_order = nullptr;
    }
  }
  if (lphtce(Ep_htb_curs, name.c_str(), &cur, sizeof cur) != LP_OK)
    return failed("lphtce (Ep_htb_curs, s_cursor_name, p_cursor) == 0", "RC_INTERNAL_ERROR", __LINE__,
                  RC_INTERNAL_ERROR);
  return 0;
}

int isa950_put_input(int slot, const DBI_ITEM *items) {
  if (!slot_ok(slot) || Ep_sqlda_in[slot] == nullptr) return 1;
  SQLDA *in = Ep_sqlda_in[slot];
  for (int i = 0; i < in->i_count && i < SQLDA_MAX; ++i) {
    if (items == nullptr || items[i].p_val == nullptr) return 1;
    VALUE &v = in->sqlvar[i];
    v.i_null = items[i].i_len;
    v.i_type = items[i].i_type;
    switch (items[i].i_type) {
      case VAL_TEXT: v.u.p_text = static_cast<char *>(items[i].p_val); break;
      case VAL_FLOAT: std::memcpy(&v.u.f_float, items[i].p_val, sizeof(float)); break;
      case VAL_LONG: std::memcpy(&v.u.l_long, items[i].p_val, sizeof(int32_t)); break;
      case VAL_SHORT: std::memcpy(&v.u.s_short, items[i].p_val, sizeof(int16_t)); break;
      default: return 1;
    }
  }
  return 0;
}

int isa_get_output(int slot, DBI_ITEM *items) {
  if (!slot_ok(slot) || Ep_sqlda_out[slot] == nullptr) return 1;
  SQLDA *out = Ep_sqlda_out[slot];
  for (int i = 0; i < out->i_count && i < SQLDA_MAX; ++i) {
    if (items == nullptr) return 1;
    VALUE &v = out->sqlvar[i];
    items[i].i_len = v.i_null;
    items[i].i_type = v.i_type;
    switch (v.i_type) {
      case VAL_TEXT: items[i].p_val = v.u.p_text; break;
      case VAL_FLOAT:
      case VAL_LONG:
      case VAL_SHORT: items[i].p_val = &v.u; break;
      default: return 1;
    }
  }
  return 0;
}

int isa203_open_cursor(int slot) {
  CURSOR *c = cursor_of(slot);
  if (c == nullptr || c->p_stmt == nullptr)
    return failed("(p_cursor = lphtge (Ep_htb_curs, s_cursor_name)) != NULL", "RC_INTERNAL_ERROR", __LINE__,
                  RC_INTERNAL_ERROR);
  STMT *s = c->p_stmt;
  c->i_open = 1;
  g_last_rc[slot] = 0;
  switch (s->i_kind) {
    case STMT_DELETE: return exec_delete(1, s->p_td, s->p_where);
    case STMT_INSERT: return exec_insert(1, s->p_td, s->p_cols, s->p_vals);
    case STMT_UPDATE: return exec_update(1, s->p_td, s->p_cols, s->p_vals, s->p_where);
    case STMT_SELECT: {
      const int rc = open_select_scan(c);
      g_last_rc[slot] = rc;
      return rc;
    }
    default:
      return failed("p_stmt->i_kind known", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  }
}

int isa_close_cursor(int slot, int keep) {
  if (!slot_ok(slot)) return 1;
  int rc = isa805_set_cursor_frei(slot);
  if (keep == 0 && rc == 0) rc = isa806_put_cursor_last(slot);
  CURSOR *c = cursor_of(slot);
  if (c == nullptr)
    return failed("(p_cursor = lphtge (Ep_htb_curs, s_cursor_name)) != NULL", "RC_INTERNAL_ERROR", __LINE__,
                  RC_INTERNAL_ERROR);
  if (!c->i_open) return DBI_E_CURNOTOPE;
  c->i_open = 0;
  if (is_select(c)) return close_select_scan(c, g_last_rc[slot]);
  return rc;
}

int isa204_fetch(int slot, DBI_ITEM *out) {
  CURSOR *c = cursor_of(slot);
  if (c == nullptr) return 1;
  if (!c->i_open || !is_select(c)) return DBI_E_CURNOTOPE;
  const int rc = fetch_row(c, Ep_sqlda_out[slot]);
  g_last_rc[slot] = rc == DBI_W_END_FETCH ? 0 : rc;
  if (rc == 0 || rc == DBI_W_END_FETCH) {
    (void)isa_put_cursor_first(slot);
    if (rc == 0 && isa_get_output(slot, out) != 0) return 1;
    return rc;
  }
  if (rc == RC_INTERNAL_ERROR || rc == DBI_E_EXECERR)
    return failed("(rc = fetch_row (p_cursor, Ep_sqlda_out[indx])) == OK_STATE", "rc", __LINE__, rc);
  return rc;
}

int isa_declare_cursor(int *owner, const char *text, const DBI_ITEM *in, DBI_ITEM *out) {
  if (owner == nullptr) return failed("p_cursor_id != NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  int rc = 0;
  if (*owner < 0) {
    rc = isa801_alloc_cursor(owner);
    if (rc != 0) return rc;
    rc = isa201_prepare_stat(*owner, text);
  } else {
    hold_slot(owner);
  }
  const int slot = *owner;
  if (rc == 0) rc = isa950_put_input(slot, in);
  if (rc == 0) rc = isa203_open_cursor(slot);
  if (rc == 0) rc = isa204_fetch(slot, out);
  if (rc != 0 && rc != DBI_W_END_FETCH) {
    drop_slot(slot);
    *owner = -1;
  }
  return rc;
}

int isa_execute_prepared(int *owner, const char *text, const DBI_ITEM *in) {
  if (owner == nullptr) return failed("p_cursor_id != NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  int rc = 0;
  if (*owner < 0) {
    rc = isa801_alloc_cursor(owner);
    if (rc != 0) return rc;
    rc = isa201_prepare_stat(*owner, text);
  } else {
    hold_slot(owner);
  }
  const int slot = *owner;
  if (rc == 0) rc = isa950_put_input(slot, in);
  if (rc != 0) {
    drop_slot(slot);
    *owner = -1;
    return rc;
  }
  return isa203_open_cursor(slot);
}

int isa_execute_immediate(const char *text) {
  set_stmt_text(text);
  return isapar(-1, "EXECUTE IMMEDIATE", text != nullptr ? text : "", nullptr);
}

// ---- database ----------------------------------------------------------------

int isa100_open_db(const char *dir, const char *user, const char * /*password: not examined*/) {
  if (Ep_dbname != nullptr) return failed("Ep_dbname == NULL", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  isa_install_catalog_services();
  (void)isa_cursor_list_init();
  if (dir == nullptr || cat_db_attach(dir, user != nullptr ? user : "") != 0) {
    (void)cat_db_detach();
    return RC_INTERNAL_ERROR;
  }
  if (lphtct(10, &Ep_htb_stats) != LP_OK || lphtct(10, &Ep_htb_curs) != LP_OK) {
    (void)lphtdt(Ep_htb_stats);
    (void)lphtdt(Ep_htb_curs);
    Ep_htb_stats = Ep_htb_curs = nullptr;
    (void)cat_db_detach();
    return failed("lphtct (10, &Ep_htb_stats) == 0", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  }
  // The ISAM layer may be started already by an earlier opening (22).
  if (isaminit(ISAM_DEFAULT_BUFFERS, ISAM_DEFAULT_BLKSIZE) != OK && isam_errno != 22) {
    iperror();
    (void)lphtdt(Ep_htb_stats);
    (void)lphtdt(Ep_htb_curs);
    Ep_htb_stats = Ep_htb_curs = nullptr;
    (void)cat_db_detach();
    return RC_INTERNAL_ERROR;
  }
  Eflg_transact = 0;
  Eflg_trans_err = 0;
  return 0;
}

int isa110_close_db(void) {
  if (Ep_dbname == nullptr) return failed("Ep_dbname != NULL", "DBI_E_EXECERR", __LINE__, DBI_E_EXECERR);
  int rc = 0;
  if (isa_free_all_cursors() != 0) rc = RC_INTERNAL_ERROR;
  exec_forget_scans();
  if (zyn::sqlif::txn_end(zyn::sqlif::TxnEnd::kClose) != 0) rc = RC_INTERNAL_ERROR;
  if (cat_db_detach() != 0) rc = RC_INTERNAL_ERROR;
  // Statements not on a slot (a PREPARE under another name) are released too.
  if (Ep_htb_stats != nullptr) (void)lpht_walk(Ep_htb_stats, free_stmt_entry);
  if (Ep_htb_stats != nullptr && lphtdt(Ep_htb_stats) != LP_OK) rc = RC_INTERNAL_ERROR;
  if (Ep_htb_curs != nullptr && lphtdt(Ep_htb_curs) != LP_OK) rc = RC_INTERNAL_ERROR;
  Ep_htb_stats = Ep_htb_curs = nullptr;
  if (isamexit() != OK) rc = failed("isamexit() == OK", "RC_INTERNAL_ERROR", __LINE__, RC_INTERNAL_ERROR);
  return rc;
}

// ---- text templates ------------------------------------------------------------

int isa_cond_text(char *buf, size_t size, int n, const char *a, const char *b, const char *c) {
  if (n < 0 || n > 19) return 1;
  if (n == 12) {
    const std::string q = quoted(a);
    return fill(buf, size, "%s", q.c_str(), nullptr, nullptr);
  }
  return fill(buf, size, kCondTemplates[n], a, b, c);
}

int isa_order_text(char *buf, size_t size, int n, const char *a, const char *b, const char *c) {
  if (n < 0 || n > 3) return 1;
  return fill(buf, size, kOrderTemplates[n], a, b, c);
}

int isa_stmt_text(char *buf, size_t size, int n, const char *a, const char *b, const char *c) {
  if (n < 0 || n > 24) return 1;
  return fill(buf, size, kStmtTemplates[n], a, b, c);
}

const DBI_BACKEND isa_backend = {
    isa100_open_db,     isa110_close_db,      isa203_open_cursor,    isa_close_cursor, isa300_start_trans,
    isa310_end_trans,   isa_declare_cursor,   isa_execute_prepared,  isa_execute_immediate,
    isa204_fetch,       isa_cond_text,        isa_order_text,        nullptr,          nullptr,
    isa_stmt_text,      nullptr,              nullptr,               nullptr,          nullptr,
    nullptr,
};

}  // extern "C"
