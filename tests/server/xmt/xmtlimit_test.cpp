// Station data and session limits of the transmitter, in a child process
// with the installation's database.
#include "server/xmt/xmtlimit.h"

#include "core/tables/btav.h"
#include "tests/server/xmt/xmt_fixture.h"
#include "util/kox_dattim.h"

namespace zyn::test {
namespace {

// Checks the limits that decide whether another sender may start, for one station and for all
// together. A test writes its parameters and station rows first, then runs its body in the
// database child, where in_db clears the limit state beforehand. There entry_of carries a
// station's values from getprot into the limit entries. The session and sender calls change the
// counts from which max_session_reached, sender_available and sender_active answer.
class Limits : public XmtSite {
 protected:
  static void in_db(const std::function<void()>& body) {
    with_db([&] {
      zyn::xmt::limits_reset();
      body();
    });
  }
  // The station's limit entry as getprot gives it, recorded.
  static const zyn::xmt::SidInfo* entry_of(const char* sid) {
    int32_t delay = 0, psessions = 0;
    EXPECT_EQ(getprot(GETPROT_GET, nullptr, nullptr, sid, nullptr, nullptr, nullptr, &delay, &psessions), 0);
    // store_sid_info takes the session limit before the delay, the reverse of getprot. Both are
    // int32_t, so a swap would compile unnoticed.
    store_sid_info(sid, psessions, delay);
    return zyn::xmt::sid_info(sid);
  }
  static void set_delay(const char* sid, int32_t delay) {
    ASSERT_EQ(zyn::sql::exec("UPDATE NK SET DELAY = ? WHERE SID = ?", zyn::sql::in(delay, sid)), 0);
  }
};

TEST_F(Limits, StationDataComesFromTheNeighbourRowAndUnlimitedMeansMaxSenders) {
  params({{"MAXSENDERS", "4"}});
  station("UNLIM", -1, 7, "N", 1);
  in_db([] {
    char protocol[3] = "", autodial[3] = "", eerp[12] = "";
    int16_t suspended = 0, priority = 0;
    // The delay starts at -1 so that the 0 expected below must have been written by getprot.
    int32_t delay = -1, psessions = 0;
    ASSERT_EQ(getprot(GETPROT_GET, protocol, &suspended, "UNLIM", &priority, autodial, eerp, &delay, &psessions), 0);
    EXPECT_STREQ(protocol, "T");
    EXPECT_EQ(suspended, 1);
    EXPECT_EQ(priority, 7);
    EXPECT_STREQ(autodial, "N");
    EXPECT_EQ(delay, 0);
    // The row holds -1, no limit of its own, so MAXSENDERS, here 4, is reported instead.
    EXPECT_EQ(psessions, 4);
    EXPECT_NE(getprot(GETPROT_GET, protocol, &suspended, "NOSUCH", &priority, autodial, eerp, &delay, &psessions), 0);
  });
}

TEST_F(Limits, AnIncomingSessionOfThePartnerFillsItsOnlySession) {
  station("ONE", 1);
  in_db([] {
    ASSERT_NE(entry_of("ONE"), nullptr);
    EXPECT_EQ(max_session_reached("ONE"), 0);
    // No session_started is called here: the session exists only as an inserted row, so the answer
    // 1 shows that max_session_reached counts such rows too.
    AVelem av{};
    std::strcpy(av.SID, "ONE");
    av.ZYNID = 777;
    ASSERT_EQ(insAVelem(&av), 0);
    EXPECT_EQ(max_session_reached("ONE"), 1);
  });
}

TEST_F(Limits, OwnSessionsCountAndAreFreedByTheirEnd) {
  station("TWO", 2);
  in_db([] {
    ASSERT_NE(entry_of("TWO"), nullptr);
    session_started("TWO", 501);
    EXPECT_EQ(max_session_reached("TWO"), 0);
    session_started("TWO", 502);
    EXPECT_EQ(max_session_reached("TWO"), 1);
    session_ended("TWO", 501, 0);
    EXPECT_EQ(zyn::xmt::sid_info("TWO")->current_sessions, 1);
    // Of two sessions one has ended, and 1 is below the limit of 2 again.
    EXPECT_EQ(max_session_reached("TWO"), 0);
    session_ended("TWO", 501, 0);  // no such session any more: nothing changes
    EXPECT_EQ(zyn::xmt::sid_info("TWO")->current_sessions, 1);
  });
}

TEST_F(Limits, TheDelayHoldsTheNextStart) {
  station("SLOW", 5);
  in_db([] {
    // The delay must be in the row before entry_of runs, because getprot keeps station data until
    // a flush.
    set_delay("SLOW", 300);
    ASSERT_NE(entry_of("SLOW"), nullptr);
    EXPECT_EQ(max_session_reached("SLOW"), 0) << "no start yet";
    session_started("SLOW", 601);
    // One session of five is running, so only the delay of 300 can hold the next start.
    EXPECT_EQ(max_session_reached("SLOW"), 1);
  });
}

TEST_F(Limits, FailuresRaiseTheDelayStepwiseAndSuccessResetsIt) {
  station("FLAKY", 9);
  params({{"DTCONN01", "00/00/00 00:01:00"}, {"DTCONN02", "00/00/00 00:02:00"},
          {"DTCONN03", "00/00/00 00:03:00"}});
  in_db([] {
    set_delay("FLAKY", 30);
    ASSERT_NE(entry_of("FLAKY"), nullptr);
    // Each further failure in a row takes the next DTCONN value in seconds, in place of the
    // station's own 30: one minute gives 60, two give 120.
    const int32_t expected[] = {60, 120, 180, 180};  // DTCONN04 does not exist: DTCONN03
    for (int i = 0; i < 4; ++i) {
      session_started("FLAKY", 700 + i);
      session_ended("FLAKY", 700 + i, 1);
      EXPECT_EQ(zyn::xmt::sid_info("FLAKY")->delay, expected[i]) << i;
    }
    EXPECT_EQ(zyn::xmt::sid_info("FLAKY")->consecutive_errors, 4);
    session_started("FLAKY", 710);
    session_ended("FLAKY", 710, 0);
    // Success brings back the station's own delay from its row, not zero.
    EXPECT_EQ(zyn::xmt::sid_info("FLAKY")->delay, 30);
    EXPECT_EQ(zyn::xmt::sid_info("FLAKY")->consecutive_errors, 0);
  });
}

TEST_F(Limits, AStationFlushRefreshesTheLimits) {
  station("CHANGE", 1);
  in_db([] {
    ASSERT_EQ(entry_of("CHANGE")->psessions, 1);
    ASSERT_EQ(zyn::sql::exec("UPDATE NK SET PSESSIONS = ? WHERE SID = ?", zyn::sql::in(int32_t{3}, "CHANGE")), 0);
    set_delay("CHANGE", 45);
    EXPECT_EQ(entry_of("CHANGE")->psessions, 1) << "cached until a flush";
    EXPECT_EQ(getprot(GETPROT_FLUSH, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // The entry is fetched again because the flush alone hands no new values to this test;
    // entry_of reads and records them.
    const zyn::xmt::SidInfo* e = entry_of("CHANGE");
    EXPECT_EQ(e->psessions, 3);
    EXPECT_EQ(e->base_delay, 45);
    EXPECT_EQ(e->delay, 45);
  });
}

TEST_F(Limits, SendersAreCountedAgainstMaxSenders) {
  params({{"MAXSENDERS", "2"}});
  // The station itself is unlimited, which leaves MAXSENDERS as the only limit at work.
  station("MANY", -1);
  in_db([] {
    ASSERT_NE(entry_of("MANY"), nullptr);
    EXPECT_EQ(sender_available(), 1);
    EXPECT_EQ(sender_active(), 0);
    xmt_event ev{};
    std::strcpy(ev.station, "MANY");
    for (int32_t pid : {801, 802}) {
      ev.pid = pid;
      sender_started(1, &ev);
    }
    EXPECT_EQ(sender_available(), 0);
    EXPECT_EQ(sender_active(), 1);
    ev.pid = 801;
    ev.exit_code = 0;
    sender_ended(&ev);
    EXPECT_EQ(sender_available(), 1);
    EXPECT_EQ(zyn::xmt::active_senders(), 1);
  });
}

}  // namespace
}  // namespace zyn::test
