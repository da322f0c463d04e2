// The transmitter as a program: listeners per channel, senders for ready
// commands within the limits, the two stop modes and the ends of children,
// with the real zynxmt and a stand-in communication program.
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "core/db/txguard.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "tests/server/xmt/xmt_fixture.h"

namespace zyn::test {
namespace {

class Transmitter : public XmtSite {
 protected:
  // The transmitter's running-instance rows (type X): "<pid> <heartbeat>".
  std::vector<std::string> transmitter_rows() {
    const std::string path = stub_dir_ + "/ri.txt";
    with_db([&] {
      RIelem head{};
      std::string out;
      if (getRIelemList(&head) == 0)
        for (const RIelem* r = &head; r != nullptr; r = r->next)
          if (std::strcmp(r->PTYPE, "X") == 0) out += std::to_string(r->PID) + " " + r->DTLASTUSED + "\n";
      (void)freeRIlist(&head);
      write_file(path, out);
    });
    std::vector<std::string> rows;
    for (const std::string& line : lines_of(read_file(path)))
      if (!line.empty()) rows.push_back(line);
    return rows;
  }
};

// The largest number of stand-ins of the role that ran at the same time,
// by the order of the log.
int most_at_once(const std::vector<StubCall>& log, const std::string& role) {
  std::set<int> senders, now;
  int most = 0;
  for (const StubCall& c : log) {
    if (c.start && c.role == role) {
      senders.insert(c.pid);
      now.insert(c.pid);
    } else if (!c.start && senders.count(c.pid) != 0) {
      now.erase(c.pid);
    }
    most = std::max(most, static_cast<int>(now.size()));
  }
  return most;
}

TEST_F(Transmitter, KeepsOneListenerPerChannelAndReplacesAKilledOne) {
  params({{"TCPIPRCV", "2"}});
  channel(1);
  channel(2);
  start_xmt();
  ASSERT_TRUE(wait_until([&] { return running("L").size() == 2; })) << read_file(stub_dir_ + "/calls.log");
  std::map<std::string, StubCall> by_channel;
  for (const StubCall& c : running("L")) by_channel[c.what] = c;
  ASSERT_EQ(by_channel.size(), 2u);
  for (const auto& [ch, c] : by_channel) {
    EXPECT_EQ(c.argv.rfind("/E" + env_ + " /P T /N " + ch + " /H ", 0), 0u) << c.argv;
  }
  // A killed listener is noticed and its channel gets a new one.
  kill_stub(by_channel["1"].pid);
  ASSERT_TRUE(wait_until([&] {
    auto l = running("L");
    return l.size() == 2 && std::any_of(l.begin(), l.end(), [&](const StubCall& c) {
             return c.what == "1" && c.pid != by_channel["1"].pid;
           });
  })) << read_file(stub_dir_ + "/calls.log");
  // A listener that took a call signals it: the next one listens beside it.
  signal_listening(by_channel["2"].pid);
  ASSERT_TRUE(wait_until([&] { return running("L").size() == 3; })) << read_file(stub_dir_ + "/calls.log");
  int on_two = 0;
  for (const StubCall& c : running("L")) on_two += c.what == "2" ? 1 : 0;
  EXPECT_EQ(on_two, 2);
}

TEST_F(Transmitter, ChannelLimitHoldsTheNextListenerUntilTheFirstEnds) {
  params({{"TCPIPRCV", "1"}});
  channel(7, 1);
  start_xmt();
  StubCall one;
  ASSERT_TRUE(one_running("L", &one));
  const int first = one.pid;
  signal_listening(first);
  ASSERT_TRUE(write_byte('f'));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(starts("L").size(), 1u) << "MAX_IN 1 allows no second receiver";
  release(first);
  ASSERT_TRUE(wait_until([&] {
    const std::vector<StubCall> now = running("L");
    return now.size() == 1 && now[0].pid != first;
  }));
}

TEST_F(Transmitter, AListenerThatCannotStartIsRetried) {
  params({{"TCPIPRCV", "1"}});
  channel(3);
  const std::string program = pgmdir_ + "/zyncom";
  ASSERT_EQ(::rename(program.c_str(), (program + ".away").c_str()), 0);
  start_xmt();
  ASSERT_TRUE(write_byte('f'));
  ASSERT_EQ(::rename((program + ".away").c_str(), program.c_str()), 0);
  // The transmitter runs on and starts the listener after its back-off.
  StubCall one;
  ASSERT_TRUE(one_running("L", &one)) << read_file(stub_dir_ + "/calls.log");
  EXPECT_EQ(one.what, "3");
  EXPECT_EQ(::kill(xmt_, 0), 0);
}

TEST_F(Transmitter, ReceiverRowsOfThisNodeAreRemovedAndOtherProgramsLeftAlone) {
  const pid_t other = start_program("/bin/sleep", {"sleep", "30"});
  ASSERT_GT(other, 0);
  with_db([&] {  // the node name as the transmitter's process sees it
    RIelem ri{};
    ri.ZYNID = 4242;
    std::snprintf(ri.MNAME, sizeof ri.MNAME, "%s", zynid_nodename());
    std::strcpy(ri.PTYPE, "R");
    ri.PID = other;
    std::strcpy(ri.DTLASTUSED, "2020/01/01 00:00:00");
    ASSERT_EQ(insRIelem(&ri), 0);
  });
  start_xmt();
  with_db([] {
    RIelem ri{};
    EXPECT_EQ(getRIelemByZynid(4242, &ri), RPDSQL_NO_ROW);
  });
  EXPECT_EQ(::kill(other, 0), 0) << "a process that is not the communication program is never signalled";
  (void)::kill(other, SIGKILL);
  (void)wait_child(other, 5000);
}

// A listener's end: the channel gets its next listener at once, except
// after a line failure (28), which waits out the DTCONN delay (an hour
// here).
struct ListenerEndCase {
  const char* name;
  int exit_code;
  bool replaced_at_once;
};

class ListenerEnd : public XmtSite, public ::testing::WithParamInterface<ListenerEndCase> {};

TEST_P(ListenerEnd, NextListenerFollowsItsRule) {
  params({{"TCPIPRCV", "1"}, {"DTCONN01", "00/00/00 01:00:00"}});
  channel(1);
  stub_exit_code("L", GetParam().exit_code);
  start_xmt();
  StubCall one;
  ASSERT_TRUE(one_running("L", &one));
  release(one.pid);
  if (GetParam().replaced_at_once) {
    EXPECT_TRUE(wait_until([&] { return starts("L").size() == 2 && running("L").size() == 1; }))
        << read_file(stub_dir_ + "/calls.log");
    return;
  }
  ASSERT_TRUE(wait_until([&] { return running("L").empty(); }));
  ASSERT_TRUE(write_byte('f'));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(starts("L").size(), 1u) << read_file(stub_dir_ + "/calls.log");
}

INSTANTIATE_TEST_SUITE_P(Codes, ListenerEnd,
                         ::testing::Values(ListenerEndCase{"Success", 0, true}, ListenerEndCase{"OtherFailure", 5, true},
                                           ListenerEndCase{"LineFailure", 28, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transmitter, AReadyCommandStartsExactlyOneSenderForItsStation) {
  station("PARTNER1", 1);
  const auto cns = ready_jobs("PARTNER1", 2);
  start_xmt();
  ASSERT_TRUE(wait_until([&] { return starts("S").size() == 1; })) << read_file(stub_dir_ + "/calls.log");
  const StubCall s = starts("S")[0];
  EXPECT_EQ(s.what, "PARTNER1");
  EXPECT_EQ(s.argv, "/A PARTNER1 /E" + env_);
  // Further wake-ups start nothing more: the station's one session runs.
  ASSERT_TRUE(write_byte('f'));
  ASSERT_TRUE(write_byte('n'));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(starts("S").size(), 1u) << read_file(stub_dir_ + "/calls.log");
  for (int32_t cn : cns) EXPECT_EQ(job_fact(cn, "STATUS"), "fn");
}

// A failed sender counts as a failed attempt of its send job (KT and SK in
// one transaction) while the monitor makes a new send job (SK, then KT, in
// one transaction): neither waits for the other for good.
TEST_F(Transmitter, AFailedAttemptAndANewSendJobDoNotWaitForEachOther) {
  station("PARTNER1", 1);
  const auto cns = ready_jobs("PARTNER1", 1);
  stub_exit_code("S", 1);
  start_xmt();
  StubCall one;
  ASSERT_TRUE(one_running("S", &one)) << read_file(stub_dir_ + "/calls.log");
  const int sender = one.pid;
  Pipe holding, go;
  const pid_t monitor = spawn([&] {
    if (rpdsql("OPEN DB", nullptr) != 0) return 2;
    zyn::sql::TxGuard tx;
    SKelem sk{};
    sk.CN = 900001;
    sk.CNSE = 900000;
    std::strcpy(sk.SIDNEIGHB, "PARTNER1");
    std::strcpy(sk.SIDDEST, "PARTNER1");
    std::strcpy(sk.VDSN, "NEWJOB");
    if (insSKelem(&sk) != 0) return 3;
    holding.signal();
    if (go.wait(20000) != 'x') return 4;
    KTelem kt{};
    kt.CN = 900001;
    std::strcpy(kt.CMDTYPE, "SK");
    std::strcpy(kt.STATUS, "qn");
    kt.PRIORITY = 1;
    std::strcpy(kt.DTCREATED, "2020/01/01 00:00:00");
    std::strcpy(kt.DTSCHEDULE, "2020/01/01 00:00:00");
    if (insKTelem(&kt) != 0) return 5;
    return tx.commit() == 0 ? 0 : 6;
  });
  ASSERT_GT(monitor, 0);
  ASSERT_EQ(holding.wait(20000), 'x');
  release(sender);  // it ends with 1: a failed attempt, while the new send job holds SK
  ASSERT_TRUE(wait_until([&] { return running("S").empty(); })) << read_file(stub_dir_ + "/calls.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the transmitter reaches its transaction
  go.signal();
  EXPECT_EQ(wait_child(monitor, 30000), 0) << "the new send job waited for good";
  // The failed attempt is counted once the way is free.
  EXPECT_TRUE(wait_until([&] { return job_fact(cns[0], "CNTSENDATT") == "1"; }));
}

TEST_F(Transmitter, FiftyCommandsForFiveStationsStayWithinTheLimits) {
  params({{"MAXSENDERS", "3"}});
  std::map<std::string, std::vector<int32_t>> jobs;
  for (int i = 1; i <= 5; ++i) {
    const std::string sid = "PART" + std::to_string(i);
    station(sid, 1);
    jobs[sid] = ready_jobs(sid, 10);
  }
  start_xmt();
  ASSERT_TRUE(wait_until([&] { return running("S").size() == 3; })) << read_file(stub_dir_ + "/calls.log");
  std::set<std::string> served;
  // Each sender "sends" its station's commands and ends; the next station
  // then gets its sender, until all five are served.
  ASSERT_TRUE(wait_until(
      [&] {
        for (const StubCall& c : running("S")) {
          if (served.count(c.what) != 0) continue;
          served.insert(c.what);
          set_status(jobs[c.what], "en");
          release(c.pid);
        }
        return served.size() == 5 && running("S").empty();
      },
      60000))
      << read_file(stub_dir_ + "/calls.log");
  const auto log = calls();
  EXPECT_EQ(starts("S").size(), 5u) << read_file(stub_dir_ + "/calls.log");
  EXPECT_EQ(most_at_once(log, "S"), 3);
  std::map<std::string, int> per_station;
  for (const StubCall& c : starts("S")) ++per_station[c.what];
  for (const auto& [sid, n] : per_station) EXPECT_EQ(n, 1) << sid;
}

// A sender killed during its session: its place is freed at once; in normal
// mode its command counts a failed attempt, in test mode ("ft") the
// failed-attempt handling leaves the command alone.
struct KillCase {
  const char* name;
  bool test_mode;
  const char* attempts_after;
};

class KilledSender : public XmtSite, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledSender, FreesItsSession) {
  const KillCase& k = GetParam();
  const char* ready = k.test_mode ? "ft" : "fn";
  // The failed station waits an hour: only the other one can take the place.
  params({{"MAXSENDERS", "1"}, {"DTCONN01", "00/00/00 01:00:00"}});
  station("FIRST", 1);
  station("SECOND", 1);
  const auto first = ready_jobs("FIRST", 1, ready, 1);
  const auto second = ready_jobs("SECOND", 1, ready, 2);
  start_xmt(k.test_mode ? std::vector<std::string>{"/t"} : std::vector<std::string>{});
  StubCall s;
  ASSERT_TRUE(one_running("S", &s));
  ASSERT_EQ(s.what, "FIRST");
  kill_stub(s.pid);
  // The one sender place is free again: the other station's sender starts.
  StubCall next;
  ASSERT_TRUE(wait_until([&] { return one_running("S", &next, 0) && next.pid != s.pid; }))
      << read_file(stub_dir_ + "/calls.log");
  EXPECT_EQ(next.what, "SECOND");
  EXPECT_EQ(job_fact(first[0], "CNTSENDATT"), k.attempts_after);
  EXPECT_EQ(job_fact(first[0], "STATUS"), ready);
  EXPECT_EQ(job_fact(second[0], "CNTSENDATT"), "0");
}

INSTANTIATE_TEST_SUITE_P(Modes, KilledSender,
                         ::testing::Values(KillCase{"Normal", false, "1"}, KillCase{"TestMode", true, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two stop bytes: the children see the matching event and end (their
// code tells which event they saw), then the transmitter ends with 0.
struct StopCase {
  const char* name;
  char byte;
  const char* child_code;
};

class Stop : public XmtSite, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stop, EndsAfterTheChildrenSawTheirEvent) {
  params({{"TCPIPRCV", "1"}});
  channel(1);
  station("PARTNER1", 1);
  (void)ready_jobs("PARTNER1", 1);
  start_xmt();
  ASSERT_TRUE(wait_until([&] { return running("S").size() == 1 && running("L").size() == 1; }));
  ASSERT_TRUE(write_byte(GetParam().byte));
  EXPECT_EQ(xmt_exit(), 0);
  EXPECT_TRUE(running().empty()) << read_file(stub_dir_ + "/calls.log");
  int ends = 0;
  for (const StubCall& c : calls()) {
    if (c.start) continue;
    ++ends;
    EXPECT_EQ(c.what, GetParam().child_code);
  }
  EXPECT_EQ(ends, 2);
  EXPECT_FALSE(fifo_open());
}

INSTANTIATE_TEST_SUITE_P(Bytes, Stop,
                         ::testing::Values(StopCase{"EndNormally", 'e', "98"}, StopCase{"StopAtOnce", 's', "97"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transmitter, RegistersItselfKeepsItsHeartbeatAndDeregisters) {
  params({{"XMTTIMEOUT", "2"}, {"SLEEP", "1"}});
  start_xmt();
  const auto first = transmitter_rows();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].rfind(std::to_string(xmt_) + " ", 0), 0u) << first[0];
  // Wake-ups come at least every second; the row's heartbeat moves on.
  EXPECT_TRUE(wait_until([&] {
    const auto now = transmitter_rows();
    return now.size() == 1 && now[0] != first[0];
  }, 10000));
  ASSERT_TRUE(write_byte('e'));
  EXPECT_EQ(xmt_exit(), 0);
  EXPECT_TRUE(transmitter_rows().empty());
}

TEST_F(Transmitter, AChildDeafToTheStopIsEndedAfterTheBoundedWait) {
  station("PARTNER1", 1);
  (void)ready_jobs("PARTNER1", 1);
  write_file(stub_dir_ + "/deaf", "");
  start_xmt();
  StubCall one;
  ASSERT_TRUE(one_running("S", &one));
  const int deaf = one.pid;
  ASSERT_TRUE(write_byte('s'));
  // The wait for the children is bounded; SIGTERM is ignored, SIGKILL is not.
  EXPECT_EQ(xmt_exit(60000), 0);
  EXPECT_EQ(::kill(deaf, 0), -1) << "ended and reaped by the transmitter";
  EXPECT_EQ(calls().size(), 1u) << "it never wrote its end";
}

TEST_F(Transmitter, ASecondTransmitterEndsAndLeavesTheFirstAlone) {
  start_xmt();
  const pid_t first = xmt_;
  const pid_t second = start_program(std::string(ZYN_BIN_DIR) + "/zynxmt", {"zynxmt", "/e" + env_});
  EXPECT_EQ(wait_child(second, 30000), 0);
  EXPECT_EQ(::kill(first, 0), 0);
  EXPECT_TRUE(fifo_open());
  const auto rows = transmitter_rows();  // the second removed its own row
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].rfind(std::to_string(first) + " ", 0), 0u) << rows[0];
}

TEST_F(Transmitter, TestModeStartsOnlyTestCommands) {
  station("REAL", 1);
  station("TRIAL", 1);
  (void)ready_jobs("REAL", 1, "fn");
  (void)ready_jobs("TRIAL", 1, "ft");
  start_xmt({"/t"});
  ASSERT_TRUE(wait_until([&] { return starts("S").size() == 1; }));
  ASSERT_TRUE(write_byte('f'));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_EQ(starts("S").size(), 1u);
  EXPECT_EQ(starts("S")[0].what, "TRIAL");
}

// Stations the pass must not start a sender for, and what becomes of their
// command.
struct HeldCase {
  const char* name;
  const char* autodial;
  int16_t suspended;
  bool has_station;
  const char* status_after;
};

class NotStarted : public XmtSite, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(NotStarted, CommandIsNotStarted) {
  const HeldCase& c = GetParam();
  if (c.has_station) station("PARTNER9", 1, 1, c.autodial, c.suspended);
  const auto cns = ready_jobs("PARTNER9", 1);
  station("CONTROL", 1, 5);
  (void)ready_jobs("CONTROL", 1, "fn", 5);
  start_xmt();
  // The control station's sender shows that a pass ran.
  ASSERT_TRUE(wait_until([&] { return starts("S").size() == 1; }));
  ASSERT_TRUE(wait_until([&] { return job_fact(cns[0], "STATUS") == c.status_after; }, 5000));
  EXPECT_EQ(starts("S").size(), 1u);
  EXPECT_EQ(starts("S")[0].what, "CONTROL");
}

INSTANTIATE_TEST_SUITE_P(Stations, NotStarted,
                         ::testing::Values(HeldCase{"ManualDialling", "N", 0, true, "fn"},
                                           HeldCase{"Suspended", "Y", 1, true, "sn"},
                                           HeldCase{"NoNeighbourRow", "Y", 0, false, "hn"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zyn::test
