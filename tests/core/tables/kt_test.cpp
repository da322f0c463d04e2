// Command table KT: the insert's stamps, the scheduling read's boundaries,
// every status updater, the lists, the timing printout, and many processes
// queueing and updating commands at once.
#include "core/tables/kt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/db/isam.h"
#include "core/db/rpdsql.h"
#include "core/tables/identity.h"
#include "core/tables/lc.h"
#include "tab_fixture.h"
#include "util/kox_dattim.h"

namespace {

using zyn::tabtest::in_child;


// A text that does not convert is reported, but the test goes on with whatever v holds. For dates
// after January 2038 the result is negative, so callers that need the real number of seconds cast
// it to unsigned first.
int32_t tv(const char *text) {
  int32_t v = 0;
  EXPECT_EQ(dattim2long(text, &v), 0) << text;
  return v;
}

// Leaves DTLASTUSED empty, so a row inserted without further change takes it from DTCREATED. That
// fixed date of 2024 lets a test tell an untouched stamp from one set to the present time.
KTelem row(int32_t cn, const char *status, int16_t prio = 3, const char *sched = "", int16_t serial = 0) {
  KTelem r{};
  r.CN = cn;
  std::strcpy(r.CMDTYPE, "SE");
  r.PRIORITY = prio;
  std::strcpy(r.DTCREATED, "2024/01/01 00:00:00");
  std::snprintf(r.DTSCHEDULE, sizeof r.DTSCHEDULE, "%s", sched);
  r.FLAGSERIAL = serial;
  std::snprintf(r.STATUS, sizeof r.STATUS, "%s", status);
  return r;
}

// The check is an EXPECT, so a missing row is reported and the caller continues with a record that
// does not hold the stored values.
KTelem read(int32_t cn) {
  KTelem r{};
  EXPECT_EQ(getKTelemByCn(cn, &r), 0) << cn;
  return r;
}

// The head is itself the first row and is always counted, so this may be called only after a read
// that returned 0. The keys are sorted because these tests check which rows are selected, not
// their order.
std::vector<int32_t> cns(KTelem &head) {
  std::vector<int32_t> out;
  for (KTelem *r = &head; r != nullptr; r = r->next) out.push_back(r->CN);
  std::sort(out.begin(), out.end());
  return out;
}

// Every column of two rows, as text, for a whole-row comparison.
std::string columns(const KTelem &r) {
  char buf[512];
  // The next pointer is left out, because it belongs to the list and not to the row. A new column
  // must be added here as well, or the updater test would not notice changes to it.
  std::snprintf(buf, sizeof buf, "%d|%s|%d|%s|%s|%s|%d|%s|%s|%s|%s|%s|%s|%s|%s|%s|%d|%d|%s", r.CN, r.CMDTYPE,
                r.PRIORITY, r.DTCREATED, r.DTDONE, r.DTSCHEDULE, r.FLAGSERIAL, r.STATUS, r.HELDBY, r.XIDHELD,
                r.DTHOLD, r.FREEDBY, r.XIDFREED, r.DTFREE, r.DELETEDBY, r.XIDDELETED, r.ERRORCODE, r.ZYNID,
                r.DTLASTUSED);
  return buf;
}

class Kt : public zyn::tabtest::TabTest {};

TEST_F(Kt, InsertStampsItsOwnZynidBlanksAndLastUsed) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    zynid_set(4711);
    KTelem r = row(10, "qn");
    // The record's 5 must lose against the 4711 set for the process; insKTelem takes the creator
    // from the process identity.
    r.ZYNID = 5;  // not the process's
    ASSERT_EQ(insKTelem(&r), 0);
    EXPECT_STREQ(r.HELDBY, " ");  // also in the caller's record
    EXPECT_STREQ(r.FREEDBY, " ");
    EXPECT_STREQ(r.DELETEDBY, " ");
    const KTelem got = read(10);
    EXPECT_EQ(got.ZYNID, 4711);
    EXPECT_STREQ(got.HELDBY, " ");
    EXPECT_STREQ(got.FREEDBY, " ");
    EXPECT_STREQ(got.DELETEDBY, " ");
    EXPECT_STREQ(got.DTLASTUSED, "2024/01/01 00:00:00");  // empty DTLASTUSED takes DTCREATED
    EXPECT_STREQ(got.DTDONE, "");
    EXPECT_EQ(got.next, nullptr);

    // The second row shows that blanks and DTCREATED are filled in only where the caller left the
    // field empty: a given HELDBY or DTLASTUSED is stored unchanged.
    KTelem s = row(11, "qn");
    std::strcpy(s.HELDBY, "O");
    std::strcpy(s.DTLASTUSED, "2024/03/03 03:03:03");
    ASSERT_EQ(insKTelem(&s), 0);
    EXPECT_STREQ(read(11).HELDBY, "O");
    EXPECT_STREQ(read(11).DTLASTUSED, "2024/03/03 03:03:03");

    KTelem bad = row(12, "qn");
    // The whole array is filled, so no terminator is left within its bounds. The insert must
    // refuse the record, and the read that follows shows that no partial row was written.
    std::memset(bad.CMDTYPE, 'X', sizeof bad.CMDTYPE);  // no NUL
    EXPECT_EQ(insKTelem(&bad), DBI_E_TOO_LONG);
    KTelem none{};
    EXPECT_EQ(getKTelemByCn(12, &none), RPDSQL_NO_ROW);
  });
}

// getKTelemListByPriority: STATUS "qn", FLAGSERIAL 0, DTSCHEDULE not after
// now, and PRIORITY below p or equal to p with DTSCHEDULE before t.
TEST_F(Kt, PriorityReadTakesExactlyTheRowsOfItsCondition) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    const time_t now = std::time(nullptr);
    // The past date lies just 5 seconds back and the future one an hour ahead, so the future rows
    // stay undue for the length of the test.
    const std::string past = zyn::tabtest::date_of(now - 5);
    const std::string future = zyn::tabtest::date_of(now + 3600);
    struct Case {
      int32_t cn;
      int16_t prio;
      std::string sched;
      const char *status;
      int16_t serial;
      // The two flags state the expected result for each bound. The dates around it count from the
      // epoch: 00:16:40 is 16 times 60 plus 40, so 1000 seconds, which puts rows 4, 5 and 6 at
      // 999, 1000 and 1001.
      bool p5_t1000;  // selected with p = 5, t = 1000
      bool p5_tnow;   // selected with p = 5, t = now + 100
    } cases[] = {
        {1, 4, "1970/01/01 00:16:40", "qn", 0, true, true},   // below p: t does not matter
        {2, 4, future, "qn", 0, false, false},                 // not due yet
        {3, 4, "", "qn", 0, true, true},                       // no schedule: due
        {4, 5, "1970/01/01 00:16:39", "qn", 0, true, true},    // equal p, before t
        {5, 5, "1970/01/01 00:16:40", "qn", 0, false, true},   // equal p, exactly t: out
        {6, 5, "1970/01/01 00:16:41", "qn", 0, false, true},   // equal p, after t
        {7, 6, "1970/01/01 00:00:01", "qn", 0, false, false},  // above p
        {8, 4, "1970/01/01 00:16:39", "qt", 0, false, false},  // test-mode status
        {9, 4, "1970/01/01 00:16:39", "an", 0, false, false},  // taken
        {10, 4, "1970/01/01 00:16:39", "qn", 1, false, false}, // serialised
        {11, 5, "", "qn", 0, true, true},                      // equal p, no schedule (0 < t)
        {12, -1, past, "qn", 0, true, true},                   // negative priority
        {13, 5, past, "qn", 0, false, true},                   // equal p, due, after 1000
        {14, 5, future, "qn", 0, false, false},                // equal p, not due
    };
    // The cases are listed by ascending CN, so these vectors are already in the order that cns
    // returns.
    std::vector<int32_t> want1, want2;
    for (const auto &c : cases) {
      KTelem r = row(c.cn, c.status, c.prio, c.sched.c_str(), c.serial);
      ASSERT_EQ(insKTelem(&r), 0) << c.cn;
      if (c.p5_t1000) want1.push_back(c.cn);
      if (c.p5_tnow) want2.push_back(c.cn);
    }
    KTelem head{};
    // A leftover status is planted in the head; it must be gone after the read, since the list
    // does not fill STATUS.
    std::strcpy(head.STATUS, "zz");
    ASSERT_EQ(getKTelemListByPriority(5, 1000, &head), 0);
    EXPECT_EQ(cns(head), want1);
    for (KTelem *r = &head; r != nullptr; r = r->next) {
      // Each selected row is traced back to its case by CN, so that its priority and schedule can
      // be compared with what was inserted.
      const auto &c = *std::find_if(std::begin(cases), std::end(cases), [&](const Case &k) { return k.cn == r->CN; });
      EXPECT_EQ(r->PRIORITY, c.prio);
      EXPECT_EQ(std::string(r->DTSCHEDULE), c.sched);
      EXPECT_STREQ(r->STATUS, "");  // not selected: stays cleared
      EXPECT_STREQ(r->CMDTYPE, "");
    }
    (void)freeKTlist(&head);
    // With t 100 seconds ahead, the rows of priority 5 with schedules of 1000, 1001 and five
    // seconds ago now qualify as well. Row 14, an hour ahead, is still out.
    ASSERT_EQ(getKTelemListByPriority(5, static_cast<int32_t>(now + 100), &head), 0);
    EXPECT_EQ(cns(head), want2);
    (void)freeKTlist(&head);
    // The lowest priority in the table is -1, so nothing is below or equal to -5. The head still
    // had a list before, so its next pointer must be empty after the miss.
    EXPECT_EQ(getKTelemListByPriority(-5, 1000, &head), RPDSQL_NO_ROW);
    EXPECT_EQ(head.next, nullptr);
  });
}

// The scheduling reads and the cleanup list with the clock and the stored
// dates on both sides of January 2038 (times are unsigned seconds in signed
// columns): a command scheduled for 2040 is not due in 2025 but is in 2040,
// one scheduled for 2024 is due in 2040, and the cleanup list takes the rows
// done before its bound wherever the bound lies.
int64_t g_clock = 0;
// Handed to kox_set_clock, so the module reads its time from g_clock. The value has 64 bits and
// can hold seconds beyond 2147483647 without turning negative.
int64_t test_clock() { return g_clock; }

TEST_F(Kt, DueCommandsAndCleanupAcross2038) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    // Five commands have priority 3 and two have priority 5, so that reads with p = 5 use both
    // halves of the condition: due alone for the former, due and scheduled before t for the
    // latter.
    struct Cmd {
      int32_t cn;
      int16_t prio;
      const char *sched;
    } cmds[] = {{1, 3, "2024/06/01 00:00:00"}, {2, 3, "2037/12/31 00:00:00"}, {3, 3, "2039/06/01 00:00:00"},
                {4, 3, "2040/06/01 00:00:00"}, {5, 3, "2041/06/01 00:00:00"}, {6, 5, "2039/06/01 00:00:00"},
                {7, 5, "2040/03/01 00:00:00"}};
    for (const Cmd &c : cmds) {
      KTelem r = row(c.cn, "qn", c.prio, c.sched);
      ASSERT_EQ(insKTelem(&r), 0) << c.cn;
    }
    // Installed only after the inserts, and taken out again once the scheduling reads are done.
    // The hook must be reset, or later code in this child would go on with the frozen time.
    kox_set_clock(test_clock);
    // A miss gives an empty vector and does not reach cns, which would count the zeroed head as a
    // row with CN 0.
    auto by_priority = [](int16_t p, const char *t) {
      KTelem head{};
      const int rc = getKTelemListByPriority(p, tv(t), &head);
      std::vector<int32_t> out = rc == 0 ? cns(head) : std::vector<int32_t>{};
      (void)freeKTlist(&head);
      return out;
    };
    auto by_status = [] {
      KTelem head{};
      const int rc = getKTCnPrListByStatusDt("qn", &head);
      std::vector<int32_t> out = rc == 0 ? cns(head) : std::vector<int32_t>{};
      (void)freeKTlist(&head);
      return out;
    };
    // At this time only command 1, scheduled for 2024, is due. Schedules after 2038 look negative
    // as signed numbers and would be taken for long past if they were compared that way.
    g_clock = static_cast<uint32_t>(tv("2025/01/01 00:00:00"));
    EXPECT_EQ(by_priority(5, "2025/01/01 00:00:00"), (std::vector<int32_t>{1}));
    EXPECT_EQ(by_status(), (std::vector<int32_t>{1}));
    // The cast matters here. In UTC the start of 2040 is already 2208988800 seconds, above the
    // signed limit, so tv returns a negative number; widened directly to 64 bits it would put the
    // clock before 1970.
    g_clock = static_cast<uint32_t>(tv("2040/07/01 00:00:00"));
    // Priority 3 is below 5: due ones all; priority 5: scheduled before t.
    EXPECT_EQ(by_priority(5, "2040/01/01 00:00:00"), (std::vector<int32_t>{1, 2, 3, 4, 6}));
    // Moving t from January to April lets in command 7, scheduled for March 2040. Command 5 stays
    // out because its date in 2041 is after the clock.
    EXPECT_EQ(by_priority(5, "2040/04/01 00:00:00"), (std::vector<int32_t>{1, 2, 3, 4, 6, 7}));
    // This list has no priority bound, so every due command appears whatever its priority.
    EXPECT_EQ(by_status(), (std::vector<int32_t>{1, 2, 3, 4, 6, 7}));
    kox_set_clock(nullptr);

    // Done on both sides of 2038; the cleanup list takes those before t.
    const char *done[] = {"2024/06/01 00:00:00", "2037/12/31 00:00:00", "2039/06/01 00:00:00",
                          "2041/06/01 00:00:00"};
    // The rows get CN 20 to 23 and alternate between en and dn, so both finished states occur
    // among them.
    for (int i = 0; i < 4; ++i) {
      KTelem r = row(20 + i, i % 2 == 0 ? "en" : "dn");
      std::strcpy(r.DTDONE, done[i]);
      ASSERT_EQ(insKTelem(&r), 0);
    }
    KTelem h{};
    ASSERT_EQ(getKTDelList(tv("2040/01/01 00:00:00"), &h), 0);
    EXPECT_EQ(cns(h), (std::vector<int32_t>{20, 21, 22}));
    (void)freeKTlist(&h);
    // This bound still fits in a signed 32-bit number while the 2039 date does not. Compared as
    // signed values, row 22 would look older than the bound and be listed wrongly.
    ASSERT_EQ(getKTDelList(tv("2038/01/01 00:00:00"), &h), 0);
    EXPECT_EQ(cns(h), (std::vector<int32_t>{20, 21}));
    (void)freeKTlist(&h);
  });
}

// What each status updater does to a row, column by column; every other
// column stays as it was, and the updaters' stamps of "now" fall between the
// clock readings around the call.
TEST_F(Kt, EveryStatusUpdaterMovesTheRowAsSpecified) {
  struct Case {
    const char *name;
    int (*call)(KTelem *);          // the updater
    // Receives a copy of the stored row and changes only what the updater is meant to read, so
    // everything else in the input equals the row.
    void (*input)(KTelem &in);      // fills the input record
    // Describes the stored effect without the stamps of the present time; those are announced by
    // the two flags below and filled in by the test loop.
    void (*expect)(KTelem &expect); // turns the row before into the row after
    bool now_done;                  // DTDONE is stamped with now
    bool now_lastused;              // DTLASTUSED is stamped with now
    // Set for the updater that returns 0 even when no row matches; the others return
    // DBI_W_END_FETCH in that case.
    bool sql_form;
  };
  static const Case cases[] = {
      {"updKTStatus", updKTStatus, [](KTelem &in) { std::strcpy(in.STATUS, "an"); },
       [](KTelem &e) {
         std::strcpy(e.STATUS, "an");
         // updKTStatus also takes over the row for the calling process: ZYNID goes from the
         // inserting identity 77 to 88. The other status updaters must leave it at 77.
         e.ZYNID = 88;
       },
       false, true, false},
      {"updKTStatusSch", updKTStatusSch,
       [](KTelem &in) {
         std::strcpy(in.STATUS, "sn");
         std::strcpy(in.DTSCHEDULE, "2030/05/05 05:05:05");
       },
       [](KTelem &e) {
         std::strcpy(e.STATUS, "sn");
         std::strcpy(e.DTSCHEDULE, "2030/05/05 05:05:05");
       },
       false, true, false},
      {"updKTStatusSch empty schedule", updKTStatusSch,
       [](KTelem &in) {
         std::strcpy(in.STATUS, "qn");
         // An empty schedule is a value of its own here: it clears the stored date instead of
         // leaving it as it was.
         in.DTSCHEDULE[0] = '\0';
       },
       [](KTelem &e) {
         std::strcpy(e.STATUS, "qn");
         e.DTSCHEDULE[0] = '\0';
       },
       false, true, false},
      {"updKTStatusDon with a date", updKTStatusDon,
       [](KTelem &in) {
         std::strcpy(in.STATUS, "en");
         std::strcpy(in.DTDONE, "2024/06/01 00:00:00");
       },
       [](KTelem &e) {
         std::strcpy(e.STATUS, "en");
         std::strcpy(e.DTDONE, "2024/06/01 00:00:00");
       },
       false, true, false},
      {"updKTStatusDon empty date", updKTStatusDon,
       [](KTelem &in) {
         std::strcpy(in.STATUS, "en");
         // For updKTStatusDon an empty DTDONE means now. The expectation therefore sets only the
         // status, and now_done makes the loop check the stamp.
         in.DTDONE[0] = '\0';
       },
       [](KTelem &e) { std::strcpy(e.STATUS, "en"); }, true, true, false},
      {"updKTStatusErr", updKTStatusErr,
       [](KTelem &in) {
         std::strcpy(in.STATUS, "hn");
         in.ERRORCODE = 1234;
       },
       [](KTelem &e) {
         std::strcpy(e.STATUS, "hn");
         e.ERRORCODE = 1234;
       },
       false, true, false},
      {"updKTStatusDel empty date", updKTStatusDel,
       [](KTelem &in) {
         std::strcpy(in.STATUS, "dn");
         std::strcpy(in.DELETEDBY, "O");
         std::strcpy(in.XIDDELETED, "op2");
         // The same empty DTDONE means something else to updKTStatusDel: the column stays empty
         // and gets no stamp.
         in.DTDONE[0] = '\0';
       },
       [](KTelem &e) {
         std::strcpy(e.STATUS, "dn");
         std::strcpy(e.DELETEDBY, "O");
         std::strcpy(e.XIDDELETED, "op2");
         e.DTDONE[0] = '\0';  // not now
       },
       false, true, false},
      {"updKT_free", updKT_free,
       [](KTelem &in) {
         in.FLAGSERIAL = 0;
         std::strcpy(in.STATUS, "qn");
         std::strcpy(in.FREEDBY, "U");
         std::strcpy(in.XIDFREED, "usr1");
         // The release date comes from the caller. This updater stamps nothing itself, so
         // DTLASTUSED must keep the value given at the insert.
         std::strcpy(in.DTFREE, "2024/07/01 00:00:00");
       },
       [](KTelem &e) {
         e.FLAGSERIAL = 0;
         std::strcpy(e.STATUS, "qn");
         std::strcpy(e.FREEDBY, "U");
         std::strcpy(e.XIDFREED, "usr1");
         std::strcpy(e.DTFREE, "2024/07/01 00:00:00");
       },
       false, false, false},
      {"updKTFlagser", updKTFlagser, [](KTelem &in) { in.FLAGSERIAL = 0; }, [](KTelem &e) { e.FLAGSERIAL = 0; },
       false, false, false},
      {"updKTErrorcode", updKTErrorcode, [](KTelem &in) { in.ERRORCODE = -7; }, [](KTelem &e) { e.ERRORCODE = -7; },
       false, false, false},
      {"updKTDtschedule", updKTDtschedule, [](KTelem &in) { std::strcpy(in.DTSCHEDULE, "2031/01/01 00:00:00"); },
       [](KTelem &e) { std::strcpy(e.DTSCHEDULE, "2031/01/01 00:00:00"); }, false, false, false},
      {"updKTDtschedule empty", updKTDtschedule, [](KTelem &in) { in.DTSCHEDULE[0] = '\0'; },
       [](KTelem &e) { e.DTSCHEDULE[0] = '\0'; }, false, false, false},
      {"updKTelem", updKTelem,
       [](KTelem &in) {
         // All columns except the key get a value that differs from the inserted one where
         // possible, so a column missing from the update would show up in the comparison.
         std::strcpy(in.CMDTYPE, "IE");
         in.PRIORITY = 9;
         std::strcpy(in.DTCREATED, "2025/01/01 01:01:01");
         std::strcpy(in.DTDONE, "2025/01/02 01:01:01");
         in.DTSCHEDULE[0] = '\0';
         in.FLAGSERIAL = 2;
         std::strcpy(in.STATUS, "pt");
         in.HELDBY[0] = '\0';
         std::strcpy(in.XIDHELD, "x");
         in.DTHOLD[0] = '\0';
         std::strcpy(in.FREEDBY, "F");
         std::strcpy(in.XIDFREED, "y");
         std::strcpy(in.DTFREE, "2025/01/03 01:01:01");
         std::strcpy(in.DELETEDBY, "D");
         std::strcpy(in.XIDDELETED, "z");
         in.ERRORCODE = 5;
         // Differs from both process identities, 77 and 88, so the stored value shows that it came
         // from the record.
         in.ZYNID = 999;
         std::strcpy(in.DTLASTUSED, "2025/01/04 01:01:01");
       },
       [](KTelem &e) {
         std::strcpy(e.CMDTYPE, "IE");
         e.PRIORITY = 9;
         std::strcpy(e.DTCREATED, "2025/01/01 01:01:01");
         std::strcpy(e.DTDONE, "2025/01/02 01:01:01");
         e.DTSCHEDULE[0] = '\0';
         e.FLAGSERIAL = 2;
         std::strcpy(e.STATUS, "pt");
         std::strcpy(e.HELDBY, " ");  // an empty HELDBY becomes a blank
         std::strcpy(e.XIDHELD, "x");
         e.DTHOLD[0] = '\0';
         std::strcpy(e.FREEDBY, "F");
         std::strcpy(e.XIDFREED, "y");
         std::strcpy(e.DTFREE, "2025/01/03 01:01:01");
         std::strcpy(e.DELETEDBY, "D");
         std::strcpy(e.XIDDELETED, "z");
         e.ERRORCODE = 5;
         e.ZYNID = 999;  // the record's, not the process's
         std::strcpy(e.DTLASTUSED, "2025/01/04 01:01:01");
       },
       false, false, true},
  };
  in_child([&] {
    ASSERT_EQ(createKTtable(), 0);
    int32_t cn = 100;
    // Every case works on a row of its own, starting with CN 101, so the result of one updater
    // cannot influence the next.
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      ++cn;
      zynid_set(77);
      // The row is filled with values other than the defaults, including a schedule, hold data and
      // a serial flag of 1, so that a column overwritten by mistake becomes visible.
      KTelem r = row(cn, "qn", 3, "2024/01/02 00:00:00", 1);
      std::strcpy(r.HELDBY, "O");
      std::strcpy(r.XIDHELD, "op1");
      std::strcpy(r.DTHOLD, "2024/01/03 00:00:00");
      std::strcpy(r.DTLASTUSED, "2024/01/04 00:00:00");
      ASSERT_EQ(insKTelem(&r), 0);
      // The starting state is read back from the table, because insKTelem adds values of its own,
      // such as ZYNID and the blanks.
      const KTelem before = read(cn);
      // The identity changes between insert and update; without that, a ZYNID written by an
      // updater could not be told from the old one.
      zynid_set(88);
      KTelem in = before;
      c.input(in);
      const int32_t t0 = kox_time(nullptr);
      ASSERT_EQ(c.call(&in), 0);
      const int32_t t1 = kox_time(nullptr);
      KTelem after = read(cn);
      KTelem expect = before;
      c.expect(expect);
      // A stamp cannot be predicted exactly, so it has to lie between the clock readings before
      // and after the call. The actual text is then copied into the expected row, which lets the
      // comparison of all columns pass on this one.
      const auto stamped = [&](char *got, char *want, const char *field) {
        const int32_t v = tv(got);
        EXPECT_GE(v, t0) << field;
        EXPECT_LE(v, t1) << field;
        std::strcpy(want, got);
      };
      if (c.now_done) stamped(after.DTDONE, expect.DTDONE, "DTDONE");
      if (c.now_lastused) stamped(after.DTLASTUSED, expect.DTLASTUSED, "DTLASTUSED");
      // Compares the whole row, so it also catches changes to columns that the case does not
      // mention.
      EXPECT_EQ(columns(after), columns(expect));

      // The same call for a CN without a row.
      KTelem absent = in;
      absent.CN = 99999;
      EXPECT_EQ(c.call(&absent), c.sql_form ? 0 : DBI_W_END_FETCH);
      // An updater must not create a row for an unknown key, whichever return code it gives.
      KTelem none{};
      EXPECT_EQ(getKTelemByCn(99999, &none), RPDSQL_NO_ROW);
    }
  });
}

TEST_F(Kt, UpdatersRefuseADateThatIsNoDate) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    KTelem r = row(1, "qn", 3, "2024/01/02 00:00:00");
    ASSERT_EQ(insKTelem(&r), 0);
    KTelem in = r;
    std::strcpy(in.DTSCHEDULE, "soon");
    // Both updaters convert the schedule, and both must refuse the text before anything is
    // written; the row read afterwards still has its first date.
    EXPECT_EQ(updKTDtschedule(&in), KOX_ERR_DT_INVALID);
    EXPECT_EQ(updKTStatusSch(&in), KOX_ERR_DT_INVALID);
    EXPECT_STREQ(read(1).DTSCHEDULE, "2024/01/02 00:00:00");
  });
}

TEST_F(Kt, AbsentRowsTraceAsTheirUpdatersSay) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    // The record is never inserted. Its CN of 5 and its ERRORCODE of 0 are the values that appear
    // in the trace lines checked below.
    KTelem r = row(5, "qn");
    EXPECT_EQ(updKTFlagser(&r), DBI_W_END_FETCH);
    EXPECT_EQ(updKTDtschedule(&r), DBI_W_END_FETCH);
    EXPECT_EQ(updKTErrorcode(&r), DBI_W_END_FETCH);
  });
  EXPECT_EQ(trace_count("updKTFlagser exec_update"), 0);  // 256180 is not worth a line
  EXPECT_EQ(trace_count("o/ 5: updKTDtschedule exec_update returns 256180"), 1);
  EXPECT_EQ(trace_count("updKTErrorcode exec_update returns 256180 ( c:5 e:0 )"), 1);
}

TEST_F(Kt, SelectionListsAndBulkStatements) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    // All fourteen rows are inserted under this identity, which is what the list by ZYNID counts
    // on further down.
    zynid_set(3);
    // The rows differ in type, status and end date. The dates in 1970 stand for 999, 1000 and 500
    // seconds, chosen around the cleanup bound of 1000.
    struct R {
      int32_t cn;
      const char *type;
      const char *status;
      const char *done;
    } rows[] = {
        {1, "OK", "qn", ""},  {2, "OK", "an", ""}, {3, "SE", "qn", ""}, {4, "IE", "cn", ""},
        {5, "IZ", "cn", ""},  {6, "IE", "cn", ""}, {7, "SE", "sn", ""}, {8, "SK", "sn", ""},
        {9, "SE", "en", "1970/01/01 00:16:39"},   {10, "SE", "en", "1970/01/01 00:16:40"},
        {11, "SE", "dn", "1970/01/01 00:08:20"},  {12, "SE", "et", "1970/01/01 00:08:20"},
        {13, "SE", "hn", "1970/01/01 00:08:20"},  {14, "SE", "en", ""},
    };
    for (const auto &x : rows) {
      KTelem r = row(x.cn, x.status);
      std::strcpy(r.CMDTYPE, x.type);
      std::strcpy(r.DTDONE, x.done);
      ASSERT_EQ(insKTelem(&r), 0);
    }
    KTelem h{};
    ASSERT_EQ(getKTOKList(&h), 0);
    // Row 2 is also of type OK but has status an, so it is not listed.
    EXPECT_EQ(cns(h), (std::vector<int32_t>{1}));
    (void)freeKTlist(&h);

    ASSERT_EQ(getKTcListbyCmd("IE", &h), 0);
    // Row 5 has the same status cn but another type and is left out.
    EXPECT_EQ(cns(h), (std::vector<int32_t>{4, 6}));
    EXPECT_STREQ(h.STATUS, "");  // only CN is filled
    (void)freeKTlist(&h);

    // Finished commands done before t = 1000: en and dn only, never at t.
    ASSERT_EQ(getKTDelList(1000, &h), 0);
    // Row 9 at 999 is before the bound and row 10 at exactly 1000 is not. Row 14 has no end date
    // and still counts as before it. Rows 12 and 13 are old enough, but their status is neither en
    // nor dn.
    EXPECT_EQ(cns(h), (std::vector<int32_t>{9, 11, 14}));
    for (KTelem *r = &h; r != nullptr; r = r->next) EXPECT_TRUE(r->STATUS[0] == 'e' || r->STATUS[0] == 'd');
    (void)freeKTlist(&h);

    ASSERT_EQ(getKTelemListByCmdtype("IE", &h), 0);
    EXPECT_EQ(cns(h), (std::vector<int32_t>{4, 6}));
    for (KTelem *r = &h; r != nullptr; r = r->next) {
      EXPECT_STREQ(r->CMDTYPE, "IE");  // the selection value is stored in every record
      EXPECT_STREQ(r->STATUS, "cn");
      EXPECT_STREQ(r->DTCREATED, "2024/01/01 00:00:00");
    }
    (void)freeKTlist(&h);

    ASSERT_EQ(getKTelemListByZynid(3, &h), 0);
    EXPECT_EQ(cns(h).size(), 14u);
    EXPECT_EQ(h.ZYNID, 3);
    (void)freeKTlist(&h);
    EXPECT_EQ(getKTelemListByZynid(4, &h), RPDSQL_NO_ROW);

    ASSERT_EQ(getKTCnPrListByStatus("sn", &h), 0);
    // The types SE and SK both appear, so the selection depends on the status alone.
    EXPECT_EQ(cns(h), (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(h.ZYNID, 3);
    EXPECT_EQ(h.PRIORITY, 3);
    (void)freeKTlist(&h);

    ASSERT_EQ(getKTCnPrListByStatusDt("qn", &h), 0);
    // Neither row has a schedule, so both count as due at any time.
    EXPECT_EQ(cns(h), (std::vector<int32_t>{1, 3}));
    (void)freeKTlist(&h);

    // Read before the reset, so it is a lower limit for the stamp that the reset puts into the
    // rows it changes.
    const int32_t t0 = kox_time(nullptr);
    // Moves the rows with status sn back to qn; row 3, which was in qn already, must keep its old
    // stamp.
    ASSERT_EQ(updKTResetScheduled(), 0);
    EXPECT_STREQ(read(7).STATUS, "qn");
    EXPECT_STREQ(read(8).STATUS, "qn");
    EXPECT_GE(tv(read(7).DTLASTUSED), t0);
    EXPECT_STREQ(read(3).DTLASTUSED, "2024/01/01 00:00:00");  // other rows untouched

    ASSERT_EQ(delKTOKList(), 0);
    EXPECT_EQ(getKTOKList(&h), RPDSQL_NO_ROW);
    EXPECT_STREQ(read(2).STATUS, "an");  // an OK row not queued stays
    // The same record serves both single-column reads. After the second one STATUS is empty again,
    // which shows that each read clears what the one before had filled.
    KTelem one{};
    EXPECT_EQ(getKTStatusByCn(4, &one), 0);
    EXPECT_STREQ(one.STATUS, "cn");
    EXPECT_STREQ(one.CMDTYPE, "");
    EXPECT_EQ(getKTCmdtypByCn(4, &one), 0);
    EXPECT_STREQ(one.CMDTYPE, "IE");
    EXPECT_STREQ(one.STATUS, "");
    EXPECT_EQ(getKTStatusByCn(404, &one), RPDSQL_NO_ROW);
    // After a miss the record still names the key that was asked for.
    EXPECT_EQ(one.CN, 404);
  });
}

TEST_F(Kt, TimingIsPrintedAtMostOnceAMinute) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    // Three inserts and the one delete below give the counts 3 and 1 expected in the printout.
    for (int32_t cn = 1; cn <= 3; ++cn) {
      KTelem r = row(cn, "qn");
      ASSERT_EQ(insKTelem(&r), 0);
    }
    ASSERT_EQ(delKTelem(1), 0);
    printKTtiming("rpm");
    // Called straight after the first, this must print nothing, which is why each line is counted
    // just once below.
    printKTtiming("rpm");
  });
  EXPECT_EQ(trace_count("rpm : insKT (3) min "), 1);
  EXPECT_EQ(trace_count("rpm : delKT (1) min "), 1);
  // One such entry belongs to the insert line and one to the delete line.
  EXPECT_EQ(trace_count("avr100 0"), 2);  // 100 or fewer: the ring is not summed
  EXPECT_EQ(trace_count("p/ 4: rpm : insKT"), 1);
}

// The minute between printouts is counted in unsigned seconds, also when it
// spans the end of the signed 32 bits in January 2038.
TEST_F(Kt, TimingMinuteSpans2038) {
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    KTelem r = row(1, "qn");
    ASSERT_EQ(insKTelem(&r), 0);
    kox_set_clock(test_clock);
    // The readings lie at 10 seconds before the signed limit and at 30 and 60 seconds after it.
    // Measured from the first printout that is 40 and then 70 seconds, so only the last call is
    // past the minute. A signed difference could go wrong at the limit.
    g_clock = 2147483647 - 10;
    printKTtiming("y38");
    g_clock = 2147483647 + int64_t{30};
    printKTtiming("y38");  // 40 seconds later: not yet
    g_clock = 2147483647 + int64_t{60};
    printKTtiming("y38");
    kox_set_clock(nullptr);
  });
  // The first and the third call print, the second does not.
  EXPECT_EQ(trace_count("y38 : insKT (1) min "), 2);
}

// Many processes take numbers, queue commands and move them through their
// states at once, while another reads the schedule; afterwards every row is
// there once, in its final state, with its creator's ZYNID, and the table's
// files agree.
TEST_F(Kt, ManyProcessesQueueingAndUpdatingLeaveAConsistentTable) {
  constexpr int kProcs = 6;
  constexpr int kPerProc = 30;
  // The tables and the first number are set up in a child that ends before the workers start, so
  // each worker begins with its own access to the database.
  in_child([] {
    ASSERT_EQ(createKTtable(), 0);
    ASSERT_EQ(createLCtable(), 0);
    int32_t first = 1;
    ASSERT_EQ(insLCelem(&first), 0);
  });
  const std::string dir = tmp_.path();
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pids.push_back(zyn::tabtest::fork_child([p, dir] {
      // The process number is kept in two places, in ZYNID as 1000 + p and later in ERRORCODE as
      // p. The final check can thus tell whether a row was mixed up with that of another worker.
      zynid_set(1000 + p);
      // Each worker writes a list of its own, so no lines can mix. The file is closed when the
      // lambda ends, before the parent reads it.
      std::ofstream out(dir + "/cns." + std::to_string(p));
      for (int i = 0; i < kPerProc; ++i) {
        int32_t cn = 0;
        ASSERT_EQ(rpddcn(&cn), 0);
        // Priorities run from 0 to 6, all below the 7 that the reader asks for.
        KTelem r = row(cn, "qn", static_cast<int16_t>(i % 7));
        ASSERT_EQ(insKTelem(&r), 0);
        std::strcpy(r.STATUS, "an");
        ASSERT_EQ(updKTStatus(&r), 0);
        std::strcpy(r.STATUS, "hn");
        r.ERRORCODE = static_cast<int16_t>(p);
        ASSERT_EQ(updKTStatusErr(&r), 0);
        // True for i = 3, 7 and so on up to 27, so each worker deletes 7 of its 30 rows. Over six
        // workers that makes 42 deleted and 138 kept.
        if (i % 4 == 3) {
          ASSERT_EQ(delKTelem(cn), 0);
          out << "-" << cn << "\n";
        } else {
          std::strcpy(r.STATUS, "en");
          // Emptied so that the updater stamps the present time; the final check expects DTDONE to
          // be filled.
          r.DTDONE[0] = '\0';
          ASSERT_EQ(updKTStatusDon(&r), 0);
          out << cn << "\n";
        }
      }
    }));
  }
  pid_t reader = zyn::tabtest::fork_child([] {
    for (int k = 0; k < 40; ++k) {
      KTelem h{};
      const int rc = getKTelemList(&h);
      // Finding no row is allowed, because the reader may run before the first insert.
      ASSERT_TRUE(rc == 0 || rc == RPDSQL_NO_ROW) << rc;
      std::set<int32_t> seen;
      // The return code is part of the loop condition, since after a miss the head is no row and
      // must not be examined.
      for (KTelem *r = &h; rc == 0 && r != nullptr; r = r->next) {
        EXPECT_TRUE(seen.insert(r->CN).second) << "a row listed twice: " << r->CN;
        const std::string st = r->STATUS;
        // These are the four states a worker gives its rows, so any other text would mean that a
        // row was read half written.
        EXPECT_TRUE(st == "qn" || st == "an" || st == "hn" || st == "en") << st;
      }
      (void)freeKTlist(&h);
      KTelem q{};
      // All priorities are below 7 and no row has a schedule, so t = 0 does not hold back any
      // queued command.
      const int pr = getKTelemListByPriority(7, 0, &q);
      EXPECT_TRUE(pr == 0 || pr == RPDSQL_NO_ROW) << pr;
      (void)freeKTlist(&q);
    }
  });
  // All workers must have ended before their lists are read. The result also carries failed checks
  // from the children to the parent.
  for (pid_t pid : pids) EXPECT_EQ(zyn::tabtest::wait_for(pid, 120000), 0);
  EXPECT_EQ(zyn::tabtest::wait_for(reader, 120000), 0);

  std::set<int32_t> kept, deleted;
  // Maps each number to the worker that drew it, with -1 for a number nobody drew.
  std::vector<int> owner(100000, -1);
  for (int p = 0; p < kProcs; ++p) {
    std::ifstream in(dir + "/cns." + std::to_string(p));
    std::string line;
    while (std::getline(in, line)) {
      const bool del = line[0] == '-';
      const int32_t cn = std::stoi(del ? line.substr(1) : line);
      // Both sets are searched, because a number must not be handed out again even after its row
      // was deleted.
      EXPECT_TRUE(kept.count(cn) == 0 && deleted.count(cn) == 0) << "number handed out twice: " << cn;
      (del ? deleted : kept).insert(cn);
      if (cn >= 0 && cn < 100000) owner[static_cast<size_t>(cn)] = p;
    }
  }
  // Six workers with 30 numbers each must account for 180 in all.
  EXPECT_EQ(kept.size() + deleted.size(), static_cast<size_t>(kProcs * kPerProc));
  const std::string db = dbdir_;
  in_child([&] {
    KTelem h{};
    ASSERT_EQ(getKTelemList(&h), 0);
    std::set<int32_t> rows;
    for (KTelem *r = &h; r != nullptr; r = r->next) {
      rows.insert(r->CN);
      EXPECT_STREQ(r->STATUS, "en");
      // Stops before the number is used as an index into owner.
      ASSERT_GE(r->CN, 0);
      const int p = owner[static_cast<size_t>(r->CN)];
      EXPECT_EQ(r->ZYNID, 1000 + p);
      EXPECT_EQ(r->ERRORCODE, p);
      EXPECT_NE(r->DTDONE[0], '\0');
    }
    (void)freeKTlist(&h);
    // Equality catches both a kept row that was lost and a deleted one that is still there.
    EXPECT_EQ(rows, kept);
    // The data file and the index agree.
    ISAMDB *f = iopen_db((db + "/KT.DB").c_str());
    ASSERT_NE(f, nullptr);
    char msg[256] = "";
    EXPECT_EQ(isam_check(f, msg, sizeof msg), OK) << msg;
    (void)iclose_db(f);
  });
}

}  // namespace
