// The rows of a job table in memory, for the tools that read a table whole
// (zyncheckdb, zyncleanup): the list function's rows copied into a vector
// and the list freed at once, so that no list is held while rows are
// looked up or deleted.
#ifndef ZYN_TOOLS_JOBROWS_H
#define ZYN_TOOLS_JOBROWS_H

#include <vector>

#include "core/tables/tabfw.h"

namespace zyn::tool {

// All rows of a table through its list function (head first); a failing
// read counts as an empty table.
template <class Row>
std::vector<Row> read_all(int (*list)(Row *)) {
  std::vector<Row> rows;
  Row head{};
  if (list(&head) == 0)
    for (const Row *r = &head; r != nullptr; r = r->next) {
      rows.push_back(*r);
      rows.back().next = nullptr;
    }
  (void)zyn::tabfw::free_list(&head);
  return rows;
}

}  // namespace zyn::tool

#endif
