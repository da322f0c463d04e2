// The transmitter's wait queue: command bytes, time-outs, registration
// limits and the events of ending children and listeners, in a child
// process with the installation's database.
#include <sys/eventfd.h>
#include <unistd.h>

#include "server/xmt/xmtpipe.h"
#include "server/xmt/xmtproc.h"
#include "tests/server/xmt/xmt_fixture.h"
#include "util/kox_dattim.h"

namespace zyn::test {
namespace {

// Drives the wait queue directly, with no transmitter running. with_queue opens the database and
// creates the queue in a child process, runs the test body and closes the queue again. Inside, a
// test sends command bytes through the FIFO or registers descriptors with rsctl. rptrdq then hands
// back one event per call, as a byte and an xmt_event, while read_queue turns bytes into the flags
// of an xmt_state.
class Queue : public XmtSite {
 protected:
  // Runs body in a child with the queue created.
  void with_queue(const std::function<void()>& body) {
    const std::string db = dbdir_;
    in_child([&] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      ASSERT_EQ(rptcqu(), 0);
      body();
      (void)rptend();
    });
  }
  void send(const std::string& bytes) const {
    fifo::FifoWriter w;
    ASSERT_EQ(w.open(dbdir_, "zynxmt"), fifo::kFifoOk);
    for (char b : bytes) ASSERT_EQ(w.write_byte(b, 1000), fifo::kFifoOk);
  }
};

// Starts bash -c script as a watched child (bash, since a descriptor may be
// above 9); its pid.
int32_t shell_child(const std::string& script, int keep_fd, int* pidfd) {
  int32_t pid = 0;
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void. The
  // test therefore runs on after a failed start.
  EXPECT_EQ(zyn::xmt::start_child("/bin/bash", {"bash", "-c", script}, keep_fd, pidfd, &pid), 0);
  return pid;
}

TEST_F(Queue, BytesAreTakenOnePerEventInOrder) {
  with_queue([&] {
    send("npx");
    std::string got;
    char c = 0;
    xmt_event ev{};
    // With 0 as its last argument rptrdq does not wait: once the bytes are used up it returns
    // RPTRDQ_RC_EMPTY_QUEUE, which ends the loop.
    while (rptrdq(&c, &ev, 0) == 0) {
      EXPECT_EQ(ev.sender_ended, 0);
      EXPECT_EQ(ev.iflg_tcprcv_terminated, -1);
      got += c;
    }
    EXPECT_EQ(got, "npx");
    EXPECT_EQ(rptrdq(&c, &ev, 0), RPTRDQ_RC_EMPTY_QUEUE);
  });
}

TEST_F(Queue, AWaitThatTimesOutIsAWakeUp) {
  with_queue([&] {
    set_next_wakeup(kox_time(nullptr) + 1);  // shorter than SLEEP
    char c = 0;
    xmt_event ev{};
    // A left-over value from an earlier event: rptrdq must put it back to -1, or the caller would
    // act on a listener that did nothing.
    ev.iflg_x25rcv_stoppedlisten = 5;
    ASSERT_EQ(rptrdq(&c, &ev, 1), 0);
    EXPECT_EQ(c, 'f');
    EXPECT_EQ(ev.sender_ended, 0);
    EXPECT_EQ(ev.iflg_x25rcv_stoppedlisten, -1);
  });
}

TEST_F(Queue, EndAndStopBytesSetTheirFlags) {
  with_queue([&] {
    send("e");
    xmt_state st{};
    ASSERT_EQ(read_queue(&st, 0), 0);
    EXPECT_EQ(st.stop_normally, 1);
    EXPECT_EQ(st.stop_immediately, 0);
    EXPECT_EQ(st.pc_monitor, 'e');  // the stop byte ends the reading
    send("s");
    ASSERT_EQ(read_queue(&st, 0), 0);
    EXPECT_EQ(st.stop_immediately, 1);
    EXPECT_EQ(st.pc_monitor, 's');
  });
}

TEST_F(Queue, TheFirstFlushOfAllRunsAtOnceAndTheNextWaits) {
  with_queue([&] {
    xmt_state st{};
    send("a");
    ASSERT_EQ(read_queue(&st, 0), 0);
    send("a");
    ASSERT_EQ(read_queue(&st, 0), 0);
    send("n");
    ASSERT_EQ(read_queue(&st, 0), 0);
  });
  // Each message is traced once as "rpxlog: msg '<text>'".
  EXPECT_EQ(trace_count("reloads its cache: ST'"), 2) << "the first 'a' and the 'n'";
  // Of the three bytes only the first 'a' reaches this cache: the second is held back and 'n'
  // reloads ST alone.
  EXPECT_EQ(trace_count("reloads its cache: JS'"), 1);
  EXPECT_EQ(trace_count("reloads its cache: PT'"), 1);
}

TEST_F(Queue, RegistrationNeedsTwoFreeSlots) {
  with_queue([&] {
    // Each listener takes two slots, one for its process and one for its event, so 31 of them fill
    // 62. The eventfds used as process descriptors are never signalled, so no end is reported.
    for (int i = 0; i < 31; ++i)
      ASSERT_EQ(rsctl(::eventfd(0, EFD_CLOEXEC), 1000 + i, 1, 1, 0, ::eventfd(0, EFD_CLOEXEC), i), 0) << i;
    EXPECT_EQ(xmt_slots_in_use(), 62);
    // Refused although this entry brings no event descriptor, and the refusal leaves the count at
    // 62.
    EXPECT_EQ(rsctl(::eventfd(0, EFD_CLOEXEC), 2000, 0, 0, 0, -1, -1), RPTQ_E_FAIL);
    EXPECT_EQ(xmt_slots_in_use(), 62);
  });
}

// A sender's end carries its exit code.
struct EndCase {
  const char* name;
  const char* script;
  // The exit status, or 128 plus the signal number for a killed child: signal 9 gives 137.
  int32_t exit_code;
};

class SenderEnd : public Queue, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SenderEnd, CarriesTheExitCode) {
  with_queue([&] {
    int pidfd = -1;
    const int32_t pid = shell_child(GetParam().script, -1, &pidfd);
    ASSERT_EQ(rsctl(pidfd, pid, 0, 0, 0, -1, -1), 0);
    char c = 0;
    xmt_event ev{};
    ASSERT_EQ(rptrdq(&c, &ev, 1), 0);
    EXPECT_EQ(ev.sender_ended, 1);
    EXPECT_EQ(ev.pid, pid);
    EXPECT_EQ(ev.exit_code, GetParam().exit_code);
    // Delivering the end also frees the slot; no separate call is needed.
    EXPECT_EQ(xmt_slots_in_use(), 0);
  });
}

// In the last script $$ is bash's own process number, so the watched process itself dies by the
// signal.
INSTANTIATE_TEST_SUITE_P(Codes, SenderEnd,
                         ::testing::Values(EndCase{"Success", "exit 0", 0}, EndCase{"Failure", "exit 3", 3},
                                           EndCase{"Killed", "kill -9 $$", 137}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Queue, AListenerEndingWithoutSignalGivesBothStepsAndFreesBothSlots) {
  with_queue([&] {
    const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int pidfd = -1;
    const int32_t pid = shell_child("exit 28", event, &pidfd);
    ASSERT_EQ(rsctl(pidfd, pid, 1, 1, 0, event, 4), 0);
    EXPECT_EQ(xmt_slots_in_use(), 2);
    char c = 0;
    xmt_event ev{};
    ASSERT_EQ(rptrdq(&c, &ev, 1), 0);
    EXPECT_EQ(ev.sender_ended, 0);
    EXPECT_EQ(ev.iflg_tcprcv_terminated, 4);
    // The child never signalled its event, so its end reports both steps at once; otherwise a
    // caller waiting for the first step would never see it.
    EXPECT_EQ(ev.iflg_tcprcv_stoppedlisten, 4);
    EXPECT_EQ(ev.iflg_x25rcv_terminated, -1);
    EXPECT_EQ(ev.exit_code, 28);
    EXPECT_EQ(xmt_slots_in_use(), 0);
  });
}

TEST_F(Queue, AListenerThatSignalsGivesStoppedListeningThenItsEnd) {
  with_queue([&] {
    const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int pidfd = -1;
    // An eventfd takes writes of eight bytes, here the number 1 with its lowest byte first. The
    // sleep keeps the child alive long enough for the signal to arrive as an event of its own,
    // before the end.
    const std::string script = "printf '\\001\\000\\000\\000\\000\\000\\000\\000' >&" + std::to_string(event) +
                               "; sleep 0.5; exit 0";
    // The script names the descriptor by number, so the child must keep it open at that number
    // although it was made with EFD_CLOEXEC.
    const int32_t pid = shell_child(script, event, &pidfd);
    ASSERT_EQ(rsctl(pidfd, pid, 1, 0, 1, event, 9), 0);
    char c = 0;
    xmt_event ev{};
    ASSERT_EQ(rptrdq(&c, &ev, 1), 0);
    EXPECT_EQ(ev.iflg_x25rcv_stoppedlisten, 9);
    EXPECT_EQ(ev.iflg_x25rcv_terminated, -1);
    // The event's slot is free after its signal; the process keeps the other until it ends.
    EXPECT_EQ(xmt_slots_in_use(), 1);
    ev = xmt_event{};
    ASSERT_EQ(rptrdq(&c, &ev, 1), 0);
    EXPECT_EQ(ev.iflg_x25rcv_terminated, 9);
    EXPECT_EQ(ev.iflg_x25rcv_stoppedlisten, -1);
    EXPECT_EQ(ev.exit_code, 0);
    EXPECT_EQ(xmt_slots_in_use(), 0);
  });
}

}  // namespace
}  // namespace zyn::test
