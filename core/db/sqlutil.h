/* SQL utility functions: the makers of bind descriptors, the nestable
   transaction bracket, commit, rollback, opening and closing the database
   and dropping a table, all through rpdsql.  Process-wide state, one thread
   at a time. */
#ifndef ZYN_CORE_DB_SQLUTIL_H
#define ZYN_CORE_DB_SQLUTIL_H

#include <stdint.h>

#include "core/db/sqlfront.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bind descriptors for rpdsql, made from the address of the caller's
   variable; each is in use until the statement it is handed to has consumed
   it.  They come from a ring that grows by one when every descriptor is in
   use; null when no memory is left.  A text buffer (lpdbi_char) that
   receives a result must hold the column's width plus one. */
HOSTVAR *lpdbi_char(char *address);
HOSTVAR *lpdbi_float(float *address);
HOSTVAR *lpdbi_int(int32_t *address);
HOSTVAR *lpdbi_short(int16_t *address);
/* A descriptor of the given type code (the front end refuses codes other
   than 1, 2, 4 and 8 with 24201008). */
HOSTVAR *lpdbi_typed(void *address, int type);

/* The bracket: C++ code opens and closes it through zyn::sql::TxGuard
   (txguard.h), never by pairing the calls below by hand.
   The bracket depth: open sqlSetAutocommOff calls not yet matched. */
int sqlGetAutocommDepth(void);
/* Opens one bracket level; only the outermost runs "SET AUTOCOMMIT OFF"
   (its rpdsql result), deeper levels return 0.  A failed statement still
   counts as an open level. */
ZYN_NODISCARD int sqlSetAutocommOff(void);
/* Closes one bracket level; the outermost runs "SET AUTOCOMMIT ON", which
   commits (its rpdsql result); deeper levels return 0.  An unmatched call is
   traced and ignored (0). */
ZYN_NODISCARD int sqlSetAutocommOn(void);
/* "COMMIT WORK": commits what the bracket did so far; the bracket goes on. */
ZYN_NODISCARD int sqlCommit(void);
/* "ROLLBACK WORK": undoes the bracket's changes since its start or its last
   commit (traced with the depth, which stays; the bracket goes on). */
ZYN_NODISCARD int sqlRollback(void);
/* Sets up the time zone from the environment, then "OPEN DB". */
ZYN_NODISCARD int sqlOpenDB(void);
/* "CLOSE DB"; the database-open flag is cleared in every case. */
ZYN_NODISCARD int sqlCloseDB(void);
/* "DROP TABLE name". */
ZYN_NODISCARD int sqlDropTable(const char *name);
/* Called by the table access layer before each operation; does nothing, 0. */
int sqlReconnect(void);
/* The call interface's cursor-mode switch; does nothing, 0. */
int sqlSetCursorMode(int mode);

#ifdef __cplusplus
}
#endif
#endif
