// The locks a check takes while it holds other tables, against the global
// lock order of core/tables/lockorder.h: run a step under the lock-order
// capture of this process and see which locks went against the order.
#ifndef ZYN_TESTS_SUPPORT_LOCK_ORDER_H
#define ZYN_TESTS_SUPPORT_LOCK_ORDER_H

#include <functional>
#include <string>
#include <vector>

#include "core/db/sqlif_locktrace.h"
#include "core/tables/lockorder.h"

namespace zyn::test {

struct LockOrderSeen {
  int locks = 0;                    // locks taken while other tables were held
  std::vector<std::string> against;  // "held>taken (bracket)" of those against the order
};

// Runs step with the capture on; the catalogue's reads are not counted.
inline LockOrderSeen lock_order_of(const std::function<void()>& step) {
  zyn::sqlif::lock_trace_capture(true);
  step();
  LockOrderSeen seen;
  for (const zyn::sqlif::LockEdge& e : zyn::sqlif::lock_trace_take()) {
    if (e.taken == "SYSCATLG" || e.taken == "SYSCOLS") continue;
    ++seen.locks;
    const int held = tab_lock_rank(e.held.c_str());
    if (held < 0 || held >= tab_lock_rank(e.taken.c_str()))
      seen.against.push_back(e.held + ">" + e.taken + " (" + e.owner + ")");
  }
  zyn::sqlif::lock_trace_capture(false);
  return seen;
}

}  // namespace zyn::test

#endif
