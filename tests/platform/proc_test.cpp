// Process handles: a detached start that leaves no child behind, what a
// handle reports about a running and an ended process, and termination
// through the handle.
#include "platform/proc/proc.h"
#include "platform/proc/shell.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/child.h"
#include "tests/support/dates.h"
#include "tests/support/temp_dir.h"


namespace {

using zyn::proc::Process;

// Starts real children and checks the process layer from outside: detached starts, handles opened
// by pid, and runs that wait for an exit status. In the handle tests the test stays the parent, so
// after terminate() the child is dead but still unreaped until waitpid. That lets one handle be
// seen on a running, an ended and a reaped process. The fixed sleeps let the child reach its
// program or set its signal handling before the handle looks at it.
TEST(Proc, DetachedStartRunsTheProgramWithItsArgumentsAndLeavesNoChild) {
  zyn::test::TempDir tmp;
  const std::string out = tmp.file("out");
  pid_t pid = -1;
  // After sh -c's script the next word is $0 and the one after it $1. "one two" must stay one
  // word: split up, $0 and $1 would be "one" and "two" and the 3 would be lost.
  ASSERT_EQ(zyn::proc::spawn_detached("/bin/sh", {"-c", "echo \"$0 $1\" > '" + out + "'", "one two", "3"}, &pid), 0);
  EXPECT_GT(pid, 0);
  // The redirection creates the file before echo writes to it, so an empty read means look again,
  // for up to 500 rounds of 10 ms.
  for (int i = 0; i < 500; ++i) {
    std::ifstream f(out);
    std::string line;
    if (std::getline(f, line) && !line.empty()) {
      EXPECT_EQ(line, "one two 3");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // With WNOHANG a child still running would give 0; -1 with ECHILD means that there is no child
  // at all. errno is read next, before another call can change it.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "not a child of the caller";
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(zyn::proc::spawn_detached("/nonexistent/program", {}, &pid), ENOENT);
  EXPECT_EQ(zyn::proc::spawn_detached("relative", {}, &pid), EINVAL);
}

TEST(Proc, AHandleReportsProgramAndStartAndTerminates) {
  const time_t before = time(nullptr);
  const pid_t child = zyn::test::start_program("/bin/sleep", {"sleep", "30"});
  ASSERT_GT(child, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Process p;
  ASSERT_EQ(p.open(child), zyn::proc::kProcOk);
  EXPECT_TRUE(p.running());
  std::string exe;
  ASSERT_EQ(p.exe(&exe), zyn::proc::kProcOk);
  EXPECT_EQ(zyn::proc::real_path(exe), zyn::proc::real_path("/bin/sleep"));
  int64_t started = 0;
  ASSERT_EQ(p.start_time(&started), zyn::proc::kProcOk);
  // time() drops the fraction of a second, so two seconds are allowed on either side.
  EXPECT_GE(started, static_cast<int64_t>(before) - 2);
  EXPECT_LE(started, static_cast<int64_t>(zyn::test::fine_now()) + 2);
  EXPECT_TRUE(zyn::proc::exists(child));
  ASSERT_EQ(p.terminate(3000), zyn::proc::kProcOk);
  // The child is not reaped yet, so its pid still exists; the handle must report it as ended all
  // the same.
  EXPECT_FALSE(p.running());
  EXPECT_EQ(p.exe(&exe), zyn::proc::kProcGone);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(p.open(child), zyn::proc::kProcGone) << "reaped";
  EXPECT_FALSE(zyn::proc::exists(child));
}

TEST(Proc, AProcessThatIgnoresSigtermIsKilled) {
  const pid_t child = zyn::test::spawn([] {
    ::signal(SIGTERM, SIG_IGN);
    ::pause();
    return 0;
  });
  ASSERT_GT(child, 0);
  // A SIGTERM that came before the child's signal() call would end it at once, and the test would
  // see SIGTERM instead of SIGKILL.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Process p;
  ASSERT_EQ(p.open(child), zyn::proc::kProcOk);
  ASSERT_EQ(p.terminate(200), zyn::proc::kProcOk);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace

namespace {

// A program run by argument vector: each argument reaches it as one word,
// never read by a shell; its exit status comes back.
TEST(RunProgram, TheArgumentsReachTheProgramAsTheyAreAndItsExitStatusComesBack) {
  zyn::test::TempDir tmp;
  const std::string marker = tmp.file("marker");
  // Both results start with values the run must replace, so one left unwritten shows.
  int code = -1;
  bool late = true;
  // "sh" becomes $0, leaving two arguments: exit $# gives 2, and a split "a b" gives 9.
  ASSERT_EQ(zyn::proc::run_program("/bin/sh", {"-c", "test \"$1\" = 'a b' || exit 9; exit $#", "sh", "a b",
                                               "$(touch " + marker + ")"},
                                   0, &code, &late),
            0);
  EXPECT_EQ(code, 2);
  EXPECT_FALSE(late);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "an argument was run by a shell";
}

TEST(RunProgram, AMissingProgramIsItsErrnoAndALateOneIsEnded) {
  int code = -1;
  bool late = false;
  EXPECT_EQ(zyn::proc::run_program("/nonexistent/zyn-program", {}, 0, &code, &late), ENOENT);
  ASSERT_EQ(zyn::proc::run_program("/bin/sleep", {"30"}, 1, &code, &late), 0);
  EXPECT_TRUE(late);
  // An ended program reports as a shell would: 128 + 15 = 143.
  EXPECT_EQ(code, 128 + SIGTERM);
}

}  // namespace
