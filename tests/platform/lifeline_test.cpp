// The lifeline between a supervisor and the programs it starts: a program
// started tied to its owner learns of the owner's end, SIGKILL included;
// a child takes only the read end of a pipe as its lifeline.
#include "platform/proc/lifeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace {

std::string first_line(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  return line;
}

bool appears(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (!first_line(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The owner is a child of the test that starts a shell tied to it; the
// shell reads its end until the end of file, then writes "gone".  Only the
// owner's end lets the read end: the shell must not hold the write end.
TEST(Lifeline, AProgramStartedTiedToItsOwnerSeesTheOwnerKilled) {
  zyn::test::TempDir tmp;
  const std::string out = tmp.file("out"), started = tmp.file("started");
  const pid_t owner = zyn::test::spawn([&] {
    pid_t pid = -1;
    const int rc = zyn::proc::spawn_owned(
        "/bin/sh", {"-c", "echo up > \"$1\"; read x <&\"$ZYN_OWNER_FD\"; echo gone > \"$0\"", out, started}, nullptr,
        -1, &pid);
    if (rc != 0) return 1;
    ::pause();
    return 0;
  });
  ASSERT_GT(owner, 0);
  ASSERT_TRUE(appears(started, 20000)) << "the shell did not start";
  EXPECT_EQ(first_line(out), "") << "the owner still runs";
  ASSERT_EQ(::kill(owner, SIGKILL), 0);
  EXPECT_EQ(zyn::test::wait_child(owner, 20000), 128 + SIGKILL);
  EXPECT_TRUE(appears(out, 20000)) << "the shell did not see its owner's end";
  EXPECT_EQ(first_line(out), "gone");
}

TEST(Lifeline, TheOwnersEndIsSeenWithoutWaiting) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(zyn::proc::lifeline_owner_gone(fds[0])) << "the owner lives";
  ::close(fds[1]);
  EXPECT_TRUE(zyn::proc::lifeline_owner_gone(fds[0]));
  ::close(fds[0]);
  EXPECT_FALSE(zyn::proc::lifeline_owner_gone(-1)) << "no owner: never gone";
}

// What the variable names, and whether the child takes it.
enum class Named { kNothing, kNoNumber, kReadEnd, kWriteEnd, kFile };

struct TakeCase {
  const char* name;
  Named named;
  bool taken;
};

class LifelineTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P(LifelineTake, OnlyTheReadEndOfAPipeIsTaken) {
  const TakeCase c = GetParam();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  std::string value;
  switch (c.named) {
    case Named::kNothing: break;
    case Named::kNoNumber: value = "x12"; break;
    case Named::kReadEnd: value = std::to_string(fds[0]); break;
    case Named::kWriteEnd: value = std::to_string(fds[1]); break;
    case Named::kFile: value = std::to_string(file); break;
  }
  if (c.named == Named::kNothing)
    ::unsetenv(zyn::proc::kLifelineVar);
  else
    ::setenv(zyn::proc::kLifelineVar, value.c_str(), 1);
  const int got = zyn::proc::lifeline_take();
  EXPECT_EQ(::getenv(zyn::proc::kLifelineVar), nullptr) << "the variable is removed";
  if (c.taken) {
    EXPECT_EQ(got, fds[0]);
    EXPECT_NE(::fcntl(got, F_GETFD) & FD_CLOEXEC, 0) << "not handed on to the child's children";
  } else {
    EXPECT_EQ(got, -1);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(file);
}

const TakeCase kTakes[] = {
    {"NoVariable", Named::kNothing, false},   {"NoNumber", Named::kNoNumber, false},
    {"ReadEnd", Named::kReadEnd, true},       {"WriteEnd", Named::kWriteEnd, false},
    {"OtherFile", Named::kFile, false},
};
INSTANTIATE_TEST_SUITE_P(Variable, LifelineTake, ::testing::ValuesIn(kTakes), zyn::test::NamedCase{});

}  // namespace
