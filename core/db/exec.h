/* Statement execution of the ISAM back end: values, expression trees, prepared
   statements, DELETE/INSERT/UPDATE, SELECT scans and sort indexes.  Process-wide
   state (pools, row buffer, transaction flags): one thread at a time. */
#ifndef ZYN_CORE_DB_EXEC_H
#define ZYN_CORE_DB_EXEC_H

#include <stdint.h>

#include "core/base/lpht.h"
#include "core/base/lpstr.h"
#include "core/db/catalog.h"
#include "core/db/isam.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the executor (0 success; see also catalog.h). */
#define DBI_E_TRANSERR 256114  /* a previous statement of the transaction failed */
#define DBI_W_END_FETCH 256180 /* no row deleted or updated; no more rows */

/* Value types (the same codes as the bind descriptors and column types). */
#define VAL_TEXT 1
#define VAL_FLOAT 2
#define VAL_LONG 4
#define VAL_SHORT 8

/* A typed value.  i_null: 0 a value is present, 1 NULL (callers that build
   values write 0).  Type VAL_TEXT holds the address of a NUL-terminated
   text; the numbers are held by value. */
typedef struct VALUE {
  int16_t i_null;
  int16_t i_type;
  union {
    char *p_text;
    float f_float;
    int32_t l_long;
    int16_t s_short;
  } u;
} VALUE;

/* Expression node kinds. */
#define EXPR_NULL 0x0010   /* the NULL literal; no operands */
#define EXPR_LIKE 0x0020   /* text LIKE pattern */
#define EXPR_COLUMN 0x0100 /* p_left: COLREF */
#define EXPR_PARAM 0x0200  /* p_left: the VALUE of an input SQLDA entry (not owned) */
#define EXPR_VALUE 0x0400  /* p_left: a VALUE owned by the node */
#define EXPR_NEG 0x0800    /* unary minus of p_left */
#define EXPR_ADD 0x1000
#define EXPR_SUB 0x1001
#define EXPR_MUL 0x1002
#define EXPR_DIV 0x1003
#define EXPR_NOT 0x2000
#define EXPR_AND 0x4000
#define EXPR_OR 0x4001
#define EXPR_EQ 0x8000
#define EXPR_NE 0x8001
#define EXPR_GE 0x8002
#define EXPR_GT 0x8003
#define EXPR_LE 0x8004
#define EXPR_LT 0x8005

/* A node of a WHERE condition or value expression.  Binary kinds: left and
   right operand nodes; unary kinds: p_left.

   Ownership when the executor releases a tree (keep flag 0, free_expr_tree):
   every node, column operand record, owned VALUE and its text (type
   VAL_TEXT) must come from malloc; free() releases them. */
typedef struct EXPRNODE {
  uint16_t i_kind;
  void *p_left;
  void *p_right;
} EXPRNODE;

/* A column operand: the column's descriptor (set when the statement is
   prepared), then the column as named in the statement, unnamed parts
   empty. */
typedef struct COLREF {
  COLDESC *p_cd;
  char s_creator[CAT_NAME_LEN + 1];
  char s_tabname[CAT_NAME_LEN + 1];
  char s_colname[CAT_NAME_LEN + 1];
} COLREF;

/* An item of an ORDER BY list: the column and the direction (non-zero
   ascending, 0 descending). */
typedef struct ORDERITEM {
  COLREF col;
  int16_t i_asc;
} ORDERITEM;

/* An element of a new-value list (prepare_new_expr_list). */
typedef struct NEWVAL {
  COLDESC *p_cd;
  EXPRNODE *p_expr;
} NEWVAL;

/* Statement kinds. */
#define STMT_DELETE 1
#define STMT_INSERT 2
#define STMT_UPDATE 4
#define STMT_SELECT 16

/* Longest index name a statement carries. */
#define STMT_INDEX_NAME_MAX 63

/* A prepared statement.  Lists (LPST):
   p_cols: INSERT/UPDATE column names (11-byte elements) or the SELECT list
   (COLREF elements); p_vals: INSERT/UPDATE value expressions (EXPRNODE
   elements); p_order: ORDER BY items (ORDERITEM elements). */
typedef struct STMT {
  int16_t i_kind;
  int16_t i_nparams;
  TABDESC *p_td;
  LPST *p_cols;
  LPST *p_vals;
  EXPRNODE *p_where; /* null: every row */
  LPST *p_order;
  char s_index[STMT_INDEX_NAME_MAX + 1]; /* "PRIMARY" or the sort index */
} STMT;

/* Bind area of a cursor slot: at most SQLDA_MAX entries, each read as a
   VALUE (its first word is the length word or null indicator). */
#define SQLDA_MAX 30
typedef struct SQLDA {
  int16_t i_count;
  int16_t i_cap; /* SQLDA_MAX */
  VALUE sqlvar[SQLDA_MAX];
} SQLDA;

/* A cursor of the SQL interface: open flag, statement, scan direction, the
   open table and the index of its scan. */
typedef struct CURSOR {
  int16_t i_open;
  STMT *p_stmt;
  int16_t i_asc;
  ISAMDB *F_db;
  ISAMINDEX *p_idx;
} CURSOR;

/* Entry of the transaction table Ep_htb_trans (keyed by the table's data-file
   name): the last result of a statement on the table and its open handle. */
typedef struct TRANSENTRY {
  long l_rc;
  ISAMDB *p_db;
} TRANSENTRY;

/* Transaction state, owned by the SQL interface (set at the start, cleared
   at the end of a transaction) and used by the executor. */
extern int Eflg_transact;  /* a transaction is active */
extern int Eflg_trans_err; /* a statement of the active transaction failed */
extern LPHT *Ep_htb_trans; /* tables touched in the transaction */

/* The statement pool: VALUEs, column references and other pieces that the
   statement grammar and the table access layer build for one statement, in
   blocks of 400 bytes; emptied when the grammar starts its next statement.
   POOL_ALLOC(STMT, size) hands out size bytes (null when memory runs out). */
#define STMT_POOL_BLOCK 400
extern LPPOOL *Ep_pool_STMT;
#define POOL_ALLOC(pool, size) lppool_alloc((long)(size), &Ep_pool_##pool, pool##_POOL_BLOCK)
void stmt_pool_reset(void);

/* Write statements.  keep non-zero: the caller owns the lists and the tree;
   0: the executor releases them at the end of the call.
   Results: 0, 256180 no row deleted/updated, 256274 duplicate key, 256114,
   256418, 256482, 256514, 99, or open_table/release_table codes. */
ZYN_NODISCARD int exec_delete(int16_t keep, TABDESC *td, EXPRNODE *where);
ZYN_NODISCARD int exec_insert(int16_t keep, TABDESC *td, LPST *cols, LPST *vals);
ZYN_NODISCARD int exec_update(int16_t keep, TABDESC *td, LPST *cols, LPST *vals, EXPRNODE *where);

/* Fills *out with a prepared statement (SELECT without a select list gets
   every column; ORDER BY makes or finds the sort index).  The lists and the
   tree go into *out.  0, 256082, 256514, 99 (more than SQLDA_MAX parameters
   or select columns), or open_table codes. */
ZYN_NODISCARD int build_stmt(int16_t kind, int16_t nparams, TABDESC *td, LPST *cols, LPST *vals, EXPRNODE *where,
               LPST *order, STMT *out);
/* Releases the lists and the tree of a statement (as keep flag 0 would) and
   clears the pointers.  0 or 99. */
int free_stmt_parts(STMT *stmt);

/* SELECT scan of a cursor: opens the table (kept open until
   close_select_scan), sets cur->F_db and cur->p_idx and positions the scan.
   The direction is cur->i_asc for a sort index; a scan of "PRIMARY" always
   runs ascending.  0 or an error code. */
ZYN_NODISCARD int open_select_scan(CURSOR *cur);
/* Next matching row into out (one entry per select column).  Each scan
   keeps its own place, whatever other scans and statements do with the
   table's indexes between its fetches.  0, 256180 no more rows, 256114,
   256514, 256418, 99. */
ZYN_NODISCARD int fetch_row(CURSOR *cur, SQLDA *out);
/* Ends the scan: the table is kept by the transaction or released (it stays
   open while another open scan of this process uses it).  rc is the
   cursor's last result.  0 or the release result. */
ZYN_NODISCARD int close_select_scan(CURSOR *cur, long rc);
/* While on (1), a SELECT's scan that opens its table outside a transaction
   takes the table's locks shared, so that processes that read the table at
   the same time read it side by side; off (0, the start), exclusively.  For
   a caller whose cursors are closed before any other statement runs (a
   read of one row or of a whole list): a table opened shared refuses every
   change until its scan ends.  Returns the setting before. */
int exec_set_shared_reads(int on);
/* Whether an open scan of this process uses the table (the SQL interface
   must not close such a table at the end of a transaction). */
ZYN_NODISCARD int exec_scan_holds(ISAMDB *db);
/* After a rollback of the table: an open scan whose index the rollback
   removed ends (its next fetch finds no more rows); the others go on from
   their place. */
void exec_scan_after_rollback(ISAMDB *db);
/* Forgets every open scan (the database was closed). */
void exec_forget_scans(void);

/* Evaluation on the current row. */
ZYN_NODISCARD int eval_bool(EXPRNODE *node, int *result);
ZYN_NODISCARD int eval_expr(EXPRNODE *node, VALUE *out);
/* The current row's value of a column (CHAR copied, at most the width). */
ZYN_NODISCARD int get_col_val(const COLDESC *cd, VALUE *out);
/* Makes row (n column texts, then a null) the current row for evaluation. */
void exec_set_current_row(char **row, int n);

/* Stores the new values into row (N + 1 entries); with init every column
   first becomes the empty text.  Texts come from the expression pool. */
ZYN_NODISCARD int put_col_vals(TABDESC *td, LPST *newvals, char **row, int init);
/* Pairs each column name with its value node: *out is a new list of NEWVAL
   (the caller destroys it with lpstds).  0, 256514 unknown column, 99. */
ZYN_NODISCARD int prepare_new_expr_list(TABDESC *td, LPST *cols, LPST *vals, LPST **out);
/* Releases the operands of node and, with free_node, the node.  0 or 99. */
ZYN_NODISCARD int free_expr_tree(EXPRNODE *node, int free_node);

#ifdef __cplusplus
}

namespace zyn::exec {

/* exec_set_shared_reads on for a scope whose cursors are all closed inside
   it, with no other statement between their open and close. */
class SharedReads {
 public:
  SharedReads() : before_(exec_set_shared_reads(1)) {}
  ~SharedReads() { (void)exec_set_shared_reads(before_); }
  SharedReads(const SharedReads &) = delete;
  SharedReads &operator=(const SharedReads &) = delete;

 private:
  int before_;
};

}  // namespace zyn::exec
#endif
#endif
