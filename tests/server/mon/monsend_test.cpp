// Send entries to send jobs: one send job per neighbour, the recipients'
// neighbour and job, FLAGZREC and the send job's destination, its status,
// priority and availability time; and where a taken send job goes next.
#include "server/mon/monsend.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>

#include "core/base/lpenv.h"
#include "core/base/rpxunq.h"
#include "core/cmd/zyncmd.h"
#include "core/monsvc/endwork.h"
#include "core/monsvc/proccheck.h"
#include "platform/pipe/fifo.h"
#include "tests/core/cmd/cmd_fixture.h"
#include "tests/core/cmd/cmd_reply.h"
#include "tests/server/mon/mon_fixture.h"
#include "tests/server/mon/sendroad_fixture.h"
#include "tests/support/case_name.h"
#include "util/kox_dattim.h"

namespace {

using namespace zyn::sendroadtest;

// One send job as the table shows it.
struct Job {
  std::string neighb, dest;
  // Decides the destination too: with 1 the job is addressed to the neighbour, with 0 to the
  // recipient's own station.
  int flagzrec;
  // "fn" is ready for the transmitter at once; "qn" must pass through the monitor first.
  std::string status;
};

struct SplitCase {
  const char *name;
  std::vector<Rcpt> rcpts;
  // Must be listed in the neighbours' alphabetical order, since the test sorts the jobs it finds
  // and compares them by index.
  std::vector<Job> jobs;  // by neighbour
};

class Split : public SendRoad, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(Split, SendJobsPerNeighbour) {
  const SplitCase c = GetParam();
  in_db([&c] {
    add_entry(100, c.rcpts);
    ASSERT_EQ(rpmsnd("se2sk", "100"), 0);
    std::vector<SKelem> jobs = jobs_of(100);
    std::sort(jobs.begin(), jobs.end(),
              [](const SKelem &a, const SKelem &b) { return std::strcmp(a.SIDNEIGHB, b.SIDNEIGHB) < 0; });
    // Has to stop the test on a difference, because the loop below uses the same index for both
    // lists and would run past the end of the shorter one.
    ASSERT_EQ(jobs.size(), c.jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(jobs[i].SIDNEIGHB, c.jobs[i].neighb);
      EXPECT_EQ(jobs[i].SIDDEST, c.jobs[i].dest);
      EXPECT_EQ(jobs[i].FLAGZREC, c.jobs[i].flagzrec);
      EXPECT_STREQ(jobs[i].VDSN, "PAYROLL");
      const KTelem kt = kt_of(jobs[i].CN);
      EXPECT_STREQ(kt.CMDTYPE, "SK");
      EXPECT_EQ(kt.STATUS, c.jobs[i].status);
      // Equal times mean the job is due from the moment it is made.
      EXPECT_STREQ(kt.DTCREATED, kt.DTSCHEDULE);
    }
    // Every recipient with a route knows its neighbour and its send job.
    for (const ETelem &et : rcpts_of(100)) {
      SCOPED_TRACE(et.SIDDEST);
      bool found = false;
      for (const SKelem &sk : jobs) {
        // The link is checked through the neighbour's name, and as each neighbour has one job, at
        // most one job can match. FAR and FAR2 recipients both lead to PART1 and so to the same
        // CNSK.
        if (std::strcmp(sk.SIDNEIGHB, et.SIDNEIGHB) != 0) continue;
        found = true;
        EXPECT_EQ(et.CNSK, sk.CN);
      }
      // Without a route the recipient has no neighbour and its CNSK stays 0, while the entry
      // itself still ends as "pn".
      if (std::strcmp(et.SIDDEST, "NOWHERE") == 0) {
        EXPECT_FALSE(found);
        EXPECT_EQ(et.CNSK, 0);
      } else {
        EXPECT_TRUE(found);
      }
    }
    EXPECT_STREQ(kt_of(100).STATUS, "pn");
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(100, &se), 0);
    // Counts send jobs, not recipients: three recipients behind one neighbour give 1, and a
    // recipient without a route adds nothing.
    EXPECT_EQ(se.CNTSK, static_cast<int32_t>(jobs.size()));
  });
}

// A single recipient with an empty or blank user needs no Z records, so its job goes straight to
// FAR; one with a user, or several recipients, gives flag 1 and the neighbour as destination. The
// third and fourth values of a recipient ask for compression and encryption. One such wish turns
// every job of the entry to "qn", also the one for PART2 that did not ask.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::Values(
        SplitCase{"ThreeRecipientsBehindOneNeighbourMakeOneJob",
                  {{"bob", "FAR"}, {"carol", "FAR"}, {"dave", "FAR2"}},
                  {{"PART1", "PART1", 1, "fn"}}},
        SplitCase{"OneRecipientWithoutUserIsSentToItsDestination", {{"", "FAR"}}, {{"PART1", "FAR", 0, "fn"}}},
        SplitCase{"OneRecipientWithBlankUserIsSentToItsDestination", {{" ", "FAR"}}, {{"PART1", "FAR", 0, "fn"}}},
        SplitCase{"OneRecipientWithUserIsSentToTheNeighbour", {{"bob", "FAR"}}, {{"PART1", "PART1", 1, "fn"}}},
        SplitCase{"TwoNeighboursTwoJobs",
                  {{"bob", "PART1"}, {"carol", "PART2"}},
                  {{"PART1", "PART1", 1, "fn"}, {"PART2", "PART2", 1, "fn"}}},
        SplitCase{"OneWantsCompressionEveryJobWaitsForTheMonitor",
                  {{"bob", "PART1", 1, 0}, {"carol", "PART2"}},
                  {{"PART1", "PART1", 1, "qn"}, {"PART2", "PART2", 1, "qn"}}},
        SplitCase{"EncryptionWaitsForTheMonitor", {{"bob", "PART2", 0, 1}}, {{"PART2", "PART2", 1, "qn"}}},
        SplitCase{"LocalStationWaitsForTheMonitor", {{"bob", "LOCAL1"}}, {{"LOCAL1", "LOCAL1", 1, "qn"}}},
        SplitCase{"DestinationWithoutRouteGetsNoJob",
                  {{"bob", "NOWHERE"}, {"carol", "PART2"}},
                  {{"PART2", "PART2", 1, "fn"}}}),
    zyn::test::NamedCase());

TEST_F(SendRoad, DestinationWithoutRouteIsReportedAndTheOthersAreSent) {
  in_db([] {
    add_entry(100, {{"bob", "NOWHERE"}, {"carol", "PART1"}});
    // The call succeeds although one recipient is left out, so the trace line checked below is
    // what tells of the missing route.
    ASSERT_EQ(rpmsnd("se2sk", "100"), 0);
    EXPECT_EQ(jobs_of(100).size(), 1U);
  });
  EXPECT_EQ(trace_count("No neighbour station for NOWHERE (return code 4): command 100 sends nothing there."), 1);
}

// The priority of a send job from the entry's and the system's priorities.
struct PrioCase {
  const char *name;
  int16_t entry;
  const char *seprio, *sdsnprio, *ldsnprio, *msgprio;
  // Compared with SDSNMAX, which the test sets to 100: a file of 100 still counts as small and 101
  // is the first large one.
  int32_t size_kb;
  const char *infotype;
  int16_t expected;
};

class Priority : public SendRoad, public ::testing::WithParamInterface<PrioCase> {};

TEST_P(Priority, FollowsTheEntryAndTheSystemPriorities) {
  const PrioCase c = GetParam();
  in_db([&c] {
    set_parm("SEPRIO", c.seprio);
    set_parm("SDSNPRIO", c.sdsnprio);
    set_parm("LDSNPRIO", c.ldsnprio);
    set_parm("MSGPRIO", c.msgprio);
    set_parm("SDSNMAX", "100");
    add_entry(100, {{"bob", "PART1"}}, c.entry, c.size_kb, c.infotype);
    ASSERT_EQ(rpmsnd("se2sk", "100"), 0);
    const std::vector<SKelem> jobs = jobs_of(100);
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_EQ(kt_of(jobs[0].CN).PRIORITY, c.expected);
  });
}

// The entry's distance from SEPRIO is added to the priority for the file's size. Row one gives 50
// + (60 - 50) = 60, the large file 20 + (60 - 50) = 30. A message takes MSGPRIO as it stands, 55
// and not 65. The last two rows leave the range 1 to 100: 30 + (1 - 90) = -59 becomes 1, and 60 +
// (100 - 10) = 150 becomes 100.
INSTANTIATE_TEST_SUITE_P(Cases, Priority,
                         ::testing::Values(PrioCase{"HigherEntryRaisesTheSmallFile", 60, "50", "50", "20", "5", 100,
                                                    "D", 60},
                                           PrioCase{"LargeFileTakesLdsnprio", 60, "50", "90", "20", "5", 101, "D", 30},
                                           PrioCase{"MessageTakesMsgprio", 60, "50", "90", "20", "55", 0, "M", 55},
                                           PrioCase{"BelowOneBecomesOne", 1, "90", "30", "30", "5", 4, "D", 1},
                                           PrioCase{"AboveHundredBecomesHundred", 100, "10", "60", "60", "5", 4, "D",
                                                    100}),
                         zyn::test::NamedCase());

TEST_F(SendRoad, JobsMadeInOneSecondGetAvailabilityTimesOneSecondApart) {
  in_db([] {
    // LD holds the last availability time handed out. It is put before the entry's creation time,
    // so that the first job can keep that time unchanged.
    ASSERT_EQ(updLDelem(at_utc("2026/01/01 00:00:00")), 0);
    add_entry(100, {{"bob", "PART1"}, {"carol", "PART2"}});
    ASSERT_EQ(rpmsnd("se2sk", "100"), 0);
    const std::vector<SKelem> jobs = jobs_of(100);
    ASSERT_EQ(jobs.size(), 2U);
    int32_t a = 0, b = 0, zyndate = 0;
    ASSERT_EQ(dattim2gmtlong(jobs[0].DTAVAIL, &a), 0);
    ASSERT_EQ(dattim2gmtlong(jobs[1].DTAVAIL, &b), 0);
    // Which of the two jobs is made first is left open, so the test looks at the smaller and the
    // larger time instead of the jobs' order.
    EXPECT_EQ(std::min(a, b), at_utc("2026/03/01 10:00:00")) << "the first keeps the entry's time";
    EXPECT_EQ(std::max(a, b), std::min(a, b) + 1);
    ASSERT_EQ(getLDelemList(&zyndate), 0);
    EXPECT_EQ(zyndate, std::max(a, b)) << "the last time handed out";

    // A later entry created before that time still comes after it.
    add_entry(200, {{"bob", "PART1"}}, 50, 4, "D", 0, "2026/02/01 08:00:00");
    // The entry is dated February, but LD already stands at 10:00:01 on 1 March, so its job gets
    // 10:00:02. Times handed out only move forward, whatever the entry's own date.
    ASSERT_EQ(rpmsnd("se2sk", "200"), 0);
    const std::vector<SKelem> later = jobs_of(200);
    ASSERT_EQ(later.size(), 1U);
    int32_t c = 0;
    ASSERT_EQ(dattim2gmtlong(later[0].DTAVAIL, &c), 0);
    EXPECT_EQ(c, std::max(a, b) + 1);
  });
  EXPECT_GE(trace_count("make_sk - dtAvail is"), 2);
}

TEST_F(SendRoad, TakenDestinationFileAndTimeMovesTheTimeOn) {
  in_db([] {
    ASSERT_EQ(updLDelem(at_utc("2026/01/01 00:00:00")), 0);
    // A job of another entry holds the triple (and LD knows an older time).
    SKelem old = sk_row(90, 89, "PART1");
    set(old.DTAVAIL, "2026/03/01 10:00:00");
    ASSERT_EQ(insSKelem(&old), 0);
    add_entry(100, {{"bob", "PART1"}});
    ASSERT_EQ(rpmsnd("se2sk", "100"), 0);
    const std::vector<SKelem> jobs = jobs_of(100);
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_STREQ(jobs[0].DTAVAIL, "2026/03/01 10:00:01");
  });
}

TEST_F(SendRoad, ForwardedFileKeepsItsTimeAndItsZRecordFlag) {
  in_db([] {
    IEelem ie{};
    ie.CN = 50;
    set(ie.SIDNEIGHB, "PART2");
    set(ie.VDSN, "PAYROLL");
    set(ie.DTAVAIL, "2025/12/24 18:30:00");
    set(ie.SIDSENDER, "PART2");
    set(ie.INFOTYPE, "D");
    // Two recipients would normally give a job with Z records; the 0 of the incoming entry must
    // win, and with it the destination becomes FAR instead of PART1.
    ie.FLAGZREC = 0;
    ASSERT_EQ(insIEelem(&ie), 0);
    add_kt(50, "IE", "pn");
    add_vd(50, 4);
    // An arbitrary old value that has to survive: a job that drew a new time would move LD to that
    // time.
    ASSERT_EQ(updLDelem(1000), 0);
    // The last argument ties the send entry to incoming entry 50, from which the job takes its
    // availability time and Z record flag.
    add_entry(100, {{"bob", "FAR"}, {"carol", "FAR"}}, 50, 4, "D", 50);
    ASSERT_EQ(rpmsnd("se2sk", "100"), 0);
    const std::vector<SKelem> jobs = jobs_of(100);
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_STREQ(jobs[0].DTAVAIL, "2025/12/24 18:30:00");
    EXPECT_EQ(jobs[0].FLAGZREC, 0);
    EXPECT_STREQ(jobs[0].SIDDEST, "FAR") << "without Z records the job goes to the destination";
    int32_t zyndate = 0;
    ASSERT_EQ(getLDelemList(&zyndate), 0);
    EXPECT_EQ(zyndate, 1000) << "a forwarded file hands out no time";
  });
}

TEST_F(SendRoad, ForwardedFileWhoseJobExistsIsRefusedAndHeld) {
  in_db([] {
    IEelem ie{};
    ie.CN = 50;
    set(ie.VDSN, "PAYROLL");
    set(ie.DTAVAIL, "2025/12/24 18:30:00");
    set(ie.INFOTYPE, "D");
    ie.FLAGZREC = 1;
    ASSERT_EQ(insIEelem(&ie), 0);
    add_kt(50, "IE", "pn");
    add_vd(50, 4);
    // This job occupies the same destination, file and time that the forwarded file brings along.
    SKelem old = sk_row(90, 89, "PART1");
    set(old.DTAVAIL, "2025/12/24 18:30:00");
    ASSERT_EQ(insSKelem(&old), 0);
    add_entry(100, {{"bob", "PART1"}}, 50, 4, "D", 50);
    // A new file could move on by a second, but a forwarded one must keep its original time. There
    // is no free value to take, so the entry is refused and held, with no job left behind.
    EXPECT_EQ(rpmsnd("se2sk", "100"), 99);
    EXPECT_TRUE(jobs_of(100).empty());
    EXPECT_STREQ(kt_of(100).STATUS, "hn");
    FKelem fk{};
    EXPECT_EQ(getFKelemByCn(100, &fk), 0) << "the error is recorded";
  });
  EXPECT_EQ(trace_count("step 4, getSKCnBySVD(&sk_elem) failed"), 1);
}

TEST_F(SendRoad, EntryWithoutRecipientsIsHeld) {
  in_db([] {
    add_entry(100, {});
    // With no recipient there is no neighbour to make a job for. The entry is held and reported
    // rather than closed as "pn" with a count of 0.
    EXPECT_EQ(rpmsnd("se2sk", "100"), 99);
    EXPECT_STREQ(kt_of(100).STATUS, "hn");
  });
  EXPECT_EQ(trace_count("SE 100 has no recipients; it is held."), 1);
}

TEST_F(SendRoad, UnknownActionIsRefused) {
  in_db([] {
    add_entry(100, {{"bob", "PART1"}});
    // Action words are matched with their case: "SE2SK" is unknown although "se2sk" works. The
    // refusal comes before any work, so the entry keeps its status.
    EXPECT_EQ(rpmsnd("SE2SK", "100"), 99);
    EXPECT_STREQ(kt_of(100).STATUS, "an") << "nothing was done";
    EXPECT_TRUE(jobs_of(100).empty());
  });
  EXPECT_EQ(trace_count("rpmsnd: no handler for the internal command SE2SK."), 1);
}

// Where a taken send job or response goes next.
struct ExecCase {
  const char *name;
  const char *type;
  int16_t error;
  const char *neighb;
  bool suspended;
  // Commands handed on, each as word, priority and command number; the 42 is the priority given to
  // the command row in the test. Empty when the job has to wait.
  std::vector<std::string> pushed;
  const char *status;
};

class ExecSk : public SendRoad, public ::testing::WithParamInterface<ExecCase> {};

TEST_P(ExecSk, GoesOnByErrorSuspensionAndNeighbour) {
  const ExecCase c = GetParam();
  in_db([&c] {
    add_kt(300, c.type, "an", 42);
    if (c.suspended) suspend(c.neighb);
    // A send job and a response keep their neighbour in different tables, so the row must go into
    // the one that fits the command's type.
    if (std::strcmp(c.type, "SK") == 0) {
      SKelem sk = sk_row(300, 299, c.neighb);
      ASSERT_EQ(insSKelem(&sk), 0);
    } else {
      QSelem qs{};
      qs.CN = 300;
      set(qs.SIDNEIGHB, c.neighb);
      ASSERT_EQ(insQSelem(&qs), 0);
    }
    KTelem kt{};
    kt.CN = 300;
    kt.ERRORCODE = c.error;
    // Written in every case, also as 0, since the error code is the first thing that decides the
    // way.
    ASSERT_EQ(updKTErrorcode(&kt), 0);
    ASSERT_EQ(rpmsnd("execsk", "300"), 0);
    EXPECT_EQ(pushed(), c.pushed);
    EXPECT_STREQ(kt_of(300).STATUS, c.status);
  });
}

// The first row has both an error and a suspended neighbour and shows the order of the checks: the
// error wins, and the job goes to the retries. Without an error the suspension parks it as "sn".
// Only then does the neighbour decide between "send" and, for the local station, "send2lid".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecSk,
    ::testing::Values(ExecCase{"ErrorGoesToTheRetries", "SK", 11, "PART1", true, {"errorSK 42 300"}, "an"},
                      ExecCase{"SuspendedNeighbourWaits", "SK", 0, "PART1", true, {}, "sn"},
                      ExecCase{"OtherNeighbourIsPrepared", "SK", 0, "PART2", false, {"send 42 300"}, "an"},
                      ExecCase{"LocalStationIsDeliveredHere", "SK", 0, "LOCAL1", false, {"send2lid 42 300"}, "an"},
                      ExecCase{"ResponseTravelsTheSameWay", "QS", 0, "PART2", false, {"send 42 300"}, "an"},
                      ExecCase{"ResponseToTheLocalStation", "QS", 0, "LOCAL1", false, {"send2lid 42 300"}, "an"},
                      ExecCase{"ResponseWithErrorGoesToTheRetries", "QS", 16, "PART1", false, {"errorSK 42 300"},
                               "an"}),
    zyn::test::NamedCase());

TEST_F(SendRoad, ExecSkOfAVanishedCommandIsReported) {
  in_db([] {
    // Number 777 was never inserted, so the command's error code cannot be read; nothing may be
    // pushed for a command that is not there.
    EXPECT_EQ(rpmsnd("execsk", "777"), 99);
    EXPECT_TRUE(pushed().empty());
  });
  EXPECT_EQ(trace_count("dispatch_execsk: rpdcch(DBCGET, s_cn_sk, QUOTE(ERRORCODE), ADDR(j), 0) failed"), 1);
}

}  // namespace

// ---- Through the running monitor ----------------------------------------------

namespace {

using zyn::montest::eventually;

// The transmitter's place: holds "ZYNXMT" and appends every byte of the
// transmitter's FIFO to out, until 's' or 'e' came or 60 seconds passed.
// "ready" goes to out + ".ready" once it listens.
int transmitter_reader(const std::string &out) {
  char db[LPENV_VALUE_SIZE] = "";
  // Every step that can fail has its own return code, 2 to 5, so the child's exit code names the
  // step.
  if (lpenv(LPENV_GETENV, "DB", db) != 0) return 2;
  if (rpxunq(RPXUNQ_TAKE, "ZYNXMT") != 0) return 3;
  zyn::fifo::FifoServer server;
  if (server.create(db, "zynxmt") != zyn::fifo::kFifoOk) return 4;
  // Written last, after the name is taken and the FIFO exists, so whoever sees the text can rely
  // on both.
  zyn::test::write_file(out + ".ready", "ready");
  for (;;) {
    char b = 0;
    if (server.read_byte(&b, 60000) != zyn::fifo::kFifoOk) return 5;
    // Stored before the check for the end, so the closing 's' or 'e' is in the file as well.
    zyn::test::append_file(out, std::string(1, b));
    if (b == 's' || b == 'e') return 0;
  }
}

class SendThroughTheMonitor : public zyn::montest::MonTest {
 protected:
  void SetUp() override {
    MonTest::SetUp();
    // A failed assertion in the base SetUp only leaves that function. Without this check the rest
    // would run on a fixture that is half set up.
    if (HasFatalFailure()) return;
    file_ = tmp_.file("payroll.dat");
    zyn::test::write_file(file_, std::string(3000, 'p'));
    zyn::montest::with_db([] {
      add_station("LOCAL1", "OLOCAL1");
      add_station("PART1", "OPART1");
      add_route("PART1", "PART1");
      zyn::cmdtest::set_user("A");
    });
    bytes_ = tmp_.file("xmt.bytes");
    // A local copy lets the child's function capture the path by value instead of reaching into
    // the fixture object.
    const std::string out = bytes_;
    reader_ = zyn::test::spawn([out] { return transmitter_reader(out); });
    // The monitor must not start before the reader listens, or its first wake-up byte could be
    // missed.
    ASSERT_TRUE(eventually([&] { return zyn::test::read_file(out + ".ready") == "ready"; }));
  }
  void TearDown() override {
    // Signal 0 only asks whether the process exists. The test for a positive number is essential:
    // reader_ is still -1 when SetUp ended early, and kill with -1 addresses every process the
    // caller may signal.
    if (reader_ > 0 && ::kill(reader_, 0) == 0) {
      (void)::kill(reader_, SIGKILL);
      (void)zyn::test::wait_child(reader_, 5000);
    }
    MonTest::TearDown();
  }
  std::string bytes() const { return zyn::test::read_file(bytes_); }

  std::string file_, bytes_;
  pid_t reader_ = -1;
};

TEST_F(SendThroughTheMonitor, SendQueuedWhileTheMonitorSleepsIsReadyAndTheTransmitterWoken) {
  const pid_t mon = start_monitor();
  ASSERT_TRUE(wait_until_up()) << output();
  // The monitor wakes the transmitter before each sleep: once it has, it
  // sleeps.
  ASSERT_TRUE(eventually([&] { return bytes().find('f') != std::string::npos; })) << output();
  // Marks how much was received before the send, so the checks below look only at bytes that came
  // afterwards and not at the earlier wake-ups.
  const size_t before = bytes().size();
  const std::string sk_file = tmp_.file("sk.txt");
  const std::string file = file_;
  zyn::montest::with_db([&] {
    zyn::cmdtest::CmdReply r;
    ASSERT_EQ(zyncmd(("SEND DSN='" + file + "' (SID=PART1)").c_str(), r.rec()), 0) << r.text();
  });
  // The entry becomes one send job, ready for the transmitter, and the
  // transmitter gets its wake-up byte.
  std::string state;
  ASSERT_TRUE(eventually([&] {
    zyn::montest::with_db([&] {
      std::string s;
      SKelem head{};
      // The list starts in head itself and goes on through next, so the loop begins at its address
      // and the list is freed from there. While no job exists the text stays empty and the next
      // poll tries again.
      if (getSKelemList(&head) == 0) {
        for (const SKelem *sk = &head; sk != nullptr; sk = sk->next) {
          KTelem kt{};
          // A job whose command row cannot be read shows "?", which never equals the expected text
          // and so keeps the wait going.
          s += std::string(sk->SIDNEIGHB) + " " + (getKTelemByCn(sk->CN, &kt) == 0 ? kt.STATUS : "?") + ";";
        }
        (void)freeSKlist(&head);
      }
      zyn::test::write_file(sk_file, s);
    });
    state = zyn::test::read_file(sk_file);
    // The exact text demands a single job: a second one would add another "neighbour status;"
    // part, and a job still in "qn" would not match either.
    return state == "PART1 fn;";
  })) << state << "\n" << output();
  EXPECT_TRUE(eventually([&] { return bytes().size() > before; })) << "no byte after the send";
  EXPECT_EQ(bytes().substr(before, 1), "f");
  // The monitor must take SIGTERM as an orderly stop and leave with 0; a death by the signal
  // itself would give another code.
  ASSERT_EQ(::kill(mon, SIGTERM), 0);
  EXPECT_EQ(wait_monitor(mon), 0) << output();
}

}  // namespace

namespace {

// A split stopped after its first send job (killed with SIGKILL at the step
// that made it), then run again as the next monitor runs it: every
// neighbour has one send job, counted once.
TEST_F(SendRoad, SplitKilledAfterItsFirstJobMakesEachJobOnceWhenRunAgain) {
  in_db([] { add_entry(100, {{"bob", "PART1"}, {"carol", "PART2"}}); });
  const pid_t first = zyn::test::spawn([] {
    if (rpdsql("OPEN DB", nullptr) != 0) return 2;
    ec_set_step_hook([](const char *step, int32_t cn) {
      // No counter is needed here: the first job reported as made for entry 100 ends the process,
      // before PART2 gets its job.
      if (cn == 100 && std::strcmp(step, "made") == 0) (void)::raise(SIGKILL);
    });
    (void)rpmsnd("se2sk", "100");
    return 0;
  });
  ASSERT_EQ(zyn::test::wait_child(first, 60000), 128 + SIGKILL);
  in_db([] {
    // Shows that the first job was stored before its step was reported; the second run has to find
    // it and add only the one for the other neighbour.
    ASSERT_EQ(jobs_of(100).size(), 1u) << "the job made before the kill";
    ASSERT_EQ(rpmsnd("se2sk", "100"), 0);
    std::vector<std::string> neighbours;
    for (const SKelem &sk : jobs_of(100)) neighbours.push_back(sk.SIDNEIGHB);
    std::sort(neighbours.begin(), neighbours.end());
    EXPECT_EQ(neighbours, (std::vector<std::string>{"PART1", "PART2"}));
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(100, &se), 0);
    EXPECT_EQ(se.CNTSK, 2);
    // Includes the recipient whose job was made before the kill: the second run must leave it
    // linked to that job, not merely skip it.
    for (const ETelem &et : rcpts_of(100)) EXPECT_NE(et.CNSK, 0) << et.SIDDEST;
    EXPECT_STREQ(kt_of(100).STATUS, "pn");
  });
}

}  // namespace
