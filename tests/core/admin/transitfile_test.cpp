// Tests of the transit-routing file: rows inserted once, comments, missing
// keywords, other table words and a missing file.
#include "core/admin/transitfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/sqlutil.h"
#include "core/tables/routing.h"
#include "tests/core/admin/admin_fixture.h"

namespace {

// The callback handed to rpditr takes only the line, so the reports have to gather in a global. A
// test that checks them clears the list first, inside its child process.
std::vector<std::string> g_reports;

int collect(const char *line) {
  g_reports.emplace_back(line);
  return 0;
}

// Returns the TR rows as fields joined by bars, such as "I|A|B|C|D". The query has no ORDER BY, so
// the tests compare rows in the order the cursor delivers them.
std::vector<std::string> tr_rows() {
  std::vector<std::string> out;
  char dir[2], org[17], dest[17], neighb[17], vdsn[27];
  auto outs = zyn::sql::out(dir, org, dest, neighb, vdsn);
  int rc = zyn::sql::exec("DECLARE TRC CURSOR FOR SELECT DIRECTION, SIDORG, SIDDEST, SIDNEIGHB, VDSN FROM TR",
                        zyn::sql::in(), outs);
  // The DECLARE call has already filled the buffers with the first row, so each pass stores before
  // it fetches. An empty table skips the loop and gives an empty vector.
  while (rc == 0) {
    out.push_back(std::string(dir) + "|" + org + "|" + dest + "|" + neighb + "|" + vdsn);
    rc = zyn::sql::exec("FETCH TRC", outs);
  }
  (void)zyn::sql::exec("CLOSE TRC");
  return out;
}

class TransitFile : public zyn::admtest::AdminTest {
 protected:
  // The table is created in one child and used in later ones, so it has to be in place before a
  // test body runs.
  void SetUp() override {
    AdminTest::SetUp();
    make_catalogue();
    zyn::admtest::in_child([] { ASSERT_EQ(0, createTRtable()); });
  }
  std::string file(const std::string &text) {
    const std::string path = tmp_.file("rdtr.dat");
    zyn::admtest::write_file(path, text);
    return path;
  }
};

TEST_F(TransitFile, EachStatementInsertsOneRowAndATwiceGivenOneIsKept) {
  // The quoted File*1 keeps its case and its asterisk, while the unquoted lower-case values are
  // expected in upper case. The plus sign carries the second statement on to the next line.
  const std::string path = file(
      "* transit routes\n"
      "TR DIRECTION=I SIDORG=ORG1 SIDDEST=DEST1 SIDNEIGHB=NB1 VDSN='File*1'  * the first\n"
      "tr direction=o sidorg=org2 siddest=dest2 sidneighb=nb2 +\n"
      "   vdsn=file2\n"
      "TR DIRECTION=I SIDORG=ORG1 SIDDEST=DEST1 SIDNEIGHB=NB1 VDSN='File*1'\n"
      "   * comment only\n");
  zyn::admtest::in_child([path] {
    g_reports.clear();
    ASSERT_EQ(0, rpditr(path.c_str(), collect));
    // Three statements leave two rows, because the third repeats the first.
    EXPECT_EQ(tr_rows(), (std::vector<std::string>{"I|ORG1|DEST1|NB1|File*1", "O|ORG2|DEST2|NB2|FILE2"}));
    EXPECT_TRUE(g_reports.empty());  // accepted statements and known routes report nothing
    // Loading it again adds nothing.
    ASSERT_EQ(0, rpditr(path.c_str(), collect));
    EXPECT_EQ(tr_rows().size(), 2u);
  });
  EXPECT_TRUE(traced("TR insert 256274"));
}

TEST_F(TransitFile, AMissingKeywordEndsTheLoadAndKeepsTheRowsBefore) {
  // Only the second statement lacks VDSN. The third is complete, so its absence from the table
  // shows that loading stopped.
  const std::string path = file(
      "TR DIRECTION=I SIDORG=A SIDDEST=B SIDNEIGHB=C VDSN=D\n"
      "TR DIRECTION=I SIDORG=A SIDDEST=B SIDNEIGHB=C\n"
      "TR DIRECTION=O SIDORG=A SIDDEST=B SIDNEIGHB=C VDSN=E\n");
  zyn::admtest::in_child([path] {
    g_reports.clear();
    // The caller gets 99, while the inner code 4 shows up only in the report text.
    EXPECT_EQ(99, rpditr(path.c_str(), collect));
    EXPECT_EQ(g_reports, (std::vector<std::string>{"store_TR: GET_VAL(VDSN) failed (rc = 4)"}));
    EXPECT_EQ(tr_rows(), (std::vector<std::string>{"I|A|B|C|D"}));
  });
  EXPECT_TRUE(traced("modtr rpxcie returned with 99"));
}

TEST_F(TransitFile, AnotherTableWordEndsTheLoadWithTheParseResult) {
  const std::string path = file("ST SID=A NETID=x\nTR DIRECTION=I SIDORG=A SIDDEST=B SIDNEIGHB=C VDSN=D\n");
  zyn::admtest::in_child([path] {
    // The result here is 2, not the 99 of a missing keyword, and the valid TR statement after the
    // ST line is not loaded.
    EXPECT_EQ(2, rpditr(path.c_str(), collect));
    EXPECT_TRUE(tr_rows().empty());
  });
}

TEST_F(TransitFile, NullPathAndMissingFile) {
  zyn::admtest::in_child([this] {
    g_reports.clear();
    EXPECT_EQ(0, rpditr(nullptr, collect));
    const std::string none = tmp_.file("none.dat");
    EXPECT_EQ(99, rpditr(none.c_str(), collect));
    // One report after both calls means that the null path produced none.
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Could not open input file \"" + none + "\"\n");
  });
}

}  // namespace
