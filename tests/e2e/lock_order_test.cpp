// The lock order on the main road: two installations with their monitors,
// files sent both ways with their end-to-end responses, a send entry held
// and deleted, every program's lock-order trace collected in one file
// (ZYNTRACELOCK, inherited by every program the test starts), and each lock
// a process took while it held other tables checked against the global
// order of core/tables/lockorder.h.  An edge against the order is a pair of
// transactions that can wait for each other for good.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "core/db/sqlif_locktrace.h"
#include "core/tables/lockorder.h"
#include "tests/e2e/road.h"
#include "tests/support/temp_dir.h"

namespace zyn::e2e {
namespace {

using zyn::test::read_file;
using zyn::test::write_file;

// Sets ZYNTRACELOCK before the fixture's installations start any program.
class TraceFile {
 public:
  TraceFile() : path_(dir_.file("locks.txt")) { ::setenv("ZYNTRACELOCK", path_.c_str(), 1); }
  ~TraceFile() { ::unsetenv("ZYNTRACELOCK"); }
  const std::string& path() const { return path_; }

 private:
  zyn::test::TempDir dir_;
  std::string path_;
};

// The trace file comes first among the fixture's bases, so that it is set
// before the installations are made.
struct WithTraceFile {
  TraceFile trace_;
};

class LockOrderRoad : public WithTraceFile, public Road {
 protected:
  // What the test's own brackets (the fixtures') and the creation of the
  // databases do is no transaction of the programs.
  static bool of_the_programs(const zyn::sqlif::LockEdge& e) {
    if (e.owner.find("_test.cpp") != std::string::npos || e.owner.find("support/") != std::string::npos) return false;
    const bool catalogue = e.held == "SYSCATLG" || e.held == "SYSCOLS";
    return !(catalogue && e.owner.empty());
  }
};

void send(const Site& from, const std::string& file, const Site& to, const std::string& vdsn,
          const std::string& extra = "") {
  const std::string reply =
      command(from, "SEND /CREATE DSN='" + file + "' (SID=" + to.sid() + " DSNNEW=" + vdsn + ")" + extra);
  EXPECT_EQ(reply.substr(0, 2), "0 ") << reply;
}

TEST_F(LockOrderRoad, EveryLockTakenWhileHoldingOthersFollowsTheGlobalOrder) {
  Site& a = a_;
  Site& b = b_;
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(20000, 3);
  for (int i = 0; i < 3; ++i) {
    write_file(a.file("a" + std::to_string(i)), bytes);
    send(a, a.file("a" + std::to_string(i)), b, "TOB" + std::to_string(i));
  }
  for (int i = 0; i < 2; ++i) {
    write_file(b.file("b" + std::to_string(i)), bytes);
    send(b, b.file("b" + std::to_string(i)), a, "TOA" + std::to_string(i));
  }
  auto done = [&] {
    return read_file(b.file("usrdat/TOB2")) == bytes && read_file(a.file("usrdat/TOA1")) == bytes &&
           open_commands(a) == "none" && open_commands(b) == "none";
  };
  ASSERT_TRUE(eventually(done)) << all_commands(a) << all_commands(b) << logs();

  std::ifstream in(trace_.path());
  std::map<std::string, int> programs;
  std::set<std::string> against;
  for (std::string line; std::getline(in, line);) {
    long pid = 0;
    std::string program;
    zyn::sqlif::LockEdge e;
    ASSERT_TRUE(zyn::sqlif::lock_trace_parse(line, &pid, &program, &e)) << line;
    if (!of_the_programs(e)) continue;
    ++programs[program];
    const int held = tab_lock_rank(e.held.c_str());
    const int taken = tab_lock_rank(e.taken.c_str());
    if (held < 0 || taken < 0 || held >= taken)
      against.insert(program + ": " + e.held + " held, then " + e.taken + " (" + (e.in_txn ? "transaction " : "scan ") +
                     e.owner + " | " + e.inner + ")");
  }
  // The trace saw the programs of the road.
  for (const char* p : {"zynmon", "zyncom"}) EXPECT_GT(programs[p], 0) << p;
  std::string list;
  for (const std::string& s : against) list += "  " + s + "\n";
  EXPECT_TRUE(against.empty()) << "locks against the global order:\n" << list;
}

}  // namespace
}  // namespace zyn::e2e
