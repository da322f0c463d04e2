// Tests of the waiting functions: pauses of the asked length, arguments out
// of the 16-bit range, and the host-name look-up.
#include "core/base/waiting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <climits>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(Lpwait, MillisecondPauseWaitsAtLeastThatLong) {
  auto start = Clock::now();
  EXPECT_EQ(lpwait_ms(30), 0);
  EXPECT_GE(ElapsedMs(start), 30);
}

TEST(Lpwait, SecondPauseWaitsAtLeastThatLong) {
  auto start = Clock::now();
  EXPECT_EQ(lpwait(1), 0);
  EXPECT_GE(ElapsedMs(start), 1000);
}

TEST(Lpwait, ZeroAndNegativePausesReturnAtOnce) {
  auto start = Clock::now();
  EXPECT_EQ(lpwait(0), 0);
  EXPECT_EQ(lpwait(-3), 0);
  EXPECT_EQ(lpwait_ms(0), 0);
  EXPECT_EQ(lpwait_ms(SHRT_MIN), 0);
  // 40000 does not fit 16 bits: it arrives negative and does not wait.
  EXPECT_EQ(lpwait_ms(static_cast<short>(40000)), 0);
  EXPECT_LT(ElapsedMs(start), 1000);
}

TEST(LpwaitGethostbyname, ResolvesLocalNames) {
  struct hostent* h = lpwait_gethostbyname("127.0.0.1");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(std::memcmp(h->h_addr_list[0], "\x7f\x00\x00\x01", 4), 0);
  h = lpwait_gethostbyname("localhost");
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h->h_addr_list[0], nullptr);
}

TEST(LpwaitGethostbyname, NullNameGivesNull) { EXPECT_EQ(lpwait_gethostbyname(nullptr), nullptr); }

}  // namespace
