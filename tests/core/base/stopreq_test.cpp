// Stop-request and activation events between real processes.  Each child
// runs a small script of calls (ZYN_SCRIPT) in a fresh process and reports
// every result as one line.
#include "core/base/stopreq.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/named_child.h"
#include "platform/named/named.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

using namespace zyn::test;

namespace {

// Runs the stop-request calls in child processes and compares the result lines they send back. A
// test hands start or run a script, the child's run_role passes it to run_script, and the steps
// run in order in one process, so later steps see the events that earlier ones opened. The first
// number of a step is a bit mask: 1, 2 and 8 select the monitor, gateway and transmitter events,
// 16 the activation events, and sums such as 11 or 27 select several. The ready and hold lines
// tell the parent how far a child has come, which fixes the order between processes.
void say_line(const std::string& s) {
  for (char c : s) child_say(c);
  child_say('\n');
}

// Steps separated by ';': init W | dch W N | set W P | reset W | check W T |
// certain W P T | deinit | fds | ready | hold | crash | umask M | stdout FILE.
int run_script(const std::string& script) {
  std::stringstream steps(script);
  std::string step;
  // Blanks after a ';' do no harm, since the extraction of the step's first word skips them, and
  // an empty step is ignored at the end of the chain.
  while (std::getline(steps, step, ';')) {
    std::stringstream in(step);
    std::string op;
    in >> op;
    // Numbers that a step leaves out stay 0.
    int a = 0, b = 0, c = 0;
    if (op == "init") {
      in >> a;
      say_line(std::to_string(InitStopRequest(a)));
    } else if (op == "dch") {
      in >> a >> b;
      say_line(std::to_string(InitDChannelRequest(a, b)));
    } else if (op == "set") {
      in >> a >> b;
      say_line(std::to_string(SetStopRequest(a, b)));
    } else if (op == "reset") {
      in >> a;
      say_line(std::to_string(ResetStopRequest(a)));
    } else if (op == "check") {
      in >> a >> b;
      say_line(std::to_string(CheckStopRequest(a, b)));
    } else if (op == "certain") {
      in >> a >> b >> c;
      say_line(std::to_string(CheckCertainStopRequest(a, b, c)));
    } else if (op == "deinit") {
      say_line(std::to_string(DeInitStopRequest()));
    } else if (op == "fds") {
      say_line(std::to_string(zyn::test::open_fds()));
    } else if (op == "ready") {
      // Unlike hold, this reports and goes straight on, for a parent that must act while the next
      // step is already polling.
      say_line("ready");
    } else if (op == "hold") {
      say_line("hold");
      // The process keeps its events open while it waits here, and that is what keeps their state
      // alive for others.
      child_await();
    } else if (op == "crash") {
      ::raise(SIGKILL);
    } else if (op == "umask") {
      // Read as octal, so "umask 27" means 027.
      std::string m;
      in >> m;
      ::umask(static_cast<mode_t>(std::strtol(m.c_str(), nullptr, 8)));
    } else if (op == "stdout") {
      std::string f;
      in >> f;
      // Result lines still reach the parent after this, so stdout can be captured separately from
      // them.
      if (std::freopen(f.c_str(), "w", stdout) == nullptr) return 2;
    } else if (!op.empty()) {
      // A misspelt step ends the child with 3, which run reports through its check of the exit
      // status.
      return 3;
    }
  }
  return 0;
}

class StopRequestTest : public ::testing::Test {
 protected:
  TempInstallation inst_{"DB"};

  ExecChild start(const std::string& script, const TempInstallation* inst = nullptr) const {
    // A null installation means the fixture's own, so only tests with a second installation need
    // to name one.
    return ExecChild::start("script", (inst != nullptr ? inst : &inst_)->env({{"ZYN_SCRIPT", script}}));
  }
  // Runs a script to its end: its result lines.
  std::vector<std::string> run(const std::string& script,
                               const TempInstallation* inst = nullptr) const {
    ExecChild c = start(script, inst);
    std::vector<std::string> lines;
    std::string line;
    while (read_line(c, &line)) lines.push_back(line);
    // The output is read to its end before the wait, and a child that crashed or met an unknown
    // step fails the test here even if its lines look right.
    EXPECT_EQ(c.wait(), 0) << script;
    return lines;
  }
  static bool read_line(ExecChild& c, std::string* line) {
    line->clear();
    for (int b; (b = c.read_byte()) >= 0;) {
      if (b == '\n') return true;
      line->push_back(static_cast<char>(b));
    }
    // The stream ended without a newline: an unfinished last line counts as no line.
    return false;
  }
  static std::string next(ExecChild& c) {
    std::string line;
    // A child that ended early gives a text that matches no expected result, so the comparison
    // fails with a clear value.
    return read_line(c, &line) ? line : "<none>";
  }
  using Lines = std::vector<std::string>;
};

}  // namespace

static int run_role(const std::string& role) {
  return role == "script" ? run_script(child_arg("ZYN_SCRIPT")) : 126;
}
ZYN_CHILD_ROLES(run_role);

TEST_F(StopRequestTest, PollWithNothingSetReturnsZero) {
  // Neither the immediate polls nor the one with a timeout of 30 report anything; an expired
  // timeout is 0, the same as nothing set.
  EXPECT_EQ(run("init 8; check 8 0; check 8 30; certain 8 3 0"), (Lines{"0", "0", "0", "0"}));
}

TEST_F(StopRequestTest, StopSetInOneProcessIsSeenByAnotherWhilePolling) {
  // Ready comes before the long poll, so the stop may be set just before or during it. Both give
  // 98, because the event stays set until it is reset.
  ExecChild target = start("init 1; ready; check 1 10000");
  ASSERT_EQ(next(target), "0");
  ASSERT_EQ(next(target), "ready");
  EXPECT_EQ(run("init 1; set 1 0"), (Lines{"0", "0"}));
  EXPECT_EQ(next(target), "98");
  EXPECT_EQ(target.wait(), 0);
}

TEST_F(StopRequestTest, BothTransmitterEventsSetGiveStopAtOnce) {
  // The hold lies between init and the first poll, so both events are set by the other process
  // before anything is checked. That process has ended by then; the state lasts because this one
  // has the events open.
  ExecChild xmt = start("init 8; hold; check 8 0; certain 8 1 0; reset 8; check 8 0");
  ASSERT_EQ(next(xmt), "0");
  ASSERT_EQ(next(xmt), "hold");
  EXPECT_EQ(run("init 8; set 8 1; set 8 2"), (Lines{"0", "0", "0"}));
  xmt.tell('g');
  EXPECT_EQ(next(xmt), "97");  // the stop event is polled first
  EXPECT_EQ(next(xmt), "98");
  EXPECT_EQ(next(xmt), "0");
  EXPECT_EQ(next(xmt), "0");  // reset clears both
  EXPECT_EQ(xmt.wait(), 0);
}

TEST_F(StopRequestTest, EndRequestSetsOnlyTheEndEvent) {
  // Priority 1 sets the end event only: asking for the stop event (2) gives 0, and the two later
  // polls both give 98, so polling does not clear an event.
  EXPECT_EQ(run("init 8; set 8 1; certain 8 2 0; check 8 0; certain 8 1 0"),
            (Lines{"0", "0", "0", "98", "98"}));
}

TEST_F(StopRequestTest, RequestsMergeBitByBitAndRepeatingOneChangesNothing) {
  // Priority 1 set twice leaves the stop event clear; adding 2 makes the poll give 97. After the
  // reset, priority 3 sets both events in one call and the poll gives 97 again.
  EXPECT_EQ(run("init 8; set 8 1; set 8 1; certain 8 2 0; set 8 2; check 8 0; reset 8; "
                "check 8 0; set 8 3; check 8 0"),
            (Lines{"0", "0", "0", "0", "0", "97", "0", "0", "0", "97"}));
}

TEST_F(StopRequestTest, SecondInitWithTheSameBitsDoesNothing) {
  Lines out = run("init 1; set 1 0; fds; init 1; fds; check 1 0");
  // The lines are init, set, fds, init, fds, check; the size is asserted first because the checks
  // below index into them.
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0], "0");
  EXPECT_EQ(out[3], "0");
  EXPECT_EQ(out[2], out[4]);  // no further handle was opened
  EXPECT_EQ(out[5], "98");    // and the event kept its state
}

TEST_F(StopRequestTest, EventLeftSetByACrashedProcessDoesNotStopTheNextCreator) {
  ExecChild crashed = start("init 1; set 1 0; crash");
  EXPECT_EQ(next(crashed), "0");
  EXPECT_EQ(next(crashed), "0");
  EXPECT_EQ(crashed.wait(), 128 + SIGKILL);
  // The killed process was the only one with the event open, so its set state is dropped and the
  // new init starts clear.
  EXPECT_EQ(run("init 1; check 1 0"), (Lines{"0", "0"}));
  // While its setter still holds it, a stop does reach the next process.
  ExecChild holder = start("init 1; set 1 0; hold");
  ASSERT_EQ(next(holder), "0");
  ASSERT_EQ(next(holder), "0");
  ASSERT_EQ(next(holder), "hold");
  EXPECT_EQ(run("init 1; check 1 0"), (Lines{"0", "98"}));
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(StopRequestTest, TwoInstallationsUseDifferentEvents) {
  TempInstallation other("DB");
  ExecChild holder = start("init 1; set 1 0; hold");
  ASSERT_EQ(next(holder), "0");
  ASSERT_EQ(next(holder), "0");
  ASSERT_EQ(next(holder), "hold");
  // The holder's stop is set in the fixture's installation; the same mask under the other
  // directory stays at 0, while a new process in the first one gets 98.
  EXPECT_EQ(run("init 1; check 1 0", &other), (Lines{"0", "0"}));
  EXPECT_EQ(run("init 1; check 1 0"), (Lines{"0", "98"}));
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(StopRequestTest, MonitorAndGatewayEventsIgnoreThePriority) {
  // The gateway poll gives 0 while only the monitor's event is set. Priority 0 and priority 7 both
  // set their event, and asking with priority 0 still finds it.
  EXPECT_EQ(run("init 3; set 1 0; check 2 0; check 1 0; set 2 7; certain 2 0 0; reset 3; "
                "check 3 0"),
            (Lines{"0", "0", "0", "98", "0", "98", "0", "0"}));
}

TEST_F(StopRequestTest, PollsFollowTheFixedOrder) {
  // Every event set: the transmitter's stop first; without it its end event
  // (98) before the activation events; among those deactivate first.
  EXPECT_EQ(run("init 11; dch 16 1; set 27 7; check 27 0; certain 27 1 0; reset 11; "
                "check 27 0; certain 16 6 0; certain 16 4 0"),
            (Lines{"0", "0", "0", "97", "98", "0", "80", "81", "82"}));
}

TEST_F(StopRequestTest, ActivationEventsReachOnlyTheirCommunicationProcess) {
  // Two holds give two moments to look: after a request to process 4, which must not arrive, and
  // after one to process 3, which must.
  ExecChild com3 = start("dch 16 3; hold; check 16 0; hold; check 16 0; reset 16; check 16 0");
  ASSERT_EQ(next(com3), "0");
  ASSERT_EQ(next(com3), "hold");
  EXPECT_EQ(run("dch 16 4; set 16 4"), (Lines{"0", "0"}));
  com3.tell('g');
  EXPECT_EQ(next(com3), "0");
  ASSERT_EQ(next(com3), "hold");
  EXPECT_EQ(run("dch 16 3; set 16 4"), (Lines{"0", "0"}));
  com3.tell('g');
  EXPECT_EQ(next(com3), "82");
  EXPECT_EQ(next(com3), "0");
  EXPECT_EQ(next(com3), "0");
  EXPECT_EQ(com3.wait(), 0);
  // The process number given to dch ends the event's name: 3 gives zyncom3.
  std::string file = inst_.db + "/.run/" +
                     zyn::named::named_file_name("rcvactevent/" + inst_.db + "/zyncom3");
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
}

TEST_F(StopRequestTest, DeInitClosesStopEventsButKeepsActivationEvents) {
  // Mask 25 sets the events of 9 and of 16. After deinit a poll of the closed ones gives 0, not an
  // error, while 16 still gives 80; the monitor event opened again starts clear, as nobody else
  // had it open.
  EXPECT_EQ(run("init 9; dch 16 1; set 25 7; deinit; check 9 0; check 16 0; init 1; check 1 0"),
            (Lines{"0", "0", "0", "0", "0", "80", "0", "0"}));
}

TEST_F(StopRequestTest, DChannelInitWithoutItsBitWarnsAndGoesOn) {
  std::string out = inst_.root + "/stdout.txt";
  // Mask 1 lacks the activation bit 16, so the call prints its warning on stdout yet returns 0.
  EXPECT_EQ(run("stdout " + out + "; dch 1 2; check 1 0"), (Lines{"0", "0"}));
  EXPECT_EQ(zyn::test::read_file(out), "function rpwsrf: InitDChannelRequest: Should never happen !!!!!!!!!!!!!!!\n");
  // The activation events need their names first.
  EXPECT_EQ(run("init 16"), (Lines{"99"}));
}

TEST_F(StopRequestTest, NameOf255CharactersOrMoreIsRefused) {
  // "stopevent/" + directory + "/zynmon": 10 + 237 + 7 = 254 characters pass,
  // one more is refused, for every event of the call.
  for (std::size_t len : {std::size_t{237}, std::size_t{238}}) {
    // The filling makes the whole path exactly len characters long, whatever the length of the
    // root.
    std::string dir = inst_.root + "/" + std::string(len - inst_.root.size() - 1, 'd');
    ASSERT_EQ(dir.size(), len);
    std::filesystem::create_directories(dir);
    inst_.write_env("DB = '" + dir + "'\n");
    if (len == 237) {
      // No dch step here: "rcvactevent/" + directory + "/zyncom1" would be 12 + 237 + 8 = 257
      // characters, already too long.
      EXPECT_EQ(run("init 3; set 1 0; check 3 0"), (Lines{"0", "0", "98"}));
    } else {
      EXPECT_EQ(run("init 1; init 2; init 8; dch 16 1"), (Lines{"99", "99", "99", "99"}));
    }
  }
}

TEST_F(StopRequestTest, RuntimeDirectoryFailuresHaveTheirOwnNumbers) {
  TempInstallation gone("DB", /*make_db=*/false);
  EXPECT_EQ(run("init 1", &gone), (Lines{std::to_string(STOPREQ_ERR_ACCESS_DIR + ENOENT)}));
  // A plain file where the runtime directory belongs gives the same base with ENOTDIR, so the
  // number tells this from a missing database directory.
  std::ofstream((inst_.db + "/.run").c_str()) << "not a directory";
  EXPECT_EQ(run("init 8"), (Lines{std::to_string(STOPREQ_ERR_ACCESS_DIR + ENOTDIR)}));
}

TEST_F(StopRequestTest, UnreadableDatabaseDirectoryIsTheEnvironmentsCodePlusBase) {
  // Two definitions of DB make the lookup itself fail; its code is added to STOPREQ_ERR_DB, and
  // the test asks only that it lies between 1 and 99.
  inst_.write_env("DB = '" + inst_.db + "'\nDB = '" + inst_.db + "2'\n");
  Lines out = run("init 1; dch 16 1");
  ASSERT_EQ(out.size(), 2u);
  for (const std::string& line : out) {
    long rc = std::strtol(line.c_str(), nullptr, 10);
    EXPECT_GT(rc, STOPREQ_ERR_DB) << line;
    EXPECT_LT(rc, STOPREQ_ERR_DB + 100) << line;
  }
}

TEST_F(StopRequestTest, EventsAreCreatedWithOwnerAndGroupAccessOnly) {
  // The umask is cleared before init, so the modes checked below are those asked for at creation.
  EXPECT_EQ(run("umask 0; init 11"), (Lines{"0"}));
  struct stat st {};
  ASSERT_EQ(::stat((inst_.db + "/.run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0770u);
  // Mask 11 opens four events, since the transmitter has an end event besides its stop event.
  for (const char* pattern : {"stopevent/%s/zynmon", "stopevent/%s/zynlgw", "stopevent/%s/zynxmt",
                              "endevent/%s/zynxmt"}) {
    char name[512];
    std::snprintf(name, sizeof name, pattern, inst_.db.c_str());
    std::string file = inst_.db + "/.run/" + zyn::named::named_file_name(name);
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0660u) << file;
  }
}
