// Every program sets its own umask at its start: started by a process whose
// umask is 000, the monitor, the transmitter, the log gateway and the
// communication process each run with 0007, and nothing a running monitor
// (with the gateway and transmitter it starts) makes in its installation is
// open to others.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/pipe/fifo.h"
#include "tests/e2e/road.h"
#include "tests/support/case_name.h"
#include "tests/support/eventually.h"
#include "tests/support/procs.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

// The "Umask:" line of a process's status ("" when it has gone).
std::string umask_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Umask:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  return "";
}

// The files and directories below dir (dir itself too) that others may use.
void open_to_others(const std::string& dir, std::vector<std::string>* found) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return;
  if ((st.st_mode & 0007) != 0 && !S_ISLNK(st.st_mode)) found->push_back(dir);
  if (!S_ISDIR(st.st_mode)) return;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      open_to_others(dir + "/" + e->d_name, found);
  (void)::closedir(d);
}

// Starts a program of the site while the test's umask is 000.
pid_t start_under_umask_0(const Site& site, const std::string& name, const std::vector<std::string>& args) {
  const mode_t before = ::umask(0);
  const pid_t pid = site.start(name, args);
  ::umask(before);
  return pid;
}

// Ends a started program: the transmitter by its stop byte (it ignores
// SIGTERM), every other one by SIGTERM.
void stop(const Site& site, const std::string& program, pid_t pid) {
  if (program == "zynxmt") {
    fifo::FifoWriter w;  // its pipe may not be served yet
    EXPECT_TRUE(eventually([&] { return w.open(site.db_dir(), "zynxmt") == fifo::kFifoOk; }, 20000));
    EXPECT_EQ(w.write_byte('s', 5000), fifo::kFifoOk);
  } else {
    (void)::kill(pid, SIGTERM);
  }
  if (Site::wait(pid, 30000) < 0) ADD_FAILURE() << program << " " << pid << " did not end";
}

struct ProgramCase {
  std::string name;
  std::string program;
  // The arguments; an "@" in one stands for the site's environment file.
  std::vector<std::string> args;
};

class ProgramUmask : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramUmask, Is0007WhateverItsStarterHad) {
  const ProgramCase k = GetParam();
  Site site("UMASK");
  // The gateway listens on a port of its own; the others log to the
  // database only (a gateway that is not there would hold them up).
  if (k.program == "zynlgw") site.use_gateway(free_loopback_port());
  std::vector<std::string> args = k.args;
  for (std::string& a : args)
    if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, site.env_file());
  zyn::e2e::Keeper keeper({site.env_file()});
  const pid_t pid = start_under_umask_0(site, k.program, args);
  // Right after the fork the child still has the starter's mask; the
  // program's start sets its own.
  EXPECT_TRUE(eventually([&] { return umask_of(pid) == "0007"; }, 20000))
      << k.program << " runs with umask '" << umask_of(pid) << "'\n"
      << site.output(pid);
  stop(site, k.program, pid);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramUmask,
    ::testing::Values(ProgramCase{"Monitor", "zynmon", {"console"}},
                      ProgramCase{"Transmitter", "zynxmt", {"/e@"}},
                      ProgramCase{"LogGateway", "zynlgw", {"/E@", "/T"}},
                      ProgramCase{"Listener", "zyncom", {"/E@", "/P", "T", "/N", "1", "/H", "0"}}),
    NamedCase());

// A monitor started under umask 000 with everything it starts (gateway,
// transmitter, the transmitter's listener): each runs with 0007, and after
// its end nothing in the installation is open to others.
TEST(InstallationFiles, NothingARunningMonitorMakesIsOpenToOthers) {
  Site site("UMASKMON");
  site.set_parm("SLEEP", "1");
  site.set_parm("TCPIPRCV", "1");  // the transmitter keeps a listener
  const uint16_t port = free_loopback_port();
  site.use_gateway(port);
  zyn::e2e::Keeper keeper({site.env_file()});
  const pid_t mon = start_under_umask_0(site, "zynmon", {"console"});
  EXPECT_TRUE(wait_for_listener(port)) << "the gateway\n" << site.output(mon);
  EXPECT_TRUE(wait_for_listener(site.port())) << "the listener\n" << site.output(mon);
  std::set<std::string> programs;
  for (pid_t pid : processes_of(site.env_file())) {
    std::string name;
    if (stat_fields(pid, &name).empty()) continue;  // ended meanwhile
    const std::string mask = umask_of(pid);
    if (mask.empty()) continue;
    programs.insert(name);
    EXPECT_EQ(mask, "0007") << name << " " << pid;
  }
  for (const char* program : {"zynmon", "zynlgw", "zynxmt", "zyncom"}) EXPECT_EQ(programs.count(program), 1u) << program;
  stop(site, "zynmon", mon);
  std::vector<std::string> found;
  open_to_others(site.dir(), &found);
  EXPECT_TRUE(found.empty()) << found.size() << " open to others, the first " << found.at(0);
}

}  // namespace
}  // namespace zyn::test
