// Tests of the due-command selection: the order by priority, schedule and
// command number in batches of the caller's capacity, the strict time bound
// while the list is not empty, the claim that takes only rows still "qn",
// and the call-count timers.
#include "core/monsvc/duecmds.h"

#include <string>
#include <vector>

#include "core/monsvc/cmdend_fixture.h"
#include "core/monsvc/peer_doubles.h"
#include "util/kox_dattim.h"

namespace {

using namespace zyn::montest;

class Rpmdncs : public zyn::montest::MonTest {};

// One call with capacity n: the numbers handed out.
std::vector<int32_t> next(int16_t n) {
  std::vector<DNCSENTRY> e(static_cast<size_t>(n) + 1);
  int16_t count = n;
  EXPECT_EQ(rpmdncs(e.data(), &count, 100), 0);
  std::vector<int32_t> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(e[i].cn);
    EXPECT_EQ(e[i].word, 0);
  }
  return out;
}

TEST_F(Rpmdncs, DueRowsComeByPriorityThenScheduleInBatchesOfTheCapacity) {
  in_db([] {
    add_kt_at(201, "SE", "qn", 50, "2024/01/01 10:00:03");
    add_kt_at(202, "SE", "qn", 10, "2024/01/01 10:00:05");
    add_kt_at(203, "SE", "qn", 50, "2024/01/01 10:00:01");
    add_kt_at(204, "SE", "qn", 10, "2024/01/01 10:00:02");
    add_kt_at(205, "SE", "qn", 90, "2024/01/01 10:00:00");
    add_kt_at(206, "SE", "qn", 5, "2037/01/01 10:00:00");  // not due yet
    add_kt_at(207, "SE", "hn", 5, "2024/01/01 10:00:00");  // not queued
    add_kt_at(208, "SE", "qn", 5, "2024/01/01 10:00:00");
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET FLAGSERIAL = 1 WHERE CN = 208"), 0);  // waits in its chain

    EXPECT_EQ(next(3), (std::vector<int32_t>{204, 202, 203}));
    for (int32_t cn : {204, 202, 203}) EXPECT_STREQ(kt_row(cn).STATUS, "an") << cn;
    EXPECT_STREQ(kt_row(201).STATUS, "qn");
    EXPECT_EQ(next(3), (std::vector<int32_t>{201, 205}));
    EXPECT_EQ(next(3), (std::vector<int32_t>{}));
    EXPECT_STREQ(kt_row(206).STATUS, "qn");
    EXPECT_STREQ(kt_row(208).STATUS, "qn");
  });
}

TEST_F(Rpmdncs, EqualPriorityAndScheduleComeInCommandNumberOrder) {
  in_db([] {
    for (int32_t cn : {305, 301, 303, 302, 304}) add_kt_at(cn, "SK", "qn", 40, "2024/01/01 10:00:00");
    EXPECT_EQ(next(2), (std::vector<int32_t>{301, 302}));
    EXPECT_EQ(next(10), (std::vector<int32_t>{303, 304, 305}));
  });
}

TEST_F(Rpmdncs, WhileTheListHoldsRowsOnlyRowsSortingBeforeItsFirstAreRead) {
  in_db([] {
    add_kt_at(410, "SE", "qn", 10, "2024/01/01 10:00:00");
    add_kt_at(420, "SE", "qn", 50, "2024/01/01 10:00:05");
    EXPECT_EQ(next(1), (std::vector<int32_t>{410}));  // 420 stays in the list
    // Same priority and schedule as the list's first but a smaller number:
    // it is not read while 420 is first (the schedule must be earlier).
    add_kt_at(415, "SE", "qn", 50, "2024/01/01 10:00:05");
    // More urgent: read and handed out first.
    add_kt_at(430, "SE", "qn", 20, "2024/01/01 10:00:09");
    EXPECT_EQ(next(1), (std::vector<int32_t>{430}));
    EXPECT_EQ(next(1), (std::vector<int32_t>{420}));
    EXPECT_EQ(next(1), (std::vector<int32_t>{415}));  // read once the list ran empty
  });
}

TEST_F(Rpmdncs, ARowChangedAfterItEnteredTheListIsNotHandedOut) {
  in_db([] {
    add_kt_at(501, "SE", "qn", 10, "2024/01/01 10:00:00");
    add_kt_at(502, "SE", "qn", 20, "2024/01/01 10:00:00");
    add_kt_at(503, "SE", "qn", 30, "2024/01/01 10:00:00");
    add_kt_at(504, "SE", "qn", 40, "2024/01/01 10:00:00");
    EXPECT_EQ(next(1), (std::vector<int32_t>{501}));
    // Another process holds 502 and deletes 503 meanwhile.
    ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'hn' WHERE CN = 502"), 0);
    ASSERT_EQ(delKTelem(503), 0);
    EXPECT_EQ(next(1), (std::vector<int32_t>{504}));
    EXPECT_STREQ(kt_row(502).STATUS, "hn");
    // The claim itself.
    add_kt_at(505, "SE", "qn", 10, "2024/01/01 10:00:00");
    EXPECT_EQ(rpmdncs_claim(505), 0);
    EXPECT_STREQ(kt_row(505).STATUS, "an");
    EXPECT_EQ(rpmdncs_claim(505), 4);  // taken already
    EXPECT_EQ(rpmdncs_claim(599), 4);  // gone
  });
}

// With the clock in 2025 a command scheduled for 2040 is not due; with the
// clock in 2040, those scheduled for 2024, 2037 and 2039 are, in the order
// of their schedules across January 2038, and one for 2041 is not; the
// claim checks the schedule against the clock the same way.
int64_t g_clock = 0;
int64_t test_clock() { return g_clock; }

int64_t seconds(const char *text) {
  int32_t v = 0;
  EXPECT_EQ(dattim2long(text, &v), 0) << text;
  return static_cast<uint32_t>(v);
}

TEST_F(Rpmdncs, SchedulesAndTheClockOnBothSidesOf2038) {
  in_db([] {
    kox_set_clock(test_clock);
    add_kt_at(601, "SE", "qn", 10, "2040/01/01 00:00:00");
    add_kt_at(602, "SE", "qn", 10, "2024/06/01 00:00:00");
    add_kt_at(603, "SE", "qn", 10, "2039/01/01 00:00:00");
    add_kt_at(604, "SE", "qn", 10, "2037/12/31 00:00:00");
    add_kt_at(605, "SE", "qn", 10, "2041/01/01 00:00:00");
    g_clock = seconds("2025/01/01 00:00:00");
    EXPECT_EQ(next(10), (std::vector<int32_t>{602}));
    EXPECT_EQ(rpmdncs_claim(601), 4) << "scheduled for 2040: not due in 2025";
    EXPECT_STREQ(kt_row(601).STATUS, "qn");
    g_clock = seconds("2040/06/01 00:00:00");
    EXPECT_EQ(next(10), (std::vector<int32_t>{604, 603, 601}));
    EXPECT_STREQ(kt_row(605).STATUS, "qn");
    EXPECT_EQ(rpmdncs_claim(605), 4) << "scheduled for 2041: not due in 2040";
    add_kt_at(606, "SE", "qn", 10, "2024/01/01 00:00:00");
    EXPECT_EQ(rpmdncs_claim(606), 0) << "scheduled for 2024: due in 2040";
    kox_set_clock(nullptr);
  });
}

TEST_F(Rpmdncs, TheTimersRunAfterTheirCallCounts) {
  in_db([] {
    add_parm("CNTGC", 4, 12, "5");
    add_parm("CNTMA", 4, 12, "20");
    add_parm("SCPRIO", 8, 4, "3");
    add_parm("CNTIE", 4, 12, "2");
    std::vector<int> checks, spouts, ies;
    for (int call = 1; call <= 18; ++call) {
      const int g = zyn::peers::garia_calls(), s = zyn::peers::spout_calls(), i = zyn::peers::checkie_calls();
      (void)next(3);
      if (zyn::peers::garia_calls() != g) checks.push_back(call);
      if (zyn::peers::spout_calls() != s) spouts.push_back(call);
      if (zyn::peers::checkie_calls() != i) ies.push_back(call);
    }
    EXPECT_EQ(checks, (std::vector<int>{6, 12, 18}));
    EXPECT_EQ(spouts, (std::vector<int>{4, 8, 12, 16}));
    EXPECT_EQ(ies, (std::vector<int>{3, 6, 9, 12, 15, 18}));
  });
}

TEST_F(Rpmdncs, TheSecondCountRunsTheCheckWhenItIsTheSmallerOne) {
  in_db([] {
    add_parm("CNTGC", 4, 12, "20");
    add_parm("CNTMA", 4, 12, "4");
    std::vector<int> checks;
    for (int call = 1; call <= 10; ++call) {
      const int g = zyn::peers::garia_calls();
      (void)next(1);
      if (zyn::peers::garia_calls() != g) checks.push_back(call);
    }
    EXPECT_EQ(checks, (std::vector<int>{5, 10}));
  });
}

}  // namespace
