// Tests of the job-start module JS: the conformance table, the order of the
// lists, the flush bit 0x0400 in the monitor rows, and a monitor's copy of
// the table that it reloads when another process has changed an entry.
#include "core/tables/js.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/sqlutil.h"
#include "core/tables/ri.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// VDSN, UIDSENDER and SIDSENDER hold patterns as stored text, so the asterisks are data here. The
// attempts argument becomes CNTSENDATT, the value by which the lists are ordered.
JSelem entry(int32_t cn, int32_t attempts, const std::string &vdsn = "PAY*") {
  JSelem r{};
  r.CN = cn;
  put(r.VDSN, vdsn);
  put(r.UIDSENDER, "*");
  put(r.SIDSENDER, "*");
  put(r.SIDRCV, "LOCAL");
  r.CNTSENDATT = attempts;
  put(r.BATCHJOB, "/opt/zyn/jobs/after.sh");
  put(r.UIDCREATOR, "admin");
  return r;
}

zyn::tabtest::Case js_case() {
  const auto row = [](int k, const std::string &date) {
    JSelem r = entry(k, 0);
    put(r.DTLASTUSED, date);
    return r;
  };
  return zyn::tabtest::keyed(tabcols::kJS, createJStable, +row, insJSelem, getJSelemByCn,
                             zyn::tabtest::list_of(getJSelemList), delJSelem, "CN", "DTLASTUSED")
      .updating([](int k) { JSelem r = entry(k, 2); return updJSelem(&r); }, 0);  // SQL form
}

// Takes the keys in list order and does not sort them, since the order is what the tests check. It
// also frees the chain, so the caller must not walk the list afterwards.
std::vector<int32_t> numbers(int rc, JSelem &head) {
  std::vector<int32_t> out;
  for (const auto &r : zyn::rowtest::chain(rc, head)) out.push_back(r.CN);
  zyn::rowtest::free_chain(head);
  return out;
}

class JsTest : public zyn::tabtest::TabTest {};

TEST_F(JsTest, Conformance) {
  zyn::tabtest::in_child([] {
    // Inserts, updates and deletes in JS also mark rows in RI, so that table is created first even
    // when it holds no row.
    ASSERT_EQ(createRItable(), 0);
    zyn::tabtest::check_module(js_case());
  });
}

TEST_F(JsTest, ListsComeInDescendingOrderOfAttempts) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createJStable(), 0);
    // The attempts 3, 0 and 1 give the order 10, 12, 11, which is neither the key order nor the
    // order of insertion.
    JSelem a = entry(10, 3), b = entry(11, 0), c = entry(12, 1, "INV*");
    for (JSelem *r : {&a, &b, &c}) ASSERT_EQ(insJSelem(r), 0);

    JSelem h{};
    int rc = getJSelemList(&h);
    EXPECT_EQ(numbers(rc, h), (std::vector<int32_t>{10, 12, 11}));

    rc = getJSelemListByPattern(&h, "*", "*", "*");
    EXPECT_EQ(numbers(rc, h), (std::vector<int32_t>{10, 12, 11})) << "the same rows in the same order";

    // The question mark stands for one character, so LOC?L finds LOCAL; the last pattern drops
    // entry 12, whose VDSN is INV*.
    rc = getJSelemListByPattern(&h, "LOC?L", "*", "PAY*");
    EXPECT_EQ(numbers(rc, h), (std::vector<int32_t>{10, 11}));

    JSelem marker{};
    // A stale pointer is planted, because a caller walking the list after a miss would otherwise
    // follow it.
    h.next = &marker;
    EXPECT_EQ(getJSelemListByPattern(&h, "*", "*", "NONE"), RPDSQL_NO_ROW);
    EXPECT_EQ(h.next, nullptr) << "next is reset before the read";
  });
}

TEST_F(JsTest, WritesSetTheBitInMonitorRowsOnly) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createJStable(), 0);
    // The monitor row starts with 0x0040 set, so 0x0440 after the insert shows that the new bit is
    // added and the old one kept. The X row must stay at 0.
    ASSERT_EQ(zyn::rowtest::add_ri(31, "M", 0x0040), 0);
    ASSERT_EQ(zyn::rowtest::add_ri(32, "X", 0), 0);
    JSelem r = entry(1, 0);
    ASSERT_EQ(insJSelem(&r), 0);
    EXPECT_EQ(zyn::rowtest::ri_bits(31), 0x0440);
    EXPECT_EQ(zyn::rowtest::ri_bits(32), 0);

    // Apart from ZYNID this record is zero, and writing it resets the row's bits, so that each
    // following check sees just the effect of the write before it.
    RIelem clear{};
    clear.ZYNID = 31;
    ASSERT_EQ(updRIFlgflush(&clear), 0);
    JSelem u{};
    u.CN = 1;
    put(u.DTLASTUSED, "2024/10/10 10:10:10");
    ASSERT_EQ(updJSDtlastused(&u), 0);
    EXPECT_EQ(zyn::rowtest::ri_bits(31), 0) << "the stamp update sets no bit";
    JSelem got{};
    ASSERT_EQ(getJSelemByCn(1, &got), 0);
    EXPECT_STREQ(got.DTLASTUSED, "2024/10/10 10:10:10");

    JSelem w = entry(1, 5);
    ASSERT_EQ(updJSelem(&w), 0);
    EXPECT_EQ(zyn::rowtest::ri_bits(31), 0x0400);
    ASSERT_EQ(updRIFlgflush(&clear), 0);
    ASSERT_EQ(delJSelem(1), 0);
    EXPECT_EQ(zyn::rowtest::ri_bits(31), 0x0400);
    ASSERT_EQ(updRIFlgflush(&clear), 0);
    // The entry is already gone, so this delete fails, yet it marks the monitor row again.
    EXPECT_EQ(delJSelem(1), DBI_W_END_FETCH);
    EXPECT_EQ(zyn::rowtest::ri_bits(31), 0x0400) << "the bit is set whether the statement succeeds or not";
  });
  EXPECT_EQ(trace_count("insJSelem updRI1 31"), 1);
  EXPECT_EQ(trace_count("updJSelem updRI2 31"), 1);
  // Both deletes are counted, the successful one and the one that found no row.
  EXPECT_EQ(trace_count("delJSelem updRI3 31"), 2);
  EXPECT_EQ(trace_count("insJSelem 1"), 1) << "the note of the insert";
}

TEST_F(JsTest, WithoutAMonitorTheTableStillChanges) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createJStable(), 0);
    JSelem r = entry(1, 0);
    EXPECT_EQ(insJSelem(&r), 0);
    r.CNTSENDATT = 4;
    EXPECT_EQ(updJSelem(&r), 0);
    JSelem got{};
    ASSERT_EQ(getJSelemByCn(1, &got), 0);
    EXPECT_EQ(got.CNTSENDATT, 4);
    EXPECT_EQ(delJSelem(1), 0);
    EXPECT_EQ(getJSelemByCn(1, &got), RPDSQL_NO_ROW);
    EXPECT_STREQ(got.BATCHJOB, "/opt/zyn/jobs/after.sh") << "a miss leaves the fields";
    EXPECT_EQ(got.CN, 1);
  });
}

// The monitor keeps the job starts it read; another process adds one.  The
// monitor's row shows 0x0400, so it reads the table again and gets it.
TEST_F(JsTest, MonitorReloadsOnTheBitSetByAnotherProcess) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createRItable(), 0);
    ASSERT_EQ(createJStable(), 0);
    ASSERT_EQ(zyn::rowtest::add_ri(41, "M", 0), 0);
    JSelem a = entry(1, 0);
    ASSERT_EQ(insJSelem(&a), 0);
    // The insert above has already set the bit; it is cleared here so that the one seen later must
    // come from the other process.
    RIelem clear{};
    clear.ZYNID = 41;
    ASSERT_EQ(updRIFlgflush(&clear), 0);

    JSelem cache{};
    ASSERT_EQ(getJSelemList(&cache), 0);
    EXPECT_EQ(zyn::rowtest::chain_length(0, cache), 1);

    (void)sqlCloseDB();  // the writer opens the database itself
    // The database is closed before the fork, so the child does not share an open connection with
    // its parent.
    const pid_t writer = zyn::tabtest::fork_child([] {
      JSelem b = entry(2, 7);
      ASSERT_EQ(insJSelem(&b), 0);
    });
    ASSERT_EQ(zyn::tabtest::wait_for(writer), 0);

    ASSERT_EQ(zyn::rowtest::ri_bits(41) & JS_FLUSH_BIT, JS_FLUSH_BIT);
    zyn::rowtest::free_chain(cache);
    // The bit is cleared before the table is read again. A change arriving between the two steps
    // sets it anew and causes one more reload; in the opposite order that change could be lost.
    ASSERT_EQ(updRIFlgflush(&clear), 0);
    const int rc = getJSelemList(&cache);
    EXPECT_EQ(numbers(rc, cache), (std::vector<int32_t>{2, 1})) << "the new entry, with more attempts, first";
  });
}

}  // namespace
