// Tests of the serialisation-link module SL: the conformance table, the two
// reads by one side of a link, the label list, the updates of every link of
// a command, and the clean-up of closed links.
#include "core/tables/sl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

// By default the link is open: status pn, no DTDONE, label CHAIN. Tests on closed links pass en or
// dn together with a date.
SLelem link(int32_t first, int32_t after, const std::string &status = "pn", const std::string &done = "",
            const std::string &label = "CHAIN") {
  SLelem r{};
  r.CNFIRST = first;
  r.CNAFTERWRD = after;
  put(r.DTCREATED, "2024/01/01 00:00:00");
  put(r.DTDONE, done);
  put(r.STATUS, status);
  put(r.USRLABEL, label);
  return r;
}

// The second number is the key plus 1000, so a read that mixed up the two sides of a link would
// not find its row. The date under test is DTDONE.
zyn::tabtest::Case sl_case() {
  zyn::tabtest::Case c = zyn::tabtest::keyed(
      tabcols::kSL, createSLtable, [](int k, const std::string &d) { return link(k, k + 1000, "pn", d); }, insSLelem,
      getSLelemByCnfirst, zyn::tabtest::list_of(getSLelemList), delSLelemByCnfirst, "CNFIRST", "DTDONE");
  // Deleting a key that is not there counts as success for this module, so the table must expect 0
  // and no warning.
  c.delete_absent = 0;  // SQL form
  const auto end = [](int k) {
    SLelem r = link(k, 0, "en", "2024/02/02 00:00:00");
    return updSLelemByCnfirst(&r);
  };
  return c.updating(end, 0);
}

class SlTest : public zyn::tabtest::TabTest {};

TEST_F(SlTest, Conformance) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(sl_case()); });
}

TEST_F(SlTest, ReadByFirstLeavesTheLabelEmpty) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSLtable(), 0);
    SLelem r = link(1, 2);
    ASSERT_EQ(insSLelem(&r), 0);
    SLelem got{};
    // Old text is placed in the label first. Without it an empty result could not tell a cleared
    // field from one that was never touched.
    put(got.USRLABEL, "stale");
    ASSERT_EQ(getSLelemByCnfirst(1, &got), 0);
    EXPECT_EQ(got.CNAFTERWRD, 2);
    EXPECT_STREQ(got.USRLABEL, "") << "cleared and not read";
    EXPECT_STREQ(got.DTCREATED, "2024/01/01 00:00:00");
    // The same record is used again, and this time the label is filled. The two reads therefore
    // differ in the columns they deliver, not just in the key.
    ASSERT_EQ(getSLelemByCnafterwrd(2, &got), 0);
    EXPECT_EQ(got.CNFIRST, 1);
    EXPECT_STREQ(got.USRLABEL, "CHAIN");
    EXPECT_EQ(getSLelemByCnafterwrd(9, &got), RPDSQL_NO_ROW);
    EXPECT_EQ(got.CNAFTERWRD, 9);
    // CNFIRST held 1 from the read before. After the miss it is 0, so the record was cleared and
    // then given the searched key.
    EXPECT_EQ(got.CNFIRST, 0);
  });
}

TEST_F(SlTest, LabelListAndPlaceholders) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSLtable(), 0);
    SLelem a = link(1, 2), b = link(2, 3), other = link(5, 6, "pn", "", "OTHER");
    // The placeholder has -4711 on both sides and neither status nor label. It must pass the
    // insert like a real link and then appear in the full list, but not under CHAIN.
    SLelem placeholder = link(-4711, -4711, "", "", "");
    for (SLelem *r : {&a, &b, &other, &placeholder}) ASSERT_EQ(insSLelem(r), 0);
    // Both numbers repeat an existing link. Sharing one side is allowed, as the next test does
    // with links 1 to 2 and 1 to 3, so the pair decides whether a link is a duplicate.
    SLelem dup = link(1, 2);
    EXPECT_EQ(insSLelem(&dup), DBI_E_NO_DUP);

    SLelem h{};
    int rc = getSLelemListByLabel("CHAIN", &h);
    auto rows = zyn::rowtest::chain(rc, h);
    zyn::rowtest::free_chain(h);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &r : rows) EXPECT_STREQ(r.USRLABEL, "CHAIN");

    // The head gets a text of its own so that clearing shows. This list empties the head on a
    // miss, and the caller must not expect earlier contents to survive.
    put(h.STATUS, "xx");
    EXPECT_EQ(getSLelemListByLabel("NONE", &h), RPDSQL_NO_ROW);
    EXPECT_STREQ(h.STATUS, "") << "the head is cleared";

    rc = getSLelemList(&h);
    auto all = zyn::rowtest::chain(rc, h);
    zyn::rowtest::free_chain(h);
    // Four rows are expected: the two under CHAIN, the one under OTHER and the placeholder. The
    // refused duplicate must not be among them.
    ASSERT_EQ(all.size(), 4u);
    bool seen = false;
    for (const auto &r : all) seen = seen || r.CNFIRST == -4711;
    EXPECT_TRUE(seen) << "a placeholder is a row like any other";
    EXPECT_EQ(delSLelemByCnfirst(-4711), 0);
  });
}

TEST_F(SlTest, UpdatesCloseEveryLinkOfTheCommand) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSLtable(), 0);
    // Command 1 comes first in two links and command 3 comes after in two. The link from 1 to 3 is
    // in both groups, so each update has two rows to change.
    SLelem a = link(1, 2), b = link(1, 3), c = link(4, 3);
    for (SLelem *r : {&a, &b, &c}) ASSERT_EQ(insSLelem(r), 0);
    SLelem u = link(1, 0, "en", "2024/03/03 03:03:03", "");
    ASSERT_EQ(updSLelemByCnfirst(&u), 0);
    SLelem h{};
    int rc = getSLelemList(&h);
    auto rows = zyn::rowtest::chain(rc, h);
    zyn::rowtest::free_chain(h);
    int closed = 0;
    for (const auto &r : rows) {
      // The link from 4 to 3 was not part of this update and is left out of the count.
      if (r.CNFIRST != 1) continue;
      ++closed;
      EXPECT_STREQ(r.STATUS, "en");
      EXPECT_STREQ(r.DTDONE, "2024/03/03 03:03:03");
      EXPECT_STREQ(r.USRLABEL, "") << "an empty label in the record empties the column";
    }
    EXPECT_EQ(closed, 2);

    // Now the other side is the key: the links 1 to 3 and 4 to 3 are set to dn. Reading by first
    // number 4 gives a single row, so the check is unambiguous.
    SLelem v = link(0, 3, "dn", "2024/03/04 00:00:00", "CHAIN");
    ASSERT_EQ(updSLelemByCnafterwrd(&v), 0);
    SLelem got{};
    ASSERT_EQ(getSLelemByCnfirst(4, &got), 0);
    EXPECT_STREQ(got.STATUS, "dn");
    EXPECT_EQ(delSLelemByCnafterwrd(3), 0);
    EXPECT_EQ(getSLelemByCnafterwrd(3, &got), RPDSQL_NO_ROW);
  });
}

TEST_F(SlTest, CleanupRemovesOnlyClosedLinksBeforeTheCutoff) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSLtable(), 0);
    // Each row tests one condition against a cut-off of 12:00:00. Links 1 and 3 are closed one
    // second earlier and go. Link 5 is exactly on it and stays. Link 7 is open without a date, and
    // link 9 is open with a very old one, so age alone must not remove a link.
    SLelem rows[] = {link(1, 2, "en", "2024/01/01 11:59:59"), link(3, 4, "dn", "2024/01/01 11:59:59"),
                     link(5, 6, "en", "2024/01/01 12:00:00"), link(7, 8, "pn", ""),
                     link(9, 10, "pn", "2000/01/01 00:00:00")};
    for (SLelem &r : rows) ASSERT_EQ(insSLelem(&r), 0);
    EXPECT_EQ(delSLelemListOld(""), 0) << "an empty cut-off removes nothing";
    EXPECT_EQ(delSLelemListOld("not a date"), 0);
    SLelem h{};
    int rc = getSLelemList(&h);
    // Neither of the two unusable cut-offs may have removed a row, so all five are still there.
    EXPECT_EQ(zyn::rowtest::chain_length(rc, h), 5);
    zyn::rowtest::free_chain(h);

    EXPECT_EQ(delSLelemListOld("2024/01/01 12:00:00"), 0);
    rc = getSLelemList(&h);
    auto left = zyn::rowtest::chain(rc, h);
    zyn::rowtest::free_chain(h);
    ASSERT_EQ(left.size(), 3u);
    for (const auto &r : left) EXPECT_TRUE(r.CNFIRST == 5 || r.CNFIRST == 7 || r.CNFIRST == 9) << r.CNFIRST;
  });
}

// Links closed on both sides of January 2038: the cut-off takes exactly the
// ones before it, as unsigned seconds.
TEST_F(SlTest, CleanupAcross2038TakesTheLinksBeforeTheCutoff) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createSLtable(), 0);
    // The years 2039 and 2041 lie beyond what a signed 32-bit count of seconds can hold. Compared
    // as signed numbers they would look older than any date before 2038 and would be deleted far
    // too early.
    SLelem rows[] = {link(1, 2, "en", "2024/01/01 12:00:00"), link(3, 4, "dn", "2038/01/19 03:14:07"),
                     link(5, 6, "en", "2039/06/01 00:00:00"), link(7, 8, "dn", "2041/01/01 00:00:00")};
    for (SLelem &r : rows) ASSERT_EQ(insSLelem(&r), 0);
    // The helper collects the first numbers of the remaining links and frees the chain before
    // returning. It sorts them so that the comparisons do not depend on the order of the list. The
    // last call runs on an empty table and must give an empty vector.
    auto left = [] {
      SLelem h{};
      const int rc = getSLelemList(&h);
      std::vector<int32_t> out;
      for (const auto &r : zyn::rowtest::chain(rc, h)) out.push_back(r.CNFIRST);
      zyn::rowtest::free_chain(h);
      std::sort(out.begin(), out.end());
      return out;
    };
    // This cut-off is still within the signed range, and it may take link 1 but not the later
    // ones.
    EXPECT_EQ(delSLelemListOld("2038/01/01 00:00:00"), 0);
    EXPECT_EQ(left(), (std::vector<int32_t>{3, 5, 7}));
    // Now the cut-off itself is beyond the signed range. Links 3 and 5 lie before it on either
    // side of the limit, and both must go.
    EXPECT_EQ(delSLelemListOld("2040/01/01 00:00:00"), 0);
    EXPECT_EQ(left(), (std::vector<int32_t>{7}));
    EXPECT_EQ(delSLelemListOld("2041/01/01 00:00:00"), 0);
    EXPECT_EQ(left(), (std::vector<int32_t>{7})) << "exactly the cut-off: kept";
    EXPECT_EQ(delSLelemListOld("2041/01/01 00:00:01"), 0);
    EXPECT_EQ(left(), std::vector<int32_t>{});
  });
}

}  // namespace
