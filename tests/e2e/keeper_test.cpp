// The keeper of the whole-system tests' programs: what its programs start
// stays below it when their parent is killed, and nothing below it outlives
// it, whether the test ends it or the test program dies.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/keeper.h"

namespace zyn::test {
namespace {

// Whether pid has ended within timeout_ms (a zombie that waits for a
// reaper elsewhere has ended).
bool gone_within(pid_t pid, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::set<pid_t> pids_of(const std::vector<KeptProcess>& procs, const std::string& program) {
  std::set<pid_t> out;
  for (const KeptProcess& p : procs)
    if (p.program() == program) out.insert(p.pid);
  return out;
}

TEST(Keeper, OrphansStayBelowItAndEndWithIt) {
  std::set<pid_t> sleepers;
  {
    Keeper keeper({[] { return start_program("/bin/sh", {"sh", "-c", "sleep 300 & sleep 300 & wait"}); }});
    const pid_t sh = keeper.start(0);
    ASSERT_GT(sh, 0);
    for (int i = 0; i < 250 && sleepers.size() < 2; ++i) {
      sleepers = pids_of(keeper.processes(), "sleep");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(sleepers.size(), 2u);
    ASSERT_EQ(::kill(sh, SIGKILL), 0);
    EXPECT_EQ(keeper.wait(sh, 10000), 128 + SIGKILL);
    // The orphans came to the keeper.
    const std::vector<KeptProcess> now = keeper.processes();
    EXPECT_EQ(pids_of(now, "sleep"), sleepers);
    for (const KeptProcess& p : now) EXPECT_EQ(p.ppid, keeper.pid()) << p.pid;
    EXPECT_EQ(keeper.wait(*sleepers.begin(), 0), -1) << "a sleeper still runs";
  }
  for (pid_t p : sleepers) EXPECT_TRUE(gone_within(p, 10000)) << p;
}

// How the test program ends without ending its keeper.
enum class TestEnd { kExit, kGroupTerm };
struct EndCase {
  const char* name;
  TestEnd end;
};
class KeeperOfADyingTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(KeeperOfADyingTest, ItsProgramsEnd) {
  const TestEnd end = GetParam().end;
  Pipe told;
  const pid_t test = spawn([&] {
    (void)::setpgid(0, 0);  // a group as a time-out would signal it whole
    // A test program that dies without ending its keeper.
    auto* keeper = new Keeper({[] { return start_program("/bin/sleep", {"sleep", "300"}); }});
    const pid_t sleeper = keeper->start(0);
    for (size_t i = 0; i < sizeof sleeper; ++i) told.signal(reinterpret_cast<const char*>(&sleeper)[i]);
    if (end == TestEnd::kExit) ::_exit(0);
    ::pause();  // until the group's SIGTERM
    return 0;
  });
  ASSERT_GT(test, 0);
  pid_t sleeper = 0;
  for (size_t i = 0; i < sizeof sleeper; ++i) reinterpret_cast<char*>(&sleeper)[i] = told.wait(20000);
  if (end == TestEnd::kGroupTerm) {
    EXPECT_EQ(::kill(-test, SIGTERM), 0);
  }
  EXPECT_EQ(wait_child(test, 20000), end == TestEnd::kExit ? 0 : 128 + SIGTERM);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(gone_within(sleeper, 10000)) << sleeper;
}

const EndCase kEnds[] = {{"Exit", TestEnd::kExit}, {"SigtermToItsGroup", TestEnd::kGroupTerm}};
INSTANTIATE_TEST_SUITE_P(Ends, KeeperOfADyingTest, ::testing::ValuesIn(kEnds), NamedCase());

}  // namespace
}  // namespace zyn::test
