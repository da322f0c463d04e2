// The dispatcher's worker list and clip board.
//
// The list is a pool of entries that holds the handles in ascending order
// at its front and 0 in every free entry behind them.  The pool is made
// with 3 entries at the first insertion and replaced by one 3 entries larger
// when it is full; the handles are copied over in order.  The clip board is
// a ring of 1024 slots with a write and a read index: the job loop notes a
// worker's end there and later removes all noted handles in one sweep.
//
// Invariants, checked by check_pool() before every change and enumeration
// (a violation is the "list corrupt" code of the operation):
//   1. the first count_ entries are above 0 and in ascending order;
//   2. every entry behind them is 0; count_ never exceeds the pool's size.
#include "server/sp/spworkers.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "core/base/lpdiag.h"
#include "server/sp/spcodes.h"

namespace {

constexpr size_t kPoolStep = 3;

struct WorkerList {
  std::vector<int> pool_;
  size_t count_ = 0;
  std::array<int, SP_CLIPBOARD_SLOTS> clip_{};
  size_t write_ = 0;
  size_t read_ = 0;
};
WorkerList g_list;

bool check_pool() {
  const auto& pool = g_list.pool_;
  if (g_list.count_ > pool.size()) return false;
  for (size_t i = 0; i < g_list.count_; ++i) {
    if (pool[i] <= 0 || (i > 0 && pool[i - 1] > pool[i])) return false;
  }
  return std::all_of(pool.begin() + static_cast<std::ptrdiff_t>(g_list.count_), pool.end(),
                     [](int v) { return v == 0; });
}

// Replaces the pool by one kPoolStep entries larger; false without memory.
bool grow_pool() {
  try {
    std::vector<int> bigger(g_list.pool_.size() + kPoolStep, 0);
    if (!g_list.pool_.empty()) {
      LPDIAG("zynsp", "p", 14, "plInsert (): transfer all %zu pid's from the old to the new list (len %zu).",
             g_list.count_, bigger.size());
    }
    std::copy_n(g_list.pool_.begin(), g_list.count_, bigger.begin());
    g_list.pool_.swap(bigger);
    return true;
  } catch (const std::bad_alloc&) {
    LPDIAG("zynsp", "p", 1, "plMalloc (): couldn't allocate memory for pid list.");
    return false;
  }
}

}  // namespace

extern "C" void plInit(void) {
  g_list.pool_.clear();
  g_list.count_ = 0;
  g_list.clip_.fill(0);
  g_list.write_ = 0;
  g_list.read_ = 0;
}

extern "C" int plFree(void) {
  std::vector<int>().swap(g_list.pool_);
  g_list.count_ = 0;
  return SP_OK;
}

extern "C" int plInsert(int handle) {
  LPDIAG("zynsp", "p", 14, "plInsert (%d) entered.", handle);
  if (!check_pool()) {
    LPDIAG("zynsp", "p", 1, "plInsert (): pid list corrupt.");
    return SP_ERR_PL_CORRUPT_INSERT;
  }
  if (g_list.count_ == g_list.pool_.size()) {
    LPDIAG("zynsp", "p", 10, g_list.pool_.empty() ? "plInsert (): first need to allocate space."
                                                  : "plInsert (): need to allocate more space.");
    if (!grow_pool()) return SP_ERR_PL_NOMEM;
  }
  auto& pool = g_list.pool_;
  const auto used_end = pool.begin() + static_cast<std::ptrdiff_t>(g_list.count_);
  const auto at = std::lower_bound(pool.begin(), used_end, handle);
  std::move_backward(at, used_end, used_end + 1);
  *at = handle;
  ++g_list.count_;
  LPDIAG("zynsp", "p", 12, "plInsert (): inserted pid %d.", handle);
  return SP_OK;
}

extern "C" int plRemove(int handle) {
  if (!check_pool()) {
    LPDIAG("zynsp", "p", 1, "plRemove (): pid list corrupt.");
    return SP_ERR_PL_CORRUPT_REMOVE;
  }
  auto& pool = g_list.pool_;
  const auto used_end = pool.begin() + static_cast<std::ptrdiff_t>(g_list.count_);
  const auto at = std::lower_bound(pool.begin(), used_end, handle);
  if (handle <= 0 || at == used_end || *at != handle) {
    LPDIAG("zynsp", "p", 4, "plRemove (): couldn't find pid %d.", handle);
    return SP_ERR_PL_NOTFOUND;
  }
  std::move(at + 1, used_end, at);
  *(used_end - 1) = 0;
  --g_list.count_;
  LPDIAG("zynsp", "p", 12, "plRemove (): pid %d removed.", handle);
  return SP_OK;
}

extern "C" int plEnum(SpWorkerCallback callback) {
  if (!check_pool()) {
    LPDIAG("zynsp", "p", 1, "plEnum (): pid list corrupt.");
    return SP_ERR_PL_CORRUPT_ENUM;
  }
  if (g_list.count_ == 0) {
    LPDIAG("zynsp", "p", 12, "plEnum (): list is empty.");
    return SP_ERR_PL_EMPTY;
  }
  // A copy, so that a callback may change the list.
  const std::vector<int> handles(g_list.pool_.begin(),
                                 g_list.pool_.begin() + static_cast<std::ptrdiff_t>(g_list.count_));
  for (const int handle : handles) {
    LPDIAG("zynsp", "p", 12, "plEnum (): cb (pid %d).", handle);
    if (callback(handle) != 0) break;
  }
  return SP_OK;
}

extern "C" int plAddToClipBoard(int handle) {
  g_list.clip_[g_list.write_] = handle;
  g_list.write_ = (g_list.write_ + 1) % SP_CLIPBOARD_SLOTS;
  return SP_OK;
}

extern "C" int plRemoveFromClipBoard(void) {
  LPDIAG("zynsp", "p", 12, "plRemoveFromClipBoard (): rdptr %zu.", g_list.read_);
  while (g_list.clip_[g_list.read_] != 0) {
    const int handle = g_list.clip_[g_list.read_];
    LPDIAG("zynsp", "p", 12, "plRemoveFromClipBoard (): remove pid %d.", handle);
    (void)plRemove(handle);  // an unknown handle is traced and leaves the list as it is
    g_list.clip_[g_list.read_] = 0;
    g_list.read_ = (g_list.read_ + 1) % SP_CLIPBOARD_SLOTS;
  }
  return SP_OK;
}

extern "C" size_t plPoolSize(void) { return g_list.pool_.size(); }
extern "C" size_t plCount(void) { return g_list.count_; }
