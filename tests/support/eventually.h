// Polls a condition until it holds or a time runs out: the bounded wait of
// the tests that watch other processes.
#ifndef ZYN_TESTS_SUPPORT_EVENTUALLY_H
#define ZYN_TESTS_SUPPORT_EVENTUALLY_H

#include <chrono>
#include <functional>
#include <thread>

namespace zyn::test {

// True as soon as pred holds; false when timeout_ms passed first.  pred is
// tried every step_ms.
inline bool eventually(const std::function<bool()>& pred, int timeout_ms = 30000, int step_ms = 50) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
  }
  return true;
}

}  // namespace zyn::test

#endif
