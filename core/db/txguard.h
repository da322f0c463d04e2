/* The transaction bracket as a scope guard over the process's nestable
   bracket (sqlSetAutocommOff / sqlSetAutocommOn of sqlutil.h).  C++ only;
   process-wide state, one thread at a time, like the SQL entry point. */
#ifndef ZYN_CORE_DB_TXGUARD_H
#define ZYN_CORE_DB_TXGUARD_H

#include <source_location>

#include "core/db/sqlfront.h"  // LPDBI_E_AUTOCOMMIT_ON

namespace zyn::sql {

/* Nesting rule.  The process has at most one transaction; brackets nest by
   depth.  A guard opened while no bracket is open owns the transaction: its
   commit() commits, its end without commit() rolls back.  A guard opened
   while one is open joins it: it opens a level that its commit() or its end
   only closes; it never commits and never rolls back, so the owner decides
   what becomes of everything done inside: a joined function reports its
   failure by its result, and the owner's guard then rolls back (an owner
   that goes on after such a failure keeps what the function wrote).

   A function that must run inside its caller's transaction (it reads and
   writes in several statements that only the caller's bracket makes one)
   says so with TxGuard(kJoin): it opens no level, commits nothing, never
   rolls back, and refuses when no bracket is open.

   Use:
     zyn::sql::TxGuard tx;  // a failed opening also shows in the statements
     if (const int rc = insOKelem(&ok); rc != 0) return rc;  // rolled back
     if (const int rc = insKTelem(&kt); rc != 0) return rc;
     return tx.commit();
*/
struct JoinTag {
  explicit JoinTag() = default;
};
inline constexpr JoinTag kJoin{};

class TxGuard {
 public:
  /* Opens one bracket level ("SET AUTOCOMMIT OFF" when it is the first).
     A failed opening still counts as a level; its code is begin().  where
     names the bracket in the lock-order trace (sqlif_locktrace.h). */
  explicit TxGuard(const std::source_location &where = std::source_location::current());
  /* Joins the caller's open bracket without a level; with none open,
     begin() is LPDBI_E_AUTOCOMMIT_ON and the guard does nothing. */
  explicit TxGuard(JoinTag, const std::source_location &where = std::source_location::current());
  /* Not committed: the owner runs "ROLLBACK WORK"; an opened level is then
     closed.  A failure of either is traced, never thrown. */
  ~TxGuard();
  TxGuard(const TxGuard &) = delete;
  TxGuard &operator=(const TxGuard &) = delete;

  /* 0, or the code of opening the level (the joined form: 0, or
     LPDBI_E_AUTOCOMMIT_ON when no bracket was open). */
  [[nodiscard]] int begin() const { return begin_rc_; }
  /* True when this guard owns the transaction. */
  [[nodiscard]] bool owner() const { return owner_; }
  /* Ends the guard.  The owner closes the bracket, which commits: 0 or the
     code of "SET AUTOCOMMIT ON".  A joined guard closes its level: 0 (the
     refused join of TxGuard(kJoin): its begin() code).  A second call runs
     nothing: 0. */
  [[nodiscard]] int commit();
  /* Ends the guard now as its destructor would (the owner rolls back; the
     level closes; failures traced), so that what follows, such as a message
     that is written to the database, is outside the undone transaction.
     After the end nothing is run. */
  void rollback();
  /* The owner commits what was done so far ("COMMIT WORK": 0 or its code)
     and the bracket goes on; a joined guard does nothing: 0. */
  [[nodiscard]] int commit_so_far();

 private:
  bool owner_ = false;
  bool level_ = false;  // a level of the depth is open and ours to close
  bool open_ = true;    // neither committed nor ended
  int begin_rc_ = 0;
  bool traced_ = false;  // pushed onto the lock-order trace's brackets
};

/* Runs body (a callable returning a code) inside one guard: committed when
   it returns 0, else the guard's end decides as above.  body's code, or the
   commit's. */
template <class Body>
int in_transaction(Body &&body) {
  TxGuard tx;  // a failed opening shows in body's statements
  if (const int rc = body(); rc != 0) return rc;
  return tx.commit();
}

}  // namespace zyn::sql

#endif
