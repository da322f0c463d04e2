// Test helpers of the base services: an environment file in a temporary
// directory, and a check that runs in a child process, because the
// environment and the parameter service load once per process.
#ifndef ZYN_TESTS_CORE_BASE_ENV_FIXTURE_H
#define ZYN_TESTS_CORE_BASE_ENV_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "util/proc_capture.h"

namespace zyn::test {

// Writes text to path (replacing it).
inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs check in a fresh child process (fresh environment service, parameter
// service and trace front end) and expects it to pass; the child's failures
// are printed by the child itself.
inline void in_child(const std::function<void()>& check, int timeout_ms = 20000) {
  pid_t pid = spawn([&] {
    check();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_child(pid, timeout_ms), 0) << "the check in the child process failed";
}

}  // namespace zyn::test

#endif
