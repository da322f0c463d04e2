// The monitor's resources check: an unwritable file system fails after
// DBTO attempts, one that comes back passes, a shortage below DISKSPACEERR
// runs diskspaceerr every time and keeps diskspacewarn quiet, a warning
// waits DISKSPACEDELAY, and the command line quotes every value.
#include "server/mon/monres.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "core/base/rpdprm.h"
#include "tests/server/mon/mon_fixture.h"

namespace {

using zyn::montest::MonTest;
using zyn::montest::with_db;

class MonResTest : public MonTest {
 protected:
  // The environment with TEMP at temp and the given DBTO and DBDL.
  void retry_env(const std::string& temp, int dbto, int dbdl) {
    std::string lines = env_lines();
    const std::string from = "TEMP = '" + tempdir_ + "'";
    lines.replace(lines.find(from), from.size(), "TEMP = '" + temp + "'");
    write_env(lines + "DBTO = '" + std::to_string(dbto) + "'\nDBDL = '" + std::to_string(dbdl) + "'\n");
  }
  // Scripts diskspaceerr and diskspacewarn on PATH that append their
  // arguments, one a line, to err.txt and warn.txt.
  void space_scripts() {
    bin_ = tmp_.dir("bin");
    for (const char* name : {"diskspaceerr", "diskspacewarn"}) {
      const std::string log = tmp_.path() + "/" + (name[9] == 'e' ? "err" : "warn") + ".txt";
      const std::string script = bin_ + "/" + name;
      zyn::test::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + log + "'; done\n");
      ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    }
    ::setenv("PATH", (bin_ + ":/usr/bin:/bin").c_str(), 1);
  }
  std::string bin_;
};

TEST_F(MonResTest, FileSystemThatStaysUnwritableFailsAfterItsAttempts) {
  retry_env(tmp_.path() + "/gone", 3, 0);
  with_db([] { EXPECT_EQ(checkResources(), 1); });
  EXPECT_TRUE(traced("Filesystem reconnect failed after 3 times ( 0 3 )")) << trace();
  EXPECT_EQ(trace_count("Could'nt open check file"), 3);
}

TEST_F(MonResTest, FileSystemThatComesBackPassesAndSaysAfterHowMany) {
  const std::string later = tmp_.path() + "/later";
  retry_env(later, 50, 1);
  with_db([&] {
    mon_res_set_second_ms(20);
    std::thread back([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::mkdir(later.c_str(), 0770);
    });
    EXPECT_EQ(checkResources(), 0);
    back.join();
  });
  EXPECT_TRUE(traced("Filesystem reconnect succeded after")) << trace();
  EXPECT_FALSE(traced("Filesystem reconnect failed"));
}

TEST_F(MonResTest, NoAttemptsCountAsPassed) {
  retry_env(tmp_.path() + "/gone", 0, 0);
  with_db([] { EXPECT_EQ(checkResources(), 0); });
}

TEST_F(MonResTest, ShortageBelowTheErrorRunsItsCommandEveryTimeAndNoWarning) {
  space_scripts();
  with_db([] {
    int32_t huge = 2147483647;
    ASSERT_EQ(rpdprm("set", "DISKSPACEERR", &huge), 0);
    ASSERT_EQ(rpdprm("set", "DISKSPACEWARN", &huge), 0);
    EXPECT_EQ(checkResources(), 0);
    EXPECT_EQ(checkResources(), 0);
  });
  const std::vector<std::string> err = zyn::test::lines_of(zyn::test::read_file(tmp_.path() + "/err.txt"));
  ASSERT_EQ(err.size(), 6u);  // two runs of list, threshold, smallest
  const std::string list = dbdir_ + " , " + tempdir_ + " , " + tmp_.path();
  EXPECT_EQ(err[0], list);
  EXPECT_EQ(err[1], "2147483647");
  EXPECT_EQ(err[3], list);
  EXPECT_EQ(zyn::test::read_file(tmp_.path() + "/warn.txt"), "");
}

TEST_F(MonResTest, WarningWaitsForItsDelay) {
  space_scripts();
  with_db([] {
    int32_t huge = 2147483647, zero = 0, delay = 600;
    ASSERT_EQ(rpdprm("set", "DISKSPACEWARN", &huge), 0);
    ASSERT_EQ(rpdprm("set", "DISKSPACEERR", &zero), 0);
    ASSERT_EQ(rpdprm("set", "DISKSPACEDELAY", &delay), 0);
    EXPECT_EQ(checkResources(), 0);
    EXPECT_EQ(checkResources(), 0);
  });
  EXPECT_EQ(zyn::test::lines_of(zyn::test::read_file(tmp_.path() + "/warn.txt")).size(), 3u);
  EXPECT_EQ(zyn::test::read_file(tmp_.path() + "/err.txt"), "");
}

TEST(MonSpaceCommand, EveryValueIsQuotedForTheShell) {
  char line[256];
  ASSERT_EQ(mon_space_command("diskspaceerr", "/a b , /c'd", 1000, 12, line, sizeof line), 0);
  EXPECT_STREQ(line, "diskspaceerr '/a b , /c'\\''d'  '1000'  '12'");
  EXPECT_EQ(mon_space_command("diskspaceerr", "/x", 1, 2, line, 10), 8);
}

}  // namespace
