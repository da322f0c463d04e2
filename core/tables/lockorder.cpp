// The global lock order of the tables and the take of a transaction's
// tables in it.
//
// The order is one array; a table's rank is its place in it.  A transaction
// whose statements would meet its tables out of order (a read of the command
// table before the send entry that a later field read needs, a number drawn
// before the rows that carry it) names its tables to tab_take_in_order at
// its start, which sorts them by rank and locks each through the engine's
// early take; the statements that follow then wait for nothing new.  The
// lock-order trace (core/db/sqlif_locktrace.h) shows every lock a process
// takes while it holds others; the tests check those against this array.
//
// Invariants:
//   1. Each table of the schema appears once.
//   2. tab_take_in_order locks in ascending rank and stops at the first
//      failure (the tables taken so far stay with the transaction, whose
//      owner rolls back).
#include "core/tables/lockorder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/catalog.h"
#include "core/db/sqlif_locktrace.h"

namespace {

constexpr const char *kOrder[] = {
    "SL", "JS", "RE", "PT", "DB", "TT", "AC", "SV",                 // serial links, configuration
    "ST", "NK", "OP", "LU", "LX", "XP", "TC", "RT", "TR",           // stations and routes
    "SE", "VD", "IE", "BT", "LD", "SK", "IZ", "ET",                 // send entries to recipients
    "QS", "QE", "OK", "BB", "EC", "FK", "FS",                       // responses, notices, errors
    "KT",                                                           // the command table
    "AV", "RI", "SS",                                               // processes, history
    "LC", "LM", "LT",                                               // command numbers, log rows
    "SYSCATLG", "SYSCOLS",                                          // the catalogue
};
constexpr int kTables = static_cast<int>(sizeof kOrder / sizeof kOrder[0]);

}  // namespace

extern "C" {

int tab_lock_rank(const char *table) {
  if (table == nullptr) return -1;
  for (int i = 0; i < kTables; ++i)
    if (std::strcmp(kOrder[i], table) == 0) return i;
  return -1;
}

const char *tab_lock_table(int rank) { return rank >= 0 && rank < kTables ? kOrder[rank] : nullptr; }

int tab_take_in_order(const char *const *tables, int n) {
  std::vector<int> ranks;
  for (int i = 0; i < n; ++i) {
    const int r = tab_lock_rank(tables != nullptr ? tables[i] : nullptr);
    if (r < 0) return DBI_E_TABLE_NOT_EXIST;
    ranks.push_back(r);
  }
  std::sort(ranks.begin(), ranks.end());
  for (const int r : ranks)
    if (const int rc = zyn::sqlif::take_table(kOrder[r]); rc != 0) return rc;
  return 0;
}

}  // extern "C"

namespace zyn::tabfw {

int take_in_order(std::initializer_list<const char *> tables) {
  return tab_take_in_order(tables.begin(), static_cast<int>(tables.size()));
}

void take_early(std::initializer_list<const char *> tables) {
  if (const int rc = take_in_order(tables); rc != 0)
    LPDIAG("ZYNEXE", "o", 1, "take_early: the tables could not be taken in order (%d)", rc);
}

void take_station_tables() { take_early({"AC", "ST", "NK", "OP", "LU", "LX", "XP", "TC", "RT"}); }

int take_all_tables() {
  for (const char *t : kOrder) {
    if (std::strncmp(t, "SYS", 3) == 0) break;  // the catalogue is last
    const int rc = zyn::sqlif::take_table(t);
    if (rc != 0 && rc != DBI_E_TABLE_NOT_EXIST) return rc;
  }
  return 0;
}

}  // namespace zyn::tabfw
