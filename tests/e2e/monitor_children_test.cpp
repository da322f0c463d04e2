// The children of a killed monitor on a test site: a monitor is killed with
// SIGKILL at a chosen moment of the start of its children (transmitter, log
// gateway, post-processing service), and a second monitor is started as a
// user would start it.  Then exactly one transmitter, one log gateway and
// one post-processing service run, each started after the second monitor
// (so none is the first monitor's), and they stay so; when the second
// monitor ends on request, nothing of the site is left running.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/named/named.h"
#include "tests/e2e/road.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/procs.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

// One process of the site: its program (the kernel's short name) and when
// it started (clock ticks since boot).
struct Proc {
  pid_t pid = 0;
  std::string program;
  unsigned long long started = 0;
};

// The program and start of a live process; false for one that has ended
// or is a zombie.
bool read_stat(pid_t pid, Proc* p) {
  p->pid = pid;
  p->started = start_ticks(pid);
  (void)stat_fields(pid, &p->program);
  return p->started != 0;
}

// The live processes of the site, read once.
std::vector<Proc> site_processes(const Site& s) {
  std::vector<Proc> out;
  for (pid_t pid : processes_of(s.env_file())) {
    Proc p;
    if (read_stat(pid, &p)) out.push_back(p);
  }
  return out;
}

std::string describe(const std::vector<Proc>& procs) {
  std::string out;
  for (const Proc& p : procs) out += std::to_string(p.pid) + " " + p.program + " @" + std::to_string(p.started) + "\n";
  return out.empty() ? std::string("(none)\n") : out;
}

// The moment of the first monitor's start at which it is killed.
enum class Moment {
  kAtOnce,               // right after its start, before any child
  kGatewayStarted,       // the gateway's process exists
  kGatewayUp,            // the gateway's presence event is there
  kServiceStarted,       // the post-processing service's process exists
  kTransmitterStarted,   // the transmitter's process exists
  kTransmitterUp,        // the transmitter holds its unique name
  kEverythingRuns,       // the transmitter's listener takes calls
};

struct KillCase {
  const char* name;
  Moment moment;
};

bool runs_program(const Site& s, const char* program) {
  for (const Proc& p : site_processes(s))
    if (p.program == program) return true;
  return false;
}

// Whether the moment has come (one look).
bool reached(const Site& s, Moment m) {
  const std::string db = s.db_dir();
  switch (m) {
    case Moment::kAtOnce: return true;
    case Moment::kGatewayStarted: return runs_program(s, "zynlgw");
    case Moment::kGatewayUp: return zyn::named::named_object_exists(db, "zynLogEvent/" + db + "/lgw");
    case Moment::kServiceStarted: return runs_program(s, "zynsp");
    case Moment::kTransmitterStarted: return runs_program(s, "zynxmt");
    case Moment::kTransmitterUp:
      return zyn::named::named_unique_test(db, "\\sem\\" + db + "\\ZYNXMT") == zyn::named::kNamedHeld;
    case Moment::kEverythingRuns: return wait_for_listener(s.port(), 0);
  }
  return false;
}

class KilledMonitor : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledMonitor, TheNextMonitorRunsTheOnlyChildren) {
  Site site("KILLMON");
  site.set_parm("SLEEP", "1");  // the monitor looks after its children every second
  site.set_parm("TCPIPRCV", "1");  // the transmitter's listener
  site.use_gateway(free_loopback_port());
  zyn::e2e::Keeper keeper({site.env_file()});

  const pid_t first = site.start("zynmon", {"console"});
  ASSERT_GT(first, 0);
  const bool came = zyn::test::eventually([&] { return reached(site, GetParam().moment); }, 60000, 1);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_EQ(Site::wait(first, 60000), 128 + SIGKILL);
  ASSERT_TRUE(came) << "the moment did not come\n" << site.output(first) << describe(site_processes(site));

  const pid_t second = site.start("zynmon", {"console"});
  ASSERT_GT(second, 0);
  Proc mon;
  ASSERT_TRUE(read_stat(second, &mon));
  // Exactly one of each child, none older than the second monitor.
  std::vector<Proc> seen;
  const auto only_new_children = [&] {
    seen = site_processes(site);
    std::map<std::string, int> count;
    for (const Proc& p : seen) {
      if (p.program == "zyncom" || p.pid == second) continue;  // listeners and senders come and go
      if (p.started < mon.started) return false;
      ++count[p.program];
    }
    return count == std::map<std::string, int>{{"zynlgw", 1}, {"zynsp", 1}, {"zynxmt", 1}};
  };
  EXPECT_TRUE(zyn::e2e::eventually(only_new_children, 60000))
      << "first " << first << ", second " << second << " @" << mon.started << ":\n"
      << describe(seen) << site.output(second);
  EXPECT_TRUE(wait_for_listener(site.port())) << site.output(second);
  const std::vector<Proc> settled = seen;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(only_new_children()) << "after a while:\n" << describe(seen);
  std::vector<pid_t> before, after;
  for (const Proc& p : settled)
    if (p.program != "zyncom") before.push_back(p.pid);
  for (const Proc& p : seen)
    if (p.program != "zyncom") after.push_back(p.pid);
  EXPECT_EQ(before, after) << "the children changed:\n" << describe(settled) << describe(seen);

  ASSERT_EQ(::kill(second, SIGTERM), 0);
  EXPECT_EQ(Site::wait(second, 60000), 0) << site.output(second);
  EXPECT_TRUE(zyn::e2e::eventually([&] { return (seen = site_processes(site)).empty(); }, 30000))
      << "left running:\n" << describe(seen);
}

const KillCase kMoments[] = {
    {"AtOnce", Moment::kAtOnce},
    {"WhenTheGatewayStarts", Moment::kGatewayStarted},
    {"WhenTheGatewayIsUp", Moment::kGatewayUp},
    {"WhenTheServiceStarts", Moment::kServiceStarted},
    {"WhenTheTransmitterStarts", Moment::kTransmitterStarted},
    {"WhenTheTransmitterIsUp", Moment::kTransmitterUp},
    {"WhenEverythingRuns", Moment::kEverythingRuns},
};
INSTANTIATE_TEST_SUITE_P(Start, KilledMonitor, ::testing::ValuesIn(kMoments), NamedCase());

}  // namespace
}  // namespace zyn::test
