// Tests of the database identity modules DB, TT and LD: the conformance table
// for TT, and the shared rules one by one for DB (no read by key, no delete)
// and LD (one row without key).
#include "core/tables/dbident.h"

#include <gtest/gtest.h>

#include <string>

#include "core/db/rpdsql.h"
#include "util/kox_dattim.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_conformance.h"
#include "tests/core/tables/tab_fixture.h"

namespace {

using zyn::rowtest::put;

std::string key_of(int k) { return "user.info." + std::to_string(k); }

// The TT row of key k with text.
TTelem row(int k, const std::string &text) {
  TTelem r{};
  put(r.KEY, key_of(k));
  put(r.TEXT, text);
  return r;
}

// Key and text both follow k, so k = 3 gives "user.info.3" with "text 3". The update keeps the key
// and changes only the text.
zyn::tabtest::Case tt_case() {
  zyn::tabtest::Case c = zyn::tabtest::keyed(
      tabcols::kTT, createTTtable, [](int k, const std::string &) { return row(k, "text " + std::to_string(k)); },
      insTTelem, getTTelemByKey, zyn::tabtest::list_of(getTTelemList), delTTelem, "KEY", nullptr, key_of);
  // Deleting a missing TT row returns 0, so the case must not expect an end-of-fetch code here.
  c.delete_absent = 0;
  return c.updating([](int k) { TTelem r = row(k, "new"); return updTTelem(&r); }, 0);
}

class DbIdentTest : public zyn::tabtest::TabTest {};

TEST_F(DbIdentTest, ConformanceTT) {
  zyn::tabtest::in_child([] { zyn::tabtest::check_module(tt_case()); });
}

TEST_F(DbIdentTest, TextStore) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createTTtable(), 0);
    TTelem r{};
    // Key and text come back whole at these lengths, so neither may be cut on the way in or out.
    put(r.KEY, std::string(128, 'k'));
    put(r.TEXT, std::string(1024, 't'));
    ASSERT_EQ(insTTelem(&r), 0);
    TTelem got{};
    ASSERT_EQ(getTTelemByKey(std::string(128, 'k').c_str(), &got), 0);
    EXPECT_EQ(std::string(got.TEXT), std::string(1024, 't'));
    // Without old text in the record, the check after the miss could not tell a cleared field from
    // one that was never filled. The key is still written back.
    put(got.TEXT, "stale");
    EXPECT_EQ(getTTelemByKey("missing", &got), RPDSQL_NO_ROW);
    EXPECT_STREQ(got.KEY, "missing");
    EXPECT_STREQ(got.TEXT, "") << "the record is cleared";
    TTelem none{};
    put(none.KEY, "missing");
    // The update returns 0 without a matching row and does not insert one, as the next read
    // proves.
    EXPECT_EQ(updTTelem(&none), 0);
    EXPECT_EQ(getTTelemByKey("missing", &got), RPDSQL_NO_ROW);
  });
}

TEST_F(DbIdentTest, VersionRows) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createDBtable(), 0);
    EXPECT_NE(createDBtable(), 0);
    DBelem h{};
    EXPECT_EQ(getDBelemList(&h), RPDSQL_NO_ROW);
    DBelem a{};
    put(a.DBVERSION, "zyn 5.1");
    ASSERT_EQ(insDBelem(&a), 0);
    EXPECT_EQ(insDBelem(&a), DBI_E_NO_DUP);
    DBelem b{};
    put(b.DBVERSION, "zyn 5.2");
    put(b.DBDATE, "2024/02/29 13:45:10");
    ASSERT_EQ(insDBelem(&b), 0);
    // Month 13 makes the date invalid. The insert must refuse it without leaving a row, which is
    // why the list below has two rows and not three.
    DBelem bad{};
    put(bad.DBVERSION, "zyn 5.3");
    put(bad.DBDATE, "2024/13/40 99:00:00");
    EXPECT_EQ(insDBelem(&bad), KOX_ERR_DT_INVALID);
    const int rc = getDBelemList(&h);
    auto rows = zyn::rowtest::chain(rc, h);
    EXPECT_EQ(freeDBlist(&h), 0);
    ASSERT_EQ(rows.size(), 2u);
    // The list's order is not assumed, so each row is recognised by its version.
    for (const auto &r : rows) {
      if (std::string(r.DBVERSION) == "zyn 5.1")
        EXPECT_STREQ(r.DBDATE, "") << "an empty date is stored as 0 and read back empty";
      else
        EXPECT_STREQ(r.DBDATE, "2024/02/29 13:45:10");
    }
  });
}

TEST_F(DbIdentTest, CreationDateRow) {
  zyn::tabtest::in_child([] {
    ASSERT_EQ(createLDtable(), 0);
    EXPECT_NE(createLDtable(), 0);
    // A recognisable start value shows whether a read without a row touches the caller's variable.
    int32_t v = 1234;
    EXPECT_EQ(getLDelemList(&v), RPDSQL_NO_ROW);
    EXPECT_EQ(v, 1234) << "a miss keeps the caller's value";
    EXPECT_EQ(updLDelem(5), DBI_W_END_FETCH) << "no row to change";
    EXPECT_EQ(delLDelem(5), DBI_W_END_FETCH);
    ASSERT_EQ(insLDelem(1700000000), 0);
    ASSERT_EQ(getLDelemList(&v), 0);
    EXPECT_EQ(v, 1700000000);
    ASSERT_EQ(updLDelem(1700000500), 0);
    ASSERT_EQ(getLDelemList(&v), 0);
    EXPECT_EQ(v, 1700000500);
    // The delete matches on the stored value. After the update the old number finds nothing, and
    // only the current one removes the row.
    EXPECT_EQ(delLDelem(1700000000), DBI_W_END_FETCH);
    EXPECT_EQ(delLDelem(1700000500), 0);
    EXPECT_EQ(getLDelemList(&v), RPDSQL_NO_ROW);
  });
  // Two reads miss, one before the insert and one after the last delete; the two successful reads
  // add no such line.
  EXPECT_EQ(trace_count("getLDelemList select returns 24200000"), 2);
  EXPECT_EQ(trace_count("updLDelem exec_update returns 256180"), 1);
}

}  // namespace
