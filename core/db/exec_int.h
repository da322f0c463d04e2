// Private to the statement execution (exec*.cpp): the expression pool, the
// current row, rows and keys of the PRIMARY index, the statement end and the
// register of open SELECT scans.
#ifndef ZYN_CORE_DB_EXEC_INT_H
#define ZYN_CORE_DB_EXEC_INT_H

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/db/exec.h"
#include "core/db/severe.h"

namespace zyn::exec {

// A failed internal check of module (see isa_check_failed); returns rc.
inline int fail(const char *module, int line, const char *cond, const char *err, int rc) {
  return static_cast<int>(isa_check_failed(cond, err, "ret", module, line, rc));
}

// A number as the columns store it (a sign, then up to 18 digits, nothing
// after them) into *out; false for any other text.
bool stored_number(const char *t, long *out);

// Expression pool: texts and values made while evaluating one row.
void *expr_alloc(long size);
void expr_reset();
// A NUL-terminated copy of at most n bytes of text in the expression pool.
char *expr_strndup(const char *text, size_t n);

// The current row (n column texts) that column operands read, for as long
// as the scope lives: the previous one (usually none) is back at its end, so
// no column operand ever reads a row whose storage is gone.
class CurrentRow {
 public:
  CurrentRow(char **row, int n);
  ~CurrentRow();
  CurrentRow(const CurrentRow &) = delete;
  CurrentRow &operator=(const CurrentRow &) = delete;

 private:
  char **saved_row_;
  int saved_n_;
};

// The text of a CHAR column in the current row, where it stands (at most
// *width bytes of it count, as get_col_val's copy holds), or null when the
// column is no CHAR column of the current row.
const char *col_text(const COLDESC *cd, size_t *width);

// Reads the index's current record into the process's row buffer (grown for
// a row of rowsize bytes) and points row (resized to nfields + 1) into it.
// OK, EOI, BOI, or I_ERROR after the trace "igetrec failed ...".
int get_row(ISAMDB *db, ISAMINDEX *idx, int rowsize, std::vector<char *> &row);
// get_row for a reader of only the row's first ncols columns (ncols < 0:
// all) that never writes the texts and uses them only as long as
// igetrec_view allows: they may lie in the data file's block cache.  The
// other entries are null when row is new or was only read into with the
// same ncols (a row of the table's size is not cleared again).
int get_row(ISAMDB *db, ISAMINDEX *idx, int rowsize, int ncols, std::vector<char *> &row);
// ifindnext and, when it gives OK, get_row (with ncols) of the row it
// reached, the read's result in *read.  Returns ifindnext's result.  row is
// empty or was read into from this table with the same ncols.
int next_row(ISAMDB *db, ISAMINDEX *idx, int rowsize, int ncols, std::vector<char *> &row, int *read);

// Evaluates the WHERE tree on a row that get_row read (the expression pool
// emptied, the row current for the evaluation): 0 with *match, or the
// evaluation's error.
int test_row(std::vector<char *> &row, EXPRNODE *where, int *match);

// A WHERE tree prepared once for testing many rows: its AND, OR and NOT
// nodes and its comparisons of a number or CHAR column with a literal or
// parameter in a flat list, each comparison decided from the row's text
// without the tree walk; every other part of the tree is evaluated by
// eval_bool's walk.  Results, errors and traces are those of test_row on the
// tree.  The tree must outlive the test and stay unchanged; parameters are
// read at each test.
class RowTest {
 public:
  explicit RowTest(const EXPRNODE *where = nullptr);
  // test_row on the tree: 0 with *match, or the evaluation's error.
  int test(std::vector<char *> &row, int *match) const;
  // The highest column number the tree reads: -1 for none, INT_MAX when it
  // cannot be told.
  int last_column() const { return last_col_; }

 private:
  // kAll, kAny: a chain of ANDs or ORs, its operands in order.
  enum class Op : uint8_t { kTrue, kAll, kAny, kNot, kNumber, kText, kTree };
  struct Node {
    Op op = Op::kTrue;
    uint16_t kind = 0;      // the comparison's EXPR_ kind
    bool swapped = false;   // the column is the right operand
    bool times = false;     // a time column: unsigned seconds
    int a = -1, b = -1;     // NOT: a is the operand; kAll, kAny: b operands from a in kids_
    int col = 0;            // the column's number
    size_t width = 0;       // a CHAR column's width
    int depth = 0;          // the node's depth in the tree
    const COLDESC *cd = nullptr;
    const VALUE *value = nullptr;    // the literal or parameter
    const EXPRNODE *tree = nullptr;  // the node in the tree
  };
  int add(const EXPRNODE *node, int depth);
  void chain(const EXPRNODE *node, uint16_t kind, int depth, std::vector<int> &out);
  int eval(int at, char *const *row, int n, int *result) const;
  // A comparison decided from the row (true, its error in *rc), or false
  // when the walk must decide it.
  static bool leaf(const Node &n, char *const *row, int ncols, int *result, int *rc);
  void note_columns(const EXPRNODE *node, int depth);
  std::vector<Node> nodes_;
  std::vector<int> kids_;
  int last_col_ = -1;
};

// The new values of an INSERT or UPDATE as prepare_new_expr_list pairs them
// (each named column with its value node), without a list to allocate:
// 0, 256514 unknown column, 99.
int prepare_new_vals(TABDESC *td, LPST *cols, LPST *vals, std::vector<NEWVAL> &out);
// put_col_vals over such pairs; start_row gives row its end (and with init
// the empty text in every column), put_new_val stores one value.
int put_new_vals(TABDESC *td, const std::vector<NEWVAL> &newvals, char **row, int init);
void start_row(const TABDESC *td, char **row, int init);
int put_new_val(TABDESC *td, const NEWVAL &nv, char **row);

// A number as "%+0*ld" prints it at the width (sign, zeros, digits), in the
// expression pool; null when the pool has no room.
char *pool_number(int width, long x);

// The table's field list must be its column list (same count and names).
bool layout_ok(const TABDESC *td, ISAMDB *db);
// Field numbers of an index's key fields, in key order; false on failure.
bool index_fields(ISAMDB *db, ISAMINDEX *idx, std::vector<int> &fields);
// Key text of a row over the key fields: each value and a NUL, as the index
// stores it (a null value ends the key).
std::string row_key(char *const *row, const std::vector<int> &fields);
// Orders key texts as the index does (letters without regard to case).
int key_cmp(const std::string &a, const std::string &b);
struct KeyLess {
  bool operator()(const std::string &a, const std::string &b) const { return key_cmp(a, b) < 0; }
};

// Access paths (exec_range.cpp).  A run of index entries: every key text
// (the key after the index's number byte) that does not sort below lo, up to
// those whose first hi.size() bytes do not sort after hi.
struct KeySeg {
  std::string lo, hi;
};
// The runs of an index that hold every row a WHERE tree can match, in the
// index's order.  Not bounded: the whole index; bounded without runs: no row
// can match.
struct KeyPlan {
  bool bounded = false;
  std::vector<KeySeg> segs;
};
// An index's key fields (field numbers) and their orders (0: by the text,
// else the ISAM order letter).
struct IndexKey {
  std::vector<int> fields;
  std::vector<char> orders;
};
bool index_key(ISAMDB *db, ISAMINDEX *idx, IndexKey &key);
// Whether evaluating the tree can fail on no row (comparisons and LIKE of
// columns, literals and parameters of fitting types, joined by AND, OR,
// NOT): only then may a statement pass over rows outside a range.
bool where_safe(const EXPRNODE *where);
// The plan of an index for a WHERE tree: ranges on its leading key fields
// for a safe tree, else only equality on every key field.
KeyPlan plan_keys(const TABDESC *td, const IndexKey &key, const EXPRNODE *where);
// The index a statement walks: PRIMARY with its plan, or, when that plan is
// the whole index and the tree is safe, a sort index whose plan is bounded.
// false when PRIMARY is missing.  pk_plan: PRIMARY's plan when the caller
// made it already.
bool choose_index(const TABDESC *td, ISAMDB *db, const EXPRNODE *where, ISAMINDEX *&idx, KeyPlan &plan,
                  const KeyPlan *pk_plan = nullptr);
// Cursor walks inside a plan, forwards or backwards.  plan_start puts idx
// on the plan's first (last) entry; plan_settle moves it from where it
// stands to the nearest entry inside the plan in the walk's direction;
// plan_step steps and settles.  OK on an entry (for a plan that is not
// bounded: wherever the index stands), EOI (forwards) or BOI (backwards) at
// the end, I_ERROR.
int plan_start(ISAMDB *db, ISAMINDEX *idx, const KeyPlan &plan, bool forward);
int plan_settle(ISAMDB *db, ISAMINDEX *idx, const KeyPlan &plan, bool forward);
int plan_step(ISAMDB *db, ISAMINDEX *idx, const KeyPlan &plan, bool forward);
// Whether a plan holds one key only: one run that fixes every one of the
// index's key_fields.  On PRIMARY, whose keys are unique, that is one row
// at most (primary_one_key: idx is PRIMARY and its plan is such).
bool one_key(const KeyPlan &plan, size_t key_fields);
bool primary_one_key(ISAMDB *db, ISAMINDEX *idx, const KeyPlan &plan);

// Statement end for a table: in a transaction the table is entered in the
// transaction table with rc (a non-zero rc marks the transaction failed);
// otherwise it is released unless an open scan uses it.  Returns rc, or the
// release result when rc is 0.
int stmt_end(const TABDESC *td, ISAMDB *db, int rc);
// open_table for a statement that changes the table: 256322 (the table is
// locked) when an open scan of this process holds it shared, *db set all
// the same for stmt_end.
int open_for_change(const TABDESC *td, ISAMDB **db);
// Whether an open scan of this process uses db (forgets scans of tables
// that are no longer open).
bool scan_holds(ISAMDB *db);

// Releases lists and tree as keep flag 0 asks (values with free_expr_tree).
void release_parts(LPST *cols, LPST *vals, EXPRNODE *where);

}  // namespace zyn::exec

#endif
