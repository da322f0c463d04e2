// SIGINT and SIGTERM for the bench programs: the handler only notes the
// request; the bench ends its round at the next look and leaves through its
// destructors, which stop what it started and remove its directories.
#ifndef ZYN_BENCH_BENCH_STOP_H
#define ZYN_BENCH_BENCH_STOP_H

#include <signal.h>

#include <csignal>

namespace zyn::bench {

inline volatile std::sig_atomic_t g_stop_requested = 0;

inline void stop_on_signals() {
  struct sigaction sa {};
  sa.sa_handler = [](int) { g_stop_requested = 1; };
  (void)sigaction(SIGINT, &sa, nullptr);
  (void)sigaction(SIGTERM, &sa, nullptr);
}

inline bool stop_requested() { return g_stop_requested != 0; }

// The exit code of a bench that was stopped by a signal.
inline constexpr int kStopped = 130;

}  // namespace zyn::bench

#endif
