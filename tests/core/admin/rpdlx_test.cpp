// Tests of the per-station extension parameters: storing from values and
// from NAME=VALUE texts, reading by type with cutting, listing, and the
// refusals.
#include "core/admin/rpdlx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/db/sqlutil.h"
#include "core/tables/station.h"
#include "tests/core/admin/admin_fixture.h"

namespace {

// One LX row as stored.
struct Stored {
  std::string sid, name, val;
  // Both numbers start at -1, so a row whose type or length was never filled in differs from a
  // stored one, whose type here is 0 and whose length is at least 1.
  int type = -1, len = -1;
};

// Reads the whole table through one cursor. A nonzero code ends the loop, so an empty table and a
// failed statement both give an empty vector. The query has no ORDER BY, so callers rely on the
// number of rows and, when there is exactly one, on its contents.
std::vector<Stored> lx_rows() {
  std::vector<Stored> out;
  char sid[17], name[12], val[30];
  int16_t type = 0;
  int32_t len = 0;
  auto outs = zyn::sql::out(sid, name, type, len, val);
  // The DECLARE already delivers the first row into the bound variables, which is why the loop
  // stores a row before it fetches the next.
  int rc = zyn::sql::exec("DECLARE LXT CURSOR FOR SELECT SID, NAME, TYPE, LEN, VAL FROM LX", zyn::sql::in(), outs);
  while (rc == 0) {
    out.push_back(Stored{sid, name, val, type, len});
    rc = zyn::sql::exec("FETCH LXT", outs);
  }
  (void)zyn::sql::exec("CLOSE LXT");
  return out;
}

class Rpdlx : public zyn::admtest::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    make_catalogue();
    // The table is created in an in_child call of its own, and the later in_child call of each
    // test finds it there, empty.
    zyn::admtest::in_child([] { ASSERT_EQ(0, createLXtable()); });
  }
};

TEST_F(Rpdlx, StoredFromTextAndReadAsNumber) {
  zyn::admtest::in_child([] {
    char sid[] = "abc";
    char text[] = "dialcount=5";
    // With RPDLX_SET_TEXT the name and the value both come out of the text, so the name is null
    // and type and length are 0.
    ASSERT_EQ(RPDLX_OK, rpdlx(RPDLX_SET_TEXT, sid, nullptr, 0, 0, text));
    EXPECT_STREQ(sid, "ABC");  // upper-cased in place
    auto rows = lx_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sid, "ABC");
    EXPECT_EQ(rows[0].name, "DIALCOUNT");
    EXPECT_EQ(rows[0].type, 0);
    EXPECT_EQ(rows[0].len, 1);
    EXPECT_EQ(rows[0].val, "5");
    char lower[] = "abc";
    int32_t n = 0;
    // The row holds the text "5"; it is turned into the number type the reader asks for, so one
    // stored value serves both the 32-bit and the 16-bit read.
    EXPECT_EQ(RPDLX_OK, rpdlx(RPDLX_GET, lower, "DIALCOUNT", RPDLX_INT32, sizeof n, &n));
    EXPECT_EQ(n, 5);
    int16_t s = 0;
    EXPECT_EQ(RPDLX_OK, rpdlx(RPDLX_GET, lower, "dialcount", RPDLX_INT16, sizeof s, &s));
    EXPECT_EQ(s, 5);
  });
}

TEST_F(Rpdlx, QuotesAreRemovedAndLongValuesCut) {
  zyn::admtest::in_child([] {
    // Names are cut to 11 characters and values to 29, equal signs in front of the name are
    // skipped, and a quote that is never closed is dropped as well.
    struct Case {
      const char *text, *name, *val;
    } cases[] = {
        {"L3_SIZE=\"abc def\"", "L3_SIZE", "abc def"},
        {"MODE='x'", "MODE", "x"},
        {"==LEAD=v", "LEAD", "v"},
        {"VERYLONGPARAMETERNAME=1", "VERYLONGPAR", "1"},
        {"P=12345678901234567890123456789012345", "P", "12345678901234567890123456789"},
        {"Q=\"half", "Q", "half"},
    };
    for (const Case &c : cases) {
      char sid[] = "S1";
      std::string t = c.text;
      ASSERT_EQ(RPDLX_OK, rpdlx(RPDLX_SET_TEXT, sid, nullptr, 0, 0, t.data())) << c.text;
      // The buffer is wider than any stored value, so the reads return RPDLX_OK: the long value
      // was cut when it was stored, not when it was read.
      char buf[64] = "";
      EXPECT_EQ(RPDLX_OK, rpdlx(RPDLX_GET, sid, c.name, RPDLX_TEXT, sizeof buf, buf)) << c.text;
      EXPECT_STREQ(buf, c.val) << c.text;
    }
  });
}

TEST_F(Rpdlx, ASecondStoreReplacesTheFirst) {
  zyn::admtest::in_child([] {
    char sid[] = "S1", name[] = "dialrtime";
    int32_t v = 7;
    ASSERT_EQ(RPDLX_OK, rpdlx(RPDLX_SET, sid, name, RPDLX_INT32, 0, &v));
    EXPECT_STREQ(name, "dialrtime");  // the caller's name is left as it was
    int16_t w = -12;
    // Station and name alone decide which row is replaced. The new value has another type, yet
    // there is still one row, and its length 3 counts the minus sign of "-12".
    ASSERT_EQ(RPDLX_OK, rpdlx(RPDLX_SET, sid, name, RPDLX_INT16, 0, &w));
    auto rows = lx_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "DIALRTIME");
    EXPECT_EQ(rows[0].val, "-12");
    EXPECT_EQ(rows[0].len, 3);
  });
}

TEST_F(Rpdlx, TextReadIsCutToTheBufferAndSaysSo) {
  zyn::admtest::in_child([] {
    char sid[] = "S1", name[] = "TEN";
    char ten[] = "0123456789";
    ASSERT_EQ(RPDLX_OK, rpdlxa(sid, name, RPDLX_TEXT, ten));
    char buf[11];
    // The given size includes the closing NUL: 10 bytes hold nine characters of the ten, and 11
    // bytes hold them all.
    EXPECT_EQ(RPDLX_CUT, rpdlx(RPDLX_GET, sid, "TEN", RPDLX_TEXT, 10, buf));
    EXPECT_STREQ(buf, "012345678");
    EXPECT_EQ(RPDLX_OK, rpdlx(RPDLX_GET, sid, "TEN", RPDLX_TEXT, 11, buf));
    EXPECT_STREQ(buf, "0123456789");
  });
}

TEST_F(Rpdlx, RefusalsAndMisses) {
  zyn::admtest::in_child([] {
    char sid[] = "S1";
    char empty_value[] = "NAME=";
    EXPECT_EQ(RPDLX_BAD_VALUE, rpdlx(RPDLX_SET_TEXT, sid, nullptr, 0, 0, empty_value));
    char no_eq[] = "NAME";
    EXPECT_EQ(RPDLX_BAD_VALUE, rpdlx(RPDLX_SET_TEXT, sid, nullptr, 0, 0, no_eq));
    EXPECT_TRUE(lx_rows().empty());
    EXPECT_EQ(RPDLX_BAD_COMMAND, rpdlx(7, sid, "X", RPDLX_TEXT, 0, nullptr));
    char buf[8];
    EXPECT_EQ(RPDLX_NOT_FOUND, rpdlx(RPDLX_GET, sid, "NONE", RPDLX_TEXT, sizeof buf, buf));
    char name[] = "X";
    int32_t v = 1;
    EXPECT_EQ(RPDLX_BAD_VALUE, rpdlxa(sid, name, 2, &v));
    // Stores a valid X first, so that the next read can fail only because of its type 2. Storing
    // with type 2 gives RPDLX_BAD_VALUE, reading with it RPDLX_BAD_TYPE.
    ASSERT_EQ(RPDLX_OK, rpdlxa(sid, name, RPDLX_INT32, &v));
    EXPECT_EQ(RPDLX_BAD_TYPE, rpdlx(RPDLX_GET, sid, "X", 2, sizeof buf, buf));
    char long_sid[] = "ABCDEFGHIJKLMNOPQ";  // 17 characters
    EXPECT_EQ(RPDLX_BAD_VALUE, rpdlxa(long_sid, name, RPDLX_INT32, &v));
    EXPECT_EQ(lx_rows().size(), 1u);
  });
  EXPECT_TRUE(traced("rpdlx: invalid command 7"));
}

// The callback is a plain function without a context argument, so the listed pairs have to be
// gathered in a variable of the file.
std::vector<std::pair<std::string, std::string>> g_listed;

int collect(const char *sid, const char *name, const char *value) {
  g_listed.emplace_back(std::string(sid) + "." + name, value);
  return 0;
}

TEST_F(Rpdlx, ListingCallsBackPerParameterOrPrints) {
  zyn::admtest::in_child([] {
    char sid[] = "s2";
    g_listed.clear();
    EXPECT_EQ(RPDLX_NOT_FOUND, rpdlxl(sid, collect));
    EXPECT_TRUE(g_listed.empty());
    for (const char *t : {"A=1", "B=two"}) {
      std::string text = t;
      ASSERT_EQ(RPDLX_OK, rpdlx(RPDLX_SET_TEXT, sid, nullptr, 0, 0, text.data()));
    }
    // A parameter of a second station, which must not show up in either listing of S2.
    char other[] = "S3";
    char c[] = "C=3";
    ASSERT_EQ(RPDLX_OK, rpdlx(RPDLX_SET_TEXT, other, nullptr, 0, 0, c));
    EXPECT_EQ(RPDLX_OK, rpdlxl(sid, collect));
    EXPECT_EQ(g_listed, (std::vector<std::pair<std::string, std::string>>{{"S2.A", "1"}, {"S2.B", "two"}}));
    zyn::test::CaptureFd out(1);
    EXPECT_EQ(RPDLX_OK, rpdlx(RPDLX_LIST, sid, nullptr, 0, 0, nullptr));
    EXPECT_EQ(out.text(), "LX Parameter S2.A = 1\nLX Parameter S2.B = two\n");
  });
}

}  // namespace
