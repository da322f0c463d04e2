// The rows of a job table in memory, for the tools that read a table whole
// (zyncheckdb, zyncleanup): the list function's rows copied into a vector
// and the list freed at once, so that no list is held while rows are
// looked up or deleted.
#ifndef ZYN_TOOLS_JOBROWS_H
#define ZYN_TOOLS_JOBROWS_H

#include <vector>

#include "core/base/dbcodes.h"
#include "core/tables/tabfw.h"

namespace zyn::tool {

// All rows of a table through its list function (head first).  *rc: 0, or
// the code of a read that failed (not of an empty table); the rows are then
// none.  Without rc a failing read counts as an empty table.
template <class Row>
std::vector<Row> read_all(int (*list)(Row *), int *rc = nullptr) {
  std::vector<Row> rows;
  Row head{};
  const int code = list(&head);
  if (code == 0)
    for (const Row *r = &head; r != nullptr; r = r->next) {
      rows.push_back(*r);
      rows.back().next = nullptr;
    }
  (void)zyn::tabfw::free_list(&head);
  if (rc != nullptr) *rc = code == RPDSQL_NO_ROW ? 0 : code;
  return rows;
}

}  // namespace zyn::tool

#endif
