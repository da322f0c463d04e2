// Call interface: start, running-instance row, wake-up and stop of the
// monitor, process states, operator commands, the key/text store, version
// and environment.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "cmd_fixture.h"
#include "core/base/lpdiag.h"
#include "core/base/stopreq.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/sqlutil.h"
#include "core/tables/identity.h"
#include "tests/support/lock_order.h"
#include "util/kox_dattim.h"

namespace {

using namespace zyn::cmdtest;

// One byte at a time between a test and a child process it started.
using zyn::test::Pipe;

// A process that holds the unique-process name until told to end.
class Holder {
 public:
  // The child reports the result of taking the name through up_, and the constructor waits for
  // that byte, so ok() is settled before a test can ask for it. After the report the child blocks
  // on down_, because the name has to stay with a living process while the test looks at it.
  explicit Holder(const char *name) {
    pid_ = zyn::test::spawn([this, name] {
      const int rc = rpxunq(RPXUNQ_TAKE, name);
      up_.signal(rc == 0 ? 'y' : 'n');
      (void)down_.wait();
      return 0;
    });
    ok_ = up_.wait() == 'y';
  }
  // The byte ends the child's wait and the child is then collected, so the next test step doesn't
  // meet a process that still holds the name. The pipes are members and are destroyed after this
  // body, so they are still open while the child ends.
  ~Holder() {
    down_.signal('x');
    (void)zyn::test::wait_child(pid_, 20000);
  }
  bool ok() const { return ok_; }

 private:
  // The pipes are constructed before the constructor body starts the child, so both processes
  // share them.
  Pipe up_, down_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

class CalInit : public CmdTest {};

// The result depends on two conditions in turn: 99 while the database is not open, 25 when it is
// open but no monitor is there, and 0 once a monitor could be woken.
TEST_F(CalInit, WakeMonitorNeedsTheDatabaseAndAMonitor) {
  in_child([] {
    EXPECT_EQ(zynWakeMonitor(), 99);  // before zyncalInit
    ASSERT_EQ(zyncalInit(), 0);
    EXPECT_EQ(zynWakeMonitor(), 25);  // no monitor
    Monitor m;
    ASSERT_TRUE(m.start());
    EXPECT_EQ(zynWakeMonitor(), 0);
    EXPECT_EQ(m.wakeups(), 1);
    EXPECT_EQ(zyncalUninit(), 0);
    EXPECT_EQ(lpdiag_db_is_open(), 0);
    // The monitor object still exists here, so the 99 comes from the closed database and not from
    // a missing monitor.
    EXPECT_EQ(zynWakeMonitor(), 99);
  });
}

// The variable has to be in the environment before zyncalInit runs, since cal_timing is checked
// right after that call.
TEST_F(CalInit, TimingSwitchFollowsTheEnvironment) {
  in_child([] {
    ::setenv("ZYNTRACETIME", "", 1);
    ASSERT_EQ(zyncalInit(), 0);
    EXPECT_EQ(cal_timing, 1);
  });
}

// Without rc a failed read goes unreported, and the caller then compares against a record that
// started as zeros. A test that expects the row to be missing must pass rc.
RIelem ri_of(int32_t zynid, int *rc = nullptr) {
  RIelem ri{};
  const int r = getRIelemByZynid(zynid, &ri);
  if (rc != nullptr) *rc = r;
  return ri;
}

// The refresh counts seconds as unsigned: from the last second before the
// signed 32 bits turn negative (2038/01/19 03:14:07 UTC) into the ones after
// it, the row is written again once its interval has passed.
int64_t g_clock = 0;
// The clock reads g_clock at each call, so a test moves time by assigning to it and needs no
// sleep.
int64_t test_clock() { return g_clock; }

// Time is remembered at 2147483647. One second later nothing is written, and at 2147483650 the
// difference is 3 and the row is written. In signed 32 bits the later values are negative, so a
// signed comparison would see time run backwards and the refresh would stop.
TEST_F(CalInit, RunningInstanceRowIsRefreshedAcross2038) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    ASSERT_EQ(zyncalMWInit(), 0);
    const int32_t id = zynid_get();
    kox_set_clock(test_clock);
    g_clock = 2147483647;
    zyncalTouchRI();  // the first call only remembers the time
    const std::string old = "2020/01/01 00:00:00";
    const std::string set_old = "UPDATE RI SET DTLASTUSED = 1577836800 WHERE ZYNID = " + std::to_string(id);
    // The old time is written straight to the table, past zyncalTouchRI, so a later change of
    // DTLASTUSED can come only from a refresh. 1577836800 is 2020/01/01 00:00:00 UTC, the same
    // moment as the text in old.
    ASSERT_EQ(rpdsql(set_old.c_str(), nullptr), 0);
    g_clock = 2147483648;
    zyncalTouchRI();  // one second later: within the interval
    EXPECT_EQ(std::string(ri_of(id).DTLASTUSED), old);
    g_clock = 2147483650;
    zyncalTouchRI();
    char want[20] = "";
    // The cast turns 2147483650 into -2147483646, the same 32 bits that a signed column or
    // parameter carries, and long2dattim is expected to take that for a time in 2038.
    ASSERT_EQ(long2dattim(static_cast<int32_t>(2147483650u), want), 0);
    EXPECT_EQ(std::string(ri_of(id).DTLASTUSED), want);
    kox_set_clock(nullptr);
    EXPECT_EQ(zyncalMWUninit(), 0);
  });
}

TEST_F(CalInit, RunningInstanceRowIsRegisteredRefreshedAndRemoved) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    ASSERT_EQ(zyncalMWInit(), 0);
    // The number is kept in a local, because zynid_get gives -1 after zyncalMWUninit and the row
    // could then no longer be looked up.
    const int32_t id = zynid_get();
    EXPECT_GT(id, 100);
    RIelem ri = ri_of(id);
    EXPECT_STREQ(ri.PTYPE, "W");
    EXPECT_EQ(ri.PID, static_cast<int32_t>(getpid()));
    EXPECT_STREQ(ri.MNAME, zynid_nodename());
    EXPECT_EQ(ri.FLGFLUSH, 0);

    const std::string old = "2020/01/01 00:00:00";
    const std::string set_old = "UPDATE RI SET DTLASTUSED = 1577836800 WHERE ZYNID = " + std::to_string(id);
    ASSERT_EQ(rpdsql(set_old.c_str(), nullptr), 0);
    zyncalTouchRI();  // the first call only remembers the time
    zyncalTouchRI();
    EXPECT_EQ(std::string(ri_of(id).DTLASTUSED), old);
    ::sleep(2);
    // The sleep has carried the real clock past the interval. The exact time written is not known
    // to the test, so it checks only that the old value is gone.
    zyncalTouchRI();
    EXPECT_NE(std::string(ri_of(id).DTLASTUSED), old);
    // The touch just before wrote the row and remembered that time, so the next touch falls within
    // the interval and leaves the old value. The forced call writes in the same situation, which
    // shows that it ignores the interval.
    ASSERT_EQ(rpdsql(set_old.c_str(), nullptr), 0);
    zyncalTouchRI();  // within a second of the last write
    EXPECT_EQ(std::string(ri_of(id).DTLASTUSED), old);
    EXPECT_EQ(zyncalForcedTouchRI(), 0);
    EXPECT_NE(std::string(ri_of(id).DTLASTUSED), old);

    EXPECT_EQ(zyncalMWUninit(), 0);
    int rc = 0;
    (void)ri_of(id, &rc);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(zynid_get(), -1);
  });
}

TEST_F(CalInit, CursorModesComeFromTheEnvironment) {
  in_child([] {
    ::setenv("ZYNLISTCURSOR", "7", 1);
    EXPECT_EQ(zyncalSetListCursor(), 0);
    EXPECT_EQ(zyncalSetNormalCursor(), 0);
  });
}

// Kinds 0 to 3 are valid and give 0 while the name is free and 1 while another process has it;
// numbers on either side give -1. Holding ZYNXMT changes the answer for kind 1 and not for kind 2,
// so each kind looks at its own name.
TEST_F(CalInit, CheckProcessTestsTheUniqueNamesAndLeavesThemHeld) {
  in_child([] {
    EXPECT_EQ(zynCheckProcess(4), -1);
    EXPECT_EQ(zynCheckProcess(-1), -1);
    for (int kind : {0, 1, 2, 3}) EXPECT_EQ(zynCheckProcess(kind), 0) << kind;
    Holder xmt("ZYNXMT");
    ASSERT_TRUE(xmt.ok());
    EXPECT_EQ(zynCheckProcess(1), 1);
    EXPECT_EQ(zynCheckProcess(1), 1);  // the holder keeps it
    EXPECT_EQ(zynCheckProcess(2), 0);
    Holder mon("MONITOR");
    ASSERT_TRUE(mon.ok());
    EXPECT_EQ(zynCheckProcess(0), 1);
  });
}

TEST_F(CalInit, StopZynSetsTheMonitorsStopEventAndWakesIt) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    Pipe up, down;
    // The monitor runs in its own process, so the stop request and the wake-up have to cross a
    // process boundary as they do in operation.
    const pid_t monitor = zyn::test::spawn([&] {
      Monitor m;
      const bool ok = m.start() && InitStopRequest(STOPREQ_MONITOR) == 0;
      // This byte is sent only after the stop request is set up. StopZyn in the parent waits for
      // it, otherwise it could run before there is an event to set.
      up.signal(ok ? 'y' : 'n');
      (void)down.wait();
      // The child looks only after the parent's second byte, that is after StopZyn has returned,
      // so the stop and the single wake-up must both have arrived by then.
      up.signal(CheckStopRequest(STOPREQ_MONITOR, 0) == STOPREQ_RC_STOP && m.wakeups() == 1 ? 'y' : 'n');
      return 0;
    });
    ASSERT_EQ(up.wait(), 'y');
    EXPECT_EQ(StopZyn(), 1);
    down.signal('x');
    EXPECT_EQ(up.wait(), 'y');
    EXPECT_EQ(zyn::test::wait_child(monitor, 20000), 0);
  });
}

TEST_F(CalInit, StopZynWithoutItsEventGivesZero) {
  std::string text = read_file(env_);
  // The six characters DB = ' are replaced by the same six plus the path of the environment file
  // and a slash, so the database path now runs through a regular file and cannot be opened. The
  // text must occur in the file: find would otherwise give npos and replace would throw.
  text.replace(text.find("DB = '"), 6, "DB = '" + env_ + "/");  // not a directory
  write_file(env_, text);
  in_child([] { EXPECT_EQ(StopZyn(), 0); });
}

TEST_F(CalInit, StoreOkQueuesForOperatorsWithTheCallerAsOrigin) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("O");
    Monitor m;
    ASSERT_TRUE(m.start());
    // The number is drawn after OK and KT are taken, in the global lock order.
    const zyn::test::LockOrderSeen seen = zyn::test::lock_order_of([] { ASSERT_EQ(zynStoreOK("listcmd cn=5"), 0); });
    // A recording that saw no locks would also have an empty list of violations, so the next check
    // means something only if this count is above zero.
    EXPECT_GT(seen.locks, 0);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(seen.against.empty()) << seen.against.front();
    EXPECT_EQ(m.wakeups(), 1);
    OKelem ok{};
    // OK and KT hold the same command number, and 101 is the first one drawn in this test's
    // database.
    ASSERT_EQ(getOKelemByCn(101, &ok), 0);
    EXPECT_EQ(std::string(ok.CID), current_user().substr(0, 11));
    EXPECT_EQ(ok.CPID, static_cast<int32_t>(getpid()));
    EXPECT_STREQ(ok.TEXTOK, "listcmd cn=5");
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(101, &kt), 0);
    EXPECT_STREQ(kt.CMDTYPE, "OK");
    EXPECT_STREQ(kt.STATUS, "qn");
    EXPECT_EQ(kt.PRIORITY, 10);
    // Depth 0 shows that the store closed the transaction bracket it opened.
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
  });
}

// The privilege is refused with 18 and a bad text with -5. The length limit is tested from both
// sides: 255 characters are refused here and 254 are stored at the end.
TEST_F(CalInit, StoreOkRefusals) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("U");
    EXPECT_EQ(zynStoreOK("listcmd"), 18);
    set_user(nullptr);
    EXPECT_EQ(zynStoreOK("listcmd"), 18);
    set_user("A");
    EXPECT_EQ(zynStoreOK(nullptr), -5);
    EXPECT_EQ(zynStoreOK(""), -5);
    EXPECT_EQ(zynStoreOK(std::string(255, 'x').c_str()), -5);
    EXPECT_EQ(count_rows("OK"), 0);
    EXPECT_EQ(count_rows("KT"), 0);
    add_kt(101, "SE", "qn");  // the number the store draws
    // The planted KT row makes the store collide on 101. No OK row remains and KT holds just the
    // planted row, so a failure halfway leaves neither half of the command behind.
    EXPECT_NE(zynStoreOK("listcmd"), 0);
    EXPECT_EQ(count_rows("OK"), 0);
    EXPECT_EQ(count_rows("KT"), 1);
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    // The rollback gave the drawn number back: with the row in its way gone,
    // the same number is drawn again and stored.
    ASSERT_EQ(delKTelem(101), 0);
    EXPECT_EQ(zynStoreOK(std::string(254, 'x').c_str()), 0);
    OKelem ok{};
    EXPECT_EQ(getOKelemByCn(101, &ok), 0);
  });
}

TEST_F(CalInit, StoreOkWithoutCounterStoresNothingAndClosesItsBracket) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("O");
    // With LC empty there is no counter row to draw a number from, so the store fails after its
    // bracket is open and has to close it on the error path.
    ASSERT_EQ(rpdsql("DELETE FROM LC", nullptr), 0);
    EXPECT_EQ(zynStoreOK("listcmd"), 99);
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    EXPECT_EQ(count_rows("OK"), 0);
    EXPECT_EQ(count_rows("KT"), 0);
  });
}

TEST_F(CalInit, UserInfoStoreCutsAndHandsOutWithinTheCallersSizes) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    int32_t len = 0;
    ASSERT_EQ(zynUserInfoSet("gui.last", std::string(2000, 't').c_str(), &len), 0);
    // The length handed back is the stored one: 2000 characters go in and 1024 are kept.
    EXPECT_EQ(len, 1024);
    ASSERT_EQ(zynUserInfoSet("gui.first", "eightchr", &len), 0);
    EXPECT_EQ(len, 8);
    ASSERT_EQ(zynUserInfoSet("gui.first", "changed!", &len), 0);  // an update
    char buf[2000];
    // The size is the buffer's bytes on entry, terminator included, and the text length on return:
    // 5 bytes give the four characters "chan" and a size of 4. It must be set again before the
    // next call, which would otherwise take 4 for the buffer size.
    int32_t size = 5;
    ASSERT_EQ(zynUserInfoGet("gui.first", buf, &size), 0);
    EXPECT_STREQ(buf, "chan");
    EXPECT_EQ(size, 4);
    size = sizeof buf;
    ASSERT_EQ(zynUserInfoGet("gui.last", buf, &size), 0);
    EXPECT_EQ(size, 1024);
    EXPECT_NE(zynUserInfoGet("none", buf, &size), 0);

    char key[200] = "";
    char text[50];
    int32_t ks = sizeof key, ts = sizeof text;
    // The key buffer is input and output at once: each call puts the next key there and the
    // following call goes on from it. Keys come in sorted order, since gui.last was stored first
    // but is returned second.
    ASSERT_EQ(zynUserInfoGetNext(key, &ks, text, &ts), 0);
    EXPECT_STREQ(key, "gui.first");
    EXPECT_STREQ(text, "changed!");
    ks = sizeof key;
    ts = sizeof text;
    ASSERT_EQ(zynUserInfoGetNext(key, &ks, text, &ts), 0);
    EXPECT_STREQ(key, "gui.last");
    EXPECT_EQ(ts, 49);  // cut to the text buffer
    ks = sizeof key;
    EXPECT_EQ(zynUserInfoGetNext(key, &ks, text, &ts), RPDSQL_NO_ROW);

    ASSERT_EQ(zynUserInfoDelete("gui.first"), 0);
    size = sizeof buf;
    EXPECT_NE(zynUserInfoGet("gui.first", buf, &size), 0);
    EXPECT_EQ(zynUserInfoSet(nullptr, "x", &len), -5);
  });
}

TEST(CalVersion, VersionNumbers) {
  // The last variable starts at -1 because its expected value is 0; started at 0, it would pass
  // even if the call never wrote it.
  int32_t a = 0, b = 0, c = 0, d = -1;
  EXPECT_EQ(zynGetVersion(&a, &b, &c, &d), 1);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, 16);
  EXPECT_EQ(d, 0);
}

TEST(CalEnvironment, PutEntersTheLibrarysEnvironment) {
  EXPECT_EQ(zynPut2DllEnvironment("ZYNCAL_TEST_VAR=some value"), 0);
  EXPECT_STREQ(std::getenv("ZYNCAL_TEST_VAR"), "some value");
  EXPECT_EQ(zynPut2DllEnvironment(nullptr), -5);
  // Bad assignments give EINVAL, whether the equals sign is missing or no name stands before it. A
  // null pointer has its own code, -5.
  EXPECT_EQ(zynPut2DllEnvironment("NOVALUE"), EINVAL);
  EXPECT_EQ(zynPut2DllEnvironment("=x"), EINVAL);
  ::unsetenv("ZYNCAL_TEST_VAR");
}

}  // namespace
