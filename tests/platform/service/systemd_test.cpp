// The systemd monitor control against stand-in systemctl and pkexec
// scripts: the unit's states as the poll reads them, a missing unit, and
// start and stop handed over without waiting (through pkexec unless root).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/service/monctl.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace zyn::service {
namespace {

// Checks the control without a running systemd: it is pointed at a temporary directory whose shell
// scripts play the two tools. A test writes the unit's states with Set, drives the control, and
// compares the status or the recorded command lines. Queries are answered straight from the state
// files, while start and stop return before their tools have finished, so Calls polls for their
// traces. The calls file only grows, so the expected text and line count cover the whole test so
// far.
class SystemdTools {
 public:
  SystemdTools() {
    // systemctl answers "show" from the files load and active, and records
    // every other call; pkexec records itself and runs what it was given.
    Script("systemctl",
           "#!/bin/sh\n"
           "d=$(dirname \"$0\")\n"
           "if [ \"$1\" = show ]; then\n"
           "  [ -f \"$d/fail\" ] && exit 1\n"
           "  echo \"Id=$5\"; echo \"LoadState=$(cat \"$d/load\")\"; echo \"ActiveState=$(cat \"$d/active\")\"\n"
           "  exit 0\n"
           "fi\n"
           "echo \"systemctl $*\" >> \"$d/calls\"\n");
    // pkexec writes its line before exec turns it into systemctl, so one elevated request leaves
    // two lines, always in that order.
    Script("pkexec",
           "#!/bin/sh\n"
           "echo \"pkexec $1\" >> \"$(dirname \"$0\")/calls\"\n"
           "exec \"$@\"\n");
    // An installed but stopped unit is the starting point; "show" reads both files, so they are
    // written before any query.
    Set("load", "loaded");
    Set("active", "inactive");
  }
  const std::string& dir() const { return tmp_.path(); }
  // The stream is a temporary and closes at the end of the statement, so a script started next
  // reads the whole value. The old value is replaced, and $(cat) drops the line end.
  void Set(const std::string& name, const std::string& value) { std::ofstream(tmp_.file(name)) << value << "\n"; }
  // The recorded calls once count lines are there (the tools run detached).
  std::string Calls(int count) const {
    std::string text;
    // Waits at most 200 times 25 ms, 5 seconds, then returns what is there; lines that never came
    // show up as a difference in the caller's comparison.
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(tmp_.file("calls"));
      std::stringstream ss;
      ss << in.rdbuf();
      text = ss.str();
      if (std::count(text.begin(), text.end(), '\n') >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return text;
  }

 private:
  // The file is closed before chmod and before it is run; Linux refuses to execute a file that is
  // still open for writing.
  void Script(const std::string& name, const std::string& text) {
    std::ofstream(tmp_.file(name)) << text;
    ::chmod(tmp_.file(name).c_str(), 0755);
  }
  zyn::test::TempDir tmp_;
};

struct StateCase {
  const char* name;
  const char* active;
  int state;
  int wait_ms;
};
class SystemdState : public ::testing::TestWithParam<StateCase> {};

TEST_P(SystemdState, TheUnitsActiveStateGivesTheMonitorState) {
  SystemdTools tools;
  tools.Set("active", GetParam().active);
  auto control = MakeSystemdControl("zynMonitor.service", tools.dir());
  MonitorStatus s;
  ASSERT_EQ(control->Query(&s), 0);
  EXPECT_EQ(s.state, GetParam().state);
  EXPECT_EQ(s.wait_ms, GetParam().wait_ms);
}
// Settled states come with a wait of 1000 ms and changing ones with 500 ms; "reloading" counts as
// running, "failed" as stopped.
INSTANTIATE_TEST_SUITE_P(States, SystemdState,
                         ::testing::Values(StateCase{"active", "active", kMonitorRunning, 1000},
                                           StateCase{"reloading", "reloading", kMonitorRunning, 1000},
                                           StateCase{"inactive", "inactive", kMonitorStopped, 1000},
                                           StateCase{"failed", "failed", kMonitorStopped, 1000},
                                           StateCase{"activating", "activating", kMonitorChanging, 500},
                                           StateCase{"deactivating", "deactivating", kMonitorChanging, 500}),
                         zyn::test::NamedCase{});

TEST(Systemd, AUnitThatIsNotInstalledIsNoService) {
  SystemdTools tools;
  tools.Set("load", "not-found");
  auto control = MakeSystemdControl("zynMonitor.service", tools.dir());
  MonitorStatus s;
  EXPECT_EQ(control->Query(&s), kSvcDoesNotExist);
  // Now "show" exits with 1 before it prints a state. The failed command must give the same error
  // as the "not-found" answer, which came with exit status 0.
  tools.Set("fail", "1");
  EXPECT_EQ(control->Query(&s), kSvcDoesNotExist);
  EXPECT_EQ(control->OSMajorVersion(), 6);
}

TEST(Systemd, StartAndStopAreHandedToSystemctlWithoutWaiting) {
  SystemdTools tools;
  auto control = MakeSystemdControl("zynMonitor.service", tools.dir());
  EXPECT_EQ(control->Start(), 0);
  const bool root = ::geteuid() == 0;
  const std::string systemctl = tools.dir() + "/systemctl";
  std::string want = root ? "" : "pkexec " + systemctl + "\n";
  want += "systemctl start --no-block zynMonitor.service\n";
  // Waiting for the start's lines before calling Stop fixes the order in the file: two then four
  // lines through pkexec, one then two as root.
  EXPECT_EQ(tools.Calls(root ? 1 : 2), want);
  EXPECT_EQ(control->Stop(), 0);
  want += root ? "" : "pkexec " + systemctl + "\n";
  want += "systemctl stop --no-block zynMonitor.service\n";
  EXPECT_EQ(tools.Calls(root ? 2 : 4), want);
}

TEST(Systemd, AMissingSystemctlIsAMissingProgram) {
  zyn::test::TempDir empty;
  auto control = MakeSystemdControl("zynMonitor.service", empty.path());
  MonitorStatus s;
  EXPECT_EQ(control->Query(&s), kSvcDoesNotExist);
  // As root the program itself is missing; otherwise pkexec is.
  EXPECT_EQ(control->Start(), kSvcPathNotFound);
  EXPECT_EQ(RunElevated(empty.file("nothing"), {}, empty.path()), ENOENT);
}

}  // namespace
}  // namespace zyn::service
