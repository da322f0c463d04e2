// Unique-process semaphores and the monitor's wake-up between real processes.
// Every call runs in a fresh child process (its own environment file, its own
// per-process names); the parent only starts, steers and checks them.
#include "core/base/rpxunq.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/named_child.h"
#include "platform/named/named.h"

using namespace zyn::test;

namespace {

// Checks the semaphore calls and the monitor wake-up by return codes, which travel from child to
// parent as an exit status or as single bytes. run_role is the child's side and picks one action
// by role name; the RpxUnq fixture starts such children with the environment of one installation,
// so they meet on the same names unless a test brings a second one. A test that needs a holder or
// a monitor first reads its opening byte, because only then is the take or the creation known to
// be finished.
int run_role(const std::string& role) {
  const char* name = child_arg("ZYN_NAME");
  if (role == "take_hold") {
    // Takes, reports, and on 'r' releases and reports again; then waits.
    child_say(static_cast<char>(rpxunq(RPXUNQ_TAKE, name)));
    // Without an 'r' from the parent the child skips the release and ends with status 0 while
    // still holding. After a release it waits once more, so that a later take succeeds through the
    // release and not through the end of this process.
    if (child_await() == 'r') {
      child_say(static_cast<char>(rpxunq(RPXUNQ_RELEASE, name)));
      child_await();
    }
    return 0;
  }
  if (role == "take") return rpxunq(RPXUNQ_TAKE, name);
  if (role == "test") return rpxunq(RPXUNQ_TEST, name);
  if (role == "test_then_take") {
    int rc = rpxunq(RPXUNQ_TEST, name);
    // The offset tells the two calls apart: a test that finds the semaphore held ends with 104, a
    // take that does with a plain 4.
    return rc != 0 ? 100 + rc : rpxunq(RPXUNQ_TAKE, name);
  }
  if (role == "release") return rpxunq(RPXUNQ_RELEASE, name);
  if (role == "wake") {
    if (std::strcmp(child_arg("ZYN_DB_OPEN"), "1") == 0) lpdiag_set_db_open(1);
    int count = std::atoi(child_arg("ZYN_COUNT"));
    int kind = std::atoi(child_arg("ZYN_KIND"));
    // A count that reads as 0 or less still makes one call, so tests that set no ZYN_COUNT get
    // exactly one result byte.
    for (int i = 0; i < (count > 0 ? count : 1); ++i) {
      child_say(static_cast<char>(rpx_wake_monitor(kind != 0 ? kind : RPX_WAKE_RELEASE)));
    }
    return 0;
  }
  if (role == "monitor") {
    // The monitor's side of the wake-up semaphore, on the name of this module.
    char wake[RPX_MONWAKE_NAME_SIZE];
    char db[LPENV_VALUE_SIZE];
    // 90 and 91 mark a failed set-up, apart from the results the tests look for.
    if (rpx_monwake_name(wake) != 0 || lpenv(LPENV_GETENV, "DB", db) != 0) return 90;
    zyn::named::WakeSemaphore ws;
    if (ws.create(db, wake) != zyn::named::kNamedOk) return 91;
    // Sent only once the semaphore exists, so a parent that has read 'r' can start wakers at once.
    child_say('r');
    if (std::strcmp(child_arg("ZYN_MODE"), "wait") == 0) return ws.wait(zyn::test::kChildWaitMs);
    child_await();
    // Read only after the parent's byte, when the wakers are done; the count goes out as one byte,
    // which is enough for the 20 expected at most.
    child_say(static_cast<char>(ws.count()));
    child_await();
    return 0;
  }
  if (role == "name") {
    char out[RPX_MONWAKE_NAME_SIZE];
    // The filling makes sure that the terminating zero comes from rpx_monwake_name and not from
    // memory that happened to be zero.
    std::memset(out, 'x', sizeof out);
    if (rpx_monwake_name(out) != 0) return 1;
    for (std::size_t i = 0; i < std::strlen(out); ++i) child_say(out[i]);
    return 0;
  }
  return 126;
}

class RpxUnq : public ::testing::Test {
 protected:
  TempInstallation inst_{"DB"};

  ExecChild start(const std::string& role, const std::string& name,
                  std::vector<std::pair<std::string, std::string>> more = {}) const {
    // Callers that need no process name pass an empty one, as the wake, monitor and name roles do
    // not use it.
    more.emplace_back("ZYN_NAME", name);
    return ExecChild::start(role, inst_.env(more));
  }
  int run(const std::string& role, const std::string& name,
          std::vector<std::pair<std::string, std::string>> more = {}) const {
    ExecChild c = start(role, name, std::move(more));
    return c.wait();
  }
};

// Everything the child wrote until it ended.
std::string read_all(ExecChild& c) {
  std::string out;
  // A zero byte is data here, a successful return code; only a negative value ends the loop.
  for (int b; (b = c.read_byte()) >= 0;) out.push_back(static_cast<char>(b));
  return out;
}

}  // namespace

ZYN_CHILD_ROLES(run_role);

TEST_F(RpxUnq, MonitorTakenTwiceGivesZeroThenFourAndZeroAgainAfterSigkill) {
  ExecChild first = start("take_hold", "MONITOR");
  ASSERT_EQ(first.read_byte(), 0);
  EXPECT_EQ(run("take", "MONITOR"), 4);
  ::kill(first.pid(), SIGKILL);
  // SIGKILL leaves the child no chance to release anything itself. Waiting for its end comes
  // before the next take, which could otherwise still meet the dying holder.
  EXPECT_EQ(first.wait(), 128 + SIGKILL);
  EXPECT_EQ(run("take", "MONITOR"), 0);
}

TEST_F(RpxUnq, OnlyTheFirstSixCharactersOfTheProcessNameCount) {
  ExecChild holder = start("take_hold", "MONITOR");
  ASSERT_EQ(holder.read_byte(), 0);
  struct Case {
    const char* name;
    int rc;
  } cases[] = {{"MONITOR", 4}, {"MONITO", 4}, {"MONITORING", 4}, {"MONITX", 0}, {"MONIT", 0},
               {"monitor", 0}};
  // MONITORING and MONITOR both shorten to the held MONITO and give 4; MONITX differs in the sixth
  // character, MONIT is shorter, and monitor differs in case, so they are free.
  for (const Case& c : cases) EXPECT_EQ(run("take", c.name), c.rc) << c.name;
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(RpxUnq, ObjectLivesInTheDatabasesRuntimeDirectoryWithOwnerAndGroupAccess) {
  // With a umask of 0 no permission bit is masked out, so the 0660 and 0770 found below are the
  // modes asked for at creation.
  ExecChild holder = start("take_hold", "ZYNXMT", {{"ZYN_UMASK", "0"}});
  ASSERT_EQ(holder.read_byte(), 0);
  // "\sem\" + directory + "\" with ':' -> 'x' and '\' -> '/', then sanitised.
  std::string file = inst_.db + "/.run/" +
                     zyn::named::named_file_name("/sem/" + inst_.db + "/ZYNXMT");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(::stat((inst_.db + "/.run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0770u);
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(RpxUnq, TwoDatabaseDirectoriesNeverShareOneSemaphore) {
  TempInstallation other("DB");
  ExecChild holder = start("take_hold", "MONITOR");
  ASSERT_EQ(holder.read_byte(), 0);
  // Started directly, because the fixture's start would use inst_ and not the second installation.
  // The name is the same, yet the take gives 0, while a take in the first installation still gives
  // 4.
  ExecChild second = ExecChild::start("take_hold", other.env({{"ZYN_NAME", "MONITOR"}}));
  EXPECT_EQ(second.read_byte(), 0);
  EXPECT_EQ(run("take", "MONITOR"), 4);
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
}

TEST_F(RpxUnq, TestLeavesNothingHeld) {
  EXPECT_EQ(run("test_then_take", "ZYNLGW"), 0);  // the same process can take after its test
  EXPECT_EQ(run("test", "ZYNLGW"), 0);
  ExecChild holder = start("take_hold", "ZYNLGW");
  ASSERT_EQ(holder.read_byte(), 0);
  EXPECT_EQ(run("test", "ZYNLGW"), 4);
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(RpxUnq, ReleaseFreesTheSemaphoreAndReleasingWhatIsNotHeldIsZero) {
  ExecChild holder = start("take_hold", "ZYNCOM");
  ASSERT_EQ(holder.read_byte(), 0);
  EXPECT_EQ(run("release", "ZYNCOM"), 0);  // another process's release changes nothing
  EXPECT_EQ(run("take", "ZYNCOM"), 4);
  holder.tell('r');
  EXPECT_EQ(holder.read_byte(), 0);
  // The holder is still alive in its second wait, so this 0 comes from its release alone.
  EXPECT_EQ(run("take", "ZYNCOM"), 0);
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(RpxUnq, BadActionOrNameIsInvalid) {
  // These calls run in the test process itself: 8 is returned for an unknown action, a null name
  // or an empty one.
  EXPECT_EQ(rpxunq(0, "MONITOR"), 8);
  EXPECT_EQ(rpxunq(4, "MONITOR"), 8);
  EXPECT_EQ(rpxunq(-1, "MONITOR"), 8);
  EXPECT_EQ(rpxunq(RPXUNQ_TAKE, nullptr), 8);
  EXPECT_EQ(rpxunq(RPXUNQ_TAKE, ""), 8);
  EXPECT_EQ(rpx_monwake_name(nullptr), 8);
}

TEST_F(RpxUnq, TakeInAMissingDatabaseDirectoryFails) {
  TempInstallation gone("DB", /*make_db=*/false);
  ExecChild c = ExecChild::start("take", gone.env({{"ZYN_NAME", "MONITOR"}}));
  EXPECT_EQ(c.wait(), 99);
}

TEST_F(RpxUnq, WakeNameIsTheDirectoryBetweenSemAndMonwake) {
  ExecChild c = start("name", "");
  EXPECT_EQ(read_all(c), ".sem." + inst_.db + ".MONWAKE");
  EXPECT_EQ(c.wait(), 0);
}

TEST_F(RpxUnq, WakeNameKeepsAtMost241CharactersOfTheDirectory) {
  // The directory has 251 characters whatever the length of the root, which must not exceed 250.
  // Ten of them are cut, and the name has 5 + 241 + 8 = 254 characters.
  std::string longdir = inst_.root + "/" + std::string(250 - inst_.root.size(), 'd');
  inst_.write_env("DB = '" + longdir + "'\n");
  ExecChild c = start("name", "");
  std::string name = read_all(c);
  EXPECT_EQ(name, ".sem." + longdir.substr(0, 241) + ".MONWAKE");
  EXPECT_LT(name.size(), static_cast<std::size_t>(RPX_MONWAKE_NAME_SIZE));
  EXPECT_EQ(c.wait(), 0);
}

TEST_F(RpxUnq, WakeWithoutMonitorIsEight) {
  // The database is marked open so that the 8 can only mean the missing monitor; otherwise the
  // answer would be 99.
  ExecChild c = start("wake", "", {{"ZYN_DB_OPEN", "1"}});
  EXPECT_EQ(c.read_byte(), 8);
  EXPECT_EQ(c.wait(), 0);
}

TEST_F(RpxUnq, WakeBeforeTheDatabaseIsOpenIsNinetyNineAndTouchesNothing) {
  ExecChild monitor = start("monitor", "");
  ASSERT_EQ(monitor.read_byte(), 'r');
  ExecChild closed = start("wake", "", {{"ZYN_COUNT", "3"}});
  EXPECT_EQ(read_all(closed), std::string(3, static_cast<char>(99)));
  EXPECT_EQ(closed.wait(), 0);
  // Also an unknown kind: the database check comes first.
  ExecChild closed_kind = start("wake", "", {{"ZYN_KIND", "7"}});
  EXPECT_EQ(closed_kind.read_byte(), 99);
  EXPECT_EQ(closed_kind.wait(), 0);
  // With the database open the unknown kind itself is refused, with 4, and the count read below
  // shows that it woke nobody either.
  ExecChild other_kind = start("wake", "", {{"ZYN_DB_OPEN", "1"}, {"ZYN_KIND", "3"}});
  EXPECT_EQ(other_kind.read_byte(), 4);
  EXPECT_EQ(other_kind.wait(), 0);
  monitor.tell('c');
  EXPECT_EQ(monitor.read_byte(), 0);  // no wake-up arrived
  EXPECT_EQ(monitor.wait(), 0);
}

TEST_F(RpxUnq, WaitingMonitorWakesWhenAnotherProcessReleases) {
  ExecChild monitor = start("monitor", "", {{"ZYN_MODE", "wait"}});
  ASSERT_EQ(monitor.read_byte(), 'r');
  // The monitor says 'r' before it starts to wait, so this wake-up may come first. It is not lost,
  // because the semaphore counts it.
  ExecChild writer = start("wake", "", {{"ZYN_DB_OPEN", "1"}});
  EXPECT_EQ(writer.read_byte(), 0);
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(monitor.wait(), 0);  // woken, not timed out
}

TEST_F(RpxUnq, TwentyFirstWakeBeforeTheMonitorTakesAnyIsEight) {
  ExecChild monitor = start("monitor", "");
  ASSERT_EQ(monitor.read_byte(), 'r');
  ExecChild writer = start("wake", "", {{"ZYN_DB_OPEN", "1"}, {"ZYN_COUNT", "21"}});
  std::string rcs = read_all(writer);
  // Twenty calls succeed and give zero bytes, the next finds the semaphore full and gives 8; the
  // monitor then counts 20, so the refused call added nothing.
  EXPECT_EQ(rcs, std::string(20, '\0') + std::string(1, '\x08'));
  EXPECT_EQ(writer.wait(), 0);
  monitor.tell('c');
  EXPECT_EQ(monitor.read_byte(), 20);
  EXPECT_EQ(monitor.wait(), 0);
  // The monitor ended: the next wake-up finds none.
  ExecChild late = start("wake", "", {{"ZYN_DB_OPEN", "1"}});
  EXPECT_EQ(late.read_byte(), 8);
  EXPECT_EQ(late.wait(), 0);
}

TEST(RpxIfsName, HandsTheNameThroughUnchanged) {
  char name[] = "/var/lib/zyn/TEMP/d0000001.dat";
  // Compares the pointers: the caller's own buffer comes back, not a copy. The next check is for
  // its contents.
  EXPECT_EQ(rpx_ifsname(name), name);
  EXPECT_STREQ(name, "/var/lib/zyn/TEMP/d0000001.dat");
}
