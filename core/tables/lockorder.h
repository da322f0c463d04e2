/* The one order in which every transaction of the programs locks its tables,
   and the take of a transaction's tables in that order.  Process-wide, one
   thread at a time, like the SQL entry point. */
#ifndef ZYN_CORE_TABLES_LOCKORDER_H
#define ZYN_CORE_TABLES_LOCKORDER_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The engine waits for a table without limit and a transaction keeps every
   table it touched to its end, so two transactions that meet two tables in
   opposite orders can wait for each other for good.  Every transaction
   therefore locks its tables in this order (first to last):

     SL  JS  RE  PT  DB  TT  AC  SV                serial links, configuration
     ST  NK  OP  LU  LX  XP  TC  RT  TR            stations and routes
     SE  VD  IE  BT  LD  SK  IZ  ET                send entries to recipients
     QS  QE  OK  BB  EC  FK  FS                    responses, notices, errors
     KT                                            the command table
     AV  RI  SS                                    processes, history
     LC  LM  LT                                    command numbers, log rows
     SYSCATLG  SYSCOLS                             the catalogue

   A table met out of this order is taken early (tab_take_in_order).  The
   command-number counter LC comes late because numbers are drawn inside
   many transactions; after drawing one a transaction locks no other table
   but log rows.  The catalogue is read, never held, by every statement's
   first use of a table; only the creation of a database, which runs alone,
   holds it while it makes the tables. */

/* The rank of table (its name, e.g. "KT") in the order, from 0; -1 for a
   table the order does not name. */
int tab_lock_rank(const char *table);

/* The table of rank r, or null past the last. */
const char *tab_lock_table(int rank);

/* Locks the n tables named by tables (any order, each at most once) for the
   rest of the open transaction, in the global order.  0, or the first
   failure: LPDBI_E_AUTOCOMMIT_ON outside a transaction, 256370 for a table
   that is not in the database or not in the order.
   REQUIRES: an open transaction (zyn::sql::TxGuard). */
ZYN_NODISCARD int tab_take_in_order(const char *const *tables, int n);

#ifdef __cplusplus
}

#include <initializer_list>

namespace zyn::tabfw {

/* tab_take_in_order over a list: take_in_order({"KT", "SE"}). */
[[nodiscard]] int take_in_order(std::initializer_list<const char *> tables);

/* take_in_order at the start of a transaction whose own statements would
   lock the same tables anyway: a failure (traced) only leaves them to lock
   as they come. */
void take_early(std::initializer_list<const char *> tables);

/* take_early of the tables a station's change, deletion or load writes: AC,
   ST, NK, OP, LU, LX, XP, TC and RT. */
void take_station_tables();

/* Every table of the order that the database has, but the catalogue, for a
   transaction that may write any of them (a load of a dump).  0, or the
   first failure other than a missing table. */
[[nodiscard]] int take_all_tables();

}  // namespace zyn::tabfw
#endif

#endif
