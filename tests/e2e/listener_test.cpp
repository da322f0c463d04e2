// The life of the transmitter's listener on a test site: a listener whose
// transmitter dies stops listening and ends by itself.  No row names an idle
// listener, and only a transmitter's end (or start) sets the events it
// watches, so one whose transmitter was killed, with no transmitter after
// it, would wait for a call after every other process has ended.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/road.h"
#include "tests/support/files.h"
#include "tests/support/procs.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

// The inode of the socket that listens on the loopback port, 0 when none.
unsigned long listening_inode(uint16_t port) {
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (const std::string& l : lines_of(read_file(table))) {
      // sl local_address rem_address st tx:rx tr:tm retrnsmt uid timeout inode
      char local[64] = "", remote[64] = "", st[8] = "";
      unsigned long inode = 0;
      if (std::sscanf(l.c_str(), "%*s %63s %63s %7s %*s %*s %*s %*s %*s %lu", local, remote, st, &inode) != 4) continue;
      const std::string at = local;
      if (std::string(st) == "0A" && at.size() > 5 && at.compare(at.size() - 5, 5, want) == 0) return inode;
    }
  }
  return 0;
}

// The process of the site that holds the socket listening on its port (a
// zyncom with /P), 0 when none; read once.
pid_t listener(const Site& s) {
  const unsigned long inode = listening_inode(s.port());
  if (inode == 0) return 0;
  const std::string socket = "socket:[" + std::to_string(inode) + "]";
  for (pid_t pid : processes_of(s.env_file())) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fds.c_str());
    if (d == nullptr) continue;
    bool holds = false;
    while (const dirent* e = ::readdir(d)) {
      char target[64] = "";
      const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == socket) holds = true;
    }
    ::closedir(d);
    if (holds) return pid;
  }
  return 0;
}

// Whether pid runs (a process that ended and waits for its reaper does not).
bool runs(pid_t pid) {
  return ::kill(pid, 0) == 0 && read_file("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos;
}

TEST(Listener, EndsByItselfWhenItsTransmitterDies) {
  Site site("LISTEN");
  site.set_parm("SLEEP", "1");  // the monitor looks after its transmitter every second
  site.set_parm("TCPIPRCV", "1");
  zyn::e2e::Keeper keeper({site.env_file()});
  const pid_t mon = site.start("zynmon", {"console"});
  pid_t xmt = 0, first = 0;
  ASSERT_TRUE(zyn::e2e::eventually([&] {
    const std::vector<pid_t> now = zyn::e2e::live_transmitters(site);
    xmt = now.size() == 1 ? now[0] : 0;
    first = listener(site);
    return xmt != 0 && first != 0;
  })) << site.output(mon);

  // The monitor and the transmitter are killed: no process is left that
  // could end the listener or would start another transmitter.
  ASSERT_EQ(::kill(mon, SIGKILL), 0);
  ASSERT_EQ(Site::wait(mon, 60000), 128 + SIGKILL);
  ASSERT_EQ(::kill(xmt, SIGKILL), 0);
  EXPECT_TRUE(zyn::e2e::eventually([&] { return !runs(first); }, 20000))
      << "the listener " << first << " of the killed transmitter " << xmt << " still runs";
}

}  // namespace
}  // namespace zyn::test
