// The monitor's own orderly stop in the middle of a transfer: the monitor
// of the sending installation gets SIGTERM while its sender is inside a
// file on a line that has stalled; the send job is queued again, not held,
// and the next monitor of that installation delivers it without anybody
// releasing it.  The normal road leaves no line that reads like a fault
// where there is none.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/road.h"
#include "tests/support/cut_proxy.h"
#include "tests/support/files.h"

namespace zyn::e2e {
namespace {

using zyn::test::CutProxy;
using zyn::test::CutRule;
using zyn::test::read_file;
using zyn::test::write_file;

class MonitorStop : public Road {
 protected:
  void send(const std::string& file, const std::string& vdsn) {
    const std::string reply = command(a_, "SEND /CREATE DSN='" + file + "' (SID=" + b_.sid() + " DSNNEW=" + vdsn + ")");
    ASSERT_EQ(reply.substr(0, 2), "0 ") << reply;
  }
  // "<cn> SK <status> <errorcode>" of a's send jobs.
  std::vector<std::string> send_jobs() const {
    std::vector<std::string> out;
    for (const std::string& l : zyn::test::lines_of(all_commands(a_)))
      if (l.find(" SK ") != std::string::npos) out.push_back(l);
    return out;
  }
  std::string status_of_the_job() const {
    const std::vector<std::string> jobs = send_jobs();
    if (jobs.size() != 1) return "";
    const std::string& l = jobs[0];
    const size_t at = l.find(" SK ");
    return l.substr(at + 4, 2);
  }
  // The largest file in b's TEMP (what has arrived of the file so far).
  size_t arrived() const {
    size_t most = 0;
    for (const std::string& f : zyn::test::dir_entries(b_.temp_dir()))
      most = std::max(most, read_file(b_.temp_dir() + "/" + f).size());
    return most;
  }
  bool all_ended() const { return open_commands(a_) == "none" && open_commands(b_) == "none"; }
  std::string state() const {
    return "---- " + a_.sid() + ":\n" + all_commands(a_) + "---- " + b_.sid() + ":\n" + all_commands(b_) + logs();
  }
};

TEST_F(MonitorStop, ATransferCutBySigtermIsQueuedAgainAndDeliveredAfterTheRestart) {
  // The first session stalls in the middle of the file; the next passes.
  CutRule mid{CutRule::Direction::kOut, 'D', 100, 0};
  mid.stall = true;
  CutProxy proxy(b_.port(), mid, a_.file("proxy.txt"));
  ASSERT_NE(proxy.port(), 0);
  a_.set_partner_port(b_.sid(), proxy.port());
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(8 << 20, 5);
  write_file(a_.file("big.dat"), bytes);
  send(a_.file("big.dat"), "BIG");
  ASSERT_TRUE(eventually([&] { return status_of_the_job() == "in" && arrived() > 0; })) << state();
  // The sender is inside the file: the monitor is stopped as a service is.
  const pid_t first = monitors_[0].second;
  ASSERT_EQ(monitors_[0].first, &a_);
  ASSERT_EQ(::kill(first, SIGTERM), 0);
  ASSERT_EQ(Site::wait(first, 60000), 0) << state();
  ASSERT_LT(arrived(), bytes.size()) << "the stop came inside the file";
  const std::vector<std::string> stopped = send_jobs();
  ASSERT_EQ(stopped.size(), 1u) << state();
  const std::string after_stop = status_of_the_job();
  EXPECT_TRUE(after_stop == "qn" || after_stop == "fn") << stopped[0];
  EXPECT_EQ(stopped[0].substr(stopped[0].rfind(' ')), " 0") << "no error for the own stop: " << stopped[0];
  // The next monitor sends it again by itself.
  monitors_[0].second = a_.start("zynmon", {"console"});
  bool held = false;
  ASSERT_TRUE(eventually([&] {
    held = held || status_of_the_job()[0] == 'h';
    return read_file(b_.file("usrdat/BIG")) == bytes;
  }, 120000)) << state();
  EXPECT_FALSE(held) << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); })) << state();
  EXPECT_GE(proxy.connections().size(), 1u);
}

// Lines that read like faults where there is none: the names of Windows
// calls, a failed start of a user exit that is not installed (the error
// exit's script, the middleware scripts: the start error of ENOENT), a
// probe for a record header, the refused second index of a new station
// table, a directory not used (its free space unknown, never a shortage),
// the initial command file an installation does not have, German.
const char* const kAlarming[] = {"CreateProcess", "zynerr.sh", "27200002", "RHEADER", "createOPtable create index",
                                 "SecurityDescriptor", "StartServiceCtrlDispatcher", "doppelte", "fuer",
                                 "error on statvfs", "FILE_UNAVAILABLE"};

TEST_F(MonitorStop, TheNormalRoadWritesNoLineThatReadsLikeAFault) {
  // Every fault line (level 1) of every process goes to the trace files.
  for (Site* s : {&a_, &b_}) s->add_env("DBG_LVL = 1\n");
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(50000, 6);
  write_file(a_.file("plain.dat"), bytes);
  send(a_.file("plain.dat"), "PLAIN");
  ASSERT_TRUE(eventually([&] { return read_file(b_.file("usrdat/PLAIN")) == bytes; })) << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); })) << state();
  for (auto& [site, pid] : monitors_) {
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(Site::wait(pid, 60000), 0) << state();
  }
  std::string written;
  for (const auto& [site, pid] : monitors_) {
    written += site->output(pid) + monitor_log(*site);
    for (const std::string& f : zyn::test::dir_entries(site->trace_dir()))
      written += read_file(site->trace_dir() + "/" + f);
  }
  monitors_.clear();
  for (const char* text : kAlarming) EXPECT_EQ(written.find(text), std::string::npos) << text << "\n" << written;
}

}  // namespace
}  // namespace zyn::e2e
