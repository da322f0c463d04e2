// Private to the statement execution (exec*.cpp): the expression pool, the
// current row, rows and keys of the PRIMARY index, the statement end and the
// register of open SELECT scans.
#ifndef ZYN_CORE_DB_EXEC_INT_H
#define ZYN_CORE_DB_EXEC_INT_H

#include <string>
#include <vector>

#include "core/db/exec.h"
#include "core/db/severe.h"

namespace zyn::exec {

// A failed internal check of module (see isa_check_failed); returns rc.
inline int fail(const char *module, int line, const char *cond, const char *err, int rc) {
  return static_cast<int>(isa_check_failed(cond, err, "ret", module, line, rc));
}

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

// Reads the index's current record into the process's row buffer (grown for
// a row of rowsize bytes) and points row (resized to nfields + 1) into it.
// OK, EOI, BOI, or I_ERROR after the trace "igetrec failed ...".
int get_row(ISAMDB *db, ISAMINDEX *idx, int rowsize, std::vector<char *> &row);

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

// When the WHERE tree requires equality of every key field with a literal
// or parameter (through AND), the stored texts those rows must have in key
// order; false when it does not (the statement then scans).
bool key_bound(const TABDESC *td, const std::vector<int> &fields, const EXPRNODE *where,
               std::vector<std::string> &values);
// Concatenated key text of key values.
std::string join_key(const std::vector<std::string> &values);
// Positions idx for a statement: on the key of values when bounded, else on
// the first entry.  false (I_ERROR) on failure.
bool position(ISAMDB *db, ISAMINDEX *idx, const std::vector<std::string> *values);

// Statement end for a table: in a transaction the table is entered in the
// transaction table with rc (a non-zero rc marks the transaction failed);
// otherwise it is released unless an open scan uses it.  Returns rc, or the
// release result when rc is 0.
int stmt_end(const TABDESC *td, ISAMDB *db, int rc);
// Whether an open scan of this process uses db (forgets scans of tables
// that are no longer open).
bool scan_holds(ISAMDB *db);

// Releases lists and tree as keep flag 0 asks (values with free_expr_tree).
void release_parts(LPST *cols, LPST *vals, EXPRNODE *where);

}  // namespace zyn::exec

#endif
