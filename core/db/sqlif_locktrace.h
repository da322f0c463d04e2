/* Lock order: the trace of which tables a process already holds when it
   locks one more, and in which transaction bracket (off unless ZYNTRACELOCK
   names a file or a test turns it on), and the early take of a table by an
   open transaction.  Process-wide, one thread at a time, like the SQL entry
   point. */
#ifndef ZYN_CORE_DB_SQLIF_LOCKTRACE_H
#define ZYN_CORE_DB_SQLIF_LOCKTRACE_H

#include <source_location>
#include <string>
#include <vector>

namespace zyn::sqlif {

/* One wait that could form: the process held `held` (in_txn: kept by the
   open transaction; else by an open SELECT scan) while it locked `taken`.  Table names are the file stems ("KT", "SYSCATLG").  `owner` is
   the bracket that owns the transaction and `inner` the innermost one open
   ("file:line function"; empty outside every bracket). */
struct LockEdge {
  std::string held;
  std::string taken;
  bool in_txn = false;
  std::string owner;
  std::string inner;
};

/* True while edges are recorded (ZYNTRACELOCK set at the first check, or
   lock_trace_capture(true)). */
bool lock_trace_on();

/* Called by the catalogue just before it locks the table whose data file is
   dfname: records an edge from every table this process has open. */
void lock_trace_note(const char *dfname);

/* The transaction brackets report their opening and end, so that an edge
   names them.  Pushes and pops nest; a push made while the trace is off
   does nothing and says so (false), and then needs no pop. */
bool lock_trace_push(const std::source_location &where);
void lock_trace_pop();

/* Test seam: keeps the edges in the process (on) or stops keeping them
   (off, and forgets them); the file named by ZYNTRACELOCK is written
   either way. */
void lock_trace_capture(bool on);
/* The edges kept since the capture began or the last take. */
std::vector<LockEdge> lock_trace_take();

/* One line of the trace file, tab-separated: pid, program, held, taken,
   "tx" or "scan", owner, inner (and, with ZYNTRACELOCKSTACK, the call
   stack).  lock_trace_parse reads it back (false for any other line). */
std::string lock_trace_line(long pid, const std::string &program, const LockEdge &e);
bool lock_trace_parse(const std::string &line, long *pid, std::string *program, LockEdge *e);

/* Locks the table (its name; the creator is the database user) for the rest
   of the open transaction, as its first statement would, without reading a
   row: a transaction whose statements would meet its tables out of the
   global order takes them first, in order.  A table the transaction holds
   already costs nothing.  0; LPDBI_E_AUTOCOMMIT_ON outside a transaction
   (nothing is locked); DBI_E_TABLE_NOT_EXIST (256370) for an unknown table
   or a failed open.
   REQUIRES: an open transaction (zyn::sql::TxGuard). */
int take_table(const char *table);

}  // namespace zyn::sqlif

#endif
