// The version class: asked once, a failure not kept.
#include "gui/common/winver.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cerrno>

namespace zyn::gui {
namespace {

// Counts how often the version class asks the system, by installing a counting query that passes
// through to uname unless told to fail. The fixture resets the counter and the flag before each
// test and takes the query out afterwards.
int g_calls = 0;
bool g_fail = false;

int CountingQuery(struct utsname* name) {
  ++g_calls;
  if (g_fail) {
    errno = EFAULT;
    return -1;
  }
  return ::uname(name);
}

class VersionClass : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    g_fail = false;
    // Installing a query also drops the kept answer, so each test starts by asking afresh.
    SetVersionQuery(&CountingQuery);
  }
  void TearDown() override { SetVersionQuery(nullptr); }
};

TEST_F(VersionClass, TwoCallsAskTheSystemOnce) {
  EXPECT_EQ(GetWindowsVersionClass(), 5);
  EXPECT_EQ(GetWindowsVersionClass(), 5);
  EXPECT_EQ(g_calls, 1);
  EXPECT_LT(GetWindowsVersionClass(), kVersionClassDrawsMenuShadows);
}

TEST_F(VersionClass, AFailureAnswersZeroAndTheNextCallAsksAgain) {
  g_fail = true;
  EXPECT_EQ(GetWindowsVersionClass(), 0);
  EXPECT_EQ(g_calls, 1);
  g_fail = false;
  EXPECT_EQ(GetWindowsVersionClass(), 5);
  // One failed call and one good one; the next call is answered from the kept value.
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(GetWindowsVersionClass(), 5);
  EXPECT_EQ(g_calls, 2);
}

TEST_F(VersionClass, RestoringTheQueryForgetsTheKeptAnswer) {
  EXPECT_EQ(GetWindowsVersionClass(), 5);
  SetVersionQuery(&CountingQuery);
  EXPECT_EQ(GetWindowsVersionClass(), 5);
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
}  // namespace zyn::gui
