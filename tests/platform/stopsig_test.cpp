// The stop signals: SIGINT and SIGTERM reach the handler given, the process
// goes on, and a wait that lets them through only while it waits (ppoll
// with their set blocked outside) ends at once, also for a signal that came
// before the wait began.
#include "platform/proc/stopsig.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "tests/support/case_name.h"
#include "tests/support/child.h"

namespace {

volatile sig_atomic_t g_caught = 0;
extern "C" void on_signal(int sig) { g_caught = sig; }

struct SignalCase {
  const char* name;
  int sig;
};

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignal, ReachesTheHandlerAndTheProcessGoesOn) {
  const int sig = GetParam().sig;
  zyn::test::in_child([sig] {
    ASSERT_EQ(zyn::proc::catch_stop_signals(on_signal), 0);
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_EQ(g_caught, sig);
  });
}

TEST_P(StopSignal, EndsAWaitThatBeganAfterIt) {
  const int sig = GetParam().sig;
  zyn::test::in_child([sig] {
    ASSERT_EQ(zyn::proc::catch_stop_signals(on_signal), 0);
    const sigset_t stops = zyn::proc::stop_signal_set();
    sigset_t during;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &stops, &during), 0);
    ASSERT_EQ(::raise(sig), 0);  // pending: blocked until the wait
    EXPECT_EQ(g_caught, 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pollfd p{fds[0], POLLIN, 0};
    const timespec ten_seconds{10, 0};
    const auto start = std::chrono::steady_clock::now();
    const int r = ::ppoll(&p, 1, &ten_seconds, &during);
    const int err = errno;
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, EINTR);
    EXPECT_EQ(g_caught, sig);
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the wait did not wait for the time-out";
  });
}

const SignalCase kSignals[] = {{"Sigint", SIGINT}, {"Sigterm", SIGTERM}};

INSTANTIATE_TEST_SUITE_P(Platform, StopSignal, ::testing::ValuesIn(kSignals), zyn::test::NamedCase());

}  // namespace
