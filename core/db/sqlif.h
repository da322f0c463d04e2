/* SQL interface of the ISAM back end: the database's opening and closing,
   transactions, the twenty cursor slots with their bind areas, the operation
   table the SQL front end calls and its text templates.  Process-wide state,
   one thread at a time; between processes only the table locks count. */
#ifndef ZYN_CORE_DB_SQLIF_H
#define ZYN_CORE_DB_SQLIF_H

#include <stddef.h>
#include <stdint.h>

#include "core/base/lpht.h"
#include "core/db/exec.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of this interface (see also catalog.h and exec.h). */
#define DBI_E_CURNOTOPE 256242 /* close of a cursor that is not open */

/* Modes of the transaction operations. */
#define DBI_RW_TRANS 1 /* start: a read-write transaction */
#define DBI_COMMIT 0   /* end: commit */
#define DBI_ROLLBACK 1 /* end: rollback (the transaction's changes are undone) */

/* The cursor slots: ISA_NSLOTS slots named CURS_NAME of their number
   (CURS_00 .. CURS_19). */
#define ISA_NSLOTS 20
#define CURS_NAME "CURS_%02d"

/* A list node of a cursor slot.  The free list E_cursor_list holds the slots
   never used since the start or since the database's close; the used list
   runs from the most recently used (head) to the least recently used
   (tail). */
typedef struct CURSNODE {
  int16_t i_frei;   /* set: the slot may be given to another statement */
  int16_t i_slot;   /* the slot number */
  int *p_owner;     /* the owner's slot-number variable, or null */
  struct CURSNODE *p_prev;
  struct CURSNODE *p_next;
} CURSNODE;

extern CURSNODE *E_cursor_list; /* head of the free list */

/* Bind areas of the slots (allocated at a slot's first use), the prepared
   statements (STMT by cursor name) and the cursors (CURSOR by cursor name). */
extern SQLDA *Ep_sqlda_in[ISA_NSLOTS];
extern SQLDA *Ep_sqlda_out[ISA_NSLOTS];
extern LPHT *Ep_htb_stats;
extern LPHT *Ep_htb_curs;

/* A value item exchanged with the front end: length (for input 0, used as the
   null indicator), type code (1 text, 2 float, 4 integer, 8 16-bit integer)
   and the address of the value. */
typedef struct DBI_ITEM {
  int16_t i_len;
  int16_t i_type;
  void *p_val;
} DBI_ITEM;

/* ---- Database and transactions ------------------------------------------ */

/* Hands the catalogue the services it calls upward (cat_set_sql_services):
   the open, close and transactions below, the row insert of the statement
   execution, the delete through the grammar, the severe-error report.  Run
   by zyn_core_start and by every open. */
void isa_install_catalog_services(void);

/* Opens the database in dir (a trailing "\" or "/" is dropped) for user (cut
   to 10 characters); the password is not examined.  0; 99 when a database
   is open already (it stays open) or a step fails (nothing stays open). */
ZYN_NODISCARD int isa100_open_db(const char *dir, const char *user, const char *password);
/* Closes the database: frees every slot, ends an active transaction, closes
   every table (ending its lock) and forgets the directory in every case.
   0; 256082 no database open; 99 a step failed. */
ZYN_NODISCARD int isa110_close_db(void);
/* Starts a transaction (mode DBI_RW_TRANS): the tables a statement touches
   stay open, and locked, until isa310_end_trans.  0; 256114 a transaction is
   active (nothing changes); 99. */
ZYN_NODISCARD int isa300_start_trans(int mode);
/* Ends the active transaction (DBI_COMMIT or DBI_ROLLBACK): commits the
   changes of every table it touched as one, or undoes them (the tables'
   rollback journals), then releases the tables.  0, or 99 when the commit,
   a rollback or a release failed (the others are still released; a failed
   commit leaves none of the changes). */
ZYN_NODISCARD int isa310_end_trans(int mode);

/* ---- Cursor slots ------------------------------------------------------- */

/* Puts the 20 nodes on the free list in number order (once; later calls
   change nothing).  0. */
int isa_cursor_list_init(void);
/* Gives the caller a slot: a free one, else the least recently used
   reusable one (its prepared statement is released and its old owner's
   variable set to -1 unless another slot in use has the same owner).  The
   slot number is stored into *owner.  0; 99 when every slot is in use
   (after "Fataler Fehler bei Cursorvergabe in ISA801!" and "Alle cursor sind
   gelockt !" on standard error, and the severe-error report).
   REQUIRES: *owner stays valid while the slot is registered to it (until
   the slot is reused or the database closed). */
ZYN_NODISCARD int isa801_alloc_cursor(int *owner);
/* List operations: mark a slot reusable; move it to the tail or the head of
   the used list.  0, or 1 when the slot is not in the used list. */
ZYN_NODISCARD int isa805_set_cursor_frei(int slot);
ZYN_NODISCARD int isa806_put_cursor_last(int slot);
ZYN_NODISCARD int isa_put_cursor_first(int slot);
/* Allocates the slot's bind areas when missing and empties them (count 0,
   capacity 30).  0 or 99. */
ZYN_NODISCARD int isa910_sqlda_init(int slot);
/* Prepares text (DELETE, INSERT, SELECT or UPDATE) on the slot: the grammar
   stores its statement under the slot's name and a closed cursor is made.
   0, the grammar's codes, 256082 statement not found, 256514 unknown select
   column, 99. */
ZYN_NODISCARD int isa201_prepare_stat(int slot, const char *text);
/* Binds the input items to the slot's parameters (a text by its address: the
   caller's buffer must stay valid until the statement has run).  0, or 1 for
   an unknown type or a missing item. */
ZYN_NODISCARD int isa950_put_input(int slot, const DBI_ITEM *items);
/* Hands out the slot's output entries as items.  0, or 1 for an unknown
   type. */
ZYN_NODISCARD int isa_get_output(int slot, DBI_ITEM *items);
/* Releases the slot's prepared statement and cursor. */
ZYN_NODISCARD int isa_free_cursor_stat(int slot);
/* Releases every slot's statement and bind areas; every slot goes back to
   the free list and every owner variable is set to -1. */
ZYN_NODISCARD int isa_free_all_cursors(void);

/* ---- Operations of the front end ---------------------------------------- */

/* Opens the slot's cursor: runs a DELETE, INSERT or UPDATE, or starts a
   SELECT scan.  0, 256180, an executor code, 99. */
ZYN_NODISCARD int isa203_open_cursor(int slot);
/* Closes the slot's cursor and marks the slot reusable; with keep 0 the slot
   also goes to the tail of the used list (reused first).  A SELECT's table
   is released (or kept by the transaction).  0, 1, 256242 not open, 99. */
ZYN_NODISCARD int isa_close_cursor(int slot, int keep);
/* Next row of a SELECT cursor into the output items.  0; 256180 no more
   rows; 256114; 256242 the cursor is not open; 256514; 99; 1 no cursor on
   the slot. */
ZYN_NODISCARD int isa204_fetch(int slot, DBI_ITEM *out);
/* With *owner below 0: a new slot and the statement prepared on it;
   otherwise the statement prepared there is used again.  Binds the input,
   opens the cursor and fetches the first row into out.  0 or 256180; on any
   other failure the slot is closed, *owner set to -1 and the code returned. */
ZYN_NODISCARD int isa_declare_cursor(int *owner, const char *text, const DBI_ITEM *in, DBI_ITEM *out);
/* As isa_declare_cursor up to the open, whose result is returned; the caller
   closes the slot afterwards (isa_close_cursor with keep 0) unless *owner is
   -1 (the preparation or the input failed and the slot is released). */
ZYN_NODISCARD int isa_execute_prepared(int *owner, const char *text, const DBI_ITEM *in);
/* Runs an ALTER, CREATE, DELETE, DROP, INSERT or UPDATE without parameters at
   once.  The grammar's result. */
ZYN_NODISCARD int isa_execute_immediate(const char *text);

/* Text templates: template number n filled with up to three texts (null
   texts count as empty) into buf of size bytes.  0; 1 for an unknown
   number; 99 when the text would not fit (buf then holds the empty text).
   Condition 12 doubles every single quote of its text first. */
ZYN_NODISCARD int isa_cond_text(char *buf, size_t size, int n, const char *a, const char *b, const char *c);
ZYN_NODISCARD int isa_order_text(char *buf, size_t size, int n, const char *a, const char *b, const char *c);
ZYN_NODISCARD int isa_stmt_text(char *buf, size_t size, int n, const char *a, const char *b, const char *c);

/* The back end's row of the front end's operation table: twenty slots in the
   order below (slots 12, 13 and 15 to 19 are empty). */
typedef int (*DBI_TEXT_FN)(char *buf, size_t size, int n, const char *a, const char *b, const char *c);
typedef struct DBI_BACKEND {
  int (*open_db)(const char *dir, const char *user, const char *password);           /* 0 */
  int (*close_db)(void);                                                               /* 1 */
  int (*open_cursor)(int slot);                                                        /* 2 */
  int (*close_cursor)(int slot, int keep);                                             /* 3 */
  int (*start_trans)(int mode);                                                        /* 4 */
  int (*end_trans)(int mode);                                                          /* 5 */
  int (*declare_cursor)(int *owner, const char *text, const DBI_ITEM *in, DBI_ITEM *out); /* 6 */
  int (*execute_prepared)(int *owner, const char *text, const DBI_ITEM *in);           /* 7 */
  int (*execute_immediate)(const char *text);                                          /* 8 */
  int (*fetch)(int slot, DBI_ITEM *out);                                               /* 9 */
  DBI_TEXT_FN cond_text;                                                               /* 10 */
  DBI_TEXT_FN order_text;                                                              /* 11 */
  void (*empty12)(void);
  void (*empty13)(void);
  DBI_TEXT_FN stmt_text;                                                               /* 14 */
  void (*empty15)(void);
  void (*empty16)(void);
  void (*empty17)(void);
  void (*empty18)(void);
  void (*empty19)(void);
} DBI_BACKEND;

/* The ISAM back end's row. */
extern const DBI_BACKEND isa_backend;

#ifdef __cplusplus
}
#endif
#endif
