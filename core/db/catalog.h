/* Catalogue and table definitions: the catalogue tables SYSCATLG and SYSCOLS,
   the per-process cache of table descriptors, table creation, description,
   open and release.  Process-wide state, one thread at a time; between
   processes only the table locks of the ISAM layer apply. */
#ifndef ZYN_CORE_DB_CATALOG_H
#define ZYN_CORE_DB_CATALOG_H

#include <stdint.h>

#include "core/base/lpht.h"
#include "core/db/isam.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes (0 success). */
#define RC_INTERNAL_ERROR 99
#define DBI_E_NYI 123456
#define DBI_E_EXECERR 256082
#define DBI_E_NODB 256098          /* the database does not exist */
#define DBI_E_NO_DUP 256274
#define DBI_E_TABLOCKED 256322     /* the table is locked */
#define DBI_E_TABLE_NOT_EXIST 256370
#define DBI_E_TABERR 256386
#define DBI_E_INV_COL_NAM 256514
#define DBI_E_INV_TYPE 256418      /* a value whose type does not fit the column */
#define DBI_E_TOO_LONG 256482      /* a text longer than its CHAR column */

/* Column types. */
#define COL_CHAR 1
#define COL_FLOAT 2
#define COL_INTEGER 4
#define COL_SMALLINT 8

/* Flags of use_table: 0x1 create the files, 0x10 insert the SYSCATLG row,
   0x100 insert the SYSCOLS rows (see use_table). */
#define ISA_CREATE_FILES 0x1
#define ISA_CATLG_ROW 0x10
#define ISA_COLS_ROWS 0x100
#define ISA_CHECK_TAB 0x111
/* Flag of release_table: close the ISAM table. */
#define ISA_RELEASE_CLOSE 0x10

#define CAT_NAME_LEN 10 /* longest table, creator and column name */
/* Widest CHAR column: a column takes width + 1 bytes of the 16-bit row size
   (and SYSCOLS.LENGTH is a 16-bit SMALLINT), so one column of 32766
   characters is the most a row can hold.  CREATE TABLE and the reading of
   SYSCOLS use the same limit. */
#define CAT_MAX_WIDTH 32766

/* Table name pair (TABSPEC): creator and table name (an empty creator stands for
   the database user). */
typedef struct TABSPEC {
  char s_creator[CAT_NAME_LEN + 1];
  char s_tabname[CAT_NAME_LEN + 1];
} TABSPEC;

/* Column descriptor. */
typedef struct COLDESC {
  char s_colname[CAT_NAME_LEN + 1];
  uint8_t c_key;       /* 1 for a column of the primary key */
  uint8_t c_type;      /* COL_CHAR, COL_FLOAT, COL_INTEGER, COL_SMALLINT */
  int16_t i_width;     /* CHAR(n) n, FLOAT 25, INTEGER 11, SMALLINT 6 */
  int16_t i_row_off;   /* sum of (width + 1) of the columns before it */
  int16_t i_key_off;   /* sum of (width + 1) of the key columns before it */
  int16_t i_col;       /* column number from 0 */
  uint8_t c_not_null;  /* 1 when declared NOT NULL */
} COLDESC;

/* Table descriptor. */
typedef struct TABDESC {
  TABSPEC ts;
  int16_t flg_tab_exists; /* 1 when the data file exists */
  int16_t i_col_num;      /* number of columns */
  int16_t i_row_size;     /* sum over all columns of (width + 1) */
  int16_t i_key_size;     /* sum over the key columns of (width + 1); 0: no key */
  LPHT *p_htb_cols;       /* the columns by name (copies of the descriptors) */
  COLDESC **pp_cols;      /* the columns in column order (into p_htb_cols) */
} TABDESC;

/* Database state shared with the SQL interface, which sets it when it opens
   and clears it when it closes the database. */
extern const char *Ep_dbname; /* directory of the open database, or null */
extern LPHT *Ep_htb_tabs;     /* descriptor cache: table name -> TABDESC */

/* Opening: keeps the directory (without a trailing separator) and the user
   (cut to 10 characters), creates the descriptor cache and caches SYSCATLG
   and SYSCOLS.  0 or 99. */
ZYN_NODISCARD int cat_db_attach(const char *dir, const char *user);
/* Closing: releases every cached descriptor, destroys the cache and forgets
   the directory.  0 or 99. */
ZYN_NODISCARD int cat_db_detach(void);
/* The database user: the user given at the opening, "???" before it. */
const char *cat_db_user(void);
/* Release callback for lpht_walk over the cache: destroys one descriptor's
   column table. */
int cash_free_desc(const char *key, void *data, long size);

/* The database owner's password: a setting of the installation whose default
   is CAT_OWNER_PASSWORD_DEFAULT.  Never traced. */
#define CAT_OWNER_PASSWORD_DEFAULT "RUVOZORO"
const char *cat_owner_password(void);
void cat_set_owner_password(const char *password);

/* A value of a catalogue row: a text (COL_CHAR) or a 16-bit number
   (COL_SMALLINT). */
typedef struct CAT_VALUE {
  int16_t type;
  const char *text;
  int16_t num;
} CAT_VALUE;

/* The services of the SQL interface, the statement execution and the
   severe-error report that the catalogue calls.  The SQL interface installs
   its own; until then (or after cat_set_sql_services(null)) built-in forms
   work on the ISAM layer directly: open and close attach and detach the
   state above and start and end the ISAM layer, transactions do nothing, and
   rows are inserted and deleted as the statement execution stores them. */
typedef struct CAT_SQL_SERVICES {
  int (*open_db)(const char *dir, const char *user, const char *password);
  int (*close_db)(void);
  int (*start_trans)(int mode);
  int (*end_trans)(int mode);
  /* INSERT INTO the table (TRUE keep flag): ncols named columns. */
  int (*insert_row)(TABDESC *td, int ncols, const char *const *cols, const CAT_VALUE *vals);
  /* DELETE FROM SYSTEM.<catalogue> WHERE CREATOR == creator AND TNAME == tname */
  int (*delete_rows)(const char *catalogue, const char *creator, const char *tname);
  void (*severe_error)(const char *file, int line, long rc);
} CAT_SQL_SERVICES;
void cat_set_sql_services(const CAT_SQL_SERVICES *services);

/* Caches the descriptor of a catalogue table from columns ended by an entry
   of type 0.  99 when memory runs out, else the result of cash_tab. */
ZYN_NODISCARD int cash_sys_tab(const TABSPEC *ts, const COLDESC *cols);
/* Puts a copy of td into the cache (column numbers, offsets and the row size
   are computed).  0; 256386 a table of that name is cached; 99. */
ZYN_NODISCARD int cash_tab(TABDESC *td);
/* Recomputes key offsets and the key size; 0. */
int cash_upd_key(TABDESC *td);
/* The data-file name "%s/%-.8s.DB" (directory, the name's first 8
   characters upper-cased) in one buffer that every call reuses. */
char *tab_file(const TABSPEC *ts);
/* Opens the table, or finds it open in this process; *db is set in every
   case (null when nothing was opened).  0, 256322, 256370, 99. */
ZYN_NODISCARD int open_table(const TABSPEC *ts, ISAMDB **db);
/* With flag 0x10 closes the table, else does nothing.  0, or 99. */
ZYN_NODISCARD int release_table(ISAMDB *db, int flags);
/* Makes sure the descriptor is cached and, by the flags, that the table's
   files and catalogue rows exist.  An empty creator is replaced by the
   database user in ts. */
ZYN_NODISCARD int use_table(TABSPEC *ts, int flags);
/* Loads a descriptor from the catalogue into the cache. */
ZYN_NODISCARD int get_tab_desc(const TABSPEC *ts);
/* CREATE TABLE: cols is a list of COLDESC (freed in every case). */
ZYN_NODISCARD int isa_create_table(const char *name, LPST *cols);
/* CREATE [UNIQUE] INDEX: names is a list of column names (freed in every
   case). */
ZYN_NODISCARD int isa_create_index(const char *idxname, TABSPEC *ts, LPST *names, int unique);
/* DROP TABLE. */
ZYN_NODISCARD int isa_drop_table(const char *name);
/* Whether a column holds times: an INTEGER column whose name begins with
   "DT" or ends with "DATE" (DTSCHEDULE, DTDONE, ZYNDATE, DBDATE ...), or is
   RETRY (of OP): the schema's names of its time columns, which a schema
   test holds equal to the columns the table layer declares as dates.  A time column holds seconds since
   1970 as the signed 32-bit integer of their bits, so dates after January
   2038 are stored as negative numbers; the statement execution compares and
   orders such a column as unsigned seconds (see exec_eval, exec_select). */
int cat_time_column(const COLDESC *cd);
/* Table definitions in a transaction: the SQL interface calls
   cat_txn_begin when a transaction starts and cat_txn_end after it has
   committed (commit non-zero) or rolled back its tables and released them.
   A rollback removes the tables that CREATE TABLE made in the transaction
   (descriptors and files); a commit removes the files of the tables that
   DROP TABLE dropped in it.  cat_txn_end: 0 or 99. */
void cat_txn_begin(void);
ZYN_NODISCARD int cat_txn_end(int commit);
/* Creates the catalogue of a new database (the password may be null for the
   installation's setting).  0 or 99. */
ZYN_NODISCARD int isa_create_db(const char *dir, const char *user, const char *password);

/* The column arrays of the two catalogue tables (ended by type 0). */
extern const COLDESC cat_syscatlg_cols[];
extern const COLDESC cat_syscols_cols[];

#ifdef __cplusplus
}
#endif
#endif
