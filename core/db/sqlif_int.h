// Private to the SQL interface (sqlif*.cpp): the points where a transaction
// begins and ends.
#ifndef ZYN_CORE_DB_SQLIF_INT_H
#define ZYN_CORE_DB_SQLIF_INT_H

namespace zyn::sqlif {

// How a transaction ends: COMMIT WORK, ROLLBACK WORK, or the database's
// close while it was active.
enum class TxnEnd { kCommit, kRollback, kClose };

// Starts a transaction (none may be active).  0 or 99.
int txn_begin();
// Ends the active transaction, if any, and releases its tables.  0 or 99.
int txn_end(TxnEnd how);

}  // namespace zyn::sqlif

#endif
